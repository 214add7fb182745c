#include "report_support.h"
#include "greek_formats.h"
#include "test_support.h"

#include "common/qvmclock.h"
#include "platform/db/db.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>

namespace rtest {

QByteArray run(const QString& program, const QStringList& args, int* exit_code)
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForStarted(30000)) {
        ADD_FAILURE() << program.toStdString() << " does not start";
        return {};
    }
    p.closeWriteChannel();
    if (!p.waitForFinished(60000)) {
        p.kill();
        p.waitForFinished();
        ADD_FAILURE() << program.toStdString() << " did not end";
    }
    if (exit_code)
        *exit_code = p.exitCode();
    const QByteArray err = p.readAllStandardError();
    if (p.exitCode() != 0 && !exit_code)
        ADD_FAILURE() << program.toStdString() << " " << args.join(u' ').toStdString() << " failed: " << err.toStdString();
    return p.readAllStandardOutput();
}

QString pdf_text(const QString& pdf)
{
    return QString::fromUtf8(run(QStringLiteral("/usr/bin/pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")}));
}

QString pdf_info(const QString& pdf, const QString& key)
{
    const QString out = QString::fromUtf8(run(QStringLiteral("/usr/bin/pdfinfo"), {pdf}));
    for (const QString& line : out.split(u'\n'))
        if (line.startsWith(key + u':'))
            return line.mid(key.size() + 1).trimmed();
    return {};
}

QString python(const QString& script, const QStringList& args)
{
    return QString::fromUtf8(run(QStringLiteral("/usr/bin/python3"), QStringList{QStringLiteral("-c"), script} + args));
}

QString zbar(const QString& picture)
{
    int rc = 0;
    return QString::fromUtf8(run(QStringLiteral("/usr/bin/zbarimg"), {QStringLiteral("--quiet"), picture}, &rc)).trimmed();
}

void ReportTest::SetUp()
{
    ASSERT_TRUE(dir.isValid());
    cwd_ = QDir::currentPath();
    cur = dir.path() + QStringLiteral("/");
    tempcur = cur + QStringLiteral("personal/u/");
    prints = cur + QStringLiteral("prints");
    QDir().mkpath(tempcur);
    QDir().mkpath(prints);
    QDir::setCurrent(cur);
    // The shipped templates, as an installation puts them into the program folder.
    const QString shipped = kntest::sourceDir() + QStringLiteral("/forms/templates");
    QDir().mkpath(cur + QStringLiteral("forms/templates"));
    for (const QString& f : QDir(shipped).entryList(QDir::Files))
        ASSERT_TRUE(QFile::copy(shipped + u'/' + f, cur + QStringLiteral("forms/templates/") + f));
    pdf_env_ = qgetenv("KN_PRINT_TO_PDF");
    qputenv("KN_PRINT_TO_PDF", QFile::encodeName(prints));
    formats_.emplace(kntest::greek_formats());
    kndb::displaySettings().decimalSeparator = u',';
    kndb::displaySettings().dateFormat = QStringLiteral("dd/MM/yyyy");
    boxes = std::make_unique<msgbox::Recording>();
    Tdbs::set_program_arguments({QStringLiteral("report_test")});
    dm = std::make_unique<Tdbs>(nullptr, false);
    dm->cur = cur;
    dm->tempcur = tempcur;
    dm->lang_id = QStringLiteral("el");
    dm->fileini = true;
    report::Report::selectPrinter(QStringLiteral("PDF"));
}

void ReportTest::TearDown()
{
    dm.reset();
    for (const msgbox::Record& r : boxes->records())
        ADD_FAILURE() << "unexpected box: " << r.text.toStdString();
    boxes.reset();
    Tdbs::reset_program_arguments();
    kndb::displaySettings() = kndb::DisplaySettings{};
    formats_.reset();
    if (pdf_env_.isEmpty())
        qunsetenv("KN_PRINT_TO_PDF");
    else
        qputenv("KN_PRINT_TO_PDF", pdf_env_);
    QDir::setCurrent(cwd_);
}

void ReportTest::put(const QString& relative, const QByteArray& bytes) { kntest::writeFile(cur + relative, bytes); }

QByteArray ReportTest::get(const QString& relative) const { return kntest::readFile(cur + relative); }

QStringList ReportTest::jobs() const
{
    QStringList out;
    for (const QString& f : QDir(prints).entryList({QStringLiteral("*.pdf")}, QDir::Files, QDir::Name))
        out << prints + u'/' + f;
    return out;
}

QByteArray ReportTest::tmpl(const QString& body, const QString& printOptions, const QString& page)
{
    return (QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Report Version=\"1\">\n") + printOptions +
            QStringLiteral("\n<Page Name=\"Page1\" ") + (page.isEmpty() ? QStringLiteral("Width=\"210\" Height=\"297\"") : page) +
            QStringLiteral(">\n") + body + QStringLiteral("\n</Page>\n</Report>\n"))
        .toUtf8();
}

}  // namespace rtest
