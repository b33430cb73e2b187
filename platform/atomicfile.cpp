#include "platform/atomicfile.h"

#include <QDateTime>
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

// The mark no person's copy carries ("clientlist.txt.Backup", a
// "<name>.XXXXXX" of an editor or of an older Rallion): the clean-up takes
// these names alone, so it never needs to list the folder.
constexpr char kSaveMark[] = ".~rln-save.";

QByteArray temporaryName(const QByteArray& target, int slot)
{
    return target + kSaveMark + QByteArray::number(slot);
}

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
    // and a new save taken the same name.
    struct stat named {};
    if (::lstat(name.constData(), &named) != 0 || named.st_dev != own.st_dev || named.st_ino != own.st_ino)
        return false;
    return ::unlink(name.constData()) == 0;
}

// A few names looked at, however many files the folder holds.
int removeLeftovers(const QString& path)
{
    const QByteArray target = QFile::encodeName(path);
    int removed = 0;
    for (int slot = 0; slot < kSaveTemporaries; ++slot)
        if (removeWhenLeft(temporaryName(target, slot)))
            ++removed;
    return removed;
}

} // namespace

bool isSaveTemporary(const QString& name, const QString& base)
{
    const QString mark = base + QLatin1StringView(kSaveMark);
    for (int slot = 0; slot < kSaveTemporaries; ++slot)
        if (name == mark + QString::number(slot))
            return true;
    return false;
}

int createTemporaryBeside(const QString& path, QByteArray* tempName)
{
    const QByteArray target = QFile::encodeName(path);
    // A name in use is another save's that runs, or a leftover that the
    // clean-up did not take; the next is tried.
    for (int slot = 0; slot < kSaveTemporaries; ++slot) {
        const QByteArray temp = temporaryName(target, slot);
        const int fd = ::open(temp.constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            return -1;
        }
        // The lock tells a save that runs from one that did not end: the
        // system drops it with the process, however that ends. A clean-up
        // may have taken the file in the moment before the lock; then the
        // name is no longer this file's, and another is taken.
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

int removeLeftoverTemporaries(const QString& path)
{
    static QMutex mutex;
    static QSet<QString> done;
    const QString absolute = QFileInfo(path).absoluteFilePath();
    {
        QMutexLocker lock(&mutex);
        if (done.contains(absolute))
            return 0;
        done.insert(absolute);
    }
    return removeLeftovers(absolute);
}

// Written with plain system calls: every byte is checked, because a short
// write (disk full, file-size limit) must fail the save, not commit a
// truncated file.
bool writeFileAtomically(const QString& path, const QByteArray& data, QString* errorText, bool durable)
{
    // Every save looks: the save that did not end may have been another
    // process's, killed while this one ran.
    removeLeftovers(path);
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
