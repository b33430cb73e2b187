#pragma once
// RLNsrvc as the benchmarks start it: a folder of its own under a temporary
// directory (program, runtime, config and home), its role and settings
// written there, and an environment that sends every path into that folder;
// the program itself, free loopback ports, and what the benchmarks read of
// a process (its processor time) and of their figures (medians,
// percentiles).
#include <QDir>
#include <QFile>
#include <QList>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRandomGenerator>
#include <QString>
#include <algorithm>
#include <arpa/inet.h>
#include <ctime>
#include <netinet/in.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace rln::bench {

inline bool writeFile(const QString& path, const QByteArray& text)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(text) == text.size();
}

// Makes the service's folders and writes its role and its settings lines.
inline bool prepareServiceFolder(const QString& dir, const QByteArray& role, const QByteArray& settings)
{
    for (const char* sub : {"program", "run", "config", "home"})
        QDir().mkpath(dir + QLatin1Char('/') + QLatin1String(sub));
    return writeFile(dir + QStringLiteral("/program/RLNsrvc.ini"), "[Settings]\r\nServiceRole=" + role + "\r\n")
        && writeFile(dir + QStringLiteral("/program/VTSyninit.ini"), settings);
}

// The environment of a service in dir, bound to the loopback address given;
// with a simulated clock in dir's "simclock.ms" or none.
inline QProcessEnvironment serviceEnvironment(const QString& dir, const QString& bindAddress, bool simulatedClock)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("RALLION_HOME"), dir + QStringLiteral("/program"));
    env.insert(QStringLiteral("RALLION_RUNTIME_DIR"), dir + QStringLiteral("/run"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir + QStringLiteral("/config"));
    env.insert(QStringLiteral("HOME"), dir + QStringLiteral("/home"));
    if (simulatedClock)
        env.insert(QStringLiteral("RALLION_SIMCLOCK"), dir + QStringLiteral("/simclock.ms"));
    else
        env.remove(QStringLiteral("RALLION_SIMCLOCK"));
    env.insert(QStringLiteral("RALLION_BIND_ADDRESS"), bindAddress);
    return env;
}

inline sockaddr_in loopback(quint16 port)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
}

inline bool portFree(quint16 port)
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

inline quint16 freePort()
{
    for (int i = 0; i < 1000; ++i) {
        const quint16 port = quint16(20000 + QRandomGenerator::global()->bounded(12000));
        if (portFree(port))
            return port;
    }
    return 0;
}

// Processor seconds a process has used, to the nanosecond for its live
// threads (the first field of each thread's schedstat), plus what its
// children that ended used (clock ticks of /proc/<pid>/stat): xinetd may
// hand a connection to a child.
inline double processCpuSeconds(qint64 pid)
{
    qint64 ns = 0;
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
    for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile f(tasks.filePath(task) + QStringLiteral("/schedstat"));
        if (f.open(QIODevice::ReadOnly))
            ns += f.readAll().split(' ').value(0).toLongLong();
    }
    double children = 0;
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (stat.open(QIODevice::ReadOnly)) {
        const QByteArray text = stat.readAll();
        // Fields after the command's closing parenthesis; cutime and cstime
        // are fields 16 and 17 of the line.
        const QList<QByteArray> f = text.mid(text.lastIndexOf(')') + 2).split(' ');
        if (f.size() > 14)
            children = double(f[13].toLongLong() + f[14].toLongLong()) / double(::sysconf(_SC_CLK_TCK));
    }
    return double(ns) / 1e9 + children;
}

inline QString loadAverage()
{
    QFile f(QStringLiteral("/proc/loadavg"));
    if (!f.open(QIODevice::ReadOnly))
        return QStringLiteral("?");
    const QList<QByteArray> v = f.readAll().split(' ');
    return QString::fromLatin1(v.mid(0, 3).join(' '));
}

// Binds a process that QProcess starts to one processor (all its threads:
// it is set before the program runs). -1: no binding.
inline void bindStartedProcess(QProcess& p, int cpu)
{
    if (cpu < 0)
        return;
    p.setChildProcessModifier([cpu] {
        cpu_set_t set;
        CPU_ZERO(&set);
        CPU_SET(cpu, &set);
        ::sched_setaffinity(0, sizeof set, &set);
    });
}

inline qint64 monotonicNs()
{
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

class Program {
public:
    ~Program() { stop(); }
    bool start(const QString& program, const QStringList& args, const QProcessEnvironment& env)
    {
        m_p.setProcessEnvironment(env);
        m_p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_p.setStandardOutputFile(QProcess::nullDevice());
        bindStartedProcess(m_p, m_cpu);
        m_p.start(program, args);
        return m_p.waitForStarted(5000);
    }
    // The processor the next start binds the program to (-1: any).
    void bindTo(int cpu) { m_cpu = cpu; }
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
    int m_cpu = -1;
};

inline double median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

inline double percentileMs(std::vector<qint64> v, double p)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return double(v[std::min(v.size() - 1, size_t(p * double(v.size())))]) / 1e6;
}

} // namespace rln::bench
