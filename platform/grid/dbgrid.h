#pragma once
// A data-aware grid of the connector's window: a table view over a dataset that keeps the dataset's current
// row and the selected row together, selects whole rows, lets columns be sized, and reports clicks on cells.
// An editable grid also takes new rows (Down on the last row, or Insert) and deletes the current row
// (Ctrl+Delete, after a confirmation).
#include "platform/db/datasetmodel.h"

#include <QColor>
#include <QList>
#include <QStringList>
#include <QTableView>

class TDBGrid : public QTableView {
    Q_OBJECT
public:
    explicit TDBGrid(QWidget* parent = nullptr);

    void setDataset(kndb::Dataset* ds);
    kndb::Dataset* dataset() const { return ds_; }
    kndb::DatasetModel* dataModel() const { return model_; }

    // Fixed columns: field names, their titles and widths in pixels (0: the view's default). Without them
    // every field of the dataset is shown under its name. Fixed columns keep the widths they have (the user's,
    // a restored layout's) when the dataset is opened again.
    void setColumns(const QStringList& fields, const QStringList& titles = {}, const QList<int>& widths = {});
    QStringList titles() const { return titles_; }
    // A fixed column's width now, and whenever its columns are laid out anew.
    void setDesignWidth(int column, int width);

    // A column's own background colour; an invalid colour (the default) is the grid's colour, the palette's Base.
    // A row colour the dataset model gives (rowData) is drawn over it.
    void setColumnColor(int column, const QColor& colour);
    QColor columnColor(int column) const;

    void setEditable(bool on);
    bool editable() const { return editable_; }

    // The grid's selection stops following the dataset's cursor (rows and values still follow) until resumed,
    // when it catches up once: for a walk over every record.
    void suspendCursorSync(bool on);

    // The grid stops following its dataset (no repaint, no cursor sync) until enableControls.
    void disableControls();
    void enableControls();
    bool controlsDisabled() const { return disabled_; }

    // Appends a row to the dataset and makes it current (an editable grid's Down/Insert). A row appended so
    // that is left with every shown column blank is removed again when the cursor leaves it or the grid
    // loses the focus.
    void appendRow();
    // Removes a blank appended row now (before its table is saved).
    void dropBlankNewRow();

signals:
    void cellClicked(int row, int column);
    void cellDoubleClicked(int row, int column);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void syncFromDataset();
    void applyWidths();
    void keepWidths();      // before a reset: the widths the columns have
    void restoreWidths();   // after it: those widths again, or the design widths for new columns
    bool rowBlank(int row) const;

    kndb::Dataset* ds_ = nullptr;
    kndb::DatasetModel* model_ = nullptr;
    QStringList fields_, titles_;
    QList<int> widths_;
    QList<int> kept_;           // the columns' widths before the last reset; -1 for a hidden column
    bool newColumns_ = false;   // setColumns is laying out a new set of columns
    bool editable_ = false;
    bool disabled_ = false;
    bool syncing_ = false;
    bool cursorSuspended_ = false;
    int newRow_ = -1;   // 0-based row appended by appendRow and not yet typed into
};
