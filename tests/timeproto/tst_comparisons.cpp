// Comparing a source's time with the local clock: the four comparisons in
// several time zones, the sign conventions, the thresholds, the offset, the
// leg time and the date rule.
#include "data/localeprofile.h"
#include "support/recorders.h"
#include "support/testmain.h"
#include "timetest.h"

#include <QTest>

// Registers SYSTEMTIME as a metatype so clientComparison_data can use it as a QTest column type.
Q_DECLARE_METATYPE(rln::SYSTEMTIME)

using namespace rln;
using test::Interpreter;

namespace {

// Defaults: a maximum of one hour, a minimum of 300 ms, no offset, format 0 and an empty server
// zone difference. setOptions({}) applies exactly these.
struct Limits {
    qint32 maxSec = 3600;
    qint32 minMs = 300;
    qint32 offsetMs = 0;
    // The tests use 0 with the NIST line, 1 for a Daytime source that shows its own local time,
    // and 3 for a UTC Time-protocol source.
    qint16 format = 0;
    QString tzDiff;
};

// Writes every Limits field into the shared options. SetMinThresholdDrift, which Limits has no
// field for, is always set to 0.
void setOptions(const Limits& l)
{
    COptions& o = data::gOptions();
    o.setSetMaxThreshold(l.maxSec);
    o.setSetMinThreshold(l.minMs);
    o.setmsecTimeOffset(l.offsetMs);
    o.setServerFormat(l.format);
    o.setServerTZDiff(l.tzDiff);
    o.setSetMinThresholdDrift(0);
}

// The local wall time of an instant as a Date, to the whole second.
Date localWall(const QDateTime& instant)
{
    // The instant is converted to the zone set by the current ZoneScope and its milliseconds are
    // dropped. In Berlin winter, 10:00:10.100 UTC becomes 11:00:10.
    const QDateTime l = instant.toLocalTime();
    return Date::fromDateTime(QDateTime(l.date(), QTime(l.time().hour(), l.time().minute(), l.time().second())));
}

QString nistLine(const QDateTime& utcInstant, const QString& dst = QStringLiteral("00"))
{
    // Only the time and the daylight field change between calls. The other fields are fixed text,
    // and "00" is the default daylight field.
    return QStringLiteral("52986 ") + test::wireTime(utcInstant) + QLatin1Char(' ') + dst + QStringLiteral(" 0 0 50.0 UTC(NIST) *");
}

SYSTEMTIME sysTime(int y, int mo, int d, int h, int mi, int s, int ms)
{
    // Builds the arrival time passed to Client_compare_time from UTC parts.
    return platform::clock::toSystemTime(test::utc(y, mo, d, h, mi, s, ms));
}

// Allows 0.02 s because the fractions are held as floats, and a value such as 0.6 is not exact in
// a float.
bool near(float a, double b) { return std::abs(double(a) - b) < 0.02; }

} // namespace

class TestComparisons : public QObject {
    Q_OBJECT

    void zones()
    {
        QTest::addColumn<QByteArray>("tz");
        QTest::addColumn<QDateTime>("clock");
        QTest::newRow("UTC") << QByteArray("UTC") << test::utc(2026, 1, 15, 10, 0, 10, 100);
        QTest::newRow("Berlin winter") << QByteArray("Europe/Berlin") << test::utc(2026, 1, 15, 10, 0, 10, 100);
        QTest::newRow("Berlin summer") << QByteArray("Europe/Berlin") << test::utc(2026, 7, 15, 10, 0, 10, 100);
        QTest::newRow("New York winter") << QByteArray("America/New_York") << test::utc(2026, 1, 15, 10, 0, 10, 100);
        QTest::newRow("New York summer") << QByteArray("America/New_York") << test::utc(2026, 7, 15, 10, 0, 10, 100);
        QTest::newRow("Kolkata") << QByteArray("Asia/Kolkata") << test::utc(2026, 7, 15, 10, 0, 10, 100);
    }

private slots:
    void init()
    {
        test::resetState();
        // The clock stands still while a comparison runs, however loaded the machine.
        platform::clock::setVirtualTime(true);
        platform::setUserLocaleForTest(QLocale(QStringLiteral("en_US")));
        LocaleProfile::reset();
        data::gShortDateMDY = true;
    }

    // ---- every zone: the source's UTC time becomes local time ----

    void nistInEveryZone_data() { zones(); }

    void nistInEveryZone()
    {
        QFETCH(QByteArray, tz);
        QFETCH(QDateTime, clock);
        test::ZoneScope zone(tz);
        setOptions({});
        // The source is 5 s ahead, 7 s behind or level with the clock, to the whole second. A new
        // interpreter and a reset clock are used for each delta.
        for (const int delta : {5, -7, 0}) {
            Interpreter t;
            QVERIFY(test::setClock(clock));
            t.System_get_timezone();
            const QDateTime source = clock.addSecs(delta);
            QVERIFY(t.NIST_parse_string(nistLine(source)));
            // Even a delta of 0 is accepted, because the 0.4 s fraction is 400 ms, which is above
            // the 300 ms minimum.
            QCOMPARE(t.NIST_compare_time(), status::Accepted);
            QCOMPARE(t.SettingDifferenceSec(), delta);
            // The source's .5 against the clock's .1: the fraction brings the
            // size to the true difference of delta + 0.4 seconds.
            const double size = std::abs(double(t.SettingDifferenceSec())) + double(t.SettingDifferenceFrac());
            // For -7 the size must be 6.6, so the fraction is -0.4 alongside -7 seconds. For 0 the
            // fraction is +0.4, and for 5 the size is 5.4.
            QVERIFY2(std::abs(size - std::abs(delta + 0.4)) < 0.01, qPrintable(QString::number(size)));
            // The corrected time is the source's instant as local wall time, to the whole second.
            QVERIFY(test::sameTime(t.NISTCorrDateTime(), localWall(source)));
        }
        // Two hours off exceeds the maximum of an hour.
        Interpreter t;
        QVERIFY(test::setClock(clock));
        t.System_get_timezone();
        QVERIFY(t.NIST_parse_string(nistLine(clock.addSecs(7200))));
        // 7200 s is over the 3600 s maximum. No corrected time is kept.
        QCOMPARE(t.NIST_compare_time(), status::OverMaximum);
        QCOMPARE(t.NISTCorrDateTime(), Date());
    }

    void utcTextInEveryZone_data() { zones(); }

    void utcTextInEveryZone()
    {
        QFETCH(QByteArray, tz);
        QFETCH(QDateTime, clock);
        test::ZoneScope zone(tz);
        Limits l;
        // The source text is a UTC time here, so the zone the interpreter read turns it into local
        // time.
        l.format = 3; // Time protocol: a UTC source
        setOptions(l);
        for (const int delta : {9, -12}) {
            Interpreter t;
            QVERIFY(test::setClock(clock));
            t.System_get_timezone();
            const QDateTime source = clock.addSecs(delta);
            // The source text holds whole seconds only, so the difference equals delta with no
            // fraction.
            QCOMPARE(t.compare_time(generalDate(test::utcDate(source))), status::Accepted);
            QCOMPARE(t.SettingDifferenceSec(), delta);
            QVERIFY(test::sameTime(t.NISTCorrDateTime(), localWall(source)));
        }
    }

    void daytimeInEveryZone_data() { zones(); }

    void daytimeInEveryZone()
    {
        // A Daytime source shows its own local time; ServerTZDiff tells how
        // far its clock is ahead of ours.
        QFETCH(QByteArray, tz);
        QFETCH(QDateTime, clock);
        test::ZoneScope zone(tz);
        Limits l;
        l.format = 1;
        setOptions(l);
        Interpreter t;
        QVERIFY(test::setClock(clock));
        // An empty ServerTZDiff shifts nothing: a local source 4 s ahead gives 4.
        QCOMPARE(t.compare_time(generalDate(localWall(clock.addSecs(4)))), status::Accepted);
        QCOMPARE(t.SettingDifferenceSec(), 4);

        l.tzDiff = QStringLiteral("5.5");
        setOptions(l);
        QVERIFY(test::setClock(clock));
        // With 5.5 hours the source's local text is 19800 s ahead of ours plus the real -3 s.
        // After the shift is removed the difference is -3.
        QCOMPARE(t.compare_time(generalDate(localWall(clock.addSecs(5 * 3600 + 1800 - 3)))), status::Accepted);
        QCOMPARE(t.SettingDifferenceSec(), -3);
        QVERIFY(test::sameTime(t.NISTCorrDateTime(), localWall(clock.addSecs(-3))));

        // Blanks are no number of hours: the source cannot be corrected.
        l.tzDiff = QStringLiteral(" ");
        setOptions(l);
        test::TraceCapture trace;
        QCOMPARE(t.compare_time(generalDate(localWall(clock))), status::ConversionFailed);
        QVERIFY(trace.contains(QStringLiteral("Bad Date Conversion")));
        QVERIFY(!trace.contains(QStringLiteral("No time zone")));
    }

    void sntpInEveryZone_data() { zones(); }

    void sntpInEveryZone()
    {
        QFETCH(QByteArray, tz);
        QFETCH(QDateTime, clock);
        test::ZoneScope zone(tz);
        setOptions({});
        // The arrival is the clock itself, held in the SYSTEMTIME form that SNTP_compare_time
        // takes.
        const SYSTEMTIME arrival = platform::clock::toSystemTime(clock);
        struct Case {
            qint64 ms;
            int sec;
            double frac;
        };
        // Within the hour the difference is measured to the millisecond;
        // across an hour in whole seconds.
        for (const Case c : {Case{-2500, -2, -0.5}, Case{2500, 2, 0.5}, Case{-8700, -8, -0.7}, Case{3602300, 3602, 0.0}}) {
            Interpreter t;
            QVERIFY(test::setClock(clock));
            t.System_get_timezone();
            const QDateTime source = clock.addMSecs(c.ms);
            // The source's milliseconds go in through NISTSecFrac, because the text below holds
            // whole seconds only.
            t.setNISTSecFrac(float(source.time().msec()) / 1000.0f);
            Limits l;
            // A day's maximum lets the 3602 s case through. The default hour would refuse it.
            l.maxSec = 86400;
            setOptions(l);
            const QDateTime wholeSource = source.addMSecs(-source.time().msec());
            QCOMPARE(t.SNTP_compare_time(generalDate(test::utcDate(wholeSource)), localWall(clock), arrival), status::Accepted);
            QCOMPARE(t.SettingDifferenceSec(), c.sec);
            QVERIFY2(near(t.SettingDifferenceFrac(), c.frac), qPrintable(QString::number(t.SettingDifferenceFrac())));
            QVERIFY(test::sameTime(t.NISTCorrDateTime(), localWall(wholeSource)));
        }
    }

    // ---- thresholds ----

    void minimumInMilliseconds_data()
    {
        QTest::addColumn<float>("clientFrac");
        QTest::addColumn<int>("expected");
        // Reply 10:00:00 with fraction 0.5 against an arrival at 10:00:00.300 differs by 0.2 s.
        // That is under 300 ms. A fraction of 0.7 gives 0.4 s, which is over it.
        QTest::newRow("0.2 s is below 300 ms") << 0.5f << int(status::UnderMinimum);
        QTest::newRow("0.4 s is above 300 ms") << 0.7f << int(status::Accepted);
    }

    void minimumInMilliseconds()
    {
        QFETCH(float, clientFrac);
        setOptions({});
        Interpreter t;
        QVERIFY(t.NIST_parse_string(QStringLiteral("OK-T 26-01-15 10:00:00")));
        t.setNISTSecFrac(clientFrac);
        QTEST(int(t.Client_compare_time(sysTime(2026, 1, 15, 10, 0, 0, 300))), "expected");
        QCOMPARE(t.NISTCorrDateTime(), Date()); // the client comparison only measures
    }

    void wholeSecondsOnlyInCompareTime_data()
    {
        QTest::addColumn<int>("delta");
        QTest::addColumn<int>("minMs");
        QTest::addColumn<int>("expected");
        QTest::addColumn<int>("sec");
        // compare_time counts whole seconds only. The source at 12:00:00 against a clock of
        // 12:00:00.100 counts as 0 s, not -0.1 s.
        QTest::newRow("0 s below 300 ms") << 0 << 300 << int(status::UnderMinimum) << 0;
        QTest::newRow("1 s above 300 ms") << 1 << 300 << int(status::Accepted) << 1;
        // A difference of plus or minus 1 s under the minimum is written back as 0. The -2 s row
        // keeps its value although it is also under the minimum.
        QTest::newRow("1 s below 2000 ms is set to 0") << 1 << 2000 << int(status::UnderMinimum) << 0;
        QTest::newRow("-1 s below 2000 ms is set to 0") << -1 << 2000 << int(status::UnderMinimum) << 0;
        QTest::newRow("-2 s below 3000 ms stays") << -2 << 3000 << int(status::UnderMinimum) << -2;
    }

    void wholeSecondsOnlyInCompareTime()
    {
        QFETCH(int, delta);
        QFETCH(int, minMs);
        test::ZoneScope zone("UTC");
        Limits l;
        l.minMs = minMs;
        l.format = 3;
        setOptions(l);
        Interpreter t;
        const QDateTime clock = test::utc(2026, 3, 1, 12, 0, 0, 100);
        QVERIFY(test::setClock(clock));
        t.System_get_timezone();
        QTEST(int(t.compare_time(generalDate(test::utcDate(clock.addSecs(delta))))), "expected");
        QTEST(int(t.SettingDifferenceSec()), "sec");
    }

    void nistOneSecondBehind()
    {
        test::ZoneScope zone("UTC");
        Limits l;
        l.minMs = 2000;
        setOptions(l);
        const QDateTime clock = test::utc(2026, 3, 1, 12, 0, 0, 100);
        // An empty command and "F" are each run against a source 1 s behind, with a 2000 ms
        // minimum.
        for (const QString& cmd : {QString(), QStringLiteral("F")}) {
            Interpreter t;
            QVERIFY(test::setClock(clock));
            t.System_get_timezone();
            QVERIFY(t.NIST_parse_string(nistLine(clock.addSecs(-1))));
            t.setOmnCmd(cmd);
            QCOMPARE(t.NIST_compare_time(), status::UnderMinimum);
            if (cmd.isEmpty()) {
                // Without a command, the 1 s difference under the minimum is written back as 0 and
                // no corrected time is kept.
                QCOMPARE(t.SettingDifferenceSec(), 0);
                QCOMPARE(t.NISTCorrDateTime(), Date());
            } else {
                // A forced setting keeps the difference and gets a time to set.
                QCOMPARE(t.SettingDifferenceSec(), -1);
                QVERIFY(test::sameTime(t.NISTCorrDateTime(), localWall(clock.addSecs(-1))));
            }
        }
    }

    // ---- the date rule ----

    void dateRule_data()
    {
        QTest::addColumn<QDateTime>("source");
        QTest::addColumn<int>("expected");
        QTest::addColumn<bool>("dateChange");
        QTest::addColumn<int>("sec");
        // The clock reads 2026-01-15 00:00:30; the maximum is a day.
        QTest::newRow("same date, 23 h 59 min apart") << test::utc(2026, 1, 15, 23, 59, 30) << int(status::Accepted) << false
                                                      << 86340;
        QTest::newRow("other date, 40 s apart") << test::utc(2026, 1, 14, 23, 59, 50) << int(status::Accepted) << true
                                                << -40;
        // On the date before, the source lies 86400 + 30 - 295 = 86135 s back and is accepted. The
        // next row, at 86150 s back, is refused, so the limit lies between them.
        QTest::newRow("other date, 23:55:35 apart") << test::utc(2026, 1, 14, 0, 4, 55) << int(status::Accepted) << true
                                                    << -86135;
        // When the dates differ beyond that limit, the difference keeps its preset 77 and no date
        // change is marked.
        QTest::newRow("other date, 23:55:50 apart") << test::utc(2026, 1, 14, 0, 4, 40) << int(status::DatesDiffer) << false
                                                    << 77;
        QTest::newRow("other date, a day apart") << test::utc(2026, 1, 14, 0, 0, 0) << int(status::DatesDiffer) << false
                                                 << 77;
    }

    void dateRule()
    {
        QFETCH(QDateTime, source);
        QFETCH(int, expected);
        test::ZoneScope zone("UTC");
        Limits l;
        l.maxSec = 86400;
        l.format = 3;
        setOptions(l);
        Interpreter t;
        // Preset so a result that does not write the difference can be told from one that writes
        // 0.
        t.setSettingDifferenceSec(77);
        QVERIFY(test::setClock(test::utc(2026, 1, 15, 0, 0, 30, 100)));
        t.System_get_timezone();
        QCOMPARE(int(t.compare_time(generalDate(test::utcDate(source)))), expected);
        QTEST(t.SystemDateChange(), "dateChange");
        QTEST(int(t.SettingDifferenceSec()), "sec");
        // Accepted or dates differing: the corrected time is there to set.
        QVERIFY(test::sameTime(t.NISTCorrDateTime(), test::utcDate(source)));
    }

    // A second comparison within the same date leaves the flag that the first comparison set.
    void dateChangeIsNeverCleared()
    {
        test::ZoneScope zone("UTC");
        Limits l;
        l.maxSec = 86400;
        l.format = 3;
        setOptions(l);
        Interpreter t;
        QVERIFY(test::setClock(test::utc(2026, 1, 15, 0, 0, 30, 100)));
        t.System_get_timezone();
        QCOMPARE(t.compare_time(generalDate(test::utcDate(test::utc(2026, 1, 14, 23, 59, 50)))), status::Accepted);
        QVERIFY(t.SystemDateChange());
        QCOMPARE(t.compare_time(generalDate(test::utcDate(test::utc(2026, 1, 15, 0, 0, 40)))), status::Accepted);
        QVERIFY(t.SystemDateChange());
    }

    // ---- zone rules ----

    void unknownDaylightStateFollowsTheNistLine()
    {
        // New York in summer: the NIST line's TT 50 supplies the daylight
        // bias when the system's state is unknown; compare_time never does.
        test::ZoneScope zone("America/New_York");
        Limits l;
        // A minimum of 0 lets a zero difference count as accepted.
        l.minMs = 0;
        l.maxSec = 86400;
        setOptions(l);
        const QDateTime clock = test::utc(2026, 7, 15, 14, 0, 0, 100);
        for (const bool nistDst : {true, false}) {
            Interpreter t;
            QVERIFY(test::setClock(clock));
            t.setSystemTZbias(300);
            t.setSystemTZDSTbias(-60);
            // State 0 means the daylight state is unknown. The bias and the daylight bias are set
            // by hand instead of read from the zone.
            t.setSystemDSTrtn(0);
            QVERIFY(t.NIST_parse_string(nistLine(clock, nistDst ? QStringLiteral("50") : QStringLiteral("00"))));
            QCOMPARE(t.NIST_compare_time(), status::Accepted);
            // The source equals the clock. With the -60 daylight bias from "50" the local times
            // match and the difference is 0. Without that bias, the hour of New York summer time
            // is missing and the difference is -3600.
            QCOMPARE(t.SettingDifferenceSec(), nistDst ? 0 : -3600);
        }
        Interpreter t;
        l.format = 3;
        setOptions(l);
        QVERIFY(test::setClock(clock));
        t.setSystemTZbias(300);
        t.setSystemTZDSTbias(-60);
        t.setSystemDSTrtn(0);
        // Here the NIST daylight field is set directly, yet compare_time still gives -3600 because
        // it never applies it.
        t.setNISTDST(50);
        QCOMPARE(t.compare_time(generalDate(test::utcDate(clock))), status::Accepted);
        QCOMPARE(t.SettingDifferenceSec(), -3600);
    }

    void noTimeZone()
    {
        setOptions({});
        Interpreter t;
        // A bias of -1 marks that there is no time zone. The NIST, UTC-text and SNTP comparisons
        // all stop with NoTimeZone.
        t.setSystemTZbias(-1);
        QVERIFY(t.NIST_parse_string(QStringLiteral("Server: 26-01-15 10:00:00")));
        QCOMPARE(t.NIST_compare_time(), status::NoTimeZone);
        Limits l;
        l.format = 3;
        setOptions(l);
        QCOMPARE(t.compare_time(QStringLiteral("1/15/2026 10:00:00")), status::NoTimeZone);
        QCOMPARE(t.SNTP_compare_time(QStringLiteral("1/15/2026 10:00:00"), now(), GetSysTimeUTC()), status::NoTimeZone);
        // A Daytime source is corrected by ServerTZDiff, not by the zone.
        l.format = 1;
        // A 2020 date with a one-second maximum is refused for some other reason. Only the absence
        // of NoTimeZone is checked.
        l.maxSec = 1;
        setOptions(l);
        QVERIFY(t.compare_time(QStringLiteral("1/15/2020 10:00:00")) != status::NoTimeZone);
    }

    // ---- offset ----

    void offsetMakesAnEqualSourceAppearAhead()
    {
        test::ZoneScope zone("Europe/Berlin");
        Limits l;
        // The 2000 ms offset makes a source equal to the clock show 2 s ahead, which is above the
        // 300 ms minimum.
        l.offsetMs = 2000;
        l.format = 3;
        setOptions(l);
        const QDateTime clock = test::utc(2026, 3, 1, 12, 0, 0, 100);
        Interpreter t;
        QVERIFY(test::setClock(clock));
        t.System_get_timezone();
        QCOMPARE(t.compare_time(generalDate(test::utcDate(clock))), status::Accepted);
        QCOMPARE(t.SettingDifferenceSec(), 2);
    }

    // ---- the client comparison ----

    void clientComparison_data()
    {
        QTest::addColumn<QString>("reply");
        QTest::addColumn<SYSTEMTIME>("arrival");
        QTest::addColumn<float>("leg");
        QTest::addColumn<int>("expected");
        QTest::addColumn<int>("sec");
        QTest::addColumn<double>("frac");
        QTest::addColumn<double>("secFrac");
        // Reply 5.3 s plus leg 0.1 against arrival 0.8 gives 4.6: 4 seconds and 0.6. The reply
        // fraction 0.3 comes back as 1.3 after the borrowed second.
        QTest::newRow("client ahead, borrow") << "OK-T 26-01-15 10:00:05.3" << sysTime(2026, 1, 15, 10, 0, 0, 800) << 0.1f
                                              << int(status::Accepted) << 4 << 0.6 << 1.3;
        // Client behind: 0.3 + 0.1 - 5.8 = -5.4 gives -5 and -0.4. The reply fraction stays 0.3.
        QTest::newRow("client behind") << "OK-T 26-01-15 10:00:00.3" << sysTime(2026, 1, 15, 10, 0, 5, 800) << 0.1f
                                       << int(status::Accepted) << -5 << -0.4 << 0.3;
        QTest::newRow("leg larger than the fraction") << "OK-T 26-01-15 10:00:05.35" << sysTime(2026, 1, 15, 10, 0, 0, 300)
                                                      << 0.1f << int(status::Accepted) << 5 << 0.05 << 0.35;
        // With no fraction in the reply, neither the arrival's 800 ms nor the leg time count:
        // exactly 7 s.
        QTest::newRow("no fraction") << "OK-T 26-01-15 10:00:07" << sysTime(2026, 1, 15, 10, 0, 0, 800) << 0.1f
                                     << int(status::Accepted) << 7 << 0.0 << 0.0;
        // A four-digit year after "OK-T" is read as a date. 1999-01-15 to 2026-01-15 is 9862 days,
        // or 852076800 s, reported as negative.
        QTest::newRow("last century") << "OK-T 1999-01-15 10:00:00" << sysTime(2026, 1, 15, 10, 0, 0, 0) << 0.0f
                                       << int(status::OverMaximum) << -852076800 << 0.0 << 0.0;
        // Beyond 18250 days the difference is reported as 99999999 instead of a count of seconds.
        QTest::newRow("more than 18250 days") << "OK-T 1950-01-15 10:00:00" << sysTime(2026, 1, 15, 10, 0, 0, 0) << 0.0f
                                              << int(status::OverMaximum) << 99999999 << 0.0 << 0.0;
        // Month 13 is no date. The preset difference of 77 is left as it was.
        QTest::newRow("not a date") << "OK-T 26-13-45 10:00:00" << sysTime(2026, 1, 15, 10, 0, 0, 0) << 0.0f
                                    << int(status::NotADate) << 77 << 0.0 << 0.0;
    }

    void clientComparison()
    {
        QFETCH(QString, reply);
        QFETCH(SYSTEMTIME, arrival);
        QFETCH(float, leg);
        QFETCH(double, frac);
        QFETCH(double, secFrac);
        setOptions({});
        Interpreter t;
        t.setSettingDifferenceSec(77);
        QVERIFY(t.NIST_parse_string(reply));
        t.setNISTLegTime(leg);
        QTEST(int(t.Client_compare_time(arrival)), "expected");
        QTEST(int(t.SettingDifferenceSec()), "sec");
        QVERIFY2(near(t.SettingDifferenceFrac(), frac), qPrintable(QString::number(t.SettingDifferenceFrac())));
        QVERIFY2(near(t.NISTSecFrac(), secFrac), qPrintable(QString::number(t.NISTSecFrac())));
    }

    // ---- what is not a date, and what fails to convert ----

    void nistDateBeginningWith19IsNotADate()
    {
        setOptions({});
        Interpreter t;
        t.System_get_timezone();
        // After "Server:", a date beginning 19 is not a date, unlike the "OK-T 1999" client reply,
        // which is read and then refused as over the maximum.
        QVERIFY(t.NIST_parse_string(QStringLiteral("Server: 1999-01-15 10:00:00")));
        QCOMPARE(t.NIST_compare_time(), status::NotADate);
        QCOMPARE(t.compare_time(QStringLiteral("garbage")), status::NotADate);
    }

    void conversionFailures()
    {
        test::ZoneScope zone("UTC");
        Limits l;
        l.format = 3;
        setOptions(l);
        Interpreter t;
        QVERIFY(test::setClock(test::utc(2026, 12, 13, 10, 0, 0, 100)));
        t.System_get_timezone();
        // The same yy-mm-dd a century later: too many seconds for the difference.
        QCOMPARE(t.compare_time(QStringLiteral("12/13/2126 10:00:00")), status::ConversionFailed);
        l.format = 1;
        // A ServerTZDiff that is not a number fails the conversion of a Daytime source, just as
        // the blank one does in daytimeInEveryZone.
        l.tzDiff = QStringLiteral("east");
        setOptions(l);
        QCOMPARE(t.compare_time(QStringLiteral("12/13/2026 10:00:00")), status::ConversionFailed);
    }

    void tracesNameTheSteps()
    {
        test::ZoneScope zone("UTC");
        test::TraceCapture trace;
        data::gDebug = true;
        Limits l;
        l.maxSec = 86400;
        l.minMs = 2000;
        l.format = 3;
        setOptions(l);
        Interpreter t;
        QVERIFY(test::setClock(test::utc(2026, 1, 15, 0, 0, 0, 100)));
        t.System_get_timezone();
        // The clock at 00:00:00.100 and the source at 23:59:59 the day before are 1 s apart across
        // a date. That is under the 2000 ms minimum.
        QCOMPARE(t.compare_time(generalDate(test::utcDate(test::utc(2026, 1, 14, 23, 59, 59)))), status::UnderMinimum);
        // The dates are written in the trace as yy-mm-dd, local first and corrected second.
        QVERIFY(trace.contains(QStringLiteral("Dates are different (Local/Corrected) BUT WITHIN RANGE: 26-01-15 / 26-01-14")));
        QVERIFY(trace.contains(QStringLiteral(" 5: Timediff < minimum")));
        QVERIFY(trace.contains(QStringLiteral("Time difference is 1 sec - setting to 0")));
    }
};

// Supplies main for this test class. The moc include follows because the Q_OBJECT class is
// declared inside a .cpp file.
RLN_TEST_MAIN(TestComparisons)
#include "tst_comparisons.moc"
