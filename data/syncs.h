#pragma once
// Time-setting results: one record per evaluated time check or time setting
// (when, against whom, the difference, the drift and the status), and the
// console's list of them since it started, which the graphs draw.
#include "data/keyedlist.h"
#include "data/value.h"

#include <QString>
#include <memory>

namespace rln {

class COptions;

#define RLN_SYNC_FIELDS(X)                  \
    X(SyncUseFrac, bool)                    \
    X(SyncSecFrac, float)                   \
    X(SyncDifferenceSec, qint32)            \
    X(SyncStatus, qint16)                   \
    X(SyncAccuracy, float)                  \
    X(SyncID, qint16)                       \
    X(SyncServer, QString)                  \
    X(SyncLocalTime, Date)

class CSync {
public:
#define RLN_SYNC_ACCESSORS(name, type)                   \
    type name() const { return m_##name; }               \
    void set##name(const type& value) { m_##name = value; }
    RLN_SYNC_FIELDS(RLN_SYNC_ACCESSORS)
#undef RLN_SYNC_ACCESSORS

    // The difference in seconds, with the fraction when SyncUseFrac is set.
    double difference() const;

    // The last setting kept in the options: its time, difference and drift,
    // status 0, server "(Registry values)".
    void Init_Registry(const COptions& options);
    // Fills the record from a reply: now, the server, and the interpreter's
    // SettingDifferenceSec and SettingStatus (timeproto/syncsetting.h takes
    // them from a CNISTtimeset). SyncSecFrac and SyncUseFrac are the caller's.
    void Save_Setting(qint32 settingDifferenceSec, qint16 settingStatus, const QString& server);
    // The drift against the previous result, in seconds per day.
    void Compare_Sync(const CSync& previous);
    // Keeps this result as the last setting: LastSyncTime always, and with a
    // drift also AutoPrevAccuracy, AutoPrevSyncTime and AutoPrevDifference,
    // in the stores and in the program's options.
    void Save_Registry() const;

private:
#define RLN_SYNC_FIELD(name, type) type m_##name{};
    RLN_SYNC_FIELDS(RLN_SYNC_FIELD)
#undef RLN_SYNC_FIELD
};

using SyncPtr = std::shared_ptr<CSync>;

class colSyncs {
public:
    // Numbers the record Count + 1 and stores it at the end; always true.
    bool AddSync(const SyncPtr& sync);
    // Makes and stores an empty record, under the key when it is not empty.
    SyncPtr Add(const QString& key = QString());
    // An unknown key or position raises a run-time error.
    SyncPtr Item(const QString& key) const { return m_list.item(key); }
    SyncPtr Item(qint64 position) const { return m_list.item(position); }
    qint32 Count() const { return m_list.count(); }
    void Remove(const QString& key) { m_list.remove(key); }
    void Remove(qint64 position) { m_list.remove(position); }
    auto begin() const { return m_list.begin(); }
    auto end() const { return m_list.end(); }
    // Drops the oldest records while more than keep remain.
    void EmptyData(qint16 keep);
    void Print_Col() const;

private:
    KeyedList<CSync> m_list;
};

} // namespace rln
