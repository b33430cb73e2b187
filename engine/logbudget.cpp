#include "engine/logbudget.h"

#include "platform/clock.h"

#include <QHostAddress>
#include <climits>

namespace rln {

namespace {

// The tick counter as an unsigned 32-bit reading: it wraps, the distance
// of two readings does not.
qint64 tickNow() { return qint64(quint32(platform::clock::tickCount())); }
qint64 ticksSince(qint64 then) { return (tickNow() - then) & 0xffffffffLL; }

} // namespace

std::optional<int> RepeatGate::admit(const QString& sender)
{
    const qint64 now = tickNow();
    auto it = m_senders.find(sender);
    if (it == m_senders.end()) {
        // A flood of senders must not grow the table without bound.
        if (m_senders.size() >= 4096)
            m_senders.clear();
        m_senders.insert(sender, Entry{now, 0});
        return 0;
    }
    const qint64 since = ticksSince(it->loggedAt);
    if (since < kIntervalMs) {
        it->held = it->held < INT_MAX ? it->held + 1 : INT_MAX;
        return std::nullopt;
    }
    const int held = it->held;
    *it = Entry{now, 0};
    return held;
}

// ---- senders ---------------------------------------------------------------

quint64 senderKey(quint32 ipv4) { return (quint64(1) << 32) | ipv4; }

quint64 senderKey(const QString& address)
{
    bool isV4 = false;
    const quint32 v4 = QHostAddress(address).toIPv4Address(&isV4);
    if (isV4)
        return senderKey(v4);
    return (quint64(1) << 63) | quint64(qHash(address, 0x5eed));
}

void SenderTally::add(quint64 key)
{
    if (full())
        return;
    // Twice the slots of the senders counted: a free slot is never far.
    constexpr size_t kSlots = size_t(kMax) * 2;
    if (m_slots.empty())
        m_slots.assign(kSlots, 0);
    size_t i = size_t((key * 0x9E3779B97F4A7C15ull) >> 47) & (kSlots - 1);
    while (m_slots[i] != 0) {
        if (m_slots[i] == key)
            return;
        i = (i + 1) & (kSlots - 1);
    }
    m_slots[i] = key;
    ++m_count;
}

void SenderTally::addAll(const SenderTally& other)
{
    for (const quint64 key : other.m_slots)
        if (key != 0)
            add(key);
    // Those past the other's count were not told apart: at least its count.
    if (other.full())
        m_count = qMax(m_count, kMax);
}

void SenderTally::clear()
{
    std::vector<quint64>().swap(m_slots);
    m_count = 0;
}

// ---- the budget ------------------------------------------------------------

bool LogBudget::minuteOver() const { return m_running && ticksSince(m_startedAt) >= kMinuteMs; }

bool LogBudget::admit(quint64 sender, quint64 more)
{
    if (!m_running) {
        m_running = true;
        m_startedAt = tickNow();
        m_written = 0;
    }
    if (m_written < m_perMinute) {
        ++m_written;
        return true;
    }
    m_held.lines += 1 + more;
    m_held.senders.add(sender);
    return false;
}

void LogBudget::addHeld(const HeldLines& held)
{
    if (held.lines == 0)
        return;
    m_held.lines += held.lines;
    m_held.senders.addAll(held.senders);
}

std::optional<LogBudget::Summary> LogBudget::endMinute()
{
    m_running = false;
    m_written = 0;
    if (m_held.lines == 0)
        return std::nullopt;
    Summary s{m_held.lines, m_held.senders.count(), m_held.senders.full()};
    m_held.lines = 0;
    m_held.senders.clear();
    return s;
}

QString LogBudget::summaryText(const Summary& s)
{
    return QString::number(s.lines) + QStringLiteral(" more from ") + (s.atLeast ? QStringLiteral("at least ") : QString())
        + QString::number(s.senders) + (s.senders == 1 ? QStringLiteral(" address") : QStringLiteral(" addresses"));
}

// ---- a listener's budget -----------------------------------------------------

ListenerLogBudget::ListenerLogBudget(int perMinute, Hooks hooks) : m_budget(perMinute), m_hooks(std::move(hooks))
{
    QObject::connect(&m_watch, &QTimer::timeout, [this] { endMinuteIfOver(); });
}

bool ListenerLogBudget::admit(quint64 sender, quint64 more)
{
    endMinuteIfOver();
    // Once a second while a minute runs.
    if (!m_watch.isActive())
        m_watch.start(1000);
    const bool admitted = m_budget.admit(sender, more);
    if (m_budget.spent() && m_hooks.holdElsewhere)
        m_hooks.holdElsewhere(true);
    return admitted;
}

void ListenerLogBudget::endMinuteIfOver()
{
    if (m_budget.minuteOver()) {
        // What holds elsewhere stops first: what it holds after the take
        // waits for the next minute's end.
        if (m_hooks.holdElsewhere)
            m_hooks.holdElsewhere(false);
        if (m_hooks.takeHeldElsewhere)
            m_budget.addHeld(m_hooks.takeHeldElsewhere());
        if (const auto held = m_budget.endMinute(); held && m_hooks.summary)
            m_hooks.summary(LogBudget::summaryText(*held));
    }
    if (!m_budget.running())
        m_watch.stop();
}

// ---- each sender's budget ----------------------------------------------------

SenderLogBudget::SenderLogBudget(int perSender, std::function<void(const QString& held)> summary)
    : m_perSender(perSender), m_held(0, {std::move(summary), nullptr, nullptr})
{
}

bool SenderLogBudget::admit(quint64 sender)
{
    const qint64 now = tickNow();
    auto it = m_senders.find(sender);
    if (it != m_senders.end() && ticksSince(it->startedAt) >= LogBudget::kMinuteMs) {
        m_senders.erase(it);
        it = m_senders.end();
    }
    if (it == m_senders.end()) {
        if (m_senders.size() >= kMostSenders) {
            m_senders.removeIf([](const auto& entry) { return ticksSince(entry.value().startedAt) >= LogBudget::kMinuteMs; });
            if (m_senders.size() >= kMostSenders)
                m_senders.clear();
        }
        it = m_senders.insert(sender, Minute{now, 0});
    }
    if (it->written < m_perSender) {
        ++it->written;
        // A minute over for what was held is summed up before this line.
        m_held.endMinuteIfOver();
        return true;
    }
    // A budget of none holds every line back, with its sender.
    return m_held.admit(sender);
}

} // namespace rln
