#include "timeproto/enginehost.h"

#include "timeproto/commandwindow.h"
#include "timeproto/remotetod.h"

namespace rln {

QString client_mark_name(ClientMark mark)
{
    switch (mark) {
    case ClientMark::Computer: return QStringLiteral("Computer");
    case ClientMark::Open: return QStringLiteral("Computer_Open");
    case ClientMark::Pass: return QStringLiteral("Computer_Pass");
    case ClientMark::Fail: return QStringLiteral("Computer_Fail");
    case ClientMark::Skip: return QStringLiteral("Computer_Skip");
    case ClientMark::Inactive: return QStringLiteral("Computer_Inactive");
    case ClientMark::Passive: return QStringLiteral("Computer_Passive");
    }
    return QStringLiteral("Computer");
}

} // namespace rln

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
