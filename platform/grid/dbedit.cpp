/*
 * Binds a line edit to one named field of a dataset: setDataSource hooks the dataset's reset and
 * current-row signals to readFromField, which copies the field's text in, and user edits
 * (textEdited) pass through typed into the field, after the dataset is put into edit mode when it
 * is neither editing nor inserting. reading_ is set while text is copied in, and typed ignores
 * calls in that window.
 */
#include "platform/grid/dbedit.h"

#include "platform/db/db.h"

TDBEdit::TDBEdit(QWidget* parent) : QLineEdit(parent)
{
    connect(this, &QLineEdit::textEdited, this, &TDBEdit::typed);
}

void TDBEdit::setDataSource(kndb::Dataset* ds, const QString& fieldName)
{
    // Drops every connection from the previous dataset, so it no longer refreshes this control.
    if (ds_)
        disconnect(ds_, nullptr, this, nullptr);
    ds_ = ds;
    field_ = fieldName;
    if (ds) {
        connect(ds, &kndb::Dataset::resetDone, this, &TDBEdit::readFromField);
        connect(ds, &kndb::Dataset::currentChanged, this, [this](int) { readFromField(); });
    }
    readFromField();
}

kndb::Field* TDBEdit::field() const
{
    if (!ds_ || !ds_->active())
        return nullptr;
    return ds_->findField(field_);
}

void TDBEdit::readFromField()
{
    kndb::Field* f = field();
    reading_ = true;
    QLineEdit::setText(f ? f->text() : QString());
    reading_ = false;
}

void TDBEdit::typed(const QString& text)
{
    if (reading_)
        return;
    kndb::Field* f = field();
    if (!f)
        return;
    if (ds_->state() != kndb::DatasetState::Edit && ds_->state() != kndb::DatasetState::Insert)
        ds_->edit();
    f->setText(text);
}

void TDBEdit::writeText(const QString& text)
{
    // setText emits no textEdited, so typed is called directly.
    QLineEdit::setText(text);
    typed(text);
}
