#pragma once
// The one rounding of the process. Every number that the programs show, print, export or write
// as text goes through it, so money reads the same in a grid, on a ticket, in a report and in the ERP.
//
// Values are rounded half away from zero on their 15-significant-digit reading (17 from 1e15 on):
// a NUMERIC value read from the database is the double nearest to its decimal text, and that
// reading gives the decimal text back, so 2.675 rounds to 2.68 and 1.005 to 1.01.
#include <QString>

// Decimal digits of |av| rounded to `dec` decimals, as integer part (no leading zeros, "0" at
// least) and fraction part (exactly `dec` digits).
void rounded_digits(double av, int dec, QString* int_part, QString* frac_part);

// A number written by a pattern such as "0.00", "#,##0.00", "0.##", "0.";
// "0" a fixed digit, "#" an optional one, "," grouping, "." the decimal point, other text kept.
// Uses the process's decimal and thousands separators (qvmformats.h); no grouping when the
// thousands separator is null.
QString format_float(const QString& pattern, double value);

// The number that format_float(pattern, value) shows, as its text reads back: the value rounded to the
// pattern's decimals, a shown zero as +0. False, with nothing stored, when the pattern has text around
// its digits or the value is not finite.
bool pattern_value(const QString& pattern, double value, double* shown);

// A date/time pattern of the tools' language (d dd ddd dddd, m mm mmm mmmm, yy yyyy, h hh, n nn,
// s ss, z zzz, ampm, quoted literals, "/" and ":") as a Qt pattern, with the process's separators.
QString qt_date_pattern(const QString& tools_pattern);
