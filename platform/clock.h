#pragma once
// The computer's clock: reading it, its time zone, the tick counter, and
// setting it. Setting goes through one function with two backends:
//  - system: clock_settime(CLOCK_REALTIME), which needs CAP_SYS_TIME;
//  - simulated: when RALLION_SIMCLOCK names a file, that file holds the offset
//    in milliseconds from the real clock (absent file: 0). Reading adds the
//    offset, setting writes a new offset. Tests always run simulated. The
//    file is read again only when it changed, not at every reading.
#include <QDateTime>
#include <QLocale>
#include <QString>
#include <cstdint>

namespace rln::platform::clock {

// The record of year, month, day of week, day, hour, minute, second and
// milliseconds, 16 bits each (day of week 0 = Sunday).
struct SystemTime {
    quint16 year = 0;
    quint16 month = 0;
    quint16 dayOfWeek = 0;
    quint16 day = 0;
    quint16 hour = 0;
    quint16 minute = 0;
    quint16 second = 0;
    quint16 milliseconds = 0;
};

// Time-zone record in the design's sign convention: UTC = local + bias, in minutes.
struct TimeZoneInfo {
    int result = 0;            // 0 zone without daylight time, 1 standard time now, 2 daylight time now
    qint32 bias = 0;           // minutes
    qint32 standardBias = 0;   // minutes, added to bias in standard time (0 here)
    qint32 daylightBias = 0;   // minutes, added to bias in daylight time (usually -60)
    QString standardName;
    QString daylightName;
};

// Milliseconds since the Unix epoch, as the (possibly simulated) clock reads.
qint64 nowMsecsSinceEpoch();
// Nanoseconds since the Unix epoch, as the (possibly simulated) clock reads.
qint64 nowNsecsSinceEpoch();
// What the clock read at an instant given by the system's real-time clock
// in nanoseconds (a kernel's receive time stamp); in virtual time, now.
qint64 clockNsecsAt(qint64 realtimeNs);

// The clock as one moment's state fixes it: the simulated offset (or the
// standing reading of virtual time) is taken once, and readings after that
// cost no lock and no look at the simulated clock's file. Safe to take on
// any thread: a server's own thread takes one per burst of requests.
class ClockSnapshot {
public:
    static ClockSnapshot take();
    // Nanoseconds since the Unix epoch, as the clock reads now.
    qint64 now() const;
    // What the clock read at an instant of the system's real-time clock
    // (ns); 0 (no instant) reads now.
    qint64 at(qint64 realtimeNs) const;
    // Whether a snapshot taken now would read the same: this process has
    // not changed the clock since this one was taken, and it is younger
    // than maxAgeNs (another process may change the simulated clock's
    // file at any time). A snapshot never taken is not current.
    bool current(qint64 maxAgeNs) const;

private:
    bool m_standing = false;  // virtual time: every reading is m_standingNs
    qint64 m_standingNs = 0;
    qint64 m_offsetNs = 0;
    quint64 m_changes = 0;     // this process's changes of the clock when taken
    qint64 m_takenAtNs = -1;   // monotonic
};
// How finely the clock can be read, as a power of two in seconds (the
// precision field of an NTP packet): -20 is about a microsecond.
int readingPrecision();
QDateTime utcNow();     // Qt::UTC, with milliseconds
QDateTime localNow();   // Qt::LocalTime, with milliseconds (TZ is honoured)
SystemTime systemTimeUtc();
SystemTime systemTimeLocal();
SystemTime toSystemTime(const QDateTime& dt);
// The instant a record names; utc says whether the record is UTC or local time.
// Returns an invalid QDateTime for a record that names no valid date and time.
QDateTime fromSystemTime(const SystemTime& st, bool utc);

TimeZoneInfo timeZoneInformation();

// Millisecond tick counter read as a signed 32-bit value; it wraps to negative
// values after 2^31 ms, and callers rely on seeing that.
qint32 tickCount();
// Test hook: shifts the tick counter, to bring its wrap within reach.
void setTickOffsetForTest(qint64 offsetMs);

// Setting the clock. Each returns true on success; on failure lastError() holds
// the system's error number (errno) and nothing was changed.
bool setUtc(const QDateTime& utc);
bool setSystemTime(const SystemTime& utc);
bool setLocalTime(const SystemTime& local);
int lastError();

// True when RALLION_SIMCLOCK selects the simulated backend.
bool isSimulated();
QString simulatedClockFile();

// Virtual time, for tests. While it is on, the wall clock and the tick counter
// stand still and move on only through advanceVirtualTime, which the waits of
// eventpump.h call in place of sleeping; so a test of an hour's wait runs in a
// moment. Switching it on starts both at their present readings; setting the
// clock keeps working (the simulated offset is kept in memory while it is on).
void setVirtualTime(bool on);
bool virtualTime();
// Virtual time is the program thread's: a thread of its own that runs waits
// (the warning mails' sender) calls this at its start, and its waits, tick
// counter and readings of the clock then follow the real clocks (the clock
// read under the lock of ClockSnapshot, so still the simulated one).
void useRealClocksOnThisThread();
// Moves the wall clock and the tick counter forward together (ms >= 0).
void advanceVirtualTime(qint64 ms);
// How far virtual time has moved since it was switched on (0 while off).
qint64 virtualElapsedMs();

} // namespace rln::platform::clock

namespace rln::platform {

// The user's and the system's locale. Tests may put another in their place.
QLocale userLocale();
QLocale systemLocale();
void setUserLocaleForTest(const QLocale& locale);
void clearUserLocaleForTest();

} // namespace rln::platform
