#include "engine/listenercore.h"

#include "data/common.h"
#include "data/globals.h"
#include "data/logs.h"
#include "engine/pollchain.h"

#include <algorithm>
#include <climits>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>

namespace rln {

using platform::PeerSocket;
using platform::WinsockControl;
namespace sck = platform::sck;

namespace {

// Timeout keys: the connection's id and which of its timeouts.
enum TimeoutKind : quint64 { kDeadline = 0, kSettle = 1 };
quint64 timeoutKey(quint64 id, TimeoutKind kind) { return id * 2 + kind; }

// Element numbers are 16-bit and never shared by two held connections.
constexpr int kMostNumbers = 32000;

qint32 portOf(int fd, bool peer)
{
    sockaddr_storage a{};
    socklen_t len = sizeof a;
    const int rc = peer ? ::getpeername(fd, reinterpret_cast<sockaddr*>(&a), &len)
                        : ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    if (rc != 0)
        return 0;
    if (a.ss_family == AF_INET)
        return ntohs(reinterpret_cast<const sockaddr_in*>(&a)->sin_port);
    if (a.ss_family == AF_INET6)
        return ntohs(reinterpret_cast<const sockaddr_in6*>(&a)->sin6_port);
    return 0;
}

} // namespace

qint32 ListenerConnection::localPort() const { return socket ? portOf(socket->descriptor(), false) : 0; }

qint32 ListenerConnection::remotePort() const { return socket ? portOf(socket->descriptor(), true) : 0; }

ListenerCore::ListenerCore(ListenerRole& role, const ListenerPolicy& policy, QObject* parent)
    : QObject(parent), m_role(role), m_waitSet([this](quint64 id) { onReady(id); }, this),
      m_timeouts([this](quint64 key) { onTimeout(key); }, this)
{
    setPolicy(policy);
    // A reply over UDP goes back to where its datagram came from.
    m_socket.setReplyToSender(true);
    wire();
}

ListenerCore::~ListenerCore()
{
    // No event of the socket reaches a role that is half gone.
    m_socket.disconnect(this);
    m_queue.clear();
    m_handling = 0;
    m_connections.clear();
}

void ListenerCore::setPolicy(const ListenerPolicy& policy)
{
    m_policy = policy;
    m_policy.maxConnections = connectionBound(policy.maxConnections);
    m_policy.requestMsec = std::max(0, policy.requestMsec);
    m_socket.setHoldListener(m_policy.holdListener);
}

int ListenerCore::descriptorRoom()
{
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return ListenerPolicy::kDefaultMaxConnections;
    return int(qBound<rlim_t>(16, limit.rlim_cur / 2, rlim_t(INT_MAX)));
}

int ListenerCore::connectionBound(int wanted) { return qBound(1, wanted, std::min(descriptorRoom(), kMostNumbers)); }

void ListenerCore::wire()
{
    connect(&m_socket, &WinsockControl::connectionRequest, this, [this](qint32 id) {
        const QString peer = m_socket.RemoteHostIP();
        if (!m_role.peerAllowed(peer)) {
            // Left unaccepted, the request is refused.
            debug_log(QStringLiteral("Listener: connection from ") + log_safe_text(peer) + QStringLiteral(" refused"));
            return;
        }
        m_role.connectionRequest(*this, id);
    });
    connect(&m_socket, &WinsockControl::dataArrival, this, [this](qint64) { m_role.dataArrival(*this, 0); });
    connect(&m_socket, &WinsockControl::closed, this, [this] { m_role.peerClosed(*this, 0); });
    connect(&m_socket, &WinsockControl::error, this,
            [this](qint32 number, const QString& description) { m_role.socketError(*this, 0, number, description); });
    connect(&m_socket, &WinsockControl::sendComplete, this, [this] { m_role.sendComplete(*this); });
}

ListenerCore::Connection* ListenerCore::find(quint64 id)
{
    const auto it = m_connections.find(id);
    return it == m_connections.end() ? nullptr : &it->second;
}

ListenerCore::Connection* ListenerCore::connection(qint32 number)
{
    if (number <= 0 || number > 32767)
        return nullptr;
    const auto it = m_numbers.constFind(qint16(number));
    return it == m_numbers.constEnd() ? nullptr : find(*it);
}

// ---- element 0 ------------------------------------------------------------------

void ListenerCore::open(qint32 port, bool udp)
{
    // A socket that is not closed (it listens, or is bound) refuses this
    // before anything changes: the connections it took stay.
    m_socket.setProtocol(udp ? sck::UDPProtocol : sck::TCPProtocol);
    clear();
    m_port = port;
    m_udp = udp;
    m_socket.setLocalPort(port);
    m_socket.setRemotePort(port);
    if (udp)
        m_socket.Bind(port, platform::listenAddress());
    else
        m_socket.Listen();
}

void ListenerCore::reopen()
{
    if (m_udp)
        m_socket.Bind(m_port, platform::listenAddress());
    else
        m_socket.Listen();
}

bool ListenerCore::close_element(qint32 index)
{
    if (index != 0) {
        Connection* c = connection(index);
        if (!c)
            return false;
        drop(c->id);
        return true;
    }
    // The waits let events run.
    for (int attempt = 0; attempt < 5; ++attempt) {
        m_socket.Close();
        if (m_socket.State() == sck::Closed)
            return true;
        PauseMs(100);
        if (m_socket.State() == sck::Closed)
            return true;
        Pause(2);
    }
    return false;
}

// ---- admission ------------------------------------------------------------------

bool ListenerCore::makeRoom()
{
    if (count() < m_policy.maxConnections)
        return true;
    // The connection that has gone longest without completing a request
    // goes: a flood of connections that say nothing, or that trickle bytes
    // that make no request, makes room among itself, and a peer that
    // connects and speaks within the time the bound gives it is heard.
    // Connections whose request waits for its answer stay.
    auto first = m_rank.begin();
    // One the role works on would go only once the role returns.
    if (first != m_rank.end() && *first == m_handling)
        ++first;
    if (first == m_rank.end())
        return false;
    const quint64 id = *first;
    if (data::gDebug)
        debug_log(QStringLiteral("Listener: connection from ") + find(id)->ip
                  + QStringLiteral(" silent longest, closed to make room"));
    drop(id);
    return true;
}

qint16 ListenerCore::nextNumber()
{
    // The bound keeps the numbers held well below all there are.
    do
        m_number = m_number >= 32767 ? qint16(1) : qint16(m_number + 1);
    while (m_numbers.contains(m_number));
    return m_number;
}

ListenerCore::Connection* ListenerCore::take(qint32 requestID)
{
    if (!makeRoom()) {
        // Left untaken, the connection is refused.
        if (data::gDebug)
            debug_log(QStringLiteral("Listener: connection from ") + m_socket.RemoteHostIP() + QStringLiteral(" refused: ")
                      + QString::number(count()) + QStringLiteral(" connections wait for their answers"));
        return nullptr;
    }
    const qintptr fd = m_socket.TakeConnection(requestID);
    if (fd < 0)
        return nullptr;
    const quint64 id = ++m_nextId;
    Connection& c = m_connections[id];
    c.id = id;
    c.number = nextNumber();
    m_numbers.insert(c.number, id);
    c.socket = std::make_unique<PeerSocket>(fd);
    // The answer is followed by the close: it goes with the end.
    if (m_policy.oneRequest && m_policy.closeAfterRequest)
        c.socket->holdAnswerForClose();
    c.ip = m_socket.RemoteHostIP();
    rankLast(c);
    startDeadline(c);
    return &c;
}

void ListenerCore::readWaiting(Connection& connection)
{
    const quint64 id = connection.id;
    onReady(id);
    // Still here: its request is still to come, or waits its turn.
    Connection* c = find(id);
    if (!c || c->watched || c->peerGone)
        return;
    if (!m_waitSet.add(c->socket->descriptor(), id)) {
        // A connection nobody can watch would only wait for its deadline.
        drop(id);
        return;
    }
    c->watched = true;
}

void ListenerCore::release(qint32 number)
{
    if (Connection* c = connection(number))
        drop(c->id);
}

void ListenerCore::clear()
{
    m_queue.clear();
    std::vector<quint64> ids;
    ids.reserve(m_connections.size());
    for (const auto& entry : m_connections)
        ids.push_back(entry.first);
    for (const quint64 id : ids)
        drop(id);
}

// ---- the order of eviction and the deadlines --------------------------------------

void ListenerCore::rankLast(Connection& c)
{
    if (c.ranked)
        m_rank.splice(m_rank.end(), m_rank, c.rank);
    else
        c.rank = m_rank.insert(m_rank.end(), c.id);
    c.ranked = true;
}

void ListenerCore::unrank(Connection& c)
{
    if (!c.ranked)
        return;
    m_rank.erase(c.rank);
    c.ranked = false;
}

void ListenerCore::startDeadline(Connection& c)
{
    m_timeouts.cancel(c.deadline);
    c.expiredWhileHandled = false;
    if (m_policy.requestMsec > 0)
        c.deadline = m_timeouts.add(m_policy.requestMsec, timeoutKey(c.id, kDeadline));
}

void ListenerCore::onTimeout(quint64 key)
{
    const quint64 id = key / 2;
    Connection* c = find(id);
    if (!c)
        return;
    if (key % 2 == kSettle) {
        c->settle = {};
        if (c->stage == Connection::Stage::Gathering)
            complete(*c, true);
        return;
    }
    c->deadline = {};
    expire(id);
}

void ListenerCore::expire(quint64 id)
{
    Connection* c = find(id);
    if (!c)
        return;
    if (id == m_handling) {
        // The role works on its request: it is judged once that is done.
        c->expiredWhileHandled = true;
        return;
    }
    m_role.connectionExpired(*this, *c);
    drop(id);
}

// ---- reading --------------------------------------------------------------------

void ListenerCore::onReady(quint64 id)
{
    Connection* c = find(id);
    if (!c || c->peerGone)
        return;
    const QByteArray bytes = c->socket->read();
    const bool ended = c->socket->peerClosed();
    // A connection of one request reads what follows it into nothing.
    if (!bytes.isEmpty() && (c->stage == Connection::Stage::Gathering || !m_policy.oneRequest))
        absorb(*c, bytes);
    if (!ended)
        return;
    // It may have gone while its request was handled just now.
    if ((c = find(id)))
        peerEnded(*c);
}

void ListenerCore::absorb(Connection& c, const QByteArray& bytes)
{
    c.heard = true;
    const qsizetype room = kMaxRequestBytes - c.request.size();
    if (bytes.size() > room) {
        c.request += bytes.left(room);
        c.overlong = true;
    } else {
        c.request += bytes;
    }
    if (c.stage == Connection::Stage::Gathering)
        judge(c);
}

void ListenerCore::judge(Connection& c)
{
    RequestState state = m_role.judge(c.request);
    // Nothing more will be read into it: what it holds is handed on.
    if (c.overlong && (state == RequestState::Partial || state == RequestState::CompleteUnlessMore))
        state = RequestState::Complete;
    switch (state) {
    case RequestState::Partial: m_timeouts.cancel(c.settle); break;
    case RequestState::Complete: complete(c, true); break;
    case RequestState::NoRequest: complete(c, false); break;
    case RequestState::CompleteUnlessMore:
        m_timeouts.cancel(c.settle);
        c.settle = m_timeouts.add(kSettleMsec, timeoutKey(c.id, kSettle));
        break;
    }
}

void ListenerCore::complete(Connection& c, bool spoke)
{
    m_timeouts.cancel(c.settle);
    c.spoke = spoke;
    // A request waits for its answer and stays; bytes that are none keep
    // the connection where it was.
    if (spoke)
        unrank(c);
    c.stage = Connection::Stage::Queued;
    m_queue.push_back(c.id);
    serveQueue();
}

void ListenerCore::serveQueue()
{
    // One request at a time: a role that lets events run (and so lets
    // further requests complete) finds the queue served after it returns.
    if (m_serving)
        return;
    m_serving = true;
    while (!m_queue.empty()) {
        const quint64 id = m_queue.front();
        m_queue.pop_front();
        Connection* c = find(id);
        if (!c || c->stage != Connection::Stage::Queued)
            continue;
        c->stage = Connection::Stage::Handling;
        m_handling = id;
        m_dropHandled = false;
        const qsizetype handed = c->request.size();
        m_role.request(*this, *c);
        m_handling = 0;
        // Held while the role had it, so still there.
        c = find(id);
        if (m_dropHandled || (m_policy.oneRequest && m_policy.closeAfterRequest)) {
            drop(id);
            continue;
        }
        // What was handed on is done with; what came meanwhile stays.
        c->request.remove(0, handed);
        c->overlong = false;
        // Bytes that were no request leave it gathering for its request.
        if (m_policy.oneRequest && c->spoke)
            keepAfterRequest(*c);
        else
            afterRequest(*c);
    }
    m_serving = false;
}

void ListenerCore::afterRequest(Connection& c)
{
    c.stage = Connection::Stage::Gathering;
    const quint64 id = c.id;
    if (c.spoke) {
        // It spoke: its time starts again, at the end of the order.
        c.heard = false;
        rankLast(c);
        startDeadline(c);
    } else if (c.expiredWhileHandled) {
        expire(id);
        return;
    }
    // What came while the role had it.
    if (!c.request.isEmpty())
        judge(c);
    Connection* held = find(id);
    if (held && held->peerGone)
        peerEnded(*held);
}

void ListenerCore::keepAfterRequest(Connection& c)
{
    // Its request is done with: what it sends from now on is read away, and
    // it goes when its peer ends it or its time runs out.
    c.stage = Connection::Stage::Done;
    c.request.clear();
    c.heard = false;
    rankLast(c);
    startDeadline(c);
    if (c.peerGone)
        peerEnded(c);
}

void ListenerCore::peerEnded(Connection& c)
{
    const quint64 id = c.id;
    if (!c.peerGone) {
        c.peerGone = true;
        c.peerError = c.socket->readError();
        // Its end would wake the wait set for ever.
        if (c.watched) {
            m_waitSet.remove(c.socket->descriptor());
            c.watched = false;
        }
    }
    // A request that waited only for more is whole now.
    if (c.stage == Connection::Stage::Gathering && c.settle.set())
        complete(c, true);
    Connection* held = find(id);
    // Its request goes first; it is let go after it.
    if (!held || (held->stage != Connection::Stage::Gathering && held->stage != Connection::Stage::Done))
        return;
    const qint16 number = held->number;
    const qint32 error = held->peerError;
    if (error != 0)
        m_role.socketError(*this, number, error, platform::socketErrorText(error));
    else
        m_role.peerClosed(*this, number);
    drop(id);
}

void ListenerCore::drop(quint64 id)
{
    if (id == m_handling) {
        // The role still works on it; it goes when the role returns.
        m_dropHandled = true;
        return;
    }
    const auto it = m_connections.find(id);
    if (it == m_connections.end())
        return;
    Connection& c = it->second;
    unrank(c);
    m_timeouts.cancel(c.deadline);
    m_timeouts.cancel(c.settle);
    m_numbers.remove(c.number);
    // The close takes it out of the wait set.
    c.socket->close();
    m_connections.erase(it);
}

} // namespace rln
