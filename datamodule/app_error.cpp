#include "datamodule/app_error.h"
#include "datamodule/dbsp.h"
#include "datamodule/dbsp_windows.h"

#include "common/qvmtools_ini.h"
#include "common/qvmtools_sys.h"
#include "platform/db/db.h"

#include <QLoggingCategory>
#include <exception>

Q_LOGGING_CATEGORY(lcApp, "kn.app")

namespace {

// The exception being handled, sorted: its text and whether it still needs a box. False for a silent cancel.
bool sort_current(QString& text, bool& show)
{
    show = true;
    try {
        throw;
    } catch (const kndb::SilentAbort&) {
        return false;
    } catch (const kndb::DbError& e) {
        text = e.message();
        // A connection with an error handler (the ERP's) has shown its own message already.
        const kndb::Connection* c = e.dataset() ? e.dataset()->connection() : nullptr;
        show = !(e.reported() && c && c->onError);
    } catch (const tools_file_error& e) {
        text = e.path() + QStringLiteral(": ") + e.reason();
    } catch (const std::exception& e) {
        text = QString::fromUtf8(e.what());
    } catch (...) {
        text = QStringLiteral("Unknown error");
    }
    return true;
}

void report_error(const QString& where, const QString& text, bool show)
{
    if (dbs)
        dbs->report_unhandled(where, text);
    else
        qCCritical(lcApp).noquote() << where << ":" << text;
    if (show)
        dbsp_windows::box(dbsp_windows::box_kind::error, text);
}

} // namespace

void application_error(const QString& where)
{
    QString text;
    bool show = true;
    if (sort_current(text, show))
        report_error(where, text, show);
}

void application_error_once(const QString& where, QString& last)
{
    QString text;
    bool show = true;
    if (!sort_current(text, show) || text == last)
        return;
    last = text;
    report_error(where, text, show);
}
