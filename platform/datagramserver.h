#pragma once
// Datagrams answered on a thread of their own: a blocking receive of every
// datagram waiting (recvmmsg), the replies built in place by an answerer,
// and one send of them all (sendmmsg). Between a request and its reply there
// is no event loop, no allocation and no lock, and an idle server sleeps in
// the receive without waking. WinsockControl runs one for a UDP socket that
// was given an answerer (WinsockControl::setAnswerer); what the program's
// thread must see of the served datagrams reaches it in order, in batches.
#include <QByteArray>
#include <QtGlobal>
#include <atomic>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace rln::platform {

// One received datagram, as the answerer sees it.
struct ReceivedDatagram {
    const char* data = nullptr;
    qsizetype size = 0;
    quint32 senderIPv4 = 0;  // host order
    quint16 senderPort = 0;
    // The kernel's stamp on the system's real-time clock (ns since the
    // epoch; 0: none).
    qint64 receivedRealNs = 0;
};

// Answers datagrams on the serving thread: it may touch nothing that the
// program's thread changes without a lock or an atomic.
class DatagramAnswerer {
public:
    enum class Verdict {
        Reply,        // the reply goes out from the serving thread
        ReplyAndTell, // it goes out, and the program's thread hears of it
        Pass,         // the program's thread takes the datagram as any other
        Drop,         // nothing happens
    };
    static constexpr qsizetype kMaxReply = 512;

    virtual ~DatagramAnswerer() = default;
    // Before the answers to one received batch.
    virtual void beginBatch() {}
    // Writes the reply into `reply` (room for kMaxReply bytes) and its size
    // into replySize, for the verdicts that reply.
    virtual Verdict answer(const ReceivedDatagram& request, char* reply, qsizetype& replySize) = 0;
};

// What the serving thread hands to the program's thread.
struct ServedDatagram {
    enum class Kind {
        Passed,   // a datagram for the program's thread to handle
        Told,     // answered; request and reply are here
        NotSent,  // the answer could not be sent (error)
        Failed,   // receiving failed (error); the thread has stopped
    };
    Kind kind = Kind::Passed;
    QByteArray request;
    QByteArray reply;
    quint32 senderIPv4 = 0;
    quint16 senderPort = 0;
    qint64 receivedRealNs = 0;
    int error = 0; // errno
};

class DatagramServer {
public:
    // Bytes of a datagram that are read; the rest of a longer one is cut.
    static constexpr qsizetype kMaxDatagram = 1024;
    // Events that may wait for the program's thread; past them, further
    // ones are dropped, so that a flood cannot grow the queue.
    static constexpr size_t kMaxWaiting = 4096;

    // Serves the bound, blocking UDP socket fd (which stays the caller's)
    // with the answerer (which must outlive the server). `wake` runs on the
    // serving thread whenever events start to wait for take().
    DatagramServer(int fd, DatagramAnswerer& answerer, std::function<void()> wake);
    // Stops the thread and waits for it.
    ~DatagramServer();
    DatagramServer(const DatagramServer&) = delete;
    DatagramServer& operator=(const DatagramServer&) = delete;

    // The events waiting, oldest first.
    std::vector<ServedDatagram> take();
    // Events dropped because too many waited.
    quint64 dropped() const { return m_dropped; }

private:
    void run();
    void hand(std::vector<ServedDatagram>& events);

    const int m_fd;
    DatagramAnswerer& m_answerer;
    const std::function<void()> m_wake;
    std::atomic<bool> m_stop = false;
    std::mutex m_mutex;
    std::vector<ServedDatagram> m_waiting;
    std::atomic<quint64> m_dropped = 0;
    std::thread m_thread;
};

} // namespace rln::platform
