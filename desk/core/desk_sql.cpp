/*
 * Builds the desk's statement texts and their parameter maps for Firebird. The pending-lines list
 * is built as a list of text lines, and other statements are derived from it by editing that text:
 * the printed-lines list and the printed list replace the pending condition, the printed list also
 * cuts the text at its "from" line, and the one-document statement inserts a condition before the
 * order by. Document types never enter the text as values. parastatika_list checks the setting,
 * and pending_lines_sql and list_params both split it on commas, so the placeholders :t0, :t1...
 * match their values one for one. Every print-flag and claim statement reuses pending_condition,
 * so changing it changes all of them together.
 */
#include "desk/core/desk_sql.h"

#include "common/qvmtools_text.h"

#include <QRegularExpression>

namespace desk {

std::optional<QString> parastatika_list(const QString& setting)
{
    // A blank setting gives no list, and so does any part that fails the digit test below.
    if (is_blank(setting))
        return std::nullopt;
    QStringList keys;
    for (const QString& part : setting.split(QLatin1Char(','))) {
        const QString t = part.trimmed();
        // Each trimmed part must be one to nine digits, so an empty part ("5,,6", a trailing
        // comma) or a sign rejects the whole setting.
        static const QRegularExpression whole(QStringLiteral("^[0-9]{1,9}$"));
        if (!whole.match(t).hasMatch())
            return std::nullopt;
        // Written back out through a number, so leading zeros drop: " 007 , 6" gives "7,6".
        keys << QString::number(t.toLongLong());
    }
    return keys.join(QLatin1Char(','));
}

QString generator_poll_sql()
{
    // gen_id with a step of 0 reads the generator's current value without advancing it, so polling
    // never uses up keys.
    return QStringLiteral("select gen_id(\"gen_pvlhseis_id\", 0) as pvid from RDB$DATABASE;");
}

QString pending_condition()
{
    // A line counts as pending when its action is null or anything but 1; the printed updates set
    // it to 1 and the reprint sets it back to 0.
    return QStringLiteral("(\"grammes\".\"action\" is null) or (\"grammes\".\"action\"<>1)");
}

QString printed_condition() { return QStringLiteral("\"grammes\".\"action\"=1"); }

QStringList pending_lines_sql(const QString& types, list_order order)
{
    // One placeholder per comma-separated part, counted the same way list_params counts its
    // values: "5,6" gives ":t0,:t1".
    QStringList marks;
    for (qsizetype i = 0, n = types.split(QLatin1Char(',')).size(); i < n; ++i)
        marks << QStringLiteral(":t%1").arg(i);
    // The positions of these lines matter: printed_list_sql keeps everything from index 15 on (the
    // first condition after the "from ... where" line), and printed_lines_sql replaces the pending
    // condition's text in the last condition line. The "Timh" column is the line's total after
    // discount, with VAT added: quantity 2, price 10, discount 20 and fpa_ 24 give 2 × (8 + 8 ×
    // 24/100) = 19.84.
    QStringList lines = {
        QStringLiteral(R"sql(select "grammes"."Aa", "grammes"."Eidos", "grammes"."Aapar", "grammes"."action","pvlhseis"."Sxetiko", "pvlhseis"."Xrhsths" as "kxrhsth","pvlhseis"."Sxolio",)sql"),
        QStringLiteral(R"sql("xrhstes"."Onoma" as "xrhsths",)sql"),
        QStringLiteral(R"sql("pvlhseis"."Seira", "pvlhseis"."Ariumospar", "pvlhseis"."Parastatiko", "grammes"."PerigrafhEidoys" as Perigrafh,)sql"),
        QStringLiteral(R"sql("grammes"."Posothta", "pvlhseis"."Hmeromhnia","pelates"."Kvdikos" as "kpelath", "pelates"."Epvnymia", "pelates"."Epiueto", "pelates"."Onoma",)sql"),
        QStringLiteral(R"sql("omades"."Aa" as "komadas",)sql"),
        QStringLiteral(R"sql("omades"."Omada" as "Omada",)sql"),
        QStringLiteral(R"sql("kathgories"."Aa" as "kkathgorias",)sql"),
        QStringLiteral(R"sql("kathgories"."Kathgoria" as "kathgoria",)sql"),
        QStringLiteral(R"sql("monades"."Monades" as "monadat",)sql"),
        QStringLiteral(R"sql( "apouhkh"."Monada","pelates"."Thlefvno","pelates"."Email", "pelates"."Kinhto", "pelates"."Dieyuynsh","pelates"."Perioxh","pelates"."Polh","pelates"."Tk","pelates"."Tu",)sql"),
        QStringLiteral(R"sql("eidhpar"."Parastatiko" titlosparastatikou,)sql"),
        QStringLiteral(R"sql(("grammes"."Posothta"*(("grammes"."Timh"-"grammes"."Timh"*"grammes"."Ekptvsh" /100)+("grammes"."Timh"-"grammes"."Timh"*"grammes"."Ekptvsh" /100)*"grammes"."fpa_"/100)) as "Timh")sql"),
        QStringLiteral(R"sql(,"grammes"."order")sql"),
        QStringLiteral(R"sql(,"pvlhseis"."Sxetika")sql"),
        QStringLiteral(R"sql(from "grammes" join "pvlhseis" on "grammes"."Aapar" = "pvlhseis"."Aa" join "pelates" on "pvlhseis"."Kvdikospelath" = "pelates"."Aa" join "apouhkh" on "apouhkh"."Aa" = "grammes"."Eidos" left join "omades" on "omades"."Aa"="apouhkh"."Omada" left join "kathgories" on "kathgories"."Aa"="omades"."Kathgoria" left join "monades" on "monades"."Aa"="apouhkh"."Monada" left join "eidhpar" on "eidhpar"."Aa"="pvlhseis"."Parastatiko" left join "xrhstes" on "xrhstes"."Aa"="pvlhseis"."Xrhsths" where)sql"),
        QStringLiteral(R"sql(("apouhkh"."Aa" = "grammes"."Eidos"))sql"),
        QStringLiteral(R"sql(and ("grammes"."Aapar" = "pvlhseis"."Aa"))sql"),
        QStringLiteral(R"sql(and ("pvlhseis"."Kvdikospelath" = "pelates"."Aa"))sql"),
        QStringLiteral("and"),
        QStringLiteral(R"sql((not ("pelates"."Epvnymia" is null and "pelates"."Epiueto" is null and "pelates"."Onoma" is null)) and)sql"),
        QStringLiteral(R"sql(("pvlhseis"."Hmeromhnia" > :since))sql"),
        QStringLiteral(R"sql(and ("pvlhseis"."Parastatiko" in ()sql") + marks.join(QLatin1Char(',')) + QStringLiteral(")) "),
        QStringLiteral(R"sql(and ("pvlhseis"."Hmeromhnia" is not null))sql"),
        QStringLiteral("and (") + pending_condition() + QStringLiteral(") "),
    };
    // The order by is the last line, so in_memory just leaves it off and the list has 24 lines.
    if (order == list_order::server)
        lines << QStringLiteral(R"sql(order by  "pvlhseis"."Hmeromhnia" desc, "pvlhseis"."Ariumospar" desc, "grammes"."Aapar" desc, "grammes"."order", "grammes"."Aa")sql");
    return lines;
}

QVariantMap list_params(const QDateTime& now, const QString& types)
{
    // Whole seconds, as the window always had.
    QDateTime since = now.addSecs(-24 * 3600);
    // Rebuilding the time from hour, minute and second drops the milliseconds: a now of
    // 10:15:30.750 gives a since of 10:15:30.000 on the previous day.
    since.setTime(QTime(since.time().hour(), since.time().minute(), since.time().second()));
    QVariantMap params{{QStringLiteral("since"), since}};
    // The values are named t0, t1... in the order of the parts, matching the placeholders
    // pending_lines_sql wrote; each part is trimmed and read as a whole number.
    const QStringList keys = types.split(QLatin1Char(','));
    for (qsizetype i = 0; i < keys.size(); ++i)
        params.insert(QStringLiteral("t%1").arg(i), keys[i].trimmed().toLongLong());
    return params;
}

// The same keys and directions as the server's order by line, for a dataset that sorts in memory.
QString list_sort_fields() { return QStringLiteral("Hmeromhnia DESC;Ariumospar DESC;Aapar DESC;order;Aa"); }

QString printed_lines_sql(const QString& pending_text)
{
    // Every occurrence of the pending condition's exact text is replaced, so the input must
    // contain it unchanged, as the last condition line of pending_lines_sql does.
    return QString(pending_text).replace(pending_condition(), printed_condition());
}

QString printed_list_sql(const QStringList& pending_lines)
{
    // The pending-lines statement's conditions (and order by) follow its "from" line.
    QStringList lines = {
        QStringLiteral(R"sql(select "grammes"."Aa", "grammes"."Aapar", "grammes"."action", "pvlhseis"."Sxetiko", "xrhstes"."Onoma" as "xrhsths",)sql"),
        QStringLiteral(R"sql("pvlhseis"."Seira", "pvlhseis"."Ariumospar", "pvlhseis"."Parastatiko", "grammes"."PerigrafhEidoys" as Perigrafh,)sql"),
        QStringLiteral(R"sql("grammes"."Posothta", "pvlhseis"."Hmeromhnia", "pelates"."Epvnymia", "pelates"."Epiueto", "pelates"."Onoma",)sql"),
        QStringLiteral(R"sql("omades"."Omada" as "Omada", "kathgories"."Kathgoria" as "kathgoria", "apouhkh"."Monada", "grammes"."order")sql"),
        QStringLiteral(R"sql(from "grammes" join "pvlhseis" on "grammes"."Aapar" = "pvlhseis"."Aa" join "pelates" on "pvlhseis"."Kvdikospelath" = "pelates"."Aa" join "apouhkh" on "apouhkh"."Aa" = "grammes"."Eidos" left join "omades" on "omades"."Aa"="apouhkh"."Omada" left join "kathgories" on "kathgories"."Aa"="omades"."Kathgoria" left join "xrhstes" on "xrhstes"."Aa"="pvlhseis"."Xrhsths" where)sql"),
    };
    // Index 15 of the pending statement is its first condition after the "from ... where" line.
    // Everything from there on, including the order by when present, follows this narrower select,
    // and those conditions only use tables that are joined here.
    lines << pending_lines.mid(15);
    // Joined with CRLF, and then the pending condition is turned into the printed one.
    return printed_lines_sql(lines.join(QStringLiteral("\r\n")));
}

QString document_rows_sql(const QString& list_sql)
{
    // Starts with "and" so that it chains onto the list's last condition.
    const QString condition = QStringLiteral(R"sql(and ("grammes"."Aapar" = :aapar))sql");
    // The conditions end where the order by begins, when the statement has one.
    static const QRegularExpression order_by(QStringLiteral(R"((\r?\n)order by )"));
    // The first line break followed by "order by " marks where the conditions end; capturedStart
    // points at that break.
    const QRegularExpressionMatch m = order_by.match(list_sql);
    // Without an order by (an in_memory list), the condition is simply appended at the end.
    if (!m.hasMatch())
        return list_sql + QStringLiteral("\r\n") + condition;
    // Inserted before the line break, which stays in front of the order by: "...)\r\norder by ..."
    // becomes "...)\r\nand (... = :aapar)\r\norder by ...".
    return list_sql.left(m.capturedStart()) + QStringLiteral("\r\n") + condition + list_sql.mid(m.capturedStart());
}

QStringList routing_sql()
{
    // A rule's "eidos" is a comma list whose entries starting with '#' are document types and
    // whose other entries are item keys. Wrapping both sides in commas matches only whole entries:
    // with eidos "#5,12", doc_type 5 finds ",#5," and item 12 finds ",12,", while item 1 finds
    // nothing. A rule with a null eidos, or with no '#' entry, accepts every document type. The
    // item then passes by its key, its group, one of its subcategories, or its group's category.
    // The group by returns each station once, however many of its rules match.
    return {
        QStringLiteral(R"sql(select "dromologhshxvroi"."Ektypvths" "ektypvthsxvroy","dromologhshxvroi"."Aa" "aaxvroy","dromologhshxvroi"."Antigrafa" "antigrafaxvroy","dromologhshxvroi"."barcode","dromologhshxvroi"."Titlos" "titlosxvroy" from "dromologhsh","dromologhshxvroi")sql"),
        QStringLiteral(R"sql(where "dromologhsh"."Xvros"="dromologhshxvroi"."Aa")sql"),
        QStringLiteral(R"sql(and ((case when "dromologhsh"."eidos" is not null and "dromologhsh"."eidos"<>'' then position(','||'#'||:doc_type||',' in ','||"dromologhsh"."eidos"||',') else 0 end)>0 or "dromologhsh"."eidos" is null or position('#' in "dromologhsh"."eidos")=0))sql"),
        QStringLiteral("and ("),
        QStringLiteral(R"sql((case when "dromologhsh"."eidos" is not null and "dromologhsh"."eidos"<>'' then position(','||:item||',' in ','||"dromologhsh"."eidos"||',') else 0 end)>0)sql"),
        QStringLiteral(R"sql(or (select count("apouhkh"."Aa") from "apouhkh" where "apouhkh"."Aa"=:item and "apouhkh"."Omada"="dromologhsh"."Omada")>0)sql"),
        QStringLiteral(R"sql(or "dromologhsh"."Omada" in (select "subcategories_relations"."subcat" from "subcategories_relations" where "subcategories_relations"."product_id"=:item))sql"),
        QStringLiteral(R"sql(or (select count("apouhkh"."Aa") from "apouhkh" where "apouhkh"."Aa"=:item and "apouhkh"."Omada" in (select "omades"."Aa" from "omades" where "omades"."Kathgoria"=  "dromologhsh"."Kathgoria"))>0)sql"),
        QStringLiteral(")"),
        QStringLiteral(R"sql(group by "dromologhshxvroi"."Ektypvths","dromologhshxvroi"."Aa","dromologhshxvroi"."Antigrafa","dromologhshxvroi"."barcode","dromologhshxvroi"."Titlos")sql"),
    };
}

QVariantMap routing_params(qint64 doc_type, qint64 item)
{
    // The names match the :doc_type and :item placeholders, each of which appears several times in
    // the routing text.
    return {{QStringLiteral("doc_type"), doc_type}, {QStringLiteral("item"), item}};
}

QString reprint_sql()
{
    // Sets action to 0, which pending_condition counts as pending, on every line of the document.
    return QStringLiteral(R"sql(update "grammes" set "grammes"."action"=0 where "grammes"."Aapar"=:aapar)sql");
}

QString printed_sql()
{
    // Marks every line of the document printed, whatever its current state.
    return QStringLiteral(R"sql(update "grammes" set "grammes"."action"=1 where "grammes"."Aapar"=:aapar)sql");
}

QVariantMap key_params(const QList<qint64>& keys)
{
    QVariantMap params;
    // Named k0, k1... in the order of the keys, matching pending_count_sql's placeholders for the
    // same count.
    for (qsizetype i = 0; i < keys.size(); ++i)
        params.insert(QStringLiteral("k%1").arg(i), keys[i]);
    return params;
}

QString mark_all_printed_sql()
{
    // No date window and no document types: every pending line in the table is marked.
    return QStringLiteral(R"sql(update "grammes" set "grammes"."action"=1 where )sql") + pending_condition();
}

QString claim_line_sql()
{
    // The pending test is inside the update's where clause, so the affected row count is 1 only
    // for the desk whose update still found the line pending, and 0 for any desk that comes after.
    return QStringLiteral(R"sql(update "grammes" set "grammes"."action"=1 where "grammes"."Aa"=:aa and ()sql") + pending_condition() +
           QLatin1Char(')');
}

QString pending_count_sql(qsizetype count)
{
    QStringList k;
    // The placeholders are :k0 up to :k(count-1); any_pending never asks with a count of 0.
    for (qsizetype i = 0; i < count; ++i)
        k << QStringLiteral(":k%1").arg(i);
    return QStringLiteral(R"sql(select count(*) from "grammes" where "grammes"."Aa" in ()sql") + k.join(QLatin1Char(',')) +
           QStringLiteral(") and (") + pending_condition() + QLatin1Char(')');
}

QString record_claim_sql()
{
    // The record's key comes from its own generator, advanced by one per record; the claim id is
    // the only bound value.
    return QStringLiteral(R"sql(insert into "grammes_krathseis" ("Aa", "claim") values (gen_id("gen_grammes_krathseis_id", 1), :claim))sql");
}

QString claim_recorded_sql()
{
    return QStringLiteral(R"sql(select count(*) from "grammes_krathseis" where "claim" = :claim)sql");
}

QString forget_claim_sql() { return QStringLiteral(R"sql(delete from "grammes_krathseis" where "claim" = :claim)sql"); }

QString age_out_claims_sql()
{
    // The cast lets the bound day count serve as the dateadd amount; with 30, this removes records
    // stamped more than 30 days before the server's current time.
    return QStringLiteral(R"sql(delete from "grammes_krathseis" where "stamp" < dateadd(-cast(:days as integer) day to current_timestamp))sql");
}

QString station_keys_sql() { return QStringLiteral(R"sql(select "Aa" from "dromologhshxvroi" order by "Aa")sql"); }

QString max_station_sql() { return QStringLiteral(R"sql(select max("Aa") "maxaa" from "dromologhshxvroi")sql"); }

} // namespace desk
