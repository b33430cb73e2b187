#pragma once
// The process's memory as /proc/self/status tells it, for the benchmarks and
// the tests that weigh what a window takes.
#include <QByteArray>
#include <QFile>
#include <QString>

namespace rln::bench {

// A field of /proc/self/status, or of another process's (pid), ("VmRSS" now,
// "VmHWM" the peak) in kilobytes; -1 where it cannot be read.
inline qint64 statusKb(const char* field, qint64 pid = 0)
{
    QFile f(pid > 0 ? QStringLiteral("/proc/%1/status").arg(pid) : QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray key = QByteArray(field) + ':';
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith(key))
            return line.mid(key.size()).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

} // namespace rln::bench
