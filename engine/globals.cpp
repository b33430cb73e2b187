/*
 * Keeps the engine's program-wide state. The schedule and the time object live in function-local
 * slots and are built on first use, so resetGlobals can drop them and the next call builds them
 * fresh.
 */
#include "engine/globals.h"

#include "data/events.h"
#include "engine/domain.h"
#include "engine/lastresults.h"
#include "engine/pollhooks.h"
#include "engine/pollrun.h"
#include "engine/schedule.h"
#include "engine/timeobj.h"
#include "mail/sendmailsettings.h"
#include "timeproto/enginehost.h"

#include <memory>

namespace rln::engine {

ScheduleView* gScheduleView = nullptr;
quint64 gRouterEntries = 0;

namespace {
std::unique_ptr<colEvents>& scheduleSlot()
{
    static std::unique_ptr<colEvents> s;
    return s;
}
std::unique_ptr<CTimeObj>& timeObjSlot()
{
    static std::unique_ptr<CTimeObj> t;
    return t;
}
} // namespace

colEvents& gSchedule()
{
    auto& s = scheduleSlot();
    if (!s)
        s = std::make_unique<colEvents>();
    return *s;
}

CTimeObj& gTimeObj()
{
    auto& t = timeObjSlot();
    if (!t)
        t = std::make_unique<CTimeObj>();
    return *t;
}

PollChainHooks& pollChain()
{
    static PollChainHooks hooks;
    return hooks;
}

void resetGlobals()
{
    gScheduleView = nullptr;
    gRouterEntries = 0;
    // Resetting the slot, not the object, makes the next gSchedule call create a new schedule.
    // References taken before the reset must not be used after it.
    scheduleSlot().reset();
    timeObjSlot().reset();
    // pollChain returns one static object, so this assignment clears its hooks in place.
    pollChain() = PollChainHooks{};
    resetRun();
    reset_schedule_loop();
    resetLastResults();
    setDomainComputers(nullptr);
    mail::resetGlobals();
}

} // namespace rln::engine
