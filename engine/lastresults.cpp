/*
 * Holds the three latest-result records in one function-local static, each allocated only when
 * first asked for; resetting empties all three slots, so the next access creates a fresh record.
 */
#include "engine/lastresults.h"

#include <memory>

namespace rln::engine {

namespace {
struct Slots {
    std::unique_ptr<cClient> timeResult, heartbeat, downHeartbeat;
};
Slots& records()
{
    static Slots s;
    return s;
}
cClient& created(std::unique_ptr<cClient>& slot)
{
    if (!slot)
        slot = std::make_unique<cClient>();
    return *slot;
}
} // namespace

cClient& gLastTimeResult() { return created(records().timeResult); }
cClient& gLastHeartbeat() { return created(records().heartbeat); }
cClient& gLastDownHeartbeat() { return created(records().downHeartbeat); }

// Assigning an empty Slots destroys all three records at once.
void resetLastResults() { records() = Slots{}; }

} // namespace rln::engine
