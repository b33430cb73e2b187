// The socket control over Qt sockets: its states through a connection's
// life, its events, the error numbers the engine reads, the UDP sender check,
// listening with accepting on another control, datagrams answered on a
// serving thread, and a connection answered and let go on its descriptor.
#include "platform/winsock.h"
#include "support/ports.h"
#include "support/testmain.h"

#include <QElapsedTimer>
#include <QFile>
#include <QScopeGuard>
#include <QSet>
#include <QNetworkDatagram>
#include <QNetworkProxy>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QThread>
#include <QUdpSocket>
#include <arpa/inet.h>
#include <atomic>
#include <cstring>
#include <netinet/in.h>
#include <linux/tcp.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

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

// Answers by the datagram's first word: "ask" gets "re:" and the datagram,
// "tell" the same and is told of, "pass" goes to the program's thread,
// anything else is dropped. Notes the thread it answers on.
class WordAnswerer : public DatagramAnswerer {
public:
    Verdict answer(const ReceivedDatagram& request, char* reply, qsizetype& replySize) override
    {
        onProgramThread = onProgramThread || QThread::currentThread() == qApp->thread();
        const QByteArray text(request.data, request.size);
        if (!text.startsWith("ask") && !text.startsWith("tell"))
            return text.startsWith("pass") ? Verdict::Pass : Verdict::Drop;
        const QByteArray out = "re:" + text;
        std::memcpy(reply, out.constData(), size_t(out.size()));
        replySize = out.size();
        return text.startsWith("tell") ? Verdict::ReplyAndTell : Verdict::Reply;
    }
    std::atomic<bool> onProgramThread = false;
};

// A UDP control on 127.0.0.1 whose datagrams the WordAnswerer serves.
struct ServingControl {
    WordAnswerer answerer;
    WinsockControl control;
    ServingControl()
    {
        control.setProtocol(sck::UDPProtocol);
        control.setAnswerer(&answerer);
        control.Bind(0, QStringLiteral("127.0.0.1"));
    }
    quint16 port() const { return quint16(control.LocalPort()); }
};

// A listening descriptor on 127.0.0.1 that needs no event loop; -1 if the
// system refused one.
int bareLoopbackListener(quint16& port)
{
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0
        || ::listen(listener, 4) != 0
        || ::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
        if (listener >= 0)
            ::close(listener);
        return -1;
    }
    port = ntohs(a.sin_port);
    return listener;
}

// A TCP listener on 127.0.0.1.
void listenOnLoopback(WinsockControl& listener)
{
    qputenv("RALLION_BIND_ADDRESS", "127.0.0.1");
    listener.Listen();
    qunsetenv("RALLION_BIND_ADDRESS");
}

// Each connection the listener announces is taken as a PeerSocket into
// peer, and the address it came from kept in announced.
void takeEachConnection(WinsockControl& listener, QString& announced, std::unique_ptr<PeerSocket>& peer)
{
    QObject::connect(&listener, &WinsockControl::connectionRequest, &listener, [&listener, &announced, &peer](qint32 id) {
        announced = listener.RemoteHostIP();
        peer = std::make_unique<PeerSocket>(listener.TakeConnection(id));
    });
}

void drain(QUdpSocket& s, QSet<QByteArray>& got)
{
    while (s.hasPendingDatagrams())
        got.insert(s.receiveDatagram().data());
}

// A plain TCP client on a bare descriptor, so that the test sees exactly
// what the server sends and how the connection ends.
struct RawClient {
    int fd = -1;
    // From 127.0.0.1, or from the loopback address given.
    explicit RawClient(quint16 port, const QString& from = QString())
    {
        fd = ::socket(AF_INET, SOCK_STREAM, 0);
        if (!from.isEmpty()) {
            sockaddr_in own{};
            own.sin_family = AF_INET;
            inet_pton(AF_INET, from.toLatin1().constData(), &own.sin_addr);
            if (::bind(fd, reinterpret_cast<const sockaddr*>(&own), sizeof own) != 0) {
                ::close(fd);
                fd = -1;
                return;
            }
        }
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0) {
            ::close(fd);
            fd = -1;
        }
    }
    ~RawClient()
    {
        if (fd >= 0)
            ::close(fd);
    }
    // Reads until the end while the program's events run; what came, and
    // whether the end was an orderly one (not a reset, not the time-out).
    QByteArray readToEnd(int timeoutMs, bool* orderlyEnd)
    {
        QByteArray got;
        *orderlyEnd = false;
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < timeoutMs) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 10) <= 0)
                continue;
            char buf[256];
            const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            if (n > 0) {
                got.append(buf, n);
                continue;
            }
            *orderlyEnd = n == 0;
            break;
        }
        return got;
    }
};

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
        // A port that nothing listens on, and no other test program takes.
        const quint16 port = test::freeTcpUdpPort();
        QVERIFY(port != 0);
        WinsockControl control;
        QSignalSpy error(&control, &WinsockControl::error);
        control.setRemoteHost(QStringLiteral("127.0.0.1"));
        control.setRemotePort(port);
        control.Connect();
        // A refused connection is not taken up as made: its end comes as the event.
        QVERIFY(!control.completeConnection());
        QTRY_COMPARE(error.size(), 1);
        QCOMPARE(error.first().first().toInt(), sckerr::ConnectionRefused);
        QCOMPARE(control.State(), sck::Error);
        QCOMPARE(raisedNumber([&] { control.SendData("x"); }), sckerr::BadState);
        control.Close();
        QCOMPARE(control.State(), sck::Closed);
    }

    void requestGoesOutWithoutTheEventLoop()
    {
        // A peer that needs no event loop: a bare listening descriptor.
        quint16 port = 0;
        const int listener = bareLoopbackListener(port);
        QVERIFY(listener >= 0);

        WinsockControl control;
        QSignalSpy connected(&control, &WinsockControl::connected);
        QSignalSpy complete(&control, &WinsockControl::sendComplete);
        control.setRemoteHost(QStringLiteral("127.0.0.1"));
        control.setRemotePort(port);
        control.Connect();
        // No event runs from here on. The listener has the connection once
        // the handshake is done at both ends: the control takes it up then.
        pollfd ready{listener, POLLIN, 0};
        QCOMPARE(::poll(&ready, 1, 10000), 1);
        QVERIFY(control.completeConnection());
        QCOMPARE(control.State(), sck::Connected);
        QCOMPARE(connected.size(), 1);
        QCOMPARE(control.RemoteHostIP(), QStringLiteral("127.0.0.1"));
        // Taking it up again changes nothing.
        QVERIFY(control.completeConnection());
        QCOMPARE(connected.size(), 1);

        control.SendData("T+");
        QCOMPARE(complete.size(), 1);
        const int peer = ::accept(listener, nullptr, nullptr);
        QVERIFY(peer >= 0);
        pollfd p{peer, POLLIN, 0};
        QCOMPARE(::poll(&p, 1, 10000), 1);
        char buffer[8] = {};
        QCOMPARE(::recv(peer, buffer, sizeof buffer, MSG_DONTWAIT), ssize_t(2));
        QCOMPARE(QByteArray(buffer, 2), QByteArray("T+"));
        ::close(peer);
        ::close(listener);
        control.Close();
    }

    // A request longer than the socket takes at once goes whole, the rest as
    // the peer reads, and is told complete once, at its end.
    void longRequestGoesWholeAndIsToldCompleteOnce()
    {
        quint16 port = 0;
        const int listener = bareLoopbackListener(port);
        QVERIFY(listener >= 0);

        WinsockControl control;
        QSignalSpy progress(&control, &WinsockControl::sendProgress);
        QSignalSpy complete(&control, &WinsockControl::sendComplete);
        control.setRemoteHost(QStringLiteral("127.0.0.1"));
        control.setRemotePort(port);
        control.Connect();
        QTRY_COMPARE(control.State(), sck::Connected);
        const int peer = ::accept(listener, nullptr, nullptr);
        QVERIFY(peer >= 0);

        const qint64 total = 16 * 1024 * 1024;
        control.SendData(QByteArray(total, 'x'));
        QVERIFY(complete.isEmpty());
        qint64 received = 0;
        auto drain = [&] {
            char buffer[65536];
            ssize_t n;
            while ((n = ::recv(peer, buffer, sizeof buffer, MSG_DONTWAIT)) > 0)
                received += n;
            return received;
        };
        QTRY_COMPARE_WITH_TIMEOUT(drain(), total, 30000);
        QTRY_COMPARE(complete.size(), 1);
        QCOMPARE(progress.last().at(0).toLongLong(), total);
        QCOMPARE(progress.last().at(1).toLongLong(), qint64(0));
        ::close(peer);
        ::close(listener);
        control.Close();
    }

    void connectionsGoDirectlyWhateverProxyIsSet()
    {
        // A SOCKS proxy set for the program, where a listener stands in for it:
        // the control's connection and its listener bypass it.
        QTcpServer proxy;
        QVERIFY(proxy.listen(QHostAddress(QStringLiteral("127.0.0.1")), 0));
        const QNetworkProxy before = QNetworkProxy::applicationProxy();
        QNetworkProxy::setApplicationProxy(
            QNetworkProxy(QNetworkProxy::Socks5Proxy, QStringLiteral("127.0.0.1"), proxy.serverPort()));
        struct Restore {
            QNetworkProxy p;
            ~Restore() { QNetworkProxy::setApplicationProxy(p); }
        } restore{before};

        WinsockControl listener;
        listener.setLocalPort(0);
        listener.Listen();
        QCOMPARE(listener.State(), sck::Listening);
        QSignalSpy requested(&listener, &WinsockControl::connectionRequest);

        WinsockControl control;
        // The listener refuses the request nobody takes: the connection's
        // event, not its state afterwards, says that it was made.
        QSignalSpy connected(&control, &WinsockControl::connected);
        control.setRemoteHost(QStringLiteral("127.0.0.1"));
        control.setRemotePort(listener.LocalPort());
        control.Connect();
        QTRY_COMPARE(connected.size(), 1);
        QTRY_COMPARE(requested.size(), 1);
        QVERIFY(!proxy.hasPendingConnections());
        control.Close();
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

    // ---- datagrams answered on a serving thread ----

    // The answer leaves while the program's thread is busy elsewhere: no
    // event loop stands between a request and its reply.
    void servedDatagramsAreAnsweredWithoutTheEventLoop()
    {
        ServingControl served;
        WinsockControl& control = served.control;
        QCOMPARE(control.State(), sck::Open);
        QUdpSocket client;
        QVERIFY(client.bind(QHostAddress::LocalHost, 0));
        client.writeDatagram("ask 1", QHostAddress::LocalHost, served.port());
        // Blocks in this socket alone: the control's events cannot run.
        QVERIFY(client.waitForReadyRead(5000));
        QCOMPARE(client.receiveDatagram().data(), QByteArray("re:ask 1"));
        QVERIFY(!served.answerer.onProgramThread);
    }

    // What the program's thread must see comes in the order the datagrams
    // came; a told datagram names its sender; a dropped one leaves no trace.
    void servedDatagramsReachTheProgramInOrder()
    {
        ServingControl served;
        WinsockControl& control = served.control;
        control.setReplyToSender(true);
        QStringList seen;
        connect(&control, &WinsockControl::datagramServed, this, [&](const QByteArray& request, const QByteArray& reply) {
            seen << QString::fromLatin1(request + " -> " + reply) + QLatin1Char('@') + control.RemoteHostIP()
                    + QLatin1Char(':') + QString::number(control.SenderPort());
        });
        connect(&control, &WinsockControl::dataArrival, this, [&](qint64) {
            seen << QString::fromLatin1(control.GetData()) + QLatin1Char('@') + control.RemoteHostIP();
            // A passed datagram is answered here, as any other.
            control.SendData("here");
        });
        QUdpSocket client;
        QVERIFY(client.bind(QHostAddress(QStringLiteral("127.0.0.5")), 0));
        const QString from = QStringLiteral("@127.0.0.5:") + QString::number(client.localPort());
        for (const char* word : {"tell 1", "drop 2", "pass 3", "ask 4", "tell 5"})
            client.writeDatagram(word, QHostAddress::LocalHost, served.port());
        QTRY_COMPARE(seen.size(), 3);
        QCOMPARE(seen, QStringList({QStringLiteral("tell 1 -> re:tell 1") + from, QStringLiteral("pass 3@127.0.0.5"),
                                    QStringLiteral("tell 5 -> re:tell 5") + from}));
        QSet<QByteArray> replies;
        QTRY_VERIFY((drain(client, replies), replies.size() == 4));
        QCOMPARE(replies, QSet<QByteArray>({"re:tell 1", "here", "re:ask 4", "re:tell 5"}));
    }

    // More datagrams than one receive takes, from several senders: each
    // gets its own reply.
    void servedBurstIsAllAnsweredToItsSenders()
    {
        ServingControl served;
        QUdpSocket a, b;
        QVERIFY(a.bind(QHostAddress::LocalHost, 0));
        QVERIFY(b.bind(QHostAddress::LocalHost, 0));
        QSet<QByteArray> wantA, wantB;
        for (int i = 0; i < 150; ++i) {
            const QByteArray word = "ask " + QByteArray::number(i);
            (i % 3 ? wantA : wantB).insert("re:" + word);
            (i % 3 ? a : b).writeDatagram(word, QHostAddress::LocalHost, served.port());
        }
        QSet<QByteArray> gotA, gotB;
        QTRY_VERIFY((drain(a, gotA), drain(b, gotB), gotA.size() + gotB.size() == 150));
        QCOMPARE(gotA, wantA);
        QCOMPARE(gotB, wantB);
    }

    // A closed control answers nothing; bound again, it serves again.
    void closedServingControlAnswersNothing()
    {
        ServingControl served;
        WinsockControl& control = served.control;
        const quint16 port = served.port();
        control.Close();
        QCOMPARE(control.State(), sck::Closed);
        QUdpSocket client;
        QVERIFY(client.bind(QHostAddress::LocalHost, 0));
        client.writeDatagram("ask 1", QHostAddress::LocalHost, port);
        QVERIFY(!client.waitForReadyRead(300));
        control.Bind(port, QStringLiteral("127.0.0.1"));
        client.writeDatagram("ask 2", QHostAddress::LocalHost, port);
        QVERIFY(client.waitForReadyRead(5000));
        QCOMPARE(client.receiveDatagram().data(), QByteArray("re:ask 2"));
    }

    // ---- a connection answered on its descriptor ----

    // The peer gets the answer and then an orderly end, also when it had
    // sent something nobody read.
    void peerSocketAnswersAndLetsGo_data()
    {
        QTest::addColumn<QByteArray>("sent");
        QTest::addColumn<bool>("held");
        QTest::newRow("nothing sent") << QByteArray() << false;
        QTest::newRow("unread request") << QByteArray("hello there") << false;
        QTest::newRow("nothing sent, answer held for the close") << QByteArray() << true;
        QTest::newRow("unread request, answer held for the close") << QByteArray("hello there") << true;
    }
    void peerSocketAnswersAndLetsGo()
    {
        QFETCH(QByteArray, sent);
        QFETCH(bool, held);
        WinsockControl listener;
        listenOnLoopback(listener);
        QString announced;
        std::unique_ptr<PeerSocket> peer;
        takeEachConnection(listener, announced, peer);
        RawClient client(quint16(listener.LocalPort()));
        QVERIFY(client.fd >= 0);
        if (!sent.isEmpty())
            QCOMPARE(::send(client.fd, sent.constData(), size_t(sent.size()), 0), ssize_t(sent.size()));
        QTRY_VERIFY(peer);
        QCOMPARE(announced, QStringLiteral("127.0.0.1"));
        // The request is there, unread, before the answer goes.
        if (!sent.isEmpty())
            QTest::qWait(50);
        if (held)
            peer->holdAnswerForClose();
        peer->send("the answer");
        peer->close();
        bool orderly = false;
        QCOMPARE(client.readToEnd(5000, &orderly), QByteArray("the answer"));
        QVERIFY(orderly);
        // A request nobody takes is refused; the listener listens on.
        QCOMPARE(listener.State(), sck::Listening);
        QCOMPARE(listener.TakeConnection(12345), qintptr(-1));
    }

    // A held answer goes with the end: after the handshake's reply the peer
    // gets one segment, not the answer and then the end apart.
    void heldAnswerGoesWithTheEndInOneSegment()
    {
        WinsockControl listener;
        listenOnLoopback(listener);
        QString announced;
        std::unique_ptr<PeerSocket> peer;
        takeEachConnection(listener, announced, peer);
        RawClient client(quint16(listener.LocalPort()));
        QVERIFY(client.fd >= 0);
        QTRY_VERIFY(peer);
        peer->holdAnswerForClose();
        peer->send("the ");
        peer->send("answer");
        peer->close();
        bool orderly = false;
        QCOMPARE(client.readToEnd(5000, &orderly), QByteArray("the answer"));
        QVERIFY(orderly);
        tcp_info info{};
        socklen_t size = sizeof info;
        QCOMPARE(::getsockopt(client.fd, IPPROTO_TCP, TCP_INFO, &info, &size), 0);
        QCOMPARE(info.tcpi_segs_in, 2u);
    }

    void peerSocketReadsWhatComesAndTheEnd()
    {
        WinsockControl listener;
        listenOnLoopback(listener);
        std::unique_ptr<PeerSocket> peer;
        QByteArray got;
        connect(&listener, &WinsockControl::connectionRequest, this, [&](qint32 id) {
            peer = std::make_unique<PeerSocket>(listener.TakeConnection(id));
            connect(peer.get(), &PeerSocket::readyRead, this, [&] { got += peer->read(4); });
            peer->watch();
        });
        QTcpSocket client;
        client.connectToHost(QHostAddress::LocalHost, quint16(listener.LocalPort()));
        QVERIFY(client.waitForConnected(5000));
        client.write("T+ and more");
        client.flush();
        // At most four bytes a read: the rest is told again.
        QTRY_COMPARE(got, QByteArray("T+ and more"));
        QVERIFY(!peer->peerClosed());
        client.disconnectFromHost();
        QTRY_VERIFY(peer->peerClosed());
        QCOMPARE(peer->read(), QByteArray());
        // Nothing can be sent once the socket let the connection go.
        peer->close();
        QCOMPARE(raisedNumber([&] { peer->send("late"); }), sckerr::BadState);
    }

    // Connections that wait together are all taken, each announced with its
    // own peer's address, and each answer reaches its own peer; also after
    // connections came one at a time, when a wake takes one and the
    // listener's next wake the others.
    void waitingConnectionsAreEachAnnouncedWithTheirPeer_data()
    {
        QTest::addColumn<int>("onesFirst");
        QTest::newRow("fresh listener") << 0;
        QTest::newRow("after connections one at a time") << 3;
    }
    void waitingConnectionsAreEachAnnouncedWithTheirPeer()
    {
        QFETCH(int, onesFirst);
        WinsockControl listener;
        listenOnLoopback(listener);
        QStringList announced;
        std::vector<std::unique_ptr<PeerSocket>> peers;
        connect(&listener, &WinsockControl::connectionRequest, this, [&](qint32 id) {
            announced << listener.RemoteHostIP();
            peers.push_back(std::make_unique<PeerSocket>(listener.TakeConnection(id)));
        });
        for (int i = 0; i < onesFirst; ++i) {
            RawClient one(quint16(listener.LocalPort()));
            QVERIFY(one.fd >= 0);
            QTRY_COMPARE(peers.size(), size_t(1));
            peers.front()->send("one");
            peers.front()->close();
            bool orderly = false;
            QCOMPARE(one.readToEnd(5000, &orderly), QByteArray("one"));
            QVERIFY(orderly);
            peers.clear();
            announced.clear();
        }
        // Connected before the listener runs: they wait in its queue together.
        QStringList expected;
        std::vector<std::unique_ptr<RawClient>> clients;
        for (const int host : {2, 3, 4, 5}) {
            expected << QStringLiteral("127.0.0.%1").arg(host);
            clients.push_back(std::make_unique<RawClient>(quint16(listener.LocalPort()), expected.back()));
            QVERIFY(clients.back()->fd >= 0);
        }
        QTRY_COMPARE(announced, expected);
        for (size_t i = 0; i < peers.size(); ++i) {
            peers[i]->send(expected[qsizetype(i)].toLatin1());
            peers[i]->close();
        }
        for (size_t i = 0; i < clients.size(); ++i) {
            bool orderly = false;
            QCOMPARE(clients[i]->readToEnd(5000, &orderly), expected[qsizetype(i)].toLatin1());
            QVERIFY(orderly);
        }
    }

    // A connection that comes while the program has no descriptor left is
    // taken once one is free again: the listener does not give up on it.
    void connectionWaitingWhileOutOfDescriptorsIsTakenLater()
    {
        WinsockControl listener;
        listenOnLoopback(listener);
        QString announced;
        std::unique_ptr<PeerSocket> peer;
        takeEachConnection(listener, announced, peer);
        rlimit limit{};
        QCOMPARE(::getrlimit(RLIMIT_NOFILE, &limit), 0);
        std::vector<int> held;
        {
            // Every descriptor under a lowered limit is taken.
            const auto restore = qScopeGuard([&] {
                for (const int fd : held)
                    ::close(fd);
                ::setrlimit(RLIMIT_NOFILE, &limit);
            });
            const int null = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
            QVERIFY(null >= 0);
            held.push_back(null);
            rlimit low = limit;
            low.rlim_cur = rlim_t(null + 16);
            QCOMPARE(::setrlimit(RLIMIT_NOFILE, &low), 0);
            RawClient client(quint16(listener.LocalPort()));
            QVERIFY(client.fd >= 0);
            for (int fd; (fd = ::fcntl(null, F_DUPFD_CLOEXEC, 0)) >= 0;)
                held.push_back(fd);
            QCOMPARE(errno, EMFILE);
            // The listener wakes and finds no descriptor for it.
            QTest::qWait(500);
            QVERIFY(!peer);
            for (const int fd : held)
                ::close(fd);
            held.clear();
            ::setrlimit(RLIMIT_NOFILE, &limit);
            QTRY_VERIFY_WITH_TIMEOUT(peer != nullptr, 10000);
            QCOMPARE(announced, QStringLiteral("127.0.0.1"));
            peer->send("late but whole");
            peer->close();
            bool orderly = false;
            QCOMPARE(client.readToEnd(5000, &orderly), QByteArray("late but whole"));
            QVERIFY(orderly);
        }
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
