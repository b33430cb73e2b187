// The schedule runner in virtual time: day rules, the search for the next
// event, the wait for it, and how due events start through the poll chain.
#include "data/clients.h"
#include "data/format.h"
#include "data/globals.h"
#include "data/logs.h"
#include "data/options.h"
#include "engine/globals.h"
#include "engine/router.h"
#include "engine/pollrun.h"
#include "engine/schedule.h"
#include "engine/timeobj.h"
#include "platform/clock.h"
#include "platform/eventpump.h"
#include "recordingenginehost.h"
#include "support/fileutil.h"
#include "support/recorders.h"
#include "support/testmain.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTest>
#include <QTimer>

using namespace rln;

namespace {

// 2026-03-09 is a Monday.
QDate day(int weekday) // 1 Sunday ... 7 Saturday, in the week from Sunday 2026-03-08
{
    return QDate(2026, 3, 8).addDays(weekday - 1);
}

void at(double seconds, std::function<void()> fn) { platform::singleShot(int(seconds * 1000), nullptr, std::move(fn)); }

Date tod(int h, int m, int s = 0) { return Date::fromTime(QTime(h, m, s)); }

void addEvent(const QString& days, Date start, const QString& client, const QString& function,
              const QString& command = QString(), bool skip = false)
{
    engine::gSchedule().Add(days, start, client, function, command, skip);
}

// The host and poll chain of a schedule run.
struct Rig {
    colClients clients;
    test::RecordingEngineHost host{clients};
    test::RecordingPollChain chain;
    Rig()
    {
        data::gOptions().setSettingMode(6);
        data::gOptions().setControlMode(2);
    }
    void addClients(int count)
    {
        for (int i = 1; i <= count; ++i) {
            qint32 id = 0;
            bool duplicate = false;
            const QString address = QStringLiteral("127.10.0.") + QString::number(i);
            clients.Add(id, 0, 0, address, address, QString(), 0, Date(), 1, Date(), QString(), duplicate, address);
        }
    }
    // The operator chooses Manual after the first request goes out.
    void manualAfterFirstRun()
    {
        chain.onCall = [this](const test::RecordingPollChain::Call&) { host.clickSetting(0); };
    }
};

} // namespace

class TestSchedule : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        qputenv("TZ", "UTC");
        tzset();
    }
    void init() { test::resetState(); }

    void dayRules_data()
    {
        QTest::addColumn<QString>("rule");
        QTest::addColumn<int>("today");
        QTest::addColumn<bool>("passed");
        QTest::addColumn<int>("expected");
        QTest::newRow("all, later today") << "<all>" << 4 << false << 4;
        QTest::newRow("all, passed") << "<all>" << 4 << true << 5;
        QTest::newRow("all, Saturday passed") << "<all>" << 7 << true << 1;
        QTest::newRow("M-F Wednesday") << "M-F" << 4 << false << 4;
        QTest::newRow("M-F Thursday passed") << "M-F" << 5 << true << 6;
        QTest::newRow("M-F Friday passed") << "M-F" << 6 << true << 2;
        QTest::newRow("M-F Saturday") << "M-F" << 7 << false << 2;
        QTest::newRow("M-F Sunday") << "M-F" << 1 << false << 2;
        QTest::newRow("Sat-Sun Saturday") << "Sat-Sun" << 7 << false << 7;
        QTest::newRow("Sat-Sun Saturday passed") << "Sat-Sun" << 7 << true << 1;
        QTest::newRow("Sat-Sun Sunday passed") << "Sat-Sun" << 1 << true << 7;
        QTest::newRow("Sat-Sun Wednesday") << "Sat-Sun" << 4 << false << 7;
        QTest::newRow("Mon, whatever the time") << "Mon" << 2 << true << 2;
        QTest::newRow("Sun") << "Sun" << 4 << false << 1;
        QTest::newRow("Sat") << "Sat" << 4 << true << 7;
        QTest::newRow("Thu") << "Thu" << 1 << false << 5;
        QTest::newRow("lower case is unknown") << "mon" << 2 << false << 99;
        QTest::newRow("empty") << "" << 2 << false << 99;
        QTest::newRow("other word") << "Weekdays" << 3 << false << 99;
    }

    void dayRules()
    {
        QFETCH(QString, rule);
        QFETCH(int, today);
        QFETCH(bool, passed);
        QFETCH(int, expected);
        const Date start = tod(10, 0);
        const Date time = passed ? tod(10, 0, 1) : tod(9, 59, 59);
        QCOMPARE(int(event_day(rule, start, qint16(today), time)), expected);
    }

    void startEqualToNowHasNotPassed()
    {
        QCOMPARE(int(event_day(QStringLiteral("<all>"), tod(10, 0), 4, tod(10, 0))), 4);
        QCOMPARE(int(event_day(QStringLiteral("M-F"), tod(10, 0), 6, tod(10, 0))), 6);
        // A start that carries a date is compared by its time of day.
        QCOMPARE(int(event_day(QStringLiteral("<all>"), Date::fromParts(2001, 5, 6, 10, 0), 4, tod(10, 0, 1))), 5);
    }

    void nextEventRunsAtItsTime_data()
    {
        QTest::addColumn<QString>("rule");
        QTest::addColumn<QDateTime>("now");
        QTest::addColumn<QDateTime>("due");
        QTest::addColumn<QString>("interval");
        const QTime nine(9, 0);
        QTest::newRow("Mon at Monday 08:00") << "Mon" << QDateTime(day(2), QTime(8, 0)) << QDateTime(day(2), nine) << "0.0417";
        QTest::newRow("Mon at Monday 14:00") << "Mon" << QDateTime(day(2), QTime(14, 0)) << QDateTime(day(9), nine) << "6.7917";
        QTest::newRow("Mon at Wednesday 14:00") << "Mon" << QDateTime(day(4), QTime(14, 0)) << QDateTime(day(9), nine) << "4.7917";
        QTest::newRow("M-F at Friday 10:00") << "M-F" << QDateTime(day(6), QTime(10, 0)) << QDateTime(day(9), nine) << "2.9583";
        QTest::newRow("M-F at Saturday 10:00") << "M-F" << QDateTime(day(7), QTime(10, 0)) << QDateTime(day(9), nine) << "1.9583";
        QTest::newRow("Sat-Sun at Sunday 10:00") << "Sat-Sun" << QDateTime(day(1), QTime(10, 0)) << QDateTime(day(7), nine) << "5.9583";
        QTest::newRow("all at Saturday 09:30") << "<all>" << QDateTime(day(7), QTime(9, 30)) << QDateTime(day(8), nine) << "0.9792";
        QTest::newRow("all at Tuesday 08:59:59") << "<all>" << QDateTime(day(3), QTime(8, 59, 59)) << QDateTime(day(3), nine) << "0.";
    }

    void nextEventRunsAtItsTime()
    {
        QFETCH(QString, rule);
        QFETCH(QDateTime, now);
        QFETCH(QDateTime, due);
        QFETCH(QString, interval);
        Rig rig;
        rig.manualAfterFirstRun();
        addEvent(rule, tod(9, 0), QStringLiteral("<all>"), QStringLiteral("Check time"));
        test::startVirtualTimeAt(now);
        test::TraceCapture trace;
        QElapsedTimer real;
        real.start();
        MainRouter(rig.clients);
        QCOMPARE(rig.chain.calls.size(), 1);
        QCOMPARE(rig.chain.calls[0].at, due);
        QCOMPARE(rig.host.displayedTimes.first().toDateTime(), due);
        QVERIFY2(trace.lines().contains(QStringLiteral("Time interval till next setting: ") + interval + QStringLiteral(" (days)")),
                 qPrintable(trace.text()));
        QVERIFY2(test::tookNoRealTime(real.elapsed()), qPrintable(QString::number(real.elapsed()) + QStringLiteral(" ms")));
        qInfo("waited %s in %lld ms", qPrintable(QString::number(now.secsTo(due)) + QStringLiteral(" s")), real.elapsed());
    }

    // Events due together start in schedule order, each once the run of the
    // one before has ended, so that none cuts off the one before it; a run
    // that goes on past the search's bound (5 s a client) is taken over then.
    void eventsDueTogetherStartOneAfterTheOther_data()
    {
        QTest::addColumn<bool>("pollEnds");
        QTest::addColumn<QTime>("secondAt");
        QTest::newRow("the poll ends at once") << true << QTime(9, 0);
        QTest::newRow("the poll goes on: 5 s a client") << false << QTime(9, 0, 11);
    }
    void eventsDueTogetherStartOneAfterTheOther()
    {
        QFETCH(bool, pollEnds);
        QFETCH(QTime, secondAt);
        Rig rig;
        rig.addClients(2);
        data::gOptions().setClientKeyType(0);
        addEvent(QStringLiteral("<all>"), tod(9, 0), QStringLiteral("<all>"), QStringLiteral("Check time"));
        addEvent(QStringLiteral("M-F"), tod(9, 0), QStringLiteral("127.10.0.5"), QStringLiteral("Ping"));
        addEvent(QStringLiteral("<all>"), tod(9, 0, 1), QStringLiteral("127.10.0.6"), QStringLiteral("Ping"));
        rig.chain.onCall = [&](const test::RecordingPollChain::Call& call) {
            if (call.member == QLatin1String("ReloadMode") && pollEnds)
                data::gOptions().setControlMode(2);
            if (call.member == QLatin1String("sending_command"))
                rig.host.clickSetting(0);
        };
        test::startVirtualTimeAt(QDateTime(day(4), QTime(8, 0)));
        MainRouter(rig.clients);
        QCOMPARE(rig.chain.calls.size(), 2);
        const auto& poll = rig.chain.calls[0];
        QCOMPARE(poll.member, QStringLiteral("ReloadMode"));
        QCOMPARE(poll.function, QStringLiteral("T"));
        QCOMPARE(poll.controlMode, 3);
        QCOMPARE(poll.pollIndex, qint16(0));
        QCOMPARE(poll.at, QDateTime(day(4), QTime(9, 0)));
        const auto& one = rig.chain.calls[1];
        QCOMPARE(one.member, QStringLiteral("sending_command"));
        QCOMPARE(one.host, QStringLiteral("127.10.0.5"));
        QCOMPARE(one.key, QStringLiteral("127.10.0.5"));
        QCOMPARE(one.function, QStringLiteral("P"));
        QCOMPARE(one.controlMode, 1);
        QCOMPARE(one.at, QDateTime(day(4), secondAt));
    }

    void skippedEventIsCountedAndNotRun()
    {
        Rig rig;
        rig.manualAfterFirstRun();
        data::gOptions().setClientKeyType(0);
        addEvent(QStringLiteral("<all>"), tod(9, 0), QStringLiteral("<all>"), QStringLiteral("Set time"), QStringLiteral("x"), true);
        addEvent(QStringLiteral("<all>"), tod(9, 0), QStringLiteral("127.10.0.5"), QStringLiteral("Ping"));
        test::startVirtualTimeAt(QDateTime(day(4), QTime(8, 0)));
        test::TraceCapture trace;
        MainRouter(rig.clients);
        QCOMPARE(rig.chain.calls.size(), 1);
        QCOMPARE(rig.chain.calls[0].function, QStringLiteral("P"));
        const QString skipped = QStringLiteral("Skipping event: [1] <all> ") + generalDate(tod(9, 0)) + QStringLiteral(" Set time x");
        QVERIFY2(trace.lines().contains(skipped), qPrintable(trace.text()));
        QCOMPARE(data::gOptions().ControlFunction(), QStringLiteral("P"));
    }

    // A schedule with nothing to wait for ends the loop and stores the
    // Manual mode; the panel is left as it was.
    void scheduleWithNothingToChooseEndsInManual_data()
    {
        QTest::addColumn<QStringList>("rules");
        QTest::addColumn<QString>("traced");
        QTest::newRow("empty") << QStringList{} << QStringLiteral("No events in schedule.");
        QTest::newRow("unknown rules") << QStringList{QStringLiteral("mon"), QStringLiteral("Weekdays")}
                                       << QStringLiteral("find_next_event in schedule at ");
    }

    void scheduleWithNothingToChooseEndsInManual()
    {
        QFETCH(QStringList, rules);
        QFETCH(QString, traced);
        Rig rig;
        for (const QString& r : rules)
            addEvent(r, tod(9, 0), QStringLiteral("<all>"), QStringLiteral("Check time"));
        test::startVirtualTimeAt(QDateTime(day(4), QTime(8, 0)));
        rig.host.m_lblSettingTime.setCaption(QStringLiteral("03-11-26 07:00"));
        test::TraceCapture trace;
        MainRouter(rig.clients);
        QCOMPARE(data::gOptions().SettingMode(), qint16(2));
        QCOMPARE(rig.host.m_lblSettingTime.caption(), QStringLiteral("03-11-26 07:00"));
        QCOMPARE(rig.host.timeDisplays(), 0);
        QVERIFY(rig.chain.calls.isEmpty());
        QVERIFY(trace.lines().last().startsWith(traced));
        QCOMPARE(test::virtualSeconds(), 0.0);
    }

    // The first use of Sched: the schedule is empty when the mode is chosen,
    // so the mode becomes Manual and the router's next entry runs nothing;
    // the events the operator then adds run once Sched is chosen again.
    void eventsAddedToAnEmptyScheduleRunWhenSchedIsChosenAgain()
    {
        Rig rig;
        rig.manualAfterFirstRun();
        test::startVirtualTimeAt(QDateTime(day(4), QTime(12, 0)));
        MainRouter(rig.clients);
        QCOMPARE(data::gOptions().SettingMode(), qint16(2));
        QVERIFY(rig.chain.calls.isEmpty());

        addEvent(QStringLiteral("<all>"), tod(12, 25), QStringLiteral("<all>"), QStringLiteral("Check time"));
        addEvent(QStringLiteral("M-F"), tod(12, 40), QStringLiteral("<all>"), QStringLiteral("Ping"));
        MainRouter(rig.clients);
        QVERIFY(rig.chain.calls.isEmpty());
        QCOMPARE(test::virtualSeconds(), 0.0);
        data::gOptions().setSettingMode(6);
        MainRouter(rig.clients);
        QCOMPARE(rig.chain.calls.size(), 1);
        QCOMPARE(rig.chain.calls[0].function, QStringLiteral("T"));
        QCOMPARE(rig.chain.calls[0].at, QDateTime(day(4), QTime(12, 25)));
        QCOMPARE(rig.host.displayedTimes.first().toDateTime(), QDateTime(day(4), QTime(12, 25)));
    }

    void panelAndEditorShowTheEventWaitedFor()
    {
        Rig rig;
        test::RecordingScheduleView editor;
        data::gOptions().setClientKeyType(0);
        addEvent(QStringLiteral("Thu"), tod(10, 0), QStringLiteral("127.10.0.7"), QStringLiteral("Run"), QStringLiteral("ls -l"));
        test::startVirtualTimeAt(QDateTime(day(4), QTime(8, 0)));
        bool checked = false;
        at(60, [&] {
            QCOMPARE(rig.host.m_optCntrlFunc.selected(), 4);
            QCOMPARE(rig.host.functionClickLoading, QList<bool>{true});
            QVERIFY(!rig.host.bLoading);
            QCOMPARE(rig.host.m_cboClients.text(), QStringLiteral("127.10.0.7"));
            QCOMPARE(rig.host.m_txtCommand.text(), QStringLiteral("ls -l"));
            QCOMPARE(data::gOptions().ControlFuncArgs(), QStringLiteral("ls -l"));
            QCOMPARE(editor.highlighted.size(), 1);
            QCOMPARE(editor.highlighted[0].sDays(), QStringLiteral("Thu"));
            checked = true;
            rig.host.clickSetting(0);
        });
        MainRouter(rig.clients);
        QVERIFY(checked);
        QVERIFY(rig.chain.calls.isEmpty());
        QCOMPARE(rig.host.displayedTimes.first().toDateTime(), QDateTime(day(5), QTime(10, 0)));
    }

    void pollOfAllClientsIsLoggedWhenTheOptionSaysSo_data()
    {
        QTest::addColumn<bool>("logStart");
        QTest::newRow("on") << true;
        QTest::newRow("off") << false;
    }

    void pollOfAllClientsIsLoggedWhenTheOptionSaysSo()
    {
        QFETCH(bool, logStart);
        Rig rig;
        rig.manualAfterFirstRun();
        const QString eventLog = test::programHome() + QStringLiteral("/evntfile.txt");
        QFile::remove(eventLog);
        data::gOptions().setLoggingEvntOn(true);
        data::gOptions().setLoggingEvntFileName(eventLog);
        data::gOptions().setLoggingSyncStartOn(logStart);
        addEvent(QStringLiteral("<all>"), tod(9, 0), QStringLiteral("<all>"), QStringLiteral("Heartbeat"));
        test::startVirtualTimeAt(QDateTime(day(4), QTime(8, 0)));
        MainRouter(rig.clients);
        QCOMPARE(rig.chain.calls.size(), 1);
        const QString text = QString::fromLatin1(test::readBytes(eventLog));
        QCOMPARE(text.contains(QStringLiteral("Info    Started polling clients on scheduled event\r\n")), logStart);
    }

    void eventSetsWhatItsFunctionNeeds()
    {
        Rig rig;
        data::gOptions().setClientKeyType(1);
        data::gOptions().setControlFuncArgs(QStringLiteral("old"));
        addEvent(QStringLiteral("<all>"), tod(9, 0), QStringLiteral("pc1"), QStringLiteral("Set time"), QStringLiteral("ignored"));
        addEvent(QStringLiteral("<all>"), tod(9, 30), QStringLiteral("pc2"), QStringLiteral("Relay"), QStringLiteral("1 On Latch"));
        test::startVirtualTimeAt(QDateTime(day(4), QTime(8, 0)));
        QStringList seen;
        rig.chain.onCall = [&](const test::RecordingPollChain::Call& c) {
            seen << c.function + QLatin1Char('|') + c.args + QLatin1Char('|') + engine::currentRun().startTimeText;
            if (seen.size() == 2)
                rig.host.clickSetting(0);
        };
        MainRouter(rig.clients);
        // The setting run takes the time it starts at, in UTC; the relay its
        // argument and no start time. The argument box's change handler has
        // stored the shown event's argument.
        QCOMPARE(seen, (QStringList{QStringLiteral("S|ignored|26-03-11 09:00:00"), QStringLiteral("X|1 On Latch|")}));
        QCOMPARE(rig.chain.calls[0].at, QDateTime(day(4), QTime(9, 0)));
        QCOMPARE(rig.chain.calls[1].at, QDateTime(day(4), QTime(9, 30)));
    }

    void clientOfTheOtherKeyKindNeverRuns()
    {
        Rig rig;
        data::gOptions().setClientKeyType(1); // keyed by name
        addEvent(QStringLiteral("Mon"), tod(9, 0), QStringLiteral("127.10.0.9"), QStringLiteral("Ping"));
        test::startVirtualTimeAt(QDateTime(day(4), QTime(8, 0)));
        // Chosen only by the second pass: the loop wakes on Monday, runs
        // nothing and waits for the Monday after.
        at(6 * 86400, [&] { rig.host.clickSetting(0); });
        MainRouter(rig.clients);
        QVERIFY(rig.chain.calls.isEmpty());
        QCOMPARE(rig.host.displayedTimes.size(), 2);
        QCOMPARE(rig.host.displayedTimes[0].toDateTime(), QDateTime(day(9), QTime(9, 0)));
        QCOMPARE(rig.host.displayedTimes[1].toDateTime(), QDateTime(day(16), QTime(9, 0)));
    }

    void unknownFunctionIsNotRunAndTheLoopGoesOn()
    {
        Rig rig;
        addEvent(QStringLiteral("<all>"), tod(9, 0), QStringLiteral("<all>"), QStringLiteral("Reboot"));
        addEvent(QStringLiteral("<all>"), tod(10, 0), QStringLiteral("<all>"), QStringLiteral("Ping"));
        rig.manualAfterFirstRun();
        test::startVirtualTimeAt(QDateTime(day(4), QTime(8, 0)));
        test::TraceCapture trace;
        MainRouter(rig.clients);
        QCOMPARE(rig.chain.calls.size(), 1);
        QCOMPARE(rig.chain.calls[0].function, QStringLiteral("P"));
        QCOMPARE(rig.chain.calls[0].at, QDateTime(day(4), QTime(10, 0)));
        QVERIFY(trace.contains(QStringLiteral("Unknown function, event not run: [1] <all> ")));
    }

    void searchWaitsForARunningPoll_data()
    {
        QTest::addColumn<int>("pollEndsAfter"); // seconds, 0: never
        QTest::addColumn<double>("searchedAt");
        QTest::addColumn<bool>("givesUp");
        QTest::newRow("poll ends") << 3 << 3.0 << false;
        QTest::newRow("poll hangs: 5 s per client") << 0 << 11.0 << true;
    }

    void searchWaitsForARunningPoll()
    {
        QFETCH(int, pollEndsAfter);
        QFETCH(double, searchedAt);
        QFETCH(bool, givesUp);
        Rig rig;
        rig.addClients(2);
        addEvent(QStringLiteral("<all>"), tod(9, 0), QStringLiteral("<all>"), QStringLiteral("Ping"));
        test::startVirtualTimeAt(QDateTime(day(4), QTime(8, 0)));
        data::gOptions().setControlMode(3);
        if (pollEndsAfter > 0)
            at(pollEndsAfter, [] { data::gOptions().setControlMode(2); });
        // The wait for the event gives its first second tick as it starts.
        double waitStartedAt = -1;
        rig.host.onNewSecond = [&] {
            if (waitStartedAt < 0)
                waitStartedAt = test::virtualSeconds();
        };
        at(100, [&] { rig.host.clickSetting(0); });
        test::TraceCapture trace;
        MainRouter(rig.clients);
        QCOMPARE(waitStartedAt, searchedAt);
        QCOMPARE(trace.lines().contains(QStringLiteral("-->Exceeds polling wait time. Ending wait.")), givesUp);
    }

    // A poll of all clients that the operator started while the schedule
    // waits (hours after the schedule's own last run): the search that an
    // activation brings waits for it, 5 s a client at most from that search.
    void searchWaitsForAPollTheOperatorStarted_data()
    {
        QTest::addColumn<int>("pollEndsAfter"); // seconds after the poll's start, 0: never
        QTest::addColumn<QTime>("waitedUntil");
        QTest::addColumn<bool>("givesUp");
        QTest::newRow("poll ends") << 8 << QTime(10, 0, 8) << false;
        QTest::newRow("poll hangs: 5 s per client") << 0 << QTime(10, 0, 14) << true;
    }
    void searchWaitsForAPollTheOperatorStarted()
    {
        QFETCH(int, pollEndsAfter);
        QFETCH(QTime, waitedUntil);
        QFETCH(bool, givesUp);
        Rig rig;
        rig.addClients(2);
        data::gOptions().setClientKeyType(0);
        addEvent(QStringLiteral("<all>"), tod(9, 0), QStringLiteral("127.10.0.1"), QStringLiteral("Ping"));
        addEvent(QStringLiteral("<all>"), tod(11, 0), QStringLiteral("127.10.0.2"), QStringLiteral("Ping"));
        test::startVirtualTimeAt(QDateTime(day(4), QTime(8, 0)));
        // 10:00 the operator starts a poll of all clients; 10:00:03 the main
        // window is activated.
        at(7200, [&] {
            data::gOptions().setControlMode(3);
            if (pollEndsAfter > 0)
                at(pollEndsAfter, [] { data::gOptions().setControlMode(2); });
        });
        bool activated = false;
        at(7203, [&] {
            activated = true;
            MainRouter(rig.clients);
        });
        // The wait for the next event gives its first second tick as it starts.
        QTime waitStartedAt;
        rig.host.onNewSecond = [&] {
            if (activated && !waitStartedAt.isValid())
                waitStartedAt = platform::clock::localNow().time();
        };
        at(10500, [&] { rig.host.clickSetting(0); }); // 10:55
        test::TraceCapture trace;
        MainRouter(rig.clients);
        QCOMPARE(QTime(waitStartedAt.hour(), waitStartedAt.minute(), waitStartedAt.second()), waitedUntil);
        QCOMPARE(trace.lines().contains(QStringLiteral("-->Exceeds polling wait time. Ending wait.")), givesUp);
        QCOMPARE(rig.chain.calls.size(), 1);
    }

    // The search waited for a running poll: the event still runs at its own
    // time, not late by that wait.
    void eventAfterAPollWaitRunsAtItsTime_data()
    {
        QTest::addColumn<int>("pollEndsAfter"); // seconds, 0: never
        QTest::addColumn<QTime>("start");
        QTest::addColumn<QTime>("ran");
        QTest::newRow("poll ends") << 3 << QTime(8, 0, 30) << QTime(8, 0, 30);
        QTest::newRow("poll hangs: 5 s per client") << 0 << QTime(8, 0, 30) << QTime(8, 0, 30);
        // Due while the search waited: it runs as soon as the wait is over.
        QTest::newRow("due during the wait") << 0 << QTime(8, 0, 5) << QTime(8, 0, 11);
    }
    void eventAfterAPollWaitRunsAtItsTime()
    {
        QFETCH(int, pollEndsAfter);
        QFETCH(QTime, start);
        QFETCH(QTime, ran);
        Rig rig;
        rig.addClients(2);
        rig.manualAfterFirstRun();
        data::gOptions().setClientKeyType(0);
        addEvent(QStringLiteral("<all>"), Date::fromTime(start), QStringLiteral("127.10.0.1"), QStringLiteral("Ping"));
        test::startVirtualTimeAt(QDateTime(day(4), QTime(8, 0)));
        data::gOptions().setControlMode(3);
        if (pollEndsAfter > 0)
            at(pollEndsAfter, [] { data::gOptions().setControlMode(2); });
        MainRouter(rig.clients);
        QCOMPARE(rig.chain.calls.size(), 1);
        QCOMPARE(rig.chain.calls[0].at, QDateTime(day(4), ran));
    }

    // The main window enters the router at every activation: in Sched mode
    // the schedule loop that runs searches again from where it stands, so an
    // activation in the very second of an event, or while a run holds the
    // next event back, passes no event over. Each activation's search begins
    // at once and waits for the run afresh, 5 s a client (and a second) at
    // most from that search.
    void activationInSchedModePassesNoEventOver_data()
    {
        QTest::addColumn<bool>("pollHangs");
        QTest::addColumn<QList<double>>("activations"); // seconds after 08:00
        QTest::addColumn<QList<QTime>>("ran");
        QTest::newRow("in the event's second") << false << QList<double>{3600}
                                               << QList<QTime>{QTime(9, 0), QTime(9, 0, 5)};
        QTest::newRow("while a run holds the next event back")
            << true << QList<double>{3608} << QList<QTime>{QTime(9, 0), QTime(9, 0, 19)};
        QTest::newRow("activations one after the other")
            << true << QList<double>{3603, 3606, 3609, 3610} << QList<QTime>{QTime(9, 0), QTime(9, 0, 21)};
    }
    void activationInSchedModePassesNoEventOver()
    {
        QFETCH(bool, pollHangs);
        QFETCH(QList<double>, activations);
        QFETCH(QList<QTime>, ran);
        Rig rig;
        rig.addClients(2);
        data::gOptions().setClientKeyType(0);
        addEvent(QStringLiteral("<all>"), tod(9, 0), QStringLiteral("<all>"), QStringLiteral("Ping"));
        addEvent(QStringLiteral("<all>"), tod(9, 0, 5), QStringLiteral("127.10.0.1"), QStringLiteral("Ping"));
        rig.chain.onCall = [&](const test::RecordingPollChain::Call&) {
            if (!pollHangs)
                data::gOptions().setControlMode(2);
            if (rig.chain.calls.size() == 2)
                rig.host.clickSetting(0);
        };
        test::startVirtualTimeAt(QDateTime(day(4), QTime(8, 0)));
        int entries = 0;
        for (double t : activations)
            at(t, [&] {
                ++entries;
                MainRouter(rig.clients);
            });
        at(7200, [&] { rig.host.clickSetting(0); }); // an event passed over waits in vain
        MainRouter(rig.clients);
        QCOMPARE(entries, int(activations.size()));
        QList<QTime> times;
        for (const auto& call : rig.chain.calls)
            times << call.at.time();
        QCOMPARE(times, ran);
    }

    // Every event runs once, at its time: also one a minute (or less) after
    // the one before, and one whose time came while the run before held the
    // loop (a poll of all clients that went on past it), which runs as soon
    // as that run lets it. The event log has no line of its own for a late
    // start.
    void everyEventRunsOnceAtItsTime_data()
    {
        QTest::addColumn<QList<QTime>>("events");
        QTest::addColumn<QTime>("pollEnds"); // the first event polls all clients until then; null: one client
        QTest::addColumn<QList<QTime>>("ran");
        QTest::newRow("16:45 and 16:46") << QList<QTime>{QTime(16, 45), QTime(16, 46)} << QTime()
                                         << QList<QTime>{QTime(16, 45), QTime(16, 46)};
        QTest::newRow("16:59 and 17:00") << QList<QTime>{QTime(16, 59), QTime(17, 0)} << QTime()
                                         << QList<QTime>{QTime(16, 59), QTime(17, 0)};
        QTest::newRow("half a minute apart, then a minute")
            << QList<QTime>{QTime(9, 0), QTime(9, 0, 30), QTime(9, 1, 30)} << QTime()
            << QList<QTime>{QTime(9, 0), QTime(9, 0, 30), QTime(9, 1, 30)};
        QTest::newRow("a poll past the next event's minute")
            << QList<QTime>{QTime(9, 0), QTime(9, 1)} << QTime(9, 1, 40) << QList<QTime>{QTime(9, 0), QTime(9, 1, 40)};
        // The poll is given up after 5 s a client: the event runs then.
        QTest::newRow("a poll that never ends")
            << QList<QTime>{QTime(9, 0), QTime(9, 0, 50)} << QTime(23, 0) << QList<QTime>{QTime(9, 0), QTime(9, 1, 41)};
    }
    void everyEventRunsOnceAtItsTime()
    {
        QFETCH(QList<QTime>, events);
        QFETCH(QTime, pollEnds);
        QFETCH(QList<QTime>, ran);
        Rig rig;
        rig.addClients(20);
        data::gOptions().setClientKeyType(0);
        const QString eventLog = test::programHome() + QStringLiteral("/evntfile.txt");
        QFile::remove(eventLog);
        data::gOptions().setLoggingEvntOn(true);
        data::gOptions().setLoggingEvntFileName(eventLog);
        for (int i = 0; i < events.size(); ++i) {
            const bool all = i == 0 && pollEnds.isValid();
            addEvent(QStringLiteral("<all>"), Date::fromTime(events[i]),
                     all ? QStringLiteral("<all>") : QStringLiteral("127.10.0.") + QString::number(i + 1),
                     i % 2 ? QStringLiteral("Ping") : QStringLiteral("Heartbeat"));
        }
        test::startVirtualTimeAt(QDateTime(day(4), QTime(8, 0)));
        if (pollEnds.isValid())
            at(QTime(8, 0).secsTo(pollEnds), [] { data::gOptions().setControlMode(2); });
        rig.chain.onCall = [&](const test::RecordingPollChain::Call&) {
            if (rig.chain.calls.size() == events.size())
                rig.host.clickSetting(0);
        };
        // An event lost is waited for until the day after: the loop ends then.
        at(86400, [&] { rig.host.clickSetting(0); });
        MainRouter(rig.clients);
        QList<QTime> times;
        for (const auto& call : rig.chain.calls) {
            QCOMPARE(call.at.date(), day(4));
            times << call.at.time();
        }
        QCOMPARE(times, ran);
        const QString text = QString::fromLatin1(test::readBytes(eventLog));
        QVERIFY2(!text.contains(QStringLiteral("Scheduled event")), qPrintable(text));
    }

    // An event runs again at its next time by its day rule: a daily event
    // the next day, not a week later, though the search after a run starts
    // from that run's time.
    void anEventRunsAgainByItsDayRule_data()
    {
        QTest::addColumn<QString>("days");
        QTest::addColumn<int>("firstDay"); // weekday of the start, 1 Sunday
        QTest::addColumn<QList<int>>("ranOn"); // days after the start
        QTest::newRow("every day") << "<all>" << 4 << QList<int>{0, 1, 2};
        QTest::newRow("Monday to Friday, from a Thursday") << "M-F" << 5 << QList<int>{0, 1, 4};
        QTest::newRow("weekend, from a Saturday") << "Sat-Sun" << 7 << QList<int>{0, 1, 7};
        QTest::newRow("one weekday") << "Wed" << 4 << QList<int>{0, 7, 14};
    }
    void anEventRunsAgainByItsDayRule()
    {
        QFETCH(QString, days);
        QFETCH(int, firstDay);
        QFETCH(QList<int>, ranOn);
        Rig rig;
        data::gOptions().setClientKeyType(0);
        addEvent(days, tod(9, 0), QStringLiteral("127.10.0.1"), QStringLiteral("Ping"));
        test::startVirtualTimeAt(QDateTime(day(firstDay), QTime(8, 0)));
        rig.chain.onCall = [&](const test::RecordingPollChain::Call&) {
            if (rig.chain.calls.size() == ranOn.size())
                rig.host.clickSetting(0);
        };
        // Three weeks at the most: the loop ends then.
        at(21 * 86400.0, [&] { rig.host.clickSetting(0); });
        MainRouter(rig.clients);
        QList<int> after;
        for (const auto& call : rig.chain.calls) {
            QCOMPARE(call.at.time(), QTime(9, 0));
            after << int(day(firstDay).daysTo(call.at.date()));
        }
        QCOMPARE(after, ranOn);
    }

    // The wall clock put forward while the loop waits (a computer that
    // slept): the event the loop waited for runs when its wait ends, however
    // far the clock went; of the events of the hours in between, those more
    // than an hour past are not made up for, one of the last hour runs,
    // late. None has a line of its own in the event log.
    void eventsOfHoursTheLoopMissedAreNotMadeUpFor()
    {
        Rig rig;
        data::gOptions().setClientKeyType(0);
        const QString eventLog = test::programHome() + QStringLiteral("/evntfile.txt");
        QFile::remove(eventLog);
        data::gOptions().setLoggingEvntOn(true);
        data::gOptions().setLoggingEvntFileName(eventLog);
        for (int h = 9; h <= 15; ++h)
            addEvent(QStringLiteral("<all>"), tod(h, 0), QStringLiteral("127.10.0.1"), QStringLiteral("Ping"),
                     QString::number(h));
        test::startVirtualTimeAt(QDateTime(day(4), QTime(8, 0)));
        // Just before 9:00 the clock jumps to 13:30.
        at(3590, [] { QVERIFY(platform::clock::setUtc(QDateTime(day(4), QTime(13, 30), Qt::UTC))); });
        rig.chain.onCall = [&](const test::RecordingPollChain::Call&) {
            if (rig.chain.calls.size() == 4)
                rig.host.clickSetting(0);
        };
        MainRouter(rig.clients);
        QStringList ran;
        for (const auto& call : rig.chain.calls)
            ran << call.args + QLatin1Char('@') + call.at.time().toString(QStringLiteral("hh:mm"));
        // 9:00 when its wait sees the clock; 13:00 within the hour, late;
        // then on time.
        QCOMPARE(ran, (QStringList{QStringLiteral("9@13:30"), QStringLiteral("13@13:30"), QStringLiteral("14@14:00"),
                                   QStringLiteral("15@15:00")}));
        const QString text = QString::fromLatin1(test::readBytes(eventLog));
        QVERIFY2(!text.contains(QStringLiteral("Scheduled event")), qPrintable(text));
    }

    // The clock put back while the loop waits (the wait counts the tick
    // counter): no event runs before its time on the clock, and a minute
    // the clock brings twice runs its events once.
    void clockPutBackRunsNoEventEarlyNorTwice_data()
    {
        QTest::addColumn<QList<QTime>>("events");
        QTest::addColumn<double>("jumpAt");   // seconds after 08:30
        QTest::addColumn<int>("jumpMinutes"); // negative: back
        QTest::addColumn<QList<QTime>>("ran"); // on the clock
        QTest::newRow("back while waiting") << QList<QTime>{QTime(9, 5)} << 1860.0 << -6 << QList<QTime>{QTime(9, 5)};
        QTest::newRow("a minute that comes twice") << QList<QTime>{QTime(9, 0), QTime(9, 5)} << 1830.0 << -3
                                                   << QList<QTime>{QTime(9, 0), QTime(9, 5)};
        QTest::newRow("back past the minute of the event before")
            << QList<QTime>{QTime(8, 58), QTime(9, 2)} << 1860.0 << -4 << QList<QTime>{QTime(8, 58), QTime(9, 2)};
    }
    void clockPutBackRunsNoEventEarlyNorTwice()
    {
        QFETCH(QList<QTime>, events);
        QFETCH(double, jumpAt);
        QFETCH(int, jumpMinutes);
        QFETCH(QList<QTime>, ran);
        Rig rig;
        data::gOptions().setClientKeyType(0);
        for (const QTime& t : events)
            addEvent(QStringLiteral("<all>"), Date::fromTime(t), QStringLiteral("127.10.0.1"), QStringLiteral("Ping"));
        test::startVirtualTimeAt(QDateTime(day(4), QTime(8, 30)));
        at(jumpAt, [=] {
            QVERIFY(platform::clock::setUtc(platform::clock::utcNow().addSecs(60 * jumpMinutes)));
        });
        at(7200, [&] { rig.host.clickSetting(0); });
        MainRouter(rig.clients);
        QList<QTime> times;
        for (const auto& call : rig.chain.calls)
            times << call.at.time();
        QCOMPARE(times, ran);
    }

    // The clock put back by more than an hour (and 5 s a client): waiting
    // that long for the next event would hold the schedule, so it goes on
    // from the clock once the wait it was in ends, and the events of the
    // hours brought back run again. Put back by less, the loop waits the
    // clock out and runs them once. Events at 9:00, 9:30 and 10:00; the
    // clock goes back at 9:40, in the wait for 10:00 (which ends on the
    // tick counter 20 minutes on, before 9:00 on the clock). A search
    // before that wait ends (a minute after the clock went back: the router
    // entered again, as by an activation of the main window or an OK; or
    // the wait interrupted and the loop begun again, as by the service's
    // options changed) goes on from where the schedule stood instead: it
    // waits for the clock to come back to 10:00, and the events of the
    // hours brought back do not run again.
    void clockPutBackMoreThanAnHourRunsTheEventsBroughtBackAgain_data()
    {
        QTest::addColumn<int>("backMinutes");
        QTest::addColumn<QString>("searchedAgain"); // "router", "interrupted" or none
        QTest::addColumn<QList<QTime>>("ran"); // on the clock
        const QList<QTime> once{QTime(9, 0), QTime(9, 30), QTime(10, 0)};
        const QList<QTime> again{QTime(9, 0), QTime(9, 30), QTime(9, 0), QTime(9, 30), QTime(10, 0)};
        QTest::newRow("50 minutes: waited out") << 50 << QString() << once;
        QTest::newRow("61 minutes: on from the clock") << 61 << QString() << again;
        QTest::newRow("90 minutes: on from the clock") << 90 << QString() << again;
        QTest::newRow("90 minutes, the router entered again: on from where it stood") << 90 << "router" << once;
        QTest::newRow("90 minutes, the loop begun again: on from where it stood") << 90 << "interrupted" << once;
    }
    void clockPutBackMoreThanAnHourRunsTheEventsBroughtBackAgain()
    {
        QFETCH(int, backMinutes);
        QFETCH(QString, searchedAgain);
        QFETCH(QList<QTime>, ran);
        Rig rig;
        data::gOptions().setClientKeyType(0);
        for (const QTime& t : {QTime(9, 0), QTime(9, 30), QTime(10, 0)})
            addEvent(QStringLiteral("<all>"), Date::fromTime(t), QStringLiteral("127.10.0.1"), QStringLiteral("Ping"));
        test::startVirtualTimeAt(QDateTime(day(4), QTime(8, 30)));
        at(70 * 60, [=] {
            QVERIFY(platform::clock::setUtc(platform::clock::utcNow().addSecs(-60 * backMinutes)));
        });
        if (searchedAgain == QLatin1String("router"))
            at(71 * 60, [&] { MainRouter(rig.clients); });
        else if (searchedAgain == QLatin1String("interrupted"))
            at(71 * 60, [] { engine::gTimeObj().setInterruptFlag(true); });
        // Past 10:00 on the clock.
        at((100 + backMinutes) * 60, [&] { rig.host.clickSetting(0); });
        MainRouter(rig.clients);
        if (searchedAgain == QLatin1String("interrupted")) {
            QCOMPARE(rig.chain.calls.size(), 2);
            MainRouter(rig.clients);
        }
        QList<QTime> times;
        for (const auto& call : rig.chain.calls)
            times << QTime(call.at.time().hour(), call.at.time().minute());
        QCOMPARE(times, ran);
    }

    // The clock put forward while the loop waits (the wait counts the tick
    // counter): the loop sees it at the next step of its wait (here the
    // step the clock's change ends; at most a second with seconds shown, a
    // minute without). The event waited for, whose time then has come,
    // runs, late by what the clock skipped, not by the rest of the wait as
    // well, however far past it the clock went. Neither has a line of its
    // own in the event log.
    void clockPutForwardIsSeenWithinAStep_data()
    {
        QTest::addColumn<bool>("seconds");
        QTest::addColumn<int>("jumpMinutes");
        QTest::addColumn<QList<QTime>>("ran"); // on the clock
        QTest::newRow("to before the event") << true << 75 << QList<QTime>{QTime(10, 0)};
        QTest::newRow("past the event") << true << 120 << QList<QTime>{QTime(10, 30)};
        QTest::newRow("past the event, no seconds shown") << false << 120 << QList<QTime>{QTime(10, 30)};
        QTest::newRow("far past the event") << true << 200 << QList<QTime>{QTime(11, 50)};
    }
    void clockPutForwardIsSeenWithinAStep()
    {
        QFETCH(bool, seconds);
        QFETCH(int, jumpMinutes);
        QFETCH(QList<QTime>, ran);
        Rig rig;
        rig.host.seconds = seconds;
        data::gOptions().setClientKeyType(0);
        const QString eventLog = test::programHome() + QStringLiteral("/evntfile.txt");
        QFile::remove(eventLog);
        data::gOptions().setLoggingEvntOn(true);
        data::gOptions().setLoggingEvntFileName(eventLog);
        addEvent(QStringLiteral("<all>"), tod(10, 0), QStringLiteral("127.10.0.1"), QStringLiteral("Ping"));
        test::startVirtualTimeAt(QDateTime(day(4), QTime(8, 0)));
        at(1800, [=] { QVERIFY(platform::clock::setUtc(platform::clock::utcNow().addSecs(60 * jumpMinutes))); });
        at(3 * 3600, [&] { rig.host.clickSetting(0); });
        MainRouter(rig.clients);
        QList<QTime> times;
        for (const auto& call : rig.chain.calls)
            times << call.at.time();
        QCOMPARE(times, ran);
        const QString text = QString::fromLatin1(test::readBytes(eventLog));
        QVERIFY2(!text.contains(QStringLiteral("Scheduled event")), qPrintable(text));
    }

    // A box left open for the operator's answer (a question, a record's
    // dialog) runs its own event loop above the schedule's wait: the event
    // whose time a clock put forward passed over meanwhile does not run while
    // the box is open, and runs once it is answered, once.
    void aBoxLeftOpenHoldsTheScheduleUntilAnswered()
    {
        Rig rig;
        data::gOptions().setClientKeyType(0);
        addEvent(QStringLiteral("<all>"), tod(10, 0), QStringLiteral("127.10.0.1"), QStringLiteral("Ping"));
        test::startVirtualTimeAt(QDateTime(day(4), QTime(8, 0)));
        qsizetype ranWhileOpen = -1;
        at(1800, [&] {
            QEventLoop box;
            QVERIFY(platform::clock::setUtc(platform::clock::utcNow().addSecs(135 * 60))); // 08:30 to 10:45
            // The operator answers after a while; the events meanwhile are
            // the box's (the second's tick among them, in real time).
            QTimer::singleShot(300, &box, [&] {
                ranWhileOpen = rig.chain.calls.size();
                box.quit();
            });
            box.exec();
        });
        at(3 * 3600, [&] { rig.host.clickSetting(0); });
        MainRouter(rig.clients);
        QCOMPARE(ranWhileOpen, qsizetype(0));
        QCOMPARE(rig.chain.calls.size(), qsizetype(1));
        QCOMPARE(rig.chain.calls[0].at.time(), QTime(10, 45));
    }

    // The service's main loop enters the router again after the schedule's
    // wait was interrupted (its options changed): the schedule goes on from
    // where it stood, also when the clock was put back behind the events it
    // ran, which then do not run again.
    void interruptedLoopGoesOnFromWhereItStood()
    {
        Rig rig;
        data::gOptions().setClientKeyType(0);
        addEvent(QStringLiteral("<all>"), tod(9, 0), QStringLiteral("127.10.0.1"), QStringLiteral("Ping"));
        addEvent(QStringLiteral("<all>"), tod(9, 10), QStringLiteral("127.10.0.1"), QStringLiteral("Ping"));
        test::startVirtualTimeAt(QDateTime(day(4), QTime(8, 58)));
        at(240, [] { QVERIFY(platform::clock::setUtc(platform::clock::utcNow().addSecs(-300))); }); // 09:02 to 08:57
        at(300, [] { engine::gTimeObj().setInterruptFlag(true); });                                  // 08:58
        rig.chain.onCall = [&](const test::RecordingPollChain::Call&) {
            if (rig.chain.calls.size() == 2)
                rig.host.clickSetting(0);
        };
        at(3600, [&] { rig.host.clickSetting(0); });
        MainRouter(rig.clients);
        QCOMPARE(rig.chain.calls.size(), 1);
        MainRouter(rig.clients);
        QList<QTime> times;
        for (const auto& call : rig.chain.calls)
            times << call.at.time();
        QCOMPARE(times, (QList<QTime>{QTime(9, 0), QTime(9, 10)}));
    }

    // File > Exit ends the loops of the setting modes: one that has just run
    // its events ends at once, not a minute later.
    void exitJustAfterARunEndsTheLoopAtOnce()
    {
        Rig rig;
        data::gOptions().setClientKeyType(0);
        addEvent(QStringLiteral("<all>"), tod(9, 0), QStringLiteral("127.10.0.1"), QStringLiteral("Ping"));
        test::startVirtualTimeAt(QDateTime(day(4), QTime(8, 59)));
        at(65, [] { engine::endModeLoops(); });
        MainRouter(rig.clients);
        QCOMPARE(rig.chain.calls.size(), 1);
        QCOMPARE(test::virtualSeconds(), 65.0);
    }

    // An event that shuts down every client is asked about when the loop
    // starts (the operator is setting the schedule up) and again at its
    // run, which goes only on a Yes.
    void shutdownOfAllClientsIsAskedAboutFirst_data()
    {
        QTest::addColumn<bool>("yes");
        QTest::newRow("yes") << true;
        QTest::newRow("no") << false;
    }
    void shutdownOfAllClientsIsAskedAboutFirst()
    {
        QFETCH(bool, yes);
        Rig rig;
        addEvent(QStringLiteral("<all>"), tod(9, 0), QStringLiteral("<all>"), QStringLiteral("Shutdown"),
                 QStringLiteral("Windows Shutdown"));
        addEvent(QStringLiteral("<all>"), tod(8, 30), QStringLiteral("<all>"), QStringLiteral("Ping"));
        QList<QPair<double, QString>> asked;
        engine::pollChain().confirm_run = [&](Function function, const QString& client, const QString& arming) {
            if (function == Function::Shutdown && client == QLatin1String("<all>"))
                asked << qMakePair(test::virtualSeconds(), arming);
            return function != Function::Shutdown || yes;
        };
        test::startVirtualTimeAt(QDateTime(day(4), QTime(8, 0)));
        at(3630, [&] { rig.host.clickSetting(0); });
        MainRouter(rig.clients);
        const QString arming = QStringLiteral("<all> at 09:00:00 (Shutdown \"Windows Shutdown\")");
        QCOMPARE(asked, (QList<QPair<double, QString>>{{0.0, arming}, {3600.0, arming}}));
        QStringList ran;
        for (const auto& call : rig.chain.calls)
            ran << call.at.time().toString() + QLatin1Char(' ') + call.function
                    + (call.function == QLatin1String("D") ? QLatin1Char(' ') + call.args : QString());
        QStringList expected{QStringLiteral("08:30:00 P")};
        if (yes)
            expected << QStringLiteral("09:00:00 D Windows Shutdown");
        QCOMPARE(ran, expected);
    }

    void manualDuringThePollWaitEndsTheLoop()
    {
        Rig rig;
        rig.addClients(2);
        data::gOptions().setControlMode(3); // a poll that does not end
        addEvent(QStringLiteral("<all>"), tod(9, 0), QStringLiteral("<all>"), QStringLiteral("Ping"));
        test::startVirtualTimeAt(QDateTime(day(4), QTime(8, 0)));
        at(2.5, [&] { rig.host.clickSetting(0); });
        MainRouter(rig.clients);
        QCOMPARE(rig.host.timeDisplays(), 0);
        QCOMPARE(data::gOptions().SettingMode(), qint16(2));
        QVERIFY(test::virtualSeconds() < 10.0);
    }
};

RLN_TEST_MAIN(TestSchedule)
#include "tst_schedule.moc"
