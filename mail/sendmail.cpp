/*
 * Sends one mail over SMTP on a socket it is given, with an optional POP3 log-in first, STARTTLS
 * or implicit TLS, and AUTH LOGIN. The set operations check and keep each part of the mail. When
 * persistence is on, they write most connection settings to the settings store. Each problem is
 * recorded as an error text, and Send will not start while any error is recorded; it reports them
 * all in one SendFailed. Every wait pumps the event loop in slices, so the socket's signals reach
 * onData, which cuts the byte stream into replies that the waits take from a queue. Any failure
 * raises SendFailed, closes the connection and sets the abort flag that ends every later wait.
 */
#include "mail/sendmail.h"

#include "data/common.h"
#include "data/globals.h"
#include "data/settingsstore.h"
#include "data/value.h"
#include "mail/addresscheck.h"
#include "mail/mimecodec.h"
#include "platform/clock.h"
#include "platform/eventpump.h"
#include "platform/winsock.h"

#include <QFileInfo>
#include <QThread>
#include <cmath>
#include <limits>

namespace rln {

namespace {

// Every stored key of the sender lives in this section, under the application name
// mail::kSendMailAppName.
const QString kSection = QStringLiteral("Settings");

// The error texts also serve as keys. AddError keeps one copy of each, and RemoveError drops them
// ignoring case, so a later set that passes clears the error its earlier call left.
const QString kErrSender = QStringLiteral("Missing or Invalid Sender email Address");
const QString kErrTo = QStringLiteral("Missing or Invalid Recipient email Address");
const QString kErrCc = QStringLiteral("Invalid Cc: Recipient email Address");
const QString kErrBcc = QStringLiteral("Invalid Bcc: Recipient email Address");
const QString kErrSmtpHost = QStringLiteral("Invalid or Missing SMTP Host Name");
const QString kErrPop3Host = QStringLiteral("Invalid or Missing POP3 Host Name");
const QString kErrPort = QStringLiteral("Invalid Remote Port");
const QString kErrNoFile = QStringLiteral("The file you tried to attach does not exist");
const QString kErrSocket = QStringLiteral("Socket not Open");
const QString kErrReplyTooLong =
    QStringLiteral("The mail server's reply is too long (over 512 bytes a line or 100 lines): connection given up");
// A reply line holds at most 512 bytes with its CR LF; a reply of more lines
// than any server's list of extensions is no reply.
constexpr qsizetype kMaxReplyLineBytes = 512;
// Counted in onData against the lines of one SMTP reply; POP3 replies are single lines and are not
// counted.
constexpr qsizetype kMaxReplyLines = 100;
// Header texts must not carry a line break: it would start a header (or a
// command) of the sender's choosing.
const QString kErrFromName = QStringLiteral("Invalid Sender Display Name: line breaks are not allowed");
const QString kErrToNames = QStringLiteral("Invalid Recipient Display Name: line breaks are not allowed");
const QString kErrCcNames = QStringLiteral("Invalid Cc: Display Name: line breaks are not allowed");
const QString kErrSubject = QStringLiteral("Invalid Subject: line breaks are not allowed");
const QString kErrReplyTo = QStringLiteral("Invalid Reply-To email Address: line breaks are not allowed");
const QString kErrFileName = QStringLiteral("Invalid Attachment File Name: line breaks are not allowed");

// Either CR or LF alone counts, so a lone LF is refused as much as CR LF.
bool hasLineBreak(const QString& text)
{
    return text.contains(QLatin1Char('\r')) || text.contains(QLatin1Char('\n'));
}

// Stored booleans are written as -1 and 0; toBool reads these back, and also True and False.
QString boolText(bool on) { return on ? QStringLiteral("-1") : QStringLiteral("0"); }

// A stored number; a text that is no number gives the default.
qint32 toNumber(const QString& text, qint32 defaultValue)
{
    // Blanks around the number are ignored: " 25 " gives 25, while "25x" or an empty text gives
    // the default.
    bool ok = false;
    const qint32 v = text.trimmed().toInt(&ok);
    return ok ? v : defaultValue;
}

bool toBool(const QString& text, bool defaultValue)
{
    const QString t = text.trimmed();
    // The words are tried first, in any case. Otherwise any number other than 0 is true, so "-1"
    // and "1" both read as true, and a text that is neither gives the default.
    if (t.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0)
        return true;
    if (t.compare(QLatin1String("False"), Qt::CaseInsensitive) == 0)
        return false;
    bool ok = false;
    const qint32 v = t.toInt(&ok);
    return ok ? v != 0 : defaultValue;
}

} // namespace

// ---- construction -----------------------------------------------------------

qint64 clsSendMail::elapsedMs(qint32 start) { return qint64(quint32(platform::clock::tickCount()) - quint32(start)); }

clsSendMail::clsSendMail(mail::MailSocket& socket, QObject* parent) : QObject(parent), m_socket(socket)
{
    // m_connected follows the socket's connected and closed signals; the waits test this flag
    // instead of asking the socket.
    connect(&m_socket, &mail::MailSocket::connected, this, [this] { m_connected = true; });
    connect(&m_socket, &mail::MailSocket::closed, this, [this] { m_connected = false; });
    connect(&m_socket, &mail::MailSocket::dataArrival, this, [this](qint64) { onData(); });
    connect(&m_socket, &mail::MailSocket::error, this, [this](const QString& d) { onError(d); });
    connect(&m_socket, &mail::MailSocket::sendProgress, this,
            [this](qint64 bytes, qint64 remaining) { onProgress(bytes, remaining); });
    // The stored PersistentSettings key decides both whether the other stored settings are loaded
    // here and whether later set operations write back to the store.
    m_persistent = toBool(stored(QStringLiteral("PersistentSettings"), QStringLiteral("0")), false);
    if (m_persistent)
        readStoredSettings();
    // The zone text is taken once, when the sender is made, not at each send.
    m_zone = mail::localTimeZoneText();
}

clsSendMail::~clsSendMail()
{
    // A connection still open is ended with QUIT before the socket's signals are cut off from this
    // object.
    if (m_socket.State() != platform::sck::Closed)
        CloseConnection();
    m_socket.disconnect(this);
}

void clsSendMail::readStoredSettings()
{
    // Taken as stored, without the checks of the set operations.
    m_from = stored(QStringLiteral("From"), QString());
    m_fromName = stored(QStringLiteral("FromDisplayName"), QString());
    m_pop3Host = stored(QStringLiteral("Pop3Host"), QString());
    m_smtpHost = stored(QStringLiteral("RemoteHost"), QString());
    m_smtpPort = toNumber(stored(QStringLiteral("RemotePort"), QStringLiteral("25")), 25);
    m_hostValidation = toNumber(stored(QStringLiteral("SMTPHostValidation"), QStringLiteral("3")), 3);
    m_addressValidation = toNumber(stored(QStringLiteral("EmailValidation"), QStringLiteral("1")), 1);
    m_connectTimeout = toNumber(stored(QStringLiteral("ConnectTimeout"), QStringLiteral("30")), 30);
    m_messageTimeout = toNumber(stored(QStringLiteral("MessageTimeout"), QStringLiteral("60")), 60);
    m_connectRetry = toNumber(stored(QStringLiteral("ConnectRetry"), QStringLiteral("4")), 4);
    m_encodeType = toNumber(stored(QStringLiteral("EncodeType"), QStringLiteral("0")), 0);
    m_username = stored(QStringLiteral("Username"), QString());
    m_useAuth = toBool(stored(QStringLiteral("UseAuthentication"), QStringLiteral("False")), false);
    m_usePop = toBool(stored(QStringLiteral("UsePopAuthentication"), QStringLiteral("False")), false);
    const qint32 security = toNumber(stored(QStringLiteral("ConnectionSecurity"), QStringLiteral("0")), 0);
    // A stored security value outside 0..2 falls back to StartTlsWhenOffered.
    m_security = security >= 0 && security <= 2 ? mail::Security(security) : mail::Security::StartTlsWhenOffered;
    m_checkCertificate = toBool(stored(QStringLiteral("CheckCertificate"), QStringLiteral("-1")), true);
    m_pop3Port = toNumber(stored(QStringLiteral("Pop3Port"), QStringLiteral("110")), 110);
    const QString password = stored(QStringLiteral("Password"), QString());
    // A stored password is kept only when the settings file is private to this user; otherwise it
    // is dropped, and the reason is logged only with debugging on.
    if (!password.isEmpty()) {
        const QString path = settingsFilePath(mail::kSendMailAppName);
        if (storeFilePrivate(path))
            m_password = password;
        else if (data::gDebug)
            debug_log(QStringLiteral("Mail: password ignored, the settings file ") + path
                      + QStringLiteral(" is open to other users (make it private: chmod 600)."));
    }
}

// ---- settings store ---------------------------------------------------------

QString clsSendMail::stored(const QString& key, const QString& defaultValue) const
{
    // Any exception from the store yields the default, so a store that cannot be read acts like an
    // empty one.
    try {
        return GetSetting(mail::kSendMailAppName, kSection, key, defaultValue);
    } catch (const std::exception&) {
        return defaultValue;
    }
}

void clsSendMail::store(const QString& key, const QString& value) const
{
    // With persistence off, the set operations change only this object.
    if (!m_persistent)
        return;
    try {
        SaveSetting(mail::kSendMailAppName, kSection, key, value);
    } catch (const std::exception& e) {
        // A failed write is traced and the global error cleared, so the set operation that called
        // it still goes on.
        data::takeError(e);
        trace(QStringLiteral("Mail settings: ") + key + QStringLiteral(" not stored: ") + data::gErr.description);
        data::gErr.clear();
    }
}

void clsSendMail::storePassword() const
{
    if (!m_persistent)
        return;
    const QString path = settingsFilePath(mail::kSendMailAppName);
    try {
        // An empty password removes the stored key instead of storing an empty value.
        if (m_password.isEmpty()) {
            DeleteSetting(mail::kSendMailAppName, kSection, QStringLiteral("Password"));
            return;
        }
        // Private before the secret goes in.
        if (!makeStoreFilePrivate(path)) {
            trace(QStringLiteral("Mail settings: password not stored, the settings file ") + path
                  + QStringLiteral(" cannot be made private."));
            return;
        }
        SaveSetting(mail::kSendMailAppName, kSection, QStringLiteral("Password"), m_password);
    } catch (const std::exception& e) {
        data::takeError(e);
        trace(QStringLiteral("Mail settings: password not stored: ") + data::gErr.description);
        data::gErr.clear();
    }
}

// ---- error collection -------------------------------------------------------

void clsSendMail::AddError(const QString& text)
{
    // An exact duplicate is not added twice; RemoveError below matches without regard to case.
    if (!m_errors.contains(text))
        m_errors.append(text);
}

void clsSendMail::RemoveError(const QString& text)
{
    m_errors.removeIf([&](const QString& e) { return e.compare(text, Qt::CaseInsensitive) == 0; });
}

void clsSendMail::RaiseSendFailed()
{
    // The explanation is every recorded error followed by CR LF, in the order recorded: errors A
    // and B give "A", CR LF, "B", CR LF.
    QString explanation;
    for (const QString& e : m_errors)
        explanation += e + QStringLiteral("\r\n");
    emit SendFailed(explanation);
    // After the event, the connection is closed (with QUIT if still connected). m_abort makes
    // every running wait stop, and the cleared list lets the next send start without the old
    // errors.
    if (m_socket.State() != platform::sck::Closed)
        CloseConnection();
    m_abort = true;
    m_errors.clear();
}

void clsSendMail::RaiseTimeout()
{
    // The time-out text joins whatever errors are already recorded, and all of them go out in one
    // SendFailed.
    AddError(QStringLiteral("Timeout occurred: The SMTP Host did not respond to the request"));
    RaiseSendFailed();
}

bool clsSendMail::failWith(const QString& text)
{
    // Returns false so that a failing step can end with return failWith(...).
    AddError(text);
    RaiseSendFailed();
    return false;
}

// ---- set operations ---------------------------------------------------------

QStringList clsSendMail::splitList(const QString& list) const
{
    // An empty list gives no items rather than one empty item, and with no delimiter the whole
    // text is one item. The items are then cleaned by mail::CleanAddressList, while
    // ValidateAddressList checks the raw split items.
    if (list.isEmpty())
        return {};
    QStringList items = m_delimiter.isEmpty() ? QStringList{list} : list.split(m_delimiter);
    mail::CleanAddressList(items);
    return items;
}

void clsSendMail::ValidateAddressList(const QString& list, const QString& errorText)
{
    // The error is cleared first, so a valid list set after an invalid one lifts the earlier
    // refusal.
    RemoveError(errorText);
    // Addresses are checked only in validation mode 1; line breaks are refused in every mode.
    if (m_addressValidation == 1 && !list.isEmpty()) {
        const QStringList items = m_delimiter.isEmpty() ? QStringList{list} : list.split(m_delimiter);
        for (const QString& item : items) {
            if (!mail::IsValidEmailAddress(item)) {
                AddError(errorText);
                break;
            }
        }
    }
    if (hasLineBreak(list))
        AddError(errorText);
}

bool clsSendMail::refuseLineBreaks(const QString& text, const QString& errorText)
{
    RemoveError(errorText);
    if (!hasLineBreak(text))
        return false;
    AddError(errorText);
    return true;
}

void clsSendMail::setAttachment(const QString& paths)
{
    // Each call replaces the whole attachment list and the totals derived from it.
    m_attachments = paths.isEmpty() ? QStringList{} : (m_delimiter.isEmpty() ? QStringList{paths} : paths.split(m_delimiter));
    m_files.clear();
    m_attachSize = 0;
    m_attachNames = 0;
    RemoveError(kErrNoFile);
    RemoveError(kErrFileName);
    for (const QString& given : std::as_const(m_attachments)) {
        const QString path = given.trimmed();
        const QFileInfo info(path);
        // The first path that is empty or not a regular file stops the loop. Only the files before
        // it stay in m_files, and the recorded error blocks the send.
        if (path.isEmpty() || !info.isFile()) {
            AddError(kErrNoFile);
            break;
        }
        const QString name = info.fileName();
        if (hasLineBreak(name)) {
            AddError(kErrFileName);
            break;
        }
        m_files.append({path, name, false});
        m_attachSize += info.size();
        m_attachNames += name.size();
    }
}

void clsSendMail::setBccRecipient(const QString& list)
{
    m_bcc = splitList(list);
    ValidateAddressList(list, kErrBcc);
}

void clsSendMail::setCcDisplayName(const QString& list)
{
    m_ccNames = splitList(list);
    refuseLineBreaks(list, kErrCcNames);
}

void clsSendMail::setCcRecipient(const QString& list)
{
    m_cc = splitList(list);
    ValidateAddressList(list, kErrCc);
}

void clsSendMail::setConnectRetry(qint32 value)
{
    // A count outside 1..20 leaves the current retry count unchanged.
    if (value >= 1 && value <= 20)
        m_connectRetry = value;
    store(QStringLiteral("ConnectRetry"), QString::number(value));
}

void clsSendMail::setConnectTimeout(qint32 seconds)
{
    // A time-out outside 1..120 seconds leaves the current one unchanged.
    if (seconds >= 1 && seconds <= 120)
        m_connectTimeout = seconds;
    store(QStringLiteral("ConnectTimeout"), QString::number(seconds));
}

void clsSendMail::setContentBase(const QString& base)
{
    QString b = base;
    if (!b.isEmpty()) {
        b.replace(QLatin1Char('\\'), QLatin1Char('/'));
        if (!b.contains(QStringLiteral("http://")))
            b.prepend(QStringLiteral("http://"));
        if (!b.endsWith(QLatin1Char('/')))
            b.append(QLatin1Char('/'));
    }
    m_contentBase = b;
}

// Only the first character is kept; an empty delimiter makes every list a single item.
void clsSendMail::setDelimiter(const QString& delimiter) { m_delimiter = delimiter.left(1); }

void clsSendMail::setEmailAddressValidation(qint32 value)
{
    m_addressValidation = value;
    store(QStringLiteral("EmailValidation"), QString::number(value));
}

void clsSendMail::setEncodeType(qint32 value)
{
    m_encodeType = value;
    store(QStringLiteral("EncodeType"), QString::number(value));
}

void clsSendMail::setfrom(const QString& address)
{
    // The address is trimmed before the address check, so the line-break test below looks at the
    // text as given; trimming would hide a break at either end.
    m_from = address.trimmed();
    ValidateAddressList(m_from, kErrSender);
    if (hasLineBreak(address))
        AddError(kErrSender);
    store(QStringLiteral("From"), address);
}

void clsSendMail::setFromDisplayName(const QString& name)
{
    m_fromName = name.trimmed();
    refuseLineBreaks(name, kErrFromName);
    store(QStringLiteral("FromDisplayName"), name);
}

void clsSendMail::setMessage(const QString& text)
{
    // The body is kept twice. m_body holds the normalised bytes, in ISO-8859-1 when every
    // character fits and in UTF-8 otherwise; m_message holds the same bytes read back as text.
    // m_eightBit looks at the raw text, so a text that fits ISO-8859-1 can still be 8-bit.
    m_rawMessage = text;
    m_bodyLatin1 = mail::fitsLatin1(text);
    m_body = m_bodyLatin1 ? mail::normalizeMessage(text.toLatin1(), false) : mail::normalizeMessage(text.toUtf8());
    m_message = m_bodyLatin1 ? QString::fromLatin1(m_body) : QString::fromUtf8(m_body);
    m_eightBit = mail::hasEightBit(text);
}

void clsSendMail::setMessageTimeout(qint32 seconds)
{
    // A negative time-out is taken by its size. The lowest qint32 has no positive counterpart, so
    // it becomes the highest, and the value stored is the one taken.
    m_messageTimeout = seconds == std::numeric_limits<qint32>::min() ? std::numeric_limits<qint32>::max()
                                                                        : std::abs(seconds);
    store(QStringLiteral("MessageTimeout"), QString::number(m_messageTimeout));
}

void clsSendMail::setPassword(const QString& password)
{
    m_password = password;
    storePassword();
}

void clsSendMail::setPersistentSettings(bool on)
{
    m_persistent = on;
    // Written also when turned off: the store must not go on saying it is on.
    try {
        SaveSetting(mail::kSendMailAppName, kSection, QStringLiteral("PersistentSettings"), boolText(on));
    } catch (const std::exception& e) {
        data::takeError(e);
        trace(QStringLiteral("Mail settings: PersistentSettings not stored: ") + data::gErr.description);
        data::gErr.clear();
    }
}

void clsSendMail::setPriority(qint32 value)
{
    m_priority = value;
    // Values other than 1, 3 and 5 are kept as the number but leave the previous priority text in
    // place.
    if (value == 1)
        m_priorityText = QStringLiteral("High");
    else if (value == 3)
        m_priorityText = QStringLiteral("Normal");
    else if (value == 5)
        m_priorityText = QStringLiteral("Low");
}

void clsSendMail::setRecipient(const QString& list)
{
    m_to = splitList(list);
    ValidateAddressList(list, kErrTo);
}

void clsSendMail::setRecipientDisplayName(const QString& list)
{
    m_toNames = splitList(list);
    refuseLineBreaks(list, kErrToNames);
}

void clsSendMail::setReplyToAddress(const QString& address)
{
    // The address is trimmed for use, but the line-break test runs on the text as given.
    m_replyTo = address.trimmed();
    refuseLineBreaks(address, kErrReplyTo);
}

bool clsSendMail::setHost(QString& target, const QString& host, const QString& errorText)
{
    // NUL characters are removed first; an empty name passes without any check and empties the
    // host.
    QString name = host;
    name.remove(QChar(0));
    bool accepted = true;
    QString kept = name;
    if (!name.isEmpty()) {
        // Mode 1 checks only the form of the domain, mode 2 pings the host and mode 3 resolves it.
        // Modes 2 and 3 may rewrite the name through their reference argument, and that rewritten
        // form is what is kept. Any other mode keeps the name unchecked.
        switch (m_hostValidation) {
        case 1:
            accepted = mail::IsValidDomain(name);
            break;
        case 2: {
            QString answered = name;
            QString rtt;
            QString size;
            bool match = false;
            accepted = mail::Ping(answered, rtt, size, match);
            kept = answered;
            break;
        }
        case 3: {
            QString trimmed = name;
            accepted = !mail::GetIPAddress(trimmed).isEmpty();
            kept = trimmed;
            break;
        }
        default:
            break;
        }
    }
    // On refusal the previous host stays and the error is recorded; on success the error is
    // lifted.
    if (!accepted) {
        AddError(errorText);
        return false;
    }
    RemoveError(errorText);
    target = kept;
    return true;
}

void clsSendMail::setPOP3Host(const QString& host)
{
    if (setHost(m_pop3Host, host, kErrPop3Host))
        store(QStringLiteral("Pop3Host"), m_pop3Host);
}

void clsSendMail::setSMTPHost(const QString& host)
{
    if (setHost(m_smtpHost, host, kErrSmtpHost))
        store(QStringLiteral("RemoteHost"), m_smtpHost);
}

void clsSendMail::setSMTPHostValidation(qint32 value)
{
    m_hostValidation = value;
    store(QStringLiteral("SMTPHostValidation"), QString::number(value));
    // The current host is checked again under the new mode, so an error it now raises or lifts is
    // recorded at once.
    if (!m_smtpHost.isEmpty())
        setSMTPHost(m_smtpHost);
}

void clsSendMail::setSMTPPort(qint32 port)
{
    // An out-of-range port records an error that blocks the send, whereas setPOP3Port ignores one
    // silently.
    if (port < 1 || port > 65535) {
        AddError(kErrPort);
        return;
    }
    m_smtpPort = port;
    store(QStringLiteral("RemotePort"), QString::number(port));
    RemoveError(kErrPort);
}

void clsSendMail::setSubject(const QString& subject)
{
    m_subject = subject;
    refuseLineBreaks(subject, kErrSubject);
}

void clsSendMail::setUseAuthentication(bool on)
{
    m_useAuth = on;
    store(QStringLiteral("UseAuthentication"), boolText(on));
}

void clsSendMail::setUsePopAuthentication(bool on)
{
    m_usePop = on;
    store(QStringLiteral("UsePopAuthentication"), boolText(on));
}

void clsSendMail::setusername(const QString& name)
{
    m_username = name;
    store(QStringLiteral("Username"), name);
}

void clsSendMail::setConnectionSecurity(qint32 value)
{
    // Values outside the three Security values are ignored without an error.
    if (value < 0 || value > 2)
        return;
    m_security = mail::Security(value);
    store(QStringLiteral("ConnectionSecurity"), QString::number(value));
}

void clsSendMail::setCheckCertificate(bool on)
{
    m_checkCertificate = on;
    store(QStringLiteral("CheckCertificate"), boolText(on));
}

void clsSendMail::setPOP3Port(qint32 port)
{
    if (port < 1 || port > 65535)
        return;
    m_pop3Port = port;
    store(QStringLiteral("Pop3Port"), QString::number(port));
}

void clsSendMail::useConnection(const mail::ConnectionSettings& s, const QString& password)
{
    // Applies a connection record to this object only, without writing to the store. Out-of-range
    // ports and an empty password keep the current values.
    if (s.port >= 1 && s.port <= 65535)
        m_smtpPort = s.port;
    m_security = s.security;
    m_checkCertificate = s.checkCertificate;
    m_useAuth = s.useAuthentication;
    m_username = s.username;
    m_usePop = s.usePop;
    m_pop3Host = s.pop3Host.trimmed();
    if (s.pop3Port >= 1 && s.pop3Port <= 65535)
        m_pop3Port = s.pop3Port;
    if (!password.isEmpty())
        m_password = password;
}

// ---- services of the address checks -----------------------------------------

QString clsSendMail::GetContentType(const QString& fileName, const QString& defaultType) const
{
    return mail::contentTypeFor(fileName, defaultType);
}

QString clsSendMail::GetIPAddress(QString& host) const { return mail::GetIPAddress(host); }

QString clsSendMail::GetIPHost() const { return mail::GetIPHost(); }

bool clsSendMail::IsValidEmailAddress(const QString& address) const { return mail::IsValidEmailAddress(address); }

bool clsSendMail::Ping(QString& host, QString& roundTrip, QString& size, bool& dataMatch) const
{
    return mail::Ping(host, roundTrip, size, dataMatch);
}

// ---- socket events and replies ----------------------------------------------

void clsSendMail::onData()
{
    // Data that arrives while the socket is in any other state is not read here.
    if (m_socket.State() != platform::sck::Connected)
        return;
    m_incoming += m_socket.GetData();
    // Replies are taken line by line, whatever pieces they arrived in.
    for (;;) {
        // Bytes collect in m_incoming and only whole lines are taken out; a partial line waits for
        // the next arrival.
        const qsizetype nl = m_incoming.indexOf('\n');
        if (nl < 0)
            break;
        // A line of 511 bytes plus its LF (512) passes; a line of 513 bytes or more ends the
        // connection.
        if (nl + 1 > kMaxReplyLineBytes)
            return giveUpOnReply();
        QByteArray line = m_incoming.left(nl);
        m_incoming.remove(0, nl + 1);
        if (line.endsWith('\r'))
            line.chop(1);
        // POP3 replies are single lines: +OK gives code 1, a line starting -ER gives -1, and
        // anything else gives 0.
        if (m_dialect == Dialect::Pop3) {
            const int code = line.startsWith("+OK") ? 1 : line.startsWith("-ER") ? -1 : 0;
            m_replies.append({code, line});
            continue;
        }
        if (m_partial.size() >= kMaxReplyLines)
            return giveUpOnReply();
        m_partial.append(line);
        // A hyphen after the three-digit code marks a continued reply. "250-SIZE" followed by "250
        // HELP" make one reply of code 250, whose text is both lines joined by CR LF.
        if (line.size() >= 4 && line[3] == '-')
            continue;   // more lines of the same reply follow
        bool ok = false;
        // A final line whose first three characters are not a number gives code 0, which matches
        // no expected code.
        const int code = line.left(3).toInt(&ok);
        m_replies.append({ok ? code : 0, m_partial.join("\r\n")});
        m_partial.clear();
    }
    // A line without end that keeps growing is no reply of a mail server.
    if (m_incoming.size() > kMaxReplyLineBytes)
        giveUpOnReply();
}

void clsSendMail::giveUpOnReply()
{
    // A server that talks without end would hold the send (and its memory)
    // until the time-out: the connection goes at once, and the wait for the
    // reply fails with the reason.
    m_replyTooLong = true;
    // Everything queued is dropped so that no part of the long reply can be taken for an answer.
    // The waits then see m_replyTooLong and fail with kErrReplyTooLong.
    m_incoming.clear();
    m_partial.clear();
    m_replies.clear();
    m_socket.Close();
    m_connected = false;
}

void clsSendMail::onError(const QString& description)
{
    // A socket error ends the send at once, with the socket's own description as the error.
    AddError(description);
    RaiseSendFailed();
}

void clsSendMail::onProgress(qint64 bytes, qint64 remaining)
{
    m_bytesSent += bytes;
    m_chunkSent = true;
    m_bytesRemaining = remaining;
    // Example: 1500 bytes sent against an estimate of 2000 gives 75. The value is capped at 100,
    // and only a change emits Progress. With no estimate the counts still grow, but no percentage
    // is emitted.
    if (m_estimate <= 0)
        return;
    const float share = float(m_bytesSent) / float(m_estimate);
    const qint32 percent = qint32(qMin(100.0f, std::nearbyint(share * 100.0f)));
    if (percent == m_lastProgress)
        return;
    m_lastProgress = percent;
    if (m_socket.State() == platform::sck::Connected)
        emit Progress(percent);
}

bool clsSendMail::givenUp()
{
    // An interruption request on the current thread becomes the abort flag, so this wait and every
    // later one end.
    if (!m_abort && QThread::currentThread()->isInterruptionRequested())
        m_abort = true;
    return m_abort;
}

bool clsSendMail::waitUntil(const std::function<bool()>& done, qint32 seconds, bool timeoutEvent)
{
    // A wait of less than a second fails at once, without the time-out event.
    if (seconds < 1)
        return false;
    // elapsedMs subtracts as unsigned 32-bit values, so a tick counter that wraps still gives the
    // right span: a start of 0xFFFFFF00 and a current tick of 0x100 give 512 ms.
    const qint32 start = platform::clock::tickCount();
    const qint64 length = qint64(seconds) * 1000;
    for (;;) {
        if (done())
            return true;
        if (givenUp())
            return false;
        const qint64 passed = elapsedMs(start);
        if (passed >= length)
            break;
        // Events are pumped in slices of at most 100 ms, never past the deadline: with 1950 ms of
        // a 2 s wait gone, the last slice is 50 ms.
        platform::waitForEvents(int(qMin<qint64>(100, length - passed)));
    }
    // One last test after the deadline catches a reply that came in the final slice.
    if (done())
        return true;
    // The time-out event is raised only when the caller asked for it and no failure has already
    // ended the send.
    if (timeoutEvent && !m_abort)
        RaiseTimeout();
    return false;
}

std::optional<clsSendMail::Reply> clsSendMail::awaitReply(qint32 seconds, bool timeoutEvent)
{
    const auto arrived = [this] {
        // Status and help replies are no answer to a command.
        while (!m_replies.isEmpty() && (m_replies.first().code == 211 || m_replies.first().code == 214))
            m_replies.removeFirst();
        // The wait also ends when the connection closes or a reply proved too long, so the checks
        // below can tell those cases from a real reply.
        return !m_replies.isEmpty() || !m_connected || m_replyTooLong;
    };
    if (!waitUntil(arrived, seconds, timeoutEvent))
        return std::nullopt;
    if (m_replyTooLong) {
        failWith(kErrReplyTooLong);
        return std::nullopt;
    }
    if (m_replies.isEmpty()) {
        failWith(kErrSocket);   // the server closed the connection without an answer
        return std::nullopt;
    }
    return m_replies.takeFirst();
}

bool clsSendMail::expect(const std::optional<Reply>& reply, std::initializer_list<int> codes)
{
    // A missing reply fails here without adding a new error.
    if (!reply)
        return false;
    // An expected code still counts as a failure when an error has set m_abort in the meantime.
    if (std::find(codes.begin(), codes.end(), reply->code) != codes.end())
        return !m_abort;
    // Every other reply ends the send with the server's own words.
    return failWith(QString::fromUtf8(reply->text));
}

bool clsSendMail::sendBytes(const QByteArray& bytes)
{
    // A socket that is not connected fails the send with kErrSocket; a socket error thrown by
    // SendData fails it with that error's description.
    if (m_socket.State() != platform::sck::Connected)
        return failWith(kErrSocket);
    try {
        m_socket.SendData(bytes);
    } catch (const platform::SocketError& e) {
        return failWith(e.description());
    }
    return true;
}

bool clsSendMail::sendLine(const QByteArray& line) { return sendBytes(line + "\r\n"); }

bool clsSendMail::command(const QByteArray& line, std::initializer_list<int> codes, qint32 seconds)
{
    // Replies left from earlier steps are dropped first, so the wait takes the answer to this
    // command; this wait raises the time-out event.
    m_replies.clear();
    return sendLine(line) && expect(awaitReply(seconds), codes);
}

// ---- connection -------------------------------------------------------------

bool clsSendMail::passwordNeedsEncryption() const { return m_security != mail::Security::None; }

bool clsSendMail::connectSocket(const QString& host, qint32 port)
{
    m_socket.setRemoteHost(host);
    m_socket.setRemotePort(port);
    // The buffered input is cleared before connecting, so nothing from an earlier connection is
    // taken for the new server's greeting.
    m_incoming.clear();
    m_partial.clear();
    m_replies.clear();
    m_replyTooLong = false;
    // Each attempt waits m_connectTimeout seconds. A closed socket is connected again (with TLS
    // from the start in ImplicitTls mode), a socket in error is closed so the next attempt
    // reconnects, and a socket still connecting is waited on again.
    for (qint32 attempt = 0; attempt < m_connectRetry; ++attempt) {
        const qint16 state = m_socket.State();
        if (state == platform::sck::Connected) {
            m_connected = true;
            break;
        }
        if (state == platform::sck::Closed)
            m_socket.Connect(m_security == mail::Security::ImplicitTls, m_checkCertificate);
        if (waitUntil([this] { return m_connected; }, m_connectTimeout, false))
            break;
        if (m_abort)
            return false;
        if (m_socket.State() == platform::sck::Error)
            m_socket.Close();
    }
    // True can come back without a connection when every attempt ran out; OpenConnection tells
    // that case apart by m_connected.
    return !m_abort;
}

bool clsSendMail::startTls(bool timeoutEvent)
{
    m_socket.startTls(m_checkCertificate);
    if (!waitUntil([this] { return m_socket.isEncrypted(); }, m_connectTimeout, timeoutEvent))
        return false;
    // Nothing said before the encryption counts after it.
    m_incoming.clear();
    m_partial.clear();
    m_replies.clear();
    return true;
}

bool clsSendMail::pop3LogIn()
{
    emit status(QStringLiteral("Connecting to POP3 Server..."));
    // The POP3 log-in uses its own connection. m_dialect is switched so that onData reads one-line
    // POP3 replies.
    m_abort = false;
    m_connected = false;
    if (m_pop3Host.isEmpty())
        return failWith(kErrPop3Host);
    m_socket.Close();
    m_dialect = Dialect::Pop3;
    if (!connectSocket(m_pop3Host, m_pop3Port))
        return false;
    // The whole log-in has the connect time-out. A server that does not
    // answer in that time (or not at all) holds up nothing: the mail goes on
    // to the SMTP server. Its refusals end the send.
    const qint32 start = platform::clock::tickCount();
    const qint64 length = qint64(m_connectTimeout) * 1000;
    // Each reply is waited for only up to what is left of the log-in's time, rounded up to whole
    // seconds: 1500 ms left gives a wait of 2 s. A reply that does not come yields nothing,
    // without an error.
    const auto pop3Reply = [&]() -> std::optional<Reply> {
        const auto arrived = [this] { return !m_replies.isEmpty() || !m_connected || m_replyTooLong; };
        const qint64 left = length - elapsedMs(start);
        if (!arrived() && (left <= 0 || !waitUntil(arrived, qint32((left + 999) / 1000), false)))
            return std::nullopt;
        if (m_replyTooLong) {
            failWith(kErrReplyTooLong);
            return std::nullopt;
        }
        if (m_replies.isEmpty())
            return std::nullopt;
        return m_replies.takeFirst();
    };
    // False ends the exchange; abort tells whether it ended the send too.
    const auto step = [&](const QByteArray& line) {
        // An empty line sends nothing and only reads a reply, which is how the server's greeting
        // is taken.
        if (!line.isEmpty()) {
            m_replies.clear();
            if (!sendLine(line))
                return false;
        }
        const auto reply = pop3Reply();
        return reply && expect(reply, {1});
    };
    const auto exchange = [&] {
        if (!m_connected || !step({}))
            return;
        if (m_security == mail::Security::StartTlsWhenOffered && !m_socket.isEncrypted()) {
            m_replies.clear();
            if (!sendLine("STLS"))
                return;
            const auto reply = pop3Reply();
            if (!reply)
                return;
            // If the server refuses STLS the connection stays plain, and the check below decides
            // whether the log-in may go on.
            if (reply->code == 1 && !startTls(false))
                return;
        }
        if (passwordNeedsEncryption() && !m_socket.isEncrypted()) {
            failWith(QStringLiteral("The POP3 Host offers no encryption (STLS): the password is not sent over an "
                                    "unencrypted connection"));
            return;
        }
        // USER, PASS and QUIT each need +OK. A -ERR reply fails the send through expect; a step
        // that times out ends the exchange without failing.
        if (step("USER " + m_username.toUtf8()) && step("PASS " + m_password.toUtf8()))
            step("QUIT");
    };
    exchange();
    // However the exchange ended, the POP3 connection is closed and the dialect set back to SMTP
    // before pending events are let run.
    m_socket.Close();
    m_connected = false;
    m_dialect = Dialect::Smtp;
    platform::letEventsRun();
    // Only a failure recorded through failWith stops here; a silent or slow POP3 server lets the
    // send go on.
    if (m_abort)
        return false;
    emit status(QStringLiteral("POP3 Authentication Successful..."));
    return true;
}

bool clsSendMail::hello()
{
    emit status(QStringLiteral("Initializing Communications..."));
    // EHLO also where only the offer of STARTTLS is to be learnt.
    const bool ehlo = m_useAuth || m_security == mail::Security::StartTlsWhenOffered;
    const qsizetype at = m_from.indexOf(QLatin1Char('@'));
    const QByteArray domain = (at >= 0 ? m_from.mid(at + 1) : m_from).toUtf8();
    m_replies.clear();
    if (!sendLine((ehlo ? "EHLO " : "HELO ") + domain))
        return false;
    auto reply = awaitReply(m_connectTimeout);
    // A 5xx answer to EHLO is retried as HELO only when no log-in is needed; with authentication
    // on, the refusal stands.
    if (ehlo && !m_useAuth && reply && reply->code >= 500 && reply->code < 600) {
        // A server that knows no EHLO offers no STARTTLS either.
        m_replies.clear();
        if (!sendLine("HELO " + domain))
            return false;
        reply = awaitReply(m_connectTimeout);
    }
    if (!expect(reply, {250}))
        return false;
    // The offers are reset before parsing, so a second hello after STARTTLS replaces what the
    // plain connection announced.
    m_authLoginOffered = false;
    m_authParamOffered = false;
    m_startTlsOffered = false;
    const QList<QByteArray> lines = reply->text.split('\n');
    for (QByteArray line : lines) {
        // Each line is trimmed and loses its code and separator: "250-AUTH PLAIN LOGIN" becomes
        // "AUTH PLAIN LOGIN", and after its five-character prefix the mechanisms include LOGIN.
        line = line.trimmed().mid(4).toUpper();
        if (line == "STARTTLS")
            m_startTlsOffered = true;
        if (line.startsWith("AUTH ") || line.startsWith("AUTH=")) {
            const QList<QByteArray> mechanisms = line.mid(5).simplified().split(' ');
            if (mechanisms.contains("LOGIN"))
                m_authLoginOffered = true;
        }
    }
    // The AUTH= parameter of MAIL FROM is used when auth=login appears anywhere in the reply, in
    // any case.
    if (reply->text.toLower().contains("auth=login"))
        m_authParamOffered = true;
    return true;
}

bool clsSendMail::authenticate()
{
    // Without an offer of LOGIN the send goes on unauthenticated instead of failing.
    if (!m_authLoginOffered) {
        emit status(QStringLiteral("Login Not Supported by Host, Continuing..."));
        return true;
    }
    if (passwordNeedsEncryption() && !m_socket.isEncrypted())
        return failWith(QStringLiteral("The SMTP Host offers no encryption (STARTTLS): the password is not sent over "
                                       "an unencrypted connection"));
    emit status(QStringLiteral("Sending Login Authentication..."));
    m_replies.clear();
    // Mechanism names are upper case (RFC 4422): a server may refuse "Login".
    if (!sendLine("AUTH LOGIN"))
        return false;
    // Each challenge says what it asks for; a server that does not end the
    // log-in within 5 seconds ends the send without a further event.
    const qint32 start = platform::clock::tickCount();
    for (;;) {
        const qint64 left = 5000 - elapsedMs(start);
        const auto arrived = [this] { return !m_replies.isEmpty() || !m_connected || m_replyTooLong; };
        // Each wait gets what is left of the 5 s, rounded up to whole seconds; once nothing is
        // left, came is false.
        const bool came = left > 0 && waitUntil(arrived, qint32((left + 999) / 1000), false);
        if (came && m_replyTooLong)
            failWith(kErrReplyTooLong);
        else if (came && m_replies.isEmpty())
            failWith(kErrSocket);   // the server closed the connection without an answer
        // A time-out here adds no error and raises no event, only the status. An abort set by
        // failWith above also ends the log-in.
        if (m_abort || !came) {
            emit status(QStringLiteral("Host Login Failed!"));
            return false;
        }
        const Reply reply = m_replies.takeFirst();
        if (reply.code == 334) {
            // The challenge after the code is base64; the lines of a split challenge are joined
            // before decoding.
            QByteArray challenge = reply.text.mid(3).trimmed();
            challenge.replace("\r\n", QByteArray());
            // Blanks do not count: a server may ask for the "User Name".
            const QByteArray asked = mail::base64Decode(challenge).toLower().replace(' ', QByteArray());
            QByteArray answer;
            if (asked.contains("username"))
                answer = mail::base64Line(m_username.toUtf8()) + "\r\n";
            else if (asked.contains("password"))
                answer = mail::base64Line(m_password.toUtf8()) + "\r\n";
            else
                answer = "\r\n*\r\n";
            if (!sendBytes(answer)) {
                emit status(QStringLiteral("Host Login Failed!"));
                return false;
            }
            continue;
        }
        // Only 235 counts as logged in; any other code ends the send with the server's text.
        if (reply.code == 235) {
            emit status(QStringLiteral("Host Login OK!"));
            return !m_abort;
        }
        failWith(QString::fromUtf8(reply.text));
        emit status(QStringLiteral("Host Login Failed!"));
        return false;
    }
}

bool clsSendMail::OpenConnection()
{
    try {
        // An open connection is reused, so after Connect several sends share one session.
        if (m_socket.State() == platform::sck::Connected)
            return true;
        // A socket in any in-between state is closed before starting over.
        if (m_socket.State() != platform::sck::Closed)
            m_socket.Close();
        if (m_smtpHost.isEmpty())
            return failWith(kErrSmtpHost);
        // A POP3 log-in, when asked for, comes before the SMTP connection. It fails the open only
        // when it recorded a failure.
        if (m_usePop && !pop3LogIn())
            return false;
        m_authLoginOffered = false;
        m_authParamOffered = false;
        m_startTlsOffered = false;
        m_abort = false;
        m_connected = false;
        m_socket.Close();
        m_dialect = Dialect::Smtp;
        emit status(QStringLiteral("Connecting to SMTP Server..."));
        if (!connectSocket(m_smtpHost, m_smtpPort))
            return false;
        // connectSocket returns true when every attempt ran out without an error, so a missing
        // connection is reported here as the time-out.
        if (!m_connected) {
            RaiseTimeout();
            return false;
        }
        // No greeting in time is the time-out, also where the wait was too
        // short to be kept.
        const auto greeting = awaitReply(m_connectTimeout, false);
        if (!greeting) {
            if (!m_abort)
                RaiseTimeout();
            return false;
        }
        if (!expect(greeting, {220}))
            return false;
        if (!hello())
            return false;
        // After STARTTLS the greeting is sent again, since what the server offers can differ once
        // encrypted. No second STARTTLS follows, because the socket is then encrypted.
        if (m_security == mail::Security::StartTlsWhenOffered && m_startTlsOffered && !m_socket.isEncrypted()) {
            emit status(QStringLiteral("Starting Encryption..."));
            if (!command("STARTTLS", {220}, m_connectTimeout) || !startTls(true) || !hello())
                return false;
        }
        if (m_useAuth && !authenticate())
            return false;
        return !m_abort;
    } catch (const std::exception& e) {
        // An exception from any step passes through the global error and ends the open like any
        // other failure.
        data::takeError(e);
        const QString description = data::gErr.description;
        data::gErr.clear();
        return failWith(description);
    }
}

void clsSendMail::CloseConnection()
{
    if (m_socket.State() == platform::sck::Closed)
        return;
    emit status(QStringLiteral("Closing Connection..."));
    if (m_socket.State() == platform::sck::Connected) {
        m_replies.clear();
        try {
            // QUIT bypasses the checks of sendBytes. The close waits up to 2 s for an answer, the
            // connection's end or an interruption request, and a send error is ignored because the
            // socket is closed next anyway.
            m_socket.SendData("QUIT\r\n");
            const qint32 start = platform::clock::tickCount();
            while (m_replies.isEmpty() && m_connected && elapsedMs(start) < 2000
                   && !QThread::currentThread()->isInterruptionRequested())
                platform::waitForEvents(100);
        } catch (const std::exception&) {
        }
    }
    m_socket.Close();
    m_connected = false;
}

bool clsSendMail::Connect()
{
    // Connect marks the session as kept open, so Send leaves it connected after each mail until
    // Disconnect.
    m_keepOpen = true;
    m_abort = false;
    OpenConnection();
    return m_socket.State() == platform::sck::Connected && !m_abort;
}

void clsSendMail::Disconnect()
{
    m_keepOpen = false;
    CloseConnection();
}

// ---- the send ---------------------------------------------------------------

void clsSendMail::Send()
{
    try {
        // Every check records its error before any is reported, so one SendFailed lists them all,
        // together with errors left by the set operations.
        if (m_from.isEmpty())
            AddError(kErrSender);
        if (m_asHtml && m_encodeType == 1)
            AddError(QStringLiteral("Sending HTML requires MIME encoding"));
        if (m_to.isEmpty() && m_cc.isEmpty() && m_bcc.isEmpty())
            AddError(QStringLiteral("No Recipient email Address Specified"));
        // More than 100 addresses in To, Cc and Bcc together are refused.
        if (m_to.size() + m_cc.size() + m_bcc.size() > 100)
            AddError(QStringLiteral("Too many recipients"));
        // The display names are padded with empty names, or cut, to match the address lists one to
        // one.
        while (m_toNames.size() < m_to.size())
            m_toNames.append(QString());
        m_toNames.resize(m_to.size());
        while (m_ccNames.size() < m_cc.size())
            m_ccNames.append(QString());
        m_ccNames.resize(m_cc.size());
        if (!m_errors.isEmpty()) {
            RaiseSendFailed();
            return;
        }
        m_embedded = !m_files.isEmpty() && EmbedInlineFiles();
        m_estimate = EstimateMessageSize();
        m_lastProgress = 0;
        m_abort = false;
        if (m_socket.State() != platform::sck::Connected && !OpenConnection())
            return;

        // The byte count is reset only once the connection is open, so bytes of the log-in do not
        // count toward progress.
        m_bytesSent = 0;
        emit status(QStringLiteral("Sending Sender Information..."));
        QByteArray mailFrom = "MAIL FROM: <" + m_from.toUtf8() + ">";
        // When the server announced auth=login, the sender's address also goes as the AUTH=
        // parameter.
        if (m_authParamOffered)
            mailFrom += " AUTH=" + m_from.toUtf8();
        if (!command(mailFrom, {250}, m_messageTimeout))
            return;

        emit status(QStringLiteral("Sending Recipient Information..."));
        // Each To, then Cc, then Bcc address gets its own RCPT TO. Both 250 and 251 accept it, and
        // the first refusal ends the send.
        for (const QString& to : std::as_const(m_to))
            if (!command("RCPT TO: <" + to.toUtf8() + ">", {250, 251}, m_messageTimeout))
                return;
        for (const QString& cc : std::as_const(m_cc))
            if (!command("RCPT TO: <" + cc.toUtf8() + ">", {250, 251}, m_messageTimeout))
                return;
        for (const QString& bcc : std::as_const(m_bcc))
            if (!command("RCPT TO: <" + bcc.trimmed().toUtf8() + ">", {250, 251}, m_messageTimeout))
                return;
        const QString toValue = addressValue(m_to, m_toNames);
        const QString ccValue = addressValue(m_cc, m_ccNames);

        emit status(QStringLiteral("Sending Message..."));
        if (!command("DATA", {354}, m_messageTimeout))
            return;
        // The content goes between DATA's 354 and the closing dot, and the dot must be answered
        // with 250 for the mail to count as sent.
        if (!sendContent(toValue, ccValue))
            return;
        if (!command(".", {250}, m_messageTimeout))
            return;
        emit Progress(100);
        m_lastProgress = 100;
        emit status(QStringLiteral("Transmission Complete..."));
        // Without Connect, the connection ends with each mail, before SendSuccesful is emitted.
        if (!m_keepOpen)
            CloseConnection();
        emit SendSuccesful();
    } catch (const std::exception& e) {
        // Any exception becomes one more recorded error, and the send fails with all of them.
        data::takeError(e);
        AddError(data::gErr.description);
        data::gErr.clear();
        RaiseSendFailed();
    }
}

} // namespace rln
