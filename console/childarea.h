#pragma once
// The scroll bars of the main window's child area. QMdiArea gives each bar
// the whole width (height) of its children as its page step: the slider
// then looks far longer than the part of the children in view, so that it
// seems to stand at the wrong end, and a press beside it scrolls a whole
// width, to the other end. These bars page by the viewport, as a
// QScrollArea's do: the slider is as long as the share in view and stands
// where the view stands, and a press beside it scrolls one view.
#include <QPointer>
#include <QScrollBar>

class QAbstractScrollArea;

namespace rln::console {

class ViewPagedBar : public QScrollBar {
    Q_OBJECT
public:
    ViewPagedBar(Qt::Orientation orientation, QAbstractScrollArea& area);

protected:
    void sliderChange(SliderChange change) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The viewport's length along the bar, as the page step.
    void pageByView();
    QPointer<QWidget> m_viewport;
};

// Gives the area bars that page by its viewport.
void pageByView(QAbstractScrollArea& area);

} // namespace rln::console
