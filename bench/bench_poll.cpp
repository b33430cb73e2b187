// The console's poll against real client modules: N RLNsrvc programs in the
// module role on the N loopback addresses after the console's (one port), and
// the console's main window (offscreen, on the console's own application
// object) with those N clients, its tree shown, running time checks of all
// clients one after the other as the Start button does. Reported:
//  - milliseconds per client of a whole poll (the run's time over N);
//  - the contact delay, median and 99th percentile: from the request's write
//    to the reply becoming readable on the console's socket (measured here in
//    microseconds), and as the console records it (whole milliseconds);
//  - the same modules asked by a plain client in the same run (blocking
//    socket from the console's address: connect, "T+", read the reply to
//    its close, close), the floor of what one exchange with these modules
//    costs; the ratios are against it;
//  - the end of an exchange with a client where nothing listens (the
//    connection refused, nothing sent): its 2-s reply time-out.
// Rounds alternate between the console and the plain client; the figures are
// medians of the rounds. Everything stays on loopback. Nothing sets a clock:
// the console only checks (it reads the system's clock), and the modules,
// which allow no console to set them, keep simulated clocks.
//
//   rln_bench_poll [--address 127.a.b.c] [modules=200] [rounds=5]
//
// --address: the console's address (127.50.0.1 by default, clear of the
// tests' 127.0.0.*); the modules take the addresses after it, the client
// where nothing listens the one after theirs (bench/loopbackoption.h). An
// address outside 127.0.0.0/8 is refused.
//
// Build it without sanitizers (-DCMAKE_BUILD_TYPE=Release
// -DRALLION_SANITIZE=OFF) for numbers that mean something.
#include "bench/benchconsole.h"
#include "bench/benchservice.h"
#include "bench/loopbackoption.h"
#include "console/consoleapplication.h"
#include "console/mainwindow.h"
#include "data/clients.h"
#include "engine/consoleengine.h"
#include "platform/folders.h"
#include "platform/zonefollow.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcessEnvironment>
#include <QRandomGenerator>
#include <QSocketNotifier>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <arpa/inet.h>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <memory>
#include <netinet/in.h>
#ifndef IP_BIND_ADDRESS_NO_PORT
#define IP_BIND_ADDRESS_NO_PORT 24
#endif
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace rln;

namespace {

// The first of the bench's addresses (--address): host 1 is the console,
// hosts 2 .. N + 1 the modules, N + 2 the client where nothing listens.
quint32 g_firstAddress = 0;

quint32 hostAddress(int host) { return bench::nthAddress(g_firstAddress, host - 1); }

QString loopback(int host) { return bench::addressText(hostAddress(host)); }

sockaddr_in address(int host, quint16 port)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(hostAddress(host));
    return a;
}

// A port free on every address of hosts 1 .. last.
quint16 commonPort(int last)
{
    for (int i = 0; i < 200; ++i) {
        const quint16 port = quint16(20000 + QRandomGenerator::global()->bounded(12000));
        bool free = true;
        for (int host = 1; host <= last && free; ++host) {
            const int s = ::socket(AF_INET, SOCK_STREAM, 0);
            const sockaddr_in a = address(host, port);
            free = ::bind(s, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0;
            ::close(s);
        }
        if (free)
            return port;
    }
    return 0;
}

// Processor time of this process so far, in milliseconds.
double cpuMs()
{
    rusage u{};
    ::getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1000.0
        + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1000.0;
}

// The part of it spent in the kernel.
double systemCpuMs()
{
    rusage u{};
    ::getrusage(RUSAGE_SELF, &u);
    return double(u.ru_stime.tv_sec) * 1000.0 + double(u.ru_stime.tv_usec) / 1000.0;
}

double median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

double percentile99(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(double(v.size()) * 0.99))];
}

// ---- the modules ---------------------------------------------------------------

// A module is a child of this program that the console's event loop, which
// is what is measured, does not watch; it ends with this program.
class Module {
public:
    ~Module() { stop(); }
    bool start(const QString& dir, int host, quint16 port)
    {
        if (!bench::prepareServiceFolder(
                dir, "module",
                QStringLiteral("\"ServerPort\",\"%1\"\r\n\"LoggingOn\",\"False\"\r\n").arg(port).toLatin1())
            || !bench::writeFile(dir + QStringLiteral("/simclock.ms"), "0\n"))
            return false;
        const QProcessEnvironment env = bench::serviceEnvironment(dir, loopback(host), true);
        // Everything the child needs is made before the fork.
        QList<QByteArray> texts;
        for (const QString& e : env.toStringList())
            texts << e.toLocal8Bit();
        std::vector<char*> envp;
        for (QByteArray& t : texts)
            envp.push_back(t.data());
        envp.push_back(nullptr);
        // RLN_BENCH_SERVICE: another build of the program, to compare builds.
        QByteArray path = qgetenv("RLN_BENCH_SERVICE");
        if (path.isEmpty())
            path = RLN_SERVICE_PROGRAM;
        char* program = path.data();
        char* argv[] = {program, nullptr};
        const pid_t parent = ::getpid();
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGTERM);
            if (::getppid() != parent)
                ::_exit(1);
            const int null = ::open("/dev/null", O_WRONLY);
            ::dup2(null, 1);
            ::execve(program, argv, envp.data());
            ::_exit(127);
        }
        m_pid = pid;
        return pid > 0;
    }
    // Asks the module to end (SIGTERM is the service's stop).
    void terminate()
    {
        if (m_pid > 0)
            ::kill(m_pid, SIGTERM);
    }
    // Waits for the end asked for, and makes it when it does not come.
    void stop()
    {
        if (m_pid <= 0)
            return;
        terminate();
        QElapsedTimer t;
        t.start();
        while (::waitpid(m_pid, nullptr, WNOHANG) == 0) {
            if (t.elapsed() > 5000) {
                ::kill(m_pid, SIGKILL);
                ::waitpid(m_pid, nullptr, 0);
                break;
            }
            QThread::msleep(5);
        }
        m_pid = 0;
    }

private:
    pid_t m_pid = 0;
};

// ---- the plain client ------------------------------------------------------------

struct PlainExchange {
    bool ok = false;
    double contactUs = 0; // from the request's write to the first byte of the reply
};

// The console's connections go out from its bind address (RALLION_BIND_ADDRESS,
// set here to keep its listener on loopback): the plain client's go out from
// the same address, with the same calls, so that both make the same exchange.
// RLN_BENCH_PLAIN_UNBOUND=1 leaves the plain client's unbound.
bool g_plainBinds = true;

// Binds a new socket to the console's address as the console does, unless
// RLN_BENCH_PLAIN_UNBOUND asked otherwise.
void bindAsTheConsole(int fd)
{
    if (!g_plainBinds)
        return;
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    ::setsockopt(fd, IPPROTO_IP, IP_BIND_ADDRESS_NO_PORT, &on, sizeof on);
    const sockaddr_in own = address(1, 0);
    ::bind(fd, reinterpret_cast<const sockaddr*>(&own), sizeof own);
}

// Connect, "T+", read to the close, close: a blocking socket, nothing else.
PlainExchange plainTimeCheck(int host, quint16 port)
{
    PlainExchange r;
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    bindAsTheConsole(s);
    const sockaddr_in a = address(host, port);
    if (::connect(s, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0) {
        ::close(s);
        return r;
    }
    const char request[] = "T+";
    if (::send(s, request, 2, MSG_NOSIGNAL) == 2) {
        QElapsedTimer t;
        t.start();
        char buffer[256];
        bool first = true;
        for (;;) {
            const ssize_t n = ::recv(s, buffer, sizeof buffer, 0);
            if (n <= 0)
                break;
            if (first) {
                r.contactUs = double(t.nsecsElapsed()) / 1000.0;
                first = false;
            }
            r.ok = true;
        }
    }
    ::close(s);
    return r;
}

// ---- the event-loop client -------------------------------------------------------

// The same exchanges made one after the other from this program's event loop:
// a non-blocking socket, bound as the plain client's, a read notifier for
// the reply, nothing else. What any client that waits in an event loop
// rather than in the kernel pays per exchange beyond the plain client; the
// console adds its records, logs and tree to it.
class EventLoopClient {
public:
    EventLoopClient(int count, quint16 port) : m_count(count), m_port(port) {}
    // Runs through the modules once; returns the failed exchanges.
    int run()
    {
        m_failures = 0;
        m_next = 0;
        QEventLoop loop;
        m_loop = &loop;
        QMetaObject::invokeMethod(&loop, [this] { startNext(); }, Qt::QueuedConnection);
        loop.exec();
        m_loop = nullptr;
        return m_failures;
    }

private:
    void startNext()
    {
        if (m_next == m_count) {
            m_loop->quit();
            return;
        }
        const int host = 2 + m_next++;
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        bindAsTheConsole(m_fd);
        const sockaddr_in a = address(host, m_port);
        // On loopback the connection is made within the call, or refused.
        if (::connect(m_fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0 && errno != EINPROGRESS) {
            finish(false);
            return;
        }
        if (::send(m_fd, "T+", 2, MSG_NOSIGNAL | MSG_DONTWAIT) != 2) {
            finish(false);
            return;
        }
        m_got = false;
        m_notifier = std::make_unique<QSocketNotifier>(m_fd, QSocketNotifier::Read);
        QObject::connect(m_notifier.get(), &QSocketNotifier::activated, [this] { readable(); });
    }
    void readable()
    {
        char buffer[256];
        for (;;) {
            const ssize_t n = ::recv(m_fd, buffer, sizeof buffer, MSG_DONTWAIT);
            if (n > 0) {
                m_got = true;
                continue;
            }
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                return;
            finish(m_got);
            return;
        }
    }
    void finish(bool ok)
    {
        if (!ok)
            ++m_failures;
        m_notifier.reset();
        ::close(m_fd);
        m_fd = -1;
        startNext();
    }

    int m_count;
    quint16 m_port;
    int m_next = 0;
    int m_fd = -1;
    bool m_got = false;
    int m_failures = 0;
    QEventLoop* m_loop = nullptr;
    std::unique_ptr<QSocketNotifier> m_notifier;
};

// ---- the console's side ------------------------------------------------------------

// Watches the console's exchange socket: the moment its request is written
// (the socket's send-complete event) and the first moment afterwards that
// the socket becomes readable (its read notifier's activation, before any
// handler of the reply runs).
class ContactClock : public QObject {
public:
    explicit ContactClock(ConsoleEngine& engine) : m_engine(engine)
    {
        m_clock.start();
        connect(&engine.tcpClient(), &platform::WinsockControl::sendComplete, this, [this] {
            m_sentNs = m_clock.nsecsElapsed();
            m_waiting = true;
        });
        qApp->installEventFilter(this);
    }
    ~ContactClock() override { qApp->removeEventFilter(this); }
    std::vector<double> delaysUs;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (m_waiting && event->type() == QEvent::SockAct) {
            const auto* notifier = qobject_cast<QSocketNotifier*>(watched);
            if (notifier && notifier->type() == QSocketNotifier::Read
                && notifier->socket() == m_engine.tcpClient().SocketHandle()) {
                delaysUs.push_back(double(m_clock.nsecsElapsed() - m_sentNs) / 1000.0);
                m_waiting = false;
            }
        }
        return false;
    }

private:
    ConsoleEngine& m_engine;
    QElapsedTimer m_clock;
    qint64 m_sentNs = 0;
    bool m_waiting = false;
};

// Runs the function on "<all>" (or one client) and waits for the run's end.
double runAndWait(ConsoleEngine& engine, Function function, const QString& client)
{
    QEventLoop loop;
    const auto done = QObject::connect(&engine, &EngineCore::runFinished, &loop, &QEventLoop::quit);
    QElapsedTimer t;
    t.start();
    engine.start_run(function, client);
    if (engine.poll_run_active())
        loop.exec();
    const double ms = double(t.nsecsElapsed()) / 1e6;
    QObject::disconnect(done);
    return ms;
}

void writeClientList(const QString& path, int modules)
{
    QFile f(path);
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    for (int i = 1; i <= modules + 1; ++i)
        f.write(QStringLiteral("%1,1,0,\"pc-%1\",\"%2\",\"\",\"\",0,#1899-12-30#,1,#1899-12-30#\r\n")
                    .arg(i)
                    .arg(loopback(i + 1))
                    .toLatin1());
}

} // namespace

int main(int argc, char** argv)
{
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    if (!bench::takeAddressOption(argc, argv, g_firstAddress))
        return 2;
    const int count = std::clamp(argc > 1 ? std::atoi(argv[1]) : 200, 1, 250);
    const int rounds = std::max(1, argc > 2 ? std::atoi(argv[2]) : 5);
    // The address after the last module: nothing listens there.
    const int refusedHost = count + 2;
    if (!bench::roomForAddresses(argv[0], g_firstAddress, refusedHost))
        return 2;
    QTemporaryDir home;
    qputenv("RALLION_HOME", QFile::encodeName(home.path() + QStringLiteral("/console")));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.path() + QStringLiteral("/console/config")));
    qputenv("RALLION_RUNTIME_DIR", QFile::encodeName(home.path() + QStringLiteral("/console/run")));
    // The console reads the system's clock, as an operator's does; a time
    // check sets no clock, and the modules keep simulated ones.
    qunsetenv("RALLION_SIMCLOCK");
    qputenv("RALLION_BIND_ADDRESS", loopback(1).toLatin1());
    g_plainBinds = qEnvironmentVariableIntValue("RLN_BENCH_PLAIN_UNBOUND") == 0;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QDir().mkpath(home.path() + QStringLiteral("/console/run"));
    console::ConsoleApplication app(argc, argv);
    // As the console program does at its start.
    platform::clock::followSystemZone();

    const quint16 port = commonPort(refusedHost);
    if (port == 0) {
        std::fprintf(stderr, "no port free on %s .. %s\n", qPrintable(loopback(1)), qPrintable(loopback(refusedHost)));
        return 1;
    }
    std::printf("console on %s; starting %d RLNsrvc modules on %s .. %s, port %u\n", qPrintable(loopback(1)), count,
                qPrintable(loopback(2)), qPrintable(loopback(count + 1)), unsigned(port));
    std::vector<std::unique_ptr<Module>> modules;
    for (int i = 0; i < count; ++i) {
        modules.push_back(std::make_unique<Module>());
        if (!modules.back()->start(home.path() + QStringLiteral("/module-") + QString::number(i + 2), i + 2, port)) {
            std::fprintf(stderr, "RLNsrvc did not start\n");
            return 1;
        }
    }
    // Each answers a plain time check before the rounds begin.
    QElapsedTimer startup;
    startup.start();
    for (int i = 0; i < count; ++i) {
        while (!plainTimeCheck(i + 2, port).ok) {
            if (startup.elapsed() > 60000) {
                std::fprintf(stderr, "module on %s does not answer\n", qPrintable(loopback(i + 2)));
                return 1;
            }
            QThread::msleep(20);
        }
    }
    std::printf("all answer after %.1f s\n", double(startup.elapsed()) / 1000.0);
    std::printf("plain client's connections %s\n\n",
                g_plainBinds ? qPrintable(QStringLiteral("bound to %1 as the console's are").arg(loopback(1)))
                             : "unbound (RLN_BENCH_PLAIN_UNBOUND)");

    // The console: its main window with the modules as clients (keyed by
    // address) and one more where nothing listens, the tree shown.
    const QString list = platform::besideProgram(QStringLiteral("clientlist.txt"));
    writeClientList(list, count);
    bench::consoleOptions(list, port, QStringLiteral("T"));
    frmMDIMain w;
    w.MDIForm_Load();
    w.show();
    app.processEvents();
    ConsoleEngine& engine = w.engine();
    const ClientPtr refused = engine.myClients().find(loopback(refusedHost));
    if (!refused || engine.myClients().Count() != count + 1) {
        std::fprintf(stderr, "the console did not load its %d clients\n", count + 1);
        return 1;
    }
    // The poll covers the modules: the client where nothing listens is
    // checked on its own below.
    refused->setnStatus(-1);

    std::vector<double> consoleMs;
    std::vector<double> consoleCpuMs;
    std::vector<double> consoleSystemMs;
    std::vector<double> plainMs;
    std::vector<double> plainCpuMs;
    std::vector<double> plainSystemMs;
    std::vector<double> loopMs;
    std::vector<double> loopCpuMs;
    int loopFailures = 0;
    std::vector<double> wireUs;
    std::vector<double> recordedMs;
    std::vector<double> plainUs;
    int consoleFailures = 0;
    int plainFailures = 0;
    for (int round = 0; round < rounds; ++round) {
        {
            ContactClock clock(engine);
            std::vector<qint16> contacts;
            for (int i = 0; i < count; ++i)
                contacts.push_back(engine.myClients().find(loopback(i + 2))->nContactCount());
            const double cpu = cpuMs();
            const double system = systemCpuMs();
            consoleMs.push_back(runAndWait(engine, Function::TimeCheck, QStringLiteral("<all>")));
            consoleCpuMs.push_back(cpuMs() - cpu);
            consoleSystemMs.push_back(systemCpuMs() - system);
            for (int i = 0; i < count; ++i) {
                const ClientPtr c = engine.myClients().find(loopback(i + 2));
                if (c->nContactCount() == contacts[size_t(i)])
                    ++consoleFailures;
                else
                    recordedMs.push_back(double(c->lContactDelaymsec()));
            }
            wireUs.insert(wireUs.end(), clock.delaysUs.begin(), clock.delaysUs.end());
        }
        QElapsedTimer t;
        t.start();
        const double cpu = cpuMs();
        const double system = systemCpuMs();
        for (int i = 0; i < count; ++i) {
            const PlainExchange r = plainTimeCheck(i + 2, port);
            if (r.ok)
                plainUs.push_back(r.contactUs);
            else
                ++plainFailures;
        }
        plainMs.push_back(double(t.nsecsElapsed()) / 1e6);
        plainCpuMs.push_back(cpuMs() - cpu);
        plainSystemMs.push_back(systemCpuMs() - system);
        {
            EventLoopClient client(count, port);
            QElapsedTimer t;
            t.start();
            const double cpu = cpuMs();
            loopFailures += client.run();
            loopMs.push_back(double(t.nsecsElapsed()) / 1e6);
            loopCpuMs.push_back(cpuMs() - cpu);
        }
        std::printf("round %d: console %.1f ms, plain client %.1f ms, event-loop client %.1f ms for %d clients\n",
                    round + 1, consoleMs.back(), plainMs.back(), loopMs.back(), count);
    }

    // The client where nothing listens, on its own: its connection is
    // refused, nothing is sent, and the 2-s reply time-out ends its exchange.
    refused->setnStatus(1);
    std::vector<double> refusedMs;
    for (int i = 0; i < rounds; ++i)
        refusedMs.push_back(runAndWait(engine, Function::TimeCheck, loopback(refusedHost)));

    const double perClient = median(consoleMs) / count;
    const double plainPerClient = median(plainMs) / count;
    std::printf("\ntime check of %d modules, median of %d rounds (failed exchanges: console %d, plain %d)\n", count,
                rounds, consoleFailures, plainFailures);
    {
        QFile load(QStringLiteral("/proc/loadavg"));
        if (load.open(QIODevice::ReadOnly))
            std::printf("  load average %s", load.readAll().constData());
    }
    std::printf("  console:      %8.1f ms per poll, %6.3f ms per client (bound 1 ms), processor %6.3f ms per client\n",
                median(consoleMs), perClient, median(consoleCpuMs) / count);
    std::printf("  plain client: %8.1f ms per poll, %6.3f ms per client, processor %6.3f ms per client\n",
                median(plainMs), plainPerClient, median(plainCpuMs) / count);
    std::printf("  event-loop client: %3.1f ms per poll, %6.3f ms per client, processor %6.3f ms per client"
                " (failed exchanges %d)\n",
                median(loopMs), median(loopMs) / count, median(loopCpuMs) / count, loopFailures);
    std::printf("  of the processor, in the kernel: console %.3f ms, plain client %.3f ms per client\n",
                median(consoleSystemMs) / count, median(plainSystemMs) / count);
    std::printf("  ratio console / plain client: %.2f (time per client), %.2f (processor per client; bound 1.5)\n",
                perClient / plainPerClient, median(consoleCpuMs) / std::max(1e-9, median(plainCpuMs)));
    std::printf("contact delay (request written to reply readable)\n");
    std::printf("  console:      median %7.1f us, p99 %7.1f us (bound 1000 us)\n", median(wireUs), percentile99(wireUs));
    std::printf("  plain client: median %7.1f us, p99 %7.1f us\n", median(plainUs), percentile99(plainUs));
    std::printf("  ratio console / plain client: %.2f (median)\n", median(wireUs) / median(plainUs));
    std::printf("  as the console records it (whole ms): median %.0f ms, p99 %.0f ms\n", median(recordedMs),
                percentile99(recordedMs));
    std::printf("refused connection (%s): exchange ended after %.1f ms (median; reply time-out 2000 ms), marked %s\n",
                qPrintable(loopback(refusedHost)), median(refusedMs),
                qPrintable(w.nodeImage(QStringLiteral("IP") + loopback(refusedHost))));

    for (auto& m : modules)
        m->terminate();
    for (auto& m : modules)
        m->stop();
    console::setProgramEnd(nullptr);
    return 0;
}
