/*
 * Generates made-up shop customers from a seeded random engine: first and family name, street with
 * house number, area and mobile number. The constructor builds every list once from the
 * space-separated tables, turning '_' into spaces, de-duplicating family names, adding Latin
 * spellings that share each Greek name's index, genitive street names and prefixed areas. draw
 * then picks from each list through pick, which favours the front of a list, so a word's place in
 * its table sets how common it is. The same seed and the same sequence of calls give the same
 * people.
 */
#include "bench/support/shop_people.h"

#include <QSet>
#include <cmath>

namespace benchdata {

namespace {

// Runs of spaces give no empty words.
QStringList words(const char* text) { return QString::fromUtf8(text).split(QLatin1Char(' '), Qt::SkipEmptyParts); }

const char* const male_names =
    "ΓΙΩΡΓΟΣ ΔΗΜΗΤΡΗΣ ΚΩΣΤΑΣ ΓΙΑΝΝΗΣ ΝΙΚΟΣ ΠΑΝΑΓΙΩΤΗΣ ΒΑΣΙΛΗΣ ΧΡΗΣΤΟΣ ΑΘΑΝΑΣΙΟΣ ΜΙΧΑΛΗΣ ΕΥΑΓΓΕΛΟΣ "
    "ΣΠΥΡΟΣ ΑΝΤΩΝΗΣ ΑΝΔΡΕΑΣ ΗΛΙΑΣ ΣΤΑΥΡΟΣ ΘΑΝΑΣΗΣ ΑΛΕΞΑΝΔΡΟΣ ΕΜΜΑΝΟΥΗΛ ΣΤΕΛΙΟΣ ΠΕΤΡΟΣ ΘΕΟΔΩΡΟΣ ΑΡΙΣΤΟΤΕΛΗΣ "
    "ΣΩΤΗΡΗΣ ΑΠΟΣΤΟΛΗΣ ΛΕΩΝΙΔΑΣ ΦΩΤΗΣ ΜΑΝΩΛΗΣ ΘΟΔΩΡΗΣ ΣΤΕΦΑΝΟΣ ΚΥΡΙΑΚΟΣ ΠΑΥΛΟΣ ΧΑΡΑΛΑΜΠΟΣ ΙΩΑΝΝΗΣ ΓΡΗΓΟΡΗΣ "
    "ΔΙΟΝΥΣΗΣ ΑΓΓΕΛΟΣ ΜΑΡΙΟΣ ΑΡΗΣ ΟΡΕΣΤΗΣ ΦΙΛΙΠΠΟΣ ΛΑΜΠΡΟΣ ΣΑΒΒΑΣ ΧΑΡΗΣ ΤΑΣΟΣ ΜΑΚΗΣ ΛΕΥΤΕΡΗΣ ΑΛΚΗΣ "
    "ΚΛΕΑΝΘΗΣ ΠΡΟΔΡΟΜΟΣ ΜΙΛΤΙΑΔΗΣ ΑΧΙΛΛΕΑΣ ΡΑΦΑΗΛ ΕΚΤΟΡΑΣ ΝΕΚΤΑΡΙΟΣ ΠΑΡΑΣΚΕΥΑΣ ΖΗΣΗΣ ΤΡΥΦΩΝ";
const char* const female_names =
    "ΜΑΡΙΑ ΕΛΕΝΗ ΑΙΚΑΤΕΡΙΝΗ ΒΑΣΙΛΙΚΗ ΣΟΦΙΑ ΑΓΓΕΛΙΚΗ ΓΕΩΡΓΙΑ ΔΗΜΗΤΡΑ ΚΩΝΣΤΑΝΤΙΝΑ ΠΑΡΑΣΚΕΥΗ ΙΩΑΝΝΑ ΧΡΙΣΤΙΝΑ "
    "ΕΥΑΓΓΕΛΙΑ ΑΝΝΑ ΑΝΑΣΤΑΣΙΑ ΔΕΣΠΟΙΝΑ ΕΙΡΗΝΗ ΑΘΗΝΑ ΠΑΝΑΓΙΩΤΑ ΚΑΤΕΡΙΝΑ ΝΙΚΟΛΕΤΑ ΧΡΥΣΟΥΛΑ ΘΕΟΔΩΡΑ ΦΩΤΕΙΝΗ "
    "ΣΤΑΥΡΟΥΛΑ ΑΛΕΞΑΝΔΡΑ ΜΑΡΓΑΡΙΤΑ ΑΝΤΩΝΙΑ ΖΩΗ ΕΥΤΥΧΙΑ ΚΥΡΙΑΚΗ ΣΤΕΛΛΑ ΔΑΝΑΗ ΜΥΡΤΩ ΦΑΝΗ ΛΙΝΑ ΡΕΝΑ ΒΙΚΥ "
    "ΕΦΗ ΝΤΙΝΑ ΞΑΝΘΗ ΟΛΓΑ ΠΟΛΥΞΕΝΗ ΡΟΥΛΑ ΣΕΒΑΣΤΗ ΤΑΣΟΥΛΑ ΥΠΑΤΙΑ ΧΑΡΙΚΛΕΙΑ ΙΦΙΓΕΝΕΙΑ ΑΛΙΚΗ ΜΕΛΙΝΑ ΕΡΑΤΩ";
// Stems of family names formed from first names and trades; each takes the endings below.
const char* const stems =
    "ΓΕΩΡΓ ΝΙΚΟΛ ΔΗΜΗΤΡ ΚΩΝΣΤΑΝΤΙΝ ΙΩΑΝΝ ΒΑΣΙΛ ΑΘΑΝΑΣ ΜΙΧΑΗΛ ΧΡΗΣΤ ΠΑΝΑΓΙΩΤ ΑΝΤΩΝ ΣΤΑΥΡ ΑΛΕΞ ΘΕΟΔΩΡ "
    "ΣΠΥΡ ΠΕΤΡ ΠΑΥΛ ΗΛΙ ΣΤΕΦΑΝ ΚΥΡΙΑΚ ΕΥΑΓΓΕΛ ΓΡΗΓΟΡ ΣΩΤΗΡ ΑΠΟΣΤΟΛ ΜΑΝΩΛ ΛΑΜΠΡ ΣΑΒΒ ΦΙΛΙΠΠ ΑΓΓΕΛ "
    "ΜΑΡΚ ΛΟΥΚ ΜΑΤΘΑΙ ΘΩΜ ΖΑΧΑΡ ΔΑΝΙΗΛ ΣΤΑΜΑΤ ΤΣΑΓΚΑΡ ΡΑΠΤ ΨΑΡ ΚΟΥΡ ΦΟΥΡΝΑΡ ΜΥΛΩΝ ΣΙΔΕΡ ΚΑΛΑΙΤΖ "
    "ΒΛΑΧ ΚΡΗΤΙΚ ΜΩΡΑΙΤ ΣΑΡΑΝΤ ΤΡΙΑΝΤΑΦΥΛΛ ΚΑΛ ΜΑΥΡ ΑΣΠΡ ΚΟΚΚΙΝ ΠΡΑΣΙΝ";
const char* const endings = "ΙΔΗΣ ΑΚΗΣ ΟΠΟΥΛΟΣ ΑΚΟΣ ΑΤΟΣ ΑΣ ΕΑΣ ΙΟΥ ΑΚΟΠΟΥΛΟΣ ΙΑΔΗΣ ΟΥΔΗΣ ΕΛΗΣ";
// "-" stands for no prefix; the constructor maps it to an empty string.
const char* const prefixes = "- ΠΑΠΑ ΧΑΤΖΗ ΚΑΡΑ ΜΑΥΡΟ ΚΟΝΤΟ";
// Family names that are not formed as above.
const char* const other_surnames =
    "ΠΑΠΠΑΣ ΟΙΚΟΝΟΜΟΥ ΜΑΚΡΗΣ ΑΛΕΞΙΟΥ ΖΑΦΕΙΡΙΟΥ ΚΟΥΤΣΟΥΚΟΣ ΛΙΑΚΟΣ ΜΠΑΚΑΛΗΣ ΝΤΟΥΜΑΣ ΞΥΔΑΚΗΣ ΡΕΠΑΣ ΣΚΟΥΛΑΣ "
    "ΤΖΑΝΝΕΤΟΣ ΦΡΑΓΚΟΣ ΧΙΩΤΗΣ ΨΑΛΤΗΣ ΒΕΝΕΤΗΣ ΓΚΙΚΑΣ ΔΡΑΚΟΣ ΕΞΑΡΧΟΣ ΘΕΟΧΑΡΗΣ ΚΑΤΣΑΡΟΣ ΛΕΚΚΑΣ ΜΠΟΥΡΑΣ "
    "ΝΑΣΟΣ ΞΕΝΟΣ ΠΑΠΑΣ ΡΟΥΣΣΟΣ ΣΑΚΕΛΛΑΡΙΟΥ ΤΣΙΡΟΣ ΦΛΩΡΟΣ ΧΡΥΣΟΣ ΣΑΡΡΗΣ ΜΠΕΛΛΟΣ ΚΑΡΡΑΣ ΓΙΑΝΝΑΚΟΣ";
// Streets of the city: people, places and dates in the genitive, and every family name above as well.
const char* const street_names =
    "ΠΑΤΗΣΙΩΝ ΑΧΑΡΝΩΝ ΣΤΑΔΙΟΥ ΑΚΑΔΗΜΙΑΣ ΣΟΛΩΝΟΣ ΙΠΠΟΚΡΑΤΟΥΣ ΚΗΦΙΣΙΑΣ ΣΥΓΓΡΟΥ ΑΛΕΞΑΝΔΡΑΣ ΒΑΣ.ΣΟΦΙΑΣ "
    "ΠΑΝΕΠΙΣΤΗΜΙΟΥ ΕΡΜΟΥ ΑΘΗΝΑΣ ΠΕΙΡΑΙΩΣ ΘΗΒΩΝ ΜΕΣΟΓΕΙΩΝ ΚΑΤΕΧΑΚΗ ΑΓ.ΝΙΚΟΛΑΟΥ ΑΓ.ΓΕΩΡΓΙΟΥ ΑΓ.ΔΗΜΗΤΡΙΟΥ "
    "28ΗΣ_ΟΚΤΩΒΡΙΟΥ 25ΗΣ_ΜΑΡΤΙΟΥ ΕΛ.ΒΕΝΙΖΕΛΟΥ ΚΟΛΟΚΟΤΡΩΝΗ ΚΑΝΑΡΗ ΜΙΑΟΥΛΗ ΜΠΟΥΜΠΟΥΛΙΝΑΣ ΚΑΡΑΪΣΚΑΚΗ ΑΝΔΡΟΥΤΣΟΥ "
    "ΜΑΚΡΥΓΙΑΝΝΗ ΘΕΜΙΣΤΟΚΛΕΟΥΣ ΠΕΡΙΚΛΕΟΥΣ ΑΡΙΣΤΟΤΕΛΟΥΣ ΠΛΑΤΩΝΟΣ ΣΩΚΡΑΤΟΥΣ ΟΜΗΡΟΥ ΗΡΟΔΟΤΟΥ ΠΙΝΔΑΡΟΥ "
    "ΚΡΗΤΗΣ ΚΥΠΡΟΥ ΡΟΔΟΥ ΣΑΜΟΥ ΧΙΟΥ ΛΕΣΒΟΥ ΗΠΕΙΡΟΥ ΘΕΣΣΑΛΙΑΣ ΜΑΚΕΔΟΝΙΑΣ ΘΡΑΚΗΣ ΣΜΥΡΝΗΣ ΠΟΝΤΟΥ ΚΑΠΠΑΔΟΚΙΑΣ "
    "ΔΑΦΝΗΣ ΕΛΙΑΣ ΚΥΠΑΡΙΣΣΙΩΝ ΠΛΑΤΑΝΩΝ ΑΚΑΚΙΩΝ ΤΡΙΑΝΤΑΦΥΛΛΩΝ ΓΑΡΔΕΝΙΑΣ ΒΙΟΛΕΤΑΣ ΑΝΕΜΩΝΗΣ ΚΑΜΕΛΙΑΣ";
const char* const area_names =
    "ΚΥΨΕΛΗ ΠΑΓΚΡΑΤΙ ΚΟΥΚΑΚΙ ΠΕΤΡΑΛΩΝΑ ΑΜΠΕΛΟΚΗΠΟΙ ΓΚΥΖΗ ΠΑΤΗΣΙΑ ΚΟΛΩΝΟΣ ΣΕΠΟΛΙΑ ΠΕΡΙΣΣΟΣ ΓΑΛΑΤΣΙ "
    "ΧΑΛΑΝΔΡΙ ΜΑΡΟΥΣΙ ΚΗΦΙΣΙΑ ΨΥΧΙΚΟ ΧΟΛΑΡΓΟΣ ΠΑΠΑΓΟΥ ΖΩΓΡΑΦΟΥ ΒΥΡΩΝΑΣ ΚΑΙΣΑΡΙΑΝΗ ΥΜΗΤΤΟΣ ΗΛΙΟΥΠΟΛΗ "
    "ΑΡΓΥΡΟΥΠΟΛΗ ΓΛΥΦΑΔΑ ΒΟΥΛΑ ΑΛΙΜΟΣ ΚΑΛΛΙΘΕΑ ΜΟΣΧΑΤΟ ΤΑΥΡΟΣ ΠΕΙΡΑΙΑΣ ΚΟΡΥΔΑΛΛΟΣ ΝΙΚΑΙΑ ΑΙΓΑΛΕΩ "
    "ΠΕΡΙΣΤΕΡΙ ΠΕΤΡΟΥΠΟΛΗ ΙΛΙΟΝ ΚΑΜΑΤΕΡΟ ΑΧΑΡΝΕΣ ΜΕΤΑΜΟΡΦΩΣΗ ΛΥΚΟΒΡΥΣΗ ΠΕΥΚΗ ΒΡΙΛΗΣΣΙΑ ΑΓ.ΠΑΡΑΣΚΕΥΗ "
    "ΓΕΡΑΚΑΣ ΠΑΛΛΗΝΗ ΚΑΝΤΖΑ ΠΑΙΑΝΙΑ ΜΕΛΙΣΣΙΑ ΠΕΝΤΕΛΗ ΔΑΦΝΗ ΑΓ.ΔΗΜΗΤΡΙΟΣ ΝΕΟΣ_ΚΟΣΜΟΣ ΕΞΑΡΧΕΙΑ ΚΟΛΩΝΑΚΙ "
    "ΠΛΑΚΑ ΘΗΣΕΙΟ ΨΥΡΡΗ ΜΕΤΑΞΟΥΡΓΕΙΟ ΒΟΤΑΝΙΚΟΣ ΡΟΥΦ ΑΓ.ΙΩΑΝΝΗΣ_ΡΕΝΤΗΣ ΧΑΪΔΑΡΙ ΜΕΛΙΣΣΙΑ ΝΕΑ_ΣΜΥΡΝΗ";

// A family name in the genitive, as streets are named ("ΠΑΠΑΔΟΠΟΥΛΟΣ" → "ΠΑΠΑΔΟΠΟΥΛΟΥ").
QString genitive(const QString& s)
{
    // "ΟΣ" becomes "ΟΥ"; "ΗΣ" and "ΑΣ" lose the final letter, e.g. "ΚΑΛΑΚΗΣ" → "ΚΑΛΑΚΗ"; any other
    // ending is returned unchanged.
    if (s.endsWith(QStringLiteral("ΟΣ")))
        return s.chopped(2) + QStringLiteral("ΟΥ");
    if (s.endsWith(QStringLiteral("ΗΣ")) || s.endsWith(QStringLiteral("ΑΣ")))
        return s.chopped(1);
    return s;
}

} // namespace

// Scans left to right, taking at each position the first pair in table order that matches there,
// so the two-letter pairs win over their single letters; for example "ΜΠΑΚΑΛΗΣ" gives b, a, k, a,
// l, i, s and then "Bakalis" once its first letter is raised. Characters without a pair, such as
// spaces, dots, digits or lower-case letters, are copied unchanged.
QString latin_spelling(const QString& greek)
{
    static const struct {
        const char* from;
        const char* to;
    } pairs[] = {
        {"ΟΥ", "ou"}, {"ΑΙ", "ai"}, {"ΕΙ", "ei"}, {"ΟΙ", "oi"}, {"ΜΠ", "b"}, {"ΝΤ", "d"}, {"ΓΚ", "g"}, {"ΓΓ", "ng"},
        {"ΑΥ", "av"}, {"ΕΥ", "ev"}, {"Α", "a"}, {"Β", "v"}, {"Γ", "g"}, {"Δ", "d"}, {"Ε", "e"}, {"Ζ", "z"},
        {"Η", "i"}, {"Θ", "th"}, {"Ι", "i"}, {"Ϊ", "i"}, {"Κ", "k"}, {"Λ", "l"}, {"Μ", "m"}, {"Ν", "n"}, {"Ξ", "x"},
        {"Ο", "o"}, {"Π", "p"}, {"Ρ", "r"}, {"Σ", "s"}, {"Τ", "t"}, {"Υ", "y"}, {"Φ", "f"}, {"Χ", "ch"},
        {"Ψ", "ps"}, {"Ω", "o"},
    };
    QString out;
    for (qsizetype i = 0; i < greek.size();) {
        bool done = false;
        for (const auto& p : pairs) {
            const QString f = QString::fromUtf8(p.from);
            if (greek.mid(i, f.size()) == f) {
                out += QLatin1String(p.to);
                i += f.size();
                done = true;
                break;
            }
        }
        if (!done)
            out += greek.at(i++);
    }
    if (!out.isEmpty())
        out[0] = out[0].toUpper();
    return out;
}

shop_people::shop_people(unsigned seed) : rng_(seed)
{
    // Men's and women's names alternate, so a skewed draw takes common names of both.
    const QStringList men = words(male_names), women = words(female_names);
    // Interleaving keeps both lists going when one is longer: its remaining names follow on their
    // own.
    for (qsizetype i = 0; i < std::max(men.size(), women.size()); ++i) {
        if (i < men.size())
            first_ << men[i];
        if (i < women.size())
            first_ << women[i];
    }
    QSet<QString> seen;
    // The seen set keeps only the first occurrence, so a name formed twice keeps its earlier, more
    // common place.
    auto add_surname = [&](const QString& s) {
        if (!seen.contains(s)) {
            seen.insert(s);
            surnames_ << s;
        }
    };
    // Plain forms first (the most common), then the prefixed ones.
    for (const QString& pre : words(prefixes))
        for (const QString& ending : words(endings))
            for (const QString& stem : words(stems))
                add_surname((pre == QLatin1String("-") ? QString() : pre) + stem + ending);
    for (const QString& s : words(other_surnames))
        add_surname(s);
    // Built in the same order as first_ and surnames_, so draw can use one index for either
    // spelling.
    for (const QString& s : first_)
        latin_first_ << latin_spelling(s);
    for (const QString& s : surnames_)
        latin_surnames_ << latin_spelling(s);
    for (const QString& s : words(street_names))
        streets_ << QString(s).replace(QLatin1Char('_'), QLatin1Char(' '));
    // Only every second family name, from index 0, also becomes a street.
    for (int i = 0; i < surnames_.size(); i += 2)
        streets_ << genitive(surnames_[i]);
    for (const QString& s : words(area_names))
        areas_ << QString(s).replace(QLatin1Char('_'), QLatin1Char(' '));
    // Copied so that the loop appends to areas_ while reading the original list; areas_ ends up
    // five times as long as the table.
    const QStringList base = areas_;
    for (const QString& pre : {QStringLiteral("ΝΕΑ "), QStringLiteral("ΑΝΩ "), QStringLiteral("ΚΑΤΩ "), QStringLiteral("ΠΑΛΑΙΑ ")})
        for (const QString& a : base)
            areas_ << pre + a;
}

int shop_people::pick(int n, double skew)
{
    std::uniform_real_distribution<double> u(0.0, 1.0);
    // u lies in [0, 1), and raising it to skew > 1 crowds it towards 0: with skew 3, half the
    // draws land in the first eighth of the list, since u³ < 1/8 exactly when u < 0.5. min keeps
    // the index at n - 1 or less.
    return std::min(n - 1, int(std::pow(u(rng_), skew) * n));
}

person shop_people::draw()
{
    person p;
    // A quarter of the customers type their name in Latin letters.
    const bool latin = std::uniform_int_distribution<int>(0, 3)(rng_) == 0;
    const int f = pick(int(first_.size()), 2.0);
    const int s = pick(int(surnames_.size()), 3.0);
    p.onoma = latin ? latin_first_[f] : first_[f];
    p.epiueto = latin ? latin_surnames_[s] : surnames_[s];
    p.street = streets_[pick(int(streets_.size()), 2.0)] + QLatin1Char(' ') +
               QString::number(1 + pick(180, 1.5));
    p.area = areas_[pick(int(areas_.size()), 1.5)];
    // Padded to eight digits with zeros, e.g. 1234 gives "6900001234", always ten digits.
    p.mobile = QStringLiteral("69%1").arg(std::uniform_int_distribution<int>(0, 99999999)(rng_), 8, 10, QLatin1Char('0'));
    return p;
}

} // namespace benchdata
