#pragma once
// Program-wide state of the poll chain and of the module exchange.
#include <QString>
#include <array>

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

// The operator asked to stop; the poll ends at its next step.
extern bool gStopPoll;
// The key to which sending_command last sent a function.
extern QString gCurrentKey;
// Tick count (ms) when the last request left; the reply delay counts from it.
extern float gSendTick;
// Protocol of the client addressed last (0 TCP, 2 UDP; 0 for an empty key),
// and the key that DoConnect addressed last.
extern qint16 gCurrentProtocol;
extern QString gConnectKey;

// Puts the state above back to its start values (tests).
void resetExchangeState();

} // namespace rln::engine
