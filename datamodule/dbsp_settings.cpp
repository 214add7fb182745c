// The second half of the creation handler: the settings rows of the database, the display, e-mail, SMS and
// running-mode settings, fonts and colours, the weekly index statistics, the clock check, the users and rights
// tables, the lookup values, report texts and search words of the language, and the splash pictures 2 and 3.
#include "datamodule/dbsp.h"
#include "common/qvmclock.h"
#include "datamodule/dbsp_errors.h"
#include "datamodule/dbsp_windows.h"

#include "common/CLogDisk.h"
#include "common/qvmtools.h"
#include "texts/keimena.h"

#include <QGuiApplication>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTimer>


namespace {
// As many zeros as n says, at most 15: the decimal part of a display pattern.
QString zeros(quint8 n) { return QStringLiteral("000000000000000").left(n); }

// True only when the running application object is a QGuiApplication or a subclass of it. Under a
// plain QCoreApplication, or before any application exists, the cursor calls below are skipped.
bool gui_application() { return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr; }

// Reads the whole file and decodes it as UTF-8. If the file cannot be opened, tools_file_error is
// thrown with the path and Qt's reason. Nothing in create_settings catches it, so a language file
// that exists but cannot be read ends the settings start-up.
QString read_utf8_text(const QString& file)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        throw tools_file_error(file, f.errorString());
    return QString::fromUtf8(f.readAll());
}
}

// The milliseconds are truncated to whole seconds before the comparison, so up to 2.999 s of drift
// is tolerated. For example, 2900 ms gives 2 (no warning), while 3000 ms gives 3 (warning).
bool Tdbs::clock_differs(const QDateTime& dbtime, const QDateTime& local)
{
    // Whole seconds of the difference, either way.
    const qint64 whole = std::abs(dbtime.msecsTo(local)) / 1000;
    return whole > 2;
}

void Tdbs::index_statistics()
{
    // The same pattern both reads and writes the stored due time, so both sides of the comparison
    // agree on its layout.
    const QString stamp = QStringLiteral("ddmmyyyyhhnnsszzz");
    const QDateTime t = qvmclock::now();
    // The file name is "db_only", so newINI always uses the cached database rows here. When no row
    // exists yet, newINI stores the default (the current time) and returns it.
    const QString stored = newINI(QStringLiteral("db_only"), QStringLiteral("db"), QStringLiteral("stats_lastday"),
                                  date_str(stamp, qvmclock::now()), restore);
    bool ok = false;
    const double due = stamp_to_datetime(stored, &ok);
    if (!ok)
        throw EConvertError(("'" + stored + "' is not a valid date and time").toStdString());
    // Statistics are recomputed only when the stored due time is strictly before now.
    if (!(due < to_day_count(t)))
        return;
    genquery->sql().clear();
    // One server-side block walks every index in RDB$INDICES and runs SET STATISTICS on each one.
    // The name is quoted, so mixed-case index names are found.
    genquery->sql() << QStringLiteral("EXECUTE BLOCK AS")
                    << QStringLiteral("DECLARE INDEX_NAME VARCHAR(31);")
                    << QStringLiteral("BEGIN")
                    << QStringLiteral("FOR SELECT RDB$INDEX_NAME FROM RDB$INDICES")
                    << QStringLiteral("INTO :INDEX_NAME DO")
                    << QStringLiteral("EXECUTE STATEMENT 'SET STATISTICS INDEX \"' || :INDEX_NAME || '\";';")
                    << QStringLiteral("END");
    genquery->execSQL();
    // The next due time is now plus 168 × 3600 s, which is 7 days. It is saved only after execSQL
    // succeeds, so a failed run keeps the old due time and tries again at the next start.
    newINI(QStringLiteral("db_only"), QStringLiteral("db"), QStringLiteral("stats_lastday"),
           date_str(stamp, qvmclock::now().addSecs(168 * 3600)), save);
    LogDisk->Log(user_ + QStringLiteral("|Recalculate indices statistics|") +
                 date_str(QStringLiteral("m/d"), qvmclock::now()) + log_event::suffix(log_event::index_statistics));
    // Left empty so the next user of genquery does not inherit this block.
    genquery->sql().clear();
}

void Tdbs::clock_check()
{
    // Only a connection with a server name is compared against the local clock.
    if (is_blank(EDatabase->server()))
        return;
    // The switch lives in the database-only rows and is on unless it is set to a false value.
    if (!str_to_bool(newINI(QStringLiteral("db_only"), QStringLiteral("db"), QStringLiteral("check_time"),
                        QStringLiteral("1"), restore)))
        return;
    genquery->sql().clear();
    // CAST('NOW' AS TIMESTAMP) is the current time of the database server.
    genquery->sql() << QStringLiteral("select cast('NOW' as timestamp) dbtime from RDB$DATABASE");
    genquery->open();
    const QDateTime local = QDateTime::currentDateTime();
    // A difference only shows a warning; start-up carries on either way.
    if (clock_differs(genquery->fieldByName(QStringLiteral("dbtime")).asDateTime(), local))
        dbsp_windows::box(dbsp_windows::box_kind::warning, keimena::db_clock_differs);
}

void Tdbs::create_settings(const create_settings_hooks& hooks)
{
    // "prog" is the shared file in the program folder and "pers" is this user's file. The
    // "setting" helper always reads, and on a first read it stores the given default.
    const QString prog = cur + QStringLiteral("settings.ini");
    const QString pers = tempcur + QStringLiteral("settings.ini");
    const QString G = QStringLiteral("General");
    auto setting = [this](const QString& file, const QString& section, const QString& key, const QString& def) {
        return newINI(file, section, key, def, restore);
    };

    // The settings rows of the shared files, the database-only settings, this user's files and
    // "bridge.ini"; the user's name goes in as a parameter.
    genquery->sql().clear();
    settings->sql().clear();
    settings->sql() << QStringLiteral("select * from \"settings\"")
                    << QStringLiteral("where \"settings\".\"pc\" like 'settings.ini%' or \"settings\".\"pc\" = 'db_only'")
                    << QStringLiteral("or lower(\"settings\".\"pc\") like :user_files")
                    << QStringLiteral("or \"settings\".\"pc\" like 'bridge.ini%'");
    // For a user named "user", the parameter is "user.%", which matches every personal row of that
    // user, whatever the file.
    settings->paramByName(QStringLiteral("user_files")).setAsString(windows_user().toLower() + QStringLiteral(".%"));
    // Opened once here, so every newINI lookup below scans these cached rows instead of querying.
    settings->open();

    // No thousands grouping anywhere.
    {
        format_settings fs = formats();
        // A null QChar means no grouping character at all.
        fs.thousand_separator = QChar();
        set_formats(fs);
    }

    // Currency, VAT prefix, decimal places, sounds and the drop-down sizes.
    {
        format_settings fs = formats();
        fs.currency_string = setting(prog, G, QStringLiteral("currencysymbol"), fs.currency_string);
        set_formats(fs);
    }
    def_tax = setting(prog, G, QStringLiteral("vat_prefix"), QStringLiteral("EL"));
    // "2" gives 2, and zeros(2) gives "00". The quint8 cast wraps out-of-range numbers (300
    // becomes 44, −1 becomes 255), and zeros then caps the pattern at 15 digits.
    dekadikan_m = quint8(str_to_int(setting(prog, G, QStringLiteral("Dekadika_m"), QStringLiteral("2"))));
    dekadika_m = zeros(dekadikan_m);
    dekadikan_s = quint8(str_to_int(setting(prog, G, QStringLiteral("Dekadika_s"), QStringLiteral("2"))));
    dekadika_s = zeros(dekadikan_s);
    dekadikan_f = quint8(str_to_int(setting(prog, G, QStringLiteral("Dekadika_f"), QStringLiteral("0"))));
    dekadika_f = zeros(dekadikan_f);
    dekadikan_p = quint8(str_to_int(setting(prog, G, QStringLiteral("Dekadika_p"), QStringLiteral("0"))));
    dekadika_p = zeros(dekadikan_p);
    sounds_enabled = str_to_bool(setting(pers, G, QStringLiteral("sounds_enabled"), QStringLiteral("1")));
    dropdownheight = str_to_int(setting(prog, G, QStringLiteral("dropdownheight"), QStringLiteral("200")));
    dropdownlines = str_to_int(setting(prog, G, QStringLiteral("dropdownlines"), QStringLiteral("10")));

    // The window border, always from the personal file itself.
    hidewinborder = str_to_bool(ini_value(pers, G, QStringLiteral("hidewinborder"), QStringLiteral("0"), restore));
    if (kndb::Field* mark = summ->findField(QStringLiteral("invoiceMark")))
        mark->onGetText = nullptr;
    // Any non-blank third parameter forces the border to show, whatever the file says.
    if (!is_blank(param_str(3)))
        hidewinborder = false;

    // The ERP's mail and SMS settings; these programs only read them.
    const QString E = QStringLiteral("email"), S = QStringLiteral("sms");
    r_host = setting(prog, E, QStringLiteral("Host"), QString());
    r_port = str_to_int(setting(prog, E, QStringLiteral("Port"), QStringLiteral("25")));
    r_user = setting(prog, E, QStringLiteral("User"), QString());
    r_password = setting(prog, E, QStringLiteral("Password"), QString());
    r_type = setting(prog, E, QStringLiteral("Type"), QStringLiteral("TEXT"));
    r_cset = setting(prog, E, QStringLiteral("Charset"), QStringLiteral("utf-8"));
    // The default packs several options into one value, separated by "|".
    r_tenc = setting(prog, E, QStringLiteral("Encoding"), QStringLiteral("Base64|UseRequireTLS"));
    r_sender = setting(prog, E, QStringLiteral("Sender"), QString());
    r_reply = setting(prog, E, QStringLiteral("Reply"), QString());
    r_cc = setting(prog, E, QStringLiteral("CC"), QString());
    sms_to = setting(prog, S, QStringLiteral("to"), QString());
    sms_text = setting(prog, S, QStringLiteral("text"), QString());
    // Unlike the str_to_bool settings, any text other than exactly "0" turns this on.
    sms7bit = setting(prog, S, QStringLiteral("7bit"), QStringLiteral("0")) != QLatin1String("0");
    sms_prefix = setting(prog, S, QStringLiteral("prefix"), QString());
    // Wraps through quint8 like the decimal-place counts above.
    sms_digits = quint8(str_to_int(setting(prog, S, QStringLiteral("digits"), QStringLiteral("10"))));
    sms_post = setting(prog, S, QStringLiteral("post"), QStringLiteral("0")) != QLatin1String("0");

    record_history = str_to_bool(setting(prog, G, QStringLiteral("record_history"), QStringLiteral("1")));

    // Running mode.
    app_running_id = QStringLiteral("desktop");
    // 1, 2 and 3 pick a fixed mode; 4 (the default) asks desktop_kind. Any other number keeps
    // "desktop".
    switch (str_to_int(setting(prog, G, QStringLiteral("running_on"), QStringLiteral("4")))) {
    case 1: app_running_id = QStringLiteral("remoteapp"); break;
    case 2: app_running_id = QStringLiteral("webclient"); break;
    case 3: app_running_id = QStringLiteral("rdp"); break;
    case 4: app_running_id = desktop_kind(); break;
    default: break;
    }
    // Only the web client never minimises to the tray.
    minimize_to_tray = app_running_id != QLatin1String("webclient");

    // Visual style, from the personal file itself; a style that cannot be used leaves the look as it is.
    {
        const QString theme = ini_value(pers, G, QStringLiteral("theme"), QString(), restore);
        // The window layer may provide no style loader; the theme name is then read but unused.
        if (dbsp_windows::current().load_visual_style)
            dbsp_windows::current().load_visual_style(*this, theme);
    }

    autogridlength = str_to_bool(setting(pers, G, QStringLiteral("autogridlength"), QStringLiteral("0")));

    // Screen and print fonts.
    font_ = Tfont();
    font_.Size = str_to_int(setting(pers, G, QStringLiteral("eikoniko_fontsize"), QStringLiteral("10")));
    font_.Name = setting(pers, G, QStringLiteral("eikoniko_fontname"), QStringLiteral("Arial"));
    font_.Charset = str_to_int(setting(pers, G, QStringLiteral("eikoniko_fontcharset"), QStringLiteral("1")));
    font_.Color = quint32(str_to_int(setting(pers, G, QStringLiteral("eikoniko_color"), QStringLiteral("$000000"))));
    open_clear_window = str_to_bool(setting(pers, QStringLiteral("pvlhseis"), QStringLiteral("open_clear_window"),
                                        QStringLiteral("1")));
    print_font = Tfont();
    print_font.Name = setting(pers, G, QStringLiteral("ektypvsh_fontname"), QStringLiteral("Arial Narrow"));
    print_font.Charset = str_to_int(setting(pers, G, QStringLiteral("ektypvsh_fontcharset"), QStringLiteral("1")));
    print_font.Size = str_to_int(setting(pers, G, QStringLiteral("ektypvsh_fontsize"), QStringLiteral("9")));

    // The documents folder, ending in "/".
    filesfolder = setting(prog, G, QStringLiteral("Documents"),
                          QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
    // Appends a trailing slash, so "…/Documents" becomes "…/Documents/" and file names can be
    // appended directly.
    if (!filesfolder.endsWith(QLatin1Char('/')))
        filesfolder += QLatin1Char('/');

    // Menu styler.
    MenuStyler.Font = font_;
    MenuStyler.SelectedFont = font_;
    // The selected menu text uses the screen font in white.
    MenuStyler.SelectedFont.Color = 0x00FFFFFF;

    // Both checks need the open connection, and index_statistics also needs the settings rows
    // opened above.
    index_statistics();
    clock_check();

    // Stops and frees the rdp_fix timer here if it has not ticked yet; a second call does nothing.
    free_rdp_fix();

    lock_predefined = str_to_bool(setting(pers, G, QStringLiteral("lock_predefined"), QStringLiteral("1")));
    // Optional hook of the caller, run once lock_predefined is known.
    if (hooks.after_lock_predefined)
        hooks.after_lock_predefined(*this);

    // Second splash picture.
    if (dbsp_windows::current().splash_picture && QFileInfo::exists(cur + QStringLiteral("images/splash_2.png")))
        dbsp_windows::current().splash_picture(cur + QStringLiteral("images/splash_2.png"));

    // Users and rights, each on its own.
    for (kndb::Dataset* d : {static_cast<kndb::Dataset*>(xrhstes), static_cast<kndb::Dataset*>(dikaivmata)}) {
        // Each table is opened in its own try block. A failure is passed to exception_check and
        // the loop still opens the other table.
        try {
            d->open();
        } catch (const kndb::DbError& e) {
            exception_check(e.className(), e.message());
        } catch (const kndb::SilentAbort& e) {
            exception_check(QStringLiteral("EAbort"), QString::fromUtf8(e.what()));
        } catch (const std::exception& e) {
            exception_check(QStringLiteral("Exception"), QString::fromUtf8(e.what()));
        }
    }

    // Sort orders.
    epaggelmata->setIndexFieldNames(QStringLiteral("Epaggelmata"));
    poleis->setIndexFieldNames(QStringLiteral("Onomasia"));
    sxeseis->setIndexFieldNames(QStringLiteral("Perigrafh"));
    eidhpar->setIndexFieldNames(QStringLiteral("Tameio"));
    doy->setIndexFieldNames(QStringLiteral("Titlos"));

    // Language files.
    {
        // For lang_id "el" this is "language/lookupvalues_el.xml". A missing file leaves the
        // lookup values as they are.
        const QString lookups = cur + QStringLiteral("language/lookupvalues_") + lang_id + QStringLiteral(".xml");
        if (QFileInfo::exists(lookups))
            naioxi->loadFromFile(lookups);
        const QString texts = cur + QStringLiteral("language/print_") + lang_id + QStringLiteral(".frc");
        // Splits on CRLF, LF or CR. Unlike the search words below, a leading BOM and a trailing
        // empty line are kept here.
        if (QFileInfo::exists(texts))
            report_texts = read_utf8_text(texts).split(QRegularExpression(QStringLiteral("\r\n|\n|\r")));
    }
    // Optional hook, run after both language files are handled.
    if (hooks.after_language_files)
        hooks.after_language_files(*this);

    // The type-ahead list, hidden until a field asks for it.
    if (dbsp_windows::current().create_autolistbox)
        dbsp_windows::current().create_autolistbox(*this);

    // Colours of the active style, else of the settings and the system.
    if (!theme_enabled)
        bgcolor = quint32(str_to_int(setting(prog, G, QStringLiteral("bgcolor"), QStringLiteral("$FFFFFF"))));
    // Runs after bgcolor, so the window layer sees either the style's colour or the one from the
    // settings.
    if (dbsp_windows::current().style_colours)
        dbsp_windows::current().style_colours(*this);

    // Logo of the printed forms.
    logo_formas = setting(prog, G, QStringLiteral("Logo"), cur + QStringLiteral("images/qvm.jpg"));

    // Search words, one a line.
    lang_search_listbox.clear();
    {
        const QString words = cur + QStringLiteral("language/search_") + lang_id + QStringLiteral(".txt");
        if (QFileInfo::exists(words)) {
            QString text = read_utf8_text(words);
            // Drops the UTF-8 byte order mark (U+FEFF), so the first word compares like the
            // others.
            if (text.startsWith(QChar(0xFEFF)))
                text.remove(0, 1);
            lang_search_listbox = text.split(QRegularExpression(QStringLiteral("\r\n|\n|\r")));
            // A final newline leaves one empty entry, which is removed. For example, "a\nb\n"
            // splits into a, b and "", and becomes a, b.
            if (!lang_search_listbox.isEmpty() && lang_search_listbox.last().isEmpty())
                lang_search_listbox.removeLast();
        }
    }

    // Search and fill-in behaviour of the edit boxes.
    search_enter = str_to_bool(setting(pers, G, QStringLiteral("search_enter"), QStringLiteral("0")));
    // These come from the personal file, so each user keeps their own edit-box behaviour.
    autofill = str_to_bool(setting(pers, G, QStringLiteral("autofill"), QStringLiteral("1")));
    uniqueautofill = str_to_bool(setting(pers, G, QStringLiteral("uniqueautofill"), QStringLiteral("1")));
    auto_keyboard = str_to_bool(setting(pers, G, QStringLiteral("auto_keyboard"), QStringLiteral("0")));

    // The normal cursor, however many waits are stacked.
    if (gui_application())
        while (QGuiApplication::overrideCursor())
            QGuiApplication::restoreOverrideCursor();

    // Colours of the personal [general_colors].
    {
        const QString C = QStringLiteral("general_colors");
        // Each entry pairs a key and its default with the array slot it fills. Only the slots
        // listed are set here; the other wcolors indices keep their values.
        struct colour { const char* key; const char* def; quint32* target; };
        const colour colours[] = {
            {"color_0", "$00DFF2D0", &wcolors[0]},   {"color_2", "$007DC8FF", &wcolors[2]},
            {"color_3", "$00BEE6A2", &wcolors[3]},   {"color_5", "$00E7E4CF", &wcolors[5]},
            {"color_8", "$008080FF", &wcolors[8]},   {"color_9", "$0000E800", &wcolors[9]},
            {"color_r", "$005155FF", &wcolors[10]},  {"color_l", "$0055FF55", &wcolors[11]},
            {"color_y", "$0035FFFF", &wcolors[12]},
            {"kbd_color_0", "$00AEFFFD", &virtual_keyboard_colors[0]},
            {"kbd_color_1", "$00CCEDC9", &virtual_keyboard_colors[1]},
            {"kbd_color_2", "$00E8CAF4", &virtual_keyboard_colors[2]},
            {"kbd_color_3", "$00DFF2D0", &virtual_keyboard_colors[3]},
        };
        // Every colour is read through "setting" from the personal [general_colors] section, so a
        // missing key is stored with its default.
        for (const colour& c : colours)
            *c.target = quint32(str_to_int(setting(pers, C, QString::fromLatin1(c.key), QString::fromLatin1(c.def))));
    }

    // Runs after the personal colours are loaded and receives theme_name.
    if (dbsp_windows::current().set_theme_colors)
        dbsp_windows::current().set_theme_colors(*this, theme_name);

    // Third splash picture.
    if (dbsp_windows::current().splash_picture && QFileInfo::exists(cur + QStringLiteral("images/splash_3.png")))
        dbsp_windows::current().splash_picture(cur + QStringLiteral("images/splash_3.png"));
}
