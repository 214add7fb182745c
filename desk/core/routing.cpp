/*
 * Walks the lines once in order and carries the last main line's station answers forward so that
 * add-ons reuse them. A station's ticket is created through the map's operator[] on its first
 * routed line.
 */
#include "desk/core/routing.h"

#include "common/qvmtools_text.h"

namespace desk {

document_routing route_document(const QList<document_line>& lines, const routing_answers& answers,
                                const ticket_settings& layout)
{
    document_routing out;
    // No statement of this document has run yet: a leading add-on finds no stations.
    QList<station_answer> current;
    for (int i = 0; i < lines.size(); ++i) {
        const document_line& l = lines[i];
        out.read << l.ticket.aa;
        // Placed before the claim test, so a main line that is not claimed still sets the stations
        // its claimed add-ons will use.
        if (!l.ticket.addon)
            current = answers(l.parastatiko, l.eidos);
        if (!l.claimed)
            continue;
        for (const station_answer& a : current) {
            if (is_blank(a.printer))
                continue;
            if (a.station < 0) {
                out.refused_stations.insert(a.station);
                continue;
            }
            out.last_routed = l.ticket.aa;
            station_ticket& st = out.stations[a.station];
            st.printer = a.printer;
            st.copies = a.copies;
            st.barcode = a.barcode;
            if (is_blank(st.title))
                st.title = a.title;
            // Stores the index into lines, not the ticket key, so callers can reach the whole row.
            out.routed << routed_line{i, a.station};
            // Totals and the last number build up only in the customer-order layout; the compact
            // one leaves them 0 and empty.
            if (layout.paraggeliapelath) {
                st.synolo += l.ticket.timh;
                st.synposot += l.ticket.posothta;
                out.seiraaapar = l.ticket.seira + l.ticket.ariumospar;
                out.last_digits = last_digits(l.ticket.ariumospar);
            }
            add_sheet_line(st.lines, line_text(l.ticket, layout), true, layout.charnumber);
        }
    }
    return out;
}

} // namespace desk
