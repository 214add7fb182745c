/*
 * Helpers for top-level windows. window_pos_str saves a window's placement as a fixed-width text
 * and window_pos_restore reads it back. window_class_open tests for an open window of a form's
 * class, and window_not_topmost drops the stay-on-top flag from a titled window.
 */
#include "common/widgets/qvmtools_window.h"
#include "common/qvmtools_sys.h"
#include "common/qvmtools_text.h"

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QThread>
#include <QWidget>

#include <climits>

namespace {

// An integer of a placement text: leading blanks, an optional sign, then only digits.
int placement_int(const QString& text)
{
    // Example: "   -8" gives -8. " 1 2", "" and "12x" throw EConvertError, because the digit run
    // must reach the end of the text.
    int i = 0;
    while (i < text.size() && text.at(i) == QLatin1Char(' '))
        ++i;
    bool neg = false;
    if (i < text.size() && (text.at(i) == QLatin1Char('-') || text.at(i) == QLatin1Char('+'))) {
        neg = text.at(i) == QLatin1Char('-');
        ++i;
    }
    const int first = i;
    qint64 v = 0;
    while (i < text.size() && text.at(i) >= QLatin1Char('0') && text.at(i) <= QLatin1Char('9')) {
        v = v * 10 + (text.at(i).unicode() - '0');
        // Stopping early leaves i short of the end, so a digit run too long for an int throws.
        // INT_MAX + 1 is still accepted, so INT_MIN can be read.
        if (v > qint64(INT_MAX) + 1)
            break;
        ++i;
    }
    const qint64 r = neg ? -v : v;
    if (i == first || i != text.size() || r > INT_MAX || r < INT_MIN)
        throw EConvertError(QStringLiteral("'%1' is not a valid integer value").arg(text).toStdString());
    return int(r);
}

// The extra size of the window frame around the client area.
QSize frame_extra(const QWidget* form)
{
    const QRect outer = form->frameGeometry();
    const QRect inner = form->geometry();
    return QSize(outer.width() - inner.width(), outer.height() - inner.height());
}

}  // namespace

bool window_class_open(const QObject* form)
{
    if (!form)
        return false;
    const QMetaObject* wanted = form->metaObject();
    const QWidgetList widgets = QApplication::topLevelWidgets();
    // The form's own class and its subclasses match, and the form itself counts when it is a
    // top-level widget.
    for (const QWidget* w : widgets) {
        if (w->metaObject()->inherits(wanted))
            return true;
    }
    return false;
}

QString window_pos_str(const QWidget* form)
{
    const QRect r = form->frameGeometry();
    const Qt::WindowStates st = form->windowState();
    const QChar state = (st & Qt::WindowMinimized) ? QLatin1Char('1')
                        : (st & (Qt::WindowMaximized | Qt::WindowFullScreen)) ? QLatin1Char('2')
                                                                             : QLatin1Char('0');
    // Example: visible at (10,20), 800x600, maximized gives "1   10   20  800  6002". The fields
    // are right-aligned in 5 columns, which placement_int reads past the leading blanks.
    return QString(form->isVisible() ? QLatin1Char('1') : QLatin1Char('0')) + QStringLiteral("%1").arg(r.x(), 5) +
           QStringLiteral("%1").arg(r.y(), 5) + QStringLiteral("%1").arg(r.width(), 5) +
           QStringLiteral("%1").arg(r.height(), 5) + state;
}

void window_pos_restore(QWidget* form, const QString& text, int client_width, int height)
{
    int left, top;
    if (is_blank(text)) {
        const QScreen* screen = QGuiApplication::primaryScreen();
        const QSize ss = screen ? screen->geometry().size() : QSize();
        // Centres on the primary screen: on 1920x1080 with client_width 800 and height 600, the
        // window is placed at (560,240).
        left = (ss.width() - client_width) / 2;
        top = (ss.height() - height) / 2;
        form->move(left, top);
        const QSize extra = frame_extra(form);
        form->resize(client_width, qMax(0, height - extra.height()));
    } else {
        // The outer frame size is stored, so the frame extra is subtracted to get the client size.
        // The visibility and state characters are not read.
        left = placement_int(text.mid(1, 5));
        top = placement_int(text.mid(6, 5));
        const int width = placement_int(text.mid(11, 5));
        const int h = placement_int(text.mid(16, 5));
        form->move(left, top);
        const QSize extra = frame_extra(form);
        form->resize(qMax(0, width - extra.width()), qMax(0, h - extra.height()));
    }
    // On a remote desktop, a window whose top-left lies on no screen is moved to the first
    // screen's top-left.
    if (is_remote_desktop()) {
        const QList<QScreen*> screens = QGuiApplication::screens();
        bool on_screen = false;
        for (const QScreen* s : screens) {
            const QRect g = s->geometry();
            if (left >= g.x() && left <= g.x() + g.width() && top >= g.y() && top <= g.y() + g.height()) {
                on_screen = true;
                break;
            }
        }
        if (!on_screen && !screens.isEmpty())
            form->move(screens.first()->geometry().topLeft());
    }
}

void window_not_topmost(const QString& title)
{
    const QWidgetList widgets = QApplication::topLevelWidgets();
    for (QWidget* w : widgets) {
        if (w->windowTitle() != title)
            continue;
        if (w->windowFlags() & Qt::WindowStaysOnTopHint) {
            const QRect g = w->geometry();
            const bool shown = w->isVisible();
            // The saved geometry and visibility put the window back where it was and show it
            // again.
            w->setWindowFlag(Qt::WindowStaysOnTopHint, false);  // hides the window
            w->setGeometry(g);
            if (shown)
                w->show();
        }
        return;
    }
    // Reached only when no top-level window has the title; the calling thread then blocks for half
    // a second.
    QThread::msleep(500);
}
