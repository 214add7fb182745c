/*
 * Fixture helpers for desk tests: they switch where tickets print, make the main window, drive its
 * timers by hand, and insert stations, routing rules, customers, items, sales and lines into the
 * ERP through `dm->EDatabase`. Each row builder first takes its key from an ERP generator with
 * `gen_id(..., 1)`, then inserts under that key and returns it. The print switches save
 * `KN_PRINT_TO_PDF` on their first change, and TearDown puts it back after the window is destroyed
 * and unregistered.
 */
#include "tests/desk/desk_support.h"

#include "tests/support/firebird_server.h"
#include "tests/support/test_support.h"

#include "common/qvmtools.h"
#include "datamodule/dbsp.h"
#include "platform/db/db.h"

#include <QApplication>
#include <QDirIterator>
#include <QTextEdit>
#include <QTimer>

namespace desktest {

void DeskTest::TearDown()
{
    // The window is destroyed and unregistered from Tdbs before the base fixture's teardown runs.
    form.reset();
    Tdbs::set_main_form(nullptr);
    ProgramFolderTest::TearDown();
    // Set only once a print switch ran; a null value is what was saved when the variable was not
    // set, so it is unset again rather than set to an empty value.
    if (pdf_env_) {
        if (pdf_env_->isNull())
            qunsetenv("KN_PRINT_TO_PDF");
        else
            qputenv("KN_PRINT_TO_PDF", *pdf_env_);
    }
}

void DeskTest::print_to_pdf(const QByteArray& printers)
{
    prints = cur + "prints";
    QDir().mkpath(prints);
    kntest::writeFile(prints + "/printers.txt", printers);
    // Only the first change saves the variable, so print_to_pdf followed by print_to_printers
    // still restores the value from before the test.
    if (!pdf_env_)
        pdf_env_ = qEnvironmentVariableIsSet("KN_PRINT_TO_PDF") ? qgetenv("KN_PRINT_TO_PDF") : QByteArray();
    qputenv("KN_PRINT_TO_PDF", QFile::encodeName(prints));
}

void DeskTest::print_to_printers()
{
    if (!pdf_env_)
        pdf_env_ = qEnvironmentVariableIsSet("KN_PRINT_TO_PDF") ? qgetenv("KN_PRINT_TO_PDF") : QByteArray();
    qunsetenv("KN_PRINT_TO_PDF");
}

void DeskTest::copy_templates()
{
    ASSERT_TRUE(kntest::copy_shipped_templates(cur));
}

QString DeskTest::log_text() const
{
    QString text;
    // Searches subfolders too, so logs in nested folders of the data folder are included.
    QDirIterator it(appdata.path(), {"*.log"}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        text += QString::fromUtf8(kntest::readFile(it.next()));
    return text;
}

QStringList DeskTest::jobs() const
{
    QStringList out;
    // Sorted by name, so the list's order does not depend on the directory's.
    for (const QString& f : QDir(prints).entryList({"*.pdf"}, QDir::Files, QDir::Name))
        out << prints + "/" + f;
    return out;
}

qsizetype DeskTest::jobs_for(const QString& printer) const
{
    // `filter` matches substrings: for "Bar", "3_Bar.pdf" counts but "3_Barista.pdf" does not,
    // because the match must end in ".pdf" right after the name.
    return jobs().filter("_" + printer + ".pdf").size();
}

void DeskTest::personal(const QString& section, const QString& key, const QString& value)
{
    // The folder is made first so ini_value has somewhere to write settings.ini.
    QDir().mkpath(tempcur);
    ini_value(tempcur + QStringLiteral("settings.ini"), section, key, value, save);
}

QString DeskTest::personal_value(const QString& section, const QString& key) const
{
    return read_ini(tempcur + QStringLiteral("settings.ini"), section, key);
}

Tdbs& DeskTest::start_desk()
{
    install_desk_startup();
    return start();
}

Tmaindirarovuzur& DeskTest::open_desk()
{
    form = std::make_unique<Tmaindirarovuzur>();
    Tdbs::set_main_form(form.get());
    form->FormActivate();
    return *form;
}

Tmaindirarovuzur& DeskTest::open()
{
    open_desk();
    // The timers are stopped only after FormActivate, so the activation runs as usual and
    // afterwards only the test's tick calls do the work.
    form->Timer1->stop();
    form->Timer2->stop();
    form->Timer3->stop();
    return *form;
}

void DeskTest::print_tick(timer after)
{
    form->Timer2Timer();
    // The handler called by hand restarts Timer2, so it must be stopped again before
    // processEvents, where a running timer could fire a second tick.
    if (after == timer::stopped)
        form->Timer2->stop();
    QApplication::processEvents();
}

void DeskTest::tick(timer after)
{
    // The list is read again first, so the print tick sees lines inserted since the last read.
    form->calc_para();
    print_tick(after);
}

QString DeskTest::sheet(int station) const
{
    // `station` is a position in the window's list of sheets, not a station key.
    return form->fylloektypvshs.at(size_t(station))->toPlainText();
}

void station(kndb::Connection& erp, int key, const QString& title, const QString& printer, int copies, int barcode)
{
    erp.execSQL(R"(insert into "dromologhshxvroi" ("Aa", "Titlos", "Ektypvths", "Antigrafa", "barcode") values (:k, :t, :p, :c, :b))",
                {{"k", key}, {"t", title}, {"p", printer}, {"c", copies}, {"b", barcode}});
}

void rule(kndb::Connection& erp, int station, const QVariant& kathgoria, const QVariant& omada, const QVariant& eidos)
{
    erp.execSQL(R"(insert into "dromologhsh" ("Xvros", "Kathgoria", "Omada", "eidos") values (:s, :k, :o, :e))",
                {{"s", station}, {"k", kathgoria}, {"o", omada}, {"e", eidos}});
}

void DeskTest::station(int key, const QString& title, const QString& printer, int copies, int barcode)
{
    desktest::station(*dm->EDatabase, key, title, printer, copies, barcode);
}

void DeskTest::rule(int station, const QVariant& kathgoria, const QVariant& omada, const QVariant& eidos)
{
    desktest::rule(*dm->EDatabase, station, kathgoria, omada, eidos);
}

void DeskTest::kitchen(const QString& printer, const QString& title, int barcode, const QString& customer_name)
{
    // A null subcategory and item in the rule leave category 1 as the only condition, so every
    // line of that category goes to station 1.
    station(1, title, printer, 1, barcode);
    rule(1, 1, QVariant(), QVariant());
    pizza = item(QStringLiteral("Πίτσα"), 1);
    named = customer(customer_name, QVariant(), QVariant());
}

int DeskTest::order(int number, const QString& text, double qty)
{
    // Each order is a separate sale of type 5 to `named`, numbered `number`, with one `pizza`
    // line.
    const int s = sale(5, QDateTime::currentDateTime(), named, number);
    line(s, pizza, text, qty, QVariant());
    return s;
}

QString DeskTest::use_server(kntest::FirebirdServer& server)
{
    // Only a started server changes the folder's settings; a failed start leaves them untouched
    // and returns the reason.
    const QString why = server.start({QString(), {{QStringLiteral("SYSDBA"), QStringLiteral("Desk-7Pass")}}, {}});
    if (why.isEmpty()) {
        ini(QStringLiteral("DB"), QStringLiteral("path"), server.connection(main_db));
        ini(QStringLiteral("DB"), QStringLiteral("password"), QStringLiteral("Desk-7Pass"));
    }
    return why;
}

void DeskTest::exec(const QString& sql)
{
    dm->EDatabase->execSQL(sql);
}

QVariant DeskTest::value(const QString& sql)
{
    return dm->EDatabase->selectValue(sql);
}

int DeskTest::customer(const QVariant& company, const QVariant& surname, const QVariant& first)
{
    // `gen_id` increments the generator and returns the new value; with aa = 7 the customer's code
    // is "C7".
    const int aa = value(R"(select gen_id("gen_pelates_id", 1) from RDB$DATABASE)").toInt();
    dm->EDatabase->execSQL(R"(insert into "pelates" ("Aa", "Kvdikos", "Epvnymia", "Epiueto", "Onoma", "Thlefvno", "active")
                              values (:aa, :code, :company, :surname, :first, '2100000000', 1))",
                           {{"aa", aa}, {"code", QStringLiteral("C%1").arg(aa)}, {"company", company},
                            {"surname", surname}, {"first", first}});
    return aa;
}

int DeskTest::item(const QString& name, int omada, int monada)
{
    // A missing subcategory is always created under category 1, which is itself created first if
    // absent; omada 3 gets the name 'Ομάδα 3'.
    if (value(QStringLiteral(R"(select count(*) from "omades" where "Aa"=%1)").arg(omada)).toInt() == 0) {
        if (value(R"(select count(*) from "kathgories" where "Aa"=1)").toInt() == 0)
            exec(R"(insert into "kathgories" ("Aa", "Kathgoria") values (1, 'Φαγητά'))");
        exec(QStringLiteral(R"(insert into "omades" ("Aa", "Omada", "Kathgoria") values (%1, 'Ομάδα %1', 1))").arg(omada));
    }
    const int aa = value(R"(select gen_id("gen_apouhkh_id", 1) from RDB$DATABASE)").toInt();
    // Every item gets a retail price of 2.5 and the code "I" followed by its key.
    dm->EDatabase->execSQL(R"(insert into "apouhkh" ("Aa", "Kvdikos", "Perigrafh", "Monada", "Omada", "Lianikh")
                              values (:aa, :code, :name, :monada, :omada, 2.5))",
                           {{"aa", aa}, {"code", QStringLiteral("I%1").arg(aa)}, {"name", name}, {"monada", monada},
                            {"omada", omada}});
    return aa;
}

int DeskTest::sale(int type, const QDateTime& when, int customer, int number, const QString& seira)
{
    const int aa = value(R"(select gen_id("gen_pvlhseis_id", 1) from RDB$DATABASE)").toInt();
    dm->EDatabase->execSQL(R"(insert into "pvlhseis" ("Aa", "Parastatiko", "Seira", "Ariumospar", "Hmeromhnia", "Kvdikospelath", "Xrhsths")
                              values (:aa, :type, :seira, :number, :when, :customer, 1))",
                           {{"aa", aa}, {"type", type}, {"seira", seira}, {"number", number}, {"when", when},
                            {"customer", customer}});
    return aa;
}

int DeskTest::line(int sale, int item, const QString& text, double qty, const QVariant& action, int order, double price)
{
    const int aa = value(R"(select gen_id("gen_grammes_id", 1) from RDB$DATABASE)").toInt();
    // The unit is copied from the item by a subselect; the item key is bound a second time as
    // `item2` to fill that subselect. Discount is always 0 and VAT rate 24.
    dm->EDatabase->execSQL(R"(insert into "grammes" ("Aa", "Aapar", "Eidos", "PerigrafhEidoys", "Posothta", "Timh", "Ekptvsh", "fpa_", "Monada", "order", "action")
                              values (:aa, :sale, :item, :text, :qty, :price, 0, 24, (select "Monada" from "apouhkh" where "Aa"=:item2), :ord, :action))",
                           {{"aa", aa}, {"sale", sale}, {"item", item}, {"item2", item}, {"text", text}, {"qty", qty},
                            {"price", price}, {"ord", order}, {"action", action}});
    return aa;
}

QList<int> DeskTest::keys(kndb::Dataset& ds, const QString& field)
{
    QList<int> out;
    // An inactive dataset gives an empty list instead of reading its fields.
    if (!ds.active())
        return out;
    const kndb::Field& f = ds.fieldByName(field);
    for (int r = 0; r < ds.recordCount(); ++r)
        out << ds.valueAt(r, f).toInt();
    return out;
}

QList<QVariant> DeskTest::flags(int sale)
{
    return desktest::flags(*dm->EDatabase, sale);
}

QList<QVariant> flags(kndb::Connection& erp, int sale)
{
    kndb::Query q(&erp);
    // Ordering by "Aa" returns the flags in insertion order, because each line's key comes from a
    // generator that increments by 1.
    q.setSql(QStringLiteral(R"(select "action" from "grammes" where "Aapar"=%1 order by "Aa")").arg(sale));
    q.open();
    QList<QVariant> out;
    for (q.first(); !q.eof(); q.next())
        out << q.fieldByName(QStringLiteral("action")).value();
    return out;
}

} // namespace desktest
