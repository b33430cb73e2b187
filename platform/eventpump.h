#pragma once
// Waits that let events run. Everything runs on one thread: a wait runs
// pending socket, timer and user events while it waits, and sleeps in the
// event dispatcher in between, so an idle program does not poll.

namespace rln::platform {

// Runs the events that are pending now, without sleeping.
void letEventsRun();

// Sleeps until events arrive or maxMs pass, and runs the events that came.
// Returns after the first batch of events or at the time-out, so that the
// caller can test its own conditions again. maxMs <= 0 only runs pending events.
void waitForEvents(int maxMs);

// Blocks the thread without running events.
void blockThread(int ms);

} // namespace rln::platform
