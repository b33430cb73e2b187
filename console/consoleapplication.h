#pragma once
// The console program's application object: a window application (handlers
// that wait keep their windows, views/windowapplication.h) whose handlers'
// escaping errors are shown in the error box, the program going on, as the
// error handlers of the windows do. The benchmarks that build the console's
// windows run on it too, so that what it adds to each event is in their
// figures.
#include "console/commonroutines.h"
#include "data/globals.h"
#include "views/windowapplication.h"

#include <exception>

namespace rln::console {

class ConsoleApplication : public WindowApplication {
public:
    using WindowApplication::WindowApplication;
    bool notify(QObject* receiver, QEvent* event) override
    {
        try {
            return WindowApplication::notify(receiver, event);
        } catch (const std::exception& e) {
            rln::data::takeError(e);
            rln::fcnErrorHandler();
            rln::data::gErr.clear();
            return false;
        }
    }
};

} // namespace rln::console
