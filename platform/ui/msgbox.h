#pragma once
// Message boxes of both programs: the four kinds, a caption (the application's title when empty), OK, Yes/No
// or custom button captions, centred on the screen, modal (timers keep ticking in the box's message loop).
//
// Boxes can be kept from the screen, for tests and the headless demo:
// - `msgbox::set_recorder(f)` hands every box to `f`, which returns the index of the button to answer with;
//   `msgbox::Recording` does this for a scope and keeps the boxes.
// - The environment variable KN_MSGBOX_LOG=<file> makes a program append every box as one line to that file
//   and answer its default button, without showing it. One line, UTF-8, fields separated by TAB:
//       kind  caption  text  buttons  answer
//   kind is "error", "warning", "information" or "confirmation"; buttons are the button captions joined by "|";
//   answer is the caption of the button answered. In every field a backslash is written "\\", CR "\r",
//   LF "\n" and TAB "\t", and in the two button fields "|" is written "\|". `msgbox::read_log` reads it back.
// A recorder takes precedence over the log file.
// Without a recorder or a log file, on a platform with no visible screen (offscreen, minimal), a box is not
// shown, since nobody could answer it: it is written as one such line, after "message box: ", to the error output
// and answers its default button (`set_shown_without_screen(true)` shows it all the same, for tests that drive
// real boxes).
#include <QString>
#include <QStringList>
#include <QList>
#include <functional>
#include <optional>

namespace msgbox {

enum class Kind { Error, Warning, Information, Confirmation };

struct Record {
    Kind kind = Kind::Information;
    QString caption;      // as shown (the application's title when the caller gave none)
    QString text;         // as given, CR characters included
    QStringList buttons;  // captions in order
    int default_button = 0;
    int answer = -1;      // index answered; -1 when the box was closed without a button
};

// Returns the index of the button chosen, or -1 for "closed without choosing".
using Recorder = std::function<int(const Record&)>;
void set_recorder(Recorder recorder);  // an empty function shows real boxes again
bool has_recorder();
void set_shown_without_screen(bool on);

// Captions of the standard buttons; resource strings, so a language file can translate them.
QString ok_caption();
QString yes_caption();
QString no_caption();

// A box with one OK button (the default).
void show(Kind kind, const QString& text, const QString& caption = {});
inline void error(const QString& text, const QString& caption = {}) { show(Kind::Error, text, caption); }
inline void warning(const QString& text, const QString& caption = {}) { show(Kind::Warning, text, caption); }
inline void information(const QString& text, const QString& caption = {}) { show(Kind::Information, text, caption); }

// A confirmation box with Yes and No; true for Yes. Closing the box counts as No.
bool confirm(const QString& text, bool yes_is_default = false, const QString& caption = {});

// A box with the given button captions, in order; returns the index chosen, or -1 when the box was closed
// (Escape or the close box) without choosing. With no captions the box has one OK button.
int ask(Kind kind, const QString& text, const QStringList& buttons, int default_button = 0,
        const QString& caption = {});

// Keeps every box of its scope instead of showing it. Each box is answered with the next queued answer
// (a button caption, or -1 for closing the box), else with its default button.
class Recording {
public:
    Recording();
    ~Recording();
    Recording(const Recording&) = delete;
    Recording& operator=(const Recording&) = delete;

    void answer_next(const QString& button_caption);
    void close_next();
    const QList<Record>& records() const { return records_; }
    void clear() { records_.clear(); }

private:
    int answer(const Record& box);
    QList<Record> records_;
    QList<std::optional<QString>> queue_;  // nullopt: close the box
    Recorder previous_;
};

// The lines of a KN_MSGBOX_LOG file, parsed back (unreadable lines are skipped).
QList<Record> read_log(const QString& path);
QString kind_name(Kind kind);

}  // namespace msgbox
