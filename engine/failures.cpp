// The failure handling of an exchange that ended without a usable result.
//
// Still to come here: the failure traces by function, the warning about
// clients whose time has gone unchecked (event and e-mail), the record of the
// last time result and the connection-failure event. What is built: the
// client the failure belongs to, its failed image, and the action record.
#include "data/common.h"
#include "data/globals.h"
#include "data/options.h"
#include "engine/consoleengine.h"
#include "engine/consoleview.h"
#include "engine/exchangestate.h"

namespace rln {

void ConsoleEngine::log_failure(const std::optional<QString>& keyArg)
{
    auto guarded = [](auto&& body) {
        try {
            body();
        } catch (const std::exception&) {
            data::gErr.clear();
        }
    };
    QString key;
    guarded([&] {
        if (m_view.nodeCount() > 1) {
            if (keyArg)
                key = *keyArg;
            else if (!engine::gCurrentKey.isEmpty())
                key = engine::gCurrentKey;
            else
                key = get_key();
            set_tree_icon(key, QStringLiteral("Computer_Fail"));
        } else {
            key = m_view.cboClients().text();
        }
    });
    guarded([&] { log_action(data::gOptions(), key, QStringLiteral("Failed")); });
}

} // namespace rln
