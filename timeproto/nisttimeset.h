#pragma once
// The time-reply interpreter: the fields parsed from one reply of a time
// source or client module, and the result of comparing it with the local clock.
#include "data/value.h"

#include <QString>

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
constexpr qint16 UnknownFormat = 99;
constexpr qint16 ServerUnhealthy = 100;
constexpr qint16 ParseError = 200;
} // namespace status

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

#define RLN_NIST_ACCESSORS(name, type)                   \
    type name() const { return m_##name; }               \
    void set##name(const type& value) { m_##name = value; }
    RLN_NIST_FIELDS(RLN_NIST_ACCESSORS)
#undef RLN_NIST_ACCESSORS

    // True when the source reports itself healthy and advanced its time by
    // at most a second.
    bool NIST_check_server() const { return m_NISTServerHealth == 0 && m_NISTAdvance <= 1000.0f; }

private:
#define RLN_NIST_FIELD(name, type) type m_##name{};
    RLN_NIST_FIELDS(RLN_NIST_FIELD)
#undef RLN_NIST_FIELD
};

} // namespace rln
