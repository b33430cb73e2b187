#pragma once
// Waits that let events run. Everything runs on one thread: a wait runs
// pending socket, timer and user events while it waits, and sleeps in the
// event dispatcher in between, so an idle program does not poll.
//
// In virtual time (clock.h) nothing sleeps: a wait runs what is pending and
// then moves the virtual clock forward to its time-out, or to the next timer
// started with singleShot when that is due sooner, and fires it. Posted
// events and queued calls (QTimer::singleShot(0, ...)) run at the virtual
// time they were posted at. Qt timers with a real interval and socket events
// still follow the real clock, which virtual time does not move: a test that
// needs something to happen at a virtual time starts it with singleShot.
#include <QObject>
#include <functional>

namespace rln::platform {

// Runs the events that are pending now, without sleeping.
void letEventsRun();

// Sleeps until events arrive or maxMs pass, and runs the events that came.
// Returns after the first batch of events or at the time-out, so that the
// caller can test its own conditions again. maxMs <= 0 only runs pending events.
void waitForEvents(int maxMs);

// True while a wait (waitForEvents, letEventsRun) runs events: code that
// runs from an event is then nested inside other work.
bool insideWait();

// Blocks the thread without running events (in virtual time: moves the clock).
void blockThread(int ms);

// Virtual time, for tests whose peers answer on real sockets: while hold
// answers true, a virtual wait that would move the clock on waits for real
// events instead, so that a reply owed now comes at the virtual moment it
// was asked for. Switching virtual time on or off drops it; null: none.
void holdVirtualTime(std::function<bool()> hold);

// Runs fn once after ms of the program's time, unless context is destroyed
// first (a null context never is): a Qt timer in real time, a timer of the
// virtual clock in virtual time. Timers due at the same moment fire in the
// order they were started.
void singleShot(int ms, QObject* context, std::function<void()> fn);

} // namespace rln::platform
