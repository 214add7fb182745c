// The trigram table's search index made while orders are posted: CREATE INDEX holds the table against writes
// for as long as it sorts, and no posting, nor another program saving a customer, may wait for it.
#include "tests/connector_posting/posting_fixture.h"

#include "platform/db/db.h"
#include "tests/support/firebird_server.h"

#include <QDeadlineTimer>
#include <QProcess>
#include <QSet>
#include <QThread>

using namespace kntest_posting;
using posting::outcome;

namespace {

// An ERP of `customers` customers made without the customers' trigram table, as a shop's database would be.
void plain_erp(const QString& path, int customers)
{
    const QString schema = erp_schema_without_trigrams();
    ASSERT_FALSE(schema.isEmpty());
    kndb::Connection c;
    c.setDatabase(path);
    c.createDatabase(8192, false);
    c.executeScript(schema);
    c.executeScript(QString::fromUtf8(kntest::readFile(kntest::sourceDir() + "/db/erp-demo.sql")));
    c.execSQL(QStringLiteral("execute block as declare i integer = 0; begin\n"
                             " while (i < %1) do begin\n"
                             "  insert into \"pelates\" (\"Aa\", \"Kvdikos\", \"Eidosp\", \"Onoma\", \"Epiueto\", \"Dieyuynsh\", \"active\")\n"
                             "  values (1000 + :i, 'K' || :i, 1, 'Όνομα' || mod(:i, 97), 'Επώνυμο' || :i, 'ΟΔΟΣ ' || mod(:i, 301), 1);\n"
                             "  i = i + 1; end end")
                  .arg(customers));
    c.execSQL(QStringLiteral("alter sequence \"gen_pelates_id\" restart with %1").arg(1000 + customers));
}

// Whether another transaction holds the trigram table against writes now (the index being made): a write of
// the table itself, past the triggers, in a transaction that does not wait.
bool table_held(kndb::Connection& c)
{
    c.startTransaction();
    bool held = false;
    try {
        c.execSQL("insert into \"pelates_trigrams\" (\"Aa\", \"pelaths\", \"col\", \"tri\") values (-1, -1, 1, 'ZZZ')");
    } catch (const kndb::DbError& e) {
        held = true;
    }
    c.rollback();
    return held;
}

// A customer's rows in the table, and those its texts give ("col|trigram"), from the database's own procedure.
QSet<QString> rows(kndb::Connection& c, const QString& sql, int aa)
{
    kndb::Query q(&c);
    q.setSql(sql);
    q.paramByName("aa").setAsInteger(aa);
    q.open();
    QSet<QString> out;
    for (q.first(); !q.eof(); q.next())
        out << q.field(0).asString() + '|' + q.field(1).asString();
    return out;
}
QSet<QString> table_rows(kndb::Connection& c, int aa)
{
    return rows(c, "select \"col\", \"tri\" from \"pelates_trigrams\" where \"pelaths\" = :aa", aa);
}
QSet<QString> text_rows(kndb::Connection& c, int aa)
{
    return rows(c, "select col, t from PELATES_TRIGRAMS_RANGE(:aa - 1, :aa)", aa);
}

// Adds rows of no customer, so that the index over the table takes seconds to make, as a large shop's does.
void pad_table(kndb::Connection& c)
{
    c.execSQL("execute block as declare i integer = 0; begin\n"
              " while (i < 1500000) do begin\n"
              "  insert into \"pelates_trigrams\" (\"Aa\", \"pelaths\", \"col\", \"tri\")\n"
              "  values (gen_id(\"gen_pelates_trigrams_id\", 1), -2, mod(:i, 4) + 1, mod(:i * 7919, 997));\n"
              "  i = i + 1; end end");
}

// isql-fb on a database: statements written to it one by one, its answers read back.
class isql_session {
public:
    isql_session(const QString& database, const QString& password)
    {
        p_.start("isql-fb", {"-q", "-user", "SYSDBA", "-password", password, database});
    }
    ~isql_session()
    {
        p_.closeWriteChannel();
        if (!p_.waitForFinished(10000))
            p_.kill();
        p_.waitForFinished(5000);
    }
    // Runs `sql` and then a select of `marker`; whether its answer came within `ms`.
    bool run(const QString& sql, const QString& marker, int ms)
    {
        send(sql, marker);
        return answered(marker, ms);
    }
    void send(const QString& sql, const QString& marker)
    {
        p_.write((sql + "\nselect '" + marker + "' from rdb$database;\n").toUtf8());
        p_.waitForBytesWritten(10000);
    }
    bool answered(const QString& marker, int ms)
    {
        const QDeadlineTimer deadline(ms);
        while (!out_.contains(marker.toUtf8()) && !deadline.hasExpired()) {
            p_.waitForReadyRead(50);
            out_ += p_.readAllStandardOutput();
            err_ += p_.readAllStandardError();
        }
        return out_.contains(marker.toUtf8());
    }
    QString errors() const { return QString::fromUtf8(err_); }
    void clear_errors() { err_.clear(); }

private:
    QProcess p_;
    QByteArray out_, err_;
};

} // namespace

TEST(PostingTrigramIndex, OrdersAndOtherProgramsSaveCustomersWhileTheIndexIsMadeAndTheirRowsFollowIt)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.path() + "/plain.fdb";
    plain_erp(path, 300);
    connector_rig rig(path, dir.path());
    auto order_of = [](int id, const QString& name) {
        printout::staged_order o = order("EF", id, name, {line("x", 1, 1)}, "efood");
        set(o.row, "d_street", QStringLiteral("Λεωφόρος %1").arg(id));
        return o;
    };

    // The first posting makes the table. Rows of no customer stand for a large shop's: sorting them keeps the
    // index in the making for a while (seconds), on its own connection.
    rig.stage(order_of(9301, "Πρώτη Πελάτισσα"));
    ASSERT_EQ(outcome::posted, rig.tick().what);
    ASSERT_TRUE(rig.dm().pelates_trigrams_filling);
    auto other = std::make_unique<kndb::Connection>();
    other->setDatabase(path);
    other->connect();
    pad_table(*other);
    rig.dm().pelates_trigrams_index_inline_rows_ = 0;
    rig.dm().pelates_trigrams_step_ = 1000;
    QDeadlineTimer deadline(120000);
    while (!rig.dm().pelates_trigrams_index_ && !deadline.hasExpired())
        ASSERT_FALSE(rig.dm().fill_pelates_trigrams());
    ASSERT_TRUE(rig.dm().pelates_trigrams_index_);
    auto probe = std::make_unique<kndb::Connection>();
    probe->setDatabase(path);
    probe->connect();
    while (!table_held(*probe) && !deadline.hasExpired())
        QThread::msleep(5);
    ASSERT_TRUE(table_held(*probe)) << "the index was never seen in the making";

    // Meanwhile: an order of a new customer is posted at once, by this connector and by a second one on the
    // same ERP (whose own index build waits for the first), and another program saves, changes and deletes
    // customers without waiting.
    rig.stage(order_of(9302, "Δεύτερη Πελάτισσα"));
    const posting::result posted = rig.tick();
    EXPECT_EQ(outcome::posted, posted.what) << posted.reason.toStdString();
    const int changed = 1000 + 17, removed = 1000 + 18;
    auto saved = [&](const char* sql) {
        try {
            other->startTransaction();
            other->execSQL(sql);
            other->commit();
            return QString();
        } catch (const kndb::DbError& e) {
            other->rollback();
            return e.message();
        }
    };
    EXPECT_EQ(QString(), saved("insert into \"pelates\" (\"Aa\", \"Kvdikos\", \"Eidosp\", \"Onoma\", \"Epiueto\", \"active\") "
                               "values (5000, 'K5000', 1, 'Άλλη', 'Καταχώριση', 1)"));
    EXPECT_EQ(QString(), saved("update \"pelates\" set \"Epiueto\" = 'Αλλαγμένος' where \"Aa\" = 1017"));
    EXPECT_EQ(QString(), saved("insert into \"pelates\" (\"Aa\", \"Kvdikos\", \"Eidosp\", \"Onoma\", \"Epiueto\", \"active\") "
                               "values (5001, 'K5001', 1, 'Σβησμένη', 'Αμέσως', 1)"));
    EXPECT_EQ(QString(), saved("delete from \"pelates\" where \"Aa\" in (5001, 1018)"));
    EXPECT_EQ(QString(), saved("update \"pelates\" set \"Aa\" = 6000 where \"Aa\" = 1019"));
    QTemporaryDir dir2;
    ASSERT_TRUE(dir2.isValid());
    connector_rig rig2(path, dir2.path());
    rig2.dm().pelates_trigrams_index_inline_rows_ = 0;
    rig2.stage(order_of(9303, "Τρίτη Πελάτισσα"));
    const posting::result posted2 = rig2.tick();
    EXPECT_EQ(outcome::posted, posted2.what) << posted2.reason.toStdString();
    rig2.dm().fill_pelates_trigrams();
    // All that while the index was still being made (else this test showed nothing).
    ASSERT_TRUE(table_held(*probe)) << "the index was done before the writes; give it more rows";
    EXPECT_FALSE(rig.dm().pelates_trigrams);

    // Once it is made, the customers written meanwhile get their rows, and the search goes through the index.
    while (!rig.dm().fill_pelates_trigrams() && !deadline.hasExpired()) {
    }
    ASSERT_TRUE(rig.dm().pelates_trigrams);
    while (!rig2.dm().fill_pelates_trigrams() && !deadline.hasExpired()) {
    }
    ASSERT_TRUE(rig2.dm().pelates_trigrams);
    kndb::Connection& erp = rig.erp();
    ASSERT_NE(0, posted.customer_aa);
    ASSERT_NE(0, posted2.customer_aa);
    for (int aa : {int(posted.customer_aa), int(posted2.customer_aa), 5000, 6000, changed}) {
        SCOPED_TRACE(aa);
        EXPECT_FALSE(text_rows(erp, aa).isEmpty());
        EXPECT_EQ(table_rows(erp, aa), text_rows(erp, aa));
    }
    EXPECT_TRUE(table_rows(erp, 5001).isEmpty());
    EXPECT_TRUE(table_rows(erp, removed).isEmpty());
    EXPECT_TRUE(table_rows(erp, 1019).isEmpty());
    EXPECT_EQ(0, rig.erp_value("select count(*) from \"pelates_trigrams_later\"").toInt());
    EXPECT_TRUE(erp.plan("select \"pelaths\" from \"pelates_trigrams\" where \"tri\" = 'ΛΕΩ'").contains("PELATES_TRIGRAMS_TRI"));
    // A new customer is written straight into the table again.
    EXPECT_EQ(QString(), saved("insert into \"pelates\" (\"Aa\", \"Kvdikos\", \"Eidosp\", \"Onoma\", \"Epiueto\", \"active\") "
                               "values (5002, 'K5002', 1, 'Τρίτη', 'Μετά', 1)"));
    EXPECT_EQ(table_rows(erp, 5002), text_rows(erp, 5002));
    EXPECT_FALSE(table_rows(erp, 5002).isEmpty());
}

TEST(PostingTrigramIndex, AProgramWhoseSnapshotBeganBeforeTheFillEndedDoesNotWaitForTheIndex)
{
    // Another program on the ERP's server keeps one snapshot transaction that waits on locks (isql's own
    // kind, as many desktop programs have it), begun while the table was still being filled: it does not see
    // the fill's end.
    kntest::FirebirdServer server;
    const QString password = QStringLiteral("trigram");
    const QString why = server.start({QString(), {{QStringLiteral("SYSDBA"), password}}, {}});
    if (!why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.path() + "/plain.fdb";
    plain_erp(path, 300);
    const QString database = server.connection(path);
    connector_rig rig(database, dir.path(), password);
    rig.stage(order("EF", 9401, "Πρώτη Πελάτισσα", {line("x", 1, 1)}, "efood"));
    ASSERT_EQ(outcome::posted, rig.tick().what);
    ASSERT_TRUE(rig.dm().pelates_trigrams_filling);
    auto connection = [&] {
        auto c = std::make_unique<kndb::Connection>();
        c->setDatabase(database);
        c->setUsername("SYSDBA");
        c->setPassword(password);
        c->connect();
        return c;
    };
    pad_table(*connection());
    isql_session other(database, password);
    ASSERT_TRUE(other.run("set transaction wait snapshot;\nselect count(*) from \"pelates\";", "begun", 30000))
        << other.errors().toStdString();
    other.clear_errors();   // "Rolling back work.": the transaction isql had begun at its start

    // A third program's save is in its trigger, past the check that found the table not held, when the index
    // is begun; its write of the table follows a moment later, in a transaction that waits on locks (here the
    // moment is stretched to a second and a half after the mark). The index waits for it, never the reverse.
    isql_session racer(database, password);
    ASSERT_TRUE(racer.run("set transaction wait read committed;", "ready", 30000)) << racer.errors().toStdString();
    racer.clear_errors();
    racer.send("set term ^;\n"
               "execute block as\n"
               " declare t timestamp; declare e varchar(300) character set utf8;\n"
               " declare b varchar(300) character set utf8; declare o varchar(300) character set utf8;\n"
               " declare d varchar(300) character set utf8;\n"
               "begin\n"
               " /* racing save: its trigger found the table not held a moment ago */\n"
               " t = cast('now' as timestamp);\n"
               " while (gen_id(\"gen_pelates_trigrams_index\", 0) = 0\n"
               "        and datediff(second from t to cast('now' as timestamp)) < 120) do begin end\n"
               " t = cast('now' as timestamp);\n"
               " while (datediff(millisecond from t to cast('now' as timestamp)) < 1500) do begin end\n"
               " select \"Epiueto\", \"Epvnymia\", \"Onoma\", \"Dieyuynsh\" from \"pelates\" where \"Aa\" = 1005\n"
               "   into :e, :b, :o, :d;\n"
               " execute procedure PELATES_TRIGRAMS_SET(1005, :e, :b, :o, :d);\n"
               "end^\n"
               "set term ;^",
               "raced");
    auto probe = connection();
    const auto racing = [&] {
        kndb::Transaction tx(*probe);
        const int n = probe->selectValue("select count(*) from mon$statements where mon$state = 1 and "
                                         "mon$attachment_id <> current_connection and mon$sql_text containing 'racing save'")
                          .toInt();
        tx.commit();
        return n > 0;
    };
    QDeadlineTimer deadline(120000);
    while (!racing() && !deadline.hasExpired())
        ASSERT_FALSE(racer.answered("raced", 20)) << racer.errors().toStdString();

    rig.dm().pelates_trigrams_index_inline_rows_ = 0;
    while (!rig.dm().pelates_trigrams_index_ && !deadline.hasExpired())
        ASSERT_FALSE(rig.dm().fill_pelates_trigrams());
    ASSERT_TRUE(rig.dm().pelates_trigrams_index_);
    ASSERT_TRUE(racer.answered("raced", 120000));
    EXPECT_EQ(QString(), racer.errors().trimmed());
    {
        kndb::Transaction tx(*probe);
        ASSERT_EQ(0, probe->selectValue("select count(*) from rdb$indices where rdb$index_name = 'PELATES_TRIGRAMS_TRI' "
                                        "and coalesce(rdb$index_inactive, 0) = 0")
                         .toInt())
            << "the racing save waited for the index";
        tx.commit();
    }
    ASSERT_TRUE(racer.run("commit;", "racer committed", 30000));
    while (!table_held(*probe) && !deadline.hasExpired())
        QThread::msleep(5);
    ASSERT_TRUE(table_held(*probe)) << "the index was never seen in the making";

    // Its new customer is saved at once, while the index is still being made.
    ASSERT_TRUE(other.run("insert into \"pelates\" (\"Aa\", \"Kvdikos\", \"Eidosp\", \"Onoma\", \"Epiueto\", \"active\") "
                          "values (5100, 'K5100', 1, 'Παλιά', 'Ματιά', 1);",
                          "saved", 120000));
    EXPECT_TRUE(table_held(*probe)) << "the save waited for the index";
    EXPECT_EQ(QString(), other.errors().trimmed());
    ASSERT_TRUE(other.run("commit;", "committed", 30000));

    while (!rig.dm().fill_pelates_trigrams() && !deadline.hasExpired()) {
    }
    ASSERT_TRUE(rig.dm().pelates_trigrams);
    EXPECT_FALSE(text_rows(rig.erp(), 5100).isEmpty());
    EXPECT_EQ(table_rows(rig.erp(), 5100), text_rows(rig.erp(), 5100));
}
