#pragma once
// The time-reply interpreter: the fields parsed from one reply of a time
// source or client module, and the result of comparing it with the local clock.
//
// The members are split by subject over several files: nisttimeset.cpp (the
// reply road and the calls on the host), textformats.cpp, binaryformats.cpp,
// comparisons.cpp and clocksetting.cpp. Further reply handlers belong in
// files of their own.
#include "data/timeutil.h"
#include "data/value.h"

#include <QByteArray>
#include <QString>
#include <variant>

namespace rln {

class EngineHost;

// SettingStatus codes.
namespace status {
constexpr qint16 Accepted = 0;
constexpr qint16 NotADate = 1;
constexpr qint16 NoTimeZone = 2;
constexpr qint16 DatesDiffer = 3;
constexpr qint16 OverMaximum = 4;
constexpr qint16 UnderMinimum = 5;
constexpr qint16 ConversionFailed = 9;
constexpr qint16 HeartbeatOk = 10;
constexpr qint16 InSync = 15;
// The comparison allowed a setting, but the clock or the date was not set
// (the system refused it, or the time to set was unusable).
constexpr qint16 SettingFailed = 70;
// A file transfer was stopped because it passed its bounds (number of
// segments or bytes); the command did not complete.
constexpr qint16 TransferStopped = 71;
// A set request was answered by a time server, not by a module: no clock
// was set.
constexpr qint16 NotSettable = 72;
// A remote command the module refused or did not confirm.
constexpr qint16 CommandNotRun = 73;
constexpr qint16 UnknownFormat = 99;
constexpr qint16 ServerUnhealthy = 100;
constexpr qint16 ParseError = 200;

// The codes of a comparison whose result counts as a check or a setting.
constexpr bool is_success(qint16 code)
{
    return code == Accepted || code == DatesDiffer || code == UnderMinimum || code == InSync;
}
} // namespace status

// A reply as it was received: a text line (TCP) or the bytes of a datagram
// (SNTP and Time replies).
using TimeReply = std::variant<QString, QByteArray>;

// The fields in their declaration order: name, type.
#define RLN_NIST_FIELDS(X)                  \
    X(NISTDate, QString)                    \
    X(NISTDST, qint16)                      \
    X(NISTLeapSecFlag, qint16)              \
    X(NISTMisc, QString)                    \
    X(NISTServerHealth, qint16)             \
    X(NISTTime, QString)                    \
    X(NISTJulianDays, qint32)               \
    X(NISTAdvance, float)                   \
    X(NISTLegTime, float)                   \
    X(NISTSecFrac, float)                   \
    X(NISTCorrDateTime, Date)               \
    X(SystemTZbias, qint16)                 \
    X(SystemTZDSTbias, qint16)              \
    X(OmnCmd, QString)                      \
    X(OmnStatus, QString)                   \
    X(SettingDifferenceSec, qint32)         \
    X(SettingDifferenceFrac, float)         \
    X(SettingStatus, qint16)                \
    X(SystemDateChange, bool)               \
    X(SystemDSTrtn, qint32)

class CNISTtimeset {
public:
    CNISTtimeset() = default;
    virtual ~CNISTtimeset() = default;

#define RLN_NIST_ACCESSORS(name, type)                   \
    type name() const { return m_##name; }               \
    void set##name(const type& value) { m_##name = value; }
    RLN_NIST_FIELDS(RLN_NIST_ACCESSORS)
#undef RLN_NIST_ACCESSORS

    // True when the source reports itself healthy and advanced its time by
    // at most a second.
    bool NIST_check_server() const { return m_NISTServerHealth == 0 && m_NISTAdvance <= 1000.0f; }

    // ---- the reply road (nisttimeset.cpp) ----

    // Carries one reply of a time source to its end: parse by the configured
    // server format, compare, set clock and date, report to the host. The
    // caller reads the time zone (System_get_timezone) first. Never throws;
    // the outcome stays in the fields, above all SettingStatus. Ends with the
    // host's NISTdone with an empty key: the exchange has no client.
    void DataArrived(const TimeReply& data, EngineHost* host);

    // ---- client-module replies (clientreplies.cpp) ----

    // Each reads the module's reply to its function, sets the result and
    // hands the exchange back to the host (NISTdone or HeartbeatDone); the
    // reply is text over TCP and the datagram's bytes over UDP.
    void ClientTimeArrived(const QString& key, const TimeReply& reply, EngineHost* host);
    void ClientTimeSet(const QString& key, const TimeReply& reply, EngineHost* host);
    void HeartbeatOK(const QString& key, const TimeReply& reply, EngineHost* host, bool isText = false);
    // A heartbeat a module sends unasked counts only with whole flags: a
    // text cut short is no heartbeat. A module's answer to our request is
    // one whatever its flags; flags that are not whole are left out.
    void setHeartbeatFlagsRequired(bool required) { m_flagsRequired = required; }
    // Command output, and the segments of a file transfer: each segment is
    // written and the next one asked for, until a reply "OK-C" ends it.
    // commandLine is the command the exchange sent (for a transfer's later
    // segments, the transfer's command): it says whether the reply is file data
    // and where the file goes.
    void ClientCommand(const QString& key, const TimeReply& reply, EngineHost* host, const QString& commandLine);
    void ClientRelay(const QString& key, const TimeReply& reply, EngineHost* host);
    // Writes one segment: segment 0 creates the file, later ones append.
    void SavetoFile(const QString& data, const QString& fileName, qint16 segment);

    // The transfer state of this exchange.
    qint16 transferSegment() const { return m_transferSegment; }
    QString nextSegmentRequest() const { return m_nextSegmentRequest; }
    qint64 transferBytes() const { return m_transferBytes; }

    // ---- text formats (textformats.cpp) ----

    // A NIST daytime line (with or without the Julian Day) or one of the
    // system's own time lines ("Server:", "quorlinsoft:", "OK-", "S+", "F+").
    bool NIST_parse_string(const QString& line);
    // A line of the ACTS dial-up service.
    bool ACTS_parse_string(const QString& line);
    // A Daytime line: weekday, month, day, time, optional zone word, year.
    bool Daytime_parse_string(const QString& line);

    // ---- binary formats (binaryformats.cpp) ----

    // The first four bytes as a big-endian count of seconds since 1900-01-01
    // 00:00 UTC, as a Date (UTC). Fewer than four bytes give the Date 0.
    Date byte_to_date(const QByteArray& bytes) const;
    // The reverse: four bytes, most significant first. A value outside the
    // 32-bit count (before 1900, after 2036-02-07 06:28:15) raises Overflow.
    QByteArray date_to_byte(Date value) const;
    // The first two bytes as the binary fraction of a second.
    float byte_to_frac(const QByteArray& bytes) const;

    // ---- comparisons with the local clock (comparisons.cpp) ----

    qint16 NIST_compare_time();
    // A UTC source (an SNTP or Time reply of a client module) is compared as
    // UTC whatever the server format; otherwise a Daytime server format (1)
    // reads the source as the server's local time.
    qint16 compare_time(const QString& dateTimeText, bool utcSource = false);

    // ---- time zone, clock and date (clocksetting.cpp) ----

    void System_get_timezone();
    // Both return true when the clock was set; a failure has been reported.
    bool System_set_time(Date newTime);
    bool System_set_date(Date newDate);
    // Nonzero when the local clock was set, 0 when it failed or was refused.
    qint32 SetLocalTimeAPI(Date newTime, float extraSeconds);

protected:
    // Parses a reply by its format and compares it, for DataArrived; an
    // SNTP reply is only parsed (sntpParsed), since its comparison depends
    // on a direct setting that may come first.
    qint16 read_by_format(const TimeReply& data, qint16 format, qint16 conn, const QString& custom, bool& sntpParsed);

    // Lets the host show the setting, then sets the clock; true when the
    // clock is set (or was set directly before).
    bool Show_sync_and_set(bool directlySet, EngineHost* host);

    // Client time (UTC) against the UTC time at which the reply arrived.
    qint16 Client_compare_time(const SYSTEMTIME& arrivalUtc);
    qint16 SNTP_compare_time(const QString& dateTimeText, Date localArrival, const SYSTEMTIME& utcArrival);

    bool SNTP_parse_bytes(const QByteArray& reply);
    bool SNTP_check_mode(quint8 byte0) const;
    float SNTP_get_fraction(const QByteArray& reply) const;
    bool Time_parse_bytes(const QByteArray& reply);
    bool Check_received_date(Date value) const;

    // Reads a client's time reply and compares it with the receipt time.
    void Client_time_check(const TimeReply& reply, const SYSTEMTIME& receipt);

private:
#define RLN_NIST_FIELD(name, type) type m_##name{};
    RLN_NIST_FIELDS(RLN_NIST_FIELD)
#undef RLN_NIST_FIELD

    // Why the last SetLocalTimeAPI returned 0: the carry passed 23:59, or
    // the system's error number.
    bool m_carryRefused = false;
    bool m_flagsRequired = false;
    int m_setError = 0;

    // File transfer: the next segment's number, its request and the bytes
    // written so far.
    qint16 m_transferSegment = 0;
    QString m_nextSegmentRequest;
    qint64 m_transferBytes = 0;
};

} // namespace rln
