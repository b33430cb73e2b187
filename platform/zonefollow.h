#pragma once
// The system's time zone read once and followed, for the programs' start.
#include <QString>

namespace rln::platform::clock {

// Reads the system's time zone once and follows the changes of its file,
// rather than letting the C library look at the file for every local time it
// makes (as it does while TZ is unset). With TZ set, the zone it names stays
// and nothing is followed. Call on the program's thread once its application
// object exists: changes are seen by its event loop. zoneFile is for tests.
void followSystemZone(const QString& zoneFile = QStringLiteral("/etc/localtime"));
// Stops following; TZ is unset again.
void stopFollowingSystemZone();
// How often the followed zone was read (0 while not following).
int zoneReads();

} // namespace rln::platform::clock
