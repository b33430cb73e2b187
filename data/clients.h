#pragma once
// The client directory: the record of one client computer and the keyed,
// ordered list of them with the client list file.
#include "data/keyedlist.h"
#include "data/value.h"

#include <QString>
#include <QStringList>
#include <memory>

namespace rln {

// The fields in their declaration order: name, type.
#define RLN_CLIENT_FIELDS(X)                \
    X(nClientProtocol, qint16)              \
    X(lContactDelaymsec, qint32)            \
    X(uLastSettingDiff, float)              \
    X(sglTimeDiffSec, float)                \
    X(nClientID, qint32)                    \
    X(sIPAddr, QString)                     \
    X(sNotes, QString)                      \
    X(sMACaddr, QString)                    \
    X(sIPname, QString)                     \
    X(nClientType, qint16)                  \
    X(nStatus, qint16)                      \
    X(dStatusDate, Date)                    \
    X(nContactCount, qint16)                \
    X(dLastSettingDate, Date)               \
    X(dLastWarningDate, Date)               \
    X(nWarningCnt, qint16)                  \
    X(dContactDate, Date)                   \
    X(uLastSettingAccuracy, float)          \
    X(sKey, QString)                        \
    X(dTimeDiffDate, Date)

// One client computer: how it is reached, its status and its latest results.
// nStatus: -1 Inactive, 1 Active, 2 Passive.
class cClient {
public:
#define RLN_CLIENT_ACCESSORS(name, type)                 \
    type name() const { return m_##name; }               \
    void set##name(const type& value) { m_##name = value; }
    RLN_CLIENT_FIELDS(RLN_CLIENT_ACCESSORS)
#undef RLN_CLIENT_ACCESSORS

private:
#define RLN_CLIENT_FIELD(name, type) type m_##name{};
    RLN_CLIENT_FIELDS(RLN_CLIENT_FIELD)
#undef RLN_CLIENT_FIELD
};

using ClientPtr = std::shared_ptr<cClient>;

// What fill_cbo fills: a combo box of the console, or any list of texts.
class ComboList {
public:
    virtual ~ComboList() = default;
    virtual void clear() = 0;
    virtual void addItem(const QString& text) = 0;
    // All at once: a combo box of a hundred thousand clients takes them as
    // one change rather than one change each.
    virtual void addItems(const QStringList& texts)
    {
        for (const QString& text : texts)
            addItem(text);
    }
    virtual void setText(const QString& text) = 0;
};

class colClients {
public:
    // Makes and stores one record. An ID of 0 becomes Count + 1 and is handed
    // back. With a key the record is stored under it; without one its sKey
    // comes from the option ClientKeyType and it is stored without a key.
    // A key already stored shows "Duplicate Entry", sets duplicate and gives
    // none.
    ClientPtr Add(qint32& id, qint16 clientType, qint16 protocol, const QString& ipName, const QString& ipAddr,
                  const QString& notes, float lastSettingDiff, Date lastSettingDate, qint16 status, Date statusDate,
                  const QString& macAddr, bool& duplicate, const QString& key = QString());

    // A record by key (an empty key shows the empty-key message) or by
    // 1-based position; none when there is no such record.
    ClientPtr Item(const QString& key) const;
    ClientPtr Item(qint64 position) const;
    qint32 Count() const { return m_list.count(); }
    // Removes by key or position; an unknown one raises a run-time error.
    void Remove(const QString& key);
    void Remove(qint64 position);
    void EraseAll() { m_list.clear(); }

    // Enumeration in list order.
    auto begin() const { return m_list.begin(); }
    auto end() const { return m_list.end(); }

    // Replaces the directory by the records of the file, keyed by IP name
    // when keyByName is not 0, else by IP address. The lines left out for a
    // key read before them are told in one "Duplicate Entry" box.
    bool Read_in_file(const QString& path, qint16 keyByName);
    // Writes every record to the file (replaced in one step); false, after
    // the message, when it could not be written (the old file stays whole)
    // or when it is a file that could not be read and is kept as it is
    // (recordfile.h, file_left_unread).
    bool SavetoDisk(const QString& path);
    // Takes later time settings from the synchronisation log.
    void ReadInData(qint16 headerLines, const QString& path);
    void Print_Clients() const;

    void fill_cbo(ComboList& combo, qint16 keyByName, const QString& select) const;
    // The texts fill_cbo lists: "<all>" and the IP names or addresses.
    QStringList cbo_items(qint16 keyByName) const;
    // The signed difference, rounded to the second, of the record with the
    // largest absolute time difference; 0 for an empty directory.
    qint32 find_max_time_diff() const;
    void failed_action(const QString& action) const;

    bool Changed() const { return m_changed; }
    void setChanged(bool value) { m_changed = value; }

    // A record by key without any message or trace.
    ClientPtr find(const QString& key) const { return m_list.find(key); }

private:
    KeyedList<cClient> m_list;
    bool m_changed = false;
};

} // namespace rln
