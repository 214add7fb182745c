#pragma once
// Values as the templates print them: the default text of a value and the display formats.
//
// Display formats (a memo's Format):
//   "%[-][width][.decimals]f"  a number with that many decimals (2 when not given), rounded decimal-exactly
//   "%...n"                    the same with thousands separators
//   "%...m"                    the same with the currency (the process's currency format)
//   "%[-][width]d"             a whole number
//   "%[-][width][.digits]g"    a number in its shortest form
//   "%[-][width]s"             the value's own text
//   any other text             a date pattern of the tools ("dd/mm/yyyy hh:nn") for dates, a number pattern
//                              ("#,##0.00") for numbers
// A width pads on the left ("-": on the right). Separators and currency follow the process's formats.
#include <QString>
#include <QVariant>

namespace report {

// The text of a value without a format: numbers in their shortest form with the process's decimal
// separator, dates in the short date format (with the time when it is not midnight), null as "".
QString displayText(const QVariant& v);
// Today, by the process's clock.
QVariant today();

// False (and why) for a "%" format that is not one of the above.
bool validFormat(const QString& format, QString* why = nullptr);
// The value in that format; values the format does not apply to (texts, null) keep their default text.
// `decimals` gets the decimals of a fixed-decimals number format, else -1.
QString formatted(const QString& format, const QVariant& v, int* decimals = nullptr);

}  // namespace report
