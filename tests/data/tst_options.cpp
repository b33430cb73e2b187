// The options object: empty start, first-run defaults, copies by name and
// taking over the last time setting.
#include "data/globals.h"
#include "data/options.h"
#include "support/testmain.h"

#include <QTest>

using namespace rln;

class TestOptions : public QObject {
    Q_OBJECT

private slots:
    void init() { test::resetState(); }

    void freshObjectIsEmpty()
    {
        const COptions o;
        QCOMPARE(COptions::propertyNames().size(), 76);
        for (const QString& name : COptions::propertyNames()) {
            const OptionValue v = o.value(name);
            switch (COptions::propertyType(name)) {
            case OptionType::Boolean: QCOMPARE(std::get<bool>(v), false); break;
            case OptionType::Integer: QCOMPARE(std::get<qint16>(v), qint16(0)); break;
            case OptionType::Long: QCOMPARE(std::get<qint32>(v), 0); break;
            case OptionType::String: QVERIFY(std::get<QString>(v).isEmpty()); break;
            case OptionType::Date: QVERIFY(std::get<Date>(v).isZero()); break;
            }
        }
        QCOMPARE(o.SettingMode(), qint16(0));
        QVERIFY(o.ControlFunction().isEmpty());
    }

    void copyOrderNamesEveryPropertyOnce()
    {
        QStringList a = COptions::copyOrder();
        QStringList b = COptions::propertyNames();
        a.sort();
        b.sort();
        QCOMPARE(a, b);
    }

    void defaults()
    {
        data::gOptions().setSettingMode(2);
        init_option_defaults();
        const COptions& o = data::gOptions();
        QCOMPARE(o.ControlFunction(), QStringLiteral("P"));
        QCOMPARE(o.ControlMode(), 2);
        QCOMPARE(o.ClientStart(), QStringLiteral("<all>"));
        QCOMPARE(o.TCPPort(), qint16(1001));
        QCOMPARE(o.ServerPort(), qint16(1001));
        QCOMPARE(o.ServerCustomFormat(), QStringLiteral("ddd mmm dd Hh:Nn:Ss yyyy"));
        QCOMPARE(o.SetMaxThreshold(), 86400);
        QCOMPARE(o.SetMinThreshold(), 300);
        QCOMPARE(o.SetMinThresholdDrift(), qint16(2));
        QCOMPARE(o.AutoDesiredAccuracy(), qint16(60));
        QCOMPARE(o.SyncWarningInterval(), 86400);
        QCOMPARE(o.TimedInterval(), 3600);
        QCOMPARE(o.NISTServer(), QStringLiteral("<activated>"));
        QCOMPARE(o.GraphClientOpts(), QStringLiteral("0"));
        QVERIFY(o.DisplayCliViewAll());
        QVERIFY(o.isDHCP());
        QVERIFY(o.LoggingOn() && o.LoggingFileOn() && !o.LoggingEvntOn() && !o.LoggingNTEvntOn());
        QCOMPARE(o.LoggingMaxSec(), qint16(30));
        QCOMPARE(o.SyncDataPoints(), qint16(10));
        // A day before now, to the second.
        QVERIFY(qAbs((now() - o.LastSyncTime()) - 1.0) < 2.0 / 86400.0);
        QCOMPARE(o.AutoPrevSyncTime(), o.LastSyncTime());
    }

    void fileDefaultsLieBesideTheProgram()
    {
        init_option_defaults();
        const QString home = test::programHome();
        QCOMPARE(data::gOptions().LoggingActionFile(), home + QStringLiteral("/eventlog.txt"));
        QCOMPARE(data::gOptions().ClientFileName(), home + QStringLiteral("/clientlist.txt"));
        QCOMPARE(data::gOptions().ScheduleFileName(), home + QStringLiteral("/events.txt"));
        QCOMPARE(data::gOptions().LoggingFileName(), home + QStringLiteral("/logfile.txt"));
        QCOMPARE(data::gOptions().LoggingEvntFileName(), home + QStringLiteral("/evntfile.txt"));
    }

    void fileDefaultKeepsTheFolderCase()
    {
        // Only the name is lower-cased: a folder "Apps/Console" must stay findable.
        qputenv("RALLION_HOME", QFile::encodeName(test::tempRoot() + QStringLiteral("/Apps/Console")));
        init_option_defaults();
        QCOMPARE(data::gOptions().LoggingActionFile(), test::tempRoot() + QStringLiteral("/Apps/Console/eventlog.txt"));
        qputenv("RALLION_HOME", QFile::encodeName(test::programHome()));
    }

    void onceModeKeepsModeZeroAndResetsFormat()
    {
        data::gOptions().setServerFormat(3);
        init_option_defaults();
        QCOMPARE(data::gOptions().SettingMode(), qint16(0));
        QCOMPARE(data::gOptions().ServerFormat(), qint16(0));
    }

    void otherModesBecomeManualAndKeepTheFormat()
    {
        data::gOptions().setSettingMode(5);
        data::gOptions().setServerFormat(3);
        init_option_defaults();
        QCOMPARE(data::gOptions().SettingMode(), qint16(2));
        QCOMPARE(data::gOptions().ServerFormat(), qint16(3));
    }

    void defaultsLeaveChangedAndNextTimeAlone()
    {
        const Date next = Date::fromParts(2027, 1, 2, 3, 4, 5);
        data::gOptions().setChanged(true);
        data::gOptions().setSyncNextTime(next);
        init_option_defaults();
        QVERIFY(data::gOptions().Changed());
        QCOMPARE(data::gOptions().SyncNextTime(), next);
    }

    void copiesCarryEveryProperty()
    {
        data::gOptions().setSettingMode(2);
        init_option_defaults();
        COptions& src = data::gOptions();
        src.setSetMinThreshold(40000);
        src.setChanged(true);
        src.setSystemStartup(true);
        src.setEmailOptions(QStringLiteral("a@b|A|c@d|smtp|proxy|0"));
        src.setSyncNextTime(Date::fromParts(2027, 1, 2, 3, 4, 5));
        COptions dest;
        src.Copy_Object_to(dest);
        for (const QString& name : COptions::propertyNames())
            QVERIFY2(src.value(name) == dest.value(name), qPrintable(name));
        QCOMPARE(dest.SetMinThreshold(), 40000);
        QVERIFY(dest.Changed());
        QVERIFY(dest.SystemStartup());
        COptions back;
        back.Copy_Object_in(dest);
        QCOMPARE(back.SetMinThreshold(), 40000);
        QCOMPARE(back.EmailOptions(), src.EmailOptions());
    }

    void settingByNameConvertsOrRefuses()
    {
        COptions o;
        o.setValue(QStringLiteral("TCPPort"), QStringLiteral("2002"));
        QCOMPARE(o.TCPPort(), qint16(2002));
        o.setValue(QStringLiteral("LoggingOn"), QStringLiteral("True"));
        QVERIFY(o.LoggingOn());
        o.setValue(QStringLiteral("ControlMode"), OptionValue(qint16(3)));
        QCOMPARE(o.ControlMode(), 3);
        QCOMPARE(optionText(o.value(QStringLiteral("LoggingOn"))), QStringLiteral("True"));
        QCOMPARE(optionText(o.value(QStringLiteral("TCPPort"))), QStringLiteral("2002"));
        try {
            o.setValue(QStringLiteral("TCPPort"), QStringLiteral("70000"));
            QFAIL("no overflow");
        } catch (const RuntimeError& e) {
            QCOMPARE(e.number(), err::Overflow);
        }
        QCOMPARE(o.TCPPort(), qint16(2002)); // a refused value changes nothing
        QVERIFY_THROWS_EXCEPTION(RuntimeError, o.setValue(QStringLiteral("TCPPort"), QStringLiteral("abc")));
        QVERIFY_THROWS_EXCEPTION(RuntimeError, o.setValue(QStringLiteral("NoSuchOption"), true));
        QVERIFY_THROWS_EXCEPTION(RuntimeError, o.value(QStringLiteral("tcpport")));
    }

    void takeOverOfTheLastSetting_data()
    {
        QTest::addColumn<double>("accuracy");
        QTest::addColumn<int>("expected");
        QTest::newRow("2.5") << 2.5 << 2;
        QTest::newRow("3.5") << 3.5 << 4;
        QTest::newRow("-1.5") << -1.5 << -2;
    }

    void takeOverOfTheLastSetting()
    {
        QFETCH(double, accuracy);
        QFETCH(int, expected);
        COptions o;
        const Date when = Date::fromParts(2026, 12, 13, 8, 0, 0);
        o.Update_Auto_Settings(when, accuracy, -17);
        QCOMPARE(o.AutoPrevAccuracy(), expected);
        QCOMPARE(o.AutoPrevSyncTime(), when);
        QCOMPARE(o.AutoPrevDifference(), -17);
    }

    void takeOverSkipsAValueThatDoesNotFit()
    {
        COptions o;
        o.setAutoPrevAccuracy(60);
        o.Update_Auto_Settings(Date::fromParts(2026, 12, 13), 1e12, 5);
        QCOMPARE(o.AutoPrevAccuracy(), 60);
        QCOMPARE(o.AutoPrevDifference(), 5);
    }
};

RLN_TEST_MAIN(TestOptions)
#include "tst_options.moc"
