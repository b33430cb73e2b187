#pragma once
// smbd on 127.0.0.1 port 445 for the remote time of day, as the platform
// notes describe it: a private smb.conf in a temporary folder, every Samba
// folder and a tdbsam user database inside it, one user added with
// smbpasswd, then "smbd -s <conf> -D". Port 445 needs root. ctest keeps the
// programs that start it from running at the same time.
#include "support/testmain.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpSocket>
#include <QTest>
#include <QUuid>

#include <csignal>
#include <sys/types.h>
#include <unistd.h>

namespace rln::test {

inline bool port445Answers(const QString& address)
{
    QTcpSocket s;
    s.connectToHost(address, 445);
    return s.waitForConnected(300);
}

// smbd on 127.0.0.1 port 445 with everything in a temporary folder: its
// configuration, its state and a tdbsam user database holding one user.
class SmbdPeer {
public:
    QString user = QStringLiteral("root");   // a user the system knows, as smbpasswd requires
    QString password = QStringLiteral("Rln-") + QUuid::createUuid().toString(QUuid::Id128).left(16);
    QString error;

    bool start()
    {
        if (geteuid() != 0) {
            error = QStringLiteral("smbd must listen on port 445, which needs root");
            return false;
        }
        const QString smbd = QStandardPaths::findExecutable(QStringLiteral("smbd"), {QStringLiteral("/usr/sbin"), QStringLiteral("/sbin")});
        const QString smbpasswd = QStandardPaths::findExecutable(QStringLiteral("smbpasswd"));
        if (smbd.isEmpty() || smbpasswd.isEmpty()) {
            error = QStringLiteral("smbd or smbpasswd is missing (scripts/deps.sh installs samba)");
            return false;
        }
        if (port445Answers(QStringLiteral("127.0.0.1"))) {
            error = QStringLiteral("something already listens on 127.0.0.1 port 445");
            return false;
        }
        m_dir = test::tempRoot() + QStringLiteral("/smbd");
        QDir(m_dir).removeRecursively();
        for (const char* sub : {"lock", "state", "cache", "private", "pid", "log", "ncalrpc"})
            QDir().mkpath(m_dir + QLatin1Char('/') + QLatin1String(sub));
        m_conf = m_dir + QStringLiteral("/smb.conf");
        QFile conf(m_conf);
        if (!conf.open(QIODevice::WriteOnly))
            return false;
        const QString d = m_dir;
        conf.write(QStringLiteral("[global]\n"
                                  "  server role = standalone server\n"
                                  "  interfaces = lo\n"
                                  "  bind interfaces only = yes\n"
                                  "  smb ports = 445\n"
                                  "  disable netbios = yes\n"
                                  "  passdb backend = tdbsam:%1/private/passdb.tdb\n"
                                  "  lock directory = %1/lock\n"
                                  "  state directory = %1/state\n"
                                  "  cache directory = %1/cache\n"
                                  "  private dir = %1/private\n"
                                  "  pid directory = %1/pid\n"
                                  "  ncalrpc dir = %1/ncalrpc\n"
                                  "  log file = %1/log/log.%m\n"
                                  "  load printers = no\n"
                                  "  printcap name = /dev/null\n")
                       .arg(d)
                       .toUtf8());
        conf.close();

        QProcess add;
        add.start(smbpasswd, {QStringLiteral("-c"), m_conf, QStringLiteral("-s"), QStringLiteral("-a"), user});
        add.write((password + QLatin1Char('\n') + password + QLatin1Char('\n')).toUtf8());
        add.closeWriteChannel();
        if (!add.waitForFinished(20000) || add.exitCode() != 0) {
            error = QStringLiteral("smbpasswd failed: ") + QString::fromLocal8Bit(add.readAllStandardError());
            return false;
        }
        QProcess daemon;
        daemon.start(smbd, {QStringLiteral("-s"), m_conf, QStringLiteral("-D")});
        if (!daemon.waitForFinished(20000) || daemon.exitCode() != 0) {
            error = QStringLiteral("smbd did not start: ") + QString::fromLocal8Bit(daemon.readAllStandardError());
            return false;
        }
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 20000) {
            if (port445Answers(QStringLiteral("127.0.0.1")))
                return true;
            QTest::qWait(100);
        }
        error = QStringLiteral("smbd does not answer on 127.0.0.1 port 445");
        return false;
    }

    void stop()
    {
        if (m_dir.isEmpty())
            return;
        // smbd and the RPC daemon it started, each by the id in its pid file.
        for (const char* name : {"smbd.pid", "samba-dcerpcd.pid"}) {
            QFile f(m_dir + QStringLiteral("/pid/") + QLatin1String(name));
            if (!f.open(QIODevice::ReadOnly))
                continue;
            const pid_t pid = pid_t(f.readAll().trimmed().toLong());
            if (pid > 1)
                ::kill(pid, SIGTERM);
        }
        QElapsedTimer t;
        t.start();
        while (port445Answers(QStringLiteral("127.0.0.1")) && t.elapsed() < 10000)
            QTest::qWait(100);
        m_dir.clear();
    }

    QString logFolder() const { return m_dir + QStringLiteral("/log"); }

private:
    QString m_dir;
    QString m_conf;
};

} // namespace rln::test
