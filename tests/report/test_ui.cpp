// The preview and the designer on the offscreen platform: they open, show the pages, keep the preview's place,
// and a template changed in the designer prints with the change. Pictures of both go to /tmp/report_shots/.
#include "tests/report/report_support.h"

#include "common/qvmclock.h"
#include "common/qvmtools_ini.h"
#include "common/qvmtools_text.h"
#include "platform/report/designer.h"
#include "platform/report/export.h"
#include "platform/report/preview.h"
#include "platform/report/report_render.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QRegularExpression>
#include <QDir>
#include <QFile>
#include <QDoubleSpinBox>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QSpinBox>
#include <QToolButton>
#include <QTreeWidget>

namespace rtest {
namespace {

// Saves a picture of the widget's current look as a PNG named after `name`, so a later shot with
// the same name replaces the earlier one.
void shot(QWidget& w, const char* name)
{
    // Saving a picture does not create missing folders, so the folder is made first; this also
    // succeeds when the folder is already there.
    QDir().mkpath(QStringLiteral("/tmp/report_shots"));
    w.grab().save(QStringLiteral("/tmp/report_shots/%1.png").arg(QLatin1String(name)));
}

// The captions a user sees in a window and its menus that hold an English word: the words of the file kinds
// and a window title's file name aside. Font, printer and barcode names are names, not captions.
bool hasEnglish(QString caption)
{
    // A word is two or more Latin letters in a row, so a lone letter such as the A of "A4" never
    // counts.
    static const QRegularExpression word(QStringLiteral("[A-Za-z]{2,}"));
    // The allowed words are kept in lower case and each match is lowered before the lookup, so
    // "PDF" and "Pdf" both pass.
    static const QStringList names = {QStringLiteral("pdf"), QStringLiteral("csv"), QStringLiteral("html"), QStringLiteral("jpeg"),
                                      QStringLiteral("jpg"), QStringLiteral("excel"), QStringLiteral("opendocument"), QStringLiteral("xlsx"),
                                      QStringLiteral("xls"), QStringLiteral("ods"), QStringLiteral("txt"), QStringLiteral("mm"),
                                      QStringLiteral("png"), QStringLiteral("bmp")};
    // Rich-text markup is stripped first, so a label's tags such as <b> are not read as words; the
    // caption is a copy, so the caller's text is untouched.
    caption.remove(QRegularExpression(QStringLiteral("<[^>]*>")));
    // Stops at the first word that is not an allowed file-kind word. For "Εξαγωγή PDF" the only
    // match is "PDF", which is allowed, so the result is false; for "Page 2" the match "Page"
    // makes it true.
    for (auto m = word.globalMatch(caption); m.hasNext();)
        if (!names.contains(m.next().captured().toLower()))
            return true;
    return false;
}

// Walks a window and everything under it and returns one "where: caption" entry for each English
// caption; an empty list means the window passed.
QStringList englishCaptions(QWidget& root)
{
    QStringList out;
    auto check = [&](const QString& where, const QString& caption) {
        if (hasEnglish(caption))
            out << where + QStringLiteral(": ") + caption;
    };
    // Only the title's part before the first " - " is checked, which leaves out the file name. For
    // example, "Προεπισκόπηση - items_common.fr3" is checked as "Προεπισκόπηση".
    check(QStringLiteral("title"), root.windowTitle().section(QStringLiteral(" - "), 0, 0));
    QList<QWidget*> widgets = root.findChildren<QWidget*>();
    // The child search goes down all levels but does not include the root, so the root is added
    // first.
    widgets.prepend(&root);
    for (QWidget* w : widgets) {
        // Names the widget in the report by its class, followed by its object name when it has
        // one.
        const QString where = w->metaObject()->className() + (w->objectName().isEmpty() ? QString() : u' ' + w->objectName());
        check(where + QStringLiteral(" tooltip"), w->toolTip());
        if (auto* b = qobject_cast<QAbstractButton*>(w))
            check(where, b->text());
        if (auto* l = qobject_cast<QLabel*>(w))
            check(where, l->text());
        if (auto* g = qobject_cast<QGroupBox*>(w))
            check(where, g->title());
        // Editable combos hold user text and the "printers" combo holds printer names, so both are
        // skipped. A combo with exactly as many items as there are barcode symbologies is taken as
        // the barcode list and skipped too.
        if (auto* c = qobject_cast<QComboBox*>(w); c && !c->isEditable() && c->objectName() != QLatin1String("printers") &&
                                                   c->count() != int(report::symbologies().size()))
            for (int i = 0; i < c->count(); ++i)
                check(where, c->itemText(i));
        for (QAction* a : w->actions())
            check(where + QStringLiteral(" action"), a->text());
        // A menu's entries are reached through the actions loop above and again here, under a
        // different label.
        if (auto* m = qobject_cast<QMenu*>(w))
            for (QAction* a : m->actions())
                check(where + QStringLiteral(" menu"), a->text());
    }
    // Widgets of the same class with no object name and the same caption would otherwise give
    // identical entries.
    out.removeDuplicates();
    return out;
}

// Calls `f` with the first visible top-level window of that object name within a deadline, then closes it.
void onWindow(const QString& name, std::function<void(QDialog&)> f)
{
    // The timer has no parent; it deletes itself through deleteLater, either once the window is
    // found or once the deadline passes.
    auto* timer = new QTimer;
    // The deadline is shared so that every copy of the lambda checks the same 60-second limit.
    auto deadline = std::make_shared<QDeadlineTimer>(60000);
    // Polling every 20 ms from the event loop is needed because the window opens modally after
    // this returns, and the code that opens it blocks inside its own event loop.
    QObject::connect(timer, &QTimer::timeout, [timer, deadline, name, f] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* d = qobject_cast<QDialog*>(w); d && d->isVisible() && d->objectName() == name) {
                // The timer is stopped before `f` runs, so a nested event loop inside `f` cannot
                // fire the check again and call `f` twice.
                timer->stop();
                timer->deleteLater();
                f(*d);
                // Rejecting the dialog ends its modal loop, so the click that opened it can
                // return.
                d->reject();
                return;
            }
        if (deadline->hasExpired()) {
            timer->stop();
            timer->deleteLater();
            // This failure does not stop the test; the test goes on without the dialog being
            // handled.
            ADD_FAILURE() << name.toStdString() << " did not open";
        }
    });
    timer->start(20);
}

class Windows : public ReportTest {
protected:
    void SetUp() override
    {
        ReportTest::SetUp();
        // The display name is saved here and restored in TearDown. The preview's placement key is
        // built from it: the test below expects only "Παραγγελίες" from "Παραγγελίες (δοκιμή)".
        display_ = QGuiApplication::applicationDisplayName();
        QGuiApplication::setApplicationDisplayName(QStringLiteral("Παραγγελίες (δοκιμή)"));
        ds.addField(QStringLiteral("name"), kndb::FieldType::String, kndb::FieldKind::Data, 30);
        ds.addField(QStringLiteral("total"), kndb::FieldType::Float);
        ds.open();
        // Forty rows, "Είδος 1" to "Είδος 40" with totals of i × 1.25 (row 40 gives 50.0), fill
        // two preview pages.
        for (int i = 1; i <= 40; ++i) {
            ds.append();
            ds.fieldByName(QStringLiteral("name")).setAsString(QStringLiteral("Είδος %1").arg(i));
            ds.fieldByName(QStringLiteral("total")).setAsFloat(i * 1.25);
            ds.post();
        }
    }
    void TearDown() override
    {
        QGuiApplication::setApplicationDisplayName(display_);
        ReportTest::TearDown();
    }
    QString placement(const QString& key) const
    {
        return ini_value(tempcur + QStringLiteral("settings.ini"), QStringLiteral("reports"), key, QStringLiteral("<none>"), restore);
    }
    kndb::MemTable ds;
    // The clock is fixed at 15 January 2025, which supplies the "15-1-2025" part of the placement
    // key.
    qvmclock::manual clock{QDateTime(QDate(2025, 1, 15), QTime(9, 0))};
    QString display_;
};

TEST_F(Windows, PreviewOpensAtZoomOneAndKeepsItsPlace)
{
    bool seen = false;
    QRect left;
    // The handler is registered before the print call, because that call blocks until the preview
    // window closes.
    on_modal<report::PreviewWindow>([&](report::PreviewWindow& w) {
        seen = true;
        EXPECT_DOUBLE_EQ(1.0, w.zoom());
        EXPECT_EQ(QStringLiteral("100%"), w.zoomBox()->currentText());
        EXPECT_FALSE(w.isMaximized());
        // No placement stored yet: centred, 800 wide inside and 600 high outside.
        EXPECT_EQ(800, w.width());
        EXPECT_EQ(600, w.frameGeometry().height());
        EXPECT_EQ(2, w.pageCount());
        EXPECT_TRUE(w.printButton()->isEnabled());
        EXPECT_TRUE(w.exportButton()->isEnabled());
        EXPECT_EQ(8, w.quickExportButton()->menu()->actions().size());
        shot(w, "preview");
        // Page indexes start at 0 while the page box counts from 1, so index 1 shows as 2.
        w.setPageIndex(1);
        EXPECT_EQ(2, w.pageBox()->value());
        w.setZoom(1.5);
        EXPECT_EQ(QStringLiteral("150%"), w.zoomBox()->currentText());
        shot(w, "preview_page2");
        // The window is moved and resized before it closes, so the closing code stores this new
        // place; `left` keeps the expected frame for the second opening.
        w.move(40, 50);
        w.resize(700, 500);
        left = w.frameGeometry();
    });
    dm->print_create_fields(&ds, QStringLiteral("Λίστα"), QStringLiteral("items_common.fr3"), {}, {});
    ASSERT_TRUE(seen);
    // One placement for the application's title and the day.
    EXPECT_EQ(QStringLiteral("Παραγγελίες_15-1-2025"), dm->frx_name_for_position);
    const QString stored = placement(dm->frx_name_for_position);
    // After one leading character, the stored value holds four numbers, each right-aligned in 5
    // characters (40 becomes "   40"), followed by one more character: 1 + 20 + 1 = 22.
    EXPECT_EQ(22, stored.size()) << stored.toStdString();
    EXPECT_EQ(QStringLiteral("%1%2%3%4").arg(40, 5).arg(50, 5).arg(left.width(), 5).arg(left.height(), 5), stored.mid(1, 20));

    // Opened again, it is where it was left.
    seen = false;
    on_modal<report::PreviewWindow>([&](report::PreviewWindow& w) {
        seen = true;
        EXPECT_EQ(left, w.frameGeometry());
    });
    dm->print_create_fields(&ds, QStringLiteral("Λίστα"), QStringLiteral("items_common.fr3"), {}, {});
    EXPECT_TRUE(seen);
    // A preview that is only looked at sends nothing to the printer.
    EXPECT_TRUE(jobs().isEmpty());
}

TEST_F(Windows, WebClientPreviewOffersTheClientsDownloads)
{
    // With the client folder pointed inside the test folder and the id set to "webclient", the
    // report's file name is expected under that client's Downloads, named by the placement key in
    // greeklish.
    qputenv("KN_TSCLIENT_DIR", QFile::encodeName(cur + QStringLiteral("tsclient")));
    dm->app_running_id = QStringLiteral("webclient");
    QString offered;
    on_modal<report::PreviewWindow>([&](report::PreviewWindow&) { offered = dm->frxReport1->fileName(); });
    dm->print_create_fields(&ds, QStringLiteral("Λίστα"), QStringLiteral("items_common.fr3"), {}, {});
    // Cleared right after the call, so later code does not see the client folder.
    qunsetenv("KN_TSCLIENT_DIR");
    EXPECT_EQ(cur + QStringLiteral("tsclient/Remote Desktop Virtual Drive/Downloads/") + greeklish(QStringLiteral("Παραγγελίες_15-1-2025")),
              offered);
}

TEST_F(Windows, PreviewExportWritesTheChosenFile)
{
    // Printing to x.pdf first leaves frxReport1 prepared, so a preview can be built on it without
    // opening a window.
    dm->print_create_fields(&ds, QStringLiteral("Λίστα"), QStringLiteral("items_common.fr3"), cur + QStringLiteral("x.pdf"), {});
    // A preview of the prepared report; its filter writes through the same safe path.
    report::PreviewWindow w(*dm->frxReport1);
    dm->frxPDFExport->showDialog = false;
    dm->frxPDFExport->fileName = cur + QStringLiteral("again.pdf");
    EXPECT_TRUE(dm->frxPDFExport->exportReport(*dm->frxReport1, &w));
    EXPECT_TRUE(pdf_text(cur + QStringLiteral("again.pdf")).contains(QStringLiteral("Είδος 40")));
    dm->frxPDFExport->showDialog = true;
}

TEST_F(Windows, DesignerChangeSavedAndPrinted)
{
    const QByteArray shipped = get(QStringLiteral("forms/templates/ordering_el.fr3"));
    bool seen = false;
    on_modal<report::DesignerWindow>([&](report::DesignerWindow& d) {
        seen = true;
        shot(d, "designer");
        // An ASSERT inside the handler only leaves the handler, so the designer still gets closed
        // by on_modal.
        ASSERT_TRUE(d.selectObject(QStringLiteral("HeadDescription")));
        EXPECT_EQ(QStringLiteral("Περιγραφή"), d.textEdit()->toPlainText());
        d.textEdit()->setPlainText(QStringLiteral("Περιγραφή είδους"));
        d.widthEdit()->setValue(180);
        // A new text object on the summary band.
        ASSERT_TRUE(d.selectObject(QStringLiteral("Code")));
        d.addObject(report::ObjectKind::Memo);
        d.textEdit()->setPlainText(QStringLiteral("Ευχαριστούμε!"));
        d.topEdit()->setValue(136);
        d.halignEdit()->setCurrentIndex(1);
        // The result, as it would print.
        on_modal<report::PreviewWindow>([&](report::PreviewWindow& p) {
            EXPECT_EQ(1, p.pageCount());
            shot(p, "designer_result");
        });
        d.showResult();
        EXPECT_TRUE(d.save());
        shot(d, "designer_changed");
    });
    fill_ticket(*dm);
    dm->print_create_fields(nullptr, QStringLiteral("edit"), QStringLiteral("ordering.fr3"), {}, {});
    ASSERT_TRUE(seen);
    EXPECT_TRUE(jobs().isEmpty());
    // The change went to the shop's copy; the shipped template is as it was.
    EXPECT_TRUE(get(QStringLiteral("forms/ordering_el.fr3")).contains("Περιγραφή είδους"));
    // The shipped template is read before and after; equal bytes show that the save wrote only the
    // shop's copy.
    EXPECT_EQ(shipped, get(QStringLiteral("forms/templates/ordering_el.fr3")));

    // With "print" instead of "edit", the template prints directly; the single job is then read
    // back as PDF text.
    dm->print_create_fields(nullptr, {}, QStringLiteral("ordering.fr3"), QStringLiteral("print"), {});
    ASSERT_EQ(1, jobs().size());
    const QString text = pdf_text(jobs().front());
    EXPECT_TRUE(text.contains(QStringLiteral("Περιγραφή είδους"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("Ευχαριστούμε!")));
    EXPECT_TRUE(text.contains(QStringLiteral("Σουβλάκι χοιρινό")));
}

TEST_F(Windows, DesignerOnAMissingTemplateStartsAPageToSave)
{
    on_modal<report::DesignerWindow>([&](report::DesignerWindow& d) {
        // An empty report gets a page with the designer's defaults: A4, 10 mm margins.
        const report::Page& p = dm->frxReport1->definition().pages.at(0);
        EXPECT_EQ(210, p.width);
        EXPECT_EQ(297, p.height);
        EXPECT_EQ(10, p.leftMargin);
        EXPECT_TRUE(d.save());
    });
    dm->print_create_fields(nullptr, QStringLiteral("edit"), QStringLiteral("new.fr3"), {}, {});
    // The new template is saved with the "_el" suffix, and its first page carries the A4 size.
    EXPECT_TRUE(get(QStringLiteral("forms/new_el.fr3")).contains("<Page Name=\"Page1\" Width=\"210\" Height=\"297\""));
}

// The program folder's Greek texts of the engine, as the start-up reads them: the preview, the designer and their
// dialogs show no English caption.
TEST_F(Windows, GreekPreviewAndDesignerShowNoEnglishCaption)
{
    QDir().mkpath(cur + QStringLiteral("language"));
    ASSERT_TRUE(QFile::copy(kntest::sourceDir() + QStringLiteral("/language/print_el.frc"), cur + QStringLiteral("language/print_el.frc")));
    // Splitting accepts any of the three line endings, so a file saved on any system gives the
    // same lines.
    dm->report_texts = QString::fromUtf8(get(QStringLiteral("language/print_el.frc"))).split(QRegularExpression(QStringLiteral("\r\n|\n|\r")));

    bool preview = false, printDialog = false, saveDialog = false;
    on_modal<report::PreviewWindow>([&](report::PreviewWindow& w) {
        preview = true;
        EXPECT_EQ(QStringList(), englishCaptions(w));
        EXPECT_EQ(QStringList(), englishCaptions(*w.quickExportButton()->menu()));
        EXPECT_TRUE(w.windowTitle().startsWith(QStringLiteral("Προεπισκόπηση - "))) << w.windowTitle().toStdString();
        shot(w, "preview_el");
        // Registered before the click, because the click opens the print dialog modally and blocks
        // until it closes.
        onWindow(QStringLiteral("print_dialog"), [&](QDialog& d) {
            printDialog = true;
            EXPECT_EQ(QStringList(), englishCaptions(d));
            shot(d, "print_dialog_el");
        });
        w.printButton()->click();
        onWindow(QStringLiteral("save_file"), [&](QDialog& d) {
            saveDialog = true;
            // The dialog named "save_file" is taken to be a QFileDialog, so its button and field
            // labels can be read.
            auto& f = static_cast<QFileDialog&>(d);
            EXPECT_EQ(QStringLiteral("Αποθήκευση"), f.labelText(QFileDialog::Accept));
            EXPECT_EQ(QStringLiteral("Άκυρο"), f.labelText(QFileDialog::Reject));
            EXPECT_EQ(QStringLiteral("Όνομα αρχείου:"), f.labelText(QFileDialog::FileName));
            EXPECT_EQ(QStringLiteral("Τύπος αρχείων:"), f.labelText(QFileDialog::FileType));
            EXPECT_EQ(QStringLiteral("Εξαγωγή"), f.windowTitle());
            for (const QString& filter : f.nameFilters())
                EXPECT_FALSE(hasEnglish(filter)) << filter.toStdString();
        });
        w.exportButton()->click();
    });
    dm->print_create_fields(&ds, QStringLiteral("Λίστα"), QStringLiteral("items_common.fr3"), {}, {});
    EXPECT_TRUE(preview);
    EXPECT_TRUE(printDialog);
    EXPECT_TRUE(saveDialog);
    EXPECT_TRUE(jobs().isEmpty());

    bool designer = false;
    on_modal<report::DesignerWindow>([&](report::DesignerWindow& w) {
        designer = true;
        // Every property page, whatever is chosen (hidden rows included), and the band menu.
        EXPECT_EQ(QStringList(), englishCaptions(w));
        for (QMenu* m : w.findChildren<QMenu*>())
            EXPECT_EQ(QStringList(), englishCaptions(*m));
        EXPECT_TRUE(w.windowTitle().startsWith(QStringLiteral("Σχεδιαστής εκτυπώσεων - "))) << w.windowTitle().toStdString();
        // Choosing an object changes which property rows are shown, so the captions are checked
        // again after the selection.
        ASSERT_TRUE(w.selectObject(QStringLiteral("Area")));
        EXPECT_EQ(QStringList(), englishCaptions(w));
        shot(w, "designer_el");
    });
    dm->print_create_fields(nullptr, QStringLiteral("edit"), QStringLiteral("ordering.fr3"), {}, {});
    EXPECT_TRUE(designer);
}

}  // namespace
}  // namespace rtest
