/*
 * Reads the synchronisation log back record by record and cuts each record into typed values.
 * SyncLogReader skips the header's non-empty lines and joins a wrapped time line with the
 * continuation line under it. A line read ahead that is not a continuation is kept in
 * Impl::pending for the next call. parseSyncLogRecord reads the time either in the fixed two-digit
 * form, ordered by the log date format, or in the locale's general date form, and takes the other
 * values from fixed columns. Any unreadable value raises a type-mismatch error through badColumn.
 */
#include "data/synclogreader.h"

#include "data/dateparse.h"
#include "data/globals.h"
#include "data/localeprofile.h"
#include "data/recordfile.h"

#include <optional>

namespace rln {

namespace {

// True only when every one of count characters from from on exists and is an ASCII digit; isDigit
// alone would also accept digits of other scripts.
bool digitsAt(const QString& s, int from, int count)
{
    for (int i = from; i < from + count; ++i)
        if (i >= s.size() || !s[i].isDigit() || s[i].unicode() > 127)
            return false;
    return true;
}

// "yy-mm-dd hh:nn:ss" or "yy-dd-mm hh:nn:ss"
bool isFixedForm(const QString& s)
{
    // The length check comes first, so the indexed checks stay in range; "24-03-15 10:20:30"
    // passes.
    return s.size() == 17 && digitsAt(s, 0, 2) && s[2] == QLatin1Char('-') && digitsAt(s, 3, 2) && s[5] == QLatin1Char('-')
        && digitsAt(s, 6, 2) && s[8] == QLatin1Char(' ') && digitsAt(s, 9, 2) && s[11] == QLatin1Char(':')
        && digitsAt(s, 12, 2) && s[14] == QLatin1Char(':') && digitsAt(s, 15, 2);
}

[[noreturn]] void badColumn(const QString& what, const QString& text)
{
    raiseError(err::TypeMismatch, QStringLiteral("Type mismatch: ") + what + QStringLiteral(" \"") + text + QLatin1Char('"'));
}

} // namespace

bool isSyncLogContinuation(const QString& line)
{
    // The line must be longer than the time field and start with 19 spaces, so a line of exactly
    // 19 characters is not a continuation.
    if (line.size() <= kSyncLogTimeWidth)
        return false;
    for (int i = 0; i < kSyncLogTimeWidth; ++i)
        if (line[i] != QLatin1Char(' '))
            return false;
    return true;
}

double readLogNumber(const QString& text)
{
    const QString s = text.trimmed();
    const QChar sep = LocaleProfile::current().decimalSeparator;
    // With a point separator both "." and "-." read as 0; other text that toNumber rejects raises
    // Type mismatch.
    if (s == QString(sep) || s == QLatin1Char('-') + QString(sep))
        return 0.0;
    if (const auto v = toNumber(s))
        return *v;
    badColumn(QStringLiteral("not a number"), s);
}

struct SyncLogReader::Impl {
    explicit Impl(const QString& path) : file(path) {}
    LineFile file;
    qint16 headerLines = 0;
    qint64 counted = 0;
    std::optional<QString> pending; // a non-empty line read ahead
    // Serves the read-ahead line first, then skips lines that are empty after trimming.
    bool nextNonEmpty(QString& line)
    {
        if (pending) {
            line = *pending;
            pending.reset();
            return true;
        }
        while (file.next(line))
            if (!line.trimmed().isEmpty())
                return true;
        return false;
    }
};

SyncLogReader::SyncLogReader(const QString& path, qint16 headerLines) : d(std::make_unique<Impl>(path))
{
    d->headerLines = headerLines;
}

SyncLogReader::~SyncLogReader() = default;

bool SyncLogReader::open(qint32* errorNumber, QString* errorText) { return d->file.open(errorNumber, errorText); }

bool SyncLogReader::next(SyncLogRecord& record)
{
    QString line;
    for (;;) {
        if (!d->nextNonEmpty(line))
            return false;
        // Header lines count too, so with headerLines 2 the third non-empty line is the first
        // record and gets lineCount 3.
        ++d->counted;
        if (d->counted > d->headerLines)
            break;
    }
    record.lineCount = d->counted;
    // A time text longer than 19 characters made the writer end the line and
    // put the other columns on the next one, padded to column 20.
    QString following;
    // When the line after is not a continuation it waits in pending and becomes the next record.
    if (!isSyncLogContinuation(line) && d->nextNonEmpty(following)) {
        if (isSyncLogContinuation(following)) {
            record.timeText = line.trimmed();
            record.line = following;
            return true;
        }
        d->pending = following;
    }
    record.timeText = line.left(kSyncLogTimeWidth).trimmed();
    record.line = line;
    return true;
}

SyncLogPoint parseSyncLogRecord(const SyncLogRecord& record)
{
    SyncLogPoint p;
    const QString& t = record.timeText;
    if (isFixedForm(t)) {
        const int yy = t.mid(0, 2).toInt();
        const int a = t.mid(3, 2).toInt();
        const int b = t.mid(6, 2).toInt();
        // With "yy-dd-mm" the text "24-15-03" is 15 March 2024, otherwise "24-03-15" is; the year
        // is always 2000 plus yy.
        const bool dayFirst = data::gLogDateFmt.startsWith(QLatin1String("yy-dd-mm"));
        const auto day = Date::tryFromParts(2000 + yy, dayFirst ? b : a, dayFirst ? a : b);
        const int h = t.mid(9, 2).toInt(), n = t.mid(12, 2).toInt(), s = t.mid(15, 2).toInt();
        if (!day || h > 23 || n > 59 || s > 59)
            badColumn(QStringLiteral("not a date"), t);
        p.date = *day;
        // A time of day is a fraction of a day: 12:00:00 gives 43200 / 86400 = 0.5.
        p.time = Date((h * 3600.0 + n * 60.0 + s) / 86400.0);
    } else {
        // The general date form of the user's locale.
        const auto d = parseDate(t);
        if (!d || t.isEmpty())
            badColumn(QStringLiteral("not a date"), t);
        p.date = d->datePart();
        // The time part is rounded half-even to whole seconds before it becomes a fraction of a
        // day again.
        p.time = Date(roundHalfEven((d->serial() - d->datePart().serial()) * 86400.0) / 86400.0);
    }
    const QString& l = record.line;
    // Each value is read up to the next column, so a wider value is not cut.
    p.difference = readLogNumber(l.mid(19, 11));
    p.drift = csng(readLogNumber(l.mid(30, 10)));
    p.status = cint(val(l.mid(40, 7)));
    p.server = l.mid(47, 20);
    return p;
}

} // namespace rln
