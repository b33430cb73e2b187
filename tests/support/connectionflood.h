#pragma once
// Hostile TCP peers for the listeners' tests: connections from one loopback
// address (or from many made-up ones) opened at a steady rate, without end
// or up to a number, either silent or trickling a single byte ("x", which
// never makes a whole request) at a steady pace. The oldest are closed past
// a number held or an age, so that the test keeps its descriptors. A
// trickling connection that the listener closed is seen at its next byte
// and counted. A trickle may be a text of its own (a heartbeat repeated).
#include "support/ports.h"
#include "support/spoofedudp.h"

#include <QElapsedTimer>
#include <QTimer>
#include <arpa/inet.h>
#include <cerrno>
#include <deque>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace rln::test {

class ConnectionFlood {
public:
    struct Shape {
        int perSecond = 1000;
        // Connections held at most; the oldest is closed past it.
        int held = 400;
        // Each is closed this long after its connect (0: only past `held`).
        int keepMs = 0;
        // Each sends `trickleByte` (or `trickleText`, when given) this often
        // (0: never).
        int trickleMs = 0;
        char trickleByte = 'x';
        QByteArray trickleText;
        // Connections opened at most (0: without end).
        int total = 0;
        // Connections the flood may fall behind its pace: when the timer
        // came later than that, the rest is forgotten, so that a stalled
        // test does not burst.
        int catchUp = 64;
    };

    // Silent connections from 127.0.0.<from> to 127.0.0.<to>:port, 1,000 a
    // second, a few hundred held. With from 0 each connection comes from an
    // address of its own (127.1.x.y).
    ConnectionFlood(int from, int to, quint16 port, int held = 400) : ConnectionFlood(from, to, port, silent(held)) {}
    ConnectionFlood(int from, int to, quint16 port, const Shape& shape) : m_spread(from == 0), m_shape(shape)
    {
        m_from.sin_family = AF_INET;
        if (!m_spread)
            inet_pton(AF_INET, loopback(from).toLatin1().constData(), &m_from.sin_addr);
        m_to.sin_family = AF_INET;
        m_to.sin_port = htons(port);
        inet_pton(AF_INET, loopback(to).toLatin1().constData(), &m_to.sin_addr);
        // Paced by the clock however the timer keeps up: a busy machine
        // fires it late, and an accept queue overrun is no test of a bound.
        QObject::connect(&m_timer, &QTimer::timeout, [this] { tick(); });
        m_clock.start();
        m_timer.start(1);
    }
    ~ConnectionFlood()
    {
        for (const Held& h : m_held)
            ::close(h.fd);
    }
    // `total` connections, 200 a second, each sending `byte` every
    // millisecond until the listener closes it.
    static Shape everyMillisecond(char byte, int total)
    {
        Shape s;
        s.perSecond = 200;
        s.total = total;
        s.held = total;
        s.trickleMs = 1;
        s.trickleByte = byte;
        return s;
    }
    // One connection sending `text` every 0.2 ms (five times every
    // millisecond) until the listener closes it.
    static Shape repeating(const QByteArray& text)
    {
        Shape s = everyMillisecond('x', 1);
        s.trickleText = text.repeated(5);
        return s;
    }

    int opened() const { return m_opened; }
    // Trickling connections that the listener closed (their end or a reset
    // came), of those still held.
    int closedByListener() const { return m_closedByListener; }

private:
    struct Held {
        int fd = -1;
        qint64 openedMs = 0;
        qint64 nextByteMs = 0;
    };
    static Shape silent(int held)
    {
        Shape s;
        s.held = held;
        return s;
    }
    void tick()
    {
        const qint64 now = m_clock.elapsed();
        qint64 due = now * m_shape.perSecond / 1000 - m_forgotten;
        if (due - m_paced > m_shape.catchUp) {
            m_forgotten += due - m_paced - m_shape.catchUp;
            due = m_paced + m_shape.catchUp;
        }
        for (; m_paced < due && (m_shape.total <= 0 || m_opened < m_shape.total); ++m_paced)
            open(now);
        while (!m_held.empty() && m_shape.keepMs > 0 && now - m_held.front().openedMs >= m_shape.keepMs) {
            ::close(m_held.front().fd);
            m_held.pop_front();
        }
        if (m_shape.trickleMs <= 0)
            return;
        for (auto it = m_held.begin(); it != m_held.end();) {
            if (it->nextByteMs > now) {
                ++it;
                continue;
            }
            if (closedByPeer(it->fd)) {
                ::close(it->fd);
                it = m_held.erase(it);
                ++m_closedByListener;
                continue;
            }
            if (m_shape.trickleText.isEmpty())
                ::send(it->fd, &m_shape.trickleByte, 1, MSG_DONTWAIT | MSG_NOSIGNAL);
            else
                ::send(it->fd, m_shape.trickleText.constData(), size_t(m_shape.trickleText.size()), MSG_DONTWAIT | MSG_NOSIGNAL);
            it->nextByteMs = now + m_shape.trickleMs;
            ++it;
        }
    }
    // The listener ended the connection or reset it (it sends nothing else).
    static bool closedByPeer(int fd)
    {
        char byte;
        const ssize_t n = ::recv(fd, &byte, 1, MSG_DONTWAIT);
        return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != ENOTCONN);
    }
    void open(qint64 now)
    {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        if (fd < 0)
            return;
        if (m_spread)
            inet_pton(AF_INET, forgedSender(m_opened % 50000).toLatin1().constData(), &m_from.sin_addr);
        ::bind(fd, reinterpret_cast<const sockaddr*>(&m_from), sizeof m_from);
        ::connect(fd, reinterpret_cast<const sockaddr*>(&m_to), sizeof m_to);
        ++m_opened;
        m_held.push_back({fd, now, now + m_shape.trickleMs});
        if (m_held.size() > size_t(m_shape.held)) {
            ::close(m_held.front().fd);
            m_held.pop_front();
        }
    }

    const bool m_spread;
    const Shape m_shape;
    sockaddr_in m_from{};
    sockaddr_in m_to{};
    std::deque<Held> m_held;
    int m_opened = 0;
    int m_closedByListener = 0;
    qint64 m_paced = 0;     // connections the pace has asked for
    qint64 m_forgotten = 0; // and those it left out after a stall
    QElapsedTimer m_clock;
    QTimer m_timer;
};

} // namespace rln::test
