#pragma once
// The serial ports by the numbers the operator picks ("COM1" to "COM15").
// Port n is the device that $XDG_CONFIG_HOME/Rallion/serial/COM<n> names
// when that link (or device) exists, so that a USB adapter or any other
// line can be given a number; otherwise it is /dev/ttyS<n-1>, the PC's own
// serial ports in the order the old names counted them.
#include <QString>

namespace rln::platform {

constexpr int kFirstSerialPort = 1;
constexpr int kLastSerialPort = 15;

// The folder of the operator's port links.
QString serialLinkFolder();

// The device path of port n, empty for a number outside 1..15.
QString serialDevicePath(int portNumber);

} // namespace rln::platform
