// The key of the client that answered, the action-log entry and the loading
// of the schedule file.
#include "data/common.h"
#include "data/events.h"
#include "data/globals.h"
#include "data/logs.h"
#include "data/options.h"
#include "engine/enginecore.h"
#include "engine/globals.h"

namespace rln {

QString EngineCore::get_key()
{
    // The socket of the exchange under way (or of the last one), and the key
    // it was addressed to when the socket names no peer.
    const Exchange* exchange = m_exchanges.latest();
    const bool udp = exchange && exchange->protocol == LinkProtocol::Udp;
    platform::WinsockControl& socket = udp ? winsockUDP() : tcpClient();
    const QString text = data::gOptions().ClientKeyType() == 0 ? socket.RemoteHostIP() : socket.RemoteHost();
    if (!text.isEmpty())
        return text;
    return exchange ? exchange->key : QString();
}

void EngineCore::log_action(const COptions& options, const QString& key, const QString& result)
{
    if (!data::gOptions().LoggingOn())
        return;
    // The function and the argument of the exchange that ended, whatever the
    // options name now (a dialog's exchange is not the options' function).
    const Exchange exchange = endingExchange();
    PrintActionBody(key, options.LoggingActionFile(), result, exchange.function, exchange.operatorArgs);
    outcome({Outcome::Kind::Action, key, result, 0});
}

bool EngineCore::load_events(const QString& sSchedFile)
{
    if (sSchedFile.isEmpty())
        return false;
    trace(QStringLiteral("Loading events..."));
    colEvents& schedule = engine::gSchedule();
    schedule.setEventsFileName(sSchedFile);
    setMousePointer(11);
    const bool ok = schedule.Read_in_file(sSchedFile);
    if (ok)
        trace(QStringLiteral("Number of events: ") + QString::number(schedule.Count()));
    else
        trace(QStringLiteral("No events in schedule."));
    setMousePointer(0);
    return ok;
}

} // namespace rln
