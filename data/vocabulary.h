#pragma once
// The engine's words as types: control functions, setting modes, control
// modes, link protocols and client states. The options, the record files and
// the wire keep their letters and numbers; this is the one place that turns
// them into the types and back.
#include <QString>
#include <optional>
#include <type_traits>

namespace rln {

class COptions;

// The control functions, in the order of the console's function buttons.
enum class Function { Heartbeat, TimeCheck, TimeSet, ForcedSet, Command, Relay, None, Ping, WakeOnLan, Shutdown };

// "H", "T", "S", "F", "C", "X", "-", "P", "W", "D".
QString function_letter(Function function);
// The function of a letter; none for any other text (the unknown code "?").
std::optional<Function> function_from_letter(const QString& letter);
// The time check, the time setting and the forced setting.
bool is_time_function(Function function);
// The functions that travel to a client module as a request.
bool is_module_request(Function function);

// SettingMode: how runs are started.
enum class SettingMode : qint16 {
    OnceDone = 0, // the once run is over (batch)
    Once = 1,
    Manual = 2,
    Periodic = 3,
    Auto = 4,
    Daily = 5,
    Schedule = 6,
    Continuous = 7,
};
std::optional<SettingMode> setting_mode_from_number(qint32 number);

// ControlMode: what a run covers while it runs.
enum class ControlMode : qint32 { OneClient = 1, Idle = 2, PollAll = 3 };
std::optional<ControlMode> control_mode_from_number(qint32 number);

// A client's link protocol (nClientProtocol).
enum class LinkProtocol : qint16 { Tcp = 0, Udp = 2 };
std::optional<LinkProtocol> link_protocol_from_number(qint32 number);

// A client's status (nStatus).
enum class ClientStatus : qint16 { Inactive = -1, Active = 1, Passive = 2 };
std::optional<ClientStatus> client_status_from_number(qint32 number);

// The number an enum with numbers stands for in the options and the files.
template <typename E>
constexpr auto number_of(E value)
{
    return static_cast<std::underlying_type_t<E>>(value);
}

// The current function and modes of the options, typed. A letter or number
// the options hold that names nothing gives none.
std::optional<Function> control_function(const COptions& options);
void set_control_function(COptions& options, Function function);
std::optional<ControlMode> control_mode(const COptions& options);
void set_control_mode(COptions& options, ControlMode mode);
std::optional<SettingMode> setting_mode(const COptions& options);

} // namespace rln
