#include "platform/domainlist.h"

#include "platform/textmark.h"

#include <QFile>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace rln::platform {

namespace {

QString errnoText(int number) { return QString::fromLocal8Bit(std::strerror(number)); }

// Reads the whole file into content. Opened without blocking (the open of a
// pipe that nobody writes would wait for a writer), and what may block is
// read only as far as poll says and the deadline allows.
bool readWithin(const QString& path, int timeoutMsec, QByteArray& content, QString& why)
{
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMsec);
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        why = path + QStringLiteral(": ") + errnoText(errno);
        return false;
    }
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        why = path + QStringLiteral(": ") + errnoText(errno);
        return false;
    }
    if (S_ISDIR(info.st_mode)) {
        why = path + QStringLiteral(": is a folder");
        return false;
    }
    const bool plain = S_ISREG(info.st_mode);
    const QString late = path + QStringLiteral(": no end of the list within ") + QString::number(timeoutMsec)
                         + QStringLiteral(" ms");
    char buffer[65536];
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) {
            why = late;
            return false;
        }
        // A pipe reads as ended before any writer came: its first bytes, or
        // its end after a writer, come only through poll.
        if (!plain) {
            pollfd ready{fd, POLLIN, 0};
            const int polled = ::poll(&ready, 1, int(left));
            if (polled < 0 && errno == EINTR)
                continue;
            if (polled < 0) {
                why = path + QStringLiteral(": ") + errnoText(errno);
                return false;
            }
            if (polled == 0) {
                why = late;
                return false;
            }
        }
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got > 0) {
            content.append(buffer, qsizetype(got));
            if (content.size() > FileDomainComputers::kMostBytes) {
                why = path + QStringLiteral(": more than ") + QString::number(FileDomainComputers::kMostBytes)
                      + QStringLiteral(" bytes");
                return false;
            }
            continue;
        }
        if (got == 0)
            return true;
        if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)
            continue;
        why = path + QStringLiteral(": ") + errnoText(errno);
        return false;
    }
}

} // namespace

bool FileDomainComputers::list(const QString& /*domain*/, QStringList& names, QString& why)
{
    names.clear();
    if (m_path.isEmpty()) {
        why = QStringLiteral("no computer list file is set");
        return false;
    }
    QByteArray content;
    if (!readWithin(m_path, m_timeoutMsec, content, why))
        return false;
    // Text files of the program are Latin-1, unless an editor saved the list
    // with a byte-order mark.
    const TextMark mark = textMarkOf(content);
    const QString text = decodeMarkedText(content.mid(textMarkLength(mark)), mark);
    for (const QString& raw : text.split(QLatin1Char('\n'))) {
        const QString name = raw.trimmed();
        if (name.isEmpty() || name.startsWith(QLatin1Char('#')))
            continue;
        names << name;
    }
    return true;
}

bool FileDomainComputers::configured() const { return !m_path.isEmpty() && QFile::exists(m_path); }

} // namespace rln::platform
