#include "timeproto/enginehost.h"

#include "timeproto/commandwindow.h"
#include "timeproto/remotetod.h"

namespace rln::timeproto {

EngineHost* gHostForm = nullptr;
std::function<CommandOutputWindow*()> gRmtCmdWindow;

void resetGlobals()
{
    gHostForm = nullptr;
    clearRemoteSetRequests();
    gRmtCmdWindow = nullptr;
}

} // namespace rln::timeproto
