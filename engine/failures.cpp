// The failure handling of an exchange that ended without a usable result:
// the client's failed image, the traces, the records of the outcome, the
// connection event, the action record and, for the time functions, the
// warning about a client whose time has gone unchecked too long. The caller
// continues the chain.
#include "data/common.h"
#include "data/format.h"
#include "data/globals.h"
#include "data/logs.h"
#include "data/options.h"
#include "engine/consoleengine.h"
#include "engine/consoleview.h"
#include "engine/exchangestate.h"
#include "engine/lastresults.h"
#include "engine/warning.h"

namespace rln {

namespace {

// A statement whose failure is skipped; the next one runs.
template <typename Body>
void guarded(Body&& body)
{
    try {
        body();
    } catch (const std::exception&) {
        data::gErr.clear();
    }
}

bool isTimeFunction(const QString& letter)
{
    return letter == QLatin1String("T") || letter == QLatin1String("S") || letter == QLatin1String("F");
}

} // namespace

void ConsoleEngine::log_failure(const std::optional<QString>& keyArg)
{
    QString key;
    guarded([&] {
        if (m_view.nodeCount() > 1) {
            if (keyArg)
                key = *keyArg;
            else if (!engine::gCurrentKey.isEmpty())
                key = engine::gCurrentKey;
            else
                key = get_key();
            set_tree_icon(key, QStringLiteral("Computer_Fail"));
            if (bFindSvcMod)
                found_service_module(key, false);
        } else {
            // No client in the tree: the failure goes under the chosen entry.
            key = m_view.cboClients().text();
        }
    });

    const COptions& options = data::gOptions();
    const QString letter = options.ControlFunction();
    guarded([&] {
        static const QList<QPair<QString, QString>> traces{
            {QStringLiteral("H"), QStringLiteral("HEARTBEAT FAILED at ")},
            {QStringLiteral("P"), QStringLiteral("PING FAILED at ")},
            {QStringLiteral("T"), QStringLiteral("TIME CHECK FAILED at ")},
            {QStringLiteral("S"), QStringLiteral("TIME SETTING FAILED at ")},
            {QStringLiteral("F"), QStringLiteral("FORCED TIME SETTING FAILED at ")},
            {QStringLiteral("C"), QStringLiteral("REMOTE COMMAND FAILED at ")},
            {QStringLiteral("X"), QStringLiteral("Relay FAILED at ")}};
        for (const auto& [code, text] : traces)
            if (letter == code && data::gDebug)
                debug_log(text + generalDate(now()));
        if (isTimeFunction(letter) && options.SyncWarning())
            warn_timecheck(key);
    });
    guarded([&] {
        if (isTimeFunction(letter)) {
            cClient& last = engine::gLastTimeResult();
            last.setsKey(key);
            last.setnStatus(100);
            last.setsglTimeDiffSec(0.0f);
        }
    });
    guarded([&] {
        if (options.LoggingEvntOn() && options.LoggingConnFailOn())
            PrintEvntBody(QStringLiteral("Connection with ") + key + QStringLiteral(" failed."), logtype::Warning,
                          options.LoggingEvntFileName());
    });
    guarded([&] { log_action(options, key, QStringLiteral("Failed")); });
}

void ConsoleEngine::warn_timecheck(const std::optional<QString>& keyArg)
{
    const QString key = keyArg ? *keyArg : get_key();
    UncheckedClientWarning how;
    how.consoleName = m_tcpClient.LocalHostName();
    how.consoleAddress = m_tcpClient.LocalIP();
    how.loading = bLoading;
    warn_unchecked_client(m_clients.Item(key), key, how);
}

} // namespace rln
