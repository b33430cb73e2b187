#pragma once
// What keeps hostile peers from flooding the logs: a gate that lets a
// sender's repeated refusals through once a minute, with the count of those
// held back, a budget of lines a minute for all senders together, which
// counts what it holds back and sums it up once the minute is over, and a
// budget of lines a minute for each sender on its own, summed up the same
// way. The listeners of both programs use them (the service's refusals and
// requests, the heartbeats that cannot be read or that name no client, the
// heartbeats of one sender). Peer text itself goes through peer_text.
#include "data/peertext.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QTimer>
#include <functional>
#include <optional>
#include <vector>

namespace rln {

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

// A sender as a number: an IPv4 address (also in its IPv6-mapped form) is
// the same number whether it comes as text or as the serving thread's four
// bytes; other addresses are told apart by a hash of their text. Never 0.
quint64 senderKey(quint32 ipv4);
quint64 senderKey(const QString& address);

// The different senders seen, counted exactly up to kMax; past that only
// that there were at least kMax. Its table is made at the first sender and
// never grows, so a flood of addresses costs a fixed amount of memory.
class SenderTally {
public:
    static constexpr int kMax = 65536;
    void add(quint64 key);
    void addAll(const SenderTally& other);
    int count() const { return m_count; }
    bool full() const { return m_count >= kMax; }
    // Forgets every sender and frees the table.
    void clear();

private:
    std::vector<quint64> m_slots; // open addressing, 0: free
    int m_count = 0;
};

// Lines held back somewhere and the senders they were about.
struct HeldLines {
    quint64 lines = 0;
    SenderTally senders;
};

// A listener's budget of log lines of one kind, for all senders together:
// the first `perMinute` lines of a minute are written, the rest counted
// with their senders, and the minute's end sums them up in one line.
class LogBudget {
public:
    static constexpr qint64 kMinuteMs = 60000;
    explicit LogBudget(int perMinute) : m_perMinute(perMinute) {}

    // Whether a line about this sender may be written now; false counts
    // it, and `more` lines like it held back before it elsewhere, as held.
    bool admit(quint64 sender, quint64 more = 0);
    // Lines held back elsewhere (the serving thread) in this minute.
    void addHeld(const HeldLines& held);
    // This minute's lines are all written: further ones are held.
    bool spent() const { return m_running && m_written >= m_perMinute; }
    // A minute is under way (a line came), and whether it is over.
    bool running() const { return m_running; }
    bool minuteOver() const;

    struct Summary {
        quint64 lines = 0;
        int senders = 0;
        bool atLeast = false; // more senders than were counted
    };
    // Ends the minute: what it held back, none when it held nothing. The
    // next line starts a new minute.
    std::optional<Summary> endMinute();
    // "270000 more from 65536 addresses"
    static QString summaryText(const Summary& s);

private:
    const int m_perMinute;
    bool m_running = false;
    qint64 m_startedAt = 0; // on the tick counter
    int m_written = 0;
    HeldLines m_held;
};

// A listener's budget of log lines of one kind, with the end of its minutes:
// the first line of a minute starts it; once the minute is over (looked at
// before each line, and once a second while a minute runs, so that a flood
// that stopped still gets its summary) what it held back, its own and what
// was held back elsewhere, goes into one summary line.
class ListenerLogBudget {
public:
    // Refused requests, and heartbeats that cannot be read: lines about
    // peers that did not say what they should.
    static constexpr int kRefusalLinesPerMinute = 10;
    // Valid heartbeats from senders that name no client: any number of
    // addresses can send them, so they share one budget.
    static constexpr int kUnnamedHeartbeatLinesPerMinute = 10;

    struct Hooks {
        // Writes the summary of a minute that held lines back; held reads
        // "270000 more from 65536 addresses".
        std::function<void(const QString& held)> summary;
        // Lines held back elsewhere (the serving thread) since the last call.
        std::function<HeldLines()> takeHeldElsewhere;
        // Whether what writes lines elsewhere holds them back from now on
        // (this minute's lines are all written) or no longer (it is over).
        std::function<void(bool hold)> holdElsewhere;
    };

    ListenerLogBudget(int perMinute, Hooks hooks);

    // Whether a line about this sender may be written now; false counts it,
    // and `more` lines like it held back before it elsewhere, as held.
    bool admit(quint64 sender, quint64 more = 0);
    // Ends the minute when it is over, with its summary line.
    void endMinuteIfOver();
    bool spent() const { return m_budget.spent(); }

private:
    LogBudget m_budget;
    Hooks m_hooks;
    QTimer m_watch;
};

// A budget of log lines a minute for each sender on its own: a sender's
// first `perSender` lines of its minute (which its first line starts) are
// written, the rest held back, so that one sender cannot flood the logs and
// every other sender is still heard each time. What was held back from all
// senders is summed up in one line once a minute that held any is over.
class SenderLogBudget {
public:
    // Valid heartbeats of one sender: a module sends one now and then.
    static constexpr int kHeartbeatLinesPerMinute = 12;
    // Senders whose minutes are kept at most; past it those whose minute is
    // over are forgotten, or else all (a flood of addresses costs a fixed
    // amount of memory).
    static constexpr int kMostSenders = 4096;

    // summary: writes the summary of a minute that held lines back; held
    // reads "270000 more from 65536 addresses".
    SenderLogBudget(int perSender, std::function<void(const QString& held)> summary);

    // Whether a line about this sender may be written now; false counts it
    // as held back.
    bool admit(quint64 sender);

private:
    struct Minute {
        qint64 startedAt = 0; // on the tick counter
        int written = 0;
    };
    const int m_perSender;
    QHash<quint64, Minute> m_senders;
    // What was held back, counted and summed up a minute after the first of it.
    ListenerLogBudget m_held;
};

} // namespace rln
