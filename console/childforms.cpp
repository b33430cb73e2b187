// The windows the main window opens and closes by name: the function
// dialogs, the schedule editor, the client directory, the data window and
// the graphs as child windows, and the options dialog, the relay editor,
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
#include <QCoreApplication>
#include <QLayout>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QScreen>
#include <QTimer>
#include <algorithm>

namespace rln {

namespace {

// The windows the console opens by name: how each is made, whether each
// opening makes another one, and whether the cascade restores it from
// minimised. Child windows live in the main window's area; the others are
// windows of their own.
struct WindowKind {
    QLatin1String name;
    QWidget* (*make)(frmMDIMain&);
    bool many = false;
    bool restoredByCascade = false;
};

const WindowKind kWindowKinds[] = {
    {QLatin1String("frmTimeChk"), [](frmMDIMain&) -> QWidget* { return newFunctionDialog(QStringLiteral("frmTimeChk")); }},
    {QLatin1String("frmRmtCmd"), [](frmMDIMain&) -> QWidget* { return newFunctionDialog(QStringLiteral("frmRmtCmd")); }},
    {QLatin1String("frmShutdown"), [](frmMDIMain&) -> QWidget* { return newFunctionDialog(QStringLiteral("frmShutdown")); }},
    {QLatin1String("frmWOL"), [](frmMDIMain&) -> QWidget* { return newFunctionDialog(QStringLiteral("frmWOL")); }},
    {QLatin1String("frmPing"), [](frmMDIMain&) -> QWidget* { return newFunctionDialog(QStringLiteral("frmPing")); }},
    {QLatin1String("frmSchedule"), [](frmMDIMain&) -> QWidget* { return new frmSchedule; }, false, true},
    {QLatin1String("frmClientDirectory"), [](frmMDIMain&) -> QWidget* { return new frmClientDirectory; }},
    {QLatin1String("frmDataList"), [](frmMDIMain&) -> QWidget* { return new frmDataList; }, false, true},
    {QLatin1String("frmGphClients"), [](frmMDIMain&) -> QWidget* { return new frmGphClients; }, true, true},
    {QLatin1String("frmGphDiff"), [](frmMDIMain&) -> QWidget* { return new frmGphDiff; }, false, true},
    {QLatin1String("frmGphDrift"), [](frmMDIMain&) -> QWidget* { return new frmGphDrift; }, false, true},
    {QLatin1String("frmGphHist"), [](frmMDIMain&) -> QWidget* { return new frmGphHist; }, false, true},
    {QLatin1String("frmRelaySetup"), [](frmMDIMain& m) -> QWidget* { return new frmRelaySetup(&m); }},
    {QLatin1String("frmOptions"),
     [](frmMDIMain& m) -> QWidget* {
         // The console's own message boxes carry the open screen's help base.
         console::gHelpBase = frmOptions::kHelpBase;
         return new frmOptions(&m);
     }},
    {QLatin1String("frmServerTest"), [](frmMDIMain& m) -> QWidget* { return new frmServerTest(&m); }},
    {QLatin1String("frmTip"), [](frmMDIMain& m) -> QWidget* { return new frmTip(&m); }},
};

const WindowKind* windowKind(const QString& name)
{
    for (const WindowKind& k : kWindowKinds)
        if (name == k.name)
            return &k;
    return nullptr;
}

// Marks a child window that is shown maximised whenever the area holds it
// whole, and the state the layout gave a child last.
constexpr char kKeepsMaximisedProperty[] = "rlnKeepsMaximised";
constexpr char kLayoutMaximisedProperty[] = "rlnLayoutMaximised";

} // namespace

const char* const frmMDIMain::kKeepsMaximised = kKeepsMaximisedProperty;
const char* const frmMDIMain::kLayoutMaximised = kLayoutMaximisedProperty;

bool frmMDIMain::restoredByCascade(const QWidget* w)
{
    const WindowKind* kind = windowKind(w->objectName());
    return kind && kind->restoredByCascade;
}

QWidget* frmMDIMain::form(const QString& name) const { return m_forms.value(name).data(); }

QWidget* frmMDIMain::loadForm(const QString& name)
{
    const WindowKind* kind = windowKind(name);
    if (!kind)
        return nullptr;
    if (!kind->many)
        if (QWidget* open = form(name))
            return open;
    QWidget* w = kind->make(*this);
    // What a function window's action stored as the current function is
    // what the panel shows and Start runs.
    if (auto* dialog = qobject_cast<FunctionDialog*>(w))
        connect(dialog, &FunctionDialog::functionStored, this, [this] {
            QTimer::singleShot(0, this, [this] {
                if (!m_unloaded)
                    show_stored_function();
            });
        });
    // Each opening of a window of which there are many is kept under a key of its own.
    adoptForm(kind->many ? name + QStringLiteral("#%1").arg(quintptr(w)) : name, w);
    return w;
}

quint64 frmMDIMain::requestUnderWay() const
{
    const Exchange* open = m_engine ? m_engine->exchanges().current() : nullptr;
    return open ? open->operatorRequest : 0;
}

QWidget* frmMDIMain::loadFormForOutput(const QString& name)
{
    if (QWidget* open = form(name))
        return open;
    const quint64 request = requestUnderWay();
    if (request != 0 && m_closedInRequest.value(name) == request)
        return nullptr;
    return loadForm(name);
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
    if (QWidget* w = form(name))
        closeForm(w);
}

void frmMDIMain::closeForm(QWidget* w)
{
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
    // Closed while a request of the operator's runs: that request's late
    // output opens it no more.
    if (const quint64 request = requestUnderWay())
        m_closedInRequest.insert(w->objectName(), request);
    // A function window stores its function as it closes (after this):
    // the panel shows it then.
    if (qobject_cast<FunctionDialog*>(w))
        QTimer::singleShot(0, this, [this] {
            if (!m_unloaded)
                show_stored_function();
        });
    // The Client List that saved the file closes inside this window: the
    // tree and the client box take the list as a return from a window of
    // its own did, not only at the next return from another window.
    if (w->objectName() == QLatin1String("frmClientDirectory") && !w->isWindow() && bClientsFileChg)
        requestActivation();
    // A child window's contents that closed by themselves (their own Close
    // button) take their frame with them; contents that refused to close
    // are still shown, and their frame stays. A tile gives its band back.
    // (A frame closed with its contents may be deleted before this runs.)
    if (auto* frame = qobject_cast<QMdiSubWindow*>(w->parentWidget()))
        QTimer::singleShot(0, this, [this, sub = QPointer<QMdiSubWindow>(frame), tile = liesTiled(frame)] {
            if (sub) {
                if (sub->widget() && !sub->widget()->isHidden())
                    return;
                sub->hide();
                sub->deleteLater();
            }
            giveBackRoom(tile);
        });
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

void frmMDIMain::showChild(QWidget* w, int state, const std::optional<QRect>& place)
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
        // The operator who maximises or restores a child decides whether it
        // keeps the area.
        // (A change to the state the layout set last is the layout's; an
        // activation is told as a state change too.)
        connect(sub, &QMdiSubWindow::windowStateChanged, sub, [sub](Qt::WindowStates before, Qt::WindowStates now) {
            if (!((before ^ now) & Qt::WindowMaximized))
                return;
            const bool maximised = now & Qt::WindowMaximized;
            const QVariant byLayout = sub->property(kLayoutMaximisedProperty);
            if (byLayout.isValid() && byLayout.toBool() == maximised)
                return;
            sub->setProperty(kKeepsMaximisedProperty, maximised);
        });
        // Contents that come to need more room (a longer text, a redrawn
        // graph) get it.
        sub->installEventFilter(this);
    }
    switch (state) {
    case 2:
        sub->setProperty(kKeepsMaximised, true);
        setMaximisedByLayout(sub, true);
        break;
    case 1: sub->showMinimized(); break;
    default: sub->show(); break;
    }
    // A new child opens at the size that shows its contents, as far as the
    // viewport holds it beside the others' scroll bars, never under its
    // least size (the area scrolls), and whole in view: where it was asked
    // to, or where it covers no title bar of the others if it can.
    if (opening && state == 0) {
        const QSize room = roomBeside(sub);
        const QSize least = leastSize(sub);
        QRect wanted(sub->pos(), sub->sizeHint().boundedTo(room).expandedTo(least));
        if (place) {
            wanted.moveTopLeft(place->topLeft());
            if (place->width() > 0)
                wanted.setWidth(qMax(least.width(), qMin(place->width(), room.width())));
        }
        sub->setGeometry(placeInView(sub, wanted, !place));
    }
    if (opening && state != 1)
        widenFor(sub);
    keepMaximisedWhole();
    if (state != 1)
        bringForward(sub);
}

void frmMDIMain::widenFor(QMdiSubWindow* sub)
{
    // With Data and Graphs off the window fits itself to the tree and the
    // panel and leaves the area a few pixels: a child opened there could
    // not be seen until the operator widened the window. Once, after that
    // fitting, the window grows by what the child's least width lacks, as
    // far as the screen holds it, and stays whole on the screen; elsewhere
    // an area too small for a child scrolls to it.
    if (!m_fittedToPanels || !isVisible() || isMinimized() || isMaximized() || isFullScreen())
        return;
    // A maximised child needs its contents' width; another its frame's too.
    const bool maximised = sub->isMaximized() || sub->property(kKeepsMaximised).toBool();
    const int least = maximised && sub->widget() ? sub->widget()->minimumSizeHint().width() : leastSize(sub).width();
    const QScreen* shown = screen();
    if (!shown)
        return;
    m_fittedToPanels = false;
    // (The panels beside the area take their share of a change as the
    // window lays itself out: what is still lacking is asked for again.)
    for (int round = 0; round < 3; ++round) {
        const int lacks = least - mdiArea->maximumViewportSize().width();
        const QRect screenRoom = shown->availableGeometry();
        QRect frame = frameGeometry();
        const int grow = qMin(lacks, screenRoom.width() - frame.width());
        if (grow <= 0)
            return;
        frame.setWidth(frame.width() + grow);
        if (frame.right() > screenRoom.right())
            frame.moveRight(screenRoom.right());
        frame.moveLeft(qMax(frame.left(), screenRoom.left()));
        if (frame.topLeft() != frameGeometry().topLeft())
            move(frame.topLeft());
        resize(width() + grow, height());
        // The area takes its new width before the child is placed in it.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        if (layout())
            layout()->activate();
    }
}

void frmMDIMain::showChildBehind(QWidget* w)
{
    if (subWindowOf(w))
        return;
    const QPointer<QMdiSubWindow> front = mdiArea->activeSubWindow();
    showChild(w, 0);
    QMdiSubWindow* sub = subWindowOf(w);
    if (!front || !front->isVisible() || !sub)
        return;
    bringForward(front);
    const QList<QMdiSubWindow*> subs = mdiArea->subWindowList(QMdiArea::StackingOrder);
    if (std::any_of(subs.begin(), subs.end(), [](const QMdiSubWindow* s) { return s->isVisible() && s->isMaximized(); })) {
        putBehindMaximised({sub});
        return;
    }
    // Among tiles or a cascade, where the area put it, it lay half under
    // the child in front and over the others' title bars: it goes to the
    // back and takes its place in the arrangement, the child in front
    // staying there.
    if (subs.first() != sub)
        sub->stackUnder(subs.first());
    arrangeChildren(m_nArrange);
}

void frmMDIMain::putBehindMaximised(const QList<QMdiSubWindow*>& opened)
{
    // Over a maximised child lies only what is brought up over it: the
    // others go behind it, arranged there as they lie once it is restored
    // or closed.
    QMdiSubWindow* maximised = nullptr;
    for (QMdiSubWindow* sub : mdiArea->subWindowList())
        if (sub->isVisible() && sub->isMaximized())
            maximised = sub;
    if (!maximised)
        return;
    for (QMdiSubWindow* sub : mdiArea->subWindowList(QMdiArea::StackingOrder))
        if (sub != maximised && opened.contains(sub))
            sub->stackUnder(maximised);
    arrangeBehind(maximised, m_nArrange);
}

void frmMDIMain::keepWhole(QMdiSubWindow* sub)
{
    if (!sub->isVisible() || sub->isMinimized())
        return;
    if (sub->isMaximized() || sub->property(kKeepsMaximised).toBool()) {
        keepMaximisedWhole();
        return;
    }
    const QSize least = leastSize(sub);
    if (sub->width() >= least.width() && sub->height() >= least.height())
        return;
    // A tile grown where it lies would cover the next: the tiles share the
    // area again, each its least at the least. (Where the area cannot hold
    // them whole, they run along it, which scrolls to them.)
    if (const int tiling = liesTiled(sub)) {
        giveBackRoom(tiling);
        if (sub->width() >= least.width() && sub->height() >= least.height())
            return;
    }
    sub->resize(sub->size().expandedTo(least));
}

void frmMDIMain::bringForward(QMdiSubWindow* sub)
{
    // In front and active, also over a maximised child, and in view.
    sub->raise();
    mdiArea->setActiveSubWindow(sub);
    bringIntoView(sub);
}

// ---------------------------------------------------------------------------
// The graph and data windows

void frmMDIMain::start_client_graph(const QString& field, qint16 keyType)
{
    auto* graph = static_cast<frmGphClients*>(loadForm(QStringLiteral("frmGphClients")));
    graph->bignore0 = true;
    graph->nKeyField = keyType;
    graph->sDataField = field;
    graph->myClients = &myClients();
    graph->myMain = this;
    showChild(graph, 0);
}

void frmMDIMain::start_option_graphs()
{
    COptions& o = data::gOptions();
    if (!o.GraphAutoSelect()) {
        const QStringList& fields = frmGphClients::fieldNames();
        // Every character opens a graph: one that is no hexadecimal digit
        // counts as 0, and a digit past the fields repeats the field before
        // it (none before the first).
        QString field;
        for (const QChar digit : o.GraphClientOpts()) {
            bool ok = false;
            int value = QString(digit).toInt(&ok, 16);
            if (!ok)
                value = 0;
            if (value < fields.size())
                field = fields[value];
            start_client_graph(field, o.ClientKeyType());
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
    // The graph and data windows open again in the old ones' places: the
    // child the operator works in (the schedule editor while a schedule
    // shows its next event) stays in front, and where that was one of
    // them, the one that takes its place.
    const QPointer<QMdiSubWindow> front = mdiArea->activeSubWindow();
    const auto kindOf = [](const QMdiSubWindow* sub) {
        const QWidget* w = sub ? sub->widget() : nullptr;
        if (!w)
            return QString();
        const auto* graph = qobject_cast<const frmGphClients*>(w);
        return graph ? w->objectName() + QLatin1Char(' ') + graph->sDataField : w->objectName();
    };
    const QString frontKind = kindOf(front);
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
    QMdiSubWindow* again = front && front->isVisible() ? front.data() : nullptr;
    for (QMdiSubWindow* sub : mdiArea->subWindowList())
        if (!again && sub->isVisible() && !frontKind.isEmpty() && kindOf(sub) == frontKind)
            again = sub;
    if (again)
        bringForward(again);
    // (Over a maximised dialog they floated where the area put them.)
    QList<QMdiSubWindow*> opened;
    for (QMdiSubWindow* sub : mdiArea->subWindowList()) {
        const QString name = sub->widget() ? sub->widget()->objectName() : QString();
        if (sub != again && sub->isVisible()
            && (name.startsWith(QLatin1String("frmGph")) || name.startsWith(QLatin1String("frmData"))))
            opened << sub;
    }
    putBehindMaximised(opened);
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
