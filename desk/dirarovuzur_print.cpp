// The print tick: the newest pending document a tick, its lines routed to the print stations, marked printed,
// and each station's ticket composed, drawn on the window and printed, as a bitmap or through the ticket
// template. A ticket that cannot be printed is kept and printed on a later tick.
#include "desk/dirarovuzur_.h"

#include "desk/desk_print.h"
#include "desk/core/desk_sql.h"
#include "desk/core/print_flow.h"
#include "desk/core/routing.h"

#include "common/qvmclock.h"
#include "common/qvmtools.h"
#include "common/reentry_guard.h"
#include "datamodule/app_error.h"
#include "datamodule/dbsp.h"
#include "platform/db/script_objects.h"
#include "platform/db/db.h"
#include "platform/print/printing.h"
#include "platform/ui/msgbox.h"
#include "platform/report/report_render.h"

#include <QDir>
#include <QFontMetrics>
#include <QLabel>
#include <QLoggingCategory>
#include <QPainter>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextEdit>
#include <QTimer>

namespace {

QString text_of(kndb::Dataset& ds, const char* field)
{
    return ds.fieldByName(QLatin1String(field)).asString();
}

void put_row(kndb::Dataset& ds, const QVariantMap& row)
{
    for (auto it = row.cbegin(); it != row.cend(); ++it)
        if (kndb::Field* f = ds.findField(it.key()))
            f->setValue(it.value());
}

// Empties an in-memory table whatever its filter.
void reset_table(kndb::MemTable* t)
{
    t->close();
    t->setFiltered(false);
    t->setFilter(QString());
    t->emptyTable();
    t->open();
}

// The routing statement of a main line, run in the data module's work query: its rows.
QList<desk::station_answer> routing_answers(kndb::Query& gq, qint64 doc_type, qint64 item)
{
    gq.close();
    gq.sql().clear();
    for (const QString& line : desk::routing_sql())
        gq.sql() << line;
    const QVariantMap params = desk::routing_params(doc_type, item);
    for (auto p = params.begin(); p != params.end(); ++p)
        gq.paramByName(p.key()).setValue(p.value());
    gq.open();
    QList<desk::station_answer> out;
    if (!gq.active())
        return out;
    for (gq.first(); !gq.eof(); gq.next()) {
        desk::station_answer a;
        a.station = gq.fieldByName(QStringLiteral("aaxvroy")).asInteger();
        a.printer = text_of(gq, "ektypvthsxvroy");
        a.copies = gq.fieldByName(QStringLiteral("antigrafaxvroy")).asInteger();
        a.barcode = gq.fieldByName(QStringLiteral("barcode")).asInteger();
        a.title = text_of(gq, "titlosxvroy");
        out << a;
    }
    return out;
}

} // namespace

// ---- the tick ------------------------------------------------------------------------------------------------

void Tmaindirarovuzur::Timer2Timer()
{
    const reentry_guard guard(tick_running_);
    if (!guard)
        return;
    Timer2->stop();
    new_errors_.clear();
    errors_this_tick_ = 0;
    failed_printers_.clear();
    try {
        // One reading of the printer list for the tick's thirty-odd lookups.
        const printing::PrinterListScope printers_once;
        // Lines are claimed only in the file the ERP's path names now: a file replaced since the last poll (a
        // restored backup) is followed first, as the poll does, and one that is not there, or cannot be opened
        // yet, claims nothing (the poll says so).
        bool erp_here = false;
        try {
            erp_here = erp_file_ready();
        } catch (const kndb::DbError&) {
        } catch (const kndb::SilentAbort&) {
        }
        // What waits first (and at the first tick, what an earlier run left), then the next document.
        print_pending();
        if (erp_here)
            print_next_document();
    } catch (const kndb::SilentAbort&) {
    } catch (const kndb::DbError& e) {
        // A lost connection is handled as the poll's: the data module's handling has logged it, no box, and
        // what the tick did not get to (the claim) a tick does once the database is back.
        // A line held by another program: the document is printed by a tick once it is free.
        if (!e.isLostConnection() && !e.isUpdateConflict())
            report_tick_error(e.message());
    } catch (const std::exception& e) {
        report_tick_error(QString::fromUtf8(e.what()));
    }
    drawn_.clear();
    // Whatever happened, the next document is printed a second later.
    Timer2->start();
    show_failed_jobs();
    // Once a tick goes through with everything printed, a new failure is said again.
    if (errors_this_tick_ == 0 && failed_jobs.empty())
        reported_errors_.clear();
    // Shown once the tick is over: while a box waits for its answer, the ticks go on printing.
    const QStringList shown = new_errors_;
    new_errors_.clear();
    if (!shown.isEmpty())
        QTimer::singleShot(0, this, [shown] {
            for (const QString& e : shown)
                msgbox::error(e);
        });
}

desk::ticket_store& Tmaindirarovuzur::ticket_store()
{
    if (!store_)
        store_ = std::make_unique<desk::ticket_store>((dbs ? dbs->cur : QString()) + QStringLiteral("pending"));
    return *store_;
}

void Tmaindirarovuzur::print_next_document()
{
    kndb::Query* pending = dbs->genquery2;
    kndb::Query* gq = dbs->genquery;
    if (!pending->active() || pending->isEmpty())
        return;
    pending->first();

    if (!text_of(*pending, "Aapar").isEmpty()) {
        ensure_claim_table();
        desk::pending_document doc = desk::read_document(*pending);
        na_ektypvuei = doc.aapar;
        const desk::ticket_settings layout = ticket_layout();
        std::vector<desk::pending_ticket> tickets;
        {
            // The lines are this desk's only where its own update changed them: a line that another desk printed
            // meanwhile is on no ticket here. A line that another program holds (the connector posting the sale
            // again, another desk claiming it) is no error: the document waits.
            const kndb::ConflictsToCaller conflicts(*dbs->EDatabase);
            kndb::Transaction tx(*dbs->EDatabase);
            QList<qint64> keys;
            for (const desk::document_line& l : doc.lines)
                keys << l.ticket.aa;
            const QSet<qint64> claimed = desk::claim_lines(*dbs->EDatabase, keys);
            for (desk::document_line& l : doc.lines)
                l.claimed = claimed.contains(l.ticket.aa);
            const desk::document_routing route = desk::route_document(
                doc.lines, [gq](qint64 doc_type, qint64 item) { return routing_answers(*gq, doc_type, item); }, layout);
            for (const int refused : route.refused_stations)
                ensure_station(refused);
            if (tick_step)
                tick_step("route");
            desk::document_row row;
            if (desk::read_document_row(
                    *pending, route.last_routed,
                    [](const QString& polh) {
                        if (!dbs->poleis->active())
                            dbs->poleis->open();
                        const QVariant city = dbs->poleis->lookup(QStringLiteral("Aa"), polh.toLongLong(), QStringLiteral("Onomasia"));
                        return city.isNull() ? QString() : city.toString();
                    },
                    [](const QString& epvnymia, const QString& onoma, const QString& epiueto) {
                        return Tdbs::neaepvnymia(epvnymia, onoma, epiueto, false);
                    },
                    row))
                tickets = desk::make_tickets(doc, route, row, layout, fastreports, qvmclock::now());
            for (desk::pending_ticket& t : tickets) {
                if (QTextEdit* sheet = ensure_station(t.station))
                    write_sheet(sheet, t.text, ticket_font);
                if (tick_step)
                    tick_step("compose");
                draw_ticket(t);
                if (tick_step)
                    tick_step("draw");
            }
            // The claim's record and its tickets on disk before the claim commits: a desk that ends from here on
            // learns from the record at its next start whether the commit went through, and prints them if so.
            QString claim;
            if (claims_recorded_ && !tickets.empty()) {
                claim = desk::new_claim_id();
                desk::record_claim(*dbs->EDatabase, claim);
            }
            for (desk::pending_ticket& t : tickets)
                t.claim = claim;
            std::unique_ptr<desk::ticket_store::claim> kept = ticket_store().write_claim(tickets);
            try {
                tx.commit();
            } catch (...) {
                // Whether the commit reached the database is not known: the lines decide at the next look.
                kept->leave();
                throw;
            }
            if (kept->confirm() && !claim.isEmpty())
                claims_to_forget_ << claim;
        }
        forget_claims();
        if (tick_step)
            tick_step("mark");
        if (!tickets.empty())
            print_pending();

        // Both lists again, with the statements they were built with: the pending list whole, the printed list
        // (the day's lines, thousands of them) only where this document changed it.
        pending->close();
        pending->open();
        reread_printed_document(doc.aapar);
        if (tick_step)
            tick_step("lists");
    }
    synolokat->setText(QString::number(pending->active() ? pending->recordCount() : 0));
}

void Tmaindirarovuzur::reread_printed_document(qint64 aapar)
{
    kndb::Query* printed = dbs->dirarovuzur;
    if (!printed->active() || printed->sql().isEmpty()) {
        // The last reload could not read it: read it whole.
        printed->close();
        printed->open();
        return;
    }
    kndb::Query document(dbs->EDatabase);
    document.setSql(desk::document_rows_sql(printed->sql().text()));
    document.setParams(list_params_);
    document.paramByName(QStringLiteral("aapar")).setAsInteger(aapar);
    document.open();
    printed->replaceRows(QStringLiteral("Aapar"), aapar, document);
}

void Tmaindirarovuzur::print_pending()
{
    desk::ticket_store& store = ticket_store();
    // Another desk of this folder prints now; what it leaves is printed a second later.
    if (!store.lock())
        return;
    struct unlock_store {
        desk::ticket_store& s;
        ~unlock_store() { s.unlock(); }
    } unlock{store};
    ensure_claim_table();
    const QDateTime now = QDateTime::currentDateTimeUtc();
    std::vector<desk::pending_ticket> waiting = store.ready([this, &now](const desk::pending_ticket& t) {
        const kndb::ConflictsToCaller conflicts(*dbs->EDatabase);
        return desk::claim_committed(*dbs->EDatabase, t, claims_recorded_, now);
    });
    claims_to_forget_ += store.take_settled_claims();
    forget_claims();
    for (const QString& name : store.take_unreadable())
        report_tick_error(QStringLiteral("the kept ticket %1 cannot be read back and is not printed; it is kept as %2")
                              .arg(QDir(store.folder()).filePath(name), name + QStringLiteral(".bad")));
    std::vector<desk::pending_ticket> still, printing_now;
    QSet<QString> present;
    for (desk::pending_ticket& t : waiting) {
        present.insert(t.id);
        // A printer that failed during this tick is not tried again before the next.
        const QString printer = t.printer.toLower();
        if (failed_printers_.contains(printer)) {
            t.reason = failed_printers_.value(printer);
            still.push_back(std::move(t));
            continue;
        }
        try {
            follow_jobs(t);
            // A copy whose job failed is printed again after a pause, not once a tick while the printer fails.
            if (const auto r = retry_after_.constFind(t.id);
                t.copies_left > 0 && r != retry_after_.cend() && !r->first.hasExpired()) {
                t.reason = r->second;
                still.push_back(std::move(t));
                continue;
            }
            retry_after_.remove(t.id);
            if (t.copies_left > 0)
                print_ticket(t);
            if (!t.jobs.isEmpty())
                printing_now.push_back(std::move(t));
        } catch (const std::exception& e) {
            t.reason = QString::fromUtf8(e.what());
            failed_printers_.insert(printer, t.reason);
            report_tick_error(QStringLiteral("%1 (%2): %3").arg(t.title, t.printer, t.reason));
            still.push_back(std::move(t));
        }
    }
    for (auto it = waiting_since_.begin(); it != waiting_since_.end();)
        it = present.contains(it.key()) ? std::next(it) : waiting_since_.erase(it);
    for (auto it = retry_after_.begin(); it != retry_after_.end();)
        it = present.contains(it.key()) ? std::next(it) : retry_after_.erase(it);
    failed_jobs = std::move(still);
    printing_jobs = std::move(printing_now);
}

void Tmaindirarovuzur::follow_jobs(desk::pending_ticket& t)
{
    if (t.jobs.isEmpty())
        return;
    QList<int> left;
    int again = 0;
    QString failed, state;
    for (const int id : std::as_const(t.jobs)) {
        const printing::job_status s = printing::job_state(id);
        switch (s.state) {
        case printing::job_status::completed:
        case printing::job_status::gone:   // its history purged: it was printed long ago
            break;
        case printing::job_status::failed:
            ++again;
            failed = s.why;
            break;
        case printing::job_status::waiting:
            left << id;
            state = QStringLiteral("job %1 %2").arg(id).arg(s.why);
            break;
        }
    }
    if (left.size() != t.jobs.size()) {
        t.jobs = left;
        t.copies_left += again;
        ticket_store().update(t);
    }
    if (again > 0) {
        t.reason = QStringLiteral("the printer did not print the ticket: its job was ") + failed;
        retry_after_.insert(t.id, {QDeadlineTimer(5000), t.reason});
        report_tick_error(QStringLiteral("%1 (%2): %3").arg(t.title, t.printer, t.reason));
        return;
    }
    if (!left.isEmpty()) {
        t.reason = QStringLiteral("waits on its printer: ") + state;
        if (!waiting_since_.contains(t.id))
            waiting_since_.insert(t.id, QDeadlineTimer(10000));
    }
}

void Tmaindirarovuzur::ensure_claim_table()
{
    kndb::Connection& erp = *dbs->EDatabase;
    if (claims_checked_for_ == erp.attachString())
        return;
    auto log = [](const QString& what) {
        if (dbs->LogDisk)
            dbs->LogDisk->Log(dbs->user_ + QLatin1Char('|') + what);
    };
    const kndb::ConflictsToCaller conflicts(erp);
    try {
        const QStringList made = desk::ensure_claim_table(erp);
        if (!made.isEmpty())
            log(QStringLiteral("ERP database: made ") + made.join(QStringLiteral(", ")));
        claims_recorded_ = true;
    } catch (const kndb::DbError& e) {
        if (e.isLostConnection())
            throw;
        claims_recorded_ = kndb::missingObjects(erp, {QStringLiteral("table grammes_krathseis")}).isEmpty();
        if (!claims_recorded_)
            log(QStringLiteral("ERP database: the desk's table of claims could not be made (") + e.message() +
                QStringLiteral("); a desk that dies while it claims lines settles its tickets by the lines"));
    }
    claims_checked_for_ = erp.attachString();
    if (!claims_recorded_)
        return;
    try {
        // Records that a crash left behind; another desk removing the same ones at this moment is no error.
        desk::age_out_claims(erp);
    } catch (const kndb::DbError& e) {
        if (!e.isUpdateConflict())
            throw;
    }
}

void Tmaindirarovuzur::forget_claims()
{
    if (claims_to_forget_.isEmpty())
        return;
    const kndb::ConflictsToCaller conflicts(*dbs->EDatabase);
    try {
        desk::forget_claims(*dbs->EDatabase, claims_to_forget_);
    } catch (const kndb::DbError& e) {
        // The ERP cannot be reached now: removed by a later tick.
        if (!e.isLostConnection() && !e.isUpdateConflict())
            throw;
    }
}

desk::ticket_settings Tmaindirarovuzur::ticket_layout() const
{
    desk::ticket_settings s;
    s.paraggeliapelath = paraggeliapelath;
    s.showcategory = showcategory;
    s.addons_product = addons_product;
    s.customer_data = customer_data;
    s.showprice = showprice;
    s.print_user = print_user;
    s.last_digits_in_frame = last_digits_in_frame;
    s.qvm_logo = qvm_logo;
    s.order_lines = order_lines;
    s.charnumber = charnumber;
    s.bigcharnumber = bigcharnumber;
    const int hash = std::max(1, QFontMetrics(ticket_font, this).horizontalAdvance(QLatin1Char('#')));
    s.frame_chars = 264 / (2 * hash);
    s.dekadika_p = dbs->dekadika_p;
    s.dekadikan_p = dbs->dekadikan_p;
    s.dekadikan_s = dbs->dekadikan_s;
    s.maker_address = maker_web_address();
    return s;
}

QTextEdit* Tmaindirarovuzur::ensure_station(int station)
{
    if (station < 0) {
        // No sheet stands for a negative key: said once, its lines go on no ticket.
        if (!unusable_stations_.contains(station)) {
            unusable_stations_.insert(station);
            report_tick_error(QStringLiteral("print station %1: a station key below 0 cannot be printed to").arg(station));
        }
        return nullptr;
    }
    auto it = fylloektypvshs.find(station);
    if (it == fylloektypvshs.end())
        it = fylloektypvshs.emplace(station, make_sheet(this, station, ticket_font)).first;
    max_printer_id = std::max(max_printer_id, station);
    return it->second;
}

// ---- drawing ------------------------------------------------------------------------------------------------

void Tmaindirarovuzur::draw_ticket(const desk::pending_ticket& t)
{
    QTextEdit* sheet = ensure_station(t.station);
    if (!sheet)
        return;
    // The picture that Image2 does not show; white again as far down as its last ticket reached.
    std::swap(ticket_image, spare_image_);
    std::swap(ticket_rows_, spare_rows_);
    if (ticket_image.isNull()) {
        ticket_image = QImage(300, 15000, QImage::Format_RGB32);
        ticket_rows_ = ticket_image.height();
    }
    QPainter canvas(&ticket_image);
    canvas.fillRect(QRect(0, 0, ticket_image.width(), ticket_rows_), Qt::white);
    canvas.setFont(ticket_font);
    const int line = QFontMetrics(ticket_font, &ticket_image).height();
    int rows = render_rich_text(sheet, canvas, logicalDpiY());
    // A printed page may end after any line of the text, not within the barcode.
    QList<int> breaks = line_ends(sheet);
    if (t.barcode) {
        const int n = sheet->document()->blockCount() + (t.framed_digits ? 5 : 0);
        const int top = qRound(n * line * 1.02);
        const QRect box(0, top, 264, 70);
        draw_document_code(canvas, box, t.document_code);
        rows = std::max(rows, box.bottom() + 1);
        while (!breaks.isEmpty() && breaks.last() > top)
            breaks.removeLast();
        breaks << box.bottom() + 1;
    }
    canvas.end();
    const int height = std::min(ticket_image.height(), rows);
    // A line more, for ink below the text's boxes.
    ticket_rows_ = std::min(ticket_image.height(), rows + line);
    Image2->setPixmap(QPixmap::fromImage(ticket_image));
    Image2->repaint();
    // The ticket's own rows and where its pages may end, for its bitmap job.
    if (!fastreports)
        drawn_[{t.document, t.station}] = {ticket_image.copy(0, 0, ticket_image.width(), std::max(1, height)), breaks};
}

// ---- printing -----------------------------------------------------------------------------------------------

void Tmaindirarovuzur::print_ticket(desk::pending_ticket& t)
{
    // A station whose printer is not installed (now, or any more) is a printer fault: its ticket waits.
    const int index = printing::printer_index(t.printer);
    if (index < 0 && printing::pdf_folder().isEmpty() && !printing::printer_list_fault().isEmpty())
        throw printing::PrintError(printing::printer_list_fault().toStdString());
    if (index < 0)
        throw printing::PrintError(QStringLiteral("the printer \"%1\" is not installed").arg(t.printer).toStdString());
    printing::select_printer_index(index);
    if (t.from_template) {
        // The template sees only this station's lines.
        reset_table(dbs->vorder);
        reset_table(dbs->vordermain);
        for (const QVariantMap& row : t.rows) {
            dbs->vorder->append();
            put_row(*dbs->vorder, row);
            dbs->vorder->post();
        }
        dbs->vordermain->append();
        put_row(*dbs->vordermain, t.header);
        dbs->vordermain->post();
        dbs->vorder->setFilter(QStringLiteral("printer=") + QString::number(t.station));
        dbs->vorder->setFiltered(true);
    } else if (!drawn_.contains({t.document, t.station})) {
        // A ticket of an earlier tick, or of an earlier run: drawn again from its text.
        if (QTextEdit* sheet = ensure_station(t.station))
            write_sheet(sheet, t.text, ticket_font);
        draw_ticket(t);
    }
    const drawn_ticket picture = t.from_template ? drawn_ticket() : drawn_.value({t.document, t.station});
    while (t.copies_left > 0) {
        printing::take_last_job();
        if (t.from_template) {
            // As print_create_fields prints a template, with the variables of the ticket's switches and totals
            // set once it is loaded.
            dbs->gendataset->dataset = nullptr;
            dbs->print_assignments(*dbs->frxReport1, QStringLiteral("ordering.fr3"), QString());
            for (const auto& [name, expression] : t.variables)
                dbs->frxReport1->setVariable(name, expression);
            dbs->frxReport1->printOptions().showDialog = false;
            dbs->frxReport1->prepare();
            dbs->frxReport1->print();
        } else {
            ::print_ticket(picture.image, picture.image.height(), picture.breaks, t.title);
        }
        // The printer has the copy: from here to the store's answer a desk that ends would print it again.
        if (tick_step)
            tick_step("print");
        // Followed until the print server says it printed it.
        ticket_store().printed_copy(t, printing::take_last_job());
    }
}

void Tmaindirarovuzur::report_tick_error(const QString& reason)
{
    ++errors_this_tick_;
    if (reported_errors_.contains(reason))
        return;
    reported_errors_.insert(reason);
    if (dbs && dbs->LogDisk)
        dbs->LogDisk->Log(dbs->user_ + QStringLiteral("|print|") + reason);
    new_errors_ << reason;
}

void Tmaindirarovuzur::show_failed_jobs()
{
    // A job normally prints within seconds; one the printer holds longer is said beside the failures.
    std::vector<const desk::pending_ticket*> shown;
    for (const desk::pending_ticket& j : failed_jobs)
        shown.push_back(&j);
    for (const desk::pending_ticket& j : printing_jobs)
        if (waiting_since_.value(j.id, QDeadlineTimer(QDeadlineTimer::Forever)).hasExpired())
            shown.push_back(&j);
    if (shown.empty()) {
        failed_label->hide();
        return;
    }
    QStringList why;
    for (const desk::pending_ticket* j : shown)
        why << QStringLiteral("%1 (%2): %3").arg(j->title, j->printer, j->reason);
    failed_label->setText(QStringLiteral("Εκκρεμούν εκτυπώσεις: %1").arg(shown.size()));
    failed_label->setToolTip(why.join(QLatin1Char('\n')));
    failed_label->show();
}

void Tmaindirarovuzur::N2Click()
{
    dbs->print_create_fields(nullptr, QStringLiteral("edit"), QStringLiteral("ordering.fr3"), QString(), QString());
}
