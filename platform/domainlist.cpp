#include "platform/domainlist.h"

#include "platform/textmark.h"

#include <QByteArrayView>
#include <QFile>
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <poll.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

namespace rln::platform {

namespace {

using Clock = std::chrono::steady_clock;

std::function<void(const QString&)>& beforeRead()
{
    static std::function<void(const QString&)> hook;
    return hook;
}

QString errnoText(int number) { return QString::fromLocal8Bit(std::strerror(number)); }

bool sameFile(const struct stat& a, const struct stat& b)
{
    return a.st_size == b.st_size && a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

// How long ago the file was changed, in milliseconds; negative for a file
// dated ahead. The modification time is the file system's real time, so it
// is held against the real clock, never the program's (which tests
// simulate).
std::optional<qint64> ageMsec(const struct stat& file)
{
    timespec now{};
    if (::clock_gettime(CLOCK_REALTIME, &now) != 0)
        return std::nullopt;
    return (qint64(now.tv_sec) - qint64(file.st_mtim.tv_sec)) * 1000
           + (qint64(now.tv_nsec) - qint64(file.st_mtim.tv_nsec)) / 1000000;
}

// Whether the file was changed too lately to be a list its writer has
// finished: one that writes the list in parts may be anywhere in it. A time
// ahead of the clock says nothing of how long ago the file was written.
bool changedLately(const std::optional<qint64>& age) { return !age || *age < FileDomainComputers::kSettleMsec; }

// The file's date when it lies ahead of the clock by more than the settling
// time (a file written just now may lie a little ahead on a file system
// whose clock runs a little ahead); else invalid.
QDateTime datedAhead(const struct stat& file, const std::optional<qint64>& age)
{
    if (!age || *age >= -FileDomainComputers::kSettleMsec)
        return {};
    return QDateTime::fromMSecsSinceEpoch(qint64(file.st_mtim.tv_sec) * 1000 + file.st_mtim.tv_nsec / 1000000);
}

// Reads the whole file into content by the deadline; whole says whether
// what was read is the file as its writer finished it (a plain file that
// had settled before the read and did not change meanwhile). Opened without blocking (the open of a pipe that nobody
// writes would wait for a writer), and what may block is read only as far
// as poll says and the deadline allows.
bool readBy(const QString& path, Clock::time_point deadline, const QString& late, QByteArray& content, bool& whole,
            QDateTime& ahead, QString& why)
{
    whole = false;
    ahead = QDateTime();
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        why = path + QStringLiteral(": ") + errnoText(errno);
        return false;
    }
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat before {};
    if (::fstat(fd, &before) != 0) {
        why = path + QStringLiteral(": ") + errnoText(errno);
        return false;
    }
    if (S_ISDIR(before.st_mode)) {
        why = path + QStringLiteral(": is a folder");
        return false;
    }
    const bool plain = S_ISREG(before.st_mode);
    const std::optional<qint64> age = plain ? ageMsec(before) : std::nullopt;
    const bool settled = plain && !changedLately(age);
    if (plain)
        ahead = datedAhead(before, age);
    if (beforeRead())
        beforeRead()(path);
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
            const int polled = ::poll(&ready, 1, int(std::min<qint64>(left, INT_MAX)));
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
            break;
        if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)
            continue;
        why = path + QStringLiteral(": ") + errnoText(errno);
        return false;
    }
    struct stat after {};
    whole = settled && ::fstat(fd, &after) == 0 && sameFile(before, after) && content.size() == qsizetype(after.st_size);
    return true;
}

// The names of the list's text, each line decoded on its own: the list
// holds the only copy of its names, not the whole text as well. False when
// the deadline came first.
bool takeNames(const QByteArray& content, Clock::time_point deadline, QStringList& names)
{
    const TextMark mark = textMarkOf(content);
    const qsizetype start = textMarkLength(mark);
    auto take = [&names](QString line) {
        line = std::move(line).trimmed();
        if (!line.isEmpty() && !line.startsWith(QLatin1Char('#')))
            names << std::move(line);
    };
    if (mark == TextMark::Utf16LE || mark == TextMark::Utf16BE) {
        // A line end of UTF-16 is two bytes: decoded whole (editors' lists
        // are small).
        for (const QString& line : decodeMarkedText(content.mid(start), mark).split(QLatin1Char('\n')))
            take(line);
        return Clock::now() < deadline;
    }
    // Text files of the program are Latin-1, unless an editor saved the list
    // with a byte-order mark; a "\n" byte is a line end in both.
    const bool utf8 = mark == TextMark::Utf8;
    qsizetype from = start;
    for (qsizetype line = 0; from <= content.size(); ++line) {
        if (line % 4096 == 0 && Clock::now() >= deadline)
            return false;
        qsizetype end = content.indexOf('\n', from);
        if (end < 0)
            end = content.size();
        const QByteArrayView bytes(content.constData() + from, end - from);
        take(utf8 ? QString::fromUtf8(bytes) : QString::fromLatin1(bytes));
        from = end + 1;
    }
    return true;
}

} // namespace

bool FileDomainComputers::list(const QString& domain, QStringList& names, QString& why)
{
    return listBy(domain, names, why, Deadline::max());
}

bool FileDomainComputers::listBy(const QString& /*domain*/, QStringList& names, QString& why, Deadline deadline)
{
    names.clear();
    m_complete = false;
    m_datedAhead = QDateTime();
    if (m_path.isEmpty()) {
        why = QStringLiteral("no computer list file is set");
        return false;
    }
    // The file's own time, unless the listing has less left.
    const Clock::time_point start = Clock::now();
    const Clock::time_point own = start + std::chrono::milliseconds(m_timeoutMsec);
    const Clock::time_point by = std::min(own, deadline);
    const qint64 msec = std::max<qint64>(0, std::chrono::duration_cast<std::chrono::milliseconds>(by - start).count());
    const QString late = m_path + QStringLiteral(": no end of the list within ") + QString::number(msec)
                         + QStringLiteral(" ms");
    QByteArray content;
    bool whole = false;
    QDateTime ahead;
    if (!readBy(m_path, by, late, content, whole, ahead, why))
        return false;
    if (!takeNames(content, by, names)) {
        names.clear();
        why = late;
        return false;
    }
    m_complete = whole;
    m_datedAhead = ahead;
    return true;
}

void FileDomainComputers::setBeforeReadForTest(std::function<void(const QString&)> hook) { beforeRead() = std::move(hook); }

bool FileDomainComputers::configured() const { return !m_path.isEmpty() && QFile::exists(m_path); }

} // namespace rln::platform
