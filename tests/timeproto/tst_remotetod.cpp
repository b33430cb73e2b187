// The remote time of day against Samba's smbd, started by the test on
// loopback with a private configuration and user database; the account from
// the per-user store, whose password never reaches the trace; and the texts of
// the platform's error codes.
#include "data/globals.h"
#include "support/recorders.h"
#include "support/testmain.h"
#include "timeproto/remotetod.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QTcpSocket>
#include <QTest>
#include <QUuid>

#include <csignal>
#include <sys/types.h>
#include <unistd.h>

using namespace rln;

namespace {

bool port445Answers(const QString& address)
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

qint64 secondsFromNow(const TIME_OF_DAY_INFO& r)
{
    const QDateTime remote(QDate(int(r.year), int(r.month), int(r.day)), QTime(int(r.hours), int(r.mins), int(r.secs)), Qt::UTC);
    return QDateTime::currentDateTimeUtc().secsTo(remote);
}

} // namespace

class TestRemoteTod : public QObject {
    Q_OBJECT

    SmbdPeer m_smbd;
    bool m_smbdUp = false;

    void requireSmbd()
    {
        if (!m_smbdUp)
            QSKIP(qPrintable(QStringLiteral("no smbd peer: ") + m_smbd.error));
    }

private slots:
    void initTestCase()
    {
        m_smbdUp = m_smbd.start();
        // Only a missing root keeps the peer away; anything else is a fault.
        if (!m_smbdUp && geteuid() == 0)
            QFAIL(qPrintable(m_smbd.error));
    }

    void cleanupTestCase() { m_smbd.stop(); }

    void init() { test::resetState(); }

    void readsTheServersTimeOfDay_data()
    {
        QTest::addColumn<QString>("server");
        QTest::newRow("plain address") << "127.0.0.1";
        QTest::newRow("with backslashes") << "\\\\127.0.0.1";
    }

    void readsTheServersTimeOfDay()
    {
        QFETCH(QString, server);
        requireSmbd();
        QVERIFY(save_remote_tod_credentials({m_smbd.user, m_smbd.password, QString()}));
        TIME_OF_DAY_INFO record;
        QVERIFY(GetRemoteTOD(server, record));
        // smbd serves the machine's real clock, in UTC.
        QVERIFY2(qAbs(secondsFromNow(record)) <= 3, qPrintable(QString::number(secondsFromNow(record))));
        QVERIFY(record.month >= 1 && record.month <= 12);
        QCOMPARE(qint64(record.elapsedt),
                 QDateTime(QDate(int(record.year), int(record.month), int(record.day)),
                           QTime(int(record.hours), int(record.mins), int(record.secs)), Qt::UTC)
                     .toSecsSinceEpoch());
    }

    void wrongPasswordFailsAndTheTraceHoldsNoPassword()
    {
        requireSmbd();
        const QString wrong = QStringLiteral("Wrong-") + QUuid::createUuid().toString(QUuid::Id128).left(12);
        test::TraceCapture trace;
        QVERIFY(save_remote_tod_credentials({m_smbd.user, wrong, QString()}));
        TIME_OF_DAY_INFO record;
        record.year = 1999;
        QVERIFY(!GetRemoteTOD(QStringLiteral("127.0.0.1"), record));
        QCOMPARE(record.year, 0u);
        QCOMPARE(record.elapsedt, 0u);
        QVERIFY2(trace.text().contains(QStringLiteral("Error in NetRemoteTOD, Server: 127.0.0.1  ")), qPrintable(trace.text()));
        QVERIFY(!trace.text().contains(wrong));

        // A successful call leaves no trace of the password either.
        QVERIFY(save_remote_tod_credentials({m_smbd.user, m_smbd.password, QString()}));
        QVERIFY(GetRemoteTOD(QStringLiteral("127.0.0.1"), record));
        QVERIFY(!trace.text().contains(m_smbd.password));
        QVERIFY(!trace.text().contains(wrong));
    }

    void passwordIsIgnoredWhileTheStoreIsOpenToOthers()
    {
        requireSmbd();
        test::TraceCapture trace;
        QVERIFY(save_remote_tod_credentials({m_smbd.user, m_smbd.password, QString()}));
        QVERIFY(QFile::setPermissions(per_user_store_path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                                                 | QFileDevice::ReadGroup | QFileDevice::ReadOther));
        const auto credentials = remote_tod_credentials();
        QCOMPARE(credentials.user, m_smbd.user);
        QCOMPARE(credentials.password, QString());
        QVERIFY(trace.text().contains(QStringLiteral("password ignored")));
        TIME_OF_DAY_INFO record;
        QVERIFY(!GetRemoteTOD(QStringLiteral("127.0.0.1"), record));
        QVERIFY(!trace.text().contains(m_smbd.password));
    }

    void noServerOnTheAddress()
    {
        // Nothing listens on 127.0.0.9: the call fails and says so.
        test::TraceCapture trace;
        TIME_OF_DAY_INFO record;
        QVERIFY(!GetRemoteTOD(QStringLiteral("127.0.0.9"), record));
        QCOMPARE(record.year, 0u);
        QVERIFY(trace.text().contains(QStringLiteral("Error in NetRemoteTOD, Server: 127.0.0.9  ")));
    }

    void storingTheAccountKeepsTheStorePrivate()
    {
        QVERIFY(save_remote_tod_credentials({QStringLiteral("timeuser"), QStringLiteral("s3cret"), QStringLiteral("WG")}));
        const QString path = per_user_store_path();
        QCOMPARE(path, qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/Rallion/Rallion.ini"));
        const auto privateOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
        QCOMPARE(QFileInfo(path).permissions() & ~(QFileDevice::ReadUser | QFileDevice::WriteUser), privateOnly);
        // Another writer of the store (the options) keeps it private.
        {
            QSettings other(path, QSettings::IniFormat);
            other.setValue(QStringLiteral("Options/TCPPort"), QStringLiteral("1001"));
        }
        QCOMPARE(QFileInfo(path).permissions() & ~(QFileDevice::ReadUser | QFileDevice::WriteUser), privateOnly);
        const auto back = remote_tod_credentials();
        QCOMPARE(back.user, QStringLiteral("timeuser"));
        QCOMPARE(back.password, QStringLiteral("s3cret"));
        QCOMPARE(back.workgroup, QStringLiteral("WG"));
    }

    void errorTexts_data()
    {
        QTest::addColumn<qint32>("code");
        QTest::addColumn<QString>("text");
        QTest::newRow("0") << 0 << "The operation completed successfully.  ERROR_SUCCESS";
        QTest::newRow("5") << 5 << "Access is denied.  ERROR_ACCESS_DENIED";
        QTest::newRow("53") << 53 << "The network path was not found.  ERROR_BAD_NETPATH";
        QTest::newRow("86") << 86 << "The specified network password is not correct.  ERROR_INVALID_PASSWORD";
        QTest::newRow("6118") << 6118
                              << "The list of servers for this domain or workgroup is not currently available. "
                                 "ERROR_NO_BROWSER_SERVERS_FOUND";
        QTest::newRow("35, not listed") << 35 << "Other error: 35";
        QTest::newRow("negative") << -1 << "Other error: -1";
    }

    void errorTexts()
    {
        QFETCH(qint32, code);
        QFETCH(QString, text);
        QCOMPARE(win32_error_text(code), text);
    }
};

RLN_TEST_MAIN(TestRemoteTod)
#include "tst_remotetod.moc"
