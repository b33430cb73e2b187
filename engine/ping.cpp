/*
 * Parses dotted IPv4 text into four bytes, turns four bytes back into dotted text, resolves a name
 * or an address to its first IPv4 address, and sends one ICMP echo through a single process-wide
 * echo socket. one_act_ping_outcome ties these together: it opens the socket, resolves the target
 * when it is not an address, pings it with a 400 ms timeout and a TTL of 200, and writes the
 * result into two caption controls. Failures come back as values and captions ("ICMP ERROR" with a
 * status number, "0" for no host), not as raised errors.
 */
#include "engine/ping.h"

#include "data/common.h"
#include "data/conversion.h"
#include "data/value.h"
#include "platform/icmp.h"
#include "platform/resolver.h"
#include "timeproto/enginehost.h"

#include <cstring>

namespace rln {

namespace {

// The one echo socket, made at first use and shared by every call; icmp_open hands out its address
// as the handle.
platform::IcmpEcho& icmp()
{
    static platform::IcmpEcho socket;
    return socket;
}

// Copies the address in memory order, so byte 0 is the first number ip_to_long read from the text.
platform::Ipv4Bytes toBytes(quint32 address)
{
    platform::Ipv4Bytes b{};
    std::memcpy(b.data(), &address, 4);
    return b;
}

QString dotted(const platform::Ipv4Bytes& b)
{
    return QStringLiteral("%1.%2.%3.%4").arg(b[0]).arg(b[1]).arg(b[2]).arg(b[3]);
}

} // namespace

quint32 ip_to_long(const QString& text, bool* valid)
{
    quint8 bytes[4] = {0, 0, 0, 0};
    int value = 0;
    int dots = 0;
    int digits = 0;
    int exact = 0;   // the number as written, to tell a part above 255
    bool ok = true;
    for (const QChar c : text) {
        if (c == QLatin1Char('.')) {
            ++dots;
            // The parse stops here, leaving the bytes not yet set at 0.
            if (dots > 3) {
                ok = false;   // a fifth number
                break;
            }
            if (digits == 0)
                ok = false;
            bytes[dots - 1] = quint8(value);
            value = 0;
            digits = 0;
            exact = 0;
            continue;
        }
        int digit = 0;
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            digit = c.unicode() - '0';
        else
            ok = false;
        value = (value * 10 + digit) % 256;
        ++digits;
        if (digits > 3)
            ok = false;
        else
            exact = exact * 10 + digit;
        if (exact > 255)
            ok = false;
    }
    bytes[3] = quint8(value);
    // Fewer than three dots or an empty last number is invalid, e.g. "1.2.3" or "1.2.3.".
    if (dots < 3 || digits == 0)
        ok = false;
    if (valid)
        *valid = ok;
    quint32 address = 0;
    std::memcpy(&address, bytes, 4);
    return address;
}

// Missing bytes read as 0 and bytes past the fourth are ignored, so the result always has four
// numbers.
QString bytes_to_dotted(const QByteArray& fourBytes)
{
    QStringList parts;
    for (int i = 0; i < 4; ++i)
        parts << QString::number(i < fourBytes.size() ? quint8(fourBytes.at(i)) : 0);
    return parts.join(QLatin1Char('.'));
}

QString resolve_host(const QString& text)
{
    std::optional<platform::resolver::HostEntry> entry;
    if (is_IP_address(text)) {
        bool valid = false;
        const quint32 address = ip_to_long(text, &valid);
        // A malformed address has no entry, whatever host its wrapped bytes name.
        if (valid)
            entry = platform::resolver::byAddress(toBytes(address));
    } else {
        entry = platform::resolver::byName(text);
    }
    // "0" means the lookup found nothing; an empty string means an entry with no IPv4 address.
    if (!entry)
        return QStringLiteral("0");
    if (entry->addresses.isEmpty())
        return QString();
    const platform::Ipv4Bytes& first = entry->addresses.first();
    return bytes_to_dotted(QByteArray(reinterpret_cast<const char*>(first.data()), 4));
}

// Always 0, so ping_init depends only on icmp_open.
qint16 winsock_start() { return 0; }

// 0 when the socket cannot be opened; otherwise the socket's address, which is never 0.
qintptr icmp_open()
{
    if (!icmp().isOpen() && !icmp().open())
        return 0;
    return reinterpret_cast<qintptr>(&icmp());
}

QString icmp_open_failure() { return icmp().openFailure(); }

void icmp_close() { icmp().close(); }

qint32 ping_host(const QString& address, qint32 timeoutMs, quint8 ttl, QString& replyAddress, QString& status,
                 qint32& roundTripMs)
{
    bool valid = false;
    const quint32 ip = ip_to_long(address.trimmed(), &valid);
    if (!valid) {
        replyAddress = QStringLiteral("ICMP ERROR");
        status = QString::number(platform::ipstatus::BadDestination);
        return 0;
    }
    // Tests send only to loopback: with RALLION_ICMP_LOOPBACK_ONLY set, any
    // other address stays silent without a packet leaving.
    if (toBytes(ip)[0] != 127 && qEnvironmentVariableIsSet("RALLION_ICMP_LOOPBACK_ONLY")) {
        replyAddress = QStringLiteral("ICMP ERROR");
        status = QString::number(platform::ipstatus::RequestTimedOut);
        return 0;
    }
    platform::IcmpOptions options;
    options.ttl = ttl;
    options.tos = 7;
    options.flags = platform::IcmpOptions::DontFragment;
    platform::IcmpEchoReply reply;
    // The payload is 32 spaces. A count of 0 means no reply came, and lastError then gives the
    // status.
    const int count = icmp().sendEcho(toBytes(ip), QByteArray(32, ' '), options, reply, timeoutMs);
    if (count != 0) {
        replyAddress = dotted(reply.address);
        status = QString::number(reply.status);
        roundTripMs = qint32(reply.roundTripMs);
        return count;
    }
    replyAddress = QStringLiteral("ICMP ERROR");
    status = QString::number(icmp().lastError());
    return 0;
}

bool ping_init() { return winsock_start() == 0 && icmp_open() != 0; }

bool one_act_ping(const QString& target, CaptionControl& statusLabel, CaptionControl& addressLabel)
{
    return one_act_ping_outcome(target, statusLabel, addressLabel) == PingOutcome::Answered;
}

// NotRun when the socket cannot open or the name does not resolve; only the socket failure marks
// the status caption "Failed". addressLabel changes only for a resolved name.
PingOutcome one_act_ping_outcome(const QString& target, CaptionControl& statusLabel, CaptionControl& addressLabel)
{
    if (!ping_init()) {
        statusLabel.setCaption(statusLabel.caption() + QLatin1Char('\t') + QStringLiteral("Failed"));
        debug_log(icmp_open_failure());
        return PingOutcome::NotRun;
    }
    QString address = target;
    if (!is_IP_address(target)) {
        address = resolve_host(target);
        if (address == QStringLiteral("0")) {
            debug_log(QStringLiteral("Failed to resolve name: ") + target);
            return PingOutcome::NotRun;
        }
        addressLabel.setCaption(address);
    }
    QString replyAddress;
    QString status;
    qint32 roundTrip = 0;
    // A reply that reports an error (a router saying the host is unreachable)
    // is no answer of the client.
    if (ping_host(address, 400, 200, replyAddress, status, roundTrip) != 0 && val(status) == 0) {
        statusLabel.setCaption(QStringLiteral("OK Trip time: ") + QString::number(roundTrip) + QStringLiteral(" msec"));
        return PingOutcome::Answered;
    }
    statusLabel.setCaption(QStringLiteral("X"));
    return PingOutcome::NoAnswer;
}

} // namespace rln
