#pragma once
// What the connector makes in an ERP database that lacks it: the customer-code section of db/erp.sql (the table
// of the codes given and its triggers), before the first posting into a database.
#include <QString>
#include <QStringList>

namespace kndb { class Connection; }

namespace erp_objects {

// The section, as shipped with the program.
QString script();

// Makes what the database lacks of it, and the columns an earlier version's tables lack; returns what was
// lacking ("table pelates_kvdikoi", "column pvlhseis_sxetika.posting", ...), empty when nothing was. Errors
// other than an object already there are thrown.
QStringList ensure(kndb::Connection& erp);

} // namespace erp_objects
