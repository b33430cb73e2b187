// The router and the setting modes, run in virtual time against a recording
// host: which mode runs what and when, how each loop ends, and what happens
// when the operator switches modes while a loop waits.
#include "data/clients.h"
#include "data/globals.h"
#include "data/options.h"
#include "engine/globals.h"
#include "engine/pollhooks.h"
#include "engine/pollrun.h"
#include "engine/router.h"
#include "engine/timeobj.h"
#include "platform/clock.h"
#include "platform/eventpump.h"
#include "recordingenginehost.h"
#include "support/recorders.h"
#include "support/testmain.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTest>

using namespace rln;

namespace {

// A fixed weekday that every router test uses as its start date.
const QDate kWednesday(2026, 3, 11);
// Twenty seconds past noon, in local time. Because initTestCase sets TZ to UTC, this local time is
// also UTC, so it lines up with the virtual clock's readings.
const QDateTime kNoon(kWednesday, QTime(12, 0, 20), Qt::LocalTime);

// Runs fn after the given virtual seconds.
void at(double seconds, std::function<void()> fn) { platform::singleShot(int(seconds * 1000), nullptr, std::move(fn)); }

// Returns the virtual time of each recorded run, in the order the runs happened, so a test can
// compare the whole sequence of run times at once.
QList<QDateTime> runTimes(const test::RecordingEngineHost& host)
{
    QList<QDateTime> out;
    for (const auto& r : host.runs)
        out << r.at;
    return out;
}

// Returns each time the host was told to show as the next setting time, including the one shown
// before a wait that never ended in a run.
QList<QDateTime> shown(const test::RecordingEngineHost& host)
{
    QList<QDateTime> out;
    for (Date d : host.displayedTimes)
        out << d.toDateTime();
    return out;
}

// Adds one client whose address also serves as its name and key. The id and duplicate flag are
// locals that no caller looks at afterwards.
void addClient(colClients& clients, const QString& address)
{
    qint32 id = 0;
    bool duplicate = false;
    clients.Add(id, 0, 0, address, address, QString(), 0.0f, Date(), 1, Date(), QString(), duplicate, address);
}

// The Periodic mode, a run every minute, with the event log on in a file
// that is not there yet; the file's path.
QString periodicEveryMinuteWithEventLog()
{
    // Sets a 60 s interval in Periodic mode (setting mode 3). With kNoon as the start, the runs
    // fall due at 60 s, 120 s, and so on.
    COptions& o = data::gOptions();
    o.setTimedInterval(60);
    o.setSettingMode(3);
    o.setLoggingEvntOn(true);
    const QString events = test::tempRoot() + QStringLiteral("/overdue-events.txt");
    // Removes the event file before the run, so a test can treat the file's absence as "nothing
    // was logged" and count only this run's lines.
    QFile::remove(events);
    o.setLoggingEvntFileName(events);
    return events;
}

} // namespace

// Each test builds its clients and a recording host, starts virtual time, sets the options, then
// calls MainRouter. MainRouter returns only when the chosen mode's loop has ended. The test then
// checks what the host recorded and how much virtual time passed.
class TestRouter : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // With TZ set to UTC, local and UTC times match, so QDateTime values built in local time
        // compare equal to the clock's readings.
        qputenv("TZ", "UTC");
        tzset();
    }
    void init()
    {
        // Besides resetting shared state, this sets control function "T" and control mode 2. The
        // tests end a run by setting mode 2 again, and start one by setting 3 (all clients) or 1
        // (one client).
        test::resetState();
        data::gOptions().setControlFunction(QStringLiteral("T"));
        data::gOptions().setControlMode(2);
    }

    void routerDispatch_data()
    {
        // Each row gives a setting mode and the trace line expected right after the router's
        // header line.
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("traced");
        QTest::newRow("0 once run done") << 0 << QStringLiteral("Batch Mode Done");
        QTest::newRow("2 Manual") << 2 << QStringLiteral("Manual Mode");
        QTest::newRow("9 unknown") << 9 << QStringLiteral("ELSE Mode");
    }

    void routerDispatch()
    {
        // Modes 0, 2 and an unknown 9 all return at once: no virtual time passes and no run is
        // clicked. Only Manual (2) clears the setting-time caption; the other two leave "12:00" in
        // place.
        QFETCH(int, mode);
        QFETCH(QString, traced);
        colClients clients;
        test::RecordingEngineHost host(clients);
        host.m_lblSettingTime.setCaption(QStringLiteral("12:00"));
        test::startVirtualTimeAt(kNoon);
        data::gOptions().setSettingMode(qint16(mode));
        test::TraceCapture trace;
        MainRouter(clients);
        QCOMPARE(trace.lines(), (QStringList{QStringLiteral("--------------------MainRouter: ---------------------------------"), traced}));
        QCOMPARE(host.m_lblSettingTime.caption(), mode == 2 ? QString() : QStringLiteral("12:00"));
        QCOMPARE(host.cmdManualClicks(), 0);
        QCOMPARE(test::virtualSeconds(), 0.0);
    }

    void periodicRunsEveryIntervalUntilManual()
    {
        colClients clients;
        test::RecordingEngineHost host(clients);
        test::startVirtualTimeAt(kNoon);
        // With a 600 s interval, runs fall at 600, 1200 and 1800 s. The click at 2100 s lands in
        // the fourth wait, whose time (2400 s) has already been shown but never runs.
        data::gOptions().setTimedInterval(600);
        data::gOptions().setSettingMode(3);
        // Manual half-way through the fourth wait.
        at(3 * 600 + 300, [&] { host.clickSetting(0); });
        // Real elapsed time is measured to show that the 35 virtual minutes cost no real waiting.
        QElapsedTimer real;
        real.start();
        MainRouter(clients);
        QCOMPARE(runTimes(host),
                 (QList<QDateTime>{kNoon.addSecs(600), kNoon.addSecs(1200), kNoon.addSecs(1800)}));
        QCOMPARE(shown(host), (QList<QDateTime>{kNoon.addSecs(600), kNoon.addSecs(1200), kNoon.addSecs(1800),
                                                kNoon.addSecs(2400)}));
        QCOMPARE(test::virtualSeconds(), 2100.0); // the wait ended at the click
        // Choosing Manual stores mode 2, which the loop leaves behind as it ends.
        QCOMPARE(data::gOptions().SettingMode(), qint16(2));
        // The 2100 s starting from 12:00:20 cross 35 minute boundaries. At least 34 must have
        // reached the host.
        QVERIFY(host.newMinutes >= 34);
        QVERIFY2(test::tookNoRealTime(real.elapsed()), qPrintable(QString::number(real.elapsed())));
        qInfo("35 minutes of Periodic mode took %lld ms", real.elapsed());
    }

    // A run that comes due while the one before still goes ends that one
    // (Start stops a poll that runs): the event log says so, and how far the
    // earlier run had come, instead of clients silently left out.
    void runDueWhileThePreviousGoesOnIsLogged_data()
    {
        QTest::addColumn<bool>("allClients");
        QTest::addColumn<QString>("logged");
        // The expected wording depends on the control mode the stuck run set: 3 gives the client
        // position ("3 of 6"), 1 gives the client's key.
        QTest::newRow("poll of all clients")
            << true << "Periodic run due while the previous run is still going (at client 3 of 6): it ends there";
        QTest::newRow("one client") << false
                                    << "Periodic run due while the previous run is still going (with 127.10.0.1): its exchange ends there";
    }
    void runDueWhileThePreviousGoesOnIsLogged()
    {
        QFETCH(bool, allClients);
        QFETCH(QString, logged);
        colClients clients;
        test::RecordingEngineHost host(clients);
        test::startVirtualTimeAt(kNoon);
        const QString events = periodicEveryMinuteWithEventLog();
        // The first run never ends: a poll stuck at its third client of six,
        // or the exchange with one client.
        bool going = false;
        // The poll chain reports the run as still going for as long as `going` is true, which
        // stays true from the first click onwards.
        engine::pollChain().run_active = [&] { return going; };
        // Only the first click changes anything. It fills the current run with position 3 of 6 and
        // a key, so the second click, due while that run goes on, leaves the first run's state
        // intact for the warning.
        host.onClick = [&] {
            if (going)
                return;
            going = true;
            PollRun& run = engine::currentRun();
            run.index = 3;
            run.clientCount = 6;
            run.currentKey = QStringLiteral("127.10.0.1");
            data::gOptions().setControlMode(allClients ? 3 : 1);
        };
        // Runs fall due at 60 s (the run that gets stuck) and 120 s (which finds it going). Manual
        // at 150 s ends the loop, so two clicks are expected and exactly one warning.
        at(150, [&] { host.clickSetting(0); });
        MainRouter(clients);
        QCOMPARE(host.cmdManualClicks(), 2);
        QFile f(events);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QList<QByteArray> lines = f.readAll().split('\n');
        int warnings = 0;
        // Only lines that carry both the "Warning " level and the expected text are counted, so a
        // single line is required and a duplicate line would fail the test.
        for (const QByteArray& line : lines)
            if (line.contains("Warning ") && line.contains(logged.toLatin1()))
                ++warnings;
        QCOMPARE(warnings, 1);
    }

    // A run that ended before the next is due leaves no such line.
    void runDueAfterThePreviousEndedLogsNothing()
    {
        colClients clients;
        test::RecordingEngineHost host(clients);
        test::startVirtualTimeAt(kNoon);
        const QString events = periodicEveryMinuteWithEventLog();
        // Each run lasts 20 s. The run due at 60 s ends at 80 s, before the next one falls due at
        // 120 s, so no warning is written and the removed file is never created.
        host.onClick = [&] {
            data::gOptions().setControlMode(3);
            at(20, [] { data::gOptions().setControlMode(2); });
        };
        at(150, [&] { host.clickSetting(0); });
        MainRouter(clients);
        QCOMPARE(host.cmdManualClicks(), 2);
        QVERIFY(!QFile::exists(events));
    }

    void autoSetsTheClientsOnlyWhenADifferenceIsTooLarge_data()
    {
        QTest::addColumn<float>("largest");
        QTest::addColumn<bool>("sets");
        QTest::addColumn<QString>("traced");
        // The difference is compared by its size: -7 exceeds the allowed 5. In the other row, 5 is
        // not over 5, so no setting run follows.
        QTest::newRow("-7 s over 5") << -7.0f << true
                                     << QStringLiteral("Auto: Doing time set, max time difference of -7 exceeds allowable of 5");
        QTest::newRow("5 s within 5") << 5.0f << false
                                      << QStringLiteral("Auto: No time set required, max time difference of 5 is <= to allowable value of 5");
    }

    void autoSetsTheClientsOnlyWhenADifferenceIsTooLarge()
    {
        QFETCH(float, largest);
        QFETCH(bool, sets);
        QFETCH(QString, traced);
        colClients clients;
        addClient(clients, QStringLiteral("127.10.0.1"));
        addClient(clients, QStringLiteral("127.10.0.2"));
        test::RecordingEngineHost host(clients);
        host.m_cboClients.setText(QStringLiteral("<all>"));
        test::startVirtualTimeAt(kNoon);
        data::gOptions().setTimedInterval(600);
        // Auto mode (4) with an allowed difference of 5 s. The panel's function is "P" before the
        // loop, and the test checks that it is "P" again afterwards.
        data::gOptions().setSettingMode(4);
        data::gOptions().setAutoDesiredAccuracy(5);
        data::gOptions().setControlFunction(QStringLiteral("P"));
        // A run polls all clients for 4 s; the check leaves its differences.
        host.onClick = [&] {
            data::gOptions().setControlMode(3);
            // The function is read when the run starts, because the loop may have changed it by
            // the time the 4 s are over.
            const bool check = data::gOptions().ControlFunction() == QLatin1String("T");
            at(4, [&clients, check, largest] {
                if (check) {
                    clients.Item(1)->setsglTimeDiffSec(2.0f);
                    clients.Item(2)->setsglTimeDiffSec(largest);
                }
                data::gOptions().setControlMode(2);
            });
        };
        at(700, [&] { host.clickSetting(0); });
        test::TraceCapture trace;
        MainRouter(clients);
        QStringList functions;
        for (const auto& r : host.runs)
            functions << r.function;
        const QStringList expected = sets ? QStringList{QStringLiteral("T"), QStringLiteral("S")} : QStringList{QStringLiteral("T")};
        QCOMPARE(functions, expected);
        // The check runs at 600 s. A needed setting run ("S") follows at 604 s, as soon as the
        // check's poll ends.
        QCOMPARE(host.runs.first().at, kNoon.addSecs(600));
        if (sets)
            QCOMPARE(host.runs.last().at, kNoon.addSecs(604)); // after the check ended
        QVERIFY2(trace.lines().contains(traced), qPrintable(trace.text()));
        QCOMPARE(data::gOptions().ControlFunction(), QStringLiteral("P"));
    }

    void autoWaitsForTheRunOfOneClientThroughThePollChain()
    {
        colClients clients;
        addClient(clients, QStringLiteral("127.10.0.1"));
        test::RecordingEngineHost host(clients);
        host.m_cboClients.setText(QStringLiteral("127.10.0.1"));
        test::startVirtualTimeAt(kNoon);
        // Auto mode with a 60 s interval and a 1 s allowed difference. The one-client run sets
        // control mode 1 and keeps the exchange open for 2 s, through the poll chain's run_active.
        data::gOptions().setTimedInterval(60);
        data::gOptions().setSettingMode(4);
        data::gOptions().setAutoDesiredAccuracy(1);
        bool exchangeOpen = false;
        engine::pollChain().run_active = [&] { return exchangeOpen; };
        host.onClick = [&] {
            data::gOptions().setControlMode(1);
            exchangeOpen = true;
            // After 2 s the one client reports a 3 s difference, which is over 1 s, so a setting
            // run follows at 62 s. The clicks are the check at 60 s and the set at 62 s.
            at(2, [&] {
                clients.Item(1)->setsglTimeDiffSec(3.0f);
                exchangeOpen = false;
            });
        };
        at(90, [&] { host.clickSetting(0); });
        MainRouter(clients);
        QCOMPARE(host.cmdManualClicks(), 2);
        QCOMPARE(host.runs.last().function, QStringLiteral("S"));
        QCOMPARE(host.runs.last().at, kNoon.addSecs(62));
    }

    void autoGivesUpOnARunThatNeverEnds()
    {
        colClients clients;
        addClient(clients, QStringLiteral("127.10.0.1"));
        test::RecordingEngineHost host(clients);
        test::startVirtualTimeAt(kNoon);
        data::gOptions().setTimedInterval(600);
        data::gOptions().setSettingMode(4);
        // Every run sets mode 3 and nothing ever sets it back, so the Auto loop's wait for the run
        // must give up on its own and trace that it did.
        host.onClick = [] { data::gOptions().setControlMode(3); };
        at(1000, [&] { host.clickSetting(0); });
        test::TraceCapture trace;
        MainRouter(clients);
        QVERIFY(trace.lines().contains(QStringLiteral("-->Exceeds polling wait time. Ending wait.")));
        // After giving up, the panel's function is back to the "T" that init set.
        QCOMPARE(data::gOptions().ControlFunction(), QStringLiteral("T"));
    }

    // The Auto loop waits for its run (up to a minute a client): File > Exit
    // (which ends every mode loop) or another mode during that wait ends
    // the loop within a second, the run still going, and the panel's
    // function is back. (Waiting for the run held the program after Exit
    // for as long as the run's clients took to time out.)
    void autoLoopOverEndsItsWaitForTheRun_data()
    {
        // The two rows differ only in how the wait is cut short.
        QTest::addColumn<bool>("exit");
        QTest::newRow("File > Exit") << true;
        QTest::newRow("Manual") << false;
    }
    void autoLoopOverEndsItsWaitForTheRun()
    {
        QFETCH(bool, exit);
        colClients clients;
        addClient(clients, QStringLiteral("127.10.0.1"));
        test::RecordingEngineHost host(clients);
        test::startVirtualTimeAt(kNoon);
        data::gOptions().setControlFunction(QStringLiteral("P"));
        data::gOptions().setTimedInterval(600);
        data::gOptions().setSettingMode(4);
        // The run of all clients goes on for as long as the test lasts.
        host.onClick = [] { data::gOptions().setControlMode(3); };
        at(605, [&] {
            if (exit) {
                // The exit row both ends every mode loop and raises the wait's interrupt flag.
                engine::endModeLoops();
                engine::gTimeObj().setInterruptFlag(true);
            } else {
                host.clickSetting(0);
            }
        });
        MainRouter(clients);
        QVERIFY2(test::virtualSeconds() <= 606.0, qPrintable(QString::number(test::virtualSeconds())));
        // The loop ends while the run is still marked active: its end is not waited for. Only the
        // 600 s click took place.
        QVERIFY(engine::run_active());
        QCOMPARE(host.cmdManualClicks(), 1);
        QCOMPARE(data::gOptions().ControlFunction(), QStringLiteral("P"));
    }

    void dailyRunsAtItsTimeAndMovesOnByADay()
    {
        colClients clients;
        test::RecordingEngineHost host(clients);
        // Starts at 22:00 in Daily mode (setting mode 5) with the next time at 23:00, so the run
        // comes 3600 s in. Manual at 3 h, past midnight, ends the loop.
        test::startVirtualTimeAt(QDateTime(kWednesday, QTime(22, 0)));
        const QDateTime eleven(kWednesday, QTime(23, 0));
        data::gOptions().setSyncNextTime(Date::fromDateTime(eleven));
        data::gOptions().setSettingMode(5);
        at(3 * 3600, [&] { host.clickSetting(0); });
        QElapsedTimer real;
        real.start();
        MainRouter(clients);
        QCOMPARE(runTimes(host), (QList<QDateTime>{eleven}));
        QCOMPARE(shown(host), (QList<QDateTime>{eleven, eleven.addDays(1)}));
        // After its run, the stored next time moves on by exactly one day. The moved time is also
        // shown before the loop waits again.
        QCOMPARE(data::gOptions().SyncNextTime().toDateTime(), eleven.addDays(1));
        QCOMPARE(data::gOptions().SettingMode(), qint16(2));
        QVERIFY2(test::tookNoRealTime(real.elapsed()), qPrintable(QString::number(real.elapsed())));
    }

    void dailyAfterDaysOffCatchesUpWithOneRun()
    {
        // Off since before Sunday's run: the missed days make one run now, and
        // the next is tonight's, not a burst of runs that end each other.
        colClients clients;
        test::RecordingEngineHost host(clients);
        test::startVirtualTimeAt(kNoon);
        // The stored next time is three days stale. The catch-up run happens at once, and the next
        // time becomes that evening's 23:00, three days on from the stale one, rather than one day
        // on.
        const QDateTime sunday(kWednesday.addDays(-3), QTime(23, 0));
        data::gOptions().setSyncNextTime(Date::fromDateTime(sunday));
        data::gOptions().setSettingMode(5);
        at(3600, [&] { host.clickSetting(0); });
        MainRouter(clients);
        QCOMPARE(runTimes(host), (QList<QDateTime>{kNoon}));
        QCOMPARE(shown(host), (QList<QDateTime>{sunday, sunday.addDays(3)}));
        QCOMPARE(data::gOptions().SyncNextTime().toDateTime(), sunday.addDays(3));
    }

    void dailyAndOnceWithoutATimeRunNothing_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("traced");
        QTest::newRow("Daily") << 5 << QStringLiteral(" ...No time to set.");
        QTest::newRow("Once") << 1 << QStringLiteral("No time to set. Aborting.");
    }

    void dailyAndOnceWithoutATimeRunNothing()
    {
        QFETCH(int, mode);
        QFETCH(QString, traced);
        colClients clients;
        test::RecordingEngineHost host(clients);
        test::startVirtualTimeAt(kNoon);
        // After reset, no next time is stored. Daily (5) and Once (1) each trace their own
        // message, run nothing, show nothing and keep their mode.
        data::gOptions().setSettingMode(qint16(mode));
        test::TraceCapture trace;
        MainRouter(clients);
        QCOMPARE(trace.lines().last(), traced);
        QCOMPARE(host.cmdManualClicks(), 0);
        QCOMPARE(host.timeDisplays(), 0);
        QCOMPARE(data::gOptions().SettingMode(), qint16(mode));
    }

    void onceRunsOnceAndReturnsToManual()
    {
        colClients clients;
        test::RecordingEngineHost host(clients);
        host.m_lblSettingTime.setCaption(QStringLiteral("next"));
        test::startVirtualTimeAt(kNoon);
        // Once mode (setting mode 1) with the time two hours ahead. After its single run, the
        // stored time is zeroed, the mode becomes Manual, and the setting-time caption is cleared.
        data::gOptions().setSyncNextTime(Date::fromDateTime(kNoon.addSecs(7200)));
        data::gOptions().setSettingMode(1);
        test::TraceCapture trace;
        MainRouter(clients);
        QCOMPARE(runTimes(host), (QList<QDateTime>{kNoon.addSecs(7200)}));
        QVERIFY(data::gOptions().SyncNextTime().isZero());
        QCOMPARE(data::gOptions().SettingMode(), qint16(2));
        QCOMPARE(trace.lines().last(), QStringLiteral("Manual Mode"));
        QCOMPARE(host.m_lblSettingTime.caption(), QString());
    }

    void onceEndedByManualDoesNotRun()
    {
        colClients clients;
        test::RecordingEngineHost host(clients);
        test::startVirtualTimeAt(kNoon);
        const Date next = Date::fromDateTime(kNoon.addSecs(7200));
        data::gOptions().setSyncNextTime(next);
        data::gOptions().setSettingMode(1);
        // Manual at 600 s comes before the 7200 s run. Nothing runs, the stored time stays as it
        // was, and the loop ends at the click.
        at(600, [&] { host.clickSetting(0); });
        MainRouter(clients);
        QCOMPARE(host.cmdManualClicks(), 0);
        QCOMPARE(data::gOptions().SyncNextTime(), next);
        QCOMPARE(test::virtualSeconds(), 600.0);
    }

    void continuousRunsEveryFiveSecondsUntilItsFlag()
    {
        colClients clients;
        test::RecordingEngineHost host(clients);
        test::startVirtualTimeAt(kNoon);
        // Continuous mode (setting mode 7) runs every 5 s while its end flag is false. The flag is
        // raised at 12 s, so runs happen at 5 s and 10 s, and the loop sees the flag at 15 s and
        // ends without a third run.
        data::gOptions().setSettingMode(7);
        host.bEndContinLoop = false;
        at(12, [&] { host.bEndContinLoop = true; }); // the Stop button
        MainRouter(clients);
        QCOMPARE(runTimes(host), (QList<QDateTime>{kNoon.addSecs(5), kNoon.addSecs(10)}));
        // The system-time caption reads "2", as many as the runs recorded.
        QCOMPARE(host.m_lblSystemTime.caption(), QStringLiteral("2"));
        QCOMPARE(host.focusCount, 3);
        QCOMPARE(test::virtualSeconds(), 15.0);
        QCOMPARE(data::gOptions().SettingMode(), qint16(2));
    }

    void continuousAlreadyEndedRunsNothing()
    {
        colClients clients;
        test::RecordingEngineHost host(clients);
        test::startVirtualTimeAt(kNoon);
        data::gOptions().setSettingMode(7);
        // When the flag is already set on entry, the loop ends with no run and no virtual time
        // passing, and still stores Manual.
        host.bEndContinLoop = true;
        MainRouter(clients);
        QCOMPARE(host.cmdManualClicks(), 0);
        QCOMPARE(data::gOptions().SettingMode(), qint16(2));
        QCOMPARE(test::virtualSeconds(), 0.0);
    }

    // The router is entered from inside the running loop's wait: the newer
    // loop takes over and the earlier one does not wake up to run again.
    void manualAfterASwitchEndsEveryLoop()
    {
        colClients clients;
        test::RecordingEngineHost host(clients);
        test::startVirtualTimeAt(kNoon);
        data::gOptions().setTimedInterval(600);
        // The Daily time is a day away, so neither loop would run before the clicks. Manual at 200
        // s must end both the Daily loop and the Periodic loop it interrupted.
        data::gOptions().setSyncNextTime(Date::fromDateTime(kNoon.addDays(1)));
        data::gOptions().setSettingMode(3);
        at(100, [&] { host.clickSetting(4); }); // Daily
        at(200, [&] { host.clickSetting(0); }); // Manual
        at(5000, [&] { host.clickSetting(0); }); // ends a loop that ran on
        MainRouter(clients);
        // The router returns at 200 s. The click planned for 5000 s is therefore never reached,
        // and no wait is left counting.
        QCOMPARE(host.cmdManualClicks(), 0);
        QCOMPARE(test::virtualSeconds(), 200.0);
        QCOMPARE(data::gOptions().SettingMode(), qint16(2));
        QCOMPARE(engine::gTimeObj().runningWaits(), 0);
    }

    void reenteringTheSameModeKeepsOneLoop()
    {
        colClients clients;
        test::RecordingEngineHost host(clients);
        test::startVirtualTimeAt(kNoon);
        data::gOptions().setTimedInterval(600);
        data::gOptions().setSettingMode(3);
        // The window's activation enters the router again at 100 s.
        at(100, [&] { MainRouter(clients); });
        at(1000, [&] { host.clickSetting(0); });
        at(5000, [&] { host.clickSetting(0); }); // ends a loop that ran on
        MainRouter(clients);
        QCOMPARE(runTimes(host), (QList<QDateTime>{kNoon.addSecs(700)}));
    }

    void periodicWithoutAnIntervalRunsNothing()
    {
        colClients clients;
        test::RecordingEngineHost host(clients);
        test::startVirtualTimeAt(kNoon);
        // An interval of 0 s gives the Periodic loop nothing to wait for, so it runs nothing and
        // shows nothing.
        data::gOptions().setTimedInterval(0);
        data::gOptions().setSettingMode(3);
        MainRouter(clients);
        QCOMPARE(host.cmdManualClicks(), 0);
        QCOMPARE(host.timeDisplays(), 0);
    }

    void hostOffersOnlyTheMembersBothFormsShare()
    {
        colClients clients;
        test::RecordingEngineHost host(clients);
        // Each of these host members must throw a RuntimeError with kMissingMember. If a call
        // returns normally, the test fails.
        const QList<std::function<void()>> calls{
            [&] { host.DoWOL(QString(), QString(), QString()); },
            [&] { host.set_tree_icon(QString(), ClientMark::Computer); },
            [&] { host.redraw_client_forms(); },
            [&] { host.HeartbeatDone(QString(), QString(), QString()); },
            [&] { host.DisplaySync(Date()); },
            [&] { host.DisplayNoChange(); },
        };
        for (const auto& call : calls) {
            try {
                call();
                QFAIL("member offered");
            } catch (const RuntimeError& e) {
                QCOMPARE(e.number(), kMissingMember);
            }
        }
    }
};

RLN_TEST_MAIN(TestRouter)
#include "tst_router.moc"
