#pragma once
// The database layer: a Firebird 3 connection (client library loaded at run time), datasets with
// client-side rows (query, table, in-memory table), fields, cached updates, explicit transactions.
//
// Conventions:
// - No value from outside is ever spliced into SQL: statements carry named parameters (":name").
// - Every statement runs in its own short read-committed transaction unless the caller holds one
//   (Connection::startTransaction), in which case it joins it. Reads outside it (a select that names no
//   procedure, function, package, monitoring table or context variable) share one read-only read-committed
//   transaction until the event loop turns: it sees every commit at once, as a short one would, without
//   the two synchronous page writes that each transaction's start and end cost under forced writes.
// - A lost connection is reconnected and the statement run once more (failover); any other server
//   error goes to Connection::onError, whose handler may turn it into a SilentAbort.
// - Row numbers (recNo) count from 1.
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QDateTime>
#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

namespace kndb {

class Connection;
class Dataset;
class Field;

// ---------------------------------------------------------------------------------------------
// Errors

// One error type for everything the layer reports. A server error carries Firebird's whole
// formatted message (every line of the status vector, joined by "\n"), its SQL code (negative)
// and the first ISC code; layer errors (closed dataset, field not found, update count) have
// sqlCode 0 and iscCode 0 and do not pass the connection's error event.
class DbError : public std::runtime_error {
public:
    explicit DbError(const QString& message, int sqlCode = 0, long iscCode = 0);

    QString message() const { return m_message; }
    int sqlCode() const { return m_sqlCode; }       // Firebird SQL code, e.g. -803; 0 for layer errors
    long iscCode() const { return m_iscCode; }      // first ISC code, e.g. 335544665; 0 for layer errors
    QString className() const;                      // "EDbError" (server) or "EDatabaseError" (layer)
    bool isServerError() const { return m_iscCode != 0; }
    bool isLostConnection() const;                  // network error, read/write error, shutdown, ...
    // A row (or object) that another transaction holds: deadlock, update conflict, lock conflict on a
    // no-wait transaction, lock time-out. Worth trying again later, not a fault of the statement.
    bool isUpdateConflict() const;
    // An update conflict, an object another attachment uses, or the same object changed by another
    // transaction not yet committed: a change of metadata that may succeed once the other transaction ends.
    bool isObjectHeld() const;
    std::vector<long> iscCodes() const { return m_codes; } // every ISC code of the status vector

    Dataset* dataset() const { return m_dataset; }  // the dataset it arose on, or null
    QString statement() const { return m_statement; } // the SQL text that was run, when any

    void setDataset(Dataset* d) { m_dataset = d; }
    void setStatement(const QString& s) { m_statement = s; }
    void setIscCodes(std::vector<long> c) { m_codes = std::move(c); }
    // Set once the error event has seen it, so an enclosing operation does not report it again.
    bool reported() const { return m_reported; }
    void setReported() { m_reported = true; }

private:
    QString m_message;
    int m_sqlCode = 0;
    long m_iscCode = 0;
    std::vector<long> m_codes;
    Dataset* m_dataset = nullptr;
    QString m_statement;
    bool m_reported = false;
};

// Thrown instead of a DbError when the error handler cleared `fail`: the operation is cancelled
// without a message. The top-level event loop and timer handlers swallow it.
class SilentAbort : public std::exception {
public:
    const char* what() const noexcept override { return "operation aborted"; }
};

// Messages of the layer's own errors (the data module matches words in them).
namespace msg {
QString closedDataset();                    // "Cannot perform this operation on a closed dataset"
QString fieldNotFound(const QString& name); // "Field 'X' not found"
QString updateFailed(int found);            // "Update failed. Found N records"
}

// ---------------------------------------------------------------------------------------------
// Display of values: the process's formats (common/formats/qvmformats.h: decimal and thousands
// separators, short date and long time formats) and its one rounding (qvmnumbers.h, format_float
// for a field's displayFormat).

// ---------------------------------------------------------------------------------------------
// Connection

enum class RetryMode { Raise, Reconnect, ReconnectExecute };

class Connection {
public:
    Connection();
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Settings, taken on the next connect(). An empty server opens `database` in-process (embedded
    // engine, Classic mode) unless `database` itself names a host ("host[/port]:path").
    void setServer(const QString& s) { m_server = s; }
    void setPort(int p) { m_port = p; }                     // used with a server; 3050 by default
    void setDatabase(const QString& d) { m_database = d; }
    void setUsername(const QString& u) { m_user = u; }
    void setPassword(const QString& p) { m_password = p; }
    void setClientLibrary(const QString& path) { m_library = path; } // empty: "libfbclient.so.2"
    void setCharset(const QString& c) { m_charset = c; }   // "UTF8" by default
    QString server() const { return m_server; }
    int port() const { return m_port; }
    QString database() const { return m_database; }
    QString username() const { return m_user; }
    QString password() const { return m_password; }
    QString clientLibrary() const { return m_library; }
    QString charset() const { return m_charset; }
    // What the client is handed: "server/port:database", or the database alone.
    QString attachString() const;

    // Local failover: a lost connection is reconnected and the failed operation run once more.
    void setFailover(bool on) { m_failover = on; }
    bool failover() const { return m_failover; }

    // Seconds that an attach (connect() and every failover reconnect) waits for a server that does not
    // answer, before it fails as a lost connection; 10 by default. 0 leaves the client's own limit
    // (Firebird's ConnectionTimeout, 180 s).
    void setConnectTimeout(int seconds) { m_connectTimeout = seconds < 0 ? 0 : seconds; }
    int connectTimeout() const { return m_connectTimeout; }

    // Keeps up to `statements` prepared selects and changes for reuse, by their text (0, the default, keeps
    // none): a statement run again is not prepared again. A kept statement holds what it uses, as an open
    // query does: another attachment cannot drop those tables meanwhile, and a "select *" keeps the columns
    // it was prepared with. DDL run on this connection, a statement that fails and a disconnect drop them.
    void setStatementCache(int statements);
    int statementCache() const;

    void connect();          // errors pass the error event
    void disconnect();       // rolls back a held transaction; never throws
    bool connected() const;
    // Asks the server to cancel what this connection runs now; called from another thread while a call of this
    // connection waits, which then fails with the server's cancel error. Never throws; nothing running (or no
    // attachment) is no error.
    void cancelOperation();

    // A local file opened in-process: what its path names now, against the file opened at the attach.
    // Same for a server database, an alias or a file that could not be looked up when it was opened.
    enum class FileState { Same, Replaced, Missing };
    FileState fileState() const;

    // Creates the database file (or server database) with UTF8 as default character set and
    // leaves the connection connected to it. Without forced writes the engine does not wait for
    // the disk on commit: for throw-away databases (tests) only.
    void createDatabase(int pageSize = 8192, bool forcedWrites = true);

    // Explicit transaction held by the caller: every statement and every apply of cached updates
    // on this connection joins it until commit() or rollback(). Like the short ones it is
    // read committed and does not wait for a row another transaction changed (an update conflict).
    void startTransaction();
    void commit();                                   // throws when no transaction is held
    void rollback();
    bool inTransaction() const;

    // One statement with named parameters (":name" → params[name], names without regard to case); a name
    // the map lacks is an error.
    // Returns the number of rows changed.
    int execSQL(const QString& sql, const QVariantMap& params = {});
    // First column of the first row (null when no row).
    QVariant selectValue(const QString& sql, const QVariantMap& params = {});
    // The plan Firebird chooses for a statement (":name" parameters allowed), as it reports it:
    // "PLAN (pelates INDEX (PK_PELATES))", one line per plan of the statement. Empty for statements
    // without one. The statement is prepared only, never run; errors pass the error event.
    QString plan(const QString& sql);

    // Runs an SQL script (isql syntax: ";" ends a statement, SET TERM changes the terminator,
    // COMMIT/ROLLBACK and isql-only SET commands are accepted, CREATE DATABASE/CONNECT are not).
    // Each statement commits at once. onStatementError, when set, sees each failing statement's
    // error in place of the error event and returns true to go on with the next statement, false
    // to stop (the error is thrown). Without it an error passes the error event and stops the script.
    void executeScript(const QString& script,
                       const std::function<bool(const DbError&)>& onStatementError = {});

    // Events.
    // Error event: every server error of this connection, with fail = true. Clearing fail turns
    // the error into a SilentAbort. Not called for errors that failover recovered from.
    std::function<void(Connection& sender, DbError& error, bool& fail)> onError;
    // Asked before a failover reconnect; `component` is the dataset whose operation was lost.
    std::function<void(Connection& sender, Dataset* component, RetryMode& mode)> onConnectionLost;
    // Called after a successful reconnect of the failover (tests, logging).
    std::function<void(Connection& sender)> afterReconnect;

    // Loads the client library at `path` (empty: "libfbclient.so.2") and keeps it loaded; throws
    // DbError when the file is missing or is not a Firebird 3 client.
    static void loadClientLibrary(const QString& path);

    // Firebird's version string of the client library ("LI-V3.0.11..."), empty when not loaded.
    QString clientVersion() const;

    // Points the FIREBIRD environment variable at the project's Firebird root folder when the
    // environment names none; returns the folder used (empty when none was found or it was set).
    // connect() calls it; exposed for programs that start isql-fb and for tests.
    static QString prepareEmbeddedRoot();

    struct Impl;
    Impl* impl() const { return d.get(); }

private:
    QString m_server, m_database, m_user = QStringLiteral("SYSDBA"), m_password, m_library;
    QString m_charset = QStringLiteral("UTF8");
    int m_port = 3050;
    int m_connectTimeout = 10;
    bool m_failover = false;
    std::unique_ptr<Impl> d;
};

// For a scope: errors that are a row held by another program (DbError::isUpdateConflict) do not pass
// the connection's error event but reach the caller as DbError, which rolls back and tries again later;
// every other error goes to the handler set before, which is back in place when the scope ends. For
// writers that hold a transaction while another program may hold the same rows (the posting of a sale,
// the desk marking lines printed), whose error handler would otherwise treat a busy row as fatal.
class ConflictsToCaller {
public:
    explicit ConflictsToCaller(Connection& c);
    ~ConflictsToCaller();
    ConflictsToCaller(const ConflictsToCaller&) = delete;
    ConflictsToCaller& operator=(const ConflictsToCaller&) = delete;
private:
    Connection& m_conn;
    std::function<void(Connection&, DbError&, bool&)> m_saved;
};

// Holds an explicit transaction for a scope: rolls back unless commit() was called.
class Transaction {
public:
    explicit Transaction(Connection& c);
    ~Transaction();
    void commit();
    void rollback();
private:
    Connection& m_conn;
    bool m_done = false;
};

// ---------------------------------------------------------------------------------------------
// Fields

enum class FieldType { Unknown, String, Memo, SmallInt, Integer, LargeInt, Float, Boolean, Date, Time, DateTime, Blob };
enum class FieldKind { Data, Calculated, Lookup };

class Field {
public:
    QString fieldName() const { return m_name; }
    FieldType dataType() const { return m_type; }
    FieldKind kind() const { return m_kind; }
    int size() const { return m_size; }                 // characters of a text field
    int scale() const { return m_scale; }               // below 0 for a NUMERIC or DECIMAL column (read as Float)
    bool isCalculated() const { return m_kind == FieldKind::Calculated; }
    bool isLookup() const { return m_kind == FieldKind::Lookup; }
    int index() const { return m_index; }               // position in the dataset, -1 when not in it
    Dataset& dataset() const { return *m_dataset; }

    // Presentation.
    bool visible = true;
    QString displayLabel;                               // grid title; the field name when empty
    int displayWidth = 0;                               // characters; 0 = size-based default
    QString displayFormat;                              // number pattern for Float fields
    bool readOnly = false;
    bool required = false;
    QString label() const { return displayLabel.isEmpty() ? m_name : displayLabel; }

    // Origin of a data field (filled on open from the statement's description).
    QString origin() const { return m_relation.isEmpty() ? QString() : m_relation + "." + m_origin; }
    QString relationName() const { return m_relation; }
    QString originName() const { return m_origin; }

    // Lookup field: value = lookupDataSet's lookupResultField on the row whose lookupKeyFields
    // equal this dataset's keyFields (";"-separated lists). Null when the lookup dataset is closed.
    Dataset* lookupDataSet = nullptr;
    QString keyFields, lookupKeyFields, lookupResultField;

    // Value of the active row (the current row, its edit buffer, or the row being calculated/drawn).
    QVariant value() const;
    void setValue(const QVariant& v);                   // converted to the field's type; throws on bad text
    bool isNull() const;
    void clear() { setValue(QVariant()); }

    QString asString() const;                           // null → ""
    int asInteger() const;                              // null → 0
    qint64 asLargeInt() const;
    double asFloat() const;                             // null → 0
    bool asBoolean() const;
    QDate asDate() const;
    QDateTime asDateTime() const;
    void setAsString(const QString& s);                 // "" on a non-text field stores null
    void setAsInteger(qint64 v) { setValue(QVariant(v)); }
    void setAsFloat(double v) { setValue(QVariant(v)); }
    void setAsBoolean(bool v) { setValue(QVariant(v)); }
    void setAsDateTime(const QDateTime& v) { setValue(QVariant(v)); }
    void setAsDate(const QDate& v) { setValue(QVariant(v)); }

    // Texts through the events: text() = for editing, displayText() = for grids and controls.
    QString text() const;
    QString displayText() const;
    void setText(const QString& s);                     // through onSetText, else setAsString

    // Events.
    std::function<void(Field& sender, QString& text, bool displayText)> onGetText;
    std::function<void(Field& sender, const QString& text)> onSetText;
    std::function<void(Field& sender)> onChange;

    // Default text of a value of this field's type (no events).
    QString formatValue(const QVariant& v, bool display) const;

private:
    friend class Dataset;
    Field(Dataset* ds, const QString& name, FieldType type, FieldKind kind, int size);
    Dataset* m_dataset;
    QString m_name;
    FieldType m_type;
    FieldKind m_kind;
    int m_size;
    int m_index = -1;
    bool m_persistent = false;                          // defined by the program, survives reopen
    QString m_relation, m_origin;                       // table and column of a data field
    int m_sqlType = 0, m_subType = 0, m_scale = 0;
};

// ---------------------------------------------------------------------------------------------
// Statement text and parameters

// The statement as a list of lines. Changing it closes the query and re-reads the parameter
// names; a new text takes every parameter as not given until it is set again.
class SqlText {
public:
    void clear();
    void add(const QString& line);
    SqlText& operator<<(const QString& line) { add(line); return *this; }
    void setText(const QString& text);                  // split at line breaks
    QString text() const;                               // lines joined by "\r\n"
    QStringList lines() const { return m_lines; }
    int count() const { return int(m_lines.size()); }
    QString operator[](int i) const { return m_lines.value(i); }
    bool isEmpty() const;
private:
    friend class Query;
    QStringList m_lines;
    std::function<void()> m_changed;
};

// A parameter's value. One never given (not even null) is an error when its statement runs: a statement
// whose text gained a parameter a caller does not set fails instead of reading it as null.
class Param {
public:
    QString name() const { return m_name; }
    QVariant value() const { return m_value; }
    bool isNull() const { return !m_value.isValid() || m_value.isNull(); }
    bool given() const { return m_given; }
    void setValue(const QVariant& v) { set(v); }
    void setNull() { set(QVariant()); }
    void setAsString(const QString& s) { set(s); }
    void setAsInteger(qint64 v) { set(v); }
    void setAsFloat(double v) { set(v); }
    void setAsDateTime(const QDateTime& v) { set(v); }
    void setAsDate(const QDate& v) { set(v); }
    QString asString() const { return m_value.toString(); }
    explicit Param(const QString& n) : m_name(n) {}
private:
    friend class Query;
    void set(const QVariant& v) { m_value = v; m_given = true; }
    void forget() { m_value = QVariant(); m_given = false; }
    QString m_name;
    QVariant m_value;
    bool m_given = false;
};

// Splits a statement into text with "?" markers and the parameter names in order (a name may
// repeat). Skips string literals, quoted identifiers, comments, and the body of PSQL blocks
// (EXECUTE BLOCK input declarations excepted; CREATE/ALTER/RECREATE of procedures, triggers and
// functions take no parameters).
struct ParsedSql {
    QString sql;
    QStringList names;
};
ParsedSql parseParams(const QString& sql);

// ---------------------------------------------------------------------------------------------
// Datasets

enum class DatasetState { Inactive, Browse, Edit, Insert };

struct LocateOptions {
    bool caseInsensitive = false;
    bool partialKey = false;        // text values match when the field begins with them
};

// Base of every dataset: client-side rows, fields, navigation, editing, cached updates.
class Dataset : public QObject {
    Q_OBJECT
public:
    explicit Dataset(Connection* conn = nullptr, QObject* parent = nullptr);
    ~Dataset() override;

    Connection* connection() const { return m_conn; }
    void setConnection(Connection* c) { m_conn = c; }
    QString name() const { return objectName(); }       // component name (errors, generators)
    void setName(const QString& n) { setObjectName(n); }

    // Opening. A query runs its statement and fetches every row; a table reads its table; an
    // in-memory table starts from its own rows.
    void open();
    void close();                                       // drops the rows (unposted edits and pending cached updates too)
    bool active() const;
    void setActive(bool on) { on ? open() : close(); }
    DatasetState state() const;
    // Re-reads the rows, keeping the current row (by key fields when known, else by position).
    void refresh();
    // Re-reads the current row from the database (removes it when it is gone).
    void refreshRecord();
    // Replaces the rows whose field `keyField` equals `key` by the rows of `source` (an open dataset whose result
    // holds this dataset's data fields, by name: the same statement narrowed to that key, say), as a re-read
    // would give them: calculated, filtered and in the dataset's order, the current row the first. The other
    // rows stay as they were read. Throws before any change when `source` lacks one of the fields.
    void replaceRows(const QString& keyField, const QVariant& key, const Dataset& source);

    // Fields.
    // Persistent fields: defined by the program before open; they survive reopening. A data field
    // defined so must be in the result, or open fails with "Field 'X' not found".
    Field& addField(const QString& name, FieldType type, FieldKind kind = FieldKind::Data, int size = 0);
    Field& addLookupField(const QString& name, FieldType type, const QString& keyFields,
                          Dataset* lookupDataSet, const QString& lookupKeyFields,
                          const QString& lookupResultField, int size = 0);
    Field& fieldByName(const QString& name) const;      // without regard to case; throws when missing
    Field* findField(const QString& name) const;
    std::vector<Field*> fields() const;                 // in order, data fields first as selected
    int fieldCount() const;
    Field& field(int index) const;
    QStringList fieldNames() const;

    // Navigation over the visible rows (after filter and sort). Moving while editing posts first.
    void first();
    void last();
    void next();
    void prior();
    int moveBy(int distance);
    bool eof() const;
    bool bof() const;
    bool isEmpty() const;
    int recordCount() const;                            // visible rows (all rows are fetched on open)
    int recNo() const;                                  // 1-based; 0 when empty or on a new row
    void setRecNo(int n);
    // Rows are always counted; the switch only keeps what its callers set.
    void setQueryRecCount(bool on);
    bool queryRecCount() const;

    // Search. keyFields is a ";"-separated list; values a single value or a QVariantList.
    bool locate(const QString& keyFields, const QVariant& values, LocateOptions opt = {});
    QVariant lookup(const QString& keyFields, const QVariant& values, const QString& resultFields) const;

    // Filter: an expression over the fields ("printer=3", "grammh=12 and name='x'": =, <>, <, >,
    // <=, >=, and, or, not, parentheses, 'text', numbers, null), plus an optional predicate.
    void setFilter(const QString& expr);
    QString filter() const;
    void setFiltered(bool on);
    bool filtered() const;
    void setFilterCaseInsensitive(bool on);
    std::function<bool(Dataset&)> onFilterRecord;       // applied while filtered, with the expression

    // Client-side sort by fields (";"-separated), applied whenever rows are read. Ascending; a field
    // followed by " DESC" descending. Nulls are lowest, as Firebird orders them: first in an ascending
    // key, last in a descending one. Rows equal in every key keep the order they were read in.
    void setIndexFieldNames(const QString& names);
    QString indexFieldNames() const;

    // Editing.
    void append();                                      // new row at the end
    void insert();                                      // new row before the current one
    void edit();
    void post();                                        // stores the row (at once, or into the cache)
    void cancel();
    void remove();                                      // deletes the current row
    bool modified() const;
    void setReadOnly(bool on);
    bool readOnly() const;

    // Where updates go: a table and its key. Found from the statement's first column's table and
    // that table's primary key when not set; without a key, every selected column of the row
    // identifies it.
    void setUpdatingTable(const QString& t);
    QString updatingTable() const;
    void setKeyFields(const QString& k);  // ";"-separated
    QString keyFields() const;

    // Cached updates: posted rows stay here until applyUpdates() writes them, in the order they were
    // made, in one transaction (the caller's when it holds one). Nothing is applied when one fails,
    // and the changes stay pending. Applied in the caller's transaction and that one rolled back
    // (or lost), they are pending again.
    void setCachedUpdates(bool on);
    bool cachedUpdates() const;
    bool updatesPending() const;
    void applyUpdates();
    void cancelUpdates();

    // Calculated fields.
    void setAutoCalcFields(bool on);  // also recalculate on every field change
    bool autoCalcFields() const;

    // Events.
    std::function<void(Dataset&)> afterOpen;
    std::function<void(Dataset&)> beforeInsert;
    std::function<void(Dataset&)> onNewRecord;
    std::function<void(Dataset&)> beforePost;
    std::function<void(Dataset&)> afterPost;
    std::function<void(Dataset&)> beforeDelete;
    std::function<void(Dataset&)> afterDelete;
    std::function<void(Dataset&)> beforeScroll;
    std::function<void(Dataset&)> afterScroll;
    std::function<void(Dataset&)> onCalcFields;         // calculated fields are cleared before it runs

    // Row access for grids: the value/text of a field on visible row `row` (0-based) without moving.
    QVariant valueAt(int row, const Field& f) const;
    QString displayTextAt(int row, const Field& f) const;

    // Kind of dataset, for the error handler ("query", "table", "memtable").
    virtual QString kindName() const = 0;
    // The statement text saved with an error (empty for an in-memory table).
    virtual QString statementText() const { return QString(); }

signals:
    void aboutToReset();          // rows or fields are about to be replaced (open, close, refresh, filter, sort)
    void resetDone();
    void rowChanged(int row);     // values of visible row `row` changed
    void currentChanged(int row); // cursor moved to visible row `row` (-1: none)

protected:
    // Subclasses fill the rows on open (through Impl): a query runs its statement.
    virtual void doOpen() = 0;
    // Whether post/delete reach a database (false for the in-memory table).
    virtual bool storesInDatabase() const { return true; }
    // SQL whose rows the dataset holds, with its parameter values (refresh, refreshRecord).
    virtual QString selectText() const { return QString(); }
    virtual QVariantMap selectParams() const { return {}; }

public:
    struct Impl;
    Impl* impl() const { return d.get(); }
private:
    void startRow(bool atEnd);   // append and insert
    Connection* m_conn;
    std::unique_ptr<Impl> d;
};

// A statement with named parameters. Editable: posted rows go to its updating table.
class Query : public Dataset {
    Q_OBJECT
public:
    explicit Query(Connection* conn = nullptr, QObject* parent = nullptr);
    ~Query() override;

    SqlText& sql() { return m_sql; }
    const SqlText& sql() const { return m_sql; }
    void setSql(const QString& text) { m_sql.setText(text); }

    std::vector<Param*> params();
    Param& paramByName(const QString& name);            // without regard to case; throws when missing
    Param* findParam(const QString& name);
    int paramCount();
    // Gives the parameters of these names their values; a name the statement lacks throws.
    void setParams(const QVariantMap& values);

    // Runs a statement that returns no rows (or whose rows are not wanted); the query stays closed.
    // Returns the number of rows changed.
    int execSQL();
    // Opens when the statement returns rows (a select, or an EXECUTE PROCEDURE/RETURNING with
    // output), else runs it as execSQL.
    void execute();
    int rowsAffected() const { return m_rowsAffected; }

    QString kindName() const override { return QStringLiteral("query"); }
    QString statementText() const override { return m_sql.text(); }

protected:
    void doOpen() override;
    QString selectText() const override { return m_sql.text(); }
    QVariantMap selectParams() const override;

private:
    void sqlChanged();
    void ensureParams();
    SqlText m_sql;
    std::vector<std::unique_ptr<Param>> m_params;
    std::vector<std::unique_ptr<Param>> m_retiredParams;  // kept so that pointers held by callers stay valid
    bool m_paramsStale = true;
    QString m_paramsText;                                  // the text the parameters were read from
    int m_rowsAffected = 0;
};

// Every row of one table.
class Table : public Dataset {
    Q_OBJECT
public:
    explicit Table(Connection* conn = nullptr, QObject* parent = nullptr);
    void setTableName(const QString& t) { close(); m_table = t; }
    QString tableName() const { return m_table; }
    QString kindName() const override { return QStringLiteral("table"); }
    QString statementText() const override { return selectText(); }
protected:
    void doOpen() override;
    QString selectText() const override;
private:
    QString m_table;
};

// Rows held in memory only; fields defined with addField (or taken from a loaded file).
//
// File format (UTF-8 text, one record a line, fields separated by a tab):
//   line 1:  "kndb-memtable<TAB>1"                     (format name and version)
//   fields:  "field<TAB>name<TAB>type<TAB>size"         type: string memo smallint integer largeint
//                                                        float boolean date time datetime
//   rows:    "row<TAB>value<TAB>value..."               one value per field, in field order
// Values: "\N" is null; in text "\\", "\t", "\n", "\r" stand for backslash, tab, line feed, CR;
// numbers use "."; dates "yyyy-MM-dd", times "HH:mm:ss.zzz", date-times "yyyy-MM-ddTHH:mm:ss.zzz";
// booleans "1"/"0". Lines starting with "#" and empty lines are ignored. Written atomically.
class MemTable : public Dataset {
    Q_OBJECT
public:
    explicit MemTable(QObject* parent = nullptr);
    // Loads rows from a file. A table with fields keeps them and takes the file's columns by name
    // (others ignored, missing ones null); a table without fields takes the file's definitions.
    // Opens the table. Throws DbError on an unreadable or malformed file (the table is unchanged).
    void loadFromFile(const QString& path);
    void saveToFile(const QString& path) const;         // every row (filter ignored), with field definitions
    void emptyTable();                                  // removes every row, stays open/closed as it was
    QString kindName() const override { return QStringLiteral("memtable"); }
protected:
    void doOpen() override;
    bool storesInDatabase() const override { return false; }
};

} // namespace kndb
