/*
 * Builds the about dialog and keeps it current. The constructor draws the logo into a label, lays
 * out fixed-size labels, and creates a version reader and an Esc action. FormActivate rewrites the
 * version line each time the dialog is shown or becomes the active window. Left-button releases on
 * the logo or the link label are caught by the dialog's own event filter and open the web page,
 * which comes from the settings store or from the built-in default. The global `about` points at
 * the dialog from its construction until its destruction.
 */
#include "connector/Unit4.h"

#include "connector/VersionInfo.h"

#include "common/qvmtools.h"
#include "datamodule/dbsp.h"
#include "platform/os/os.h"
#include "texts/keimena.h"

#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>

Tabout* about = nullptr;

const QString Tabout::default_web_page = QStringLiteral("https://www.example.com/");

namespace {


// The maker's logo, drawn: the name on a dark band.
QPixmap logo(const QSize& size, const QFont& base)
{
    // The gradient fills the whole pixmap before any text is drawn, so none of the pixmap's
    // uninitialised content shows.
    QPixmap pm(size);
    QPainter p(&pm);
    QLinearGradient g(0, 0, size.width(), 0);
    g.setColorAt(0, QColor(0x14, 0x2a, 0x5c));
    g.setColorAt(1, QColor(0x2f, 0x6d, 0xb5));
    p.fillRect(pm.rect(), g);
    p.setRenderHint(QPainter::TextAntialiasing);
    QFont f = base;
    f.setBold(true);
    f.setPixelSize(44);
    p.setFont(f);
    p.setPen(Qt::white);
    // Both text boxes are inset 24 px on each side: for the 448 x 94 label that is a box 400 px
    // wide, with the name centred vertically at its left.
    p.drawText(QRect(24, 0, size.width() - 48, size.height()), Qt::AlignVCenter | Qt::AlignLeft,
               QStringLiteral("Qvm"));
    QFont s = base;
    s.setPixelSize(22);
    p.setFont(s);
    p.setPen(QColor(0xdd, 0xe8, 0xf6));
    // The box is 10 px shorter than the pixmap, so the second word sits 10 px above the bottom
    // edge at the right.
    p.drawText(QRect(24, 0, size.width() - 48, size.height() - 10), Qt::AlignBottom | Qt::AlignRight,
               QStringLiteral("systems"));
    return pm;
}

} // namespace

Tabout::Tabout(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint)
{
    setObjectName(QStringLiteral("about"));
    // The destructor clears the global only while it still points here, so destroying an older
    // dialog leaves a newer one's pointer in place.
    about = this;
    setWindowTitle(QStringLiteral("Σχετικά με την OVTA"));
    setFixedSize(480, 270);
    setModal(true);

    Image2 = new QLabel(this);
    Image2->setObjectName(QStringLiteral("Image2"));
    Image2->setGeometry(16, 16, 448, 94);
    // The logo takes its size from the geometry set on the line before, so that order must stay.
    Image2->setPixmap(logo(Image2->size(), font()));
    Image2->setCursor(Qt::PointingHandCursor);
    Image2->installEventFilter(this);

    Label3 = new QLabel(QStringLiteral("έκδοση 1.2"), this);
    Label3->setObjectName(QStringLiteral("Label3"));
    Label3->setAlignment(Qt::AlignCenter);
    Label3->setGeometry(16, 130, 448, 24);

    HyperLink1 = new QLabel(this);
    HyperLink1->setObjectName(QStringLiteral("HyperLink1"));
    HyperLink1->setAlignment(Qt::AlignCenter);
    HyperLink1->setGeometry(16, 222, 448, 22);
    HyperLink1->setCursor(Qt::PointingHandCursor);
    HyperLink1->setTextFormat(Qt::RichText);
    // When the data module does not exist yet, link_text shows the default page.
    HyperLink1->setText(link_text());
    HyperLink1->installEventFilter(this);

    HRVersionInfo1 = new THRVersionInfo(this);
    HRVersionInfo1->setObjectName(QStringLiteral("HRVersionInfo1"));

    exit_action = new QAction(QStringLiteral("Exit"), this);
    exit_action->setObjectName(QStringLiteral("exit_action"));
    // With a window context, Esc closes the dialog only while it is the active window.
    exit_action->setShortcut(QKeySequence(Qt::Key_Escape));
    exit_action->setShortcutContext(Qt::WindowShortcut);
    addAction(exit_action);
    connect(exit_action, &QAction::triggered, this, [this] { exit_actionExecute(); });
}

Tabout::~Tabout()
{
    if (about == this)
        about = nullptr;
}

QString Tabout::web_page()
{
    // Without the data module there is no settings store to ask.
    if (!dbs)
        return default_web_page;
    // The form is made at start and the link is clicked from the mouse handler: a settings file that cannot
    // be read or written must not end the program there, so the maker's own address stands in.
    try {
        return dbs->newINI(dbs->cur + QStringLiteral("settings.ini"), QStringLiteral("kanitro"),
                           QStringLiteral("web_page"), default_web_page, restore);
    } catch (...) {
        return default_web_page;
    }
}

QString Tabout::link_text() const
{
    QString shown = web_page();
    // Only the scheme prefix and one trailing slash are removed, so "host/path/" shows as
    // "host/path".
    shown.remove(QStringLiteral("https://")).remove(QStringLiteral("http://"));
    if (shown.endsWith(QLatin1Char('/')))
        shown.chop(1);
    // Escaping keeps a '&' or '<' in the address from being read as markup by the rich-text label.
    return QStringLiteral("<span style=\"color:#0645ad; text-decoration:underline\">") + shown.toHtmlEscaped() +
           QStringLiteral("</span>");
}

void Tabout::FormActivate()
{
    Label3->setText(keimena::ekdosh.str() + QStringLiteral(": ") + HRVersionInfo1->Version() + QStringLiteral(" (") +
                    QFileInfo(os::program_file()).fileName() + QLatin1Char(')'));
}

void Tabout::exit_actionExecute()
{
    close();
}

void Tabout::HyperLink1Click()
{
    shell_open(web_page());
}

void Tabout::Image2Click()
{
    shell_open(web_page());
}

void Tabout::changeEvent(QEvent* event)
{
    QDialog::changeEvent(event);
    // Deactivation is ignored; only gaining activation refreshes the text.
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        FormActivate();
}

void Tabout::showEvent(QShowEvent* event)
{
    // Centred on the main form (on the screen while there is none).
    QWidget* main = parentWidget() ? parentWidget()->window() : nullptr;
    QRect area;
    // A hidden or minimised main form has no useful frame, so the primary screen's free area is
    // used instead.
    if (main && main->isVisible() && !main->isMinimized())
        area = main->frameGeometry();
    else if (QScreen* s = QGuiApplication::primaryScreen())
        area = s->availableGeometry();
    if (area.isValid()) {
        QRect g(QPoint(0, 0), frameGeometry().size());
        g.moveCenter(area.center());
        move(g.topLeft());
    }
    // The base handler runs after the move, so the dialog appears already centred.
    QDialog::showEvent(event);
    // A desktop without a window manager does not activate the form.
    FormActivate();
}

bool Tabout::eventFilter(QObject* watched, QEvent* event)
{
    // Acting on the release rather than the press, and returning true, keeps the label from
    // handling the click as well.
    if (event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        if (watched == Image2) {
            Image2Click();
            return true;
        }
        if (watched == HyperLink1) {
            HyperLink1Click();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}
