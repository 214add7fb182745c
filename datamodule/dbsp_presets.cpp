// Period presets of the filter screens and the item custom fields by title.
#include "datamodule/dbsp.h"
#include "datamodule/dbsp_services.h"

#include "common/qvmclock.h"
#include "common/qvmtools_text.h"


namespace dbcalc {

namespace {
QDate first_of(int y, int m) { return QDate(y, m, 1); }
QDate last_of(int y, int m)
{
    const QDate f(y, m, 1);
    // An invalid year or month gives an invalid date instead of asking an invalid date for its
    // number of days.
    return f.isValid() ? QDate(y, m, f.daysInMonth()) : QDate();
}
}

std::pair<QDate, QDate> preset_dates(int index, const QDate& today, const QDate& first, const QDate& from)
{
    const int Y = today.year(), M = today.month();
    // In month 1 of year Y the previous month is month 12 of Y - 1; in any other month it is M - 1
    // of Y.
    const int pm = M == 1 ? 12 : M - 1, py = M == 1 ? Y - 1 : Y;   // the previous month
    switch (index) {
    // The first sale's date starts the period when it is valid, otherwise the current from is
    // kept.
    case 0: return {first.isValid() ? first : from, today};
    case 1: return {today, today};
    case 2: return {today.addDays(-1), today.addDays(-1)};
    case 3: return {today.addDays(-2), today.addDays(-2)};
    case 4: return {first_of(Y, M), today};
    case 5: return {first_of(py, pm), last_of(py, pm)};
    case 6: return {QDate(Y, 1, 1), today};
    // The whole of this month a year earlier; last_of counts its days, so month 2 ends on day 28
    // or 29 as that year has.
    case 7: return {first_of(Y - 1, M), last_of(Y - 1, M)};
    case 8: return {QDate(Y - 1, 1, 1), QDate(Y - 1, 12, 31)};
    // Cases 9 to 12 are this year's quarters and 13 to 16 last year's, whether or not a quarter
    // has been reached.
    case 9: return {QDate(Y, 1, 1), QDate(Y, 3, 31)};
    case 10: return {QDate(Y, 4, 1), QDate(Y, 6, 30)};
    case 11: return {QDate(Y, 7, 1), QDate(Y, 9, 30)};
    case 12: return {QDate(Y, 10, 1), QDate(Y, 12, 31)};
    case 13: return {QDate(Y - 1, 1, 1), QDate(Y - 1, 3, 31)};
    case 14: return {QDate(Y - 1, 4, 1), QDate(Y - 1, 6, 30)};
    case 15: return {QDate(Y - 1, 7, 1), QDate(Y - 1, 9, 30)};
    case 16: return {QDate(Y - 1, 10, 1), QDate(Y - 1, 12, 31)};
    default: return {from, today};
    }
}

} // namespace dbcalc


QString Tdbs::get_custom_field(bool lista_, const QString& fieldname_)
{
    if (!apouhkh_pedia->locate(QStringLiteral("Titlos"), fieldname_))
        return {};
    const int aa = apouhkh_pedia->fieldByName(QStringLiteral("Aa")).asInteger();
    // Only numbers 1 to 50 name a column; for example, Aa 7 reads "custom7".
    if (aa < 1 || aa > 50)
        return {};
    // lista_ reads the analysis dataset's row instead of the item's own row.
    kndb::Dataset* items = lista_ ? static_cast<kndb::Dataset*>(an_apouhkhs) : apouhkh;
    return items->fieldByName(QStringLiteral("custom%1").arg(aa)).asString();
}
