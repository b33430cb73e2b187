// Comparing a source's time with the local clock: the conversion to local
// time, the date rule, the difference in whole seconds and a fraction, and
// the thresholds that decide whether the difference may be corrected.
#include "timeproto/nisttimeset.h"

#include "data/common.h"
#include "data/dateparse.h"
#include "data/format.h"
#include "data/globals.h"
#include "data/options.h"
#include "data/timeutil.h"
#include "platform/clock.h"

#include <QDate>
#include <QRegularExpression>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <optional>

namespace rln {

namespace {


QString two(int v) { return formatNumber(v, QStringLiteral("0#")); }

// Shows a clock reading as hour:mm:ss.mmm for the debug log.
QString clockText(const SYSTEMTIME& st)
{
    return QString::number(st.hour) + QLatin1Char(':') + two(st.minute) + QLatin1Char(':') + two(st.second)
        + QLatin1Char('.') + formatNumber(st.milliseconds, QStringLiteral("00#"));
}

// The thresholds and the offset, each taken as a Single first.
struct Limits {
    // SetMaxThreshold is in seconds, so 3600 gives 3600/86400 = 0.041667 day.
    double maximum = 0;      // days
    // SetMinThreshold is in milliseconds, so 500 gives 500/86400000, about 0.00000579 day.
    double minimum = 0;      // days
    // The configured milliseconds the clock is kept ahead of the source; offsetDays holds the same
    // amount in days.
    float offsetMs = 0;
    double offsetDays = 0;
};

// Read from the options on each comparison. Each value passes through float, which keeps whole
// numbers exact only up to 16777216.
Limits limits()
{
    const COptions& o = data::gOptions();
    Limits l;
    const float maxSec = float(o.SetMaxThreshold());
    const float minMs = float(o.SetMinThreshold());
    l.offsetMs = float(o.msecTimeOffset());
    l.maximum = double(maxSec) / 86400.0;
    l.minimum = double(minMs) / 86400000.0;
    l.offsetDays = double(l.offsetMs) / 86400000.0;
    return l;
}

// The clock is kept offsetMs ahead of the source: compare the source with
// the clock minus the offset.
Date withOffset(Date local, const Limits& l) { return l.offsetMs != 0.0f ? local - l.offsetDays : local; }

void traceLocal(Date local, const Limits& l)
{
    if (!data::gDebug)
        return;
    debug_log((l.offsetMs != 0.0f ? QStringLiteral("Internal System settings with offset: ")
                                   : QStringLiteral("Internal System settings: "))
              + QStringLiteral("Local Date: ") + formatDate(local, QStringLiteral("yy-mm-dd")) + QStringLiteral(" Time: ")
              + formatDate(local, QStringLiteral("hh:nn:ss")));
}

// A UTC source time in local time, by the zone read from the system. With
// nistRule an unknown daylight state is taken from the NIST line's TT field;
// otherwise it means no daylight time. Empty when no zone is known.
std::optional<Date> utcToLocal(const CNISTtimeset& t, Date source, bool nistRule)
{
    // A bias of -1 stands for no zone read, and the callers then return NoTimeZone.
    if (t.SystemTZbias() == -1) {
        trace(QStringLiteral("No time zone"));
        return std::nullopt;
    }
    // The bias is in minutes and local time is UTC minus it. A bias of 300 with a daylight bias of
    // -60 gives 240, so 12:00 UTC becomes 08:00.
    qint32 bias = t.SystemTZbias();
    bool daylight = false;
    if (t.SystemDSTrtn() == 2) {
        trace(QStringLiteral("System SAYS DST is ON"));
        daylight = true;
    } else if (t.SystemDSTrtn() == 1) {
        trace(QStringLiteral("System SAYS DST is OFF"));
    } else if (nistRule) {
        daylight = t.NISTDST() == 50;
        trace(daylight ? QStringLiteral("NIST SAYS DST is ON") : QStringLiteral("NIST SAYS DST is OFF"));
    }
    if (daylight)
        bias += t.SystemTZDSTbias();
    return source - double(bias) / 1440.0;
}

// The date rule. True when the two dates lie more than 0.997 day apart:
// the comparison then ends with status 3 and only the date is set.
bool datesTooFarApart(CNISTtimeset& t, Date local, Date corrected)
{
    // Compared as two-digit-year texts, so equal texts skip the distance check.
    const QString l = formatDate(local, QStringLiteral("yy-mm-dd"));
    const QString c = formatDate(corrected, QStringLiteral("yy-mm-dd"));
    if (l == c) {
        trace(QStringLiteral("3: Dates OK"));
        return false;
    }
    // 0.997 day is 86140.8 seconds. A local 23:59:50 and a corrected 00:00:05 on the next day are
    // 15 seconds apart, so the date change is only flagged and the comparison goes on. Beyond the
    // limit, the corrected time is stored for the caller to set the date.
    if (std::abs(local - corrected) > 0.997) {
        trace(QStringLiteral("Dates are different (Local/Corrected): ") + l + QStringLiteral(" / ") + c);
        t.setNISTCorrDateTime(corrected);
        return true;
    }
    trace(QStringLiteral("Dates are different (Local/Corrected) BUT WITHIN RANGE: ") + l + QStringLiteral(" / ") + c);
    t.setSystemDateChange(true);
    return false;
}

// later - earlier in whole milliseconds. Both times are whole seconds (or
// whole milliseconds after the offset), so this removes the noise of the
// floating-point day count before times are compared or rounded.
qint64 msBetween(Date later, Date earlier) { return qint64(std::llround((later - earlier) * 86400000.0)); }

// Whole seconds of a millisecond difference, halves to even.
qint32 wholeSeconds(qint64 ms) { return clng(roundHalfEven(double(ms) / 1000.0)); }

// Whether text is a year-month-day date that exists.
bool calendarDate(const QString& text)
{
    // Takes a four-digit year with one or two digits for month and day. QDate then rejects days
    // that do not exist, such as 2024-02-30.
    static const QRegularExpression ymd(QStringLiteral("^(\\d{4})-(\\d{1,2})-(\\d{1,2})$"));
    const QRegularExpressionMatch m = ymd.match(text);
    return m.hasMatch() && QDate(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt()).isValid();
}

// The source's date and time as a Date, traced either way.
std::optional<Date> sourceDate(const QString& text)
{
    // Empty when parseDate cannot read the text; the trace records either outcome.
    const auto source = parseDate(text);
    trace(source ? QStringLiteral(" DateTime OK") : QStringLiteral(" Is not a date or time"));
    return source;
}

void traceDays(double sizeDays)
{
    if (data::gDebug)
        debug_log(QStringLiteral("Time Difference: ") + formatNumber(sizeDays, QStringLiteral("0.000000"))
                  + QStringLiteral(" days") + QStringLiteral(" (") + formatNumber(sizeDays * 86400.0, QStringLiteral("0.0"))
                  + QStringLiteral(" seconds)"));
}

void traceSeconds(const QString& prefix, double sizeDays)
{
    if (data::gDebug)
        debug_log(prefix + formatNumber(sizeDays * 86400.0, QStringLiteral("0.000")) + QStringLiteral(" seconds"));
}

void traceUnderMinimum(double size, const Limits& l)
{
    if (data::gDebug)
        debug_log(QStringLiteral(" 5: Timediff (") + formatNumber(size, QStringLiteral("0.0##")) + QStringLiteral(") < minimum (")
                  + formatNumber(l.minimum, QStringLiteral("0.0##")) + QLatin1Char(')'));
}

} // namespace

// Clears the stored correction, completes the date, checks it is a calendar date, parses it,
// converts UTC to local with the NIST daylight rule, reads the clock once, applies the offset and
// the date rule, then measures the difference against the thresholds. m_NISTCorrDateTime is left
// set only on DatesDiffer, on Accepted, and on UnderMinimum for the command "F".
qint16 CNISTtimeset::NIST_compare_time()
{
    m_NISTCorrDateTime = Date();
    try {
        const Limits lim = limits();
        // A line date such as "24-05-01" becomes "2024-05-01"; one already starting with "20" is
        // kept as it is.
        const QString dateText = m_NISTDate.startsWith(QLatin1String("20")) ? m_NISTDate : QStringLiteral("20") + m_NISTDate;
        // The line's date is year-month-day: one that is no calendar date
        // ("24-13-01") must not be read in another order.
        if (!calendarDate(dateText)) {
            trace(QStringLiteral(" Is not a date or time"));
            return status::NotADate;
        }
        const auto source = sourceDate(dateText + QLatin1Char(' ') + m_NISTTime);
        if (!source)
            return status::NotADate;

        const auto zoned = utcToLocal(*this, *source, true);
        if (!zoned)
            return status::NoTimeZone;
        const Date corrected = *zoned;
        if (data::gDebug)
            debug_log(QStringLiteral("Corrected NIST Time: ") + formatDate(corrected, QStringLiteral("mm/dd/yy hh:nn:ss"))
                      + (m_NISTSecFrac > 0 ? formatNumber(m_NISTSecFrac, QStringLiteral(".000")) : QString()));

        // The whole seconds and the fraction come from one reading of the
        // clock, so that a second boundary between two readings cannot
        // put the local time a second off.
        const QDateTime utc = platform::clock::utcNow();
        const QDateTime localNow = utc.toLocalTime();
        // Milliseconds are dropped here and kept as localFrac, so local is a whole second, like
        // the source time.
        Date local = Date::fromDateTime(QDateTime(localNow.date(), QTime(localNow.time().hour(), localNow.time().minute(),
                                                                            localNow.time().second())));
        // The UTC and local readings share their milliseconds, so this fraction belongs to local.
        const float localFrac = MsecToFraction(qint16(utc.time().msec()));
        if (data::gDebug) {
            debug_log(QStringLiteral("Fractional second: ") + formatNumber(double(localFrac), QStringLiteral(".###")));
            debug_log(QStringLiteral("       -Current system time: ") + clockText(platform::clock::toSystemTime(utc)));
            debug_log(QStringLiteral("Internal Local Sys: ") + formatDate(local, QStringLiteral("mm-dd-yy hh:nn:ss")));
        }
        // The offset is applied after the debug lines, which show the clock as it was read.
        local = withOffset(local, lim);

        if (datesTooFarApart(*this, local, corrected))
            return status::DatesDiffer;

        const qint64 ms = msBetween(corrected, local);
        const bool fraction = m_NISTSecFrac > 0;
        // When the whole seconds are equal, the larger fraction decides the direction.
        const bool sourceAhead = ms > 0 || (ms == 0 && m_NISTSecFrac > localFrac);
        m_SettingDifferenceSec = wholeSeconds(ms);
        // Without a fraction of its own the source has none to compare.
        m_SettingDifferenceFrac = !fraction ? 0.0f : sourceAhead ? m_NISTSecFrac - localFrac : localFrac - m_NISTSecFrac;

        double size = std::abs(double(m_SettingDifferenceSec)) / 86400.0;
        if (fraction) {
            size += double(m_SettingDifferenceFrac) / 86400.0;
            traceSeconds(QStringLiteral(" = time Difference:          "), size);
        } else {
            traceDays(size);
        }

        // Over the maximum, nothing is stored for setting.
        if (size > lim.maximum) {
            trace(QStringLiteral(" 4: Timediff > allowable"));
            return status::OverMaximum;
        }
        if (size < lim.minimum) {
            traceUnderMinimum(size, lim);
            // For command "F" the corrected time is kept even under the minimum. Otherwise a
            // stored difference of exactly one second is zeroed.
            if (m_OmnCmd == QLatin1String("F")) {
                m_NISTCorrDateTime = corrected;
            } else if (m_SettingDifferenceSec == 1 || m_SettingDifferenceSec == -1) {
                trace(QStringLiteral("Time difference is 1 sec - setting to 0"));
                m_SettingDifferenceSec = 0;
            }
            return status::UnderMinimum;
        }
        trace(QStringLiteral("4,5: Time diff OK"));
        m_NISTCorrDateTime = corrected;
        return status::Accepted;
    } catch (const std::exception&) {
        trace(QStringLiteral("Bad Date Conversion"));
        return status::ConversionFailed;
    }
}

// Compares the date and time a client reported, held in the NIST members, with the UTC moment its
// message arrived. No zone conversion, offset or date rule is applied. Gaps over 18250 days end at
// once; others are split into whole seconds and a signed fraction adjusted by the leg time, then
// tested against the thresholds. m_NISTCorrDateTime is cleared and never set here.
qint16 CNISTtimeset::Client_compare_time(const SYSTEMTIME& arrivalUtc)
{
    m_NISTCorrDateTime = Date();
    try {
        const Limits lim = limits();
        QString dateText = m_NISTDate;
        // A year in the 1900s is kept, with a trace; any other text not starting with "20" gets
        // that prefix.
        if (dateText.startsWith(QLatin1String("19")))
            trace(QStringLiteral(" Last Century!"));
        else if (!dateText.startsWith(QLatin1String("20")))
            dateText = QStringLiteral("20") + dateText;
        const auto source = sourceDate(dateText + QLatin1Char(' ') + m_NISTTime);
        if (!source)
            return status::NotADate;

        // Both times as month/day/year texts; they are built from their parts
        // so that a day-first locale cannot swap the day and the month.
        auto text = [](int y, int mo, int d, int h, int mi, int s) {
            return QString::number(mo) + QLatin1Char('/') + QString::number(d) + QLatin1Char('/')
                + QString::number(y).rightJustified(4, QLatin1Char('0')) + QLatin1Char(' ') + QString::number(h)
                + QLatin1Char(':') + QString::number(mi) + QLatin1Char(':') + QString::number(s);
        };
        const Date& c = *source;
        // Rebuilt from the parsed parts so that an impossible combination reports NotADate.
        const auto client = Date::tryFromParts(c.year(), c.month(), c.day(), c.hour(), c.minute(), c.second());
        if (!client) {
            trace(text(c.year(), c.month(), c.day(), c.hour(), c.minute(), c.second()) + QStringLiteral(" is not a date."));
            return status::NotADate;
        }
        const SYSTEMTIME& a = arrivalUtc;
        const auto arrival = Date::tryFromParts(a.year, a.month, a.day, a.hour, a.minute, a.second);
        if (!arrival) {
            trace(QStringLiteral("SystemDate: ") + text(a.year, a.month, a.day, a.hour, a.minute, a.second)
                  + QStringLiteral(" is not a date."));
            return status::NotADate;
        }
        const float arrivalFrac = MsecToFraction(qint16(a.milliseconds));

        const qint64 ms = msBetween(*client, *arrival);
        const bool clientAhead = ms > 0 || (ms == 0 && m_NISTSecFrac > arrivalFrac);
        // 18250 days is 50 years of 365 days. The value 99999999 marks a difference too large to
        // count.
        if (std::abs(*client - *arrival) > 18250.0) {
            m_SettingDifferenceSec = 99999999;
            trace(QStringLiteral(" 4: Timediff > allowable"));
            return status::OverMaximum;
        }

        const bool fraction = m_NISTSecFrac > 0;
        m_SettingDifferenceSec = wholeSeconds(ms);
        if (!fraction) {
            m_SettingDifferenceFrac = 0.0f;
        } else if (clientAhead) {
            // Borrows a second when the client is ahead but its fraction is smaller. With 3 whole
            // seconds and fractions of 0.2 for the client and 0.7 at arrival, the result is 2
            // seconds and 1.2 - 0.7 = 0.5. This also raises m_NISTSecFrac itself.
            if (m_NISTSecFrac < arrivalFrac && m_SettingDifferenceSec != 0) {
                m_NISTSecFrac += 1.0f;
                m_SettingDifferenceSec -= 1;
            }
            m_SettingDifferenceFrac = m_NISTSecFrac - arrivalFrac;
            // The leg time is added only when the fraction is at least as large as the leg time.
            if (std::abs(m_SettingDifferenceFrac) >= m_NISTLegTime)
                m_SettingDifferenceFrac += m_NISTLegTime;
        } else {
            // For a client that is behind, fractions of 0.6 at arrival and 0.1 for the client with
            // a leg time of 0.05 give -0.45. With -2 whole seconds, the size is then 2.45 seconds.
            m_SettingDifferenceFrac = arrivalFrac - m_NISTSecFrac;
            if (std::abs(m_SettingDifferenceFrac) >= m_NISTLegTime)
                m_SettingDifferenceFrac -= m_NISTLegTime;
            m_SettingDifferenceFrac = -m_SettingDifferenceFrac;
        }

        // Seconds and fraction are summed with their signs before the absolute value is taken.
        const double size = std::abs(double(m_SettingDifferenceSec) + double(m_SettingDifferenceFrac)) / 86400.0;
        if (fraction)
            traceSeconds(QStringLiteral("time Difference: "), size);
        else
            traceDays(size);
        trace(clientAhead ? QStringLiteral(", Client is ahead(+)") : QStringLiteral(", Client is behind(-)"));

        if (size > lim.maximum) {
            trace(QStringLiteral(" 4: Timediff > allowable"));
            return status::OverMaximum;
        }
        if (size < lim.minimum) {
            traceUnderMinimum(size, lim);
            return status::UnderMinimum;
        }
        trace(QStringLiteral("4,5: Time diff OK"));
        return status::Accepted;
    } catch (const std::exception&) {
        trace(QStringLiteral("Client bad date conversion"));
        return status::ConversionFailed;
    }
}

// Compares a whole-second source with the local clock; the source is UTC unless it is a non-UTC
// Daytime source. The fraction is left untouched, and a one-second difference under the minimum is
// zeroed. m_NISTCorrDateTime is stored only on DatesDiffer and Accepted.
qint16 CNISTtimeset::compare_time(const QString& dateTimeText, bool utcSource)
{
    m_NISTCorrDateTime = Date();
    try {
        const COptions& o = data::gOptions();
        const Limits lim = limits();
        const auto source = sourceDate(dateTimeText);
        if (!source)
            return status::NotADate;

        Date corrected;
        if (!utcSource && o.ServerFormat() == 1) {
            // A Daytime source shows its own local time, ServerTZDiff hours
            // ahead of ours.
            const QString diff = o.ServerTZDiff();
            if (diff.isEmpty()) {
                trace(QStringLiteral("No time zone"));
                // With no difference configured, the source time is used as it is.
                corrected = *source;
            } else {
                // ServerTZDiff is in hours and may be fractional. "2.5" gives 150 minutes, so a
                // source showing 14:30 becomes 12:00.
                const double shiftMinutes = roundHalfEven(cdbl(diff) * 60.0);
                corrected = *source - shiftMinutes / 1440.0;
            }
            if (data::gDebug)
                debug_log(QStringLiteral("Corrected Daytime Time: ") + formatDate(corrected, QStringLiteral("mm/dd/yy hh:nn:ss")));
        } else {
            const auto zoned = utcToLocal(*this, *source, false);
            if (!zoned)
                return status::NoTimeZone;
            corrected = *zoned;
            if (data::gDebug)
                debug_log(QStringLiteral("Corrected TZ Time: ") + formatDate(corrected, QStringLiteral("mm/dd/yy hh:nn:ss")));
        }

        const Date local = withOffset(now(), lim);
        traceLocal(local, lim);

        if (datesTooFarApart(*this, local, corrected))
            return status::DatesDiffer;

        m_SettingDifferenceSec = wholeSeconds(msBetween(corrected, local));
        const qint32 absSec = std::abs(m_SettingDifferenceSec);
        // SetMinThresholdDrift only adds a debug line here; the decision below uses the thresholds
        // alone.
        if (absSec < o.SetMinThresholdDrift() && data::gDebug)
            debug_log(QStringLiteral("Difference is < ") + QString::number(o.SetMinThresholdDrift())
                      + QStringLiteral(" seconds, ignore accuracy"));
        const double size = double(absSec) / 86400.0;
        traceDays(size);

        if (size > lim.maximum) {
            trace(QStringLiteral(" 4: Timediff > allowable"));
            return status::OverMaximum;
        }
        if (size < lim.minimum) {
            trace(QStringLiteral(" 5: Timediff < minimum"));
            if (absSec == 1) {
                trace(QStringLiteral("Time difference is 1 sec - setting to 0"));
                m_SettingDifferenceSec = 0;
            }
            return status::UnderMinimum;
        }
        trace(QStringLiteral("4,5: Time diff OK"));
        m_NISTCorrDateTime = corrected;
        return status::Accepted;
    } catch (const std::exception&) {
        trace(QStringLiteral("Bad Date Conversion"));
        return status::ConversionFailed;
    }
}

// Compares an SNTP source time with the local and UTC clock readings taken when the reply arrived.
// When the source and arrival share a UTC hour, the difference is exact to the millisecond,
// fraction included; otherwise it is whole seconds with no fraction. No one-second zeroing is done
// under the minimum.
qint16 CNISTtimeset::SNTP_compare_time(const QString& dateTimeText, Date localArrival, const SYSTEMTIME& utcArrival)
{
    // A failure before the difference step leaves this member to the
    // caller's error handler.
    const Limits lim = limits();
    const auto source = sourceDate(dateTimeText);
    if (!source)
        return status::NotADate;
    const auto zoned = utcToLocal(*this, *source, false);
    if (!zoned)
        return status::NoTimeZone;
    const Date corrected = *zoned;
    if (data::gDebug)
        debug_log(QStringLiteral("Corrected TZ Time: ") + formatDate(corrected, QStringLiteral("mm/dd/yy hh:nn:ss")));

    const Date local = withOffset(localArrival, lim);
    traceLocal(local, lim);

    if (datesTooFarApart(*this, local, corrected))
        return status::DatesDiffer;

    try {
        // The parsed UTC source and m_NISTSecFrac, turned into clock fields.
        const SYSTEMTIME src = DateToSysTime(*source, m_NISTSecFrac);
        if (data::gDebug)
            debug_log(QStringLiteral(" -Current local time: ") + clockText(utcArrival));

        double sizeDays = 0;
        const SYSTEMTIME& a = utcArrival;
        // Both times are UTC. A pair that straddles an hour boundary falls to the whole-second
        // path below.
        if (a.year == src.year && a.month == src.month && a.day == src.day && a.hour == src.hour) {
            // Source 12:34:56.250 and arrival 12:34:55.900 give d = 350, so 0 seconds and a
            // fraction of 0.35. A d of -1250 gives -1 second and -0.25, since the division
            // truncates toward zero.
            const qint64 d = (qint64(src.minute) * 60000 + src.second * 1000 + src.milliseconds)
                - (qint64(a.minute) * 60000 + a.second * 1000 + a.milliseconds);
            m_SettingDifferenceSec = qint32(d / 1000);
            m_SettingDifferenceFrac = float(double(d) / 1000.0 - double(m_SettingDifferenceSec));
            sizeDays = double(d) / 86400000.0;
            traceSeconds(QStringLiteral(" = time Difference:          "), sizeDays);
        } else {
            m_SettingDifferenceSec = wholeSeconds(msBetween(corrected, local));
            m_SettingDifferenceFrac = 0.0f;
            sizeDays = std::abs(double(m_SettingDifferenceSec)) / 86400.0;
            traceDays(sizeDays);
        }
        // d may be negative, so only the absolute size is compared with the thresholds.
        const double size = std::abs(sizeDays);

        if (size > lim.maximum) {
            trace(QStringLiteral(" 4: Timediff > allowable"));
            return status::OverMaximum;
        }
        if (size < lim.minimum) {
            if (data::gDebug)
                debug_log(QStringLiteral(" 5: Timediff < minimum of ")
                          + formatNumber(data::gOptions().SetMinThreshold(), QStringLiteral("#")) + QStringLiteral(" msec "));
            return status::UnderMinimum;
        }
        trace(QStringLiteral("4,5: Time diff OK"));
        m_NISTCorrDateTime = corrected;
        return status::Accepted;
    } catch (const std::exception&) {
        trace(QStringLiteral("NTP bad date conversion"));
        return status::ConversionFailed;
    }
}

} // namespace rln
