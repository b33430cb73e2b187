#pragma once
// The record files (client list, schedule, action log records): one record
// per line ended by CR LF, fields separated by commas without blanks, text in
// double quotes, numbers as plain decimal text with a period, dates and
// Booleans between "#" signs (#2006-03-15 12:34:56#, #2006-03-15#, #08:30:00#,
// #TRUE#, #FALSE#). The files are Latin-1.
#include "data/value.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

namespace rln {

// ---- writing --------------------------------------------------------------

// A text field in double quotes. The layout has no escape for a double quote
// or a line end, so a double quote is written as an apostrophe and a CR or LF
// as a blank: the record stays one readable line.
QString recordText(const QString& text);
// Whole numbers; a single-precision number with up to 7 significant digits.
QString recordInt(qint64 value);
QString recordSingle(float value);
// #yyyy-mm-dd hh:nn:ss#, #yyyy-mm-dd# at midnight, #hh:nn:ss# on the zero
// day (so the zero date is #00:00:00#).
QString recordDate(Date value);
QString recordBool(bool value);
// Joins the fields with commas and ends the line with CR LF.
QString recordLine(const QStringList& fields);

// ---- reading --------------------------------------------------------------

struct RecordField {
    enum class Kind { Plain, Quoted, Hashed };
    Kind kind = Kind::Plain;
    QString text; // without the quotes or "#" signs; plain fields trimmed
};

// Cuts one line into its fields. An unclosed quote or "#" raises a run-time
// error that names what is wrong.
std::vector<RecordField> splitRecord(const QString& line);

// Typed reading of one field; a field that is not of the type raises
// TypeMismatch (or Overflow for a number out of range).
QString fieldText(const RecordField& f);
qint16 fieldInt16(const RecordField& f);
qint32 fieldInt32(const RecordField& f);
float fieldSingle(const RecordField& f);
Date fieldDate(const RecordField& f);
bool fieldBool(const RecordField& f);

// Reads a text file as lines, Latin-1, with CR LF or LF ends; a CR before the
// LF is dropped. Returns false (and the error) when it cannot be opened.
class LineFile {
public:
    explicit LineFile(const QString& path);
    ~LineFile();
    // Opens the file; on failure errorNumber/errorText say why.
    bool open(qint32* errorNumber = nullptr, QString* errorText = nullptr);
    // The next line, false at the end of the file.
    bool next(QString& line);

private:
    struct Impl;
    Impl* d;
};

// After a read that left lines out: one message box naming the file ("The
// client file," / "The event file,") and each line with what was wrong.
void report_unread_lines(const QString& what, const QString& path, const QStringList& lines);

// Reads a record file ("client" or "event" file, named so in its messages)
// line by line: a file that cannot be opened is reported and gives false;
// empty lines are skipped; every other line is split into its fields and,
// when it has exactly `fields` of them, handed to `take`. A line that has
// another number of fields, or that `take` rejects by raising an error, is
// traced and left out, and the lines left out are reported together at the
// end; the rest of the file still loads.
bool read_record_lines(const QString& what, const QString& path, int fields,
                       const std::function<void(const std::vector<RecordField>&)>& take);

// The run-time error number for a file that cannot be opened or written.
qint32 fileErrorNumber(int qfileError, bool exists);

} // namespace rln
