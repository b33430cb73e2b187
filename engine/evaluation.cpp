// The end of an accepted exchange: NISTdone evaluates the reply by the
// current function and lets the poll chain go on.
//
// Still to come here: the full time-check and time-set evaluations (the
// time-setting records, the logs, the limit warning and the records of the
// last result), the module search's found_service_module and the
// last-heartbeat record. What is built: the dispatch by function, the client's
// measured difference, and the continuation.
#include "data/common.h"
#include "data/format.h"
#include "data/globals.h"
#include "data/options.h"
#include "data/syncs.h"
#include "engine/consoleengine.h"
#include "engine/consoleview.h"
#include "engine/pollchain.h"

namespace rln {

namespace {

void trace(const QString& text)
{
    if (data::gDebug)
        debug_log(text);
}

template <typename Body>
void guarded(Body&& body)
{
    try {
        body();
    } catch (const std::exception&) {
        data::gErr.clear();
    }
}

} // namespace

bool ConsoleEngine::setting_status_ok(qint16 status)
{
    return status == status::Accepted || status == status::DatesDiffer || status == status::UnderMinimum
        || status == status::InSync;
}

void ConsoleEngine::NISTdone(const QString& /*key*/)
{
    // The client is the one on the socket of this exchange.
    const QString key = get_key();
    set_tree_icon(key, QStringLiteral("Computer_Pass"));
    m_tmrServer.stop();

    const COptions& options = data::gOptions();
    const QString letter = options.ControlFunction();
    CNISTtimeset& timeset = myTimeset();
    const qint16 status = timeset.SettingStatus();
    const QString nowText = generalDate(now());
    if (letter == QLatin1String("T")) {
        trace(QStringLiteral("TIME CHECK DONE at ") + nowText + QStringLiteral("."));
        trace(QStringLiteral("Setting Status: ") + QString::number(status));
        trace(QStringLiteral("Difference in sec: ") + formatNumber(timeset.SettingDifferenceSec(), QStringLiteral("0"))
              + QStringLiteral(" (frac): ") + formatNumber(timeset.SettingDifferenceFrac(), QStringLiteral("#.###")));
        if (setting_status_ok(status))
            eval_time_check();
        else
            log_failure();
    } else if (letter == QLatin1String("S") || letter == QLatin1String("F")) {
        trace((letter == QLatin1String("S") ? QStringLiteral("TIME SETTING DONE at ")
                                             : QStringLiteral("FORCED TIME SETTING DONE at "))
              + nowText + QStringLiteral(". Difference: ") + QString::number(timeset.SettingDifferenceSec()));
        if (setting_status_ok(status))
            eval_time_set();
        else
            log_failure();
    } else if (letter == QLatin1String("H")) {
        if (status == status::HeartbeatOk) {
            trace(QStringLiteral("HEARTBEAT DONE at ") + nowText + QStringLiteral("."));
            log_action(options, key, QStringLiteral("OK"));
        } else {
            trace(QStringLiteral("HEARTBEAT FAILED at ") + nowText + QStringLiteral("."));
            log_failure();
        }
    } else if (letter == QLatin1String("C")) {
        // A transfer stopped at its bounds did not complete the command.
        if (status == status::TransferStopped) {
            log_failure();
        } else {
            trace(QStringLiteral("REMOTE COMMAND DONE at ") + nowText);
            log_action(options, key, QStringLiteral("OK"));
        }
    } else if (letter == QLatin1String("X")) {
        trace(QStringLiteral("Relay DONE at ") + nowText);
        log_action(options, key, timeset.OmnStatus());
    }

    releaseTimeset();
    ReloadMode(m_clients);
}

void ConsoleEngine::eval_time_check(const std::optional<QString>& keyArg, CSync* sync)
{
    const QString key = keyArg ? *keyArg : get_key();
    const Date checked = now();
    ClientPtr client;
    guarded([&] {
        client = m_clients.find(key);
        if (!client)
            raiseError(err::InvalidCall);
        client->setdTimeDiffDate(checked);
    });
    guarded([&] {
        m_view.setNodeText(QStringLiteral("valtimdt") + key,
                           data::gDisplayDateFmt.isEmpty() ? generalDate(checked) : formatDate(checked, data::gDisplayDateFmt));
    });
    // The whole seconds from the remote time-of-day record when there is
    // one, the fraction always from the interpreter.
    const qint32 seconds = sync ? sync->SyncDifferenceSec() : myTimeset().SettingDifferenceSec();
    const float fraction = myTimeset().SettingDifferenceFrac();
    const float difference = float(double(fraction) + double(seconds));
    guarded([&] {
        if (client)
            client->setsglTimeDiffSec(difference);
    });
    guarded([&] { m_view.setNodeText(QStringLiteral("valtimdf") + key, formatNumber(difference, QStringLiteral("0.0#"))); });
}

void ConsoleEngine::eval_time_set()
{
    // The time-set evaluation (records, drift, client fields, logs) belongs here.
}

} // namespace rln
