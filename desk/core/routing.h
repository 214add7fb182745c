#pragma once
// The routing of one document's lines to the print stations, as a plain function over the document's rows and
// the routing statement's answers: which station gets which line, each station's sheet of item lines, its
// printer, copies, barcode flag, title and totals, the lines read and the last line routed.
#include "desk/core/ticket.h"

#include <QList>
#include <QSet>
#include <QString>
#include <functional>
#include <map>

namespace desk {

// One row of the pending list, in the document's order.
struct document_line {
    ticket_line ticket;              // what the line's ticket text reads (its key, the add-on mark among them)
    qint64 parastatiko = 0;          // the document type
    qint64 eidos = 0;                // the item
    QString monadat;                 // the unit's name, for the ticket table
    QString titlosparastatikou;      // the document type's name, for the ticket table
    bool claimed = true;             // this desk's to print; a line that is not still routes its add-ons
};

// One row of the routing statement: a station whose rules take the line.
struct station_answer {
    int station = 0;
    QString printer;                 // blank: the row routes nothing
    int copies = 0;
    int barcode = 0;
    QString title;
};

// The routing statement of a main line, run: its rows in order.
using routing_answers = std::function<QList<station_answer>(qint64 doc_type, qint64 item)>;

// What one station gets of the document.
struct station_ticket {
    QString printer;                 // as the last answer for the station names it
    int copies = 0;
    int barcode = 0;
    QString title;                   // the first answer's title that is not blank
    double synolo = 0;               // money total (customer-order layout only)
    double synposot = 0;             // quantity total (customer-order layout only)
    sheet lines;                     // the item lines, wrapped
};

// A line given to a station, in the order of routing.
struct routed_line {
    int line = 0;                    // index into the document's lines
    int station = 0;
};

struct document_routing {
    QList<qint64> read;                      // the key of every line read, routed or not
    qint64 last_routed = -1;                 // the key of the last line routed anywhere; -1: none
    std::map<int, station_ticket> stations;  // by station key, ascending; only stations that got a line
    QList<routed_line> routed;
    QSet<int> refused_stations;              // keys below 0: no sheet stands for them, their lines go nowhere
    QString seiraaapar;                      // series and number of the last routed line (customer-order layout)
    QString last_digits;                     // that number's last two digits (customer-order layout)
};

// Routes a document's lines: a main line goes to the stations its routing statement answers; an add-on line
// runs no statement and goes to the stations of the last statement run, the line before it's; an add-on that
// opens the document goes nowhere. (The statement answers a station once, however many of its rules match.)
document_routing route_document(const QList<document_line>& lines, const routing_answers& answers,
                                const ticket_settings& layout);

} // namespace desk
