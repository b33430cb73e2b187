#include "engine/listenercore.h"

#include "data/common.h"
#include "data/globals.h"
#include "data/logs.h"
#include "engine/pollchain.h"

namespace rln {

using platform::WinsockControl;
namespace sck = platform::sck;

ListenerCore::ListenerCore(ListenerRole& role, Busy busy, QObject* parent) : QObject(parent), m_role(role), m_busy(busy)
{
    if (m_busy == Busy::QueueNext) {
        // The connection is the listening socket's own, and the next one
        // waits in the queue instead of being refused.
        m_socket.setHoldListener(true);
    }
    // A reply over UDP goes back to where its datagram came from.
    m_socket.setReplyToSender(true);
    wire(m_socket, 0);
    m_idle.setSingleShot(true);
    connect(&m_idle, &QTimer::timeout, this, &ListenerCore::onIdle);
}

ListenerCore::~ListenerCore()
{
    // The elements go first, so that none of their events reaches a role that
    // is half gone.
    if (m_element) {
        m_element->disconnect(this);
        delete m_element;
    }
    m_socket.disconnect(this);
}

void ListenerCore::wire(WinsockControl& element, qint32 index)
{
    WinsockControl* e = &element;
    connect(e, &WinsockControl::connectionRequest, this, [this, index](qint32 id) {
        const QString peer = m_socket.RemoteHostIP();
        if (!m_role.peerAllowed(peer)) {
            // Left unaccepted, the request is refused.
            debug_log(QStringLiteral("Listener: connection from ") + log_safe_text(peer) + QStringLiteral(" refused"));
            return;
        }
        Q_UNUSED(index);
        m_role.connectionRequest(*this, id);
    });
    connect(e, &WinsockControl::dataArrival, this, [this, index, e](qint64) {
        if (e == connection())
            touch();
        m_role.dataArrival(*this, index);
    });
    connect(e, &WinsockControl::closed, this, [this, index] { m_role.peerClosed(*this, index); });
    connect(e, &WinsockControl::error, this,
            [this, index](qint32 number, const QString& description) { m_role.socketError(*this, index, number, description); });
    connect(e, &WinsockControl::sendComplete, this, [this] { m_role.sendComplete(*this); });
}

WinsockControl* ListenerCore::element(qint32 index)
{
    if (index == 0)
        return &m_socket;
    if (m_busy == Busy::ReplaceConnection && m_element && index == m_number)
        return m_element.data();
    return nullptr;
}

WinsockControl* ListenerCore::connection()
{
    if (m_busy == Busy::ReplaceConnection)
        return m_element.data();
    return m_serving && m_socket.State() != sck::Listening ? &m_socket : nullptr;
}

void ListenerCore::open(qint32 port, bool udp)
{
    m_port = port;
    m_udp = udp;
    m_socket.setLocalPort(port);
    m_socket.setRemotePort(port);
    if (udp) {
        m_socket.setProtocol(sck::UDPProtocol);
        m_socket.Bind(port, platform::listenAddress());
    } else {
        m_socket.setProtocol(sck::TCPProtocol);
        m_socket.Listen();
    }
    m_serving = false;
}

void ListenerCore::reopen()
{
    m_serving = false;
    if (m_udp)
        m_socket.Bind(m_port, platform::listenAddress());
    else
        m_socket.Listen();
}

bool ListenerCore::close_element(qint32 index)
{
    if (index == 0) {
        m_serving = false;
        if (m_busy == Busy::QueueNext)
            m_idle.stop();
    }
    // The waits let events run: the element is looked up again after each.
    auto closed = [this, index] {
        const WinsockControl* e = element(index);
        return e && e->State() == sck::Closed;
    };
    for (int attempt = 0; attempt < 5; ++attempt) {
        WinsockControl* e = element(index);
        if (!e)
            return false;
        e->Close();
        if (closed())
            return true;
        PauseMs(100);
        if (closed())
            return true;
        Pause(2);
    }
    return false;
}

WinsockControl& ListenerCore::take(qint32 requestID)
{
    WinsockControl* taken = &m_socket;
    if (m_busy == Busy::ReplaceConnection) {
        // At most one connection element at a time; the numbers go round
        // rather than overflow.
        m_number = m_number >= 32767 ? qint16(1) : qint16(m_number + 1);
        release();
        auto* e = new WinsockControl(this);
        wire(*e, m_number);
        m_element = e;
        e->Accept(requestID);
        taken = e;
    } else {
        if (m_socket.State() != sck::Closed)
            m_socket.Close();
        m_socket.Accept(requestID);
        m_number = m_number >= 32767 ? qint16(1) : qint16(m_number + 1);
        m_serving = true;
    }
    touch();
    return *taken;
}

void ListenerCore::release()
{
    m_idle.stop();
    if (m_busy == Busy::ReplaceConnection) {
        if (!m_element)
            return;
        WinsockControl* e = m_element.data();
        m_element = nullptr;
        // It may be inside one of its own events: it goes once they are done.
        e->disconnect(this);
        e->Close();
        e->deleteLater();
        return;
    }
    if (m_serving) {
        m_serving = false;
        m_socket.Close();
        reopen();
    }
}

void ListenerCore::touch()
{
    if (m_idleMsec > 0 && connection())
        m_idle.start(m_idleMsec);
}

void ListenerCore::onIdle()
{
    WinsockControl* c = connection();
    if (!c)
        return;
    // One silent peer must not keep its connection for good.
    const QString peer = c->RemoteHostIP();
    debug_log(QStringLiteral("Listener: connection from ") + log_safe_text(peer) + QStringLiteral(" closed: nothing received for ")
              + QString::number(m_idleMsec) + QStringLiteral(" ms"));
    m_role.connectionIdle(*this, peer);
}

} // namespace rln
