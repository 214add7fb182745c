// The generic list of a long dataset: on paper every row and the totals are whole, and the spreadsheet files
// of the same list hold its dates as date cells in the shop's date format.
#include "tests/report/report_support.h"

#include "common/qvmtools_text.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace rtest {
namespace {

// Prints a 10 000-row list of names, amounts, days and time stamps through the generic list
// template and compares every printed PDF line with the words expected for its row. It then
// exports the same list to xlsx, xls and ods, and a single Python script reads back the date
// cells, their formats, the first row and the total. SetUp builds the dataset and the expected
// words in one loop, so rows and total describe exactly the data printed.
constexpr int rowCount = 10000;

// Per file kind: how many cells of the day and stamp columns are dates, their formats, the first data row and
// the last number of the amount column (the total).
const char* cellsReader = R"(
import json, sys, datetime
kind, path = sys.argv[1], sys.argv[2]
out = {"day": 0, "stamp": 0, "formats": [], "first": None, "total": None}
def note(day, stamp, dayfmt, stampfmt, first, amount):
    if day: out["day"] += 1
    if stamp: out["stamp"] += 1
    if day and stamp and out["first"] is None:
        out["first"] = first; out["formats"] = [dayfmt, stampfmt]
    if amount is not None: out["total"] = amount
if kind == "xlsx":
    import openpyxl
    ws = openpyxl.load_workbook(path).active
    for r in ws.iter_rows(min_col=1, max_col=4):
        a, b, c, d = r
        isd = lambda x: isinstance(x.value, datetime.datetime)
        note(isd(c), isd(d), c.number_format, d.number_format,
             [a.value, b.value, c.value.isoformat() if isd(c) else None, d.value.isoformat() if isd(d) else None],
             b.value if isinstance(b.value, (int, float)) and not isinstance(b.value, bool) else None)
elif kind == "xls":
    import xlrd
    book = xlrd.open_workbook(path, formatting_info=True)
    s = book.sheet_by_index(0)
    def fmt(r, c):
        return book.format_map[book.xf_list[s.cell_xf_index(r, c)].format_key].format_str
    for r in range(s.nrows):
        row = s.row(r)[:4]
        isd = lambda x: x.ctype == xlrd.XL_CELL_DATE
        iso = lambda x: datetime.datetime(*xlrd.xldate_as_tuple(x.value, book.datemode)).isoformat()
        first = [row[0].value, row[1].value, iso(row[2]) if isd(row[2]) else None, iso(row[3]) if isd(row[3]) else None]
        note(isd(row[2]), isd(row[3]), fmt(r, 2), fmt(r, 3), first,
             row[1].value if row[1].ctype == xlrd.XL_CELL_NUMBER else None)
else:
    from odf.opendocument import load
    from odf.table import Table, TableRow, TableCell
    from odf.text import P
    from odf import teletype
    doc = load(path)
    dstyles = {}
    for st in doc.automaticstyles.childNodes + doc.styles.childNodes:
        if st.qname[1] == 'date-style':
            dstyles[st.getAttribute('name')] = ''.join(
                (ch.qname[1][0] + ('L' if ch.getAttribute('style') == 'long' else '')) if ch.qname[1] != 'text' else teletype.extractText(ch)
                for ch in st.childNodes)
    cstyles = {}
    for st in doc.automaticstyles.childNodes:
        if st.qname[1] == 'style' and st.getAttribute('family') == 'table-cell':
            cstyles[st.getAttribute('name')] = dstyles.get(st.getAttribute('datastylename'), '')
    for t in doc.spreadsheet.getElementsByType(Table):
        for row in t.getElementsByType(TableRow):
            cells = []
            for c in row.getElementsByType(TableCell):
                cells += [c] * int(c.getAttribute('numbercolumnsrepeated') or 1)
            cells = (cells + [None] * 4)[:4]
            isd = lambda x: x is not None and x.getAttribute('valuetype') == 'date'
            val = lambda x: x.getAttribute('datevalue') if isd(x) else None
            a, b, c, d = cells
            amount = float(b.getAttribute('value')) if b is not None and b.getAttribute('valuetype') == 'float' else None
            note(isd(c), isd(d), cstyles.get(c.getAttribute('stylename'), '') if isd(c) else '',
                 cstyles.get(d.getAttribute('stylename'), '') if isd(d) else '',
                 [teletype.extractText(a) if a is not None else None, amount, val(c), val(d)], amount)
print(json.dumps(out))
)";

// Holds three views of one dataset: the MemTable that is printed, the expected words of each
// printed row, and the total as printed text and as a number.
class LongList : public ReportTest {
protected:
    void SetUp() override
    {
        ReportTest::SetUp();
        ds.setObjectName(QStringLiteral("list"));
        ds.addField(QStringLiteral("name"), kndb::FieldType::String, kndb::FieldKind::Data, 30);
        ds.addField(QStringLiteral("amount"), kndb::FieldType::Float);
        ds.addField(QStringLiteral("day"), kndb::FieldType::Date);
        ds.addField(QStringLiteral("stamp"), kndb::FieldType::DateTime);
        ds.open();
        qint64 cents = 0;
        for (int i = 0; i < rowCount; ++i) {
            // Amounts up to 1 000 000,00, the largest first; dates over two years, times from 12:30 on.
            const qint64 c = i == 0 ? 100000000 : (qint64(i) * 7919 * 7919) % 100000000;
            // i % 700 − 300 spreads the days from 300 days before 15/1/2025 to 399 days after it;
            // i = 0 gives 21/3/2024.
            const QDate day = QDate(2025, 1, 15).addDays(i % 700 - 300);
            // The stamp falls on the next day, at 12:30 plus i % 600 minutes and i % 60 seconds: i
            // = 61 gives 13:31:01.
            const QDateTime stamp(day.addDays(1), QTime(12, 30).addSecs(60 * (i % 600) + i % 60));
            ds.append();
            ds.fieldByName(QStringLiteral("name")).setAsString(QStringLiteral("Κωδ%1").arg(i, 5, 10, QLatin1Char('0')));
            ds.fieldByName(QStringLiteral("amount")).setAsFloat(double(c) / 100);
            ds.fieldByName(QStringLiteral("day")).setValue(day);
            ds.fieldByName(QStringLiteral("stamp")).setValue(stamp);
            ds.post();
            // Cents are summed as integers, so the expected total carries no rounding error.
            cents += c;
            // Five words per row, as the PDF text shows them, for example Κωδ00000 1000000,00
            // 21/3/2024 22/3/2024 12:30:00.
            rows.push_back({QStringLiteral("Κωδ%1").arg(i, 5, 10, QLatin1Char('0')), money(c), day.toString(QStringLiteral("d/M/yyyy")),
                            stamp.toString(QStringLiteral("d/M/yyyy")), stamp.toString(QStringLiteral("hh:mm:ss"))});
        }
        total = money(cents);
        totalValue = double(cents) / 100;
        QDir().mkpath(cur + QStringLiteral("out"));
    }
    static QString money(qint64 cents)
    {
        // Whole units, a comma and two cent digits, with no thousands separator: 5 gives 0,05 and
        // 62710561 gives 627105,61; a negative amount gets a leading minus.
        return QStringLiteral("%1%2,%3").arg(cents < 0 ? QStringLiteral("-") : QString()).arg(std::abs(cents) / 100).arg(std::abs(cents) % 100, 2, 10, QLatin1Char('0'));
    }
    QString exported(const QString& name)
    {
        const QString path = cur + QStringLiteral("out/") + name;
        dm->print_create_fields(&ds, QStringLiteral("Κινήσεις"), QStringLiteral("moves_common.fr3"), path, {});
        return path;
    }
    kndb::MemTable ds;
    std::vector<QStringList> rows;   // the words of each row as printed
    QString total;
    double totalValue = 0;
};

TEST_F(LongList, EveryRowAndTheTotalAreWholeOnPaper)
{
    const QString pdf = exported(QStringLiteral("list.pdf"));
    QDir().mkpath(QStringLiteral("/tmp/report_shots"));
    QFile::remove(QStringLiteral("/tmp/report_shots/long_list.pdf"));
    QFile::copy(pdf, QStringLiteral("/tmp/report_shots/long_list.pdf"));
    const QString text = pdf_text(pdf);
    int seen = 0, wrong = 0;
    bool totalSeen = false;
    // Each text line is split into words; only lines whose first word starts with Κωδ count as
    // rows.
    for (const QString& line : text.split(u'\n')) {
        const QStringList words = line.split(u' ', Qt::SkipEmptyParts);
        // The total must stand alone on its line; a total split across lines or joined to other
        // text is not counted.
        if (words.size() == 1 && words.front() == total)
            totalSeen = true;
        if (words.isEmpty() || !words.front().startsWith(QStringLiteral("Κωδ")))
            continue;
        // The row number follows the three-letter prefix: mid(3) of Κωδ00042 gives 42.
        const int i = words.front().mid(3).toInt();
        ++seen;
        // A number outside the list or any differing word counts as wrong; a row printed twice
        // raises seen above rowCount.
        if (i < 0 || i >= rowCount || words != rows[size_t(i)]) {
            // Only the first five wrong rows are reported; the clamp lets an out-of-range number
            // still show a nearby expected row.
            if (++wrong <= 5)
                ADD_FAILURE() << "printed: " << line.toStdString() << "\nexpected: " << rows[size_t(std::clamp(i, 0, rowCount - 1))].join(u' ').toStdString();
        }
    }
    EXPECT_EQ(rowCount, seen);
    EXPECT_EQ(0, wrong);
    EXPECT_TRUE(totalSeen) << "the total " << total.toStdString() << " is not whole on a line of its own";
}

TEST_F(LongList, SpreadsheetsHoldDatesAsDateCells)
{
    // The stamp format is the date mask, a space and the time mask.
    const QString dayFormat = date_mask(), stampFormat = date_mask() + u' ' + time_mask();
    // Guards the shop's date format set by the fixture, which the ods parts below also assume.
    ASSERT_EQ(QStringLiteral("d/M/yyyy"), dayFormat);
    for (const char* kind : {"xlsx", "xls", "ods"}) {
        SCOPED_TRACE(kind);
        const QString file = exported(QStringLiteral("list.") + QLatin1String(kind));
        // The script takes the file kind first and then the path, and prints one JSON object.
        const QJsonObject o = QJsonDocument::fromJson(python(QString::fromLatin1(cellsReader), {QLatin1String(kind), file}).toUtf8()).object();
        ASSERT_FALSE(o.isEmpty());
        // Exactly rowCount cells in each column are dates, one per data row.
        EXPECT_EQ(rowCount, o.value(QStringLiteral("day")).toInt());
        EXPECT_EQ(rowCount, o.value(QStringLiteral("stamp")).toInt());
        const QJsonArray formats = o.value(QStringLiteral("formats")).toArray();
        // ODS writes its date formats as parts: d(ay), M(onth), y(ear) long or short, and the texts between.
        const QStringList expected = QLatin1String(kind) == QLatin1String("ods")
                                         ? QStringList{QStringLiteral("d/m/yL"), QStringLiteral("d/m/yL hL:mL")}
                                         : QStringList{dayFormat, stampFormat};
        EXPECT_EQ(QJsonArray::fromStringList(expected), formats);
        const QJsonArray first = o.value(QStringLiteral("first")).toArray();
        ASSERT_EQ(4, first.size());
        EXPECT_EQ(QStringLiteral("Κωδ00000"), first[0].toString());
        // The first data row holds the largest amount, 1 000 000, as a number.
        EXPECT_DOUBLE_EQ(1000000.0, first[1].toDouble());
        // Row 0's day from SetUp, 21/3/2024, with its stamp on the next day at 12:30:00.
        EXPECT_TRUE(first[2].toString().startsWith(QStringLiteral("2024-03-21"))) << first[2].toString().toStdString();
        EXPECT_TRUE(first[3].toString().startsWith(QStringLiteral("2024-03-22T12:30:00"))) << first[3].toString().toStdString();
        // The last number in the amount column is the summary total.
        EXPECT_NEAR(totalValue, o.value(QStringLiteral("total")).toDouble(), 0.001);
    }
}

}  // namespace
}  // namespace rtest
