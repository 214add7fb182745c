#pragma once
// A Firebird server of the test's own on 127.0.0.1: the packaged server (/usr/sbin/firebird, Super mode)
// run from a private root folder with its own port, its own security database (a copy of the packaged one
// with the users the test names) and its own lock folder. It can be stopped and started again (same port,
// same root) to show what clients do while their server is gone; it is ended when the object goes.
#include <QByteArray>
#include <QList>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <memory>

namespace kntest {

class FirebirdServer {
public:
    struct User {
        QString name;
        QString password;
    };
    struct Options {
        QString folder;         // the root folder; empty: a temporary one of the object's own
        QList<User> users;      // created (or given this password) in the server's security database
        QByteArray tz;          // the server process's TZ, when not empty
        bool plain_wire = false;  // no wire encryption: a relay in between can read the requests
    };

    FirebirdServer() = default;
    ~FirebirdServer();
    FirebirdServer(const FirebirdServer&) = delete;
    FirebirdServer& operator=(const FirebirdServer&) = delete;

    // Prepares the root folder and starts the server, returning once it accepts connections. Empty when it
    // does; otherwise why not (the server package is missing, it does not start: the test skips).
    QString start(const Options& options);
    // Starts the stopped server again on the same port and root, returning once it accepts connections.
    QString restart();
    // Ends the server (killed when it is slow to stop) and returns once it is gone; nothing listens on the
    // port afterwards.
    void stop();

    bool running() const { return srv_.state() != QProcess::NotRunning; }
    qint64 pid() const { return srv_.processId(); }
    int port() const { return port_; }
    QString root() const { return root_; }
    // "127.0.0.1/port:path", the connection string of a database file on this server.
    QString connection(const QString& database) const;
    // What the server wrote, for a message when it fails.
    QString output();

    // A TCP port on 127.0.0.1 that nothing listens on now.
    static int freePort();
    // Whether a TCP connect to 127.0.0.1:port succeeds.
    static bool listening(int port);

private:
    QString launch();
    std::unique_ptr<QTemporaryDir> own_;
    QString root_;
    QByteArray tz_;
    bool plain_wire_ = false;
    QProcess srv_;
    int port_ = 0;
};

} // namespace kntest
