#pragma once
// What a peer sent, made fit for the trace, the event log and the system log:
// cut to a bounded length and with its control characters blanked, so that a
// request can neither flood a log nor plant lines of its own. And a gate that
// lets a sender's repeated refusals reach the logs once a minute, with the
// count of those held back.
#include <QByteArray>
#include <QHash>
#include <QString>
#include <optional>

namespace rln::service {

constexpr qsizetype kPeerTextMax = 120;

// Latin-1 bytes or text as one line of at most max characters: control
// characters become blanks; a longer text ends in "..." and its full length.
QString peer_text(const QString& text, qsizetype max = kPeerTextMax);
QString peer_text(const QByteArray& bytes, qsizetype max = kPeerTextMax);

class RepeatGate {
public:
    static constexpr qint64 kIntervalMs = 60000;
    // Whether this sender's refusal is to be logged now: the number of its
    // refusals held back since the last one logged, or none to hold this one
    // back too.
    std::optional<int> admit(const QString& sender);
    void clear() { m_senders.clear(); }

private:
    struct Entry {
        qint64 loggedAt = 0;
        int held = 0;
    };
    QHash<QString, Entry> m_senders;
};

} // namespace rln::service
