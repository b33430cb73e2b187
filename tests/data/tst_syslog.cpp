// The syslog sender: the exact datagram for each event type, the server
// text with its port, one socket for the program, and the failures that give
// False. Datagrams go only to a receiver of the test on loopback.
#include "data/globals.h"
#include "data/syslog.h"
#include "data/value.h"
#include "support/fileutil.h"
#include "support/recorders.h"
#include "support/testmain.h"

#include <QFile>
#include <QNetworkDatagram>
#include <QScopeGuard>
#include <QTest>
#include <QUdpSocket>

using namespace rln;

namespace {

// Reads the first pending datagram, sized exactly from pendingDatagramSize, after waiting at most
// 2 s. If none arrives it returns a marker, so the comparison fails with readable output instead
// of a bare timeout.
QByteArray receive(QUdpSocket& s)
{
    if (!s.hasPendingDatagrams() && !s.waitForReadyRead(2000))
        return QByteArray("<nothing>");
    QByteArray d(int(s.pendingDatagramSize()), '\0');
    s.readDatagram(d.data(), d.size());
    return d;
}

} // namespace

class TestSyslog : public QObject {
    Q_OBJECT

private slots:
    // Names resolve from a hosts file of the test, so no name server is asked.
    void initTestCase()
    {
        const QString hosts = test::tempRoot() + QStringLiteral("/hosts");
        test::writeBytes(hosts, "127.0.0.1 localhost\n"
                                "127.0.0.7 loghost.test loghost\n"
                                "127.0.0.8 loghost.test\n");
        qputenv("RALLION_HOSTS_FILE", QFile::encodeName(hosts));
    }

    // Removes the hosts override, so that later code does not resolve through the test file.
    void cleanupTestCase() { qunsetenv("RALLION_HOSTS_FILE"); }

    void init()
    {
        test::resetState();
        // Drops the shared sender socket, so every test starts with no socket and traces its own
        // init.
        resetSyslog();
    }

    void datagramCarriesThePriorityTagAndText_data()
    {
        QTest::addColumn<qint16>("type");
        QTest::addColumn<QByteArray>("expected");
        // The tag is facility 12 times 8, which is 96, plus the syslog severity. Type 4 maps to
        // informational (6, giving 102), type 2 to warning (4, giving 100) and type 1 to error (3,
        // giving 99).
        QTest::newRow("information") << qint16(4) << QByteArray("<102> Rallion: Info    clock set on pc-one");
        QTest::newRow("warning") << qint16(2) << QByteArray("<100> Rallion: Info    clock set on pc-one");
        QTest::newRow("error") << qint16(1) << QByteArray("<99> Rallion: Info    clock set on pc-one");
    }

    void datagramCarriesThePriorityTagAndText()
    {
        QFETCH(qint16, type);
        QFETCH(QByteArray, expected);
        QUdpSocket receiver;
        // Port 0 lets the system pick a free port, which then goes into the server text.
        QVERIFY(receiver.bind(QHostAddress::LocalHost, 0));
        const QString server = QStringLiteral("127.0.0.1:") + QString::number(receiver.localPort());
        QVERIFY(SendSyslog(QStringLiteral("Info    clock set on pc-one"), QStringLiteral("Rallion"), server, 12, type));
        QCOMPARE(receive(receiver), expected);
        QVERIFY(!receiver.waitForReadyRead(100)); // one datagram, nothing more
    }

    void singleByteCodePage()
    {
        QUdpSocket receiver;
        QVERIFY(receiver.bind(QHostAddress::LocalHost, 0));
        const QString server = QStringLiteral("127.0.0.1:") + QString::number(receiver.localPort());
        QVERIFY(SyslogSendUDP(QStringLiteral("caf\u00e9"), QStringLiteral("RLNsrvc"), QStringLiteral("TS"), server, 13));
        // é leaves as the single byte 0xE9, not as two UTF-8 bytes. With a host field there is no
        // space after the tag, whereas SendSyslog's form puts one there. Priority 13 is passed
        // straight through.
        QCOMPARE(receive(receiver), QByteArray("<13>TS RLNsrvc: caf\xe9"));
    }

    void hostNamesAndIPv6()
    {
        QUdpSocket v4;
        QVERIFY(v4.bind(QHostAddress::LocalHost, 0));
        // Resolves "localhost" through the test's hosts file. The IPv6 half is skipped when the
        // machine has no IPv6 loopback.
        QVERIFY(SendSyslog(QStringLiteral("by name"), QStringLiteral("t"), QStringLiteral("localhost:") + QString::number(v4.localPort()),
                           12, 4));
        QCOMPARE(receive(v4), QByteArray("<102> t: by name"));

        QUdpSocket v6;
        if (!v6.bind(QHostAddress::LocalHostIPv6, 0))
            QSKIP("no IPv6 loopback here");
        QVERIFY(SendSyslog(QStringLiteral("v6"), QStringLiteral("t"), QStringLiteral("[::1]:") + QString::number(v6.localPort()), 12, 4));
        QCOMPARE(receive(v6), QByteArray("<102> t: v6"));
    }

    void serverTextNamesAddressAndPort_data()
    {
        QTest::addColumn<QString>("server");
        QTest::addColumn<QString>("address");
        QTest::addColumn<int>("port");
        // Without a port the default 514 is used. An IPv6 address needs brackets to carry a port,
        // so a bare "::1" is read entirely as the address. Blanks around the text are trimmed.
        QTest::newRow("address alone") << "127.0.0.1" << "127.0.0.1" << 514;
        QTest::newRow("address and port") << "127.0.0.1:20514" << "127.0.0.1" << 20514;
        QTest::newRow("IPv6 alone") << "::1" << "::1" << 514;
        QTest::newRow("IPv6 and port") << "[::1]:1514" << "::1" << 1514;
        QTest::newRow("blanks around") << " 127.0.0.2 " << "127.0.0.2" << 514;
        QTest::newRow("name alone") << "localhost" << "127.0.0.1" << 514;
        QTest::newRow("name: its first address") << "loghost.test:1514" << "127.0.0.7" << 1514;
        QTest::newRow("alias") << "LOGHOST" << "127.0.0.7" << 514;
    }

    void serverTextNamesAddressAndPort()
    {
        QFETCH(QString, server);
        QFETCH(QString, address);
        QFETCH(int, port);
        const auto [a, p] = syslogTarget(server);
        QCOMPARE(a, QHostAddress(address));
        QCOMPARE(int(p), port);
    }

    void emptyServerSendsNothing()
    {
        test::TraceCapture trace;
        // An empty server fails before any socket is opened, as the check below confirms.
        QVERIFY(!SendSyslog(QStringLiteral("x"), QStringLiteral("t"), QString(), 12, 4));
        QVERIFY(!syslogSocketReady());
        QVERIFY(trace.lines().contains(QStringLiteral("No Target IP address or Hostname specified -  No message sent")));
    }

    void oneSocketForTheProgram()
    {
        test::TraceCapture trace;
        QUdpSocket receiver;
        QVERIFY(receiver.bind(QHostAddress::LocalHost, 0));
        const QString server = QStringLiteral("127.0.0.1:") + QString::number(receiver.localPort());
        QVERIFY(SendSyslog(QStringLiteral("one"), QStringLiteral("t"), server, 12, 4));
        QVERIFY(SendSyslog(QStringLiteral("two"), QStringLiteral("t"), server, 12, 4));
        QCOMPARE(receive(receiver), QByteArray("<102> t: one"));
        QCOMPARE(receive(receiver), QByteArray("<102> t: two"));
        // The second send reuses the socket the first one created, so init is traced only once.
        QCOMPARE(trace.lines().count(QStringLiteral("Syslog init OK")), 1);
        QVERIFY(trace.lines().contains(QStringLiteral("syslog : Message:_<102> t: two_ Sent OK.")));
    }

    // With a bind address every message leaves from it, not only the first
    // (the socket is closed after each one).
    void everyMessageLeavesFromTheBindAddress()
    {
        QUdpSocket receiver;
        QVERIFY(receiver.bind(QHostAddress::LocalHost, 0));
        const QString server = QStringLiteral("127.0.0.1:") + QString::number(receiver.localPort());
        // The scope guard clears the variable even when a QVERIFY returns from the test early.
        qputenv("RALLION_BIND_ADDRESS", "127.0.0.5");
        const auto restore = qScopeGuard([] { qunsetenv("RALLION_BIND_ADDRESS"); });
        for (const char* text : {"one", "two", "three"})
            QVERIFY(SendSyslog(QString::fromLatin1(text), QStringLiteral("t"), server, 12, 4));
        for (const char* text : {"one", "two", "three"}) {
            QVERIFY(receiver.hasPendingDatagrams() || receiver.waitForReadyRead(5000));
            const QNetworkDatagram d = receiver.receiveDatagram();
            QCOMPARE(d.data(), QByteArray("<102> t: ") + text);
            QCOMPARE(d.senderAddress(), QHostAddress(QStringLiteral("127.0.0.5")));
        }
    }

    // An IPv4 bind address does not hold for a server on IPv6: each message
    // goes out unbound.
    void ipv6ServerWithAnIPv4BindAddress()
    {
        QUdpSocket receiver;
        if (!receiver.bind(QHostAddress::LocalHostIPv6, 0))
            QSKIP("no IPv6 loopback here");
        const QString server = QStringLiteral("[::1]:") + QString::number(receiver.localPort());
        qputenv("RALLION_BIND_ADDRESS", "127.0.0.5");
        const auto restore = qScopeGuard([] { qunsetenv("RALLION_BIND_ADDRESS"); });
        QVERIFY(SendSyslog(QStringLiteral("one"), QStringLiteral("t"), server, 12, 4));
        QVERIFY(SendSyslog(QStringLiteral("two"), QStringLiteral("t"), server, 12, 4));
        QCOMPARE(receive(receiver), QByteArray("<102> t: one"));
        QCOMPARE(receive(receiver), QByteArray("<102> t: two"));
    }

    void failuresGiveFalse_data()
    {
        QTest::addColumn<QString>("server");
        // 70000 lies above the largest UDP port, 65535. ":20514" gives a port but no host.
        QTest::newRow("port out of range") << QStringLiteral("127.0.0.1:70000");
        QTest::newRow("port not a number") << QStringLiteral("127.0.0.1:syslog");
        QTest::newRow("name that does not resolve") << QStringLiteral("no-such-host.test");
        QTest::newRow("name that does not resolve, with port") << QStringLiteral("no-such-host.test:20514");
        QTest::newRow("no host") << QStringLiteral(":20514");
    }

    void failuresGiveFalse()
    {
        QFETCH(QString, server);
        test::TraceCapture trace;
        QVERIFY(!SendSyslog(QStringLiteral("x"), QStringLiteral("t"), server, 12, 4));
        QVERIFY(trace.contains(QStringLiteral("Error sending syslog: ")));
        // A failed send must clear the error number rather than leave it set.
        QCOMPARE(data::gErr.number, 0); // nothing left pending
    }

    void unresolvedNameIsReportedAsHostNotFound()
    {
        try {
            syslogTarget(QStringLiteral("no-such-host.test"));
            QFAIL("resolved");
        } catch (const RuntimeError& e) {
            // An unresolved name throws error 11001, with the name appended to the description.
            QCOMPARE(e.number(), 11001);
            QCOMPARE(e.description(), QStringLiteral("Host not found: no-such-host.test"));
        }
    }
};

RLN_TEST_MAIN(TestSyslog)
#include "tst_syslog.moc"
