// The connectors: how an exchange with one client starts (module request
// over TCP or UDP, ping, remote time of day) and how it ends when no reply
// comes.
#include "data/common.h"
#include "data/format.h"
#include "data/globals.h"
#include "data/options.h"
#include "engine/enginecore.h"
#include "engine/guard.h"
#include "engine/pollchain.h"
#include "platform/clock.h"
#include "timeproto/commandwindow.h"
#include "timeproto/moduleprotocol.h"

#include <algorithm>
#include <functional>
#include <vector>

namespace rln {

using engine::guarded;

namespace {

// How long a module has to answer, over TCP and over UDP (2 s).
// RALLION_REPLY_TIMEOUT_MS lengthens it for runs whose modules answer slowly
// (sanitized builds on a busy machine).
int replyTimeoutMs()
{
    bool ok = false;
    const int ms = qEnvironmentVariableIntValue("RALLION_REPLY_TIMEOUT_MS", &ok);
    return ok && ms > 0 ? ms : 2000;
}

// A TCP connection that is not up at once is given ten pauses of 10 ms and
// then this last one before its request is sent anyway: 300 ms in all.
// RALLION_CONNECT_WAIT_MS lengthens the whole wait, by this last pause,
// where the connection's event comes late (sanitized builds on a busy
// machine).
constexpr qint32 kConnectSteps = 10;
constexpr qint32 kConnectStepMs = 10;
qint32 lastConnectPauseMs()
{
    bool ok = false;
    const int ms = qEnvironmentVariableIntValue("RALLION_CONNECT_WAIT_MS", &ok);
    return std::max(200, ok ? ms - kConnectSteps * kConnectStepMs : 0);
}

QString timeText() { return formatDate(now(), QStringLiteral("hh:nn:ss")); }

} // namespace

void EngineCore::DoConnect(const QString& host, const QString& key, const std::optional<QString>& args)
{
    // The next segment of a file transfer (asked for from inside the reply
    // of the one before) is the exchange it follows with another request:
    // the same command, from the same run or dialog, with its output shown
    // or not. Called by name for anything else, it makes an exchange of the
    // current function of the options, as a run makes its exchanges.
    Exchange exchange;
    const Exchange* open = m_exchanges.current();
    if (open && open->function == Function::Command && open->key == key) {
        exchange = *open;
        exchange.requestSent = false;
        exchange.address.clear();
        exchange.sendTick = 0;
    } else {
        exchange.key = key;
        exchange.function = control_function(data::gOptions()).value_or(Function::None);
        exchange.operatorArgs = args.value_or(QString());
    }
    exchange.host = host;
    exchange.args = args.value_or(QString());
    DoConnect(std::move(exchange));
}

void EngineCore::DoConnect(Exchange exchange)
{
    // From here on the reply time-out ends the exchange if nothing else does.
    Exchange& open = m_exchanges.begin(std::move(exchange));
    m_exchanges.armTimeout(replyTimeoutMs());
    try {
        qint16 protocol = 0;
        if (!open.key.isEmpty()) {
            const ClientPtr client = m_clients.find(open.key);
            if (!client)
                raiseError(err::InvalidCall);
            protocol = client->nClientProtocol();
        }
        const std::optional<LinkProtocol> link = link_protocol_from_number(protocol);
        if (!link) {
            trace(QStringLiteral("Unknown client protocol: ") + QString::number(protocol));
            return;
        }
        open.protocol = *link;
        if (open.protocol == LinkProtocol::Tcp)
            connect_TCP(open, m_clients);
        else
            connect_UDP(open);
    } catch (const std::exception& e) {
        data::takeError(e);
        const qint32 number = data::gErr.number;
        report_error(1, QStringLiteral("Error connecting"), number, Name(), QStringLiteral("DoConnect"), 122);
        trace(QStringLiteral("Error connecting") + QString::number(number) + Name() + QStringLiteral("DoConnect"));
    }
}

void EngineCore::connect_TCP(Exchange& exchange, colClients& clients)
{
    COptions& options = data::gOptions();
    PollRun& run = engine::currentRun();
    platform::WinsockControl& socket = tcpClient();
    auto nowText = [] { return generalDate(now()); };
    // The exchange may be replaced while a step lets events run (a
    // reconnect): the steps work on a copy of what they send.
    const QString key = exchange.key;
    const QString host = exchange.host;
    const Function function = exchange.function;
    const Exchange sent = exchange;
    const quint64 mine = m_exchanges.openSerial();
    // The exchange once more, on a fresh connection: a dialog's as it is, a
    // run's made again by the run (a time setting takes its time anew as it
    // leaves, either way).
    auto sendAgain = [&] {
        if (sent.ownRequest) {
            Exchange again = sent;
            again.requestSent = false;
            again.address.clear();
            DoConnect(std::move(again));
        } else {
            sending_command(host, key, function, clients);
        }
    };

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
        sendAgain();
        finished = true;
    });
    steps.emplace_back([&] {
        socket.setRemoteHost(key);
        socket.setRemotePort(options.TCPPort());
        socket.setLocalPort(0);
    });
    steps.emplace_back([&] {
        if (Exchange* open = m_exchanges.current())
            open->requestSent = true;
        socket.Connect();
    });
    steps.emplace_back([&] {
        // The request goes to the client's module, named by its key.
        trace(QStringLiteral("<RLN MOD connecting to console ") + socket.RemoteHost() + QStringLiteral(" with Func ")
              + function_letter(function));
        trace(QStringLiteral("<   via TCP using port ") + QString::number(socket.RemotePort()));
    });
    steps.emplace_back([&] {
        auto connected = [&] {
            // One already up (loopback) is taken up without a turn of the
            // event loop.
            socket.completeConnection();
            if (socket.State() != platform::sck::Connected)
                return false;
            // The address the request goes to, as the connection reached it.
            if (Exchange* open = m_exchanges.current(); open && !socket.RemoteHostIP().isEmpty())
                open->address = socket.RemoteHostIP();
            return true;
        };
        if (connected())
            return;
        for (qint32 i = 0; i < kConnectSteps; ++i) {
            PauseMs(kConnectStepMs);
            if (connected())
                return;
        }
        PauseMs(lastConnectPauseMs());
        connected();
    });
    steps.emplace_back([&] {
        // A time setting sends the time of this moment, whatever the
        // connecting took; the reply delay counts from here too.
        const QByteArray request = moduleproto::tcp_request(function_letter(function), argument_at_send(sent));
        if (Exchange* open = m_exchanges.current())
            open->sendTick = platform::clock::tickCount();
        socket.SendData(request);
    });
    steps.emplace_back([&] { run.reconnects = 0; });

    for (std::size_t i = 0; i < steps.size() && !finished; ++i) {
        // Events ran in a step (the connection's wait, a close): what took
        // over stopped this exchange and went on its own, on this socket.
        if (stopped(mine)) {
            trace(QStringLiteral("Request to ") + key + QStringLiteral(" not sent: its exchange was stopped"));
            return;
        }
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
                    if (run.reconnects <= 0) {
                        close_client(socket);
                        run.reconnects = qint16(run.reconnects + 1);
                        Pause(10 * run.reconnects);
                        sendAgain();
                    } else {
                        run.reconnects = 0;
                    }
                }
                trace(QStringLiteral("   no route to host. Continuing..."));
                continue;
            }
            report_error(1, QStringLiteral("Error connecting"), number, Name(), QStringLiteral("cmdConnect"), 101);
            trace(QStringLiteral("Error connecting") + QString::number(number) + Name() + QStringLiteral("cmdConnect"));
            if (socket.State() == platform::sck::Open)
                close_client(socket);
            run.reconnects = 0;
            return;
        }
    }
}

void EngineCore::connect_UDP(Exchange& exchange)
{
    try {
        const bool timeCheck = exchange.args == QLatin1String("T") || exchange.function == Function::TimeCheck;
        // An argument that does not fit is refused before the socket is set up.
        QByteArray request = moduleproto::udp_request(function_letter(exchange.function), exchange.args, timeCheck);
        // The start may let events run (a socket still open): the exchange is
        // looked up again after it.
        const Exchange sent = exchange;
        const quint64 mine = m_exchanges.openSerial();
        if (!do_UDP_start(sent.key)) {
            trace(QStringLiteral("UDP start error."));
            return;
        }
        if (stopped(mine)) {
            trace(QStringLiteral("Request to ") + sent.key + QStringLiteral(" not sent: its exchange was stopped"));
            return;
        }
        // A time setting sends the time of this moment, whatever the start took.
        if (sent.setsTimeAtSend)
            request = moduleproto::udp_request(function_letter(sent.function), argument_at_send(sent), timeCheck);
        if (timeCheck)
            trace(QStringLiteral("Sending STNP data via UDP.."));
        if (Exchange* open = m_exchanges.current()) {
            open->sendTick = platform::clock::tickCount();
            open->requestSent = true;
        }
        trace(QStringLiteral("Sending string data via UDP.."));
        winsockUDP().SendData(request);
    } catch (const std::exception& e) {
        data::takeError(e);
        const qint32 number = data::gErr.number;
        report_error(1, QStringLiteral("Error connecting UDP"), number, Name(), QStringLiteral("DoConnect"), 122);
        trace(QStringLiteral("Error connecting UDP") + QString::number(number) + Name() + QStringLiteral("DoConnect"));
    }
}

bool EngineCore::do_UDP_start(const QString& host)
{
    platform::WinsockControl& udp = winsockUDP();
    try {
        if (udp.State() != platform::sck::Closed) {
            trace(QStringLiteral("------UDP port Not yet closed. Waiting"));
            if (!close_client(udp)) {
                trace(generalDate(now()) + QStringLiteral("Could not close UDP client"));
                debug_log(QStringLiteral("could not close UDP connection."));
                return false;
            }
            trace(QStringLiteral("UDP Client Closed OK"));
        }
        udp.setProtocol(platform::sck::UDPProtocol);
        udp.setRemoteHost(host);
        udp.setRemotePort(data::gOptions().TCPPort());
        trace(QStringLiteral("-------Connecting to SNTP (UDP) client ") + host + QStringLiteral(" on port ")
              + QString::number(udp.RemotePort()));
        udp.Bind(0);
        trace(QStringLiteral("Connecting..."));
        // The reply has the module's usual time from here on. Waiting longer
        // gains nothing: a datagram later than two seconds' round trip is
        // refused by its leg time anyway, and a silent client would hold a
        // poll of all clients for the whole wait.
        m_exchanges.armTimeout(replyTimeoutMs());
        return true;
    } catch (const std::exception& e) {
        data::takeError(e);
        trace(QStringLiteral("UDP Connection failure: ") + data::gErr.description);
        data::gErr.clear();
        return false;
    }
}

void EngineCore::tmrServer_Timer()
{
    trace(timeText() + QStringLiteral(": SERVER TIMEOUT: ") + QStringLiteral("0") + QStringLiteral("   "));
    const Exchange exchange = endingExchange();
    platform::WinsockControl& socket = exchange.protocol == LinkProtocol::Udp ? winsockUDP() : tcpClient();
    qint16 state = 0;
    guarded([&] { state = show_socket_state(socket.State()); });
    const quint64 serial = m_exchanges.openSerial();
    // A dialog's command that ends here (no connection, or no answer in
    // time) gets its result line, as one the module refused does.
    const bool showsOutput = m_exchanges.current() && showsCommandOutput(exchange);
    // Over TCP the module was reached when the connection stands; a datagram
    // reaches it once sent.
    const bool reached = exchange.protocol == LinkProtocol::Udp
                             ? exchange.requestSent
                             : state == platform::sck::Connected || state == platform::sck::Closing;

    if (state != platform::sck::Closed) {
        trace(QStringLiteral("No more tries.   "));
        trace(QStringLiteral("TIMEOUT: Closing the connection"));
        trace(formatDate(now(), QStringLiteral("hh:nn:ss ")) + QStringLiteral("Connection with client failed."));
        guarded([&] {
            if (close_client(socket))
                m_exchanges.disarmTimeout();
        });
        guarded([&] { log_failure(); });
    } else {
        trace(formatDate(now(), QStringLiteral("hh:nn:ss ")) + QStringLiteral("Client closed - connection with client failed."));
        m_exchanges.disarmTimeout();
        guarded([&] { log_failure(); });
        guarded([&] {
            if (control_mode(data::gOptions()) == ControlMode::PollAll)
                redraw_client_forms();
        });
    }
    if (showsOutput)
        failCommandWindow(serial, reached ? QStringLiteral("no answer from the module in time")
                                          : QStringLiteral("no connection with the client"));
    // The exchange failed; its interpreter stays until the next evaluation.
    m_exchanges.end();
    guarded([&] { ReloadMode(m_clients); });
}

bool EngineCore::stop_exchange(const QString& reason)
{
    const Exchange* open = m_exchanges.current();
    if (!open)
        return false;
    const quint64 serial = m_exchanges.openSerial();
    // A dialog's command: its window says why it ended there (a run's shows
    // no window for its stop).
    const bool showsOutput = showsCommandOutput(*open);
    trace(timeText() + QStringLiteral(": exchange with ") + open->key + QStringLiteral(" ") + reason);
    platform::WinsockControl& socket = open->protocol == LinkProtocol::Udp ? winsockUDP() : tcpClient();
    m_exchanges.disarmTimeout();
    // Marked first: the close lets events run, and a connector still at work
    // on this exchange must send nothing more for it.
    m_stoppedSerial = serial;
    guarded([&] {
        if (socket.State() != platform::sck::Closed)
            close_client(socket);
    });
    guarded([&] { log_failure(std::nullopt, reason); });
    if (showsOutput)
        failCommandWindow(serial, reason);
    if (m_exchanges.openSerial() == serial)
        m_exchanges.end();
    return true;
}

void EngineCore::failCommandWindow(quint64 serial, const QString& why)
{
    guarded([&] {
        if (m_exchanges.openSerial() == serial && timeproto::gRmtCmdWindow)
            if (CommandOutputWindow* window = timeproto::gRmtCmdWindow())
                window->commandEnded(false, why);
    });
}

bool EngineCore::take_over(const QString& by)
{
    return stop_exchange(QStringLiteral("stopped before it ended: ") + by + QStringLiteral(" took over"));
}

void EngineCore::GetRemoteTime(const QString& host, const QString& key) { m_remote->GetRemoteTime(host, key); }

bool EngineCore::DoPing(const QString& key) { return m_ping.DoPing(key); }

QString EngineCore::get_protocol_name(qint16 code)
{
    switch (code) {
    case 0:
    case 1:
    case 3: return QStringLiteral("TCP");
    case 2:
    case 4: return QStringLiteral("UDP");
    default: trace(QStringLiteral("Unknown format!")); return QString();
    }
}

qint16 EngineCore::show_socket_state(qint16 state) { return rln::show_socket_state(state); }

void EngineCore::set_reuseaddr(platform::WinsockControl& socket, qint32 port)
{
    try {
        socket.Bind(port);
    } catch (const std::exception& e) {
        data::takeError(e);
        trace(QStringLiteral("Error setting SO_REUSEADDR option: ") + QString::number(data::gErr.number));
        data::gErr.clear();
        return;
    }
    if (!socket.setReuseAddress())
        trace(QStringLiteral("Error setting SO_REUSEADDR option: ") + QString::number(socket.lastSystemError()));
}

} // namespace rln
