#include "platform/eventpump.h"

#include "platform/clock.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <ctime>
#include <map>
#include <utility>

namespace rln::platform {

namespace {

// ---- virtual time -----------------------------------------------------------

// Counts the events the application delivers, so that a virtual wait can tell
// whether its pass ran anything (and then returns without moving the clock,
// as a real wait returns after its first batch of events).
class EventCounter : public QObject {
public:
    bool eventFilter(QObject*, QEvent*) override
    {
        ++count;
        return false;
    }
    quint64 count = 0;
};

struct VirtualTimer {
    QPointer<QObject> context;
    bool hasContext = false;
    std::function<void()> fn;
};

// Timers of the virtual clock by (due virtual ms, start order).
struct VirtualState {
    std::map<std::pair<qint64, quint64>, VirtualTimer> timers;
    quint64 started = 0;
    EventCounter* counter = nullptr;
    qint64 lastFullPass = 0; // real monotonic ms of the last dispatcher pass
    std::function<bool()> hold;
};

VirtualState& vstate()
{
    static VirtualState s;
    return s;
}

qint64 realMonotonicMs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return qint64(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

void ensureCounter()
{
    VirtualState& s = vstate();
    if (!s.counter && QCoreApplication::instance()) {
        s.counter = new EventCounter;
        QCoreApplication::instance()->installEventFilter(s.counter);
    }
}

// Fires the virtual timers that are due now, in order; true when one ran.
bool fireDueTimers()
{
    VirtualState& s = vstate();
    bool ran = false;
    while (!s.timers.empty() && s.timers.begin()->first.first <= clock::virtualElapsedMs()) {
        VirtualTimer t = std::move(s.timers.begin()->second);
        s.timers.erase(s.timers.begin());
        if (t.hasContext && !t.context)
            continue;
        ran = true;
        if (t.fn)
            t.fn();
    }
    return ran;
}

// Runs what is pending at the present virtual time: posted events and queued
// calls, due virtual timers, and now and then a full dispatcher pass for
// sockets and real timers (a full pass is a system call, too slow for every
// step of a day-long virtual wait). True when anything ran.
bool runPendingVirtual(bool fullPass)
{
    VirtualState& s = vstate();
    ensureCounter();
    const quint64 before = s.counter ? s.counter->count : 0;
    bool ran = false;
    if (QCoreApplication::instance()) {
        QCoreApplication::sendPostedEvents();
        const qint64 real = realMonotonicMs();
        if (fullPass || real != s.lastFullPass) {
            s.lastFullPass = real;
            QCoreApplication::processEvents(QEventLoop::AllEvents);
        }
    }
    ran = fireDueTimers() || ran;
    if (s.counter && s.counter->count != before)
        ran = true;
    return ran;
}

// How many waits of this thread are running events now.
thread_local int g_waitDepth = 0;

struct InWait {
    InWait() { ++g_waitDepth; }
    ~InWait() { --g_waitDepth; }
    InWait(const InWait&) = delete;
    InWait& operator=(const InWait&) = delete;
};

// Runs the calls and events posted so far; true when any ran.
bool runPosted()
{
    ensureCounter();
    const EventCounter* counter = vstate().counter;
    const quint64 before = counter->count;
    QCoreApplication::sendPostedEvents();
    return counter->count != before;
}

} // namespace

namespace detail {
void virtualTimeSwitched()
{
    vstate().timers.clear();
    vstate().hold = nullptr;
}
} // namespace detail

bool insideWait() { return g_waitDepth > 0; }

void holdVirtualTime(std::function<bool()> hold) { vstate().hold = std::move(hold); }

void letEventsRun()
{
    const InWait inWait;
    if (clock::virtualTime()) {
        runPendingVirtual(true);
        return;
    }
    if (QCoreApplication::instance())
        QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void waitForEvents(int maxMs)
{
    const InWait inWait;
    if (clock::virtualTime()) {
        if (runPendingVirtual(false) || maxMs <= 0)
            return;
        VirtualState& s = vstate();
        if (s.hold && QCoreApplication::instance() && s.hold()) {
            // The clock stands while a real event is owed: wait for it, briefly.
            QTimer wake;
            wake.setSingleShot(true);
            wake.start(std::min(maxMs, 20));
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
            return;
        }
        qint64 step = maxMs;
        if (!s.timers.empty())
            step = std::min(step, s.timers.begin()->first.first - clock::virtualElapsedMs());
        clock::advanceVirtualTime(step);
        fireDueTimers();
        return;
    }
    if (!QCoreApplication::instance()) {
        if (maxMs > 0)
            QThread::msleep(ulong(maxMs));
        return;
    }
    if (maxMs <= 0) {
        letEventsRun();
        return;
    }
    // The timer guarantees a wake-up at the time-out; any other event wakes
    // the dispatcher earlier. On the application's thread one timer serves
    // every wait and is armed again only when this wait must end sooner
    // than it would fire: a wait that events end early (a busy server's
    // every connection) costs no timer made, started and stopped. The
    // timer may then fire before this wait's time-out, which only returns
    // as any event does.
    if (QThread::currentThread() == QCoreApplication::instance()->thread()) {
        // Posted calls run before the wake-up is armed: one may run waits of
        // its own, whose passes would take the wake-up and leave this pass
        // blocked with no time-out (Qt's own dispatcher runs posted events
        // before it blocks). A wait that ran any returns, as after any batch
        // of events.
        if (runPosted())
            return;
        static QPointer<QTimer> shared;
        static QElapsedTimer clock;
        static qint64 dueMs = 0;
        if (!shared) {
            shared = new QTimer(QCoreApplication::instance());
            shared->setSingleShot(true);
            shared->setTimerType(Qt::PreciseTimer);
            clock.start();
        }
        const qint64 due = clock.elapsed() + maxMs;
        if (!shared->isActive() || dueMs > due) {
            shared->start(maxMs);
            dueMs = due;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        return;
    }
    QTimer wake;
    wake.setSingleShot(true);
    wake.setTimerType(Qt::PreciseTimer);
    wake.start(maxMs);
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

void blockThread(int ms)
{
    if (ms <= 0)
        return;
    if (clock::virtualTime()) {
        clock::advanceVirtualTime(ms);
        return;
    }
    QThread::msleep(ulong(ms));
}

void singleShot(int ms, QObject* context, std::function<void()> fn)
{
    if (!clock::virtualTime()) {
        if (context)
            QTimer::singleShot(std::max(ms, 0), Qt::PreciseTimer, context, std::move(fn));
        else
            QTimer::singleShot(std::max(ms, 0), Qt::PreciseTimer, std::move(fn));
        return;
    }
    VirtualState& s = vstate();
    VirtualTimer t;
    t.context = context;
    t.hasContext = context != nullptr;
    t.fn = std::move(fn);
    s.timers.emplace(std::make_pair(clock::virtualElapsedMs() + std::max(ms, 0), s.started++), std::move(t));
}

} // namespace rln::platform
