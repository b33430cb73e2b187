#pragma once
// The poll chain: one function on one client, or on all clients in turn,
// and the sending of requests to client modules. A run of all clients takes
// one client per step; only the end of that client's exchange (a reply, a
// failure, a time-out or a skip) moves it on, through ReloadMode. The chain
// reaches the program's main form through gHostForm.
#include <QString>
#include <optional>

namespace rln {

class colClients;

namespace platform {
class WinsockControl;
}

// The continuation after every reply, failure, time-out or skip, by
// ControlMode: 1 one client (redraw), 2 idle, 3 the next step of the poll.
// A step that ends at once (a skip, a ping, a function that sends nothing)
// asks for the next one, which runs when the step has returned, so that a
// long client list does not nest one step in the other.
void ReloadMode(colClients& clients);
// One step of a poll of all clients.
void poll_next_client(colClients& clients);
// Sends one function (a letter) to one client.
void sending_command(const QString& host, const QString& key, const QString& letter, colClients& clients);
// A time check of one client: through its module, or through the remote time
// of day when it is not Active.
void check_time(const QString& host, const QString& key, qint16 status);
// One request to a client module over the form's TCP socket or UDP socket.
void connect_TCP(const QString& key, const QString& host, platform::WinsockControl& socket, colClients& clients,
                 const std::optional<QString>& args = std::nullopt);
void connect_UDP(const QString& key, const QString& host, platform::WinsockControl& socket, const QString& args);
// Closes the socket: true when it reached the closed state.
bool close_client(platform::WinsockControl& socket);

// True while the run that was started last has not ended: a poll of all
// clients, or the exchange of a single client.
bool poll_run_active();
// Puts this poll chain behind the call points through which the setting
// modes and the schedule start runs (engine/pollhooks.h).
void install_poll_chain();

// Traces a socket control's state ("State [hh:nn:ss]: " and its name) when
// tracing is on, and gives the state back.
qint16 show_socket_state(qint16 state);

} // namespace rln
