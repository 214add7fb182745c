// Table model over a dataset for the grids.
#include "platform/db/datasetmodel.h"
#include "platform/db/db_internal.h"

namespace kndb {

// Presents a Dataset as a flat Qt table: rows are its records and columns are field names held in
// m_shown. Those names come from the list given to setColumns or, when that list is empty, from
// the dataset's visible fields. setDataset links the dataset's reset, row and current-row signals
// to the model's own reset and change notifications. Cells look up their field by name on every
// call and read values by row. Edits move the dataset cursor to the record and post one cell at a
// time.
DatasetModel::DatasetModel(Dataset* ds, QObject* parent) : QAbstractTableModel(parent)
{
    setDataset(ds);
}

void DatasetModel::setDataset(Dataset* ds)
{
    beginResetModel();
    // Cuts every connection from the previous dataset to this model, so its signals stop arriving
    // here.
    if (m_ds)
        disconnect(m_ds, nullptr, this, nullptr);
    m_ds = ds;
    if (ds) {
        // Dataset resets are bracketed: aboutToReset opens the model reset and resetDone rebuilds
        // m_shown before closing it, so views never read a stale column list.
        connect(ds, &Dataset::aboutToReset, this, [this] { beginResetModel(); });
        connect(ds, &Dataset::resetDone, this, [this] {
            rebuild();
            endResetModel();
        });
        connect(ds, &Dataset::rowChanged, this, [this](int row) {
            // Rows outside the record count are ignored, and nothing is emitted when no column is
            // shown, because columnCount() - 1 would then be -1.
            if (row >= 0 && row < rowCount() && columnCount() > 0)
                emit dataChanged(index(row, 0), index(row, columnCount() - 1));
        });
        connect(ds, &Dataset::currentChanged, this, [this](int row) { emit currentRowChanged(row); });
    }
    rebuild();
    endResetModel();
}

void DatasetModel::setColumns(const QStringList& fieldNames)
{
    beginResetModel();
    m_columns = fieldNames;
    rebuild();
    endResetModel();
}

void DatasetModel::rebuild()
{
    m_shown.clear();
    if (!m_ds)
        return;
    // An explicit column list takes precedence even if it names fields the dataset lacks; fieldAt
    // finds no field for those, so data and header return empty values.
    if (!m_columns.isEmpty()) {
        for (const QString& n : m_columns)
            m_shown.push_back(n);
        return;
    }
    for (Field* f : m_ds->fields())
        if (f->visible)
            m_shown.push_back(f->fieldName());
}

Field* DatasetModel::fieldAt(int column) const
{
    if (!m_ds || column < 0 || column >= int(m_shown.size()))
        return nullptr;
    return m_ds->findField(m_shown[size_t(column)]);
}

int DatasetModel::columnOf(const QString& fieldName) const
{
    // The match ignores case, and the first hit wins if a name is listed twice.
    for (size_t i = 0; i < m_shown.size(); ++i)
        if (m_shown[i].compare(fieldName, Qt::CaseInsensitive) == 0)
            return int(i);
    return -1;
}

int DatasetModel::currentRow() const
{
    if (!m_ds || !m_ds->active())
        return -1;
    return m_ds->impl()->cur;
}

void DatasetModel::setCurrentRow(int row)
{
    // Model rows are 0-based and record numbers 1-based, so row 0 selects record 1; negative rows
    // change nothing.
    if (m_ds && m_ds->active() && row >= 0)
        m_ds->setRecNo(row + 1);
}

int DatasetModel::rowCount(const QModelIndex& parent) const
{
    if (parent.isValid() || !m_ds || !m_ds->active())
        return 0;
    return m_ds->recordCount();
}

int DatasetModel::columnCount(const QModelIndex& parent) const
{
    if (parent.isValid())
        return 0;
    return int(m_shown.size());
}

QVariant DatasetModel::data(const QModelIndex& index, int role) const
{
    Field* f = fieldAt(index.column());
    if (!f || !m_ds->active() || index.row() >= m_ds->recordCount())
        return QVariant();
    switch (role) {
    case Qt::DisplayRole: return m_ds->displayTextAt(index.row(), *f);
    case Qt::EditRole: return m_ds->valueAt(index.row(), *f);
    // Numeric types are right-aligned and all other types left-aligned, each centred vertically.
    case Qt::TextAlignmentRole: {
        switch (f->dataType()) {
        case FieldType::SmallInt:
        case FieldType::Integer:
        case FieldType::LargeInt:
        case FieldType::Float: return int(Qt::AlignRight | Qt::AlignVCenter);
        default: return int(Qt::AlignLeft | Qt::AlignVCenter);
        }
    }
    default:
        // Row-wide extras of the program (a tooltip, a colour), for the roles it answers.
        return rowData ? rowData(index.row(), role) : QVariant();
    }
}

QVariant DatasetModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole)
        return QVariant();
    if (orientation == Qt::Vertical)
        return section + 1;
    Field* f = fieldAt(section);
    return f ? f->label() : QVariant();
}

Qt::ItemFlags DatasetModel::flags(const QModelIndex& index) const
{
    Qt::ItemFlags fl = QAbstractTableModel::flags(index);
    Field* f = fieldAt(index.column());
    // A cell is editable only when all four hold: the model allows edits, the field is not
    // read-only, the field is a data field, and the dataset is writable.
    if (m_editable && f && !f->readOnly && f->kind() == FieldKind::Data && m_ds && !m_ds->readOnly())
        fl |= Qt::ItemIsEditable;
    return fl;
}

bool DatasetModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    Field* f = fieldAt(index.column());
    if (role != Qt::EditRole || !f || !m_editable)
        return false;
    // The cursor moves to the edited record first (row 3 becomes record 4), then edit, set and
    // post run in that order; the value reaches the field in its string form.
    m_ds->setRecNo(index.row() + 1);
    m_ds->edit();
    f->setText(value.toString());
    m_ds->post();
    return true;
}

} // namespace kndb
