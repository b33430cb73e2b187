// The options object: empty start, first-run defaults, copies by name and
// taking over the last time setting.
#include "data/globals.h"
#include "data/options.h"
#include "platform/clock.h"
#include "support/testmain.h"

#include <QTest>

using namespace rln;

// Registering OptionValue as a metatype lets it serve as a QTest data column, as in defaults_data,
// and be read back with QFETCH.
Q_DECLARE_METATYPE(rln::OptionValue)

class TestOptions : public QObject {
    Q_OBJECT

private slots:
    // Runs before every test function, so each test starts from the state test::resetState sets
    // up, even though the tests below change the shared options object and the environment.
    void init() { test::resetState(); }

    // A default-built object holds zero-like values for Boolean, Integer, String and Date
    // properties, but a Long property holds optionRange(...).initial rather than zero; TCPPort,
    // for example, starts at 1001.
    void freshObjectIsEmpty()
    {
        const COptions o;
        // The property count is pinned here and in defaultsTableNamesEveryPropertyOnce, so adding
        // a property means updating both checks and the expectedDefaults table.
        QCOMPARE(COptions::propertyNames().size(), 76);
        for (const QString& name : COptions::propertyNames()) {
            const OptionValue v = o.value(name);
            switch (COptions::propertyType(name)) {
            case OptionType::Boolean: QCOMPARE(std::get<bool>(v), false); break;
            case OptionType::Integer: QCOMPARE(std::get<qint16>(v), qint16(0)); break;
            // Ranged Longs such as ports must start inside their range, so a fresh object's ports
            // are usable before any defaults are applied.
            case OptionType::Long: QCOMPARE(std::get<qint32>(v), optionRange(name.toStdString()).initial); break;
            case OptionType::String: QVERIFY(std::get<QString>(v).isEmpty()); break;
            case OptionType::Date: QVERIFY(std::get<Date>(v).isZero()); break;
            }
        }
        // init_option_defaults branches on SettingMode, so a fresh object's 0 is checked through
        // the typed getter as well.
        QCOMPARE(o.SettingMode(), qint16(0));
        QVERIFY(o.ControlFunction().isEmpty());
    }

    // Sorting both lists before comparing ignores their different orders but still catches a name
    // that is missing, extra or duplicated in copyOrder.
    void copyOrderNamesEveryPropertyOnce()
    {
        QStringList a = COptions::copyOrder();
        QStringList b = COptions::propertyNames();
        a.sort();
        b.sort();
        QCOMPARE(a, b);
    }

    // Every property's first-run value, written out here so that a wrong
    // default in the code fails. The clock stands at noon on 15 January 2026
    // (local time), so "a day ago" is a fixed date.
    static QList<std::pair<QString, OptionValue>> expectedDefaults()
    {
        // The five file defaults are built from this folder plus a lower-case file name.
        const QString home = test::programHome();
        // Noon on 15 January minus one day gives noon on 14 January, the value expected for
        // AutoPrevSyncTime and LastSyncTime.
        const Date dayBefore = Date::fromParts(2026, 1, 14, 12, 0, 0);
        // Each helper builds the exact variant alternative, qint16 for Integer and qint32 for
        // Long, because defaults() compares the variant index and a wrong width would fail it.
        const auto s = [](const char* t) { return OptionValue(QString::fromLatin1(t)); };
        const auto i = [](int v) { return OptionValue(qint16(v)); };
        const auto l = [](int v) { return OptionValue(qint32(v)); };
        const auto b = [](bool v) { return OptionValue(v); };
        // Rows follow propertyNames() order exactly, which defaultsTableNamesEveryPropertyOnce
        // checks.
        return {
            {QStringLiteral("EmailOptions"), s("")},
            {QStringLiteral("LoggingSyslogServ"), s("")},
            {QStringLiteral("LoggingSyslogOn"), b(false)},
            {QStringLiteral("SyncWarnEmail"), b(false)},
            {QStringLiteral("ClientKeyType"), i(0)},
            {QStringLiteral("ClientStart"), s("<all>")},
            {QStringLiteral("ControlFunction"), s("P")},
            {QStringLiteral("ControlMode"), l(2)},
            {QStringLiteral("DisplayControlPanel"), b(true)},
            {QStringLiteral("DisplayClientTree"), b(true)},
            {QStringLiteral("DisplayOneAct"), b(true)},
            {QStringLiteral("DisplayGraphData"), b(false)},
            {QStringLiteral("GraphAutoSelect"), b(true)},
            {QStringLiteral("ControlFuncArgs"), s("")},
            {QStringLiteral("LoggingActionFile"), OptionValue(home + QStringLiteral("/eventlog.txt"))},
            {QStringLiteral("ClientFileName"), OptionValue(home + QStringLiteral("/clientlist.txt"))},
            {QStringLiteral("MACaddr"), s("")},
            {QStringLiteral("GraphClientOpts"), s("0")},
            {QStringLiteral("ScheduleFileName"), OptionValue(home + QStringLiteral("/events.txt"))},
            {QStringLiteral("TCPPort"), l(1001)},
            {QStringLiteral("ServerConn"), i(0)},
            {QStringLiteral("DisplayNISTTime"), b(false)},
            {QStringLiteral("ServerPort"), l(1001)},
            {QStringLiteral("ServerCustomFormat"), s("ddd mmm dd Hh:Nn:Ss yyyy")},
            {QStringLiteral("DomainName"), s("")},
            {QStringLiteral("GraphHistIgnore0"), b(true)},
            {QStringLiteral("ServerFormat"), i(0)},
            {QStringLiteral("ClientFormat"), i(0)},
            {QStringLiteral("ServerTZDiff"), s("")},
            {QStringLiteral("Servername"), s("")},
            {QStringLiteral("ServerType"), i(0)},
            {QStringLiteral("DisplayCliDelInactives"), b(false)},
            {QStringLiteral("LocalHost"), s("")},
            {QStringLiteral("SystemStartup"), b(false)},
            {QStringLiteral("LocalPort"), l(0)},
            {QStringLiteral("LoggingMaxSecOn"), b(true)},
            {QStringLiteral("GraphHistOn"), b(false)},
            {QStringLiteral("AutoPrevDifference"), l(0)},
            {QStringLiteral("DisplayCliSaveActives"), b(true)},
            {QStringLiteral("DisplayCliValidate"), b(false)},
            {QStringLiteral("DisplayTips"), b(false)},
            {QStringLiteral("SyncNextTime"), OptionValue(Date())},   // left alone: a fresh object's
            {QStringLiteral("SettingMode"), i(0)},                   // left alone: a fresh object's
            {QStringLiteral("LoggingFileName"), OptionValue(home + QStringLiteral("/logfile.txt"))},
            {QStringLiteral("LoggingEvntFileName"), OptionValue(home + QStringLiteral("/evntfile.txt"))},
            {QStringLiteral("Changed"), b(false)},                   // left alone: a fresh object's
            {QStringLiteral("GraphDifferenceOn"), b(false)},
            {QStringLiteral("GraphDriftOn"), b(false)},
            {QStringLiteral("GraphOn"), b(false)},
            {QStringLiteral("SetMinThresholdDrift"), i(2)},
            {QStringLiteral("SetMaxThreshold"), l(86400)},
            {QStringLiteral("SetMinThreshold"), l(300)},
            {QStringLiteral("SyncWarning"), b(false)},
            {QStringLiteral("SetOnceExit"), b(false)},
            {QStringLiteral("isDHCP"), b(true)},
            {QStringLiteral("AutoUncertainty"), i(90)},
            {QStringLiteral("AutoPrevAccuracy"), l(60)},
            {QStringLiteral("AutoPrevSyncTime"), OptionValue(dayBefore)},
            {QStringLiteral("LastSyncTime"), OptionValue(dayBefore)},
            {QStringLiteral("AutoDesiredAccuracy"), i(60)},
            {QStringLiteral("SyncDataPoints"), i(10)},
            {QStringLiteral("LoggingMode"), i(1)},
            {QStringLiteral("LoggingOn"), b(true)},
            {QStringLiteral("LoggingFileOn"), b(true)},
            {QStringLiteral("LoggingEvntOn"), b(false)},
            {QStringLiteral("LoggingNTEvntOn"), b(false)},
            {QStringLiteral("LoggingSyncStartOn"), b(false)},
            {QStringLiteral("LoggingSyncDoneOn"), b(true)},
            {QStringLiteral("LoggingConnFailOn"), b(true)},
            {QStringLiteral("LoggingCliEvntOn"), b(true)},
            {QStringLiteral("DisplayCliViewAll"), b(true)},
            {QStringLiteral("LoggingMaxSec"), i(30)},
            {QStringLiteral("TimedInterval"), l(3600)},
            {QStringLiteral("msecTimeOffset"), l(0)},
            {QStringLiteral("NISTServer"), s("<activated>")},
            {QStringLiteral("SyncWarningInterval"), l(86400)},
        };
    }

    // Checks both the count and the order against propertyNames(), so the table can neither skip a
    // property nor list one twice.
    void defaultsTableNamesEveryPropertyOnce()
    {
        QStringList names;
        for (const auto& [name, value] : expectedDefaults())
            names << name;
        QCOMPARE(names.size(), 76);
        QCOMPARE(names, COptions::propertyNames());
    }

    // Adds one row per property, named after it, so a failing default reports which option was
    // wrong.
    void defaults_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<OptionValue>("expected");
        for (const auto& [name, value] : expectedDefaults())
            QTest::newRow(qPrintable(name)) << name << value;
    }

    // Each row runs init_option_defaults on the shared object under a fixed virtual clock, so date
    // defaults that depend on the current time are repeatable.
    void defaults()
    {
        QFETCH(QString, name);
        QFETCH(OptionValue, expected);
        platform::clock::setVirtualTime(true);
        platform::clock::SystemTime noon;
        noon.year = 2026;
        noon.month = 1;
        noon.day = 15;
        noon.dayOfWeek = 4;
        noon.hour = 12;
        // Aborts the row if the clock cannot be set, since the date defaults would otherwise
        // depend on the real time.
        QVERIFY(platform::clock::setLocalTime(noon));
        init_option_defaults();
        const OptionValue actual = data::gOptions().value(name);
        // Matching variant indexes confirm the default has the property's type before its value is
        // compared.
        QCOMPARE(actual.index(), expected.index());   // the property's type
        // Dates are compared within 1e-9 rather than for equality, and the failure message shows
        // the actual value as text.
        if (const Date* d = std::get_if<Date>(&expected))
            QVERIFY2(qAbs(std::get<Date>(actual) - *d) < 1e-9, qPrintable(optionText(actual)));
        else
            QCOMPARE(optionText(actual), optionText(expected));
    }

    // Every file default is the program folder plus a fixed lower-case name, for example
    // programHome + "/eventlog.txt".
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

    // Points RALLION_HOME at a mixed-case folder and then sets it back to the program folder so
    // that later tests see the usual home.
    void fileDefaultKeepsTheFolderCase()
    {
        // Only the name is lower-cased: a folder "Apps/Console" must stay findable.
        qputenv("RALLION_HOME", QFile::encodeName(test::tempRoot() + QStringLiteral("/Apps/Console")));
        init_option_defaults();
        QCOMPARE(data::gOptions().LoggingActionFile(), test::tempRoot() + QStringLiteral("/Apps/Console/eventlog.txt"));
        qputenv("RALLION_HOME", QFile::encodeName(test::programHome()));
    }

    // After the reset in init, SettingMode is 0; the defaults keep it at 0 and set a ServerFormat
    // of 3 back to 0.
    void onceModeKeepsModeZeroAndResetsFormat()
    {
        data::gOptions().setServerFormat(3);
        init_option_defaults();
        QCOMPARE(data::gOptions().SettingMode(), qint16(0));
        QCOMPARE(data::gOptions().ServerFormat(), qint16(0));
    }

    // Any non-zero mode, 5 here, is turned into 2, and ServerFormat keeps its value of 3 rather
    // than being reset.
    void otherModesBecomeManualAndKeepTheFormat()
    {
        data::gOptions().setSettingMode(5);
        data::gOptions().setServerFormat(3);
        init_option_defaults();
        QCOMPARE(data::gOptions().SettingMode(), qint16(2));
        QCOMPARE(data::gOptions().ServerFormat(), qint16(3));
    }

    // Changed and SyncNextTime survive init_option_defaults, which is why the defaults table marks
    // them "left alone".
    void defaultsLeaveChangedAndNextTimeAlone()
    {
        const Date next = Date::fromParts(2027, 1, 2, 3, 4, 5);
        data::gOptions().setChanged(true);
        data::gOptions().setSyncNextTime(next);
        init_option_defaults();
        QVERIFY(data::gOptions().Changed());
        QCOMPARE(data::gOptions().SyncNextTime(), next);
    }

    // Mode 2 survives the defaults unchanged. The values set next are all away from their
    // defaults, including the two that defaults leave alone, so any property the copy skipped
    // would show up as a difference.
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
        // Each property is compared as a variant through value(name), so a type change during the
        // copy fails just as a value change would.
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

    // setValue converts text to the property's type, widens a narrower integer variant, and throws
    // RuntimeError for values that are out of range or unreadable and for unknown names.
    void settingByNameConvertsOrRefuses()
    {
        COptions o;
        o.setValue(QStringLiteral("TCPPort"), QStringLiteral("2002"));
        QCOMPARE(o.TCPPort(), qint32(2002));
        o.setValue(QStringLiteral("LoggingOn"), QStringLiteral("True"));
        QVERIFY(o.LoggingOn());
        // ControlMode is a Long in the defaults table, yet a qint16 variant is accepted and read
        // back as 3.
        o.setValue(QStringLiteral("ControlMode"), OptionValue(qint16(3)));
        QCOMPARE(o.ControlMode(), 3);
        // optionText renders a Boolean as "True" and a Long as its plain decimal digits, so
        // converting text in and out round-trips.
        QCOMPARE(optionText(o.value(QStringLiteral("LoggingOn"))), QStringLiteral("True"));
        QCOMPARE(optionText(o.value(QStringLiteral("TCPPort"))), QStringLiteral("2002"));
        try {
            o.setValue(QStringLiteral("TCPPort"), QStringLiteral("70000"));
            QFAIL("no overflow");
        } catch (const RuntimeError& e) {
            QCOMPARE(e.number(), err::Overflow);
        }
        // A refused set leaves the stored value alone, so the earlier 2002 is still read.
        QCOMPARE(o.TCPPort(), qint32(2002)); // a refused value changes nothing
        QVERIFY_THROWS_EXCEPTION(RuntimeError, o.setValue(QStringLiteral("TCPPort"), QStringLiteral("abc")));
        QVERIFY_THROWS_EXCEPTION(RuntimeError, o.setValue(QStringLiteral("NoSuchOption"), true));
        // Names are matched case-sensitively, even when only reading, so "tcpport" does not find
        // TCPPort.
        QVERIFY_THROWS_EXCEPTION(RuntimeError, o.value(QStringLiteral("tcpport")));
    }

    // Ports are 1..65535 (LocalPort may be 0: no proxy port), whether set by
    // name (stores, first-run file) or by the setter; a refused value leaves
    // the option as it was. The minimum time change takes any 32-bit number.
    void rangedOptionsRefuseValuesOutsideTheirRange_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("taken");
        // The cases check each bound and one step past it: 1 and 65535 are accepted for ports,
        // while 0 and 65536 are refused. LocalPort alone also accepts 0.
        QTest::newRow("port 41513") << "TCPPort" << "41513" << true;
        QTest::newRow("port 65535") << "TCPPort" << "65535" << true;
        QTest::newRow("port 1") << "TCPPort" << "1" << true;
        QTest::newRow("port 0") << "TCPPort" << "0" << false;
        QTest::newRow("port -5") << "TCPPort" << "-5" << false;
        QTest::newRow("port 65536") << "TCPPort" << "65536" << false;
        QTest::newRow("server port 50000") << "ServerPort" << "50000" << true;
        QTest::newRow("server port 0") << "ServerPort" << "0" << false;
        QTest::newRow("local port 0") << "LocalPort" << "0" << true;
        QTest::newRow("local port 40000") << "LocalPort" << "40000" << true;
        QTest::newRow("local port -1") << "LocalPort" << "-1" << false;
        // SetMinThreshold accepts negatives and large values; only 3000000000, which is above the
        // qint32 maximum of 2147483647, overflows.
        QTest::newRow("threshold 0") << "SetMinThreshold" << "0" << true;
        QTest::newRow("threshold 1000000") << "SetMinThreshold" << "1000000" << true;
        QTest::newRow("threshold -5") << "SetMinThreshold" << "-5" << true;
        QTest::newRow("threshold 5000000") << "SetMinThreshold" << "5000000" << true;
        QTest::newRow("threshold beyond 32 bits") << "SetMinThreshold" << "3000000000" << false;
    }
    void rangedOptionsRefuseValuesOutsideTheirRange()
    {
        QFETCH(QString, name);
        QFETCH(QString, text);
        QFETCH(bool, taken);
        COptions o;
        // First stores 7, which every listed option accepts, so a refused value can be seen to
        // leave 7 rather than the initial value.
        o.setValue(name, QStringLiteral("7"));
        bool refused = false;
        try {
            o.setValue(name, text);
        } catch (const RuntimeError& e) {
            // Only an Overflow error counts as a refusal here; a RuntimeError with any other
            // number fails the row.
            QCOMPARE(e.number(), err::Overflow);
            refused = true;
        }
        QCOMPARE(!refused, taken);
        // An accepted value reads back as the same text, "-5" for example, while a refused one
        // still reads back as "7".
        QCOMPARE(optionText(o.value(name)), taken ? text : QStringLiteral("7"));
    }

    // The typed setters enforce the same ranges as setValue and throw RuntimeError without
    // changing the stored value.
    void settersHoldTheRangeToo()
    {
        COptions o;
        QCOMPARE(o.TCPPort(), 1001); // a new object's ports are usable
        QCOMPARE(o.ServerPort(), 1001);
        o.setTCPPort(41513);
        QCOMPARE(o.TCPPort(), 41513);
        QVERIFY_THROWS_EXCEPTION(RuntimeError, o.setTCPPort(0));
        QVERIFY_THROWS_EXCEPTION(RuntimeError, o.setServerPort(70000));
        QCOMPARE(o.TCPPort(), 41513);
        o.setSetMinThreshold(-1);
        QCOMPARE(o.SetMinThreshold(), -1);
    }

    void takeOverOfTheLastSetting_data()
    {
        QTest::addColumn<double>("accuracy");
        QTest::addColumn<int>("expected");
        // The expected values match rounding halves to the nearest even integer: 2.5 gives 2, 3.5
        // gives 4 and -1.5 gives -2.
        QTest::newRow("2.5") << 2.5 << 2;
        QTest::newRow("3.5") << 3.5 << 4;
        QTest::newRow("-1.5") << -1.5 << -2;
    }

    // Update_Auto_Settings takes the sync time, accuracy and difference and stores them in
    // AutoPrevSyncTime, AutoPrevAccuracy (rounded) and AutoPrevDifference.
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

    // An accuracy of 1e12 does not fit the 32-bit AutoPrevAccuracy, so the old 60 stays, while the
    // difference is still stored and no exception escapes the call.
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
