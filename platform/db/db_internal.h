#pragma once
// Internals of the database layer: the loaded client library, statement execution, row storage.
#include "platform/db/db.h"
#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QSet>
#include <firebird/Interface.h>
#include <map>
#include <memory>
#include <type_traits>

namespace kndb {

// One loaded client library (kept loaded for the life of the process).
struct ClientLib {
    void* handle = nullptr;
    Firebird::IMaster* master = nullptr;
    Firebird::IUtil* util = nullptr;
    Firebird::IProvider* provider = nullptr;
    long (*sqlcode)(const intptr_t*) = nullptr;
    QString path;
};
// Loads (once) the library at `path` (empty: the system's default client). Throws DbError.
ClientLib* loadClient(const QString& path);

// Status holder that throws Firebird::FbException on errors.
struct Status {
    explicit Status(ClientLib* lib) : raw(lib->master->getStatus()), st(raw) {}
    ~Status() { raw->dispose(); }
    Firebird::IStatus* raw;
    Firebird::ThrowStatusWrapper st;
    Firebird::ThrowStatusWrapper* operator&() { return &st; }
};

// Owner of one reference to a Firebird interface (attachment, transaction, statement, metadata and its
// builder, result set, blob, XPB builder): released when the owner goes, on every path, also when a call
// in between throws. The calls that end an interface (free, close, commit, rollback, detach) release it
// themselves when they succeed; after such a call `ended()` lets go of it without releasing it again.
template <class T>
class FbRef {
public:
    FbRef() = default;
    explicit FbRef(T* p) noexcept : p_(p) {}
    ~FbRef() { reset(); }
    FbRef(FbRef&& o) noexcept : p_(o.p_) { o.p_ = nullptr; }
    FbRef& operator=(FbRef&& o) noexcept
    {
        if (this != &o) {
            reset();
            p_ = o.p_;
            o.p_ = nullptr;
        }
        return *this;
    }
    FbRef(const FbRef&) = delete;
    FbRef& operator=(const FbRef&) = delete;

    T* get() const noexcept { return p_; }
    T* operator->() const noexcept { return p_; }
    explicit operator bool() const noexcept { return p_ != nullptr; }
    // Releases the interface held (if any) and holds `p` instead.
    void reset(T* p = nullptr) noexcept
    {
        T* old = p_;
        p_ = p;
        if (old)
            drop(old);
    }
    // The interface was released by the call that ended it.
    void ended() noexcept { p_ = nullptr; }

private:
    static void drop(T* p) noexcept
    {
        if constexpr (std::is_base_of_v<Firebird::IDisposable, T>)
            p->dispose();
        else
            p->release();
    }
    T* p_ = nullptr;
};

// Converts a Firebird status to a DbError: whole formatted text, SQL code, ISC codes.
DbError makeError(ClientLib* lib, Firebird::IStatus* status);

// Description of one result column.
struct Column {
    QString name;       // alias as the statement gives it
    QString relation;   // table, empty for expressions
    QString field;      // column of that table
    unsigned type = 0;  // SQL_* without the null bit
    int subType = 0;
    int scale = 0;
    unsigned length = 0;
    unsigned charset = 0;
    FieldType fieldType = FieldType::Unknown;
    int size = 0;       // characters of text columns
};

struct Result {
    std::vector<Column> columns;
    std::vector<std::vector<QVariant>> rows;
    int affected = 0;
};

// A prepared statement of one attachment.
struct Prepared {
    ClientLib* lib = nullptr;
    FbRef<Firebird::IStatement> stmt;
    unsigned type = 0;          // isc_info_sql_stmt_*
    bool hasOutput = false;
    std::vector<Column> columns;
    // May run in the connection's shared read transaction: -1 not yet decided, 0 no, 1 yes.
    int sharedRead = -1;
    ~Prepared();
};

struct Connection::Impl {
    Connection* q = nullptr;
    ClientLib* lib = nullptr;
    FbRef<Firebird::IAttachment> att;
    FbRef<Firebird::ITransaction> held;         // the caller's explicit transaction
    // Reads outside the caller's transaction share one read-only read-committed transaction until the event
    // loop turns (or a second has passed): every transaction started costs the engine a synchronous write of
    // the header page and one of the transaction page, while a read-only read-committed one holds back no
    // garbage collection and still sees every commit at once.
    FbRef<Firebird::ITransaction> reader;
    QElapsedTimer readerAge;
    std::unique_ptr<QObject> readerContext;     // the queued end of the reader goes with the connection
    QSet<QString> routines;                     // procedures, functions and packages, as the database names them
    bool routinesKnown = false;
    std::map<QString, QStringList> primaryKeys; // table → key columns
    // Statements kept for reuse by their text: changes during a batch, and selects and changes while
    // keptStatements > 0 (the least recently used go first).
    struct Kept {
        std::shared_ptr<Prepared> p;
        quint64 used = 0;
    };
    std::map<QString, Kept> cache;
    quint64 uses = 0;
    int keptStatements = 0;
    int batchDepth = 0;
    // The file a local attachment opened (device and inode), to tell when its path names another one.
    bool fileKnown = false;
    quint64 fileDev = 0, fileIno = 0;
    // Cached updates applied inside the held transaction: run (latest first) when it is rolled
    // back or lost, so those changes are pending again; dropped on commit.
    std::vector<std::function<void()>> heldUndo;
    void heldEnded(bool committed) noexcept;

    void ensureLib();
    void attach(bool create, int pageSize, bool forcedWrites = true);
    void detach() noexcept;
    void reconnect();

    // Raw operations: throw DbError (not yet reported).
    std::shared_ptr<Prepared> prepare(Firebird::ITransaction* tra, const QString& sql);
    Result run(Firebird::ITransaction* tra, Prepared& p, const std::vector<QVariant>& params, bool fetch);
    QString planOf(Prepared& p);
    FbRef<Firebird::ITransaction> startTx(bool readOnly = false);
    // The shared read transaction, started when there is none (or it is a second old).
    Firebird::ITransaction* readTx();
    void endReader() noexcept;
    // Whether a prepared statement only reads: a select (not "with lock") that names no procedure, function
    // or package, no monitoring table and no context variable; decided once per prepared statement.
    bool onlyReads(Prepared& p, const QString& sql);
    // What the text alone tells: a select or "with", no monitoring table, no context variable (kept by text).
    bool textOnlyReads(const QString& sql);
    QHash<QString, bool> readsByText;
    // Prepares `sql` and runs `work` with it: in the held transaction, else in the shared read transaction
    // when the statement only reads, else in a short one committed afterwards. A read that turns out to write
    // (Firebird refuses it in the read-only transaction) runs again in a short one.
    void reading(const QString& sql, const std::function<void(Firebird::ITransaction*, Prepared&)>& work);
    // Commits; a transaction that cannot commit is rolled back (or released) and the error thrown.
    void commitTx(FbRef<Firebird::ITransaction>& tra);
    void rollbackTx(FbRef<Firebird::ITransaction>& tra) noexcept;
    // Commits or rolls back; a transaction gone with its attachment is only released.
    void endQuietly(FbRef<Firebird::ITransaction>& tra, bool commit) noexcept;

    // Runs `work` with a transaction: the held one, or a short one committed afterwards.
    void inTransaction(const std::function<void(Firebird::ITransaction*)>& work);
    // One statement with positional values (after parseParams), in a transaction as above.
    Result exec(const QString& sql, const std::vector<QVariant>& params, bool fetch, bool requireRows = false);

    // Error handling of a whole operation: failover (reconnect and run once more), then the
    // error event. Errors already reported pass unchanged.
    void guarded(Dataset* ds, const QString& statement, const std::function<void()>& work, bool retry = true);
    [[noreturn]] void report(DbError& e, Dataset* ds, const QString& statement);

    QStringList primaryKey(const QString& table);
    void clearCaches() noexcept;  // kept statements, keys, routine names; the reads' transaction ends
    void forgetPrepared(const Prepared* p);
};

// Binds named parameter values to the positional markers of a parsed statement.
std::vector<QVariant> bindByName(const ParsedSql& p, const QVariantMap& values);

// Conversions shared by fields and parameters.
QVariant convertTo(FieldType t, const QVariant& v, const QString& fieldName); // throws DbError
int compareValues(const QVariant& a, const QVariant& b, bool caseInsensitive);
QString fieldTypeName(FieldType t);
FieldType fieldTypeFromName(const QString& n, bool* ok);

} // namespace kndb

namespace kndb {

struct FilterNode;

struct DsRow {
    std::vector<QVariant> v;        // one slot per field (lookup slots unused)
    std::vector<QVariant> orig;     // data values as the database holds them
    enum Cache { Clean, Inserted, Modified, Deleted } cache = Clean;
    quint64 seq = 0;                // order of the first pending change
};
using RowPtr = std::shared_ptr<DsRow>;

struct Dataset::Impl {
    Dataset* q = nullptr;
    DatasetState state = DatasetState::Inactive;
    bool eof = true, bof = true;
    bool queryRecCount = false, filtered = false, filterCI = false, readOnly = false;
    bool cached = false, autoCalc = true;
    QString filterText, indexFields, updatingTable, keyFieldsText;
    QString ownTable;                               // a table dataset's table
    std::shared_ptr<FilterNode> filterExpr;

    std::vector<std::unique_ptr<Field>> allFields;  // every field object ever made (pointers stay valid)
    std::vector<Field*> fields;                     // the dataset's fields, by index
    std::vector<size_t> calcSlots;                  // indexes of the calculated ones (reindex)
    std::vector<RowPtr> rows;                       // every row as read (cached deletions included)
    std::vector<RowPtr> view;                       // visible rows (filter, sort)
    int cur = -1;
    RowPtr buf;                                     // edit or insert buffer
    int insertAt = -1;
    quint64 seq = 0;
    quint64 generation = 0;                         // bumped whenever the rows are replaced

    // The row that field access reads instead of the current one (calculation, grid drawing).
    DsRow* over = nullptr;
    int overRecNo = 0;
    bool inCalc = false;

    void checkActive() const;
    void checkBrowse();                             // posts a pending edit
    DsRow* activeRow() const;
    Field* find(const QString& name) const;
    void reindex();
    void persistentOnly();                          // field list of a closed dataset
    bool hasCalc() const;
    void recalc(DsRow& r, int recNo, bool fresh = false);   // fresh: a row just read, nothing to clear
    void rebuildView();                             // filter + sort over rows
    void resetView();                               // rebuildView with the model told, cursor to the first row
    bool passes(DsRow& r, int recNo);
    void sortView();
    struct SortKey {
        size_t slot;
        bool descending;
    };
    std::vector<SortKey> sortKeys() const;          // the index fields' slots; throws on an unknown field
    static bool before(const std::vector<SortKey>& keys, const DsRow& a, const DsRow& b);
    QVariant lookupValue(const Field& f, DsRow& r) const;
    bool matches(DsRow& r, const std::vector<Field*>& keys, const QVariantList& vals, LocateOptions o) const;
    std::vector<Field*> fieldList(const QString& names) const;
    void setCursor(int pos, bool events);

    // Database side.
    Connection::Impl& conn() const;
    // Runs the select of the dataset; false when the statement has no result (then `affected`).
    bool fetch(Result& out, bool allowNoRows, int* affected);
    void load(Result&& r);                          // replaces fields and rows
    void openFromDatabase();
    QString table() const;
    std::vector<Field*> tableFields() const;
    std::vector<Field*> keyFields() const;
    void writeRow(Firebird::ITransaction* tra, DsRow& r, DsRow::Cache kind, std::vector<QVariant>* returned);
    void applyReturned(DsRow& r, const std::vector<QVariant>& returned);
};

// Tells the model that rows are being replaced, also when the change throws half way.
struct ResetScope {
    Dataset* q;
    explicit ResetScope(Dataset* d) : q(d) { emit q->aboutToReset(); }
    ~ResetScope() { emit q->resetDone(); }
};

std::shared_ptr<FilterNode> parseFilter(const QString& text);      // throws DbError
QVariant evalFilter(const FilterNode& n, Dataset& ds, bool caseInsensitive);

} // namespace kndb
