// How long the console takes to show a large client list in its tree, and
// how much memory the tree holds: loads the main window with N clients
// (10,000 by default) on the offscreen platform, then builds the tree again
// and paints it, and reports the times and the resident memory.
#include "bench/benchconsole.h"
#include "bench/procstatus.h"
#include "console/mainwindow.h"
#include "data/clients.h"
#include "engine/consoleengine.h"
#include "platform/folders.h"
#include "platform/zonefollow.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>

using namespace rln;

namespace {

// A field of /proc/self/status in megabytes ("VmRSS", "VmHWM").
double statusMb(const char* field) { return double(bench::statusKb(field)) / 1024.0; }

void writeClientList(const QString& path, int count)
{
    QFile f(path);
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    for (int i = 1; i <= count; ++i) {
        const QString address = QStringLiteral("10.%1.%2.%3").arg(i >> 16).arg((i >> 8) & 255).arg(i & 255);
        // Every tenth client inactive, every tenth passive: their own images.
        const int status = i % 10 == 3 ? -1 : i % 10 == 7 ? 2 : 1;
        f.write(QStringLiteral("%1,1,0,\"pc-%1\",\"%2\",\"\",\"\",0,#1899-12-30#,%3,#2026-01-02 03:04:05#\r\n")
                    .arg(i)
                    .arg(address)
                    .arg(status)
                    .toLatin1());
    }
}

// Runs events for half a second: the window's activation comes from the
// platform a moment after the show, and lists the clients again.
void settle(QApplication& app)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 500)
        app.processEvents(QEventLoop::AllEvents, 10);
}

} // namespace

int main(int argc, char** argv)
{
    QTemporaryDir home;
    qputenv("RALLION_HOME", QFile::encodeName(home.path()));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.path() + QStringLiteral("/config")));
    qputenv("RALLION_RUNTIME_DIR", QFile::encodeName(home.path() + QStringLiteral("/run")));
    qputenv("RALLION_BIND_ADDRESS", "127.0.0.1");
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // As the console program does at its start.
    platform::clock::followSystemZone();
    const int count = argc > 1 ? std::atoi(argv[1]) : 10000;

    const QString list = platform::besideProgram(QStringLiteral("clientlist.txt"));
    writeClientList(list, count);
    // The heartbeat listener on a port of its own (127.0.0.1 only).
    bench::consoleOptions(list, quint16(20000 + QCoreApplication::applicationPid() % 10000), QStringLiteral("-"));

    const double before = statusMb("VmRSS");
    QElapsedTimer t;
    t.start();
    frmMDIMain w;
    w.MDIForm_Load();
    w.show();
    w.repaint();
    app.processEvents();
    const double load = double(t.nsecsElapsed()) / 1e6;
    // The activation's rebuild must not fall into the one measured below.
    settle(app);
    const double afterLoad = statusMb("VmRSS");

    t.restart();
    w.RefreshClientTree();
    w.repaint();
    app.processEvents();
    const double refresh = double(t.nsecsElapsed()) / 1e6;

    // What the console loaded, not what the list was meant to hold: a short
    // load would flatter every figure below.
    std::printf("clients: %d written, %d loaded (%d tree nodes)\n", count, int(w.engine().myClients().Count()),
                int(w.nodeKeys().size()));
    std::printf("load with the tree shown: %.0f ms\n", load);
    std::printf("tree built again and shown: %.0f ms (bound 1000 ms for 10,000 clients)\n", refresh);
    std::printf("resident: %.0f MB before, %.0f MB after the load, %.0f MB now, peak %.0f MB (bound 200 MB)\n", before,
                afterLoad, statusMb("VmRSS"), statusMb("VmHWM"));
    console::setProgramEnd(nullptr);
    return 0;
}
