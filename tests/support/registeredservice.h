#pragma once
// RLNsrvc as the registered service of a test: started through the service
// control layer with a simulated clock of its own, and killed at the end.
#include "platform/eventpump.h"
#include "platform/service.h"
#include "support/testmain.h"

#include <QDeadlineTimer>
#include <QFile>
#include <csignal>

namespace rln::test {

// Starts the registered RLNsrvc and waits until it runs.
inline bool startRegisteredService()
{
    using namespace platform::service;
    const QByteArray own = qgetenv("RALLION_SIMCLOCK");
    qputenv("RALLION_SIMCLOCK", QFile::encodeName(tempRoot() + QStringLiteral("/rlnsrvc-simclock.ms")));
    const Result r = startService(QStringLiteral("RLNsrvc"), 10000);
    qputenv("RALLION_SIMCLOCK", own);
    return r.ok() && waitForStatus(QStringLiteral("RLNsrvc"), Status::Running, 10000);
}

// Kills a running RLNsrvc and waits until its place is free.
inline void killRegisteredService()
{
    using namespace platform::service;
    const qint64 pid = knownPid(QStringLiteral("RLNsrvc"));
    if (pid <= 0)
        return;
    ::kill(pid_t(pid), SIGKILL);
    QDeadlineTimer d(5000);
    while (runningPid(QStringLiteral("RLNsrvc")) != 0 && !d.hasExpired())
        platform::waitForEvents(20);
}

} // namespace rln::test
