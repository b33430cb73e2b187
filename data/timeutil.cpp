/*
 * Wraps the platform clock in UTC and converts its record to and from Date values. SysTimeToDate
 * writes the record as date text in the order set by the global month-first flag and hands it to
 * the shared date parser, so it keeps only whole seconds. DateToSysTime goes the other way and
 * takes its milliseconds from a separate fraction. utc_time_text gives a fixed two-digit "YY-MM-DD
 * hh:mm:ss" text, either straight from one clock reading or, when tracing, through utc_now. The
 * rest reads locale strings and the short-date order, and names socket state codes for display.
 */
#include "data/timeutil.h"

#include "data/common.h"
#include "data/dateparse.h"
#include "data/format.h"
#include "data/globals.h"
#include "data/localeprofile.h"

namespace rln {

namespace {
// Pads to at least two digits: 7 gives "07", while 123 stays "123" because rightJustified does not
// cut longer text.
QString two(int v) { return QString::number(v).rightJustified(2, QLatin1Char('0')); }
} // namespace

SYSTEMTIME GetSysTimeUTC() { return platform::clock::systemTimeUtc(); }

Date SysTimeToDate(const SYSTEMTIME& st)
{
    // Only minutes and seconds are padded, so hour 9, minute 5, second 3 reads "9:05:03".
    const QString timeText = QString::number(st.hour) + QLatin1Char(':') + two(st.minute) + QLatin1Char(':') + two(st.second);
    // Month 3, day 7 is written "3/7/yyyy" when gShortDateMDY is set and "7/3/yyyy" otherwise.
    const QString dateText = data::gShortDateMDY
        ? QString::number(st.month) + QLatin1Char('/') + QString::number(st.day) + QLatin1Char('/') + QString::number(st.year)
        : QString::number(st.day) + QLatin1Char('/') + QString::number(st.month) + QLatin1Char('/') + QString::number(st.year);
    const QString text = dateText + QLatin1Char(' ') + timeText;
    if (data::gDebug)
        debug_log(QStringLiteral("System Date Time String: ") + text);
    // Milliseconds are not in the text, and a failed parse quietly yields the default Date rather
    // than raising.
    const auto parsed = parseDate(text);
    const Date result = parsed ? *parsed : Date();
    if (data::gDebug)
        debug_log(QStringLiteral("Current local system time: ") + QString::number(st.hour) + QLatin1Char(':') + two(st.minute)
                  + QLatin1Char(':') + two(st.second) + QLatin1Char('.') + QString::number(st.milliseconds));
    return result;
}

SYSTEMTIME DateToSysTime(Date value, float fraction)
{
    SYSTEMTIME st;
    st.year = quint16(value.year());
    st.month = quint16(value.month());
    st.day = quint16(value.day());
    st.hour = quint16(value.hour());
    st.minute = quint16(value.minute());
    st.second = quint16(value.second());
    // Truncates instead of rounding: a fraction of 0.1239 gives 123 ms. The weekday is left 0, not
    // computed.
    st.milliseconds = quint16(std::trunc(double(fraction) * 1000.0));
    st.dayOfWeek = 0;
    if (data::gDebug)
        debug_log(QStringLiteral("Time from NTP server: ") + QString::number(st.hour) + QLatin1Char(':')
                  + formatNumber(st.minute, QStringLiteral("0#")) + QLatin1Char(':')
                  + formatNumber(st.second, QStringLiteral("0#")) + QLatin1Char('.')
                  + formatNumber(st.milliseconds, QStringLiteral("00#")));
    return st;
}

// The boolean from the platform becomes 1 or 0; the platform's last error is only logged when
// tracing is on.
qint32 SetSysTime(const SYSTEMTIME& utc)
{
    const bool ok = platform::clock::setSystemTime(utc);
    if (!ok && data::gDebug) {
        debug_log(QStringLiteral("Error on SetSystemTime: 0"));
        debug_log(QString::number(platform::clock::lastError()));
    }
    return ok ? 1 : 0;
}

// Divides by a power of ten picked by the digit count of n: 250 gives 0.25, 1234 gives 0.1234 and
// 12345 gives 0.12345. Negative n takes the first branch.
float MsecToFraction(qint16 n)
{
    if (n <= 999)
        return float(n) / 1000.0f;
    if (n <= 9999)
        return float(n) / 10000.0f;
    return float(n) / 100000.0f;
}

float GetFracSecond()
{
    const SYSTEMTIME st = GetSysTimeUTC();
    // Milliseconds of a clock reading are 0 to 999, so MsecToFraction divides by 1000 here.
    const float f = MsecToFraction(qint16(st.milliseconds));
    if (data::gDebug)
        debug_log(QStringLiteral("Fractional second: ") + formatNumber(double(f), QStringLiteral(".###")));
    return f;
}

QString GetLocaleString(qint32 locale, qint32 infoType)
{
    // Any identifier other than LOCALE_USER_DEFAULT reads the system locale.
    const QLocale loc = locale == LOCALE_USER_DEFAULT ? platform::userLocale() : platform::systemLocale();
    const LocaleProfile p = LocaleProfile::fromLocale(loc);
    // Info types without a case return an empty string.
    switch (infoType) {
    case LOCALE_SDECIMAL: return QString(p.decimalSeparator);
    case LOCALE_STHOUSAND: return QString(p.groupSeparator);
    case LOCALE_SDATE: return p.dateSeparator;
    case LOCALE_STIME: return p.timeSeparator;
    case LOCALE_SSHORTDATE: return p.shortDatePattern;
    case LOCALE_SLONGDATE: return p.longDatePattern;
    case LOCALE_STIMEFORMAT: return p.longTimePattern;
    default: return QString();
    }
}

QString GetShortDateFormat(bool& monthFirst, bool& dayFirst, bool& yearFirst, const QString& which)
{
    // Any text other than exactly "USER" selects the system locale.
    const qint32 lcid = which == QLatin1String("USER") ? LOCALE_USER_DEFAULT : LOCALE_SYSTEM_DEFAULT;
    QString pattern;
    // The flags are only ever set to true, never cleared, so the caller must start them false. A
    // pattern such as "M/d/yy" sets monthFirst, "dd/MM/yyyy" sets dayFirst and "yyyy-MM-dd" sets
    // yearFirst. Any other shape leaves all three untouched but still returns the pattern.
    try {
        pattern = GetLocaleString(lcid, LOCALE_SSHORTDATE);
        const QString upper = pattern.toUpper();
        const QChar first = upper.isEmpty() ? QChar() : upper[0];
        const QString todayText = shortDate(today());
        if (first == QLatin1Char('M')) {
            if (upper.endsWith(QLatin1String("YY")))
                monthFirst = true;
            else if (data::gDebug)
                debug_log(QStringLiteral("Unknown short date format: ") + todayText);
        } else if (first == QLatin1Char('D')) {
            if (upper.endsWith(QLatin1String("YY"))) {
                if (data::gDebug)
                    debug_log(QStringLiteral("Is in D/M/Y format: ") + todayText);
                dayFirst = true;
            }
        } else if (first == QLatin1Char('Y')) {
            if (upper.endsWith(QLatin1Char('D'))) {
                if (data::gDebug)
                    debug_log(QStringLiteral("Is in Y/M/D format: ") + todayText);
                yearFirst = true;
            }
        } else if (data::gDebug) {
            debug_log(QStringLiteral("Unknown Short date format: ") + todayText);
        }
    } catch (const std::exception& e) {
        data::takeError(e);
        if (data::gDebug)
            debug_log(QStringLiteral("Error running GetShortDateFormat ") + QString::number(data::gErr.number)
                      + QStringLiteral(", Desc: ") + data::gErr.description);
        data::gErr.clear();
    }
    return pattern;
}

Date utc_now() { return SysTimeToDate(GetSysTimeUTC()); }

QString utc_time_text()
{
    // The wire form is fixed, whatever the locale's separators. A module
    // answers every time check with it: without tracing it is written
    // straight from the clock's fields (utc_now's trace lines need its
    // round trip through text).
    if (!data::gDebug)
        return utc_time_text(GetSysTimeUTC());
    // This path rounds through the date text and parser, so a parse failure shows up here as the
    // fields of the default Date.
    const Date t = utc_now();
    return two(t.year() % 100) + QLatin1Char('-') + two(t.month()) + QLatin1Char('-') + two(t.day()) + QLatin1Char(' ')
        + two(t.hour()) + QLatin1Char(':') + two(t.minute()) + QLatin1Char(':') + two(t.second());
}

QString utc_time_text(const SYSTEMTIME& st)
{
    // The template supplies the separators; field i fills offsets 3*i and 3*i+1. Only the last two
    // digits of each value are written, so hour 7 becomes "07".
    char text[] = "yy-mm-dd hh:mm:ss";
    const int fields[] = {st.year % 100, st.month, st.day, st.hour, st.minute, st.second};
    for (int i = 0; i < 6; ++i) {
        text[3 * i] = char('0' + fields[i] / 10 % 10);
        text[3 * i + 1] = char('0' + fields[i] % 10);
    }
    // The size excludes the array's terminating NUL.
    return QString::fromLatin1(text, sizeof text - 1);
}

// The leading spaces differ from entry to entry and are returned as part of the text. Codes
// outside 0 to 9 come back as the number followed by " UNKNOWN CODE.".
QString winsock_state_text(qint16 state)
{
    switch (state) {
    case 0: return QStringLiteral("0   Default. Closed");
    case 1: return QStringLiteral(" 1   Open");
    case 2: return QStringLiteral("    2   Listening");
    case 3: return QStringLiteral("    3   Connection pending");
    case 4: return QStringLiteral("    4   Resolving host");
    case 5: return QStringLiteral("     5   Host resolved");
    case 6: return QStringLiteral("   6   Connecting");
    case 7: return QStringLiteral("    7   Connected");
    case 8: return QStringLiteral("  8   Peer is closing the connection");
    case 9: return QStringLiteral("    9   Error");
    default: return QString::number(state) + QStringLiteral(" UNKNOWN CODE.");
    }
}

} // namespace rln
