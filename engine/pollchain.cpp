#include "engine/pollchain.h"

#include "data/clients.h"
#include "data/common.h"
#include "data/format.h"
#include "data/globals.h"
#include "data/options.h"
#include "data/timeutil.h"
#include "data/value.h"
#include "engine/exchangestate.h"
#include "engine/pollhooks.h"
#include "platform/clock.h"
#include "platform/folders.h"
#include "platform/winsock.h"
#include "timeproto/enginehost.h"
#include "timeproto/moduleprotocol.h"

#include <cmath>
#include <functional>
#include <vector>

namespace rln {

using engine::gConnectKey;
using engine::gCurrentKey;
using engine::gCurrentProtocol;
using engine::gPollIndex;
using engine::gPollState;
using engine::gSendTick;
using engine::gStartTick;
using engine::gStartTimeText;
using engine::gStopPoll;

namespace {


EngineHost& mainForm()
{
    if (!timeproto::gHostForm)
        raiseError(err::ObjectNotSet);
    return *timeproto::gHostForm;
}

// A statement whose failure is skipped silently.
template <typename Body>
void skipOnError(Body&& body)
{
    try {
        body();
    } catch (const std::exception&) {
        data::gErr.clear();
    }
}

QString clockText(const SYSTEMTIME& t)
{
    return QString::number(t.hour) + QLatin1Char(':') + formatNumber(t.minute, QStringLiteral("0#")) + QLatin1Char(':')
        + formatNumber(t.second, QStringLiteral("0#")) + QLatin1Char('.')
        + formatNumber(t.milliseconds, QStringLiteral("00#"));
}

// The poll steps run one after the other: a step that asks for the next one
// while it runs has it run as soon as it returns.
bool g_inStep = false;
bool g_stepPending = false;

// A single client's run is open from its request to its continuation.
bool g_singleRunOpen = false;

void run_poll_steps(colClients& clients)
{
    if (g_inStep) {
        g_stepPending = true;
        return;
    }
    g_inStep = true;
    struct Leave {
        ~Leave()
        {
            g_inStep = false;
            g_stepPending = false;
        }
    } leave;
    do {
        g_stepPending = false;
        poll_next_client(clients);
    } while (g_stepPending);
}

} // namespace

void ReloadMode(colClients& clients)
{
    const qint32 mode = data::gOptions().ControlMode();
    if (mode != 3)
        g_singleRunOpen = false;
    switch (mode) {
    case 1:
        mainForm().redraw_client_forms();
        trace(QStringLiteral("---Single Client Mode (done)---"));
        break;
    case 2: trace(QStringLiteral("---Manual Mode---")); break;
    case 3:
        trace(QString());
        trace(QStringLiteral("---Polling Mode---"));
        run_poll_steps(clients);
        break;
    default: trace(QStringLiteral("ERROR with ReloadMode value")); break;
    }
    mainForm().setMousePointer(0);
}

void poll_next_client(colClients& clients)
{
    COptions& options = data::gOptions();
    skipOnError([&] { mainForm().setMousePointer(11); });
    QString cf = options.ControlFunction();

    // A time setting of all clients checks each client first and sets it
    // right after its check.
    bool nextClient = true;
    if (cf == QLatin1String("S") && gPollState[1] == 0) {
        gPollState[1] = -1;
        options.setControlFunction(QStringLiteral("T"));
    } else if (gPollState[1] != 0) {
        PauseMs(100);
        if (options.ControlFunction() == QLatin1String("T")) {
            options.setControlFunction(QStringLiteral("S"));
            nextClient = false;
        } else {
            options.setControlFunction(QStringLiteral("T"));
        }
    }

    for (;;) {
        if (nextClient) {
            if (gPollIndex >= clients.Count() || gStopPoll)
                break;
            skipOnError([&] { mainForm().cmdManual().setCaption(QStringLiteral("Stop")); });
            gPollIndex = qint16(gPollIndex + 1);
        }
        nextClient = true;

        const ClientPtr client = clients.Item(qint64(gPollIndex));
        if (!client)
            continue;
        const QString key = client->sKey();
        cf = options.ControlFunction();
        if (key.isEmpty()) {
            trace(QStringLiteral("Skipping empty key client, Name: ") + client->sIPname() + QStringLiteral(", Addr: ")
                  + client->sIPAddr());
            continue;
        }
        bool findModules = false;
        skipOnError([&] { findModules = mainForm().bFindSvcMod; });
        if (!findModules) {
            if (client->nStatus() == -1) {
                trace(QStringLiteral("Poll: Skipping Inactive client: ") + key);
                skipOnError([&] { mainForm().set_tree_icon(key, QStringLiteral("Computer_Skip")); });
                continue;
            }
            const bool served = cf == QLatin1String("P") || (cf == QLatin1String("T") && gPollState[1] == 0);
            if (client->nStatus() == 2 && !served) {
                trace(QStringLiteral("Poll: Skipping Passive client: ") + key);
                skipOnError([&] { mainForm().set_tree_icon(key, QStringLiteral("Computer_Skip")); });
                continue;
            }
        }
        skipOnError([&] { gStartTimeText = utc_time_text(); });
        sending_command(client->sIPAddr(), key, cf, clients);
        return;
    }

    // The end of the poll.
    g_singleRunOpen = false;
    skipOnError([&] { mainForm().cmdManual().setCaption(QStringLiteral("Start")); });
    gStopPoll = false;
    options.setControlMode(2);
    trace(QStringLiteral("...Completed polling of clients."));
    skipOnError([&] { mainForm().redraw_client_forms(); });
    skipOnError([&] { mainForm().setMousePointer(0); });
    skipOnError([&] { mainForm().bFindSvcMod = false; });
    if (gPollState[1] != 0) {
        options.setControlFunction(QStringLiteral("S"));
        gPollState[1] = 0;
    }
}

void check_time(const QString& host, const QString& key, qint16 status)
{
    if (platform::isNTFamily() && status != 1)
        mainForm().GetRemoteTime(host, key);
    else
        mainForm().DoConnect(host, key);
}

void sending_command(const QString& host, const QString& key, const QString& letter, colClients& clients)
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
    g_singleRunOpen = true;
    SYSTEMTIME now{};
    statement([&] {
        gCurrentKey = key;
        now = GetSysTimeUTC();
        trace(QStringLiteral(" Sending command (") + letter + QStringLiteral(") to ") + key + QStringLiteral(" at ")
              + clockText(now));
    });

    // The setting text: the start time and its milliseconds, plus half the
    // client's last round trip for the way to it.
    auto settingText = [&] {
        const ClientPtr client = clients.find(key);
        const double ms = double(now.milliseconds) + (client ? double(client->lContactDelaymsec()) : 0.0) / 2.0;
        trace(QStringLiteral("Millisecond portion: ") + cstr(ms));
        return moduleproto::set_time_text(gStartTimeText, ms);
    };

    if (letter == QLatin1String("-")) {
        trace(QStringLiteral("(no command)"));
        statement([&] { ReloadMode(clients); });
    } else if (letter == QLatin1String("H") || letter == QLatin1String("C") || letter == QLatin1String("X")) {
        statement([&] { mainForm().DoConnect(host, key, options.ControlFuncArgs()); });
    } else if (letter == QLatin1String("P")) {
        statement([&] { mainForm().DoPing(key); });
    } else if (letter == QLatin1String("T")) {
        statement([&] {
            const ClientPtr client = clients.find(key);
            if (!client)
                raiseError(err::InvalidCall);
            check_time(host, key, client->nStatus());
        });
    } else if (letter == QLatin1String("S")) {
        const ClientPtr client = clients.find(key);
        const float diff = client ? client->sglTimeDiffSec() : 0.0f;
        if (std::abs(double(diff)) > double(options.SetMinThreshold()) / 1000.0) {
            statement([&] { mainForm().DoConnect(host, key, settingText()); });
        } else {
            trace(QStringLiteral("...no need for time setting, sec diff: ") + cstrSingle(diff));
            Pause(2);
            statement([&] { ReloadMode(clients); });
        }
    } else if (letter == QLatin1String("F")) {
        statement([&] { mainForm().DoConnect(host, key, settingText()); });
    } else if (letter == QLatin1String("W")) {
        statement([&] { mainForm().DoWOL(host, key, options.ControlFuncArgs()); });
    } else {
        // No request exists for this letter (the shutdown goes out as a
        // remote command from its dialog): the run goes on.
        trace(QStringLiteral("No sending rule for function: ") + letter);
        statement([&] { ReloadMode(clients); });
    }
}

void connect_TCP(const QString& key, const QString& host, platform::WinsockControl& socket, colClients& clients,
                 const std::optional<QString>& args)
{
    COptions& options = data::gOptions();
    auto nowText = [] { return generalDate(now()); };

    // The steps in order; after "no route to host" the one after the failing
    // step runs.
    bool finished = false;
    std::vector<std::function<void()>> steps;
    steps.emplace_back([&] {
        if (socket.State() == platform::sck::Closed)
            return;
        trace(QStringLiteral("------TCP/IP Connection Not yet closed. Waiting"));
        if (!close_client(socket)) {
            trace(nowText() + QStringLiteral("Could not close client"));
            finished = true;
            return;
        }
        trace(QStringLiteral("Client Closed OK"));
        sending_command(host, key, options.ControlFunction(), clients);
        finished = true;
    });
    steps.emplace_back([&] {
        socket.setRemoteHost(key);
        socket.setRemotePort(options.TCPPort());
        socket.setLocalPort(0);
    });
    steps.emplace_back([&] {
        gSendTick = platform::clock::tickCount();
        socket.Connect();
    });
    steps.emplace_back([&] {
        trace(QStringLiteral("<RLN MOD connecting to console ") + socket.RemoteHost() + QStringLiteral(" with Func ")
              + options.ControlFunction());
        trace(QStringLiteral("<   via TCP using port ") + QString::number(socket.RemotePort()));
    });
    steps.emplace_back([&] {
        if (socket.State() == platform::sck::Connected)
            return;
        for (int i = 0; i < 10; ++i) {
            PauseMs(10);
            if (socket.State() == platform::sck::Connected)
                return;
        }
        PauseMs(200);
    });
    steps.emplace_back([&] { socket.SendData(moduleproto::tcp_request(options.ControlFunction(), args.value_or(QString()))); });
    steps.emplace_back([&] { gPollState[2] = 0; });

    for (std::size_t i = 0; i < steps.size() && !finished; ++i) {
        try {
            steps[i]();
        } catch (const std::exception& e) {
            data::takeError(e);
            const qint32 number = data::gErr.number;
            trace(QStringLiteral("Error in connect with  client module: ") + QString::number(number)
                  + QStringLiteral(" Description: ") + data::gErr.description);
            if (number == platform::sckerr::BadState) {
                data::gErr.clear();
                if (socket.State() == platform::sck::Connecting) {
                    trace(QStringLiteral("Still connecting to ") + key + QStringLiteral("...... at ") + nowText());
                    socket.Close();
                    Pause(1);
                }
                return;
            }
            if (number == platform::sckerr::HostUnreachable) {
                data::gErr.clear();
                if (socket.State() == platform::sck::Open) {
                    if (gPollState[2] <= 0) {
                        close_client(socket);
                        gPollState[2] = qint16(gPollState[2] + 1);
                        Pause(10 * gPollState[2]);
                        mainForm().DoConnect(host, key);
                    } else {
                        gPollState[2] = 0;
                    }
                }
                trace(QStringLiteral("   no route to host. Continuing..."));
                continue;
            }
            QString name;
            skipOnError([&] { name = mainForm().Name(); });
            report_error(1, QStringLiteral("Error connecting"), number, name, QStringLiteral("cmdConnect"), 101);
            trace(QStringLiteral("Error connecting") + QString::number(number) + name + QStringLiteral("cmdConnect"));
            if (socket.State() == platform::sck::Open)
                close_client(socket);
            gPollState[2] = 0;
            return;
        }
    }
}

void connect_UDP(const QString& key, const QString& host, platform::WinsockControl& socket, const QString& args)
{
    const COptions& options = data::gOptions();
    try {
        if (!mainForm().do_UDP_start(key)) {
            trace(QStringLiteral("UDP start error."));
            return;
        }
        const bool timeCheck = args == QLatin1String("T") || options.ControlFunction() == QLatin1String("T");
        const QByteArray request = moduleproto::udp_request(options.ControlFunction(), args, timeCheck);
        if (timeCheck)
            trace(QStringLiteral("Sending STNP data via UDP.."));
        gSendTick = platform::clock::tickCount();
        trace(QStringLiteral("Sending string data via UDP.."));
        socket.SendData(request);
    } catch (const std::exception& e) {
        data::takeError(e);
        const qint32 number = data::gErr.number;
        QString name;
        skipOnError([&] { name = mainForm().Name(); });
        report_error(1, QStringLiteral("Error connecting UDP"), number, name, QStringLiteral("DoConnect"), 122);
        trace(QStringLiteral("Error connecting UDP") + QString::number(number) + name + QStringLiteral("DoConnect"));
    }
}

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

bool poll_run_active()
{
    const qint32 mode = data::gOptions().ControlMode();
    return mode == 3 || (mode == 1 && g_singleRunOpen);
}

void install_poll_chain()
{
    engine::PollChainHooks& hooks = engine::pollChain();
    hooks.ReloadMode = [](colClients& clients) { ReloadMode(clients); };
    hooks.sending_command = [](const QString& host, const QString& key, const QString& letter, colClients& clients) {
        sending_command(host, key, letter, clients);
    };
    hooks.run_active = [] { return poll_run_active(); };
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
