#include "engine/schedule.h"

#include "data/clients.h"
#include "data/common.h"
#include "data/conversion.h"
#include "data/format.h"
#include "data/globals.h"
#include "data/logs.h"
#include "data/options.h"
#include "data/timeutil.h"
#include "engine/globals.h"
#include "engine/pollhooks.h"
#include "engine/pollrun.h"
#include "engine/router.h"
#include "engine/scheduleview.h"
#include "engine/timeobj.h"
#include "timeproto/enginehost.h"

#include <algorithm>

namespace rln {

namespace {


// A time of day in whole seconds since midnight; start times and the time of
// now are compared as times of day, whatever date part they carry.
qint32 daySeconds(Date d) { return qint32(d.hour()) * 3600 + qint32(d.minute()) * 60 + qint32(d.second()); }

qint16 nextWeekday(qint16 day) { return day == 7 ? 1 : qint16(day + 1); }

// The schedule names clients by the directory's key; an event whose client
// is of the other kind (an address while clients are keyed by name, or a name
// while they are keyed by address) can never run.
bool clientFitsKeyType(const cEvent& event)
{
    if (event.sClient() == QLatin1String("<all>"))
        return true;
    const bool address = is_IP_address(event.sClient());
    const bool keyedByName = data::gOptions().ClientKeyType() != 0;
    return address != keyedByName;
}

// The better of two candidates: an earlier day, or the same day and an
// earlier start; an equal start keeps the one met first.
bool betterThan(qint16 day, const cEvent& event, qint16 bestDay, const cEvent& best)
{
    if (day != bestDay)
        return day < bestDay;
    return daySeconds(event.dStartTime()) < daySeconds(best.dStartTime());
}

// A wait that ends this close before the event's time (days) has reached it:
// an interrupted wait with a second or so left counts as ended.
constexpr double kEarlyEnd = 1.5 / 86400.0;

// How late an event may still run (days): the longest the loop itself holds
// an event back is its wait for a running poll, 5 s a client, and an hour on
// top covers the runs it starts. Later, the loop was not running at all.
double lateLimit(qint32 clientCount) { return (3600.0 + 5.0 * double(std::max(0, clientCount))) / 86400.0; }

// The date and time of an event that find_next_event chose on the day given,
// counted from the moment it searched from.
Date occurrence(Date from, qint16 day, Date start)
{
    const qint16 today = qint16(from.weekday());
    qint32 daysAhead = 0;
    if (day > today)
        daysAhead = day - today;
    else if (day < today)
        daysAhead = day + 7 - today;
    else
        daysAhead = daySeconds(start) > daySeconds(from) ? 0 : 7;
    return from.datePart() + double(daysAhead) + double(daySeconds(start)) / 86400.0;
}

// The schedule loop that owns the engine, and where the schedule stands.
struct ScheduleLoop {
    // A loop runs, begun at this router entry.
    bool running = false;
    quint64 entry = 0;
    // The router was entered again in Sched mode: search again.
    bool searchAgain = false;
    // The events due up to here are done, while the mode stays Sched: a
    // loop that begins again (its wait was interrupted) goes on from here.
    Date position;
};

ScheduleLoop& scheduleLoop()
{
    static ScheduleLoop loop;
    return loop;
}

// Waits while a run goes on (a poll of all clients, whoever started it, or
// a client that has not answered yet), until the pauses exceed 5 seconds per
// client, counted from this wait's start; a newer mode loop started meanwhile
// ends the wait, as what follows it is then moot. A search's wait also ends
// when the schedule is told to search again: that search begins at once and
// waits afresh.
void wait_for_running_poll(qint32 clientCount, bool forSearch)
{
    const qint64 limitMs = (5 * qint64(std::max<qint32>(0, clientCount)) + 1) * 1000;
    const ScheduleLoop& loop = scheduleLoop();
    engine::wait_for_run(limitMs, engine::gRouterEntries, [&loop, forSearch] { return forSearch && loop.searchAgain; });
}

// Asks the operator now, as the schedule is set up or searched again, about
// the events that would shut down every client (once for each); false when a
// newer mode loop took over meanwhile.
bool confirm_shutdowns(quint64 entry)
{
    QList<EventPtr> events;
    for (const EventPtr& event : engine::gSchedule())
        events.append(event);
    for (const EventPtr& event : std::as_const(events)) {
        if (event->SkipField() || event->sClient() != QLatin1String("<all>"))
            continue;
        const std::optional<Function> function = function_from_letter(func_code(event->sFunction()));
        if (function)
            engine::confirm_run(*function, event->sClient(), event_arming(*event));
        if (engine::superseded(entry))
            return false;
    }
    return true;
}

// Shows the event on the control panel; choosing the function button must
// not run the button's own handler.
void show_on_panel(EngineHost& host, const cEvent& event)
{
    const qint16 index = func_index(event.sFunction());
    host.bLoading = true;
    try {
        if (index >= 0)
            host.optCntrlFunc().setValue(index, true);
    } catch (...) {
        host.bLoading = false;
        throw;
    }
    host.bLoading = false;
    host.cboClients().setText(event.sClient());
    host.txtCommand().setText(event.sCommand());
}

} // namespace

QString event_arming(const cEvent& event)
{
    return event.sDays() + QStringLiteral(" at ") + formatDate(event.dStartTime(), QStringLiteral("hh:nn:ss"))
        + QStringLiteral(" (") + event.sFunction() + QStringLiteral(" \"") + event.sCommand() + QStringLiteral("\")");
}

qint16 event_day(const QString& rule, Date start, qint16 today, Date time)
{
    const bool notPassed = daySeconds(start) >= daySeconds(time);
    const bool weekend = today == 1 || today == 7;
    if (rule == QLatin1String("<all>"))
        return notPassed ? today : nextWeekday(today);
    if (rule == QLatin1String("M-F")) {
        if (weekend)
            return 2;
        if (notPassed)
            return today;
        return today == 6 ? qint16(2) : nextWeekday(today);
    }
    if (rule == QLatin1String("Sat-Sun")) {
        if (!weekend)
            return 7;
        if (notPassed)
            return today;
        return today == 7 ? qint16(1) : qint16(7);
    }
    static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    for (qint16 i = 0; i < 7; ++i)
        if (rule == QLatin1String(kDays[i]))
            return qint16(i + 1);
    return kNoEventDay;
}

EventPtr find_next_event(Date now, qint16& day, qint32 clientCount)
{
    const qint16 today = qint16(now.weekday());
    colEvents& schedule = engine::gSchedule();
    if (schedule.Count() == 0) {
        trace(QStringLiteral("No events in schedule."));
        return {};
    }
    trace(QStringLiteral("find_next_event in schedule at ") + generalDate(now));
    wait_for_running_poll(clientCount, true);

    EventPtr best;
    qint16 bestDay = 0;
    // This week: later today, or a later day up to Saturday.
    for (const EventPtr& event : schedule) {
        if (!clientFitsKeyType(*event))
            continue;
        const qint16 d = event_day(event->sDays(), event->dStartTime(), today, now);
        if (d == kNoEventDay || d < today)
            continue;
        if (d == today && !(daySeconds(event->dStartTime()) > daySeconds(now)))
            continue;
        if (!best || betterThan(d, *event, bestDay, *best)) {
            best = event;
            bestDay = d;
        }
    }
    // Otherwise the earliest event of the next week, counted from Sunday.
    if (!best) {
        for (const EventPtr& event : schedule) {
            const qint16 d = event_day(event->sDays(), event->dStartTime(), today, now);
            if (d == kNoEventDay)
                continue;
            if (!best || betterThan(d, *event, bestDay, *best)) {
                best = event;
                bestDay = d;
            }
        }
    }
    if (!best)
        return {};
    trace(QStringLiteral("find_next_event found: ") + best->sDays() + QLatin1Char(' ') + generalDate(best->dStartTime())
          + QStringLiteral(" Func: ") + best->sFunction() + QStringLiteral(" Command: ") + best->sCommand()
          + QStringLiteral(" EventDay: ") + QString::number(bestDay) + QStringLiteral(" (today is ")
          + QString::number(today) + QLatin1Char(')'));
    day = bestDay;
    auto copy = std::make_shared<cEvent>();
    best->copy_to(*copy);
    return copy;
}

void run_current_events(Date start, colClients& clients, std::optional<Date> due)
{
    const quint64 entry = engine::gRouterEntries;
    const qint16 today = due ? qint16(due->weekday()) : qint16(now().weekday());
    qint16 matched = 0;
    bool started = false;
    COptions& options = data::gOptions();
    // A copy: an event handler run by a request may edit the schedule.
    QList<EventPtr> events;
    for (const EventPtr& event : engine::gSchedule())
        events.append(event);
    for (const EventPtr& event : events) {
        if (!clientFitsKeyType(*event))
            continue;
        if (event_day(event->sDays(), event->dStartTime(), today, start) != today
            || daySeconds(event->dStartTime()) != daySeconds(start))
            continue;
        ++matched;
        const QString fields = event->sDays() + QLatin1Char(' ') + generalDate(event->dStartTime()) + QLatin1Char(' ')
                               + event->sFunction() + QLatin1Char(' ') + event->sCommand();
        if (event->SkipField()) {
            trace(QStringLiteral("Skipping event: [") + QString::number(matched) + QStringLiteral("] ") + fields);
            continue;
        }
        const QString code = func_code(event->sFunction());
        const std::optional<Function> function = function_from_letter(code);
        // A hand-edited file may name a function the program does not know:
        // there is nothing to send for it.
        if (!function) {
            trace(QStringLiteral("Unknown function, event not run: [") + QString::number(matched) + QStringLiteral("] ")
                  + fields);
            continue;
        }
        const bool all = event->sClient() == QLatin1String("<all>");
        // A shutdown of every client goes only where the operator said yes.
        if (all && !engine::confirm_run(*function, event->sClient(), event_arming(*event))) {
            engine::shutdown_not_confirmed(event_arming(*event));
            continue;
        }
        // Events due together run one after the other: each lets the run of
        // the one before end (5 s a client at most) rather than cut it
        // off the moment its request went out.
        if (started) {
            wait_for_running_poll(clients.Count(), false);
            if (engine::superseded(entry))
                return;
        }
        started = true;
        // A run still going (an earlier event's) is taken over by this one.
        engine::note_overdue_run(QStringLiteral("Sched"));
        // The event's function and argument become the current ones, as the
        // control panel shows them for the event it waited for: each event
        // of a batch runs with its own argument, not with the one before's.
        options.setControlFunction(code);
        options.setControlFuncArgs(event->sCommand());
        engine::beginRun(*function, QStringLiteral("the scheduled event due at ")
                                        + formatDate(event->dStartTime(), QStringLiteral("hh:nn:ss")));
        if (all) {
            set_control_mode(options, ControlMode::PollAll);
            if (options.LoggingSyncStartOn())
                PrintEvntBody(QStringLiteral("Started polling clients on scheduled event"), logtype::Information,
                              options.LoggingEvntFileName());
            engine::ReloadMode(clients);
        } else {
            set_control_mode(options, ControlMode::OneClient);
            engine::sending_command(event->sClient(), event->sClient(), *function, clients);
        }
    }
}

namespace engine {

bool search_schedule_again()
{
    ScheduleLoop& loop = scheduleLoop();
    if (!loop.running || superseded(loop.entry))
        return false;
    trace(QStringLiteral("Schedule running: it searches again"));
    loop.searchAgain = true;
    gTimeObj().EndRunningWaits();
    return true;
}

void forget_schedule_position() { scheduleLoop().position = Date(); }

void reset_schedule_loop() { scheduleLoop() = ScheduleLoop{}; }

} // namespace engine

void DoSchedule(colClients& clients)
{
    const quint64 entry = engine::gRouterEntries;
    EngineHost& host = engine::hostForm();
    ScheduleLoop& loop = scheduleLoop();
    trace(QStringLiteral("Start DoSchedule:"));
    trace(QStringLiteral("  Starting schedule interval at ") + generalDate(now()) + QStringLiteral("..."));
    if (!confirm_shutdowns(entry))
        return;
    // This loop owns the schedule until a newer mode loop takes over.
    loop.running = true;
    loop.entry = entry;
    loop.searchAgain = false;
    struct Leave {
        ScheduleLoop& loop;
        quint64 entry;
        ~Leave()
        {
            if (loop.entry == entry)
                loop.running = false;
        }
    } leave{loop, entry};
    // Every event after this moment runs once: the search goes on from the
    // time of the events that ran last, not from the clock, so that an event
    // a minute after them, or one that came due while they ran, is not
    // passed over. A loop that begins again in Sched mode (its wait was
    // interrupted) goes on from where the schedule stood.
    Date handled = loop.position.isZero() ? now() : loop.position;
    loop.position = handled;
    for (;;) {
        loop.searchAgain = false;
        const Date searchFrom = handled;
        qint16 day = 0;
        const EventPtr event = find_next_event(searchFrom, day, clients.Count());
        // The search waits for a running poll; a newer mode may have taken over.
        if (engine::superseded(entry))
            return;
        if (!event)
            break;
        // Searched again while it waited for the run: the schedule may be another.
        if (loop.searchAgain) {
            if (!confirm_shutdowns(entry))
                return;
            continue;
        }
        if (engine::gScheduleView)
            engine::gScheduleView->hightlight_event(*event);

        const Date due = occurrence(searchFrom, day, event->dStartTime());
        const double limit = lateLimit(clients.Count());
        Date current = now();
        if (current - due > limit) {
            // Past that long before the loop came to it (the runs before it
            // held the loop, the computer slept): not made up for now.
            handled = current - limit;
            loop.position = handled;
            continue;
        }
        // The wait counts the tick counter: a clock put back meanwhile ends
        // it before the event's time on the clock, which is waited for again
        // (one put forward ends it when the clock reaches that time). The
        // event waited for runs when its wait ends, however far the clock
        // went forward meanwhile.
        enum class Waited { Due, SearchAgain, Ended } waited = Waited::Due;
        for (bool first = true;; first = false) {
            if (!first && due - current <= kEarlyEnd)
                break;
            if (!first && due - current > limit) {
                // Put back far: waiting for the event would hold the schedule
                // that long; the search goes on from the clock instead.
                trace(QStringLiteral("The clock went back: the schedule goes on from ") + generalDate(current));
                handled = current;
                waited = Waited::SearchAgain;
                break;
            }
            const double interval = std::max(0.0, due - current);
            trace(QStringLiteral("Time interval till next setting: ") + formatNumber(interval, QStringLiteral("0.####"))
                  + QStringLiteral(" (days)"));
            if (first) {
                host.Set_Time_Display(due);
                show_on_panel(host, *event);
            }
            // To the millisecond: the day fraction carries a rounding error
            // that would make the wake a tick late. A clock put forward ends
            // the wait at its next step.
            const qint32 result = engine::gTimeObj().Sleep(roundHalfEven(interval * 86400000.0) / 1000.0, &host, due);
            if (engine::superseded(entry))
                return;
            if (result > 1 && loop.searchAgain) {
                // The schedule or the options may have changed: the search
                // goes on from where it stood, the event waited for included.
                waited = Waited::SearchAgain;
                break;
            }
            if (result > 1) {
                waited = Waited::Ended;
                break;
            }
            current = now();
        }
        if (waited == Waited::Ended) {
            // Interrupted: a loop that begins again in Sched mode goes on
            // from here, before the event it waited for (and never before
            // the events done, should the clock have gone back).
            loop.position = std::max(handled, std::min(now(), due - 1.0 / 86400.0));
            return;
        }
        if (waited == Waited::SearchAgain) {
            loop.position = handled;
            if (!confirm_shutdowns(entry))
                return;
            continue;
        }
        trace(QStringLiteral("Running current event(s) at  ") + generalDate(current) + QStringLiteral("..."));
        run_current_events(event->dStartTime(), clients, due);
        if (engine::superseded(entry))
            return;
        // Every event of that second has run: the search goes on from the
        // next one. (From the second itself a day rule still names today
        // for them, and the search would find them again a week on.)
        handled = due + 1.0 / 86400.0;
        // A clock put back far would hold the schedule until it reached
        // those events again: the search starts from the clock instead.
        if (handled - now() > limit) {
            trace(QStringLiteral("The clock went back: the schedule goes on from ") + generalDate(now()));
            handled = now();
        }
        loop.position = handled;
    }
    // Nothing left to wait for: the stored mode becomes Manual.
    loop.position = Date();
    data::gOptions().setSettingMode(2);
}

} // namespace rln
