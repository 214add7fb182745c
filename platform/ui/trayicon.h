#pragma once
// The notification-area icon of a main window, with its menu.
// Where the desktop has no notification area (the offscreen platform, a bare X server) the program goes on
// without an icon and the window stays reachable: hiding to the tray minimises it instead, and the tray menu
// pops up on a right click in the window (where no child control takes the click).
#include <QIcon>
#include <QObject>
#include <QPointer>
#include <QString>

class QMenu;
class QSystemTrayIcon;
class QWidget;

namespace ui {

class TrayIcon : public QObject {
    Q_OBJECT
public:
    // `window` is the main window the icon stands for; the icon is owned by it.
    explicit TrayIcon(QWidget* window);
    ~TrayIcon() override;

    static bool tray_available();
    bool has_icon() const { return icon_ != nullptr; }

    void setMenu(QMenu* menu);  // not owned
    QMenu* menu() const;
    void setHint(const QString& hint);  // the tool tip
    QString hint() const { return hint_; }
    void setIcon(const QIcon& icon);    // default: the window's icon, else a small drawn one

    // The icon shown (true) or not. Without a notification area this only records the wish.
    void setVisible(bool visible);
    bool isVisible() const { return visible_; }

    // Takes the window to the notification area: hides it, or minimises it when there is no icon to bring it
    // back with.
    void hideWindow();
    // Brings the window back: shown, normal, raised and active.
    void showWindow();

signals:
    void clicked();  // a (left) click or double click on the icon

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QIcon effective_icon() const;

    QPointer<QWidget> window_;
    QSystemTrayIcon* icon_ = nullptr;
    QPointer<QMenu> menu_;
    QString hint_;
    QIcon own_icon_;
    bool visible_ = false;
};

}  // namespace ui
