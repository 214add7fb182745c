#pragma once
// The tickets that the desk has claimed lines for and whose printer has not taken them yet, kept on disk in a
// folder of the program folder so that they outlive the process: one file per station's ticket.
//
// A claim's tickets are written (synced, then moved into place) before the claim commits, as "claimed" entries
// that the writing process keeps locked; after the commit they become "ready", and each one is removed once its
// printer has printed its last copy: a copy the print server took is kept as its job, until the server says the
// job is printed (an aborted or canceled job gives the copy back to print). A claimed entry whose writer is gone
// (it died before or right after its commit) is settled by asking the ERP whether its claim committed (the claim's
// record, or for an entry without one its lines): committed, it is ready; not, the entry goes (the lines are
// claimed again). Several desks may share one folder: printing and
// removing happen under the folder's lock, so each entry prints once.
#include "desk/core/ticket.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QHash>
#include <QSet>
#include <QStringList>
#include <QVariantMap>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace desk {

// One station's ticket of one document.
struct pending_ticket {
    QString id;                      // the entry's name in the store
    qint64 document = 0;
    int station = 0;
    QString title;
    QString printer;                 // the station's printer name
    int copies_left = 1;
    bool from_template = false;
    sheet text;                      // the composed ticket (what the drawn picture shows)
    bool barcode = false;            // the document code's barcode drawn below the text
    bool framed_digits = false;      // the barcode stands five lines lower (the framed last digits)
    QString document_code;
    QList<QVariantMap> rows;         // the template's ticket-line rows of this station
    QVariantMap header;              // the template's document row
    QList<std::pair<QString, QString>> variables;   // the template's switches and totals
    QList<qint64> lines;             // the keys of the lines it carries
    QString claim;                   // the id of the claim that took its lines; empty: none recorded
    QDateTime written;               // when the store took it (UTC)
    QList<int> jobs;                 // the print server's jobs of copies it took, not yet known printed
    QString reason;                  // why its last try failed (not stored)
};

class ticket_store {
public:
    explicit ticket_store(const QString& folder);
    ~ticket_store();
    ticket_store(const ticket_store&) = delete;
    ticket_store& operator=(const ticket_store&) = delete;

    QString folder() const { return folder_; }

    // One claim's tickets in the store. Unless confirmed (the claim committed) or left (its outcome is not known),
    // its entries go with it.
    class claim {
    public:
        ~claim();
        claim(const claim&) = delete;
        claim& operator=(const claim&) = delete;
        // The claim committed: the tickets are ready to print. False when an entry could not be made ready on
        // disk; it stays claimed and is settled by the claim's record, which must then be kept.
        bool confirm();
        void leave();                // the commit's outcome is unknown: settled later, by the ERP's lines
    private:
        friend class ticket_store;
        explicit claim(ticket_store& store) : store_(store) {}
        void drop();
        ticket_store& store_;
        std::vector<std::pair<QString, int>> entries_;   // entry name, locked descriptor
        QSet<QString> claims_;
    };
    // Writes the tickets (each given its id) durably as claimed entries. Throws std::runtime_error when the
    // store cannot be written; nothing of the claim stays then.
    std::unique_ptr<claim> write_claim(std::vector<pending_ticket>& tickets);

    // Held while a desk prints and removes ready entries; false when another desk holds it at this moment.
    bool lock();
    void unlock();

    // The ready tickets, oldest first. Claimed entries whose writer is gone are settled first: `committed` answers
    // whether the entry's claim committed in the ERP (it may throw: the entry then waits).
    std::vector<pending_ticket> ready(const std::function<bool(const pending_ticket&)>& committed);
    // The claims whose entries ready() found committed and made ready since the last call: their records are no
    // longer needed.
    QStringList take_settled_claims() { return std::exchange(settled_, {}); }
    // The entries that ready() could not read back since the last call, each kept aside as "<name>.bad": their
    // tickets cannot print, which the desk must say.
    QStringList take_unreadable() { return std::exchange(unreadable_, {}); }
    // A copy printed, as the print server's job `job` (0 when there is none to follow, as in PDF mode): the entry
    // keeps the copies left and the jobs to follow, or goes once neither is left. When the store cannot record
    // that (the entry cannot be removed or rewritten), it throws std::runtime_error, and this store's ready() still
    // gives the ticket no copy it has printed, so a stuck entry is not printed again every second.
    void printed_copy(pending_ticket& t, int job = 0);
    // The ticket's copies and jobs changed (a job printed, or failed and its copy is to print again): recorded
    // as printed_copy records them.
    void update(pending_ticket& t);
    // How many tickets the store holds, claimed or ready.
    int count() const;

private:
    bool write_entry(const QString& name, const pending_ticket& t, int* locked_fd);
    struct progress {
        int copies_left = 0;
        QList<int> jobs;
    };
    QString folder_;
    int lock_fd_ = -1;
    QStringList unreadable_;
    QStringList settled_;
    QSet<QString> handed_;               // claims given to take_settled_claims() once
    QHash<QString, progress> printed_;   // entry id -> where it stands, where the entry could not be brought up to date
};

} // namespace desk
