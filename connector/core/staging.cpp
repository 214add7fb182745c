/*
 * Defines the staging database: the DDL of four tables and two sequences, the settings in the INI
 * file's DB section used to reach it, and the SQL texts the connector runs against it.
 * open_database configures the connection and builds a missing local database under a temporary
 * name before moving it into place. It then connects and creates any objects still absent,
 * checking each against the system tables. The names from table_names and generator_names and the
 * statements from create_statement all refer to the same quoted lower-case objects.
 */
#include "connector/core/staging.h"

#include "common/qvmtools.h"
#include "datamodule/dbsp.h"
#include "platform/db/db.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

namespace staging {

namespace {

const QString db_section = QStringLiteral("DB");

// kind chooses the system table that exists() searches; ddl is run only when that search finds
// nothing.
struct object_def {
    const char* name;
    const char* kind;   // "table" or "generator"
    const char* ddl;
};

// Quoted lower-case names throughout: the statements of the window quote them.
const object_def objects[] = {
    {"orders", "table",
     "create table \"orders\" (\n"
     "  \"aa\" integer not null,\n"
     "  \"id\" integer,\n"
     "  \"dt_submit_date\" timestamp,\n"
     "  \"shopid\" varchar(255),\n"
     "  \"delivery_sid\" varchar(255),\n"
     "  \"d_nomos\" varchar(255),\n"
     "  \"d_lastname\" varchar(255),\n"
     "  \"d_phone1\" varchar(255),\n"
     "  \"d_phone2\" varchar(255),\n"
     "  \"d_city\" varchar(255),\n"
     "  \"d_street\" varchar(255),\n"
     "  \"d_zip\" varchar(255),\n"
     "  \"d_floor\" varchar(255),\n"
     "  \"d_bellname\" varchar(255),\n"
     "  \"d_comments\" varchar(255),\n"
     "  \"d_firstname\" varchar(255),\n"
     "  \"d_email\" varchar(255),\n"
     "  \"d_totalcost\" double precision,\n"
     "  constraint \"pk_orders\" primary key (\"aa\")\n"
     ")"},
    {"order_lines", "table",
     "create table \"order_lines\" (\n"
     "  \"id\" integer not null,\n"
     "  \"orderid\" integer,\n"
     "  \"itemname\" varchar(500),\n"
     "  \"quantity\" double precision,\n"
     "  \"price\" double precision,\n"
     "  \"comment\" varchar(500),\n"
     "  \"itemcode\" varchar(500),\n"
     "  constraint \"pk_order_lines\" primary key (\"id\")\n"
     ")"},
    {"addons", "table",
     "create table \"addons\" (\n"
     "  \"orderid\" integer,\n"
     "  \"optionname\" varchar(255),\n"
     "  \"optionvalue\" integer,\n"
     "  \"header_id\" integer\n"
     ")"},
    // The mark of each printout whose orders are staged, written in the orders' own transaction, so that a
    // printout kept in the spool by a run that stopped is never staged twice.
    {"printouts", "table",
     "create table \"printouts\" (\n"
     "  \"name\" varchar(64) not null,\n"
     "  \"taken\" timestamp default current_timestamp,\n"
     "  constraint \"pk_printouts\" primary key (\"name\")\n"
     ")"},
    {"gen_orders_id", "generator", "create sequence \"gen_orders_id\""},
    {"gen_order_lines_id", "generator", "create sequence \"gen_order_lines_id\""},
};

// Lookups by the line or option's owner.
const char* const indexes[][2] = {
    {"order_lines", "create index \"ix_order_lines_orderid\" on \"order_lines\" (\"orderid\")"},
    {"addons", "create index \"ix_addons_orderid\" on \"addons\" (\"orderid\")"},
};

// Quoted names are stored with their case, so the lower-case name matches RDB$RELATION_NAME or
// RDB$GENERATOR_NAME only because the DDL quotes it; an unquoted name would be stored in upper
// case.
bool exists(kndb::Connection& conn, const object_def& o)
{
    const QString name = QString::fromUtf8(o.name);
    const QString sql = QLatin1String(o.kind) == QLatin1String("table")
                            ? QStringLiteral("select count(*) from RDB$RELATIONS where RDB$RELATION_NAME = :n")
                            : QStringLiteral("select count(*) from RDB$GENERATORS where RDB$GENERATOR_NAME = :n");
    return conn.selectValue(sql, {{QStringLiteral("n"), name}}).toLongLong() > 0;
}

} // namespace

settings read_settings(const QString& ini_file)
{
    settings s;
    s.library = ini_value(ini_file, db_section, QStringLiteral("library"), QString(), restore);
    s.username = ini_value(ini_file, db_section, QStringLiteral("username"), QStringLiteral("SYSDBA"), restore);
    s.password = ini_value(ini_file, db_section, QStringLiteral("password"), Tdbs::default_db_password(), restore);
    s.path = ini_value(ini_file, db_section, QStringLiteral("path"), QStringLiteral("dbs/connector.fdb"), restore);
    s.host = ini_value(ini_file, db_section, QStringLiteral("host"), QString(), restore);
    s.port = str_to_int(ini_value(ini_file, db_section, QStringLiteral("port"), QStringLiteral("3050"), restore));
    return s;
}

bool is_local(const settings& s)
{
    // Local only when no host is configured and db_host finds none in the path itself.
    return is_blank(s.host) && db_host(s.path, QString()).isEmpty();
}

QString database_of(const settings& s, const QString& program_folder)
{
    // Remote, empty or absolute paths pass unchanged; a local relative one is resolved against the
    // program folder, e.g. "dbs/connector.fdb" in "/opt/app" gives "/opt/app/dbs/connector.fdb".
    if (!is_local(s) || s.path.isEmpty() || !QDir::isRelativePath(s.path))
        return s.path;
    return QDir::cleanPath(QDir(program_folder).filePath(s.path));
}

void configure(kndb::Connection& conn, const settings& s, const QString& program_folder)
{
    conn.setClientLibrary(s.library);
    conn.setUsername(s.username);
    conn.setPassword(s.password);
    conn.setDatabase(database_of(s, program_folder));
    conn.setServer(s.host);
    conn.setPort(s.port);
    conn.setCharset(QStringLiteral("UTF8"));
    conn.setFailover(true);
    // Every tick re-runs the orders lists and every order writes the same statements.
    conn.setStatementCache(64);
}

bool open_database(kndb::Connection& conn, const settings& s, const QString& program_folder)
{
    configure(conn, s, program_folder);
    bool created = false;
    // The resolved path that configure has just set.
    const QString file = conn.database();
    if (is_local(s) && !file.isEmpty() && !QFileInfo::exists(file)) {
        // Made whole beside its place and then moved there: a stop half-way leaves no database without
        // its tables.
        QDir().mkpath(QFileInfo(file).absolutePath());
        // A .new file left by an earlier stop is removed first; the objects are created in the new
        // file and the connection is closed before it is renamed to the real name.
        const QString part = file + QStringLiteral(".new");
        QFile::remove(part);
        conn.setDatabase(part);
        conn.createDatabase();
        create_missing_objects(conn);
        conn.disconnect();
        conn.setDatabase(file);
        ::chmod(QFile::encodeName(part).constData(), 0660);
        // A failed rename throws, leaving the .new file for the next start to remove.
        if (::rename(QFile::encodeName(part).constData(), QFile::encodeName(file).constData()) != 0)
            throw tools_file_error(file, QString::fromLocal8Bit(std::strerror(errno)));
        created = true;
    }
    // Runs on every open: for a database just made it finds every object and makes none, for an
    // existing one it adds whatever is missing; the return value is true only when the file was
    // created here.
    conn.connect();
    create_missing_objects(conn);
    return created;
}

int create_missing_objects(kndb::Connection& conn)
{
    // Counts objects, not indexes; an index is made only in the pass that creates its table.
    int made = 0;
    for (const object_def& o : objects) {
        if (exists(conn, o))
            continue;
        conn.execSQL(QString::fromUtf8(o.ddl));
        ++made;
        for (const auto& ix : indexes)
            if (QLatin1String(ix[0]) == QLatin1String(o.name))
                conn.execSQL(QString::fromUtf8(ix[1]));
    }
    return made;
}

QStringList table_names()
{
    // Kept by hand in step with the table entries of objects; a new table needs its name here as
    // well.
    return {QStringLiteral("orders"), QStringLiteral("order_lines"), QStringLiteral("addons"),
            QStringLiteral("printouts")};
}

QStringList generator_names() { return {QStringLiteral("gen_orders_id"), QStringLiteral("gen_order_lines_id")}; }

QString create_statement(const QString& object_name)
{
    for (const object_def& o : objects)
        if (object_name == QLatin1String(o.name))
            return QString::fromUtf8(o.ddl);
    // Empty for any name not in objects, index names included.
    return QString();
}

QString orders_sql() { return QStringLiteral("select * from \"orders\""); }
QString order_lines_sql() { return QStringLiteral("select * from \"order_lines\""); }
QString addons_sql() { return QStringLiteral("select * from \"addons\""); }

QString lines_of_order_sql()
{
    return QStringLiteral("select * from \"order_lines\" where \"orderid\" = :orderid");
}

QString addons_of_line_sql()
{
    return QStringLiteral("select * from \"addons\" where \"orderid\" = :orderid");
}

QString new_key_sql(const QString& generator)
{
    // The generator name is double-quoted to match its quoted lower-case creation; each run
    // advances it by 1 and returns the new value as fname.
    return QStringLiteral("select gen_id(\"") + generator + QStringLiteral("\", 1) as fname from RDB$DATABASE;");
}

// The primary key on name makes a second insert of the same name fail, which is what keeps a
// printout from being staged twice.
QString mark_sql() { return QStringLiteral("insert into \"printouts\" (\"name\") values (:name)"); }
QString marked_sql() { return QStringLiteral("select count(*) as fname from \"printouts\" where \"name\" = :name"); }
QString marks_sql() { return QStringLiteral("select \"name\" from \"printouts\""); }
QString forget_mark_sql() { return QStringLiteral("delete from \"printouts\" where \"name\" = :name"); }

QString set_shop_sql() { return QStringLiteral("update \"orders\" set \"shopid\" = :shopid where \"aa\" = :aa"); }

// order_lines is emptied before orders; printouts is not touched, so marks survive a reset.
QStringList reset_statements()
{
    return {QStringLiteral("delete from \"order_lines\""), QStringLiteral("delete from \"orders\""),
            QStringLiteral("delete from \"addons\"")};
}

QString store_data_text(const QString& street, const QString& city, const QString& zip, const QString& phone1,
                        const QString& phone2)
{
    const QChar cr(u'\r');
    // Parts end in CR alone: ("Main 1", "Town", "12345", "p1", "p2") gives "Main 1\rTown 12345\rp1
    // p2\r".
    return street + cr + city + QLatin1Char(' ') + zip + cr + phone1 + QLatin1Char(' ') + phone2 + cr;
}

// Area 800x600 with panel 200x100 gives (300, 250); a panel 300 wide in an area 101 wide gives
// -199 / 2 = -99.
QPoint centred(const QSize& area, const QSize& panel)
{
    // Integer division rounds toward zero, also for a panel wider than the area.
    return {(area.width() - panel.width()) / 2, (area.height() - panel.height()) / 2};
}

} // namespace staging
