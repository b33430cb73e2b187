#include "service/sntpanswerer.h"

#include "data/common.h"
#include "engine/logbudget.h"

#include <cstring>

namespace rln::service {

namespace ntp {

void fraction_bytes(float fraction, char* out)
{
    const float scaled = fraction * 256.0f;
    const int high = int(scaled);
    out[0] = char(quint8(high));
    out[1] = char(quint8(int((scaled - float(high)) * 256.0f)));
}

bool write_timestamp(qint64 unixNs, char* out)
{
    constexpr qint64 kUnixFrom1900 = 2208988800;
    const qint64 whole = unixNs >= 0 ? unixNs / 1000000000 : -((-unixNs + 999999999) / 1000000000);
    const qint64 nanos = unixNs - whole * 1000000000;
    const qint64 seconds = whole + kUnixFrom1900;
    if (seconds < 0 || seconds > qint64(0xFFFFFFFF))
        return false;
    for (int i = 0; i < 4; ++i)
        out[i] = char(quint8(quint64(seconds) >> (24 - 8 * i)));
    // The fraction of the current second in whole milliseconds, as its two
    // high bytes; the low two are left 0.
    fraction_bytes(float(nanos / 1000000) / 1000.0f, out + 4);
    out[6] = 0;
    out[7] = 0;
    return true;
}

bool client_request(const char* packet, qsizetype size)
{
    if (size < 1)
        return false;
    const int version = (quint8(packet[0]) >> 3) & 7;
    const int mode = quint8(packet[0]) & 7;
    return mode == 3 && version >= 1 && version <= 4;
}

int build_reply(const char* request, const char* stamp, char* reply)
{
    std::memcpy(reply, request, kPacketBytes);
    // The leap indicator goes; version and mode (client 3 becomes server 4)
    // stay as the request had them, plus one.
    const int leap = quint8(request[0]) >> 6;
    reply[0] = char(quint8((quint8(request[0]) & 0x3F) + 1));
    reply[1] = char(1);
    reply[2] = char(4);
    reply[3] = char(quint8(kPrecision));
    std::memcpy(reply + 12, "VLTR", 4);
    // Reference seconds; its fraction stays the request's.
    std::memcpy(reply + 16, stamp, 4);
    // The request's transmit timestamp comes back as the originate
    // timestamp, so that the client can match the reply to its request; a
    // request without one gets its own originate field back.
    bool transmitted = false;
    for (int i = 40; i < 48; ++i)
        transmitted = transmitted || request[i] != 0;
    if (transmitted)
        std::memcpy(reply + 24, request + 40, 8);
    // Receive and transmit carry the same reading: seconds and the two high
    // bytes of the fraction. The receive time's low bytes stay the
    // request's; the transmit time's are 0.
    std::memcpy(reply + 32, stamp, 6);
    std::memcpy(reply + 40, stamp, 6);
    reply[46] = 0;
    reply[47] = 0;
    return leap;
}

const char* leap_line(int leap)
{
    switch (leap) {
    case 3: return "LI Set to 3!";
    case 2: return "LI Set to 2!";
    case 1: return "LI Set to 1!";
    default: return "";
    }
}

} // namespace ntp

SntpAnswerer::SntpAnswerer() = default;

void SntpAnswerer::beginBatch()
{
    // The simulated clock's file is looked at once a millisecond at most
    // while requests keep coming (a look is a system call); a change made
    // in this process is seen at once.
    constexpr qint64 kLookEveryNs = 1000000;
    if (!m_clock.current(kLookEveryNs))
        m_clock = platform::clock::ClockSnapshot::take();
}

platform::DatagramAnswerer::Verdict SntpAnswerer::answer(const platform::ReceivedDatagram& request, char* reply,
                                                         qsizetype& replySize)
{
    // Anything that is not a client's request gets no reply (a reply to a
    // server's packet could start an exchange without end); only a trace
    // would show it came.
    if (!ntp::client_request(request.data, request.size))
        return traceFileOpen() ? Verdict::Pass : Verdict::Drop;
    if (request.size < ntp::kPacketBytes)
        return shortRequest(request);
    char stamp[8];
    // A clock outside the timestamps' era is reported on the program's
    // thread, which fails to answer the request as well. Read as the reply
    // is built: it leaves with the batch right after.
    if (!ntp::write_timestamp(m_clock.now(), stamp))
        return Verdict::Pass;
    ntp::build_reply(request.data, stamp, reply);
    replySize = ntp::kPacketBytes;
    // A trace or an event-log line of the request is written there; past
    // the event log's budget only the trace still wants it.
    if (traceFileOpen())
        return Verdict::ReplyAndTell;
    if (!m_announce)
        return Verdict::Reply;
    if (m_holdAnnouncements) {
        hold(m_heldAnnouncements, request.senderIPv4);
        return Verdict::Reply;
    }
    return Verdict::ReplyAndTell;
}

void SntpAnswerer::hold(HeldLines& held, quint32 senderIPv4)
{
    const std::lock_guard lock(m_heldMutex);
    ++held.lines;
    held.senders.add(senderKey(senderIPv4));
}

HeldLines SntpAnswerer::takeHeldRefusals()
{
    HeldLines out;
    const std::lock_guard lock(m_heldMutex);
    std::swap(out, m_heldRefusals);
    return out;
}

HeldLines SntpAnswerer::takeHeldAnnouncements()
{
    HeldLines out;
    const std::lock_guard lock(m_heldMutex);
    std::swap(out, m_heldAnnouncements);
    return out;
}

platform::DatagramAnswerer::Verdict SntpAnswerer::shortRequest(const platform::ReceivedDatagram& request)
{
    // The listener logs no more refusals this minute: counting is all.
    if (m_holdRefusals) {
        hold(m_heldRefusals, request.senderIPv4);
        return Verdict::Drop;
    }
    constexpr qint64 kIntervalNs = RepeatGate::kIntervalMs * 1000000;
    const qint64 now = m_clock.at(request.receivedRealNs);
    // The sender's entry, else a free one, else the one passed longest ago.
    ShortSender* entry = nullptr;
    ShortSender* spare = &m_shortSenders[0];
    for (ShortSender& s : m_shortSenders) {
        if (s.used && s.ip == request.senderIPv4) {
            entry = &s;
            break;
        }
        if (spare->used && (!s.used || s.passedNs < spare->passedNs))
            spare = &s;
    }
    // Within the minute (a clock set back starts a new one).
    if (entry && now >= entry->passedNs && now - entry->passedNs < kIntervalNs) {
        hold(m_heldRefusals, request.senderIPv4);
        return Verdict::Drop;
    }
    if (!entry)
        entry = spare;
    *entry = ShortSender{request.senderIPv4, now, true};
    return Verdict::Pass;
}

} // namespace rln::service
