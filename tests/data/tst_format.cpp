// Formatting numbers and dates with the patterns the code quotes, under the
// locales the program meets.
#include "data/format.h"
#include "support/testmain.h"

#include <QTest>

using namespace rln;

namespace {
LocaleProfile profile(const QString& name) { return LocaleProfile::fromLocale(QLocale(name)); }
const Date kSample = Date::fromParts(2026, 12, 13, 17, 5, 9); // a Sunday
} // namespace

class TestFormat : public QObject {
    Q_OBJECT

private slots:
    void init() { test::resetState(); }

    void numbers_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<QString>("text");
        QTest::newRow("seconds waited") << "en_US" << 1.2345 << "0.000" << "1.235";
        QTest::newRow("seconds waited, de") << "de_DE" << 1.2345 << "0.000" << "1,235";
        QTest::newRow("seconds waited, sv") << "sv_SE" << 0.0354 << "0.000" << "0,035";
        QTest::newRow("under one") << "en_US" << 0.0 << "0.000" << "0.000";
        QTest::newRow("milliseconds padded") << "en_US" << 7.0 << "0000" << "0007";
        QTest::newRow("milliseconds longer") << "en_US" << 12345.0 << "0000" << "12345";
        QTest::newRow("two digits") << "en_US" << 5.0 << "0#" << "05";
        QTest::newRow("two digits kept") << "en_US" << 42.0 << "0#" << "42";
        QTest::newRow("three digits") << "en_US" << 12.0 << "00#" << "012";
        QTest::newRow("fraction only") << "en_US" << 0.75 << ".###" << ".75";
        QTest::newRow("fraction small") << "en_US" << 0.005 << ".###" << ".005";
        QTest::newRow("fraction zero") << "en_US" << 0.0 << ".###" << ".";
        QTest::newRow("fraction de") << "de_DE" << 0.5 << ".###" << ",5";
        QTest::newRow("half away from zero") << "en_US" << 2.5 << "0" << "3";
        QTest::newRow("negative half") << "en_US" << -2.5 << "0" << "-3";
        QTest::newRow("decimal reading") << "en_US" << 2.675 << "0.00" << "2.68";
        QTest::newRow("hours") << "en_US" << 1.5 << "0.00" << "1.50";
        QTest::newRow("carry") << "en_US" << 9.9996 << "0.000" << "10.000";
        QTest::newRow("groups") << "en_US" << 1234567.891 << "#,##0.00" << "1,234,567.89";
        QTest::newRow("groups de") << "de_DE" << 1234567.891 << "#,##0.00" << "1.234.567,89";
        QTest::newRow("negative section") << "en_US" << -5.0 << "0;(0)" << "(5)";
        QTest::newRow("zero section") << "en_US" << 0.0 << "0;(0);zero" << "zero";
        QTest::newRow("percent") << "en_US" << 0.5 << "0%" << "50%";
        QTest::newRow("literal text") << "en_US" << 3.0 << "0 \"sec\"" << "3 sec";
        QTest::newRow("tiny negative shows no sign") << "en_US" << -0.0001 << "0.00" << "0.00";
        QTest::newRow("scientific") << "en_US" << 12345.0 << "0.00E+00" << "1.23E+04";
        QTest::newRow("general number") << "de_DE" << 0.25 << "General Number" << "0,25";
    }

    void numbers()
    {
        QFETCH(QString, locale);
        QFETCH(double, value);
        QFETCH(QString, pattern);
        QFETCH(QString, text);
        QCOMPARE(formatNumber(value, pattern, profile(locale)), text);
    }

    void dates_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<QString>("text");
        QTest::newRow("log time") << "en_US" << "yy-mm-dd hh:nn:ss" << "26-12-13 17:05:09";
        QTest::newRow("log time day first") << "en_GB" << "yy-dd-mm hh:nn:ss" << "26-13-12 17:05:09";
        QTest::newRow("trace prefix") << "de_DE" << "mm-dd hh:nn:ss" << "12-13 17:05:09";
        QTest::newRow("display") << "en_US" << "mm-dd-yy hh:nn" << "12-13-26 17:05";
        QTest::newRow("upper case letters") << "en_US" << "YYYY-MM-DD HH:NN:SS" << "2026-12-13 17:05:09";
        QTest::newRow("minutes after hours") << "en_US" << "h:m:s" << "17:5:9";
        QTest::newRow("twelve hours") << "en_US" << "hh:nn AM/PM" << "05:05 PM";
        QTest::newRow("lower am/pm") << "en_US" << "h:nn am/pm" << "5:05 pm";
        QTest::newRow("date separator of the locale") << "de_DE" << "m/d/yy" << "12.13.26";
        QTest::newRow("date separator en") << "en_US" << "m/d/yy" << "12/13/26";
        QTest::newRow("names") << "en_US" << "ddd mmm dd hh:nn:ss yyyy" << "Sun Dec 13 17:05:09 2026";
        QTest::newRow("names de") << "de_DE" << "dddd, d. mmmm yyyy" << "Sonntag, 13. Dezember 2026";
        QTest::newRow("escaped and quoted") << "en_US" << "\\d \"at\" hh" << "d at 17";
        QTest::newRow("general en_US") << "en_US" << "General Date" << "12/13/2026 5:05:09 PM";
        QTest::newRow("general en_GB") << "en_GB" << "General Date" << "13/12/2026 17:05:09";
        // The zone and its brackets are left out.
        QTest::newRow("general es_ES") << "es_ES" << "General Date" << "13/12/2026 17:05:09";
        QTest::newRow("general de_DE") << "de_DE" << "General Date" << "13.12.2026 17:05:09";
        QTest::newRow("general sv_SE") << "sv_SE" << "General Date" << "2026-12-13 17:05:09";
        QTest::newRow("short date sv") << "sv_SE" << "Short Date" << "2026-12-13";
        QTest::newRow("long time en") << "en_US" << "Long Time" << "5:05:09 PM";
        QTest::newRow("day of week and quarter") << "en_US" << "w q" << "1 4";
    }

    void dates()
    {
        QFETCH(QString, locale);
        QFETCH(QString, pattern);
        QFETCH(QString, text);
        QCOMPARE(formatDate(kSample, pattern, profile(locale)), text);
    }

    void generalDateLeavesOutEmptyParts()
    {
        const LocaleProfile us = profile(QStringLiteral("en_US"));
        QCOMPARE(generalDate(Date::fromParts(2026, 12, 13), us), QStringLiteral("12/13/2026"));
        QCOMPARE(generalDate(kSample.timePart(), us), QStringLiteral("5:05:09 PM"));
        QCOMPARE(generalDate(Date(), profile(QStringLiteral("de_DE"))), QStringLiteral("00:00:00"));
    }

    void midnightAndNoonInTwelveHours()
    {
        const LocaleProfile us = profile(QStringLiteral("en_US"));
        QCOMPARE(formatDate(Date::fromParts(2026, 1, 1, 0, 0, 1), QStringLiteral("h:nn:ss AM/PM"), us),
                 QStringLiteral("12:00:01 AM"));
        QCOMPARE(formatDate(Date::fromParts(2026, 1, 1, 12, 0, 1), QStringLiteral("h:nn:ss AM/PM"), us),
                 QStringLiteral("12:00:01 PM"));
    }

    // A kept date text follows the date, the pattern and the date conventions
    // in force: a poll's rows and log lines must not show a stale one.
    void keptDateTextFollowsItsInputs()
    {
        DateTextMemo memo;
        LocaleProfile::setCurrent(profile(QStringLiteral("en_US")));
        QCOMPARE(memo.text(kSample, QString()), QStringLiteral("12/13/2026 5:05:09 PM"));
        QCOMPARE(memo.text(kSample, QString()), QStringLiteral("12/13/2026 5:05:09 PM"));
        QCOMPARE(memo.text(kSample.timePart(), QString()), QStringLiteral("5:05:09 PM"));
        QCOMPARE(memo.text(kSample, QStringLiteral("yy-mm-dd hh:nn:ss")), QStringLiteral("26-12-13 17:05:09"));
        QCOMPARE(memo.text(kSample, QStringLiteral("m/d/yy")), QStringLiteral("12/13/26"));
        LocaleProfile::setCurrent(profile(QStringLiteral("de_DE")));
        QCOMPARE(memo.text(kSample, QStringLiteral("m/d/yy")), QStringLiteral("12.13.26"));
        QCOMPARE(memo.text(kSample, QString()), QStringLiteral("13.12.2026 17:05:09"));
    }
};

RLN_TEST_MAIN(TestFormat)
#include "tst_format.moc"
