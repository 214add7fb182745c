/*
 * Turns report expression text into a tree of `Node`s and evaluates that tree against an `Env`.
 * For text with embedded expressions, `parseText` finds each bracketed part with `closing` and
 * hands its inside to `parse`. `parse` runs `tokenize` and then the recursive-descent `Parser`.
 * `eval` walks the resulting tree and asks the `Env` for fields, variables, the page number and
 * aggregates. Errors carry a character position, and `parseText` shifts it so that it points into
 * the whole text; the `isNull`, `toNumber` and `toBool` conversions are shared by `eval` and
 * `compareValues`.
 */
#include "platform/report/report_expr.h"
#include "platform/report/report_text.h"
#include "common/formats/qvmbasics.h"

#include <QDateTime>
#include <cmath>

namespace report::expr {
namespace {

// One token. `pos` is the index of its first character in the expression text and is the position
// that parse errors report; `n` is filled only for `Num`.
struct Tok {
    enum Type { End, Num, Str, Ident, QName, Op };
    Type type = End;
    QString s;
    double n = 0;
    int pos = 0;
};

// Splits the text into tokens and always appends one `End` token whose `pos` is the text length.
// It throws `Error` on an unclosed quote or a character outside the accepted set.
std::vector<Tok> tokenize(const QString& t)
{
    std::vector<Tok> out;
    int i = 0;
    const int n = int(t.size());
    while (i < n) {
        const QChar c = t[i];
        if (c.isSpace()) {
            ++i;
            continue;
        }
        Tok k;
        k.pos = i;
        if (c.isDigit()) {
            int j = i;
            while (j < n && t[j].isDigit())
                ++j;
            // A fraction is taken only when a digit follows the dot, so "1.5" is one number while
            // "1." gives `Num` "1" then `Op` "."; a leading ".5" gives `Op` "." then `Num` "5",
            // and there is no exponent form.
            if (j + 1 < n && t[j] == u'.' && t[j + 1].isDigit()) {
                ++j;
                while (j < n && t[j].isDigit())
                    ++j;
            }
            k.type = Tok::Num;
            k.s = t.mid(i, j - i);
            k.n = k.s.toDouble();
            i = j;
        } else if (c == u'\'' || c == u'"') {
            // 'text' and "name", the quote doubled inside.
            const QChar q = c;
            QString s;
            int j = i + 1;
            for (;;) {
                if (j >= n)
                    throw Error{i, q == u'\'' ? QStringLiteral("a text is not closed with '")
                                              : QStringLiteral("a field name is not closed with \"")};
                // A doubled quote stands for one quote character and does not close the token, so
                // 'it''s' yields the text it's.
                if (t[j] == q) {
                    if (j + 1 < n && t[j + 1] == q) {
                        s += q;
                        j += 2;
                        continue;
                    }
                    ++j;
                    break;
                }
                s += t[j++];
            }
            // Single quotes make a text literal; double quotes make a field name, which `primary`
            // accepts only after a dataset and a dot.
            k.type = q == u'\'' ? Tok::Str : Tok::QName;
            k.s = s;
            i = j;
        } else if (c.isLetter() || c == u'_') {
            int j = i;
            while (j < n && (t[j].isLetterOrNumber() || t[j] == u'_'))
                ++j;
            k.type = Tok::Ident;
            k.s = t.mid(i, j - i);
            i = j;
        } else {
            // The two-character operators are tried first, so "<=" is not split into "<" and "=".
            static const QString two[] = {QStringLiteral("<="), QStringLiteral(">="), QStringLiteral("<>")};
            k.type = Tok::Op;
            bool done = false;
            for (const QString& op : two)
                if (t.mid(i, 2) == op) {
                    k.s = op;
                    i += 2;
                    done = true;
                    break;
                }
            if (!done) {
                // Any other character, such as '%' or '[', throws with its own index.
                if (!QStringLiteral("(),.<>=+-*/").contains(c))
                    throw Error{i, QStringLiteral("unexpected character '%1'").arg(c)};
                k.s = c;
                ++i;
            }
        }
        out.push_back(k);
    }
    // `peek` and `take` clamp their index to the last token, so reading past the end keeps
    // returning this `End`.
    Tok end;
    end.pos = n;
    out.push_back(end);
    return out;
}

// Recursive descent with precedence from lowest to highest: or, and, not, comparison, + -, * /,
// unary sign, primary. The binary loops fold left, so "1-2-3" becomes Sub(Sub(1,2),3).
class Parser {
public:
    explicit Parser(const QString& text) : toks_(tokenize(text)) {}

    // The whole token list must be consumed; for "1 2" the second number is left over and the
    // error points at it.
    NodePtr all()
    {
        if (peek().type == Tok::End)
            throw Error{peek().pos, QStringLiteral("empty expression")};
        NodePtr n = orExpr();
        if (peek().type != Tok::End)
            throw Error{peek().pos, QStringLiteral("unexpected '%1'").arg(peek().s)};
        return n;
    }

private:
    const Tok& peek(int ahead = 0) const { return toks_[std::min(at_ + ahead, toks_.size() - 1)]; }
    // `at_` keeps growing past the end, but the clamp still returns `End`.
    Tok take() { return toks_[std::min(at_++, toks_.size() - 1)]; }
    bool isOp(const char* op, int ahead = 0) const
    {
        const Tok& t = peek(ahead);
        return t.type == Tok::Op && t.s == QLatin1String(op);
    }
    // Keywords are ordinary `Ident` tokens matched case-insensitively, and only where an operator
    // is looked for; as an operand, "and" would parse as a variable.
    bool isWord(const char* w) const
    {
        const Tok& t = peek();
        return t.type == Tok::Ident && t.s.compare(QLatin1String(w), Qt::CaseInsensitive) == 0;
    }
    void expectOp(const char* op)
    {
        if (!isOp(op))
            throw Error{peek().pos, QStringLiteral("'%1' expected").arg(QLatin1String(op))};
        take();
    }
    static NodePtr make(Node::Op op, int pos, std::vector<NodePtr> args = {})
    {
        auto n = std::make_shared<Node>();
        n->op = op;
        n->pos = pos;
        n->args = std::move(args);
        return n;
    }

    NodePtr orExpr()
    {
        NodePtr l = andExpr();
        // The new node's `pos` is the operator's position, so `eval` errors point at the operator.
        while (isWord("or")) {
            const int p = take().pos;
            l = make(Node::Or, p, {l, andExpr()});
        }
        return l;
    }
    NodePtr andExpr()
    {
        NodePtr l = notExpr();
        while (isWord("and")) {
            const int p = take().pos;
            l = make(Node::And, p, {l, notExpr()});
        }
        return l;
    }
    NodePtr notExpr()
    {
        // Not binds looser than comparison, so "not a = b" is Not(Eq(a,b)). The recursion allows
        // "not not x".
        if (isWord("not")) {
            const int p = take().pos;
            return make(Node::Not, p, {notExpr()});
        }
        return compare();
    }
    NodePtr compare()
    {
        NodePtr l = additive();
        // At most one comparison is taken, so "a < b < c" leaves the second "<" unread and `all`
        // throws there. `isOp` matches the whole token, so the order of this table does not
        // matter.
        static const std::pair<const char*, Node::Op> ops[] = {{"=", Node::Eq}, {"<>", Node::Ne}, {"<=", Node::Le},
                                                               {">=", Node::Ge}, {"<", Node::Lt},  {">", Node::Gt}};
        for (const auto& [s, op] : ops)
            if (isOp(s)) {
                const int p = take().pos;
                return make(op, p, {l, additive()});
            }
        return l;
    }
    NodePtr additive()
    {
        NodePtr l = term();
        while (isOp("+") || isOp("-")) {
            const Tok t = take();
            l = make(t.s == u'+' ? Node::Add : Node::Sub, t.pos, {l, term()});
        }
        return l;
    }
    NodePtr term()
    {
        NodePtr l = unary();
        while (isOp("*") || isOp("/")) {
            const Tok t = take();
            l = make(t.s == u'*' ? Node::Mul : Node::Div, t.pos, {l, unary()});
        }
        return l;
    }
    NodePtr unary()
    {
        // The sign binds tighter than * and /, so "-a*b" is Mul(Neg(a),b). A unary plus is dropped
        // without a node.
        if (isOp("-")) {
            const int p = take().pos;
            return make(Node::Neg, p, {unary()});
        }
        if (isOp("+")) {
            take();
            return unary();
        }
        return primary();
    }
    // dataset "." field, the dataset word already taken.
    NodePtr fieldRef(const Tok& ds)
    {
        expectOp(".");
        const Tok f = take();
        if (f.type != Tok::QName && f.type != Tok::Ident)
            throw Error{f.pos, QStringLiteral("a field name expected after '%1.'").arg(ds.s)};
        if (f.s.isEmpty())
            throw Error{f.pos, QStringLiteral("empty field name")};
        auto n = std::make_shared<Node>();
        n->op = Node::Field;
        n->pos = ds.pos;
        n->dataset = ds.s;
        n->field = f.s;
        return n;
    }
    NodePtr primary()
    {
        const Tok t = peek();
        switch (t.type) {
        case Tok::Num: {
            take();
            auto n = make(Node::Literal, t.pos);
            const_cast<Node&>(*n).literal = t.n;
            return n;
        }
        case Tok::Str: {
            take();
            auto n = make(Node::Literal, t.pos);
            const_cast<Node&>(*n).literal = t.s;
            return n;
        }
        case Tok::Op:
            if (t.s == u'(') {
                take();
                NodePtr n = orExpr();
                expectOp(")");
                return n;
            }
            // A "<" at the start of an operand opens the bracketed form <dataset.field>, not a
            // comparison; it must close with ">".
            if (t.s == u'<') {
                take();
                const Tok ds = take();
                if (ds.type != Tok::Ident)
                    throw Error{ds.pos, QStringLiteral("a dataset name expected after '<'")};
                NodePtr n = fieldRef(ds);
                expectOp(">");
                return n;
            }
            throw Error{t.pos, QStringLiteral("unexpected '%1'").arg(t.s)};
        // After an identifier, "." makes a field reference and "(" a function call. Otherwise
        // true/false, page and date are recognised in any case, and any other word becomes a
        // variable with its original spelling.
        case Tok::Ident: {
            take();
            if (isOp("."))
                return fieldRef(t);
            if (isOp("("))
                return call(t);
            const QString w = t.s.toLower();
            if (w == QLatin1String("true") || w == QLatin1String("false")) {
                auto n = make(Node::Literal, t.pos);
                const_cast<Node&>(*n).literal = (w == QLatin1String("true"));
                return n;
            }
            if (w == QLatin1String("page"))
                return make(Node::PageNo, t.pos);
            if (w == QLatin1String("date"))
                return make(Node::Today, t.pos);
            auto n = std::make_shared<Node>();
            n->op = Node::Variable;
            n->pos = t.pos;
            n->name = t.s;
            return n;
        }
        case Tok::QName:
            throw Error{t.pos, QStringLiteral("a field name needs its dataset: dataset.\"%1\"").arg(t.s)};
        case Tok::End:
            break;
        }
        // Reached on `End`, for example for "1 +", with the text length as the position.
        throw Error{t.pos, QStringLiteral("the expression ends too early")};
    }
    // A band argument is a single bare identifier, not an expression.
    QString bandName()
    {
        const Tok b = take();
        if (b.type != Tok::Ident)
            throw Error{b.pos, QStringLiteral("a band name expected")};
        return b.s;
    }
    // Function names are matched in any case. Each function has a fixed argument shape: SUM(expr,
    // band), COUNT(band), IIF(cond, a, b), TRIM(expr). An extra argument fails at the closing
    // `expectOp(")")`.
    NodePtr call(const Tok& f)
    {
        const QString w = f.s.toUpper();
        expectOp("(");
        auto n = std::make_shared<Node>();
        n->pos = f.pos;
        if (w == QLatin1String("SUM")) {
            n->op = Node::Sum;
            n->args.push_back(orExpr());
            expectOp(",");
            n->name = bandName();
        } else if (w == QLatin1String("COUNT")) {
            n->op = Node::Count;
            n->name = bandName();
        } else if (w == QLatin1String("IIF")) {
            n->op = Node::Iif;
            n->args.push_back(orExpr());
            expectOp(",");
            n->args.push_back(orExpr());
            expectOp(",");
            n->args.push_back(orExpr());
        } else if (w == QLatin1String("TRIM")) {
            n->op = Node::Trim;
            n->args.push_back(orExpr());
        } else {
            throw Error{f.pos, QStringLiteral("unknown function %1").arg(f.s)};
        }
        expectOp(")");
        return n;
    }

    std::vector<Tok> toks_;
    size_t at_ = 0;
};

// The end of the expression that starts after the "[" at `open`: the matching "]" outside quotes.
int closing(const QString& t, int open)
{
    // Brackets are counted and quoted parts skipped, so in "[IIF(x, ']', 'y')]" the quoted ']' is
    // ignored. A doubled quote simply closes and reopens the quote. The result is -1 when no match
    // exists.
    int depth = 0;
    QChar quote;
    for (int i = open + 1; i < int(t.size()); ++i) {
        const QChar c = t[i];
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
            continue;
        }
        if (c == u'\'' || c == u'"')
            quote = c;
        else if (c == u'[')
            ++depth;
        else if (c == u']') {
            if (depth == 0)
                return i;
            --depth;
        }
    }
    return -1;
}

// Returns -1, 0 or 1. If either side is a string, both are compared as display text with null as
// the empty string. If either side is a date and neither is null, both are compared as
// `QDateTime`. Otherwise both are compared as numbers with null as 0, so null = 0 is true.
int compareValues(const QVariant& a, const QVariant& b)
{
    const bool text = a.typeId() == QMetaType::QString || b.typeId() == QMetaType::QString;
    if (text) {
        const QString x = isNull(a) ? QString() : displayText(a), y = isNull(b) ? QString() : displayText(b);
        return x < y ? -1 : (x == y ? 0 : 1);
    }
    const bool dates = a.typeId() == QMetaType::QDateTime || a.typeId() == QMetaType::QDate ||
                       b.typeId() == QMetaType::QDateTime || b.typeId() == QMetaType::QDate;
    if (dates && !isNull(a) && !isNull(b)) {
        const QDateTime x = a.toDateTime(), y = b.toDateTime();
        return x < y ? -1 : (x == y ? 0 : 1);
    }
    const double x = toNumber(a), y = toNumber(b);
    return x < y ? -1 : (x == y ? 0 : 1);
}

}  // namespace

// Both an invalid `QVariant` and one holding a null value count as null.
bool isNull(const QVariant& v) { return !v.isValid() || v.isNull(); }

bool isNumber(const QVariant& v) { return is_number_value(v) && !v.isNull(); }

// Null gives 0 and a bool gives 1 or 0. A string is trimmed and every comma becomes a dot, so "
// 3,5 " gives 3.5; text that still does not parse gives 0.
double toNumber(const QVariant& v)
{
    if (isNull(v))
        return 0;
    if (v.typeId() == QMetaType::QString) {
        bool ok = false;
        QString s = v.toString().trimmed();
        const double d = s.replace(u',', u'.').toDouble(&ok);
        return ok ? d : 0;
    }
    if (v.typeId() == QMetaType::Bool)
        return v.toBool() ? 1 : 0;
    return v.toDouble();
}

// A string is true when it reads "true" in any case or converts to a nonzero number, so " 2 " is
// true and "yes" is false.
bool toBool(const QVariant& v)
{
    if (isNull(v))
        return false;
    if (v.typeId() == QMetaType::Bool)
        return v.toBool();
    if (v.typeId() == QMetaType::QString) {
        const QString s = v.toString().trimmed();
        return s.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0 || toNumber(s) != 0;
    }
    return toNumber(v) != 0;
}

NodePtr parse(const QString& text) { return Parser(text).all(); }

// Splits text into literal runs and expression segments. "[[" yields one literal '[', and a stray
// ']' stays literal. Example: "Total: [a.b] [[x]" gives "Total: ", the expression a.b at offset 8,
// then " [x]".
std::vector<Segment> parseText(const QString& text)
{
    std::vector<Segment> out;
    QString lit;
    int i = 0;
    const int n = int(text.size());
    while (i < n) {
        const QChar c = text[i];
        if (c != u'[') {
            lit += c;
            ++i;
            continue;
        }
        if (i + 1 < n && text[i + 1] == u'[') {
            lit += u'[';
            i += 2;
            continue;
        }
        const int end = closing(text, i);
        if (end < 0)
            throw Error{i, QStringLiteral("'[' without its ']'")};
        if (!lit.isEmpty()) {
            // A literal segment has no node and offset 0.
            out.push_back(Segment{lit, nullptr, 0});
            lit.clear();
        }
        try {
            // The offset is where the expression text starts. A parse error at position 2 inside a
            // bracket opened at index 7 is rethrown at 10.
            out.push_back(Segment{{}, parse(text.mid(i + 1, end - i - 1)), i + 1});
        } catch (const Error& e) {
            throw Error{i + 1 + e.pos, e.message};
        }
        i = end + 1;
    }
    if (!lit.isEmpty())
        out.push_back(Segment{lit, nullptr, 0});
    return out;
}

// Visits depth-first in pre-order: a node first, then each argument in order.
void walk(const Node& n, const std::function<void(const Node&)>& f)
{
    f(n);
    for (const NodePtr& a : n.args)
        walk(*a, f);
}

// Evaluates recursively. Leaves that need report data go to `env`, and operators work on their
// arguments' `QVariant`s.
Value eval(const Node& n, Env& env)
{
    // Evaluates the i-th argument and keeps only its `QVariant`.
    auto arg = [&](int i) { return eval(*n.args[size_t(i)], env).v; };
    switch (n.op) {
    case Node::Literal:
        return Value{n.literal};
    case Node::Field:
        return env.field(n);
    case Node::Variable:
        return env.variable(n);
    case Node::PageNo:
        return Value{env.page()};
    case Node::Today:
        return Value{today()};
    case Node::Sum:
    case Node::Count:
        return env.aggregate(n);
    case Node::Neg: {
        const QVariant a = arg(0);
        // Negation keeps a null as null instead of turning it into -0.
        return Value{isNull(a) ? QVariant() : QVariant(-toNumber(a))};
    }
    case Node::Not:
        return Value{!toBool(arg(0))};
    case Node::Add: {
        const QVariant a = arg(0), b = arg(1);
        // If either side is a string, the result joins both display texts, with null as empty. Two
        // nulls give a null value, and a single null counts as 0, so null + 5 is 5.
        if (a.typeId() == QMetaType::QString || b.typeId() == QMetaType::QString)
            return Value{(isNull(a) ? QString() : displayText(a)) + (isNull(b) ? QString() : displayText(b))};
        if (isNull(a) && isNull(b))
            return Value{};
        return Value{toNumber(a) + toNumber(b)};
    }
    case Node::Sub:
    case Node::Mul:
    case Node::Div: {
        const QVariant a = arg(0), b = arg(1);
        if (isNull(a) && isNull(b))
            return Value{};
        const double x = toNumber(a), y = toNumber(b);
        if (n.op == Node::Sub)
            return Value{x - y};
        if (n.op == Node::Mul)
            return Value{x * y};
        // Only division checks for zero. A null or unparseable divisor also converts to 0 and
        // throws here.
        if (y == 0)
            throw Error{n.pos, QStringLiteral("division by zero")};
        return Value{x / y};
    }
    case Node::Eq: return Value{compareValues(arg(0), arg(1)) == 0};
    case Node::Ne: return Value{compareValues(arg(0), arg(1)) != 0};
    case Node::Lt: return Value{compareValues(arg(0), arg(1)) < 0};
    case Node::Gt: return Value{compareValues(arg(0), arg(1)) > 0};
    case Node::Le: return Value{compareValues(arg(0), arg(1)) <= 0};
    case Node::Ge: return Value{compareValues(arg(0), arg(1)) >= 0};
    // `&&` and `||` short-circuit, so in "false and 1/0" the division is never evaluated.
    case Node::And: return Value{toBool(arg(0)) && toBool(arg(1))};
    case Node::Or: return Value{toBool(arg(0)) || toBool(arg(1))};
    case Node::Iif:
        // Only the chosen branch is evaluated, and its whole `Value` is returned, not just its
        // `QVariant`.
        return toBool(arg(0)) ? eval(*n.args[1], env) : eval(*n.args[2], env);
    case Node::Trim: {
        const QVariant a = arg(0);
        return Value{isNull(a) ? QString() : displayText(a).trimmed()};
    }
    }
    // Fallback for any op the switch does not handle: an empty value.
    return Value{};
}

}  // namespace report::expr
