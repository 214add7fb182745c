// The whole road with both real programs in a program folder made as the demo makes it: the CPU an idle desk
// uses, then, for ORDERS efood printouts, the time from the printout file written to its last ticket job
// written, and how much of it the two programs spent working (their CPU time) rather than waiting for their
// timers' next tick.
//   road_bench [ORDERS] [IDLE_SECONDS]      (default 20 orders, 60 s idle)
#include "bench_support.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <functional>
#include <csignal>
#include <cstdio>
#include <unistd.h>
#include <vector>

using benchdata::median;
using benchdata::p90;

namespace {

// utime + stime of a process, in seconds.
double cpu_seconds(qint64 pid)
{
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray s = f.readAll();
    const QList<QByteArray> fields = s.mid(s.lastIndexOf(')') + 2).split(' ');
    // Fields after the command: state is the 3rd of the whole line; utime and stime are the 14th and 15th.
    return (fields.value(11).toDouble() + fields.value(12).toDouble()) / double(::sysconf(_SC_CLK_TCK));
}

int count(const QString& folder, const QString& printer)
{
    return int(QDir(folder).entryList({"*_" + printer + ".pdf"}, QDir::Files).size());
}

bool wait_for(const std::function<bool()>& ready, int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
        if (ready())
            return true;
        QThread::msleep(5);
    }
    return ready();
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int orders = argc > 1 ? std::atoi(argv[1]) : 20;
    const int idle = argc > 2 ? std::atoi(argv[2]) : 60;

    QTemporaryDir dir;
    const QString root = dir.path() + "/prog/", prints = root + "prints/";
    QProcess make;
    make.setProcessChannelMode(QProcess::ForwardedChannels);
    make.start("/bin/bash", {QStringLiteral(KN_SOURCE_DIR "/scripts/program-folder"), QStringLiteral(KN_BUILD_DIR), root});
    make.waitForFinished(300000);
    if (make.exitCode() != 0)
        return 1;
    QDir().mkpath(dir.path() + "/run");
    QFile::setPermissions(dir.path() + "/run", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
    e.insert("QT_QPA_PLATFORM", "offscreen");
    e.insert("KN_PRINT_TO_PDF", prints);
    e.insert("KN_MSGBOX_LOG", root + "logs/messages.log");
    e.insert("XDG_RUNTIME_DIR", dir.path() + "/run");
    e.insert("XDG_DATA_HOME", dir.path() + "/data");
    e.insert("LC_ALL", "el_GR.UTF-8");
    QProcess connector, desk;
    for (QProcess* p : {&connector, &desk}) {
        p->setProcessEnvironment(e);
        p->setWorkingDirectory(root);
        p->setProcessChannelMode(QProcess::ForwardedChannels);
    }
    connector.start(root + "kanitro", {});
    desk.start(root + "dirarovuzur", {});
    wait_for([&] { return QFileInfo::exists(root + "dbs/connector.fdb"); }, 90000);
    QThread::sleep(5);

    // An idle desk: nothing to print, the poll every 2 s and the reload every 30 s.
    const double idle0 = cpu_seconds(desk.processId());
    QElapsedTimer idle_timer;
    idle_timer.start();
    QThread::sleep(unsigned(idle));
    const double idle_cpu = cpu_seconds(desk.processId()) - idle0;
    const double idle_wall = idle_timer.elapsed() / 1000.0;

    // Orders one after the other, each with its own order number, dated now.
    QFile sample(QStringLiteral(KN_SOURCE_DIR "/tests/connector_parsers/printouts/efood_card_bom.txt"));
    sample.open(QIODevice::ReadOnly);
    const QString text = QString::fromUtf8(sample.readAll());
    std::vector<double> latency, own;
    for (int i = 0; i < orders; ++i) {
        wait_for([&] { return !QFileInfo::exists(root + "print.prn"); }, 30000);
        const int kitchen = count(prints, "Kitchen"), bar = count(prints, "Bar");
        QString order = text;
        order.replace("15/03/2024 20:15", QDateTime::currentDateTime().toString("dd/MM/yyyy HH:mm"));
        order.replace("48213377", QString::number(70000000 + i));
        QFile part(root + ".print.part");
        part.open(QIODevice::WriteOnly);
        part.write(order.toUtf8());
        part.close();
        const double cpu0 = cpu_seconds(connector.processId()) + cpu_seconds(desk.processId());
        QElapsedTimer t;
        t.start();
        QFile::rename(root + ".print.part", root + "print.prn");
        if (!wait_for([&] { return count(prints, "Kitchen") > kitchen && count(prints, "Bar") > bar; }, 60000)) {
            std::fprintf(stderr, "order %d: no tickets within a minute\n", i);
            continue;
        }
        latency.push_back(t.elapsed() / 1000.0);
        own.push_back(cpu_seconds(connector.processId()) + cpu_seconds(desk.processId()) - cpu0);
    }

    std::printf("idle desk: %.2f s of CPU in %.0f s, %.2f %% of one core\n", idle_cpu, idle_wall, 100.0 * idle_cpu / idle_wall);
    std::printf("printout written to its last ticket written, %zu orders: median %.2f s, p90 %.2f s\n", latency.size(),
                median(latency), p90(latency));
    std::printf("the programs' own work (CPU of both) per order: median %.3f s, p90 %.3f s, %.1f %% of the median time\n",
                median(own), p90(own), 100.0 * median(own) / std::max(median(latency), 1e-9));
    std::printf("the timers' cadence (the rest): median %.2f s\n", median(latency) - median(own));
    for (QProcess* p : {&connector, &desk}) {
        ::kill(pid_t(p->processId()), SIGTERM);
        p->waitForFinished(30000);
    }
    return 0;
}
