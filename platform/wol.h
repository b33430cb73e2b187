#pragma once
// Wake-on-LAN: sends the magic packet (six bytes 0xFF, then the MAC address
// sixteen times) in one UDP datagram to a broadcast address, from the local
// adapter address when one is given. The control's three settings are set in
// the order broadcast address, MAC address, local adapter address; send()
// goes out at once and reports through sent() or error().
#include <QByteArray>
#include <QObject>
#include <QString>
#include <optional>

namespace rln::platform {

class WakeOnLan : public QObject {
    Q_OBJECT

public:
    static constexpr quint16 kDefaultPort = 9;

    explicit WakeOnLan(QObject* parent = nullptr);

    QString broadcastAddress() const { return m_broadcast; }
    void setBroadcastAddress(const QString& address) { m_broadcast = address; }
    // Six hexadecimal bytes joined with "-" (":" is taken as well).
    QString macAddress() const { return m_mac; }
    void setMacAddress(const QString& mac) { m_mac = mac; }
    // The address of the adapter to send from; empty lets the system choose.
    QString localAddress() const { return m_local; }
    void setLocalAddress(const QString& address) { m_local = address; }
    // The UDP port the packet goes to.
    quint16 port() const { return m_port; }
    void setPort(quint16 port) { m_port = port; }

    // Sends the packet. True when it was handed to the network; sent() or
    // error() has been emitted before it returns.
    bool send();

    // The six bytes of a MAC address text, or nothing when it is not one.
    static std::optional<QByteArray> parseMac(const QString& text);
    static QByteArray magicPacket(const QByteArray& mac);

signals:
    void sent(const QString& status, const QString& mac, const QString& broadcast, const QString& local);
    void error(const QString& text);

private:
    bool fail(const QString& text);
    QString m_broadcast;
    QString m_mac;
    QString m_local;
    quint16 m_port = kDefaultPort;
};

} // namespace rln::platform
