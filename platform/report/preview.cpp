/*
 * Shows a report's prepared pages on screen and lets the user print or export them. PageView
 * paints one page at a zoom factor and sizes itself to it. PreviewWindow owns the toolbar and a
 * scroll area around a single PageView. Its page index and zoom change through setPageIndex,
 * setZoom, fitWidth and fitPage, and each of these ends in refresh(), which syncs the controls and
 * hands the current page to the view. Exports run through ExportFilter objects whose showDialog
 * and fileName are overridden for one call and then restored. When the window is built with events
 * set, onPreview and onClosePreview fire once each.
 */
#include "platform/report/preview.h"
#include "platform/report/dialogs.h"
#include "platform/report/export.h"
#include "platform/report/report_render.h"

#include "platform/print/printing.h"

#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLoggingCategory>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QToolButton>
#include <QVBoxLayout>

// Warnings from the preview's event callbacks go to this category.
Q_DECLARE_LOGGING_CATEGORY(lcReport)

namespace report {
namespace {

// Grey border in pixels around the page. It is added on both sides in sizeHint and paintEvent and
// subtracted in the fit calculations.
constexpr int pageMargin = 12;

// The label comes from Report::text with key as the lookup and english as the fallback, and the
// tooltip repeats it.
QToolButton* button(QWidget* parent, const QString& key, const QString& english, QStyle::StandardPixmap icon)
{
    auto* b = new QToolButton(parent);
    b->setObjectName(key);
    b->setText(Report::text(key, english));
    b->setToolTip(b->text());
    b->setIcon(parent->style()->standardIcon(icon));
    b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    b->setAutoRaise(true);
    return b;
}

void showError(QWidget* parent, const QString& text) { warnBox(parent, text); }

}  // namespace

PageView::PageView(QWidget* parent) : QWidget(parent)
{
    setAutoFillBackground(false);
    // paintEvent fills the whole rect, so Qt can skip erasing the background first.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

// The view keeps only a pointer into the report's prepared pages. Its size is fixed to the page at
// this zoom, so the scroll area shows scroll bars when needed.
void PageView::setPage(const PreparedPage* page, double zoom)
{
    page_ = page;
    zoom_ = zoom;
    setFixedSize(sizeHint());
    update();
}

// Units are 1/96 inch, so the scale is zoom times logical DPI over 96. A 794-unit-wide page at
// zoom 1 and 96 DPI gives 794 + 24 = 818 pixels.
QSize PageView::sizeHint() const
{
    if (!page_)
        return QSize(400, 300);
    const QSizeF u = pageSizeUnits(*page_);
    const double s = zoom_ * logicalDpiX() / 96.0;
    return QSize(int(std::ceil(u.width() * s)) + 2 * pageMargin, int(std::ceil(u.height() * s)) + 2 * pageMargin);
}

void PageView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), QColor(0x80, 0x80, 0x80));
    if (!page_)
        return;
    const QSizeF u = pageSizeUnits(*page_);
    const double s = zoom_ * logicalDpiX() / 96.0;
    const QRectF paper(pageMargin, pageMargin, u.width() * s, u.height() * s);
    // A darker copy offset by 3 pixels gives the paper a shadow.
    p.fillRect(paper.translated(3, 3), QColor(0x50, 0x50, 0x50));
    p.fillRect(paper, Qt::white);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    // After the translate, drawPage can work from the page origin.
    p.translate(pageMargin, pageMargin);
    drawPage(p, *page_, s, logicalDpiY());
}

// events decides whether onPreview and onClosePreview are called.
PreviewWindow::PreviewWindow(Report& report, QWidget* parent, bool events) : QDialog(parent), report_(report), events_(events)
{
    setObjectName(QStringLiteral("preview"));
    setWindowTitle(Report::text(QStringLiteral("preview"), QStringLiteral("Preview")) + QStringLiteral(" - ") +
                   QFileInfo(report.fileName()).completeBaseName());
    setWindowFlag(Qt::WindowMaximizeButtonHint);
    setWindowFlag(Qt::WindowMinimizeButtonHint);
    resize(800, 600);

    auto* bar = new QWidget(this);
    auto* h = new QHBoxLayout(bar);
    h->setContentsMargins(4, 2, 4, 2);
    print_ = button(bar, QStringLiteral("print"), QStringLiteral("Print"), QStyle::SP_DialogSaveButton);
    export_ = button(bar, QStringLiteral("export"), QStringLiteral("Export"), QStyle::SP_DriveFDIcon);
    quick_ = button(bar, QStringLiteral("quick_export"), QStringLiteral("Quick export"), QStyle::SP_FileDialogNewFolder);
    quick_->setPopupMode(QToolButton::InstantPopup);
    auto* menu = new QMenu(quick_);
    // The quick-export menu gets one action per filter, named by its extension, each calling
    // exportWith on that filter.
    for (ExportFilter* f : filters()) {
        QAction* a = menu->addAction(f->description() + QStringLiteral(" (") + f->extension() + u')');
        a->setObjectName(f->extension());
        connect(a, &QAction::triggered, this, [this, f] { exportWith(*f); });
    }
    quick_->setMenu(menu);
    zoomBox_ = new QComboBox(bar);
    zoomBox_->setObjectName(QStringLiteral("zoom"));
    // Item data is the zoom factor; -1 and -2 mark fit to width and fit to page.
    for (int z : {25, 50, 75, 100, 150, 200, 300, 400})
        zoomBox_->addItem(QStringLiteral("%1%").arg(z), z / 100.0);
    zoomBox_->addItem(Report::text(QStringLiteral("zoom_width"), QStringLiteral("Page width")), -1.0);
    zoomBox_->addItem(Report::text(QStringLiteral("zoom_page"), QStringLiteral("Whole page")), -2.0);
    first_ = button(bar, QStringLiteral("first"), QString(), QStyle::SP_MediaSkipBackward);
    prior_ = button(bar, QStringLiteral("prior"), QString(), QStyle::SP_MediaSeekBackward);
    pageBox_ = new QSpinBox(bar);
    pageBox_->setObjectName(QStringLiteral("page"));
    ofLabel_ = new QLabel(bar);
    next_ = button(bar, QStringLiteral("next"), QString(), QStyle::SP_MediaSeekForward);
    last_ = button(bar, QStringLiteral("last"), QString(), QStyle::SP_MediaSkipForward);
    for (QToolButton* b : {first_, prior_, next_, last_})
        b->setToolButtonStyle(Qt::ToolButtonIconOnly);
    first_->setToolTip(Report::text(QStringLiteral("first"), QStringLiteral("First page")));
    prior_->setToolTip(Report::text(QStringLiteral("prior"), QStringLiteral("Previous page")));
    next_->setToolTip(Report::text(QStringLiteral("next"), QStringLiteral("Next page")));
    last_->setToolTip(Report::text(QStringLiteral("last"), QStringLiteral("Last page")));
    close_ = button(bar, QStringLiteral("close"), QStringLiteral("Close"), QStyle::SP_DialogCloseButton);
    h->addWidget(print_);
    h->addWidget(export_);
    h->addWidget(quick_);
    h->addSpacing(12);
    h->addWidget(zoomBox_);
    h->addSpacing(12);
    h->addWidget(first_);
    h->addWidget(prior_);
    h->addWidget(pageBox_);
    h->addWidget(ofLabel_);
    h->addWidget(next_);
    h->addWidget(last_);
    h->addStretch(1);
    h->addWidget(close_);

    scroll_ = new QScrollArea(this);
    scroll_->setObjectName(QStringLiteral("pages"));
    scroll_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    scroll_->setBackgroundRole(QPalette::Dark);
    view_ = new PageView;
    scroll_->setWidget(view_);

    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    v->addWidget(bar);
    v->addWidget(scroll_, 1);

    connect(print_, &QToolButton::clicked, this, &PreviewWindow::printReport);
    connect(export_, &QToolButton::clicked, this, &PreviewWindow::exportAny);
    connect(close_, &QToolButton::clicked, this, &QDialog::reject);
    connect(first_, &QToolButton::clicked, this, [this] { setPageIndex(0); });
    connect(prior_, &QToolButton::clicked, this, [this] { setPageIndex(page_ - 1); });
    connect(next_, &QToolButton::clicked, this, [this] { setPageIndex(page_ + 1); });
    connect(last_, &QToolButton::clicked, this, [this] { setPageIndex(pageCount() - 1); });
    // The spin box counts from 1, the page index from 0; refresh blocks its signals, so setting
    // the value there does not come back here.
    connect(pageBox_, &QSpinBox::valueChanged, this, [this](int v) { setPageIndex(v - 1); });
    // activated fires only on user choices, so setZoom changing the current item does not
    // re-enter.
    connect(zoomBox_, &QComboBox::activated, this, [this](int i) {
        const double z = zoomBox_->itemData(i).toDouble();
        if (z == -1.0)
            fitWidth();
        else if (z == -2.0)
            fitPage();
        else
            setZoom(z);
    });
    // The window opens at 100%.
    zoomBox_->setCurrentIndex(zoomBox_->findData(1.0));
    refresh();
}

PreviewWindow::~PreviewWindow() = default;

// The report's own filters take precedence. Otherwise the standard ones are made once and owned by
// own_, so the returned pointers stay valid while the window lives.
std::vector<ExportFilter*> PreviewWindow::filters()
{
    if (!report_.exportFilters().empty())
        return report_.exportFilters();
    if (own_.empty())
        own_ = standardFilters();
    std::vector<ExportFilter*> out;
    for (auto& f : own_)
        out.push_back(f.get());
    return out;
}

int PreviewWindow::pageCount() const { return report_.preparedPageCount(); }

void PreviewWindow::setPageIndex(int index)
{
    const int n = pageCount();
    // The index is clamped to the pages there are: with 5 pages, 7 becomes 4; with none it becomes
    // 0.
    page_ = n == 0 ? 0 : std::clamp(index, 0, n - 1);
    refresh();
}

void PreviewWindow::setZoom(double zoom)
{
    // The zoom is clamped to 0.1 through 8, and the lookup uses the clamped value, so 10 selects
    // the 400% item? No: 10 clamps to 8, which matches no item, and the text shows "800%".
    zoom_ = std::clamp(zoom, 0.1, 8.0);
    const int i = zoomBox_->findData(zoom_);
    if (i >= 0)
        zoomBox_->setCurrentIndex(i);
    else
        zoomBox_->setEditText(QStringLiteral("%1%").arg(qRound(zoom_ * 100)));
    refresh();
}

void PreviewWindow::fitWidth()
{
    if (pageCount() == 0)
        return;
    const QSizeF u = pageSizeUnits(report_.preparedPages()[size_t(page_)]);
    // The 4 pixels leave slack beyond the margins. An 800-pixel viewport gives 772, so a 794-unit
    // page at 96 DPI zooms to about 0.97.
    const double avail = scroll_->viewport()->width() - 2 * pageMargin - 4;
    // Unlike setZoom, the zoom box is left showing the fit choice.
    zoom_ = std::clamp(avail / (u.width() * view_->logicalDpiX() / 96.0), 0.1, 8.0);
    refresh();
}

void PreviewWindow::fitPage()
{
    if (pageCount() == 0)
        return;
    const QSizeF u = pageSizeUnits(report_.preparedPages()[size_t(page_)]);
    const double s = view_->logicalDpiX() / 96.0;
    const double zw = (scroll_->viewport()->width() - 2 * pageMargin - 4) / (u.width() * s);
    const double zh = (scroll_->viewport()->height() - 2 * pageMargin - 4) / (u.height() * s);
    // The smaller of the width and height factors lets the whole page fit both ways.
    zoom_ = std::clamp(std::min(zw, zh), 0.1, 8.0);
    refresh();
}

void PreviewWindow::refresh()
{
    const int n = pageCount();
    const QSignalBlocker block(pageBox_);
    // With no pages the range is 0 to 1 and the value 0, so the box reads 0 of 0.
    pageBox_->setRange(n == 0 ? 0 : 1, std::max(n, 1));
    pageBox_->setValue(n == 0 ? 0 : page_ + 1);
    ofLabel_->setText(Report::text(QStringLiteral("of_pages"), QStringLiteral("of %1")).arg(n));
    first_->setEnabled(page_ > 0);
    prior_->setEnabled(page_ > 0);
    next_->setEnabled(page_ + 1 < n);
    last_->setEnabled(page_ + 1 < n);
    print_->setEnabled(n > 0);
    export_->setEnabled(n > 0);
    quick_->setEnabled(n > 0);
    // The view gets nullptr when there are no pages and paints only the grey background.
    view_->setPage(n == 0 ? nullptr : &report_.preparedPages()[size_t(page_)], zoom_);
}

void PreviewWindow::printReport()
{
    try {
        // Errors from printing are shown to the user rather than closing the window.
        report_.print();
    } catch (const std::exception& e) {
        showError(this, QString::fromStdString(e.what()));
    }
}

// Forces the filter's dialog and the report's file name for this export, then restores both, even
// when the export throws. Returns true only when exportReport returned true.
bool PreviewWindow::exportWith(ExportFilter& filter)
{
    const bool dialog = filter.showDialog;
    const QString name = filter.fileName;
    filter.showDialog = true;
    filter.fileName = report_.fileName();
    bool done = false;
    try {
        done = filter.exportReport(report_, this);
    } catch (const std::exception& e) {
        showError(this, QString::fromStdString(e.what()));
    }
    filter.showDialog = dialog;
    filter.fileName = name;
    return done;
}

void PreviewWindow::exportAny()
{
    const std::vector<ExportFilter*> fs = filters();
    QStringList types;
    for (ExportFilter* f : fs)
        types << f->description() + QStringLiteral(" (*") + f->extension() + u')';
    QString chosen;
    // The suggested name takes the first filter's extension.
    const QString suggested = QFileInfo(report_.fileName()).completeBaseName() + fs.front()->extension();
    QString name = askSaveFile(this, Report::text(QStringLiteral("export"), QStringLiteral("Export")), suggested, types, &chosen, false);
    if (name.isEmpty())
        return;
    ExportFilter* filter = nullptr;
    for (ExportFilter* f : fs)
        if (name.endsWith(f->extension(), Qt::CaseInsensitive) && (!filter || f->extension().size() > filter->extension().size()))
            filter = f;
    // With no matching extension, the type chosen in the dialog decides (or the first type if it
    // is not found), and its extension is appended.
    if (!filter) {
        const int i = int(types.indexOf(chosen));
        filter = fs[size_t(std::max(i, 0))];
        name += filter->extension();
    }
    // The overwrite prompt is asked only for filters that want it.
    if (QFileInfo::exists(name) && filter->overwritePrompt &&
        !askYesNo(this, windowTitle(), Report::text(QStringLiteral("overwrite"), QStringLiteral("%1 exists. Replace it?")).arg(name)))
        return;
    // The file name is already settled, so the filter runs without its dialog and its settings are
    // restored afterwards.
    const bool dialog = filter->showDialog;
    const QString old = filter->fileName;
    filter->showDialog = false;
    filter->fileName = name;
    try {
        filter->exportReport(report_, this);
    } catch (const std::exception& e) {
        showError(this, QString::fromStdString(e.what()));
    }
    filter->showDialog = dialog;
    filter->fileName = old;
}

void PreviewWindow::done(int result)
{
    // closing_ makes onClosePreview run only once, even if done is called again. Its exceptions
    // are logged, and the dialog still closes.
    if (!closing_) {
        closing_ = true;
        if (events_ && report_.onClosePreview) {
            try {
                report_.onClosePreview(report_, this);
            } catch (const std::exception& e) {
                qCWarning(lcReport) << "closing the preview:" << e.what();
            }
        }
    }
    QDialog::done(result);
}

void PreviewWindow::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    // shown_ limits onPreview to the first show, so re-showing the window does not repeat it.
    if (shown_)
        return;
    shown_ = true;
    if (events_ && report_.onPreview) {
        try {
            report_.onPreview(report_, this);
        } catch (const std::exception& ex) {
            qCWarning(lcReport) << "opening the preview:" << ex.what();
        }
    }
}

void Report::showPreview()
{
    // Prepares the pages first, since the window reads prepared pages from its constructor on.
    prepare();
    PreviewWindow w(*this, QApplication::activeWindow(), true);
    w.exec();
}

// printer and copies are read as defaults and written only on acceptance. The result is false on
// cancel or when no printer is listed; an unknown printer selects the first one.
bool askPrintOptions(QWidget* parent, QString* printer, int* copies)
{
    QDialog d(parent);
    d.setObjectName(QStringLiteral("print_dialog"));
    d.setWindowTitle(Report::text(QStringLiteral("print"), QStringLiteral("Print")));
    auto* form = new QFormLayout(&d);
    auto* names = new QComboBox(&d);
    names->setObjectName(QStringLiteral("printers"));
    names->addItems(printing::printers());
    names->setCurrentIndex(std::max(0, printing::printer_index(*printer)));
    auto* count = new QSpinBox(&d);
    count->setRange(1, 999);
    count->setValue(*copies);
    form->addRow(Report::text(QStringLiteral("printer"), QStringLiteral("Printer")), names);
    form->addRow(Report::text(QStringLiteral("copies"), QStringLiteral("Copies")), count);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &d);
    translateButtons(buttons);
    form->addRow(buttons);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &d, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &d, &QDialog::reject);
    if (d.exec() != QDialog::Accepted || names->currentText().isEmpty())
        return false;
    *printer = names->currentText();
    *copies = count->value();
    return true;
}

}  // namespace report
