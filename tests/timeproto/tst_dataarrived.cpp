// The reply road: dispatch by server format, the status codes, the setting
// that follows (directly, after the host's display, or none), the calls on
// the host, and the failures that never leave the interpreter.
#include "data/localeprofile.h"
#include "support/recorders.h"
#include "support/recordinghost.h"
#include "support/testmain.h"
#include "timetest.h"

#include <QTest>

using namespace rln;
using test::Interpreter;
using test::RecordingHost;

namespace {

struct Setup {
    qint16 format = 0;
    qint16 conn = 0;
    QString custom;
    qint32 maxSec = 3600;
    qint32 minMs = 300;
    qint32 offsetMs = 0;
    qint16 mode = 1;
};

void setOptions(const Setup& s)
{
    COptions& o = data::gOptions();
    o.setServerFormat(s.format);
    o.setServerConn(s.conn);
    o.setServerCustomFormat(s.custom);
    o.setSetMaxThreshold(s.maxSec);
    o.setSetMinThreshold(s.minMs);
    o.setmsecTimeOffset(s.offsetMs);
    o.setSettingMode(s.mode);
}

QString nistLine(const QDateTime& utc, const QString& health = QStringLiteral("0"))
{
    return QStringLiteral("52986 ") + test::wireTime(utc) + QStringLiteral(" 00 0 ") + health + QStringLiteral(" 50.0 UTC(NIST) *");
}

QString daytimeLine(const QDateTime& local)
{
    return QLocale(QStringLiteral("en_US")).toString(local, QStringLiteral("ddd MMM dd HH:mm:ss yyyy"));
}

qint64 offFrom(const QDateTime& expected) { return test::clockMinus(expected); }

} // namespace

Q_DECLARE_METATYPE(Setup)
Q_DECLARE_METATYPE(rln::TimeReply)

class TestDataArrived : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        test::resetState();
        // The clock stands still while a reply is handled, however loaded the machine.
        platform::clock::setVirtualTime(true);
        platform::setUserLocaleForTest(QLocale(QStringLiteral("en_US")));
        LocaleProfile::reset();
        data::gShortDateMDY = true;
    }

    // ---- dispatch by format ----

    void dispatch_data()
    {
        // The clock reads 2026-03-10 12:00:00.100 UTC; sources are 7 s ahead.
        const QDateTime clock = test::utc(2026, 3, 10, 12, 0, 0, 100);
        const QDateTime ahead = clock.addSecs(7);
        QTest::addColumn<Setup>("setup");
        QTest::addColumn<TimeReply>("reply");
        QTest::addColumn<int>("expected");
        Setup s;
        QTest::newRow("NIST line") << s << TimeReply(nistLine(ahead)) << int(status::Accepted);
        QTest::newRow("own Server: line") << s << TimeReply(QStringLiteral("Server: ") + test::wireTime(ahead))
                                          << int(status::Accepted);
        QTest::newRow("NIST line as bytes") << s << TimeReply(nistLine(ahead).toLatin1()) << int(status::Accepted);
        QTest::newRow("unhealthy NIST line") << s << TimeReply(nistLine(ahead, QStringLiteral("1")))
                                             << int(status::ServerUnhealthy);
        QTest::newRow("garbage") << s << TimeReply(QStringLiteral("hello world")) << int(status::ParseError);
        s.format = 5;
        QTest::newRow("format 5 reads NIST") << s << TimeReply(nistLine(ahead)) << int(status::Accepted);
        // DUT1 "+1.0" would be health 1 to the NIST reader.
        const QString acts = QStringLiteral("52986 ") + test::wireTime(ahead) + QStringLiteral(" 00 0 +1.0 045.0 UTC(NIST) *");
        s.format = 0;
        QTest::newRow("ACTS line read as NIST") << s << TimeReply(acts) << int(status::ServerUnhealthy);
        s.conn = 2;
        QTest::newRow("ServerConn 2 reads ACTS") << s << TimeReply(acts) << int(status::Accepted);
        s.format = 2;
        QTest::newRow("ServerConn 2 wins over SNTP") << s << TimeReply(acts) << int(status::Accepted);
        s.conn = 0;
        s.format = 1;
        const QString daytime = daytimeLine(ahead);
        QTest::newRow("Daytime, empty format") << s << TimeReply(daytime) << int(status::Accepted);
        s.custom = QStringLiteral("ddd mmm dd Hh:Nn:Ss yyyy");
        QTest::newRow("Daytime, default format") << s << TimeReply(daytime) << int(status::Accepted);
        s.custom = QStringLiteral("dd.mm.yyyy Hh:Nn:Ss");
        QTest::newRow("user format") << s << TimeReply(ahead.toString(QStringLiteral("dd.MM.yyyy HH:mm:ss")))
                                     << int(status::Accepted);
        QTest::newRow("user format, wrong reply") << s << TimeReply(daytime) << int(status::ParseError);
        s.custom.clear();
        s.format = 2;
        QTest::newRow("SNTP") << s << TimeReply(test::sntpReply(ahead)) << int(status::Accepted);
        QTest::newRow("SNTP from a client") << s << TimeReply(test::sntpReply(ahead, 0x1B)) << int(status::ServerUnhealthy);
        QTest::newRow("SNTP too short") << s << TimeReply(QByteArray(20, '\x1c')) << int(status::ParseError);
        s.format = 3;
        QTest::newRow("Time over TCP") << s << TimeReply(test::secondsSince1900(ahead)) << int(status::Accepted);
        s.format = 4;
        QTest::newRow("Time over UDP") << s << TimeReply(test::secondsSince1900(ahead)) << int(status::Accepted);
        QTest::newRow("Time, zero") << s << TimeReply(QByteArray(4, '\0')) << int(status::ParseError);
        s.format = 7;
        QTest::newRow("unknown format") << s << TimeReply(nistLine(ahead)) << int(status::UnknownFormat);
    }

    void dispatch()
    {
        QFETCH(Setup, setup);
        QFETCH(TimeReply, reply);
        QFETCH(int, expected);
        test::ZoneScope zone("UTC");
        setOptions(setup);
        const QDateTime clock = test::utc(2026, 3, 10, 12, 0, 0, 100);
        QVERIFY(test::setClock(clock));
        RecordingHost host;
        Interpreter t;
        t.System_get_timezone();
        t.DataArrived(reply, &host);
        QCOMPARE(int(t.SettingStatus()), expected);
        // Every road ends with the host's NISTdone, without a client key.
        QCOMPARE(host.members().last(), QStringLiteral("NISTdone"));
        QCOMPARE(host.nistDoneKeys, QStringList{QString()});
        if (expected == status::Accepted) {
            // SettingMode 1: the host shows the time, then the clock is set
            // about 7 s forward (NIST and own lines carry half a second).
            QCOMPARE(host.count(QStringLiteral("DisplaySync")), 1);
            const qint64 moved = offFrom(clock);
            QVERIFY2(moved > 6500 && moved < 8200, qPrintable(QString::number(moved)));
        } else {
            QCOMPARE(host.members(), QStringList{QStringLiteral("NISTdone")});
            const qint64 moved = offFrom(clock);
            QVERIFY2(moved >= 0 && moved < 5, qPrintable(QString::number(moved)));
        }
    }

    // ---- acting on the status ----

    void onceModeSetsWithoutTheDisplay()
    {
        test::ZoneScope zone("America/New_York");
        Setup s;
        s.mode = 0;
        setOptions(s);
        const QDateTime clock = test::utc(2026, 3, 10, 12, 0, 0, 100);
        QVERIFY(test::setClock(clock));
        RecordingHost host;
        Interpreter t;
        t.System_get_timezone();
        t.DataArrived(QStringLiteral("Server: ") + test::wireTime(clock.addSecs(30)) + QStringLiteral(".250"), &host);
        QCOMPARE(t.SettingStatus(), status::Accepted);
        QCOMPARE(host.members(), QStringList{QStringLiteral("NISTdone")});
        const qint64 off = offFrom(clock.addMSecs(30150));
        QVERIFY2(off >= 0 && off < 5, qPrintable(QString::number(off)));
    }

    void displayTimeIsAddedBeforeSetting()
    {
        test::ZoneScope zone("Asia/Kolkata");
        setOptions({});
        const QDateTime clock = test::utc(2026, 3, 10, 12, 0, 0, 100);
        QVERIFY(test::setClock(clock));
        RecordingHost host;
        host.displaySeconds = 15.0f;
        Interpreter t;
        t.System_get_timezone();
        t.DataArrived(QStringLiteral("Server: ") + test::wireTime(clock.addSecs(30)) + QStringLiteral(".250"), &host);
        QCOMPARE(t.SettingStatus(), status::Accepted);
        QCOMPARE(host.displaySyncTimes.size(), 1);
        QVERIFY(test::sameTime(host.displaySyncTimes[0], t.NISTCorrDateTime()));
        // 30.15 s ahead (the line has whole seconds and .250), and 15 s of display.
        const qint64 off = offFrom(clock.addMSecs(45150));
        QVERIFY2(off >= 0 && off < 5, qPrintable(QString::number(off)));
    }

    void belowMinimumSetsOnlyWhenForced()
    {
        test::ZoneScope zone("UTC");
        Setup s;
        s.minMs = 5000;
        setOptions(s);
        const QDateTime clock = test::utc(2026, 3, 10, 12, 0, 0, 100);
        for (const QString& word : {QStringLiteral("S+"), QStringLiteral("F+")}) {
            QVERIFY(test::setClock(clock));
            RecordingHost host;
            Interpreter t;
            t.System_get_timezone();
            // The console's time is 2.4 s ahead.
            t.DataArrived(word + QLatin1Char(' ') + test::wireTime(clock.addSecs(2)) + QStringLiteral(" 500"), &host);
            QCOMPARE(t.SettingStatus(), status::UnderMinimum);
            if (word == QLatin1String("S+")) {
                QCOMPARE(host.members(), (QStringList{QStringLiteral("DisplayNoChange"), QStringLiteral("NISTdone")}));
                const qint64 off = offFrom(clock);
                QVERIFY2(off >= 0 && off < 5, qPrintable(QString::number(off)));
            } else {
                QCOMPARE(host.members(), (QStringList{QStringLiteral("DisplaySync"), QStringLiteral("NISTdone")}));
                const qint64 off = offFrom(clock.addMSecs(2400));
                QVERIFY2(off >= 0 && off < 5, qPrintable(QString::number(off)));
            }
        }
    }

    void moduleSetRequestCarriesItsMilliseconds()
    {
        // The module's road: the console's "S+" request with its
        // milliseconds, 1000 or more carried into whole seconds.
        test::ZoneScope zone("Europe/Berlin");
        Setup s;
        s.mode = 0;
        setOptions(s);
        const QDateTime clock = test::utc(2026, 7, 10, 12, 0, 0, 100);
        QVERIFY(test::setClock(clock));
        RecordingHost host;
        Interpreter t;
        t.System_get_timezone();
        t.DataArrived(QStringLiteral("S+ ") + test::wireTime(clock.addSecs(3)) + QStringLiteral(" 1345"), &host);
        QCOMPARE(t.SettingStatus(), status::Accepted);
        QCOMPARE(t.OmnCmd(), QStringLiteral("S"));
        const qint64 off = offFrom(clock.addMSecs(4245));
        QVERIFY2(off >= 0 && off < 5, qPrintable(QString::number(off)));
    }

    void dateChangeAtMidnight_data()
    {
        QTest::addColumn<QByteArray>("tz");
        QTest::newRow("UTC") << QByteArray("UTC");
        QTest::newRow("Berlin") << QByteArray("Europe/Berlin");
        QTest::newRow("New York") << QByteArray("America/New_York");
        QTest::newRow("Kolkata") << QByteArray("Asia/Kolkata");
    }

    void dateChangeAtMidnight()
    {
        // The local clock reads 23:59:58.1; the console is 3.4 s ahead, past
        // midnight: the time and then the date are set.
        QFETCH(QByteArray, tz);
        test::ZoneScope zone(tz);
        Setup s;
        s.mode = 0;
        setOptions(s);
        QVERIFY(test::setLocalClock(QDate(2026, 12, 31), QTime(23, 59, 58, 100)));
        const QDateTime clock = platform::clock::utcNow();
        RecordingHost host;
        Interpreter t;
        t.System_get_timezone();
        const QDateTime console = QDateTime(QDate(2026, 12, 31), QTime(23, 59, 58, 0), Qt::LocalTime).toUTC().addSecs(3);
        t.DataArrived(QStringLiteral("S+ ") + test::wireTime(console) + QStringLiteral(" 500"), &host);
        QCOMPARE(t.SettingStatus(), status::Accepted);
        QVERIFY(t.SystemDateChange());
        const QDateTime expected = QDateTime(QDate(2027, 1, 1), QTime(0, 0, 1, 500), Qt::LocalTime);
        const qint64 off = platform::clock::utcNow().toMSecsSinceEpoch() - expected.toMSecsSinceEpoch();
        QVERIFY2(off >= 0 && off < 5, qPrintable(QString::number(off) + QLatin1Char(' ') + clock.toString()));
    }

    // A forced setting ("F+") too: the date alone is set, the time of day
    // waits for the next setting, and the host shows no setting.
    void datesTooFarApartSetOnlyTheDate_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<int>("mode");
        QTest::newRow("set") << "S" << 0;
        QTest::newRow("forced") << "F" << 0;
        QTest::newRow("forced, shown") << "F" << 1;
    }
    void datesTooFarApartSetOnlyTheDate()
    {
        QFETCH(QString, command);
        QFETCH(int, mode);
        test::ZoneScope zone("Europe/Berlin");
        Setup s;
        s.mode = qint16(mode);
        s.maxSec = 86400;
        setOptions(s);
        QVERIFY(test::setLocalClock(QDate(2026, 3, 10), QTime(14, 0, 0, 100)));
        RecordingHost host;
        Interpreter t;
        t.System_get_timezone();
        const QDateTime console = QDateTime(QDate(2026, 3, 12), QTime(9, 0, 0), Qt::LocalTime).toUTC();
        t.DataArrived(command + QStringLiteral("+ ") + test::wireTime(console) + QStringLiteral(" 0"), &host);
        QCOMPARE(t.OmnCmd(), command);
        QCOMPARE(t.SettingStatus(), status::DatesDiffer);
        QVERIFY(!host.members().contains(QStringLiteral("DisplaySync")));
        // The date moved two days; the time of day did not.
        const qint64 off = offFrom(QDateTime(QDate(2026, 3, 12), QTime(14, 0, 0, 100), Qt::LocalTime));
        QVERIFY2(off >= 0 && off < 5, qPrintable(QString::number(off)));
    }

    void refusedSettingIsAFailure()
    {
        // The carry of 1.5 s from 23:59:59 would pass midnight: the setting
        // is refused, reported, and the status says so.
        test::ZoneScope zone("UTC");
        test::RecordingPresenter presenter;
        Setup s;
        s.mode = 0;
        setOptions(s);
        QVERIFY(test::setLocalClock(QDate(2026, 3, 10), QTime(23, 59, 57, 100)));
        RecordingHost host;
        Interpreter t;
        t.System_get_timezone();
        t.DataArrived(QStringLiteral("S+ 26-03-10 23:59:59 1500"), &host);
        QCOMPARE(t.SettingStatus(), status::SettingFailed);
        QCOMPARE(presenter.shown.size(), 1);
        QVERIFY(presenter.shown[0].text.startsWith(QStringLiteral("Time setting error - check permissions")));
        QCOMPARE(host.nistDoneKeys.size(), 1);
        const qint64 off = offFrom(QDateTime(QDate(2026, 3, 10), QTime(23, 59, 57, 100), Qt::UTC));
        QVERIFY2(off >= 0 && off < 5, qPrintable(QString::number(off)));
    }

    // ---- SNTP: direct setting and clocks in sync ----

    void sntpDirectSettingHappensOnce()
    {
        test::ZoneScope zone("Europe/Berlin");
        Setup s;
        s.format = 2;
        s.minMs = 0;
        setOptions(s);
        const QDateTime clock = test::utc(2026, 3, 10, 12, 30, 10, 100);
        QVERIFY(test::setClock(clock));
        RecordingHost host;
        host.displaySeconds = 30.0f; // a second setting would add these
        Interpreter t;
        t.System_get_timezone();
        const QDateTime server = clock.addMSecs(4250);
        t.DataArrived(test::sntpReply(server), &host);
        // Measured against the arrival: as before the setting.
        QCOMPARE(t.SettingStatus(), status::Accepted);
        QCOMPARE(t.SettingDifferenceSec(), 4);
        QCOMPARE(host.members(), (QStringList{QStringLiteral("DisplaySync"), QStringLiteral("NISTdone")}));
        const qint64 off = offFrom(server);
        QVERIFY2(off >= 0 && off < 5, qPrintable(QString::number(off)));
    }

    void sntpEqualToTheClockIsInSync()
    {
        // The reply equals the arrival time to the millisecond (the clock
        // stands still in virtual time).
        test::ZoneScope zone("UTC");
        Setup s;
        s.format = 2;
        s.minMs = 0;
        setOptions(s);
        RecordingHost host;
        Interpreter t;
        t.System_get_timezone();
        t.DataArrived(test::sntpReply(platform::clock::utcNow()), &host);
        QCOMPARE(t.SettingStatus(), status::InSync);
        QCOMPARE(host.members(), (QStringList{QStringLiteral("DisplayNoChange"), QStringLiteral("NISTdone")}));
        // A millisecond apart is no longer in sync.
        RecordingHost later;
        Interpreter u;
        u.System_get_timezone();
        u.DataArrived(test::sntpReply(platform::clock::utcNow().addMSecs(1)), &later);
        QCOMPARE(u.SettingStatus(), status::Accepted);
    }

    // ---- failures stay inside ----

    void failingHostCallIsReportedAndTheRoadGoesOn()
    {
        test::ZoneScope zone("UTC");
        test::TraceCapture trace;
        data::gDebug = true;
        setOptions({});
        const QDateTime clock = test::utc(2026, 3, 10, 12, 0, 0, 100);
        QVERIFY(test::setClock(clock));
        RecordingHost host;
        host.missingMembers << QStringLiteral("DisplaySync");
        Interpreter t;
        t.System_get_timezone();
        t.DataArrived(nistLine(clock.addSecs(20)), &host);
        QVERIFY(trace.contains(QStringLiteral("DataArrived error")));
        QVERIFY(trace.contains(QStringLiteral("Origination: CNISTTimeset")));
        QVERIFY(trace.contains(QStringLiteral("DATA ARRIVED DONE")));
        QCOMPARE(host.nistDoneKeys.size(), 1);
        // Nothing was set, and the status does not claim it was.
        QCOMPARE(t.SettingStatus(), status::SettingFailed);
        const qint64 off = offFrom(clock);
        QVERIFY2(off >= 0 && off < 5, qPrintable(QString::number(off)));
    }

    void withoutAHostNothingEscapes()
    {
        Setup s;
        s.mode = 0;
        setOptions(s);
        Interpreter t;
        t.System_get_timezone();
        t.DataArrived(QStringLiteral("garbage"), nullptr);
        QCOMPARE(t.SettingStatus(), status::ParseError);
    }

    void roadTraces()
    {
        setOptions({});
        RecordingHost host;
        Interpreter t;
        t.System_get_timezone();
        test::TraceCapture trace;
        data::gDebug = true;
        t.DataArrived(QStringLiteral("garbage"), &host);
        const QStringList lines = trace.lines();
        QCOMPARE(lines.first(), QStringLiteral("DATA ARRIVED Event"));
        QVERIFY(lines.contains(QStringLiteral("...Error in parsing")));
        QCOMPARE(lines.last(), QStringLiteral("DATA ARRIVED DONE"));
        QVERIFY(trace.text().contains(QStringLiteral("Data Arrived at: ")));
    }

    void statusAndOmnStatusAreResetOnArrival()
    {
        setOptions({});
        RecordingHost host;
        Interpreter t;
        t.setOmnStatus(QStringLiteral("ON"));
        t.setSettingStatus(4);
        t.System_get_timezone();
        t.DataArrived(QStringLiteral("garbage"), &host);
        QCOMPARE(t.OmnStatus(), QString());
        QCOMPARE(t.SettingStatus(), status::ParseError);
    }
};

RLN_TEST_MAIN(TestDataArrived)
#include "tst_dataarrived.moc"
