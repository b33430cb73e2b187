// The record-file fields: how each type is written and read back, and what a
// reader refuses.
#include "data/recordfile.h"
#include "support/testmain.h"

#include <QTest>

using namespace rln;

// Each slot checks one record-file field helper on its own. Most tests write a value, split the
// text and read the value back.
class TestRecordFile : public QObject {
    Q_OBJECT

private slots:
    void init() { test::resetState(); }

    void datesAreWrittenWithTheirParts_data()
    {
        QTest::addColumn<Date>("value");
        QTest::addColumn<QString>("text");
        // A value with a time writes both date and time between hashes, and a date at midnight
        // omits the time.
        QTest::newRow("date and time") << Date::fromParts(2006, 3, 15, 12, 34, 56) << QStringLiteral("#2006-03-15 12:34:56#");
        QTest::newRow("midnight") << Date::fromParts(2006, 3, 15) << QStringLiteral("#2006-03-15#");
        // A value with no date part writes only the time.
        QTest::newRow("time of day") << timeSerial(8, 30, 0) << QStringLiteral("#08:30:00#");
        // A zero Date has no date part either, so it writes as a time of 00:00:00.
        QTest::newRow("zero") << Date() << QStringLiteral("#00:00:00#");
        // 86399.6 s is 0.4 s before the next midnight. Rounding to whole seconds carries into the
        // next day, which is then written as a date at midnight.
        QTest::newRow("rounds to the next day") << Date(Date::fromParts(2006, 3, 15).serial() + 86399.6 / 86400.0)
                                                << QStringLiteral("#2006-03-16#");
    }

    void datesAreWrittenWithTheirParts()
    {
        QFETCH(Date, value);
        QFETCH(QString, text);
        QCOMPARE(recordDate(value), text);
        // The text splits into one field, and reading and rewriting it gives the same text.
        const auto f = splitRecord(text);
        QCOMPARE(f.size(), size_t(1));
        QCOMPARE(recordDate(fieldDate(f[0])), text);
    }

    void numbersReadBack_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<double>("value");
        QTest::newRow("fraction without zero") << QStringLiteral(".5") << 0.5;
        QTest::newRow("negative fraction") << QStringLiteral("-.25") << -0.25;
        QTest::newRow("exponent") << QStringLiteral("1E-08") << 1e-8;
        // Blanks around a number are ignored, and an empty field reads as 0.
        QTest::newRow("blanks around") << QStringLiteral(" 12 ") << 12.0;
        QTest::newRow("empty") << QString() << 0.0;
    }

    void numbersReadBack()
    {
        QFETCH(QString, text);
        QFETCH(double, value);
        const auto f = splitRecord(text);
        // The expected value is narrowed to float first, since the field is read as a single;
        // 0.1-like values would not match as doubles.
        QCOMPARE(double(fieldSingle(f[0])), double(float(value)));
    }

    void singlesAreWrittenWithSevenDigits()
    {
        QCOMPARE(recordSingle(0.1f), QStringLiteral("0.1"));
        QCOMPARE(recordSingle(-2.5f), QStringLiteral("-2.5"));
        QCOMPARE(recordSingle(0.0f), QStringLiteral("0"));
        QCOMPARE(recordSingle(1234567.0f), QStringLiteral("1234567"));
        // Small values switch to E notation with a signed two-digit exponent.
        QCOMPARE(recordSingle(1e-8f), QStringLiteral("1E-08"));
    }

    void readerRefusesWhatIsNotOfTheType_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("type");
        QTest::addColumn<qint32>("error");
        QTest::newRow("text as number") << QStringLiteral("abc") << QStringLiteral("int") << err::TypeMismatch;
        // A comma as decimal mark is refused even inside quotes.
        QTest::newRow("comma decimal") << QStringLiteral("\"1,5\"") << QStringLiteral("single") << err::TypeMismatch;
        // 32768 is one past the qint16 maximum, so it gives Overflow, not TypeMismatch.
        QTest::newRow("overflow") << QStringLiteral("32768") << QStringLiteral("int") << err::Overflow;
        QTest::newRow("bad month") << QStringLiteral("#2006-13-01#") << QStringLiteral("date") << err::TypeMismatch;
        // A date must be enclosed in hashes.
        QTest::newRow("plain date") << QStringLiteral("2006-03-01") << QStringLiteral("date") << err::TypeMismatch;
        QTest::newRow("bad boolean") << QStringLiteral("#YES#") << QStringLiteral("bool") << err::TypeMismatch;
    }

    void readerRefusesWhatIsNotOfTheType()
    {
        QFETCH(QString, field);
        QFETCH(QString, type);
        QFETCH(qint32, error);
        const auto f = splitRecord(field);
        try {
            if (type == QLatin1String("int"))
                fieldInt16(f[0]);
            else if (type == QLatin1String("single"))
                fieldSingle(f[0]);
            else if (type == QLatin1String("date"))
                fieldDate(f[0]);
            else
                fieldBool(f[0]);
            // Reaching this line means no error was thrown, which fails the row.
            QFAIL("no error");
        } catch (const RuntimeError& e) {
            QCOMPARE(e.number(), error);
        }
    }

    void splitKeepsCommasInsideQuotes()
    {
        // The five fields are 1, the quoted a,b with blanks around it, #TRUE#, an empty field and
        // an empty quoted string.
        const auto f = splitRecord(QStringLiteral("1, \"a,b\" ,#TRUE#,,\"\""));
        QCOMPARE(f.size(), size_t(5));
        QCOMPARE(fieldText(f[1]), QStringLiteral("a,b"));
        QVERIFY(fieldBool(f[2]));
        // An empty field reads as 0.
        QCOMPARE(fieldInt16(f[3]), qint16(0));
        QCOMPARE(fieldText(f[4]), QString());
        // A quote that is never closed throws, and so does text after a closing quote.
        QVERIFY_THROWS_EXCEPTION(RuntimeError, splitRecord(QStringLiteral("\"open")));
        QVERIFY_THROWS_EXCEPTION(RuntimeError, splitRecord(QStringLiteral("\"a\"b,1")));
    }
};

RLN_TEST_MAIN(TestRecordFile)
#include "tst_recordfile.moc"
