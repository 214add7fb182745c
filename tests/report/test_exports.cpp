// The eight exports of one report, each read back by an independent reader; the encoding settings of the text
// exports; and files that are never left half-written.
#include "tests/report/report_support.h"

#include "platform/report/export.h"
#include "platform/report/xls_writer.h"
#include "tests/support/test_support.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>

#include <sys/stat.h>

namespace rtest {
namespace {

// Exports one two-row sales dataset to each file kind through the shipped template and reads every
// file back with a separate reader: Python scripts, PDF tools or Qt's image reader. It also checks
// the per-name encoding settings of text exports, that a failed export leaves no partial file,
// that a replaced file keeps its mode, and the XLS writer's limits. The script below prints each
// sheet row with its cells joined by |, and floats as repr, so a number cell reads 12.5 where text
// would read 12,50.
const char* xlsxRows = R"(
import sys, openpyxl
ws = openpyxl.load_workbook(sys.argv[1]).active
for row in ws.iter_rows(values_only=True):
    print('|'.join('' if v is None else (repr(v) if isinstance(v, float) else str(v)) for v in row))
)";

// Same output as the xlsx script, for the older format; xlrd marks number cells by type, so only
// those cells are written with repr.
const char* xlsRows = R"(
import sys, xlrd
s = xlrd.open_workbook(sys.argv[1]).sheet_by_index(0)
for r in range(s.nrows):
    print('|'.join(repr(c.value) if c.ctype == xlrd.XL_CELL_NUMBER else str(c.value) for c in s.row(r)))
)";

// Prints three check lines before the rows: the archive's first member with its compression type
// (0 is stored), whether meta.xml names the expected creator and language, and then every table
// row, with repeated cells expanded and text:s runs turned back into spaces.
const char* odsRows = R"(
import sys, zipfile
from odf.opendocument import load
from odf.table import Table, TableRow, TableCell
def text(e):
    out = ''
    for n in e.childNodes:
        if n.nodeType == n.TEXT_NODE:
            out += n.data
        elif n.qname[1] == 's':
            out += ' ' * int(n.getAttribute('c') or 1)
        else:
            out += text(n)
    return out
z = zipfile.ZipFile(sys.argv[1])
first = z.infolist()[0]
print('first:%s:%d' % (first.filename, first.compress_type))
meta = z.read('meta.xml').decode()
print('creator:' + ('QVM OVTA' if '<dc:creator>QVM OVTA</dc:creator>' in meta else '?'))
print('language:' + ('en' if '<dc:language>en</dc:language>' in meta else '?'))
doc = load(sys.argv[1])
for t in doc.spreadsheet.getElementsByType(Table):
    for row in t.getElementsByType(TableRow):
        cells = []
        for c in row.getElementsByType(TableCell):
            n = int(c.getAttribute('numbercolumnsrepeated') or 1)
            v = repr(float(c.getAttribute('value'))) if c.getAttribute('valuetype') == 'float' else text(c)
            cells += [v] * n
        print('|'.join(cells))
)";

// Collects the text between tags, one piece per line, reading the file as UTF-8.
const char* htmlText = R"(
import sys
from html.parser import HTMLParser
class P(HTMLParser):
    def __init__(self):
        super().__init__(); self.out = []
    def handle_data(self, d): self.out.append(d)
p = P(); p.feed(open(sys.argv[1], encoding='utf-8').read()); print('\n'.join(p.out))
)";

class Exports : public ReportTest {
protected:
    void SetUp() override
    {
        ReportTest::SetUp();
        ds.setObjectName(QStringLiteral("sales"));
        ds.addField(QStringLiteral("doc"), kndb::FieldType::Integer);
        ds.addField(QStringLiteral("name"), kndb::FieldType::String, kndb::FieldKind::Data, 40);
        ds.addField(QStringLiteral("total"), kndb::FieldType::Float);
        ds.open();
        // The totals are 12.5 + 25.25 = 37.75, printed as 12,50, 25,25 and 37,75; the Greek name
        // checks non-Latin text in every format.
        rows({{1, "Alpha", 12.5}, {2, "Βήτα", 25.25}});
        QDir().mkpath(cur + QStringLiteral("out"));
    }
    struct Row {
        int doc;
        const char* name;
        double total;
    };
    void rows(std::initializer_list<Row> list)
    {
        for (const Row& r : list) {
            // Each row is appended, filled and posted before the next append.
            ds.append();
            ds.fieldByName(QStringLiteral("doc")).setAsInteger(r.doc);
            ds.fieldByName(QStringLiteral("name")).setAsString(QString::fromUtf8(r.name));
            ds.fieldByName(QStringLiteral("total")).setAsFloat(r.total);
            ds.post();
        }
    }
    QString exported(const QString& name)
    {
        const QString path = cur + QStringLiteral("out/") + name;
        // An output path in place of a printer name makes the builder export to the file kind of
        // its extension instead of printing.
        dm->print_create_fields(&ds, QStringLiteral("Πωλήσεις"), QStringLiteral("sales_common.fr3"), path, {});
        return path;
    }
    // Files left in the output folder other than the targets (hidden parts of a write).
    QStringList leftovers() const
    {
        // Hidden .part files sit next to a target while it is being written; any that remain mean
        // a write was left unfinished.
        return QDir(cur + QStringLiteral("out")).entryList({QStringLiteral(".*.part")}, QDir::Files | QDir::Hidden);
    }
    kndb::MemTable ds;
};

TEST_F(Exports, Pdf)
{
    const QString pdf = exported(QStringLiteral("report.pdf"));
    // The copy goes outside the temporary folder, so it remains after the test for a look at the
    // page.
    QDir().mkpath(QStringLiteral("/tmp/report_shots"));
    QFile::remove(QStringLiteral("/tmp/report_shots/list.pdf"));
    QFile::copy(pdf, QStringLiteral("/tmp/report_shots/list.pdf"));
    // The file's own first bytes must carry the version, checked apart from the reader's report
    // below.
    EXPECT_EQ(QByteArray("%PDF-1.7"), get(QStringLiteral("out/report.pdf")).left(8));
    EXPECT_EQ(QStringLiteral("1.7"), pdf_info(pdf, QStringLiteral("PDF version")));
    EXPECT_EQ(QStringLiteral("QVM OVTA"), pdf_info(pdf, QStringLiteral("Creator")));
    // The report's title, not the shared template's name.
    EXPECT_EQ(QStringLiteral("Πωλήσεις"), pdf_info(pdf, QStringLiteral("Title")));
    const QString text = pdf_text(pdf);
    for (const char* t : {"Πωλήσεις", "name", "total", "Alpha", "Βήτα", "12,50", "25,25", "37,75"})
        EXPECT_TRUE(text.contains(QString::fromUtf8(t))) << t;
    // No print job: an export is not a print.
    EXPECT_TRUE(jobs().isEmpty());
}

TEST_F(Exports, Xlsx)
{
    const QString rows = python(QString::fromLatin1(xlsxRows), {exported(QStringLiteral("report.xlsx"))});
    EXPECT_TRUE(rows.contains(QStringLiteral("Πωλήσεις"))) << rows.toStdString();
    EXPECT_TRUE(rows.contains(QStringLiteral("\nname|total"))) << rows.toStdString();
    // Numbers are number cells.
    EXPECT_TRUE(rows.contains(QStringLiteral("\nAlpha|12.5"))) << rows.toStdString();
    // The trailing bar shows a further cell after the total on that row; the total row starts with
    // an empty cell, as in "|37.75".
    EXPECT_TRUE(rows.contains(QStringLiteral("\nΒήτα|25.25|"))) << rows.toStdString();
    EXPECT_TRUE(rows.contains(QStringLiteral("\n|37.75"))) << rows.toStdString();
}

TEST_F(Exports, Xls)
{
    const QString path = exported(QStringLiteral("report.xls"));
    // The file must start with the signature of the legacy workbook format.
    EXPECT_EQ(QByteArray("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8), get(QStringLiteral("out/report.xls")).left(8));
    const QString rows = python(QString::fromLatin1(xlsRows), {path});
    EXPECT_TRUE(rows.contains(QStringLiteral("Πωλήσεις"))) << rows.toStdString();
    EXPECT_TRUE(rows.contains(QStringLiteral("\nname|total"))) << rows.toStdString();
    EXPECT_TRUE(rows.contains(QStringLiteral("\nAlpha|12.5"))) << rows.toStdString();
    EXPECT_TRUE(rows.contains(QStringLiteral("\nΒήτα|25.25|"))) << rows.toStdString();
    EXPECT_TRUE(rows.contains(QStringLiteral("\n|37.75"))) << rows.toStdString();
}

TEST_F(Exports, Ods)
{
    const QString out = python(QString::fromLatin1(odsRows), {exported(QStringLiteral("report.ods"))});
    // The mimetype member must come first and be stored uncompressed, with type 0.
    EXPECT_TRUE(out.startsWith(QStringLiteral("first:mimetype:0\n"))) << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("creator:QVM OVTA\nlanguage:en\n"))) << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("Πωλήσεις"))) << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("\nAlpha|12.5"))) << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("\n|37.75"))) << out.toStdString();
}

TEST_F(Exports, CsvWithByteOrderMarkByDefault)
{
    exported(QStringLiteral("report.csv"));
    const QByteArray bytes = get(QStringLiteral("out/report.csv"));
    // The UTF-8 byte order mark; the lines after it are split on CRLF.
    ASSERT_TRUE(bytes.startsWith("\xEF\xBB\xBF"));
    const QStringList lines = QString::fromUtf8(bytes.mid(3)).split(QStringLiteral("\r\n"));
    // Fields are separated by semicolons and each line ends in two empty fields; numbers come as
    // text with the decimal comma.
    EXPECT_TRUE(lines.contains(QStringLiteral("name;total;;"))) << QString::fromUtf8(bytes).toStdString();
    EXPECT_TRUE(lines.contains(QStringLiteral("Alpha;12,50;;")));
    EXPECT_TRUE(lines.contains(QStringLiteral("Βήτα;25,25;;")));
    // The defaults are written into the personal settings.
    const QString ini = QString::fromUtf8(kntest::readFile(tempcur + QStringLiteral("text_export_encoding.ini")));
    EXPECT_TRUE(ini.contains(QStringLiteral("[report.csv]"))) << ini.toStdString();
    EXPECT_TRUE(ini.contains(QStringLiteral("bom=1")));
}

TEST_F(Exports, EncodingSettingsOfTheFileName)
{
    // Sections are keyed by the output file's name: plain.csv asks for UTF-8 without a mark,
    // ansi.csv asks for a mark without UTF-8, and marked.txt asks only for a mark. report.txt and
    // report.xml have no section.
    kntest::writeFile(tempcur + QStringLiteral("text_export_encoding.ini"),
                      "[plain.csv]\r\nutf8=1\r\nbom=0\r\n[ansi.csv]\r\nutf8=0\r\nbom=1\r\n[marked.txt]\r\nbom=1\r\n");
    exported(QStringLiteral("plain.csv"));
    exported(QStringLiteral("ansi.csv"));
    exported(QStringLiteral("report.txt"));
    exported(QStringLiteral("marked.txt"));
    exported(QStringLiteral("report.xml"));
    EXPECT_FALSE(get(QStringLiteral("out/plain.csv")).startsWith("\xEF\xBB\xBF"));
    EXPECT_TRUE(get(QStringLiteral("out/plain.csv")).contains("Alpha;12,50"));
    // Without UTF-8 no mark is added; the system's code page is UTF-8 here.
    EXPECT_FALSE(get(QStringLiteral("out/ansi.csv")).startsWith("\xEF\xBB\xBF"));
    EXPECT_TRUE(get(QStringLiteral("out/ansi.csv")).contains("Βήτα;25,25"));
    // Text: no mark unless asked for.
    EXPECT_FALSE(get(QStringLiteral("out/report.txt")).startsWith("\xEF\xBB\xBF"));
    EXPECT_TRUE(get(QStringLiteral("out/marked.txt")).startsWith("\xEF\xBB\xBF"));
    const QString text = QString::fromUtf8(get(QStringLiteral("out/report.txt")));
    EXPECT_TRUE(text.contains(QStringLiteral("\r\nAlpha 12,50\r\n"))) << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("\r\n\r\n")));   // no empty lines
    // An xml target gets byte for byte the plain text export.
    EXPECT_EQ(get(QStringLiteral("out/report.txt")), get(QStringLiteral("out/report.xml")));
}

TEST_F(Exports, UnknownOrUpperCaseExtensionWritesNothing)
{
    // Extensions match case-sensitively: CSV and Pdf, the unknown docx and a name with no
    // extension all return without error.
    for (const char* name : {"report.CSV", "report.Pdf", "report.docx", "report"})
        EXPECT_NO_THROW(exported(QString::fromLatin1(name)));
    // Nothing, not even a hidden part file, is written in out/, and no print job is made.
    EXPECT_TRUE(QDir(cur + QStringLiteral("out")).entryList(QDir::Files | QDir::Hidden).isEmpty());
    EXPECT_TRUE(jobs().isEmpty());
}

TEST_F(Exports, Jpeg)
{
    const QString path = exported(QStringLiteral("report.jpg"));
    QImageReader reader(path);
    EXPECT_EQ(QByteArray("jpeg"), reader.format());
    const QImage img = reader.read();
    // A4 at 150 dots per inch.
    EXPECT_NEAR(1240, img.width(), 2);
    EXPECT_NEAR(1754, img.height(), 2);
    // Text is drawn on it: the title's band is not white.
    const QImage title = img.copy(70, 70, 400, 40);
    int dark = 0;
    for (int y = 0; y < title.height(); ++y)
        for (int x = 0; x < title.width(); ++x)
            dark += qGray(title.pixel(x, y)) < 100;
    EXPECT_GT(dark, 200);
    // A one-page report writes no second page file.
    EXPECT_FALSE(QFileInfo::exists(report::JpegExport::pageFile(path, 2)));
}

TEST_F(Exports, JpegOfSeveralPages)
{
    // 60 more rows, 62 in all, push the list past one page.
    for (int i = 0; i < 60; ++i)
        rows({{100 + i, "Γάμμα", 1.0}});
    const QString path = exported(QStringLiteral("long.jpg"));
    ASSERT_GE(dm->frxReport1->preparedPageCount(), 2);
    // Every prepared page has its own image file that Qt can read.
    for (int p = 1; p <= dm->frxReport1->preparedPageCount(); ++p)
        EXPECT_FALSE(QImage(report::JpegExport::pageFile(path, p)).isNull()) << p;
    EXPECT_TRUE(path.endsWith(QStringLiteral("long.jpg")));
    // Later pages take an underscore and the page number before the extension.
    EXPECT_TRUE(report::JpegExport::pageFile(path, 2).endsWith(QStringLiteral("long_2.jpg")));
    EXPECT_TRUE(leftovers().isEmpty());
}

TEST_F(Exports, Html)
{
    const QString path = exported(QStringLiteral("report.html"));
    const QString text = python(QString::fromLatin1(htmlText), {path});
    for (const char* t : {"Πωλήσεις", "Alpha", "12,50", "37,75"})
        EXPECT_TRUE(text.contains(QString::fromUtf8(t))) << t << text.toStdString();
    // Every page a box of the page's own width.
    EXPECT_TRUE(get(QStringLiteral("out/report.html")).contains("class=\"page\" style=\"width:793.70px;height:1122.52px\""));
    EXPECT_TRUE(get(QStringLiteral("out/report.html")).contains(QStringLiteral("<title>Πωλήσεις</title>").toUtf8()));
}

TEST_F(Exports, FailedExportLeavesTheTargetAsItWas)
{
    // The target cannot be replaced (a folder stands there): the error is reported and nothing stays behind.
    QDir().mkpath(cur + QStringLiteral("out/report.pdf/inside"));
    // The export cannot replace a folder, so it throws; the folder and its content stay, and no
    // part file is left.
    EXPECT_THROW(exported(QStringLiteral("report.pdf")), report::ReportError);
    EXPECT_TRUE(QFileInfo(cur + QStringLiteral("out/report.pdf")).isDir());
    EXPECT_TRUE(leftovers().isEmpty());
    // A folder that does not exist.
    EXPECT_THROW(dm->print_create_fields(&ds, QStringLiteral("x"), QStringLiteral("sales_common.fr3"),
                                         cur + QStringLiteral("nowhere/report.xlsx"), {}),
                 report::ReportError);
    // The export does not create the missing folder.
    EXPECT_FALSE(QFileInfo::exists(cur + QStringLiteral("nowhere")));
    // A template that cannot be prepared: the old file stays.
    put(QStringLiteral("out/old.csv"), "old");
    // The division by zero in the memo fails while the report is prepared, before any output is
    // written; broken_common.fr3 resolves to this local template through the language suffix.
    put(QStringLiteral("forms/broken_common_el.fr3"), tmpl(QStringLiteral("<ReportTitle Name=\"T\" Height=\"20\"><Memo Name=\"M\">[1/0]</Memo></ReportTitle>")));
    EXPECT_THROW(dm->print_create_fields(&ds, QStringLiteral("x"), QStringLiteral("broken_common.fr3"), cur + QStringLiteral("out/old.csv"), {}),
                 report::ReportError);
    EXPECT_EQ(QByteArray("old"), get(QStringLiteral("out/old.csv")));
    EXPECT_TRUE(leftovers().isEmpty());
}

TEST_F(Exports, ReplacedFileKeepsItsPermissions)
{
    put(QStringLiteral("out/report.xlsx"), "old");
    // The old file's mode is set before the export replaces the file.
    ASSERT_EQ(0, ::chmod(QFile::encodeName(cur + QStringLiteral("out/report.xlsx")).constData(), 0640));
    exported(QStringLiteral("report.xlsx"));
    struct stat st {};
    ASSERT_EQ(0, ::stat(QFile::encodeName(cur + QStringLiteral("out/report.xlsx")).constData(), &st));
    // Only the permission bits are compared; the file type bits are masked off.
    EXPECT_EQ(0640u, st.st_mode & 07777);
    // The new content is a zip archive, not the old bytes.
    EXPECT_TRUE(get(QStringLiteral("out/report.xlsx")).startsWith("PK"));
    EXPECT_TRUE(leftovers().isEmpty());
}

TEST(XlsWriter, LongTextsAcrossRecordsAndTheFormatsLimits)
{
    QTemporaryDir dir;
    // The writer is used directly, with a Greek sheet name and no report.
    xls::Workbook wb(QStringLiteral("Φύλλο"));
    // 9003 characters, more than one record of the format holds, so the text must continue across
    // records and still read back whole.
    const QString longText = QString(9000, QChar(0x03B1)) + QStringLiteral("end");
    wb.setText(0, 0, longText);
    for (int r = 1; r < 3000; ++r) {
        wb.setText(r, 0, QStringLiteral("γραμμή %1").arg(r));
        wb.setNumber(r, 1, r * 0.5, xls::CellStyle{false, xls::Align::Right, 2});
    }
    // Column 255 is the last one the format allows, which gives 256 columns.
    wb.setText(2999, 255, QStringLiteral("last"));
    const QString path = dir.path() + QStringLiteral("/w.xls");
    kntest::writeFile(path, wb.toBytes());
    const QString out = python(QStringLiteral(R"(
import sys, xlrd
b = xlrd.open_workbook(sys.argv[1]); s = b.sheet_by_index(0)
print(s.name, s.nrows, s.ncols, len(s.cell_value(0, 0)), s.cell_value(0, 0)[-3:], s.cell_value(1500, 0), s.cell_value(1500, 1), s.cell_value(2999, 255))
)"),
                               {path});
    // Row 1500 holds the text γραμμή 1500 and the number 1500 × 0.5 = 750.0.
    EXPECT_EQ(QStringLiteral("Φύλλο 3000 256 9003 end γραμμή 1500 750.0 last\n"), out);
    // Row 65536 and column 256 are each one past the format's limits, so both calls throw.
    EXPECT_THROW(wb.setText(65536, 0, QStringLiteral("x")), xls::XlsError);
    EXPECT_THROW(wb.setNumber(0, 256, 1), xls::XlsError);
}

}  // namespace
}  // namespace rtest
