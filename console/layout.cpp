// The layout of the main window: the panels on its left edge, the tree
// panel's width and its splitter, the arrangement of the child windows and
// the View and Windows menus.
#include "console/clienttreewidget.h"
#include "console/mainengine.h"
#include "console/mainwindow.h"
#include "data/globals.h"
#include "data/options.h"
#include "data/value.h"

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QGroupBox>
#include <QLayout>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QScopeGuard>
#include <QScrollArea>
#include <QScrollBar>
#include <QSplitter>
#include <QStyle>
#include <QStyleOptionTitleBar>
#include <algorithm>

namespace rln {

namespace {

// How far in from the frame's sides a child window lays out its title bar.
constexpr int kTitleBarBorder = 4;

// Layout steps ignore a value a control refuses and go on.
template <typename F>
void ignoring(F&& f)
{
    try {
        f();
    } catch (const std::exception& e) {
        data::takeError(e);
        data::gErr.clear();
    }
}

constexpr double kTwipsPerPixel = 15.0;

// Lengths along one line that give each window at least its least length
// and share the rest equally; where the line is too short for the least
// lengths together, each gets its least and the whole is longer.
QList<int> shareLine(int span, const QList<int>& least)
{
    const int n = int(least.size());
    QList<bool> atLeast(n, false);
    int free = n;
    int rest = span;
    // A window whose least length is more than an equal share of what the
    // others leave takes its least; the others share again.
    for (bool again = true; again && free > 0;) {
        again = false;
        const int share = rest / free;
        for (int i = 0; i < n; ++i)
            if (!atLeast[i] && least[i] > share) {
                atLeast[i] = true;
                rest -= least[i];
                --free;
                again = true;
            }
    }
    QList<int> lengths(n);
    int k = 0;
    for (int i = 0; i < n; ++i) {
        if (atLeast[i]) {
            lengths[i] = least[i];
            continue;
        }
        lengths[i] = qMax(0, rest) * (k + 1) / free - qMax(0, rest) * k / free;
        ++k;
    }
    return lengths;
}

} // namespace

int frmMDIMain::toPixels(double twips) { return int(std::lround(twips / kTwipsPerPixel)); }

double frmMDIMain::toTwips(int pixels) { return pixels * kTwipsPerPixel; }

int frmMDIMain::panelWidth(QWidget* panel) const
{
    if (panel == picTree)
        return m_nTreeWidth;
    return int(roundHalfEven(toTwips(panel->width())));
}

double frmMDIMain::clientWidth() const { return toTwips(clientArea->width()); }

double frmMDIMain::clientHeight() const { return toTwips(clientArea->height()); }

double frmMDIMain::outerWidth() const { return toTwips(frameGeometry().width()); }

void frmMDIMain::setOuterWidth(double twips)
{
    // The window's least size follows the panels shown just now.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    if (layout())
        layout()->activate();
    const int frame = frameGeometry().width() - width();
    resize(qMax(1, toPixels(twips) - frame), height());
}

QSize frmMDIMain::leastSize(const QMdiSubWindow* sub)
{
    // The contents' least size in the frame; the frame's own least size
    // (its title bar's buttons) where that is more.
    QSize least = sub->minimumSizeHint();
    if (const QWidget* contents = sub->widget()) {
        const int frame = sub->style()->pixelMetric(QStyle::PM_MdiSubWindowFrameWidth, nullptr, sub);
        const int title = sub->style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, sub);
        least = least.expandedTo(contents->minimumSizeHint() + QSize(2 * frame, title + frame));
    }
    // The title bar holds the caption whole, in the font the frame paints it
    // with (the platform's title bar font, bold while active), in the bar
    // the frame lays out 4 px in from each side.
    QStyleOptionTitleBar title;
    title.initFrom(sub);
    title.text = sub->windowTitle();
    title.titleBarFlags = sub->windowFlags();
    title.subControls = QStyle::SC_All;
    title.rect = QRect(0, 0, least.width() - 2 * kTitleBarBorder,
                       sub->style()->pixelMetric(QStyle::PM_TitleBarHeight, &title, sub));
    const QRect label = sub->style()->subControlRect(QStyle::CC_TitleBar, &title, QStyle::SC_TitleBarLabel, sub);
    QFont bold = QApplication::font("QMdiSubWindowTitleBar");
    bold.setBold(true);
    const int needs = QFontMetrics(bold).horizontalAdvance(title.text) + 4;
    least.rwidth() += qMax(0, needs - label.width());
    return least;
}

void frmMDIMain::placePanels()
{
    if (!clientArea)
        return;
    fitPanelWidths();
    applyTreeWidth();
    layout_setting_frames();
}

void frmMDIMain::applyTreeWidth()
{
    if (picTree->isHidden())
        return;
    const QList<int> sizes = clientArea->sizes();
    const int room = sizes.size() == 2 && sizes[0] + sizes[1] > 0 ? sizes[0] + sizes[1]
                                                                  : clientArea->width() - clientArea->handleWidth();
    if (room <= 0)
        return; // not laid out yet: the first resize gives it its width
    const int tree = toPixels(m_nTreeWidth);
    if (sizes.value(0) != tree)
        clientArea->setSizes({tree, qMax(0, room - tree)});
}

void frmMDIMain::MDIForm_Resize()
{
    if (isMinimized() || !clientArea)
        return;
    const COptions& o = data::gOptions();
    ignoring([&] { applyTreeWidth(); });
    ignoring([&] { HScroll1->setValue(int(roundHalfEven(m_nTreeWidth))); });
    ignoring([&] {
        if (!((o.DisplayGraphData() || o.GraphOn()) && o.DisplayClientTree()))
            return;
        // The tree takes a third of what the window's width changed by. The
        // window's first layout is where that starts from: a third of the
        // whole width at every start made the tree, and the stored width,
        // grow from one start to the next.
        if (m_lastClientWidth > 0) {
            const double grown = HScroll1->value() + roundHalfEven((clientWidth() - m_lastClientWidth) / 3.0);
            if (grown >= HScroll1->minimum() && grown <= HScroll1->maximum())
                HScroll1->setValue(int(grown));
        }
        if (panelWidth(picTree) + panelWidth(picControl) + 200 > outerWidth())
            HScroll1->setValue(int(roundHalfEven(0.66 * HScroll1->value())));
    });
    m_lastClientWidth = roundHalfEven(clientWidth());
    if (!o.DisplayOneAct())
        arrangeChildren(m_nArrange);
}

void frmMDIMain::HScroll1_Change()
{
    ignoring([&] {
        if (HScroll1->value() > 100)
            m_nTreeWidth = HScroll1->value();
    });
    ignoring([&] { applyTreeWidth(); });
    arrangeChildren(m_nArrange);
}

// ---------------------------------------------------------------------------
// Arrangement of the child windows

void frmMDIMain::arrangeChildren(int arrangement, bool asked)
{
    if (arrangement < 0 || arrangement > 2)
        return; // no such arrangement here
    // The children from the back to the front: a cascade lays them out in
    // this order, the tiles from the front (the platform's order), so that
    // the child in front lies at the area's corner.
    QList<QMdiSubWindow*> windows;
    for (QMdiSubWindow* sub : mdiArea->subWindowList(QMdiArea::StackingOrder)) {
        if (!sub->isVisible() || sub->isMinimized())
            continue;
        // A maximised child keeps the whole area until the operator asks for
        // all of them to be arranged.
        if (sub->isMaximized() && !asked)
            return;
        windows << sub;
    }
    // Restoring a child makes it the active one: the active one stays.
    QMdiSubWindow* active = mdiArea->activeSubWindow();
    for (QMdiSubWindow* sub : std::as_const(windows))
        if (sub->isMaximized()) {
            setMaximisedByLayout(sub, false);
            sub->setProperty(kKeepsMaximised, false);
        }
    if (active && active != mdiArea->activeSubWindow())
        mdiArea->setActiveSubWindow(active);
    if (windows.isEmpty())
        return;
    // The child that ends in front: the active one, else the one in front now.
    QMdiSubWindow* front = windows.contains(active) ? active : windows.last();
    windows.move(windows.indexOf(front), windows.size() - 1);
    // An arrangement starts at the area's top-left corner, wherever the
    // area was scrolled to: at the scroll bars' zero the children placed
    // from the viewport's corner leave no empty band above or left of them.
    // The view stays there: the child in front lies in it.
    mdiArea->horizontalScrollBar()->setValue(0);
    mdiArea->verticalScrollBar()->setValue(0);
    layOutChildren(windows, arrangement);
    bringForward(front);
}

void frmMDIMain::arrangeBehind(QMdiSubWindow* maximised, int arrangement)
{
    if (arrangement < 0 || arrangement > 2)
        return;
    QList<QMdiSubWindow*> behind;
    for (QMdiSubWindow* sub : mdiArea->subWindowList(QMdiArea::StackingOrder)) {
        if (sub == maximised)
            break;
        if (sub->isVisible() && !sub->isMinimized() && !sub->isMaximized())
            behind << sub;
    }
    if (behind.isEmpty())
        return;
    // (The area does not scroll while a child keeps it maximised: the
    // viewport's corner is the area's.)
    layOutChildren(behind, arrangement);
    // A cascade raised them in their order: they go back under the
    // maximised child in that order.
    for (QMdiSubWindow* sub : std::as_const(behind))
        sub->stackUnder(maximised);
}

void frmMDIMain::layOutChildren(QList<QMdiSubWindow*> windows, int arrangement)
{
    const QSize area = mdiArea->maximumViewportSize();
    const int bar = mdiArea->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, mdiArea);
    const int n = int(windows.size());
    QList<QSize> least;
    for (QMdiSubWindow* sub : std::as_const(windows))
        least << leastSize(sub);
    if (arrangement == 0) {
        // Each a title bar's height further in, at the size that shows its
        // contents as far as the area holds it, never under its least. The
        // child in front comes last, over no one's title bar.
        const int step = mdiArea->style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, windows.first());
        for (int i = 0; i < n; ++i) {
            const QPoint at(i * step, i * step);
            const QSize room = (area - QSize(at.x(), at.y())).expandedTo(QSize(0, 0));
            windows[i]->setGeometry(QRect(at, windows[i]->sizeHint().boundedTo(room).expandedTo(least[i])));
            windows[i]->raise();
        }
        return;
    }
    const bool stacked = arrangement == 1; // one above the other, else side by side
    // Tiled, the child in front comes first.
    std::reverse(windows.begin(), windows.end());
    std::reverse(least.begin(), least.end());
    QList<int> along;
    int acrossLeast = 0;
    for (const QSize& l : std::as_const(least)) {
        along << (stacked ? l.height() : l.width());
        acrossLeast = qMax(acrossLeast, stacked ? l.width() : l.height());
    }
    const int span = stacked ? area.height() : area.width();
    int across = stacked ? area.width() : area.height();
    const QList<int> lengths = shareLine(span, along);
    int total = 0;
    for (int l : lengths)
        total += l;
    // Where the line is longer than the area, its scroll bar takes room across.
    if (total > span)
        across -= bar;
    int at = 0;
    for (int i = 0; i < n; ++i) {
        const int wide = qMax(across, stacked ? least[i].width() : least[i].height());
        windows[i]->setGeometry(stacked ? QRect(0, at, wide, lengths[i]) : QRect(at, 0, lengths[i], wide));
        at += lengths[i];
    }
}

void frmMDIMain::bringIntoView(QMdiSubWindow* sub)
{
    if (!sub->isVisible() || sub->isMinimized() || sub->isMaximized())
        return;
    const QList<QMdiSubWindow*> subs = mdiArea->subWindowList();
    if (std::any_of(subs.begin(), subs.end(), [](const QMdiSubWindow* s) { return s->isVisible() && s->isMaximized(); })) {
        // Over a maximised child the area shows no scroll bars: the child
        // brought up is placed inside it. The others stay where they lie,
        // behind the maximised one.
        const QRect shown = mdiArea->viewport()->rect();
        const QRect frame = sub->geometry();
        const QPoint at(qMax(shown.left(), qMin(frame.left(), shown.right() + 1 - frame.width())),
                        qMax(shown.top(), qMin(frame.top(), shown.bottom() + 1 - frame.height())));
        if (at != frame.topLeft())
            sub->move(at);
        return;
    }
    QScrollBar* across = mdiArea->horizontalScrollBar();
    QScrollBar* down = mdiArea->verticalScrollBar();
    // What the viewport shows once the scroll bars that the children need
    // are in place (the area shows and hides them a moment later).
    QSize shown = mdiArea->maximumViewportSize();
    if (down->maximum() > down->minimum())
        shown.rwidth() -= down->sizeHint().width();
    if (across->maximum() > across->minimum())
        shown.rheight() -= across->sizeHint().height();
    // How far to scroll along one side: the child's start (its title bar,
    // its caption) into view first, then as much of the rest as fits.
    const auto scrollBy = [](int start, int length, int room) {
        if (start < 0)
            return start;
        const int over = start + length - room;
        return over > 0 ? qMin(over, start) : 0;
    };
    const QRect frame = sub->geometry();
    across->setValue(across->value() + scrollBy(frame.x(), frame.width(), shown.width()));
    down->setValue(down->value() + scrollBy(frame.y(), frame.height(), shown.height()));
}

void frmMDIMain::giveBackRoom()
{
    QList<QMdiSubWindow*> shown;
    QRect all;
    bool maximised = false;
    for (QMdiSubWindow* sub : mdiArea->subWindowList(QMdiArea::StackingOrder)) {
        if (!sub->isVisible() || sub->isMinimized())
            continue;
        shown << sub;
        all |= sub->geometry();
        maximised = maximised || sub->isMaximized();
    }
    if (shown.isEmpty())
        return;
    // The band above or left of all the children, as far as the area
    // scrolls: the room of a child that closed at the corner.
    const QPoint band(qMax(0, all.left() + mdiArea->horizontalScrollBar()->value() - mdiArea->horizontalScrollBar()->minimum()),
                      qMax(0, all.top() + mdiArea->verticalScrollBar()->value() - mdiArea->verticalScrollBar()->minimum()));
    if (!maximised && !band.isNull())
        for (QMdiSubWindow* sub : std::as_const(shown))
            sub->move(sub->pos() - band);
    QMdiSubWindow* active = mdiArea->activeSubWindow();
    bringForward(shown.contains(active) ? active : shown.last());
}

void frmMDIMain::setMaximisedByLayout(QMdiSubWindow* sub, bool maximised)
{
    sub->setProperty(kLayoutMaximised, maximised);
    if (maximised)
        sub->showMaximized();
    else
        sub->showNormal();
}

void frmMDIMain::keepMaximisedWhole()
{
    const QSize area = mdiArea->maximumViewportSize();
    for (QMdiSubWindow* sub : mdiArea->subWindowList()) {
        if (!sub->isVisible() || sub->isMinimized() || !sub->property(kKeepsMaximised).toBool() || !sub->widget())
            continue;
        const QSize least = sub->widget()->minimumSizeHint();
        const bool fits = area.width() >= least.width() && area.height() >= least.height();
        if (sub->isMaximized() && !fits) {
            // Squeezed, it would cut its contents: it is shown whole, at
            // its least size, and the area scrolls.
            setMaximisedByLayout(sub, false);
            sub->setGeometry(QRect(QPoint(0, 0), sub->sizeHint().boundedTo(area).expandedTo(leastSize(sub))));
        } else if (!sub->isMaximized() && fits) {
            setMaximisedByLayout(sub, true);
        }
    }
}

void frmMDIMain::set_child_windowstate(int state)
{
    for (QWidget* w : childForms()) {
        if (!restoredByCascade(w))
            continue;
        QMdiSubWindow* sub = subWindowOf(w);
        if (!sub)
            continue;
        switch (state) {
        case 1: sub->showMinimized(); break;
        case 2: sub->showMaximized(); break;
        default: sub->showNormal(); break;
        }
    }
}

void frmMDIMain::arrange_cascade(bool asked)
{
    set_child_windowstate(0);
    arrangeChildren(0, asked);
    m_nArrange = 0;
}

void frmMDIMain::arrange_tile_horizontal(bool asked)
{
    arrangeChildren(1, asked);
    m_nArrange = 1;
}

void frmMDIMain::arrange_tile_vertical(bool asked)
{
    arrangeChildren(2, asked);
    m_nArrange = 2;
}

void frmMDIMain::mnuWindowsArrange_Click(int index, bool asked)
{
    switch (index) {
    case 0: arrange_cascade(asked); break;
    case 1: arrange_tile_horizontal(asked); break;
    case 2: arrange_tile_vertical(asked); break;
    default: return;
    }
    for (int i = 0; i < mnuWindowsArrange.size(); ++i)
        mnuWindowsArrange[i]->setChecked(i == index);
}

void frmMDIMain::calc_layout_width()
{
    ignoring([&] {
        const COptions& o = data::gOptions();
        if (isMinimized() || isMaximized() || o.DisplayGraphData() || o.GraphOn())
            return;
        // The splitter's handle stands between the tree and the rest.
        const double width = (o.DisplayClientTree() ? panelWidth(picTree) + toTwips(clientArea->handleWidth()) : 0)
                             + (o.DisplayControlPanel() ? panelWidth(picControl) : 0) + 50;
        setOuterWidth(width);
        // The area is left a few pixels: the next child that opens widens it.
        m_fittedToPanels = true;
    });
}

// ---------------------------------------------------------------------------
// The View menu

void frmMDIMain::mnuViewClientOnly_Click()
{
    COptions& o = data::gOptions();
    mnuViewClientOnly->setChecked(true);
    picTree->show();
    mnuViewClientAll->setChecked(false);
    mnuViewClientNone->setChecked(false);
    o.setDisplayCliViewAll(mnuViewClientAll->isChecked());
    o.setDisplayClientTree(true);
    o.setChanged(true);
    placePanels();
    arrangeChildren(m_nArrange);
    RefreshClientTree();
    if (o.DisplayOneAct()) {
        o.setDisplayOneAct(false);
        bResetPanel = true;
        bResetTree = true;
        MDIForm_Activate();
    }
}

void frmMDIMain::mnuViewClientNone_Click()
{
    mnuViewClientNone->setChecked(true);
    mnuViewClientOnly->setChecked(false);
    mnuViewClientAll->setChecked(false);
    data::gOptions().setDisplayOneAct(true);
    MDIForm_Activate();
}

void frmMDIMain::mnuViewControl_Click()
{
    COptions& o = data::gOptions();
    mnuViewControl->setChecked(!mnuViewControl->isChecked());
    // The one-action layout loads no control panel: shown there, it shows
    // what is stored, and opens no window for it.
    if (mnuViewControl->isChecked() && o.DisplayOneAct()) {
        m_panelRefresh = true;
        const auto done = qScopeGuard([this] { m_panelRefresh = false; });
        init_control_panel(true);
    }
    picControl->setVisible(mnuViewControl->isChecked());
    o.setDisplayControlPanel(mnuViewControl->isChecked());
    o.setChanged(true);
    placePanels();
    arrangeChildren(m_nArrange);
}

void frmMDIMain::mnuviewData_Click()
{
    COptions& o = data::gOptions();
    mnuviewData->setChecked(!mnuviewData->isChecked());
    if (mnuviewData->isChecked()) {
        cmdData_Click();
    } else {
        unloadForm(QStringLiteral("frmDataList"));
        o.setDisplayGraphData(false);
        o.setChanged(true);
    }
    calc_layout_width();
}

void frmMDIMain::mnuviewGraphs_Click()
{
    COptions& o = data::gOptions();
    mnuviewGraphs->setChecked(!mnuviewGraphs->isChecked());
    if (mnuviewGraphs->isChecked()) {
        o.setGraphOn(true);
    } else {
        o.setGraphOn(false);
        o.setChanged(true);
    }
    redraw_and_arrange();
    // Graphs the operator turned on come up in front, in their order, the
    // first one active, and are arranged with the others (a maximised
    // dialog among them) from the area's corner, as View Data's log.
    if (mnuviewGraphs->isChecked()) {
        QList<QMdiSubWindow*> graphs;
        for (QMdiSubWindow* sub : mdiArea->subWindowList(QMdiArea::CreationOrder))
            if (sub->isVisible() && sub->widget() && sub->widget()->objectName().startsWith(QLatin1String("frmGph")))
                graphs.prepend(sub);
        for (QMdiSubWindow* graph : std::as_const(graphs))
            bringForward(graph);
        if (!graphs.isEmpty())
            mnuWindowsArrange_Click(m_nArrange, true);
    }
    calc_layout_width();
}

} // namespace rln
