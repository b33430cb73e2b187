// The service's roles against the same machine's peers, in one run. Both
// sides of each comparison get the same clients and the same treatment, and
// each measure is taken in alternating rounds (ours, then the peer, then the
// peer first): the figure is the median of the rounds, and the ratio is ours
// over the peer's.
//  - module role: sequential "T+" exchanges over TCP (connect, request, read
//    the reply until the module closes, close) against RLNsrvc, and the same
//    number of exchanges with xinetd's built-in daytime service (connect,
//    read until it closes, close);
//  - time-server role, Daytime and Time over TCP: eight clients at once,
//    each connecting, reading to the end and closing, against RLNsrvc and
//    against xinetd's daytime and time services;
//  - time-server role, SNTP: four independent client processes at once
//    (plain system calls, each on a processor of its own, the server on
//    another), each sending one request per datagram and a new one for each
//    reply (a window of requests in flight), against RLNsrvc and against
//    chronyd, after a round each with 1, 2, 4 ... clients to show where a
//    server stops growing; the share of requests lost, the 99th percentile
//    of the reply time, the processor time per reply, which side was the
//    limit (the server or the clients: how much of the time each was not
//    asleep), and how close `chronyd -Q` comes to the time server's
//    clock when that is set apart (the simulated clock, 7.25 s ahead),
//    against how close it comes to chronyd;
//  - from start to the first SNTP reply, RLNsrvc against chronyd, each with
//    its settings in place (ours: the store its first start wrote);
//  - idle: wake-ups per second and share of a processor of the SNTP time
//    server, of the module and of chronyd over the same minute.
// xinetd runs with TCP wrappers off (flags = NOLIBWRAP): we check no
// hosts.allow either. Beside each rate, the server's processor time per
// connection or reply (its threads, and its children that ended).
// Everything stays on 127.0.0.1 on free high ports. No clock is touched:
// chronyd runs with -x; the module reads the system's clock, the time server
// its simulated clock, and nothing here can make either set a clock: the
// module is only asked for its time and allows no console to set it
// (TimeSetConsoles is empty), and the time server has nothing that sets it.
//
//   rln_bench_roles [exchanges=2000] [requests=1000000] [inflight=16] [idle seconds=60] [rounds=5]
//                   [SNTP client processes=4]
// RLN_BENCH_SNTP_CPUS (default "1,2,3,4,5"): the SNTP server's processor,
// then its clients', the same for chronyd and for RLNsrvc.
// RLN_BENCH_TCP_CPUS (default "1,2,3,4,5"): the same for the TCP servers
// (RLNsrvc and xinetd) and the client threads, bound in turn.
// RLN_BENCH_PARTS=tcp: only the TCP comparisons.
//
// Build it without sanitizers (-DCMAKE_BUILD_TYPE=Release) for numbers that
// mean something, and say what else the machine was doing (its load average
// is printed with each measure).
#include "bench/benchservice.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <map>
#include <memory>
#include <thread>
#include <arpa/inet.h>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

using namespace rln::bench;

QString findProgram(const QString& name)
{
    return QStandardPaths::findExecutable(name, {QStringLiteral("/usr/sbin"), QStringLiteral("/usr/bin"),
                                                 QStringLiteral("/sbin"), QStringLiteral("/bin")});
}

// ---- TCP exchanges ---------------------------------------------------------

struct TcpResult {
    int done = 0;
    int failed = 0;
    int refused = 0;  // connection attempts refused and tried again
    double seconds = 0;
};

// One exchange: connect (again while refused, up to a second), send the
// request when there is one, read until `expect` bytes came or the peer
// closed, close. False when no reply came.
bool exchange(quint16 port, const QByteArray& request, int expect, int& refused)
{
    QElapsedTimer t;
    t.start();
    for (;;) {
        const int s = ::socket(AF_INET, SOCK_STREAM, 0);
        const sockaddr_in a = loopback(port);
        if (::connect(s, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0) {
            const int e = errno;
            ::close(s);
            if ((e == ECONNREFUSED || e == EAGAIN) && t.elapsed() < 1000) {
                ++refused;
                continue;
            }
            return false;
        }
        const int one = 1;
        ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        if (!request.isEmpty() && ::send(s, request.constData(), size_t(request.size()), 0) != request.size()) {
            ::close(s);
            return false;
        }
        char buf[256];
        int got = 0;
        pollfd p{s, POLLIN, 0};
        while (got < expect && ::poll(&p, 1, 2000) > 0) {
            const ssize_t n = ::recv(s, buf, sizeof buf, 0);
            if (n <= 0)
                break;
            got += int(n);
        }
        ::close(s);
        return got > 0;
    }
}

TcpResult tcpRun(quint16 port, const QByteArray& request, int expect, int count)
{
    TcpResult r;
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < count; ++i) {
        if (exchange(port, request, expect, r.refused))
            ++r.done;
        else
            ++r.failed;
    }
    r.seconds = double(t.nsecsElapsed()) / 1e9;
    return r;
}

// Binds the calling thread to one processor (-1: no binding).
void bindThread(int cpu)
{
    if (cpu < 0)
        return;
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(cpu, &set);
    ::sched_setaffinity(0, sizeof set, &set);
}

// `clients` clients at once, each on a thread of its own (bound in turn to
// the processors in `cpus`, when any are given), each running its share of
// `count` exchanges that read to the end (connect, the request if any,
// reply, the server's close).
TcpResult tcpParallelRun(quint16 port, const QByteArray& request, int clients, int count,
                         const std::vector<int>& cpus = {})
{
    std::vector<TcpResult> each(static_cast<size_t>(clients));
    std::vector<std::thread> threads;
    QElapsedTimer t;
    t.start();
    for (int c = 0; c < clients; ++c)
        threads.emplace_back([&, c] {
            bindThread(cpus.empty() ? -1 : cpus[size_t(c) % cpus.size()]);
            each[size_t(c)] = tcpRun(port, request, 1 << 30, count / clients + (c < count % clients ? 1 : 0));
        });
    for (std::thread& th : threads)
        th.join();
    TcpResult r;
    for (const TcpResult& e : each) {
        r.done += e.done;
        r.failed += e.failed;
        r.refused += e.refused;
    }
    r.seconds = double(t.nsecsElapsed()) / 1e9;
    return r;
}

// ---- SNTP under load ---------------------------------------------------------

// For each live thread of a process (0: this process), the nanoseconds it
// spent running or waiting for a processor, that is, not asleep (the first
// two fields of its schedstat). A server whose serving thread is never
// asleep while its clients wait for it is the limit.
std::map<QString, qint64> threadBusyNs(qint64 pid)
{
    std::map<QString, qint64> busy;
    const QDir tasks(pid == 0 ? QStringLiteral("/proc/self/task") : QStringLiteral("/proc/%1/task").arg(pid));
    for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile f(tasks.filePath(task) + QStringLiteral("/schedstat"));
        if (f.open(QIODevice::ReadOnly)) {
            const QList<QByteArray> fields = f.readAll().split(' ');
            busy[task] = fields.value(0).toLongLong() + fields.value(1).toLongLong();
        }
    }
    return busy;
}

// The share of `seconds` that the busiest thread was not asleep between two
// readings of threadBusyNs.
double busiestThreadShare(const std::map<QString, qint64>& before, const std::map<QString, qint64>& after,
                          double seconds)
{
    qint64 most = 0;
    for (const auto& [task, ns] : after) {
        const auto was = before.find(task);
        most = std::max(most, ns - (was == before.end() ? 0 : was->second));
    }
    return double(most) / 1e9 / std::max(1e-9, seconds);
}

// The voluntary context switches (the thread slept and was woken) of all
// threads of a process.
qint64 processWakeups(qint64 pid)
{
    qint64 sum = 0;
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
    for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile f(tasks.filePath(task) + QStringLiteral("/status"));
        if (!f.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray& line : f.readAll().split('\n'))
            if (line.startsWith("voluntary_ctxt_switches:"))
                sum += line.mid(line.indexOf(':') + 1).trimmed().toLongLong();
    }
    return sum;
}

struct UdpResult {
    int sent = 0;
    int answered = 0;
    int lost = 0;
    double seconds = 0;
    double clientCpuSeconds = 0;   // of the client processes together
    double busiestClientShare = 0; // the busiest client's share of its processor
    double busiestClientBusy = 0;  // the share of the time the busiest client was not asleep
    std::vector<qint64> latencyNs;  // of each answered request
};

// The processors given, "1,2,3" or "2-5" or both mixed.
std::vector<int> parseCpus(const QString& text)
{
    std::vector<int> cpus;
    for (const QString& part : text.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const QStringList range = part.split(QLatin1Char('-'));
        const int from = range.value(0).toInt();
        const int to = range.size() > 1 ? range.value(1).toInt() : from;
        for (int c = from; c <= to; ++c)
            cpus.push_back(c);
    }
    return cpus;
}

// One client as an SNTP client of a real network would be: one request per
// datagram, sent on its own, and a new request sent for each reply that
// comes, so that `inflight` requests wait at any time (a request unanswered
// after timeoutMs counts as lost and makes room for the next). Each carries
// its number in its transmit timestamp, which a server returns as the
// originate timestamp. The loop is plain system calls, so that the client
// costs far less than a server's reply: the replies waiting are taken in one
// receive (recvmmsg), and each is matched, timed and followed by its own
// new request before the next is looked at.
UdpResult sntpRun(quint16 port, int total, int inflight, int timeoutMs = 200)
{
    constexpr quint32 kSlots = 1 << 16;  // request numbers in flight, by number modulo kSlots
    constexpr int kBatch = 64;
    UdpResult r;
    r.latencyNs.reserve(size_t(total));
    const int s = ::socket(AF_INET, SOCK_DGRAM, 0);
    const sockaddr_in local = loopback(0);
    ::bind(s, reinterpret_cast<const sockaddr*>(&local), sizeof local);
    const sockaddr_in to = loopback(port);
    ::connect(s, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    // The receive waits at most 5 ms, so that lost requests are seen.
    const timeval wait{0, 5000};
    ::setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    std::vector<qint64> sentAt(kSlots, 0);  // 0: not waiting
    const std::map<QString, qint64> busyBefore = threadBusyNs(0);
    const qint64 start = monotonicNs();
    quint32 next = 1;
    quint32 oldest = 1;  // no request before it waits
    int waiting = 0;
    qint64 lastScan = start;
    unsigned char req[48];
    std::memset(req, 0, sizeof req);
    req[0] = 0x23;  // version 4, client
    req[40] = 0xE0; // the transmit timestamp: a time in this era, and the request number
    const auto sendOne = [&](qint64 nowNs) {
        const quint32 id = next++;
        for (int i = 0; i < 4; ++i)
            req[44 + i] = (unsigned char)(id >> (24 - 8 * i));
        sentAt[id % kSlots] = nowNs;
        ++waiting;
        ++r.sent;
        ::send(s, req, sizeof req, 0);  // a send that fails shows as a lost request
    };
    static unsigned char in[kBatch][128];
    mmsghdr msgs[kBatch];
    iovec iov[kBatch];
    for (int i = 0; i < kBatch; ++i) {
        iov[i] = {in[i], sizeof in[i]};
        std::memset(&msgs[i], 0, sizeof msgs[i]);
        msgs[i].msg_hdr.msg_iov = &iov[i];
        msgs[i].msg_hdr.msg_iovlen = 1;
    }
    while (waiting < inflight && r.sent < total)
        sendOne(monotonicNs());
    while (r.answered + r.lost < total) {
        const int n = ::recvmmsg(s, msgs, kBatch, MSG_WAITFORONE, nullptr);
        for (int i = 0; i < n; ++i) {
            const qint64 nowNs = monotonicNs();
            if (msgs[i].msg_len < 48)
                continue;
            quint32 id = 0;
            for (int k = 0; k < 4; ++k)
                id = (id << 8) | in[i][28 + k];
            qint64& at = sentAt[id % kSlots];
            if (id == 0 || id >= next || next - id > kSlots || at == 0)
                continue;
            r.latencyNs.push_back(nowNs - at);
            at = 0;
            --waiting;
            ++r.answered;
            if (waiting < inflight && r.sent < total)
                sendOne(nowNs);
        }
        // Requests unanswered too long are lost: looked for every 50 ms.
        const qint64 nowNs = monotonicNs();
        if (nowNs - lastScan > 50000000) {
            lastScan = nowNs;
            while (oldest < next && sentAt[oldest % kSlots] == 0)
                ++oldest;
            for (quint32 id = oldest; id < next; ++id) {
                qint64& at = sentAt[id % kSlots];
                if (at != 0 && nowNs - at > qint64(timeoutMs) * 1000000) {
                    at = 0;
                    --waiting;
                    ++r.lost;
                }
            }
            while (waiting < inflight && r.sent < total)
                sendOne(nowNs);
        }
    }
    r.seconds = double(monotonicNs() - start) / 1e9;
    r.busiestClientBusy = busiestThreadShare(busyBefore, threadBusyNs(0), r.seconds);
    ::close(s);
    rusage use{};
    ::getrusage(RUSAGE_SELF, &use);
    r.clientCpuSeconds = double(use.ru_utime.tv_sec + use.ru_stime.tv_sec)
                         + double(use.ru_utime.tv_usec + use.ru_stime.tv_usec) / 1e6;
    return r;
}

// The client process: "sntp-client <port> <requests> <inflight> <file>"
// runs sntpRun, prints "sent answered lost seconds processor-seconds
// share-not-asleep" and writes the reply times (ns, native qint64) to the file.
int sntpClientMain(int argc, char** argv)
{
    if (argc < 6)
        return 2;
    const UdpResult r = sntpRun(quint16(std::atoi(argv[2])), std::atoi(argv[3]), std::atoi(argv[4]));
    QFile f(QString::fromLocal8Bit(argv[5]));
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return 1;
    f.write(reinterpret_cast<const char*>(r.latencyNs.data()), qint64(r.latencyNs.size() * sizeof(qint64)));
    std::printf("%d %d %d %.9f %.6f %.4f\n", r.sent, r.answered, r.lost, r.seconds, r.clientCpuSeconds,
                r.busiestClientBusy);
    return 0;
}

// `clients` client processes at once (this program in its client mode),
// `total` requests shared among them, `inflight` in flight each; client c
// on processor cpus[c % size] when processors are given.
UdpResult sntpLoad(quint16 port, int clients, int total, int inflight, const QString& dir,
                   const std::vector<int>& cpus = {})
{
    std::vector<std::unique_ptr<QProcess>> procs;
    for (int c = 0; c < clients; ++c) {
        auto p = std::make_unique<QProcess>();
        p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        bindStartedProcess(*p, cpus.empty() ? -1 : cpus[size_t(c) % cpus.size()]);
        p->start(QCoreApplication::applicationFilePath(),
                 {QStringLiteral("sntp-client"), QString::number(port),
                  QString::number(total / clients + (c < total % clients ? 1 : 0)), QString::number(inflight),
                  dir + QStringLiteral("/latency-%1").arg(c)});
        procs.push_back(std::move(p));
    }
    UdpResult r;
    for (int c = 0; c < clients; ++c) {
        QProcess& p = *procs[size_t(c)];
        if (!p.waitForFinished(300000) || p.exitCode() != 0) {
            std::fprintf(stderr, "an SNTP client process failed\n");
            continue;
        }
        const QList<QByteArray> f = p.readAllStandardOutput().trimmed().split(' ');
        r.sent += f.value(0).toInt();
        r.answered += f.value(1).toInt();
        r.lost += f.value(2).toInt();
        // The clients ran side by side: the load lasted as long as the longest.
        const double seconds = f.value(3).toDouble();
        r.seconds = std::max(r.seconds, seconds);
        const double cpu = f.value(4).toDouble();
        r.clientCpuSeconds += cpu;
        r.busiestClientShare = std::max(r.busiestClientShare, cpu / std::max(1e-9, seconds));
        r.busiestClientBusy = std::max(r.busiestClientBusy, f.value(5).toDouble());
        QFile lat(dir + QStringLiteral("/latency-%1").arg(c));
        if (lat.open(QIODevice::ReadOnly)) {
            const QByteArray b = lat.readAll();
            const auto* v = reinterpret_cast<const qint64*>(b.constData());
            r.latencyNs.insert(r.latencyNs.end(), v, v + b.size() / qsizetype(sizeof(qint64)));
        }
    }
    return r;
}

// Sends one request every millisecond from the moment given until a reply
// comes; returns the milliseconds from `since` to the reply (-1: none within
// timeoutMs).
double firstReplyMs(quint16 port, const QElapsedTimer& since, int timeoutMs)
{
    const int s = ::socket(AF_INET, SOCK_DGRAM, 0);
    const sockaddr_in to = loopback(port);
    ::connect(s, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    unsigned char req[48] = {0x23};
    unsigned char in[128];
    double ms = -1;
    while (since.elapsed() < timeoutMs) {
        ::send(s, req, sizeof req, MSG_NOSIGNAL);  // refused while nothing listens: tried again
        pollfd p{s, POLLIN, 0};
        if (::poll(&p, 1, 1) > 0 && ::recv(s, in, sizeof in, 0) >= 48) {
            ms = double(since.nsecsElapsed()) / 1e6;
            break;
        }
    }
    ::close(s);
    return ms;
}

// Waits until the port answers an SNTP request.
bool sntpAnswers(quint16 port, int timeoutMs)
{
    QElapsedTimer t;
    t.start();
    return firstReplyMs(port, t, timeoutMs) >= 0;
}

bool tcpAnswers(quint16 port, const QByteArray& request, int timeoutMs)
{
    QElapsedTimer t;
    t.start();
    int refused = 0;
    while (t.elapsed() < timeoutMs) {
        if (exchange(port, request, 1, refused))
            return true;
        QThread::msleep(100);
    }
    return false;
}

// ---- the programs -----------------------------------------------------------

// RLNsrvc in a role, in a program folder of its own. fresh: a first start
// (the store holds the role alone, the options come from the first-run file);
// otherwise the store a first start in dir left behind is used as it is.
bool startService(Program& p, const QString& dir, const QByteArray& role, quint16 port, int clientFormat,
                  bool simulatedClock, bool fresh = true)
{
    const QByteArray settings =
        QStringLiteral("\"ServerPort\",\"%1\"\r\n\"ClientFormat\",\"%2\"\r\n\"LoggingOn\",\"False\"\r\n")
            .arg(port)
            .arg(clientFormat)
            .toLatin1();
    if (fresh && !rln::bench::prepareServiceFolder(dir, role, settings))
        return false;
    const QProcessEnvironment env =
        rln::bench::serviceEnvironment(dir, QStringLiteral("127.0.0.1"), simulatedClock);
    // RLN_BENCH_SERVICE: another build of the program, to compare builds.
    return p.start(qEnvironmentVariable("RLN_BENCH_SERVICE", QStringLiteral(RLN_SERVICE_PROGRAM)), {}, env);
}

// The rounds of one side: rate, processor time per item and a third figure
// (the p99 reply time of SNTP), each a median over the rounds.
struct Side {
    std::vector<double> rate;
    std::vector<double> cpuUs;
    std::vector<double> p99Ms;
    int failed = 0;
    int done = 0;
};

void printComparison(const char* what, const char* ours, const char* peer, const Side& a, const Side& b,
                     bool withP99)
{
    std::printf("%s   (load average %s)\n", what, qPrintable(loadAverage()));
    for (const auto& [name, s] : {std::pair<const char*, const Side&>{ours, a}, {peer, b}}) {
        std::printf("  %-24s %10.0f /s, processor %7.2f us each", name, median(s.rate), median(s.cpuUs));
        if (withP99)
            std::printf(", p99 %.3f ms", median(s.p99Ms));
        std::printf("   (%d done, %d failed or lost; rounds:", s.done, s.failed);
        for (double r : s.rate)
            std::printf(" %.0f", r);
        std::printf(")\n");
    }
    std::printf("  ratio ours / peer: rate %.2f, processor per item %.2f", median(a.rate) / median(b.rate),
                median(a.cpuUs) / std::max(1e-9, median(b.cpuUs)));
    if (withP99)
        std::printf(", p99 %.2f", median(a.p99Ms) / std::max(1e-9, median(b.p99Ms)));
    std::printf("\n\n");
}

// Runs fn for each side in alternating order over the rounds.
template <typename Fn>
void alternate(int rounds, Fn&& fn)
{
    for (int round = 0; round < rounds; ++round) {
        if (round % 2 == 0) {
            fn(true);
            fn(false);
        } else {
            fn(false);
            fn(true);
        }
    }
}

void addTcpRound(Side& s, const TcpResult& r, double cpuSeconds)
{
    s.rate.push_back(r.done / r.seconds);
    s.cpuUs.push_back(1e6 * cpuSeconds / std::max(1, r.done));
    s.done += r.done;
    s.failed += r.failed;
}

// Runs chronyd -Q against the port and returns the offset it reports in
// seconds (NaN when it reports none).
double chronyOffset(const QString& chronyd, quint16 port)
{
    QProcess q;
    q.setProcessChannelMode(QProcess::MergedChannels);
    q.start(chronyd, {QStringLiteral("-Q"), QStringLiteral("-f"), QStringLiteral("/dev/null"), QStringLiteral("-t"),
                      QStringLiteral("8"), QStringLiteral("server 127.0.0.1 port %1 iburst maxsamples 1").arg(port)});
    if (!q.waitForFinished(15000)) {
        q.kill();
        q.waitForFinished(2000);
        return std::nan("");
    }
    const QString out = QString::fromLocal8Bit(q.readAll());
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral("System clock wrong by (-?[0-9.]+) seconds")).match(out);
    return m.hasMatch() ? m.captured(1).toDouble() : std::nan("");
}

// xinetd with its built-in stream services daytime and time on these ports,
// without TCP wrappers (no hosts.allow and hosts.deny read per connection).
bool startXinetd(Program& p, const QString& xinetd, const QString& dir, quint16 daytimePort, quint16 timePort)
{
    QByteArray conf = QStringLiteral("defaults\n{\n  log_type = FILE %1/xlog\n}\n").arg(dir).toLocal8Bit();
    const std::pair<const char*, quint16> services[] = {{"daytime", daytimePort}, {"time", timePort}};
    for (const auto& [name, port] : services)
        conf += QStringLiteral("service %1\n{\n  type = INTERNAL UNLISTED\n  id = %1-stream\n"
                               "  socket_type = stream\n  protocol = tcp\n  port = %2\n  bind = 127.0.0.1\n"
                               "  wait = no\n  user = root\n  flags = NOLIBWRAP\n"
                               // No rate limit: xinetd would pause the service at 50 connections a second.
                               "  cps = 1000000 1\n  instances = UNLIMITED\n  per_source = UNLIMITED\n}\n")
                    .arg(QLatin1String(name))
                    .arg(port)
                    .toLocal8Bit();
    return rln::bench::writeFile(dir + QStringLiteral("/xinetd.conf"), conf)
        && p.start(xinetd,
                   {QStringLiteral("-filelog"), dir + QStringLiteral("/xlog"), QStringLiteral("-f"),
                    dir + QStringLiteral("/xinetd.conf"), QStringLiteral("-pidfile"), dir + QStringLiteral("/xpid"),
                    QStringLiteral("-dontfork")},
                   QProcessEnvironment::systemEnvironment());
}

bool startChronyd(Program& p, const QString& chronyd, const QString& dir, quint16 port)
{
    QDir().mkpath(dir);
    rln::bench::writeFile(dir + QStringLiteral("/server.conf"),
                          QStringLiteral("port %1\nbindaddress 127.0.0.1\nlocal stratum 1\nallow 127.0.0.1\ncmdport 0\n"
                                         "pidfile %2/chronyd.pid\ndriftfile %2/drift\n")
                              .arg(port)
                              .arg(dir)
                              .toLocal8Bit());
    return p.start(chronyd,
                   {QStringLiteral("-d"), QStringLiteral("-x"), QStringLiteral("-f"), dir + QStringLiteral("/server.conf"),
                    QStringLiteral("-u"), QStringLiteral("root"), QStringLiteral("-L"), QStringLiteral("0"),
                    QStringLiteral("-l"), dir + QStringLiteral("/server.log")},
                   QProcessEnvironment::systemEnvironment());
}

} // namespace

int main(int argc, char** argv)
{
    if (argc > 1 && std::strcmp(argv[1], "sntp-client") == 0)
        return sntpClientMain(argc, argv);
    QCoreApplication app(argc, argv);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const int exchanges = argc > 1 ? std::atoi(argv[1]) : 2000;
    const int requests = argc > 2 ? std::atoi(argv[2]) : 1000000;
    const int inflight = argc > 3 ? std::atoi(argv[3]) : 16;
    const int idleSeconds = argc > 4 ? std::atoi(argv[4]) : 60;
    const int rounds = std::max(5, argc > 5 ? std::atoi(argv[5]) : 5);
    constexpr int kParallelClients = 8;
    const int sntpClients = std::max(2, argc > 6 ? std::atoi(argv[6]) : 4);
    // The SNTP server's processor and its clients', the same for both
    // servers: the first for the server, the others in turn for the clients.
    const std::vector<int> sntpCpus =
        parseCpus(qEnvironmentVariable("RLN_BENCH_SNTP_CPUS", QStringLiteral("1,2,3,4,5")));
    const int serverCpu = sntpCpus.empty() ? -1 : sntpCpus.front();
    const std::vector<int> clientCpus(sntpCpus.size() > 1 ? sntpCpus.begin() + 1 : sntpCpus.end(), sntpCpus.end());
    // The same for the TCP servers (ours and xinetd) and their client threads.
    const std::vector<int> tcpCpus = parseCpus(qEnvironmentVariable("RLN_BENCH_TCP_CPUS", QStringLiteral("1,2,3,4,5")));
    const int tcpServerCpu = tcpCpus.empty() ? -1 : tcpCpus.front();
    const std::vector<int> tcpClientCpus(tcpCpus.size() > 1 ? tcpCpus.begin() + 1 : tcpCpus.end(), tcpCpus.end());
    QTemporaryDir tmp;
    if (!tmp.isValid())
        return 1;
    const QString dir = tmp.path();
    const QString xinetd = findProgram(QStringLiteral("xinetd"));
    const QString chronyd = findProgram(QStringLiteral("chronyd"));
    if (xinetd.isEmpty() || chronyd.isEmpty()) {
        std::fprintf(stderr, "xinetd and chronyd are needed (scripts/deps.sh installs them)\n");
        return 1;
    }
    std::printf("%d alternating rounds per measure, medians; load average at the start %s\n\n", rounds,
                qPrintable(loadAverage()));

    // ---- module role, and the time server's Daytime and Time, against xinetd ----
    const quint16 modulePort = freePort();
    const quint16 daytimePort = freePort();
    const quint16 timePort = freePort();
    const quint16 ourDaytimePort = freePort();
    const quint16 ourTimePort = freePort();
    Program module, xi, daytimeServer, timeServer;
    for (Program* p : {&module, &xi, &daytimeServer, &timeServer})
        p->bindTo(tcpServerCpu);
    QString tcpClientText;
    for (const int c : tcpClientCpus)
        tcpClientText += (tcpClientText.isEmpty() ? QString() : QStringLiteral(",")) + QString::number(c);
    std::printf("TCP servers on processor %d, their client threads on %s (-1, none: any)\n\n", tcpServerCpu,
                tcpClientText.isEmpty() ? "none" : qPrintable(tcpClientText));
    if (!startService(module, dir + QStringLiteral("/module"), "module", modulePort, 0, false)
        || !startService(daytimeServer, dir + QStringLiteral("/daytime"), "timeserver", ourDaytimePort, 1, false)
        || !startService(timeServer, dir + QStringLiteral("/time"), "timeserver", ourTimePort, 3, false)
        || !startXinetd(xi, xinetd, dir, daytimePort, timePort))
        return 1;
    for (const quint16 port : {modulePort, daytimePort, timePort, ourDaytimePort, ourTimePort})
        if (!tcpAnswers(port, port == modulePort ? QByteArray("T+") : QByteArray(), 20000)) {
            std::fprintf(stderr, "a TCP peer does not answer on port %d\n", port);
            return 1;
        }

    for (const int clients : {1, kParallelClients}) {
        Side ours, theirs;
        const int n = exchanges * (clients == 1 ? 1 : 2) / rounds;
        alternate(rounds, [&](bool us) {
            const qint64 pid = us ? module.pid() : xi.pid();
            const double cpu = processCpuSeconds(pid);
            const TcpResult r =
                tcpParallelRun(us ? modulePort : daytimePort, us ? "T+" : QByteArray(), clients, n, tcpClientCpus);
            addTcpRound(us ? ours : theirs, r, processCpuSeconds(pid) - cpu);
        });
        printComparison(qPrintable(QStringLiteral("Module role: \"T+\" against xinetd daytime, %1 client(s) reading to "
                                                  "the end, %2 exchanges a round")
                                       .arg(clients)
                                       .arg(n)),
                        "RLNsrvc module \"T+\"", "xinetd daytime", ours, theirs, false);
    }
    module.stop();

    const int parallelExchanges = 4 * exchanges / rounds;
    const struct {
        const char* name;
        quint16 ours;
        quint16 theirs;
        Program* server;
    } services[] = {{"Daytime", ourDaytimePort, daytimePort, &daytimeServer}, {"Time", ourTimePort, timePort, &timeServer}};
    for (const auto& service : services) {
        Side ours, theirs;
        alternate(rounds, [&](bool us) {
            const qint64 pid = us ? service.server->pid() : xi.pid();
            const double cpu = processCpuSeconds(pid);
            const TcpResult r = tcpParallelRun(us ? service.ours : service.theirs, QByteArray(), kParallelClients,
                                               parallelExchanges, tcpClientCpus);
            addTcpRound(us ? ours : theirs, r, processCpuSeconds(pid) - cpu);
        });
        printComparison(qPrintable(QStringLiteral("Time-server role: %1 over TCP, %2 clients at once reading to the "
                                                  "end, %3 exchanges a round")
                                       .arg(QLatin1String(service.name))
                                       .arg(kParallelClients)
                                       .arg(parallelExchanges)),
                        qPrintable(QStringLiteral("RLNsrvc %1").arg(QLatin1String(service.name))),
                        qPrintable(QStringLiteral("xinetd %1").arg(QString::fromLatin1(service.name).toLower())), ours,
                        theirs, false);
    }
    daytimeServer.stop();
    timeServer.stop();
    xi.stop();
    // RLN_BENCH_PARTS=tcp: the TCP comparisons alone.
    if (qEnvironmentVariable("RLN_BENCH_PARTS") == QLatin1String("tcp"))
        return 0;

    // ---- SNTP against chronyd ----
    constexpr qint64 kAheadMs = 7250;
    const quint16 sntpPort = freePort();
    const quint16 chronyPort = freePort();
    const QString serverDir = dir + QStringLiteral("/timeserver");
    QDir().mkpath(serverDir);
    // Our time server on its simulated clock, set 7.25 s ahead of the machine's.
    rln::bench::writeFile(serverDir + QStringLiteral("/simclock.ms"), QByteArray::number(kAheadMs) + '\n');

    // From start to the first reply: each program started afresh, in rounds,
    // as an installed program starts: chronyd with its configuration, ours
    // with the store that its first start wrote (that one start, which saves
    // the first-run options, is not among the rounds).
    {
        {
            Program first;
            if (!startService(first, serverDir, "timeserver", sntpPort, 2, true) || !sntpAnswers(sntpPort, 20000)) {
                std::fprintf(stderr, "the time server does not answer\n");
                return 1;
            }
        }
        std::vector<double> oursMs, theirsMs;
        alternate(rounds, [&](bool us) {
            Program p;
            QElapsedTimer since;
            since.start();
            const bool started = us ? startService(p, serverDir, "timeserver", sntpPort, 2, true, false)
                                    : startChronyd(p, chronyd, dir + QStringLiteral("/chrony"), chronyPort);
            const double ms = started ? firstReplyMs(us ? sntpPort : chronyPort, since, 20000) : -1;
            (us ? oursMs : theirsMs).push_back(ms);
        });
        std::printf("From start to the first SNTP reply, store and configuration in place   (load average %s)\n",
                    qPrintable(loadAverage()));
        for (const auto& [name, v] : {std::pair<const char*, std::vector<double>&>{"RLNsrvc time server", oursMs},
                                      {"chronyd", theirsMs}}) {
            std::printf("  %-24s median %7.1f ms%s; rounds:", name, median(v),
                        &v == &oursMs ? " (bound 50 ms)" : "");
            for (double ms : v)
                std::printf(" %.1f", ms);
            std::printf("\n");
        }
        std::printf("  ratio ours / peer: %.2f\n\n", median(oursMs) / std::max(1e-9, median(theirsMs)));
    }

    Program server, chrony;
    server.bindTo(serverCpu);
    chrony.bindTo(serverCpu);
    if (!startService(server, serverDir, "timeserver", sntpPort, 2, true)
        || !startChronyd(chrony, chronyd, dir + QStringLiteral("/chrony"), chronyPort))
        return 1;
    if (!sntpAnswers(sntpPort, 20000) || !sntpAnswers(chronyPort, 20000)) {
        std::fprintf(stderr, "an SNTP server does not answer\n");
        return 1;
    }

    // What they cost while nobody asks, over the same stretch of time, before
    // the load: the time server, the module (on the system's clock) and chronyd.
    if (idleSeconds > 0) {
        Program idleModule;
        const quint16 idleModulePort = freePort();
        if (!startService(idleModule, dir + QStringLiteral("/idlemodule"), "module", idleModulePort, 0, false)
            || !tcpAnswers(idleModulePort, QByteArray("T+"), 20000)) {
            std::fprintf(stderr, "the module does not answer\n");
            return 1;
        }
        QThread::sleep(2);  // past start-up
        const double cpuOurs = processCpuSeconds(server.pid());
        const double cpuModule = processCpuSeconds(idleModule.pid());
        const double cpuTheirs = processCpuSeconds(chrony.pid());
        const qint64 wakeOurs = processWakeups(server.pid());
        const qint64 wakeModule = processWakeups(idleModule.pid());
        const qint64 wakeTheirs = processWakeups(chrony.pid());
        QThread::sleep(idleSeconds);
        const double wo = double(processWakeups(server.pid()) - wakeOurs) / idleSeconds;
        const double wm = double(processWakeups(idleModule.pid()) - wakeModule) / idleSeconds;
        const double wt = double(processWakeups(chrony.pid()) - wakeTheirs) / idleSeconds;
        const double co = 100.0 * (processCpuSeconds(server.pid()) - cpuOurs) / idleSeconds;
        const double cm = 100.0 * (processCpuSeconds(idleModule.pid()) - cpuModule) / idleSeconds;
        const double ct = 100.0 * (processCpuSeconds(chrony.pid()) - cpuTheirs) / idleSeconds;
        std::printf("Idle for %d s, side by side   (load average %s)\n", idleSeconds, qPrintable(loadAverage()));
        std::printf("  %-24s %6.2f wake-ups a second, %.4f %% of a processor (bound: about 1, 0.2 %%)\n",
                    "RLNsrvc time server", wo, co);
        std::printf("  %-24s %6.2f wake-ups a second, %.4f %% of a processor (bound: about 1, 0.2 %%)\n",
                    "RLNsrvc module", wm, cm);
        std::printf("  %-24s %6.2f wake-ups a second, %.4f %% of a processor\n", "chronyd", wt, ct);
        // chronyd without sources may not wake at all: no ratio then.
        if (wt > 0 && ct > 0)
            std::printf("  ratio ours / peer: wake-ups %.2f, processor %.2f\n\n", wo / wt, co / ct);
        else
            std::printf("  ratio ours / peer: none (the peer did not wake)\n\n");
    }

    // Who is the limit: as clients are added, a server's rate grows until
    // the server takes all of its processor; past that the clients wait.
    QStringList clientCpuNames;
    for (const int c : clientCpus)
        clientCpuNames << QString::number(c);
    std::printf("SNTP servers on processor %d, their clients on %s (-1, none: any)\n", serverCpu,
                qPrintable(clientCpuNames.join(QLatin1Char(','))));
    {
        const int n = requests / rounds;
        std::printf("SNTP load by client processes, one round each of %d requests   (load average %s)\n", n,
                    qPrintable(loadAverage()));
        for (int clients = 1; clients <= sntpClients; clients *= 2) {
            for (const bool us : {true, false}) {
                const qint64 pid = us ? server.pid() : chrony.pid();
                const double cpu = processCpuSeconds(pid);
                const std::map<QString, qint64> busy = threadBusyNs(pid);
                const UdpResult r = sntpLoad(us ? sntpPort : chronyPort, clients, n, inflight, dir, clientCpus);
                std::printf("  %d client(s), %-20s %9.0f /s; server: %3.0f %% of a processor, not asleep %3.0f %%; "
                            "busiest client: %3.0f %%, not asleep %3.0f %%\n",
                            clients, us ? "RLNsrvc time server" : "chronyd", r.answered / std::max(1e-9, r.seconds),
                            100 * (processCpuSeconds(pid) - cpu) / std::max(1e-9, r.seconds),
                            100 * busiestThreadShare(busy, threadBusyNs(pid), r.seconds), 100 * r.busiestClientShare,
                            100 * r.busiestClientBusy);
            }
        }
        std::printf("\n");
    }
    {
        Side ours, theirs;
        std::vector<double> serverShare[2], serverBusy[2], clientShare[2], clientBusy[2], clientUs[2];
        const int n = requests / rounds;
        alternate(rounds, [&](bool us) {
            const qint64 pid = us ? server.pid() : chrony.pid();
            const double cpu = processCpuSeconds(pid);
            const std::map<QString, qint64> busy = threadBusyNs(pid);
            const UdpResult r = sntpLoad(us ? sntpPort : chronyPort, sntpClients, n, inflight, dir, clientCpus);
            const double used = processCpuSeconds(pid) - cpu;
            serverBusy[us].push_back(100 * busiestThreadShare(busy, threadBusyNs(pid), r.seconds));
            clientBusy[us].push_back(100 * r.busiestClientBusy);
            Side& s = us ? ours : theirs;
            s.rate.push_back(r.answered / std::max(1e-9, r.seconds));
            s.cpuUs.push_back(1e6 * used / std::max(1, r.answered));
            s.p99Ms.push_back(percentileMs(r.latencyNs, 0.99));
            s.done += r.answered;
            s.failed += r.lost;
            serverShare[us].push_back(100 * used / std::max(1e-9, r.seconds));
            clientShare[us].push_back(100 * r.busiestClientShare);
            clientUs[us].push_back(1e6 * r.clientCpuSeconds / std::max(1, r.answered));
        });
        printComparison(qPrintable(QStringLiteral("Time-server role: SNTP, %1 client processes at once, %2 in flight "
                                                  "each, %3 requests a round")
                                       .arg(sntpClients)
                                       .arg(inflight)
                                       .arg(n)),
                        "RLNsrvc time server", "chronyd", ours, theirs, true);
        // Not asleep: running, or ready and waiting for the processor that
        // the rest of the machine's work also wants.
        std::printf("  who is the limit (medians, ours / chronyd): the server used %.0f / %.0f %% of a processor and "
                    "was not asleep %.0f / %.0f %% of the time; the busiest client used %.0f / %.0f %% and was not "
                    "asleep %.0f / %.0f %%; the clients' processor per reply %.2f / %.2f us\n\n",
                    median(serverShare[1]), median(serverShare[0]), median(serverBusy[1]), median(serverBusy[0]),
                    median(clientShare[1]), median(clientShare[0]), median(clientBusy[1]), median(clientBusy[0]),
                    median(clientUs[1]), median(clientUs[0]));
    }

    // How exactly a client reads each server's time: chronyd -Q against ours
    // should find the 7.25 s we are ahead, against chronyd nothing. Our
    // timestamps carry whole milliseconds: with the travel on a busy machine
    // the error stays within a few.
    std::printf("chronyd -Q, three runs each (error of the offset it finds)\n");
    for (int i = 0; i < 3; ++i) {
        const double ours = chronyOffset(chronyd, sntpPort);
        const double theirs = chronyOffset(chronyd, chronyPort);
        std::printf("  RLNsrvc: found %+.6f s, error %6.1f us (bound 3000 us)   chronyd: found %+.6f s, error %6.1f us\n",
                    ours, 1e6 * std::abs(ours - double(kAheadMs) / 1000.0), theirs, 1e6 * std::abs(theirs));
    }
    server.stop();
    chrony.stop();
    return 0;
}
