#pragma once
// The tables, procedures and triggers the connector adds to an ERP database (db/erp-connector.sql): made
// where they are missing, before the first posting into a database.
#include <QString>
#include <QStringList>

namespace kndb { class Connection; }

namespace erp_objects {

// The script, as shipped with the program.
QString script();

// The objects the script creates ("table pelates_kvdikoi", "trigger PELATES_KVDIKOI_AI", ...), in its order.
QStringList names(const QString& script);

// The objects of `names` that the database lacks.
QStringList missing(kndb::Connection& erp, const QStringList& names);

// Makes what is missing; returns the names made (empty when nothing was missing). Statements that make an
// object that is already there are passed over; any other error is thrown (the statements before it stay).
QStringList ensure(kndb::Connection& erp);

} // namespace erp_objects
