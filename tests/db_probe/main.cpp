// db_probe DATABASE insert TABLE FIRST COUNT : inserts COUNT rows ("id" FIRST.., "who" = the pid),
//   one committed statement each, and prints "ok N".
// db_probe DATABASE wait-rows TABLE N TIMEOUT_MS : waits until TABLE holds N rows; prints "waiting" once it has
// seen fewer, then "ok N".
// Exit code 0 on success, 1 on a database error (its message on stderr), 2 on bad arguments.
#include "platform/db/db.h"
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <cstdio>
#include <unistd.h>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList a = app.arguments();
    if (a.size() < 3)
        return 2;
    try {
        kndb::Connection c;
        c.setDatabase(a[1]);
        c.connect();
        if (a[2] == "insert" && a.size() == 6) {
            const QString table = a[3];
            const int first = a[4].toInt(), count = a[5].toInt();
            kndb::Query q(&c);
            q.setSql(QStringLiteral("insert into \"%1\" (\"id\", \"who\") values (:id, :who)").arg(table));
            for (int i = 0; i < count; ++i) {
                q.paramByName("id").setAsInteger(first + i);
                q.paramByName("who").setAsInteger(getpid());
                q.execSQL();
            }
            std::printf("ok %d\n", count);
            return 0;
        }
        if (a[2] == "wait-rows" && a.size() == 6) {
            const int want = a[4].toInt();
            QElapsedTimer t;
            t.start();
            bool said = false;
            for (;;) {
                const int n = c.selectValue(QStringLiteral("select count(*) from \"%1\"").arg(a[3])).toInt();
                if (n >= want) {
                    std::printf("ok %d\n", n);
                    return 0;
                }
                // The caller writes only once this process waits, so what it then sees came from the other.
                if (!said) {
                    std::printf("waiting\n");
                    std::fflush(stdout);
                    said = true;
                }
                if (t.elapsed() > a[5].toInt())
                    return 1;
                QThread::msleep(20);
            }
        }
        return 2;
    } catch (const kndb::DbError& e) {
        std::fprintf(stderr, "%s\n", e.message().toUtf8().constData());
        return 1;
    }
}
