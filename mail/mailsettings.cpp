/*
 * Reads and writes the mail sender's stored settings and sends mails. The e-mail option text is a
 * row of fields separated by "|" with backslash escapes; readEmailOptions and writeEmailOptions
 * map its first six fields to EmailFields and keep any later ones. Connection settings go through
 * a clsSendMail built on its own short-lived socket, while MailSession::email_connect sends over
 * the one shared socket that sckMail creates on first use. installWarningMailer registers a
 * WarningMailer that posts warning mails to the warning outbox, and removeWarningMailer
 * unregisters it and releases the mailer, the outbox and the shared socket.
 */
#include "mail/mailsettings.h"

#include "data/common.h"
#include "data/globals.h"
#include "data/options.h"
#include "data/settingsstore.h"
#include "mail/outbox.h"

namespace rln::mail {

namespace {

// Created by sckMail on first use and destroyed by releaseMailSocket, so the next sckMail makes a
// fresh socket.
std::unique_ptr<MailSocket> g_socket;
std::unique_ptr<WarningMailer> g_mailer;

void traceSending(const OutgoingMail& m)
{
    trace(QStringLiteral("Sending email to: ") + m.to + QStringLiteral(", from: ") + m.from + QStringLiteral(", Name: ")
          + m.fromName + QStringLiteral(", Subj: ") + m.subject + QStringLiteral(", SMTP server: ") + m.smtpServer);
}

// Inverse of splitEmailOptions: the field x\| becomes x\\\| and splits back to x\|, while a\b
// stays a\b because a backslash before any other character is read as itself.
QString escapeField(const QString& field)
{
    QString out;
    out.reserve(field.size());
    for (qsizetype i = 0; i < field.size(); ++i) {
        const QChar c = field[i];
        if (c == QLatin1Char('|')) {
            out += QStringLiteral("\\|");
        } else if (c == QLatin1Char('\\')) {
            // Only where it could be taken for an escape: before "|", before
            // another "\" and at the end of the field.
            const bool ambiguous = i + 1 == field.size() || field[i + 1] == QLatin1Char('|')
                                   || field[i + 1] == QLatin1Char('\\');
            out += ambiguous ? QStringLiteral("\\\\") : QStringLiteral("\\");
        } else {
            out += c;
        }
    }
    return out;
}

} // namespace

QStringList splitEmailOptions(const QString& text)
{
    QStringList fields;
    QString field;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == QLatin1Char('\\') && i + 1 < text.size()
            && (text[i + 1] == QLatin1Char('|') || text[i + 1] == QLatin1Char('\\'))) {
            // An escaped "|" or "\" is taken literally and the index skips past it.
            field += text[++i];
        } else if (c == QLatin1Char('|')) {
            fields << field;
            field.clear();
        } else {
            field += c;
        }
    }
    // The last field is always added, so "" gives one empty field and "a|" gives "a" and "".
    fields << field;
    return fields;
}

QString joinEmailOptions(const QStringList& fields)
{
    QStringList escaped;
    for (const QString& f : fields)
        escaped << escapeField(f);
    return escaped.join(QLatin1Char('|'));
}

bool readEmailOptions(const QString& text, EmailFields& fields)
{
    const QStringList f = splitEmailOptions(text);
    QString* texts[] = {&fields.fromEmail, &fields.fromName, &fields.toEmail, &fields.smtpServer, &fields.proxyServer};
    for (int i = 0; i < 6; ++i) {
        // With fewer than six fields the result is false, but the fields before the missing one
        // have already been overwritten.
        if (i >= f.size()) {
            trace(QStringLiteral("SendMail Option String missing or corrupt: ") + text);
            return false;
        }
        // The sixth field is the proxy number; text that is not a number gives 0.
        if (i < 5)
            *texts[i] = f[i];
        else
            fields.proxy = f[i].trimmed().toInt();
    }
    fields.extra = f.mid(6);
    return true;
}

// The fields after the sixth come from storedText, not from fields.extra; stored text with fewer
// than six fields is replaced by six empty ones and loses everything it held.
QString writeEmailOptions(const EmailFields& fields, const QString& storedText)
{
    QStringList f = storedText.isEmpty() ? QStringList{} : splitEmailOptions(storedText);
    if (f.size() < 6)
        f = QStringList(6, QString());
    f[0] = fields.fromEmail;
    f[1] = fields.fromName;
    f[2] = fields.toEmail;
    f[3] = fields.smtpServer;
    f[4] = fields.proxyServer;
    f[5] = QString::number(fields.proxy);
    return joinEmailOptions(f);
}

bool valid_email_list(const QString& text)
{
    if (text.isEmpty())
        return true;
    for (const QString& item : text.split(QLatin1Char(';'))) {
        const qsizetype at = item.indexOf(QLatin1Char('@'));
        if (at < 0 || item.indexOf(QLatin1Char('@'), at + 1) >= 0 || !item.contains(QLatin1Char('.')))
            return false;
    }
    return true;
}

ConnectionSettings readConnectionSettings()
{
    MailSocket socket;
    clsSendMail m(socket);
    ConnectionSettings s;
    s.port = m.SMTPPort();
    s.security = Security(m.ConnectionSecurity());
    s.checkCertificate = m.CheckCertificate();
    s.useAuthentication = m.UseAuthentication();
    s.username = m.username();
    s.usePop = m.UsePopAuthentication();
    s.pop3Host = m.POP3Host();
    s.pop3Port = m.POP3Port();
    // The password itself is not handed out, only whether one is stored.
    s.passwordStored = !m.Password().isEmpty();
    return s;
}

void storeConnectionSettings(const ConnectionSettings& s, const QString& newPassword)
{
    MailSocket socket;
    clsSendMail m(socket);
    m.setPersistentSettings(true);
    m.setSMTPPort(s.port);
    m.setConnectionSecurity(qint32(s.security));
    m.setCheckCertificate(s.checkCertificate);
    m.setUseAuthentication(s.useAuthentication);
    m.setusername(s.username);
    m.setUsePopAuthentication(s.usePop);
    m.setPOP3Port(s.pop3Port);
    // The POP3 server as typed: the sender checks it when a mail goes out.
    try {
        // A failure to store the POP3 host is traced and cleared, and the other settings are still
        // stored.
        SaveSetting(kSendMailAppName, QStringLiteral("Settings"), QStringLiteral("Pop3Host"), s.pop3Host);
    } catch (const std::exception& e) {
        data::takeError(e);
        trace(QStringLiteral("Mail settings: Pop3Host not stored: ") + data::gErr.description);
        data::gErr.clear();
    }
    // The password is cleared only when neither login is used; otherwise an empty newPassword
    // keeps the stored one.
    if (!s.useAuthentication && !s.usePop)
        m.setPassword(QString());
    else if (!newPassword.isEmpty())
        m.setPassword(newPassword);
}

MailSocket& sckMail()
{
    if (!g_socket) {
        g_socket = std::make_unique<MailSocket>();
        trace(QStringLiteral("sckMail init OK"));
    }
    return *g_socket;
}

void releaseMailSocket() { g_socket.reset(); }

bool MailSession::email_connect(const QString& sToEmail, const QString& sFromEmail, const QString& sFromName,
                                const QString& sSubj, const QString& sMesg, const QString& sSMTPServer)
{
    // The sender is not re-entrant: a second mail while one is being sent
    // is not sent; its caller says so.
    if (m_busy)
        return false;
    m_busy = true;
    // Reset so that a success from an earlier mail is not counted for this one.
    m_sent = false;
    bool ok = false;
    try {
        const OutgoingMail mail{sToEmail, sFromEmail, sFromName, sSubj, sMesg, sSMTPServer};
        traceSending(mail);
        clsSendMail poSendMail(sckMail());
        QObject::connect(&poSendMail, &clsSendMail::Progress, [this](qint32 percent) {
            m_progress = percent;
            if (onProgress)
                onProgress(percent);
        });
        QObject::connect(&poSendMail, &clsSendMail::SendFailed, [this](const QString& explanation) {
            if (onFailure)
                onFailure(explanation);
        });
        QObject::connect(&poSendMail, &clsSendMail::SendSuccesful, [this] { m_sent = true; });
        address_mail(poSendMail, mail);
        if (connection)
            poSendMail.useConnection(*connection, connectionPassword);
        poSendMail.setEncodeType(encodeType);
        poSendMail.setPriority(priority);
        poSendMail.setReceipt(receipt);
        poSendMail.Send();
        // Only a SendSuccesful emitted before Send returns counts as sent; poSendMail and its
        // connections end with this block.
        ok = m_sent;
    } catch (const std::exception& e) {
        // Any run-time error is a mail not sent; the caller reports it.
        data::takeError(e);
        data::gErr.clear();
        ok = false;
    }
    m_busy = false;
    return ok;
}

void send_warning_mail(const COptions& options, const QString& subject, const QString& message,
                       std::function<void(bool sent)> done)
{
    EmailFields f;
    readEmailOptions(options.EmailOptions(), f);
    const OutgoingMail mail{f.toEmail, f.fromEmail, f.fromName, subject, message, f.smtpServer};
    traceSending(mail);
    warningOutbox().post(mail, std::move(done));
}

void WarningMailer::deliver_warning(const QString& subject, const QString& message, std::function<void(bool sent)> done)
{
    // Without options the callback is called at once with false and no mail is posted.
    if (!myoptions) {
        done(false);
        return;
    }
    send_warning_mail(*myoptions, subject, message, std::move(done));
}

void installWarningMailer()
{
    // A mailer that already exists is kept and registered again.
    if (!g_mailer)
        g_mailer = std::make_unique<WarningMailer>();
    setSendMailSettings(g_mailer.get());
}

void removeWarningMailer()
{
    // The registration is cleared only when it is this mailer, so another registered object is
    // left in place.
    if (frmSendMailSettings() == g_mailer.get())
        setSendMailSettings(nullptr);
    g_mailer.reset();
    releaseWarningOutbox();
    releaseMailSocket();
}

} // namespace rln::mail
