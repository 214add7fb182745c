// Named parameters: found in the statement text, never inside literals, names, comments or PSQL.
#include "tests/platform/db_helpers.h"

using namespace kndb;

TEST(Params, ParsedOutOfTheText)
{
    struct Case {
        QString sql, expected;
        QStringList names;
    };
    const Case cases[] = {
        {"select * from t where a = :a and b=:B_2", "select * from t where a = ? and b=?", {"a", "B_2"}},
        {"select ':x', \"col:y\" from t where c = :c", "select ':x', \"col:y\" from t where c = ?", {"c"}},
        {"select 'it''s :no' from t where c = :c", "select 'it''s :no' from t where c = ?", {"c"}},
        {"select 1 -- :comment\nfrom t /* :block */ where v = :v", "select 1 -- :comment\nfrom t /* :block */ where v = ?", {"v"}},
        {"update t set a = :v where b = :v", "update t set a = ? where b = ?", {"v", "v"}},
        {"execute block (x integer = :x) returns (y integer) as begin y = :x + 1; suspend; end",
         "execute block (x integer = ?) returns (y integer) as begin y = :x + 1; suspend; end", {"x"}},
        {"create trigger tr for t before insert as begin new.a = :b; end",
         "create trigger tr for t before insert as begin new.a = :b; end", {}},
        {"select cast('12:30' as time) from rdb$database", "select cast('12:30' as time) from rdb$database", {}},
    };
    for (const Case& c : cases) {
        const ParsedSql p = parseParams(c.sql);
        EXPECT_EQ(c.expected, p.sql) << c.sql.toStdString();
        EXPECT_EQ(c.names, p.names) << c.sql.toStdString();
    }
}

class BoundValues : public dbtest::DbTest {};

TEST_F(BoundValues, ValuesAreNeverPartOfTheStatement)
{
    db.executeScript("create table \"c\" (\"Aa\" integer not null primary key, \"name\" varchar(100));");
    const QString nasty = "O'Brien'); delete from \"c\"; --";
    db.execSQL("insert into \"c\" values (1, :n)", {{"n", nasty}});
    Query q(&db);
    q.sql() << "select * from \"c\" where \"name\" = :n" << "and \"Aa\" = :a";
    q.paramByName("n").setAsString(nasty);
    q.paramByName("a").setAsInteger(1);
    q.open();
    ASSERT_EQ(1, q.recordCount());
    EXPECT_EQ(nasty, q.fieldByName("name").asString());
    EXPECT_EQ("select * from \"c\" where \"name\" = :n\r\nand \"Aa\" = :a", q.sql().text());
    // An EXECUTE BLOCK takes its inputs by name too.
    q.sql().setText("execute block (k integer = :k) returns (n varchar(100)) as begin select \"name\" from \"c\" where \"Aa\" = :k into :n; suspend; end");
    EXPECT_EQ(1, q.paramCount());
    q.paramByName("k").setAsInteger(1);
    q.open();
    EXPECT_EQ(nasty, q.fieldByName("n").asString());
    // A null parameter.
    q.sql().setText("select count(*) from \"c\" where \"name\" is not distinct from :n");
    q.paramByName("n").setNull();
    q.open();
    EXPECT_EQ(0, q.field(0).asInteger());
}

// A parameter the caller never gave fails the statement, naming it, where it used to be bound as null: a
// statement that gained a parameter one caller does not set read no rows there, silently.
TEST_F(BoundValues, AParameterNeverGivenIsAnErrorNotANull)
{
    db.executeScript("create table \"c\" (\"Aa\" integer not null primary key, \"d\" timestamp);"
                     "insert into \"c\" values (1, current_timestamp);");
    const QString text = "select \"Aa\" from \"c\" where \"d\" > :since and \"Aa\" in (:t0, :t1)";
    auto fails_naming = [](const std::function<void()>& run, const char* name) {
        try {
            run();
            ADD_FAILURE() << "ran without " << name;
        } catch (const DbError& e) {
            EXPECT_TRUE(e.message().contains(QStringLiteral("'%1' not found").arg(name))) << e.message().toStdString();
        }
    };
    Query q(&db);
    q.setSql(text);
    q.paramByName("t0").setAsInteger(1);
    q.paramByName("t1").setAsInteger(2);
    fails_naming([&] { q.open(); }, "since");
    EXPECT_FALSE(q.active());
    fails_naming([&] { q.execSQL(); }, "since");
    // The connection's own statements: a name the map lacks.
    fails_naming([&] { db.selectValue(text, {{"since", QDateTime(QDate(2000, 1, 1), QTime(0, 0))}, {"t0", 1}}); }, "t1");
    fails_naming([&] { db.execSQL("update \"c\" set \"d\" = :d where \"Aa\" = :aa", {{"aa", 1}}); }, "d");

    // Given, it runs. A new text takes no value of the statement before it, not even of a name it keeps.
    const QDateTime since(QDate(2000, 1, 1), QTime(0, 0));
    q.paramByName("since").setAsDateTime(since);
    q.open();
    EXPECT_EQ(1, q.recordCount());
    q.setSql(text + " and \"Aa\" <> :other");
    q.setParams({{"other", 5}});
    fails_naming([&] { q.open(); }, "since");
    q.setParams({{"since", since}, {"t0", 1}, {"t1", 2}});
    q.open();
    EXPECT_EQ(1, q.recordCount());
    // Null is a value: given as null, the statement runs and compares with null.
    q.close();
    q.paramByName("since").setNull();
    q.open();
    EXPECT_EQ(0, q.recordCount());
    EXPECT_THROW(q.setParams({{"nosuch", 1}}), DbError);
}

TEST_F(BoundValues, ScriptRunnerFollowsSetTerm)
{
    db.executeScript(
        "-- a comment; with a semicolon\n"
        "create table \"a\" (\"x\" integer);\n"
        "/* block; comment */ insert into \"a\" values (1);\n"
        "COMMIT;\n"
        "-- bodies follow\n"
        "SET TERM ^ ;\n"
        "create procedure \"p\" returns (y integer) as begin y = 1; suspend; end^\n"
        "SET TERM ; ^\n"
        "insert into \"a\" values (2);");
    EXPECT_EQ(2, db.selectValue("select count(*) from \"a\"").toInt());
    EXPECT_EQ(1, db.selectValue("select y from \"p\"").toInt());
    // Errors stop the script, unless the handler lets it go on.
    EXPECT_THROW(db.executeScript("insert into \"nosuch\" values (1); insert into \"a\" values (3);"), DbError);
    int failed = 0, events = 0;
    db.onError = [&](Connection&, DbError&, bool&) { ++events; };
    db.executeScript("insert into \"nosuch\" values (1); insert into \"a\" values (3);", [&](const DbError& e) {
        ++failed;
        EXPECT_TRUE(e.message().contains("Table unknown"));
        return true;
    });
    EXPECT_EQ(1, failed);
    EXPECT_EQ(0, events);  // the script's own handler took it
    EXPECT_EQ(3, db.selectValue("select count(*) from \"a\"").toInt());
    EXPECT_THROW(db.executeScript("create database 'x.fdb';"), DbError);
}

// A shared query set to one statement after another (cleared and added to, or set whole): a parameter the new
// statement shares by name with the one before is not given until set, so a caller that forgets it fails
// instead of running with the earlier value. The same text again keeps what was given.
TEST_F(BoundValues, ANewStatementOnAQueryTakesNoValueOfTheOneBefore)
{
    db.executeScript("create table \"r\" (\"Aa\" integer not null primary key, \"name\" varchar(100));");
    db.execSQL("insert into \"r\" values (1, 'one')");
    const QString first = "select * from \"r\" where \"Aa\" = :aa";
    const QString second = "select \"name\" from \"r\" where \"Aa\" = :aa and 1 = 1";
    struct Case {
        const char* what;
        std::function<void(Query&, const QString&)> set;
    };
    const Case cases[] = {
        {"setSql", [](Query& q, const QString& t) { q.setSql(t); }},
        {"clear and add", [](Query& q, const QString& t) { q.sql().clear(); q.sql().add(t); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Query q(&db);
        c.set(q, first);
        q.paramByName("aa").setAsInteger(1);
        q.open();
        EXPECT_EQ(1, q.recordCount());
        q.close();
        // The same statement again keeps its value.
        c.set(q, first);
        q.open();
        EXPECT_EQ(1, q.recordCount());
        // Another one does not, though it names :aa too.
        c.set(q, second);
        EXPECT_FALSE(q.paramByName("aa").given());
        EXPECT_THROW(q.open(), DbError) << "ran with the earlier statement's :aa";
        EXPECT_FALSE(q.active());
        EXPECT_THROW(q.execSQL(), DbError);
        q.paramByName("aa").setAsInteger(2);
        q.open();
        EXPECT_EQ(0, q.recordCount());
    }
}
