/*
 * Shows a dataset in a table view through TitledModel, which adds column titles and per-column
 * background colours set on the grid. The dataset's current row and the view's selection are kept
 * together both ways: model resets and the model's currentRowChanged drive syncFromDataset, the
 * selection model's currentRowChanged moves the dataset, and syncing_ keeps each from feeding the
 * other. keepWidths saves column widths before each model reset and restoreWidths puts them back
 * after it, using the design widths for newly laid-out columns. In an editable grid appendRow
 * posts an empty record and remembers it in newRow_, and dropBlankNewRow removes it, run later by
 * a zero-delay timer, when the cursor or the focus leaves it still blank.
 */
#include "platform/grid/dbgrid.h"

#include "platform/ui/msgbox.h"

#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QTimer>

namespace {
// Empty or only blanks (U+0020).
bool blank(const QString& s)
{
    // Only U+0020 counts as blank, so a tab or any other whitespace makes the text non-blank.
    for (QChar c : s)
        if (c != QLatin1Char(' '))
            return false;
    return true;
}


// The dataset model with the grid's own column titles.
class TitledModel : public kndb::DatasetModel {
public:
    using kndb::DatasetModel::DatasetModel;
    QStringList titles;
    QList<QColor> colours;   // by column; invalid: the grid's colour

    QVariant data(const QModelIndex& index, int role) const override
    {
        const QVariant v = kndb::DatasetModel::data(index, role);
        // The column colour only fills in where the base model gives no background, so a row
        // colour from the base model stays on top.
        if (role == Qt::BackgroundRole && !v.isValid() && index.column() < colours.size() &&
            colours.at(index.column()).isValid())
            return colours.at(index.column());
        return v;
    }

    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        // A non-empty title from setColumns wins; otherwise, for a column with no field behind it,
        // the column's name is used.
        if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < titles.size() &&
            !titles.at(section).isEmpty())
            return titles.at(section);
        if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 &&
            section < columns().size() && !fieldAt(section))
            return columns().at(section);   // closed dataset: the field's name
        return kndb::DatasetModel::headerData(section, orientation, role);
    }
};

} // namespace

TDBGrid::TDBGrid(QWidget* parent) : QTableView(parent)
{
    // Created without a dataset; setDataset hands it one later.
    model_ = new TitledModel(nullptr, this);
    setModel(model_);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    horizontalHeader()->setHighlightSections(false);
    verticalHeader()->setDefaultSectionSize(18);
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setMinimumWidth(12);
    setWordWrap(false);

    // A reset is the dataset read again (every reload of a list): the widths the user or a restored layout gave
    // the columns stay; the design widths are for columns laid out for the first time.
    connect(model_, &QAbstractItemModel::modelAboutToBeReset, this, [this] { keepWidths(); });
    connect(model_, &QAbstractItemModel::modelReset, this, [this] {
        restoreWidths();
        syncFromDataset();
    });
    connect(model_, &kndb::DatasetModel::currentRowChanged, this, [this](int) { syncFromDataset(); });
    connect(selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current, const QModelIndex& previous) {
                // Selection changes made by syncFromDataset itself, or made while disabled or
                // without a dataset, do not move the dataset's cursor.
                if (syncing_ || !ds_ || disabled_)
                    return;
                if (current.isValid())
                    model_->setCurrentRow(current.row());
                // Leaving the appended row schedules the blank check with a zero-delay timer, so
                // it runs after this selection change has finished.
                if (newRow_ >= 0 && previous.isValid() && previous.row() == newRow_ &&
                    (!current.isValid() || current.row() != newRow_))
                    QTimer::singleShot(0, this, [this] { dropBlankNewRow(); });
            });
    connect(this, &QAbstractItemView::clicked, this,
            [this](const QModelIndex& i) { emit cellClicked(i.row(), i.column()); });
    connect(this, &QAbstractItemView::doubleClicked, this,
            [this](const QModelIndex& i) { emit cellDoubleClicked(i.row(), i.column()); });
}

void TDBGrid::setDataset(kndb::Dataset* ds)
{
    ds_ = ds;
    // A new dataset forgets any appended row; while controls are disabled the model only gets the
    // dataset at enableControls.
    newRow_ = -1;
    if (!disabled_)
        model_->setDataset(ds);
}

void TDBGrid::setColumns(const QStringList& fields, const QStringList& titles, const QList<int>& widths)
{
    fields_ = fields;
    titles_ = titles;
    widths_ = widths;
    static_cast<TitledModel*>(model_)->titles = titles;
    kept_.clear();
    // While newColumns_ is set, a reset caused by setColumns keeps no widths (keepWidths returns
    // early) and restoreWidths applies the design widths instead.
    newColumns_ = true;
    model_->setColumns(fields);
    newColumns_ = false;
}

void TDBGrid::setDesignWidth(int column, int width)
{
    if (column < 0 || width <= 0)
        return;
    // Pads with zeros (the view's default width), e.g. setDesignWidth(3, 80) on an empty list
    // gives [0, 0, 0, 80].
    while (widths_.size() <= column)
        widths_.append(0);
    widths_[column] = width;
    if (column < model_->columnCount())
        setColumnWidth(column, width);
}

void TDBGrid::setColumnColor(int column, const QColor& colour)
{
    if (column < 0)
        return;
    auto* m = static_cast<TitledModel*>(model_);
    // Pads with invalid colours, which mean the grid's own colour.
    while (m->colours.size() <= column)
        m->colours.append(QColor());
    m->colours[column] = colour;
    viewport()->update();
}

QColor TDBGrid::columnColor(int column) const
{
    const auto* m = static_cast<const TitledModel*>(model_);
    return column >= 0 && column < m->colours.size() ? m->colours.at(column) : QColor();
}

void TDBGrid::setEditable(bool on)
{
    editable_ = on;
    model_->setEditable(on);
    setEditTriggers(on ? QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                             QAbstractItemView::AnyKeyPressed | QAbstractItemView::SelectedClicked
                       : QAbstractItemView::NoEditTriggers);
}

void TDBGrid::disableControls()
{
    if (disabled_)
        return;
    disabled_ = true;
    // Updates stay off and the model is detached until enableControls attaches ds_ again, which is
    // whatever setDataset stored in the meantime.
    setUpdatesEnabled(false);
    model_->setDataset(nullptr);
}

void TDBGrid::enableControls()
{
    if (!disabled_)
        return;
    disabled_ = false;
    model_->setDataset(ds_);
    setUpdatesEnabled(true);
}

void TDBGrid::applyWidths()
{
    for (int i = 0; i < widths_.size() && i < model_->columnCount(); ++i)
        if (widths_.at(i) > 0)
            setColumnWidth(i, widths_.at(i));
}

void TDBGrid::keepWidths()
{
    const int n = model_->columnCount();
    // Widths are kept only when fixed columns are set and the model shows exactly that many;
    // otherwise kept_ keeps what it already had.
    if (newColumns_ || fields_.isEmpty() || n == 0 || n != fields_.size())
        return;
    kept_.clear();
    for (int i = 0; i < n; ++i)
        kept_ << (horizontalHeader()->isSectionHidden(i) ? -1 : columnWidth(i));
}

void TDBGrid::restoreWidths()
{
    // When the column count no longer matches what was kept, the design widths are applied
    // instead.
    if (newColumns_ || kept_.size() != model_->columnCount()) {
        applyWidths();
        return;
    }
    for (int i = 0; i < kept_.size(); ++i)
        if (kept_.at(i) > 0 && !horizontalHeader()->isSectionHidden(i) && columnWidth(i) != kept_.at(i))
            setColumnWidth(i, kept_.at(i));
}

void TDBGrid::suspendCursorSync(bool on)
{
    cursorSuspended_ = on;
    // Resuming catches the selection up with the dataset once.
    if (!on)
        syncFromDataset();
}

void TDBGrid::syncFromDataset()
{
    if (syncing_ || cursorSuspended_)
        return;
    syncing_ = true;
    const int row = model_->currentRow();
    if (row >= 0 && row < model_->rowCount()) {
        // Keeps the current column, clamped to the last one: column 5 with 3 columns becomes 2,
        // and with no current index it is 0.
        const int col = std::max(currentIndex().column(), 0);
        selectionModel()->setCurrentIndex(model_->index(row, std::min(col, std::max(model_->columnCount() - 1, 0))),
                                          QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    } else {
        selectionModel()->clearSelection();
    }
    syncing_ = false;
}

bool TDBGrid::rowBlank(int row) const
{
    // A closed dataset or a row out of range never counts as blank, so such a row is never
    // removed.
    if (!ds_ || !ds_->active() || row < 0 || row >= ds_->recordCount())
        return false;
    for (int c = 0; c < model_->columnCount(); ++c)
        if (!blank(model_->index(row, c).data(Qt::DisplayRole).toString()))
            return false;
    return true;
}

void TDBGrid::appendRow()
{
    if (!ds_ || !ds_->active() || !editable_)
        return;
    // A second append while the previous appended row is still blank does nothing.
    if (newRow_ >= 0 && rowBlank(newRow_))
        return;   // one blank new row at a time
    ds_->append();
    ds_->post();
    // recNo is 1-based, so a posted record at recNo 5 is grid row 4; the editor then opens on its
    // first column.
    newRow_ = ds_->recNo() - 1;
    const QModelIndex at = model_->index(newRow_, 0);
    setCurrentIndex(at);
    edit(at);
}

void TDBGrid::dropBlankNewRow()
{
    if (newRow_ < 0 || !ds_ || !ds_->active())
        return;
    const int row = newRow_;
    // Cleared before the blank check, so a row that was typed into is forgotten as well, and a
    // repeated timer finds nothing to do.
    newRow_ = -1;
    if (!rowBlank(row))
        return;
    if (state() == QAbstractItemView::EditingState)
        closePersistentEditor(currentIndex());
    // keep is the 0-based row that was current; rows below the removed one move up one. With row 4
    // removed and keep 6, setRecNo(6) lands on the same record, now at row 5; with keep 2 it is
    // setRecNo(3), unchanged.
    const int keep = ds_->recNo() - 1;
    ds_->setRecNo(row + 1);
    ds_->remove();
    if (keep >= 0 && keep != row && keep < ds_->recordCount())
        ds_->setRecNo(keep + (keep > row ? 0 : 1));
}

void TDBGrid::keyPressEvent(QKeyEvent* event)
{
    if (editable_ && ds_ && ds_->active()) {
        const int rows = model_->rowCount();
        const int row = currentIndex().isValid() ? currentIndex().row() : -1;
        // Down appends only on the last row or in an empty grid; Insert appends from any row.
        if (event->key() == Qt::Key_Down && event->modifiers() == Qt::NoModifier && (rows == 0 || row == rows - 1)) {
            appendRow();
            return;
        }
        if (event->key() == Qt::Key_Insert && event->modifiers() == Qt::NoModifier) {
            appendRow();
            return;
        }
        if (event->key() == Qt::Key_Delete && event->modifiers() == Qt::ControlModifier && rows > 0 && row >= 0) {
            if (msgbox::confirm(QStringLiteral("Delete record?"))) {
                // Deleting the appended row forgets it, so no pending drop acts on a row that is
                // gone.
                if (row == newRow_)
                    newRow_ = -1;
                // Makes the grid's row the dataset's current row, because remove acts on the
                // current record.
                model_->setCurrentRow(row);
                ds_->remove();
            }
            return;
        }
    }
    QTableView::keyPressEvent(event);
}

void TDBGrid::focusOutEvent(QFocusEvent* event)
{
    QTableView::focusOutEvent(event);
    // The cell editor taking the focus is not leaving the grid.
    QWidget* now = QApplication::focusWidget();
    // Focus that moved to a child of the grid, such as the cell editor, does not count as leaving
    // it.
    if (now && isAncestorOf(now))
        return;
    if (newRow_ >= 0)
        QTimer::singleShot(0, this, [this] { dropBlankNewRow(); });
}
