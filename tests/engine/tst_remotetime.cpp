// The engine's check of a computer without a client module: its remote time
// of day read from smbd on loopback and compared with the (simulated) clock,
// the continuations in their order, and the failures.
#include "data/globals.h"
#include "data/options.h"
#include "data/syncs.h"
#include "engine/senders.h"
#include "platform/clock.h"
#include "support/recorders.h"
#include "support/smbdpeer.h"
#include "support/testmain.h"
#include "timeproto/enginehost.h"
#include "timeproto/remotetod.h"

#include <QTest>

using namespace rln;

namespace {

// Besides the call order, this log keeps the difference and status that the sender passes to the
// evaluation; evalStatus starts at -1 until eval_time_check runs.
struct HookLog {
    QStringList calls;
    qint32 evalDiff = 0;
    qint16 evalStatus = -1;
    SenderHooks hooks()
    {
        SenderHooks h;
        h.setSendTick = [this](qint32) { calls << QStringLiteral("tick"); };
        h.set_tree_icon = [this](const QString& key, ClientMark mark) {
            calls << QStringLiteral("icon ") + key + QLatin1Char(' ') + client_mark_name(mark);
            return true;
        };
        h.client_data_arrived = [this](const QString& key) { calls << QStringLiteral("arrived ") + key; };
        h.log_failure = [this](const std::optional<QString>& key) {
            calls << (key ? QStringLiteral("failure ") + *key : QStringLiteral("failure"));
        };
        // The values are copied during the call, because the test reads them only after
        // GetRemoteTime has returned.
        h.eval_time_check = [this](const QString& key, CSync& sync) {
            calls << QStringLiteral("eval ") + key;
            evalDiff = sync.SyncDifferenceSec();
            evalStatus = sync.SyncStatus();
        };
        h.releaseTimeset = [this] { calls << QStringLiteral("release"); };
        h.ReloadMode = [this] { calls << QStringLiteral("reload"); };
        h.armTimeout = [this](int ms) { calls << QStringLiteral("arm ") + QString::number(ms); };
        h.disarmTimeout = [this] { calls << QStringLiteral("disarm"); };
        return h;
    }
};

// Builds the expected calls for a failed check. The Computer_Open icon appears only when a time
// was fetched, so failureCalls("pc9", false) has 6 entries and the fetched form has 7.
QStringList failureCalls(const QString& key, bool fetched)
{
    QStringList c{QStringLiteral("arm 2000"), QStringLiteral("tick")};
    if (fetched)
        c << QStringLiteral("icon ") + key + QStringLiteral(" Computer_Open");
    c << QStringLiteral("icon ") + key + QStringLiteral(" Computer_Fail") << QStringLiteral("failure ") + key
      << QStringLiteral("disarm") << QStringLiteral("reload");
    return c;
}

} // namespace

class TestRemoteTime : public QObject {
    Q_OBJECT

    test::SmbdPeer m_smbd;
    // Set once in initTestCase; the test that needs the smbd peer skips when it is false.
    bool m_smbdUp = false;

private slots:
    // Starts one smbd peer for the whole class. A failed start is a test failure only when running
    // as root (geteuid() == 0); otherwise the test that needs it is skipped with the peer's error.
    void initTestCase()
    {
        m_smbdUp = m_smbd.start();
        if (!m_smbdUp && geteuid() == 0)
            QFAIL(qPrintable(m_smbd.error));
    }

    void cleanupTestCase() { m_smbd.stop(); }

    // Each test starts from reset engine and timeproto state, with the minimum threshold option
    // set to 300.
    void init()
    {
        test::resetState();
        timeproto::resetGlobals();
        data::gOptions().setSetMinThreshold(300);
    }

    void checksSmbdAgainstTheClock()
    {
        if (!m_smbdUp)
            QSKIP(qPrintable(QStringLiteral("no smbd peer: ") + m_smbd.error));
        // The third field of the credentials is left empty.
        QVERIFY(save_remote_tod_credentials({m_smbd.user, m_smbd.password, QString()}));
        // This machine's (simulated) clock runs 100 s ahead of smbd's.
        QVERIFY(platform::clock::setUtc(QDateTime::currentDateTimeUtc().addSecs(100)));
        test::TraceCapture trace;
        HookLog log;
        RemoteTimeSender sender(log.hooks());
        // The first argument is the server to query; the second is the key every hook call
        // reports, here pc1.
        sender.GetRemoteTime(QStringLiteral("127.0.0.1"), QStringLiteral("pc1"));
        // Even a measured check shows the Computer_Open icon and then Computer_Fail before the
        // arrival, because the status it gets does not pass.
        QCOMPARE(log.calls, (QStringList{QStringLiteral("arm 2000"), QStringLiteral("tick"),
                                         QStringLiteral("icon pc1 Computer_Open"), QStringLiteral("icon pc1 Computer_Fail"),
                                         QStringLiteral("arrived pc1"), QStringLiteral("eval pc1"),
                                         QStringLiteral("disarm"), QStringLiteral("reload")}));
        // With the local clock 100 s ahead, the remote time minus the local time is about -100;
        // the window from -102 to -99 allows for the time the call itself takes.
        QVERIFY2(log.evalDiff <= -99 && log.evalDiff >= -102, qPrintable(QString::number(log.evalDiff)));
        // A first difference of 5 s or more waits for its confirmation: measured, but no pass.
        QCOMPARE(log.evalStatus, qint16(4));
        const QStringList lines = trace.lines();
        QVERIFY(lines.contains(QStringLiteral("REMOTE CLIENT TIME RETURNED")));
        QVERIFY(lines.contains(QStringLiteral("GET REMOTE TIME DONE")));
        QVERIFY(lines.contains(QStringLiteral("Difference in sec: ") + QString::number(log.evalDiff)));
        QVERIFY(std::any_of(lines.begin(), lines.end(),
                            [](const QString& l) { return l.startsWith(QStringLiteral("REMOTE TIME CHECK DONE at ")); }));
        // The password given to the peer must never appear in the trace.
        QVERIFY(!trace.text().contains(m_smbd.password));
    }

    void unansweredCheckIsAFailure()
    {
        // Nothing listens on 127.0.0.9.
        test::TraceCapture trace;
        HookLog log;
        RemoteTimeSender sender(log.hooks());
        sender.GetRemoteTime(QStringLiteral("127.0.0.9"), QStringLiteral("pc9"));
        // Nothing was fetched, so the sequence has no Computer_Open icon.
        QCOMPARE(log.calls, failureCalls(QStringLiteral("pc9"), false));
        const QStringList lines = trace.lines();
        QVERIFY(std::any_of(lines.begin(), lines.end(),
                            [](const QString& l) { return l.startsWith(QStringLiteral("REMOTE TIME CHECK FAILED at ")); }));
    }

    // Month 13 is not a date, and year 9999 is a date that cannot be converted; the fetch itself
    // succeeds in both cases.
    void unusableTimeIsAFailure_data()
    {
        QTest::addColumn<int>("month");
        QTest::addColumn<int>("year");
        QTest::newRow("no date (month 13)") << 13 << 2026;
        QTest::newRow("no conversion (year 9999)") << 3 << 9999;
    }

    void unusableTimeIsAFailure()
    {
        QFETCH(int, month);
        QFETCH(int, year);
        HookLog log;
        // The second constructor argument replaces the remote fetch with a function that fills
        // TIME_OF_DAY_INFO and returns whether it succeeded. This one succeeds only for the server
        // "pc2", which is the server passed below.
        RemoteTimeSender sender(log.hooks(), [&](const QString& server, TIME_OF_DAY_INFO& r) {
            r = TIME_OF_DAY_INFO{};
            r.year = quint32(year);
            r.month = quint32(month);
            r.day = 1;
            r.hours = 10;
            return server == QStringLiteral("pc2");
        });
        sender.GetRemoteTime(QStringLiteral("pc2"), QStringLiteral("pc2"));
        // The fetch succeeded, so the Open icon comes before the failure even though the time is
        // unusable.
        QCOMPARE(log.calls, failureCalls(QStringLiteral("pc2"), true));
    }

    void comparisonStatusReachesTheEvaluation_data()
    {
        QTest::addColumn<int>("ahead");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("image");
        // ahead is how many seconds the remote clock runs ahead. A 2 s lead is accepted with
        // status 0 and Computer_Pass; the larger leads get status 4 and Computer_Fail.
        QTest::newRow("accepted") << 2 << 0 << "Computer_Pass";
        // A first large difference waits for its confirmation.
        QTest::newRow("not yet confirmed") << 100 << 4 << "Computer_Fail";
        QTest::newRow("more than a day apart") << 2 * 86400 << 4 << "Computer_Fail";
    }

    void comparisonStatusReachesTheEvaluation()
    {
        QFETCH(int, ahead);
        QFETCH(int, status);
        QFETCH(QString, image);
        // Fixing the local clock makes the faked remote time exactly now plus ahead, so the
        // measured difference must equal ahead to the second.
        const QDateTime now = QDateTime(QDate(2026, 6, 1), QTime(8, 30, 40), Qt::UTC);
        QVERIFY(platform::clock::setUtc(now));
        HookLog log;
        RemoteTimeSender sender(log.hooks(), [&](const QString&, TIME_OF_DAY_INFO& r) {
            const QDateTime remote = now.addSecs(ahead);
            r = TIME_OF_DAY_INFO{};
            r.year = quint32(remote.date().year());
            r.month = quint32(remote.date().month());
            r.day = quint32(remote.date().day());
            r.hours = quint32(remote.time().hour());
            r.mins = quint32(remote.time().minute());
            r.secs = quint32(remote.time().second());
            return true;
        });
        // The faked fetch ignores the server argument, so this address is never contacted.
        sender.GetRemoteTime(QStringLiteral("127.10.0.2"), QStringLiteral("pc3"));
        // The difference is evaluated either way; only a success passes.
        QCOMPARE(log.calls, (QStringList{QStringLiteral("arm 2000"), QStringLiteral("tick"),
                                         QStringLiteral("icon pc3 Computer_Open"), QStringLiteral("icon pc3 ") + image,
                                         QStringLiteral("arrived pc3"), QStringLiteral("eval pc3"),
                                         QStringLiteral("disarm"), QStringLiteral("reload")}));
        QCOMPARE(log.evalDiff, ahead);
        QCOMPARE(log.evalStatus, qint16(status));
    }
};

RLN_TEST_MAIN(TestRemoteTime)
#include "tst_remotetime.moc"
