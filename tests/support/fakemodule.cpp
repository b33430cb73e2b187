/*
 * Plays the far end of a client module on loopback for tests. listenTcp or bindUdp opens one
 * socket at a time, each first closing whatever was open, and wires its arrival signal to
 * onTcpConnection or onUdpDatagram. Each request is recorded in requests, requestTicks and
 * requestClockMs at the same index, then handed to script. The script's ModuleReply decides
 * whether the module answers after a delay, stays silent or drops the connection. The free
 * functions build the byte strings that tests script as answers, and read back the time a set
 * request carries.
 */
#include "support/fakemodule.h"

#include "platform/clock.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QNetworkDatagram>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUdpSocket>
#include <QtEndian>

namespace rln::test {

FakeModule::FakeModule(QObject* parent) : QObject(parent) {}

FakeModule::~FakeModule() { close(); }

// The QPointer members turn null when their objects are deleted, so calling this twice, or before
// anything was opened, deletes nothing twice.
void FakeModule::close()
{
    delete m_server;
    delete m_udp;
    delete m_other;
}

bool FakeModule::listenTcp(const QHostAddress& address, quint16 port)
{
    close();
    auto* server = new QTcpServer(this);
    if (!server->listen(address, port)) {
        delete server;
        return false;
    }
    m_server = server;
    m_address = address;
    connect(server, &QTcpServer::newConnection, this, &FakeModule::onTcpConnection);
    return true;
}

bool FakeModule::bindUdp(const QHostAddress& address, quint16 port)
{
    close();
    auto* socket = new QUdpSocket(this);
    if (!socket->bind(address, port)) {
        delete socket;
        return false;
    }
    m_udp = socket;
    m_address = address;
    connect(socket, &QUdpSocket::readyRead, this, &FakeModule::onUdpDatagram);
    return true;
}

void FakeModule::onTcpConnection()
{
    // One newConnection signal may stand for several queued connections, so all of them are taken
    // here.
    while (m_server && m_server->hasPendingConnections()) {
        QTcpSocket* socket = m_server->nextPendingConnection();
        // Counts up once per connection and down once per disconnected signal, whichever side
        // closed; servedOnce relies on this count reaching zero.
        ++m_open;
        connect(socket, &QTcpSocket::disconnected, this, [this] { --m_open; });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        // The request is what the first data event brings, as the module reads it.
        connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
            // Only the first data event of a connection counts as its request. Later bytes are
            // read and dropped, so a request that arrives in two TCP segments is recorded cut
            // short.
            if (socket->property("answered").toBool()) {
                socket->readAll();
                return;
            }
            socket->setProperty("answered", true);
            const QByteArray request = socket->readAll();
            requests.append(request);
            requestTicks.append(platform::clock::tickCount());
            requestClockMs.append(platform::clock::nowMsecsSinceEpoch());
            // Without a script the module records the request and never answers.
            const ModuleReply reply = script ? script(request) : ModuleReply::silent();
            switch (reply.kind) {
            case ModuleReply::Kind::Silent: break;
            case ModuleReply::Kind::CloseWithoutData: socket->disconnectFromHost(); break;
            case ModuleReply::Kind::Answer: {
                // A plain answer is sent as one piece. Pieces are spaced delayMs apart starting at
                // zero, while a single answer waits the full delayMs. For example, three pieces
                // with a 50 ms gap go out at 0, 50 and 100 ms, and the connection is closed after
                // the third unless keepOpen is set.
                const QList<QByteArray> pieces = reply.pieces.isEmpty() ? QList<QByteArray>{reply.data} : reply.pieces;
                for (int i = 0; i < pieces.size(); ++i) {
                    const bool last = i + 1 == pieces.size();
                    const bool close = last && !reply.keepOpen;
                    // The socket is the timer's context, so a connection that is deleted first
                    // cancels the writes still pending.
                    QTimer::singleShot(reply.delayMs * (reply.pieces.isEmpty() ? 1 : i), socket,
                                       [socket, data = pieces[i], close] {
                                           socket->write(data);
                                           socket->flush();
                                           if (close)
                                               socket->disconnectFromHost();
                                       });
                }
                break;
            }
            }
        });
    }
}

void FakeModule::onUdpDatagram()
{
    // Every datagram is recorded, even ones that get no reply.
    while (m_udp && m_udp->hasPendingDatagrams()) {
        const QNetworkDatagram datagram = m_udp->receiveDatagram();
        requests.append(datagram.data());
        requestTicks.append(platform::clock::tickCount());
        requestClockMs.append(platform::clock::nowMsecsSinceEpoch());
        const ModuleReply reply = script ? script(datagram.data()) : ModuleReply::silent();
        // UDP has no connection to close, so CloseWithoutData is as silent as Silent.
        if (reply.kind != ModuleReply::Kind::Answer)
            continue;
        QUdpSocket* from = m_udp;
        if (answerFromOtherPort) {
            // The second socket is bound on the first use to any free port of the same address and
            // is kept for later replies.
            if (!m_other) {
                m_other = new QUdpSocket(this);
                m_other->bind(m_address, 0);
            }
            from = m_other;
        }
        QTimer::singleShot(reply.delayMs, from, [from, data = reply.data, to = datagram.senderAddress(),
                                                 port = quint16(datagram.senderPort())] {
            from->writeDatagram(data, to, port);
        });
    }
}

quint16 startOnCommonPort(const QList<FakeModule*>& modules, const QList<QHostAddress>& addresses, bool udp)
{
    // Each process starts from its own point, spread by its pid, so parallel test runs seldom try
    // the same ports. With pid 100 the start is 20700.
    const quint16 start = quint16(20000 + (QCoreApplication::applicationPid() * 7) % 12000);
    for (int i = 0; i < 500; ++i) {
        // Ports step by 13 and wrap within 20000..32767. From 20700 the tries are 20700, 20713,
        // 20726, and so on.
        const quint16 port = quint16(20000 + (start - 20000 + i * 13) % 12768);
        bool all = true;
        for (int m = 0; m < modules.size() && all; ++m)
            all = udp ? modules[m]->bindUdp(addresses[m], port) : modules[m]->listenTcp(addresses[m], port);
        if (all)
            return port;
        // A port that only some modules got is given back before the next try.
        for (FakeModule* module : modules)
            module->close();
    }
    return 0;
}

QByteArray moduleTimeLine(const QByteArray& prefix, qint64 offsetMs)
{
    const QDateTime t = platform::clock::utcNow().addMSecs(offsetMs);
    // The year is written with two digits, which matches what setRequestTimeMs reads back as 2000
    // plus YY.
    return prefix + t.toString(QStringLiteral("yy-MM-dd hh:mm:ss")).toLatin1();
}

QByteArray sntpServerReply(qint64 offsetMs)
{
    QByteArray packet(48, '\0');
    packet[0] = char(0x1C); // leap indicator 0, version 3, mode 4 (server)
    packet[1] = 1;          // stratum
    const qint64 ms = platform::clock::nowMsecsSinceEpoch() + offsetMs;
    // NTP timestamps count seconds from 1900, not from the Unix epoch of 1970.
    const quint32 seconds = quint32(ms / 1000 + 2208988800LL);
    // The fraction counts units of 2^-32 s. 500 ms gives 2147483648.
    const quint32 fraction = quint32((double(ms % 1000) / 1000.0) * 4294967296.0);
    // The transmit timestamp occupies bytes 40 to 47, in network order.
    qToBigEndian(seconds, packet.data() + 40);
    qToBigEndian(fraction, packet.data() + 44);
    return packet;
}

double setRequestTimeMs(const QByteArray& request)
{
    QByteArray text = request;
    // A request that came as a datagram may be padded with zeros, which would stop the pattern
    // from matching.
    while (text.endsWith('\0'))
        text.chop(1);
    static const QRegularExpression form(
        QStringLiteral("^[SF]\\+ (\\d\\d)-(\\d\\d)-(\\d\\d) (\\d\\d):(\\d\\d):(\\d\\d) (\\d+(?:\\.\\d+)?)$"));
    const QRegularExpressionMatch m = form.match(QString::fromLatin1(text));
    if (!m.hasMatch())
        return -1;
    auto field = [&m](int i) { return m.captured(i).toInt(); };
    const QDateTime second(QDate(2000 + field(1), field(2), field(3)), QTime(field(4), field(5), field(6)), Qt::UTC);
    // A date that matches the pattern but does not exist, such as month 13, also gives -1.
    if (!second.isValid())
        return -1;
    // The milliseconds figure may have a fraction. For "S+ 26-12-01 08:00:00 250.5" the result is
    // that second's epoch ms plus 250.5.
    return double(second.toMSecsSinceEpoch()) + m.captured(7).toDouble();
}

} // namespace rln::test
