#pragma once
// Program-wide state of the engine.
#include <QString>
#include <array>

namespace rln {
class colEvents;
class ScheduleView;
}

namespace rln::engine {

// 1-based index of the client of the current poll step; 0 before the first.
extern qint16 gPollIndex;
// (0) pause counter of the schedule's wait for a running poll; (1) two-pass
// time setting in progress (0 or -1); (2) reconnect count of the TCP request.
extern std::array<qint16, 3> gPollState;
// UTC time text "YY-MM-DD hh:mm:ss" and tick count taken when a time
// setting run starts; the setting sends this time.
extern QString gStartTimeText;
extern qint32 gStartTick;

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
