// Every window of the console on a screen of 1280 by 800 (RLN_SCREEN names
// another size), as an operator meets them: the first start in each layout,
// each function's dialog opened in turn and run once, four children
// cascaded and tiled both ways, a start in the Sched mode in each
// arrangement and its end, View Data and its Close three times, View Data, a
// function and the Sched mode chosen in each arrangement with the dialog
// maximised or not, every arrangement from a scrolled area, the graphs of
// several clients in each arrangement, and every dialog of its own. In each
// scene no text is cut and nothing is cut off by its parent, no child
// window is under its least size or left as an empty frame, and the child
// in front is the active one and in view (the one opened last where one
// was). The room's own scenes: a maximised log closed under each
// arrangement, the area scrolled by its bars' arrows and slider, the
// schedule editor through the first event of the Sched mode chosen over the
// maximised dialog (the graphs and log it opens again behind that dialog,
// arranged), a check from the maximised time check dialog, and the graphs
// of many clients turned on, a schedule's remote command opened among
// arranged children, a function chosen with Data and Graphs off, the
// Client List as a child from the menu and from the options dialog, and
// from each of its openers under each arrangement (whole in view, no title
// bar cut), a narrow main window with its graphs (every close box in
// view), each one-action dialog's own controls in view, and a remote
// command sent to "<all>" with its result line.
#include "consolefixture.h"

#include <QScopeGuard>

#include "console/clienttest.h"
#include "data/conversion.h"
#include "data/format.h"
#include "data/localeprofile.h"
#include "data/settingsstore.h"
#include "dialogs/eventedit.h"
#include "dialogs/functiondialogs.h"
#include "dialogs/optionsdialog.h"
#include "dialogs/relaysetup.h"
#include "dialogs/relaytest.h"
#include "dialogs/scheduleeditor.h"
#include "dialogs/sendmailsettings.h"
#include "engine/globals.h"
#include "engine/timeobj.h"
#include "platform/clock.h"
#include "support/fakemodule.h"
#include "support/hostsfile.h"
#include "support/layoutcheck.h"
#include "support/moduleprogram.h"
#include "support/testmain.h"
#include "views/clientdirectory.h"
#include "views/datalist.h"
#include "views/formtools.h"
#include "views/graphwindows.h"
#include "views/windowapplication.h"

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollBar>
#include <QSplitter>
#include <QStatusBar>
#include <QStyleOptionSlider>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <memory>

using namespace rln;

namespace {

constexpr int kSettleMs = 5000;

using test::barPart;
using test::overlaps;

// Waits for the layouts to settle and for a window to show whole: the
// faults that are left after the wait.
QStringList settledFaults(const std::function<QStringList()>& faultsNow)
{
    return test::settledFaults(faultsNow, kSettleMs);
}

// What the screen shows of a window against what the window draws now: a
// part moved on the screen by copying its old pixels keeps a child that
// has since gone behind another. (A few pixels may differ for a cursor
// that blinked in between.)
QStringList screenFaults(QWidget* top)
{
    const QImage shown = top->screen()->grabWindow(top->winId()).toImage().convertToFormat(QImage::Format_RGB32);
    const QImage drawn = top->grab().toImage().convertToFormat(QImage::Format_RGB32);
    if (shown.size() != drawn.size())
        return {QStringLiteral("the screen shows %1 at %2x%3, it draws %4x%5")
                    .arg(test::widgetPath(top))
                    .arg(shown.width())
                    .arg(shown.height())
                    .arg(drawn.width())
                    .arg(drawn.height())};
    int differing = 0;
    QRect where;
    for (int y = 0; y < shown.height(); ++y) {
        const auto* a = reinterpret_cast<const QRgb*>(shown.constScanLine(y));
        const auto* b = reinterpret_cast<const QRgb*>(drawn.constScanLine(y));
        for (int x = 0; x < shown.width(); ++x)
            if (a[x] != b[x]) {
                ++differing;
                where |= QRect(x, y, 1, 1);
            }
    }
    if (differing <= 200)
        return {};
    if (const QString folder = qEnvironmentVariable("RLN_SHOTS"); !folder.isEmpty()) {
        QDir().mkpath(folder);
        const QString name = QStringLiteral("%1/%2 %3 screen")
                                 .arg(folder, QString::fromLatin1(QTest::currentTestFunction()),
                                      QString::fromLatin1(QTest::currentDataTag()));
        shown.save(name + QStringLiteral(" shown.png"));
        drawn.save(name + QStringLiteral(" drawn.png"));
    }
    return {QStringLiteral("the screen shows %1 other than it draws it: %2 pixels in %3,%4 %5x%6")
                .arg(test::widgetPath(top))
                .arg(differing)
                .arg(where.x())
                .arg(where.y())
                .arg(where.width())
                .arg(where.height())};
}

// The faults of one window and every other visible window of the program,
// of the main window's child area, and, given the contents of the child
// opened last, whether it is the active one in front.
QStringList sceneFaults(frmMDIMain& w, const QWidget* front = nullptr)
{
    QStringList faults = test::windowFaults(&w);
    faults << test::childAreaFaults(w.mdiArea);
    faults << test::frontFaults(w.mdiArea);
    faults << screenFaults(&w);
    for (QWidget* top : QApplication::topLevelWidgets())
        if (top != &w && top->isVisible() && top->windowType() != Qt::Popup && top->windowType() != Qt::ToolTip)
            faults << test::windowFaults(top);
    if (front)
        if (const QString behind = test::notInFront(w.mdiArea, front); !behind.isEmpty())
            faults << behind;
    return faults;
}

// The child shown maximised, if any.
const QMdiSubWindow* maximisedChild(const QMdiArea* area)
{
    for (const QMdiSubWindow* sub : test::shownChildren(area))
        if (sub->isMaximized())
            return sub;
    return nullptr;
}

// Over a maximised child lies only the child brought up over it (kept
// inside the area); the others lie behind it, as the arrangement puts them
// from the area's corner: tiled without overlapping, cascaded over no one's
// title bar.
QStringList aroundTheMaximised(const QMdiArea* area, const QWidget* broughtUp, int arrangement)
{
    const QMdiSubWindow* maximised = maximisedChild(area);
    if (!maximised)
        return {QStringLiteral("no child is maximised")};
    QStringList faults;
    QList<const QMdiSubWindow*> behind;
    bool over = false;
    QRect all;
    for (const QMdiSubWindow* sub : test::shownChildren(area)) {
        if (sub == maximised) {
            over = true;
        } else if (over && sub->widget() != broughtUp) {
            faults << QStringLiteral("\"%1\" lies over the maximised \"%2\"").arg(sub->windowTitle(), maximised->windowTitle());
        } else if (!over) {
            behind << sub;
            all |= sub->geometry();
        }
    }
    if (!behind.isEmpty() && all.topLeft() != QPoint(0, 0))
        faults << QStringLiteral("the children behind \"%1\" start at %2,%3, not at the area's corner")
                      .arg(maximised->windowTitle())
                      .arg(all.x())
                      .arg(all.y());
    faults << (arrangement == 0 ? test::coveredTitles(behind) : overlaps(behind));
    return faults;
}

// With RLN_SHOTS naming a folder, a picture of every window shown in a
// scene goes there, for looking at them by eye.
void takePictures(const QString& scene)
{
    const QString folder = qEnvironmentVariable("RLN_SHOTS");
    if (folder.isEmpty())
        return;
    QDir().mkpath(folder);
    int n = 0;
    for (QWidget* top : QApplication::topLevelWidgets())
        if (top->isVisible() && top->windowType() != Qt::Popup && top->windowType() != Qt::ToolTip)
            top->grab().save(QStringLiteral("%1/%2 %3 %4 %5.png")
                                 .arg(folder, QString::fromLatin1(QTest::currentTestFunction()),
                                      QString::fromLatin1(QTest::currentDataTag()), scene)
                                 .arg(++n)
                                 .replace(QLatin1Char(':'), QLatin1Char('-')));
}

#define EXPECT_WHOLE(scene, faultsExpr)                                                                       \
    do {                                                                                                      \
        const QStringList left = settledFaults([&] { return QStringList(faultsExpr); });                     \
        takePictures(scene);                                                                                  \
        QVERIFY2(left.isEmpty(), qPrintable(QStringLiteral("%1:\n  %2").arg(scene, left.join(QStringLiteral("\n  "))))); \
    } while (false)

// The faults of one scene once it has settled, each naming the scene, and
// its pictures: a walk of several scenes reports all of them at its end.
// (Each is told as it is found too: Qt Test cuts a long message short.)
QStringList lookAtScene(const QString& scene, const std::function<QStringList()>& faultsNow)
{
    const QStringList left = settledFaults(faultsNow);
    takePictures(scene);
    QStringList named;
    for (const QString& fault : left) {
        named << scene + QStringLiteral(": ") + fault;
        qWarning().noquote() << named.last();
    }
    return named;
}

// One row for each arrangement of the children, by its number.
void addArrangementRows()
{
    QTest::addColumn<int>("arrangement");
    QTest::newRow("cascade") << 0;
    QTest::newRow("tiled horizontally") << 1;
    QTest::newRow("tiled vertically") << 2;
}

// The child window arrangement stored from an earlier run (0 cascade, 1
// tiled one above the other, 2 side by side).
void storeArrangement(int arrangement)
{
    SaveSetting(data::gProgramTitle, QStringLiteral("Settings"), QStringLiteral("frmMDIMainArrange"),
                QString::number(arrangement));
}

QList<test::ClientLine> clients()
{
    return {{QStringLiteral("module2"), test::loopback(2), 1, QStringLiteral("a module of our own")},
            {QStringLiteral("scripted"), test::loopback(5), 1, QString()},
            {QStringLiteral("asleep"), test::loopback(9), 1, QString()}};
}

// A schedule of two events, a minute apart, in the program folder.
QString writeSchedule()
{
    const QString file = platform::besideProgram(QStringLiteral("events.txt"));
    QFile out(file);
    if (out.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        out.write("\"M-F\",#23:50:00#,\"<all>\",\"Check time\",\"\",#FALSE#\r\n");
        out.write("\"Sat-Sun\",#23:51:00#,\"127.0.0.2\",\"Force time set\",\"forced client timeset\",#FALSE#\r\n");
    }
    return file;
}

// The button that runs a function dialog's action.
QPushButton* actionButton(FunctionDialog* d)
{
    if (auto* wol = qobject_cast<frmWOL*>(d))
        return wol->cmdSend;
    if (auto* shutdown = qobject_cast<frmShutdown*>(d))
        return shutdown->cmdSend;
    if (auto* command = qobject_cast<frmRmtCmd*>(d))
        return command->cmdSend;
    if (auto* time = qobject_cast<frmTimeChk*>(d))
        return time->cmdManual;
    if (auto* ping = qobject_cast<frmPing*>(d))
        return ping->cmdHeartbeat;
    return nullptr;
}

// Where the View menu's Data and Graphs ticks disagree with the options
// they stand for, or an unticked item's windows are open.
QStringList tickFaults(frmMDIMain& w)
{
    const COptions& o = data::gOptions();
    int graphs = 0;
    for (QWidget* child : w.childForms())
        graphs += child->objectName().startsWith(QLatin1String("frmGph")) ? 1 : 0;
    const bool dataOpen = w.form(QStringLiteral("frmDataList")) && w.form(QStringLiteral("frmDataList"))->isVisible();
    QStringList faults;
    const auto item = [&](const QAction* tick, bool option, bool open, const QString& what) {
        if (tick->isChecked() != option)
            faults << QStringLiteral("%1 is %2 while its option is %3")
                          .arg(tick->text(), tick->isChecked() ? QStringLiteral("ticked") : QStringLiteral("unticked"),
                               option ? QStringLiteral("on") : QStringLiteral("off"));
        if (!tick->isChecked() && open)
            faults << QStringLiteral("%1 is unticked with %2 open").arg(tick->text(), what);
    };
    item(w.mnuviewData, o.DisplayGraphData(), dataOpen, QStringLiteral("data view"));
    item(w.mnuviewGraphs, o.GraphOn(), graphs > 0, QStringLiteral("graph"));
    return faults;
}

// Where the control panel shows another function than the one stored (its
// button, its picture) or another argument.
QStringList panelFunctionFaults(frmMDIMain& w)
{
    const COptions& o = data::gOptions();
    QStringList faults;
    const int stored = func_index(o.ControlFunction());
    for (int i = 0; i < w.optCntrlFuncButtons.size(); ++i)
        if (w.optCntrlFuncButtons[i]->isChecked() != (i == stored))
            faults << QStringLiteral("the panel shows \"%1\" %2 while the function is %3")
                          .arg(w.optCntrlFuncButtons[i]->text(),
                               w.optCntrlFuncButtons[i]->isChecked() ? QStringLiteral("chosen") : QStringLiteral("not chosen"),
                               o.ControlFunction());
    QString name;
    func_from_index(qint16(stored), &name);
    if (w.functionImage() != func_keyword(name))
        faults << QStringLiteral("the panel's picture is %1 for the function %2").arg(w.functionImage(), o.ControlFunction());
    if (w.txtCommandBox->text() != o.ControlFuncArgs())
        faults << QStringLiteral("the argument box shows \"%1\", the argument is \"%2\"")
                      .arg(w.txtCommandBox->text(), o.ControlFuncArgs());
    return faults;
}

// ---- the room: where the children lie and what the scroll bars show ----

// Where each shown child lies from the corner of what the area scrolls over:
// its place in the viewport plus the scroll bars' values. Scrolling leaves
// these as they are; only an arrangement or the operator moves a child.
QHash<const QMdiSubWindow*, QPoint> placesInArea(const QMdiArea* area)
{
    QHash<const QMdiSubWindow*, QPoint> places;
    const QPoint scrolled(area->horizontalScrollBar()->value(), area->verticalScrollBar()->value());
    for (const QMdiSubWindow* sub : test::shownChildren(area))
        places.insert(sub, sub->pos() + scrolled);
    return places;
}

// The children that no longer lie where they did, apart from a move of all
// of them together (the room a closed child left above or left of them,
// given back).
QStringList movedChildren(const QMdiArea* area, const QHash<const QMdiSubWindow*, QPoint>& before)
{
    QStringList faults;
    const QHash<const QMdiSubWindow*, QPoint> now = placesInArea(area);
    // The move most of them made together.
    QMap<std::pair<int, int>, int> moves;
    for (auto it = before.cbegin(); it != before.cend(); ++it)
        if (now.contains(it.key())) {
            const QPoint by = now.value(it.key()) - it.value();
            ++moves[{by.x(), by.y()}];
        }
    QPoint together;
    int most = 0;
    for (auto it = moves.cbegin(); it != moves.cend(); ++it)
        if (it.value() > most) {
            most = it.value();
            together = QPoint(it.key().first, it.key().second);
        }
    for (auto it = before.cbegin(); it != before.cend(); ++it) {
        if (!now.contains(it.key()))
            continue;
        if (now.value(it.key()) - together != it.value())
            faults << QStringLiteral("\"%1\" moved from %2,%3 to %4,%5 in the area")
                          .arg(it.key()->windowTitle())
                          .arg(it.value().x())
                          .arg(it.value().y())
                          .arg(now.value(it.key()).x())
                          .arg(now.value(it.key()).y());
    }
    return faults;
}

// Where a scroll bar of the child area does not show what the view shows:
// its slider stands in its groove where the viewport stands over the
// children, as long as the viewport is against theirs, within a pixel or
// two of rounding (the style's shortest slider aside).
QStringList barFaults(const QMdiArea* area)
{
    QRect all;
    for (const QMdiSubWindow* sub : test::shownChildren(area))
        all |= sub->geometry();
    QStringList faults;
    const QRect view = area->viewport()->rect();
    for (const QScrollBar* bar : {area->horizontalScrollBar(), area->verticalScrollBar()}) {
        const bool across = bar->orientation() == Qt::Horizontal;
        const int span = across ? all.width() : all.height();
        const int shown = across ? view.width() : view.height();
        if (all.isNull() || span <= shown || !bar->isVisible())
            continue;
        // The viewport's start and end over the children.
        const int from = across ? view.left() - all.left() : view.top() - all.top();
        const QRect groove = barPart(bar, QStyle::SC_ScrollBarGroove);
        const QRect slider = barPart(bar, QStyle::SC_ScrollBarSlider);
        const int length = across ? groove.width() : groove.height();
        const int start = (across ? slider.left() - groove.left() : slider.top() - groove.top());
        const int size = across ? slider.width() : slider.height();
        const double wantStart = double(length) * from / span;
        const double wantSize = double(length) * shown / span;
        const int least = bar->style()->pixelMetric(QStyle::PM_ScrollBarSliderMin, nullptr, bar);
        const bool startOff = std::abs(start - wantStart) > 2.0 && wantSize >= least;
        const bool sizeOff = std::abs(size - wantSize) > 2.0 && wantSize >= least;
        if (startOff || sizeOff)
            faults << QStringLiteral("the %1 scroll bar's slider lies at %2 and is %3 long in its groove of %4, "
                                     "while the view shows %5 to %6 of the children's %7 (slider at %8, %9 long)")
                          .arg(across ? QStringLiteral("horizontal") : QStringLiteral("vertical"))
                          .arg(start)
                          .arg(size)
                          .arg(length)
                          .arg(from)
                          .arg(from + shown)
                          .arg(span)
                          .arg(qRound(wantStart))
                          .arg(qRound(wantSize));
    }
    return faults;
}

// Where the area is scrolled away from its corner.
QStringList notAtCorner(const QMdiArea* area)
{
    const QScrollBar* across = area->horizontalScrollBar();
    const QScrollBar* down = area->verticalScrollBar();
    if (across->value() == across->minimum() && down->value() == down->minimum())
        return {};
    return {QStringLiteral("the area is scrolled %1 px across and %2 px down from its corner")
                .arg(across->value() - across->minimum())
                .arg(down->value() - down->minimum())};
}

// The title bars of the shown children (but one) that the viewport's top or
// left edge cuts: the view scrolled part of the way over them.
QStringList cutTitles(const QMdiArea* area, const QMdiSubWindow* except)
{
    QStringList faults;
    const QRect shown = area->viewport()->rect();
    const QMdiSubWindow* maximised = maximisedChild(area);
    for (const QMdiSubWindow* sub : test::shownChildren(area)) {
        if (sub == except || maximised)
            continue;
        QStyleOptionTitleBar option;
        option.initFrom(sub);
        const QRect title(sub->pos(), QSize(sub->width(), sub->style()->pixelMetric(QStyle::PM_TitleBarHeight, &option, sub)));
        if ((title.top() < shown.top() && title.bottom() >= shown.top())
            || (title.left() < shown.left() && title.right() >= shown.left()))
            faults << QStringLiteral("the title bar of \"%1\" at %2,%3 is cut by the viewport's edge")
                          .arg(sub->windowTitle())
                          .arg(title.x())
                          .arg(title.y());
    }
    return faults;
}

// Where the area's scroll bars stand.
QPoint viewAt(const QMdiArea* area)
{
    return {area->horizontalScrollBar()->value(), area->verticalScrollBar()->value()};
}

// n clients on this computer's loopback addresses from 127.0.0.10 on,
// none of which answers.
QList<test::ClientLine> manyClients(int n)
{
    QList<test::ClientLine> lines;
    for (int i = 0; i < n; ++i)
        lines << test::ClientLine{QStringLiteral("pc-%1").arg(i + 1), test::loopback(10 + i), 1, QString()};
    return lines;
}

// A schedule of one event, a time check of one client (or the function
// named, with its command), due every day `seconds` from now.
QString writeScheduleDueIn(int seconds, const QString& client, const QString& function = QStringLiteral("Check time"),
                           const QString& command = QString())
{
    const QString file = platform::besideProgram(QStringLiteral("events.txt"));
    QFile out(file);
    if (out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        out.write(QStringLiteral("\"<all>\",#%1#,\"%2\",\"%3\",\"%4\",#FALSE#\r\n")
                      .arg(formatDate(now() + seconds / 86400.0, QStringLiteral("hh:nn:ss")), client, function, command)
                      .toLatin1());
    return file;
}

// A schedule of two events, due every day: a time check of all clients
// `seconds` from now, then the remote command "uptime" on one client a few
// seconds later.
QString writeCheckThenCommandDueIn(int seconds, const QString& client)
{
    const QString file = platform::besideProgram(QStringLiteral("events.txt"));
    QFile out(file);
    if (out.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        const auto due = [](int in) { return formatDate(now() + in / 86400.0, QStringLiteral("hh:nn:ss")); };
        out.write(QStringLiteral("\"<all>\",#%1#,\"<all>\",\"Check time\",\"\",#FALSE#\r\n").arg(due(seconds)).toLatin1());
        out.write(QStringLiteral("\"<all>\",#%1#,\"%2\",\"Run\",\"uptime\",#FALSE#\r\n").arg(due(seconds + 6), client).toLatin1());
    }
    return file;
}

// Chooses the setting mode of that button and lets its loop run until
// done() holds as the loop waits (a minute at most); then the wait is
// ended and the loop returns. inFirstWait runs as the loop first waits.
void runModeUntil(frmMDIMain& w, int button, const std::function<bool()>& done,
                  const std::function<void()>& inFirstWait = {})
{
    bool waited = false;
    QTimer watch;
    watch.setInterval(20);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (engine::gTimeObj().runningWaits() == 0)
            return;
        if (!waited) {
            waited = true;
            if (inFirstWait)
                inFirstWait();
        }
        if (done())
            engine::gTimeObj().EndRunningWaits();
    });
    watch.start();
    QTimer stop;
    stop.setSingleShot(true);
    QObject::connect(&stop, &QTimer::timeout, [] { engine::gTimeObj().EndRunningWaits(); });
    stop.start(60000);
    w.optSettingButtons[button]->click();
}

// Why a control is not shown whole where the operator sees it: missing,
// hidden, outside what the child area shows, or covered in part.
QStringList notShownWhole(const QWidget* control, const QMdiArea* area, const QString& what)
{
    if (!control)
        return {what + QStringLiteral(" is missing")};
    if (!control->isVisible())
        return {what + QStringLiteral(" is not shown")};
    const QRect at(control->mapTo(area->viewport(), QPoint(0, 0)), control->size());
    if (!area->viewport()->rect().contains(at))
        return {QStringLiteral("%1 (%2 at %3,%4) lies outside the child area's view (%5)")
                    .arg(what, test::sizeText(at.size()))
                    .arg(at.x())
                    .arg(at.y())
                    .arg(test::sizeText(area->viewport()->size()))};
    // Nothing stacked over it, up to the child area: a widget after it
    // among its parent's children, or after one of its ancestors.
    for (const QWidget* w = control; w != area->viewport() && w->parentWidget(); w = w->parentWidget()) {
        const QObjectList& siblings = w->parentWidget()->children();
        const QRect here = w->geometry();
        for (qsizetype i = siblings.indexOf(const_cast<QWidget*>(w)) + 1; i < siblings.size(); ++i) {
            const auto* over = qobject_cast<const QWidget*>(siblings[i]);
            if (over && over->isVisible() && !over->isWindow() && over->geometry().intersects(here))
                return {QStringLiteral("%1 is covered in part by %2").arg(what, test::widgetPath(over))};
        }
    }
    return {};
}

// What a one-action dialog carries besides its own rows: the function's
// picture, the option named after its function, and its frames with their
// captions.
struct DialogControls {
    QString picture;
    QString option;
    QList<std::pair<QString, QString>> frames;   // name, caption
};

DialogControls controlsOf(const QString& dialog)
{
    using Frames = QList<std::pair<QString, QString>>;
    if (dialog == QLatin1String("frmTimeChk"))
        return {QStringLiteral("CheckTime"), QStringLiteral("Time Check"),
                Frames{{QStringLiteral("frameOpt"), QStringLiteral("Options")},
                       {QStringLiteral("Frame1"), QStringLiteral("Confirmation")},
                       {QStringLiteral("frameResults"), QStringLiteral("Results")}}};
    if (dialog == QLatin1String("frmPing"))
        return {QStringLiteral("Ping"), QStringLiteral("Ping / Heartbeat"),
                Frames{{QStringLiteral("Frame1"), QStringLiteral("Choose")},
                       {QStringLiteral("Frame2"), QStringLiteral("Options")},
                       {QStringLiteral("Frame3"), QStringLiteral("Results")}}};
    if (dialog == QLatin1String("frmRmtCmd"))
        return {QStringLiteral("Run"), QStringLiteral("Remote Command"),
                Frames{{QStringLiteral("frameClient"), QStringLiteral("Choose")},
                       {QStringLiteral("frameCommand"), QStringLiteral("Command")},
                       {QStringLiteral("frameResults"), QStringLiteral("Results")}}};
    if (dialog == QLatin1String("frmWOL"))
        return {QStringLiteral("WOL"), QStringLiteral("Wake on &LAN"),
                Frames{{QStringLiteral("Frame3"), QStringLiteral("Select")},
                       {QStringLiteral("frameWOL"), QStringLiteral("Options")},
                       {QStringLiteral("Frame1"), QStringLiteral("Confirmation")},
                       {QStringLiteral("Frame2"), QStringLiteral("Results")}}};
    return {QStringLiteral("Shutdown"), QStringLiteral("Remote Windows Shutdown"),
            Frames{{QStringLiteral("frameShutdown"), QStringLiteral("Options")},
                   {QStringLiteral("Frame1"), QStringLiteral("Confirmation")}}};
}

// Where a one-action dialog does not show its controls whole and in view:
// the function's picture, its option (chosen), its frames with their
// captions, and the status bar with the clock's date and its time of day.
QStringList controlFaults(const frmMDIMain& w, const FunctionDialog* d)
{
    const QMdiArea* area = w.mdiArea;
    const DialogControls expected = controlsOf(d->objectName());
    QStringList faults;
    const auto* picture = d->findChild<QLabel*>(QStringLiteral("imgActions"));
    faults << notShownWhole(picture, area, QStringLiteral("the picture imgActions"));
    if (picture && picture->pixmap().toImage() != actionImage(expected.picture).pixmap(32, 32).toImage())
        faults << QStringLiteral("imgActions does not show the picture \"%1\"").arg(expected.picture);
    const auto* option = d->findChild<QRadioButton*>(QStringLiteral("optCommand"));
    faults << notShownWhole(option, area, QStringLiteral("the option optCommand"));
    if (option && (option->text() != expected.option || !option->isChecked()))
        faults << QStringLiteral("optCommand reads \"%1\" (%2), not \"%3\" chosen")
                      .arg(option->text(), option->isChecked() ? QStringLiteral("chosen") : QStringLiteral("not chosen"),
                           expected.option);
    for (const auto& [name, caption] : expected.frames) {
        const auto* frame = d->findChild<QGroupBox*>(name);
        faults << notShownWhole(frame, area, QStringLiteral("the frame ") + name);
        if (frame && frame->title() != caption)
            faults << QStringLiteral("the frame %1 is captioned \"%2\", not \"%3\"").arg(name, frame->title(), caption);
    }
    const auto* status = d->findChild<QStatusBar*>(QStringLiteral("pnlStatus"));
    faults << notShownWhole(status, area, QStringLiteral("the status bar pnlStatus"));
    const Date t = now();
    const QList<std::tuple<QString, QString>> panels{{QStringLiteral("datePanel"), formatDate(t, QStringLiteral("m/d/yyyy"))},
                                                     {QStringLiteral("timePanel"), formatDate(t, QStringLiteral("h:nn AM/PM"))}};
    for (const auto& [name, text] : panels) {
        const auto* panel = status ? status->findChild<QLabel*>(name) : nullptr;
        faults << notShownWhole(panel, area, QStringLiteral("the status bar's ") + name);
        if (panel && panel->text() != text)
            faults << QStringLiteral("the status bar's %1 shows \"%2\", the clock reads \"%3\"").arg(name, panel->text(), text);
    }
    return faults;
}

} // namespace

class WindowWalkTest : public QObject {
    Q_OBJECT

    // The options of a first start on this computer: no window layout is
    // stored yet.
    static COptions firstStartOptions()
    {
        COptions o = test::returningUserOptions();
        o.setTCPPort(s_port);
        o.setClientKeyType(0);
        o.setControlFunction(QStringLiteral("P"));
        o.setClientStart(test::loopback(2));
        o.setScheduleFileName(writeSchedule());
        return o;
    }

    // The main window shown and activated.
    static frmMDIMain* start(test::ConsoleFixture& f, const COptions& o)
    {
        frmMDIMain& w = f.open(o);
        w.show();
        if (!QTest::qWaitForWindowExposed(&w) || !QTest::qWaitFor([&w] { return w.activationCount() >= 1; }, 10000))
            return nullptr;
        return &w;
    }

    // The dialog of the function at that index of the control panel.
    static FunctionDialog* choose(frmMDIMain& w, int index)
    {
        w.optCntrlFuncButtons[index]->click();
        return qobject_cast<FunctionDialog*>(w.actionForm());
    }

    // The Client List opened by one of its openers: 0 the control panel's
    // Edit, 1 Clients > Edit with the tree's top node chosen, 2 the options
    // dialog's Edit Clients (the dialog stays open); none where it did not open.
    static frmClientDirectory* openClientList(frmMDIMain& w, int opener)
    {
        if (opener == 0) {
            w.cmdEditClients->click();
        } else if (opener == 1) {
            w.selectNode(QStringLiteral("CTopNode"));
            w.mnuClientsEdit->trigger();
        } else {
            w.mnuOptions_Click(6);
            auto* dialog = qobject_cast<frmOptions*>(w.form(QStringLiteral("frmOptions")));
            if (!dialog || !QTest::qWaitForWindowExposed(dialog))
                return nullptr;
            dialog->cmdClientList->click();
        }
        return qobject_cast<frmClientDirectory*>(w.form(QStringLiteral("frmClientDirectory")));
    }

    // The Sched mode ended with the Manual button: the faults of the scene,
    // where the windows left take the editor's room (tiled: without gaps),
    // the function's dialog in front.
    static QStringList schedModeEnded(frmMDIMain& w, bool tiled)
    {
        w.optSettingButtons[0]->click();
        if (!QTest::qWaitFor([&w] { return !w.form(QStringLiteral("frmSchedule")); }, kSettleMs))
            return {QStringLiteral("the schedule editor stays open after the Sched mode")};
        const QWidget* dialog = w.actionForm();
        if (!dialog)
            return {QStringLiteral("no function dialog is left after the Sched mode")};
        return lookAtScene(QStringLiteral("sched ended"), [&] {
            return sceneFaults(w, dialog) + test::emptyBand(w.mdiArea)
                   + (tiled ? overlaps(w.mdiArea) + test::tileGaps(w.mdiArea) : QStringList());
        });
    }

    // The main window's room: its size and the tree's width.
    static QString room(frmMDIMain& w)
    {
        return QStringLiteral("%1 tree %2").arg(test::sizeText(w.size())).arg(w.picTree->width());
    }

private slots:
    void initTestCase()
    {
        test::resetState();
        // Names and addresses resolve from the test's own hosts file.
        m_hosts = std::make_unique<test::HostsFile>("127.0.0.1   localhost\n127.0.0.2   module2\n127.0.0.5   scripted\n");
        qputenv("RALLION_CONNECT_WAIT_MS", "5000");
        s_port = test::commonModulePort({1, 2, 5});
        QVERIFY(s_port != 0);
        m_module = std::make_unique<test::ModuleProgram>(2, 2500);
        QVERIFY(m_module->start(s_port, 0, QStringLiteral("127.0.0.1")));
        QTRY_VERIFY2_WITH_TIMEOUT(m_module->listening(), "the module does not listen", 20000);
        QVERIFY(m_scripted.listenTcp(QHostAddress(test::loopback(5)), s_port));
        m_scripted.script = [](const QByteArray& request) {
            if (request.startsWith("C+"))
                return test::ModuleReply::inPieces({"Mon Dec 14 16:45:08 UTC 2026\r\n", "up 3 days, 4 hours\r\n", "OK-C"}, 20, false);
            return test::ModuleReply::answer("Unknown");
        };
        const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
        qInfo("screen %dx%d", screen.width(), screen.height());
    }
    void cleanupTestCase()
    {
        m_module.reset();
        m_scripted.close();
        m_hosts.reset();
    }

    void init()
    {
        test::resetState();
        console::resetGlobals();
        QFile::remove(settingsFilePath(QStringLiteral("Rallion")));
        QFile::remove(settingsFilePath(QStringLiteral("RLNsrvc")));
        LocaleProfile::setCurrent(LocaleProfile::fromLocale(QLocale(QStringLiteral("en_US"))));
        platform::setUserLocaleForTest(QLocale(QStringLiteral("en_US")));
        test::writeClientList(clients());
        FunctionDialog::setPinger([](const QString&, CaptionControl& status, CaptionControl&) {
            status.setCaption(QStringLiteral("OK Trip time: 1 msec"));
            return PingOutcome::Answered;
        });
    }
    void cleanup() { FunctionDialog::setPinger(nullptr); }

    // ---- the first start ----

    void firstStart_data()
    {
        QTest::addColumn<bool>("oneAction");
        QTest::addColumn<bool>("graphs");
        QTest::addColumn<bool>("dataView");
        QTest::addColumn<bool>("autoSelect");
        QTest::addColumn<QString>("function");
        QTest::addColumn<int>("arrangement");
        QTest::newRow("tree and panel") << false << false << false << false << "P" << 2;
        QTest::newRow("tree, panel, graphs and data") << false << true << true << false << "T" << 2;
        // (Graphs chosen automatically: the function's choice at the load
        // opens the log before the function's dialog.)
        QTest::newRow("tree, panel and data, cascaded") << false << false << true << true << "T" << 0;
        QTest::newRow("tree, panel, graphs and data, cascaded") << false << true << true << false << "T" << 0;
        QTest::newRow("tree, panel, the function's graphs and data, tiled horizontally") << false << true << true << true << "T" << 1;
        QTest::newRow("tree, panel, graphs and data, tiled horizontally") << false << true << true << false << "T" << 1;
        QTest::newRow("one action, wake-on-lan") << true << false << false << false << "W" << 2;
        QTest::newRow("one action, shutdown") << true << false << false << false << "D" << 2;
    }
    void firstStart()
    {
        QFETCH(bool, oneAction);
        QFETCH(bool, graphs);
        QFETCH(bool, dataView);
        QFETCH(bool, autoSelect);
        QFETCH(QString, function);
        QFETCH(int, arrangement);
        test::ConsoleFixture f;
        // (Tiled side by side is what a first start has.)
        if (arrangement != 2)
            storeArrangement(arrangement);
        COptions o = firstStartOptions();
        o.setDisplayOneAct(oneAction);
        o.setControlFunction(function);
        o.setGraphOn(graphs);
        o.setDisplayGraphData(dataView);
        o.setGraphDifferenceOn(graphs);
        o.setGraphAutoSelect(autoSelect);
        frmMDIMain* w = start(f, o);
        QVERIFY(w);
        EXPECT_WHOLE(QStringLiteral("first start"), sceneFaults(*w, oneAction ? w->actionForm() : nullptr));
        if (qEnvironmentVariableIsSet("RLN_DUMP"))
            qInfo().noquote() << test::sizeTree(w);
        if (oneAction) {
            QVERIFY(w->actionForm());
            QVERIFY(w->subWindowOf(w->actionForm())->isMaximized());
        }
    }

    // ---- the function dialogs ----

    // Each function's dialog, opened from the control panel and then from
    // the one-action panel, comes to the front whole; the tree keeps its
    // width and the window its size.
    void eachFunctionDialog()
    {
        test::ConsoleFixture f;
        frmMDIMain* w = start(f, firstStartOptions());
        QVERIFY(w);
        const QString before = room(*w);
        for (int index : {0, 1, 2, 3, 4, 7, 8, 9}) {
            FunctionDialog* d = choose(*w, index);
            QVERIFY(d);
            EXPECT_WHOLE(QStringLiteral("function %1 (%2)").arg(index).arg(d->objectName()), sceneFaults(*w, d));
            QCOMPARE(room(*w), before);
        }
        w->mnuViewClientNone_Click();
        for (int index : {1, 4, 7, 8, 9}) {
            w->cmdCmd[index]->click();
            auto* d = qobject_cast<FunctionDialog*>(w->actionForm());
            QVERIFY(d);
            EXPECT_WHOLE(QStringLiteral("one-action button %1 (%2)").arg(index).arg(d->objectName()), sceneFaults(*w, d));
        }
    }

    // Run once, each dialog shows its results whole: the heartbeat's
    // confirmation, the time check's difference and status, the command's
    // output and its success line.
    void dialogsShowTheirResults()
    {
        test::ConsoleFixture f;
        frmMDIMain* w = start(f, firstStartOptions());
        QVERIFY(w);

        auto* ping = qobject_cast<frmPing*>(choose(*w, 7));
        QVERIFY(ping);
        ping->cboClients->setEditText(test::loopback(2));
        ping->cmdHeartbeat->click();
        QTRY_VERIFY_WITH_TIMEOUT(ping->lblLog->text().startsWith(QStringLiteral("Success at ")), 15000);
        QVERIFY(ping->lblConfirm->isVisible());
        EXPECT_WHOLE(QStringLiteral("heartbeat confirmed"), sceneFaults(*w, ping));

        auto* time = qobject_cast<frmTimeChk*>(choose(*w, 1));
        QVERIFY(time);
        time->cboClients->setEditText(test::loopback(2));
        time->cmdManual->click();
        QTRY_VERIFY_WITH_TIMEOUT(time->lblLog->text().startsWith(QStringLiteral("Success at ")), 15000);
        QVERIFY(!time->lblDiffSec->text().isEmpty());
        EXPECT_WHOLE(QStringLiteral("time checked"), sceneFaults(*w, time));

        auto* command = qobject_cast<frmRmtCmd*>(choose(*w, 4));
        QVERIFY(command);
        command->cboClients->setEditText(test::loopback(5));
        command->txtCommand->setText(QStringLiteral("uptime"));
        command->cmdSend->click();
        QTRY_VERIFY_WITH_TIMEOUT(command->lblLog->text().startsWith(QStringLiteral("Success at ")), 15000);
        const int sendAt = command->cmdSend->y();
        EXPECT_WHOLE(QStringLiteral("command answered"), sceneFaults(*w, command));
        // The success line did not push the Send button about.
        QCOMPARE(command->cmdSend->y(), sendAt);
    }

    // ---- four children arranged ----

    void arranged_data()
    {
        addArrangementRows();
    }
    void arranged()
    {
        QFETCH(int, arrangement);
        test::ConsoleFixture f;
        frmMDIMain* w = start(f, firstStartOptions());
        QVERIFY(w);
        const QString before = room(*w);
        // The function first: choosing one closes the other children.
        FunctionDialog* d = choose(*w, 1);
        QVERIFY(d);
        w->start_client_graph(QStringLiteral("sglTimeDiffSec"), 0);
        w->cmdData->click();
        w->load_schedule_file();
        QCOMPARE(w->childForms().size(), 4);

        w->mnuWindowsArrange[arrangement]->trigger();

        QCOMPARE(room(*w), before);
        for (QMdiSubWindow* sub : w->mdiArea->subWindowList())
            QVERIFY2(!sub->isMaximized(), qPrintable(sub->windowTitle()));
        if (arrangement == 0)
            EXPECT_WHOLE(QStringLiteral("cascaded"), sceneFaults(*w));
        else
            EXPECT_WHOLE(QStringLiteral("tiled"), sceneFaults(*w) + overlaps(w->mdiArea));
    }

    // ---- a start in the Sched mode ----

    // The mode's schedule editor comes up in front, active and in view, in
    // each stored arrangement, also among the function's dialog, its graphs
    // and its log; when the mode ends, the windows left take its room.
    void startInSchedMode_data()
    {
        QTest::addColumn<bool>("dataView");
        QTest::addColumn<bool>("graphs");
        QTest::addColumn<int>("arrangement");
        QTest::newRow("alone") << false << false << 2;
        QTest::newRow("with the data view") << true << false << 2;
        QTest::newRow("cascaded, with graphs and the data view") << true << true << 0;
        QTest::newRow("tiled horizontally, with graphs and the data view") << true << true << 1;
        QTest::newRow("tiled vertically, with graphs and the data view") << true << true << 2;
    }
    void startInSchedMode()
    {
        QFETCH(bool, dataView);
        QFETCH(bool, graphs);
        QFETCH(int, arrangement);
        test::ConsoleFixture f;
        storeArrangement(arrangement);
        COptions o = firstStartOptions();
        o.setSettingMode(6);
        o.setControlFunction(QStringLiteral("T"));
        o.setDisplayGraphData(dataView);
        o.setGraphOn(graphs);
        o.setGraphAutoSelect(graphs);
        const test::WaitEnder ender;
        frmMDIMain* w = start(f, o);
        QVERIFY(w);
        QWidget* editor = w->form(QStringLiteral("frmSchedule"));
        QVERIFY(editor);
        QStringList faults = lookAtScene(QStringLiteral("sched start"), [&] {
            return sceneFaults(*w, editor) + test::coveredTitles(w->mdiArea)
                   + (arrangement == 0 ? QStringList() : overlaps(w->mdiArea));
        });
        faults << schedModeEnded(*w, arrangement != 0);
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QStringLiteral("\n  "))));
    }

    // ---- View Data and Close ----

    void viewDataThenClose()
    {
        test::ConsoleFixture f;
        COptions o = firstStartOptions();
        o.setControlFunction(QStringLiteral("T"));
        frmMDIMain* w = start(f, o);
        QVERIFY(w);
        choose(*w, 1);
        for (int round = 1; round <= 3; ++round) {
            w->cmdData->click();
            auto* data = qobject_cast<frmDataList*>(w->form(QStringLiteral("frmDataList")));
            QVERIFY(data);
            EXPECT_WHOLE(QStringLiteral("data view %1").arg(round), sceneFaults(*w, data));
            data->cmdOK->click();
            QTRY_VERIFY(!w->form(QStringLiteral("frmDataList")));
            EXPECT_WHOLE(QStringLiteral("data view %1 closed").arg(round), sceneFaults(*w));
            int frames = 0;
            for (QMdiSubWindow* sub : w->mdiArea->subWindowList())
                frames += sub->isVisible() ? 1 : 0;
            QCOMPARE(frames, 1);
        }
    }

    // A function chosen with graphs and the data view on: its dialog
    // opens maximised and its graphs and its log come up beside it, each
    // whole and inside the area (with a child maximised the area shows no
    // scroll bars to reach one that runs past its edge).
    void functionWithItsGraphsAndLog()
    {
        test::ConsoleFixture f;
        COptions o = firstStartOptions();
        o.setGraphOn(true);
        o.setGraphAutoSelect(true);
        o.setDisplayGraphData(true);
        frmMDIMain* w = start(f, o);
        QVERIFY(w);
        FunctionDialog* d = choose(*w, 1);
        QVERIFY(d);
        QVERIFY(w->form(QStringLiteral("frmDataList")));
        EXPECT_WHOLE(QStringLiteral("time check with its graphs and log"), sceneFaults(*w));
    }

    // ---- the children the console brings up are in view ----

    // In each stored arrangement, with the function's dialog maximised or
    // not, the child that the operator or a mode brings up comes to the
    // front, active and in view: the start's, the log View Data opens,
    // another function's dialog, the schedule editor of the Sched mode, and
    // the window left when that mode ends. Every scene is looked at; the
    // faults of all of them are told at the end.
    void broughtIntoView_data()
    {
        QTest::addColumn<int>("arrangement");
        QTest::addColumn<bool>("maximised");
        const std::pair<int, const char*> arrangements[] = {{0, "cascade"}, {1, "tiled horizontally"}, {2, "tiled vertically"}};
        for (const auto& [arrangement, name] : arrangements) {
            QTest::addRow("%s", name) << arrangement << false;
            QTest::addRow("%s, dialog maximised", name) << arrangement << true;
        }
    }
    void broughtIntoView()
    {
        QFETCH(int, arrangement);
        QFETCH(bool, maximised);
        test::ConsoleFixture f;
        storeArrangement(arrangement);
        COptions o = firstStartOptions();
        o.setControlFunction(QStringLiteral("T"));
        o.setGraphOn(true);
        o.setGraphAutoSelect(true);
        const test::WaitEnder ender;
        frmMDIMain* w = start(f, o);
        QVERIFY(w);
        QStringList faults = lookAtScene(QStringLiteral("start"), [&] { return sceneFaults(*w); });
        // Before each step the function's dialog takes the area (chosen
        // again, it opens maximised), or the operator arranges the children
        // as stored (which restores a maximised one).
        const auto prepare = [&](int function) {
            if (!maximised) {
                w->mnuWindowsArrange[arrangement]->trigger();
                return;
            }
            QMdiSubWindow* dialog = w->subWindowOf(choose(*w, function));
            if (!dialog || !dialog->isMaximized())
                faults << QStringLiteral("the dialog of function %1 is not maximised").arg(function);
        };

        prepare(1);
        w->cmdData->click();
        const QWidget* log = w->form(QStringLiteral("frmDataList"));
        faults << lookAtScene(QStringLiteral("view data"), [&] { return sceneFaults(*w, log); });

        prepare(1);
        FunctionDialog* ping = choose(*w, 7);
        QVERIFY(ping);
        faults << lookAtScene(QStringLiteral("function changed"), [&] { return sceneFaults(*w, ping); });

        prepare(7);
        w->optSettingButtons[5]->click();
        const QWidget* editor = w->form(QStringLiteral("frmSchedule"));
        QVERIFY(editor);
        faults << lookAtScene(QStringLiteral("sched chosen"), [&] { return sceneFaults(*w, editor); });

        faults << schedModeEnded(*w, arrangement != 0 && !maximised);
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QStringLiteral("\n  "))));
    }

    // Every arrangement starts at the area's top-left corner, also when the
    // area was scrolled to its far end, down or across: no empty band above
    // or left of the children, and the active child in front and in view.
    void arrangedFromScrolled()
    {
        test::ConsoleFixture f;
        COptions o = firstStartOptions();
        o.setControlFunction(QStringLiteral("T"));
        frmMDIMain* w = start(f, o);
        QVERIFY(w);
        // Seven children, more than the area holds either way.
        QVERIFY(choose(*w, 1));
        for (const char* field : {"sglTimeDiffSec", "lContactDelaymsec", "nContactCount", "dLastChecked"})
            w->start_client_graph(QLatin1String(field), 0);
        w->cmdData->click();
        w->load_schedule_file();
        QCOMPARE(w->childForms().size(), 7);

        const std::pair<QString, std::function<void()>> arrangements[] = {
            {QStringLiteral("cascade"), [w] { w->mnuWindowsArrange[0]->trigger(); }},
            {QStringLiteral("tile horizontally"), [w] { w->mnuWindowsArrange[1]->trigger(); }},
            {QStringLiteral("tile vertically"), [w] { w->mnuWindowsArrange[2]->trigger(); }},
            {QStringLiteral("arrange button"), [w] { w->cmdArrange->click(); }},
            {QStringLiteral("view data"), [w] { w->cmdData->click(); }},
        };
        QStringList faults;
        for (const bool across : {false, true}) {
            for (const auto& [name, arrange] : arrangements) {
                // Tiled one above the other the area scrolls down, side by
                // side across; it is scrolled to its far end.
                w->mnuWindowsArrange[across ? 2 : 1]->trigger();
                QScrollBar* bar = across ? w->mdiArea->horizontalScrollBar() : w->mdiArea->verticalScrollBar();
                bar->setValue(bar->maximum());
                QVERIFY2(bar->value() > bar->minimum(), qPrintable(QStringLiteral("the area does not scroll ")
                                                                   + (across ? QStringLiteral("across") : QStringLiteral("down"))));
                const QString scene = name + (across ? QStringLiteral(" from scrolled across") : QStringLiteral(" from scrolled down"));
                const auto arrangedFaults = [&] {
                    return sceneFaults(*w) + test::emptyBand(w->mdiArea) + test::coveredTitles(w->mdiArea);
                };
                arrange();
                faults << lookAtScene(scene, arrangedFaults);
                // Once more from where the first left it.
                arrange();
                faults << lookAtScene(scene + QStringLiteral(", again"), arrangedFaults);
            }
        }
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QStringLiteral("\n  "))));
    }

    // ---- the graphs ----

    // The graphs of several clients and their settings, as the operator
    // arranges them: each label and title of their axes drawn whole and
    // apart, cascaded, tiled both ways, each graph at its least size, and
    // once the narrowed window took the tree down to two thirds of its width.
    void graphsShowTheirLabels_data()
    {
        QTest::addColumn<int>("clients");
        QTest::addColumn<QString>("scene");
        for (int n : {5, 10})
            for (const char* scene : {"cascaded", "tiled horizontally", "tiled vertically", "least size", "window narrowed"})
                QTest::addRow("%d clients, %s", n, scene) << n << QString::fromLatin1(scene);
    }
    void graphsShowTheirLabels()
    {
        QFETCH(int, clients);
        QFETCH(QString, scene);
        test::ConsoleFixture f;
        COptions o = firstStartOptions();
        o.setControlFunction(QStringLiteral("S"));
        o.setClientStart(QStringLiteral("<all>"));
        o.setGraphOn(true);
        o.setGraphClientOpts(QStringLiteral("07"));
        o.setGraphDifferenceOn(true);
        o.setGraphDriftOn(true);
        o.setGraphHistOn(true);
        o.setSyncDataPoints(36);
        test::writeGraphedClients(clients, o.LoggingFileName());
        frmMDIMain* w = start(f, o);
        QVERIFY(w);
        // The graphs get the client choice and the clients, as after a run.
        w->cmdRefreshGph->click();
        int graphs = 0;
        for (QWidget* child : w->childForms())
            if (auto* graph = qobject_cast<GraphWindow*>(child)) {
                ++graphs;
                QCOMPARE(graph->gph->numPoints(), clients);
            }
        QCOMPARE(graphs, 5);

        if (scene == QLatin1String("cascaded")) {
            w->mnuWindowsArrange[0]->trigger();
        } else if (scene == QLatin1String("tiled horizontally")) {
            w->mnuWindowsArrange[1]->trigger();
        } else if (scene == QLatin1String("tiled vertically")) {
            w->mnuWindowsArrange[2]->trigger();
        } else if (scene == QLatin1String("least size")) {
            w->mnuWindowsArrange[0]->trigger();
            // (Once the children's layouts took the graphs' last drawing.)
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
            for (QMdiSubWindow* sub : w->mdiArea->subWindowList())
                sub->resize(frmMDIMain::leastSize(sub));
        } else {
            // The tree nearly as wide as the window: narrowing the window
            // takes it to two thirds, and the graphs are tiled anew.
            w->mnuWindowsArrange[2]->trigger();
            w->HScroll1->setValue(int(frmMDIMain::toTwips(w->width() - 150)));
            const int tree = w->nTreeWidth();
            w->resize(w->width() - 80, w->height());
            QTRY_VERIFY2(w->nTreeWidth() < tree * 7 / 10, qPrintable(QStringLiteral("%1 of %2").arg(w->nTreeWidth()).arg(tree)));
        }
        EXPECT_WHOLE(scene, sceneFaults(*w) + (scene.startsWith(QLatin1String("tiled")) ? overlaps(w->mdiArea) : QStringList()));
    }

    // Graphs of three clients checked at the same time a fraction of a day
    // ago, tiled side by side at the width of "Date Last Checked" (its
    // values once ran together into "0.10330.10330.1033"): the values on
    // the bars are drawn whole and apart, or every n-th of them, and the
    // first at least.
    void graphValuesAtTileWidth()
    {
        test::ConsoleFixture f;
        COptions o = firstStartOptions();
        o.setControlFunction(QStringLiteral("T"));
        o.setClientStart(QStringLiteral("<all>"));
        o.setGraphOn(true);
        o.setGraphClientOpts(QStringLiteral("07A"));
        o.setGraphDifferenceOn(true);
        o.setGraphDriftOn(true);
        // A date bar counts from yesterday until noon and from today after
        // it: the clock stands at eight in the morning, so the bars read
        // 0.1033 whenever the walk runs.
        QVERIFY(platform::clock::setUtc(QDateTime(QDate::currentDate(), QTime(8, 0)).toUTC()));
        const auto realClock = qScopeGuard([] { platform::clock::setUtc(QDateTime::currentDateTimeUtc()); });
        frmMDIMain* w = start(f, o);
        QVERIFY(w);
        for (const ClientPtr& c : w->myClients())
            c->setdTimeDiffDate(today() + (0.1033 - 1.0));
        w->cmdRefreshGph->click();
        w->mnuWindowsArrange[2]->trigger();
        GraphWindow* checked = nullptr;
        for (QWidget* child : w->childForms())
            if (auto* graph = qobject_cast<GraphWindow*>(child); graph && graph->windowTitle() == QLatin1String("Date Last Checked"))
                checked = graph;
        QVERIFY(checked);
        EXPECT_WHOLE(QStringLiteral("fractions tiled vertically"), sceneFaults(*w) + overlaps(w->mdiArea));
        for (double value : checked->gph->drawnValues())
            QCOMPARE(QString::number(value, 'g', 4), QStringLiteral("0.1033"));
        QVERIFY2(checked->gph->valuesShown(), qPrintable(test::sizeText(checked->gph->size())));
    }

    // ---- the dialogs of their own ----

    // Every dialog of the console, opened as the operator opens it, shows
    // its texts whole and lies on the screen: the options dialog on each
    // tab and the windows it opens, the client directory with the client
    // dialog, the schedule editor's event dialog with its time entry and
    // argument editor, the time entry of the Once mode, the relay set-up and
    // test, the client test window, About and the tips.
    void everyDialogOfItsOwn()
    {
        test::ConsoleFixture f;
        QStringList faults;
        QStringList seen;
        // A modal dialog is looked at where it opens; the event dialog opens
        // the time entry and the argument editor from there.
        std::function<int(QDialog&)> lookAt;
        lookAt = [&](QDialog& d) {
            seen << d.objectName();
            d.show();
            if (!QTest::qWaitForWindowExposed(&d))
                faults << d.objectName() + QStringLiteral(" was not shown");
            faults << settledFaults([&] { return test::windowFaults(&d); });
            takePictures(d.objectName());
            faults << test::cutFocusHints(&d);
            // The test window on a port that cannot be opened says so.
            if (auto* relayTest = qobject_cast<frmRelayTest*>(&d)) {
                relayTest->cboCOM->setCurrentIndex(relayTest->cboCOM->count() - 1);
                relayTest->cmdReset->click();
                if (!relayTest->lblStatus->text().startsWith(QStringLiteral("Port Error")))
                    faults << QStringLiteral("the relay test opened %1: %2").arg(relayTest->cboCOM->currentText(),
                                                                                 relayTest->lblStatus->text());
                takePictures(QStringLiteral("relay test port error"));
                faults << settledFaults([&] { return test::windowFaults(&d); });
            }
            if (auto* event = qobject_cast<frmEventEdit*>(&d)) {
                event->cmdTimeChg->click();
                event->optCntrlFunc[4]->click();
                event->cmdCmdChg->click();
            }
            d.hide();
            return int(QDialog::Rejected);
        };
        f.answerModal = lookAt;
        frmMDIMain* w = start(f, firstStartOptions());
        QVERIFY(w);
        const auto look = [&](QWidget* window, const QString& what) {
            QVERIFY2(window, qPrintable(what));
            QVERIFY(QTest::qWaitForWindowExposed(window));
            seen << what;
            faults << settledFaults([&] { return test::windowFaults(window); });
            takePictures(what);
            faults << test::cutFocusHints(window);
        };

        for (int tab = 1; tab <= 7; ++tab) {
            w->mnuOptions_Click(tab);
            auto* options = qobject_cast<frmOptions*>(w->form(QStringLiteral("frmOptions")));
            QVERIFY(options);
            options->tabOptions->setCurrentIndex(tab - 1);
            look(options, QStringLiteral("options tab %1").arg(tab));
        }
        auto* options = qobject_cast<frmOptions*>(w->form(QStringLiteral("frmOptions")));
        options->cmdSyncWarnEmail->click();
        look(&dialogs::sendMailSettingsWindow(), QStringLiteral("mail settings"));
        dialogs::sendMailSettingsWindow().close();
        dialogs::openSendMailSettings(&options->workingCopy(), QStringLiteral("SYSLOG"));
        look(&dialogs::sendMailSettingsWindow(), QStringLiteral("syslog settings"));
        dialogs::sendMailSettingsWindow().close();
        // The argument editor of the remote command.
        options->tabOptions->setCurrentIndex(2);
        options->optCntrlFunc_Click(4);
        options->cmdCancel->click();
        QTRY_VERIFY(!w->form(QStringLiteral("frmOptions")));

        w->cmdEditClients_Click();
        auto* directory = qobject_cast<frmClientDirectory*>(w->form(QStringLiteral("frmClientDirectory")));
        look(directory, QStringLiteral("client directory"));
        directory->selectRow(1);
        directory->do_edit();
        directory->cmdCancel->click();

        w->load_schedule_file();
        auto* editor = qobject_cast<frmSchedule*>(w->form(QStringLiteral("frmSchedule")));
        QVERIFY(editor);
        editor->toolButton(QStringLiteral("Add"))->trigger();

        // The Once mode asks for its time.
        w->optSettingButtons[3]->click();

        w->optCntrlFuncButtons[5]->click();
        auto* relay = qobject_cast<frmRelaySetup*>(w->form(QStringLiteral("frmRelaySetup")));
        look(relay, QStringLiteral("relay set-up"));
        relay->modalRunner = f.answerModal;
        relay->cmdTest->click();
        relay->close();

        w->mnuToolsClientTest_Click();
        look(w->form(QStringLiteral("frmServerTest")), QStringLiteral("client test"));
        w->form(QStringLiteral("frmServerTest"))->close();
        w->mnuHelpAbout_Click();
        w->mnuHelpTips_Click();
        look(w->form(QStringLiteral("frmTip")), QStringLiteral("tips"));

        for (const char* name : {"frmCommand", "frmClientEdit", "frmEventEdit", "frmEnterTime", "frmRelayTest", "frmAbout"})
            QVERIFY2(seen.contains(QLatin1String(name)), qPrintable(QStringLiteral("%1 was not opened: %2").arg(name, seen.join(", "))));
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QStringLiteral("\n  "))));
    }

    // ---- what a function dialog shows after its action ----

    // Each dialog, run at the first start's size, stays maximised and
    // inside the area with everything its action showed (the confirmation's
    // boxes, a result that wraps), and its action button stays where it was.
    void dialogsAfterTheirAction_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("client");
        QTest::addColumn<bool>("answers"); // the dialog's pings are answered
        QTest::addColumn<QString>("result"); // how the result line begins
        QTest::newRow("wake-on-lan") << 8 << test::loopback(9) << true << "Success at ";
        QTest::newRow("shutdown") << 9 << test::loopback(5) << false << "Shutdown Success at ";
        QTest::newRow("remote command refused") << 4 << test::loopback(2) << true << "Failed at ";
        QTest::newRow("time check") << 1 << test::loopback(2) << true << "Success at ";
        QTest::newRow("heartbeat") << 7 << test::loopback(2) << true << "Success at ";
    }
    void dialogsAfterTheirAction()
    {
        QFETCH(int, index);
        QFETCH(QString, client);
        QFETCH(bool, answers);
        QFETCH(QString, result);
        FunctionDialog::setPinger([answers](const QString&, CaptionControl& status, CaptionControl&) {
            status.setCaption(answers ? QStringLiteral("OK Trip time: 1 msec") : QStringLiteral("X"));
            return answers ? PingOutcome::Answered : PingOutcome::NoAnswer;
        });
        test::ConsoleFixture f;
        frmMDIMain* w = start(f, firstStartOptions());
        QVERIFY(w);
        FunctionDialog* d = choose(*w, index);
        QVERIFY(d);
        d->cboClients->setEditText(client);
        if (auto* wol = qobject_cast<frmWOL*>(d)) {
            // Sent to this computer only, never broadcast.
            wol->txtBcast->setText(QStringLiteral("127.0.0.1"));
            wol->txtRmt->setText(client);
            for (int i = 0; i < 6; ++i)
                wol->txtMAC[std::size_t(i)]->setText(QStringLiteral("0%1").arg(i + 1));
            wol->packetGapMs = 50;
        }
        if (auto* shutdown = qobject_cast<frmShutdown*>(d))
            shutdown->txtConfirmTime->setText(QStringLiteral("2"));
        if (auto* command = qobject_cast<frmRmtCmd*>(d))
            command->txtCommand->setText(QStringLiteral("uptime"));
        const QString scene = QStringLiteral("%1 before").arg(d->objectName());
        EXPECT_WHOLE(scene, sceneFaults(*w, d) + test::notMaximisedWhole(w->mdiArea, d));
        QPushButton* action = actionButton(d);
        QVERIFY(action);
        const QPoint at = action->mapTo(d, QPoint(0, 0));

        action->click();
        QTRY_VERIFY2_WITH_TIMEOUT(d->lblLog->text().startsWith(result), qPrintable(d->lblLog->text()), 20000);

        EXPECT_WHOLE(QStringLiteral("%1 after").arg(d->objectName()),
                     sceneFaults(*w, d) + test::notMaximisedWhole(w->mdiArea, d));
        QCOMPARE(action->mapTo(d, QPoint(0, 0)), at);
    }

    // ---- the function the panel shows ----

    // A dialog's closing stores its own function (the time check dialog
    // "T" whatever it ran, the ping dialog "P"); the panel then shows that
    // function, its picture and the stored argument (the shutdown window's
    // exit request).
    void panelShowsTheFunctionADialogStored_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("argument");
        QTest::newRow("time set") << 2 << "T" << "";
        QTest::newRow("forced set") << 3 << "T" << "";
        QTest::newRow("time check") << 1 << "T" << "";
        QTest::newRow("heartbeat") << 0 << "P" << "check heartbeat";
        QTest::newRow("ping") << 7 << "P" << "Pings clients";
        QTest::newRow("command") << 4 << "C" << "";
        QTest::newRow("wake-on-lan") << 8 << "W" << "";
        QTest::newRow("shutdown") << 9 << "D" << "Windows";
    }
    void panelShowsTheFunctionADialogStored()
    {
        QFETCH(int, index);
        QFETCH(QString, stored);
        QFETCH(QString, argument);
        test::ConsoleFixture f;
        frmMDIMain* w = start(f, firstStartOptions());
        QVERIFY(w);
        FunctionDialog* d = choose(*w, index);
        QVERIFY(d);
        QCOMPARE(panelFunctionFaults(*w), QStringList());
        // (The dialog is deleted once it closed.)
        const QString scene = d->objectName() + QStringLiteral(" closed");

        w->subWindowOf(d)->close();

        QTRY_VERIFY(!w->actionForm());
        QCOMPARE(data::gOptions().ControlFunction(), stored);
        EXPECT_WHOLE(scene, sceneFaults(*w) + panelFunctionFaults(*w));
        QCOMPARE(w->txtCommandBox->text(), argument);
    }

    // ---- the View menu's ticks and the windows ----

    // Data and Graphs are ticked exactly while their options are on. The
    // operator's closing of the data view, or of every graph, by its close
    // box leaves the option and its tick on: the next run brings the log
    // back, the next function the graphs when graphs go by function. Without
    // graphs by function a function chosen closes them, ticks kept.
    void menuTicksFollowTheOptions_data()
    {
        QTest::addColumn<bool>("graphsByFunction");
        QTest::newRow("graphs of the Graph tab") << false;
        QTest::newRow("graphs by function") << true;
    }
    void menuTicksFollowTheOptions()
    {
        QFETCH(bool, graphsByFunction);
        test::ConsoleFixture f;
        COptions o = firstStartOptions();
        o.setControlFunction(QStringLiteral("T"));
        o.setGraphOn(true);
        o.setGraphAutoSelect(graphsByFunction);
        o.setGraphClientOpts(QStringLiteral("0"));
        o.setGraphDifferenceOn(true);
        frmMDIMain* w = start(f, o);
        QVERIFY(w);
        const auto graphCount = [w] {
            int n = 0;
            for (QWidget* child : w->childForms())
                n += child->objectName().startsWith(QLatin1String("frmGph")) ? 1 : 0;
            return n;
        };
        if (graphsByFunction)
            choose(*w, 1);
        QVERIFY(graphCount() > 0);
        EXPECT_WHOLE(QStringLiteral("graphs at the start"), tickFaults(*w));

        // The data view, opened and closed by its frame's close box.
        w->cmdData->click();
        QVERIFY(w->form(QStringLiteral("frmDataList")));
        EXPECT_WHOLE(QStringLiteral("data view open"), tickFaults(*w));
        w->subWindowOf(w->form(QStringLiteral("frmDataList")))->close();
        QTRY_VERIFY(!w->form(QStringLiteral("frmDataList")));
        EXPECT_WHOLE(QStringLiteral("data view closed"), tickFaults(*w));
        QVERIFY(data::gOptions().DisplayGraphData());
        QVERIFY(w->mnuviewData->isChecked());

        // Another function: without graphs by function, the graph windows
        // close with the other child windows and stay closed; the ticks
        // and their options stay as they were.
        choose(*w, 7);
        if (!graphsByFunction) {
            QCOMPARE(graphCount(), 0);
            QVERIFY(!w->form(QStringLiteral("frmDataList")));
            QVERIFY(w->mnuviewGraphs->isChecked());
            QVERIFY(data::gOptions().GraphOn());
            return;
        }
        // With them, another function and another mode: the graphs and the
        // log are there for it.
        EXPECT_WHOLE(QStringLiteral("ping chosen"), tickFaults(*w));
        QVERIFY(graphCount() > 0);
        QVERIFY(w->form(QStringLiteral("frmDataList")));
        {
            const test::WaitEnder ender;
            w->optSettingButtons[2]->click();
            w->optSettingButtons[0]->click();
        }
        choose(*w, 1);
        EXPECT_WHOLE(QStringLiteral("time check chosen after a mode"), tickFaults(*w));
        QVERIFY(graphCount() > 0);
        QVERIFY(w->form(QStringLiteral("frmDataList")));

        // Closed again by its own Close, the log comes back with the next
        // run's results.
        qobject_cast<frmDataList*>(w->form(QStringLiteral("frmDataList")))->cmdOK->click();
        QTRY_VERIFY(!w->form(QStringLiteral("frmDataList")));
        QVERIFY(w->mnuviewData->isChecked());
        w->cboClientsBox->setEditText(test::loopback(2));
        w->cmdManualButton->click();
        QTRY_VERIFY_WITH_TIMEOUT(w->form(QStringLiteral("frmDataList")), 20000);
        EXPECT_WHOLE(QStringLiteral("log back after a run"), tickFaults(*w));

        // The operator closes every graph: Graphs stays ticked, and the next
        // function opens its graphs again.
        for (QMdiSubWindow* sub : w->mdiArea->subWindowList())
            if (sub->widget() && sub->widget()->objectName().startsWith(QLatin1String("frmGph")))
                sub->close();
        QTRY_COMPARE(graphCount(), 0);
        EXPECT_WHOLE(QStringLiteral("graphs closed"), tickFaults(*w));
        QVERIFY(data::gOptions().GraphOn());
        QVERIFY(w->mnuviewGraphs->isChecked());
        choose(*w, 7);
        EXPECT_WHOLE(QStringLiteral("ping chosen after the graphs closed"), tickFaults(*w));
        QVERIFY(graphCount() > 0);
    }

    // Graphs the operator turns on with View > Graphs come up in view, in
    // front and active, also while the function's dialog is maximised.
    void graphsTurnedOnComeIntoView_data()
    {
        QTest::addColumn<bool>("dialogMaximised");
        QTest::newRow("dialog maximised") << true;
        QTest::newRow("dialog arranged with the others") << false;
    }
    void graphsTurnedOnComeIntoView()
    {
        QFETCH(bool, dialogMaximised);
        test::ConsoleFixture f;
        COptions o = firstStartOptions();
        o.setControlFunction(QStringLiteral("T"));
        o.setGraphOn(false);
        o.setGraphAutoSelect(true);
        frmMDIMain* w = start(f, o);
        QVERIFY(w);
        FunctionDialog* dialog = choose(*w, 1);
        QVERIFY(dialog);
        if (!dialogMaximised)
            w->mnuWindowsArrange_Click(2, true);
        QCOMPARE(w->subWindowOf(dialog)->isMaximized(), dialogMaximised);

        w->mnuviewGraphs->trigger();
        QVERIFY(w->mnuviewGraphs->isChecked());
        QWidget* graph = nullptr;
        for (QMdiSubWindow* sub : w->mdiArea->subWindowList(QMdiArea::StackingOrder))
            if (sub->widget() && sub->widget()->objectName().startsWith(QLatin1String("frmGph")))
                graph = sub->widget();
        QVERIFY(graph);
        EXPECT_WHOLE(QStringLiteral("graphs turned on"), sceneFaults(*w, graph) + tickFaults(*w));
    }

    // ---- the room ----

    // The log viewer maximised by the operator and closed under each
    // arrangement: the children left come back whole and reachable, none
    // over another's title or piled on another; a cascade's as they lay,
    // tiles sharing the area again as the tiling lays them out.
    void maximisedLogClosed_data()
    {
        addArrangementRows();
    }
    void maximisedLogClosed()
    {
        QFETCH(int, arrangement);
        test::ConsoleFixture f;
        COptions o = firstStartOptions();
        o.setControlFunction(QStringLiteral("T"));
        o.setGraphOn(true);
        o.setGraphClientOpts(QStringLiteral("A"));
        o.setGraphDifferenceOn(true);
        o.setGraphDriftOn(true);
        o.setGraphHistOn(true);
        frmMDIMain* w = start(f, o);
        QVERIFY(w);
        w->cmdData->click();
        auto* data = qobject_cast<frmDataList*>(w->form(QStringLiteral("frmDataList")));
        QVERIFY(data);
        w->mnuWindowsArrange[arrangement]->trigger();
        const auto arrangedFaults = [&] {
            return sceneFaults(*w) + (arrangement == 0 ? test::coveredTitles(w->mdiArea) : overlaps(w->mdiArea));
        };
        QStringList faults = lookAtScene(QStringLiteral("arranged"), arrangedFaults);
        QMdiSubWindow* frame = w->subWindowOf(data);
        QVERIFY(frame);
        QHash<const QMdiSubWindow*, QPoint> before = placesInArea(w->mdiArea);
        before.remove(frame);

        frame->showMaximized();
        QVERIFY(frame->isMaximized());
        faults << lookAtScene(QStringLiteral("log maximised"),
                              [&] { return sceneFaults(*w, data) + test::notMaximisedWhole(w->mdiArea, data); });
        data->cmdOK->click();
        QTRY_VERIFY(!w->form(QStringLiteral("frmDataList")));
        // A cascade's children stay where they lay; tiles share the area
        // again, the log's band among them.
        faults << lookAtScene(QStringLiteral("maximised log closed"), [&] {
            return arrangedFaults()
                   + (arrangement == 0 ? movedChildren(w->mdiArea, before) : test::tileGaps(w->mdiArea) + test::emptyBand(w->mdiArea));
        });
        if (arrangement != 0) {
            // As the tiling itself lays them out.
            const auto places = [&] {
                QHash<const QMdiSubWindow*, QRect> out;
                const QPoint scrolled(w->mdiArea->horizontalScrollBar()->value(), w->mdiArea->verticalScrollBar()->value());
                for (const QMdiSubWindow* sub : test::shownChildren(w->mdiArea))
                    out.insert(sub, sub->geometry().translated(scrolled));
                return out;
            };
            const QHash<const QMdiSubWindow*, QRect> left = places();
            w->arrangeChildren(arrangement);
            const QHash<const QMdiSubWindow*, QRect> tiled = places();
            for (auto it = left.cbegin(); it != left.cend(); ++it)
                if (tiled.value(it.key()) != it.value())
                    faults << QStringLiteral("maximised log closed: \"%1\" lies at %2,%3 %4, the tiling puts it at %5,%6 %7")
                                  .arg(it.key()->windowTitle())
                                  .arg(it.value().x())
                                  .arg(it.value().y())
                                  .arg(test::sizeText(it.value().size()))
                                  .arg(tiled.value(it.key()).x())
                                  .arg(tiled.value(it.key()).y())
                                  .arg(test::sizeText(tiled.value(it.key()).size()));
        }
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QStringLiteral("\n  "))));
    }

    // Eleven children tiled side by side, more than any tiling of the area
    // holds (their least sizes together are more than the area): the
    // arrangement leaves the area at its corner; the horizontal scroll
    // bar's arrows, its slider dragged and a press beside the slider scroll
    // the view, and after each the slider shows where the view is, and
    // the children lie where the arrangement put them.
    void scrolledByTheBars()
    {
        test::ConsoleFixture f;
        frmMDIMain* w = start(f, firstStartOptions());
        QVERIFY(w);
        QVERIFY(choose(*w, 1));
        for (int graph = 0; graph < 8; ++graph)
            w->start_client_graph(QStringLiteral("sglTimeDiffSec"), 0);
        w->cmdData->click();
        w->load_schedule_file();
        QCOMPARE(w->childForms().size(), 11);
        w->mnuWindowsArrange[2]->trigger();
        QScrollBar* bar = w->mdiArea->horizontalScrollBar();
        QTRY_VERIFY2(bar->isVisible() && bar->maximum() > bar->minimum(), "the area does not scroll across");
        QStringList faults = lookAtScene(QStringLiteral("tiled"), [&] { return sceneFaults(*w) + barFaults(w->mdiArea) + notAtCorner(w->mdiArea); });
        const QHash<const QMdiSubWindow*, QPoint> places = placesInArea(w->mdiArea);
        const auto scrolledFaults = [&] { return barFaults(w->mdiArea) + movedChildren(w->mdiArea, places); };

        for (int click = 1; click <= 5; ++click) {
            const int before = bar->value();
            QTest::mouseClick(bar, Qt::LeftButton, {}, barPart(bar, QStyle::SC_ScrollBarAddLine).center());
            if (bar->value() <= before && before < bar->maximum())
                faults << QStringLiteral("the right arrow's click %1 did not scroll (%2)").arg(click).arg(before);
            faults << lookAtScene(QStringLiteral("right arrow %1").arg(click), scrolledFaults);
        }
        // The slider dragged a quarter of its groove to the right.
        const QPoint grip = barPart(bar, QStyle::SC_ScrollBarSlider).center();
        const QPoint to = grip + QPoint(barPart(bar, QStyle::SC_ScrollBarGroove).width() / 4, 0);
        const int beforeDrag = bar->value();
        QTest::mousePress(bar, Qt::LeftButton, {}, grip);
        QTest::mouseMove(bar, to);
        QTest::mouseRelease(bar, Qt::LeftButton, {}, to);
        if (bar->value() <= beforeDrag && beforeDrag < bar->maximum())
            faults << QStringLiteral("the slider dragged right took the view from %1 to %2").arg(beforeDrag).arg(bar->value());
        faults << lookAtScene(QStringLiteral("slider dragged"), scrolledFaults);
        // A press in the groove left of the slider goes back one view.
        const QRect slider = barPart(bar, QStyle::SC_ScrollBarSlider);
        const QRect groove = barPart(bar, QStyle::SC_ScrollBarGroove);
        const int beforePage = bar->value();
        if (slider.left() - groove.left() > 4) {
            QTest::mouseClick(bar, Qt::LeftButton, {}, QPoint(groove.left() + (slider.left() - groove.left()) / 2, groove.center().y()));
            const int back = beforePage - bar->value();
            const int view = w->mdiArea->viewport()->width();
            if (back > view || (back < view && bar->value() > bar->minimum()))
                faults << QStringLiteral("a press beside the slider scrolled %1 px back, the view is %2 px wide").arg(back).arg(view);
            faults << lookAtScene(QStringLiteral("paged back"), scrolledFaults);
        }
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QStringLiteral("\n  "))));
    }

    // The Sched mode chosen while the function's dialog is maximised, with
    // the data view and graphs on, in each stored arrangement: the schedule
    // editor comes to the front and stays there through the first event,
    // whose results the log and the graphs take where they stand. The
    // graphs and the log that the mode opens again lie behind the maximised
    // dialog, arranged there; only the editor lies over it.
    void editorThroughTheFirstEvent_data()
    {
        addArrangementRows();
    }
    void editorThroughTheFirstEvent()
    {
        QFETCH(int, arrangement);
        test::ConsoleFixture f;
        storeArrangement(arrangement);
        COptions o = firstStartOptions();
        o.setControlFunction(QStringLiteral("T"));
        o.setGraphOn(true);
        o.setGraphAutoSelect(true);
        o.setDisplayGraphData(true);
        frmMDIMain* w = start(f, o);
        QVERIFY(w);
        QMdiSubWindow* dialog = w->subWindowOf(choose(*w, 1));
        QVERIFY(dialog && dialog->isMaximized());
        QVERIFY(w->form(QStringLiteral("frmDataList")));
        // Due a few seconds after the mode reads it (the loop waits for it).
        data::gOptions().setScheduleFileName(writeScheduleDueIn(8, test::loopback(2)));

        // The loop shows the event it waits for; once it ran, the loop shows
        // the next one and waits again: that wait is ended.
        QString first;
        QStringList faults;
        const auto ran = [&] { return !first.isEmpty() && w->lblSettingTimeLabel->text() != first; };
        runModeUntil(*w, 5, ran, [&] {
            first = w->lblSettingTimeLabel->text();
            if (QWidget* editor = w->form(QStringLiteral("frmSchedule")))
                faults << lookAtScene(QStringLiteral("sched chosen"), [&] {
                    return sceneFaults(*w, editor) + aroundTheMaximised(w->mdiArea, editor, arrangement);
                });
        });
        QVERIFY2(ran(), qPrintable(QStringLiteral("no event ran; the panel showed \"%1\"").arg(first)));
        QWidget* editor = w->form(QStringLiteral("frmSchedule"));
        QVERIFY(editor);
        auto* data = qobject_cast<frmDataList*>(w->form(QStringLiteral("frmDataList")));
        QVERIFY(data);
        QTRY_VERIFY_WITH_TIMEOUT(!data->busy(), 15000);
        faults << lookAtScene(QStringLiteral("first event ran"),
                              [&] { return sceneFaults(*w, editor) + aroundTheMaximised(w->mdiArea, editor, arrangement); });
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QStringLiteral("\n  "))));
    }

    // The output of a remote command run by a schedule event or the
    // Periodic mode takes its place in the remote-command window where it
    // lies, and a closed window opens behind the child the operator works
    // in: the schedule editor brought up by the Sched mode over the
    // maximised dialog (behind which the window opens then), or the log he
    // brought up with View Data. A Start by hand brings the window into
    // view in front.
    void commandOutputWhereTheWindowLies_data()
    {
        QTest::addColumn<QString>("run");
        QTest::addColumn<bool>("windowOpen");
        QTest::newRow("schedule event, the window maximised under the editor") << "sched" << true;
        QTest::newRow("schedule event, the window closed") << "sched" << false;
        QTest::newRow("schedule event, the window closed, graphs and log on") << "sched graphs" << false;
        QTest::newRow("Periodic run, the log in front") << "periodic" << true;
        QTest::newRow("Start by hand, the log in front") << "hand" << true;
    }
    void commandOutputWhereTheWindowLies()
    {
        QFETCH(QString, run);
        QFETCH(bool, windowOpen);
        const QString client = test::loopback(5);
        test::ConsoleFixture f;
        COptions o = firstStartOptions();
        o.setControlFunction(windowOpen ? QStringLiteral("C") : QStringLiteral("T"));
        o.setControlFuncArgs(QStringLiteral("uptime"));
        o.setClientStart(client);
        // (A Periodic wait ended with more than a second left ends the mode's loop.)
        o.setTimedInterval(4);
        if (run.endsWith(QLatin1String(" graphs"))) {
            run.chop(7);
            o.setGraphOn(true);
            o.setGraphAutoSelect(true);
            o.setDisplayGraphData(true);
        }
        frmMDIMain* w = start(f, o);
        QVERIFY(w);
        QMdiSubWindow* dialog = w->subWindowOf(choose(*w, windowOpen ? 4 : 1));
        QVERIFY(dialog && dialog->isMaximized());
        w->cboClientsBox->setEditText(client);
        w->txtCommandBox->setText(QStringLiteral("uptime"));
        QWidget* front = nullptr;
        if (run != QLatin1String("sched")) {
            w->cmdData->click();
            front = w->form(QStringLiteral("frmDataList"));
            QVERIFY(front);
        }
        const auto output = [w] {
            auto* command = qobject_cast<frmRmtCmd*>(w->form(QStringLiteral("frmRmtCmd")));
            return command ? command->txtOut->toPlainText() : QString();
        };
        const auto answered = [&] { return output().contains(QStringLiteral("up 3 days")); };
        if (run == QLatin1String("sched")) {
            data::gOptions().setScheduleFileName(writeScheduleDueIn(8, client, QStringLiteral("Run"), QStringLiteral("uptime")));
            // (Until the mode shows its next event too, for which it opens
            // the function's graphs and log again.)
            QString first;
            runModeUntil(
                *w, 5, [&] { return answered() && w->lblSettingTimeLabel->text() != first; },
                [&] { first = w->lblSettingTimeLabel->text(); });
            front = w->form(QStringLiteral("frmSchedule"));
            QVERIFY(front);
        } else if (run == QLatin1String("periodic")) {
            runModeUntil(*w, 2, answered);
        } else {
            w->cmdManualButton->click();
            QTRY_VERIFY_WITH_TIMEOUT(answered(), 15000);
            front = w->form(QStringLiteral("frmRmtCmd"));
        }
        QVERIFY2(answered(), qPrintable(QStringLiteral("the window shows \"%1\"").arg(output())));
        QWidget* window = w->form(QStringLiteral("frmRmtCmd"));
        // (Over the maximised dialog lies only the editor the mode brought up.)
        EXPECT_WHOLE(QStringLiteral("output taken"),
                     sceneFaults(*w, front)
                         + (w->subWindowOf(window) ? QStringList() : QStringList{QStringLiteral("the remote-command window is not open")})
                         + (run == QLatin1String("sched") ? aroundTheMaximised(w->mdiArea, front, w->nArrange()) : QStringList()));
    }

    // The Sched mode chosen among children the operator arranged (none
    // maximised), with a time check of all clients and then a remote
    // command: the remote-command window that the event opens takes its
    // place in the arrangement, behind the editor, which stays in front;
    // it covers no one's title bar, and tiled it overlaps no child.
    void commandWindowAmongArrangedChildren_data()
    {
        QTest::addColumn<int>("arrangement");
        QTest::addColumn<bool>("dataView");
        QTest::newRow("cascade") << 0 << false;
        QTest::newRow("cascade, with the log") << 0 << true;
        QTest::newRow("tiled horizontally, with the log") << 1 << true;
        QTest::newRow("tiled vertically") << 2 << false;
        QTest::newRow("tiled vertically, with the log") << 2 << true;
    }
    void commandWindowAmongArrangedChildren()
    {
        QFETCH(int, arrangement);
        QFETCH(bool, dataView);
        const QString client = test::loopback(5);
        test::ConsoleFixture f;
        storeArrangement(arrangement);
        COptions o = firstStartOptions();
        o.setControlFunction(QStringLiteral("T"));
        o.setClientStart(QStringLiteral("<all>"));
        o.setDisplayGraphData(dataView);
        frmMDIMain* w = start(f, o);
        QVERIFY(w);
        QVERIFY(choose(*w, 1));
        w->mnuWindowsArrange[arrangement]->trigger();
        QVERIFY(!maximisedChild(w->mdiArea));
        data::gOptions().setScheduleFileName(writeCheckThenCommandDueIn(8, client));
        const auto output = [w] {
            auto* command = qobject_cast<frmRmtCmd*>(w->form(QStringLiteral("frmRmtCmd")));
            return command ? command->txtOut->toPlainText() : QString();
        };
        const auto answered = [&] { return output().contains(QStringLiteral("up 3 days")); };
        // The events the loop showed: the check, the command, then the
        // check of the next day, which it waits for once both ran.
        QStringList shown;
        const auto bothRan = [&] {
            const QString next = w->lblSettingTimeLabel->text();
            if (!next.isEmpty() && !shown.contains(next))
                shown << next;
            return answered() && shown.size() >= 3;
        };
        runModeUntil(*w, 5, bothRan);
        QVERIFY2(answered(), qPrintable(QStringLiteral("the window shows \"%1\"; the loop showed %2")
                                            .arg(output(), shown.join(QStringLiteral(", ")))));
        QWidget* editor = w->form(QStringLiteral("frmSchedule"));
        QVERIFY(editor);
        EXPECT_WHOLE(QStringLiteral("command output among arranged children"),
                     sceneFaults(*w, editor) + test::coveredTitles(w->mdiArea)
                         + (arrangement == 0 ? QStringList() : overlaps(w->mdiArea))
                         + (w->subWindowOf(w->form(QStringLiteral("frmRmtCmd")))
                                ? QStringList()
                                : QStringList{QStringLiteral("the remote-command window is not open")})
                         + (maximisedChild(w->mdiArea) ? QStringList{QStringLiteral("a child is maximised")} : QStringList()));
    }

    // View > Data and View > Graphs turned off fit the window to the tree
    // and the panel, leaving the child area a few pixels; a function chosen
    // then opens its dialog where it can be seen: maximised and whole in
    // the area.
    void functionChosenWithDataAndGraphsOff()
    {
        test::ConsoleFixture f;
        COptions o = firstStartOptions();
        o.setControlFunction(QStringLiteral("T"));
        o.setDisplayGraphData(true);
        o.setGraphOn(true);
        o.setGraphAutoSelect(true);
        frmMDIMain* w = start(f, o);
        QVERIFY(w);
        w->mnuviewData->trigger();
        w->mnuviewGraphs->trigger();
        QVERIFY(!data::gOptions().DisplayGraphData() && !data::gOptions().GraphOn());
        QTRY_VERIFY2(w->mdiArea->width() < 40, qPrintable(QStringLiteral("the area is %1 px wide").arg(w->mdiArea->width())));

        FunctionDialog* d = choose(*w, 7);
        QVERIFY(d);
        EXPECT_WHOLE(QStringLiteral("function chosen with Data and Graphs off"),
                     sceneFaults(*w, d) + test::notMaximisedWhole(w->mdiArea, d));
    }

    // The Client List is a child window of the main window, opened by
    // Clients > Edit and by the options dialog's Clients tab (which stays
    // open beside it): in front, active and in view, over the maximised
    // dialog or among tiles; a function chosen leaves it open with its
    // rows, and its Cancel closes it.
    void clientListAsAChild_data()
    {
        QTest::addColumn<bool>("fromOptions");
        QTest::addColumn<bool>("maximised");
        QTest::newRow("Clients > Edit, the dialog maximised") << false << true;
        QTest::newRow("Clients > Edit, the children tiled") << false << false;
        QTest::newRow("options dialog's Clients tab, the dialog maximised") << true << true;
        QTest::newRow("options dialog's Clients tab, the children tiled") << true << false;
    }
    void clientListAsAChild()
    {
        QFETCH(bool, fromOptions);
        QFETCH(bool, maximised);
        test::ConsoleFixture f;
        COptions o = firstStartOptions();
        o.setControlFunction(QStringLiteral("T"));
        o.setDisplayGraphData(true);
        frmMDIMain* w = start(f, o);
        QVERIFY(w);
        QVERIFY(choose(*w, 1));
        if (!maximised)
            w->mnuWindowsArrange[2]->trigger();
        QCOMPARE(bool(maximisedChild(w->mdiArea)), maximised);
        frmClientDirectory* directory = openClientList(*w, fromOptions ? 2 : 1);
        QVERIFY(directory);
        QWidget* options = w->form(QStringLiteral("frmOptions"));
        QCOMPARE(bool(options), fromOptions);
        QVERIFY(!directory->isWindow());
        QVERIFY(w->subWindowOf(directory));
        QCOMPARE(directory->rowCount(), 3);
        EXPECT_WHOLE(QStringLiteral("client list"),
                     sceneFaults(*w, directory)
                         + (maximised ? aroundTheMaximised(w->mdiArea, directory, w->nArrange()) : QStringList()));
        if (options)
            QVERIFY(options->isVisible());

        choose(*w, 7);
        QCOMPARE(w->form(QStringLiteral("frmClientDirectory")), directory);
        QCOMPARE(directory->rowCount(), 3);
        EXPECT_WHOLE(QStringLiteral("function chosen over the client list"), sceneFaults(*w));
        directory->cmdCancel->click();
        QTRY_VERIFY(!w->form(QStringLiteral("frmClientDirectory")));
        EXPECT_WHOLE(QStringLiteral("client list closed"), sceneFaults(*w));
    }

    // The Client List opened by each of its openers (the control panel's
    // Edit, Clients > Edit, the options dialog's Edit Clients) among the
    // time check dialog, two graphs and the log cascaded, tiled each way or
    // behind the maximised dialog: it opens whole in the viewport, its
    // close box with it, where the view stood (no scrolling needed to see
    // it), and the view cuts no other child's title bar.
    void clientListOpensWhole_data()
    {
        QTest::addColumn<int>("opener");
        QTest::addColumn<int>("arrangement"); // 3: the dialog maximised
        const QStringList openers{QStringLiteral("the panel's Edit"), QStringLiteral("Clients > Edit"),
                                  QStringLiteral("the options' Edit Clients")};
        const QStringList arrangements{QStringLiteral("cascaded"), QStringLiteral("tiled horizontally"),
                                       QStringLiteral("tiled vertically"), QStringLiteral("the dialog maximised")};
        for (int opener = 0; opener < openers.size(); ++opener)
            for (int arrangement = 0; arrangement < arrangements.size(); ++arrangement)
                QTest::newRow(qPrintable(openers[opener] + QStringLiteral(", ") + arrangements[arrangement]))
                    << opener << arrangement;
    }
    void clientListOpensWhole()
    {
        QFETCH(int, opener);
        QFETCH(int, arrangement);
        test::ConsoleFixture f;
        COptions o = firstStartOptions();
        o.setControlFunction(QStringLiteral("T"));
        frmMDIMain* w = start(f, o);
        QVERIFY(w);
        // The function first: choosing one closes the other children.
        FunctionDialog* dialog = choose(*w, 1);
        QVERIFY(dialog);
        w->start_client_graph(QStringLiteral("sglTimeDiffSec"), 0);
        w->start_client_graph(QStringLiteral("dLastChecked"), 0);
        w->cmdData->click();
        QCOMPARE(w->childForms().size(), 4);
        if (arrangement < 3)
            w->mnuWindowsArrange[arrangement]->trigger();
        else
            w->subWindowOf(dialog)->showMaximized();
        QCOMPARE(bool(maximisedChild(w->mdiArea)), arrangement == 3);
        EXPECT_WHOLE(QStringLiteral("arranged"), sceneFaults(*w));
        const QPoint view = viewAt(w->mdiArea);

        frmClientDirectory* directory = openClientList(*w, opener);
        QVERIFY(directory);
        QMdiSubWindow* frame = w->subWindowOf(directory);
        QVERIFY(frame);
        const auto whole = [&] {
            QStringList faults = sceneFaults(*w, directory) + cutTitles(w->mdiArea, frame);
            if (const QString cut = test::notWholeInView(w->mdiArea, frame); !cut.isEmpty())
                faults << cut;
            if (viewAt(w->mdiArea) != view)
                faults << QStringLiteral("the view scrolled from %1,%2 to %3,%4")
                              .arg(view.x())
                              .arg(view.y())
                              .arg(viewAt(w->mdiArea).x())
                              .arg(viewAt(w->mdiArea).y());
            if (arrangement == 3)
                faults << aroundTheMaximised(w->mdiArea, directory, w->nArrange());
            return faults;
        };
        EXPECT_WHOLE(QStringLiteral("client list opened"), whole());
        directory->cmdCancel->click();
        QTRY_VERIFY(!w->form(QStringLiteral("frmClientDirectory")));
    }

    // A main window 923 px wide (the tree 265 px, as the operator left it)
    // with its graphs and the schedule editor, in each arrangement: every
    // child lies whole in the viewport, its close box with it.
    void narrowWindowShowsEveryCloseBox_data()
    {
        addArrangementRows();
    }
    void narrowWindowShowsEveryCloseBox()
    {
        QFETCH(int, arrangement);
        for (const auto& [item, pixels] : {std::pair{"Width", 923}, std::pair{"Height", 643}, std::pair{"TreeWidth", 265}})
            SaveSetting(data::gProgramTitle, QStringLiteral("Settings"), QStringLiteral("frmMDIMain") + QLatin1String(item),
                        QString::number(pixels * 15));
        test::ConsoleFixture f;
        COptions o = firstStartOptions();
        o.setControlFunction(QStringLiteral("-"));
        o.setGraphOn(true);
        o.setGraphClientOpts(QStringLiteral("0"));
        o.setGraphDifferenceOn(true);
        o.setGraphDriftOn(true);
        frmMDIMain* w = start(f, o);
        QVERIFY(w);
        QCOMPARE(w->width(), 923);
        w->load_schedule_file();
        w->mnuWindowsArrange[arrangement]->trigger();
        QCOMPARE(test::shownChildren(w->mdiArea).size(), 4);
        EXPECT_WHOLE(QStringLiteral("narrow window"), [&] {
            QStringList faults = sceneFaults(*w);
            for (const QMdiSubWindow* sub : test::shownChildren(w->mdiArea))
                if (const QString cut = test::notWholeInView(w->mdiArea, sub); !cut.isEmpty())
                    faults << cut;
            return faults;
        }());
    }

    // In the one-action layout the options dialog's Edit Clients brings the
    // Client List up over the action form, and the main window's activations
    // that follow leave it there.
    void clientListFromTheOptionsInTheOneActionLayout()
    {
        test::ConsoleFixture f;
        COptions o = firstStartOptions();
        o.setDisplayOneAct(true);
        frmMDIMain* w = start(f, o);
        QVERIFY(w);
        QVERIFY(w->actionForm());
        frmClientDirectory* directory = openClientList(*w, 2);
        QVERIFY(directory);
        for (int activation = 0; activation < 2; ++activation) {
            w->MDIForm_Activate();
            QCOMPARE(w->mdiArea->activeSubWindow(), w->subWindowOf(directory));
            EXPECT_WHOLE(QStringLiteral("client list, activation %1").arg(activation + 1), sceneFaults(*w, directory));
        }
        directory->cmdCancel->click();
        QTRY_VERIFY(!w->form(QStringLiteral("frmClientDirectory")));
        w->MDIForm_Activate();
        QCOMPARE(w->mdiArea->activeSubWindow(), w->subWindowOf(w->actionForm()));
        QVERIFY(w->subWindowOf(w->actionForm())->isMaximized());
    }

    // Each one-action dialog, opened from the one-action panel and
    // maximised as it opens, shows its own controls whole and in view: the
    // function's picture, the option named after its function, chosen, its
    // frames with their captions, and the status bar with the clock's date
    // and time.
    void oneActionDialogsShowTheirControls_data()
    {
        QTest::addColumn<int>("index");   // of the one-action button
        QTest::newRow("time check") << 1;
        QTest::newRow("remote command") << 4;
        QTest::newRow("ping") << 7;
        QTest::newRow("wake-on-lan") << 8;
        QTest::newRow("shutdown") << 9;
    }
    void oneActionDialogsShowTheirControls()
    {
        QFETCH(int, index);
        test::ConsoleFixture f;
        frmMDIMain* w = start(f, firstStartOptions());
        QVERIFY(w);
        w->mnuViewClientNone_Click();
        QTest::mouseClick(w->cmdCmd[index], Qt::LeftButton);
        auto* d = qobject_cast<FunctionDialog*>(w->actionForm());
        QVERIFY(d);
        EXPECT_WHOLE(d->objectName(), sceneFaults(*w, d) + test::notMaximisedWhole(w->mdiArea, d) + controlFaults(*w, d));
    }

    // A remote command sent to "<all>" from the maximised dialog: "<all>"
    // is taken as a client's name, which reaches no one, and the result line
    // under the output box says so, whole and in view.
    void commandSentToAllShowsItsResult()
    {
        test::ConsoleFixture f;
        frmMDIMain* w = start(f, firstStartOptions());
        QVERIFY(w);
        QTest::mouseClick(w->cmdCmd[4], Qt::LeftButton);
        auto* command = qobject_cast<frmRmtCmd*>(w->actionForm());
        QVERIFY(command);
        QLineEdit* box = command->cboClients->lineEdit();
        box->setFocus();
        box->selectAll();
        QTest::keyClicks(box, QStringLiteral("<all>"));
        QTest::keyClick(box, Qt::Key_Return);
        command->txtCommand->setText(QStringLiteral("uptime"));
        QTest::mouseClick(command->cmdSend, Qt::LeftButton);
        QTRY_VERIFY2_WITH_TIMEOUT(command->lblLog->text().startsWith(QStringLiteral("Failed at ")),
                                  qPrintable(command->lblLog->text()), 20000);
        EXPECT_WHOLE(QStringLiteral("sent to <all>"),
                     sceneFaults(*w, command) + test::notMaximisedWhole(w->mdiArea, command)
                         + notShownWhole(command->lblLog, w->mdiArea, QStringLiteral("the result line")));
    }

    // A check from the maximised time check dialog with the data view on:
    // the dialog stays in front, maximised and whole; the log takes its new
    // row behind it.
    void checkFromTheMaximisedDialog()
    {
        test::ConsoleFixture f;
        COptions o = firstStartOptions();
        o.setControlFunction(QStringLiteral("T"));
        o.setDisplayGraphData(true);
        // The function chosen brings its log back.
        o.setGraphAutoSelect(true);
        frmMDIMain* w = start(f, o);
        QVERIFY(w);
        auto* time = qobject_cast<frmTimeChk*>(choose(*w, 1));
        QVERIFY(time);
        auto* data = qobject_cast<frmDataList*>(w->form(QStringLiteral("frmDataList")));
        QVERIFY(data);
        QTRY_VERIFY(!data->busy());
        const qint64 rows = data->rowCount();
        EXPECT_WHOLE(QStringLiteral("time check dialog"), sceneFaults(*w, time) + test::notMaximisedWhole(w->mdiArea, time));

        time->cboClients->setEditText(test::loopback(2));
        time->cmdManual->click();
        QTRY_VERIFY_WITH_TIMEOUT(time->lblLog->text().startsWith(QStringLiteral("Success at ")), 15000);
        QTRY_VERIFY_WITH_TIMEOUT(data->rowCount() > rows && !data->busy(), 15000);
        EXPECT_WHOLE(QStringLiteral("time checked"), sceneFaults(*w, time) + test::notMaximisedWhole(w->mdiArea, time));
    }

    // The log the operator works in stays in front when the graphs and the
    // log open again (the options changed the graphs): the new log takes
    // the old one's place.
    void logInFrontThroughGraphsOpenedAgain()
    {
        test::ConsoleFixture f;
        COptions o = firstStartOptions();
        o.setControlFunction(QStringLiteral("T"));
        o.setGraphOn(true);
        o.setGraphAutoSelect(true);
        frmMDIMain* w = start(f, o);
        QVERIFY(w);
        w->cmdData->click();
        QWidget* log = w->form(QStringLiteral("frmDataList"));
        QVERIFY(log);
        EXPECT_WHOLE(QStringLiteral("view data"), sceneFaults(*w, log));

        w->bResetGraphs = true;
        w->MDIForm_Activate();
        log = w->form(QStringLiteral("frmDataList"));
        QVERIFY(log);
        EXPECT_WHOLE(QStringLiteral("graphs and log opened again"), sceneFaults(*w, log));
    }

    // View > Graphs with eighteen clients, the time check dialog and the
    // log open: the graphs come up arranged with the others from the area's
    // corner, the first graph in front and in view there.
    void graphsOfManyClientsTurnedOn()
    {
        test::writeClientList(manyClients(18));
        test::ConsoleFixture f;
        COptions o = firstStartOptions();
        o.setControlFunction(QStringLiteral("T"));
        o.setClientStart(QStringLiteral("<all>"));
        o.setGraphOn(false);
        o.setGraphAutoSelect(true);
        o.setDisplayGraphData(true);
        frmMDIMain* w = start(f, o);
        QVERIFY(w);
        QVERIFY(w->form(QStringLiteral("frmDataList")));
        QVERIFY(w->actionForm());

        w->mnuviewGraphs->trigger();
        QWidget* first = nullptr;
        for (QMdiSubWindow* sub : w->mdiArea->subWindowList(QMdiArea::CreationOrder))
            if (!first && sub->isVisible() && sub->widget() && sub->widget()->objectName().startsWith(QLatin1String("frmGph")))
                first = sub->widget();
        QVERIFY(first);
        EXPECT_WHOLE(QStringLiteral("graphs turned on"), sceneFaults(*w, first) + tickFaults(*w) + notAtCorner(w->mdiArea)
                                                              + overlaps(w->mdiArea));
    }

private:
    static quint16 s_port;
    std::unique_ptr<test::HostsFile> m_hosts;
    std::unique_ptr<test::ModuleProgram> m_module;
    test::FakeModule m_scripted;
};

quint16 WindowWalkTest::s_port = 0;

int main(int argc, char** argv)
{
    if (!test::prepareEnvironment())
        return 1;
    // The offscreen screen of the size given (a desktop's 1280 by 800 by default).
    const QByteArray size = qEnvironmentVariableIsSet("RLN_SCREEN") ? qgetenv("RLN_SCREEN") : QByteArray("1280x800");
    const QList<QByteArray> sides = size.split('x');
    const QString config = test::tempRoot() + QStringLiteral("/screen.json");
    QFile json(config);
    if (sides.size() != 2 || !json.open(QIODevice::WriteOnly))
        return 1;
    json.write("{\"screens\": [{\"name\": \"screen\", \"x\": 0, \"y\": 0, \"width\": " + sides[0] + ", \"height\": "
               + sides[1] + ", \"logicalDpi\": 96}]}");
    json.close();
    qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + QFile::encodeName(config));
    WindowApplication app(argc, argv);
    WindowWalkTest tc;
    return QTest::qExec(&tc, argc, argv);
}

#include "tst_windowwalk.moc"
