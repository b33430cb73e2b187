#include "views/windowapplication.h"

#include <QEvent>
#include <QPointer>
#include <QTimer>
#include <vector>

namespace rln {

namespace {

// The receivers of the events being handled on this thread, the outermost
// first: one entry for each nested delivery.
thread_local std::vector<QPointer<QObject>> t_handled;
// Objects whose deletion waits until none of their events is handled.
thread_local std::vector<QPointer<QObject>> t_held;

// Deletes the held objects that nothing handles any more, from a call of
// the event loop once the delivery that just ended is done. (Asked for again
// by deleteLater, the deletion would be dropped: Qt takes an object's second
// request for one already made.)
void releaseHeld()
{
    if (t_held.empty())
        return;
    std::vector<QPointer<QObject>> still;
    for (QPointer<QObject>& object : t_held) {
        if (!object)
            continue;
        if (WindowApplication::handling(object)) {
            still.push_back(object);
            continue;
        }
        QTimer::singleShot(0, [object] {
            if (!object)
                return;
            if (WindowApplication::handling(object))
                t_held.push_back(object);
            else
                delete object.data();
        });
    }
    t_held = std::move(still);
}

} // namespace

WindowApplication::WindowApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool WindowApplication::handling(const QObject* object)
{
    for (const QPointer<QObject>& receiver : t_handled)
        for (const QObject* at = receiver.data(); at; at = at->parent())
            if (at == object)
                return true;
    return false;
}

WindowApplication::Handling::Handling(QObject* object) { t_handled.emplace_back(object); }

WindowApplication::Handling::~Handling()
{
    t_handled.pop_back();
    releaseHeld();
}

bool WindowApplication::notify(QObject* receiver, QEvent* event)
{
    // Windows and their parts only: sockets, timers and the other objects
    // of the engine and its threads keep Qt's own rule.
    if (event->type() == QEvent::DeferredDelete && receiver->isWidgetType() && handling(receiver)) {
        t_held.emplace_back(receiver);
        return true;
    }
    const Handling delivery(receiver);
    return QApplication::notify(receiver, event);
}

} // namespace rln
