#pragma once
// The TCP connections of the role listener, read side by side. The listening
// socket keeps listening and every connection it announces is taken at once,
// so that no peer waits behind another. Each connection:
//   - has an absolute deadline from its accept; bytes trickled in do not
//     move it, and a connection still open at its deadline is dropped;
//   - gathers its request until the role's judge calls it complete (or it
//     grows past kMaxRequestBytes, when it is handed on marked overlong);
//   - is dropped at once when the peer closes it.
// Complete requests are handed to the role one at a time, in the order they
// became complete; the role answers and closes (finish), which lets the
// connection go at once with the end after the answer. The number of
// connections held is bounded (maxPeers, within the descriptors the process
// may open): past it, the connection still gathering that has sent nothing
// for longest (no byte since its accept, or since its last byte) goes to
// make room. So a flood of silent connections from many addresses, which
// the old rule of taking from the source that holds most could not tell
// apart, costs a real client nothing while it sends within the time the
// bound gives it (at 1,000 connections a second, about four seconds).
//
// A connection is a bare descriptor (platform::PeerSocket): taking,
// reading, answering and closing one costs a few system calls and no turn
// of the event loop beyond the one that brings its request. One whose
// request came with it is answered before anything watches it: it is
// watched only when it has to wait, and one timer keeps every deadline.
#include "platform/winsock.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>
#include <deque>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <vector>

namespace rln::service {

// How far the bytes of a request are.
enum class RequestState {
    Partial,            // more must come
    Complete,           // whole
    CompleteUnlessMore, // whole, unless more comes within kSettleMsec
};

class PeerConnections : public QObject {
    Q_OBJECT
public:
    // The bound unless the listener sets another; never more than half
    // of the descriptors the process may open (descriptorRoom).
    static constexpr int kDefaultMaxPeers = 4096;
    static constexpr qsizetype kMaxRequestBytes = 512;
    static constexpr int kSettleMsec = 250;

    struct Peer {
        quint64 id = 0;
        std::unique_ptr<platform::PeerSocket> socket;
        QString ip;
        QByteArray request;
        bool overlong = false;   // more than kMaxRequestBytes came
        bool queued = false;
        qint64 deadlineMs = 0;   // on m_clock
        bool watched = false;
        std::unique_ptr<QTimer> settle; // made when first needed
        // Its place in the order of silence (while it gathers).
        std::list<quint64>::iterator silencePlace;
        bool inSilence = false;
    };
    using Judge = std::function<RequestState(const QByteArray& request)>;
    using Handler = std::function<void(Peer& peer)>;

    explicit PeerConnections(QObject* parent = nullptr);
    ~PeerConnections() override;

    // For connections taken from now on.
    void setDeadlineMsec(int ms);
    // How many connections may be held at most: n, within descriptorRoom().
    void setMaxPeers(int n);
    int maxPeers() const { return m_maxPeers; }
    // Half of the descriptors this process may open (its soft limit): the
    // rest stay for files, the listening sockets and outgoing exchanges.
    static int descriptorRoom();
    void setJudge(Judge judge) { m_judge = std::move(judge); }
    void setHandler(Handler handler) { m_handler = std::move(handler); }

    // Takes the connection that a connection request of the listening
    // control announced, from the peer at `ip`. None when it could not be
    // taken. Its deadline runs from now; what the peer sent is read when
    // readWaiting is called, and is watched for from then on.
    Peer* take(platform::WinsockControl& listener, qint32 requestID, const QString& ip);
    // Reads what the peer of a connection just taken sent already, so that
    // a request that came with the connection is served without waiting
    // for the event loop; a connection still open after it is watched.
    void readWaiting(Peer& peer);
    // The role answered: the connection goes, with the end after the answer.
    void finish(Peer& peer);
    // Drops every connection (the listener closes).
    void clear();
    int count() const { return int(m_peers.size()); }

signals:
    // A connection was still open at its deadline and was dropped.
    void expired(const QString& ip);
    // A connection that had sent nothing for longest was dropped to make
    // room for a new one.
    void madeRoom(const QString& ip);

private:
    void onData(quint64 id);
    void judge(Peer& peer);
    void watch(Peer& peer);
    void stopSettling(Peer& peer);
    // Drops the connections past their deadline and sets the timer for the
    // next one.
    void expire();
    void enqueue(Peer& peer);
    void serveQueue();
    void drop(quint64 id);
    Peer* find(quint64 id);
    bool makeRoom();
    // Moves the connection to the end of the order of silence (it just
    // sent something, or was just taken), or takes it out of the order.
    void heard(Peer& peer);
    void leaveSilence(Peer& peer);

    std::map<quint64, Peer> m_peers;
    // Sockets and timers of connections gone while one of their own events
    // may have been running: freed at the next take.
    std::vector<std::unique_ptr<QObject>> m_gone;
    std::deque<quint64> m_queue;
    // The connections still gathering, the one silent longest first.
    std::list<quint64> m_silence;
    int m_maxPeers = kDefaultMaxPeers;
    // Deadlines: taken in order, with one length, they fall due in the
    // order of the ids; the timer waits for the earliest.
    QElapsedTimer m_clock;
    QTimer m_deadlines;
    quint64 m_nextId = 0;
    int m_deadlineMsec = 5000;
    bool m_serving = false;
    quint64 m_handling = 0;     // the peer whose request the handler has
    bool m_dropHandled = false; // it went while the handler had it
    Judge m_judge;
    Handler m_handler;
};

} // namespace rln::service
