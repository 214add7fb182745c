#pragma once
// Small text and value helpers that every layer uses: one copy each, so a settings file, a log file and a
// printout split and trim their lines alike.
#include <QString>
#include <QStringList>
#include <QVariant>

// Blanks and control characters (every code up to U+0020) off both ends.
QString trim_blanks(const QString& s);

// The lines of a text as a text list splits them: CR LF, CR or LF end a line; a last line break adds no
// empty line, and a text without one still gives its last line.
QStringList split_lines(const QString& text);

// A value holding a whole number of any C++ integer type, the char types included; bool is none.
bool is_integral_value(const QVariant& v);
// A whole number or a floating-point one (not bool, not a number written as text).
bool is_number_value(const QVariant& v);
