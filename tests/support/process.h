#pragma once
// Ends a program a test started: asked first (SIGTERM), killed when it does
// not end within five seconds.
#include <QProcess>

namespace rln::test {

inline void endProcess(QProcess& p)
{
    if (p.state() == QProcess::NotRunning)
        return;
    p.terminate();
    if (!p.waitForFinished(5000)) {
        p.kill();
        p.waitForFinished(5000);
    }
}

} // namespace rln::test
