// The child area's scroll bars, paging by the viewport.
#include "console/childarea.h"

#include <QAbstractScrollArea>
#include <QEvent>

namespace rln::console {

ViewPagedBar::ViewPagedBar(Qt::Orientation orientation, QAbstractScrollArea& area)
    : QScrollBar(orientation), m_viewport(area.viewport())
{
    // The viewport's size changes as the other bar comes and goes.
    m_viewport->installEventFilter(this);
}

void ViewPagedBar::sliderChange(SliderChange change)
{
    QScrollBar::sliderChange(change);
    // The area sets its own page step with every range it works out.
    if (change == SliderStepsChange || change == SliderRangeChange)
        pageByView();
}

bool ViewPagedBar::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_viewport && event->type() == QEvent::Resize)
        pageByView();
    return QScrollBar::eventFilter(watched, event);
}

void ViewPagedBar::pageByView()
{
    if (!m_viewport)
        return;
    const QSize view = m_viewport->size();
    const int length = orientation() == Qt::Horizontal ? view.width() : view.height();
    // (Setting it comes back here once, and finds it set.)
    if (length > 0 && pageStep() != length)
        setPageStep(length);
}

void pageByView(QAbstractScrollArea& area)
{
    area.setHorizontalScrollBar(new ViewPagedBar(Qt::Horizontal, area));
    area.setVerticalScrollBar(new ViewPagedBar(Qt::Vertical, area));
}

} // namespace rln::console
