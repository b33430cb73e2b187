#pragma once
// The schedule: events (day rule, start time, client, function, argument,
// skip flag) in an ordered list with the schedule file.
#include "data/keyedlist.h"
#include "data/value.h"

#include <QString>
#include <memory>

namespace rln {

#define RLN_EVENT_FIELDS(X)                 \
    X(sDays, QString)                       \
    X(dStartTime, Date)                     \
    X(sClient, QString)                     \
    X(sFunction, QString)                   \
    X(sCommand, QString)                    \
    X(SkipField, bool)

// One event. sDays: "<all>", "M-F", "Sat-Sun" or one day "Mon".."Sun";
// dStartTime: a time of day; sClient: a client key or "<all>"; sFunction:
// the function's display name.
class cEvent {
public:
#define RLN_EVENT_ACCESSORS(name, type)                  \
    type name() const { return m_##name; }               \
    void set##name(const type& value) { m_##name = value; }
    RLN_EVENT_FIELDS(RLN_EVENT_ACCESSORS)
#undef RLN_EVENT_ACCESSORS

    // Copies all six fields into the target.
    void copy_to(cEvent& target) const;

private:
#define RLN_EVENT_FIELD(name, type) type m_##name{};
    RLN_EVENT_FIELDS(RLN_EVENT_FIELD)
#undef RLN_EVENT_FIELD
};

using EventPtr = std::shared_ptr<cEvent>;

class colEvents {
public:
    // Makes and stores one event at the end, under the key when it is not
    // empty (a key already stored raises a run-time error). The start time
    // is taken only when it is greater than zero.
    EventPtr Add(const QString& days, Date startTime, const QString& client, const QString& function,
                 const QString& command, bool skip, const QString& key = QString());
    // The event at the 1-based position, or none (traced).
    EventPtr Item(qint64 position) const;
    qint32 Count() const { return m_list.count(); }
    // Removes by key or position; an unknown one raises a run-time error.
    void Remove(const QString& key) { m_list.remove(key); }
    void Remove(qint64 position) { m_list.remove(position); }
    void EraseAll() { m_list.clear(); }
    auto begin() const { return m_list.begin(); }
    auto end() const { return m_list.end(); }

    // Position of the first event whose client ends with the name, 0 when none.
    qint16 Find_Index(const QString& name) const;
    void Print_URLs() const;
    // Writes the schedule to EventsFileName (asking first when the file does
    // not exist); clears Changed after a successful save. False when the
    // file was not written, also when it is a file that could not be read
    // and is kept as it is (recordfile.h, file_left_unread).
    bool SavetoDisk();
    // Replaces the schedule by the events of the file. A file larger than a
    // schedule can be (kSmallFileLimit) is not read but moved aside to
    // <file>.bad, with a message; the schedule is then empty.
    bool Read_in_file(const QString& path);

    bool Changed() const { return m_changed; }
    void setChanged(bool value) { m_changed = value; }
    QString EventsFileName() const { return m_fileName; }
    void setEventsFileName(const QString& value) { m_fileName = value; }

private:
    KeyedList<cEvent> m_list;
    bool m_changed = false;
    QString m_fileName;
};

} // namespace rln
