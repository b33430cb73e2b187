/*
 * Writes and reads comma-separated record lines. The record* functions format quoted text,
 * numbers, #-delimited dates and Booleans, and end each line in CRLF; splitRecordViews cuts a line
 * into quoted, hashed or bare fields, and the field* functions convert these back or raise a type
 * mismatch. LineFile reads lines as Latin-1, or through a decoder after a byte-order mark.
 * read_record_lines ties these together and marks files it could not fully read, so that
 * refuse_save_of_unread_file blocks saving over them until they read cleanly or are moved away.
 */
#include "data/recordfile.h"

#include "data/common.h"
#include "data/dateparse.h"
#include "data/globals.h"
#include "data/logs.h"
#include "data/prompt.h"
#include "platform/textmark.h"

#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QRegularExpression>
#include <QStringDecoder>
#include <cstdio>
#include <optional>

namespace rln {

namespace {

// Pads to two digits: 5 gives 05 and 12 stays 12.
QString two(int v) { return QString::number(v).rightJustified(2, QLatin1Char('0')); }

// A plain decimal number with a period: sign, digits, an optional fraction
// (also without the leading zero, as .5) and an optional exponent.
std::optional<double> plainNumber(const QString& text)
{
    static const QRegularExpression re(QStringLiteral("^[+-]?(\\d+\\.?\\d*|\\.\\d+)([eE][+-]?\\d+)?$"));
    const QString s = text.trimmed();
    if (!re.match(s).hasMatch())
        return std::nullopt;
    bool ok = false;
    const double v = s.toDouble(&ok);
    if (!ok || !std::isfinite(v))
        return std::nullopt;
    return v;
}

double numberOf(const RecordField& f)
{
    // Hashed TRUE and FALSE read as -1 and 0; any other hashed text, such as a date, is a type
    // mismatch.
    if (f.kind == RecordField::Kind::Hashed) {
        if (f.text.compare(QLatin1String("TRUE"), Qt::CaseInsensitive) == 0)
            return -1.0;
        if (f.text.compare(QLatin1String("FALSE"), Qt::CaseInsensitive) == 0)
            return 0.0;
        raiseError(err::TypeMismatch, QStringLiteral("Type mismatch: #") + f.text + QStringLiteral("# is not a number"));
    }
    if (f.text.trimmed().isEmpty())
        return 0.0; // an empty field reads as 0
    if (const auto v = plainNumber(f.text))
        return *v;
    raiseError(err::TypeMismatch, QStringLiteral("Type mismatch: \"") + f.text + QStringLiteral("\" is not a number"));
}

} // namespace

// Quotes become single quotes and line breaks become blanks, because a quoted field ends at its
// next quote and a record ends at a line feed; text a"b is written "a'b".
QString recordText(const QString& text)
{
    QString s = text;
    s.replace(QLatin1Char('"'), QLatin1Char('\''));
    s.replace(QLatin1Char('\r'), QLatin1Char(' '));
    s.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return QLatin1Char('"') + s + QLatin1Char('"');
}

QString recordInt(qint64 value) { return QString::number(value); }

// Seven significant digits with an upper-case exponent: 1234567.8f prints 1234568 and 1e-8f prints
// 1E-08; the zero test also turns -0.0 into 0.
QString recordSingle(float value)
{
    if (value == 0.0f)
        return QStringLiteral("0");
    char buf[48];
    std::snprintf(buf, sizeof buf, "%.7g", double(value));
    QString s = QString::fromLatin1(buf);
    s.replace(QLatin1Char('e'), QLatin1Char('E'));
    return s;
}

QString recordDate(Date value)
{
    // Parts rounded to the second, so 23:59:59.7 is the next day's midnight.
    const bool hasDate = !(value.year() == 1899 && value.month() == 12 && value.day() == 30);
    const bool hasTime = value.hour() != 0 || value.minute() != 0 || value.second() != 0;
    QString s;
    if (hasDate)
        s = QString::number(value.year()).rightJustified(4, QLatin1Char('0')) + QLatin1Char('-') + two(value.month())
            + QLatin1Char('-') + two(value.day());
    if (hasTime || !hasDate) {
        if (!s.isEmpty())
            s += QLatin1Char(' ');
        s += two(value.hour()) + QLatin1Char(':') + two(value.minute()) + QLatin1Char(':') + two(value.second());
    }
    return QLatin1Char('#') + s + QLatin1Char('#');
}

QString recordBool(bool value) { return value ? QStringLiteral("#TRUE#") : QStringLiteral("#FALSE#"); }

QString recordLine(const QStringList& fields) { return fields.join(QLatin1Char(',')) + QStringLiteral("\r\n"); }

// Walks the line once. After leading blanks, a field that starts with a quote or a hash runs to
// the next same character, with no escape, and only blanks may follow it before the comma. Any
// other field runs to the next comma and is trimmed. The views point into line, which must outlive
// out.
void splitRecordViews(QStringView line, std::vector<RecordFieldView>& out)
{
    out.clear();
    const qsizetype n = line.size();
    qsizetype i = 0;
    auto skipBlanks = [&] {
        while (i < n && (line[i] == QLatin1Char(' ') || line[i] == QLatin1Char('\t')))
            ++i;
    };
    for (;;) {
        skipBlanks();
        RecordFieldView f;
        if (i < n && (line[i] == QLatin1Char('"') || line[i] == QLatin1Char('#'))) {
            const QChar delim = line[i];
            f.kind = delim == QLatin1Char('"') ? RecordField::Kind::Quoted : RecordField::Kind::Hashed;
            // A comma inside the delimiters stays in the text: "a,b" is one field, a,b.
            const qsizetype close = line.indexOf(delim, i + 1);
            if (close < 0)
                raiseError(err::InputPastEnd, QStringLiteral("field ") + QString::number(out.size() + 1)
                                                  + QStringLiteral(" has no closing ") + delim);
            f.text = line.mid(i + 1, close - i - 1);
            i = close + 1;
            skipBlanks();
            // Blanks after the closing delimiter are dropped, but text such as "a"x raises a type
            // mismatch.
            if (i < n && line[i] != QLatin1Char(','))
                raiseError(err::TypeMismatch, QStringLiteral("text after the end of field ")
                                                  + QString::number(out.size() + 1));
        } else {
            const qsizetype comma = line.indexOf(QLatin1Char(','), i);
            const qsizetype end = comma < 0 ? n : comma;
            f.text = line.mid(i, end - i).trimmed();
            i = end;
        }
        out.push_back(f);
        // A trailing comma adds one more empty bare field: a, gives a and an empty field, and an
        // empty line gives one empty field.
        if (i >= n)
            break;
        ++i; // the comma
    }
}

std::vector<RecordField> splitRecord(const QString& line)
{
    std::vector<RecordFieldView> views;
    splitRecordViews(line, views);
    std::vector<RecordField> out;
    out.reserve(views.size());
    for (const RecordFieldView& v : views)
        out.push_back(RecordField{v.kind, v.text.toString()});
    return out;
}

QString fieldText(const RecordField& f)
{
    if (f.kind == RecordField::Kind::Hashed)
        return f.text; // a date or Boolean read into text keeps its text
    return f.text;
}

qint16 fieldInt16(const RecordField& f) { return cint(numberOf(f)); }
qint32 fieldInt32(const RecordField& f) { return clng(numberOf(f)); }
float fieldSingle(const RecordField& f) { return csng(numberOf(f)); }

Date fieldDate(const RecordField& f)
{
    // Only a hashed field can be a date: a blank bare or quoted field reads as a default Date, and
    // any other text is a mismatch.
    if (f.kind != RecordField::Kind::Hashed) {
        if (f.text.trimmed().isEmpty())
            return Date();
        raiseError(err::TypeMismatch, QStringLiteral("Type mismatch: \"") + f.text + QStringLiteral("\" is not a date"));
    }
    // Takes yyyy-mm-dd, hh:mm[:ss] or both, as recordDate writes them; missing seconds read as 0,
    // because toInt of an empty capture gives 0.
    static const QRegularExpression re(
        QStringLiteral("^\\s*(?:(\\d{1,4})-(\\d{1,2})-(\\d{1,2}))?\\s*(?:(\\d{1,2}):(\\d{1,2})(?::(\\d{1,2}))?)?\\s*$"));
    const auto m = re.match(f.text);
    // An all-blank field matches with no group captured, so it falls through to parseDate.
    if (m.hasMatch() && (m.hasCaptured(1) || m.hasCaptured(4))) {
        Date d;
        if (m.hasCaptured(1)) {
            const auto day = Date::tryFromParts(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
            if (!day)
                raiseError(err::TypeMismatch, QStringLiteral("Type mismatch: #") + f.text + QStringLiteral("# is not a date"));
            d = *day;
        }
        if (m.hasCaptured(4)) {
            const int h = m.captured(4).toInt(), mi = m.captured(5).toInt(), s = m.captured(6).toInt();
            if (h > 23 || mi > 59 || s > 59)
                raiseError(err::TypeMismatch, QStringLiteral("Type mismatch: #") + f.text + QStringLiteral("# is not a time"));
            // The time is added as a fraction of a day: 06:30 adds (6*3600 + 30*60) / 86400 =
            // 0.2708 days to the date part, or to a default Date when there is no date part.
            d = d + (h * 3600.0 + mi * 60.0 + s) / 86400.0;
        }
        return d;
    }
    // Other date texts (a file written by hand) in the user's locale.
    if (const auto d = parseDate(f.text))
        return *d;
    raiseError(err::TypeMismatch, QStringLiteral("Type mismatch: #") + f.text + QStringLiteral("# is not a date"));
}

// TRUE and FALSE are read in any case, hashed or not. Other bare or quoted text counts as a
// number, true when nonzero, so 0 is false, 2 is true and an empty field is false.
bool fieldBool(const RecordField& f)
{
    if (f.text.trimmed().compare(QLatin1String("TRUE"), Qt::CaseInsensitive) == 0)
        return true;
    if (f.text.trimmed().compare(QLatin1String("FALSE"), Qt::CaseInsensitive) == 0)
        return false;
    if (f.kind != RecordField::Kind::Hashed)
        return numberOf(f) != 0.0;
    raiseError(err::TypeMismatch, QStringLiteral("Type mismatch: #") + f.text + QStringLiteral("# is not TRUE or FALSE"));
}

// The decoder, pending, at and atEnd serve only a file with a byte-order mark; raw serves only a
// file without one.
struct LineFile::Impl {
    QFile file;
    // A file saved with a byte-order mark is decoded as it says, chunk by
    // chunk; lines are cut from the decoded text.
    std::optional<QStringDecoder> decoder;
    QString pending;
    qsizetype at = 0; // where the next line of pending begins
    bool atEnd = false;
    // The bytes of the line read last, kept for the next one.
    QByteArray raw;
};

LineFile::LineFile(const QString& path) : d(new Impl)
{
    d->file.setFileName(path);
}

LineFile::~LineFile() { delete d; }

bool LineFile::open(qint32* errorNumber, QString* errorText)
{
    if (d->file.open(QIODevice::ReadOnly)) {
        // peek leaves the read position alone, so a file without a mark is read from its first
        // byte; a mark's bytes are skipped and the rest is decoded in that encoding.
        const platform::TextMark mark = platform::textMarkOf(d->file.peek(3));
        if (mark != platform::TextMark::None) {
            d->file.skip(platform::textMarkLength(mark));
            d->decoder.emplace(platform::textMarkEncoding(mark));
        }
        return true;
    }
    if (errorNumber)
        *errorNumber = fileErrorNumber(d->file.error(), d->file.exists());
    if (errorText)
        *errorText = d->file.errorString();
    return false;
}

bool LineFile::next(QString& line)
{
    if (!d->decoder) {
        if (d->file.atEnd())
            return false;
        // Into one buffer kept from line to line: a readLine() that returns
        // a new array takes a buffer of kilobytes for each line and shrinks
        // it after, which made most of the time a long list took to read.
        QByteArray& raw = d->raw;
        if (raw.size() < 256)
            raw.resize(256);
        qint64 length = 0;
        for (;;) {
            // readLine stops at a line feed, at the end of the file, or one byte short of the
            // space given; length counts the bytes kept so far.
            const qint64 got = d->file.readLine(raw.data() + length, raw.size() - length);
            if (got <= 0)
                break;
            length += got;
            // A 300-byte line in a 256-byte buffer reads 255 bytes, the buffer doubles to 512, and
            // the remaining 45 bytes are read at offset 255.
            if (raw.at(length - 1) == '\n' || d->file.atEnd())
                break;
            // The line goes on past the buffer (it left room for its ending zero).
            raw.resize(raw.size() * 2);
        }
        // Strips an ending LF and then a CR, so CRLF and LF files both give the bare line; a CR
        // elsewhere in the line stays.
        if (length > 0 && raw.at(length - 1) == '\n')
            --length;
        if (length > 0 && raw.at(length - 1) == '\r')
            --length;
        line = QString::fromLatin1(raw.constData(), length);
        return true;
    }
    qsizetype lf = d->pending.indexOf(QLatin1Char('\n'), d->at);
    // Reads 64 KB chunks until a line feed turns up or the file ends. Text already handed out is
    // dropped before each append, and the search resumes at the old end, since the kept part held
    // no line feed.
    while (lf < 0 && !d->atEnd) {
        const QByteArray chunk = d->file.read(64 * 1024);
        if (chunk.isEmpty()) {
            d->atEnd = true;
            break;
        }
        d->pending.remove(0, d->at);
        d->at = 0;
        const qsizetype from = d->pending.size();
        d->pending += (*d->decoder)(chunk);
        lf = d->pending.indexOf(QLatin1Char('\n'), from);
    }
    // With no line feed left, the rest is the last line, without an ending; once it is handed out,
    // at equals the size and the next call returns false.
    if (lf < 0) {
        if (d->at >= d->pending.size())
            return false;
        line = d->pending.mid(d->at);
        d->at = d->pending.size();
    } else {
        line = d->pending.mid(d->at, lf - d->at);
        d->at = lf + 1;
    }
    if (line.endsWith(QLatin1Char('\r')))
        line.chop(1);
    return true;
}

namespace {

const QString kKept = QStringLiteral("It is kept as it is and is not saved until it can be read.");

QSet<QString>& unreadFiles()
{
    static QSet<QString> files;
    return files;
}

QString fileKey(const QString& path) { return QFileInfo(path).absoluteFilePath(); }

// One line for the event log and the system log (the system log always:
// the operator of a service looks there).
void tell_operator(const QString& text) { PrintEvntBodyAlsoToSystemLog(text, logtype::Warning); }

} // namespace

// Lists at most ten lines, then a count of the rest: 13 bad lines show ten and (3 more).
void report_unread_lines(const QString& what, const QString& path, const QStringList& lines)
{
    if (lines.isEmpty())
        return;
    constexpr int kListed = 10;
    const QString crlf = QStringLiteral("\r\n");
    QStringList listed = lines.mid(0, kListed);
    if (lines.size() > kListed)
        listed << QStringLiteral("(") + QString::number(lines.size() - kListed) + QStringLiteral(" more)");
    msg_box(QStringLiteral("The ") + what + QStringLiteral(" file,") + crlf + path + crlf
                + QStringLiteral("has lines that could not be read; they were left out:") + crlf + listed.join(crlf)
                + crlf + crlf + kKept,
            mb::Exclamation, QStringLiteral("File Error"));
}

void note_unread_file(const QString& what, const QString& path, const QString& why)
{
    unreadFiles().insert(fileKey(path));
    tell_operator(QStringLiteral("The ") + what + QStringLiteral(" file, ") + path + QStringLiteral(" could not be read (")
                  + why + QStringLiteral("). ") + kKept);
}

bool file_left_unread(const QString& path)
{
    const QString key = fileKey(path);
    if (!unreadFiles().contains(key))
        return false;
    // A file the operator moved away can be written anew.
    if (!QFileInfo::exists(path)) {
        unreadFiles().remove(key);
        return false;
    }
    return true;
}

// Returns true, after a trace line and a message box, when the caller must not write the file;
// false lets the save go on.
bool refuse_save_of_unread_file(const QString& what, const QString& path)
{
    if (!file_left_unread(path))
        return false;
    const QString crlf = QStringLiteral("\r\n");
    trace(QStringLiteral("Not saved: ") + path + QStringLiteral(" could not be read and is kept as it is"));
    msg_box(QStringLiteral("The ") + what + QStringLiteral(" file,") + crlf + path + crlf
                + QStringLiteral("could not be read, so it is kept as it is and was not saved.") + crlf
                + QStringLiteral("Correct it and open it again, or move it away, to save."),
            mb::Exclamation, QStringLiteral("File Error"));
    return true;
}

void forget_unread_files() { unreadFiles().clear(); }

bool set_file_aside(const QString& path, QString* aside)
{
    const QString bad = path + QStringLiteral(".bad");
    if (aside)
        *aside = bad;
    // rename(2) replaces an older copy in the same step; when it fails, that
    // copy stays.
    return std::rename(QFile::encodeName(path).constData(), QFile::encodeName(bad).constData()) == 0;
}

// Returns false only when the file was not read at all (too big or not opened). Even with bad
// lines it returns true, and take runs once for each good non-blank line that has exactly fields
// fields.
bool read_record_lines(const QString& what, const QString& path, int fields,
                       const std::function<void(const std::vector<RecordField>&)>& take, qint64 sizeLimit)
{
    const QString crlf = QStringLiteral("\r\n");
    if (sizeLimit > 0) {
        const QFileInfo info(path);
        // An oversize file is not opened. Once moved aside, it can be written anew; if the rename
        // fails, it is marked unread so it is not saved over.
        if (info.isFile() && info.size() > sizeLimit) {
            QString bad;
            const bool moved = set_file_aside(path, &bad);
            const QString size = QString::number(info.size()) + QStringLiteral(" bytes, more than such a file can be (")
                + QString::number(sizeLimit) + QStringLiteral(" bytes). It was not read");
            const QString where = moved ? QStringLiteral(" and was moved to ") + bad + QLatin1Char('.') : QStringLiteral(".");
            if (!moved)
                unreadFiles().insert(fileKey(path));
            tell_operator(QStringLiteral("The ") + what + QStringLiteral(" file, ") + path + QStringLiteral(" is ") + size
                          + where);
            msg_box(QStringLiteral("The ") + what + QStringLiteral(" file,") + crlf + path + crlf + QStringLiteral("is ")
                        + size + where,
                    mb::Exclamation, QStringLiteral("File Error"));
            return false;
        }
    }
    LineFile file(path);
    qint32 errNo = 0;
    QString errText;
    if (!file.open(&errNo, &errText)) {
        if (data::gDebug)
            debug_log(QStringLiteral("Opening read_in_file ERROR: ") + QString::number(errNo) + crlf
                      + QStringLiteral("Description: ") + errText);
        // A file that is there but cannot be opened is not written over.
        const bool there = QFileInfo::exists(path);
        if (there)
            note_unread_file(what, path, errText);
        else
            unreadFiles().remove(fileKey(path));
        msg_box(QStringLiteral("The ") + what + QStringLiteral(" file,") + crlf + path + crlf
                    + QStringLiteral("is missing or corrupt.") + (there ? crlf + kKept : QString()),
                mb::Exclamation, QStringLiteral("File Error"));
        return false;
    }
    QStringList badLines;
    QString line;
    qint64 lineNumber = 0;
    while (file.next(line)) {
        ++lineNumber;
        try {
            if (line.trimmed().isEmpty()) {
                if (data::gDebug)
                    debug_log(QStringLiteral("(Line  is empty)"));
                continue;
            }
            // The whole line is read before anything is added, so a bad field
            // never leaves values behind for the next record.
            const auto f = splitRecord(line);
            // A line with the wrong field count is bad as a whole: with fields 3, the line "a","b"
            // fails with expected 3, found 2.
            if (int(f.size()) != fields)
                raiseError(err::InputPastEnd, QStringLiteral("expected ") + QString::number(fields)
                                                  + QStringLiteral(" fields, found ") + QString::number(f.size()));
            take(f);
        } catch (const std::exception& e) {
            data::takeError(e);
            if (data::gDebug)
                debug_log(QStringLiteral("read_in_file ERROR: ") + QString::number(data::gErr.number) + crlf
                          + QStringLiteral("Description: ") + path + QStringLiteral(", line ")
                          + QString::number(lineNumber) + QStringLiteral(": ") + data::gErr.description);
            badLines << QStringLiteral("line ") + QString::number(lineNumber) + QStringLiteral(": ") + data::gErr.description;
            data::gErr.clear();
        }
    }
    if (badLines.isEmpty()) {
        unreadFiles().remove(fileKey(path));
        return true;
    }
    // The good records were already taken, yet the file is marked unread, so callers use the data
    // but cannot save over the file.
    note_unread_file(what, path,
                     QString::number(badLines.size())
                         + (badLines.size() == 1 ? QStringLiteral(" line was") : QStringLiteral(" lines were"))
                         + QStringLiteral(" left out, the first at ") + badLines.first());
    report_unread_lines(what, path, badLines);
    return true;
}

// A missing file gives FileNotFound whatever the QFile error says; other errors map by QFile error
// kind.
qint32 fileErrorNumber(int qfileError, bool exists)
{
    if (!exists)
        return err::FileNotFound;
    switch (qfileError) {
    case QFileDevice::PermissionsError: return err::PermissionDenied;
    case QFileDevice::ResourceError: return err::DiskFull;
    case QFileDevice::OpenError: return err::PathFileAccess;
    default: return err::DeviceIOError;
    }
}

} // namespace rln
