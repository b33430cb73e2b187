// The tree icons of the clients, the status clock and the minute tick that
// re-lists the domain's computers while all of them are shown.
#include "data/common.h"
#include "data/format.h"
#include "data/globals.h"
#include "data/options.h"
#include "engine/consoleengine.h"
#include "engine/consoleview.h"
#include "engine/timeobj.h"

namespace rln {

bool ConsoleEngine::set_tree_icon(const QString& key, const QString& image)
{
    try {
        m_view.setNodeImage(QStringLiteral("IP") + key, image);
        return true;
    } catch (const std::exception& e) {
        data::takeError(e);
        if (data::gDebug)
            debug_log(QStringLiteral("set_tree_icon, key: ") + key + QStringLiteral(", error: ")
                      + QString::number(data::gErr.number) + QStringLiteral(", Desc: ") + data::gErr.description);
        data::gErr.clear();
        return false;
    }
}

void ConsoleEngine::reset_tree_icons(const QString& image)
{
    for (const ClientPtr& client : m_clients)
        if (client->nStatus() != -1)
            set_tree_icon(client->sKey(), image);
}

void ConsoleEngine::found_service_module(const QString& key, bool found)
{
    // A client that is not in the directory has no status to change.
    const ClientPtr client = m_clients.Item(key);
    if (!client)
        return;
    if (found) {
        if (client->nStatus() != 1) {
            if (data::gDebug)
                debug_log(QStringLiteral("Found new service module: ") + key + QStringLiteral(" - changing status"));
            client->setnStatus(1);
            bClientsChg = true;
        }
    } else if (client->nStatus() == 1) {
        client->setnStatus(2);
        bClientsChg = true;
    }
}

void ConsoleEngine::NewSecond()
{
    const Date current = now();
    m_view.lblSystemTime().setCaption(data::gShortDateMDY ? formatDate(current, QStringLiteral("m/d/yy")) + QLatin1Char(' ')
                                                                 + formatDate(current, QStringLiteral("hh:nn:ss"))
                                                           : generalDate(current));
}

void ConsoleEngine::NewMinute()
{
    CTimeObj& wait = engine::gTimeObj();
    if (m_view.clientViewAllChecked()) {
        m_minuteCounter = qint16(m_minuteCounter + 1);
        if (m_minuteCounter >= 5) {
            // Never in the last minute before the next action: listing can take long.
            if (wait.TimeRemaining() >= 60)
                m_view.List_all_unattended(data::gOptions().DomainName());
            m_minuteCounter = 0;
        }
    }
    wait.TimeRemaining();
}

} // namespace rln
