// The end of an accepted exchange: NISTdone evaluates the reply by the
// current function and lets the poll chain go on. A successful time check
// or time setting goes into the client's record and tree values, a
// time-setting record, the logs and the record of the last result.
#include "data/common.h"
#include "data/conversion.h"
#include "data/format.h"
#include "data/globals.h"
#include "data/logs.h"
#include "data/options.h"
#include "data/syncs.h"
#include "engine/consoleengine.h"
#include "engine/consoleview.h"
#include "engine/lastresults.h"
#include "engine/pollchain.h"
#include "timeproto/syncsetting.h"

#include <cstdlib>

namespace rln {

namespace {


template <typename Body>
void guarded(Body&& body)
{
    try {
        body();
    } catch (const std::exception&) {
        data::gErr.clear();
    }
}

QString displayDate(Date value)
{
    return data::gDisplayDateFmt.isEmpty() ? generalDate(value) : formatDate(value, data::gDisplayDateFmt);
}

} // namespace

bool ConsoleEngine::setting_status_ok(qint16 status)
{
    return status::is_success(status);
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
            if (bFindSvcMod)
                found_service_module(key, true);
            log_action(options, key, QStringLiteral("OK"));
            cClient& last = engine::gLastHeartbeat();
            last.setsKey(key);
            last.setsIPAddr(key);
            last.setdStatusDate(now());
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
    const QString server = m_tcpClient.RemoteHostIP();
    const Date checked = now();
    // A remote comparison that is no success measured a difference but did
    // not check the clock: the date of the last check stays, so that the
    // client can become overdue and be warned about.
    const bool counts = !sync || setting_status_ok(sync->SyncStatus());
    ClientPtr client;
    guarded([&] {
        client = m_clients.Item(key);
        if (!client)
            raiseError(err::InvalidCall);
        if (counts)
            client->setdTimeDiffDate(checked);
    });
    if (counts)
        guarded([&] { m_view.setNodeText(QStringLiteral("valtimdt") + key, displayDate(checked)); });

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
    guarded([&] {
        if (client)
            client->setsglTimeDiffSec(difference);
    });
    guarded([&] { m_view.setNodeText(QStringLiteral("valtimdf") + key, formatNumber(difference, QStringLiteral("0.0#"))); });

    record.setSyncLocalTime(now());
    record.setSyncAccuracy(0.0f);
    // A comparison of the remote time that refused the difference keeps its
    // status: it is no "Timecheck OK".
    const qint16 remoteStatus = sync ? sync->SyncStatus() : qint16(status::Accepted);
    record.setSyncStatus(setting_status_ok(remoteStatus) ? qint16(7) : remoteStatus);
    record.setSyncServer(server);

    guarded([&] { log_evaluation(record, key, false); });

    cClient& last = engine::gLastTimeResult();
    last.setsKey(key);
    last.setnStatus(record.SyncStatus());
    last.setsglTimeDiffSec(difference);

    if (!counts && data::gOptions().SyncWarning())
        guarded([&] { warn_timecheck(key); });
}

void ConsoleEngine::eval_time_set()
{
    const QString key = get_key();
    const QString server = m_tcpClient.RemoteHostIP();
    CNISTtimeset& timeset = myTimeset();
    const ClientPtr client = m_clients.Item(key);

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

    const Date set = now();
    guarded([&] {
        if (!client)
            raiseError(err::InvalidCall);
        client->setdLastSettingDate(set);
    });
    guarded([&] { m_view.setNodeText(QStringLiteral("valsetdt") + key, displayDate(set)); });
    const float difference = float(double(timeset.SettingDifferenceSec()) + double(fraction));
    guarded([&] {
        if (!client)
            raiseError(err::InvalidCall);
        client->setuLastSettingDiff(difference);
    });
    guarded([&] { m_view.setNodeText(QStringLiteral("valsetdf") + key, formatNumber(difference, QStringLiteral("0.0#"))); });
    guarded([&] {
        if (!client)
            raiseError(err::InvalidCall);
        client->setuLastSettingAccuracy(record->SyncAccuracy());
    });
    guarded([&] {
        m_view.setNodeText(QStringLiteral("valsetac") + key, formatNumber(record->SyncAccuracy(), QStringLiteral("0.#")));
    });
    // The last setting's difference and date are kept in the client list file.
    bClientsChg = true;

    guarded([&] { log_evaluation(*record, key, true); });

    cClient& last = engine::gLastTimeResult();
    last.setsKey(key);
    last.setnStatus(record->SyncStatus());
    last.setsglTimeDiffSec(float(double(record->SyncSecFrac()) + double(record->SyncDifferenceSec())));
}

void ConsoleEngine::log_evaluation(const CSync& sync, const QString& key, bool setting)
{
    const COptions& options = data::gOptions();
    if (!options.LoggingOn())
        return;
    const QString result = result_text(sync.SyncStatus());
    guarded([&] { PrintSyncBody(sync, key, options.LoggingFileName(), options.LoggingMode()); });
    guarded([&] { PrintActionBody(key, options.LoggingActionFile(), result); });
    guarded([&] {
        // A completed check goes to the event log's other targets even while
        // the event file is off; a completed setting only with the file on.
        if (setting ? options.LoggingSyncDoneOn() && options.LoggingEvntOn() : options.LoggingSyncDoneOn())
            PrintEvntBody(QStringLiteral("Client ") + key
                              + (setting ? QStringLiteral(": time set complete, ") : QStringLiteral(": time check complete, "))
                              + result,
                          logtype::Information, options.LoggingEvntFileName());
    });
    guarded([&] { show_data_view(); });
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

void ConsoleEngine::show_data_view()
{
    const bool on = data::gOptions().DisplayGraphData();
    if (on)
        show_data_list();
    else
        m_view.closeDataWindow();
    m_view.setDataWindowChecked(on);
}

} // namespace rln
