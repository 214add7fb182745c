/*
 * Builds the shared fixture of the intake tests, the printout texts they write and the byte
 * encodings of those texts. SetUp makes the temporary program folder with its "logs" folder,
 * installs the Greek process formats and a manual clock, and saves then clears KN_PRINT_TO_PDF. It
 * then connects every intake callback to a fixture field, so tests can read what was staged,
 * marked, alerted, rejected, shown and logged. marks_ is the state that stage, staged_already,
 * forget and forget_others share, and stage_failure_ makes both stage and staged_already throw.
 * The helpers drive intake_tick and pdf_tick against the manual clock, and TearDown drops the
 * intake before the clock and formats and restores the variable.
 */
#include "tests/connector_intake/intake_support.h"
#include "tests/support/greek_formats.h"

#include <QDir>
#include <QFile>
#include <QStringEncoder>

#include <stdexcept>

namespace kntest_intake {

QString efood_text()
{
    return QStringLiteral("efood.gr\n"
                          "ΠΑΡΑΓΓΕΛΙΑ: 4711 ***\n"
                          "========\n"
                          "2 x Πίτσα\n"
                          "Μαργαρίτα\n"
                          " + Μπέικον\n"
                          "17,00€\n"
                          "1 x Νερό\n"
                          "0,50€\n"
                          "ΠEINATA\n"
                          "Σύνολο 17,50€\n"
                          "=================\n"
                          "ΠΛΗΡΩΜΗ: ΜΕΤΡΗΤΑ\n"
                          "ΟΝ/ΜΟ: Γιάννης Π.\n"
                          "ΚΙΝΗΤΟ: +306900000001\n"
                          "ΠΟΛΗ: Αθήνα\n"
                          "ΟΔΟΣ: Σταδίου 10\n"
                          "ΤΚ: 10564\n"
                          "ΟΡΟΦΟΣ: 2\n"
                          "ΚΟΥΔΟΥΝΙ: Παπάς\n"
                          "######\n"
                          "16/3/24 21:05\n"
                          "ΠΑΡΑΓΓΕΛΙΑ: 4711 ***\n");
}

// Eleven lines, just over the ten-line minimum, with one item line that holds an addon. The time
// 13:05:30 is the text one test replaces to make the deliveras parser refuse the printout.
QString deliveras_text()
{
    return QStringLiteral("www.deliveras.gr\n"
                          "Κωδικός παραγγελίας: 5550001\n"
                          "Λήψη παραγγελίας: 13:05:30\n"
                          "Πληρωμή: ΜΕΤΡΗΤΑ\n"
                          "Νίκος Παπαδόπουλος\n"
                          "Παπαδάκη 12, Αθήνα 11111\n"
                          "Κουδούνι: Παπαδόπουλος\n"
                          "Κινητό: 6944555666\n"
                          "Σχόλια παράδοσης: Γρήγορα\n"
                          "2x Πίτσα & Extra 1x Τυρί 19.00\n"
                          "Σύνολο: 19.00\n");
}

// Nine text lines followed by an empty line. It stops at a price cut to "0,5", with no total,
// payment or date. In the bad-printouts test it is parsed and rejected, not refused as short.
QString cut_efood_text()
{
    return QStringLiteral("efood.gr\n"
                          "ΠΑΡΑΓΓΕΛΙΑ: 4712 ***\n"
                          "========\n"
                          "2 x Πίτσα\n"
                          "Μαργαρίτα\n"
                          " + Μπέικον\n"
                          "17,00€\n"
                          "1 x Νερό\n"
                          "0,5\n"
                          "\n");
}

QByteArray utf8(const QString& text)
{
    return text.toUtf8();
}

// Prepends the three byte-order-mark bytes that the encoding test expects the preview and the copy
// to keep.
QByteArray utf8_bom(const QString& text)
{
    return QByteArray("\xEF\xBB\xBF") + text.toUtf8();
}

// Flag::WriteBom is not set, so the encoder writes no mark of its own, and the two mark bytes are
// prepended here.
QByteArray utf16le_bom(const QString& text)
{
    QStringEncoder enc(QStringConverter::Utf16LE);
    return QByteArray("\xFF\xFE", 2) + QByteArray(enc.encode(text));
}

void IntakeTest::SetUp()
{
    // A fatal assertion in SetUp returns early, and gtest then skips the test body, so no test
    // runs without its folder.
    ASSERT_TRUE(dir_.isValid());
    // "logs" is where the intake writes its copy of each printout and the files it sets aside. One
    // test removes the folder to make copies fail.
    ASSERT_TRUE(QDir(folder()).mkdir(QStringLiteral("logs")));
    formats_.emplace(kntest::greek_formats());
    // The clock starts at the real time and then stands still, so every wait the intake measures
    // passes only when a test or take() moves it.
    clock_.emplace(QDateTime::currentDateTime());
    // The earlier value, or its absence, is saved before clearing, so each test starts with
    // printing not redirected and TearDown can put things back exactly.
    had_pdf_env_ = qEnvironmentVariableIsSet("KN_PRINT_TO_PDF");
    saved_pdf_env_ = qgetenv("KN_PRINT_TO_PDF");
    qunsetenv("KN_PRINT_TO_PDF");

    // The watched file print.prn is relative to the program folder. The three payment codes are
    // handed to the parsers.
    settings_.program_folder = folder();
    settings_.file = QStringLiteral("print.prn");
    settings_.payments = {QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3")};

    intake::intake_callbacks cb;
    // Counts parse runs, so tests can check that a printout refused before parsing leaves it at 0.
    cb.before_parse = [this] { ++refreshed_; };
    // While stage_failure_ is set it throws before touching anything, so a failed staging leaves
    // staged_ and marks_ as they were. on_stage_ runs for each order before any order is appended,
    // which lets a test call intake_tick from inside the staging. The mark is added once per call,
    // after all of its orders.
    cb.stage = [this](const QList<intake::parsed_order>& orders, const QString& mark) {
        if (stage_failure_)
            throw std::runtime_error(stage_failure_->toStdString());
        for (const intake::parsed_order& o : orders)
            if (on_stage_)
                on_stage_(o.order);
        for (const intake::parsed_order& o : orders)
            staged_.append({o.kind, o.order});
        marks_.insert(mark);
    };
    // Fails the same way as stage, so the check for an already staged printout also sees the
    // staging down.
    cb.staged_already = [this](const QString& mark) {
        if (stage_failure_)
            throw std::runtime_error(stage_failure_->toStdString());
        return marks_.contains(mark);
    };
    cb.forget = [this](const QString& mark) { marks_.remove(mark); ++forgotten_; };
    // erase returns the next position, so the iterator is advanced by hand only past kept marks.
    // Marks {A, B} with kept {A} leave {A}; with kept empty, every mark goes.
    cb.forget_others = [this](const QStringList& kept) {
        for (auto it = marks_.begin(); it != marks_.end();)
            it = kept.contains(*it) ? std::next(it) : marks_.erase(it);
    };
    cb.alert = [this](const QString& text) { alerts_.append(text); };
    cb.rejected = [this](const intake::rejected_printout& r) { rejected_.append(r); };
    // Keeps only the latest list shown; tests compare it with intake_->lines().
    cb.show_lines = [this](const QStringList& lines) { shown_ = lines; };
    cb.log = [this](const QString& line) { log_.append(line); };
    intake_ = std::make_unique<intake::printout_intake>(cb);
}

void IntakeTest::TearDown()
{
    // Released in reverse order of creation, so the intake, made last, is gone before the clock
    // and formats it was built with.
    intake_.reset();
    clock_.reset();
    formats_.reset();
    if (had_pdf_env_)
        qputenv("KN_PRINT_TO_PDF", saved_pdf_env_);
    else
        qunsetenv("KN_PRINT_TO_PDF");
}

// Truncates, so writing a name again replaces its content. A failed assertion here returns only
// from write, and the calling test goes on.
void IntakeTest::write(const QString& name, const QByteArray& bytes) const
{
    QFile f(path(name));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << name.toStdString();
    ASSERT_EQ(f.write(bytes), bytes.size());
}

bool IntakeTest::exists(const QString& name) const
{
    return QFile::exists(path(name));
}

// The clock moves only between ticks, never before the first, so the default of 5 ticks covers at
// most 800 ms. The function returns no_file if ticks is 0.
intake::file_step IntakeTest::take(int ticks)
{
    intake::file_step step = intake::file_step::no_file;
    for (int i = 0; i < ticks; ++i) {
        if (i)
            clock_->advance_ms(200);
        step = intake_->intake_tick(settings_);
        if (step != intake::file_step::waiting)
            break;
    }
    return step;
}

// One take() covers less time than the unfinished wait. If the first round still waits, the clock
// jumps the whole unfinished_wait_ms and take() runs again.
intake::file_step IntakeTest::take_unfinished()
{
    const intake::file_step first = take();
    if (first != intake::file_step::waiting)
        return first;
    clock_->advance_ms(intake::unfinished_wait_ms);
    return take();
}

QStringList IntakeTest::spool() const
{
    // QDir::Hidden also lists dot-prefixed names, so a half-written temporary file in the spool is
    // counted too.
    return QDir(path(QLatin1String(intake::spool_folder))).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

// Unlike take(), it never moves the clock between pdf_tick calls.
intake::pdf_step IntakeTest::convert(int ticks)
{
    intake::pdf_step step = intake::pdf_step::no_pdf;
    for (int i = 0; i < ticks; ++i) {
        step = intake_->pdf_tick(settings_);
        if (step != intake::pdf_step::waiting)
            break;
    }
    return step;
}

void IntakeTest::print_to_pdf()
{
    // Redirects print jobs into "jobs" under the program folder. A job is made only when
    // settings_.printer_name is also set.
    qputenv("KN_PRINT_TO_PDF", QFile::encodeName(path(QStringLiteral("jobs"))));
}

QStringList IntakeTest::pdf_jobs() const
{
    QStringList out;
    const QDir jobs(path(QStringLiteral("jobs")));
    // Lists only *.pdf files, sorted by name, and returns them as full paths.
    for (const QString& n : jobs.entryList({QStringLiteral("*.pdf")}, QDir::Files, QDir::Name))
        out << jobs.filePath(n);
    return out;
}

// Counts lines, not occurrences: a line that holds the text twice counts once.
int IntakeTest::logged(const QString& part) const
{
    int n = 0;
    for (const QString& l : log_)
        if (l.contains(part))
            ++n;
    return n;
}

QString IntakeTest::log_text() const
{
    return log_.join(QLatin1Char('\n'));
}

} // namespace kntest_intake
