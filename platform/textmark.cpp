/*
 * Detects which byte-order mark a file's first bytes carry, and maps that mark to its byte length
 * and to a decoder encoding. A caller skips textMarkLength bytes and then decodes the rest with
 * decodeMarkedText.
 */
#include "platform/textmark.h"

namespace rln::platform {

TextMark textMarkOf(const QByteArray& head)
{
    if (head.startsWith("\xEF\xBB\xBF"))
        return TextMark::Utf8;
    if (head.startsWith("\xFF\xFE"))
        return TextMark::Utf16LE;
    if (head.startsWith("\xFE\xFF"))
        return TextMark::Utf16BE;
    // An empty head, or one shorter than a whole mark, gives None.
    return TextMark::None;
}

qsizetype textMarkLength(TextMark mark)
{
    switch (mark) {
    case TextMark::Utf8: return 3;
    case TextMark::Utf16LE:
    case TextMark::Utf16BE: return 2;
    case TextMark::None: break;
    }
    return 0;
}

QStringDecoder::Encoding textMarkEncoding(TextMark mark)
{
    switch (mark) {
    case TextMark::Utf8: return QStringDecoder::Utf8;
    case TextMark::Utf16LE: return QStringDecoder::Utf16LE;
    case TextMark::Utf16BE: return QStringDecoder::Utf16BE;
    case TextMark::None: break;
    }
    // Latin-1 maps every byte to one character, so unmarked text never fails to decode.
    return QStringDecoder::Latin1;
}

QString decodeMarkedText(const QByteArray& bytes, TextMark mark)
{
    QStringDecoder decode(textMarkEncoding(mark), QStringDecoder::Flag::Stateless);
    return decode(bytes);
}

} // namespace rln::platform
