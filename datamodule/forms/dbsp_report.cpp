// Reports: the report component and its links, the template lookup, the one
// operation that prints, previews, designs or exports every report, and the preview's placement events.
#include "datamodule/dbsp.h"

#include "common/qvmclock.h"
#include "common/qvmtools.h"
#include "common/widgets/qvmtools_window.h"
#include "platform/report/designer.h"
#include "platform/report/export.h"
#include "platform/report/report.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QWidget>

namespace {

using kndb::FieldKind;
using kndb::FieldType;

// A dataset's display width in characters, as the grids would show it.
int display_width(const kndb::Field& f)
{
    // A width the field sets itself wins. Otherwise the type decides, and a string uses its
    // declared size, so a String of size 0 counts as 20 and one of size 35 as 35.
    if (f.displayWidth > 0)
        return f.displayWidth;
    switch (f.dataType()) {
    case FieldType::String: return f.size() > 0 ? f.size() : 20;
    case FieldType::SmallInt: return 6;
    case FieldType::Integer: return 11;
    case FieldType::LargeInt: return 15;
    case FieldType::Boolean: return 5;
    case FieldType::Date: return 10;
    case FieldType::Time: return 8;
    case FieldType::DateTime: return 18;
    // Every type not listed above counts as 10 characters, floats included.
    default: return 10;
    }
}

// One column per field of the dataset, on the three bands that a shipped list template holds.
void lay_out_columns(report::Report& r, const kndb::Dataset& ds)
{
    // All three bands are checked before any object is added, so a template that lacks one throws
    // with the report still untouched.
    const QString names[] = {QStringLiteral("PageHeader1"), QStringLiteral("MasterData1"), QStringLiteral("ReportSummary1")};
    for (const QString& n : names)
        if (!r.findBand(n))
            throw report::ReportError(r.fileName(), {},
                                      QStringLiteral("a template used with a dataset needs the bands PageHeader1, MasterData1 "
                                                     "and ReportSummary1; %1 is missing").arg(n));
    // x is the running left edge: each kept field's column starts where the previous one ended,
    // and skipped fields take no room.
    double x = 0;
    for (const kndb::Field* f : ds.fields()) {
        const QString name = f->fieldName();
        // Hidden fields and the five columns named here get no column at all.
        if (!f->visible || name == QLatin1String("doc") || name == QLatin1String("cus") || name == QLatin1String("pro") ||
            name == QLatin1String("prd") || name == QLatin1String("ksq"))
            continue;
        // Two units per character, never less than 50: a String of size 35 gives 70, while a
        // SmallInt's 6 gives 12 and so becomes 50.
        const double w = std::max(2 * display_width(*f), 50);
        // Each kept field adds one title memo to the page header, at the same x and width as its
        // value and total below. The header height is set on every pass, so it ends at 40.
        report::Band* header = r.findBand(names[0]);
        header->height = 40;
        report::Object title;
        title.kind = report::ObjectKind::Memo;
        title.name = r.uniqueName(QStringLiteral("Memo"));
        title.text = f->label();
        // The label is printed literally, so a label containing brackets is not evaluated as an
        // expression.
        title.allowExpressions = false;
        title.left = x;
        title.top = 0;
        title.width = w;
        title.height = 40;
        header->objects.push_back(title);

        report::Band* data = r.findBand(names[1]);
        data->height = 40;
        report::Object value;
        value.kind = report::ObjectKind::Memo;
        value.name = r.uniqueName(QStringLiteral("Memo"));
        // The value memo reads the field by name through the gendataset link, which
        // print_create_fields points at the dataset before calling this.
        value.dataSet = QStringLiteral("gendataset");
        value.dataField = name;
        value.left = x;
        value.top = 0;
        value.width = w;
        value.height = 40;
        // Only a double-precision column: a NUMERIC or DECIMAL one is read as a float but laid out as decimal.
        const bool dbl = f->dataType() == FieldType::Float && f->scale() == 0;
        // Doubles are aligned right with two decimals and also get a total; integers are only
        // aligned right; every other type keeps the template's alignment.
        if (dbl) {
            value.halign = report::HAlign::Right;
            value.format = QStringLiteral("%2.2f");
        } else if (f->dataType() == FieldType::Integer) {
            value.halign = report::HAlign::Right;
        }
        data->objects.push_back(value);

        // Only double columns get a total, placed at the column's x and width so it lines up under
        // that column in ReportSummary1.
        if (dbl) {
            report::Object sum;
            sum.kind = report::ObjectKind::Memo;
            sum.name = r.uniqueName(QStringLiteral("Memo"));
            sum.halign = report::HAlign::Right;
            sum.format = QStringLiteral("%2.2f");
            sum.left = x;
            sum.top = 0;
            sum.width = w;
            sum.height = 20;
            // Double quotes in the field name are doubled so it stays one quoted name in the
            // expression: a field qty"x gives [SUM(<gendataset."qty""x">,MasterData1)].
            QString quoted = name;
            quoted.replace(u'"', QStringLiteral("\"\""));
            sum.text = QStringLiteral("[SUM(<gendataset.\"") + quoted + QStringLiteral("\">,MasterData1)]");
            r.findBand(names[2])->objects.push_back(sum);
        }
        x += w;
    }
}

// The template name with the language before its first ".fr3" (case-sensitive).
QString with_language(const QString& file, const QString& lang)
{
    // Only the first exact ".fr3" is replaced: "orders.fr3" with lang "en" gives "orders_en.fr3",
    // while "orders" or "ORDERS.FR3" come back unchanged.
    QString n = file;
    const qsizetype at = n.indexOf(QLatin1String(".fr3"));
    if (at >= 0)
        n.replace(at, 4, QLatin1Char('_') + lang + QStringLiteral(".fr3"));
    return n;
}

// Puts a filter's dialog switch back whatever happens.
struct dialog_back {
    report::ExportFilter* f;
    // Runs when the export's scope ends, also when prepare or exportReport throws. The filter then
    // shows its dialog on the next export, and no BOM hook from this run stays attached.
    ~dialog_back()
    {
        f->showDialog = true;
        f->beforeCommit = nullptr;
    }
};

}  // namespace

void Tdbs::create_report_components()
{
    // Every component is parented to the data module, so Qt deletes them together with it.
    frxReport1 = new report::Report(this);
    frxReport1->setObjectName(QStringLiteral("frxReport1"));
    // gendataset starts with no dataset and is pointed at one per print_create_fields call, while
    // the two order links stay bound to vorder and vordermain.
    gendataset = new report::DatasetLink(QStringLiteral("gendataset"), nullptr, this);
    frxorder_lines_print = new report::DatasetLink(QStringLiteral("order_lines_print"), vorder, this);
    frxorder_print = new report::DatasetLink(QStringLiteral("order_print"), vordermain, this);
    for (report::DatasetLink* l : {gendataset, frxorder_lines_print, frxorder_print})
        frxReport1->addDataset(l);

    frxDesigner1 = new report::Designer(this);
    frxDesigner1->setObjectName(QStringLiteral("frxDesigner1"));
    frxReport1->setDesigner(frxDesigner1);

    frxBIFFExport = new report::BiffExport(this);
    frxXLSXExport = new report::XlsxExport(this);
    frxCSVExport = new report::CsvExport(this);
    frxSimpleTextExport = new report::SimpleTextExport(this);
    frxODSExport = new report::OdsExport(this);
    frxPDFExport = new report::PdfExport(this);
    frxJPEGExport = new report::JpegExport(this);
    frxHTMLExport = new report::HtmlExport(this);
    frxCSVExport->separator = QStringLiteral(";");
    frxPDFExport->overwritePrompt = true;
    for (report::ExportFilter* f : std::initializer_list<report::ExportFilter*>{
             frxPDFExport, frxXLSXExport, frxBIFFExport, frxODSExport, frxCSVExport, frxSimpleTextExport, frxJPEGExport,
             frxHTMLExport})
        frxReport1->addExportFilter(f);

    // Both preview events are routed to the member handlers below, which restore and store the
    // preview window's placement.
    frxReport1->onPreview = [this](report::Report&, QWidget* w) { frxReport1Preview(w); };
    frxReport1->onClosePreview = [this](report::Report&, QWidget* w) { frxReport1ClosePreview(w); };
}

QString Tdbs::clear_parenthesis(const QString& eis)
{
    // Keeps the text before the first '(' and trims it: "Orders (test)" gives "Orders"; a name
    // without '(' is only trimmed.
    const qsizetype at = eis.indexOf(QLatin1Char('('));
    return (at < 0 ? eis : eis.left(at)).trimmed();
}

QString Tdbs::webclient_downloads()
{
    // KN_TSCLIENT_DIR overrides the mount point, and a missing trailing slash is added, so
    // "/mnt/ts" gives "/mnt/ts/Remote Desktop Virtual Drive/Downloads/".
    QString root = qEnvironmentVariable("KN_TSCLIENT_DIR", QStringLiteral("/tsclient"));
    if (!root.endsWith(QLatin1Char('/')))
        root += QLatin1Char('/');
    return root + QStringLiteral("Remote Desktop Virtual Drive/Downloads/");
}

bool Tdbs::print_assignments(report::Report& form_, const QString& file_, const QString& title)
{
    // A "_common.fr3" template missing from forms/ is replaced by the shipped common template;
    // local keeps the asked name for the designer's copy and the error text.
    const bool common = file_.contains(QLatin1String("_common.fr3"));
    QString name = with_language(file_, lang_id);
    QString local;
    const QString forms = cur + QStringLiteral("forms/"), shipped = forms + QStringLiteral("templates/");
    QString path = forms + name;
    bool from_shipped = false;
    // The lookup tries forms/ with the language suffix first, then templates/.
    if (!QFileInfo::exists(path)) {
        from_shipped = true;
        if (common) {
            local = name;
            name = with_language(QStringLiteral("common.fr3"), lang_id);
        }
        path = shipped + name;
    }
    const bool edit = title == QLatin1String("edit");
    // Because the designer's path is switched to forms/, a template opened for editing is loaded
    // from, and saved to, the user's copy.
    if (edit) {
        // The designer always works on a file of forms/; the shipped one stays as it is.
        path = forms + (local.isEmpty() ? name : local);
        if (!QFileInfo::exists(path) && QFileInfo::exists(shipped + name)) {
            QDir().mkpath(forms);
            QFile::copy(shipped + name, path);   // never over an existing file
        }
    }
    // A failed load throws only outside the designer. When a common template stood in, the message
    // names both the asked file and the common one.
    if (!form_.loadFromFile(path) && !edit) {
        // Nothing to print from: say which file was looked for, and where.
        if (local.isEmpty())
            throw report::ReportError(name, {}, QStringLiteral("no such template in %1 or in %2").arg(forms, shipped));
        throw report::ReportError(name, {}, QStringLiteral("no such template: neither %1 in %2 nor %3 in %4").arg(local, forms, name, shipped));
    }
    // The designer on a missing template starts an empty report, saved to forms/.
    form_.setTitle(edit ? QString() : title);
    // The template's pagetitle memo, if it has one, shows the caller's title; in design mode that
    // text is "edit", and expressions stay allowed.
    if (report::Object* o = form_.findObject(QStringLiteral("pagetitle")); o && o->kind == report::ObjectKind::Memo) {
        o->text = title;
        // The caller's title is printed as it stands, brackets and all.
        if (!edit)
            o->allowExpressions = false;
    }
    // The logo replaces the picture only when logo_formas names an existing file that loads as an
    // image. The picture's file reference is cleared, so the loaded image is the one used.
    if (report::Object* o = form_.findObject(QStringLiteral("pagelogo")); o && o->kind == report::ObjectKind::Picture &&
                                                                          !logo_formas.isEmpty() && QFileInfo::exists(logo_formas)) {
        const QImage logo(logo_formas);
        if (!logo.isNull()) {
            o->picture = logo;
            o->pictureFile.clear();
        }
    }
    // This is true whenever the language-suffixed file was missing from forms/, even if the
    // designer then works on a forms/ copy; print_create_fields lays out dataset columns only
    // then.
    return from_shipped;
}

void Tdbs::print_create_fields(kndb::Dataset* dataset_, const QString& title, const QString& file_,
                               const QString& save_file, const QString& custom_fields)
{
    // Set before the template is loaded and laid out, because generated memos read through this
    // link. A null dataset leaves the link empty and skips the column layout.
    gendataset->dataset = dataset_;
    // The language's texts of the preview and the designer (print_<lang>.frc, "key=text" lines).
    report::Report::setTexts(report_texts);
    const bool from_shipped = print_assignments(*frxReport1, file_, title);

    if (!is_blank(custom_fields)) {
        // custom_fields holds "name|value" items separated by '~'. At most 255 are read, nameless
        // ones are skipped, and each value becomes a quoted literal with single quotes doubled, so
        // O'Neil is set as 'O''Neil'.
        const int n = std::min(field_count(custom_fields, QLatin1Char('~')), 255);
        for (int i = 1; i <= n; ++i) {
            const QString item = field_of(custom_fields, i, QLatin1Char('~'));
            const QString name = field_of(item, 1, QLatin1Char('|'));
            if (name.isEmpty())
                continue;
            QString value = field_of(item, 2, QLatin1Char('|'));
            value.replace(QLatin1Char('\''), QStringLiteral("''"));
            frxReport1->setVariable(name, QLatin1Char('\'') + value + QLatin1Char('\''));
        }
    }

    // Columns are generated only on a shipped template; a template kept in forms/ prints with its
    // own layout.
    if (dataset_ && from_shipped)
        lay_out_columns(*frxReport1, *dataset_);

    // Modes are tried in order: title "edit" opens the designer, save_file "print" prints with no
    // dialog, a blank save_file previews, and any other save_file exports by its extension.
    if (title == QLatin1String("edit")) {
        frxReport1->designReport();
        return;
    }
    if (save_file == QLatin1String("print")) {
        frxReport1->printOptions().showDialog = false;
        frxReport1->prepare();
        frxReport1->print();
        return;
    }
    // ext keeps the dot: "out.xlsx" gives ".xlsx", and a name without a suffix gives an empty ext.
    // The matching below is case-sensitive.
    const QString ext = QFileInfo(save_file).suffix().isEmpty() ? QString() : QLatin1Char('.') + QFileInfo(save_file).suffix();
    if (is_blank(save_file)) {
        // The preview's file name is the display name without its bracketed part, an underscore,
        // and today's date in "ddddd" form with slashes turned into dashes.
        QString name = clear_parenthesis(QGuiApplication::applicationDisplayName()) + QLatin1Char('_') +
                       date_str(QStringLiteral("ddddd"), QDateTime(qvmclock::today(), QTime(0, 0))).replace(QLatin1Char('/'), QLatin1Char('-')) + ext;
        if (app_running_id == QLatin1String("webclient"))
            name = webclient_downloads() + greeklish(name);
        frxReport1->setFileName(name);
        frxReport1->showPreview();
        return;
    }

    report::ExportFilter* filter = nullptr;
    if (ext == QLatin1String(".xls"))
        filter = frxBIFFExport;
    else if (ext == QLatin1String(".xlsx"))
        filter = frxXLSXExport;
    else if (ext == QLatin1String(".csv"))
        filter = frxCSVExport;
    else if (ext == QLatin1String(".txt") || ext == QLatin1String(".xml"))
        filter = frxSimpleTextExport;
    else if (ext == QLatin1String(".ods"))
        filter = frxODSExport;
    else if (ext == QLatin1String(".pdf"))
        filter = frxPDFExport;
    else if (ext == QLatin1String(".jpg"))
        filter = frxJPEGExport;
    else if (ext == QLatin1String(".html"))
        filter = frxHTMLExport;
    // An extension that matches no filter returns here, before anything is prepared or written.
    if (!filter)
        return;

    frxReport1->printOptions().showDialog = false;
    filter->showDialog = false;
    const dialog_back back{filter};
    const bool text = filter == frxCSVExport || filter == frxSimpleTextExport;
    if (text) {
        // Encoding choices are stored per output file name, without its folder. utf8 defaults to
        // 1, and bom defaults to 1 for CSV and 0 for plain text.
        const QString encodings = tempcur + QStringLiteral("text_export_encoding.ini");
        const QString section = QFileInfo(save_file).fileName();
        const bool utf8 = str_to_bool(newINI(encodings, section, QStringLiteral("utf8"), QStringLiteral("1"), restore));
        if (filter == frxCSVExport)
            frxCSVExport->utf8 = utf8;
        else
            frxSimpleTextExport->utf8 = utf8;
        if (utf8) {
            const QString bom_default = filter == frxCSVExport ? QStringLiteral("1") : QStringLiteral("0");
            // After the file is written and before it takes its place.
            filter->beforeCommit = [this, encodings, section, bom_default](const QString& written) {
                if (str_to_bool(newINI(encodings, section, QStringLiteral("bom"), bom_default, restore)))
                    add_utf8_bom(written);
            };
        }
    }
    // The report is prepared before the filter gets its file name and exports it.
    frxReport1->prepare();
    filter->fileName = save_file;
    filter->exportReport(*frxReport1);
}

void Tdbs::frxReport1Preview(QWidget* Sender)
{
    // Only a preview whose print dialog is on gets a placement; otherwise this returns without
    // touching frx_name_for_position.
    if (!frxReport1->printOptions().showDialog)
        return;
    // The key is the report's file name without its folder, its first ".fr3" and its first
    // "_<lang>", both matched case-insensitively: "orders_en.fr3" with lang "en" gives "orders".
    QString key = QFileInfo(frxReport1->fileName()).fileName();
    qsizetype at = key.indexOf(QLatin1String(".fr3"), 0, Qt::CaseInsensitive);
    if (at >= 0)
        key.remove(at, 4);
    at = key.indexOf(QLatin1Char('_') + lang_id, 0, Qt::CaseInsensitive);
    if (at >= 0)
        key.remove(at, lang_id.size() + 1);
    frx_name_for_position = key;
    // The placement comes from [reports] in settings.ini under that key; a missing key reads as an
    // empty string.
    const QString place = newINI(tempcur + QStringLiteral("settings.ini"), QStringLiteral("reports"), key, QString(), restore);
    window_pos_restore(Sender, place, 800, 600);
}

void Tdbs::frxReport1ClosePreview(QWidget* Sender)
{
    // The window is brought back to its normal state before window_pos_str reads it.
    Sender->setWindowState(Qt::WindowNoState);
    // A preview that took no placement key (its print dialog off) has nothing to store under.
    if (frx_name_for_position.isEmpty())
        return;
    newINI(tempcur + QStringLiteral("settings.ini"), QStringLiteral("reports"), frx_name_for_position,
           window_pos_str(Sender), save);
}
