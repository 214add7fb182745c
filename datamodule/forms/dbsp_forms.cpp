// What the data module asks of its windows (dbsp_windows.h), the program's main form, and the members of the
// data module that work on widgets: grid column layouts and the period presets' date pickers.
#include "datamodule/forms/dbsp_forms.h"

#include "datamodule/dbsp.h"
#include "datamodule/dbsp_services.h"
#include "datamodule/dbsp_windows.h"
#include "datamodule/forms/pwp.h"
#include "datamodule/forms/splash_.h"

#include "common/qvmclock.h"
#include "common/qvmtools.h"
#include "common/widgets/qvmtools_window.h"
#include "platform/grid/dbgrid.h"
#include "platform/ui/lng.h"
#include "platform/ui/msgbox.h"
#include "platform/ui/style.h"
#include "texts/keimena.h"

#include <QApplication>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QLoggingCategory>
#include <QPalette>
#include <QTableView>

#include <algorithm>
#include <stdexcept>

Q_DECLARE_LOGGING_CATEGORY(lcDbs)

namespace {

// True only when the running application object is a QApplication; the beep and palette code below
// call widget APIs only in that case.
bool gui_application() { return qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr; }

// StrToInt: decimal, or hexadecimal after "$"; anything else raises.
int strict_int(const QString& s)
{
    bool ok = false;
    const QString t = s.trimmed();
    // The text is trimmed first and a leading "$" switches to base 16: " $1F " gives 31 and "12"
    // gives 12, while "abc" or "" raises EConvertError, quoting the untrimmed text.
    const int v = t.startsWith(QLatin1Char('$')) ? t.mid(1).toInt(&ok, 16) : t.toInt(&ok, 10);
    if (!ok)
        throw EConvertError(("'" + s + "' is not a valid integer value").toStdString());
    return v;
}

void style_colours(Tdbs& d)
{
    // The dark flag follows the style's panel colour whether or not a theme is enabled.
    d.IsColorDark_ = is_dark(ui::style::style_color(QStringLiteral("scPanel")));
    if (d.theme_enabled) {
        d.font_.Color = ui::style::system_color(ui::style::sys::clHighlightText);
        d.bgcolor = ui::style::system_color(ui::style::sys::clWindow);
        d.hlcolor = ui::style::system_color(ui::style::sys::clHighlight);
    } else {
        // Without a widget application, a default QPalette supplies the highlight colour.
        const QPalette pal = gui_application() ? QApplication::palette() : QPalette();
        d.hlcolor = win_color(pal.color(QPalette::Highlight));
    }
}

}  // namespace

namespace dbsp_forms {

void install()
{
    // An existing translator is kept, so a second call does not replace one set elsewhere.
    if (!keimena::has_translator())
        keimena::set_translator([](const QString& name, const QString& text) { return lng::res(name, text); });
    dbsp_windows::hooks& h = dbsp_windows::current();
    h.box = [](dbsp_windows::box_kind kind, const QString& text) {
        switch (kind) {
        case dbsp_windows::box_kind::error: msgbox::error(text); return;
        case dbsp_windows::box_kind::warning: msgbox::warning(text); return;
        case dbsp_windows::box_kind::information: msgbox::information(text); return;
        }
    };
    h.beep = [] {
        if (gui_application())
            QApplication::beep();
    };
    // Reports false while no progress window exists.
    h.progress_shown = [] { return pw && pw->isVisible(); };
    h.progress_close = [] {
        if (pw)
            pw->progress_window(QString(), pp_close, 0, false);
    };
    h.splash_picture = [](const QString& file) {
        if (splash)
            splash->load_picture(file);
    };
    h.splash_connection = [](const QString& connection) {
        // The connection text is shown only while the splash window exists, is open and has its
        // label.
        if (splash && window_class_open(splash) && splash->Label3)
            splash->Label3->setText(connection);
    };
    h.create_components = [](Tdbs& d) { d.create_report_components(); };
    h.destroy_components = [](Tdbs& d) {
        // Its end clears the module's pointer to it.
        delete d.autolistbox;
    };
    h.load_visual_style = [](Tdbs& d, const QString& theme) { d.load_visual_style(theme); };
    h.create_autolistbox = [](Tdbs& d) { d.create_autolistbox(); };
    h.style_colours = style_colours;
    h.set_theme_colors = [](Tdbs& d, const QString& theme) { d.set_theme_colors(theme); };
    h.window_not_topmost = window_not_topmost;
}

}  // namespace dbsp_forms

QWidget* Tdbs::main_form() { return qobject_cast<QWidget*>(main_form_object()); }

// Writes one "logical:width|" entry for each visual position in order, with width -1 for a hidden
// section. For example, visual order 2,0,1 with column 0 hidden gives "2:80|0:-1|1:50|".
QString Tdbs::grid_layout(const QHeaderView* grid_)
{
    QString s;
    for (int v = 0; v < grid_->count(); ++v) {
        const int logical = grid_->logicalIndex(v);
        const int width = grid_->isSectionHidden(logical) ? -1 : grid_->sectionSize(logical);
        s += QString::number(logical) + QLatin1Char(':') + QString::number(width) + QLatin1Char('|');
    }
    return s;
}

bool Tdbs::newgridColumn_width(QTableView* grid_, grid_col action_, const QString& file_)
{
    // Works on the table's horizontal header.
    return newgridColumn_width(grid_->horizontalHeader(), action_, file_);
}

bool Tdbs::newgridColumn_width(QHeaderView* grid_, grid_col action_, const QString& file_)
{
    const QString section = QStringLiteral("Width"), key = QStringLiteral("col");
    bool result = false;
    try {
        // The stored layout is read even when saving, but on save it is simply overwritten and
        // false is returned.
        const QString stored = newINI(file_, section, key, QString(), restore);
        if (action_ == save) {
            newINI(file_, section, key, grid_layout(grid_), save);
            return false;
        }
        if (is_blank(stored))
            return false;
        result = true;
        // Every entry ends in '|', so one field fewer than the count is read.
        const int n = field_count(stored, QLatin1Char('|')) - 1;
        // The smallest stored identity is found first. It raises here, before any column moves, if
        // an identity is not an integer.
        int saved_min = 10000000;
        for (int i = 1; i <= n; ++i)
            saved_min = std::min(saved_min, strict_int(field_of(field_of(stored, i, QLatin1Char('|')), 1, QLatin1Char(':'))));
        // Identities are logical indexes: the smallest is 0.
        const int grid_min = grid_->count() > 0 ? 0 : 10000000;
        for (int i = 1; i <= n; ++i) {
            const QString item = field_of(stored, i, QLatin1Char('|'));
            if (item.isEmpty() || i > grid_->count())
                continue;
            // Shifts stored identities so that their smallest maps to logical index 0. For
            // example, stored 1,2,3 become 0,1,2.
            const int id = digits_to_int(field_of(item, 1, QLatin1Char(':'))) + grid_min - saved_min;
            if (id < 0 || id >= grid_->count())
                throw std::runtime_error(("no grid column " + QString::number(id)).toStdString());
            // Entries are applied in order, each placing its column at visual position i-1.
            // Columns placed earlier therefore keep their positions.
            grid_->moveSection(grid_->visualIndex(id), i - 1);
            const int logical = grid_->logicalIndex(i - 1);
            const QString width = field_of(item, 2, QLatin1Char(':'));
            // A width of "-1" hides the column; any other value shows it and sets its width.
            if (width == QLatin1String("-1")) {
                grid_->setSectionHidden(logical, true);
            } else {
                grid_->setSectionHidden(logical, false);
                grid_->resizeSection(logical, digits_to_int(width));
            }
        }
    } catch (const std::exception& e) {
        // Reported as a handled exception; the columns already moved keep their place.
        qCWarning(lcDbs).noquote() << "newgridColumn_width:" << e.what();
    }
    // True whenever a non-blank layout was read, even if an error stopped it partway.
    return result;
}

void Tdbs::check_dates(QComboBox* comb, QDateTimeEdit* apo_, QDateTimeEdit* ews_)
{
    // Nothing changes when a widget is missing or no preset is chosen.
    if (!comb || !apo_ || !ews_ || is_blank(comb->currentText()))
        return;
    const QDate today = qvmclock::today();
    // The preset's range comes from the combo's index, today, firstdatetime and the current start
    // date.
    const auto [from, to] =
        dbcalc::preset_dates(comb->currentIndex(), today, firstdatetime.date(), apo_->dateTime().date());
    // A day the calendar cannot hold (before the year 1) leaves that picker as it was.
    if (from.isValid())
        apo_->setDateTime(QDateTime(from, QTime(0, 0, 0, 0)));
    else
        apo_->setDateTime(QDateTime(apo_->date(), QTime(0, 0, 0, 0)));
    // The end picker is set to 23:59:59 and the start to midnight, so the range covers both whole
    // days.
    if (to.isValid())
        ews_->setDateTime(QDateTime(to, QTime(23, 59, 59, 0)));
    else
        ews_->setDateTime(QDateTime(ews_->date(), QTime(23, 59, 59, 0)));
}

