#pragma once
// Filling a time-setting record from the time-reply interpreter's result.
#include "data/syncs.h"
#include "timeproto/nisttimeset.h"

namespace rln {

// The current local time, the server or client name, and the interpreter's
// SettingDifferenceSec and SettingStatus.
inline void Save_Setting(CSync& sync, const CNISTtimeset& timeset, const QString& server)
{
    sync.Save_Setting(timeset.SettingDifferenceSec(), timeset.SettingStatus(), server);
}

} // namespace rln
