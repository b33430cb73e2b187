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
#include "views/windowapplication.h"

#include <QAbstractAxis>
#include <QApplication>
#include <QBarSeries>
#include <QChart>
#include <QFile>
#include <QMap>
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

// The time-setting results of a fixture, in the order recorded.
void recordResults(colSyncs& syncs, const QString& fixture)
{
    if (fixture == QLatin1String("mixed")) {
        addResult(syncs, QStringLiteral("(Registry values)"), at(1, 0, 0), 0, 0);
        addResult(syncs, QStringLiteral("a"), at(15, 10, 0), 4, 0.0f);
        addResult(syncs, QStringLiteral("b"), at(15, 10, 30), 7, 3.5f);
        addResult(syncs, QStringLiteral("a"), at(15, 11, 0), -2, 1.9f);
        addResult(syncs, QStringLiteral("b"), at(15, 11, 30), -7, -3.5f);
        addResult(syncs, QStringLiteral("a"), at(15, 12, 0), 9, -0.5f);
        addResult(syncs, QStringLiteral("a"), at(15, 13, 0), 1, 2.25f);
    } else if (fixture == QLatin1String("interleaved")) {
        addResult(syncs, QStringLiteral("a"), at(15, 10, 0), 1, 1.5f);
        addResult(syncs, QStringLiteral("b"), at(15, 10, 10), -5, -5.5f);
        addResult(syncs, QStringLiteral("a"), at(15, 10, 20), 2, 2.5f);
        addResult(syncs, QStringLiteral("b"), at(15, 10, 30), -6, -6.5f);
        addResult(syncs, QStringLiteral("a"), at(15, 10, 40), 3, 3.5f);
    } else {
        QFAIL(qPrintable(QStringLiteral("no fixture ") + fixture));
    }
}

// One result per letter, of the client the letter names, ten minutes apart
// from 10:00: the i-th (from 0) with a difference and a drift of i + 1.
void recordLetters(colSyncs& syncs, const QString& clients)
{
    for (int i = 0; i < clients.size(); ++i)
        addResult(syncs, clients.mid(i, 1), at(15, 10 + i / 6, i % 6 * 10), i + 1, float(i + 1));
}

// n labels (or value texts), empty but for those given by point number.
QStringList points(int n, const QMap<int, QString>& given)
{
    QStringList out(n, QString());
    for (auto it = given.begin(); it != given.end(); ++it)
        out[it.key() - 1] = it.value();
    return out;
}

// The values of value texts: an empty point stands at 0.
Values valuesOf(const QStringList& texts)
{
    Values out;
    for (const QString& t : texts)
        out << (t.isEmpty() ? 0.0 : t.toDouble());
    return out;
}

std::unique_ptr<frmGphSyncs> syncsGraph(bool drift)
{
    if (drift)
        return std::make_unique<frmGphDrift>();
    return std::make_unique<frmGphDiff>();
}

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

// The value each bar shows over it: its own, and none over an empty place.
QStringList valueTextsOf(const Values& values, const QStringList& labels)
{
    QStringList texts;
    for (int i = 0; i < labels.size(); ++i)
        texts << (labels[i].isEmpty() ? QString() : QString::number(values[i]));
    return texts;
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
        // Days from the reference day (in the afternoon the start of today); a
        // date never set stands at 0.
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

    // Date bars count from now rounded to the nearest whole day, a half to
    // the even day, less one day: before noon from yesterday's start, after
    // noon from today's. 2026-03-15 is day 46096 (even), the 16th day 46097.
    void dateFieldsCountFromTheReferenceDay_data()
    {
        QTest::addColumn<QDateTime>("now");
        QTest::addColumn<Values>("values");
        const auto on = [](int day, int h, int m, int s) { return QDateTime(QDate(2026, 3, day), QTime(h, m, s), Qt::UTC); };
        QTest::newRow("just after midnight") << on(15, 0, 0, 30) << Values{1.25, 0.75, 1.114583};
        QTest::newRow("morning") << on(15, 9, 0, 0) << Values{1.25, 0.75, 1.114583};
        QTest::newRow("a second before noon") << on(15, 11, 59, 59) << Values{1.25, 0.75, 1.114583};
        QTest::newRow("a second after noon") << on(15, 12, 0, 1) << Values{0.25, -0.25, 0.114583};
        QTest::newRow("afternoon") << on(15, 13, 4, 5) << Values{0.25, -0.25, 0.114583};
        QTest::newRow("just before midnight") << on(15, 23, 59, 0) << Values{0.25, -0.25, 0.114583};
        // Noon is a half: the even day 46096 stays, the odd day 46097 goes up.
        QTest::newRow("noon of an even day") << on(15, 12, 0, 0) << Values{1.25, 0.75, 1.114583};
        QTest::newRow("noon of an odd day") << on(16, 12, 0, 0) << Values{-0.75, -1.25, -0.885417};
    }

    void dateFieldsCountFromTheReferenceDay()
    {
        QFETCH(QDateTime, now);
        QFETCH(Values, values);
        QVERIFY(platform::clock::setUtc(now));
        colClients clients;
        addClient(clients, QStringLiteral("a"), QStringLiteral("127.10.0.1"))->setdContactDate(at(15, 6, 0));
        addClient(clients, QStringLiteral("b"), QStringLiteral("127.10.0.2"))->setdContactDate(at(14, 18, 0));
        addClient(clients, QStringLiteral("c"), QStringLiteral("127.10.0.3"))->setdContactDate(at(15, 2, 45));
        frmGphClients w;
        w.myClients = &clients;
        w.sDataField = QStringLiteral("dContactDate");
        w.show();
        RLN_COMPARE_VALUES(w.gph->drawnValues(), values);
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
        // Labels, and no value on the bars.
        RLN_COMPARE_VALUES(w.gph->drawnValues(), (Values{0, 0}));
        QCOMPARE(w.gph->drawnValueTexts(), (QStringList{"", ""}));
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

    // One point per result recorded, of every client: the client's
    // differences from the first point on, its drifts each at its result's
    // place among all results; the other points empty. Another client drawn
    // before with as many points leaves nothing behind.
    void resultsOfTheClientShown_data()
    {
        QTest::addColumn<QString>("fixture");
        QTest::addColumn<bool>("drift");
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("client");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QStringList>("texts");
        QTest::addColumn<QStringList>("labels");
        QTest::newRow("difference a") << "mixed" << false << "b" << "a" << "Current Settings for a"
                                      << QStringList{"4", "-2", "9", "1", "", "", ""}
                                      << QStringList{"10:00", "11:00", "12:00", "13:00", "", "", ""};
        // The drift in whole seconds a day, rounded down.
        QTest::newRow("drift a") << "mixed" << true << "b" << "a" << "Clock Drift"
                                 << QStringList{"", "0", "", "1", "", "-1", "2"}
                                 << QStringList{"", "10:00", "", "11:00", "", "12:00", "13:00"};
        QTest::newRow("difference b") << "mixed" << false << "a" << "b" << "Current Settings for b"
                                      << QStringList{"7", "-7", "", "", "", "", ""}
                                      << QStringList{"10:30", "11:30", "", "", "", "", ""};
        QTest::newRow("drift b") << "mixed" << true << "a" << "b" << "Clock Drift"
                                 << QStringList{"", "", "3", "", "-4", "", ""}
                                 << QStringList{"", "", "10:30", "", "11:30", "", ""};
        QTest::newRow("nobody") << "mixed" << false << "a" << "c" << "Current Settings for c" << QStringList(7, QString())
                                << QStringList(7, QString());
        QTest::newRow("interleaved, difference a") << "interleaved" << false << "b" << "a" << "Current Settings for a"
                                                   << QStringList{"1", "2", "3", "", ""}
                                                   << QStringList{"10:00", "10:20", "10:40", "", ""};
        QTest::newRow("interleaved, drift a") << "interleaved" << true << "b" << "a" << "Clock Drift"
                                              << QStringList{"1", "", "2", "", "3"}
                                              << QStringList{"10:00", "", "10:20", "", "10:40"};
        QTest::newRow("interleaved, difference b") << "interleaved" << false << "a" << "b" << "Current Settings for b"
                                                   << QStringList{"-5", "-6", "", "", ""}
                                                   << QStringList{"10:10", "10:30", "", "", ""};
        QTest::newRow("interleaved, drift b") << "interleaved" << true << "a" << "b" << "Clock Drift"
                                              << QStringList{"", "-6", "", "-7", ""}
                                              << QStringList{"", "10:10", "", "10:30", ""};
    }

    void resultsOfTheClientShown()
    {
        QFETCH(QString, fixture);
        QFETCH(bool, drift);
        QFETCH(QString, before);
        QFETCH(QString, client);
        QFETCH(QString, caption);
        QFETCH(QStringList, texts);
        QFETCH(QStringList, labels);
        colSyncs syncs;
        recordResults(syncs, fixture);
        colClients clients;
        std::unique_ptr<frmGphSyncs> w = syncsGraph(drift);
        w->mySyncs = &syncs;
        w->myClients = &clients;
        w->sIP = before;
        w->show();
        QVERIFY2(!w->gph->drawnValueTexts().join(QString()).isEmpty(), "the client before draws no value");
        w->sIP = client;
        w->redraw();
        QCOMPARE(w->windowTitle(), caption);
        QCOMPARE(w->gph->drawnValueTexts(), texts);
        RLN_COMPARE_VALUES(w->gph->drawnValues(), valuesOf(texts));
        QCOMPARE(w->gph->drawnLabels(), labels);
        QCOMPARE(w->gph->drawnValueTitle(), drift ? QStringLiteral("Drift (seconds/day)") : QStringLiteral("Difference (seconds)"));
        QCOMPARE(w->gph->drawnTitle(), drift ? QStringLiteral("Clock Drift") : QStringLiteral("Setting Difference"));
        QCOMPARE(w->gph->drawnCategoryTitle(), QStringLiteral("<readings>"));
    }

    // The label step and the form of the time labels go by the number of
    // points, all results: below 4 the day as well, from 4 the time alone;
    // the difference labels every second point from 14, every third from
    // 27; the drift labels every point.
    void labelsGoByAllResults_data()
    {
        QTest::addColumn<QString>("results");
        QTest::addColumn<bool>("drift");
        QTest::addColumn<QStringList>("labels");
        QTest::newRow("3, difference") << "aab" << false << QStringList{"3/15 10:00", "3/15 10:10", ""};
        QTest::newRow("3, drift") << "aba" << true << QStringList{"3/15 10:00", "", "3/15 10:20"};
        QTest::newRow("4, difference") << "aaab" << false << QStringList{"10:00", "10:10", "10:20", ""};
        QTest::newRow("4, drift") << "baaa" << true << QStringList{"", "10:10", "10:20", "10:30"};
        QTest::newRow("13, difference") << "aa" + QString(11, 'b') << false
                                        << points(13, {{1, "10:00"}, {2, "10:10"}});
        QTest::newRow("14, difference") << "aa" + QString(12, 'b') << false << points(14, {{1, "10:00"}});
        QTest::newRow("14, drift") << "a" + QString(12, 'b') + "a" << true
                                   << points(14, {{1, "10:00"}, {14, "12:10"}});
        QTest::newRow("27, difference") << "aaaa" + QString(23, 'b') << false
                                        << points(27, {{1, "10:00"}, {4, "10:30"}});
    }

    void labelsGoByAllResults()
    {
        QFETCH(QString, results);
        QFETCH(bool, drift);
        QFETCH(QStringList, labels);
        colSyncs syncs;
        recordLetters(syncs, results);
        std::unique_ptr<frmGphSyncs> w = syncsGraph(drift);
        w->mySyncs = &syncs;
        w->sIP = QStringLiteral("a");
        w->show();
        QCOMPARE(w->gph->drawnLabels(), labels);
    }

    void dayFirstLabelsUseTheShortDate()
    {
        platform::setUserLocaleForTest(QLocale(QStringLiteral("en_GB")));
        LocaleProfile::reset();
        data::gShortDateMDY = false;
        colSyncs syncs;
        addResult(syncs, QStringLiteral("a"), at(15, 10, 0), 4, 0.0f);
        addResult(syncs, QStringLiteral("b"), at(15, 11, 0), 5, 0.0f);
        addResult(syncs, QStringLiteral("a"), at(16, 9, 30), 6, 0.0f);
        frmGphDiff w;
        w.mySyncs = &syncs;
        w.sIP = QStringLiteral("a");
        w.show();
        QCOMPARE(w.gph->drawnLabels(), (QStringList{"15/03/2026 10:00", "16/03/2026 09:30", ""}));
    }

    // With fewer than two points nothing is drawn: at the load the graph
    // keeps its design picture (no bars, no value title); a picture drawn
    // before (of another choice, or of clients no longer there) goes, and
    // the caption names the choice.
    void fewerThanTwoPointsDrawNothing_data()
    {
        QTest::addColumn<bool>("drift");
        QTest::addColumn<QString>("scene");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<bool>("design");
        for (bool drift : {false, true}) {
            const char* kind = drift ? "drift" : "difference";
            const auto caption = [drift](const char* text) {
                return drift ? QStringLiteral("Clock Drift") : QString::fromLatin1(text);
            };
            QTest::addRow("%s, one result at the load", kind) << drift << "one result" << caption("Current Settings") << true;
            QTest::addRow("%s, one client at the load", kind) << drift << "one client" << caption("Current Settings") << true;
            QTest::addRow("%s, all clients, then a client of the one result", kind)
                << drift << "all, then one result" << caption("Current Settings for a") << false;
            QTest::addRow("%s, a client's results, then all of one client", kind)
                << drift << "results, then one client" << caption("Current Settings") << false;
            QTest::addRow("%s, all clients, then all but one removed", kind)
                << drift << "all, then clients removed" << caption("Current Settings") << false;
        }
    }

    void fewerThanTwoPointsDrawNothing()
    {
        QFETCH(bool, drift);
        QFETCH(QString, scene);
        QFETCH(QString, caption);
        QFETCH(bool, design);
        colClients clients;
        colSyncs syncs;
        addClient(clients, QStringLiteral("a"), QStringLiteral("a"))->setuLastSettingDiff(3.0f);
        std::unique_ptr<frmGphSyncs> w = syncsGraph(drift);
        w->mySyncs = &syncs;
        w->myClients = &clients;
        if (scene == QLatin1String("one result")) {
            addResult(syncs, QStringLiteral("a"), at(15, 10, 0), 4, 1.0f);
            w->sIP = QStringLiteral("a");
            w->show();
        } else if (scene == QLatin1String("one client")) {
            w->sIP = QStringLiteral("<all>");
            w->show();
        } else if (scene == QLatin1String("all, then one result")) {
            addClient(clients, QStringLiteral("b"), QStringLiteral("b"))->setuLastSettingDiff(5.0f);
            w->sIP = QStringLiteral("<all>");
            w->show();
            QCOMPARE(w->gph->drawnLabels(), (QStringList{"a", "b"}));
            addResult(syncs, QStringLiteral("a"), at(15, 10, 0), 4, 1.0f);
            w->sIP = QStringLiteral("a");
            w->redraw();
        } else if (scene == QLatin1String("results, then one client")) {
            addResult(syncs, QStringLiteral("a"), at(15, 10, 0), 4, 1.0f);
            addResult(syncs, QStringLiteral("a"), at(15, 11, 0), 6, 2.0f);
            w->sIP = QStringLiteral("a");
            w->show();
            QCOMPARE(w->gph->drawnLabels(), (QStringList{"3/15 10:00", "3/15 11:00"}));
            w->sIP = QStringLiteral("<all>");
            w->redraw();
        } else {
            addClient(clients, QStringLiteral("b"), QStringLiteral("b"))->setuLastSettingDiff(5.0f);
            addClient(clients, QStringLiteral("c"), QStringLiteral("c"))->setuLastSettingDiff(7.0f);
            w->sIP = QStringLiteral("<all>");
            w->show();
            QCOMPARE(w->gph->drawnLabels(), (QStringList{"a", "b", "c"}));
            clients.Remove(QStringLiteral("b"));
            clients.Remove(QStringLiteral("c"));
            w->redraw();
        }
        QVERIFY(w->gph->drawnValues().isEmpty());
        QVERIFY(w->gph->drawnLabels().isEmpty());
        QCOMPARE(w->windowTitle(), caption);
        QCOMPARE(w->gph->drawnTitle(), drift ? QStringLiteral("Clock Drift") : QStringLiteral("Setting Difference"));
        QCOMPARE(w->gph->drawnValueTitle().isEmpty(), design);
    }

    // A graph emptied of its bars draws nothing where they stood: the grid
    // line between them stood on, over the whole height of the plot.
    void anEmptiedGraphKeepsNoLineOfItsBars()
    {
        colClients clients;
        addClient(clients, QStringLiteral("a"), QStringLiteral("a"))->setuLastSettingDiff(3.0f);
        addClient(clients, QStringLiteral("b"), QStringLiteral("b"))->setuLastSettingDiff(5.0f);
        colSyncs syncs;
        addResult(syncs, QStringLiteral("a"), at(15, 10, 0), 4, 1.0f);
        frmGphDiff w;
        w.mySyncs = &syncs;
        w.myClients = &clients;
        w.sIP = QStringLiteral("<all>");
        w.resize(480, 300);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QCOMPARE(w.gph->drawnLabels(), (QStringList{"a", "b"}));
        const int between = qRound((w.gph->barRect(1).right() + w.gph->barRect(2).left()) / 2);
        w.sIP = QStringLiteral("a");
        w.redraw();
        QVERIFY(w.gph->drawnLabels().isEmpty());
        const QImage picture = w.gph->grab().toImage();
        const QRect plot = w.gph->mapFromScene(w.gph->chart()->mapToScene(w.gph->chart()->plotArea())).boundingRect();
        // Rows of the plot where anything is drawn near the place between
        // the bars, against the plot's background (the colour most of it has).
        const auto near = [&](int y) {
            QList<QRgb> band;
            for (int x = between - 3; x <= between + 3; ++x)
                band << picture.pixel(x, y);
            return band;
        };
        QMap<QRgb, int> colours;
        for (int y = plot.top() + 2; y < plot.bottom() - 2; ++y)
            for (QRgb c : near(y))
                ++colours[c];
        const QColor background(std::max_element(colours.begin(), colours.end()).key());
        int drawn = 0;
        for (int y = plot.top() + 2; y < plot.bottom() - 2; ++y) {
            const QList<QRgb> band = near(y);
            drawn += std::any_of(band.begin(), band.end(), [&](QRgb rgb) {
                const QColor c(rgb);
                return std::abs(c.red() - background.red()) + std::abs(c.green() - background.green())
                           + std::abs(c.blue() - background.blue())
                       > 30;
            });
        }
        // (The value axis' grid lines cross it a row or two each.)
        QVERIFY2(drawn < plot.height() / 4, qPrintable(QStringLiteral("%1 of %2 rows drawn at x %3")
                                                            .arg(drawn).arg(plot.height()).arg(between)));
    }

    // Before the main window hands over its choice (an empty text), the
    // results are counted and none is drawn.
    void loadBeforeTheChoiceDrawsNoResult_data()
    {
        QTest::addColumn<bool>("drift");
        QTest::newRow("difference") << false;
        QTest::newRow("drift") << true;
    }

    void loadBeforeTheChoiceDrawsNoResult()
    {
        QFETCH(bool, drift);
        colSyncs syncs;
        recordResults(syncs, QStringLiteral("interleaved"));
        colClients clients;
        addClient(clients, QStringLiteral("a"), QStringLiteral("a"))->setuLastSettingDiff(3.0f);
        addClient(clients, QStringLiteral("b"), QStringLiteral("b"))->setuLastSettingDiff(5.0f);
        std::unique_ptr<frmGphSyncs> w = syncsGraph(drift);
        w->mySyncs = &syncs;
        w->myClients = &clients;
        w->show();
        QCOMPARE(w->gph->drawnValueTexts(), QStringList(5, QString()));
        QCOMPARE(w->gph->drawnLabels(), QStringList(5, QString()));
    }

    void allClientsDrawTheirLastSetting_data()
    {
        QTest::addColumn<bool>("drift");
        QTest::addColumn<Values>("values");
        QTest::newRow("difference") << false << Values{2.5, -31.5, 0};
        QTest::newRow("drift") << true << Values{1, -1, 0};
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

    // Both drift plottings draw whole seconds a day rounded down; the trace
    // line keeps the drift as it was found.
    void driftIsDrawnRoundedDown_data()
    {
        QTest::addColumn<bool>("allClients");
        QTest::newRow("results of one client") << false;
        QTest::newRow("each client's last setting") << true;
    }

    void driftIsDrawnRoundedDown()
    {
        QFETCH(bool, allClients);
        const QList<float> drifts{1.9f, -0.5f, -1.0f, 0.4f, -2.7f};
        colClients clients;
        colSyncs syncs;
        for (int i = 0; i < drifts.size(); ++i) {
            addClient(clients, QStringLiteral("pc%1").arg(i), QStringLiteral("127.10.0.%1").arg(i + 1))
                ->setuLastSettingAccuracy(drifts[i]);
            addResult(syncs, QStringLiteral("127.10.0.1"), at(15, 8 + i, 0), 0, drifts[i]);
        }
        test::TraceCapture trace;
        frmGphDrift w;
        w.mySyncs = &syncs;
        w.myClients = &clients;
        w.sIP = allClients ? QStringLiteral("<all>") : QStringLiteral("127.10.0.1");
        w.show();
        RLN_COMPARE_VALUES(w.gph->drawnValues(), (Values{1, -1, -1, 0, -3}));
        const QStringList found{"1.9", "-0.5", "-1.0", "0.4", "-2.7"};
        for (int i = 0; i < found.size(); ++i) {
            const QString end = allClients ? QStringLiteral(" Server: 127.10.0.%1").arg(i + 1)
                                           : QStringLiteral(" Time: %1:00").arg(8 + i, 2, 10, QLatin1Char('0'));
            const QString line = QStringLiteral(" Accuracy: ") + found[i] + QStringLiteral("  sec/day") + end;
            QVERIFY2(trace.lines().contains(line), qPrintable(line + QStringLiteral(" not in\n") + trace.text()));
        }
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
    // lying. A value that would lie over the graph's title is left out.
    // Every text the graph draws is whole and apart.
    void labelsFitTheGraph_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<Values>("values");
        QTest::addColumn<QString>("valuesShown"); // "all", "stepped" or "none"
        QTest::addColumn<bool>("upright");
        const Values mixed{-1234.5, 0.125, 5.5};
        QTest::newRow("wide") << 900 << 320 << mixed << "all" << false;
        QTest::newRow("narrow") << 170 << 320 << mixed << "none" << true;
        QTest::newRow("equal fractions, tile width") << 218 << 320 << Values{0.1033, 0.1033, 0.1033} << "stepped" << true;
        // (The value of the first bar would lie over the graph's title.)
        QTest::newRow("a bar near the axis' end") << 360 << 256 << Values{1.268, 0.0, 0.0} << "all" << true;
    }
    void labelsFitTheGraph()
    {
        QFETCH(int, width);
        QFETCH(int, height);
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
        w.resize(width, height);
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
        // Skipped: as many places as settings (up to the data points), a
        // setting of no difference leaving its place empty. Drawn: as many
        // places as settings with a difference, taken by the newest settings.
        QTest::newRow("zeros skipped") << true << 10 << Values{5, 0, -3, 8, 0, 2}
                                       << QStringList{"3/13", "", "3/14", "09:00", "", "12:00"};
        QTest::newRow("zeros drawn") << false << 10 << Values{-3, 8, 0, 2}
                                     << QStringList{"3/14", "09:00", "11:00", "12:00"};
        QTest::newRow("three newest, zeros skipped") << true << 3 << Values{8, 0, 2}
                                                     << QStringList{"3/15 09:00", "", "3/15 12:00"};
        QTest::newRow("three newest, zeros drawn") << false << 3 << Values{8, 0, 2}
                                                   << QStringList{"3/15 09:00", "3/15 11:00", "3/15 12:00"};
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
        // An empty place draws no value either.
        QCOMPARE(w.gph->drawnValueTexts(), valueTextsOf(values, labels));
    }

    // All clients: each setting at its place in the history, labelled by its
    // client. Skipped zeros leave their places empty and the places number
    // the settings with a difference; drawn, as many places as clients.
    // Settings beyond the places are not drawn.
    void historyOfAllKeepsThePlaces_data()
    {
        QTest::addColumn<bool>("skipZero");
        QTest::addColumn<Values>("values");
        QTest::addColumn<QStringList>("labels");
        QTest::newRow("zeros skipped") << true << Values{4, 0, -6} << QStringList{"a", "", "c"};
        QTest::newRow("zeros drawn") << false << Values{4, 0, -6, 0} << QStringList{"a", "b", "c", "a"};
    }

    void historyOfAllKeepsThePlaces()
    {
        QFETCH(bool, skipZero);
        QFETCH(Values, values);
        QFETCH(QStringList, labels);
        data::gOptions().setGraphHistIgnore0(skipZero);
        logSetting(QStringLiteral("a"), at(15, 9, 0), 4);
        logSetting(QStringLiteral("b"), at(15, 9, 1), 0);
        logSetting(QStringLiteral("c"), at(15, 9, 2), -6);
        logSetting(QStringLiteral("a"), at(15, 9, 3), 0);
        logSetting(QStringLiteral("b"), at(15, 9, 4), 3);
        colClients clients;
        for (const char* key : {"a", "b", "c", "d"})
            addClient(clients, QString::fromLatin1(key), QString::fromLatin1(key));
        frmGphHist w;
        w.myClients = &clients;
        w.sIP = QStringLiteral("<all>");
        w.resize(640, 400);
        w.show();
        RLN_COMPARE_VALUES(w.gph->drawnValues(), values);
        QCOMPARE(w.gph->drawnLabels(), labels);
        QCOMPARE(w.gph->drawnValueTexts(), valueTextsOf(values, labels));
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
        // The log gone: each client's last check, for the client chosen now.
        QFile::remove(syncLog());
        const int draws = w.gph->drawCount();
        w.redraw();
        QCOMPARE(w.gph->drawCount(), draws + 1);
        RLN_COMPARE_VALUES(w.gph->drawnValues(), (Values{50, 60}));
        QCOMPARE(w.gph->drawnLabels(), (QStringList{"a", "b"}));
        QCOMPARE(w.gph->drawnTitle(), QString());
        w.sIP = QStringLiteral("b");
        w.redraw();
        RLN_COMPARE_VALUES(w.gph->drawnValues(), (Values{60, 0}));
        QCOMPARE(w.gph->drawnTitle(), QStringLiteral("b"));
        w.sIP = QStringLiteral("<all>");
        // A window that has read no log yet draws nothing.
        frmGphHist fresh;
        fresh.myClients = &clients;
        fresh.show();
        QVERIFY(fresh.gph->drawnValues().isEmpty());
        // A new log is read again: one bar per client, the setting at its
        // place.
        logSetting(QStringLiteral("b"), at(15, 11, 0), 7);
        w.redraw();
        RLN_COMPARE_VALUES(w.gph->drawnValues(), (Values{7, 0}));
        QCOMPARE(w.gph->drawnLabels(), (QStringList{"b", ""}));
        logSetting(QStringLiteral("a"), at(15, 11, 1), -2);
        fresh.redraw();
        RLN_COMPARE_VALUES(fresh.gph->drawnValues(), (Values{7, -2}));
        QCOMPARE(fresh.gph->drawnLabels(), (QStringList{"b", "a"}));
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

    // ---- long rows ----

    // Past a hundred points the control draws the bars and the labels
    // itself (the chart's own took minutes and gigabytes for a graph of
    // every client of a long list): each bar where it stands, in its
    // colour, with its top and side in depth for 3-D bars, and no bar for
    // an empty point; at the graph's least size every label the step shows
    // within the graph and apart from the next, and nothing drawn where the
    // step hides one.
    void longRowsDrawEveryBarAndLabel_data()
    {
        QTest::addColumn<int>("points");
        QTest::addColumn<bool>("bars3D");
        QTest::addColumn<int>("step");
        QTest::newRow("101, flat, every label") << 101 << false << 1;
        QTest::newRow("101, 3-D, every third") << 101 << true << 3;
        QTest::newRow("2000, 3-D, every third") << 2000 << true << 3;
        QTest::newRow("2000, flat, every second") << 2000 << false << 2;
    }
    void longRowsDrawEveryBarAndLabel()
    {
        QFETCH(int, points);
        QFETCH(bool, bars3D);
        QFETCH(int, step);
        views::GraphControl g;
        longRow(g, points, step, bars3D);
        QVERIFY(g.drawsOwnBars());
        QCOMPARE(g.drawnLabels(), everyNth(points, step, [](int i) { return longRowLabel(i + 1); }));
        g.resize(g.minimumSizeHint());
        g.show();
        QVERIFY(QTest::qWaitForWindowExposed(&g));
        QCoreApplication::sendPostedEvents();
        QCOMPARE(g.chart()->size(), QSizeF(g.size()));

        // At the least size, and wide enough for the labels to lie (a
        // short row).
        const QStringList faults = labelFaults(g, points, step);
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
        const QAbstractAxis* axis = g.chart()->axes(Qt::Horizontal).value(0);
        QVERIFY(axis);
        QVERIFY(axis->labelsAngle() != 0);
        if (points < 1000) {
            while (axis->labelsAngle() != 0 && g.width() < 40000) {
                g.resize(g.width() * 2, g.height());
                QCoreApplication::sendPostedEvents();
            }
            QCOMPARE(axis->labelsAngle(), 0);
            const QStringList lying = labelFaults(g, points, step);
            QVERIFY2(lying.isEmpty(), qPrintable(lying.join(QLatin1Char('\n'))));
        }

        // The bars, in a graph wide enough to see their depth: the front of
        // each in the bar colour, the side of a 3-D bar darker beside it; no
        // bar for an empty point.
        if (points >= 1000) {
            g.resize(g.width() * 5 / 2, g.height());
            QCoreApplication::sendPostedEvents();
        }
        const QImage picture = g.grab().toImage();
        const QColor bar = g.barColor();
        const double d = g.barDepth();
        QCOMPARE(d > 0, bars3D);
        for (int i = 1; i <= points; ++i) {
            const QRectF front = g.barRect(i);
            if (longRowValue(i) < 0) {
                QVERIFY(front.isNull());
                continue;
            }
            QVERIFY2(!front.isNull() && front.width() >= 4, qPrintable(QStringLiteral("bar %1").arg(i)));
            QVERIFY2(near(picture.pixelColor(front.center().toPoint()), bar), qPrintable(QStringLiteral("bar %1").arg(i)));
            if (bars3D) {
                const QPoint side(qRound(front.right() + d / 2), qRound(front.center().y()));
                QVERIFY2(near(picture.pixelColor(side), bar.darker(160)),
                         qPrintable(QStringLiteral("side of bar %1: %2").arg(i).arg(picture.pixelColor(side).name())));
            }
        }
    }

    // A row that grows long and short again is drawn by the chart as one
    // that was never long: its labels in their colour, none of the control's
    // own drawing left.
    void aRowShortAgainDrawsAsTheChartDraws()
    {
        views::GraphControl again;
        longRow(again, 150, 3, true);
        QVERIFY(again.drawsOwnBars());
        views::GraphControl once;
        for (views::GraphControl* g : {&again, &once}) {
            longRow(*g, 30, 3, true);
            QVERIFY(!g->drawsOwnBars());
            g->resize(640, 300);
            g->show();
            QVERIFY(QTest::qWaitForWindowExposed(g));
            QCoreApplication::sendPostedEvents();
        }
        QCOMPARE(again.labelRect(1), QRectF());
        QCOMPARE(again.grab().toImage(), once.grab().toImage());
    }

private:
    // A row of points for the long-row tests: every seventh empty (value
    // -1 here), the others of 1 to 4 seconds with labels as long as those of
    // a long list.
    static double longRowValue(int i) { return i % 7 == 0 ? -1.0 : 1 + i % 4; }
    static QString longRowLabel(int i) { return i % 7 == 0 ? QString() : QStringLiteral("pc-%1").arg(100000 + i); }
    static void longRow(views::GraphControl& g, int points, int step, bool bars3D)
    {
        g.setGraphTitle(QStringLiteral("Time Difference"));
        g.setValueTitle(QStringLiteral("Seconds"));
        g.setBars3D(bars3D);
        g.setNumPoints(points);
        g.setLabelStep(step);
        for (int i = 1; i <= points; ++i)
            if (longRowValue(i) >= 0)
                g.setPoint(i, longRowLabel(i), longRowValue(i));
        g.draw();
    }
    // What is wrong with the labels a graph draws itself: a label the step
    // shows not drawn whole within the graph, on the one before or not
    // filling its box; anything drawn below the axis' ticks but the labels.
    static QStringList labelFaults(views::GraphControl& g, int points, int step)
    {
        QStringList faults;
        const QImage picture = g.grab().toImage();
        const QString at = QStringLiteral(" at %1 wide");
        QRegion labels;
        QRectF before;
        for (int i = 1; i <= points; ++i) {
            const QRectF label = g.labelRect(i);
            const bool shown = (i - 1) % step == 0 && !longRowLabel(i).isEmpty();
            const QString which = QStringLiteral("label %1 (%2,%3 %4x%5) in %6")
                                      .arg(i)
                                      .arg(label.x())
                                      .arg(label.y())
                                      .arg(label.width())
                                      .arg(label.height())
                                      .arg(test::sizeText(g.size()));
            if (label.isNull() == shown)
                faults << which + (shown ? QStringLiteral(" not drawn") : QStringLiteral(" drawn"));
            if (!shown || label.isNull())
                continue;
            if (!QRectF(g.rect()).contains(label))
                faults << which + QStringLiteral(" cut off");
            if (!before.isNull() && before.intersects(label))
                faults << which + QStringLiteral(" on the one before");
            // The text fills its box, along its line and across.
            const QRect ink = inkWithin(picture, label.toAlignedRect());
            const bool lying = label.width() > label.height();
            const QSize along = lying ? ink.size() : ink.size().transposed();
            if (along.width() < std::max(label.width(), label.height()) - 5
                || along.height() < std::min(label.width(), label.height()) - 6)
                faults << which + QStringLiteral(" drawn %1x%2").arg(ink.width()).arg(ink.height());
            labels += label.toAlignedRect().adjusted(-1, -1, 1, 1);
            before = label;
        }
        // Nothing else below the axis' ticks (the row has no category
        // title).
        const QRectF plot = g.chart()->plotArea();
        const int top = g.mapFromScene(g.chart()->mapToScene(plot.bottomLeft())).y() + 6;
        const QRegion band = QRegion(QRect(0, top, g.width(), g.height() - top)) - labels;
        for (const QRect& r : band)
            if (const QRect ink = inkWithin(picture, r); !ink.isNull())
                faults << QStringLiteral("something drawn at %1,%2 between the labels").arg(ink.x()).arg(ink.y()) + at.arg(g.width());
        return faults;
    }
    static bool near(const QColor& x, const QColor& y)
    {
        return std::abs(x.red() - y.red()) + std::abs(x.green() - y.green()) + std::abs(x.blue() - y.blue()) < 40;
    }
    // Where anything of a text's darkness is drawn within a rectangle.
    static QRect inkWithin(const QImage& picture, const QRect& r)
    {
        QRect ink;
        const QRect within = r & picture.rect();
        for (int y = within.top(); y <= within.bottom(); ++y)
            for (int x = within.left(); x <= within.right(); ++x)
                if (qGray(picture.pixel(x, y)) < 160)
                    ink |= QRect(x, y, 1, 1);
        return ink;
    }

    static void setNow(const QTime& t)
    {
        QVERIFY(platform::clock::setUtc(QDateTime(QDate(2026, 3, 15), t, Qt::UTC)));
    }
};


int main(int argc, char** argv) { return rln::test::runTests<TestGraphs, WindowApplication>(argc, argv); }
#include "tst_graphs.moc"
