#pragma once
// Names resolve from a hosts file of the test's folder alone while one of
// these lives (RALLION_HOSTS_FILE), so that no test asks a name server.
#include "support/testmain.h"

#include <QByteArray>
#include <QFile>
#include <QString>

namespace rln::test {

class HostsFile {
public:
    explicit HostsFile(const QByteArray& content)
    {
        m_path = tempRoot() + QStringLiteral("/hosts");
        QFile f(m_path);
        if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            f.write(content);
        qputenv("RALLION_HOSTS_FILE", QFile::encodeName(m_path));
    }
    ~HostsFile() { qunsetenv("RALLION_HOSTS_FILE"); }
    HostsFile(const HostsFile&) = delete;
    HostsFile& operator=(const HostsFile&) = delete;

private:
    QString m_path;
};

} // namespace rln::test
