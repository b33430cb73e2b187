// The poll chain: one function on one client, or on all clients in turn. A
// run of all clients takes one client per step; only the end of that
// client's exchange (a reply, a failure, a time-out or a skip) moves it on,
// through ReloadMode. Each step makes the exchange of its client from the run
// and hands it to a connector.
#include "data/clients.h"
#include "data/common.h"
#include "data/format.h"
#include "data/globals.h"
#include "data/logfiles.h"
#include "data/logs.h"
#include "data/options.h"
#include "data/timeutil.h"
#include "data/value.h"
#include "engine/enginecore.h"
#include "engine/guard.h"
#include "engine/pollchain.h"
#include "platform/clock.h"
#include "platform/folders.h"
#include "platform/winsock.h"
#include "timeproto/moduleprotocol.h"

#include <cmath>

namespace rln {

using engine::guarded;

namespace {

QString clockText(const SYSTEMTIME& t)
{
    return QString::number(t.hour) + QLatin1Char(':') + formatNumber(t.minute, QStringLiteral("0#")) + QLatin1Char(':')
        + formatNumber(t.second, QStringLiteral("0#")) + QLatin1Char('.')
        + formatNumber(t.milliseconds, QStringLiteral("00#"));
}

// The function a step of the run sends: a time setting of all clients checks
// each client before it sets it.
Function stepFunction(const PollRun& run)
{
    if (!run.twoPass)
        return run.function;
    return run.pass == Pass::Check ? Function::TimeCheck : Function::TimeSet;
}

} // namespace

void EngineCore::ReloadMode(colClients& clients)
{
    PollRun& run = engine::currentRun();
    const std::optional<ControlMode> mode = control_mode(data::gOptions());
    if (mode != ControlMode::PollAll)
        run.singleOpen = false;
    if (mode == ControlMode::OneClient) {
        // A time setting of one client goes on from its check to its setting.
        if (set_after_check(clients)) {
            setMousePointer(0);
            return;
        }
        run.twoPass = false;
        run.pass = Pass::Single;
        redraw_client_forms();
        trace(QStringLiteral("---Single Client Mode (done)---"));
        keepLogFilesOpen(false);  // the run's logs
        runEnded();
        emit runFinished();
    } else if (mode == ControlMode::Idle) {
        trace(QStringLiteral("---Manual Mode---"));
    } else if (mode == ControlMode::PollAll) {
        trace(QString());
        trace(QStringLiteral("---Polling Mode---"));
        run_poll_steps(clients);
    } else {
        trace(QStringLiteral("ERROR with ReloadMode value"));
    }
    setMousePointer(0);
}

bool EngineCore::set_after_check(colClients& clients)
{
    PollRun& run = engine::currentRun();
    const Exchange* ended = m_exchanges.latest();
    if (!run.twoPass || run.pass != Pass::Check || !ended || ended->pass != Pass::Check || ended->fromDialog)
        return false;
    run.pass = Pass::Set;
    if (run.measuredKey != run.singleKey) {
        // The failure of the check is logged already; without a difference
        // there is nothing to judge a setting by.
        trace(QStringLiteral("...no time setting: the time check of ") + run.singleKey + QStringLiteral(" failed"));
        return false;
    }
    sending_command(run.singleHost, run.singleKey, Function::TimeSet, clients);
    return true;
}

void EngineCore::run_poll_steps(colClients& clients)
{
    // A step that asks for the next one while it runs has it run as soon as
    // it returns.
    if (m_inStep) {
        m_stepPending = true;
        return;
    }
    m_inStep = true;
    struct Leave {
        EngineCore& e;
        ~Leave()
        {
            e.m_inStep = false;
            e.m_stepPending = false;
        }
    } leave{*this};
    do {
        m_stepPending = false;
        poll_next_client(clients);
    } while (m_stepPending);
}

void EngineCore::poll_next_client(colClients& clients)
{
    COptions& options = data::gOptions();
    PollRun& run = engine::currentRun();
    guarded([&] { setMousePointer(11); });
    run.clientCount = clients.Count();

    // A time setting of all clients checks each client first and sets it
    // right after its check.
    bool nextClient = true;
    if (run.function == Function::TimeSet && !run.twoPass) {
        run.twoPass = true;
        run.pass = Pass::Check;
    } else if (run.twoPass) {
        PauseMs(100);
        if (run.pass == Pass::Check) {
            run.pass = Pass::Set;
            nextClient = false;
        } else {
            run.pass = Pass::Check;
        }
    }

    for (;;) {
        if (nextClient) {
            if (run.index >= clients.Count() || run.stopRequested)
                break;
            guarded([&] { cmdManual().setCaption(QStringLiteral("Stop")); });
            run.index = qint16(run.index + 1);
        }
        nextClient = true;

        const ClientPtr client = clients.Item(qint64(run.index));
        if (!client)
            continue;
        const QString key = client->sKey();
        const Function function = stepFunction(run);
        if (key.isEmpty()) {
            trace(QStringLiteral("Skipping empty key client, Name: ") + client->sIPname() + QStringLiteral(", Addr: ")
                  + client->sIPAddr());
            continue;
        }
        if (!bFindSvcMod) {
            if (client->nStatus() == number_of(ClientStatus::Inactive)) {
                trace(QStringLiteral("Poll: Skipping Inactive client: ") + key);
                set_tree_icon(key, ClientMark::Skip);
                continue;
            }
            const bool served = function == Function::Ping || (function == Function::TimeCheck && !run.twoPass);
            if (client->nStatus() == number_of(ClientStatus::Passive) && !served) {
                trace(QStringLiteral("Poll: Skipping Passive client: ") + key);
                set_tree_icon(key, ClientMark::Skip);
                continue;
            }
        }
        guarded([&] { run.startTimeText = utc_time_text(); });
        sending_command(client->sIPAddr(), key, function, clients);
        return;
    }

    // The end of the poll.
    run.singleOpen = false;
    run.stopRequested = false;
    run.twoPass = false;
    run.pass = Pass::Single;
    guarded([&] { cmdManual().setCaption(QStringLiteral("Start")); });
    set_control_mode(options, ControlMode::Idle);
    trace(QStringLiteral("...Completed polling of clients."));
    guarded([&] { redraw_client_forms(); });
    guarded([&] { setMousePointer(0); });
    bFindSvcMod = false;
    keepLogFilesOpen(false);  // the run's logs
    runEnded();
    emit runFinished();
}

void EngineCore::check_time(Exchange exchange, qint16 status)
{
    if (platform::isNTFamily() && status != number_of(ClientStatus::Active)) {
        const QString host = exchange.host;
        const QString key = exchange.key;
        // The computer asked for its time is the one at the host address.
        exchange.address = host.isEmpty() ? key : host;
        m_exchanges.begin(std::move(exchange));
        GetRemoteTime(host, key);
    } else {
        DoConnect(std::move(exchange));
    }
}

QString EngineCore::setting_text(const QString& key)
{
    const SYSTEMTIME now = GetSysTimeUTC();
    const ClientPtr client = m_clients.find(key);
    const double ms = double(now.milliseconds) + (client ? double(client->lContactDelaymsec()) : 0.0) / 2.0;
    trace(QStringLiteral("Millisecond portion: ") + cstr(ms));
    return moduleproto::set_time_text(utc_time_text(now), ms);
}

QString EngineCore::argument_at_send(const Exchange& exchange)
{
    if (!exchange.setsTimeAtSend)
        return exchange.args;
    const QString args = setting_text(exchange.key);
    if (Exchange* open = m_exchanges.current())
        open->args = args;
    return args;
}

void EngineCore::sending_command(const QString& host, const QString& key, Function function, colClients& clients)
{
    // Each statement: an error is traced and the next statement runs.
    auto statement = [](auto&& body) {
        try {
            body();
        } catch (const std::exception& e) {
            data::takeError(e);
            trace(QStringLiteral("Error sending_command: ") + QString::number(data::gErr.number) + QStringLiteral(" Desc: ")
                  + data::gErr.description);
            data::gErr.clear();
        }
    };
    const COptions& options = data::gOptions();
    PollRun& run = engine::currentRun();
    run.singleOpen = true;
    run.currentKey = key;
    const QString letter = function_letter(function);
    statement([&] {
        // The trace's text is made only for a trace that is written.
        if (data::gDebug)
            trace(QStringLiteral(" Sending command (") + letter + QStringLiteral(") to ") + key + QStringLiteral(" at ")
                  + clockText(GetSysTimeUTC()));
    });

    Exchange exchange;
    exchange.key = key;
    exchange.host = host;
    exchange.function = function;
    exchange.pass = run.twoPass ? run.pass : Pass::Single;
    exchange.operatorRequest = run.operatorRequest;
    // The run's argument is read here, once, as its exchange is made: what
    // the reply's handling and the logs read is the exchange's.
    const QString runArgs = options.ControlFuncArgs();
    exchange.operatorArgs = runArgs;

    switch (function) {
    case Function::None:
        trace(QStringLiteral("(no command)"));
        statement([&] { ReloadMode(clients); });
        break;
    case Function::Heartbeat:
    case Function::Command:
    case Function::Relay:
        if (function != Function::Heartbeat || heartbeatCarriesArgs())
            exchange.args = runArgs;
        else
            exchange.operatorArgs.clear();
        statement([&] { DoConnect(std::move(exchange)); });
        break;
    case Function::Ping:
        m_exchanges.begin(std::move(exchange));
        statement([&] { DoPing(key); });
        break;
    case Function::TimeCheck:
        if (exchange.pass == Pass::Check)
            run.measuredKey.clear();
        statement([&] {
            // A client missing from the directory goes to its module, whose
            // connector reports it and lets the time-out end the step.
            const ClientPtr client = clients.find(key);
            check_time(std::move(exchange), client ? client->nStatus() : number_of(ClientStatus::Active));
        });
        break;
    case Function::TimeSet: {
        const ClientPtr client = clients.find(key);
        if (exchange.pass != Pass::Set) {
            // A time setting of one client: its stored difference may be of
            // no check at all (a client just added) or old (its clock moved
            // since). It is checked first, as a setting of all clients checks
            // each, and set right after by what that check measured.
            trace(QStringLiteral("...checking the time of ") + key + QStringLiteral(" before setting it"));
            run.twoPass = true;
            run.pass = Pass::Check;
            run.singleKey = key;
            run.singleHost = host;
            run.measuredKey.clear();
            exchange.function = Function::TimeCheck;
            exchange.pass = Pass::Check;
            statement([&] {
                check_time(std::move(exchange), client ? client->nStatus() : number_of(ClientStatus::Active));
            });
            break;
        }
        // The client's difference as its check left it: measured by that
        // check, or, when the check failed, the one before. The request
        // carries this console's time, so a setting never sets a wrong one.
        const float diff = client ? client->sglTimeDiffSec() : 0.0f;
        if (std::abs(double(diff)) > double(options.SetMinThreshold()) / 1000.0) {
            exchange.setsTimeAtSend = true;
            statement([&] { DoConnect(std::move(exchange)); });
        } else {
            trace(QStringLiteral("...no need for time setting, sec diff: ") + cstrSingle(diff));
            Pause(2);
            statement([&] { ReloadMode(clients); });
        }
        break;
    }
    case Function::ForcedSet:
        exchange.setsTimeAtSend = true;
        statement([&] { DoConnect(std::move(exchange)); });
        break;
    case Function::WakeOnLan:
        if (offersWakeOnLan()) {
            exchange.args = runArgs;
            m_exchanges.begin(std::move(exchange));
            statement([&] { DoWOL(host, key, runArgs); });
            break;
        }
        trace(QStringLiteral("No sending rule for function: ") + letter);
        statement([&] { ReloadMode(clients); });
        break;
    case Function::Shutdown:
        if (!offersShutdown()) {
            trace(QStringLiteral("No sending rule for function: ") + letter);
            statement([&] { ReloadMode(clients); });
            break;
        }
        // What the Shutdown dialog sends, opened on the argument stored with
        // the function: "Windows" and the exit options that argument ticks
        // ("Windows" alone when it ticks none), as a remote command whose
        // output nobody reads; its result is logged as the dialog's is.
        exchange.function = Function::Command;
        exchange.args = moduleproto::shutdown_argument_of(runArgs);
        exchange.operatorArgs = exchange.args;
        exchange.ownRequest = true;
        exchange.showOutput = false;
        if (exchange.args != runArgs)
            trace(QStringLiteral("Shutdown argument \"") + runArgs + QStringLiteral("\" sent as \"") + exchange.args
                  + QLatin1Char('"'));
        statement([&] { DoConnect(std::move(exchange)); });
        break;
    }
}

void EngineCore::dialog_exchange(Function function, const QString& client, const QString& args, bool showOutput,
                                 const QString& takenOverBy)
{
    // One transport holds one exchange: the one still open ends here with
    // its line, rather than being forgotten by this one's begin.
    take_over(takenOverBy);
    Exchange exchange;
    exchange.key = client;
    exchange.host = client;
    exchange.function = function;
    exchange.args = args;
    exchange.operatorArgs = args;
    exchange.fromDialog = true;
    exchange.ownRequest = true;
    exchange.showOutput = showOutput;
    exchange.operatorRequest = engine::newOperatorRequest();
    switch (function) {
    case Function::TimeCheck: {
        const ClientPtr known = m_clients.find(client);
        check_time(std::move(exchange), known ? known->nStatus() : number_of(ClientStatus::Active));
        break;
    }
    case Function::TimeSet:
    case Function::ForcedSet:
        exchange.setsTimeAtSend = true;
        DoConnect(std::move(exchange));
        break;
    default:
        DoConnect(std::move(exchange));
        break;
    }
}

bool EngineCore::poll_run_active() const
{
    const std::optional<ControlMode> mode = control_mode(data::gOptions());
    return mode == ControlMode::PollAll || (mode == ControlMode::OneClient && engine::currentRun().singleOpen);
}

// ---- the socket helpers -------------------------------------------------------

bool close_client(platform::WinsockControl& socket)
{
    try {
        for (int round = 0; round < 5; ++round) {
            socket.Close();
            if (socket.State() == platform::sck::Closed)
                return true;
            PauseMs(100);
            if (socket.State() == platform::sck::Closed)
                return true;
            Pause(2);
        }
        return socket.State() == platform::sck::Closed;
    } catch (const std::exception& e) {
        data::takeError(e);
        trace(QStringLiteral("error closing client: ") + QString::number(data::gErr.number) + QStringLiteral(" Desc: ")
              + data::gErr.description);
        data::gErr.clear();
        return false;
    }
}

qint16 show_socket_state(qint16 state)
{
    if (!data::gDebug)
        return state;
    QString text;
    switch (state) {
    case 0: text = QStringLiteral(" 0   Default. Closed"); break;
    case 1: text = QStringLiteral("1   Open"); break;
    case 2: text = QStringLiteral(" 2   Listening"); break;
    case 3: text = QStringLiteral(" 3   Connection pending"); break;
    case 4: text = QStringLiteral(" 4   Resolving host"); break;
    case 5: text = QStringLiteral(" 5   Host resolved"); break;
    case 6: text = QStringLiteral(" 6   Connecting"); break;
    case 7: text = QStringLiteral(" 7   Connected"); break;
    case 8: text = QStringLiteral(" 8   Peer is closing the connection"); break;
    case 9: text = QStringLiteral(" 9   Error"); break;
    default: text = QStringLiteral(" UNKNOWN"); break;
    }
    debug_log(QStringLiteral("State [") + formatDate(now(), QStringLiteral("hh:nn:ss")) + QStringLiteral("]: ") + text);
    return state;
}

} // namespace rln
