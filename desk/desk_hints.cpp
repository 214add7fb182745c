/*
 * Replaces the platform tooltip for the watched controls of an owner window. Their ToolTip events
 * are swallowed, and the text of the control or of its nearest parent (up to the owner) is shown
 * in one label that is created on first use and placed near the cursor, inside the screen. A
 * single-shot timer hides it after ten seconds, and leaving, clicking, scrolling, typing, hiding
 * or deactivation hide it at once.
 */
#include "desk/desk_hints.h"

#include <QEvent>
#include <QGuiApplication>
#include <QHelpEvent>
#include <QLabel>
#include <QScreen>
#include <QTimer>
#include <QWidget>

desk_hints::desk_hints(QWidget* owner) : QObject(owner), owner_(owner)
{
    setObjectName(QStringLiteral("hints_"));
    hide_timer_ = new QTimer(this);
    hide_timer_->setSingleShot(true);
    // As long as the platform's tooltip stays up.
    hide_timer_->setInterval(10000);
    connect(hide_timer_, &QTimer::timeout, this, &desk_hints::hide_hint);
}

// The label has no parent, so Qt's object tree does not delete it and the destructor must.
desk_hints::~desk_hints() { delete window_; }

QFont desk_hints::hint_font()
{
    QFont f(QStringLiteral("Segoe UI"));
    f.setPixelSize(11);
    return f;
}

void desk_hints::watch(QWidget* w)
{
    // Only the widgets that exist at this call get the filter, so it runs after the owner's
    // controls are built.
    w->installEventFilter(this);
    for (QWidget* child : w->findChildren<QWidget*>())
        child->installEventFilter(this);
}

QLabel* desk_hints::window()
{
    if (!window_) {
        // A window of its own, not a child: it floats over the desk like a tooltip.
        window_ = new QLabel(nullptr, Qt::ToolTip | Qt::FramelessWindowHint);
        window_->setObjectName(QStringLiteral("hints_window"));
        window_->setAttribute(Qt::WA_ShowWithoutActivating);
        window_->setTextFormat(Qt::PlainText);
        window_->setFont(hint_font());
        // Its own style sheet, so that a theme's sheet does not restyle it; no radius: square corners.
        window_->setStyleSheet(QStringLiteral("QLabel { background-color: %1; color: %2; border: none; "
                                              "border-radius: 0px; padding: 3px 5px; font-family: \"Segoe UI\"; "
                                              "font-size: 11px; }")
                                   .arg(hint_color().name(), text_color().name()));
    }
    return window_;
}

void desk_hints::show_hint(const QString& text, const QPoint& global_pos)
{
    QLabel* w = window();
    w->setText(text);
    w->adjustSize();
    QPoint at = global_pos + QPoint(2, 16);
    if (const QScreen* screen = QGuiApplication::screenAt(global_pos)) {
        const QRect area = screen->availableGeometry();
        // Kept inside the available area. With area.right() 1919 and a 200-wide label, x is at
        // most 1719. A label that would pass the bottom flips above the cursor, 4 pixels clear.
        at.setX(std::max(area.left(), std::min(at.x(), area.right() - w->width())));
        if (at.y() + w->height() > area.bottom())
            at.setY(global_pos.y() - w->height() - 4);
    }
    w->move(at);
    w->show();
    w->raise();
    // Each showing restarts the ten-second countdown.
    hide_timer_->start();
}

void desk_hints::hide_hint()
{
    hide_timer_->stop();
    if (window_)
        window_->hide();
}

bool desk_hints::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::ToolTip: {
        auto* w = qobject_cast<QWidget*>(watched);
        if (!w)
            break;
        // A control without a hint of its own shows its container's (the grid's cells show the grid's).
        QString text;
        // Stops after the owner, so a window around the owner never lends its hint.
        for (QWidget* p = w; p && text.isEmpty(); p = p == owner_ ? nullptr : p->parentWidget())
            text = p->toolTip();
        if (text.isEmpty()) {
            hide_hint();
        } else {
            show_hint(text, static_cast<QHelpEvent*>(event)->globalPos());
        }
        // Consumed even when no text was found, so the platform's own tooltip never appears for a
        // watched control.
        return true;
    }
    case QEvent::Leave:
    case QEvent::MouseButtonPress:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::Hide:
    case QEvent::WindowDeactivate:
        hide_hint();
        break;
    default:
        break;
    }
    // Other events pass on, so hiding the hint never keeps the control from handling them.
    return false;
}
