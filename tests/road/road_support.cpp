/*
 * Builds a scratch program folder with scripts/program-folder, starts programs from it headless,
 * and reads back what they leave behind: PDF print jobs, log lines and message-box texts.
 * RoadFolder owns every process it starts and stops any still running when it is destroyed.
 * Printouts reach a running program through print.prn, one at a time. The ERP database path is set
 * with serve_erp, and erp() connects to it on first use.
 */
#include "tests/road/road_support.h"

#include "common/qvmtools_ini.h"
#include "common/qvmtools_sys.h"
#include "platform/ui/msgbox.h"
#include "tests/support/firebird_server.h"
#include "tests/support/test_support.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <gtest/gtest.h>
#include <csignal>

namespace roadtest {

RoadFolder::RoadFolder()
{
    root_ = dir_.path() + "/prog/";
    run_ = dir_.path() + "/run";
    data_ = dir_.path() + "/data";
    QDir().mkpath(run_);
    // Each runtime folder is made accessible to its owner only, as the XDG base directory rules
    // require of XDG_RUNTIME_DIR.
    QFile::setPermissions(run_, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    int rc = -1;
    kntest::run("/bin/bash", {kntest::sourceDir() + "/scripts/program-folder", QStringLiteral(KN_PROGRAMS_DIR), root_}, &rc);
    if (rc != 0)
        throw std::runtime_error("scripts/program-folder failed");
}

RoadFolder::~RoadFolder()
{
    for (auto& p : programs_)
        if (p->state() != QProcess::NotRunning)
            stop(*p);
    // The ERP connection is dropped only after the programs have been stopped.
    erp_.reset();
}

QProcess& RoadFolder::start(const QString& program, int session)
{
    // Session 0 uses "run"; session n uses "run" followed by n, so several instances each get
    // their own runtime folder.
    const QString run = session == 0 ? run_ : run_ + QString::number(session);
    QDir().mkpath(run);
    QFile::setPermissions(run, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    auto p = std::make_unique<QProcess>();
    QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
    e.insert("QT_QPA_PLATFORM", "offscreen");
    e.insert("KN_PRINT_TO_PDF", prints());
    e.insert("KN_MSGBOX_LOG", root_ + "logs/messages.log");
    e.insert("XDG_RUNTIME_DIR", run);
    e.insert("XDG_DATA_HOME", data_);
    // The demo's regional formats: a Greek shop's (decimal comma).
    e.insert("LC_ALL", "el_GR.UTF-8");
    // The caller's FIREBIRD setting is removed, so the program finds the database only through its
    // own folder.
    e.remove("FIREBIRD");
    p->setProcessEnvironment(e);
    p->setWorkingDirectory(root_);
    p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    kntest::end_with_test(*p);
    p->start(root_ + program, {});
    // A start failure is recorded but does not stop the test; the process is still kept and
    // returned.
    if (!p->waitForStarted(30000))
        ADD_FAILURE() << program.toStdString() << " does not start";
    programs_.push_back(std::move(p));
    return *programs_.back();
}

void RoadFolder::stop(QProcess& p)
{
    if (p.state() == QProcess::NotRunning)
        return;
    ::kill(pid_t(p.processId()), SIGTERM);
    if (!p.waitForFinished(30000)) {
        p.kill();
        p.waitForFinished();
    }
}

bool RoadFolder::connector_ready() const
{
    return QFile::exists(root_ + "dbs/connector.fdb") &&
           QString::fromUtf8(kntest::readFile(root_ + "efood.ini")).contains("pdffile=");
}

bool RoadFolder::desk_ready() const
{
    const QString personal = root_ + "personal/" + windows_user() + "/settings.ini";
    return QString::fromUtf8(kntest::readFile(personal)).contains("order_lines=");
}

void RoadFolder::deliver(const QByteArray& printout, int wait_ms, bool overwrite)
{
    const QString path = root_ + "print.prn";
    // Waits up to wait_ms for the program to take the last print.prn. Without `overwrite`, the
    // ASSERT leaves this function before anything is written.
    const bool taken = wait_until([&] { return !QFile::exists(path); }, wait_ms);
    if (!overwrite)
        ASSERT_TRUE(taken) << "the last printout was not taken";
    kntest::hand_over(path, printout, true);
}

void RoadFolder::drop(const QString& sample)
{
    const QByteArray bytes = kntest::readFile(root_ + "samples/" + sample);
    ASSERT_FALSE(bytes.isEmpty()) << sample.toStdString();
    deliver(bytes);
}

int pending_lines(kndb::Connection& erp)
{
    // The "is null" test is needed because comparing a null action with <> 1 matches no row.
    return erp.selectValue(R"(select count(*) from "grammes" where "action" is null or "action"<>1)").toInt();
}

QByteArray efood_order(const QByteArray& sample, int number)
{
    QByteArray b = sample;
    // Every occurrence of the sample's order number is replaced, so the copies are distinct
    // orders.
    b.replace("48213377", QByteArray::number(number));
    return b;
}

QStringList RoadFolder::jobs(const QString& printer) const
{
    QStringList out;
    // Only files ending in "_" plus the printer name plus ".pdf" are listed, in name order.
    for (const QString& f : QDir(prints()).entryList({"*_" + printer + ".pdf"}, QDir::Files, QDir::Name))
        out << prints() + f;
    return out;
}

QStringList RoadFolder::log_lines() const
{
    QStringList out;
    QDirIterator it(data_, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        out += QString::fromUtf8(kntest::readFile(it.next())).replace("\r\n", "\n").split('\n', Qt::SkipEmptyParts);
    return out;
}

QStringList RoadFolder::boxes() const
{
    QStringList out;
    for (const msgbox::Record& r : msgbox::read_log(root_ + "logs/messages.log"))
        out << r.text;
    return out;
}

void RoadFolder::serve_erp(const kntest::FirebirdServer& server)
{
    // The old connection is dropped so that the next erp() call connects to the new path, which is
    // also written to [DB] path in settings.ini.
    erp_.reset();
    erp_path_ = server.connection(root_ + "dbs/main.fdb");
    ini_value(root_ + "settings.ini", "DB", "path", erp_path_, save);
}

kndb::Connection& RoadFolder::erp()
{
    if (!erp_) {
        erp_ = std::make_unique<kndb::Connection>();
        erp_->setDatabase(erp_path());
        erp_->setPassword("masterkey");
        erp_->connect();
    }
    return *erp_;
}

} // namespace roadtest
