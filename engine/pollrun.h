#pragma once
// The run that a start (the Start button, a setting mode, the schedule, a
// control code) began: its function and how far a poll of all clients has
// come. Its exchanges are made from it one client at a time.
#include "data/vocabulary.h"
#include "engine/exchange.h"

#include <QString>

namespace rln {

struct PollRun {
    // The function of the run; a time setting of all clients keeps TimeSet
    // here and goes through its two passes in pass.
    Function function = Function::None;
    // 1-based position of the client of the current poll step; 0 before the
    // first step.
    qint16 index = 0;
    // The operator asked to stop: the poll ends at its next step.
    bool stopRequested = false;
    // A time setting of all clients: each client is checked, then set.
    bool twoPass = false;
    // The pass of the client polled now.
    Pass pass = Pass::Single;
    // Reconnections after "no route to host" since the last request went out.
    qint16 reconnects = 0;
    // UTC time text and tick count taken when a time setting run (or a poll
    // step) started. A setting does not send this time: it reads the clock
    // as its request leaves.
    QString startTimeText;
    qint32 startTick = 0;
    // A run of one client has sent its request and not ended yet.
    bool singleOpen = false;
    // The client addressed last, and the number of clients of a poll.
    QString currentKey;
    qint32 clientCount = 0;
    // A time setting of one client checks it first and sets it after: the
    // client (its key and the host dialled) of those two passes.
    QString singleKey;
    QString singleHost;
    // The client whose time check of this run has measured its difference: a
    // setting of one client is made only after its own check succeeded.
    QString measuredKey;
    // The run the operator started himself, by the number of his request
    // (engine::newOperatorRequest); 0 for a setting mode's or the schedule's.
    quint64 operatorRequest = 0;
};

namespace engine {
// The program's run: the newest start takes it over.
PollRun& currentRun();
// Begins a run of the function: a poll starts from its first client, and a
// time setting takes its start time. An exchange of the run before that is
// still open ends there, logged as failed: stopped by this run, which
// takenOverBy names ("the next Periodic run"); empty: the run that a
// RunStarter names, else "a new run".
void beginRun(Function function, const QString& takenOverBy = QString());
// While it lives, the runs begun are the one it names (a setting mode's run
// that comes due and starts through the host's start member).
class RunStarter {
public:
    explicit RunStarter(const QString& what);
    ~RunStarter();
    RunStarter(const RunStarter&) = delete;
    RunStarter& operator=(const RunStarter&) = delete;

private:
    QString m_before;
};
void resetRun();
// A new number for a request of the operator's own (never 0).
quint64 newOperatorRequest();
} // namespace engine

} // namespace rln
