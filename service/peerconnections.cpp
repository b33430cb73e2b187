#include "service/peerconnections.h"

#include <climits>
#include <sys/resource.h>

namespace rln::service {

using platform::PeerSocket;
using platform::WinsockControl;

PeerConnections::PeerConnections(QObject* parent) : QObject(parent)
{
    m_clock.start();
    m_deadlines.setSingleShot(true);
    connect(&m_deadlines, &QTimer::timeout, this, &PeerConnections::expire);
}

PeerConnections::~PeerConnections() { clear(); }

void PeerConnections::setDeadlineMsec(int ms)
{
    m_deadlineMsec = ms;
    // The timer may wait for a later deadline than a connection taken now
    // will have: it is set again for the connections held.
    if (m_deadlines.isActive()) {
        m_deadlines.stop();
        expire();
    }
}

PeerConnections::Peer* PeerConnections::find(quint64 id)
{
    const auto it = m_peers.find(id);
    return it == m_peers.end() ? nullptr : &it->second;
}

int PeerConnections::descriptorRoom()
{
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return kDefaultMaxPeers;
    return int(qBound<rlim_t>(16, limit.rlim_cur / 2, rlim_t(INT_MAX)));
}

void PeerConnections::setMaxPeers(int n) { m_maxPeers = qBound(1, n, descriptorRoom()); }

void PeerConnections::heard(Peer& peer)
{
    if (peer.inSilence)
        m_silence.splice(m_silence.end(), m_silence, peer.silencePlace);
    else
        peer.silencePlace = m_silence.insert(m_silence.end(), peer.id);
    peer.inSilence = true;
}

void PeerConnections::leaveSilence(Peer& peer)
{
    if (!peer.inSilence)
        return;
    m_silence.erase(peer.silencePlace);
    peer.inSilence = false;
}

bool PeerConnections::makeRoom()
{
    if (int(m_peers.size()) < m_maxPeers)
        return true;
    // The connection that has sent nothing for longest goes: a peer that
    // speaks keeps its place, and a flood of silent connections, from one
    // source or from many, makes room among itself. Connections whose
    // request is whole wait for their answer and stay.
    if (m_silence.empty())
        return false;
    const quint64 id = m_silence.front();
    const QString ip = find(id)->ip;
    drop(id);
    emit madeRoom(ip);
    return true;
}

PeerConnections::Peer* PeerConnections::take(WinsockControl& listener, qint32 requestID, const QString& ip)
{
    // No event of a connection gone earlier runs now, unless a handler let
    // events run (and so this connection come) inside one.
    if (!m_serving)
        m_gone.clear();
    if (!makeRoom())
        return nullptr;
    const qintptr fd = listener.TakeConnection(requestID);
    if (fd < 0)
        return nullptr;
    const quint64 id = ++m_nextId;
    Peer& peer = m_peers[id];
    peer.id = id;
    peer.socket = std::make_unique<PeerSocket>(fd);
    // Every answer is followed by the close (finish): it goes with the end.
    peer.socket->holdAnswerForClose();
    peer.ip = ip;
    peer.deadlineMs = m_clock.elapsed() + m_deadlineMsec;
    heard(peer);
    if (!m_deadlines.isActive())
        m_deadlines.start(m_deadlineMsec);
    return &peer;
}

void PeerConnections::readWaiting(Peer& peer)
{
    const quint64 id = peer.id;
    onData(id);
    // Still here: its request is still to come, or waits its turn.
    if (Peer* p = find(id))
        watch(*p);
}

void PeerConnections::watch(Peer& peer)
{
    if (peer.watched)
        return;
    peer.watched = true;
    const quint64 id = peer.id;
    connect(peer.socket.get(), &PeerSocket::readyRead, this, [this, id] { onData(id); });
    peer.socket->watch();
}

void PeerConnections::expire()
{
    const qint64 now = m_clock.elapsed();
    std::vector<quint64> due;
    qint64 next = -1;
    for (const auto& [id, peer] : m_peers) {
        if (peer.deadlineMs <= now) {
            // The one being answered goes when its answer is given.
            if (id != m_handling)
                due.push_back(id);
        } else if (next < 0 || peer.deadlineMs < next) {
            next = peer.deadlineMs;
        }
    }
    for (const quint64 id : due) {
        Peer* p = find(id);
        if (!p)
            continue;
        const QString ip = p->ip;
        drop(id);
        emit expired(ip);
    }
    if (next >= 0 && !m_deadlines.isActive())
        m_deadlines.start(int(next - now));
}

void PeerConnections::onData(quint64 id)
{
    Peer* peer = find(id);
    if (!peer)
        return;
    const QByteArray bytes = peer->socket->read();
    const bool closed = peer->socket->peerClosed();
    // Once a request is whole, or the answer is on its way, further bytes
    // are not read into anything.
    if (!bytes.isEmpty() && !peer->queued && id != m_handling) {
        heard(*peer);
        const qsizetype room = kMaxRequestBytes - peer->request.size();
        if (bytes.size() > room) {
            peer->request += bytes.left(room);
            peer->overlong = true;
            enqueue(*peer);
        } else {
            peer->request += bytes;
            judge(*peer);
        }
    }
    // A peer that closed is let go, answered or not (it may have been
    // answered while its request was judged just now).
    if (closed)
        drop(id);
}

void PeerConnections::judge(Peer& peer)
{
    const RequestState state = m_judge ? m_judge(peer.request) : RequestState::Complete;
    switch (state) {
    case RequestState::Partial: stopSettling(peer); break;
    case RequestState::Complete: enqueue(peer); break;
    case RequestState::CompleteUnlessMore:
        if (!peer.settle) {
            peer.settle = std::make_unique<QTimer>();
            peer.settle->setSingleShot(true);
            const quint64 id = peer.id;
            connect(peer.settle.get(), &QTimer::timeout, this, [this, id] {
                if (Peer* p = find(id); p && !p->queued)
                    enqueue(*p);
            });
        }
        peer.settle->start(kSettleMsec);
        break;
    }
}

void PeerConnections::stopSettling(Peer& peer)
{
    if (peer.settle)
        peer.settle->stop();
}

void PeerConnections::enqueue(Peer& peer)
{
    stopSettling(peer);
    leaveSilence(peer);
    peer.queued = true;
    m_queue.push_back(peer.id);
    serveQueue();
}

void PeerConnections::serveQueue()
{
    // One request at a time: a handler that lets events run (and so lets
    // further requests complete) finds the queue served after it returns.
    if (m_serving)
        return;
    m_serving = true;
    while (!m_queue.empty()) {
        const quint64 id = m_queue.front();
        m_queue.pop_front();
        Peer* peer = find(id);
        if (!peer)
            continue;
        peer->queued = false;
        m_handling = id;
        m_dropHandled = false;
        if (m_handler)
            m_handler(*peer);
        m_handling = 0;
        if (m_dropHandled)
            drop(id);
    }
    m_serving = false;
}

void PeerConnections::finish(Peer& peer)
{
    peer.socket->close();
    drop(peer.id);
}

void PeerConnections::drop(quint64 id)
{
    if (id == m_handling) {
        // The handler still works on it; it goes when the handler returns.
        m_dropHandled = true;
        return;
    }
    const auto it = m_peers.find(id);
    if (it == m_peers.end())
        return;
    Peer& peer = it->second;
    leaveSilence(peer);
    peer.socket->close();
    if (peer.watched) {
        // Its own event may be the one running: the socket goes later.
        peer.socket->disconnect(this);
        m_gone.push_back(std::move(peer.socket));
    }
    if (peer.settle) {
        peer.settle->stop();
        peer.settle->disconnect(this);
        m_gone.push_back(std::move(peer.settle));
    }
    m_peers.erase(it);
}

void PeerConnections::clear()
{
    m_queue.clear();
    std::vector<quint64> ids;
    for (const auto& entry : m_peers)
        ids.push_back(entry.first);
    for (const quint64 id : ids)
        drop(id);
}

} // namespace rln::service
