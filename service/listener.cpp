#include "service/listener.h"

#include "engine/pollchain.h"
#include "data/common.h"
#include "data/conversion.h"
#include "data/format.h"
#include "data/globals.h"
#include "data/localeprofile.h"
#include "data/logs.h"
#include "data/options.h"
#include "data/timeutil.h"
#include "platform/clock.h"
#include "platform/zonefollow.h"
#include "service/listenersettings.h"
#include "timeproto/nisttimeset.h"

#include <QDateTime>
#include <QRegularExpression>
#include <climits>
#include <cmath>
#include <optional>

namespace rln::service {

namespace {

using platform::PeerSocket;
using platform::WinsockControl;
namespace sck = platform::sck;

const QString kOrigin = QStringLiteral("frmMainVTSynSrvc");
const QString kCrLf = QStringLiteral("\r\n");


bool udpFormat(qint16 format) { return format == 2 || format == 4; }

// Reports an error caught in a handler (the error is taken first).
void reportCaught(const std::exception& e, qint16 severity, const QString& text, const QString& procedure, qint16 id)
{
    data::takeError(e);
    report_error(severity, text, data::gErr.number, kOrigin, procedure, id);
}

// The current UTC time as seconds since 1900 (four bytes) and the fraction
// of its second, from one reading of the clock.
struct UtcStamp {
    QByteArray seconds;
    float fraction = 0.0f;
};

} // namespace

ServiceListener::ServiceListener(frmMainVTSynSrvc& form, Role role, QObject* parent)
    : QObject(parent), m_form(form), m_role(role), m_core(*this, policy(), this),
      m_refusalLines(kRefusalLinesPerMinute,
                     {[](const QString& held) {
                          const QString line = QStringLiteral("Refusals held back in the last minute: ") + held;
                          debug_log(line);
                          PrintEvntBodyAlsoToSystemLog(line, logtype::Warning);
                      },
                      // The serving thread holds back its short SNTP requests, once spent.
                      [this] { return m_sntp.takeHeldRefusals(); }, [this](bool hold) { m_sntp.setHoldRefusals(hold); }}),
      m_requestLines(kRequestLinesPerMinute,
                     {[](const QString& held) {
                          const QString line = QStringLiteral("Time requests left out of the event log in the last minute: ")
                              + held;
                          if (data::gDebug)
                              debug_log(line);
                          PrintEvntBody(line, logtype::Information, data::gOptions().LoggingEvntFileName());
                      },
                      // The serving thread tells no more SNTP requests, once spent.
                      [this] { return m_sntp.takeHeldAnnouncements(); },
                      [this](bool hold) { m_sntp.setHoldAnnouncements(hold); }})
{
    // A time server's replies to a burst of datagrams go out together.
    tcpServer().setBatchReplies(role == Role::TimeServer);
    connect(&tcpServer(), &WinsockControl::datagramServed, this, &ServiceListener::sntp_served);
    connect(&tcpServer(), &WinsockControl::replyNotSent, this, [this](qint32 number, const QString& description) {
        report_ntp_send_error(platform::SocketError(number, description));
    });
}

ListenerPolicy ServiceListener::policy() const
{
    ListenerPolicy p;
    p.maxConnections = gListenerSettings().maxConnections;
    p.requestMsec = gListenerSettings().idleSeconds * 1000;
    p.oneRequest = true;
    // A reset keeps the connections that wait to be taken.
    p.holdListener = true;
    return p;
}

RequestState ServiceListener::judge(const QByteArray& request) const
{
    // The time server's own line answers whatever a client sends.
    return m_role == Role::Module ? module_request_state(request) : RequestState::Complete;
}

void ServiceListener::connectionExpired(ListenerCore&, const ListenerConnection& connection)
{
    debug_log(QStringLiteral("Listener: connection from ") + connection.ip + QStringLiteral(" open for ")
              + QString::number(gListenerSettings().idleSeconds) + QStringLiteral(" s, closed"));
}

ServiceListener::~ServiceListener() = default;

// ---- the socket's life -------------------------------------------------------

void ServiceListener::serv_init()
{
    try {
        read_listener_settings();
        const COptions& o = data::gOptions();
        // A socket left open by a failed reset is closed first, so that a
        // new start can succeed.
        m_core.clear();
        m_core.setPolicy(policy());
        tcpServer().Close();
        // SNTP is answered on the socket's own thread; every other format here.
        const bool sntp = m_role == Role::TimeServer && o.ClientFormat() == 2;
        tcpServer().setAnswerer(sntp ? &m_sntp : nullptr);
        m_sntp.setAnnounceRequests(o.LoggingEvntOn() && o.LoggingCliEvntOn());
        m_core.open(o.ServerPort(), udpFormat(o.ClientFormat()));
        trace(QStringLiteral("Service server listening on ") + (m_core.udp() ? QStringLiteral("UDP") : QStringLiteral("TCP"))
              + QStringLiteral(" port ") + QString::number(tcpServer().LocalPort()));
        m_form.bServerError = false;
    } catch (const std::exception& e) {
        trace(QStringLiteral("Error init server"));
        reportCaught(e, 1, QStringLiteral("Can't init server."), QStringLiteral("serv_init"), 25);
        m_form.bServerError = true;
    }
}

void ServiceListener::reset_server()
{
    try {
        trace(m_role == Role::Module ? QStringLiteral(">SVC MOD: Resetting port.") : QStringLiteral("SERVER: Resetting server"));
        m_core.clear();
        close_server();
        m_core.reopen();
        const qint16 state = show_socket_state(tcpServer().State());
        trace(QStringLiteral("Server: ") + QString::number(state));
        m_form.bServerError = false;
    } catch (const std::exception& e) {
        trace(QStringLiteral("Error resetting server"));
        reportCaught(e, 1, QStringLiteral("Can't reset server."), QStringLiteral("reset_server"), 25);
        Pause(1);
        m_form.bServerError = true;
    }
}

void ServiceListener::settings_changed()
{
    read_listener_settings();
    // The bound follows at once; the time a request may take stays until
    // the listener opens again.
    ListenerPolicy p = m_core.policy();
    p.maxConnections = gListenerSettings().maxConnections;
    m_core.setPolicy(p);
    const COptions& o = data::gOptions();
    m_sntp.setAnnounceRequests(o.LoggingEvntOn() && o.LoggingCliEvntOn());
}

void ServiceListener::close_server()
{
    try {
        m_core.close_element(0);
    } catch (const std::exception& e) {
        data::takeError(e);
        trace(QStringLiteral("error closing server: ") + QString::number(data::gErr.number) + QStringLiteral(" Desc: ")
              + data::gErr.description);
        data::gErr.clear();
    }
}

qint16 ServiceListener::show_socket_state(qint16 state) { return rln::show_socket_state(state); }

// ---- events --------------------------------------------------------------------

void ServiceListener::tcpServer_ConnectionRequest(qint32 requestID)
{
    try {
        const QString ip = tcpServer().RemoteHostIP();
        // A busy time server comes here for every connection: no trace
        // text is made unless tracing is on.
        if (m_role == Role::Module)
            trace(QStringLiteral("<SVC MOD: connection request from server..."));
        else if (data::gDebug)
            debug_log(QStringLiteral("SERVER: Connection Request from ") + ip);
        const COptions& o = data::gOptions();
        switch (o.ClientFormat()) {
        case 0:
            trace(QStringLiteral(" TCP, NIST  format"));
            if (ListenerConnection* peer = m_core.take(requestID))
                m_core.readWaiting(*peer);
            break;
        case 1:
        case 3: {
            trace(o.ClientFormat() == 1 ? QStringLiteral(" TCP, Daytime format") : QStringLiteral(" TCP, Time format"));
            // A time server has said all it has to say with its answer: the
            // connection gets it and its end, and is kept by nobody. A module
            // goes on to read the console's request.
            ListenerConnection* peer = nullptr;
            std::optional<PeerSocket> answer;
            if (m_role == Role::Module) {
                peer = m_core.take(requestID);
                if (!peer)
                    break;
                m_peer = peer;
            } else {
                const qintptr fd = tcpServer().TakeConnection(requestID);
                if (fd < 0)
                    break;
                answer.emplace(fd);
                answer->holdAnswerForClose();
                m_answer = &*answer;
            }
            client_requests_time(ip);
            if (o.ClientFormat() == 1)
                send_Daytime_time(o.ServerCustomFormat());
            else
                Send_Time_Time();
            m_peer = nullptr;
            m_answer = nullptr;
            // A module reads the console's request, which may have come
            // with the connection; a time server's connection closes here.
            if (peer)
                m_core.readWaiting(*peer);
            break;
        }
        case 2: trace(QStringLiteral(" UDP, STNP format (ERROR)")); break;
        case 4: trace(QStringLiteral(" UDP, Time format (ERROR)")); break;
        default: trace(QStringLiteral("Connection rquest from unknown client format!")); break;
        }
    } catch (const std::exception& e) {
        m_peer = nullptr;
        m_answer = nullptr;
        trace(QStringLiteral("Error in connection request"));
        reportCaught(e, 2, QStringLiteral("Bad connection request."), QStringLiteral("ConnectionRequest"), 27);
    }
}

void ServiceListener::tcpServer_Close()
{
    if (m_role == Role::Module)
        trace(QStringLiteral(">SVC MOD: server requests close..."));
    reset_server();
}

void ServiceListener::tcpServer_Error(qint32 number, const QString& description)
{
    trace(QStringLiteral("Server Winsock Error: ") + QString::number(number) + kCrLf + description);
    m_form.bServerError = true;
    reset_server();
}

void ServiceListener::tcpServer_SendComplete()
{
    if (data::gDebug)
        debug_log(QStringLiteral(">SVC MOD: SendComplete"));
}

void ServiceListener::tcpServer_DataArrival(qint64)
{
    // Only datagrams come here: connections are read by the core.
    if (tcpServer().Protocol() != sck::UDPProtocol)
        return;
    QByteArray data = tcpServer().GetData();
    // A reply to a small service's port could start an exchange that never
    // ends (an echo answering our answer); inetd's own services refuse them
    // the same way. SNTP clients may send from port 123 and are judged by
    // their mode instead.
    const bool sntp = m_role == Role::TimeServer && data::gOptions().ClientFormat() == 2;
    if (!sntp && small_service_port(tcpServer().SenderPort()))
        return;
    // Another listener's reply gets none: neither a module nor a Time server
    // answers what is shaped like a reply of ours (SNTP judges the mode).
    if (!sntp && reply_shaped(data)) {
        if (data::gDebug)
            debug_log(QStringLiteral("Datagram from ") + tcpServer().RemoteHostIP() + QLatin1Char(':')
                      + QString::number(tcpServer().SenderPort()) + QStringLiteral(" is no request: not answered"));
        return;
    }
    m_requestOverlong = data.size() > ListenerCore::kMaxRequestBytes;
    if (m_requestOverlong)
        data.truncate(ListenerCore::kMaxRequestBytes);
    m_request = std::move(data);
    m_requestIP = tcpServer().RemoteHostIP();
    m_peer = nullptr;
    dispatchRequest();
}

void ServiceListener::serveRequest(ListenerConnection& connection)
{
    // The core lets the connection go once this returns.
    m_request = connection.request;
    m_requestIP = connection.ip;
    m_requestOverlong = connection.overlong;
    m_peer = &connection;
    m_replyEnds = true;
    dispatchRequest();
    m_replyEnds = false;
    m_peer = nullptr;
}

void ServiceListener::dispatchRequest()
{
    if (m_role == Role::Module)
        module_data_arrival();
    else if (m_role == Role::TimeServer)
        timeserver_data_arrival();
}

void ServiceListener::sendReply(const QByteArray& bytes)
{
    if (m_answer)
        m_answer->send(bytes);
    else if (m_peer) {
        m_peer->socket->send(bytes);
        // The one reply to a request ends its connection: the peer gets it
        // and the end now, not after the caption and the traces are made.
        if (m_replyEnds)
            m_peer->socket->close();
    }
    else
        tcpServer().SendData(bytes);
}

RequestState ServiceListener::module_request_state(const QByteArray& request)
{
    const qsizetype plus = request.indexOf('+');
    if (plus < 0)
        return RequestState::Partial;
    const QByteArrayView command(request.constData(), plus);
    if (command != "S" && command != "F")
        return RequestState::Complete;
    // "S+ yy-mm-dd hh:mm:ss ms": whole once the milliseconds came. Anything
    // else is answered when nothing more comes, so that an unreadable
    // request is refused rather than left waiting.
    static const QRegularExpression whole(QStringLiteral("^[SF]\\+ \\S+ \\S+ [+-]?[0-9]+(\\.[0-9]+)?$"));
    return whole.match(QString::fromLatin1(request)).hasMatch() ? RequestState::Complete
                                                                : RequestState::CompleteUnlessMore;
}

bool ServiceListener::set_request_milliseconds_readable(const QByteArray& request)
{
    // The fields as the interpreter splits them, at single blanks, after
    // the zeros that pad a datagram. The console writes the milliseconds
    // as a decimal number, a fraction and a sign allowed; the interpreter
    // reads whatever number a text begins with (hexadecimal "&H", an
    // exponent, "12a" as 12), which no console sends.
    qsizetype end = request.size();
    while (end > 0 && request[end - 1] == '\0')
        --end;
    const QList<QByteArray> fields = request.left(end).split(' ');
    // Without the field the interpreter reads no time at all and refuses.
    if (fields.size() < 4)
        return true;
    const QByteArray& ms = fields[3];
    static const QRegularExpression decimal(QStringLiteral("^[+-]?[0-9]+(\\.[0-9]+)?$"));
    if (!decimal.match(QString::fromLatin1(ms)).hasMatch())
        return false;
    // The console sends the milliseconds of its second plus half a reply's
    // delay: a day of them is far past any it sends. A field beyond the
    // interpreter's single-precision range would be dropped and the whole
    // seconds set all the same.
    constexpr double kDayMs = 86'400'000.0;
    bool ok = false;
    const double value = ms.toDouble(&ok);
    return ok && std::fabs(value) < kDayMs;
}

bool ServiceListener::sntp_client_request(const QByteArray& packet)
{
    return ntp::client_request(packet.constData(), packet.size());
}

bool ServiceListener::small_service_port(quint16 port)
{
    switch (port) {
    case 7:   // echo
    case 9:   // discard
    case 13:  // daytime
    case 19:  // chargen
    case 37:  // time
    case 123: // ntp
        return true;
    default: return false;
    }
}

bool ServiceListener::reply_shaped(const QByteArray& datagram)
{
    if (datagram.size() == 4)
        return true;   // a Time value
    if (datagram.startsWith("OK-") || datagram.startsWith("Server: ") || datagram.startsWith("Unknown")
        || datagram.startsWith("Refused"))
        return true;
    // An SNTP packet of a server (mode 4) or of a broadcast (5), with a
    // stratum an NTP server can have: a console's request padded to 48
    // bytes ("T+" and NULs) has a "+" there.
    if (datagram.size() >= ntp::kPacketBytes) {
        const int mode = quint8(datagram[0]) & 7;
        return (mode == 4 || mode == 5) && quint8(datagram[1]) <= 16;
    }
    return false;
}

std::optional<int> ServiceListener::admitRefusal(const QString& ip)
{
    // A minute that is over is summed up before this line.
    m_refusalLines.endMinuteIfOver();
    // A sender that repeats its refused request cannot flood the logs, nor
    // can many senders together.
    const std::optional<int> held = m_refusals.admit(ip);
    if (!held || !m_refusalLines.admit(senderKey(ip), quint64(*held)))
        return std::nullopt;
    return held;
}

void ServiceListener::logRefusal(const QString& ip, const QString& text)
{
    const std::optional<int> held = admitRefusal(ip);
    if (!held)
        return;
    const QString line = *held == 0 ? text
                                    : text + QStringLiteral(" (") + QString::number(*held)
            + QStringLiteral(" more from this sender in the last minute)");
    debug_log(line);
    // The refusal always reaches the system's log.
    PrintEvntBodyAlsoToSystemLog(line, logtype::Warning);
}

QString ServiceListener::portsText()
{
    return QStringLiteral("Remote: ") + QString::number(tcpServer().RemotePort()) + QStringLiteral(" Local: ")
        + QString::number(tcpServer().LocalPort());
}

// ---- the module role -----------------------------------------------------------

void ServiceListener::module_data_arrival()
{
    try {
        trace(QStringLiteral("<SVC MOD: Data Arrival from server "), true);
        m_form.lblNISTLog.setCaption(QString());
        const QString request = QString::fromLatin1(m_request);
        const QString ip = m_requestIP;
        const qsizetype plus = request.indexOf(QLatin1Char('+'));
        if (plus < 0)
            return;
        const QString command = request.left(plus);
        QString status = QStringLiteral("OK");
        QString action;
        // Every time check comes here: no trace text is made unless tracing is on.
        if (data::gDebug)
            trace(ip + QStringLiteral(" Cmd: ") + peer_text(command));

        if (command == QLatin1String("H")) {
            action = QStringLiteral("Check Heartbeat");
            sendReply("OK-H");
        } else if (command == QLatin1String("T")) {
            action = QStringLiteral("Check client time");
            sendReply("OK-T " + utc_time_text().toLatin1());
        } else if (command == QLatin1String("S") || command == QLatin1String("F")) {
            const bool forced = command == QLatin1String("F");
            action = forced ? QStringLiteral("Force client time") : QStringLiteral("Set client time");
            trace((forced ? QStringLiteral("<Force time strg:_") : QStringLiteral("<Time strg:_")) + peer_text(request)
                  + QLatin1Char('_'));
            // Only a console named in TimeSetConsoles sets this clock, only
            // over TCP unless UDP is allowed (a datagram's sender is not
            // proven), and not while the service is paused; time checks stay
            // open to all.
            QString refusal;
            if (m_form.servicePaused())
                refusal = QStringLiteral("the service is paused");
            else if (!m_peer && !gListenerSettings().timeSetOverUdp)
                refusal = QStringLiteral("set requests over UDP are not allowed (") + kTimeSetOverUdp + QLatin1Char(')');
            else if (!console_may_set_clock(ip))
                refusal = QStringLiteral("the address is not in ") + kTimeSetConsoles;
            else if (m_requestOverlong)
                refusal = QStringLiteral("the request is too long");
            else if (!set_request_milliseconds_readable(m_request))
                refusal = QStringLiteral("its milliseconds are not a decimal number of less than a day");
            if (refusal.isEmpty()) {
                // The reply carries the time from before the setting, and
                // goes out only when the clock was set: a request that could
                // not be read, or a setting that failed, is refused, so that
                // the console logs a failure.
                const QByteArray before = utc_time_text().toLatin1();
                CNISTtimeset t;
                t.System_get_timezone();
                // The whole request, "S+" or "F+" included; the interpreter
                // ends with the form's NISTdone without a key.
                t.DataArrived(request, &m_form);
                if (status::is_success(t.SettingStatus()))
                    sendReply((forced ? "OK-F " : "OK-S ") + before);
                else
                    refusal = QStringLiteral("no setting made: ") + result_text(t.SettingStatus());
            }
            if (!refusal.isEmpty()) {
                status = QStringLiteral("Refused");
                logRefusal(ip, QStringLiteral("Clock setting request from ") + ip + QStringLiteral(" refused: ") + refusal);
                sendReply("Refused");
            }
        } else {
            action = QStringLiteral("Unknown command");
            status = QStringLiteral("Error");
            sendReply("Unknown");
        }

        m_form.lblNISTLog.setCaption(dateText(m_captionTime, QString()) + QStringLiteral(" Request from ") + ip + kCrLf
                                     + kCrLf + action + kCrLf + kCrLf + QStringLiteral("Response: ") + status);
    } catch (const std::exception& e) {
        trace(QStringLiteral("Server: Data Arrival Error."));
        reportCaught(e, 1, QStringLiteral("Server- Data arrival error."), QStringLiteral("DataArrival"), 29);
    }
}

// ---- the time-server role ------------------------------------------------------

void ServiceListener::timeserver_data_arrival()
{
    try {
        const COptions& o = data::gOptions();
        const qint16 format = o.ClientFormat();
        const QByteArray& data = m_request;
        const QString ip = m_requestIP;
        // Only a client's request is answered: a reply to another server's
        // packet would start an exchange without end.
        const bool request = format != 2 || sntp_client_request(data);
        // A request shorter than a packet cannot be answered: its reply
        // fails, and says so, as any other failed reply. A sender that
        // repeats it, or many senders together, cannot flood the logs: the
        // serving thread lets one a minute from each sender come here, and
        // these lines keep to the refusals' budget; it counts the others
        // into the budget's summary of the minute.
        if (request && format == 2 && data.size() < ntp::kPacketBytes && !admitRefusal(ip))
            return;
        // Busy time servers come here for every datagram: no trace text is
        // made unless tracing is on.
        const bool tracing = data::gDebug;
        if (tracing)
            debug_log(QStringLiteral("SERVER: Data Arrival from client "), true);
        if (!request)
            return;
        client_requests_time(ip);
        auto portsLine = [&](const QString& head) {
            if (tracing)
                debug_log(head + QString::number(tcpServer().LocalPort()) + QStringLiteral(", remote port: ")
                          + QString::number(tcpServer().RemotePort()));
        };
        switch (format) {
        case 0: {
            portsLine(QStringLiteral("SERVER  NIST(VT)client, local port: "));
            const QString text = QString::fromLatin1(data);
            if (ip.isEmpty() && text.contains(QLatin1Char('+'))) {
                trace(QStringLiteral("VT Client, embeded IP check"));
                const QString embedded = peer_text(text.left(text.indexOf(QLatin1Char('+'))));
                trace(QStringLiteral(" IP: ") + embedded);
                client_requests_time(embedded);
            }
            sendReply("Server: " + utc_time_text().toLatin1());
            break;
        }
        case 1: break;
        case 2:
            trace_sntp_request(data);
            send_NTP_time(data);
            break;
        case 4:
            portsLine(QStringLiteral("SERVER  Time-UDP client,  local port: "));
            if (tracing)
                debug_log(trace_packet(QStringLiteral("In from Time-UDP client:"), data));
            Send_Time_Time();
            break;
        default: trace(QStringLiteral("SERVER Client format error")); break;
        }
    } catch (const std::exception& e) {
        trace(QStringLiteral("Server: Data Arrival Error."));
        reportCaught(e, 1, QStringLiteral("Server- Data arrival error."), QStringLiteral("DataArrival"), 29);
    }
}

void ServiceListener::client_requests_time(const QString& ip)
{
    try {
        if (data::gDebug)
            debug_log(QStringLiteral("Client: _") + ip + QLatin1Char('_'));
        const COptions& o = data::gOptions();
        if (o.LoggingEvntOn() && o.LoggingCliEvntOn()) {
            if (m_requestLines.admit(senderKey(ip)))
                PrintEvntBody(QStringLiteral("Client") + (ip.isEmpty() ? QString() : QStringLiteral(" at ") + ip)
                                  + QStringLiteral(" requests time."),
                              logtype::Information, o.LoggingEvntFileName());
        }
        if (ip.isEmpty())
            trace(QStringLiteral("SERVER -- MISSING CLIENT IP!"));
    } catch (const std::exception& e) {
        // The request is served all the same.
        data::takeError(e);
        data::gErr.clear();
    }
}

float ServiceListener::get_fractional_second()
{
    const float f = float(platform::clock::utcNow().time().msec()) / 1000.0f;
    trace(QStringLiteral("Fractional second: ") + formatNumber(double(f), QStringLiteral(".###")));
    return f;
}

QByteArray ServiceListener::ntp_timestamp(qint64 unixNs)
{
    QByteArray out(8, Qt::Uninitialized);
    if (!ntp::write_timestamp(unixNs, out.data()))
        raiseError(err::Overflow);
    return out;
}

QByteArray ServiceListener::ntp_reply(const QByteArray& request, const QByteArray& stamp, bool* leapTrace)
{
    if (request.size() < ntp::kPacketBytes || stamp.size() < 8)
        raiseError(err::SubscriptOutOfRange);
    QByteArray reply(ntp::kPacketBytes, Qt::Uninitialized);
    const int leap = ntp::build_reply(request.constData(), stamp.constData(), reply.data());
    if (leap != 0) {
        debug_log(QLatin1String(ntp::leap_line(leap)));
        if (leapTrace)
            *leapTrace = true;
    }
    return reply;
}

void ServiceListener::trace_sntp_request(const QByteArray& request)
{
    if (!data::gDebug)
        return;
    debug_log(QStringLiteral("SERVER SNTP client, local port: ") + QString::number(tcpServer().LocalPort())
              + QStringLiteral(", remote port: ") + QString::number(tcpServer().RemotePort()));
    debug_log(trace_packet(QStringLiteral("In from SNTP client:"), request));
}

void ServiceListener::trace_fraction(const QByteArray& stamp)
{
    if (!data::gDebug)
        return;
    const quint32 fraction = (quint32(quint8(stamp[4])) << 8) | quint8(stamp[5]);
    debug_log(QStringLiteral("Fractional second: ") + formatNumber(double(fraction) / 65536.0, QStringLiteral(".###")));
}

void ServiceListener::send_NTP_time(const QByteArray& request)
{
    try {
        // One reading of the clock, seconds and milliseconds together.
        const QByteArray stamp = ntp_timestamp(platform::clock::nowNsecsSinceEpoch());
        trace_fraction(stamp);
        const QByteArray reply = ntp_reply(request, stamp);
        if (data::gDebug)
            debug_log(QStringLiteral("SERVER NTP Ports:----------") + portsText());
        sendReply(reply);
        if (data::gDebug)
            debug_log(trace_packet(QStringLiteral("SERVER Sent NTP time:"), reply));
    } catch (const std::exception& e) {
        report_ntp_send_error(e);
    }
}

void ServiceListener::report_ntp_send_error(const std::exception& e)
{
    trace(QStringLiteral("Port Error in sending NTP data"));
    reportCaught(e, 3, QStringLiteral("Port Error in sending NTP data."), QStringLiteral("send_NTP_time"), 0);
}

void ServiceListener::sntp_served(const QByteArray& request, const QByteArray& reply)
{
    // The lines of timeserver_data_arrival and send_NTP_time, in their
    // order, for a request the serving thread answered.
    try {
        const bool tracing = data::gDebug;
        if (tracing)
            debug_log(QStringLiteral("SERVER: Data Arrival from client "), true);
        client_requests_time(tcpServer().RemoteHostIP());
        trace_sntp_request(request);
        trace_fraction(reply.mid(32, 8));
        if (const int leap = quint8(request[0]) >> 6; leap != 0)
            debug_log(QLatin1String(ntp::leap_line(leap)));
        if (tracing) {
            debug_log(QStringLiteral("SERVER NTP Ports:----------") + portsText());
            debug_log(trace_packet(QStringLiteral("SERVER Sent NTP time:"), reply));
        }
    } catch (const std::exception& e) {
        trace(QStringLiteral("Server: Data Arrival Error."));
        reportCaught(e, 1, QStringLiteral("Server- Data arrival error."), QStringLiteral("DataArrival"), 29);
    }
}

void ServiceListener::Send_Time_Time()
{
    try {
        const QDateTime utc = platform::clock::utcNow();
        const QTime t = utc.time();
        const QByteArray bytes = m_form.myTimeset().date_to_byte(
            Date::fromParts(utc.date().year(), utc.date().month(), utc.date().day(), t.hour(), t.minute(), t.second()));
        if (data::gDebug)
            debug_log(QStringLiteral("SERVER Time Ports:----------") + portsText());
        sendReply(bytes);
        if (data::gDebug)
            debug_log(trace_packet(QStringLiteral("SERVER Sent Time time:"), bytes));
    } catch (const std::exception& e) {
        trace(QStringLiteral("Port Error in sending Time data"));
        reportCaught(e, 3, QStringLiteral("Port Error in sending Time data."), QStringLiteral("Send_Time_Time"), 0);
    }
}

void ServiceListener::send_Daytime_time(const QString& pattern)
{
    try {
        if (pattern.isEmpty())
            return;
        const QString text = dateText(m_daytimeText, pattern);
        if (data::gDebug)
            debug_log(QStringLiteral("SERVER Daytime Ports:----------") + portsText());
        sendReply(text.toLatin1());
        trace(QStringLiteral("SERVER Sent Daytime time."));
    } catch (const std::exception& e) {
        trace(QStringLiteral("Port Error in sending Daytime data"));
        reportCaught(e, 3, QStringLiteral("Port Error in sending Daytime data."), QStringLiteral("send_Daytime_time"), 0);
    }
}

const QString& ServiceListener::dateText(DateText& kept, const QString& pattern)
{
    const qint64 ms = platform::clock::nowMsecsSinceEpoch();
    const qint64 second = ms >= 0 ? ms / 1000 : (ms - 999) / 1000;
    const int zoneReads = platform::clock::zoneReads();
    const quint64 generation = LocaleProfile::generation();
    if (second != kept.utcSecond || zoneReads != kept.zoneReads || generation != kept.generation
        || pattern != kept.pattern) {
        const Date t = now();
        // No pattern is the general date.
        kept.text = pattern.isEmpty() ? generalDate(t) : formatDate(t, pattern);
        kept.utcSecond = second;
        kept.zoneReads = zoneReads;
        kept.generation = generation;
        kept.pattern = pattern;
    }
    return kept.text;
}

QString ServiceListener::trace_packet(const QString& prefix, const QByteArray& data)
{
    try {
        QString out = prefix;
        const qsizetype shown = std::min(data.size(), kTracePacketBytes);
        for (int i = 0; i < shown; ++i)
            out += QStringLiteral(" [") + QString::number(i) + QLatin1Char(']')
                + QString::number(quint8(data[i]), 16).toUpper();
        if (shown < data.size())
            out += QStringLiteral(" ...");
        return out + QStringLiteral(" <-(Hex) size: ") + QString::number(data.size());
    } catch (const std::exception&) {
        trace(QStringLiteral("trace_packet: array error"));
        return {};
    }
}

} // namespace rln::service
