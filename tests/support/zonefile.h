#pragma once
// A zone file of the test's own for the clock layer to follow as the
// system's zone (followSystemZone): TZ is unset while it lives, as on a
// system that names no zone, and put back afterwards, the following ended.
#include "platform/clock.h"
#include "support/testmain.h"

#include <QDir>
#include <QFile>
#include <QString>
#include <cstdio>
#include <ctime>

namespace rln::test {

class ZoneFile {
public:
    // The system's zone data for a zone name ("Europe/Berlin").
    static QString zoneinfo(const QString& zone) { return QStringLiteral("/usr/share/zoneinfo/") + zone; }
    // Whether this machine has the zone data (tzdata).
    static bool available() { return QFile::exists(zoneinfo(QStringLiteral("Europe/Berlin"))); }

    explicit ZoneFile(const QString& zone)
        : m_tz(qgetenv("TZ")), m_hadTz(qEnvironmentVariableIsSet("TZ")),
          m_dir(tempRoot() + QStringLiteral("/zone")), m_path(m_dir + QStringLiteral("/localtime"))
    {
        qunsetenv("TZ");
        QDir(m_dir).removeRecursively();
        m_ok = QDir().mkpath(m_dir) && QFile::copy(zoneinfo(zone), m_path);
    }
    ~ZoneFile()
    {
        platform::clock::stopFollowingSystemZone();
        if (m_hadTz)
            qputenv("TZ", m_tz);
        tzset();
    }
    ZoneFile(const ZoneFile&) = delete;
    ZoneFile& operator=(const ZoneFile&) = delete;

    bool ok() const { return m_ok; }
    QString path() const { return m_path; }

    // Replaced by a rename into place, as a link or a package update
    // replaces it.
    bool replaceWith(const QString& zone) const
    {
        const QString next = m_path + QStringLiteral(".new");
        QFile::remove(next);
        return QFile::copy(zoneinfo(zone), next)
            && std::rename(QFile::encodeName(next).constData(), QFile::encodeName(m_path).constData()) == 0;
    }

private:
    QByteArray m_tz;
    bool m_hadTz;
    QString m_dir;
    QString m_path;
    bool m_ok = false;
};

} // namespace rln::test
