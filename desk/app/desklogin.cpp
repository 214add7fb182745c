// Writes the remembered login of the desk for the Linux user running it: the user name and password of the
// ERP's users table, scrambled with the Linux user's name, into [Login] of the user's personal ".prv" file.
//   desklogin PROGRAM_FOLDER NAME PASSWORD
#include "desk/core/qvmtools_desk.h"

#include "common/qvmtools.h"

#include <QCoreApplication>
#include <QDir>
#include <cstdio>
#include <sys/stat.h>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 4) {
        std::fprintf(stderr, "usage: desklogin PROGRAM_FOLDER NAME PASSWORD\n");
        return 2;
    }
    const QString user = windows_user();
    const QString folder = QDir(args[1]).absoluteFilePath(QStringLiteral("personal/") + user);
    if (!QDir().mkpath(folder)) {
        std::fprintf(stderr, "desklogin: cannot make %s\n", qPrintable(folder));
        return 1;
    }
    ::chmod(QFile::encodeName(folder).constData(), S_IRWXU);
    const QString file = folder + QLatin1Char('/') + user + QStringLiteral(".prv");
    try {
        ini_value(file, QStringLiteral("Login"), QStringLiteral("username"), shift_crypt(args[2], user, 0), save);
        ini_value(file, QStringLiteral("Login"), QStringLiteral("password"), shift_crypt(args[3], user, 0), save);
    } catch (const tools_file_error& e) {
        std::fprintf(stderr, "desklogin: %s: %s\n", qPrintable(e.path()), qPrintable(e.reason()));
        return 1;
    }
    ::chmod(QFile::encodeName(file).constData(), S_IRUSR | S_IWUSR);
    std::printf("%s\n", qPrintable(file));
    return 0;
}
