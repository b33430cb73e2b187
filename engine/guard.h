#pragma once
// A step whose failure is skipped: the pending error is cleared and the next
// step runs. The engine's members that reach the client records, the sockets
// and the program's screen take their steps so, one failing step costing
// only itself.
#include "data/globals.h"

#include <exception>

namespace rln::engine {

template <typename Body>
void guarded(Body&& body)
{
    try {
        body();
    } catch (const std::exception&) {
        data::gErr.clear();
    }
}

} // namespace rln::engine
