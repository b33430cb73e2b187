#pragma once
// Waiting in a test for something that events bring about.
#include <QDeadlineTimer>
#include <QTest>

namespace rln::test {

// Runs events until cond holds or the time is up; whether it holds.
template <typename Cond>
bool runUntil(Cond cond, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!cond()) {
        if (deadline.hasExpired())
            return false;
        QTest::qWait(5);
    }
    return true;
}

} // namespace rln::test
