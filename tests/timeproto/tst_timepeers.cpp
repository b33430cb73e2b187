// Live replies of real time servers started on loopback by the test:
// chronyd as an SNTP server, xinetd's daytime and time services (TCP and
// UDP), and rdate reading our own Time-protocol seconds. No peer may touch
// the clock: chronyd runs with -x, rdate with -p.
#include "data/dateparse.h"
#include "data/localeprofile.h"
#include "support/ports.h"
#include "support/process.h"
#include "support/recordinghost.h"
#include "support/testmain.h"
#include "timeproto/customformat.h"
#include "timetest.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QUdpSocket>
#include <memory>

using namespace rln;
using test::Interpreter;

namespace {

const QHostAddress kLoopback(QHostAddress::LocalHost);

QString findProgram(const QString& name)
{
    return QStandardPaths::findExecutable(name, {QStringLiteral("/usr/sbin"), QStringLiteral("/usr/bin"),
                                                 QStringLiteral("/sbin"), QStringLiteral("/bin")});
}

// A port free for TCP and UDP on 127.0.0.1, below 32768.
quint16 freePort() { return test::freeTcpUdpPort(); }

// A peer process started by the test and stopped by its own process id.
class Peer {
public:
    ~Peer() { stop(); }
    bool start(const QString& program, const QStringList& args)
    {
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        test::endsWithTest(m_process);
        m_process.start(program, args);
        return m_process.waitForStarted(5000);
    }
    void stop() { test::endProcess(m_process); }
    bool running() const { return m_process.state() == QProcess::Running; }
    QString output() { return QString::fromLocal8Bit(m_process.readAll()); }

private:
    QProcess m_process;
};

// Waits until a TCP port accepts a connection.
bool waitForTcp(quint16 port, int timeoutMs = 10000)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < timeoutMs) {
        QTcpSocket s;
        s.connectToHost(kLoopback, port);
        if (s.waitForConnected(200)) {
            s.abort();
            return true;
        }
        QTest::qWait(50);
    }
    return false;
}

QByteArray tcpRead(quint16 port)
{
    QTcpSocket s;
    s.connectToHost(kLoopback, port);
    if (!s.waitForConnected(3000))
        return {};
    QByteArray data;
    QElapsedTimer timer;
    timer.start();
    while (s.state() == QAbstractSocket::ConnectedState && timer.elapsed() < 3000) {
        s.waitForReadyRead(200);
        data += s.readAll();
    }
    return data + s.readAll();
}

// Sends a datagram and waits for the answer, resending until the timeout.
QByteArray udpAsk(quint16 port, const QByteArray& request, int timeoutMs = 10000)
{
    QUdpSocket s;
    if (!s.bind(kLoopback, 0))
        return {};
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < timeoutMs) {
        s.writeDatagram(request, kLoopback, port);
        if (s.waitForReadyRead(300)) {
            QByteArray reply(int(s.pendingDatagramSize()), '\0');
            s.readDatagram(reply.data(), reply.size());
            return reply;
        }
    }
    return {};
}

// The parsed source time minus the clock reading, in seconds.
double secondsFromClock(const Interpreter& t, const QDateTime& reading)
{
    const auto d = parseDate(t.NISTDate());
    if (!d)
        return 1e9;
    const QDateTime source = QDateTime(d->toQDate(), d->toQTime(), Qt::UTC).addMSecs(qint64(t.NISTSecFrac() * 1000.0f));
    return double(source.toMSecsSinceEpoch() - reading.toMSecsSinceEpoch()) / 1000.0;
}

// A reply in whole seconds is the peer's clock cut to its second, read
// between our readings before the request and after the reply.
bool withinWholeSecond(qint64 readMs, qint64 beforeMs, qint64 afterMs)
{
    return readMs >= beforeMs - beforeMs % 1000 && readMs <= afterMs;
}

} // namespace

class TestTimePeers : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir{test::tempRoot() + QStringLiteral("/peers-XXXXXX")};

private slots:
    void init()
    {
        test::resetState();
        platform::setUserLocaleForTest(QLocale(QStringLiteral("en_US")));
        LocaleProfile::reset();
        data::gShortDateMDY = true;
    }

    void chronydAnswersSntp()
    {
        const QString chronyd = findProgram(QStringLiteral("chronyd"));
        QVERIFY2(!chronyd.isEmpty(), "chronyd is missing: scripts/deps.sh installs chrony");
        const quint16 port = freePort();
        QVERIFY(port != 0);
        const QString dir = m_dir.path();
        QFile conf(dir + QStringLiteral("/server.conf"));
        QVERIFY(conf.open(QIODevice::WriteOnly));
        conf.write(QStringLiteral("port %1\nbindaddress 127.0.0.1\nlocal stratum 1\nallow 127.0.0.1\ncmdport 0\n"
                                  "pidfile %2/chronyd.pid\ndriftfile %2/drift\n")
                       .arg(port)
                       .arg(dir)
                       .toLocal8Bit());
        conf.close();
        Peer peer;
        // -x: chronyd never touches the clock; -d: it stays our child.
        QVERIFY(peer.start(chronyd, {QStringLiteral("-d"), QStringLiteral("-x"), QStringLiteral("-f"), conf.fileName(),
                                     QStringLiteral("-u"), QStringLiteral("root"), QStringLiteral("-L"), QStringLiteral("0")}));

        // The system's own time-check request: version 1, client mode.
        QByteArray request(48, '\0');
        request[0] = 0x0B;
        const QByteArray reply = udpAsk(port, request);
        const QDateTime reading = platform::clock::utcNow();
        QVERIFY2(reply.size() == 48, qPrintable(peer.output()));

        test::ZoneScope zone("Europe/Berlin");
        Interpreter t;
        QVERIFY(t.SNTP_parse_bytes(reply));
        QCOMPARE(t.NISTServerHealth(), qint16(0));
        const double off = secondsFromClock(t, reading);
        QVERIFY2(std::abs(off) < 1.0, qPrintable(QString::number(off)));

        // The whole road: direct setting within the minute, or in sync.
        COptions& o = data::gOptions();
        o.setServerFormat(2);
        o.setSetMaxThreshold(3600);
        o.setSetMinThreshold(0);
        o.setSettingMode(0);
        test::RecordingHost host;
        const QByteArray second = udpAsk(port, request);
        Interpreter road;
        road.System_get_timezone();
        road.DataArrived(second, &host);
        QVERIFY2(road.SettingStatus() == status::Accepted || road.SettingStatus() == status::InSync,
                 qPrintable(QString::number(road.SettingStatus())));
        QVERIFY(std::abs(double(road.SettingDifferenceSec()) + double(road.SettingDifferenceFrac())) < 1.0);
        QVERIFY(std::abs(test::clockMinus(QDateTime::currentDateTimeUtc())) < 1000);
        peer.stop();
    }

    void xinetdDaytimeAndTime()
    {
        const QString xinetd = findProgram(QStringLiteral("xinetd"));
        QVERIFY2(!xinetd.isEmpty(), "xinetd is missing: scripts/deps.sh installs it");
        const quint16 daytimePort = freePort();
        const quint16 timePort = freePort();
        QVERIFY(daytimePort != 0 && timePort != 0 && daytimePort != timePort);
        const QString dir = m_dir.path();
        QString text = QStringLiteral("defaults\n{\n  log_type = FILE %1/xlog\n}\n").arg(dir);
        auto service = [&](const char* name, const char* id, bool stream, quint16 port) {
            text += QStringLiteral("service %1\n{\n  type = INTERNAL UNLISTED\n  id = %2\n  socket_type = %3\n"
                                   "  protocol = %4\n  port = %5\n  bind = 127.0.0.1\n  wait = %6\n  user = root\n}\n")
                        .arg(QLatin1String(name), QLatin1String(id), stream ? QStringLiteral("stream") : QStringLiteral("dgram"),
                             stream ? QStringLiteral("tcp") : QStringLiteral("udp"))
                        .arg(port)
                        .arg(stream ? QStringLiteral("no") : QStringLiteral("yes"));
        };
        service("daytime", "daytime-stream", true, daytimePort);
        service("daytime", "daytime-dgram", false, daytimePort);
        service("time", "time-stream", true, timePort);
        service("time", "time-dgram", false, timePort);
        QFile conf(dir + QStringLiteral("/xinetd.conf"));
        QVERIFY(conf.open(QIODevice::WriteOnly));
        conf.write(text.toLocal8Bit());
        conf.close();
        Peer peer;
        QVERIFY(peer.start(xinetd, {QStringLiteral("-filelog"), dir + QStringLiteral("/xlog"), QStringLiteral("-f"),
                                    conf.fileName(), QStringLiteral("-pidfile"), dir + QStringLiteral("/pid"),
                                    QStringLiteral("-dontfork")}));
        QVERIFY2(waitForTcp(daytimePort) && waitForTcp(timePort), qPrintable(peer.output()));

        // Daytime over TCP and UDP: "14 DEC 2026 08:09:35 UTC", read by a user format.
        const QString format = QStringLiteral("d mmm yyyy Hh:Nn:Ss UTC");
        for (const bool tcp : {true, false}) {
            const qint64 before = platform::clock::utcNow().toMSecsSinceEpoch();
            const QByteArray line = tcp ? tcpRead(daytimePort) : udpAsk(daytimePort, "?");
            const qint64 after = platform::clock::utcNow().toMSecsSinceEpoch();
            QString dateText, timeText;
            QVERIFY2(Custom_parse_string(QString::fromLatin1(line), format, dateText, timeText), line.constData());
            const auto d = parseDate(dateText + QLatin1Char(' ') + timeText);
            QVERIFY(d);
            const qint64 read = QDateTime(d->toQDate(), d->toQTime(), Qt::UTC).toMSecsSinceEpoch();
            QVERIFY2(withinWholeSecond(read, before, after), qPrintable(QString::number(read - before)));
        }

        // The whole Daytime road in a zone east of UTC: the server's clock
        // is ServerTZDiff hours behind ours.
        {
            test::ZoneScope zone("Asia/Kolkata");
            COptions& o = data::gOptions();
            o.setServerFormat(1);
            o.setServerCustomFormat(format);
            o.setServerTZDiff(QStringLiteral("-5.5"));
            // A zone taken wrongly is hours off: over the maximum. Within the
            // minimum lies whatever the reading and the road took here.
            o.setSetMaxThreshold(3600);
            o.setSetMinThreshold(60000);
            test::RecordingHost host;
            Interpreter road;
            road.System_get_timezone();
            const qint64 before = platform::clock::utcNow().toMSecsSinceEpoch();
            road.DataArrived(QString::fromLatin1(tcpRead(daytimePort)), &host);
            const qint64 after = platform::clock::utcNow().toMSecsSinceEpoch();
            QCOMPARE(road.SettingStatus(), status::UnderMinimum);
            // The server sends whole seconds: it reads up to a second less
            // than our clock did before, and our clock moves on until the
            // comparison.
            const qint64 span = (after - (before - before % 1000) + 999) / 1000;
            QVERIFY2(std::abs(road.SettingDifferenceSec()) <= span,
                     qPrintable(QStringLiteral("%1 s after %2 ms").arg(road.SettingDifferenceSec()).arg(after - before)));
        }

        // Time protocol over TCP and UDP.
        for (const bool tcp : {true, false}) {
            const qint64 before = platform::clock::utcNow().toMSecsSinceEpoch();
            const QByteArray seconds = tcp ? tcpRead(timePort) : udpAsk(timePort, "?");
            const qint64 after = platform::clock::utcNow().toMSecsSinceEpoch();
            QCOMPARE(seconds.size(), 4);
            Interpreter t;
            QVERIFY(t.Time_parse_bytes(seconds));
            const auto d = parseDate(t.NISTDate());
            QVERIFY(d);
            const qint64 read = QDateTime(d->toQDate(), d->toQTime(), Qt::UTC).toMSecsSinceEpoch();
            QVERIFY2(withinWholeSecond(read, before, after), qPrintable(QString::number(read - before)));
        }
        peer.stop();
    }

    void rdateReadsOurTimeSeconds()
    {
        // Our Time-protocol seconds built by date_to_byte, from a simulated
        // clock far from the machine's: rdate -p prints what it received.
        const QString rdate = findProgram(QStringLiteral("rdate"));
        QVERIFY2(!rdate.isEmpty(), "rdate is missing: scripts/deps.sh installs it");
        QVERIFY(test::setClock(test::utc(2031, 5, 6, 7, 8, 9, 500)));
        Interpreter t;
        auto ourSeconds = [&] { return t.date_to_byte(test::utcDate(platform::clock::utcNow())); };

        const quint16 port = freePort();
        QVERIFY(port != 0);
        QTcpServer tcp;
        QVERIFY(tcp.listen(kLoopback, port));
        QObject::connect(&tcp, &QTcpServer::newConnection, [&] {
            while (QTcpSocket* c = tcp.nextPendingConnection()) {
                c->write(ourSeconds());
                c->disconnectFromHost();
                QObject::connect(c, &QTcpSocket::disconnected, c, &QObject::deleteLater);
            }
        });
        QUdpSocket udp;
        QVERIFY(udp.bind(kLoopback, port));
        QObject::connect(&udp, &QUdpSocket::readyRead, [&] {
            while (udp.hasPendingDatagrams()) {
                QHostAddress from;
                quint16 fromPort = 0;
                QByteArray d(int(udp.pendingDatagramSize()), '\0');
                udp.readDatagram(d.data(), d.size(), &from, &fromPort);
                if (from.isLoopback())
                    udp.writeDatagram(ourSeconds(), from, fromPort);
            }
        });

        for (const bool overUdp : {false, true}) {
            QProcess client;
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(QStringLiteral("TZ"), QStringLiteral("UTC"));
            client.setProcessEnvironment(env);
            client.setProcessChannelMode(QProcess::MergedChannels);
            QStringList args{QStringLiteral("-p")};
            if (overUdp)
                args << QStringLiteral("-u");
            args << QStringLiteral("-o") << QString::number(port) << QStringLiteral("127.0.0.1");
            client.start(rdate, args);
            QVERIFY(client.waitForStarted(5000));
            QTRY_VERIFY_WITH_TIMEOUT(client.state() == QProcess::NotRunning, 10000);
            const QString out = QString::fromLocal8Bit(client.readAll());
            QCOMPARE(client.exitCode(), 0);
            QVERIFY2(out.contains(QStringLiteral("May  6 07:08:")) && out.contains(QStringLiteral("2031")), qPrintable(out));
        }
    }
};

RLN_TEST_MAIN(TestTimePeers)
#include "tst_timepeers.moc"
