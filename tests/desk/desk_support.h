#pragma once
// The desk on a real ERP database: a program folder, the data module started with the desk's blocks, the main
// window made and activated on the offscreen platform, and small builders of sales.
#include "tests/support/datamodule/program_folder.h"

#include "desk/dirarovuzur_.h"

#include <QDateTime>
#include <QList>
#include <QStringList>
#include <QVariant>
#include <memory>
#include <optional>

namespace kntest {
class FirebirdServer;
}

namespace kndb {
class Connection;
}

namespace desktest {

// A print station and a routing rule sending lines to it, in an ERP database.
void station(kndb::Connection& erp, int key, const QString& title, const QString& printer, int copies = 1,
             int barcode = 0);
void rule(kndb::Connection& erp, int station, const QVariant& kathgoria, const QVariant& omada, const QVariant& eidos);
// The print flags of a sale's lines, read on this connection.
QList<QVariant> flags(kndb::Connection& erp, int sale);

class DeskTest : public dmtest::ProgramFolderTest {
protected:
    void TearDown() override;

    // One key of the personal "settings.ini".
    void personal(const QString& section, const QString& key, const QString& value);
    QString personal_value(const QString& section, const QString& key) const;
    // Starts the data module with both halves of its start-up and the desk's blocks.
    Tdbs& start_desk();
    // Makes the main window (its creation) and runs its first activation.
    Tmaindirarovuzur& open_desk();
    // The same with the window's three timers stopped: the test drives them.
    Tmaindirarovuzur& open();

    // A tick run by hand starts its timer again; a test either lets it run so, or stops it so that no tick fires
    // while it runs the window's events.
    enum class timer { runs, stopped };
    // One print tick, then what it left to show once it was over (its boxes).
    void print_tick(timer after = timer::runs);
    // The list read again (the reload's work), then a print tick.
    void tick(timer after = timer::runs);
    // The drawn ticket of a station: its sheet's text.
    QString sheet(int station) const;
    // Starts a Firebird server of the test's own and points the program folder's database at it, before
    // start_desk. Empty when it runs, else why not (the test skips).
    QString use_server(kntest::FirebirdServer& server);

    // The tickets go to PDF files in `prints` ("prints/" of the program folder), whose "printers.txt" names the
    // printers there are (one a line); or to the machine's printers (CUPS). The environment is given back at
    // TearDown.
    void print_to_pdf(const QByteArray& printers);
    void print_to_printers();
    // The shipped ticket templates in "forms/templates/" of the program folder.
    void copy_templates();
    // The PDF jobs in `prints` by name, their paths.
    QStringList jobs() const;
    // Those of one printer ("Bar").
    qsizetype jobs_for(const QString& printer) const;
    // The text of every log file the desk wrote (its data folder's).
    QString log_text() const;

    // Statements on the ERP database through the data module's connection.
    void exec(const QString& sql);
    QVariant value(const QString& sql);
    // A customer with these names (null for a QString()), its key.
    int customer(const QVariant& company, const QVariant& surname, const QVariant& first);
    // An item of subcategory `omada` (created with its category when missing) and unit `monada`.
    int item(const QString& name, int omada, int monada = 1);
    // A print station and a routing rule sending lines to it.
    void station(int key, const QString& title, const QString& printer, int copies = 1, int barcode = 0);
    void rule(int station, const QVariant& kathgoria, const QVariant& omada, const QVariant& eidos);
    // What most tests print from: station 1 taking every line of category 1, and `pizza`, an item "Πίτσα" of
    // it, and `named`, a customer.
    void kitchen(const QString& printer, const QString& title = QStringLiteral("Κουζίνα"), int barcode = 0,
                 const QString& customer_name = QStringLiteral("Ταβέρνα"));
    // A sale of document type 5 made now to `named`, of one line of `pizza`; its key.
    int order(int number, const QString& text = QStringLiteral("Μαργαρίτα"), double qty = 1);
    // A sale of document type `type` at `when`, its key.
    int sale(int type, const QDateTime& when, int customer, int number, const QString& seira = QStringLiteral("A"));
    // A line of a sale, its key; `action` null for a QVariant().
    int line(int sale, int item, const QString& text, double qty, const QVariant& action, int order = 0,
             double price = 2.5);
    // Keys "Aa" of a dataset's rows, in order.
    static QList<int> keys(kndb::Dataset& ds, const QString& field = QStringLiteral("Aa"));
    // The print flags of a sale's lines.
    QList<QVariant> flags(int sale);

    std::unique_ptr<Tmaindirarovuzur> form;
    QString prints;
    int pizza = 0, named = 0;   // kitchen's

private:
    std::optional<QByteArray> pdf_env_;   // KN_PRINT_TO_PDF as it was, once changed
};

} // namespace desktest
