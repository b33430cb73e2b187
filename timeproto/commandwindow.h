#pragma once
// The remote-command window as the reply handlers reach it: its output box
// takes the output of a remote command. The console opens the window on first
// use; a program without one (the service) leaves the output in the trace.
#include <QString>
#include <functional>

namespace rln {

class CommandOutputWindow {
public:
    virtual ~CommandOutputWindow() = default;
    // Adds the text after what the output box holds.
    virtual void appendOutput(const QString& text) = 0;
    // The command ended: done when the module confirmed it, otherwise why
    // it was not run.
    virtual void commandEnded(bool /*done*/, const QString& /*why*/) {}
};

namespace timeproto {
// Gives the remote-command window, opening it when needed; unset or none:
// there is no window.
extern std::function<CommandOutputWindow*()> gRmtCmdWindow;
} // namespace timeproto

// Where a file transfer writes: a local name that the operator gave, read
// against the program folder when it is relative; otherwise the base name of
// the remote name, in the program folder, so that a remote name never picks a
// place outside it. Empty when the name gives no usable file name.
QString transfer_local_path(const QString& name, bool localGiven);

// The bounds of one file transfer, from the settings FileTransferMaxSegments
// and FileTransferMaxBytes (section "Settings" of the program's store).
struct TransferLimits {
    qint32 maxSegments = 10000;
    qint64 maxBytes = qint64(256) * 1024 * 1024;
};
TransferLimits transfer_limits();

} // namespace rln
