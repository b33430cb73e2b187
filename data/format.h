#pragma once
// Formatting numbers and dates with the patterns the code quotes
// ("0.000", "0000", "0#", ".###", "yy-mm-dd hh:nn:ss", "mm-dd hh:nn:ss",
// "General Date", ...). Date letters: d dd ddd dddd ddddd dddddd, w ww,
// m mm mmm mmmm (minutes after an hour), q, y yy yyyy, h hh, n nn, s ss,
// ttttt, AM/PM am/pm A/P a/p AMPM, c; "/" and ":" are the locale's date and
// time separators. Number patterns: 0 and # places, the decimal point, the
// thousands separator, %, E+ and E-, up to three sections separated by ";".
// Numbers round halves away from zero, as displayed numbers do; infinity and
// NaN show as 0.
#include "data/localeprofile.h"
#include "data/value.h"

#include <QString>

namespace rln {

QString formatDate(Date value, const QString& pattern, const LocaleProfile& profile = LocaleProfile::current());
QString formatNumber(double value, const QString& pattern, const LocaleProfile& profile = LocaleProfile::current());

// The general date form: short date and long time; only the time when the
// date part is zero, only the date when the time part is zero.
QString generalDate(Date value, const LocaleProfile& profile = LocaleProfile::current());
QString shortDate(Date value, const LocaleProfile& profile = LocaleProfile::current());
QString longTime(Date value, const LocaleProfile& profile = LocaleProfile::current());

// A Windows-style pattern (M/d/yyyy, HH:mm:ss, h:mm:ss tt) applied to a date.
QString formatWindowsPattern(Date value, const QString& pattern, const LocaleProfile& profile);

// The text of a date by a pattern (empty: the general date) in the date
// conventions in force, kept for the last date and pattern asked: a poll
// stamps its records and rows with the same few seconds, one after another.
class DateTextMemo {
public:
    const QString& text(Date value, const QString& pattern);

private:
    bool m_valid = false;
    double m_serial = 0;
    quint64 m_generation = 0;
    QString m_pattern;
    QString m_text;
};

} // namespace rln
