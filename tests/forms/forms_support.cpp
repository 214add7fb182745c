/*
 * Sets up each forms test in a program folder that holds the light and dark theme files copied
 * from the source tree, plus a temporary folder whose "settings.ini" holds the personal keys.
 * personal and personal_value write and read that file, and theme stores its choice there, so they
 * take effect at the next start-up. start_full installs a continuation that creates the settings
 * and then starts. The Python helpers run /usr/bin/python3 and give back its standard output
 * parsed as JSON.
 */
#include "tests/forms/forms_support.h"

#include "common/qvmtools.h"
#include "platform/ui/style.h"

#include <QDir>
#include <QFile>
#include <QProcess>

namespace formstest {

void FormsTest::SetUp()
{
    dmtest::ProgramFolderTest::SetUp();
    // QFile::copy does not create folders, so "images" must exist before the theme files are
    // copied into it.
    QDir().mkpath(cur + "images");
    for (const char* t : {"light", "dark"})
        ASSERT_TRUE(QFile::copy(QString(KN_SOURCE_DIR) + "/images/" + t + ".vsf", cur + "images/" + t + ".vsf"));
    QDir().mkpath(tempcur);
}

void FormsTest::TearDown()
{
    dmtest::ProgramFolderTest::TearDown();
    // The style is reset after the base teardown, so a theme chosen in one test does not stay in
    // force for the next.
    ui::style::reset();
}

void FormsTest::personal(const QString& section, const QString& key, const QString& value)
{
    ini_value(tempcur + "settings.ini", section, key, value, save);
}

QString FormsTest::personal_value(const QString& section, const QString& key) const
{
    return read_ini(tempcur + "settings.ini", section, key);
}

void FormsTest::theme(const QString& name) { personal("General", "theme", name); }

Tdbs& FormsTest::start_full()
{
    // The continuation is installed before start(), so creating the settings runs as part of that
    // same start-up.
    Tdbs::create_continuation() = [](Tdbs& d) { d.create_settings(); };
    return start();
}

void FormsTest::exec(const QString& sql, const QVariantMap& params) { dm->EDatabase->execSQL(sql, params); }

QJsonDocument python_json(const QString& script, const QStringList& args, QString* error)
{
    QProcess p;
    p.start("/usr/bin/python3", QStringList{"-c", script} + args);
    // A timeout after 120 s, a crash or a non-zero exit code gives an empty document, with
    // standard error as the error text.
    if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        if (error)
            *error = QString::fromUtf8(p.readAllStandardError());
        return {};
    }
    QJsonParseError e{};
    QJsonDocument d = QJsonDocument::fromJson(p.readAllStandardOutput(), &e);
    // Unparsable output still returns the document, which is then null, and sets the parser's
    // message as the error.
    if (error && e.error != QJsonParseError::NoError)
        *error = e.errorString();
    return d;
}

bool python_has(const QString& module)
{
    QProcess p;
    p.start("/usr/bin/python3", {"-c", "import " + module});
    // Only an import that succeeds within 60 s and exits with code 0 counts as the module being
    // present.
    return p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

QString shots_folder()
{
    QString dir = qEnvironmentVariable("KN_SCREENSHOT_DIR", QStringLiteral("/tmp/kn_forms_shots"));
    QDir().mkpath(dir);
    return dir;
}

}  // namespace formstest
