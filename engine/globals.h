#pragma once
// Program-wide state of the engine.
#include <QString>

namespace rln {
class colEvents;
class ScheduleView;
}

namespace rln::engine {

// The program's one schedule, created on first use.
colEvents& gSchedule();

// The schedule editor while it is open (the console sets and clears it);
// none in the service program.
extern ScheduleView* gScheduleView;

// Bumped by every entry into the router; a mode loop that finds it changed
// has been taken over by a newer one and ends.
extern quint64 gRouterEntries;

// Puts every global of the engine back to its start value (tests).
void resetGlobals();

} // namespace rln::engine
