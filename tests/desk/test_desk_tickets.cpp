// The desk's tickets as a shop's orders make them: equal numbers in one minute, long orders, the framed last
// digits over a barcode, and the ticket's switches, drawn and through the shipped template (PDF jobs read back).
#include "desk_support.h"

#include "common/qvmclock.h"
#include "datamodule/dbsp.h"
#include "platform/db/db.h"
#include "test_support.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>
#include <QTimer>
#include <gtest/gtest.h>

using namespace desktest;

namespace {

class DeskTickets : public DeskTest {
protected:
    void SetUp() override
    {
        DeskTest::SetUp();
        prints = cur + "prints";
        QDir().mkpath(prints);
        kntest::writeFile(prints + "/printers.txt", "Kitchen\nBar\n");
        pdf_env_ = qgetenv("KN_PRINT_TO_PDF");
        qputenv("KN_PRINT_TO_PDF", QFile::encodeName(prints));
        const QString shipped = kntest::sourceDir() + "/forms/templates";
        QDir().mkpath(cur + "forms/templates");
        for (const QString& f : QDir(shipped).entryList(QDir::Files))
            QFile::copy(shipped + "/" + f, cur + "forms/templates/" + f);
        personal("dirarovuzur", "parastatika", "5,6");
        personal("dirarovuzur", "fastreports", "0");
    }
    void TearDown() override
    {
        DeskTest::TearDown();
        if (pdf_env_.isEmpty())
            qunsetenv("KN_PRINT_TO_PDF");
        else
            qputenv("KN_PRINT_TO_PDF", pdf_env_);
    }
    // The desk on stations and rules already in the database; the test drives its timers.
    void open()
    {
        open_desk();
        form->Timer1->stop();
        form->Timer2->stop();
        form->Timer3->stop();
    }
    void station(int key, const QString& title, const QString& printer, int copies = 1, int barcode = 0)
    {
        dm->EDatabase->execSQL(R"(insert into "dromologhshxvroi" ("Aa", "Titlos", "Ektypvths", "Antigrafa", "barcode") values (:k, :t, :p, :c, :b))",
                               {{"k", key}, {"t", title}, {"p", printer}, {"c", copies}, {"b", barcode}});
    }
    void rule(int station, const QVariant& kathgoria, const QVariant& omada, const QVariant& eidos)
    {
        dm->EDatabase->execSQL(R"(insert into "dromologhsh" ("Xvros", "Kathgoria", "Omada", "eidos") values (:s, :k, :o, :e))",
                               {{"s", station}, {"k", kathgoria}, {"o", omada}, {"e", eidos}});
    }
    void tick()
    {
        form->calc_para();
        form->Timer2Timer();
        form->Timer2->stop();
        QApplication::processEvents();
    }
    QStringList jobs() const
    {
        QStringList out;
        for (const QString& f : QDir(prints).entryList({"*.pdf"}, QDir::Files, QDir::Name))
            out << prints + "/" + f;
        return out;
    }
    QString sheet(int station) const { return form->fylloektypvshs.at(size_t(station))->toPlainText(); }

    QString prints;
    QByteArray pdf_env_;
};

// Two stores' document types may give equal numbers, and the connector dates a sale by its printout's minute:
// each document still prints as one whole ticket.
TEST_F(DeskTickets, TwoDocumentsOfOneMinuteAndNumberPrintOneWholeTicketEach)
{
    personal("dirarovuzur", "fastreports", "1");
    start_desk();
    station(1, "Κουζίνα", "Kitchen");
    rule(1, 1, QVariant(), QVariant());
    const int pizza = item("Πίτσα", 1);
    const int c = customer("Ταβέρνα", QVariant(), QVariant());
    open();
    const QDateTime minute(QDate::currentDate(), QTime(QTime::currentTime().hour(), QTime::currentTime().minute()));
    const int first = sale(5, minute, c, 17);
    const int second = sale(6, minute, c, 17);
    line(first, pizza, "Πρώτη Α", 1, QVariant(), 1);
    line(second, pizza, "Δεύτερη Α", 2, QVariant(), 1);
    line(first, pizza, "Πρώτη Β", 3, QVariant(), 2);
    line(second, pizza, "Δεύτερη Β", 4, QVariant(), 2);
    for (int i = 0; i < 4; ++i)
        tick();
    const QStringList printed = jobs();
    ASSERT_EQ(printed.size(), 2);
    // The newer document (the higher key) first.
    const QString newer = kntest::pdf_text(printed[0]), older = kntest::pdf_text(printed[1]);
    EXPECT_TRUE(newer.contains("Δεύτερη Α") && newer.contains("Δεύτερη Β")) << newer.toStdString();
    EXPECT_FALSE(newer.contains("Πρώτη"));
    EXPECT_TRUE(newer.contains("Σύνολο ποσότητας: 6")) << newer.toStdString();
    EXPECT_TRUE(older.contains("Πρώτη Α") && older.contains("Πρώτη Β")) << older.toStdString();
    EXPECT_FALSE(older.contains("Δεύτερη"));
    EXPECT_TRUE(older.contains("Σύνολο ποσότητας: 4")) << older.toStdString();
    EXPECT_EQ(flags(first), (QList<QVariant>{1, 1}));
    EXPECT_EQ(flags(second), (QList<QVariant>{1, 1}));
}

} // namespace

namespace {

// Rows of a picture that hold ink (any pixel darker than mid grey): how many separate dark runs each has, and
// where a barcode's bars begin (thirty rows alike or more, each crossing twenty dark runs or more).
struct ink_rows {
    QList<int> runs;   // per row, 0 for a white row
    QList<QByteArray> rows;
    explicit ink_rows(const QImage& picture)
    {
        const QImage img = picture.convertToFormat(QImage::Format_Grayscale8);
        for (int y = 0; y < img.height(); ++y) {
            const uchar* row = img.constScanLine(y);
            QByteArray dark_pixels(img.width(), '0');
            int n = 0;
            bool dark = false;
            for (int x = 0; x < img.width(); ++x) {
                const bool d = row[x] < 128;
                if (d)
                    dark_pixels[x] = '1';
                if (d && !dark)
                    ++n;
                dark = d;
            }
            runs << n;
            rows << dark_pixels;
        }
    }
    int bars_top() const
    {
        for (int y = 0; y + 30 <= runs.size(); ++y) {
            if (runs[y] < 20)
                continue;
            int same = 1;
            while (same < 30 && rows[y + same] == rows[y])
                ++same;
            if (same == 30)
                return y;
        }
        return -1;
    }
};

// With the last digits framed at double size, the barcode stands below the document-code line, clear of it.
TEST_F(DeskTickets, FramedLastDigitsLeaveTheBarcodeBelowTheCodeLine)
{
    personal("dirarovuzur", "last_digits_in_frame", "1");
    start_desk();
    station(1, "Διανομή", "none", 1, 1);
    rule(1, 1, QVariant(), QVariant());
    const int pizza = item("Πίτσα", 1);
    const int c = customer("Ταβέρνα", QVariant(), QVariant());
    open();
    const QDateTime when = QDateTime::currentDateTime();
    line(sale(5, when, c, 1207), pizza, "Μαργαρίτα", 2, QVariant());
    tick();
    const QString code = "^0001207005" + when.toString("MMyy") + "^";
    ASSERT_EQ(sheet(1).split('\n').last().trimmed(), code);
    const QImage picture = form->Image2->pixmap().toImage().copy(0, 0, 300, 1200);
    const QString png = cur + "framed.png";
    ASSERT_TRUE(picture.save(png));
    const ink_rows ink(picture);
    const int top = ink.bars_top();
    ASSERT_GT(top, 0);
    // Where the sheet lays out its last line, the code: its rows hold its text and no bars.
    std::unique_ptr<QTextDocument> doc(form->fylloektypvshs[1]->document()->clone());
    doc->setDocumentMargin(0);
    doc->setTextWidth(-1);
    const QRectF code_line = doc->documentLayout()->blockBoundingRect(doc->lastBlock());
    EXPECT_GE(top, int(code_line.bottom())) << "the bars begin inside the code line";
    int text_rows = 0;
    for (int y = int(code_line.top()); y < int(code_line.bottom()); ++y)
        if (ink.runs[y] > 0 && ink.runs[y] < 20)
            ++text_rows;
    EXPECT_GE(text_rows, int(code_line.height()) / 3);
    EXPECT_EQ(kntest::zbar(png), "CODE-128:" + code);
}

} // namespace

#include "platform/grid/dbgrid.h"

#include <QHeaderView>
#include <QStyle>
#include <QStyleOptionViewItem>

namespace {

// The grid's date and number columns show the whole time and number, at the grid's (the theme's) font and at
// the ticket font, with the style's cell margins.
TEST_F(DeskTickets, TheGridShowsTheWholeNumberAndTime)
{
    start_desk();
    station(1, "Κουζίνα", "none");
    rule(1, 1, QVariant(), QVariant());
    const int pizza = item("Πίτσα", 1);
    const int c = customer("Ταβέρνα", QVariant(), QVariant());
    open();
    const QDateTime when = QDateTime::currentDateTime().addSecs(-60);
    const int big = sale(5, QDateTime(when.date(), QTime(when.time().hour(), when.time().minute(), 58)), c, 1234567);
    line(big, pizza, "Μαργαρίτα", 2, 1);
    line(sale(5, when.addSecs(-120), c, 88), pizza, "Σαλάτα", 1, 1);
    form->calc_para();
    QApplication::processEvents();
    TDBGrid* grid = form->DBGrid2;
    ASSERT_GE(grid->model()->rowCount(), 2);
    if (qEnvironmentVariableIsSet("KN_SCREENSHOTS")) {
        form->resize(1100, 650);
        form->show();
        QApplication::processEvents();
        form->grab().save(qEnvironmentVariable("KN_SCREENSHOTS") + "/desk_grid.png");
    }
    for (const QFont& font : {grid->font(), form->ticket_font}) {
        SCOPED_TRACE(font.toString().toStdString());
        grid->setFont(font);
        for (int column : {0, 2}) {
            const QModelIndex index = grid->model()->index(0, column);
            QStyleOptionViewItem opt;
            opt.initFrom(grid);
            opt.rect = grid->visualRect(index);
            opt.features = QStyleOptionViewItem::HasDisplay;
            opt.text = index.data().toString();
            opt.font = font;
            opt.fontMetrics = QFontMetrics(font);
            const QRect text = grid->style()->subElementRect(QStyle::SE_ItemViewItemText, &opt, grid);
            EXPECT_LE(QFontMetrics(font).horizontalAdvance(opt.text), text.width())
                << opt.text.toStdString() << " in " << grid->horizontalHeader()->sectionSize(column) << " pixels";
        }
    }
    EXPECT_TRUE(grid->model()->index(0, 2).data().toString().contains("1234567"));
}

} // namespace
