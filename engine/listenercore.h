#pragma once
// One listening socket and the connection it serves: the core that the
// console's heartbeat listener and the service's role listener share. It
// opens the socket as a TCP listener or a bound UDP socket, takes connections
// one at a time, closes a connection that stays silent, refuses peers its role
// does not take, and traces what it does. What a connection or a datagram
// means, and the traces of each event, are the role's (ListenerRole).
//
// Element 0 is the listening socket; over UDP it also takes the datagrams.
// A TCP connection is served by the newest element, whose number counts the
// connections taken. Two ways to meet a connection that comes while one is
// served:
//   Busy::ReplaceConnection  the new one is taken and the older is let go
//                            (the console's heartbeats: a module that holds
//                            its connection cannot shut others out);
//   Busy::QueueNext          the listening socket takes the connection
//                            itself and stops taking more; the next waits in
//                            the queue until this one is done, and a close
//                            of the socket keeps the queue for its reopening.
//                            (The service's role listener uses only that
//                            hold: its connections are taken elsewhere.)
#include "platform/winsock.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <memory>

namespace rln {

class ListenerCore;

class ListenerRole {
public:
    virtual ~ListenerRole() = default;
    // A TCP connection asks to be taken; the role takes it (ListenerCore::take)
    // or leaves it, which refuses it.
    virtual void connectionRequest(ListenerCore& listener, qint32 requestID) = 0;
    // Data arrived on an element (a connection, or element 0 over UDP).
    virtual void dataArrival(ListenerCore& listener, qint32 index) = 0;
    // The peer of an element closed its connection.
    virtual void peerClosed(ListenerCore& listener, qint32 index) = 0;
    virtual void socketError(ListenerCore& listener, qint32 index, qint32 number, const QString& description) = 0;
    // The connection stayed silent for the idle time; the core has let it go.
    virtual void connectionIdle(ListenerCore& /*listener*/, const QString& /*peer*/) {}
    virtual void sendComplete(ListenerCore& /*listener*/) {}
    // Whether a peer at this address may connect; one refused is traced and
    // dropped before the role sees its request.
    virtual bool peerAllowed(const QString& /*address*/) const { return true; }
};

class ListenerCore : public QObject {
    Q_OBJECT

public:
    enum class Busy { ReplaceConnection, QueueNext };

    ListenerCore(ListenerRole& role, Busy busy, QObject* parent = nullptr);
    ~ListenerCore() override;

    // Element 0: the listening socket (and the UDP socket).
    platform::WinsockControl& socket() { return m_socket; }
    // The element with that number: 0 the socket, the connection number the
    // connection being served; none for any other.
    platform::WinsockControl* element(qint32 index);
    // The element serving the connection now; none while no connection is
    // taken.
    platform::WinsockControl* connection();
    // The number of the newest connection element (0 before the first); it
    // counts the connections taken and goes round after 32767.
    qint16 connectionNumber() const { return m_number; }

    // Opens element 0 on the port: a TCP listener, or over UDP a socket bound
    // to it, at RALLION_BIND_ADDRESS when that is set. A connection being
    // served is let go first. Raises the socket's error when it cannot.
    void open(qint32 port, bool udp);
    // Opens element 0 again with the port and transport it had, after a close
    // or an error. Raises the socket's error when it cannot.
    void reopen();
    // Closes an element in up to five attempts (a close, then 100 ms, then
    // 2 s before the next); true when it reached the closed state.
    bool close_element(qint32 index);
    // Takes the connection that the request announced, as the busy rule says,
    // and starts its idle time. Raises the socket's error when it cannot.
    platform::WinsockControl& take(qint32 requestID);
    // Lets the connection being served go; over QueueNext element 0 listens
    // again (which raises the socket's error when it cannot).
    void release();
    // Starts the connection's idle time again (data arrived).
    void touch();
    // How long a connection may stay silent (ms); 0 for ever.
    void setIdleMsec(qint32 ms) { m_idleMsec = ms; }
    qint32 idleMsec() const { return m_idleMsec; }
    bool udp() const { return m_udp; }

private:
    void wire(platform::WinsockControl& element, qint32 index);
    void onIdle();

    ListenerRole& m_role;
    Busy m_busy;
    platform::WinsockControl m_socket;
    // The connection element of Busy::ReplaceConnection.
    QPointer<platform::WinsockControl> m_element;
    qint16 m_number = 0;
    bool m_serving = false;
    qint32 m_port = 0;
    bool m_udp = false;
    qint32 m_idleMsec = 0;
    QTimer m_idle;
};

} // namespace rln
