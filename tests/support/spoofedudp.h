#pragma once
// UDP datagrams sent with a source address and port of the test's choosing
// (another listener's, or many made-up senders, as a forger would), through
// a raw socket. Needs CAP_NET_RAW; loopback only, both ends.
#include <QByteArray>
#include <QString>

#include <arpa/inet.h>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace rln::test {

class SpoofedUdp {
public:
    // why says what failed when no raw socket can be opened.
    explicit SpoofedUdp(QString* why = nullptr) : m_raw(::socket(AF_INET, SOCK_RAW, IPPROTO_RAW))
    {
        if (m_raw < 0 && why)
            *why = QStringLiteral("a raw socket cannot be opened here (needs CAP_NET_RAW)");
    }
    ~SpoofedUdp()
    {
        if (m_raw >= 0)
            ::close(m_raw);
    }
    SpoofedUdp(const SpoofedUdp&) = delete;
    SpoofedUdp& operator=(const SpoofedUdp&) = delete;
    bool valid() const { return m_raw >= 0; }

    // Whether the datagram went; why says what failed.
    bool send(const QString& fromAddress, quint16 fromPort, const QString& toAddress, quint16 toPort,
              const QByteArray& payload, QString* why = nullptr)
    {
        in_addr from{}, to{};
        if (inet_pton(AF_INET, fromAddress.toLatin1().constData(), &from) != 1
            || inet_pton(AF_INET, toAddress.toLatin1().constData(), &to) != 1 || (ntohl(from.s_addr) >> 24) != 127
            || (ntohl(to.s_addr) >> 24) != 127) {
            if (why)
                *why = QStringLiteral("not a loopback address");
            return false;
        }
        if (m_raw < 0) {
            if (why)
                *why = QStringLiteral("a raw socket cannot be opened here (needs CAP_NET_RAW)");
            return false;
        }
        QByteArray packet(28, '\0');
        packet[0] = char(0x45);
        const quint16 total = quint16(28 + payload.size());
        packet[2] = char(total >> 8);
        packet[3] = char(total);
        packet[8] = char(64);
        packet[9] = char(IPPROTO_UDP);
        memcpy(packet.data() + 12, &from.s_addr, 4);
        memcpy(packet.data() + 16, &to.s_addr, 4);
        const quint16 udpLength = quint16(8 + payload.size());
        packet[20] = char(fromPort >> 8);
        packet[21] = char(fromPort);
        packet[22] = char(toPort >> 8);
        packet[23] = char(toPort);
        packet[24] = char(udpLength >> 8);
        packet[25] = char(udpLength);
        packet += payload;   // a checksum of 0: none, which IPv4 allows
        sockaddr_in target{};
        target.sin_family = AF_INET;
        target.sin_addr = to;
        const auto sent = ::sendto(m_raw, packet.constData(), size_t(packet.size()), 0,
                                   reinterpret_cast<sockaddr*>(&target), sizeof target);
        if (sent != packet.size()) {
            if (why)
                *why = QStringLiteral("the raw datagram was not sent");
            return false;
        }
        return true;
    }

private:
    int m_raw = -1;
};

// One datagram; why says what failed.
inline bool sendSpoofedUdp(const QString& fromAddress, quint16 fromPort, const QString& toAddress, quint16 toPort,
                           const QByteArray& payload, QString* why)
{
    SpoofedUdp raw(why);
    return raw.send(fromAddress, fromPort, toAddress, toPort, payload, why);
}

// The n-th of many made-up senders on loopback: 127.1.x.y, none of them an
// address a test listens on.
inline QString forgedSender(int n)
{
    return QStringLiteral("127.1.%1.%2").arg(n / 200).arg(n % 200 + 1);
}

} // namespace rln::test
