#pragma once
// One exchange with one client, as one value: the poll step (or a function
// dialog) makes it, the transport carries it and notes what it learns on the
// way (the address it reached, the tick the request left at), and the
// evaluation gets it back with the reply or the failure. Nothing of it is kept
// in the options or in globals.
#include "data/vocabulary.h"

#include <QString>

namespace rln {

// The pass of a time setting of all clients that an exchange belongs to: each
// client's clock is checked first and then set. Other runs have one pass.
enum class Pass { Single, Check, Set };

struct Exchange {
    // The client: its directory key (also the host name dialled) and the
    // address the directory holds for it.
    QString key;
    QString host;
    Function function = Function::None;
    LinkProtocol protocol = LinkProtocol::Tcp;
    // The argument text sent after "+".
    QString args;
    // The argument as the run or the dialog gave the function: what the
    // reply's handling reads (a file transfer's command) and the action log
    // names. It is args, but for a time setting (which sends its set-time
    // text) and a file transfer's later segments (which ask for
    // "rln_getfile.n" and keep the transfer's command here).
    QString operatorArgs;
    Pass pass = Pass::Single;
    // A time setting: its argument, the set-time text, is made from one
    // reading of the clock as the request leaves (a check, a box or a
    // reconnection before it must not age the time it sends).
    bool setsTimeAtSend = false;
    // Made by a function dialog.
    bool fromDialog = false;
    // Its request is its own (a dialog's, or a run's shutdown, which goes as
    // a remote command): a reconnect sends the exchange again as it is
    // instead of asking the run for it.
    bool ownRequest = false;
    // A remote command's output goes to the output window; a dialog that
    // sends a command for its own purpose (the shutdown) shows none.
    bool showOutput = true;
    // The operator's own request that made it (a dialog's action, a run he
    // started by hand), by its number; 0 for a run that a setting mode or
    // the schedule began. What the operator asked for comes into view in
    // front; the rest takes its place where it lies.
    quint64 operatorRequest = 0;

    // ---- filled in by the transport ----
    // A request went out on the exchange's socket: its reply is awaited there.
    bool requestSent = false;
    // The address the request went to: the peer's address once the
    // connection is up (or the datagram sent), else the host dialled.
    QString address;
    // The tick count (ms) when the request left.
    qint32 sendTick = 0;
};

// Milliseconds from the exchange's send tick to tick, taken as a 32-bit
// difference so that the tick counter's wrap between the two does not matter.
qint32 ticks_since_send(const Exchange& exchange, qint32 tick);

} // namespace rln
