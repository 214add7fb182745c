/*
 * Sizes a QTableView's columns from its live state. autofit_columns gathers the header's current
 * widths and hidden flags, plus the grid's width, scroll bar extent, grid lines, row indicator and
 * frame, and passes them to autofit_widths. widen_to_show measures a sample text through the style
 * once per font and grows one column when the widest measure does not fit.
 */
#include "desk/desk_grid.h"

#include "desk/core/qvmtools_desk.h"

#include "platform/grid/dbgrid.h"

#include <QFontMetrics>
#include <QHeaderView>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QTableView>

void autofit_columns(QTableView* grid)
{
    if (!grid)
        return;
    QHeaderView* h = grid->horizontalHeader();
    const int n = h->count();
    QList<int> widths;
    QList<bool> hidden;
    for (int i = 0; i < n; ++i) {
        widths << h->sectionSize(i);
        hidden << h->isSectionHidden(i);
    }
    grid_metrics g;
    g.grid_width = grid->width();
    g.scroll_bar_width = grid->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, grid);
    g.column_lines = grid->showGrid();
    g.indicator = grid->verticalHeader()->isVisible();
    // A grid drawn without a frame counts no border width in the fit.
    g.single_border = grid->frameShape() != QFrame::NoFrame ? grid->frameWidth() : 0;
    const QList<int> fitted = autofit_widths(widths, hidden, g);
    // Only sections whose fitted width differs are resized; hidden sections keep their place in
    // both lists, so the indexes stay aligned.
    for (int i = 0; i < n; ++i)
        if (fitted[i] != widths[i])
            h->resizeSection(i, fitted[i]);
}

void widen_to_show(QTableView* grid, int column, const QString& sample, const QList<QFont>& fonts)
{
    if (!grid || column < 0 || column >= grid->horizontalHeader()->count())
        return;
    int need = 0;
    for (const QFont& font : fonts) {
        QStyleOptionViewItem opt;
        opt.initFrom(grid);
        opt.features = QStyleOptionViewItem::HasDisplay;
        opt.text = sample;
        opt.font = font;
        opt.fontMetrics = QFontMetrics(font);
        opt.displayAlignment = Qt::AlignLeft | Qt::AlignVCenter;
        // The style adds the cell's margins to the text's width, so the widest font decides
        // `need`.
        need = std::max(need, grid->style()->sizeFromContents(QStyle::CT_ItemViewItem, &opt, QSize(), grid).width());
    }
    // One pixel more for the grid line drawn beside the cell.
    if (grid->showGrid())
        ++need;
    QHeaderView* h = grid->horizontalHeader();
    if (h->sectionSize(column) >= need)
        return;
    // A data grid sets its columns' widths again whenever its dataset opens.
    if (auto* data_grid = qobject_cast<TDBGrid*>(grid))
        data_grid->setDesignWidth(column, need);
    else
        h->resizeSection(column, need);
}
