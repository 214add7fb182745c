// The pending and printed lists: their statements, the generator poll, the reload, the reprint, the grid's
// drawing and the bulk marking of every unprinted line.
#include "desk/dirarovuzur_.h"

#include "desk/core/desk_sql.h"
#include "desk/core/ticket.h"

#include "common/qvmclock.h"
#include "common/qvmtools.h"
#include "common/reentry_guard.h"
#include "datamodule/dbsp.h"
#include "datamodule/forms/pwp.h"
#include "platform/db/db.h"
#include "platform/grid/dbgrid.h"
#include "platform/ui/msgbox.h"
#include "texts/keimena.h"

#include <QApplication>
#include <QFontMetrics>
#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QToolButton>

namespace {

// Runs a query of the lists; its error has been through the data module's handling already.
void open_swallowing(kndb::Query* q)
{
    try {
        q->close();
        q->open();
    } catch (const kndb::DbError&) {
    } catch (const kndb::SilentAbort&) {
    }
}

// Draws the grid's cells: documents alternate in bands by their number, a related document stands out, and an
// add-on line's description carries the add-on mark.
class lines_delegate : public QStyledItemDelegate {
public:
    lines_delegate(Tmaindirarovuzur* form, TDBGrid* grid) : QStyledItemDelegate(grid), form_(form), grid_(grid) {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        kndb::Dataset* ds = grid_->dataset();
        kndb::Field* column = grid_->dataModel() ? grid_->dataModel()->fieldAt(index.column()) : nullptr;
        if (!ds || !ds->active() || !column || !dbs) {
            QStyledItemDelegate::paint(painter, option, index);
            return;
        }
        const int row = index.row();
        auto value = [&](const char* name) -> QVariant {
            const kndb::Field* f = ds->findField(QLatin1String(name));
            return f ? ds->valueAt(row, *f) : QVariant();
        };
        const bool selected = option.state & QStyle::State_Selected;
        const bool focused = option.state & QStyle::State_HasFocus;
        const bool grid_focused = grid_->hasFocus();
        QStyleOptionViewItem opt = option;
        initStyleOption(&opt, index);
        QColor brush = opt.backgroundBrush.style() != Qt::NoBrush ? opt.backgroundBrush.color()
                                                                   : opt.palette.color(QPalette::Base);
        QColor text = opt.palette.color(QPalette::Text);
        if (!selected && !focused) {
            if (value("Ariumospar").toString().toLongLong() % 2 == 0) {
                const quint32 c = win_color(brush);
                brush = qt_color(with_luminance(c, is_dark(c) ? 30 : 230));
            }
            if (!is_blank(value("Sxetiko").toString())) {
                brush = qt_color(dbs->wcolors[11]);
                text = grid_->palette().color(QPalette::Text);
            }
        }
        // The selection's own look where the selection is what the user looks at.
        const bool default_look = (selected && grid_focused) || (focused && !grid_focused);
        QRect rect = opt.rect;
        if (!default_look)
            painter->fillRect(rect, brush);
        if (column->fieldName().toLower() == QLatin1String("perigrafh") && value("Monada").toLongLong() >= desk::addon_unit_from) {
            if (default_look)
                painter->fillRect(rect, opt.palette.color(QPalette::Highlight));
            const QFontMetrics fm(opt.font);
            const int row_height = grid_->verticalHeader()->defaultSectionSize();
            painter->save();
            painter->setPen(default_look ? opt.palette.color(QPalette::HighlightedText) : text);
            painter->setFont(opt.font);
            const int top = rect.top() + (row_height - fm.height()) / 2;
            painter->drawText(QPoint(rect.left() + 4, top + fm.ascent()), form_->addon_prefix);
            painter->restore();
            rect.setLeft(rect.left() + fm.horizontalAdvance(form_->addon_prefix) + 4);
        }
        opt.rect = rect;
        if (!default_look) {
            opt.backgroundBrush = brush;
            opt.palette.setColor(QPalette::Text, text);
            opt.state &= ~(QStyle::State_Selected | QStyle::State_HasFocus);
        }
        QStyledItemDelegate::paint(painter, opt, index);
    }

private:
    Tmaindirarovuzur* form_;
    TDBGrid* grid_;
};

} // namespace

void Tmaindirarovuzur::bind_grid()
{
    Tmaindirarovuzur* form = this;
    TDBGrid* grid = DBGrid2;
    grid->setDataset(dbs->dirarovuzur);
    grid->setColumns({QStringLiteral("Hmeromhnia"), QStringLiteral("seira"), QStringLiteral("Ariumospar"),
                      QStringLiteral("posothta"), QStringLiteral("perigrafh"), QStringLiteral("epvnymia_nea"),
                      QStringLiteral("kathgoria"), QStringLiteral("omada"), QStringLiteral("xrhsths")},
                     {QStringLiteral("Ημερομηνία"), QStringLiteral("Σ"), QStringLiteral("Αρ."), QStringLiteral("Ποσ."),
                      QStringLiteral("Περιγραφή"), QStringLiteral("Πελάτης"), QStringLiteral("Κατηγ."),
                      QStringLiteral("Ομάδα"), QStringLiteral("Χρήστης")},
                     {104, 18, 32, 29, 126, 72, 47, 48, 57});
    grid->setItemDelegate(new lines_delegate(form, grid));
}

void Tmaindirarovuzur::calc_para()
{
    reload_due_ = false;
    // The rows come unordered and the datasets order them, also when the print tick opens them again.
    kndb::Query* pending = dbs->genquery2;
    pending->close();
    pending->sql().clear();
    const QStringList lines = desk::pending_lines_sql(parastatikasql, desk::list_order::in_memory);
    list_params_ = desk::list_params(qvmclock::now(), parastatikasql);
    for (const QString& line : lines)
        pending->sql() << line;
    pending->setParams(list_params_);
    pending->setIndexFieldNames(desk::list_sort_fields());
    open_swallowing(pending);

    kndb::Query* printed = dbs->dirarovuzur;
    printed->close();
    printed->sql().setText(desk::printed_list_sql(lines));
    printed->setParams(list_params_);
    printed->setIndexFieldNames(desk::list_sort_fields());
    open_swallowing(printed);
}

qint64 Tmaindirarovuzur::newest_listed_document() const
{
    qint64 newest = -1;
    for (kndb::Query* list : {dbs->genquery2, dbs->dirarovuzur}) {
        if (!list->active())
            continue;
        const kndb::Field* aapar = list->findField(QStringLiteral("Aapar"));
        if (!aapar)
            continue;
        for (int row = 0, n = list->recordCount(); row < n; ++row)
            newest = std::max(newest, list->valueAt(row, *aapar).toLongLong());
    }
    return newest;
}

bool Tmaindirarovuzur::erp_file_ready()
{
    const QString path = dbs->EDatabase->database();
    auto log = [](const QString& what) {
        if (dbs->LogDisk)
            dbs->LogDisk->Log(dbs->user_ + QLatin1Char('|') + what);
    };
    // The lists, the work queries and the station table read the file opened; the new one is read afresh.
    const kndb::Connection::FileState state = dbs->follow_erp_file(
        {dbs->genquery, dbs->genquery2, dbs->telosQ, dbs->dirarovuzur, dbs->dromologhshxvroi, dbs->poleis},
        {dbs->dromologhshxvroi});
    switch (state) {
    case kndb::Connection::FileState::Missing:
        if (!erp_missing_) {
            erp_missing_ = true;
            log(QStringLiteral("the ERP database file ") + path + QStringLiteral(" is not there; new sales wait for it"));
            erp_label->setText(QString(keimena::desk_erp_missing).arg(path));
            erp_label->show();
        }
        return false;
    case kndb::Connection::FileState::Replaced:
        erp_missing_ = false;
        claims_checked_for_.clear();
        erp_label->setText(QString(keimena::desk_erp_reopened).arg(path, qvmclock::now().toString(QStringLiteral("HH:mm"))));
        erp_label->show();
        prevage = -1;
        return true;
    case kndb::Connection::FileState::Same:
        if (erp_missing_) {
            erp_missing_ = false;
            log(QStringLiteral("the ERP database file ") + path + QStringLiteral(" is there again"));
            erp_label->hide();
            prevage = -1;
        }
        return true;
    }
    return true;
}

void Tmaindirarovuzur::Timer1Timer()
{
    // A box of the data module's error handling runs a message loop of its own: no poll inside a poll, and
    // the lists are not opened again under the print tick or a reload.
    const reentry_guard guard(poll_running_);
    if (!guard || tick_running_ || reload_running_)
        return;
    qint64 pvid = 0;
    try {
        if (!erp_file_ready())
            return;
        dbs->telosQ->close();
        dbs->telosQ->open();
        pvid = dbs->telosQ->fieldByName(QStringLiteral("pvid")).asLargeInt();
    } catch (const kndb::DbError&) {
        prevage = -1;
        return;
    } catch (const kndb::SilentAbort&) {
        prevage = -1;
        return;
    }
    if (pvid == prevage && !reload_due_)
        return;
    calc_para();
    if (pvid == prevage)
        return;
    // A sale's key is drawn some milliseconds before its commit: a poll that does not list the generator's
    // newest document leaves the value unseen, so that the next poll reloads again. A key no list will show
    // (a sale of another type, one rolled back) is taken as seen after three polls; a generator that never
    // gave a key has nothing to wait for.
    if (pvid != unlisted_key_) {
        unlisted_key_ = pvid;
        unlisted_polls_ = 0;
    }
    if (pvid <= 0 || newest_listed_document() >= pvid || ++unlisted_polls_ >= 3) {
        prevage = pvid;
        unlisted_key_ = -1;
    }
}

void Tmaindirarovuzur::Timer3Timer()
{
    // Not through the button: the reload goes on while the window is disabled.
    refrClick();
}

void Tmaindirarovuzur::refrClick()
{
    // The reload opens again the list the print tick walks: not inside the tick (whose boxes run a message
    // loop), nor inside a poll or itself; the next poll does it then.
    const reentry_guard guard(reload_running_);
    if (!guard || tick_running_ || poll_running_) {
        reload_due_ = true;
        return;
    }
    calc_para();
}

void Tmaindirarovuzur::DBGrid2DblClick()
{
    kndb::Query* printed = dbs->dirarovuzur;
    if (!printed->active() || printed->isEmpty())
        return;
    const QString aapar = printed->fieldByName(QStringLiteral("Aapar")).asString();
    bool ok = false;
    const qint64 key = aapar.toLongLong(&ok);
    if (aapar.isEmpty() || !ok)
        return;
    dbs->genquery->close();
    dbs->genquery->sql().clear();
    dbs->genquery->sql() << desk::reprint_sql();
    dbs->genquery->paramByName(QStringLiteral("aapar")).setAsInteger(key);
    dbs->genquery->execSQL();
    calc_para();
}

void Tmaindirarovuzur::N1Click()
{
    const QString question = QString(keimena::desk_attention) + QLatin1Char(' ') + QString(keimena::desk_may_take_minutes) +
                             QLatin1Char('\r') + QString(keimena::desk_cancel_pending);
    if (!msgbox::confirm(question, false))
        return;
    if (pw)
        pw->progress_window(keimena::desk_please_wait, pp_open, 0, true);
    // Whatever the update meets (a line another program holds makes it fail), the progress window closes and
    // gives back the windows it disabled, and the lists show the flags as they are.
    const auto done = [this] {
        if (pw)
            pw->progress_window(QString(), pp_close, 0, false);
        calc_para();
    };
    try {
        dbs->genquery->close();
        dbs->genquery->sql().clear();
        dbs->genquery->sql() << desk::mark_all_printed_sql();
        dbs->genquery->execSQL();
    } catch (...) {
        done();
        throw;
    }
    done();
}
