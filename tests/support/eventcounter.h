#pragma once
// Counts the events of one type that reach an object (paints, pointer
// changes), for tests of how often a window does something.
#include <QEvent>
#include <QObject>

namespace rln::test {

class EventCounter : public QObject {
public:
    EventCounter(QObject* watched, QEvent::Type type) : m_type(type) { watched->installEventFilter(this); }
    int count = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == m_type)
            ++count;
        return false;
    }

private:
    QEvent::Type m_type;
};

} // namespace rln::test
