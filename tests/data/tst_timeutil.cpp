// The clock and UTC helpers.
#include "data/globals.h"
#include "data/localeprofile.h"
#include "data/timeutil.h"
#include "platform/clock.h"
#include "support/recorders.h"
#include "support/testmain.h"

#include <QFile>
#include <QTest>

using namespace rln;

namespace {
// Sets only the seven date and time fields that the tests compare; each part is narrowed with
// quint16, and nothing else in the record is filled in here.
SYSTEMTIME record(int y, int mo, int d, int h, int mi, int s, int ms)
{
    SYSTEMTIME st;
    st.year = quint16(y); st.month = quint16(mo); st.day = quint16(d);
    st.hour = quint16(h); st.minute = quint16(mi); st.second = quint16(s); st.milliseconds = quint16(ms);
    return st;
}
// Changes the platform's user locale first and then calls LocaleProfile::reset, so the profile the
// code under test reads is not the one built for an earlier test's locale.
void useLocale(const QString& name)
{
    platform::setUserLocaleForTest(QLocale(name));
    LocaleProfile::reset();
}
} // namespace

class TestTimeUtil : public QObject {
    Q_OBJECT

private slots:
    // QtTest calls init before every test function, so each case starts from the state that
    // test::resetState sets up, whatever an earlier case left in the globals.
    void init() { test::resetState(); }

    // Every row expects the trace text as two-digit day and month with "/" and a four-digit year,
    // even for de_DE, whose own short date uses dots. Only the mdy flag decides whether 12 or 13
    // comes first.
    void recordToDateInEitherOrder_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<bool>("mdy");
        QTest::addColumn<QString>("text");
        QTest::newRow("month first") << "en_US" << true << "12/13/2026 17:05:09";
        QTest::newRow("day first") << "en_GB" << false << "13/12/2026 17:05:09";
        QTest::newRow("german") << "de_DE" << false << "13/12/2026 17:05:09";
        QTest::newRow("swedish") << "sv_SE" << false << "13/12/2026 17:05:09";
    }

    void recordToDateInEitherOrder()
    {
        QFETCH(QString, locale);
        QFETCH(bool, mdy);
        QFETCH(QString, text);
        useLocale(locale);
        // The order flag is set by hand next to the locale, so the trace text follows the row's
        // mdy value.
        data::gShortDateMDY = mdy;
        test::TraceCapture trace;
        // The record holds 17:05:09.750, but the Date compares equal at whole seconds; the 750 ms
        // still appear in the second trace line.
        const Date d = SysTimeToDate(record(2026, 12, 13, 17, 5, 9, 750));
        QCOMPARE(d, Date::fromParts(2026, 12, 13, 17, 5, 9)); // the 750 ms are lost
        QVERIFY(trace.contains(QStringLiteral("System Date Time String: ") + text));
        QVERIFY(trace.contains(QStringLiteral("Current local system time: 17:05:09.750")));
    }

    void unreadableRecordGivesTheZeroDate()
    {
        useLocale(QStringLiteral("en_US"));
        data::gShortDateMDY = true;
        // 30 February does not exist, so the conversion gives the zero Date; it neither raises nor
        // carries the day into March.
        QVERIFY(SysTimeToDate(record(2026, 2, 30, 1, 2, 3, 0)).isZero());
    }

    void dateToRecord()
    {
        const Date d = Date::fromParts(2026, 12, 13, 17, 5, 9);
        test::TraceCapture trace;
        // The fraction of a second is passed separately and cut to whole milliseconds: 0.9999
        // gives 999, not 1000 with a carry into the next second. dayOfWeek comes back as 0.
        SYSTEMTIME st = DateToSysTime(d, 0.9999f);
        QCOMPARE(int(st.milliseconds), 999);
        QCOMPARE(int(st.year), 2026);
        QCOMPARE(int(st.hour), 17);
        QCOMPARE(int(st.second), 9);
        QCOMPARE(int(st.dayOfWeek), 0);
        QVERIFY(trace.contains(QStringLiteral("Time from NTP server: 17:05:09.999")));
        st = DateToSysTime(Date::fromParts(2026, 1, 2, 3, 4, 5), 0.0f);
        QCOMPARE(int(st.milliseconds), 0);
        // With a zero fraction the trace prints the hour without a leading zero and the
        // milliseconds as "00", so this trace text has no fixed width.
        QVERIFY(trace.contains(QStringLiteral("Time from NTP server: 3:04:05.00")));
    }

    // The divisor depends on the digit count: 5, 999 and -20 are divided by 1000, while 1234 is
    // divided by 10000 and 12345 by 100000. The sign is kept, and -20 counts as three digits or
    // fewer.
    void msecToFraction()
    {
        QCOMPARE(MsecToFraction(5), 0.005f);
        QCOMPARE(MsecToFraction(999), 0.999f);
        QCOMPARE(MsecToFraction(1234), 0.1234f);
        QCOMPARE(MsecToFraction(12345), 0.12345f);
        QCOMPARE(MsecToFraction(-20), -0.02f);
    }

    void settingTheClockMovesOnlyTheSimulatedClock()
    {
        // Success returns 1. The test expects platform::clock::utcNow to move while the real UTC
        // year stays below 2029, and a simulated clock file to be left behind; 200 ms allows for
        // the time between setting and reading.
        QCOMPARE(SetSysTime(record(2029, 3, 4, 5, 6, 7, 500)), qint32(1));
        const QDateTime utc = platform::clock::utcNow();
        QCOMPARE(utc.date(), QDate(2029, 3, 4));
        QVERIFY(qAbs(utc.time().msecsTo(QTime(5, 6, 7, 500))) < 200);
        QVERIFY(QDateTime::currentDateTimeUtc().date().year() < 2029);
        QVERIFY(QFile::exists(platform::clock::simulatedClockFile()));
    }

    void refusedSettingIsReportedAsFailure()
    {
        test::TraceCapture trace;
        // An impossible date is refused with 0, the error is traced with code 0, and no simulated
        // clock file is written.
        QCOMPARE(SetSysTime(record(2029, 2, 30, 5, 6, 7, 0)), qint32(0));
        QVERIFY(trace.contains(QStringLiteral("Error on SetSystemTime: 0")));
        QVERIFY(!QFile::exists(platform::clock::simulatedClockFile()));
    }

    void utcNowAndItsText()
    {
        QVERIFY(platform::clock::setUtc(QDateTime(QDate(2026, 12, 13), QTime(17, 5, 9), Qt::UTC)));
        useLocale(QStringLiteral("de_DE"));
        data::gShortDateMDY = false;
        // utc_now reads the simulated UTC clock that was set above.
        const Date u = utc_now();
        QCOMPARE(u.year(), 2026);
        QCOMPARE(u.hour(), 17);
        // The 17 characters are yy-MM-dd HH:mm:ss with dashes, even under de_DE with day-first
        // order. The seconds are not compared because the clock keeps running after it is set.
        const QString text = utc_time_text();
        QCOMPARE(text.size(), 17);
        QVERIFY(text.startsWith(QStringLiteral("26-12-13 17:05:")));
    }

    void fractionOfTheSecond()
    {
        const float f = GetFracSecond();
        // The value depends on the moment of the call, so only the range [0, 1) is checked.
        QVERIFY(f >= 0.0f && f < 1.0f);
    }

    // Each locale sets exactly one of m, d and y: the field that comes first in its short date
    // pattern, which is the locale's own pattern (dots for de_DE, ISO order for sv_SE).
    void shortDateOrders_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<bool>("m");
        QTest::addColumn<bool>("d");
        QTest::addColumn<bool>("y");
        QTest::addColumn<QString>("pattern");
        QTest::newRow("en_US") << "en_US" << true << false << false << "M/d/yyyy";
        QTest::newRow("en_GB") << "en_GB" << false << true << false << "dd/MM/yyyy";
        QTest::newRow("de_DE") << "de_DE" << false << true << false << "dd.MM.yyyy";
        QTest::newRow("sv_SE") << "sv_SE" << false << false << true << "yyyy-MM-dd";
    }

    void shortDateOrders()
    {
        QFETCH(QString, locale);
        QFETCH(bool, m);
        QFETCH(bool, d);
        QFETCH(bool, y);
        QFETCH(QString, pattern);
        useLocale(locale);
        bool mf = false, df = false, yf = false;
        // The three flags are output parameters and start false, so a flag the call does not set
        // reads false. The LOCALE_SSHORTDATE lookup must return the same pattern.
        QCOMPARE(GetShortDateFormat(mf, df, yf, QStringLiteral("USER")), pattern);
        QCOMPARE(mf, m);
        QCOMPARE(df, d);
        QCOMPARE(yf, y);
        QCOMPARE(GetLocaleString(LOCALE_USER_DEFAULT, LOCALE_SSHORTDATE), pattern);
    }

    // The texts must match exactly, including a leading-blank count that differs by code (none for
    // 0, five for 5, four for 7, two for 8). An unlisted code such as 12 gives the number, one
    // blank and "UNKNOWN CODE.".
    void socketStateTexts()
    {
        QCOMPARE(winsock_state_text(0), QStringLiteral("0   Default. Closed"));
        QCOMPARE(winsock_state_text(5), QStringLiteral("     5   Host resolved"));
        QCOMPARE(winsock_state_text(7), QStringLiteral("    7   Connected"));
        QCOMPARE(winsock_state_text(8), QStringLiteral("  8   Peer is closing the connection"));
        QCOMPARE(winsock_state_text(12), QStringLiteral("12 UNKNOWN CODE."));
    }
};

RLN_TEST_MAIN(TestTimeUtil)
#include "tst_timeutil.moc"
