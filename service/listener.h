#pragma once
// The listener of the module and time-server roles: one socket, tcpServer,
// on ServerPort, a TCP listener or a bound UDP socket as ClientFormat says.
// Over TCP it keeps listening and takes every connection at once; the
// connections are read side by side, each given ListenerIdleSeconds from its
// accept to complete its request, and their complete requests are answered
// one at a time, after which the connection closes.
//
// The socket and the connections are the listener core's
// (engine/listenercore.h): the policy is many connections up to
// ListenerMaxConnections, one request each, and the listening socket keeps
// the connections that wait in its queue across a reset.
//
// The module role answers the console's requests ("H+", "T+", "S+ ...",
// "F+ ...") and sets the clock for an accepted set request before it answers;
// the time-server role answers with its own time line, Daytime, SNTP or the
// Time protocol. Over UDP neither answers the well-known ports of the small
// services (echo, discard, daytime, chargen, time, NTP), so that two servers
// cannot keep each other talking; the SNTP server answers client requests
// only.
#include "engine/listenercore.h"
#include "platform/winsock.h"
#include "engine/logbudget.h"
#include "service/serviceform.h"
#include "service/sntpanswerer.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <climits>

namespace rln::service {

class ServiceListener : public QObject, private ListenerRole {
    Q_OBJECT
public:
    ServiceListener(frmMainVTSynSrvc& form, Role role, QObject* parent = nullptr);
    ~ServiceListener() override;

    platform::WinsockControl& tcpServer() { return m_core.socket(); }

    // Opens the listener on ServerPort (start-up; the options check after a
    // failure).
    void serv_init();
    // Closes the socket and opens it again with the current ClientFormat.
    void reset_server();
    // Closes the socket, in up to five attempts.
    void close_server();
    // The options were read again: the listener's own settings and what
    // the SNTP answerer announces follow them.
    void settings_changed();

    // ---- events of tcpServer ----
    void tcpServer_ConnectionRequest(qint32 requestID);
    void tcpServer_Close();
    void tcpServer_Error(qint32 number, const QString& description);
    void tcpServer_SendComplete();
    void tcpServer_DataArrival(qint64 bytesTotal);

    // ---- the module role ----
    void module_data_arrival();

    // ---- the time-server role ----
    void timeserver_data_arrival();
    // Announces one time request in the trace and the event log.
    void client_requests_time(const QString& ip);
    // receivedNs: when the request arrived, on our clock (ns since the epoch).
    void send_NTP_time(const QByteArray& request);
    // The serving thread answered an SNTP request: it is announced and
    // traced as one answered here.
    void sntp_served(const QByteArray& request, const QByteArray& reply);
    void Send_Time_Time();
    void send_Daytime_time(const QString& pattern);
    // The fraction of the current UTC second.
    float get_fractional_second();

    // The SNTP reply to a request, with `stamp` (a timestamp of
    // ntp_timestamp, 8 bytes) as its reference seconds, receive and transmit
    // time: 48 bytes. A request shorter than 48 bytes raises a run-time
    // error (nothing to copy).
    static QByteArray ntp_reply(const QByteArray& request, const QByteArray& stamp, bool* leapTrace = nullptr);
    // The NTP timestamp of an instant in nanoseconds since the Unix epoch:
    // seconds since 1900, the two fraction bytes of its whole milliseconds
    // and two bytes 0. An instant outside 1900 to 2036-02-07 06:28:15
    // raises Overflow.
    static QByteArray ntp_timestamp(qint64 unixNs);
    // The packet text of the trace: prefix, " [i]" and each byte in hex (the
    // first kTracePacketBytes of them), size.
    static QString trace_packet(const QString& prefix, const QByteArray& data);
    static constexpr qsizetype kTracePacketBytes = 64;

    // Log lines a minute for all senders together: refusals, and the
    // client event log's "requests time" lines (a time server's clients
    // may be many; a flood must not fill the disk). What they hold back is
    // summed up once the minute is over.
    static constexpr int kRefusalLinesPerMinute = ListenerLogBudget::kRefusalLinesPerMinute;
    static constexpr int kRequestLinesPerMinute = 300;

    // How far a module request over TCP is: the letter and "+" make a
    // request; a set request also needs its time text.
    static RequestState module_request_state(const QByteArray& request);
    // Whether a set request's milliseconds field (its fourth), where it has
    // one, is a decimal number, as the console writes it (digits with a
    // sign and a fraction allowed), of less than a day of milliseconds
    // either way. Anything else is refused.
    static bool set_request_milliseconds_readable(const QByteArray& request);
    // Whether an SNTP packet is a client's request (mode 3, version 1 to 4):
    // nothing else is answered.
    static bool sntp_client_request(const QByteArray& packet);
    // Whether a datagram comes from the port of a small service or NTP,
    // which a reply could set talking back.
    static bool small_service_port(quint16 port);
    // Whether a datagram is shaped like a reply of ours (a Time value, a
    // module's answer, an SNTP server packet): answering it could set two
    // of our listeners talking for ever.
    static bool reply_shaped(const QByteArray& datagram);

    // The state trace of the socket; returns the state.
    qint16 show_socket_state(qint16 state);

private:
    // ListenerRole. A connection's close or reset is the core's affair:
    // only the socket's own are the role's.
    void connectionRequest(ListenerCore&, qint32 requestID) override { tcpServer_ConnectionRequest(requestID); }
    void dataArrival(ListenerCore&, qint32) override { tcpServer_DataArrival(0); }
    void peerClosed(ListenerCore&, qint32 index) override
    {
        if (index == 0)
            tcpServer_Close();
    }
    void socketError(ListenerCore&, qint32 index, qint32 number, const QString& description) override
    {
        if (index == 0)
            tcpServer_Error(number, description);
    }
    void sendComplete(ListenerCore&) override { tcpServer_SendComplete(); }
    RequestState judge(const QByteArray& request) const override;
    void request(ListenerCore&, ListenerConnection& connection) override { serveRequest(connection); }
    void connectionExpired(ListenerCore&, const ListenerConnection& connection) override;
    // The core's policy from the listener settings.
    ListenerPolicy policy() const;

    void sendReply(const QByteArray& bytes);
    QString portsText();
    // The trace of an SNTP request (ports and packet), and of the fraction
    // of the second in its reply's receive timestamp (8 bytes).
    void trace_sntp_request(const QByteArray& request);
    void trace_fraction(const QByteArray& stamp);
    void report_ntp_send_error(const std::exception& e);
    // A complete request of a connection: handled by the role, then the
    // connection closes.
    void serveRequest(ListenerConnection& connection);
    void dispatchRequest();
    // Whether a refused request's lines may be written: at most once a
    // minute per sender, and within the listener's budget of refusal lines
    // for all senders; the number of the sender's refusals held back since
    // its last, none to hold this one back too.
    std::optional<int> admitRefusal(const QString& ip);
    // Logs a refused request (trace, event log, system log) as far as
    // admitRefusal lets it.
    void logRefusal(const QString& ip, const QString& text);

    // A date text that changes at most once a second (the Daytime answer,
    // the request caption's time): made once for each second, pattern and
    // set of date conventions, rather than for every connection.
    struct DateText {
        // The clock's second it was made in, and the zone it was made with:
        // while both stay, the local second is the same and the clock
        // needs no conversion to local time.
        qint64 utcSecond = LLONG_MIN;
        int zoneReads = -1;
        quint64 generation = 0;
        QString pattern;
        QString text;
    };
    const QString& dateText(DateText& kept, const QString& pattern);

    frmMainVTSynSrvc& m_form;
    Role m_role;
    // Answers SNTP requests on the socket's serving thread (ClientFormat 2
    // in the time-server role); made before the socket, gone after it.
    SntpAnswerer m_sntp;
    ListenerCore m_core;
    // The request being handled: its bytes, its sender, and the connection
    // to answer on (none over UDP).
    QByteArray m_request;
    QString m_requestIP;
    bool m_requestOverlong = false;
    ListenerConnection* m_peer = nullptr;
    // The reply now sent to m_peer answers its request and ends the connection.
    bool m_replyEnds = false;
    // The connection a time server answers at its accept and lets go.
    platform::PeerSocket* m_answer = nullptr;
    RepeatGate m_refusals;
    // What each minute held back goes into one line once it is over.
    ListenerLogBudget m_refusalLines;
    ListenerLogBudget m_requestLines;
    DateText m_daytimeText;
    DateText m_captionTime;
};

} // namespace rln::service
