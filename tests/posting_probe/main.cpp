// A second program on the same ERP database, for the posting's two-process tests.
//
//   posting_probe post <erp> <folder> <count> <first_id>
//       a connector of its own (staging database in <folder>) stages <count> efood orders numbered from
//       <first_id>, prints "ready", waits for a line on its input, then posts them all;
//   posting_probe number <erp> <count> <doc_id>
//       like the ERP's own till: <count> times takes the next number of document type <doc_id> and writes a
//       sale with it, each in its own transaction; prints "ready" and waits for a line first.
// Prints "done <posted> <busy>" and exits 0, or prints the error and exits 2.
#include "tests/connector_posting/rig.h"

#include "platform/db/db.h"

#include <QApplication>
#include <QRandomGenerator>
#include <QThread>
#include <cstdio>
#include <iostream>
#include <string>

namespace {

void wait_for_go()
{
    std::cout << "ready" << std::endl;
    std::string go;
    std::getline(std::cin, go);
}

bool is_conflict(const kndb::DbError& e)
{
    for (long c : e.iscCodes())
        if (c == 335544336L || c == 335544345L || c == 335544451L)
            return true;
    return false;
}

int post(const QString& erp, const QString& folder, int count, int first_id)
{
    kntest_posting::connector_rig rig(erp, folder);
    const QString names[] = {QStringLiteral("ΓΙΩΡΓΟΣ ΠΑΠΑΔΟΠΟΥΛΟΣ"), QStringLiteral("Μαρία Νίκου"), QStringLiteral("Άλλος Πελάτης")};
    for (int i = 0; i < count; ++i)
        rig.stage(kntest_posting::order(QStringLiteral("EF"), first_id + i, names[i % 3],
                                        {kntest_posting::line(QStringLiteral("Πίτσα"), 1, 12.4, {QStringLiteral("Τυρί")})},
                                        QStringLiteral("efood")));
    wait_for_go();
    int posted = 0, busy = 0;
    while (rig.staged_count(QStringLiteral("orders")) > 0) {
        const posting::result r = rig.tick();
        if (r.what == posting::outcome::posted) {
            ++posted;
        } else if (r.what == posting::outcome::busy) {
            ++busy;
            QThread::msleep(QRandomGenerator::global()->bounded(1, 20));
        } else {
            std::cout << "stuck: " << int(r.what) << std::endl;
            return 2;
        }
    }
    std::cout << "done " << posted << ' ' << busy << std::endl;
    return 0;
}

int number(const QString& erp, int count, int doc_id)
{
    kndb::Connection c;
    c.setDatabase(erp);
    c.setUsername(QStringLiteral("SYSDBA"));
    c.connect();
    wait_for_go();
    int posted = 0, busy = 0;
    while (posted < count) {
        try {
            kndb::Transaction tx(c);
            kndb::Query q(&c);
            q.setSql(QStringLiteral("update \"eidhpar\" set \"Ariumos\" = \"Ariumos\" + 1 where \"Aa\" = :aa "
                                    "returning old.\"Ariumos\", old.\"Seira\""));
            q.paramByName(QStringLiteral("aa")).setValue(doc_id);
            q.open();
            c.execSQL(QStringLiteral("insert into \"pvlhseis\" (\"Parastatiko\", \"Seira\", \"Ariumospar\", \"Sxetika\", \"Hmeromhnia\") "
                                     "values (:p, :s, :n, :x, current_timestamp)"),
                      {{QStringLiteral("p"), doc_id},
                       {QStringLiteral("s"), q.field(1).value()},
                       {QStringLiteral("n"), q.field(0).value()},
                       {QStringLiteral("x"), QStringLiteral("TILL%1").arg(posted)}});
            q.close();
            // A till holds its document a moment, and sells now and then.
            QThread::msleep(3);
            tx.commit();
            ++posted;
            QThread::msleep(5);
        } catch (const kndb::DbError& e) {
            if (!is_conflict(e))
                throw;
            ++busy;
            QThread::msleep(QRandomGenerator::global()->bounded(1, 10));
        }
    }
    std::cout << "done " << posted << ' ' << busy << std::endl;
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList a = app.arguments();
    try {
        if (a.size() == 6 && a[1] == QLatin1String("post"))
            return post(a[2], a[3], a[4].toInt(), a[5].toInt());
        if (a.size() == 5 && a[1] == QLatin1String("number"))
            return number(a[2], a[3].toInt(), a[4].toInt());
        std::cout << "usage: posting_probe post <erp> <folder> <count> <first_id> | number <erp> <count> <doc_id>" << std::endl;
        return 2;
    } catch (const kndb::DbError& e) {
        std::cout << "error: " << e.message().toStdString() << std::endl;
    } catch (const std::exception& e) {
        std::cout << "error: " << e.what() << std::endl;
    }
    return 2;
}
