// The setting history: points read back from synchronisation logs written
// under three locales, the filters, the trimming to the newest points, the
// column cutting and rounding, bad lines, and points from the clients.
#include "data/clients.h"
#include "data/globals.h"
#include "data/history.h"
#include "data/localeprofile.h"
#include "data/logs.h"
#include "data/options.h"
#include "data/syncs.h"
#include "platform/clock.h"
#include "support/fileutil.h"
#include "support/recorders.h"
#include "support/testmain.h"

#include <QFile>
#include <QTest>
#include <ctime>

using namespace rln;

namespace {

// Every test file goes in the test temporary folder, so a name like "two.txt" is rewritten by each
// test that uses it.
QString path(const QString& name) { return test::tempRoot() + QLatin1Char('/') + name; }

// These three lines stand before every hand-written body. The bad-line test counts exactly two
// read errors for its two bad body lines, so these header lines raise none.
const QByteArray kHeader = "Synchronization Log         3/15/2026 1:00:00 PM\r\n"
                           "Date     Time      Difference Accuracy  Status Server\r\n"
                           "-----    ----      ---------- --------  ------ ------\r\n";

// A body line written by hand at the log's columns (month first).
QByteArray line(int second, const char* diff, const char* accuracy, const char* status, const char* server)
{
    // The date is fixed and month first, to match the format set in init; only the seconds vary,
    // which orders the points. The diff, accuracy and status are padded to 11, 10 and 7 characters
    // under the header's columns. For example, line(5, "1.", "0.0", " 0 ", "pc") gives "26-03-15
    // 12:00:05  1." followed by nine spaces, then "0.0" and seven spaces, " 0 " and four spaces,
    // then "pc" and CRLF.
    return QByteArray(QString::asprintf("26-03-15 12:00:%02d  %-11s%-10s%-7s%s\r\n", second, diff, accuracy, status, server)
                          .toLatin1());
}

// The whole file is rewritten with the header followed by the body, so nothing from an earlier
// test or data row remains.
QString logFile(const QString& name, const QByteArray& body)
{
    const QString p = path(name);
    test::writeBytes(p, kHeader + body);
    return p;
}

// The differences become text so that two series compare as lists; a difference of -1.0 shows as
// "-1".
QStringList diffs(const colHistSettings& h)
{
    QStringList out;
    for (const HistPtr& p : h)
        out << QString::number(p->SetDiff());
    return out;
}

// One expected point. The time is a serial from timeSerial, compared separately from the date.
struct Point {
    Date date;
    Date time;
    float diff;
    float drift;
    qint16 status;
    QString server;
};

} // namespace

class TestHistory : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Setting TZ and calling tzset makes the C library use UTC, so local times written and
        // read back do not move with the machine's zone.
        qputenv("TZ", "UTC");
        tzset();
    }

    void init()
    {
        test::resetState();
        // Each test starts with a limit of 10 points and the month-first log format that line()
        // writes.
        data::gOptions().setSyncDataPoints(10);
        data::gLogDateFmt = QStringLiteral("yy-mm-dd hh:nn:ss");
    }

    void logsOfThreeLocalesGiveTheSamePoints_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("logDateFmt");
        // Each locale writes with its own order. The rows with an empty format leave the date form
        // to the locale.
        QTest::newRow("en_US") << "en_US" << "yy-mm-dd hh:nn:ss";
        QTest::newRow("en_GB") << "en_GB" << "yy-dd-mm hh:nn:ss";
        QTest::newRow("sv_SE") << "sv_SE" << "";
        QTest::newRow("en_US, general date") << "en_US" << "";
    }

    void logsOfThreeLocalesGiveTheSamePoints()
    {
        QFETCH(QString, locale);
        QFETCH(QString, logDateFmt);
        platform::setUserLocaleForTest(QLocale(locale));
        LocaleProfile::reset();
        data::gLogDateFmt = logDateFmt;
        // The file is named per data row and removed first, so PrintSyncBody starts it anew and
        // its body holds only these three points.
        const QString p = path(QStringLiteral("sync-") + QString::fromLatin1(QTest::currentDataTag()) + QStringLiteral(".txt"));
        QFile::remove(p);
        // The times cover the day's first and last seconds. The differences are positive, negative
        // and zero.
        const QList<Point> expected = {
            {Date::fromParts(2026, 1, 2), timeSerial(3, 4, 5), 12, 6.5f, 0, QStringLiteral("pc-one")},
            {Date::fromParts(2026, 11, 12), timeSerial(23, 59, 58), -4, -0.5f, 5, QStringLiteral("127.10.0.3")},
            {Date::fromParts(2026, 12, 31), timeSerial(0, 0, 1), 0, 0, 15, QStringLiteral("pc-two")},
        };
        for (const Point& pt : expected) {
            CSync s;
            s.setSyncLocalTime(pt.date + pt.time.serial());
            s.setSyncDifferenceSec(qint32(pt.diff));
            // The zero point writes no fraction. The others carry 0.25 beside their whole seconds.
            s.setSyncUseFrac(pt.diff != 0);
            s.setSyncSecFrac(0.25f);
            s.setSyncAccuracy(pt.drift);
            s.setSyncStatus(pt.status);
            // A mode of 1 writes to the file; the printer tests use 2.
            PrintSyncBody(s, pt.server, p, 1);
        }
        test::TraceCapture trace;
        colHistSettings h;
        h.ReadInFile(3, p, QStringLiteral("<all>"));
        // Any line that failed to parse leaves "ReadInFile error" in the trace, which is shown if
        // this check fails.
        QVERIFY2(!trace.contains(QStringLiteral("ReadInFile error")), qPrintable(trace.text()));
        QCOMPARE(h.Count(), 3);
        for (int i = 0; i < 3; ++i) {
            // Item counts from 1, and the points come back in file order, so Item(i + 1) matches
            // expected[i].
            const HistPtr got = h.Item(i + 1);
            QCOMPARE(got->SetDate(), expected[i].date);
            QCOMPARE(got->SetTime(), expected[i].time);
            QCOMPARE(got->SetDiff(), expected[i].diff); // 12.25 and -4.25 round to whole seconds
            QCOMPARE(got->SetAccuracy(), expected[i].drift);
            QCOMPARE(got->SetStatus(), expected[i].status);
            QCOMPARE(got->SetServer(), expected[i].server);
        }
        // Only the third point has a zero difference, leaving two non-zero points.
        QCOMPARE(h.CountNonZero(), qint16(2));
    }

    void filterTakesOneServer()
    {
        QByteArray body;
        for (int i = 0; i < 25; ++i)
            body += line(i, "1.", "0.0", " 0 ", i % 2 ? "beta" : "alpha");
        const QString p = logFile(QStringLiteral("two.txt"), body);
        colHistSettings h;
        // With a limit of 100, no trimming happens, so the filter alone decides the count.
        data::gOptions().setSyncDataPoints(100);
        h.ReadInFile(3, p, QStringLiteral("beta"));
        QCOMPARE(h.Count(), 12);
        for (const HistPtr& pt : h)
            QCOMPARE(pt->SetServer(), QStringLiteral("beta"));
        h.ReadInFile(3, p, QStringLiteral("Beta")); // letter case counts
        QCOMPARE(h.Count(), 0);
        h.ReadInFile(3, p, QStringLiteral("<all>"));
        QCOMPARE(h.Count(), 25);
        data::gOptions().setSyncDataPoints(10);
        h.ReadInFile(3, p, QStringLiteral("<all>"));
        // With 25 non-zero points and a limit of 10, the newest ten remain, seconds 15 to 24, so
        // the oldest is 12:00:15.
        QCOMPARE(h.Count(), 10); // every point is non-zero
        QCOMPARE(h.Item(1)->SetTime(), timeSerial(12, 0, 15));
    }

    void trimmingKeepsTheNewestNonZeroPoints()
    {
        QByteArray body;
        for (int i = 0; i < 30; ++i)
            body += line(i, i % 2 ? "." : "3.", "0.0", " 0 ", "pc");
        const QString p = logFile(QStringLiteral("alternating.txt"), body);
        colHistSettings h;
        h.ReadInFile(3, p, QStringLiteral("<all>"));
        // The even seconds 0 to 28 give 15 non-zero points. The newest ten are seconds 10 to 28,
        // and the zero points between and after them (seconds 9 to 29) remain, which makes 21
        // lines.
        QCOMPARE(h.Count(), 21);
        QCOMPARE(h.CountNonZero(), qint16(10));
        QCOMPARE(h.Item(1)->SetDiff(), 0.0f); // the zero point after the last one removed
        QCOMPARE(h.Item(1)->SetTime(), timeSerial(12, 0, 9));
        // Read again: the same series.
        const QStringList first = diffs(h);
        // A second read replaces the series instead of adding to it.
        h.ReadInFile(3, p, QStringLiteral("<all>"));
        QCOMPARE(diffs(h), first);
        QCOMPARE(h.CountNonZero(), qint16(10));
    }

    void fewNonZeroPointsAreNotTrimmed()
    {
        QByteArray body;
        // Only seconds 0, 6, 12, 18 and 24 are non-zero. Five is under the limit of 10, so all 30
        // lines stay.
        for (int i = 0; i < 30; ++i)
            body += line(i, i % 6 == 0 ? "2." : ".", "0.0", " 0 ", "pc");
        colHistSettings h;
        h.ReadInFile(3, logFile(QStringLiteral("few.txt"), body), QStringLiteral("<all>"));
        QCOMPARE(h.Count(), 30);
        QCOMPARE(h.CountNonZero(), qint16(5));
    }

    void emptyDataCountsNegativeDifferences()
    {
        colHistSettings h;
        for (float d : {-3.0f, 0.0f, 2.0f, -1.0f, 0.0f, 5.0f}) {
            auto p = std::make_shared<CHistSetting>();
            p->setSetDiff(d);
            h.AddSetting(p);
        }
        // Negative differences count: -3, 2, -1 and 5 make four.
        QCOMPARE(h.CountNonZero(), qint16(4));
        // From six points, EmptyData(2) leaves the last three, -1, 0 and 5, of which two are
        // non-zero.
        h.EmptyData(2);
        QCOMPARE(diffs(h), (QStringList{QStringLiteral("-1"), QStringLiteral("0"), QStringLiteral("5")}));
        QCOMPARE(h.CountNonZero(), qint16(2));
        h.EmptyData(3); // Count 3 is not more than 3
        QCOMPARE(h.Count(), 3);
    }

    void columnsAreCutAndRounded_data()
    {
        QTest::addColumn<QByteArray>("diff");
        QTest::addColumn<float>("expected");
        // Both 1.5 and 2.5 give 2, so a half goes to the even whole number.
        QTest::newRow("1.5") << QByteArray("1.5") << 2.0f;
        QTest::newRow("2.5") << QByteArray("2.5") << 2.0f;
        QTest::newRow("-0.4") << QByteArray("-.4") << 0.0f;
        QTest::newRow("separator alone") << QByteArray(".") << 0.0f;
        QTest::newRow("wide") << QByteArray("-86399.875") << -86400.0f;
    }

    void columnsAreCutAndRounded()
    {
        QFETCH(QByteArray, diff);
        QFETCH(float, expected);
        colHistSettings h;
        // The accuracy keeps its fraction and is not rounded. The status " 7 " reads as 7.
        h.ReadInFile(3, logFile(QStringLiteral("round.txt"), line(1, diff.constData(), "-12.5", " 7 ", "pc")),
                     QStringLiteral("<all>"));
        QCOMPARE(h.Count(), 1);
        QCOMPARE(h.Item(1)->SetDiff(), expected);
        QCOMPARE(h.Item(1)->SetAccuracy(), -12.5f);
        QCOMPARE(h.Item(1)->SetStatus(), qint16(7));
    }

    void longServerNameIsCutToTwentyCharacters()
    {
        // The 26-letter name is cut to its first 20 letters when read. The full name then matches
        // nothing, and the 20-letter prefix matches the point.
        const QString p = logFile(QStringLiteral("long.txt"), line(1, "1.", "0.0", " 0 ", "abcdefghijklmnopqrstuvwxyz"));
        colHistSettings h;
        h.ReadInFile(3, p, QStringLiteral("abcdefghijklmnopqrstuvwxyz"));
        QCOMPARE(h.Count(), 0);
        h.ReadInFile(3, p, QStringLiteral("abcdefghijklmnopqrst"));
        QCOMPARE(h.Count(), 1);
        QCOMPARE(h.Item(1)->SetServer(), QStringLiteral("abcdefghijklmnopqrst"));
    }

    void badLineIsReportedAndLeavesNothingBehind()
    {
        test::TraceCapture trace;
        // Between two good lines sit a line with non-numeric columns and a line with no date. Each
        // gives one error, and neither leaves a point, so the second good line is Item(2).
        const QByteArray body = line(1, "1.", "2.0", " 3 ", "first") + "26-03-15 12:00:02  junk       x         4     bad\r\n"
            + "a header line in the middle\r\n" + line(3, "5.", "6.0", " 7 ", "last");
        colHistSettings h;
        h.ReadInFile(3, logFile(QStringLiteral("bad.txt"), body), QStringLiteral("<all>"));
        QCOMPARE(h.Count(), 2);
        QCOMPARE(h.Item(2)->SetServer(), QStringLiteral("last"));
        QCOMPARE(h.Item(2)->SetStatus(), qint16(7));
        QCOMPARE(trace.text().count(QStringLiteral("ReadInFile error")), 2);
        QVERIFY(trace.contains(QStringLiteral("ID: ReadInFile 240")));
    }

    void missingFileGivesAnEmptySeries()
    {
        test::TraceCapture trace;
        colHistSettings h;
        // A point is added before each read to show that the read empties the series even when the
        // file is missing or the path is empty.
        h.Add();
        h.ReadInFile(3, path(QStringLiteral("none.txt")), QStringLiteral("<all>"));
        QCOMPARE(h.Count(), 0);
        QVERIFY(trace.contains(QStringLiteral("ReadInFile error")));
        h.Add();
        h.ReadInFile(3, QString(), QStringLiteral("<all>"));
        QCOMPARE(h.Count(), 0);
    }

    void pointsFromTheClients()
    {
        data::gOptions().setClientKeyType(1);
        colClients clients;
        for (const char* name : {"a", "b", "c"}) {
            qint32 id = 0;
            bool dup = false;
            clients.Add(id, 1, 0, QLatin1String(name), QStringLiteral("127.10.0.%1").arg(id + 1), {}, 0, {}, 1, {}, {}, dup,
                        QLatin1String(name));
        }
        // Only client "a" gets a contact date and a difference; "b" and "c" keep zero for both.
        clients.Item(QStringLiteral("a"))->setdContactDate(Date::fromParts(2026, 1, 1, 8, 0, 0));
        clients.Item(QStringLiteral("a"))->setsglTimeDiffSec(-2.5f);
        colHistSettings h;
        // A single client gives one point, with its contact date used as both date and time.
        h.ReadInClients(clients, QStringLiteral("a"));
        QCOMPARE(h.Count(), 1);
        QCOMPARE(h.Item(1)->SetDate(), Date::fromParts(2026, 1, 1, 8, 0, 0));
        QCOMPARE(h.Item(1)->SetTime(), Date::fromParts(2026, 1, 1, 8, 0, 0));
        QCOMPARE(h.Item(1)->SetDiff(), -2.5f);
        QCOMPARE(h.CountNonZero(), qint16(1));
        // All three clients come in the order they were added. The two never contacted add no
        // non-zero point.
        h.ReadInClients(clients, QStringLiteral("<all>"));
        QCOMPARE(h.Count(), 3);
        QVERIFY(h.Item(2)->SetDate().isZero()); // never contacted
        QCOMPARE(h.Item(3)->SetServer(), QStringLiteral("c"));
        QCOMPARE(h.CountNonZero(), qint16(1));
    }

    void keyedPointsAndErrors()
    {
        colHistSettings h;
        const HistPtr k = h.Add(QStringLiteral("k"));
        QCOMPARE(h.Item(QStringLiteral("k")), k);
        // An unknown key, an index past the single point, and removing that index each throw
        // RuntimeError.
        QVERIFY_THROWS_EXCEPTION(RuntimeError, h.Item(QStringLiteral("x")));
        QVERIFY_THROWS_EXCEPTION(RuntimeError, h.Item(2));
        QVERIFY_THROWS_EXCEPTION(RuntimeError, h.Remove(2));
        // The count set here is read back as it stands, without being recounted from the points.
        h.setCountNonZero(7);
        QCOMPARE(h.CountNonZero(), qint16(7));
    }
};

RLN_TEST_MAIN(TestHistory)
#include "tst_history.moc"
