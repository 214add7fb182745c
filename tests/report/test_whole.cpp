// Values are drawn whole: a number, a date or a word wider than its box is never broken into pieces or cut, in
// the PDF (read by pdftotext), in the HTML's text, and in the lines every device draws (print, preview, JPEG);
// text wraps only between words, and a box too short for its text says so.
#include "tests/report/report_support.h"

#include "platform/report/export.h"
#include "platform/report/report.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

namespace rtest {
namespace {

// The text nodes of an HTML file, one a line.
const char* htmlTexts = R"(
import sys
from html.parser import HTMLParser
class P(HTMLParser):
    def __init__(self):
        super().__init__(); self.out = []; self.skip = False
    def handle_starttag(self, tag, a): self.skip = tag in ('style', 'title')
    def handle_endtag(self, tag): self.skip = False
    def handle_data(self, d):
        if not self.skip and d.strip(): self.out.append(d)
p = P(); p.feed(open(sys.argv[1], encoding='utf-8').read()); print('\n'.join(p.out))
)";

// The lines of a text, each without its surrounding blanks, the empty ones left out.
QStringList trimmedLines(const QString& text)
{
    QStringList out;
    for (const QString& l : text.split(u'\n'))
        if (!l.trimmed().isEmpty())
            out << l.trimmed();
    return out;
}

struct Layout {
    const char* name;
    double width;       // units
    double height;
    const char* font;
    double size;
};

void PrintTo(const Layout& l, std::ostream* os) { *os << l.name; }

// One value in its column; the other columns of its row are empty.
struct Value {
    const char* field;
    QVariant value;
    const char* printed;
};

class WholeValues : public ReportTest, public ::testing::WithParamInterface<Layout> {
protected:
    void SetUp() override
    {
        ReportTest::SetUp();
        ds.setObjectName(QStringLiteral("whole"));
        ds.addField(QStringLiteral("i"), kndb::FieldType::Integer);
        ds.addField(QStringLiteral("f"), kndb::FieldType::Float);
        ds.addField(QStringLiteral("n"), kndb::FieldType::Float);
        ds.addField(QStringLiteral("d"), kndb::FieldType::Date);
        ds.addField(QStringLiteral("t"), kndb::FieldType::DateTime);
        ds.addField(QStringLiteral("m"), kndb::FieldType::DateTime);
        ds.addField(QStringLiteral("w"), kndb::FieldType::String, kndb::FieldKind::Data, 60);
        ds.open();
        link = std::make_unique<report::DatasetLink>(QStringLiteral("whole"), &ds);
        r.addDataset(link.get());
    }
    kndb::MemTable ds;
    std::unique_ptr<report::DatasetLink> link;
    report::Report r;
};

TEST_P(WholeValues, NumbersDatesAndWordsAreDrawnWholeOnOneLine)
{
    const Layout& l = GetParam();
    const Value values[] = {
        {"i", 7, "7"},
        {"i", 1234567, "1234567"},
        {"i", -42, "-42"},
        {"f", 1234.5, "1234,50"},
        {"f", 3703.52, "3703,52"},
        {"f", 1000000.0, "1000000,00"},
        {"f", -1234.5, "-1234,50"},
        {"f", 12.345, "12,35"},
        {"n", 1000000.0, "1.000.000,00"},
        {"n", -1234567.89, "-1.234.567,89"},
        {"d", QDate(2025, 1, 15), "15/1/2025"},
        {"d", QDate(2024, 12, 31), "31/12/2024"},
        {"t", QDateTime(QDate(2025, 1, 15), QTime(12, 30)), "15/1/2025 12:30:00"},
        {"m", QDateTime(QDate(2025, 12, 31), QTime(23, 59)), "31/12/2025 23:59"},
        {"w", QStringLiteral("Ηλεκτροεγκεφαλογράφημα"), "Ηλεκτροεγκεφαλογράφημα"},
        {"w", QStringLiteral("12,345"), "12,345"},
    };
    for (const Value& v : values) {
        ds.append();
        ds.fieldByName(QString::fromLatin1(v.field)).setValue(v.value);
        ds.post();
    }
    // One column a field, side by side, each of the layout's width, in one band of one line's height.
    const QString fields = QStringLiteral("ifndtmw");
    QString memos;
    for (int k = 0; k < fields.size(); ++k) {
        const QChar f = fields.at(k);
        const QString format = f == u'f' ? QStringLiteral("%2.2f") : f == u'n' ? QStringLiteral("%2.2n") : f == u'm' ? QStringLiteral("dd/mm/yyyy hh:nn") : QString();
        memos += QStringLiteral("<Memo Name=\"M%1\" Left=\"%2\" Width=\"%3\" Height=\"%4\" FontName=\"%5\" FontSize=\"%6\" HAlign=\"%7\"%8>"
                                "[whole.\"%1\"]</Memo>\n")
                     .arg(f)
                     .arg(k * l.width)
                     .arg(l.width)
                     .arg(l.height)
                     .arg(QString::fromLatin1(l.font))
                     .arg(l.size)
                     .arg(QString(f == u'w' || f == u'd' ? QStringLiteral("Left") : QStringLiteral("Right")))
                     .arg(format.isEmpty() ? QString() : QStringLiteral(" Format=\"%1\"").arg(format));
    }
    r.loadFromText(tmpl(QStringLiteral("<MasterData Name=\"MasterData1\" Height=\"%1\" Dataset=\"whole\">%2</MasterData>").arg(l.height).arg(memos)),
                   QStringLiteral("whole.fr3"));
    r.prepare();

    // The lines that every device draws (the printer, the preview, the JPEG, the PDF): each value on one line.
    QStringList drawn;
    for (const report::PreparedPage& p : r.preparedPages())
        for (const report::PreparedItem& it : p.items)
            if (it.kind == report::PreparedItem::Text && !it.text.isEmpty()) {
                EXPECT_EQ(1, it.lines.size()) << it.text.toStdString() << " as " << it.lines.join(u'|').toStdString();
                drawn << it.lines.join(u'|');
            }
    QDir().mkpath(cur + QStringLiteral("out"));
    report::PdfExport pdf;
    pdf.showDialog = false;
    pdf.fileName = cur + QStringLiteral("out/whole.pdf");
    ASSERT_TRUE(pdf.exportReport(r));
    report::HtmlExport html;
    html.showDialog = false;
    html.fileName = cur + QStringLiteral("out/whole.html");
    ASSERT_TRUE(html.exportReport(r));
    QDir().mkpath(QStringLiteral("/tmp/report_shots"));
    const QString shot = QStringLiteral("/tmp/report_shots/whole_%1.pdf").arg(QLatin1String(l.name));
    QFile::remove(shot);
    QFile::copy(pdf.fileName, shot);
    const QStringList pdfLines = trimmedLines(pdf_text(pdf.fileName));
    const QStringList htmlLines = trimmedLines(python(QString::fromLatin1(htmlTexts), {html.fileName}));
    for (const Value& v : values) {
        const QString printed = QString::fromUtf8(v.printed);
        EXPECT_TRUE(drawn.contains(printed)) << v.printed << " drawn as: " << drawn.join(u' ').toStdString();
        EXPECT_TRUE(pdfLines.contains(printed)) << v.printed << " in the PDF:\n" << pdfLines.join(u'\n').toStdString();
        EXPECT_TRUE(htmlLines.contains(printed)) << v.printed << " in the HTML:\n" << htmlLines.join(u'\n').toStdString();
    }
    // Nothing else: no stray piece of a value on a line of its own.
    EXPECT_EQ(int(std::size(values)), pdfLines.size()) << pdfLines.join(u'\n').toStdString();
    EXPECT_EQ(int(std::size(values)), htmlLines.size()) << htmlLines.join(u'\n').toStdString();
}

// The generic list's narrowest column (twice the display width, at least 50 units, the engine's default font)
// and the desk's ticket's quantity column.
INSTANTIATE_TEST_SUITE_P(Widths, WholeValues,
                         ::testing::Values(Layout{"list", 50, 40, "Arial", 10}, Layout{"ticket", 44, 16, "DejaVu Sans", 9}),
                         [](const auto& info) { return std::string(info.param.name); });

class Wrapping : public ReportTest {
protected:
    // The PDF text of one memo of that size and stretch.
    QStringList printed(const QString& text, double width, double height, const QString& stretch)
    {
        r.loadFromText(tmpl(QStringLiteral("<ReportTitle Name=\"T\" Height=\"%2\"><Memo Name=\"M\" Width=\"%1\" Height=\"%2\" "
                                           "FontName=\"DejaVu Sans\" FontSize=\"9\" Stretch=\"%3\">%4</Memo></ReportTitle>")
                                .arg(width)
                                .arg(height)
                                .arg(stretch, text.toHtmlEscaped())),
                       QStringLiteral("wrap.fr3"));
        r.prepare();
        QDir().mkpath(cur + QStringLiteral("out"));
        report::PdfExport pdf;
        pdf.showDialog = false;
        pdf.fileName = cur + QStringLiteral("out/wrap.pdf");
        EXPECT_TRUE(pdf.exportReport(r));
        return trimmedLines(pdf_text(pdf.fileName));
    }
    report::Report r;
};

TEST_F(Wrapping, LinesBreakOnlyBetweenWordsAndACutBoxIsMarked)
{
    const QString text = QStringLiteral("Σουβλάκι χοιρινό Ηλεκτροεγκεφαλογράφημα με πίτα, ντομάτα, κρεμμύδι και 1.234,50 τζατζίκι");
    const QStringList words = text.split(u' ');
    // Grown to its text: every word whole, in order, the long one alone on its line.
    const QStringList grown = printed(text, 90, 16, QStringLiteral("Grow"));
    EXPECT_GT(grown.size(), 3);
    EXPECT_EQ(words, grown.join(u' ').split(u' ')) << grown.join(u'\n').toStdString();
    EXPECT_TRUE(grown.contains(QStringLiteral("Ηλεκτροεγκεφαλογράφημα"))) << grown.join(u'\n').toStdString();
    // Two lines' room: the first two lines as grown, the second ending in a mark that more is left out.
    const QStringList cut = printed(text, 90, 30, QStringLiteral("None"));
    ASSERT_EQ(2, cut.size()) << cut.join(u'\n').toStdString();
    EXPECT_EQ(grown.at(0), cut.at(0));
    EXPECT_TRUE(cut.at(1).endsWith(QStringLiteral("…"))) << cut.at(1).toStdString();
    EXPECT_EQ(grown.at(1), cut.at(1).chopped(1).trimmed());
    // What fits is not marked.
    EXPECT_EQ(QStringList{QStringLiteral("Σουβλάκι")}, printed(QStringLiteral("Σουβλάκι"), 90, 16, QStringLiteral("None")));
}

}  // namespace
}  // namespace rtest
