// The window's side of the staging database: the connection from [DB], the new-key events, re-runs, the
// list clicks, the store panel and Reset; the intake's timers that fill it and the posting that empties it.
#include "connector/kanitrop.h"

#include "platform/grid/dbgrid.h"
#include "connector/core/folder_lock.h"
#include "connector/core/intake.h"
#include "connector/core/parsers.h"
#include "connector/core/posting.h"
#include "connector/core/printout_text.h"
#include "connector/core/staging.h"

#include "common/qvmtools.h"
#include "datamodule/app_error.h"
#include "datamodule/dbsp.h"
#include "platform/db/db.h"
#include "platform/ui/msgbox.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <algorithm>

// Connects the window to the staging database, gives new staged rows their keys, keeps the orders,
// order-lines and add-ons lists pointed at the selected row, and lets a user set an order's store
// or reset the staging. The intake callbacks set up in connect_intake_and_posting write the orders
// parsed from one printout, with its mark, in one transaction. The timers run the intake, the PDF
// route and the posting only while this connector holds the program folder's lock. add_sale runs
// one posting pass, disables the three grids while it runs, logs each newly recorded reason an
// order is held and tracks whether the ERP can be reached. A staging failure sets
// staging_suspect_, and the next staging call then closes the queries, reconnects and reopens the
// lists before going on.
void Tkanitro::open_staging()
{
    const staging::settings s = staging::read_settings(ini_file());
    // Without a dbs the staging database is opened in the program folder.
    const QString folder = dbs ? dbs->cur : Tdbs::program_folder();
    // An open connection is closed first so that freshly read settings take effect;
    // reconnect_staging also comes through here after a failure.
    if (proxdb->connected())
        proxdb->disconnect();
    staging::open_database(*proxdb, s, folder);
}

// Runs the generator's key query on the shared genquery and reads its fname column; any query open
// on genquery is closed first, so a caller must read genquery's earlier results before asking for
// a key.
qint64 Tkanitro::new_key(const QString& generator)
{
    genquery->close();
    genquery->sql().clear();
    genquery->sql().add(staging::new_key_sql(generator));
    genquery->open();
    return genquery->fieldByName(QStringLiteral("fname")).asLargeInt();
}

// Each new orders row gets its key aa from gen_orders_id; point_order_lines binds this key as
// orderid.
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

// The lines query is rebuilt each time with the order's aa as orderid, so the lines list shows
// only that order's lines.
void Tkanitro::point_order_lines(const QVariant& order_aa)
{
    order_lines->close();
    order_lines->sql().clear();
    order_lines->sql().add(staging::lines_of_order_sql());
    order_lines->paramByName(QStringLiteral("orderid")).setValue(order_aa);
    order_lines->open();
}

// The add-ons query takes the line's id under the parameter name orderid.
void Tkanitro::point_addons(const QVariant& line_id)
{
    addons->close();
    addons->sql().clear();
    addons->sql().add(staging::addons_of_line_sql());
    addons->paramByName(QStringLiteral("orderid")).setValue(line_id);
    addons->open();
}

// Selecting an order shows its lines, then the add-ons of the current line, and opens the store
// panel when the order has no store or one the store table does not list.
void Tkanitro::orders_listClickCell(int, int)
{
    if (!orders->active() || orders->isEmpty())
        return;
    const kndb::Field& aa = orders->fieldByName(QStringLiteral("aa"));
    if (is_blank(aa.asString()))
        return;
    point_order_lines(aa.value());
    // An order without lines, or with a blank line id, leaves the add-ons list as it was and opens
    // no store panel.
    if (order_lines->isEmpty() || is_blank(order_lines->fieldByName(QStringLiteral("id")).asString()))
        return;
    point_addons(order_lines->fieldByName(QStringLiteral("id")).value());
    // Also an order whose store is not in the store table (a name typed in the panel, say) gets its store
    // chosen again, once there are stores to choose from.
    const QString shop = orders->fieldByName(QStringLiteral("shopid")).asString();
    const QList<posting::store_row> known = posting::store_rows(*stores);
    // With an empty store table only a blank shopid opens the panel; e.g. shopid 12 with known ids
    // 10 and 11 opens it, with 10 and 12 it does not.
    if (is_blank(shop) || (!known.isEmpty() && std::none_of(known.begin(), known.end(), [&](const posting::store_row& r) {
                               return r.shop_id == shop;
                           })))
        open_store_panel();
}

// Fills the panel with the order's delivery address and phones, then shows it centred over the
// window and above the other controls.
void Tkanitro::open_store_panel()
{
    auto text = [this](const char* column) { return orders->fieldByName(QLatin1String(column)).asString(); };
    store_data->clear();
    store_data->addItems(printout::split_lines(staging::store_data_text(
        text("d_street"), text("d_city"), text("d_zip"), text("d_phone1"), text("d_phone2"))));
    // Tag keeps the aa of the order the panel was last opened for; BitBtn4Click writes the store
    // to that order, whatever row is current by then.
    store_data->Tag = orders->fieldByName(QStringLiteral("aa")).asLargeInt();
    select_store->move(staging::centred(size(), select_store->size()));
    select_store->show();
    select_store->raise();
}

// Selecting a line shows its add-ons; a line with a blank id leaves them as they were.
void Tkanitro::DBAdvGrid2ClickCell(int, int)
{
    if (!order_lines->active() || order_lines->isEmpty())
        return;
    const kndb::Field& id = order_lines->fieldByName(QStringLiteral("id"));
    if (is_blank(id.asString()))
        return;
    point_addons(id.value());
}

// Writes the chosen store name as the shopid of the order in store_data->Tag, hides the panel and
// refreshes the orders; a blank choice does nothing and keeps the panel open.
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

// Runs each reset statement in turn, hides the store panel and re-runs the three lists so they
// show the staging as the statements left it.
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

// ---- intake ---------------------------------------------------------------------------------------------

void Tkanitro::connect_intake_and_posting()
{
    // Builds the intake's callbacks, creates the intake and the posting, then connects the timers,
    // the rejected-printouts button and the orders double-click to their handlers.
    intake::intake_callbacks cb;
    cb.before_parse = [this] {
        rerun(orders);
        rerun(order_lines);
        rerun(addons);
    };
    // stage writes the orders of one printout together with its mark; staged_already asks whether
    // that mark is recorded, which is how a printout is staged only once.
    cb.stage = [this](const QList<intake::parsed_order>& parsed, const QString& mark) {
        stage_printout(parsed, mark);
    };
    cb.staged_already = [this](const QString& mark) { return printout_staged(mark); };
    cb.forget = [this](const QString& mark) { forget_printout(mark); };
    // The marks are gathered in a block that ends before any is forgotten, so q is closed before
    // the deletes run.
    cb.forget_others = [this](const QStringList& kept) {
        QStringList gone;
        {
            kndb::Query q(proxdb);
            q.setSql(staging::marks_sql());
            q.open();
            for (q.first(); !q.eof(); q.next())
                if (!kept.contains(q.field(0).asString()))
                    gone << q.field(0).asString();
        }
        for (const QString& mark : gone)
            forget_printout(mark);
    };
    cb.show_lines = [this](const QStringList& lines) {
        prox_print->clear();
        prox_print->addItems(lines);
    };
    cb.log = [](const QString& l) {
        // A disk log is made for each line, with no log disk and an empty user when dbs is
        // missing.
        intake::disk_log(dbs ? dbs->LogDisk : nullptr, dbs ? dbs->user_ : QString())(l);
    };
    // Shown once the tick is over, so that the intake goes on taking and printing while the box is open.
    cb.alert = [this](const QString& text) {
        // An empty text shows no box.
        if (!text.isEmpty())
            QTimer::singleShot(0, this, [text] { msgbox::warning(text); });
    };
    // The message names the reason, then the copies when there are any, then the kept file when
    // the printout was kept for giving back.
    cb.rejected = [this](const intake::rejected_printout& r) {
        QString text = QStringLiteral("A printout gave no order: %1.").arg(r.reason);
        if (!r.copies.isEmpty())
            text += QStringLiteral("\n\nIts copy: %1").arg(r.copies.join(QStringLiteral(", ")));
        if (!r.kept.isEmpty())
            text += QStringLiteral("\n\nThe printout is kept as %1. Once its cause is mended (a setting, say), give it "
                                   "back to the intake with the red button above the printout list; remove the file "
                                   "to drop it.")
                        .arg(r.kept);
        QTimer::singleShot(0, this, [text] { msgbox::warning(text); });
    };
    intake_ = std::make_unique<intake::printout_intake>(std::move(cb));
    posting_ = std::make_unique<posting::order_posting>();

    // A timer handler's error is shown and logged once until it changes: a condition that holds on every
    // tick (a row held by another program) gives one box, not one every tick.
    auto guarded = [this](const char* where, void (Tkanitro::*handler)(), QString Tkanitro::*last) {
        // When last is given, the member string holding the handler's last shown error is passed
        // on; the button and the double-click pass nullptr.
        return guarded_tick(QLatin1String(where), last ? &(this->*last) : nullptr, [this, handler] { (this->*handler)(); });
    };
    connect(check_file, &QTimer::timeout, this,
            guarded("check_fileTimer", &Tkanitro::check_fileTimer, &Tkanitro::check_file_error_));
    connect(pdfTimer, &QTimer::timeout, this, guarded("pdfTimerTimer", &Tkanitro::pdfTimerTimer, &Tkanitro::pdf_error_));
    connect(check_sales, &QTimer::timeout, this,
            guarded("check_salesTimer", &Tkanitro::check_salesTimer, &Tkanitro::check_sales_error_));
    connect(rejected_printouts, &QPushButton::clicked, this,
            guarded("rejected_printoutsClick", &Tkanitro::rejected_printoutsClick, nullptr));
    connect(trigram_fill, &QTimer::timeout, this,
            guarded("trigram_fillTimer", &Tkanitro::trigram_fillTimer, &Tkanitro::trigram_fill_error_));
    connect(orders_list, &TDBGrid::cellDoubleClicked, this,
            guarded("orders_listDblClick", &Tkanitro::orders_listDblClick, nullptr));
    prox_print->viewport()->installEventFilter(this);
}

// Returns whether this connector holds the program folder's lock, taking it when free; the lock
// object is made on the first call, in the folder known then.
bool Tkanitro::hold_folder()
{
    if (!folder_lock_)
        folder_lock_ = std::make_unique<intake::folder_lock>(dbs ? dbs->cur : Tdbs::program_folder());
    const auto log = intake::disk_log(dbs ? dbs->LogDisk : nullptr, dbs ? dbs->user_ : QString());
    if (folder_lock_->hold()) {
        // A non-empty folder_holder_ means a refusal was reported, so the takeover is logged once
        // and the name cleared.
        if (!folder_holder_.isEmpty()) {
            log(QStringLiteral("printout|the other connector has ended|this one takes the printouts and posts now"));
            folder_holder_.clear();
        }
        return true;
    }
    if (folder_holder_.isEmpty()) {
        folder_holder_ = folder_lock_->holder();
        // An empty holder name becomes "another user", which also keeps folder_holder_ non-empty
        // so the box is not shown again on every tick.
        if (folder_holder_.isEmpty())
            folder_holder_ = QStringLiteral("another user");
        const QString text = QStringLiteral("Another connector (%1) takes the printouts and posts the orders of "
                                            "this program folder. This one waits and takes over when it ends.")
                                 .arg(folder_holder_);
        log(QStringLiteral("printout|%1").arg(text));
        QTimer::singleShot(0, this, [text] { msgbox::information(text); });
    }
    return false;
}

// Read from the window's fields on every call; with no dbs the program folder is empty here,
// unlike elsewhere, where Tdbs::program_folder() stands in.
intake::intake_settings Tkanitro::intake_settings() const
{
    intake::intake_settings s;
    s.program_folder = dbs ? dbs->cur : QString();
    s.file = file_->text();
    s.pdffile = pdffile->text();
    s.printer_name = printer_name->text();
    s.payments = {payment_cash->text(), payment_card->text(), payment_paypal->text()};
    return s;
}

void Tkanitro::check_fileTimer()
{
    // The intake reads the printout file only once once is set and the folder lock is held; the
    // rejected button is refreshed after every tick.
    if (!once || !hold_folder())
        return;
    intake_->intake_tick(intake_settings());
    show_rejected();
}

// Logs and shows one warning, with the reason printout gives, when the system's regional format
// cannot read the printouts; nothing when it can.
void Tkanitro::check_regional_format()
{
    QString why;
    if (printout::regional_format_reads_printouts(&why))
        return;
    const QString text = QStringLiteral("The system's regional format does not read the order printouts: %1. Their "
                                        "orders are refused or get a wrong date. Start the connector under a regional "
                                        "format that puts the day first (el_GR.UTF-8, say).")
                             .arg(why);
    intake::disk_log(dbs ? dbs->LogDisk : nullptr, dbs ? dbs->user_ : QString())(QStringLiteral("printout|") + text);
    QTimer::singleShot(0, this, [text] { msgbox::warning(text); });
}

// Shows the button only when rejected files exist, with their count in its text and their names in
// its tooltip; e.g. three files give "3 printouts gave no order: give them back to the intake".
void Tkanitro::show_rejected()
{
    const QStringList files = intake_->rejected_files(dbs ? dbs->cur : Tdbs::program_folder());
    rejected_printouts->setVisible(!files.isEmpty());
    if (files.isEmpty())
        return;
    const QString text = files.size() == 1
        ? QStringLiteral("1 printout gave no order: give it back to the intake")
        : QStringLiteral("%1 printouts gave no order: give them back to the intake").arg(files.size());
    // Text and tooltip are set only when they differ, so an unchanged tick touches neither.
    if (rejected_printouts->text() != text)
        rejected_printouts->setText(text);
    QStringList names;
    for (const QString& f : files)
        names << QFileInfo(f).fileName();
    const QString tip = QStringLiteral("Kept in \"%1\": %2").arg(QLatin1String(intake::rejected_folder),
                                                                 names.join(QStringLiteral(", ")));
    if (rejected_printouts->toolTip() != tip)
        rejected_printouts->setToolTip(tip);
}

// Gives the kept printouts back to the intake under the same once and folder-lock conditions as
// the timers.
void Tkanitro::rejected_printoutsClick()
{
    if (!once || !hold_folder())
        return;
    intake_->give_back(intake_settings());
    show_rejected();
}

void Tkanitro::pdfTimerTimer()
{
    if (!once || !hold_folder())
        return;
    intake_->pdf_tick(intake_settings());
}

void Tkanitro::prox_printClick()
{
    intake_->save_preview(dbs ? dbs->cur : Tdbs::program_folder());
}

// Turns a staged order into its inserts, with new_key as the key source, then runs each insert on
// genquery with its values bound by column name; it opens no transaction, so callers wrap it in
// one.
void Tkanitro::write_order(const printout::staged_order& order)
{
    const QList<printout::staging_insert> rows =
        printout::staging_inserts(order, [this](const QString& g) { return new_key(g); });
    for (const printout::staging_insert& row : rows) {
        genquery->close();
        genquery->sql().clear();
        genquery->sql().add(printout::insert_statement(row));
        for (const printout::staged_value& v : row.values) {
            QVariant value = v.value;
            // An empty text is stored as '' (a null QString would read as NULL to some drivers).
            if (value.typeId() == QMetaType::QString && value.toString().isNull())
                value = QString(QLatin1String(""));
            genquery->paramByName(v.column).setValue(value);
        }
        genquery->execSQL();
    }
}

void Tkanitro::stage_order(const printout::staged_order& order)
{
    // One order is written whole or not at all: a failed line leaves no order without its lines behind.
    kndb::Transaction tx(*proxdb);
    write_order(order);
    tx.commit();
    // The lists show the new order.
    rerun(orders);
    rerun(order_lines);
    rerun(addons);
}

// Every query on the staging connection is closed before open_staging replaces it; genquery stays
// closed until its next use.
void Tkanitro::reconnect_staging()
{
    for (kndb::Query* q : {orders, order_lines, addons, genquery})
        q->close();
    open_staging();
    for (kndb::Query* q : {orders, order_lines, addons})
        q->open();
}

// The orders of one printout and its mark are committed together, so a printout is either staged
// with its mark or not at all.
void Tkanitro::stage_printout(const QList<intake::parsed_order>& parsed, const QString& mark)
{
    try {
        // A connection that failed before, or is down, is rebuilt first.
        if (staging_suspect_ || !proxdb->connected())
            reconnect_staging();
        kndb::Transaction tx(*proxdb);
        for (const intake::parsed_order& o : parsed)
            write_order(o.order);
        genquery->close();
        genquery->sql().clear();
        genquery->sql().add(staging::mark_sql());
        genquery->paramByName(QStringLiteral("name")).setAsString(mark);
        genquery->execSQL();
        tx.commit();
    } catch (...) {
        // The error goes on to the intake; the flag makes the next call reconnect.
        staging_suspect_ = true;
        throw;
    }
    staging_suspect_ = false;
    // Staged: a list that cannot be shown now is shown by the next re-run.
    try {
        rerun(orders);
        rerun(order_lines);
        rerun(addons);
    } catch (...) {
        // The rows are already committed here, so a failed re-run only marks the connection for a
        // reconnect and is not reported.
        staging_suspect_ = true;
    }
}

bool Tkanitro::printout_staged(const QString& mark)
{
    try {
        if (staging_suspect_ || !proxdb->connected())
            reconnect_staging();
        // The printout counts as staged when marked_sql gives a count above zero.
        const bool staged = proxdb->selectValue(staging::marked_sql(), {{QStringLiteral("name"), mark}}).toLongLong() > 0;
        staging_suspect_ = false;
        return staged;
    } catch (...) {
        staging_suspect_ = true;
        throw;
    }
}

void Tkanitro::forget_printout(const QString& mark)
{
    proxdb->execSQL(staging::forget_mark_sql(), {{QStringLiteral("name"), mark}});
}

// Names an order for the log as "delivery_sid id", or the id alone when delivery_sid is empty, and
// as "#aa" (e.g. #42) when the row is missing or the query fails, so a failed lookup never stops
// the logging.
QString Tkanitro::staged_order_name(qint64 aa)
{
    try {
        genquery->close();
        genquery->sql().clear();
        genquery->sql().add(QStringLiteral("select \"delivery_sid\", \"id\" from \"orders\" where \"aa\" = :aa"));
        genquery->paramByName(QStringLiteral("aa")).setAsInteger(aa);
        genquery->open();
        if (!genquery->isEmpty()) {
            const QString sid = genquery->fieldByName(QStringLiteral("delivery_sid")).asString();
            const QString id = genquery->fieldByName(QStringLiteral("id")).asString();
            genquery->close();
            return sid.isEmpty() ? id : sid + QLatin1Char(' ') + id;
        }
        genquery->close();
    } catch (...) {
    }
    return QStringLiteral("#") + QString::number(aa);
}

// ---- posting --------------------------------------------------------------------------------------------

posting::posting_settings Tkanitro::posting_settings()
{
    // Read afresh from the window's fields and the store table for each posting pass.
    posting::posting_settings s;
    s.customer_relation = customer_relation->text();
    s.unit_id = unit_id->text();
    s.addon_id = addon_id->text();
    s.first_customer_id = first_customer_id->text();
    s.bell = bell->text();
    s.auto_product_subcat = auto_product_subcat->text();
    s.default_check = default_check->isChecked();
    s.default_store = default_store->text();
    s.stores = posting::store_rows(*stores);
    return s;
}

void Tkanitro::check_salesTimer()
{
    // The open store panel holds back no order: the one it was opened for has no store to be posted with.
    if (!start_timer->isChecked())
        return;
    // Posting needs the ERP data module, the staging connection and the folder lock; Shape1 is
    // toggled on each tick that gets this far, so it blinks while posting is on.
    if (!dbs || !proxdb->connected() || !hold_folder())
        return;
    Shape1->setHidden(!Shape1->isHidden());
    // The orders are re-read first so that orders staged since the last tick are seen.
    rerun(orders);
    add_sale();
}

// A double-click posts without the start_timer check, but still only while this connector holds
// the folder.
void Tkanitro::orders_listDblClick()
{
    if (!hold_folder())
        return;
    add_sale();
}

// One posting pass: started stops check_sales and disables the three grids, and ended re-enables
// them, restarting the timer only when the posting asks for it.
void Tkanitro::add_sale()
{
    if (!dbs)
        return;
    posting::posting_hooks hooks;
    hooks.started = [this] {
        check_sales->stop();
        // The stored value is 0x00BBGGRR, so e.g. 0x0000FF80 gives red 0x80, green 0xFF and blue
        // 0.
        const quint32 c = dbs->wcolors[12];   // 0x00BBGGRR
        QPalette p = Shape1->palette();
        p.setColor(QPalette::Window, QColor(int(c & 0xff), int((c >> 8) & 0xff), int((c >> 16) & 0xff)));
        Shape1->setPalette(p);
        for (TDBGrid* g : {orders_list, DBAdvGrid2, DBAdvGrid3})
            g->disableControls();
    };
    hooks.ended = [this](bool resume_timer) {
        for (TDBGrid* g : {orders_list, DBAdvGrid2, DBAdvGrid3})
            g->enableControls();
        if (resume_timer)
            check_sales->start();
    };
    const posting::staging_db st{proxdb, orders, order_lines, addons};
    // Each new reason an order is held for reaches the log once; its row in the list shows it.
    const QMap<qint64, QString> before = posting_->notes();
    // Each note is compared with the one held before this pass, so a reason is logged when new or
    // changed and not again while it stays; the notes are logged even when add_sale throws.
    auto log_new_notes = [this, &before] {
        const auto log = intake::disk_log(dbs->LogDisk, dbs->user_);
        for (auto it = posting_->notes().cbegin(); it != posting_->notes().cend(); ++it)
            if (before.value(it.key()) != it.value())
                log(QStringLiteral("order %1 not posted: %2").arg(staged_order_name(it.key()), it.value()));
        orders_list->viewport()->update();
    };
    posting::result r;
    try {
        r = posting_->add_sale(*dbs, posting_settings(), st, hooks);
    } catch (...) {
        log_new_notes();
        throw;
    }
    log_new_notes();
    // For posted_elsewhere, reason carries the name of the connector that posted it.
    if (r.what == posting::outcome::posted_elsewhere)
        intake::disk_log(dbs->LogDisk, dbs->user_)(
            QStringLiteral("order %1 not posted again: the same printout was posted by the connector of %2")
                .arg(r.order, r.reason));
    if (r.what == posting::outcome::posted && r.committed_before)
        intake::disk_log(dbs->LogDisk, dbs->user_)(
            QStringLiteral("order %1 was posted as sale %2 before the connection to the ERP was lost; not posted again")
                .arg(r.order)
                .arg(r.sale_aa));
    // A lost ERP records its reason, or a default text; otherwise a live ERP connection clears the
    // state, and erp_reachable acts only on a change.
    if (r.what == posting::outcome::erp_unreachable)
        erp_reachable(r.reason.isEmpty() ? QStringLiteral("the connection is lost") : r.reason);
    else if (dbs->EDatabase && dbs->EDatabase->connected())
        erp_reachable(QString());
    // A posting restarts the trigram filling that trigram_fillTimer stopped after an error.
    if (dbs->pelates_trigrams_filling && !trigram_fill->isActive())
        trigram_fill->start();
}

// Fills customer trigrams on each tick while dbs says filling is on, skips ticks while a posting
// runs and stops once fill_pelates_trigrams returns true.
void Tkanitro::trigram_fillTimer()
{
    if (!dbs || !dbs->pelates_trigrams_filling) {
        trigram_fill->stop();
        return;
    }
    if (posting_ && posting_->running())
        return;
    try {
        if (dbs->fill_pelates_trigrams())
            trigram_fill->stop();
    } catch (const kndb::DbError& e) {
        // Started again by the next posting.
        trigram_fill->stop();
        // A lost connection marks the ERP unreachable; any other database error goes on to the
        // guarded tick.
        if (!e.isLostConnection())
            throw;
        erp_reachable(e.message());
    }
}

// An empty why means reachable, and only a change between empty and non-empty acts; e.g. two
// lost-connection reasons in a row give one warning, and the second reason is not stored.
void Tkanitro::erp_reachable(const QString& why)
{
    if (why.isEmpty() == erp_unreachable_.isEmpty())
        return;
    erp_unreachable_ = why;
    const auto log = intake::disk_log(dbs ? dbs->LogDisk : nullptr, dbs ? dbs->user_ : QString());
    if (why.isEmpty()) {
        erp_state->hide();
        log(QStringLiteral("ERP database|can be reached again; the waiting orders are posted"));
        return;
    }
    // Without dbs or its EDatabase the database name in the text is empty.
    const QString erp = dbs && dbs->EDatabase ? dbs->EDatabase->database() : QString();
    const QString text = QStringLiteral("The ERP database %1 cannot be reached: %2\n\nThe connector goes on taking and "
                                        "printing the printouts; their orders wait in its list and are posted as soon "
                                        "as the ERP can be reached again.")
                             .arg(erp, why.trimmed());
    erp_state->setText(QStringLiteral("The ERP cannot be reached: the orders wait and are posted when it is back."));
    erp_state->setToolTip(why.trimmed());
    erp_state->show();
    log(QStringLiteral("ERP database|cannot be reached; the orders wait: ") + why.simplified());
    QTimer::singleShot(0, this, [text] { msgbox::warning(text); });
}
