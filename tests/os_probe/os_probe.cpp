// Test helper: one copy of a program that uses the single-instance guard, the running-copy counter or the disk
// log, driven by its command line and by commands on standard input.
//
//   os_probe lock <name> [--title=T] [--on-exist]
//                                  take the guard for <name> (application title T); prints "locked", then waits
//                                  for "exit" or EOF; --on-exist prints "exists" from the AlreadyExist event
//   os_probe count                 counts in and prints the count; "out" counts out and prints it
//   os_probe log <title>           counts in, starts the log as the data module does, prints its file name;
//                                  "log <text>" logs a line and prints "ok"
//   os_probe args <file> [args]    writes its working folder and arguments to <file>, one a line
//   os_probe exit <code>           ends with that code
// "exit" ends normally; any copy can also be killed.
#include "common/CLogDisk.h"
#include "common/widgets/JustOne.h"
#include "common/qvmtools.h"
#include "platform/os/os.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <cstdio>
#include <iostream>
#include <string>

namespace {

void say(const QString& s)
{
    std::fputs((s + QLatin1Char('\n')).toUtf8().constData(), stdout);
    std::fflush(stdout);
}

template <typename F>
void serve(F&& on_command)
{
    std::string line;
    while (std::getline(std::cin, line)) {
        const QString cmd = QString::fromStdString(line);
        if (cmd == QStringLiteral("exit"))
            return;
        on_command(cmd);
    }
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const QString mode = args.value(1);

    if (mode == QStringLiteral("lock")) {
        TXJustOne guard;
        for (const QString& a : args.mid(3)) {
            if (a.startsWith(QStringLiteral("--title=")))
                os::set_application_title(a.mid(8));
            else if (a == QStringLiteral("--on-exist"))
                guard.AlreadyExist = [](QObject*) { say(QStringLiteral("exists")); };
        }
        guard.setApplicationTitle(args.value(2));
        guard.setEnabled(true);
        say(QStringLiteral("locked"));
        serve([](const QString&) {});
        return 0;
    }
    if (mode == QStringLiteral("count")) {
        say(QString::number(instance_count(false)));
        serve([](const QString& cmd) {
            if (cmd == QStringLiteral("out"))
                say(QString::number(instance_count(true)));
        });
        return 0;
    }
    if (mode == QStringLiteral("log")) {
        os::set_application_title(args.value(2));
        TLogDisk log;
        log.setFileNameFormat(ffDateFormat);
        log.setFileSavePath(spLogDirectory);
        log.setLogWithTime(true);
        log.setIgnoreHeader(true);
        log.setContinuousWrite(true);
        log.Loaded();
        log.setActive(true);
        log.setInstance(instance_count(false));
        log.Loaded();
        say(log.LogFileName());
        serve([&log](const QString& cmd) {
            if (cmd.startsWith(QStringLiteral("log "))) {
                log.Log(cmd.mid(4));
                say(QStringLiteral("ok"));
            }
        });
        instance_count(true);
        return 0;
    }
    if (mode == QStringLiteral("args")) {
        QFile f(args.value(2));
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 2;
        QStringList lines{QDir::currentPath()};
        lines += args.mid(3);
        f.write((lines.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8());
        return 0;
    }
    if (mode == QStringLiteral("exit"))
        return args.value(2).toInt();
    return 1;
}
