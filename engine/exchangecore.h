#pragma once
// The transport of the one exchange that is open at a time: the TCP and UDP
// sockets, the reply time-out, and the reading of a reply as a whole.
//
// A TCP reply is gathered until the module closes the connection, the reply
// is whole by its own form (moduleproto::reply_complete), or the time-out
// ends it: then what has come is the reply, and a time-out with nothing
// gathered is the failure. The time-out counts from the request and, once
// the reply has begun, from its latest bytes: a reply that keeps coming
// (a long command's output) is not cut, one that goes silent ends. A reply may not grow past kMaxReplyBytes; one that
// does fails. A UDP reply is one datagram, from the address the request went
// to; a round trip of more than two seconds (a leg time over one second) makes
// it a failure as if nothing had come. A TCP connection that does not come up
// (refused, no such host, unreachable) sends nothing, and the time-out ends
// its exchange.
//
// The meaning of the reply is the owner's: ExchangeCore hands it over through
// Ends, with the exchange it belongs to.
#include "engine/exchange.h"
#include "platform/winsock.h"
#include "timeproto/nisttimeset.h"

#include <QByteArray>
#include <QObject>
#include <QTimer>
#include <optional>

namespace rln {

class ExchangeCore : public QObject {
    Q_OBJECT

public:
    // Where an exchange ends.
    class Ends {
    public:
        virtual ~Ends() = default;
        // The first bytes of a TCP reply (or the datagram) arrived at tick:
        // the reply delay counts from the send tick to here.
        virtual void replyArriving(Exchange& exchange, qint32 tick) = 0;
        // The whole reply: the TCP text or the UDP datagram's bytes. The
        // socket is closed; the exchange stays open until the owner ends it.
        virtual void replyArrived(Exchange& exchange, const TimeReply& reply) = 0;
        // No usable reply: the time-out, a late datagram, a reply too long.
        virtual void replyFailed() = 0;
    };

    explicit ExchangeCore(Ends& ends, QObject* parent = nullptr);

    // The exchange open now; none between exchanges.
    Exchange* current() { return m_open ? &*m_open : nullptr; }
    const Exchange* current() const { return m_open ? &*m_open : nullptr; }
    // The exchange open now or, between exchanges, the one that ran last.
    const Exchange* latest() const { return m_open ? &*m_open : (m_last ? &*m_last : nullptr); }
    // Opens the exchange (the one open before is forgotten): what it gathers
    // from here on is its reply.
    Exchange& begin(Exchange exchange);
    // The exchange ended: the time-out stops and the exchange is forgotten.
    void end();
    // Names the exchange open now (0: none), different for each begin: a
    // connector that let events run sees whether its exchange is still the
    // open one (another may have stopped it and begun its own meanwhile).
    quint64 openSerial() const { return m_open ? m_serial : 0; }

    platform::WinsockControl& tcpClient() { return m_tcpClient; }
    platform::WinsockControl& winsockUDP() { return m_winsockUDP; }
    // The service's form traces its TCP socket's minor events (the
    // connection open, closed, in error, its sending); the console's does not.
    void setTracesSocketEvents(bool on) { m_tracesSocketEvents = on; }

    // The reply time-out (tmrServer): it repeats until an end disarms it.
    QTimer& tmrServer() { return m_tmrServer; }
    void armTimeout(int ms);
    void disarmTimeout() { m_tmrServer.stop(); }

    // What has come of the TCP reply so far.
    const QByteArray& gathered() const { return m_gathered; }
    // The round trip (ms) of the last datagram and its leg time (s).
    float lastRoundTrip() const { return m_roundTrip; }

    // ---- the sockets' events ----
    void tcpClient_DataArrival(qint64 bytesTotal);
    void tcpClient_Close();
    void winsockUDP_DataArrival(qint64 bytesTotal);
    // The time-out's tick: what has come of a TCP reply is the reply;
    // without anything, the exchange failed.
    void tmrServer_Tick();

private:
    void takeTcpBytes();
    void completeTcp();
    bool replyOpen() const;

    Ends& m_ends;
    platform::WinsockControl m_tcpClient;
    platform::WinsockControl m_winsockUDP;
    QTimer m_tmrServer;
    std::optional<Exchange> m_open;
    std::optional<Exchange> m_last;
    quint64 m_serial = 0;
    // The open exchange's TCP reply: gathered bytes, and whether its first
    // bytes have been reported.
    QByteArray m_gathered;
    bool m_arriving = false;
    float m_roundTrip = 0.0f;
    // Counts the begins, ends and completed replies: a step that let a reply
    // run on sees whether that ended its exchange.
    quint64 m_turns = 0;
    bool m_tracesSocketEvents = false;
    void traceSocketEvent(const QString& line) const;
};

} // namespace rln
