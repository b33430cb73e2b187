// The console's listener for heartbeats that client modules send unasked:
// element 0 of the server array listens on the module port; each accepted
// connection is the newest element and unloads the one before it. A
// heartbeat text goes to an interpreter of its own and from there to
// HeartbeatDone, so the exchange that may be running with a client (its
// interpreter, its time-out, the poll chain) is left alone. The listener
// never answers.
#include "data/common.h"
#include "data/format.h"
#include "data/globals.h"
#include "data/logs.h"
#include "data/options.h"
#include "data/settingsstore.h"
#include "engine/consoleengine.h"
#include "engine/consoleview.h"

#include <QTimer>
#include <algorithm>

namespace rln {

namespace {

const QString kOrigin = QStringLiteral("frmMainOmnSrvc");
// The error of a control array element that is not loaded.
constexpr qint32 kNoSuchElement = 340;


QString bindAddress() { return QString::fromLatin1(qgetenv("RALLION_BIND_ADDRESS")); }

bool udpFormat(qint16 format) { return format == 2 || format == 4; }

qint16 errorId(qint16 offset) { return qint16(data::gErrorBase + offset); }

// Reports the pending error of a listener member.
void reportListenerError(const std::exception& e, qint16 severity, const QString& message, const QString& member,
                         qint16 offset)
{
    data::takeError(e);
    report_error(severity, message, data::gErr.number, kOrigin, member, errorId(offset));
}

} // namespace

qint32 ConsoleEngine::heartbeat_idle_msec()
{
    bool ok = false;
    const qint64 v = GetSetting(data::gProgramTitle, QStringLiteral("Settings"), QStringLiteral("HeartbeatIdleMsec"))
                         .trimmed()
                         .toLongLong(&ok);
    return ok ? qint32(std::clamp<qint64>(v, 100, 3600000)) : 5000;
}

platform::WinsockControl* ConsoleEngine::tcpServer(qint16 index) const
{
    const auto it = m_tcpServer.find(index);
    return it == m_tcpServer.end() ? nullptr : it->second;
}

platform::WinsockControl* ConsoleEngine::loadServerElement(qint16 index)
{
    auto* element = new platform::WinsockControl(this);
    m_tcpServer[index] = element;
    using platform::WinsockControl;
    connect(element, &WinsockControl::connectionRequest, this,
            [this, index](qint32 id) { tcpServer_ConnectionRequest(index, id); });
    connect(element, &WinsockControl::dataArrival, this, [this, index](qint64 n) { tcpServer_DataArrival(index, n); });
    connect(element, &WinsockControl::closed, this, [this, index] { tcpServer_Close(index); });
    connect(element, &WinsockControl::error, this,
            [this, index](qint32 number, const QString& description) { tcpServer_Error(index, number, description); });
    connect(element, &WinsockControl::sendProgress, this,
            [this, index](qint64 sent, qint64 remaining) { tcpServer_SendProgress(index, sent, remaining); });
    return element;
}

void ConsoleEngine::unloadServerElement(qint16 index)
{
    const auto it = m_tcpServer.find(index);
    if (it == m_tcpServer.end())
        return;
    platform::WinsockControl* element = it->second;
    m_tcpServer.erase(it);
    // It may be inside one of its own events: it goes once they are done.
    element->disconnect(this);
    element->Close();
    element->deleteLater();
}

void ConsoleEngine::armIdleTimeout(qint16 index)
{
    platform::WinsockControl* element = tcpServer(index);
    if (!element)
        return;
    auto* timer = element->findChild<QTimer*>(QStringLiteral("idle"), Qt::FindDirectChildrenOnly);
    if (!timer) {
        timer = new QTimer(element);
        timer->setObjectName(QStringLiteral("idle"));
        timer->setSingleShot(true);
        connect(timer, &QTimer::timeout, this, [this, index, element] {
            // One silent peer must not keep its connection open for good.
            if (tcpServer(index) != element)
                return;
            debug_log(QStringLiteral("CONSOLE: connection from ") + element->RemoteHostIP()
                      + QStringLiteral(" closed: nothing received for ") + QString::number(heartbeat_idle_msec())
                      + QStringLiteral(" ms"));
            unloadServerElement(index);
        });
    }
    timer->start(heartbeat_idle_msec());
}

void ConsoleEngine::serv_init(qint16 index)
{
    const COptions& options = data::gOptions();
    try {
        if (index == 0 && !tcpServer(0))
            loadServerElement(0);
        platform::WinsockControl* element = tcpServer(index);
        if (!element)
            raiseError(kNoSuchElement, QStringLiteral("Control array element doesn't exist"));
        element->setLocalPort(options.TCPPort());
        element->setRemotePort(options.TCPPort());
        QString name;
        if (udpFormat(options.ClientFormat())) {
            element->setProtocol(platform::sck::UDPProtocol);
            name = QStringLiteral("UDP");
            element->Bind(options.TCPPort(), bindAddress());
        } else {
            element->setProtocol(platform::sck::TCPProtocol);
            name = QStringLiteral("TCP");
            element->Listen();
        }
        trace(QStringLiteral("Service server listening on ") + name + QStringLiteral(" port ")
              + QString::number(element->LocalPort()));
    } catch (const std::exception& e) {
        trace(QStringLiteral("Error init server"));
        reportListenerError(e, 1, QStringLiteral("Can't init server."), QStringLiteral("serv_init"), 25);
    }
}

qint16 ConsoleEngine::next_server_socket(qint16& index)
{
    // At most one connection element at a time; the numbers go round rather
    // than overflow after 32767 connections.
    index = index >= 32767 ? qint16(1) : qint16(index + 1);
    QList<qint16> older;
    for (const auto& [i, element] : m_tcpServer)
        if (i != 0 && i != index)
            older << i;
    unloadServerElement(index);
    loadServerElement(index);
    for (qint16 i : older)
        unloadServerElement(i);
    return index;
}

void ConsoleEngine::tcpServer_ConnectionRequest(qint16 index, qint32 requestID)
{
    try {
        platform::WinsockControl* element = tcpServer(index);
        if (!element)
            raiseError(kNoSuchElement, QStringLiteral("Control array element doesn't exist"));
        trace(QStringLiteral("CONSOLE: Connection Request from ") + element->RemoteHostIP());
        switch (data::gOptions().ClientFormat()) {
        case 0:
            next_server_socket(m_serverIndex);
            trace(QStringLiteral(" TCP, NIST  format"));
            tcpServer(m_serverIndex)->Accept(requestID);
            armIdleTimeout(m_serverIndex);
            break;
        case 2: trace(QStringLiteral(" UDP, STNP format (ERROR)")); break;
        default: trace(QStringLiteral("Connection rquest from unknown client format!")); break;
        }
    } catch (const std::exception& e) {
        trace(QStringLiteral("Error in connection request"));
        reportListenerError(e, 2, QStringLiteral("Bad connection request."), QStringLiteral("ConnectionRequest"), 27);
    }
}

void ConsoleEngine::tcpServer_DataArrival(qint16 index, qint64 /*bytesTotal*/)
{
    try {
        platform::WinsockControl* element = tcpServer(index);
        if (!element)
            raiseError(kNoSuchElement, QStringLiteral("Control array element doesn't exist"));
        QString sender = element->RemoteHostIP();
        record_contact(sender);
        trace(QStringLiteral("CONSOLE: Data Arrival from RLN MOD ") + sender);
        const qint16 format = data::gOptions().ClientFormat();
        if (format == 0) {
            trace(QStringLiteral("SERVER  NIST(VT)client, local port: ") + QString::number(element->LocalPort())
                  + QStringLiteral(", remote port: ") + QString::number(element->RemotePort()));
            const QString text = QString::fromLatin1(element->GetData());
            armIdleTimeout(index);
            const qsizetype plus = text.indexOf(QLatin1Char('+'));
            if (sender.isEmpty() && plus >= 0) {
                trace(QStringLiteral("VT Syn, embeded IP check"));
                sender = text.left(plus);
                trace(QStringLiteral(" IP: ") + log_safe_text(sender));
            } else {
                trace(QStringLiteral("CONSOLE: data from RLN MOD ") + sender + QStringLiteral(": _") + log_safe_text(text)
                      + QStringLiteral("_"));
            }
            if (text.startsWith(QLatin1Char('H'))) {
                CNISTtimeset own;
                const UnaskedScope scope(m_unaskedTimeset, &own);
                own.HeartbeatOK(sender, text, this, true);
            }
        } else if (format != 1) {
            trace(QStringLiteral("SERVER Client format error"));
            // Not read as a heartbeat, but not kept either: unread datagrams
            // would pile up for as long as the program runs.
            if (udpFormat(format))
                element->GetData();
        }
    } catch (const std::exception& e) {
        trace(QStringLiteral("Server: Data Arrival Error."));
        reportListenerError(e, 1, QStringLiteral("Server- Data arrival error."), QStringLiteral("DataArrival"), 29);
    }
}

void ConsoleEngine::tcpServer_Close(qint16 index)
{
    if (index == 0) {
        reset_server(0);
        return;
    }
    // A closed connection is released; only the listener listens again.
    trace(QStringLiteral("CONSOLE: connection ") + QString::number(index) + QStringLiteral(" closed"));
    unloadServerElement(index);
}

void ConsoleEngine::tcpServer_Error(qint16 index, qint32 number, const QString& description)
{
    trace(QStringLiteral("Server Winsock Error: ") + QString::number(number) + QStringLiteral("\r\n") + description);
    if (index == 0)
        reset_server(0);
    else
        unloadServerElement(index);
}

void ConsoleEngine::tcpServer_SendProgress(qint16 /*index*/, qint64 /*bytesSent*/, qint64 /*bytesRemaining*/)
{
    if (data::gDebug)
        debug_log(formatDate(nowWithMs(), QStringLiteral("hh:nn:ss")) + QLatin1Char('.')
                  + QString::number(nowWithMs().millisecond()) + QStringLiteral(" SendProgress: "));
}

void ConsoleEngine::reset_server(qint16 index)
{
    trace(QStringLiteral("CONSOLE: Resetting server"));
    if (!close_server(index)) {
        trace(QStringLiteral("reset_server: failed to close connection"));
        return;
    }
    const COptions& options = data::gOptions();
    try {
        platform::WinsockControl* element = tcpServer(index);
        if (!element)
            raiseError(kNoSuchElement, QStringLiteral("Control array element doesn't exist"));
        element->setRemoteHost(options.Servername());
        element->setRemotePort(options.TCPPort());
        element->setLocalPort(options.TCPPort());
        if (udpFormat(options.ClientFormat())) {
            element->setProtocol(platform::sck::UDPProtocol);
            element->Bind(options.TCPPort(), bindAddress());
        } else {
            element->setProtocol(platform::sck::TCPProtocol);
            element->Listen();
            if (element->State() != platform::sck::Listening) {
                trace(QStringLiteral("FAILED TO RESET_SERVER"));
                return;
            }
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

bool ConsoleEngine::close_server(qint16 index)
{
    // The waits let events run: the element is looked up again after each.
    auto closed = [this, index] {
        const platform::WinsockControl* element = tcpServer(index);
        return element && element->State() == platform::sck::Closed;
    };
    for (int attempt = 0; attempt < 5; ++attempt) {
        platform::WinsockControl* element = tcpServer(index);
        if (!element)
            return false;
        element->Close();
        if (closed())
            return true;
        PauseMs(100);
        if (closed())
            return true;
        Pause(2);
    }
    return false;
}

} // namespace rln
