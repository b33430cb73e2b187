#pragma once
// The records of the latest outcomes that the one-action dialogs wait on:
// the latest time check or time setting, the latest up (or ordinary)
// heartbeat and the latest down heartbeat. Each is created on first use; a
// dialog resets one (assigns a fresh record) before it sends.
#include "data/clients.h"

namespace rln::engine {

// sKey, nStatus (7 a check, the setting status, 100 a failure) and
// sglTimeDiffSec of the latest time check or time setting.
cClient& gLastTimeResult();
// sKey, sIPAddr, sMACaddr and dStatusDate of the latest heartbeats.
cClient& gLastHeartbeat();
cClient& gLastDownHeartbeat();

void resetLastResults();

} // namespace rln::engine
