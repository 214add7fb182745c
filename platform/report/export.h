#pragma once
// Export filters: the prepared pages of a report written to a file.
//
// Every filter writes beside the target (a hidden ".name.XXXXXX.part" file in the same folder) and moves the
// finished file into place, so the target never holds half a file: a failed export leaves the folder as it was.
// A replaced file keeps its permissions; a new one gets the usual ones (0666 less the umask).
//
// The spreadsheet and text exports (xls, xlsx, ods, csv, txt/xml) lay the pages out as one continuous table:
// texts become cells of rows and columns found from their positions; page headers are kept from the first page
// only and page footers from the last page only. PDF, JPEG and HTML keep the pages as they are drawn.
#include "platform/report/report.h"

#include <QObject>
#include <functional>

class QWidget;

namespace report {

// The mode a file written beside `target` takes when it replaces it: the target's own, or for a new file 0666
// less the umask. Shared by every writer that moves its finished file into place.
unsigned replacing_mode(const QString& target);

class ExportFilter : public QObject {
    Q_OBJECT
public:
    explicit ExportFilter(QObject* parent = nullptr) : QObject(parent) {}

    QString fileName;              // the target
    bool showDialog = true;        // ask for the target first (in the preview)
    bool overwritePrompt = false;  // that dialog confirms replacing a file
    bool openAfterExport = false;  // never used: nothing opens the file afterwards
    bool useFileCache = true;      // kept for the settings' sake: pages are always held in memory
    bool showProgress = true;      // kept for the settings' sake
    // The last touch of the finished file (under its temporary name) before it takes its place.
    std::function<void(const QString& written)> beforeCommit;

    virtual QString extension() const = 0;     // ".pdf"
    virtual QString description() const = 0;  // "PDF file"

    // Writes the report's prepared pages to fileName; with showDialog, asks for the name first (false when the
    // user cancels). An empty report writes nothing. Throws ReportError.
    bool exportReport(const Report& report, QWidget* parent = nullptr);

protected:
    // Writes the whole file at `path` (the temporary one). `target` is where it goes.
    virtual void write(const Report& report, const QString& path, const QString& target) = 0;
    // Writes one more file beside the target in the same safe way (JPEG pages after the first).
    void writeBeside(const QString& target, const std::function<void(const QString& path)>& writer);
};

class PdfExport : public ExportFilter {
    Q_OBJECT
public:
    using ExportFilter::ExportFilter;
    QString creator = QStringLiteral("QVM OVTA");
    int quality = 95;               // pictures are kept lossless
    bool printable = true, modifiable = true, copyable = true, annotatable = true;   // the file is not protected
    QString extension() const override { return QStringLiteral(".pdf"); }
    QString description() const override { return Report::text(QStringLiteral("export_pdf"), QStringLiteral("PDF file")); }
protected:
    void write(const Report& report, const QString& path, const QString& target) override;
};

class XlsxExport : public ExportFilter {
    Q_OBJECT
public:
    using ExportFilter::ExportFilter;
    bool picturesAsPng = true;
    QString extension() const override { return QStringLiteral(".xlsx"); }
    QString description() const override { return Report::text(QStringLiteral("export_xlsx"), QStringLiteral("Excel workbook")); }
protected:
    void write(const Report& report, const QString& path, const QString& target) override;
};

// Excel 97-2003 (BIFF8), one sheet. Pictures are not written in this format.
class BiffExport : public ExportFilter {
    Q_OBJECT
public:
    using ExportFilter::ExportFilter;
    bool singleSheet = true;
    bool pictures = true;
    double rowHeightScale = 1.0;
    QString extension() const override { return QStringLiteral(".xls"); }
    QString description() const override { return Report::text(QStringLiteral("export_xls"), QStringLiteral("Excel 97-2003 workbook")); }
protected:
    void write(const Report& report, const QString& path, const QString& target) override;
};

class OdsExport : public ExportFilter {
    Q_OBJECT
public:
    using ExportFilter::ExportFilter;
    bool picturesAsPng = true;
    bool background = true;
    QString creator = QStringLiteral("QVM OVTA");
    QString language = QStringLiteral("en");
    QString extension() const override { return QStringLiteral(".ods"); }
    QString description() const override { return Report::text(QStringLiteral("export_ods"), QStringLiteral("OpenDocument spreadsheet")); }
protected:
    void write(const Report& report, const QString& path, const QString& target) override;
};

// Rows of cells separated by `separator`, lines ending in CR LF; a cell holding the separator, a quote or a
// line break is quoted. Written as UTF-8 (with utf8 off as well: the system's code page is UTF-8 here).
class CsvExport : public ExportFilter {
    Q_OBJECT
public:
    using ExportFilter::ExportFilter;
    QString separator = QStringLiteral(";");
    bool utf8 = true;
    bool oemCodepage = false;
    QString extension() const override { return QStringLiteral(".csv"); }
    QString description() const override { return Report::text(QStringLiteral("export_csv"), QStringLiteral("CSV file")); }
protected:
    void write(const Report& report, const QString& path, const QString& target) override;
};

// The texts row by row, the texts of one row one blank apart; no page breaks, no frames, no empty lines.
class SimpleTextExport : public ExportFilter {
    Q_OBJECT
public:
    using ExportFilter::ExportFilter;
    bool pageBreaks = false, frames = false, emptyLines = false;
    bool utf8 = true;
    QString extension() const override { return QStringLiteral(".txt"); }
    QString description() const override { return Report::text(QStringLiteral("export_txt"), QStringLiteral("Text file")); }
protected:
    void write(const Report& report, const QString& path, const QString& target) override;
};

// Each page as a picture; the first page at the target, page n (from 2) beside it as "<name>_<n>.jpg".
class JpegExport : public ExportFilter {
    Q_OBJECT
public:
    using ExportFilter::ExportFilter;
    int quality = 90;
    int resolution = 150;   // dots per inch
    QString extension() const override { return QStringLiteral(".jpg"); }
    QString description() const override { return Report::text(QStringLiteral("export_jpg"), QStringLiteral("JPEG picture")); }
    static QString pageFile(const QString& target, int page);   // page 1: the target itself
protected:
    void write(const Report& report, const QString& path, const QString& target) override;
};

// One HTML file: every page a box of fixed width, each text at its place; pictures as PNG inside the file.
class HtmlExport : public ExportFilter {
    Q_OBJECT
public:
    using ExportFilter::ExportFilter;
    bool fixedWidth = true, emptyLines = true, picturesAsPng = true, printButton = false;
    QString extension() const override { return QStringLiteral(".html"); }
    QString description() const override { return Report::text(QStringLiteral("export_html"), QStringLiteral("HTML page")); }
protected:
    void write(const Report& report, const QString& path, const QString& target) override;
};

// The layer's own eight filters (the preview offers them when the report has none registered).
std::vector<std::unique_ptr<ExportFilter>> standardFilters();

}  // namespace report
