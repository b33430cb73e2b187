// The windows the main window opens and closes by name: the function
// dialogs, the schedule editor, the data window and the graphs as child
// windows, and the options dialog, the relay editor, the client directory,
// the client test window and the tips as windows of their own. One window of
// each name at a time, except the client value graphs, of which each opening
// makes a new one.
#include "console/clienttest.h"
#include "console/clienttreewidget.h"
#include "console/globals.h"
#include "console/mainengine.h"
#include "console/tips.h"
#include "console/mainwindow.h"
#include "data/globals.h"
#include "data/options.h"
#include "data/value.h"
#include "dialogs/functiondialogs.h"
#include "dialogs/optionsdialog.h"
#include "dialogs/relaysetup.h"
#include "dialogs/scheduleeditor.h"
#include "views/clientdirectory.h"
#include "views/datalist.h"
#include "views/graphwindows.h"

#include <QAction>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QScreen>
#include <QScrollBar>
#include <QTimer>

namespace rln {

QWidget* frmMDIMain::form(const QString& name) const { return m_forms.value(name).data(); }

QWidget* frmMDIMain::loadForm(const QString& name)
{
    if (QWidget* open = form(name))
        return open;
    QWidget* w = nullptr;
    if (functionDialogNames().contains(name))
        w = newFunctionDialog(name);
    else if (name == QLatin1String("frmSchedule"))
        w = new frmSchedule;
    else if (name == QLatin1String("frmDataList"))
        w = new frmDataList;
    else if (name == QLatin1String("frmGphDiff"))
        w = new frmGphDiff;
    else if (name == QLatin1String("frmGphDrift"))
        w = new frmGphDrift;
    else if (name == QLatin1String("frmGphHist"))
        w = new frmGphHist;
    else if (name == QLatin1String("frmRelaySetup"))
        w = new frmRelaySetup(this);
    else if (name == QLatin1String("frmOptions")) {
        w = new frmOptions(this);
        // The console's own message boxes carry the open screen's help base.
        console::gHelpBase = frmOptions::kHelpBase;
    }
    else if (name == QLatin1String("frmClientDirectory"))
        w = new frmClientDirectory(this);
    else if (name == QLatin1String("frmServerTest"))
        w = new frmServerTest(this);
    else if (name == QLatin1String("frmTip"))
        w = new frmTip(this);
    if (!w)
        return nullptr;
    adoptForm(name, w);
    return w;
}

void frmMDIMain::adoptForm(const QString& key, QWidget* w)
{
    // Closing a window unloads it: the next use makes a fresh one.
    w->setAttribute(Qt::WA_DeleteOnClose);
    w->installEventFilter(this);
    m_forms.insert(key, w);
}

void frmMDIMain::unloadForm(const QString& name)
{
    QWidget* w = form(name);
    if (!w)
        return;
    if (QMdiSubWindow* sub = subWindowOf(w))
        sub->close();
    else
        w->close();
}

void frmMDIMain::formClosed(QWidget* w)
{
    for (auto it = m_forms.begin(); it != m_forms.end(); ++it)
        if (it.value() == w) {
            m_forms.erase(it);
            break;
        }
    // The room a child took is given back once it is gone (hidden, it no
    // longer counts).
    if (!m_closing && !m_unloaded)
        QTimer::singleShot(0, this, [this] { fitChildren(); });
}

QMdiSubWindow* frmMDIMain::subWindowOf(QWidget* w) const
{
    if (!w)
        return nullptr;
    for (QMdiSubWindow* sub : mdiArea->subWindowList())
        if (sub->widget() == w && !sub->isHidden())
            return sub;
    return nullptr;
}

QList<QWidget*> frmMDIMain::childForms() const
{
    QList<QWidget*> list;
    // A closed child window is hidden until it is deleted: it counts no more.
    for (QMdiSubWindow* sub : mdiArea->subWindowList())
        if (sub->widget() && !sub->isHidden())
            list << sub->widget();
    return list;
}

void frmMDIMain::showChild(QWidget* w, int state)
{
    QMdiSubWindow* sub = nullptr;
    for (QMdiSubWindow* s : mdiArea->subWindowList())
        if (s->widget() == w)
            sub = s;
    const bool opening = !sub;
    if (!sub) {
        sub = mdiArea->addSubWindow(w);
        sub->setAttribute(Qt::WA_DeleteOnClose);
        // A child with a picture of its own (the function dialogs) shows it;
        // the others show the program's.
        sub->setWindowIcon(w->testAttribute(Qt::WA_SetWindowIcon) ? w->windowIcon() : windowIcon());
    }
    switch (state) {
    case 2: sub->showMaximized(); break;
    case 1: sub->showMinimized(); break;
    default: sub->show(); break;
    }
    // A new child opens at the size that shows its contents, as far as the
    // area holds it.
    if (opening && state == 0 && !sub->isMaximized())
        sub->resize(sub->sizeHint().boundedTo(mdiArea->viewport()->size()).expandedTo(sub->minimumSizeHint()));
    mdiArea->setActiveSubWindow(sub);
    // A window opened after the load is the one the operator asked for;
    // graphs come in batches of the options' choosing.
    if (m_activations > 0 && !qobject_cast<GraphWindow*>(w))
        m_workingChild = sub;
    if (state != 1)
        fitChildren();
}

QMdiSubWindow* frmMDIMain::workingChild() const { return m_workingChild.data(); }

void frmMDIMain::setWorkingChild(QMdiSubWindow* sub) { m_workingChild = sub; }

void frmMDIMain::fitChildren()
{
    if (!isVisible() || isMaximized() || isFullScreen() || isMinimized() || !m_operatorSize.isValid())
        return;
    // The least size of the most demanding open child, and the widest of
    // the widths that show the children's contents.
    QSize need(0, 0);
    int shows = 0;
    for (QMdiSubWindow* sub : mdiArea->subWindowList()) {
        if (sub->isHidden() || sub->isMinimized() || !sub->widget())
            continue;
        const QSize least = sub->isMaximized() ? sub->widget()->minimumSizeHint() : sub->minimumSizeHint();
        const QSize wants = sub->isMaximized() ? sub->widget()->sizeHint() : sub->sizeHint();
        need = need.expandedTo(least);
        shows = qMax(shows, qMax(wants.width(), least.width()));
    }
    // The area the children have in the operator's layout: the one they have
    // now, less what the tree gave and the window grew for them.
    const bool tree = !picTree->isHidden();
    const int treeNow = tree ? picTree->width() : 0;
    const int treeOwn = tree ? toPixels(m_operatorTreeWidth) : 0;
    // (The panels may leave less than nothing: the area is not taken from
    // the children's frame, which stops at zero.)
    const int frame = 2 * mdiArea->frameWidth();
    const QSize area = QSize(clientArea->width() - mdiArea->x() - frame, clientArea->height() - frame)
                       + QSize(treeNow - treeOwn, 0) + (m_operatorSize - size());
    const int wider = qMax(0, need.width() - area.width());
    const int taller = qMax(0, need.height() - area.height());
    // The tree gives way first, for the children to show their contents: it
    // keeps what shows its own texts, a quarter of its width and at least
    // 1500 twips (the operator can widen it again). The window grows only
    // for what a child cannot do without.
    int treeGives = 0;
    if (tree && qMax(wider, shows - area.width()) > 0) {
        const int texts = trvClients->columnWidth(0) + 2 * trvClients->frameWidth()
                          + (trvClients->verticalScrollBar()->isVisible() ? trvClients->verticalScrollBar()->width() : 0)
                          + toPixels(180);
        const double least = qMin(double(m_operatorTreeWidth), std::max({1500.0, m_operatorTreeWidth / 4.0, toTwips(texts)}));
        treeGives = qBound(0, qMax(wider, shows - area.width()), treeOwn - toPixels(least));
    }
    const int treeWidth = treeGives > 0 ? int(roundHalfEven(m_operatorTreeWidth - toTwips(treeGives))) : m_operatorTreeWidth;
    if (tree && treeWidth != m_nTreeWidth) {
        m_treeByConsole = true;
        HScroll1->setValue(treeWidth);
        m_treeByConsole = false;
        placePanels();
    }
    // Then the window grows, within the screen.
    QSize wanted = m_operatorSize + QSize(qMax(0, wider - treeGives), taller);
    const QRect outer = frameGeometry();
    const QSize edges = outer.size() - size();
    if (const QScreen* s = screen())
        wanted = wanted.boundedTo(s->availableGeometry().size() - edges);
    wanted = wanted.expandedTo(m_operatorSize);
    if (wanted == size())
        return;
    m_fitSize = wanted;
    resize(wanted);
    // A grown window stays on the screen.
    if (const QScreen* s = screen()) {
        const QRect room = s->availableGeometry();
        const QSize whole = wanted + edges;
        const int left = qBound(room.left(), outer.left(), room.left() + room.width() - whole.width());
        const int top = qBound(room.top(), outer.top(), room.top() + room.height() - whole.height());
        if (left != outer.left() || top != outer.top())
            move(left, top);
    }
}

// ---------------------------------------------------------------------------
// The graph and data windows

void frmMDIMain::start_client_graph(const QString& field, qint16 keyType)
{
    auto* graph = new frmGphClients;
    graph->bignore0 = true;
    graph->nKeyField = keyType;
    graph->sDataField = field;
    graph->myClients = &myClients();
    graph->myMain = this;
    // Each opening is a window of its own: kept under a key of its own.
    adoptForm(QStringLiteral("frmGphClients#%1").arg(quintptr(graph)), graph);
    showChild(graph, 0);
}

void frmMDIMain::start_option_graphs()
{
    COptions& o = data::gOptions();
    if (!o.GraphAutoSelect()) {
        const QStringList& fields = frmGphClients::fieldNames();
        for (const QChar digit : o.GraphClientOpts()) {
            bool ok = false;
            const int field = QString(digit).toInt(&ok, 16);
            // A character that names no field opens nothing.
            if (!ok || field >= fields.size()) {
                trace(QStringLiteral("GraphClientOpts: no client field ") + digit);
                continue;
            }
            start_client_graph(fields[field], o.ClientKeyType());
        }
        for (const auto& [on, name] : {std::pair{o.GraphDriftOn(), QStringLiteral("frmGphDrift")},
                                       std::pair{o.GraphDifferenceOn(), QStringLiteral("frmGphDiff")}}) {
            if (!on)
                continue;
            auto* graph = static_cast<frmGphSyncs*>(loadForm(name));
            graph->mySyncs = &mySyncs();
            graph->myMain = this;
            showChild(graph, 0);
        }
        if (o.GraphHistOn()) {
            auto* graph = static_cast<frmGphHist*>(loadForm(QStringLiteral("frmGphHist")));
            graph->myClients = &myClients();
            graph->sIP = m_cboClientsCtl.text();
            graph->myMain = this;
            showChild(graph, 0);
        }
    }
    mnuviewGraphs->setChecked(o.GraphOn());
}

void frmMDIMain::start_function_graphs(const QString& function)
{
    QStringList fields;
    if (function == QLatin1String("H") || function == QLatin1String("P"))
        fields = {QStringLiteral("lContactDelaymsec"), QStringLiteral("nContactCount")};
    else if (function == QLatin1String("T"))
        fields = {QStringLiteral("sglTimeDiffSec"), QStringLiteral("dLastChecked")};
    else if (function == QLatin1String("S") || function == QLatin1String("F"))
        fields = {QStringLiteral("uLastSettingDiff"), QStringLiteral("uAccuracy")};
    else if (function == QLatin1String("C") || function == QLatin1String("X"))
        fields = {QStringLiteral("nContactCount")};
    for (const QString& field : std::as_const(fields))
        start_client_graph(field, data::gOptions().ClientKeyType());
}

void frmMDIMain::show_data_view()
{
    const COptions& o = data::gOptions();
    if (o.DisplayGraphData())
        m_engine->show_data_list();
    else
        unloadForm(QStringLiteral("frmDataList"));
    mnuviewData->setChecked(o.DisplayGraphData());
}

void frmMDIMain::redraw_and_arrange()
{
    const COptions& o = data::gOptions();
    unload_graph_forms();
    if (o.GraphOn()) {
        if (o.GraphAutoSelect()) {
            start_function_graphs(o.ControlFunction());
        } else {
            start_option_graphs();
            redraw_client_forms();
        }
    }
    show_data_view();
    mnuWindowsArrange_Click(m_nArrange);
}

// The one place where the results of a run reach the graph and data windows:
// the engine calls it when a run on one client ends and when the poll of all
// clients has ended.
void frmMDIMain::redraw_client_forms()
{
    if (bCboChanged)
        update_start_client(m_cboClientsCtl.text());
    QList<QPointer<QWidget>> open;
    for (const auto& f : std::as_const(m_forms))
        open << f;
    for (const QPointer<QWidget>& w : std::as_const(open)) {
        if (!w)
            continue;
        if (auto* graph = qobject_cast<GraphWindow*>(w.data())) {
            graph->sIP = m_cboClientsCtl.text();
            graph->myClients = &myClients();
            graph->redraw();
        } else if (auto* data = qobject_cast<frmDataList*>(w.data())) {
            data->redraw();
        }
    }
}

void frmMDIMain::cmdRefreshGph_Click()
{
    if (mnuViewClientAll->isChecked())
        List_all(data::gOptions().DomainName());
    redraw_client_forms();
}

void frmMDIMain::closeDataWindow() { unloadForm(QStringLiteral("frmDataList")); }

void frmMDIMain::setDataWindowChecked(bool checked) { mnuviewData->setChecked(checked); }

bool frmMDIMain::clientViewAllChecked() const { return mnuViewClientAll->isChecked(); }

} // namespace rln
