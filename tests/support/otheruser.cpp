/*
 * Runs requests against the service's Unix control socket from a forked child that drops to user
 * and group 65534 (nobody, as the error messages say), so tests can see how the service treats
 * another user. requestAsOtherUser sends one line and returns the answer, OtherUserFlood keeps
 * opening connections until stopped and reports counts, and OtherUserLock holds exclusive flock
 * locks on files until released. Each needs an effective uid of 0, widens folder modes so the
 * child can reach its target, and puts the modes back afterwards. While waiting the parent pumps
 * events, since the service may run in the same process and must keep answering.
 */
#include "support/otheruser.h"

#include "platform/eventpump.h"
#include "support/testmain.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace rln::test {

QString requestAsOtherUser(const QString& socketPath, const QByteArray& line, QString* why)
{
    // Without root the uid change in the child would fail, so this returns an empty string and
    // fills why, letting the caller skip the test.
    if (::geteuid() != 0) {
        if (why)
            *why = QStringLiteral("acting as another user needs root (setuid to nobody); this test runs unprivileged");
        return QString();
    }
    // nobody must pass through the test's folders to reach the socket.
    const QByteArray root = QFile::encodeName(tempRoot());
    const QByteArray runtime = QFile::encodeName(tempRoot() + QStringLiteral("/runtime"));
    // The modes are read before chmod so they can be put back at the end; 0711 lets others pass
    // through the folder but not list it.
    struct stat rootSt{}, runSt{};
    ::stat(root.constData(), &rootSt);
    ::stat(runtime.constData(), &runSt);
    ::chmod(root.constData(), 0711);
    ::chmod(runtime.constData(), 0711);

    const QByteArray path = QFile::encodeName(socketPath);
    int pfd[2];
    if (::pipe(pfd) != 0)
        return QStringLiteral("pipe failed");
    // The child writes either the service's answer or a short error word into the pipe, and the
    // parent reads it after the child ends.
    const pid_t child = ::fork();
    if (child == 0) {
        // Only async-signal-safe calls in the child.
        ::close(pfd[0]);
        // setgroups clears supplementary groups first, and setgid has to come before setuid
        // because the process can no longer change its group once it is not root.
        if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0) {
            ssize_t w = ::write(pfd[1], "setuid failed", 13);
            (void)w;
            ::_exit(1);
        }
        const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        // Copying at most size-1 bytes into the zeroed address keeps a terminating zero even for
        // an overlong path.
        std::strncpy(addr.sun_path, path.constData(), sizeof addr.sun_path - 1);
        if (::connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
            ssize_t w = ::write(pfd[1], "connect failed", 14);
            (void)w;
            ::_exit(1);
        }
        // The server may have closed already: its answer is still there to read.
        ssize_t w = ::send(s, line.constData(), size_t(line.size()), MSG_NOSIGNAL);
        char out[256];
        size_t got = 0;
        pollfd p{s, POLLIN, 0};
        // Reads until 255 bytes, end of stream, an error, or 3 s with no data; 255 also fits the
        // parent's buffer, which reads sizeof buf - 1.
        while (got < sizeof out - 1 && ::poll(&p, 1, 3000) > 0) {
            const ssize_t n = ::read(s, out + got, sizeof out - 1 - got);
            if (n <= 0)
                break;
            got += size_t(n);
        }
        if (got == 0)
            w = ::write(pfd[1], "no answer", 9);
        else
            w = ::write(pfd[1], out, got);
        (void)w;
        ::_exit(0);
    }
    ::close(pfd[1]);
    int status = 0;
    // The service may run in this process: let it answer while waiting.
    QDeadlineTimer d(10000);
    // Checks the child without blocking between 20 ms rounds of event handling, for at most 10 s.
    while (::waitpid(child, &status, WNOHANG) == 0 && !d.hasExpired())
        platform::waitForEvents(20);
    char buf[256] = {};
    const ssize_t n = ::read(pfd[0], buf, sizeof buf - 1);
    ::close(pfd[0]);
    ::chmod(root.constData(), rootSt.st_mode & 07777);
    ::chmod(runtime.constData(), runSt.st_mode & 07777);
    // A failed read (n of -1) or an empty pipe gives an empty string.
    return QString::fromLatin1(buf, n > 0 ? int(n) : 0).trimmed();
}

namespace {

// After this many connection attempts the child reports that the flood is under way.
constexpr qint64 kReadyAttempts = 3000;
// The number of connected sockets the child keeps open at once, in a ring.
constexpr int kHeld = 256;

// The child's loop: only async-signal-safe calls.
[[noreturn]] void floodLoop(const char* path, int stopFd, int resultFd)
{
    // The counts are written raw into the pipe and read raw by the parent, which works because
    // both sides share the same binary after fork.
    OtherUserFlood::Counts counts;
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path, sizeof addr.sun_path - 1);
    int held[kHeld];
    for (int& fd : held)
        fd = -1;
    int next = 0;
    timespec begun{};
    ::clock_gettime(CLOCK_MONOTONIC, &begun);
    for (;;) {
        // Non-blocking, so connect fails with EAGAIN when the listen backlog is full instead of
        // waiting; those failures are counted in backlogFull.
        const int s = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (s >= 0) {
            ++counts.attempts;
            if (::connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
                ++counts.connected;
                // The ring closes the oldest socket before reusing its slot: the 257th connection
                // closes the first, so at most 256 stay open.
                if (held[next] >= 0)
                    ::close(held[next]);
                held[next] = s;
                next = (next + 1) % kHeld;
            } else {
                if (errno == EAGAIN)
                    ++counts.backlogFull;
                ::close(s);
            }
        }
        // The equality makes the ready byte go out exactly once.
        if (counts.attempts == kReadyAttempts) {
            ssize_t w = ::write(resultFd, "r", 1);
            (void)w;
        }
        // Every 64 attempts the stop pipe is polled; closing its write end in the parent makes it
        // report a hangup, so the parent's exit ends the loop too.
        if (counts.attempts % 64 == 0) {
            pollfd p{stopFd, POLLIN, 0};
            timespec now{};
            ::clock_gettime(CLOCK_MONOTONIC, &now);
            // Ended by the parent, or by its death; never runs for long.
            if (::poll(&p, 1, 0) != 0 || now.tv_sec - begun.tv_sec > 120)
                break;
        }
    }
    // The held sockets are closed by _exit; only the counts need sending.
    ssize_t w = ::write(resultFd, &counts, sizeof counts);
    (void)w;
    ::_exit(0);
}

} // namespace

OtherUserFlood::~OtherUserFlood()
{
    // Only a started flood has a child to stop; stop also restores the folders.
    if (m_child > 0)
        stop();
}

bool OtherUserFlood::start(const QString& socketPath, QString* why)
{
    if (::geteuid() != 0) {
        if (why)
            *why = QStringLiteral("acting as another user needs root (setuid to nobody); this test runs unprivileged");
        return false;
    }
    const QByteArray root = QFile::encodeName(tempRoot());
    const QByteArray runtime = QFile::encodeName(tempRoot() + QStringLiteral("/runtime"));
    struct stat rootSt{}, runSt{};
    ::stat(root.constData(), &rootSt);
    ::stat(runtime.constData(), &runSt);
    // Kept as permission bits only, with -1 meaning nothing saved, for restoreFolders.
    m_rootMode = int(rootSt.st_mode & 07777);
    m_runtimeMode = int(runSt.st_mode & 07777);
    ::chmod(root.constData(), 0711);
    ::chmod(runtime.constData(), 0711);

    const QByteArray path = QFile::encodeName(socketPath);
    int stopPipe[2], resultPipe[2];
    if (::pipe2(stopPipe, O_CLOEXEC) != 0 || ::pipe2(resultPipe, O_CLOEXEC) != 0) {
        if (why)
            *why = QStringLiteral("pipe failed");
        restoreFolders();
        return false;
    }
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(stopPipe[1]);
        ::close(resultPipe[0]);
        // Exiting without the ready byte makes the parent's read see end of stream and report that
        // the child did not get going.
        if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(1);
        floodLoop(path.constData(), stopPipe[0], resultPipe[1]);
    }
    ::close(stopPipe[0]);
    ::close(resultPipe[1]);
    m_stopFd = stopPipe[1];
    m_resultFd = resultPipe[0];
    m_child = child;
    // With a negative m_child, stop skips waiting, closes both pipes and restores the folders.
    if (child < 0) {
        if (why)
            *why = QStringLiteral("fork failed");
        stop();
        return false;
    }
    // The flood is under way once the child says so. The service may run
    // in this process: let it work meanwhile.
    pollfd p{m_resultFd, POLLIN, 0};
    QDeadlineTimer d(30000);
    // The result pipe also becomes readable when the child exits, so an early failure ends this
    // wait before 30 s.
    while (::poll(&p, 1, 0) == 0 && !d.hasExpired())
        platform::waitForEvents(5);
    char ready = 0;
    if (::read(m_resultFd, &ready, 1) != 1 || ready != 'r') {
        if (why)
            *why = QStringLiteral("the flooding child did not get going");
        stop();
        return false;
    }
    return true;
}

OtherUserFlood::Counts OtherUserFlood::stop()
{
    Counts counts;
    // Closing the write end is the stop signal the child polls for.
    if (m_stopFd >= 0)
        ::close(m_stopFd);
    m_stopFd = -1;
    if (m_child > 0) {
        int status = 0;
        QDeadlineTimer d(30000);
        while (::waitpid(m_child, &status, WNOHANG) == 0 && !d.hasExpired())
            platform::waitForEvents(5);
        // A child still running after 30 s is killed and reaped, and then yields no counts.
        if (d.hasExpired()) {
            ::kill(m_child, SIGKILL);
            ::waitpid(m_child, &status, 0);
        }
    }
    m_child = -1;
    if (m_resultFd >= 0) {
        // A short read, from a killed child or one that failed before its loop, gives zeroed
        // counts.
        if (::read(m_resultFd, &counts, sizeof counts) != ssize_t(sizeof counts))
            counts = Counts();
        ::close(m_resultFd);
    }
    m_resultFd = -1;
    restoreFolders();
    return counts;
}

void OtherUserFlood::restoreFolders()
{
    // Resetting both to -1 afterwards makes a second call do nothing.
    if (m_rootMode >= 0)
        ::chmod(QFile::encodeName(tempRoot()).constData(), mode_t(m_rootMode));
    if (m_runtimeMode >= 0)
        ::chmod(QFile::encodeName(tempRoot() + QStringLiteral("/runtime")).constData(), mode_t(m_runtimeMode));
    m_rootMode = m_runtimeMode = -1;
}

OtherUserLock::~OtherUserLock() { release(); }

bool OtherUserLock::hold(const QStringList& files, QString* why)
{
    if (::geteuid() != 0) {
        if (why)
            *why = QStringLiteral("acting as another user needs root (setuid to nobody); this test runs unprivileged");
        return false;
    }
    // nobody reads each file and passes through the folders above it, from
    // the test's own folder down.
    const QString root = QDir::cleanPath(tempRoot());
    // Each path's original mode is recorded before bits are added, and a path that cannot be
    // stat'ed is left alone.
    auto widen = [this](const QString& path, mode_t add) {
        const QByteArray native = QFile::encodeName(path);
        struct stat st {};
        if (::stat(native.constData(), &st) != 0)
            return;
        m_modes.append({native, int(st.st_mode & 07777)});
        ::chmod(native.constData(), (st.st_mode & 07777) | add);
    };
    QList<QByteArray> paths;
    for (const QString& file : files) {
        // Walks up from the file's folder, giving others execute on each folder, and stops at the
        // test's root; folders outside the root are not touched.
        for (QString dir = QFileInfo(file).absolutePath(); dir.startsWith(root); dir = QFileInfo(dir).absolutePath()) {
            widen(dir, S_IXOTH);
            if (dir == root)
                break;
        }
        // Read permission for others lets the child open the file O_RDONLY, which flock needs.
        widen(file, S_IROTH);
        paths.append(QFile::encodeName(file));
    }
    int stopPipe[2], readyPipe[2];
    if (::pipe2(stopPipe, O_CLOEXEC) != 0 || ::pipe2(readyPipe, O_CLOEXEC) != 0) {
        if (why)
            *why = QStringLiteral("pipe failed");
        release();
        return false;
    }
    const pid_t child = ::fork();
    if (child == 0) {
        // Only async-signal-safe calls in the child.
        ::close(stopPipe[1]);
        ::close(readyPipe[0]);
        if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(1);
        // flock LOCK_EX blocks until the lock is granted; any failure exits with 2, so no ready
        // byte is sent.
        for (const QByteArray& path : paths) {
            const int fd = ::open(path.constData(), O_RDONLY);
            if (fd < 0 || ::flock(fd, LOCK_EX) != 0)
                ::_exit(2);
        }
        ssize_t w = ::write(readyPipe[1], "r", 1);
        (void)w;
        // Held until the parent says so, or ends.
        char c = 0;
        // The read returns once the parent closes the write end, and _exit then drops every lock.
        w = ::read(stopPipe[0], &c, 1);
        ::_exit(0);
    }
    ::close(stopPipe[0]);
    ::close(readyPipe[1]);
    m_stopFd = stopPipe[1];
    m_child = child;
    char ready = 0;
    pollfd p{readyPipe[0], POLLIN, 0};
    // Held only if the fork succeeded and the ready byte arrives within 30 s.
    const bool held = child > 0 && ::poll(&p, 1, 30000) > 0 && ::read(readyPipe[0], &ready, 1) == 1 && ready == 'r';
    ::close(readyPipe[0]);
    if (!held) {
        if (why)
            *why = QStringLiteral("the other user could not lock the files");
        release();
    }
    return held;
}

void OtherUserLock::release()
{
    if (m_stopFd >= 0)
        ::close(m_stopFd);
    m_stopFd = -1;
    // Waits without a time limit, relying on the closed stop pipe to end the child.
    if (m_child > 0) {
        int status = 0;
        ::waitpid(m_child, &status, 0);
    }
    m_child = -1;
    // Restoring in reverse order matters when a folder is widened twice for two files: its second
    // record holds the already widened mode, so the first, original one must be applied last.
    for (auto it = m_modes.crbegin(); it != m_modes.crend(); ++it)
        ::chmod(it->first.constData(), mode_t(it->second));
    m_modes.clear();
}

} // namespace rln::test
