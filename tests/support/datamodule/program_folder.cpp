/*
 * Holds GoogleTest and death-test support for a temporary program folder. ProgramFolderTest builds
 * the folder in SetUp through module_folder, puts a copied ERP database and settings in it,
 * records message boxes, and in TearDown removes things in reverse order. program describes a
 * folder that a death test's parent prepares and its child enters. shared_folder passes that
 * folder's path to the child through the environment. ini_entries parses INI files for the readers
 * here.
 */
#include "tests/support/datamodule/program_folder.h"
#include "datamodule/forms/dbsp_forms.h"

#include "common/qvmtools.h"
#include "platform/os/os.h"
#include "tests/support/test_support.h"
#include "texts/keimena.h"

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>

namespace dmtest {

// Returns eight entries: "dmtest" at index 0, empty parameters 1 to 6, and p7 at index 7.
QStringList args7(const QString& p7)
{
    return {QStringLiteral("dmtest"), {}, {}, {}, {}, {}, {}, p7};
}

// The module folder must exist before add_database and ini write into it.
void ProgramFolderTest::SetUp()
{
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(appdata.isValid());
    cur = make_folder(dir.path());
    module_folder::options o;
    o.args = QStringList{QStringLiteral("dmtest")};
    o.data_home = appdata.path();
    folder_.emplace(cur, o);
    user = windows_user();
    tempcur = cur + QStringLiteral("personal/") + user + QLatin1Char('/');
    erp = std::make_unique<kntest::ErpDatabase>();
    main_db = add_database(QStringLiteral("dbs/main.fdb"));
    // No log files in the user's real folders.
    ini(QStringLiteral("General"), QStringLiteral("Logs"), QStringLiteral("0"));
    boxes = std::make_unique<msgbox::Recording>();
}

// The module is destroyed while the program folder and arguments still point at the test folder.
// The continuation is cleared so the next test's start() installs its own.
void ProgramFolderTest::TearDown()
{
    dm.reset();
    boxes.reset();
    Tdbs::create_continuation() = {};
    while (QApplication::overrideCursor())
        QApplication::restoreOverrideCursor();
    folder_.reset();
    erp.reset();
}

void ProgramFolderTest::ini(const QString& section, const QString& key, const QString& value)
{
    ini_value(cur + QStringLiteral("settings.ini"), section, key, value, save);
}

QString ProgramFolderTest::read_ini(const QString& file, const QString& section, const QString& key)
{
    return ini_entries(file).value(section.toLower() + QLatin1Char('/') + key.toLower());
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

// These arguments replace the ones module_folder set. With no continuation installed, an empty one
// is put in place so that DataModuleCreate runs only the opening half of the start-up.
Tdbs& ProgramFolderTest::start(const QStringList& args, bool errors_to_caller)
{
    Tdbs::set_program_arguments(args);
    if (!Tdbs::create_continuation())
        Tdbs::create_continuation() = [](Tdbs&) {};
    dm = make_module(cur);
    if (errors_to_caller)
        dm->EDatabase->onError = {};
    dm->DataModuleCreate();
    return *dm;
}

// Filters out the message keimena::vorlipa_missing.
QList<msgbox::Record> ProgramFolderTest::other_boxes() const
{
    QList<msgbox::Record> out;
    for (const msgbox::Record& r : boxes->records())
        if (r.text != keimena::vorlipa_missing.str())
            out << r;
    return out;
}

namespace {
const char* const shared_var = "KN_DM2_SHARED";
}

// In the child the environment variable is already set: it takes the path and owns no directory,
// so the parent's directory is never removed by the child.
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

// The runtime folder is owner-only, as XDG_RUNTIME_DIR requires.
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

// Splits on "\r\n" or "\n" and drops empty lines. Files come in the iterator's order, not sorted.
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

// Lines with fewer than three fields are ignored. For example "1234 x 5" gives counts[1234] = 5,
// and a later line with the same pid overwrites it.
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

// nullptr runs both halves, while the continuation runs only create_settings.
std::unique_ptr<Tdbs> start_module(bool settings_half)
{
    dbsp_forms::install();
    auto dm = std::make_unique<Tdbs>(nullptr, false);
    if (settings_half)
        Tdbs::create_continuation() = [](Tdbs& d) { d.create_settings(); };
    else
        Tdbs::create_continuation() = nullptr;
    dm->DataModuleCreate();
    return dm;
}

// A leading BOM is dropped. Keys before any section become "/key". Only the first "=" splits, so
// values may contain "=". For a repeated key, the last one wins.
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

}  // namespace dmtest
