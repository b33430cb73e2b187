#pragma once
// The non-widget half of the mail and syslog settings: the fields of the
// option EmailOptions, the connection settings kept in the sender's own
// store, email_connect (the routine behind the test mail and the warning),
// and the warning sender of a program without windows (the service).
#include "mail/sendmail.h"
#include "mail/sendmailsettings.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

namespace rln {

class COptions;

namespace mail {

// EmailOptions: six fields joined by "|": sender address, sender name,
// recipients (separated by ";"), SMTP server, proxy server, proxy flag ("0"
// or "1"). Fields beyond the sixth are kept as they are. A "|" or "\" inside
// a field is written with a "\" before it, so that it reads back unchanged;
// a text without them is written as it always was.
struct EmailFields {
    QString fromEmail;
    QString fromName;
    QString toEmail;
    QString smtpServer;
    QString proxyServer;
    qint32 proxy = 0;
    QStringList extra;
};
QStringList splitEmailOptions(const QString& text);
QString joinEmailOptions(const QStringList& fields);
// Fills the fields present in the text; false (and the trace line "SendMail
// Option String missing or corrupt: ") when fewer than six are there, the
// missing ones keeping what they held.
bool readEmailOptions(const QString& text, EmailFields& fields);
QString writeEmailOptions(const EmailFields& fields, const QString& storedText = QString());

// The dialog's rule for an address list: items separated by ";", each with
// one "@" and a "." somewhere; an empty item fails, an empty text passes.
bool valid_email_list(const QString& text);

// The connection settings the dialog edits beside EmailOptions live in the
// sender's own store (which then stays on, PersistentSettings).
ConnectionSettings readConnectionSettings();
// Stores the settings; a non-empty password replaces the stored one, and
// without a log-in (SMTP or POP3) the stored password is removed.
void storeConnectionSettings(const ConnectionSettings& settings, const QString& newPassword);

// The program's one socket for mail, made on first use; released at the end.
MailSocket& sckMail();
void releaseMailSocket();

// The owner of the program's sender: it builds a sender for each mail (which
// reads the stored settings) and handles its events.
class MailSession {
public:
    // The message settings email_connect gives the sender after its own
    // defaults: MIME, normal priority, no receipt request.
    qint32 encodeType = 0;
    qint32 priority = 3;
    bool receipt = false;
    // The connection for the next mails in place of the stored one (the
    // test mail with what the dialog shows); an empty password keeps the
    // stored one.
    std::optional<ConnectionSettings> connection;
    QString connectionPassword;
    // What the window shows of the send.
    std::function<void(qint32 percent)> onProgress;
    std::function<void(const QString& explanation)> onFailure;

    qint32 progress() const { return m_progress; }
    bool sent() const { return m_sent; }
    bool busy() const { return m_busy; }

    // Sends one mail; true when the server accepted it. Never starts a
    // second send while one is in progress (false). Traces only what it
    // sends and the sender's explanation of a failure.
    bool email_connect(const QString& sToEmail, const QString& sFromEmail, const QString& sFromName,
                       const QString& sSubj, const QString& sMesg, const QString& sSMTPServer);

private:
    qint32 m_progress = 0;
    bool m_sent = false;
    bool m_busy = false;
};

// The warning mail: the stored EmailOptions of the options, the SMTP server
// (never the proxy), always as a mail of normal priority. It goes out
// through the program's outbox (mail/outbox.h) and holds up nothing; done
// tells what became of it, on the program's thread.
void send_warning_mail(const COptions& options, const QString& subject, const QString& message,
                       std::function<void(bool sent)> done);

// The warning sender of the service, which has no windows.
class WarningMailer : public SendMailSettings {
protected:
    void deliver_warning(const QString& subject, const QString& message, std::function<void(bool sent)> done) override;
};

// Installs the service's warning sender (mail::setSendMailSettings) and
// removes it again, with the mail socket.
void installWarningMailer();
void removeWarningMailer();

} // namespace mail
} // namespace rln
