// Started by the clock-setting test: shows that a setting the system refuses
// is reported as a failure. Before it touches the system backend it gives up
// CAP_SYS_TIME and installs a seccomp filter that fails every clock-setting
// system call with EPERM, and it proves both are in place; without that
// proof it exits without trying. It aims every setting at the time it reads,
// so even a setting that got through would not move the clock.
#include "data/common.h"
#include "data/globals.h"
#include "data/options.h"
#include "platform/clock.h"
#include "support/recorders.h"
#include "support/recordinghost.h"
#include "timeproto/nisttimeset.h"
#include "timetest.h"

#include <QTemporaryDir>
#include <QThread>

#include <QFile>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <linux/audit.h>
#include <linux/capability.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

using namespace rln;

namespace {

#if defined(__x86_64__)
constexpr quint32 kArch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
constexpr quint32 kArch = AUDIT_ARCH_AARCH64;
#else
constexpr quint32 kArch = 0;
#endif

bool dropSysTime()
{
    if (prctl(PR_CAPBSET_DROP, CAP_SYS_TIME, 0, 0, 0) != 0 && errno != EINVAL)
        return false;
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2]{};
    if (syscall(SYS_capget, &header, data) != 0)
        return false;
    const quint32 bit = 1u << CAP_SYS_TIME;
    data[0].effective &= ~bit;
    data[0].permitted &= ~bit;
    data[0].inheritable &= ~bit;
    return syscall(SYS_capset, &header, data) == 0;
}

bool denyClockCalls()
{
    if (kArch == 0)
        return false;
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kArch, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_KILL_PROCESS),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        // Calls of another ABI (x32) are refused as a whole.
        BPF_JUMP(BPF_JMP | BPF_JGE | BPF_K, 0x40000000u, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EPERM),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_clock_settime, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EPERM),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_settimeofday, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EPERM),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_adjtimex, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EPERM),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_clock_adjtime, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EPERM),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    sock_fprog program{static_cast<unsigned short>(sizeof filter / sizeof filter[0]), filter};
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0)
        return false;
    return prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

// Both guards as the kernel reports them for this process.
bool guardsProven()
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return false;
    bool capGone = false, filtered = false;
    for (const QByteArray& line : f.readAll().split('\n')) {
        if (line.startsWith("CapEff:")) {
            bool ok = false;
            const quint64 caps = line.mid(7).trimmed().toULongLong(&ok, 16);
            capGone = ok && !(caps & (quint64(1) << CAP_SYS_TIME));
        } else if (line.startsWith("Seccomp:")) {
            filtered = line.mid(8).trimmed() == "2";
        }
    }
    return capGone && filtered;
}

void say(const QString& line)
{
    std::printf("%s\n", line.toLocal8Bit().constData());
    std::fflush(stdout);
}

QString firstLine(const test::RecordingPresenter& p)
{
    return p.shown.isEmpty() ? QStringLiteral("none") : p.shown.last().text.section(QLatin1Char('\r'), 0, 0);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2 || qstrcmp(argv[1], "--refusal-probe") != 0)
        return 2;
    if (!dropSysTime() || !denyClockCalls() || !guardsProven()) {
        say(QStringLiteral("guards=missing"));
        return 3;
    }
    say(QStringLiteral("guards=ok"));
    unsetenv("RALLION_SIMCLOCK");
    say(QStringLiteral("simulated=") + QString::number(platform::clock::isSimulated() ? 1 : 0));
    if (platform::clock::isSimulated())
        return 4;

    // The platform's own answer.
    const bool platformOk = platform::clock::setUtc(platform::clock::utcNow());
    say(QStringLiteral("platform=") + QString::number(platformOk ? 1 : 0) + QStringLiteral(" errno=")
        + QString::number(platform::clock::lastError()));

    data::gOptions().setSetMaxThreshold(3600);
    data::gOptions().setSetMinThreshold(0);
    data::gOptions().setSettingMode(0);
    data::gOptions().setServerFormat(0);

    {
        // The local time now, to the millisecond: the setting aims at it.
        test::RecordingPresenter presenter;
        const QDateTime local = platform::clock::localNow();
        CNISTtimeset t;
        t.setNISTSecFrac(float(local.time().msec()) / 1000.0f);
        const bool ok = t.System_set_time(Date::fromDateTime(QDateTime(
            local.date(), QTime(local.time().hour(), local.time().minute(), local.time().second()), Qt::LocalTime)));
        say(QStringLiteral("set_time=") + QString::number(ok ? 1 : 0) + QStringLiteral(" box=") + firstLine(presenter));
    }
    {
        test::RecordingPresenter presenter;
        CNISTtimeset t; // no fraction, no leg: the whole-second road
        const QDateTime local = platform::clock::localNow();
        const bool ok = t.System_set_time(Date::fromDateTime(local));
        say(QStringLiteral("whole_second_time=") + QString::number(ok ? 1 : 0) + QStringLiteral(" box=")
            + firstLine(presenter));
    }
    {
        test::RecordingPresenter presenter;
        CNISTtimeset t;
        const bool ok = t.System_set_date(Date::fromDateTime(platform::clock::localNow()));
        say(QStringLiteral("set_date=") + QString::number(ok ? 1 : 0) + QStringLiteral(" box=") + firstLine(presenter));
    }
    {
        // A module's set request at the console's time, which is now.
        test::RecordingPresenter presenter;
        test::RecordingHost host;
        CNISTtimeset t;
        t.System_get_timezone();
        const QDateTime utc = platform::clock::utcNow();
        t.DataArrived(QStringLiteral("S+ ") + utc.toString(QStringLiteral("yy-MM-dd HH:mm:ss ")) + QString::number(utc.time().msec()),
                      &host);
        say(QStringLiteral("data_arrived_status=") + QString::number(t.SettingStatus()) + QStringLiteral(" nistdone=")
            + QString::number(host.count(QStringLiteral("NISTdone"))));
    }
    {
        // An SNTP reply 300 ms ahead within this minute: the direct setting
        // is tried and refused, so the ordinary setting runs and reports it.
        QTemporaryDir dir;
        const QString tracePath = dir.path() + QStringLiteral("/trace.txt");
        openTraceFile(tracePath);
        data::gDebug = true;
        data::gDebugToFile = true;
        data::gOptions().setServerFormat(2);
        while (platform::clock::utcNow().time().second() >= 58)
            QThread::msleep(100);
        test::RecordingPresenter presenter;
        test::RecordingHost host;
        CNISTtimeset t;
        t.System_get_timezone();
        t.DataArrived(test::sntpReply(platform::clock::utcNow().addMSecs(300)), &host);
        closeTraceFile();
        data::gDebug = false;
        QFile trace(tracePath);
        const bool tried = trace.open(QIODevice::ReadOnly) && trace.readAll().contains("Direct setting of NIST system time");
        say(QStringLiteral("sntp_direct_tried=") + QString::number(tried ? 1 : 0) + QStringLiteral(" status=")
            + QString::number(t.SettingStatus()) + QStringLiteral(" box=") + firstLine(presenter));
    }
    return 0;
}
