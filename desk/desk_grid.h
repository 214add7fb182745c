#pragma once
// Fits a data grid's visible columns to its width, as the tools' column fitting does (see autofit_widths).
class QTableView;
void autofit_columns(QTableView* grid);

#include <QList>
class QFont;
class QString;
// Widens a column, never narrows it, so that `sample` shows whole (not elided) in any of `fonts`, with the
// style's cell margins and the column line.
void widen_to_show(QTableView* grid, int column, const QString& sample, const QList<QFont>& fonts);
