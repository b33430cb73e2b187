#include "service/peerconnections.h"

namespace rln::service {

using platform::WinsockControl;
namespace sck = platform::sck;

PeerConnections::PeerConnections(QObject* parent) : QObject(parent) {}

PeerConnections::~PeerConnections() { clear(); }

PeerConnections::Peer* PeerConnections::find(quint64 id)
{
    const auto it = m_peers.find(id);
    return it == m_peers.end() ? nullptr : &it->second;
}

bool PeerConnections::makeRoom()
{
    if (int(m_peers.size()) < kMaxPeers)
        return true;
    // The oldest connection that still gathers its request goes: it has had
    // the longest to send it.
    for (auto& [id, peer] : m_peers) {
        if (!peer.queued && !peer.finished && id != m_handling) {
            drop(id);
            return true;
        }
    }
    return false;
}

PeerConnections::Peer* PeerConnections::take(qint32 requestID)
{
    if (!makeRoom())
        return nullptr;
    auto* socket = new WinsockControl(this);
    try {
        socket->Accept(requestID);
    } catch (const std::exception&) {
        socket->deleteLater();
        return nullptr;
    }
    // A peer that is gone already costs nothing more.
    if (socket->State() != sck::Connected) {
        socket->Close();
        socket->deleteLater();
        return nullptr;
    }
    const quint64 id = ++m_nextId;
    Peer& peer = m_peers[id];
    peer.id = id;
    peer.socket = socket;
    peer.ip = socket->RemoteHostIP();
    peer.deadline = new QTimer(this);
    peer.deadline->setSingleShot(true);
    connect(peer.deadline, &QTimer::timeout, this, [this, id] {
        Peer* p = find(id);
        if (!p || id == m_handling)
            return;
        const QString ip = p->ip;
        const bool answered = p->finished;
        drop(id);
        if (!answered)
            emit expired(ip);
    });
    peer.deadline->start(m_deadlineMsec);
    peer.settle = new QTimer(this);
    peer.settle->setSingleShot(true);
    connect(peer.settle, &QTimer::timeout, this, [this, id] {
        if (Peer* p = find(id); p && !p->queued && !p->finished)
            enqueue(*p);
    });
    connect(socket, &WinsockControl::dataArrival, this, [this, id](qint64) { onData(id); });
    connect(socket, &WinsockControl::closed, this, [this, id] { drop(id); });
    connect(socket, &WinsockControl::error, this, [this, id](qint32, const QString&) { drop(id); });
    return &peer;
}

void PeerConnections::onData(quint64 id)
{
    Peer* peer = find(id);
    if (!peer)
        return;
    const QByteArray bytes = peer->socket->GetData();
    // Once a request is whole, or the answer is on its way, further bytes
    // are not read into anything.
    if (peer->queued || peer->finished || id == m_handling)
        return;
    const qsizetype room = kMaxRequestBytes - peer->request.size();
    if (bytes.size() > room) {
        peer->request += bytes.left(room);
        peer->overlong = true;
        enqueue(*peer);
        return;
    }
    peer->request += bytes;
    judge(*peer);
}

void PeerConnections::judge(Peer& peer)
{
    const RequestState state = m_judge ? m_judge(peer.request) : RequestState::Complete;
    switch (state) {
    case RequestState::Partial: peer.settle->stop(); break;
    case RequestState::Complete: enqueue(peer); break;
    case RequestState::CompleteUnlessMore: peer.settle->start(kSettleMsec); break;
    }
}

void PeerConnections::enqueue(Peer& peer)
{
    peer.settle->stop();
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
    if (peer.finished)
        return;
    peer.finished = true;
    peer.settle->stop();
    peer.socket->CloseAfterSend();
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
    // Its own event may be the one running: the objects go later.
    peer.socket->disconnect(this);
    peer.socket->Close();
    peer.socket->deleteLater();
    peer.deadline->stop();
    peer.deadline->deleteLater();
    peer.settle->stop();
    peer.settle->deleteLater();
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
