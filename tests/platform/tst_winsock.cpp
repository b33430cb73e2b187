// The socket control over Qt sockets: its states through a connection's
// life, its events, the error numbers the engine reads, the UDP sender check,
// and listening with accepting on another control.
#include "platform/winsock.h"
#include "support/testmain.h"

#include <QFile>
#include <QNetworkDatagram>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QUdpSocket>
#include <sys/socket.h>

using namespace rln;
using namespace rln::platform;

namespace {

qint32 raisedNumber(const std::function<void()>& body)
{
    try {
        body();
    } catch (const SocketError& e) {
        return e.number();
    }
    return 0;
}

} // namespace

class TestWinsock : public QObject {
    Q_OBJECT

private slots:
    void init() { test::resetState(); }

    void tcpConnectionLifecycle()
    {
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress(QStringLiteral("127.0.0.2")), 0));
        WinsockControl control;
        QCOMPARE(control.State(), sck::Closed);
        control.setRemoteHost(QStringLiteral("127.0.0.2"));
        control.setRemotePort(server.serverPort());
        QSignalSpy connected(&control, &WinsockControl::connected);
        QSignalSpy arrival(&control, &WinsockControl::dataArrival);
        QSignalSpy closed(&control, &WinsockControl::closed);
        QSignalSpy complete(&control, &WinsockControl::sendComplete);

        control.Connect();
        QCOMPARE(control.State(), sck::Connecting);
        // Sending before the connection is up is a request in the wrong state.
        QCOMPARE(raisedNumber([&] { control.SendData("early"); }), sckerr::BadState);
        QTRY_COMPARE(control.State(), sck::Connected);
        QCOMPARE(connected.size(), 1);
        QCOMPARE(control.RemoteHostIP(), QStringLiteral("127.0.0.2"));
        QVERIFY(control.LocalPort() > 0);

        QTRY_VERIFY(server.hasPendingConnections());
        QTcpSocket* peer = server.nextPendingConnection();
        control.SendData("T+");
        QTRY_COMPARE(complete.size(), 1);
        QTRY_COMPARE(peer->bytesAvailable(), qint64(2));
        QCOMPARE(peer->readAll(), QByteArray("T+"));

        peer->write("OK-T 26-12-13 17:45:09");
        peer->flush();
        QTRY_VERIFY(!arrival.isEmpty());
        QCOMPARE(arrival.first().first().toLongLong(), qint64(22));
        // The peer closes: the control reads what came and says the peer is closing.
        peer->disconnectFromHost();
        QTRY_COMPARE(closed.size(), 1);
        QCOMPARE(control.State(), sck::Closing);
        QCOMPARE(control.GetData(), QByteArray("OK-T 26-12-13 17:45:09"));
        control.Close();
        QCOMPARE(control.State(), sck::Closed);
        // The address of the peer outlives the connection.
        QCOMPARE(control.RemoteHostIP(), QStringLiteral("127.0.0.2"));
    }

    void refusedConnectionIsAnErrorEvent()
    {
        // A port that nothing listens on.
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress(QStringLiteral("127.0.0.1")), 0));
        const quint16 port = probe.serverPort();
        probe.close();
        WinsockControl control;
        QSignalSpy error(&control, &WinsockControl::error);
        control.setRemoteHost(QStringLiteral("127.0.0.1"));
        control.setRemotePort(port);
        control.Connect();
        QTRY_COMPARE(error.size(), 1);
        QCOMPARE(error.first().first().toInt(), sckerr::ConnectionRefused);
        QCOMPARE(control.State(), sck::Error);
        QCOMPARE(raisedNumber([&] { control.SendData("x"); }), sckerr::BadState);
        control.Close();
        QCOMPARE(control.State(), sck::Closed);
    }

    void namesResolveThroughThePlatformResolver()
    {
        const QString hosts = test::tempRoot() + QStringLiteral("/winsock-hosts");
        QFile f(hosts);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("127.0.0.2 modhost\n");
        f.close();
        qputenv("RALLION_HOSTS_FILE", hosts.toLocal8Bit());
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress(QStringLiteral("127.0.0.2")), 0));
        WinsockControl control;
        control.setRemotePort(server.serverPort());
        control.setRemoteHost(QStringLiteral("modhost"));
        control.Connect();
        QTRY_COMPARE(control.State(), sck::Connected);
        QCOMPARE(control.RemoteHost(), QStringLiteral("modhost"));
        QCOMPARE(control.RemoteHostIP(), QStringLiteral("127.0.0.2"));

        control.Close();
        QSignalSpy error(&control, &WinsockControl::error);
        control.setRemoteHost(QStringLiteral("nosuchhost"));
        control.Connect();
        QTRY_COMPARE(error.size(), 1);
        QCOMPARE(error.first().first().toInt(), sckerr::HostNotFound);
        QCOMPARE(control.State(), sck::Error);
        qunsetenv("RALLION_HOSTS_FILE");
    }

    void udpTakesRepliesOnlyFromWhereItSent()
    {
        QUdpSocket peer;
        QVERIFY(peer.bind(QHostAddress(QStringLiteral("127.0.0.3")), 0));
        QUdpSocket stranger;
        QVERIFY(stranger.bind(QHostAddress(QStringLiteral("127.0.0.3")), 0));
        WinsockControl control;
        control.setProtocol(sck::UDPProtocol);
        control.setAcceptOnlyFromRemote(true);
        control.setRemoteHost(QStringLiteral("127.0.0.3"));
        control.setRemotePort(peer.localPort());
        control.Bind(0);
        QCOMPARE(control.State(), sck::Open);
        QVERIFY(control.LocalPort() > 0);
        // A protocol change needs a closed control.
        QCOMPARE(raisedNumber([&] { control.setProtocol(sck::TCPProtocol); }), sckerr::InvalidOperation);

        QSignalSpy arrival(&control, &WinsockControl::dataArrival);
        QSignalSpy foreign(&control, &WinsockControl::foreignDatagram);
        control.SendData(QByteArray(48, 'x'));
        QTRY_VERIFY(peer.hasPendingDatagrams());
        const QNetworkDatagram request = peer.receiveDatagram();
        QCOMPARE(request.data().size(), 48);

        const QHostAddress console(QStringLiteral("127.0.0.1"));
        stranger.writeDatagram("forged", request.senderAddress(), quint16(request.senderPort()));
        QTRY_COMPARE(foreign.size(), 1);
        QCOMPARE(foreign.first().at(1).toUInt(), uint(stranger.localPort()));
        peer.writeDatagram("OK-H", request.senderAddress(), quint16(request.senderPort()));
        QTRY_COMPARE(arrival.size(), 1);
        QCOMPARE(control.GetData(), QByteArray("OK-H"));
        QCOMPARE(control.RemoteHostIP(), QStringLiteral("127.0.0.3"));
        QCOMPARE(foreign.size(), 1);
        control.Close();
        QCOMPARE(control.State(), sck::Closed);
        Q_UNUSED(console);
    }

    void udpWithoutTheCheckTakesEveryDatagram()
    {
        WinsockControl control;
        control.setProtocol(sck::UDPProtocol);
        control.Bind(0, QStringLiteral("127.0.0.1"));
        QSignalSpy arrival(&control, &WinsockControl::dataArrival);
        QUdpSocket sender;
        sender.writeDatagram("hello", QHostAddress(QStringLiteral("127.0.0.1")), quint16(control.LocalPort()));
        QTRY_COMPARE(arrival.size(), 1);
        QCOMPARE(control.GetData(), QByteArray("hello"));
    }

    void listenAndAcceptOnAnotherControl()
    {
        WinsockControl listener;
        listener.setLocalPort(0);
        qputenv("RALLION_BIND_ADDRESS", "127.0.0.4");
        listener.Listen();
        qunsetenv("RALLION_BIND_ADDRESS");
        QCOMPARE(listener.State(), sck::Listening);
        const quint16 port = quint16(listener.LocalPort());
        QVERIFY(port > 0);

        WinsockControl element;
        QSignalSpy arrival(&element, &WinsockControl::dataArrival);
        connect(&listener, &WinsockControl::connectionRequest, &element, [&](qint32 id) { element.Accept(id); });
        QTcpSocket module;
        module.connectToHost(QHostAddress(QStringLiteral("127.0.0.4")), port);
        QVERIFY(module.waitForConnected(2000));
        module.write("H+U 00-0C-29-11-22-33");
        module.flush();
        QTRY_VERIFY(!arrival.isEmpty());
        QCOMPARE(element.GetData(), QByteArray("H+U 00-0C-29-11-22-33"));
        QCOMPARE(element.RemoteHostIP(), QStringLiteral("127.0.0.1"));
        QCOMPARE(listener.State(), sck::Listening);

        // A request nobody takes is refused.
        disconnect(&listener, nullptr, &element, nullptr);
        QTcpSocket second;
        QSignalSpy gone(&second, &QTcpSocket::disconnected);
        second.connectToHost(QHostAddress(QStringLiteral("127.0.0.4")), port);
        QVERIFY(second.waitForConnected(2000));
        QTRY_COMPARE(gone.size(), 1);
    }

    void reuseAddressIsSetOnTheHandle()
    {
        WinsockControl control;
        QVERIFY(!control.setReuseAddress());
        control.Bind(0);
        QCOMPARE(control.State(), sck::Open);
        QVERIFY(control.setReuseAddress());
        int on = 0;
        socklen_t size = sizeof on;
        QCOMPARE(::getsockopt(int(control.SocketHandle()), SOL_SOCKET, SO_REUSEADDR, &on, &size), 0);
        QCOMPARE(on, 1);
        // A bound control connects from its port.
        QCOMPARE(raisedNumber([&] { control.Bind(0); }), sckerr::InvalidOperation);
        control.Close();
        QCOMPARE(control.State(), sck::Closed);
    }
};

RLN_TEST_MAIN(TestWinsock)
#include "tst_winsock.moc"
