#include "service/peertext.h"

#include "platform/clock.h"

#include <climits>

namespace rln::service {

std::optional<int> RepeatGate::admit(const QString& sender, int more)
{
    // The tick counter wraps; the distance of two readings does not.
    const qint64 now = qint64(quint32(platform::clock::tickCount()));
    auto it = m_senders.find(sender);
    if (it == m_senders.end()) {
        // A flood of senders must not grow the table without bound.
        if (m_senders.size() >= 4096)
            m_senders.clear();
        m_senders.insert(sender, Entry{now, 0});
        return more;
    }
    const qint64 since = (now - it->loggedAt) & 0xffffffffLL;
    if (since < kIntervalMs) {
        it->held = int(qMin(qint64(it->held) + 1 + more, qint64(INT_MAX)));
        return std::nullopt;
    }
    const int held = int(qMin(qint64(it->held) + more, qint64(INT_MAX)));
    *it = Entry{now, 0};
    return held;
}

} // namespace rln::service
