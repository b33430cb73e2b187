#include "platform/winsock.h"

#include "platform/resolver.h"

#include <QHash>
#include <QHostInfo>
#include <QNetworkInterface>
#include <QNetworkProxy>
#include <QSocketNotifier>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <deque>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <utility>

namespace rln::platform {

// A socket of this layer goes straight to its address, never through a
// proxy of the system's settings: asking for those (libproxy, the name
// service) took a thread and tens of milliseconds before a listener or an
// outgoing connection.
namespace {
QTcpSocket* directSocket(QObject* parent)
{
    auto* socket = new QTcpSocket(parent);
    socket->setProxy(QNetworkProxy::NoProxy);
    return socket;
}
} // namespace

// A listener that keeps the connections it accepts as bare descriptors: one
// answered at its accept costs no socket object, and one taken becomes a
// Qt socket only then. QTcpServer opens, binds and closes the socket; the
// accepting is done here, every connection waiting at each wake, each with
// its peer's address from the accept itself.
class DescriptorServer : public QTcpServer {
public:
    struct Accepted {
        qintptr fd = -1;
        sockaddr_storage peer{};
    };
    explicit DescriptorServer(QObject* parent) : QTcpServer(parent) { setProxy(QNetworkProxy::NoProxy); }
    ~DescriptorServer() override
    {
        for (const Accepted& a : m_accepted)
            ::close(int(a.fd));
    }
    bool open(const QHostAddress& address, quint16 port)
    {
        if (!listen(address, port))
            return false;
        // Qt's own accepting stays off; this notifier takes its place.
        pauseAccepting();
        m_notifier = new QSocketNotifier(socketDescriptor(), QSocketNotifier::Read, this);
        connect(m_notifier, &QSocketNotifier::activated, this, [this] { acceptWaiting(); });
        return true;
    }
    // Stops (and takes up again) accepting; what was accepted stays held.
    void pause() { setAccepting(false); }
    void resume() { setAccepting(true); }
    void stop()
    {
        // Its notifier's event may be the one running: it only goes quiet
        // here, and goes with this object.
        setAccepting(false);
        m_notifier = nullptr;
        close();
    }
    bool hasAccepted() const { return !m_accepted.empty(); }
    Accepted takeAccepted()
    {
        const Accepted a = m_accepted.front();
        m_accepted.pop_front();
        return a;
    }

private:
    void setAccepting(bool on)
    {
        m_paused = !on;
        if (m_notifier)
            m_notifier->setEnabled(on);
    }
    void acceptWaiting()
    {
        const int listener = int(socketDescriptor());
        bool accepted = false;
        // While connections come one at a time, a wake takes one and does
        // not ask again only to hear that none is left (a system call per
        // connection): the notifier wakes again at once for any that waits.
        // Every kProbeEvery-th such wake asks until none is left, and one
        // that finds more than one turns back to taking all at each wake.
        const bool takeOne = m_oneAtATime && ++m_wakesSinceProbe < kProbeEvery;
        if (!takeOne)
            m_wakesSinceProbe = 0;
        int taken = 0;
        while (!m_paused && listener >= 0 && !(takeOne && taken == 1)) {
            Accepted a;
            socklen_t len = sizeof a.peer;
            const int fd = ::accept4(listener, reinterpret_cast<sockaddr*>(&a.peer), &len, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (fd >= 0) {
                a.fd = fd;
                m_accepted.push_back(a);
                accepted = true;
                ++taken;
                continue;
            }
            // None left: one alone at a wake means they come one at a time.
            if (errno == EAGAIN || errno == EWOULDBLOCK)
                m_oneAtATime = taken <= 1;
            if (errno == EINTR || errno == ECONNABORTED || errno == EPROTO)
                continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK && m_notifier) {
                // Out of descriptors or memory: the notifier would wake at
                // once for ever. The waiting connections are tried again soon.
                m_notifier->setEnabled(false);
                QTimer::singleShot(100, this, [this] {
                    if (m_notifier && !m_paused)
                        m_notifier->setEnabled(true);
                });
            }
            break;
        }
        if (accepted)
            emit newConnection();
    }

    static constexpr int kProbeEvery = 8;
    QSocketNotifier* m_notifier = nullptr;
    bool m_paused = false;
    bool m_oneAtATime = false;
    int m_wakesSinceProbe = 0;
    std::deque<Accepted> m_accepted;
};

namespace {

// Connections announced by a listener and not yet accepted, by request ID:
// their descriptors, closed when nobody takes them.
QHash<qint32, qintptr>& pendingConnections()
{
    static QHash<qint32, qintptr> pending;
    return pending;
}
qint32 g_nextRequestID = 0;

QString addressText(const QHostAddress& address)
{
    bool ok = false;
    const quint32 v4 = address.toIPv4Address(&ok);
    if (ok)
        return QHostAddress(v4).toString();
    return address.isNull() ? QString() : address.toString();
}

// The text of a peer's address as its accept gave it, as addressText
// writes it (dotted IPv4, an IPv4-mapped address too).
QString peerAddressText(const sockaddr_storage& peer)
{
    if (peer.ss_family == AF_INET) {
        // A server's connections mostly come from the peers it had: the
        // text of the last address is kept rather than made for each.
        thread_local in_addr_t lastAddress = 0;
        thread_local QString lastText;
        const auto* v4 = reinterpret_cast<const sockaddr_in*>(&peer);
        if (!lastText.isEmpty() && v4->sin_addr.s_addr == lastAddress)
            return lastText;
        char text[INET_ADDRSTRLEN];
        if (!::inet_ntop(AF_INET, &v4->sin_addr, text, sizeof text))
            return {};
        lastAddress = v4->sin_addr.s_addr;
        lastText = QString::fromLatin1(text);
        return lastText;
    }
    if (peer.ss_family != AF_INET6)
        return {};
    QHostAddress address;
    address.setAddress(reinterpret_cast<const sockaddr*>(&peer));
    return addressText(address);
}

bool sameAddress(const QHostAddress& a, const QHostAddress& b)
{
    bool okA = false, okB = false;
    const quint32 va = a.toIPv4Address(&okA);
    const quint32 vb = b.toIPv4Address(&okB);
    if (okA && okB)
        return va == vb;
    return a == b;
}

qint32 errorNumber(QAbstractSocket::SocketError e)
{
    switch (e) {
    case QAbstractSocket::ConnectionRefusedError: return sckerr::ConnectionRefused;
    case QAbstractSocket::RemoteHostClosedError: return sckerr::ConnectionReset;
    case QAbstractSocket::HostNotFoundError: return sckerr::HostNotFound;
    case QAbstractSocket::SocketAccessError: return sckerr::AccessDenied;
    case QAbstractSocket::SocketResourceError: return sckerr::NoBufferSpace;
    case QAbstractSocket::SocketTimeoutError: return sckerr::TimedOut;
    case QAbstractSocket::DatagramTooLargeError: return sckerr::MessageTooBig;
    case QAbstractSocket::NetworkError: return sckerr::HostUnreachable;
    case QAbstractSocket::AddressInUseError: return sckerr::AddressInUse;
    case QAbstractSocket::SocketAddressNotAvailableError: return sckerr::AddressNotAvailable;
    case QAbstractSocket::UnsupportedSocketOperationError: return sckerr::InvalidOperation;
    default: return sckerr::NetworkDown;
    }
}

// The error number of a system error of a UDP call.
qint32 systemErrorNumber(int e)
{
    switch (e) {
    case EADDRINUSE: return sckerr::AddressInUse;
    case EACCES:
    case EPERM: return sckerr::AccessDenied;
    case EADDRNOTAVAIL: return sckerr::AddressNotAvailable;
    case ENETUNREACH:
    case EHOSTUNREACH: return sckerr::HostUnreachable;
    case ECONNREFUSED: return sckerr::ConnectionRefused;
    case EMSGSIZE: return sckerr::MessageTooBig;
    case ENOBUFS:
    case ENOMEM:
    case EAGAIN: return sckerr::NoBufferSpace;
    default: return sckerr::NetworkDown;
    }
}

bool toSockaddr(const QHostAddress& address, quint16 port, sockaddr_in& out)
{
    bool ok = false;
    const quint32 v4 = address.toIPv4Address(&ok);
    if (!ok)
        return false;
    std::memset(&out, 0, sizeof out);
    out.sin_family = AF_INET;
    out.sin_port = htons(port);
    out.sin_addr.s_addr = htonl(v4);
    return true;
}

// The error number of a system error of a TCP connection, as the Qt
// socket reports the same errors.
qint32 tcpErrorNumber(int e)
{
    switch (e) {
    case ECONNREFUSED: return sckerr::ConnectionRefused;
    case ETIMEDOUT: return sckerr::TimedOut;
    case ENETUNREACH:
    case EHOSTUNREACH: return sckerr::HostUnreachable;
    case EADDRINUSE: return sckerr::AddressInUse;
    case EADDRNOTAVAIL: return sckerr::AddressNotAvailable;
    case EACCES:
    case EPERM: return sckerr::AccessDenied;
    case ENOBUFS:
    case ENOMEM:
    case EMFILE:
    case ENFILE: return sckerr::NoBufferSpace;
    case ECONNRESET:
    case EPIPE: return sckerr::ConnectionReset;
    default: return sckerr::NetworkDown;
    }
}

#ifndef IP_BIND_ADDRESS_NO_PORT
#define IP_BIND_ADDRESS_NO_PORT 24
#endif

QByteArray describe(qint32 number, const QString& description)
{
    return (QString::number(number) + QStringLiteral(": ") + description).toLocal8Bit();
}

} // namespace

QString socketErrorText(qint32 number)
{
    switch (number) {
    case sckerr::AccessDenied: return QStringLiteral("Permission denied");
    case sckerr::MessageTooBig: return QStringLiteral("Datagram is larger than the buffer");
    case sckerr::AddressInUse: return QStringLiteral("Address in use");
    case sckerr::AddressNotAvailable: return QStringLiteral("Address not available from the local machine");
    case sckerr::NetworkDown: return QStringLiteral("Network subsystem failed");
    case sckerr::ConnectionAborted: return QStringLiteral("Connection is aborted due to timeout or other failure");
    case sckerr::ConnectionReset: return QStringLiteral("The connection is reset by remote side");
    case sckerr::NoBufferSpace: return QStringLiteral("No buffer space is available");
    case sckerr::TimedOut: return QStringLiteral("Attempt to connect timed out");
    case sckerr::ConnectionRefused: return QStringLiteral("Connection is forcefully rejected");
    case sckerr::HostUnreachable: return QStringLiteral("No route to host");
    case sckerr::HostNotFound: return QStringLiteral("Authoritative answer: Host not found");
    case sckerr::BadState: return QStringLiteral("Wrong protocol or connection state for the requested transaction or request");
    case sckerr::InvalidArgument: return QStringLiteral("The argument passed to a function was not in the correct format or in the specified range");
    case sckerr::InvalidOperation: return QStringLiteral("Invalid operation at current state");
    default: return QStringLiteral("Socket error ") + QString::number(number);
    }
}

SocketError::SocketError(qint32 number, QString description)
    : m_number(number), m_description(std::move(description)), m_what(describe(m_number, m_description))
{
}

WinsockControl::WinsockControl(QObject* parent) : QObject(parent) {}

WinsockControl::~WinsockControl()
{
    dropSocket();
}

void WinsockControl::raise(qint32 number) const
{
    throw SocketError(number, socketErrorText(number));
}

void WinsockControl::setProtocol(qint16 protocol)
{
    if (State() != sck::Closed)
        raise(sckerr::InvalidOperation);
    if (protocol != sck::TCPProtocol && protocol != sck::UDPProtocol)
        raise(sckerr::InvalidArgument);
    m_protocol = protocol;
}

qint32 WinsockControl::LocalPort() const
{
    if (m_clientFd >= 0) {
        if (m_clientLocalPort < 0) {
            sockaddr_in a{};
            socklen_t len = sizeof a;
            if (::getsockname(m_clientFd, reinterpret_cast<sockaddr*>(&a), &len) != 0)
                return m_localPort;
            m_clientLocalPort = ntohs(a.sin_port);
        }
        return m_clientLocalPort;
    }
    if (m_tcp && m_tcp->state() != QAbstractSocket::UnconnectedState)
        return m_tcp->localPort();
    if (m_udpFd >= 0) {
        sockaddr_in a{};
        socklen_t len = sizeof a;
        if (::getsockname(m_udpFd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
            return ntohs(a.sin_port);
    }
    if (m_server && m_server->isListening())
        return m_server->serverPort();
    return m_localPort;
}

qint16 WinsockControl::State() const
{
    if (m_errorState)
        return sck::Error;
    if (m_server && m_server->isListening() && !m_serverPaused)
        return sck::Listening;
    if (m_clientFd >= 0)
        return !m_clientConnected ? sck::Connecting : m_peerClosed ? sck::Closing : sck::Connected;
    if (m_tcp) {
        switch (m_tcp->state()) {
        case QAbstractSocket::HostLookupState: return sck::ResolvingHost;
        case QAbstractSocket::ConnectingState: return sck::Connecting;
        case QAbstractSocket::ConnectedState: return m_peerClosed ? sck::Closing : sck::Connected;
        case QAbstractSocket::BoundState: return sck::Open;
        case QAbstractSocket::ClosingState: return sck::Closing;
        case QAbstractSocket::ListeningState: return sck::Listening;
        case QAbstractSocket::UnconnectedState: return m_peerClosed ? sck::Closing : sck::Closed;
        }
    }
    if (m_udpFd >= 0)
        return sck::Open;
    return sck::Closed;
}

QString WinsockControl::LocalIP() const
{
    if (m_tcp && m_tcp->state() == QAbstractSocket::ConnectedState)
        return addressText(m_tcp->localAddress());
    if (m_clientFd >= 0 && m_clientConnected) {
        sockaddr_storage a{};
        socklen_t len = sizeof a;
        if (::getsockname(m_clientFd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
            return peerAddressText(a);
    }
    for (const QHostAddress& a : QNetworkInterface::allAddresses())
        if (a.protocol() == QAbstractSocket::IPv4Protocol && !a.isLoopback())
            return a.toString();
    return QStringLiteral("127.0.0.1");
}

QString WinsockControl::LocalHostName() const { return QHostInfo::localHostName(); }

qintptr WinsockControl::SocketHandle() const
{
    if (m_clientFd >= 0)
        return m_clientFd;
    if (m_tcp)
        return m_tcp->socketDescriptor();
    if (m_udpFd >= 0)
        return m_udpFd;
    if (m_server)
        return m_server->socketDescriptor();
    return -1;
}

qint64 WinsockControl::BytesReceived() const
{
    if (m_clientFd >= 0 || !m_clientIn.isEmpty())
        return m_clientIn.size();
    if (m_tcp)
        return m_tcp->bytesAvailable();
    return m_datagrams.isEmpty() ? 0 : m_datagrams.first().data.size();
}

QHostAddress WinsockControl::resolve(const QString& host) const
{
    const QHostAddress literal(host);
    if (!literal.isNull())
        return literal;
    if (host.isEmpty())
        return {};
    const auto entry = resolver::byName(host);
    if (!entry || entry->addresses.isEmpty())
        return {};
    const Ipv4Bytes& b = entry->addresses.first();
    return QHostAddress((quint32(b[0]) << 24) | (quint32(b[1]) << 16) | (quint32(b[2]) << 8) | quint32(b[3]));
}

void WinsockControl::dropSocket(bool keepListener)
{
    // The old socket may be the one whose event is running: it goes later,
    // and nothing of it reaches this control any more.
    if (m_tcp) {
        m_tcp->disconnect(this);
        m_tcp->abort();
        m_tcp->deleteLater();
        m_tcp = nullptr;
    }
    if (m_clientFd >= 0) {
        // The notifiers stay (one of them may be the event running), quiet.
        m_clientRead->setEnabled(false);
        m_clientWrite->setEnabled(false);
        ::close(m_clientFd);
        m_clientFd = -1;
    }
    ++m_clientGeneration;
    m_clientConnected = false;
    m_clientIn.clear();
    m_clientOut.clear();
    m_clientLocalPort = -1;
    if (m_udpFd >= 0) {
        // Replies already given go out before the socket does.
        flushUdpSends();
        // The serving thread ends before its socket closes.
        m_datagramServer.reset();
        if (m_udpNotifier) {
            // The notifier may be the one whose event is running.
            m_udpNotifier->setEnabled(false);
            m_udpNotifier->disconnect(this);
            m_udpNotifier->deleteLater();
            m_udpNotifier = nullptr;
        }
        ::close(m_udpFd);
        m_udpFd = -1;
        ++m_udpGeneration;
    }
    if (m_server && keepListener) {
        pauseListener();
    } else if (m_server) {
        m_server->disconnect(this);
        m_server->stop();
        m_server->deleteLater();
        m_server = nullptr;
        m_serverPaused = false;
    }
    m_errorState = false;
    m_peerClosed = false;
    m_bound = false;
    m_datagrams.clear();
    m_sender.clear();
    m_senderPort = 0;
    m_receivedNs = 0;
    m_toSend = 0;
    m_sent = 0;
}

void WinsockControl::attachTcp(QTcpSocket* socket)
{
    m_tcp = socket;
    socket->setParent(this);
    connect(socket, &QTcpSocket::connected, this, [this] {
        if (m_tcp)
            m_remoteHostIP = addressText(m_tcp->peerAddress());
        emit connected();
    });
    connect(socket, &QTcpSocket::readyRead, this, [this] {
        if (m_tcp)
            emit dataArrival(m_tcp->bytesAvailable());
    });
    connect(socket, &QTcpSocket::disconnected, this, [this] {
        m_peerClosed = true;
        emit closed();
    });
    connect(socket, &QTcpSocket::errorOccurred, this, [this, socket](QAbstractSocket::SocketError e) {
        // A close by the peer is the close event, not an error.
        if (e == QAbstractSocket::RemoteHostClosedError)
            return;
        onError(socket);
    });
    connect(socket, &QTcpSocket::bytesWritten, this, [this](qint64 n) {
        m_sent += n;
        emit sendProgress(m_sent, std::max<qint64>(0, m_toSend - m_sent));
        if (m_sent >= m_toSend)
            emit sendComplete();
    });
}

void WinsockControl::onError(QAbstractSocket* source)
{
    m_errorState = true;
    const qint32 number = errorNumber(source->error());
    emit error(number, source->errorString());
}

void WinsockControl::Connect()
{
    if (m_protocol != sck::TCPProtocol)
        raise(sckerr::BadState);
    const qint16 state = State();
    if (state != sck::Closed && state != sck::Open)
        raise(sckerr::InvalidOperation);
    m_remoteHostIP.clear();
    m_errorState = false;
    m_peerClosed = false;

    QTcpSocket* socket = m_tcp && m_tcp->state() == QAbstractSocket::BoundState ? m_tcp.data() : nullptr;
    if (!socket)
        dropSocket();
    const QHostAddress address = resolve(m_remoteHost);
    if (address.isNull()) {
        // The name is unknown: the error event follows, as it would from a
        // lookup that ran in the background.
        m_errorState = true;
        QTimer::singleShot(0, this, [this] { emit error(sckerr::HostNotFound, socketErrorText(sckerr::HostNotFound)); });
        return;
    }
    if (!socket && connectBare(address))
        return;
    if (!socket) {
        socket = directSocket(this);
        attachTcp(socket);
        const QHostAddress own = outgoingAddress();
        if (m_localPort != 0 || own != QHostAddress(QHostAddress::AnyIPv4))
            socket->bind(own, quint16(m_localPort), QAbstractSocket::ReuseAddressHint);
    }
    socket->connectToHost(address, quint16(m_remotePort));
}

bool WinsockControl::connectBare(const QHostAddress& address)
{
    sockaddr_in to{};
    if (!toSockaddr(address, quint16(m_remotePort), to))
        return false;
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        raise(tcpErrorNumber(errno));
    const QHostAddress own = outgoingAddress();
    sockaddr_in from{};
    if ((m_localPort != 0 || own != QHostAddress(QHostAddress::AnyIPv4)) && toSockaddr(own, quint16(m_localPort), from)) {
        const int on = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        // Any port: it is chosen at the connect, for this peer, rather than
        // searched for at the bind among all the ports in use.
        if (m_localPort == 0)
            ::setsockopt(fd, IPPROTO_IP, IP_BIND_ADDRESS_NO_PORT, &on, sizeof on);
        // A bind that fails leaves the system's choice, as before.
        ::bind(fd, reinterpret_cast<const sockaddr*>(&from), sizeof from);
    }
    if (!m_clientRead) {
        m_clientRead = new QSocketNotifier(QSocketNotifier::Read, this);
        m_clientWrite = new QSocketNotifier(QSocketNotifier::Write, this);
        connect(m_clientRead, &QSocketNotifier::activated, this, &WinsockControl::clientReadable);
        connect(m_clientWrite, &QSocketNotifier::activated, this, &WinsockControl::clientWritable);
    }
    m_clientFd = fd;
    m_clientPeer = address;
    // Interrupted, the connect goes on in the background: it is not repeated.
    const int r = ::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    if (r == 0 || errno == EINPROGRESS || errno == EINTR) {
        // Made, or being made: the write notifier (or completeConnection)
        // takes it up.
        m_clientWrite->setSocket(fd);
        m_clientWrite->setEnabled(true);
        return true;
    }
    // Failed at once: the error event follows, as from a connection that
    // failed later.
    const int e = errno;
    m_errorState = true;
    m_clientRead->setEnabled(false);
    ::close(fd);
    m_clientFd = -1;
    const quint64 generation = m_clientGeneration;
    QTimer::singleShot(0, this, [this, e, generation] {
        if (generation == m_clientGeneration)
            emit error(tcpErrorNumber(e), socketErrorText(tcpErrorNumber(e)));
    });
    return true;
}

void WinsockControl::finishConnect(bool knownGood)
{
    int e = 0;
    socklen_t len = sizeof e;
    if (!knownGood && ::getsockopt(m_clientFd, SOL_SOCKET, SO_ERROR, &e, &len) != 0)
        e = errno;
    if (e != 0) {
        clientFailed(e);
        return;
    }
    m_clientConnected = true;
    m_clientWrite->setEnabled(false);
    m_clientRead->setSocket(m_clientFd);
    m_clientRead->setEnabled(true);
    m_remoteHostIP = addressText(m_clientPeer);
    emit connected();
}

void WinsockControl::clientWritable()
{
    if (m_clientFd < 0)
        return;
    if (!m_clientConnected)
        finishConnect();
    else
        writeClient();
}

void WinsockControl::readArrived()
{
    if (m_protocol == sck::TCPProtocol && !m_tcp && m_clientConnected && m_clientRead && m_clientRead->isEnabled())
        clientReadable();
}

void WinsockControl::clientReadable()
{
    if (m_clientFd < 0)
        return;
    const quint64 generation = m_clientGeneration;
    bool end = false;
    int failure = 0;
    qsizetype got = 0;
    // A peer that keeps sending is read again at the next event.
    while (got < 65536) {
        char buf[4096];
        const ssize_t n = ::recv(m_clientFd, buf, sizeof buf, MSG_DONTWAIT);
        if (n > 0) {
            m_clientIn.append(buf, n);
            got += n;
            // A short read took all there was: the end, when it came, is
            // heard at the next event (when the connection is still held).
            if (size_t(n) < sizeof buf)
                break;
            continue;
        }
        if (n == 0) {
            end = true;
            break;
        }
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            break;
        // A reset is the peer's end, as a close is; anything else an error.
        if (errno == ECONNRESET || errno == EPIPE)
            end = true;
        else
            failure = errno;
        break;
    }
    if (end || failure)
        m_clientRead->setEnabled(false);
    if (got > 0) {
        emit dataArrival(m_clientIn.size());
        if (generation != m_clientGeneration)
            return;
    }
    if (failure)
        clientFailed(failure);
    else if (end)
        clientEnded();
}

void WinsockControl::clientEnded()
{
    m_peerClosed = true;
    m_clientRead->setEnabled(false);
    m_clientWrite->setEnabled(false);
    emit closed();
}

void WinsockControl::clientFailed(int systemError)
{
    // The connection is gone; what it brought stays readable.
    m_errorState = true;
    m_clientRead->setEnabled(false);
    m_clientWrite->setEnabled(false);
    ::close(m_clientFd);
    m_clientFd = -1;
    m_clientConnected = false;
    m_clientOut.clear();
    const qint32 number = tcpErrorNumber(systemError);
    emit error(number, socketErrorText(number));
}

void WinsockControl::writeClient()
{
    while (!m_clientOut.isEmpty()) {
        const ssize_t n = ::send(m_clientFd, m_clientOut.constData(), size_t(m_clientOut.size()), MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // The rest goes when the socket can take it.
            m_clientWrite->setSocket(m_clientFd);
            m_clientWrite->setEnabled(true);
            return;
        }
        if (n <= 0) {
            const int e = n < 0 ? errno : EIO;
            m_clientOut.clear();
            m_clientWrite->setEnabled(false);
            // Told after the caller's event, as the Qt socket tells it.
            const quint64 generation = m_clientGeneration;
            QTimer::singleShot(0, this, [this, e, generation] {
                if (generation != m_clientGeneration || m_clientFd < 0)
                    return;
                if (e == ECONNRESET || e == EPIPE)
                    clientEnded();
                else
                    clientFailed(e);
            });
            return;
        }
        m_clientOut.remove(0, n);
        m_sent += n;
        const quint64 generation = m_clientGeneration;
        emit sendProgress(m_sent, std::max<qint64>(0, m_toSend - m_sent));
        if (generation != m_clientGeneration)
            return;
        if (m_sent >= m_toSend)
            emit sendComplete();
        if (generation != m_clientGeneration)
            return;
    }
    m_clientWrite->setEnabled(false);
}

bool WinsockControl::completeConnection()
{
    if (m_clientFd >= 0 || (!m_tcp && m_errorState)) {
        if (m_clientFd < 0 || m_errorState)
            return false;
        if (!m_clientConnected) {
            pollfd p{m_clientFd, POLLOUT, 0};
            int n;
            do
                n = ::poll(&p, 1, 0);
            while (n < 0 && errno == EINTR);
            // Writable without an error: the handshake is done (a pending
            // error would have shown as POLLERR). A failure is left to the
            // events.
            if (n == 1 && (p.revents & POLLOUT) && !(p.revents & (POLLERR | POLLHUP)))
                finishConnect(true);
        }
        return m_clientFd >= 0 && m_clientConnected && !m_errorState;
    }
    if (!m_tcp || m_errorState)
        return false;
    if (m_tcp->state() == QAbstractSocket::ConnectingState) {
        // The socket tells its descriptor only once connected; while it
        // connects, the descriptor is the one its write notifier watches.
        // Without either, the connection is left to the events.
        qintptr fd = m_tcp->socketDescriptor();
        if (fd < 0)
            for (const QSocketNotifier* n : m_tcp->findChildren<QSocketNotifier*>())
                if (n->type() == QSocketNotifier::Write && n->isEnabled())
                    fd = n->socket();
        if (fd < 0)
            return false;
        pollfd p{int(fd), POLLOUT, 0};
        int n;
        do
            n = ::poll(&p, 1, 0);
        while (n < 0 && errno == EINTR);
        // Writable without an error: the handshake is done, and the socket's
        // own wait takes it up without waiting.
        if (n == 1 && (p.revents & POLLOUT) && !(p.revents & (POLLERR | POLLHUP)))
            m_tcp->waitForConnected(1000);
    }
    return m_tcp && m_tcp->state() == QAbstractSocket::ConnectedState && !m_errorState;
}

void WinsockControl::Bind(qint32 localPort, const QString& localIP)
{
    if (State() != sck::Closed)
        raise(sckerr::InvalidOperation);
    dropSocket();
    m_remoteHostIP.clear();
    m_localIP = localIP;
    const QHostAddress address = localIP.isEmpty() ? outgoingAddress() : QHostAddress(localIP);
    if (address.isNull())
        raise(sckerr::AddressNotAvailable);
    if (m_protocol == sck::UDPProtocol) {
        sockaddr_in a{};
        if (!toSockaddr(address, quint16(localPort), a))
            raise(sckerr::AddressNotAvailable);
        // A serving thread sleeps in its receive: its socket blocks (this
        // thread's own calls on it never wait).
        const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | (m_answerer ? 0 : SOCK_NONBLOCK), 0);
        if (fd < 0)
            raise(systemErrorNumber(errno));
        if (::bind(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0) {
            const int e = errno;
            ::close(fd);
            raise(systemErrorNumber(e));
        }
        // The kernel stamps each datagram as it arrives: a time server
        // answers with that time, not the time its handler ran.
        const int on = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on);
        m_udpFd = fd;
        if (m_answerer) {
            m_datagramServer = std::make_unique<DatagramServer>(fd, *m_answerer, [this] {
                QMetaObject::invokeMethod(this, &WinsockControl::takeServed, Qt::QueuedConnection);
            });
        } else {
            m_udpNotifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
            connect(m_udpNotifier, &QSocketNotifier::activated, this, &WinsockControl::onUdpReadyRead);
        }
    } else {
        auto* socket = directSocket(this);
        if (!socket->bind(address, quint16(localPort), QAbstractSocket::ReuseAddressHint)) {
            const qint32 number = errorNumber(socket->error());
            delete socket;
            raise(number);
        }
        attachTcp(socket);
        m_bound = true;
    }
    m_localPort = localPort;
}

void WinsockControl::pauseListener()
{
    if (m_server && !m_serverPaused) {
        m_server->pause();
        m_serverPaused = true;
    }
}

void WinsockControl::Listen()
{
    if (m_protocol != sck::TCPProtocol)
        raise(sckerr::BadState);
    if (State() != sck::Closed)
        raise(sckerr::InvalidOperation);
    if (m_holdListener && m_server && m_serverPaused && (m_localPort == 0 || m_server->serverPort() == m_localPort)) {
        // The held listener takes up again; connections that waited are
        // announced after this event.
        dropSocket(true);
        m_serverPaused = false;
        m_server->resume();
        if (m_server->hasAccepted())
            QTimer::singleShot(0, this, [this] {
                if (m_server && !m_serverPaused)
                    onNewConnection();
            });
        return;
    }
    dropSocket();
    auto* server = new DescriptorServer(this);
    const QByteArray bindAddress = qgetenv("RALLION_BIND_ADDRESS");
    const QHostAddress address = bindAddress.isEmpty() ? QHostAddress(QHostAddress::AnyIPv4)
                                                       : QHostAddress(QString::fromLatin1(bindAddress));
    if (!server->open(address, quint16(m_localPort))) {
        const qint32 number = errorNumber(server->serverError());
        delete server;
        raise(number);
    }
    m_server = server;
    connect(server, &QTcpServer::newConnection, this, &WinsockControl::onNewConnection);
}

void WinsockControl::onNewConnection()
{
    // A listener that took a connection itself takes no further one now.
    while (m_server && !m_serverPaused && m_server->hasAccepted()) {
        // Held apart from the listener: a handler may close the listener
        // (and let events run) before it accepts the request.
        const DescriptorServer::Accepted accepted = m_server->takeAccepted();
        const qintptr fd = accepted.fd;
        const qint32 id = ++g_nextRequestID;
        pendingConnections().insert(id, fd);
        m_remoteHostIP = peerAddressText(accepted.peer);
        emit connectionRequest(id);
        // A request that nobody accepted is refused.
        if (const auto it = pendingConnections().find(id); it != pendingConnections().end()) {
            pendingConnections().erase(it);
            ::close(int(fd));
        }
    }
}

void WinsockControl::Accept(qint32 requestID)
{
    const auto it = pendingConnections().find(requestID);
    if (it == pendingConnections().end())
        raise(sckerr::InvalidArgument);
    const qintptr fd = it.value();
    pendingConnections().erase(it);
    auto* socket = new QTcpSocket(this);
    if (!socket->setSocketDescriptor(fd)) {
        ::close(int(fd));
        delete socket;
        raise(sckerr::InvalidArgument);
    }
    if (m_server && !m_holdListener) {
        // The listener itself takes the connection: it stops listening.
        m_server->disconnect(this);
        m_server->stop();
        m_server->deleteLater();
        m_server = nullptr;
        m_serverPaused = false;
    }
    dropSocket(m_holdListener);
    m_protocol = sck::TCPProtocol;
    attachTcp(socket);
    m_remoteHostIP = addressText(socket->peerAddress());
    if (socket->bytesAvailable() > 0)
        QTimer::singleShot(0, this, [this, socket] {
            if (m_tcp == socket && socket->bytesAvailable() > 0)
                emit dataArrival(socket->bytesAvailable());
        });
    if (socket->state() != QAbstractSocket::ConnectedState)
        m_peerClosed = true;
}

qintptr WinsockControl::TakeConnection(qint32 requestID)
{
    const auto it = pendingConnections().find(requestID);
    if (it == pendingConnections().end())
        return -1;
    const qintptr fd = it.value();
    pendingConnections().erase(it);
    return fd;
}

void WinsockControl::SendData(const QByteArray& data)
{
    if (m_protocol == sck::TCPProtocol && m_clientFd >= 0) {
        if (!m_clientConnected || m_peerClosed || m_errorState)
            raise(sckerr::BadState);
        m_toSend += data.size();
        m_clientOut += data;
        // Written now: a request goes out without a wake-up of its own.
        writeClient();
        return;
    }
    if (m_protocol == sck::TCPProtocol) {
        if (!m_tcp || m_tcp->state() != QAbstractSocket::ConnectedState || m_errorState)
            raise(sckerr::BadState);
        m_toSend += data.size();
        if (m_tcp->write(data) < 0)
            raise(errorNumber(m_tcp->error()));
        // Written now rather than at the event loop's next look at the
        // socket: a request goes out without a wake-up of its own.
        m_tcp->flush();
        return;
    }
    if (m_udpFd < 0)
        Bind(0, QString());
    QHostAddress address;
    if (m_replyToSender) {
        if (m_senderPort == 0 || m_sender.isNull())
            raise(sckerr::BadState);
        address = m_sender;
    } else {
        address = resolve(m_remoteHost);
        if (address.isNull())
            raise(sckerr::HostNotFound);
    }
    const quint16 port = m_replyToSender ? m_senderPort : quint16(m_remotePort);
    sockaddr_in to{};
    if (!toSockaddr(address, port, to))
        raise(sckerr::AddressNotAvailable);
    if (m_handlingBatch && m_batchReplies) {
        m_udpOutgoing.append({data, address, port});
        m_sentTo = address;
        m_sentToPort = port;
        udpSendDone(data.size());
        return;
    }
    ssize_t sent;
    do
        sent = ::sendto(m_udpFd, data.constData(), size_t(data.size()), MSG_DONTWAIT,
                        reinterpret_cast<const sockaddr*>(&to), sizeof to);
    while (sent < 0 && errno == EINTR);
    if (sent < 0)
        raise(systemErrorNumber(errno));
    m_sentTo = address;
    m_sentToPort = port;
    udpSendDone(data.size());
}

void WinsockControl::udpSendDone(qint64 bytes)
{
    // The completion is told after the caller's event, as for a connection;
    // the sends of one event are told together, in order.
    m_udpSent.append(bytes);
    if (m_udpSent.size() > 1)
        return;
    QTimer::singleShot(0, this, [this] {
        const QList<qint64> sent = std::exchange(m_udpSent, {});
        for (const qint64 n : sent) {
            emit sendProgress(n, 0);
            emit sendComplete();
        }
    });
}

void WinsockControl::flushUdpSends()
{
    constexpr int kBatch = 64;
    while (!m_udpOutgoing.isEmpty()) {
        const QList<OutgoingDatagram> out = std::exchange(m_udpOutgoing, {});
        if (m_udpFd < 0)
            return;
        for (qsizetype first = 0; first < out.size();) {
            const int n = int(std::min<qsizetype>(kBatch, out.size() - first));
            mmsghdr msgs[kBatch];
            iovec iov[kBatch];
            sockaddr_in to[kBatch];
            std::memset(msgs, 0, sizeof msgs);
            for (int i = 0; i < n; ++i) {
                const OutgoingDatagram& d = out[first + i];
                toSockaddr(d.to, d.port, to[i]);
                iov[i].iov_base = const_cast<char*>(d.data.constData());
                iov[i].iov_len = size_t(d.data.size());
                msgs[i].msg_hdr.msg_iov = &iov[i];
                msgs[i].msg_hdr.msg_iovlen = 1;
                msgs[i].msg_hdr.msg_name = &to[i];
                msgs[i].msg_hdr.msg_namelen = sizeof to[i];
            }
            const int sent = ::sendmmsg(m_udpFd, msgs, unsigned(n), MSG_DONTWAIT);
            if (sent < 0) {
                const int e = errno;
                if (e == EINTR)
                    continue;
                // The sends were told complete: a failure is an error event.
                m_errorState = true;
                emit error(systemErrorNumber(e), QString::fromLocal8Bit(std::strerror(e)));
                return;
            }
            first += std::max(sent, 1);
        }
    }
}

void WinsockControl::onUdpReadyRead()
{
    constexpr int kBatch = 16;
    constexpr int kSize = 65536;
    static thread_local QByteArray buffers(kBatch * kSize, Qt::Uninitialized);
    // What an outer batch's handlers sent goes out before more is taken.
    flushUdpSends();
    const quint64 generation = m_udpGeneration;
    const int fd = m_udpFd;
    for (;;) {
        if (fd < 0 || generation != m_udpGeneration)
            return;
        mmsghdr msgs[kBatch];
        iovec iov[kBatch];
        sockaddr_in from[kBatch];
        alignas(cmsghdr) char control[kBatch][CMSG_SPACE(sizeof(timespec))];
        std::memset(msgs, 0, sizeof msgs);
        for (int i = 0; i < kBatch; ++i) {
            iov[i].iov_base = buffers.data() + i * kSize;
            iov[i].iov_len = kSize;
            msgs[i].msg_hdr.msg_iov = &iov[i];
            msgs[i].msg_hdr.msg_iovlen = 1;
            msgs[i].msg_hdr.msg_name = &from[i];
            msgs[i].msg_hdr.msg_namelen = sizeof from[i];
            msgs[i].msg_hdr.msg_control = control[i];
            msgs[i].msg_hdr.msg_controllen = sizeof control[i];
        }
        const int n = ::recvmmsg(fd, msgs, kBatch, MSG_DONTWAIT, nullptr);
        if (n < 0) {
            const int e = errno;
            if (e == EINTR)
                continue;
            if (e == EAGAIN || e == EWOULDBLOCK)
                return;
            m_errorState = true;
            const qint32 number = systemErrorNumber(e);
            emit error(number, QString::fromLocal8Bit(std::strerror(e)));
            return;
        }
        // The datagrams are copied out first: a handler may close the socket.
        QList<Datagram> batch;
        batch.reserve(n);
        for (int i = 0; i < n; ++i) {
            const QHostAddress sender(ntohl(from[i].sin_addr.s_addr));
            qint64 stamp = 0;
            for (cmsghdr* c = CMSG_FIRSTHDR(&msgs[i].msg_hdr); c; c = CMSG_NXTHDR(&msgs[i].msg_hdr, c))
                if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_TIMESTAMPNS) {
                    timespec ts{};
                    std::memcpy(&ts, CMSG_DATA(c), sizeof ts);
                    stamp = qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
                }
            batch.append({QByteArray(static_cast<const char*>(iov[i].iov_base), qsizetype(msgs[i].msg_len)), sender,
                          ntohs(from[i].sin_port), stamp});
        }
        // Replies given by the handlers of this batch wait for its end.
        const bool outer = !m_handlingBatch;
        m_handlingBatch = true;
        for (Datagram& d : batch) {
            if (generation != m_udpGeneration)
                break;
            if (m_onlyFromRemote && (m_sentToPort == 0 || d.port != m_sentToPort || !sameAddress(d.sender, m_sentTo))) {
                emit foreignDatagram(addressText(d.sender), d.port);
                continue;
            }
            m_remoteHostIP = addressText(d.sender);
            const qint64 size = d.data.size();
            m_datagrams.append(std::move(d));
            emit dataArrival(size);
        }
        if (outer) {
            m_handlingBatch = false;
            flushUdpSends();
        }
        if (generation != m_udpGeneration)
            return;
        // A short batch took everything there was.
        if (n < kBatch)
            return;
    }
}

void WinsockControl::takeServed()
{
    if (!m_datagramServer)
        return;
    std::vector<ServedDatagram> events = m_datagramServer->take();
    const quint64 generation = m_udpGeneration;
    // Replies the handlers give to passed datagrams go out together.
    const bool outer = !m_handlingBatch;
    m_handlingBatch = true;
    for (ServedDatagram& e : events) {
        // A handler may have closed the socket.
        if (generation != m_udpGeneration)
            break;
        const QHostAddress sender(e.senderIPv4);
        switch (e.kind) {
        case ServedDatagram::Kind::Passed: {
            if (m_onlyFromRemote && (m_sentToPort == 0 || e.senderPort != m_sentToPort || !sameAddress(sender, m_sentTo))) {
                emit foreignDatagram(addressText(sender), e.senderPort);
                break;
            }
            m_remoteHostIP = addressText(sender);
            const qint64 size = e.request.size();
            m_datagrams.append({std::move(e.request), sender, e.senderPort, e.receivedRealNs});
            emit dataArrival(size);
            break;
        }
        case ServedDatagram::Kind::Told:
            setSender(sender, e.senderPort, e.receivedRealNs);
            emit datagramServed(e.request, e.reply);
            emit sendProgress(e.reply.size(), 0);
            emit sendComplete();
            break;
        case ServedDatagram::Kind::NotSent:
            setSender(sender, e.senderPort, e.receivedRealNs);
            emit replyNotSent(systemErrorNumber(e.error), QString::fromLocal8Bit(std::strerror(e.error)));
            break;
        case ServedDatagram::Kind::Failed:
            m_errorState = true;
            emit error(systemErrorNumber(e.error), QString::fromLocal8Bit(std::strerror(e.error)));
            break;
        }
    }
    if (outer) {
        m_handlingBatch = false;
        flushUdpSends();
    }
}

void WinsockControl::setSender(const QHostAddress& sender, quint16 port, qint64 receivedNs)
{
    m_sender = sender;
    m_senderPort = port;
    m_receivedNs = receivedNs;
    m_remoteHostIP = addressText(sender);
}

QByteArray WinsockControl::GetData()
{
    if (m_protocol == sck::TCPProtocol && !m_tcp)
        return std::exchange(m_clientIn, {});
    if (m_protocol == sck::TCPProtocol)
        return m_tcp->readAll();
    if (m_datagrams.isEmpty())
        return {};
    Datagram d = m_datagrams.takeFirst();
    setSender(d.sender, d.port, d.receivedNs);
    return std::move(d.data);
}

void WinsockControl::Close()
{
    dropSocket(m_holdListener);
}

QString listenAddress() { return QString::fromLatin1(qgetenv("RALLION_BIND_ADDRESS")); }

QHostAddress outgoingAddress()
{
    const QHostAddress own(listenAddress());
    return own.isNull() ? QHostAddress(QHostAddress::AnyIPv4) : own;
}

// Every call on the descriptor is told not to wait (MSG_DONTWAIT), so its
// own flags need no system call to change.
PeerSocket::PeerSocket(qintptr fd, QObject* parent) : QObject(parent), m_fd(int(fd)) {}

PeerSocket::~PeerSocket() { close(); }

void PeerSocket::watch()
{
    if (m_fd < 0 || m_notifier || m_peerClosed)
        return;
    m_notifier = new QSocketNotifier(m_fd, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, [this] { emit readyRead(); });
}

QByteArray PeerSocket::read(qsizetype max)
{
    QByteArray out;
    while (m_fd >= 0 && !m_peerClosed && out.size() < max) {
        char buf[4096];
        const size_t want = size_t(std::min<qsizetype>(sizeof buf, max - out.size()));
        const ssize_t n = ::recv(m_fd, buf, want, MSG_DONTWAIT);
        if (n > 0) {
            out.append(buf, n);
            // A short read took all there was: no further call to hear so.
            if (size_t(n) < want)
                break;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            break;
        // The end, or a reset: the notifier would tell it for ever.
        m_peerClosed = true;
        if (n < 0)
            m_readError = systemErrorNumber(errno);
        if (m_notifier)
            m_notifier->setEnabled(false);
    }
    return out;
}

void PeerSocket::send(const QByteArray& data)
{
    if (m_fd < 0)
        throw SocketError(sckerr::BadState, socketErrorText(sckerr::BadState));
    qsizetype sent = 0;
    while (sent < data.size()) {
        // MSG_MORE keeps a partial segment back until the close adds the end
        // to it and sends it.
        const ssize_t n = ::send(m_fd, data.constData() + sent, size_t(data.size() - sent),
                                 MSG_DONTWAIT | MSG_NOSIGNAL | (m_holdForClose ? MSG_MORE : 0));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            const qint32 number = systemErrorNumber(n < 0 ? errno : EIO);
            throw SocketError(number, socketErrorText(number));
        }
        sent += n;
    }
}

void PeerSocket::close()
{
    if (m_fd < 0)
        return;
    // Its own event may be the one running: it goes with this object.
    if (m_notifier)
        m_notifier->setEnabled(false);
    // Unread bytes would turn the close into a reset. The common case, none,
    // costs one call; a peer that keeps sending gets the end first and is
    // not read for long.
    char sink[512];
    if (!m_peerClosed && ::recv(m_fd, sink, sizeof sink, MSG_DONTWAIT) > 0) {
        ::shutdown(m_fd, SHUT_WR);
        for (int i = 0; i < 8 && ::recv(m_fd, sink, sizeof sink, MSG_DONTWAIT) > 0; ++i) {
        }
    }
    ::close(m_fd);
    m_fd = -1;
}

bool WinsockControl::setReuseAddress()
{
    const qintptr handle = SocketHandle();
    if (handle < 0) {
        m_lastSystemError = EBADF;
        return false;
    }
    const int on = 1;
    if (::setsockopt(int(handle), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0) {
        m_lastSystemError = errno;
        return false;
    }
    return true;
}

} // namespace rln::platform
