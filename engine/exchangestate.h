#pragma once
// Program-wide state of the poll chain and of the module exchange, besides
// the poll state that the engine's globals hold (gPollIndex, gPollState,
// gStartTimeText, gStartTick).
#include "engine/globals.h"

#include <QString>

namespace rln::engine {

// The operator asked to stop; the poll ends at its next step.
extern bool gStopPoll;
// The key to which sending_command last sent a function.
extern QString gCurrentKey;
// Tick count (ms) when the last request left; the reply delay counts from it.
// Kept whole: as a float it would lose milliseconds after a few days' uptime.
extern qint32 gSendTick;
// Milliseconds from gSendTick to tick, taken as a 32-bit difference so that
// the counter's wrap between the two does not matter.
qint32 ticksSinceSend(qint32 tick);
// Protocol of the client addressed last (0 TCP, 2 UDP; 0 for an empty key),
// and the key that DoConnect addressed last.
extern qint16 gCurrentProtocol;
extern QString gConnectKey;

// Puts the state above back to its start values; resetGlobals calls it.
void resetExchangeState();

} // namespace rln::engine
