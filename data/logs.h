#pragma once
// The synchronisation, event and action logs, as text files (mode 1) or, for
// the synchronisation and action logs, as reports on the printer (mode 2).
// Every line is laid out at fixed columns, because the log viewer and the
// setting history read the files back by column. Times are written in
// gLogDateFmt (installation_log_date_format: every program that writes the
// same files writes them in one order), or in the general date form when it
// is empty.
#include "data/value.h"
#include "data/vocabulary.h"

#include <QString>
#include <optional>

namespace rln {

class CSync;

// Event types (the system event log's types).
namespace logtype {
constexpr qint16 Error = 1;
constexpr qint16 Warning = 2;
constexpr qint16 Information = 4;
} // namespace logtype

void PrintSyncHeader(const QString& path, qint16 mode);
void PrintSyncBody(const CSync& sync, const QString& server, const QString& path, qint16 mode);
void PrintSyncEnd(qint16 mode);
void PrintEvntHeader(const QString& path);
// Writes one event to the event log file, the system event log and syslog,
// as the options say.
void PrintEvntBody(const QString& text, qint16 type, const QString& path);
// An event the operator must see whatever he chose to log (a refusal, a file
// kept unread): the event log as the options say, and the system log even
// while its logging is off.
void PrintEvntBodyAlsoToSystemLog(const QString& text, qint16 type);
void PrintActionHeader(const QString& path, qint16 mode);
// One action record of the current function (mode LoggingMode).
void PrintActionBody(const QString& client, const QString& path, const QString& result);
// The record of an exchange of that function with that argument text; the
// overload above takes both from the options.
void PrintActionBody(const QString& client, const QString& path, const QString& result, Function function,
                     const QString& args);

// ---- the parts the writers are built of ----

// A time as the logs write it.
QString log_time_text(Date t);
// The log time format (gLogDateFmt) of a short-date order: "yy-dd-mm
// hh:nn:ss" when the day comes first, else "yy-mm-dd hh:nn:ss" (month first,
// and year first or an order the locale does not tell, read as year, month,
// day). Always 17 characters, so that a record stays on one line.
QString log_date_format(bool dayFirst);
// Whether a text is one of the two log time formats.
bool is_log_date_format(const QString& format);
// The log time format of this installation, for every program that writes
// its logs: the one kept in the log format store (log_format_store(),
// "Settings", "LogDateFormat"). Where none is kept yet it is chosen now and
// kept: the format a console handed to the service's store, else the order
// the lines of the existing logs show, else the short-date order given. So
// the order never follows the locale of whoever starts next; only the
// operator (editing the store) or a store removed changes it.
QString installation_log_date_format(bool dayFirst);
// The log format store: LogFormat.ini beside the program. One that cannot be
// read or kept (unreadable, a folder in its place, a full disk) is said once
// a run, on standard error and in the system log; the logs then go on in the
// format chosen.
QString log_format_store();
// Forgets that this run said so (tests).
void forget_log_format_report();
// The order of the newest line of a log whose time tells it (a day above
// 12): true for day first, false for month first, none when no line tells.
std::optional<bool> log_day_first_in(const QString& path);
// The 8-character label of an event type ("Info    ", "Warning ", "Error   "),
// any other type as its number.
QString event_type_label(qint16 type);
// Text that may have come from a peer, with CR, LF and the other control
// characters replaced by blanks, so that it cannot start a log line of its own.
QString log_safe_text(const QString& text);

// A line of fields at 1-based columns: before the column blanks are added,
// at it nothing, past it the line ends (CR LF) and the new line is padded.
class ColumnLine {
public:
    ColumnLine& at(int column, const QString& text);
    // The text with its final CR LF.
    QString text() const { return m_text + QStringLiteral("\r\n"); }

private:
    QString m_text;
    qsizetype m_lineStart = 0;
};

// An integer printed as a number: a blank (or "-"), the digits, a blank.
QString number_field(qint64 value);

} // namespace rln
