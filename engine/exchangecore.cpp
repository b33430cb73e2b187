#include "engine/exchangecore.h"

#include "data/common.h"
#include "data/format.h"
#include "data/globals.h"
#include "data/logs.h"
#include "data/options.h"
#include "data/peertext.h"
#include "engine/pollchain.h"
#include "platform/clock.h"
#include "timeproto/enginehost.h"
#include "timeproto/moduleprotocol.h"

namespace rln {

namespace {

// A socket event must not let an error escape into the event loop: it is
// reported (traced) and the event ends.
template <typename Body>
void eventGuard(const QString& member, Body&& body)
{
    try {
        body();
    } catch (const std::exception& e) {
        data::takeError(e);
        const EngineHost* host = timeproto::gHostForm;
        report_error(1, QStringLiteral("Data arrival error"), data::gErr.number,
                     host ? host->Name() : QString(), member, 123);
    }
}

} // namespace

ExchangeCore::ExchangeCore(Ends& ends, QObject* parent) : QObject(parent), m_ends(ends)
{
    // The time-out repeats until an end of the exchange disarms it.
    m_tmrServer.setSingleShot(false);
    m_tmrServer.setInterval(2000);
    connect(&m_tmrServer, &QTimer::timeout, this, &ExchangeCore::tmrServer_Tick);

    connect(&m_tcpClient, &platform::WinsockControl::dataArrival, this, &ExchangeCore::tcpClient_DataArrival);
    connect(&m_tcpClient, &platform::WinsockControl::closed, this, &ExchangeCore::tcpClient_Close);
    // The trace-only events of the exchange's sockets. A connection that
    // fails sends nothing: its exchange ends through the time-out that was
    // armed before it. Only the service's form traces the connection's
    // coming up, its error and its sending.
    connect(&m_tcpClient, &platform::WinsockControl::connected, this,
            [this] { traceSocketEvent(QStringLiteral("Connection open")); });
    connect(&m_tcpClient, &platform::WinsockControl::connectionRequest, this, [](qint32 id) {
        if (data::gDebug)
            debug_log(QStringLiteral("Connection Request ID: ") + QString::number(id));
    });
    connect(&m_tcpClient, &platform::WinsockControl::error, this,
            [this] { traceSocketEvent(QStringLiteral("Client Connection Error")); });
    connect(&m_tcpClient, &platform::WinsockControl::sendProgress, this, [this](qint64 sent, qint64 remaining) {
        traceSocketEvent(QStringLiteral("Connection SendProgress, bytes: ") + QString::number(sent)
                         + QStringLiteral(" BytesRemaining: ") + QString::number(remaining));
    });
    connect(&m_tcpClient, &platform::WinsockControl::sendComplete, this,
            [this] { traceSocketEvent(QStringLiteral("Connection Send Complete")); });

    // A reply is taken only from where the request went.
    m_winsockUDP.setAcceptOnlyFromRemote(true);
    connect(&m_winsockUDP, &platform::WinsockControl::dataArrival, this, &ExchangeCore::winsockUDP_DataArrival);
    connect(&m_winsockUDP, &platform::WinsockControl::error, this, [] {
        if (data::gDebug)
            debug_log(QStringLiteral("winsockUDP Connection Error"));
    });
    connect(&m_winsockUDP, &platform::WinsockControl::foreignDatagram, this, [](const QString& address, quint16 port) {
        debug_log(QStringLiteral("UDP datagram from ") + address + QLatin1Char(':') + QString::number(port)
                  + QStringLiteral(" ignored: the request went elsewhere"));
    });
}

Exchange& ExchangeCore::begin(Exchange exchange)
{
    if (exchange.address.isEmpty())
        exchange.address = exchange.key;
    ++m_turns;
    ++m_serial;
    m_open = std::move(exchange);
    m_gathered.clear();
    m_arriving = false;
    return *m_open;
}

void ExchangeCore::end()
{
    ++m_turns;
    m_tmrServer.stop();
    if (m_open)
        m_last = std::move(m_open);
    m_open.reset();
    m_gathered.clear();
    m_arriving = false;
}

void ExchangeCore::armTimeout(int ms)
{
    m_tmrServer.setInterval(ms);
    m_tmrServer.start();
}

bool ExchangeCore::replyOpen() const
{
    return m_open && m_open->requestSent && m_open->protocol == LinkProtocol::Tcp;
}

void ExchangeCore::tcpClient_DataArrival(qint64 /*bytesTotal*/)
{
    eventGuard(QStringLiteral("tcpClient_DataArrival"), [this] {
        if (!replyOpen()) {
            // No exchange of this socket is open: what comes is read and dropped.
            const QByteArray stray = m_tcpClient.GetData();
            trace(QStringLiteral(">ClientData arrived: _") + peer_text(stray)
                  + QStringLiteral("_ with no exchange open: dropped"));
            close_client(m_tcpClient);
            return;
        }
        takeTcpBytes();
    });
}

void ExchangeCore::takeTcpBytes()
{
    const QByteArray bytes = m_tcpClient.GetData();
    if (bytes.isEmpty())
        return;
    if (!m_arriving) {
        m_arriving = true;
        m_open->address = m_tcpClient.RemoteHostIP().isEmpty() ? m_open->address : m_tcpClient.RemoteHostIP();
        m_ends.replyArriving(*m_open, platform::clock::tickCount());
        if (!m_open)
            return;
    }
    if (m_gathered.size() + bytes.size() > moduleproto::kMaxReplyBytes) {
        // A module that never ends its reply must not fill the memory.
        trace(QStringLiteral("Reply from ") + m_open->key + QStringLiteral(" longer than ")
              + QString::number(moduleproto::kMaxReplyBytes) + QStringLiteral(" bytes: connection closed"));
        m_gathered.clear();
        close_client(m_tcpClient);
        m_ends.replyFailed();
        return;
    }
    m_gathered += bytes;
    if (moduleproto::reply_complete(m_open->function, m_gathered)) {
        completeTcp();
        return;
    }
    // A reply that keeps coming (a command's output) keeps its exchange
    // alive: the reply time counts from its latest bytes.
    if (m_tmrServer.isActive())
        m_tmrServer.start();
}

void ExchangeCore::traceSocketEvent(const QString& line) const
{
    if (m_tracesSocketEvents && data::gDebug)
        debug_log(line);
}

void ExchangeCore::tcpClient_Close()
{
    eventGuard(QStringLiteral("tcpClient_Close"), [this] {
        traceSocketEvent(QStringLiteral("Connection Closed"));
        if (!replyOpen())
            return;
        // The module closed: what it sent is its whole reply. Without any,
        // the time-out ends the exchange.
        takeTcpBytes();
        if (m_open && !m_gathered.isEmpty())
            completeTcp();
    });
}

void ExchangeCore::completeTcp()
{
    ++m_turns;
    m_tmrServer.stop();
    Exchange& exchange = *m_open;
    const QString text = QString::fromLatin1(m_gathered);
    m_gathered.clear();
    // The peer's text, bounded and with its control characters blanked: it
    // cannot flood the trace nor write lines of its own.
    // Made only for a trace that is written (the local port costs a system call).
    if (data::gDebug)
        trace(QStringLiteral(">ClientData arrived: _") + peer_text(text) + QStringLiteral("_ from ") + exchange.key
              + QStringLiteral(" on local port ") + QString::number(m_tcpClient.LocalPort()));
    close_client(m_tcpClient);
    m_ends.replyArrived(exchange, text);
}

void ExchangeCore::winsockUDP_DataArrival(qint64 /*bytesTotal*/)
{
    eventGuard(QStringLiteral("winsockUDP_DataArrival"), [this] {
        if (!m_open || !m_open->requestSent || m_open->protocol != LinkProtocol::Udp) {
            m_winsockUDP.GetData();
            trace(QStringLiteral("UDP datagram with no exchange open: dropped"));
            return;
        }
        m_tmrServer.stop();
        const qint32 tick = platform::clock::tickCount();
        m_ends.replyArriving(*m_open, tick);
        if (!m_open)
            return;
        Exchange& exchange = *m_open;
        debug_log((data::gOptions().ServerType() == 2 ? QStringLiteral("Relayed from: ") : QStringLiteral("Reply from: "))
                  + m_winsockUDP.RemoteHost() + QStringLiteral("\r\n"));
        m_roundTrip = float(ticks_since_send(exchange, tick));
        trace(QStringLiteral("Round-trip Connection took ") + formatNumber(m_roundTrip, QStringLiteral("0"))
              + QStringLiteral(" milliseconds"));
        const float leg = m_roundTrip / 2000.0f;
        trace(QStringLiteral("One leg of connection took ") + formatNumber(leg, QStringLiteral("0.000"))
              + QStringLiteral(" seconds"));
        if (leg > 1.0f) {
            // Too late to measure a time by: the exchange fails as if nothing came.
            trace(QStringLiteral("Excessive trip time (>1sec). Retry."));
            m_ends.replyFailed();
            return;
        }
        const QByteArray datagram = m_winsockUDP.GetData();
        if (!m_winsockUDP.RemoteHostIP().isEmpty())
            exchange.address = m_winsockUDP.RemoteHostIP();
        close_client(m_winsockUDP);
        m_ends.replyArrived(exchange, datagram);
    });
}

void ExchangeCore::tmrServer_Tick()
{
    if (replyOpen() && (!m_gathered.isEmpty() || m_tcpClient.State() != platform::sck::Closed)) {
        const quint64 turn = m_turns;
        const qsizetype before = m_gathered.size();
        // Bytes that reached the socket before this tick came in time, even
        // when the tick's event is handled before the socket's.
        m_tcpClient.readArrived();
        if (m_turns != turn)
            return;
        takeTcpBytes();
        // The bytes read here ended the reply (or the exchange): nothing is
        // left to time out.
        if (m_turns != turn)
            return;
        // More came than was seen: the module is still sending.
        if (m_open && m_gathered.size() > before)
            return;
        if (m_open && !m_gathered.isEmpty()) {
            // The time-out ends a reply that went silent: what came is the reply.
            completeTcp();
            return;
        }
    }
    m_ends.replyFailed();
}

} // namespace rln
