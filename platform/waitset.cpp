#include "platform/waitset.h"

#include <QPointer>
#include <QSocketNotifier>
#include <algorithm>
#include <cerrno>
#include <climits>
#include <sys/epoll.h>
#include <unistd.h>

namespace rln::platform {

WaitSet::WaitSet(Ready ready, QObject* parent) : QObject(parent), m_ready(std::move(ready))
{
    m_epoll = ::epoll_create1(EPOLL_CLOEXEC);
    if (m_epoll < 0)
        return;
    m_notifier = new QSocketNotifier(m_epoll, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &WaitSet::dispatch);
}

WaitSet::~WaitSet()
{
    delete m_notifier;
    if (m_epoll >= 0)
        ::close(m_epoll);
}

bool WaitSet::add(int fd, quint64 key)
{
    if (m_epoll < 0) {
        errno = EBADF;
        return false;
    }
    epoll_event event{};
    // Level-triggered: what a wake leaves unread wakes the set again.
    event.events = EPOLLIN | EPOLLRDHUP;
    event.data.u64 = key;
    return ::epoll_ctl(m_epoll, EPOLL_CTL_ADD, fd, &event) == 0;
}

void WaitSet::remove(int fd)
{
    if (m_epoll >= 0)
        ::epoll_ctl(m_epoll, EPOLL_CTL_DEL, fd, nullptr);
}

void WaitSet::dispatch()
{
    // A bounded batch a wake: what is left wakes the set again at the next
    // turn, after the loop's other events.
    constexpr int kBatch = 128;
    epoll_event events[kBatch];
    int n;
    do
        n = ::epoll_wait(m_epoll, events, kBatch, 0);
    while (n < 0 && errno == EINTR);
    const QPointer<WaitSet> alive(this);
    for (int i = 0; i < n && alive; ++i)
        m_ready(events[i].data.u64);
}

TimeoutQueue::TimeoutQueue(Due due, QObject* parent) : QObject(parent), m_due(std::move(due))
{
    m_clock.start();
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &TimeoutQueue::fire);
}

TimeoutQueue::Timeout TimeoutQueue::add(qint64 delayMs, quint64 key)
{
    Timeout t;
    t.dueMs = nowMs() + std::max<qint64>(0, delayMs);
    t.sequence = ++m_sequence;
    m_queue.emplace(Key{t.dueMs, t.sequence}, key);
    // Only a new earliest timeout moves the timer.
    if (m_armedFor < 0 || t.dueMs < m_armedFor)
        arm();
    return t;
}

void TimeoutQueue::cancel(Timeout& timeout)
{
    if (!timeout.set())
        return;
    m_queue.erase(Key{timeout.dueMs, timeout.sequence});
    timeout = Timeout();
    // A timer left for a cancelled timeout fires once for nothing and is
    // set again for the next: cheaper than moving it at every cancel.
}

void TimeoutQueue::arm()
{
    if (m_queue.empty()) {
        m_timer.stop();
        m_armedFor = -1;
        return;
    }
    const qint64 due = m_queue.begin()->first.first;
    m_armedFor = due;
    m_timer.start(int(std::min<qint64>(std::max<qint64>(0, due - nowMs()), INT_MAX)));
}

void TimeoutQueue::fire()
{
    m_armedFor = -1;
    const QPointer<TimeoutQueue> alive(this);
    // Only what was due when the timer fired: a timeout added by a handler
    // for now waits for the next turn of the loop.
    const qint64 now = nowMs();
    while (alive && !m_queue.empty() && m_queue.begin()->first.first <= now) {
        const auto first = m_queue.begin();
        const quint64 key = first->second;
        m_queue.erase(first);
        m_due(key);
    }
    if (alive && m_armedFor < 0)
        arm();
}

} // namespace rln::platform
