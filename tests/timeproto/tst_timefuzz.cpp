// Every parser takes any bytes: random and mutated replies (truncated,
// oversized, wrong separators, NUL bytes) from a fixed seed, run under the
// sanitizers. The reply road answers each with a status of its table.
#include "data/localeprofile.h"
#include "support/recordinghost.h"
#include "support/testmain.h"
#include "data/dateparse.h"
#include "timeproto/customformat.h"
#include "timetest.h"

#include <QRandomGenerator>
#include <QTest>

using namespace rln;
using test::Interpreter;

namespace {

// 100,000 replies for each parser; the whole reply road costs about ten
// times as much a reply, so it takes 20,000. RALLION_FUZZ_RUNS sets both for
// a longer (or a quick) run.
int runs(int standard)
{
    // When RALLION_FUZZ_RUNS is set, its integer value replaces both standard counts alike, so a
    // quick run also shortens the reply road. Qt reads a value that is not a number as 0.
    return qEnvironmentVariableIsSet("RALLION_FUZZ_RUNS") ? qEnvironmentVariableIntValue("RALLION_FUZZ_RUNS") : standard;
}
// Both counts are read once, during static initialisation before any test runs, so changing the
// variable inside the process has no effect.
const int kRuns = runs(100000);
const int kRoadRuns = runs(20000);

// Mutator makes every test input from one seeded QRandomGenerator. The same seed always yields the
// same sequence of replies, so a failing input can be reproduced by rerunning the same test row.
class Mutator {
public:
    explicit Mutator(quint32 seed) : m_gen(seed) {}

    // Returns a value in [0, n). A zero or negative n returns 0 instead of calling bounded with 0.
    // Callers pass size + 1 so that the end of the array is also a position; for a 3-byte array,
    // below(4) gives 0 to 3.
    int below(int n) { return n <= 0 ? 0 : int(m_gen.bounded(quint32(n))); }

    QByteArray randomBytes(int maxLen)
    {
        // The length is anywhere from 0 to maxLen inclusive, so empty input occurs. Each byte
        // takes any of the 256 values, including NUL and bytes above 0x7F.
        QByteArray b(below(maxLen + 1), '\0');
        for (char& c : b)
            c = char(below(256));
        return b;
    }

    // Takes its argument by value, so the seed lists are never changed; each call applies one to
    // four random edits to a copy.
    QByteArray mutate(QByteArray b)
    {
        static const char* separators[] = {"\t", "  ", "-", ":", "\0", "\r\n", ".", ",", "*", "#"};
        const int ops = 1 + below(4);
        for (int i = 0; i < ops; ++i) {
            // below(9) yields 0 to 8. Cases 0 to 7 are listed, and 8 falls to the default, which
            // overwrites one byte with a digit or separator.
            switch (below(9)) {
            // The new length ranges from 0 to the full size, so this can empty the array or leave
            // it unchanged.
            case 0: b.truncate(below(int(b.size()) + 1)); break;
            case 1: b.insert(below(int(b.size()) + 1), char(below(256))); break;
            case 2:
                if (!b.isEmpty())
                    b[below(int(b.size()))] = char(below(256));
                break;
            case 3: {
                // Searches for a space from a random start; a start of size finds nothing. With p
                // == -1 the array stays as it was.
                const int p = int(b.indexOf(' ', below(int(b.size()) + 1)));
                if (p >= 0) {
                    const char* s = separators[below(10)];
                    // qstrlen of "\0" is 0, so qMax raises the length to 1. That entry then
                    // replaces the space with a single NUL byte, taken from the literal's
                    // terminator.
                    b.replace(p, 1, QByteArray(s, qMax<int>(1, int(qstrlen(s)))));
                }
                break;
            }
            case 4: b.insert(below(int(b.size()) + 1), '\0'); break;
            case 5: {
                // Copies up to 19 bytes from a random point to another random point; mid() near
                // the end returns fewer bytes or none.
                const int from = below(int(b.size()) + 1);
                b.insert(below(int(b.size()) + 1), b.mid(from, below(20)));
                break;
            }
            case 6:
                // Only one in twenty of these picks appends, adding up to 4000 random bytes to
                // test oversized input.
                if (below(20) == 0)
                    b.append(randomBytes(4000)); // oversized
                break;
            // Doubles every space at once, so fields split on single spaces see empty fields
            // between them.
            case 7: b.replace(' ', "  "); break;
            default:
                if (!b.isEmpty())
                    b[below(int(b.size()))] = "0123456789 :-."[below(14)];
                break;
            }
        }
        return b;
    }

    // Half mutated seeds, half plain random bytes.
    QByteArray next(const QList<QByteArray>& seeds)
    {
        // Half of the inputs are up to 120 random bytes; the other half start from a seed, so some
        // stay close to readable input.
        if (below(2) == 0)
            return randomBytes(120);
        // The seed list must not be empty: below(0) returns 0 and would index an empty list.
        return mutate(seeds[below(int(seeds.size()))]);
    }

private:
    QRandomGenerator m_gen;
};

// Well-formed replies in several text shapes. Mutated copies of them keep part of each run
// parseable, which the check that some inputs are accepted depends on.
const QList<QByteArray> kTextSeeds = {
    "52986 03-12-13 17:30:00 00 0 0 50.0 UTC(NIST) *",
    "03-12-13 17:30:00 50 0 0 1000.0 UTC(NIST) #",
    "52986 03-12-13 17:30:00 50 0 +.3 045.0 UTC(NIST) *",
    "Server: 26-12-13 10:11:12.345",
    "quorlinsoft: 26-12-13 10:11:12",
    "OK-T 26-12-13 10:11:12.5",
    "S+ 26-12-13 10:11:12 1345",
    "F+ 26-12-13 23:59:59 999",
    "Sat Dec 13 17:30:00 2003",
    "Sat Dec  6 17:30:00 UTC 20021\r\n",
    "14 DEC 2026 08:09:35 UTC\r\n",
    "Saturday, December 13, 2026 5:05:09 PM",
};

// User formats for Custom_parse_string, covering escaped characters, 12-hour markers and long day
// and month names.
const QStringList kFormats = {
    QStringLiteral("ddd mmm dd Hh:Nn:Ss yyyy"), QStringLiteral("dd mmm yyyy Hh:Nn:Ss UTC"),
    QStringLiteral("dddd, mmmm d, yyyy h:Nn:Ss AM/PM"), QStringLiteral("dd.mm.yyyy Hh:Nn:Ss"),
    QStringLiteral("\\d=dd m/d/yy a/p H:Nn S"), QStringLiteral("yyyy-mm-dd Hh:Nn:Ss A/P AMPM am/pm"),
};

// Binary seeds built by the test helpers from one fixed time and from a 2036 time, plus a 48-byte
// all-zero block and four 0xFF bytes.
QList<QByteArray> binarySeeds()
{
    const QDateTime t = test::utc(2026, 12, 13, 10, 11, 12, 345);
    return {test::sntpReply(t), test::sntpReply(t, 0x1B), test::sntpReply(test::utc(2036, 2, 7, 6, 28, 15)),
            test::secondsSince1900(t), QByteArray(48, '\0'), QByteArray(4, '\xff')};
}

} // namespace

class TestTimeFuzz : public QObject {
    Q_OBJECT

private slots:
    // Runs before each test: clears shared state and fixes the locale to en_US, so parsing does
    // not depend on the machine's locale settings.
    void init()
    {
        test::resetState();
        platform::setUserLocaleForTest(QLocale(QStringLiteral("en_US")));
        LocaleProfile::reset();
    }

    // The integer column selects the parser in textParsersTakeAnyBytes: 0, 1 and 2 in the order of
    // the chained conditional there.
    void textParsersTakeAnyBytes_data()
    {
        QTest::addColumn<int>("parser");
        QTest::newRow("NIST") << 0;
        QTest::newRow("ACTS") << 1;
        QTest::newRow("Daytime") << 2;
    }

    void textParsersTakeAnyBytes()
    {
        QFETCH(int, parser);
        // A different seed for each row gives each parser its own input stream.
        Mutator m(20260101u + quint32(parser));
        int accepted = 0;
        for (int i = 0; i < kRuns; ++i) {
            // A new Interpreter for every reply, so nothing left over from one parse can affect
            // the next.
            Interpreter t;
            // fromLatin1 maps every byte to one character, so NUL and high bytes reach the parser
            // as characters instead of being dropped.
            const QString line = QString::fromLatin1(m.next(kTextSeeds));
            const bool ok = parser == 0 ? t.NIST_parse_string(line)
                : parser == 1           ? t.ACTS_parse_string(line)
                                        : t.Daytime_parse_string(line);
            accepted += ok ? 1 : 0;
            // For the NIST parser, an accepted line may leave OmnCmd only empty, "S" or "F".
            if (ok && parser == 0)
                QVERIFY(t.OmnCmd().isEmpty() || t.OmnCmd() == QLatin1String("S") || t.OmnCmd() == QLatin1String("F"));
        }
        // The seeds keep a share of the input readable, so both answers occur.
        QVERIFY2(accepted > 0 && accepted < kRuns, qPrintable(QString::number(accepted)));
    }

    void userFormatParserTakesAnyBytes()
    {
        Mutator m(777u);
        int accepted = 0;
        for (int i = 0; i < kRuns; ++i) {
            const QString reply = QString::fromLatin1(m.next(kTextSeeds));
            // Draws the format first; one time in three it is then mutated like a reply, so
            // malformed formats are also fed in.
            QString format = kFormats[m.below(int(kFormats.size()))];
            if (m.below(3) == 0)
                format = QString::fromLatin1(m.mutate(format.toLatin1()));
            QString dateText, timeText;
            const bool ok = Custom_parse_string(reply, format, dateText, timeText);
            if (ok) {
                ++accepted;
                // An accepted reply must yield date and time texts that, joined by a space, form a
                // date isDate accepts.
                QVERIFY(isDate(dateText + QLatin1Char(' ') + timeText));
            } else {
                // A rejected reply must leave both outputs empty, so no partial result can escape.
                QVERIFY(dateText.isEmpty() && timeText.isEmpty());
            }
        }
        QVERIFY2(accepted > 0 && accepted < kRuns, qPrintable(QString::number(accepted)));
    }

    void binaryParsersTakeAnyBytes_data()
    {
        QTest::addColumn<bool>("sntp");
        QTest::newRow("SNTP") << true;
        QTest::newRow("Time") << false;
    }

    void binaryParsersTakeAnyBytes()
    {
        QFETCH(bool, sntp);
        Mutator m(sntp ? 4242u : 4343u);
        const QList<QByteArray> seeds = binarySeeds();
        int accepted = 0;
        for (int i = 0; i < kRuns; ++i) {
            Interpreter t;
            // Health is set to 9 beforehand. A rejected reply must leave it at 9, and an accepted
            // SNTP reply must have written 0 or 3 over it.
            t.setNISTServerHealth(9);
            const QByteArray reply = m.next(seeds);
            const bool ok = sntp ? t.SNTP_parse_bytes(reply) : t.Time_parse_bytes(reply);
            if (ok) {
                ++accepted;
                const auto d = parseDate(t.NISTDate());
                // Every accepted binary reply must give a parseable date with a year from 2001 to
                // 2036.
                QVERIFY(d && d->year() >= 2001 && d->year() <= 2036);
                if (sntp)
                    QVERIFY(t.NISTServerHealth() == 0 || t.NISTServerHealth() == 3);
            } else {
                QCOMPARE(t.NISTServerHealth(), qint16(9));
            }
        }
        QVERIFY2(accepted > 0 && accepted < kRuns, qPrintable(QString::number(accepted)));
    }

    // Drives each reply through DataArrived with the options redrawn at random every run, and
    // requires the resulting status to be one of the listed values.
    void replyRoadAnswersWithAStatusOfItsTable()
    {
        static const QList<int> statuses = {0, 1, 2, 3, 4, 5, 9, 15, 70, 99, 100, 200};
        static const QList<qint16> formats = {0, 1, 2, 3, 4, 5, 7};
        Mutator m(99u);
        // Text and binary seeds are mixed, so each server format also receives replies of the
        // other kind.
        QList<QByteArray> seeds = kTextSeeds + binarySeeds();
        test::RecordingHost host;
        // gOptions is shared global state; the loop changes it before every run, so no run depends
        // on the previous run's settings.
        COptions& o = data::gOptions();
        o.setSetMaxThreshold(10);
        o.setSettingMode(1);
        for (int i = 0; i < kRoadRuns; ++i) {
            o.setServerFormat(formats[m.below(int(formats.size()))]);
            // The server connection setting is 2 for about one run in eight and 0 otherwise.
            o.setServerConn(m.below(8) == 0 ? 2 : 0);
            o.setServerCustomFormat(m.below(2) ? QString() : kFormats[m.below(int(kFormats.size()))]);
            o.setSetMinThreshold(m.below(2) ? 0 : 300);
            Interpreter t;
            t.System_get_timezone();
            const QByteArray reply = m.next(seeds);
            // Alternates between the byte and string overloads of DataArrived, so both paths are
            // exercised.
            if (m.below(2))
                t.DataArrived(reply, &host);
            else
                t.DataArrived(QString::fromLatin1(reply), &host);
            QVERIFY2(statuses.contains(t.SettingStatus()), qPrintable(QString::number(t.SettingStatus())));
        }
        // The host must have recorded exactly as many keys as there were runs, whatever status
        // each reply ended with.
        QCOMPARE(host.nistDoneKeys.size(), qsizetype(kRoadRuns));
    }
};

RLN_TEST_MAIN(TestTimeFuzz)
#include "tst_timefuzz.moc"
