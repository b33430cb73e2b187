#include "platform/clock.h"

#include "platform/atomicfile.h"

#include <QFile>
#include <QTimeZone>
#include <cerrno>
#include <ctime>
#include <optional>

namespace rln::platform::clock {

namespace {

int g_lastError = 0;
qint64 g_tickOffset = 0;

// Virtual time: both clocks stand at fixed readings that only
// advanceVirtualTime moves; the simulated offset is held here as well.
struct VirtualClock {
    bool on = false;
    qint64 elapsedMs = 0;
    qint64 realMs = 0;
    qint64 monotonicMs = 0;
    qint64 simulatedOffset = 0;
};
VirtualClock g_virtual;

qint64 systemMsecs(clockid_t id)
{
    timespec ts{};
    clock_gettime(id, &ts);
    return qint64(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

qint64 realMsecs() { return g_virtual.on ? g_virtual.realMs : systemMsecs(CLOCK_REALTIME); }

qint64 monotonicMsecs() { return g_virtual.on ? g_virtual.monotonicMs : systemMsecs(CLOCK_MONOTONIC); }

qint64 readSimulatedOffset()
{
    QFile f(simulatedClockFile());
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    bool ok = false;
    const qint64 v = f.readAll().trimmed().toLongLong(&ok);
    return ok ? v : 0;
}

// The offset stored in the simulated clock's file; absent or unreadable: 0.
qint64 simulatedOffset() { return g_virtual.on ? g_virtual.simulatedOffset : readSimulatedOffset(); }

} // namespace

QString simulatedClockFile()
{
    return QString::fromLocal8Bit(qgetenv("RALLION_SIMCLOCK"));
}

bool isSimulated()
{
    return !qgetenv("RALLION_SIMCLOCK").isEmpty();
}

qint64 nowMsecsSinceEpoch()
{
    qint64 now = realMsecs();
    if (isSimulated())
        now += simulatedOffset();
    return now;
}

QDateTime utcNow()
{
    return QDateTime::fromMSecsSinceEpoch(nowMsecsSinceEpoch(), Qt::UTC);
}

QDateTime localNow()
{
    // Qt's local-time conversion reads the zone (tzset) itself.
    return QDateTime::fromMSecsSinceEpoch(nowMsecsSinceEpoch(), Qt::LocalTime);
}

SystemTime toSystemTime(const QDateTime& dt)
{
    SystemTime st;
    const QDate d = dt.date();
    const QTime t = dt.time();
    st.year = quint16(d.year());
    st.month = quint16(d.month());
    st.dayOfWeek = quint16(d.dayOfWeek() % 7);
    st.day = quint16(d.day());
    st.hour = quint16(t.hour());
    st.minute = quint16(t.minute());
    st.second = quint16(t.second());
    st.milliseconds = quint16(t.msec());
    return st;
}

QDateTime fromSystemTime(const SystemTime& st, bool utc)
{
    const QDate d(st.year, st.month, st.day);
    const QTime t(st.hour, st.minute, st.second, st.milliseconds);
    if (!d.isValid() || !t.isValid())
        return {};
    if (utc)
        return QDateTime(d, t, Qt::UTC);
    tzset();
    return QDateTime(d, t, Qt::LocalTime);
}

SystemTime systemTimeUtc() { return toSystemTime(utcNow()); }
SystemTime systemTimeLocal() { return toSystemTime(localNow()); }

TimeZoneInfo timeZoneInformation()
{
    tzset();
    TimeZoneInfo info;
    const QTimeZone tz = QTimeZone::systemTimeZone();
    const QDateTime now = utcNow();
    info.bias = -tz.standardTimeOffset(now) / 60;
    info.standardBias = 0;
    info.standardName = tz.displayName(QTimeZone::StandardTime, QTimeZone::ShortName);
    info.daylightName = tz.displayName(QTimeZone::DaylightTime, QTimeZone::ShortName);
    // A zone observes daylight time when it has such a transition within a
    // year of now; old historic changes do not count.
    int dst = tz.daylightTimeOffset(now);
    if (dst == 0) {
        for (const QTimeZone::OffsetData& t : tz.transitions(now.addYears(-1), now.addYears(1)))
            if (t.daylightTimeOffset != 0) {
                dst = t.daylightTimeOffset;
                break;
            }
    }
    if (dst == 0) {
        info.result = 0;
        info.daylightBias = 0;
        return info;
    }
    info.daylightBias = -dst / 60;
    info.result = tz.isDaylightTime(now) ? 2 : 1;
    return info;
}

qint32 tickCount()
{
    const qint64 ms = monotonicMsecs() + g_tickOffset;
    return qint32(quint32(quint64(ms)));
}

} // namespace rln::platform::clock

namespace rln::platform::detail {
// The event pump drops the timers of a virtual-time session that ends.
void virtualTimeSwitched();
} // namespace rln::platform::detail

namespace rln::platform::clock {

void setVirtualTime(bool on)
{
    if (on == g_virtual.on)
        return;
    g_virtual.elapsedMs = 0;
    if (on) {
        g_virtual.realMs = systemMsecs(CLOCK_REALTIME);
        g_virtual.monotonicMs = systemMsecs(CLOCK_MONOTONIC);
        g_virtual.simulatedOffset = isSimulated() ? readSimulatedOffset() : 0;
    }
    g_virtual.on = on;
    detail::virtualTimeSwitched();
}

bool virtualTime() { return g_virtual.on; }

void advanceVirtualTime(qint64 ms)
{
    if (!g_virtual.on || ms <= 0)
        return;
    g_virtual.elapsedMs += ms;
    g_virtual.realMs += ms;
    g_virtual.monotonicMs += ms;
}

qint64 virtualElapsedMs() { return g_virtual.on ? g_virtual.elapsedMs : 0; }

void setTickOffsetForTest(qint64 offsetMs) { g_tickOffset = offsetMs; }

bool setUtc(const QDateTime& utc)
{
    if (!utc.isValid()) {
        g_lastError = EINVAL;
        return false;
    }
    const qint64 target = utc.toMSecsSinceEpoch();
    if (isSimulated()) {
        const qint64 offset = target - realMsecs();
        if (!writeFileAtomically(simulatedClockFile(), QByteArray::number(offset) + '\n', nullptr, false)) {
            g_lastError = EIO;
            return false;
        }
        if (g_virtual.on)
            g_virtual.simulatedOffset = offset;
        g_lastError = 0;
        return true;
    }
    timespec ts{};
    ts.tv_sec = time_t(target / 1000);
    ts.tv_nsec = long((target % 1000) * 1000000);
    if (target < 0) {
        g_lastError = EINVAL;
        return false;
    }
    if (clock_settime(CLOCK_REALTIME, &ts) != 0) {
        g_lastError = errno;
        return false;
    }
    g_lastError = 0;
    return true;
}

bool setSystemTime(const SystemTime& utc)
{
    const QDateTime dt = fromSystemTime(utc, true);
    if (!dt.isValid()) {
        g_lastError = EINVAL;
        return false;
    }
    return setUtc(dt);
}

bool setLocalTime(const SystemTime& local)
{
    const QDateTime dt = fromSystemTime(local, false);
    if (!dt.isValid()) {
        g_lastError = EINVAL;
        return false;
    }
    return setUtc(dt.toUTC());
}

int lastError() { return g_lastError; }

} // namespace rln::platform::clock

namespace rln::platform {

namespace {
std::optional<QLocale>& localeOverride()
{
    static std::optional<QLocale> o;
    return o;
}
} // namespace

QLocale userLocale()
{
    if (localeOverride())
        return *localeOverride();
    return QLocale::system();
}

QLocale systemLocale()
{
    if (localeOverride())
        return *localeOverride();
    return QLocale::system();
}

void setUserLocaleForTest(const QLocale& locale) { localeOverride() = locale; }
void clearUserLocaleForTest() { localeOverride().reset(); }

} // namespace rln::platform
