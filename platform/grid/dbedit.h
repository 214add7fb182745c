#pragma once
// A data-aware edit box: shows the text of one field of a dataset's current row and writes what is typed
// into that field (the dataset is put in edit mode first).
#include <QLineEdit>
#include <QPointer>
#include <QString>

namespace kndb {
class Dataset;
class Field;
}

class TDBEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit TDBEdit(QWidget* parent = nullptr);

    // The data source: a dataset and the name of its field.
    void setDataSource(kndb::Dataset* ds, const QString& fieldName);
    kndb::Dataset* dataset() const { return ds_; }
    QString dataField() const { return field_; }
    // The field on the open dataset, or null.
    kndb::Field* field() const;

    // The text into the control and into the field (the control's text as if typed).
    void writeText(const QString& text);
    // The field's text of the current row into the control.
    void readFromField();

private:
    void typed(const QString& text);
    QPointer<kndb::Dataset> ds_;
    QString field_;
    bool reading_ = false;
};
