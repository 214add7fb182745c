/*
 * Shows message boxes through one function that sends each box, in this order, to an installed
 * recorder, to a log file named by the KN_MSGBOX_LOG environment variable, to the error output
 * when no visible screen exists, or to a real QMessageBox. Every box is first described as a
 * Record with its kind, caption, text, button captions and default button; the answer is the index
 * of the chosen button, or -1 when the box was closed. Log lines are tab-separated with backslash
 * escapes, and read_log turns them back into Records so the boxes of a run can be checked
 * afterwards. Recording installs a recorder for its lifetime and answers boxes from a queue.
 */
#include "platform/ui/msgbox.h"
#include "platform/ui/lng.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFile>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace msgbox {
namespace {

// Process-wide recorder; when set, it answers every box and nothing is shown or logged.
Recorder& recorder()
{
    static Recorder r;
    return r;
}

QString escape(const QString& s)
{
    QString out;
    out.reserve(s.size());
    for (QChar c : s) {
        // Backslash and the three control characters are escaped so a record stays on one line and
        // its tabs never split fields; a tab in a text is written as a backslash and "t".
        if (c == u'\\') out += QLatin1String("\\\\");
        else if (c == u'\r') out += QLatin1String("\\r");
        else if (c == u'\n') out += QLatin1String("\\n");
        else if (c == u'\t') out += QLatin1String("\\t");
        else out += c;
    }
    return out;
}

QString unescape(const QString& s)
{
    QString out;
    out.reserve(s.size());
    for (qsizetype i = 0; i < s.size(); ++i) {
        // Any other escaped character stands for itself, which is how "\|" and "\\" in a button
        // field become "|" and a backslash.
        if (s[i] == u'\\' && i + 1 < s.size()) {
            const QChar n = s[++i];
            if (n == u'r') out += u'\r';
            else if (n == u'n') out += u'\n';
            else if (n == u't') out += u'\t';
            else out += n;
        } else {
            out += s[i];
        }
    }
    return out;
}

QStringList split_buttons(const QString& field)
{
    // Captions are escaped, so a "|" inside one stands as is; split on the bare ones.
    QStringList out;
    QString cur;
    for (qsizetype i = 0; i < field.size(); ++i) {
        // An escape pair is copied through untouched, so an escaped "|" never splits; unescape
        // runs on each finished caption. E.g. the field "A\|B|C" gives "A|B" and "C".
        if (field[i] == u'\\' && i + 1 < field.size()) {
            cur += field[i];
            cur += field[++i];
        } else if (field[i] == u'|') {
            out << unescape(cur);
            cur.clear();
        } else {
            cur += field[i];
        }
    }
    out << unescape(cur);
    return out;
}

QString escape_button(const QString& caption)
{
    QString e = escape(caption);
    // Only button captions escape "|", since only the button fields are split on it.
    e.replace(u'|', QLatin1String("\\|"));
    return e;
}

QString log_line(const Record& box)
{
    QStringList buttons;
    for (const QString& b : box.buttons)
        buttons << escape_button(b);
    // An answer outside the buttons, such as -1 for a closed box, is logged as an empty field.
    const QString answer = box.answer >= 0 && box.answer < box.buttons.size() ? box.buttons[box.answer] : QString();
    return kind_name(box.kind) + u'\t' + escape(box.caption) + u'\t' + escape(box.text) + u'\t'
           + buttons.join(u'|') + u'\t' + escape_button(answer) + u'\n';
}

void append_log(const QString& path, const Record& box)
{
    const QString line = log_line(box);
    // Several programs may log into one file: the line goes out whole, in one append under a lock, so lines
    // of different programs never mix.
    const QByteArray bytes = line.toUtf8();
    // O_APPEND puts each write at the end of the file even while other processes append; if the
    // file cannot be opened, the line is dropped and run still returns its answer.
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    // Waiting for the lock is retried when a signal interrupts it.
    while (::flock(fd, LOCK_EX) != 0 && errno == EINTR) {
    }
    qsizetype done = 0;
    while (done < bytes.size()) {
        // write may take fewer bytes than asked; the loop writes the rest, retries on EINTR, and
        // gives up on any other error or a zero-byte write.
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += n;
    }
    ::close(fd);
}

// No screen anyone can see (the offscreen and minimal platforms): a modal box would wait for ever.
bool no_screen()
{
    const QString platform = QGuiApplication::platformName();
    return platform == QLatin1String("offscreen") || platform == QLatin1String("minimal");
}

bool& shown_without_screen()
{
    // Set through set_shown_without_screen; when true, boxes are shown even on the offscreen and
    // minimal platforms.
    static bool on = false;
    return on;
}

QMessageBox::Icon icon_of(Kind kind)
{
    switch (kind) {
    case Kind::Error: return QMessageBox::Critical;
    case Kind::Warning: return QMessageBox::Warning;
    case Kind::Information: return QMessageBox::Information;
    case Kind::Confirmation: return QMessageBox::Question;
    }
    // Reached only with a value outside the enumerators.
    return QMessageBox::NoIcon;
}

// The text as the screen shows it: CR LF and lone CR become line breaks.
QString display_text(QString text)
{
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    // CR LF is replaced first; replacing lone CR first would turn each CR LF into two line breaks.
    text.replace(u'\r', u'\n');
    return text;
}

int show_real(const Record& box, int escape_index)
{
    QMessageBox mb(icon_of(box.kind), box.caption, display_text(box.text), QMessageBox::NoButton,
                   QApplication::activeWindow());
    // Plain text, so a message containing markup is shown as written.
    mb.setTextFormat(Qt::PlainText);
    QList<QPushButton*> buttons;
    // All buttons share one role, so the button box keeps them in the order given.
    for (const QString& caption : box.buttons)
        buttons << mb.addButton(caption, QMessageBox::ActionRole);
    if (box.default_button >= 0 && box.default_button < buttons.size())
        mb.setDefaultButton(buttons[box.default_button]);
    if (escape_index >= 0 && escape_index < buttons.size()) {
        mb.setEscapeButton(buttons[escape_index]);
    } else {
        // Escape and the close box answer "closed": a hidden button takes them.
        QPushButton* closed = mb.addButton(QMessageBox::Cancel);
        closed->hide();
        mb.setEscapeButton(closed);
    }
    mb.adjustSize();
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect r = mb.frameGeometry();
        r.moveCenter(screen->availableGeometry().center());
        mb.move(r.topLeft());
    }
    mb.exec();
    // The hidden Cancel button is not in the list, so Escape or the close box gives -1.
    return buttons.indexOf(static_cast<QPushButton*>(mb.clickedButton()));
}

// One road for every box; escape_index is what Escape or the close box answers (-1: "closed").
int run(Kind kind, const QString& text, QStringList buttons, int default_button, const QString& caption,
        int escape_index)
{
    Record box;
    box.kind = kind;
    // An empty caption falls back to the application's display name.
    box.caption = caption.isEmpty() ? QGuiApplication::applicationDisplayName() : caption;
    box.text = text;
    if (buttons.isEmpty())
        buttons << ok_caption();
    box.buttons = buttons;
    // An out-of-range default becomes the first button, e.g. default 5 with two buttons gives 0.
    box.default_button = default_button >= 0 && default_button < buttons.size() ? default_button : 0;
    if (recorder())
        return recorder()(box);
    // With a log file set, no box is shown: the default button is taken as the answer and
    // recorded.
    const QString log = qEnvironmentVariable("KN_MSGBOX_LOG");
    if (!log.isEmpty()) {
        box.answer = box.default_button;
        append_log(log, box);
        return box.answer;
    }
    if (no_screen() && !shown_without_screen()) {
        // Nobody could answer it: say so on the error output and take the default button.
        box.answer = box.default_button;
        std::fputs(("message box: " + log_line(box)).toUtf8().constData(), stderr);
        std::fflush(stderr);
        return box.answer;
    }
    return show_real(box, escape_index);
}

}  // namespace

void set_recorder(Recorder r) { recorder() = std::move(r); }
void set_shown_without_screen(bool on) { shown_without_screen() = on; }
bool has_recorder() { return bool(recorder()); }

QString ok_caption() { return lng::res(QStringLiteral("msgbox_ok"), QStringLiteral("OK")); }
QString yes_caption() { return lng::res(QStringLiteral("msgbox_yes"), QStringLiteral("Yes")); }
QString no_caption() { return lng::res(QStringLiteral("msgbox_no"), QStringLiteral("No")); }

QString kind_name(Kind kind)
{
    switch (kind) {
    case Kind::Error: return QStringLiteral("error");
    case Kind::Warning: return QStringLiteral("warning");
    case Kind::Information: return QStringLiteral("information");
    case Kind::Confirmation: return QStringLiteral("confirmation");
    }
    return {};
}

void show(Kind kind, const QString& text, const QString& caption)
{
    // Escape answers the single OK button, so the hidden "closed" button is never added here.
    run(kind, text, {ok_caption()}, 0, caption, 0);
}

bool confirm(const QString& text, bool yes_is_default, const QString& caption)
{
    // Escape and the close box answer No (index 1); only Yes gives true.
    return run(Kind::Confirmation, text, {yes_caption(), no_caption()}, yes_is_default ? 0 : 1, caption, 1) == 0;
}

int ask(Kind kind, const QString& text, const QStringList& buttons, int default_button, const QString& caption)
{
    // No escape button is given, so closing the box returns -1 to the caller.
    return run(kind, text, buttons, default_button, caption, -1);
}

Recording::Recording() : previous_(recorder())
{
    // The previous recorder is kept and put back by the destructor, so recordings nest; the lambda
    // holds this, so the object must stay alive while its recorder is installed.
    set_recorder([this](const Record& box) { return answer(box); });
}

Recording::~Recording() { set_recorder(previous_); }

void Recording::answer_next(const QString& button_caption) { queue_.append(button_caption); }
void Recording::close_next() { queue_.append(std::nullopt); }

int Recording::answer(const Record& box)
{
    Record kept = box;
    // With an empty queue the default button is taken; close_next gives -1, and a queued caption
    // not among the buttons also gives -1.
    kept.answer = box.default_button;
    if (!queue_.isEmpty()) {
        const std::optional<QString> next = queue_.takeFirst();
        kept.answer = next ? int(box.buttons.indexOf(*next)) : -1;
    }
    records_.append(kept);
    return kept.answer;
}

QList<Record> read_log(const QString& path)
{
    QList<Record> out;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return out;
    const QStringList lines = QString::fromUtf8(f.readAll()).split(u'\n', Qt::SkipEmptyParts);
    for (const QString& line : lines) {
        const QStringList fields = line.split(u'\t');
        // Lines without exactly five tab-separated fields, or with an unknown kind, are skipped.
        if (fields.size() != 5)
            continue;
        Record r;
        const QString k = fields[0];
        if (k == QLatin1String("error")) r.kind = Kind::Error;
        else if (k == QLatin1String("warning")) r.kind = Kind::Warning;
        else if (k == QLatin1String("information")) r.kind = Kind::Information;
        else if (k == QLatin1String("confirmation")) r.kind = Kind::Confirmation;
        else continue;
        r.caption = unescape(fields[1]);
        r.text = unescape(fields[2]);
        r.buttons = split_buttons(fields[3]);
        const QString answer = split_buttons(fields[4]).value(0);
        // An empty answer field gives -1 unless a button's caption is itself empty.
        r.answer = int(r.buttons.indexOf(answer));
        // The log does not hold a default button; it is set to the answer, which for boxes logged
        // by run is the default they were answered with.
        r.default_button = r.answer;
        out.append(r);
    }
    return out;
}

}  // namespace msgbox
