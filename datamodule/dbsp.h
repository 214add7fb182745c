#pragma once
// The ERP data module: the connection to the ERP database, one dataset per ERP table or report query,
// the work queries, new keys and record stamps, the settings store, and the start-up that opens it all.
// One instance, `dbs`, created by each program's main procedure and living for the whole run.
//
// The class is split by concern over several files: dbsp.cpp (construction, program folder and
// arguments), dbsp_datasets.cpp (components, keys, stamps, statement helpers), dbsp_startup.cpp (the
// creation handler up to the open connection), dbsp_store.cpp (the settings store). The rest of the
// creation handler, the shutdown and the error handling live in further files of the same library.
//
// Two libraries: the data half here (datamodule/, no widget library: connections, datasets, settings
// store, errors, calculated fields, merge, services, trigrams) and the forms half (datamodule/forms/:
// styling, type-ahead list, grid export, reports and their preview, grid layouts, date pickers, splash,
// progress window), whose members are marked so below. The data half reaches its windows only through
// dbsp_windows.h, which the forms half fills (dbsp_forms::install()).
#include "platform/db/db.h"
#include "common/CLogDisk.h"
#include "common/qvmtools_ini.h"   // grid_col

#include <QDateTime>
#include <QIcon>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <array>
#include <functional>
#include <map>
#include <memory>
#include <vector>

class QHeaderView;
class QTableView;
class QWidget;

namespace report {
class Report;
class DatasetLink;
class Designer;
class BiffExport;
class XlsxExport;
class CsvExport;
class SimpleTextExport;
class OdsExport;
class PdfExport;
class JpegExport;
class HtmlExport;
}

// Entry of the ERP's mail library; neither program calls it.
using Tvorlipa_ = void (*)();

class Tdbs : public QObject {
    Q_OBJECT
public:
    // Creates every component (nothing is open) and, when `create` is true, runs the creation handler
    // `DataModuleCreate` at once. An exception that leaves the
    // handler is reported (report_unhandled) and the data module stays as far as it got.
    explicit Tdbs(QObject* owner = nullptr, bool create = true);
    ~Tdbs() override;

    // ---- program folder and command line (one seam each, program-wide) ---------------------------------
    // The folder of the program file with a trailing "/", unless set_program_folder chose another one.
    static QString program_folder();
    static void set_program_folder(const QString& folder);   // empty: back to the program file's folder
    // The program's arguments as the data module reads them (index 0 is the program); by default the
    // application's command line. set_program_arguments replaces them for the whole process.
    static QStringList program_arguments();
    static void set_program_arguments(const QStringList& args);
    static void reset_program_arguments();                    // back to the real command line
    // Parameter n of the command line (1 = first after the program); empty when not given.
    static QString param_str(int n);

    // ---- creation handler ----------------------------------------------------------------------------------
    // OnCreate: runs the opening steps (create_open) and then the continuation, or create_settings when
    // none is set.
    void DataModuleCreate();
    // Folders, company choice, client check, connection, first sale date. Throws what a step throws.
    void create_open();
    // What runs right after create_open with the connection open, in place of create_settings(): the
    // desk sets its variant here (create_settings with its hooks). Program-wide; empty by default.
    static std::function<void(Tdbs&)>& create_continuation();
    // The crash reporter's stand-in for an exception that left a handler: logged with qCritical; the
    // text is kept in last_unhandled.
    void report_unhandled(const QString& where, const QString& what);
    QString last_unhandled;

    // ---- keys, stamps and statement helpers ----------------------------------------------------------------
    // New-row event of the 38 keyed datasets: "Aa" from "gen_" + the dataset's name + "_id".
    void db_inc(kndb::Dataset& DataSet);
    // Before-post event of the 17 stamped datasets: "modified" := now.
    void pelatesBeforePost(kndb::Dataset& DataSet);
    // Creates missing generators and restarts every one at the highest key + 1.
    void set_telos();
    // The company suffix `base` after the per-company table names.
    QString change_base(const QString& eis) const;
    // Reopens `pinakas` on its own table, filtered by column `kleidi` = `timh`; true when a row was found.
    bool instead_locate(kndb::Query* pinakas, const QString& kleidi, const QString& timh);

    // ---- settings store ------------------------------------------------------------------------------------
    // One setting of an INI file (full path) or of the pseudo file "db_only"; mode restore returns the
    // stored value, storing the default first when missing; mode save stores the value.
    QString newINI(const QString& filename_, const QString& root_, const QString& key_, const QString& value_,
                   grid_col action_);
    // Saves or restores the column order, widths and visibility of a grid under [Width] col of file_.
    // Column identities are the header's logical indexes. True only for a restore that found a layout.
    // Forms half, as grid_layout.
    bool newgridColumn_width(QHeaderView* grid_, grid_col action_, const QString& file_);
    bool newgridColumn_width(QTableView* grid_, grid_col action_, const QString& file_);
    // Replaces every group of identical rows of "settings" by one (cached) row.
    void delete_settings_doubles();
    // Writes the cached rows of `settings` to the table (the shutdown calls it); on failure the
    // duplicates are cleaned and the write tried once more, whose failure goes to the caller.
    void write_settings_cache();

    // Parts of the store, exposed for the callers that need a path or an identity.
    // The INI file that file mode uses for `filename_` (seventh parameter applied, folder created).
    QString settings_file_name(const QString& filename_) const;
    // The "pc" identity that table mode uses for `filename_`.
    QString settings_identity(const QString& filename_) const;
    // The grid layout text of a header ("3:120|4:64|5:-1|").
    static QString grid_layout(const QHeaderView* grid_);

    // ---- customer merge, display names, sale totals, calculated fields
    // Merges into the customer that genquery2 holds (its current row) every other active customer that
    // matches it, moves their documents to it and disables them; returns how many. A non-blank sxesh_
    // limits the duplicates to that relation type.
    int delete_duplicate_pelates_from_genquery2(const QString& sxesh_);
    // The customers' trigram table (db/erp.sql, "pelates_trigrams") is there and filled: the merge narrows
    // its duplicate search through it. Set by ensure_pelates_trigrams and fill_pelates_trigrams.
    bool pelates_trigrams = false;
    // The table and its triggers are there, but the customers already there are not all in it yet: the fill
    // goes on in steps (fill_pelates_trigrams), the full search serving meanwhile.
    bool pelates_trigrams_filling = false;
    // Looks for the trigram table and its triggers in the ERP database and makes them where they are missing
    // (outside any transaction the caller holds); it does not fill the table. A failure (metadata in use, say)
    // is logged once per database and leaves the full search.
    void ensure_pelates_trigrams();
    // One step of the fill, in a transaction of its own, sized to take about `budget_ms`; true once the table
    // is filled, its search index made and the customers listed meanwhile given their rows (then
    // `pelates_trigrams` is set). A row another program holds ends the step without harm: it is done again at
    // the next one. Once every customer has its rows, the index is made on a thread and connection of its own
    // (one statement of seconds, a minute at a million customers, that would stop every tick of the program);
    // each call then only looks, waiting at most a quarter of the budget for it. Meanwhile the triggers only
    // list the customers saved, so that no save waits for the index. Other errors, the index's included, go
    // to the caller.
    bool fill_pelates_trigrams(int budget_ms = 80);
    int pelates_trigrams_step_ = 200;     // customers per fill step, fitted to the budget
    int pelates_trigrams_index_inline_rows_ = 50000;  // up to these rows the index is made at once
    struct trigram_index_build;
    struct trigram_index_build_end {
        void operator()(trigram_index_build* b) const;
    };
    std::unique_ptr<trigram_index_build, trigram_index_build_end> pelates_trigrams_index_;
    QString pelates_trigrams_failed_for;  // the database where making them failed
    // Rows of the table by "col|TRIGRAM" among the latest customers, read once per database, so that the
    // search narrows by the rarest trigrams of each column.
    QHash<QString, int> pelates_trigram_counts;
    QString pelates_trigram_counts_for;
    void read_trigram_counts();
    // A customer's display name from company name, first name and surname.
    static QString neaepvnymia(const QString& epv, const QString& ono, const QString& epi, bool all_);
    // Leaves in genquery the statement that recomputes one sale's totals; the caller sets "proxvalue"
    // (the sale's "Aa") and "proxparastatiko" (its document type) and runs it.
    void set_pvlhseis_synola_query();
    // Adds the calculated and lookup fields of the datasets and binds the calculation and text handlers
    // below. Run once, when the components exist and before any of them opens.
    void bind_calc_fields();
    bool record_history = true;          // [General] record_history: merged customers get a history row
    bool dontcalceidhpar = false;        // eidhparCalcFields fills its fields only while true
    bool ekptvseis_apo_lista = false;    // price-list rules take the item's prices from an_apouhkhs
    // Calculation handlers.
    void pelatesCalcFields(kndb::Dataset& DataSet);
    void pvlhseisCalcFields(kndb::Dataset& DataSet);
    void apouhkhCalcFields(kndb::Dataset& DataSet);
    void eidhparCalcFields(kndb::Dataset& DataSet);
    void ekptvseisgrammesCalcFields(kndb::Dataset& DataSet);
    void relatedproductsCalcFields(kndb::Dataset& DataSet);
    void dirarovuzurCalcFields(kndb::Dataset& DataSet);
    void vordermainCalcFields(kndb::Dataset& DataSet);
    void ypokatasthmaCalcFields(kndb::Dataset& DataSet);
    void sxeseisCalcFields(kndb::Dataset& DataSet);
    void tameiaCalcFields(kndb::Dataset& DataSet);
    void dikaivmataCalcFields(kndb::Dataset& DataSet);
    void monadesCalcFields(kndb::Dataset& DataSet);
    void rantevouCalcFields(kndb::Dataset& DataSet);
    void apouhkhBeforeInsert(kndb::Dataset& DataSet);
    // Display (get-text) and entry (set-text) handlers.
    void eidhparcustomsqlGetText(kndb::Field& Sender, QString& Text, bool DisplayText);
    void settingsinitextGetText(kndb::Field& Sender, QString& Text, bool DisplayText);
    void pelatesShmeivseisGetText(kndb::Field& Sender, QString& Text, bool DisplayText);
    void eidhpartax_docsSetText(kndb::Field& Sender, const QString& Text);
    void fpaFpaSetText(kndb::Field& Sender, const QString& Text);
    // Events of the script runner restore_db (Connection::executeScript); restore_dbError reports the
    // failed statement and returns true so that the script goes on.
    void restore_dbBeforeExecute();
    void restore_dbAfterExecute();
    bool restore_dbError(const kndb::DbError& E);

    // ---- the ERP file under a running program
    // What the ERP connection's path names now, against the file it opened (a server database is always the
    // same). A file replaced while the program runs (a restored backup) is opened anew, with a log line: `close`
    // are closed first (but those holding changes not yet applied), `reopen` opened again on the new file.
    // Nothing is done while the path names no file. A new file that cannot be opened yet (a restore under way)
    // passes the open's error on; the next call tries it again.
    kndb::Connection::FileState follow_erp_file(const QList<kndb::Dataset*>& close, const QList<kndb::Dataset*>& reopen);

    // ---- database failures, settings start-up, shutdown
    // Error event of EDatabase and otherDB: logs the error, keeps the failed statement in "logs/", and by its
    // class lets it go on (Fail stays true), cancels it silently (Fail false) or ends the process.
    void EDatabaseError(kndb::Connection& Sender, kndb::DbError& E, bool& Fail);
    // Lost-connection events: always reconnect and run the operation again.
    void EDatabaseConnectionLost(kndb::Connection& Sender, kndb::Dataset* Component, kndb::RetryMode& RetryMode);
    void otherDBConnectionLost(kndb::Connection& Sender, kndb::Dataset* Component, kndb::RetryMode& RetryMode);
    // Sorts an exception caught by the start-up's opens: logs it, then ends the process or returns.
    void exception_check(const QString& classname_, const QString& message_);
    // Binds the events above to EDatabase and otherDB (error and lost-connection events).
    void install_error_events();

    // The second half of the creation handler (the continuation of create_open). The desk's variant adds
    // its two blocks through the hooks: right after lock_predefined, and after the language files.
    struct create_settings_hooks {
        std::function<void(Tdbs&)> after_lock_predefined;
        std::function<void(Tdbs&)> after_language_files;
    };
    void create_settings(const create_settings_hooks& hooks = {});
    // Steps of it that stand alone: the weekly index statistics and the clock check.
    void index_statistics();
    void clock_check();
    // True when a database time and the local time are 3 or more whole seconds apart.
    static bool clock_differs(const QDateTime& dbtime, const QDateTime& local);

    // OnDestroy: keyboard, pending settings rows, copy counted out, connection closed, mail library
    // unloaded. Runs once; an exception that leaves it is reported (report_unhandled).
    void DataModuleDestroy();
    void terminate_Timer();
    void rdp_fixTimer();
    void free_rdp_fix();
    // Starts (on_) or stops the on-screen keyboard "osk"; with check_, only when auto_keyboard is on.
    void run_keyboard(bool check_, bool on_);
    bool sync_use();
    QString get_db_name();
    QString newTEMPCUR();
    // The program's main window; each program sets it. main_form() is of the forms half.
    static QObject* main_form_object();
    static class QWidget* main_form();
    static void set_main_form(QObject* form);

    // A font as the settings describe it (name, size, character set, colour 0x00BBGGRR).
    struct Tfont {
        QString Name = QStringLiteral("Arial");
        int Size = 10;
        int Charset = 1;
        quint32 Color = 0;
    };
    // Read by other parts of both programs; the settings half of the start-up sets them.
    QString def_tax = QStringLiteral("EL");
    int dropdownheight = 200;
    int dropdownlines = 10;
    QString r_host, r_user, r_password, r_type, r_cset, r_tenc, r_sender, r_reply, r_cc;   // [email]
    int r_port = 25;
    QString sms_to, sms_text, sms_prefix;                                                 // [sms]
    bool sms7bit = false;
    quint8 sms_digits = 10;
    bool sms_post = false;
    bool theme_enabled = false;
    Tfont font_;
    Tfont print_font;
    bool open_clear_window = true;
    QString filesfolder;
    struct { Tfont Font, SelectedFont; } MenuStyler;
    bool lock_predefined = true;
    bool IsColorDark_ = false;
    quint32 bgcolor = 0x00FFFFFF;
    quint32 hlcolor = 0;
    QString logo_formas;
    QStringList lang_search_listbox;
    QStringList report_texts;                        // the report engine's texts of the language
    bool search_enter = false;
    bool autofill = true;
    bool uniqueautofill = true;
    class QTableView* autolistbox = nullptr;          // the type-ahead list, owned by the data module
    // The two timers of the data module, made when it is loaded (before its components).
    class QTimer* make_timer(const char* name, int interval, bool enabled, void (Tdbs::*tick)());
    class QTimer* terminate_ = make_timer("terminate_", 10, false, &Tdbs::terminate_Timer);
    class QTimer* rdp_fix = make_timer("rdp_fix", 1000, true, &Tdbs::rdp_fixTimer);
    bool destroy_done_ = false;

    // ==== reports: printing, preview, designer and export (dbsp_report.cpp) ================================
    // Forms half. The report component with its dataset links, the designer and the eight export filters. Made
    // with the other components (create_report_components, after create_ticket_tables gave the ticket tables
    // vorder and vordermain their fields); owned by the data module.
    report::Report* frxReport1 = nullptr;
    report::DatasetLink* gendataset = nullptr;            // "gendataset": the dataset of each call
    report::DatasetLink* frxorder_lines_print = nullptr;  // "order_lines_print": vorder
    report::DatasetLink* frxorder_print = nullptr;        // "order_print": vordermain
    report::Designer* frxDesigner1 = nullptr;
    report::BiffExport* frxBIFFExport = nullptr;
    report::XlsxExport* frxXLSXExport = nullptr;
    report::CsvExport* frxCSVExport = nullptr;
    report::SimpleTextExport* frxSimpleTextExport = nullptr;
    report::OdsExport* frxODSExport = nullptr;
    report::PdfExport* frxPDFExport = nullptr;
    report::JpegExport* frxJPEGExport = nullptr;
    report::HtmlExport* frxHTMLExport = nullptr;
    QString frx_name_for_position;                        // the placement key of the preview last opened
    void create_report_components();
    // Loads the template `file_` of the language ("ordering.fr3" is forms/ordering_el.fr3 for "el", else the
    // shipped forms/templates/ordering_el.fr3), sets "pagetitle", "pagelogo" and the variables of
    // custom_fields ("a|1~b|2"), lays out one column per field of dataset_ for a shipped template, and then:
    // title "edit" opens the designer; save_file "print" prints without a dialog; an empty save_file shows the
    // preview; any other save_file is exported by its extension (.xls .xlsx .csv .txt .xml .ods .pdf .jpg .html,
    // others: nothing). A template that cannot be read throws report::ReportError; printer errors throw
    // printing::PrintError.
    void print_create_fields(kndb::Dataset* dataset_, const QString& title, const QString& file_,
                             const QString& save_file, const QString& custom_fields);
    // Finds the template (copying the shipped one to forms/ for the designer, never over a file), loads it into
    // form_, sets title and logo; true when it came from forms/templates/.
    bool print_assignments(report::Report& form_, const QString& file_, const QString& title);
    // The text before its first "(", trimmed ("Orders (copy)" gives "Orders").
    static QString clear_parenthesis(const QString& eis);
    // Events of frxReport1: the preview opens (its placement from [reports] of the personal settings.ini) and
    // closes (its placement saved there).
    void frxReport1Preview(QWidget* Sender);
    void frxReport1ClosePreview(QWidget* Sender);
    // The downloads folder of the remote client in a web-client session: $KN_TSCLIENT_DIR (default
    // "/tsclient") + "/Remote Desktop Virtual Drive/Downloads/".
    static QString webclient_downloads();
    // ==== end of reports ======================================================================================

    // ==== forms: styling and themes, the type-ahead list, grid export and files for the web client ==========
    // (the forms half: forms/dbsp_styling.cpp, forms/dbsp_autocomplete.cpp, forms/dbsp_gridexport.cpp; the HTTP
    // client is of the data half, dbsp_http.cpp)
    // Styling. Applies the user's font, background, theme colours, cursors, label looks, drop-down lengths,
    // file-dialog folders and (with [General] debug) component names in hints and menus to every form of the
    // application; `eis` is the calling main form.
    void boldlabels_hintlabels_menusinit(QWidget* eis);
    // The theme-dependent colours for the theme name `theme_` (blank: no theme), stored in the personal
    // [general_colors]; the preview toolbar's look.
    void set_theme_colors(const QString& theme_);
    // With a dark theme, the colour at luminance 100 (scale_ 1) or 200 (other scales); otherwise unchanged.
    quint32 Bright_if_dark(quint32 color_, quint8 scale_) const;
    // Link markup <A href="url_">text_</A>, the text in the link colour with a theme.
    QString url_link_color(const QString& url_, const QString& text_) const;
    // Start-up step of the visual style: loads cur + "images/" + theme_ + ".vsf" and makes it the application's
    // look; a file that is missing or unreadable leaves the program unthemed and writes one log line. Sets
    // theme_enabled.
    void load_visual_style(const QString& theme_);
    // The folder settings of one file dialog for the running mode (the styling's dialog step).
    void style_file_dialog(class TOpenDialog* dialog, const QString& rdp_folder);
    QString theme_name;                               // the user's [General] theme of the start-up
    // The task dialog's command-link text colour, the link colour of clickable labels.
    struct { quint32 CommandLinkTextColor = 0x00C45300; } AdvTaskDialog;
    // The data module's 16 x 16 icons, by index (empty where the programs have none).
    std::vector<QIcon> ImageList;
    // The report preview's toolbar: the background of its button images and its image list (by index); every
    // preview window takes them when it opens.
    quint32 preview_toolbar_color = 0x00FFFFFF;
    std::map<int, QIcon> preview_toolbar_images;
    // The toolbar image index of each preview button that shows one ("print" is 1 ...).
    static const std::map<int, QString>& preview_toolbar_buttons();

    // Type-ahead list. Made by the start-up (create_autolistbox), laid over the main form when a text field's
    // edit box asks for it. `stroke` is the virtual-key code (Tab 9, Enter 13, Esc 27, Left 37, Up 38, Right 39,
    // Down 40), 5 to take the list's selected value, anything else a typed key.
    void create_autolistbox();
    void auto_complete(QObject* editbox, qint16 stroke);
    void autolistboxonclick();
    void autolistboxonexit(QObject* Sender);
    void hide_dbgrid(QTableView* grid_);
    // The condition of the typed text (the statement's pattern parameter): the value contains the text, or
    // begins with it when the text begins with a blank; each character widened by the word list, the pattern
    // signs of the text matched as themselves.
    static QString autocomplete_pattern(const QStringList& words, const QString& text);
    class TDBEdit* autoeditbox = nullptr;
    QDateTime LastKeystrokeTime;

    // Grid export and files for the web client.
    // The grid's visible columns and every record of its dataset into a spreadsheet: ".xlsx" as xlsx, ".csv"
    // (any case) as ";"-separated UTF-8 text, any other extension as xls. Nothing is saved for a blank name.
    // Throws GridExportError (dbsp_gridexport.h) on a file that cannot be written, and the database layer's
    // errors.
    void export_dbgrid_to_xls(class TDBGrid* ds, const QString& filename_);
    // print_temp_grid_ shows the data of DBGrid_, exactly its visible columns in their order.
    void copy_to_advgrid(class TDBGrid* DBGrid_, class TDBGrid* print_temp_grid_);
    // As web client: a choice of file type in place of the dialog; otherwise the dialog itself.
    bool savedialog_webclient(class TSaveDialog* dialog_);
    // As web client, moves the finished file into the client's downloads folder (webclient_downloads).
    void move_the_file_webclient(const QString& filename_);
    // Moves a file over an existing target; across file systems the data is copied to a temporary file beside
    // the target, synced and renamed over it. True on success.
    static bool move_file_replacing(const QString& source, const QString& target);
    // The data module's HTTP client; its TLS certificates are checked by Qt's normal validation only.
    class QNetworkAccessManager* make_http_client();
    class QNetworkAccessManager* HTTPpost = make_http_client();
    // Certificate event of HTTPpost: Accepted stays what the normal validation decided (false after errors).
    void HTTPpostValidateServerCertificate(class QNetworkReply* ARequest, const QList<class QSslError>& errors,
                                           bool& Accepted);
    bool last_certificate_accepted = true;           // what the last certificate event decided
    // ==== end of forms ========================================================================================

    // ---- state ---------------------------------------------------------------------------------------------
    void* dllHandle = nullptr;          // the mail library "vorlipa.so"; null when it did not load
    Tvorlipa_ vorlipa_ = nullptr;
    QString cur;                        // program folder, trailing "/"
    QString tempcur;                    // personal folder: cur + "personal/" + user + "/"
    bool fileini = true;                // settings in INI files (true) or in the table "settings"
    QString lang_id = QStringLiteral("el");
    QString base;                       // company/year suffix of the per-company tables
    bool show_kinhseis = false;
    bool show_serials = false;
    bool noerror_db = false;            // lost connections and duplicates non-fatal (the desk)
    // Lost connections go on to the code that ran the statement, quietly (the connector once it runs: it
    // keeps taking printouts and says itself that the ERP cannot be reached).
    bool lost_connection_to_caller = false;
    QDateTime firstdatetime;            // start of the sales history
    QString user_;                      // current user's name, first field of log lines
    int user_aa = -1;                   // current user's key; -1 when none
    // The desk's remembered login (its start-up sets them).
    QString pass_;                      // the remembered password, unscrambled
    QString user_email;
    int user_id = 0;                    // the customer linked to the user
    QString user_password;              // the user row's code

    // Read by other parts of both programs; the settings half of the start-up sets them.
    quint8 dekadikan_m = 2, dekadikan_s = 2, dekadikan_f = 0, dekadikan_p = 0;
    QString dekadika_m = QStringLiteral("00"), dekadika_s = QStringLiteral("00"), dekadika_f, dekadika_p;
    bool sounds_enabled = true;
    bool hidewinborder = false;
    bool minimize_to_tray = true;
    bool autogridlength = false;
    bool auto_keyboard = false;
    QString app_running_id = QStringLiteral("desktop");
    std::array<quint32, 13> wcolors{};               // 0x00BBGGRR
    std::array<quint32, 4> virtual_keyboard_colors{};

    // Default of [DB] password: the database server's default administrator password.
    static QString default_db_password();

    // Pieces of the start-up, exposed for their callers and tests.
    // The company file and its key for seventh parameter p7 and user name u (in the folder tempcur_).
    struct company_source { QString file, key; };
    static company_source company_file(const QString& tempcur_, const QString& u, const QString& p7);
    // Whether the database client of [DB] library can be used (an empty one: the local server or the
    // embedded engine).
    static bool client_usable(const QString& library);
    // True when the system's embedded Firebird engine is installed.
    static bool embedded_engine_installed();

    // ==== data services: document lines, history, balances, analysis datasets, period presets ==============
    // (dbsp_lines.cpp, dbsp_history.cpp, dbsp_balances.cpp, dbsp_analysis.cpp, dbsp_presets.cpp; formulas in
    // dbsp_services.h). All switches are off (0) at creation; neither program sets them.

    // -- document lines, their movement rows and serial rows
    bool grammes_fields_lookup = false;  // lines look up their document's kind and date and the item's details
    bool report_grammes = false;         // lines and item analyses resolve the local copy of the item picture
    qint16 keepmunit = 0;                // second quantity: 2 difference, 3 sum, 4 and 5 none, else quotient
    bool vat_title = false;              // the VAT rate of a line is shown after its VAT row's title
    quint16 Year = 0, Month = 0, Day = 0;   // the date of the last line calculated with a date
    void grammesCalcFields(kndb::Dataset& DataSet);
    void grammesfpa_GetText(kndb::Field& Sender, QString& Text, bool DisplayText);
    void grammesfpa_SetText(kndb::Field& Sender, const QString& Text);
    void grammeskinhseis_GetText(kndb::Field& Sender, QString& Text, bool DisplayText);
    void grammesPosothtaSetText(kndb::Field& Sender, const QString& Text);
    void grammesPosothtaChange(kndb::Field& Sender);
    void grammesBeforePost(kndb::Dataset& DataSet);
    void grammesAfterPost(kndb::Dataset& DataSet);
    void kinhseisCalcFields(kndb::Dataset& DataSet);
    void seiriakoiBeforePost(kndb::Dataset& DataSet);

    // -- history and small helpers
    // Records an e-mail (true) or SMS sent to the current customer of pelates, while record_history is on.
    void save_emailsms_history(bool email_, const QString& text_);
    void historyuser_GetText(kndb::Field& Sender, QString& Text, bool DisplayText);
    void historytextGetText(kndb::Field& Sender, QString& Text, bool DisplayText);
    // The address with a random parameter before its key parameter; logged (3912) without the key's value.
    QString add_random_key(const QString& url);
    // The local file of a picture address under filesfolder + "OVTA products/"; empty for no picture.
    QString get_ext_url(const QString& photo_);
    // The places' seat codes (false), or the keys of the customers whose code is one of them (true).
    QString get_ueseis_aa(bool resultaa);
    // The short form of a document-type title.
    static QString perigrafhsxetikou(const QString& eis);

    // -- customer balances and statements
    // Debits minus credits of customer `eis` from firstdatetime to ews_, without document trexonparastatiko
    // (when 0 or more); with all_, every customer at once into genquery2 and 0.
    double calc_ypoloipa(const QString& eis, QDateTime ews_, qint64 trexonparastatiko, bool all_);
    double xrewsh = 0, pistwsh = 0, c_agores = 0, c_pvlhseis = 0, c_agores_mefpa = 0, c_pvlhseis_mefpa = 0;
    QDateTime c_min_date, c_max_date;
    // Prepared by the statement screen: entry n belongs to the statement row with record number n.
    std::vector<double> prv_ypoloipo;
    std::vector<bool> main_ageing;
    void pxCalcFields(kndb::Dataset& DataSet);
    void pxageingGetText(kndb::Field& Sender, QString& Text, bool DisplayText);

    // -- analysis datasets
    bool based_avg_purchase = false;     // item margins from average prices instead of list prices
    qint16 bash_synolvn = 0;             // margin basis when the statement gives the average prices
    bool ekptvseisok = false;            // the five price-list prices of the item analysis
    void an_apouhkhsCalcFields(kndb::Dataset& DataSet);
    void an_apouhkhsBaseAaGetText(kndb::Field& Sender, QString& Text, bool DisplayText);
    void an_apouhkhsRelatedAaGetText(kndb::Field& Sender, QString& Text, bool DisplayText);
    void summCalcFields(kndb::Dataset& DataSet);
    void summinvoiceMarkGetText(kndb::Field& Sender, QString& Text, bool DisplayText);
    void alphaCalcFields(kndb::Dataset& DataSet);
    QString weekline();
    void timesCalcFields(kndb::Dataset& DataSet);
    void biblioCalcFields(kndb::Dataset& DataSet);
    void an_pelatwnCalcFields(kndb::Dataset& DataSet);
    void seiriakoi_parCalcFields(kndb::Dataset& DataSet);
    // The busy cursor while a list is walked (silent while the progress window is shown).
    void before_scroll(kndb::Dataset& DataSet);
    void after_scroll(kndb::Dataset& DataSet);

    // -- period presets and item custom fields
    // From and to for the preset chosen in comb (today from qvmclock::today()). Forms half.
    void check_dates(class QComboBox* comb, class QDateTimeEdit* apo_, class QDateTimeEdit* ews_);
    // The current item's custom field titled fieldname_, of an_apouhkhs (lista_) or apouhkh.
    QString get_custom_field(bool lista_, const QString& fieldname_);

    // The services' dataset events, the lines' custom fields and the statement's labels (bind_calc_fields
    // runs it; the services' calculation and text handlers are in its tables).
    void bind_services();
    // Field views of the datasets whose handlers run for every row.
    struct services_cache;
    services_cache& services();
    std::shared_ptr<services_cache> services_;
    // ==== end of data services ===============================================================================

    // ---- components ----------------------------------------------------------------------------------------
    kndb::Connection* EDatabase = nullptr;   // the ERP connection
    bool erp_reopening_ = false;             // the ERP file was replaced and the new one is not open yet
    kndb::Connection* otherDB = nullptr;     // second connection; never opened by these programs
    TLogDisk* LogDisk = nullptr;
    struct { bool Active = false; } UniSQLMonitor1;  // switched by [DB] sqlmonitor; monitors nothing here

    // Queries (50).
    kndb::Query *pelates, *doy, *apouhkh, *fpa, *pvlhseis, *epaggelmata, *eidhpar, *diakanonismos, *summ,
        *tameia, *grammes, *seiriakoi, *times, *rantevou, *alpha, *an_apouhkhs, *ypokatasthma, *px,
        *seiriakoi_list, *an_pelatwn, *kinhseis, *xrhstes, *myf, *telosQ, *synolo_ypol, *dirarovuzur,
        *ekptvseis, *ekptvseisgrammes, *autocomplete, *genquery, *apouhkh_times, *genquery2, *xvroi,
        *genquery3, *otherQuery, *poleis, *omades, *timhapokvdiko, *hotelquery, *kathgories, *settings,
        *usage, *relatedproducts, *oxhmata, *seiriakoi_par, *subcategories_relations, *barcodes, *history,
        *mydata, *custom_buttons;
    // Tables (13).
    kndb::Table *monades, *sxeseis, *biblio, *tropos, *skopos, *dikaivmata, *dromologhsh, *dromologhshxvroi,
        *apouhkh_pedia, *fpam, *tameiam, *typosrantevou, *diakanonismosm;
    // In-memory tables (6).
    kndb::MemTable *naioxi, *vorder, *vordermain, *seiriakoi_prox, *barcode_list, *countries;

    // Every ERP dataset above, in declaration order (not the in-memory tables' own data).
    std::vector<kndb::Dataset*> datasets() const;
    // The dataset of that component name, or null.
    kndb::Dataset* dataset(const QString& name) const;

private:
    void create_components();            // dbsp_datasets.cpp
    void create_ticket_tables();         // the fields of vorder and vordermain
    void mail_library();                 // dbsp_startup.cpp
    // The owners of the connections and of the datasets above (EDatabase, otherDB and all_ name them). The
    // datasets, declared after the connections, go before them: they refer to them.
    std::unique_ptr<kndb::Connection> erp_connection_, other_connection_;
    std::vector<std::unique_ptr<kndb::Dataset>> owned_datasets_;
    std::vector<kndb::Dataset*> all_;
};

extern Tdbs* dbs;
