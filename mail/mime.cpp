// What clsSendMail sends between the server's answer to DATA and the final
// ".": the header lines, the MIME parts, the body and the attachments; the
// embedding of attached files into an HTML body; the size estimate behind
// the Progress event.
#include "mail/mimecodec.h"
#include "mail/sendmail.h"

#include "data/value.h"
#include "platform/clock.h"
#include "platform/eventpump.h"
#include "platform/winsock.h"

#include <QFile>

namespace rln {

namespace {

const QByteArray kCrLf("\r\n");

// A file name as a parameter: quoted when it is plain text, else in the
// form for names in any language (RFC 2231), which a quoted text cannot hold.
QByteArray nameParameter(const char* parameter, const QString& name)
{
    // Non-ASCII, a quote or a backslash forces the extended form. A name with an accented letter
    // becomes name*=utf-8'' followed by its percent-encoded UTF-8 bytes, with the listed
    // punctuation left unencoded.
    if (!mail::hasEightBit(name) && !name.contains(QLatin1Char('"')) && !name.contains(QLatin1Char('\\')))
        return QByteArray(parameter) + "=\"" + name.toLatin1() + '"';
    return QByteArray(parameter) + "*=utf-8''"
           + name.toUtf8().toPercentEncoding(QByteArray("!#$&+-.^_`|~"));
}

} // namespace

QString clsSendMail::fromValue() const
{
    const QString name = m_fromName.trimmed().isEmpty() ? QLatin1Char('"') + m_from + QLatin1Char('"')
                                                        : mail::encodeHeader(m_fromName, true);
    return name + QStringLiteral(" <") + m_from + QLatin1Char('>');
}

// Pairs each address with the name at the same index, and a missing or empty name falls back to
// the quoted trimmed address. Each entry after the first starts on a folded continuation line.
QString clsSendMail::addressValue(const QStringList& addresses, const QStringList& names) const
{
    QString value;
    for (qsizetype i = 0; i < addresses.size(); ++i) {
        const QString name = i < names.size() ? names[i] : QString();
        value += name.isEmpty() ? QLatin1Char('"') + addresses[i].trimmed() + QLatin1Char('"')
                                : mail::encodeHeader(name, true);
        value += QStringLiteral(" <") + addresses[i] + QLatin1Char('>');
        if (i + 1 < addresses.size())
            value += QStringLiteral(", \r\n\t");
    }
    return value;
}

bool clsSendMail::sendContent(const QString& toValue, const QString& ccValue)
{
    // Header lines go out in a fixed order, and the first failed send step ends the whole content
    // with false. The boundary comes from the current time to the millisecond. A multipart body is
    // used only when MIME is chosen and files are attached.
    const bool mime = m_encodeType == 0;
    const bool multipart = mime && !m_files.isEmpty();
    const QByteArray boundary = mail::mimeBoundary(nowWithMs()).toLatin1();
    const auto piece = [this](const QByteArray& bytes) { return sendBytes(bytes); };
    const auto line = [this](const QString& text) { return sendBytes(text.toUtf8() + kCrLf); };

    if (!line(QStringLiteral("From: ") + fromValue()) || !line(QStringLiteral("To: ") + toValue))
        return false;
    if (!ccValue.isEmpty() && !line(QStringLiteral("Cc: ") + ccValue))
        return false;
    if (!line(QStringLiteral("Subject: ") + mail::encodeHeader(m_subject, false)))
        return false;
    if (!m_replyTo.isEmpty() && !line(QStringLiteral("Reply-to: <") + m_replyTo + QLatin1Char('>')))
        return false;
    if (!line(QStringLiteral("Date: ") + mail::dateHeaderValue(platform::clock::localNow(), m_zone)))
        return false;
    if (mime) {
        if (!line(QStringLiteral("MIME-Version: 1.0")))
            return false;
        // Priority 3 adds no priority headers.
        if (m_priority != 3
            && (!line(QStringLiteral("X-Priority: ") + QString::number(m_priority))
                || !line(QStringLiteral("X-MSMail-Priority: ") + m_priorityText)))
            return false;
        if (m_receipt && !line(QStringLiteral("Disposition-Notification-To: ") + fromValue()))
            return false;
        if (multipart) {
            // The embedded flag chooses multipart/related, under which the HTML body's cid:
            // references point at the parts. Otherwise multipart/mixed is used.
            const QByteArray type = m_embedded ? "multipart/related;" : "multipart/mixed;";
            if (!piece("Content-Type: " + type + kCrLf + "\tboundary=\"" + boundary + "\"" + kCrLf + kCrLf)
                || !piece("This is a multi-part message in MIME format." + kCrLf + kCrLf)
                || !piece("--" + boundary + kCrLf))
                return false;
        }
        // These headers describe the body text. After the multipart preamble they head its first
        // part; otherwise they are top-level headers.
        if (!piece(QByteArray("Content-Type: ") + (m_asHtml ? "text/html;" : "text/plain;") + kCrLf)
            || !piece(QByteArray("\tcharset=") + (m_bodyLatin1 ? "\"iso-8859-1\"" : "\"utf-8\"") + kCrLf)
            || !piece(QByteArray("Content-Transfer-Encoding: ") + (m_eightBit ? "8bit" : "7bit") + kCrLf))
            return false;
        if (m_asHtml && !m_contentBase.isEmpty()
            && !line(QStringLiteral("Content-Base: \"") + m_contentBase + QLatin1Char('"')))
            return false;
    }
    // The blank line ends the headers, and the body follows with extra line ends before any
    // attachment part.
    if (!piece(kCrLf + kCrLf) || !piece(m_body + kCrLf + kCrLf + kCrLf))
        return false;

    for (const Attached& file : std::as_const(m_files)) {
        emit status((file.embedded ? QStringLiteral("Sending Embedded File, ") : QStringLiteral("Sending Attachment, "))
                    + file.name + QStringLiteral("..."));
        // Encode type 1 sends each file uuencoded between begin and end lines, without a MIME
        // part. Every other type sends a base64 part under the boundary.
        if (m_encodeType == 1) {
            if (!line(QStringLiteral("begin 600 ") + file.name) || !SendFile(file, 1) || !piece("end" + kCrLf))
                return false;
        } else {
            const QByteArray type = mail::contentTypeFor(file.name, QStringLiteral("application/octet-stream")).toLatin1();
            QByteArray head = "--" + boundary + kCrLf;
            head += "Content-Type: " + type + ";" + kCrLf;
            head += "\t" + nameParameter("name", file.name) + kCrLf;
            head += "Content-Transfer-Encoding: base64" + kCrLf;
            head += "Content-Disposition: attachment;" + kCrLf;
            head += "\t" + nameParameter("filename", file.name) + kCrLf;
            // The Content-ID is the file name, which matches the cid: text that EmbedInlineFiles
            // writes into the body.
            if (file.embedded && m_embedded)
                head += "Content-ID: <" + file.name.toUtf8() + ">" + kCrLf;
            if (!piece(head) || !piece(kCrLf) || !SendFile(file, 0) || !piece(kCrLf))
                return false;
        }
        // Waits until the socket has written everything before the next file is started.
        if (!drainWait())
            return false;
    }
    if (multipart && !piece("--" + boundary + "--" + kCrLf))
        return false;
    // An abort raised during sending turns an otherwise complete run into a failure.
    return !m_abort;
}

bool clsSendMail::SendFile(const Attached& file, int mode)
{
    QFile f(file.path);
    QString failure;
    if (!f.open(QIODevice::ReadOnly)) {
        failure = f.errorString();
    } else {
        int lines = 0;
        while (!f.atEnd()) {
            m_chunkSent = false;
            // Mode 0 reads 11400 bytes, which is 200 times 57, so each chunk encodes into whole
            // 76-character base64 lines. Mode 1 reads 45 bytes, one uuencoded line per read.
            const QByteArray chunk = f.read(mode == 0 ? 11400 : 45);
            if (f.error() != QFileDevice::NoError) {
                failure = f.errorString();
                break;
            }
            // A socket that is no longer connected ends the file as a failure instead of queuing
            // data that cannot go out.
            if (m_socket.State() != platform::sck::Connected) {
                failure = QStringLiteral("Socket not Open");
                break;
            }
            if (mode == 0) {
                if (!sendBytes(mail::base64Lines(chunk)))
                    return false;
                // Let the chunk go before the next is read.
                const qint32 start = platform::clock::tickCount();
                // The wait ends when the chunk is confirmed, when the send is given up, or after
                // two seconds, so a missing confirmation slows the send without stopping it.
                while (!m_chunkSent && !givenUp() && elapsedMs(start) < 2000)
                    platform::waitForEvents(100);
            } else {
                if (!sendBytes(mail::uuEncodeLine(chunk) + kCrLf))
                    return false;
                // Uuencoded lines are sent without waiting, and other events get a turn every 50
                // lines.
                if (++lines % 50 == 0)
                    platform::letEventsRun();
            }
            if (m_abort)
                return false;
        }
    }
    if (failure.isEmpty())
        return true;
    // A file that cannot be opened or read, or a closed socket, is recorded as an error. The
    // send-failed event is then raised and the whole send is aborted.
    AddError(failure);
    RaiseSendFailed();
    m_abort = true;
    return false;
}

bool clsSendMail::drainWait()
{
    // The timeout restarts whenever the remaining count changes, so only a stall as long as the
    // message timeout (in seconds) raises it. A negative timeout counts as zero and times out at
    // once on any stall.
    while (m_bytesRemaining != 0) {
        const qint64 seen = m_bytesRemaining;
        const qint32 start = platform::clock::tickCount();
        const qint64 length = qint64(qMax(0, m_messageTimeout)) * 1000;
        while (m_bytesRemaining == seen) {
            if (givenUp())
                return false;
            if (elapsedMs(start) >= length) {
                RaiseTimeout();
                return false;
            }
            platform::waitForEvents(100);
        }
    }
    return !m_abort;
}

bool clsSendMail::EmbedInlineFiles()
{
    // Only an HTML message is changed. Each attached file name found inside a tag's attribute
    // value is replaced by cid:name, and that file is flagged as embedded.
    if (!m_asHtml)
        return false;
    bool embedded = false;
    QString body = m_rawMessage;
    for (Attached& file : m_files) {
        const QString cid = QStringLiteral("cid:") + file.name;
        qsizetype from = 0;
        for (;;) {
            const qsizetype at = body.indexOf(file.name, from, Qt::CaseInsensitive);
            if (at < 0)
                break;
            const qsizetype end = at + file.name.size();
            // The search resumes after this match whether or not the match counts.
            from = end;
            // Only a name inside a tag, as an attribute's value, is a reference.
            const qsizetype open = body.lastIndexOf(QLatin1Char('<'), at);
            if (open < 0)
                continue;
            const qsizetype close = body.indexOf(QLatin1Char('>'), open);
            // The tag must close after the name ends; otherwise the name lies in text outside the
            // tag.
            if (close < end)
                continue;
            const qsizetype eq = body.lastIndexOf(QLatin1Char('='), at);
            if (eq < open)
                continue;   // no attribute of this tag holds it
            const qsizetype quote = body.indexOf(QLatin1Char('"'), eq);
            // With a quote between the = and the name, the replacement starts after the quote;
            // otherwise it starts right after the =. So src="images/a.png" with file a.png becomes
            // src="cid:a.png", and the path before the name is dropped.
            const qsizetype start = quote >= 0 && quote < at ? quote + 1 : eq + 1;
            body.replace(start, end - start, cid);
            // Searching resumes after the inserted text, so the name inside cid: is not matched
            // again.
            from = start + cid.size();
            file.embedded = true;
            embedded = true;
        }
    }
    // setMessage receives the rewritten body only when something was replaced.
    if (embedded)
        setMessage(body);
    return embedded;
}

qint64 clsSendMail::EstimateMessageSize() const
{
    // Sums constant allowances with the lengths of the addresses, names, subject and message.
    // Credentials count at 4/3 of their length.
    qint64 size = m_from.size() + 93;
    if (m_useAuth) {
        size += 25 + m_from.size();
        if (!m_username.isEmpty())
            size += m_username.size() * 4 / 3;
        if (!m_password.isEmpty())
            size += m_password.size() * 4 / 3;
    }
    // Doubled lists count each address twice plus 15, and 6 more for every address after the
    // first. Two To addresses of 10 characters add 35 and then 41, 76 in all.
    const auto addresses = [&size](const QStringList& list, const QStringList& names, bool doubled) {
        for (qsizetype i = 0; i < list.size(); ++i) {
            size += 15 + (doubled ? 2 : 1) * list[i].size();
            if (i > 0)
                size += 6;
        }
        for (const QString& n : names)
            size += n.size() + 11;
    };
    addresses(m_to, m_toNames, true);
    addresses(m_cc, m_ccNames, true);
    addresses(m_bcc, {}, false);
    if (!m_fromName.isEmpty())
        size += m_fromName.size() + 3;
    size += m_from.size();
    if (!m_replyTo.isEmpty())
        size += m_replyTo.size() + 14;
    size += m_subject.size() + m_message.size();
    if (m_encodeType == 0) {
        size += 64;
        if (m_asHtml && !m_contentBase.isEmpty())
            size += 18 + m_contentBase.size();
        if (m_receipt)
            size += 36 + m_fromName.size() + m_from.size();
    }
    if (m_files.isEmpty())
        return size;
    const qint64 s = m_attachSize;
    const qint64 n = m_attachNames;
    const qint64 c = m_attachments.size();
    if (m_encodeType == 1)
        return size + 4 * s / 3 + (s / 45) * 3 + n + 20 * c;
    // With MIME, s = 5700 adds 7600, plus 42, plus 200 for 100 line ends. Twice the name lengths,
    // 182 per file and 290 are added as well.
    return size + 4 * s / 3 + 42 + (s / 57) * 2 + 2 * n + 182 * c + 290;
}

} // namespace rln
