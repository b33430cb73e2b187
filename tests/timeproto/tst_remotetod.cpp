// The remote time of day against Samba's smbd, started by the test on
// loopback with a private configuration and user database; the account from
// the per-user store, whose password never reaches the trace; and the texts of
// the platform's error codes.
#include "data/globals.h"
#include "data/options.h"
#include "data/settingsstore.h"
#include "data/syncs.h"
#include "support/recorders.h"
#include "support/smbdpeer.h"
#include "support/testmain.h"
#include "timeproto/enginehost.h"
#include "timeproto/remotetod.h"
#include "platform/clock.h"

#include <QFile>
#include <QFileInfo>
#include <QTest>
#include <QUuid>

#include <sys/types.h>
#include <unistd.h>

using namespace rln;

namespace {

// Rebuilds a UTC date-time from the record's date and time fields only, so the hundredths are
// dropped and the result is a whole second.
QDateTime remoteUtc(const TIME_OF_DAY_INFO& r)
{
    return QDateTime(QDate(int(r.year), int(r.month), int(r.day)), QTime(int(r.hours), int(r.mins), int(r.secs)), Qt::UTC);
}

// Fills a record from a UTC time. Only the date, time and hundredths fields are set, so elapsedt
// stays whatever the record's own initialisation leaves.
TIME_OF_DAY_INFO remoteAt(const QDateTime& utc, quint32 hunds = 0)
{
    TIME_OF_DAY_INFO r;
    r.year = quint32(utc.date().year());
    r.month = quint32(utc.date().month());
    r.day = quint32(utc.date().day());
    r.hours = quint32(utc.time().hour());
    r.mins = quint32(utc.time().minute());
    r.secs = quint32(utc.time().second());
    r.hunds = hunds;
    return r;
}

// The comparison takes its local side as a SYSTEMTIME, so each local time in the tests goes
// through the platform clock conversion.
SYSTEMTIME localAt(const QDateTime& utc) { return platform::clock::toSystemTime(utc); }

// Shorthand for a UTC instant; the optional milliseconds let a local time sit between whole
// seconds, as in the 10:15:29.980 row.
QDateTime at(int y, int mo, int d, int h, int mi, int s, int ms = 0)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms), Qt::UTC);
}

} // namespace

// Registering the record as a metatype lets comparison_data use it as a QTest column.
Q_DECLARE_METATYPE(rln::TIME_OF_DAY_INFO)

// Skips the calling test when no smbd could be started (not root).
#define REQUIRE_SMBD()                                                              \
    do {                                                                            \
        if (!m_smbdUp)                                                              \
            QSKIP(qPrintable(QStringLiteral("no smbd peer: ") + m_smbd.error));     \
    } while (0)

class TestRemoteTod : public QObject {
    Q_OBJECT

    test::SmbdPeer m_smbd;
    // Set once in initTestCase; REQUIRE_SMBD reads it to skip the peer-dependent tests instead of
    // failing them.
    bool m_smbdUp = false;


private slots:
    void initTestCase()
    {
        // When start fails, the peer's error text is what both the skip message and the failure
        // message report.
        m_smbdUp = m_smbd.start();
        // Only a missing root keeps the peer away; anything else is a fault.
        if (!m_smbdUp && geteuid() == 0)
            QFAIL(qPrintable(m_smbd.error));
    }

    // Stops the peer once, after every test has run.
    void cleanupTestCase() { m_smbd.stop(); }

    void init()
    {
        // Runs before each test, so no saved account or stored setting leaks from one test into
        // the next.
        test::resetState();
        // The per-computer request counters must start empty: largeDifferenceNeedsTwoInARow
        // expects its first 7 s difference to be a first request.
        timeproto::resetGlobals();
    }

    // Both spellings of the server name must reach the same peer, with and without the leading UNC
    // backslashes.
    void readsTheServersTimeOfDay_data()
    {
        QTest::addColumn<QString>("server");
        QTest::newRow("plain address") << "127.0.0.1";
        QTest::newRow("with backslashes") << "\\\\127.0.0.1";
    }

    void readsTheServersTimeOfDay()
    {
        QFETCH(QString, server);
        // The data row is fetched before the skip, so each row reports its own skip.
        REQUIRE_SMBD();
        // GetRemoteTOD takes the account from the store, so it is saved before the call; the
        // workgroup is left empty.
        QVERIFY(save_remote_tod_credentials({m_smbd.user, m_smbd.password, QString()}));
        TIME_OF_DAY_INFO record;
        // The wall clock is read just before and just after the call, to bracket the remote
        // reading.
        const qint64 before = QDateTime::currentMSecsSinceEpoch();
        QVERIFY(GetRemoteTOD(server, record));
        const qint64 after = QDateTime::currentMSecsSinceEpoch();
        // smbd serves the machine's real clock, in UTC, in whole seconds
        // (the hundredths apart), read while the call ran.
        const qint64 remote = remoteUtc(record).toMSecsSinceEpoch();
        // The lower bound is rounded down to a whole second because the remote time has no
        // milliseconds. For example, with before = 1000500 ms the bound becomes 1000000, so a
        // remote second of 1000 still passes. Truncation only moves a reading down, so `after`
        // needs no rounding.
        QVERIFY2(remote >= before - before % 1000 && remote <= after,
                 qPrintable(QStringLiteral("%1 ms after the call began, which took %2 ms").arg(remote - before).arg(after - before)));
        QVERIFY(record.month >= 1 && record.month <= 12);
        // elapsedt must agree with the date and time fields as seconds since the epoch, in UTC.
        QCOMPARE(qint64(record.elapsedt),
                 QDateTime(QDate(int(record.year), int(record.month), int(record.day)),
                           QTime(int(record.hours), int(record.mins), int(record.secs)), Qt::UTC)
                     .toSecsSinceEpoch());
    }

    void wrongPasswordFailsAndTheTraceHoldsNoPassword()
    {
        REQUIRE_SMBD();
        // A fresh random suffix, 12 characters taken from a UUID, means any appearance in the
        // trace can only come from this call.
        const QString wrong = QStringLiteral("Wrong-") + QUuid::createUuid().toString(QUuid::Id128).left(12);
        test::TraceCapture trace;
        QVERIFY(save_remote_tod_credentials({m_smbd.user, wrong, QString()}));
        TIME_OF_DAY_INFO record;
        // The year is preset to 1999 so the checks below show that a failed call zeroes the record
        // rather than leaving it untouched.
        record.year = 1999;
        QVERIFY(!GetRemoteTOD(QStringLiteral("127.0.0.1"), record));
        QCOMPARE(record.year, 0u);
        QCOMPARE(record.elapsedt, 0u);
        // The error line names the server and is followed by two spaces; the test matches that
        // prefix exactly.
        QVERIFY2(trace.text().contains(QStringLiteral("Error in NetRemoteTOD, Server: 127.0.0.1  ")), qPrintable(trace.text()));
        QVERIFY(!trace.text().contains(wrong));

        // A successful call leaves no trace of the password either.
        QVERIFY(save_remote_tod_credentials({m_smbd.user, m_smbd.password, QString()}));
        // The same TraceCapture keeps collecting across both calls, so the checks below cover the
        // failed call and the successful one.
        QVERIFY(GetRemoteTOD(QStringLiteral("127.0.0.1"), record));
        QVERIFY(!trace.text().contains(m_smbd.password));
        QVERIFY(!trace.text().contains(wrong));
    }

    void passwordIsIgnoredWhileTheStoreIsOpenToOthers()
    {
        REQUIRE_SMBD();
        test::TraceCapture trace;
        QVERIFY(save_remote_tod_credentials({m_smbd.user, m_smbd.password, QString()}));
        // Once the store is readable by group and others, reading the account must keep the user,
        // drop the password and log "password ignored".
        QVERIFY(QFile::setPermissions(settingsFilePath(data::gProgramTitle), QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                                                 | QFileDevice::ReadGroup | QFileDevice::ReadOther));
        const auto credentials = remote_tod_credentials();
        QCOMPARE(credentials.user, m_smbd.user);
        QCOMPARE(credentials.password, QString());
        QVERIFY(trace.text().contains(QStringLiteral("password ignored")));
        TIME_OF_DAY_INFO record;
        // Without a password the call cannot log in to the peer and fails.
        QVERIFY(!GetRemoteTOD(QStringLiteral("127.0.0.1"), record));
        QVERIFY(!trace.text().contains(m_smbd.password));
    }

    // This test needs no peer, so it has no REQUIRE_SMBD and runs even without root.
    void noServerOnTheAddress()
    {
        // Nothing listens on 127.0.0.9: the call fails and says so.
        test::TraceCapture trace;
        TIME_OF_DAY_INFO record;
        QVERIFY(!GetRemoteTOD(QStringLiteral("127.0.0.9"), record));
        QCOMPARE(record.year, 0u);
        QVERIFY(trace.text().contains(QStringLiteral("Error in NetRemoteTOD, Server: 127.0.0.9  ")));
    }

    void storingTheAccountKeepsTheStorePrivate()
    {
        // A full account, workgroup included, so that all three fields can be checked after the
        // round trip.
        QVERIFY(save_remote_tod_credentials({QStringLiteral("timeuser"), QStringLiteral("s3cret"), QStringLiteral("WG")}));
        const QString path = settingsFilePath(data::gProgramTitle);
        // The store lives under XDG_CONFIG_HOME, which the test environment points at a private
        // directory.
        QCOMPARE(path, qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/Rallion/Rallion.ini"));
        const auto privateOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
        // The user bits follow whoever runs the test, so they are masked off. What remains must be
        // exactly owner read and write, with no group or other bits.
        QCOMPARE(QFileInfo(path).permissions() & ~(QFileDevice::ReadUser | QFileDevice::WriteUser), privateOnly);
        // Another writer of the store (the options) keeps it private.
        SaveSetting(data::gProgramTitle, QStringLiteral("Options"), QStringLiteral("TCPPort"), QStringLiteral("1001"));
        // Rewriting the store through the options path must not widen the permissions again.
        QCOMPARE(QFileInfo(path).permissions() & ~(QFileDevice::ReadUser | QFileDevice::WriteUser), privateOnly);
        // Writing the option must not disturb the saved account, so all three fields read back
        // unchanged.
        const auto back = remote_tod_credentials();
        QCOMPARE(back.user, QStringLiteral("timeuser"));
        QCOMPARE(back.password, QStringLiteral("s3cret"));
        QCOMPARE(back.workgroup, QStringLiteral("WG"));
    }

    // Each row gives the remote record and the local time, the pc-one request count before and
    // after, the expected status, the CSync fraction and whole-second results, and trace lines
    // that must each appear as a whole line.
    void comparison_data()
    {
        QTest::addColumn<TIME_OF_DAY_INFO>("remote");
        QTest::addColumn<QDateTime>("local");
        QTest::addColumn<int>("requestsBefore");
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("useFrac");
        QTest::addColumn<float>("secFrac");
        QTest::addColumn<qint32>("diffSec");
        QTest::addColumn<QStringList>("traces");
        QTest::addColumn<int>("requestsAfter");

        // Remote 10:15:30.25 against local 10:15:29.980 gives 0.27 s, under the 300 ms minimum, so
        // the status is 5. The whole-second difference is 30 − 29 = 1, and the fraction is used.
        QTest::newRow("same hour, under the minimum")
            << remoteAt(at(2026, 3, 10, 10, 15, 30), 25) << at(2026, 3, 10, 10, 15, 29, 980) << 1 << 5 << true << 0.27f << 1
            << QStringList{" - time Difference: 0.000003 days (0.27 seconds)", " 5: Timediff < minimum of 300 msec "} << 0;
        // Remote 10:59:59 against local 11:00:02 gives −3 s across the hour. With no hundredths,
        // the fraction flag stays false.
        QTest::newRow("across the hour, 3 s behind")
            << remoteAt(at(2026, 3, 10, 10, 59, 59)) << at(2026, 3, 10, 11, 0, 2) << 1 << 0 << false << 0.0f << -3
            << QStringList{"Time Difference: 0.000035 days (3.0 seconds)", "4,5: Time diff OK"} << 0;
        // With no request waiting, a 7 s difference only registers request 1: the status is 4 and
        // the counter becomes 1.
        QTest::newRow("a first large difference waits")
            << remoteAt(at(2026, 3, 10, 10, 20, 7)) << at(2026, 3, 10, 10, 20, 0) << 0 << 4 << true << 7.0f << 7
            << QStringList{"MaxSettingRequest made. Need to verify. Request 1"} << 1;
        // With one request waiting, a −7 s difference confirms it: the status is 0 and the counter
        // returns to 0.
        QTest::newRow("the second one confirms it")
            << remoteAt(at(2026, 3, 10, 10, 20, 0)) << at(2026, 3, 10, 10, 20, 7) << 1 << 0 << true << -7.0f << -7
            << QStringList{"MaxSettingRequest verified. Resetting time."} << 0;
        // 2 days plus 3 s is 2·86400 + 3 = 172803 s. Even with a request waiting, this is refused
        // with status 4 and the counter stays at 1.
        QTest::newRow("two days and three seconds")
            << remoteAt(at(2026, 3, 12, 10, 0, 3)) << at(2026, 3, 10, 10, 0, 0) << 1 << 4 << false << 0.0f << 172803
            << QStringList{" 4: Timediff > allowable"} << 1;
        // A month of 13 cannot form a date: status 1, no difference, and the trace names the bad
        // date.
        TIME_OF_DAY_INFO month13 = remoteAt(at(2026, 3, 10, 10, 0, 0));
        month13.month = 13;
        QTest::newRow("remote month 13") << month13 << at(2026, 3, 10, 10, 0, 0) << 1 << 1 << false << 0.0f << 0
                                         << QStringList{"13/10/2026 10:0:0 is not a date."} << 1;
        // Year 9999 against 2026 gives a difference that the row name places beyond 32 bits; it
        // must give status 9.
        TIME_OF_DAY_INFO farYear = remoteAt(at(9999, 3, 10, 10, 0, 0));
        QTest::newRow("difference beyond 32 bits") << farYear << at(2026, 3, 10, 10, 0, 0) << 1 << 9 << false << 0.0f << 0
                                                   << QStringList{"TOD bad date conversion"} << 1;
        // An oversized hundredths field must also end in status 9 with the same trace line.
        TIME_OF_DAY_INFO hugeHunds = remoteAt(at(2026, 3, 10, 10, 0, 0), 400000000);
        QTest::newRow("hundredths beyond 32 bits") << hugeHunds << at(2026, 3, 10, 10, 0, 0) << 1 << 9 << false << 0.0f << 0
                                                   << QStringList{"TOD bad date conversion"} << 1;
    }

    void comparison()
    {
        QFETCH(TIME_OF_DAY_INFO, remote);
        QFETCH(QDateTime, local);
        QFETCH(int, requestsBefore);
        QFETCH(int, status);
        QFETCH(bool, useFrac);
        QFETCH(float, secFrac);
        QFETCH(qint32, diffSec);
        QFETCH(QStringList, traces);
        QFETCH(int, requestsAfter);
        // The 300 ms minimum here is the one quoted in the "minimum of 300 msec" trace line.
        data::gOptions().setSetMinThreshold(300);
        // remoteSetRequests returns an assignable counter, so the row's starting count is written
        // straight into it.
        timeproto::remoteSetRequests(QStringLiteral("pc-one")) = qint16(requestsBefore);
        test::TraceCapture trace;
        CSync sync;
        // A nonzero accuracy is preset so the check below can show that every status except 1 and
        // 9 clears it.
        sync.setSyncAccuracy(3.5f);
        QCOMPARE(compare_remote_time(remote, sync, localAt(local), QStringLiteral("pc-one")), qint16(status));
        QCOMPARE(sync.SyncUseFrac(), useFrac);
        // The fraction is a float, so it is compared within half a millisecond.
        QVERIFY2(qAbs(sync.SyncSecFrac() - secFrac) < 0.0005f, qPrintable(QString::number(sync.SyncSecFrac())));
        QCOMPARE(sync.SyncDifferenceSec(), diffSec);
        if (status != 1 && status != 9)
            QCOMPARE(sync.SyncAccuracy(), 0.0f);
        for (const QString& line : traces)
            QVERIFY2(trace.lines().contains(line), qPrintable(line + QStringLiteral("\n") + trace.text()));
        // The counter left behind decides whether the next large difference on pc-one confirms or
        // waits.
        QCOMPARE(int(timeproto::remoteSetRequests(QStringLiteral("pc-one"))), requestsAfter);
    }

    void largeDifferenceNeedsTwoInARow()
    {
        data::gOptions().setSetMinThreshold(300);
        const QDateTime local = at(2026, 6, 1, 8, 30, 0);
        // Each check uses a fresh CSync, so the only state carried between calls is the
        // per-computer request counter.
        auto check = [&](int seconds, const QString& computer = QStringLiteral("pc-one")) {
            CSync sync;
            return compare_remote_time(remoteAt(local.addSecs(seconds)), sync, localAt(local), computer);
        };
        // First large difference: registered, not yet acted on.
        QCOMPARE(check(7), qint16(4));
        // The second one in a row confirms and clears the counter.
        QCOMPARE(check(7), qint16(0));
        // Counter cleared, so 7 s is a first request again.
        QCOMPARE(check(7), qint16(4));
        QCOMPARE(check(2), qint16(0));   // under 5 s: the waiting request is dropped
        // The dropped request means this is a first request again.
        QCOMPARE(check(7), qint16(4));
        QCOMPARE(check(-8), qint16(0));  // a large difference either way confirms
    }

    void eachComputerConfirmsOnlyItsOwnDifference()
    {
        data::gOptions().setSetMinThreshold(300);
        const QDateTime local = at(2026, 6, 1, 8, 30, 0);
        auto check = [&](const QString& computer, int seconds) {
            CSync sync;
            return compare_remote_time(remoteAt(local.addSecs(seconds)), sync, localAt(local), computer);
        };
        // Polled in turn, two computers far off are each confirmed by their
        // own second check, never by the other's first.
        QCOMPARE(check(QStringLiteral("pc-one"), 40), qint16(4));
        // The upper-case name is confirmed below by "pc-two", so computer names match regardless
        // of case.
        QCOMPARE(check(QStringLiteral("PC-TWO"), 9), qint16(4));
        // A small difference on a third computer leaves the other computers' waiting requests
        // alone.
        QCOMPARE(check(QStringLiteral("pc-three"), 1), qint16(0));
        QCOMPARE(check(QStringLiteral("pc-one"), 40), qint16(0));
        QCOMPARE(check(QStringLiteral("pc-two"), 9), qint16(0));
    }

    void comparesWithTheClock()
    {
        // The simulated clock stands 40 s past a full second; the remote
        // clock is 7 s ahead of it.
        const QDateTime now = at(2026, 6, 1, 8, 30, 40);
        // Sets the simulated clock; the overload without a local time below compares against it.
        QVERIFY(platform::clock::setUtc(now));
        data::gOptions().setSetMinThreshold(300);
        CSync sync;
        QCOMPARE(compare_remote_time(remoteAt(now.addSecs(7)), sync), qint16(4));
        QCOMPARE(sync.SyncDifferenceSec(), 7);
        QVERIFY(sync.SyncUseFrac());
        // Against the clock, the test accepts any fractional difference above 6.5 and up to 7.0.
        QVERIFY(sync.SyncSecFrac() > 6.5f && sync.SyncSecFrac() <= 7.0f);
    }

    void errorTexts_data()
    {
        QTest::addColumn<qint32>("code");
        QTest::addColumn<QString>("text");
        // Each listed code gives its text, two spaces and its symbolic name.
        QTest::newRow("0") << 0 << "The operation completed successfully.  ERROR_SUCCESS";
        QTest::newRow("5") << 5 << "Access is denied.  ERROR_ACCESS_DENIED";
        QTest::newRow("53") << 53 << "The network path was not found.  ERROR_BAD_NETPATH";
        QTest::newRow("86") << 86 << "The specified network password is not correct.  ERROR_INVALID_PASSWORD";
        // Here the text ends in a full stop and a single space before the name.
        QTest::newRow("6118") << 6118
                              << "The list of servers for this domain or workgroup is not currently available. "
                                 "ERROR_NO_BROWSER_SERVERS_FOUND";
        // Unlisted codes, negative ones included, fall back to "Other error: " followed by the
        // number.
        QTest::newRow("35, not listed") << 35 << "Other error: 35";
        QTest::newRow("negative") << -1 << "Other error: -1";
    }

    void errorTexts()
    {
        QFETCH(qint32, code);
        QFETCH(QString, text);
        // The whole text is compared, spacing included.
        QCOMPARE(win32_error_text(code), text);
    }
};

RLN_TEST_MAIN(TestRemoteTod)
#include "tst_remotetod.moc"
