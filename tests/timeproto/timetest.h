#pragma once
// Shared pieces of the interpreter's tests: time-zone scopes, placing the
// simulated clock, and access to the interpreter's own steps.
#include "data/format.h"
#include "data/globals.h"
#include "data/options.h"
#include "data/timeutil.h"
#include "platform/clock.h"
#include "timeproto/nisttimeset.h"

#include <QByteArray>
#include <QDateTime>
#include <QTimeZone>
#include <ctime>

namespace rln::test {

// Sets TZ for this process while it lives; the clock layer calls tzset on
// every read.
class ZoneScope {
public:
    explicit ZoneScope(const QByteArray& tz) : m_old(qgetenv("TZ")), m_had(qEnvironmentVariableIsSet("TZ"))
    {
        qputenv("TZ", tz);
        tzset();
    }
    ~ZoneScope()
    {
        if (m_had)
            qputenv("TZ", m_old);
        else
            qunsetenv("TZ");
        tzset();
    }

private:
    QByteArray m_old;
    bool m_had;
};

// The interpreter with its own steps reachable.
class Interpreter : public CNISTtimeset {
public:
    using CNISTtimeset::Check_received_date;
    using CNISTtimeset::Client_compare_time;
    using CNISTtimeset::Show_sync_and_set;
    using CNISTtimeset::SNTP_check_mode;
    using CNISTtimeset::SNTP_compare_time;
    using CNISTtimeset::SNTP_get_fraction;
    using CNISTtimeset::SNTP_parse_bytes;
    using CNISTtimeset::Time_parse_bytes;
};

inline QDateTime utc(int y, int mo, int d, int h, int mi, int s, int ms = 0)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms), Qt::UTC);
}

// Puts the simulated clock at an instant; it runs on from there.
inline bool setClock(const QDateTime& instant) { return platform::clock::setUtc(instant); }

// Puts the simulated clock at a local wall-clock time of the current zone.
inline bool setLocalClock(const QDate& d, const QTime& t)
{
    tzset();
    return platform::clock::setUtc(QDateTime(d, t, Qt::LocalTime).toUTC());
}

// Milliseconds between the clock now and an instant.
inline qint64 clockMinus(const QDateTime& instant)
{
    return platform::clock::utcNow().toMSecsSinceEpoch() - instant.toMSecsSinceEpoch();
}

// The UTC wall time of an instant as a Date (days since 1899-12-30).
inline Date utcDate(const QDateTime& instant)
{
    return Date::fromDateTime(QDateTime(instant.toUTC().date(), instant.toUTC().time(), Qt::LocalTime));
}

// Two Date values naming the same millisecond (the day count is a double).
inline bool sameTime(Date a, Date b) { return std::abs(a - b) * 86400000.0 < 0.5; }

// A Time-protocol reply (or SNTP transmit seconds) for an instant.
inline QByteArray secondsSince1900(const QDateTime& instant)
{
    const qint64 s = instant.toSecsSinceEpoch() + 2208988800LL;
    QByteArray b(4, '\0');
    for (int i = 0; i < 4; ++i)
        b[i] = char((quint64(s) >> (24 - 8 * i)) & 0xFF);
    return b;
}

// A 48-byte SNTP server reply carrying an instant (milliseconds kept).
inline QByteArray sntpReply(const QDateTime& instant, quint8 byte0 = 0x1C)
{
    QByteArray p(48, '\0');
    p[0] = char(byte0);
    p.replace(40, 4, secondsSince1900(instant));
    const double frac = (instant.time().msec() + 0.5) / 1000.0;
    const quint32 f = quint32(frac * 4294967296.0);
    for (int i = 0; i < 4; ++i)
        p[44 + i] = char((f >> (24 - 8 * i)) & 0xFF);
    return p;
}

// The wire form of the client module's time: "YY-MM-DD hh:mm:ss".
inline QString wireTime(const QDateTime& instant)
{
    return instant.toUTC().toString(QStringLiteral("yy-MM-dd HH:mm:ss"));
}

} // namespace rln::test
