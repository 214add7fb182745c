#pragma once
// A Qt table model over a dataset, for the grids: one row per visible row of the dataset, one
// column per visible field (or the fields named by setColumns), texts through the fields' display
// events. The model follows the dataset (open, close, refresh, filter, edits).
#include "platform/db/db.h"
#include <QAbstractTableModel>
#include <QPointer>

namespace kndb {

class DatasetModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit DatasetModel(Dataset* ds = nullptr, QObject* parent = nullptr);

    void setDataset(Dataset* ds);
    Dataset* dataset() const { return m_ds; }

    // Columns by field name, in order; empty = every visible field of the dataset.
    void setColumns(const QStringList& fieldNames);
    QStringList columns() const { return m_columns; }
    // Field shown in column `column`, or null.
    Field* fieldAt(int column) const;
    int columnOf(const QString& fieldName) const;       // -1 when not shown

    // Cursor: the dataset's current row as a model row (-1 when none); setting it moves the dataset.
    int currentRow() const;
    void setCurrentRow(int row);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    // Editing through the grid: edit the row, set the field's text (set-text event), post.
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    void setEditable(bool on) { m_editable = on; }
    // Other roles of a visible row (tooltip, background...): asked with the row and the role.
    std::function<QVariant(int row, int role)> rowData;

signals:
    void currentRowChanged(int row);

private:
    void rebuild();
    QPointer<Dataset> m_ds;
    QStringList m_columns;
    std::vector<QString> m_shown;   // resolved field names
    bool m_editable = false;
};

} // namespace kndb
