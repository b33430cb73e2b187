#pragma once
// Text files that a text editor may have saved with a byte-order mark: UTF-8,
// or UTF-16 in either byte order. The program writes its text files without
// one (Latin-1, or UTF-8 for the settings stores); a file that begins with a
// mark is read in the encoding the mark names, the mark itself left out.
#include <QByteArray>
#include <QString>
#include <QStringDecoder>

namespace rln::platform {

enum class TextMark { None, Utf8, Utf16LE, Utf16BE };

// The mark the bytes begin with.
TextMark textMarkOf(const QByteArray& head);
// Its length in bytes (0 for None).
qsizetype textMarkLength(TextMark mark);
// The encoding a mark names (None: Latin-1).
QStringDecoder::Encoding textMarkEncoding(TextMark mark);
// The bytes after a mark, decoded in its encoding (a character cut off at the
// end becomes U+FFFD). None: Latin-1.
QString decodeMarkedText(const QByteArray& bytes, TextMark mark);

} // namespace rln::platform
