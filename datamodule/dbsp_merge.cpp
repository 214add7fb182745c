// The customer merge, the display name of a customer and the statement of a sale's totals.
#include "datamodule/dbsp.h"
#include "datamodule/dbsp_calc.h"

#include "common/CLogDisk.h"
#include "common/qvmtools_text.h"

#include <QLoggingCategory>
#include <algorithm>

Q_DECLARE_LOGGING_CATEGORY(lcDbs)

namespace dbcalc {

namespace {
// Does `part` occur inside `whole`? An empty part occurs nowhere.
bool occurs(const QString& part, const QString& whole) { return !part.isEmpty() && whole.contains(part); }

// One condition "and <column> like <pattern>", the pattern bound as a parameter.
void add_like(statement& s, const QString& column, const QString& param, const QString& pattern, bool upper,
              std::vector<like_condition>* conditions)
{
    // Recording the column with its parameter name lets narrowed_search read each bound pattern
    // back.
    if (conditions)
        conditions->push_back({column, param});
    const QString col = QStringLiteral("\"pelates\".\"") + column + QLatin1Char('"');
    // Cast: the pattern, with its wildcards, can be longer than the column it is compared with.
    const QString par = QStringLiteral("cast(:%1 as varchar(1000))").arg(param);
    if (upper)
        s.lines << QStringLiteral("and upper(%1) like upper(%2) escape '!'").arg(col, par);
    else
        s.lines << QStringLiteral("and %1 like %2 escape '!'").arg(col, par);
    s.params.insert(param, pattern);
}
}

// A digit at the edge gets no wildcard, so a number there must match exactly at that edge. For
// example, "12 Main" gives no leading "%", so it does not match "112 Main". A letter edge, or an
// empty text, gives "%".
QString digit_edge_wildcard(const QString& text, bool at_start)
{
    if (text.isEmpty())
        return QStringLiteral("%");
    const QChar c = at_start ? text.front() : text.back();
    return c >= QLatin1Char('0') && c <= QLatin1Char('9') ? QString() : QStringLiteral("%");
}

// Only when search_pattern returns as many characters as the trimmed text are "%", "_" and "!"
// escaped with "!". Every other character is taken from the pattern at the same position.
// Otherwise the pattern is returned unchanged.
QString literal_search_pattern(const QString& text)
{
    const QString p = search_pattern(text);
    if (p.isEmpty())
        return p;
    // search_pattern keeps the text between its outer blanks one character for one.
    qsizetype a = 0, b = text.size();
    while (a < b && text.at(a) == QLatin1Char(' '))
        ++a;
    while (b > a && text.at(b - 1) == QLatin1Char(' '))
        --b;
    const QString t = text.mid(a, b - a);
    if (t.size() != p.size())
        return p;
    QString out;
    out.reserve(p.size() + 8);
    for (qsizetype i = 0; i < t.size(); ++i) {
        const QChar c = t.at(i);
        if (c == QLatin1Char('%') || c == QLatin1Char('_') || c == QLatin1Char('!')) {
            out += QLatin1Char('!');
            out += c;
        } else {
            out += p.at(i);
        }
    }
    return out;
}

// Example: with both Epvnymia and Epiueto set, both are matched anywhere in the column, ignoring
// case. With only Epiueto, its pattern has no wildcards, so the whole column must match, ignoring
// case. Afm gets a leading "%" only, so it matches at the end of the column.
std::optional<statement> merge_search(const record& K, const QString& sxesh_, std::vector<like_condition>* conditions)
{
    statement s;
    s.lines << QStringLiteral("-- CUSTOMER TO DELETE")
            << QStringLiteral("select * from \"pelates\" where \"pelates\".\"active\"=1 and \"pelates\".\"Aa\"<>:kept_aa");
    s.params.insert(QStringLiteral("kept_aa"), K.value(QStringLiteral("Aa")));
    if (!is_blank(sxesh_)) {
        s.lines << QStringLiteral("and \"pelates\".\"Eidosp\"=:sxesh");
        s.params.insert(QStringLiteral("sxesh"), sxesh_.trimmed());
    }

    const QString pEpv = literal_search_pattern(K.text(QStringLiteral("Epvnymia")));
    const QString pEpi = literal_search_pattern(K.text(QStringLiteral("Epiueto")));
    const QString pOno = literal_search_pattern(K.text(QStringLiteral("Onoma")));
    const QString any = QStringLiteral("%");

    bool name_condition = false, onoma_condition = false;
    if (!pEpv.isEmpty() && !pEpi.isEmpty()) {
        add_like(s, QStringLiteral("Epvnymia"), QStringLiteral("p_epvnymia"), any + pEpv + any, true, conditions);
        add_like(s, QStringLiteral("Epiueto"), QStringLiteral("p_epiueto"), any + pEpi + any, true, conditions);
        name_condition = true;
    } else if (!pOno.isEmpty() && !pEpi.isEmpty()) {
        add_like(s, QStringLiteral("Onoma"), QStringLiteral("p_onoma"), any + pOno + any, true, conditions);
        add_like(s, QStringLiteral("Epiueto"), QStringLiteral("p_epiueto"), any + pEpi + any, true, conditions);
        name_condition = onoma_condition = true;
    } else if (pEpv.isEmpty() && !pEpi.isEmpty()) {
        add_like(s, QStringLiteral("Epiueto"), QStringLiteral("p_epiueto"), pEpi, true, conditions);
        name_condition = true;
    } else if (!pEpv.isEmpty() && pEpi.isEmpty()) {
        add_like(s, QStringLiteral("Epvnymia"), QStringLiteral("p_epvnymia"), pEpv, true, conditions);
        name_condition = true;
    }
    // Without a surname or a company name there is nobody to compare with.
    if (K.blank(QStringLiteral("Epiueto")) && K.blank(QStringLiteral("Epvnymia")))
        return std::nullopt;

    const QString pAfm = literal_search_pattern(K.text(QStringLiteral("Afm")));
    if (!pAfm.isEmpty())
        add_like(s, QStringLiteral("Afm"), QStringLiteral("p_afm"), any + pAfm, false, conditions);
    if (!onoma_condition && !pOno.isEmpty()) {
        add_like(s, QStringLiteral("Onoma"), QStringLiteral("p_onoma"), any + pOno + any, false, conditions);
        onoma_condition = true;
    }
    const QString address = K.text(QStringLiteral("Dieyuynsh"));
    const QString pDie = literal_search_pattern(address);
    if (!pDie.isEmpty())
        add_like(s, QStringLiteral("Dieyuynsh"), QStringLiteral("p_dieyuynsh"),
                 digit_edge_wildcard(address, true) + pDie + digit_edge_wildcard(address, false), false, conditions);
    const QString pPer = literal_search_pattern(K.text(QStringLiteral("Perioxh")));
    if (!pPer.isEmpty())
        add_like(s, QStringLiteral("Perioxh"), QStringLiteral("p_perioxh"), any + pPer + any, false, conditions);

    // When no name condition was added, "and 1=2" lets the statement run but find no customer.
    s.lines << (name_condition || onoma_condition ? QStringLiteral("and 1=1") : QStringLiteral("and 1=2"));
    return s;
}

// Splits a like pattern into its literal runs, splitting at unescaped wildcards and removing the
// "!" escapes. For example, "%ab!%c_d%" gives "ab%c" and "d".
QStringList like_literal_runs(const QString& pattern)
{
    QStringList runs;
    QString run;
    for (qsizetype i = 0; i < pattern.size(); ++i) {
        const QChar c = pattern.at(i);
        if (c == QLatin1Char('!') && i + 1 < pattern.size()) {
            run += pattern.at(++i);
        } else if (c == QLatin1Char('%') || c == QLatin1Char('_')) {
            if (!run.isEmpty())
                runs << run;
            run.clear();
        } else {
            run += c;
        }
    }
    if (!run.isEmpty())
        runs << run;
    return runs;
}

int trigram_column(const QString& column)
{
    static const QStringList kept = {QStringLiteral("Epiueto"), QStringLiteral("Epvnymia"), QStringLiteral("Onoma"),
                                     QStringLiteral("Dieyuynsh")};
    // Gives 1 to 4 for the listed columns and 0 for any other column. For example, "Onoma" gives 3
    // and "Afm" gives 0.
    return int(kept.indexOf(column)) + 1;
}

namespace {
// Distinct trigrams of the runs, counted in characters as Firebird counts them (code points). The table
// keeps none with a blank.
QStringList run_trigrams(const QStringList& runs)
{
    QStringList out;
    for (const QString& run : runs) {
        const QList<uint> u = run.toUcs4();
        // Example: "abcd" gives "abc" and "bcd". "ab c" gives none, because each of its windows
        // holds the blank.
        for (qsizetype i = 0; i + 3 <= u.size(); ++i) {
            if (u[i] == ' ' || u[i + 1] == ' ' || u[i + 2] == ' ')
                continue;
            const QString t = QString::fromUcs4(reinterpret_cast<const char32_t*>(u.constData() + i), 3);
            if (!out.contains(t))
                out << t;
        }
    }
    return out;
}
}

// Returns nothing when no kept column yields a trigram, or when the search's first line is not
// found. The caller then runs the search unchanged.
std::optional<statement> narrowed_search(const statement& search, const std::vector<like_condition>& conditions,
                                         const trigram_counts* counts)
{
    // Per kept column, the trigrams that each of its patterns' matches must hold. The table keeps them in
    // capitals; Firebird's upper() maps character by character, so a case-sensitive match holds them too.
    QMap<int, QStringList> wanted;
    for (const like_condition& c : conditions) {
        const int col = trigram_column(c.column);
        if (col == 0)
            continue;
        for (const QString& t : run_trigrams(like_literal_runs(search.params.value(c.param).toString())))
            if (!wanted[col].contains(t))
                wanted[col] << t;
    }
    for (auto it = wanted.begin(); it != wanted.end();)
        it = it->isEmpty() ? wanted.erase(it) : std::next(it);
    if (wanted.isEmpty())
        return std::nullopt;
    if (counts) {
        // Each column's rarest trigram (Qt's capitals only rank them: which are left out never changes the rows
        // found), columns taken rarest first while one still thins the candidates more than its own rows cost
        // (a candidate left costs a customer row, as much as some eight trigram rows).
        struct pick {
            int col;
            QString tri;
            double n;
        };
        std::vector<pick> picks;
        for (auto it = wanted.cbegin(); it != wanted.cend(); ++it) {
            const QString col = QString::number(it.key()) + QLatin1Char('|');
            pick best{it.key(), QString(), 0};
            for (const QString& t : it.value()) {
                // The +1 makes a trigram that is missing from the counts rank as 1, not 0, so the
                // products below never collapse to zero.
                const double n = counts->value(col + t.toUpper()) + 1;
                if (best.tri.isEmpty() || n < best.n)
                    best = {it.key(), t, n};
            }
            picks.push_back(best);
        }
        std::stable_sort(picks.begin(), picks.end(), [](const pick& a, const pick& b) { return a.n < b.n; });
        wanted.clear();
        // picks is not empty here, because wanted had at least one column. The rarest column is
        // always taken first.
        double candidates = picks.front().n;
        for (const pick& p : picks) {
            // Example: picks with n 11, 41 and 400. The first is taken and candidates is 11. The
            // second is taken because 41 < 88, and candidates becomes 11*41/trigram_sample. The
            // third is taken only if 400 stays below eight times that product.
            if (!wanted.isEmpty() && p.n >= 8 * candidates)
                break;
            if (!wanted.isEmpty())
                candidates *= p.n / trigram_sample;
            wanted[p.col] << p.tri;
        }
    }

    const QString first = QStringLiteral("select * from \"pelates\" where \"pelates\".\"active\"=1 and \"pelates\".\"Aa\"<>:kept_aa");
    statement s = search;
    // The line must match exactly the one merge_search writes; any other text means there is
    // nothing to replace.
    const qsizetype at = s.lines.indexOf(first);
    if (at < 0)
        return std::nullopt;
    QStringList any, each;
    int n = 0;
    for (auto it = wanted.cbegin(); it != wanted.cend(); ++it) {
        const QString col = QStringLiteral("col_%1").arg(it.key());
        // Every column number and trigram is bound as a parameter, so no pattern text enters the
        // statement's text.
        s.params.insert(col, it.key());
        QStringList in;
        for (const QString& t : it.value()) {
            const QString name = QStringLiteral("tri_%1").arg(++n);
            s.params.insert(name, t);
            const QString tri = QStringLiteral("upper(cast(:%1 as varchar(3)))").arg(name);
            in << tri;
            // Each column and trigram pair becomes a one-row select. The distinct count of the
            // union, taken after upper(), is the number of trigram rows a candidate must reach.
            each << QStringLiteral("select cast(:%1 as integer) \"c\", %2 \"t\" from rdb$database").arg(col, tri);
        }
        any << QStringLiteral("(\"pelates_trigrams\".\"col\"=:%1 and \"pelates_trigrams\".\"tri\" in (%2))")
                   .arg(col, in.join(QLatin1Char(',')));
    }
    // The candidates: customers with a row for every trigram. Rows are distinct per customer, column and
    // trigram, and so is the count they must reach (two trigrams of a pattern may be one in capitals); a
    // customer whose rows a concurrent change wrote twice reaches it more easily, which only adds a candidate.
    // "+0" keeps Firebird from walking the whole key index for the grouping.
    s.lines[at] = QStringLiteral("select \"pelates\".* from (select \"pelates_trigrams\".\"pelaths\"+0 \"pelaths\" from \"pelates_trigrams\"");
    s.lines.insert(at + 1, QStringLiteral("where ") + any.join(QStringLiteral(" or ")));
    s.lines.insert(at + 2, QStringLiteral("group by 1 having count(*)>=(select count(*) from (select distinct \"c\", \"t\" from (")
                               + each.join(QStringLiteral(" union all ")) + QStringLiteral(") \"x\") \"y\")) \"candidates\""));
    // A left join, which the condition on "active" makes the inner one: so Firebird looks up the candidates it
    // kept, where with an inner join it looked up a customer for every one it grouped (five times the reads).
    s.lines.insert(at + 3, QStringLiteral("left join \"pelates\" on \"pelates\".\"Aa\"=\"candidates\".\"pelaths\" where \"pelates\".\"active\"=1 and \"pelates\".\"Aa\"<>:kept_aa"));
    return s;
}

// Only blank columns of K are filled from D, and some need D's value to be longer than a minimum.
// For example, Dieyuynsh needs more than 4 characters, Tk more than 3 and Afm more than 5.
QVariantMap merge_columns(const record& K, const record& D)
{
    QVariantMap out;
    auto fill = [&](const char* column, int longer_than) {
        const QString c = QString::fromLatin1(column);
        if (K.blank(c) && !D.blank(c) && (longer_than < 0 || D.text(c).size() > longer_than))
            out.insert(c, D.value(c));
    };
    for (const char* c : {"Onoma", "Epiueto", "Epvnymia", "Doy", "Polh"})
        fill(c, -1);
    for (const char* c : {"Dieyuynsh", "Perioxh"})
        fill(c, 4);
    for (const char* c : {"Tk", "Tu"})
        fill(c, 3);
    fill("Afm", 5);

    // Only a real phone of K is extended; an empty or short one is never filled from a duplicate.
    for (const char* column : {"Thlefvno", "Kinhto"}) {
        const QString c = QString::fromLatin1(column);
        const QString k = K.text(c), d = D.text(c);
        // Example: K's Thlefvno "2101234567" and D's "6900000000" give "2101234567,6900000000".
        // When D's number is already inside K's, nothing changes.
        if (k != d && !occurs(k, d) && !is_blank(d) && k.size() > 5)
            out.insert(c, k + QLatin1Char(',') + d);
    }
    {
        const QString k = K.text(QStringLiteral("Email")), d = D.text(QStringLiteral("Email"));
        const QString ku = k.toUpper(), du = d.toUpper();
        // The email is compared ignoring case, and it is extended only when K's email has an "@".
        if (ku != du && !occurs(ku, du) && !is_blank(d) && k.contains(QLatin1Char('@')))
            out.insert(QStringLiteral("Email"), k + QLatin1Char(',') + d);
    }
    {
        const QString k = K.text(QStringLiteral("Shmeivseis")), d = D.text(QStringLiteral("Shmeivseis"));
        const QString ku = k.toUpper(), du = d.toUpper();
        // Notes are joined with a carriage return, and only when D's notes are longer than 3
        // characters.
        if (ku != du && !occurs(ku, du) && d.size() > 3)
            out.insert(QStringLiteral("Shmeivseis"), k + QLatin1Char('\r') + d);
    }
    return out;
}

// The four fields are joined with single blanks, so an empty field leaves two blanks next to each
// other.
QString merged_customer_text(const record& D)
{
    const QChar b = QLatin1Char(' ');
    return D.text(QStringLiteral("Kvdikos")) + b + D.text(QStringLiteral("Onoma")) + b +
           D.text(QStringLiteral("Epiueto")) + b + D.text(QStringLiteral("Epvnymia"));
}

// The column name is placed into the statement text; only the values are bound.
statement move_documents(const QString& column, const QVariant& to, const QVariant& from)
{
    statement s;
    const QString col = QStringLiteral("\"pvlhseis\".\"") + column + QLatin1Char('"');
    s.lines << QStringLiteral("update \"pvlhseis\" set %1=:kept_aa where %1=:duplicate_aa").arg(col);
    s.params.insert(QStringLiteral("kept_aa"), to);
    s.params.insert(QStringLiteral("duplicate_aa"), from);
    return s;
}

// The duplicate is deactivated, not deleted. merge_search selects only active=1 customers, so it
// never finds this one again.
statement disable_customer(const QVariant& aa)
{
    statement s;
    s.lines << QStringLiteral("-- disable customer")
            << QStringLiteral("update \"pelates\" set \"pelates\".\"active\"=0 where \"pelates\".\"Aa\"=:aa");
    s.params.insert(QStringLiteral("aa"), aa);
    return s;
}

// The statement also needs proxvalue and proxparastatiko, which the caller binds. Example line: P
// 2, T 10, K 10, F 24 and Emf_timvn not 3. A adds 2*9 = 18 and G adds 2*(9+9*24/100) = 22.32. With
// A 18 and B 20, synolikopososto is 10.
QStringList sale_totals_sql()
{
    const QString d = QStringLiteral(":decimals");
    // Empty line values count as 0.
    const QString P = QStringLiteral("coalesce(\"grammes\".\"Posothta\",0)");
    const QString T = QStringLiteral("coalesce(\"grammes\".\"Timh\",0)");
    const QString K = QStringLiteral("coalesce(\"grammes\".\"Ekptvsh\",0)");
    const QString F = QStringLiteral("coalesce(\"grammes\".\"fpa_\",0)");
    // E is 0 when the document type's Emf_timvn is 3. The VAT part of G is not multiplied by E, so
    // it still counts.
    const QString E = QStringLiteral("(case when \"eidhpar\".\"Emf_timvn\"=3 then 0 else 1 end)");
    const QString N = QStringLiteral("(%1-%1*%2/100)").arg(T, K);
    // X drops lines that meet the addon test from A and B. Y counts them, together with lines
    // whose Monada is above 1999 and whose rounded VAT is 0, in C.
    const QString addon = QStringLiteral("\"grammes\".\"Monada\">999 and round(%1,2)=0 and %2<0").arg(F, T);
    const QString X = QStringLiteral("(case when %1 then 0 else 1 end)").arg(addon);
    const QString Y = QStringLiteral("(case when (%1) or (\"grammes\".\"Monada\">1999 and round(%2,2)=0) then 1 else 0 end)")
                          .arg(addon, F);

    // One sum over the lines that count, with its own copy of the line set.
    auto sum = [&](const QString& expr) {
        // Only lines that pass the related_products filter count. Value 2 keeps type 1 lines,
        // value 3 keeps type 2 lines, and a value below 2 or null keeps all lines. A line whose
        // type is null or below 1 always counts.
        return QStringList{
            QStringLiteral("(select coalesce(sum(%1),0)").arg(expr),
            QStringLiteral("from \"grammes\""),
            QStringLiteral("left join \"eidhpar\" on \"eidhpar\".\"Aa\"=:proxparastatiko"),
            QStringLiteral("where \"grammes\".\"Aapar\"=:proxvalue and"),
            QStringLiteral("-- CHILD PARENT"),
            QStringLiteral("((\"eidhpar\".\"related_products\"=2 and \"grammes\".\"type\"=1) or "),
            QStringLiteral("(\"eidhpar\".\"related_products\"=3 and \"grammes\".\"type\"=2) or "),
            QStringLiteral("\"eidhpar\".\"related_products\"<2 or \"eidhpar\".\"related_products\" is null or "),
            QStringLiteral("\"grammes\".\"type\" is null or \"grammes\".\"type\"<1)"),
            QStringLiteral("-- CHILD PARENT"),
            QStringLiteral(")")};
    };
    const QString A = QStringLiteral("%1*%2*%3*%4").arg(P, E, N, X);
    const QString B = QStringLiteral("%1*%2*%3*%4").arg(P, E, T, X);
    const QString C = QStringLiteral("%1*%2*%3*%4").arg(P, E, T, Y);
    const QString G = QStringLiteral("%1*(%2*%3+%3*%4/100)").arg(P, E, N, F);
    // The physical totals add up the sale's movement rows directly and ignore the line filter.
    auto kinhseis = [](const char* column) {
        return QStringLiteral("(select coalesce(sum(\"kinhseis\".\"%1\"),0) from \"kinhseis\" where \"kinhseis\".\"aapar\"=:proxvalue)")
            .arg(QLatin1String(column));
    };

    QStringList s;
    s << QStringLiteral("update \"pvlhseis\" set");
    s << QStringLiteral("\"synolofpa_\"=round(") << sum(A) << QStringLiteral(",") + d + QStringLiteral("),");
    s << QStringLiteral("\"synolo_\"=round(") << sum(G) << QStringLiteral(",") + d + QStringLiteral("),");
    s << QStringLiteral("\"synoloposothtas_\"=") << sum(P) << QStringLiteral(",");
    s << QStringLiteral("\"synolonpe_\"=round(") << sum(B) << QStringLiteral(",") + d + QStringLiteral("),");
    s << QStringLiteral("\"loipes_\"=round(") << sum(C) << QStringLiteral(",") + d + QStringLiteral("),");
    s << QStringLiteral("\"synolikopososto\"=coalesce(case when") << sum(B)
      << QStringLiteral("=0 then 0 else 100-((100*") << sum(A) << QStringLiteral(")/") << sum(B)
      << QStringLiteral(") end,0),");
    s << QStringLiteral("\"ogkos_syn\"=") + kinhseis("Ogkos") + QStringLiteral(",");
    s << QStringLiteral("\"embado_syn\"=") + kinhseis("Embado") + QStringLiteral(",");
    s << QStringLiteral("\"baros_syn\"=") + kinhseis("Baros") + QStringLiteral(",");
    s << QStringLiteral("\"ajia_syn\"=") + kinhseis("Ajia");
    s << QStringLiteral("where \"pvlhseis\".\"Aa\"=:proxvalue");
    return s;
}

} // namespace dbcalc

// Example: epv "X", ono "A", epi "B" give "X - A B" with all_ and "X" without it. A blank epv
// gives "A B", and a blank ono leaves just "B".
QString Tdbs::neaepvnymia(const QString& epv, const QString& ono, const QString& epi, bool all_)
{
    const QString person = is_blank(ono) ? epi : ono + QLatin1Char(' ') + epi;
    if (is_blank(epv))
        return person;
    return all_ ? epv + QStringLiteral(" - ") + person : epv;
}

void Tdbs::set_pvlhseis_synola_query()
{
    genquery->sql().clear();
    for (const QString& line : dbcalc::sale_totals_sql())
        genquery->sql().add(line);
    // Only decimals is bound here. proxvalue and proxparastatiko are left to the caller.
    genquery->paramByName(QStringLiteral("decimals")).setAsInteger(dekadikan_s);
}

// K is genquery2's current customer. The return value counts the duplicates merged before any
// error stopped the loop.
int Tdbs::delete_duplicate_pelates_from_genquery2(const QString& sxesh_)
{
    dbcalc::dataset_record K(*genquery2);
    std::vector<dbcalc::like_condition> conditions;
    const std::optional<dbcalc::statement> search = dbcalc::merge_search(K, sxesh_, &conditions);
    if (!search)
        return 0;
    const std::optional<dbcalc::statement> narrowed =
        pelates_trigrams ? dbcalc::narrowed_search(*search, conditions, &pelates_trigram_counts) : std::nullopt;
    // The narrowed statement is used only when pelates_trigrams is set and narrowing succeeds;
    // otherwise the plain search runs.
    dbcalc::load(*genquery, narrowed ? *narrowed : *search);
    genquery->open();
    // The duplicates as the search returned them; the loop below runs other statements.
    std::vector<QVariantMap> found;
    for (genquery->first(); !genquery->eof(); genquery->next())
        found.push_back(dbcalc::row_values(*genquery));

    int result = 0;
    for (const QVariantMap& values : found) {
        const dbcalc::map_record D(values);
        try {
            const QVariantMap changes = dbcalc::merge_columns(K, D);
            // Each duplicate is merged into K with its own edit and post. A failure cancels the
            // open edit and returns the count so far, leaving that duplicate active.
            genquery2->edit();
            for (auto it = changes.cbegin(); it != changes.cend(); ++it)
                genquery2->fieldByName(it.key()).setValue(it.value());
            genquery2->post();
        } catch (const std::exception& e) {
            // Reported as a handled exception; what was merged so far stays merged.
            qCWarning(lcDbs).noquote() << "delete_duplicate_pelates_from_genquery2:" << e.what();
            if (genquery2->state() == kndb::DatasetState::Edit)
                genquery2->cancel();
            return result;
        }

        if (!K.blank(QStringLiteral("Aa"))) {
            // The documents move from D to K in each of the three customer columns, but only when
            // K has an Aa.
            for (const char* column : {"Kvdikospelath", "Paradosh", "assignor"}) {
                dbcalc::load(*genquery3, dbcalc::move_documents(QString::fromLatin1(column), K.value(QStringLiteral("Aa")),
                                                                D.value(QStringLiteral("Aa"))));
                genquery3->execSQL();
            }
        }
        if (record_history) {
            if (!history->active())
                history->open();
            history->append();
            history->fieldByName(QStringLiteral("text")).setAsString(dbcalc::merged_customer_text(D));
            history->fieldByName(QStringLiteral("id")).setValue(K.value(QStringLiteral("Aa")));
            history->fieldByName(QStringLiteral("type")).setAsInteger(7);
            history->fieldByName(QStringLiteral("user")).setAsInteger(user_aa);
            history->post();
        }
        // genquery2 is read again after the post and the document moves.
        genquery2->refresh();
        LogDisk->Log(user_ + QStringLiteral("|inactive|") + dbcalc::merged_customer_text(D) + log_event::suffix(log_event::customer_merged));
        if (!D.blank(QStringLiteral("Aa"))) {
            // The duplicate is deactivated last, after its columns were merged, its documents
            // moved and the history row written.
            dbcalc::load(*genquery3, dbcalc::disable_customer(D.value(QStringLiteral("Aa"))));
            genquery3->execSQL();
        }
        ++result;
    }
    return result;
}
