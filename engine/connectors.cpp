// The connectors: how an exchange with one client starts (module request,
// ping, remote time of day, Wake-on-LAN) and how it ends when no reply comes.
#include "data/common.h"
#include "data/format.h"
#include "data/globals.h"
#include "data/options.h"
#include "engine/consoleengine.h"
#include "engine/exchangestate.h"
#include "engine/pollchain.h"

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


QString timeText() { return formatDate(now(), QStringLiteral("hh:nn:ss")); }

} // namespace

void ConsoleEngine::DoConnect(const QString& host, const QString& key, const std::optional<QString>& args)
{
    try {
        m_tmrServer.setInterval(2000);
        m_tmrServer.start();
        if (!key.isEmpty()) {
            const ClientPtr client = m_clients.find(key);
            if (!client)
                raiseError(err::InvalidCall);
            gCurrentProtocol = client->nClientProtocol();
        } else {
            gCurrentProtocol = 0;
        }
        // The reply handlers read the text (0) or SNTP (2) reply by it.
        data::gOptions().setServerFormat(gCurrentProtocol);
        gConnectKey = key;
        if (gCurrentProtocol == 0)
            connect_TCP(key, host, m_tcpClient, m_clients, args.value_or(QString()));
        else if (gCurrentProtocol == 2)
            connect_UDP(key, host, m_winsockUDP, args.value_or(QString()));
        else
            trace(QStringLiteral("Unknown client protocol: ") + QString::number(gCurrentProtocol));
    } catch (const std::exception& e) {
        data::takeError(e);
        const qint32 number = data::gErr.number;
        report_error(1, QStringLiteral("Error connecting"), number, Name(), QStringLiteral("DoConnect"), 122);
        trace(QStringLiteral("Error connecting") + QString::number(number) + QStringLiteral("DoConnect"));
    }
}

bool ConsoleEngine::do_UDP_start(const QString& host)
{
    try {
        if (m_winsockUDP.State() != platform::sck::Closed) {
            trace(QStringLiteral("------UDP port Not yet closed. Waiting"));
            if (!close_client(m_winsockUDP)) {
                trace(generalDate(now()) + QStringLiteral("Could not close UDP client"));
                debug_log(QStringLiteral("could not close UDP connection."));
                return false;
            }
            trace(QStringLiteral("UDP Client Closed OK"));
        }
        m_winsockUDP.setProtocol(platform::sck::UDPProtocol);
        m_winsockUDP.setRemoteHost(host);
        m_winsockUDP.setRemotePort(data::gOptions().TCPPort());
        trace(QStringLiteral("-------Connecting to SNTP (UDP) client ") + host + QStringLiteral(" on port ")
              + QString::number(m_winsockUDP.RemotePort()));
        m_winsockUDP.Bind(0);
        trace(QStringLiteral("Connecting..."));
        m_tmrServer.setInterval(30000);
        m_tmrServer.start();
        return true;
    } catch (const std::exception& e) {
        data::takeError(e);
        trace(QStringLiteral("UDP Connection failure: ") + data::gErr.description);
        data::gErr.clear();
        return false;
    }
}

void ConsoleEngine::tmrServer_Timer()
{
    auto statement = [](auto&& body) {
        try {
            body();
        } catch (const std::exception&) {
            data::gErr.clear();
        }
    };
    trace(timeText() + QStringLiteral(": SERVER TIMEOUT: ") + QStringLiteral("0") + QStringLiteral("   "));

    QString key;
    QString protocol;
    statement([&] { key = get_key(); });
    statement([&] {
        const ClientPtr client = m_clients.find(key);
        if (!client)
            raiseError(err::InvalidCall);
        protocol = get_protocol_name(client->nClientProtocol());
    });
    platform::WinsockControl& socket = protocol == QLatin1String("UDP") ? m_winsockUDP : m_tcpClient;
    qint16 state = 0;
    statement([&] { state = show_socket_state(socket.State()); });

    if (state != platform::sck::Closed) {
        trace(QStringLiteral("No more tries.   "));
        trace(QStringLiteral("TIMEOUT: Closing the connection"));
        trace(formatDate(now(), QStringLiteral("hh:nn:ss ")) + QStringLiteral("Connection with client failed."));
        statement([&] {
            if (close_client(socket))
                m_tmrServer.stop();
        });
        statement([&] { log_failure(); });
        statement([&] { ReloadMode(m_clients); });
    } else {
        trace(formatDate(now(), QStringLiteral("hh:nn:ss ")) + QStringLiteral("Client closed - connection with client failed."));
        m_tmrServer.stop();
        statement([&] { log_failure(); });
        statement([&] {
            if (data::gOptions().ControlMode() == 3)
                redraw_client_forms();
        });
        statement([&] { ReloadMode(m_clients); });
    }
}

void ConsoleEngine::GetRemoteTime(const QString& host, const QString& key) { m_remote->GetRemoteTime(host, key); }

bool ConsoleEngine::DoPing(const QString& key) { return m_ping.DoPing(key); }

QString ConsoleEngine::DoWOL(const QString& host, const QString& key, const QString& args)
{
    return m_wol->DoWOL(host, key, args);
}

QString ConsoleEngine::do_WOL(const QString& broadcast, const QString& local, const QString& mac, QString& message)
{
    return m_wol->do_WOL(broadcast, local, mac, message);
}

QString ConsoleEngine::get_protocol_name(qint16 code)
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

qint16 ConsoleEngine::show_socket_state(qint16 state) { return rln::show_socket_state(state); }

void ConsoleEngine::set_reuseaddr(platform::WinsockControl& socket, qint16 port)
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
