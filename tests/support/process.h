#pragma once
// The programs a test starts: each ends with the test, also when the test
// crashes or is killed and its destructors do not run (a crashed test left
// an "RLNsrvc debug" of its own running); and a test ends one by asking it
// first (SIGTERM), killing it when it does not end within five seconds.
#include <QProcess>

#include <functional>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

namespace rln::test {

// In a child of the test, before it runs its program (after any change of
// its user, which clears the setting): the kernel kills it when the test's
// thread that started it ends. A test that ended before this ends the
// child at once. Only async-signal-safe calls.
inline void dieWithTest(pid_t test)
{
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != test)
        ::_exit(127);
}

// A program started by p ends with the test; first (in the child) does
// what else the start needs, such as a change of user.
inline void endsWithTest(QProcess& p, std::function<void()> first = {})
{
    p.setChildProcessModifier([test = ::getpid(), first = std::move(first)] {
        if (first)
            first();
        dieWithTest(test);
    });
}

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
