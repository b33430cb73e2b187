// The text time formats: NIST daytime and own time lines, ACTS lines,
// Daytime lines, and the user time-format parser.
#include "data/dateparse.h"
#include "data/localeprofile.h"
#include "support/recorders.h"
#include "support/testmain.h"
#include "timeproto/customformat.h"
#include "timetest.h"

#include <QTest>

using namespace rln;
using test::Interpreter;

class TestTextFormats : public QObject {
    Q_OBJECT

private slots:
    // Runs before each test, resetting shared state and fixing the clock and locale that the
    // expected texts depend on.
    void init()
    {
        test::resetState();
        // The clock stands still while a reply is handled, however loaded the machine.
        platform::clock::setVirtualTime(true);
        // The expected date texts, such as "12/13/2026" and "Dec 13, 2026", assume US month-first
        // order.
        platform::setUserLocaleForTest(QLocale(QStringLiteral("en_US")));
        // The profile is reset after the locale change so that it follows the new locale.
        LocaleProfile::reset();
    }

    // ---- NIST and own time lines ----

    void nistLine_data()
    {
        // Columns hold the parse result and the expected value of each NIST field after parsing.
        QTest::addColumn<QString>("line");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("date");
        QTest::addColumn<QString>("time");
        QTest::addColumn<int>("julian");
        QTest::addColumn<int>("dst");
        QTest::addColumn<int>("health");
        QTest::addColumn<double>("advance");
        QTest::addColumn<QString>("misc");
        QTest::addColumn<double>("frac");
        QTest::addColumn<QString>("cmd");

        // Fields not written keep the preset values: date "old", time "old",
        // Julian 7, DST 7, health 7, advance 7, misc "old", fraction 0.25.
        QTest::newRow("full NIST line") << "52986 03-12-13 17:30:00 00 0 0 50.0 UTC(NIST) *" << true << "03-12-13"
                                        << "17:30:00" << 52986 << 0 << 0 << 50.0 << "UTC(NIST)" << 0.5 << "";
        // The DST value 50 and health value 2 are kept exactly as sent.
        QTest::newRow("daylight and unhealthy") << "52986 03-07-13 17:30:00 50 0 2 50.0 UTC(NIST) *" << true << "03-07-13"
                                                << "17:30:00" << 52986 << 50 << 2 << 50.0 << "UTC(NIST)" << 0.5 << "";
        // Without a leading Julian Day, the field is written as 0 rather than keeping the preset
        // 7.
        QTest::newRow("no Julian Day") << "03-12-13 17:30:00 00 0 0 50.0 UTC(NIST) *" << true << "03-12-13" << "17:30:00"
                                       << 0 << 0 << 0 << 50.0 << "UTC(NIST)" << 0.5 << "";
        // A '#' end marker is accepted like '*'.
        QTest::newRow("hash marker, no Julian Day") << "03-12-13 17:30:00 00 0 0 50.0 UTC(NIST) #" << true << "03-12-13"
                                                    << "17:30:00" << 0 << 0 << 0 << 50.0 << "UTC(NIST)" << 0.5 << "";
        // A line cut after the time still parses: the Julian Day is written and the rest keep
        // their presets, except the fraction, which becomes 0.5.
        QTest::newRow("cut after the time") << "52986 03-12-13 17:30:00" << true << "03-12-13" << "17:30:00" << 52986 << 7
                                            << 7 << 7.0 << "old" << 0.5 << "";
        // With a prefix word, Julian Day, DST and misc keep their presets, health and advance are
        // zeroed, and ".345" becomes the fraction.
        QTest::newRow("Server: with fraction") << "Server: 02-12-13 10:11:12.345" << true << "02-12-13" << "10:11:12" << 7
                                               << 7 << 0 << 0.0 << "old" << 0.345 << "";
        // This prefix word is handled like "Server:", and ".5" becomes the fraction.
        QTest::newRow("quorlinsoft:") << "quorlinsoft: 02-12-13 10:11:12.5" << true << "02-12-13" << "10:11:12" << 7 << 7
                                      << 0 << 0.0 << "old" << 0.5 << "";
        // Without a fraction in the line, the preset 0.25 survives.
        QTest::newRow("OK-T without fraction") << "OK-T 02-12-13 10:11:12" << true << "02-12-13" << "10:11:12" << 7 << 7
                                               << 0 << 0.0 << "old" << 0.25 << "";
        // A two-digit ".05" reads as 0.05.
        QTest::newRow("OK-S with fraction") << "OK-S 26-12-13 10:11:12.05" << true << "26-12-13" << "10:11:12" << 7 << 7
                                            << 0 << 0.0 << "old" << 0.05 << "";
        // After a request prefix the trailing number is in milliseconds, so 1345 gives 1.345, and
        // the command letter is kept.
        QTest::newRow("S+ request") << "S+ 02-12-13 10:11:12 1345" << true << "02-12-13" << "10:11:12" << 7 << 7 << 0
                                    << 0.0 << "old" << 1.345 << "S";
        // The same rule turns 250 into 0.25, with command "F".
        QTest::newRow("F+ request") << "F+ 02-12-13 10:11:12 250" << true << "02-12-13" << "10:11:12" << 7 << 7 << 0
                                    << 0.0 << "old" << 0.25 << "F";
        // An unknown leading word fails the parse and writes no field.
        QTest::newRow("other word rejected") << "Hello 02-12-13 10:11:12" << false << "old" << "old" << 7 << 7 << 7 << 7.0
                                             << "old" << 0.25 << "";
        // An empty line fails in the same way, leaving every preset untouched.
        QTest::newRow("empty line") << "" << false << "old" << "old" << 7 << 7 << 7 << 7.0 << "old" << 0.25 << "";
        // A Julian Day too large to hold is skipped, keeping the preset 7, while the rest of the
        // line still parses.
        QTest::newRow("Julian Day too large is skipped") << "99999999999 03-12-13 17:30:00 00 0 0 50.0 X *" << true
                                                         << "03-12-13" << "17:30:00" << 7 << 0 << 0 << 50.0 << "X" << 0.5 << "";
    }

    void nistLine()
    {
        QFETCH(QString, line);
        QFETCH(bool, ok);
        // A fresh interpreter gets a distinct preset in every field, so the expected columns can
        // tell written fields from untouched ones.
        Interpreter t;
        t.setNISTDate(QStringLiteral("old"));
        t.setNISTTime(QStringLiteral("old"));
        t.setNISTJulianDays(7);
        t.setNISTDST(7);
        t.setNISTServerHealth(7);
        t.setNISTAdvance(7);
        t.setNISTMisc(QStringLiteral("old"));
        t.setNISTSecFrac(0.25f);
        // The boolean result is checked first; each field is then compared with its column,
        // whatever the result.
        QCOMPARE(t.NIST_parse_string(line), ok);
        QTEST(t.NISTDate(), "date");
        QTEST(t.NISTTime(), "time");
        QTEST(int(t.NISTJulianDays()), "julian");
        QTEST(int(t.NISTDST()), "dst");
        QTEST(int(t.NISTServerHealth()), "health");
        QFETCH(double, advance);
        QCOMPARE(double(t.NISTAdvance()), advance);
        QTEST(t.NISTMisc(), "misc");
        QFETCH(double, frac);
        // The fraction is a float, so it is compared within 1e-6.
        QVERIFY2(std::abs(double(t.NISTSecFrac()) - frac) < 1e-6, qPrintable(QString::number(t.NISTSecFrac())));
        QTEST(t.OmnCmd(), "cmd");
    }

    // Parsing a second line with no command must clear the command left by the first.
    void laterLineDoesNotKeepAnOldCommand()
    {
        Interpreter t;
        QVERIFY(t.NIST_parse_string(QStringLiteral("F+ 02-12-13 10:11:12 250")));
        QCOMPARE(t.OmnCmd(), QStringLiteral("F"));
        QVERIFY(t.NIST_parse_string(QStringLiteral("OK-T 02-12-13 10:11:12.5")));
        QCOMPARE(t.OmnCmd(), QString());
        QCOMPARE(t.NISTSecFrac(), 0.5f);
    }

    // Rows probe the health and advance limits: advance 1000 passes, 1000.1 fails, and any nonzero
    // health fails.
    void serverCheck_data()
    {
        QTest::addColumn<int>("health");
        QTest::addColumn<float>("advance");
        QTest::addColumn<bool>("healthy");
        QTest::newRow("healthy") << 0 << 50.0f << true;
        QTest::newRow("1000 passes") << 0 << 1000.0f << true;
        QTest::newRow("1000.1 fails") << 0 << 1000.1f << false;
        QTest::newRow("health 1 fails") << 1 << 0.0f << false;
    }

    void serverCheck()
    {
        QFETCH(int, health);
        QFETCH(float, advance);
        Interpreter t;
        t.setNISTServerHealth(qint16(health));
        t.setNISTAdvance(advance);
        QTEST(t.NIST_check_server(), "healthy");
    }

    // The same advance limit applies when the advance comes from parsed text.
    void nistLineFromText()
    {
        Interpreter t;
        QVERIFY(t.NIST_parse_string(QStringLiteral("52986 03-12-13 17:30:00 00 0 0 1000.1 UTC(NIST) *")));
        QVERIFY(!t.NIST_check_server());
    }

    // With gDebug on, each field is traced with its index between underscores. A two-field line
    // still parses but also logs a parse error.
    void traceShowsFieldsAndParseErrors()
    {
        test::TraceCapture trace;
        data::gDebug = true;
        Interpreter t;
        QVERIFY(t.NIST_parse_string(QStringLiteral("52986 03-12-13")));
        QVERIFY(trace.contains(QStringLiteral("[0]_52986_ [1]_03-12-13_ _")));
        QVERIFY(trace.contains(QStringLiteral("parse error of NIST string")));
    }

    // ---- ACTS ----

    void actsLine_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<int>("julian");
        QTest::addColumn<int>("health");
        QTest::addColumn<double>("advance");
        QTest::addColumn<QString>("misc");
        // In an ACTS line the DUT1 value "+.3" sits between health and advance, so health reads 0
        // and "045.0" gives an advance of 45.
        QTest::newRow("ACTS line") << "52986 03-12-13 17:30:00 50 0 +.3 045.0 UTC(NIST) *" << true << 52986 << 0 << 45.0
                                   << "UTC(NIST)";
        // A DUT1 of "+1.0" must not be taken as the health field.
        QTest::newRow("DUT1 is not health") << "52986 03-12-13 17:30:00 50 0 +1.0 045.0 UTC(NIST) *" << true << 52986 << 0
                                            << 45.0 << "UTC(NIST)";
        QTest::newRow("no Julian Day") << "03-12-13 17:30:00 50 0 +.3 045.0 UTC(NIST) *" << true << 0 << 0 << 45.0
                                       << "UTC(NIST)";
        // The "Server:" prefix replaces the Julian Day, which keeps its preset 7.
        QTest::newRow("Server:") << "Server: 03-12-13 17:30:00 50 0 +.3 045.0 UTC(NIST)" << true << 7 << 0 << 45.0
                                 << "UTC(NIST)";
        // A line cut before DUT1 still parses; advance and misc keep their presets.
        QTest::newRow("cut short before DUT1") << "52986 03-12-13 17:30:00 50 0" << true << 52986 << 0 << 7.0 << "old";
        // ACTS parsing refuses the "OK-T" word.
        QTest::newRow("word rejected") << "OK-T 03-12-13 17:30:00" << false << 7 << 7 << 7.0 << "old";
    }

    void actsLine()
    {
        QFETCH(QString, line);
        // The fraction preset is set below so the last check can show that ACTS parsing leaves it
        // alone.
        Interpreter t;
        t.setNISTJulianDays(7);
        t.setNISTServerHealth(7);
        t.setNISTAdvance(7);
        t.setNISTMisc(QStringLiteral("old"));
        t.setNISTSecFrac(0.25f);
        QTEST(t.ACTS_parse_string(line), "ok");
        QTEST(int(t.NISTJulianDays()), "julian");
        QTEST(int(t.NISTServerHealth()), "health");
        QFETCH(double, advance);
        QCOMPARE(double(t.NISTAdvance()), advance);
        QTEST(t.NISTMisc(), "misc");
        QCOMPARE(t.NISTSecFrac(), 0.25f); // the ACTS line has no fraction
    }

    // ---- Daytime ----

    void daytimeLine_data()
    {
        // The month abbreviation is taken when the data is built, because an unknown month name
        // falls back to the current month.
        const QString thisMonth = formatDate(today(), QStringLiteral("mmm"));
        QTest::addColumn<QString>("line");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("date");
        QTest::addColumn<QString>("time");
        // The date is rewritten as "Dec 13, 2003", without the weekday.
        QTest::newRow("RFC 867 line") << "Sat Dec 13 17:30:00 2003" << true << "Dec 13, 2003" << "17:30:00";
        // Two blanks before a one-digit day still give day 6.
        QTest::newRow("one-digit day after two blanks") << "Sat Dec  6 17:30:00 2003" << true << "Dec 6, 2003" << "17:30:00";
        // A zone word before the year is passed over.
        QTest::newRow("zone word before the year") << "Sat Dec 13 17:30:00 UTC 2003" << true << "Dec 13, 2003"
                                                   << "17:30:00";
        // A five-digit year is cut to its first four digits: 20021 becomes 2002.
        QTest::newRow("five-digit year cut") << "Fri Dec 13 17:30:00 20021" << true << "Dec 13, 2002" << "17:30:00";
        // The trailing CR LF does not break the parse.
        QTest::newRow("line end kept by the reader") << "Sat Dec 13 17:30:00 2003\r\n" << true << "Dec 13, 2003"
                                                     << "17:30:00";
        // For an unknown month the date text comes out in day, month, year order.
        QTest::newRow("unknown month: this month") << "Sat Xyz 13 17:30:00 2003" << true
                                                   << "13 " + thisMonth + " 2003" << "17:30:00";
        // Text with no date fails and leaves both presets as "old".
        QTest::newRow("no date") << "garbage" << false << "old" << "old";
    }

    void daytimeLine()
    {
        QFETCH(QString, line);
        // Date and time are preset to "old" below so that a failed parse shows them unchanged.
        Interpreter t;
        t.setNISTDate(QStringLiteral("old"));
        t.setNISTTime(QStringLiteral("old"));
        QTEST(t.Daytime_parse_string(line), "ok");
        QTEST(t.NISTDate(), "date");
        QTEST(t.NISTTime(), "time");
        // Only after a successful parse must the fraction be 0.5.
        if (t.NISTDate() != QLatin1String("old"))
            QCOMPARE(t.NISTSecFrac(), 0.5f);
    }

    // ---- user time formats ----

    void customFormat_data()
    {
        // Taken at data time, because a format without a date fills it in from today.
        const Date now = today();
        QTest::addColumn<QString>("format");
        QTest::addColumn<QString>("reply");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("dateText");
        QTest::addColumn<QString>("timeText");
        // Day and month names are read from the reply. The time text keeps the AM/PM marker.
        QTest::newRow("names and AM/PM") << "dddd, mmmm d, yyyy h:Nn:Ss AM/PM" << "Saturday, December 13, 2026 5:05:09 PM"
                                         << true << "December 13, 2026" << "5:05:09 PM";
        // A numeric date comes back month first under en_US. Without AM/PM, the time text ends in
        // a space.
        QTest::newRow("numeric date, month first") << "dd.mm.yyyy Hh:Nn:Ss" << "13.12.2026 17:05:09" << true
                                                   << "12/13/2026" << "17:05:09 ";
        // An extra element in the reply fails the parse and empties both texts.
        QTest::newRow("one element more") << "dd.mm.yyyy Hh:Nn:Ss" << "13.12.2026 17:05:09 UTC" << false << "" << "";
        // "H" without "Hh" is a bad format and fails the parse.
        QTest::newRow("H without Hh is a bad format") << "dd.mm.yyyy H:Nn:Ss" << "13.12.2026 17:05:09" << false << ""
                                                      << "";
        // An upper-case "SS" is not read as the second, so this format fails.
        QTest::newRow("SS is not the second") << "dd.mm.yyyy Hh:Nn:SS" << "13.12.2026 17:05:09" << false << "" << "";
        // An AM/PM marker directly followed by a literal comma must still match.
        QTest::newRow("marker before a literal") << "mmm dd yyyy Hh:Nn:Ss AM/PM," << "Dec 13 2026 05:05:09 PM," << true
                                                 << "Dec 13, 2026" << "05:05:09 PM";
        // With no date in the format, today's date is used.
        QTest::newRow("missing date from today") << "Hh:Nn:Ss" << "17:05:09" << true
                                                 << formatDate(now, QStringLiteral("mmm")) + " " + QString::number(now.day())
                + ", " + QString::number(now.year())
                                                 << "17:05:09 ";
        // A format with no time fails.
        QTest::newRow("no time fails") << "dd mmm yyyy" << "13 Dec 2026" << false << "" << "";
        // A "yy" element left empty in the reply (two blanks) is skipped.
        QTest::newRow("empty element skipped") << "dd mmm yy yyyy Hh:Nn:Ss" << "13 Dec  2026 17:05:09" << true
                                               << "Dec 13, 2026" << "17:05:09 ";
        // An upper-case month is kept as sent, and the trailing CR LF is tolerated.
        QTest::newRow("xinetd daytime") << "dd mmm yyyy Hh:Nn:Ss UTC" << "14 DEC 2026 08:09:35 UTC\r\n" << true
                                        << "DEC 14, 2026" << "08:09:35 ";
        // A backslash makes "d" a literal that must match the reply.
        QTest::newRow("escaped token letter") << "\\d=dd mmm yyyy Hh:Nn:Ss" << "d=13 Dec 2026 17:05:09" << true
                                              << "Dec 13, 2026" << "17:05:09 ";
        // A two-digit year stays two digits in the date text.
        QTest::newRow("two-digit year") << "dd/mm/yy Hh:Nn:Ss" << "13/12/26 17:05:09" << true << "12/13/26"
                                        << "17:05:09 ";
        // 31 February fails, even though every element matches.
        QTest::newRow("invalid day") << "dd.mm.yyyy Hh:Nn:Ss" << "31.02.2026 17:05:09" << false << "" << "";
    }

    void customFormat()
    {
        QFETCH(QString, format);
        QFETCH(QString, reply);
        // Both texts are preset to "x", so a failure is shown to empty them.
        QString dateText = QStringLiteral("x"), timeText = QStringLiteral("x");
        QTEST(Custom_parse_string(reply, format, dateText, timeText), "ok");
        QTEST(dateText, "dateText");
        QTEST(timeText, "timeText");
        QFETCH(bool, ok);
        // On success, the joined date and time text must be accepted by isDate.
        if (ok)
            QVERIFY(isDate(dateText + QLatin1Char(' ') + timeText));
    }

    void customNumericDateReadsBackInADayFirstLocale()
    {
        // A day-first user must get the 5th of June back, not the 6th of May.
        platform::setUserLocaleForTest(QLocale(QStringLiteral("de_DE")));
        // The profile must be reset again to pick up the German locale.
        LocaleProfile::reset();
        QString dateText, timeText;
        QVERIFY(Custom_parse_string(QStringLiteral("05.06.2026 10:00:00"), QStringLiteral("dd.mm.yyyy Hh:Nn:Ss"), dateText,
                                    timeText));
        // Reading the text back under the same locale must give the date that was sent.
        const auto d = parseDate(dateText + QLatin1Char(' ') + timeText);
        QVERIFY(d);
        QCOMPARE(d->toQDate(), QDate(2026, 6, 5));
    }

    void chunkHelpers()
    {
        // The delimiter position for "h:Nn:Ss" is 2; formats without a delimiter, such as "dddd"
        // and "x", give 0.
        QCOMPARE(find_format_delimiter(QStringLiteral("h:Nn:Ss")), qint16(2));
        QCOMPARE(find_format_delimiter(QStringLiteral("dddd")), qint16(0));
        QCOMPARE(find_format_delimiter(QStringLiteral("x")), qint16(0));
        // A backslash and an upper-case "D" are not format characters, while "N" is.
        QVERIFY(!is_format_char(QLatin1Char('\\')));
        QVERIFY(!is_format_char(QLatin1Char('D')));
        QVERIFY(is_format_char(QLatin1Char('N')));

        // A run token whose delimiter the reply lacks gives no value.
        QString R = QStringLiteral("17-05"), F = QStringLiteral("h:Nn"), value, token;
        QVERIFY(!get_format_chunk(R, F, value, token));
        QVERIFY(value.isEmpty());
        // A fixed token consumes its width of the reply and its length of the format.
        R = QStringLiteral("PM,");
        F = QStringLiteral("AM/PM,");
        QVERIFY(get_format_chunk(R, F, value, token));
        QCOMPARE(value, QStringLiteral("PM"));
        QCOMPARE(token, QStringLiteral("AM/PM"));
        QCOMPARE(R, QStringLiteral(","));
        QCOMPARE(F, QStringLiteral(","));
    }
};

RLN_TEST_MAIN(TestTextFormats)
#include "tst_textformats.moc"
