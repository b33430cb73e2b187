// The ICMP echo layer against the kernel's own echo on loopback: which socket
// kind it opens, replies, the options on the wire, time-outs and refusals.
// ctest also runs this program in a private network namespace as an
// unprivileged user, once with ICMP datagram sockets allowed (so the datagram
// path answers) and once with them refused (so opening fails with a reason).
#include "platform/icmp.h"
#include "support/icmpinjector.h"
#include "support/testmain.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTest>

#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace rln;
using platform::IcmpEcho;
using platform::IcmpEchoReply;
using platform::IcmpOptions;
using platform::Ipv4Bytes;
namespace ipstatus = platform::ipstatus;

namespace {

// Whether this process may open an ICMP datagram socket: its group lies in
// net.ipv4.ping_group_range.
bool datagramPermitted()
{
    QFile f(QStringLiteral("/proc/sys/net/ipv4/ping_group_range"));
    if (!f.open(QIODevice::ReadOnly))
        return false;
    const QList<QByteArray> parts = f.readAll().simplified().split(' ');
    if (parts.size() != 2)
        return false;
    const qint64 lo = parts[0].toLongLong();
    const qint64 hi = parts[1].toLongLong();
    QList<gid_t> groups{getegid()};
    gid_t extra[256];
    const int n = getgroups(256, extra);
    for (int i = 0; i < n; ++i)
        groups << extra[i];
    for (gid_t g : groups)
        if (qint64(g) >= lo && qint64(g) <= hi)
            return true;
    return false;
}

// Whether this process holds CAP_NET_RAW (bit 13 of its effective set).
bool rawPermitted()
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return false;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("CapEff:"))
            return (line.mid(7).trimmed().toULongLong(nullptr, 16) >> 13) & 1;
    return false;
}

const Ipv4Bytes kLoopback{127, 0, 0, 1};

QByteArray blanks() { return QByteArray(32, ' '); }

IcmpOptions requestOptions()
{
    IcmpOptions o;
    o.ttl = 200;
    o.tos = 7;
    o.flags = IcmpOptions::DontFragment;
    return o;
}

} // namespace

class TestIcmp : public QObject {
    Q_OBJECT

private slots:
    void init() { test::resetState(); }

    void openTakesTheDatagramSocketFirstThenRaw()
    {
        const bool dgram = datagramPermitted();
        const bool raw = rawPermitted();
        IcmpEcho echo;
        const bool opened = echo.open();
        if (dgram) {
            QVERIFY2(opened, qPrintable(echo.openFailure()));
            QCOMPARE(echo.kind(), IcmpEcho::Kind::Datagram);
        } else if (raw) {
            QVERIFY2(opened, qPrintable(echo.openFailure()));
            QCOMPARE(echo.kind(), IcmpEcho::Kind::Raw);
        } else {
            // Neither: the reason names both refusals, so that an operator
            // knows what to change.
            QVERIFY(!opened);
            QVERIFY(!echo.isOpen());
            QVERIFY2(echo.openFailure().contains(QStringLiteral("net.ipv4.ping_group_range")), qPrintable(echo.openFailure()));
            QVERIFY2(echo.openFailure().contains(QStringLiteral("CAP_NET_RAW")), qPrintable(echo.openFailure()));
        }
    }

    void kernelEchoAnswers_data()
    {
        QTest::addColumn<int>("allow");
        QTest::addColumn<QString>("target");
        QTest::newRow("any socket, 127.0.0.1") << int(IcmpEcho::Allow::Any) << QStringLiteral("127.0.0.1");
        QTest::newRow("any socket, 127.0.0.2") << int(IcmpEcho::Allow::Any) << QStringLiteral("127.0.0.2");
        QTest::newRow("datagram socket") << int(IcmpEcho::Allow::DatagramOnly) << QStringLiteral("127.0.0.1");
        QTest::newRow("raw socket") << int(IcmpEcho::Allow::RawOnly) << QStringLiteral("127.0.0.1");
    }

    void kernelEchoAnswers()
    {
        QFETCH(int, allow);
        QFETCH(QString, target);
        const auto kind = IcmpEcho::Allow(allow);
        if (kind == IcmpEcho::Allow::DatagramOnly && !datagramPermitted())
            QSKIP("ICMP datagram sockets are not allowed for this group (net.ipv4.ping_group_range); "
                  "ctest checks this path in a network namespace");
        if (kind == IcmpEcho::Allow::RawOnly && !rawPermitted())
            QSKIP("raw sockets need CAP_NET_RAW");
        IcmpEcho echo;
        // The plain ping must work wherever the tests run: say why it cannot.
        QVERIFY2(echo.open(kind), qPrintable(echo.openFailure()));

        const QStringList parts = target.split(QLatin1Char('.'));
        const Ipv4Bytes dest{quint8(parts[0].toInt()), quint8(parts[1].toInt()), quint8(parts[2].toInt()), quint8(parts[3].toInt())};
        IcmpEchoReply reply;
        QElapsedTimer t;
        t.start();
        QCOMPARE(echo.sendEcho(dest, blanks(), requestOptions(), reply, 400), 1);
        QCOMPARE(reply.status, ipstatus::Success);
        QCOMPARE(reply.address, dest);
        QCOMPARE(reply.data, blanks());
        QVERIFY(reply.roundTripMs <= quint32(t.elapsed()));
        QVERIFY(reply.options.ttl > 0);

        // The socket serves one request after another.
        QCOMPARE(echo.sendEcho(dest, QByteArray("second"), requestOptions(), reply, 400), 1);
        QCOMPARE(reply.data, QByteArray("second"));
    }

    void requestCarriesTtlTosAndDontFragment()
    {
        if (!rawPermitted())
            QSKIP("watching the request on the wire needs a raw socket (CAP_NET_RAW)");
        // A second raw socket sees every ICMP message arriving on loopback,
        // the echo request included, with its IP header.
        const int watcher = ::socket(AF_INET, SOCK_RAW, IPPROTO_ICMP);
        QVERIFY(watcher >= 0);
        IcmpEcho echo;
        QVERIFY2(echo.open(), qPrintable(echo.openFailure()));
        IcmpEchoReply reply;
        const QByteArray marker("rallion-options-check-----------");
        QCOMPARE(echo.sendEcho(kLoopback, marker, requestOptions(), reply, 400), 1);

        bool seen = false;
        unsigned char buf[4096];
        for (int i = 0; i < 50 && !seen; ++i) {
            pollfd pfd{watcher, POLLIN, 0};
            if (::poll(&pfd, 1, 100) <= 0)
                break;
            const ssize_t n = recv(watcher, buf, sizeof buf, 0);
            if (n < 28)
                continue;
            const int ihl = (buf[0] & 0x0F) * 4;
            if (buf[ihl] != 8 || n < ihl + 8 + marker.size()
                || std::memcmp(buf + ihl + 8, marker.constData(), size_t(marker.size())) != 0)
                continue;
            seen = true;
            QCOMPARE(int(buf[8]), 200);              // time-to-live
            QCOMPARE(int(buf[1]), 7);                // type of service
            QVERIFY((buf[6] & 0x40) != 0);           // don't fragment
        }
        ::close(watcher);
        QVERIFY2(seen, "the echo request never showed on loopback");
    }

    void noAnswerWithinTheTimeOutIsReportedAsTimedOut()
    {
        IcmpEcho echo;
        QVERIFY2(echo.open(), qPrintable(echo.openFailure()));
        IcmpEchoReply reply;
        QCOMPARE(echo.sendEcho(kLoopback, blanks(), requestOptions(), reply, 0), 0);
        QCOMPARE(echo.lastError(), ipstatus::RequestTimedOut);
        // The late answer to that request is not taken for the next one's.
        QCOMPARE(echo.sendEcho(kLoopback, QByteArray("fresh"), requestOptions(), reply, 400), 1);
        QCOMPARE(reply.data, QByteArray("fresh"));
    }

    // Run by ctest in a namespace whose kernel answers no echo request.
    void silentHostTimesOut()
    {
        if (!test::kernelEchoIgnored())
            QSKIP("the kernel answers every echo here; ctest checks this in a namespace with the echo off");
        IcmpEcho echo;
        QVERIFY2(echo.open(), qPrintable(echo.openFailure()));
        IcmpEchoReply reply;
        QElapsedTimer t;
        t.start();
        QCOMPARE(echo.sendEcho(Ipv4Bytes{127, 0, 0, 3}, blanks(), requestOptions(), reply, 200), 0);
        QCOMPARE(echo.lastError(), ipstatus::RequestTimedOut);
        QVERIFY(t.elapsed() >= 190);
    }

    // A router's report about the request is a reply that carries its status.
    void errorReportIsAReplyWithItsStatus()
    {
        if (!test::kernelEchoIgnored())
            QSKIP("the kernel's echo would race the report; ctest checks this in a namespace with the echo off");
        if (!rawPermitted())
            QSKIP("answering with a report needs a raw socket (CAP_NET_RAW)");
        IcmpEcho echo;
        QVERIFY2(echo.open(), qPrintable(echo.openFailure()));
        const Ipv4Bytes target{127, 0, 0, 3};
        in_addr_t t = 0;
        std::memcpy(&t, target.data(), 4);
        test::UnreachableInjector router(t);
        QVERIFY(router.ready());
        IcmpEchoReply reply;
        QCOMPARE(echo.sendEcho(target, blanks(), requestOptions(), reply, 1000), 1);
        QVERIFY(router.injected());
        QCOMPARE(reply.status, ipstatus::DestHostUnreachable);
        QCOMPARE(reply.address, kLoopback);   // the reporter, not the target
    }

    void refusedRequests_data()
    {
        QTest::addColumn<bool>("open");
        QTest::addColumn<QByteArray>("dest");
        QTest::addColumn<quint32>("error");
        QTest::newRow("no socket") << false << QByteArray("\x7f\x00\x00\x01", 4) << ipstatus::InvalidHandle;
        QTest::newRow("0.0.0.0 names no host") << true << QByteArray(4, '\0') << ipstatus::BadDestination;
    }

    void refusedRequests()
    {
        QFETCH(bool, open);
        QFETCH(QByteArray, dest);
        QFETCH(quint32, error);
        IcmpEcho echo;
        if (open)
            QVERIFY2(echo.open(), qPrintable(echo.openFailure()));
        Ipv4Bytes d{};
        std::memcpy(d.data(), dest.constData(), 4);
        IcmpEchoReply reply;
        QElapsedTimer t;
        t.start();
        QCOMPARE(echo.sendEcho(d, blanks(), requestOptions(), reply, 10000), 0);
        QCOMPARE(echo.lastError(), error);
        QVERIFY(t.elapsed() < 1000);   // refused at once, not after the time-out
    }
};

RLN_TEST_MAIN(TestIcmp)
#include "tst_icmp.moc"
