// The schedule run by the console's engine against modules on loopback, in
// virtual time: what each event leaves at its module and in the logs, also
// when the next event stops a run that is still going.
#include "engine/lastresults.h"
#include "schedulerig.h"
#include "support/recorders.h"
#include "support/testmain.h"

#include <QScopeGuard>
#include <QTest>

using namespace rln;
using namespace rln::test;

class TestScheduleRun : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        qputenv("TZ", "UTC");
        tzset();
    }
    void init() { test::resetState(); }

    // 17:01 a command whose output runs on, 17:02 a heartbeat on another
    // module: the heartbeat takes over, and the command, stopped unfinished,
    // is in the action log as failed (once) with the reason in the event log.
    // The command goes to its one client, or to all clients in a poll that
    // the slow module holds at its first client.
    void eventThatStopsARunningCommandLogsItsFailure_data()
    {
        QTest::addColumn<bool>("poll");
        QTest::newRow("one client") << false;
        QTest::newRow("poll of all clients") << true;
    }
    void eventThatStopsARunningCommandLogsItsFailure()
    {
        QFETCH(bool, poll);
        ScheduleRig rig(2);
        QVERIFY(rig.port != 0);
        const QString slow = ScheduleRig::address(0);
        const QString quick = ScheduleRig::address(1);
        rig.module(0).script = [](const QByteArray&) { return endlessOutput(); };
        engine::gSchedule().Add(QStringLiteral("<all>"), tod(17, 1), poll ? QStringLiteral("<all>") : slow,
                                QStringLiteral("Run"), QStringLiteral("long.cmd"), false);
        engine::gSchedule().Add(QStringLiteral("<all>"), tod(17, 2), quick, QStringLiteral("Heartbeat"), QString(), false);
        startVirtualTimeAt(QDateTime(kWednesday, QTime(17, 0, 30)));
        rig.holdForPromptModules({slow});
        at(150, [&] { rig.chooseMode(2); }); // 17:03
        MainRouter(rig.clients());

        // The stopped connection reached its module, and was closed.
        QTRY_COMPARE(rig.module(0).requests, QList<QByteArray>{"C+long.cmd"});
        QTRY_COMPARE(rig.module(0).openConnections(), 0);
        QCOMPARE(rig.module(1).requests, QList<QByteArray>{"H+"});
        QTRY_COMPARE(rig.actionRecords(),
                     (QStringList{logTime(17, 2) + QStringLiteral("|Run|Failed|") + slow + QStringLiteral("|long.cmd"),
                                  logTime(17, 2) + QStringLiteral("|Heartbeat|OK|") + quick + QLatin1Char('|')}));
        const QString reason = logTime(17, 2) + QStringLiteral("  Warning Client ") + slow
            + QStringLiteral(": stopped before it ended: the scheduled event due at 17:02:00 took over");
        QCOMPARE(rig.eventLines().count(reason), 1);
        QVERIFY(!rig.engine().exchanges().current());
        QCOMPARE(rig.f->view.image(slow), QStringLiteral("Computer_Fail"));
    }

    // A time check stopped unanswered leaves what its time-out would: the
    // failed record, the time result of a failure, and the warning about a
    // client whose time has gone unchecked too long.
    void stoppedTimeCheckWarnsAsItsTimeOutWould()
    {
        // The module's silence is ended by the next event, never by the reply time.
        qputenv("RALLION_REPLY_TIMEOUT_MS", "600000");
        const auto restore = qScopeGuard([] { qunsetenv("RALLION_REPLY_TIMEOUT_MS"); });
        ScheduleRig rig(2);
        QVERIFY(rig.port != 0);
        const QString silent = ScheduleRig::address(0), quick = ScheduleRig::address(1);
        rig.module(0).script = [](const QByteArray&) { return test::ModuleReply::silent(); };
        COptions& o = data::gOptions();
        o.setSyncWarning(true);
        o.setSyncWarnEmail(false);
        o.setSyncWarningInterval(86400);
        engine::gSchedule().Add(QStringLiteral("<all>"), tod(17, 1), silent, QStringLiteral("Check time"), QString(), false);
        engine::gSchedule().Add(QStringLiteral("<all>"), tod(17, 2), quick, QStringLiteral("Heartbeat"), QString(), false);
        startVirtualTimeAt(QDateTime(kWednesday, QTime(17, 0, 30)));
        rig.clients().find(silent)->setdTimeDiffDate(Date::fromDateTime(QDateTime(kWednesday.addDays(-2), QTime(17, 2))));
        platform::holdVirtualTime([&] {
            const Exchange* open = rig.engine().exchanges().current();
            return open && open->key != silent;
        });
        at(150, [&] { rig.chooseMode(2); });
        MainRouter(rig.clients());
        QTRY_COMPARE(rig.module(0).requests, QList<QByteArray>{"T+"});
        QCOMPARE(rig.actionRecords(),
                 (QStringList{logTime(17, 2) + QStringLiteral("|Check time|Failed|") + silent + QLatin1Char('|'),
                              logTime(17, 2) + QStringLiteral("|Heartbeat|OK|") + quick + QLatin1Char('|')}));
        const QStringList events = rig.eventLines();
        QVERIFY2(events.contains(logTime(17, 2) + QStringLiteral("  Warning Client ") + silent
                                 + QStringLiteral(": Unable to check time for the last 2.0 days")),
                 qPrintable(events.join(QLatin1Char('\n'))));
        QCOMPARE(engine::gLastTimeResult().sKey(), silent);
        QCOMPARE(engine::gLastTimeResult().nStatus(), qint16(100));
        QCOMPARE(rig.f->view.image(silent), QStringLiteral("Computer_Fail"));
    }

    // The Periodic mode's next run stops the command of the run before the
    // same way, and names itself in the reason.
    void periodicRunThatStopsARunningCommandLogsItsFailure()
    {
        ScheduleRig rig(1);
        QVERIFY(rig.port != 0);
        const QString slow = ScheduleRig::address(0);
        rig.module(0).script = [](const QByteArray&) { return endlessOutput(); };
        COptions& o = data::gOptions();
        o.setSettingMode(3);
        o.setTimedInterval(60);
        o.setControlFunction(QStringLiteral("C"));
        o.setControlFuncArgs(QStringLiteral("long.cmd"));
        rig.f->view.m_cboClients.setText(slow);
        startVirtualTimeAt(QDateTime(kWednesday, QTime(17, 0, 0)));
        at(150, [&] { rig.chooseMode(2); });
        MainRouter(rig.clients());
        // The second request reaches the module in real time.
        QTRY_COMPARE(rig.module(0).requests, (QList<QByteArray>{"C+long.cmd", "C+long.cmd"}));
        QCOMPARE(rig.actionRecords(),
                 QStringList{logTime(17, 2) + QStringLiteral("|Run|Failed|") + slow + QStringLiteral("|long.cmd")});
        const QString reason = logTime(17, 2) + QStringLiteral("  Warning Client ") + slow
            + QStringLiteral(": stopped before it ended: the next Periodic run took over");
        QCOMPARE(rig.eventLines().count(reason), 1);
    }

    // Events due at the same minute run one after the other: none is cut
    // off by the next the moment its request went out. A run that goes on
    // (the slow module's command) is stopped by the next event once the
    // schedule's bound for it (5 s a client) is over, logged so; that the
    // events after it start late has no line of its own.
    void eventsDueTogetherRunOneAfterTheOther_data()
    {
        QTest::addColumn<bool>("slowFirst");
        QTest::newRow("modules that answer") << false;
        QTest::newRow("a command that runs on first") << true;
    }
    void eventsDueTogetherRunOneAfterTheOther()
    {
        QFETCH(bool, slowFirst);
        ScheduleRig rig(3);
        QVERIFY(rig.port != 0);
        const QString a = ScheduleRig::address(0), b = ScheduleRig::address(1), slow = ScheduleRig::address(2);
        rig.module(2).script = [](const QByteArray& request) {
            return request.startsWith("C+") ? endlessOutput() : promptAnswer(request);
        };
        if (slowFirst)
            engine::gSchedule().Add(QStringLiteral("<all>"), tod(9, 0), slow, QStringLiteral("Run"), QStringLiteral("long.cmd"),
                                    false);
        engine::gSchedule().Add(QStringLiteral("<all>"), tod(9, 0), a, QStringLiteral("Heartbeat"), QString(), false);
        engine::gSchedule().Add(QStringLiteral("M-F"), tod(9, 0), b, QStringLiteral("Check time"), QString(), false);
        engine::gSchedule().Add(QStringLiteral("Wed"), tod(9, 0), QStringLiteral("<all>"), QStringLiteral("Heartbeat"),
                                QString(), false);
        startVirtualTimeAt(QDateTime(kWednesday, QTime(8, 59, 30)));
        rig.holdForPromptModules({slow});
        at(120, [&] { rig.chooseMode(2); });
        MainRouter(rig.clients());
        QTRY_VERIFY(!rig.engine().exchanges().current());

        // The slow command holds the others 5 s a client (and a second).
        const QTime after = slowFirst ? QTime(9, 0, 16) : QTime(9, 0);
        const QString started = logTime(after.hour(), after.minute(), after.second());
        QStringList expected;
        if (slowFirst)
            expected << started + QStringLiteral("|Run|Failed|") + slow;
        expected << started + QStringLiteral("|Heartbeat|OK|") + a;
        expected << started + QStringLiteral("|Check time|Timecheck OK|") + b;
        for (const QString& client : {a, b, slow})
            expected << started + QStringLiteral("|Heartbeat|OK|") + client;
        QStringList records;
        for (const QString& record : rig.actionRecords())
            records << record.section(QLatin1Char('|'), 0, 3);
        QCOMPARE(records, expected);
        const QStringList events = rig.eventLines();
        QCOMPARE(int(std::count_if(events.begin(), events.end(),
                                   [](const QString& l) { return l.contains(QStringLiteral("stopped before it ended")); })),
                 slowFirst ? 1 : 0);
        QVERIFY2(events.filter(QStringLiteral("Scheduled event")).isEmpty(), qPrintable(events.join(QLatin1Char('\n'))));
    }


    // Each event runs with its own argument: a heartbeat due with a command
    // does not carry the command's text, nor is it logged with it.
    void eachEventRunsWithItsOwnArgument()
    {
        ScheduleRig rig(2);
        QVERIFY(rig.port != 0);
        const QString a = ScheduleRig::address(0), b = ScheduleRig::address(1);
        engine::gSchedule().Add(QStringLiteral("<all>"), tod(9, 0), a, QStringLiteral("Run"), QStringLiteral("long.cmd"), false);
        engine::gSchedule().Add(QStringLiteral("<all>"), tod(9, 0), b, QStringLiteral("Heartbeat"), QStringLiteral("beat"), false);
        engine::gSchedule().Add(QStringLiteral("<all>"), tod(9, 0), a, QStringLiteral("Check time"), QString(), false);
        startVirtualTimeAt(QDateTime(kWednesday, QTime(8, 59, 30)));
        rig.holdForPromptModules({});
        at(120, [&] { rig.chooseMode(2); });
        MainRouter(rig.clients());
        QCOMPARE(rig.module(0).requests, (QList<QByteArray>{"C+long.cmd", "T+"}));
        QCOMPARE(rig.module(1).requests, QList<QByteArray>{"H+beat"});
        QStringList args;
        for (const QString& record : rig.actionRecords())
            args << record.section(QLatin1Char('|'), 1, 1) + QLatin1Char(' ') + record.section(QLatin1Char('|'), 4);
        QCOMPARE(args, (QStringList{QStringLiteral("Run long.cmd"), QStringLiteral("Heartbeat beat"), QStringLiteral("Check time ")}));
    }
};

RLN_TEST_MAIN(TestScheduleRun)
#include "tst_schedulerun.moc"
