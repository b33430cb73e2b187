// The service's roles against the same machine's peers, in one run:
//  - module role: sequential "T+" exchanges over TCP (connect, request,
//    reply, close) against RLNsrvc, and the same number of exchanges with
//    xinetd's built-in daytime service (connect, reply, close);
//  - time-server role, Daytime and Time over TCP: eight clients at once,
//    each connecting, reading to the end and closing, against RLNsrvc and
//    against xinetd's daytime and time services;
//  - time-server role, SNTP: requests under one bounded load (a number of
//    requests, a number in flight) against RLNsrvc and against chronyd
//    serving on another port, with the share of requests lost.
//    Beside the rates: the 99th percentile of the reply time, the processor
//    time per reply, and how close `chronyd -Q` comes to the time server's
//    clock when that is set apart (the simulated clock, 7.25 s ahead),
//    against how close it comes to chronyd;
//  - what the SNTP time server costs while nobody asks: its wake-ups per
//    second and its share of a processor.
// The clients are the same for both sides of each comparison and cheap
// (the SNTP client sends and receives in batches), so that the ratios
// measure the servers.
// Everything stays on 127.0.0.1 on free high ports. No clock is touched:
// chronyd runs with -x; the module reads the system's clock, the time server
// its simulated clock (which costs no file read per packet), and nothing
// here can make either set a clock: the module is only asked for its time
// and allows no console to set it (TimeSetConsoles is empty), and the time
// server has nothing that sets it.
//
//   rln_bench_roles [exchanges=2000] [requests=200000] [inflight=32] [idle seconds=10]
//
// Each side runs in four alternating rounds. Build it without sanitizers
// (-DCMAKE_BUILD_TYPE=Release) for numbers that mean something.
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
#include <thread>
#include <arpa/inet.h>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

sockaddr_in loopback(quint16 port)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
}

bool portFree(quint16 port)
{
    bool ok = true;
    for (int type : {SOCK_STREAM, SOCK_DGRAM}) {
        const int s = ::socket(AF_INET, type, 0);
        const sockaddr_in a = loopback(port);
        ok = ok && ::bind(s, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0;
        ::close(s);
    }
    return ok;
}

quint16 freePort()
{
    for (int i = 0; i < 1000; ++i) {
        const quint16 port = quint16(20000 + QRandomGenerator::global()->bounded(12000));
        if (portFree(port))
            return port;
    }
    return 0;
}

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

// `clients` clients at once, each running its share of `count` exchanges
// that read to the end (connect, reply, the server's close).
TcpResult tcpParallelRun(quint16 port, int clients, int count)
{
    std::vector<TcpResult> each(static_cast<size_t>(clients));
    std::vector<std::thread> threads;
    QElapsedTimer t;
    t.start();
    for (int c = 0; c < clients; ++c)
        threads.emplace_back([&, c] {
            each[size_t(c)] = tcpRun(port, QByteArray(), 1 << 30, count / clients + (c < count % clients ? 1 : 0));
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

struct UdpResult {
    int sent = 0;
    int answered = 0;
    int lost = 0;
    double seconds = 0;
    std::vector<qint64> latencyNs;  // of each answered request
    double cpuSeconds = 0;          // the server's, over the run
};

// Processor seconds the live threads of a process have used, to the
// nanosecond (the first field of each thread's schedstat).
double processCpuSeconds(qint64 pid)
{
    qint64 ns = 0;
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
    for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile f(tasks.filePath(task) + QStringLiteral("/schedstat"));
        if (f.open(QIODevice::ReadOnly))
            ns += f.readAll().split(' ').value(0).toLongLong();
    }
    return double(ns) / 1e9;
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

// Sends `total` client requests to the port, keeping `inflight` of them
// waiting; each carries its number in its transmit timestamp, which a
// server returns as the originate timestamp. Requests go out together
// (sendmmsg) and every reply waiting is taken at once (recvmmsg), so that
// the client costs little beside either server. A request unanswered after
// timeoutMs counts as lost and makes room for the next.
UdpResult sntpRun(quint16 port, int total, int inflight, int timeoutMs = 200)
{
    constexpr int kBatch = 64;
    constexpr quint32 kSlots = 1 << 16;  // request numbers in flight, by number modulo kSlots
    UdpResult r;
    r.latencyNs.reserve(size_t(total));
    const int s = ::socket(AF_INET, SOCK_DGRAM, 0);
    const sockaddr_in local = loopback(0);
    ::bind(s, reinterpret_cast<const sockaddr*>(&local), sizeof local);
    const int big = 4 << 20;
    ::setsockopt(s, SOL_SOCKET, SO_RCVBUF, &big, sizeof big);
    // A wait for replies ends after 5 ms, so that losses are found.
    const timeval wait{0, 5000};
    ::setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    sockaddr_in to = loopback(port);
    std::vector<qint64> sentAt(kSlots, 0);  // 0: not waiting
    QElapsedTimer clock;
    clock.start();
    quint32 next = 1;
    quint32 oldest = 1;  // no request before it waits
    int waiting = 0;
    qint64 lastScan = 0;
    unsigned char out[kBatch][48];
    unsigned char in[kBatch][128];
    mmsghdr outMsg[kBatch];
    mmsghdr inMsg[kBatch];
    iovec outIov[kBatch];
    iovec inIov[kBatch];
    while (r.answered + r.lost < total) {
        int n = 0;
        while (waiting < inflight && r.sent < total && n < kBatch) {
            unsigned char* req = out[n];
            std::memset(req, 0, 48);
            req[0] = 0x23;  // version 4, client
            // The transmit timestamp: a time in this era and the request number.
            req[40] = 0xE0;
            const quint32 id = next++;
            for (int i = 0; i < 4; ++i)
                req[44 + i] = (unsigned char)(id >> (24 - 8 * i));
            outIov[n] = {req, 48};
            std::memset(&outMsg[n], 0, sizeof outMsg[n]);
            outMsg[n].msg_hdr.msg_iov = &outIov[n];
            outMsg[n].msg_hdr.msg_iovlen = 1;
            outMsg[n].msg_hdr.msg_name = &to;
            outMsg[n].msg_hdr.msg_namelen = sizeof to;
            sentAt[id % kSlots] = clock.nsecsElapsed();
            ++waiting;
            ++r.sent;
            ++n;
        }
        for (int first = 0; first < n;) {
            const int sent = ::sendmmsg(s, outMsg + first, unsigned(n - first), 0);
            first += sent > 0 ? sent : 1;
        }
        std::memset(inMsg, 0, sizeof inMsg);
        for (int i = 0; i < kBatch; ++i) {
            inIov[i] = {in[i], sizeof in[i]};
            inMsg[i].msg_hdr.msg_iov = &inIov[i];
            inMsg[i].msg_hdr.msg_iovlen = 1;
        }
        const int got = ::recvmmsg(s, inMsg, kBatch, MSG_WAITFORONE, nullptr);
        const qint64 nowNs = clock.nsecsElapsed();
        for (int i = 0; i < got; ++i) {
            if (inMsg[i].msg_len < 48)
                continue;
            const unsigned char* b = in[i];
            quint32 id = 0;
            for (int k = 0; k < 4; ++k)
                id = (id << 8) | b[28 + k];
            qint64& at = sentAt[id % kSlots];
            if (id != 0 && id < next && next - id <= kSlots && at != 0) {
                r.latencyNs.push_back(nowNs - at);
                at = 0;
                --waiting;
                ++r.answered;
            }
        }
        // Requests unanswered too long are lost: looked for every 50 ms.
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
        }
    }
    r.seconds = double(clock.nsecsElapsed()) / 1e9;
    ::close(s);
    return r;
}

// Waits until the port answers an SNTP request.
bool sntpAnswers(quint16 port, int timeoutMs)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < timeoutMs) {
        if (sntpRun(port, 1, 1, 200).answered == 1)
            return true;
        QThread::msleep(100);
    }
    return false;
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

class Program {
public:
    ~Program() { stop(); }
    bool start(const QString& program, const QStringList& args, const QProcessEnvironment& env)
    {
        m_p.setProcessEnvironment(env);
        m_p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_p.setStandardOutputFile(QProcess::nullDevice());
        m_p.start(program, args);
        return m_p.waitForStarted(5000);
    }
    qint64 pid() const { return m_p.processId(); }
    void stop()
    {
        if (m_p.state() == QProcess::NotRunning)
            return;
        m_p.terminate();
        if (!m_p.waitForFinished(5000)) {
            m_p.kill();
            m_p.waitForFinished(2000);
        }
    }

private:
    QProcess m_p;
};

// RLNsrvc in a role, in a program folder of its own.
bool startService(Program& p, const QString& dir, const QByteArray& role, quint16 port, int clientFormat,
                  bool simulatedClock)
{
    const QByteArray settings =
        QStringLiteral("\"ServerPort\",\"%1\"\r\n\"ClientFormat\",\"%2\"\r\n\"LoggingOn\",\"False\"\r\n")
            .arg(port)
            .arg(clientFormat)
            .toLatin1();
    if (!rln::bench::prepareServiceFolder(dir, role, settings))
        return false;
    const QProcessEnvironment env =
        rln::bench::serviceEnvironment(dir, QStringLiteral("127.0.0.1"), simulatedClock);
    return p.start(QStringLiteral(RLN_SERVICE_PROGRAM), {}, env);
}

constexpr int kRounds = 4;

void add(TcpResult& sum, const TcpResult& r)
{
    sum.done += r.done;
    sum.failed += r.failed;
    sum.refused += r.refused;
    sum.seconds += r.seconds;
}

void add(UdpResult& sum, const UdpResult& r)
{
    sum.sent += r.sent;
    sum.answered += r.answered;
    sum.lost += r.lost;
    sum.seconds += r.seconds;
    sum.latencyNs.insert(sum.latencyNs.end(), r.latencyNs.begin(), r.latencyNs.end());
}

double percentileMs(std::vector<qint64> v, double p)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return double(v[std::min(v.size() - 1, size_t(p * double(v.size())))]) / 1e6;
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

void printTcp(const char* who, const TcpResult& r)
{
    std::printf("  %-28s %6d exchanges in %7.3f s: %9.0f /s  (failed %d, refused and tried again %d)\n", who, r.done,
                r.seconds, r.done / r.seconds, r.failed, r.refused);
}

void printUdp(const char* who, const UdpResult& r)
{
    std::printf("  %-28s %6d answered in %7.3f s: %9.0f /s  (lost %d of %d, %.3f %%)\n", who, r.answered, r.seconds,
                r.answered / r.seconds, r.lost, r.sent, 100.0 * r.lost / std::max(1, r.sent));
    std::printf("  %-28s reply time median %.3f ms, p99 %.3f ms; processor %.2f us per reply\n", "",
                percentileMs(r.latencyNs, 0.5), percentileMs(r.latencyNs, 0.99),
                1e6 * r.cpuSeconds / std::max(1, r.answered));
}

// xinetd with its built-in stream services daytime and time on these ports.
bool startXinetd(Program& p, const QString& xinetd, const QString& dir, quint16 daytimePort, quint16 timePort)
{
    QByteArray conf = QStringLiteral("defaults\n{\n  log_type = FILE %1/xlog\n}\n").arg(dir).toLocal8Bit();
    const std::pair<const char*, quint16> services[] = {{"daytime", daytimePort}, {"time", timePort}};
    for (const auto& [name, port] : services)
        conf += QStringLiteral("service %1\n{\n  type = INTERNAL UNLISTED\n  id = %1-stream\n"
                               "  socket_type = stream\n  protocol = tcp\n  port = %2\n  bind = 127.0.0.1\n"
                               "  wait = no\n  user = root\n"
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

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const int exchanges = argc > 1 ? std::atoi(argv[1]) : 2000;
    const int requests = argc > 2 ? std::atoi(argv[2]) : 200000;
    const int inflight = argc > 3 ? std::atoi(argv[3]) : 32;
    const int idleSeconds = argc > 4 ? std::atoi(argv[4]) : 10;
    constexpr int kParallelClients = 8;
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

    // ---- module role, and the time server's Daytime and Time, against xinetd ----
    const quint16 modulePort = freePort();
    const quint16 daytimePort = freePort();
    const quint16 timePort = freePort();
    const quint16 ourDaytimePort = freePort();
    const quint16 ourTimePort = freePort();
    Program module, xi, daytimeServer, timeServer;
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
    std::printf("Module role: sequential TCP exchanges (connect, reply, close), %d each\n", exchanges);
    // In alternating rounds, so that a change in the machine's load falls
    // on both alike.
    TcpResult ours, theirs;
    for (int round = 0; round < kRounds; ++round) {
        const int n = exchanges / kRounds + (round < exchanges % kRounds ? 1 : 0);
        add(ours, tcpRun(modulePort, "T+", 22, n));
        add(theirs, tcpRun(daytimePort, QByteArray(), 1 << 30, n));
    }
    printTcp("RLNsrvc module, \"T+\"", ours);
    printTcp("xinetd daytime", theirs);
    std::printf("  ratio RLNsrvc / xinetd: %.2f\n\n", (ours.done / ours.seconds) / (theirs.done / theirs.seconds));
    module.stop();

    const int parallelExchanges = 4 * exchanges;
    std::printf("Time-server role: Daytime and Time over TCP, %d clients at once reading to the end, %d exchanges each\n",
                kParallelClients, parallelExchanges);
    const struct {
        const char* name;
        quint16 ours;
        quint16 theirs;
    } services[] = {{"Daytime", ourDaytimePort, daytimePort}, {"Time", ourTimePort, timePort}};
    for (const auto& service : services) {
        TcpResult ours, theirs;
        for (int round = 0; round < kRounds; ++round) {
            const int n = parallelExchanges / kRounds + (round < parallelExchanges % kRounds ? 1 : 0);
            add(ours, tcpParallelRun(service.ours, kParallelClients, n));
            add(theirs, tcpParallelRun(service.theirs, kParallelClients, n));
        }
        printTcp(qPrintable(QStringLiteral("RLNsrvc %1").arg(QLatin1String(service.name))), ours);
        printTcp(qPrintable(QStringLiteral("xinetd %1").arg(QString::fromLatin1(service.name).toLower())), theirs);
        std::printf("  ratio RLNsrvc / xinetd: %.2f\n", (ours.done / ours.seconds) / (theirs.done / theirs.seconds));
    }
    std::printf("\n");
    daytimeServer.stop();
    timeServer.stop();
    xi.stop();

    // ---- SNTP against chronyd ----
    std::printf("Starting the SNTP servers\n");
    const quint16 sntpPort = freePort();
    const quint16 chronyPort = freePort();
    Program server, chrony;
    // Our time server on its simulated clock, set 7.25 s ahead of the machine's.
    constexpr qint64 kAheadMs = 7250;
    QDir().mkpath(dir + QStringLiteral("/timeserver"));
    rln::bench::writeFile(dir + QStringLiteral("/timeserver/simclock.ms"), QByteArray::number(kAheadMs) + '\n');
    if (!startService(server, dir + QStringLiteral("/timeserver"), "timeserver", sntpPort, 2, true))
        return 1;
    QDir().mkpath(dir + QStringLiteral("/chrony"));
    rln::bench::writeFile(dir + QStringLiteral("/chrony/server.conf"),
              QStringLiteral("port %1\nbindaddress 127.0.0.1\nlocal stratum 1\nallow 127.0.0.1\ncmdport 0\n"
                             "pidfile %2/chronyd.pid\ndriftfile %2/drift\n")
                  .arg(chronyPort)
                  .arg(dir + QStringLiteral("/chrony"))
                  .toLocal8Bit());
    if (!chrony.start(chronyd,
                      {QStringLiteral("-d"), QStringLiteral("-x"), QStringLiteral("-f"), dir + QStringLiteral("/chrony/server.conf"),
                       QStringLiteral("-u"), QStringLiteral("root"), QStringLiteral("-L"), QStringLiteral("0"),
                       QStringLiteral("-l"), dir + QStringLiteral("/chrony/server.log")},
                      QProcessEnvironment::systemEnvironment()))
        return 1;
    if (!sntpAnswers(sntpPort, 20000) || !sntpAnswers(chronyPort, 20000)) {
        std::fprintf(stderr, "an SNTP server does not answer\n");
        return 1;
    }

    // What the time server costs while nobody asks, before the load.
    if (idleSeconds > 0) {
        const double cpu = processCpuSeconds(server.pid());
        const qint64 wakeups = processWakeups(server.pid());
        QThread::sleep(idleSeconds);
        std::printf("SNTP time server idle for %d s: %.2f wake-ups a second, %.3f %% of a processor\n\n", idleSeconds,
                    double(processWakeups(server.pid()) - wakeups) / idleSeconds,
                    100.0 * (processCpuSeconds(server.pid()) - cpu) / idleSeconds);
    }

    std::printf("Time-server role: SNTP, %d requests, %d in flight\n", requests, inflight);
    UdpResult sntpOurs, sntpTheirs;
    for (int round = 0; round < kRounds; ++round) {
        const int n = requests / kRounds + (round < requests % kRounds ? 1 : 0);
        double cpu = processCpuSeconds(server.pid());
        add(sntpOurs, sntpRun(sntpPort, n, inflight));
        sntpOurs.cpuSeconds += processCpuSeconds(server.pid()) - cpu;
        cpu = processCpuSeconds(chrony.pid());
        add(sntpTheirs, sntpRun(chronyPort, n, inflight));
        sntpTheirs.cpuSeconds += processCpuSeconds(chrony.pid()) - cpu;
    }
    printUdp("RLNsrvc time server", sntpOurs);
    printUdp("chronyd", sntpTheirs);
    const double udpRatio = (sntpOurs.answered / sntpOurs.seconds) / (sntpTheirs.answered / sntpTheirs.seconds);
    std::printf("  ratio RLNsrvc / chronyd: %.2f (replies per second)\n", udpRatio);
    std::printf("  ratio of p99 reply times RLNsrvc / chronyd: %.2f\n",
                percentileMs(sntpOurs.latencyNs, 0.99) / std::max(1e-9, percentileMs(sntpTheirs.latencyNs, 0.99)));

    // How exactly a client reads each server's time: chronyd -Q against ours
    // should find the 7.25 s we are ahead, against chronyd nothing.
    std::printf("chronyd -Q, three runs each (error of the offset it finds)\n");
    for (int i = 0; i < 3; ++i) {
        const double ours = chronyOffset(chronyd, sntpPort);
        const double theirs = chronyOffset(chronyd, chronyPort);
        std::printf("  RLNsrvc: found %+.6f s, error %6.1f us (bound 50 us)   chronyd: found %+.6f s, error %6.1f us\n",
                    ours, 1e6 * std::abs(ours - double(kAheadMs) / 1000.0), theirs, 1e6 * std::abs(theirs));
    }
    server.stop();
    chrony.stop();
    return 0;
}
