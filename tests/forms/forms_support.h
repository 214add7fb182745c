#pragma once
// A program folder with the data module fully started (both halves of its start-up), the shipped themes in its
// "images/", and readers of files that are not ours: Debian's Python with openpyxl and xlrd.
#include "tests/support/datamodule/program_folder.h"

#include <QJsonDocument>
#include <QString>
#include <QStringList>

#include <QColor>
#include <QPoint>
#include <ostream>

// Readable values in the failures of these tests.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
inline void PrintTo(const QColor& c, std::ostream* os) { *os << c.name(QColor::HexArgb).toStdString(); }
inline void PrintTo(const QPoint& p, std::ostream* os) { *os << '(' << p.x() << ", " << p.y() << ')'; }

namespace formstest {

class FormsTest : public dmtest::ProgramFolderTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // One key of the personal "settings.ini".
    void personal(const QString& section, const QString& key, const QString& value);
    QString personal_value(const QString& section, const QString& key) const;
    // Chooses a theme (blank: none) for the next start-up; the shipped themes are in the program folder.
    void theme(const QString& name);
    // Both halves of the start-up.
    Tdbs& start_full();
    // Statements through the data module's connection.
    void exec(const QString& sql, const QVariantMap& params = {});
};

// Runs Debian's /usr/bin/python3 on a script with the arguments; its standard output parsed as JSON. Empty with
// `error` set when it failed.
QJsonDocument python_json(const QString& script, const QStringList& args, QString* error);
bool python_has(const QString& module);

// Pictures for a person to look at, under /tmp/kn_forms_shots (or KN_SCREENSHOT_DIR).
QString shots_folder();

}  // namespace formstest
