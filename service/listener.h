#pragma once
// The listener of the module and time-server roles, on the listener core
// (engine/listenercore.h): one socket, tcpServer, on ServerPort, a TCP
// listener or a bound UDP socket as ClientFormat says. Over TCP the listening
// socket takes the connection itself and serves that one peer; the next
// waits in the queue. It listens again when the peer closes, after an error,
// or when the peer stays silent past ListenerIdleSeconds.
//
// The module role answers the console's requests ("H+", "T+", "S+ ...",
// "F+ ...") and sets the clock after an accepted set request; the
// time-server role answers with its own time line, Daytime, SNTP or the Time
// protocol.
#include "engine/listenercore.h"
#include "platform/winsock.h"
#include "service/serviceform.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTimer>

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
    void send_NTP_time(const QByteArray& request, qint64 receivedNs);
    void Send_Time_Time();
    void send_Daytime_time(const QString& pattern);
    // The fraction of the current UTC second.
    float get_fractional_second();

    // The SNTP reply to a request received at `received` and sent at
    // `transmit` (NTP timestamps, 8 bytes each): 48 bytes. Its precision is
    // how finely the clock reads. A request shorter than 48 bytes raises a
    // run-time error (nothing to copy).
    static QByteArray ntp_reply(const QByteArray& request, const QByteArray& received, const QByteArray& transmit,
                                bool* leapTrace = nullptr);
    // The NTP timestamp of an instant in nanoseconds since the Unix epoch:
    // seconds since 1900 and all 32 bits of the fraction, 8 bytes. An
    // instant outside 1900 to 2036-02-07 06:28:15 raises Overflow.
    static QByteArray ntp_timestamp(qint64 unixNs);
    // The packet text of the trace: prefix, " [i]" and each byte in hex, size.
    static QString trace_packet(const QString& prefix, const QByteArray& data);

    // The state trace of the socket; returns the state.
    qint16 show_socket_state(qint16 state);

private:
    // ListenerRole
    void connectionRequest(ListenerCore&, qint32 requestID) override { tcpServer_ConnectionRequest(requestID); }
    void dataArrival(ListenerCore&, qint32) override { tcpServer_DataArrival(0); }
    void peerClosed(ListenerCore&, qint32) override { tcpServer_Close(); }
    void socketError(ListenerCore&, qint32, qint32 number, const QString& description) override
    {
        tcpServer_Error(number, description);
    }
    void connectionIdle(ListenerCore&, const QString&) override { reset_server(); }
    void sendComplete(ListenerCore&) override { tcpServer_SendComplete(); }

    void sendReply(const QByteArray& bytes);
    QString portsText();

    frmMainVTSynSrvc& m_form;
    Role m_role;
    ListenerCore m_core;
};

} // namespace rln::service
