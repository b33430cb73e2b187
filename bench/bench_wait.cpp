// How much an idle engine costs: waits in the wait object's Sleep for a
// minute of real time (or the seconds given as the first argument) and
// reports the processor time used and how often the process woke up.
// A wake-up is a voluntary context switch: the thread slept and was woken.
// Then how late the event pump's waits end: an idle wait after its time-out,
// and a wait woken by a timer event after that event.
#include "data/value.h"
#include "engine/timeobj.h"
#include "platform/eventpump.h"
#include "timeproto/enginehost.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTimer>
#include <algorithm>
#include <vector>
#include <cstdio>
#include <sys/resource.h>

using namespace rln;

namespace {

// A host with plain fields that only counts the ticks.
class IdleHost : public EngineHost {
public:
    int seconds = 0;
    int minutes = 0;
    void cmdManual_Click() override {}
    void Set_Time_Display(Date) override {}
    void NewSecond() override { ++seconds; }
    void NewMinute() override { ++minutes; }
    void DoConnect(const QString&, const QString&, const std::optional<QString>&) override {}
    bool DoPing(const QString&) override { return false; }
    void GetRemoteTime(const QString&, const QString&) override {}
    bool do_UDP_start(const QString&) override { return false; }
    void NISTdone(const QString&) override {}
    TextControl& cboClients() override { return m_text; }
    CaptionControl& cmdManual() override { return m_caption; }
    TextControl& txtCommand() override { return m_text; }
    OptionArray& optCntrlFunc() override { return m_options; }
    OptionArray& optSetting() override { return m_options; }
    CaptionControl& lblSettingTime() override { return m_caption; }
    CaptionControl& lblSystemTime() override { return m_caption; }
    QString Name() const override { return QStringLiteral("frmBench"); }

private:
    TextField m_text;
    CaptionField m_caption;
    OptionField m_options{10};
};

double cpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Voluntary and involuntary context switches of every thread of the process.
void contextSwitches(qint64& voluntary, qint64& involuntary)
{
    voluntary = involuntary = 0;
    const QStringList tasks = QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& task : tasks) {
        QFile f(QStringLiteral("/proc/self/task/") + task + QStringLiteral("/status"));
        if (!f.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray& line : f.readAll().split('\n')) {
            if (line.startsWith("voluntary_ctxt_switches:"))
                voluntary += line.mid(24).trimmed().toLongLong();
            else if (line.startsWith("nonvoluntary_ctxt_switches:"))
                involuntary += line.mid(27).trimmed().toLongLong();
        }
    }
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const double seconds = argc > 1 ? std::atof(argv[1]) : 60.0;
    IdleHost host;
    timeproto::gHostForm = &host;

    qint64 vol0 = 0, invol0 = 0, vol1 = 0, invol1 = 0;
    contextSwitches(vol0, invol0);
    const double cpu0 = cpuSeconds();
    QElapsedTimer wall;
    wall.start();
    const qint32 result = engine::gTimeObj().Sleep(seconds, &host);
    const double elapsed = double(wall.nsecsElapsed()) / 1e9;
    const double cpu = cpuSeconds() - cpu0;
    contextSwitches(vol1, invol1);

    std::printf("Sleep(%g) returned %d after %.3f s of real time\n", seconds, result, elapsed);
    std::printf("threads: %lld\n", qint64(QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size()));
    std::printf("processor time: %.4f s = %.4f %% of one core\n", cpu, 100.0 * cpu / elapsed);
    std::printf("wake-ups: %lld voluntary (%.2f per second), %lld involuntary\n", vol1 - vol0,
                double(vol1 - vol0) / elapsed, invol1 - invol0);
    std::printf("ticks: %d NewSecond, %d NewMinute\n", host.seconds, host.minutes);
    std::printf("late by: %.1f ms\n", (elapsed - seconds) * 1000.0);

    // Twenty of each; the median and the worst.
    std::vector<double> idle, woken;
    for (int i = 0; i < 20; ++i) {
        QElapsedTimer t;
        t.start();
        platform::waitForEvents(120);
        idle.push_back(double(t.nsecsElapsed()) / 1e6 - 120.0);
        bool fired = false;
        QTimer::singleShot(10, [&] { fired = true; });
        t.restart();
        while (!fired)
            platform::waitForEvents(10000);
        woken.push_back(double(t.nsecsElapsed()) / 1e6 - 10.0);
    }
    std::sort(idle.begin(), idle.end());
    std::sort(woken.begin(), woken.end());
    std::printf("idle 120-ms wait late by: median %.2f ms, worst %.2f ms\n", idle[idle.size() / 2], idle.back());
    std::printf("wait woken by a 10-ms timer late by: median %.2f ms, worst %.2f ms\n", woken[woken.size() / 2],
                woken.back());
    timeproto::gHostForm = nullptr;
    return 0;
}
