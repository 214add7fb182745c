/*
 * Starts the failure tests' own Firebird server with SYSDBA set to the test password, and builds a
 * POSIX TZ value whose clock runs a given number of hours ahead of this process's local time.
 */
#include "tests/datamodule_errors/dm_support.h"

#include "common/qvmtools.h"
#include "platform/os/os.h"
#include "tests/support/test_support.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QMap>
#include <QRegularExpression>

namespace dmtest {

QString fb_server::start(const QString& folder, const QByteArray& tz)
{
    return srv_.start({folder, {{QStringLiteral("SYSDBA"), test_password()}}, tz});
}

QByteArray zone_ahead(int hours)
{
    // POSIX zones count west of Greenwich: "XXX-3" is three hours ahead of UTC.
    const int ahead = QDateTime::currentDateTime().offsetFromUtc() + hours * 3600;
    // Example: local offset 7200 and hours 3 give ahead 18000, so the result is "XXX-5:00".
    const int a = std::abs(ahead);
    return QStringLiteral("XXX%1%2:%3")
        .arg(ahead >= 0 ? "-" : "+")
        .arg(a / 3600)
        .arg((a % 3600) / 60, 2, 10, QLatin1Char('0'))
        .toLatin1();
}

}  // namespace dmtest
