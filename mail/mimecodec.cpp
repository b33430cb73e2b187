/*
 * Low-level encoders and text helpers for the mail sender: line-wrapped and flat base64 with a
 * decoder, uuencoded lines, encoded header words in Q or B form, line-end and dot handling of the
 * body, and the pieces of the Date header and the multipart boundary. Header text is encoded as
 * ISO-8859-1 when every character fits and as UTF-8 otherwise, and both word forms cut only
 * between whole characters. The functions keep no state besides constant tables.
 */
#include "mail/mimecodec.h"

#include "platform/clock.h"

#include <QMimeDatabase>
#include <QMimeType>
#include <cmath>
#include <cstring>

namespace rln::mail {

namespace {

const char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/=";
const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

const QByteArray kCrLf("\r\n");

// A UTF-8 continuation byte has 10 as its two top bits.
bool isContinuation(char c) { return (quint8(c) & 0xC0) == 0x80; }

// The length of the character that starts at i: one byte in ISO-8859-1,
// one to four in UTF-8.
qsizetype charLength(const QByteArray& s, qsizetype i, bool utf8)
{
    // Counts the lead byte plus the continuation bytes that follow it; é in UTF-8 (C3 A9) gives 2.
    qsizetype n = 1;
    while (utf8 && i + n < s.size() && isContinuation(s[i + n]))
        ++n;
    return n;
}

// The encoded words of a text in its character set.
struct Encoded {
    QByteArray bytes;
    QByteArray charset;
    bool utf8;
};

Encoded encoded(const QString& text)
{
    if (fitsLatin1(text))
        return {text.toLatin1(), "ISO-8859-1", false};
    return {text.toUtf8(), "UTF-8", true};
}

QByteArray qForm(const Encoded& text)
{
    const QByteArray head = "=?" + text.charset + "?Q?";
    const QByteArray& utf8 = text.bytes;
    QByteArray out;
    QByteArray piece;
    for (qsizetype i = 0; i < utf8.size();) {
        const qsizetype n = charLength(utf8, i, text.utf8);
        for (qsizetype k = 0; k < n; ++k) {
            const quint8 c = quint8(utf8[i + k]);
            // Printable ASCII passes unchanged except =, ? and _ (61, 63, 95). A space becomes _,
            // and any other byte becomes =XX in upper-case hex, so é in ISO-8859-1 becomes =E9.
            if ((c >= 33 && c <= 60) || c == 62 || (c >= 64 && c <= 94) || (c >= 96 && c <= 126))
                piece += char(c);
            else if (c == ' ')
                piece += '_';
            else
                piece += '=' + QByteArray::number(c, 16).toUpper().rightJustified(2, '0');
        }
        i += n;
        // A word ends only between characters, never inside one.
        if (piece.size() >= 54) {
            out += head + piece + "?=";
            if (i < utf8.size())
                out += "\r\n\t";
            piece.clear();
        }
    }
    if (!piece.isEmpty())
        out += head + piece + "?=";
    return out;
}

QByteArray bForm(const Encoded& text)
{
    const QByteArray head = "=?" + text.charset + "?B?";
    const QByteArray& utf8 = text.bytes;
    QByteArray out;
    for (qsizetype i = 0; i < utf8.size();) {
        // Pieces of at most 42 bytes, cut between characters.
        qsizetype end = i;
        while (end < utf8.size()) {
            const qsizetype n = charLength(utf8, end, text.utf8);
            // Each word holds at most 42 bytes, or 56 base64 characters. The end > i test still
            // lets a first character larger than the limit into a word of its own.
            if (end + n - i > 42 && end > i)
                break;
            end += n;
        }
        if (!out.isEmpty())
            out += "\r\n\t";
        out += head + base64Line(utf8.mid(i, end - i)) + "?=";
        i = end;
    }
    return out;
}

} // namespace

QByteArray base64Lines(const QByteArray& bytes)
{
    QByteArray out;
    out.reserve(bytes.size() * 4 / 3 + bytes.size() / 57 * 2 + 8);
    int groups = 0;
    // Three bytes become four characters, with = as padding, and a new CR LF line starts after
    // every 19 groups (76 characters). A non-empty result ends with CR LF, and an empty input
    // gives an empty result.
    for (qsizetype i = 0; i < bytes.size(); i += 3) {
        if (groups == 19) {
            out += kCrLf;
            groups = 0;
        }
        const qsizetype real = qMin<qsizetype>(3, bytes.size() - i);
        const quint32 b0 = quint8(bytes[i]);
        const quint32 b1 = real > 1 ? quint8(bytes[i + 1]) : 0;
        const quint32 b2 = real > 2 ? quint8(bytes[i + 2]) : 0;
        const quint32 v = (b0 << 16) | (b1 << 8) | b2;
        out += kBase64[(v >> 18) & 63];
        out += kBase64[(v >> 12) & 63];
        out += real > 1 ? kBase64[(v >> 6) & 63] : '=';
        out += real > 2 ? kBase64[v & 63] : '=';
        ++groups;
    }
    if (!out.isEmpty())
        out += kCrLf;
    return out;
}

QByteArray base64Line(const QByteArray& bytes)
{
    // The same encoding with the line ends removed, for a single encoded word.
    QByteArray lines = base64Lines(bytes);
    lines.replace(kCrLf, QByteArray());
    return lines;
}

QByteArray base64Decode(const QByteArray& text)
{
    QByteArray out;
    // Decodes whole four-character groups and ignores a trailing partial group. A = ends the data:
    // two digits before it give one byte and three give two.
    for (qsizetype i = 0; i + 4 <= text.size(); i += 4) {
        quint32 v = 0;
        int digits = 0;
        for (int k = 0; k < 4; ++k) {
            const char c = text[i + k];
            const char* at = std::strchr(kBase64, c);
            // A NUL byte is rejected separately because strchr would find the table's own
            // terminator.
            if (c == '\0' || !at)
                return out;   // outside the alphabet: what was decoded so far
            if (c == '=')
                break;
            v |= quint32(at - kBase64) << (18 - 6 * k);
            ++digits;
        }
        const int bytes = digits == 4 ? 3 : qMax(0, digits - 1);
        for (int k = 0; k < bytes; ++k)
            out += char((v >> (16 - 8 * k)) & 0xFF);
        if (digits < 4)
            break;
    }
    return out;
}

// Zero maps to a backquote instead of a space, and values 1 to 63 map to the value plus 32.
char uuChar(int value) { return value == 0 ? '`' : char(value + 32); }

QByteArray uuEncodeLine(const QByteArray& bytes)
{
    // Over 63 bytes gives an empty result, since the length character covers only 0 to 63. The
    // first character is the byte count: 45 bytes start with M, followed by 60 characters.
    if (bytes.size() > 63)
        return {};
    QByteArray out;
    out += uuChar(int(bytes.size()));
    for (qsizetype i = 0; i < bytes.size(); i += 3) {
        const qsizetype real = qMin<qsizetype>(3, bytes.size() - i);
        const quint32 b0 = quint8(bytes[i]);
        const quint32 b1 = real > 1 ? quint8(bytes[i + 1]) : 0;
        const quint32 b2 = real > 2 ? quint8(bytes[i + 2]) : 0;
        const quint32 v = (b0 << 16) | (b1 << 8) | b2;
        out += uuChar((v >> 18) & 63);
        out += uuChar((v >> 12) & 63);
        if (real == 1) {
            out += "==";
        } else {
            out += uuChar((v >> 6) & 63);
            out += real == 2 ? '=' : uuChar(v & 63);
        }
    }
    return out;
}

bool fitsLatin1(const QString& text)
{
    for (const QChar c : text)
        if (c.unicode() > 0xFF)
            return false;
    return true;
}

bool hasEightBit(const QString& text)
{
    // Anything above 126 counts as eight-bit, so DEL and every non-ASCII character lead to
    // encoding.
    for (const QChar c : text)
        if (c.unicode() > 126)
            return true;
    return false;
}

QString encodeHeader(const QString& text, bool quote)
{
    // Plain ASCII is returned, quoted if asked. Otherwise both encoded forms are built and the
    // shorter one is chosen, with B winning a tie.
    if (!hasEightBit(text))
        return quote ? QLatin1Char('"') + text + QLatin1Char('"') : text;
    const Encoded words = encoded(text);
    const QByteArray q = qForm(words);
    const QByteArray b = bForm(words);
    return QString::fromLatin1(q.size() < b.size() ? q : b);
}

QByteArray normalizeMessage(const QByteArray& utf8, bool isUtf8)
{
    if (utf8.isEmpty())
        return {};
    // Every line end becomes CR LF: a lone CR or LF must not reach the
    // server, which may take it for a line end of its own (a "." after it
    // would end the message early).
    QByteArray text = utf8;
    text.replace("\r\n", "\n");
    text.replace('\r', '\n');
    const QList<QByteArray> lines = text.split('\n');

    QByteArray out;
    out.reserve(text.size() + text.size() / 32 + 16);
    const auto put = [&out](const QByteArray& line) {
        // A line that starts with . gets a second one, so the server does not take it for the end
        // of the message.
        if (line.startsWith('.'))
            out += '.';
        out += line;
    };
    for (qsizetype n = 0; n < lines.size(); ++n) {
        if (n > 0)
            out += kCrLf;
        QByteArray rest = lines[n];
        // Lines of 999 bytes or more are broken, preferably just after the last space within the
        // first 998 bytes. For UTF-8 the cut moves back off continuation bytes, so no character is
        // split.
        while (rest.size() >= 999) {
            const qsizetype blank = rest.lastIndexOf(' ', 997);
            qsizetype cut = blank >= 0 ? blank + 1 : 998;
            while (isUtf8 && cut > 1 && cut < rest.size() && isContinuation(rest[cut]))
                --cut;
            put(rest.left(cut));
            out += kCrLf;
            rest = rest.mid(cut);
        }
        put(rest);
    }
    return out;
}

QString mimeBoundary(Date localTime)
{
    const double serial = localTime.serial();
    const double day = std::floor(serial);
    const double fraction = serial - day;
    // The day number and the time-of-day fraction scaled by 10^8 each become eight upper-case hex
    // digits.
    const auto hex8 = [](qint64 v) { return QString::number(v, 16).toUpper().rightJustified(8, QLatin1Char('0')); };
    return QStringLiteral("----_=_NextPart_000_") + hex8(qint64(day)) + QLatin1Char('.')
           + hex8(qint64(std::nearbyint(fraction * 1e8)));
}

QString timeZoneText(qint32 offsetMinutes)
{
    // Gives a sign followed by four digits: -330 gives -0530 and 60 gives +0100.
    const qint32 a = std::abs(offsetMinutes);
    return (offsetMinutes < 0 ? QStringLiteral("-") : QStringLiteral("+"))
           + QString::number(a / 60).rightJustified(2, QLatin1Char('0'))
           + QString::number(a % 60).rightJustified(2, QLatin1Char('0'));
}

QString localTimeZoneText()
{
    const platform::clock::TimeZoneInfo tz = platform::clock::timeZoneInformation();
    // The daylight bias is added when the query's result is 2, and the standard bias otherwise.
    // The negated sum becomes the zone text.
    const qint32 bias = tz.bias + (tz.result == 2 ? tz.daylightBias : tz.standardBias);
    return timeZoneText(-bias);
}

QString dateHeaderValue(const QDateTime& local, const QString& zone)
{
    const QDate d = local.date();
    // dayOfWeek runs from 1 for Monday to 7 for Sunday, so % 7 maps Sunday to the first entry.
    return QString::fromLatin1(kDays[d.dayOfWeek() % 7]) + QStringLiteral(", ") + QString::number(d.day())
           + QLatin1Char(' ') + QString::fromLatin1(kMonths[d.month() - 1])
           + local.toString(QStringLiteral(" yyyy HH:mm:ss ")) + zone;
}

QString contentTypeFor(const QString& fileName, const QString& defaultType)
{
    // The type is looked up by extension only. A name without a dot, an unknown extension or the
    // database's default type gives defaultType.
    if (!fileName.contains(QLatin1Char('.')))
        return defaultType;
    const QMimeType type = QMimeDatabase().mimeTypeForFile(fileName, QMimeDatabase::MatchExtension);
    if (!type.isValid() || type.isDefault())
        return defaultType;
    return type.name();
}

} // namespace rln::mail
