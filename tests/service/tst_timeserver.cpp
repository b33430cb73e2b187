// The time-server role: each served format over the wire (own time line,
// Daytime, SNTP, Time over TCP and UDP) from a clock standing at a known
// instant, the SNTP reply field by field, its timestamps, the packet
// trace, the announcement of requests (also of SNTP requests answered on
// the socket's own thread), the requests that get nothing, and Daytime and
// Time connections that end right after their answer.
#include "data/common.h"
#include "data/format.h"
#include "data/localeprofile.h"
#include "data/registry.h"
#include "listenerfixture.h"
#include "platform/folders.h"
#include "platform/zonefollow.h"
#include "support/recorders.h"
#include "support/testmain.h"
#include "support/zonefile.h"

#include <QDir>
#include <QFile>
#include <QSet>
#include <QTest>
#include <arpa/inet.h>
#include <ctime>
#include <netinet/in.h>
#include <optional>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace rln;
using namespace rln::service;
using test::ListenerFixture;

namespace {

const QDateTime kNow = test::utcTime(2008, 12, 16, 19, 30, 45, 500);

QByteArray bytes(std::initializer_list<int> values);
// Some time as an NTP timestamp.
const QByteArray kStamp = bytes({1, 2, 3, 4, 5, 6, 7, 8});

QByteArray bytes(std::initializer_list<int> values)
{
    QByteArray b;
    for (int v : values)
        b.append(char(quint8(v)));
    return b;
}

// A client request: byte 0, and the rest numbered so that every copied
// field can be told apart.
QByteArray numberedRequest(quint8 first)
{
    QByteArray r(48, '\0');
    for (int i = 1; i < 48; ++i)
        r[i] = char(100 + i);
    r[0] = char(first);
    return r;
}

// The bytes waiting in the receive queue of the IPv4 UDP socket bound to
// port, as the kernel lists them; -1 when no such socket is listed.
qint64 udpReceiveQueue(quint16 port)
{
    QFile f(QStringLiteral("/proc/net/udp"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> lines = f.readAll().split('\n');
    for (const QByteArray& line : lines) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        // sl local_address rem_address st tx_queue:rx_queue ...
        if (fields.size() < 5 || !fields[1].contains(':'))
            continue;
        bool ok = false;
        if (fields[1].split(':').value(1).toUInt(&ok, 16) != port || !ok)
            continue;
        return fields[4].split(':').value(1).toLongLong(&ok, 16);
    }
    return -1;
}

QString readText(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromLatin1(f.readAll());
}

int announcements()
{
    return int(readText(data::gOptions().LoggingEvntFileName()).count(QStringLiteral("Client at 127.0.0.1 requests time.")));
}

// Whether the lines hold the expected ones in this order (others between).
bool inOrder(const QStringList& lines, const QStringList& expected)
{
    qsizetype at = 0;
    for (const QString& line : lines)
        if (at < expected.size() && line == expected[at])
            ++at;
    return at == expected.size();
}

// A TCP connection on a bare descriptor, opened at once (the server has not
// run yet when it is made).
int connectRaw(quint16 port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::connect(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a);
    return fd;
}

} // namespace

class TestTimeServer : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        service::resetGlobals();
        test::resetState();
        data::gProgramTitle = kServiceTitle;
        QFile::remove(settingsFilePath(kServiceName));
        platform::setUserLocaleForTest(QLocale(QStringLiteral("en_US")));
        LocaleProfile::reset();
        COptions& o = data::gOptions();
        o.setServerCustomFormat(QStringLiteral("ddd mmm dd Hh:Nn:Ss yyyy"));
        o.setLoggingEvntFileName(platform::besideProgram(QStringLiteral("evntfile.txt")));
        QFile::remove(o.LoggingEvntFileName());
    }
    void cleanup() { platform::clock::setVirtualTime(false); }

    // ---- the SNTP reply ----

    void ntpReplyFields_data()
    {
        QTest::addColumn<int>("first");
        QTest::addColumn<int>("expectedFirst");
        QTest::addColumn<QString>("leapLine");
        QTest::newRow("version 3 client") << 0x1B << 0x1C << QString();
        QTest::newRow("version 4 client") << 0x23 << 0x24 << QString();
        QTest::newRow("leap bits 3") << 0xDB << 0x1C << QStringLiteral("LI Set to 3!");
        QTest::newRow("leap bits 2") << 0x9B << 0x1C << QStringLiteral("LI Set to 2!");
        QTest::newRow("leap bits 1") << 0x5B << 0x1C << QStringLiteral("LI Set to 1!");
    }
    void ntpReplyFields()
    {
        QFETCH(int, first);
        QFETCH(int, expectedFirst);
        QFETCH(QString, leapLine);
        const QByteArray request = numberedRequest(quint8(first));
        // 19:30:45.999 UTC on 2008-12-16: the fraction bytes of 999 ms.
        const QByteArray stamp = test::ntpSeconds(test::utcTime(2008, 12, 16, 19, 30, 45)) + bytes({0xFF, 0xBE, 0, 0});
        QCOMPARE(ServiceListener::ntp_timestamp(test::utcTime(2008, 12, 16, 19, 30, 45, 999).toMSecsSinceEpoch() * 1000000),
                 stamp);
        test::TraceCapture trace;
        bool traced = false;
        const QByteArray r = ServiceListener::ntp_reply(request, stamp, &traced);
        QCOMPARE(r.size(), 48);
        QCOMPARE(int(quint8(r[0])), expectedFirst);
        QCOMPARE(traced, !leapLine.isEmpty());
        QCOMPARE(trace.lines(), leapLine.isEmpty() ? QStringList() : QStringList{leapLine});
        QCOMPARE(r.mid(1, 2), bytes({1, 4}));
        QCOMPARE(int(quint8(r[3])), 238);                // precision: 2^-18
        QCOMPARE(r.mid(4, 8), request.mid(4, 8));        // root delay and dispersion
        QCOMPARE(r.mid(12, 4), QByteArray("VLTR"));
        QCOMPARE(r.mid(16, 4), stamp.left(4));            // reference seconds
        QCOMPARE(r.mid(20, 4), request.mid(20, 4));       // reference fraction
        QCOMPARE(r.mid(24, 8), request.mid(40, 8));       // originate: the request's transmit
        // Receive and transmit: the same seconds and fraction bytes; the
        // receive time's low bytes are the request's, the transmit's 0.
        QCOMPARE(r.mid(32, 6), stamp.left(6));
        QCOMPARE(r.mid(38, 2), request.mid(38, 2));
        QCOMPARE(r.mid(40, 8), stamp.left(6) + bytes({0, 0}));
    }

    void originateTimestamp_data()
    {
        QTest::addColumn<QByteArray>("transmit");
        QTest::addColumn<bool>("copied");
        QTest::newRow("set") << bytes({0xE0, 1, 2, 3, 4, 5, 6, 7}) << true;
        // A transmit time whose first byte is 0 (a random cookie, or a time
        // after 2036) is still the client's: it must come back.
        QTest::newRow("first byte zero") << bytes({0, 1, 2, 3, 4, 5, 6, 7}) << true;
        QTest::newRow("none") << QByteArray(8, '\0') << false;
    }
    void originateTimestamp()
    {
        QFETCH(QByteArray, transmit);
        QFETCH(bool, copied);
        QByteArray request = numberedRequest(0x1B);
        request.replace(40, 8, transmit);
        const QByteArray r = ServiceListener::ntp_reply(request, kStamp);
        QCOMPARE(r.mid(24, 8), copied ? transmit : request.mid(24, 8));
    }

    void consolesOwnTimeCheck()
    {
        QByteArray request(48, '\0');
        request[0] = 0x0B;
        request.replace(12, 4, "VLTR");
        const QByteArray r = ServiceListener::ntp_reply(request, kStamp);
        QCOMPARE(int(quint8(r[0])), 0x0C);
        QCOMPARE(int(r[1]), 1);
        QCOMPARE(r.mid(24, 8), QByteArray(8, '\0'));
    }

    void ntpTimestamps_data()
    {
        QTest::addColumn<qint64>("unixNs");
        QTest::addColumn<QByteArray>("expected");
        const qint64 at = test::utcTime(2008, 12, 16, 19, 30, 45).toSecsSinceEpoch() * 1000000000;
        const QByteArray secs = test::ntpSeconds(test::utcTime(2008, 12, 16, 19, 30, 45));
        QTest::newRow("whole second") << at << secs + bytes({0, 0, 0, 0});
        // The two fraction bytes of the whole milliseconds, then two 0.
        QTest::newRow("500 ms") << at + 500000000 << secs + bytes({0x80, 0, 0, 0});
        QTest::newRow("999 ms") << at + 999000000 << secs + bytes({0xFF, 0xBE, 0, 0});
        QTest::newRow("1 ms") << at + 1000000 << secs + bytes({0x00, 0x41, 0, 0});
        QTest::newRow("1 us") << at + 1000 << secs + bytes({0, 0, 0, 0});
        QTest::newRow("last ns") << at + 999999999 << secs + bytes({0xFF, 0xBE, 0, 0});
        QTest::newRow("1900") << qint64(-2208988800) * 1000000000 << bytes({0, 0, 0, 0, 0, 0, 0, 0});
        QTest::newRow("2036-02-07 06:28:15") << (qint64(0xFFFFFFFF) - 2208988800) * 1000000000
                                             << bytes({0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0});
    }
    void ntpTimestamps()
    {
        QFETCH(qint64, unixNs);
        QFETCH(QByteArray, expected);
        QCOMPARE(ServiceListener::ntp_timestamp(unixNs), expected);
    }

    void timeOutsideTheEraIsRefused()
    {
        for (const qint64 ns : {qint64(-2208988801) * 1000000000, (qint64(0x100000000) - 2208988800) * 1000000000}) {
            try {
                ServiceListener::ntp_timestamp(ns);
                QFAIL("no error");
            } catch (const RuntimeError& e) {
                QCOMPARE(e.number(), qint32(err::Overflow));
            }
        }
    }

    void packetTrace()
    {
        QCOMPARE(ServiceListener::trace_packet(QStringLiteral("SERVER Sent Time time:"), bytes({0xCC, 0xEF, 0x01, 0x0B})),
                 QStringLiteral("SERVER Sent Time time: [0]CC [1]EF [2]1 [3]B <-(Hex) size: 4"));
        QCOMPARE(ServiceListener::trace_packet(QStringLiteral("x"), QByteArray()), QStringLiteral("x <-(Hex) size: 0"));
    }

    // ---- the formats over the wire ----

    void servedFormats_data()
    {
        QTest::addColumn<int>("format");
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<QByteArray>("expected");
        const QByteArray seconds = test::ntpSeconds(test::utcTime(2008, 12, 16, 19, 30, 45));
        QTest::newRow("own line") << 0 << QString() << QByteArray("Server: 08-12-16 19:30:45");
        QTest::newRow("daytime") << 1 << QStringLiteral("ddd mmm dd Hh:Nn:Ss yyyy") << QByteArray("Tue Dec 16 19:30:45 2008");
        QTest::newRow("daytime, own pattern") << 1 << QStringLiteral("yyyy-mm-dd HH:NN:SS \\U\\T\\C")
                                              << QByteArray("2008-12-16 19:30:45 UTC");
        QTest::newRow("daytime, no pattern") << 1 << QString() << QByteArray();
        QTest::newRow("time over tcp") << 3 << QString() << seconds;
        QTest::newRow("time over udp") << 4 << QString() << seconds;
    }
    void servedFormats()
    {
        QFETCH(int, format);
        QFETCH(QString, pattern);
        QFETCH(QByteArray, expected);
        data::gOptions().setServerCustomFormat(pattern);
        ListenerFixture f(Role::TimeServer, qint16(format));
        QVERIFY(f.open());
        // Daytime is local time: the zone of the machine does not matter.
        QVERIFY(test::standClockAt(kNow));
        if (format == 1)
            QVERIFY(platform::clock::setLocalTime({2008, 12, 2, 16, 19, 30, 45, 500}));
        QByteArray got;
        if (format == 4) {
            got = test::udpExchange(f.port, "anything");
        } else {
            // The own line answers a request text; Daytime and Time come at once.
            got = test::tcpExchange(f.port, format == 0 ? QByteArray("hello") : QByteArray(), expected.isEmpty() ? 300 : 2000)
                      .data;
        }
        QCOMPARE(got, expected);
    }

    void sntpOverTheWire()
    {
        ListenerFixture f(Role::TimeServer, 2);
        QVERIFY(f.open());
        QVERIFY(test::standClockAt(test::utcTime(2008, 12, 16, 19, 30, 45, 999)));
        QByteArray request = numberedRequest(0x23);
        quint16 fromPort = 0;
        const QByteArray reply = test::udpExchange(f.port, request, 2000, test::kLoopback, &fromPort);
        QCOMPARE(reply.size(), 48);
        // The clock stands still in virtual time: both times are its reading.
        const QByteArray stamp = test::ntpSeconds(test::utcTime(2008, 12, 16, 19, 30, 45)) + bytes({0xFF, 0xBE, 0x76, 0xC8});
        QCOMPARE(reply, ServiceListener::ntp_reply(request, stamp));
        // Every datagram gets its own reply; the socket stays bound; a
        // setting of the clock is in the very next reply.
        QVERIFY(platform::clock::setUtc(test::utcTime(2011, 1, 2, 3, 4, 5)));
        const QByteArray next = test::udpExchange(f.port, request);
        QCOMPARE(next.size(), 48);
        QCOMPARE(next.mid(32, 6), test::ntpSeconds(test::utcTime(2011, 1, 2, 3, 4, 5)) + bytes({0, 0}));
        QCOMPARE(f.listener->tcpServer().State(), platform::sck::Open);
    }

    // On a running clock the reply carries one reading of the clock, to the
    // millisecond, as its receive and transmit time: the same seconds and
    // fraction bytes, taken between the request and the reply.
    void sntpReplyCarriesOneReadingOfTheClock()
    {
        ListenerFixture f(Role::TimeServer, 2);
        QVERIFY(f.open());
        // The simulated clock, far from the machine's, so that only it can give these times.
        QVERIFY(platform::clock::setUtc(test::utcTime(2031, 5, 6, 7, 8, 9, 0)));
        const QByteArray request = numberedRequest(0x23);
        // The milliseconds an NTP timestamp of the reply stands for.
        const auto msOf = [](const QByteArray& stamp) {
            quint64 seconds = 0;
            for (int k = 0; k < 4; ++k)
                seconds = (seconds << 8) | quint8(stamp[k]);
            const int fraction = (quint8(stamp[4]) << 8) | quint8(stamp[5]);
            // The two bytes are cut down from whole milliseconds: the next
            // millisecond up is the one they came from.
            const qint64 ms = (qint64(fraction) * 1000 + 65535) / 65536;
            return (qint64(seconds) - 2208988800) * 1000 + ms;
        };
        for (int i = 0; i < 3; ++i) {
            const qint64 before = platform::clock::nowNsecsSinceEpoch() / 1000000;
            const QByteArray reply = test::udpExchange(f.port, request);
            const qint64 after = platform::clock::nowNsecsSinceEpoch() / 1000000;
            QCOMPARE(reply.size(), 48);
            QCOMPARE(reply.mid(32, 6), reply.mid(40, 6));
            QCOMPARE(reply.mid(38, 2), request.mid(38, 2));
            QCOMPARE(reply.mid(46, 2), QByteArray(2, '\0'));
            QCOMPARE(reply.mid(16, 4), reply.mid(32, 4));
            QCOMPARE(ServiceListener::ntp_timestamp(msOf(reply.mid(40, 8)) * 1000000), reply.mid(40, 6) + QByteArray(2, '\0'));
            const qint64 at = msOf(reply.mid(40, 8));
            QVERIFY2(before <= at && at <= after, qPrintable(QStringLiteral("%1 %2 %3").arg(before).arg(at).arg(after)));
        }
    }

    // More datagrams than one receive takes: each gets its reply, to its
    // own sender, with its own transmit time back.
    void burstOfRequestsIsAllAnswered()
    {
        ListenerFixture f(Role::TimeServer, 2);
        QVERIFY(f.open());
        QUdpSocket a, b;
        QVERIFY(a.bind(test::kLoopback, 0));
        QVERIFY(b.bind(test::kLoopback, 0));
        QSet<QByteArray> sentA, sentB;
        for (int i = 0; i < 40; ++i) {
            QByteArray r = numberedRequest(0x23);
            r.replace(40, 8, QByteArray::number(10000000 + i));
            QUdpSocket& s = i % 2 ? b : a;
            (i % 2 ? sentB : sentA).insert(r.mid(40, 8));
            s.writeDatagram(r, test::kLoopback, f.port);
        }
        QSet<QByteArray> gotA, gotB;
        auto drain = [](QUdpSocket& s, QSet<QByteArray>& got) {
            while (s.hasPendingDatagrams()) {
                QByteArray d(int(s.pendingDatagramSize()), '\0');
                s.readDatagram(d.data(), d.size());
                if (d.size() == 48)
                    got.insert(d.mid(24, 8));
            }
        };
        QVERIFY(test::runUntil([&] {
            drain(a, gotA);
            drain(b, gotB);
            return gotA.size() + gotB.size() == 40;
        }, 3000));
        QCOMPARE(gotA, sentA);
        QCOMPARE(gotB, sentB);
    }

    // A datagram shorter than a request (1-47 bytes) is announced and its
    // reply fails: "Port Error in sending NTP data", reported as an error.
    // A flood of them reaches the logs once a minute for its sender and is
    // otherwise dropped where it arrives.
    void shortDatagramsFailTheirReplyOnceAMinute()
    {
        COptions& o = data::gOptions();
        o.setLoggingEvntOn(true);
        o.setLoggingCliEvntOn(true);
        o.setLoggingNTEvntOn(true);
        test::RecordingEventLog systemLog;
        ListenerFixture f(Role::TimeServer, 2);
        QVERIFY(f.open());
        test::TraceCapture trace;
        QUdpSocket flood;
        QVERIFY(flood.bind(test::kLoopback, 0));
        constexpr int kDatagrams = 3000;
        for (int i = 0; i < kDatagrams; ++i) {
            flood.writeDatagram(QByteArray(20 + i % 28, '\x1b'), test::kLoopback, f.port);
            if (i % 200 == 0)
                QCoreApplication::processEvents();
        }
        // Once the flood was read (what the kernel kept of it), a real
        // request is answered.
        QTRY_COMPARE_WITH_TIMEOUT(udpReceiveQueue(f.port), qint64(0), 30000);
        QCOMPARE(test::udpExchange(f.port, numberedRequest(0x1B), 5000).size(), 48);
        const QString portError = QStringLiteral("Port Error in sending NTP data");
        QTRY_COMPARE_WITH_TIMEOUT(trace.lines().count(portError), 1, 5000);
        QVERIFY(!flood.hasPendingDatagrams());
        // The first short one and the real request are announced.
        QTRY_COMPARE_WITH_TIMEOUT(announcements(), 2, 5000);
        const QStringList lines = trace.lines();
        const qsizetype failed = lines.indexOf(portError);
        QVERIFY2(failed >= 4, qPrintable(lines.join(QLatin1Char('\n'))));
        QVERIFY2(inOrder(lines.mid(0, failed + 1),
                         {QStringLiteral("SERVER: Data Arrival from client Client: _127.0.0.1_"), portError}),
                 qPrintable(lines.join(QLatin1Char('\n'))));
        QVERIFY2(lines[failed - 1].startsWith(QStringLiteral("Fractional second: "))
                     && lines[failed - 2].startsWith(QStringLiteral("In from SNTP client: [0]1B"))
                     && lines[failed - 3].startsWith(QStringLiteral("SERVER SNTP client, local port: ")),
                 qPrintable(lines.join(QLatin1Char('\n'))));
        // The report is an error, and reaches the system's event log.
        qsizetype reports = 0;
        for (const test::EventLogEntry& e : std::as_const(systemLog.entries))
            if (e.text.contains(QStringLiteral("Port Error in sending NTP data.")))
                ++reports;
        QCOMPARE(reports, 1);
        const QString events = readText(o.LoggingEvntFileName());
        QVERIFY2(events.size() < 4096, qPrintable(QString::number(events.size())));
    }

    // A flood of short datagrams stays on the serving thread however long
    // the program's thread is busy: that thread hears of one a minute from
    // each sender, and of every real request.
    void shortDatagramsStayOnTheServingThread()
    {
        COptions& o = data::gOptions();
        o.setLoggingEvntOn(true);
        o.setLoggingCliEvntOn(true);
        o.setLoggingNTEvntOn(false);
        test::RecordingEventLog systemLog;
        QVERIFY(test::standClockAt(kNow));
        ListenerFixture f(Role::TimeServer, 2);
        QVERIFY(f.open());
        test::TraceCapture trace;
        QUdpSocket s;
        QVERIFY(s.bind(test::kLoopback, 0));
        // No event runs here meanwhile. Each burst ends with a real request,
        // answered on the serving thread once the burst before it was read.
        constexpr int kBursts = 100;
        constexpr int kBurst = 50;
        for (int b = 0; b < kBursts; ++b) {
            for (int i = 0; i < kBurst; ++i)
                s.writeDatagram(QByteArray(1 + (b * kBurst + i) % 47, '\x1b'), test::kLoopback, f.port);
            s.writeDatagram(numberedRequest(0x1B), test::kLoopback, f.port);
            QVERIFY(s.waitForReadyRead(10000));
            QByteArray reply(int(s.pendingDatagramSize()), '\0');
            s.readDatagram(reply.data(), reply.size());
            QCOMPARE(reply.size(), 48);
        }
        const QString portError = QStringLiteral("Port Error in sending NTP data");
        // Every real request, and the first short one.
        QTRY_COMPARE_WITH_TIMEOUT(announcements(), kBursts + 1, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(trace.lines().count(portError), 1, 10000);
        // A minute on, the next short one fails its reply again.
        platform::clock::advanceVirtualTime(61000);
        s.writeDatagram(QByteArray(3, '\x1b'), test::kLoopback, f.port);
        QTRY_COMPARE_WITH_TIMEOUT(trace.lines().count(portError), 2, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(announcements(), kBursts + 2, 10000);
    }

    // The short requests a sender repeats within its minute are held back
    // where they arrive, but not lost: the refusals' summary of the minute
    // counts them.
    void shortRepeatsAreCountedInTheMinutesSummary()
    {
        COptions& o = data::gOptions();
        o.setLoggingEvntOn(true);
        o.setLoggingNTEvntOn(true);
        test::RecordingEventLog systemLog;
        QVERIFY(test::standClockAt(kNow));
        ListenerFixture f(Role::TimeServer, 2);
        QVERIFY(f.open());
        test::TraceCapture trace;
        QUdpSocket s;
        QVERIFY(s.bind(test::kLoopback, 0));
        constexpr int kShort = 100;
        for (int sent = 0; sent < kShort;) {
            for (int i = 0; i < 20; ++i, ++sent)
                s.writeDatagram(QByteArray(20, '\x1b'), test::kLoopback, f.port);
            // Answered once the ones before it were read: the kernel drops none.
            QCOMPARE(test::udpExchange(f.port, numberedRequest(0x1B), 5000).size(), 48);
        }
        const QString portError = QStringLiteral("Port Error in sending NTP data");
        QTRY_COMPARE_WITH_TIMEOUT(trace.lines().count(portError), 1, 10000);
        platform::clock::advanceVirtualTime(61000);
        const QString summary = QStringLiteral("Refusals held back in the last minute: 99 more from 1 address");
        QTRY_VERIFY2_WITH_TIMEOUT(readText(o.LoggingEvntFileName()).contains(summary),
                                  qPrintable(readText(o.LoggingEvntFileName()).right(600)), 10000);
        QCOMPARE(trace.lines().count(portError), 1);
        QCOMPARE(trace.lines().count(summary), 1);
    }

    void requestsAreAnnounced_data()
    {
        QTest::addColumn<bool>("eventsOn");
        QTest::addColumn<bool>("clientEventsOn");
        QTest::addColumn<int>("lines");
        QTest::newRow("both on") << true << true << 2;
        QTest::newRow("client events off") << true << false << 0;
        QTest::newRow("event log off") << false << true << 0;
    }
    void requestsAreAnnounced()
    {
        QFETCH(bool, eventsOn);
        QFETCH(bool, clientEventsOn);
        QFETCH(int, lines);
        data::gOptions().setLoggingEvntOn(eventsOn);
        data::gOptions().setLoggingCliEvntOn(clientEventsOn);
        test::TraceCapture trace;
        {
            ListenerFixture f(Role::TimeServer, 4);
            QVERIFY(f.open());
            QCOMPARE(test::udpExchange(f.port, "x").size(), 4);
        }
        {
            ListenerFixture f(Role::TimeServer, 3);
            QVERIFY(f.open());
            QCOMPARE(test::tcpExchange(f.port, QByteArray()).data.size(), 4);
        }
        QVERIFY(trace.contains(QStringLiteral("Client: _127.0.0.1_")));
        QCOMPARE(readText(data::gOptions().LoggingEvntFileName()).count(QStringLiteral("Client at 127.0.0.1 requests time.")),
                 lines);
    }

    // SNTP requests are answered on the socket's own thread; the trace and
    // the event log still say of each what they say of a request answered
    // here, in the same words and order. Tracing turned on after the
    // server opened is heard at once.
    void sntpRequestsAreTracedAndAnnounced_data()
    {
        QTest::addColumn<QString>("tracing");
        QTest::addColumn<bool>("clientEvents");
        QTest::newRow("traced and announced") << QStringLiteral("from the start") << true;
        QTest::newRow("announced, not traced") << QStringLiteral("off") << true;
        QTest::newRow("traced from later on") << QStringLiteral("later") << false;
    }
    void sntpRequestsAreTracedAndAnnounced()
    {
        QFETCH(QString, tracing);
        QFETCH(bool, clientEvents);
        data::gOptions().setLoggingEvntOn(true);
        data::gOptions().setLoggingCliEvntOn(clientEvents);
        std::optional<test::TraceCapture> trace;
        if (tracing == QLatin1String("from the start"))
            trace.emplace();
        ListenerFixture f(Role::TimeServer, 2);
        QVERIFY(f.open());
        if (tracing == QLatin1String("later"))
            trace.emplace();
        // Leap bits 3: the reply clears them, and the trace says so.
        const QByteArray request = numberedRequest(0xE3);
        const QByteArray reply = test::udpExchange(f.port, request);
        QCOMPARE(reply.size(), 48);
        QCOMPARE(int(quint8(reply[0])), 0x24);

        const QString sent = ServiceListener::trace_packet(QStringLiteral("SERVER Sent NTP time:"), reply);
        QVERIFY(test::runUntil([&] { return (!trace || trace->contains(sent)) && (!clientEvents || announcements() == 1); },
                               5000));
        QCOMPARE(announcements(), clientEvents ? 1 : 0);
        if (!trace)
            return;
        const quint32 fraction = (quint32(quint8(reply[36])) << 8) | quint8(reply[37]);
        const QString ports = QString::number(f.port);
        const QStringList expected{
            QStringLiteral("SERVER: Data Arrival from client Client: _127.0.0.1_"),
            QStringLiteral("SERVER SNTP client, local port: ") + ports + QStringLiteral(", remote port: ") + ports,
            ServiceListener::trace_packet(QStringLiteral("In from SNTP client:"), request),
            QStringLiteral("Fractional second: ") + formatNumber(double(fraction) / 65536.0, QStringLiteral(".###")),
            QStringLiteral("LI Set to 3!"),
            QStringLiteral("SERVER NTP Ports:----------Remote: ") + ports + QStringLiteral(" Local: ") + ports,
            sent,
        };
        QVERIFY2(inOrder(trace->lines(), expected), qPrintable(trace->text()));
    }

    // Whether each request is announced follows the options: a reload that
    // turns client events on reaches the serving thread.
    void sntpAnnouncementsFollowAnOptionsReload()
    {
        set_shared_store_keys();
        SaveSetting(kServiceName, QStringLiteral("Settings"), QStringLiteral("ServiceRole"), QStringLiteral("timeserver"));
        COptions& o = data::gOptions();
        o.setLoggingEvntOn(true);
        o.setLoggingCliEvntOn(false);
        ListenerFixture f(Role::TimeServer, 2);
        QVERIFY(f.open());
        QVERIFY(Registry_Set(data::gRegOptionsKey, o));
        QVERIFY(f.form->check_settings());
        QCOMPARE(test::udpExchange(f.port, numberedRequest(0x23)).size(), 48);

        o.setLoggingCliEvntOn(true);
        QVERIFY(Registry_Set(data::gRegOptionsKey, o));
        o.setLoggingCliEvntOn(false); // the reload must bring it back
        QVERIFY(f.form->check_settings());
        QVERIFY(data::gOptions().LoggingCliEvntOn());
        QCOMPARE(test::udpExchange(f.port, numberedRequest(0x23)).size(), 48);
        QVERIFY(test::runUntil([] { return announcements() == 1; }, 5000));
        // Only the second one: the first came while client events were off.
        QTest::qWait(100);
        QCOMPARE(announcements(), 1);
    }

    // Clients that connect all at once each get the time and then the end,
    // which the server gives right after the answer: a connection left
    // open would last until its deadline, a minute here.
    void parallelClientsEachGetTheTimeAndTheEnd_data()
    {
        QTest::addColumn<int>("format");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("daytime") << 1 << QByteArray("Tue Dec 16 19:30:45 2008");
        QTest::newRow("time") << 3 << test::ntpSeconds(test::utcTime(2008, 12, 16, 19, 30, 45));
    }
    void parallelClientsEachGetTheTimeAndTheEnd()
    {
        QFETCH(int, format);
        QFETCH(QByteArray, expected);
        SaveSetting(kServiceName, QStringLiteral("Settings"), kListenerIdleSeconds, QStringLiteral("60"));
        ListenerFixture f(Role::TimeServer, qint16(format));
        QVERIFY(f.open());
        QVERIFY(test::standClockAt(kNow));
        if (format == 1)
            QVERIFY(platform::clock::setLocalTime({2008, 12, 2, 16, 19, 30, 45, 500}));
        constexpr int kClients = 8;
        struct Client {
            int fd = -1;
            QByteArray got;
            bool ended = false;
        };
        std::vector<Client> clients(kClients);
        for (Client& c : clients)
            c.fd = connectRaw(f.port);
        const bool allEnded = test::runUntil([&] {
            bool all = true;
            for (Client& c : clients) {
                char buf[64];
                ssize_t n;
                while (!c.ended && (n = ::recv(c.fd, buf, sizeof buf, MSG_DONTWAIT)) != 0) {
                    if (n < 0)
                        break;
                    c.got.append(buf, n);
                }
                c.ended = c.ended || n == 0;
                all = all && c.ended;
            }
            return all;
        }, 6000);
        for (Client& c : clients) {
            QCOMPARE(c.got, expected);
            ::close(c.fd);
        }
        QVERIFY(allEnded);
    }

    // The Daytime answer follows the clock from one second to the next, and
    // the pattern as soon as it changes.
    void daytimeFollowsTheClockAndThePattern()
    {
        ListenerFixture f(Role::TimeServer, 1);
        QVERIFY(f.open());
        QVERIFY(test::standClockAt(kNow));
        QVERIFY(platform::clock::setLocalTime({2008, 12, 2, 16, 19, 30, 45, 500}));
        QCOMPARE(test::tcpExchange(f.port, QByteArray()).data, QByteArray("Tue Dec 16 19:30:45 2008"));
        QVERIFY(platform::clock::setLocalTime({2008, 12, 2, 16, 19, 30, 46, 0}));
        QCOMPARE(test::tcpExchange(f.port, QByteArray()).data, QByteArray("Tue Dec 16 19:30:46 2008"));
        data::gOptions().setServerCustomFormat(QStringLiteral("yyyy-mm-dd HH:NN:SS"));
        QCOMPARE(test::tcpExchange(f.port, QByteArray()).data, QByteArray("2008-12-16 19:30:46"));
    }

    // The Daytime answer is local time: a change of the zone shows in the
    // next answer, also within one second of the clock.
    void daytimeFollowsAZoneChange()
    {
        if (!test::ZoneFile::available())
            QSKIP("no zone files (tzdata) on this machine");
        const test::ZoneFile zone(QStringLiteral("Europe/Berlin"));
        QVERIFY(zone.ok());
        platform::clock::followSystemZone(zone.path());
        ListenerFixture f(Role::TimeServer, 1);
        QVERIFY(f.open());
        // The clock stands: every answer falls in the same second.
        QVERIFY(test::standClockAt(kNow));
        QCOMPARE(test::tcpExchange(f.port, QByteArray()).data, QByteArray("Tue Dec 16 20:30:45 2008"));
        const int reads = platform::clock::zoneReads();
        QVERIFY(zone.replaceWith(QStringLiteral("America/New_York")));
        QTRY_VERIFY_WITH_TIMEOUT(platform::clock::zoneReads() > reads, 10000);
        QCOMPARE(test::tcpExchange(f.port, QByteArray()).data, QByteArray("Tue Dec 16 14:30:45 2008"));
    }

    // Clients that reset their connections before the server took them
    // cost it nothing: the next client gets the whole answer and the end.
    void resetClientsLeaveTheServerServing_data()
    {
        QTest::addColumn<int>("format");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("daytime") << 1 << QByteArray("Tue Dec 16 19:30:45 2008");
        QTest::newRow("time") << 3 << test::ntpSeconds(test::utcTime(2008, 12, 16, 19, 30, 45));
    }
    void resetClientsLeaveTheServerServing()
    {
        QFETCH(int, format);
        QFETCH(QByteArray, expected);
        ListenerFixture f(Role::TimeServer, qint16(format));
        QVERIFY(f.open());
        QVERIFY(test::standClockAt(kNow));
        if (format == 1)
            QVERIFY(platform::clock::setLocalTime({2008, 12, 2, 16, 19, 30, 45, 500}));
        for (int i = 0; i < 8; ++i) {
            const int fd = connectRaw(f.port);
            // Connected (loopback needs no turn of the server's loop), then
            // gone with a reset.
            pollfd p{fd, POLLOUT, 0};
            QCOMPARE(::poll(&p, 1, 5000), 1);
            const linger abortive{1, 0};
            ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive);
            ::close(fd);
        }
        const int fd = connectRaw(f.port);
        QByteArray got;
        bool ended = false;
        QVERIFY(test::runUntil([&] {
            char buf[64];
            const ssize_t n = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT);
            if (n > 0)
                got.append(buf, n);
            ended = n == 0;
            return ended || (n < 0 && errno != EAGAIN);
        }, 5000));
        ::close(fd);
        QVERIFY(ended);
        QCOMPARE(got, expected);
        QCOMPARE(f.listener->tcpServer().State(), platform::sck::Listening);
    }

    // Daytime and Time over TCP say their time and close: nothing a client
    // sends holds the connection.
    void timeOverTcpAnswersAndCloses_data()
    {
        QTest::addColumn<int>("format");
        QTest::newRow("daytime") << 1;
        QTest::newRow("time") << 3;
    }
    void timeOverTcpAnswersAndCloses()
    {
        QFETCH(int, format);
        // Only the server's own close can end the connection in time.
        SaveSetting(kServiceName, QStringLiteral("Settings"), kListenerIdleSeconds, QStringLiteral("60"));
        ListenerFixture f(Role::TimeServer, qint16(format));
        QVERIFY(f.open());
        std::unique_ptr<QTcpSocket> s;
        QVERIFY(!test::tcpExchange(f.port, QByteArray(), 2000, QHostAddress(), &s).data.isEmpty());
        s->write("more");
        QVERIFY(test::runUntil([&] { return s->state() == QAbstractSocket::UnconnectedState; }, 2000));
        QCOMPARE(s->bytesAvailable(), qint64(0));
    }

    // Only a client's request gets a reply: answering a server's or a
    // peer's packet could set two servers talking for ever.
    void sntpAnswersOnlyClientRequests_data()
    {
        QTest::addColumn<int>("first");
        QTest::addColumn<bool>("answered");
        QTest::newRow("version 1 client") << 0x0B << true;
        QTest::newRow("version 3 client") << 0x1B << true;
        QTest::newRow("version 4 client") << 0x23 << true;
        QTest::newRow("version 0 client") << 0x03 << false;
        QTest::newRow("version 5 client") << 0x2B << false;
        QTest::newRow("symmetric active") << 0x21 << false;
        QTest::newRow("symmetric passive") << 0x22 << false;
        QTest::newRow("server") << 0x24 << false;
        QTest::newRow("broadcast") << 0x25 << false;
        QTest::newRow("control") << 0x26 << false;
        QTest::newRow("private") << 0x27 << false;
    }
    void sntpAnswersOnlyClientRequests()
    {
        QFETCH(int, first);
        QFETCH(bool, answered);
        ListenerFixture f(Role::TimeServer, 2);
        QVERIFY(f.open());
        QCOMPARE(test::udpExchange(f.port, numberedRequest(quint8(first)), answered ? 2000 : 300).size(),
                 answered ? 48 : 0);
        // The server still answers the next client.
        QCOMPARE(test::udpExchange(f.port, numberedRequest(0x23)).size(), 48);
    }

    void smallServicePorts()
    {
        for (const quint16 port : {7, 9, 13, 19, 37, 123})
            QVERIFY(ServiceListener::small_service_port(port));
        for (const quint16 port : {0, 1, 53, 1024, 40000})
            QVERIFY(!ServiceListener::small_service_port(port));
    }

    // A datagram from the Time service's own port (as another server's reply
    // would come) gets no reply; one from a client's port does.
    void timeOverUdpIgnoresTheSmallServicePorts()
    {
        ListenerFixture f(Role::TimeServer, 4);
        QVERIFY(f.open());
        QUdpSocket timeService;
        if (!timeService.bind(test::kLoopback, 37))
            QSKIP("port 37 cannot be bound here (needs CAP_NET_BIND_SERVICE or a free port)");
        timeService.writeDatagram("x", test::kLoopback, f.port);
        QVERIFY(!test::runUntil([&] { return timeService.hasPendingDatagrams(); }, 300));
        QCOMPARE(test::udpExchange(f.port, "x").size(), 4);
    }
};

RLN_TEST_MAIN(TestTimeServer)
#include "tst_timeserver.moc"
