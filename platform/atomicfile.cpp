#include "platform/atomicfile.h"

#include <QFile>
#include <QFileInfo>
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

// Written with plain system calls: every byte is checked, because a short
// write (disk full, file-size limit) must fail the save, not commit a
// truncated file.
bool writeFileAtomically(const QString& path, const QByteArray& data, QString* errorText, bool durable)
{
    const QByteArray target = QFile::encodeName(path);
    QByteArray temp = target + ".XXXXXX";
    const int fd = mkstemp(temp.data());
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
