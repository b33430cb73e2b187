// The platform layer: program folder, simulated clock, tick counter, time
// zone, event pump and atomic file replacement.
#include "platform/atomicfile.h"
#include "platform/clock.h"
#include "platform/eventpump.h"
#include "platform/folders.h"
#include "platform/zonefollow.h"
#include "support/testmain.h"
#include "support/zonefile.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QUdpSocket>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace rln;
namespace clk = rln::platform::clock;

namespace {
// Sets TZ for this process; the clock layer calls tzset on every read.
class ZoneScope {
public:
    explicit ZoneScope(const char* tz) : m_old(qgetenv("TZ")), m_had(qEnvironmentVariableIsSet("TZ"))
    {
        qputenv("TZ", tz);
        tzset();
    }
    ~ZoneScope()
    {
        if (m_had)
            qputenv("TZ", m_old);
        else
            qunsetenv("TZ");
        tzset();
    }

private:
    QByteArray m_old;
    bool m_had;
};

const QDateTime kNoon(QDate(2026, 3, 11), QTime(12, 0, 20), Qt::LocalTime);

// Virtual time from a chosen local time; seconds moved since.
void startVirtualTimeAt(const QDateTime& local)
{
    clk::setVirtualTime(true);
    clk::setUtc(local.toUTC());
}
double virtualSeconds() { return double(clk::virtualElapsedMs()) / 1000.0; }

// Waits in the event pump, each wait of waitMs at most, until done or 10 s
// have passed; the milliseconds it took.
qint64 pumpUntil(const bool& done, int waitMs)
{
    QElapsedTimer t;
    t.start();
    while (!done && t.elapsed() < 10000)
        platform::waitForEvents(waitMs);
    return t.elapsed();
}

qint64 realNowMs()
{
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return qint64(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

qint64 realNowNs()
{
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}
} // namespace

class TestPlatform : public QObject {
    Q_OBJECT

private slots:
    void init() { test::resetState(); QFile::remove(clk::simulatedClockFile()); }

    void programFolderFollowsRallionHome()
    {
        QCOMPARE(platform::programFolder(), test::programHome());
        QCOMPARE(platform::besideProgram(QStringLiteral("clientlist.txt")), test::programHome() + QStringLiteral("/clientlist.txt"));
        QCOMPARE(platform::fromStoredPath(QStringLiteral("c:\\apps\\x.txt")), QStringLiteral("c:/apps/x.txt"));
    }

    void testsRunOnTheSimulatedClock()
    {
        QVERIFY(clk::isSimulated());
        QVERIFY(!clk::simulatedClockFile().isEmpty());
    }

    void absentSimulatedFileReadsTheRealClock()
    {
        QVERIFY(!QFile::exists(clk::simulatedClockFile()));
        const qint64 before = realNowMs();
        const qint64 read = clk::nowMsecsSinceEpoch();
        QVERIFY(read >= before && read <= realNowMs());
    }

    void settingTheClockWritesOnlyTheOffsetFile()
    {
        const QDateTime target(QDate(2031, 5, 17), QTime(3, 4, 5, 600), Qt::UTC);
        const qint64 before = realNowMs();
        QVERIFY(clk::setUtc(target));
        const qint64 after = realNowMs();
        // The file holds the offset from the real clock while it was set ...
        QFile f(clk::simulatedClockFile());
        QVERIFY(f.open(QIODevice::ReadOnly));
        const qint64 offset = f.readAll().trimmed().toLongLong();
        const qint64 targetMs = target.toMSecsSinceEpoch();
        QVERIFY2(offset <= targetMs - before && offset >= targetMs - after, qPrintable(QString::number(offset)));
        // ... reading the clock afterwards gives the new time, moved on by
        // no more than the real clock did since the setting ...
        const qint64 read = clk::utcNow().toMSecsSinceEpoch();
        const qint64 readAfter = realNowMs();
        QVERIFY2(read >= targetMs && read <= targetMs + (readAfter - before), qPrintable(QString::number(read - targetMs)));
        // ... and the machine's clock did not move.
        const qint64 real0 = realNowMs();
        const qint64 qtReal = QDateTime::currentMSecsSinceEpoch();
        const qint64 real1 = realNowMs();
        QVERIFY(qtReal >= real0 && qtReal <= real1);
        QVERIFY(QDateTime::currentDateTimeUtc().date().year() < 2031);
    }

    // The offset is kept between readings, but another writer's change of
    // the file is read: in place (same size) or replaced, settled or fresh.
    void anotherWritersOffsetIsRead()
    {
        const QString path = clk::simulatedClockFile();
        auto writeInPlace = [&](const QByteArray& text) {
            QFile f(path);
            QVERIFY(f.open(QIODevice::ReadWrite));
            QCOMPARE(f.write(text), qint64(text.size()));
        };
        // A reading is the real clock at the call plus the offset: it lies
        // between the real clock before and after the call, moved by it.
        auto offsetIs = [](qint64 expected) {
            const qint64 r0 = realNowMs();
            const qint64 fromNs = clk::nowNsecsSinceEpoch() / 1000000;
            const qint64 fromMs = clk::nowMsecsSinceEpoch();
            const qint64 r1 = realNowMs();
            return fromNs - expected >= r0 && fromNs - expected <= r1 && fromMs - expected >= r0 && fromMs - expected <= r1;
        };
        writeInPlace("100000\n");
        QVERIFY(offsetIs(100000));
        QTest::qWait(300); // the file settles: readings now keep its offset
        QVERIFY(offsetIs(100000));
        writeInPlace("200000\n");
        QVERIFY(offsetIs(200000));
        QTest::qWait(300);
        QVERIFY(QFile::remove(path));
        QVERIFY(offsetIs(0));
        // A setting of our own is read at once: its offset was taken while
        // the setting ran.
        const qint64 before = realNowMs();
        QVERIFY(clk::setUtc(QDateTime::fromMSecsSinceEpoch(before - 300000, Qt::UTC)));
        const qint64 after = realNowMs();
        const qint64 ms = 1000000;
        const qint64 real = QDateTime::currentMSecsSinceEpoch() * ms;
        const qint64 taken = (clk::clockNsecsAt(real) - real) / ms;
        QVERIFY2(taken <= -300000 && taken >= -300000 - (after - before), qPrintable(QString::number(taken)));
        QVERIFY(offsetIs(taken));
    }

    // A snapshot keeps the offset it took, on whatever thread it is read,
    // while the next one takes the clock's offset as it is then; in
    // virtual time it stands at the virtual reading.
    void snapshotKeepsTheOffsetItTook()
    {
        const qint64 ms = 1000000;
        // A setting takes the offset at some instant while it runs: the offset
        // lies between what the real clock read before and after it.
        const qint64 ahead0 = realNowMs();
        QVERIFY(clk::setUtc(QDateTime::fromMSecsSinceEpoch(ahead0 + 300000, Qt::UTC)));
        const qint64 ahead1 = realNowMs();
        const clk::ClockSnapshot before = clk::ClockSnapshot::take();
        QVERIFY(before.current(qint64(60) * 1000000000));
        QVERIFY(!clk::ClockSnapshot().current(qint64(60) * 1000000000));
        const qint64 behind0 = realNowMs();
        QVERIFY(clk::setUtc(QDateTime::fromMSecsSinceEpoch(behind0 - 600000, Qt::UTC)));
        const qint64 behind1 = realNowMs();
        // A setting here makes every older snapshot out of date at once.
        QVERIFY(!before.current(qint64(60) * 1000000000));
        const clk::ClockSnapshot after = clk::ClockSnapshot::take();
        QTest::qWait(5);
        QVERIFY(!after.current(1000000));

        const qint64 real = realNowNs();
        const qint64 aheadNs = before.at(real) - real;
        QVERIFY2(aheadNs <= 300000 * ms && aheadNs >= (300000 - (ahead1 - ahead0)) * ms,
                 qPrintable(QString::number(aheadNs)));
        const qint64 behindNs = clk::ClockSnapshot::take().at(real) - real;
        QVERIFY2(behindNs <= -600000 * ms && behindNs >= (-600000 - (behind1 - behind0)) * ms,
                 qPrintable(QString::number(behindNs)));
        // An instant of the real-time clock is moved by the offset alone.
        QCOMPARE(before.at(real + 123456789) - before.at(real), qint64(123456789));

        // Now reads the real-time clock at the call, moved by the snapshot's
        // offset, taken in this thread or in another.
        const qint64 read0 = realNowNs();
        const qint64 fromBefore = before.now();
        qint64 fromThread = 0;
        std::thread reader([&] { fromThread = clk::ClockSnapshot::take().now(); });
        reader.join();
        const qint64 read1 = realNowNs();
        QVERIFY(fromBefore - aheadNs >= read0 && fromBefore - aheadNs <= read1);
        QVERIFY(fromThread - behindNs >= read0 && fromThread - behindNs <= read1);

        clk::setVirtualTime(true);
        QVERIFY(clk::setUtc(QDateTime(QDate(2030, 1, 2), QTime(3, 4, 5, 678), Qt::UTC)));
        const clk::ClockSnapshot standing = clk::ClockSnapshot::take();
        const qint64 at = QDateTime(QDate(2030, 1, 2), QTime(3, 4, 5, 678), Qt::UTC).toMSecsSinceEpoch() * ms;
        QCOMPARE(standing.now(), at);
        QCOMPARE(standing.at(real), at);
        clk::setVirtualTime(false);
    }

    void settingALocalRecordHonoursTheZone()
    {
        ZoneScope tz("Europe/Berlin");
        clk::SystemTime local;
        local.year = 2026; local.month = 7; local.day = 1; local.hour = 14; local.minute = 0; local.second = 0;
        QVERIFY(clk::setLocalTime(local));
        const QDateTime utc = clk::utcNow();
        QCOMPARE(utc.time().hour(), 12); // CEST is UTC+2
        const clk::SystemTime back = clk::systemTimeLocal();
        QCOMPARE(int(back.hour), 14);
        QCOMPARE(int(back.dayOfWeek), 3); // a Wednesday
    }

    void invalidRecordIsRefusedAndNothingChanges()
    {
        clk::SystemTime bad;
        bad.year = 2026; bad.month = 2; bad.day = 30;
        QVERIFY(!clk::setSystemTime(bad));
        QVERIFY(clk::lastError() != 0);
        QVERIFY(!QFile::exists(clk::simulatedClockFile()));
    }

    void timeZoneRecord_data()
    {
        QTest::addColumn<QByteArray>("tz");
        QTest::addColumn<int>("bias");
        QTest::addColumn<int>("daylightBias");
        QTest::addColumn<bool>("hasDst");
        QTest::newRow("UTC") << QByteArray("UTC") << 0 << 0 << false;
        QTest::newRow("Berlin") << QByteArray("Europe/Berlin") << -60 << -60 << true;
        QTest::newRow("New York") << QByteArray("America/New_York") << 300 << -60 << true;
        QTest::newRow("Kolkata") << QByteArray("Asia/Kolkata") << -330 << 0 << false;
    }

    void timeZoneRecord()
    {
        QFETCH(QByteArray, tz);
        QFETCH(int, bias);
        QFETCH(int, daylightBias);
        QFETCH(bool, hasDst);
        ZoneScope zone(tz.constData());
        const clk::TimeZoneInfo info = clk::timeZoneInformation();
        QCOMPARE(info.bias, bias);
        QCOMPARE(info.daylightBias, daylightBias);
        if (hasDst)
            QVERIFY(info.result == 1 || info.result == 2);
        else
            QCOMPARE(info.result, 0);
    }

    void daylightTimeIsReportedInSummer()
    {
        ZoneScope zone("Europe/Berlin");
        QVERIFY(clk::setUtc(QDateTime(QDate(2026, 7, 1), QTime(12, 0), Qt::UTC)));
        QCOMPARE(clk::timeZoneInformation().result, 2);
        QVERIFY(clk::setUtc(QDateTime(QDate(2026, 12, 1), QTime(12, 0), Qt::UTC)));
        QCOMPARE(clk::timeZoneInformation().result, 1);
    }

    // With TZ unset the zone file is read once, not at every local time made,
    // and read again when it changes (replaced, as a link or a package
    // update replaces it, or rewritten in place). A zone the user names in
    // TZ is left alone.
    void zoneIsReadOnceAndFollowedAfterAChange()
    {
        if (!test::ZoneFile::available())
            QSKIP("no zone files (tzdata) on this machine");
        const test::ZoneFile zoneFile(QStringLiteral("Europe/Berlin"));
        QVERIFY(zoneFile.ok());
        const QString zone = zoneFile.path();
        // Winter: Berlin is UTC+1, New York UTC-5, Kolkata UTC+5:30.
        QVERIFY(clk::setUtc(QDateTime(QDate(2026, 1, 15), QTime(12, 0), Qt::UTC)));
        auto offsetMinutes = [] { return int(clk::localNow().offsetFromUtc() / 60); };

        clk::followSystemZone(zone);
        QCOMPARE(clk::zoneReads(), 1);
        QCOMPARE(offsetMinutes(), 60);
        for (int i = 0; i < 50; ++i)
            QCOMPARE(clk::localNow().time().hour(), 13);
        QCOMPARE(clk::zoneReads(), 1);

        // Replaced by a rename into place.
        QVERIFY(zoneFile.replaceWith(QStringLiteral("America/New_York")));
        // Until the change is seen (no event has run yet), the readings keep
        // the zone read: they do not look at the file.
        QCOMPARE(offsetMinutes(), 60);
        QTRY_COMPARE_WITH_TIMEOUT(offsetMinutes(), -300, 10000);
        QCOMPARE(clk::localNow().time().hour(), 7);
        QVERIFY(clk::zoneReads() >= 2);

        // Rewritten in place.
        {
            QFile source(test::ZoneFile::zoneinfo(QStringLiteral("Asia/Kolkata")));
            QVERIFY(source.open(QIODevice::ReadOnly));
            QFile target(zone);
            QVERIFY(target.open(QIODevice::WriteOnly | QIODevice::Truncate));
            QVERIFY(target.write(source.readAll()) > 0);
        }
        QTRY_COMPARE_WITH_TIMEOUT(offsetMinutes(), 330, 10000);
        // And replaced once more: the watch was set again on the new file.
        QVERIFY(zoneFile.replaceWith(QStringLiteral("Europe/Berlin")));
        QTRY_COMPARE_WITH_TIMEOUT(offsetMinutes(), 60, 10000);
        // Between changes, readings look at no file.
        const int reads = clk::zoneReads();
        for (int i = 0; i < 50; ++i)
            QCOMPARE(clk::localNow().time().hour(), 13);
        QCOMPARE(clk::zoneReads(), reads);

        // Stopped: TZ unset again, the zone is the system's once more.
        clk::stopFollowingSystemZone();
        QVERIFY(!qEnvironmentVariableIsSet("TZ"));
        // A zone named in TZ is kept and nothing is followed.
        {
            ZoneScope named("Asia/Kolkata");
            clk::followSystemZone(zone);
            QCOMPARE(clk::zoneReads(), 0);
            QCOMPARE(qgetenv("TZ"), QByteArray("Asia/Kolkata"));
        }
    }

    void tickCounterIsSigned32BitAndWraps()
    {
        const qint32 t0 = clk::tickCount();
        QTest::qWait(20);
        QVERIFY(clk::tickCount() - t0 >= 15);
        // Shift it to just below 2^31: a little later it reads negative.
        const qint64 toEdge = (qint64(1) << 31) - 30 - qint64(quint32(clk::tickCount()));
        clk::setTickOffsetForTest(toEdge);
        const qint32 before = clk::tickCount();
        QVERIFY(before > 0);
        QTest::qWait(60);
        QVERIFY(clk::tickCount() < before);
    }

    void waitRunsAQueuedTimerEvent()
    {
        bool fired = false;
        QObject scope;
        QTimer::singleShot(10, &scope, [&] { fired = true; });
        const qint64 took = pumpUntil(fired, 10000);
        QVERIFY(fired);
        // Woken by the event: a wait that missed it lasts its whole time-out.
        QVERIFY(took < 10000);
    }

    void waitRunsASocketEvent()
    {
        QUdpSocket receiver;
        QVERIFY(receiver.bind(QHostAddress::LocalHost, 0));
        bool arrived = false;
        connect(&receiver, &QUdpSocket::readyRead, this, [&] { arrived = true; });
        QUdpSocket sender;
        sender.writeDatagram("x", QHostAddress::LocalHost, receiver.localPort());
        const qint64 took = pumpUntil(arrived, 10000);
        QVERIFY(arrived);
        // Woken by the datagram: a wait that missed it lasts its whole time-out.
        QVERIFY(took < 10000);
    }

    // A queued call that waits in turn (longer than the outer wait's time-out)
    // runs inside the outer wait, and the outer wait still returns: after that
    // call, not at the next event that happens to come (here a timer ten times
    // later, which only keeps a lost wake-up from blocking for ever).
    void waitReturnsAfterAQueuedCallThatWaits()
    {
        QTimer lastResort;
        lastResort.start(20000);
        bool ran = false;
        QTimer::singleShot(0, this, [&] {
            const QDeadlineTimer nested(300);
            while (!nested.hasExpired())
                platform::waitForEvents(int(nested.remainingTime()));
            ran = true;
        });
        QElapsedTimer t;
        t.start();
        platform::waitForEvents(100);
        QVERIFY(ran);
        QVERIFY2(t.elapsed() < 2000, qPrintable(QString::number(t.elapsed())));
    }

    // A long wait that an event ended early leaves its wake-up armed for
    // the next waits; a shorter wait after it still ends at its own time-out.
    void shorterWaitAfterALongOneEndsAtItsOwnTimeOut()
    {
        bool fired = false;
        QObject scope;
        QTimer::singleShot(10, &scope, [&] { fired = true; });
        pumpUntil(fired, 30000);
        QVERIFY(fired);
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 100)
            platform::waitForEvents(int(100 - t.elapsed()));
        QVERIFY2(t.elapsed() < 5000, qPrintable(QString::number(t.elapsed())));
    }

    void idleWaitSleepsUntilItsTimeOut()
    {
        QElapsedTimer t;
        t.start();
        platform::waitForEvents(120);
        QVERIFY(t.elapsed() >= 110); // how late it wakes: rln_bench_wait
    }

    // ---- virtual time ----

    void virtualClockMovesOnlyWithWaits()
    {
        startVirtualTimeAt(kNoon);
        const qint32 tick = clk::tickCount();
        QCOMPARE(clk::localNow(), kNoon);
        platform::letEventsRun();
        QCOMPARE(clk::tickCount(), tick);
        platform::waitForEvents(750);
        QCOMPARE(clk::tickCount(), tick + 750);
        QCOMPARE(clk::localNow(), kNoon.addMSecs(750));
        platform::blockThread(250);
        QCOMPARE(clk::localNow(), kNoon.addSecs(1));
        // Setting the simulated clock moves the wall clock, not the counter.
        QVERIFY(clk::setUtc(kNoon.addDays(1).toUTC()));
        QCOMPARE(clk::localNow(), kNoon.addDays(1));
        QCOMPARE(clk::tickCount(), tick + 1000);
    }

    void virtualTimersFireInOrderOfTheirTime()
    {
        startVirtualTimeAt(kNoon);
        QStringList fired;
        platform::singleShot(3000, nullptr, [&] { fired << QStringLiteral("c@") + QString::number(virtualSeconds()); });
        platform::singleShot(1000, nullptr, [&] { fired << QStringLiteral("a@") + QString::number(virtualSeconds()); });
        platform::singleShot(1000, nullptr, [&] { fired << QStringLiteral("b@") + QString::number(virtualSeconds()); });
        // A wait wakes for a timer due before its time-out, and returns.
        platform::waitForEvents(10000);
        QCOMPARE(fired, (QStringList{QStringLiteral("a@1"), QStringLiteral("b@1")}));
        QCOMPARE(virtualSeconds(), 1.0);
        platform::waitForEvents(10000);
        QCOMPARE(fired.last(), QStringLiteral("c@3"));
        // A timer whose context is gone does not fire.
        auto* context = new QObject;
        bool ran = false;
        platform::singleShot(10, context, [&] { ran = true; });
        delete context;
        platform::waitForEvents(100);
        QVERIFY(!ran);
    }

    void queuedCallRunsBeforeTheClockMoves()
    {
        startVirtualTimeAt(kNoon);
        double seenAt = -1;
        QTimer::singleShot(0, [&] { seenAt = virtualSeconds(); });
        platform::waitForEvents(1000);
        QCOMPARE(seenAt, 0.0);
        QCOMPARE(virtualSeconds(), 0.0); // the wait returned after that batch
        platform::waitForEvents(1000);
        QCOMPARE(virtualSeconds(), 1.0);
    }

    void switchingVirtualTimeOffReturnsToTheRealClock()
    {
        startVirtualTimeAt(kNoon);
        bool ran = false;
        platform::singleShot(10, nullptr, [&] { ran = true; });
        clk::setVirtualTime(false);
        QFile::remove(clk::simulatedClockFile());
        const qint64 before = realNowMs();
        const qint64 read = clk::nowMsecsSinceEpoch();
        QVERIFY(read >= before && read <= realNowMs());
        clk::setVirtualTime(true);
        platform::waitForEvents(100);
        QVERIFY(!ran); // the timers of the ended session were dropped
    }

    void socketEventsStillArriveInVirtualTime()
    {
        startVirtualTimeAt(kNoon);
        QUdpSocket receiver;
        QVERIFY(receiver.bind(QHostAddress::LocalHost, 0));
        bool arrived = false;
        connect(&receiver, &QUdpSocket::readyRead, this, [&] { arrived = true; });
        QUdpSocket sender;
        sender.writeDatagram("x", QHostAddress::LocalHost, receiver.localPort());
        const qint64 took = pumpUntil(arrived, 10000);
        QVERIFY(arrived);
        // Woken by the datagram: a wait that missed it lasts its whole time-out.
        QVERIFY(took < 10000);
    }

    // A peer on a real socket owes a reply: the virtual clock stands while
    // the hold says so, and the reply comes at the moment it was asked for;
    // released, the waits move the clock again.
    void heldVirtualTimeWaitsForTheRealEvent()
    {
        startVirtualTimeAt(kNoon);
        QUdpSocket receiver;
        QVERIFY(receiver.bind(QHostAddress::LocalHost, 0));
        bool arrived = false;
        double arrivedAt = -1;
        connect(&receiver, &QUdpSocket::readyRead, this, [&] {
            char byte = 0;
            receiver.readDatagram(&byte, 1);
            arrived = true;
            arrivedAt = virtualSeconds();
        });
        platform::holdVirtualTime([&] { return !arrived; });
        QUdpSocket sender;
        // Sent a little later in real time: a wait that moved the clock
        // meanwhile would see it arrive minutes on.
        QTimer::singleShot(50, [&] { sender.writeDatagram("x", QHostAddress::LocalHost, receiver.localPort()); });
        QElapsedTimer real;
        real.start();
        while (!arrived && real.elapsed() < 10000)
            platform::waitForEvents(60000);
        QVERIFY(arrived);
        QCOMPARE(arrivedAt, 0.0);
        platform::waitForEvents(60000);
        QCOMPARE(virtualSeconds(), 60.0);
        // Switching virtual time on again drops the hold.
        arrived = false;
        clk::setVirtualTime(false);
        startVirtualTimeAt(kNoon);
        platform::waitForEvents(1000);
        QCOMPARE(virtualSeconds(), 1.0);
    }

    void atomicReplaceKeepsTheOldFileOnFailure()
    {
        const QString path = test::programHome() + QStringLiteral("/data.txt");
        QVERIFY(platform::writeFileAtomically(path, "first\r\n"));
        QVERIFY(platform::writeFileAtomically(path, "second\r\n"));
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), QByteArray("second\r\n"));
        f.close();
        // A save that fails half-way (the file-size limit stops the write,
        // also for root): the old file stays whole.
        rlimit old{};
        getrlimit(RLIMIT_FSIZE, &old);
        signal(SIGXFSZ, SIG_IGN);
        rlimit small = old;
        small.rlim_cur = 4;
        QVERIFY(setrlimit(RLIMIT_FSIZE, &small) == 0);
        QString why;
        const bool ok = platform::writeFileAtomically(path, QByteArray(4096, 'x'), &why);
        setrlimit(RLIMIT_FSIZE, &old);
        QVERIFY(!ok);
        QVERIFY(!why.isEmpty());
        QFile k(path);
        QVERIFY(k.open(QIODevice::ReadOnly));
        QCOMPARE(k.readAll(), QByteArray("second\r\n"));
        QCOMPARE(QDir(test::programHome()).entryList(QDir::Files), QStringList{QStringLiteral("data.txt")});
    }

    // A save and the first reading of a store remove what a save cut short
    // left under the names saves give their temporaries, and no other file
    // beside the file, whatever its name, age or kind: a person's copies,
    // an editor's or an older program's "<name>.XXXXXX", another file's
    // temporary, a folder, a link to somebody's file. (Every name of six
    // mixed letters and digits went, copies of the operator's among them.)
    void aSaveRemovesOnlyItsOwnLeftovers_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("kind"); // file, folder or link
        QTest::addColumn<bool>("firstReading"); // else a save
        QTest::addColumn<bool>("stays");
        const QString list = QStringLiteral("clientlist.txt");
        const QString mark = QStringLiteral(".~rln-save.");
        const struct {
            const char* tag;
            QString name;
            const char* kind;
            bool stays;
        } rows[] = {
            {"a copy named Backup", list + QStringLiteral(".Backup"), "file", true},
            {"a copy named copy01", list + QStringLiteral(".copy01"), "file", true},
            {"a copy named Copy99", list + QStringLiteral(".Copy99"), "file", true},
            {"a copy named Old001", list + QStringLiteral(".Old001"), "file", true},
            {"a copy named backup", list + QStringLiteral(".backup"), "file", true},
            {"a mkstemp name", list + QStringLiteral(".a1B2c3"), "file", true},
            {"another file's temporary", QStringLiteral("other.txt") + mark + QStringLiteral("0"), "file", true},
            {"a number no save takes", list + mark + QStringLiteral("16"), "file", true},
            {"a number written otherwise", list + mark + QStringLiteral("01"), "file", true},
            {"a folder under a save's name", list + mark + QStringLiteral("1"), "folder", true},
            {"a link under a save's name", list + mark + QStringLiteral("2"), "link", true},
            {"a killed save's", list + mark + QStringLiteral("3"), "file", false},
            {"a killed save's, the last name", list + mark + QStringLiteral("15"), "file", false},
        };
        for (const auto& row : rows)
            for (const bool firstReading : {false, true})
                QTest::addRow("%s, %s", row.tag, firstReading ? "first reading" : "save")
                    << row.name << QString::fromLatin1(row.kind) << firstReading << row.stays;
    }
    void aSaveRemovesOnlyItsOwnLeftovers()
    {
        QFETCH(QString, name);
        QFETCH(QString, kind);
        QFETCH(bool, firstReading);
        QFETCH(bool, stays);
        // The first reading looks once per file and process.
        const QString folder = freshFolder();
        const QString path = folder + QStringLiteral("/clientlist.txt");
        QVERIFY(platform::writeFileAtomically(path, "first\r\n"));
        const QString other = folder + QLatin1Char('/') + name;
        // The operator's file a link points at.
        const QString victim = folder + QStringLiteral("/notes.txt");
        QFile v(victim);
        QVERIFY(v.open(QIODevice::WriteOnly));
        v.write("keep me");
        v.close();
        if (kind == QLatin1String("folder")) {
            QVERIFY(QDir().mkdir(other));
        } else if (kind == QLatin1String("link")) {
            QVERIFY(QFile::link(victim, other));
        } else {
            QFile f(other);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("keep me");
            f.close();
            // Two hours old: no age makes a file the program's.
            QVERIFY(f.open(QIODevice::ReadWrite));
            QVERIFY(f.setFileTime(QDateTime::currentDateTimeUtc().addSecs(-7200), QFileDevice::FileModificationTime));
        }

        if (firstReading)
            QCOMPARE(platform::removeLeftoverTemporaries(path), stays ? 0 : 1);
        else
            QVERIFY(platform::writeFileAtomically(path, "second\r\n"));

        QCOMPARE(QFileInfo(other).exists() || QFileInfo(other).isSymLink(), stays);
        QFile k(victim);
        QVERIFY(k.open(QIODevice::ReadOnly));
        QCOMPARE(k.readAll(), QByteArray("keep me"));
        QStringList all = QDir(folder).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
        all.sort();
        QStringList expected{QStringLiteral("clientlist.txt"), QStringLiteral("notes.txt")};
        if (stays)
            expected << name;
        expected.sort();
        QCOMPARE(all, expected);
    }

    // A save killed before its rename (kill -9) leaves its temporary file
    // beside the list; the next save of the list removes it at once, in
    // whatever process and however many saves this one made before; it
    // leaves the temporary of a save that runs now (and takes it once that
    // save ended without its rename) and the operator's copy.
    void aKilledSavesLeftoverGoesWithTheNextSave()
    {
        const QString home = freshFolder();
        const QString path = home + QStringLiteral("/clientlist.txt");
        const QString base = QStringLiteral("clientlist.txt");
        QVERIFY(platform::writeFileAtomically(path, "first\r\n"));
        // The operator's copy stays through it all.
        QFile copy(home + QStringLiteral("/clientlist.txt.Backup"));
        QVERIFY(copy.open(QIODevice::WriteOnly));
        copy.close();
        // A save that runs now in this process: its temporary stays.
        QByteArray running;
        const int runningFd = platform::createTemporaryBeside(path, &running);
        QVERIFY2(runningFd >= 0, std::strerror(errno));
        const QString runningName = QFileInfo(QFile::decodeName(running)).fileName();
        QVERIFY(platform::isSaveTemporary(runningName, base));

        // A save of another process, killed half-way: its write passes the
        // file-size limit, and the signal that says so ends it by kill -9.
        const pid_t saver = ::fork();
        QVERIFY(saver >= 0);
        if (saver == 0) {
            rlimit none{0, 0};
            ::setrlimit(RLIMIT_CORE, &none);
            rlimit small{4096, 4096};
            ::setrlimit(RLIMIT_FSIZE, &small);
            ::signal(SIGXFSZ, [](int) { ::kill(::getpid(), SIGKILL); });
            platform::writeFileAtomically(path, QByteArray(65536, 'x'));
            ::_exit(3);
        }
        int status = 0;
        QCOMPARE(::waitpid(saver, &status, 0), saver);
        QVERIFY2(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL, qPrintable(QString::number(status)));
        QStringList killed;
        for (const QString& name : QDir(home).entryList(QDir::Files))
            if (name != runningName && platform::isSaveTemporary(name, base)
                && QFileInfo(home + QLatin1Char('/') + name).size() == 4096)
                killed << name;
        QCOMPARE(killed.size(), 1);

        QVERIFY(platform::writeFileAtomically(path, "second\r\n"));

        QStringList left = QDir(home).entryList(QDir::Files);
        QStringList kept{base, copy.fileName().section(QLatin1Char('/'), -1), runningName};
        left.sort();
        kept.sort();
        QCOMPARE(left, kept);
        QFile list(path);
        QVERIFY(list.open(QIODevice::ReadOnly));
        QCOMPARE(list.readAll(), QByteArray("second\r\n"));
        // The running save ends without its rename: the next save takes its
        // file too.
        ::close(runningFd);
        QVERIFY(platform::writeFileAtomically(path, "third\r\n"));
        QCOMPARE(QDir(home).entryList(QDir::Files), (QStringList{base, QStringLiteral("clientlist.txt.Backup")}));
    }

    // Saves of one file that run at once each write under a name of their
    // own, all of them names the clean-up knows; a save that finds every
    // name held fails and leaves the old file whole.
    void savesRunningTogetherEachTakeTheirOwnName()
    {
        const QString home = freshFolder();
        const QString path = home + QStringLiteral("/events.txt");
        const QString base = QStringLiteral("events.txt");
        QVERIFY(platform::writeFileAtomically(path, "first\r\n"));
        QList<int> held;
        QSet<QString> names;
        for (int i = 0; i < platform::kSaveTemporaries - 1; ++i) {
            QByteArray name;
            const int fd = platform::createTemporaryBeside(path, &name);
            QVERIFY2(fd >= 0, std::strerror(errno));
            held << fd;
            const QString fileName = QFileInfo(QFile::decodeName(name)).fileName();
            QVERIFY2(platform::isSaveTemporary(fileName, base), qPrintable(fileName));
            names.insert(fileName);
        }
        QCOMPARE(names.size(), platform::kSaveTemporaries - 1);
        // The last free name.
        QVERIFY(platform::writeFileAtomically(path, "second\r\n"));
        QByteArray last;
        const int lastFd = platform::createTemporaryBeside(path, &last);
        QVERIFY(lastFd >= 0);
        held << lastFd;
        QString why;
        QVERIFY(!platform::writeFileAtomically(path, "third\r\n", &why));
        QVERIFY(!why.isEmpty());
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), QByteArray("second\r\n"));
        for (const int fd : held)
            ::close(fd);
        QVERIFY(platform::writeFileAtomically(path, "fourth\r\n"));
        QCOMPARE(QDir(home).entryList(QDir::Files), QStringList{base});
    }

private:
    // A folder that holds only what the test (or the row) puts there.
    QString freshFolder()
    {
        const QString folder = test::programHome() + QStringLiteral("/saves%1").arg(++m_folders);
        QDir(folder).removeRecursively();
        return QDir().mkpath(folder) ? folder : QString();
    }
    int m_folders = 0;
};

RLN_TEST_MAIN(TestPlatform)
#include "tst_platform.moc"
