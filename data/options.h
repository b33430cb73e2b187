#pragma once
// Every setting of a program in one object of typed properties.
#include "data/value.h"

#include <QString>
#include <QStringList>
#include <string_view>
#include <type_traits>
#include <variant>

namespace rln {

class CSync;

// The properties in their declaration order: name and type.
#define RLN_OPTION_PROPERTIES(X)            \
    X(EmailOptions, QString)                \
    X(LoggingSyslogServ, QString)           \
    X(LoggingSyslogOn, bool)                \
    X(SyncWarnEmail, bool)                  \
    X(ClientKeyType, qint16)                \
    X(ClientStart, QString)                 \
    X(ControlFunction, QString)             \
    X(ControlMode, qint32)                  \
    X(DisplayControlPanel, bool)            \
    X(DisplayClientTree, bool)              \
    X(DisplayOneAct, bool)                  \
    X(DisplayGraphData, bool)               \
    X(GraphAutoSelect, bool)                \
    X(ControlFuncArgs, QString)             \
    X(LoggingActionFile, QString)           \
    X(ClientFileName, QString)              \
    X(MACaddr, QString)                     \
    X(GraphClientOpts, QString)             \
    X(ScheduleFileName, QString)            \
    X(TCPPort, qint32)                      \
    X(ServerConn, qint16)                   \
    X(DisplayNISTTime, bool)                \
    X(ServerPort, qint32)                   \
    X(ServerCustomFormat, QString)          \
    X(DomainName, QString)                  \
    X(GraphHistIgnore0, bool)               \
    X(ServerFormat, qint16)                 \
    X(ClientFormat, qint16)                 \
    X(ServerTZDiff, QString)                \
    X(Servername, QString)                  \
    X(ServerType, qint16)                   \
    X(DisplayCliDelInactives, bool)         \
    X(LocalHost, QString)                   \
    X(SystemStartup, bool)                  \
    X(LocalPort, qint32)                    \
    X(LoggingMaxSecOn, bool)                \
    X(GraphHistOn, bool)                    \
    X(AutoPrevDifference, qint32)           \
    X(DisplayCliSaveActives, bool)          \
    X(DisplayCliValidate, bool)             \
    X(DisplayTips, bool)                    \
    X(SyncNextTime, Date)                   \
    X(SettingMode, qint16)                  \
    X(LoggingFileName, QString)             \
    X(LoggingEvntFileName, QString)         \
    X(Changed, bool)                        \
    X(GraphDifferenceOn, bool)              \
    X(GraphDriftOn, bool)                   \
    X(GraphOn, bool)                        \
    X(SetMinThresholdDrift, qint16)         \
    X(SetMaxThreshold, qint32)              \
    X(SetMinThreshold, qint32)              \
    X(SyncWarning, bool)                    \
    X(SetOnceExit, bool)                    \
    X(isDHCP, bool)                         \
    X(AutoUncertainty, qint16)              \
    X(AutoPrevAccuracy, qint32)             \
    X(AutoPrevSyncTime, Date)               \
    X(LastSyncTime, Date)                   \
    X(AutoDesiredAccuracy, qint16)          \
    X(SyncDataPoints, qint16)               \
    X(LoggingMode, qint16)                  \
    X(LoggingOn, bool)                      \
    X(LoggingFileOn, bool)                  \
    X(LoggingEvntOn, bool)                  \
    X(LoggingNTEvntOn, bool)                \
    X(LoggingSyncStartOn, bool)             \
    X(LoggingSyncDoneOn, bool)              \
    X(LoggingConnFailOn, bool)              \
    X(LoggingCliEvntOn, bool)               \
    X(DisplayCliViewAll, bool)              \
    X(LoggingMaxSec, qint16)                \
    X(TimedInterval, qint32)                \
    X(msecTimeOffset, qint32)               \
    X(NISTServer, QString)                  \
    X(SyncWarningInterval, qint32)

// A property's value as the stores and the copy operations handle it.
using OptionValue = std::variant<bool, qint16, qint32, QString, Date>;

enum class OptionType { Boolean, Integer, Long, String, Date };

// Converts a value to a property type the way an assignment does: numbers
// round halves to even and raise Overflow when out of range, texts are read as
// numbers, Booleans ("True"/"False") or dates, and anything else raises
// TypeMismatch.
OptionValue convertOption(const OptionValue& value, OptionType to);
// The text form of a value as the settings stores keep it: "True"/"False",
// decimal numbers, dates in the general date form.
QString optionText(const OptionValue& value);

// The options held to a range: the ports (LocalPort 0 means no proxy port).
// A value outside the range is refused with Overflow and the option keeps its
// value, so no store, first-run file or copy can put one in. initial is the
// value of a new object.
struct OptionRange {
    bool limited = false;
    qint32 low = 0;
    qint32 high = 0;
    qint32 initial = 0;
};
constexpr OptionRange optionRange(std::string_view name)
{
    if (name == "TCPPort" || name == "ServerPort")
        return {true, 1, 65535, 1001};
    if (name == "LocalPort")
        return {true, 0, 65535, 0};
    return {};
}
[[noreturn]] void optionOutOfRange(std::string_view name, qint64 value);

namespace options_detail {
template <typename T> constexpr T initial(const OptionRange& range)
{
    if constexpr (std::is_same_v<T, qint32>)
        return range.initial;
    else
        return T{};
}
template <typename T> constexpr void check(std::string_view name, const OptionRange& range, const T& value)
{
    if constexpr (std::is_same_v<T, qint32>) {
        if (range.limited && (value < range.low || value > range.high))
            optionOutOfRange(name, value);
    }
}
} // namespace options_detail

class COptions {
public:
#define RLN_OPTION_ACCESSORS(name, type)                                       \
    type name() const { return m_##name; }                                     \
    void set##name(const type& value)                                          \
    {                                                                          \
        constexpr OptionRange range = optionRange(#name);                      \
        options_detail::check(#name, range, value);                            \
        m_##name = value;                                                      \
    }
    RLN_OPTION_PROPERTIES(RLN_OPTION_ACCESSORS)
#undef RLN_OPTION_ACCESSORS

    // Property access by name, as the stores and the copy operations address
    // them. An unknown name raises a run-time error (438).
    OptionValue value(const QString& name) const;
    void setValue(const QString& name, const OptionValue& value);
    static bool hasProperty(const QString& name);
    static OptionType propertyType(const QString& name);
    // The names in declaration order.
    static const QStringList& propertyNames();
    // The names in the order the copy operations take them.
    static const QStringList& copyOrder();

    // Takes over the last time setting: its local time, its drift (rounded,
    // halves to even) and its difference in whole seconds. A value that does
    // not fit is skipped and the next is taken.
    void Update_Auto_Settings(Date syncLocalTime, double syncAccuracy, qint32 syncDifferenceSec);
    // The same from a time-setting record.
    void Update_Auto_Settings(const CSync& sync);
    // Sets every property of dest, by name, to this object's value.
    void Copy_Object_to(COptions& dest) const;
    // Reads every property of src by name into this object.
    void Copy_Object_in(const COptions& src);

private:
#define RLN_OPTION_FIELD(name, type) type m_##name = options_detail::initial<type>(optionRange(#name));
    RLN_OPTION_PROPERTIES(RLN_OPTION_FIELD)
#undef RLN_OPTION_FIELD
};

// The default path of a file beside the program. The name is lower-cased;
// the folder keeps its letter case, which matters on this file system.
QString option_file_default(const QString& fileName);

// Sets the first-run defaults on the program's options object (creating it).
// Changed and SyncNextTime keep their values; SettingMode 0 stays 0 and sets
// ServerFormat 0, any other SettingMode becomes 2 and ServerFormat stays.
void init_option_defaults();

} // namespace rln
