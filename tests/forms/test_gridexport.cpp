// Grid export read back by readers that are not ours (openpyxl and xlrd of Debian's Python, the CSV bytes),
// and the print copy of a grid.
#include "tests/forms/forms_support.h"

#include "common/qvmtools.h"
#include "common/formats/qvmnumbers.h"
#include "datamodule/forms/dbsp_gridexport.h"
#include "platform/db/db.h"
#include "platform/grid/dbgrid.h"
#include "datamodule/forms/pwp.h"

#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QJsonArray>
#include <QJsonObject>
#include <QProgressBar>
#include <gtest/gtest.h>

#include <cmath>
#include <ctime>
#include <random>
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>

using namespace formstest;

namespace {

// Every cell of the first sheet as JSON: rows of values (dates as ISO text), the first row's fill, the number
// formats of row 2 and the column widths.
const char* xlsx_reader = R"(
import json, sys, datetime, openpyxl
wb = openpyxl.load_workbook(sys.argv[1])
ws = wb.worksheets[0]
def v(c):
    x = c.value
    return x.isoformat() if isinstance(x, (datetime.datetime, datetime.date)) else x
rows = [[v(c) for c in r] for r in ws.iter_rows()] if ws.max_row > 1 or ws['A1'].value is not None else []
fill = ws['A1'].fill.fgColor.rgb if rows else None
formats = [c.number_format for c in ws[2]] if len(rows) > 1 else []
widths = {k: round(d.width, 2) for k, d in ws.column_dimensions.items() if d.width}
print(json.dumps({"rows": rows, "fill": fill, "formats": formats, "widths": widths}))
)";

const char* xls_reader = R"(
import json, sys, xlrd
book = xlrd.open_workbook(sys.argv[1], formatting_info=True)
sh = book.sheet_by_index(0)
def v(c):
    if c.ctype == xlrd.XL_CELL_DATE:
        return "date:" + "-".join(str(p) for p in xlrd.xldate_as_tuple(c.value, book.datemode))
    if c.ctype == xlrd.XL_CELL_EMPTY or c.ctype == xlrd.XL_CELL_BLANK:
        return None
    return c.value
rows = [[v(sh.cell(r, c)) for c in range(sh.ncols)] for r in range(sh.nrows)]
fill = None
if sh.nrows:
    xf = book.xf_list[sh.cell_xf_index(0, 0)]
    fill = book.colour_map.get(xf.background.pattern_colour_index)
print(json.dumps({"rows": rows, "fill": fill}))
)";

class GridExport : public FormsTest {
protected:
    void SetUp() override
    {
        FormsTest::SetUp();
        start_full();
        format_settings fs = formats();
        fs.decimal_separator = ',';
        fs.short_date_format = "dd/mm/yyyy";
        fs.short_time_format = "hh:nn";
        set_formats(fs);
        query = std::make_unique<kndb::Query>(dm->EDatabase);
        query->setName("export_test");
        grid = std::make_unique<TDBGrid>();
        grid->resize(800, 300);
    }
    void TearDown() override
    {
        grid.reset();
        query.reset();
        FormsTest::TearDown();
    }
    // Two records (the second with empty dates) or none; the grid's columns: one hidden, one without a field.
    void load(bool rows)
    {
        query->sql().clear();
        query->sql() << "select cast('Σουβλάκι; \"μερίδα\"' as varchar(40)) \"name\", 7 \"hidden_col\","
                        " cast(2.345 as double precision) \"price\", cast(12 as integer) \"num\","
                        " cast('2024-05-03' as date) \"day\", cast('2024-05-03 12:30:00' as timestamp) \"stamp\""
                        " from rdb$database"
                     << "union all select 'Πίτα', 8, cast(-1.5 as double precision), 0, null, null from rdb$database"
                     << (rows ? QString() : QString("where 1 = 0"));
        if (!rows) {
            query->sql().clear();
            query->sql() << "select cast('x' as varchar(40)) \"name\", 7 \"hidden_col\", cast(2.345 as double precision) \"price\","
                            " 1 \"num\", current_date \"day\", current_timestamp \"stamp\" from rdb$database where 1 = 0";
        }
        query->open();
        query->fieldByName("price").displayFormat = "0.00";
        grid->setDataset(query.get());
        grid->setColumns({"name", "hidden_col", "price", "nosuch", "num", "day", "stamp"},
                         {"Όνομα", "Κρυφή", "Τιμή", "Καμία", "Αριθμός", "Ημέρα", "Στιγμή"}, {150, 60, 82, 40, 60, 90, 120});
        grid->setColumnHidden(1, true);
    }
    QJsonObject read(const char* script, const QString& file)
    {
        QString error;
        const QJsonDocument d = python_json(script, {file}, &error);
        EXPECT_TRUE(error.isEmpty()) << error.toStdString();
        return d.object();
    }
    QString file(const QString& name) const { return dir.path() + "/" + name; }

    std::unique_ptr<kndb::Query> query;
    std::unique_ptr<TDBGrid> grid;
};

QJsonArray row(std::initializer_list<QJsonValue> v) { return QJsonArray(v); }

TEST_F(GridExport, XlsxReadBackByOpenpyxl)
{
    if (!python_has("openpyxl"))
        GTEST_SKIP() << "python3-openpyxl is not installed";
    load(true);
    dm->export_dbgrid_to_xls(grid.get(), file("sales.xlsx"));
    EXPECT_TRUE(query->eof());   // the dataset stays after its last record
    const QJsonObject o = read(xlsx_reader, file("sales.xlsx"));
    const QJsonArray rows = o["rows"].toArray();
    ASSERT_EQ(3, rows.size());
    EXPECT_EQ(row({"Όνομα", "Τιμή", "Αριθμός", "Ημέρα", "Στιγμή"}), rows[0].toArray());
    EXPECT_EQ(row({"Σουβλάκι; \"μερίδα\"", 2.35, 12, "2024-05-03T00:00:00", "2024-05-03T12:30:00"}), rows[1].toArray());
    EXPECT_EQ(row({"Πίτα", -1.5, 0, QJsonValue(), QJsonValue()}), rows[2].toArray());
    EXPECT_EQ("FFD8E4BC", o["fill"].toString());
    const QJsonArray formats = o["formats"].toArray();
    EXPECT_EQ("dd/MM/yyyy", formats[3].toString());
    EXPECT_EQ("dd/MM/yyyy HH:mm", formats[4].toString());
    // Pixels to character widths as the library converts them: 150 pixels are 20.71 characters (plus padding).
    EXPECT_NEAR(20.71, o["widths"].toObject()["A"].toDouble(), 0.75);

    // Unrounded with [General] no_decimals 1.
    personal("General", "no_decimals", "1");
    dm->export_dbgrid_to_xls(grid.get(), file("sales.xlsx"));
    EXPECT_EQ(2.345, read(xlsx_reader, file("sales.xlsx"))["rows"].toArray()[1].toArray()[1].toDouble());
}

TEST_F(GridExport, XlsReadBackByXlrd)
{
    if (!python_has("xlrd"))
        GTEST_SKIP() << "python3-xlrd is not installed";
    load(true);
    for (const char* name : {"sales.xls", "sales.dat"}) {
        SCOPED_TRACE(name);
        dm->export_dbgrid_to_xls(grid.get(), file(name));
        QFile f(file(name));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(QByteArray("\xD0\xCF\x11\xE0", 4), f.read(4));   // any other extension: Excel 97-2003
        const QJsonObject o = read(xls_reader, file(name));
        const QJsonArray rows = o["rows"].toArray();
        ASSERT_EQ(3, rows.size());
        EXPECT_EQ(row({"Όνομα", "Τιμή", "Αριθμός", "Ημέρα", "Στιγμή"}), rows[0].toArray());
        EXPECT_EQ(row({"Σουβλάκι; \"μερίδα\"", 2.35, 12, "date:2024-5-3-0-0-0", "date:2024-5-3-12-30-0"}),
                  rows[1].toArray());
        EXPECT_EQ(row({"Πίτα", -1.5, 0, QJsonValue(), QJsonValue()}), rows[2].toArray());
        EXPECT_EQ(row({216, 228, 188}), o["fill"].toArray());
    }
}

TEST_F(GridExport, CsvBytesInUpperCaseExtension)
{
    load(true);
    for (const char* no_decimals : {"0", "1"}) {
        SCOPED_TRACE(no_decimals);
        personal("General", "no_decimals", no_decimals);
        dm->export_dbgrid_to_xls(grid.get(), file("SALES.CSV"));
        QFile f(file("SALES.CSV"));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QString price = QString(no_decimals) == "1" ? "2,345" : "2,35";
        EXPECT_EQ(QByteArray("\xEF\xBB\xBF") + QString("Όνομα;Τιμή;Αριθμός;Ημέρα;Στιγμή\r\n"
                                                       "\"Σουβλάκι; \"\"μερίδα\"\"\";" + price + ";12;03/05/2024;03/05/2024 12:30\r\n"
                                                       "Πίτα;-1,5;0;;\r\n").toUtf8(),
                  f.readAll());
    }
}

TEST_F(GridExport, AnEmptyDatasetGivesNoHeaderRow)
{
    load(false);
    dm->export_dbgrid_to_xls(grid.get(), file("empty.csv"));
    QFile f(file("empty.csv"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(QByteArray("\xEF\xBB\xBF"), f.readAll());
    if (python_has("openpyxl")) {
        dm->export_dbgrid_to_xls(grid.get(), file("empty.xlsx"));
        EXPECT_TRUE(read(xlsx_reader, file("empty.xlsx"))["rows"].toArray().isEmpty());
    }
    if (python_has("xlrd")) {
        dm->export_dbgrid_to_xls(grid.get(), file("empty.xls"));
        EXPECT_TRUE(read(xls_reader, file("empty.xls"))["rows"].toArray().isEmpty());
    }
    // A blank name saves nothing.
    dm->export_dbgrid_to_xls(grid.get(), "  ");
    EXPECT_FALSE(QFile::exists(dir.path() + "/  "));
}

TEST_F(GridExport, ColumnsInTheGridsOrderAndTheProgressWindow)
{
    load(true);
    // The user moved "day" in front.
    grid->horizontalHeader()->moveSection(5, 0);
    auto progress = std::make_unique<Tpw>();
    pw->progress_window("export", pp_open, 10, false);
    dm->export_dbgrid_to_xls(grid.get(), file("moved.csv"));
    EXPECT_EQ(2, pw->pb->value());   // one step a record
    pw->progress_window({}, pp_close, 0, false);
    QFile f(file("moved.csv"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QString csv = QString::fromUtf8(f.readAll());
    EXPECT_TRUE(csv.startsWith(QString("\xEF\xBB\xBFΗμέρα;Όνομα;Τιμή"))) << csv.toStdString();
    // An export of its own opens and closes the window.
    dm->export_dbgrid_to_xls(grid.get(), file("moved.csv"));
    EXPECT_FALSE(pw->isVisible());
    progress.reset();
    // A file that cannot be written reaches the caller.
    EXPECT_THROW(dm->export_dbgrid_to_xls(grid.get(), dir.path() + "/no/such/folder/x.xlsx"), GridExportError);
    EXPECT_THROW(dm->export_dbgrid_to_xls(grid.get(), dir.path() + "/no/such/folder/x.csv"), GridExportError);
}

// A workbook that cannot be written whole leaves the file it was to replace as it was: the export writes beside
// the target and moves the finished file into place. (Files may grow only to 4 KB while it runs.)
TEST_F(GridExport, AFailedXlsxLeavesTheTargetAsItWas)
{
    load(true);
    const QByteArray before(6000, 'x');
    {
        QFile f(file("sales.xlsx"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_EQ(before.size(), f.write(before));
    }
    ::chmod(QFile::encodeName(file("sales.xlsx")).constData(), 0640);
    struct rlimit old {};
    ASSERT_EQ(0, ::getrlimit(RLIMIT_FSIZE, &old));
    struct rlimit small = old;
    small.rlim_cur = 4096;
    auto* const xfsz = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(0, ::setrlimit(RLIMIT_FSIZE, &small));
    bool thrown = false;
    try {
        dm->export_dbgrid_to_xls(grid.get(), file("sales.xlsx"));
    } catch (const GridExportError&) {
        thrown = true;
    }
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, xfsz);
    EXPECT_TRUE(thrown);
    QFile f(file("sales.xlsx"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(before, f.readAll());
    // Nothing of the attempt is left beside it.
    EXPECT_EQ(QStringList{"sales.xlsx"}, QDir(dir.path()).entryList({"*sales*"}, QDir::Files | QDir::Hidden));

    // Once it can be written, the new workbook takes the place and keeps the file's permissions.
    dm->export_dbgrid_to_xls(grid.get(), file("sales.xlsx"));
    EXPECT_EQ(3, read(xlsx_reader, file("sales.xlsx"))["rows"].toArray().size());
    struct stat st {};
    ASSERT_EQ(0, ::stat(QFile::encodeName(file("sales.xlsx")).constData(), &st));
    EXPECT_EQ(0640u, st.st_mode & 07777);
    EXPECT_EQ(QStringList{"sales.xlsx"}, QDir(dir.path()).entryList({"*sales*"}, QDir::Files | QDir::Hidden));
}

// A grid over a table of its own: the export takes every field, in order.
class TableExport : public GridExport {
protected:
    void show(kndb::MemTable& t)
    {
        t.open();
        grid->setDataset(&t);
    }
    QByteArray csv(const QString& name)
    {
        dm->export_dbgrid_to_xls(grid.get(), file(name));
        QFile f(file(name));
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        return f.readAll();
    }
};

// Numbers in the text file as they were written before the digits came from std::to_chars: the value as its
// display format shows it, read back, then written with 15 significant digits; whole numbers included.
TEST_F(TableExport, CsvNumbersAsBefore)
{
    std::vector<double> values = {0.0, -0.0, 12, -5, 1e6, 123000000, 999999999999999, 1e15, -1e15, 1234567890123445,
                                  9007199254740993.0, 2.345, -1.5, 1.005, 2.675, -2.675, 0.1 + 0.2, 1e-7, 1e20, 1e300,
                                  -1e300, 5e-324, 1.7976931348623157e308, 1234567.005, 0.004, -0.004, 99.995};
    std::mt19937_64 rng(7);
    std::uniform_real_distribution<double> exponent(-12, 18), unit(-1, 1);
    std::uniform_int_distribution<long long> cents(-1000000000, 1000000000);
    for (int i = 0; i < 1500; ++i)
        values.insert(values.end(), {unit(rng) * std::pow(10.0, exponent(rng)), double(cents(rng)) / 100.0,
                                     std::round(unit(rng) * 1e6)});
    kndb::MemTable t;
    t.addField("grouped", kndb::FieldType::Float).displayFormat = "#,##0.00";
    t.addField("optional", kndb::FieldType::Float).displayFormat = "0.###";
    t.addField("with_text", kndb::FieldType::Float).displayFormat = "0.0 €";
    t.addField("plain", kndb::FieldType::Float);
    t.addField("whole", kndb::FieldType::LargeInt);
    show(t);
    for (double v : values) {
        t.append();
        for (int f = 0; f < 4; ++f)
            t.field(f).setAsFloat(v);
        t.field(4).setAsInteger(std::fabs(v) < 9e18 ? qint64(v) : qint64(1) << 62);
        t.post();
    }
    struct separators {
        char decimal, thousands;
    };
    for (const separators s : {separators{',', '.'}, separators{'.', ','}, separators{',', ','}}) {
        format_settings fs = formats();
        fs.decimal_separator = QLatin1Char(s.decimal);
        fs.thousand_separator = QLatin1Char(s.thousands);
        formats_scope scope(fs);
        auto written = [&](double v) { return QString::number(v, 'g', 15).replace('.', fs.decimal_separator); };
        auto shown = [&](const QString& format, double v) {
            if (format.isEmpty())
                return QString::number(v, 'g', 15).toDouble();
            QString text = format_float(format, v);
            text.remove(fs.thousand_separator).replace(fs.decimal_separator, '.');
            bool ok = false;
            const double back = text.toDouble(&ok);
            return ok ? back : v;
        };
        for (const char* no_decimals : {"0", "1"}) {
            SCOPED_TRACE(std::string(1, s.decimal) + s.thousands + " no_decimals " + no_decimals);
            personal("General", "no_decimals", no_decimals);
            QString want = "\xEF\xBB\xBFgrouped;optional;with_text;plain;whole\r\n";
            for (int r = 0; r < int(values.size()); ++r) {
                const double v = values[size_t(r)];
                QStringList fields;
                for (int f = 0; f < 4; ++f)
                    fields << written(QString(no_decimals) == "1" ? v : shown(t.field(f).displayFormat, v));
                fields << written(double(std::fabs(v) < 9e18 ? qint64(v) : qint64(1) << 62));
                want += fields.join(';') + "\r\n";
            }
            const QStringList got = QString::fromUtf8(csv("numbers.csv")).split("\r\n");
            const QStringList expected = want.split("\r\n");
            ASSERT_EQ(expected.size(), got.size());
            for (int r = 0; r < expected.size(); ++r)
                ASSERT_EQ(expected[r], got[r]) << "row " << r;
        }
    }
}

// Texts in the text file are their UTF-8 (a lone surrogate a "?", as Qt writes it), quoted when they hold the
// separator, a quote or a line break.
TEST_F(TableExport, CsvTextsAsUtf8)
{
    const char16_t lone[] = {u'a', 0xD800, u'b', 0xDC00};
    const QString texts[] = {"Πίτα γύρος", "", "χωρίς; \"καυτερή\"", "δύο\nγραμμές", "\r", "😀 €", QString(reinterpret_cast<const QChar*>(lone), 4),
                             " με κενά ", QString(300, QChar(0x20AC))};
    kndb::MemTable t;
    t.addField("text", kndb::FieldType::String, kndb::FieldKind::Data, 400);
    t.addField("n", kndb::FieldType::Integer);
    show(t);
    QByteArray want = "\xEF\xBB\xBFtext;n\r\n";
    int n = 0;
    for (const QString& text : texts) {
        t.append();
        t.field(0).setAsString(text);
        t.field(1).setAsInteger(++n);
        t.post();
        QByteArray field = text.toUtf8();
        if (field.contains(';') || field.contains('"') || field.contains('\n') || field.contains('\r'))
            field = '"' + field.replace("\"", "\"\"") + '"';
        want += field + ';' + QByteArray::number(n) + "\r\n";
    }
    EXPECT_EQ(want, csv("texts.csv"));
    if (python_has("openpyxl")) {
        // The workbook keeps its texts in the cells; they read back whole, spaces and line breaks included.
        dm->export_dbgrid_to_xls(grid.get(), file("texts.xlsx"));
        const QJsonArray rows = read(xlsx_reader, file("texts.xlsx"))["rows"].toArray();
        ASSERT_EQ(int(std::size(texts)) + 1, rows.size());
        for (int r = 0; r < int(std::size(texts)); ++r) {
            if (r == 6)
                continue;   // the lone surrogates
            // A carriage return alone is written in the format's escape, which Excel reads back and openpyxl leaves.
            const QJsonValue want_cell = texts[r].isEmpty() ? QJsonValue() : texts[r] == "\r" ? QJsonValue("_x000D_") : QJsonValue(texts[r]);
            EXPECT_EQ(want_cell, rows[r + 1].toArray()[0]) << r;
            EXPECT_EQ(r + 1, rows[r + 1].toArray()[1].toInt()) << r;
        }
    }
}

// A calendar day is its day, also where the clocks jump over midnight (São Paulo, 4 November 2018, 00:00 was
// 01:00): it is not made a local time first.
TEST_F(TableExport, ADayIsItsDayWhereMidnightIsSkipped)
{
    const QByteArray saved = qgetenv("TZ");
    qputenv("TZ", "America/Sao_Paulo");
    tzset();
    struct restore {
        QByteArray tz;
        ~restore()
        {
            if (tz.isEmpty())
                qunsetenv("TZ");
            else
                qputenv("TZ", tz);
            tzset();
        }
    } restoring{saved};
    kndb::MemTable t;
    t.addField("day", kndb::FieldType::Date);
    show(t);
    for (const QDate d : {QDate(2018, 11, 3), QDate(2018, 11, 4), QDate(2018, 11, 5)}) {
        t.append();
        t.field(0).setAsDate(d);
        t.post();
    }
    EXPECT_EQ(QByteArray("\xEF\xBB\xBF" "day\r\n03/11/2018\r\n04/11/2018\r\n05/11/2018\r\n"), csv("days.csv"));
    if (python_has("openpyxl")) {
        dm->export_dbgrid_to_xls(grid.get(), file("days.xlsx"));
        const QJsonArray rows = read(xlsx_reader, file("days.xlsx"))["rows"].toArray();
        ASSERT_EQ(4, rows.size());
        EXPECT_EQ(row({"2018-11-04T00:00:00"}), rows[2].toArray());
    }
}

TEST_F(GridExport, ThePrintCopyShowsExactlyTheVisibleColumnsInOrder)
{
    load(true);
    TDBGrid print;
    print.setColumns({"num"});   // whatever it showed before goes
    print.setColumnHidden(0, true);
    grid->horizontalHeader()->moveSection(4, 0);   // num first
    dm->copy_to_advgrid(grid.get(), &print);
    EXPECT_EQ(query.get(), print.dataset());
    QStringList shown;
    const QHeaderView* h = print.horizontalHeader();
    for (int v = 0; v < h->count(); ++v) {
        const int logical = h->logicalIndex(v);
        if (!print.isColumnHidden(logical))
            shown << print.dataModel()->fieldAt(logical)->fieldName();
    }
    EXPECT_EQ((QStringList{"num", "name", "price", "day", "stamp"}), shown);
    EXPECT_EQ(6, print.model()->columnCount());   // every field of the dataset, hidden_col hidden
}

}  // namespace
