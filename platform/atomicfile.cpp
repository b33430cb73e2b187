#include "platform/atomicfile.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QSet>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace rln::platform {

namespace {

bool fail(QString* errorText, const QString& what, int error)
{
    if (errorText)
        *errorText = what + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(error));
    return false;
}

} // namespace

// mkstemp's six random letters and digits. A suffix of one kind only
// ("backup", "BACKUP") may be a name someone chose, and is left alone; the
// writer never keeps such a name for itself.
bool temporarySuffix(const QString& name, const QString& base)
{
    if (name.size() != base.size() + 7 || !name.startsWith(base) || name.at(base.size()) != QLatin1Char('.'))
        return false;
    bool lower = false, upper = false, digit = false;
    for (qsizetype i = base.size() + 1; i < name.size(); ++i) {
        const char16_t c = name.at(i).unicode();
        if (c >= u'a' && c <= u'z')
            lower = true;
        else if (c >= u'A' && c <= u'Z')
            upper = true;
        else if (c >= u'0' && c <= u'9')
            digit = true;
        else
            return false;
    }
    return int(lower) + int(upper) + int(digit) >= 2;
}

int createTemporaryBeside(const QString& path, QByteArray* tempName)
{
    const QByteArray target = QFile::encodeName(path);
    const QString base = QFileInfo(path).fileName();
    // About one mkstemp name in a hundred is of one kind; such a file is
    // given back and another drawn, so that the clean-up knows every
    // temporary a save can leave.
    for (int attempt = 0; attempt < 100; ++attempt) {
        QByteArray temp = target + ".XXXXXX";
        const int fd = mkostemp(temp.data(), O_CLOEXEC);
        if (fd < 0)
            return -1;
        const QString suffix = QFile::decodeName(temp.mid(target.size()));
        if (!temporarySuffix(base + suffix, base)) {
            ::close(fd);
            ::unlink(temp.constData());
            continue;
        }
        // The lock tells a save that runs from one that did not end: the
        // system drops it with the process, however that ends. A clean-up
        // may have taken the file in the moment before the lock; then the
        // name is no longer this file's, and another is drawn.
        const int locked = ::flock(fd, LOCK_EX | LOCK_NB);
        if (locked != 0 && errno == EWOULDBLOCK) {
            ::close(fd);
            continue;
        }
        struct stat own {}, named {};
        if (::fstat(fd, &own) != 0 || ::lstat(temp.constData(), &named) != 0 || own.st_dev != named.st_dev
            || own.st_ino != named.st_ino) {
            ::close(fd);
            continue;
        }
        *tempName = temp;
        return fd;
    }
    errno = EEXIST;
    return -1;
}

namespace {

// Removes the file name when it is what a save that did not end
// left: ours, a plain file, and locked by no save (a running save holds
// its lock until the rename). Where the file system has no locks, only a
// file older than a minute counts as left.
bool removeWhenLeft(const QByteArray& name)
{
    // Only a plain file is opened: the open of a device may do something.
    struct stat first {};
    if (::lstat(name.constData(), &first) != 0 || !S_ISREG(first.st_mode) || first.st_uid != ::geteuid())
        return false;
    const int fd = ::open(name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat own {};
    if (::fstat(fd, &own) != 0 || !S_ISREG(own.st_mode) || own.st_uid != ::geteuid())
        return false;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EWOULDBLOCK)
            return false;
        if (own.st_mtim.tv_sec > QDateTime::currentSecsSinceEpoch() - 60)
            return false;
    }
    // Still the file that was opened: another clean-up may have removed it
    // and a new save drawn the same name.
    struct stat named {};
    if (::lstat(name.constData(), &named) != 0 || named.st_dev != own.st_dev || named.st_ino != own.st_ino)
        return false;
    return ::unlink(name.constData()) == 0;
}

int removeLeftovers(const QFileInfo& target)
{
    const QString base = target.fileName();
    const QDir folder = target.absoluteDir();
    int removed = 0;
    // Names are matched by temporarySuffix alone: a wildcard filter would
    // compile a regular expression on the way to the first answer.
    const QStringList names = folder.entryList(QDir::Files | QDir::Hidden);
    for (const QString& name : names)
        if (temporarySuffix(name, base) && removeWhenLeft(QFile::encodeName(folder.filePath(name))))
            ++removed;
    return removed;
}

} // namespace

int removeLeftoverTemporaries(const QString& path)
{
    static QMutex mutex;
    static QSet<QString> done;
    const QFileInfo target(path);
    {
        QMutexLocker lock(&mutex);
        if (done.contains(target.absoluteFilePath()))
            return 0;
        done.insert(target.absoluteFilePath());
    }
    return removeLeftovers(target);
}

// Written with plain system calls: every byte is checked, because a short
// write (disk full, file-size limit) must fail the save, not commit a
// truncated file.
bool writeFileAtomically(const QString& path, const QByteArray& data, QString* errorText, bool durable)
{
    // Every save looks: the save that did not end may have been another
    // process's, killed while this one ran.
    removeLeftovers(QFileInfo(path));
    const QByteArray target = QFile::encodeName(path);
    QByteArray temp;
    const int fd = createTemporaryBeside(path, &temp);
    if (fd < 0)
        return fail(errorText, QStringLiteral("Cannot create a file beside ") + path, errno);

    // Keep the permissions of the file being replaced.
    struct stat st{};
    if (::stat(target.constData(), &st) == 0)
        (void)::fchmod(fd, st.st_mode & 07777);
    else
        (void)::fchmod(fd, 0644 & ~[] { mode_t m = umask(0); umask(m); return m; }());

    const char* p = data.constData();
    qint64 left = data.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, size_t(left));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            const int e = n < 0 ? errno : ENOSPC;
            ::close(fd);
            ::unlink(temp.constData());
            return fail(errorText, QStringLiteral("Cannot write ") + path, e);
        }
        p += n;
        left -= n;
    }
    if (durable && ::fsync(fd) != 0) {
        const int e = errno;
        ::close(fd);
        ::unlink(temp.constData());
        return fail(errorText, QStringLiteral("Cannot write ") + path, e);
    }
    // The lock is kept through the rename on a second descriptor, so that
    // another save's clean-up never takes the finished file before it has
    // its name; the close of the first still reports a late write error.
    const int holder = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    struct Holder {
        int fd;
        ~Holder()
        {
            if (fd >= 0)
                ::close(fd);
        }
    } holding{holder};
    if (::close(fd) != 0) {
        const int e = errno;
        ::unlink(temp.constData());
        return fail(errorText, QStringLiteral("Cannot write ") + path, e);
    }
    if (::rename(temp.constData(), target.constData()) != 0) {
        const int e = errno;
        ::unlink(temp.constData());
        return fail(errorText, QStringLiteral("Cannot replace ") + path, e);
    }
    return true;
}

} // namespace rln::platform
