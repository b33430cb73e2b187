/*
 * Answers three local questions: who the effective user is (from the password database), what this
 * computer is called (from gethostname), and which workgroup it is in (from smb.conf, else from
 * DNS). logonDomain chains userName and workstation and chooses between the workgroup and the
 * computer name. Each public function returns false on failure and, when why is given, fills it
 * with the reason.
 */
#include "platform/netinfo.h"

#include <QFile>
#include <QHostInfo>
#include <QTextStream>

#include <cerrno>
#include <cstring>
#include <pwd.h>
#include <unistd.h>
#include <vector>

namespace rln::platform::netinfo {

namespace {

QString smbConfPath()
{
    // An empty variable counts as unset.
    const QByteArray env = qgetenv("RALLION_SMB_CONF");
    return env.isEmpty() ? QStringLiteral("/etc/samba/smb.conf") : QFile::decodeName(env);
}

// The workgroup of smb.conf's [global] section; nullopt-like empty with
// found false when there is no readable file.
bool smbWorkgroup(QString& workgroup)
{
    QFile f(smbConfPath());
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
        return false;
    QTextStream in(&f);
    // Starts in "global", so parameters that come before any section header are read as global
    // ones.
    QString section = QStringLiteral("global");
    // The default holds when the file is readable but does not set the value; a later "workgroup"
    // line overrides an earlier one.
    workgroup = QStringLiteral("WORKGROUP");
    while (!in.atEnd()) {
        const QString line = in.readLine().trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')) || line.startsWith(QLatin1Char(';')))
            continue;
        if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))) {
            // Section names are compared in lower case, so "[Global]" also matches.
            section = line.mid(1, line.size() - 2).trimmed().toLower();
            continue;
        }
        if (section != QLatin1String("global"))
            continue;
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq < 0)
            continue;
        QString key = line.left(eq).trimmed().toLower();
        // Spaces inside the key are dropped, so "work group = X" also sets the workgroup.
        key.remove(QLatin1Char(' '));
        if (key == QLatin1String("workgroup"))
            workgroup = line.mid(eq + 1).trimmed();
    }
    return true;
}

} // namespace

bool userName(QString& name, QString* why)
{
    // sysconf returns -1 when it has no limit to report; in that case a 16 KiB buffer is used
    // instead.
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    if (size <= 0)
        size = 16384;
    std::vector<char> buffer(static_cast<size_t>(size));
    passwd entry{};
    passwd* found = nullptr;
    // A missing entry gives rc 0 with found null; a nonzero rc is an errno value, which strerror
    // turns into text.
    const int rc = getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found);
    if (rc != 0 || !found) {
        if (why)
            *why = rc != 0 ? QString::fromLocal8Bit(std::strerror(rc)) : QStringLiteral("no user entry for this user id");
        return false;
    }
    name = QString::fromLocal8Bit(found->pw_name);
    return true;
}

bool workstation(QString& computer, QString& workgroup, QString* why)
{
    char host[256] = {};
    // Passing size - 1 into a zeroed buffer keeps the name NUL-terminated even if it is truncated.
    if (gethostname(host, sizeof host - 1) != 0) {
        if (why)
            *why = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    // "pc1.example.test" gives "pc1"; a name without dots is kept whole.
    computer = QString::fromLocal8Bit(host).section(QLatin1Char('.'), 0, 0);
    if (!smbWorkgroup(workgroup))
        workgroup = QHostInfo::localDomainName();
    return true;
}

bool logonDomain(QString& domain, QString* why)
{
    QString user;
    if (!userName(user, why))
        return false;
    QString computer;
    QString workgroup;
    if (!workstation(computer, workgroup, why))
        return false;
    const bool domainAccount = user.contains(QLatin1Char('\\')) || user.contains(QLatin1Char('@'));
    domain = domainAccount ? workgroup : computer;
    return true;
}

} // namespace rln::platform::netinfo
