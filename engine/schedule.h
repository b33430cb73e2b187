#pragma once
// The schedule loop: finds the next due event of the schedule (gSchedule),
// shows it, waits for it and starts every event due at that time through the
// poll chain.
#include "data/events.h"
#include "data/value.h"

#include <optional>

namespace rln {

class colClients;

// Weekday numbers: 1 Sunday ... 7 Saturday; 99 for no weekday.
constexpr qint16 kNoEventDay = 99;

// The Sched loop; returns when its wait is interrupted or the schedule holds
// no event it can choose (the mode stays Sched, with no next time shown).
// Each event after the loop's start runs once, at its time or, when the
// runs before it held it back, as soon as they let it; one missed by more
// than an hour (the loop was not running) is not made up for.
void DoSchedule(colClients& clients);
// A copy of the next event after the time given and, in day, the weekday it
// falls on; none when the schedule holds no event that can come due (day is
// then left as it was).
EventPtr find_next_event(Date now, qint16& day, qint32 clientCount);
// The weekday of the rule's next occurrence at or after the given time of day
// today; 99 for an unknown rule. Rules are exact text: "<all>", "M-F",
// "Sat-Sun", "Mon" ... "Sun".
qint16 event_day(const QString& rule, Date start, qint16 today, Date time);
// What a run of the event belongs to, for the question asked once before a
// run that shuts down every client: its day rule, time, function and argument.
QString event_arming(const cEvent& event);
namespace engine {
// The router entered again in Sched mode while a schedule loop runs: that
// loop searches again (the schedule or the options may have changed) from
// where the schedule stands, and no new loop begins. False when no schedule
// loop runs.
bool search_schedule_again();
// Another mode runs, or the mode loops were ended (File > Exit, the service
// paused): a schedule loop begun later starts from the clock, not from where
// the schedule stood.
void forget_schedule_position();
void reset_schedule_loop();
} // namespace engine

// Starts every event due at exactly that start time on the day of due
// (today when none is given), in schedule order; each after the run of the
// one before has ended, or has gone on past 5 s a client (then it takes
// over).
void run_current_events(Date start, colClients& clients, std::optional<Date> due = std::nullopt);

} // namespace rln
