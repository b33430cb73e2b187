#pragma once
// Many descriptors behind one notifier, many deadlines behind one timer.
// Qt's event loop hands every notifier it holds to poll(2) at each turn and
// keeps a list of every timer: a listener that gave each held connection a
// notifier and a timer of its own paid for all of them at every event. A
// WaitSet keeps its descriptors in one kernel wait set (epoll), which the
// loop sees as one descriptor, and a TimeoutQueue its deadlines in one
// ordered queue, which the loop sees as one timer; what an event costs does
// not grow with the descriptors and deadlines they hold.
#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <functional>
#include <map>
#include <utility>

class QSocketNotifier;

namespace rln::platform {

class WaitSet : public QObject {
public:
    // Called with the key of a descriptor that can be read, or whose peer
    // ended or reset the connection.
    using Ready = std::function<void(quint64 key)>;

    explicit WaitSet(Ready ready, QObject* parent = nullptr);
    ~WaitSet() override;

    // Watches fd for reading under key until remove, or until the
    // descriptor closes (a close takes it out of the set by itself). False
    // when the system refuses (errno tells why).
    bool add(int fd, quint64 key);
    void remove(int fd);

private:
    void dispatch();

    int m_epoll = -1;
    QSocketNotifier* m_notifier = nullptr;
    Ready m_ready;
};

class TimeoutQueue : public QObject {
public:
    // Called with the key of a timeout that fell due; it has left the queue.
    using Due = std::function<void(quint64 key)>;
    // One timeout in the queue. Cancelling one that fell due already, or
    // was never set, does nothing.
    struct Timeout {
        qint64 dueMs = -1;
        quint64 sequence = 0;
        bool set() const { return dueMs >= 0; }
    };

    explicit TimeoutQueue(Due due, QObject* parent = nullptr);

    // The key falls due delayMs from now.
    Timeout add(qint64 delayMs, quint64 key);
    void cancel(Timeout& timeout);
    // Milliseconds on the queue's monotonic clock.
    qint64 nowMs() const { return m_clock.elapsed(); }
    qsizetype size() const { return qsizetype(m_queue.size()); }

private:
    void fire();
    void arm();

    using Key = std::pair<qint64, quint64>; // due, sequence
    std::map<Key, quint64> m_queue;
    QElapsedTimer m_clock;
    QTimer m_timer;
    qint64 m_armedFor = -1;
    quint64 m_sequence = 0;
    Due m_due;
};

} // namespace rln::platform
