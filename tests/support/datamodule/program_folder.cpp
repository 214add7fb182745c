#include "program_folder.h"

#include "common/qvmtools.h"
#include "texts/keimena.h"

#include <QApplication>
#include <QDir>
#include <QFile>

namespace dmtest {

QStringList args7(const QString& p7)
{
    return {QStringLiteral("dmtest"), {}, {}, {}, {}, {}, {}, p7};
}

void ProgramFolderTest::SetUp()
{
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(appdata.isValid());
    formats_.emplace(formats());
    cwd_ = QDir::currentPath();
    xdg_ = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", QFile::encodeName(appdata.path()));
    cur = dir.path() + QLatin1Char('/');
    user = windows_user();
    tempcur = cur + QStringLiteral("personal/") + user + QLatin1Char('/');
    Tdbs::set_program_folder(cur);
    Tdbs::set_program_arguments({QStringLiteral("dmtest")});
    erp = std::make_unique<kntest::ErpDatabase>();
    main_db = add_database(QStringLiteral("dbs/main.fdb"));
    // No log files in the user's real folders.
    ini(QStringLiteral("General"), QStringLiteral("Logs"), QStringLiteral("0"));
    boxes = std::make_unique<msgbox::Recording>();
}

void ProgramFolderTest::TearDown()
{
    dm.reset();
    boxes.reset();
    Tdbs::set_program_folder({});
    Tdbs::reset_program_arguments();
    Tdbs::create_continuation() = {};
    while (QApplication::overrideCursor())
        QApplication::restoreOverrideCursor();
    QDir::setCurrent(cwd_);
    if (xdg_.isEmpty())
        qunsetenv("XDG_DATA_HOME");
    else
        qputenv("XDG_DATA_HOME", xdg_);
    formats_.reset();
    erp.reset();
}

void ProgramFolderTest::ini(const QString& section, const QString& key, const QString& value)
{
    ini_value(cur + QStringLiteral("settings.ini"), section, key, value, save);
}

QString ProgramFolderTest::read_ini(const QString& file, const QString& section, const QString& key)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QString text = QString::fromUtf8(f.readAll());
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    bool in = false;
    for (const QString& raw : text.split(QLatin1Char('\n'))) {
        const QString line = raw.trimmed();
        if (line.startsWith(QLatin1Char('[')))
            in = line.mid(1, line.size() - 2).compare(section, Qt::CaseInsensitive) == 0;
        else if (in && line.section(QLatin1Char('='), 0, 0).trimmed().compare(key, Qt::CaseInsensitive) == 0)
            return line.section(QLatin1Char('='), 1).trimmed();
    }
    return {};
}

QString ProgramFolderTest::add_database(const QString& relative)
{
    const QString path = cur + relative;
    QDir().mkpath(QFileInfo(path).path());
    EXPECT_TRUE(QFile::copy(erp->path(), path));
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
    return path;
}

void ProgramFolderTest::company(const QString& file_name, const QString& key, const QString& value)
{
    QDir().mkpath(tempcur);
    ini_value(tempcur + file_name, QStringLiteral("Login"), key, value, save);
}

Tdbs& ProgramFolderTest::start(const QStringList& args, bool errors_to_caller)
{
    Tdbs::set_program_arguments(args);
    if (!Tdbs::create_continuation())
        Tdbs::create_continuation() = [](Tdbs&) {};
    dm = std::make_unique<Tdbs>(nullptr, false);
    if (errors_to_caller)
        dm->EDatabase->onError = {};
    dm->DataModuleCreate();
    return *dm;
}

QList<msgbox::Record> ProgramFolderTest::other_boxes() const
{
    QList<msgbox::Record> out;
    for (const msgbox::Record& r : boxes->records())
        if (r.text != keimena::vorlipa_missing.str())
            out << r;
    return out;
}

}  // namespace dmtest
