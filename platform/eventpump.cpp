#include "platform/eventpump.h"

#include <QCoreApplication>
#include <QThread>
#include <QTimer>

namespace rln::platform {

void letEventsRun()
{
    if (QCoreApplication::instance())
        QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void waitForEvents(int maxMs)
{
    if (!QCoreApplication::instance()) {
        if (maxMs > 0)
            QThread::msleep(ulong(maxMs));
        return;
    }
    if (maxMs <= 0) {
        letEventsRun();
        return;
    }
    // The timer guarantees a wake-up at the time-out; any other event wakes
    // the dispatcher earlier.
    QTimer wake;
    wake.setSingleShot(true);
    wake.setTimerType(Qt::PreciseTimer);
    wake.start(maxMs);
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

void blockThread(int ms)
{
    if (ms > 0)
        QThread::msleep(ulong(ms));
}

} // namespace rln::platform
