// The tree icons of the clients, and the ticks of the wait object.
//
// Still to come here: the status clock of NewSecond, the re-listing of the
// domain in NewMinute and found_service_module.
#include "data/common.h"
#include "data/globals.h"
#include "engine/consoleengine.h"
#include "engine/consoleview.h"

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

void ConsoleEngine::NewSecond() {}

void ConsoleEngine::NewMinute() {}

} // namespace rln
