// RLNsrvc against hostile peers on loopback, as real processes: datagrams
// forged between two of our own UDP listeners (each must not answer the
// other's reply). Each row checks the peer's effect through what the
// listeners wrote and how a real request is answered.
#include "support/moduleprogram.h"
#include "support/spoofedudp.h"
#include "support/testmain.h"
#include "support/wait.h"

#include <QDateTime>
#include <QTest>
#include <QUdpSocket>
#include <memory>

using namespace rln;

namespace {

// A request to 127.0.0.<host>:port from 127.0.0.1 and its reply (empty when
// none came in time).
QByteArray udpAsk(int host, quint16 port, const QByteArray& request, int waitMs = 5000)
{
    QUdpSocket s;
    if (!s.bind(QHostAddress(QStringLiteral("127.0.0.1")), 0))
        return {};
    s.writeDatagram(request, QHostAddress(test::loopback(host)), port);
    if (!test::runUntil([&] { return s.hasPendingDatagrams(); }, waitMs))
        return {};
    QByteArray reply(int(s.pendingDatagramSize()), '\0');
    s.readDatagram(reply.data(), reply.size());
    return reply;
}

// The simulated clock's offset from the real one that puts it where a Time
// value (seconds since 1900) holds "+" in its second byte: a module that
// answers any datagram with a "+" in it answers such a value.
qint64 plusInTimeValueOffsetMs()
{
    constexpr qint64 kUnixFrom1900 = 2208988800;
    const qint64 target = (qint64(0xED2B8000) - kUnixFrom1900) * 1000;
    return target - QDateTime::currentMSecsSinceEpoch();
}

} // namespace

class TestHostilePeers : public QObject {
    Q_OBJECT

private slots:
    void init() { test::resetState(); }

    // ---- UDP listeners answering each other ----

    // One datagram forged from listener A to listener B, both ours on the
    // same port: B answers it (it is a request), A must not answer B's
    // reply. A loop makes thousands of replies within the wait; sound
    // listeners make one.
    void forgedDatagramStartsNoLoop_data()
    {
        QTest::addColumn<QString>("roleA");
        QTest::addColumn<QString>("sentA");
        QTest::addColumn<QByteArray>("requestA");
        QTest::newRow("two Time servers") << "timeserver" << "SERVER Sent Time time:" << QByteArray();
        QTest::newRow("module and Time server") << "module" << "<SVC MOD: Data Arrival from server" << QByteArray("T+");
    }
    void forgedDatagramStartsNoLoop()
    {
        QFETCH(QString, roleA);
        QFETCH(QString, sentA);
        QFETCH(QByteArray, requestA);
        const quint16 port = test::commonModulePort({2, 3});
        QVERIFY(port != 0);
        const QByteArray firstRun = QStringLiteral("\"ServerPort\",\"%1\"\r\n\"ClientFormat\",\"4\"\r\n").arg(port).toLatin1();
        test::ServiceProgram a(QStringLiteral("a"), 2), b(QStringLiteral("b"), 3);
        QVERIFY(a.launch("[Settings]\r\nServiceRole=" + roleA.toLatin1() + "\r\n", firstRun, 0));
        // B's Time value holds a "+", which the module's old rule read as a request.
        QVERIFY(b.launch("[Settings]\r\nServiceRole=timeserver\r\n", firstRun, plusInTimeValueOffsetMs()));
        QVERIFY(test::runUntil([&] { return a.listening() && b.listening(); }, 20000));

        QString why;
        if (!test::sendSpoofedUdp(a.name(), port, b.name(), port, QByteArray(), &why))
            QSKIP(qPrintable(why));
        // A got B's reply and let it be.
        QVERIFY2(test::runUntil([&] { return a.trace().contains(QStringLiteral("Datagram from ") + b.name() + QLatin1Char(':')
                                                                 + QString::number(port) + QStringLiteral(" is no request: not answered")); },
                                20000),
                 qPrintable(QStringLiteral("replies sent by A: ") + QString::number(a.trace().count(sentA))));
        // Both still answer a real request.
        QVERIFY(!udpAsk(2, port, requestA).isEmpty());
        QCOMPARE(udpAsk(3, port, QByteArray()).size(), 4);
        // B answered the forged request and the real one, A only the real one.
        QTRY_COMPARE_WITH_TIMEOUT(b.trace().count(QStringLiteral("SERVER Sent Time time:")), 2, 10000);
        QCOMPARE(a.trace().count(sentA), 1);
    }

};

RLN_TEST_MAIN(TestHostilePeers)
#include "tst_hostilepeers.moc"
