#include "engine/pollrun.h"

#include "data/logfiles.h"
#include "data/timeutil.h"
#include "engine/pollhooks.h"
#include "platform/clock.h"

namespace rln {

qint32 ticks_since_send(const Exchange& exchange, qint32 tick)
{
    return qint32(quint32(tick) - quint32(exchange.sendTick));
}

namespace engine {

namespace {
QString& starter()
{
    static QString what;
    return what;
}
} // namespace

PollRun& currentRun()
{
    static PollRun run;
    return run;
}

RunStarter::RunStarter(const QString& what) : m_before(starter()) { starter() = what; }

RunStarter::~RunStarter() { starter() = m_before; }

void beginRun(Function function, const QString& takenOverBy)
{
    // An exchange left open would be dropped by this run's first request
    // without a word: it ends now, with its failure logged.
    QString by = takenOverBy.isEmpty() ? starter() : takenOverBy;
    // A run that no setting mode or schedule event names is the operator's
    // own start.
    const quint64 request = by.isEmpty() ? newOperatorRequest() : 0;
    if (by.isEmpty()) {
        by = QStringLiteral("a new run");
        // A log that still cannot be written is told again in his run.
        forgetLogWriteFailures();
    }
    stop_exchange(QStringLiteral("stopped before it ended: ") + by + QStringLiteral(" took over"));
    PollRun& run = currentRun();
    run = PollRun{};
    run.function = function;
    run.operatorRequest = request;
    // A run writes a line or more per client to each log: each is opened
    // once for the run (a file left from an earlier run that did not end is
    // opened again).
    keepLogFilesOpen(false);
    keepLogFilesOpen(true);
    if (function == Function::TimeSet || function == Function::ForcedSet) {
        run.startTimeText = utc_time_text();
        run.startTick = platform::clock::tickCount();
    }
}

quint64 newOperatorRequest()
{
    static quint64 last = 0;
    return ++last;
}

void resetRun()
{
    currentRun() = PollRun{};
    keepLogFilesOpen(false);
}

} // namespace engine
} // namespace rln
