#pragma once
// The report layer: templates (".fr3", our own XML format, see README.md in this folder), their preparation
// into pages from datasets, and the outputs of those pages: a printer job, a preview window, a designer and
// file exports.
//
// One `Report` holds one template at a time (loading replaces all of it). Templates reach data through
// `DatasetLink`s registered with the report under the names the templates use. `prepare()` turns the template
// into pages of drawable items; `print()`, the preview and the exports all draw or convert those same pages, so a
// report looks the same on paper, in a PDF and on screen.
//
// Units: page sizes and margins are millimetres; positions and sizes on a band are units of 1/96 inch (a screen
// pixel at 100 %); font sizes are points.
//
// Errors: a template that cannot be read (not well-formed, an unknown element or attribute, a value that is no
// number, an expression that does not parse) throws ReportError at load; an expression that names an unknown
// dataset, field, variable or band throws it at prepare. Nothing is printed or exported then.
#include <QColor>
#include <QImage>
#include <QObject>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

class QWidget;

namespace kndb {
class Dataset;
}

namespace report {

// An error of the layer: the file it concerns, the place in it ("line 12, column 5", "object Memo3"), and why.
class ReportError : public std::runtime_error {
public:
    ReportError(const QString& file, const QString& place, const QString& reason);
    QString file() const { return file_; }
    QString place() const { return place_; }
    QString reason() const { return reason_; }
    QString message() const;   // "file: place: reason"

private:
    QString file_, place_, reason_;
};

// A dataset under the name by which templates refer to it. The link never opens or closes its dataset; the
// report reads the visible rows (a filter set on the dataset is honoured) without moving its current row.
class DatasetLink : public QObject {
    Q_OBJECT
public:
    explicit DatasetLink(const QString& userName, kndb::Dataset* dataset = nullptr, QObject* parent = nullptr);
    QString userName;
    kndb::Dataset* dataset = nullptr;
    bool closeDataSource = false;   // kept for the settings' sake: the link never closes its dataset
};

// ---- the template -------------------------------------------------------------------------------------------

enum class ObjectKind { Memo, Picture, Line, Barcode };
enum class BandType { ReportTitle, PageHeader, MasterData, ReportSummary, PageFooter };
enum class HAlign { Left, Center, Right };
enum class VAlign { Top, Center, Bottom };
// How a memo's height follows its text: None keeps it; Grow makes it taller when the text needs it; Actual
// makes it exactly as tall as its text (an empty memo takes no room). Objects below move with it.
enum class StretchMode { None, Grow, Actual };

struct FontSpec {
    QString name = QStringLiteral("Arial");
    double size = 10;   // points
    bool bold = false, italic = false, underline = false;
    QColor color = Qt::black;
    bool operator==(const FontSpec&) const = default;
};

struct Frame {
    bool left = false, top = false, right = false, bottom = false;
    double width = 1;   // units
    QColor color = Qt::black;
    bool any() const { return left || top || right || bottom; }
    bool operator==(const Frame&) const = default;
};

// An object on a band. One structure for the four kinds; each kind reads its own fields.
struct Object {
    ObjectKind kind = ObjectKind::Memo;
    QString name;
    double left = 0, top = 0, width = 100, height = 20;   // units, relative to the band
    QString visibleIf;        // an expression; the object is printed only when it is true (empty: always)

    // Memo and Barcode: the text, literal parts and [expressions].
    QString text;
    // Memo.
    QString dataSet, dataField;   // a memo bound to one field shows that field (its text is then not used)
    FontSpec font;
    HAlign halign = HAlign::Left;
    VAlign valign = VAlign::Top;
    bool wordWrap = true;
    bool allowExpressions = true; // false: the text is printed as it stands
    QString format;               // display format of the values: "%2.2f", "#,##0.00", "dd/mm/yyyy"
    StretchMode stretch = StretchMode::None;
    Frame frame;
    QColor fill;                  // invalid: transparent
    // Picture.
    QImage picture;               // embedded (saved as PNG in the template)
    QString pictureFile;          // or read from this file at prepare (relative: to the current folder)
    bool keepAspect = true, center = true;
    // Line: from (left, top) to (left + width, top + height).
    QColor color = Qt::black;
    double penWidth = 1;
    // Barcode.
    QString symbology = QStringLiteral("Code128");
    bool showText = true;

    int line = 0;                 // line in the template file, for messages (0: made by code)
};

struct Band {
    BandType type = BandType::MasterData;
    QString name;
    double height = 20;           // units
    QString dataset;              // MasterData: the report name of its dataset (empty: printed once)
    std::vector<Object> objects;
    int line = 0;
};

struct Page {
    QString name = QStringLiteral("Page1");
    double width = 210, height = 297;                    // mm, as the page is printed
    double leftMargin = 10, topMargin = 10, rightMargin = 10, bottomMargin = 10;
    bool landscape = false;
    bool endlessHeight = false;   // one page as tall as its content (receipt printers)
    std::vector<Band> bands;
    int line = 0;
};

struct PrintOptions {
    QString printer = QStringLiteral("Default");   // "Default": the current printer
    int copies = 1;
    bool showDialog = true;
    bool operator==(const PrintOptions&) const = default;
};

struct Variable {
    QString name;
    QString value;                // an expression: a string constant is written 'text', '' for an apostrophe
};

struct Template {
    QString name;
    PrintOptions printOptions;
    std::vector<Variable> variables;
    std::vector<Page> pages;
};

// ---- prepared pages -----------------------------------------------------------------------------------------

// The encoded form of a barcode: bars as rectangles in a box of size `width` x `height` (modules), and
// whether it is a matrix symbol (kept square when drawn).
struct BarcodeShape {
    double width = 0, height = 0;
    std::vector<QRectF> bars;
    bool matrix = false;
};

struct PreparedItem {
    enum Kind { Text, Picture, Line, Barcode };
    Kind kind = Text;
    BandType band = BandType::MasterData;
    QString objectName;
    QRectF rect;                  // units from the page's top-left corner
    // Text: the whole text, its lines as laid out, and for one-value memos the value (spreadsheet cells).
    QString text;
    QStringList lines;
    QVariant value;
    int decimals = -1;            // decimals of a formatted number; -1: general
    FontSpec font;
    HAlign halign = HAlign::Left;
    VAlign valign = VAlign::Top;
    Frame frame;
    QColor fill;
    // Picture.
    QImage image;
    bool keepAspect = true, center = true;
    // Line.
    QColor color = Qt::black;
    double penWidth = 1;
    // Barcode (its text in `text`, drawn below the bars when showText).
    std::shared_ptr<const BarcodeShape> barcode;
    bool showText = true;
};

struct PreparedPage {
    double widthMm = 210, heightMm = 297;
    bool landscape = false;
    std::vector<PreparedItem> items;
};

class ExportFilter;
class Designer;

// ---- the report ---------------------------------------------------------------------------------------------

class Report : public QObject {
    Q_OBJECT
public:
    explicit Report(QObject* parent = nullptr);
    ~Report() override;

    // Datasets the templates can use (not owned; a link must outlive its registration).
    void addDataset(DatasetLink* link);
    void removeDataset(DatasetLink* link);
    DatasetLink* findDataset(const QString& userName) const;   // ignoring case
    const std::vector<DatasetLink*>& datasets() const { return links_; }

    // Export filters that the preview offers (not owned). Without any, the preview offers its own set.
    void addExportFilter(ExportFilter* filter);
    const std::vector<ExportFilter*>& exportFilters() const { return filters_; }
    // The designer whose options new pages take (not owned; may be none).
    void setDesigner(Designer* designer) { designer_ = designer; }
    Designer* designer() const { return designer_; }

    // Loading replaces the whole definition: pages, bands, objects, variables and print options; the prepared
    // pages are dropped. A missing file leaves an empty report and returns false. A file that cannot be read as
    // a template throws ReportError (the report is then empty as well).
    bool loadFromFile(const QString& path);
    void loadFromText(const QByteArray& xml, const QString& pathForMessages = {});
    // Writes the template (atomically: beside the file, then moved into place). Throws ReportError.
    void saveToFile(const QString& path) const;
    QByteArray saveToText() const;
    void clear();

    Template& definition() { return def_; }
    const Template& definition() const { return def_; }
    // The loaded file; the preview also offers it as the name of a saved export.
    QString fileName() const { return fileName_; }
    void setFileName(const QString& name) { fileName_ = name; }
    // The title of what is printed (the caller's, e.g. "Πωλήσεις"; loading clears it). The files that carry a
    // title (PDF, HTML, ODS) take it, else the template's name, else the file's.
    QString title() const { return title_; }
    void setTitle(const QString& title) { title_ = title; }
    QString documentTitle() const;

    Object* findObject(const QString& name);
    Band* findBand(const QString& name);
    QString uniqueName(const QString& base) const;   // base + the lowest free number ("Memo1", "Memo2", ...)

    // Variables: the value is an expression (a string constant is written between apostrophes).
    void setVariable(const QString& name, const QString& expression);
    QString variable(const QString& name) const;

    PrintOptions& printOptions() { return def_.printOptions; }

    // Checks every expression of the template; throws ReportError naming the object.
    void validate() const;
    // Lays the template out into pages; the earlier result is dropped. Throws ReportError.
    void prepare();
    const std::vector<PreparedPage>& preparedPages() const { return pages_; }
    int preparedPageCount() const { return int(pages_.size()); }

    // The engine's current printer (that of platform/print) becomes `name` when such a printer is installed.
    static bool selectPrinter(const QString& name);
    // The printer a print goes to: the template's when installed, else the current one.
    QString targetPrinter() const;
    // Prints the prepared pages as one job, `copies` times over (collated). With the print dialog on, the user
    // first chooses the printer and the copies (cancelling prints nothing). No pages: no job.
    // Throws printing::PrintError.
    void print();
    // Prepares the report and shows it in the preview window, modal.
    void showPreview();
    // Opens the designer on this report, modal.
    void designReport();
    // Writes the prepared pages through the filter (see export.h).
    void exportTo(ExportFilter& filter);

    // Events: the preview window has opened / is closing.
    std::function<void(Report&, QWidget* preview)> onPreview;
    std::function<void(Report&, QWidget* preview)> onClosePreview;

    // Texts of the preview and the designer: "key=value" lines (a language's resource file); a key without a
    // line keeps its English text.
    static void setTexts(const QStringList& lines);
    static QString text(const QString& key, const QString& english);

    // Internal: the evaluation of expressions during prepare (report_engine.cpp).
    struct Engine;

private:
    Template def_;
    QString fileName_;
    QString title_;
    std::vector<DatasetLink*> links_;
    std::vector<ExportFilter*> filters_;
    Designer* designer_ = nullptr;
    std::vector<PreparedPage> pages_;
};

// Names of the band types as the template writes them ("ReportTitle", ...), and back (false: unknown).
QString bandTypeName(BandType t);
bool bandTypeFromName(const QString& name, BandType* t);

// A new page with the designer's defaults.
Page defaultPage(const Designer* designer);

}  // namespace report
