#include "platform/textmark.h"

#include <QStringDecoder>

namespace rln::platform {

TextMark textMarkOf(const QByteArray& head)
{
    if (head.startsWith("\xEF\xBB\xBF"))
        return TextMark::Utf8;
    if (head.startsWith("\xFF\xFE"))
        return TextMark::Utf16LE;
    if (head.startsWith("\xFE\xFF"))
        return TextMark::Utf16BE;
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

QString decodeMarkedText(const QByteArray& bytes, TextMark mark)
{
    switch (mark) {
    case TextMark::None: return QString::fromLatin1(bytes);
    case TextMark::Utf8: return QString::fromUtf8(bytes);
    case TextMark::Utf16LE: {
        QStringDecoder decode(QStringDecoder::Utf16LE, QStringDecoder::Flag::Stateless);
        return decode(bytes);
    }
    case TextMark::Utf16BE: {
        QStringDecoder decode(QStringDecoder::Utf16BE, QStringDecoder::Flag::Stateless);
        return decode(bytes);
    }
    }
    return QString();
}

} // namespace rln::platform
