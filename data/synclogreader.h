#pragma once
// Reading the synchronisation log back by its columns: the time from
// column 1, the difference from 20, the drift from 31, the status from 41 and
// the server from 48. The reader takes the time in the form the writer uses on
// this machine (the log date format of the user's short-date order, or the
// general date form), so a day-first or year-first locale reads back the
// dates it wrote.
#include "data/value.h"

#include <QString>
#include <memory>

namespace rln {

// One body line of the log as the columns give it.
struct SyncLogRecord {
    QString timeText;   // the time as written (columns 1 to 19, or a whole line that the column rule wrapped)
    QString line;       // the line that holds columns 20 and up
    qint64 lineCount = 0;  // count of the non-empty lines so far, header lines included
};

struct SyncLogPoint {
    Date date;          // the day, time 00:00
    Date time;          // the time of day on the zero date
    double difference = 0.0;
    float drift = 0.0f;
    qint16 status = 0;
    QString server;     // columns 48 to 67
};

class SyncLogReader {
public:
    SyncLogReader(const QString& path, qint16 headerLines);
    ~SyncLogReader();
    bool open(qint32* errorNumber = nullptr, QString* errorText = nullptr);
    // The next body line after the header; false at the end of the file.
    bool next(SyncLogRecord& record);

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

// Cuts a body line into its values; a column that cannot be read raises a
// run-time error.
SyncLogPoint parseSyncLogRecord(const SyncLogRecord& record);

// The time column of the synchronisation log: columns 1 to 19.
constexpr int kSyncLogTimeWidth = 19;
// Whether a line carries on the record of the line before it: a time text
// longer than 19 characters (an older file's general date form) made the
// writer put the other columns on a line of their own, padded to column 20.
bool isSyncLogContinuation(const QString& line);

// A number as the log writes it: the user's decimal separator, the integer
// part left out when it is 0 (".25"), the separator alone for 0.
double readLogNumber(const QString& text);

} // namespace rln
