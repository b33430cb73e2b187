#pragma once
// The call points of the poll chain that the setting modes and the schedule
// start runs through. The program's engine (EngineCore) fills them while it
// lives; until a hook is filled, calling it raises the missing-member error.
#include "data/vocabulary.h"

#include <QString>
#include <functional>

namespace rln {

class colClients;

namespace engine {

struct PollChainHooks {
    // The continuation after every reply, failure, time-out or skip; with
    // ControlMode 3 it takes the next client of a poll.
    std::function<void(colClients& clients)> ReloadMode;
    // Sends one function to one client.
    std::function<void(const QString& host, const QString& key, Function function, colClients& clients)>
        sending_command;
    // True while the run that cmdManual_Click started has not ended: a poll of
    // all clients, or the one exchange of a single client. Empty: a run has
    // ended when ControlMode is no longer 3.
    std::function<bool()> run_active;
    // Whether a run of the function on the client ("<all>" or a key) may
    // start: a run that shuts down every client asks the operator first.
    // arming names what that run belongs to (a schedule event), so that it
    // is asked once; empty: the current function and setting mode. Empty
    // hook: every run may start.
    std::function<bool(Function function, const QString& client, const QString& arming)> confirm_run;
    // Ends the exchange still open when a newer run takes over: its failure
    // is logged with the reason, and the run does not move on from it.
    // Empty hook: nothing is open that a run could leave behind.
    std::function<void(const QString& reason)> stop_exchange;
};

PollChainHooks& pollChain();

// Calls through the hooks.
void ReloadMode(colClients& clients);
void sending_command(const QString& host, const QString& key, Function function, colClients& clients);
bool run_active();
bool confirm_run(Function function, const QString& client, const QString& arming = QString());
void stop_exchange(const QString& reason);
// A shutdown of every client that confirm_run held back: the trace and the
// event log say so.
void shutdown_not_confirmed(const QString& arming);

} // namespace engine
} // namespace rln
