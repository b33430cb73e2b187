#pragma once
// clsSendMail: the mail sender of both programs. It holds one message
// (sender, recipients, subject, body, attachments, priority, receipt request)
// and the connection settings, and delivers the message to an SMTP server
// over one socket, optionally after a POP3 log-in and with AUTH LOGIN. It
// tells what it does and how a send ended only through its events.
//
// The connection is encrypted as a mail program's is: STARTTLS when the
// server offers it (the default), TLS from the start, or none; a password
// goes only over an encrypted connection unless the operator chose none, and
// the server's certificate is checked unless the operator turned that off.
#include "mail/mailsocket.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace rln {

namespace mail {

// The application name of the sender's own settings store.
inline const QString kSendMailAppName = QStringLiteral("RallionMail");

// How the connection to the mail servers is protected.
enum class Security : qint32 {
    StartTlsWhenOffered = 0,
    ImplicitTls = 1,
    None = 2,
};

// The connection to the mail servers as the operator sets it.
struct ConnectionSettings {
    qint32 port = 25;
    Security security = Security::StartTlsWhenOffered;
    bool checkCertificate = true;
    bool useAuthentication = false;
    QString username;
    bool usePop = false;
    QString pop3Host;
    qint32 pop3Port = 110;
    bool passwordStored = false;   // the password itself is never read back
};

} // namespace mail

class clsSendMail : public QObject {
    Q_OBJECT
public:
    // Takes the socket as its own for its lifetime; the socket outlives it.
    explicit clsSendMail(mail::MailSocket& socket, QObject* parent = nullptr);
    ~clsSendMail() override;

    // ---- properties (list properties are items joined by Delimiter) ----
    bool AsHTML() const { return m_asHtml; }
    void setAsHTML(bool on) { m_asHtml = on; }
    QString Attachment() const { return m_attachments.join(m_delimiter); }
    void setAttachment(const QString& paths);
    QString BccRecipient() const { return m_bcc.join(m_delimiter); }
    void setBccRecipient(const QString& list);
    QString CcDisplayName() const { return m_ccNames.join(m_delimiter); }
    void setCcDisplayName(const QString& list);
    QString CcRecipient() const { return m_cc.join(m_delimiter); }
    void setCcRecipient(const QString& list);
    qint32 ConnectRetry() const { return m_connectRetry; }
    void setConnectRetry(qint32 value);
    qint32 ConnectTimeout() const { return m_connectTimeout; }
    void setConnectTimeout(qint32 seconds);
    QString ContentBase() const { return m_contentBase; }
    void setContentBase(const QString& base);
    QString Delimiter() const { return m_delimiter; }
    void setDelimiter(const QString& delimiter);
    qint32 EmailAddressValidation() const { return m_addressValidation; }
    void setEmailAddressValidation(qint32 value);
    qint32 EncodeType() const { return m_encodeType; }
    void setEncodeType(qint32 value);
    QString from() const { return m_from; }
    void setfrom(const QString& address);
    QString FromDisplayName() const { return m_fromName; }
    void setFromDisplayName(const QString& name);
    QString Message() const { return m_message; }
    void setMessage(const QString& text);
    qint32 MessageTimeout() const { return m_messageTimeout; }
    void setMessageTimeout(qint32 seconds);
    QString Password() const { return m_password; }
    void setPassword(const QString& password);
    bool PersistentSettings() const { return m_persistent; }
    void setPersistentSettings(bool on);
    qint32 Priority() const { return m_priority; }
    void setPriority(qint32 value);
    bool Receipt() const { return m_receipt; }
    void setReceipt(bool on) { m_receipt = on; }
    QString Recipient() const { return m_to.join(m_delimiter); }
    void setRecipient(const QString& list);
    QString RecipientDisplayName() const { return m_toNames.join(m_delimiter); }
    void setRecipientDisplayName(const QString& list);
    QString ReplyToAddress() const { return m_replyTo; }
    void setReplyToAddress(const QString& address);
    QString POP3Host() const { return m_pop3Host; }
    void setPOP3Host(const QString& host);
    QString SMTPHost() const { return m_smtpHost; }
    void setSMTPHost(const QString& host);
    qint32 SMTPHostValidation() const { return m_hostValidation; }
    void setSMTPHostValidation(qint32 value);
    qint32 SMTPPort() const { return m_smtpPort; }
    void setSMTPPort(qint32 port);
    QString Subject() const { return m_subject; }
    void setSubject(const QString& subject);
    bool UseAuthentication() const { return m_useAuth; }
    void setUseAuthentication(bool on);
    bool UsePopAuthentication() const { return m_usePop; }
    void setUsePopAuthentication(bool on);
    QString username() const { return m_username; }
    void setusername(const QString& name);
    // The protection of the connections (mail::Security as a number).
    qint32 ConnectionSecurity() const { return qint32(m_security); }
    void setConnectionSecurity(qint32 value);
    // Whether the servers' certificates are checked (on by default).
    bool CheckCertificate() const { return m_checkCertificate; }
    void setCheckCertificate(bool on);
    // The POP3 server's port: 110 unless set.
    qint32 POP3Port() const { return m_pop3Port; }
    void setPOP3Port(qint32 port);

    // What is set from now on stays this instance's own, even where the
    // settings are persistent: a mail sent from a thread of its own leaves
    // the store to the program's thread.
    void keepSettingsToItself() { m_persistent = false; }
    // Uses these connection settings for this instance's sends without
    // storing them; an empty password keeps the one it has.
    void useConnection(const mail::ConnectionSettings& settings, const QString& password);

    // ---- methods ----
    // Opens the connection and keeps it open for the next sends.
    bool Connect();
    void Disconnect();
    QString GetContentType(const QString& fileName, const QString& defaultType) const;
    QString GetIPAddress(QString& host) const;
    QString GetIPHost() const;
    bool IsValidEmailAddress(const QString& address) const;
    bool Ping(QString& host, QString& roundTrip, QString& size, bool& dataMatch) const;
    // Delivers the message; returns once SendSuccesful or SendFailed was raised.
    void Send();
    void Shutdown() {}

    // The errors collected for the next Send (tests).
    QStringList pendingErrors() const { return m_errors; }

signals:
    void SendSuccesful();
    void SendFailed(const QString& Explanation);
    void status(const QString& text);
    void Progress(qint32 PercentComplete);

private:
    struct Reply {
        int code = 0;        // SMTP: the three digits; POP3: 1 "+OK", -1 "-ERR"
        QByteArray text;     // the whole reply, its lines joined by CR LF
    };
    enum class Dialect { Smtp, Pop3 };
    struct Attached {
        QString path;
        QString name;
        bool embedded = false;
    };

    // Milliseconds on the program's monotonic tick since start (wraps safely).
    static qint64 elapsedMs(qint32 start);

    // settings store
    void store(const QString& key, const QString& value) const;
    void storePassword() const;
    QString stored(const QString& key, const QString& defaultValue) const;
    void readStoredSettings();

    // error collection and failure
    void AddError(const QString& text);
    void RemoveError(const QString& text);
    void RaiseSendFailed();
    void RaiseTimeout();
    bool failWith(const QString& text);

    // checks of the set operations
    QStringList splitList(const QString& list) const;
    void ValidateAddressList(const QString& list, const QString& errorText);
    bool refuseLineBreaks(const QString& text, const QString& errorText);
    bool setHost(QString& target, const QString& host, const QString& errorText);

    // socket events and replies
    void onData();
    void giveUpOnReply();
    void onError(const QString& description);
    void onProgress(qint64 bytes, qint64 remaining);
    bool waitUntil(const std::function<bool()>& done, qint32 seconds, bool timeoutEvent);
    // A send on a thread of its own ends when that thread is asked to end
    // (the program's end): the send is then aborted.
    bool givenUp();
    std::optional<Reply> awaitReply(qint32 seconds, bool timeoutEvent = true);
    bool expect(const std::optional<Reply>& reply, std::initializer_list<int> codes);
    bool sendLine(const QByteArray& line);
    bool sendBytes(const QByteArray& bytes);
    bool command(const QByteArray& line, std::initializer_list<int> codes, qint32 seconds);

    // connection
    bool connectSocket(const QString& host, qint32 port);
    bool startTls(bool timeoutEvent);
    bool pop3LogIn();
    bool hello();
    bool authenticate();
    bool OpenConnection();
    void CloseConnection();
    bool passwordNeedsEncryption() const;

    // the message (mime.cpp)
    QString fromValue() const;
    QString addressValue(const QStringList& addresses, const QStringList& names) const;
    bool sendContent(const QString& toValue, const QString& ccValue);
    bool SendFile(const Attached& file, int mode);
    bool drainWait();
    bool EmbedInlineFiles();
    qint64 EstimateMessageSize() const;

    mail::MailSocket& m_socket;

    // properties
    bool m_asHtml = false;
    QStringList m_attachments;
    QList<Attached> m_files;
    qint64 m_attachSize = 0;
    qint64 m_attachNames = 0;
    QStringList m_bcc;
    QStringList m_cc;
    QStringList m_ccNames;
    QStringList m_to;
    QStringList m_toNames;
    qint32 m_connectRetry = 4;
    qint32 m_connectTimeout = 30;
    QString m_contentBase;
    QString m_delimiter = QStringLiteral(";");
    qint32 m_addressValidation = 1;
    qint32 m_encodeType = 0;
    QString m_from;
    QString m_fromName;
    QString m_rawMessage;       // as given: embedding rewrites it
    QString m_message;
    QByteArray m_body;          // the normalised message as it goes out
    bool m_eightBit = false;
    bool m_bodyLatin1 = true;   // the body goes out as ISO-8859-1 (else UTF-8)
    qint32 m_messageTimeout = 60;
    QString m_password;
    bool m_persistent = false;
    qint32 m_priority = 3;
    QString m_priorityText;
    bool m_receipt = false;
    QString m_replyTo;
    QString m_pop3Host;
    QString m_smtpHost;
    qint32 m_hostValidation = 3;
    qint32 m_smtpPort = 25;
    QString m_subject;
    bool m_useAuth = false;
    bool m_usePop = false;
    QString m_username;
    mail::Security m_security = mail::Security::StartTlsWhenOffered;
    bool m_checkCertificate = true;
    qint32 m_pop3Port = 110;

    // state of a send
    QStringList m_errors;
    Dialect m_dialect = Dialect::Smtp;
    QByteArray m_incoming;
    QList<QByteArray> m_partial;     // lines of a multi-line reply so far
    QList<Reply> m_replies;
    bool m_replyTooLong = false;     // the server's reply passed its bounds
    bool m_connected = false;
    bool m_encrypted = false;
    bool m_abort = false;
    bool m_keepOpen = false;
    bool m_sending = false;
    bool m_authLoginOffered = false;
    bool m_authParamOffered = false;
    bool m_startTlsOffered = false;
    bool m_chunkSent = false;
    qint64 m_bytesSent = 0;
    qint64 m_bytesRemaining = 0;
    qint64 m_estimate = 0;
    qint32 m_lastProgress = 0;
    bool m_embedded = false;
    QString m_zone;
};

} // namespace rln
