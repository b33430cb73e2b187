#pragma once
// The router and the loops of the setting modes. Each waiting loop waits in
// the wait object and then runs the current function through the host's
// cmdManual_Click; the schedule loop is in schedule.h.
//
// The main window enters the router on every activation and after every
// click on a setting-mode button, that is from inside the wait of the loop
// already running. The newest entry owns the engine: a loop that an entry
// took over from ends when control comes back to it, and its wait ends at
// once, so two loops never run side by side. In Sched mode an entry while
// the schedule loop runs takes nothing over: that loop searches again from
// where the schedule stands (schedule.h), so no event is passed over.
#include <QString>

#include <functional>

namespace rln {

class colClients;
class EngineHost;

// Runs the loop of the current SettingMode and returns when that loop ends.
void MainRouter(colClients& clients);

// The mode loops, called by the router (DoAuto by DoTimed).
void DoTimed(colClients& clients);
void DoAuto(colClients& clients);
void DoOnce();
void DoDaily();
void DoManual();
void DoContin();

namespace engine {
// The program's main form (gHostForm); a missing one is the run-time's
// "object not set" error.
EngineHost& hostForm();
// True when the router was entered again since the entry counted in entry.
bool superseded(quint64 entry);
// Ends every setting-mode loop running now, as a newer entry into the router
// does, without starting another: each one ends when control comes back to
// it, and its wait ends at once. Loops started afterwards are not affected.
void endModeLoops();
// As endModeLoops, but the schedule keeps where it stood: back in Sched mode
// it goes on from there, passing no event over.
void endModeLoopsKeepingSchedule();
// A run of the mode comes due: when the run started before is still going,
// the event log says so (a warning naming the mode and how far that run had
// come), since the new start ends it. True when one was going.
bool note_overdue_run(const QString& mode);
// What a function dialog does (by: "the Remote Command dialog's Send") makes
// the current mode one client while a poll of all clients goes: the event
// log says how far the poll came, since it ends there, and the Start button
// is Start again. True when a poll was going.
bool note_poll_taken_over(const QString& by);
// The run of a setting mode comes due: note_overdue_run, then
// host.cmdManual_Click (which stops a poll still going, or starts afresh).
void run_due(EngineHost& host, const QString& mode);
// Waits while the run started last is active, and ends as soon as it ends;
// gives up after limitMs with the trace "-->Exceeds polling wait time. Ending
// wait.", and at once when the mode loop of the router entry given was
// superseded (File > Exit, another mode) or endsWait, when given, says so.
// True when the run ended.
bool wait_for_run(qint64 limitMs, quint64 entry, const std::function<bool()>& endsWait = {});
} // namespace engine

} // namespace rln
