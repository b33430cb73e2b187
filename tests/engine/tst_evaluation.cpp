// The evaluation of a successful time check or time setting: the client's
// record and tree values, the time-setting records, the synchronisation,
// action and event log lines, the limit event, the record of the last
// result, and what counts as success. The clock stands still (virtual
// time), so the log lines are compared whole.
#include "data/format.h"
#include "data/localeprofile.h"
#include "data/ntevent.h"
#include "engine/lastresults.h"
#include "enginefixture.h"
#include "platform/clock.h"
#include "support/recorders.h"
#include "support/testmain.h"

#include <QTest>

using namespace rln;
using namespace rln::engine;

namespace {

const QString kClient = QStringLiteral("127.0.0.2");
// 13 December 2026, 17:45:09 local time.
const QDateTime kNow(QDate(2026, 12, 13), QTime(17, 45, 9));
const QString kLogTime = QStringLiteral("26-12-13 17:45:09");

void startAt(const QDateTime& local)
{
    platform::clock::setVirtualTime(true);
    platform::clock::setUtc(local.toUTC());
}

QString programFile(const QString& name) { return platform::programFolder() + QLatin1Char('/') + name; }

// The lines of a log file after its header (three lines), CR LF removed.
QStringList bodyLines(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QStringList lines = QString::fromLatin1(f.readAll()).split(QStringLiteral("\r\n"));
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines.mid(3);
}

QStringList syncLines() { return bodyLines(programFile(QStringLiteral("logfile.txt"))); }
QStringList eventLines() { return bodyLines(programFile(QStringLiteral("evntfile.txt"))); }
QStringList actionLines() { return bodyLines(test::EngineFixture::actionLogPath()); }

// The engine after a reply of the client: the interpreter holds the result
// and NISTdone ends the exchange (the client and the function are the
// exchange's, whatever key the handler passes).
void deliver(test::EngineFixture& f, const QString& letter, qint16 status, qint32 seconds, float fraction,
             const QString& key = kClient)
{
    data::gOptions().setControlFunction(letter);
    f.openExchange(key, *function_from_letter(letter));
    CNISTtimeset& t = f.engine->myTimeset();
    t.setSettingStatus(status);
    t.setSettingDifferenceSec(seconds);
    t.setSettingDifferenceFrac(fraction);
    f.engine->NISTdone(QStringLiteral("not this one"));
}

struct Evaluation {
    test::EngineFixture f;
    test::RecordingDataList dataWindow;
    ClientPtr client;
    Evaluation()
    {
        for (const QString& name : {QStringLiteral("logfile.txt"), QStringLiteral("evntfile.txt")})
            QFile::remove(programFile(name));
        COptions& o = data::gOptions();
        o.setLoggingEvntOn(true);
        o.setLoggingSyncDoneOn(true);
        o.setLoggingMaxSecOn(true);
        o.setLoggingMaxSec(30);
        o.setDisplayGraphData(true);
        f.engine->setDataWindow([this] { return &dataWindow; });
        client = f.addClient(kClient);
    }
};

} // namespace

class TestEvaluation : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        test::resetState();
        platform::setUserLocaleForTest(QLocale(QStringLiteral("en_US")));
        LocaleProfile::reset();
        data::gLogDateFmt = QStringLiteral("yy-mm-dd hh:nn:ss");
        data::gDisplayDateFmt = QStringLiteral("mm-dd-yy hh:nn");
        startAt(kNow);
    }

    // ---- the time check ----

    void timeCheckGoesIntoRecordTreeAndLogs()
    {
        Evaluation e;
        deliver(e.f, QStringLiteral("T"), 0, 7, 0.25f);

        QCOMPARE(e.client->dTimeDiffDate(), Date::fromDateTime(kNow));
        QCOMPARE(e.client->sglTimeDiffSec(), 7.25f);
        QCOMPARE(e.f.view.changed(kClient), ClientValues(ClientValue::TimeCheck));
        QCOMPARE(e.f.view.image(kClient), QStringLiteral("Computer_Pass"));

        QCOMPARE(syncLines(), QStringList{kLogTime + QStringLiteral("  7.25       0.0        7     127.0.0.2")});
        QCOMPARE(actionLines(),
                 QStringList{QStringLiteral("\"26-12-13 17:45:09\",\"Check time\",\"Timecheck OK\",\"127.0.0.2\",\"\"")});
        QCOMPARE(eventLines(),
                 QStringList{kLogTime + QStringLiteral("  Info    Client 127.0.0.2: time check complete, Timecheck OK")});

        const cClient& last = gLastTimeResult();
        QCOMPARE(last.sKey(), kClient);
        QCOMPARE(last.nStatus(), qint16(7));
        QCOMPARE(last.sglTimeDiffSec(), 7.25f);
        // A check keeps no record for the graphs and changes nothing of the file.
        QCOMPARE(e.f.engine->mySyncs().Count(), 0);
        QVERIFY(!e.f.engine->bClientsChg);
        // The data window shows the synchronisation log; the exchange ended.
        QCOMPARE(e.dataWindow.redraws.size(), 1);
        QCOMPARE(e.dataWindow.redraws[0].logType, QStringLiteral("SYNC"));
        QVERIFY(e.f.view.dataWindowChecked);
        QVERIFY(!e.f.engine->hasTimeset());
        QCOMPARE(e.f.view.redraws, 1);
    }

    void whatCountsAsSuccess_data()
    {
        QTest::addColumn<QString>("letter");
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("evaluated");
        for (const QString& letter : {QStringLiteral("T"), QStringLiteral("S"), QStringLiteral("F")}) {
            for (int s : {0, 3, 5, 15})
                QTest::addRow("%s %d", qPrintable(letter), s) << letter << s << true;
            for (int s : {1, 2, 4, 9, 10, 70, 99, 100, 200})
                QTest::addRow("%s %d", qPrintable(letter), s) << letter << s << false;
        }
    }

    void whatCountsAsSuccess()
    {
        QFETCH(QString, letter);
        QFETCH(int, status);
        QFETCH(bool, evaluated);
        Evaluation e;
        deliver(e.f, letter, qint16(status), 2, 0.0f);
        QCOMPARE(e.f.view.image(kClient), evaluated ? QStringLiteral("Computer_Pass") : QStringLiteral("Computer_Fail"));
        QCOMPARE(actionLines().size(), 1);
        QCOMPARE(actionLines()[0].contains(QStringLiteral("\"Failed\"")), !evaluated);
        QCOMPARE(gLastTimeResult().nStatus(),
                 qint16(!evaluated ? 100 : letter == QLatin1String("T") ? 7 : status));
        QCOMPARE(e.f.engine->mySyncs().Count(), evaluated && letter != QLatin1String("T") ? 1 : 0);
        // Either way the exchange ends and the chain goes on.
        QVERIFY(!e.f.engine->hasTimeset());
        QCOMPARE(e.f.view.redraws, 1);
    }

    void checkInSyncOrUnderTheMinimumStillSaysTimecheckOk()
    {
        Evaluation e;
        deliver(e.f, QStringLiteral("T"), 5, 0, 0.125f);
        deliver(e.f, QStringLiteral("T"), 15, 0, 0.0f);
        QCOMPARE(actionLines().size(), 2);
        for (const QString& line : actionLines())
            QVERIFY2(line.contains(QStringLiteral("\"Timecheck OK\"")), qPrintable(line));
        // Without a fraction the difference is written in whole seconds, in
        // the log's own number form ("#.#": none at all for 0).
        QCOMPARE(syncLines(), (QStringList{kLogTime + QStringLiteral("  .125       0.0        7     127.0.0.2"),
                                           kLogTime + QStringLiteral("  .          0.0        7     127.0.0.2")}));
        QCOMPARE(e.client->sglTimeDiffSec(), 0.0f);
    }

    // ---- the time setting ----

    void timeSettingStoresItsRecordAndDrift()
    {
        Evaluation e;
        // Set a day ago by 2 s; now 3.5 s behind: a drift of -3.5 s a day.
        e.client->setdLastSettingDate(Date::fromDateTime(kNow.addDays(-1)));
        e.client->setuLastSettingDiff(2.0f);
        deliver(e.f, QStringLiteral("S"), 0, -3, -0.5f);

        QCOMPARE(e.f.engine->mySyncs().Count(), 1);
        const SyncPtr r = e.f.engine->mySyncs().Item(qint64(1));
        QCOMPARE(r->SyncDifferenceSec(), -3);
        QVERIFY(r->SyncUseFrac());
        QCOMPARE(r->SyncSecFrac(), -0.5f);
        QCOMPARE(r->SyncStatus(), qint16(0));
        QCOMPARE(r->SyncLocalTime(), Date::fromDateTime(kNow));
        QVERIFY2(qAbs(r->SyncAccuracy() + 3.5f) < 0.001f, qPrintable(QString::number(r->SyncAccuracy())));

        QCOMPARE(e.client->dLastSettingDate(), Date::fromDateTime(kNow));
        QCOMPARE(e.client->uLastSettingDiff(), -3.5f);
        QVERIFY(qAbs(e.client->uLastSettingAccuracy() + 3.5f) < 0.001f);
        QCOMPARE(e.f.view.changed(kClient), ClientValues(ClientValue::Setting));
        QVERIFY(e.f.engine->bClientsChg);
        // A setting leaves the check's fields alone.
        QCOMPARE(e.client->dTimeDiffDate(), Date());

        QCOMPARE(syncLines(), QStringList{kLogTime + QStringLiteral("  -3.50      -3.5       0     127.0.0.2")});
        QCOMPARE(actionLines(),
                 QStringList{QStringLiteral("\"26-12-13 17:45:09\",\"Set time\",\"Clock setting made\",\"127.0.0.2\",\"\"")});
        QCOMPARE(eventLines(),
                 QStringList{kLogTime + QStringLiteral("  Info    Client 127.0.0.2: time set complete, Clock setting made")});
        QCOMPARE(gLastTimeResult().nStatus(), qint16(0));
        QCOMPARE(gLastTimeResult().sglTimeDiffSec(), -3.5f);
    }

    void settingInSyncCarriesTheTextOfItsCode()
    {
        Evaluation e;
        deliver(e.f, QStringLiteral("F"), 15, 0, 0.0f);
        QCOMPARE(actionLines().size(), 1);
        QVERIFY2(actionLines()[0].contains(QStringLiteral("\"Error Code: 15\"")), qPrintable(actionLines()[0]));
        QCOMPARE(eventLines(),
                 QStringList{kLogTime + QStringLiteral("  Info    Client 127.0.0.2: time set complete, Error Code: 15")});
        QCOMPARE(gLastTimeResult().nStatus(), qint16(15));
    }

    void firstSettingDriftsFromNothing()
    {
        Evaluation e;
        deliver(e.f, QStringLiteral("S"), 0, 10, 0.0f);
        // The previous setting is all zero: ten seconds over the whole span
        // since 30 December 1899, a drift that rounds to nothing.
        const SyncPtr r = e.f.engine->mySyncs().Item(qint64(1));
        QVERIFY(r->SyncAccuracy() > 0.0f && r->SyncAccuracy() < 0.001f);
        QCOMPARE(e.client->uLastSettingAccuracy(), r->SyncAccuracy());
        QCOMPARE(e.client->uLastSettingDiff(), 10.0f);
    }

    // ---- the events ----

    void limitEventComparesTheSize_data()
    {
        QTest::addColumn<int>("seconds");
        QTest::addColumn<bool>("limitOn");
        QTest::addColumn<bool>("written");
        QTest::newRow("31 ahead") << 31 << true << true;
        QTest::newRow("30 ahead") << 30 << true << false;
        QTest::newRow("100 behind") << -100 << true << true;
        QTest::newRow("30 behind") << -30 << true << false;
        QTest::newRow("limit off") << 100 << false << false;
    }

    void limitEventComparesTheSize()
    {
        QFETCH(int, seconds);
        QFETCH(bool, limitOn);
        QFETCH(bool, written);
        Evaluation e;
        data::gOptions().setLoggingMaxSecOn(limitOn);
        deliver(e.f, QStringLiteral("T"), 0, seconds, 0.0f);
        const QString limit = kLogTime + QStringLiteral("  Warning Client 127.0.0.2: Time difference of ")
            + QString::number(seconds) + QStringLiteral(" seconds exceeds limit of 30 seconds.");
        QCOMPARE(eventLines().contains(limit), written);
        QCOMPARE(eventLines().size(), written ? 2 : 1);
    }

    void completionEventsFollowTheirSwitches()
    {
        // The event file off: a completed check still reaches the system event
        // log; a completed setting does not.
        test::RecordingEventLog system;
        Evaluation e;
        COptions& o = data::gOptions();
        o.setLoggingEvntOn(false);
        o.setLoggingNTEvntOn(true);
        deliver(e.f, QStringLiteral("T"), 0, 1, 0.0f);
        deliver(e.f, QStringLiteral("S"), 0, 1, 0.0f);
        QCOMPARE(system.entries.size(), 1);
        QVERIFY2(system.entries[0].text.endsWith(QStringLiteral("Client 127.0.0.2: time check complete, Timecheck OK")),
                 qPrintable(system.entries[0].text));
        QVERIFY(!QFile::exists(programFile(QStringLiteral("evntfile.txt"))));

        // Completion events off: none at all.
        o.setLoggingEvntOn(true);
        o.setLoggingSyncDoneOn(false);
        deliver(e.f, QStringLiteral("T"), 0, 1, 0.0f);
        deliver(e.f, QStringLiteral("S"), 0, 1, 0.0f);
        QCOMPARE(eventLines(), QStringList());
        QCOMPARE(system.entries.size(), 1);
    }

    void withLoggingOffOnlyRecordsAndTreeChange()
    {
        Evaluation e;
        data::gOptions().setLoggingOn(false);
        deliver(e.f, QStringLiteral("T"), 0, 4, 0.0f);
        deliver(e.f, QStringLiteral("S"), 3, 4, 0.0f);
        for (const QString& name : {QStringLiteral("logfile.txt"), QStringLiteral("evntfile.txt"), QStringLiteral("EventLog.txt")})
            QVERIFY2(!QFile::exists(programFile(name)), qPrintable(name));
        QVERIFY(e.dataWindow.redraws.isEmpty());
        QCOMPARE(e.f.view.dataWindowCloses, 0);
        QCOMPARE(e.client->sglTimeDiffSec(), 4.0f);
        QCOMPARE(e.client->uLastSettingDiff(), 4.0f);
        QCOMPARE(e.f.engine->mySyncs().Count(), 1);
        QCOMPARE(gLastTimeResult().nStatus(), qint16(3));
    }

    void dataWindowClosesWhenItIsNotWanted()
    {
        Evaluation e;
        data::gOptions().setDisplayGraphData(false);
        deliver(e.f, QStringLiteral("T"), 0, 1, 0.0f);
        QCOMPARE(e.f.view.dataWindowCloses, 1);
        QVERIFY(!e.f.view.dataWindowChecked);
        QVERIFY(e.dataWindow.redraws.isEmpty());
    }

    // ---- what is missing is skipped ----

    void aClientNotInTheDirectoryIsStillLogged()
    {
        Evaluation e;
        deliver(e.f, QStringLiteral("T"), 0, 3, 0.0f, QStringLiteral("127.9.9.9"));
        QCOMPARE(syncLines(), QStringList{kLogTime + QStringLiteral("  3.         0.0        7     127.9.9.9")});
        QCOMPARE(gLastTimeResult().sKey(), QStringLiteral("127.9.9.9"));
        QCOMPARE(e.client->sglTimeDiffSec(), 0.0f);
        QCOMPARE(e.f.view.changed(kClient), ClientValues());
    }

    void theServerOfTheRecordIsWhereTheExchangeWent_data()
    {
        QTest::addColumn<int>("protocol");
        QTest::newRow("TCP") << 0;
        QTest::newRow("UDP") << 2;
    }

    void theServerOfTheRecordIsWhereTheExchangeWent()
    {
        // The record names the address the exchange reached, over either
        // protocol (the transport notes it; tst_exchange shows it on the wire).
        QFETCH(int, protocol);
        Evaluation e;
        data::gOptions().setControlFunction(QStringLiteral("S"));
        Exchange& open = e.f.openExchange(kClient, Function::TimeSet, LinkProtocol(protocol));
        open.address = QStringLiteral("127.0.0.2");
        CNISTtimeset& t = e.f.engine->myTimeset();
        t.setSettingStatus(0);
        t.setSettingDifferenceSec(5);
        e.f.engine->NISTdone(kClient);
        QCOMPARE(e.f.engine->mySyncs().Count(), 1);
        QCOMPARE(e.f.engine->mySyncs().Item(qint64(1))->SyncServer(), QStringLiteral("127.0.0.2"));
    }

    // ---- a check by the remote time of day ----

    void remoteCheckTakesItsOwnComparison_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("sameHour");
        QTest::addColumn<float>("difference");
        QTest::addColumn<QString>("result");
        QTest::addColumn<int>("recorded");
        QTest::addColumn<bool>("counted");
        // Whole seconds 7, and the comparison measured 6.73 s within the hour.
        QTest::newRow("accepted") << 0 << true << 6.73f << "Timecheck OK" << 7 << true;
        QTest::newRow("under the minimum") << 5 << true << 6.73f << "Timecheck OK" << 7 << true;
        QTest::newRow("in sync") << 15 << true << 6.73f << "Timecheck OK" << 7 << true;
        // Measured and recorded, but no check of the clock.
        QTest::newRow("refused until confirmed") << 4 << true << 6.73f << "Time difference exceeds maximum" << 4 << false;
        // Another hour: only whole seconds were compared.
        QTest::newRow("another hour") << 0 << false << 7.0f << "Timecheck OK" << 7 << true;
        QTest::newRow("another hour, refused") << 4 << false << 7.0f << "Time difference exceeds maximum" << 4 << false;
    }

    void remoteCheckTakesItsOwnComparison()
    {
        QFETCH(int, status);
        QFETCH(bool, sameHour);
        QFETCH(float, difference);
        QFETCH(QString, result);
        QFETCH(int, recorded);
        QFETCH(bool, counted);
        Evaluation e;
        // The last check that counted was two days ago; a day is the warning's limit.
        const Date previous = Date::fromDateTime(kNow.addDays(-2));
        e.client->setdTimeDiffDate(previous);
        data::gOptions().setSyncWarning(true);
        data::gOptions().setSyncWarnEmail(false);
        data::gOptions().setSyncWarningInterval(86400);
        // The interpreter still holds the fraction of an exchange that failed.
        e.f.engine->myTimeset().setSettingDifferenceFrac(0.9f);
        data::gOptions().setControlFunction(QStringLiteral("T"));
        CSync sync;
        sync.setSyncDifferenceSec(7);
        sync.setSyncUseFrac(sameHour);
        if (sameHour)
            sync.setSyncSecFrac(6.73f);
        sync.setSyncStatus(qint16(status));
        e.f.engine->eval_time_check(kClient, &sync);

        QVERIFY2(qAbs(e.client->sglTimeDiffSec() - difference) < 0.0001f, qPrintable(QString::number(e.client->sglTimeDiffSec())));
        QCOMPARE(actionLines().size(), 1);
        QVERIFY2(actionLines()[0].contains(QLatin1Char('"') + result + QLatin1Char('"')), qPrintable(actionLines()[0]));
        QCOMPARE(gLastTimeResult().nStatus(), qint16(recorded));
        QCOMPARE(syncLines().size(), 1);
        QVERIFY2(syncLines()[0].mid(40, 3) == QStringLiteral(" ") + QString::number(recorded) + QStringLiteral(" "),
                 qPrintable(syncLines()[0]));
        // The difference is shown either way.
        QCOMPARE(e.f.view.changed(kClient), ClientValues(ClientValue::TimeCheck));

        // Only a check that counts moves the date of the last check; one that
        // does not leaves the client overdue and warns about it.
        QCOMPARE(e.client->dTimeDiffDate(), counted ? Date::fromDateTime(kNow) : previous);
        const QString warning = kLogTime + QStringLiteral("  Warning Client 127.0.0.2: Unable to check time for the last 2.0 days");
        QCOMPARE(eventLines().contains(warning), !counted);
    }

    // ---- heartbeats through NISTdone ----

    void heartbeatResultDuringAModuleSearch()
    {
        Evaluation e;
        e.client->setnStatus(2);
        e.f.engine->bFindSvcMod = true;
        deliver(e.f, QStringLiteral("H"), 10, 0, 0.0f);
        QCOMPARE(e.client->nStatus(), qint16(1));
        QVERIFY(e.f.engine->bClientsChg);
        QCOMPARE(gLastHeartbeat().sKey(), kClient);
        QCOMPARE(gLastHeartbeat().sIPAddr(), kClient);
        QCOMPARE(gLastHeartbeat().dStatusDate(), Date::fromDateTime(kNow));
        QCOMPARE(actionLines(), QStringList{QStringLiteral("\"26-12-13 17:45:09\",\"Heartbeat\",\"OK\",\"127.0.0.2\",\"\"")});

        // A failed heartbeat of an Active client during the search: Passive.
        deliver(e.f, QStringLiteral("H"), 99, 0, 0.0f);
        QCOMPARE(e.client->nStatus(), qint16(2));
        QCOMPARE(e.f.view.image(kClient), QStringLiteral("Computer_Fail"));
    }
};

RLN_TEST_MAIN(TestEvaluation)
#include "tst_evaluation.moc"
