// The time zone read from the system, and the setting of the local time of
// day and of the date: carried fractions, leg time and offset, refusals.
// Every setting here moves the simulated clock of this test only.
#include "data/localeprofile.h"
#include "support/recorders.h"
#include "support/testmain.h"
#include "support/testpaths.h"
#include "timetest.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QTest>

using namespace rln;
using test::Interpreter;

namespace {

// The one day on which every time-setting case starts and sets. Expected local times are built
// from it together with a time of day.
const QDate kDay(2026, 3, 10);

// Only whole seconds reach the Date, so any sub-second part of a setting has to come from the
// extra seconds, the fraction, the leg time or the offset.
Date at(const QDate& d, int h, int m, int s) { return Date::fromParts(d.year(), d.month(), d.day(), h, m, s); }

// How far the clock's local time now is from an expected local time, in ms.
qint64 localOffFrom(const QDate& d, const QTime& t)
{
    // The result is positive when the simulated clock has run past the expected local instant. The
    // expected instant is read in the zone a ZoneScope put in place. Callers accept 0 to 4 ms, so
    // the clock may never be behind and may be only just ahead.
    return platform::clock::utcNow().toMSecsSinceEpoch() - QDateTime(d, t, Qt::LocalTime).toMSecsSinceEpoch();
}

// The offset is written into the shared options object, so it holds for every later call in the
// same test function until it is written again.
void setSettingOptions(qint32 offsetMs)
{
    data::gOptions().setmsecTimeOffset(offsetMs);
}

} // namespace

class TestClockSetting : public QObject {
    Q_OBJECT

private slots:
    // Runs before every test function. Locale, locale profile and the month-first flag are
    // restored here because setDate changes all three.
    void init()
    {
        test::resetState();
        // The clock stands still while a reply is handled, however loaded the machine.
        platform::clock::setVirtualTime(true);
        platform::setUserLocaleForTest(QLocale(QStringLiteral("en_US")));
        LocaleProfile::reset();
        data::gShortDateMDY = true;
    }

    // ---- the time zone ----

    void timeZone_data()
    {
        QTest::addColumn<QByteArray>("tz");
        QTest::addColumn<QDateTime>("clock");
        QTest::addColumn<int>("dst");
        // The bias is in minutes, with zones west of UTC positive. New York at UTC-5 gives 300,
        // Berlin at UTC+1 gives -60 and Kolkata at UTC+5:30 gives -330.
        QTest::addColumn<int>("bias");
        QTest::addColumn<int>("dstBias");
        // UTC and Kolkata keep no daylight time, so their state is 0 and their daylight bias is 0.
        // The Berlin and New York rows use a January and a July instant to get 1 and 2.
        QTest::newRow("UTC") << QByteArray("UTC") << test::utc(2026, 7, 1, 12, 0, 0) << 0 << 0 << 0;
        QTest::newRow("Berlin winter") << QByteArray("Europe/Berlin") << test::utc(2026, 1, 15, 12, 0, 0) << 1 << -60 << -60;
        QTest::newRow("Berlin summer") << QByteArray("Europe/Berlin") << test::utc(2026, 7, 15, 12, 0, 0) << 2 << -60 << -60;
        QTest::newRow("New York winter") << QByteArray("America/New_York") << test::utc(2026, 1, 15, 12, 0, 0) << 1 << 300
                                         << -60;
        QTest::newRow("New York summer") << QByteArray("America/New_York") << test::utc(2026, 7, 15, 12, 0, 0) << 2 << 300
                                         << -60;
        QTest::newRow("Kolkata") << QByteArray("Asia/Kolkata") << test::utc(2026, 7, 15, 12, 0, 0) << 0 << -330 << 0;
    }

    void timeZone()
    {
        QFETCH(QByteArray, tz);
        QFETCH(QDateTime, clock);
        QFETCH(int, dst);
        test::ZoneScope zone(tz);
        // The row's instant decides whether the zone is in daylight time when the interpreter
        // reads it.
        QVERIFY(test::setClock(clock));
        test::TraceCapture trace;
        // Debug output is switched on so that the daylight line checked below is written into the
        // trace.
        data::gDebug = true;
        Interpreter t;
        t.System_get_timezone();
        // dst is fetched rather than read with QTEST because the same value also builds the
        // expected trace text.
        QCOMPARE(int(t.SystemDSTrtn()), dst);
        QTEST(int(t.SystemTZbias()), "bias");
        QTEST(int(t.SystemTZDSTbias()), "dstBias");
        QVERIFY(trace.contains(QStringLiteral("   Daylight savings time is currently ") + QString::number(dst)
                               + QStringLiteral(" (1 is OFF, 2 is ON)")));
    }

    // ---- SetLocalTimeAPI: the carry of the extra seconds ----

    void setLocalTimeApi_data()
    {
        QTest::addColumn<QByteArray>("tz");
        QTest::addColumn<QTime>("newTime");
        QTest::addColumn<float>("extra");
        QTest::addColumn<QTime>("expected"); // invalid: refused
        // The extra 0.75 s lands as the milliseconds of the new time: 10:11:12 becomes
        // 10:11:12.750.
        QTest::newRow("fraction and leg") << QByteArray("UTC") << QTime(10, 11, 12) << 0.75f << QTime(10, 11, 12, 750);
        // The carry runs through the seconds into the minute: 10:11:59 plus 1.5 s gives
        // 10:12:00.500.
        QTest::newRow("carry into the minute") << QByteArray("Europe/Berlin") << QTime(10, 11, 59) << 1.5f
                                               << QTime(10, 12, 0, 500);
        QTest::newRow("carry into the hour") << QByteArray("America/New_York") << QTime(10, 59, 59) << 1.5f
                                             << QTime(11, 0, 0, 500);
        // Adding 1.5 s to 23:59:59 would run past midnight into the next day. The call returns 0
        // and the clock keeps its old time.
        QTest::newRow("carry past 23:59 refused") << QByteArray("Asia/Kolkata") << QTime(23, 59, 59) << 1.5f << QTime();
        // The carry may be more than one second. Here 75 s moves 10:11:12 to 10:12:27. The next
        // row shows that 150 s is refused, so the limit lies between the two.
        QTest::newRow("carry of 75 s") << QByteArray("UTC") << QTime(10, 11, 12) << 75.0f << QTime(10, 12, 27);
        QTest::newRow("carry beyond a minute refused") << QByteArray("UTC") << QTime(10, 11, 12) << 150.0f << QTime();
        QTest::newRow("negative extra refused") << QByteArray("UTC") << QTime(10, 11, 12) << -0.2f << QTime();
        QTest::newRow("1.345 s of a request") << QByteArray("Europe/Berlin") << QTime(8, 0, 0) << 1.345f
                                              << QTime(8, 0, 1, 345);
    }

    void setLocalTimeApi()
    {
        QFETCH(QByteArray, tz);
        QFETCH(QTime, newTime);
        QFETCH(float, extra);
        QFETCH(QTime, expected);
        test::ZoneScope zone(tz);
        // The clock starts at 06:00 local time. A refused setting can then be seen from the clock
        // still reading 06:00 afterwards.
        QVERIFY(test::setLocalClock(kDay, QTime(6, 0, 0)));
        Interpreter t;
        const qint32 r = t.SetLocalTimeAPI(at(kDay, newTime.hour(), newTime.minute(), newTime.second()), extra);
        if (expected.isValid()) {
            // A nonzero return means the setting was made.
            QVERIFY(r != 0);
            const qint64 off = localOffFrom(kDay, expected);
            QVERIFY2(off >= 0 && off < 5, qPrintable(QString::number(off)));
        } else {
            QCOMPARE(r, 0);
            // The clock runs on untouched.
            const qint64 off = localOffFrom(kDay, QTime(6, 0, 0));
            QVERIFY2(off >= 0 && off < 5, qPrintable(QString::number(off)));
        }
    }

    // Sets the simulated clock to a time years away from the real one and checks that only the
    // simulated clock shows it.
    void onlyTheSimulatedClockMoves()
    {
        const QDateTime realBefore = QDateTime::currentDateTimeUtc();
        QElapsedTimer elapsed;
        elapsed.start();
        QVERIFY(test::setClock(test::utc(2031, 5, 6, 7, 8, 9)));
        Interpreter t;
        // A nonzero fraction gives the setting a sub-second part to carry.
        t.setNISTSecFrac(0.5f);
        QVERIFY(t.System_set_time(at(QDate(2031, 5, 6), 9, 0, 0)));
        QVERIFY(platform::clock::utcNow().date().year() == 2031);
        // The machine's clock went on as the elapsed time says.
        const qint64 drift = QDateTime::currentDateTimeUtc().toMSecsSinceEpoch() - realBefore.toMSecsSinceEpoch()
            - elapsed.elapsed();
        QVERIFY2(std::abs(drift) < 200, qPrintable(QString::number(drift)));
    }

    // ---- System_set_time: fraction, leg and offset ----

    void setTime_data()
    {
        QTest::addColumn<float>("frac");
        QTest::addColumn<float>("leg");
        QTest::addColumn<int>("offsetMs");
        QTest::addColumn<QTime>("newTime");
        QTest::addColumn<QTime>("expected");
        // The fraction and the leg time add up: 0.5 + 0.25 = 0.75 s, so 10:11:12 becomes
        // 10:11:12.750.
        QTest::newRow("fraction 0.5, leg 0.25") << 0.5f << 0.25f << 0 << QTime(10, 11, 12) << QTime(10, 11, 12, 750);
        // 0.8 + 0.7 = 1.5 s carries from 10:11:59 into 10:12:00.500.
        QTest::newRow("carry 1.5 s") << 0.8f << 0.7f << 0 << QTime(10, 11, 59) << QTime(10, 12, 0, 500);
        // With both the fraction and the leg time at zero, the 2000 ms offset is not applied
        // either. The time lands exactly on 10:11:12.
        QTest::newRow("no fraction, no leg: no offset either") << 0.0f << 0.0f << 2000 << QTime(10, 11, 12)
                                                               << QTime(10, 11, 12, 0);
        // The offset adds two whole seconds on top of the 0.5 fraction: 10:11:12 becomes
        // 10:11:14.500.
        QTest::newRow("offset 2000 and fraction 0.5") << 0.5f << 0.0f << 2000 << QTime(10, 11, 12) << QTime(10, 11, 14, 500);
        // An offset of 400 ms leaves the result at .500, as if it were not there at all. Compare
        // the 2000 ms row.
        QTest::newRow("offset below half a second") << 0.5f << 0.0f << 400 << QTime(10, 11, 12) << QTime(10, 11, 12, 500);
        // A negative offset moves the time back: 10:11:12 minus 3 s plus 0.5 s gives 10:11:09.500.
        QTest::newRow("negative offset") << 0.5f << 0.0f << -3000 << QTime(10, 11, 12) << QTime(10, 11, 9, 500);
        QTest::newRow("leg only") << 0.0f << 0.125f << 0 << QTime(10, 11, 12) << QTime(10, 11, 12, 125);
    }

    void setTime()
    {
        QFETCH(float, frac);
        QFETCH(float, leg);
        QFETCH(int, offsetMs);
        QFETCH(QTime, newTime);
        QFETCH(QTime, expected);
        test::ZoneScope zone("Europe/Berlin");
        // The offset has to be in the options before System_set_time reads them.
        setSettingOptions(offsetMs);
        QVERIFY(test::setLocalClock(kDay, QTime(6, 0, 0)));
        Interpreter t;
        t.setNISTSecFrac(frac);
        t.setNISTLegTime(leg);
        QVERIFY(t.System_set_time(at(kDay, newTime.hour(), newTime.minute(), newTime.second())));
        const qint64 off = localOffFrom(kDay, expected);
        QVERIFY2(off >= 0 && off < 5, qPrintable(QString::number(off)));
    }

    // From 23:59:58, setting 23:59:59 with 0.8 + 0.7 = 1.5 s would cross midnight. The call fails,
    // one message is shown and the clock keeps running from 23:59:58.
    void refusedSettingIsReportedAsAnError()
    {
        // Collects each message meant for the user in shown, so the count and text can be checked.
        test::RecordingPresenter presenter;
        test::TraceCapture trace;
        data::gDebug = true;
        QVERIFY(test::setLocalClock(kDay, QTime(23, 59, 58)));
        Interpreter t;
        t.setNISTSecFrac(0.8f);
        t.setNISTLegTime(0.7f);
        QVERIFY(!t.System_set_time(at(kDay, 23, 59, 59)));
        QCOMPARE(presenter.shown.size(), 1);
        QVERIFY(presenter.shown[0].text.startsWith(QStringLiteral("Time setting error - check permissions")));
        QVERIFY(presenter.shown[0].text.contains(QStringLiteral("CNISTTimeset API")));
        // The text names the routine and the number 70. The probe below reports the same number as
        // the status of a refused arrival.
        QVERIFY(presenter.shown[0].text.contains(QStringLiteral("System_set_time 70")));
        // No "Corrected time:" line is traced, so the refusal comes before any corrected time is
        // written out.
        QVERIFY(!trace.contains(QStringLiteral("Corrected time: ")));
        // The fields are left as they were.
        QCOMPARE(t.NISTSecFrac(), 0.8f);
        const qint64 off = localOffFrom(kDay, QTime(23, 59, 58));
        QVERIFY2(off >= 0 && off < 5, qPrintable(QString::number(off)));
    }

    // ---- System_set_date ----

    void setDate_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<bool>("mdy");
        QTest::addColumn<QDate>("newDate");
        QTest::addColumn<QString>("text");
        // The locale and the month-first flag together decide how the date is written in the
        // trace: en_US gives 12/14/26, de_DE 14.12.2026 and en_ZA 2026/12/14.
        QTest::newRow("month first") << "en_US" << true << QDate(2026, 12, 14) << "12/14/26";
        QTest::newRow("day first") << "de_DE" << false << QDate(2026, 12, 14) << "14.12.2026";
        QTest::newRow("year first") << "en_ZA" << false << QDate(2026, 12, 14) << "2026/12/14";
        // The year 2031 keeps two digits, while the month and the day lose their leading zeros:
        // 5/6/31.
        QTest::newRow("after 2029, month first") << "en_US" << true << QDate(2031, 5, 6) << "5/6/31";
    }

    void setDate()
    {
        QFETCH(QString, locale);
        QFETCH(bool, mdy);
        QFETCH(QDate, newDate);
        QFETCH(QString, text);
        // The profile is reset after the locale changes and before the flag is set, in the same
        // order init uses.
        platform::setUserLocaleForTest(QLocale(locale));
        LocaleProfile::reset();
        data::gShortDateMDY = mdy;
        test::ZoneScope zone("America/New_York");
        test::TraceCapture trace;
        data::gDebug = true;
        // The milliseconds in the start time show that the time of day, down to .250, survives the
        // date change.
        QVERIFY(test::setLocalClock(kDay, QTime(15, 16, 17, 250)));
        Interpreter t;
        // The time part of the value does not count.
        QVERIFY(t.System_set_date(at(newDate, 3, 4, 5)));
        // The trace is printed on failure so that a wrongly formatted date can be seen.
        QVERIFY2(trace.contains(QStringLiteral("System_set_date to new date: ") + text), qPrintable(trace.text()));
        // The date changed; the time of day ran on.
        const qint64 off = localOffFrom(newDate, QTime(15, 16, 17, 250));
        QVERIFY2(off >= 0 && off < 5, qPrintable(QString::number(off)));
    }

    void unusableDateIsReportedAsAnError()
    {
        test::RecordingPresenter presenter;
        QVERIFY(test::setLocalClock(kDay, QTime(12, 0, 0)));
        Interpreter t;
        // A default-built Date cannot be set. The call fails, shows a message and leaves the clock
        // at 12:00.
        QVERIFY(!t.System_set_date(Date()));
        QCOMPARE(presenter.shown.size(), 1);
        QVERIFY(presenter.shown[0].text.startsWith(QStringLiteral("Date setting error - check permissions")));
        QVERIFY(presenter.shown[0].text.contains(QStringLiteral("System_set_date 70")));
        const qint64 off = localOffFrom(kDay, QTime(12, 0, 0));
        QVERIFY2(off >= 0 && off < 5, qPrintable(QString::number(off)));
    }

    // ---- the system backend refuses without the right to set the clock ----

    void systemBackendRefusalIsReportedAsFailure()
    {
        // A child process gives up CAP_SYS_TIME and installs a seccomp filter
        // that fails every clock-setting call before it leaves the simulated
        // clock; it refuses to try unless both are proven in place. Its
        // settings aim at the time it reads, so nothing would move anyway.
        QProcess probe;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Turns off LeakSanitizer's leak report in the child. That report can make an exit
        // nonzero, and the exit code is checked below.
        env.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
        probe.setProcessEnvironment(env);
        // The probe's path comes from the test paths under the name RLN_REFUSAL_PROBE.
        probe.start(rln::test::givenPath("RLN_REFUSAL_PROBE"), {QStringLiteral("--refusal-probe")});
        // Allows the child up to 60 s before the test fails.
        QVERIFY(probe.waitForFinished(60000));
        const QString out = QString::fromLocal8Bit(probe.readAllStandardOutput());
        const QString errText = QString::fromLocal8Bit(probe.readAllStandardError());
        // On failure both of the child's output streams are printed.
        QVERIFY2(probe.exitCode() == 0, qPrintable(out + errText));
        // The child prints guards=ok only after it has confirmed both the dropped capability and
        // the filter.
        QVERIFY2(out.contains(QStringLiteral("guards=ok")), qPrintable(out));
        QVERIFY2(out.contains(QStringLiteral("simulated=0")), qPrintable(out));
        // The direct platform call fails with errno 1, which is EPERM on Linux.
        QVERIFY2(out.contains(QStringLiteral("platform=0 errno=1")), qPrintable(out));
        QVERIFY2(out.contains(QStringLiteral("set_time=0 box=Time setting error - check permissions")), qPrintable(out));
        QVERIFY2(out.contains(QStringLiteral("whole_second_time=0 box=Time setting error - check permissions")),
                 qPrintable(out));
        QVERIFY2(out.contains(QStringLiteral("set_date=0 box=Date setting error - check permissions")), qPrintable(out));
        // An arrival whose setting was refused still reports status 70 and marks the NIST work as
        // done.
        QVERIFY2(out.contains(QStringLiteral("data_arrived_status=70 nistdone=1")), qPrintable(out));
        // A refused direct SNTP setting is no setting made.
        QVERIFY2(out.contains(QStringLiteral("sntp_direct_tried=1 status=70 box=Time setting error - check permissions")),
                 qPrintable(out));
    }
};

// Supplies main for this test class. The moc include that follows is needed because the Q_OBJECT
// class is declared inside a .cpp file.
RLN_TEST_MAIN(TestClockSetting)
#include "tst_clocksetting.moc"
