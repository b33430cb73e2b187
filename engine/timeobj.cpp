#include "engine/timeobj.h"

#include "data/common.h"
#include "data/format.h"
#include "data/globals.h"
#include "platform/clock.h"
#include "platform/eventpump.h"
#include "timeproto/enginehost.h"

#include <algorithm>
#include <cmath>
#include <functional>

namespace rln {

namespace {


EngineHost& ownerOf(EngineHost* owner)
{
    if (!owner)
        raiseError(err::ObjectNotSet, QStringLiteral("Object variable or With block variable not set"));
    return *owner;
}

// The first tick-counter value after the counter's wrap to negative values;
// a wait wakes there so that it sees the wrap at once.
constexpr double kWrapTick = 2147483648.0;

// Sleeps until the given tick (or an event), never less than 1 ms and at
// most longest.
void waitUntil(double dueTick, qint32 now, double longest = 1000.0)
{
    const double ms = std::clamp(std::ceil(dueTick - double(now)), 1.0, longest);
    platform::waitForEvents(int(ms));
}

qint32 roundedSeconds(double seconds)
{
    const auto v = toInt32(seconds);
    if (!v)
        raiseError(err::Overflow);
    return *v;
}

// Counts the nesting of Sleep calls; a wait at a level at or below the
// object's end mark ends at its next step.
class Level {
public:
    Level(int& depth, int& endUpTo) : m_depth(depth), m_endUpTo(endUpTo), m_level(++depth) {}
    ~Level()
    {
        --m_depth;
        if (m_endUpTo >= m_level)
            m_endUpTo = m_level - 1;
    }
    bool ended() const { return m_endUpTo >= m_level; }

private:
    int& m_depth;
    int& m_endUpTo;
    int m_level;
};

} // namespace

qint32 CTimeObj::secondsLeft(double endTick, qint32 now) const
{
    return roundedSeconds((endTick - double(now)) / 1000.0);
}

qint32 CTimeObj::Sleep(double seconds, EngineHost* owner, std::optional<Date> until)
{
    const qint32 start = platform::clock::tickCount();
    const double end = double(start) + seconds * 1000.0;
    m_interrupt = false;
    m_request = false;
    m_minuteMark = double(platform::clock::tickCount());
    m_aligned = false;
    Level level(m_depth, m_endUpTo);

    // The minute alignment: from the first minute tick to the clock's next
    // full minute. It is part of this wait and ends with it.
    bool aligning = false;
    double alignStart = 0.0;
    double alignEnd = 0.0;
    // The second ticks count whole seconds from the minute mark (or from the
    // start of the alignment); one tick per second reached.
    double secondBase = 0.0;
    qint64 secondIndex = -1;
    bool haveSecondBase = false;

    qint32 now = 0;
    for (;;) {
        now = platform::clock::tickCount();
        if (double(now) >= end)
            break;
        if (until && rln::now() >= *until)
            break;
        if (now < start) {
            trace(QStringLiteral("------->WINDOWS RESET!!!!!  Exiting loop!"));
            platform::blockThread(1000);
            now = platform::clock::tickCount();
            break;
        }
        if (m_interrupt || level.ended()) {
            const double left = (end - double(now)) / 1000.0;
            trace(QStringLiteral("Interrupting sleep at ") + cstr(left));
            m_interrupt = false;
            return roundedSeconds(left);
        }
        if (m_request) {
            m_secondsLeft = secondsLeft(end, now);
            m_request = false;
        }

        if (aligning) {
            if (double(now) >= alignEnd) {
                aligning = false;
                m_aligned = true;
                m_secondsLeft = secondsLeft(end, now);
                ownerOf(owner).NewMinute();
                m_minuteMark = double(platform::clock::tickCount());
            }
        } else if (double(now) - m_minuteMark >= 60000.0) {
            m_secondsLeft = secondsLeft(end, now);
            ownerOf(owner).NewMinute();
            if (!m_aligned) {
                aligning = true;
                alignStart = double(platform::clock::tickCount());
                alignEnd = alignStart + double(60 - platform::clock::localNow().time().second()) * 1000.0;
            } else {
                m_minuteMark = double(platform::clock::tickCount());
            }
        }
        // A tick handler may have run nested waits or taken time: read again.
        now = platform::clock::tickCount();

        const double base = aligning ? alignStart : m_minuteMark;
        if (!haveSecondBase || base != secondBase) {
            haveSecondBase = true;
            secondBase = base;
            secondIndex = -1;
        }
        const bool seconds = ownerOf(owner).showsSeconds();
        const qint64 reached = qint64(std::floor((double(now) - secondBase) / 1000.0));
        if (reached > secondIndex) {
            secondIndex = reached;
            if (seconds) {
                ownerOf(owner).NewSecond();
                now = platform::clock::tickCount();
            }
        }

        double due = seconds ? std::min(end, secondBase + double(secondIndex + 1) * 1000.0) : end;
        due = std::min(due, aligning ? alignEnd : m_minuteMark + 60000.0);
        due = std::min(due, kWrapTick);
        // Without seconds to show, nothing is due before the next minute tick:
        // an idle service sleeps until then (an event still wakes it).
        waitUntil(due, now, seconds ? 1000.0 : 60000.0);
    }
    trace(QStringLiteral("Paused for ")
          + formatNumber((double(qint64(now) - qint64(start))) / 1000.0, QStringLiteral("0.000"))
          + QStringLiteral(" seconds"));
    return 0;
}

qint32 CTimeObj::SetAlarm(Date alarm, EngineHost* owner)
{
    const Date current = now();
    if (current > alarm) {
        trace(QStringLiteral("SetAlarm: Time allready passed."));
        return 0;
    }
    trace(QStringLiteral("Alarm setting is in the future..."));
    const float difference = float(alarm - current);
    const qint32 seconds = roundedSeconds(double(difference) * 86400.0);
    trace(QStringLiteral("Time remaining till Alarm goes off: ") + QString::number(seconds) + QStringLiteral(" seconds, ")
          + formatNumber(double(seconds) / 3600.0, QStringLiteral("0.00")) + QStringLiteral(" hours"));
    const qint32 result = Sleep(seconds, owner);
    trace(QStringLiteral("SetAlarm: went off at ") + generalDate(now()));
    return result;
}

qint32 CTimeObj::TimeRemaining()
{
    m_request = true;
    platform::letEventsRun();
    return m_secondsLeft;
}

qint32 CTimeObj::SleepTimer(qint32 seconds)
{
    // The time of day in seconds, single precision, as the timer reads it.
    return plainSleep(
        seconds, [] { return float(timer()); }, QStringLiteral("Interrupting sleepTimer at "),
        [](double ms) { return ms; });
}

qint32 CTimeObj::SleepTick(qint32 seconds)
{
    // The tick counter in seconds, single precision; a step never sleeps
    // past the counter's wrap.
    return plainSleep(
        seconds, [] { return float(platform::clock::tickCount()) / 1000.0f; },
        QStringLiteral("Interrupting sleeptick at "),
        [](double ms) { return std::min(ms, kWrapTick - double(platform::clock::tickCount())); });
}

qint32 CTimeObj::plainSleep(qint32 seconds, const std::function<float()>& clockSeconds, const QString& interruptText,
                            const std::function<double(double)>& limitStep)
{
    const float start = clockSeconds();
    const float end = start + float(seconds);
    m_interrupt = false;
    m_request = false;
    float t = start;
    for (;;) {
        t = clockSeconds();
        if (t >= end)
            break;
        if (t < start) {
            trace(QStringLiteral("------->MIDNIGHT!!!!!  Exiting loop!"));
            platform::blockThread(1000);
            return 0;
        }
        const float left = end - t;
        if (m_interrupt) {
            trace(interruptText + cstrSingle(left));
            m_interrupt = false;
            return roundedSeconds(double(left));
        }
        if (m_request) {
            m_secondsLeft = roundedSeconds(double(left));
            m_request = false;
        }
        platform::waitForEvents(int(std::clamp(limitStep(std::ceil(double(left) * 1000.0)), 1.0, 1000.0)));
    }
    trace(QStringLiteral("Paused for ") + formatNumber(double(t - start), QStringLiteral("0.000"))
          + QStringLiteral(" seconds"));
    return 0;
}

qint16 CTimeObj::SleepBlocking(qint16 seconds)
{
    // The product is a 16-bit number: more than 32 seconds overflows.
    const qint16 ms = mulInt(seconds, 1000);
    trace(QStringLiteral("Paused for ") + QString::number(seconds) + QStringLiteral(" seconds"));
    platform::blockThread(ms);
    return 0;
}

} // namespace rln
