#include "support/otheruser.h"

#include "platform/eventpump.h"
#include "support/testmain.h"

#include <QDeadlineTimer>
#include <QFile>

#include <cstring>
#include <grp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace rln::test {

QString requestAsOtherUser(const QString& socketPath, const QByteArray& line, QString* why)
{
    if (::geteuid() != 0) {
        if (why)
            *why = QStringLiteral("acting as another user needs root (setuid to nobody); this test runs unprivileged");
        return QString();
    }
    // nobody must pass through the test's folders to reach the socket.
    const QByteArray root = QFile::encodeName(tempRoot());
    const QByteArray runtime = QFile::encodeName(tempRoot() + QStringLiteral("/runtime"));
    struct stat rootSt{}, runSt{};
    ::stat(root.constData(), &rootSt);
    ::stat(runtime.constData(), &runSt);
    ::chmod(root.constData(), 0711);
    ::chmod(runtime.constData(), 0711);

    const QByteArray path = QFile::encodeName(socketPath);
    int pfd[2];
    if (::pipe(pfd) != 0)
        return QStringLiteral("pipe failed");
    const pid_t child = ::fork();
    if (child == 0) {
        // Only async-signal-safe calls in the child.
        ::close(pfd[0]);
        if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0) {
            ssize_t w = ::write(pfd[1], "setuid failed", 13);
            (void)w;
            ::_exit(1);
        }
        const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::strncpy(addr.sun_path, path.constData(), sizeof addr.sun_path - 1);
        if (::connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
            ssize_t w = ::write(pfd[1], "connect failed", 14);
            (void)w;
            ::_exit(1);
        }
        ssize_t w = ::write(s, line.constData(), size_t(line.size()));
        char out[256];
        size_t got = 0;
        pollfd p{s, POLLIN, 0};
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
    while (::waitpid(child, &status, WNOHANG) == 0 && !d.hasExpired())
        platform::waitForEvents(20);
    char buf[256] = {};
    const ssize_t n = ::read(pfd[0], buf, sizeof buf - 1);
    ::close(pfd[0]);
    ::chmod(root.constData(), rootSt.st_mode & 07777);
    ::chmod(runtime.constData(), runSt.st_mode & 07777);
    return QString::fromLatin1(buf, n > 0 ? int(n) : 0).trimmed();
}

} // namespace rln::test
