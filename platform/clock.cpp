#include "platform/clock.h"

#include "platform/atomicfile.h"
#include "platform/zonefollow.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QPointer>
#include <QTimeZone>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <string>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>
#include <ctime>
#include <mutex>
#include <optional>

namespace rln::platform::clock {

namespace {

int g_lastError = 0;
qint64 g_tickOffset = 0;

// A thread of its own that waits on the real clocks (virtual time is the
// program thread's).
thread_local bool t_realClocks = false;

// Guards the virtual clock and the offset cache against readers on other
// threads (ClockSnapshot::take); the program's thread, their only writer,
// reads them without it.
std::mutex g_stateMutex;
// Counts this process's changes of the clock (a setting, virtual time
// switched or moved), so that a snapshot can tell it is out of date.
std::atomic<quint64> g_clockChanges = 0;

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

// The simulated offset is read from its file once and kept while the file
// stays the same: a server reads the clock for every reply and must not open
// or even look at a file for it. A watch on the file's folder (inotify,
// read without blocking) tells of any change there; the kernel queues its
// event before the writer's call returns, so a reading after the change
// always finds it. Where no watch can be set, the file's status is compared
// instead (same inode, size and times), and a file changed within the last
// moments is read again each time, since a second change within the file
// system's time granularity could keep its times.
struct OffsetCache {
    std::string path;
    int watch = -1;          // inotify descriptor on the file's folder, -1: none
    std::string watchedFor;  // the path the watch was set for
    bool valid = false;
    bool present = false;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{};
    timespec changed{};
    qint64 offset = 0;
};
OffsetCache g_offsetCache;

bool sameTime(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

qint64 systemNsecs(clockid_t id)
{
    timespec ts{};
    clock_gettime(id, &ts);
    return qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// With g_stateMutex held. Sets the watch for the path once; true when the
// watch saw nothing since the offset was last read (the cache holds).
bool watchSaysUnchangedLocked(OffsetCache& c, const char* path)
{
    if (c.watchedFor != path) {
        if (c.watch >= 0)
            ::close(c.watch);
        c.watch = -1;
        c.valid = false;
        c.watchedFor = path;
        const int fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (fd >= 0) {
            std::string folder = path;
            const size_t slash = folder.rfind('/');
            folder = slash == std::string::npos ? std::string(".") : slash == 0 ? std::string("/") : folder.substr(0, slash);
            if (::inotify_add_watch(fd, folder.c_str(),
                                    IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE | IN_MOVED_FROM | IN_MOVED_TO | IN_CREATE
                                        | IN_DELETE | IN_DELETE_SELF | IN_MOVE_SELF)
                >= 0)
                c.watch = fd;
            else
                ::close(fd);
        }
        return false;
    }
    if (c.watch < 0)
        return false;
    // Any event in the folder (most are of other files) means: read again.
    bool quiet = true;
    alignas(inotify_event) char events[4096];
    while (::read(c.watch, events, sizeof events) > 0)
        quiet = false;
    if (!quiet)
        c.valid = false;  // read the file, whatever its status says
    return quiet && c.valid;
}

// With g_stateMutex held.
qint64 readSimulatedOffsetLocked()
{
    const char* path = std::getenv("RALLION_SIMCLOCK");
    if (!path || !*path)
        return 0;
    OffsetCache& c = g_offsetCache;
    if (watchSaysUnchangedLocked(c, path))
        return c.offset;
    struct stat st {};
    const bool present = ::stat(path, &st) == 0;
    if (c.valid && c.path == path && c.present == present
        && (!present
            || (c.device == st.st_dev && c.inode == st.st_ino && c.size == st.st_size
                && sameTime(c.modified, st.st_mtim) && sameTime(c.changed, st.st_ctim))))
        return c.offset;
    qint64 offset = 0;
    if (present) {
        QFile f(QString::fromLocal8Bit(path));
        if (f.open(QIODevice::ReadOnly)) {
            bool ok = false;
            const qint64 v = f.readAll().trimmed().toLongLong(&ok);
            offset = ok ? v : 0;
        }
    }
    c.path = path;
    c.present = present;
    c.device = st.st_dev;
    c.inode = st.st_ino;
    c.size = st.st_size;
    c.modified = st.st_mtim;
    c.changed = st.st_ctim;
    c.offset = offset;
    const qint64 changedNs = qint64(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
    c.valid = c.watch >= 0 || !present || systemNsecs(CLOCK_REALTIME) - changedNs > 200000000;
    return offset;
}

qint64 readSimulatedOffset()
{
    const std::lock_guard lock(g_stateMutex);
    return readSimulatedOffsetLocked();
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
    const char* path = std::getenv("RALLION_SIMCLOCK");
    return path && *path;
}

qint64 nowMsecsSinceEpoch()
{
    // Another thread reads the program thread's clock state under its lock.
    if (t_realClocks)
        return ClockSnapshot::take().now() / 1000000;
    qint64 now = realMsecs();
    if (isSimulated())
        now += simulatedOffset();
    return now;
}

qint64 nowNsecsSinceEpoch() { return ClockSnapshot::take().now(); }

qint64 clockNsecsAt(qint64 realtimeNs) { return ClockSnapshot::take().at(realtimeNs); }

ClockSnapshot ClockSnapshot::take()
{
    ClockSnapshot s;
    s.m_changes = g_clockChanges;
    s.m_takenAtNs = systemNsecs(CLOCK_MONOTONIC);
    const bool simulated = isSimulated();
    const std::lock_guard lock(g_stateMutex);
    if (g_virtual.on) {
        s.m_standing = true;
        s.m_standingNs = (g_virtual.realMs + (simulated ? g_virtual.simulatedOffset : 0)) * 1000000;
    } else if (simulated) {
        s.m_offsetNs = readSimulatedOffsetLocked() * 1000000;
    }
    return s;
}

qint64 ClockSnapshot::now() const
{
    return m_standing ? m_standingNs : systemNsecs(CLOCK_REALTIME) + m_offsetNs;
}

bool ClockSnapshot::current(qint64 maxAgeNs) const
{
    return m_takenAtNs >= 0 && m_changes == g_clockChanges && systemNsecs(CLOCK_MONOTONIC) - m_takenAtNs < maxAgeNs;
}

qint64 ClockSnapshot::at(qint64 realtimeNs) const
{
    // In virtual time the clock stands still; a real instant means nothing.
    if (m_standing || realtimeNs <= 0)
        return now();
    return realtimeNs + m_offsetNs;
}

int readingPrecision()
{
    // The smallest step seen between readings of the real clock: what a
    // reading can tell. A server reads through a snapshot, which adds the
    // simulated offset as a constant and looks at no file in between.
    static const int precision = [] {
        qint64 step = 0;
        for (int i = 0; i < 200; ++i) {
            const qint64 a = systemNsecs(CLOCK_REALTIME);
            const qint64 b = systemNsecs(CLOCK_REALTIME);
            if (b > a && (step == 0 || b - a < step))
                step = b - a;
        }
        if (step == 0) {
            timespec res{};
            clock_getres(CLOCK_REALTIME, &res);
            step = std::max<qint64>(1, qint64(res.tv_sec) * 1000000000 + res.tv_nsec);
        }
        return std::clamp(int(std::ceil(std::log2(double(step) / 1e9))), -30, 0);
    }();
    return precision;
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

namespace {

// The zone file as the C library reads it: the file's identity (through a
// link) and the link's target, to tell a change from any other change in its
// folder.
struct ZoneIdentity {
    QString target;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{};
    bool operator==(const ZoneIdentity& o) const
    {
        return target == o.target && device == o.device && inode == o.inode && size == o.size
            && sameTime(modified, o.modified);
    }
};

ZoneIdentity zoneIdentity(const QString& file)
{
    ZoneIdentity id;
    id.target = QFileInfo(file).symLinkTarget();
    struct stat st {};
    if (::stat(QFile::encodeName(file).constData(), &st) == 0) {
        id.device = st.st_dev;
        id.inode = st.st_ino;
        id.size = st.st_size;
        id.modified = st.st_mtim;
    }
    return id;
}

struct ZoneFollower {
    QPointer<QFileSystemWatcher> watcher;
    QString file;
    ZoneIdentity identity;
    int reads = 0;
};
ZoneFollower g_zone;

// Makes the C library read the zone file now. TZ naming the file keeps it
// from looking at the file again on every local time it makes (as it does
// with TZ unset); another value in between makes it read the file afresh.
void readZone()
{
    g_zone.identity = zoneIdentity(g_zone.file);
    qputenv("TZ", "UTC0");
    tzset();
    qputenv("TZ", ":" + QFile::encodeName(g_zone.file));
    tzset();
    ++g_zone.reads;
}

void watchZone()
{
    if (!g_zone.watcher)
        return;
    // The file for a change in place; its folder for a file or link put in
    // its place (the watch on a replaced file ends with it).
    if (!g_zone.watcher->files().contains(g_zone.file) && QFile::exists(g_zone.file))
        g_zone.watcher->addPath(g_zone.file);
    const QString folder = QFileInfo(g_zone.file).absolutePath();
    if (!g_zone.watcher->directories().contains(folder))
        g_zone.watcher->addPath(folder);
}

void zoneMayHaveChanged()
{
    if (!(zoneIdentity(g_zone.file) == g_zone.identity))
        readZone();
    watchZone();
}

} // namespace

void followSystemZone(const QString& zoneFile)
{
    if (g_zone.watcher || qEnvironmentVariableIsSet("TZ") || !QCoreApplication::instance())
        return;
    g_zone.file = zoneFile;
    g_zone.reads = 0;
    // Owned by the application, so that it goes before the event loop does.
    g_zone.watcher = new QFileSystemWatcher(QCoreApplication::instance());
    // The file itself changed: read it (a rewrite in place may keep its size
    // and, within the file system's time granularity, its times).
    QObject::connect(g_zone.watcher, &QFileSystemWatcher::fileChanged, g_zone.watcher, [] {
        readZone();
        watchZone();
    });
    QObject::connect(g_zone.watcher, &QFileSystemWatcher::directoryChanged, g_zone.watcher,
                     [] { zoneMayHaveChanged(); });
    readZone();
    watchZone();
}

void stopFollowingSystemZone()
{
    if (!g_zone.watcher)
        return;
    delete g_zone.watcher;
    g_zone = ZoneFollower{};
    qunsetenv("TZ");
    tzset();
}

int zoneReads() { return g_zone.reads; }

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
    const qint64 ms = (t_realClocks ? systemMsecs(CLOCK_MONOTONIC) : monotonicMsecs()) + g_tickOffset;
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
    {
        const std::lock_guard lock(g_stateMutex);
        g_virtual.elapsedMs = 0;
        if (on) {
            g_virtual.realMs = systemMsecs(CLOCK_REALTIME);
            g_virtual.monotonicMs = systemMsecs(CLOCK_MONOTONIC);
            g_virtual.simulatedOffset = isSimulated() ? readSimulatedOffsetLocked() : 0;
        }
        g_virtual.on = on;
        ++g_clockChanges;
    }
    detail::virtualTimeSwitched();
}

bool virtualTime() { return !t_realClocks && g_virtual.on; }

void useRealClocksOnThisThread() { t_realClocks = true; }

void advanceVirtualTime(qint64 ms)
{
    if (!g_virtual.on || ms <= 0)
        return;
    const std::lock_guard lock(g_stateMutex);
    ++g_clockChanges;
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
        const std::lock_guard lock(g_stateMutex);
        ++g_clockChanges;
        g_offsetCache.valid = false;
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
