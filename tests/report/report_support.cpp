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
    {
        format_settings fs = formats();
        fs.short_date_format = QStringLiteral("dd/mm/yyyy");
        set_formats(fs);
    }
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
