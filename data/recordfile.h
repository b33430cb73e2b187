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

// A field as a view into the line it was cut from.
struct RecordFieldView {
    RecordField::Kind kind = RecordField::Kind::Plain;
    QStringView text;
};
// splitRecord without a copy of each field (a reader of millions of
// records): the fields go into out, which is emptied first.
void splitRecordViews(QStringView line, std::vector<RecordFieldView>& out);

// Typed reading of one field; a field that is not of the type raises
// TypeMismatch (or Overflow for a number out of range).
QString fieldText(const RecordField& f);
qint16 fieldInt16(const RecordField& f);
qint32 fieldInt32(const RecordField& f);
float fieldSingle(const RecordField& f);
Date fieldDate(const RecordField& f);
bool fieldBool(const RecordField& f);

// Reads a text file as lines, Latin-1, with CR LF or LF ends; a CR before the
// LF is dropped. A file that begins with a byte-order mark (a text editor
// saved it as UTF-8 or UTF-16) is read in that encoding, without the mark.
// Returns false (and the error) when it cannot be opened.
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
// client file," / "The event file,"), the first lines with what was wrong,
// and that the file is kept as it is.
void report_unread_lines(const QString& what, const QString& path, const QStringList& lines);

// ---- files a program could not read ---------------------------------------
// A record file that is there but could not be read whole (it could not be
// opened, or lines of it were left out) is never written over by the program
// that read it: its records would be lost. It stays as it was found, the
// operator is told (event log, system log, the console's box), and saves of
// it are refused until a reading takes it whole, or until it is gone.

// Marks the file as left unread and says so in the event log and the system
// log; why is what went wrong.
void note_unread_file(const QString& what, const QString& path, const QString& why);
// Whether the file at path was left unread and is still there.
bool file_left_unread(const QString& path);
// For a save: true, after a message box (the console) that names the file,
// when it was left unread and must not be written over.
bool refuse_save_of_unread_file(const QString& what, const QString& path);
// Forgets every mark (tests).
void forget_unread_files();

// The largest settings store or schedule that is read: both hold a few
// hundred lines by nature, and a larger one is damaged.
constexpr qint64 kSmallFileLimit = 4 * 1024 * 1024;
// Moves a damaged file aside to <file>.bad (an older one there is replaced),
// so that the program starts afresh beside it; false when it could not.
bool set_file_aside(const QString& path, QString* aside = nullptr);

// Reads a record file ("client" or "event" file, named so in its messages)
// line by line: a file that cannot be opened is reported and gives false;
// empty lines are skipped; every other line is split into its fields and,
// when it has exactly `fields` of them, handed to `take`. A line that has
// another number of fields, or that `take` rejects by raising an error, is
// traced and left out, and the lines left out are reported together at the
// end; the rest of the file still loads. A file that could not be read whole
// is noted as unread (note_unread_file); one read whole loses the mark. With
// a sizeLimit, a larger file is not read: it is moved aside to <file>.bad,
// reported, and gives false.
bool read_record_lines(const QString& what, const QString& path, int fields,
                       const std::function<void(const std::vector<RecordField>&)>& take, qint64 sizeLimit = 0);

// The run-time error number for a file that cannot be opened or written.
qint32 fileErrorNumber(int qfileError, bool exists);

} // namespace rln
