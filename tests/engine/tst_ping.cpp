// Ping and name resolution: the address parser, the resolver (names from a
// hosts file of the test, the system's entries for localhost), the echo of
// 127.0.0.1, the dialog's ping on two labels, and the engine's DoPing with its
// continuations. ctest also runs the no-ICMP-socket case in a private network
// namespace as an unprivileged user.
#include "data/globals.h"
#include "engine/ping.h"
#include "engine/senders.h"
#include "platform/icmp.h"
#include "support/icmpinjector.h"
#include "support/recorders.h"
#include "support/hostsfile.h"
#include "support/testmain.h"
#include "timeproto/enginehost.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTest>
#include <QtEndian>

using namespace rln;

namespace {

QList<int> bytesOf(quint32 address)
{
    const auto* b = reinterpret_cast<const quint8*>(&address);
    return {b[0], b[1], b[2], b[3]};
}

const QByteArray kHosts = "# test names\n"
                          "127.0.0.1   rallion-test-host  rth\n"
                          "127.1.2.3    first-of-two\n"
                          "127.1.2.4    first-of-two\n"
                          "127.1.1.1    wrapped-host\n"
                          "127.9.9.9    other\n"
                          "::1         six-only\n";

// Records what a sender asks of its owner, in order.
struct HookLog {
    // Each hook appends one short line, and the tests compare the whole list, so both the order
    // and the number of calls a sender makes are checked.
    QStringList calls;
    // Every lambda captures this, so the HookLog must outlive any sender built from the returned
    // hooks; each test keeps both on its stack in that order.
    SenderHooks hooks()
    {
        SenderHooks h;
        h.setSendTick = [this](qint32) { calls << QStringLiteral("tick"); };
        // Returning true tells the sender that the icon was set.
        h.set_tree_icon = [this](const QString& key, ClientMark mark) {
            calls << QStringLiteral("icon ") + key + QLatin1Char(' ') + client_mark_name(mark);
            return true;
        };
        h.client_data_arrived = [this](const QString& key) { calls << QStringLiteral("arrived ") + key; };
        h.log_failure = [this](const std::optional<QString>& key) {
            calls << (key ? QStringLiteral("failure ") + *key : QStringLiteral("failure"));
        };
        h.pingAnswered = [this](const QString& key) { calls << QStringLiteral("action ") + key + QStringLiteral(" 0K"); };
        h.releaseTimeset = [this] { calls << QStringLiteral("release"); };
        h.ReloadMode = [this] { calls << QStringLiteral("reload"); };
        // The time-out is recorded with its value, so a test can check the exact number the sender
        // arms, as in "arm 2000".
        h.armTimeout = [this](int ms) { calls << QStringLiteral("arm ") + QString::number(ms); };
        h.disarmTimeout = [this] { calls << QStringLiteral("disarm"); };
        return h;
    }
};

// The ICMP socket must open wherever these tests run; say why when it cannot.
#define REQUIRE_ICMP()                                                  \
    do {                                                                \
        QVERIFY2(icmp_open() != 0, qPrintable(icmp_open_failure()));    \
    } while (0)

} // namespace

class TestPing : public QObject {
    Q_OBJECT

private slots:
    // Runs before every test function and clears the hosts-file variable in case an earlier test
    // left it set.
    void init()
    {
        test::resetState();
        qunsetenv("RALLION_HOSTS_FILE");
    }

    void ipToLong_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QList<int>>("bytes");
        QTest::addColumn<bool>("valid");
        QTest::newRow("10.0.0.1") << "10.0.0.1" << QList<int>{10, 0, 0, 1} << true;
        QTest::newRow("255.255.255.255") << "255.255.255.255" << QList<int>{255, 255, 255, 255} << true;
        QTest::newRow("fifth number ignored") << "1.2.3.4.5" << QList<int>{1, 2, 3, 4} << false;
        // A part above 255 wraps in the bytes, but the text is no address.
        QTest::newRow("383.1.1.1") << "383.1.1.1" << QList<int>{127, 1, 1, 1} << false;
        QTest::newRow("256 in the last part") << "1.1.1.256" << QList<int>{1, 1, 1, 0} << false;
        QTest::newRow("three parts") << "10.0.1" << QList<int>{10, 0, 0, 1} << false;
        QTest::newRow("empty part") << "1..2.3" << QList<int>{1, 0, 2, 3} << false;
        QTest::newRow("exponent form") << "1e2.0.0.1" << QList<int>{102, 0, 0, 1} << false;
        QTest::newRow("four digits") << "0010.0.0.1" << QList<int>{10, 0, 0, 1} << false;
        QTest::newRow("empty") << "" << QList<int>{0, 0, 0, 0} << false;
    }

    void ipToLong()
    {
        QFETCH(QString, text);
        QFETCH(QList<int>, bytes);
        QFETCH(bool, valid);
        // ok starts as the opposite of the expected flag, so the check passes only if ip_to_long
        // actually writes the flag.
        bool ok = !valid;
        const quint32 address = ip_to_long(text, &ok);
        QCOMPARE(bytesOf(address), bytes);
        QCOMPARE(ok, valid);
    }

    void addressIsInNetworkByteOrder()
    {
        // 0xC0A80114 is C0=192, A8=168, 01=1, 14=20. qToBigEndian makes the expected value match
        // network byte order on either kind of host.
        QCOMPARE(ip_to_long(QStringLiteral("192.168.1.20")), qToBigEndian(quint32(0xC0A80114)));
    }

    void bytesToDotted()
    {
        // The length is passed explicitly because the bytes contain 0x00. The 0xff byte must print
        // as 255, which shows each byte is read unsigned.
        QCOMPARE(bytes_to_dotted(QByteArray("\x0a\x00\xff\x01", 4)), QStringLiteral("10.0.255.1"));
        QCOMPARE(bytes_to_dotted(QByteArray("\x7f\x00\x00\x01", 4)), QStringLiteral("127.0.0.1"));
    }

    void resolveFromTheHostsFile_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("name") << "rallion-test-host" << "127.0.0.1";
        QTest::newRow("alias, other case") << "RTH" << "127.0.0.1";
        QTest::newRow("name with two addresses: the first") << "first-of-two" << "127.1.2.3";
        QTest::newRow("name without entry") << "no-such-host" << "0";
        QTest::newRow("name with an IPv6 entry only") << "six-only" << "0";
        QTest::newRow("address with a reverse entry") << "127.9.9.9" << "127.9.9.9";
        QTest::newRow("address without entry") << "127.200.0.1" << "0";
        // 383.1.1.1 is not 127.1.1.1, whose entry exists.
        QTest::newRow("part above 255") << "383.1.1.1" << "0";
        QTest::newRow("the host it would wrap to") << "127.1.1.1" << "127.1.1.1";
    }

    void resolveFromTheHostsFile()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        // The fake hosts file lasts until the end of the function, so it covers the resolve_host
        // call.
        test::HostsFile hosts(kHosts);
        QCOMPARE(resolve_host(text), expected);
    }

    // No test::HostsFile is installed here, so the result depends only on the system's own
    // entries.
    void resolveThroughTheSystem()
    {
        // localhost and 127.0.0.1 come from the system's hosts file; nothing
        // goes to a name server.
        QCOMPARE(resolve_host(QStringLiteral("localhost")), QStringLiteral("127.0.0.1"));
        QCOMPARE(resolve_host(QStringLiteral("127.0.0.1")), QStringLiteral("127.0.0.1"));
    }

    void pingHostAnswersFromLoopback()
    {
        REQUIRE_ICMP();
        QString address;
        QString status;
        qint32 trip = -1;
        // The target carries surrounding spaces, so the call also checks that they are trimmed.
        // The second argument bounds the trip time checked below; a reply returns 1 and fills the
        // address, a status of "0" and the trip time.
        QCOMPARE(ping_host(QStringLiteral(" 127.0.0.1 "), 400, 200, address, status, trip), 1);
        QCOMPARE(address, QStringLiteral("127.0.0.1"));
        QCOMPARE(status, QStringLiteral("0"));
        QVERIFY(trip >= 0 && trip < 400);
    }

    // ping_host rejects all three texts. That includes a plain name, because resolving names is
    // left to one_act_ping and DoPing.
    void malformedAddressIsNotPinged_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("part above 255") << "383.1.1.1";
        QTest::newRow("fifth number") << "127.0.0.1.5";
        QTest::newRow("a name") << "localhost";
    }

    void malformedAddressIsNotPinged()
    {
        QFETCH(QString, text);
        REQUIRE_ICMP();
        QString address;
        QString status;
        qint32 trip = -1;
        QElapsedTimer t;
        t.start();
        // The ten-second time-out is far above the one-second limit checked below, so a refused
        // target cannot pass by timing out.
        QCOMPARE(ping_host(text, 10000, 200, address, status, trip), 0);
        QCOMPARE(address, QStringLiteral("ICMP ERROR"));
        QCOMPARE(status, QString::number(platform::ipstatus::BadDestination));
        QVERIFY(t.elapsed() < 1000); // refused at once, not after the time-out
    }

    // "unchanged" means the address label keeps its earlier caption. Only the name row expects the
    // label to be replaced with the address it resolved to.
    void oneActPingShowsTheResult_data()
    {
        QTest::addColumn<QString>("target");
        QTest::addColumn<bool>("result");
        QTest::addColumn<QString>("addressCaption");
        QTest::newRow("address") << "127.0.0.1" << true << "unchanged";
        QTest::newRow("name") << "rallion-test-host" << true << "127.0.0.1";
        QTest::newRow("address above 255") << "383.1.1.1" << false << "unchanged";
        QTest::newRow("0.0.0.0") << "0.0.0.0" << false << "unchanged";
    }

    void oneActPingShowsTheResult()
    {
        QFETCH(QString, target);
        QFETCH(bool, result);
        QFETCH(QString, addressCaption);
        REQUIRE_ICMP();
        test::HostsFile hosts(kHosts);
        CaptionField status;
        CaptionField addressLabel;
        addressLabel.setCaption(QStringLiteral("unchanged"));
        QCOMPARE(one_act_ping(target, status, addressLabel), result);
        QCOMPARE(addressLabel.caption(), addressCaption);
        if (result) {
            // On success the status reads "OK Trip time: <n> msec"; on failure it reads just "X".
            QVERIFY2(status.caption().startsWith(QStringLiteral("OK Trip time: ")), qPrintable(status.caption()));
            QVERIFY(status.caption().endsWith(QStringLiteral(" msec")));
        } else {
            QCOMPARE(status.caption(), QStringLiteral("X"));
        }
    }

    // No ICMP socket is required here. The name fails to resolve, the reason goes to the trace,
    // and neither label is touched: the status keeps "Ping" and the address label stays empty.
    void oneActPingOfAnUnknownName()
    {
        test::HostsFile hosts(kHosts);
        test::TraceCapture trace;
        CaptionField status;
        status.setCaption(QStringLiteral("Ping"));
        CaptionField addressLabel;
        QVERIFY(!one_act_ping(QStringLiteral("no-such-host"), status, addressLabel));
        QVERIFY(trace.lines().contains(QStringLiteral("Failed to resolve name: no-such-host")));
        QCOMPARE(status.caption(), QStringLiteral("Ping"));
        QCOMPARE(addressLabel.caption(), QString());
    }

    void doPingOfAnAnsweringClient_data()
    {
        QTest::addColumn<QString>("key");
        QTest::newRow("keyed by address") << "127.0.0.1";
        QTest::newRow("keyed by name") << "rallion-test-host";
    }

    void doPingOfAnAnsweringClient()
    {
        QFETCH(QString, key);
        REQUIRE_ICMP();
        test::HostsFile hosts(kHosts);
        test::TraceCapture trace;
        HookLog log;
        PingSender sender(log.hooks());
        QVERIFY(sender.DoPing(key));
        // On an answer the sender calls the hooks in exactly this order: tick, arrived, the
        // Computer_Pass icon, the answered action, release, then reload.
        QCOMPARE(log.calls, (QStringList{QStringLiteral("tick"), QStringLiteral("arrived ") + key,
                                         QStringLiteral("icon ") + key + QStringLiteral(" Computer_Pass"),
                                         QStringLiteral("action ") + key + QStringLiteral(" 0K"),
                                         QStringLiteral("release"), QStringLiteral("reload")}));
        const QStringList lines = trace.lines();
        QVERIFY(std::any_of(lines.begin(), lines.end(), [](const QString& l) {
            // The trip-time trace line ends in " msec 0".
            return l.startsWith(QStringLiteral("Trip time: ")) && l.endsWith(QStringLiteral(" msec 0"));
        }));
        QVERIFY(std::any_of(lines.begin(), lines.end(), [](const QString& l) {
            return l.startsWith(QStringLiteral("PING DONE at ")) && l.endsWith(QLatin1Char('.'));
        }));
    }

    void doPingFailureRecordsAndMovesOn_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("traceLine");
        // The two failures produce different trace lines: one comes from resolving the name, the
        // other is a protocol error from the ping.
        QTest::newRow("unresolvable name") << "no-such-host" << "Failed to resolve name: no-such-host";
        QTest::newRow("address above 255") << "383.1.1.1" << "Protocol failure for: 383.1.1.1 Error:11018";
    }

    void doPingFailureRecordsAndMovesOn()
    {
        QFETCH(QString, key);
        QFETCH(QString, traceLine);
        REQUIRE_ICMP();
        test::HostsFile hosts(kHosts);
        test::TraceCapture trace;
        HookLog log;
        PingSender sender(log.hooks());
        QVERIFY(!sender.DoPing(key));
        QVERIFY2(trace.lines().contains(traceLine), qPrintable(trace.text()));
        // The failure handling finds the client itself; the chain goes on.
        QCOMPARE(log.calls.filter(QStringLiteral("failure")), QStringList{QStringLiteral("failure")});
        QCOMPARE(log.calls.last(), QStringLiteral("reload"));
        // The sequence still ends in reload, but release only ever follows an answered ping.
        QVERIFY(!log.calls.contains(QStringLiteral("release")));
    }

    // Run by ctest in a namespace whose kernel answers no echo request.
    void silentHostIsNoAnswer()
    {
        if (!test::kernelEchoIgnored())
            QSKIP("the kernel answers every echo here; ctest checks this in a namespace with the echo off");
        REQUIRE_ICMP();
        CaptionField status;
        CaptionField addressLabel;
        QVERIFY(!one_act_ping(QStringLiteral("127.0.0.3"), status, addressLabel));
        QCOMPARE(status.caption(), QStringLiteral("X"));

        test::TraceCapture trace;
        HookLog log;
        PingSender sender(log.hooks());
        QVERIFY(!sender.DoPing(QStringLiteral("127.0.0.3")));
        QVERIFY2(trace.lines().contains(QStringLiteral("Protocol failure for: 127.0.0.3 Error:11010")), qPrintable(trace.text()));
        // For a silent host only the tick, one keyless failure and the reload happen: no icon, no
        // arrival and no release.
        QCOMPARE(log.calls, (QStringList{QStringLiteral("tick"), QStringLiteral("failure"), QStringLiteral("reload")}));
    }

    // A reply that reports an error is no answer of the client.
    void errorReportIsNoAnswer()
    {
        if (!test::kernelEchoIgnored())
            QSKIP("the kernel's echo would race the report; ctest checks this in a namespace with the echo off");
        REQUIRE_ICMP();
        // The injector is given the target in the same network byte order that ip_to_long returns.
        const in_addr_t target = ip_to_long(QStringLiteral("127.0.0.3"));
        {
            // The inner scope destroys this injector before the second one is made, so each of the
            // two pings meets its own injector.
            test::UnreachableInjector router(target);
            QVERIFY(router.ready());
            CaptionField status;
            CaptionField addressLabel;
            QVERIFY(!one_act_ping(QStringLiteral("127.0.0.3"), status, addressLabel));
            // injected() confirms that the error reply was actually sent, so the failure comes
            // from the report and not from silence.
            QVERIFY(router.injected());
            QCOMPARE(status.caption(), QStringLiteral("X"));
        }
        test::UnreachableInjector router(target);
        test::TraceCapture trace;
        HookLog log;
        PingSender sender(log.hooks());
        QVERIFY(!sender.DoPing(QStringLiteral("127.0.0.3")));
        QVERIFY(router.injected());
        QVERIFY2(trace.lines().contains(QStringLiteral("Protocol failure for: 127.0.0.3 Error:11003")), qPrintable(trace.text()));
        QCOMPARE(log.calls, (QStringList{QStringLiteral("tick"), QStringLiteral("failure"), QStringLiteral("reload")}));
    }

    // Run by ctest where no ICMP socket may be opened.
    void withoutAnIcmpSocket()
    {
        // This runs only where the socket cannot open, so both the dialog path and the engine path
        // meet the failed open.
        if (icmp_open() != 0)
            QSKIP("an ICMP socket opens here; ctest checks this case in a network namespace");
        test::TraceCapture trace;
        CaptionField status;
        status.setCaption(QStringLiteral("Ping"));
        CaptionField addressLabel;
        QVERIFY(!one_act_ping(QStringLiteral("127.0.0.1"), status, addressLabel));
        // The failure is shown by appending a tab and "Failed" to the existing caption "Ping".
        QCOMPARE(status.caption(), QStringLiteral("Ping\tFailed"));

        HookLog log;
        PingSender sender(log.hooks());
        QVERIFY(!sender.DoPing(QStringLiteral("127.0.0.1")));
        QVERIFY(trace.lines().contains(QStringLiteral("Unable to initialize ICMP")));
        // The trace names net.ipv4.ping_group_range, the Linux sysctl that controls which groups
        // may open unprivileged ICMP sockets.
        QVERIFY(trace.text().contains(QStringLiteral("net.ipv4.ping_group_range")));
        // No tick is recorded, so the sender stops before its tick when ICMP cannot start, and
        // then still reloads.
        QCOMPARE(log.calls, (QStringList{QStringLiteral("failure"), QStringLiteral("reload")}));
    }
};

RLN_TEST_MAIN(TestPing)
#include "tst_ping.moc"
