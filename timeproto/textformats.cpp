// The text time formats: NIST daytime and the system's own time lines, the
// ACTS line, and the Daytime line.
#include "timeproto/nisttimeset.h"

#include "data/common.h"
#include "data/dateparse.h"
#include "data/format.h"
#include "data/globals.h"
#include "data/peertext.h"

#include <QStringList>
#include <exception>

namespace rln {

namespace {


// The fields of a line split at every single blank, as one trace line. The
// line is the peer's: each field goes through peer_text, and only the first
// fields a time line has are shown.
void traceFields(const QString& prefix, const QStringList& fields)
{
    if (!data::gDebug)
        return;
    constexpr int kShownFields = 12;
    QString text = prefix;
    for (int i = 0; i < fields.size() && i < kShownFields; ++i)
        text += QLatin1Char('[') + QString::number(i) + QStringLiteral("]_") + peer_text(fields[i], 40)
            + QStringLiteral("_ ");
    if (fields.size() > kShownFields)
        text += QStringLiteral("... (") + QString::number(fields.size()) + QStringLiteral(" fields) ");
    debug_log(text + QLatin1Char('_'));
}

// The field at index i; a missing field fails the step that reads it.
const QString& field(const QStringList& fields, int i)
{
    if (i < 0 || i >= fields.size())
        raiseError(err::SubscriptOutOfRange);
    return fields[i];
}

// A number field: its leading numeric part, rounded halves to even.
qint16 intField(const QStringList& fields, int i) { return cint(val(field(fields, i))); }

// One step of a parser: a failure is traced and skipped, and the field the
// step would have written keeps its value.
template <typename Step>
void step(const QString& failureTrace, Step&& body)
{
    try {
        body();
    } catch (const std::exception&) {
        trace(failureTrace);
    }
}

bool isMarker(const QString& f) { return f == QLatin1String("#") || f == QLatin1String("*"); }

} // namespace

bool CNISTtimeset::NIST_parse_string(const QString& line)
{
    const QString failed = QStringLiteral("parse error of NIST string");
    const QStringList f = line.split(QLatin1Char(' '));
    traceFields(QString(), f);

    // An "S+" or "F+" line names its command; no other line keeps an older one.
    m_OmnCmd.clear();

    const QString f7 = f.size() > 7 ? f[7] : QString();
    bool ownLine = false;
    int d = 1;
    if (isMarker(f7)) {
        trace(QStringLiteral("NIST parse string - no Julian days."));
        m_NISTJulianDays = 0;
        d = 0;
    } else {
        const QString& f0 = f[0];
        if (f0 == QLatin1String("Server:") || f0 == QLatin1String("quorlinsoft:")) {
            ownLine = true;
        } else if (f0.startsWith(QLatin1String("S+"))) {
            ownLine = true;
            m_OmnCmd = QStringLiteral("S");
        } else if (f0.startsWith(QLatin1String("F+"))) {
            ownLine = true;
            m_OmnCmd = QStringLiteral("F");
        } else if (f0.startsWith(QLatin1String("OK-"))) {
            ownLine = true;
        } else if (isNumeric(f0)) {
            step(failed, [&] { m_NISTJulianDays = clng(val(f0)); });
        } else {
            return false;
        }
        if (ownLine) {
            m_NISTServerHealth = 0;
            m_NISTAdvance = 0.0f;
        }
    }

    step(failed, [&] { m_NISTDate = field(f, d); });
    step(failed, [&] { m_NISTTime = field(f, d + 1); });

    if (!ownLine) {
        step(failed, [&] { m_NISTDST = intField(f, d + 2); });
        step(failed, [&] { m_NISTLeapSecFlag = intField(f, d + 3); });
        step(failed, [&] { m_NISTServerHealth = intField(f, d + 4); });
        step(failed, [&] { m_NISTAdvance = csng(val(field(f, d + 5))); });
        step(failed, [&] { m_NISTMisc = field(f, d + 6); });
        m_NISTSecFrac = 0.5f;
        return true;
    }

    if (m_OmnCmd == QLatin1String("S") || m_OmnCmd == QLatin1String("F")) {
        // The request carries the milliseconds of the console's time; 1000
        // or more is carried into whole seconds when the clock is set.
        step(failed, [&] { m_NISTSecFrac = csng(val(field(f, d + 2)) / 1000.0); });
    } else {
        const int p = m_NISTTime.indexOf(QLatin1Char('.'), 1);
        if (p > 0) {
            step(failed, [&] {
                m_NISTSecFrac = csng(val(m_NISTTime.mid(p)));
                m_NISTTime = m_NISTTime.left(p);
                if (data::gDebug)
                    debug_log(QStringLiteral("Time: _") + peer_text(m_NISTTime) + QStringLiteral("_ frac: ") + cstrSingle(m_NISTSecFrac));
            });
        }
    }
    return true;
}

bool CNISTtimeset::ACTS_parse_string(const QString& line)
{
    const QString failed = QStringLiteral("parse error of ACTS string");
    const QStringList f = line.split(QLatin1Char(' '));
    traceFields(QStringLiteral("ACTS:"), f);

    const QString f7 = f.size() > 7 ? f[7] : QString();
    int d = 1;
    if (isMarker(f7)) {
        trace(QStringLiteral("ACTS parse string - no Julian days."));
        m_NISTJulianDays = 0;
        d = 0;
    } else if (f[0] == QLatin1String("Server:")) {
        m_NISTServerHealth = 0;
        m_NISTAdvance = 0.0f;
    } else if (isNumeric(f[0])) {
        step(failed, [&] { m_NISTJulianDays = clng(val(f[0])); });
    } else {
        return false;
    }

    step(failed, [&] { m_NISTDate = field(f, d); });
    step(failed, [&] { m_NISTTime = field(f, d + 1); });
    step(failed, [&] { m_NISTDST = intField(f, d + 2); });
    step(failed, [&] { m_NISTLeapSecFlag = intField(f, d + 3); });
    // DUT1 is passed over, whether the line holds it or not; the ACTS line
    // has no health field.
    m_NISTServerHealth = 0;
    step(failed, [&] { m_NISTAdvance = csng(val(field(f, d + 5))); });
    step(failed, [&] { m_NISTMisc = field(f, d + 6); });
    return true;
}

bool CNISTtimeset::Daytime_parse_string(const QString& line)
{
    const QString failed = QStringLiteral("parse error of Daytime string");
    const QStringList f = line.split(QLatin1Char(' '));
    traceFields(QString(), f);

    QString month, day, year;
    int i = 2;
    step(failed, [&] { month = field(f, 1); });
    step(failed, [&] {
        day = field(f, 2);
        if (day.isEmpty()) {
            // A one-digit day follows two blanks.
            i = 3;
            day = field(f, 3);
        }
    });
    step(failed, [&] { m_NISTTime = field(f, i + 1); });
    m_NISTSecFrac = 0.5f;
    step(failed, [&] {
        const QString& next = field(f, i + 2);
        year = isNumeric(next) ? next : field(f, i + 3);
    });
    if (year.size() > 4) {
        trace(QStringLiteral("Trimming year:_") + year + QLatin1Char('_'));
        year = year.left(4);
    }

    QStringList candidates;
    candidates << month + QLatin1Char(' ') + day + QStringLiteral(", ") + year
               << day + QLatin1Char(' ') + month + QLatin1Char(' ') + year;
    step(failed, [&] {
        const QString thisMonth = formatDate(today(), QStringLiteral("mmm"));
        candidates << day + QLatin1Char(' ') + thisMonth + QLatin1Char(' ') + year
                   << thisMonth + QLatin1Char(' ') + day + QStringLiteral(", ") + year;
    });
    for (const QString& text : candidates) {
        if (isDate(text)) {
            m_NISTDate = text;
            return true;
        }
    }
    trace(QStringLiteral("Date field error in Daytime string"));
    return false;
}

} // namespace rln
