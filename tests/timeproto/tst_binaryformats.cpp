// The binary time formats: second counts since 1900 and Date values, the
// SNTP packet, the Time protocol's reply, and the 2036 limit of the count.
#include "data/dateparse.h"
#include "data/localeprofile.h"
#include "support/recorders.h"
#include "support/testmain.h"
#include "timetest.h"

#include <QTest>

using namespace rln;
using test::Interpreter;

namespace {
// Builds a byte array from small integers, one byte per value, so rows can spell out big-endian
// counts such as {0xC1, 0xA0, 0xD5, 0xE0} directly; values above 255 keep only their low byte
// through the char conversion.
QByteArray bytes(std::initializer_list<int> values)
{
    QByteArray b;
    for (int v : values)
        b.append(char(v));
    return b;
}

// Date::fromParts turns these calendar fields into a Date; the rows below use its serial() as the
// input of date_to_byte.
Date dateOf(int y, int mo, int d, int h, int mi, int s) { return Date::fromParts(y, mo, d, h, mi, s); }

// A packet with the given transmit seconds, fraction bytes and first byte.
QByteArray packet(const QByteArray& seconds, const QByteArray& fraction, quint8 byte0 = 0x1C)
{
    // A 48-byte SNTP packet of zeros. Under the SNTP layout the transmit timestamp starts at byte
    // 40: four bytes of whole seconds at 40 to 43, then the fraction from 44.
    QByteArray p(48, '\0');
    // The default 0x1C is version 3 with mode 4, a server reply, in the SNTP first byte (2 bits
    // leap indicator, 3 bits version, 3 bits mode).
    p[0] = char(byte0);
    p.replace(40, 4, seconds);
    // Only fraction.size() bytes are replaced, so a two-byte fraction leaves bytes 46 and 47 zero.
    p.replace(44, fraction.size(), fraction);
    return p;
}
} // namespace

class TestBinaryFormats : public QObject {
    Q_OBJECT

private slots:
    // Runs before every test function, so no test sees the locale, profile or trace state of the
    // one before it.
    void init()
    {
        test::resetState();
        // The clock stands still while a reply is handled, however loaded the machine.
        platform::clock::setVirtualTime(true);
        // The locale is set before the profile reset, the same order
        // sntpDateTextReadsBackInEveryLocale uses when it switches locale.
        platform::setUserLocaleForTest(QLocale(QStringLiteral("en_US")));
        LocaleProfile::reset();
    }

    void secondsToDate_data()
    {
        QTest::addColumn<QByteArray>("seconds");
        QTest::addColumn<QDateTime>("expected");
        // A count of zero is the first second of 1900, so the count is the number of seconds since
        // 1900-01-01 00:00:00.
        QTest::newRow("era start") << bytes({0, 0, 0, 0}) << test::utc(1900, 1, 1, 0, 0, 0);
        QTest::newRow("1999") << bytes({0xBA, 0x3D, 0x0F, 0x00}) << test::utc(1999, 1, 5, 22, 21, 52);
        QTest::newRow("2002") << bytes({0xC1, 0xA0, 0xD5, 0xE0}) << test::utc(2002, 12, 10, 21, 6, 40);
        // The largest 32-bit count, 2^32 - 1 seconds, is the last time the four bytes can hold.
        QTest::newRow("last second of the count") << bytes({0xFF, 0xFF, 0xFF, 0xFF}) << test::utc(2036, 2, 7, 6, 28, 15);
        // Only the first four bytes are read; the round trip in secondsToDate therefore compares
        // with seconds.left(4).
        QTest::newRow("extra bytes ignored") << bytes({0xC1, 0xA0, 0xD5, 0xE0, 0x12, 0x34}) << test::utc(2002, 12, 10, 21, 6, 40);
    }

    void secondsToDate()
    {
        QFETCH(QByteArray, seconds);
        QFETCH(QDateTime, expected);
        Interpreter t;
        const Date d = t.byte_to_date(seconds);
        // The Date carries the UTC fields as they stand. Its QDateTime is compared with a
        // local-time value built from the same date and time, not with the UTC instant.
        QCOMPARE(d.toDateTime(), QDateTime(expected.date(), expected.time(), Qt::LocalTime));
        // And back again, wherever the count allows it.
        QCOMPARE(t.date_to_byte(d), seconds.left(4));
    }

    void shortArrayIsTheZeroDate()
    {
        test::TraceCapture trace;
        data::gDebug = true;
        Interpreter t;
        // With fewer than four bytes there is no count to read: the result is the default Date,
        // and the error goes to the trace only because gDebug was set on the line before.
        QCOMPARE(t.byte_to_date(bytes({1, 2, 3})), Date());
        QVERIFY(trace.contains(QStringLiteral("byte_to_date: array error")));
    }

    void dateToSeconds_data()
    {
        QTest::addColumn<double>("serial");
        QTest::addColumn<QByteArray>("expected");
        // Date serials count days, and serial 2.0 is 1900-01-01 00:00, the start of the count, so
        // it encodes as four zero bytes.
        QTest::newRow("Date 2 is 1900-01-01") << 2.0 << bytes({0, 0, 0, 0});
        QTest::newRow("2002-12-10 21:06:40") << dateOf(2002, 12, 10, 21, 6, 40).serial() << bytes({0xC1, 0xA0, 0xD5, 0xE0});
        // Half a second rounds to the even whole second.
        QTest::newRow("40.5 s to 40") << dateOf(2002, 12, 10, 21, 6, 40).serial() + 0.5 / 86400.0
                                      << bytes({0xC1, 0xA0, 0xD5, 0xE0});
        // Here half way between 41 and 42 goes up to 42, the even one: the last byte becomes 0xE0
        // + 2 = 0xE2. The two rows together show rounding to even, not always up or always down.
        QTest::newRow("41.5 s to 42") << dateOf(2002, 12, 10, 21, 6, 41).serial() + 0.5 / 86400.0
                                      << bytes({0xC1, 0xA0, 0xD5, 0xE2});
        QTest::newRow("2036-02-07 06:28:15") << dateOf(2036, 2, 7, 6, 28, 15).serial() << bytes({0xFF, 0xFF, 0xFF, 0xFF});
    }

    void dateToSeconds()
    {
        QFETCH(double, serial);
        Interpreter t;
        // QTEST fetches the "expected" column and compares it with the four bytes returned.
        QTEST(t.date_to_byte(Date(serial)), "expected");
    }

    void dateOutsideTheCountRaisesOverflow_data()
    {
        QTest::addColumn<double>("serial");
        // One second past 2^32 - 1 does not fit in four bytes. The conversion must throw, not
        // wrap.
        QTest::newRow("one second after 2036-02-07 06:28:15") << dateOf(2036, 2, 7, 6, 28, 16).serial();
        QTest::newRow("2040") << dateOf(2040, 1, 1, 0, 0, 0).serial();
        // A time before the count's start would be negative. It is rejected the same way as one
        // past 2036.
        QTest::newRow("before 1900") << dateOf(1899, 12, 31, 23, 59, 59).serial();
    }

    void dateOutsideTheCountRaisesOverflow()
    {
        QFETCH(double, serial);
        Interpreter t;
        try {
            (void)t.date_to_byte(Date(serial));
            // Reached only if date_to_byte returned instead of throwing.
            QFAIL("a time outside the 32-bit count was converted");
        } catch (const RuntimeError& e) {
            // Any RuntimeError that is caught must carry err::Overflow, or the row fails.
            QCOMPARE(e.number(), err::Overflow);
        }
    }

    void fraction_data()
    {
        QTest::addColumn<QByteArray>("fraction");
        QTest::addColumn<double>("expected");
        // The fraction is read as a binary fraction of a second: 0x80 in the top byte is 1/2.
        QTest::newRow("half") << bytes({0x80, 0x00, 0x00, 0x00}) << 0.5;
        // Only the top 16 bits count, so 0xFFFF gives 65535/65536 and not a value closer to 1.
        QTest::newRow("all ones") << bytes({0xFF, 0xFF, 0x00, 0x00}) << 65535.0 / 65536.0;
        QTest::newRow("last two bytes never count") << bytes({0x80, 0x00, 0xFF, 0xFF}) << 0.5;
        QTest::newRow("quarter") << bytes({0x40, 0x00, 0x12, 0x34}) << 0.25;
    }

    void fraction()
    {
        QFETCH(QByteArray, fraction);
        QFETCH(double, expected);
        Interpreter t;
        // byte_to_frac returns a float. Both sides go through float so that 65535/65536 compares
        // exactly at float precision.
        QCOMPARE(double(t.byte_to_frac(fraction)), double(float(expected)));
        // SNTP_get_fraction reads the same bytes from offset 44 of a whole packet. It must agree
        // with byte_to_frac on every row.
        QCOMPARE(double(t.SNTP_get_fraction(packet(bytes({0xC1, 0xA0, 0xD5, 0xE0}), fraction))), double(float(expected)));
    }

    void mode_data()
    {
        QTest::addColumn<int>("byte0");
        QTest::addColumn<bool>("server");
        QTest::addColumn<QString>("traceText");
        // 0x1C and 0x24 both have mode 4 (server) with versions 3 and 4; 0x1D is mode 5
        // (broadcast). Each is accepted without a trace line.
        QTest::newRow("v3 server") << 0x1C << true << "";
        QTest::newRow("v4 server") << 0x24 << true << "";
        QTest::newRow("broadcast") << 0x1D << true << "";
        // 0x1B and 0x0B are mode 3, a client, in versions 3 and 1. They are refused with the
        // client message.
        QTest::newRow("client") << 0x1B << false << "-is a client (should be a server)";
        QTest::newRow("v1 client request") << 0x0B << false << "-is a client (should be a server)";
        // 0x19 is mode 1, symmetric active. The message prints the whole first byte in decimal,
        // 25, not the mode alone.
        QTest::newRow("symmetric active") << 0x19 << false << "Unknown mode: 25";
    }

    void mode()
    {
        QFETCH(int, byte0);
        QFETCH(QString, traceText);
        test::TraceCapture trace;
        data::gDebug = true;
        Interpreter t;
        QTEST(t.SNTP_check_mode(quint8(byte0)), "server");
        if (!traceText.isEmpty())
            QVERIFY(trace.contains(traceText));
    }

    void sntpPacket_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QDateTime>("time");
        QTest::addColumn<int>("health");
        QTest::addColumn<QString>("traceText");
        const QByteArray y2002 = bytes({0xC1, 0xA0, 0xD5, 0xE0});
        QTest::newRow("server reply") << packet(y2002, bytes({0x80, 0, 0x55, 0x55})) << true
                                      << test::utc(2002, 12, 10, 21, 6, 40) << 0 << "Date Received: ";
        QTest::newRow("client packet parses, unhealthy") << packet(y2002, bytes({0x80, 0}), 0x1B) << true
                                                         << test::utc(2002, 12, 10, 21, 6, 40) << 3 << "-is a client";
        QTest::newRow("1999 rejected") << packet(bytes({0xBA, 0x3D, 0x0F, 0x00}), bytes({0x80, 0})) << false << QDateTime()
                                       << 9 << "Bad year";
        QTest::newRow("zero timestamp") << packet(bytes({0, 0, 0, 0}), bytes({0, 0})) << false << QDateTime() << 9
                                        << "Protocol Error.";
        // Ten copies of four bytes make only 40 bytes, none at the timestamp offset. The time read
        // is then rejected as a bad year, and nothing is stored.
        QTest::newRow("too short for a timestamp") << y2002.repeated(10) << false << QDateTime() << 9 << "Bad year";
        // 40 bytes of 0x1B put a client mode in byte 0, giving health 3. The packet ends right
        // after the four seconds bytes, and the time is still taken without any fraction bytes.
        QTest::newRow("timestamp without fraction") << QByteArray(40, '\x1b') + y2002 << true
                                                    << test::utc(2002, 12, 10, 21, 6, 40) << 3 << "";
        // The count wraps after 2036-02-07 06:28:15: a time 17 s later
        // reads as 1900 and is rejected, never taken as a time of 1900.
        QTest::newRow("wrapped count after 2036") << packet(bytes({0, 0, 0, 16}), bytes({0, 0})) << false << QDateTime()
                                                  << 9 << "Bad year";
        QTest::newRow("last second of the count") << packet(bytes({0xFF, 0xFF, 0xFF, 0xFF}), bytes({0x40, 0})) << true
                                                  << test::utc(2036, 2, 7, 6, 28, 15) << 0 << "";
    }

    void sntpPacket()
    {
        QFETCH(QByteArray, reply);
        QFETCH(bool, ok);
        QFETCH(QDateTime, time);
        QFETCH(QString, traceText);
        test::TraceCapture trace;
        data::gDebug = true;
        Interpreter t;
        // NISTDate and health are preset to "old" and 9. A reply that fails must leave both as
        // they were, which the else branch and the health column check.
        t.setNISTDate(QStringLiteral("old"));
        t.setNISTServerHealth(9);
        // The return value tells whether a time was taken. Health is set separately: 0 for a
        // server packet, 3 for one whose mode is refused but whose time is still used.
        QCOMPARE(t.SNTP_parse_bytes(reply), ok);
        QTEST(int(t.NISTServerHealth()), "health");
        if (ok) {
            // NISTDate is stored as text. Reading it back with parseDate checks that the text and
            // the parser agree on the current locale's date form.
            const auto d = parseDate(t.NISTDate());
            QVERIFY(d);
            QCOMPARE(d->toDateTime(), QDateTime(time.date(), time.time(), Qt::LocalTime));
        } else {
            QCOMPARE(t.NISTDate(), QStringLiteral("old"));
        }
        if (!traceText.isEmpty())
            QVERIFY2(trace.contains(traceText), qPrintable(trace.text()));
    }

    void sntpDateTextReadsBackInEveryLocale_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::newRow("en_US") << "en_US";
        QTest::newRow("de_DE") << "de_DE";
        QTest::newRow("en_GB") << "en_GB";
        QTest::newRow("fr_FR") << "fr_FR";
        QTest::newRow("en_ZA") << "en_ZA";
        // Times with unit words, a time separator that also separates the
        // date, a zone in brackets left out.
        QTest::newRow("ja_JP") << "ja_JP";
        QTest::newRow("ko_KR") << "ko_KR";
        QTest::newRow("th_TH") << "th_TH";
        QTest::newRow("fi_FI") << "fi_FI";
        QTest::newRow("es_ES") << "es_ES";
    }

    void sntpDateTextReadsBackInEveryLocale()
    {
        QFETCH(QString, locale);
        // Each row switches the user locale and rebuilds the profile before the Interpreter is
        // made. The date text written by SNTP_parse_bytes is then in that locale's form.
        platform::setUserLocaleForTest(QLocale(locale));
        LocaleProfile::reset();
        Interpreter t;
        // A midnight, an afternoon time and a last second of a day are each checked. Every one
        // must come back to the same fields after the text round trip.
        for (const QDateTime& when : {test::utc(2026, 5, 6, 0, 0, 0), test::utc(2026, 12, 13, 17, 5, 9),
                                      test::utc(2031, 1, 2, 23, 59, 59)}) {
            QVERIFY(t.SNTP_parse_bytes(test::sntpReply(when)));
            const auto d = parseDate(t.NISTDate());
            // On a failed parse the message shows the date text that could not be read.
            QVERIFY2(d, qPrintable(t.NISTDate()));
            QCOMPARE(d->toDateTime(), QDateTime(when.date(), when.time(), Qt::LocalTime));
        }
    }

    void timeReply_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QDateTime>("time");
        // The Time protocol reply is a bare four-byte count of seconds since 1900. Any bytes after
        // the first four are ignored, as the next row shows.
        QTest::newRow("four bytes") << bytes({0xC1, 0xA0, 0xD5, 0xE0}) << true << test::utc(2002, 12, 10, 21, 6, 40);
        QTest::newRow("more than four bytes") << bytes({0xC1, 0xA0, 0xD5, 0xE0, 0xFF, 0xFF}) << true
                                              << test::utc(2002, 12, 10, 21, 6, 40);
        // A zero count reads as 1900 and is refused, like the zero SNTP timestamp.
        QTest::newRow("four zero bytes") << bytes({0, 0, 0, 0}) << false << QDateTime();
        QTest::newRow("three bytes") << bytes({0xC1, 0xA0, 0xD5}) << false << QDateTime();
        QTest::newRow("empty") << QByteArray() << false << QDateTime();
        // A count of 256 reads as a few minutes past 1900 midnight, the form a count that wrapped
        // after 2036 takes. It is refused, never taken as a time.
        QTest::newRow("wrapped after 2036") << bytes({0, 0, 1, 0}) << false << QDateTime();
    }

    void timeReply()
    {
        QFETCH(QByteArray, reply);
        QFETCH(bool, ok);
        QFETCH(QDateTime, time);
        Interpreter t;
        // The fraction and health are preset to values the Time protocol path must not overwrite.
        t.setNISTSecFrac(0.25f);
        t.setNISTServerHealth(5);
        QCOMPARE(t.Time_parse_bytes(reply), ok);
        if (ok) {
            const auto d = parseDate(t.NISTDate());
            QVERIFY(d);
            QCOMPARE(d->toDateTime(), QDateTime(time.date(), time.time(), Qt::LocalTime));
        }
        // The Time protocol has no fraction and no health.
        QCOMPARE(t.NISTSecFrac(), 0.25f);
        QCOMPARE(t.NISTServerHealth(), qint16(5));
    }

    void receivedDateCheck_data()
    {
        QTest::addColumn<double>("serial");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("traceText");
        QTest::newRow("2001-01-01") << dateOf(2001, 1, 1, 0, 0, 0).serial() << true << "";
        // One second before 2001 is already a bad year. The accepted range starts at 2001-01-01
        // 00:00:00.
        QTest::newRow("2000-12-31 23:59:59") << dateOf(2000, 12, 31, 23, 59, 59).serial() << false << "Bad year";
        // A serial of 1e9 days is beyond any date the check accepts. It is reported as a bad date
        // rather than a bad year.
        QTest::newRow("out of range") << 1e9 << false << "Bad date";
    }

    void receivedDateCheck()
    {
        QFETCH(double, serial);
        QFETCH(QString, traceText);
        test::TraceCapture trace;
        data::gDebug = true;
        Interpreter t;
        // With gDebug on, each rejection writes its reason to the trace, which the next lines look
        // for.
        QTEST(t.Check_received_date(Date(serial)), "ok");
        if (!traceText.isEmpty())
            QVERIFY(trace.contains(traceText));
    }
};

RLN_TEST_MAIN(TestBinaryFormats)
#include "tst_binaryformats.moc"
