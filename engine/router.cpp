#include "engine/router.h"

#include "data/clients.h"
#include "data/common.h"
#include "data/format.h"
#include "data/globals.h"
#include "data/logs.h"
#include "data/options.h"
#include "engine/globals.h"
#include "engine/guard.h"
#include "engine/pollhooks.h"
#include "engine/pollrun.h"
#include "engine/schedule.h"
#include "engine/timeobj.h"
#include "platform/clock.h"
#include "platform/eventpump.h"
#include "timeproto/enginehost.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace rln {

namespace {


QString nowText() { return generalDate(now()); }

// The longest a setting mode waits for a run of one client to end: a time
// setting checks and then sets, each with up to the UDP reply time-out.
constexpr qint32 kRunWaitPerClient = 60;

} // namespace

namespace engine {

EngineHost& hostForm()
{
    if (!timeproto::gHostForm)
        raiseError(err::ObjectNotSet, QStringLiteral("Object variable or With block variable not set"));
    return *timeproto::gHostForm;
}

bool superseded(quint64 entry) { return gRouterEntries != entry; }

namespace {
void take_over_mode_loops()
{
    ++gRouterEntries;
    gTimeObj().EndRunningWaits();
}
} // namespace

void endModeLoops()
{
    take_over_mode_loops();
    forget_schedule_position();
}

void endModeLoopsKeepingSchedule() { take_over_mode_loops(); }

bool note_overdue_run(const QString& mode)
{
    if (!run_active())
        return false;
    const PollRun& run = currentRun();
    const COptions& options = data::gOptions();
    QString text = mode + QStringLiteral(" run due while the previous run is still going ");
    if (control_mode(options) == ControlMode::PollAll)
        text += QStringLiteral("(at client ") + QString::number(run.index) + QStringLiteral(" of ")
                + QString::number(run.clientCount) + QStringLiteral("): it ends there, the clients after it not reached");
    else
        text += QStringLiteral("(with ") + run.currentKey + QStringLiteral("): its exchange ends there");
    trace(text);
    PrintEvntBody(text, logtype::Warning, options.LoggingEvntFileName());
    return true;
}

bool note_poll_taken_over(const QString& by)
{
    if (!run_active() || control_mode(data::gOptions()) != ControlMode::PollAll)
        return false;
    const PollRun& run = currentRun();
    QString text = by + QStringLiteral(" while the poll of all clients is still going (at client ")
        + QString::number(run.index) + QStringLiteral(" of ") + QString::number(run.clientCount)
        + QStringLiteral("): the poll ends there, the clients after it not reached");
    text[0] = text[0].toUpper();
    trace(text);
    PrintEvntBody(text, logtype::Warning, data::gOptions().LoggingEvntFileName());
    // The run of one client that takes over ends as such a run does: the
    // button is Start again.
    if (timeproto::gHostForm)
        guarded([] { hostForm().cmdManual().setCaption(QStringLiteral("Start")); });
    return true;
}

void run_due(EngineHost& host, const QString& mode)
{
    note_overdue_run(mode);
    const RunStarter starter(QStringLiteral("the next ") + mode + QStringLiteral(" run"));
    host.cmdManual_Click();
}

bool wait_for_run(qint64 limitMs, quint64 entry, const std::function<bool()>& endsWait)
{
    // The wait ends with the run's last event, not at the next whole second.
    const qint32 start = platform::clock::tickCount();
    while (run_active()) {
        // The run goes on in these waits: a loop that is over (the program
        // ends, another mode took over) must not hold its caller until the
        // run's last client has answered or timed out.
        if (superseded(entry) || (endsWait && endsWait()))
            return false;
        const qint64 waited = qint64(qint32(quint32(platform::clock::tickCount()) - quint32(start)));
        if (waited >= limitMs) {
            trace(QStringLiteral("-->Exceeds polling wait time. Ending wait."));
            return false;
        }
        platform::waitForEvents(int(std::min<qint64>(1000, limitMs - waited)));
    }
    return true;
}

} // namespace engine

void MainRouter(colClients& clients)
{
    trace(QStringLiteral("--------------------MainRouter: ---------------------------------"));
    const qint16 mode = data::gOptions().SettingMode();
    // The schedule loop that runs goes on: it searches again, from where the
    // schedule stands, so that no event due at this moment or held back by
    // a run is passed over (every activation of the main window comes here).
    if (mode == 6 && engine::search_schedule_again())
        return;
    // This entry takes the engine over from any loop still waiting below it.
    engine::take_over_mode_loops();
    if (mode != 6)
        engine::forget_schedule_position();
    const quint64 entry = engine::gRouterEntries;
    // A timed mode whose runs would shut down every client: the operator is
    // asked now, as he sets it up, not first at its run.
    if (mode == 1 || mode == 3 || mode == 4 || mode == 5 || mode == 7) {
        const std::optional<Function> function = control_function(data::gOptions());
        if (function == Function::Shutdown)
            engine::confirm_run(*function, engine::hostForm().cboClients().text());
        if (engine::superseded(entry))
            return;
    }
    switch (mode) {
    case 3:
    case 4:
        DoTimed(clients);
        break;
    case 1:
        DoOnce();
        break;
    case 2:
        DoManual();
        break;
    case 5:
        DoDaily();
        break;
    case 6:
        DoSchedule(clients);
        break;
    case 7:
        DoContin();
        break;
    case 0:
        trace(QStringLiteral("Batch Mode Done"));
        break;
    default:
        trace(QStringLiteral("ELSE Mode"));
        break;
    }
}

void DoTimed(colClients& clients)
{
    const quint64 entry = engine::gRouterEntries;
    trace(QStringLiteral("Start DoTimed:"));
    trace(QStringLiteral("  Starting timed interval at ") + nowText() + QStringLiteral("..."));
    EngineHost& host = engine::hostForm();
    for (;;) {
        const qint32 interval = data::gOptions().TimedInterval();
        // A wait of no time returns at once without letting events run: the
        // loop would run the function back to back and never let a click in.
        if (interval < 1) {
            trace(QStringLiteral("Timed interval of ") + QString::number(interval) + QStringLiteral(" seconds. Aborting."));
            return;
        }
        host.Set_Time_Display(now() + double(interval) / 86400.0);
        const qint32 result = engine::gTimeObj().Sleep(interval, &host);
        if (result > 1 || engine::superseded(entry))
            return;
        trace(QStringLiteral("Starting timed set clock at ") + nowText() + QStringLiteral("..."));
        if (data::gOptions().SettingMode() == 4)
            DoAuto(clients);
        else
            engine::run_due(host, QStringLiteral("Periodic"));
        if (engine::superseded(entry))
            return;
    }
}

void DoAuto(colClients& clients)
{
    const quint64 entry = engine::gRouterEntries;
    EngineHost& host = engine::hostForm();
    COptions& options = data::gOptions();
    const QString saved = options.ControlFunction();
    const qint32 limit = kRunWaitPerClient * std::max<qint32>(1, clients.Count());

    options.setControlFunction(QStringLiteral("T"));
    engine::run_due(host, QStringLiteral("Auto"));
    // The function is restored only after the run (or once the loop is
    // over), as the run's steps may read it.
    engine::wait_for_run(qint64(limit) * 1000, entry);
    if (!engine::superseded(entry)) {
        const qint32 largest = clients.find_max_time_diff();
        const qint16 accuracy = data::gOptions().AutoDesiredAccuracy();
        if (std::abs(qint64(largest)) > qint64(accuracy)) {
            trace(QStringLiteral("Auto: Doing time set, max time difference of ") + QString::number(largest)
                  + QStringLiteral(" exceeds allowable of ") + QString::number(accuracy));
            data::gOptions().setControlFunction(QStringLiteral("S"));
            engine::run_due(host, QStringLiteral("Auto"));
            engine::wait_for_run(qint64(limit) * 1000, entry);
        } else {
            trace(QStringLiteral("Auto: No time set required, max time difference of ") + QString::number(largest)
                  + QStringLiteral(" is <= to allowable value of ") + QString::number(accuracy));
        }
    }
    data::gOptions().setControlFunction(saved);
}

void DoDaily()
{
    const quint64 entry = engine::gRouterEntries;
    trace(QStringLiteral("Start DoDaily:"));
    EngineHost& host = engine::hostForm();
    for (;;) {
        const Date next = data::gOptions().SyncNextTime();
        trace(QStringLiteral(" Setting  Daily alarm at ") + nowText() + QStringLiteral(" for ") + generalDate(next)
              + QStringLiteral("..."));
        if (next.isZero()) {
            trace(QStringLiteral(" ...No time to set."));
            return;
        }
        host.Set_Time_Display(next);
        const qint32 result = engine::gTimeObj().SetAlarm(next, &host);
        if (result >= 2 || engine::superseded(entry))
            return;
        trace(QStringLiteral("Starting Daily set clock at ") + nowText() + QStringLiteral("..."));
        engine::run_due(host, QStringLiteral("Daily"));
        // The next daily time still to come: after days off, the alarms that
        // were missed are made up by this one run, not one run each.
        Date following = next + 1.0;
        const Date current = now();
        if (following <= current)
            following = following + std::floor(double(current - following)) + 1.0;
        data::gOptions().setSyncNextTime(following);
        if (engine::superseded(entry))
            return;
    }
}

void DoOnce()
{
    const quint64 entry = engine::gRouterEntries;
    trace(QStringLiteral("Start DoOnce:"));
    const Date next = data::gOptions().SyncNextTime();
    trace(QStringLiteral(" Setting  alarm at ") + nowText() + QStringLiteral(" for ") + generalDate(next)
          + QStringLiteral("..."));
    if (!(next.serial() > 0.0)) {
        trace(QStringLiteral("No time to set. Aborting."));
        return;
    }
    EngineHost& host = engine::hostForm();
    host.Set_Time_Display(next);
    const qint32 result = engine::gTimeObj().SetAlarm(next, &host);
    if (result >= 2 || engine::superseded(entry))
        return;
    trace(QStringLiteral("Starting Once set clock at ") + nowText() + QStringLiteral("..."));
    engine::run_due(host, QStringLiteral("Once"));
    data::gOptions().setSyncNextTime(Date(0.0));
    // The Manual button's handler stores the mode and enters the router.
    host.optSetting().setValue(0, true);
}

void DoManual()
{
    trace(QStringLiteral("Manual Mode"));
    engine::hostForm().lblSettingTime().setCaption(QString());
}

void DoContin()
{
    const quint64 entry = engine::gRouterEntries;
    EngineHost& host = engine::hostForm();
    qint32 count = 0;
    for (;;) {
        if (host.bEndContinLoop)
            break;
        platform::letEventsRun();
        host.SetFocus();
        Pause(5);
        if (host.bEndContinLoop)
            break;
        // A newer loop took over inside the pause; the mode is its own now.
        if (engine::superseded(entry))
            return;
        ++count;
        host.lblSystemTime().setCaption(QString::number(count));
        engine::run_due(host, QStringLiteral("Contin"));
    }
    if (engine::superseded(entry))
        return;
    host.optSetting().setValue(0, true);
}

} // namespace rln
