#pragma once
// A program held still for a while, as a busy machine holds a service that
// gets no processor or waits on its disk: stopped (SIGSTOP) until the time
// is up, then let go (SIGCONT) from a real-time timer of the test's event
// loop, so that a wait of the test that lets events run is still waiting
// when it goes on. Let go at the latest when the holder ends.
#include <QDeadlineTimer>
#include <QFile>
#include <QObject>
#include <QThread>
#include <QTimer>

#include <csignal>
#include <sys/types.h>

namespace rln::test {

// True while the process is stopped (state "T" in /proc), by a signal of its
// own or of another.
inline bool processStopped(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray text = stat.readAll();
    const qsizetype close = text.lastIndexOf(')');
    return close > 0 && close + 2 < text.size() && text[close + 2] == 'T';
}

// True once the process has begun to end: gone, a zombie, or inside its exit
// (the kernel's PF_EXITING among the flags in /proc), which is where the
// kernel lets go of its files and their locks. A process that lets go of a
// lock while it still runs is none of these.
inline bool processEnding(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return true;
    const QByteArray text = stat.readAll();
    const qsizetype close = text.lastIndexOf(')');
    if (close < 0)
        return true;
    // After the name: state, ppid, pgrp, session, tty_nr, tpgid, flags.
    const QList<QByteArray> fields = text.mid(close + 2).split(' ');
    if (fields.size() < 7)
        return true;
    constexpr quint64 kExiting = 0x4; // PF_EXITING
    return fields[0] == "Z" || fields[0] == "X" || (fields[6].toULongLong() & kExiting) != 0;
}

class HeldProcess {
public:
    explicit HeldProcess(qint64 pid) : m_pid(pid) { m_held = pid > 0 && ::kill(pid_t(pid), SIGSTOP) == 0; }
    ~HeldProcess() { release(); }
    HeldProcess(const HeldProcess&) = delete;
    HeldProcess& operator=(const HeldProcess&) = delete;

    // Waits until the process is stopped (state "T" in /proc), not only sent
    // the signal; false when it could not be held.
    bool stoppedWithin(int timeoutMs) const
    {
        QDeadlineTimer deadline(timeoutMs);
        while (m_held && !processStopped(m_pid)) {
            if (deadline.hasExpired())
                return false;
            QThread::msleep(5);
        }
        return m_held;
    }
    // Lets it go holdMs from now, not earlier (a coarse timer may fire 5 %
    // early).
    void releaseAfter(int holdMs)
    {
        QTimer::singleShot(holdMs, Qt::PreciseTimer, &m_context, [this] { release(); });
    }

private:
    void release()
    {
        if (m_held)
            ::kill(pid_t(m_pid), SIGCONT);
        m_held = false;
    }

    qint64 m_pid;
    bool m_held = false;
    QObject m_context; // ends the timer with the holder
};

} // namespace rln::test
