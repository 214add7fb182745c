/*
 * Runs a private Firebird server process for a test and manages its lifetime. start checks that
 * the package is installed and picks a root folder: either a temporary one the object owns, or the
 * folder given. It then picks a port, copies the packaged security database, writes firebird.conf,
 * optionally adds users through isql-fb, and calls launch. launch starts the process with FIREBIRD
 * and FIREBIRD_LOCK pointing into the root, and waits until a TCP connect succeeds. restart reuses
 * the stored root, port and TZ, and stop and the destructor end the process.
 */
#include "tests/support/firebird_server.h"
#include "tests/support/loopback.h"
#include "tests/support/test_support.h"

#include <QDir>
#include <QFile>
#include <QProcessEnvironment>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace kntest {

namespace {
const char* const server_program = "/usr/sbin/firebird";
const char* const packaged_security = "/var/lib/firebird/3.0/system/security3.fdb";

// Makes an SQL string literal by doubling each quote, so it's becomes 'it''s'.
QString sql_text(const QString& s)
{
    QString q = s;
    q.replace('\'', QStringLiteral("''"));
    return '\'' + q + '\'';
}
}

int FirebirdServer::freePort()
{
    // A socket failure gives 0, the same value bind_loopback gives when it fails, and start treats
    // both as no free port.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return 0;
    // With no backlog the socket is bound but never listens, and closing it leaves the port for
    // the server to bind.
    const int port = bind_loopback(fd);
    ::close(fd);
    return port;
}

bool FirebirdServer::listening(int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    const sockaddr_in a = loopback(port);
    // Success means something accepts on the port, which is how launch judges the server ready.
    const bool ok = ::connect(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0;
    ::close(fd);
    return ok;
}

QString FirebirdServer::start(const Options& o)
{
    // Each returned text is the reason a test skips or fails, and an empty text means success.
    if (!QFile::exists(server_program) || !QFile::exists(packaged_security))
        return QStringLiteral("the Firebird server package is not installed");
    if (running())
        return QStringLiteral("the server runs already");
    if (o.folder.isEmpty()) {
        // own_ keeps the temporary folder alive as long as this object, and it is removed with the
        // object.
        own_ = std::make_unique<QTemporaryDir>();
        if (!own_->isValid())
            return QStringLiteral("no temporary folder");
        root_ = own_->path();
    } else {
        // An absolute path keeps the config, the environment and the isql arguments independent of
        // the working folder.
        root_ = QDir(o.folder).absolutePath();
    }
    tz_ = o.tz;
    plain_wire_ = o.plain_wire;
    // The port is picked once here, and restart reuses it, so connection strings stay valid across
    // stop and restart.
    port_ = freePort();
    if (port_ <= 0)
        return QStringLiteral("no free port");
    QDir().mkpath(root_ + "/lock");
    const QString security = root_ + "/security3.fdb";
    // QFile::copy does not overwrite, so a copy left from an earlier run in a given folder is
    // removed first.
    QFile::remove(security);
    if (!QFile::copy(packaged_security, security))
        return QStringLiteral("cannot copy the security database");
    QFile::setPermissions(security, QFile::ReadOwner | QFile::WriteOwner);
    // The third argument is either empty or the line that disables wire encryption, so the relay
    // can see plain requests.
    writeFile(root_ + "/firebird.conf", QStringLiteral("RemoteServicePort = %1\nRemoteBindAddress = 127.0.0.1\n"
                                                       "SecurityDatabase = %2\nServerMode = Super\n%3")
                                            .arg(port_)
                                            .arg(security)
                                            .arg(QLatin1String(plain_wire_ ? "WireCrypt = Disabled\n" : ""))
                                            .toUtf8());
    if (!o.users.isEmpty()) {
        QString script;
        for (const User& u : o.users)
            script += QStringLiteral("create or alter user %1 password %2 using plugin Srp;\n").arg(u.name, sql_text(u.password));
        script += QStringLiteral("commit;\n");
        const QString file = root_ + "/users.sql";
        writeFile(file, script.toUtf8());
        QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner);
        QProcess isql;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // isql opens the security database file directly, with the same root and lock folder the
        // server will use.
        env.insert("FIREBIRD", root_);
        env.insert("FIREBIRD_LOCK", root_ + "/lock");
        isql.setProcessEnvironment(env);
        isql.start("isql-fb", {"-q", "-user", "SYSDBA", "-i", file, security});
        // Success needs a normal exit with code 0 within 60 s.
        const bool ok = isql.waitForFinished(60000) && isql.exitStatus() == QProcess::NormalExit && isql.exitCode() == 0;
        // The script holds passwords, so it is removed whether isql succeeded or not.
        QFile::remove(file);
        if (!ok)
            return QStringLiteral("cannot add the server's users: ") + QString::fromUtf8(isql.readAllStandardError());
    }
    return launch();
}

QString FirebirdServer::restart()
{
    // root_ is set only by start, so an empty root_ means start never got past choosing a folder.
    if (root_.isEmpty())
        return QStringLiteral("the server was never started");
    // A server that is already running counts as restarted.
    if (running())
        return QString();
    return launch();
}

QString FirebirdServer::launch()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("FIREBIRD", root_);
    env.insert("FIREBIRD_LOCK", root_ + "/lock");
    // Without a TZ option the server inherits the test's own TZ.
    if (!tz_.isEmpty())
        env.insert("TZ", QString::fromLatin1(tz_));
    srv_.setProcessEnvironment(env);
    // Merged channels let output() report both standard output and standard error.
    srv_.setProcessChannelMode(QProcess::MergedChannels);
    // If the test process dies, the server is killed along with it.
    end_with_test(srv_);
    srv_.start(server_program, {});
    if (!srv_.waitForStarted(10000))
        return QStringLiteral("the Firebird server does not start here");
    // Ready once a connect succeeds; a loaded machine may take a while.
    if (!wait_until(srv_, [&] { return listening(port_); }, 60000, 20))
        return QStringLiteral("the Firebird server does not listen: ") + output();
    return QString();
}

void FirebirdServer::stop()
{
    if (!running())
        return;
    srv_.terminate();
    // A loaded machine may keep the server busy past its shutdown wait: then it is killed.
    if (!srv_.waitForFinished(15000)) {
        srv_.kill();
        srv_.waitForFinished(15000);
    }
}

FirebirdServer::~FirebirdServer() { stop(); }

QString FirebirdServer::connection(const QString& database) const
{
    return QStringLiteral("127.0.0.1/%1:%2").arg(port_).arg(database);
}

// Reads whatever is buffered so far, and what it returns is consumed.
QString FirebirdServer::output() { return QString::fromUtf8(srv_.readAll()); }

} // namespace kntest
