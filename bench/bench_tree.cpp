// How the console copes with a long client list, against the engine's own
// reading of the same list, for 10,000, 100,000 and 1,000,000 clients in one
// run. Each side runs as a process of its own, started anew for each round,
// in alternating order (the console first, then the engine first):
//  - the console: its main window loaded with the list (offscreen) until it
//    answers (shown, its first activation over, an event of no delay run);
//    then the tree shown again for the same clients and for a
//    list with a client added, an activation (the client box and the tree
//    filled again, as each return to the window does), a client opened as a
//    choice in the client box opens it, every client marked as a start
//    marks them, and a poll result (two marks and
//    the values of a time check) for a client nobody opened and for one
//    shown open;
//  - the engine: the client list read as the service's engine reads it;
//  - up to 100,000 clients, the console again with every graph on (clients
//    keyed by name, a screen of 1600 x 1000): its start until it answers,
//    with the graph windows shown and drawn, and the graphs drawn again as
//    the end of a run draws them. A console that gives no answer within
//    its time is killed and reported so.
// Both report their resident memory after the load and at its peak; the
// start is timed from the process's start to its first answer, the same for
// both. The figures are medians of the rounds; the ratio is the console's
// over the engine's.
//
//   rln_bench_tree [--address 127.a.b.c] [clients,... = 10000,100000,1000000] [rounds = 3]
//                  [rounds at 1,000,000 and more = 1] [seconds the console with graphs is given = 600]
//
// Build it without sanitizers (build-rel or ./run.sh's build) for numbers that
// mean something; the load average is printed with each list. The console
// runs on its own application object; its heartbeat listener binds the
// address of --address only (127.50.0.1 by default, clear of the tests'
// 127.0.0.*; one outside 127.0.0.0/8 is refused), and nothing else uses the
// network: the clients of the list (127.1.0.1 on) are never asked.
#include "bench/benchconsole.h"
#include "bench/clientlistfile.h"
#include "bench/loopbackoption.h"
#include "bench/procstatus.h"
#include "console/clienttreewidget.h"
#include "console/consoleapplication.h"
#include "console/mainwindow.h"
#include "data/clients.h"
#include "data/options.h"
#include "data/settingsstore.h"
#include "engine/consoleengine.h"
#include "platform/zonefollow.h"
#include "views/graphwindows.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <algorithm>
#include <cstdio>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

using namespace rln;

namespace {

// A field of /proc/self/status in megabytes ("VmRSS", "VmHWM").
double statusMb(const char* field) { return double(bench::statusKb(field)) / 1024.0; }

// Processor time of this process so far, user and system, in milliseconds.
double cpuMs()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3 + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e3;
}

// A side's figures, one "name value" a line after the line "answering".
void report(const char* name, double value) { std::printf("%s %.3f\n", name, value); }

// Runs events until done() or the time is up.
bool runUntil(const std::function<bool()>& done, int ms)
{
    QDeadlineTimer deadline(ms);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// The window answers: an event posted now has run.
void untilAnswering()
{
    bool ran = false;
    QTimer::singleShot(0, [&] { ran = true; });
    runUntil([&] { return ran; }, 600000);
}

// The graph windows of the main window.
QList<GraphWindow*> graphWindows(frmMDIMain* w)
{
    QList<GraphWindow*> out;
    for (QWidget* child : w->childForms())
        if (auto* g = qobject_cast<GraphWindow*>(child))
            out << g;
    return out;
}

// The console side: argv list path; with graphs, the console of an operator
// who keeps every graph on (a values graph of the time differences, the
// differences, the drift and the history, clients keyed by name) on a
// screen of 1600 x 1000.
int consoleSide(int argc, char** argv, const QString& list, bool graphs)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    console::ConsoleApplication app(argc, argv);
    // As the console program does at its start.
    platform::clock::followSystemZone();
    // The heartbeat listener on a port of its own (the bench's address only).
    COptions& o =
        bench::consoleOptions(list, quint16(20000 + QCoreApplication::applicationPid() % 10000), QStringLiteral("-"));
    if (graphs) {
        console::gDesktopRect = {0, 0, 1600, 1000};
        o.setClientKeyType(1);
        bench::everyGraphOn(o);
        RegistrySet(o, data::gProgramTitle);
    }

    auto* w = new frmMDIMain;
    w->MDIForm_Load();
    w->show();
    if (!runUntil([&] { return w->activationCount() >= 1; }, 600000)) {
        std::printf("failed the window was not activated\n");
        return 1;
    }
    // With graphs, it answers once they are shown and drawn.
    if (graphs && !runUntil(
                      [&] {
                          const QList<GraphWindow*> shown = graphWindows(w);
                          return !shown.isEmpty() && std::all_of(shown.begin(), shown.end(), [](GraphWindow* g) {
                              return g->isVisible() && g->gph->drawCount() > 0;
                          });
                      },
                      600000)) {
        std::printf("failed the graphs were not drawn\n");
        return 1;
    }
    untilAnswering();
    std::printf("answering\n");
    std::fflush(stdout);
    report("cpu_ms", cpuMs());
    report("rss_mb", statusMb("VmRSS"));
    if (graphs) {
        // Every graph drawn again from the list, as the end of a run draws
        // them (now the difference and drift graphs of "<all>" too).
        QElapsedTimer t;
        t.start();
        w->redraw_client_forms();
        w->repaint();
        QCoreApplication::processEvents();
        report("redraw_ms", double(t.nsecsElapsed()) / 1e6);
        int bars = 0;
        for (GraphWindow* g : graphWindows(w))
            bars += g->gph->numPoints();
        report("graphs", graphWindows(w).size());
        report("bars", bars);
        report("peak_mb", statusMb("VmHWM"));
        std::printf("done\n");
        std::fflush(stdout);
        _exit(0);
    }
    const int count = int(w->engine().myClients().Count());
    report("clients", count);
    report("nodes", w->nodeCount());
    int made = 0;
    for (QTreeWidgetItemIterator it(w->trvClients); *it; ++it)
        ++made;
    report("made", made);

    QElapsedTimer t;
    t.start();
    w->RefreshClientTree();
    w->repaint();
    QCoreApplication::processEvents();
    report("rebuild_ms", double(t.nsecsElapsed()) / 1e6);

    // A list of other keys: a client added, as the Add button does.
    {
        qint32 id = 0;
        bool duplicate = false;
        w->myClients().Add(id, 1, 0, QString(), QStringLiteral("127.255.255.254"), QString(), 2.0f, Date(), 1, Date(),
                           QString(), duplicate, QStringLiteral("127.255.255.254"));
        t.restart();
        w->RefreshClientTree();
        w->repaint();
        QCoreApplication::processEvents();
        report("remade_ms", double(t.nsecsElapsed()) / 1e6);
        w->myClients().Remove(QStringLiteral("127.255.255.254"));
        w->RefreshClientTree();
    }

    t.restart();
    w->MDIForm_Activate();
    w->repaint();
    QCoreApplication::processEvents();
    report("activation_ms", double(t.nsecsElapsed()) / 1e6);

    if (count > 0) {
        // Clients spread over the list, by their place in it.
        auto spread = [&](int n) {
            std::vector<QString> keys;
            for (int i = 0; i < n; ++i)
                keys.push_back(bench::addressOf(1 + int(qint64(count - 1) * i / qMax(1, n - 1))));
            return keys;
        };
        // Opened as a choice in the client box opens it: selected, opened and
        // scrolled to, its values made.
        std::vector<double> openUs;
        const std::vector<QString> opened = spread(20);
        for (const QString& k : opened) {
            t.restart();
            w->FindClientInTree(QStringLiteral("IP") + k);
            w->repaint();
            QCoreApplication::processEvents();
            openUs.push_back(double(t.nsecsElapsed()) / 1e3);
        }
        std::sort(openUs.begin(), openUs.end());
        report("open_us", openUs[openUs.size() / 2]);

        // A poll result: the request's mark, the answer's mark and the
        // values of a time check; a changed value each time.
        int step = 0;
        auto pollResult = [&](const QString& k) {
            const ClientPtr c = w->myClients().find(k);
            if (!c)
                return;
            c->setsglTimeDiffSec(0.01f * float(++step));
            c->setdTimeDiffDate(Date::fromParts(2026, 1, 2, 3, 4, step % 60));
            c->setnContactCount(qint16(step % 30000));
            c->setdContactDate(c->dTimeDiffDate());
            w->engine().set_tree_icon(k, ClientMark::Open);
            w->engine().set_tree_icon(k, ClientMark::Pass);
            w->clientChanged(k, ClientValue::Contact | ClientValue::TimeCheck | ClientValue::Status);
        };
        // Every client marked, as the Start button marks them.
        t.restart();
        w->engine().reset_tree_icons(ClientMark::Open);
        QCoreApplication::processEvents();
        report("mark_all_ms", double(t.nsecsElapsed()) / 1e6);

        const std::vector<QString> unopened = spread(1000);
        t.restart();
        for (const QString& k : unopened)
            pollResult(k);
        QCoreApplication::processEvents();
        report("poll_unopened_us", double(t.nsecsElapsed()) / 1e3 / double(unopened.size()));
        t.restart();
        for (int round = 0; round < 50; ++round)
            for (const QString& k : opened)
                pollResult(k);
        QCoreApplication::processEvents();
        report("poll_opened_us", double(t.nsecsElapsed()) / 1e3 / double(50 * opened.size()));
    }
    report("peak_mb", statusMb("VmHWM"));
    std::printf("done\n");
    std::fflush(stdout);
    // A window of a million nodes takes a while to take apart; nothing of
    // it is measured, and the process's memory goes with it.
    _exit(0);
}

// The engine side: the list read as the service's engine reads it.
int engineSide(int argc, char** argv, const QString& list)
{
    QCoreApplication app(argc, argv);
    colClients clients;
    const bool read = clients.Read_in_file(list, 0);
    std::printf("answering\n");
    std::fflush(stdout);
    report("cpu_ms", cpuMs());
    report("rss_mb", statusMb("VmRSS"));
    report("clients", read ? clients.Count() : -1);
    report("peak_mb", statusMb("VmHWM"));
    std::printf("done\n");
    std::fflush(stdout);
    _exit(0);
}

struct Run {
    double startMs = -1; // from the process's start to its "answering"
    QMap<QString, double> figures;
    bool timedOut = false; // not done within the side's time; killed
};

// Starts this program as one side in a folder of its own and reads its
// figures; a side not done within limitMs is killed.
Run runSide(const QString& side, const QString& list, const QString& folder, const QString& address,
            int limitMs = 600000)
{
    Run run;
    QDir().mkpath(folder + QStringLiteral("/config"));
    QDir().mkpath(folder + QStringLiteral("/run"));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("RALLION_HOME"), folder);
    env.insert(QStringLiteral("HOME"), folder);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), folder + QStringLiteral("/config"));
    env.insert(QStringLiteral("RALLION_RUNTIME_DIR"), folder + QStringLiteral("/run"));
    env.insert(QStringLiteral("RALLION_BIND_ADDRESS"), address);
    QProcess p;
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QElapsedTimer t;
    t.start();
    p.start(QCoreApplication::applicationFilePath(), {side, list});
    QByteArray pending;
    bool finished = false;
    QDeadlineTimer limit(limitMs);
    while (!finished) {
        if (!p.waitForReadyRead(int(std::max<qint64>(1, limit.remainingTime())))) {
            if (limit.hasExpired() && p.state() != QProcess::NotRunning) {
                run.timedOut = true;
                run.figures.insert(QStringLiteral("killed_mb"), double(bench::statusKb("VmRSS", p.processId())) / 1024.0);
                p.kill();
            }
            break;
        }
        pending += p.readAllStandardOutput();
        qsizetype end;
        while ((end = pending.indexOf('\n')) >= 0) {
            const QByteArray line = pending.left(end).trimmed();
            pending.remove(0, end + 1);
            if (line == "answering")
                run.startMs = double(t.nsecsElapsed()) / 1e6;
            else if (line == "done")
                finished = true;
            else if (line.startsWith("failed"))
                std::printf("  %s: %s\n", qPrintable(side), line.constData());
            else if (const qsizetype space = line.indexOf(' '); space > 0)
                run.figures.insert(QString::fromLatin1(line.left(space)), line.mid(space + 1).toDouble());
        }
    }
    p.waitForFinished(600000);
    return run;
}

double median(std::vector<double> v)
{
    if (v.empty())
        return -1;
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

double loadAverage()
{
    QFile f(QStringLiteral("/proc/loadavg"));
    return f.open(QIODevice::ReadOnly) ? f.readAll().split(' ').first().toDouble() : -1;
}

QString thousands(qint64 n) { return QLocale(QLocale::English).toString(n); }

} // namespace

int main(int argc, char** argv)
{
    if (argc >= 3 && qstrcmp(argv[1], "--console") == 0)
        return consoleSide(argc, argv, QString::fromLocal8Bit(argv[2]), false);
    if (argc >= 3 && qstrcmp(argv[1], "--graphs") == 0)
        return consoleSide(argc, argv, QString::fromLocal8Bit(argv[2]), true);
    if (argc >= 3 && qstrcmp(argv[1], "--engine") == 0)
        return engineSide(argc, argv, QString::fromLocal8Bit(argv[2]));

    quint32 first = 0;
    if (!bench::takeAddressOption(argc, argv, first))
        return 2;
    const QString address = bench::addressText(first);
    QCoreApplication app(argc, argv);
    QList<int> sizes{10000, 100000, 1000000};
    if (argc > 1) {
        sizes.clear();
        for (const QByteArray& n : QByteArray(argv[1]).split(','))
            sizes << n.toInt();
    }
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    const int bigRounds = argc > 3 ? std::max(1, std::atoi(argv[3])) : 1;
    const int graphsLimitS = argc > 4 ? std::max(1, std::atoi(argv[4])) : 600;
    QTemporaryDir root;
    if (!root.isValid())
        return 1;

    int folders = 0;
    for (const int count : sizes) {
        const QString list = root.filePath(QStringLiteral("clients-%1.txt").arg(count));
        if (!bench::writeClientList(list, count)) {
            std::printf("could not write %s\n", qPrintable(list));
            return 1;
        }
        const int n = count >= 1000000 ? bigRounds : rounds;
        std::vector<Run> console, engine, graphed;
        // The graphs draw a bar a client: up to 100,000 clients.
        const bool withGraphs = count <= 100000;
        const double load = loadAverage();
        for (int r = 0; r < n; ++r) {
            auto one = [&](bool consoleSide) {
                const QString folder = root.filePath(QStringLiteral("side-%1").arg(++folders));
                if (consoleSide)
                    console.push_back(runSide(QStringLiteral("--console"), list, folder, address));
                else
                    engine.push_back(runSide(QStringLiteral("--engine"), list, folder, address));
                QDir(folder).removeRecursively();
            };
            one(r % 2 == 0);
            one(r % 2 != 0);
            if (withGraphs) {
                const QString folder = root.filePath(QStringLiteral("side-%1").arg(++folders));
                graphed.push_back(runSide(QStringLiteral("--graphs"), list, folder, address, graphsLimitS * 1000));
                QDir(folder).removeRecursively();
            }
        }
        auto med = [](const std::vector<Run>& runs, const QString& name) {
            std::vector<double> v;
            for (const Run& run : runs)
                if (name.isEmpty() ? run.startMs >= 0 : run.figures.contains(name))
                    v.push_back(name.isEmpty() ? run.startMs : run.figures.value(name));
            return median(v);
        };
        std::printf("\n%s clients, median of %d round%s (load average %.1f at the start)\n", qPrintable(thousands(count)),
                    n, n == 1 ? "" : "s", load);
        std::printf("  loaded: console %.0f clients (%.0f tree nodes, %.0f of them made), engine %.0f clients\n",
                    med(console, QStringLiteral("clients")), med(console, QStringLiteral("nodes")),
                    med(console, QStringLiteral("made")),
                    med(engine, QStringLiteral("clients")));
        std::printf("                            console      engine   console/engine\n");
        auto row = [&](const char* what, const QString& name, const char* unit) {
            const double a = med(console, name), b = med(engine, name);
            std::printf("  %-22s %9.0f %-3s %7.0f %-3s %6.1f\n", what, a, unit, b, unit, b > 0 ? a / b : 0.0);
        };
        row("start to answering", QString(), "ms");
        row("processor time", QStringLiteral("cpu_ms"), "ms");
        row("resident after load", QStringLiteral("rss_mb"), "MB");
        row("resident at peak", QStringLiteral("peak_mb"), "MB");
        std::printf("  console: tree shown again %.0f ms, and for a list with a client added %.0f ms; an activation "
                    "(client box and tree again) %.0f ms\n",
                    med(console, QStringLiteral("rebuild_ms")), med(console, QStringLiteral("remade_ms")),
                    med(console, QStringLiteral("activation_ms")));
        std::printf("  console: a client opened %.0f us; all clients marked (a start) %.0f ms; a poll result %.1f us "
                    "for a client nobody opened, %.1f us for one shown open\n",
                    med(console, QStringLiteral("open_us")), med(console, QStringLiteral("mark_all_ms")),
                    med(console, QStringLiteral("poll_unopened_us")), med(console, QStringLiteral("poll_opened_us")));
        if (withGraphs) {
            const auto late = std::count_if(graphed.begin(), graphed.end(), [](const Run& run) { return run.timedOut; });
            std::printf("  console with graphs on (clients by name, 1600 x 1000):");
            if (late == qsizetype(graphed.size()))
                std::printf(" no answer within %d s in any round (resident %.0f MB when killed)\n", graphsLimitS,
                            med(graphed, QStringLiteral("killed_mb")));
            else
                std::printf(" %.0f graphs, %.0f bars drawn again; start to answering %.0f ms, processor time %.0f ms, "
                            "resident after load %.0f MB, at peak %.0f MB; the graphs drawn again %.0f ms%s\n",
                            med(graphed, QStringLiteral("graphs")), med(graphed, QStringLiteral("bars")),
                            med(graphed, QString()), med(graphed, QStringLiteral("cpu_ms")),
                            med(graphed, QStringLiteral("rss_mb")), med(graphed, QStringLiteral("peak_mb")),
                            med(graphed, QStringLiteral("redraw_ms")),
                            late ? qPrintable(QStringLiteral(" (%1 of %2 rounds gave no answer within %3 s)")
                                                  .arg(late)
                                                  .arg(graphed.size())
                                                  .arg(graphsLimitS))
                                 : "");
        }
        if (count == 100000)
            std::printf("  goal at 100,000: answering within 3000 ms, resident under 300 MB\n");
        std::fflush(stdout);
        QFile::remove(list);
    }
    return 0;
}
