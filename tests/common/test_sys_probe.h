#pragma once
// Drives copies of tests/os_probe: each copy is a real separate process with its own private runtime and data
// folders given through the environment.
#include "tests/support/test_support.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <memory>

namespace kntest {

inline QString probePath()
{
    return buildDir() + QStringLiteral("/tests/os_probe/os_probe");
}

// Sets an environment variable of this process for one scope.
class EnvScope {
public:
    EnvScope(const char* name, const QString& value) : name_(name), had_(qEnvironmentVariableIsSet(name)), old_(qgetenv(name))
    {
        qputenv(name, value.toLocal8Bit());
    }
    ~EnvScope()
    {
        if (had_)
            qputenv(name_, old_);
        else
            qunsetenv(name_);
    }
    EnvScope(const EnvScope&) = delete;
    EnvScope& operator=(const EnvScope&) = delete;

private:
    const char* name_;
    bool had_;
    QByteArray old_;
};

class Probe {
public:
    Probe(const QString& program, const QStringList& args, const QProcessEnvironment& env)
    {
        p_.setProgram(program);
        p_.setArguments(args);
        p_.setProcessEnvironment(env);
        p_.start();
        p_.waitForStarted(10000);
    }
    Probe(const QStringList& args, const QProcessEnvironment& env) : Probe(probePath(), args, env) {}
    ~Probe()
    {
        if (p_.state() != QProcess::NotRunning) {
            p_.write("exit\n");
            p_.closeWriteChannel();
            if (!p_.waitForFinished(5000)) {
                p_.kill();
                p_.waitForFinished(5000);
            }
        }
    }
    // The next line of its standard output (without the line end); empty when none came in time.
    QString line(int ms = 10000)
    {
        while (!p_.canReadLine()) {
            if (p_.state() == QProcess::NotRunning || !p_.waitForReadyRead(ms))
                break;
        }
        if (!p_.canReadLine())
            return {};
        return QString::fromUtf8(p_.readLine()).trimmed();
    }
    void send(const QString& command)
    {
        p_.write((command + QLatin1Char('\n')).toUtf8());
        p_.waitForBytesWritten(5000);
    }
    // Ends it with SIGKILL and reaps it.
    void kill()
    {
        p_.kill();
        p_.waitForFinished(10000);
    }
    bool finished(int ms = 10000) { return p_.state() == QProcess::NotRunning || p_.waitForFinished(ms); }
    bool running() const { return p_.state() != QProcess::NotRunning; }
    int exitCode() const { return p_.exitCode(); }
    QProcess::ExitStatus exitStatus() const { return p_.exitStatus(); }
    QByteArray allOutput() { return p_.readAllStandardOutput() + p_.readAllStandardError(); }
    qint64 pid() const { return p_.processId(); }

private:
    QProcess p_;
};

}  // namespace kntest
