// The failure handling of an exchange that ended without a usable result:
// the client's failed mark, the traces, the records of the outcome, the
// connection event, the action record and, for the time functions, the
// warning about a client whose time has gone unchecked too long. The caller
// continues the chain.
#include "data/common.h"
#include "data/format.h"
#include "data/globals.h"
#include "data/logs.h"
#include "data/options.h"
#include "engine/enginecore.h"
#include "engine/guard.h"
#include "engine/lastresults.h"
#include "engine/warning.h"

namespace rln {

using engine::guarded;

namespace {

QString failureTrace(Function function)
{
    switch (function) {
    case Function::Heartbeat: return QStringLiteral("HEARTBEAT FAILED at ");
    case Function::Ping: return QStringLiteral("PING FAILED at ");
    case Function::TimeCheck: return QStringLiteral("TIME CHECK FAILED at ");
    case Function::TimeSet: return QStringLiteral("TIME SETTING FAILED at ");
    case Function::ForcedSet: return QStringLiteral("FORCED TIME SETTING FAILED at ");
    case Function::Command: return QStringLiteral("REMOTE COMMAND FAILED at ");
    case Function::Relay: return QStringLiteral("Relay FAILED at ");
    default: return QString();
    }
}

} // namespace

void EngineCore::log_failure(const std::optional<QString>& keyArg) { record_failure(keyArg, QString(), true); }

void EngineCore::log_failure(const std::optional<QString>& keyArg, const QString& reason)
{
    record_failure(keyArg, reason, true);
}

void EngineCore::log_unreadable_heartbeat(const QString& key, const QString& address)
{
    // The heartbeat's own failure: not the running exchange's function,
    // argument or client, and no failure of a time function.
    guarded([&] {
        set_tree_icon(key, ClientMark::Fail);
        if (bFindSvcMod)
            found_service_module(key, false);
    });
    if (data::gDebug)
        debug_log(failureTrace(Function::Heartbeat) + generalDate(now()));
    const QString sender = key.isEmpty() || key == address ? address : key + QStringLiteral(" (") + address + QLatin1Char(')');
    if (m_unreadableHeartbeatLines.admit(senderKey(address))) {
        const COptions& options = data::gOptions();
        guarded([&] {
            if (options.LoggingEvntOn() && options.LoggingConnFailOn())
                PrintEvntBody(QStringLiteral("Heartbeat from ") + sender + QStringLiteral(" could not be read."),
                              logtype::Warning, options.LoggingEvntFileName());
        });
        // Its client is the sender's address: it is what is sure of a sender
        // whose heartbeat says nothing else.
        guarded([&] {
            if (options.LoggingOn())
                PrintActionBody(address, options.LoggingActionFile(), QStringLiteral("Failed"), Function::Heartbeat, QString());
        });
    }
    guarded([&] { outcome({Outcome::Kind::Failure, key.isEmpty() ? address : key, QStringLiteral("Failed"), 0}); });
}

void EngineCore::record_failure(const std::optional<QString>& keyArg, const QString& reason, bool logged)
{
    const Exchange exchange = endingExchange();
    QString key = keyArg ? *keyArg : exchange.key;
    bool inTree = true;
    guarded([&] {
        inTree = tree_shows_clients();
        key = failure_key(key);
    });
    if (inTree)
        guarded([&] {
            set_tree_icon(key, ClientMark::Fail);
            if (bFindSvcMod)
                found_service_module(key, false);
        });

    const COptions& options = data::gOptions();
    const Function function = exchange.function;
    guarded([&] {
        const QString text = failureTrace(function);
        if (!text.isEmpty() && data::gDebug)
            debug_log(text + generalDate(now()));
        if (is_time_function(function) && options.SyncWarning())
            warn_timecheck(key);
    });
    guarded([&] {
        if (is_time_function(function)) {
            cClient& last = engine::gLastTimeResult();
            last.setsKey(key);
            last.setnStatus(100);
            last.setsglTimeDiffSec(0.0f);
        }
    });
    // A failure held back by its budget leaves the client's marks without
    // its lines.
    if (logged) {
        guarded([&] {
            if (!reason.isEmpty()) {
                trace(QStringLiteral("Client ") + key + QStringLiteral(": ") + reason);
                if (options.LoggingEvntOn())
                    PrintEvntBody(QStringLiteral("Client ") + key + QStringLiteral(": ") + reason, logtype::Warning,
                                  options.LoggingEvntFileName());
            } else if (options.LoggingEvntOn() && options.LoggingConnFailOn()) {
                PrintEvntBody(QStringLiteral("Connection with ") + key + QStringLiteral(" failed."), logtype::Warning,
                              options.LoggingEvntFileName());
            }
        });
        guarded([&] { log_action(options, key, QStringLiteral("Failed")); });
    }
    guarded([&] { outcome({Outcome::Kind::Failure, key, QStringLiteral("Failed"), 0}); });
}

void EngineCore::warn_timecheck(const std::optional<QString>& keyArg)
{
    const QString key = keyArg ? *keyArg : get_key();
    UncheckedClientWarning how;
    how.product = warningProduct();
    how.consoleName = tcpClient().LocalHostName();
    how.consoleAddress = tcpClient().LocalIP();
    how.loading = bLoading;
    warn_unchecked_client(m_clients.Item(key), key, how);
}

} // namespace rln
