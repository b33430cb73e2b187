#include "service/peertext.h"

#include "platform/clock.h"

namespace rln::service {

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
    if (bytes.size() > max)
        text += QStringLiteral("... (") + QString::number(bytes.size()) + QStringLiteral(" characters)");
    return text;
}

std::optional<int> RepeatGate::admit(const QString& sender)
{
    // The tick counter wraps; the distance of two readings does not.
    const qint64 now = qint64(quint32(platform::clock::tickCount()));
    auto it = m_senders.find(sender);
    if (it == m_senders.end()) {
        // A flood of senders must not grow the table without bound.
        if (m_senders.size() >= 4096)
            m_senders.clear();
        m_senders.insert(sender, Entry{now, 0});
        return 0;
    }
    const qint64 since = (now - it->loggedAt) & 0xffffffffLL;
    if (since < kIntervalMs) {
        ++it->held;
        return std::nullopt;
    }
    const int held = it->held;
    *it = Entry{now, 0};
    return held;
}

} // namespace rln::service
