/*
 * Runs a private slapd for one test: start writes slapd.conf into a fresh folder, launches slapd
 * on a reserved loopback port and a local socket, polls with ldapsearch until it answers, then
 * adds the suffix and the Computers unit. Entries are added and removed with ldapadd and
 * ldapdelete bound as the rootdn, and each failing step leaves its reason in error; stop, also run
 * by the destructor, resumes a paused slapd before ending it.
 */
#pragma once
// OpenLDAP's slapd as the domain's directory, on 127.0.0.1 and a free port,
// with a private configuration and database in the test's folder: the stock
// schemas (and Active Directory's computer class), the suffix
// dc=example,dc=test, anonymous read access, and the computers a test adds.
#include "support/ports.h"
#include "support/process.h"
#include "support/testmain.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHostAddress>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTest>
#include <QUrl>
#include <csignal>

namespace rln::test {

class SlapdPeer {
public:
    static inline const QString kSuffix = QStringLiteral("dc=example,dc=test");
    static inline const QString kComputers = QStringLiteral("ou=Computers,dc=example,dc=test");
    static inline const QString kAdmin = QStringLiteral("cn=admin,dc=example,dc=test");
    static inline const QString kAdminPassword = QStringLiteral("secret");
    // The reason of the last failure; start and tool set it and nothing clears it, so it may
    // describe an earlier step.
    QString error;

    ~SlapdPeer() { stop(); }

    // limits: further global lines of slapd.conf ("sizelimit ...").
    bool start(const QString& name = QStringLiteral("slapd"), const QString& limits = QString())
    {
        // With a path list given, findExecutable searches only /usr/sbin for slapd, while ldapadd
        // is looked up in PATH.
        const QString slapd = QStandardPaths::findExecutable(QStringLiteral("slapd"), {QStringLiteral("/usr/sbin")});
        if (slapd.isEmpty() || QStandardPaths::findExecutable(QStringLiteral("ldapadd")).isEmpty()) {
            error = QStringLiteral("slapd or ldapadd is missing (scripts/deps.sh installs slapd and ldap-utils)");
            return false;
        }
        m_dir = tempRoot() + QLatin1Char('/') + name;
        // Removing the folder first makes each start begin with an empty database, even when an
        // earlier run under the same name left one.
        QDir(m_dir).removeRecursively();
        QDir().mkpath(m_dir + QStringLiteral("/db"));
        QString conf = QStringLiteral("include /etc/ldap/schema/core.schema\n"
                                      "include /etc/ldap/schema/cosine.schema\n"
                                      "include /etc/ldap/schema/inetorgperson.schema\n"
                                      "include /etc/ldap/schema/nis.schema\n"
                                      "include /etc/ldap/schema/msuser.schema\n"
                                      "pidfile %1/slapd.pid\n"
                                      "argsfile %1/slapd.args\n"
                                      "modulepath /usr/lib/ldap\n"
                                      "moduleload back_mdb\n")
                           .arg(m_dir);
        // The extra lines go before the database section so slapd reads them as global settings.
        if (!limits.isEmpty())
            conf += limits + QLatin1Char('\n');
        // maxsize caps the mdb map at 10 MiB (10485760 bytes), and the access line lets any
        // client, bound or anonymous, read every entry.
        conf += QStringLiteral("database mdb\n"
                               "maxsize 10485760\n"
                               "suffix \"%1\"\n"
                               "rootdn \"%2\"\n"
                               "rootpw %3\n"
                               "directory %4/db\n"
                               "access to * by * read\n")
                    .arg(kSuffix, kAdmin, kAdminPassword, m_dir);
        write(m_dir + QStringLiteral("/slapd.conf"), conf.toUtf8());
        // freeTcpUdpPort locks a file for this port for the rest of the program, so test programs
        // running side by side do not pick it too.
        m_port = freePort();
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        endsWithTest(m_process);
        // -d 0 keeps slapd in the foreground as the child that m_process watches; -h takes both
        // URIs as one space-separated argument.
        m_process.start(slapd, {QStringLiteral("-d"), QStringLiteral("0"), QStringLiteral("-h"),
                                uri() + QStringLiteral("/ ") + ldapiUri(), QStringLiteral("-f"),
                                m_dir + QStringLiteral("/slapd.conf")});
        if (!m_process.waitForStarted(5000)) {
            error = QStringLiteral("slapd did not start");
            return false;
        }
        QElapsedTimer waited;
        waited.start();
        // An anonymous base search of the empty DN succeeds only once slapd answers; until then it
        // is retried every 100 ms, for at most 20 s or until slapd exits.
        while (!tool(QStringLiteral("ldapsearch"), {QStringLiteral("-x"), QStringLiteral("-H"), uri(), QStringLiteral("-s"),
                                                     QStringLiteral("base"), QStringLiteral("-b"), QString()})) {
            if (m_process.state() == QProcess::NotRunning || waited.elapsed() > 20000) {
                error = QStringLiteral("slapd did not answer");
                return false;
            }
            QTest::qWait(100);
        }
        // start succeeds only when the suffix entry and the Computers unit under it are added, the
        // parents of every entry addDevice and addAdComputer make.
        return add(QStringLiteral("dn: %1\nobjectClass: dcObject\nobjectClass: organization\no: Example\ndc: example\n\n"
                                  "dn: %2\nobjectClass: organizationalUnit\nou: Computers\n")
                       .arg(kSuffix, kComputers));
    }

    void stop()
    {
        // A stopped process does not act on SIGTERM until it continues, so resuming first lets
        // endProcess end it without waiting out its five seconds.
        resume();
        endProcess(m_process);
    }
    // Stops the directory where it stands (SIGSTOP): connections are still
    // taken by the system, and nothing is answered until it resumes.
    void pause()
    {
        // m_paused is set only when the signal was sent, so resume sends SIGCONT only after a
        // pause that took effect.
        if (m_process.state() == QProcess::Running && ::kill(pid_t(m_process.processId()), SIGSTOP) == 0)
            m_paused = true;
    }
    void resume()
    {
        if (m_paused && m_process.state() == QProcess::Running)
            ::kill(pid_t(m_process.processId()), SIGCONT);
        m_paused = false;
    }

    QString uri() const { return QStringLiteral("ldap://127.0.0.1:") + QString::number(m_port); }
    // The same directory on a local socket (a protected connection).
    QString ldapiUri() const
    {
        // The socket path is percent-encoded, slashes included, since an ldapi URI carries the
        // path in place of a host.
        return QStringLiteral("ldapi://") + QString::fromLatin1(QUrl::toPercentEncoding(m_dir + QStringLiteral("/ldapi")));
    }
    quint16 port() const { return m_port; }

    // A computer of the stock schemas: its DNS name (none: only its cn).
    bool addDevice(const QString& cn, const QString& dnsName = QString())
    {
        // Without a DNS name the entry has only the device class and cn; with one it also gets
        // domainRelatedObject and associatedDomain.
        QString ldif = QStringLiteral("dn: cn=%1,%2\nobjectClass: device\ncn: %1\n").arg(cn, kComputers);
        if (!dnsName.isEmpty())
            ldif += QStringLiteral("objectClass: domainRelatedObject\nassociatedDomain: %1\n").arg(dnsName);
        return add(ldif);
    }
    // A computer object as Active Directory has it.
    bool addAdComputer(const QString& cn, const QString& dnsHostName)
    {
        return add(QStringLiteral("dn: cn=%1,%2\nobjectClass: computer\ncn: %1\nsn: %1\ndNSHostName: %3\n"
                                  "instanceType: 4\nnTSecurityDescriptor: AA==\nobjectCategory: %2\n")
                       .arg(cn, kComputers, dnsHostName));
    }
    bool removeComputer(const QString& cn)
    {
        return tool(QStringLiteral("ldapdelete"), {QStringLiteral("-x"), QStringLiteral("-H"), uri(), QStringLiteral("-D"),
                                                   kAdmin, QStringLiteral("-w"), kAdminPassword,
                                                   QStringLiteral("cn=%1,%2").arg(cn, kComputers)});
    }

    bool add(const QString& ldif)
    {
        // Every call overwrites the same add.ldif, so adds must not overlap.
        const QString file = m_dir + QStringLiteral("/add.ldif");
        write(file, ldif.toUtf8());
        return tool(QStringLiteral("ldapadd"), {QStringLiteral("-x"), QStringLiteral("-H"), uri(), QStringLiteral("-D"),
                                                kAdmin, QStringLiteral("-w"), kAdminPassword, QStringLiteral("-f"), file});
    }

private:
    // Not a port the system hands out: a client's connection could take it
    // before slapd binds it.
    static quint16 freePort() { return freeTcpUdpPort(); }
    static void write(const QString& path, const QByteArray& text)
    {
        QFile f(path);
        if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            f.write(text);
    }
    bool tool(const QString& program, const QStringList& args)
    {
        QProcess p;
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(program, args);
        // A tool that runs past ten seconds is ended and reported as failed without setting error.
        if (!p.waitForFinished(10000)) {
            endProcess(p);
            return false;
        }
        if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
            // Output and errors are merged, so error carries whatever the tool printed.
            error = program + QStringLiteral(": ") + QString::fromLocal8Bit(p.readAll()).trimmed();
            return false;
        }
        return true;
    }

    QString m_dir;
    bool m_paused = false;
    quint16 m_port = 0;
    QProcess m_process;
};

} // namespace rln::test
