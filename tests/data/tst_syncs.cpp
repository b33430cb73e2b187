// Time-setting results: the drift, the record from a reply or from the
// options, keeping the last setting, and the list with its numbering and
// trimming.
#include "data/globals.h"
#include "data/options.h"
#include "data/registry.h"
#include "data/settingsstore.h"
#include "data/syncs.h"
#include "platform/clock.h"
#include "platform/folders.h"
#include "support/recorders.h"
#include "support/testmain.h"
#include "timeproto/syncsetting.h"

#include <QDir>
#include <QTest>

using namespace rln;

namespace {

// Builds a record from only the time, the difference and the fraction fields, so accuracy, ID,
// status and server keep whatever a fresh CSync holds.
CSync at(Date when, qint32 diff, bool useFrac = false, float frac = 0)
{
    CSync s;
    s.setSyncLocalTime(when);
    s.setSyncDifferenceSec(diff);
    s.setSyncUseFrac(useFrac);
    s.setSyncSecFrac(frac);
    return s;
}

// Exactly twelve hours apart, so each drift row below divides by half a day.
const Date kNoon = Date::fromParts(2026, 3, 15, 12, 0, 0);
const Date kMidnight = Date::fromParts(2026, 3, 15, 0, 0, 0);

} // namespace

class TestSyncs : public QObject {
    Q_OBJECT

private slots:
    // Clears shared state and deletes both the config folder and the program home, then recreates
    // only the home, so no stored option from an earlier test is read back.
    void init()
    {
        test::resetState();
        QDir(platform::configFolder()).removeRecursively();
        QDir(test::programHome()).removeRecursively();
        QDir().mkpath(test::programHome());
    }

    // Expected drift is the current difference, plus the fraction only when it is used, per
    // elapsed day. For example, 3 s over 0.5 day gives 6, and 3.5 s gives 7. When the previous
    // record is later, the elapsed time is -0.5 day, so 3 gives -6. Equal times give 0 rather than
    // a division result.
    void drift_data()
    {
        QTest::addColumn<Date>("previous");
        QTest::addColumn<Date>("current");
        QTest::addColumn<qint32>("diff");
        QTest::addColumn<bool>("useFrac");
        QTest::addColumn<float>("frac");
        QTest::addColumn<float>("drift");
        QTest::newRow("12 hours, 3 s") << kMidnight << kNoon << 3 << false << 0.0f << 6.0f;
        QTest::newRow("12 hours, 3.5 s") << kMidnight << kNoon << 3 << true << 0.5f << 7.0f;
        QTest::newRow("fraction not used") << kMidnight << kNoon << 3 << false << 0.5f << 6.0f;
        QTest::newRow("same time") << kNoon << kNoon << 3 << false << 0.0f << 0.0f;
        QTest::newRow("same time, fraction") << kNoon << kNoon << 3 << true << 0.5f << 0.0f;
        QTest::newRow("no difference") << kMidnight << kNoon << 0 << false << 0.0f << 0.0f;
        QTest::newRow("fraction alone") << kMidnight << kNoon << 0 << true << -0.25f << -0.5f;
        QTest::newRow("previous later") << kNoon << kMidnight << 3 << false << 0.0f << -6.0f;
        QTest::newRow("negative difference") << kMidnight << kNoon << -3 << false << 0.0f << -6.0f;
    }

    void drift()
    {
        QFETCH(Date, previous);
        QFETCH(Date, current);
        QFETCH(qint32, diff);
        QFETCH(bool, useFrac);
        QFETCH(float, frac);
        QFETCH(float, drift);
        // The previous record's difference of 1 plays no part in any expected value: the drift
        // comes from the current record's difference alone.
        const CSync prev = at(previous, 1);
        CSync s = at(current, diff, useFrac, frac);
        // Preset to a value no row expects, so each row proves that Compare_Sync overwrote the
        // accuracy, the zero rows included.
        s.setSyncAccuracy(99);
        s.Compare_Sync(prev);
        QCOMPARE(s.SyncAccuracy(), drift);
    }

    void recordFromTheOptionsHasNoDrift()
    {
        // Seeds the last automatic setting kept in the options, which Init_Registry copies into
        // the record's time, difference and accuracy.
        data::gOptions().setAutoPrevSyncTime(kNoon);
        data::gOptions().setAutoPrevDifference(-12);
        data::gOptions().setAutoPrevAccuracy(60);
        CSync base;
        base.setSyncID(3);
        base.Init_Registry(data::gOptions());
        QCOMPARE(base.SyncLocalTime(), kNoon);
        QCOMPARE(base.SyncDifferenceSec(), -12);
        QCOMPARE(base.SyncAccuracy(), 60.0f);
        // Init_Registry also clears the status and writes a fixed marker as the server, so a
        // record built this way can be told from one built from a reply.
        QCOMPARE(base.SyncStatus(), qint16(0));
        QCOMPARE(base.SyncServer(), QStringLiteral("(Registry values)"));
        QCOMPARE(base.SyncID(), qint16(3)); // other fields stay
        // A result at the very time of the kept setting gets no drift.
        CSync s = at(kNoon, 5);
        s.Compare_Sync(at(kMidnight, 0));
        QCOMPARE(s.SyncAccuracy(), 0.0f);
    }

    void compareTraces()
    {
        // Pins the locale so the previous time in the trace prints as month/day/two-digit-year, as
        // the expected line spells out.
        platform::setUserLocaleForTest(QLocale(QStringLiteral("en_US")));
        test::TraceCapture trace;
        CSync s = at(kNoon, 3);
        // The previous setting is one minute before midnight, so 12 h 1 min elapse. 3 s over
        // 721/1440 day is just under 6, and the trace shows it as "6." followed by CR LF.
        s.Compare_Sync(at(Date::fromParts(2026, 3, 14, 23, 59, 0), 0));
        QVERIFY(trace.lines().contains(QStringLiteral("Difference Sec: 3.0, Prev Sync Time: 03/14/26 23:59")));
        QVERIFY(trace.text().contains(QStringLiteral(" Client Accuracy: 6.\r\n")));
    }

    void recordFromAReply()
    {
        // Pins the clock so the stored local time can be matched to the exact second below.
        QVERIFY(platform::clock::setUtc(QDateTime(QDate(2026, 5, 6), QTime(7, 8, 9), Qt::UTC)));
        CNISTtimeset reply;
        reply.setSettingDifferenceSec(-17);
        reply.setSettingStatus(5);
        CSync s;
        // Set before the call and checked afterwards to show that Save_Setting leaves the caller's
        // fraction fields as they were.
        s.setSyncUseFrac(true);
        s.setSyncSecFrac(0.25f);
        Save_Setting(s, reply, QStringLiteral("pc-one"));
        QCOMPARE(s.SyncDifferenceSec(), -17);
        QCOMPARE(s.SyncStatus(), qint16(5));
        QCOMPARE(s.SyncServer(), QStringLiteral("pc-one"));
        // Times here are counted in days, so the gap times 86400 is in seconds and must stay under
        // 2.
        QVERIFY(std::abs(s.SyncLocalTime() - now()) * 86400.0 < 2.0);
        QCOMPARE(s.SyncLocalTime().toDateTime().toUTC(), QDateTime(QDate(2026, 5, 6), QTime(7, 8, 9), Qt::UTC));
        QVERIFY(s.SyncUseFrac()); // the caller's
        QCOMPARE(s.SyncSecFrac(), 0.25f);
    }

    void keepingASettingWithoutDriftStoresOnlyItsTime()
    {
        // Creates the options key under the hive so that Save_Registry has somewhere to write.
        set_shared_store_keys();
        QVERIFY(CreateNewKey(data::gRegOptionsKey, data::gRegHive));
        // The in-memory accuracy of 60 must survive, because the record carries no drift of its
        // own. Only LastSyncTime is stored, and the kept-setting values stay absent under both
        // application names.
        data::gOptions().setAutoPrevAccuracy(60);
        CSync s = at(kNoon, 4);
        s.Save_Registry();
        QCOMPARE(data::gOptions().LastSyncTime(), kNoon);
        QCOMPARE(data::gOptions().AutoPrevAccuracy(), 60);
        // Each setting is checked under both the program title and the service name, since each
        // one has its own store.
        for (const QString& app : {data::gProgramTitle, kServiceName}) {
            QVERIFY(!GetSetting(app, QStringLiteral("Options"), QStringLiteral("LastSyncTime")).isEmpty());
            QVERIFY(GetSetting(app, QStringLiteral("Options"), QStringLiteral("AutoPrevAccuracy")).isEmpty());
            QVERIFY(GetSetting(app, QStringLiteral("Options"), QStringLiteral("AutoPrevSyncTime")).isEmpty());
        }
    }

    void keptDriftSurvivesTheSaveAtExit()
    {
        set_shared_store_keys();
        QVERIFY(CreateNewKey(data::gRegOptionsKey, data::gRegHive));
        // Loads defaults first, so the later whole-options writes have a complete set to store.
        init_option_defaults();
        CSync s = at(kNoon, -9);
        // Stored as "-7": the fraction is dropped toward zero. Update_Auto_Settings below rounds
        // instead.
        s.setSyncAccuracy(-7.9f);
        s.Save_Registry();
        QCOMPARE(GetSetting(data::gProgramTitle, QStringLiteral("Options"), QStringLiteral("AutoPrevAccuracy")),
                 QStringLiteral("-7"));
        QCOMPARE(GetSetting(kServiceName, QStringLiteral("Options"), QStringLiteral("AutoPrevDifference")),
                 QStringLiteral("-9"));
        // The options written at exit carry the same last setting.
        QVERIFY(RegistrySet(data::gOptions(), data::gProgramTitle));
        // After the options are written both by application name and by key, reading either
        // application's store must still give the kept accuracy, difference and time.
        QVERIFY(Registry_Set(data::gRegOptionsKey, data::gOptions()));
        for (const QString& app : {data::gProgramTitle, kServiceName}) {
            COptions back;
            QVERIFY(RegistryGet(back, app));
            QCOMPARE(back.AutoPrevAccuracy(), -7);
            QCOMPARE(back.AutoPrevDifference(), -9);
            QCOMPARE(back.AutoPrevSyncTime(), kNoon);
        }
    }

    // Rounding goes half to even: 2.5 becomes 2, 3.5 becomes 4 and -1.5 becomes -2.
    void updateAutoSettingsFromARecord_data()
    {
        QTest::addColumn<float>("accuracy");
        QTest::addColumn<qint32>("expected");
        QTest::newRow("2.5") << 2.5f << 2;
        QTest::newRow("3.5") << 3.5f << 4;
        QTest::newRow("-1.5") << -1.5f << -2;
    }

    void updateAutoSettingsFromARecord()
    {
        QFETCH(float, accuracy);
        QFETCH(qint32, expected);
        CSync s = at(kNoon, 11);
        s.setSyncAccuracy(accuracy);
        COptions o;
        o.Update_Auto_Settings(s);
        QCOMPARE(o.AutoPrevAccuracy(), expected);
        QCOMPARE(o.AutoPrevSyncTime(), kNoon);
        QCOMPARE(o.AutoPrevDifference(), 11);
    }

    // IDs follow the order of addition starting at 1. Trimming removes from the front and does not
    // renumber the records it keeps.
    void listNumbersAndTrims()
    {
        test::TraceCapture trace;
        colSyncs list;
        for (int i = 0; i < 5; ++i)
            QVERIFY(list.AddSync(std::make_shared<CSync>(at(kNoon + i, i))));
        QCOMPARE(list.Item(1)->SyncID(), qint16(1));
        QCOMPARE(list.Item(5)->SyncID(), qint16(5));
        // Keeps the last two of five, so the 3 removals leave IDs 4 and 5, and each removal writes
        // one trace line.
        list.EmptyData(2);
        QCOMPARE(list.Count(), 2);
        QCOMPARE(list.Item(1)->SyncID(), qint16(4));
        QCOMPARE(list.Item(2)->SyncID(), qint16(5));
        QCOMPARE(trace.lines().count(QStringLiteral("Removing  first Sync record...")), 3);
        // A limit above the count removes nothing. Zero or a negative limit removes everything,
        // whether the records were added with a key or without one.
        list.EmptyData(5);
        QCOMPARE(list.Count(), 2);
        list.EmptyData(0);
        QCOMPARE(list.Count(), 0);
        list.Add();
        list.Add(QStringLiteral("k"));
        list.EmptyData(-1);
        QCOMPARE(list.Count(), 0);
    }

    void unknownKeyOrPositionIsAnError()
    {
        colSyncs list;
        // A keyed Add returns the stored pointer, so looking it up by the same key must give that
        // very object.
        const SyncPtr k = list.Add(QStringLiteral("key"));
        QCOMPARE(list.Item(QStringLiteral("key")), k);
        QVERIFY_THROWS_EXCEPTION(RuntimeError, list.Item(QStringLiteral("other")));
        // Positions start at 1, so with a single record position 2 is out of range and throws.
        QVERIFY_THROWS_EXCEPTION(RuntimeError, list.Item(2));
        QVERIFY_THROWS_EXCEPTION(RuntimeError, list.Remove(QStringLiteral("other")));
        list.Remove(QStringLiteral("key"));
        QCOMPARE(list.Count(), 0);
    }

    void numberStaysWithinSixteenBits()
    {
        colSyncs list;
        // With 32768 records the ID stops at 32767, the largest qint16, so the last two records
        // share that number.
        for (int i = 0; i < 32768; ++i)
            list.AddSync(std::make_shared<CSync>());
        QCOMPARE(list.Item(32767)->SyncID(), qint16(32767));
        QCOMPARE(list.Item(32768)->SyncID(), qint16(32767));
    }

    void printCol()
    {
        test::TraceCapture trace;
        colSyncs list;
        // The list holds a copy made from s, so it prints the values set here.
        CSync s = at(kNoon, -3);
        s.setSyncAccuracy(1.25f);
        s.setSyncStatus(5);
        s.setSyncServer(QStringLiteral("srv"));
        list.AddSync(std::make_shared<CSync>(s));
        list.Print_Col();
        const QStringList lines = trace.lines();
        QVERIFY(lines.contains(QStringLiteral("Printing collection of Syncs: ")));
        QVERIFY(lines.filter(QStringLiteral("ID: 1  Number: 1 Local Time: ")).size() == 1);
        QVERIFY(lines.filter(QStringLiteral(" Status: 5")).size() == 1);
        // An accuracy of 1.25 is printed with one decimal, as 1.3, and followed by its unit.
        QVERIFY(lines.contains(QStringLiteral(" Time Difference: -3 sec, Accuracy: 1.3 sec/day, Server: srv")));
    }
};

RLN_TEST_MAIN(TestSyncs)
#include "tst_syncs.moc"
