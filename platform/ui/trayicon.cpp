/*
 * Gives a main window a notification-area icon when the desktop has one, and otherwise falls back
 * to the window itself. The constructor decides once: with a tray it creates a QSystemTrayIcon and
 * forwards left clicks and double clicks as clicked(); without one it filters the window's events
 * so the menu opens on a right click. Setters always record their values and pass them on only
 * when an icon exists, so setVisible and hideWindow work from the recorded state either way.
 */
#include "platform/ui/trayicon.h"

#include <QContextMenuEvent>
#include <QApplication>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QSystemTrayIcon>
#include <QWidget>

namespace ui {

// With the window as QObject parent, this object and its tray icon are deleted together with the
// window.
TrayIcon::TrayIcon(QWidget* window) : QObject(window), window_(window)
{
    if (tray_available()) {
        icon_ = new QSystemTrayIcon(this);
        connect(icon_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
            if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick)
                emit clicked();
        });
    } else if (window) {
        window->installEventFilter(this);
    }
}

TrayIcon::~TrayIcon() = default;

QMenu* TrayIcon::menu() const { return menu_.data(); }

bool TrayIcon::tray_available() { return QSystemTrayIcon::isSystemTrayAvailable(); }

void TrayIcon::setMenu(QMenu* menu)
{
    menu_ = menu;
    if (icon_)
        icon_->setContextMenu(menu);
}

void TrayIcon::setHint(const QString& hint)
{
    hint_ = hint;
    if (icon_)
        icon_->setToolTip(hint);
}

void TrayIcon::setIcon(const QIcon& icon)
{
    own_icon_ = icon;
    if (icon_)
        icon_->setIcon(effective_icon());
}

// Picks, in order, the icon set, the window's, the application's, else a 32-pixel square with a
// white letter drawn on the spot.
QIcon TrayIcon::effective_icon() const
{
    if (!own_icon_.isNull())
        return own_icon_;
    if (window_ && !window_->windowIcon().isNull())
        return window_->windowIcon();
    if (!QApplication::windowIcon().isNull())
        return QApplication::windowIcon();
    QPixmap pm(32, 32);
    pm.fill(QColor(0x20, 0x2a, 0x44));
    QPainter p(&pm);
    p.setPen(Qt::white);
    QFont f = p.font();
    f.setBold(true);
    f.setPixelSize(22);
    p.setFont(f);
    p.drawText(pm.rect(), Qt::AlignCenter, QStringLiteral("O"));
    return QIcon(pm);
}

void TrayIcon::setVisible(bool visible)
{
    visible_ = visible;
    if (icon_) {
        // Recomputed on each showing, so a window or application icon set since construction is
        // picked up.
        if (visible)
            icon_->setIcon(effective_icon());
        icon_->setVisible(visible);
    }
}

void TrayIcon::hideWindow()
{
    if (!window_)
        return;
    // Hides only when a shown icon can bring the window back; otherwise minimises it so it stays
    // reachable.
    if (icon_ && visible_)
        window_->hide();
    else
        window_->showMinimized();
}

void TrayIcon::showWindow()
{
    if (!window_)
        return;
    window_->showNormal();
    window_->raise();
    window_->activateWindow();
}

bool TrayIcon::eventFilter(QObject* watched, QEvent* event)
{
    // No notification area: the window's own right click (not taken by a child) offers the tray menu.
    if (watched == window_ && event->type() == QEvent::ContextMenu && menu_ && visible_) {
        menu_->popup(static_cast<QContextMenuEvent*>(event)->globalPos());
        // Returning true consumes the event, so the window does not handle the same right click as
        // well.
        return true;
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace ui
