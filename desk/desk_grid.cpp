#include "desk_grid.h"

#include "core/qvmtools_desk.h"

#include <QHeaderView>
#include <QScrollBar>
#include <QStyle>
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
    g.single_border = grid->frameShape() != QFrame::NoFrame ? grid->frameWidth() : 0;
    const QList<int> fitted = autofit_widths(widths, hidden, g);
    for (int i = 0; i < n; ++i)
        if (fitted[i] != widths[i])
            h->resizeSection(i, fitted[i]);
}
