#pragma once
// The system event log: one entry per call, with the program title as its
// source. On Linux the entries go to syslog(3); tests put a recorder in place.
#include <QByteArray>
#include <QString>

namespace rln {

namespace ntevent {
constexpr qint16 Error = 1;
constexpr qint16 Warning = 2;
constexpr qint16 Information = 4;
} // namespace ntevent

class EventLogBackend {
public:
    virtual ~EventLogBackend() = default;
    // source: the program title; type: 1 error, 2 warning, 4 information;
    // text: the insertion string; rawData: the same text with its NUL.
    virtual bool report(const QString& source, qint16 type, qint32 eventId, const QString& text,
                        const QByteArray& rawData) = 0;
};

// Puts a backend in place (nullptr: syslog(3)). Not owned.
void setEventLogBackend(EventLogBackend* backend);

// Writes one entry; a failure is silently lost. Where the system has no
// system log the entry goes to standard error instead.
void WriteNTEvent(const QString& text, qint16 type, qint32 eventID);

// A problem the operator must hear of even where our own logs are not read
// (a start refused, a file that cannot be kept): one entry in the system log
// and one line "<program title>: <text>" on standard error. Where the system
// has no system log, that line is all: the entry would be a second line on
// standard error.
void tellSystemLogAndStandardError(const QString& text, qint16 type);

} // namespace rln
