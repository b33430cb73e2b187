// The graph and data windows of the console's main window: opened by the
// options and by the current function, their View menu marks, each graph's
// texts whole at its least size, and redrawn after every run. The main test
// runs the console against three RLNsrvc modules on 127.0.0.2 to 127.0.0.4
// (clocks 0 s, +5 s and -3 s from the console's): a time check and two time
// settings of all clients, each followed by the bars the windows draw from
// the records and the logs.
// With RLN_SCREENSHOT_DIR set it saves a picture of each graph there.
#include "consolefixture.h"

#include "bench/benchconsole.h"
#include "bench/clientlistfile.h"
#include "bench/procstatus.h"
#include "data/format.h"
#include "data/localeprofile.h"
#include "data/syncs.h"
#include "dialogs/optionsdialog.h"
#include "platform/clock.h"
#include "support/fileutil.h"
#include "support/layoutcheck.h"
#include "support/moduleprogram.h"
#include "support/testmain.h"
#include "support/values.h"
#include "views/datalist.h"
#include "views/graphwindows.h"
#include "views/windowapplication.h"

#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QScrollBar>
#include <QScopeGuard>
#include <QTabWidget>
#include <QTest>
#include <memory>
#include <vector>

using namespace rln;

namespace {

using Values = QList<double>;

QList<GraphWindow*> graphs(frmMDIMain& w)
{
    QList<GraphWindow*> out;
    for (QWidget* child : w.childForms())
        if (auto* g = qobject_cast<GraphWindow*>(child))
            out << g;
    return out;
}

QStringList graphNames(frmMDIMain& w)
{
    QStringList names;
    for (GraphWindow* g : graphs(w)) {
        if (auto* c = qobject_cast<frmGphClients*>(g))
            names << c->objectName() + QLatin1Char(':') + c->sDataField;
        else
            names << g->objectName();
    }
    return names;
}

template <typename T>
T* graph(frmMDIMain& w, const QString& field = QString())
{
    for (GraphWindow* g : graphs(w))
        if (auto* t = qobject_cast<T*>(g)) {
            if constexpr (std::is_same_v<T, frmGphClients>)
                if (t->sDataField != field)
                    continue;
            return t;
        }
    return nullptr;
}



// Saves a picture of the graph window when RLN_SCREENSHOT_DIR names a folder.
void screenshot(frmMDIMain& w, GraphWindow* g, const QString& file)
{
    const QString dir = qEnvironmentVariable("RLN_SCREENSHOT_DIR");
    if (dir.isEmpty() || !g)
        return;
    if (QMdiSubWindow* sub = w.subWindowOf(g)) {
        sub->showNormal();
        sub->resize(640, 420);
    }
    g->redraw();
    QDir().mkpath(dir);
    QVERIFY(g->grab().save(dir + QLatin1Char('/') + file));
}

// A drift as the drift graph draws it.
Values wholeSecondsDown(const Values& drifts)
{
    Values out;
    for (double d : drifts)
        out << std::floor(d);
    return out;
}

// The points that carry a value, and those that carry a label.
QList<bool> withValue(const views::GraphControl* g)
{
    QList<bool> out;
    for (const QString& text : g->drawnValueTexts())
        out << !text.isEmpty();
    return out;
}

QList<bool> withLabel(const QStringList& labels)
{
    QList<bool> out;
    for (const QString& label : labels)
        out << !label.isEmpty();
    return out;
}

// The client list: three clients whose last setting was two days ago.
void writeClients(const QStringList& addresses)
{
    QByteArray text;
    int id = 0;
    const QString twoDaysAgo = formatDate(now() - 2.0, QStringLiteral("yyyy-mm-dd hh:nn:ss"));
    for (const QString& a : addresses)
        text += QStringLiteral("%1,1,0,\"%2\",\"%2\",\"\",\"\",0,#%3#,1,#2026-01-02 03:04:05#\r\n")
                    .arg(++id)
                    .arg(a, twoDaysAgo)
                    .toLatin1();
    test::writeBytes(test::clientListPath(), text);
}

// What the chart of a graph window draws cut, hidden or over another text,
// once its child window has been brought to its least size and the chart
// has laid itself out there.
QStringList faultsAtLeastSize(frmMDIMain& w, GraphWindow* g)
{
    QMdiSubWindow* sub = w.subWindowOf(g);
    if (!sub)
        return {QStringLiteral("no child window")};
    sub->showNormal();
    // (The child's least size follows its contents' once their layouts took
    // the last drawing.)
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    sub->resize(frmMDIMain::leastSize(sub));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QStringList faults = test::cutGraphTexts(g->gph) + test::unreadChartLabels(g->gph);
    // The child at its least size; the graph at its own least height, and
    // no narrower than its least width (the child's title may need more).
    const QSize least = g->gph->minimumSizeHint();
    if (sub->size() != frmMDIMain::leastSize(sub) || g->gph->height() != least.height() || g->gph->width() < least.width())
        faults << QStringLiteral("the graph is %1 in a child of %2, its least size %3")
                      .arg(test::sizeText(g->gph->size()), test::sizeText(sub->size()), test::sizeText(least));
    if (g->gph->chart()->size() != QSizeF(g->gph->size()))
        faults << QStringLiteral("the chart is not laid out at the graph's size");
    return faults;
}

} // namespace

class GraphWindowsTest : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        test::resetState();
        console::resetGlobals();
        platform::setUserLocaleForTest(QLocale(QStringLiteral("en_US")));
        LocaleProfile::setCurrent(LocaleProfile::fromLocale(QLocale(QStringLiteral("en_US"))));
        QFile::remove(settingsFilePath(QStringLiteral("Rallion")));
        for (const char* log : {"logfile.txt", "evntfile.txt", "EventLog.txt"})
            QFile::remove(platform::besideProgram(QString::fromLatin1(log)));
        test::writeClientList({{QStringLiteral("a"), QStringLiteral("127.10.0.1"), 1, QString()},
                               {QStringLiteral("b"), QStringLiteral("127.10.0.2"), 1, QString()}});
    }
    void cleanup() { test::resetState(); }

    // Each graph at its least size draws every label its label step shows,
    // whole and apart, and its value axis' labels and its titles whole: of
    // no client (a first start), 5, 10 and 36 clients (as many points as the history draws), the
    // clients' addresses standing upright; the history of one client by
    // its times; and in a larger font.
    void graphsDrawTheirLabelsWholeAtTheirLeastSize_data()
    {
        QTest::addColumn<QString>("graph");
        QTest::addColumn<int>("points");
        QTest::addColumn<bool>("oneClient");
        QTest::addColumn<int>("fontPoints");
        for (const char* graph : {"frmGphClients", "frmGphDiff", "frmGphDrift", "frmGphHist"})
            for (int points : {0, 5, 10, 36})
                QTest::addRow("%s, %d clients", graph, points) << QString::fromLatin1(graph) << points << false << 0;
        for (int points : {5, 10, 36})
            QTest::addRow("frmGphHist, one client, %d settings", points) << "frmGphHist" << points << true << 0;
        QTest::newRow("frmGphClients, 10 clients, 14 point labels") << "frmGphClients" << 10 << false << 14;
    }
    void graphsDrawTheirLabelsWholeAtTheirLeastSize()
    {
        QFETCH(QString, graph);
        QFETCH(int, points);
        QFETCH(bool, oneClient);
        QFETCH(int, fontPoints);
        test::writeGraphedClients(points, platform::besideProgram(QStringLiteral("logfile.txt")), oneClient);
        test::ConsoleFixture f;
        COptions o = test::returningUserOptions();
        o.setGraphOn(true);
        o.setGraphClientOpts(QStringLiteral("0"));
        o.setGraphDifferenceOn(true);
        o.setGraphDriftOn(true);
        o.setGraphHistOn(true);
        o.setGraphHistIgnore0(true);
        o.setSyncDataPoints(36);
        frmMDIMain& w = f.open(o);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QTRY_COMPARE(w.activationCount(), 1);
        if (oneClient)
            w.cboClientsBox->setCurrentText(QStringLiteral("127.168.100.101"));
        QTest::mouseClick(w.cmdRefreshGph, Qt::LeftButton);
        GraphWindow* g = nullptr;
        for (GraphWindow* each : graphs(w))
            if (each->objectName() == graph)
                g = each;
        QVERIFY(g);
        if (fontPoints) {
            QFont font = g->gph->chart()->axes(Qt::Horizontal).value(0)->labelsFont();
            font.setPointSize(fontPoints);
            g->gph->chart()->axes(Qt::Horizontal).value(0)->setLabelsFont(font);
            g->redraw();
        }
        QCOMPARE(g->gph->numPoints(), points);
        QCOMPARE(g->gph->drawnLabels().size(), points);
        const QStringList faults = faultsAtLeastSize(w, g);
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QStringLiteral("\n"))));
    }

    // A list of 10,000 clients with every graph on (clients keyed by name,
    // nothing contacted yet): the console comes up with its graph windows
    // shown and drawn at once (the graphs took minutes and more than a
    // gigabyte: the chart measured and laid out every client's label), and
    // once the clients have values each graph draws the bar of every client
    // in view.
    void graphsOfALongClientListComeUpAtOnce()
    {
        constexpr int kClients = 10000;
        QVERIFY(bench::writeClientList(test::clientListPath(), kClients));
        // The history's log: a few settings of the first clients.
        const QString log = platform::besideProgram(QStringLiteral("logfile.txt"));
        for (int i = 1; i <= 5; ++i) {
            CSync setting;
            setting.setSyncLocalTime(now() - 1.0 + i / 1440.0);
            setting.setSyncDifferenceSec(i + 1);
            setting.setSyncStatus(0);
            PrintSyncBody(setting, bench::addressOf(i), log, 1);
        }
        test::ConsoleFixture f;
        COptions o = test::returningUserOptions();
        o.setClientKeyType(1);
        bench::everyGraphOn(o);
        o.setGraphHistIgnore0(true);
        frmMDIMain& w = f.open(o);
        QCOMPARE(w.myClients().Count(), kClients);
        const qint64 before = bench::statusKb("VmHWM");
        w.resize(1600, 1000);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w, 60000));
        const auto drawn = [&] {
            const QList<GraphWindow*> shown = graphs(w);
            return shown.size() == 4 && std::all_of(shown.begin(), shown.end(), [](GraphWindow* g) {
                       return g->isVisible() && g->gph->drawCount() > 0;
                   });
        };
        QTRY_VERIFY_WITH_TIMEOUT(drawn(), 60000);
        QTRY_COMPARE_WITH_TIMEOUT(w.activationCount(), 1, 60000);
        qInfo("the peak %lld MB before the window showed, %lld MB with the graphs drawn", before / 1024,
              bench::statusKb("VmHWM") / 1024);
        auto* values = graph<frmGphClients>(w, QStringLiteral("sglTimeDiffSec"));
        QVERIFY(values);
        QCOMPARE(values->gph->numPoints(), kClients);

        // Each client with values of its own; Refresh draws them.
        int i = 0;
        QStringList names;
        for (const ClientPtr& c : w.myClients()) {
            ++i;
            c->setsglTimeDiffSec(float(1 + i % 4));
            c->setuLastSettingDiff(float(2 + i % 3));
            c->setuLastSettingAccuracy(3.5f + float(i % 2));
            names << c->sKey();
        }
        QTest::mouseClick(w.cmdRefreshGph, Qt::LeftButton);
        const QStringList everyThird = [&] {
            QStringList out;
            for (int k = 0; k < names.size(); ++k)
                out << (k % 3 == 0 ? names[k] : QString());
            return out;
        }();
        QCOMPARE(values->gph->drawnLabels(), everyThird);
        QCOMPARE(graph<frmGphDiff>(w)->gph->drawnLabels(), everyThird);
        // (The drift graph labels every client.)
        QCOMPARE(graph<frmGphDrift>(w)->gph->drawnLabels(), names);
        QCOMPARE(graph<frmGphHist>(w)->gph->numPoints(), 5);

        // The graphs that came to need more room have it, none over another:
        // tiles too wide for the area run along it.
        const auto roomFaults = [&] {
            QStringList now = test::overlaps(w.mdiArea);
            for (GraphWindow* g : graphs(w))
                if (QMdiSubWindow* sub = w.subWindowOf(g); sub && sub->width() < frmMDIMain::leastSize(sub).width())
                    now << QStringLiteral("\"%1\" is %2 px wide, it needs %3")
                               .arg(sub->windowTitle())
                               .arg(sub->width())
                               .arg(frmMDIMain::leastSize(sub).width());
            return now;
        };
        QTRY_VERIFY2_WITH_TIMEOUT(roomFaults().isEmpty(), qPrintable(roomFaults().join(QStringLiteral("; "))), 60000);

        // Each graph scrolled to, as the operator scrolls the area to it, and
        // brought to the front in turn: the bar of every client whose place
        // is in view is on the screen, in the graph's colour.
        QWidget* area = w.mdiArea->viewport();
        for (GraphWindow* g : graphs(w)) {
            QMdiSubWindow* sub = w.subWindowOf(g);
            QVERIFY(sub);
            QScrollBar* across = w.mdiArea->horizontalScrollBar();
            QScrollBar* down = w.mdiArea->verticalScrollBar();
            across->setValue(across->value() + sub->x());
            down->setValue(down->value() + sub->y());
            QVERIFY2(area->rect().contains(sub->pos()), qPrintable(g->windowTitle() + QStringLiteral(": not scrolled to")));
            sub->raise();
            QCOMPARE(w.mdiArea->subWindowList(QMdiArea::StackingOrder).last(), sub);
            const QImage screen = area->grab().toImage();
            const QRect inView = QRect(g->gph->mapTo(area, QPoint(0, 0)), g->gph->size())
                                 & QRect(sub->mapTo(area, QPoint(0, 0)), sub->size()) & area->rect();
            int seen = 0;
            for (int point = 1; point <= g->gph->numPoints(); ++point) {
                const QRectF front = g->gph->barRect(point);
                QVERIFY2(!front.isNull(), qPrintable(g->windowTitle() + QStringLiteral(": no bar %1").arg(point)));
                const QPoint middle = g->gph->mapTo(area, front.center().toPoint());
                if (!inView.contains(middle))
                    continue;
                ++seen;
                const QColor drawn = screen.pixelColor(middle);
                const QColor bar = g->gph->barColor();
                QVERIFY2(std::abs(drawn.red() - bar.red()) + std::abs(drawn.green() - bar.green())
                                 + std::abs(drawn.blue() - bar.blue())
                             < 40,
                         qPrintable(g->windowTitle() + QStringLiteral(": bar %1 drawn %2").arg(point).arg(drawn.name())));
            }
            QVERIFY2(seen >= 5, qPrintable(g->windowTitle() + QStringLiteral(": %1 bars in view").arg(seen)));
        }
    }

    void optionsChooseTheGraphs_data()
    {
        QTest::addColumn<QString>("digits");
        QTest::addColumn<bool>("autoSelect");
        QTest::addColumn<QStringList>("opened");
        const QString c = QStringLiteral("frmGphClients:");
        const QStringList others{QStringLiteral("frmGphDrift"), QStringLiteral("frmGphDiff"), QStringLiteral("frmGphHist")};
        QTest::newRow("default") << "0" << false << QStringList{c + "sglTimeDiffSec"} + others;
        QTest::newRow("three") << "07A" << false
                               << QStringList{c + "sglTimeDiffSec", c + "uLastSettingDiff", c + "dLastChecked"} + others;
        QTest::newRow("none") << "" << false << others;
        QTest::newRow("repeated") << "11" << false << QStringList{c + "lContactDelaymsec", c + "lContactDelaymsec"} + others;
        // Every character opens a graph: one that is no hexadecimal digit
        // counts as 0, a digit past the fields (B to F) repeats the field
        // before it, and before the first there is none.
        QTest::newRow("not a field") << "0G-B9" << false
                                     << QStringList{c + "sglTimeDiffSec", c + "sglTimeDiffSec", c + "sglTimeDiffSec",
                                                    c + "sglTimeDiffSec", c + "uAccuracy"}
                                            + others;
        QTest::newRow("past the fields first") << "c7" << false << QStringList{c, c + "uLastSettingDiff"} + others;
        // Chosen automatically: the function's graphs, never the others.
        QTest::newRow("automatic") << "07A" << true << QStringList{c + "sglTimeDiffSec", c + "dLastChecked"};
    }

    void optionsChooseTheGraphs()
    {
        QFETCH(QString, digits);
        QFETCH(bool, autoSelect);
        QFETCH(QStringList, opened);
        test::ConsoleFixture f;
        COptions o = test::returningUserOptions();
        o.setGraphOn(true);
        o.setGraphAutoSelect(autoSelect);
        o.setGraphClientOpts(digits);
        o.setGraphDriftOn(true);
        o.setGraphDifferenceOn(true);
        o.setGraphHistOn(true);
        o.setControlFunction(QStringLiteral("T"));
        frmMDIMain& w = f.open(o);
        // The load opens the option graphs; a refresh of the graphs opens them by the options again.
        w.redraw_and_arrange();
        QCOMPARE(graphNames(w), opened);
        QVERIFY(w.mnuviewGraphs->isChecked());
        for (GraphWindow* g : graphs(w)) {
            QCOMPARE(g->myClients, &w.myClients());
            QCOMPARE(g->myMain, static_cast<MainForm*>(&w));
        }
    }

    void functionChoosesTheGraphs_data()
    {
        QTest::addColumn<int>("button");
        QTest::addColumn<QStringList>("fields");
        QTest::newRow("H") << 0 << QStringList{"lContactDelaymsec", "nContactCount"};
        QTest::newRow("T") << 1 << QStringList{"sglTimeDiffSec", "dLastChecked"};
        QTest::newRow("S") << 2 << QStringList{"uLastSettingDiff", "uAccuracy"};
        QTest::newRow("F") << 3 << QStringList{"uLastSettingDiff", "uAccuracy"};
        QTest::newRow("C") << 4 << QStringList{"nContactCount"};
        QTest::newRow("X") << 5 << QStringList{"nContactCount"};
        QTest::newRow("-") << 6 << QStringList{};
        QTest::newRow("P") << 7 << QStringList{"lContactDelaymsec", "nContactCount"};
        QTest::newRow("W") << 8 << QStringList{};
        QTest::newRow("D") << 9 << QStringList{};
    }

    // Choosing a function after start-up shows its graphs: the function's
    // old windows close first.
    void functionChoosesTheGraphs()
    {
        QFETCH(int, button);
        QFETCH(QStringList, fields);
        test::ConsoleFixture f;
        COptions o = test::returningUserOptions();
        o.setGraphOn(true);
        o.setGraphAutoSelect(true);
        o.setGraphDriftOn(true);
        o.setControlFunction(QStringLiteral("-"));
        frmMDIMain& w = f.open(o);
        w.optCntrlFunc_Click(button == 1 ? 0 : 1);
        w.optCntrlFunc_Click(button);
        QStringList shown;
        for (GraphWindow* g : graphs(w))
            shown << static_cast<frmGphClients*>(g)->sDataField;
        QCOMPARE(shown, fields);
    }

    void viewMenuMarksFollowTheWindows()
    {
        test::ConsoleFixture f;
        COptions o = test::returningUserOptions();
        o.setGraphOn(false);
        o.setGraphAutoSelect(false);
        o.setGraphClientOpts(QStringLiteral("0"));
        o.setDisplayGraphData(true);
        o.setControlFunction(QStringLiteral("P"));
        frmMDIMain& w = f.open(o);
        QVERIFY(!w.mnuviewGraphs->isChecked());
        QVERIFY(w.mnuviewData->isChecked());
        QVERIFY(w.form(QStringLiteral("frmDataList")));
        // Graphs off: a refresh of the windows still shows the data view alone.
        w.redraw_and_arrange();
        QVERIFY(graphs(w).isEmpty());
        QVERIFY(w.form(QStringLiteral("frmDataList")));
        // The Graphs item opens them and carries the mark; the options know.
        w.mnuviewGraphs_Click();
        QVERIFY(data::gOptions().GraphOn());
        QVERIFY(w.mnuviewGraphs->isChecked());
        QCOMPARE(graphNames(w), QStringList{QStringLiteral("frmGphClients:sglTimeDiffSec")});
        // The data view off: the mark goes with the window.
        data::gOptions().setDisplayGraphData(false);
        w.show_data_view();
        QVERIFY(!w.mnuviewData->isChecked());
        QTRY_VERIFY(!w.form(QStringLiteral("frmDataList")));
        w.mnuviewGraphs_Click();
        QVERIFY(!w.mnuviewGraphs->isChecked());
        QTRY_VERIFY(graphs(w).isEmpty());
    }

    // Refresh redraws the windows that are open, with the client chosen;
    // a click on a graph opens the options on the Graph tab.
    void refreshRedrawsAndAClickOpensTheOptions()
    {
        test::ConsoleFixture f;
        COptions o = test::returningUserOptions();
        o.setGraphOn(true);
        o.setGraphAutoSelect(false);
        o.setGraphClientOpts(QStringLiteral("2"));
        o.setGraphDifferenceOn(true);
        frmMDIMain& w = f.open(o);
        w.redraw_and_arrange();
        auto* counts = graph<frmGphClients>(w, QStringLiteral("nContactCount"));
        auto* diff = graph<frmGphDiff>(w);
        QVERIFY(counts && diff);
        RLN_COMPARE_VALUES(counts->gph->drawnValues(), (Values{0, 0}));
        w.myClients().Item(QStringLiteral("127.10.0.2"))->setnContactCount(4);
        qint32 id = 0;
        bool duplicate = false;
        w.myClients().Add(id, 1, 0, QStringLiteral("c"), QStringLiteral("127.10.0.3"), QString(), 0.0f, Date(), 1, Date(),
                          QString(), duplicate)->setnContactCount(2);
        w.cboClientsBox->addItem(QStringLiteral("127.10.0.2"));
        w.cboClientsBox->setCurrentText(QStringLiteral("127.10.0.2"));
        const int draws = counts->gph->drawCount();
        QTest::mouseClick(w.cmdRefreshGph, Qt::LeftButton);
        // The same windows, drawn again from the list as it is now.
        QCOMPARE(graph<frmGphClients>(w, QStringLiteral("nContactCount")), counts);
        QCOMPARE(counts->gph->drawCount(), draws + 1);
        RLN_COMPARE_VALUES(counts->gph->drawnValues(), (Values{0, 4, 2}));
        QCOMPARE(diff->sIP, QStringLiteral("127.10.0.2"));
        QCOMPARE(diff->windowTitle(), QStringLiteral("Current Settings for 127.10.0.2"));

        QTest::mouseClick(counts->gph->viewport(), Qt::LeftButton);
        auto* options = qobject_cast<frmOptions*>(w.form(QStringLiteral("frmOptions")));
        QVERIFY(options);
        QTRY_VERIFY(options->isVisible());
        QCOMPARE(options->tabOptions->currentIndex(), 4);
        options->close();
    }

    void graphsFollowTheRunsOfRealModules()
    {
        const quint16 port = test::commonModulePort({1, 2, 3, 4});
        QVERIFY(port != 0);
        const QList<QPair<int, qint64>> offsets{{2, 0}, {3, 5000}, {4, -3000}};
        std::vector<std::unique_ptr<test::ModuleProgram>> modules;
        for (const auto& [host, offset] : offsets) {
            modules.push_back(std::make_unique<test::ModuleProgram>(host, offset));
            QVERIFY(modules.back()->start(port, 0, QStringLiteral("127.0.0.1")));
        }
        for (auto& m : modules)
            QTRY_VERIFY2_WITH_TIMEOUT(m->listening(), qPrintable(m->name() + QStringLiteral(" does not listen")), 20000);
        const QStringList keys{test::loopback(2), test::loopback(3), test::loopback(4)};
        writeClients(keys);
        // Three sanitized RLNsrvc on a busy machine may take longer than the
        // console's two seconds to answer, and the console's connection event
        // longer than its 300 ms: the runs here are about the graphs.
        qputenv("RALLION_REPLY_TIMEOUT_MS", "10000");
        qputenv("RALLION_CONNECT_WAIT_MS", "5000");
        const auto restore = qScopeGuard([] {
            qunsetenv("RALLION_REPLY_TIMEOUT_MS");
            qunsetenv("RALLION_CONNECT_WAIT_MS");
        });

        test::ConsoleFixture f;
        COptions o = test::returningUserOptions();
        o.setTCPPort(qint16(port));
        o.setLoggingOn(true);
        o.setLoggingMode(1);
        o.setLoggingFileOn(true);
        o.setSetMinThreshold(500);
        o.setSetMaxThreshold(3600);
        o.setGraphOn(true);
        o.setGraphAutoSelect(false);
        o.setGraphClientOpts(QStringLiteral("09"));
        o.setGraphDifferenceOn(true);
        o.setGraphDriftOn(true);
        o.setGraphHistOn(true);
        o.setGraphHistIgnore0(true);
        o.setSyncDataPoints(10);
        frmMDIMain& w = f.open(o);
        w.resize(1200, 800);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QTRY_COMPARE(w.activationCount(), 1);
        QCOMPARE(graphNames(w), (QStringList{"frmGphClients:sglTimeDiffSec", "frmGphClients:uAccuracy", "frmGphDrift",
                                             "frmGphDiff", "frmGphHist"}));
        auto* diffs = graph<frmGphClients>(w, QStringLiteral("sglTimeDiffSec"));
        auto* accuracy = graph<frmGphClients>(w, QStringLiteral("uAccuracy"));
        auto* settingDiff = graph<frmGphDiff>(w);
        auto* drift = graph<frmGphDrift>(w);
        auto* hist = graph<frmGphHist>(w);
        QVERIFY(diffs && accuracy && settingDiff && drift && hist);
        QCOMPARE(diffs->gph->drawnLabels(), keys);

        // ---- a time check of all clients, with the data view on ----
        data::gOptions().setControlFunction(QStringLiteral("T"));
        w.mnuviewData_Click();
        QVERIFY(w.mnuviewData->isChecked());
        auto* data = qobject_cast<frmDataList*>(w.form(QStringLiteral("frmDataList")));
        QVERIFY(data);
        w.cboClientsBox->setCurrentIndex(w.cboClientsBox->findText(QStringLiteral("<all>")));
        const int drawsBefore = diffs->gph->drawCount();
        QElapsedTimer run;
        run.start();
        w.cmdManual_Click();
        QTRY_COMPARE_WITH_TIMEOUT(w.cmdManualButton->text(), QStringLiteral("Start"), 60000);
        const qint64 runMs = run.elapsed();
        QVERIFY(diffs->gph->drawCount() > drawsBefore);
        Values checked;
        for (const QString& k : keys)
            checked << double(w.myClients().find(k)->sglTimeDiffSec());
        RLN_COMPARE_VALUES(diffs->gph->drawnValues(), checked);
        // Each difference is off by at most the second the module's reply leaves
        // out and the time its exchange took, which the run's time bounds (on a
        // loaded machine a reply was once read two seconds after it was made).
        for (int i = 0; i < 3; ++i)
            QVERIFY2(std::abs(checked[i] - double(offsets[i].second) / 1000.0) <= 1.0 + double(runMs) / 1000.0,
                     qPrintable(test::valuesText(checked) + QStringLiteral(" after %1 ms\n").arg(runMs)
                                + modules[std::size_t(i)]->trace().right(700)));
        // The history: the checks of the log in their places, as many places
        // as checks that found a difference; a check that found none leaves
        // its place empty, a check beyond the places is not drawn.
        const auto places = int(std::count_if(checked.begin(), checked.end(), [](double v) { return v != 0; }));
        Values found;
        QStringList foundKeys;
        for (int i = 0; i < places; ++i) {
            found << checked[i];
            foundKeys << (checked[i] != 0 ? keys[i] : QString());
        }
        QCOMPARE(hist->sIP, QStringLiteral("<all>"));
        RLN_COMPARE_VALUES(hist->gph->drawnValues(), found);
        QCOMPARE(hist->gph->drawnLabels(), foundKeys);
        // The data view lists the synchronisation log in its columns.
        QCOMPARE(data->sLogType, QStringLiteral("SYNC"));
        QCOMPARE(data->rows().size(), 3);
        QStringList listed;
        for (const QStringList& r : data->rows())
            listed << r[4];
        listed.sort();
        QCOMPARE(listed, keys);
        screenshot(w, diffs, QStringLiteral("graph-client-values.png"));

        // ---- two time settings of all clients ----
        data::gOptions().setControlFunction(QStringLiteral("S"));
        w.cmdManual_Click();
        QTRY_COMPARE_WITH_TIMEOUT(w.cmdManualButton->text(), QStringLiteral("Start"), 60000);
        // Two days after the settings the clients remember: a drift of days.
        screenshot(w, settingDiff, QStringLiteral("graph-differences.png"));
        screenshot(w, drift, QStringLiteral("graph-drift.png"));
        screenshot(w, hist, QStringLiteral("graph-history.png"));
        modules[1]->setAheadOfConsole(2000);
        modules[2]->setAheadOfConsole(-4000);
        w.cmdManual_Click();
        QTRY_COMPARE_WITH_TIMEOUT(w.cmdManualButton->text(), QStringLiteral("Start"), 60000);
        QList<SyncPtr> results;
        for (const SyncPtr& s : w.mySyncs())
            if (keys.contains(s->SyncServer()))
                results << s;
        // The clients 5 s and 3 s off were set twice; the one in time only
        // when a check found it a second off.
        for (const QString& k : {keys[1], keys[2]})
            QCOMPARE(std::count_if(results.begin(), results.end(), [&](const SyncPtr& s) { return s->SyncServer() == k; }), 2);

        // <all>: each client's last setting, its difference and its drift.
        Values lastDiff, lastDrift, accuracies;
        for (const QString& k : keys) {
            const ClientPtr c = w.myClients().find(k);
            lastDiff << double(c->uLastSettingDiff());
            lastDrift << double(c->uLastSettingAccuracy());
        }
        QVERIFY2(std::abs(lastDiff[1] - 2.0) <= 1.0 && std::abs(lastDiff[2] + 4.0) <= 1.0, qPrintable(test::valuesText(lastDiff)));
        RLN_COMPARE_VALUES(settingDiff->gph->drawnValues(), lastDiff);
        // The drift graph in whole seconds a day rounded down; the client
        // values graph as found.
        RLN_COMPARE_VALUES(drift->gph->drawnValues(), wholeSecondsDown(lastDrift));
        RLN_COMPARE_VALUES(accuracy->gph->drawnValues(), lastDrift);
        QCOMPARE(settingDiff->windowTitle(), QStringLiteral("Current Settings"));
        QCOMPARE(settingDiff->gph->drawnLabels(), keys);

        // One client chosen: a point for each result recorded, of every
        // client. The client's differences from the first point on, its
        // drifts (in whole seconds a day rounded down) where its results
        // stand among all; the other points empty. With 4 points or more
        // the labels carry the time alone.
        w.cboClientsBox->setCurrentText(keys[2]);
        QTest::mouseClick(w.cmdRefreshGph, Qt::LeftButton);
        const int n = w.mySyncs().Count();
        QVERIFY2(n >= 4, qPrintable(QString::number(n)));
        Values ownDiff, diffValues(n, 0.0), driftValues(n, 0.0);
        QStringList diffLabels(n, QString()), driftLabels(n, QString());
        int p = 0;
        for (const SyncPtr& s : w.mySyncs()) {
            ++p;
            if (s->SyncServer() != keys[2])
                continue;
            const QString time = formatDate(s->SyncLocalTime(), QStringLiteral("hh:nn"));
            diffValues[ownDiff.size()] = s->SyncDifferenceSec();
            diffLabels[ownDiff.size()] = time;
            ownDiff << s->SyncDifferenceSec();
            driftValues[p - 1] = std::floor(s->SyncAccuracy());
            driftLabels[p - 1] = time;
        }
        QCOMPARE(ownDiff.size(), 2);
        QCOMPARE(settingDiff->windowTitle(), QStringLiteral("Current Settings for ") + keys[2]);
        RLN_COMPARE_VALUES(settingDiff->gph->drawnValues(), diffValues);
        QCOMPARE(settingDiff->gph->drawnLabels(), diffLabels);
        RLN_COMPARE_VALUES(drift->gph->drawnValues(), driftValues);
        QCOMPARE(drift->gph->drawnLabels(), driftLabels);
        // An empty point carries no value either.
        QCOMPARE(withValue(settingDiff->gph), withLabel(diffLabels));
        QCOMPARE(withValue(drift->gph), withLabel(driftLabels));
        // The history of the client: its check, then each setting's check and setting.
        QCOMPARE(hist->gph->drawnTitle(), keys[2]);
        const Values own = hist->gph->drawnValues();
        RLN_COMPARE_VALUES(own, (Values{checked[2], ownDiff[0], ownDiff[0], ownDiff[1], ownDiff[1]}), 1.0);

        for (auto& m : modules)
            m->stop();
    }
};

int main(int argc, char** argv) { return rln::test::runTests<GraphWindowsTest, WindowApplication>(argc, argv); }

#include "tst_graphwindows.moc"
