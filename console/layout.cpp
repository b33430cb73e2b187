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
#include <QGroupBox>
#include <QLayout>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QScrollBar>

namespace rln {

namespace {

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

// Whether the arrangement restores this window's state first.
bool restoredByCascade(const QString& name)
{
    return name.startsWith(QLatin1String("frmGph")) || name == QLatin1String("frmDataList")
           || name == QLatin1String("frmSchedule");
}

} // namespace

int frmMDIMain::toPixels(double twips) { return int(std::lround(twips / kTwipsPerPixel)); }

double frmMDIMain::toTwips(int pixels) { return pixels * kTwipsPerPixel; }

int frmMDIMain::panelWidth(QWidget* panel) const { return m_panelTwips.value(panel, 0); }

void frmMDIMain::setPanelWidth(QWidget* panel, int twips)
{
    m_panelTwips[panel] = twips;
    placePanels();
}

double frmMDIMain::clientWidth() const { return toTwips(clientArea->width()); }

double frmMDIMain::clientHeight() const { return toTwips(clientArea->height()); }

double frmMDIMain::outerWidth() const { return toTwips(frameGeometry().width()); }

void frmMDIMain::setOuterWidth(double twips)
{
    const int frame = frameGeometry().width() - width();
    resize(qMax(1, toPixels(twips) - frame), height());
}

void frmMDIMain::placePanels()
{
    if (!clientArea)
        return;
    const int h = clientArea->height();
    int x = 0;
    for (QWidget* panel : {picTree, picControl, picCommand}) {
        if (panel->isHidden())
            continue;
        // Never narrower than what its laid-out contents need.
        const int w = qMax(toPixels(panelWidth(panel)), panel->layout() ? panel->sizeHint().width() : 0);
        panel->setGeometry(x, 0, w, h);
        x += w;
    }
    mdiArea->setGeometry(x, 0, qMax(0, clientArea->width() - x), h);
    layout_setting_frames();
}

void frmMDIMain::MDIForm_Resize()
{
    if (isMinimized() || !clientArea)
        return;
    const COptions& o = data::gOptions();
    ignoring([&] { setPanelWidth(picTree, m_nTreeWidth); });
    const int treePanel = panelWidth(picTree);
    ignoring([&] {
        trvClients->move(toPixels(60), toPixels(45));
        if (treePanel > 180)
            trvClients->resize(toPixels(treePanel - 180), trvClients->height());
    });
    ignoring([&] {
        if (clientHeight() > 180)
            trvClients->resize(trvClients->width(), toPixels(clientHeight() - 180));
    });
    ignoring([&] {
        HScroll1->move(toPixels(treePanel - toTwips(HScroll1->width())), toPixels(toTwips(trvClients->height()) + 25));
        HScroll1->setValue(int(roundHalfEven(treePanel)));
    });
    ignoring([&] {
        if (!((o.DisplayGraphData() || o.GraphOn()) && o.DisplayClientTree()))
            return;
        // The tree takes a third of what the operator changed. The window's
        // first layout is where that starts from (a third of the whole width
        // at every start made the tree, and the stored width, grow from one
        // start to the next), and a size the console gave the window for a
        // child is room for that child, not for the tree.
        const bool byConsole = m_fitSize.isValid() && size() == m_fitSize;
        if (m_lastClientWidth > 0 && !byConsole) {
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
        // Whatever moved the splitter for the operator sets his width; the
        // console giving a child room does not.
        if (!m_treeByConsole)
            m_operatorTreeWidth = m_nTreeWidth;
    });
    ignoring([&] { HScroll1->move(toPixels(m_nTreeWidth - toTwips(HScroll1->width())), HScroll1->y()); });
    ignoring([&] { setPanelWidth(picTree, m_nTreeWidth); });
    ignoring([&] {
        if (panelWidth(picTree) > 180)
            trvClients->resize(toPixels(panelWidth(picTree) - 180), trvClients->height());
    });
    arrangeChildren(m_nArrange);
}

// ---------------------------------------------------------------------------
// Arrangement of the child windows

void frmMDIMain::arrangeChildren(int arrangement)
{
    QList<QMdiSubWindow*> windows;
    for (QMdiSubWindow* sub : mdiArea->subWindowList()) {
        // A maximised child window keeps the whole area.
        if (sub->isMaximized())
            return;
        if (sub->isVisible() && !sub->isMinimized())
            windows << sub;
    }
    switch (arrangement) {
    case 0:
        mdiArea->cascadeSubWindows();
        return;
    case 1:
    case 2: {
        if (windows.isEmpty())
            return;
        const QRect area = mdiArea->viewport()->rect();
        const bool stacked = arrangement == 1; // one above the other, else side by side
        const int span = stacked ? area.height() : area.width();
        const int n = int(windows.size());
        // Equal shares; but the window the operator works in keeps what
        // shows its contents (within the area), and the others share the rest.
        QList<int> lengths;
        for (int i = 0; i < n; ++i)
            lengths << span * (i + 1) / n - span * i / n;
        const int working = int(windows.indexOf(m_workingChild.data()));
        if (working >= 0 && n > 1) {
            const QSize wants = windows[working]->sizeHint().expandedTo(windows[working]->minimumSizeHint());
            const int own = qMin(stacked ? wants.height() : wants.width(), span);
            if (own > lengths[working]) {
                const int rest = span - own;
                int other = 0;
                for (int i = 0; i < n; ++i) {
                    if (i == working) {
                        lengths[i] = own;
                        continue;
                    }
                    lengths[i] = rest * (other + 1) / (n - 1) - rest * other / (n - 1);
                    ++other;
                }
            }
        }
        int at = 0;
        for (int i = 0; i < n; ++i) {
            windows[i]->setGeometry(stacked ? QRect(0, at, area.width(), lengths[i])
                                            : QRect(at, 0, lengths[i], area.height()));
            at += lengths[i];
        }
        return;
    }
    default:
        return; // no such arrangement here
    }
}

void frmMDIMain::set_child_windowstate(int state)
{
    for (QWidget* w : childForms()) {
        if (!restoredByCascade(w->objectName()))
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

void frmMDIMain::arrange_cascade()
{
    set_child_windowstate(0);
    arrangeChildren(0);
    m_nArrange = 0;
}

void frmMDIMain::arrange_tile_horizontal()
{
    arrangeChildren(1);
    m_nArrange = 1;
}

void frmMDIMain::arrange_tile_vertical()
{
    arrangeChildren(2);
    m_nArrange = 2;
}

void frmMDIMain::mnuWindowsArrange_Click(int index)
{
    switch (index) {
    case 0: arrange_cascade(); break;
    case 1: arrange_tile_horizontal(); break;
    case 2: arrange_tile_vertical(); break;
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
        const double width = (o.DisplayClientTree() ? panelWidth(picTree) : 0)
                             + (o.DisplayControlPanel() ? panelWidth(picControl) : 0) + 50;
        setOuterWidth(width);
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
    calc_layout_width();
}

} // namespace rln
