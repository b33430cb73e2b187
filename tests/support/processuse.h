#pragma once
// What a process costs, read from /proc: its resident memory (now and at
// its peak), its threads and the processor time it has used. A hostile peer that leaves
// a listener growing or busy shows here after the peer has stopped.
#include "support/wait.h"

#include <QElapsedTimer>
#include <QFile>
#include <QList>
#include <QString>

#include <unistd.h>

namespace rln::test {

struct ProcessUse {
    qint64 rssKb = -1; // VmRSS
    qint64 hwmKb = -1; // VmHWM, the peak
    qint64 cpuTicks = -1; // utime + stime, in clock ticks
    int threads = -1;
    bool valid() const { return rssKb >= 0 && hwmKb >= 0 && cpuTicks >= 0 && threads >= 0; }
};

inline ProcessUse processUse(qint64 pid)
{
    ProcessUse use;
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (status.open(QIODevice::ReadOnly)) {
        for (const QByteArray& line : status.readAll().split('\n')) {
            const auto kb = [&line] { return line.mid(6).trimmed().split(' ').value(0).toLongLong(); };
            if (line.startsWith("VmRSS:"))
                use.rssKb = kb();
            else if (line.startsWith("VmHWM:"))
                use.hwmKb = kb();
            else if (line.startsWith("Threads:"))
                use.threads = line.mid(8).trimmed().toInt();
        }
    }
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (stat.open(QIODevice::ReadOnly)) {
        // The fields after the command's name, which may hold spaces.
        const QByteArray text = stat.readAll();
        const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
        // utime and stime are fields 14 and 15 of the whole line.
        if (fields.size() > 12)
            use.cpuTicks = fields[11].toLongLong() + fields[12].toLongLong();
    }
    return use;
}

// The bound on a listener's peak memory after a hostile peer, from its
// resident memory measured before: twice that, and 64 MB more. A buffer
// that grows without bound passes it within seconds; a sound one never
// comes near it.
inline qint64 memoryBoundKb(const ProcessUse& before) { return 2 * before.rssKb + 64 * 1024; }

// Waits until the process is idle: a stretch of at least a second of real
// time in which it used no more than a twentieth of that stretch in
// processor time. A loop that keeps answering never gets there; a sound
// listener gets there as soon as the peer has stopped. False at the time-out
// (or when the process is gone); busyPercent then says how busy the last
// stretch was.
inline bool settlesToIdle(qint64 pid, int timeoutMs, int* busyPercent = nullptr)
{
    const long ticksPerSecond = ::sysconf(_SC_CLK_TCK);
    struct Sample {
        qint64 ms;
        qint64 ticks;
    };
    QList<Sample> samples;
    QElapsedTimer clock;
    clock.start();
    int lastBusy = 100;
    const bool idle = runUntil([&] {
        const ProcessUse use = processUse(pid);
        if (!use.valid())
            return false;
        const qint64 now = clock.elapsed();
        samples.append({now, use.cpuTicks});
        // The newest sample at least a second old starts the stretch.
        qsizetype from = -1;
        for (qsizetype i = 0; i < samples.size(); ++i)
            if (now - samples[i].ms >= 1000)
                from = i;
        if (from < 0)
            return false;
        const qint64 spanMs = now - samples[from].ms;
        const qint64 usedMs = (use.cpuTicks - samples[from].ticks) * 1000 / ticksPerSecond;
        lastBusy = int(usedMs * 100 / spanMs);
        samples.remove(0, from);
        return usedMs * 20 <= spanMs;
    }, timeoutMs);
    if (busyPercent)
        *busyPercent = lastBusy;
    return idle;
}

} // namespace rln::test
