/*
 * Edits a report definition in a modal dialog with three panes: a tree of pages, bands and
 * objects, a canvas that draws the chosen page, and a stack of property editors. All three share
 * one selection, a (page, band, object) triple of indices into the definition in which -1 marks a
 * level that is not chosen. select() moves the tree, the canvas and the editors to a selection.
 * Each editor writes back through apply(), which rebuilds the tree and restores the selection. The
 * loading_ flag stops the signals fired while widgets are filled by code from coming back as
 * edits. Dragging on the canvas changes an object's place directly, and save and preview each
 * check or run the report first.
 */
#include "platform/report/designer.h"
#include "platform/report/dialogs.h"
#include "platform/report/preview.h"
#include "platform/report/report_render.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFileInfo>
#include <QFileDialog>
#include <QFontDatabase>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QSplitter>
#include <QStackedWidget>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

Q_DECLARE_LOGGING_CATEGORY(lcReport)

namespace report {

namespace {

// Every routine that measures the canvas adds this strip above a band: sizeHint, bandTops,
// painting and hit testing. They must agree on it, or clicks land on the wrong band.
constexpr double titleBar = 14;   // units above each band for its name
// Pixels of grey border around the paper. Painting translates by it, and toUnits subtracts it
// before dividing by the scale.
constexpr int canvasMargin = 12;

// Ranks a band type by where it prints: title, page header, data, summary, footer. Any other value
// ranks 5, after all of them.
int bandOrder(BandType t)
{
    switch (t) {
    case BandType::ReportTitle: return 0;
    case BandType::PageHeader: return 1;
    case BandType::MasterData: return 2;
    case BandType::ReportSummary: return 3;
    case BandType::PageFooter: return 4;
    }
    return 5;
}

// The bands of a page in the order they print.
std::vector<int> bandsInOrder(const Page& p)
{
    // Sorts indices rather than the bands, so callers get positions in p.bands. A selection
    // therefore stays a position in the definition, not in the display order. The stable sort
    // keeps bands of one type in the order they were added, so two MasterData bands keep their
    // order.
    std::vector<int> idx(p.bands.size());
    for (size_t i = 0; i < idx.size(); ++i)
        idx[i] = int(i);
    std::stable_sort(idx.begin(), idx.end(), [&](int a, int b) { return bandOrder(p.bands[size_t(a)].type) < bandOrder(p.bands[size_t(b)].type); });
    return idx;
}

// An object as the designer draws it: its own text, not its data.
PreparedItem designItem(const Object& o, const QRectF& r)
{
    // Builds the item that drawItem paints for the canvas. A memo bound to data shows a
    // placeholder, not a value: dataSet "Orders" with dataField "Total" shows [Orders."Total"].
    PreparedItem it;
    it.rect = r;
    it.objectName = o.name;
    switch (o.kind) {
    case ObjectKind::Memo:
        it.kind = PreparedItem::Text;
        it.text = o.dataSet.isEmpty() ? o.text : QStringLiteral("[%1.\"%2\"]").arg(o.dataSet, o.dataField);
        it.font = o.font;
        it.halign = o.halign;
        it.valign = o.valign;
        it.frame = o.frame;
        it.fill = o.fill;
        // Wraps to the inner width, which is the object's width less gapX on each side.
        it.lines = wrapText(it.text, o.font, o.width - 2 * gapX, o.wordWrap);
        {
            // Counts the lines that fit in the inner height. The +0.01 absorbs rounding: an inner
            // height of 2.995 line spacings gives floor(3.005) = 3 lines. The minimum of 1 keeps
            // the first line of a memo that is too short. Lines past the fit are dropped, and the
            // last kept line ends in " …".
            const int fit = std::max(1, int(std::floor((o.height - 2 * gapY) / unitMetrics(o.font).lineSpacing() + 0.01)));
            if (it.lines.size() > fit) {
                it.lines.erase(it.lines.begin() + fit, it.lines.end());
                it.lines.last() += QStringLiteral(" …");
            }
        }
        break;
    case ObjectKind::Picture:
        it.kind = PreparedItem::Picture;
        // An embedded picture wins over the file. The file is read on each paint that reaches this
        // line.
        it.image = !o.picture.isNull() ? o.picture : QImage(o.pictureFile);
        it.keepAspect = o.keepAspect;
        it.center = o.center;
        break;
    case ObjectKind::Line:
        it.kind = PreparedItem::Line;
        it.color = o.color;
        it.penWidth = o.penWidth;
        break;
    case ObjectKind::Barcode: {
        it.kind = PreparedItem::Barcode;
        // Text that contains '[' is an expression with no value at design time, so sample digits
        // stand in for it. Empty text falls back to the same sample, so encodeBarcode always gets
        // input.
        it.text = o.text.contains(u'[') ? QStringLiteral("123456789012") : o.text;
        it.font = o.font;
        it.halign = o.halign;
        it.showText = o.showText;
        QString why;
        it.barcode = encodeBarcode(o.symbology, it.text.isEmpty() ? QStringLiteral("123456789012") : it.text, &why);
        break;
    }
    }
    return it;
}

// Collapses whitespace and caps the result at 40 characters: a 50-character text becomes its first
// 39 characters plus "…".
QString shortText(const QString& t)
{
    QString s = t.simplified();
    return s.size() > 40 ? s.left(39) + QChar(0x2026) : s;
}

// The English base name serves as both the fallback caption and the key suffix. An unknown kind
// gives an empty string.
const char* kindName(ObjectKind k)
{
    switch (k) {
    case ObjectKind::Memo: return "Memo";
    case ObjectKind::Picture: return "Picture";
    case ObjectKind::Line: return "Line";
    case ObjectKind::Barcode: return "Barcode";
    }
    return "";
}

// The kind as the designer shows it.
QString kindCaption(ObjectKind k)
{
    // Looked up under "kind_" plus the lower-case English name, for example "kind_memo" for Memo.
    const QString english = QLatin1String(kindName(k));
    return Report::text(QStringLiteral("kind_") + english.toLower(), english);
}

QString bandCaption(BandType t)
{
    const QString english = bandTypeName(t);
    return Report::text(QStringLiteral("band_") + english.toLower(), english);
}

void warn(QWidget* parent, const QString& text) { warnBox(parent, text); }

// With keyboard tracking off, valueChanged fires on Enter, on loss of focus or on an arrow step,
// not on each typed digit. Every such signal reaches apply(), which rebuilds the tree.
QDoubleSpinBox* number(QWidget* parent, double lo, double hi, int decimals = 1)
{
    auto* s = new QDoubleSpinBox(parent);
    s->setRange(lo, hi);
    s->setDecimals(decimals);
    s->setKeyboardTracking(false);
    return s;
}

}  // namespace

// The page as the designer shows it: bands one under the other with their names, and their objects.
class DesignCanvas : public QWidget {
public:
    // Keeps references to the report and the designer, so both must outlive the canvas. The
    // designer is also its parent. With mouse tracking off, move events arrive only while a button
    // is held, which is all the drag code needs.
    DesignCanvas(Report& r, DesignerWindow& d) : QWidget(&d), report_(r), designer_(d) { setMouseTracking(false); }

    // The fixed size makes the scroll area scroll over the whole page. An index outside the page
    // list leaves page() null, and the canvas then shows a blank 300x200 area.
    void setPage(int page)
    {
        page_ = page;
        setFixedSize(sizeHint());
        update();
    }
    // The height is the stack of bands, not the paper height. It is the top and bottom margins
    // plus a title strip and the height of each band. Two bands 40 and 60 units high add
    // 14+40+14+60 = 128 units to the margins. Both sizes are then scaled from units to pixels, and
    // the border is added on each side.
    QSize sizeHint() const override
    {
        const Page* p = page();
        if (!p)
            return QSize(300, 200);
        double h = p->topMargin * unitsPerMm + p->bottomMargin * unitsPerMm;
        for (const Band& b : p->bands)
            h += titleBar + b.height;
        return QSize(int(p->width * unitsPerMm * scale()) + 2 * canvasMargin, int(h * scale()) + 2 * canvasMargin);
    }
    // Where each band's area starts (units from the paper's top).
    std::vector<std::pair<int, double>> bandTops() const
    {
        std::vector<std::pair<int, double>> out;
        const Page* p = page();
        if (!p)
            return out;
        double y = p->topMargin * unitsPerMm;
        for (int i : bandsInOrder(*p)) {
            y += titleBar;
            out.emplace_back(i, y);
            y += p->bands[size_t(i)].height;
        }
        return out;
    }

protected:
    // Paints the grey border and white paper in pixels, then the content in units after
    // translating and scaling. For each band it draws the name bar, a dotted bottom line, each
    // object as designItem renders it, then each object's outline on top.
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.fillRect(rect(), QColor(0x80, 0x80, 0x80));
        const Page* pg = page();
        if (!pg)
            return;
        const double s = scale();
        p.translate(canvasMargin, canvasMargin);
        p.fillRect(QRectF(0, 0, width() - 2 * canvasMargin, height() - 2 * canvasMargin), Qt::white);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::TextAntialiasing);
        p.scale(s, s);
        // Objects are placed from the left margin and from their band's top. The name bar spans
        // the printable width between the margins.
        const double left = pg->leftMargin * unitsPerMm, w = (pg->width - pg->leftMargin - pg->rightMargin) * unitsPerMm;
        const DesignerWindow::Selection sel = designer_.selection();
        QFont label = deviceFont(FontSpec{QStringLiteral("DejaVu Sans"), 7}, logicalDpiY());
        for (const auto& [bi, top] : bandTops()) {
            const Band& b = pg->bands[size_t(bi)];
            const QRectF bar(left, top - titleBar, w, titleBar);
            // The bar turns blue only when the band itself is chosen, not one of its objects.
            const bool chosen = sel.page == page_ && sel.band == bi && sel.object < 0;
            p.fillRect(bar, chosen ? QColor(0x9c, 0xc3, 0xe6) : QColor(0xe4, 0xe4, 0xe4));
            p.setFont(label);
            p.setPen(QColor(0x40, 0x40, 0x40));
            QString name = b.name + QStringLiteral(": ") + bandCaption(b.type);
            if (!b.dataset.isEmpty())
                name += QStringLiteral(" (") + b.dataset + u')';
            p.drawText(bar.adjusted(3, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft, name);
            QPen dots(QColor(0xa0, 0xa0, 0xa0), 0.5, Qt::DotLine);
            p.setPen(dots);
            p.drawLine(QPointF(left, top + b.height), QPointF(left + w, top + b.height));
            for (size_t oi = 0; oi < b.objects.size(); ++oi) {
                const Object& o = b.objects[oi];
                const QRectF r(left + o.left, top + o.top, o.width, o.height);
                drawItem(p, designItem(o, r), logicalDpiY());
                const bool selected = sel.page == page_ && sel.band == bi && sel.object == int(oi);
                QPen pen(selected ? QColor(0x1e, 0x64, 0xc8) : QColor(0xb0, 0xb0, 0xd0), selected ? 1.5 : 0.5,
                         selected ? Qt::DashLine : Qt::DotLine);
                p.setPen(pen);
                p.setBrush(Qt::NoBrush);
                // normalized() covers objects whose width or height is negative. A horizontal line
                // of height 0, or a vertical line of width 0, gets an outline one unit thick so it
                // stays visible.
                p.drawRect(r.normalized().adjusted(0, 0, o.kind == ObjectKind::Line && o.width == 0 ? 1 : 0,
                                                   o.kind == ObjectKind::Line && o.height == 0 ? 1 : 0));
            }
        }
    }

    // Any button selects, but only a held left button drags (see mouseMoveEvent). A press in the
    // margins, outside every band's strip and area, changes nothing.
    void mousePressEvent(QMouseEvent* e) override
    {
        const QPointF u = toUnits(e->position());
        const Page* pg = page();
        if (!pg)
            return;
        const double left = pg->leftMargin * unitsPerMm;
        for (const auto& [bi, top] : bandTops()) {
            const Band& b = pg->bands[size_t(bi)];
            // A band's clickable region runs from the top of its title strip to the bottom of its
            // area.
            if (u.y() < top - titleBar || u.y() > top + b.height)
                continue;
            // Tests objects from last to first, because later objects are drawn on top and the
            // topmost one should win.
            for (int oi = int(b.objects.size()) - 1; oi >= 0; --oi) {
                const Object& o = b.objects[size_t(oi)];
                // Hit rectangles grow 2 units on each side, so a line of zero height can still be
                // grabbed.
                const QRectF r = QRectF(left + o.left, top + o.top, o.width, o.height).normalized().adjusted(-2, -2, 2, 2);
                if (r.contains(u)) {
                    designer_.select({page_, bi, oi});
                    dragging_ = true;
                    // Keeps the offset of the pointer inside the object, so the object does not
                    // jump to the pointer when the drag starts.
                    grab_ = u - QPointF(left + o.left, top + o.top);
                    return;
                }
            }
            designer_.select({page_, bi, -1});
            return;
        }
    }
    // Writes the new place into the object directly and only repaints. The tree and editors catch
    // up on release.
    void mouseMoveEvent(QMouseEvent* e) override
    {
        if (!dragging_ || !(e->buttons() & Qt::LeftButton))
            return;
        const DesignerWindow::Selection sel = designer_.selection();
        Page* pg = page();
        if (!pg || sel.object < 0)
            return;
        double top = 0;
        for (const auto& [bi, t] : bandTops())
            if (bi == sel.band)
                top = t;
        Object& o = pg->bands[size_t(sel.band)].objects[size_t(sel.object)];
        const QPointF u = toUnits(e->position()) - grab_;
        // Positions are rounded to whole units relative to the margin and the band top. With grab
        // (5, 3), the pointer at (105, 203), the left margin at 40 and the band top at 150, the
        // object moves to left 60, top 50.
        o.left = std::round(u.x() - pg->leftMargin * unitsPerMm);
        o.top = std::round(u.y() - top);
        moved_ = true;
        update();
    }
    void mouseReleaseEvent(QMouseEvent*) override
    {
        // A click without movement skips this, so a plain click does not refresh the editors
        // twice.
        if (dragging_ && moved_)
            designer_.select(designer_.selection());   // the editors show the new place
        dragging_ = moved_ = false;
    }

private:
    // Checks the stored index against the current page list each time, because pages can be added
    // or removed while the canvas keeps its index.
    Page* page() const
    {
        auto& pages = report_.definition().pages;
        return page_ >= 0 && page_ < int(pages.size()) ? &pages[size_t(page_)] : nullptr;
    }
    // At 96 dpi one unit is one pixel; at 144 dpi one unit is 1.5 pixels.
    double scale() const { return logicalDpiX() / 96.0; }
    // The inverse of paintEvent's translate-then-scale, turning a widget position into units from
    // the paper's corner.
    QPointF toUnits(const QPointF& pos) const { return (pos - QPointF(canvasMargin, canvasMargin)) / scale(); }

    Report& report_;
    DesignerWindow& designer_;
    int page_ = 0;
    bool dragging_ = false, moved_ = false;
    QPointF grab_;
};

// Builds a toolbar above a splitter that holds the tree, the scrolled canvas and the property
// stack. It then wires every editor to apply() and selects the first page.
DesignerWindow::DesignerWindow(Report& report, QWidget* parent) : QDialog(parent), report_(report)
{
    setObjectName(QStringLiteral("designer"));
    setWindowTitle(Report::text(QStringLiteral("designer"), QStringLiteral("Designer")) + QStringLiteral(" - ") + report.fileName());
    setWindowFlag(Qt::WindowMaximizeButtonHint);
    resize(1100, 720);
    // Must run before the band menu and addObject rely on pages.front(), and before the first
    // select of page 0.
    ensurePage();

    auto* bar = new QWidget(this);
    auto* h = new QHBoxLayout(bar);
    h->setContentsMargins(4, 2, 4, 2);
    // Each tool button's object name is its text key, and its caption comes from Report::text with
    // the English fallback.
    auto tool = [&](const QString& key, const QString& english) {
        auto* b = new QToolButton(bar);
        b->setObjectName(key);
        b->setText(Report::text(key, english));
        b->setAutoRaise(true);
        h->addWidget(b);
        return b;
    };
    connect(tool(QStringLiteral("add_memo"), QStringLiteral("Text")), &QToolButton::clicked, this, [this] { addObject(ObjectKind::Memo); });
    connect(tool(QStringLiteral("add_line"), QStringLiteral("Line")), &QToolButton::clicked, this, [this] { addObject(ObjectKind::Line); });
    connect(tool(QStringLiteral("add_picture"), QStringLiteral("Picture")), &QToolButton::clicked, this, [this] { addObject(ObjectKind::Picture); });
    connect(tool(QStringLiteral("add_barcode"), QStringLiteral("Barcode")), &QToolButton::clicked, this, [this] { addObject(ObjectKind::Barcode); });
    QToolButton* band = tool(QStringLiteral("add_band"), QStringLiteral("Band"));
    band->setPopupMode(QToolButton::InstantPopup);
    auto* bandMenu = new QMenu(band);
    for (BandType t : {BandType::ReportTitle, BandType::PageHeader, BandType::MasterData, BandType::ReportSummary, BandType::PageFooter})
        connect(bandMenu->addAction(bandCaption(t)), &QAction::triggered, this, [this, t] {
            // A new band goes on the current page, or on the first page when the selection names
            // no valid page. It starts 40 units high, with a name made unique by the report.
            Page* p = currentPage();
            if (!p)
                p = &report_.definition().pages.front();
            Band b;
            b.type = t;
            b.name = report_.uniqueName(bandTypeName(t));
            b.height = 40;
            p->bands.push_back(b);
            modified_ = true;
            const int pi = sel_.page < 0 ? 0 : sel_.page;
            rebuildTree();
            // Selects the new band by its index in the definition, which is the last index. In the
            // tree it appears where its type sorts.
            select({pi, int(report_.definition().pages[size_t(pi)].bands.size()) - 1, -1});
        });
    band->setMenu(bandMenu);
    connect(tool(QStringLiteral("delete"), QStringLiteral("Delete")), &QToolButton::clicked, this, &DesignerWindow::removeSelected);
    h->addSpacing(12);
    connect(tool(QStringLiteral("preview"), QStringLiteral("Preview")), &QToolButton::clicked, this, &DesignerWindow::showResult);
    connect(tool(QStringLiteral("save"), QStringLiteral("Save")), &QToolButton::clicked, this, &DesignerWindow::save);
    h->addStretch(1);
    // Reports the save result and object names that were refused.
    status_ = new QLabel(bar);
    status_->setMinimumWidth(260);
    status_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    h->addWidget(status_);
    connect(tool(QStringLiteral("close"), QStringLiteral("Close")), &QToolButton::clicked, this, &QDialog::reject);

    tree_ = new QTreeWidget(this);
    tree_->setObjectName(QStringLiteral("tree"));
    tree_->setHeaderHidden(true);
    tree_->setMinimumWidth(220);

    canvas_ = new DesignCanvas(report_, *this);
    auto* scroll = new QScrollArea(this);
    scroll->setWidget(canvas_);
    scroll->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    scroll->setBackgroundRole(QPalette::Dark);

    // The order of addWidget calls fixes the stack indices that showProperties uses: 0 object, 1
    // band, 2 page, 3 empty.
    props_ = new QStackedWidget(this);
    props_->setMinimumWidth(300);
    // Object properties.
    auto* objPage = new QWidget(props_);
    auto* of = new QFormLayout(objPage);
    kind_ = new QLabel(objPage);
    of->addRow(kind_);
    name_ = new QLineEdit(objPage);
    of->addRow(Report::text(QStringLiteral("p_name"), QStringLiteral("Name")), name_);
    text_ = new QPlainTextEdit(objPage);
    text_->setFixedHeight(90);
    of->addRow(Report::text(QStringLiteral("p_text"), QStringLiteral("Text")), text_);
    // Positions and sizes may be negative, which mouseMoveEvent can also produce by dragging past
    // the margin.
    left_ = number(objPage, -10000, 10000);
    top_ = number(objPage, -10000, 10000);
    width_ = number(objPage, -10000, 10000);
    height_ = number(objPage, -10000, 10000);
    of->addRow(Report::text(QStringLiteral("p_left"), QStringLiteral("Left")), left_);
    of->addRow(Report::text(QStringLiteral("p_top"), QStringLiteral("Top")), top_);
    of->addRow(Report::text(QStringLiteral("p_width"), QStringLiteral("Width")), width_);
    of->addRow(Report::text(QStringLiteral("p_height"), QStringLiteral("Height")), height_);
    fontName_ = new QComboBox(objPage);
    fontName_->setEditable(true);
    fontName_->addItems(QFontDatabase::families());
    fontSize_ = number(objPage, 1, 200);
    // The three style boxes share one widget, so one setRowVisible call on bold_'s parent hides
    // the whole row.
    auto* styles = new QWidget(objPage);
    auto* sh = new QHBoxLayout(styles);
    sh->setContentsMargins(0, 0, 0, 0);
    bold_ = new QCheckBox(Report::text(QStringLiteral("p_bold"), QStringLiteral("Bold")), styles);
    italic_ = new QCheckBox(Report::text(QStringLiteral("p_italic"), QStringLiteral("Italic")), styles);
    underline_ = new QCheckBox(Report::text(QStringLiteral("p_underline"), QStringLiteral("Underline")), styles);
    sh->addWidget(bold_);
    sh->addWidget(italic_);
    sh->addWidget(underline_);
    of->addRow(Report::text(QStringLiteral("p_font"), QStringLiteral("Font")), fontName_);
    of->addRow(Report::text(QStringLiteral("p_size"), QStringLiteral("Size")), fontSize_);
    of->addRow(QString(), styles);
    halign_ = new QComboBox(objPage);
    // In the order of the template's values (HAlign, VAlign, StretchMode).
    halign_->addItems({Report::text(QStringLiteral("al_left"), QStringLiteral("Left")), Report::text(QStringLiteral("al_center"), QStringLiteral("Center")),
                       Report::text(QStringLiteral("al_right"), QStringLiteral("Right"))});
    valign_ = new QComboBox(objPage);
    valign_->addItems({Report::text(QStringLiteral("al_top"), QStringLiteral("Top")), Report::text(QStringLiteral("al_center"), QStringLiteral("Center")),
                       Report::text(QStringLiteral("al_bottom"), QStringLiteral("Bottom"))});
    of->addRow(Report::text(QStringLiteral("p_halign"), QStringLiteral("Alignment")), halign_);
    of->addRow(Report::text(QStringLiteral("p_valign"), QStringLiteral("Vertical")), valign_);
    stretch_ = new QComboBox(objPage);
    stretch_->addItems({Report::text(QStringLiteral("st_none"), QStringLiteral("None")), Report::text(QStringLiteral("st_grow"), QStringLiteral("Grow")),
                        Report::text(QStringLiteral("st_actual"), QStringLiteral("Actual"))});
    of->addRow(Report::text(QStringLiteral("p_stretch"), QStringLiteral("Stretch")), stretch_);
    wrap_ = new QCheckBox(Report::text(QStringLiteral("p_wrap"), QStringLiteral("Word wrap")), objPage);
    of->addRow(QString(), wrap_);
    format_ = new QLineEdit(objPage);
    format_->setPlaceholderText(QStringLiteral("%2.2f"));
    of->addRow(Report::text(QStringLiteral("p_format"), QStringLiteral("Format")), format_);
    frame_ = new QLineEdit(objPage);
    // Free text that apply() parses by looking for the side names anywhere in it.
    frame_->setPlaceholderText(QStringLiteral("All / Left Top Right Bottom"));
    of->addRow(Report::text(QStringLiteral("p_frame"), QStringLiteral("Frame")), frame_);
    dataSet_ = new QLineEdit(objPage);
    dataField_ = new QLineEdit(objPage);
    of->addRow(Report::text(QStringLiteral("p_dataset"), QStringLiteral("Dataset")), dataSet_);
    of->addRow(Report::text(QStringLiteral("p_datafield"), QStringLiteral("Field")), dataField_);
    visibleIf_ = new QLineEdit(objPage);
    of->addRow(Report::text(QStringLiteral("p_visibleif"), QStringLiteral("Visible if")), visibleIf_);
    symbology_ = new QComboBox(objPage);
    symbology_->addItems(symbologies());
    of->addRow(Report::text(QStringLiteral("p_symbology"), QStringLiteral("Symbology")), symbology_);
    showText_ = new QCheckBox(Report::text(QStringLiteral("p_showtext"), QStringLiteral("Show the text")), objPage);
    of->addRow(QString(), showText_);
    // The path and its browse button share a widget, so the row hides as one through file_'s
    // parent.
    auto* fileRow = new QWidget(objPage);
    auto* fh = new QHBoxLayout(fileRow);
    fh->setContentsMargins(0, 0, 0, 0);
    file_ = new QLineEdit(fileRow);
    auto* browse = new QPushButton(QStringLiteral("..."), fileRow);
    browse->setFixedWidth(30);
    fh->addWidget(file_);
    fh->addWidget(browse);
    of->addRow(Report::text(QStringLiteral("p_file"), QStringLiteral("File")), fileRow);
    props_->addWidget(objPage);

    // Band properties.
    auto* bandPage = new QWidget(props_);
    auto* bf = new QFormLayout(bandPage);
    bandName_ = new QLineEdit(bandPage);
    bandHeight_ = number(bandPage, 0, 10000);
    bandDataset_ = new QLineEdit(bandPage);
    bf->addRow(Report::text(QStringLiteral("p_name"), QStringLiteral("Name")), bandName_);
    bf->addRow(Report::text(QStringLiteral("p_height"), QStringLiteral("Height")), bandHeight_);
    bf->addRow(Report::text(QStringLiteral("p_dataset"), QStringLiteral("Dataset")), bandDataset_);
    props_->addWidget(bandPage);

    // Page properties.
    auto* pagePage = new QWidget(props_);
    auto* pf = new QFormLayout(pagePage);
    // Page sizes are in millimetres. The width is at least 10, and a height of 0 is allowed.
    pageWidth_ = number(pagePage, 10, 5000);
    pageHeight_ = number(pagePage, 0, 100000);
    marginL_ = number(pagePage, 0, 1000);
    marginT_ = number(pagePage, 0, 1000);
    marginR_ = number(pagePage, 0, 1000);
    marginB_ = number(pagePage, 0, 1000);
    landscape_ = new QCheckBox(Report::text(QStringLiteral("p_landscape"), QStringLiteral("Landscape")), pagePage);
    endless_ = new QCheckBox(Report::text(QStringLiteral("p_endless"), QStringLiteral("Height follows the content")), pagePage);
    // The printer and copies are report-wide print options, edited here with the page. An empty
    // printer field is stored as "Default".
    printer_ = new QLineEdit(pagePage);
    copies_ = new QSpinBox(pagePage);
    copies_->setRange(1, 999);
    pf->addRow(Report::text(QStringLiteral("p_pagewidth"), QStringLiteral("Width (mm)")), pageWidth_);
    pf->addRow(Report::text(QStringLiteral("p_pageheight"), QStringLiteral("Height (mm)")), pageHeight_);
    pf->addRow(Report::text(QStringLiteral("p_marginl"), QStringLiteral("Left margin")), marginL_);
    pf->addRow(Report::text(QStringLiteral("p_margint"), QStringLiteral("Top margin")), marginT_);
    pf->addRow(Report::text(QStringLiteral("p_marginr"), QStringLiteral("Right margin")), marginR_);
    pf->addRow(Report::text(QStringLiteral("p_marginb"), QStringLiteral("Bottom margin")), marginB_);
    pf->addRow(QString(), landscape_);
    pf->addRow(QString(), endless_);
    pf->addRow(Report::text(QStringLiteral("printer"), QStringLiteral("Printer")), printer_);
    pf->addRow(Report::text(QStringLiteral("copies"), QStringLiteral("Copies")), copies_);
    props_->addWidget(pagePage);
    props_->addWidget(new QWidget(props_));   // nothing chosen

    auto* split = new QSplitter(this);
    split->addWidget(tree_);
    split->addWidget(scroll);
    split->addWidget(props_);
    // Only the canvas, index 1 in the splitter, takes extra width.
    split->setStretchFactor(1, 1);
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->addWidget(bar);
    v->addWidget(split, 1);

    // Every editor writes back at once.
    for (QLineEdit* e : {name_, format_, frame_, dataSet_, dataField_, visibleIf_, file_, bandName_, bandDataset_, printer_})
        connect(e, &QLineEdit::editingFinished, this, &DesignerWindow::apply);
    // The memo text writes back on every change, so the tree caption and the canvas follow the
    // typing.
    connect(text_, &QPlainTextEdit::textChanged, this, &DesignerWindow::apply);
    for (QDoubleSpinBox* s : {left_, top_, width_, height_, fontSize_, bandHeight_, pageWidth_, pageHeight_, marginL_, marginT_, marginR_, marginB_})
        connect(s, &QDoubleSpinBox::valueChanged, this, &DesignerWindow::apply);
    connect(copies_, &QSpinBox::valueChanged, this, &DesignerWindow::apply);
    for (QCheckBox* c : {bold_, italic_, underline_, wrap_, showText_, landscape_, endless_})
        connect(c, &QCheckBox::toggled, this, &DesignerWindow::apply);
    for (QComboBox* c : {halign_, valign_, stretch_, symbology_})
        connect(c, &QComboBox::currentIndexChanged, this, &DesignerWindow::apply);
    connect(fontName_, &QComboBox::currentTextChanged, this, &DesignerWindow::apply);
    // setText alone would not emit editingFinished, so apply() is called explicitly after a file
    // is chosen.
    connect(browse, &QPushButton::clicked, this, [this] {
        const QString f = askOpenFile(this, Report::text(QStringLiteral("p_file"), QStringLiteral("File")),
                                      {Report::text(QStringLiteral("pictures"), QStringLiteral("Pictures")) + QStringLiteral(" (*.png *.jpg *.jpeg *.bmp)")});
        if (!f.isEmpty()) {
            file_->setText(f);
            apply();
        }
    });
    // Ignored while loading_ is set, because rebuildTree and select make items current by code.
    // Otherwise the item's stored triple becomes the selection.
    connect(tree_, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* item) {
        if (loading_ || !item)
            return;
        const QList<QVariant> d = item->data(0, Qt::UserRole).toList();
        if (d.size() == 3)
            select({d[0].toInt(), d[1].toInt(), d[2].toInt()});
    });

    // Fills the tree before selecting, so select can find the page item and make it current.
    rebuildTree();
    select({0, -1, -1});
}

DesignerWindow::~DesignerWindow() = default;

void DesignerWindow::ensurePage()
{
    // Adds a default page from the designer settings when the definition has none. Page 0 then
    // always exists.
    if (report_.definition().pages.empty())
        report_.definition().pages.push_back(defaultPage(report_.designer()));
}

Page* DesignerWindow::currentPage()
{
    auto& pages = report_.definition().pages;
    // Returns null for any index outside the list, including -1.
    return sel_.page >= 0 && sel_.page < int(pages.size()) ? &pages[size_t(sel_.page)] : nullptr;
}

Band* DesignerWindow::currentBand()
{
    Page* p = currentPage();
    // Null when the page is null or the band index is out of range. currentObject chains the same
    // way, so each level is valid only if the one above is.
    return p && sel_.band >= 0 && sel_.band < int(p->bands.size()) ? &p->bands[size_t(sel_.band)] : nullptr;
}

Object* DesignerWindow::currentObject()
{
    Band* b = currentBand();
    return b && sel_.object >= 0 && sel_.object < int(b->objects.size()) ? &b->objects[size_t(sel_.object)] : nullptr;
}

// Clears and refills the whole tree. The current item is lost, so every caller reselects
// afterwards. loading_ keeps the signals that clear and insert fire from changing the selection.
void DesignerWindow::rebuildTree()
{
    loading_ = true;
    tree_->clear();
    auto* root = new QTreeWidgetItem(tree_, {report_.definition().name.isEmpty() ? Report::text(QStringLiteral("report"), QStringLiteral("Report")) : report_.definition().name});
    const auto& pages = report_.definition().pages;
    for (size_t pi = 0; pi < pages.size(); ++pi) {
        const Page& p = pages[pi];
        // A page item reads "name (width x height mm)", or for example "Page1 (80 x auto mm)" when
        // the height follows the content.
        auto* pit = new QTreeWidgetItem(root, {QStringLiteral("%1 (%2 x %3 mm)").arg(p.name).arg(p.width).arg(p.endlessHeight ? Report::text(QStringLiteral("auto"), QStringLiteral("auto")) : QString::number(p.height))});
        // Each item stores its (page, band, object) triple, with -1 below the level it stands for.
        // select and apply match on this triple.
        pit->setData(0, Qt::UserRole, QVariantList{int(pi), -1, -1});
        // Bands are listed in print order but store their definition index, so a chosen tree item
        // maps back to the right band.
        for (int bi : bandsInOrder(p)) {
            const Band& b = p.bands[size_t(bi)];
            QString t = b.name + QStringLiteral(" [") + bandCaption(b.type) + u']';
            if (!b.dataset.isEmpty())
                t += u' ' + b.dataset;
            auto* bit = new QTreeWidgetItem(pit, {t});
            bit->setData(0, Qt::UserRole, QVariantList{int(pi), bi, -1});
            for (size_t oi = 0; oi < b.objects.size(); ++oi) {
                const Object& o = b.objects[oi];
                QString ot = o.name + QStringLiteral(" (") + kindCaption(o.kind) + u')';
                if (o.kind == ObjectKind::Memo || o.kind == ObjectKind::Barcode)
                    ot += QStringLiteral(": ") + shortText(o.dataSet.isEmpty() ? o.text : o.dataSet + u'.' + o.dataField);
                auto* oit = new QTreeWidgetItem(bit, {ot});
                oit->setData(0, Qt::UserRole, QVariantList{int(pi), bi, int(oi)});
            }
        }
    }
    tree_->expandAll();
    loading_ = false;
}

// Makes the first tree item whose triple matches exactly the current one, with loading_ set so the
// change does not call select again. When no item matches, the tree keeps its current item. The
// canvas falls back to page 0 for a page of -1.
void DesignerWindow::select(Selection s)
{
    sel_ = s;
    loading_ = true;
    for (QTreeWidgetItemIterator it(tree_); *it; ++it) {
        const QList<QVariant> d = (*it)->data(0, Qt::UserRole).toList();
        if (d.size() == 3 && d[0].toInt() == s.page && d[1].toInt() == s.band && d[2].toInt() == s.object) {
            tree_->setCurrentItem(*it);
            break;
        }
    }
    loading_ = false;
    canvas_->setPage(std::max(s.page, 0));
    showProperties();
}

// Searches pages, then bands, then objects in definition order, ignoring case. The first match is
// selected; false when none matches.
bool DesignerWindow::selectObject(const QString& name)
{
    const auto& pages = report_.definition().pages;
    for (size_t pi = 0; pi < pages.size(); ++pi)
        for (size_t bi = 0; bi < pages[pi].bands.size(); ++bi)
            for (size_t oi = 0; oi < pages[pi].bands[bi].objects.size(); ++oi)
                if (pages[pi].bands[bi].objects[oi].name.compare(name, Qt::CaseInsensitive) == 0) {
                    select({int(pi), int(bi), int(oi)});
                    return true;
                }
    return false;
}

// Shows the editors of the most specific valid level: object, else band, else page, else the blank
// page. loading_ makes apply() ignore the signals that filling the editors fires.
void DesignerWindow::showProperties()
{
    loading_ = true;
    if (Object* o = currentObject()) {
        props_->setCurrentIndex(0);
        auto* form = static_cast<QFormLayout*>(props_->widget(0)->layout());
        const bool textual = o->kind == ObjectKind::Memo || o->kind == ObjectKind::Barcode;
        const bool memo = o->kind == ObjectKind::Memo;
        kind_->setText(QStringLiteral("<b>%1</b>").arg(kindCaption(o->kind)));
        name_->setText(o->name);
        text_->setPlainText(o->text);
        left_->setValue(o->left);
        top_->setValue(o->top);
        width_->setValue(o->width);
        height_->setValue(o->height);
        fontName_->setCurrentText(o->font.name);
        fontSize_->setValue(o->font.size);
        bold_->setChecked(o->font.bold);
        italic_->setChecked(o->font.italic);
        underline_->setChecked(o->font.underline);
        halign_->setCurrentIndex(int(o->halign));
        valign_->setCurrentIndex(int(o->valign));
        stretch_->setCurrentIndex(int(o->stretch));
        wrap_->setChecked(o->wordWrap);
        format_->setText(o->format);
        // All four sides give "All"; otherwise the set sides are listed, so left and bottom give
        // "Left Bottom" and no sides give empty text. apply() parses this back.
        QStringList sides;
        if (o->frame.left && o->frame.top && o->frame.right && o->frame.bottom)
            sides << QStringLiteral("All");
        else {
            if (o->frame.left)
                sides << QStringLiteral("Left");
            if (o->frame.top)
                sides << QStringLiteral("Top");
            if (o->frame.right)
                sides << QStringLiteral("Right");
            if (o->frame.bottom)
                sides << QStringLiteral("Bottom");
        }
        frame_->setText(sides.join(u' '));
        dataSet_->setText(o->dataSet);
        dataField_->setText(o->dataField);
        visibleIf_->setText(o->visibleIf);
        symbology_->setCurrentText(o->symbology);
        showText_->setChecked(o->showText);
        file_->setText(o->pictureFile);
        // Hidden editors are still filled with the object's own values, which is why apply() can
        // write them all back without changing hidden properties. Text, font and horizontal
        // alignment apply to memos and barcodes; layout, format, frame and data binding apply only
        // to memos.
        form->setRowVisible(text_, textual);
        form->setRowVisible(fontName_, textual);
        form->setRowVisible(fontSize_, textual);
        form->setRowVisible(bold_->parentWidget(), textual);
        form->setRowVisible(halign_, textual);
        for (QWidget* w : std::initializer_list<QWidget*>{valign_, stretch_, wrap_, format_, frame_, dataSet_, dataField_})
            form->setRowVisible(w, memo);
        form->setRowVisible(symbology_, o->kind == ObjectKind::Barcode);
        form->setRowVisible(showText_, o->kind == ObjectKind::Barcode);
        form->setRowVisible(file_->parentWidget(), o->kind == ObjectKind::Picture);
    } else if (Band* b = currentBand()) {
        props_->setCurrentIndex(1);
        bandName_->setText(b->name);
        bandHeight_->setValue(b->height);
        bandDataset_->setText(b->dataset);
        // Only a MasterData band has a dataset.
        static_cast<QFormLayout*>(props_->widget(1)->layout())->setRowVisible(bandDataset_, b->type == BandType::MasterData);
    } else if (Page* p = currentPage()) {
        props_->setCurrentIndex(2);
        pageWidth_->setValue(p->width);
        pageHeight_->setValue(p->height);
        marginL_->setValue(p->leftMargin);
        marginT_->setValue(p->topMargin);
        marginR_->setValue(p->rightMargin);
        marginB_->setValue(p->bottomMargin);
        landscape_->setChecked(p->landscape);
        endless_->setChecked(p->endlessHeight);
        printer_->setText(report_.printOptions().printer);
        copies_->setValue(report_.printOptions().copies);
    } else {
        props_->setCurrentIndex(3);
    }
    loading_ = false;
}

// Writes back every editor of the current level, not just the one that changed. It does nothing
// while loading_ is set or when nothing valid is chosen.
void DesignerWindow::apply()
{
    if (loading_)
        return;
    if (Object* o = currentObject()) {
        const QString name = name_->text().trimmed();
        // An empty name keeps the old one, and so does a change of case only: "memo1" to "Memo1"
        // compares equal and is not applied. A name held by another object or band is refused,
        // shown in the status bar and restored in the editor.
        if (!name.isEmpty() && name.compare(o->name, Qt::CaseInsensitive) != 0) {
            if (report_.findObject(name) || report_.findBand(name)) {
                status_->setText(Report::text(QStringLiteral("name_taken"), QStringLiteral("The name %1 is taken")).arg(name));
                name_->setText(o->name);
            } else {
                o->name = name;
            }
        }
        if (o->kind == ObjectKind::Memo || o->kind == ObjectKind::Barcode)
            o->text = text_->toPlainText();
        o->left = left_->value();
        o->top = top_->value();
        o->width = width_->value();
        o->height = height_->value();
        o->font.name = fontName_->currentText();
        o->font.size = fontSize_->value();
        o->font.bold = bold_->isChecked();
        o->font.italic = italic_->isChecked();
        o->font.underline = underline_->isChecked();
        // Written for every kind. Hidden editors hold the object's own value, so pictures and
        // lines keep theirs.
        o->halign = HAlign(halign_->currentIndex());
        if (o->kind == ObjectKind::Memo) {
            o->valign = VAlign(valign_->currentIndex());
            o->stretch = StretchMode(stretch_->currentIndex());
            o->wordWrap = wrap_->isChecked();
            o->format = format_->text().trimmed();
            // Matches by lower-case substring: "Left Bottom" sets left and bottom, "all" anywhere
            // sets all four, and empty text clears the frame.
            const QString f = frame_->text().toLower();
            const bool all = f.contains(QLatin1String("all"));
            o->frame.left = all || f.contains(QLatin1String("left"));
            o->frame.top = all || f.contains(QLatin1String("top"));
            o->frame.right = all || f.contains(QLatin1String("right"));
            o->frame.bottom = all || f.contains(QLatin1String("bottom"));
            o->dataSet = dataSet_->text().trimmed();
            o->dataField = dataField_->text().trimmed();
        }
        o->visibleIf = visibleIf_->text().trimmed();
        if (o->kind == ObjectKind::Barcode) {
            o->symbology = symbology_->currentText();
            o->showText = showText_->isChecked();
        }
        // Drops the embedded picture when the path changes, because designItem prefers the
        // embedded picture over the file.
        if (o->kind == ObjectKind::Picture && file_->text() != o->pictureFile) {
            o->pictureFile = file_->text();
            o->picture = QImage();
        }
    } else if (Band* b = currentBand()) {
        const QString name = bandName_->text().trimmed();
        // A band name that is empty, differs only in case, or is already taken is not applied.
        // Unlike an object rename, this sets no status text and keeps the typed text in the
        // editor.
        if (!name.isEmpty() && name.compare(b->name, Qt::CaseInsensitive) != 0 && !report_.findObject(name) && !report_.findBand(name))
            b->name = name;
        b->height = bandHeight_->value();
        if (b->type == BandType::MasterData)
            b->dataset = bandDataset_->text().trimmed();
    } else if (Page* p = currentPage()) {
        p->width = pageWidth_->value();
        p->height = pageHeight_->value();
        p->leftMargin = marginL_->value();
        p->topMargin = marginT_->value();
        p->rightMargin = marginR_->value();
        p->bottomMargin = marginB_->value();
        p->landscape = landscape_->isChecked();
        p->endlessHeight = endless_->isChecked();
        report_.printOptions().printer = printer_->text().trimmed().isEmpty() ? QStringLiteral("Default") : printer_->text().trimmed();
        report_.printOptions().copies = copies_->value();
    } else {
        // With nothing chosen there is nothing to write, so the report is not marked modified.
        return;
    }
    modified_ = true;
    const Selection keep = sel_;
    // The rebuild keeps the tree's captions in step with the edit. Reselecting goes straight to
    // the tree item instead of through select, because select would call showProperties and refill
    // the editors, including the text box being typed in.
    rebuildTree();
    sel_ = keep;
    loading_ = true;
    for (QTreeWidgetItemIterator it(tree_); *it; ++it) {
        const QList<QVariant> d = (*it)->data(0, Qt::UserRole).toList();
        if (d.size() == 3 && d[0].toInt() == sel_.page && d[1].toInt() == sel_.band && d[2].toInt() == sel_.object)
            tree_->setCurrentItem(*it);
    }
    loading_ = false;
    canvas_->setPage(std::max(sel_.page, 0));
}

void DesignerWindow::addObject(ObjectKind kind)
{
    // Without a chosen band, the object goes into the first band in print order of the current
    // page, or of the first page.
    Band* b = currentBand();
    if (!b) {
        Page* p = currentPage() ? currentPage() : &report_.definition().pages.front();
        if (p->bands.empty()) {
            status_->setText(Report::text(QStringLiteral("no_band"), QStringLiteral("Add a band first")));
            return;
        }
        sel_.page = sel_.page < 0 ? 0 : sel_.page;
        sel_.band = bandsInOrder(*p).front();
        b = currentBand();
    }
    Object o;
    o.kind = kind;
    // Indexed by the kind's numeric value, so this order must follow the enum: Memo, Picture,
    // Line, Barcode.
    static const char* bases[] = {"Memo", "Picture", "Line", "Barcode"};
    o.name = report_.uniqueName(QLatin1String(bases[int(kind)]));
    if (const Designer* d = report_.designer())
        o.font = d->defaultFont;
    switch (kind) {
    case ObjectKind::Memo:
        o.width = 100;
        o.height = 20;
        o.text = o.name;
        break;
    case ObjectKind::Picture:
        o.width = o.height = 80;
        break;
    case ObjectKind::Line:
        o.width = 100;
        o.height = 0;
        break;
    case ObjectKind::Barcode:
        o.width = 200;
        o.height = 60;
        o.text = QStringLiteral("123456789012");
        o.halign = HAlign::Center;
        break;
    }
    b->objects.push_back(o);
    modified_ = true;
    // The new object is the last one in its band.
    const Selection s{sel_.page, sel_.band, int(b->objects.size()) - 1};
    rebuildTree();
    select(s);
}

void DesignerWindow::removeSelected()
{
    // Removing an object selects its band, and removing a band (with its objects) selects its
    // page. Either way no stale index into the shortened list survives. Pages are never removed
    // here.
    if (currentObject()) {
        Band* b = currentBand();
        b->objects.erase(b->objects.begin() + sel_.object);
        const Selection s{sel_.page, sel_.band, -1};
        modified_ = true;
        rebuildTree();
        select(s);
    } else if (currentBand()) {
        Page* p = currentPage();
        p->bands.erase(p->bands.begin() + sel_.band);
        const Selection s{sel_.page, -1, -1};
        modified_ = true;
        rebuildTree();
        select(s);
    }
}

bool DesignerWindow::save()
{
    // Validates before writing, so a definition that fails validation never reaches the file. The
    // file's folder is created when missing.
    try {
        report_.validate();
        QDir().mkpath(QFileInfo(report_.fileName()).absolutePath());
        report_.saveToFile(report_.fileName());
    } catch (const std::exception& e) {
        status_->setText(Report::text(QStringLiteral("not_saved"), QStringLiteral("Not saved")));
        warn(this, QString::fromStdString(e.what()));
        return false;
    }
    modified_ = false;
    status_->setText(Report::text(QStringLiteral("saved"), QStringLiteral("Saved")));
    return true;
}

void DesignerWindow::showResult()
{
    try {
        // Runs the report first; when that throws, only a warning is shown and no preview opens.
        report_.prepare();
    } catch (const std::exception& e) {
        warn(this, QString::fromStdString(e.what()));
        return;
    }
    PreviewWindow w(report_, this);
    w.exec();
}

void Report::designReport()
{
    // The designer edits this report's definition in place, so its changes stay in the object
    // after the dialog closes, whether or not they were saved.
    DesignerWindow w(*this, QApplication::activeWindow());
    w.exec();
}

}  // namespace report
