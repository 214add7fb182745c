// Message boxes: the recorder, the log file of KN_MSGBOX_LOG and the real boxes on the offscreen platform.
#include "platform/ui/msgbox.h"
#include "platform/ui/lng.h"
#include "tests/support/test_support.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QKeyEvent>
#include <QProcess>
#include <QTimer>
#include <gtest/gtest.h>

#include <QSet>

#include <cstdlib>
#include <memory>
#include <vector>

using msgbox::Kind;

namespace {

// Sets the variable for the scope and unsets it when the scope ends, also when an assertion
// returns early from the test.
struct EnvGuard {
    explicit EnvGuard(const char* name, const QString& value) : name_(name) { qputenv(name, value.toUtf8()); }
    ~EnvGuard() { qunsetenv(name_); }
    const char* name_;
};

// Runs `act` on the modal box once it is open (timers tick inside the box's own message loop).
void when_box_opens(std::function<void(QMessageBox*)> act)
{
    // The box blocks the call that opens it, so a timer polls every 10 ms from inside the box's
    // event loop. Once a QMessageBox is the active modal widget, the timer stops itself, is
    // deleted later by the event loop and hands the box to act.
    auto* timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, act] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            timer->stop();
            timer->deleteLater();
            act(box);
        }
    });
    timer->start();
}

// Looks for an exact caption match among the box's buttons and returns nullptr when none has it.
QPushButton* button_with(QMessageBox* box, const QString& caption)
{
    for (QAbstractButton* b : box->buttons())
        if (b->text() == caption)
            return qobject_cast<QPushButton*>(b);
    return nullptr;
}

void press(QWidget* w, int key)
{
    // Only a press is sent, synchronously through sendEvent; no release follows.
    QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &down);
}

// Real boxes on the offscreen platform, driven by the test itself.
struct ShownWithoutScreen {
    // Switches on real boxes for the scope although the platform is offscreen, where a box
    // otherwise answers its default at once.
    ShownWithoutScreen() { msgbox::set_shown_without_screen(true); }
    ~ShownWithoutScreen() { msgbox::set_shown_without_screen(false); }
};

// Appends boxes to the log file as one of several programs at once; see LogFileTakesBoxesOfSeveralPrograms.
constexpr int boxes_per_writer = 40;
// The prefix makes each of the 4 × 40 texts distinct. The 70000 letters after it, one letter per
// writer, make every record long, so a line broken into by another program's write would not read
// back equal.
QString long_text(int writer, int n)
{
    return QStringLiteral("writer %1 box %2 ").arg(writer).arg(n) + QString(70000, QChar(u'α' + writer));
}

}  // namespace

TEST(MsgBoxLogWriter, Writes)
{
    // The parent test sets this only for its children, which also inherit KN_MSGBOX_LOG from it.
    const int writer = qEnvironmentVariableIntValue("KN_TEST_BOX_WRITER");
    if (writer <= 0)
        GTEST_SKIP() << "only as a child of LogFileTakesBoxesOfSeveralPrograms";
    for (int n = 0; n < boxes_per_writer; ++n)
        msgbox::information(long_text(writer, n));
}

TEST(MsgBox, LogFileTakesBoxesOfSeveralPrograms)
{
    QTemporaryDir tmp;
    const QString log = tmp.filePath(QStringLiteral("boxes.log"));
    constexpr int writers = 4;
    std::vector<std::unique_ptr<QProcess>> children;
    // Starts four copies of this very test binary, each running only MsgBoxLogWriter.Writes, all
    // appending to one log at the same time.
    for (int w = 1; w <= writers; ++w) {
        auto p = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("KN_MSGBOX_LOG"), log);
        env.insert(QStringLiteral("KN_TEST_BOX_WRITER"), QString::number(w));
        p->setProcessEnvironment(env);
        p->start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=MsgBoxLogWriter.Writes")});
        children.push_back(std::move(p));
    }
    for (auto& p : children) {
        ASSERT_TRUE(p->waitForFinished(120000));
        EXPECT_EQ(p->exitCode(), 0);
    }
    const QList<msgbox::Record> back = msgbox::read_log(log);
    // Each record must read back whole and none may be lost: 4 writers × 40 boxes gives 160
    // records, and every text must be found exactly.
    ASSERT_EQ(back.size(), writers * boxes_per_writer);
    QSet<QString> texts;
    for (const msgbox::Record& r : back)
        texts.insert(r.text);
    for (int w = 1; w <= writers; ++w)
        for (int n = 0; n < boxes_per_writer; ++n)
            EXPECT_TRUE(texts.contains(long_text(w, n))) << w << " " << n;
}

TEST(MsgBox, WithoutAScreenABoxAnswersItsDefaultInsteadOfWaiting)
{
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("offscreen"));
    // With no recorder, no log and no forced real box, confirm returns its default (No unless true
    // is passed) and ask returns the default index. No modal box is left open.
    EXPECT_FALSE(msgbox::confirm(QStringLiteral("Σίγουρα;")));
    EXPECT_TRUE(msgbox::confirm(QStringLiteral("Σίγουρα;"), true));
    EXPECT_EQ(msgbox::ask(Kind::Confirmation, {}, {QStringLiteral("Excel"), QStringLiteral("CSV")}, 1), 1);
    msgbox::error(QStringLiteral("Μήνυμα συστήματος"));
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

TEST(MsgBox, RecorderKeepsEachBoxAndAnswersItsDefault)
{
    // A box with no caption of its own records the application display name, as the first record
    // shows.
    QGuiApplication::setApplicationDisplayName(QStringLiteral("OVTA connector"));
    // While the recording lives, every box is recorded instead of shown and is answered with its
    // default button.
    msgbox::Recording rec;
    msgbox::error(QStringLiteral("Μήνυμα συστήματος: x #902\r\rΗ εφαρμογή θα κλείσει."));
    msgbox::warning(QStringLiteral("Προσοχή!"), QStringLiteral("Έλεγχος"));
    msgbox::information(QStringLiteral("info"));
    const bool yes = msgbox::confirm(QStringLiteral("Σίγουρα;"));
    const int chosen = msgbox::ask(Kind::Confirmation, QString(),
                                   {QStringLiteral("Excel"), QStringLiteral("CSV"), QStringLiteral("Άκυρο")}, 0);

    ASSERT_EQ(rec.records().size(), 5);
    const auto& r = rec.records();
    EXPECT_EQ(r[0].kind, Kind::Error);
    EXPECT_EQ(r[0].caption, QStringLiteral("OVTA connector"));
    EXPECT_EQ(r[0].text, QStringLiteral("Μήνυμα συστήματος: x #902\r\rΗ εφαρμογή θα κλείσει."));
    EXPECT_EQ(r[0].buttons, QStringList{QStringLiteral("OK")});
    EXPECT_EQ(r[1].kind, Kind::Warning);
    EXPECT_EQ(r[1].caption, QStringLiteral("Έλεγχος"));
    EXPECT_EQ(r[2].kind, Kind::Information);
    EXPECT_EQ(r[3].kind, Kind::Confirmation);
    EXPECT_EQ(r[3].buttons, (QStringList{QStringLiteral("Yes"), QStringLiteral("No")}));
    // This is an index into buttons: 0 is Yes and 1 is No.
    EXPECT_EQ(r[3].default_button, 1);  // No is the default
    EXPECT_FALSE(yes);
    EXPECT_EQ(r[4].buttons.size(), 3);
    EXPECT_EQ(chosen, 0);
}

TEST(MsgBox, RecorderAnswersQueuedButtonsAndClosing)
{
    msgbox::Recording rec;
    // The next boxes use the queued answers in order. Yes makes the first confirm true, and CSV
    // makes the first ask return 1. Each close_next makes its box answer as closed: -1 for ask,
    // and No for confirm even when its default is Yes.
    rec.answer_next(QStringLiteral("Yes"));
    rec.answer_next(QStringLiteral("CSV"));
    rec.close_next();
    rec.close_next();
    EXPECT_TRUE(msgbox::confirm(QStringLiteral("Σίγουρα;")));
    EXPECT_EQ(msgbox::ask(Kind::Confirmation, {}, {QStringLiteral("Excel"), QStringLiteral("CSV")}), 1);
    EXPECT_EQ(msgbox::ask(Kind::Confirmation, {}, {QStringLiteral("Excel"), QStringLiteral("CSV")}), -1);
    EXPECT_FALSE(msgbox::confirm(QStringLiteral("Σίγουρα;"), true));  // closing a Yes/No box is No
    EXPECT_EQ(rec.records().size(), 4);
    // The recorded answer is the chosen button's index, here Yes at 0.
    EXPECT_EQ(rec.records()[0].answer, 0);
}

TEST(MsgBox, RecordingScopeRestoresThePreviousRecorder)
{
    // Recordings nest: the inner one takes the boxes while it lives, then they go to the outer
    // one, and after both none is left.
    EXPECT_FALSE(msgbox::has_recorder());
    {
        msgbox::Recording outer;
        {
            msgbox::Recording inner;
            msgbox::information(QStringLiteral("inner"));
            EXPECT_EQ(inner.records().size(), 1);
        }
        msgbox::information(QStringLiteral("outer"));
        EXPECT_EQ(outer.records().size(), 1);
    }
    EXPECT_FALSE(msgbox::has_recorder());
}

TEST(MsgBox, LogFileKeepsEveryBoxAsOneLineAndAnswersTheDefault)
{
    QTemporaryDir tmp;
    const QString log = tmp.filePath(QStringLiteral("boxes.log"));
    EnvGuard env("KN_MSGBOX_LOG", log);
    // The text holds a tab, a backslash, CR, LF and a '|', so every escape of the one-line format
    // is exercised.
    const QString text = QStringLiteral("a\tb\\c\r\nδ|ε\rz");
    msgbox::warning(text, QStringLiteral("cap|tion"));
    EXPECT_FALSE(msgbox::confirm(QStringLiteral("Σίγουρα;")));
    EXPECT_TRUE(msgbox::confirm(QStringLiteral("ok?"), true));
    EXPECT_EQ(msgbox::ask(Kind::Information, QStringLiteral("pick"),
                          {QStringLiteral("A|1"), QStringLiteral("B")}, 1),
              1);

    const QList<QByteArray> lines = kntest::readFile(log).split('\n');
    ASSERT_EQ(lines.size(), 5);  // four lines and the empty rest after the last line end
    // Fields are tab-separated: kind, caption, text (with tab, backslash, CR and LF escaped), the
    // buttons joined with '|', and the chosen caption. A '|' in the text or caption is written as
    // it is.
    EXPECT_EQ(QString::fromUtf8(lines[0]),
              QStringLiteral("warning\tcap|tion\ta\\tb\\\\c\\r\\nδ|ε\\rz\tOK\tOK"));
    // An empty caption is written as the application display name, put between the two tabs here.
    EXPECT_EQ(QString::fromUtf8(lines[1]), QStringLiteral("confirmation\t\tΣίγουρα;\tYes|No\tNo")
                                               .replace(QStringLiteral("\t\t"),
                                                        u'\t' + QGuiApplication::applicationDisplayName() + u'\t'));

    const QList<msgbox::Record> back = msgbox::read_log(log);
    ASSERT_EQ(back.size(), 4);
    EXPECT_EQ(back[0].kind, Kind::Warning);
    EXPECT_EQ(back[0].caption, QStringLiteral("cap|tion"));
    EXPECT_EQ(back[0].text, text);
    // The answers read back as indexes: No is 1, Yes is 0 and B is 1. read_log also gives back
    // "A|1" whole, although buttons are joined with '|'.
    EXPECT_EQ(back[1].answer, 1);
    EXPECT_EQ(back[2].answer, 0);
    EXPECT_EQ(back[3].buttons, (QStringList{QStringLiteral("A|1"), QStringLiteral("B")}));
    EXPECT_EQ(back[3].answer, 1);
}

TEST(MsgBox, RecorderTakesPrecedenceOverTheLogFile)
{
    QTemporaryDir tmp;
    const QString log = tmp.filePath(QStringLiteral("boxes.log"));
    EnvGuard env("KN_MSGBOX_LOG", log);
    msgbox::Recording rec;
    msgbox::information(QStringLiteral("x"));
    EXPECT_EQ(rec.records().size(), 1);
    // With a recorder present nothing is written to the log, and the file is not even created.
    EXPECT_FALSE(QFile::exists(log));
}

TEST(MsgBox, ButtonCaptionsAreTranslatable)
{
    QTemporaryDir tmp;
    const QString file = tmp.filePath(QStringLiteral("el.lng"));
    // The Yes and No captions come from the resource strings msgbox_yes and msgbox_no of the
    // loaded file, and the recorder's queued answer must use the translated caption.
    kntest::writeFile(file, "[resourcestrings]\nmsgbox_yes=Ναι\nmsgbox_no=Όχι\n");
    ASSERT_TRUE(lng::load(file));
    msgbox::Recording rec;
    rec.answer_next(QStringLiteral("Ναι"));
    EXPECT_TRUE(msgbox::confirm(QStringLiteral("Σίγουρα;")));
    EXPECT_EQ(rec.records()[0].buttons, (QStringList{QStringLiteral("Ναι"), QStringLiteral("Όχι")}));
    // Unloads the global file so that later tests see the untranslated captions.
    lng::unload();
}

TEST(MsgBox, RealBoxShowsCaptionsAndAnswersTheButtonClicked)
{
    ShownWithoutScreen shown;
    QString seen_text;
    QStringList seen_buttons;
    when_box_opens([&](QMessageBox* box) {
        seen_text = box->text();
        // Only visible buttons are counted, so the check concerns the three captions passed to
        // ask.
        for (QAbstractButton* b : box->buttons())
            if (!b->isHidden())
                seen_buttons << b->text();
        // Clicking CSV ends the box, and its index in the list given to ask is 1.
        button_with(box, QStringLiteral("CSV"))->click();
    });
    const int chosen = msgbox::ask(Kind::Confirmation, QStringLiteral("one\rtwo"),
                                   {QStringLiteral("Excel"), QStringLiteral("CSV"), QStringLiteral("Άκυρο")});
    EXPECT_EQ(chosen, 1);
    EXPECT_EQ(seen_text, QStringLiteral("one\ntwo"));  // a CR breaks the line on screen
    EXPECT_EQ(seen_buttons.size(), 3);
}

TEST(MsgBox, RealBoxEscapeClosesWithoutChoosing)
{
    ShownWithoutScreen shown;
    const auto press_escape = [](QMessageBox* box) { press(box, Qt::Key_Escape); };
    when_box_opens(press_escape);
    // Escape closes without choosing: ask returns -1, and confirm answers No even when Yes is its
    // default.
    EXPECT_EQ(msgbox::ask(Kind::Confirmation, {}, {QStringLiteral("Excel"), QStringLiteral("CSV")}), -1);
    when_box_opens(press_escape);
    EXPECT_FALSE(msgbox::confirm(QStringLiteral("Σίγουρα;"), true));
}

TEST(MsgBox, RealBoxEnterTakesTheDefault)
{
    ShownWithoutScreen shown;
    const auto press_enter = [](QMessageBox* box) { press(box, Qt::Key_Return); };
    when_box_opens(press_enter);
    // Return takes the default button: No for a plain confirm, and Yes when the default is true.
    EXPECT_FALSE(msgbox::confirm(QStringLiteral("Σίγουρα;")));
    when_box_opens(press_enter);
    EXPECT_TRUE(msgbox::confirm(QStringLiteral("Σίγουρα;"), true));
}
