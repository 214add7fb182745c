#include "connector/core/erp_objects.h"

#include "platform/db/script_objects.h"

const char* pelates_kvdikoi_sql();

namespace erp_objects {

QString script() { return QString::fromUtf8(pelates_kvdikoi_sql()); }

QStringList ensure(kndb::Connection& erp) { return kndb::ensureObjects(erp, script()); }

} // namespace erp_objects
