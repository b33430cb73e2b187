/*
 * Storage for the console's program-wide state, declared in its header.
 */
#include "console/globals.h"

namespace rln::console {

DesktopRect gDesktopRect;
bool gServiceRunning = false;
QString gShortDateFmt;
qint32 gHelpBase = 0;

} // namespace rln::console
