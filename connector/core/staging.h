#pragma once
// The connector's staging database: its connection settings ([DB] of "efood.ini"), its tables "orders",
// "order_lines" and "addons" with the generators "gen_orders_id" and "gen_order_lines_id", and the statements
// the window runs on it. Plain functions; the window (kanitrop) holds the connection and the datasets.
#include <QSize>
#include <QPoint>
#include <QString>
#include <QStringList>

#include "common/qvmtools_sys.h"

namespace kndb { class Connection; }

namespace staging {

// "order_lines"."itemcode" of a line that is posted as the add-on item (the parsers write 0, an item).
inline constexpr int addon_itemcode = -1;

// [DB] of the connector's settings file.
struct settings {
    QString library;    // client library; empty: the database layer's default client
    QString username;   // "SYSDBA"
    QString password;   // the server's default administrator password
    QString path;       // "dbs/connector.fdb", relative to the program folder
    QString host;       // empty: a database on this computer
    int port = 3050;
};

// Reads the six keys in the order library, username, password, path, host, port, writing every missing one
// with its default. Throws tools_file_error when the file cannot be used and EConvertError for a port that is
// not a whole number.
settings read_settings(const QString& ini_file);

// True when the settings name a database file on this computer (no host, and no "host:" in the path).
bool is_local(const settings& s);
// The database as the client gets it: a local relative path is taken in the program folder.
QString database_of(const settings& s, const QString& program_folder);

// Sets the connection from the settings: client library, user, password, database, server, port, UTF8, local
// failover on.
void configure(kndb::Connection& conn, const settings& s, const QString& program_folder);

// Connects. A local database file that does not exist yet is created first (with its folder), whole as
// "<file>.new" and then moved into place, owner and group only; then every table and generator that is
// missing is created. Returns true when the database file was created here.
// Errors (no server, wrong password, unusable client) are thrown unchanged.
bool open_database(kndb::Connection& conn, const settings& s, const QString& program_folder);

// Creates the tables and generators that the database lacks; returns how many objects were created.
int create_missing_objects(kndb::Connection& conn);

// Table and generator names, in creation order.
QStringList table_names();
QStringList generator_names();
// "create table ..." / "create sequence ..." of one object.
QString create_statement(const QString& object_name);

// Statements of the window's datasets.
QString orders_sql();                 // select * from "orders"
QString order_lines_sql();            // select * from "order_lines"
QString addons_sql();                 // select * from "addons"
QString lines_of_order_sql();         // ... where "orderid" = :orderid
QString addons_of_line_sql();         // ... where "orderid" = :orderid
// select gen_id("<generator>", 1) as fname from RDB$DATABASE;
QString new_key_sql(const QString& generator);
// The marks of staged printouts: written with the orders, looked up, and dropped once the printout is gone.
QString mark_sql();          // insert into "printouts" ("name") values (:name)
QString marked_sql();        // select count(*) as fname ... where "name" = :name
QString marks_sql();         // select "name" from "printouts"
QString forget_mark_sql();   // delete from "printouts" where "name" = :name
// update "orders" set "shopid" = :shopid where "aa" = :aa
QString set_shop_sql();
// The three deletes of the reset, in order.
QStringList reset_statements();

// The text of the store panel's list: street CR city " " zip CR phone1 " " phone2 CR (lone CRs).
QString store_data_text(const QString& street, const QString& city, const QString& zip, const QString& phone1,
                        const QString& phone2);
// Top-left corner that centres a panel in an area, each half rounded toward zero.
QPoint centred(const QSize& area, const QSize& panel);

// The tools' readings of setting texts.
using ::str_to_bool;
using ::str_to_int;

} // namespace staging
