// The service program's start: its options reader with missing and bad
// values, the empty store, a store too large to read, the first run with
// VTSyninit.ini, the role, the command-line words, the debug marker and the
// once mode.
#include "data/globals.h"
#include "data/ntevent.h"
#include "data/options.h"
#include "data/registry.h"
#include "data/settingsstore.h"
#include "data/value.h"
#include "engine/globals.h"
#include "engine/pollhooks.h"
#include "platform/clock.h"
#include "platform/eventpump.h"
#include "platform/folders.h"
#include "platform/service.h"
#include "service/listener.h"
#include "service/listenersettings.h"
#include "service/servicemain.h"
#include "support/fileutil.h"
#include "support/ports.h"
#include "support/recorders.h"
#include "support/testmain.h"
#include "timeproto/enginehost.h"

#include <QFile>
#include <QFileInfo>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QUdpSocket>
#include <sys/stat.h>
#include <unistd.h>

using namespace rln;
using namespace rln::service;

namespace {

QString storePath() { return settingsFilePath(kServiceName); }

// A shared store as the console leaves it: every option, TCPPort 1234.
void writeConsoleStore()
{
    set_shared_store_keys();
    data::gOptions().setSettingMode(2);
    init_option_defaults();
    data::gOptions().setTCPPort(1234);
    data::gOptions().setLoggingEvntOn(true);
    QVERIFY(CreateNewKey(data::gRegOptionsKey, data::gRegHive));
    QVERIFY(Registry_Set(data::gRegOptionsKey, data::gOptions()));
    data::resetOptions();
}

void writeFirstRunFile(const QByteArray& text)
{
    QFile ini(platform::besideProgram(QStringLiteral("VTSyninit.ini")));
    QVERIFY(ini.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ini.write(text);
}

// The marker file beside the program: tracing stays on through the form's load.
void writeDebugMarker()
{
    QFile marker(platform::besideProgram(QStringLiteral("debug.txt")));
    QVERIFY(marker.open(QIODevice::WriteOnly));
}

void removeStoreValue(const QString& name)
{
    DeleteSetting(kServiceName, QStringLiteral("Options"), name);
}

// The role and what a module serves with: its port and the console that
// may set its clock.
void writeRole(const QString& role, quint16 port)
{
    SaveSetting(kServiceName, QStringLiteral("Settings"), QStringLiteral("ServiceRole"), role);
    SaveSetting(kServiceName, QStringLiteral("Settings"), kTimeSetConsoles, QStringLiteral("127.0.0.1"));
    SaveSetting(kServiceName, QStringLiteral("Options"), QStringLiteral("ServerPort"), QString::number(port));
}

// Pads the store past what a settings file can be; its bytes then.
QByteArray padStorePastItsLimit()
{
    QByteArray big = test::readBytes(storePath());
    while (big.size() <= 4 * 1024 * 1024)
        big += "; a store that grew without end\n";
    test::writeBytes(storePath(), big);
    return big;
}

QString traceText()
{
    QFile f(platform::besideProgram(QStringLiteral("DebugFile.txt")));
    f.open(QIODevice::ReadOnly);
    return QString::fromLatin1(f.readAll());
}

} // namespace

class TestServiceStart : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        service::resetGlobals();
        test::resetState();
        engine::resetGlobals();
        timeproto::resetGlobals();
        setProgramEnd([this](int code) { ended << code; });
        ended.clear();
        QDir(test::programHome()).removeRecursively();
        QDir().mkpath(test::programHome());
    }
    void cleanup()
    {
        engine::pollChain() = {};
        service::resetGlobals();
    }

    // ---- the options reader ----

    void missingValueTakesItsDefault_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("expected");
        QTest::newRow("port") << QStringLiteral("TCPPort") << QStringLiteral("1001");
        QTest::newRow("interval") << QStringLiteral("TimedInterval") << QStringLiteral("3600");
        QTest::newRow("switch off") << QStringLiteral("LoggingEvntOn") << QStringLiteral("False");
        QTest::newRow("maximum") << QStringLiteral("SetMaxThreshold") << QStringLiteral("86400");
        QTest::newRow("text") << QStringLiteral("ServerCustomFormat") << QStringLiteral("ddd mmm dd Hh:Nn:Ss yyyy");
        QTest::newRow("mode") << QStringLiteral("SettingMode") << QStringLiteral("2");
        QTest::newRow("renamed") << QStringLiteral("ServerName") << QString();
    }
    void missingValueTakesItsDefault()
    {
        QFETCH(QString, name);
        QFETCH(QString, expected);
        writeConsoleStore();
        set_shared_store_keys();
        // Make the stored value differ from the default first, then drop it.
        SaveSetting(kServiceName, QStringLiteral("Options"), name, QStringLiteral("1"));
        removeStoreValue(name);
        test::TraceCapture trace;
        COptions o;
        QVERIFY(Registry_Get(o, kServiceTitle));
        const QString property = name == QLatin1String("ServerName") ? QStringLiteral("Servername") : name;
        QCOMPARE(optionText(o.value(property)), expected);
        QVERIFY(trace.contains(QStringLiteral("ERROR Option Key:_") + name + QStringLiteral("_ NOT FOUND!")));
        // The others come from the store.
        if (name != QLatin1String("TCPPort"))
            QCOMPARE(o.TCPPort(), qint32(1234));
    }

    void storeWithoutNistServerStillHoldsOptions()
    {
        writeConsoleStore();
        removeStoreValue(QStringLiteral("NISTServer"));
        set_shared_store_keys();
        COptions o;
        QVERIFY(Registry_Get(o, kServiceTitle));
        QCOMPARE(o.TCPPort(), qint32(1234));
        QCOMPARE(o.NISTServer(), QStringLiteral("<activated>"));
    }

    void storeWithoutOptionsIsEmpty()
    {
        set_shared_store_keys();
        COptions o;
        test::TraceCapture trace;
        QVERIFY(!Registry_Get(o, kServiceTitle)); // no store at all
        SaveSetting(kServiceName, QStringLiteral("Options"), QStringLiteral("Changed"), QStringLiteral("True"));
        SaveSetting(kServiceName, QStringLiteral("Settings"), QStringLiteral("ServiceRole"), QStringLiteral("module"));
        QVERIFY(!Registry_Get(o, kServiceTitle)); // only "Changed" under Options
        QVERIFY(trace.contains(QStringLiteral("RegistryGet: All settings are empty.")));
        QCOMPARE(o.TCPPort(), qint32(1001)); // a new object's port
    }

    void valueThatDoesNotConvertKeepsTheOption()
    {
        writeConsoleStore();
        SaveSetting(kServiceName, QStringLiteral("Options"), QStringLiteral("TCPPort"), QStringLiteral("port"));
        SaveSetting(kServiceName, QStringLiteral("Options"), QStringLiteral("ServerPort"), QStringLiteral("70000"));
        set_shared_store_keys();
        COptions o;
        o.setTCPPort(77);
        o.setServerPort(78);
        test::TraceCapture trace;
        QVERIFY(Registry_Get(o, kServiceTitle));
        QCOMPARE(o.TCPPort(), qint32(77));
        QCOMPARE(o.ServerPort(), qint32(78));
        QVERIFY(trace.contains(QStringLiteral("Registry_Get:  Error in getting settings.")));
        QVERIFY(o.LoggingEvntOn()); // and the reading went on
    }

    void readsItsSixtyThreeValues()
    {
        QCOMPARE(serviceOptionNames().size(), 63);
        QCOMPARE(serviceOptionNames().first(), QStringLiteral("SettingMode"));
        QCOMPARE(serviceOptionNames().last(), QStringLiteral("ClientFileName"));
        for (const QString& n : serviceOptionNames())
            QVERIFY2(COptions::hasProperty(n == QLatin1String("ServerName") ? QStringLiteral("Servername") : n), qPrintable(n));
        QVERIFY(!serviceOptionNames().contains(QStringLiteral("GraphClientOpts")));
    }

    // ---- the role ----

    void roleFromItsText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("missing");
        QTest::addColumn<int>("role");
        QTest::addColumn<bool>("unknown");
        QTest::newRow("missing") << QString() << true << int(Role::Engine) << false;
        QTest::newRow("empty") << QString() << false << int(Role::Engine) << false;
        QTest::newRow("engine") << QStringLiteral("engine") << false << int(Role::Engine) << false;
        QTest::newRow("module") << QStringLiteral("module") << false << int(Role::Module) << false;
        QTest::newRow("timeserver") << QStringLiteral("timeserver") << false << int(Role::TimeServer) << false;
        // No role: the start is refused (role -1).
        QTest::newRow("letter case") << QStringLiteral("Module") << false << -1 << true;
        QTest::newRow("other") << QStringLiteral("relay") << false << -1 << true;
        QTest::newRow("blank after") << QStringLiteral("timeserver ") << false << -1 << true;
    }
    void roleFromItsText()
    {
        QFETCH(QString, text);
        QFETCH(bool, missing);
        QFETCH(int, role);
        QFETCH(bool, unknown);
        test::TraceCapture trace;
        const std::optional<Role> read = roleFromText(text, missing);
        QCOMPARE(read ? int(*read) : -1, role);
        QCOMPARE(trace.contains(QStringLiteral("unknown module type: ") + text), unknown);
    }

    // A word that names no role is no engine: the start ends with code 1
    // before the options are read or anything listens, and says which words
    // the value takes, on standard error and in the system log.
    void unknownRoleStopsTheStart_data()
    {
        QTest::addColumn<QString>("role");
        QTest::newRow("other word") << QStringLiteral("relay");
        QTest::newRow("letter case") << QStringLiteral("TimeServer");
    }
    void unknownRoleStopsTheStart()
    {
        QFETCH(QString, role);
        writeConsoleStore();
        qputenv("RALLION_BIND_ADDRESS", "127.0.0.1");
        const quint16 port = test::freeTcpUdpPort();
        QVERIFY(port != 0);
        writeRole(role, port);
        const QByteArray before = test::readBytes(storePath());
        test::RecordingEventLog events;
        QVERIFY(!Main({}));
        QCOMPARE(ended, QList<int>{1});
        QCOMPARE(mainForm(), nullptr);
        QCOMPARE(test::readBytes(storePath()), before);
        const QString why = QStringLiteral("RLNsrvc does not start: ServiceRole \"") + role
            + QStringLiteral("\" in the section Settings of its shared store ") + storePath()
            + QStringLiteral(" is no role. The roles are engine, module and timeserver; an empty or missing value is "
                             "engine.");
        QCOMPARE(events.entries.size(), 1);
        QCOMPARE(events.entries[0].text, why);
        QCOMPARE(events.entries[0].type, ntevent::Error);
        // Nothing was opened on the role's port.
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost, port));
    }

    // ---- Main ----

    void firstRunWritesDefaultsWithTheFirstRunFile()
    {
        QFile ini(platform::besideProgram(QStringLiteral("VTSyninit.ini")));
        QVERIFY(ini.open(QIODevice::WriteOnly));
        ini.write("\"TCPPort\",\"2001\"\r\n\"ClientStart\",\"alpha\"\r\n");
        ini.close();
        frmMainVTSynSrvc* form = Main({});
        QVERIFY(form);
        QCOMPARE(data::gOptions().TCPPort(), qint32(2001));
        QCOMPARE(data::gOptions().SettingMode(), qint16(2));
        QCOMPARE(GetSetting(kServiceName, QStringLiteral("Options"), QStringLiteral("TCPPort")), QStringLiteral("2001"));
        QCOMPARE(GetSetting(kServiceName, QStringLiteral("Options"), QStringLiteral("SettingMode")), QStringLiteral("2"));
        QCOMPARE(GetSetting(kServiceName, QStringLiteral("Options"), QStringLiteral("ServerPort")), QStringLiteral("1001"));
        QCOMPARE(GetSetting(kServiceName, QStringLiteral("Options"), QStringLiteral("Changed")), QStringLiteral("True"));
        QCOMPARE(form->cboClients().text(), QStringLiteral("alpha"));
        QCOMPARE(timeproto::gHostForm, static_cast<EngineHost*>(form));
        QVERIFY(ended.isEmpty());
        // The store is the service's own and others may not write it.
        QVERIFY(storeFileTrusted(storePath()));
    }

    // The listener's settings are no options: the first-run file gives them
    // into the store's "Settings", beside the role, and the options stay.
    void firstRunFileGivesTheListenerSettings()
    {
        QFile ini(platform::besideProgram(QStringLiteral("VTSyninit.ini")));
        QVERIFY(ini.open(QIODevice::WriteOnly));
        ini.write("\"TimeSetConsoles\",\"127.10.0.7; 127.0.0.1\"\r\n\"ListenerIdleSeconds\",\"9\"\r\n\"TCPPort\",\"2002\"\r\n");
        ini.close();
        QVERIFY(Main({}));
        QCOMPARE(data::gOptions().TCPPort(), qint32(2002));
        QCOMPARE(GetSetting(kServiceName, QStringLiteral("Settings"), kTimeSetConsoles), QStringLiteral("127.10.0.7; 127.0.0.1"));
        QCOMPARE(GetSetting(kServiceName, QStringLiteral("Settings"), kListenerIdleSeconds), QStringLiteral("9"));
        QVERIFY(GetSetting(kServiceName, QStringLiteral("Options"), kTimeSetConsoles).isEmpty());
        QVERIFY(console_may_set_clock(QStringLiteral("127.0.0.1")));
        QVERIFY(!console_may_set_clock(QStringLiteral("127.0.0.2")));
    }

    void consoleOptionsAreNeverOverwritten()
    {
        writeConsoleStore();
        removeStoreValue(QStringLiteral("NISTServer"));
        QFile ini(platform::besideProgram(QStringLiteral("VTSyninit.ini")));
        QVERIFY(ini.open(QIODevice::WriteOnly));
        ini.write("\"TCPPort\",\"2001\"\r\n");
        ini.close();
        QVERIFY(Main({}));
        QCOMPARE(data::gOptions().TCPPort(), qint32(1234));
        QCOMPARE(GetSetting(kServiceName, QStringLiteral("Options"), QStringLiteral("TCPPort")), QStringLiteral("1234"));
        QVERIFY(GetSetting(kServiceName, QStringLiteral("Options"), QStringLiteral("NISTServer")).isEmpty());
    }

    void storeOthersMayWriteIsNeitherReadNorWritten()
    {
        writeConsoleStore();
        const QByteArray path = QFile::encodeName(storePath());
        QCOMPARE(::chmod(path.constData(), 0666), 0);
        QFile before(storePath());
        QVERIFY(before.open(QIODevice::ReadOnly));
        const QByteArray text = before.readAll();
        before.close();
        test::RecordingEventLog events;
        QVERIFY(Main({}));
        QCOMPARE(data::gOptions().TCPPort(), qint32(1001)); // the defaults, not the store's 1234
        QFile after(storePath());
        QVERIFY(after.open(QIODevice::ReadOnly));
        QCOMPARE(after.readAll(), text);
        QVERIFY(!events.entries.isEmpty());
        QVERIFY(events.entries.first().text.contains(QStringLiteral("refused")));
        ::chmod(path.constData(), 0600);
    }

    // A store of many megabytes is not read (a 100-MB one took the service
    // 18 s and 1.4 GB). It holds what the service is: its role and what the
    // role serves with. Started on the defaults, a module came up as the
    // engine with nothing on its port, and wrote a store without its role.
    // The start is refused, saying why, and the store stays as it was.
    void oversizedStoreStopsTheStart_data()
    {
        QTest::addColumn<QString>("role");
        QTest::newRow("module") << QStringLiteral("module");
        QTest::newRow("time server") << QStringLiteral("timeserver");
        QTest::newRow("engine") << QString();
    }
    void oversizedStoreStopsTheStart()
    {
        QFETCH(QString, role);
        writeConsoleStore();
        qputenv("RALLION_BIND_ADDRESS", "127.0.0.1");
        const quint16 port = test::freeTcpUdpPort();
        QVERIFY(port != 0);
        if (!role.isEmpty())
            writeRole(role, port);
        const QByteArray big = padStorePastItsLimit();
        test::RecordingEventLog events;
        QVERIFY(!Main({}));
        QCOMPARE(ended, QList<int>{1});
        QCOMPARE(mainForm(), nullptr);
        // Kept as it was, for the operator to mend: not moved, not rewritten.
        QCOMPARE(test::readBytes(storePath()), big);
        QVERIFY(!QFile::exists(storePath() + QStringLiteral(".bad")));
        const QString why = QStringLiteral("RLNsrvc does not start: its shared store ") + storePath()
            + QStringLiteral(" is %1 bytes, more than a settings file can be (4194304 bytes), so its role and settings "
                             "cannot be read.")
                  .arg(big.size());
        bool told = false;
        for (const auto& e : events.entries)
            told = told || (e.text.startsWith(why) && e.type == ntevent::Error);
        QVERIFY2(told, qPrintable(events.entries.value(0).text));
        // Nothing was opened on the role's port.
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost, port));
    }

    // A store that grows too large while a module runs: the options check
    // neither reads it nor writes it over, and the module keeps its role's
    // settings (here the console that may set the clock).
    void storeGrownTooLargeKeepsTheHeldSettings()
    {
        writeConsoleStore();
        qputenv("RALLION_BIND_ADDRESS", "127.0.0.1");
        const quint16 port = test::freeTcpUdpPort();
        QVERIFY(port != 0);
        writeRole(QStringLiteral("module"), port);
        frmMainVTSynSrvc* form = Main({});
        QVERIFY(form);
        QCOMPARE(form->role(), Role::Module);
        QVERIFY(console_may_set_clock(QStringLiteral("127.0.0.1")));

        const QByteArray big = padStorePastItsLimit();
        test::RecordingEventLog events;
        QVERIFY(!form->check_settings());
        QVERIFY(console_may_set_clock(QStringLiteral("127.0.0.1")));
        QCOMPARE(data::gOptions().ServerPort(), qint32(port));
        QCOMPARE(form->listener()->tcpServer().LocalPort(), qint32(port));
        QCOMPARE(test::readBytes(storePath()), big);
        QVERIFY(!QFile::exists(storePath() + QStringLiteral(".bad")));
        // A save meanwhile is refused, and the store still kept.
        QVERIFY_THROWS_EXCEPTION(RuntimeError, SaveSetting(kServiceName, QStringLiteral("Options"),
                                                           QStringLiteral("Changed"), QStringLiteral("False")));
        QCOMPARE(test::readBytes(storePath()), big);
        QVERIFY(ended.isEmpty());
        // Told once, in the system log.
        QCOMPARE(events.entries.size(), 1);
        QVERIFY(events.entries[0].text.startsWith(QStringLiteral("The settings file ") + storePath()));
    }

    // The once mode in virtual time: its start member runs the current
    // function once, the replies have 30 seconds, then the form unloads and
    // the program ends. The word leaves the store unread and runs apart from
    // the service; mode 0 from the store (here set by a first-run file) is a
    // start of the service, which holds the service's lock while it runs, so
    // that the console's start sees it running, and enters no main loop.
    void onceModeRunsOnceAndEnds_data()
    {
        QTest::addColumn<QStringList>("words");
        QTest::addColumn<QByteArray>("firstRunFile");
        QTest::addColumn<int>("polls");
        QTest::addColumn<bool>("asService");
        // The options stay unread: no client to start on.
        QTest::newRow("once word") << QStringList{QStringLiteral("once")} << QByteArray() << 0 << false;
        QTest::newRow("first-run file with mode 0")
            << QStringList{} << QByteArray("\"SettingMode\",\"0\"\r\n\"ClientStart\",\"<all>\"\r\n") << 1 << true;
    }
    void onceModeRunsOnceAndEnds()
    {
        QFETCH(QStringList, words);
        QFETCH(QByteArray, firstRunFile);
        QFETCH(int, polls);
        QFETCH(bool, asService);
        // Who holds the service's lock in the middle of the run's wait.
        qint64 holderMidway = -1;
        QObject context;
        if (!firstRunFile.isEmpty())
            writeFirstRunFile(firstRunFile);
        QList<qint64> pollsAt;
        engine::pollChain().ReloadMode = [&](colClients&) { pollsAt << platform::clock::virtualElapsedMs(); };
        writeDebugMarker();
        qint64 endedAt = -1;
        setProgramEnd([&](int code) {
            ended << code;
            endedAt = platform::clock::virtualElapsedMs();
        });
        test::TraceCapture trace;
        platform::clock::setVirtualTime(true);
        platform::singleShot(15'000, &context, [&] { holderMidway = platform::service::runningPid(kServiceName); });
        QVERIFY(!Main(words));
        QCOMPARE(ended, QList<int>{0});
        // Up to a second for the form's wait for the next whole second, then 30 s.
        QVERIFY2(endedAt >= 30'000 && endedAt < 31'500, qPrintable(QString::number(endedAt)));
        QCOMPARE(pollsAt.size(), polls);
        for (qint64 at : pollsAt)
            QVERIFY(at < 1'500);
        const QStringList lines = trace.lines();
        const qsizetype begins = lines.indexOf(QStringLiteral("Once mode begins..."));
        QVERIFY(begins >= 0);
        QVERIFY(lines.indexOf(QStringLiteral("Starting manual..."), begins) > begins);
        QVERIFY(lines.contains(QStringLiteral("frmMainVTSynSrvc UNLOADING")));
        QCOMPARE(trace.contains(QStringLiteral("Start Service sent")), asService);
        QCOMPARE(holderMidway, asService ? qint64(::getpid()) : qint64(0));
        QVERIFY(!trace.contains(QStringLiteral("Main service loop----------")));
        // Stopped at its end: the lock is free again.
        QVERIFY(platform::service::runningPid(kServiceName) <= 0);
        QCOMPARE(data::gOptions().SettingMode(), qint16(0));
        if (!firstRunFile.isEmpty()) // saved with mode 0: every later start runs the once mode too
            QCOMPARE(GetSetting(kServiceName, QStringLiteral("Options"), QStringLiteral("SettingMode")), QStringLiteral("0"));
        else
            QVERIFY(!QFile::exists(storePath()));
    }

    // A store that cannot be written on the first run (a folder in place of
    // the file): the failure is traced and the start goes on with the form.
    void firstRunGoesOnWhenTheStoreCannotBeWritten()
    {
        QVERIFY(QDir().mkpath(storePath()));
        writeFirstRunFile("\"TCPPort\",\"2003\"\r\n\"TimeSetConsoles\",\"127.0.0.1\"\r\n");
        writeDebugMarker();
        test::TraceCapture trace;
        frmMainVTSynSrvc* form = Main({});
        QVERIFY(form);
        QVERIFY(ended.isEmpty());
        QCOMPARE(data::gOptions().TCPPort(), qint32(2003));
        QVERIFY(trace.contains(QStringLiteral("Listener settings not saved: ")));
        QVERIFY(trace.contains(QStringLiteral("Start Service sent")));
        QVERIFY(QFileInfo(storePath()).isDir());
    }

    // The first-run file gives options and the consoles that may set the
    // clock: in a place that others may write, it is refused and the
    // defaults stand, as for the store.
    void firstRunFileOthersMayWriteIsRefused_data()
    {
        QTest::addColumn<bool>("folder");
        QTest::newRow("group-writable folder") << true;
        QTest::newRow("group-writable file") << false;
    }
    void firstRunFileOthersMayWriteIsRefused()
    {
        QFETCH(bool, folder);
        writeFirstRunFile("\"TCPPort\",\"2004\"\r\n\"TimeSetConsoles\",\"127.0.0.1\"\r\n\"ListenerIdleSeconds\",\"9\"\r\n");
        const QString file = platform::besideProgram(QStringLiteral("VTSyninit.ini"));
        const QByteArray path = QFile::encodeName(folder ? test::programHome() : file);
        QCOMPARE(::chmod(path.constData(), folder ? 0775 : 0664), 0);
        test::RecordingEventLog events;
        test::TraceCapture trace;
        frmMainVTSynSrvc* form = Main({});
        ::chmod(path.constData(), folder ? 0755 : 0644);
        QVERIFY(form);
        QCOMPARE(data::gOptions().TCPPort(), qint32(1001));
        QCOMPARE(gListenerSettings().timeSetConsoles, QString());
        QCOMPARE(gListenerSettings().idleSeconds, kDefaultIdleSeconds);
        QVERIFY(!console_may_set_clock(QStringLiteral("127.0.0.1")));
        const QString why = folder ? QStringLiteral("its folder is writable by other users")
                                   : QStringLiteral("the file is writable by other users");
        QVERIFY(trace.contains(QStringLiteral("First-run file ") + file + QStringLiteral(" refused: ") + why));
        bool warned = false;
        for (const auto& e : events.entries)
            warned = warned || e.text.startsWith(QStringLiteral("First-run file ") + file + QStringLiteral(" refused: "));
        QVERIFY(warned);
    }

    void roleFromTheStoreSetsUpTheForm()
    {
        writeConsoleStore();
        SaveSetting(kServiceName, QStringLiteral("Settings"), QStringLiteral("ServiceRole"), QStringLiteral("timeserver"));
        // The listener of the role: on loopback, on a port of this test.
        qputenv("RALLION_BIND_ADDRESS", "127.0.0.1");
        quint16 port = 0;
        for (quint16 p = quint16(21000 + QCoreApplication::applicationPid() % 9000); p < 32000 && port == 0; ++p) {
            QTcpServer probe;
            if (test::reservePort(p) && probe.listen(QHostAddress::LocalHost, p))
                port = p;
        }
        SaveSetting(kServiceName, QStringLiteral("Options"), QStringLiteral("ServerPort"), QString::number(port));
        frmMainVTSynSrvc* form = Main({});
        QVERIFY(form);
        QCOMPARE(form->role(), Role::TimeServer);
        QVERIFY(form->listener());
        QCOMPARE(form->listener()->tcpServer().LocalPort(), qint32(port));
        QVERIFY(!form->bServerError);
        QCOMPARE(form->Caption, QStringLiteral("Veltrim Service Module"));
        QCOMPARE(form->cmdManual().caption(), QStringLiteral("Exit"));
        QCOMPARE(form->lblNISTLog.caption(), QStringLiteral("Ready"));
        QVERIFY(!form->lblSystemTimeState.visible);
    }

    void commandWords_data()
    {
        QTest::addColumn<QStringList>("words");
        QTest::addColumn<bool>("debug");
        QTest::addColumn<bool>("traced");
        QTest::newRow("none") << QStringList{} << false << false;
        QTest::newRow("screen then debug") << QStringList{"screen", "debug"} << true << true;
        QTest::newRow("debug then screen") << QStringList{"debug", "screen"} << true << false;
        QTest::newRow("letter case") << QStringList{"Debug", "ONCE"} << false << false;
        QTest::newRow("fifth word") << QStringList{"a", "b", "background", "removereg", "debug"} << false << false;
        QTest::newRow("with the others") << QStringList{"removereg", "background", "other", "debug"} << true << true;
    }
    void commandWords()
    {
        QFETCH(QStringList, words);
        QFETCH(bool, debug);
        QFETCH(bool, traced);
        writeConsoleStore();
        // The marker keeps the trace going after the load.
        QFile marker(platform::besideProgram(QStringLiteral("debug.txt")));
        QVERIFY(marker.open(QIODevice::WriteOnly));
        marker.close();
        QVERIFY(Main(words));
        // Tracing was on before the load only with a word; the marker then turns it on in any case.
        QVERIFY(data::gDebug);
        const QString text = traceText();
        QCOMPARE(text.contains(QStringLiteral("RLNsrvc Version ")), traced);
        // "debug" then "screen": the file is open, but nothing is written to it.
        QCOMPARE(text.contains(QStringLiteral("-----Debug file mode is now on------")), !debug);
        QCOMPARE(text.contains(QStringLiteral("Start Service sent")), !debug || traced);
    }

    void debugWordWithoutMarkerTurnsTracingOffAtLoad()
    {
        writeConsoleStore();
        QVERIFY(Main({QStringLiteral("debug")}));
        QVERIFY(!data::gDebug);
        QVERIFY(!data::gDebugToFile);
        const QString text = traceText();
        QVERIFY(text.contains(QStringLiteral("Start Registry_Get:")));
        QVERIFY(text.trimmed().endsWith(QStringLiteral("-----Debug file mode is turning off------")));
    }

    void secondInstanceEnds()
    {
        writeConsoleStore();
        QVERIFY(Main({}));
        QTRY_COMPARE(mainForm()->serviceControl().status(), platform::service::Status::Running);
        // Another start in the same folder meets the running one's lock.
        frmMainVTSynSrvc other(Role::Engine);
        other.Form_Load(true);
        QCOMPARE(ended, QList<int>{1});
        QCOMPARE(platform::service::runningPid(kServiceName), qint64(::getpid()));
    }

private:
    QList<int> ended;
};

RLN_TEST_MAIN(TestServiceStart)
#include "tst_servicestart.moc"
