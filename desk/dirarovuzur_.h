#pragma once
// The desk's main window `Tmaindirarovuzur` (object "maindirarovuzur"): the printed lines of the last day
// in a grid, the last ticket drawn, the options menu, the tray icon, the poll of the sales key generator,
// the reload, and the print tick that prints one pending document a second.
//
// Split by concern: dirarovuzur_.cpp (controls, creation, first activation, settings, closing, menus),
// dirarovuzur_lists.cpp (the pending and printed lists, the poll, the reprint, the grid's drawing, the
// bulk marking), dirarovuzur_print.cpp (the print tick, the ticket drawing and printing).
#include "desk/core/ticket.h"
#include "desk/core/ticket_store.h"

#include <QDeadlineTimer>
#include <QFont>
#include <QHash>
#include <QImage>
#include <QMap>
#include <QMainWindow>
#include <QSet>
#include <QVariantMap>
#include <QString>
#include <QStringList>
#include <functional>
#include <map>
#include <memory>
#include <vector>

class QAction;
class QLabel;
class QMenu;
class QTextEdit;
class QTimer;
class QToolButton;
class TDBGrid;
class TXJustOne;
class desk_hints;
namespace ui { class TrayIcon; }

class Tmaindirarovuzur : public QMainWindow {
    Q_OBJECT
public:
    explicit Tmaindirarovuzur(QWidget* parent = nullptr);
    ~Tmaindirarovuzur() override;

    // ---- events -------------------------------------------------------------------------------------------
    void FormCreate();
    void FormActivate();                     // only the first activation does anything
    void FormResize();
    void menu_buttonClick();
    void menu_buttonDblClick();
    void menu_delayTimer();
    void N3Click();                          // Esc, twice
    void N33Click();                         // "Βοήθεια"
    void N16Click();                         // "Έξοδος" of the options menu
    void N2Click();                          // "Επεξεργασία εκτύπωσης"
    void N4Click();                          // tray "Έξοδος"
    void N5Click();                          // tray "Μεγιστοποίηση"
    void TrayIconClick();

    // ---- lists (dirarovuzur_lists.cpp) --------------------------------------------------------------------
    void calc_para();
    void Timer1Timer();
    void Timer3Timer();
    void refrClick();
    void DBGrid2DblClick();
    void N1Click();                          // "Ακύρωση παλαιών εκτυπώσεων"
    // Whether the ERP can be read: true while its path names the file opened, or after opening anew the file
    // that took its place (a restored backup); false while the path names no file. Each change is said once,
    // in the log and on the window.
    bool erp_file_ready();

    // ---- print tick (dirarovuzur_print.cpp) ---------------------------------------------------------------
    void Timer2Timer();
    // Prints the newest pending document: its lines claimed for this desk, the claimed lines routed, each
    // station's ticket composed and drawn, kept in the ticket store before the claim commits, then printed.
    // Nothing when the pending list is empty.
    void print_next_document();
    // Prints what the ticket store holds, oldest first; a ticket leaves the store once its printer took its
    // last copy, and one that fails waits for the next tick.
    void print_pending();
    // The printed list with a document's lines as the database has them now, the other lines as last read.
    void reread_printed_document(qint64 aapar);
    // The tickets waiting for their printer after the last try, with the reasons.
    std::vector<desk::pending_ticket> failed_jobs;
    // The tickets whose copies the print server took and has not printed yet (queued, held, printing), with
    // what it says of them.
    std::vector<desk::pending_ticket> printing_jobs;
    // The store of the tickets not yet printed ("pending/" of the program folder).
    desk::ticket_store& ticket_store();
    // What the ticket layout reads of the settings and the font.
    desk::ticket_settings ticket_layout() const;
    // Called, when set, as each part of a tick ends: "route", "mark" (the claim committed), "compose", "draw"
    // (these two per station), "print" (per job its printer took), "lists". For timing and tests; nothing is
    // called when it is empty.
    std::function<void(const char* step)> tick_step;

    // The first activation's steps that other code and tests reach on their own.
    void read_settings();                    // the desk's settings, in their order
    void prepare_sheets();                   // one print sheet per station, and the line widths
    // The help page that "Βοήθεια" opens.
    QString help_address() const;
    // The grid's layout file.
    QString grid_layout_file() const;

    // ---- controls -----------------------------------------------------------------------------------------
    QWidget* Panel1 = nullptr;               // top, 32 pixels
    QToolButton* refr = nullptr;
    QLabel* Label68 = nullptr;               // "Καταχωρήσεις:"
    QLabel* synolokat = nullptr;             // the pending lines' count
    QToolButton* menu_button = nullptr;
    TDBGrid* DBGrid2 = nullptr;
    QWidget* Panel2 = nullptr;               // right, 264 pixels: the ticket picture
    QLabel* Image2 = nullptr;

    QMenu* panw_epiloges = nullptr;          // the options menu
    QAction *N1 = nullptr, *N33 = nullptr, *N16 = nullptr, *N2 = nullptr;
    QAction *Action1 = nullptr, *Action2 = nullptr, *Action3 = nullptr;
    ui::TrayIcon* TrayIcon = nullptr;
    QMenu* PopupMenu1 = nullptr;
    QAction *N5 = nullptr, *N4 = nullptr;

    desk_hints* hints_ = nullptr;            // the hint window of the controls' hints

    QTimer* Timer1 = nullptr;                // 2000 ms: the poll
    QTimer* Timer2 = nullptr;                // 1000 ms: the print tick
    QTimer* Timer3 = nullptr;                // 30000 ms: the reload
    QTimer* menu_delay = nullptr;            // 800 ms: the options menu under a resting pointer

    // ---- settings -----------------------------------------------------------------------------------------
    bool fastreports = true;
    bool addons_product = true;
    QString parastatikasql;                  // the chosen document types, as a checked list of keys
    QVariantMap list_params_;                // the lists' parameters at their last reload (the window, the types)
    bool paraggeliapelath = true;
    int subtractchar = 0;
    bool last_digits_in_frame = false;
    bool customer_data = true;
    bool showprice = true;
    bool showcategory = false;
    QString ektypvsh_fontname = QStringLiteral("Lucida Console");
    int ektypvsh_fontcharset = 1;
    int ektypvsh_fontsize = 9;
    bool ektypvsh_fontstyle = true;
    bool qvm_logo = true;
    bool print_user = false;
    QString addon_prefix = QStringLiteral("|--");
    QString order_lines;

    // ---- state --------------------------------------------------------------------------------------------
    enum class close_action { none, free };
    close_action closeaction = close_action::none;
    bool activated = false;                  // the first activation has run
    TXJustOne* JustOnce = nullptr;
    qint64 prevage = 0;                      // the generator's value at the last poll; -1 after a failed one
    int max_printer_id = 0;
    int charnumber = 0;
    int bigcharnumber = 0;
    QFont ticket_font;                       // the sheets' font (the named one, or an installed monospaced one)
    std::map<int, QTextEdit*> fylloektypvshs; // one sheet per station, by its key
    qint64 na_ektypvuei = 0;                 // the document being printed
    QImage ticket_image;                     // Image2's picture: 300 x 15000, the ticket at its top
    QLabel* failed_label = nullptr;          // the failed jobs, with their reasons in the tooltip
    QLabel* erp_label = nullptr;             // the ERP file waited for, or opened anew

protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void build_controls();
    void bind_grid();                        // the grid over the printed list, with its columns and drawing
    void popup_options();
    bool poll_running_ = false;
    bool tick_running_ = false;
    bool reload_running_ = false;
    bool reload_due_ = false;                // a reload was passed over: the next poll reloads
    bool erp_missing_ = false;               // said once while the ERP's path names no file
    // A generator value the lists did not show yet, and how many polls have reloaded for it.
    qint64 unlisted_key_ = -1;
    int unlisted_polls_ = 0;
    // The highest document key the pending and printed lists hold; -1 when they hold none.
    qint64 newest_listed_document() const;
    bool font_fallback_logged_ = false;
    // The station's sheet, made when the station is new; null for a key no sheet can stand for.
    QTextEdit* ensure_station(int station);
    // Draws a ticket on the window's picture (the stations' tickets in turn).
    void draw_ticket(const desk::pending_ticket& t);
    // Prints every copy left of a ticket, telling the store of each copy its printer took; throws when one fails.
    void print_ticket(desk::pending_ticket& t);
    // A failure of the tick or of a print job: logged once and shown once until it changes.
    void report_tick_error(const QString& reason);
    void show_failed_jobs();
    std::unique_ptr<desk::ticket_store> store_;
    // The ERP's table of the claims' records: made where it lacks, and the records a crash left behind removed,
    // once per file opened. Without it (it could not be made) the claims carry no id and are settled by their lines.
    void ensure_claim_table();
    QString claims_checked_for_;
    bool claims_recorded_ = false;
    // Removes the records of the claims whose tickets are kept as ready; what the ERP could not remove now waits.
    void forget_claims();
    QStringList claims_to_forget_;
    QMap<QString, QString> failed_printers_;  // printer (lower case) -> why it failed during this tick
    // This tick's drawn tickets by document and station (bitmap printing): the ticket's rows, where pages may end.
    struct drawn_ticket {
        QImage image;
        QList<int> breaks;
    };
    QMap<QPair<qint64, int>, drawn_ticket> drawn_;
    QStringList new_errors_;
    int errors_this_tick_ = 0;
    QString document_code_;
    // The picture drawn next while Image2 shows ticket_image: the one drawn on is then shared with nothing and
    // is not copied first. How many rows from the top of each the last ticket drawn on it may have reached.
    QImage spare_image_;
    int ticket_rows_ = 0, spare_rows_ = 0;
    QSet<QString> reported_errors_;
    QSet<int> unusable_stations_;
    // Asks the print server what became of the ticket's jobs: a printed one is done, an aborted or canceled one
    // gives its copy back to print. Throws when the server cannot be asked.
    void follow_jobs(desk::pending_ticket& t);
    // Entry id -> not printed again before then, and why (its job failed).
    QHash<QString, std::pair<QDeadlineTimer, QString>> retry_after_;
    QHash<QString, QDeadlineTimer> waiting_since_;  // entry id -> when its jobs are said on the bar
};

// The one main window while it lives.
extern Tmaindirarovuzur* maindirarovuzur;

// The desk's start-up of the data module: its two blocks run inside the data module's own start-up.
// Call before the data module is created.
void install_desk_startup();
