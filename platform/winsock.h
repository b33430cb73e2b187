#pragma once
// A socket control (outgoing TCP connections and UDP on the system's sockets,
// the rest over Qt sockets), with the states, events and error numbers
// the engine reads: one object serves one TCP connection, one UDP socket or
// one TCP listener at a time. Every Connect and Bind starts a fresh socket
// underneath, so nothing of an earlier exchange (buffered data, a late event)
// reaches the next one.
//
// Methods that cannot do what is asked raise a RuntimeError with the error
// number (40006 for a request in the wrong state); errors that the network
// reports later come as the error event, after which the state reads 9.
#include "platform/datagramserver.h"

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <exception>
#include <memory>

class QAbstractSocket;
class QSocketNotifier;
class QTcpServer;
class QTcpSocket;

namespace rln::platform {

class DescriptorServer;

// Socket states.
namespace sck {
constexpr qint16 Closed = 0;
constexpr qint16 Open = 1;
constexpr qint16 Listening = 2;
constexpr qint16 ConnectionPending = 3;
constexpr qint16 ResolvingHost = 4;
constexpr qint16 HostResolved = 5;
constexpr qint16 Connecting = 6;
constexpr qint16 Connected = 7;
constexpr qint16 Closing = 8;
constexpr qint16 Error = 9;

// Protocols.
constexpr qint16 TCPProtocol = 0;
constexpr qint16 UDPProtocol = 1;
} // namespace sck

// Error numbers.
namespace sckerr {
constexpr qint32 AccessDenied = 10013;
constexpr qint32 MessageTooBig = 10040;
constexpr qint32 AddressInUse = 10048;
constexpr qint32 AddressNotAvailable = 10049;
constexpr qint32 NetworkDown = 10050;
constexpr qint32 ConnectionAborted = 10053;
constexpr qint32 ConnectionReset = 10054;
constexpr qint32 NoBufferSpace = 10055;
constexpr qint32 TimedOut = 10060;
constexpr qint32 ConnectionRefused = 10061;
constexpr qint32 HostUnreachable = 10065;
constexpr qint32 HostNotFound = 11001;
constexpr qint32 BadState = 40006;        // wrong protocol or connection state for the request
constexpr qint32 InvalidArgument = 40014;
constexpr qint32 InvalidOperation = 40020; // not allowed in the current state
} // namespace sckerr

// The description of an error number.
QString socketErrorText(qint32 number);

// The error a method raises: its number and description.
class SocketError : public std::exception {
public:
    SocketError(qint32 number, QString description);
    qint32 number() const { return m_number; }
    const QString& description() const { return m_description; }
    const char* what() const noexcept override { return m_what.constData(); }

private:
    qint32 m_number;
    QString m_description;
    QByteArray m_what;
};

class WinsockControl : public QObject {
    Q_OBJECT

public:
    explicit WinsockControl(QObject* parent = nullptr);
    ~WinsockControl() override;

    // ---- settings ----
    qint16 Protocol() const { return m_protocol; }
    // Only while closed (40020 otherwise).
    void setProtocol(qint16 protocol);
    QString RemoteHost() const { return m_remoteHost; }
    void setRemoteHost(const QString& host) { m_remoteHost = host; }
    qint32 RemotePort() const { return m_remotePort; }
    void setRemotePort(qint32 port) { m_remotePort = port; }
    // The local port asked for, or the port in use once bound or connected.
    qint32 LocalPort() const;
    void setLocalPort(qint32 port) { m_localPort = port; }

    // ---- what the socket knows ----
    qint16 State() const;
    // The address of the peer of the connection, or of the sender of the last
    // datagram taken; kept after the socket closes, until the next Connect
    // or Bind.
    QString RemoteHostIP() const { return m_remoteHostIP; }
    QString LocalIP() const;
    QString LocalHostName() const;
    qintptr SocketHandle() const;
    qint64 BytesReceived() const;

    // UDP: take datagrams only from the address and port the last datagram
    // was sent to; others are dropped and reported by foreignDatagram.
    void setAcceptOnlyFromRemote(bool on) { m_onlyFromRemote = on; }
    bool acceptOnlyFromRemote() const { return m_onlyFromRemote; }
    // UDP: SendData answers the sender of the last datagram taken (its
    // address and port) instead of RemoteHost at RemotePort, as a server's
    // reply must; with no datagram taken yet it sends nowhere (40006).
    void setReplyToSender(bool on) { m_replyToSender = on; }
    bool replyToSender() const { return m_replyToSender; }
    // UDP: datagrams sent by the handlers of one received batch go out
    // together when the batch is handled (sendmmsg), for a server whose
    // handlers answer at once and never wait; off, each goes at its send.
    void setBatchReplies(bool on) { m_batchReplies = on; }
    // UDP: from the next Bind on, datagrams are answered on a serving
    // thread by the answerer (platform/datagramserver.h), which must outlive
    // the binding; none (the default) serves them here. A datagram the
    // answerer passes comes as dataArrival, one it tells of as
    // datagramServed, both in the order they arrived.
    void setAnswerer(DatagramAnswerer* answerer) { m_answerer = answerer; }
    // TCP listener that serves its own connections: when it takes a
    // connection (Accept) or is closed, its listening socket is kept and
    // only stops taking connections; the next Listen on the same port takes
    // up again, with the connections that arrived meanwhile still waiting
    // (none is refused, and the socket is not opened anew each time). Any
    // Bind, Connect or Listen on another port lets it go.
    void setHoldListener(bool on) { m_holdListener = on; }
    // The port of the sender of the last datagram taken (0 before any).
    quint16 SenderPort() const { return m_senderPort; }
    // When the last datagram taken arrived, by the kernel's stamp on the
    // system's real-time clock in nanoseconds since the epoch (0: no stamp).
    qint64 ReceivedAtNs() const { return m_receivedNs; }

    // ---- methods ----
    // TCP: connects to RemoteHost (a name or an address) at RemotePort, from
    // LocalPort when it is not 0. The name is resolved first.
    void Connect();
    // TCP: a connection being made whose handshake is already done (as it
    // is on loopback, at once) is taken up now, its connected event with it,
    // rather than at the event loop's next look at the socket. Anything else
    // (still connecting, failed) is left to the events. True when connected.
    bool completeConnection();
    // Binds to the local port (0: the system chooses) and, when given, the
    // local address. UDP: the socket is then open (1); TCP: the next Connect
    // starts from this port.
    void Bind(qint32 localPort = 0, const QString& localIP = QString());
    // Listens on LocalPort (TCP), at RALLION_BIND_ADDRESS when that is set.
    void Listen();
    // Takes the connection that a connection request announced (on another
    // control that listens, or on this one).
    void Accept(qint32 requestID);
    // Takes the connection that a connection request announced as its bare
    // descriptor, which the caller then owns (PeerSocket); -1 when the
    // request is unknown or was taken.
    qintptr TakeConnection(qint32 requestID);
    // Sends the bytes: over the connection (TCP, connected only; written
    // at once, with sendComplete when all went, and what the socket cannot
    // take yet goes as it can), or as one datagram to RemoteHost at
    // RemotePort (UDP; binds first when needed).
    void SendData(const QByteArray& data);
    // Takes what has arrived: TCP everything buffered, UDP the next datagram.
    QByteArray GetData();
    // TCP client: reads now what has reached the connection since its last
    // readable event, as that event would (dataArrival, or closed, follows);
    // a time-out that fires first then sees all that came before it.
    void readArrived();
    // Closes whatever the control holds; the state is then 0.
    void Close();

    // Sets SO_REUSEADDR on the socket's handle; false (errno kept) when the
    // system refuses or there is no handle.
    bool setReuseAddress();
    int lastSystemError() const { return m_lastSystemError; }

signals:
    void connected();
    void dataArrival(qint64 bytesTotal);
    // The peer closed the connection.
    void closed();
    void error(qint32 number, const QString& description);
    void sendProgress(qint64 bytesSent, qint64 bytesRemaining);
    void sendComplete();
    void connectionRequest(qint32 requestID);
    // A datagram from another sender than the one addressed was dropped.
    void foreignDatagram(const QString& address, quint16 port);
    // The serving thread answered a datagram that its answerer tells of:
    // RemoteHostIP, SenderPort and ReceivedAtNs are its sender's and time
    // while this runs. sendProgress and sendComplete follow.
    void datagramServed(const QByteArray& request, const QByteArray& reply);
    // The serving thread's answer to a datagram could not be sent (the
    // sender is set as for datagramServed).
    void replyNotSent(qint32 number, const QString& description);

private:
    // Lets go of the sockets; keepListener keeps a held listener paused.
    void dropSocket(bool keepListener = false);
    void pauseListener();
    void attachTcp(QTcpSocket* socket);
    void onError(QAbstractSocket* source);
    void onUdpReadyRead();
    // Takes what the serving thread handed over.
    void takeServed();
    void setSender(const QHostAddress& sender, quint16 port, qint64 receivedNs);
    void udpSendDone(qint64 bytes);
    // Sends the datagrams queued while a received batch was handled, in
    // as few calls as the system takes (sendmmsg).
    void flushUdpSends();
    void onNewConnection();
    [[noreturn]] void raise(qint32 number) const;
    QHostAddress resolve(const QString& host) const;
    // TCP: an outgoing connection on a bare descriptor (IPv4); false when
    // the address needs a Qt socket.
    bool connectBare(const QHostAddress& address);
    // knownGood: a poll just found the socket writable without an error.
    void finishConnect(bool knownGood = false);
    void clientReadable();
    void clientWritable();
    void writeClient();
    void clientFailed(int systemError);
    void clientEnded();

    qint16 m_protocol = sck::TCPProtocol;
    QString m_remoteHost;
    qint32 m_remotePort = 0;
    qint32 m_localPort = 0;
    QString m_localIP;
    QString m_remoteHostIP;
    bool m_onlyFromRemote = false;
    int m_lastSystemError = 0;

    QPointer<QTcpSocket> m_tcp;
    // An outgoing connection of its own (Connect without Bind): a module
    // exchange costs the system calls it needs, no socket object and no
    // event of its own for each connection. The notifiers live as long as
    // the control and only change descriptors.
    int m_clientFd = -1;
    bool m_clientConnected = false;
    QHostAddress m_clientPeer;
    QByteArray m_clientIn;
    QByteArray m_clientOut;
    mutable qint32 m_clientLocalPort = -1;
    quint64 m_clientGeneration = 0;   // changes whenever the connection goes
    QSocketNotifier* m_clientRead = nullptr;
    QSocketNotifier* m_clientWrite = nullptr;
    QPointer<DescriptorServer> m_server;
    // UDP goes straight to the system's socket: a datagram costs one
    // receive and one send, and a burst of them is taken in one call.
    int m_udpFd = -1;
    QSocketNotifier* m_udpNotifier = nullptr;
    DatagramAnswerer* m_answerer = nullptr;
    std::unique_ptr<DatagramServer> m_datagramServer;
    quint64 m_udpGeneration = 0;      // changes whenever the UDP socket goes
    QList<qint64> m_udpSent;          // sends whose completion is still to be told
    // Replies to a received batch go out together after its handlers ran.
    struct OutgoingDatagram {
        QByteArray data;
        QHostAddress to;
        quint16 port = 0;
    };
    bool m_batchReplies = false;
    bool m_handlingBatch = false;
    QList<OutgoingDatagram> m_udpOutgoing;

    bool m_errorState = false;
    bool m_peerClosed = false;
    bool m_bound = false;      // TCP: bound before connecting
    qint64 m_received = 0;
    qint64 m_toSend = 0;
    qint64 m_sent = 0;
    QHostAddress m_sentTo;
    quint16 m_sentToPort = 0;
    bool m_replyToSender = false;
    bool m_holdListener = false;
    bool m_serverPaused = false;
    QHostAddress m_sender;
    quint16 m_senderPort = 0;
    struct Datagram {
        QByteArray data;
        QHostAddress sender;
        quint16 port = 0;
        qint64 receivedNs = 0;
    };
    QList<Datagram> m_datagrams;
    qint64 m_receivedNs = 0;
};

// A server's side of one TCP connection, on the descriptor a listener took
// (WinsockControl::TakeConnection), without a Qt socket beneath: what the
// peer sends is read as it comes, an answer goes out at its send, and the
// close lets the connection go with the end after the answer. A server that
// answers and closes pays a few system calls and no event loop turn.
class PeerSocket : public QObject {
    Q_OBJECT

public:
    // Owns the descriptor from now on.
    explicit PeerSocket(qintptr fd, QObject* parent = nullptr);
    ~PeerSocket() override;

    // From now on readyRead tells when bytes or the peer's end arrive, on a
    // notifier of its own (a listener that holds many connections watches
    // their descriptors in one WaitSet instead, platform/waitset.h).
    void watch();
    // What has arrived, up to `max` bytes a call (more waits for the next
    // readyRead): the reading stops at the first read that finds less than
    // it asked for. At the peer's end (or a reset) peerClosed turns true and
    // nothing more is told.
    QByteArray read(qsizetype max = 65536);
    bool peerClosed() const { return m_peerClosed; }
    // The error number of a reset that ended it (0: an orderly end, or none).
    qint32 readError() const { return m_readError; }
    // The descriptor (-1 once closed); it stays this object's.
    int descriptor() const { return m_fd; }
    // Sends the bytes at once. Raises a SocketError when they cannot all go
    // now (a short answer on a fresh connection always can).
    void send(const QByteArray& data);
    // For a server that closes once it has answered: what it sends from now
    // on waits for the close and goes with the end, in one segment, rather
    // than as a segment of its own that the peer acknowledges apart. Only
    // for a connection whose close follows the answer at once.
    void holdAnswerForClose() { m_holdForClose = true; }
    // Lets the connection go: the end follows what was sent. What the peer
    // sent and nobody read is read away first, since a close with bytes
    // unread would reset the connection and could cost the peer the answer.
    void close();

signals:
    void readyRead();

private:
    int m_fd = -1;
    QSocketNotifier* m_notifier = nullptr;
    bool m_peerClosed = false;
    qint32 m_readError = 0;
    bool m_holdForClose = false;
};

// The address that listening sockets bind to: RALLION_BIND_ADDRESS when it is
// set, else empty (every address).
QString listenAddress();
// The address that this program's own connections and datagrams go out
// from: the same bind address, so that a peer that knows this computer by it
// sees it; any address (0.0.0.0) when none is set.
QHostAddress outgoingAddress();

} // namespace rln::platform
