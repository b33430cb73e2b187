/*
 * Runs a thread that blocks in recvmmsg for up to kBatch datagrams, asks the answerer for each
 * one's verdict and reply in its own slot, sends every reply with sendmmsg, and then reports the
 * datagrams the program's thread must hear of. Events pass through m_waiting under m_mutex: the
 * serving thread appends in hand(), and the program's thread empties it in take(). The destructor
 * sets m_stop before shutting the read side, so the woken receive sees the flag and the loop ends.
 */
#include "platform/datagramserver.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <memory>
#include <netinet/in.h>
#include <sys/socket.h>
#include <utility>

namespace rln::platform {

namespace {

// The most datagrams one receive takes and one send gives; slots, headers and reply lists are all
// sized by it.
constexpr int kBatch = 32;

// One receive slot and the reply built for it: allocated once per server.
struct Slot {
    char data[DatagramServer::kMaxDatagram];
    char reply[DatagramAnswerer::kMaxReply];
    sockaddr_in from;
    // Room for exactly one timespec control message, aligned so that CMSG_FIRSTHDR can read a
    // cmsghdr at its start.
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(timespec))];
    DatagramAnswerer::Verdict verdict;
    qsizetype replySize;
    int sendError;
};

// Gives the stamp in ns, e.g. tv_sec 10 and tv_nsec 5 give 10000000005; 0 when the header carries
// no SCM_TIMESTAMPNS message.
qint64 kernelStamp(msghdr& header)
{
    for (cmsghdr* c = CMSG_FIRSTHDR(&header); c; c = CMSG_NXTHDR(&header, c))
        if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_TIMESTAMPNS) {
            timespec ts{};
            std::memcpy(&ts, CMSG_DATA(c), sizeof ts);
            return qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
        }
    return 0;
}

} // namespace

DatagramServer::DatagramServer(int fd, DatagramAnswerer& answerer, std::function<void()> wake)
    : m_fd(fd), m_answerer(answerer), m_wake(std::move(wake)), m_thread([this] { run(); })
{
}

DatagramServer::~DatagramServer()
{
    m_stop = true;
    // A shut receiving side wakes the blocked receive (it then reads an
    // empty datagram); the socket itself stays open for its owner to close.
    ::shutdown(m_fd, SHUT_RD);
    m_thread.join();
}

std::vector<ServedDatagram> DatagramServer::take()
{
    const std::lock_guard lock(m_mutex);
    return std::exchange(m_waiting, {});
}

void DatagramServer::hand(std::vector<ServedDatagram>& events)
{
    // True only when the queue went from empty to holding at least one event; a batch dropped
    // whole on a full queue wakes nobody.
    bool first = false;
    {
        const std::lock_guard lock(m_mutex);
        first = m_waiting.empty();
        for (ServedDatagram& e : events) {
            if (m_waiting.size() >= kMaxWaiting) {
                ++m_dropped;
                continue;
            }
            m_waiting.push_back(std::move(e));
        }
        first = first && !m_waiting.empty();
    }
    // Cleared in every case, dropped events included, so the serving thread reuses the vector for
    // its next batch.
    events.clear();
    // One wake for all that gather before the program's thread takes them.
    if (first)
        m_wake();
}

void DatagramServer::run()
{
    using Verdict = DatagramAnswerer::Verdict;
    const auto room = std::make_unique<Slot[]>(kBatch);
    mmsghdr in[kBatch];
    iovec inIov[kBatch];
    mmsghdr out[kBatch];
    iovec outIov[kBatch];
    int outSlot[kBatch];
    std::vector<ServedDatagram> events;
    while (!m_stop) {
        // Reset on every pass because recvmmsg writes msg_len, msg_namelen and msg_controllen back
        // into the headers.
        std::memset(in, 0, sizeof in);
        for (int i = 0; i < kBatch; ++i) {
            inIov[i] = {room[i].data, sizeof room[i].data};
            in[i].msg_hdr.msg_iov = &inIov[i];
            in[i].msg_hdr.msg_iovlen = 1;
            in[i].msg_hdr.msg_name = &room[i].from;
            in[i].msg_hdr.msg_namelen = sizeof room[i].from;
            in[i].msg_hdr.msg_control = room[i].control;
            in[i].msg_hdr.msg_controllen = sizeof room[i].control;
        }
        // Sleeps until a datagram comes, then takes every one waiting.
        const int n = ::recvmmsg(m_fd, in, kBatch, MSG_WAITFORONE, nullptr);
        // Checked before n, so the empty read or error that shutdown causes is reported neither as
        // a datagram nor as a failure.
        if (m_stop)
            break;
        // Any error but EINTR ends the thread after one Failed event.
        if (n < 0) {
            if (errno == EINTR)
                continue;
            ServedDatagram failed;
            failed.kind = ServedDatagram::Kind::Failed;
            failed.error = errno;
            events.push_back(std::move(failed));
            hand(events);
            return;
        }

        m_answerer.beginBatch();
        int replies = 0;
        for (int i = 0; i < n; ++i) {
            Slot& s = room[i];
            ReceivedDatagram d;
            d.data = s.data;
            d.size = qsizetype(in[i].msg_len);
            d.senderIPv4 = ntohl(s.from.sin_addr.s_addr);
            d.senderPort = ntohs(s.from.sin_port);
            d.receivedRealNs = kernelStamp(in[i].msg_hdr);
            s.replySize = 0;
            s.sendError = 0;
            s.verdict = m_answerer.answer(d, s.reply, s.replySize);
            // Pass and Drop take no place in out; outSlot maps each reply back to its slot, so a
            // send error lands on the right datagram.
            if (s.verdict != Verdict::Reply && s.verdict != Verdict::ReplyAndTell)
                continue;
            // A size outside 0..kMaxReply is cut to it, e.g. 600 sends 512 bytes.
            s.replySize = std::clamp<qsizetype>(s.replySize, 0, DatagramAnswerer::kMaxReply);
            outIov[replies] = {s.reply, size_t(s.replySize)};
            std::memset(&out[replies], 0, sizeof out[replies]);
            out[replies].msg_hdr.msg_iov = &outIov[replies];
            out[replies].msg_hdr.msg_iovlen = 1;
            out[replies].msg_hdr.msg_name = &s.from;
            out[replies].msg_hdr.msg_namelen = sizeof s.from;
            outSlot[replies] = i;
            ++replies;
        }
        // sendmmsg may send only a prefix, so the loop resumes at the first unsent reply. A 0 or
        // an error other than EINTR marks that reply (0 as EIO) and skips it.
        for (int first = 0; first < replies;) {
            const int sent = ::sendmmsg(m_fd, out + first, unsigned(replies - first), 0);
            if (sent > 0) {
                first += sent;
                continue;
            }
            if (sent < 0 && errno == EINTR)
                continue;
            // The first one left failed; the others still go.
            room[outSlot[first]].sendError = sent < 0 ? errno : EIO;
            ++first;
        }

        // The program's thread hears of the batch after its replies left.
        for (int i = 0; i < n; ++i) {
            const Slot& s = room[i];
            ServedDatagram e;
            // A send error outranks the verdict. A Reply that was sent and every Drop give no
            // event.
            if (s.sendError != 0) {
                e.kind = ServedDatagram::Kind::NotSent;
                e.error = s.sendError;
            } else if (s.verdict == Verdict::ReplyAndTell) {
                e.kind = ServedDatagram::Kind::Told;
                e.reply = QByteArray(s.reply, s.replySize);
            } else if (s.verdict == Verdict::Pass) {
                e.kind = ServedDatagram::Kind::Passed;
            } else {
                continue;
            }
            // Only msg_len bytes are copied, so a longer datagram arrives cut to kMaxDatagram.
            e.request = QByteArray(s.data, qsizetype(in[i].msg_len));
            e.senderIPv4 = ntohl(s.from.sin_addr.s_addr);
            e.senderPort = ntohs(s.from.sin_port);
            e.receivedRealNs = kernelStamp(in[i].msg_hdr);
            events.push_back(std::move(e));
        }
        if (!events.empty())
            hand(events);
    }
}

} // namespace rln::platform
