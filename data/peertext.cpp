/*
 * Cuts peer text to max characters, blanks C0 and C1 control characters, and notes the full length
 * when cut; bytes are read as Latin-1.
 */
#include "data/peertext.h"

namespace rln {

QString peer_text(const QString& text, qsizetype max)
{
    QString out = text.left(max);
    for (QChar& c : out) {
        const char16_t u = c.unicode();
        if (u < 0x20 || (u >= 0x7f && u < 0xa0))
            c = QLatin1Char(' ');
    }
    if (text.size() > max)
        out += QStringLiteral("... (") + QString::number(text.size()) + QStringLiteral(" characters)");
    return out;
}

QString peer_text(const QByteArray& bytes, qsizetype max)
{
    // Only what is shown is converted: a datagram may be 64 KB.
    QString text = peer_text(QString::fromLatin1(bytes.left(max)), max);
    // The inner call saw only max characters and added no suffix, so the byte count is noted here.
    if (bytes.size() > max)
        text += QStringLiteral("... (") + QString::number(bytes.size()) + QStringLiteral(" characters)");
    return text;
}

} // namespace rln
