// The main window: its controls, its events, the settings file and the two table files.
#include "connector/kanitrop.h"

#include "connector/Unit4.h"
#include "platform/grid/dbgrid.h"
#include "connector/core/folder_lock.h"
#include "connector/core/intake.h"
#include "connector/core/posting.h"
#include "connector/core/staging.h"

#include "common/widgets/JustOne.h"
#include "common/qvmtools.h"
#include "datamodule/app_error.h"
#include "datamodule/dbsp.h"
#include "platform/db/db.h"
#include "platform/os/os.h"
#include "platform/ui/msgbox.h"
#include "platform/ui/trayicon.h"

#include <QAction>
#include <QColor>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFileInfo>
#include <QFrame>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <algorithm>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>


// The one window's address: the constructor sets it before any control is built, and the
// destructor clears it only while it still points at this window.
Tkanitro* kanitro = nullptr;

// The base of all three file names: ini_file, stores_file and products_file append ".ini",
// "_stores.ini" and "_products.ini" to the program folder plus this base.
const QString Tkanitro::ini_base = QStringLiteral("efood");

namespace {

// The section that holds every key of general_keys.
const QString general = QStringLiteral("General");

// The [General] keys in the order they are read and written; `edit` is null for the "Auto" box.
struct general_key {
    const char* key;
    const char* def;
    // A pointer to the window's edit field, followed through `this->*edit` by load_settings and
    // save_settings. When it is null, the key belongs to the start_timer box, which is written as
    // "1" or "0" and read back with str_to_bool.
    QLineEdit* Tkanitro::*edit;
};
// Fourteen keys, read and written in this order. Each default is handed to ini_value when its key
// is read. The edit members are the same ones the grid rows of build_controls create, so adding a
// setting takes an entry here and a control there.
const general_key general_keys[] = {
    {"file", "print.prn", &Tkanitro::file_},
    {"customer_relation", "8", &Tkanitro::customer_relation},
    {"unit_id", "1", &Tkanitro::unit_id},
    {"addon_id", "1000", &Tkanitro::addon_id},
    {"payment_cash", "1", &Tkanitro::payment_cash},
    {"payment_card", "3", &Tkanitro::payment_card},
    {"payment_paypal", "6", &Tkanitro::payment_paypal},
    {"first_customer_id", "E1000", &Tkanitro::first_customer_id},
    {"default_store", "", &Tkanitro::default_store},
    {"bell", "ΚΟΥΔΟΥΝΙ", &Tkanitro::bell},
    {"start_timer", "0", nullptr},
    {"printer_name", "", &Tkanitro::printer_name},
    {"pdffile", "", &Tkanitro::pdffile},
    {"auto_product_subcat", "", &Tkanitro::auto_product_subcat},
};

// The owner deletes the timer. Because it is started at once, check_file, pdfTimer and check_sales
// already tick while the constructor runs, before the first activation has loaded the settings or
// opened the staging database.
QTimer* make_timer(QObject* owner, const char* name, int interval)
{
    auto* t = new QTimer(owner);
    t->setObjectName(QLatin1String(name));
    t->setInterval(interval);
    t->start();
    return t;
}

// Sets the object name and hands the same pointer back with its own type, so creation, naming and
// assignment to a field fit in one expression.
template <class W>
W* named(W* w, const char* name)
{
    w->setObjectName(QLatin1String(name));
    return w;
}

} // namespace

// The Tahoma 8 point font applies to the window until the first activation styles it. The controls
// are built before FormCreate runs.
Tkanitro::Tkanitro(QWidget* parent) : QMainWindow(parent)
{
    setObjectName(QStringLiteral("kanitro"));
    kanitro = this;
    setWindowTitle(QStringLiteral("Qvm systems - connector"));
    QFont f(QStringLiteral("Tahoma"));
    f.setPointSize(8);
    setFont(f);
    build_controls();
    FormCreate();
}

// The intake and the posting are released before the datasets and the connection are deleted. The
// widgets, timers and in-memory tables have the window as their parent, so Qt deletes them
// afterwards.
Tkanitro::~Tkanitro()
{
    intake_.reset();
    posting_.reset();
    // Datasets before their connection.
    delete orders;
    delete order_lines;
    delete addons;
    delete genquery;
    orders = order_lines = addons = genquery = nullptr;
    delete proxdb;
    proxdb = nullptr;
    // Another window may have replaced the global since, so it is cleared only while it is still
    // this one.
    if (kanitro == this)
        kanitro = nullptr;
}

// The left panel is 229 pixels wide, as its layout was drawn for; a wider font widens it so that every
// setting's label shows whole (two labels cut alike, "Payment ID for C…", could not be told apart).
void Tkanitro::fit_left_panel()
{
    // The width is measured over Label1 to Label12, the grid's captions. Example: a widest caption
    // of 150 pixels gives 150 + 4 + 80 + 16 = 250, so the panel grows to 250 pixels. A widest
    // caption of 100 pixels gives 200, and the panel stays at 229.
    int widest = 0;
    for (QLabel* l : {Label1, Label2, Label3, Label4, Label5, Label6, Label7, Label8, Label9, Label10, Label11, Label12})
        if (l)
            widest = std::max(widest, l->fontMetrics().horizontalAdvance(l->text()));
    // spacing is the grid's horizontal spacing set in build_controls, and edits is the room kept
    // for the edit column.
    const int edits = 80, spacing = 4, margins = 16;
    Panel1->setFixedWidth(std::max(229, widest + spacing + edits + margins));
}

// The order of steps matters here. fit_left_panel needs the grid's labels to exist, the datasets
// need proxdb, and connect_intake_and_posting runs last, once every control, timer and dataset it
// may touch is in place.
void Tkanitro::build_controls()
{
    auto* central = named(new QWidget(this), "central");
    setCentralWidget(central);
    auto* main = new QHBoxLayout(central);
    main->setContentsMargins(0, 0, 0, 0);
    main->setSpacing(0);

    // ---- left panel
    auto* leftPanel = named(new QFrame(central), "Panel1");
    leftPanel->setFrameShape(QFrame::StyledPanel);
    // This is the starting width only; fit_left_panel may widen it once the labels exist.
    leftPanel->setFixedWidth(229);
    Panel1 = leftPanel;
    auto* left = new QVBoxLayout(Panel1);
    left->setContentsMargins(4, 4, 4, 4);
    left->setSpacing(3);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(3);
    BitBtn2 = named(new QPushButton(style()->standardIcon(QStyle::SP_DialogSaveButton), QStringLiteral("Save"), Panel1),
                    "BitBtn2");
    BitBtn1 = named(new QPushButton(style()->standardIcon(QStyle::SP_BrowserReload), QStringLiteral("Reset"), Panel1),
                    "BitBtn1");
    BitBtn1->setToolTip(QStringLiteral("Reset"));
    // Both this button and the tray menu's "About" reach About1Click.
    BitBtn3 = named(new QPushButton(QStringLiteral("About"), Panel1), "BitBtn3");
    for (QPushButton* b : {BitBtn2, BitBtn1, BitBtn3})
        buttons->addWidget(b);
    left->addLayout(buttons);

    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(4);
    grid->setVerticalSpacing(2);
    grid->setColumnStretch(1, 1);
    // Each row holds the addresses of the window's label and edit fields, so the loop below both
    // creates the widgets and stores them. default_store is not built here; it goes in its own row
    // next to default_check.
    struct row_def {
        QLabel** label;
        const char* label_name;
        const char* caption;
        QLineEdit** edit;
        const char* edit_name;
    };
    const row_def rows[] = {
        {&Label1, "Label1", "TXT file", &file_, "file_"},
        {&Label2, "Label2", "Relation ID", &customer_relation, "customer_relation"},
        {&Label3, "Label3", "Product ID", &unit_id, "unit_id"},
        {&Label4, "Label4", "Addon ID", &addon_id, "addon_id"},
        {&Label5, "Label5", "Payment ID for Cash", &payment_cash, "payment_cash"},
        {&Label6, "Label6", "Payment ID for Credit card", &payment_card, "payment_card"},
        {&Label7, "Label7", "Payment ID for Paypal", &payment_paypal, "payment_paypal"},
        {&Label8, "Label8", "First customer ID", &first_customer_id, "first_customer_id"},
        {&Label9, "Label9", "Bell field title", &bell, "bell"},
        {&Label10, "Label10", "Printer", &printer_name, "printer_name"},
        {&Label11, "Label11", "PDF file", &pdffile, "pdffile"},
        {&Label12, "Label12", "Auto product subcategory", &auto_product_subcat, "auto_product_subcat"},
    };
    int r = 0;
    // setBuddy sends the focus to the edit when the label's shortcut is used. Each row goes into
    // the next grid row, in column 0 for the label and column 1 for the edit.
    for (const row_def& d : rows) {
        *d.label = named(new QLabel(QString::fromUtf8(d.caption), Panel1), d.label_name);
        *d.edit = named(new QLineEdit(Panel1), d.edit_name);
        (*d.label)->setBuddy(*d.edit);
        grid->addWidget(*d.label, r, 0);
        grid->addWidget(*d.edit, r, 1);
        ++r;
    }
    left->addLayout(grid);
    // This first measurement uses the window's Tahoma font. FormActivate measures again after the
    // styling has set the user's font.
    fit_left_panel();

    auto* autoRow = new QHBoxLayout;
    start_timer = named(new QCheckBox(QStringLiteral("Auto"), Panel1), "start_timer");
    Shape1 = named(new QFrame(Panel1), "Shape1");
    // The colour is set on the palette's Window role, and it is painted only because
    // autoFillBackground is on.
    Shape1->setFixedSize(14, 14);
    Shape1->setFrameShape(QFrame::Box);
    Shape1->setAutoFillBackground(true);
    {
        QPalette p = Shape1->palette();
        p.setColor(QPalette::Window, QColor(0x00, 0xff, 0x00));   // lime
        Shape1->setPalette(p);
    }
    autoRow->addWidget(start_timer);
    autoRow->addWidget(Shape1);
    autoRow->addStretch(1);
    left->addLayout(autoRow);

    auto* defaultRow = new QHBoxLayout;
    default_check = named(new QCheckBox(QStringLiteral("Default store"), Panel1), "default_check");
    default_store = named(new QLineEdit(Panel1), "default_store");
    defaultRow->addWidget(default_check);
    defaultRow->addWidget(default_store, 1);
    left->addLayout(defaultRow);

    Label13 = named(new QLabel(QStringLiteral("Store' s document ID"), Panel1), "Label13");
    left->addWidget(Label13);
    // The stores table is edited directly in this grid. save_tables posts a row that is still
    // being edited before the table is written.
    DBGrid2 = named(new TDBGrid(Panel1), "DBGrid2");
    DBGrid2->setEditable(true);
    left->addWidget(DBGrid2, 1);
    main->addWidget(Panel1);

    // ---- right side
    Panel2 = named(new QWidget(central), "Panel2");
    auto* right = new QVBoxLayout(Panel2);
    right->setContentsMargins(2, 2, 2, 2);
    right->setSpacing(2);
    // Shown while the ERP cannot be reached: the orders wait in the list meanwhile.
    erp_state = named(new QLabel(Panel2), "erp_state");
    erp_state->setWordWrap(true);
    erp_state->setAutoFillBackground(true);
    {
        QPalette p = erp_state->palette();
        p.setColor(QPalette::Window, QColor(0xff, 0xdc, 0xdc));
        p.setColor(QPalette::WindowText, QColor(0x80, 0x00, 0x00));
        erp_state->setPalette(p);
    }
    erp_state->hide();
    right->addWidget(erp_state);
    orders_list = named(new TDBGrid(Panel2), "orders_list");
    // The heights are shared in the ratio 3 : 2 : 2 between the orders list, Panel3 and
    // prox_print. An 800 x 600 window gives the orders about three sevenths of the free height.
    // erp_state and the rejected button take only their own height.
    right->addWidget(orders_list, 3);
    Panel3 = named(new QWidget(Panel2), "Panel3");
    auto* lists = new QHBoxLayout(Panel3);
    lists->setContentsMargins(0, 0, 0, 0);
    lists->setSpacing(2);
    DBAdvGrid2 = named(new TDBGrid(Panel3), "DBAdvGrid2");
    DBAdvGrid3 = named(new TDBGrid(Panel3), "DBAdvGrid3");
    // Lines and options share Panel3's width as 3 : 2.
    lists->addWidget(DBAdvGrid2, 3);
    lists->addWidget(DBAdvGrid3, 2);
    right->addWidget(Panel3, 2);
    // Shown while printouts that gave no order wait in "rejected/"; a click gives them back to the intake.
    rejected_printouts = named(new QPushButton(Panel2), "rejected_printouts");
    rejected_printouts->setStyleSheet(QStringLiteral("QPushButton { color: white; background-color: #c00000; }"));
    rejected_printouts->hide();
    right->addWidget(rejected_printouts);
    // Left-button releases anywhere on this list's viewport are handled by eventFilter, not by the
    // list's own click signal.
    prox_print = named(new QListWidget(Panel2), "prox_print");
    right->addWidget(prox_print, 2);
    main->addWidget(Panel2, 1);

    // ---- hidden parts
    for_print = named(new QTextEdit(central), "for_print");
    {
        QFont pf(QStringLiteral("Tahoma"));
        pf.setPointSize(8);
        for_print->setFont(pf);
    }
    for_print->hide();
    fix_lines = named(new QListWidget(central), "fix_lines");
    fix_lines->hide();

    // The store panel is also outside every layout, so it floats over the other controls at its
    // own 300 x 170 size until open_store_panel positions and shows it.
    select_store = named(new QFrame(central), "select_store");
    select_store->setFrameShape(QFrame::Panel);
    select_store->setFrameShadow(QFrame::Raised);
    select_store->setAutoFillBackground(true);
    {
        QPalette p = select_store->palette();
        p.setColor(QPalette::Window, QColor(0xff, 0x00, 0x00));   // red
        select_store->setPalette(p);
    }
    select_store->resize(300, 170);
    auto* panel = new QVBoxLayout(select_store);
    panel->setContentsMargins(8, 8, 8, 8);
    panel->setSpacing(6);
    store_data = named(new TListBox(select_store), "store_data");
    store_selector = named(new QComboBox(select_store), "store_selector");
    store_selector->setEditable(true);
    BitBtn4 = named(new QPushButton(QStringLiteral("Ok"), select_store), "BitBtn4");
    // Closes the panel without a choice: the order keeps waiting for its store.
    store_close = named(new QPushButton(QStringLiteral("Close"), select_store), "store_close");
    panel->addWidget(store_data, 1);
    panel->addWidget(store_selector);
    auto* panel_buttons = new QHBoxLayout;
    // The stretches on both sides centre the Ok and Close buttons.
    panel_buttons->addStretch(1);
    panel_buttons->addWidget(BitBtn4);
    panel_buttons->addWidget(store_close);
    panel_buttons->addStretch(1);
    panel->addLayout(panel_buttons);
    select_store->hide();

    // ---- tray icon and its menu
    VrTrayIcon1 = named(new ui::TrayIcon(this), "VrTrayIcon1");
    PopupMenu1 = named(new QMenu(this), "PopupMenu1");
    About1 = named(PopupMenu1->addAction(QStringLiteral("About")), "About1");
    Close1 = named(PopupMenu1->addAction(QStringLiteral("Exit")), "Close1");
    VrTrayIcon1->setMenu(PopupMenu1);

    // ---- timers: they tick from the window's creation on; their handlers belong to the intake and the
    // posting
    check_file = make_timer(this, "check_file", 200);
    pdfTimer = make_timer(this, "pdfTimer", 200);
    check_sales = make_timer(this, "check_sales", 2000);
    // The customers' trigram table of a new ERP database is filled in steps between the other ticks; started
    // by the posting that made the table.
    trigram_fill = new QTimer(this);
    trigram_fill->setObjectName(QStringLiteral("trigram_fill"));
    trigram_fill->setInterval(10);

    // ---- staging connection and its datasets
    proxdb = new kndb::Connection;
    // Each query is bound to proxdb. An empty statement leaves the query without SQL; that is how
    // genquery is made, so it gets its statement at each use.
    auto query = [this](const char* name, const QString& sql) {
        auto* q = new kndb::Query(proxdb);
        q->setName(QLatin1String(name));
        if (!sql.isEmpty())
            q->setSql(sql);
        return q;
    };
    orders = query("orders", staging::orders_sql());
    order_lines = query("order_lines", staging::order_lines_sql());
    addons = query("addons", staging::addons_sql());
    genquery = query("genquery", QString());
    // The datasets call back into the window whenever a record is appended.
    orders->onNewRecord = [this](kndb::Dataset& ds) { ordersNewRecord(ds); };
    order_lines->onNewRecord = [this](kndb::Dataset& ds) { order_linesNewRecord(ds); };

    // ---- in-memory tables
    stores = named(new kndb::MemTable(this), "stores");
    stores->addField(QStringLiteral("doc_id"), kndb::FieldType::String, kndb::FieldKind::Data, 20);
    stores->addField(QStringLiteral("shop_id"), kndb::FieldType::String, kndb::FieldKind::Data, 20);
    product_compare = named(new kndb::MemTable(this), "product_compare");
    product_compare->addField(QStringLiteral("item_id"), kndb::FieldType::String, kndb::FieldKind::Data, 20);
    product_compare->addField(QStringLiteral("item_code"), kndb::FieldType::String, kndb::FieldKind::Data, 20);

    // ---- lists
    DBGrid2->setDataset(stores);
    // The three lists run in parallel and match by position: field name, caption and width. All
    // three have 13 entries, with "id" last.
    orders_list->setColumns(
        {QStringLiteral("shopid"), QStringLiteral("dt_submit_date"), QStringLiteral("d_street"),
         QStringLiteral("d_city"), QStringLiteral("d_nomos"), QStringLiteral("d_zip"), QStringLiteral("d_floor"),
         QStringLiteral("d_phone1"), QStringLiteral("d_phone2"), QStringLiteral("d_bellname"),
         QStringLiteral("d_lastname"), QStringLiteral("d_comments"), QStringLiteral("id")},
        {QStringLiteral("Shopid"), QStringLiteral("Date"), QStringLiteral("Address"), QStringLiteral("City"),
         QStringLiteral("Payment"), QStringLiteral("Zip"), QStringLiteral("Floor"), QStringLiteral("Phone1"),
         QStringLiteral("Phone2"), QStringLiteral("Bellname"), QStringLiteral("Name"), QStringLiteral("Comments"),
         QStringLiteral("Order ID")},
        {72, 71, 64, 130, 64, 64, 64, 64, 64, 83, 64, 64, 64});
    orders_list->setDataset(orders);
    // An order the posting could not take shows why, on its row.
    orders_list->dataModel()->rowData = [this](int row, int role) -> QVariant {
        if ((role != Qt::ToolTipRole && role != Qt::BackgroundRole) || !posting_ || !orders->active())
            return QVariant();
        const kndb::Field* aa = orders->findField(QStringLiteral("aa"));
        const QString note = aa ? posting_->note(orders->valueAt(row, *aa).toLongLong()) : QString();
        if (note.isEmpty())
            return QVariant();
        return role == Qt::ToolTipRole ? QVariant(note) : QVariant(QColor(255, 220, 220));
    };
    DBAdvGrid2->setDataset(order_lines);
    DBAdvGrid3->setDataset(addons);

    // ---- events
    connect(BitBtn2, &QPushButton::clicked, this, guarded_slot(QStringLiteral("BitBtn2Click"), [this] { BitBtn2Click(); }));
    connect(BitBtn1, &QPushButton::clicked, this, guarded_slot(QStringLiteral("BitBtn1Click"), [this] { BitBtn1Click(); }));
    connect(BitBtn3, &QPushButton::clicked, this, guarded_slot(QStringLiteral("About1Click"), [this] { About1Click(); }));
    connect(BitBtn4, &QPushButton::clicked, this, guarded_slot(QStringLiteral("BitBtn4Click"), [this] { BitBtn4Click(); }));
    // Close only hides the panel; BitBtn4Click is not run.
    connect(store_close, &QPushButton::clicked, select_store, &QWidget::hide);
    connect(About1, &QAction::triggered, this, guarded_slot(QStringLiteral("About1Click"), [this] { About1Click(); }));
    connect(Close1, &QAction::triggered, this, guarded_slot(QStringLiteral("Close1Click"), [this] { Close1Click(); }));
    connect(VrTrayIcon1, &ui::TrayIcon::clicked, this,
            guarded_slot(QStringLiteral("VrTrayIcon1Click"), [this] { VrTrayIcon1Click(); }));
    // An exception thrown by a cell-click handler is caught here and passed to application_error
    // with the handler's name.
    connect(orders_list, &TDBGrid::cellClicked, this, [this](int row, int column) {
        try {
            orders_listClickCell(row, column);
        } catch (...) {
            application_error(QStringLiteral("orders_listClickCell"));
        }
    });
    connect(DBAdvGrid2, &TDBGrid::cellClicked, this, [this](int row, int column) {
        try {
            DBAdvGrid2ClickCell(row, column);
        } catch (...) {
            application_error(QStringLiteral("DBAdvGrid2ClickCell"));
        }
    });
    // The stores grid's click is connected without a try block.
    connect(DBGrid2, &TDBGrid::cellClicked, this, [this](int, int column) { DBGrid2CellClick(column); });
    // Done last, because every control, timer and dataset exists by now.
    connect_intake_and_posting();

    // Client area 800 x 600, centred on the desktop.
    resize(800, 600);
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect g(QPoint(0, 0), size());
        g.moveCenter(screen->availableGeometry().center());
        move(g.topLeft());
    }
}

// ---- files ----------------------------------------------------------------------------------------------

namespace {
// Without a data module, Tdbs::program_folder() is used. The callers join file names directly onto
// this result.
QString program_folder()
{
    return dbs ? dbs->cur : Tdbs::program_folder();
}
}

// Example: the program folder followed by "efood" and ".ini".
QString Tkanitro::ini_file() const { return program_folder() + ini_base + QStringLiteral(".ini"); }
QString Tkanitro::stores_file() const { return program_folder() + ini_base + QStringLiteral("_stores.ini"); }
QString Tkanitro::products_file() const { return program_folder() + ini_base + QStringLiteral("_products.ini"); }

// ---- events ---------------------------------------------------------------------------------------------

void Tkanitro::FormCreate()
{
    // Clearing once lets the first activation do its work.
    once = false;
    // The tray icon shows only once the first activation makes it visible.
}

// Reached from changeEvent and from the deferred call in showEvent; once makes every later call
// return at once.
void Tkanitro::FormActivate()
{
    if (once)
        return;
    // once is set before the try. A first activation that throws is therefore not run again, and
    // the steps after the throwing one stay undone.
    once = true;
    try {
        // One copy per ERP database, title and seventh parameter.
        const QString erp = dbs && dbs->EDatabase ? dbs->EDatabase->database() : QString();
        JustOnce = new TXJustOne(this);
        JustOnce->setObjectName(QStringLiteral("JustOnce"));
        // The title joins the ERP database, the application title and parameter 7, so each
        // combination gets its own instance.
        JustOnce->setApplicationTitle(erp + os::application_title() + Tdbs::param_str(7));
        JustOnce->setEnabled(true);
        VrTrayIcon1->setVisible(true);
        // The settings and tables are loaded before the staging database opens. fill_combo below
        // needs the loaded stores table.
        load_settings();
        load_tables();
        setWindowTitle(windowTitle() + QStringLiteral(" (") + erp + QLatin1Char(')'));
        open_staging();
        // Checked only here, after open_staging: the steps above allow for a missing data module,
        // but the queries below are reached through it.
        if (!dbs)
            throw std::runtime_error("the data module is not running");
        for (kndb::Query* q : {dbs->pelates, dbs->poleis, dbs->eidhpar, dbs->grammes})
            q->open();
        for (kndb::Query* q : {orders, order_lines, addons})
            q->open();
        fill_combo();
        // Once started, the window goes to the tray; a click on the tray icon shows it again.
        VrTrayIcon1->hideWindow();
        dbs->boldlabels_hintlabels_menusinit(this);
        // After the styling, which sets the user's font.
        fit_left_panel();
        check_regional_format();
        // Started: from now on a lost ERP connection ends nothing. The printouts are still taken, printed and
        // staged, and the posting says that the ERP cannot be reached and waits for it.
        dbs->lost_connection_to_caller = true;
    } catch (...) {
        application_error(QStringLiteral("FormActivate"));
    }
}

bool Tkanitro::FormClose()
{
    // Only Close1Click sets forceclose. Any other attempt to close leaves the window in place and
    // the program running.
    return forceclose;
}

void Tkanitro::closeEvent(QCloseEvent* event)
{
    // An ignored close keeps the window, so the title bar's close button does not end the program.
    if (!FormClose()) {
        event->ignore();
        return;
    }
    event->accept();
    // A wait for an outside program stops as soon as the program is marked as ending.
    os::mark_terminating();
    // Closing the main form ends the program (exit: quit would ask the windows to close once more).
    QCoreApplication::exit(0);
}

void Tkanitro::changeEvent(QEvent* event)
{
    QMainWindow::changeEvent(event);
    // Only a change that leaves the window active triggers the start-up.
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        FormActivate();
}

void Tkanitro::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    // A desktop without a window manager never activates the window; the first showing counts then.
    if (!once)
        QTimer::singleShot(0, this, [this] { FormActivate(); });
}

bool Tkanitro::eventFilter(QObject* watched, QEvent* event)
{
    // The list's click counts anywhere in it, also below its last line or on an empty list.
    if (prox_print && watched == prox_print->viewport() && event->type() == QEvent::MouseButtonRelease
        && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        try {
            prox_printClick();
        } catch (...) {
            application_error(QStringLiteral("prox_printClick"));
        }
    }
    // The event always continues to the base class, so the list still gets its click.
    return QMainWindow::eventFilter(watched, event);
}

void Tkanitro::VrTrayIcon1Click()
{
    VrTrayIcon1->showWindow();
}

void Tkanitro::Close1Click()
{
    // Set before close(), so that closeEvent accepts the event.
    forceclose = true;
    close();
}

void Tkanitro::About1Click()
{
    // While `about` is null, nothing happens.
    if (about)
        about->exec();
}

void Tkanitro::BitBtn2Click()
{
    // The settings are saved first, then the tables, then the combo is refilled from the saved
    // stores.
    save_settings();
    save_tables();
    fill_combo();
}

void Tkanitro::fill_combo()
{
    // With the stores table closed, or holding zero or one record, the combo keeps whatever items
    // it already had.
    if (!stores->active() || stores->recordCount() < 2)
        return;
    store_selector->clear();
    const kndb::Field& shop = stores->fieldByName(QStringLiteral("shop_id"));
    // The items are the shop_id values in record order; a duplicate is added again.
    for (int i = 0; i < stores->recordCount(); ++i)
        store_selector->addItem(stores->valueAt(i, shop).toString());
    // Adding items chooses none: the panel's "Ok" takes only what the user picks or types.
    store_selector->setCurrentIndex(-1);
}

void Tkanitro::DBGrid2CellClick(int)
{
}

// ---- settings and table files ---------------------------------------------------------------------------

void Tkanitro::load_settings()
{
    const QString file = ini_file();
    for (const general_key& k : general_keys) {
        // Each key is read with its default in `restore` mode. Its text goes into the key's edit,
        // or through str_to_bool into the "Auto" box.
        const QString v = ini_value(file, general, QLatin1String(k.key), QString::fromUtf8(k.def), restore);
        if (k.edit)
            (this->*k.edit)->setText(v);
        else
            start_timer->setChecked(staging::str_to_bool(v));
    }
}

void Tkanitro::save_settings()
{
    const QString file = ini_file();
    for (const general_key& k : general_keys) {
        // Every key is written in the table's order, whatever its edit holds, with no check of the
        // value.
        const QString v = k.edit ? (this->*k.edit)->text()
                                 : (start_timer->isChecked() ? QStringLiteral("1") : QStringLiteral("0"));
        ini_value(file, general, QLatin1String(k.key), v, save);
    }
}

void Tkanitro::load_tables()
{
    // A file is loaded only when it exists. A table that is still closed afterwards is opened with
    // the fields from build_controls, which is what happens on a first run with no files.
    if (QFileInfo::exists(stores_file()))
        stores->loadFromFile(stores_file());
    if (QFileInfo::exists(products_file()))
        product_compare->loadFromFile(products_file());
    if (!stores->active())
        stores->open();
    if (!product_compare->active())
        product_compare->open();
}

void Tkanitro::save_tables()
{
    // The grid drops an untouched blank new row first. Then a record still being edited or
    // inserted is posted, so that it reaches the file.
    DBGrid2->dropBlankNewRow();
    if (stores->active() && (stores->state() == kndb::DatasetState::Edit ||
                             stores->state() == kndb::DatasetState::Insert))
        stores->post();
    // Both files are written every time, even when nothing has changed.
    stores->saveToFile(stores_file());
    product_compare->saveToFile(products_file());
}

// ---- errors ---------------------------------------------------------------------------------------------

void Tkanitro::application_error(const QString& where)
{
    ::application_error(where);
}
