#pragma once
// The objects an SQL script creates (tables, sequences, indexes, procedures, triggers), for programs that make
// a script's objects in a database that lacks them. An object made with "create or alter" is made again
// whenever the script runs (a trigger whose body changed since an earlier version made it).
#include <QString>
#include <QStringList>

namespace kndb {

class Connection;

// "kind name" of each object the script creates, in its order ("table pelates_kvdikoi", "trigger
// PELATES_KVDIKOI_AI"): the name as the system tables keep it, quoted names as written, others in capitals.
QStringList scriptObjects(const QString& script);

// Those of `objects` that the database lacks; a trigger or an index that is there but inactive counts as
// lacking. One statement.
QStringList missingObjects(Connection& c, const QStringList& objects);

// Makes what the database lacks of the script's objects: inactive triggers are switched on again, then the
// script runs, passing over the statements that make an object already there (an earlier run stopped half-way,
// another program made it meanwhile). Returns what was lacking, empty when nothing was. Any other error is
// thrown, and what the script made before it stays. With `outdated` not empty (objects there, but of an earlier
// text, which the script makes again with "create or alter") the script runs even when nothing is lacking.
QStringList ensureObjects(Connection& c, const QString& script, const QStringList& outdated = {});

} // namespace kndb
