// The graph windows on records made here: the client values graph by
// field, the differences and drift of the time-setting results, and the
// setting history read from a synchronisation log written by the log
// writer. Each test reads the bars and labels from the chart itself.
#include "data/clients.h"
#include "data/globals.h"
#include "data/localeprofile.h"
#include "data/logs.h"
#include "data/options.h"
#include "data/syncs.h"
#include "platform/clock.h"
#include "platform/folders.h"
#include "support/layoutcheck.h"
#include "support/ports.h"
#include "support/recorders.h"
#include "support/testmain.h"
#include "support/values.h"
#include "views/graphwindows.h"
#include "support/quietmainform.h"

#include <QAbstractAxis>
#include <QApplication>
#include <QBarSeries>
#include <QChart>
#include <QFile>
#include <QTest>
#include <ctime>
#include <functional>
#include <memory>

using namespace rln;

namespace {

using Values = QList<double>;

// Records what the graph windows ask of the main window.
class OptionsOpener : public test::QuietMainForm {
public:
    void mnuOptions_Click(int index) override { opened << index; }
    QList<int> opened;
};

ClientPtr addClient(colClients& list, const QString& name, const QString& address)
{
    qint32 id = 0;
    bool duplicate = false;
    return list.Add(id, 1, 0, name, address, QString(), 0.0f, Date(), 1, Date(), QString(), duplicate, address);
}

SyncPtr addResult(colSyncs& syncs, const QString& server, Date when, qint32 diff, float drift)
{
    auto s = std::make_shared<CSync>();
    s->setSyncServer(server);
    s->setSyncLocalTime(when);
    s->setSyncDifferenceSec(diff);
    s->setSyncAccuracy(drift);
    syncs.AddSync(s);
    return s;
}

Date at(int day, int hour, int minute) { return Date::fromParts(2026, 3, day, hour, minute, 0); }



QString syncLog() { return platform::besideProgram(QStringLiteral("logfile.txt")); }

// The labels a label step leaves: every step-th from the first, the others empty.
QStringList everyNth(int count, int step, const std::function<QString(int)>& label)
{
    QStringList out;
    for (int i = 0; i < count; ++i)
        out << (i % step == 0 ? label(i) : QString());
    return out;
}

void logSetting(const QString& server, Date when, qint32 diff)
{
    CSync s;
    s.setSyncLocalTime(when);
    s.setSyncDifferenceSec(diff);
    s.setSyncStatus(0);
    PrintSyncBody(s, server, syncLog(), 1);
}

} // namespace

class TestGraphs : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        qputenv("TZ", "UTC");
        tzset();
    }

    void init()
    {
        test::resetState();
        platform::clock::setVirtualTime(true);
        setNow(QTime(13, 4, 5));
        platform::setUserLocaleForTest(QLocale(QStringLiteral("en_US")));
        LocaleProfile::reset();
        data::gShortDateMDY = true;
        data::gLogDateFmt = QStringLiteral("yy-mm-dd hh:nn:ss");
        data::gOptions().setLoggingFileName(syncLog());
        data::gOptions().setSyncDataPoints(10);
        data::gOptions().setGraphHistIgnore0(true);
        QFile::remove(syncLog());
    }

    void cleanup() { test::resetState(); }

    // ---- client values ----

    void clientFieldsAreDrawnPerClient_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("valueTitle");
        QTest::addColumn<QString>("icon");
        QTest::addColumn<Values>("values");
        QTest::newRow("0") << "sglTimeDiffSec" << "Time Difference" << "Seconds" << "TimeDiff" << Values{1.5, -3, 0};
        QTest::newRow("1") << "lContactDelaymsec" << "Delay Time" << "msec" << "Contacts" << Values{12, 250, 0};
        QTest::newRow("2") << "nContactCount" << "Contact Count" << "contacts" << "Contacts" << Values{4, 1, 0};
        QTest::newRow("4") << "nStatus" << "Status" << "(status)" << "Status" << Values{1, 2, -1};
        QTest::newRow("6") << "nClientType" << "Client Type" << "(type)" << "" << Values{1, 1, 1};
        QTest::newRow("7") << "uLastSettingDiff" << "Last Setting Difference" << "seconds" << "SetTime" << Values{0, 7.25, 0};
        QTest::newRow("9") << "uAccuracy" << "Accuracy" << "seconds/day" << "Accuracy" << Values{0, 1.9, -0.5};
        // Days from the start of today; a date never set stands at 0.
        QTest::newRow("3") << "dContactDate" << "Last Contact" << "(days)" << "Contacts" << Values{0.5, -1.75, 0};
        QTest::newRow("5") << "dStatusDate" << "Status Date" << "(days)" << "Status" << Values{0, 0, 0};
        QTest::newRow("8") << "dLastSettingDate" << "Last Setting" << "(days)" << "SetTime" << Values{-364, 0, 0};
        QTest::newRow("A") << "dLastChecked" << "Date Last Checked" << "(days)" << "TimeDiff" << Values{0.5, 0, 0};
    }

    void clientFieldsAreDrawnPerClient()
    {
        QFETCH(QString, field);
        QFETCH(QString, title);
        QFETCH(QString, valueTitle);
        QFETCH(QString, icon);
        QFETCH(Values, values);
        colClients clients;
        ClientPtr a = addClient(clients, QStringLiteral("alpha"), QStringLiteral("127.10.0.1"));
        ClientPtr b = addClient(clients, QStringLiteral("beta"), QStringLiteral("127.10.0.2"));
        ClientPtr c = addClient(clients, QStringLiteral("gamma"), QStringLiteral("127.10.0.3"));
        a->setsglTimeDiffSec(1.5f);
        b->setsglTimeDiffSec(-3.0f);
        a->setlContactDelaymsec(12);
        b->setlContactDelaymsec(250);
        a->setnContactCount(4);
        b->setnContactCount(1);
        b->setnStatus(2);
        c->setnStatus(-1);
        b->setuLastSettingDiff(7.25f);
        b->setuLastSettingAccuracy(1.9f);
        c->setuLastSettingAccuracy(-0.5f);
        a->setdContactDate(at(15, 12, 0));
        b->setdContactDate(at(13, 6, 0));
        a->setdLastSettingDate(today() - 364.0);
        b->setdLastSettingDate(today() - 366.0);
        c->setdStatusDate(today() - 400.0);
        a->setdTimeDiffDate(at(15, 12, 0));

        OptionsOpener main;
        frmGphClients w;
        w.myClients = &clients;
        w.myMain = &main;
        w.sDataField = field;
        w.nKeyField = 1;
        w.show();
        QCOMPARE(w.windowTitle(), title);
        QCOMPARE(w.gph->drawnTitle(), title);
        QCOMPARE(w.gph->drawnValueTitle(), valueTitle);
        QCOMPARE(w.gph->drawnCategoryTitle(), QStringLiteral("Client"));
        QCOMPARE(w.iconKey(), icon);
        RLN_COMPARE_VALUES(w.gph->drawnValues(), values);
        QCOMPARE(w.gph->drawnLabels(), (QStringList{"alpha", "beta", "gamma"}));
        // A click on the graph opens the options on their Graph tab.
        QTest::mouseClick(w.gph->viewport(), Qt::LeftButton);
        QCOMPARE(main.opened, QList<int>{5});
    }

    // The reference day is today, morning or afternoon.
    void dateFieldsCountFromTheStartOfToday_data()
    {
        QTest::addColumn<QTime>("now");
        QTest::newRow("morning") << QTime(9, 0, 0);
        QTest::newRow("afternoon") << QTime(13, 4, 5);
        QTest::newRow("just before midnight") << QTime(23, 59, 0);
    }

    void dateFieldsCountFromTheStartOfToday()
    {
        QFETCH(QTime, now);
        setNow(now);
        colClients clients;
        addClient(clients, QStringLiteral("a"), QStringLiteral("127.10.0.1"))->setdContactDate(at(15, 6, 0));
        addClient(clients, QStringLiteral("b"), QStringLiteral("127.10.0.2"))->setdContactDate(at(14, 18, 0));
        frmGphClients w;
        w.myClients = &clients;
        w.sDataField = QStringLiteral("dContactDate");
        w.show();
        RLN_COMPARE_VALUES(w.gph->drawnValues(), (Values{0.25, -0.25}));
    }

    void labelStepFollowsTheNumberOfBars_data()
    {
        QTest::addColumn<int>("clients");
        QTest::addColumn<int>("step");
        QTest::newRow("13") << 13 << 1;
        QTest::newRow("14") << 14 << 2;
        QTest::newRow("26") << 26 << 2;
        QTest::newRow("27") << 27 << 3;
    }

    void labelStepFollowsTheNumberOfBars()
    {
        QFETCH(int, clients);
        QFETCH(int, step);
        colClients list;
        for (int i = 0; i < clients; ++i)
            addClient(list, QStringLiteral("pc%1").arg(i), QStringLiteral("127.10.0.%1").arg(i + 1));
        frmGphClients w;
        w.myClients = &list;
        w.sDataField = QStringLiteral("nContactCount");
        w.nKeyField = 0;
        w.show();
        QCOMPARE(w.gph->drawnLabels(), everyNth(clients, step, [](int i) { return QStringLiteral("127.10.0.%1").arg(i + 1); }));
        QCOMPARE(w.gph->drawnCategoryTitle(), QStringLiteral("IP"));
    }

    void unknownFieldKeepsTheDesignTitle()
    {
        colClients clients;
        addClient(clients, QStringLiteral("a"), QStringLiteral("127.10.0.1"))->setnContactCount(3);
        addClient(clients, QStringLiteral("b"), QStringLiteral("127.10.0.2"));
        test::TraceCapture trace;
        frmGphClients w;
        w.myClients = &clients;
        w.sDataField = QStringLiteral("nothing");
        w.nKeyField = 7;
        w.show();
        QVERIFY(trace.lines().contains(QStringLiteral("Unknown data field: nothing")));
        QCOMPARE(w.gph->drawnTitle(), QStringLiteral("Client Accuracy"));
        QCOMPARE(w.windowTitle(), QStringLiteral("Client Accuracy"));
        QCOMPARE(w.gph->drawnCategoryTitle(), QStringLiteral("<readings>"));
        QCOMPARE(w.gph->drawnLabels(), (QStringList{"a", "b"}));
        RLN_COMPARE_VALUES(w.gph->drawnValues(), (Values{0, 0}));
    }

    // A client added after the window opened gets its bar at the next
    // redraw; a removed one loses it.
    void redrawFollowsTheClientList()
    {
        colClients clients;
        addClient(clients, QStringLiteral("a"), QStringLiteral("127.10.0.1"))->setnContactCount(1);
        frmGphClients w;
        w.myClients = &clients;
        w.sDataField = QStringLiteral("nContactCount");
        w.show();
        RLN_COMPARE_VALUES(w.gph->drawnValues(), (Values{1}));
        addClient(clients, QStringLiteral("b"), QStringLiteral("127.10.0.2"))->setnContactCount(2);
        addClient(clients, QStringLiteral("c"), QStringLiteral("127.10.0.3"))->setnContactCount(3);
        w.redraw();
        RLN_COMPARE_VALUES(w.gph->drawnValues(), (Values{1, 2, 3}));
        clients.Remove(QStringLiteral("127.10.0.3"));
        clients.Remove(QStringLiteral("127.10.0.1"));
        w.redraw();
        RLN_COMPARE_VALUES(w.gph->drawnValues(), (Values{2}));
        QCOMPARE(w.gph->drawnLabels(), QStringList{QStringLiteral("127.10.0.2")});
    }

    // ---- differences and drift ----

    void resultsOfTheClientShown_data()
    {
        QTest::addColumn<bool>("drift");
        QTest::addColumn<QString>("client");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<Values>("values");
        QTest::addColumn<QStringList>("labels");
        QTest::newRow("difference a") << false << "a" << "Current Settings for a" << Values{4, -2, 9, 1}
                                      << QStringList{"10:00", "11:00", "12:00", "13:00"};
        // The drift keeps its fraction: 1.9 is not drawn as 1, nor -0.5 as -1.
        QTest::newRow("drift a") << true << "a" << "Clock Drift" << Values{0, 1.9, -0.5, 2.25}
                                 << QStringList{"10:00", "11:00", "12:00", "13:00"};
        // No other client's points stand beside them; few points carry the day.
        QTest::newRow("difference b") << false << "b" << "Current Settings for b" << Values{7, -7}
                                      << QStringList{"3/15 10:30", "3/15 11:30"};
        QTest::newRow("drift b") << true << "b" << "Clock Drift" << Values{3.5, -3.5}
                                 << QStringList{"3/15 10:30", "3/15 11:30"};
        QTest::newRow("nobody") << false << "c" << "Current Settings for c" << Values{} << QStringList{};
    }

    void resultsOfTheClientShown()
    {
        QFETCH(bool, drift);
        QFETCH(QString, client);
        QFETCH(QString, caption);
        QFETCH(Values, values);
        QFETCH(QStringList, labels);
        colSyncs syncs;
        addResult(syncs, QStringLiteral("(Registry values)"), at(1, 0, 0), 0, 0);
        addResult(syncs, QStringLiteral("a"), at(15, 10, 0), 4, 0.0f);
        addResult(syncs, QStringLiteral("b"), at(15, 10, 30), 7, 3.5f);
        addResult(syncs, QStringLiteral("a"), at(15, 11, 0), -2, 1.9f);
        addResult(syncs, QStringLiteral("b"), at(15, 11, 30), -7, -3.5f);
        addResult(syncs, QStringLiteral("a"), at(15, 12, 0), 9, -0.5f);
        addResult(syncs, QStringLiteral("a"), at(15, 13, 0), 1, 2.25f);
        colClients clients;
        std::unique_ptr<frmGphSyncs> w;
        if (drift)
            w = std::make_unique<frmGphDrift>();
        else
            w = std::make_unique<frmGphDiff>();
        w->mySyncs = &syncs;
        w->myClients = &clients;
        w->show();
        // Another client first: its points are gone at the next redraw.
        w->sIP = client == QLatin1String("a") ? QStringLiteral("b") : QStringLiteral("a");
        w->redraw();
        w->sIP = client;
        w->redraw();
        QCOMPARE(w->windowTitle(), caption);
        RLN_COMPARE_VALUES(w->gph->drawnValues(), values);
        QCOMPARE(w->gph->drawnLabels(), labels);
        QCOMPARE(w->gph->drawnValueTitle(), drift ? QStringLiteral("Drift (seconds/day)") : QStringLiteral("Difference (seconds)"));
        QCOMPARE(w->gph->drawnTitle(), drift ? QStringLiteral("Clock Drift") : QStringLiteral("Setting Difference"));
        QCOMPARE(w->gph->drawnCategoryTitle(), QStringLiteral("<readings>"));
    }

    void dayFirstLabelsUseTheShortDate()
    {
        platform::setUserLocaleForTest(QLocale(QStringLiteral("en_GB")));
        LocaleProfile::reset();
        data::gShortDateMDY = false;
        colSyncs syncs;
        addResult(syncs, QStringLiteral("a"), at(15, 10, 0), 4, 0.0f);
        frmGphDiff w;
        w.mySyncs = &syncs;
        w.sIP = QStringLiteral("a");
        w.show();
        QCOMPARE(w.gph->drawnLabels(), QStringList{QStringLiteral("15/03/2026 10:00")});
    }

    void allClientsDrawTheirLastSetting_data()
    {
        QTest::addColumn<bool>("drift");
        QTest::addColumn<Values>("values");
        QTest::newRow("difference") << false << Values{2.5, -31.5, 0};
        QTest::newRow("drift") << true << Values{1.9, -0.5, 0};
    }

    void allClientsDrawTheirLastSetting()
    {
        QFETCH(bool, drift);
        QFETCH(Values, values);
        colClients clients;
        ClientPtr a = addClient(clients, QStringLiteral("alpha"), QStringLiteral("127.10.0.1"));
        ClientPtr b = addClient(clients, QStringLiteral("beta"), QStringLiteral("127.10.0.2"));
        addClient(clients, QStringLiteral("gamma"), QStringLiteral("127.10.0.3"));
        a->setuLastSettingDiff(2.5f);
        b->setuLastSettingDiff(-31.5f);
        a->setuLastSettingAccuracy(1.9f);
        b->setuLastSettingAccuracy(-0.5f);
        colSyncs syncs;
        addResult(syncs, QStringLiteral("127.10.0.1"), at(15, 10, 0), 4, 0.0f);
        std::unique_ptr<frmGphSyncs> w;
        if (drift)
            w = std::make_unique<frmGphDrift>();
        else
            w = std::make_unique<frmGphDiff>();
        w->mySyncs = &syncs;
        w->myClients = &clients;
        w->sIP = QStringLiteral("127.10.0.1");
        w->show();
        w->sIP = QStringLiteral("<all>");
        w->redraw();
        QCOMPARE(w->windowTitle(), drift ? QStringLiteral("Clock Drift") : QStringLiteral("Current Settings"));
        RLN_COMPARE_VALUES(w->gph->drawnValues(), values);
        QCOMPARE(w->gph->drawnLabels(), (QStringList{"127.10.0.1", "127.10.0.2", "127.10.0.3"}));
    }

    // ---- the bar style ----

    // 3-D bars show a darker side right of each bar and a lighter top above
    // it; flat bars leave the background there. The client values follow the
    // window's bar-style flag, the history its skip flag.
    void barStyleFollowsTheFlag_data()
    {
        QTest::addColumn<QString>("window");
        QTest::addColumn<bool>("flag");
        QTest::newRow("client values, 3-D") << "clients" << true;
        QTest::newRow("client values, flat") << "clients" << false;
        QTest::newRow("history, 3-D") << "history" << true;
        QTest::newRow("history, flat") << "history" << false;
    }
    void barStyleFollowsTheFlag()
    {
        QFETCH(QString, window);
        QFETCH(bool, flag);
        colClients clients;
        ClientPtr a = addClient(clients, QStringLiteral("alpha"), QStringLiteral("127.10.0.1"));
        ClientPtr b = addClient(clients, QStringLiteral("beta"), QStringLiteral("127.10.0.2"));
        ClientPtr c = addClient(clients, QStringLiteral("gamma"), QStringLiteral("127.10.0.3"));
        a->setsglTimeDiffSec(4.0f);
        b->setsglTimeDiffSec(8.0f);
        c->setsglTimeDiffSec(6.0f);
        data::gOptions().setGraphHistIgnore0(flag);
        logSetting(QStringLiteral("a"), at(15, 9, 0), 4);
        logSetting(QStringLiteral("a"), at(15, 10, 0), 8);
        logSetting(QStringLiteral("a"), at(15, 11, 0), 6);
        OptionsOpener main;
        std::unique_ptr<GraphWindow> w;
        if (window == QLatin1String("clients")) {
            auto* graph = new frmGphClients;
            graph->bignore0 = flag;
            graph->sDataField = QStringLiteral("sglTimeDiffSec");
            w.reset(graph);
        } else {
            w.reset(new frmGphHist);
            w->sIP = QStringLiteral("a");
        }
        w->myClients = &clients;
        w->myMain = &main;
        w->resize(480, 320);
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        RLN_COMPARE_VALUES(w->gph->drawnValues(), (Values{4, 8, 6}));
        QCOMPARE(w->gph->bars3D(), flag);
        const QImage picture = w->gph->grab().toImage();
        const QColor bar = w->gph->barColor();
        auto near = [](const QColor& x, const QColor& y) {
            return std::abs(x.red() - y.red()) + std::abs(x.green() - y.green()) + std::abs(x.blue() - y.blue()) < 40;
        };
        const double d = flag ? w->gph->barDepth() : 8.0;
        QVERIFY(!flag || d >= 3.0);
        for (int i = 1; i <= 3; ++i) {
            // Each bar's front is drawn where the control says it stands.
            const QRectF front = w->gph->barRect(i);
            QVERIFY(!front.isNull());
            QVERIFY(near(picture.pixelColor(front.center().toPoint()), bar));
            const QPoint side(qRound(front.right() + d / 2), qRound(front.center().y()));
            const QPoint top(qRound(front.right() + d / 4), qRound(front.top() - d / 2));
            QVERIFY2(near(picture.pixelColor(side), bar.darker(160)) == flag,
                     qPrintable(QStringLiteral("side of bar %1: %2").arg(i).arg(picture.pixelColor(side).name())));
            QVERIFY2(near(picture.pixelColor(top), bar.lighter(140)) == flag,
                     qPrintable(QStringLiteral("top of bar %1: %2").arg(i).arg(picture.pixelColor(top).name())));
        }
    }

    // ---- labels ----

    // The values stand on the bars while each shown has room beside the
    // next (they overlapped on narrow bars, and ran together where equal
    // fractions filled their bars' shares): all of them, every n-th, or
    // none; the clients' labels stand upright once the axis would cut them
    // lying. Every text the graph draws is whole and apart.
    void labelsFitTheGraph_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<Values>("values");
        QTest::addColumn<QString>("valuesShown"); // "all", "stepped" or "none"
        QTest::addColumn<bool>("upright");
        const Values mixed{-1234.5, 0.125, 5.5};
        QTest::newRow("wide") << 900 << mixed << "all" << false;
        QTest::newRow("narrow") << 170 << mixed << "none" << true;
        QTest::newRow("equal fractions, tile width") << 218 << Values{0.1033, 0.1033, 0.1033} << "stepped" << true;
    }
    void labelsFitTheGraph()
    {
        QFETCH(int, width);
        QFETCH(Values, values);
        QFETCH(QString, valuesShown);
        QFETCH(bool, upright);
        colClients clients;
        for (int i = 0; i < values.size(); ++i)
            addClient(clients, QStringLiteral("pc%1").arg(i), test::loopback(2 + i))->setsglTimeDiffSec(float(values[i]));
        OptionsOpener main;
        frmGphClients w;
        w.sDataField = QStringLiteral("sglTimeDiffSec");
        w.nKeyField = 0;
        w.myClients = &clients;
        w.myMain = &main;
        w.resize(width, 320);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QCOMPARE(w.gph->drawnLabels(), (QStringList{"127.0.0.2", "127.0.0.3", "127.0.0.4"}));
        const auto* series = qobject_cast<QBarSeries*>(w.gph->chart()->series().value(0));
        QVERIFY(series);
        const auto shown = [&] {
            const int step = w.gph->valueStep();
            return step == 0 ? QStringLiteral("none") : step == 1 ? QStringLiteral("all") : QStringLiteral("stepped");
        };
        QTRY_COMPARE(shown(), valuesShown);
        const QAbstractAxis* axis = w.gph->chart()->axes(Qt::Horizontal).value(0);
        QVERIFY(axis);
        QTRY_COMPARE(axis->labelsAngle() != 0, upright);
        // Both hold together once the labels were fitted: the value that was
        // already right at the start is checked again after the fitting.
        QCOMPARE(shown(), valuesShown);
        QCOMPARE(w.gph->valuesShown(), valuesShown != QLatin1String("none"));
        QCOMPARE(test::unreadChartLabels(w.gph), QStringList());
    }

    // ---- setting history ----

    void historyOfOneClientFromTheLog_data()
    {
        QTest::addColumn<bool>("skipZero");
        QTest::addColumn<int>("points");
        QTest::addColumn<Values>("values");
        QTest::addColumn<QStringList>("labels");
        // The newest settings, the newest at the right; today's by their time.
        QTest::newRow("zeros skipped") << true << 10 << Values{5, -3, 8, 2} << QStringList{"3/13", "3/14", "09:00", "12:00"};
        QTest::newRow("zeros drawn") << false << 10 << Values{5, 0, -3, 8, 0, 2}
                                     << QStringList{"3/13", "3/13", "3/14", "09:00", "11:00", "12:00"};
        QTest::newRow("three newest") << true << 3 << Values{-3, 8, 2}
                                      << QStringList{"3/14 08:00", "3/15 09:00", "3/15 12:00"};
    }

    void historyOfOneClientFromTheLog()
    {
        QFETCH(bool, skipZero);
        QFETCH(int, points);
        QFETCH(Values, values);
        QFETCH(QStringList, labels);
        COptions& o = data::gOptions();
        o.setGraphHistIgnore0(skipZero);
        o.setSyncDataPoints(qint16(points));
        logSetting(QStringLiteral("a"), at(13, 8, 0), 5);
        logSetting(QStringLiteral("b"), at(13, 9, 0), 30);
        logSetting(QStringLiteral("a"), at(13, 10, 0), 0);
        logSetting(QStringLiteral("a"), at(14, 8, 0), -3);
        logSetting(QStringLiteral("a"), at(15, 9, 0), 8);
        logSetting(QStringLiteral("a"), at(15, 11, 0), 0);
        logSetting(QStringLiteral("a"), at(15, 12, 0), 2);
        colClients clients;
        addClient(clients, QStringLiteral("a"), QStringLiteral("a"))->setsglTimeDiffSec(99.0f);
        frmGphHist w;
        w.myClients = &clients;
        w.sIP = QStringLiteral("a");
        w.show();
        QCOMPARE(w.windowTitle(), QStringLiteral("Previous Settings"));
        QCOMPARE(w.gph->drawnTitle(), QStringLiteral("a"));
        QCOMPARE(w.gph->drawnValueTitle(), QStringLiteral("Difference (seconds)"));
        RLN_COMPARE_VALUES(w.gph->drawnValues(), values);
        QCOMPARE(w.gph->drawnLabels(), labels);
    }

    // Every drawing shows the log's history, with the settings logged since.
    void historyStaysOnEveryRedraw()
    {
        logSetting(QStringLiteral("a"), at(15, 9, 0), 4);
        logSetting(QStringLiteral("b"), at(15, 9, 1), -6);
        colClients clients;
        addClient(clients, QStringLiteral("a"), QStringLiteral("a"))->setsglTimeDiffSec(50.0f);
        addClient(clients, QStringLiteral("b"), QStringLiteral("b"))->setsglTimeDiffSec(60.0f);
        frmGphHist w;
        w.myClients = &clients;
        w.show();
        // An empty choice counts as all clients: one bar per setting, by client.
        RLN_COMPARE_VALUES(w.gph->drawnValues(), (Values{4, -6}));
        QCOMPARE(w.gph->drawnLabels(), (QStringList{"a", "b"}));
        QCOMPARE(w.gph->drawnTitle(), QString());
        w.redraw();
        RLN_COMPARE_VALUES(w.gph->drawnValues(), (Values{4, -6}));
        logSetting(QStringLiteral("a"), at(15, 10, 0), 3);
        w.redraw();
        RLN_COMPARE_VALUES(w.gph->drawnValues(), (Values{4, -6, 3}));
        QCOMPARE(w.gph->drawnLabels(), (QStringList{"a", "b", "a"}));
        // The log gone: nothing to draw.
        QFile::remove(syncLog());
        w.redraw();
        QVERIFY(w.gph->drawnValues().isEmpty());
    }

    void historyLabelStep_data()
    {
        QTest::addColumn<int>("points");
        QTest::addColumn<int>("step");
        QTest::newRow("20") << 20 << 1;
        QTest::newRow("21") << 21 << 2;
        QTest::newRow("27") << 27 << 3;
    }

    void historyLabelStep()
    {
        QFETCH(int, points);
        QFETCH(int, step);
        data::gOptions().setSyncDataPoints(36);
        for (int i = 0; i < points; ++i)
            logSetting(QStringLiteral("pc%1").arg(i), at(15, 0, i), i + 1);
        frmGphHist w;
        w.sIP = QStringLiteral("<all>");
        w.show();
        QCOMPARE(w.gph->drawnLabels(), everyNth(points, step, [](int i) { return QStringLiteral("pc%1").arg(i); }));
    }

private:
    static void setNow(const QTime& t)
    {
        QVERIFY(platform::clock::setUtc(QDateTime(QDate(2026, 3, 15), t, Qt::UTC)));
    }
};


int main(int argc, char** argv) { return rln::test::runTests<TestGraphs, QApplication>(argc, argv); }
#include "tst_graphs.moc"
