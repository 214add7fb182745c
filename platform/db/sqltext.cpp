// Statement text as lines, and named parameters.
#include "platform/db/db_internal.h"
#include <QRegularExpression>

namespace kndb {

void SqlText::clear()
{
    m_lines.clear();
    // Every mutator calls m_changed, when one is set, after the lines have changed.
    if (m_changed)
        m_changed();
}

void SqlText::add(const QString& line)
{
    m_lines << line;
    if (m_changed)
        m_changed();
}

void SqlText::setText(const QString& text)
{
    QString t = text;
    t.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    t.replace('\r', '\n');
    // CR LF and lone CR both become LF before splitting, so "a\r\nb\rc" gives three lines; an
    // empty text gives no lines rather than one empty line.
    m_lines = t.isEmpty() ? QStringList() : t.split('\n');
    if (m_changed)
        m_changed();
}

// Lines are joined with CR LF, so after setText("a\nb") text() returns "a\r\nb".
QString SqlText::text() const { return m_lines.join(QStringLiteral("\r\n")); }

bool SqlText::isEmpty() const { return text().trimmed().isEmpty(); }

namespace {
bool identStart(QChar c) { return c.isLetter() || c == '_'; }
bool identChar(QChar c) { return c.isLetterOrNumber() || c == '_' || c == '$'; }
}

// Replaces each :name outside quotes, comments and PSQL bodies with "?" and collects the names in
// order, duplicates included: "where a = :x and b = :x" gives "where a = ? and b = ?" with names
// x, x.
ParsedSql parseParams(const QString& sql)
{
    ParsedSql out;
    const int n = int(sql.size());

    // Leading words (comments skipped) decide whether the statement holds a PSQL body.
    QString head;
    {
        QString s = sql;
        static const QRegularExpression block(QStringLiteral("/\\*.*?\\*/"), QRegularExpression::DotMatchesEverythingOption);
        static const QRegularExpression line(QStringLiteral("--[^\\n]*"));
        s.remove(block);
        s.remove(line);
        // Only the first 80 characters of the comment-free, whitespace-collapsed, upper-cased text
        // are tested.
        head = s.simplified().left(80).toUpper();
    }
    static const QRegularExpression ddlModule(QStringLiteral(
        "^(CREATE|ALTER|RECREATE|CREATE OR ALTER)\\s+(PROCEDURE|TRIGGER|FUNCTION|PACKAGE)\\b"));
    // A procedure, trigger, function or package definition comes back unchanged with no names,
    // since its colons belong to the body.
    if (ddlModule.match(head).hasMatch()) {
        out.sql = sql;
        return out;
    }
    // For EXECUTE BLOCK, names are replaced only before the first word AS at parenthesis depth 0;
    // from there on inBody stays true.
    const bool execBlock = head.startsWith(QStringLiteral("EXECUTE BLOCK"));
    bool inBody = false;
    int depth = 0;

    QString res;
    res.reserve(n);
    int i = 0;
    while (i < n) {
        const QChar c = sql[i];
        // A quoted literal or identifier is copied whole; a doubled quote is an escaped quote, and
        // an unterminated one runs to the end.
        if (c == '\'' || c == '"') {
            int j = i + 1;
            while (j < n) {
                if (sql[j] == c) {
                    if (j + 1 < n && sql[j + 1] == c) {
                        j += 2;
                        continue;
                    }
                    break;
                }
                ++j;
            }
            res += sql.mid(i, j - i + 1);
            i = j + 1;
            continue;
        }
        // A line comment is copied up to the newline, which the loop then copies as an ordinary
        // character.
        if (c == '-' && i + 1 < n && sql[i + 1] == '-') {
            int j = sql.indexOf('\n', i);
            if (j < 0)
                j = n;
            res += sql.mid(i, j - i);
            i = j;
            continue;
        }
        if (c == '/' && i + 1 < n && sql[i + 1] == '*') {
            int j = sql.indexOf(QStringLiteral("*/"), i + 2);
            // An unclosed block comment runs to the end of the text.
            j = j < 0 ? n : j + 2;
            res += sql.mid(i, j - i);
            i = j;
            continue;
        }
        if (c == '(') {
            ++depth;
        } else if (c == ')') {
            --depth;
        } else if (execBlock && !inBody && depth == 0 && identStart(c) && (i == 0 || !identChar(sql[i - 1]))) {
            int j = i;
            while (j < n && identChar(sql[j]))
                ++j;
            if (sql.mid(i, j - i).compare(QStringLiteral("AS"), Qt::CaseInsensitive) == 0)
                inBody = true;
            res += sql.mid(i, j - i);
            i = j;
            continue;
        }
        // A colon starts a name only before a letter or underscore and not right after an
        // identifier character, so "x:y" is left alone; the name runs over letters, digits, _ and
        // $.
        if (c == ':' && !inBody && i + 1 < n && identStart(sql[i + 1]) && (i == 0 || !identChar(sql[i - 1]))) {
            int j = i + 1;
            while (j < n && identChar(sql[j]))
                ++j;
            out.names << sql.mid(i + 1, j - i - 1);
            res += '?';
            i = j;
            continue;
        }
        res += c;
        ++i;
    }
    out.sql = res;
    return out;
}

} // namespace kndb
