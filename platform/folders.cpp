#include "platform/folders.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstring>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace rln::platform {

QString programFolder()
{
    const QByteArray home = qgetenv("RALLION_HOME");
    if (!home.isEmpty()) {
        QString p = QDir::cleanPath(QString::fromLocal8Bit(home));
        return p;
    }
    if (QCoreApplication::instance())
        return QDir::cleanPath(QCoreApplication::applicationDirPath());
    // Before the application object exists: read the link of our own executable.
    return QFileInfo(programFile()).absolutePath();
}

QString programFile()
{
    if (QCoreApplication::instance())
        return QCoreApplication::applicationFilePath();
    return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
}

QString besideProgram(const QString& fileName)
{
    return programFolder() + QLatin1Char('/') + fileName;
}

QString fromStoredPath(const QString& path)
{
    QString p = path;
    p.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return p;
}

QString configFolder()
{
    const QByteArray xdg = qgetenv("XDG_CONFIG_HOME");
    if (!xdg.isEmpty())
        return QString::fromLocal8Bit(xdg);
    return QDir::homePath() + QStringLiteral("/.config");
}

QString runtimeFolder()
{
    // An explicit folder wins: tests run as root too, and must not meet a
    // real service in /run/rallion.
    const QByteArray own = qgetenv("RALLION_RUNTIME_DIR");
    if (!own.isEmpty())
        return QDir::cleanPath(QString::fromLocal8Bit(own));
    if (geteuid() == 0)
        return QStringLiteral("/run/rallion");
    const QByteArray xdg = qgetenv("XDG_RUNTIME_DIR");
    if (!xdg.isEmpty())
        return QString::fromLocal8Bit(xdg) + QStringLiteral("/rallion");
    // Not in the shared temporary folder: another user could make the
    // folder there first and so keep both programs from starting. In the
    // user's home nobody else can.
    return homeFolder() + QStringLiteral("/.rallion/run");
}

QString homeFolder()
{
    const QByteArray home = qgetenv("HOME");
    if (home.startsWith('/'))
        return QDir::cleanPath(QString::fromLocal8Bit(home));
    const passwd* entry = ::getpwuid(::geteuid());
    return entry && entry->pw_dir && entry->pw_dir[0] == '/' ? QDir::cleanPath(QString::fromLocal8Bit(entry->pw_dir))
                                                             : QString();
}

namespace {

// Creates the folder and the missing ones above it, none of them writable by
// group or others whatever the umask.
void makeFolders(const QString& folder)
{
    const QString up = QFileInfo(folder).absolutePath();
    if (up != folder && !QFileInfo::exists(up))
        makeFolders(up);
    ::mkdir(QFile::encodeName(folder).constData(), 0755);
}

bool othersMayWrite(const struct stat& st) { return st.st_mode & (S_IWGRP | S_IWOTH); }

} // namespace

bool ensureRuntimeFolder(QString* why)
{
    const QString folder = runtimeFolder();
    if (!folder.startsWith(QLatin1Char('/'))) {
        if (why)
            *why = QStringLiteral("no runtime folder: neither XDG_RUNTIME_DIR nor a home folder is known");
        return false;
    }
    // Whoever may write the folder above may rename ours away and put his
    // own in its place, after our look at it. A shared one with the sticky
    // bit (as the temporary folder) lets him rename only his own.
    const QString parent = QFileInfo(folder).absolutePath();
    makeFolders(parent);
    struct stat up{};
    if (::stat(QFile::encodeName(parent).constData(), &up) != 0 || !S_ISDIR(up.st_mode)) {
        if (why)
            *why = parent + QStringLiteral(" is not a folder");
        return false;
    }
    if ((up.st_uid != ::geteuid() && up.st_uid != 0) || (othersMayWrite(up) && !(up.st_mode & S_ISVTX))) {
        if (why)
            *why = parent + QStringLiteral(", the folder above it, belongs to another user or others may write it");
        return false;
    }
    const QByteArray native = QFile::encodeName(folder);
    if (::mkdir(native.constData(), 0755) != 0 && errno != EEXIST) {
        if (why)
            *why = QStringLiteral("cannot create ") + folder + QStringLiteral(": ")
                + QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    struct stat st{};
    if (::lstat(native.constData(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        if (why)
            *why = folder + QStringLiteral(" is not a folder");
        return false;
    }
    if (st.st_uid != ::geteuid() || othersMayWrite(st)) {
        if (why)
            *why = folder + QStringLiteral(" belongs to another user or others may write it");
        return false;
    }
    return true;
}

} // namespace rln::platform
