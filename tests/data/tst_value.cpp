// The value layer: dates as day counts, rounding, checked conversions and
// reading numbers from text.
#include "data/localeprofile.h"
#include "data/value.h"
#include "platform/clock.h"
#include "support/testmain.h"

#include <QTest>

using namespace rln;

// Registers Date with Qt's meta-type system, which QtTest needs for any type passed through
// QVariant-based test data.
Q_DECLARE_METATYPE(rln::Date)

namespace {
// Unlike the helper in tst_timeutil, this sets a LocaleProfile built straight from a QLocale and
// leaves the platform's user locale unchanged.
void useLocale(const char* name) { LocaleProfile::setCurrent(LocaleProfile::fromLocale(QLocale(QString::fromLatin1(name)))); }
} // namespace

class TestValue : public QObject {
    Q_OBJECT

private slots:
    void init() { test::resetState(); }

    // The serial counts days from 1899-12-30, with the time of day as the fraction. 1900-01-01 is
    // 2.0 and noon of 1899-12-31 is 1.5. Before day zero, the integer part picks the day and the
    // time is still added: 1899-12-29 06:00 is -1 plus 0.25, i.e. -1.25, not the signed distance
    // -0.75.
    void serialsOfKnownDays_data()
    {
        QTest::addColumn<int>("y");
        QTest::addColumn<int>("m");
        QTest::addColumn<int>("d");
        QTest::addColumn<int>("h");
        QTest::addColumn<int>("n");
        QTest::addColumn<int>("s");
        QTest::addColumn<double>("serial");
        QTest::newRow("zero date") << 1899 << 12 << 30 << 0 << 0 << 0 << 0.0;
        QTest::newRow("1 January 1900 is 2") << 1900 << 1 << 1 << 0 << 0 << 0 << 2.0;
        QTest::newRow("noon of day 1") << 1899 << 12 << 31 << 12 << 0 << 0 << 1.5;
        QTest::newRow("before the zero date, 06:00") << 1899 << 12 << 29 << 6 << 0 << 0 << -1.25;
        QTest::newRow("2000 leap day") << 2000 << 2 << 29 << 0 << 0 << 0 << 36585.0;
        QTest::newRow("2026-12-13 18:00") << 2026 << 12 << 13 << 18 << 0 << 0 << 46369.75;
    }

    void serialsOfKnownDays()
    {
        QFETCH(int, y);
        QFETCH(int, m);
        QFETCH(int, d);
        QFETCH(int, h);
        QFETCH(int, n);
        QFETCH(int, s);
        QFETCH(double, serial);
        const Date date = Date::fromParts(y, m, d, h, n, s);
        // Each serial is then turned back into parts, including the negative one, so both
        // directions of the conversion are checked.
        QCOMPARE(date.serial(), serial);
        // And back to the parts.
        const Date back(serial);
        QCOMPARE(back.year(), y);
        QCOMPARE(back.month(), m);
        QCOMPARE(back.day(), d);
        QCOMPARE(back.hour(), h);
        QCOMPARE(back.minute(), n);
        QCOMPARE(back.second(), s);
    }

    void differenceOfDatesIsDays()
    {
        const Date a = Date::fromParts(2026, 12, 13, 17, 5, 9);
        const Date b = Date::fromParts(2026, 12, 12, 5, 5, 9);
        // Subtracting two Dates gives days as a double: 12 Dec 05:05:09 to 13 Dec 17:05:09 is 36
        // hours, i.e. 1.5. Adding 1.5 back gives the same serial.
        QCOMPARE(a - b, 1.5);
        QCOMPARE((b + 1.5).serial(), a.serial());
        QVERIFY(b < a);
    }

    void timeOfDayRoundsToTheNearestSecond()
    {
        // 23:59:59.6 reads as the next day's midnight; 17:05:09.4 as 17:05:09.
        const Date late(Date::fromParts(2026, 12, 13).serial() + (86399.6 / 86400.0));
        // 86399.6 s rounds to 86400 s, so the day and hour carry over to 14 Dec 00:00.
        // millisecond() still reports the 600 ms held in the serial.
        QCOMPARE(late.day(), 14);
        QCOMPARE(late.hour(), 0);
        QCOMPARE(late.millisecond(), 600);
        const Date t(Date::fromParts(2026, 12, 13, 17, 5, 9).serial() + 0.4 / 86400.0);
        // 09.4 s rounds down to second 9, while toQTimeWithMs keeps the 400 ms.
        QCOMPARE(t.second(), 9);
        QCOMPARE(t.toQTimeWithMs(), QTime(17, 5, 9, 400));
    }

    void weekdayCountsFromSunday()
    {
        // Weekdays run from 1 for Sunday to 7 for Saturday; 2026-12-13 is a Sunday.
        QCOMPARE(Date::fromParts(2026, 12, 13).weekday(), 1); // Sunday
        QCOMPARE(Date::fromParts(2026, 12, 19).weekday(), 7); // Saturday
    }

    void partsOfDateAndTime()
    {
        const Date d = Date::fromParts(2026, 12, 13, 17, 5, 9);
        // datePart drops the time and leaves whole day 46369, while timePart keeps only the
        // fraction below one day.
        QCOMPARE(d.datePart().serial(), 46369.0);
        QCOMPARE(d.timePart().hour(), 17);
        QVERIFY(d.timePart().serial() < 1.0);
        // fromDateTime keeps the QTime's milliseconds.
        QCOMPARE(Date::fromDateTime(QDateTime(QDate(2026, 12, 13), QTime(17, 5, 9, 250))).millisecond(), 250);
    }

    void outOfRangePartsRaise()
    {
        // tryFromParts refuses an impossible day, hour 24 and year 99; no two-digit year window
        // applies here, unlike dateSerial.
        QVERIFY(!Date::tryFromParts(2026, 2, 30));
        QVERIFY(!Date::tryFromParts(2026, 1, 1, 24, 0, 0));
        QVERIFY(!Date::tryFromParts(99, 1, 1));
        try {
            Date::fromParts(2026, 13, 1);
            QFAIL("no error");
        } catch (const RuntimeError& e) {
            // fromParts reports the same kind of refusal, month 13, by throwing RuntimeError with
            // err::InvalidCall.
            QCOMPARE(e.number(), err::InvalidCall);
        }
    }

    void dateSerialCarries()
    {
        // Unlike fromParts, dateSerial carries out-of-range parts: month 13 becomes January of the
        // next year, and day 0 becomes the last day of the month before (28 February, as 2026 is
        // not a leap year).
        QCOMPARE(dateSerial(2026, 13, 1), Date::fromParts(2027, 1, 1));
        QCOMPARE(dateSerial(2026, 3, 0), Date::fromParts(2026, 2, 28));
        // Month 0 becomes December of the year before.
        QCOMPARE(dateSerial(2026, 0, 1), Date::fromParts(2025, 12, 1));
        // Two-digit years map to 2026 for 26 but to 1945 for 45.
        QCOMPARE(dateSerial(26, 12, 13), Date::fromParts(2026, 12, 13));
        QCOMPARE(dateSerial(45, 1, 1), Date::fromParts(1945, 1, 1));
        // timeSerial does not wrap 25 hours to 1; the result is 25/24 of a day.
        QCOMPARE(timeSerial(25, 0, 0).serial(), 25.0 / 24.0);
    }

    void dateAddAndDiff()
    {
        const Date jan31 = Date::fromParts(2026, 1, 31, 8, 30, 0);
        // Adding one month to 31 January clamps to 28 February and keeps the time of day.
        QCOMPARE(dateAdd(QStringLiteral("m"), 1, jan31), Date::fromParts(2026, 2, 28, 8, 30, 0));
        // 57600 s is 16 hours, which carries 08:30 into the next day at 00:30.
        QCOMPARE(dateAdd(QStringLiteral("s"), 3600 * 16, jan31), Date::fromParts(2026, 2, 1, 0, 30, 0));
        QCOMPARE(dateAdd(QStringLiteral("d"), -1, jan31), Date::fromParts(2026, 1, 30, 8, 30, 0));
        // Going 31 minutes back from 00:10 on day zero crosses below serial 0 and still gives
        // 23:39 on the day before.
        QCOMPARE(dateAdd(QStringLiteral("n"), -31, Date::fromParts(1899, 12, 30, 0, 10, 0)),
                 Date::fromParts(1899, 12, 29, 23, 39, 0));
        QCOMPARE(dateDiff(QStringLiteral("s"), jan31, Date::fromParts(2026, 1, 31, 8, 31, 1)), qint64(61));
        // 31 January to 1 March is 28 days of February plus one, so 29.
        QCOMPARE(dateDiff(QStringLiteral("d"), jan31, Date::fromParts(2026, 3, 1)), qint64(29));
        // Months are counted as month steps, January 2026 to February 2027, so 13 whatever the
        // days of the month.
        QCOMPARE(dateDiff(QStringLiteral("m"), jan31, Date::fromParts(2027, 2, 1)), qint64(13));
    }

    void nowFollowsTheSimulatedClock()
    {
        QVERIFY(platform::clock::setUtc(QDateTime(QDate(2030, 6, 1), QTime(10, 0, 0), Qt::UTC)));
        const QDateTime local = QDateTime(QDate(2030, 6, 1), QTime(10, 0, 0), Qt::UTC).toLocalTime();
        // now() is local time taken from the simulated UTC clock. The difference in days is turned
        // into seconds (times 86400) and given 2 s of slack.
        QVERIFY(qAbs((now() - Date::fromDateTime(local)) * 86400.0) < 2.0);
        QCOMPARE(today().year(), 2030);
    }

    // Exact halves go to the even neighbour (2.5 to 2, 3.5 to 4, -1.5 to -2, -2.5 to -2, 0.5 to
    // 0); other values go to the nearest integer.
    void roundHalfEven_data()
    {
        QTest::addColumn<double>("in");
        QTest::addColumn<double>("out");
        QTest::newRow("2.5") << 2.5 << 2.0;
        QTest::newRow("3.5") << 3.5 << 4.0;
        QTest::newRow("-1.5") << -1.5 << -2.0;
        QTest::newRow("-2.5") << -2.5 << -2.0;
        QTest::newRow("0.5") << 0.5 << 0.0;
        QTest::newRow("2.51") << 2.51 << 3.0;
        QTest::newRow("-0.49") << -0.49 << 0.0;
    }

    void roundHalfEven()
    {
        QFETCH(double, in);
        QFETCH(double, out);
        QCOMPARE(rln::roundHalfEven(in), out);
    }

    void sixteenAndThirtyTwoBitConversions()
    {
        QCOMPARE(*toInt16(32767.4), qint16(32767));
        // The range is checked after half-even rounding: 32767.5 rounds to 32768 and is refused,
        // while -32768.5 rounds to the even -32768, which fits.
        QVERIFY(!toInt16(32767.5)); // rounds to 32768
        QCOMPARE(*toInt16(-32768.5), qint16(-32768)); // rounds to even -32768
        QVERIFY(!toInt16(40000));
        QCOMPARE(*toInt32(2147483647.0), qint32(2147483647));
        QVERIFY(!toInt32(2147483648.0));
        // NaN gives no value instead of some integer.
        QVERIFY(!toInt32(std::nan("")));
        // cint rounds half-even as well; on overflow it throws err::Overflow with the description
        // "Overflow".
        QCOMPARE(cint(2.5), qint16(2));
        try {
            cint(1e6);
            QFAIL("no overflow");
        } catch (const RuntimeError& e) {
            QCOMPARE(e.number(), err::Overflow);
            QCOMPARE(e.description(), QStringLiteral("Overflow"));
        }
        // The products are checked against 32 and 16 bits: 100000*100000 is 1e10 and 200*200 is
        // 40000, above 32767, so both throw, while -2147483*1000 fits in 32 bits.
        QVERIFY_THROWS_EXCEPTION(RuntimeError, mulLong(100000, 100000));
        QCOMPARE(mulLong(-2147483, 1000), qint32(-2147483000));
        QVERIFY_THROWS_EXCEPTION(RuntimeError, mulInt(200, 200));
    }

    // val reads the leading number: blanks anywhere are skipped, reading stops at the first
    // character that cannot continue a number, only "." is a decimal point, and text without a
    // digit gives 0. &HFFFF reads as the 16-bit value -1, while &H10000, too big for 16 bits,
    // stays 65536. &O reads octal (17 is 15), and an "E" with no digits after it is ignored.
    void leadingNumberOfAText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<double>("value");
        QTest::newRow("blanks inside are skipped") << QStringLiteral(" 12 34 ") << 1234.0;
        QTest::newRow("stops at a letter") << QStringLiteral("1.5e3x") << 1500.0;
        QTest::newRow("no leading zero") << QStringLiteral(".5") << 0.5;
        QTest::newRow("negative") << QStringLiteral("-3.75") << -3.75;
        QTest::newRow("comma is not a decimal") << QStringLiteral("12,5") << 12.0;
        QTest::newRow("no digits") << QStringLiteral("abc") << 0.0;
        QTest::newRow("empty") << QString() << 0.0;
        QTest::newRow("hex Integer") << QStringLiteral("&HFFFF") << -1.0;
        QTest::newRow("hex Long") << QStringLiteral("&H10000") << 65536.0;
        QTest::newRow("octal") << QStringLiteral("&O17") << 15.0;
        QTest::newRow("exponent without digits ignored") << QStringLiteral("7E") << 7.0;
    }

    void leadingNumberOfAText()
    {
        QFETCH(QString, text);
        QFETCH(double, value);
        QCOMPARE(val(text), value);
    }

    // isNumeric and cdbl follow the current LocaleProfile: en_US takes "," as a group mark, and
    // de_DE takes "," as the decimal mark and "." as a group mark. Surrounding blanks are allowed;
    // trailing letters, a lone sign or empty text are not numeric.
    void numericTestFollowsTheLocale_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("numeric");
        QTest::addColumn<double>("value");
        QTest::newRow("en plain") << "en_US" << " 42 " << true << 42.0;
        QTest::newRow("en decimal") << "en_US" << "-1,234.5" << true << -1234.5;
        QTest::newRow("en exponent") << "en_US" << "1e3" << true << 1000.0;
        QTest::newRow("en trailing junk") << "en_US" << "12a" << false << 0.0;
        QTest::newRow("en sign only") << "en_US" << "-" << false << 0.0;
        QTest::newRow("en empty") << "en_US" << "" << false << 0.0;
        QTest::newRow("de comma decimal") << "de_DE" << "1,5" << true << 1.5;
        QTest::newRow("de point groups") << "de_DE" << "1.500" << true << 1500.0;
        QTest::newRow("sv comma decimal") << "sv_SE" << "0,25" << true << 0.25;
        QTest::newRow("en_GB") << "en_GB" << "255" << true << 255.0;
        QTest::newRow("hex") << "en_US" << "&H1F" << true << 31.0;
    }

    void numericTestFollowsTheLocale()
    {
        QFETCH(QString, locale);
        QFETCH(QString, text);
        QFETCH(bool, numeric);
        QFETCH(double, value);
        LocaleProfile::setCurrent(LocaleProfile::fromLocale(QLocale(locale)));
        QCOMPARE(isNumeric(text), numeric);
        // For non-numeric text cdbl throws RuntimeError, where val would return a number.
        if (numeric)
            QCOMPARE(cdbl(text), value);
        else
            QVERIFY_THROWS_EXCEPTION(RuntimeError, cdbl(text));
    }

    // cstr uses the locale's decimal mark and switches to exponent form with a signed two-digit
    // exponent: 1e16 and 0.00001 do, while 15-digit 123456789012345 stays plain. cstrSingle prints
    // 0.1f as "0.1".
    void numberToText()
    {
        useLocale("en_US");
        QCOMPARE(cstr(0.5), QStringLiteral("0.5"));
        QCOMPARE(cstr(1e16), QStringLiteral("1E+16"));
        QCOMPARE(cstr(0.00001), QStringLiteral("1E-05"));
        QCOMPARE(cstr(123456789012345.0), QStringLiteral("123456789012345"));
        QCOMPARE(cstrSingle(0.1f), QStringLiteral("0.1"));
        // str always uses "." and puts a blank before non-negative numbers, also under de_DE;
        // invariantNumber is not affected by the locale.
        QCOMPARE(str(5), QStringLiteral(" 5"));
        QCOMPARE(str(-2.5), QStringLiteral("-2.5"));
        QCOMPARE(invariantNumber(1.25), QStringLiteral("1.25"));
        useLocale("de_DE");
        QCOMPARE(cstr(-2.5), QStringLiteral("-2,5"));
        QCOMPARE(str(2.5), QStringLiteral(" 2.5"));
        QCOMPARE(invariantNumber(1.25), QStringLiteral("1.25"));
    }
};

RLN_TEST_MAIN(TestValue)
#include "tst_value.moc"
