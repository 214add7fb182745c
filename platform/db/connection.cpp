// Connection: attach/detach, transactions, failover and the error event, scripts.
#include "platform/db/db_internal.h"
#include <QCoreApplication>
#include <algorithm>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QDeadlineTimer>
#include <cerrno>
#include <cstdlib>
#include <dlfcn.h>
#include <fcntl.h>
#include <netdb.h>
#include <optional>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Firebird;

#ifndef KN_DB_SOURCE_FIREBIRD
#define KN_DB_SOURCE_FIREBIRD ""
#endif
#ifndef KN_DB_BUILD_DIR
#define KN_DB_BUILD_DIR ""
#endif

namespace kndb {

// ---------------------------------------------------------------------------------------------
// DbError

DbError::DbError(const QString& message, int sqlCode, long iscCode)
    : std::runtime_error(message.toStdString()), m_message(message), m_sqlCode(sqlCode), m_iscCode(iscCode)
{
    // A zero code is not recorded, so m_codes holds only real client codes; isLostConnection and
    // isObjectHeld search this list as well as the main code.
    if (iscCode)
        m_codes.push_back(iscCode);
}

QString DbError::className() const
{
    return isServerError() ? QStringLiteral("EDbError") : QStringLiteral("EDatabaseError");
}

// Every code in the status vector is checked, not only the main one, so a lost link reported in a
// secondary code still counts. guarded relies on this answer to decide whether to reconnect and
// repeat the work.
bool DbError::isLostConnection() const
{
    for (long c : m_codes) {
        switch (c) {
        case isc_network_error:
        case isc_net_read_err:
        case isc_net_write_err:
        case isc_att_shutdown:
        case isc_conn_lost:
        case isc_lost_db_connection:
        case isc_shutdown:
        // The server took the connection but did not answer within the connect timeout.
        case isc_connect_reject:
        // A server that is starting or stopping cannot check a login yet (a wrong password is isc_login).
        case isc_login_error:
            return true;
        default: break;
        }
    }
    return false;
}

// Deadlocks, update conflicts and lock conflicts or timeouts all count, whether they appear as the
// main code or anywhere in the code list.
bool DbError::isUpdateConflict() const
{
    auto conflict = [](long c) {
        return c == isc_deadlock || c == isc_update_conflict || c == isc_lock_conflict || c == isc_lock_timeout;
    };
    if (conflict(m_iscCode))
        return true;
    for (long c : m_codes)
        if (conflict(c))
            return true;
    return false;
}

// Besides update conflicts, an object in use counts. So does the pair of a failed metadata update
// and a unique-key violation, but only when both codes appear; either code alone is not enough.
bool DbError::isObjectHeld() const
{
    if (isUpdateConflict())
        return true;
    auto has = [this](long code) {
        return m_iscCode == code || std::find(m_codes.begin(), m_codes.end(), code) != m_codes.end();
    };
    // A change of metadata meets another transaction's uncommitted change of the same object as a duplicate
    // row of the system tables.
    return has(isc_obj_in_use) || (has(isc_no_meta_update) && has(isc_unique_key_violation));
}

namespace msg {
QString closedDataset() { return QStringLiteral("Cannot perform this operation on a closed dataset"); }
QString fieldNotFound(const QString& name) { return QStringLiteral("Field '%1' not found").arg(name); }
QString updateFailed(int found) { return QStringLiteral("Update failed. Found %1 records").arg(found); }
}

// ---------------------------------------------------------------------------------------------
// Embedded engine root

namespace {
// Without a QCoreApplication, the program's own path is read from /proc/self/exe and its last
// segment is dropped; for example "/opt/app/bin/prog" gives "/opt/app/bin".
QString programFolder()
{
    if (QCoreApplication::instance())
        return QCoreApplication::applicationDirPath();
    return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath().section('/', 0, -2);
}

bool isRoot(const QString& dir) { return QFileInfo::exists(dir + QStringLiteral("/firebird.conf")); }
}

// A FIREBIRD variable that is already set and not empty wins, and the result is then an empty
// string. Otherwise candidates are tried in this order: program/firebird, the parent's firebird,
// further parents while inside the build tree, then the source path. The first folder that holds
// firebird.conf is exported as FIREBIRD for this process and returned.
QString Connection::prepareEmbeddedRoot()
{
    const char* env = std::getenv("FIREBIRD");
    if (env && *env)
        return QString();
    QStringList candidates;
    const QString prog = QDir::cleanPath(programFolder());
    const QString build = QDir::cleanPath(QStringLiteral(KN_DB_BUILD_DIR));
    candidates << prog + QStringLiteral("/firebird");
    QString dir = prog;
    // Up from the program's folder: one level always, further while inside the build tree.
    for (int level = 0; level < 32; ++level) {
        const QString parent = QFileInfo(dir).path();
        if (parent == dir)
            break;
        const bool inBuild = !build.isEmpty() && (dir == build || dir.startsWith(build + '/'));
        // Outside the build tree, only the first parent is tried. An empty build path makes
        // inBuild false everywhere, so the search never climbs further.
        if (level > 0 && !inBuild)
            break;
        candidates << parent + QStringLiteral("/firebird");
        if (dir == build)
            break;
        dir = parent;
    }
    candidates << QStringLiteral(KN_DB_SOURCE_FIREBIRD);
    for (const QString& c : candidates) {
        if (!c.isEmpty() && isRoot(c)) {
            const QString path = QDir::cleanPath(QFileInfo(c).absoluteFilePath());
            // The last argument of 1 overwrites any value, but only an empty FIREBIRD can reach
            // this point.
            setenv("FIREBIRD", path.toLocal8Bit().constData(), 1);
            return path;
        }
    }
    return QString();
}

// ---------------------------------------------------------------------------------------------
// Connection

Connection::Connection() : d(std::make_unique<Impl>())
{
    d->q = this;
}

Connection::~Connection()
{
    disconnect();
}

// With no server set, the database string is used exactly as given. Otherwise the form is
// host/port:path; for example, server " db1 ", port 3050 and database /data/a.fdb give
// "db1/3050:/data/a.fdb".
QString Connection::attachString() const
{
    if (m_server.trimmed().isEmpty())
        return m_database;
    return QStringLiteral("%1/%2:%3").arg(m_server.trimmed()).arg(m_port).arg(m_database);
}

bool Connection::connected() const { return bool(d->att); }

// fb_cancel_raise interrupts whatever the attachment is running. Any error from this call is
// swallowed, since there may be nothing to cancel.
void Connection::cancelOperation()
{
    if (!d->att)
        return;
    try {
        Status s(d->lib);
        d->att->cancelOperation(&s, fb_cancel_raise);
    } catch (...) {
        // Nothing to cancel, or the attachment is gone.
    }
}

// Same is also the answer when nothing is known: no attachment, or a database that is not a plain
// local file. Missing means stat failed. Replaced means the device or inode differs from the one
// recorded at attach, for example after the file was deleted and copied back.
Connection::FileState Connection::fileState() const
{
    if (!d->att || !d->fileKnown)
        return FileState::Same;
    struct stat st {};
    if (::stat(attachString().toUtf8().constData(), &st) != 0)
        return FileState::Missing;
    return quint64(st.st_dev) == d->fileDev && quint64(st.st_ino) == d->fileIno ? FileState::Same
                                                                                : FileState::Replaced;
}

// The client library is loaded once, on first use, from m_library.
void Connection::Impl::ensureLib()
{
    if (!lib)
        lib = loadClient(q->m_library);
}

namespace {

// Host and port (or service name) of a database on a server, from the settings or the connection string
// "host[/port]:path" ("[v6 address][/port]:path"); none for a local file or another form (a URL such as
// "inet://host/path" is left to the client).
struct ServerAddress {
    // Host name or address, without IPv6 brackets, ready for getaddrinfo.
    QByteArray host;
    // Port number as text, or a service name taken from the connection string.
    QByteArray service;
};

// A server from the settings wins, with the numeric port. The host must be bracketed or at least
// two characters long, so "C:/db.fdb" does not match. "[::1]/3051:/d.fdb" gives host "::1" and
// service "3051", and "srv:/d.fdb" gives "srv" and the default "3050".
std::optional<ServerAddress> serverAddress(const QString& server, int port, const QString& database)
{
    if (!server.trimmed().isEmpty())
        return ServerAddress{server.trimmed().toUtf8(), QByteArray::number(port)};
    if (database.contains(QLatin1String("://")))
        return std::nullopt;
    static const QRegularExpression form(QStringLiteral("^(\\[[^\\]]+\\]|[^/:\\[\\]]{2,})(?:/([^:/]+))?:(.+)$"));
    const auto m = form.match(database.trimmed());
    if (!m.hasMatch())
        return std::nullopt;
    QString host = m.captured(1);
    if (host.startsWith('['))
        host = host.mid(1, host.size() - 2);
    const QString service = m.captured(2).isEmpty() ? QStringLiteral("3050") : m.captured(2);
    return ServerAddress{host.toUtf8(), service.toUtf8()};
}

// Refused covers every outcome except a timed-out handshake, including an unknown host and a
// socket that cannot be created.
enum class Reach { Opened, Refused, NoAnswer };

// Opens (and closes again) a TCP connection to the server, waiting until `deadline`. The client library
// connects without a limit of its own, so a server whose packets are lost would hold the attach for the
// system's TCP retries (about two minutes): this tells that case apart first. A refused connection or an
// unknown host is left to the client, which reports it in its own words.
Reach reachServer(const ServerAddress& a, const QDeadlineTimer& deadline)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    // A name that cannot be resolved counts as Refused, so the attach still goes ahead and the
    // client reports it.
    if (getaddrinfo(a.host.constData(), a.service.constData(), &hints, &found) != 0 || !found)
        return Reach::Refused;
    Reach r = Reach::Refused;
    // Each resolved address is tried in turn, while the previous ones were refused. Both Opened
    // and NoAnswer stop the loop.
    for (addrinfo* ai = found; ai && r == Reach::Refused; ai = ai->ai_next) {
        // A non-blocking socket makes connect return EINPROGRESS, so the wait is bounded by poll
        // instead of the system's TCP retries.
        const int fd = ::socket(ai->ai_family, ai->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, ai->ai_protocol);
        if (fd < 0)
            continue;
        if (::connect(fd, ai->ai_addr, ai->ai_addrlen) == 0) {
            r = Reach::Opened;
        } else if (errno == EINPROGRESS) {
            pollfd p{fd, POLLOUT, 0};
            int n = 0;
            do {
                // The wait is recomputed from the deadline after each EINTR, and a single call
                // waits at most 60 s. A deadline already passed gives 0 at once, which counts as
                // NoAnswer.
                n = ::poll(&p, 1, int(std::min<qint64>(deadline.remainingTime(), 60000)));
            } while (n < 0 && errno == EINTR);
            if (n == 0) {
                r = Reach::NoAnswer;
            } else if (n > 0) {
                // SO_ERROR holds the result of the asynchronous connect. A nonzero value, such as
                // a refusal, leaves r as Refused so the next address is tried.
                int err = 0;
                socklen_t len = sizeof err;
                if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0)
                    r = Reach::Opened;
            }
        }
        ::close(fd);
    }
    freeaddrinfo(found);
    return r;
}

} // namespace

void Connection::Impl::attach(bool create, int pageSize, bool forcedWrites)
{
    ensureLib();
    // The connect timeout covers the TCP connect (checked here) and the server's first reply (the client's
    // own limit, given the time that is left).
    int timeout = q->m_connectTimeout;
    // A timeout of zero or less skips both the TCP probe and isc_dpb_connect_timeout.
    if (timeout > 0) {
        if (const auto a = serverAddress(q->m_server, q->m_port, q->m_database)) {
            const QDeadlineTimer deadline(qint64(timeout) * 1000);
            if (reachServer(*a, deadline) == Reach::NoAnswer) {
                DbError e(QStringLiteral("Unable to complete network request to host \"%1\".\n"
                                         "Failed to establish a connection.\n"
                                         "No answer within %2 s")
                              .arg(QString::fromUtf8(a->host))
                              .arg(timeout),
                          -902, isc_network_error);
                // Both codes are set so that isLostConnection recognises this error and guarded
                // can fail over; -902 is the SQL code the client uses for network failures.
                e.setIscCodes({isc_network_error, isc_net_connect_err});
                throw e;
            }
            // The client gets whatever time the probe left, rounded up and at least 1 s. With a 10
            // s timeout and a probe of 2.3 s, 7700 ms remain, and (7700+999)/1000 gives 8.
            timeout = int(std::max<qint64>(1, (deadline.remainingTime() + 999) / 1000));
        }
    }
    Status s(lib);
    try {
        FbRef<IXpbBuilder> dpb(lib->util->getXpbBuilder(&s, IXpbBuilder::DPB, nullptr, 0));
        if (!q->m_user.isEmpty())
            dpb->insertString(&s, isc_dpb_user_name, q->m_user.toUtf8().constData());
        if (!q->m_password.isEmpty())
            dpb->insertString(&s, isc_dpb_password, q->m_password.toUtf8().constData());
        dpb->insertString(&s, isc_dpb_lc_ctype, q->m_charset.toUtf8().constData());
        // The file name is sent as UTF-8, matching the toUtf8 conversion of the attach string
        // below.
        dpb->insertTag(&s, isc_dpb_utf8_filename);
        if (timeout > 0)
            dpb->insertInt(&s, isc_dpb_connect_timeout, timeout);
        if (create) {
            dpb->insertInt(&s, isc_dpb_page_size, pageSize);
            dpb->insertInt(&s, isc_dpb_sql_dialect, 3);
            dpb->insertString(&s, isc_dpb_set_db_charset, q->m_charset.toUtf8().constData());
            // Forced writes are only mentioned when switched off, so the server's default applies
            // otherwise.
            if (!forcedWrites)
                dpb->insertInt(&s, isc_dpb_force_write, 0);
        }
        const QByteArray where = q->attachString().toUtf8();
        att.reset(create
            ? lib->provider->createDatabase(&s, where.constData(), dpb->getBufferLength(&s), dpb->getBuffer(&s))
            : lib->provider->attachDatabase(&s, where.constData(), dpb->getBufferLength(&s), dpb->getBuffer(&s)));
        // Cleared first so a reattach to a remote database does not keep the previous file's
        // identity. It is recorded only for a plain local path that stat can read, and fileState
        // compares against it.
        fileKnown = false;
        struct stat st {};
        if (q->m_server.trimmed().isEmpty() && !serverAddress(q->m_server, q->m_port, q->m_database)
            && !q->m_database.contains(QLatin1String("://")) && ::stat(where.constData(), &st) == 0) {
            fileKnown = true;
            fileDev = quint64(st.st_dev);
            fileIno = quint64(st.st_ino);
        }
    } catch (const FbException& e) {
        // Client exceptions become DbError here, so callers and guarded only ever see DbError.
        throw makeError(lib, e.getStatus());
    }
}

// The list is swapped out first, so it is empty afterwards whatever the undo steps do. After a
// commit the steps are simply dropped. After a rollback they run newest first, and each failure is
// ignored.
void Connection::Impl::heldEnded(bool committed) noexcept
{
    std::vector<std::function<void()>> undo;
    std::swap(undo, heldUndo);
    if (committed)
        return;
    for (auto it = undo.rbegin(); it != undo.rend(); ++it) {
        try {
            (*it)();
        } catch (...) {
            // A dataset that cannot take its rows back keeps them as they are.
        }
    }
}

// The caller's transaction is rolled back and its undo steps run before the attachment goes. A
// detach that fails still releases the handle through reset.
void Connection::Impl::detach() noexcept
{
    clearCaches();
    if (held) {
        rollbackTx(held);
        heldEnded(false);
    }
    if (!att)
        return;
    try {
        Status s(lib);
        att->detach(&s);
        att.ended();
    } catch (...) {
        // A lost attachment cannot be detached: its handle is only released.
    }
    att.reset();
}

// afterReconnect is only called once the new attachment exists; a failed attach throws before it.
void Connection::Impl::reconnect()
{
    detach();
    attach(false, 0);
    if (q->afterReconnect)
        q->afterReconnect(*q);
}

// This never returns. The dataset and statement are filled only when the error lacks them. Marking
// the error as reported makes any outer guarded rethrow it untouched. If onError sets fail to
// false, a SilentAbort replaces the error.
void Connection::Impl::report(DbError& e, Dataset* ds, const QString& statement)
{
    if (!e.dataset())
        e.setDataset(ds);
    if (e.statement().isEmpty())
        e.setStatement(statement);
    e.setReported();
    bool fail = true;
    if (q->onError)
        q->onError(*q, e, fail);
    if (!fail)
        throw SilentAbort();
    throw e;
}

// Non-server errors and errors already reported pass straight through. Failover happens only on
// the first attempt, for a lost connection, with failover enabled and an attachment present. The
// work is repeated at most once, and only when no caller's transaction existed and retry is true.
// A second failure goes to report.
void Connection::Impl::guarded(Dataset* ds, const QString& statement, const std::function<void()>& work, bool retry)
{
    for (int attempt = 0;; ++attempt) {
        try {
            work();
            return;
        } catch (DbError& e) {
            if (e.reported() || !e.isServerError())
                throw;
            if (attempt == 0 && e.isLostConnection() && q->m_failover && att) {
                // Read before reconnecting, because detach rolls back and clears the held
                // transaction.
                const bool hadTx = bool(held);
                RetryMode mode = RetryMode::ReconnectExecute;
                if (q->onConnectionLost)
                    q->onConnectionLost(*q, ds, mode);
                if (mode != RetryMode::Raise) {
                    try {
                        reconnect();
                    } catch (DbError&) {
                        // Still unreachable: the handler sees the operation's own error.
                        report(e, ds, statement);
                    }
                    // Work done in the caller's transaction is gone with it: nothing to repeat.
                    if (mode == RetryMode::ReconnectExecute && !hadTx && retry)
                        continue;
                }
            }
            report(e, ds, statement);
        }
    }
}

// Server errors from the attach go through the error event. Other errors, such as a missing client
// library, are rethrown unchanged.
void Connection::connect()
{
    if (d->att)
        return;
    try {
        d->attach(false, 0);
    } catch (DbError& e) {
        if (!e.isServerError())
            throw;
        d->report(e, nullptr, QString());
    }
}

void Connection::createDatabase(int pageSize, bool forcedWrites)
{
    if (d->att)
        disconnect();
    try {
        d->attach(true, pageSize, forcedWrites);
    } catch (DbError& e) {
        if (!e.isServerError())
            throw;
        d->report(e, nullptr, QString());
    }
}

void Connection::disconnect()
{
    d->detach();
}

void Connection::loadClientLibrary(const QString& path) { loadClient(path); }

// The version function is looked up by name in the loaded client. The buffer starts zeroed, so an
// unloaded library or a missing symbol gives an empty string.
QString Connection::clientVersion() const
{
    if (!d->lib)
        return QString();
    char buf[256] = {0};
    using GetVersion = void (*)(char*);
    auto f = reinterpret_cast<GetVersion>(dlsym(d->lib->handle, "isc_get_client_version"));
    if (f)
        f(buf);
    return QString::fromLatin1(buf);
}

// Only one caller's transaction exists at a time; the connection is opened first if needed.
void Connection::startTransaction()
{
    if (d->held)
        throw DbError(QStringLiteral("A transaction is already active"));
    if (!connected())
        connect();
    d->guarded(nullptr, QString(), [&] { d->held = d->startTx(); });
}

void Connection::commit()
{
    if (!d->held)
        throw DbError(QStringLiteral("No transaction is active"));
    // The transaction is moved out before committing, so inTransaction is false even if the commit
    // fails. A failure runs the undo steps as for a rollback.
    FbRef<ITransaction> t = std::move(d->held);
    // A commit that fails is not repeated: the transaction is gone with the connection.
    try {
        d->guarded(nullptr, QString(), [&] { d->commitTx(t); }, false);
    } catch (...) {
        d->heldEnded(false);
        throw;
    }
    d->heldEnded(true);
}

void Connection::rollback()
{
    if (!d->held)
        return;
    d->rollbackTx(d->held);
    d->heldEnded(false);
}

bool Connection::inTransaction() const { return bool(d->held); }

// Named parameters are turned into positional values once, outside the work, so a repeat after
// reconnecting reuses them. The result is the count of affected rows.
int Connection::execSQL(const QString& sql, const QVariantMap& params)
{
    if (!connected())
        connect();
    const ParsedSql p = parseParams(sql);
    const std::vector<QVariant> values = bindByName(p, params);
    int n = 0;
    d->guarded(nullptr, sql, [&] { n = d->exec(p.sql, values, false).affected; });
    return n;
}

// The result is the first column of the first row, or an invalid QVariant when there are no rows.
QVariant Connection::selectValue(const QString& sql, const QVariantMap& params)
{
    if (!connected())
        connect();
    const ParsedSql p = parseParams(sql);
    const std::vector<QVariant> values = bindByName(p, params);
    QVariant v;
    d->guarded(nullptr, sql, [&] {
        Result r = d->exec(p.sql, values, true, true);
        v = r.rows.empty() || r.rows.front().empty() ? QVariant() : r.rows.front().front();
    });
    return v;
}

// Parameters are parsed but never bound: the statement is only prepared to read its plan.
QString Connection::plan(const QString& sql)
{
    if (!connected())
        connect();
    const ParsedSql p = parseParams(sql);
    QString text;
    d->guarded(nullptr, sql, [&] {
        d->reading(p.sql, [&](ITransaction*, Prepared& pr) { text = d->planOf(pr); });
    });
    return text;
}

// Results are cached per table name, an empty key list included, until clearCaches. System-table
// names are padded CHAR values, hence the trim. The name must match rdb$relation_name exactly.
QStringList Connection::Impl::primaryKey(const QString& table)
{
    auto it = primaryKeys.find(table);
    if (it != primaryKeys.end())
        return it->second;
    Result r = exec(QStringLiteral(
                        "select s.rdb$field_name from rdb$relation_constraints c "
                        "join rdb$index_segments s on s.rdb$index_name = c.rdb$index_name "
                        "where c.rdb$relation_name = ? and c.rdb$constraint_type = 'PRIMARY KEY' "
                        "order by s.rdb$field_position"),
                    {table}, true);
    QStringList keys;
    for (auto& row : r.rows)
        keys << row[0].toString().trimmed();
    primaryKeys[table] = keys;
    return keys;
}

void Connection::Impl::clearCaches() noexcept
{
    cache.clear();
    primaryKeys.clear();
    endReader();
    routinesKnown = false;
}

// Only the first cache entry holding this statement is removed; the search is linear.
void Connection::Impl::forgetPrepared(const Prepared* p)
{
    for (auto it = cache.begin(); it != cache.end(); ++it) {
        if (it->second.p.get() == p) {
            cache.erase(it);
            return;
        }
    }
}

// Negative sizes become 0. A size of 0 empties the cache at once, unless applyUpdates is in a
// batch; the batch then empties it when it ends.
void Connection::setStatementCache(int statements)
{
    d->keptStatements = std::max(0, statements);
    if (d->keptStatements == 0 && d->batchDepth == 0)
        d->cache.clear();
}

int Connection::statementCache() const
{
    return d->keptStatements;
}

// ---------------------------------------------------------------------------------------------
// Scripts

namespace {

// Block comments go first, so a "--" inside a block cannot eat the text after it. Whitespace is
// then collapsed, which lets the regular expressions below match whole statements.
QString withoutComments(const QString& st)
{
    QString s = st;
    static const QRegularExpression line(QStringLiteral("--[^\\n]*"));
    static const QRegularExpression block(QStringLiteral("/\\*.*?\\*/"), QRegularExpression::DotMatchesEverythingOption);
    s.remove(block);
    s.remove(line);
    return s.simplified();
}

// Splits a script into statements, following SET TERM.
QStringList splitScript(const QString& text)
{
    // Literals and comments are copied into the current statement untouched, so a terminator
    // inside them never splits it. For "SET TERM ^ ;", then "CREATE PROCEDURE P AS BEGIN x; END^",
    // then "SET TERM ; ^", only the procedure comes out, with its inner ";" kept.
    QStringList out;
    QString term = QStringLiteral(";");
    QString cur;
    const int n = int(text.size());
    int i = 0;
    auto flush = [&] {
        const QString st = cur.trimmed();
        cur.clear();
        if (st.isEmpty())
            return;
        // SET TERM changes the terminator and is not a statement.
        static const QRegularExpression setTerm(QStringLiteral("^SET\\s+TERM\\s+(\\S+)\\s*$"),
                                                QRegularExpression::CaseInsensitiveOption);
        auto m = setTerm.match(withoutComments(st));
        if (m.hasMatch()) {
            term = m.captured(1);
            return;
        }
        out << st;
    };
    while (i < n) {
        const QChar c = text[i];
        // A doubled quote is an escaped quote inside the literal. An unclosed literal runs to the
        // end of the text.
        if (c == '\'' || c == '"') {
            int j = i + 1;
            while (j < n) {
                if (text[j] == c) {
                    if (j + 1 < n && text[j + 1] == c) {
                        j += 2;
                        continue;
                    }
                    break;
                }
                ++j;
            }
            cur += text.mid(i, j - i + 1);
            i = j + 1;
            continue;
        }
        if (c == '-' && i + 1 < n && text[i + 1] == '-') {
            int j = text.indexOf('\n', i);
            if (j < 0)
                j = n;
            cur += text.mid(i, j - i);
            i = j;
            continue;
        }
        if (c == '/' && i + 1 < n && text[i + 1] == '*') {
            int j = text.indexOf(QStringLiteral("*/"), i + 2);
            j = j < 0 ? n : j + 2;
            cur += text.mid(i, j - i);
            i = j;
            continue;
        }
        if (text.mid(i, term.size()) == term) {
            // "SET TERM ^ ;" ends with the old terminator; so does every statement.
            flush();
            i += int(term.size());
            continue;
        }
        cur += c;
        ++i;
    }
    // A last statement without a terminator is still kept.
    flush();
    return out;
}

// isql client commands, including COMMIT and ROLLBACK, are skipped, so a script cannot end the
// connection's transactions.
bool isIsqlOnly(const QString& bare)
{
    static const QRegularExpression re(QStringLiteral(
        "^(SET\\s+(SQL\\s+DIALECT|NAMES|AUTODDL|ECHO|BAIL|LIST|STATS|HEADING|WARNINGS|WNG|COUNT|PLAN|PLANONLY|TIME|"
        "BLOBDISPLAY|BLOB|SQLDA_DISPLAY|ROWCOUNT|TERM)\\b.*|COMMIT(\\s+WORK)?|ROLLBACK(\\s+WORK)?|SHOW\\b.*)$"),
        QRegularExpression::CaseInsensitiveOption);
    return re.match(bare).hasMatch();
}
}

// Caches are cleared before and after, so no statement prepared or key looked up before the script
// is reused after it. A forbidden statement throws at once; the statements before it have already
// run.
void Connection::executeScript(const QString& script, const std::function<bool(const DbError&)>& onStatementError)
{
    if (!connected())
        connect();
    d->clearCaches();
    for (const QString& st : splitScript(script)) {
        const QString bare = withoutComments(st);
        if (bare.isEmpty() || isIsqlOnly(bare))
            continue;
        static const QRegularExpression forbidden(QStringLiteral("^(CREATE\\s+DATABASE|CONNECT)\\b"),
                                                  QRegularExpression::CaseInsensitiveOption);
        if (forbidden.match(bare).hasMatch())
            throw DbError(QStringLiteral("A script may not create or connect to a database: %1").arg(bare.left(60)));
        // Without a handler, each statement goes through guarded: failover, a repeat, and the
        // error event.
        if (!onStatementError) {
            d->guarded(nullptr, st, [&] { d->exec(st, {}, false); });
            continue;
        }
        // With a handler of its own the script's errors go to it, not to the error event.
        try {
            d->exec(st, {}, false);
        } catch (DbError& e) {
            if (e.statement().isEmpty())
                e.setStatement(st);
            // A handler that returns true lets the script go on with the next statement; false
            // rethrows the error.
            if (!onStatementError(e))
                throw;
        }
    }
    d->clearCaches();
}

// ---------------------------------------------------------------------------------------------
// Conflicts to the caller

ConflictsToCaller::ConflictsToCaller(Connection& c) : m_conn(c), m_saved(c.onError)
{
    // The wrapper skips update conflicts, leaving fail as true, so report throws them to the
    // caller. All other errors reach the previous handler. The destructor puts that handler back.
    auto inner = m_saved;
    m_conn.onError = [inner](Connection& sender, DbError& e, bool& fail) {
        if (e.isUpdateConflict())
            return;
        if (inner)
            inner(sender, e, fail);
    };
}

ConflictsToCaller::~ConflictsToCaller() { m_conn.onError = m_saved; }

// ---------------------------------------------------------------------------------------------
// Transaction guard

Transaction::Transaction(Connection& c) : m_conn(c) { c.startTransaction(); }
// Without an explicit commit or rollback, leaving the scope rolls back.
Transaction::~Transaction()
{
    if (!m_done)
        m_conn.rollback();
}
void Transaction::commit()
{
    // Set before committing, so a failed commit (which has already ended the transaction) is not
    // rolled back again by the destructor.
    m_done = true;
    m_conn.commit();
}
void Transaction::rollback()
{
    m_done = true;
    m_conn.rollback();
}

} // namespace kndb
