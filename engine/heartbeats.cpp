// The end of a heartbeat exchange.
//
// Still to come here: matching the sender to the directory, adding new
// computers, the up/down status, the last-heartbeat records and the action
// record. What is built: the end of the exchange and the continuation.
#include "engine/consoleengine.h"
#include "engine/pollchain.h"

namespace rln {

void ConsoleEngine::HeartbeatDone(const QString& /*sender*/, const QString& /*upDown*/, const QString& /*mac*/)
{
    m_tmrServer.stop();
    releaseTimeset();
    ReloadMode(m_clients);
}

} // namespace rln
