#include "timeproto/enginehost.h"

#include "timeproto/remotetod.h"

namespace rln::timeproto {

EngineHost* gHostForm = nullptr;

void resetGlobals()
{
    gHostForm = nullptr;
    gRemoteSetRequests = 0;
}

} // namespace rln::timeproto
