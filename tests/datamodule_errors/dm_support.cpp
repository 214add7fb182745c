#include "dm_support.h"

#include "common/qvmtools.h"
#include "platform/os/os.h"
#include "test_support.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QMap>
#include <QRegularExpression>
#include <QThread>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace dmtest {

namespace {
const char* const shared_var = "KN_DM2_SHARED";
}

shared_folder::shared_folder()
{
    const QByteArray v = qgetenv(shared_var);
    if (!v.isEmpty()) {
        path_ = QString::fromLocal8Bit(v);
        child_ = true;
        return;
    }
    dir_ = std::make_unique<QTemporaryDir>();
    path_ = dir_->path() + "/";
    qputenv(shared_var, path_.toLocal8Bit());
}

shared_folder::~shared_folder()
{
    if (!child_)
        qunsetenv(shared_var);
}

QString test_password() { return QStringLiteral("Pw-9x7Secret"); }

void program::prepare(const QString& db_path, bool logs) const
{
    QDir().mkpath(root);
    QDir().mkpath(root + "appdata");
    QDir().mkpath(root + "run");
    QFile::setPermissions(root + "run", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    if (logs)
        QDir().mkpath(root + "logs");
    ini_value(ini(), "DB", "path", db_path, save);
    ini_value(ini(), "DB", "password", test_password(), save);
}

void program::enter(const QStringList& args) const
{
    Tdbs::set_program_folder(root);
    Tdbs::set_program_arguments(QStringList{root + "prog"} + args);
    qputenv("XDG_DATA_HOME", QString(root + "appdata").toLocal8Bit());
    qputenv("XDG_RUNTIME_DIR", QString(root + "run").toLocal8Bit());
    qputenv("KN_MSGBOX_LOG", boxes_file().toLocal8Bit());
}

QString program::personal_ini() const { return root + "personal/" + windows_user() + "/settings.ini"; }

QStringList program::log_lines() const
{
    QStringList lines;
    QDirIterator it(root + "appdata", {"*.log"}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        lines += QString::fromUtf8(kntest::readFile(it.next())).split(QRegularExpression("\r\n|\n"), Qt::SkipEmptyParts);
    return lines;
}

QStringList program::statement_files() const
{
    QStringList files;
    for (const QString& f : QDir(root + "logs").entryList({"*.sql"}, QDir::Files, QDir::Name))
        files << root + "logs/" + f;
    return files;
}

QMap<qint64, int> program::counter() const
{
    QMap<qint64, int> counts;
    QDirIterator it(root + "run/qvm-counters", QDir::Files);
    while (it.hasNext()) {
        for (const QString& line : QString::fromUtf8(kntest::readFile(it.next())).split('\n', Qt::SkipEmptyParts)) {
            const QStringList f = line.split(' ', Qt::SkipEmptyParts);
            if (f.size() >= 3)
                counts[f.first().toLongLong()] = f.last().toInt();
        }
    }
    return counts;
}

std::unique_ptr<Tdbs> start_module(bool settings_half)
{
    auto dm = std::make_unique<Tdbs>(nullptr, false);
    if (settings_half)
        Tdbs::create_continuation() = [](Tdbs& d) { d.create_settings(); };
    else
        Tdbs::create_continuation() = nullptr;
    dm->DataModuleCreate();
    return dm;
}

QMap<QString, QString> ini_entries(const QString& file)
{
    QMap<QString, QString> out;
    QString text = QString::fromUtf8(kntest::readFile(file));
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    QString section;
    for (const QString& raw : text.split(QRegularExpression("\r\n|\n"))) {
        const QString line = raw.trimmed();
        if (line.startsWith('[') && line.endsWith(']')) {
            section = line.mid(1, line.size() - 2).toLower();
        } else if (line.contains('=')) {
            const int eq = line.indexOf('=');
            out[section + "/" + line.left(eq).trimmed().toLower()] = line.mid(eq + 1).trimmed();
        }
    }
    return out;
}

namespace {
int free_port()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
        port = ntohs(a.sin_port);
    ::close(fd);
    return port;
}

bool listening(int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(fd);
    return ok;
}
}

QString fb_server::start(const QString& folder, const QByteArray& tz)
{
    const QString server = "/usr/sbin/firebird";
    const QString security = "/var/lib/firebird/3.0/system/security3.fdb";
    if (!QFile::exists(server) || !QFile::exists(security))
        return "the Firebird server package is not installed";
    port_ = free_port();
    if (port_ <= 0)
        return "no free port";
    const QString r = QDir(folder).absolutePath();
    QDir().mkpath(r + "/lock");
    QFile::remove(r + "/security3.fdb");
    if (!QFile::copy(security, r + "/security3.fdb"))
        return "cannot copy the security database";
    QFile::setPermissions(r + "/security3.fdb", QFile::ReadOwner | QFile::WriteOwner);
    kntest::writeFile(r + "/firebird.conf", QStringLiteral("RemoteServicePort = %1\nRemoteBindAddress = 127.0.0.1\n"
                                                           "SecurityDatabase = %2/security3.fdb\nServerMode = Super\n")
                                                .arg(port_)
                                                .arg(r)
                                                .toUtf8());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("FIREBIRD", r);
    env.insert("FIREBIRD_LOCK", r + "/lock");
    kntest::writeFile(r + "/user.sql", QStringLiteral("create or alter user SYSDBA password '%1' using plugin Srp; commit;")
                                           .arg(test_password())
                                           .toUtf8());
    QProcess isql;
    isql.setProcessEnvironment(env);
    isql.start("isql-fb", {"-q", "-user", "SYSDBA", "-i", r + "/user.sql", r + "/security3.fdb"});
    if (!isql.waitForFinished(30000) || isql.exitCode() != 0)
        return "cannot set the server's user: " + QString::fromUtf8(isql.readAllStandardError());
    QFile::remove(r + "/user.sql");
    if (!tz.isEmpty())
        env.insert("TZ", QString::fromLatin1(tz));
    srv_.setProcessEnvironment(env);
    srv_.setProcessChannelMode(QProcess::MergedChannels);
    srv_.start(server, {});
    if (!srv_.waitForStarted(10000))
        return "the Firebird server does not start here";
    for (int i = 0; i < 100 && !listening(port_); ++i)
        QThread::msleep(100);
    if (!listening(port_))
        return "the Firebird server does not listen: " + QString::fromUtf8(srv_.readAll());
    return {};
}

fb_server::~fb_server()
{
    if (srv_.state() != QProcess::NotRunning) {
        srv_.terminate();
        if (!srv_.waitForFinished(10000))
            srv_.kill();
        srv_.waitForFinished(5000);
    }
}

QByteArray zone_ahead(int hours)
{
    // POSIX zones count west of Greenwich: "XXX-3" is three hours ahead of UTC.
    const int ahead = QDateTime::currentDateTime().offsetFromUtc() + hours * 3600;
    const int a = std::abs(ahead);
    return QStringLiteral("XXX%1%2:%3")
        .arg(ahead >= 0 ? "-" : "+")
        .arg(a / 3600)
        .arg((a % 3600) / 60, 2, 10, QLatin1Char('0'))
        .toLatin1();
}

}  // namespace dmtest
