#pragma once
// The one core of every TCP listener of both programs: the heartbeat
// listener (the console's, and the service's in its engine role) and the
// service's listener of the module and time-server roles. It opens its
// socket as a TCP listener or a bound UDP socket, refuses peers its role
// does not take, and holds the connections its role takes, read side by
// side, each gathering its request until the role's judge calls it whole.
// What a connection or a datagram means, and the traces of each event, are
// the role's (ListenerRole); how the core meets its connections is one value
// (ListenerPolicy).
//
// Element 0 is the listening socket; over UDP it also takes the datagrams.
// Each connection taken is an element of its own, numbered by the count of
// connections taken (the number goes round after 32767, past the numbers
// still held).
//
// Every held connection is a bare descriptor in one kernel wait set behind
// one notifier, and every deadline is in one queue behind one timer: what
// an event costs does not grow with the connections held. Admission and
// eviction are one step: a connection is taken only with room for it, and
// past the bound the one that has gone longest without completing a request
// makes room. Bytes that complete no request do not count as the peer
// speaking, so a peer that trickles keeps no place ahead of a quiet one, and
// a connection that completes no request within the policy's time goes.
// Complete requests are handed to the role one at a time, in the order they
// became complete.
#include "platform/waitset.h"
#include "platform/winsock.h"

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QString>
#include <deque>
#include <list>
#include <memory>
#include <unordered_map>

namespace rln {

class ListenerCore;

// How far the bytes of a connection are.
enum class RequestState {
    Partial,            // more must come
    Complete,           // a whole request
    CompleteUnlessMore, // whole, unless more comes within kSettleMsec
    NoRequest,          // handed on as it came, but no request: the peer has
                        // still not spoken
};

// How a listener meets its connections.
struct ListenerPolicy {
    static constexpr int kDefaultMaxConnections = 4096;
    // Connections held at most (within ListenerCore::connectionBound).
    int maxConnections = kDefaultMaxConnections;
    // How long a connection may go without completing a request, from its
    // accept or its last request (ms); 0: for ever.
    int requestMsec = 5000;
    // One request a connection: what comes after the request is read away
    // unread. Otherwise a connection stays for more until its peer ends it.
    bool oneRequest = true;
    // With one request a connection: it is closed once the role has handled
    // its request (the service's roles: the answer goes with the end).
    // Otherwise it is kept for its peer to end, until the request time runs
    // out from its request (the heartbeats: the listener never answers and
    // leaves the closing to the module).
    bool closeAfterRequest = true;
    // The listening socket keeps the connections waiting in its queue
    // across a close and the next listen on its port, rather than refusing
    // them (WinsockControl::setHoldListener).
    bool holdListener = false;
};

// A connection the core holds.
struct ListenerConnection {
    quint64 id = 0;
    qint16 number = 0; // its element number
    std::unique_ptr<platform::PeerSocket> socket;
    QString ip;
    // What came since its last request, at most kMaxRequestBytes.
    QByteArray request;
    bool overlong = false; // more than kMaxRequestBytes came
    // The local and the peer's port, asked of the system.
    qint32 localPort() const;
    qint32 remotePort() const;

    // ---- the core's own ----
    // Done: its one request was handled; it is kept for its peer to end it.
    enum class Stage { Gathering, Queued, Handling, Done };
    Stage stage = Stage::Gathering;
    bool spoke = false;          // the request handed on is a request
    bool heard = false;          // bytes came since its accept or last request
    bool peerGone = false;       // the peer ended it: it goes once handled
    qint32 peerError = 0;        // and reset it, with this error number
    bool expiredWhileHandled = false;
    bool watched = false;
    bool ranked = false;
    std::list<quint64>::iterator rank;
    platform::TimeoutQueue::Timeout deadline;
    platform::TimeoutQueue::Timeout settle;
};

class ListenerRole {
public:
    virtual ~ListenerRole() = default;
    // A TCP connection asks to be taken; the role takes it (ListenerCore::take)
    // or leaves it, which refuses it.
    virtual void connectionRequest(ListenerCore& listener, qint32 requestID) = 0;
    // A datagram arrived on element 0 (UDP).
    virtual void dataArrival(ListenerCore& listener, qint32 index) = 0;
    // The peer of an element closed its connection (index 0: the socket).
    virtual void peerClosed(ListenerCore& listener, qint32 index) = 0;
    // An error on an element (a connection's: its peer reset it).
    virtual void socketError(ListenerCore& listener, qint32 index, qint32 number, const QString& description) = 0;
    virtual void sendComplete(ListenerCore& /*listener*/) {}
    // Whether a peer at this address may connect; one refused is traced and
    // dropped before the role sees its request.
    virtual bool peerAllowed(const QString& /*address*/) const { return true; }
    // How far the bytes a connection gathered are.
    virtual RequestState judge(const QByteArray& /*request*/) const { return RequestState::Complete; }
    // A connection's request is whole (or, judged NoRequest, bytes came):
    // one at a time, in the order they became whole. The role reads the
    // request and leaves it; the core drops it afterwards.
    virtual void request(ListenerCore& listener, ListenerConnection& connection) = 0;
    // A connection went the policy's time without completing a request;
    // the core closes it once this returns.
    virtual void connectionExpired(ListenerCore& /*listener*/, const ListenerConnection& /*connection*/) {}
};

class ListenerCore : public QObject {
    Q_OBJECT

public:
    using Connection = ListenerConnection;
    static constexpr qsizetype kMaxRequestBytes = 512;
    static constexpr int kSettleMsec = 250;

    ListenerCore(ListenerRole& role, const ListenerPolicy& policy, QObject* parent = nullptr);
    ~ListenerCore() override;

    // A new bound applies at once; a new request time to connections taken
    // (or speaking) from now on.
    void setPolicy(const ListenerPolicy& policy);
    const ListenerPolicy& policy() const { return m_policy; }
    // The most connections a listener may hold when it asks for `wanted`:
    // at least one, at most descriptorRoom().
    static int connectionBound(int wanted);
    // Half of the descriptors this process may open (its soft limit): the
    // rest stay for files, the listening sockets and outgoing exchanges.
    static int descriptorRoom();

    // Element 0: the listening socket (and the UDP socket).
    platform::WinsockControl& socket() { return m_socket; }
    // The connection with that element number; none for any other.
    Connection* connection(qint32 number);
    // The number of the newest connection (0 before the first).
    qint16 connectionNumber() const { return m_number; }
    int count() const { return int(m_connections.size()); }

    // Opens element 0 on the port: a TCP listener, or over UDP a socket bound
    // to it, at RALLION_BIND_ADDRESS when that is set. The connections held
    // are let go first. Raises the socket's error when it cannot; on a socket
    // that is not closed that error (40020) comes before anything changes.
    void open(qint32 port, bool udp);
    // Opens element 0 again with the port and transport it had, after a close
    // or an error. Raises the socket's error when it cannot.
    void reopen();
    // Closes an element: element 0 in up to five attempts (a close, then
    // 100 ms, then 2 s before the next), a connection at once. True when it
    // reached the closed state.
    bool close_element(qint32 index);

    // Takes the connection that the request of element 0 announced, making
    // room for it when the bound is reached; none when it could not be taken
    // (every connection held waits for its answer, or the request is gone).
    // Its time to complete a request runs from now. What the peer sent is
    // read by readWaiting.
    Connection* take(qint32 requestID);
    // Reads what the peer of a connection just taken sent already, so that
    // a request that came with the connection is handled without waiting
    // for the event loop; a connection still open after it is watched.
    void readWaiting(Connection& connection);
    // Lets a connection go (its peer closed it, or the role is done with it).
    void release(qint32 number);
    // Lets every connection go.
    void clear();
    bool udp() const { return m_udp; }

private:
    void wire();
    Connection* find(quint64 id);
    bool makeRoom();
    qint16 nextNumber();
    void onReady(quint64 id);
    void onTimeout(quint64 key);
    void absorb(Connection& c, const QByteArray& bytes);
    void judge(Connection& c);
    void complete(Connection& c, bool spoke);
    void serveQueue();
    void afterRequest(Connection& c);
    void keepAfterRequest(Connection& c);
    void peerEnded(Connection& c);
    void expire(quint64 id);
    void drop(quint64 id);
    void rankLast(Connection& c);
    void unrank(Connection& c);
    void startDeadline(Connection& c);

    ListenerRole& m_role;
    ListenerPolicy m_policy;
    platform::WinsockControl m_socket;
    qint32 m_port = 0;
    bool m_udp = false;

    std::unordered_map<quint64, Connection> m_connections;
    QHash<qint16, quint64> m_numbers;
    // The connections that may make room, the one that has gone longest
    // without completing a request first. One whose request waits for its
    // answer is not among them.
    std::list<quint64> m_rank;
    std::deque<quint64> m_queue;
    platform::WaitSet m_waitSet;
    platform::TimeoutQueue m_timeouts;
    quint64 m_nextId = 0;
    qint16 m_number = 0;
    bool m_serving = false;
    quint64 m_handling = 0;     // the connection whose request the role has
    bool m_dropHandled = false; // it went while the role had it
};

} // namespace rln
