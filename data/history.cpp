/*
 * Builds a history of setting points, each with date, time, difference and server, either from the
 * clients or from the lines of a synchronisation log. Both readers start from an empty list and
 * keep only points whose server the filter accepts. AddSetting keeps m_countNonZero in step with
 * the list, and EmptyData relies on it to drop the oldest points. A point that fails to build is
 * reported and skipped, so one bad entry does not stop the read.
 */
#include "data/history.h"

#include "data/clients.h"
#include "data/common.h"
#include "data/globals.h"
#include "data/options.h"
#include "data/synclogreader.h"

#include <algorithm>

namespace rln {

namespace {

// "<all>" accepts every server; any other filter must equal the server exactly, with letter case
// counting.
bool matches(const QString& filter, const QString& server)
{
    return filter == QLatin1String("<all>") || filter == server;
}

void reportReadError()
{
    report_error(1, QStringLiteral("ReadInFile error"), data::gErr.number, QStringLiteral("modMain"),
                 QStringLiteral("ReadInFile"), 240);
}

} // namespace

// The 32-bit counter is clamped into the 16-bit range, so 40000 non-zero points read as 32767.
qint16 colHistSettings::CountNonZero() const { return qint16(std::clamp<qint32>(m_countNonZero, -32768, 32767)); }

void colHistSettings::clear()
{
    m_list.clear();
    m_countNonZero = 0;
}

void colHistSettings::AddSetting(const HistPtr& point)
{
    m_list.add(point);
    if (point->SetDiff() != 0.0f)
        ++m_countNonZero;
}

// The new point has default fields and so a zero difference, which is why m_countNonZero is left
// as it is.
HistPtr colHistSettings::Add(const QString& key)
{
    auto p = std::make_shared<CHistSetting>();
    m_list.add(p, key);
    return p;
}

void colHistSettings::ReadInClients(const colClients& clients, const QString& filter)
{
    clear();
    // A client whose point cannot be made is reported; the others still
    // get theirs.
    for (const ClientPtr& c : clients) {
        try {
            auto p = std::make_shared<CHistSetting>();
            // Date and time both come from the same contact date.
            p->setSetDate(c->dContactDate());
            p->setSetTime(c->dContactDate());
            p->setSetDiff(c->sglTimeDiffSec());
            p->setSetServer(c->sKey());
            // The point is built for every client, but only stored when its server passes the
            // filter.
            if (matches(filter, c->sKey()))
                AddSetting(p);
        } catch (const std::exception& e) {
            // The error is recorded and reported, then the loop goes on with the next client.
            data::takeError(e);
            reportReadError();
        }
    }
}

void colHistSettings::ReadInFile(qint16 headerLines, const QString& path, const QString& filter)
{
    clear();
    // An empty path leaves the history empty and reports nothing.
    if (path.isEmpty())
        return;
    SyncLogReader reader(path, headerLines);
    qint32 errNo = 0;
    QString errText;
    // When the log cannot be opened, its error goes into gErr and is reported, and the history
    // stays empty.
    if (!reader.open(&errNo, &errText)) {
        data::gErr.set(errNo, errText);
        reportReadError();
        return;
    }
    const qint16 keep = data::gOptions().SyncDataPoints();
    SyncLogRecord rec;
    while (reader.next(rec)) {
        try {
            // Everything is read before the point is made, so a bad column
            // never leaves values of the line before behind.
            const SyncLogPoint v = parseSyncLogRecord(rec);
            auto p = std::make_shared<CHistSetting>();
            p->setSetDate(v.date);
            p->setSetTime(v.time);
            p->setSetStatus(v.status);
            // The difference is rounded half to even before it is stored.
            p->setSetDiff(csng(roundHalfEven(v.difference)));
            p->setSetAccuracy(v.drift);
            p->setSetServer(v.server);
            if (matches(filter, v.server)) {
                AddSetting(p);
                // Trimming every tenth log line keeps the list short while reading. It happens
                // only when that line's point matched, so the final EmptyData after the loop trims
                // whatever is left.
                if (rec.lineCount % 10 == 0)
                    EmptyData(keep);
            }
        } catch (const std::exception& e) {
            data::takeError(e);
            reportReadError();
        }
    }
    EmptyData(keep);
}

// Example: keep 3, five points all non-zero. The first pass leaves 4 and 4, the second leaves 3
// and 3 and stops, so the two oldest points go and three remain.
void colHistSettings::EmptyData(qint16 keep)
{
    const qint32 n = keep;
    // Nothing is dropped unless both the total and the non-zero count exceed keep.
    if (!(Count() > n && m_countNonZero > n))
        return;
    // Count the oldest points to drop, then drop them in one step.
    qint32 count = Count();
    qint32 nonZero = m_countNonZero;
    qint64 drop = 0;
    for (const HistPtr& p : m_list) {
        if (p->SetDiff() != 0.0f)
            --nonZero;
        --count;
        ++drop;
        // Dropping stops as soon as either count falls to keep, so neither count goes below it.
        if (nonZero <= n || count <= n)
            break;
    }
    m_list.removeFirst(drop);
    m_countNonZero = nonZero;
}

// Only a heading is traced, and only in debug mode; the points themselves are not listed.
void colHistSettings::Print_Col() const
{
    if (data::gDebug)
        debug_log(QStringLiteral("Printing collection of Settings: "));
}

} // namespace rln
