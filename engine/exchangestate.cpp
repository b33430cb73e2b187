/*
 * Holds the poll chain and module exchange globals and puts them back to their start values.
 */
#include "engine/exchangestate.h"

namespace rln::engine {

bool gStopPoll = false;
QString gCurrentKey;
qint32 gSendTick = 0;
qint16 gCurrentProtocol = 0;
QString gConnectKey;

qint32 ticksSinceSend(qint32 tick)
{
    // The unsigned subtraction wraps: send tick 2147483000 and tick -2147483000 give 1296 ms.
    return qint32(quint32(tick) - quint32(gSendTick));
}

void resetExchangeState()
{
    gStopPoll = false;
    gCurrentKey.clear();
    gSendTick = 0;
    gCurrentProtocol = 0;
    gConnectKey.clear();
}

} // namespace rln::engine
