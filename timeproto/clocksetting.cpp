// The interpreter's link to the computer's clock: the time zone read before a
// comparison, and the setting of the local time of day and of the date. All
// setting goes through the platform clock.
#include "timeproto/nisttimeset.h"

#include "data/common.h"
#include "data/format.h"
#include "data/globals.h"
#include "data/localeprofile.h"
#include "data/options.h"
#include "platform/clock.h"

#include <cerrno>
#include <cmath>
#include <cstring>

namespace rln {

namespace {


// Builds hour:minute:second.millisecond for the debug log. The hour is left unpadded, minutes and
// seconds take the pattern "0#" and milliseconds take "00#".
QString clockText(int h, int m, int s, int ms)
{
    return QString::number(h) + QLatin1Char(':') + formatNumber(m, QStringLiteral("0#")) + QLatin1Char(':')
        + formatNumber(s, QStringLiteral("0#")) + QLatin1Char('.') + formatNumber(ms, QStringLiteral("00#"));
}

// The error a refused setting is reported with: the system's refusal as the
// run-time error it would raise.
RuntimeError refusal(int systemError)
{
    // EPERM becomes PermissionDenied and every other code, EINVAL included, becomes InvalidCall.
    // The message is the program's description of that number, followed by the system's own text
    // for the code in parentheses.
    const qint32 number = systemError == EPERM ? err::PermissionDenied : err::InvalidCall;
    return RuntimeError(number, errorDescription(number) + QStringLiteral(" (") + QString::fromLocal8Bit(std::strerror(systemError))
                                    + QLatin1Char(')'));
}

} // namespace

void CNISTtimeset::System_get_timezone()
{
    // Read before a comparison. The comparisons treat the bias as minutes, a bias of -1 as no
    // known zone, a result of 2 as daylight time on and a result of 1 as off.
    const platform::clock::TimeZoneInfo info = platform::clock::timeZoneInformation();
    m_SystemDSTrtn = info.result;
    trace(QStringLiteral("   Daylight savings time is currently ") + QString::number(info.result)
          + QStringLiteral(" (1 is OFF, 2 is ON)"));
    trace(QStringLiteral("Time zone Bias: ") + QString::number(info.bias));
    m_SystemTZbias = qint16(info.bias);
    m_SystemTZDSTbias = qint16(info.daylightBias);
}

// Takes one of two paths. With neither a second fraction nor a leg time, it writes only the whole
// hour, minute and second into the current clock. Otherwise it adds the configured millisecond
// offset and hands the fraction plus the leg time to SetLocalTimeAPI. Either way it returns false
// after reporting through data::gErr, and a refusal thrown on the first path lands in the catch
// below.
bool CNISTtimeset::System_set_time(Date newTime)
{
    try {
        if (m_NISTSecFrac <= 0 && m_NISTLegTime <= 0) {
            // The time of day to the whole second; the date stays.
            SYSTEMTIME st = platform::clock::systemTimeLocal();
            st.hour = quint16(newTime.hour());
            st.minute = quint16(newTime.minute());
            st.second = quint16(newTime.second());
            st.milliseconds = 0;
            if (!platform::clock::setLocalTime(st))
                throw refusal(platform::clock::lastError());
            return true;
        }

        Date t = newTime;
        // The offset is in milliseconds and becomes days over 86400000, computed in float, so 500
        // ms adds about 0.00000579 day. Only this path applies it.
        const qint32 offset = data::gOptions().msecTimeOffset();
        if (offset != 0)
            t = t + double(float(offset) / 86400000.0f);
        // Seconds still to add on top of the whole-second time. For example, a fraction of 0.25
        // plus a leg time of 0.1 gives 0.35.
        const float extra = m_NISTSecFrac + m_NISTLegTime;
        // A 0 return has two causes. m_carryRefused marks the carry past 23:59; otherwise
        // m_setError holds the system code, which is turned into a run-time error.
        if (SetLocalTimeAPI(t, extra) == 0) {
            const RuntimeError e = m_carryRefused
                ? RuntimeError(err::InvalidCall, QStringLiteral("The time to set would pass midnight"))
                : refusal(m_setError);
            // takeError fills data::gErr, and the report then carries its number.
            data::takeError(e);
            report_error(3, QStringLiteral("Time setting error - check permissions"), data::gErr.number,
                         QStringLiteral("CNISTTimeset API"), QStringLiteral("System_set_time"), 70);
            return false;
        }
        if (data::gDebug)
            debug_log(QStringLiteral("Corrected time: ") + formatDate(t + double(extra) / 86400.0, QStringLiteral("hh:nn:ss")));
        return true;
    } catch (const std::exception& e) {
        data::takeError(e);
        report_error(3, QStringLiteral("Time setting error - check permissions"), data::gErr.number,
                     QStringLiteral("CNISTTimeset"), QStringLiteral("System_set_time"), 70);
        return false;
    }
}

// Returns 1 when the clock took the new time and 0 otherwise. The two status members are cleared
// first so that System_set_time reads only this call's outcome. Whole seconds of extraSeconds are
// carried into the time of day, the rest becomes milliseconds, and the date fields of the current
// clock are kept.
qint32 CNISTtimeset::SetLocalTimeAPI(Date newTime, float extraSeconds)
{
    m_carryRefused = false;
    m_setError = 0;
    try {
        const SYSTEMTIME current = platform::clock::systemTimeLocal();
        const QString prefix = data::gDebug ? formatDate(now(), QStringLiteral("mm-dd hh:nn:ss  ")) : QString();
        if (data::gDebug)
            debug_log(prefix + QStringLiteral("Current local tme: ")
                      + clockText(current.hour, current.minute, current.second, current.milliseconds));

        double h = newTime.hour();
        double m = newTime.minute();
        double s = newTime.second();
        const double extra = double(extraSeconds);
        const double whole = std::trunc(extra);
        double fraction = extra;
        // Only one carry step is made. For 10:59:58 with 2.5 extra, the whole 2 makes the seconds
        // 60, so seconds become 0, minutes 0 and the hour 11, and the 0.5 left becomes 500 ms.
        if (whole >= 1) {
            // The carry stays within the day: the date is never changed here.
            if (s + whole < 60) {
                s += whole;
            } else if (m < 59) {
                s = s + whole - 60;
                m += 1;
            } else if (h < 23) {
                s = s + whole - 60;
                h += 1;
                m = 0;
            } else {
                // At 23:59 the carry would need the next day's date, so nothing is set and the
                // flag lets System_set_time report this case by its own message.
                m_carryRefused = true;
                trace(QStringLiteral("SetLocalTimeAPI: the carry would pass 23:59, no time set"));
                return 0;
            }
            fraction = extra - whole;
        }
        // Truncated, not rounded, so a fraction just short of a whole millisecond loses that
        // millisecond.
        const double ms = std::trunc(fraction * 1000.0);

        bool ok = false;
        // A carry of a minute or more, or a negative fraction, names no time
        // of day: the setting is refused as invalid.
        if (s >= 0 && s <= 59 && ms >= 0 && ms <= 999) {
            // Starting from the reading taken at entry keeps its date; only the time fields
            // change.
            SYSTEMTIME st = current;
            st.hour = quint16(h);
            st.minute = quint16(m);
            st.second = quint16(s);
            st.milliseconds = quint16(ms);
            ok = platform::clock::setLocalTime(st);
            if (!ok)
                m_setError = platform::clock::lastError();
        } else {
            m_setError = EINVAL;
        }
        if (!ok)
            trace(QStringLiteral("SetLocalTimeAPI error ") + QString::number(m_setError));
        if (data::gDebug)
            debug_log(prefix + QStringLiteral("Time setting made: ") + QString::number(h) + QLatin1Char(':')
                      + formatNumber(m, QStringLiteral("0#")) + QLatin1Char(':') + formatNumber(s, QStringLiteral("0#"))
                      + QLatin1Char('.') + formatNumber(ms, QStringLiteral("00#")));
        return ok ? 1 : 0;
    } catch (const std::exception&) {
        m_setError = EINVAL;
        trace(QStringLiteral("Bad time conversion of ") + generalDate(newTime) + QStringLiteral(" in SetLocalTimeAPI"));
        return 0;
    }
}

// The formatted text is built only for the trace. The clock is set from the Date's own parts,
// keeping the current time of day, and the method returns false after reporting through data::gErr
// when the date is refused.
bool CNISTtimeset::System_set_date(Date newDate)
{
    try {
        const LocaleProfile& lp = LocaleProfile::current();
        const QString text = data::gShortDateMDY ? formatDate(newDate, QStringLiteral("m/d/yy"))
                                                 : formatWindowsPattern(newDate, lp.shortDatePattern, lp);
        trace(QStringLiteral("System_set_date to new date: ") + text);
        // The date is taken from the value itself: the two-digit year of the
        // text would put a date after 2029 into the last century.
        const Date day = newDate.datePart();
        // Dates before 1970 or outside the Date range are refused as EINVAL, which refusal turns
        // into InvalidCall.
        if (!day.isValidRange() || day.year() < 1970)
            throw refusal(EINVAL);
        SYSTEMTIME st = platform::clock::systemTimeLocal();
        st.year = quint16(day.year());
        st.month = quint16(day.month());
        st.day = quint16(day.day());
        if (!platform::clock::setLocalTime(st))
            throw refusal(platform::clock::lastError());
        return true;
    } catch (const std::exception& e) {
        data::takeError(e);
        report_error(3, QStringLiteral("Date setting error - check permissions"), data::gErr.number,
                     QStringLiteral("CNISTTimeset"), QStringLiteral("System_set_date"), 70);
        return false;
    }
}

} // namespace rln
