#pragma once
// RLNsrvc as the console's service in the test's program folder: the
// program linked beside the console, in the module role on a free port of
// 127.0.0.1 that lets this console set its clock, tracing into its folder,
// and started through the console's own call with a clock of its own.
// Needs RLN_SERVICE_PROGRAM from ctest's environment.
#include "data/globals.h"
#include "data/options.h"
#include "data/registry.h"
#include "data/settingsstore.h"
#include "dialogs/servicecalls.h"
#include "platform/eventpump.h"
#include "platform/folders.h"
#include "platform/service.h"
#include "support/ports.h"
#include "support/testmain.h"
#include "support/testpaths.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTcpServer>
#include <csignal>
#include <functional>

namespace rln::test {

inline bool waitUntil(const std::function<bool()>& done, int timeoutMs)
{
    QDeadlineTimer d(timeoutMs);
    while (!done()) {
        if (d.hasExpired())
            return false;
        platform::waitForEvents(20);
    }
    return true;
}

inline QString serviceTrace()
{
    QFile f(platform::besideProgram(QStringLiteral("DebugFile.txt")));
    return f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readAll()) : QString();
}

inline void killService()
{
    const qint64 pid = platform::service::knownPid(kServiceName);
    if (pid > 0) {
        ::kill(pid_t(pid), SIGKILL);
        waitUntil([] { return platform::service::runningPid(kServiceName) == 0; }, 5000);
    }
}

// A fresh start of each test: no service running, an empty program folder,
// the console's title, store keys and default options.
inline void freshConsole()
{
    resetState();
    killService();
    QDir(programHome()).removeRecursively();
    QDir().mkpath(programHome());
    data::gProgramTitle = QStringLiteral("Rallion");
    set_shared_store_keys();
    init_option_defaults();
}

// Links the program beside the console (not registered yet).
inline bool linkServiceProgram()
{
    return QFile::link(rln::test::givenPath("RLN_SERVICE_PROGRAM"), platform::besideProgram(kServiceName));
}

// The shared store of a module on a free port, in the manual setting mode;
// the port, 0 when none.
inline quint16 prepareModuleStore()
{
    quint16 port = 0;
    for (int i = 0; i < 500 && !port; ++i) {
        const quint16 p = quint16(20000 + QRandomGenerator::global()->bounded(12000));
        QTcpServer probe;
        if (reservePort(p) && probe.listen(QHostAddress::LocalHost, p))
            port = p;
    }
    data::gOptions().setServerPort(qint16(port));
    data::gOptions().setSettingMode(2); // manual: no once mode in place of the service
    if (!port || !CreateNewKey(data::gRegOptionsKey, data::gRegHive) || !Registry_Set(data::gRegOptionsKey, data::gOptions()))
        return 0;
    SaveSetting(kServiceName, QStringLiteral("Settings"), QStringLiteral("ServiceRole"), QStringLiteral("module"));
    SaveSetting(kServiceName, QStringLiteral("Settings"), QStringLiteral("TimeSetConsoles"), QStringLiteral("127.0.0.1"));
    QFile marker(platform::besideProgram(QStringLiteral("debug.txt")));
    marker.open(QIODevice::WriteOnly);
    return port;
}

// Runs the console's start (or continue) with the service's environment.
inline QString startedByTheConsole(const std::function<QString()>& call)
{
    const QByteArray clock = qgetenv("RALLION_SIMCLOCK");
    qputenv("RALLION_SIMCLOCK", QFile::encodeName(tempRoot() + QStringLiteral("/service-clock.ms")));
    qputenv("RALLION_BIND_ADDRESS", "127.0.0.1");
    const QString text = call();
    qputenv("RALLION_SIMCLOCK", clock);
    qunsetenv("RALLION_BIND_ADDRESS");
    return text;
}

} // namespace rln::test
