// The whole road with both real programs in a program folder made as the demo makes it: the CPU an idle desk
// uses, then, for ORDERS efood printouts written at random moments (a pause of 0 to 6 s after the previous
// order's tickets, drawn from SEED), the time from the printout file written to its last ticket job written,
// the moments of the steps between (the file taken, the printout's copy printed, the first ticket), and how
// much of it the two programs spent working (their CPU time) rather than waiting for their timers' next tick.
// As a shop's orders do, each meets the programs' timers at any point of their cycles.
//   road_bench [ORDERS] [IDLE_SECONDS] [SEED]      (default 20 orders, 60 s idle, seed 1)
#include "bench/support/bench_support.h"
#include "tests/support/wait.h"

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
#include <random>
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

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int orders = argc > 1 ? std::atoi(argv[1]) : 20;
    const int idle = argc > 2 ? std::atoi(argv[2]) : 60;
    const unsigned seed = argc > 3 ? unsigned(std::atoi(argv[3])) : 1u;
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> pause_ms(0, 5999);

    QTemporaryDir dir;
    const QString root = dir.path() + "/prog/", prints = root + "prints/";
    QProcess make;
    make.setProcessChannelMode(QProcess::ForwardedChannels);
    make.start("/bin/bash", {QStringLiteral(KN_SOURCE_DIR "/scripts/program-folder"), QStringLiteral(KN_BUILD_DIR), root});
    make.waitForFinished(300000);
    if (make.exitCode() != 0)
        return 1;
    std::printf("program folder %s, logs in %s\n", qPrintable(root), qPrintable(dir.path() + "/data"));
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
    kntest::wait_until([&] { return QFileInfo::exists(root + "dbs/connector.fdb"); }, 90000, 5);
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
    std::vector<double> latency, own, own_connector, own_desk, taken, copied, first_ticket;
    for (int i = 0; i < orders; ++i) {
        kntest::wait_until([&] { return !QFileInfo::exists(root + "print.prn"); }, 30000, 5);
        QThread::msleep(unsigned(pause_ms(random)));
        const int kitchen = count(prints, "Kitchen"), bar = count(prints, "Bar"), printouts = count(prints, "Printouts");
        QString order = text;
        order.replace("15/03/2024 20:15", QDateTime::currentDateTime().toString("dd/MM/yyyy HH:mm"));
        order.replace("48213377", QString::number(70000000 + i));
        QFile part(root + ".print.part");
        part.open(QIODevice::WriteOnly);
        part.write(order.toUtf8());
        part.close();
        const double connector0 = cpu_seconds(connector.processId()), desk0 = cpu_seconds(desk.processId());
        QElapsedTimer t;
        t.start();
        QFile::rename(root + ".print.part", root + "print.prn");
        // The steps as they come: the file taken, its copy printed, a first ticket, the last.
        double at_taken = -1, at_copied = -1, at_first = -1;
        const bool done = kntest::wait_until(
            [&] {
                const double now = t.elapsed() / 1000.0;
                if (at_taken < 0 && !QFileInfo::exists(root + "print.prn"))
                    at_taken = now;
                if (at_copied < 0 && count(prints, "Printouts") > printouts)
                    at_copied = now;
                const bool k = count(prints, "Kitchen") > kitchen, b = count(prints, "Bar") > bar;
                if (at_first < 0 && (k || b))
                    at_first = now;
                return k && b;
            },
            90000, 5);
        if (!done) {
            std::fprintf(stderr, "order %d: no tickets within 90 s\n", i);
            continue;
        }
        const double total = t.elapsed() / 1000.0;
        const double connector_cpu = cpu_seconds(connector.processId()) - connector0, desk_cpu = cpu_seconds(desk.processId()) - desk0;
        const double cpu = connector_cpu + desk_cpu;
        latency.push_back(total);
        own.push_back(cpu);
        own_connector.push_back(connector_cpu);
        own_desk.push_back(desk_cpu);
        taken.push_back(at_taken);
        copied.push_back(at_copied);
        first_ticket.push_back(at_first);
        std::printf("order %2d: taken %5.2f s, copy printed %5.2f s, first ticket %5.2f s, last %5.2f s, CPU %.2f + %.2f s\n", i,
                    at_taken, at_copied, at_first, total, connector_cpu, desk_cpu);
        std::fflush(stdout);
    }

    std::printf("idle desk: %.2f s of CPU in %.0f s, %.2f %% of one core\n", idle_cpu, idle_wall, 100.0 * idle_cpu / idle_wall);
    const auto max = [](const std::vector<double>& v) { return v.empty() ? 0.0 : *std::max_element(v.begin(), v.end()); };
    std::printf("printout written to its last ticket written, %zu orders at random moments (seed %u): median %.2f s, p90 %.2f s, "
                "max %.2f s\n", latency.size(), seed, median(latency), p90(latency), max(latency));
    std::printf("  the file taken: median %.2f s, p90 %.2f s, max %.2f s\n", median(taken), p90(taken), max(taken));
    std::printf("  its copy printed: median %.2f s, p90 %.2f s, max %.2f s\n", median(copied), p90(copied), max(copied));
    std::printf("  the first ticket: median %.2f s, p90 %.2f s, max %.2f s\n", median(first_ticket), p90(first_ticket),
                max(first_ticket));
    std::printf("the programs' own work (CPU of both) per order: median %.3f s, p90 %.3f s, max %.3f s, %.1f %% of the median time\n",
                median(own), p90(own), max(own), 100.0 * median(own) / std::max(median(latency), 1e-9));
    std::printf("  of which the connector median %.3f s (p90 %.3f s), the desk median %.3f s (p90 %.3f s)\n", median(own_connector),
                p90(own_connector), median(own_desk), p90(own_desk));
    std::vector<double> waiting;
    for (size_t k = 0; k < latency.size(); ++k)
        waiting.push_back(latency[k] - own[k]);
    std::printf("the timers' cadence (the rest): median %.2f s, p90 %.2f s, max %.2f s\n", median(waiting), p90(waiting),
                max(waiting));
    for (QProcess* p : {&connector, &desk}) {
        ::kill(pid_t(p->processId()), SIGTERM);
        p->waitForFinished(30000);
    }
    return 0;
}
