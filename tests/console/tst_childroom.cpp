// The child windows' room under a window manager: the console's main window
// in this process on a private X display (Xvfb, 1280x800 or the size
// RLN_SCREEN names) with openbox, driven where the operator drives it by
// the mouse (xdotool): the close boxes of the children of a narrow window
// all in view and each closing its child; a tile closed by its close box
// giving its band back to the others, the view left where it was, and so
// one maximised and closed by the menu bar's close box; the
// Client List moved, narrowed and closed, opening again where it was left
// (a stored place out of view brought into view); a row of the Client List
// edited, its dialog closed by OK and by Escape, every child left where it
// lay, and in the Sched mode opened over the list or from the tree's menu
// and closed by OK, Cancel or Escape, the children and the view left where
// they were; the options opened by the Options menu in the Manual and the
// Sched mode and closed by OK, Cancel or Escape, the children and the view
// left where they were, in their order with the same child active (but the
// schedule editor the Sched mode shows again after OK); a start on a small
// place and the window widened by the window manager, no child changing
// its state; the Time Check closed by its close box in the Sched
// mode staying closed through the main window's returns and an edit; and
// the control panel of a small window scrolled by the wheel to its last
// button.
// RLN_SHOTS=<folder> keeps a picture of the screen in each scene.
#include "consolefixture.h"
#include "xsession.h"

#include "console/clienttreewidget.h"
#include "data/conversion.h"
#include "data/settingsstore.h"
#include "data/syncs.h"
#include "dialogs/functiondialogs.h"
#include "dialogs/optionsdialog.h"
#include "engine/timeobj.h"
#include "support/columnfit.h"
#include "support/layoutcheck.h"
#include "support/recorders.h"
#include "support/testmain.h"
#include "views/clientdirectory.h"
#include "views/clientedit.h"
#include "views/datalist.h"
#include "views/graphwindows.h"

#include <QAbstractButton>
#include <QDir>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QLineEdit>
#include <QMenu>
#include <QMap>
#include <QMenuBar>
#include <QMdiArea>
#include <QMouseEvent>
#include <QMdiSubWindow>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollBar>
#include <QStyleOption>
#include <QTimer>
#include <QTest>

using namespace rln;

namespace {

// Started before the application, which shows its windows on its display.
test::XSession* gX = nullptr;
QString gWhyNot;

// A child's title bar and its window manager take a moment after a click.
constexpr int kSettleMs = 10000;

QList<QMdiSubWindow*> shown(const QMdiArea* area)
{
    QList<QMdiSubWindow*> out;
    for (const QMdiSubWindow* sub : test::shownChildren(area))
        out << const_cast<QMdiSubWindow*>(sub);
    return out;
}

// A child's close box on the screen.
QPoint closeBoxOnScreen(const QMdiSubWindow* sub) { return sub->mapToGlobal(test::closeBox(sub).center()); }

// Why a child's close box cannot be clicked where it is drawn: it is not
// whole in the viewport, or another child lies over it.
QString closeBoxFault(const QMdiArea* area, const QMdiSubWindow* sub)
{
    if (const QString out = test::notWholeInView(area, sub); !out.isEmpty())
        return out;
    const QPoint at = closeBoxOnScreen(sub);
    QWidget* under = QApplication::widgetAt(at);
    while (under && !qobject_cast<QMdiSubWindow*>(under))
        under = under->parentWidget();
    if (under != sub)
        return QStringLiteral("the close box of \"%1\" lies under %2")
            .arg(sub->windowTitle(), under ? QStringLiteral("\"%1\"").arg(under->windowTitle()) : QStringLiteral("nothing of the area"));
    return {};
}

// The children wholly in the viewport.
QList<QMdiSubWindow*> wholeInView(const QMdiArea* area)
{
    QList<QMdiSubWindow*> out;
    for (QMdiSubWindow* sub : shown(area))
        if (area->viewport()->rect().contains(sub->geometry()))
            out << sub;
    return out;
}

// A picture of the screen, for looking at by eye.
void picture(const QString& scene)
{
    const QString folder = qEnvironmentVariable("RLN_SHOTS");
    if (folder.isEmpty())
        return;
    QDir().mkpath(folder);
    QApplication::primaryScreen()->grabWindow(0).save(
        QStringLiteral("%1/childroom %2 %3 %4.png")
            .arg(folder, QString::fromLatin1(QTest::currentTestFunction()), QString::fromLatin1(QTest::currentDataTag()), scene)
            .replace(QLatin1Char(':'), QLatin1Char('-')));
}

// The faults left once the room has settled (a window manager and a click
// take a moment).
QStringList settled(const std::function<QStringList()>& faultsNow) { return test::settledFaults(faultsNow, kSettleMs); }

// The left button pressed at one point of the screen and let go at another.
void drag(const QPoint& from, const QPoint& to)
{
    const auto xdotool = [](const QStringList& args) { gX->run(QStringLiteral("xdotool"), args); };
    xdotool({QStringLiteral("mousemove"), QStringLiteral("--sync"), QString::number(from.x()), QString::number(from.y()),
             QStringLiteral("mousedown"), QStringLiteral("1")});
    // In steps, as a hand moves it.
    for (int step = 1; step <= 4; ++step) {
        const QPoint at = from + (to - from) * step / 4;
        xdotool({QStringLiteral("mousemove"), QStringLiteral("--sync"), QString::number(at.x()), QString::number(at.y())});
        QTest::qWait(50);
    }
    xdotool({QStringLiteral("mouseup"), QStringLiteral("1")});
}

// The pointer moved over a widget to a point of the screen; whether the
// application has seen it get there. (By way of
// another point, each move seen: a title bar that slid under a pointer
// standing still does not know which of its buttons lies under it, and
// the application drops a move to where it saw the pointer last.)
bool pointAt(QWidget* target, const QPoint& at)
{
    test::PointerWatch watch;
    const QPoint by = target->mapToGlobal(target->rect().center());
    for (const QPoint& to : {by == at ? at + QPoint(0, 4) : by, at}) {
        gX->run(QStringLiteral("xdotool"),
                {QStringLiteral("mousemove"), QStringLiteral("--sync"), QString::number(to.x()), QString::number(to.y())});
        if (!QTest::qWaitFor([&] { return watch.seen == to; }, kSettleMs))
            return false;
    }
    return true;
}

// Two presses of the operator, not one double click: the second comes
// after the double-click time (a title bar takes a double click on its
// close box for none, and a mode's button for a start of the mode). The
// time of the last press, and a wait until that time has passed.
QElapsedTimer gLastPress;
void waitOutTheDoubleClickTime()
{
    if (gLastPress.isValid())
        QTest::qWait(int(qMax<qint64>(0, QApplication::doubleClickInterval() + 100 - gLastPress.elapsed())));
}

// The pointer at a point of a widget, and the left button clicked there.
bool clickOn(QWidget* target, const QPoint& at)
{
    waitOutTheDoubleClickTime();
    if (!pointAt(target, at))
        return false;
    gX->run(QStringLiteral("xdotool"), {QStringLiteral("click"), QStringLiteral("1")});
    gLastPress.start();
    return true;
}

// A stored setting of the Client List, in pixels.
int directorySetting(const QString& item)
{
    return qRound(GetSetting(data::gProgramTitle, QStringLiteral("Settings"), QStringLiteral("frmClientDirectory") + item)
                      .toDouble()
                  / 15.0);
}

// Each shown child's place in the area's own coordinates (its frame in the
// viewport moved by the scroll bars' values), by its title.
QMap<QString, QRect> childPlaces(const QMdiArea* area)
{
    const QPoint scrolled(area->horizontalScrollBar()->value(), area->verticalScrollBar()->value());
    QMap<QString, QRect> places;
    for (const QMdiSubWindow* sub : test::shownChildren(area))
        places.insert(sub->windowTitle(), sub->geometry().translated(scrolled));
    return places;
}

// Where the children lie now that did not lie so before, one line each.
QStringList movedChildren(const QMap<QString, QRect>& before, const QMap<QString, QRect>& now)
{
    const auto text = [](const QRect& r) {
        return QStringLiteral("%1,%2 %3").arg(r.x()).arg(r.y()).arg(test::sizeText(r.size()));
    };
    QStringList moved;
    for (auto it = before.begin(); it != before.end(); ++it)
        if (!now.contains(it.key()))
            moved << QStringLiteral("\"%1\" is gone").arg(it.key());
        else if (now.value(it.key()) != it.value())
            moved << QStringLiteral("\"%1\" lay at %2, lies at %3")
                         .arg(it.key(), text(it.value()), text(now.value(it.key())));
    for (auto it = now.begin(); it != now.end(); ++it)
        if (!before.contains(it.key()))
            moved << QStringLiteral("\"%1\" came up at %2").arg(it.key(), text(it.value()));
    return moved;
}

// Where the area's two scroll bars stand.
QPoint barsOf(const QMdiArea* area) { return {area->horizontalScrollBar()->value(), area->verticalScrollBar()->value()}; }

// The shown children's titles from the back to the front, and last the
// active one's.
QStringList stackingOf(const QMdiArea* area)
{
    QStringList titles;
    for (const QMdiSubWindow* sub : test::shownChildren(area))
        titles << sub->windowTitle();
    const QMdiSubWindow* active = area->activeSubWindow();
    titles << QStringLiteral("active: %1").arg(active ? active->windowTitle() : QStringLiteral("none"));
    return titles;
}

// The stacking told as a fault where it is not the one expected.
QStringList stackingChanges(const QStringList& expected, const QMdiArea* area)
{
    const QStringList now = stackingOf(area);
    if (now == expected)
        return {};
    return {QStringLiteral("the children should lie from the back to the front as %1, lie as %2")
                .arg(expected.join(QStringLiteral(", ")), now.join(QStringLiteral(", ")))};
}

// Each shown child's state by its title: normal, minimised or maximised.
QMap<QString, QString> statesOf(const QMdiArea* area)
{
    QMap<QString, QString> states;
    for (const QMdiSubWindow* sub : area->subWindowList())
        if (sub->isVisible())
            states.insert(sub->windowTitle(), sub->isMaximized()   ? QStringLiteral("maximised")
                                              : sub->isMinimized() ? QStringLiteral("minimised")
                                                                   : QStringLiteral("normal"));
    return states;
}

// What moved in the room since the children lay at their places and the
// scroll bars stood at theirs, one line each.
QStringList roomChanges(const QMap<QString, QRect>& before, QPoint barsBefore, const QMdiArea* area)
{
    QStringList moved = movedChildren(before, childPlaces(area));
    if (const QPoint now = barsOf(area); now != barsBefore)
        moved << QStringLiteral("the scroll bars stood at %1,%2, stand at %3,%4")
                     .arg(barsBefore.x()).arg(barsBefore.y()).arg(now.x()).arg(now.y());
    return moved;
}

// The schedule's searches so far, seen by their trace lines.
int searchesIn(const test::TraceCapture& trace)
{
    return int(trace.lines().filter(QStringLiteral("Time interval till next setting")).size());
}

// A window of ours in front, the focus in it.
bool inFront(const QWidget* w)
{
    return w && w->isVisible() && QGuiApplication::focusWindow() == w->windowHandle() && gX->active() == w->winId();
}

// "Edit Client" up in front, the focus in it.
bool editClientInFront()
{
    return inFront(qobject_cast<frmClientEdit*>(QApplication::activeModalWidget()));
}

// A row of the Client List double-clicked, as two clicks of the hand.
void doubleClickARow(frmClientDirectory* directory, int row)
{
    const QRect rect = directory->ListView1->visualRect(directory->ListView1->rowIndex(row));
    clickOn(directory->ListView1->viewport(), directory->ListView1->viewport()->mapToGlobal(rect.center()));
    gX->run(QStringLiteral("xdotool"), {QStringLiteral("click"), QStringLiteral("1")});
}

// What the operator sees: the window with the focus and the children.
QString sceneOf(const QMdiArea* area)
{
    const QWindow* focus = QGuiApplication::focusWindow();
    QString seen = QStringLiteral(": the focus on \"%1\"").arg(focus ? focus->title() : QString());
    for (const QMdiSubWindow* sub : test::shownChildren(area))
        seen += QStringLiteral(", \"%1\" at %2,%3 %4%5")
                    .arg(sub->windowTitle())
                    .arg(sub->x())
                    .arg(sub->y())
                    .arg(test::sizeText(sub->size()), sub->isMaximized() ? QStringLiteral(" maximised") : QString());
    return seen;
}

// The operator's steps one after the other, each once its moment has come,
// run from whichever event loop turns: in the Sched mode the schedule's
// wait holds the test's own loop below it. A step that does not come in
// time ends the run with a fault; at the end the schedule's wait ends, and
// the test's loop with it.
class OperatorSteps {
public:
    struct Step {
        QString name;
        std::function<bool()> ready;
        std::function<void()> act;
    };

    explicit OperatorSteps(QList<Step> steps) : m_steps(std::move(steps))
    {
        m_timer.setInterval(20);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { tick(); });
        m_timer.start();
        m_since.start();
    }

    bool done() const { return m_done; }
    QStringList faults;
    // What the operator sees, told with a step that did not come.
    std::function<QString()> scene;

private:
    void tick()
    {
        if (m_busy || m_done)
            return;
        if (m_at < m_steps.size() && !m_steps[m_at].ready()) {
            if (m_since.elapsed() < 120000)
                return;
            faults << QStringLiteral("the moment to %1 did not come%2").arg(m_steps[m_at].name, scene ? scene() : QString());
            m_at = int(m_steps.size());
        }
        if (m_at < m_steps.size()) {
            m_busy = true;
            m_steps[m_at++].act();
            m_busy = false;
            m_since.restart();
            return;
        }
        m_done = true;
        m_timer.stop();
        engine::gTimeObj().EndRunningWaits();
    }

    QList<Step> m_steps;
    int m_at = 0;
    bool m_busy = false;
    bool m_done = false;
    QTimer m_timer;
    QElapsedTimer m_since;
};

} // namespace

class ChildRoomTest : public QObject {
    Q_OBJECT

    static COptions options()
    {
        COptions o = test::returningUserOptions();
        o.setControlFunction(QStringLiteral("-"));
        o.setScheduleFileName(platform::besideProgram(QStringLiteral("events.txt")));
        return o;
    }

    // The main window's layout as the last run stored it: places and sizes
    // in pixels (stored in twips), "Arrange" as it stands.
    static void storeMainWindow(std::initializer_list<std::pair<const char*, int>> items)
    {
        for (const auto& [item, value] : items)
            SaveSetting(data::gProgramTitle, QStringLiteral("Settings"), QStringLiteral("frmMDIMain") + QLatin1String(item),
                        QString::number(QLatin1String(item) == QLatin1String("Arrange") ? value : value * 15));
    }

    // The graphs of the current settings, the time difference and the drift.
    static void graphsOn(COptions& o)
    {
        o.setGraphOn(true);
        o.setGraphClientOpts(QStringLiteral("0"));
        o.setGraphDifferenceOn(true);
        o.setGraphDriftOn(true);
    }

    // A mode with the Time Check, its log and the time check's own two
    // graphs.
    static COptions timeCheckWithItsGraphs(qint16 mode)
    {
        COptions o = options();
        o.setSettingMode(mode);
        o.setControlFunction(QStringLiteral("T"));
        o.setDisplayGraphData(true);
        graphsOn(o);
        o.setGraphAutoSelect(true);
        return o;
    }

    // The main window shown, activated, of the inside size given (none:
    // the first start's).
    static frmMDIMain* start(test::ConsoleFixture& f, const COptions& o, QSize size = {})
    {
        frmMDIMain& w = f.open(o);
        if (size.isValid())
            w.resize(size);
        w.show();
        if (!QTest::qWaitForWindowExposed(&w) || !QTest::qWaitFor([&w] { return w.activationCount() >= 1; }, 20000))
            return nullptr;
        w.activateWindow();
        return &w;
    }

    // The main window opened, shown and taken through the operator's steps
    // (in the Sched mode the schedule's wait runs them); the faults met.
    static QStringList runSteps(test::ConsoleFixture& f, const COptions& o, frmMDIMain*& w, OperatorSteps*& steps,
                                const QList<OperatorSteps::Step>& list)
    {
        OperatorSteps operatorSteps(list);
        steps = &operatorSteps;
        operatorSteps.scene = [&] { return sceneOf(w->mdiArea); };
        w = &f.open(o);
        w->show();
        if (!QTest::qWaitFor([&] { return operatorSteps.done(); }, 600000))
            operatorSteps.faults << QStringLiteral("the steps did not end");
        return operatorSteps.faults;
    }

    // Clicks a child's close box where the screen shows it; whether the
    // child closed.
    static bool closeByItsBox(frmMDIMain& w, QMdiSubWindow* sub) { return closeByClick(w, sub, sub, closeBoxOnScreen(sub)); }

    // Clicks the close box that the main window's menu bar shows for its
    // maximised child; whether the child closed.
    static bool closeFromTheMenuBar(frmMDIMain& w, QMdiSubWindow* sub)
    {
        QWidget* controls = w.menuBar()->cornerWidget(Qt::TopRightCorner);
        if (!controls || !QTest::qWaitFor([controls] { return controls->isVisible(); }, kSettleMs))
            return false;
        QStyleOptionComplex option;
        option.initFrom(controls);
        option.subControls = QStyle::SC_MdiMinButton | QStyle::SC_MdiNormalButton | QStyle::SC_MdiCloseButton;
        const QRect box = controls->style()->subControlRect(QStyle::CC_MdiControls, &option, QStyle::SC_MdiCloseButton, controls);
        return closeByClick(w, sub, controls, controls->mapToGlobal(box.center()));
    }

    // A click at a point of the screen; whether the child closed.
    static bool closeByClick(frmMDIMain& w, QMdiSubWindow* sub, QWidget* target, const QPoint& at)
    {
        const QPointer<QMdiSubWindow> closing = sub;
        const bool clicked = clickOn(target, at);
        const bool ok = clicked && QTest::qWaitFor([&] { return !closing || !closing->isVisible(); }, kSettleMs);
        return ok && QTest::qWaitFor([&] { return !shown(w.mdiArea).contains(sub); }, kSettleMs);
    }

    // An item of the Windows menu by its keys (v: Tile Vertically, h: Tile
    // Horizontally); whether the menu came up and closed again (it closes
    // as it runs the item).
    static bool arrangeByKeys(frmMDIMain* w, const QString& item)
    {
        gX->keys({QStringLiteral("alt+w")});
        if (!QTest::qWaitFor([w] { return w->mnuWindows->isVisible(); }, kSettleMs))
            return false;
        gX->keys({item});
        return QTest::qWaitFor([w] { return !w->mnuWindows->isVisible(); }, kSettleMs);
    }
    static bool tileVerticallyByKeys(frmMDIMain* w) { return arrangeByKeys(w, QStringLiteral("v")); }

private slots:
    void initTestCase()
    {
        if (!gX)
            QSKIP(qPrintable(gWhyNot));
        QString why;
        QVERIFY2(gX->startWindowManager(&why), qPrintable(why));
        const QRect screen = QGuiApplication::primaryScreen()->geometry();
        qInfo("screen %dx%d", screen.width(), screen.height());
    }

    void init()
    {
        test::resetState();
        console::resetGlobals();
        QFile::remove(settingsFilePath(QStringLiteral("Rallion")));
        test::writeClientList({{QStringLiteral("module2"), test::loopback(2), 1, QString()},
                               {QStringLiteral("scripted"), test::loopback(5), 1, QString()},
                               {QStringLiteral("asleep"), test::loopback(9), 1, QString()}});
        QFile events(platform::besideProgram(QStringLiteral("events.txt")));
        QVERIFY(events.open(QIODevice::WriteOnly | QIODevice::Truncate));
        events.write("\"M-F\",#23:50:00#,\"<all>\",\"Check time\",\"\",#FALSE#\r\n");
    }

    // ---- a narrow window ----

    // Graphs on and the schedule editor open in a main window 923 px wide,
    // in each arrangement: every child's close box lies in view, over no
    // other child, and a click on it closes its child; the ones left are
    // the same again, down to the last.
    void closeBoxesOfANarrowWindow_data()
    {
        QTest::addColumn<int>("arrangement");
        QTest::newRow("cascade") << 0;
        QTest::newRow("tiled horizontally") << 1;
        QTest::newRow("tiled vertically") << 2;
    }
    void closeBoxesOfANarrowWindow()
    {
        QFETCH(int, arrangement);
        // The window as the operator left it: 923 px wide, the tree 265 px.
        storeMainWindow({{"Width", 923}, {"Height", 643}, {"TreeWidth", 265}});
        test::ConsoleFixture f;
        COptions o = options();
        graphsOn(o);
        frmMDIMain* w = start(f, o);
        QVERIFY(w);
        QCOMPARE(w->width(), 923);
        w->load_schedule_file();
        w->mnuWindowsArrange[arrangement]->trigger();
        QCOMPARE(shown(w->mdiArea).size(), 4);

        QStringList faults;
        for (int round = 1; !shown(w->mdiArea).isEmpty(); ++round) {
            const QStringList left = settled([&] {
                QStringList now;
                for (QMdiSubWindow* sub : shown(w->mdiArea))
                    if (const QString fault = closeBoxFault(w->mdiArea, sub); !fault.isEmpty())
                        now << fault;
                return now;
            });
            picture(QStringLiteral("round %1").arg(round));
            for (const QString& fault : left)
                faults << QStringLiteral("round %1: %2").arg(round).arg(fault);
            QList<QMdiSubWindow*> others = shown(w->mdiArea);
            QMdiSubWindow* next = others.takeLast();
            const QString title = next->windowTitle();
            if (!closeByItsBox(*w, next)) {
                faults << QStringLiteral("round %1: a click on the close box of \"%2\" did not close it").arg(round).arg(title);
                break;
            }
            // The others take its room before the next close box is looked
            // for: they lie in the order they lay, and tiles fill the area.
            faults << settled([&] {
                QStringList now;
                if (shown(w->mdiArea) != others) {
                    QStringList was, is;
                    for (const QMdiSubWindow* sub : std::as_const(others))
                        was << sub->windowTitle();
                    for (const QMdiSubWindow* sub : shown(w->mdiArea))
                        is << sub->windowTitle();
                    now << QStringLiteral("the children left lie in the order %1, not %2")
                               .arg(is.join(QStringLiteral(", ")), was.join(QStringLiteral(", ")));
                }
                QRect all;
                for (const QMdiSubWindow* sub : std::as_const(others))
                    all |= sub->geometry();
                if (arrangement != 0 && !others.isEmpty() && all != w->mdiArea->viewport()->rect())
                    now << QStringLiteral("the tiles left span %1,%2 %3, not the viewport")
                               .arg(all.x())
                               .arg(all.y())
                               .arg(test::sizeText(all.size()));
                if (arrangement != 0)
                    now << test::tileGaps(w->mdiArea) + test::overlaps(w->mdiArea);
                return now;
            });
        }
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QStringLiteral("\n  "))));
    }

    // ---- a tile closed ----

    // Tiles closed by their close boxes, one after the other: the ones left
    // take the closed one's band (no gap among them, no empty band before
    // them, none over another; where they all fit, they fill the viewport),
    // the view stays where it was (what was whole in view stays so), and
    // the child in front is the active one, in view. With many graphs the
    // tiles run past the area, which the operator scrolled by its arrow.
    void tileClosedByItsCloseBox_data()
    {
        QTest::addColumn<int>("arrangement");
        QTest::addColumn<int>("graphs");
        QTest::newRow("tiled horizontally, all held") << 1 << 2;
        QTest::newRow("tiled vertically, all held") << 2 << 2;
        QTest::newRow("tiled horizontally, scrolled") << 1 << 12;
        QTest::newRow("tiled vertically, scrolled") << 2 << 12;
    }
    void tileClosedByItsCloseBox()
    {
        QFETCH(int, arrangement);
        QFETCH(int, graphs);
        test::ConsoleFixture f;
        frmMDIMain* w = start(f, options());
        QVERIFY(w);
        w->optCntrlFuncButtons[1]->click();
        QVERIFY(w->actionForm());
        for (int graph = 0; graph < graphs; ++graph)
            w->start_client_graph(graph % 2 ? QStringLiteral("dLastChecked") : QStringLiteral("sglTimeDiffSec"), 0);
        w->cmdData->click();
        w->mnuWindowsArrange[arrangement]->trigger();
        const bool scrolled = graphs > 2;
        QScrollBar* bar = arrangement == 2 ? w->mdiArea->horizontalScrollBar() : w->mdiArea->verticalScrollBar();
        if (scrolled) {
            QTRY_VERIFY2(bar->isVisible() && bar->maximum() > bar->minimum(), "the tiles do not run past the area");
            // The operator scrolls a few steps along the tiles.
            for (int click = 0; click < 3; ++click) {
                const int before = bar->value();
                QVERIFY(clickOn(bar, bar->mapToGlobal(test::barPart(bar, QStyle::SC_ScrollBarAddLine).center())));
                QTRY_VERIFY(bar->value() > before);
            }
        } else {
            QTRY_VERIFY(test::tileGaps(w->mdiArea).isEmpty() && test::overlaps(w->mdiArea).isEmpty());
        }
        picture(QStringLiteral("tiled"));

        QStringList faults;
        // The log first, where it is in view, then a graph in view.
        for (const QString& kind : {QStringLiteral("frmDataList"), QStringLiteral("frmGph")}) {
            QMdiSubWindow* closing = nullptr;
            const QList<QMdiSubWindow*> before = wholeInView(w->mdiArea);
            for (QMdiSubWindow* sub : before)
                if (!closing && sub->widget() && sub->widget()->objectName().startsWith(kind))
                    closing = sub;
            if (!closing) {
                for (QMdiSubWindow* sub : before)
                    if (!closing && sub->widget() && sub->widget()->objectName().startsWith(QLatin1String("frmGph")))
                        closing = sub;
            }
            QVERIFY2(closing, "no tile to close lies in view");
            const QString title = closing->windowTitle();
            QVERIFY2(closeByItsBox(*w, closing), qPrintable(title + QStringLiteral(" did not close by its close box")));
            const QStringList left = settled([&] {
                QStringList now = test::tileGaps(w->mdiArea) + test::emptyBand(w->mdiArea) + test::overlaps(w->mdiArea)
                                  + test::frontFaults(w->mdiArea) + test::childAreaFaults(w->mdiArea);
                const QList<QMdiSubWindow*> whole = wholeInView(w->mdiArea);
                for (QMdiSubWindow* sub : before)
                    if (sub != closing && !whole.contains(sub))
                        now << QStringLiteral("\"%1\", whole in view before, is not now").arg(sub->windowTitle());
                if (!scrolled) {
                    QRect all;
                    for (const QMdiSubWindow* sub : shown(w->mdiArea))
                        all |= sub->geometry();
                    if (all != w->mdiArea->viewport()->rect())
                        now << QStringLiteral("the tiles span %1,%2 %3, the viewport %4")
                                   .arg(all.x())
                                   .arg(all.y())
                                   .arg(test::sizeText(all.size()), test::sizeText(w->mdiArea->viewport()->size()));
                }
                return now;
            });
            picture(title + QStringLiteral(" closed"));
            for (const QString& fault : left)
                faults << title + QStringLiteral(" closed: ") + fault;
        }
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QStringLiteral("\n  "))));
    }

    // The log among tiles (the Time Check's dialog and two graphs) closed
    // by its own close box, then opened and tiled again, maximised by its
    // title bar's button and closed by the close box the main window's menu
    // bar shows for it, under each tiling: each time the tiles left share
    // the area again as that tiling lays them out (no gap, no empty band,
    // none over another, the viewport filled), the child in front the
    // active one. (Maximised, its band stayed blank; after View Data's
    // tiling even the close by its own box left it blank, or tiled the
    // rest the stored arrangement's way.)
    void maximisedTileClosedFromTheMenuBar_data()
    {
        QTest::addColumn<int>("arrangement");
        QTest::addColumn<bool>("viewData");
        QTest::newRow("tiled horizontally") << 1 << false;
        QTest::newRow("tiled vertically") << 2 << false;
        QTest::newRow("View Data after a cascade") << 0 << true;
        QTest::newRow("View Data after tiling vertically") << 2 << true;
    }
    void maximisedTileClosedFromTheMenuBar()
    {
        QFETCH(int, arrangement);
        QFETCH(bool, viewData);
        test::ConsoleFixture f;
        frmMDIMain* w = start(f, options());
        QVERIFY(w);
        w->optCntrlFuncButtons[1]->click();
        QVERIFY(w->actionForm());
        for (const QString& field : {QStringLiteral("sglTimeDiffSec"), QStringLiteral("dLastChecked")})
            w->start_client_graph(field, 0);
        // View Data tiles the children one above the other, whatever the
        // Windows menu chose.
        const int tiling = viewData ? 1 : arrangement;
        QStringList faults;
        for (const bool maximised : {false, true}) {
            const QString how = maximised ? QStringLiteral("maximised and closed from the menu bar")
                                          : QStringLiteral("closed by its own close box");
            if (!viewData)
                w->cmdData->click();
            w->mnuWindowsArrange[arrangement]->trigger();
            if (viewData)
                w->cmdData->click();
            QMdiSubWindow* log = w->subWindowOf(w->form(QStringLiteral("frmDataList")));
            QVERIFY(log);
            QCOMPARE(shown(w->mdiArea).size(), 4);
            QTRY_VERIFY(test::tileGaps(w->mdiArea).isEmpty() && test::overlaps(w->mdiArea).isEmpty());
            if (maximised) {
                QVERIFY(clickOn(log, log->mapToGlobal(test::titleBarButton(log, QStyle::SC_TitleBarMaxButton).center())));
                QTRY_VERIFY2(log->isMaximized(), "the log's maximise button did not maximise it");
                picture(QStringLiteral("log maximised"));
                QVERIFY2(closeFromTheMenuBar(*w, log), "the menu bar's close box did not close the log");
            } else {
                QVERIFY2(closeByItsBox(*w, log), "the log did not close by its close box");
            }
            const auto sharedFaults = [&] {
                QStringList now = test::tileGaps(w->mdiArea) + test::emptyBand(w->mdiArea) + test::overlaps(w->mdiArea)
                                  + test::frontFaults(w->mdiArea);
                QRect all;
                for (const QMdiSubWindow* sub : shown(w->mdiArea))
                    all |= sub->geometry();
                // (Tiles the area cannot hold run past it, as the tiling lays them out.)
                const QSize area = w->mdiArea->maximumViewportSize();
                if (all.width() <= area.width() && all.height() <= area.height() && all != w->mdiArea->viewport()->rect())
                    now << QStringLiteral("the tiles span %1,%2 %3, the viewport %4")
                               .arg(all.x())
                               .arg(all.y())
                               .arg(test::sizeText(all.size()), test::sizeText(w->mdiArea->viewport()->size()));
                return now;
            };
            for (const QString& fault : settled(sharedFaults))
                faults << how + QStringLiteral(": ") + fault;
            picture(QStringLiteral("log ") + how);
            // Where the tiling itself lays out the children left.
            const QMap<QString, QRect> left = childPlaces(w->mdiArea);
            w->arrangeChildren(tiling);
            for (const QString& fault : movedChildren(left, childPlaces(w->mdiArea)))
                faults << how + QStringLiteral(", then tiled again: ") + fault;
        }
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QStringLiteral("\n  "))));
    }

    // ---- the Client List's place ----

    // The Client List moved by its title bar and narrowed by its right
    // edge, then closed by its Cancel, stores its frame's place and width;
    // opened again it lies there, whole in view. A stored place beyond the
    // area, and a width wider than it, are brought into view.
    void clientListOpensWhereItWasLeft_data()
    {
        QTest::addColumn<bool>("storedOutOfView");
        QTest::newRow("moved and narrowed") << false;
        QTest::newRow("stored beyond the area") << true;
    }
    void clientListOpensWhereItWasLeft()
    {
        QFETCH(bool, storedOutOfView);
        test::ConsoleFixture f;
        COptions o = options();
        o.setGraphOn(true);
        o.setGraphClientOpts(QStringLiteral("0"));
        frmMDIMain* w = start(f, o);
        QVERIFY(w);
        w->mnuWindowsArrange[2]->trigger();
        QRect left;
        if (storedOutOfView) {
            for (const auto& [item, pixels] : {std::pair{"Left", 3000}, std::pair{"Top", 2000}, std::pair{"Width", 2500}})
                SaveSetting(data::gProgramTitle, QStringLiteral("Settings"),
                            QStringLiteral("frmClientDirectory") + QLatin1String(item), QString::number(pixels * 15));
        } else {
            w->cmdEditClients->click();
            auto* directory = qobject_cast<frmClientDirectory*>(w->form(QStringLiteral("frmClientDirectory")));
            QVERIFY(directory);
            QMdiSubWindow* frame = w->subWindowOf(directory);
            QVERIFY(frame);
            QTRY_VERIFY(test::notWholeInView(w->mdiArea, frame).isEmpty());
            const QRect opened = frame->geometry();
            const QSize least = frmMDIMain::leastSize(frame);
            // Narrowed by its right edge, as far as its least width allows.
            const int narrower = qMin(40, opened.width() - least.width());
            QVERIFY2(narrower > 0, qPrintable(QStringLiteral("opened at its least width %1").arg(opened.width())));
            const QPoint edge = frame->mapToGlobal(QPoint(frame->width() - 2, frame->height() / 2));
            drag(edge, edge - QPoint(narrower, 0));
            QTRY_COMPARE(frame->width(), opened.width() - narrower);
            // Moved by its title bar, within the viewport.
            const QRect shown = w->mdiArea->viewport()->rect();
            const QPoint by(qMin(30, shown.right() - frame->geometry().right()), -qMin(20, frame->y()));
            QVERIFY2(!by.isNull(), "the list has no room to move in");
            const QPoint title = frame->mapToGlobal(QPoint(frame->width() / 3, 8));
            drag(title, title + by);
            QTRY_COMPARE(frame->pos(), opened.topLeft() + by);
            left = frame->geometry();
            picture(QStringLiteral("moved"));
            QVERIFY(clickOn(directory->cmdCancel, directory->cmdCancel->mapToGlobal(directory->cmdCancel->rect().center())));
            QTRY_VERIFY(!w->form(QStringLiteral("frmClientDirectory")));
            QCOMPARE(QRect(directorySetting(QStringLiteral("Left")), directorySetting(QStringLiteral("Top")),
                           directorySetting(QStringLiteral("Width")), left.height()),
                     left);
        }

        w->cmdEditClients->click();
        auto* directory = qobject_cast<frmClientDirectory*>(w->form(QStringLiteral("frmClientDirectory")));
        QVERIFY(directory);
        QMdiSubWindow* frame = w->subWindowOf(directory);
        QVERIFY(frame);
        const QStringList faults = settled([&] {
            QStringList now = test::frontFaults(w->mdiArea);
            if (const QString out = test::notWholeInView(w->mdiArea, frame); !out.isEmpty())
                now << out;
            if (!storedOutOfView && (frame->pos() != left.topLeft() || frame->width() != left.width()))
                now << QStringLiteral("the list opened at %1,%2 %3 wide, it was left at %4,%5 %6 wide")
                           .arg(frame->x())
                           .arg(frame->y())
                           .arg(frame->width())
                           .arg(left.x())
                           .arg(left.y())
                           .arg(left.width());
            return now;
        });
        picture(QStringLiteral("opened again"));
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QStringLiteral("\n  "))));
        if (storedOutOfView)
            QCOMPARE(frame->width(), w->mdiArea->viewport()->width());
    }

    // ---- an edit in the Client List ----

    // A row of the Client List double-clicked and its "Edit Client" closed
    // by OK (a note typed) or by Escape, the Time Check, the log and the
    // schedule editor open beside the list: the list at its stored place
    // over the others tiled side by side, or the list arranged with them in
    // each arrangement. The main window's activation that follows leaves
    // every child where it lay, and the list, closed, stores the place it
    // lay at.
    void clientListEditKeepsEveryPlace_data()
    {
        QTest::addColumn<int>("arrangement"); // -1: the list at its stored place
        QTest::addColumn<bool>("byOk");
        for (const auto& [name, arrangement] : {std::pair{"stored place", -1}, std::pair{"cascade", 0},
                                                std::pair{"tiled horizontally", 1}, std::pair{"tiled vertically", 2}}) {
            QTest::addRow("%s, OK", name) << arrangement << true;
            QTest::addRow("%s, Escape", name) << arrangement << false;
        }
    }
    void clientListEditKeepsEveryPlace()
    {
        QFETCH(int, arrangement);
        QFETCH(bool, byOk);
        test::ConsoleFixture f;
        // The record dialog runs as the operator meets it.
        f.answerModal = [](QDialog& d) { return d.exec(); };
        COptions o = options();
        o.setControlFunction(QStringLiteral("T"));
        o.setDisplayGraphData(true);
        frmMDIMain* w = start(f, o);
        QVERIFY(w);
        QVERIFY(qobject_cast<frmTimeChk*>(w->actionForm()));
        w->load_schedule_file();
        QVERIFY(w->form(QStringLiteral("frmDataList")) && w->form(QStringLiteral("frmSchedule")));
        if (arrangement < 0) {
            // The list stored over the right half of the area.
            w->mnuWindowsArrange[2]->trigger();
            const QSize view = w->mdiArea->viewport()->size();
            for (const auto& [item, pixels] : {std::pair{"Left", view.width() / 2}, std::pair{"Top", 20},
                                               std::pair{"Width", view.width() / 2 - 10}})
                SaveSetting(data::gProgramTitle, QStringLiteral("Settings"),
                            QStringLiteral("frmClientDirectory") + QLatin1String(item), QString::number(pixels * 15));
        }
        QVERIFY(clickOn(w->cmdEditClients, w->cmdEditClients->mapToGlobal(w->cmdEditClients->rect().center())));
        QTRY_VERIFY(w->form(QStringLiteral("frmClientDirectory")));
        auto* directory = qobject_cast<frmClientDirectory*>(w->form(QStringLiteral("frmClientDirectory")));
        QVERIFY(directory);
        QMdiSubWindow* list = w->subWindowOf(directory);
        QVERIFY(list);
        if (arrangement >= 0)
            w->mnuWindowsArrange[arrangement]->trigger();
        QTRY_VERIFY(test::notWholeInView(w->mdiArea, list).isEmpty());
        QCOMPARE(test::shownChildren(w->mdiArea).size(), 4);
        QCoreApplication::processEvents();
        const QMap<QString, QRect> before = childPlaces(w->mdiArea);
        const QPoint listAt = list->pos();
        const QString notes = directory->cell(1, 7);
        picture(QStringLiteral("before the edit"));

        // The operator's hand in "Edit Client" once it is up in front.
        QPointer<frmClientEdit> edit;
        bool editSeen = false;
        QStringList handFaults;
        QTimer hand;
        hand.setInterval(20);
        connect(&hand, &QTimer::timeout, &hand, [&] {
            auto* dialog = qobject_cast<frmClientEdit*>(QApplication::activeModalWidget());
            if (!dialog || !dialog->isVisible() || gX->active() != dialog->winId()
                || QGuiApplication::focusWindow() != dialog->windowHandle())
                return;
            hand.stop();
            edit = dialog;
            editSeen = true;
            picture(QStringLiteral("editing"));
            if (!byOk) {
                gX->keys({QStringLiteral("Escape")});
                return;
            }
            if (!clickOn(dialog->txtNotes, dialog->txtNotes->mapToGlobal(dialog->txtNotes->rect().center()))
                || !QTest::qWaitFor([&] { return dialog->txtNotes->hasFocus(); }, kSettleMs)) {
                handFaults << QStringLiteral("the notes box did not take the focus");
                gX->keys({QStringLiteral("Escape")});
                return;
            }
            gX->keys({QStringLiteral("End"), QStringLiteral("x")});
            if (!QTest::qWaitFor([&] { return dialog->txtNotes->text() == notes + QLatin1Char('x'); }, kSettleMs))
                handFaults << QStringLiteral("the notes read \"%1\"").arg(dialog->txtNotes->text());
            clickOn(dialog->cmdOK, dialog->cmdOK->mapToGlobal(dialog->cmdOK->rect().center()));
        });
        hand.start();
        const int activations = w->activationCount();
        const QRect row = directory->ListView1->visualRect(directory->ListView1->rowIndex(1));
        const QPoint rowAt = directory->ListView1->viewport()->mapToGlobal(row.center());
        QVERIFY(clickOn(directory->ListView1->viewport(), rowAt));
        gX->run(QStringLiteral("xdotool"), {QStringLiteral("click"), QStringLiteral("1")});
        QVERIFY2(QTest::qWaitFor([&] { return editSeen && (!edit || !edit->isVisible()); }, 60000),
                 "Edit Client did not come up and close");
        QVERIFY2(handFaults.isEmpty(), qPrintable(handFaults.join(QStringLiteral("; "))));
        QCOMPARE(directory->cell(1, 7), byOk ? notes + QLatin1Char('x') : notes);
        // Back in the main window: it is activated.
        QTRY_VERIFY_WITH_TIMEOUT(w->activationCount() > activations, kSettleMs);
        const QStringList moved = settled([&] { return movedChildren(before, childPlaces(w->mdiArea)); });
        picture(QStringLiteral("after the edit"));
        QVERIFY2(moved.isEmpty(), qPrintable(moved.join(QStringLiteral("\n  "))));

        // Closed by its Cancel, the list stores where it lay.
        QVERIFY(clickOn(directory->cmdCancel, directory->cmdCancel->mapToGlobal(directory->cmdCancel->rect().center())));
        QTRY_VERIFY(!w->form(QStringLiteral("frmClientDirectory")));
        QCOMPARE(QPoint(directorySetting(QStringLiteral("Left")), directorySetting(QStringLiteral("Top"))), listAt);
    }

    // ---- a return from an edit in the Sched mode ----

    // The Sched mode with the schedule editor, the Time Check, the log and
    // the time check's two graphs open, tiled side by side in a main window
    // 1150 px wide and the area scrolled one view by a press beside its
    // slider: "Edit Client" opened over the Client List (the panel's Edit,
    // the list moved by its title bar) or from the tree's menu, and left by
    // OK (a note typed), Cancel or Escape. The schedule shows its event on
    // the panel again, and every child lies where it lay, the view where it
    // stood.
    void schedModeEditKeepsEveryPlace_data()
    {
        QTest::addColumn<bool>("fromTheList");
        QTest::addColumn<QString>("leftBy");
        for (const auto& [opener, fromTheList] : {std::pair{"panel's Edit", true}, std::pair{"tree's menu", false}})
            for (const char* leftBy : {"OK", "Cancel", "Escape"})
                QTest::addRow("%s, %s", opener, leftBy) << fromTheList << QString::fromLatin1(leftBy);
    }
    void schedModeEditKeepsEveryPlace()
    {
        QFETCH(bool, fromTheList);
        QFETCH(QString, leftBy);
        storeMainWindow({{"Width", 1150}, {"Height", 700}, {"TreeWidth", 265}, {"Arrange", 2}});
        test::ConsoleFixture f;
        f.answerModal = [](QDialog& d) { return d.exec(); };
        const COptions o = timeCheckWithItsGraphs(6);
        test::TraceCapture trace;
        const auto searches = [&] { return searchesIn(trace); };

        frmMDIMain* w = nullptr;
        const auto child = [&](const QString& name) { return w ? w->subWindowOf(w->form(name)) : nullptr; };
        const auto clickButton = [](QAbstractButton* b) { return clickOn(b, b->mapToGlobal(b->rect().center())); };
        const auto mainInFront = [&] { return inFront(w); };
        const auto bars = [&] { return barsOf(w->mdiArea); };
        // The second client's node in the tree.
        const auto clientNode = [&] { return w->trvClients->topLevelItem(0)->child(1); };
        OperatorSteps* steps = nullptr;
        QMap<QString, QRect> before;
        QPoint barsBefore;
        int activations = 0;
        int searchesBefore = 0;
        QPointer<QWidget> edit;

        QList<OperatorSteps::Step> list = {
            {QStringLiteral("scroll the area beside its slider"),
             [&] {
                 return w && w->activationCount() >= 1 && mainInFront() && engine::gTimeObj().runningWaits() > 0
                        && child(QStringLiteral("frmSchedule")) && child(QStringLiteral("frmTimeChk"))
                        && child(QStringLiteral("frmDataList")) && shown(w->mdiArea).size() == 5
                        && w->mdiArea->horizontalScrollBar()->isVisible();
             },
             [&] {
                 picture(QStringLiteral("started"));
                 QScrollBar* bar = w->mdiArea->horizontalScrollBar();
                 clickOn(bar, bar->mapToGlobal(test::barPart(bar, QStyle::SC_ScrollBarAddPage).center()));
             }},
        };
        if (fromTheList) {
            list << OperatorSteps::Step{QStringLiteral("open the Client List"),
                                        [&] { return bars().x() > 0 && mainInFront(); },
                                        [&] { clickButton(w->cmdEditClients); }};
            list << OperatorSteps::Step{
                QStringLiteral("move the list by its title bar"),
                [&] {
                    QMdiSubWindow* directory = child(QStringLiteral("frmClientDirectory"));
                    return directory && test::notWholeInView(w->mdiArea, directory).isEmpty();
                },
                [&] {
                    QMdiSubWindow* directory = child(QStringLiteral("frmClientDirectory"));
                    const QPoint title = directory->mapToGlobal(QPoint(directory->width() / 3, 8));
                    drag(title, title + QPoint(-30, 40));
                }};
            list << OperatorSteps::Step{
                QStringLiteral("double-click a row"),
                [&] {
                    QMdiSubWindow* directory = child(QStringLiteral("frmClientDirectory"));
                    return directory && !QApplication::mouseButtons() && mainInFront();
                },
                [&] { doubleClickARow(qobject_cast<frmClientDirectory*>(w->form(QStringLiteral("frmClientDirectory"))), 1); }};
        } else {
            list << OperatorSteps::Step{QStringLiteral("choose a client in the tree"),
                                        [&] { return bars().x() > 0 && mainInFront(); },
                                        [&] {
                                            const QRect node = w->trvClients->visualItemRect(clientNode());
                                            clickOn(w->trvClients->viewport(),
                                                    w->trvClients->viewport()->mapToGlobal(node.center()));
                                        }};
            list << OperatorSteps::Step{QStringLiteral("open the tree's menu"),
                                        [&] { return w->trvClients->currentItem() == clientNode(); },
                                        [&] {
                                            const QRect node = w->trvClients->visualItemRect(clientNode());
                                            const QPoint at = w->trvClients->viewport()->mapToGlobal(node.center());
                                            gX->run(QStringLiteral("xdotool"),
                                                    {QStringLiteral("mousemove"), QStringLiteral("--sync"),
                                                     QString::number(at.x()), QString::number(at.y()),
                                                     QStringLiteral("click"), QStringLiteral("3")});
                                        }};
            list << OperatorSteps::Step{QStringLiteral("choose Edit"),
                                        [&] { return w->mnuClients->isVisible(); },
                                        [&] {
                                            const QRect item = w->mnuClients->actionGeometry(w->mnuClientsEdit);
                                            clickOn(w->mnuClients, w->mnuClients->mapToGlobal(item.center()));
                                        }};
        }
        list << OperatorSteps::Step{
            QStringLiteral("leave Edit Client by ") + leftBy, editClientInFront, [&] {
                auto* dialog = qobject_cast<frmClientEdit*>(QApplication::activeModalWidget());
                edit = dialog;
                QCoreApplication::processEvents();
                before = childPlaces(w->mdiArea);
                barsBefore = bars();
                activations = w->activationCount();
                searchesBefore = searches();
                picture(QStringLiteral("editing"));
                if (leftBy == QLatin1String("Escape")) {
                    gX->keys({QStringLiteral("Escape")});
                } else if (leftBy == QLatin1String("Cancel")) {
                    clickButton(dialog->cmdCancel);
                } else {
                    const QString notes = dialog->txtNotes->text();
                    if (!clickOn(dialog->txtNotes, dialog->txtNotes->mapToGlobal(dialog->txtNotes->rect().center()))
                        || !QTest::qWaitFor([&] { return dialog->txtNotes->hasFocus(); }, kSettleMs)) {
                        steps->faults << QStringLiteral("the notes box did not take the focus");
                        gX->keys({QStringLiteral("Escape")});
                        return;
                    }
                    gX->keys({QStringLiteral("End"), QStringLiteral("x")});
                    if (!QTest::qWaitFor([&] { return dialog->txtNotes->text() == notes + QLatin1Char('x'); }, kSettleMs))
                        steps->faults << QStringLiteral("the notes read \"%1\"").arg(dialog->txtNotes->text());
                    clickButton(dialog->cmdOK);
                }
            }};
        // Back in the main window, the schedule has searched again and
        // waits for its event, shown on the panel.
        list << OperatorSteps::Step{
            QStringLiteral("look after the return"),
            [&] {
                return !edit && !QApplication::activeModalWidget() && w->activationCount() > activations
                       && searches() > searchesBefore && engine::gTimeObj().runningWaits() > 0
                       && w->optCntrlFuncButtons[func_index(QStringLiteral("T"))]->isChecked();
            },
            [&] {
                QCoreApplication::processEvents();
                picture(QStringLiteral("after the edit"));
                steps->faults << roomChanges(before, barsBefore, w->mdiArea);
            }};
        const QStringList faults = runSteps(f, o, w, steps, list);
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QStringLiteral("\n  "))));
    }

    // ---- a return from the options ----

    // The Manual or the Sched mode with the Time Check, the log and the time
    // check's two graphs open (in the Sched mode the schedule editor too),
    // tiled side by side in a main window 923 px wide, the area scrolled
    // one view by a press beside its slider and a child behind the one in
    // front taken there by its title bar and moved (the operator works in it):
    // the options opened by the Options menu's keys and left by OK (nothing
    // changed), Cancel or Escape. Back in the main window (in the Sched mode
    // the schedule waits for its event again), every child lies where it
    // lay and the view stands where it stood. The children keep their order
    // and the active one stays active; only the Sched mode's panel shown
    // again after OK shows the schedule editor again, as the mode's choice
    // does: it comes to the front, the active one, where it lies.
    void optionsReturnKeepsEveryPlace_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("leftBy");
        for (const auto& [name, mode] : {std::pair{"Manual", 2}, std::pair{"Sched", 6}})
            for (const char* leftBy : {"OK", "Cancel", "Escape"})
                QTest::addRow("%s, %s", name, leftBy) << mode << QString::fromLatin1(leftBy);
    }
    void optionsReturnKeepsEveryPlace()
    {
        QFETCH(int, mode);
        QFETCH(QString, leftBy);
        const bool sched = mode == 6;
        storeMainWindow({{"Width", 923}, {"Height", 643}, {"TreeWidth", 265}, {"Arrange", 2}});
        test::ConsoleFixture f;
        f.answerModal = [](QDialog& d) { return d.exec(); };
        const COptions o = timeCheckWithItsGraphs(qint16(mode));
        test::TraceCapture trace;
        const auto searches = [&] { return searchesIn(trace); };

        frmMDIMain* w = nullptr;
        OperatorSteps* steps = nullptr;
        const auto mainInFront = [&] { return inFront(w); };
        const auto optionsForm = [&] { return w->form(QStringLiteral("frmOptions")); };
        // The child moved by its title bar, and where it lay before.
        QPointer<QMdiSubWindow> moving;
        // A child behind the active one whose title bar shows where the
        // drag takes it.
        const auto behindInView = [&]() -> QMdiSubWindow* {
            for (QMdiSubWindow* sub : shown(w->mdiArea))
                if (sub != w->mdiArea->activeSubWindow()
                    && w->mdiArea->viewport()->rect().contains(QRect(sub->pos(), QSize(sub->width() / 3 + 1, 16))))
                    return sub;
            return nullptr;
        };
        QPoint movingFrom;
        QMap<QString, QRect> before;
        QPoint barsBefore;
        QStringList stackingBefore;
        int activations = 0;
        int searchesBefore = 0;

        const QList<OperatorSteps::Step> list = {
            {QStringLiteral("scroll the area beside its slider"),
             [&] {
                 return w && w->activationCount() >= 1 && mainInFront()
                        && (!sched || (engine::gTimeObj().runningWaits() > 0 && w->form(QStringLiteral("frmSchedule"))))
                        && w->form(QStringLiteral("frmTimeChk")) && w->form(QStringLiteral("frmDataList"))
                        && shown(w->mdiArea).size() == (sched ? 5 : 4) && w->mdiArea->activeSubWindow()
                        && w->mdiArea->horizontalScrollBar()->isVisible();
             },
             [&] {
                 picture(QStringLiteral("started"));
                 QScrollBar* bar = w->mdiArea->horizontalScrollBar();
                 clickOn(bar, bar->mapToGlobal(test::barPart(bar, QStyle::SC_ScrollBarAddPage).center()));
             }},
            {QStringLiteral("move a child behind the one in front by its title bar"),
             [&] { return barsOf(w->mdiArea).x() > 0 && mainInFront() && behindInView(); },
             [&] {
                 picture(QStringLiteral("scrolled"));
                 moving = behindInView();
                 movingFrom = moving->pos();
                 const QPoint title = moving->mapToGlobal(QPoint(moving->width() / 3, 8));
                 drag(title, title + QPoint(20, 40));
             }},
            {QStringLiteral("open the Options menu"),
             [&] {
                 return moving && moving->pos() != movingFrom && w->mdiArea->activeSubWindow() == moving
                        && !QApplication::mouseButtons() && mainInFront();
             },
             [&] {
                 picture(QStringLiteral("moved"));
                 gX->keys({QStringLiteral("alt+o")});
             }},
            {QStringLiteral("choose Display"), [&] { return w->mnuOptions->isVisible(); },
             [&] { gX->keys({QStringLiteral("d")}); }},
            {QStringLiteral("leave the options by ") + leftBy, [&] { return inFront(optionsForm()); },
             [&] {
                 auto* dialog = qobject_cast<frmOptions*>(optionsForm());
                 QCoreApplication::processEvents();
                 before = childPlaces(w->mdiArea);
                 barsBefore = barsOf(w->mdiArea);
                 stackingBefore = stackingOf(w->mdiArea);
                 activations = w->activationCount();
                 searchesBefore = searches();
                 picture(QStringLiteral("options"));
                 if (leftBy == QLatin1String("Escape")) {
                     gX->keys({QStringLiteral("Escape")});
                 } else {
                     QPushButton* button = leftBy == QLatin1String("OK") ? dialog->cmdOK : dialog->cmdCancel;
                     clickOn(button, button->mapToGlobal(button->rect().center()));
                 }
             }},
            // Back in the main window; in the Sched mode the schedule has
            // searched again and waits for its event, shown on the panel.
            {QStringLiteral("look after the return"),
             [&] {
                 return !optionsForm() && !QApplication::activeModalWidget() && w->activationCount() > activations
                        && mainInFront()
                        && (!sched
                            || (searches() > searchesBefore && engine::gTimeObj().runningWaits() > 0
                                && w->optCntrlFuncButtons[func_index(QStringLiteral("T"))]->isChecked()));
             },
             [&] {
                 QCoreApplication::processEvents();
                 picture(QStringLiteral("after the options"));
                 steps->faults << roomChanges(before, barsBefore, w->mdiArea);
                 QStringList stacking = stackingBefore;
                 if (sched && leftBy == QLatin1String("OK")) {
                     const QString editor = QStringLiteral("Schedule Editor");
                     stacking.removeAll(editor);
                     stacking.insert(stacking.size() - 1, editor);
                     stacking.last() = QStringLiteral("active: ") + editor;
                 }
                 steps->faults << stackingChanges(stacking, w->mdiArea);
             }},
        };
        const QStringList faults = runSteps(f, o, w, steps, list);
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QStringLiteral("\n  "))));
    }

    // ---- a window widened after a start on a small place ----

    // The place a start on a 900x560 screen stored (892x528), the console
    // started on this screen with the Time Check, its log and its two
    // graphs (in the Sched mode the schedule editor too), in each
    // arrangement: the area is too small for the Time Check to take it, and
    // the first activation lays it out among the others. The window manager
    // then widens the window to the screen, as asked by a resize of it or
    // by its maximise: no child changes its state, the same child is active
    // and in front and the children keep their order, and they lie as the
    // arrangement lays them out in the larger area (the operator's own
    // Windows menu item for it moves none of them).
    void widenedAfterASmallStartKeepsEveryChild_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("arrangement");
        QTest::addColumn<bool>("maximised");
        QTest::newRow("Sched, cascade, resized") << 6 << 0 << false;
        QTest::newRow("Sched, tiled horizontally, resized") << 6 << 1 << false;
        QTest::newRow("Sched, tiled vertically, resized") << 6 << 2 << false;
        QTest::newRow("Sched, tiled vertically, maximised") << 6 << 2 << true;
        QTest::newRow("Manual, tiled vertically, resized") << 2 << 2 << false;
    }
    void widenedAfterASmallStartKeepsEveryChild()
    {
        QFETCH(int, mode);
        QFETCH(int, arrangement);
        QFETCH(bool, maximised);
        const bool sched = mode == 6;
        const QSize stored(892, 528);
        storeMainWindow({{"Left", 0}, {"Top", 0}, {"Width", stored.width()}, {"Height", stored.height()},
                         {"Arrange", arrangement}});
        test::ConsoleFixture f;
        f.answerModal = [](QDialog& d) { return d.exec(); };
        const COptions o = timeCheckWithItsGraphs(qint16(mode));

        frmMDIMain* w = nullptr;
        OperatorSteps* steps = nullptr;
        const auto mainInFront = [&] { return inFront(w); };
        QMap<QString, QString> statesBefore;
        QStringList orderBefore;
        int areaBefore = 0;
        QSize target;
        QMap<QString, QRect> widened;
        QPoint barsWidened;
        const QString item = QStringList{QStringLiteral("c"), QStringLiteral("h"), QStringLiteral("v")}[arrangement];

        const QList<OperatorSteps::Step> list = {
            {QStringLiteral("widen the window"),
             [&] {
                 return w && w->activationCount() >= 1 && mainInFront() && w->size() == stored
                        && (!sched || (engine::gTimeObj().runningWaits() > 0 && w->form(QStringLiteral("frmSchedule"))))
                        && w->form(QStringLiteral("frmTimeChk")) && w->form(QStringLiteral("frmDataList"))
                        && shown(w->mdiArea).size() == (sched ? 5 : 4);
             },
             [&] {
                 QCoreApplication::processEvents();
                 picture(QStringLiteral("started"));
                 // The scene: the area held the Time Check only at its least size.
                 const QSize needs = w->form(QStringLiteral("frmTimeChk"))->minimumSizeHint();
                 const QSize area = w->mdiArea->maximumViewportSize();
                 if (needs.width() <= area.width() && needs.height() <= area.height())
                     steps->faults << QStringLiteral("the area of %1 holds the Time Check's %2 at the start")
                                          .arg(test::sizeText(area), test::sizeText(needs));
                 statesBefore = statesOf(w->mdiArea);
                 orderBefore = stackingOf(w->mdiArea);
                 areaBefore = w->mdiArea->width();
                 if (maximised) {
                     gX->keys({QStringLiteral("super+Up")});
                 } else {
                     const QRect room = QGuiApplication::primaryScreen()->availableGeometry();
                     target = room.size() - (w->frameGeometry().size() - w->size());
                     gX->run(QStringLiteral("xdotool"), {QStringLiteral("windowsize"), test::XSession::hex(w->winId()),
                                                         QString::number(target.width()), QString::number(target.height())});
                 }
             }},
            {QStringLiteral("open the Windows menu"),
             [&] {
                 return (maximised ? w->isMaximized() : w->size() == target) && w->mdiArea->width() > areaBefore
                        && mainInFront();
             },
             [&] {
                 QCoreApplication::processEvents();
                 picture(QStringLiteral("widened"));
                 const QMap<QString, QString> now = statesOf(w->mdiArea);
                 for (auto it = statesBefore.begin(); it != statesBefore.end(); ++it)
                     if (now.value(it.key()) != it.value())
                         steps->faults << QStringLiteral("\"%1\" was %2, is %3")
                                              .arg(it.key(), it.value(), now.value(it.key(), QStringLiteral("gone")));
                 if (w->windowTitle() != data::gVendorInfo.ProductName)
                     steps->faults << QStringLiteral("the window's title reads \"%1\"").arg(w->windowTitle());
                 steps->faults << stackingChanges(orderBefore, w->mdiArea);
                 widened = childPlaces(w->mdiArea);
                 barsWidened = barsOf(w->mdiArea);
                 gX->keys({QStringLiteral("alt+w")});
             }},
            {QStringLiteral("arrange the children again"), [&] { return w->mnuWindows->isVisible(); },
             [&] { gX->keys({item}); }},
            {QStringLiteral("look after the arrangement"),
             [&] { return !w->mnuWindows->isVisible() && mainInFront(); },
             [&] {
                 QCoreApplication::processEvents();
                 picture(QStringLiteral("arranged"));
                 // A cascade gives each child the size its contents ask for
                 // just then (a log's asks for its scroll bar while it shows
                 // one): its corners are the arrangement's.
                 const auto laidOut = [&](QMap<QString, QRect> places) {
                     if (arrangement == 0)
                         for (QRect& place : places)
                             place.setSize(QSize(1, 1));
                     return places;
                 };
                 const QStringList moved = movedChildren(laidOut(widened), laidOut(childPlaces(w->mdiArea)));
                 for (const QString& line : moved)
                     steps->faults << QStringLiteral("the Windows menu moved what the widening left: ") + line;
                 if (barsOf(w->mdiArea) != barsWidened)
                     steps->faults << QStringLiteral("the Windows menu moved the scroll bars the widening left");
             }},
        };
        const QStringList faults = runSteps(f, o, w, steps, list);
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QStringLiteral("\n  "))));
    }

    // ---- a function dialog closed in the Sched mode ----

    // The Sched mode with an event for "<all>" due later, in a main window
    // 923 px wide, tiled horizontally: the operator closes the schedule
    // editor and the Time Check by their close boxes, opens the options and
    // closes them by Escape, edits a row of the Client List (Escape in "Edit
    // Client") and closes the list by OK, and opens and closes the options
    // again. The Time Check's Cancel, pressed before, leaves it open.
    // At each return to the main window the schedule shows its event on the
    // panel again; the Time Check stays closed.
    void functionDialogClosedStaysClosedInSchedMode_data()
    {
        QTest::addColumn<QString>("function");
        QTest::newRow("time check") << QStringLiteral("Check time");
        QTest::newRow("time setting") << QStringLiteral("Set time");
    }
    void functionDialogClosedStaysClosedInSchedMode()
    {
        QFETCH(QString, function);
        storeMainWindow({{"Width", 923}, {"Height", 643}, {"TreeWidth", 265}, {"Arrange", 1}});
        QFile events(platform::besideProgram(QStringLiteral("events.txt")));
        QVERIFY(events.open(QIODevice::WriteOnly | QIODevice::Truncate));
        events.write(QStringLiteral("\"M-F\",#23:50:00#,\"<all>\",\"%1\",\"\",#FALSE#\r\n").arg(function).toLatin1());
        events.close();
        const int eventButton = func_index(function);
        test::ConsoleFixture f;
        f.answerModal = [](QDialog& d) { return d.exec(); };
        COptions o = options();
        o.setSettingMode(6);
        // The function the schedule shows, so that its dialog is open.
        o.setControlFunction(func_code(function));

        frmMDIMain* w = nullptr;
        const auto child = [&](const QString& name) { return w ? w->subWindowOf(w->form(name)) : nullptr; };
        const auto timeCheckOpen = [&] {
            for (const QMdiSubWindow* sub : shown(w->mdiArea))
                if (qobject_cast<frmTimeChk*>(sub->widget()))
                    return true;
            return w->form(QStringLiteral("frmTimeChk")) != nullptr;
        };
        const auto clickButton = [](QAbstractButton* b) { clickOn(b, b->mapToGlobal(b->rect().center())); };
        const auto mainInFront = [&] {
            return QGuiApplication::focusWindow() == w->windowHandle() && gX->active() == w->winId();
        };
        // The schedule waits for its event again, shown on the panel.
        int activations = 0;
        const auto backInTheSchedule = [&] {
            return w->activationCount() > activations && engine::gTimeObj().runningWaits() > 0
                   && w->optCntrlFuncButtons[eventButton]->isChecked();
        };
        OperatorSteps* steps = nullptr;
        const auto stillClosed = [&](const QString& after) {
            picture(after);
            if (timeCheckOpen())
                steps->faults << QStringLiteral("the Time Check came back after ") + after;
        };
        // Opens the options by their button and closes them by Escape.
        const QList<OperatorSteps::Step> optionsOpenedAndClosed = {
            {QStringLiteral("open the options"), [&] { return mainInFront(); }, [&] { clickButton(w->cmdOptions); }},
            {QStringLiteral("close the options"),
             [&] {
                 QWidget* options = w->form(QStringLiteral("frmOptions"));
                 return options && options->isVisible() && QGuiApplication::focusWindow() == options->windowHandle()
                        && gX->active() == options->winId();
             },
             [&] {
                 activations = w->activationCount();
                 gX->keys({QStringLiteral("Escape")});
             }},
        };
        bool cancelled = false;
        bool editSeen = false;
        QPointer<QWidget> edit;
        QList<OperatorSteps::Step> list = {
            {QStringLiteral("close the schedule editor"),
             [&] {
                 return w && w->activationCount() >= 1 && mainInFront() && engine::gTimeObj().runningWaits() > 0
                        && child(QStringLiteral("frmSchedule"))
                        && child(QStringLiteral("frmTimeChk")) && !child(QStringLiteral("frmTimeChk"))->isMaximized()
                        && test::notWholeInView(w->mdiArea, child(QStringLiteral("frmSchedule"))).isEmpty();
             },
             [&] {
                 picture(QStringLiteral("started"));
                 QMdiSubWindow* editor = child(QStringLiteral("frmSchedule"));
                 clickOn(editor, closeBoxOnScreen(editor));
             }},
            // Its Cancel only stops a wait: the dialog stays.
            {QStringLiteral("press the Time Check's Cancel"),
             [&] {
                 return !w->form(QStringLiteral("frmSchedule")) && child(QStringLiteral("frmTimeChk"))
                        && test::notWholeInView(w->mdiArea, child(QStringLiteral("frmTimeChk"))).isEmpty();
             },
             [&] {
                 auto* time = qobject_cast<frmTimeChk*>(w->form(QStringLiteral("frmTimeChk")));
                 QObject::connect(time->cmdCancel, &QPushButton::clicked, time, [&] { cancelled = true; });
                 clickButton(time->cmdCancel);
             }},
            {QStringLiteral("close the Time Check"),
             [&] { return cancelled; },
             [&] {
                 QMdiSubWindow* time = child(QStringLiteral("frmTimeChk"));
                 if (!time) {
                     steps->faults << QStringLiteral("the Time Check's Cancel closed it");
                     return;
                 }
                 clickOn(time, closeBoxOnScreen(time));
             }},
        };
        list << OperatorSteps::Step{QStringLiteral("look after the close"),
                                    [&] { return !timeCheckOpen() && w->optCntrlFuncButtons[1]->isChecked(); },
                                    [&] { picture(QStringLiteral("closed")); }};
        list << optionsOpenedAndClosed;
        list << OperatorSteps::Step{QStringLiteral("look after the options"), backInTheSchedule,
                                    [&] { stillClosed(QStringLiteral("the options closed")); }};
        list << OperatorSteps::Step{QStringLiteral("open the Client List"), [&] { return mainInFront(); },
                                    [&] { clickButton(w->cmdEditClients); }};
        list << OperatorSteps::Step{
            QStringLiteral("double-click a row"),
            [&] {
                QMdiSubWindow* directory = child(QStringLiteral("frmClientDirectory"));
                return directory && test::notInView(w->mdiArea, directory).isEmpty();
            },
            [&] { doubleClickARow(qobject_cast<frmClientDirectory*>(w->form(QStringLiteral("frmClientDirectory"))), 1); }};
        // Escape in "Edit Client" (its modal loop runs the step).
        list << OperatorSteps::Step{QStringLiteral("close Edit Client"),
                                    editClientInFront,
                                    [&] {
                                        edit = QApplication::activeModalWidget();
                                        editSeen = true;
                                        activations = w->activationCount();
                                        gX->keys({QStringLiteral("Escape")});
                                    }};
        list << OperatorSteps::Step{QStringLiteral("look after the edit"),
                                    [&] {
                                        return editSeen && !edit && !QApplication::activeModalWidget()
                                               && backInTheSchedule();
                                    },
                                    [&] { stillClosed(QStringLiteral("the edit")); }};
        // (Nothing changed: OK asks nothing.)
        list << OperatorSteps::Step{QStringLiteral("close the Client List by OK"), [&] { return true; }, [&] {
                                        auto* directory =
                                            qobject_cast<frmClientDirectory*>(w->form(QStringLiteral("frmClientDirectory")));
                                        clickButton(directory->cmdOK);
                                    }};
        list << OperatorSteps::Step{QStringLiteral("look after the list closed"),
                                    [&] { return !w->form(QStringLiteral("frmClientDirectory")); },
                                    [&] { stillClosed(QStringLiteral("the list closed")); }};
        list << optionsOpenedAndClosed;
        list << OperatorSteps::Step{QStringLiteral("look after the options again"), backInTheSchedule,
                                    [&] { stillClosed(QStringLiteral("the options closed again")); }};
        const QStringList faults = runSteps(f, o, w, steps, list);
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QStringLiteral("\n  "))));
    }

    // ---- the control panel of a small window ----

    // Turns the wheel over the control panel until the Service group's
    // button shows whole in it; whether it does.
    static bool scrollToTheServiceButton(frmMDIMain* w) { return scrollPanelTo(w, w->cmdService); }

    // Turns the wheel over the control panel, down or up, until the button
    // shows whole in it; whether it does.
    static bool scrollPanelTo(frmMDIMain* w, QWidget* button)
    {
        const auto place = [&] { return QRect(button->mapTo(w->picControl->viewport(), QPoint(0, 0)), button->size()); };
        const auto buttonWhole = [&] { return w->picControl->viewport()->rect().contains(place()); };
        const QPoint over = w->frameView->mapToGlobal(w->frameView->rect().center());
        gX->run(QStringLiteral("xdotool"),
                {QStringLiteral("mousemove"), QStringLiteral("--sync"), QString::number(over.x()), QString::number(over.y())});
        for (int turn = 0; turn < 10 && !buttonWhole(); ++turn) {
            const bool above = place().top() < 0;
            gX->run(QStringLiteral("xdotool"), {QStringLiteral("click"), above ? QStringLiteral("4") : QStringLiteral("5")});
            if (QTest::qWaitFor(buttonWhole, 200))
                break;
        }
        return QTest::qWaitFor(buttonWhole, kSettleMs);
    }

    // A main window of 1000x600 is lower than the control panel: the wheel
    // over the panel scrolls it until the Service group's button shows whole.
    void panelScrollsToItsLastButton()
    {
        test::ConsoleFixture f;
        frmMDIMain* w = start(f, options(), QSize(1000, 600));
        QVERIFY(w);
        QTRY_COMPARE(w->size(), QSize(1000, 600));
        QVERIFY(w->frameService->isVisible());
        const bool whole = scrollToTheServiceButton(w);
        picture(QStringLiteral("scrolled"));
        QVERIFY2(whole, qPrintable(test::sizeTree(w->picControl)));
    }

    // A start on a screen lower than the control panel (the
    // tst_childroom_900x560 entry), the place stored on a larger screen or
    // the ordinary one: the window lies whole on the screen, and every
    // button the panel shows is reached by the wheel over the panel and
    // pressed by the pointer (let go beside it, so that it runs nothing).
    // A desktop lower than 600 px shows no Clients and Service frames.
    void everyPanelButtonPressedAfterAStart_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("tree");
        QTest::newRow("stored 1592 px wide") << 1592 << 702;
        QTest::newRow("stored 1272x643") << 1272 << 500;
    }
    void everyPanelButtonPressedAfterAStart()
    {
        QFETCH(int, width);
        QFETCH(int, tree);
        storeMainWindow({{"Left", 0}, {"Top", 0}, {"Width", width}, {"Height", 643}, {"TreeWidth", tree}});
        test::ConsoleFixture f;
        // The desktop as the program's start reads it.
        const QRect screen = QGuiApplication::primaryScreen()->geometry();
        console::gDesktopRect = {screen.left(), screen.top(), screen.left() + screen.width(), screen.top() + screen.height()};
        frmMDIMain* w = start(f, options());
        QVERIFY(w);
        const QRect room = QGuiApplication::primaryScreen()->availableGeometry();
        QTRY_VERIFY2(room.contains(w->frameGeometry()),
                     qPrintable(QStringLiteral("frame %1,%2 %3 on %4").arg(w->frameGeometry().x()).arg(w->frameGeometry().y())
                                    .arg(test::sizeText(w->frameGeometry().size()), test::sizeText(room.size()))));
        const bool small = screen.height() < 600;
        QCOMPARE(w->frameClients->isHidden(), small);
        QCOMPARE(w->frameService->isHidden(), small);
        picture(QStringLiteral("started"));
        QStringList faults;
        QList<QAbstractButton*> buttons;
        for (QAbstractButton* b : w->controlBody->findChildren<QAbstractButton*>())
            if (b->isVisible() && b->isEnabled())
                buttons << b;
        QVERIFY(buttons.size() >= 7 + 10 + 5);
        for (QAbstractButton* b : std::as_const(buttons)) {
            const QString name = b->text().remove(QLatin1Char('&'));
            if (!scrollPanelTo(w, b)) {
                faults << QStringLiteral("\"%1\" does not come whole into the panel's view: %2")
                              .arg(name, test::sizeTree(w->picControl));
                continue;
            }
            const QRect onScreen(b->mapToGlobal(QPoint(0, 0)), b->size());
            if (!room.contains(onScreen)) {
                faults << QStringLiteral("\"%1\" lies at %2,%3 %4, off the screen's %5")
                              .arg(name)
                              .arg(onScreen.x())
                              .arg(onScreen.y())
                              .arg(test::sizeText(onScreen.size()), test::sizeText(room.size()));
                continue;
            }
            int clicks = 0;
            const QMetaObject::Connection counted = connect(b, &QAbstractButton::clicked, [&clicks] { ++clicks; });
            // A round button takes a press on its circle and its caption
            // only, not on the rest of its row: the operator aims at the circle.
            QPoint at = onScreen.center();
            if (qobject_cast<QRadioButton*>(b)) {
                QStyleOptionButton option;
                option.initFrom(b);
                option.text = b->text();
                at = b->mapToGlobal(b->style()->subElementRect(QStyle::SE_RadioButtonIndicator, &option, b).center());
            }
            const QPoint beside = onScreen.topLeft() - QPoint(4, 4);
            waitOutTheDoubleClickTime();
            const bool seen = pointAt(b, at);
            gX->run(QStringLiteral("xdotool"), {QStringLiteral("mousedown"), QStringLiteral("1")});
            gLastPress.start();
            const bool down = seen && QTest::qWaitFor([b] { return b->isDown(); }, kSettleMs);
            gX->run(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QStringLiteral("--sync"), QString::number(beside.x()),
                                                QString::number(beside.y()), QStringLiteral("mouseup"), QStringLiteral("1")});
            QTRY_VERIFY(!b->isDown());
            disconnect(counted);
            if (!down)
                faults << QStringLiteral("\"%1\" at %2,%3 was not pressed by the pointer").arg(name).arg(at.x()).arg(at.y());
            QCOMPARE(clicks, 0);
        }
        picture(QStringLiteral("pressed"));
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QStringLiteral("\n  "))));
    }

    // The layout stored at 1600x1000 (the window 1592 px wide, the tree
    // 702 px) and the console started on this screen: where the window is
    // placed narrower, the tree gives up a third of what it lost, as when
    // the operator narrows the window, and the children keep their room
    // beside it (on a 1000x600 screen the tree kept its 702 px and left
    // the children some 40 px).
    void aTreeWidthStoredOnALargerScreen()
    {
        constexpr int kStoredWidth = 1592;
        constexpr int kStoredTree = 702;
        storeMainWindow({{"Left", 0}, {"Top", 0}, {"Width", kStoredWidth}, {"Height", 643}, {"TreeWidth", kStoredTree}});
        test::ConsoleFixture f;
        COptions o = options();
        graphsOn(o);
        frmMDIMain* w = start(f, o);
        QVERIFY(w);
        const QRect room = QGuiApplication::primaryScreen()->availableGeometry();
        QTRY_VERIFY(room.contains(w->frameGeometry()));
        picture(QStringLiteral("started"));
        const int narrowed = kStoredWidth - w->width();
        const int tree = w->picTree->width();
        const int children = w->mdiArea->width();
        qInfo("window %d px wide (%d narrower than stored), tree %d px, child area %d px", w->width(), narrowed, tree,
              children);
        QVERIFY2(qAbs(tree - (kStoredTree - narrowed / 3)) <= 2,
                 qPrintable(QStringLiteral("the tree is %1 px in a window %2 px narrower than stored, not %3 px")
                                .arg(tree)
                                .arg(narrowed)
                                .arg(kStoredTree - narrowed / 3)));
        // As wide as the window leaves beside the tree and the panel, and
        // room for the graphs' tiles.
        QVERIFY2(children >= 200, qPrintable(QStringLiteral("a child area of %1 px in a window of %2 px")
                                                 .arg(children)
                                                 .arg(w->width())));
    }

    // ---- a tile that comes to need more room ----

    // The operator types one client into the client box and clicks Refresh,
    // then the same with a client of a longer address: the difference
    // graph's caption ("Current Settings for ...") grows, and the tiles
    // make room for it (it grew where it lay, over the drift graph beside
    // it, until the next arrangement).
    void aTileTakesTheRoomItsLongerCaptionNeeds()
    {
        const QString shortKey = QStringLiteral("127.0.0.2");
        const QString longKey = QStringLiteral("127.100.200.251");
        test::writeClientList({{QStringLiteral("near"), shortKey, 1, QString()},
                               {QStringLiteral("far"), longKey, 1, QString()}});
        test::ConsoleFixture f;
        COptions o = options();
        graphsOn(o);
        frmMDIMain* w = start(f, o);
        QVERIFY(w);
        // Two settings of each client in this run.
        for (int i = 0; i < 4; ++i) {
            const SyncPtr setting = w->mySyncs().Add();
            setting->setSyncServer(i % 2 ? longKey : shortKey);
            setting->setSyncLocalTime(now() - 1.0 + i / 1440.0);
            setting->setSyncDifferenceSec(i + 1);
        }
        QWidget* diff = w->form(QStringLiteral("frmGphDiff"));
        QVERIFY(diff);
        QMdiSubWindow* sub = w->subWindowOf(diff);
        QVERIFY(sub);
        QLineEdit* box = w->cboClientsBox->lineEdit();
        QVERIFY(box);
        const auto choose = [&](const QString& key) {
            if (!clickOn(box, box->mapToGlobal(box->rect().center())))
                return false;
            gX->keys({QStringLiteral("ctrl+a")});
            gX->run(QStringLiteral("xdotool"), {QStringLiteral("type"), key});
            if (!QTest::qWaitFor([&] { return w->cboClientsBox->currentText() == key; }, kSettleMs))
                return false;
            return clickOn(w->cmdRefreshGph, w->cmdRefreshGph->mapToGlobal(w->cmdRefreshGph->rect().center()))
                   && QTest::qWaitFor([&] { return diff->windowTitle() == QStringLiteral("Current Settings for ") + key; },
                                      kSettleMs);
        };
        QVERIFY2(choose(shortKey), qPrintable(diff->windowTitle()));
        QVERIFY(tileVerticallyByKeys(w));
        QTRY_VERIFY2(test::overlaps(w->mdiArea).isEmpty() && test::tileGaps(w->mdiArea).isEmpty(),
                     qPrintable((test::overlaps(w->mdiArea) + test::tileGaps(w->mdiArea)).join(QStringLiteral("; "))));
        const int before = sub->width();
        picture(QStringLiteral("short caption"));

        QVERIFY2(choose(longKey), qPrintable(diff->windowTitle()));
        // (Else the tile held the longer caption already, and nothing is tried.)
        QVERIFY2(frmMDIMain::leastSize(sub).width() > before,
                 qPrintable(QStringLiteral("the tile of %1 px holds the longer caption").arg(before)));
        const QStringList faults = settled([&] {
            QStringList now = test::overlaps(w->mdiArea) + test::tileGaps(w->mdiArea);
            for (QMdiSubWindow* each : shown(w->mdiArea))
                if (each->width() < frmMDIMain::leastSize(each).width())
                    now << QStringLiteral("\"%1\" is %2 px wide, its caption needs %3 px")
                               .arg(each->windowTitle())
                               .arg(each->width())
                               .arg(frmMDIMain::leastSize(each).width());
            return now;
        });
        picture(QStringLiteral("long caption"));
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QStringLiteral("\n  "))));
    }

    // ---- graphs of long client names ----

    // Clients keyed by names of 40 characters, graphs on, tiled from the
    // Windows menu: each graph holds its names and titles whole in a tile
    // no taller than the area (the names stood cut at the bottom of graphs
    // taller than their tiles, the area scrolling down to them) and no
    // wider than it; no graph covers another. Also once Refresh has drawn
    // the clients' values into the tiles: the drift graph then labels every
    // client and needs more room than the area gives each tile (it and the
    // difference graph grew where they lay, over the tile beside them).
    void graphsOfLongNamesFitTheirTiles_data()
    {
        QTest::addColumn<int>("clients");
        QTest::addColumn<QString>("arrangement");
        QTest::addColumn<bool>("refreshed");
        for (int n : {1, 5, 36})
            QTest::addRow("%d clients", n) << n << QStringLiteral("v") << false;
        QTest::newRow("36 clients refreshed, tiled vertically") << 36 << QStringLiteral("v") << true;
        QTest::newRow("36 clients refreshed, tiled horizontally") << 36 << QStringLiteral("h") << true;
    }
    void graphsOfLongNamesFitTheirTiles()
    {
        QFETCH(int, clients);
        QFETCH(QString, arrangement);
        QFETCH(bool, refreshed);
        QList<test::ClientLine> lines;
        for (int i = 1; i <= clients; ++i) {
            const QString number = QStringLiteral("-%1").arg(i, 2, 10, QLatin1Char('0'));
            lines << test::ClientLine{QStringLiteral("workstation-of-the-accounting-department").left(40 - number.size()) + number,
                                      QStringLiteral("127.168.100.%1").arg(100 + i), 1, QString()};
        }
        QCOMPARE(lines.first().name.size(), 40);
        test::writeClientList(lines);
        test::ConsoleFixture f;
        COptions o = options();
        o.setClientKeyType(1);
        graphsOn(o);
        frmMDIMain* w = start(f, o);
        QVERIFY(w);
        QCOMPARE(w->myClients().Count(), clients);
        QVERIFY(arrangeByKeys(w, arrangement));
        QList<GraphWindow*> graphs;
        for (QWidget* child : w->childForms())
            if (auto* g = qobject_cast<GraphWindow*>(child))
                graphs << g;
        QCOMPARE(graphs.size(), 3);
        const auto tooSmall = [&] {
            QStringList now;
            for (QMdiSubWindow* sub : shown(w->mdiArea))
                if (sub->width() < frmMDIMain::leastSize(sub).width() || sub->height() < frmMDIMain::leastSize(sub).height())
                    now << QStringLiteral("\"%1\" is %2, it needs %3")
                               .arg(sub->windowTitle(), test::sizeText(sub->size()), test::sizeText(frmMDIMain::leastSize(sub)));
            return now;
        };
        if (refreshed) {
            // Each client with values of its own.
            int i = 0;
            QStringList names;
            for (const ClientPtr& c : w->myClients()) {
                ++i;
                c->setsglTimeDiffSec(float(1 + i % 4));
                c->setuLastSettingDiff(float(2 + i % 3));
                c->setuLastSettingAccuracy(3.5f + float(i % 2));
                names << c->sKey();
            }
            QVERIFY(clickOn(w->cmdRefreshGph, w->cmdRefreshGph->mapToGlobal(w->cmdRefreshGph->rect().center())));
            auto* drift = qobject_cast<GraphWindow*>(w->form(QStringLiteral("frmGphDrift")));
            QVERIFY(drift);
            QTRY_COMPARE_WITH_TIMEOUT(drift->gph->drawnLabels(), names, kSettleMs);
            // The children that came to need more room have it.
            QTRY_VERIFY2_WITH_TIMEOUT(tooSmall().isEmpty(), qPrintable(tooSmall().join(QStringLiteral("; "))), kSettleMs);
        }
        const QStringList faults = settled([&] {
            QStringList now = test::overlaps(w->mdiArea) + tooSmall();
            const QSize area = w->mdiArea->maximumViewportSize();
            for (GraphWindow* g : std::as_const(graphs)) {
                QMdiSubWindow* sub = w->subWindowOf(g);
                if (!sub) {
                    now << g->windowTitle() + QStringLiteral(" has no child window");
                    continue;
                }
                // (Refreshed, the drift graph labels every client: a graph may
                // need more than the area's width, then its tile is no wider.)
                const int wide = refreshed ? qMax(area.width(), frmMDIMain::leastSize(sub).width()) : area.width();
                if (sub->height() > area.height() || sub->width() > wide)
                    now << QStringLiteral("\"%1\" is %2 in an area of %3")
                               .arg(sub->windowTitle(), test::sizeText(sub->size()), test::sizeText(area));
                now << test::cutGraphTexts(g->gph) + test::unreadChartLabels(g->gph);
            }
            return now;
        });
        picture(QStringLiteral("tiled"));
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QStringLiteral("\n  "))));
    }

    // ---- the log viewer among the tiles ----

    // Graphs on and the synchronisation log opened by the View Data button,
    // which tiles the children horizontally, then tiled vertically from the
    // Windows menu: the log viewer shows every heading and cell whole (the
    // Date cells were cut at 1600x1000), and no child covers another.
    void theTiledLogShowsItsCellsWhole()
    {
        test::writeGraphedClients(5, platform::besideProgram(QStringLiteral("logfile.txt")));
        test::ConsoleFixture f;
        COptions o = options();
        o.setLoggingOn(true);
        o.setLoggingFileOn(true);
        // A time check: its log is the synchronisation log.
        o.setControlFunction(QStringLiteral("T"));
        o.setGraphOn(true);
        o.setGraphClientOpts(QStringLiteral("07A"));
        o.setGraphDifferenceOn(true);
        o.setGraphDriftOn(true);
        frmMDIMain* w = start(f, o);
        QVERIFY(w);
        QVERIFY(clickOn(w->cmdData, w->cmdData->mapToGlobal(w->cmdData->rect().center())));
        QTRY_VERIFY(w->form(QStringLiteral("frmDataList")));
        auto* log = qobject_cast<frmDataList*>(w->form(QStringLiteral("frmDataList")));
        QVERIFY(log);
        QTRY_VERIFY_WITH_TIMEOUT(log->rowCount() == 5, kSettleMs);
        const auto faultsNow = [&] {
            QStringList now = test::overlaps(w->mdiArea);
            if (const QString cut = test::firstCutCell(*log->ListView1, log->rowCount(), [&](qint64 r) { return log->row(r); });
                !cut.isEmpty())
                now << QStringLiteral("the log cuts its %1").arg(cut);
            return now;
        };
        QStringList faults;
        for (const QString& cut : settled(faultsNow))
            faults << QStringLiteral("tiled horizontally: ") + cut;
        picture(QStringLiteral("tiled horizontally"));
        QVERIFY(tileVerticallyByKeys(w));
        for (const QString& cut : settled(faultsNow))
            faults << QStringLiteral("tiled vertically: ") + cut;
        picture(QStringLiteral("tiled vertically"));
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QStringLiteral("\n  "))));
    }

    // The place stored on a larger screen: the window opens whole on this
    // one, its close box in view, and the panel scrolls to its last button.
    void aPlaceStoredOnALargerScreenOpensWhole()
    {
        const QRect room = QGuiApplication::primaryScreen()->availableGeometry();
        storeMainWindow({{"Left", room.width() / 4},
                         {"Top", room.height() / 4},
                         {"Width", room.width() + 320},
                         {"Height", room.height() + 200}});
        test::ConsoleFixture f;
        frmMDIMain* w = start(f, options());
        QVERIFY(w);
        QTRY_VERIFY2(room.contains(w->frameGeometry()),
                     qPrintable(QStringLiteral("frame %1,%2 %3x%4 on %5x%6")
                                    .arg(w->frameGeometry().x())
                                    .arg(w->frameGeometry().y())
                                    .arg(w->frameGeometry().width())
                                    .arg(w->frameGeometry().height())
                                    .arg(room.width())
                                    .arg(room.height())));
        QVERIFY(w->frameService->isVisible());
        const bool whole = scrollToTheServiceButton(w);
        picture(QStringLiteral("stored larger"));
        QVERIFY2(whole, qPrintable(test::sizeTree(w->picControl)));
    }
};

int main(int argc, char** argv)
{
    return test::execOnOwnDisplay<ChildRoomTest>(argc, argv, &gX, &gWhyNot);
}

#include "tst_childroom.moc"
