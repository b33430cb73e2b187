/*
 * Sends syslog messages over UDP to a server given as host, host:port, [IPv6] or [IPv6]:port.
 * SendSyslog builds the priority from facility and type and hands over to SyslogSendUDP. That
 * function creates one process-wide socket on first use, resolves the target through syslogTarget,
 * sends one datagram and closes the socket again. Both functions report failures only through the
 * debug log and a false result, and they clear the error state. resetSyslog drops the socket, so
 * the next send makes a new one.
 */
#include "data/syslog.h"

#include "data/common.h"
#include "data/globals.h"
#include "data/value.h"
#include "platform/eventpump.h"
#include "platform/resolver.h"
#include "platform/winsock.h"

#include <QHostAddress>
#include <QUdpSocket>
#include <memory>

namespace rln {

namespace {

constexpr quint16 kSyslogPort = 514;

std::unique_ptr<QUdpSocket>& socketHolder()
{
    static std::unique_ptr<QUdpSocket> s;
    return s;
}

} // namespace

QPair<QHostAddress, quint16> syslogTarget(const QString& server)
{
    QString host = server.trimmed();
    quint16 port = kSyslogPort;
    auto takePort = [&](const QString& text) {
        bool ok = false;
        const uint p = text.toUInt(&ok);
        // The port text must be a whole number from 1 to 65535; anything else raises InvalidCall.
        if (!ok || p == 0 || p > 65535)
            raiseError(err::InvalidCall, QStringLiteral("Invalid port in the syslog server ") + server);
        port = quint16(p);
    };
    // A bracketed host is an IPv6 literal; after ']' only ':' and a port may follow, as in
    // "[::1]:1514".
    if (host.startsWith(QLatin1Char('['))) {
        const qsizetype close = host.indexOf(QLatin1Char(']'));
        if (close < 0)
            raiseError(err::InvalidCall, QStringLiteral("Invalid syslog server ") + server);
        const QString rest = host.mid(close + 1);
        host = host.mid(1, close - 1);
        if (rest.startsWith(QLatin1Char(':')))
            takePort(rest.mid(1));
        else if (!rest.isEmpty())
            raiseError(err::InvalidCall, QStringLiteral("Invalid syslog server ") + server);
    } else if (host.count(QLatin1Char(':')) == 1) {
        // Exactly one colon means host:port, as in "loghost:1514"; a bare IPv6 literal has several
        // colons and stays whole with port 514.
        takePort(host.section(QLatin1Char(':'), 1));
        host = host.section(QLatin1Char(':'), 0, 0);
    }
    QHostAddress address;
    if (!address.setAddress(host)) {
        // Through the program's resolver (IPv4), so that its hosts-file
        // override holds here too; the first address is taken.
        const auto entry = platform::resolver::byName(host);
        if (!entry || entry->addresses.isEmpty())
            raiseError(11001, QStringLiteral("Host not found: ") + host);
        const platform::Ipv4Bytes& b = entry->addresses.first();
        address = QHostAddress((quint32(b[0]) << 24) | (quint32(b[1]) << 16) | (quint32(b[2]) << 8) | quint32(b[3]));
    }
    return {address, port};
}

bool SendSyslog(const QString& message, const QString& tag, const QString& server, qint16 facility, qint16 type)
{
    if (server.isEmpty()) {
        if (data::gDebug)
            debug_log(QStringLiteral("No Target IP address or Hostname specified -  No message sent"));
        return false;
    }
    qint16 pri = 0;
    try {
        // Facility 1 and type 4 give 1 * 8 + 4 + 2 = 14; an overflow in the product or in the
        // conversion is caught and gives false.
        pri = cint(double(mulInt(facility, 8)) + double(type) + 2.0);
    } catch (const std::exception& e) {
        data::takeError(e);
        if (data::gDebug)
            debug_log(QStringLiteral("Error sending syslog: ") + QString::number(data::gErr.number) + QStringLiteral("\r\n")
                      + data::gErr.description);
        data::gErr.clear();
        return false;
    }
    return SyslogSendUDP(message, tag, QString(), server, pri);
}

bool SyslogSendUDP(const QString& message, const QString& tag, const QString& timestamp, const QString& server,
                   qint16 pri)
{
    try {
        auto& sock = socketHolder();
        if (!sock) {
            sock = std::make_unique<QUdpSocket>();
            if (data::gDebug)
                debug_log(QStringLiteral("Syslog init OK"));
        }
        platform::letEventsRun();
        // With the empty timestamp that SendSyslog passes, the payload is "<14> tag: message",
        // with nothing before the space.
        const QString payload = QLatin1Char('<') + QString::number(pri) + QLatin1Char('>') + timestamp + QLatin1Char(' ')
            + tag + QStringLiteral(": ") + message;
        const auto [address, port] = syslogTarget(server);
        // Every message goes out from the program's bind address, when one is
        // set and of the server's kind: the socket is closed after each,
        // which unbinds it.
        if (sock->state() == QAbstractSocket::UnconnectedState) {
            const QHostAddress own = platform::outgoingAddress();
            if (own != QHostAddress(QHostAddress::AnyIPv4) && own.protocol() == address.protocol())
                sock->bind(own, 0);
        }
        const qint64 sent = sock->writeDatagram(payload.toLatin1(), address, port);
        if (sent < 0) {
            const QString why = sock->errorString();
            sock->close();
            // The error text is taken before close; the number is 10000 plus the socket's error
            // code.
            raiseError(10000 + int(sock->error()), why);
        }
        if (data::gDebug)
            debug_log(QStringLiteral("syslog : Message:_") + payload + QStringLiteral("_ Sent OK."));
        // Closed after each message.
        sock->close();
        return true;
    } catch (const std::exception& e) {
        data::takeError(e);
        if (data::gDebug)
            debug_log(QStringLiteral("Error sending syslog: ") + QString::number(data::gErr.number) + QStringLiteral("\r\n")
                      + data::gErr.description);
        data::gErr.clear();
        return false;
    }
}

// True once a send has created the socket, until resetSyslog drops it; the close after each
// message keeps the object.
bool syslogSocketReady() { return socketHolder() != nullptr; }

void resetSyslog() { socketHolder().reset(); }

} // namespace rln
