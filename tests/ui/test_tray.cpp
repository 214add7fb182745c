// The tray icon without a notification area (the offscreen platform): the window stays reachable.
#include "platform/ui/trayicon.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QMenu>
#include <QWidget>
#include <gtest/gtest.h>

TEST(TrayIcon, WithoutANotificationAreaTheWindowStaysReachable)
{
    // The rest of the test depends on this fallback: on the offscreen platform there is no tray.
    ASSERT_FALSE(ui::TrayIcon::tray_available());  // offscreen has none
    QWidget window;
    window.resize(300, 200);
    window.show();
    QMenu menu;
    QAction* exit = menu.addAction(QStringLiteral("Exit"));
    ui::TrayIcon tray(&window);
    tray.setMenu(&menu);
    tray.setHint(QStringLiteral("OVTA - Παραγγελίες"));
    tray.setVisible(true);
    // The icon cannot exist without a tray, yet isVisible still reports the visibility that was
    // requested.
    EXPECT_FALSE(tray.has_icon());
    EXPECT_TRUE(tray.isVisible());

    // With no icon to restore from, hiding only minimises the window, so it stays on screen and
    // can be reached.
    tray.hideWindow();
    EXPECT_TRUE(window.isVisible());  // minimised, not hidden
    EXPECT_TRUE(window.isMinimized());

    int exits = 0;
    QObject::connect(exit, &QAction::triggered, [&] { ++exits; });
    // sendEvent delivers the event at once, so the right click on the window can open the tray
    // menu before the check below.
    QContextMenuEvent right_click(QContextMenuEvent::Mouse, QPoint(10, 10), window.mapToGlobal(QPoint(10, 10)));
    QCoreApplication::sendEvent(&window, &right_click);
    EXPECT_TRUE(menu.isVisible());
    exit->trigger();
    EXPECT_EQ(exits, 1);
    menu.hide();

    tray.showWindow();
    EXPECT_TRUE(window.isVisible());
    EXPECT_FALSE(window.isMinimized());
}

// Since setVisible(true) is never called, the right click on the window brings up no menu.
TEST(TrayIcon, AHiddenIconOffersNoMenuOnTheWindow)
{
    QWidget window;
    window.show();
    QMenu menu;
    menu.addAction(QStringLiteral("Exit"));
    ui::TrayIcon tray(&window);
    tray.setMenu(&menu);
    QContextMenuEvent right_click(QContextMenuEvent::Mouse, QPoint(5, 5), window.mapToGlobal(QPoint(5, 5)));
    QCoreApplication::sendEvent(&window, &right_click);
    EXPECT_FALSE(menu.isVisible());
}
