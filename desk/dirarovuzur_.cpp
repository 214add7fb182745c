// The desk's main window: its controls, creation, first activation, settings, print sheets, closing,
// the options menu, the commands and the tray icon.
#include "desk/dirarovuzur_.h"

#include "desk/core/desk_sql.h"
#include "desk/core/qvmtools_desk.h"
#include "desk/desk_grid.h"
#include "desk/desk_hints.h"
#include "desk/desk_print.h"

#include "common/CLogDisk.h"
#include "common/widgets/JustOne.h"
#include "common/qvmtools.h"
#include "common/widgets/qvmtools_window.h"
#include "datamodule/app_error.h"
#include "datamodule/dbsp.h"
#include "platform/db/db.h"
#include "platform/grid/dbgrid.h"
#include "platform/os/os.h"
#include "platform/ui/msgbox.h"
#include "platform/ui/trayicon.h"
#include "texts/keimena.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLoggingCategory>
#include <QMenu>
#include <QMouseEvent>
#include <QScreen>
#include <QStyle>
#include <QTextEdit>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

Q_LOGGING_CATEGORY(lcDesk, "kn.desk")

Tmaindirarovuzur* maindirarovuzur = nullptr;

namespace {

// The settings section that read_settings takes the desk's own keys from.
const QString desk_section = QStringLiteral("dirarovuzur");

// Names a widget and returns it, so a control can be made, named and stored in one expression.
template <class W>
W* named(W* w, const char* name)
{
    w->setObjectName(QLatin1String(name));
    return w;
}

// Started at once only when `on`. Here Timer3 starts at creation, Timer1 and Timer2 in
// FormActivate, and menu_delay on hovering the menu button.
QTimer* make_timer(QObject* owner, const char* name, int interval, bool on)
{
    auto* t = new QTimer(owner);
    t->setObjectName(QLatin1String(name));
    t->setInterval(interval);
    if (on)
        t->start();
    return t;
}

// A colour of the settings (0x00BBGGRR) as Qt's.
QColor qt_color(int r, int g, int b) { return QColor(r, g, b); }

// Compared without case, so a setting that differs from an installed family only in case still
// finds it.
bool installed_family(const QString& family)
{
    const QStringList families = QFontDatabase::families();
    return std::any_of(families.cbegin(), families.cend(),
                       [&](const QString& f) { return f.compare(family, Qt::CaseInsensitive) == 0; });
}

// An installed monospaced family: the system's fixed font when it is one, else the first fixed-pitch family.
QString monospaced_family()
{
    // QFontInfo gives the font that was actually matched, since the system's fixed font may
    // resolve to a proportional family. When no family is fixed-pitch, the requested family's name
    // is returned as it is.
    const QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    if (QFontInfo(fixed).fixedPitch())
        return QFontInfo(fixed).family();
    for (const QString& f : QFontDatabase::families())
        if (QFontDatabase::isFixedPitch(f))
            return f;
    return fixed.family();
}

} // namespace

Tmaindirarovuzur::Tmaindirarovuzur(QWidget* parent) : QMainWindow(parent)
{
    setObjectName(QStringLiteral("maindirarovuzur"));
    // Registered in the global before the controls and FormCreate run; the destructor clears it
    // again.
    maindirarovuzur = this;
    setWindowTitle(QStringLiteral("Παραγγελίες"));
    QFont f(QStringLiteral("Arial"));
    f.setPixelSize(13);
    setFont(f);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, qt_color(182, 186, 199));
    setPalette(pal);
    setAutoFillBackground(true);
    resize(796, 599);
    build_controls();
    FormCreate();
}

Tmaindirarovuzur::~Tmaindirarovuzur()
{
    // Cleared only when it still points at this window, so another window registered later is not
    // unset.
    if (maindirarovuzur == this)
        maindirarovuzur = nullptr;
}

void Tmaindirarovuzur::build_controls()
{
    auto* central = named(new QWidget(this), "central");
    setCentralWidget(central);
    auto* main = new QVBoxLayout(central);
    main->setContentsMargins(0, 0, 0, 0);
    main->setSpacing(0);

    // ---- top panel
    Panel1 = named(new QWidget(central), "Panel1");
    Panel1->setFixedHeight(32);
    auto* top = new QHBoxLayout(Panel1);
    top->setContentsMargins(4, 4, 4, 3);
    top->setSpacing(0);
    refr = named(new QToolButton(Panel1), "refr");
    refr->setFixedSize(25, 25);
    refr->setIcon(style()->standardIcon(QStyle::SP_BrowserReload));
    refr->setToolTip(QStringLiteral("Ανανέωση λίστας παραγγελιών"));
    top->addWidget(refr);
    Label68 = named(new QLabel(QStringLiteral("Καταχωρήσεις:"), Panel1), "Label68");
    Label68->setFixedWidth(107);
    Label68->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    top->addSpacing(3);
    top->addWidget(Label68);
    synolokat = named(new QLabel(QStringLiteral("0"), Panel1), "synolokat");
    top->addSpacing(4);
    top->addWidget(synolokat);
    failed_label = named(new QLabel(Panel1), "failed_label");
    failed_label->setStyleSheet(QStringLiteral("color: #b00000; font-weight: bold;"));
    failed_label->hide();
    top->addSpacing(16);
    top->addWidget(failed_label);
    erp_label = named(new QLabel(Panel1), "erp_label");
    erp_label->setStyleSheet(QStringLiteral("color: #b00000;"));
    erp_label->hide();
    top->addSpacing(16);
    top->addWidget(erp_label);
    top->addStretch(1);
    menu_button = named(new QToolButton(Panel1), "menu_button");
    menu_button->setCursor(Qt::PointingHandCursor);
    // A text arrow, drawn in the palette's text colour, reads under light and dark themes alike.
    menu_button->setText(QStringLiteral("▼"));
    menu_button->setToolButtonStyle(Qt::ToolButtonTextOnly);
    menu_button->setAutoRaise(true);
    menu_button->setFixedSize(25, 25);
    // Hovering opens the menu after menu_delay, and a double click closes a frameless window (see
    // eventFilter).
    menu_button->installEventFilter(this);
    top->addWidget(menu_button);
    main->addWidget(Panel1);

    // ---- the grid and the ticket panel
    auto* body = new QHBoxLayout;
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(0);
    DBGrid2 = named(new TDBGrid(central), "DBGrid2");
    DBGrid2->setToolTip(QStringLiteral("Διπλό κλικ για επανεκτύπωση παραστατικών από το επιλεγμένο σημείο μέχρι τρέχον"));
    DBGrid2->setShowGrid(true);
    DBGrid2->horizontalHeader()->setSectionsMovable(true);
    QFont title(QStringLiteral("Arial"));
    title.setPixelSize(13);
    DBGrid2->horizontalHeader()->setFont(title);
    // Double clicks arrive at the viewport, where the cells are drawn, not at the grid itself.
    DBGrid2->viewport()->installEventFilter(this);
    body->addWidget(DBGrid2, 1);
    Panel2 = named(new QWidget(central), "Panel2");
    Panel2->setFixedWidth(264);
    Image2 = named(new QLabel(Panel2), "Image2");
    // Larger than Panel2 (264 wide); as a child widget it is clipped to the panel's area.
    Image2->setGeometry(0, 24, 300, 15000);
    Image2->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    body->addWidget(Panel2);
    main->addLayout(body, 1);

    // ---- options menu
    panw_epiloges = named(new QMenu(this), "panw_epiloges");
    // Right to left, so popup_options places the menu by its right edge.
    panw_epiloges->setLayoutDirection(Qt::RightToLeft);
    N1 = panw_epiloges->addAction(QStringLiteral("Ακύρωση παλαιών εκτυπώσεων"));
    N1->setObjectName(QStringLiteral("N1"));
    panw_epiloges->addSeparator();
    Action2 = new QAction(QStringLiteral("Βοήθεια"), this);
    Action2->setObjectName(QStringLiteral("Action2"));
    Action2->setShortcut(QKeySequence(Qt::Key_F1));
    Action3 = new QAction(QStringLiteral("Έξοδος"), this);
    Action3->setObjectName(QStringLiteral("Action3"));
    Action3->setShortcut(QKeySequence(Qt::ALT | Qt::Key_F4));
    Action1 = new QAction(this);
    Action1->setObjectName(QStringLiteral("Action1"));
    Action1->setShortcut(QKeySequence(Qt::Key_Escape));
    // Added to the window itself, so the three shortcuts work wherever the focus is inside it,
    // even though Action1 sits in no menu.
    for (QAction* a : {Action1, Action2, Action3}) {
        a->setShortcutContext(Qt::WindowShortcut);
        addAction(a);
    }
    // The same action objects, so the menu entries and the F1 and Alt+F4 shortcuts share one
    // triggered signal and one visibility (read_settings sets both).
    N33 = Action2;
    N16 = Action3;
    panw_epiloges->addAction(N33);
    panw_epiloges->addAction(N16);
    N2 = panw_epiloges->addAction(QStringLiteral("Επεξεργασία εκτύπωσης"));
    N2->setObjectName(QStringLiteral("N2"));

    // ---- tray icon and its menu
    PopupMenu1 = named(new QMenu(this), "PopupMenu1");
    N5 = PopupMenu1->addAction(QStringLiteral("Μεγιστοποίηση"));
    N5->setObjectName(QStringLiteral("N5"));
    N4 = PopupMenu1->addAction(QStringLiteral("Έξοδος"));
    N4->setObjectName(QStringLiteral("N4"));
    N4->setShortcut(QKeySequence(Qt::ALT | Qt::Key_F4));
    TrayIcon = new ui::TrayIcon(this);
    TrayIcon->setObjectName(QStringLiteral("TrayIcon"));
    TrayIcon->setHint(QStringLiteral("OVTA - Παραγγελίες"));
    TrayIcon->setMenu(PopupMenu1);

    // ---- timers
    Timer1 = make_timer(this, "Timer1", 2000, false);
    Timer2 = make_timer(this, "Timer2", 1000, false);
    Timer3 = make_timer(this, "Timer3", 30000, true);
    menu_delay = make_timer(this, "menu_delay", 800, false);

    // ---- the hint window, over every control made above
    hints_ = new desk_hints(this);
    hints_->watch(this);

    // ---- wiring; every handler reports what it does not expect through the application's handling
    auto guarded = [this](void (Tmaindirarovuzur::*handler)(), const char* where) {
        // Each handler runs inside guarded_slot under its name, so what it throws is reported
        // there instead of leaving the Qt slot.
        return guarded_slot(QLatin1String(where), [this, handler] { (this->*handler)(); });
    };
    connect(refr, &QToolButton::clicked, this, guarded(&Tmaindirarovuzur::refrClick, "refrClick"));
    connect(menu_button, &QToolButton::clicked, this, guarded(&Tmaindirarovuzur::menu_buttonClick, "menu_buttonClick"));
    connect(menu_delay, &QTimer::timeout, this, guarded(&Tmaindirarovuzur::menu_delayTimer, "menu_delayTimer"));
    connect(N1, &QAction::triggered, this, guarded(&Tmaindirarovuzur::N1Click, "N1Click"));
    connect(N2, &QAction::triggered, this, guarded(&Tmaindirarovuzur::N2Click, "N2Click"));
    connect(Action1, &QAction::triggered, this, guarded(&Tmaindirarovuzur::N3Click, "N3Click"));
    connect(Action2, &QAction::triggered, this, guarded(&Tmaindirarovuzur::N33Click, "N33Click"));
    connect(Action3, &QAction::triggered, this, guarded(&Tmaindirarovuzur::N16Click, "N16Click"));
    connect(N4, &QAction::triggered, this, guarded(&Tmaindirarovuzur::N4Click, "N4Click"));
    connect(N5, &QAction::triggered, this, guarded(&Tmaindirarovuzur::N5Click, "N5Click"));
    connect(TrayIcon, &ui::TrayIcon::clicked, this, guarded(&Tmaindirarovuzur::TrayIconClick, "TrayIconClick"));
    // The poll and the reload swallow what they expect themselves; the print tick restarts itself.
    connect(Timer1, &QTimer::timeout, this, guarded(&Tmaindirarovuzur::Timer1Timer, "Timer1Timer"));
    connect(Timer2, &QTimer::timeout, this, guarded(&Tmaindirarovuzur::Timer2Timer, "Timer2Timer"));
    connect(Timer3, &QTimer::timeout, this, guarded(&Tmaindirarovuzur::Timer3Timer, "Timer3Timer"));
}

// ---- creation and first activation --------------------------------------------------------------------------

void Tmaindirarovuzur::FormCreate()
{
    // One copy per ERP database, title and seventh parameter; a second one ends here without a message.
    const QString erp = dbs && dbs->EDatabase ? dbs->EDatabase->database() : QString();
    JustOnce = new TXJustOne(this);
    JustOnce->setObjectName(QStringLiteral("JustOnce"));
    // The three values are joined into one title. A second desk with the same database, title and
    // parameter is stopped, while a different database gets its own instance.
    JustOnce->setApplicationTitle(erp + os::application_title() + Tdbs::param_str(7));
    JustOnce->setEnabled(true);

    // Without the data module no position is read and the grid is not bound, but the tray icon
    // still shows.
    const QString pos = dbs ? dbs->newINI(dbs->tempcur + QStringLiteral("settings.ini"), QStringLiteral("main"),
                                          QStringLiteral("dirarovuzur_pos"), QString(), restore)
                            : QString();
    window_pos_restore(this, pos, 800, 600);
    TrayIcon->setVisible(true);
    if (dbs)
        bind_grid();
}

void Tmaindirarovuzur::FormActivate()
{
    // The flag is set before any work, so an activation that throws is not tried again by the next
    // activation or showing.
    if (activated)
        return;
    activated = true;
    if (!dbs)
        throw std::runtime_error("the data module is not running");

    if (dbs->hidewinborder) {
        // Frameless, the window fills the work area except an 84-pixel strip on the left. Changing
        // window flags hides a visible window, so show() brings it back.
        setWindowFlag(Qt::FramelessWindowHint, true);
        if (QScreen* s = screen()) {
            const QRect work = s->availableGeometry();
            setGeometry(work.left() + 84, work.top(), work.width() - 84, work.height());
        }
        show();
    }

    dbs->telosQ->sql().clear();
    // From here on telosQ holds the generator poll query.
    dbs->telosQ->sql() << desk::generator_poll_sql();

    read_settings();
    const QString raw_parastatika = parastatikasql;
    // A missing document type list, or one that parastatika_list cannot read, is said and the
    // program ends. Otherwise parastatikasql keeps the parsed keys instead of the raw setting.
    if (is_blank(raw_parastatika)) {
        msgbox::information(keimena::desk_no_document_types);
        hard_exit();
    }
    const std::optional<QString> keys = desk::parastatika_list(raw_parastatika);
    if (!keys) {
        msgbox::information(QString(keimena::desk_bad_document_types).arg(raw_parastatika));
        hard_exit();
    }
    parastatikasql = *keys;

    dbs->dromologhshxvroi->open();
    const QString sel = dbs->newINI(dbs->tempcur + QStringLiteral("settings.ini"), QStringLiteral("main"),
                                    QStringLiteral("dromologhshxvroi_sel"), QString(), restore);
    // The saved route is located only when one was saved.
    if (!is_blank(sel))
        dbs->dromologhshxvroi->locate(QStringLiteral("aa"), sel);

    dbs->genquery->sql().clear();
    dbs->genquery->sql() << desk::max_station_sql();
    dbs->genquery->open();
    // A table of negative keys only still gets the sheet of key 0.
    max_printer_id = std::max(0, dbs->genquery->fieldByName(QStringLiteral("maxaa")).asInteger());
    // After the settings (font, subtractchar) and max_printer_id are known.
    prepare_sheets();

    dbs->boldlabels_hintlabels_menusinit(this);
    // The saved column layout goes first, so the widening below may only grow it.
    dbs->newgridColumn_width(DBGrid2, restore, grid_layout_file());
    // The operator reprints by number and time: those columns show them whole, at the grid's (the theme's)
    // font and at the ticket font, whatever the design's or a saved layout's widths.
    const QList<QFont> fonts{DBGrid2->font(), ticket_font};
    // The samples have wide digits in every field, so any real date-time or number fits the
    // column. widen_to_show never narrows, and for a data grid it sets the design width so that
    // reopening the dataset keeps it.
    widen_to_show(DBGrid2, 0, date_str(QStringLiteral("c"), QDateTime(QDate(2028, 12, 28), QTime(23, 58, 58))), fonts);
    widen_to_show(DBGrid2, 2, QStringLiteral("8888888"), fonts);
    // The timers start only once the settings, the document types and the sheets are in place.
    Timer1->start();
    Timer2->start();
    free_memory();
}

void Tmaindirarovuzur::read_settings()
{
    // The desk's settings come from the temp folder's settings.ini; addon_prefix alone is read
    // from the cur folder's file, in its own section.
    const QString personal = dbs->tempcur + QStringLiteral("settings.ini");
    auto get = [&](const QString& section, const char* key, const char* def) {
        return dbs->newINI(personal, section, QLatin1String(key), QString::fromUtf8(def), restore);
    };
    // A value that does not read as a switch or a number is said (box and log) and its default used: the desk
    // goes on printing instead of stopping half started.
    auto readable = [&](const QString& section, const char* key, const char* def, auto convert) {
        // The converter runs inside the try block, so only a value that fails to convert falls
        // back to the default.
        const QString value = get(section, key, def);
        try {
            return convert(value);
        } catch (const EConvertError&) {
            const QString said = QString(keimena::desk_bad_setting)
                                     .arg(section, QLatin1String(key), value, QString::fromUtf8(def));
            if (dbs->LogDisk)
                dbs->LogDisk->Log(dbs->user_ + QStringLiteral("|settings|") + said);
            qCWarning(lcDesk).noquote() << said;
            msgbox::warning(said);
            // The default is converted outside the try block; each default given below is a valid
            // switch or number.
            return convert(QString::fromUtf8(def));
        }
    };
    auto flag = [&](const char* key, const char* def) {
        return readable(desk_section, key, def, [](const QString& v) { return str_to_bool(v); });
    };
    auto number = [&](const char* key, const char* def) {
        return readable(desk_section, key, def, [](const QString& v) { return int(str_to_int(v)); });
    };

    fastreports = flag("fastreports", "1");
    addons_product = flag("addons_product", "1");
    parastatikasql = get(desk_section, "parastatika", "");
    paraggeliapelath = flag("paraggeliapelath", "1");
    subtractchar = number("subtractchar", "0");
    last_digits_in_frame = flag("last_digits_in_frame", "0");
    customer_data = flag("customer_data", "1");
    showprice = flag("showprice", "1");
    showcategory = flag("showcategory", "0");
    // Read from the General section; it hides the help and exit entries of the options menu.
    const bool hidetopmenu =
        readable(QStringLiteral("General"), "hidetopmenu", "0", [](const QString& v) { return str_to_bool(v); });
    N33->setVisible(!hidetopmenu);
    N16->setVisible(!hidetopmenu);
    ektypvsh_fontname = get(desk_section, "ektypvsh_fontname", "Lucida Console");
    ektypvsh_fontcharset = number("ektypvsh_fontcharset", "1");
    ektypvsh_fontsize = number("ektypvsh_fontsize", "9");
    ektypvsh_fontstyle = flag("ektypvsh_fontstyle", "1");
    qvm_logo = flag("qvm_logo", "1");
    print_user = flag("print_user", "0");
    addon_prefix = dbs->newINI(dbs->cur + QStringLiteral("settings.ini"), QStringLiteral("pvlhseis"),
                               QStringLiteral("addon_prefix"), QStringLiteral("|--"), restore);
    order_lines = get(desk_section, "order_lines", "");
}

void Tmaindirarovuzur::prepare_sheets()
{
    // The character set of the settings has no meaning for Linux fonts; the name and size do.
    QString family = ektypvsh_fontname;
    if (!installed_family(family)) {
        family = monospaced_family();
        // Logged once per window, even when the sheets are built again.
        if (!font_fallback_logged_) {
            font_fallback_logged_ = true;
            const QString line = (dbs ? dbs->user_ : QString()) + QStringLiteral("||the ticket font \"") +
                                 ektypvsh_fontname + QStringLiteral("\" is not installed; \"") + family +
                                 QStringLiteral("\" is used");
            qCWarning(lcDesk).noquote() << line;
            if (dbs && dbs->LogDisk)
                dbs->LogDisk->Log(line);
        }
    }
    ticket_font = QFont(family);
    // At least one point, so a zero or negative size setting still gives a font.
    ticket_font.setPointSize(std::max(1, ektypvsh_fontsize));
    ticket_font.setBold(ektypvsh_fontstyle);
    ticket_font.setStyleHint(QFont::TypeWriter);

    // A sheet for each station there is (a station added later gets its own when it first has a ticket).
    for (const auto& entry : fylloektypvshs)
        delete entry.second;
    fylloektypvshs.clear();
    if (dbs) {
        kndb::Query* q = dbs->genquery;
        q->close();
        q->sql().clear();
        q->sql() << desk::station_keys_sql();
        q->open();
        // A key below 0 gets no sheet; the tick says so once when a line is routed to it.
        for (q->first(); !q->eof(); q->next())
            if (const int key = q->fieldByName(QStringLiteral("Aa")).asInteger(); key >= 0)
                ensure_station(key);
        q->close();
    }

    // Line widths on the ticket's 264 pixels, measured as the window's canvas draws the font.
    const int hash = std::max(1, QFontMetrics(ticket_font, this).horizontalAdvance(QLatin1Char('#')));
    // For example, a '#' 8 pixels wide gives 264 / 8 − 1 = 32 characters, less subtractchar. The
    // double-size font, with a 16-pixel '#', gives 264 / 16 − 1 = 15. A width of at least 1 keeps
    // a zero advance from dividing by zero.
    charnumber = 264 / hash - 1 - subtractchar;
    QFont big = ticket_font;
    big.setPointSize(ticket_font.pointSize() * 2);
    const int big_hash = std::max(1, QFontMetrics(big, this).horizontalAdvance(QLatin1Char('#')));
    bigcharnumber = 264 / big_hash - 1;
}

QString Tmaindirarovuzur::grid_layout_file() const
{
    // Without the data module only the bare file name is left.
    return (dbs ? dbs->tempcur : QString()) + QStringLiteral("pa_lista.ini");
}

QString Tmaindirarovuzur::help_address() const
{
    // The language falls back to "el" when there is no data module.
    return QStringLiteral("https://www.example.com/help/") + (dbs ? dbs->lang_id : QStringLiteral("el")) +
           QStringLiteral("/delivery-orders");
}

// ---- window events ------------------------------------------------------------------------------------------

void Tmaindirarovuzur::changeEvent(QEvent* event)
{
    QMainWindow::changeEvent(event);
    // The first activation runs FormActivate. What it throws is reported through
    // application_error, since it must not leave the event handler.
    if (event->type() == QEvent::ActivationChange && isActiveWindow() && !activated) {
        try {
            FormActivate();
        } catch (...) {
            application_error(QStringLiteral("FormActivate"));
        }
    }
}

void Tmaindirarovuzur::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    // A desktop without a window manager never activates the window; the first showing counts then.
    if (!activated)
        QTimer::singleShot(0, this, [this] {
            if (activated)
                return;
            try {
                FormActivate();
            } catch (...) {
                application_error(QStringLiteral("FormActivate"));
            }
        });
}

void Tmaindirarovuzur::resizeEvent(QResizeEvent* event)
{
    QMainWindow::resizeEvent(event);
    FormResize();
}

void Tmaindirarovuzur::FormResize()
{
    // Columns refit on every resize only when the data module's autogridlength is set.
    if (!dbs || !dbs->autogridlength || !DBGrid2)
        return;
    autofit_columns(DBGrid2);
}

void Tmaindirarovuzur::closeEvent(QCloseEvent* event)
{
    // With minimize_to_tray, a plain close (closeaction none) hides the window to the tray, and
    // only an exit that set closeaction goes on. Otherwise the operator confirms, and a refusal
    // minimizes the window instead.
    if (dbs && dbs->minimize_to_tray) {
        if (closeaction == close_action::none) {
            event->ignore();
            TrayIcon->hideWindow();
            return;
        }
    } else if (!msgbox::confirm(keimena::desk_sure, false)) {
        event->ignore();
        showMinimized();
        return;
    }
    // Tickets that wait for their printer are kept for the next start, but the kitchen waits meanwhile.
    if (const int waiting = store_ ? store_->count() : 0; waiting > 0 &&
        !msgbox::confirm(QString(keimena::desk_pending_quit).arg(waiting), false)) {
        event->ignore();
        // Reset, so the next plain close hides to the tray again instead of repeating the exit
        // just refused.
        closeaction = close_action::none;
        return;
    }
    event->accept();
    // Closing the main form ends the program (exit: quit would ask the windows to close once more).
    os::mark_terminating();
    // The application ends here directly, because QCoreApplication::quit would send close requests
    // to the windows again.
    QCoreApplication::exit(0);
}

bool Tmaindirarovuzur::eventFilter(QObject* watched, QEvent* event)
{
    try {
        if (watched == menu_button) {
            // The menu opens once the pointer has stayed on the button for menu_delay's 800 ms;
            // leaving first stops it.
            if (event->type() == QEvent::Enter)
                menu_delay->start();
            else if (event->type() == QEvent::Leave)
                menu_delay->stop();
            else if (event->type() == QEvent::MouseButtonDblClick)
                menu_buttonDblClick();
        } else if (DBGrid2 && watched == DBGrid2->viewport() && event->type() == QEvent::MouseButtonDblClick &&
                   DBGrid2->isEnabled()) {
            // After the grid has moved its current row to the clicked one (a disabled grid moves none).
            QTimer::singleShot(0, this, [this] {
                try {
                    DBGrid2DblClick();
                } catch (...) {
                    application_error(QStringLiteral("DBGrid2DblClick"));
                }
            });
        }
    } catch (...) {
        application_error(QStringLiteral("eventFilter"));
    }
    // Events are never consumed here: the base class decides, so the grid and the button still get
    // their own events.
    return QMainWindow::eventFilter(watched, event);
}

// ---- options menu and commands --------------------------------------------------------------------------------

void Tmaindirarovuzur::popup_options()
{
    // The menu's right edge meets the window's right edge, just below the button. For a 796-wide
    // window at x 100 and a 200-wide menu, x is 100 + 795 − 200 = 695.
    const int x = mapToGlobal(QPoint(width() - 1, 0)).x();
    const int y = menu_button->mapToGlobal(QPoint(0, 0)).y() + menu_button->height();
    // The right-to-left menu hangs from its reference point to the left.
    const QSize size = panw_epiloges->sizeHint();
    panw_epiloges->popup(QPoint(x - size.width(), y));
}

void Tmaindirarovuzur::menu_buttonClick()
{
    // Stopped, so the hover delay cannot pop the menu up a second time after the click.
    menu_delay->stop();
    popup_options();
}

void Tmaindirarovuzur::menu_delayTimer()
{
    menu_delay->stop();
    popup_options();
}

void Tmaindirarovuzur::menu_buttonDblClick()
{
    // Only a frameless window closes on a double click, since it has no title bar to close it
    // from.
    if (dbs && dbs->hidewinborder)
        close();
}

void Tmaindirarovuzur::N3Click()
{
    if (!slow_enough())
        close();
}

void Tmaindirarovuzur::N33Click()
{
    shell_open(help_address());
}

void Tmaindirarovuzur::N16Click()
{
    // Marks the exit, so closeEvent does not hide to the tray and goes on to ask about waiting
    // tickets.
    closeaction = close_action::free;
    close();
}

void Tmaindirarovuzur::N4Click()
{
    if (dbs && dbs->LogDisk)
        dbs->LogDisk->Log(dbs->user_ + QStringLiteral("||Έξοδος") + log_event::suffix(log_event::desk_exit));
    // The tray menu's exit saves the window's position and the grid's column layout before
    // closing; the options menu's exit saves neither.
    if (dbs) {
        dbs->newINI(dbs->tempcur + QStringLiteral("settings.ini"), QStringLiteral("main"),
                    QStringLiteral("dirarovuzur_pos"), window_pos_str(this), save);
        dbs->newgridColumn_width(DBGrid2, save, grid_layout_file());
    }
    closeaction = close_action::free;
    close();
}

void Tmaindirarovuzur::N5Click()
{
    setVisible(true);
    TrayIcon->showWindow();
}

void Tmaindirarovuzur::TrayIconClick()
{
    TrayIcon->showWindow();
    activateWindow();
    raise();
}
