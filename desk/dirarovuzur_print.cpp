// The print tick: the newest pending document a tick, its lines routed to the print stations, marked printed,
// and each station's ticket composed, drawn on the window and printed, as a bitmap or through the ticket
// template. A ticket that cannot be printed is kept and printed on a later tick.
#include "dirarovuzur_.h"

#include "desk_print.h"
#include "core/desk_sql.h"
#include "core/routing.h"

#include "common/qvmclock.h"
#include "common/qvmtools.h"
#include "common/reentry_guard.h"
#include "datamodule/app_error.h"
#include "datamodule/dbsp.h"
#include "platform/db/db.h"
#include "platform/print/printing.h"
#include "platform/ui/msgbox.h"
#include "platform/report/report_render.h"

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

// A row of an in-memory table as field name -> value (calculated fields left out: the table makes them).
QVariantMap row_of(kndb::Dataset& ds)
{
    QVariantMap out;
    for (kndb::Field* f : ds.fields())
        if (!f->isCalculated() && !f->isLookup())
            out.insert(f->fieldName(), f->value());
    return out;
}

void put_row(kndb::Dataset& ds, const QVariantMap& row)
{
    for (auto it = row.cbegin(); it != row.cend(); ++it)
        if (kndb::Field* f = ds.findField(it.key()))
            f->setValue(it.value());
}

void set(kndb::Dataset& ds, const char* field, const QVariant& v)
{
    ds.fieldByName(QLatin1String(field)).setValue(v);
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
    for (const QString& line : desk::routing_sql(doc_type, item))
        gq.sql() << line;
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
    try {
        // One reading of the printer list for the tick's thirty-odd lookups.
        const printing::PrinterListScope printers_once;
        retry_failed_jobs();
        print_next_document();
    } catch (const kndb::SilentAbort&) {
    } catch (const kndb::DbError& e) {
        // A lost connection is handled as the poll's: the data module's handling has logged it, no box, and
        // what the tick did not get to (routing, marking) a tick does once the database is back.
        // A line held by another program: the document is printed by a tick once it is free.
        if (!e.isLostConnection() && !e.isUpdateConflict())
            report_tick_error(e.message());
    } catch (const std::exception& e) {
        report_tick_error(QString::fromUtf8(e.what()));
    }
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

void Tmaindirarovuzur::print_next_document()
{
    kndb::Query* pending = dbs->genquery2;
    kndb::Query* gq = dbs->genquery;
    if (!pending->active() || pending->isEmpty())
        return;
    pending->first();

    const QString aapar = text_of(*pending, "Aapar");
    if (!aapar.isEmpty()) {
        na_ektypvuei = aapar.toLongLong();
        for (size_t k = 0; k < sheets.size(); ++k) {
            sheets[k] = desk::sheet();
            fylloektypvshs[k]->clear();
            firstxvros[qsizetype(k)].clear();
            synolo[k] = synposot[k] = 0;
            fyl_printer[k] = -1;
            fyl_copies[k] = fyl_barcode[k] = 0;
        }
        if (fastreports) {
            reset_table(dbs->vorder);
            reset_table(dbs->vordermain);
            dbs->vordermain->append();
            dbs->vordermain->post();
        }
        const desk::ticket_settings layout = ticket_layout();
        QList<desk::document_line> lines;
        for (; !pending->eof() && text_of(*pending, "Aapar") == aapar; pending->next()) {
            desk::document_line d;
            desk::ticket_line& l = d.ticket;
            l.aa = pending->fieldByName(QStringLiteral("Aa")).asLargeInt();
            l.addon = pending->fieldByName(QStringLiteral("Monada")).asInteger() >= 1000;
            l.posothta = pending->fieldByName(QStringLiteral("Posothta")).asFloat();
            l.timh = pending->fieldByName(QStringLiteral("Timh")).asFloat();
            l.perigrafh = text_of(*pending, "Perigrafh");
            l.omada = text_of(*pending, "Omada");
            l.kpelath = text_of(*pending, "kpelath");
            l.seira = text_of(*pending, "Seira");
            l.ariumospar = text_of(*pending, "Ariumospar");
            d.parastatiko = pending->fieldByName(QStringLiteral("Parastatiko")).asLargeInt();
            d.eidos = pending->fieldByName(QStringLiteral("Eidos")).asLargeInt();
            d.monadat = text_of(*pending, "monadat");
            d.titlosparastatikou = text_of(*pending, "titlosparastatikou");
            lines << d;
        }
        const desk::document_routing route = desk::route_document(
            lines, [gq](qint64 doc_type, qint64 item) { return routing_answers(*gq, doc_type, item); }, layout);
        for (const int refused : route.refused_stations)
            ensure_station(refused);
        for (const auto& [station, st] : route.stations) {
            if (!ensure_station(station))
                continue;
            const size_t k = size_t(station);
            fyl_printer[k] = printing::printer_index(st.printer);
            fyl_copies[k] = st.copies;
            fyl_barcode[k] = st.barcode;
            firstxvros[station] = st.title;
            synolo[k] = st.synolo;
            synposot[k] = st.synposot;
            sheets[k] = st.lines;
        }
        if (paraggeliapelath && route.last_routed >= 0) {
            seiraaapar = route.seiraaapar;
            lastdigits = route.last_digits;
        }
        if (fastreports) {
            for (const desk::routed_line& r : route.routed) {
                const desk::document_line& d = lines[r.line];
                const desk::ticket_line& l = d.ticket;
                kndb::MemTable& v = *dbs->vorder;
                v.append();
                set(v, "description", l.perigrafh);
                set(v, "printer", r.station);
                set(v, "price", l.timh);
                set(v, "quantity", l.timh == 0 ? QVariant() : QVariant(l.posothta));
                set(v, "subcategory", !l.addon || addons_product ? QVariant(l.omada) : QVariant());
                set(v, "measurement", d.monadat);
                set(v, "addon", l.addon ? 1 : 0);
                v.post();
                kndb::MemTable& m = *dbs->vordermain;
                m.edit();
                set(m, "document", d.titlosparastatikou);
                set(m, "doc_id", l.seira + l.ariumospar);
                m.post();
            }
        }
        const QList<qint64>& read = route.read;
        const qint64 last_routed = route.last_routed;

        if (tick_step)
            tick_step("route");
        // From here on the lines read count as printed; a line added meanwhile stays pending. A line that
        // another program holds (the connector posting the sale again) is no error: the document waits.
        {
            const kndb::ConflictsToCaller conflicts(*dbs->EDatabase);
            kndb::Transaction tx(*dbs->EDatabase);
            for (const QString& update : desk::mark_printed_sql(read)) {
                gq->close();
                gq->sql().clear();
                gq->sql() << update;
                gq->execSQL();
            }
            tx.commit();
        }

        if (tick_step)
            tick_step("mark");
        if (last_routed >= 0 && pending->locate(QStringLiteral("Aa"), last_routed)) {
            desk::ticket_header h;
            h.comment = text_of(*pending, "Sxolio");
            h.thlefvno = text_of(*pending, "Thlefvno");
            h.kinhto = text_of(*pending, "Kinhto");
            h.email = text_of(*pending, "Email");
            h.phones = h.thlefvno + QLatin1Char(' ') + h.kinhto;
            h.address = text_of(*pending, "Dieyuynsh") + QLatin1Char(' ') + text_of(*pending, "Perioxh");
            const QString polh = text_of(*pending, "Polh");
            if (!is_blank(polh)) {
                if (!dbs->poleis->active())
                    dbs->poleis->open();
                const QVariant city = dbs->poleis->lookup(QStringLiteral("Aa"), polh.toLongLong(), QStringLiteral("Onomasia"));
                h.city = city.isNull() ? QString() : city.toString();
            }
            h.floor = desk::floor_line(text_of(*pending, "Tk"), text_of(*pending, "Tu"));
            h.user = text_of(*pending, "xrhsths");
            const QString name = Tdbs::neaepvnymia(text_of(*pending, "Epvnymia"), text_of(*pending, "Onoma"),
                                                   text_of(*pending, "Epiueto"), false);
            h.customer_line = text_of(*pending, "kpelath") + QLatin1Char(' ') + name;
            h.document_code = desk::document_code(text_of(*pending, "Ariumospar"), text_of(*pending, "Parastatiko"),
                                                  pending->fieldByName(QStringLiteral("Hmeromhnia")).asDateTime());
            h.seiraaapar = seiraaapar;
            h.last_digits = lastdigits;

            if (fastreports) {
                kndb::MemTable& m = *dbs->vordermain;
                m.edit();
                set(m, "barcode", h.document_code);
                set(m, "notes", h.comment);
                set(m, "phones", h.phones);
                set(m, "address", h.address);
                set(m, "zip", text_of(*pending, "Tk"));
                set(m, "user", h.user);
                set(m, "cust_id", text_of(*pending, "kpelath"));
                set(m, "related", text_of(*pending, "Sxetika"));
                set(m, "name", name);
                set(m, "city", h.city);
                set(m, "floor", h.floor);
                set(m, "date", pending->fieldByName(QStringLiteral("Hmeromhnia")).asDateTime());
                m.post();
            }

            const QDateTime now = qvmclock::now();
            for (size_t k = 0; k < sheets.size(); ++k) {
                if (sheets[k].empty())
                    continue;
                desk::compose_ticket(sheets[k], layout, h, firstxvros[qsizetype(k)], synposot[k], synolo[k],
                                     fyl_barcode[k] == 1, now);
                write_sheet(fylloektypvshs[k], sheets[k], ticket_font);
                if (tick_step)
                    tick_step("compose");
                document_code_ = h.document_code;
                draw_ticket(int(k));
                if (tick_step)
                    tick_step("draw");
                if (fyl_printer[k] >= 0)
                    print_station(int(k), fyl_copies[k] > 1 ? fyl_copies[k] : 1,
                                  desk::template_variables(layout, h, synposot[k], synolo[k]));
                if (tick_step)
                    tick_step("print");
            }
        }

        // Both lists again, with the statements they were built with.
        pending->close();
        pending->open();
        dbs->dirarovuzur->close();
        dbs->dirarovuzur->open();
        if (tick_step)
            tick_step("lists");
    }
    synolokat->setText(QString::number(pending->active() ? pending->recordCount() : 0));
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

bool Tmaindirarovuzur::ensure_station(int station)
{
    if (station < 0) {
        // No sheet stands for a negative key: said once, its lines go on no ticket.
        if (!unusable_stations_.contains(station)) {
            unusable_stations_.insert(station);
            report_tick_error(QStringLiteral("print station %1: a station key below 0 cannot be printed to").arg(station));
        }
        return false;
    }
    if (station <= max_printer_id)
        return true;
    // A station added while the desk runs gets its sheet now.
    const int from = max_printer_id + 1;
    max_printer_id = station;
    const size_t n = size_t(station) + 1;
    fyl_printer.resize(n, -1);
    fyl_copies.resize(n, 0);
    fyl_barcode.resize(n, 0);
    synolo.resize(n, 0.0);
    synposot.resize(n, 0.0);
    sheets.resize(n);
    while (firstxvros.size() < qsizetype(n))
        firstxvros << QString();
    for (int k = from; k <= station; ++k)
        fylloektypvshs.push_back(make_sheet(this, k, ticket_font));
    return true;
}

// ---- drawing ------------------------------------------------------------------------------------------------

void Tmaindirarovuzur::draw_ticket(int station)
{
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
    const size_t k = size_t(station);
    const int line = QFontMetrics(ticket_font, &ticket_image).height();
    int rows = render_rich_text(fylloektypvshs[k], canvas, logicalDpiY());
    // A printed page may end after any line of the text, not within the barcode.
    ticket_breaks_ = line_ends(fylloektypvshs[k]);
    if (fyl_barcode[k] == 1 && paraggeliapelath) {
        const int n = fylloektypvshs[k]->document()->blockCount() + (last_digits_in_frame ? 5 : 0);
        const int top = qRound(n * line * 1.02);
        const QRect box(0, top, 264, 70);
        draw_document_code(canvas, box, document_code_);
        rows = std::max(rows, box.bottom() + 1);
        while (!ticket_breaks_.isEmpty() && ticket_breaks_.last() > top)
            ticket_breaks_.removeLast();
        ticket_breaks_ << box.bottom() + 1;
    }
    canvas.end();
    ticket_height_ = std::min(ticket_image.height(), rows);
    // A line more, for ink below the text's boxes.
    ticket_rows_ = std::min(ticket_image.height(), rows + line);
    Image2->setPixmap(QPixmap::fromImage(ticket_image));
    Image2->repaint();
}

// ---- printing -----------------------------------------------------------------------------------------------

void Tmaindirarovuzur::print_station(int station, int copies, const QList<std::pair<QString, QString>>& variables)
{
    const size_t k = size_t(station);
    failed_job job;
    job.station = station;
    job.title = firstxvros[station];
    job.printer = printing::printers().value(fyl_printer[k]);
    job.from_template = fastreports;
    job.copies_left = copies;
    job.document = na_ektypvuei;
    job.variables = variables;
    if (fastreports) {
        kndb::MemTable& m = *dbs->vordermain;
        m.edit();
        set(m, "area", job.title);
        set(m, "barcodevisible", fyl_barcode[k]);
        m.post();
        dbs->vorder->setFilter(QStringLiteral("printer=") + QString::number(station));
        dbs->vorder->setFiltered(true);
        for (dbs->vorder->first(); !dbs->vorder->eof(); dbs->vorder->next())
            job.lines << row_of(*dbs->vorder);
        job.header = row_of(m);
    } else {
        // The ticket's own rows: a job kept for later holds no more than them.
        job.image = ticket_image.copy(0, 0, ticket_image.width(), std::max(1, ticket_height_));
        job.breaks = ticket_breaks_;
    }
    try {
        print_job(job);
    } catch (const std::exception& e) {
        job.reason = QString::fromUtf8(e.what());
        report_tick_error(QStringLiteral("%1 (%2): %3").arg(job.title, job.printer, job.reason));
        failed_jobs.push_back(std::move(job));
    }
}

void Tmaindirarovuzur::print_job(failed_job& job)
{
    const int index = printing::printer_index(job.printer);
    if (index < 0)
        throw printing::PrintError(QStringLiteral("the printer \"%1\" is not installed").arg(job.printer).toStdString());
    printing::select_printer_index(index);
    if (job.from_template) {
        // The template sees only this station's lines.
        dbs->vorder->setFilter(QStringLiteral("printer=") + QString::number(job.station));
        dbs->vorder->setFiltered(true);
        while (job.copies_left > 0) {
            // As print_create_fields prints a template, with the variables of the ticket's switches and totals
            // set once it is loaded.
            dbs->gendataset->dataset = nullptr;
            dbs->print_assignments(*dbs->frxReport1, QStringLiteral("ordering.fr3"), QString());
            for (const auto& [name, expression] : job.variables)
                dbs->frxReport1->setVariable(name, expression);
            dbs->frxReport1->printOptions().showDialog = false;
            dbs->frxReport1->prepare();
            dbs->frxReport1->print();
            --job.copies_left;
        }
    } else {
        while (job.copies_left > 0) {
            print_ticket(job.image, job.image.height(), job.breaks, job.title);
            --job.copies_left;
        }
    }
}

void Tmaindirarovuzur::retry_failed_jobs()
{
    std::vector<failed_job> still;
    for (failed_job& job : failed_jobs) {
        try {
            if (job.from_template) {
                reset_table(dbs->vorder);
                reset_table(dbs->vordermain);
                for (const QVariantMap& row : job.lines) {
                    dbs->vorder->append();
                    put_row(*dbs->vorder, row);
                    dbs->vorder->post();
                }
                dbs->vordermain->append();
                put_row(*dbs->vordermain, job.header);
                dbs->vordermain->post();
            }
            print_job(job);
        } catch (const std::exception& e) {
            job.reason = QString::fromUtf8(e.what());
            report_tick_error(QStringLiteral("%1 (%2): %3").arg(job.title, job.printer, job.reason));
            still.push_back(std::move(job));
        }
    }
    failed_jobs = std::move(still);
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
    if (failed_jobs.empty()) {
        failed_label->hide();
        return;
    }
    QStringList why;
    for (const failed_job& j : failed_jobs)
        why << QStringLiteral("%1 (%2): %3").arg(j.title, j.printer, j.reason);
    failed_label->setText(QStringLiteral("Εκκρεμούν εκτυπώσεις: %1").arg(failed_jobs.size()));
    failed_label->setToolTip(why.join(QLatin1Char('\n')));
    failed_label->show();
}

void Tmaindirarovuzur::N2Click()
{
    dbs->print_create_fields(nullptr, QStringLiteral("edit"), QStringLiteral("ordering.fr3"), QString(), QString());
}
