#pragma once
// The mail sender's socket control: one TCP connection at a time over Qt's
// SSL socket, plain, encrypted from the start (implicit TLS) or switched to
// encryption on the open connection (STARTTLS). The peer's certificate is
// checked against the system's certificate store unless the caller turns the
// check off. States and events are those of the program's other socket
// controls (platform/winsock.h): connect, data arrival, close, error, send
// progress; a peer that closes is a close, never an error.
#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>

class QSslSocket;

namespace rln::mail {

class MailSocket : public QObject {
    Q_OBJECT
public:
    explicit MailSocket(QObject* parent = nullptr);
    ~MailSocket() override;

    QString RemoteHost() const { return m_remoteHost; }
    void setRemoteHost(const QString& host) { m_remoteHost = host; }
    qint32 RemotePort() const { return m_remotePort; }
    void setRemotePort(qint32 port) { m_remotePort = port; }

    // The states of platform::sck: 0 closed, 6 connecting, 7 connected, 9 error.
    qint16 State() const;
    bool isEncrypted() const;

    // Connects to RemoteHost (a name or a dotted address, resolved by the
    // program's resolver) at RemotePort. With implicitTls the connect event
    // comes once the connection is encrypted. A failure comes as the error
    // event.
    void Connect(bool implicitTls, bool verifyPeer);
    // Starts encryption on the open connection; the encrypted event or an
    // error event follows.
    void startTls(bool verifyPeer);
    void SendData(const QByteArray& data);
    // Everything that has arrived.
    QByteArray GetData();
    void Close();

signals:
    void connected();
    void encrypted();
    void dataArrival(qint64 bytesTotal);
    void closed();
    void error(const QString& description);
    void sendProgress(qint64 bytesSent, qint64 bytesRemaining);

private:
    void makeSocket();
    void fail(const QString& description);

    QString m_remoteHost;
    qint32 m_remotePort = 0;
    QPointer<QSslSocket> m_socket;
    bool m_implicitTls = false;
    bool m_failed = false;
    bool m_reportedTlsFailure = false;
    qint64 m_toSend = 0;
    qint64 m_sent = 0;
};

} // namespace rln::mail
