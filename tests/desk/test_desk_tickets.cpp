// The desk's tickets as a shop's orders make them: equal numbers in one minute, long orders, the framed last
// digits over a barcode, and the ticket's switches, drawn and through the shipped template (PDF jobs read back).
#include "tests/desk/desk_support.h"

#include "common/qvmclock.h"
#include "datamodule/dbsp.h"
#include "platform/db/db.h"
#include "tests/support/cups_queue.h"
#include "tests/support/test_support.h"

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
        print_to_pdf("Kitchen\nBar\n");
        copy_templates();
        personal("dirarovuzur", "parastatika", "5,6");
        personal("dirarovuzur", "fastreports", "0");
    }
    // The tests drive every tick.
    void tick() { DeskTest::tick(timer::stopped); }
    // What a tick that printed less than expected left to go by: the jobs, the tickets kept and why, the log.
    std::string why_not_printed() const
    {
        QStringList out{QStringLiteral("jobs: ") + jobs().join(", ")};
        for (const desk::pending_ticket& t : form->failed_jobs)
            out << QStringLiteral("kept for %1 (%2): %3").arg(t.title, t.printer, t.reason);
        out << QStringLiteral("log:\n") + log_text();
        return out.join('\n').toStdString();
    }
};

// Two stores' document types may give equal numbers, and the connector dates a sale by its printout's minute:
// each document still prints as one whole ticket.
TEST_F(DeskTickets, TwoDocumentsOfOneMinuteAndNumberPrintOneWholeTicketEach)
{
    personal("dirarovuzur", "fastreports", "1");
    start_desk();
    kitchen("Kitchen");
    open();
    const QDateTime minute(QDate::currentDate(), QTime(QTime::currentTime().hour(), QTime::currentTime().minute()));
    const int first = sale(5, minute, named, 17);
    const int second = sale(6, minute, named, 17);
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
    kitchen("none", "Διανομή", 1);
    open();
    const QDateTime when = QDateTime::currentDateTime();
    line(sale(5, when, named, 1207), pizza, "Μαργαρίτα", 2, QVariant());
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

#include <QProcess>

namespace {

// The ink bands of a picture from the top: runs of rows holding ink, as a text line or a rule draws them.
int ink_bands(const QImage& picture)
{
    const ink_rows ink(picture);
    int bands = 0;
    bool in = false;
    for (int n : ink.runs) {
        if (n > 0 && !in)
            ++bands;
        in = n > 0;
    }
    return bands;
}

// A PDF job's pages as pictures at the screen's scale (through poppler). A pdftoppm that fails or does not end
// is a failure of its own, not a short list of pages.
QList<QImage> pages_of(const QString& pdf, const QString& base)
{
    kntest::run("/usr/bin/pdftoppm", {"-r", "96", "-png", pdf, base});
    QList<QImage> out;
    const QFileInfo b(base);
    for (const QString& f : QDir(b.path()).entryList({b.fileName() + "-*.png"}, QDir::Files, QDir::Name))
        out << QImage(b.path() + "/" + f);
    return out;
}

// A 120-line sale: the drawn ticket goes on over as many pages as it needs, broken between lines, with the
// totals, the code and its barcode on the last; the template's ticket holds every line, the totals and the code.
TEST_F(DeskTickets, ALongSaleIsPrintedWholeDrawnAndThroughTheTemplate)
{
    start_desk();
    kitchen("Kitchen", "Κουζίνα", 1);
    open();
    const QDateTime when = QDateTime::currentDateTime();
    auto long_sale = [&](int number) {
        const int s = sale(5, when, named, number);
        for (int i = 1; i <= 120; ++i)
            line(s, pizza, QStringLiteral("Γραμμή %1").arg(i), 1, QVariant(), i);
        return "^" + QStringLiteral("%1").arg(number, 7, 10, QChar('0')) + "005" + when.toString("MMyy") + "^";
    };

    const QString drawn_code = long_sale(301);
    tick();
    ASSERT_EQ(jobs().size(), 1) << why_not_printed();
    const QString drawn = jobs().first();
    ASSERT_TRUE(sheet(1).contains("Γραμμή 120"));
    ASSERT_TRUE(sheet(1).contains("Σύνολο ποσότητας: 120"));
    const QList<QImage> pages = pages_of(drawn, cur + "drawn");
    ASSERT_GE(pages.size(), 2) << "a ticket of 120 lines is longer than a page";
    // Every band of ink of the ticket's picture is on the pages, none cut in two at a page's end.
    const QImage picture = form->Image2->pixmap().toImage();
    int on_pages = 0;
    QStringList per_page;
    for (const QImage& p : pages) {
        on_pages += ink_bands(p);
        per_page << QString::number(ink_bands(p));
    }
    EXPECT_EQ(on_pages, ink_bands(picture)) << "bands per page: " << per_page.join(", ").toStdString();
    // The barcode on the last page, read at a printer's resolution.
    kntest::run("/usr/bin/pdftoppm", {"-r", "300", "-png", "-singlefile", "-f", QString::number(pages.size()), "-l",
                                      QString::number(pages.size()), drawn, cur + "last"});
    EXPECT_EQ(kntest::zbar(cur + "last.png"), "CODE-128:" + drawn_code);

    form.reset();
    personal("dirarovuzur", "fastreports", "1");
    open();
    const QString template_code = long_sale(302);
    tick();
    ASSERT_EQ(jobs().size(), 2) << why_not_printed();
    QString through = jobs().last();
    if (through == drawn)
        through = jobs().first();
    const QString text = kntest::pdf_text(through);
    for (int i = 1; i <= 120; ++i)
        EXPECT_TRUE(text.contains(QStringLiteral("Γραμμή %1\n").arg(i))) << i;
    EXPECT_TRUE(text.contains("Σύνολο ποσότητας: 120")) << text.toStdString();
    EXPECT_TRUE(text.contains("Σύνολο: 372")) << text.toStdString();
    EXPECT_TRUE(text.contains(template_code)) << text.toStdString();
}

// A printer whose paper is a roll (its PPD: 80 mm wide): the drawn ticket of a long sale is one page as long
// as the ticket, nothing cut, the barcode on it.
TEST_F(DeskTickets, ALongDrawnTicketOnARollIsOnePageAsLongAsTheTicket)
{
    qunsetenv("KN_PRINT_TO_PDF");
    const QString ppd = cur + "roll80.ppd";
    kntest::writeFile(ppd, "*PPD-Adobe: \"4.3\"\n"
                           "*FormatVersion: \"4.3\"\n"
                           "*FileVersion: \"1.0\"\n"
                           "*LanguageVersion: English\n"
                           "*LanguageEncoding: ISOLatin1\n"
                           "*PCFileName: \"ROLL80.PPD\"\n"
                           "*Manufacturer: \"Test\"\n"
                           "*Product: \"(Roll 80)\"\n"
                           "*ModelName: \"Roll 80\"\n"
                           "*ShortNickName: \"Roll 80\"\n"
                           "*NickName: \"Roll 80\"\n"
                           "*PSVersion: \"(3010.000) 0\"\n"
                           "*LanguageLevel: \"3\"\n"
                           "*ColorDevice: False\n"
                           "*DefaultColorSpace: Gray\n"
                           "*FileSystem: False\n"
                           "*Throughput: \"1\"\n"
                           "*TTRasterizer: Type42\n"
                           "*cupsFilter2: \"application/pdf application/pdf 0 -\"\n"
                           "*OpenUI *PageSize/Media Size: PickOne\n"
                           "*OrderDependency: 10 AnySetup *PageSize\n"
                           "*DefaultPageSize: X80MMY297MM\n"
                           "*PageSize X80MMY297MM/Roll 80 mm: \"<</PageSize[226.77 841.89]>>setpagedevice\"\n"
                           "*CloseUI: *PageSize\n"
                           "*OpenUI *PageRegion/Media Size: PickOne\n"
                           "*OrderDependency: 10 AnySetup *PageRegion\n"
                           "*DefaultPageRegion: X80MMY297MM\n"
                           "*PageRegion X80MMY297MM/Roll 80 mm: \"<</PageSize[226.77 841.89]>>setpagedevice\"\n"
                           "*CloseUI: *PageRegion\n"
                           "*DefaultImageableArea: X80MMY297MM\n"
                           "*ImageableArea X80MMY297MM/Roll 80 mm: \"0 0 226.77 841.89\"\n"
                           "*DefaultPaperDimension: X80MMY297MM\n"
                           "*PaperDimension X80MMY297MM/Roll 80 mm: \"226.77 841.89\"\n");
    kntest::CupsQueue cups;
    const QString why = cups.start("RollQ", ppd);
    if (!why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    start_desk();
    kitchen("RollQ", "Κουζίνα", 1);
    open();
    const QDateTime when = QDateTime::currentDateTime();
    const int s = sale(5, when, named, 303);
    for (int i = 1; i <= 120; ++i)
        line(s, pizza, QStringLiteral("Γραμμή %1").arg(i), 1, QVariant(), i);
    tick();
    ASSERT_TRUE(form->failed_jobs.empty()) << form->failed_jobs.front().reason.toStdString();
    kntest::wait_until([&] { return !cups.jobs().isEmpty(); }, 60000, 100);
    ASSERT_EQ(cups.jobs().size(), 1);
    const QString job = cups.jobs().first();
    const QList<QImage> pages = pages_of(job, cur + "roll");
    ASSERT_EQ(pages.size(), 1) << "one page on a roll";
    // 80 mm at 96 dpi, and longer than the roll's nominal 297 mm page.
    EXPECT_NEAR(pages[0].width(), 302, 2);
    EXPECT_GT(pages[0].height(), 1123);
    EXPECT_EQ(ink_bands(pages[0]), ink_bands(form->Image2->pixmap().toImage()));
    kntest::run("/usr/bin/pdftoppm", {"-r", "300", "-png", "-singlefile", job, cur + "roll300"});
    EXPECT_EQ(kntest::zbar(cur + "roll300.png"),
              "CODE-128:^" + QStringLiteral("%1").arg(303, 7, 10, QChar('0')) + "005" + when.toString("MMyy") + "^");
}

} // namespace

namespace {

// Every ticket switch, and the combinations that change a line, on the drawn ticket (the sheet's text) and on
// the template's (its PDF read back): what the ticket shows is the same either way. A sale of a main line and a
// free option: the quantity total counts the option.
TEST_F(DeskTickets, EverySwitchShowsTheSameOnTheDrawnAndTheTemplatesTicket)
{
    personal("dirarovuzur", "fastreports", "1");
    start_desk();
    exec(R"(insert into "xrhstes" ("Aa", "Onoma", "Kvdikos") values (1, 'Μαρία', '1111'))");
    station(1, "Κουζίνα", "Kitchen");
    rule(1, 1, QVariant(), QVariant());
    const int pizza = item("Μαργαρίτα", 1);
    const int extra = item("Έξτρα τυρί", 1, 1000);
    const int c = customer("Ταβέρνα Νίκος", QVariant(), QVariant());
    open();
    const QString customer_line = QStringLiteral("C%1 Ταβέρνα Νίκος").arg(c);

    struct row {
        const char* why;
        bool paraggeliapelath = true, customer_data = true, showprice = true, showcategory = false,
             addons_product = true, print_user = false, qvm_logo = true, last_digits_in_frame = false;
        const char* order_lines = "";
        // What the ticket shows.
        bool user, customer, comment, totals, money, category, addon_category, compact, footer, maker, digits;
    };
    auto r = [](const char* why) { row x{}; x.why = why; return x; };
    QList<row> rows;
    {
        row x = r("the defaults");
        x.customer = x.comment = x.totals = x.money = x.maker = true;
        rows << x;
        x = r("the user");
        x.print_user = true;
        x.user = x.customer = x.comment = x.totals = x.money = x.maker = true;
        rows << x;
        x = r("the user without the customer block");
        x.print_user = true;
        x.customer_data = false;
        x.totals = x.money = x.maker = true;
        rows << x;
        x = r("no money total");
        x.showprice = false;
        x.customer = x.comment = x.totals = x.maker = true;
        rows << x;
        x = r("categories, the options' too");
        x.showcategory = true;
        x.customer = x.comment = x.totals = x.money = x.maker = x.category = x.addon_category = true;
        rows << x;
        x = r("categories, not the options'");
        x.showcategory = true;
        x.addons_product = false;
        x.customer = x.comment = x.totals = x.money = x.maker = x.category = true;
        rows << x;
        x = r("the compact layout");
        x.paraggeliapelath = false;
        x.print_user = true;
        x.last_digits_in_frame = true;
        x.compact = x.maker = true;
        rows << x;
        x = r("a footer, no maker's address");
        x.order_lines = "Πελάτης: #NAM";
        x.qvm_logo = false;
        x.customer = x.comment = x.totals = x.money = x.footer = true;
        rows << x;
        x = r("the last digits framed");
        x.last_digits_in_frame = true;
        x.customer = x.comment = x.totals = x.money = x.maker = x.digits = true;
        rows << x;
    }

    int number = 1200;
    for (const row& x : rows) {
        SCOPED_TRACE(x.why);
        form->paraggeliapelath = x.paraggeliapelath;
        form->customer_data = x.customer_data;
        form->showprice = x.showprice;
        form->showcategory = x.showcategory;
        form->addons_product = x.addons_product;
        form->print_user = x.print_user;
        form->qvm_logo = x.qvm_logo;
        form->last_digits_in_frame = x.last_digits_in_frame;
        form->order_lines = QString::fromUtf8(x.order_lines);
        const qsizetype before = jobs().size();
        const int s = sale(5, QDateTime::currentDateTime(), c, ++number);
        exec(QStringLiteral(R"(update "pvlhseis" set "Sxolio"='Χωρίς αλάτι' where "Aa"=%1)").arg(s));
        line(s, pizza, "Μαργαρίτα", 2, QVariant(), 1);
        line(s, extra, "Έξτρα τυρί", 1, QVariant(), 2, 0);
        tick();
        ASSERT_EQ(jobs().size(), before + 1);
        const QString digits = QString::number(number % 100);
        const struct {
            const char* kind;
            QString text;
        } tickets[] = {{"drawn", sheet(1)}, {"template", kntest::pdf_text(jobs().last())}};
        for (const auto& t : tickets) {
            SCOPED_TRACE(t.kind);
            const QString& text = t.text;
            const QStringList lines = text.split('\n');
            const bool digits_line = std::any_of(lines.begin(), lines.end(), [&](const QString& l) { return l.trimmed() == digits; });
            EXPECT_EQ(text.contains("Χρήστης: Μαρία"), x.user) << text.toStdString();
            EXPECT_EQ(text.contains(customer_line + "\n"), x.customer) << text.toStdString();
            EXPECT_EQ(text.contains("Σχόλιο: Χωρίς αλάτι"), x.comment) << text.toStdString();
            EXPECT_EQ(text.contains("Σύνολο ποσότητας: 3"), x.totals) << text.toStdString();
            EXPECT_EQ(text.contains("Σύνολο ποσότητας"), x.totals) << text.toStdString();
            EXPECT_EQ(text.contains("Σύνολο: 6"), x.money) << text.toStdString();
            EXPECT_EQ(text.contains("Ομάδα 1 - Μαργαρίτα"), x.category) << text.toStdString();
            EXPECT_EQ(text.contains("Ομάδα 1 - Έξτρα τυρί"), x.addon_category) << text.toStdString();
            EXPECT_TRUE(text.contains(x.addon_category ? "|--Ομάδα 1 - Έξτρα τυρί" : "|--Έξτρα τυρί")) << text.toStdString();
            EXPECT_EQ(text.contains("Πελ. Παρασ."), x.compact) << text.toStdString();
            EXPECT_EQ(text.contains("Πελάτης: " + customer_line), x.footer) << text.toStdString();
            EXPECT_EQ(text.contains("www.example.com"), x.maker) << text.toStdString();
            EXPECT_EQ(digits_line, x.digits) << text.toStdString();
        }
    }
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
    kitchen("none");
    open();
    const QDateTime when = QDateTime::currentDateTime().addSecs(-60);
    const int big = sale(5, QDateTime(when.date(), QTime(when.time().hour(), when.time().minute(), 58)), named, 1234567);
    line(big, pizza, "Μαργαρίτα", 2, 1);
    line(sale(5, when.addSecs(-120), named, 88), pizza, "Σαλάτα", 1, 1);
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
