// The service's roles against the same machine's peers, in one run:
//  - module role: sequential "T+" exchanges over TCP (connect, request,
//    reply, close) against RLNsrvc, and the same number of exchanges with
//    xinetd's built-in daytime service (connect, reply, close);
//  - time-server role: SNTP requests under one bounded load (a number of
//    requests, a number in flight) against RLNsrvc and against chronyd
//    serving on another port, with the share of requests lost.
//    Beside the rates: the 99th percentile of the reply time, the processor
//    time per reply, and how close `chronyd -Q` comes to the time server's
//    clock when that is set apart (the simulated clock, 7.25 s ahead),
//    against how close it comes to chronyd.
// Everything stays on 127.0.0.1 on free high ports. No clock is touched:
// chronyd runs with -x; the module reads the system's clock, the time server
// its simulated clock (which costs no file read per packet), and nothing
// here can make either set a clock: the module is only asked for its time
// and allows no console to set it (TimeSetConsoles is empty), and the time
// server has nothing that sets it.
//
//   rln_bench_roles [exchanges=2000] [requests=200000] [inflight=32]
//
// Each side runs in four alternating rounds. Build it without sanitizers
// (-DCMAKE_BUILD_TYPE=Release) for numbers that mean something.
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
#include <unordered_map>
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

bool writeFile(const QString& path, const QByteArray& text)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(text) == text.size();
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
            if (e == ECONNREFUSED && t.elapsed() < 1000) {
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
            const ssize_t n = ::recv(s, buf + got, sizeof buf - size_t(got), 0);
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

// ---- SNTP under load ---------------------------------------------------------

struct UdpResult {
    int sent = 0;
    int answered = 0;
    int lost = 0;
    double seconds = 0;
    std::vector<qint64> latencyNs;  // of each answered request
    double cpuSeconds = 0;          // the server's, over the run
};

// Processor seconds a process has used (utime + stime of /proc/<pid>/stat).
double processCpuSeconds(qint64 pid)
{
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray line = f.readAll();
    // The fields after the command name, which is in parentheses.
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return 0;
    return double(fields[11].toLongLong() + fields[12].toLongLong()) / double(sysconf(_SC_CLK_TCK));
}

// Sends `total` client requests to the port, keeping `inflight` of them
// waiting; each carries its number in its transmit timestamp, which a
// server returns as the originate timestamp. A request unanswered after
// timeoutMs counts as lost and makes room for the next.
UdpResult sntpRun(quint16 port, int total, int inflight, int timeoutMs = 200)
{
    UdpResult r;
    const int s = ::socket(AF_INET, SOCK_DGRAM, 0);
    const sockaddr_in local = loopback(0);
    ::bind(s, reinterpret_cast<const sockaddr*>(&local), sizeof local);
    const int big = 4 << 20;
    ::setsockopt(s, SOL_SOCKET, SO_RCVBUF, &big, sizeof big);
    const sockaddr_in to = loopback(port);
    std::unordered_map<quint64, qint64> waiting;  // request number -> send time (ns)
    QElapsedTimer clock;
    clock.start();
    quint64 next = 1;
    auto sendOne = [&] {
        unsigned char req[48] = {};
        req[0] = 0x23;  // version 4, client
        // The transmit timestamp: a time in this era and the request number.
        const quint32 secs = 0xE0000000u;
        const quint64 id = next++;
        for (int i = 0; i < 4; ++i)
            req[40 + i] = (unsigned char)(secs >> (24 - 8 * i));
        for (int i = 0; i < 4; ++i)
            req[44 + i] = (unsigned char)(id >> (24 - 8 * i));
        ::sendto(s, req, sizeof req, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
        waiting.emplace(id, clock.nsecsElapsed());
        ++r.sent;
    };
    while (r.answered + r.lost < total) {
        while (int(waiting.size()) < inflight && r.sent < total)
            sendOne();
        pollfd p{s, POLLIN, 0};
        if (::poll(&p, 1, 5) > 0) {
            unsigned char buf[128];
            for (;;) {
                const ssize_t n = ::recv(s, buf, sizeof buf, MSG_DONTWAIT);
                if (n < 0)
                    break;
                if (n < 48)
                    continue;
                quint64 id = 0;
                for (int i = 0; i < 4; ++i)
                    id = (id << 8) | buf[28 + i];
                if (const auto it = waiting.find(id); it != waiting.end()) {
                    r.latencyNs.push_back(clock.nsecsElapsed() - it->second);
                    waiting.erase(it);
                    ++r.answered;
                }
            }
        }
        const qint64 nowNs = clock.nsecsElapsed();
        for (auto it = waiting.begin(); it != waiting.end();) {
            if (nowNs - it->second > qint64(timeoutMs) * 1000000) {
                it = waiting.erase(it);
                ++r.lost;
            } else {
                ++it;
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
    for (const char* sub : {"program", "run", "config", "home"})
        QDir().mkpath(dir + QLatin1Char('/') + QLatin1String(sub));
    const QString program = dir + QStringLiteral("/program/");
    if (!writeFile(program + QStringLiteral("RLNsrvc.ini"), "[Settings]\r\nServiceRole=" + role + "\r\n")
        || !writeFile(program + QStringLiteral("VTSyninit.ini"),
                      QStringLiteral("\"ServerPort\",\"%1\"\r\n\"ClientFormat\",\"%2\"\r\n\"LoggingOn\",\"False\"\r\n")
                          .arg(port)
                          .arg(clientFormat)
                          .toLatin1()))
        return false;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("RALLION_HOME"), dir + QStringLiteral("/program"));
    env.insert(QStringLiteral("RALLION_RUNTIME_DIR"), dir + QStringLiteral("/run"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir + QStringLiteral("/config"));
    env.insert(QStringLiteral("HOME"), dir + QStringLiteral("/home"));
    if (simulatedClock)
        env.insert(QStringLiteral("RALLION_SIMCLOCK"), dir + QStringLiteral("/simclock.ms"));
    else
        env.remove(QStringLiteral("RALLION_SIMCLOCK"));
    env.insert(QStringLiteral("RALLION_BIND_ADDRESS"), QStringLiteral("127.0.0.1"));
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

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const int exchanges = argc > 1 ? std::atoi(argv[1]) : 2000;
    const int requests = argc > 2 ? std::atoi(argv[2]) : 200000;
    const int inflight = argc > 3 ? std::atoi(argv[3]) : 32;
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

    // ---- module role against xinetd's daytime ----
    const quint16 modulePort = freePort();
    const quint16 daytimePort = freePort();
    Program module, xi;
    if (!startService(module, dir + QStringLiteral("/module"), "module", modulePort, 0, false))
        return 1;
    writeFile(dir + QStringLiteral("/xinetd.conf"),
              QStringLiteral("defaults\n{\n  log_type = FILE %1/xlog\n}\n"
                             "service daytime\n{\n  type = INTERNAL UNLISTED\n  id = daytime-stream\n"
                             "  socket_type = stream\n  protocol = tcp\n  port = %2\n  bind = 127.0.0.1\n"
                             "  wait = no\n  user = root\n"
                             // No rate limit: xinetd would pause the service at 50 connections a second.
                             "  cps = 1000000 1\n  instances = UNLIMITED\n  per_source = UNLIMITED\n}\n")
                  .arg(dir)
                  .arg(daytimePort)
                  .toLocal8Bit());
    if (!xi.start(xinetd,
                  {QStringLiteral("-filelog"), dir + QStringLiteral("/xlog"), QStringLiteral("-f"),
                   dir + QStringLiteral("/xinetd.conf"), QStringLiteral("-pidfile"), dir + QStringLiteral("/xpid"),
                   QStringLiteral("-dontfork")},
                  QProcessEnvironment::systemEnvironment()))
        return 1;
    if (!tcpAnswers(modulePort, "T+", 20000) || !tcpAnswers(daytimePort, QByteArray(), 10000)) {
        std::fprintf(stderr, "a TCP peer does not answer\n");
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
    const double tcpRatio = (ours.done / ours.seconds) / (theirs.done / theirs.seconds);
    std::printf("  ratio RLNsrvc / xinetd: %.2f\n\n", tcpRatio);
    module.stop();
    xi.stop();

    // ---- time-server role against chronyd ----
    std::printf("Starting the time servers\n");
    const quint16 sntpPort = freePort();
    const quint16 chronyPort = freePort();
    Program server, chrony;
    // Our time server on its simulated clock, set 7.25 s ahead of the machine's.
    constexpr qint64 kAheadMs = 7250;
    QDir().mkpath(dir + QStringLiteral("/timeserver"));
    writeFile(dir + QStringLiteral("/timeserver/simclock.ms"), QByteArray::number(kAheadMs) + '\n');
    if (!startService(server, dir + QStringLiteral("/timeserver"), "timeserver", sntpPort, 2, true))
        return 1;
    QDir().mkpath(dir + QStringLiteral("/chrony"));
    writeFile(dir + QStringLiteral("/chrony/server.conf"),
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
