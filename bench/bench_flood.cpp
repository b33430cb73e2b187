// The module role under a flood of connections that never send a byte,
// against the same module unloaded, in one run: RLNsrvc as a module on
// 127.0.0.1 with its default settings (4,096 connections at most, five
// seconds for a request); one thread opens silent connections from
// 127.0.0.2 at a steady rate and keeps each six seconds, so that the module
// holds its bound and makes room all the time; another makes a real
// console's "T+" exchange every few milliseconds (connect, request, read the
// reply until the module closes) and times it. Rounds alternate (unloaded,
// then flooded; the next round flooded first), each measure is the median
// of the rounds: the module's share of a processor and the exchange's time
// at the median and the 99th percentile, flooded against unloaded. A flood
// once cost a core, since every held connection had its own notifier that
// the event loop handed to poll(2) at every turn.
//
//   rln_bench_flood [seconds a phase=10] [rounds=3] [connections a second=1000] [mode=silent|trickle]
//
// trickle: each connection of the flood sends the byte "x" every 100 ms,
// never a whole request. RLN_BENCH_SERVICE: another build of RLNsrvc, to
// compare builds. Everything stays on loopback on a free port; the module
// allows no console to set its clock and is only asked for its time. Build
// it without sanitizers (-DCMAKE_BUILD_TYPE=Release) for numbers that mean
// something, and say what else the machine was doing (its load average is
// printed with each round).
#include "bench/benchservice.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <deque>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/resource.h>
#include <thread>

namespace {

using namespace rln::bench;

constexpr int kKeepMs = 6000;
constexpr int kTrickleMs = 100;

sockaddr_in address(const char* ip, quint16 port)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    inet_pton(AF_INET, ip, &a.sin_addr);
    return a;
}

// Connections opened at `perSecond` from 127.0.0.2, paced by the clock,
// each closed kKeepMs after its connect; trickling or silent.
class Flood {
public:
    Flood(quint16 port, int perSecond, bool trickle) : m_port(port), m_perSecond(perSecond), m_trickle(trickle) {}
    ~Flood() { stop(); }
    void start()
    {
        m_run = true;
        m_thread = std::thread([this] { run(); });
    }
    void stop()
    {
        m_run = false;
        if (m_thread.joinable())
            m_thread.join();
    }
    int opened() const { return m_opened; }
    int failed() const { return m_failed; }

private:
    struct Held {
        int fd;
        qint64 openedNs;
        qint64 nextByteNs;
    };
    void run()
    {
        const sockaddr_in from = address("127.0.0.2", 0);
        const sockaddr_in to = address("127.0.0.1", m_port);
        std::deque<Held> held;
        const qint64 start = monotonicNs();
        qint64 opened = 0;
        while (m_run) {
            const qint64 now = monotonicNs();
            const qint64 due = (now - start) / 1000000 * m_perSecond / 1000;
            for (int i = 0; i < 64 && opened < due; ++i, ++opened) {
                const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
                if (fd < 0) {
                    ++m_failed;
                    continue;
                }
                ::bind(fd, reinterpret_cast<const sockaddr*>(&from), sizeof from);
                if (::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0 && errno != EINPROGRESS)
                    ++m_failed;
                held.push_back({fd, now, now + qint64(kTrickleMs) * 1000000});
                ++m_opened;
            }
            while (!held.empty() && now - held.front().openedNs >= qint64(kKeepMs) * 1000000) {
                ::close(held.front().fd);
                held.pop_front();
            }
            if (m_trickle)
                for (Held& h : held)
                    if (h.nextByteNs <= now) {
                        ::send(h.fd, "x", 1, MSG_DONTWAIT | MSG_NOSIGNAL);
                        h.nextByteNs = now + qint64(kTrickleMs) * 1000000;
                    }
            ::usleep(1000);
        }
        for (const Held& h : held)
            ::close(h.fd);
    }

    quint16 m_port;
    int m_perSecond;
    bool m_trickle;
    std::atomic<bool> m_run{false};
    std::atomic<int> m_opened{0};
    std::atomic<int> m_failed{0};
    std::thread m_thread;
};

// One "T+" exchange from 127.0.0.1: connect, request, read until the
// module closes. Its time in nanoseconds, -1 when no time reply came.
qint64 timeCheck(quint16 port)
{
    const qint64 start = monotonicNs();
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    const sockaddr_in to = address("127.0.0.1", port);
    const int one = 1;
    ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    qint64 took = -1;
    if (::connect(s, reinterpret_cast<const sockaddr*>(&to), sizeof to) == 0 && ::send(s, "T+", 2, 0) == 2) {
        QByteArray reply;
        char buf[256];
        pollfd p{s, POLLIN, 0};
        while (::poll(&p, 1, 2000) > 0) {
            const ssize_t n = ::recv(s, buf, sizeof buf, 0);
            if (n <= 0)
                break;
            reply.append(buf, int(n));
        }
        if (reply.startsWith("OK-T "))
            took = monotonicNs() - start;
    }
    ::close(s);
    return took;
}

struct Phase {
    double cores = 0;          // the module's share of a processor
    std::vector<qint64> times; // of the exchanges answered
    int failed = 0;
};

// `seconds` of exchanges, one every 5 ms, while the module's processor time
// is read before and after.
Phase measure(qint64 pid, quint16 port, int seconds)
{
    Phase phase;
    const double cpu = processCpuSeconds(pid);
    const qint64 start = monotonicNs();
    const qint64 end = start + qint64(seconds) * 1000000000;
    while (monotonicNs() < end) {
        const qint64 took = timeCheck(port);
        if (took < 0)
            ++phase.failed;
        else
            phase.times.push_back(took);
        ::usleep(5000);
    }
    phase.cores = (processCpuSeconds(pid) - cpu) / (double(monotonicNs() - start) / 1e9);
    return phase;
}

struct Side {
    std::vector<double> cores, p50, p99;
    int failed = 0;
    int done = 0;
    void add(const Phase& p)
    {
        cores.push_back(p.cores);
        p50.push_back(percentileMs(p.times, 0.5));
        p99.push_back(percentileMs(p.times, 0.99));
        failed += p.failed;
        done += int(p.times.size());
    }
};

void printSide(const char* name, const Side& s)
{
    std::printf("  %-10s processor %.3f of a core, \"T+\" p50 %.3f ms, p99 %.3f ms (%d answered, %d failed)\n", name,
                median(s.cores), median(s.p50), median(s.p99), s.done, s.failed);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const int seconds = args.size() > 1 ? args[1].toInt() : 10;
    const int rounds = args.size() > 2 ? args[2].toInt() : 3;
    const int perSecond = args.size() > 3 ? args[3].toInt() : 1000;
    const bool trickle = args.size() > 4 && args[4] == QLatin1String("trickle");

    // The flood holds six seconds of its connections.
    rlimit files{};
    ::getrlimit(RLIMIT_NOFILE, &files);
    const rlim_t wanted = rlim_t(perSecond) * (kKeepMs / 1000 + 1) + 1024;
    if (files.rlim_cur < wanted) {
        files.rlim_cur = std::min(files.rlim_max, wanted);
        ::setrlimit(RLIMIT_NOFILE, &files);
    }
    if (files.rlim_cur < wanted) {
        std::fprintf(stderr, "the flood needs %lu descriptors, this process may open %lu\n", (unsigned long)wanted,
                     (unsigned long)files.rlim_cur);
        return 1;
    }

    QTemporaryDir dir;
    const quint16 port = freePort();
    if (!dir.isValid() || port == 0)
        return 1;
    const QString folder = dir.path() + QStringLiteral("/module");
    const QByteArray settings =
        QStringLiteral("\"ServerPort\",\"%1\"\r\n\"ClientFormat\",\"0\"\r\n\"LoggingOn\",\"False\"\r\n").arg(port).toLatin1();
    Program module;
    if (!prepareServiceFolder(folder, "module", settings)
        || !module.start(qEnvironmentVariable("RLN_BENCH_SERVICE", QStringLiteral(RLN_SERVICE_PROGRAM)), {},
                         serviceEnvironment(folder, QStringLiteral("127.0.0.1"), false))) {
        std::fprintf(stderr, "RLNsrvc does not start\n");
        return 1;
    }
    const qint64 started = monotonicNs();
    while (timeCheck(port) < 0) {
        if (monotonicNs() - started > 20000000000LL) {
            std::fprintf(stderr, "the module does not answer\n");
            return 1;
        }
        ::usleep(100000);
    }

    std::printf("module under %d %s connections a second (each kept %d s), %d s a phase, %d rounds\n", perSecond,
                trickle ? "trickling" : "silent", kKeepMs / 1000, seconds, rounds);
    Side unloaded, flooded;
    for (int r = 0; r < rounds; ++r) {
        for (int step = 0; step < 2; ++step) {
            const bool flood = (step == 0) == (r % 2 == 1);
            if (!flood) {
                unloaded.add(measure(module.pid(), port, seconds));
                continue;
            }
            Flood f(port, perSecond, trickle);
            f.start();
            // Until the module holds its bound and makes room.
            ::usleep(useconds_t(kKeepMs) * 1000);
            flooded.add(measure(module.pid(), port, seconds));
            f.stop();
            std::printf("  round %d: %d connections opened (%d failed), load average %s\n", r + 1, f.opened(),
                        f.failed(), qPrintable(loadAverage()));
            // The module lets them go before the next phase.
            ::usleep(useconds_t(kKeepMs) * 1000);
        }
    }
    std::printf("medians of the rounds:\n");
    printSide("unloaded", unloaded);
    printSide("flooded", flooded);
    std::printf("  flooded/unloaded: p50 %.1fx, p99 %.1fx; processor +%.3f of a core\n",
                median(flooded.p50) / std::max(1e-9, median(unloaded.p50)),
                median(flooded.p99) / std::max(1e-9, median(unloaded.p99)), median(flooded.cores) - median(unloaded.cores));
    return 0;
}
