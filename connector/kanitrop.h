#pragma once
// The connector's main window `Tkanitro` (object "kanitro"): the mapping settings of "efood.ini", the store
// and product tables, the staging database with its lists of staged orders, lines and options, the last
// printout, the tray icon with its menu, and the timers of the intake and the posting.
//
// The window is split by concern: kanitrop.cpp (controls, events, settings and table files),
// kanitrop_staging.cpp (the staging connection, its datasets, the list clicks, the store panel and Reset, and
// the timers and handlers that hand printouts to the intake and staged orders to the posting).
#include <QListWidget>
#include <QMainWindow>
#include <QString>
#include <memory>

class QAction;
class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QTextEdit;
class QTimer;
class TDBGrid;
class TXJustOne;

namespace kndb {
class Connection;
class Dataset;
class DatasetModel;
class MemTable;
class Query;
}
namespace ui { class TrayIcon; }
namespace intake {
class folder_lock;
class printout_intake;
struct intake_settings;
struct parsed_order;
}
namespace posting {
class order_posting;
struct posting_settings;
}
namespace printout { struct staged_order; }

// A list box with a free integer `Tag` for its owner's use.
class TListBox : public QListWidget {
    Q_OBJECT
public:
    using QListWidget::QListWidget;
    qint64 Tag = 0;
};

class Tkanitro : public QMainWindow {
    Q_OBJECT
public:
    explicit Tkanitro(QWidget* parent = nullptr);
    ~Tkanitro() override;

    // ---- files --------------------------------------------------------------------------------------------
    // The settings file and the two table files, in the data module's program folder `cur`.
    static const QString ini_base;   // "efood"
    QString ini_file() const;        // cur + "efood.ini"
    QString stores_file() const;     // cur + "efood_stores.ini"
    QString products_file() const;   // cur + "efood_products.ini"

    // ---- events -------------------------------------------------------------------------------------------
    void FormCreate();
    // Only the first activation does anything (see `once`).
    void FormActivate();
    // False while `forceclose` is not set: the window stays and the program keeps running.
    bool FormClose();
    void VrTrayIcon1Click();
    void Close1Click();
    void About1Click();
    void BitBtn2Click();
    void fill_combo();
    void DBGrid2CellClick(int column);

    // Steps of the first activation, also used on their own.
    void load_settings();        // the 14 [General] keys into their controls
    void save_settings();        // the 14 [General] keys from their controls
    void load_tables();          // `stores` and `product_compare` from their files, then opened
    void save_tables();          // both tables to their files, with field definitions

    // ---- staging database (kanitrop_staging.cpp) ----------------------------------------------------------
    // Sets `proxdb` from [DB] of the settings file and opens it; a missing local database is created with its
    // tables and generators.
    void open_staging();
    void ordersNewRecord(kndb::Dataset& dataset);
    void order_linesNewRecord(kndb::Dataset& dataset);
    // The next value of a staging generator, run on the window's `genquery`.
    qint64 new_key(const QString& generator);
    // Closes the dataset and opens it again with its current statement.
    void rerun(kndb::Query* dataset);
    // Points `order_lines` at one order's lines, `addons` at one line's options, and runs them.
    void point_order_lines(const QVariant& order_aa);
    void point_addons(const QVariant& line_id);
    void orders_listClickCell(int row, int column);
    void DBAdvGrid2ClickCell(int row, int column);
    void BitBtn4Click();
    void BitBtn1Click();
    // Opens the store panel for the current order of `orders`, centred on the window.
    void open_store_panel();

    // ---- intake (kanitrop_staging.cpp) --------------------------------------------------------------------
    // What an intake tick reads from the window: the program folder and the edit boxes, as they are now.
    intake::intake_settings intake_settings() const;
    void check_fileTimer();
    void pdfTimerTimer();
    void prox_printClick();
    // Says once, in a box and the log, when the regional format does not read the printouts' dates and times.
    void check_regional_format();
    // The sign of the printouts kept in "rejected/": shown with their number while there are any.
    void show_rejected();
    // Its click: every printout of "rejected/" goes back to the intake.
    void rejected_printoutsClick();
    // Writes one parsed order into the staging tables (keys from the staging generators), as one transaction.
    void stage_order(const printout::staged_order& order);
    // Writes the orders of one printout and its mark, as one transaction. After a failure the staging
    // connection is made again first, so that a database that was broken and mended is used afresh.
    void stage_printout(const QList<intake::parsed_order>& orders, const QString& mark);
    bool printout_staged(const QString& mark);
    void forget_printout(const QString& mark);
    // True while this connector holds the program folder's intake and posting; when another one holds them,
    // this one says so once and waits.
    bool hold_folder();
    // "EF 9001": the service and order number of a staged order, by its key; the key when it is gone.
    QString staged_order_name(qint64 aa);

    // ---- posting (kanitrop_staging.cpp) -------------------------------------------------------------------
    posting::posting_settings posting_settings();
    void check_salesTimer();
    void orders_listDblClick();
    // Posts the first staged order; opens the store panel when that order needs its store chosen.
    void add_sale();
    // The ERP could not be reached (`why`), or could again (empty): told once each way, in a box and the log
    // when it is lost, and in the window while it lasts.
    void erp_reachable(const QString& why);
    // One step of the trigram table's fill; the timer stops once it is filled.
    void trigram_fillTimer();

    // ---- controls -----------------------------------------------------------------------------------------
    QWidget* Panel1 = nullptr;           // left panel, 229 pixels wide
    QPushButton* BitBtn2 = nullptr;      // save
    QPushButton* BitBtn1 = nullptr;      // reset
    QPushButton* BitBtn3 = nullptr;      // "About"
    QLabel *Label1 = nullptr, *Label2 = nullptr, *Label3 = nullptr, *Label4 = nullptr, *Label5 = nullptr,
           *Label6 = nullptr, *Label7 = nullptr, *Label8 = nullptr, *Label9 = nullptr, *Label10 = nullptr,
           *Label11 = nullptr, *Label12 = nullptr, *Label13 = nullptr;
    QLineEdit *file_ = nullptr, *customer_relation = nullptr, *unit_id = nullptr, *addon_id = nullptr,
              *payment_cash = nullptr, *payment_card = nullptr, *payment_paypal = nullptr,
              *first_customer_id = nullptr, *bell = nullptr, *printer_name = nullptr, *pdffile = nullptr,
              *auto_product_subcat = nullptr, *default_store = nullptr;
    QCheckBox* start_timer = nullptr;    // "Auto"
    QFrame* Shape1 = nullptr;            // posting indicator, lime
    QCheckBox* default_check = nullptr;  // "Default store"; neither loaded nor saved
    TDBGrid* DBGrid2 = nullptr;          // the stores table

    QWidget* Panel2 = nullptr;           // right side
    QLabel* erp_state = nullptr;         // says that the ERP cannot be reached, while it cannot
    TDBGrid* orders_list = nullptr;      // staged orders
    QWidget* Panel3 = nullptr;           // the lines and options lists
    TDBGrid* DBAdvGrid2 = nullptr;       // lines of the chosen order
    TDBGrid* DBAdvGrid3 = nullptr;       // options of the chosen line
    QPushButton* rejected_printouts = nullptr;   // shown while printouts wait in "rejected/"; gives them back
    QListWidget* prox_print = nullptr;   // the last printout

    QTextEdit* for_print = nullptr;      // hidden: carries a printout to the printer
    QListWidget* fix_lines = nullptr;    // hidden: scratch list of the parsers
    QFrame* select_store = nullptr;      // hidden red store panel
    TListBox* store_data = nullptr;      // the order's address; Tag = the order's "aa"
    QComboBox* store_selector = nullptr; // store names; a name may be typed
    QPushButton* BitBtn4 = nullptr;      // "Ok"
    QPushButton* store_close = nullptr;  // "Close": the panel goes without a choice

    ui::TrayIcon* VrTrayIcon1 = nullptr;
    QMenu* PopupMenu1 = nullptr;
    QAction* About1 = nullptr;
    QAction* Close1 = nullptr;

    QTimer* check_file = nullptr;        // 200 ms: the printout file watch
    QTimer* pdfTimer = nullptr;          // 200 ms: the PDF conversion
    QTimer* check_sales = nullptr;       // 2000 ms: the automatic posting
    QTimer* trigram_fill = nullptr;      // every 10 ms while the ERP's trigram table is filled

    kndb::Connection* proxdb = nullptr;  // the staging connection
    kndb::Query* orders = nullptr;
    kndb::Query* order_lines = nullptr;
    kndb::Query* addons = nullptr;
    kndb::Query* genquery = nullptr;     // the window's work query on the staging database
    kndb::MemTable* stores = nullptr;    // "doc_id", "shop_id"
    kndb::MemTable* product_compare = nullptr;   // "item_id", "item_code"

    // ---- fields -------------------------------------------------------------------------------------------
    bool once = false;        // the first activation has run
    bool forceclose = false;  // "Exit" was chosen
    QString prev;             // marker of the last option block the parsers wrote
    TXJustOne* JustOnce = nullptr;
    std::unique_ptr<intake::printout_intake> intake_;
    std::unique_ptr<posting::order_posting> posting_;
    std::unique_ptr<intake::folder_lock> folder_lock_;
    QString folder_holder_;      // the other connector this one waits for, told once
    QString erp_unreachable_;    // why the ERP cannot be reached; empty while it can
    bool staging_suspect_ = false;   // the last staging failed: connect again before the next
    // The last error of each timer handler, shown and logged once until it changes.
    QString check_file_error_, pdf_error_, check_sales_error_, trigram_fill_error_;

protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void fit_left_panel();
    void build_controls();
    // The rows of one order, in the caller's transaction.
    void write_order(const printout::staged_order& order);
    void reconnect_staging();
    void connect_intake_and_posting();
    // Hands the exception being handled to the application's handling of unhandled errors.
    void application_error(const QString& where);
};

// The one main window while it lives.
extern Tkanitro* kanitro;
