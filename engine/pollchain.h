#pragma once
// What the poll chain and the transport share with the rest of the program:
// closing a socket control, and the trace of its state. The poll chain itself
// is the engine's (EngineCore: ReloadMode, poll_next_client,
// sending_command, check_time, connect_TCP, connect_UDP).
#include <QtGlobal>

namespace rln {

namespace platform {
class WinsockControl;
}

// Closes the socket in up to five rounds (a close, then 100 ms, then 2 s
// before the next): true when it reached the closed state.
bool close_client(platform::WinsockControl& socket);

// Traces a socket control's state ("State [hh:nn:ss]: " and its name) when
// tracing is on, and gives the state back.
qint16 show_socket_state(qint16 state);

} // namespace rln
