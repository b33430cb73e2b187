// RLNsrvc as a program: registered and started detached by the console's side
// of the service layer in a temporary program folder with a simulated clock of
// its own, then controlled over its socket: interrogate, the options-changed
// code with its acknowledgement, pause and continue, the trace switches, the
// refusal of another user, and the stop.
#include "data/common.h"
#include "data/globals.h"
#include "data/options.h"
#include "data/registry.h"
#include "data/settingsstore.h"
#include "platform/eventpump.h"
#include "platform/folders.h"
#include "platform/service.h"
#include "support/heldprocess.h"
#include "support/moduleprogram.h"
#include "support/otheruser.h"
#include "support/process.h"
#include "support/testmain.h"
#include "support/testpaths.h"
#include "support/wait.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QMap>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QTest>
#include <csignal>
#include <sys/mount.h>
#include <unistd.h>

using namespace rln;
using namespace rln::platform::service;

namespace {

const QString kName = QStringLiteral("RLNsrvc");

QString setting(const QString& section, const QString& key) { return GetSetting(kName, section, key); }

QString traceText()
{
    QFile f(platform::besideProgram(QStringLiteral("DebugFile.txt")));
    f.open(QIODevice::ReadOnly);
    return QString::fromLatin1(f.readAll());
}

// The console's command channel: clears "OK", sends the code, polls for the
// acknowledgement (30 times 20 ms, with room for a loaded machine).
QString sendCode(int code)
{
    SaveSetting(kName, QStringLiteral("Settings"), QStringLiteral("OK"), QString());
    const Result r = controlService(kName, code);
    if (!r.ok())
        return QStringLiteral("<error %1 %2>").arg(r.error).arg(r.text);
    QDeadlineTimer d(3000);
    QString ok;
    while ((ok = setting(QStringLiteral("Settings"), QStringLiteral("OK"))).isEmpty() && !d.hasExpired())
        platform::waitForEvents(20);
    return ok;
}

// Ended: no such process, or one that has ended and waits to be reaped.
bool processGone(qint64 pid)
{
    if (::kill(pid_t(pid), 0) != 0)
        return true;
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return true;
    const QByteArray text = stat.readAll();
    const qsizetype close = text.lastIndexOf(')');
    return close > 0 && text.mid(close + 2, 1) == "Z";
}

bool traceContains(const QString& text, int timeoutMs = 3000)
{
    QDeadlineTimer d(timeoutMs);
    while (!traceText().contains(text)) {
        if (d.hasExpired())
            return false;
        platform::waitForEvents(20);
    }
    return true;
}

} // namespace

class TestRlnsrvc : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        test::resetState();
        stopChild();
        QDir(test::programHome()).removeRecursively();
        QDir().mkpath(test::programHome());
        // The console's options in the shared store.
        data::gProgramTitle = QStringLiteral("Rallion");
        set_shared_store_keys();
        init_option_defaults();
        data::gOptions().setTCPPort(1234);
        data::gOptions().setSettingMode(2);
        QVERIFY(CreateNewKey(data::gRegOptionsKey, data::gRegHive));
        QVERIFY(Registry_Set(data::gRegOptionsKey, data::gOptions()));
        QVERIFY(registerService({kName, rln::test::givenPath("RLN_SERVICE_PROGRAM"), StartType::Automatic}));
    }
    void cleanup() { stopChild(); }

    void startControlAndStop()
    {
        touchMarker();
        QVERIFY(startChild());
        QCOMPARE(queryStatus(kName).status, Status::Running);
        QVERIFY(traceContains(QStringLiteral("Main service loop----------"), 5000));
        // The start event's options check took the console's options.
        QCOMPARE(setting(QStringLiteral("Options"), QStringLiteral("Changed")), QStringLiteral("False"));

        // OPTIONS_CHANGED: acknowledged, then the options are reloaded.
        SaveSetting(kName, QStringLiteral("Options"), QStringLiteral("TCPPort"), QStringLiteral("4321"));
        const QString ok = sendCode(128);
        QVERIFY2(ok.startsWith(QStringLiteral("128-")), qPrintable(ok));
        const OptionValue when = convertOption(OptionValue(ok.mid(4)), OptionType::Date);
        QVERIFY(std::abs(std::get<Date>(when) - now()) * 86400.0 < 10.0);
        QVERIFY(traceContains(QStringLiteral("Name: _TCPPort_  Value:_4321_")));
        QVERIFY(traceContains(QStringLiteral("Svc Control event  128 received ---Options Changed")));
        QTRY_COMPARE(setting(QStringLiteral("Options"), QStringLiteral("Changed")), QStringLiteral("False"));

        // Status and unknown codes.
        QVERIFY(sendCode(140).startsWith(QStringLiteral("140-")));
        QVERIFY(traceContains(QStringLiteral("Svc Control event  140 received <---Unknown code")));
        QVERIFY(sendCode(201).startsWith(QStringLiteral("201-")));
        QVERIFY(traceContains(QStringLiteral("Svc Control event  201 received <---Unknown code")));

        // Pause: nothing runs, the status says so; continue.
        Result r = controlService(kName, control::Pause);
        QVERIFY(r.ok());
        QCOMPARE(r.status, Status::Paused);
        QCOMPARE(queryStatus(kName).status, Status::Paused);
        QVERIFY(sendCode(144).startsWith(QStringLiteral("144-")));
        QVERIFY(traceContains(QStringLiteral("Service paused, skipping action")));
        r = controlService(kName, control::Continue);
        QVERIFY(r.ok());
        QCOMPARE(r.status, Status::Running);

        // Stopped by the request, not at the end of the main loop's minute:
        // a bound of 3 s under a time-out of 30.
        const qint64 pid = runningPid(kName);
        QElapsedTimer t;
        t.start();
        r = controlService(kName, control::Stop);
        QVERIFY(r.ok());
        QVERIFY(waitForStatus(kName, Status::Stopped, 30000));
        QVERIFY2(t.elapsed() < 3000, qPrintable(QString::number(t.elapsed())));
        QTRY_VERIFY_WITH_TIMEOUT(processGone(pid), 30000);
        QVERIFY(traceText().contains(QStringLiteral("Got StopService Signal---Stopping Service Module")));
        QVERIFY(traceText().contains(QStringLiteral("frmMainVTSynSrvc UNLOADING")));
        QVERIFY(!QFileInfo::exists(controlSocketPath(kName)));
    }

    void markerFileSwitchesTracing()
    {
        QVERIFY(startChild());
        QVERIFY(!QFileInfo::exists(platform::besideProgram(QStringLiteral("DebugFile.txt"))));
        // Code 130 turns tracing on; the marker keeps it on at the next check.
        touchMarker();
        QVERIFY(sendCode(130).startsWith(QStringLiteral("130-")));
        QVERIFY(traceContains(QStringLiteral("Debug FILE mode is now on.")));
        QVERIFY(sendCode(128).startsWith(QStringLiteral("128-")));
        QVERIFY(traceContains(QStringLiteral("Options changed, getting new options")));
        // Without the marker the next check turns tracing off.
        QFile::remove(platform::besideProgram(QStringLiteral("debug.txt")));
        QVERIFY(sendCode(128).startsWith(QStringLiteral("128-")));
        QVERIFY(traceContains(QStringLiteral("-----Debug file mode is turning off------")));
        QVERIFY(sendCode(140).startsWith(QStringLiteral("140-")));
        // The codes are handled one after the other: once the next one is
        // acknowledged, the handling of 140 (and any trace of it) is over.
        QVERIFY(sendCode(133).startsWith(QStringLiteral("133-")));
        QVERIFY(!traceText().contains(QStringLiteral("140 received")));
    }

    void controlFromAnotherUserIsRefused()
    {
        QVERIFY(startChild());
        QString why;
        const QString answer = test::requestAsOtherUser(controlSocketPath(kName), "stop\n", &why);
        if (answer.isEmpty())
            QSKIP(qPrintable(why));
        QCOMPARE(answer, QStringLiteral("error 5 running access denied"));
        QCOMPARE(queryStatus(kName).status, Status::Running);
        QVERIFY(sendCode(133).startsWith(QStringLiteral("133-")));
    }

    // Another user loops non-blocking connects on the service's control
    // socket: the console's requests are all answered meanwhile, the other
    // user still hears why it is refused, and the service keeps nothing for it.
    void ownerIsServedWhileAnotherUserFloods()
    {
        QVERIFY(startChild());
        const qint64 pid = runningPid(kName);
        QVERIFY(pid > 0);
        const QString fds = QStringLiteral("/proc/%1/fd").arg(pid);
        const int fdsBefore = int(QDir(fds).count());

        test::OtherUserFlood flood;
        QString why;
        if (!flood.start(controlSocketPath(kName), &why))
            QSKIP(qPrintable(why));
        for (int i = 0; i < 10; ++i) {
            const Result q = queryStatus(kName);
            QVERIFY2(q.error == error::None && q.status == Status::Running, qPrintable(q.text));
            const QString ack = sendCode(133);
            QVERIFY2(ack.startsWith(QStringLiteral("133-")), qPrintable(ack));
        }
        QCOMPARE(test::requestAsOtherUser(controlSocketPath(kName), "stop\n", &why),
                 QStringLiteral("error 5 running access denied"));
        const test::OtherUserFlood::Counts counts = flood.stop();
        QVERIFY2(counts.connected > 1000, qPrintable(QString::number(counts.connected)));
        QVERIFY2(int(QDir(fds).count()) <= fdsBefore + 4, qPrintable(QString::number(QDir(fds).count())));
        QCOMPARE(queryStatus(kName).status, Status::Running);
    }

    // The first start of a service whose program folder lies on a full file
    // system: the trace cannot keep the failed save of the first-run options,
    // so the service says so on standard error (and in the system log).
    void failedFirstRunSaveIsReportedOnStandardError()
    {
        if (::geteuid() != 0)
            QSKIP("mounting a small file system needs root; this test runs unprivileged");
        const QString disk = test::tempRoot() + QStringLiteral("/fulldisk");
        QVERIFY(QDir().mkpath(disk));
        if (::mount("tmpfs", QFile::encodeName(disk).constData(), "tmpfs", 0, "size=256k,mode=0755") != 0)
            QSKIP("a tmpfs cannot be mounted here");
        const auto unmount = qScopeGuard([&] { ::umount2(QFile::encodeName(disk).constData(), MNT_DETACH); });
        const QString program = disk + QStringLiteral("/program");
        QVERIFY(QDir().mkpath(program));
        auto write = [](const QString& path, const QByteArray& bytes) {
            QFile f(path);
            return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size() && f.flush();
        };
        QVERIFY(write(program + QStringLiteral("/RLNsrvc.ini"), "[Settings]\r\nServiceRole=module\r\n"));
        QVERIFY(write(program + QStringLiteral("/VTSyninit.ini"), "\"ServerPort\",\"21999\"\r\n"));
        QVERIFY(write(program + QStringLiteral("/debug.txt"), ""));
        // Fill the rest of the disk.
        {
            QFile filler(disk + QStringLiteral("/filler"));
            QVERIFY(filler.open(QIODevice::WriteOnly));
            const QByteArray block(4096, 'x');
            while (filler.write(block) == block.size() && filler.flush()) {
            }
        }
        const QString runtime = test::tempRoot() + QStringLiteral("/fulldisk-run");
        QVERIFY(QDir().mkpath(runtime));
        QProcess service;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("RALLION_HOME"), program);
        env.insert(QStringLiteral("RALLION_RUNTIME_DIR"), runtime);
        env.insert(QStringLiteral("RALLION_SIMCLOCK"), test::tempRoot() + QStringLiteral("/fulldisk-simclock.ms"));
        env.insert(QStringLiteral("RALLION_BIND_ADDRESS"), QStringLiteral("127.0.0.9"));
        service.setProcessEnvironment(env);
        service.setProcessChannelMode(QProcess::SeparateChannels);
        test::endsWithTest(service);
        service.start(rln::test::givenPath("RLN_SERVICE_PROGRAM"), {QStringLiteral("debug")});
        QVERIFY(service.waitForStarted(5000));
        const auto end = qScopeGuard([&] { test::endProcess(service); });
        QByteArray errors;
        const bool told = test::runUntil([&] {
            errors += service.readAllStandardError();
            return errors.contains("The first-run options could not be saved in " + QFile::encodeName(program));
        }, 20000);
        QVERIFY2(told, errors.constData());
    }

    // A role word the program does not know ends the start at once with a
    // code that is not 0, naming the words it takes, before any role runs.
    void unknownRoleEndsTheStart()
    {
        const quint16 port = test::freeTcpUdpPort();
        QVERIFY(port != 0);
        test::ServiceProgram service(QStringLiteral("unknownrole"), 1);
        service.keepErrors();
        QVERIFY(service.launch("[Settings]\r\nServiceRole=relay\r\n",
                               QStringLiteral("\"TCPPort\",\"%1\"\r\n\"ServerPort\",\"%1\"\r\n").arg(port).toLatin1(),
                               0));
        QCOMPARE(service.waitForEnd(20000), 1);
        const QString errors = service.errors();
        QVERIFY2(errors.contains(QStringLiteral("RLNsrvc: RLNsrvc does not start: ServiceRole \"relay\" in the section "
                                                "Settings of its shared store ")
                                 + service.programFile(QStringLiteral("RLNsrvc.ini"))
                                 + QStringLiteral(" is no role. The roles are engine, module and timeserver")),
                 qPrintable(errors));
        QVERIFY(service.trace().contains(QStringLiteral("unknown module type: relay")));
        QVERIFY(!service.trace().contains(QStringLiteral("Main service loop")));
    }

    // A refusal to start reaches standard error in one line, also where the
    // system log itself would go there (no system log socket). (There it came
    // twice.)
    void startRefusalReachesStandardErrorOnce_data()
    {
        QTest::addColumn<bool>("systemLog");
        QTest::newRow("no system log") << false;
        QTest::newRow("a system log") << true;
    }
    void startRefusalReachesStandardErrorOnce()
    {
        QFETCH(bool, systemLog);
        // Where the system log's socket is looked for: a file that is there
        // stands for one (what it is sent is lost), a missing one for none.
        const QString socket = test::tempRoot() + (systemLog ? QStringLiteral("/system-log") : QStringLiteral("/no-system-log"));
        QFile::remove(socket);
        if (systemLog)
            test::ServiceProgram::write(socket, QByteArray());
        test::ServiceProgram service(QStringLiteral("refusedonce"), 1);
        service.setEnvironment(QStringLiteral("RALLION_SYSLOG_SOCKET"), socket);
        service.keepErrors();
        QVERIFY(service.launch("[Settings]\r\nServiceRole=relay\r\n", QByteArray(), 0));
        QCOMPARE(service.waitForEnd(20000), 1);
        const QString errors = service.errors();
        QCOMPARE(errors.count(QStringLiteral("does not start: ServiceRole \"relay\"")), 1);
        QVERIFY2(errors.contains(QStringLiteral("RLNsrvc: RLNsrvc does not start: ServiceRole \"relay\"")),
                 qPrintable(errors));
    }

    // A log format file that cannot be read or kept (a folder in its place):
    // the service says so once on standard error, where it runs without a
    // system log, also when it reads its options again.
    void logFormatThatCannotBeKeptIsToldOnceOnStandardError()
    {
        const quint16 port = test::freeTcpUdpPort();
        QVERIFY(port != 0);
        test::ServiceProgram service(QStringLiteral("logformat"), 1);
        service.setEnvironment(QStringLiteral("RALLION_SYSLOG_SOCKET"), test::tempRoot() + QStringLiteral("/no-system-log"));
        service.keepErrors();
        service.addFolder(QStringLiteral("LogFormat.ini"));
        QVERIFY(service.launch("[Settings]\r\nServiceRole=module\r\n",
                               QStringLiteral("\"ServerPort\",\"%1\"\r\n").arg(port).toLatin1(), 0));
        QVERIFY2(test::runUntil([&] { return service.listening(); }, 20000), qPrintable(service.trace()));
        const QString told = QStringLiteral("RLNsrvc: The log date format file ") + service.programFile(QStringLiteral("LogFormat.ini"))
            + QStringLiteral(" cannot be read or kept (");
        QVERIFY2(test::runUntil([&] { return service.errors().contains(told); }, 10000), qPrintable(service.errors()));

        // The console's "options changed" code: the service reads its
        // options, and the log format, again.
        const QByteArray runtime = qgetenv("RALLION_RUNTIME_DIR");
        qputenv("RALLION_RUNTIME_DIR", QFile::encodeName(service.runtimeFolder()));
        // Its control socket may come after its listener.
        const bool answers = waitForStatus(kName, Status::Running, 20000);
        const Result sent = controlService(kName, 128);
        if (runtime.isEmpty())
            qunsetenv("RALLION_RUNTIME_DIR");
        else
            qputenv("RALLION_RUNTIME_DIR", runtime);
        QVERIFY(answers);
        QVERIFY2(sent.ok(), qPrintable(sent.text));
        QVERIFY2(test::runUntil([&] { return service.trace().count(QStringLiteral("Log date format: ")) == 2; }, 10000),
                 qPrintable(service.trace()));
        service.stop();
        QCOMPARE(service.errors().count(QStringLiteral("The log date format file ")), 1);
        QCOMPARE(service.errors().count(told), 1);
    }

    void sigtermStops()
    {
        QVERIFY(startChild());
        const qint64 pid = runningPid(kName);
        QVERIFY(pid > 0);
        QCOMPARE(::kill(pid_t(pid), SIGTERM), 0);
        QVERIFY(waitForStatus(kName, Status::Stopped, 1000));
        QTRY_VERIFY_WITH_TIMEOUT(processGone(pid), 1000);
    }

    // A second start while one runs: the console's is refused without a
    // program started; the program started by hand in the same folders (with
    // "debug", which opens the trace) is refused before it reads or writes
    // any file of the first. Its refusal, on standard error, is all it
    // leaves: the first's trace, logs, store, client list and pid file are
    // as they were, byte for byte (the first held still meanwhile, so that
    // it writes nothing of its own either).
    void secondStartIsRefusedAndFirstRunsOn()
    {
        touchMarker();
        QVERIFY(startChild());
        QVERIFY(traceContains(QStringLiteral("Main service loop----------"), 5000));
        QCOMPARE(startService(kName).error, error::AlreadyRunning);
        QCOMPARE(queryStatus(kName).status, Status::Running);
        const qint64 pid = runningPid(kName);

        const auto files = [] {
            QMap<QString, QByteArray> contents;
            for (const QString& folder : {test::programHome(), platform::runtimeFolder()}) {
                QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
                while (it.hasNext()) {
                    QFile f(it.next());
                    contents.insert(f.fileName(), f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unread>"));
                }
            }
            return contents;
        };
        {
            test::HeldProcess held(pid);
            QVERIFY(held.stoppedWithin(10000));
            const QMap<QString, QByteArray> before = files();
            QVERIFY(before.contains(platform::besideProgram(QStringLiteral("DebugFile.txt"))));
            QVERIFY(before.contains(pidFilePath(kName)));

            QProcess second;
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(QStringLiteral("RALLION_SIMCLOCK"), test::tempRoot() + QStringLiteral("/second-simclock.ms"));
            second.setProcessEnvironment(env);
            test::endsWithTest(second);
            second.start(rln::test::givenPath("RLN_SERVICE_PROGRAM"), {QStringLiteral("debug")});
            QVERIFY(second.waitForFinished(60000));
            const QString errors = QString::fromLocal8Bit(second.readAllStandardError());
            QCOMPARE(second.exitStatus(), QProcess::NormalExit);
            QCOMPARE(second.exitCode(), 1);
            QVERIFY2(errors.contains(QStringLiteral("RLNsrvc cannot start: the service RLNsrvc is already running (pid %1)")
                                         .arg(pid)),
                     qPrintable(errors));
            const QMap<QString, QByteArray> after = files();
            QCOMPARE(after.keys(), before.keys());
            for (auto it = before.cbegin(); it != before.cend(); ++it)
                QVERIFY2(after.value(it.key()) == it.value(),
                         qPrintable(it.key() + QStringLiteral(" grew by: ") + QString::fromLatin1(after.value(it.key()).mid(it.value().size()))));
        }
        QCOMPARE(queryStatus(kName).status, Status::Running);
        QCOMPARE(runningPid(kName), pid);
    }

    // The shipped systemd unit starts the program where the installation put
    // it: the prefix given at install time, not the one the build was
    // configured with. A staging folder (DESTDIR) is no part of the path.
    void installedUnitNamesTheInstalledProgram_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<bool>("staged");
        QTest::addColumn<QString>("execStart");
        QTest::newRow("prefix") << "/opt/rallion" << false << "<prefix>/bin/RLNsrvc";
        // A blank would split the command line: the path is quoted.
        QTest::newRow("prefix with a blank, under DESTDIR") << "/opt/rallion 2" << true << "\"<prefix>/bin/RLNsrvc\"";
    }
    void installedUnitNamesTheInstalledProgram()
    {
        QFETCH(QString, folder);
        QFETCH(bool, staged);
        QFETCH(QString, execStart);
        QVERIFY(!test::tempRoot().isEmpty());
        const QString prefix = test::tempRoot() + folder;
        execStart.replace(QStringLiteral("<prefix>"), prefix);
        const QString stage = staged ? test::tempRoot() + QStringLiteral("/stage") : QString();
        QDir(test::tempRoot() + QStringLiteral("/opt")).removeRecursively();
        if (staged)
            QDir(stage).removeRecursively();
        QProcess install;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("DESTDIR"));
        if (staged)
            env.insert(QStringLiteral("DESTDIR"), stage);
        install.setProcessEnvironment(env);
        install.start(rln::test::givenPath("RLN_CMAKE_COMMAND"),
                      {QStringLiteral("-DCMAKE_INSTALL_PREFIX=") + prefix, QStringLiteral("-P"),
                       rln::test::givenPath("RLN_SERVICE_INSTALL_SCRIPT")});
        QVERIFY(install.waitForFinished(120000));
        QVERIFY2(install.exitCode() == 0, install.readAllStandardError().constData());
        const QString root = stage + prefix;
        QVERIFY(QFileInfo(root + QStringLiteral("/bin/RLNsrvc")).isExecutable());
        QFile unit(root + QStringLiteral("/lib/systemd/system/RLNsrvc.service"));
        QVERIFY(unit.open(QIODevice::ReadOnly));
        const QByteArray text = unit.readAll();
        QVERIFY2(text.contains("\nExecStart=" + QFile::encodeName(execStart) + "\n"), text.constData());
        QVERIFY(text.contains("\nEnvironment=RALLION_HOME="));
    }

private:
    void touchMarker()
    {
        QFile marker(platform::besideProgram(QStringLiteral("debug.txt")));
        QVERIFY(marker.open(QIODevice::WriteOnly));
    }

    // Starts the registered program with a simulated clock of its own.
    bool startChild()
    {
        const QByteArray own = qgetenv("RALLION_SIMCLOCK");
        qputenv("RALLION_SIMCLOCK", QFile::encodeName(test::tempRoot() + QStringLiteral("/rlnsrvc-simclock.ms")));
        const Result r = startService(kName, 10000);
        qputenv("RALLION_SIMCLOCK", own);
        if (!r.ok()) {
            qWarning("start failed: %s", qPrintable(r.text));
            return false;
        }
        return waitForStatus(kName, Status::Running, 10000);
    }

    void stopChild()
    {
        const qint64 pid = knownPid(kName);
        if (pid > 0) {
            ::kill(pid_t(pid), SIGKILL);
            QDeadlineTimer d(5000);
            while (runningPid(kName) != 0 && !d.hasExpired())
                platform::waitForEvents(20);
        }
    }
};

RLN_TEST_MAIN(TestRlnsrvc)
#include "tst_rlnsrvc.moc"
