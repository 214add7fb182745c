#pragma once
// The progress window: a small modeless window that long operations show while they run, with their text,
// optionally a bar with a counter and an estimate of the time left, the hourglass cursor and, when asked, the
// program's other windows disabled. One method, progress_window, opens, advances and closes it.
//
// One instance, `pw`, made by the desk's main procedure after the data module and the main form; the
// connector never makes one. Every time it reads comes from qvmclock::now().
#include "datamodule/dbsp_windows.h"   // screen_cursor

#include <QDateTime>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <optional>
#include <vector>

class QCloseEvent;
class QLabel;
class QProgressBar;
class QTimer;

enum progress_var { pp_open, pp_close, pp_progress };

// The time still needed for an operation `position` steps of `maximum` into it after `elapsed_ms`, or none
// while the operation is under a tenth of the way (or has no steps).
std::optional<qint64> remaining_ms(qint64 elapsed_ms, int position, int maximum);
// "Απομένουν 4 λεπτά" from a minute on, "Απομένουν 10 δευτερόλεπτα" below it.
QString time_left_text(qint64 remaining_ms);

class Tpw : public QWidget {
    Q_OBJECT
public:
    // Makes the window (hidden), its caption font a little smaller; the first one made becomes `pw`.
    Tpw();
    ~Tpw() override;

    // pp_open: text_ the task, max_ the number of steps (0: none), focused_ disables the other windows.
    // pp_progress: text_ (when not empty) replaces the task's text; max_ the new position, -1 one step on,
    // -2 the same position. pp_close: closes; the other arguments are not used.
    void progress_window(const QString& text_, progress_var action_, int max_, bool focused_);

    // The task's text as it was given (the label may show a long path shortened in its middle).
    QString task_text() const { return task_text_; }
    // The time-left text (the hint of progress_caption); empty while there is no estimate.
    QString time_left() const;
    // True while other windows are disabled by an opening with focused_.
    bool windows_disabled() const { return FP_taken; }

    // Form events.
    void FormCreate();
    void FormClose(QCloseEvent* event);
    void dialog_closesTimer();
    void refresh_TimerTimer();

    QLabel* main_label = nullptr;
    QProgressBar* pb = nullptr;
    QLabel* progress_caption = nullptr;
    QTimer* dialog_closes = nullptr;
    QTimer* refresh_Timer = nullptr;

    QDateTime LastRefreshTime, StartTime, LastCalcTime;
    double TotalTime = 0, RemainingTime = 0;   // days, as the estimate found them
    bool break_loop_enable = false;            // the running operation accepts a request to stop
    bool break_loop = false;                   // a stop was requested

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void open_(const QString& text_, int max_, bool focused_);
    void progress_(const QString& text_, int max_);
    void close_();
    void set_task_text(const QString& text);
    void centre();

    QString task_text_;
    // FP: the windows disabled at opening, enabled again at closing.
    std::vector<QPointer<QWidget>> FP;
    bool FP_taken = false;
};

extern Tpw* pw;
