#pragma once
// The engine's interruptible wait. Every setting mode that waits (for an
// alarm time, an interval, the next schedule event) waits here. A wait never
// blocks the program: it sleeps in the event dispatcher until its next tick is
// due or an event arrives, so replies, clicks and timers run while it waits.
// It gives its owner NewSecond about once a second (an owner that shows no
// seconds gets none, and the wait sleeps until its next minute tick) and
// NewMinute once a minute (first 60 s after the start, then at the clock's
// next full minute, then every 60 s), and an event handler ends it early
// through InterruptFlag.
#include "data/value.h"

#include <functional>
#include <optional>

namespace rln {

class EngineHost;

class CTimeObj {
public:
    // Waits until the local date and time given. 0 when the alarm time has
    // passed or the wait ran to its end; the seconds left when interrupted.
    qint32 SetAlarm(Date alarm, EngineHost* owner);
    // The seconds left of the running wait, as it last stored them (at its
    // last NewMinute, or when it answered the last request).
    qint32 TimeRemaining();
    // Waits without tick callbacks on the time of day (never past midnight)
    // and on the tick counter; results as Sleep.
    qint32 SleepTimer(qint32 seconds);
    void setInterruptFlag(bool value) { m_interrupt = value; }
    bool InterruptFlag() const { return m_interrupt; }
    qint32 SleepTick(qint32 seconds);
    // Waits the seconds given, calling the owner's NewSecond and NewMinute.
    // 0 at the end (or when the tick counter went back); when InterruptFlag
    // ended it, the seconds left rounded to the nearest whole (halves to even).
    // The wait counts the tick counter; with until, it also ends (0) at the
    // step at which the local clock has reached that time, so that a clock
    // put forward does not make the wait outlast it.
    qint32 Sleep(double seconds, EngineHost* owner, std::optional<Date> until = std::nullopt);

    // The remaining-time request flag, answered by the running wait.
    void setRemainingRequest(bool value) { m_request = value; }
    bool remainingRequest() const { return m_request; }

    // Ends every wait running now, the suspended outer ones included, at its
    // next step, as if interrupted; waits started afterwards are not affected.
    // A newer mode loop calls it so that a loop it took over from does not
    // wake up later and run on.
    void EndRunningWaits() { m_endUpTo = m_depth; }
    // How many Sleep calls are running (nested ones counted).
    int runningWaits() const { return m_depth; }

private:
    qint16 SleepBlocking(qint16 seconds);
    // The loop of SleepTimer and SleepTick: no tick callbacks, ends when the
    // clock goes back; limitStep may shorten one step's wait (milliseconds).
    qint32 plainSleep(qint32 seconds, const std::function<float()>& clockSeconds, const QString& interruptText,
                      const std::function<double(double)>& limitStep);
    qint32 secondsLeft(double endTick, qint32 now) const;

    bool m_interrupt = false;
    bool m_request = false;
    qint32 m_secondsLeft = 0;
    double m_minuteMark = 0.0;
    bool m_aligned = false;
    int m_depth = 0;
    int m_endUpTo = 0;
};

namespace engine {
// The program's one wait object, created on first use.
CTimeObj& gTimeObj();
} // namespace engine

} // namespace rln
