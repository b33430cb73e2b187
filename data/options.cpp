/*
 * Gives the option properties listed by RLN_OPTION_PROPERTIES access by name, and converts between
 * the variant OptionValue and each property's own type. setValue passes any incoming value through
 * convertOption to the property's declared type and then calls the typed setter, so the setters'
 * range checks also apply to writes by name. The copy operations walk copyOrder through value and
 * setValue. Because raiseError does not return, a refused value stops the copy and leaves the
 * properties before it already copied. init_option_defaults writes the first-run values into the
 * program's global options object.
 */
#include "data/options.h"

#include "data/dateparse.h"
#include "data/format.h"
#include "data/globals.h"
#include "data/syncs.h"
#include "platform/folders.h"

#include <QHash>

namespace rln {

namespace {

// Run-time error number for a property name that no entry of the property list matches.
constexpr qint32 kNoSuchProperty = 438;

// Only the five property types have a mapping; the primary template has no definition, so a
// property of any other type cannot be used here.
template <typename T> constexpr OptionType typeOf();
template <> constexpr OptionType typeOf<bool>() { return OptionType::Boolean; }
template <> constexpr OptionType typeOf<qint16>() { return OptionType::Integer; }
template <> constexpr OptionType typeOf<qint32>() { return OptionType::Long; }
template <> constexpr OptionType typeOf<QString>() { return OptionType::String; }
template <> constexpr OptionType typeOf<Date>() { return OptionType::Date; }

// Built from the property list on first use and kept in a function-local static. hasProperty and
// propertyType look names up here, with exact, case-sensitive keys.
const QHash<QString, OptionType>& typeTable()
{
    static const QHash<QString, OptionType> t = [] {
        QHash<QString, OptionType> h;
#define RLN_OPTION_TYPE(name, type) h.insert(QStringLiteral(#name), typeOf<type>());
        RLN_OPTION_PROPERTIES(RLN_OPTION_TYPE)
#undef RLN_OPTION_TYPE
        return h;
    }();
    return t;
}

[[noreturn]] void noSuchProperty(const QString& name)
{
    raiseError(kNoSuchProperty, QStringLiteral("Object doesn't support this property or method: ") + name);
}

// Numeric reading that convertOption uses. True is -1 and False is 0. The texts "True" and "False"
// in any letter case give -1 and 0; other texts go through cdbl. A Date gives its serial, and
// integers are widened. For example, "TRUE" becomes -1.0.
double toDouble(const OptionValue& v)
{
    return std::visit(
        [](const auto& x) -> double {
            using T = std::decay_t<decltype(x)>;
            if constexpr (std::is_same_v<T, bool>)
                return x ? -1.0 : 0.0; // True is -1 as a number
            else if constexpr (std::is_same_v<T, QString>) {
                if (x.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0)
                    return -1.0;
                if (x.compare(QLatin1String("False"), Qt::CaseInsensitive) == 0)
                    return 0.0;
                return cdbl(x);
            } else if constexpr (std::is_same_v<T, Date>)
                return x.serial();
            else
                return double(x);
        },
        v);
}

} // namespace

void optionOutOfRange(std::string_view name, qint64 value)
{
    const OptionRange range = optionRange(name);
    raiseError(err::Overflow, QStringLiteral("Overflow: ") + QString::fromLatin1(name.data(), qsizetype(name.size()))
                                  + QStringLiteral(" must lie in ") + QString::number(range.low) + QStringLiteral("..")
                                  + QString::number(range.high) + QStringLiteral(", not ") + QString::number(value));
}

// Booleans first test for the texts "True" and "False", then treat any nonzero number as true, so
// the qint16 5 gives true and the text "0" gives false. Integer and Long convert through double
// and then cint or clng, so the text "2.5" is read as 2.5 before rounding. A Date takes a text
// through cdate, refuses a Boolean, and takes a number as its serial.
OptionValue convertOption(const OptionValue& value, OptionType to)
{
    switch (to) {
    case OptionType::Boolean:
        if (const auto* s = std::get_if<QString>(&value)) {
            if (s->compare(QLatin1String("True"), Qt::CaseInsensitive) == 0)
                return true;
            if (s->compare(QLatin1String("False"), Qt::CaseInsensitive) == 0)
                return false;
        }
        return toDouble(value) != 0.0;
    case OptionType::Integer:
        return cint(toDouble(value));
    case OptionType::Long:
        return clng(toDouble(value));
    case OptionType::String:
        return optionText(value);
    case OptionType::Date:
        if (const auto* s = std::get_if<QString>(&value))
            return cdate(*s);
        if (std::holds_alternative<bool>(value))
            raiseError(err::TypeMismatch);
        return Date(toDouble(value));
    }
    // Reached only for an OptionType value outside the five enumerators.
    raiseError(err::TypeMismatch);
}

QString optionText(const OptionValue& value)
{
    return std::visit(
        [](const auto& x) -> QString {
            using T = std::decay_t<decltype(x)>;
            if constexpr (std::is_same_v<T, bool>)
                return x ? QStringLiteral("True") : QStringLiteral("False");
            else if constexpr (std::is_same_v<T, QString>)
                return x;
            else if constexpr (std::is_same_v<T, Date>)
                return generalDate(x);
            else
                return QString::number(x);
        },
        value);
}

// Compares the name against each property in declaration order and returns the first match wrapped
// in the variant. A name that differs only in letter case is unknown and raises 438.
OptionValue COptions::value(const QString& name) const
{
#define RLN_OPTION_GET(pname, type)            \
    if (name == QLatin1String(#pname))          \
        return OptionValue(m_##pname);
    RLN_OPTION_PROPERTIES(RLN_OPTION_GET)
#undef RLN_OPTION_GET
    noSuchProperty(name);
}

// After the conversion, the typed setter runs its range check. For example, setting TCPPort to the
// text "0" reads as 0, raises Overflow, and leaves the old port in place.
void COptions::setValue(const QString& name, const OptionValue& value)
{
#define RLN_OPTION_SET(pname, type)                                                  \
    if (name == QLatin1String(#pname)) {                                             \
        set##pname(std::get<type>(convertOption(value, typeOf<type>())));            \
        return;                                                                      \
    }
    RLN_OPTION_PROPERTIES(RLN_OPTION_SET)
#undef RLN_OPTION_SET
    noSuchProperty(name);
}

// Exact, case-sensitive match against the property list.
bool COptions::hasProperty(const QString& name) { return typeTable().contains(name); }

OptionType COptions::propertyType(const QString& name)
{
    const auto it = typeTable().constFind(name);
    if (it == typeTable().constEnd())
        noSuchProperty(name);
    return *it;
}

// Same names as the type table, in declaration order, built once.
const QStringList& COptions::propertyNames()
{
    static const QStringList names = {
#define RLN_OPTION_NAME(name, type) QStringLiteral(#name),
        RLN_OPTION_PROPERTIES(RLN_OPTION_NAME)
#undef RLN_OPTION_NAME
    };
    return names;
}

// Split from one space-separated literal, in an order that differs from the declaration order.
// Each entry must be a property name, or a copy raises 438 at that entry.
const QStringList& COptions::copyOrder()
{
    static const QStringList order = QStringLiteral(
        "NISTServer TimedInterval SyncWarning SyncWarningInterval msecTimeOffset LoggingOn LoggingFileOn "
        "LoggingEvntOn LoggingNTEvntOn LoggingSyncStartOn LoggingSyncDoneOn LoggingConnFailOn LoggingCliEvntOn "
        "DisplayCliViewAll LoggingMaxSec LoggingMode SyncDataPoints AutoDesiredAccuracy AutoPrevSyncTime "
        "AutoPrevAccuracy AutoPrevDifference AutoUncertainty LastSyncTime SetMinThreshold SetMaxThreshold "
        "SetMinThresholdDrift SetOnceExit isDHCP GraphOn GraphDriftOn GraphDifferenceOn Changed LoggingFileName "
        "LoggingEvntFileName SettingMode SyncNextTime DisplayTips DisplayCliValidate DisplayCliSaveActives "
        "DisplayCliDelInactives GraphHistOn LoggingMaxSecOn LocalPort SystemStartup LocalHost ServerFormat "
        "ClientFormat Servername ServerType ServerTZDiff GraphHistIgnore0 ServerConn DisplayNISTTime ServerPort "
        "ServerCustomFormat DomainName LoggingSyslogOn LoggingSyslogServ EmailOptions SyncWarnEmail ClientKeyType "
        "TCPPort ControlFuncArgs ScheduleFileName ClientStart ControlFunction ControlMode DisplayClientTree "
        "DisplayControlPanel DisplayGraphData GraphAutoSelect LoggingActionFile ClientFileName GraphClientOpts "
        "DisplayOneAct MACaddr").split(QLatin1Char(' '));
    return order;
}

// The time and the difference are always taken. When toInt32 gives nothing because the drift does
// not fit, AutoPrevAccuracy keeps its earlier value.
void COptions::Update_Auto_Settings(Date syncLocalTime, double syncAccuracy, qint32 syncDifferenceSec)
{
    m_AutoPrevSyncTime = syncLocalTime;
    if (const auto acc = toInt32(syncAccuracy))
        m_AutoPrevAccuracy = *acc;
    m_AutoPrevDifference = syncDifferenceSec;
}

void COptions::Update_Auto_Settings(const CSync& sync)
{
    // The CSync accuracy is widened to double so that it takes the same fitting and rounding path
    // as the overload above.
    Update_Auto_Settings(sync.SyncLocalTime(), double(sync.SyncAccuracy()), sync.SyncDifferenceSec());
}

// Both objects hold the same types, so the conversion leaves each value as it is. The
// destination's range checks still run for every property.
void COptions::Copy_Object_to(COptions& dest) const
{
    for (const QString& name : copyOrder())
        dest.setValue(name, value(name));
}

void COptions::Copy_Object_in(const COptions& src)
{
    for (const QString& name : copyOrder())
        setValue(name, src.value(name));
}

// For example, "EventLog.txt" gives the program folder, then "/eventlog.txt".
QString option_file_default(const QString& fileName)
{
    return platform::programFolder() + QLatin1Char('/') + fileName.toLower();
}

// Changed and SyncNextTime are never set here, so they keep whatever the object already held.
void init_option_defaults()
{
    COptions& o = data::gOptions();
    o.setEmailOptions(QString());
    o.setLoggingSyslogServ(QString());
    o.setLoggingSyslogOn(false);
    o.setSyncWarnEmail(false);
    o.setClientKeyType(0);
    o.setClientStart(QStringLiteral("<all>"));
    o.setControlFunction(QStringLiteral("P"));
    o.setControlMode(2);
    o.setDisplayControlPanel(true);
    o.setDisplayClientTree(true);
    o.setDisplayOneAct(true);
    o.setDisplayGraphData(false);
    o.setGraphAutoSelect(true);
    o.setControlFuncArgs(QString());
    o.setLoggingActionFile(option_file_default(QStringLiteral("EventLog.txt")));
    o.setClientFileName(option_file_default(QStringLiteral("clientlist.txt")));
    o.setMACaddr(QString());
    o.setGraphClientOpts(QStringLiteral("0"));
    o.setScheduleFileName(option_file_default(QStringLiteral("events.txt")));
    // Both ports default to 1001, inside their 1..65535 range, so these setters do not raise.
    o.setTCPPort(1001);
    o.setServerConn(0);
    o.setDisplayNISTTime(false);
    o.setServerPort(1001);
    o.setServerCustomFormat(QStringLiteral("ddd mmm dd Hh:Nn:Ss yyyy"));
    o.setDomainName(QString());
    o.setGraphHistIgnore0(true);
    // SettingMode is read before it is written. 0 stays 0 and forces ServerFormat 0; any other
    // mode becomes 2 and leaves ServerFormat as it was.
    if (o.SettingMode() == 0)
        o.setServerFormat(0);
    else
        o.setSettingMode(2);
    o.setClientFormat(0);
    o.setServerTZDiff(QString());
    o.setServername(QString());
    o.setServerType(0);
    o.setDisplayCliDelInactives(false);
    o.setLocalHost(QString());
    o.setSystemStartup(false);
    o.setLocalPort(0);
    o.setLoggingMaxSecOn(true);
    o.setGraphHistOn(false);
    o.setAutoPrevDifference(0);
    o.setDisplayCliSaveActives(true);
    o.setDisplayCliValidate(false);
    o.setDisplayTips(false);
    o.setLoggingFileName(option_file_default(QStringLiteral("logfile.txt")));
    o.setLoggingEvntFileName(option_file_default(QStringLiteral("evntfile.txt")));
    o.setGraphDifferenceOn(false);
    o.setGraphDriftOn(false);
    o.setGraphOn(false);
    o.setSetMinThresholdDrift(2);
    o.setSetMaxThreshold(86400);
    o.setSetMinThreshold(300);
    o.setSyncWarning(false);
    o.setSetOnceExit(false);
    o.setisDHCP(true);
    o.setAutoUncertainty(90);
    o.setAutoPrevAccuracy(60);
    // now() less 1.0. AutoPrevSyncTime and LastSyncTime both start at this one value.
    const Date yesterday = now() - 1.0;
    o.setAutoPrevSyncTime(yesterday);
    o.setLastSyncTime(yesterday);
    o.setAutoDesiredAccuracy(60);
    o.setSyncDataPoints(10);
    o.setLoggingMode(1);
    o.setLoggingOn(true);
    o.setLoggingFileOn(true);
    o.setLoggingEvntOn(false);
    o.setLoggingNTEvntOn(false);
    o.setLoggingSyncStartOn(false);
    o.setLoggingSyncDoneOn(true);
    o.setLoggingConnFailOn(true);
    o.setLoggingCliEvntOn(true);
    // The only default that depends on the platform, taken from platform::isNTFamily().
    o.setDisplayCliViewAll(platform::isNTFamily());
    o.setLoggingMaxSec(30);
    o.setTimedInterval(3600);
    o.setmsecTimeOffset(0);
    // "<activated>" is stored as plain text; nothing in this file reads it.
    o.setNISTServer(QStringLiteral("<activated>"));
    o.setSyncWarningInterval(86400);
}

} // namespace rln
