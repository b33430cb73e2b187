// The listener for heartbeats that client modules send unasked, on the
// listener core: element 0 listens on the module port; each accepted
// connection is an element of its own, and the connections are read side by
// side, so that no connection, silent or flooding, shuts a module out. A
// heartbeat text goes to an interpreter of its own and from there to
// HeartbeatDone, so the exchange that may be running with a client (its
// interpreter, its time-out, the poll chain) is left alone. The listener
// never answers.
#include "data/common.h"
#include "data/format.h"
#include "data/globals.h"
#include "data/logs.h"
#include "data/options.h"
#include "data/peertext.h"
#include "data/settingsstore.h"
#include "engine/enginecore.h"
#include "timeproto/moduleprotocol.h"

#include <algorithm>

namespace rln {

namespace {

const QString kOrigin = QStringLiteral("frmMainOmnSrvc");
// The error of a control array element that is not loaded.
constexpr qint32 kNoSuchElement = 340;

bool udpFormat(qint16 format) { return format == 2 || format == 4; }

qint16 errorId(qint16 offset) { return qint16(data::gErrorBase + offset); }

// Reports the pending error of a listener member.
void reportListenerError(const std::exception& e, qint16 severity, const QString& message, const QString& member,
                         qint16 offset)
{
    data::takeError(e);
    report_error(severity, message, data::gErr.number, kOrigin, member, errorId(offset));
}

[[noreturn]] void noSuchElement() { raiseError(kNoSuchElement, QStringLiteral("Control array element doesn't exist")); }

} // namespace

qint32 EngineCore::heartbeat_idle_msec()
{
    bool ok = false;
    const qint64 v = GetSetting(data::gProgramTitle, QStringLiteral("Settings"), QStringLiteral("HeartbeatIdleMsec"))
                         .trimmed()
                         .toLongLong(&ok);
    return ok ? qint32(std::clamp<qint64>(v, 100, 3600000)) : 5000;
}

ListenerPolicy EngineCore::heartbeat_policy()
{
    ListenerPolicy policy;
    policy.requestMsec = heartbeat_idle_msec();
    // A module sends one heartbeat a connection and closes it: the listener
    // never answers and leaves the closing to the module, but what a peer
    // sends after its heartbeat is read away unread, so that one connection
    // counts once, and the connection goes once its time has run out.
    policy.oneRequest = true;
    policy.closeAfterRequest = false;
    return policy;
}

platform::WinsockControl* EngineCore::tcpServer(qint16 index) { return index == 0 ? &m_heartbeats.socket() : nullptr; }

void EngineCore::serv_init(qint16 index)
{
    const COptions& options = data::gOptions();
    // Every activation of the main window comes here. An element that
    // listens already (or is connected) cannot be initialised again: that
    // error is reported at severity 1, a trace line, and the element with
    // its connections stays as it is.
    try {
        if (index != 0) {
            if (!heartbeatConnection(index))
                noSuchElement();
            // A connection element cannot listen: it is connected.
            throw platform::SocketError(platform::sckerr::InvalidOperation,
                                        platform::socketErrorText(platform::sckerr::InvalidOperation));
        }
        const bool udp = udpFormat(options.ClientFormat());
        m_heartbeats.open(options.TCPPort(), udp);
        trace(QStringLiteral("Service server listening on ") + (udp ? QStringLiteral("UDP") : QStringLiteral("TCP"))
              + QStringLiteral(" port ") + QString::number(m_heartbeats.socket().LocalPort()));
    } catch (const std::exception& e) {
        trace(QStringLiteral("Error init server"));
        reportListenerError(e, 1, QStringLiteral("Can't init server."), QStringLiteral("serv_init"), 25);
    }
}

void EngineCore::tcpServer_ConnectionRequest(qint16 index, qint32 requestID)
{
    try {
        platform::WinsockControl* element = tcpServer(index);
        if (!element)
            noSuchElement();
        trace(QStringLiteral("CONSOLE: Connection Request from ") + element->RemoteHostIP());
        switch (data::gOptions().ClientFormat()) {
        case 0: {
            // The time a connection has for its heartbeat follows the setting.
            if (const qint32 ms = heartbeat_idle_msec(); ms != m_heartbeats.policy().requestMsec) {
                ListenerPolicy policy = m_heartbeats.policy();
                policy.requestMsec = ms;
                m_heartbeats.setPolicy(policy);
            }
            trace(QStringLiteral(" TCP, NIST  format"));
            if (ListenerConnection* connection = m_heartbeats.take(requestID))
                m_heartbeats.readWaiting(*connection);
            break;
        }
        case 2: trace(QStringLiteral(" UDP, STNP format (ERROR)")); break;
        default: trace(QStringLiteral("Connection rquest from unknown client format!")); break;
        }
    } catch (const std::exception& e) {
        trace(QStringLiteral("Error in connection request"));
        reportListenerError(e, 2, QStringLiteral("Bad connection request."), QStringLiteral("ConnectionRequest"), 27);
    }
}

void EngineCore::tcpServer_DataArrival(qint16 index, qint64 /*bytesTotal*/)
{
    try {
        // Element 0 over UDP, or a connection.
        platform::WinsockControl* element = tcpServer(index);
        ListenerConnection* connection = element ? nullptr : heartbeatConnection(index);
        if (!element && !connection)
            noSuchElement();
        QString sender = element ? element->RemoteHostIP() : connection->ip;
        record_contact(sender);
        trace(QStringLiteral("CONSOLE: Data Arrival from RLN MOD ") + sender);
        const qint16 format = data::gOptions().ClientFormat();
        if (format == 0) {
            if (data::gDebug)
                trace(QStringLiteral("SERVER  NIST(VT)client, local port: ")
                      + QString::number(element ? element->LocalPort() : connection->localPort())
                      + QStringLiteral(", remote port: ")
                      + QString::number(element ? element->RemotePort() : connection->remotePort()));
            const QByteArray data = element ? element->GetData() : connection->request;
            const QString text = QString::fromLatin1(data.left(moduleproto::kMaxReplyBytes));
            const qsizetype plus = text.indexOf(QLatin1Char('+'));
            if (sender.isEmpty() && plus >= 0) {
                trace(QStringLiteral("VT Syn, embeded IP check"));
                sender = text.left(plus);
                trace(QStringLiteral(" IP: ") + peer_text(sender));
            } else {
                trace(QStringLiteral("CONSOLE: data from RLN MOD ") + sender + QStringLiteral(": _") + peer_text(text)
                      + QStringLiteral("_"));
            }
            if (text.startsWith(QLatin1Char('H'))) {
                // One heartbeat: what follows it is not read.
                const QString heartbeat = text.left(moduleproto::heartbeat_size(data));
                CNISTtimeset own;
                own.setHeartbeatFlagsRequired(true);
                CNISTtimeset* const previous = m_unaskedTimeset;
                m_unaskedTimeset = &own;
                struct Restore {
                    CNISTtimeset*& slot;
                    CNISTtimeset* value;
                    ~Restore() { slot = value; }
                } restore{m_unaskedTimeset, previous};
                own.HeartbeatOK(sender, heartbeat, this, true);
            }
        } else if (format != 1) {
            trace(QStringLiteral("SERVER Client format error"));
            // Not read as a heartbeat, but not kept either: unread datagrams
            // would pile up for as long as the program runs.
            if (udpFormat(format) && element)
                element->GetData();
        }
    } catch (const std::exception& e) {
        trace(QStringLiteral("Server: Data Arrival Error."));
        reportListenerError(e, 1, QStringLiteral("Server- Data arrival error."), QStringLiteral("DataArrival"), 29);
    }
}

void EngineCore::tcpServer_Close(qint16 index)
{
    if (index == 0) {
        reset_server(0);
        return;
    }
    // A closed connection is released; only the listener listens again.
    trace(QStringLiteral("CONSOLE: connection ") + QString::number(index) + QStringLiteral(" closed"));
    m_heartbeats.release(index);
}

void EngineCore::tcpServer_Error(qint16 index, qint32 number, const QString& description)
{
    trace(QStringLiteral("Server Winsock Error: ") + QString::number(number) + QStringLiteral("\r\n") + description);
    if (index == 0)
        reset_server(0);
    else
        m_heartbeats.release(index);
}

void EngineCore::reset_server(qint16 index)
{
    trace(QStringLiteral("CONSOLE: Resetting server"));
    if (!m_heartbeats.close_element(index)) {
        trace(QStringLiteral("reset_server: failed to close connection"));
        return;
    }
    const COptions& options = data::gOptions();
    try {
        // A connection element, closed, is gone: only element 0 listens again.
        platform::WinsockControl* element = tcpServer(index);
        if (!element)
            noSuchElement();
        element->setRemoteHost(options.Servername());
        m_heartbeats.open(options.TCPPort(), udpFormat(options.ClientFormat()));
        if (!udpFormat(options.ClientFormat()) && element->State() != platform::sck::Listening) {
            trace(QStringLiteral("FAILED TO RESET_SERVER"));
            return;
        }
        if (data::gDebug) {
            const qint16 state = show_socket_state(element->State());
            debug_log(QStringLiteral("Reset_Server: state ") + QString::number(state) + QStringLiteral(" on port ")
                      + QString::number(element->RemotePort()));
        }
    } catch (const std::exception& e) {
        trace(QStringLiteral("Error resetting server"));
        reportListenerError(e, 1, QStringLiteral("Can't reset server."), QStringLiteral("reset_server"), 25);
        Pause(1);
    }
}

bool EngineCore::close_server(qint16 index) { return m_heartbeats.close_element(index); }

} // namespace rln
