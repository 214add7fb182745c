// The progress window: opening, advancing with its estimate and message pumping, closing, and its form events.
#include "datamodule/forms/pwp.h"

#include "datamodule/dbsp.h"
#include "common/qvmclock.h"
#include "common/qvmtools_sys.h"
#include "texts/keimena.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QLabel>
#include <QProgressBar>
#include <QScreen>
#include <QTimer>

Tpw* pw = nullptr;

namespace {
constexpr qint64 pump_every_ms = 2000;     // messages pumped and the estimate recomputed at most this often
constexpr double ms_per_day = 86400000.0;

bool gui() { return qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr; }
}

// ---- estimate --------------------------------------------------------------------------------------------------

std::optional<qint64> remaining_ms(qint64 elapsed_ms, int position, int maximum)
{
    if (maximum <= 0 || position <= 0 || double(position) * 100.0 / double(maximum) < 10.0)
        return std::nullopt;
    // Whole milliseconds: 30 s for a tenth of the way is 270 s to go, not 269.999...
    const qint64 total = qint64(double(elapsed_ms) * double(maximum) / double(position) + 0.5);
    return std::max<qint64>(0, total - elapsed_ms);
}

QString time_left_text(qint64 remaining)
{
    const qint64 seconds = remaining / 1000;
    const QString head = keimena::pw_remaining.str() + QLatin1Char(' ');
    if (seconds >= 60)
        return head + QString::number(seconds / 60) + QLatin1Char(' ') + keimena::pw_minutes.str().toLower();
    return head + QString::number(seconds) + QLatin1Char(' ') + keimena::pw_seconds.str().toLower();
}

// ---- the form --------------------------------------------------------------------------------------------------

Tpw::Tpw() : QWidget(nullptr, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                                  Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("pw"));
    // Closing it by hand is handled by closeEvent, never the end of the message loop.
    setAttribute(Qt::WA_QuitOnClose, false);
    setFixedSize(340, 100);
    setBackgroundRole(QPalette::Button);
    setAutoFillBackground(true);
    QFont f(QStringLiteral("Segoe UI"));
    f.setPointSize(9);
    setFont(f);

    main_label = new QLabel(this);
    main_label->setObjectName(QStringLiteral("main_label"));
    main_label->setGeometry(20, 20, 300, 37);
    main_label->setAlignment(Qt::AlignCenter);
    main_label->setWordWrap(true);

    pb = new QProgressBar(this);
    pb->setObjectName(QStringLiteral("pb"));
    pb->setGeometry(20, 56, 300, 13);
    pb->setTextVisible(false);
    pb->setRange(0, 0);
    pb->hide();

    progress_caption = new QLabel(QStringLiteral("0/0"), this);
    progress_caption->setObjectName(QStringLiteral("progress_caption"));
    progress_caption->setGeometry(20, 70, 300, 15);
    progress_caption->setAlignment(Qt::AlignCenter);
    progress_caption->hide();

    dialog_closes = new QTimer(this);
    dialog_closes->setObjectName(QStringLiteral("dialog_closes"));
    dialog_closes->setInterval(500);
    connect(dialog_closes, &QTimer::timeout, this, &Tpw::dialog_closesTimer);

    refresh_Timer = new QTimer(this);
    refresh_Timer->setObjectName(QStringLiteral("refresh_Timer"));
    refresh_Timer->setInterval(10000);
    connect(refresh_Timer, &QTimer::timeout, this, &Tpw::refresh_TimerTimer);

    if (!pw)
        pw = this;
    FormCreate();
}

Tpw::~Tpw()
{
    // Windows still disabled by an open task are given back.
    for (const QPointer<QWidget>& w : FP)
        if (w)
            w->setEnabled(true);
    if (pw == this)
        pw = nullptr;
}

void Tpw::FormCreate()
{
    QFont f = progress_caption->font();
    f.setPointSize(std::max(1, font().pointSize() - 2));
    progress_caption->setFont(f);
}

QString Tpw::time_left() const { return progress_caption->toolTip(); }

void Tpw::progress_window(const QString& text_, progress_var action_, int max_, bool focused_)
{
    switch (action_) {
    case pp_open: open_(text_, max_, focused_); break;
    case pp_progress: progress_(text_, max_); break;
    case pp_close: close_(); break;
    }
}

void Tpw::set_task_text(const QString& text)
{
    task_text_ = text;
    // A path too wide for the label loses its middle; other text wraps.
    QString shown = text;
    const QFontMetrics fm(main_label->font());
    const int width = main_label->width();
    QStringList words = text.split(QLatin1Char(' '));
    for (QString& w : words)
        if ((w.contains(QLatin1Char('/')) || w.contains(QLatin1Char('\\'))) && fm.horizontalAdvance(w) > width)
            w = fm.elidedText(w, Qt::ElideMiddle, width);
    shown = words.join(QLatin1Char(' '));
    main_label->setText(shown);
}

void Tpw::centre()
{
    QRect area;
    if (QWidget* mf = Tdbs::main_form(); mf && mf != this)
        area = mf->frameGeometry();
    else if (QScreen* s = QGuiApplication::primaryScreen())
        area = s->availableGeometry();
    if (area.isValid()) {
        QRect r = frameGeometry();
        r.moveCenter(area.center());
        move(r.topLeft());
    }
}

void Tpw::open_(const QString& text_, int max_, bool focused_)
{
    break_loop_enable = false;
    break_loop = false;
    refresh_Timer->stop();
    // The timing of the new task starts now.
    StartTime = LastCalcTime = qvmclock::now();
    TotalTime = RemainingTime = 0;
    progress_caption->setToolTip(QString());
    dialog_closes->stop();
    LastRefreshTime = qvmclock::now();
    progress_caption->clear();
    // A caller may have put the task's text in the caption before opening.
    if (!text_.isEmpty())
        set_task_text(text_);
    else if (!windowTitle().isEmpty())
        set_task_text(windowTitle());
    else
        set_task_text(QString());
    main_label->repaint();
    setWindowTitle(QString());
    // The bar takes no negative range: an operation without a count shows no bar.
    const int steps = std::max(0, max_);
    pb->setRange(0, steps);
    pb->setValue(0);
    pb->setVisible(steps > 0);
    if (steps > 0) {
        progress_caption->setText(QStringLiteral("0") + QStringLiteral(" / ") + QString::number(steps));
        progress_caption->repaint();
    }
    progress_caption->setVisible(steps > 0);
    if (screen_cursor() != Qt::WaitCursor)
        set_screen_cursor(Qt::WaitCursor);
    // Every other window of the program that can be used now, once per task.
    if (focused_ && !FP_taken && gui()) {
        FP.clear();
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w != this && w->isWindow() && w->isVisible() && w->isEnabled()) {
                w->setEnabled(false);
                FP.emplace_back(w);
            }
        FP_taken = true;
    }
    if (!isVisible()) {
        centre();
        show();
    }
    repaint();
}

void Tpw::progress_(const QString& text_, int max_)
{
    if (!isVisible())
        return;
    if (!text_.isEmpty() && text_ != task_text_)
        set_task_text(text_);
    // -1 is one step on, -2 leaves the bar where it is.
    if (max_ == -1)
        pb->setValue(std::min(pb->value() + 1, pb->maximum()));
    else if (max_ != -2)
        pb->setValue(std::clamp(max_, 0, pb->maximum()));
    // The time left, estimated now and then.
    const QDateTime now = qvmclock::now();
    if (pb->isVisible()) {
        if (LastCalcTime.msecsTo(now) >= pump_every_ms) {
            const qint64 elapsed = StartTime.msecsTo(now);
            if (const auto left = remaining_ms(elapsed, pb->value(), pb->maximum())) {
                TotalTime = double(elapsed + *left) / ms_per_day;
                RemainingTime = double(*left) / ms_per_day;
                progress_caption->setToolTip(time_left_text(*left));
                LastCalcTime = now;
                refresh_Timer->start();
            }
        }
        QString caption = QString::number(pb->value()) + QStringLiteral(" / ") + QString::number(pb->maximum());
        if (!time_left().isEmpty())
            caption += QStringLiteral("  ") + time_left();
        progress_caption->setText(caption);
    }
    // The program repaints and its timers and clicks run inside the operation, now and then.
    if (LastRefreshTime.msecsTo(now) >= pump_every_ms) {
        QCoreApplication::processEvents();
        LastRefreshTime = qvmclock::now();
        if (isVisible()) {
            activateWindow();
            setFocus();
        }
    }
}

void Tpw::close_()
{
    refresh_Timer->stop();
    if (pb->maximum() > 0)
        pb->setValue(pb->maximum());
    if (screen_cursor() != Qt::ArrowCursor)
        set_screen_cursor(Qt::ArrowCursor);
    // Marks the half second after closing.
    dialog_closes->start();
    // The same windows that the opening disabled, those still there.
    if (FP_taken) {
        for (const QPointer<QWidget>& w : FP)
            if (w)
                w->setEnabled(true);
        FP.clear();
        FP_taken = false;
    }
    hide();
}

void Tpw::dialog_closesTimer() { dialog_closes->stop(); }

void Tpw::refresh_TimerTimer() { progress_window(QString(), pp_progress, -2, false); }

void Tpw::closeEvent(QCloseEvent* event) { FormClose(event); }

void Tpw::FormClose(QCloseEvent* event)
{
    // No operation of these programs accepts a stop: closing the window ends the program at once.
    if (!break_loop_enable)
        hard_exit();
    break_loop = true;
    if (event)
        event->accept();
}
