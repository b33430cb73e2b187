/*
 * Turns the engine's enums into the letters and numbers that the options and files hold, and back
 * again. Letters go both ways through one table searched in order. Numbers go through range checks
 * or a switch. The option accessors at the end pair the COptions getters and setters with these
 * conversions, so a stored letter or number that names nothing comes back as none.
 */
#include "data/vocabulary.h"

#include "data/options.h"

#include <array>

namespace rln {

namespace {

struct Letter {
    Function function;
    const char* letter;
};

// Ten entries, one per Function enumerator. Both lookups take the first match, so each function
// and each letter must appear only once.
constexpr std::array<Letter, 10> kLetters{{
    {Function::Heartbeat, "H"},
    {Function::TimeCheck, "T"},
    {Function::TimeSet, "S"},
    {Function::ForcedSet, "F"},
    {Function::Command, "C"},
    {Function::Relay, "X"},
    {Function::None, "-"},
    {Function::Ping, "P"},
    {Function::WakeOnLan, "W"},
    {Function::Shutdown, "D"},
}};

} // namespace

QString function_letter(Function function)
{
    for (const Letter& l : kLetters)
        if (l.function == function)
            return QLatin1String(l.letter);
    // No entry has "?", so function_from_letter turns this text back into none.
    return QStringLiteral("?");
}

std::optional<Function> function_from_letter(const QString& letter)
{
    for (const Letter& l : kLetters)
        if (letter == QLatin1String(l.letter))
            return l.function;
    return std::nullopt;
}

bool is_time_function(Function function)
{
    return function == Function::TimeCheck || function == Function::TimeSet || function == Function::ForcedSet;
}

bool is_module_request(Function function)
{
    return function == Function::Heartbeat || is_time_function(function) || function == Function::Command
        || function == Function::Relay;
}

std::optional<SettingMode> setting_mode_from_number(qint32 number)
{
    // The range 0 to 7 holds exactly the SettingMode enumerators, so the cast always names one.
    if (number >= 0 && number <= 7)
        return SettingMode(number);
    return std::nullopt;
}

std::optional<ControlMode> control_mode_from_number(qint32 number)
{
    if (number >= 1 && number <= 3)
        return ControlMode(number);
    return std::nullopt;
}

std::optional<LinkProtocol> link_protocol_from_number(qint32 number)
{
    // The number 1, which lies between the two protocol numbers, names no protocol.
    if (number == 0)
        return LinkProtocol::Tcp;
    if (number == 2)
        return LinkProtocol::Udp;
    return std::nullopt;
}

std::optional<ClientStatus> client_status_from_number(qint32 number)
{
    switch (number) {
    case -1: return ClientStatus::Inactive;
    case 1: return ClientStatus::Active;
    case 2: return ClientStatus::Passive;
    default: return std::nullopt;
    }
}

std::optional<Function> control_function(const COptions& options) { return function_from_letter(options.ControlFunction()); }

void set_control_function(COptions& options, Function function) { options.setControlFunction(function_letter(function)); }

std::optional<ControlMode> control_mode(const COptions& options) { return control_mode_from_number(options.ControlMode()); }

void set_control_mode(COptions& options, ControlMode mode) { options.setControlMode(number_of(mode)); }

std::optional<SettingMode> setting_mode(const COptions& options) { return setting_mode_from_number(options.SettingMode()); }

} // namespace rln
