/*
 * Checks the MAC, broadcast and local adapter texts, builds the magic packet and sends it as one
 * datagram from a socket bound just for this send. Every path through send() ends in either
 * fail(), which emits error and returns false, or an emit of sent.
 */
#include "platform/wol.h"
#include "platform/winsock.h"

#include <QHostAddress>
#include <QRegularExpression>
#include <QUdpSocket>

namespace rln::platform {

WakeOnLan::WakeOnLan(QObject* parent) : QObject(parent) {}

std::optional<QByteArray> WakeOnLan::parseMac(const QString& text)
{
    // Each byte takes one or two hex digits and the separators may be mixed. For example,
    // "1-2:3-4-5-6" parses to 01 02 03 04 05 06.
    static const QRegularExpression form(
        QStringLiteral("^([0-9A-Fa-f]{1,2})[-:]([0-9A-Fa-f]{1,2})[-:]([0-9A-Fa-f]{1,2})[-:]([0-9A-Fa-f]{1,2})[-:]"
                       "([0-9A-Fa-f]{1,2})[-:]([0-9A-Fa-f]{1,2})$"));
    const auto m = form.match(text.trimmed());
    if (!m.hasMatch())
        return std::nullopt;
    QByteArray bytes;
    for (int i = 1; i <= 6; ++i)
        bytes.append(char(m.captured(i).toUInt(nullptr, 16)));
    return bytes;
}

QByteArray WakeOnLan::magicPacket(const QByteArray& mac)
{
    // Six 0xFF bytes plus sixteen copies of the six-byte MAC from parseMac make 102 bytes.
    QByteArray packet(6, char(0xFF));
    for (int i = 0; i < 16; ++i)
        packet.append(mac);
    return packet;
}

bool WakeOnLan::fail(const QString& text)
{
    emit error(text);
    return false;
}

bool WakeOnLan::send()
{
    const auto mac = parseMac(m_mac);
    if (!mac)
        return fail(QStringLiteral("Invalid MAC address: ") + m_mac);
    // No default broadcast: the packet goes only where it was told to go.
    QHostAddress target;
    // An empty, unparsable or non-IPv4 broadcast text is refused.
    if (m_broadcast.trimmed().isEmpty() || !target.setAddress(m_broadcast.trimmed())
        || target.protocol() != QAbstractSocket::IPv4Protocol)
        return fail(QStringLiteral("Invalid broadcast address: ") + m_broadcast);
    // Without an adapter of its own the packet goes out from the program's bind address.
    QHostAddress local = outgoingAddress();
    if (!m_local.trimmed().isEmpty()
        && (!local.setAddress(m_local.trimmed()) || local.protocol() != QAbstractSocket::IPv4Protocol))
        return fail(QStringLiteral("Invalid local adapter address: ") + m_local);

    QUdpSocket socket;
    // Port 0 lets the system choose the source port.
    if (!socket.bind(local, 0))
        return fail(QStringLiteral("Cannot bind to local adapter address ") + local.toString() + QStringLiteral(": ")
                    + socket.errorString());
    // Qt's UDP sockets may send to broadcast addresses; nothing more to allow.
    const QByteArray packet = magicPacket(*mac);
    const qint64 written = socket.writeDatagram(packet, target, m_port);
    // A failed write (-1) or a short one is reported as a failure.
    if (written != packet.size())
        return fail(QStringLiteral("Sending to ") + target.toString() + QStringLiteral(" failed: ") + socket.errorString());
    emit sent(QStringLiteral("Magic packet sent"), m_mac, m_broadcast, m_local);
    return true;
}

} // namespace rln::platform
