/*
 * Shows a frameless white start-up window of a fixed design size, centred on the primary screen,
 * with a picture in a bevelled panel and two waiting messages anchored near its bottom. The first
 * instance made becomes the global `splash` and clears it when destroyed. The constructor lays out
 * the children, then FormCreate loads the picture. show_and_paint puts the window on screen and
 * paints it at once. A resize lays the children out again with the same numbers.
 */
#include "datamodule/forms/splash_.h"

#include <QCoreApplication>
#include <qdrawutil.h>
#include <QFileInfo>
#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QResizeEvent>
#include <QScreen>

Tsplash* splash = nullptr;

namespace {

// Every layout number below is in this size; place_anchored measures its edge gaps from it.
constexpr int design_width = 400;
constexpr int design_height = 300;

// A panel with a raised outer and a lowered inner bevel, one pixel each.
class BevelPanel : public QFrame {
public:
    using QFrame::QFrame;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        const QRect r = rect();
        qDrawShadePanel(&p, r, palette(), false, 1);
        // Inset by one pixel so the lowered bevel sits just inside the raised one.
        qDrawShadePanel(&p, r.adjusted(1, 1, -1, -1), palette(), true, 1);
    }
};

// Anchored left, right and bottom: keeps its distances to those edges of the design size.
void place_anchored(QLabel* label, int left, int top, int width, int height, QSize now)
{
    // Example for Label3: left 4, width 393 leaves a right gap of 3, and top 236, height 18 leaves
    // a bottom gap of 46. At 400x300 the label gets (4, 236, 393, 18), and a taller window moves
    // it down, keeping 46 pixels below.
    const int right_gap = design_width - (left + width);
    const int bottom_gap = design_height - (top + height);
    label->setGeometry(left, now.height() - bottom_gap - height, now.width() - right_gap - left, height);
}

}  // namespace

Tsplash::Tsplash(QWidget* parent) : QWidget(parent, Qt::SplashScreen | Qt::FramelessWindowHint)
{
    setObjectName(QStringLiteral("splash"));
    setAttribute(Qt::WA_DeleteOnClose, false);
    setFixedSize(design_width, design_height);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    pal.setColor(QPalette::Light, Qt::white);
    pal.setColor(QPalette::Dark, QColor(0xa0, 0xa0, 0xa0));
    pal.setColor(QPalette::WindowText, Qt::black);
    setPalette(pal);
    setAutoFillBackground(true);
    setCursor(Qt::WaitCursor);
    QFont f(QStringLiteral("Arial"));
    f.setPixelSize(11);
    setFont(f);

    Panel1 = new BevelPanel(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setAutoFillBackground(true);
    Panel1->setContentsMargins(2, 2, 2, 2);
    // The panel's 2-pixel margins keep the picture off both bevels.
    Panel1->setGeometry(rect());

    splash_image = new QLabel(Panel1);
    splash_image->setObjectName(QStringLiteral("splash_image"));
    splash_image->setAlignment(Qt::AlignCenter);
    splash_image->setGeometry(Panel1->contentsRect());

    Label3 = new QLabel(QStringLiteral("Παρακαλώ περιμένετε"), Panel1);
    Label3->setObjectName(QStringLiteral("Label3"));
    Label2 = new QLabel(QStringLiteral("Αναμονή για άνοιγμα βάσης δεδομένων"), Panel1);
    Label2->setObjectName(QStringLiteral("Label2"));
    for (QLabel* l : {Label3, Label2}) {
        l->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
        l->setAutoFillBackground(false);
        // Raised above the picture label, an earlier sibling that would otherwise paint over them.
        l->raise();
    }
    place_anchored(Label3, 4, 236, 393, 18, size());
    place_anchored(Label2, 4, 252, 393, 18, size());

    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect r = geometry();
        // Centres on the full screen geometry, not the available area.
        r.moveCenter(screen->geometry().center());
        move(r.topLeft());
    }
    if (!splash)
        splash = this;
    FormCreate();
}

Tsplash::~Tsplash()
{
    if (splash == this)
        splash = nullptr;
}

void Tsplash::FormCreate()
{
    // Opaque: the picture paints its whole area, white where the picture does not reach.
    splash_image->setAutoFillBackground(true);
    // Still the folder the program was started in; the data module moves to the program folder later.
    load_picture(QStringLiteral("images/splash_4.png"));
}

bool Tsplash::load_picture(const QString& file)
{
    // On a missing or unreadable file the label keeps the pixmap it had, and the text labels still
    // show.
    if (!QFileInfo(file).isFile())
        return false;
    QPixmap picture;
    if (!picture.load(file))
        return false;
    splash_image->setPixmap(picture);
    repaint();
    return true;
}

void Tsplash::show_and_paint()
{
    show();
    raise();
    repaint();
    // Paint and other pending events run now; clicks and key presses stay queued.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void Tsplash::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    Panel1->setGeometry(rect());
    splash_image->setGeometry(Panel1->contentsRect());
    place_anchored(Label3, 4, 236, 393, 18, size());
    place_anchored(Label2, 4, 252, 393, 18, size());
}
