/*
 * Sends one ICMP echo request and waits for its answer while blocking the thread. open keeps
 * either an ICMP datagram socket or a raw one, and later exchanges reuse it. sendEcho resets the
 * reply, sets the IP options, drains leftovers from earlier exchanges, builds and sends the
 * request, then polls until a matching reply or error report arrives or the time-out passes.
 * Replies are matched by a process-wide sequence number, and on raw sockets also by an identifier
 * derived from the process id, because a raw socket sees echo traffic meant for other programs.
 * Each outcome becomes an ipstatus number: a counted reply carries success or a router's error,
 * and with no reply lastError holds the failure.
 */
#include "platform/icmp.h"

#include <QFile>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <linux/errqueue.h>
#include <linux/icmp.h>
#include <netinet/in.h>
#include <netinet/ip.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace rln::platform {

namespace {

constexpr quint8 kEchoReply = 0;
constexpr quint8 kDestUnreachable = 3;
constexpr quint8 kSourceQuench = 4;
constexpr quint8 kEchoRequest = 8;
constexpr quint8 kTimeExceeded = 11;
constexpr quint8 kParamProblem = 12;
// Receive buffer size; sendEcho adds 128 bytes on top of it for its stack buffer.
constexpr int kReplyBuffer = 4096;

// Shared by every IcmpEcho in the process, so two exchanges never reuse a sequence number until
// the 16-bit counter wraps from 65535 back to 0.
std::atomic<quint16> g_sequence{0};
std::atomic<quint16> g_rawIdent{0};

// Reads two bytes as a network-order (big-endian) number, as every ICMP header field is stored.
quint16 readBe16(const unsigned char* p) { return quint16((p[0] << 8) | p[1]); }

void writeBe16(unsigned char* p, quint16 v)
{
    p[0] = quint8(v >> 8);
    p[1] = quint8(v & 0xFF);
}

// The Internet checksum: a ones'-complement sum of 16-bit big-endian words. For the 8-byte header
// 08 00 00 00 00 00 00 01 the sum is 0x0801 and the result is 0xF7FE. An odd last byte counts as
// the high half of a word.
quint16 checksum(const unsigned char* data, size_t len)
{
    quint32 sum = 0;
    for (size_t i = 0; i + 1 < len; i += 2)
        sum += quint32((data[i] << 8) | data[i + 1]);
    if (len & 1)
        sum += quint32(data[len - 1] << 8);
    // Folds carries back into the low 16 bits, e.g. 0x1FFFE becomes 0xFFFE + 1 = 0xFFFF.
    while (sum >> 16)
        sum = (sum & 0xFFFF) + (sum >> 16);
    return quint16(~sum & 0xFFFF);
}

// The status an ICMP error message stands for.
quint32 statusOfIcmpError(quint8 type, quint8 code)
{
    // Unknown types fall to GeneralFailure. For time exceeded, code 0 is transit and any other
    // code is reassembly.
    switch (type) {
    case kDestUnreachable:
        switch (code) {
        case 0: case 6: case 9: case 11:
            return ipstatus::DestNetUnreachable;
        case 2:
            return ipstatus::DestProtUnreachable;
        case 3:
            return ipstatus::DestPortUnreachable;
        case 4:
            return ipstatus::PacketTooBig;
        case 5:
            return ipstatus::BadRoute;
        default:
            // Every destination-unreachable code not listed above, including 1, is reported as
            // host unreachable.
            return ipstatus::DestHostUnreachable;
        }
    case kTimeExceeded:
        return code == 0 ? ipstatus::TtlExpiredTransit : ipstatus::TtlExpiredReassembly;
    case kParamProblem:
        return ipstatus::ParamProblem;
    case kSourceQuench:
        return ipstatus::SourceQuench;
    default:
        return ipstatus::GeneralFailure;
    }
}

// Maps an errno from sendto, or from a local error on the error queue, to a status; unlisted
// errors become GeneralFailure.
quint32 statusOfSendErrno(int e)
{
    switch (e) {
    case ENETUNREACH:
        return ipstatus::DestNetUnreachable;
    case EHOSTUNREACH:
        return ipstatus::DestHostUnreachable;
    case EMSGSIZE:
        return ipstatus::PacketTooBig;
    case EINVAL:
    case EACCES:
    case EADDRNOTAVAIL:
        return ipstatus::BadDestination;
    default:
        return ipstatus::GeneralFailure;
    }
}

// s_addr is stored in network order, so a plain byte copy already gives the first number first.
Ipv4Bytes bytesOf(const in_addr& a)
{
    Ipv4Bytes b{};
    std::memcpy(b.data(), &a.s_addr, 4);
    return b;
}

// Read only to explain a refused datagram socket; simplified() collapses the file's tabs and
// newline into single spaces.
QString pingGroupRange()
{
    QFile f(QStringLiteral("/proc/sys/net/ipv4/ping_group_range"));
    if (!f.open(QIODevice::ReadOnly))
        return QStringLiteral("unreadable");
    return QString::fromLatin1(f.readAll().simplified());
}

QString errnoText(int e) { return QString::fromLocal8Bit(std::strerror(e)); }

using Clock = std::chrono::steady_clock;

} // namespace

IcmpEcho::~IcmpEcho() { close(); }

bool IcmpEcho::openKind(Kind kind, QString& why)
{
    const int type = kind == Kind::Raw ? SOCK_RAW : SOCK_DGRAM;
    // SOCK_CLOEXEC keeps the socket out of programs this process starts.
    const int fd = ::socket(AF_INET, type | SOCK_CLOEXEC, IPPROTO_ICMP);
    if (fd < 0) {
        const int e = errno;
        if (kind == Kind::Datagram) {
            if (e == EACCES)
                why = QStringLiteral("ICMP datagram socket refused: group %1 is outside net.ipv4.ping_group_range (%2)")
                          .arg(getegid())
                          .arg(pingGroupRange());
            else
                why = QStringLiteral("ICMP datagram socket refused: %1").arg(errnoText(e));
        } else {
            why = QStringLiteral("raw ICMP socket refused: %1 (it needs CAP_NET_RAW)").arg(errnoText(e));
        }
        return false;
    }
    const int on = 1;
    if (kind == Kind::Datagram) {
        // Errors reported by routers (unreachable, TTL expired) arrive on the
        // error queue; the reply's TTL and TOS arrive as control messages.
        setsockopt(fd, SOL_IP, IP_RECVERR, &on, sizeof on);
        setsockopt(fd, SOL_IP, IP_RECVTTL, &on, sizeof on);
        setsockopt(fd, SOL_IP, IP_RECVTOS, &on, sizeof on);
    } else {
        // Keep only replies and error reports; every other ICMP message the
        // host receives would otherwise be copied to this socket.
        icmp_filter filter{};
        // Bits set in the filter are dropped, so the complement of the kept types passes only echo
        // replies and the four error types and blocks the rest.
        filter.data = ~((1U << kEchoReply) | (1U << kDestUnreachable) | (1U << kSourceQuench)
                        | (1U << kTimeExceeded) | (1U << kParamProblem));
        setsockopt(fd, SOL_RAW, ICMP_FILTER, &filter, sizeof filter);
    }
    m_fd = fd;
    m_kind = kind;
    return true;
}

// Closes any earlier socket first, so reopening never leaks a descriptor. The reason text holds
// only the kinds that were actually tried, e.g. RawOnly reports only the raw refusal.
bool IcmpEcho::open(Allow allow)
{
    close();
    m_openFailure.clear();
    QString whyDatagram;
    QString whyRaw;
    if (allow != Allow::RawOnly && openKind(Kind::Datagram, whyDatagram))
        return true;
    if (allow != Allow::DatagramOnly && openKind(Kind::Raw, whyRaw))
        return true;
    QStringList reasons;
    if (!whyDatagram.isEmpty())
        reasons << whyDatagram;
    if (!whyRaw.isEmpty())
        reasons << whyRaw;
    m_openFailure = QStringLiteral("cannot open an ICMP socket: ") + reasons.join(QStringLiteral("; "));
    return false;
}

// Safe to call repeatedly: it does nothing once m_fd is -1.
void IcmpEcho::close()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    m_kind = Kind::Closed;
}

int IcmpEcho::sendEcho(const Ipv4Bytes& destination, const QByteArray& data, const IcmpOptions& options,
                       IcmpEchoReply& reply, int timeoutMs)
{
    // Cleared first so the caller never reads a reply or error left from an earlier call.
    reply = IcmpEchoReply{};
    m_lastError = 0;
    if (m_fd < 0) {
        m_lastError = ipstatus::InvalidHandle;
        return 0;
    }
    // 0.0.0.0 would reach this host on Linux; it names no destination.
    if (destination == Ipv4Bytes{0, 0, 0, 0}) {
        m_lastError = ipstatus::BadDestination;
        return 0;
    }

    // The request's IP options.
    const int ttl = options.ttl;
    const int tos = options.tos;
    const int pmtu = (options.flags & IcmpOptions::DontFragment) ? IP_PMTUDISC_DO : IP_PMTUDISC_DONT;
    // The options are set on every call because the socket is reused and the previous call may
    // have used other values.
    if (setsockopt(m_fd, SOL_IP, IP_TTL, &ttl, sizeof ttl) != 0 || setsockopt(m_fd, SOL_IP, IP_TOS, &tos, sizeof tos) != 0
        || setsockopt(m_fd, SOL_IP, IP_MTU_DISCOVER, &pmtu, sizeof pmtu) != 0) {
        m_lastError = ipstatus::GeneralFailure;
        return 0;
    }

    // Drop what is left of earlier, timed-out exchanges.
    unsigned char buf[kReplyBuffer + 128];
    while (recv(m_fd, buf, sizeof buf, MSG_DONTWAIT) >= 0) {
    }
    if (m_kind == Kind::Datagram)
        while (recv(m_fd, buf, sizeof buf, MSG_DONTWAIT | MSG_ERRQUEUE) >= 0) {
        }
    // Reading SO_ERROR also clears it, so an error left by an earlier exchange does not surface in
    // this one.
    int pending = 0;
    socklen_t pendingLen = sizeof pending;
    getsockopt(m_fd, SOL_SOCKET, SO_ERROR, &pending, &pendingLen);

    const quint16 seq = ++g_sequence;
    quint16 ident = 0;
    if (m_kind == Kind::Raw) {
        // Low 16 bits of the pid XOR a per-process counter shifted up 8 bits, truncated to 16
        // bits. Example: pid 0x1234 and first counter value 1 give 0x1334, so two IcmpEcho objects
        // in one process use different identifiers.
        ident = quint16((getpid() & 0xFFFF) ^ (++g_rawIdent << 8));
    }

    QByteArray packet(8, '\0');
    packet.append(data);
    auto* p = reinterpret_cast<unsigned char*>(packet.data());
    p[0] = kEchoRequest;
    p[1] = 0;
    writeBe16(p + 4, ident);   // the kernel puts the socket's own identifier on datagram sockets
    writeBe16(p + 6, seq);
    // The checksum is computed last, while bytes 2 and 3 are still the zeros the packet was
    // created with, as the checksum rule requires.
    writeBe16(p + 2, checksum(p, size_t(packet.size())));

    sockaddr_in to{};
    to.sin_family = AF_INET;
    std::memcpy(&to.sin_addr.s_addr, destination.data(), 4);

    const auto start = Clock::now();
    if (::sendto(m_fd, packet.constData(), size_t(packet.size()), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to) < 0) {
        m_lastError = statusOfSendErrno(errno);
        return 0;
    }
    if (m_kind == Kind::Datagram) {
        sockaddr_in self{};
        socklen_t selfLen = sizeof self;
        if (getsockname(m_fd, reinterpret_cast<sockaddr*>(&self), &selfLen) == 0)
            ident = ntohs(self.sin_port);
    }
    // Measured from before sendto. A timeoutMs of 0 or less ends the loop at once with
    // RequestTimedOut.
    const auto deadline = start + std::chrono::milliseconds(timeoutMs);

    // Returns 1, the reply count; the round trip counts up to the moment the matching packet was
    // parsed.
    auto finish = [&](quint32 status, const Ipv4Bytes& from) {
        const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
        reply.status = status;
        reply.address = from;
        reply.roundTripMs = quint32(elapsed);
        return 1;
    };

    for (;;) {
        // Recomputed on each pass so that ignored packets do not extend the total wait.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0)
            break;
        pollfd pfd{m_fd, POLLIN, 0};
        const int ready = ::poll(&pfd, 1, int(left));
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            m_lastError = ipstatus::GeneralFailure;
            return 0;
        }
        if (ready == 0)
            break;

        // POLLERR signals a non-empty error queue; it is read before normal data so an error
        // report is not lost among unrelated replies.
        if (m_kind == Kind::Datagram && (pfd.revents & POLLERR)) {
            // An error report about one of our requests.
            unsigned char control[512];
            sockaddr_in from{};
            iovec iov{buf, sizeof buf};
            msghdr msg{};
            msg.msg_name = &from;
            msg.msg_namelen = sizeof from;
            msg.msg_iov = &iov;
            msg.msg_iovlen = 1;
            msg.msg_control = control;
            msg.msg_controllen = sizeof control;
            const ssize_t n = recvmsg(m_fd, &msg, MSG_ERRQUEUE | MSG_DONTWAIT);
            if (n < 0)
                continue;
            // The queued copy is our own request: match its sequence number.
            if (n < 8 || readBe16(buf + 6) != seq)
                continue;
            // The first IP_RECVERR message decides the outcome: an ICMP origin means a router's
            // report, which counts as one reply with an error status; any other origin is a local
            // failure, which counts as no reply.
            for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c)) {
                if (c->cmsg_level != SOL_IP || c->cmsg_type != IP_RECVERR)
                    continue;
                const auto* ee = reinterpret_cast<const sock_extended_err*>(CMSG_DATA(c));
                Ipv4Bytes offender{};
                const auto* off = reinterpret_cast<const sockaddr_in*>(SO_EE_OFFENDER(ee));
                if (off->sin_family == AF_INET)
                    offender = bytesOf(off->sin_addr);
                if (ee->ee_origin == SO_EE_ORIGIN_ICMP)
                    return finish(statusOfIcmpError(ee->ee_type, ee->ee_code), offender);
                m_lastError = statusOfSendErrno(int(ee->ee_errno));
                return 0;
            }
            // No IP_RECVERR control message arrived, so the wait continues.
            continue;
        }
        if (!(pfd.revents & POLLIN))
            continue;

        unsigned char control[256];
        sockaddr_in from{};
        iovec iov{buf, sizeof buf};
        msghdr msg{};
        msg.msg_name = &from;
        msg.msg_namelen = sizeof from;
        msg.msg_iov = &iov;
        msg.msg_iovlen = 1;
        msg.msg_control = control;
        msg.msg_controllen = sizeof control;
        const ssize_t n = recvmsg(m_fd, &msg, MSG_DONTWAIT);
        if (n < 0)
            continue;

        if (m_kind == Kind::Datagram) {
            // The kernel hands over the ICMP message without its IP header,
            // and only replies that carry this socket's identifier.
            if (n < 8 || buf[0] != kEchoReply || readBe16(buf + 6) != seq)
                continue;
            // A reply without an IP_TTL message keeps IcmpOptions' default ttl of 128, and flags
            // stay 0 on this path.
            IcmpOptions got;
            for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c)) {
                if (c->cmsg_level != SOL_IP)
                    continue;
                if (c->cmsg_type == IP_TTL) {
                    int v = 0;
                    std::memcpy(&v, CMSG_DATA(c), sizeof v);
                    got.ttl = quint8(v);
                } else if (c->cmsg_type == IP_TOS) {
                    got.tos = *reinterpret_cast<const unsigned char*>(CMSG_DATA(c));
                }
            }
            reply.data = QByteArray(reinterpret_cast<const char*>(buf + 8), int(n - 8));
            reply.options = got;
            return finish(ipstatus::Success, bytesOf(from.sin_addr));
        }

        // Raw socket: an IP header, then the ICMP message.
        if (n < 20 || (buf[0] >> 4) != 4)
            continue;
        // The header length is the low nibble in 32-bit words; 0x45 gives 20 bytes.
        const int ihl = (buf[0] & 0x0F) * 4;
        if (n < ihl + 8)
            continue;
        const unsigned char* icmp = buf + ihl;
        const Ipv4Bytes source{buf[12], buf[13], buf[14], buf[15]};
        if (icmp[0] == kEchoReply) {
            if (readBe16(icmp + 4) != ident || readBe16(icmp + 6) != seq)
                continue;
            reply.data = QByteArray(reinterpret_cast<const char*>(icmp + 8), int(n - ihl - 8));
            // Bytes 8 and 1 of the IP header are TTL and TOS. The top three bits of byte 6 are the
            // fragment flags, so a set don't-fragment bit (0x40) becomes 2, matching
            // IcmpOptions::DontFragment.
            reply.options.ttl = buf[8];
            reply.options.tos = buf[1];
            reply.options.flags = quint8(buf[6] >> 5);
            return finish(ipstatus::Success, source);
        }
        // An error report quotes the IP header and the first 8 bytes of the
        // request it concerns.
        const unsigned char* inner = icmp + 8;
        const ssize_t innerLen = n - ihl - 8;
        if (innerLen < 20)
            continue;
        const int innerIhl = (inner[0] & 0x0F) * 4;
        if (innerLen < innerIhl + 8 || inner[9] != IPPROTO_ICMP)
            continue;
        // Offset 16 of the quoted header is its destination; a report about a request to another
        // address belongs to someone else.
        if (std::memcmp(inner + 16, destination.data(), 4) != 0)
            continue;
        const unsigned char* quoted = inner + innerIhl;
        if (quoted[0] != kEchoRequest || readBe16(quoted + 4) != ident || readBe16(quoted + 6) != seq)
            continue;
        // A router's report counts as one reply, with its error status and the router as the
        // sender.
        return finish(statusOfIcmpError(icmp[0], icmp[1]), source);
    }
    m_lastError = ipstatus::RequestTimedOut;
    return 0;
}

} // namespace rln::platform
