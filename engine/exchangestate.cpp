#include "engine/exchangestate.h"

namespace rln::engine {

bool gStopPoll = false;
QString gCurrentKey;
float gSendTick = 0.0f;
qint16 gCurrentProtocol = 0;
QString gConnectKey;

void resetExchangeState()
{
    gStopPoll = false;
    gCurrentKey.clear();
    gSendTick = 0.0f;
    gCurrentProtocol = 0;
    gConnectKey.clear();
}

} // namespace rln::engine
