// Reading date texts under the user's locale profile.
#include "data/dateparse.h"
#include "data/format.h"
#include "platform/clock.h"
#include "support/testmain.h"

#include <QTest>

using namespace rln;

// Lets rln::Date values be held in QVariant and in QTest data columns.
Q_DECLARE_METATYPE(rln::Date)

namespace {
// Every use builds a new profile from a locale name such as "en_GB".
LocaleProfile profile(const QString& name) { return LocaleProfile::fromLocale(QLocale(name)); }
} // namespace

class TestDateParse : public QObject {
    Q_OBJECT

private slots:
    void init() { test::resetState(); }

    void texts_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("text");
        // Expected values are day serials: the whole part counts days and the fraction is the time
        // of day. For example, 17:05:09 is 61509 seconds, and 61509 / 86400 is about 0.7119.
        QTest::addColumn<double>("serial"); // -1: not a date
        const double d1213 = Date::fromParts(2026, 12, 13).serial();
        const double t170509 = (17 * 3600 + 5 * 60 + 9) / 86400.0;
        QTest::newRow("month first") << "en_US" << "12/13/2026 17:05:09" << d1213 + t170509;
        // 13 cannot be a month, so the day-first reading is taken even under en_US. For "1/2/2026"
        // both readings are valid, so the locale decides: en_GB gives 1 February and en_US gives 2
        // January.
        QTest::newRow("day first in a month-first locale") << "en_US" << "13/12/2026 17:05:09" << d1213 + t170509;
        QTest::newRow("day first") << "en_GB" << "13/12/2026 17:05:09" << d1213 + t170509;
        QTest::newRow("ambiguous, day first") << "en_GB" << "1/2/2026" << Date::fromParts(2026, 2, 1).serial();
        QTest::newRow("ambiguous, month first") << "en_US" << "1/2/2026" << Date::fromParts(2026, 1, 2).serial();
        QTest::newRow("german points") << "de_DE" << "13.12.2026 17:05:09" << d1213 + t170509;
        QTest::newRow("swedish iso") << "sv_SE" << "2026-12-13 17:05:09" << d1213 + t170509;
        // A year-first locale still reads slash-separated text day first when the year comes last.
        QTest::newRow("slashes in a year-first locale") << "sv_SE" << "13/12/2026 17:05:09" << d1213 + t170509;
        QTest::newRow("iso anywhere") << "en_US" << "2026-12-13" << d1213;
        // The two-digit year 26 becomes 2026, but 45 becomes 1945, so the century depends on a
        // cut-off that lies between these two values.
        QTest::newRow("two-digit year 26") << "en_US" << "12/13/26" << d1213;
        QTest::newRow("two-digit year 45") << "en_US" << "1/1/45" << Date::fromParts(1945, 1, 1).serial();
        // PM adds 12 to the hour, so 5 PM is 17. 12 AM maps to hour 0, giving a serial with no
        // time fraction.
        QTest::newRow("pm") << "en_US" << "12/13/2026 5:05:09 PM" << d1213 + t170509;
        QTest::newRow("12 am is midnight") << "en_US" << "12/13/2026 12:00:00 AM" << d1213;
        QTest::newRow("month name") << "en_US" << "Dec 13, 2026" << d1213;
        QTest::newRow("day and month name") << "en_GB" << "13 December 2026" << d1213;
        QTest::newRow("german month name") << "de_DE" << "13. Dezember 2026" << d1213;
        QTest::newRow("weekday name ignored") << "en_US" << "Sun Dec 13 2026 17:05:09" << d1213 + t170509;
        // Text with only a time gives just the day fraction, with a whole part of zero.
        QTest::newRow("time only") << "en_US" << "17:05:09" << t170509;
        QTest::newRow("hours and minutes") << "de_DE" << "17:05" << (17 * 3600 + 5 * 60) / 86400.0;
        // The rows below must all be rejected: an impossible day, hour 25, hour 13 with PM, a lone
        // number, words, empty text, a trailing stray character, and four numeric parts.
        QTest::newRow("no such day") << "en_US" << "2/30/2026" << -1.0;
        QTest::newRow("no such hour") << "en_US" << "12/13/2026 25:00:00" << -1.0;
        QTest::newRow("13 pm") << "en_US" << "13:00 PM" << -1.0;
        QTest::newRow("a lone number") << "en_US" << "5" << -1.0;
        QTest::newRow("words") << "en_US" << "not a date" << -1.0;
        QTest::newRow("empty") << "en_US" << "" << -1.0;
        QTest::newRow("junk character") << "en_US" << "12/13/2026 17:05:09 x" << -1.0;
        QTest::newRow("four numbers") << "en_US" << "1/2/3/4" << -1.0;
    }

    void texts()
    {
        QFETCH(QString, locale);
        QFETCH(QString, text);
        QFETCH(double, serial);
        const auto d = parseDate(text, profile(locale));
        // For rejected text, all three entry points must agree: parseDate gives no value, isDate
        // is false, and cdate throws RuntimeError. Accepted serials are doubles, so they are
        // compared within 1e-9 of a day.
        if (serial < 0) {
            QVERIFY2(!d, qPrintable(text));
            QVERIFY(!isDate(text, profile(locale)));
            QVERIFY_THROWS_EXCEPTION(RuntimeError, cdate(text, profile(locale)));
        } else {
            QVERIFY2(d, qPrintable(text));
            QVERIFY(qAbs(d->serial() - serial) < 1e-9);
        }
    }

    void dayAndMonthWithoutYearTakeThisYear()
    {
        // Text without a year takes the year from the platform clock, so the clock is set first.
        // en_GB then reads "3/4" day first, giving 3 April 2031.
        QVERIFY(platform::clock::setUtc(QDateTime(QDate(2031, 6, 15), QTime(12, 0), Qt::UTC)));
        const auto d = parseDate(QStringLiteral("3/4"), profile(QStringLiteral("en_GB")));
        QVERIFY(d);
        QCOMPARE(*d, Date::fromParts(2031, 4, 3));
    }

    void generalDateReadsBack_data()
    {
        QTest::addColumn<QString>("locale");
        // These locales cover many scripts, date orders and separators.
        for (const char* l : {"en_US", "en_GB", "de_DE", "sv_SE", "fr_FR", "ja_JP", "ko_KR", "zh_CN", "ru_RU", "ar_EG", "hi_IN", "fi_FI", "nl_NL", "pt_BR", "es_ES", "it_IT", "pl_PL", "tr_TR", "he_IL", "th_TH"})
            QTest::newRow(l) << QString::fromLatin1(l);
    }

    // Round trip: the text from generalDate must read back to exactly the same serial under the
    // same profile. This includes a second past midnight and a date with no time part.
    void generalDateReadsBack()
    {
        QFETCH(QString, locale);
        const LocaleProfile p = profile(locale);
        for (const Date d : {Date::fromParts(2026, 12, 13, 17, 5, 9), Date::fromParts(1999, 1, 2, 0, 0, 1),
                             Date::fromParts(2030, 7, 31), Date::fromParts(2026, 3, 4, 12, 30, 0)}) {
            const QString text = generalDate(d, p);
            const auto back = parseDate(text, p);
            QVERIFY2(back, qPrintable(text));
            QCOMPARE(back->serial(), d.serial());
        }
    }
};

RLN_TEST_MAIN(TestDateParse)
#include "tst_dateparse.moc"
