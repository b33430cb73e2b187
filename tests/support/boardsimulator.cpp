/*
 * Simulates a two-relay board on one end of a socat pseudo-terminal pair. SerialLinePair::start
 * makes both links, and then BoardSimulator::open takes the board end. open puts the line in raw
 * mode and registers a read notifier. readAvailable gathers the incoming bytes and parses commands
 * from them, answering state requests through send and recording relay settings. close, which the
 * destructor also runs, deletes the notifier before closing the descriptor.
 */
#include "support/boardsimulator.h"

#include "platform/eventpump.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QSocketNotifier>

#include <cerrno>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

namespace rln::test {

bool SerialLinePair::start(const QString& programEnd, const QString& boardEnd)
{
    // Stale links are removed first, so the symlink wait below succeeds only once this socat has
    // made them.
    QFile::remove(programEnd);
    QFile::remove(boardEnd);
    m_socat.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    endsWithTest(m_socat);
    m_socat.start(QStringLiteral("socat"),
                  {QStringLiteral("pty,raw,echo=0,link=") + programEnd, QStringLiteral("pty,raw,echo=0,link=") + boardEnd});
    if (!m_socat.waitForStarted(5000))
        return false;
    QDeadlineTimer d(5000);
    // socat makes the links some time after it starts. This polls every 20 ms for up to five
    // seconds and gives up early if socat exits.
    while (!(QFileInfo(programEnd).isSymLink() && QFileInfo(boardEnd).isSymLink())) {
        if (d.hasExpired() || m_socat.state() != QProcess::Running)
            return false;
        platform::waitForEvents(20);
    }
    return true;
}

BoardSimulator::~BoardSimulator() { close(); }

bool BoardSimulator::open(const QString& path)
{
    m_fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (m_fd < 0)
        return false;
    // Raw now, without flushing what the program may have written already.
    termios tty{};
    if (::tcgetattr(m_fd, &tty) == 0) {
        ::cfmakeraw(&tty);
        ::tcsetattr(m_fd, TCSANOW, &tty);
    }
    m_notifier = new QSocketNotifier(m_fd, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &BoardSimulator::readAvailable);
    return true;
}

void BoardSimulator::close()
{
    delete m_notifier;
    m_notifier = nullptr;
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

void BoardSimulator::send(const QByteArray& bytes)
{
    if (m_fd >= 0 && ::write(m_fd, bytes.constData(), size_t(bytes.size())) != bytes.size())
        qWarning("board simulator: short write");
}

void BoardSimulator::readAvailable()
{
    char buf[256];
    ssize_t n;
    while ((n = ::read(m_fd, buf, sizeof buf)) > 0) {
        received.append(buf, int(n));
        m_pending.append(buf, int(n));
    }
    // A read of zero, or an error other than EAGAIN or EINTR, means the peer is gone.
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
        // The other end went away (socat ended): stop listening.
        m_notifier->setEnabled(false);
        return;
    }
    // Worked example: pending "x!0S" plus byte 0x07 skips the 'x', then stores 7 and sets relays
    // to 3. A lone "!0" is a command prefix, so it waits for more bytes.
    for (;;) {
        if (m_pending.startsWith("!0R")) {
            m_pending.remove(0, 3);
            ++stateRequests;
            send(QByteArray(1, char(answer.value_or(state()))));
        } else if (m_pending.startsWith("!0S") && m_pending.size() >= 4) {
            const quint8 b = quint8(m_pending[3]);
            m_pending.remove(0, 4);
            settings.append(b);
            relays = b & 3;
        } else if (!m_pending.isEmpty() && !QByteArray("!0S").startsWith(m_pending.left(3))
                   && !QByteArray("!0R").startsWith(m_pending.left(3))) {
            m_pending.remove(0, 1); // not a command: skipped, as a board would
        } else {
            break;
        }
    }
}

} // namespace rln::test
