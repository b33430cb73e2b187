/*
 * Forwards each poll-chain call to the matching hook in pollChain(). An empty ReloadMode or
 * sending_command hook raises the missing-member error; empty optional hooks fall back to a
 * default: confirm_run allows every run, stop_exchange does nothing, and run_active reads
 * ControlMode.
 */
#include "engine/pollhooks.h"

#include "data/common.h"
#include "data/globals.h"
#include "data/logs.h"
#include "data/options.h"
#include "data/value.h"
#include "timeproto/enginehost.h"

namespace rln::engine {

namespace {
// Never returns, so the hook call after it is not reached with an empty hook.
[[noreturn]] void notFilled(const char* name)
{
    raiseError(kMissingMember, QStringLiteral("Object doesn't support this property or method: ") + QLatin1String(name));
}
} // namespace

void ReloadMode(colClients& clients)
{
    if (!pollChain().ReloadMode)
        notFilled("ReloadMode");
    pollChain().ReloadMode(clients);
}

void sending_command(const QString& host, const QString& key, Function function, colClients& clients)
{
    if (!pollChain().sending_command)
        notFilled("sending_command");
    pollChain().sending_command(host, key, function, clients);
}

bool confirm_run(Function function, const QString& client, const QString& arming)
{
    return !pollChain().confirm_run || pollChain().confirm_run(function, client, arming);
}

void stop_exchange(const QString& reason)
{
    if (pollChain().stop_exchange)
        pollChain().stop_exchange(reason);
}

void shutdown_not_confirmed(const QString& arming)
{
    // With an arming of "E", the text ends "nothing sent (scheduled event E)"; an empty arming
    // adds nothing.
    const QString text = QStringLiteral("Shutdown of all clients not confirmed: nothing sent")
        + (arming.isEmpty() ? QString() : QStringLiteral(" (scheduled event ") + arming + QLatin1Char(')'));
    trace(text);
    PrintEvntBody(text, logtype::Warning, data::gOptions().LoggingEvntFileName());
}

bool run_active()
{
    if (pollChain().run_active)
        return pollChain().run_active();
    // Without a hook, a run counts as active only while ControlMode is 3.
    return data::gOptions().ControlMode() == 3;
}

} // namespace rln::engine
