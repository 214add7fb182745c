/*
 * Keeps one set of window hooks for the process and routes boxes and the screen cursor through
 * them. A box goes to its hook when one is set, or else becomes a warning log line. The cursor
 * functions do nothing, or report the arrow, unless the application is a QGuiApplication.
 */
#include "datamodule/dbsp_windows.h"

#include <QCursor>
#include <QGuiApplication>
#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcDbsWindows, "kn.dbs.windows")

namespace dbsp_windows {

hooks& current()
{
    // A function-local static is made on first use, so it is shared by every caller.
    static hooks h;
    return h;
}

void box(box_kind kind, const QString& text)
{
    if (current().box) {
        current().box(kind, text);
        return;
    }
    // Without windows the text still reaches the error output, never silently dropped.
    qCWarning(lcDbsWindows).noquote() << "message box:" << text;
}

}  // namespace dbsp_windows

namespace {
// This is false for a console-only QCoreApplication or when there is no application at all.
bool gui() { return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr; }
}

Qt::CursorShape screen_cursor()
{
    if (!gui())
        return Qt::ArrowCursor;
    const QCursor* c = QGuiApplication::overrideCursor();
    return c ? c->shape() : Qt::ArrowCursor;
}

void set_screen_cursor(Qt::CursorShape shape)
{
    if (!gui())
        return;
    if (shape == Qt::ArrowCursor) {
        // Override cursors form a stack, and each restore pops one, so the loop empties it.
        while (QGuiApplication::overrideCursor())
            QGuiApplication::restoreOverrideCursor();
    } else if (QGuiApplication::overrideCursor()) {
        // This replaces the top entry instead of pushing another.
        QGuiApplication::changeOverrideCursor(QCursor(shape));
    } else {
        QGuiApplication::setOverrideCursor(QCursor(shape));
    }
}
