// The window's side of the staging database: the connection from [DB], the new-key events, re-runs, the
// list clicks, the store panel and Reset.
#include "kanitrop.h"

#include "dbgrid.h"
#include "printout_text.h"
#include "staging.h"

#include "common/qvmtools.h"
#include "datamodule/dbsp.h"
#include "platform/db/db.h"

#include <QComboBox>
#include <QFrame>

void Tkanitro::open_staging()
{
    const staging::settings s = staging::read_settings(ini_file());
    const QString folder = dbs ? dbs->cur : Tdbs::program_folder();
    if (proxdb->connected())
        proxdb->disconnect();
    staging::open_database(*proxdb, s, folder);
}

qint64 Tkanitro::new_key(const QString& generator)
{
    genquery->close();
    genquery->sql().clear();
    genquery->sql().add(staging::new_key_sql(generator));
    genquery->open();
    return genquery->fieldByName(QStringLiteral("fname")).asLargeInt();
}

void Tkanitro::ordersNewRecord(kndb::Dataset& dataset)
{
    dataset.fieldByName(QStringLiteral("aa")).setAsInteger(new_key(QStringLiteral("gen_orders_id")));
}

void Tkanitro::order_linesNewRecord(kndb::Dataset& dataset)
{
    dataset.fieldByName(QStringLiteral("id")).setAsInteger(new_key(QStringLiteral("gen_order_lines_id")));
}

void Tkanitro::rerun(kndb::Query* dataset)
{
    dataset->close();
    dataset->open();
}

void Tkanitro::point_order_lines(const QVariant& order_aa)
{
    order_lines->close();
    order_lines->sql().clear();
    order_lines->sql().add(staging::lines_of_order_sql());
    order_lines->paramByName(QStringLiteral("orderid")).setValue(order_aa);
    order_lines->open();
}

void Tkanitro::point_addons(const QVariant& line_id)
{
    addons->close();
    addons->sql().clear();
    addons->sql().add(staging::addons_of_line_sql());
    addons->paramByName(QStringLiteral("orderid")).setValue(line_id);
    addons->open();
}

void Tkanitro::orders_listClickCell(int, int)
{
    if (!orders->active() || orders->isEmpty())
        return;
    const kndb::Field& aa = orders->fieldByName(QStringLiteral("aa"));
    if (is_blank(aa.asString()))
        return;
    point_order_lines(aa.value());
    if (order_lines->isEmpty() || is_blank(order_lines->fieldByName(QStringLiteral("id")).asString()))
        return;
    point_addons(order_lines->fieldByName(QStringLiteral("id")).value());
    if (is_blank(orders->fieldByName(QStringLiteral("shopid")).asString()))
        open_store_panel();
}

void Tkanitro::open_store_panel()
{
    auto text = [this](const char* column) { return orders->fieldByName(QLatin1String(column)).asString(); };
    store_data->clear();
    store_data->addItems(printout::split_lines(staging::store_data_text(
        text("d_street"), text("d_city"), text("d_zip"), text("d_phone1"), text("d_phone2"))));
    store_data->Tag = orders->fieldByName(QStringLiteral("aa")).asLargeInt();
    select_store->move(staging::centred(size(), select_store->size()));
    select_store->show();
    select_store->raise();
}

void Tkanitro::DBAdvGrid2ClickCell(int, int)
{
    if (!order_lines->active() || order_lines->isEmpty())
        return;
    const kndb::Field& id = order_lines->fieldByName(QStringLiteral("id"));
    if (is_blank(id.asString()))
        return;
    point_addons(id.value());
}

void Tkanitro::BitBtn4Click()
{
    const QString store = store_selector->currentText();
    if (is_blank(store))
        return;
    genquery->close();
    genquery->sql().clear();
    genquery->sql().add(staging::set_shop_sql());
    genquery->paramByName(QStringLiteral("shopid")).setAsString(store);
    genquery->paramByName(QStringLiteral("aa")).setAsInteger(store_data->Tag);
    genquery->execSQL();
    select_store->hide();
    orders->refresh();
}

void Tkanitro::BitBtn1Click()
{
    for (const QString& sql : staging::reset_statements()) {
        genquery->close();
        genquery->sql().clear();
        genquery->sql().add(sql);
        genquery->execSQL();
    }
    select_store->hide();
    rerun(orders);
    rerun(addons);
    rerun(order_lines);
}
