#include "engine/pollrun.h"

#include "data/logfiles.h"
#include "data/timeutil.h"
#include "platform/clock.h"

namespace rln {

qint32 ticks_since_send(const Exchange& exchange, qint32 tick)
{
    return qint32(quint32(tick) - quint32(exchange.sendTick));
}

namespace engine {

PollRun& currentRun()
{
    static PollRun run;
    return run;
}

void beginRun(Function function)
{
    PollRun& run = currentRun();
    run = PollRun{};
    run.function = function;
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

void resetRun()
{
    currentRun() = PollRun{};
    keepLogFilesOpen(false);
}

} // namespace engine
} // namespace rln
