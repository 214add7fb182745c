#pragma once
// Text and number helpers of the tools: plain functions of their arguments and of the
// process's formats (qvmformats.h). Positions count from 1. A blank text is empty or made
// only of U+0020. Arguments that stand for small unsigned counts (digits, mode, width, the
// n of field_of, count) take 0 to 255; values outside are clamped into that range.
//
// None of them throws or crashes on any text. Where a text cannot be read (a stamp that is
// no date, "x." as a number, ...) the helper returns the value documented below, sets *ok
// to false when asked, and writes a warning to the "kn.tools" log category.
#include "common/formats/qvmformats.h"

#include <QDateTime>
#include <QLoggingCategory>
#include <QString>
#include <QStringList>
#include <QtGlobal>

Q_DECLARE_LOGGING_CATEGORY(lcTools)

// ---- Date-times as a day count: whole days since 1899-12-30, the fraction the time of day.
// Before that day the fraction still counts forward from midnight (-1.25 is 1899-12-29 06:00).
double to_day_count(const QDateTime& dt);
// A calendar day at midnight, without a local time to build (and so no time zone to ask).
double to_day_count(const QDate& day);
// Local time; millisecond resolution (rounded). NaN and out-of-range values give an invalid QDateTime.
QDateTime from_day_count(double days);
double now_day_count();

// ---- Blank tests and small builders
bool is_blank(const QString& text);
QString spaces(int n);
// -5, width 4, fill '0' gives "00-5": the fill goes in front of the sign.
QString pad_int(int value, int width, QChar fill);
QString if_filled(const QString& value, const QString& test);

// ---- Cutting text
QString text_between(const QString& text, const QString& start_mark, const QString& end_mark);
QString field_of(const QString& text, int n, QChar delimiter);
int field_count(const QString& text, QChar delimiter);
// Non-overlapping, case-insensitive. An empty part counts 0 (and is reported).
int occurrences(const QString& text, const QString& part);
QString expand_chars(const QStringList& list, const QString& text);

// ---- Dates
QString date_str(const QString& pattern, double date_time);
QString date_str(const QString& pattern, const QDateTime& date_time);
// "ddmmyyyyhhnnsszzz". A stamp whose parts are not numbers or not a date gives 0 (ok false).
double stamp_to_datetime(const QString& text, bool* ok = nullptr);
QString time_mask();
QString date_mask();

// ---- Numbers
// All ASCII digits in order as one number, negated when a "-" occurs anywhere.
// Beyond 32 bits the result is clamped to the int range (reported).
int digits_to_int(const QString& text);
QString keep_number_chars(const QString& text);
bool is_number(const QString& text);
// "." or "," as decimal separator. A text that leaves only the separator ("x.") gives 0 (ok false).
double to_float(const QString& text, bool* ok = nullptr);
QString float_dot(double value);
QString format_num(int digits, int mode, bool with_currency, double value);
// The trailing digit run of any length is increased exactly (no 64-bit limit).
QString inc_trailing_number(const QString& text, qint64 n);
// n below 1 gives an empty text (reported).
QString random_text(int n);
QString bits_to_text(quint32 value, int count, bool grouped);

// ---- Greek
QString greek_upper(const QString& text);
QString greeklish(const QString& text);
QString search_pattern(const QString& text);

// ---- Colours: 0x00BBGGRR
bool is_dark(quint32 colour);
// Luminance on the 0..240 scale of the HLS model with a maximum of 240 (clamped into it).
quint32 with_luminance(quint32 colour, int luminance);
