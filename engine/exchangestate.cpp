#include "engine/exchangestate.h"

namespace rln::engine {

qint16 gPollIndex = 0;
std::array<qint16, 3> gPollState{};
QString gStartTimeText;
qint32 gStartTick = 0;
bool gStopPoll = false;
QString gCurrentKey;
float gSendTick = 0.0f;
qint16 gCurrentProtocol = 0;
QString gConnectKey;

void resetExchangeState()
{
    gPollIndex = 0;
    gPollState = {};
    gStartTimeText.clear();
    gStartTick = 0;
    gStopPoll = false;
    gCurrentKey.clear();
    gSendTick = 0.0f;
    gCurrentProtocol = 0;
    gConnectKey.clear();
}

} // namespace rln::engine
