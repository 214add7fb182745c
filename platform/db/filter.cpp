// Filter expressions: field op value, and/or/not, parentheses.
#include "platform/db/db_internal.h"

namespace kndb {

// Node of a parsed filter tree. Or and And use a and b, Not and IsNull use a, Compare uses op, a
// and b, FieldRef uses field, and Literal uses literal. A NULL literal is a default-constructed
// variant.
struct FilterNode {
    enum Kind { Or, And, Not, Compare, IsNull, FieldRef, Literal } kind = Literal;
    QString op;                 // "=", "<>", "<", ">", "<=", ">="
    bool negate = false;        // IS NOT NULL
    QString field;
    QVariant literal;
    std::shared_ptr<FilterNode> a, b;
};

namespace {

struct Token {
    enum Type { End, Ident, String, Number, Op, LParen, RParen } type = End;
    QString text;
};

// Splits the expression into tokens, always ending with an End token that the parser relies on.
// Any character it cannot place throws DbError quoting the whole expression.
std::vector<Token> tokenize(const QString& s)
{
    std::vector<Token> out;
    int i = 0;
    const int n = int(s.size());
    auto fail = [&](const QString& why) {
        throw DbError(QStringLiteral("Filter expression '%1': %2").arg(s, why));
    };
    while (i < n) {
        const QChar c = s[i];
        if (c.isSpace()) {
            ++i;
            continue;
        }
        if (c == '(' || c == ')') {
            out.push_back({c == '(' ? Token::LParen : Token::RParen, QString(c)});
            ++i;
            continue;
        }
        // A doubled quote inside text stands for one quote: 'it''s' gives it's.
        if (c == '\'') {
            QString v;
            int j = i + 1;
            for (;;) {
                if (j >= n)
                    fail(QStringLiteral("unterminated text"));
                if (s[j] == '\'') {
                    if (j + 1 < n && s[j + 1] == '\'') {
                        v += '\'';
                        j += 2;
                        continue;
                    }
                    break;
                }
                v += s[j++];
            }
            out.push_back({Token::String, v});
            i = j + 1;
            continue;
        }
        // "name" or [name] allow field names with spaces or symbols. The first closing character
        // ends the name; there is no escape.
        if (c == '"' || c == '[') {
            const QChar close = c == '"' ? '"' : ']';
            const int j = int(s.indexOf(close, i + 1));
            if (j < 0)
                fail(QStringLiteral("unterminated field name"));
            out.push_back({Token::Ident, s.mid(i + 1, j - i - 1)});
            i = j + 1;
            continue;
        }
        // Reads two characters when the second is '=' or the pair is "<>". "!=" becomes "<>", and
        // a lone '!' or "==" throws. "=<" reads as '=' followed by '<'.
        if (c == '<' || c == '>' || c == '=' || c == '!') {
            QString op(c);
            if (i + 1 < n && (s[i + 1] == '=' || (c == '<' && s[i + 1] == '>')))
                op += s[i + 1];
            if (op == "!" || op == "==")
                fail(QStringLiteral("unknown operator %1").arg(op));
            i += int(op.size());
            if (op == "!=")
                op = QStringLiteral("<>");
            out.push_back({Token::Op, op});
            continue;
        }
        // A '-' or '.' starts a number only if a digit follows, so "-.5" throws at '-'. Digits and
        // dots are gathered without checks, so "1.2.3" becomes one token and fails later as a bad
        // number.
        if (c.isDigit() || ((c == '-' || c == '.') && i + 1 < n && s[i + 1].isDigit())) {
            int j = i + 1;
            while (j < n && (s[j].isDigit() || s[j] == '.'))
                ++j;
            out.push_back({Token::Number, s.mid(i, j - i)});
            i = j;
            continue;
        }
        if (c.isLetter() || c == '_') {
            int j = i + 1;
            while (j < n && (s[j].isLetterOrNumber() || s[j] == '_' || s[j] == '$'))
                ++j;
            out.push_back({Token::Ident, s.mid(i, j - i)});
            i = j;
            continue;
        }
        fail(QStringLiteral("unexpected '%1'").arg(c));
    }
    out.push_back({Token::End, QString()});
    return out;
}

// Recursive descent with OR binding loosest, then AND, then NOT, then a comparison or a
// parenthesised group. Chains are left-associative: a or b or c gives Or(Or(a,b),c). p indexes t,
// and the End token stops every loop.
struct Parser {
    std::vector<Token> t;
    size_t p = 0;
    QString src;

    [[noreturn]] void fail(const QString& why) { throw DbError(QStringLiteral("Filter expression '%1': %2").arg(src, why)); }
    const Token& peek() const { return t[p]; }
    // Keywords are identifiers compared without case, so AND, And and and are the same.
    bool keyword(const char* k) const
    {
        return peek().type == Token::Ident && peek().text.compare(QLatin1String(k), Qt::CaseInsensitive) == 0;
    }

    std::shared_ptr<FilterNode> parseOr()
    {
        auto l = parseAnd();
        while (keyword("or")) {
            ++p;
            auto n = std::make_shared<FilterNode>();
            n->kind = FilterNode::Or;
            n->a = l;
            n->b = parseAnd();
            l = n;
        }
        return l;
    }
    std::shared_ptr<FilterNode> parseAnd()
    {
        auto l = parseNot();
        while (keyword("and")) {
            ++p;
            auto n = std::make_shared<FilterNode>();
            n->kind = FilterNode::And;
            n->a = l;
            n->b = parseNot();
            l = n;
        }
        return l;
    }
    // NOT binds tighter than AND: "not a=1 and b=2" means (not a=1) and b=2. The recursion allows
    // "not not".
    std::shared_ptr<FilterNode> parseNot()
    {
        if (keyword("not")) {
            ++p;
            auto n = std::make_shared<FilterNode>();
            n->kind = FilterNode::Not;
            n->a = parseNot();
            return n;
        }
        return parseCompare();
    }
    // Numbers containing '.' become doubles and others qint64, so 99999999999999999999 fails as a
    // bad number. The identifier null, in any case, is the null literal, never a field.
    std::shared_ptr<FilterNode> operand()
    {
        const Token tok = peek();
        auto n = std::make_shared<FilterNode>();
        if (tok.type == Token::String) {
            n->kind = FilterNode::Literal;
            n->literal = tok.text;
        } else if (tok.type == Token::Number) {
            bool ok = false;
            n->kind = FilterNode::Literal;
            if (tok.text.contains('.'))
                n->literal = tok.text.toDouble(&ok);
            else
                n->literal = tok.text.toLongLong(&ok);
            if (!ok)
                fail(QStringLiteral("bad number %1").arg(tok.text));
        } else if (tok.type == Token::Ident && tok.text.compare(QLatin1String("null"), Qt::CaseInsensitive) == 0) {
            n->kind = FilterNode::Literal;
        } else if (tok.type == Token::Ident) {
            n->kind = FilterNode::FieldRef;
            n->field = tok.text;
        } else {
            fail(QStringLiteral("a field or a value expected"));
        }
        ++p;
        return n;
    }
    // A bare operand with no operator or IS is rejected: "a" alone throws "an operator expected".
    std::shared_ptr<FilterNode> parseCompare()
    {
        if (peek().type == Token::LParen) {
            ++p;
            auto n = parseOr();
            if (peek().type != Token::RParen)
                fail(QStringLiteral("')' expected"));
            ++p;
            return n;
        }
        auto l = operand();
        if (keyword("is")) {
            ++p;
            auto n = std::make_shared<FilterNode>();
            n->kind = FilterNode::IsNull;
            if (keyword("not")) {
                ++p;
                n->negate = true;
            }
            if (!keyword("null"))
                fail(QStringLiteral("NULL expected"));
            ++p;
            n->a = l;
            return n;
        }
        if (peek().type != Token::Op)
            fail(QStringLiteral("an operator expected"));
        auto n = std::make_shared<FilterNode>();
        n->kind = FilterNode::Compare;
        n->op = peek().text;
        ++p;
        n->a = l;
        n->b = operand();
        return n;
    }
};

bool nullV(const QVariant& v) { return !v.isValid() || v.isNull(); }

// Looks the field up by name on each evaluation and hands it back, so the caller can convert the
// other side to its type.
QVariant operandValue(const FilterNode& n, Dataset& ds, const Field** field)
{
    if (n.kind == FilterNode::FieldRef) {
        const Field& f = ds.fieldByName(n.field);
        *field = &f;
        return f.value();
    }
    *field = nullptr;
    return n.literal;
}

} // namespace

// Input left after a full expression throws: "a = 1 b" fails at b. Empty text fails with "a field
// or a value expected".
std::shared_ptr<FilterNode> parseFilter(const QString& text)
{
    Parser ps;
    ps.src = text;
    ps.t = tokenize(text);
    auto n = ps.parseOr();
    if (ps.peek().type != Token::End)
        ps.fail(QStringLiteral("unexpected '%1'").arg(ps.peek().text));
    return n;
}

// Evaluates the tree against the dataset's current row. Or and And short-circuit through C++ ||
// and &&, so the right side's fields are not read when the left side decides.
QVariant evalFilter(const FilterNode& n, Dataset& ds, bool ci)
{
    switch (n.kind) {
    case FilterNode::Or: return evalFilter(*n.a, ds, ci).toBool() || evalFilter(*n.b, ds, ci).toBool();
    case FilterNode::And: return evalFilter(*n.a, ds, ci).toBool() && evalFilter(*n.b, ds, ci).toBool();
    case FilterNode::Not: return !evalFilter(*n.a, ds, ci).toBool();
    case FilterNode::IsNull: {
        const Field* f = nullptr;
        const bool isNull = nullV(operandValue(*n.a, ds, &f));
        return n.negate ? !isNull : isNull;
    }
    case FilterNode::Compare: {
        const Field* fa = nullptr;
        const Field* fb = nullptr;
        QVariant a = operandValue(*n.a, ds, &fa);
        QVariant b = operandValue(*n.b, ds, &fb);
        // A value compared with a field takes the field's type.
        try {
            // Only a field-against-literal pair is converted: '12' against an Integer field
            // becomes 12. A value that cannot be converted makes only <> true. Two fields, or two
            // literals, compare unconverted.
            if (fa && !fb)
                b = convertTo(fa->dataType(), b, fa->fieldName());
            else if (fb && !fa)
                a = convertTo(fb->dataType(), a, fb->fieldName());
        } catch (const DbError&) {
            return n.op == "<>";
        }
        // With a null side, = holds only when both are null, <> holds when exactly one is, and
        // ordering operators are false.
        if (nullV(a) || nullV(b)) {
            const bool same = nullV(a) && nullV(b);
            if (n.op == "=")
                return same;
            if (n.op == "<>")
                return !same;
            return false;
        }
        const int c = compareValues(a, b, ci);
        if (n.op == "=")
            return c == 0;
        if (n.op == "<>")
            return c != 0;
        if (n.op == "<")
            return c < 0;
        if (n.op == ">")
            return c > 0;
        if (n.op == "<=")
            return c <= 0;
        if (n.op == ">=")
            return c >= 0;
        return false;
    }
    case FilterNode::FieldRef: {
        const Field* f = nullptr;
        return operandValue(n, ds, &f);
    }
    case FilterNode::Literal: return n.literal;
    }
    return false;
}

} // namespace kndb
