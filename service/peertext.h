#pragma once
// A gate that lets a sender's repeated refusals reach the logs once a minute,
// with the count of those held back; peer text itself goes through peer_text.
#include "data/peertext.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <optional>

namespace rln::service {

class RepeatGate {
public:
    static constexpr qint64 kIntervalMs = 60000;
    // Whether this sender's refusal is to be logged now: the number of its
    // refusals held back since the last one logged, or none to hold this one
    // back too. `more` refusals of the sender were held back before this one
    // elsewhere: they count as held here.
    std::optional<int> admit(const QString& sender, int more = 0);
    void clear() { m_senders.clear(); }

private:
    struct Entry {
        qint64 loggedAt = 0;
        int held = 0;
    };
    QHash<QString, Entry> m_senders;
};

} // namespace rln::service
