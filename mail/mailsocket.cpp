/*
 * Runs one QSslSocket at a time for the mail sender and turns its Qt signals into this control's
 * own states and events. makeSocket replaces any earlier socket and wires its signals. Connect
 * resolves the host and opens either a plain or an implicit-TLS connection, startTls upgrades an
 * open plain connection, and Close detaches the socket and deletes it later. m_failed holds the
 * first failure, so each socket reports one error until Close or a new Connect clears it. m_toSend
 * and m_sent count the bytes since the socket was made and feed the remaining count in
 * sendProgress.
 */
#include "mail/mailsocket.h"

#include "platform/resolver.h"
#include "platform/winsock.h"

#include <QHostAddress>
#include <QSslConfiguration>
#include <QSslError>
#include <QSslSocket>
#include <QTimer>

namespace rln::mail {

namespace {

// A literal address is used as it is. Otherwise the program's resolver is asked, and its first
// IPv4 entry is packed into a host-order value: bytes 10,0,0,1 give 0x0A000001. A null result
// stands for an empty host, a failed lookup or an empty answer.
QHostAddress resolveHost(const QString& host)
{
    const QHostAddress literal(host);
    if (!literal.isNull())
        return literal;
    if (host.isEmpty())
        return {};
    const auto entry = platform::resolver::byName(host);
    if (!entry || entry->addresses.isEmpty())
        return {};
    const platform::Ipv4Bytes& b = entry->addresses.first();
    return QHostAddress((quint32(b[0]) << 24) | (quint32(b[1]) << 16) | (quint32(b[2]) << 8) | quint32(b[3]));
}

// Joins the distinct error texts of one handshake, so a chain that repeats the same complaint
// shows it once.
QString certificateFailure(const QString& host, const QList<QSslError>& errors)
{
    QStringList texts;
    for (const QSslError& e : errors)
        texts << e.errorString();
    texts.removeDuplicates();
    return QStringLiteral("The certificate of ") + host + QStringLiteral(" could not be verified: ")
           + texts.join(QStringLiteral("; "));
}

} // namespace

MailSocket::MailSocket(QObject* parent) : QObject(parent) {}

// Cuts the signal links before aborting, so the abort's disconnected or error signals do not reach
// an object that is being destroyed.
MailSocket::~MailSocket()
{
    if (m_socket) {
        m_socket->disconnect(this);
        m_socket->abort();
        delete m_socket.data();
    }
}

qint16 MailSocket::State() const
{
    // An error held by fail outranks whatever the Qt socket reports, and without a socket the
    // state is closed.
    if (m_failed)
        return platform::sck::Error;
    if (!m_socket)
        return platform::sck::Closed;
    switch (m_socket->state()) {
    case QAbstractSocket::UnconnectedState: return platform::sck::Closed;
    case QAbstractSocket::HostLookupState: return platform::sck::ResolvingHost;
    case QAbstractSocket::ConnectingState: return platform::sck::Connecting;
    case QAbstractSocket::ConnectedState:
        // Over implicit TLS the connection counts once it is encrypted.
        if (m_implicitTls && !m_socket->isEncrypted())
            return platform::sck::Connecting;
        return platform::sck::Connected;
    case QAbstractSocket::ClosingState: return platform::sck::Closing;
    default: return platform::sck::Error;
    }
}

bool MailSocket::isEncrypted() const { return m_socket && m_socket->isEncrypted(); }

void MailSocket::makeSocket()
{
    // Close runs first, so the earlier socket is released and its signals are cut before the new
    // one is wired. The counters restart, so progress covers only this connection.
    Close();
    m_failed = false;
    m_reportedTlsFailure = false;
    m_toSend = 0;
    m_sent = 0;
    auto* s = new QSslSocket(this);
    m_socket = s;
    connect(s, &QSslSocket::connected, this, [this] {
        // On a plain connection the TCP connect is the connect event. Under implicit TLS the
        // control waits for the encrypted signal, which then stands for both.
        if (!m_implicitTls)
            emit connected();
    });
    connect(s, &QSslSocket::encrypted, this, [this] {
        if (m_implicitTls)
            emit connected();
        else
            emit encrypted();
    });
    connect(s, &QSslSocket::readyRead, this, [this, s] { emit dataArrival(s->bytesAvailable()); });
    connect(s, &QSslSocket::disconnected, this, [this] { emit closed(); });
    connect(s, &QSslSocket::bytesWritten, this, [this](qint64 n) {
        m_sent += n;
        // The remaining count is what SendData queued minus what Qt reports written, never below
        // zero: 1000 queued and 600 written gives 400.
        emit sendProgress(n, qMax<qint64>(0, m_toSend - m_sent));
    });
    connect(s, &QSslSocket::sslErrors, this, [this, s](const QList<QSslError>& errors) {
        // Only reached while the peer is checked: say plainly what failed;
        // the handshake then fails and the connection is dropped.
        m_reportedTlsFailure = true;
        fail(certificateFailure(s->peerVerifyName().isEmpty() ? m_remoteHost : s->peerVerifyName(), errors));
    });
    connect(s, &QSslSocket::errorOccurred, this, [this, s](QAbstractSocket::SocketError e) {
        if (e == QAbstractSocket::RemoteHostClosedError)
            return;   // the disconnected signal tells it
        // Once a certificate failure has been explained, the socket's follow-up error is dropped,
        // so the caller sees the specific reason.
        if (m_reportedTlsFailure)
            return;
        fail(s->errorString());
    });
}

void MailSocket::fail(const QString& description)
{
    // Only the first failure per socket is reported. Later ones are swallowed until makeSocket or
    // Close clears the flag.
    if (m_failed)
        return;
    m_failed = true;
    emit error(description);
}

void MailSocket::Connect(bool implicitTls, bool verifyPeer)
{
    // m_implicitTls is set after makeSocket because makeSocket calls Close, which resets the flag.
    makeSocket();
    m_implicitTls = implicitTls;
    const QHostAddress address = resolveHost(m_remoteHost.trimmed());
    if (address.isNull()) {
        // As a socket reports it: as an event, after the call returned.
        QTimer::singleShot(0, this, [this, s = m_socket] {
            // Compares the socket captured when the timer was armed, so a late failure for an
            // abandoned connection is not reported against a newer one.
            if (s == m_socket)
                fail(platform::socketErrorText(platform::sckerr::HostNotFound));
        });
        return;
    }
    m_socket->setPeerVerifyMode(verifyPeer ? QSslSocket::VerifyPeer : QSslSocket::VerifyNone);
    m_socket->setPeerVerifyName(m_remoteHost.trimmed());
    // The connection goes out from the program's bind address, when one is set.
    if (const QHostAddress own = platform::outgoingAddress(); own != QHostAddress(QHostAddress::AnyIPv4))
        m_socket->bind(own, 0);
    // Implicit TLS connects by the resolved address text but passes the given host name for
    // verification, so the certificate is checked against the name the user entered.
    if (implicitTls)
        m_socket->connectToHostEncrypted(address.toString(), quint16(m_remotePort), m_remoteHost.trimmed());
    else
        m_socket->connectToHost(address, quint16(m_remotePort));
}

void MailSocket::startTls(bool verifyPeer)
{
    // Does nothing without a socket. The verify mode and name are set again here because the
    // handshake that startClientEncryption begins reads them.
    if (!m_socket)
        return;
    m_socket->setPeerVerifyMode(verifyPeer ? QSslSocket::VerifyPeer : QSslSocket::VerifyNone);
    m_socket->setPeerVerifyName(m_remoteHost.trimmed());
    m_socket->startClientEncryption();
}

void MailSocket::SendData(const QByteArray& data)
{
    // When not connected it throws platform::SocketError instead of emitting the error event.
    if (!m_socket || m_socket->state() != QAbstractSocket::ConnectedState)
        throw platform::SocketError(platform::sckerr::BadState, platform::socketErrorText(platform::sckerr::BadState));
    m_toSend += data.size();
    m_socket->write(data);
}

QByteArray MailSocket::GetData() { return m_socket ? m_socket->readAll() : QByteArray(); }

void MailSocket::Close()
{
    if (m_socket) {
        QSslSocket* s = m_socket;
        m_socket = nullptr;
        // The socket may be the one whose event is running: it goes later,
        // and nothing of it reaches this control any more.
        s->disconnect(this);
        s->abort();
        s->deleteLater();
    }
    // Clears the failure flag too, so after Close the state is closed even if an error was
    // reported.
    m_failed = false;
    m_implicitTls = false;
}

} // namespace rln::mail
