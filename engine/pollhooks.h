#pragma once
// The call points of the poll chain that the setting modes and the schedule
// start runs through. The poll chain fills them when it is built into the
// program; until a hook is filled, calling it raises the missing-member error.
#include <QString>
#include <functional>

namespace rln {

class colClients;

namespace engine {

struct PollChainHooks {
    // The continuation after every reply, failure, time-out or skip; with
    // ControlMode 3 it takes the next client of a poll.
    std::function<void(colClients& clients)> ReloadMode;
    // Sends one function (a letter) to one client.
    std::function<void(const QString& host, const QString& key, const QString& function, colClients& clients)>
        sending_command;
    // True while the run that cmdManual_Click started has not ended: a poll of
    // all clients, or the one exchange of a single client. Empty: a run has
    // ended when ControlMode is no longer 3.
    std::function<bool()> run_active;
};

PollChainHooks& pollChain();

// Calls through the hooks.
void ReloadMode(colClients& clients);
void sending_command(const QString& host, const QString& key, const QString& function, colClients& clients);
bool run_active();

} // namespace engine
} // namespace rln
