// The type-ahead list: one data grid of the data module that offers, under a text field's edit box, the values
// that the same column already holds, narrowed as the user types.
#include "datamodule/dbsp.h"

#include "common/qvmclock.h"
#include "common/qvmtools.h"
#include "platform/grid/dbedit.h"
#include "platform/grid/dbgrid.h"

#include <QApplication>
#include <QCursor>
#include <QEvent>
#include <QFontMetrics>
#include <QHeaderView>
#include <QScrollBar>
#include <QStyle>

namespace {

constexpr qint16 vk_tab = 9, vk_return = 13, vk_escape = 27, vk_left = 37, vk_up = 38, vk_right = 39, vk_down = 40;
constexpr qint16 pick = 5;

QString quoted(const QString& name) { return QLatin1Char('"') + QString(name).replace(QLatin1Char('"'), QStringLiteral("\"\"")) + QLatin1Char('"'); }

// The signs of a SIMILAR TO pattern; a typed one stands for itself.
bool pattern_sign(QChar c)
{
    static const QString signs = QStringLiteral("[]()|^-+*%_?{}\\");
    return signs.contains(c);
}

}  // namespace

void Tdbs::create_autolistbox()
{
    if (autolistbox || !qobject_cast<QApplication*>(QCoreApplication::instance()))
        return;
    auto* g = new TDBGrid;
    g->setObjectName(QStringLiteral("autolistbox"));
    // Whole rows, the selection always shown, no titles, lines or editing; no tab stop.
    g->setSelectionBehavior(QAbstractItemView::SelectRows);
    g->setSelectionMode(QAbstractItemView::SingleSelection);
    g->setEditable(false);
    g->horizontalHeader()->hide();
    g->verticalHeader()->hide();
    g->setShowGrid(false);
    g->setFocusPolicy(Qt::ClickFocus);
    g->setTabKeyNavigation(false);
    g->hide();
    autolistbox = g;
    hide_dbgrid(g);
    connect(g, &TDBGrid::cellClicked, this, [this](int, int) { autolistboxonclick(); });
    // The exit events of the list and of the edit boxes it served (marked when it is placed).
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget* old, QWidget*) {
        if (old && (old == autolistbox || old->property("kn_autolistbox_exit").toBool()))
            autolistboxonexit(old);
    });
    connect(g, &QObject::destroyed, this, [this] { autolistbox = nullptr; });
}

void Tdbs::hide_dbgrid(QTableView* grid_)
{
    if (!grid_ || !grid_->isVisible())
        return;
    grid_->resize(grid_->width(), 0);
    grid_->hide();
}

void Tdbs::autolistboxonclick()
{
    auto_complete(autoeditbox, pick);
    hide_dbgrid(autolistbox);
}

void Tdbs::autolistboxonexit(QObject*)
{
    if (autolistbox && autolistbox->isVisible() && !autolistbox->hasFocus())
        hide_dbgrid(autolistbox);
}

QString Tdbs::autocomplete_pattern(const QStringList& words, const QString& text)
{
    QString e;
    for (QChar c : text.trimmed()) {
        if (pattern_sign(c)) {
            e += QLatin1Char('\\');
            e += c;
        } else {
            // The widening doubles apostrophes for a string constant; a parameter takes them as they are.
            e += expand_chars(words, QString(c)).replace(QStringLiteral("''"), QStringLiteral("'"));
        }
    }
    const QString p = text.startsWith(QLatin1Char(' ')) ? QString() : QStringLiteral("%");
    return p + e + QLatin1Char('%');
}

void Tdbs::auto_complete(QObject* editbox, qint16 stroke)
{
    auto* edit = qobject_cast<TDBEdit*>(editbox);
    auto* list = qobject_cast<TDBGrid*>(autolistbox);
    // Only string data fields of an edit box, with fill-in on.
    if (!autofill || !edit || !list)
        return;
    kndb::Field* field = edit->field();
    if (!field || field->dataType() != kndb::FieldType::String || field->kind() != kndb::FieldKind::Data)
        return;
    kndb::Dataset* ds = edit->dataset();
    if (ds->state() != kndb::DatasetState::Edit && ds->state() != kndb::DatasetState::Insert)
        ds->edit();
    auto selected_value = [&]() -> QString {
        kndb::Dataset* shown = list->dataset();
        if (!shown || !shown->active() || shown->isEmpty() || shown->fieldCount() == 0)
            return {};
        return shown->field(0).asString();
    };
    if (stroke == vk_tab)
        hide_dbgrid(list);
    // A picked row fills the edit box.
    if (stroke == pick) {
        edit->setFocus();
        const QString t = selected_value().trimmed();
        edit->writeText(t);
        edit->setCursorPosition(int(t.size()));
        stroke = 0;
    }
    // Down in an empty box with the list hidden lists every value.
    const bool listAll = stroke == vk_down && list->isHidden() && is_blank(edit->text());
    // The edit box's place on the main window.
    QWidget* form = main_form() ? main_form() : edit->window();
    const QPoint at = form->mapFromGlobal(edit->mapToGlobal(QPoint(0, 0)));
    const int X = at.x(), Y = at.y();
    // Up and down move through the shown list.
    if (list->isVisible() && (stroke == vk_down || stroke == vk_up)) {
        if (kndb::Dataset* shown = list->dataset(); shown && shown->active())
            stroke == vk_down ? shown->next() : shown->prior();
        return;
    }
    // Enter takes the selected value, without a leading "-".
    if (stroke == vk_return && list->dataset() && !is_blank(selected_value())) {
        QString t = selected_value().trimmed();
        if (!edit->hasFocus())
            edit->setFocus();
        if (t.startsWith(QLatin1Char('-')))
            t.remove(0, 1);
        edit->writeText(t);
        edit->setCursorPosition(int(t.size()));
        hide_dbgrid(list);
    }
    if (stroke == vk_escape)
        hide_dbgrid(list);
    // Other navigation keys end here.
    if (!listAll && (stroke == vk_tab || stroke == vk_return || stroke == vk_escape || stroke == vk_left ||
                     stroke == vk_right || stroke == vk_up || stroke == vk_down))
        return;
    // At most one query every half second.
    const QDateTime now = qvmclock::now();
    if (LastKeystrokeTime.isValid() && LastKeystrokeTime.msecsTo(now) < 500)
        return;
    LastKeystrokeTime = now;
    // Fewer than three characters show no list.
    if (!listAll && edit->text().size() < 3) {
        hide_dbgrid(list);
        return;
    }
    // The typed text goes in as a parameter.
    const QString T = quoted(ds->name()), F = quoted(field->fieldName()), TF = T + QLatin1Char('.') + F;
    autocomplete->close();
    autocomplete->sql().clear();
    autocomplete->sql() << (uniqueautofill ? QStringLiteral("select distinct ") : QStringLiteral("select ")) + TF;
    autocomplete->sql() << QStringLiteral("from ") + T;
    if (listAll) {
        autocomplete->sql() << QStringLiteral("where (") + TF + QStringLiteral(" <>'' and ") + TF + QStringLiteral(" like '-%') or");
        autocomplete->sql() << QStringLiteral("(") + TF + QStringLiteral(" <>'' and (select count(pvs.") + F +
                                   QStringLiteral(") from ") + T + QStringLiteral(" pvs where pvs.") + F +
                                   QStringLiteral(" like '-%')=0)");
    } else {
        autocomplete->sql() << QStringLiteral("where ") + TF +
                                   QStringLiteral(" similar to cast(:pattern as varchar(8191)) escape '\\'");
    }
    if (uniqueautofill)
        autocomplete->sql() << QStringLiteral("order by ") + TF + QStringLiteral(" desc");
    // Set once the text is whole: a change of the text takes back the values given.
    if (!listAll)
        autocomplete->paramByName(QStringLiteral("pattern")).setAsString(autocomplete_pattern(lang_search_listbox, edit->text()));
    // No match hides the list.
    autocomplete->open();
    if (autocomplete->isEmpty()) {
        hide_dbgrid(list);
        return;
    }
    const int arrow = list->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, list);
    // A list that was hidden is placed under the edit box, or above it when there is no room below.
    const bool was_hidden = list->isHidden();
    if (was_hidden) {
        autoeditbox = edit;
        if (list->parentWidget() != form) {
            list->setParent(form);
            list->hide();
        }
        edit->setProperty("kn_autolistbox_exit", true);
        const int top = dropdownheight + Y < form->height() ? Y + edit->height() : Y - dropdownheight;
        list->setGeometry(X, top, edit->width(), dropdownheight);
        // The list stands after the edit box in the tab order.
        QWidget::setTabOrder(edit, list);
        const QRect outer = form->frameGeometry();
        QCursor::setPos(outer.left() + list->x() + list->width() / 2, outer.top() + list->y() + list->height() / 2);
    }
    // Wide enough for its widest value, within the window.
    {
        const QFontMetrics fm(form->font());
        int widest = 0;
        kndb::Field& values = autocomplete->field(0);
        for (int r = 0; r < autocomplete->recordCount(); ++r)
            widest = std::max(widest, fm.horizontalAdvance(autocomplete->displayTextAt(r, values)));
        const int needed = widest + int(std::lround(1.5 * arrow));
        int width = edit->width();
        if (needed > edit->width()) {
            width = needed;
            if (X + needed > form->width())
                width = form->width() - X - arrow - 4;
        }
        list->resize(width, list->height());
        list->setColumnWidth(0, std::max(0, width - (4 + arrow)));
    }
    // The first value is selected; a new list is shown.
    autocomplete->first();
    if (was_hidden) {
        list->setDataset(autocomplete);
        list->setColumnWidth(0, std::max(0, list->width() - (4 + arrow)));
        list->show();
        list->raise();
    }
}
