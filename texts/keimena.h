#pragma once
// The Greek user-interface messages of both programs, as resource strings: each has a name, by which a
// language file can translate it, and its own text. Code that shows a message takes its text from here:
//     msgbox::error(keimena::vorlipa_missing);
#include <QString>
#include <functional>

namespace keimena {

struct res {
    const char* name;
    const char* text;   // UTF-8
    // The text, through the translator when one is set.
    QString str() const;
    operator QString() const { return str(); }
};

// The translation of a resource string (name, own text) -> text shown. The programs set it to the form
// translator's lookup; without one the own text is used.
using translator = std::function<QString(const QString& name, const QString& text)>;
void set_translator(translator t);
bool has_translator();

// ---- data module start-up
inline constexpr res vorlipa_missing{
    "vorlipa_missing",
    "Η αποστολή του μηνύματος δεν μπορεί να γίνει λόγω του ότι λείπει το αρχείο vorlipa.so."};
inline constexpr res company_missing{"company_missing", "Η επιλεγμένη χρήση/εταιρία δεν υπάρχει."};
inline constexpr res main_db_opens{"main_db_opens", "Θα ανοίξει η κεντρική βάση."};

// ---- database failures, settings start-up, shutdown
inline constexpr res db_connection_lost{"db_connection_lost", "Χάθηκε η σύνδεση με τη βάση δεδομένων!"};
inline constexpr res db_system_message{"db_system_message", "Μήνυμα συστήματος"};
inline constexpr res db_app_will_close{"db_app_will_close", "Η εφαρμογή θα κλείσει."};
inline constexpr res db_login_wrong{
    "db_login_wrong",
    "Ο χρήστης ή και ο κωδικός της βάσης δεδομένων δεν έχουν συμπληρωθεί ή είναι λάθος."};
inline constexpr res db_attention{"db_attention", "Προσοχή!"};
inline constexpr res db_upgrade_needed{"db_upgrade_needed",
                                       "Πρέπει να γίνει αναβάθμιση στη βάση δεδομένων στις ρυθμίσεις"};
inline constexpr res db_unique_values{"db_unique_values",
                                      "Προσοχή! Το πεδίο δέχεται μοναδικές τιμές. Ξαναπροσπάθησε."};
inline constexpr res db_edit_not_allowed{"db_edit_not_allowed", "Δεν επιτρέπεται η επεξεργασία αυτή τη στιγμή"};
inline constexpr res db_clock_differs{
    "db_clock_differs",
    "Προσοχή! Η ώρα στο τρέχον σύστημα και στη βάση δεδομένων έχει διαφορά.\rΑν δεν διορθωθεί, θα υπάρξει "
    "απώλεια δεδομένων στη χρήση συγχρονισμού."};

// ---- about form
inline constexpr res ekdosh{"ekdosh", "Έκδοση"};

// ---- progress window
inline constexpr res pw_remaining{"pw_remaining", "Απομένουν"};
inline constexpr res pw_minutes{"pw_minutes", "Λεπτά"};
inline constexpr res pw_seconds{"pw_seconds", "δευτερόλεπτα"};

// ---- the desk
inline constexpr res desk_no_document_types{
    "desk_no_document_types",
    "Πρέπει να ορίσεις τα παραστατικά που χρησιμοποιούνται για τις παραγγελίες από τις ρυθμίσεις."};
inline constexpr res desk_bad_document_types{
    "desk_bad_document_types",
    "Η ρύθμιση [dirarovuzur] parastatika έχει την τιμή «%1», που δεν είναι λίστα κωδικών παραστατικών "
    "χωρισμένων με κόμμα (για παράδειγμα 5,6)."};
inline constexpr res desk_bad_setting{
    "desk_bad_setting",
    "Η ρύθμιση [%1] %2 έχει την τιμή «%3», που δεν διαβάζεται. Χρησιμοποιείται η προεπιλογή «%4»."};
inline constexpr res desk_sure{"desk_sure", "Σίγουρα;"};
inline constexpr res desk_attention{"desk_attention", "Προσοχή!"};
inline constexpr res desk_may_take_minutes{"desk_may_take_minutes", "Αυτή η διαδικασία μπορεί να διαρκέσει αρκετά λεπτά"};
inline constexpr res desk_cancel_pending{"desk_cancel_pending",
                                         "Να ακυρωθεί η αυτόματη εκτύπωση των παραγγελιών που δεν έχουν εκτυπωθεί;"};
inline constexpr res desk_please_wait{"desk_please_wait", "Παρακαλώ περιμένετε"};
inline constexpr res desk_erp_missing{"desk_erp_missing",
                                      "Δεν βρέθηκε η βάση δεδομένων %1: οι νέες παραγγελίες περιμένουν"};
inline constexpr res desk_erp_reopened{"desk_erp_reopened",
                                       "Η βάση δεδομένων %1 αντικαταστάθηκε και ανοίχτηκε ξανά (%2)"};
inline constexpr res desk_pending_quit{
    "desk_pending_quit",
    "Υπάρχουν εκτυπώσεις που δεν έχουν τυπωθεί ακόμη (%1). Θα τυπωθούν μόλις ανοίξει ξανά το πρόγραμμα. "
    "Να κλείσει το πρόγραμμα;"};

}  // namespace keimena
