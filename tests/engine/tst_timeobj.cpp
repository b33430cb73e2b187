// The interruptible wait object: its result and traces, the second and minute
// ticks with the minute alignment, interrupts, nested waits, the alarm, and
// waits that let real events run without polling.
#include "data/clients.h"
#include "data/globals.h"
#include "engine/timeobj.h"
#include "platform/clock.h"
#include "platform/eventpump.h"
#include "recordingenginehost.h"
#include "support/recorders.h"
#include "support/testmain.h"

#include <QElapsedTimer>
#include <QTest>
#include <QNetworkDatagram>
#include <QUdpSocket>

using namespace rln;
namespace clk = rln::platform::clock;

namespace {

const QDateTime kNoon(QDate(2026, 3, 11), QTime(12, 0, 20), Qt::LocalTime); // a Wednesday

// Sets InterruptFlag after the given virtual time.
void interruptAfter(qint64 ms)
{
    platform::singleShot(int(ms), nullptr, [] { engine::gTimeObj().setInterruptFlag(true); });
}

} // namespace

class TestTimeObj : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        qputenv("TZ", "UTC");
        tzset();
    }
    void init() { test::resetState(); }

    // ---- Sleep ----

    void zeroSecondsReturnsAtOnceWithoutTicks()
    {
        colClients clients;
        test::RecordingEngineHost host(clients);
        test::startVirtualTimeAt(kNoon);
        QCOMPARE(engine::gTimeObj().Sleep(0, &host), 0);
        QCOMPARE(host.newSeconds, 0);
        QCOMPARE(host.newMinutes, 0);
        QCOMPARE(test::virtualSeconds(), 0.0);
    }

    void shortWaitGivesSecondTicksOnly()
    {
        colClients clients;
        test::RecordingEngineHost host(clients);
        test::startVirtualTimeAt(kNoon);
        test::TraceCapture trace;
        QCOMPARE(engine::gTimeObj().Sleep(45, &host), 0);
        QCOMPARE(test::virtualSeconds(), 45.0);
        QCOMPARE(host.newSeconds, 45);
        QCOMPARE(host.newMinutes, 0);
        QVERIFY(trace.lines().contains(QStringLiteral("Paused for 45.000 seconds")));
    }

    void interruptReturnsTheSecondsLeft_data()
    {
        QTest::addColumn<qint64>("interruptAtMs");
        QTest::addColumn<int>("result");
        QTest::addColumn<QString>("traced");
        // 20-second waits.
        QTest::newRow("10.4 s left") << qint64(9600) << 10 << QStringLiteral("Interrupting sleep at 10.4");
        QTest::newRow("1.2 s left") << qint64(18800) << 1 << QStringLiteral("Interrupting sleep at 1.2");
        QTest::newRow("a half goes to even, down") << qint64(9500) << 10 << QStringLiteral("Interrupting sleep at 10.5");
        QTest::newRow("a half goes to even, up") << qint64(8500) << 12 << QStringLiteral("Interrupting sleep at 11.5");
    }

    void interruptReturnsTheSecondsLeft()
    {
        QFETCH(qint64, interruptAtMs);
        QFETCH(int, result);
        QFETCH(QString, traced);
        colClients clients;
        test::RecordingEngineHost host(clients);
        test::startVirtualTimeAt(kNoon);
        test::TraceCapture trace;
        interruptAfter(interruptAtMs);
        QCOMPARE(engine::gTimeObj().Sleep(20, &host), result);
        QCOMPARE(test::virtualSeconds(), double(interruptAtMs) / 1000.0);
        QVERIFY2(trace.lines().contains(traced), qPrintable(trace.text()));
        QVERIFY(!engine::gTimeObj().InterruptFlag()); // cleared when obeyed
        QVERIFY(!trace.contains(QStringLiteral("Paused for")));
    }

    void interruptSetWhileIdleIsClearedByTheNextWait()
    {
        colClients clients;
        test::RecordingEngineHost host(clients);
        test::startVirtualTimeAt(kNoon);
        engine::gTimeObj().setInterruptFlag(true);
        QCOMPARE(engine::gTimeObj().Sleep(5, &host), 0);
        QCOMPARE(test::virtualSeconds(), 5.0);
    }

    void firstMinuteTickAfterSixtySecondsThenAtTheFullMinute()
    {
        colClients clients;
        test::RecordingEngineHost host(clients);
        test::startVirtualTimeAt(kNoon); // 12:00:20
        QCOMPARE(engine::gTimeObj().Sleep(300, &host), 0);
        const QDate d = kNoon.date();
        QCOMPARE(host.minuteTimes,
                 (QList<QDateTime>{QDateTime(d, QTime(12, 1, 20)), QDateTime(d, QTime(12, 2, 0)),
                                   QDateTime(d, QTime(12, 3, 0)), QDateTime(d, QTime(12, 4, 0)),
                                   QDateTime(d, QTime(12, 5, 0))}));
        // About one second tick a second: a fresh count starts at each mark.
        QVERIFY2(host.newSeconds >= 299 && host.newSeconds <= 306, qPrintable(QString::number(host.newSeconds)));
    }

    // A host that shows no seconds (the service) gets no second ticks and the
    // same minute ticks, from a wait that wakes for those alone; an event
    // still ends it at once.
    void hostWithoutSecondsWakesForTheMinuteOnly()
    {
        colClients clients;
        test::RecordingEngineHost host(clients);
        host.seconds = false;
        test::startVirtualTimeAt(kNoon); // 12:00:20
        QCOMPARE(engine::gTimeObj().Sleep(300, &host), 0);
        QCOMPARE(test::virtualSeconds(), 300.0);
        QCOMPARE(host.newSeconds, 0);
        const QDate d = kNoon.date();
        QCOMPARE(host.minuteTimes,
                 (QList<QDateTime>{QDateTime(d, QTime(12, 1, 20)), QDateTime(d, QTime(12, 2, 0)),
                                   QDateTime(d, QTime(12, 3, 0)), QDateTime(d, QTime(12, 4, 0)),
                                   QDateTime(d, QTime(12, 5, 0))}));
        // The wait asks once a pass: a pass a minute, not one a second.
        QVERIFY2(host.secondsAsked <= 12, qPrintable(QString::number(host.secondsAsked)));

        interruptAfter(5000);
        QCOMPARE(engine::gTimeObj().Sleep(300, &host), 295);
        QCOMPARE(test::virtualSeconds(), 305.0);
    }

    void alignmentIsPartOfTheWait()
    {
        colClients clients;
        test::RecordingEngineHost host(clients);
        // Ends inside the alignment (12:01:20 .. 12:02:00).
        test::startVirtualTimeAt(kNoon);
        QCOMPARE(engine::gTimeObj().Sleep(70, &host), 0);
        QCOMPARE(test::virtualSeconds(), 70.0);
        QCOMPARE(host.newMinutes, 1);
        // An interrupt during the alignment ends the whole wait.
        clk::setVirtualTime(false);
        test::startVirtualTimeAt(kNoon);
        interruptAfter(80000);
        QCOMPARE(engine::gTimeObj().Sleep(600, &host), 520);
        QCOMPARE(test::virtualSeconds(), 80.0);
    }

    void timeRemainingInAMinuteHandlerGivesTheSecondsLeftAtThatMinute()
    {
        colClients clients;
        test::RecordingEngineHost host(clients);
        test::startVirtualTimeAt(kNoon);
        QList<qint32> remaining;
        host.onNewMinute = [&] { remaining << engine::gTimeObj().TimeRemaining(); };
        QCOMPARE(engine::gTimeObj().Sleep(200, &host), 0);
        // At 60 s, at the full minute (100 s) and 60 s later.
        QCOMPARE(remaining, (QList<qint32>{140, 100, 40}));
    }

    void timeRemainingFromAnEventIsAnsweredAtTheNextStep()
    {
        colClients clients;
        test::RecordingEngineHost host(clients);
        test::startVirtualTimeAt(kNoon);
        QList<qint32> answers;
        platform::singleShot(10000, nullptr, [&] { answers << engine::gTimeObj().TimeRemaining(); });
        platform::singleShot(12500, nullptr, [&] { answers << engine::gTimeObj().TimeRemaining(); });
        engine::gTimeObj().Sleep(30, &host);
        // The first request finds nothing stored yet; the second gets the
        // value stored when the wait answered the first (20 s left).
        QCOMPARE(answers, (QList<qint32>{0, 20}));
    }

    void nestedWaitRunsToItsOwnEnd()
    {
        colClients clients;
        test::RecordingEngineHost host(clients);
        test::startVirtualTimeAt(kNoon);
        qint32 inner = -1;
        double innerEnd = 0;
        platform::singleShot(10000, nullptr, [&] {
            inner = engine::gTimeObj().Sleep(20, &host);
            innerEnd = test::virtualSeconds();
        });
        // The inner wait's interrupt ends only the inner wait.
        interruptAfter(15000);
        QCOMPARE(engine::gTimeObj().Sleep(100, &host), 0);
        QCOMPARE(inner, 15);
        QCOMPARE(innerEnd, 15.0);
        QCOMPARE(test::virtualSeconds(), 100.0);
    }

    void endRunningWaitsEndsTheOuterWaitWhenItResumes()
    {
        colClients clients;
        test::RecordingEngineHost host(clients);
        test::startVirtualTimeAt(kNoon);
        qint32 inner = -1;
        platform::singleShot(10000, nullptr, [&] {
            engine::gTimeObj().EndRunningWaits();
            // Started after the call: not affected.
            inner = engine::gTimeObj().Sleep(20, &host);
        });
        QCOMPARE(engine::gTimeObj().Sleep(100, &host), 70);
        QCOMPARE(inner, 0);
        QCOMPARE(test::virtualSeconds(), 30.0);
        QCOMPARE(engine::gTimeObj().runningWaits(), 0);
        // The next wait is not affected either.
        QCOMPARE(engine::gTimeObj().Sleep(3, &host), 0);
    }

    void tickCounterWrapEndsTheWait()
    {
        colClients clients;
        test::RecordingEngineHost host(clients);
        test::startVirtualTimeAt(kNoon);
        // Bring the counter 5 s before its wrap to negative values.
        clk::setTickOffsetForTest(0);
        const qint64 raw = qint64(quint32(clk::tickCount()));
        clk::setTickOffsetForTest(2147483647LL - 5000 - raw);
        test::TraceCapture trace;
        QCOMPARE(engine::gTimeObj().Sleep(60, &host), 0);
        QVERIFY(trace.lines().contains(QStringLiteral("------->WINDOWS RESET!!!!!  Exiting loop!")));
        // Ends at the wrap, after the 1-second block.
        QVERIFY2(qAbs(test::virtualSeconds() - 6.001) < 0.01, qPrintable(QString::number(test::virtualSeconds())));
    }

    void missingOwnerIsAnError()
    {
        test::startVirtualTimeAt(kNoon);
        try {
            engine::gTimeObj().Sleep(5, nullptr);
            QFAIL("no error");
        } catch (const RuntimeError& e) {
            QCOMPARE(e.number(), err::ObjectNotSet);
        }
    }

    // ---- SetAlarm ----

    void alarmInThePastReturnsAtOnce()
    {
        colClients clients;
        test::RecordingEngineHost host(clients);
        test::startVirtualTimeAt(kNoon);
        test::TraceCapture trace;
        QCOMPARE(engine::gTimeObj().SetAlarm(Date::fromDateTime(kNoon.addSecs(-1)), &host), 0);
        QCOMPARE(test::virtualSeconds(), 0.0);
        QVERIFY(trace.lines().contains(QStringLiteral("SetAlarm: Time allready passed.")));
        // An alarm equal to now waits no time.
        QCOMPARE(engine::gTimeObj().SetAlarm(Date::fromDateTime(kNoon), &host), 0);
        QCOMPARE(test::virtualSeconds(), 0.0);
    }

    void alarmWaitsUntilItsTime()
    {
        colClients clients;
        test::RecordingEngineHost host(clients);
        test::startVirtualTimeAt(kNoon);
        test::TraceCapture trace;
        QCOMPARE(engine::gTimeObj().SetAlarm(Date::fromDateTime(kNoon.addSecs(5400)), &host), 0);
        QCOMPARE(test::localNow(), kNoon.addSecs(5400));
        const QStringList lines = trace.lines();
        QVERIFY(lines.contains(QStringLiteral("Alarm setting is in the future...")));
        QVERIFY2(lines.contains(QStringLiteral("Time remaining till Alarm goes off: 5400 seconds, 1.50 hours")),
                 qPrintable(trace.text()));
        QVERIFY(lines.last().startsWith(QStringLiteral("SetAlarm: went off at ")));
    }

    void alarmTomorrowRunsQuicklyInVirtualTime()
    {
        colClients clients;
        test::RecordingEngineHost host(clients);
        test::startVirtualTimeAt(kNoon);
        QElapsedTimer real;
        real.start();
        const QDateTime alarm(kNoon.date().addDays(1), QTime(7, 30));
        QCOMPARE(engine::gTimeObj().SetAlarm(Date::fromDateTime(alarm), &host), 0);
        QCOMPARE(test::localNow(), alarm);
        QVERIFY2(test::tookNoRealTime(real.elapsed()), qPrintable(QString::number(real.elapsed()) + QStringLiteral(" ms")));
        qInfo("a 19.5-hour alarm took %lld ms", real.elapsed());
        QVERIFY(host.newMinutes >= 1169 && host.newMinutes <= 1171);
    }

    // ---- SleepTimer and SleepTick ----

    void sleepTimerNeverRunsPastMidnight()
    {
        test::startVirtualTimeAt(QDateTime(kNoon.date(), QTime(23, 59, 50)));
        test::TraceCapture trace;
        QCOMPARE(engine::gTimeObj().SleepTimer(30), 0);
        QVERIFY(trace.lines().contains(QStringLiteral("------->MIDNIGHT!!!!!  Exiting loop!")));
        QVERIFY(test::virtualSeconds() >= 11.0 && test::virtualSeconds() < 11.1);
    }

    void sleepTimerAndSleepTickEndAndObeyTheFlag()
    {
        test::startVirtualTimeAt(kNoon);
        // A small counter reading, exact in single precision.
        clk::setTickOffsetForTest(0);
        clk::setTickOffsetForTest(1000 - qint64(quint32(clk::tickCount())));
        test::TraceCapture trace;
        QCOMPARE(engine::gTimeObj().SleepTimer(3), 0);
        QCOMPARE(engine::gTimeObj().SleepTick(4), 0);
        QCOMPARE(test::virtualSeconds(), 7.0);
        interruptAfter(2000);
        QCOMPARE(engine::gTimeObj().SleepTick(10), 8);
        interruptAfter(6000);
        QCOMPARE(engine::gTimeObj().SleepTimer(10), 4);
        QVERIFY(trace.contains(QStringLiteral("Interrupting sleeptick at 8")));
        QVERIFY(trace.contains(QStringLiteral("Interrupting sleepTimer at 4")));
    }

    // ---- real time ----

    void realWaitLetsSocketEventsRun()
    {
        colClients clients;
        test::RecordingEngineHost host(clients);
        QUdpSocket receiver;
        QVERIFY(receiver.bind(QHostAddress::LocalHost, 0));
        connect(&receiver, &QUdpSocket::readyRead, [&] {
            while (receiver.hasPendingDatagrams())
                receiver.receiveDatagram();
            engine::gTimeObj().setInterruptFlag(true);
        });
        QUdpSocket sender;
        QTimer::singleShot(300, [&] { sender.writeDatagram("x", QHostAddress::LocalHost, receiver.localPort()); });
        QElapsedTimer real;
        real.start();
        // Woken by the datagram at 0.3 s, long before the 30-s time-out.
        const qint32 left = engine::gTimeObj().Sleep(30, &host);
        QVERIFY2(real.elapsed() >= 250 && real.elapsed() < 3000, qPrintable(QString::number(real.elapsed())));
        QCOMPARE(left, 30);
    }

    // How little processor time the wait uses and how late it ends is
    // measured by rln_bench_wait; here only that it sleeps its whole time.
    void realWaitSleepsItsWholeTime()
    {
        colClients clients;
        test::RecordingEngineHost host(clients);
        QElapsedTimer real;
        real.start();
        QCOMPARE(engine::gTimeObj().Sleep(2.5, &host), 0);
        // (The wait counts whole milliseconds of the tick: its start, read
        // as a whole tick, can lie up to one before the timer's.)
        QVERIFY2(real.elapsed() >= 2499, qPrintable(QString::number(real.elapsed())));
        QCOMPARE(host.newSeconds, 3); // at 0, 1 and 2 s
    }
};

RLN_TEST_MAIN(TestTimeObj)
#include "tst_timeobj.moc"
