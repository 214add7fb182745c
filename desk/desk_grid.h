#pragma once
// Fits a data grid's visible columns to its width, as the tools' column fitting does (see autofit_widths).
class QTableView;
void autofit_columns(QTableView* grid);
