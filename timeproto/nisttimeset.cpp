// The reply road of the time-reply interpreter: one reply of a time source,
// parsed by the configured server format, compared with the local clock,
// acted on (clock and date set, or nothing), and reported to the host.
#include "timeproto/nisttimeset.h"

#include "data/common.h"
#include "data/dateparse.h"
#include "data/format.h"
#include "data/globals.h"
#include "data/options.h"
#include "platform/clock.h"
#include "timeproto/customformat.h"
#include "timeproto/enginehost.h"

#include <exception>

namespace rln {

namespace {

const QString kDefaultDaytimeFormat = QStringLiteral("ddd mmm dd Hh:Nn:Ss yyyy");


// A reply handed over in the other form than its road reads: bytes are
// Latin-1 text, text is its Latin-1 bytes.
QString asText(const TimeReply& reply)
{
    if (const QString* s = std::get_if<QString>(&reply))
        return *s;
    return QString::fromLatin1(std::get<QByteArray>(reply));
}

QByteArray asBytes(const TimeReply& reply)
{
    if (const QByteArray* b = std::get_if<QByteArray>(&reply))
        return *b;
    return std::get<QString>(reply).toLatin1();
}

EngineHost& hostOf(EngineHost* host)
{
    if (!host)
        raiseError(err::ObjectNotSet);
    return *host;
}

// One step of the road: a failure is reported (trace only) and the road goes
// on with the next step. True when the step ran to its end.
template <typename Step>
bool guarded(Step&& body)
{
    try {
        body();
        return true;
    } catch (const std::exception& e) {
        data::takeError(e);
        report_error(1, QStringLiteral("DataArrived error"), data::gErr.number, QStringLiteral("CNISTTimeset"),
                     QStringLiteral("DataArrived"), 70);
        return false;
    }
}

// The arrival of a reply by one reading of the clock: local time in whole
// seconds, and UTC with its milliseconds.
void readArrival(Date& localArrival, SYSTEMTIME& utcArrival)
{
    const QDateTime utc = platform::clock::utcNow();
    const QDateTime local = utc.toLocalTime();
    localArrival = Date::fromDateTime(
        QDateTime(local.date(), QTime(local.time().hour(), local.time().minute(), local.time().second())));
    utcArrival = platform::clock::toSystemTime(utc);
}

} // namespace

qint16 CNISTtimeset::read_by_format(const TimeReply& data, qint16 format, qint16 conn, const QString& custom,
                                    bool& sntpParsed)
{
    sntpParsed = false;
    if (format == 0 || format == 5 || conn == 2) {
        const QString line = asText(data);
        const bool parsed = conn == 2 ? ACTS_parse_string(line) : NIST_parse_string(line);
        if (!parsed)
            return status::ParseError;
        if (!NIST_check_server())
            return status::ServerUnhealthy;
        return NIST_compare_time();
    }
    if (format == 1) {
        const QString line = asText(data);
        bool parsed;
        if (custom.isEmpty() || custom == kDefaultDaytimeFormat) {
            parsed = Daytime_parse_string(line);
        } else {
            QString dateText, timeText;
            parsed = Custom_parse_string(line, custom, dateText, timeText);
            m_NISTDate = dateText;
            m_NISTTime = timeText;
        }
        return parsed ? compare_time(m_NISTDate + QLatin1Char(' ') + m_NISTTime) : status::ParseError;
    }
    if (format == 2) {
        if (!SNTP_parse_bytes(asBytes(data)))
            return status::ParseError;
        if (m_NISTServerHealth != 0)
            return status::ServerUnhealthy;
        // The comparison follows; a direct setting may come first.
        sntpParsed = true;
        return status::Accepted;
    }
    if (format == 3 || format == 4)
        return Time_parse_bytes(asBytes(data)) ? compare_time(m_NISTDate) : status::ParseError;
    return status::UnknownFormat;
}

void CNISTtimeset::DataArrived(const TimeReply& data, EngineHost* host)
{
    m_SettingStatus = status::Accepted;
    Date localArrival;
    SYSTEMTIME utcArrival;

    guarded([&] {
        trace(QStringLiteral("DATA ARRIVED Event"));
        readArrival(localArrival, utcArrival);
        m_OmnStatus.clear();
        if (data::gDebug)
            debug_log(QStringLiteral("Data Arrived at: ") + QString::number(utcArrival.hour) + QLatin1Char(':')
                      + formatNumber(utcArrival.minute, QStringLiteral("0#")) + QLatin1Char(':')
                      + formatNumber(utcArrival.second, QStringLiteral("0#")) + QLatin1Char('.')
                      + formatNumber(utcArrival.milliseconds, QStringLiteral("00#")));
    });

    const COptions& options = data::gOptions();
    bool sntpSteps = false;
    const bool compared = guarded([&] {
        m_SettingStatus = read_by_format(data, options.ServerFormat(), options.ServerConn(), options.ServerCustomFormat(),
                                         sntpSteps);
    });
    // A comparison that did not finish allows no setting.
    if (!compared)
        m_SettingStatus = status::ConversionFailed;

    bool directlySet = false;
    if (sntpSteps) {
        bool inSync = false;
        guarded([&] {
            if (options.SetMinThreshold() != 0 || options.msecTimeOffset() != 0)
                return;
            const SYSTEMTIME server = DateToSysTime(cdate(m_NISTDate), m_NISTSecFrac);
            const SYSTEMTIME& a = utcArrival;
            if (server.year != a.year || server.month != a.month || server.day != a.day || server.hour != a.hour
                || server.minute != a.minute)
                return;
            if (server.second == a.second && server.milliseconds == a.milliseconds) {
                trace(QStringLiteral("Clocks in sync - no need to set"));
                m_SettingStatus = status::InSync;
                inSync = true;
                return;
            }
            trace(QStringLiteral("Direct setting of NIST system time"));
            // Only a setting that took place counts as made; a refused one
            // leaves the setting to the ordinary road, which reports it.
            directlySet = SetSysTime(server) != 0;
        });
        if (!inSync) {
            // Measured against the arrival time: the difference as it was
            // before a direct setting.
            if (!guarded([&] { m_SettingStatus = SNTP_compare_time(m_NISTDate, localArrival, utcArrival); }))
                m_SettingStatus = status::ConversionFailed;
        }
    }

    // Act on the status. A setting that the status allows but that does not
    // take place turns the status into a failure.
    bool settingDue = false;
    bool timeSet = true;
    bool dateSet = true;
    const Date corrected = m_NISTCorrDateTime;
    switch (m_SettingStatus) {
    case status::Accepted:
        settingDue = true;
        timeSet = directlySet;
        guarded([&] {
            if (options.SettingMode() != 0)
                timeSet = Show_sync_and_set(directlySet, host);
            else if (!directlySet)
                timeSet = System_set_time(corrected);
        });
        if (m_SystemDateChange) {
            dateSet = false;
            guarded([&] { dateSet = System_set_date(corrected); });
        }
        break;
    case status::DatesDiffer:
        settingDue = true;
        dateSet = false;
        guarded([&] { dateSet = System_set_date(corrected); });
        break;
    case status::UnderMinimum:
        if (m_OmnCmd == QLatin1String("F")) {
            // A forced setting is made below the minimum too.
            settingDue = true;
            timeSet = false;
            guarded([&] { timeSet = Show_sync_and_set(directlySet, host); });
        } else {
            trace(QStringLiteral("...No Time difference No time set"));
            guarded([&] { hostOf(host).DisplayNoChange(); });
        }
        break;
    case status::InSync:
        trace(QStringLiteral("...Clocks in sync"));
        guarded([&] { hostOf(host).DisplayNoChange(); });
        break;
    case status::ServerUnhealthy: trace(QStringLiteral("...Error in server")); break;
    case status::ParseError: trace(QStringLiteral("...Error in parsing")); break;
    case status::ConversionFailed: trace(QStringLiteral("..Error in time conversion. No time set")); break;
    case status::UnknownFormat: trace(QStringLiteral("..Unknown timeserver format. No time set")); break;
    default:
        trace(QStringLiteral("..Error ") + QString::number(m_SettingStatus) + QStringLiteral(" in time setting. No time set"));
        break;
    }
    if (settingDue && !(timeSet && dateSet)) {
        trace(QStringLiteral("..Clock setting failed, status ") + QString::number(m_SettingStatus) + QStringLiteral(" -> ")
              + QString::number(status::SettingFailed));
        m_SettingStatus = status::SettingFailed;
    }

    trace(QStringLiteral("DATA ARRIVED DONE"));
    // The exchange has ended; it belongs to no client, so the key is empty.
    guarded([&] { hostOf(host).NISTdone(QString()); });
}

bool CNISTtimeset::Show_sync_and_set(bool directlySet, EngineHost* host)
{
    EngineHost& h = hostOf(host);
    if (directlySet) {
        // The clock was set directly: show it, set nothing again.
        h.DisplaySync(m_NISTCorrDateTime);
        return true;
    }
    // The display takes time; the time to set moves on by as much.
    const float displaySeconds = h.DisplaySync(m_NISTCorrDateTime);
    return System_set_time(m_NISTCorrDateTime + double(displaySeconds) / 86400.0);
}

} // namespace rln
