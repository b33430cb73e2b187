#pragma once
// Program-wide state of the console.
#include "data/common.h"

#include <QString>

namespace rln::console {

// The desktop's rectangle in pixels, taken at start-up.
extern DesktopRect gDesktopRect;
// The service program reports that it runs: the console then starts no
// heartbeat listener of its own and announces option changes to it.
extern bool gServiceRunning;
// The user's short-date pattern, read when the main window loads.
extern QString gShortDateFmt;
// The help context the save question carries: 100 once the main window has loaded.
extern qint32 gHelpBase;

} // namespace rln::console
