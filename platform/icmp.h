#pragma once
// ICMP echo (ping) over an ICMP datagram socket, or over a raw socket where the
// process may open one. One request at a time, answered within a time-out;
// the outcome is a reply count and a status number in the numbering the rest
// of the program reads (0 success, 11000 and up for the kinds of failure).
#include <QByteArray>
#include <QString>
#include <array>

namespace rln::platform {

// An IPv4 address as its four bytes in text order (first number first).
using Ipv4Bytes = std::array<quint8, 4>;

// Status numbers of an echo exchange.
namespace ipstatus {
constexpr quint32 Success = 0;
constexpr quint32 BufferTooSmall = 11001;
constexpr quint32 DestNetUnreachable = 11002;
constexpr quint32 DestHostUnreachable = 11003;
constexpr quint32 DestProtUnreachable = 11004;
constexpr quint32 DestPortUnreachable = 11005;
constexpr quint32 PacketTooBig = 11009;
constexpr quint32 RequestTimedOut = 11010;
constexpr quint32 BadRoute = 11012;
constexpr quint32 TtlExpiredTransit = 11013;
constexpr quint32 TtlExpiredReassembly = 11014;
constexpr quint32 ParamProblem = 11015;
constexpr quint32 SourceQuench = 11016;
constexpr quint32 BadDestination = 11018;
constexpr quint32 GeneralFailure = 11050;
// No open ICMP socket to send through.
constexpr quint32 InvalidHandle = 6;
} // namespace ipstatus

// The IP options of a request (and, for a reply, what arrived).
struct IcmpOptions {
    static constexpr quint8 DontFragment = 2;
    quint8 ttl = 128;
    quint8 tos = 0;
    quint8 flags = 0;
};

struct IcmpEchoReply {
    Ipv4Bytes address{};      // who answered (the target, or a router reporting an error)
    quint32 status = ipstatus::Success;
    quint32 roundTripMs = 0;
    QByteArray data;          // the echoed data (empty for an error report)
    IcmpOptions options;      // time-to-live and type of service of the reply
};

class IcmpEcho {
public:
    enum class Kind { Closed, Datagram, Raw };
    // Which socket kinds open() may use; Any tries the datagram socket first.
    enum class Allow { Any, DatagramOnly, RawOnly };

    IcmpEcho() = default;
    ~IcmpEcho();
    IcmpEcho(const IcmpEcho&) = delete;
    IcmpEcho& operator=(const IcmpEcho&) = delete;

    // Opens the socket. False when no allowed kind could be opened;
    // openFailure() then says why (for the trace and for the operator).
    bool open(Allow allow = Allow::Any);
    void close();
    bool isOpen() const { return m_fd >= 0; }
    Kind kind() const { return m_kind; }
    int handle() const { return m_fd; }
    QString openFailure() const { return m_openFailure; }

    // Sends one echo request with the data and options and waits up to
    // timeoutMs for its answer; the thread blocks meanwhile. Returns the number
    // of replies (0 or 1). A reply may carry an error status (an unreachable
    // host reported by a router). With 0 replies lastError() holds the status:
    // RequestTimedOut, BadDestination, GeneralFailure, InvalidHandle, ...
    int sendEcho(const Ipv4Bytes& destination, const QByteArray& data, const IcmpOptions& options,
                 IcmpEchoReply& reply, int timeoutMs);
    quint32 lastError() const { return m_lastError; }

private:
    bool openKind(Kind kind, QString& why);
    int m_fd = -1;
    Kind m_kind = Kind::Closed;
    QString m_openFailure;
    quint32 m_lastError = 0;
};

} // namespace rln::platform
