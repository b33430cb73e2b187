#pragma once
// The encoders behind a mail message: base64 lines, UU lines, the base64
// decoder of server challenges, encoded words for header texts, the body's
// normalisation (line ends, dot stuffing, long lines), the MIME boundary, the
// Date header and an attachment's content type. Text goes out as ISO-8859-1
// where it fits in it, else as UTF-8.
#include "data/value.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

namespace rln::mail {

// Base64 of the bytes in lines of 76 digits, each line and the whole ended by
// CR LF; empty bytes give an empty text.
QByteArray base64Lines(const QByteArray& bytes);
// The base64 digits of the bytes on one line, without a line end.
QByteArray base64Line(const QByteArray& bytes);
// Decodes base64 four digits at a time; "=" ends a group, and a character
// outside the alphabet ends the decoding with what was decoded so far.
QByteArray base64Decode(const QByteArray& text);

// One UU line of up to 45 bytes (no line end): the length character, then
// four characters for each group of three bytes; a last group of one byte
// gives two characters and "==", one of two bytes three characters and "=".
// More than 63 bytes give an empty line.
QByteArray uuEncodeLine(const QByteArray& bytes);
// The character a UU line uses for the value 0..63.
char uuChar(int value);

// True when every character of the text is one of ISO-8859-1 (Latin-1).
bool fitsLatin1(const QString& text);

// True when a byte of the text's UTF-8 form is above 126.
bool hasEightBit(const QString& text);

// The header form of a text: unchanged (in double quotes with quote) when it
// is 7-bit; otherwise encoded words, ISO-8859-1 where the text fits in it and
// UTF-8 where it does not, the Q or B form, whichever is shorter (B on a
// tie), long texts as several words joined by CR LF TAB.
QString encodeHeader(const QString& text, bool quote);

// The body as it goes out: every line end (CR LF, CR or LF) is CR LF, lines
// longer than 998 bytes are cut after their last blank (or at 998), and a
// line that starts with "." gets a second one. The bytes are UTF-8 (a cut
// never splits a character) or ISO-8859-1.
QByteArray normalizeMessage(const QByteArray& utf8, bool isUtf8 = true);

// The boundary of a multipart message at that local time:
// "----_=_NextPart_000_" with the day number and the fraction of the day
// times 10^8 in hexadecimal, eight digits each.
QString mimeBoundary(Date localTime);

// The zone text of the Date header ("+0100", "-0530") for the offset of
// local time from UTC in minutes.
QString timeZoneText(qint32 offsetMinutes);
// This computer's zone text now (its zone record, daylight time included).
QString localTimeZoneText();
// "Sun, 13 Dec 2026 09:05:03 +0100" for the local time and the zone text.
QString dateHeaderValue(const QDateTime& local, const QString& zone);

// The MIME type registered for the file name's extension, or the default.
QString contentTypeFor(const QString& fileName, const QString& defaultType);

} // namespace rln::mail
