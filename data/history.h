#pragma once
// The setting history the history graph draws: one point per result, read
// from the synchronisation log or taken from the clients, trimmed to the
// newest points while more than SyncDataPoints points and more than
// SyncDataPoints non-zero points are held.
#include "data/keyedlist.h"
#include "data/value.h"

#include <QString>
#include <memory>

namespace rln {

class colClients;

#define RLN_HIST_FIELDS(X)                  \
    X(SetServer, QString)                   \
    X(SetStatus, qint16)                    \
    X(SetAccuracy, float)                   \
    X(SetDiff, float)                       \
    X(SetTime, Date)                        \
    X(SetDate, Date)

class CHistSetting {
public:
#define RLN_HIST_ACCESSORS(name, type)                   \
    type name() const { return m_##name; }               \
    void set##name(const type& value) { m_##name = value; }
    RLN_HIST_FIELDS(RLN_HIST_ACCESSORS)
#undef RLN_HIST_ACCESSORS

private:
#define RLN_HIST_FIELD(name, type) type m_##name{};
    RLN_HIST_FIELDS(RLN_HIST_FIELD)
#undef RLN_HIST_FIELD
};

using HistPtr = std::shared_ptr<CHistSetting>;

class colHistSettings {
public:
    // Stores the point at the end; counts it when its difference is not 0.
    void AddSetting(const HistPtr& point);
    // Makes and stores an empty point, under the key when it is not empty.
    HistPtr Add(const QString& key = QString());
    // One point per client whose key the filter ("<all>" or a key) matches.
    void ReadInClients(const colClients& clients, const QString& filter);
    // One point per matching line of the synchronisation log after the
    // header lines, trimmed to the newest points as it goes.
    void ReadInFile(qint16 headerLines, const QString& path, const QString& filter);
    void EmptyData(qint16 keep);
    void Print_Col() const;
    // An unknown key or position raises a run-time error.
    HistPtr Item(const QString& key) const { return m_list.item(key); }
    HistPtr Item(qint64 position) const { return m_list.item(position); }
    qint32 Count() const { return m_list.count(); }
    void Remove(const QString& key) { m_list.remove(key); }
    void Remove(qint64 position) { m_list.remove(position); }
    auto begin() const { return m_list.begin(); }
    auto end() const { return m_list.end(); }

    qint16 CountNonZero() const;
    void setCountNonZero(qint16 value) { m_countNonZero = value; }

private:
    void clear();
    KeyedList<CHistSetting> m_list;
    qint32 m_countNonZero = 0;
};

} // namespace rln
