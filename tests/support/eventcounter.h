#pragma once
// Counts the events of one type that reach an object (paints, pointer
// changes), for tests of how often a window does something; or calls back
// on each, for a test that must look at the moment it comes.
#include <QEvent>
#include <QObject>

#include <functional>

namespace rln::test {

class EventCounter : public QObject {
public:
    EventCounter(QObject* watched, QEvent::Type type) : m_type(type) { watched->installEventFilter(this); }
    int count = 0;
    std::function<void()> seen;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == m_type) {
            ++count;
            if (seen)
                seen();
        }
        return false;
    }

private:
    QEvent::Type m_type;
};

} // namespace rln::test
