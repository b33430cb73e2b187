#include "timeproto/enginehost.h"

namespace rln::timeproto {

EngineHost* gHostForm = nullptr;

void resetGlobals() { gHostForm = nullptr; }

} // namespace rln::timeproto
