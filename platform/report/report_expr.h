#pragma once
// Expressions of the templates: the parser of "[...]" texts and one expression's evaluation rules.
//
//   literals     12   1.5   'text' ('' for an apostrophe)   True   False
//   fields       <dataset."field">   or   dataset."field"   (a field name may also be a bare word)
//   variables    a bare word: a report variable; Page (the page number) and Date (today) are built in
//   operators    + - * /   = <> < > <= >=   and or not   ( )
//   functions    SUM(expression, BandName)   COUNT(BandName)   IIF(condition, a, b)   TRIM(text)
//
// + joins texts when either side is a text. Null counts as 0 beside a number and as '' beside a text.
#include <QString>
#include <QVariant>
#include <functional>
#include <memory>
#include <vector>

namespace kndb {
class Field;
}

namespace report::expr {

// A parse or evaluation error at a character position (0-based) of the text it came from.
struct Error {
    int pos = 0;
    QString message;
};

struct Node;
using NodePtr = std::shared_ptr<const Node>;

struct Node {
    enum Op { Literal, Field, Variable, PageNo, Today, Neg, Not, Add, Sub, Mul, Div, Eq, Ne, Lt, Gt, Le, Ge, And,
              Or, Sum, Count, Iif, Trim };
    Op op = Literal;
    QVariant literal;
    QString dataset, field;   // Field
    QString name;             // Variable; Sum and Count: the band
    std::vector<NodePtr> args;
    int pos = 0;
};

// One expression (the text between brackets). Throws Error.
NodePtr parse(const QString& text);

// A text of literal parts and [expressions]; "[[" stands for a literal "[". Throws Error with the position in
// the whole text.
struct Segment {
    QString literal;   // when expr is null
    NodePtr expr;
    int offset = 0;    // where the expression starts in the text
};
std::vector<Segment> parseText(const QString& text);

// Every node of a tree, the root first.
void walk(const Node& n, const std::function<void(const Node&)>& f);

// A value, and for a bare field the field and row it came from (for its display text).
struct Value {
    QVariant v;
    const kndb::Field* field = nullptr;
    int row = -1;   // visible row of the field's dataset; -1: its current row
};

// What evaluation needs from the report.
class Env {
public:
    virtual ~Env() = default;
    virtual Value field(const Node& n) = 0;
    virtual Value variable(const Node& n) = 0;
    virtual Value aggregate(const Node& n) = 0;
    virtual int page() = 0;
};

// Throws Error (and whatever the environment throws).
Value eval(const Node& n, Env& env);

bool isNull(const QVariant& v);
bool isNumber(const QVariant& v);
double toNumber(const QVariant& v);
bool toBool(const QVariant& v);

}  // namespace report::expr
