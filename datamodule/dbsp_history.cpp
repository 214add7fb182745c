// History rows of sent messages and their display, the random web-address marker, the local file of an item's
// web picture, the seat codes of places and the short form of a document-type title.
#include "datamodule/dbsp.h"
#include "datamodule/dbsp_services.h"

#include "common/CLogDisk.h"
#include "common/qvmtools_text.h"

#include <QDir>

namespace dbcalc {

QString random_key_url(const QString& url, const QString& random)
{
    const qsizetype at = url.indexOf(QLatin1String("key="));
    if (at < 0)
        return url;
    QString out = url;
    out.replace(at, 4, QStringLiteral("r=") + random + QStringLiteral("&key="));
    return out;
}

QString without_key_value(const QString& url)
{
    // Every "key=" loses its value up to the next parameter, so that no key reaches the log.
    QString out = url;
    qsizetype from = 0;
    while (true) {
        const qsizetype at = out.indexOf(QLatin1String("key="), from);
        if (at < 0)
            break;
        const qsizetype start = at + 4;
        qsizetype end = start;
        while (end < out.size() && out.at(end) != QLatin1Char('&') && out.at(end) != QLatin1Char('#'))
            ++end;
        out.remove(start, end - start);
        from = start;
    }
    return out;
}

QString picture_file_name(const QString& photo)
{
    static const char* const exts[] = {".jpg", ".jpeg", ".png", ".bmp", ".gif", ".webp"};
    QString s = photo.toLower();
    if (!s.startsWith(QLatin1String("http"))) {
        bool ok = false;
        for (const char* e : exts)
            if (s.endsWith(QLatin1String(e))) {
                ok = true;
                break;
            }
        if (!ok)
            return {};
    } else {
        // Cut just after the first extension of the list that occurs anywhere in the address.
        bool cut = false;
        for (const char* e : exts) {
            const qsizetype at = s.indexOf(QLatin1String(e));
            if (at >= 0) {
                s.truncate(at + qsizetype(qstrlen(e)));
                cut = true;
                break;
            }
        }
        if (!cut)
            return {};
    }
    for (QChar sep : {QLatin1Char('='), QLatin1Char('&'), QLatin1Char('/')}) {
        const qsizetype at = s.lastIndexOf(sep);
        if (at >= 0)
            s = s.mid(at + 1);
    }
    s.replace(QLatin1Char(','), QLatin1Char('_'));
    for (QChar c : {QLatin1Char('-'), QLatin1Char('$'), QLatin1Char('&'), QLatin1Char('='), QLatin1Char(' ')})
        s.replace(c, QLatin1Char('_'));
    s.replace(QLatin1String("  "), QLatin1String("_"));
    s.replace(QLatin1String("__"), QLatin1String("_"));
    s.replace(QLatin1String("__"), QLatin1String("_"));
    if (s.startsWith(QLatin1Char('_')))
        s.remove(0, 1);
    if (s.endsWith(QLatin1String(".webp")))
        s += QLatin1String(".jpg");
    return s;
}

QString short_title(const QString& eis)
{
    QString t = eis.trimmed();
    if (t.isEmpty())
        return {};
    QString a = t.left(1);
    qsizetype p = 0;   // 1-based position of the last blank found
    while (true) {
        const qsizetype at = t.indexOf(QLatin1Char(' '));
        if (at < 0)
            break;
        p = at + 1;
        if (at + 1 < t.size())
            a += t.at(at + 1);
        t[at] = QLatin1Char('0');
    }
    if (a.size() < 3) {
        for (qsizetype pos : {p + 2, p + 3})
            if (pos >= 1 && pos <= t.size())
                a += t.at(pos - 1);
    }
    for (QChar c : {QLatin1Char('('), QLatin1Char(')'), QLatin1Char('-'), QLatin1Char(' ')})
        a.remove(c);
    return a;
}

statement seat_codes_sql()
{
    statement s;
    s.lines << QStringLiteral("select list(\"xvroi\".\"Ueseis\", ',') ueseis from \"xvroi\"");
    return s;
}

statement seat_customers_sql()
{
    statement s;
    s.lines << QStringLiteral("select list(\"pelates\".\"Aa\", ',') ueseis from \"pelates\", \"xvroi\"")
            << QStringLiteral("where position('|' || \"pelates\".\"Kvdikos\" || '|' in")
            << QStringLiteral("  '|' || replace(\"xvroi\".\"Ueseis\", ascii_char(13), '') || '|') > 0")
            << QStringLiteral("and \"pelates\".\"Kvdikos\" <> ''");
    return s;
}

} // namespace dbcalc

void Tdbs::save_emailsms_history(bool email_, const QString& text_)
{
    if (!record_history)
        return;
    QVariant customer;
    if (pelates->active() && !pelates->isEmpty())
        customer = pelates->fieldByName(QStringLiteral("Aa")).value();
    if (!history->active())
        history->open();
    history->append();
    history->fieldByName(QStringLiteral("text")).setAsString(text_);
    history->fieldByName(QStringLiteral("id")).setValue(customer);
    history->fieldByName(QStringLiteral("type")).setAsInteger(email_ ? 5 : 6);
    history->fieldByName(QStringLiteral("user")).setAsInteger(user_aa);
    history->post();
}

void Tdbs::historyuser_GetText(kndb::Field& Sender, QString& Text, bool)
{
    const kndb::Field* user = Sender.dataset().findField(QStringLiteral("user"));
    if (!user || user->isNull())
        return;
    switch (user->asInteger()) {
    case -2: Text = dbcalc::history_eshop.str(); break;
    case -3: Text = dbcalc::history_sync.str(); break;
    default: break;   // the looked-up user name
    }
}

void Tdbs::historytextGetText(kndb::Field&, QString& Text, bool)
{
    // Grids show the column empty; the stored text stays readable as a value.
    Text.clear();
}

QString Tdbs::add_random_key(const QString& url)
{
    const QString result = dbcalc::random_key_url(url, random_text(30));
    QString user;
    if (xrhstes->active() && !xrhstes->isEmpty())
        user = xrhstes->fieldByName(QStringLiteral("Onoma")).asString();
    LogDisk->Log(user + QStringLiteral("||") + dbcalc::without_key_value(result) + log_event::suffix(log_event::random_key));
    return result;
}

QString Tdbs::get_ext_url(const QString& photo_)
{
    const QString name = dbcalc::picture_file_name(photo_);
    if (name.isEmpty())
        return {};
    const QString folder = filesfolder + QStringLiteral("OVTA products");
    // One level only: without the documents folder the name points into a missing folder. Without a documents
    // folder at all nothing is made (a relative folder would land wherever the program runs).
    if (!filesfolder.isEmpty() && !QDir(folder).exists())
        QDir().mkdir(folder);
    return folder + QLatin1Char('/') + name;
}

QString Tdbs::get_ueseis_aa(bool resultaa)
{
    dbcalc::load(*genquery3, resultaa ? dbcalc::seat_customers_sql() : dbcalc::seat_codes_sql());
    genquery3->open();
    if (genquery3->isEmpty())
        return {};
    return genquery3->fieldByName(QStringLiteral("ueseis")).asString();
}

QString Tdbs::perigrafhsxetikou(const QString& eis) { return dbcalc::short_title(eis); }
