// The settings store: one setting in an INI file or in the cached rows of the ERP table "settings", the grid
// column layouts kept through it (the forms half, dbsp_forms.cpp), and the clean-up of duplicated rows.
#include "datamodule/dbsp.h"

#include "common/qvmtools.h"

#include <QDir>
#include <QFileInfo>
#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcDbs)

namespace {
// Reserved file name that sends a setting to the database rows with this exact identity, never to
// a file.
const QString db_only = QStringLiteral("db_only");
}

// Maps a settings file path to the one used under the seventh parameter. With "_nw", the suffix is
// appended. With a blank parameter, the path is unchanged.
QString Tdbs::settings_file_name(const QString& filename_) const
{
    const QString p7 = param_str(7);
    QString name = filename_;
    if (p7 == QLatin1String("_nw"))
        return name + QStringLiteral("_nw");
    if (is_blank(p7))
        return name;

    const QString own = QStringLiteral("personal/") + windows_user() + QLatin1Char('/');
    const int at = name.indexOf(own);
    if (at >= 0) {
        // A file in this user's personal folder moves to the parameter's folder. For example, with
        // "shop", ".../personal/user/settings.ini" becomes ".../personal/shop/settings.ini".
        name.replace(at, own.size(), QStringLiteral("personal/") + p7 + QLatin1Char('/'));
    } else {
        const QFileInfo fi(name);
        const QString folder = name.left(name.lastIndexOf(QLatin1Char('/')) + 1);
        // Any other file goes into a subfolder named after the parameter, with the parameter
        // prefixed to the file name. For example, "/app/settings.ini" becomes
        // "/app/shop/shopsettings.ini".
        name = folder + p7 + QLatin1Char('/') + p7 + fi.fileName();
    }
    // Continues the example above: "/app/shop/shopsettings.ini" becomes
    // "/app/personal/shop/shopsettings.ini".
    if (!name.contains(QLatin1String("/personal/"))) {
        const QString sub = QLatin1Char('/') + p7 + QLatin1Char('/');
        const int s = name.indexOf(sub);
        if (s >= 0)
            name.replace(s, sub.size(), QStringLiteral("/personal/") + p7 + QLatin1Char('/'));
    }
    // The folder that every user of this seventh parameter shares.
    const QString folder = QFileInfo(name).path();
    if (!QFileInfo(folder).isDir() && !make_shared_dir(folder))
        QDir().mkpath(folder);
    return name;
}

// Builds the "pc" value of a settings row from the file name alone. For example,
// ".../personal/user/settings.ini" gives "user.settings.ini", and with parameter "shop" it gives
// "user.settings.inishop". These still match the patterns of the query in create_settings. The
// test for "personal" looks at the whole path, not only the folder.
QString Tdbs::settings_identity(const QString& filename_) const
{
    if (filename_ == db_only)
        return db_only;
    const int cut = std::max(filename_.lastIndexOf(QLatin1Char('/')), filename_.lastIndexOf(QLatin1Char('\\')));
    QString id = filename_.mid(cut + 1);
    if (filename_.contains(QLatin1String("personal")))
        id = windows_user() + QLatin1Char('.') + id;
    const QString p7 = param_str(7);
    if (!is_blank(p7))
        id += p7;
    return id;
}

QString Tdbs::newINI(const QString& filename_, const QString& root_, const QString& key_, const QString& value_,
                     grid_col action_)
{
    // The file route is taken only when fileini is on, and never for "db_only". Any exception gets
    // one retry after 1 s; a second failure propagates.
    if (fileini && filename_ != db_only) {
        const QString file = settings_file_name(filename_);
        try {
            return ini_value(file, root_, key_, value_, action_);
        } catch (...) {
            wait_ms(1000);
            return ini_value(file, root_, key_, value_, action_);
        }
    }

    // Identity, section and key are compared lowercased, so rows differing only in case count as
    // the same setting.
    const QString pc = settings_identity(filename_).toLower();
    const QString root = root_.toLower(), key = key_.toLower();
    if (!settings->active())
        settings->open();
    kndb::Field& fpc = settings->fieldByName(QStringLiteral("pc"));
    kndb::Field& froot = settings->fieldByName(QStringLiteral("root"));
    kndb::Field& fkey = settings->fieldByName(QStringLiteral("key"));
    kndb::Field& ftext = settings->fieldByName(QStringLiteral("initext"));
    bool found = false;
    // A linear scan of the cached rows; the first match wins.
    for (settings->first(); !settings->eof(); settings->next()) {
        if (fpc.asString().toLower() == pc && froot.asString().toLower() == root && fkey.asString().toLower() == key) {
            found = true;
            break;
        }
    }
    // A found value is returned without writing. A missing one is appended with value_ as its
    // default and value_ is returned. A save returns an empty string.
    if (found && action_ == restore)
        return ftext.asString();
    if (found) {
        settings->edit();
    } else {
        settings->append();
        // "pc" is required: a row without an identity fails at its post, not at the shutdown write,
        // where it would take every other pending setting down with it.
        fpc.required = true;
        // An empty identity is left null, so the required check rejects the row at post.
        if (!pc.isEmpty())
            fpc.setAsString(pc);
        froot.setAsString(root);
        fkey.setAsString(key);
        // The user number is written only when it is zero or more.
        if (user_aa >= 0)
            settings->fieldByName(QStringLiteral("user")).setAsInteger(user_aa);
    }
    ftext.setAsString(value_);
    try {
        settings->post();
    } catch (...) {
        // Cancelling keeps the dataset out of edit or insert state, so later calls can still use
        // it; the error is then rethrown.
        settings->cancel();
        throw;
    }
    return action_ == restore ? value_ : QString();
}

void Tdbs::delete_settings_doubles()
{
    genquery->sql().clear();
    // Groups rows that are identical in pc, root, key, initext and user, and keeps the groups with
    // more than one row. Rows with the same key but different text form separate groups.
    genquery->sql() << QStringLiteral("select")
                    << QStringLiteral("max(\"settings\".\"pc\") \"pcn\",max(\"settings\".\"root\") \"rootn\",max(\"settings\".\"key\") \"keyn\"")
                    << QStringLiteral(",max(\"settings\".\"initext\") \"initextn\",max(\"settings\".\"user\") \"usern\"")
                    << QStringLiteral("from \"settings\"")
                    << QStringLiteral("group by \"settings\".\"pc\"||\"settings\".\"root\"||\"settings\".\"key\",\"pc\",\"initext\",\"root\",\"key\",\"user\"")
                    << QStringLiteral("having count(\"settings\".\"pc\"||\"settings\".\"root\"||\"settings\".\"key\")>1");
    genquery->open();
    if (!settings->active())
        settings->open();
    for (genquery->first(); !genquery->eof(); genquery->next()) {
        const QString pcn = genquery->fieldByName(QStringLiteral("pcn")).asString();
        const QString rootn = genquery->fieldByName(QStringLiteral("rootn")).asString();
        const QString keyn = genquery->fieldByName(QStringLiteral("keyn")).asString();
        genquery3->sql().clear();
        // Deletes in the database every row with that pc, root and key, whatever its text.
        genquery3->sql() << QStringLiteral("delete from \"settings\"")
                         << QStringLiteral("where \"settings\".\"pc\" = :pc and \"settings\".\"root\" = :root and \"settings\".\"key\" = :key");
        genquery3->paramByName(QStringLiteral("pc")).setAsString(pcn);
        genquery3->paramByName(QStringLiteral("root")).setAsString(rootn);
        genquery3->paramByName(QStringLiteral("key")).setAsString(keyn);
        genquery3->execSQL();

        // One row with the group's values goes back into the cache, to be written by the next
        // applyUpdates.
        settings->append();
        settings->fieldByName(QStringLiteral("pc")).setAsString(pcn);
        settings->fieldByName(QStringLiteral("root")).setAsString(rootn);
        settings->fieldByName(QStringLiteral("key")).setAsString(keyn);
        settings->fieldByName(QStringLiteral("initext")).setAsString(genquery->fieldByName(QStringLiteral("initextn")).asString());
        settings->fieldByName(QStringLiteral("user")).setAsInteger(genquery->fieldByName(QStringLiteral("usern")).asInteger());
        settings->post();
    }
}

void Tdbs::write_settings_cache()
{
    // With the dataset closed or nothing pending, there is nothing to write.
    if (!settings->active() || !settings->updatesPending())
        return;
    try {
        settings->applyUpdates();
    } catch (...) {
        // The clean-up runs once and the write is retried once. A second failure propagates to the
        // caller, where DataModuleDestroy reports it.
        delete_settings_doubles();
        settings->applyUpdates();
    }
}
