#pragma once
// The application object of the programs that show windows. Handlers wait
// with events running (a service control, a send, a check of a client, a
// message box): the operator may close their window meanwhile, by its close
// box, Escape, Cancel or the main window's end. A window closed while one
// of its own events is still being handled, there or in one of its
// controls, is deleted only once that handling has returned: the code after
// a wait never finds its window, or any part of it, gone. Closing is not
// held up: the window hides and unloads as always, only its memory stays
// until the handler that still works in it returns.
#include <QApplication>

namespace rln {

class WindowApplication : public QApplication {
public:
    WindowApplication(int& argc, char** argv);

    bool notify(QObject* receiver, QEvent* event) override;

    // Whether an event of the object, or of anything inside it, is being
    // handled on this thread now.
    static bool handling(const QObject* object);

    // While it lives, the object counts as handled: each event's delivery
    // holds one, and code that works in a window without an event of that
    // window (a call from another window's handler) may hold one too.
    class Handling {
    public:
        explicit Handling(QObject* object);
        ~Handling();
        Handling(const Handling&) = delete;
        Handling& operator=(const Handling&) = delete;
    };
};

} // namespace rln
