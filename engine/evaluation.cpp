// The end of an accepted exchange: NISTdone evaluates the reply by the
// exchange's function and lets the poll chain go on. A successful time check
// or time setting goes into the client's record, a time-setting record, the
// logs and the record of the last result.
#include "data/common.h"
#include "data/conversion.h"
#include "data/format.h"
#include "data/globals.h"
#include "data/logs.h"
#include "data/options.h"
#include "data/syncs.h"
#include "engine/enginecore.h"
#include "engine/guard.h"
#include "engine/lastresults.h"
#include "timeproto/syncsetting.h"

#include <cstdlib>

namespace rln {

using engine::guarded;

bool EngineCore::setting_status_ok(qint16 status) { return status::is_success(status); }

void EngineCore::NISTdone(const QString& /*key*/)
{
    // The client and the function are the exchange's.
    const Exchange exchange = endingExchange();
    const QString& key = exchange.key;
    set_tree_icon(key, ClientMark::Pass);
    m_exchanges.disarmTimeout();

    const COptions& options = data::gOptions();
    CNISTtimeset& timeset = myTimeset();
    const qint16 status = timeset.SettingStatus();
    const QString nowText = generalDate(now());
    switch (exchange.function) {
    case Function::TimeCheck:
        if (data::gDebug) {
            trace(QStringLiteral("TIME CHECK DONE at ") + nowText + QStringLiteral("."));
            trace(QStringLiteral("Setting Status: ") + QString::number(status));
            trace(QStringLiteral("Difference in sec: ") + formatNumber(timeset.SettingDifferenceSec(), QStringLiteral("0"))
                  + QStringLiteral(" (frac): ") + formatNumber(timeset.SettingDifferenceFrac(), QStringLiteral("#.###")));
        }
        if (setting_status_ok(status))
            eval_time_check();
        else
            log_failure();
        break;
    case Function::TimeSet:
    case Function::ForcedSet:
        trace((exchange.function == Function::TimeSet ? QStringLiteral("TIME SETTING DONE at ")
                                                      : QStringLiteral("FORCED TIME SETTING DONE at "))
              + nowText + QStringLiteral(". Difference: ") + QString::number(timeset.SettingDifferenceSec()));
        if (setting_status_ok(status))
            eval_time_set();
        else if (status == status::NotSettable)
            log_failure(std::nullopt, QStringLiteral("no clock setting made: a time server answered, and its clock "
                                                     "cannot be set from here"));
        else
            log_failure();
        break;
    case Function::Heartbeat:
        if (status == status::HeartbeatOk) {
            trace(QStringLiteral("HEARTBEAT DONE at ") + nowText + QStringLiteral("."));
            if (bFindSvcMod)
                found_service_module(key, true);
            log_action(options, key, QStringLiteral("OK"));
            cClient& last = engine::gLastHeartbeat();
            last.setsKey(key);
            // The address the answer came from, so that a client keyed by
            // name is found by its address as well.
            last.setsIPAddr(exchange.address.isEmpty() ? key : exchange.address);
            last.setdStatusDate(now());
        } else {
            trace(QStringLiteral("HEARTBEAT FAILED at ") + nowText + QStringLiteral("."));
            log_failure();
        }
        break;
    case Function::Command:
        // A transfer stopped at its bounds did not complete the command.
        if (status == status::TransferStopped) {
            log_failure();
        } else if (status == status::CommandNotRun) {
            log_failure(std::nullopt, QStringLiteral("remote command not run: the module refused it or did not confirm it"));
        } else {
            trace(QStringLiteral("REMOTE COMMAND DONE at ") + nowText);
            log_action(options, key, QStringLiteral("OK"));
        }
        break;
    case Function::Relay:
        trace(QStringLiteral("Relay DONE at ") + nowText);
        log_action(options, key, timeset.OmnStatus());
        break;
    default: break;
    }
    finish_exchange();
}

void EngineCore::eval_time_check(const std::optional<QString>& keyArg, CSync* sync)
{
    const Exchange exchange = endingExchange();
    const QString key = keyArg ? *keyArg : exchange.key;
    // The server of the record is the address the exchange went to.
    const QString server = exchange.address;
    const Date checked = now();
    // A remote comparison that is no success measured a difference but did
    // not check the clock: the date of the last check stays, so that the
    // client can become overdue and be warned about.
    const bool counts = !sync || setting_status_ok(sync->SyncStatus());
    const ClientPtr client = m_clients.find(key);

    CSync record;
    float fraction = 0.0f;
    if (sync) {
        // A check by the remote time of day: its whole seconds, and the part
        // of a second that the same comparison measured (the interpreter may
        // still hold a fraction of an earlier exchange that failed).
        record.setSyncDifferenceSec(sync->SyncDifferenceSec());
        if (sync->SyncUseFrac())
            fraction = float(double(sync->SyncSecFrac()) - double(sync->SyncDifferenceSec()));
    } else {
        record.setSyncDifferenceSec(myTimeset().SettingDifferenceSec());
        fraction = myTimeset().SettingDifferenceFrac();
    }
    if (fraction != 0.0f) {
        record.setSyncUseFrac(true);
        record.setSyncSecFrac(fraction);
    }
    const float difference = float(double(record.SyncSecFrac()) + double(record.SyncDifferenceSec()));
    // The check pass of a time setting: the setting that follows is judged
    // by this difference.
    if (counts && exchange.pass == Pass::Check)
        engine::currentRun().measuredKey = key;
    if (client) {
        if (counts)
            client->setdTimeDiffDate(checked);
        client->setsglTimeDiffSec(difference);
        clientChanged(key, ClientValue::TimeCheck);
    }

    record.setSyncLocalTime(now());
    record.setSyncAccuracy(0.0f);
    // A comparison of the remote time that refused the difference keeps its
    // status: it is no "Timecheck OK".
    const qint16 remoteStatus = sync ? sync->SyncStatus() : qint16(status::Accepted);
    record.setSyncStatus(setting_status_ok(remoteStatus) ? qint16(7) : remoteStatus);
    record.setSyncServer(server);

    guarded([&] { log_evaluation(record, key, exchange, false); });

    cClient& last = engine::gLastTimeResult();
    last.setsKey(key);
    last.setnStatus(record.SyncStatus());
    last.setsglTimeDiffSec(difference);

    if (!counts && data::gOptions().SyncWarning())
        guarded([&] { warn_timecheck(key); });
}

void EngineCore::eval_time_set()
{
    const Exchange exchange = endingExchange();
    const QString& key = exchange.key;
    const QString server = exchange.address;
    CNISTtimeset& timeset = myTimeset();
    const ClientPtr client = m_clients.find(key);

    auto record = std::make_shared<CSync>();
    const float fraction = timeset.SettingDifferenceFrac();
    if (fraction != 0.0f) {
        record->setSyncUseFrac(true);
        record->setSyncSecFrac(fraction);
    }
    // The client's previous setting, the base of the drift.
    CSync previous;
    guarded([&] {
        if (!client)
            raiseError(err::InvalidCall);
        const auto seconds = toInt32(roundHalfEven(double(client->uLastSettingDiff())));
        if (!seconds)
            raiseError(err::Overflow);
        previous.setSyncDifferenceSec(*seconds);
        previous.setSyncLocalTime(client->dLastSettingDate());
        previous.setSyncAccuracy(client->uLastSettingAccuracy());
    });
    guarded([&] { Save_Setting(*record, timeset, server); });
    guarded([&] { record->Compare_Sync(previous); });
    guarded([&] { m_syncs.AddSync(record); });

    // The new setting is the client's last: its difference, date and drift
    // are the base of the next drift and go into the client list file.
    const float difference = float(double(timeset.SettingDifferenceSec()) + double(fraction));
    if (client) {
        client->setdLastSettingDate(now());
        client->setuLastSettingDiff(difference);
        client->setuLastSettingAccuracy(record->SyncAccuracy());
        clientChanged(key, ClientValue::Setting);
    }
    bClientsChg = true;

    guarded([&] { log_evaluation(*record, key, exchange, true); });

    cClient& last = engine::gLastTimeResult();
    last.setsKey(key);
    last.setnStatus(record->SyncStatus());
    last.setsglTimeDiffSec(float(double(record->SyncSecFrac()) + double(record->SyncDifferenceSec())));
}

void EngineCore::log_evaluation(const CSync& sync, const QString& key, const Exchange& exchange, bool setting)
{
    // A check by the remote time of day is logged as the time check it is.
    const Function function = setting ? exchange.function : Function::TimeCheck;
    const COptions& options = data::gOptions();
    if (!options.LoggingOn())
        return;
    const QString result = result_text(sync.SyncStatus());
    guarded([&] { PrintSyncBody(sync, key, options.LoggingFileName(), options.LoggingMode()); });
    guarded([&] { PrintActionBody(key, options.LoggingActionFile(), result, function, exchange.operatorArgs); });
    guarded([&] {
        // A completed check goes to the event log's other targets even while
        // the event file is off; a completed setting only with the file on.
        if (setting ? options.LoggingSyncDoneOn() && options.LoggingEvntOn() : options.LoggingSyncDoneOn())
            PrintEvntBody(QStringLiteral("Client ") + key
                              + (setting ? QStringLiteral(": time set complete, ") : QStringLiteral(": time check complete, "))
                              + result,
                          logtype::Information, options.LoggingEvntFileName());
    });
    guarded([&] {
        outcome({setting ? Outcome::Kind::TimeSet : Outcome::Kind::TimeCheck, key, result, sync.SyncDifferenceSec()});
    });
    guarded([&] {
        // The size of the difference counts: a client behind by more than the
        // limit is as far off as one ahead.
        const qint64 size = std::llabs(qint64(sync.SyncDifferenceSec()));
        if (options.LoggingMaxSecOn() && size > qint64(options.LoggingMaxSec()) && options.LoggingEvntOn())
            PrintEvntBody(QStringLiteral("Client ") + key + QStringLiteral(": Time difference of ")
                              + formatNumber(sync.SyncDifferenceSec(), QStringLiteral("0"))
                              + QStringLiteral(" seconds exceeds limit of ") + QString::number(options.LoggingMaxSec())
                              + QStringLiteral(" seconds."),
                          logtype::Warning, options.LoggingEvntFileName());
    });
}

} // namespace rln
