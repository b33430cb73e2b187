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
        const int fd = mkstemp(temp.data());
        if (fd < 0)
            return -1;
        const QString suffix = QFile::decodeName(temp.mid(target.size()));
        if (temporarySuffix(base + suffix, base)) {
            *tempName = temp;
            return fd;
        }
        ::close(fd);
        ::unlink(temp.constData());
    }
    errno = EEXIST;
    return -1;
}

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
    const QString base = target.fileName();
    const QDir folder = target.absoluteDir();
    const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-60);
    int removed = 0;
    // Names are matched by temporarySuffix alone: a wildcard filter would
    // compile a regular expression on the way to the first answer.
    const QFileInfoList entries = folder.entryInfoList(QDir::Files | QDir::Hidden);
    for (const QFileInfo& entry : entries) {
        if (!temporarySuffix(entry.fileName(), base) || entry.isSymLink() || entry.ownerId() != ::geteuid()
            || entry.lastModified().toUTC() > before)
            continue;
        if (QFile::remove(entry.absoluteFilePath()))
            ++removed;
    }
    return removed;
}

// Written with plain system calls: every byte is checked, because a short
// write (disk full, file-size limit) must fail the save, not commit a
// truncated file.
bool writeFileAtomically(const QString& path, const QByteArray& data, QString* errorText, bool durable)
{
    removeLeftoverTemporaries(path);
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
