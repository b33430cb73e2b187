// The service's hidden form: its control panel from the options, the start
// member, pause, the control codes with their acknowledgement, the options
// check, the trace switches, the end of a module's own setting, and the
// service's data variants (function table, client list, whole-second wait).
#include "data/clients.h"
#include "data/common.h"
#include "data/conversion.h"
#include "data/events.h"
#include "data/format.h"
#include "data/globals.h"
#include "data/localeprofile.h"
#include "data/logs.h"
#include "data/ntevent.h"
#include "data/options.h"
#include "data/registry.h"
#include "data/settingsstore.h"
#include "engine/globals.h"
#include "engine/pollhooks.h"
#include "engine/pollrun.h"
#include "engine/timeobj.h"
#include "platform/clock.h"
#include "platform/eventpump.h"
#include "platform/folders.h"
#include "service/servicedata.h"
#include "service/servicemain.h"
#include "support/fakemodule.h"
#include "support/process.h"
#include "support/recorders.h"
#include "support/testmain.h"
#include "support/wait.h"
#include "timeproto/enginehost.h"
#include "timeproto/nisttimeset.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QTest>
#include <csignal>
#include <grp.h>
#include <optional>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace rln;
using namespace rln::service;

namespace {

QString setting(const QString& section, const QString& key) { return GetSetting(kServiceName, section, key); }

void writeFile(const QString& name, const QByteArray& text)
{
    QFile f(platform::besideProgram(name));
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    f.write(text);
}

// The options in the shared store, taken already ("Changed" False).
bool storeTakenOptions(const COptions& o)
{
    if (!Registry_Set(data::gRegOptionsKey, o))
        return false;
    SaveSetting(kServiceName, QStringLiteral("Options"), QStringLiteral("Changed"), QStringLiteral("False"));
    return true;
}

QString traceText()
{
    QFile f(platform::besideProgram(QStringLiteral("DebugFile.txt")));
    f.open(QIODevice::ReadOnly);
    return QString::fromLatin1(f.readAll());
}

// A program named like the console ("Rallion", a copy of sleep) started as
// another user, with its RALLION_HOME set to this program's folder, as
// anyone may. Needs root. An unreadable copy (execute only) runs as a
// process whose folder nobody but root can read.
class ConsoleLookalike {
public:
    ~ConsoleLookalike()
    {
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
    }
    bool start(uid_t user, bool unreadable, QString* why)
    {
        const QString dir = test::tempRoot() + QStringLiteral("/lookalike-%1-%2").arg(user).arg(unreadable);
        const QString program = dir + QStringLiteral("/Rallion");
        QDir().mkpath(dir);
        QFile::remove(program);
        if (!QFile::copy(QStringLiteral("/bin/sleep"), program)
            || ::chmod(QFile::encodeName(program).constData(), unreadable ? 0111 : 0755) != 0
            || ::chmod(QFile::encodeName(dir).constData(), 0755) != 0) {
            *why = QStringLiteral("cannot copy /bin/sleep to ") + program;
            return false;
        }
        const QByteArray path = QFile::encodeName(program);
        const QByteArray home = "RALLION_HOME=" + QFile::encodeName(test::programHome());
        const pid_t parent = ::getpid();
        m_pid = ::fork();
        if (m_pid == 0) {
            if (user != 0 && (::setgroups(0, nullptr) != 0 || ::setgid(user) != 0 || ::setuid(user) != 0))
                ::_exit(1);
            test::dieWithTest(parent);
            char* const argv[] = {const_cast<char*>("Rallion"), const_cast<char*>("600"), nullptr};
            char* const envp[] = {const_cast<char*>(home.constData()), nullptr};
            ::execve(path.constData(), argv, envp);
            ::_exit(1);
        }
        // Running once the kernel names it after its program.
        const QString comm = QStringLiteral("/proc/%1/comm").arg(m_pid);
        const bool named = test::runUntil([&] {
            QFile f(comm);
            return f.open(QIODevice::ReadOnly) && f.readAll().trimmed() == "Rallion";
        }, 10000);
        if (!named)
            *why = QStringLiteral("the lookalike did not start");
        return named;
    }

private:
    pid_t m_pid = -1;
};

// process_running("Rallion") as this process sees it, or (user not 0) as a
// child that runs as that user.
std::optional<bool> consoleSeenBy(uid_t user)
{
    if (user == 0)
        return process_running(QStringLiteral("Rallion"));
    const pid_t child = ::fork();
    if (child == 0) {
        if (::setgroups(0, nullptr) != 0 || ::setgid(user) != 0 || ::setuid(user) != 0)
            ::_exit(2);
        ::_exit(process_running(QStringLiteral("Rallion")) ? 1 : 0);
    }
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) > 1)
        return std::nullopt;
    return WEXITSTATUS(status) == 1;
}

} // namespace

class TestServiceForm : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        service::resetGlobals();
        test::resetState();
        engine::resetGlobals();
        timeproto::resetGlobals();
        setServiceFunctionTable(true);
        data::gProgramTitle = kServiceTitle;
        setProgramEnd([this](int code) { ended << code; });
        ended.clear();
        reloads.clear();
        sends.clear();
        QDir(test::programHome()).removeRecursively();
        QDir().mkpath(test::programHome());
        // The console's options in the shared store.
        set_shared_store_keys();
        init_option_defaults();
        COptions& o = data::gOptions();
        o.setControlFunction(QStringLiteral("T"));
        o.setControlFuncArgs(QStringLiteral("arg text"));
        o.setClientKeyType(1);
        writeFile(QStringLiteral("clientlist.txt"),
                  "1,1,0,\"alpha\",\"127.0.0.2\",\"00-11-22-33-44-55\",\"first\",1.5,#2024-03-01 10:00:00#,1,#2024-03-01#\r\n"
                  "2,1,2,\"beta\",\"127.0.0.3\",\"\",\"\",0,#00:00:00#,2,#00:00:00#\r\n");
        QVERIFY(CreateNewKey(data::gRegOptionsKey, data::gRegHive));
        QVERIFY(Registry_Set(data::gRegOptionsKey, o));
    }
    // The runs a form starts go through the poll chain's call points, which
    // record them in place of the form's own chain.
    void recordRuns()
    {
        engine::pollChain().ReloadMode = [this](colClients&) { reloads << data::gOptions().ControlMode(); };
        engine::pollChain().sending_command = [this](const QString& host, const QString& key, Function f, colClients&) {
            sends << host + QLatin1Char('|') + key + QLatin1Char('|') + function_letter(f);
        };
    }

    void cleanup()
    {
        engine::pollChain() = {};
        service::resetGlobals();
    }

    // ---- the control panel from the options ----

    void functionButtonFromTheOptions_data()
    {
        QTest::addColumn<QString>("function");
        QTest::addColumn<int>("button");
        QTest::addColumn<QString>("argument");
        QTest::newRow("time check") << QStringLiteral("T") << 1 << QStringLiteral("arg text");
        QTest::newRow("relay") << QStringLiteral("X") << 5 << QStringLiteral("arg text");
        QTest::newRow("ping") << QStringLiteral("P") << 7 << QStringLiteral("arg text");
        // No button in the service: the rest of the set-up is skipped.
        QTest::newRow("Wake-on-LAN") << QStringLiteral("W") << -1 << QString();
        QTest::newRow("shutdown") << QStringLiteral("D") << -1 << QString();
    }
    void functionButtonFromTheOptions()
    {
        QFETCH(QString, function);
        QFETCH(int, button);
        QFETCH(QString, argument);
        data::gOptions().setControlFunction(function);
        frmMainVTSynSrvc form(Role::Engine);
        recordRuns();
        form.initialize();
        QCOMPARE(static_cast<OptionField&>(form.optCntrlFunc()).selected(), button);
        QCOMPARE(form.txtCommand().text(), argument);
        QCOMPARE(form.cboItems, (QStringList{"<all>", "alpha", "beta"}));
        QCOMPARE(form.cboClients().text(), QStringLiteral("<all>"));
        QVERIFY(!form.bLoading);
        QVERIFY(!data::gOptions().Changed());
        QCOMPARE(timeproto::gHostForm, static_cast<EngineHost*>(&form));
    }

    void modeButtonFromTheOptions_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("button");
        QTest::newRow("batch") << 0 << -1;
        QTest::newRow("manual") << 2 << 0;
        QTest::newRow("auto") << 4 << 1;
        QTest::newRow("periodic") << 3 << 2;
        QTest::newRow("once") << 1 << 3;
        QTest::newRow("daily") << 5 << 4;
        QTest::newRow("schedule") << 6 << 5;
        QTest::newRow("continuous") << 7 << 6;
    }
    void modeButtonFromTheOptions()
    {
        QFETCH(int, mode);
        QFETCH(int, button);
        writeFile(QStringLiteral("events.txt"), "\"<all>\",#08:30:00#,\"alpha\",\"X-10\",\"On\",#FALSE#\r\n");
        data::gOptions().setSettingMode(qint16(mode));
        frmMainVTSynSrvc form(Role::Engine);
        recordRuns();
        form.initialize();
        QCOMPARE(static_cast<OptionField&>(form.optSetting()).selected(), button);
        QCOMPARE(data::gOptions().SettingMode(), qint16(mode));
        // The schedule is loaded by its button only.
        QCOMPARE(engine::gSchedule().Count(), mode == 6 ? 1 : 0);
        QCOMPARE(form.bEndContinLoop, mode != 7 && mode != 0);
    }

    void functionButtonMarksOptionsChangedEvenWhileLoading()
    {
        frmMainVTSynSrvc form(Role::Engine);
        recordRuns();
        form.initialize();
        QVERIFY(!data::gOptions().Changed());
        form.bLoading = true;
        form.optCntrlFunc().setValue(3, true);
        form.bLoading = false;
        QVERIFY(data::gOptions().Changed());
        QCOMPARE(data::gOptions().ControlFunction(), QStringLiteral("F"));
        QCOMPARE(form.txtCommand().text(), QStringLiteral("forced client timeset"));
    }

    // ---- the start member ----

    void startMemberRunsOnAllOrOneClient()
    {
        frmMainVTSynSrvc form(Role::Engine);
        recordRuns();
        form.initialize();
        data::gOptions().setControlFunction(QStringLiteral("S"));
        form.cmdManual_Click();
        QCOMPARE(reloads, QList<qint32>{3});
        QCOMPARE(engine::currentRun().index, qint16(0));
        QCOMPARE(engine::currentRun().function, Function::TimeSet);
        QCOMPARE(engine::currentRun().startTimeText.size(), 17);

        form.cboClients().setText(QStringLiteral("beta")); // the combo changed
        data::gOptions().setControlFunction(QStringLiteral("T"));
        form.cmdManual_Click();
        QCOMPARE(sends, QStringList{QStringLiteral("beta|beta|T")});
        QCOMPARE(data::gOptions().ControlMode(), qint32(1));
        QCOMPARE(data::gOptions().ClientStart(), QStringLiteral("beta"));
        QVERIFY(data::gOptions().Changed());

        form.cboClients().setText(QString());
        form.cmdManual_Click(); // no client: only a beep
        QCOMPARE(sends.size(), 1);
        QCOMPARE(reloads.size(), 1);
    }

    // The console runs the setting modes itself while it is open: the start
    // member skips its run while a program named Rallion works in this
    // program folder, and only then.
    void startMemberSkipsWhileTheConsoleRuns_data()
    {
        QTest::addColumn<bool>("sameFolder");
        QTest::newRow("console of this folder") << true;
        QTest::newRow("console of another folder") << false;
    }

    void startMemberSkipsWhileTheConsoleRuns()
    {
        QFETCH(bool, sameFolder);
        // A stand-in whose process name is "Rallion".
        const QString bin = test::tempRoot() + QStringLiteral("/console-bin");
        QDir().mkpath(bin);
        const QString exe = bin + QStringLiteral("/Rallion");
        QFile::remove(exe);
        QVERIFY(QFile::copy(QStringLiteral("/bin/sleep"), exe));
        QProcess console;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("RALLION_HOME"), sameFolder ? platform::programFolder() : bin);
        console.setProcessEnvironment(env);
        test::endsWithTest(console);
        console.start(exe, {QStringLiteral("30")});
        QVERIFY(console.waitForStarted(5000));

        frmMainVTSynSrvc form(Role::Engine);
        recordRuns();
        form.initialize();
        test::TraceCapture trace;
        form.cmdManual_Click();
        QCOMPARE(reloads.isEmpty(), sameFolder);
        QCOMPARE(trace.lines().contains(QStringLiteral("Rallion application is also running, skipping action")), sameFolder);
        test::endProcess(console);
    }

    // A console of this folder that has ended but is not yet reaped by its
    // parent (another program's child, say) runs no engine any more.
    void startMemberRunsBesideAnEndedConsole()
    {
        const QString bin = test::tempRoot() + QStringLiteral("/ended-bin");
        QDir().mkpath(bin);
        const QString exe = bin + QStringLiteral("/Rallion");
        QFile::remove(exe);
        QVERIFY(QFile::copy(QStringLiteral("/bin/true"), exe));
        const QByteArray home = "RALLION_HOME=" + platform::programFolder().toLocal8Bit();
        const QByteArray path = exe.toLocal8Bit();
        char* const argv[] = {const_cast<char*>(path.constData()), nullptr};
        char* const envp[] = {const_cast<char*>(home.constData()), nullptr};
        const pid_t child = fork();
        if (child == 0) {
            execve(argv[0], argv, envp);
            _exit(127);
        }
        QVERIFY(child > 0);
        const auto reap = qScopeGuard([child] {
            int status = 0;
            waitpid(child, &status, 0);
        });
        const auto state = [child] {
            QFile stat(QStringLiteral("/proc/%1/stat").arg(child));
            if (!stat.open(QIODevice::ReadOnly))
                return QByteArray();
            const QByteArray text = stat.readAll();
            const qsizetype close = text.lastIndexOf(')');
            return close < 0 ? QByteArray() : text.mid(close - 8, 11);
        };
        // Named Rallion and ended: "(Rallion) Z".
        QTRY_COMPARE_WITH_TIMEOUT(state(), QByteArray("(Rallion) Z"), 30000);

        frmMainVTSynSrvc form(Role::Engine);
        recordRuns();
        form.initialize();
        test::TraceCapture trace;
        form.cmdManual_Click();
        QVERIFY2(trace.lines().contains(QStringLiteral("Rallion not running, continue command")), qPrintable(trace.text()));
        QCOMPARE(reloads, QList<qint32>{3});
    }

    // The service has no Wake-on-LAN and no shutdown: a run of either goes
    // on from client to client instead of stopping at the first.
    void functionsWithoutARequestMoveTheRunOn_data()
    {
        QTest::addColumn<QString>("letter");
        QTest::newRow("wake-on-lan") << "W";
        QTest::newRow("shutdown") << "D";
    }

    void functionsWithoutARequestMoveTheRunOn()
    {
        QFETCH(QString, letter);
        frmMainVTSynSrvc form(Role::Engine);
        form.initialize();
        QCOMPARE(form.clients().Count(), 2);
        data::gOptions().setControlFunction(letter);
        test::TraceCapture trace;
        form.cmdManual_Click();
        // alpha is Active (nothing to send), beta Passive (skipped): the poll
        // goes past the first client to its end.
        QCOMPARE(trace.lines().count(QStringLiteral("No sending rule for function: ") + letter), 1);
        QVERIFY(trace.lines().contains(QStringLiteral("Poll: Skipping Passive client: beta")));
        QVERIFY(trace.lines().contains(QStringLiteral("...Completed polling of clients.")));
        QCOMPARE(data::gOptions().ControlMode(), qint32(2));
    }

    void pauseRunsNothingUntilContinue()
    {
        frmMainVTSynSrvc form(Role::Engine);
        recordRuns();
        form.initialize();
        test::TraceCapture trace;
        data::gOptions().setControlMode(3); // a poll of all clients under way
        QVERIFY(form.ntsrv_Pause());
        QCOMPARE(data::gOptions().ControlMode(), qint32(2));
        QVERIFY(form.servicePaused());
        QVERIFY(engine::gTimeObj().InterruptFlag());
        form.cmdManual_Click();
        form.ntsrv_Control(144);
        QVERIFY(reloads.isEmpty());
        QVERIFY(sends.isEmpty());
        QVERIFY(trace.contains(QStringLiteral("Service paused, skipping action")));
        QVERIFY(form.ntsrv_Continue());
        QVERIFY(!form.servicePaused());
        form.ntsrv_Control(144);
        QVERIFY2(reloads == QList<qint32>{3}, qPrintable(trace.text()));
    }

    // A console process that is gone by the time its folder is looked at
    // (it ended and was reaped right after its name was read) runs nothing:
    // it must not count as a console of unknown folder, which would make the
    // start member skip its run.
    void goneProcessHasNoFolder()
    {
        const pid_t child = fork();
        if (child == 0)
            _exit(0);
        QVERIFY(child > 0);
        int status = 0;
        QCOMPARE(waitpid(child, &status, 0), child);
        QVERIFY(!QFileInfo::exists(QStringLiteral("/proc/%1").arg(child)));
        QCOMPARE(service::programFolderOf(QString::number(child)), std::optional<QString>());
        // A running process tells its folder.
        QVERIFY(service::programFolderOf(QString::number(getpid())).has_value());
    }

    // Only a console of the service's own user (or root's) over the same
    // folder makes the engine skip its runs. Anyone may start a program
    // named "Rallion" with RALLION_HOME set to the service's folder; a
    // root service reads that folder, a service of a user cannot read it
    // at all. Neither may count, nor may a process whose folder cannot be
    // read.
    void onlyOwnConsolesCount_data()
    {
        QTest::addColumn<uint>("consoleUser");
        QTest::addColumn<bool>("unreadable");
        QTest::addColumn<uint>("serviceUser");
        QTest::addColumn<bool>("counts");
        QTest::newRow("another user's, root service") << 65534u << false << 0u << false;
        QTest::newRow("another user's, service of a user") << 65534u << false << 65533u << false;
        QTest::newRow("own user's, folder unreadable") << 65533u << true << 65533u << false;
        QTest::newRow("own user's") << 65533u << false << 65533u << true;
        QTest::newRow("root's, root service") << 0u << false << 0u << true;
    }
    void onlyOwnConsolesCount()
    {
        QFETCH(uint, consoleUser);
        QFETCH(bool, unreadable);
        QFETCH(uint, serviceUser);
        QFETCH(bool, counts);
        if (::geteuid() != 0)
            QSKIP("starting processes as other users needs root; this test runs unprivileged");
        // The other users pass through the test's folder to the lookalike's
        // program and to this program's folder.
        const QByteArray root = QFile::encodeName(test::tempRoot());
        struct stat rootSt{};
        QCOMPARE(::stat(root.constData(), &rootSt), 0);
        QCOMPARE(::chmod(root.constData(), 0711), 0);
        const auto restore = qScopeGuard([&] { ::chmod(root.constData(), rootSt.st_mode & 07777); });
        QCOMPARE(::chmod(QFile::encodeName(test::programHome()).constData(), 0755), 0);
        QCOMPARE(consoleSeenBy(serviceUser), std::optional<bool>(false));
        ConsoleLookalike console;
        QString why;
        QVERIFY2(console.start(uid_t(consoleUser), unreadable, &why), qPrintable(why));
        QCOMPARE(consoleSeenBy(serviceUser), std::optional<bool>(counts));
    }

    // ---- control codes ----

    void everyCodeIsAcknowledgedBeforeItActs_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("traced");
        QTest::newRow("132") << 132 << QStringLiteral("Svc Control event  132 received ---Flush logs");
        QTest::newRow("133") << 133 << QStringLiteral("Svc Control event  133 received ---Do heartbeat");
        QTest::newRow("140 status") << 140 << QStringLiteral("Svc Control event  140 received <---Unknown code");
        QTest::newRow("148 reset ports") << 148 << QStringLiteral("Svc Control event  148 received <---Unknown code");
        QTest::newRow("200") << 200 << QStringLiteral("Svc Control event  200 received <---Unknown code");
        QTest::newRow("144") << 144 << QStringLiteral("Svc Control event  144 received ---Start button");
    }
    void everyCodeIsAcknowledgedBeforeItActs()
    {
        QFETCH(int, code);
        QFETCH(QString, traced);
        frmMainVTSynSrvc form(Role::Engine);
        recordRuns();
        form.initialize();
        test::TraceCapture trace;
        SaveSetting(kServiceName, QStringLiteral("Settings"), QStringLiteral("OK"), QString());
        const Date before = now();
        form.ntsrv_Control(code);
        const QString ok = setting(QStringLiteral("Settings"), QStringLiteral("OK"));
        QVERIFY2(ok.startsWith(QString::number(code) + QLatin1Char('-')), qPrintable(ok));
        const OptionValue when = convertOption(OptionValue(ok.mid(4)), OptionType::Date);
        QVERIFY(std::abs(std::get<Date>(when) - before) * 86400.0 < 5.0);
        QVERIFY2(trace.lines().contains(traced), qPrintable(trace.text()));
        QCOMPARE(reloads.size(), code == 144 ? 1 : 0);
    }

    void optionsChangedReloadsTheOptions()
    {
        frmMainVTSynSrvc form(Role::Engine);
        recordRuns();
        form.initialize();
        // The console changes an option and writes "Changed" last.
        SaveSetting(kServiceName, QStringLiteral("Options"), QStringLiteral("TCPPort"), QStringLiteral("4321"));
        SaveSetting(kServiceName, QStringLiteral("Options"), QStringLiteral("SettingMode"), QStringLiteral("7"));
        SaveSetting(kServiceName, QStringLiteral("Options"), QStringLiteral("Changed"), QStringLiteral("False"));
        writeFile(QStringLiteral("debug.txt"), ""); // keeps the trace on through the options check
        test::TraceCapture trace;
        engine::gTimeObj().setInterruptFlag(false);
        form.ntsrv_Control(128);
        QVERIFY(setting(QStringLiteral("Settings"), QStringLiteral("OK")).startsWith(QStringLiteral("128-")));
        QCOMPARE(data::gOptions().TCPPort(), qint32(4321));
        QCOMPARE(setting(QStringLiteral("Options"), QStringLiteral("Changed")), QStringLiteral("False"));
        QVERIFY(engine::gTimeObj().InterruptFlag());
        QVERIFY(trace.contains(QStringLiteral("Svc Control event  128 received ---Options Changed")));
        QVERIFY(trace.contains(QStringLiteral("----Continuous mode not supported in service--")));
    }

    void optionsCheck_data()
    {
        QTest::addColumn<QString>("changed");
        QTest::addColumn<bool>("reloads");
        QTest::newRow("True") << QStringLiteral("True") << true;
        QTest::newRow("missing counts as changed") << QString() << true;
        QTest::newRow("False") << QStringLiteral("False") << false;
    }
    void optionsCheck()
    {
        QFETCH(QString, changed);
        QFETCH(bool, reloads);
        frmMainVTSynSrvc form(Role::Engine);
        recordRuns();
        form.initialize();
        SaveSetting(kServiceName, QStringLiteral("Options"), QStringLiteral("TCPPort"), QStringLiteral("2222"));
        if (changed.isEmpty())
            DeleteSetting(kServiceName, QStringLiteral("Options"), QStringLiteral("Changed"));
        else
            SaveSetting(kServiceName, QStringLiteral("Options"), QStringLiteral("Changed"), changed);
        QCOMPARE(form.check_settings(), reloads);
        QCOMPARE(data::gOptions().TCPPort() == 2222, reloads);
        QCOMPARE(setting(QStringLiteral("Options"), QStringLiteral("Changed")), QStringLiteral("False"));
    }

    void storeOthersMayWriteIsNotReloaded()
    {
        frmMainVTSynSrvc form(Role::Engine);
        recordRuns();
        form.initialize();
        SaveSetting(kServiceName, QStringLiteral("Options"), QStringLiteral("TCPPort"), QStringLiteral("2222"));
        const QByteArray path = QFile::encodeName(settingsFilePath(kServiceName));
        QCOMPARE(::chmod(path.constData(), 0666), 0);
        QVERIFY(!form.check_settings());
        QCOMPARE(data::gOptions().TCPPort(), qint32(1001));
        ::chmod(path.constData(), 0600);
        QCOMPARE(setting(QStringLiteral("Options"), QStringLiteral("Changed")), QStringLiteral("True"));
    }

    void modeAfterReloadRereadsTheClientList_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("reread");
        QTest::newRow("manual") << 2 << true;
        QTest::newRow("daily") << 5 << true;
        QTest::newRow("continuous") << 7 << false;
        QTest::newRow("batch") << 0 << false;
    }
    void modeAfterReloadRereadsTheClientList()
    {
        QFETCH(int, mode);
        QFETCH(bool, reread);
        frmMainVTSynSrvc form(Role::Engine);
        recordRuns();
        form.initialize();
        QCOMPARE(form.clients().Count(), 2);
        writeFile(QStringLiteral("clientlist.txt"), "1,1,0,\"gamma\",\"127.0.0.4\",\"\",\"\",0,#00:00:00#,1,#00:00:00#\r\n");
        data::gOptions().setSettingMode(qint16(mode));
        form.Init_Settings();
        QCOMPARE(form.clients().Count(), reread ? 1 : 2);
    }

    // ---- the trace switches ----

    void toggleAndFlushCodes()
    {
        frmMainVTSynSrvc form(Role::Engine);
        recordRuns();
        form.initialize();
        form.ntsrv_Control(130);
        QVERIFY(data::gDebug);
        QVERIFY(data::gDebugToFile);
        form.ntsrv_Control(140);
        form.ntsrv_Control(130);
        QVERIFY(!data::gDebug);
        QVERIFY(!data::gDebugToFile);
        form.ntsrv_Control(140); // not traced any more
        form.ntsrv_Control(134); // file on, tracing itself stays off
        QVERIFY(data::gDebugToFile);
        QVERIFY(!data::gDebug);
        form.ntsrv_Control(135);
        const QString text = traceText();
        QVERIFY(text.contains(QStringLiteral("Debug FILE mode is now on.")));
        QCOMPARE(text.count(QStringLiteral("140 received <---Unknown code")), 1);
        QVERIFY(text.contains(QStringLiteral("Svc Control event  130 received ---Toggle debug (currently True)")));
        QVERIFY(text.trimmed().endsWith(QStringLiteral("Debug FILE mode is now off.")));
    }

    void showOptionsWithTracingOff()
    {
        frmMainVTSynSrvc form(Role::Engine);
        recordRuns();
        form.initialize();
        form.ntsrv_Control(129);
        QVERIFY(!data::gDebug);
        QVERIFY(!data::gDebugToFile);
        const QString text = traceText();
        QVERIFY(text.contains(QStringLiteral("Name: _TCPPort_  Value:_1001_")));
        QVERIFY(text.contains(QStringLiteral("Name: _ClientFileName_")));
    }

    void debugMarkerFile()
    {
        frmMainVTSynSrvc form(Role::Engine);
        recordRuns();
        QVERIFY(!form.debug_file_by_marker(false));
        QVERIFY(!data::gDebugToFile);
        writeFile(QStringLiteral("debug.txt"), "");
        QVERIFY(form.debug_file_by_marker(false));
        QVERIFY(data::gDebugToFile);
        QVERIFY(form.debug_file_by_marker(true));
        QFile::remove(platform::besideProgram(QStringLiteral("debug.txt")));
        QVERIFY(!form.debug_file_by_marker(true));
        QVERIFY(!data::gDebugToFile);
        const QString text = traceText();
        QCOMPARE(text.count(QStringLiteral("-----Debug file mode is now on------")), 1);
        QVERIFY(text.trimmed().endsWith(QStringLiteral("-----Debug file mode is turning off------")));

        // The options check follows the marker while tracing.
        data::gDebug = form.debug_file_by_marker(false);
        QVERIFY(!data::gDebug);
        writeFile(QStringLiteral("debug.txt"), "");
        data::gDebug = form.debug_file_by_marker(false);
        QVERIFY(data::gDebug);
        QFile::remove(platform::besideProgram(QStringLiteral("debug.txt")));
        SaveSetting(kServiceName, QStringLiteral("Options"), QStringLiteral("Changed"), QStringLiteral("False"));
        form.check_settings();
        QVERIFY(!data::gDebug);
        QVERIFY(!data::gDebugToFile);
    }

    // ---- the members the interpreter and the engine reach ----

    void moduleOwnSettingEndsWithoutClientOrRun()
    {
        frmMainVTSynSrvc form(Role::Module);
        recordRuns();
        form.initialize();
        form.myTimeset().setSettingStatus(0);
        form.NISTdone(QString());
        QVERIFY(reloads.isEmpty());
        // A client's reply goes to the evaluation, which ends the exchange
        // and lets the run go on.
        Exchange heartbeat;
        heartbeat.key = QStringLiteral("alpha");
        heartbeat.function = Function::Heartbeat;
        form.exchanges().begin(heartbeat);
        form.myTimeset().setSettingStatus(10);
        data::gOptions().setControlMode(2);
        test::TraceCapture trace;
        form.NISTdone(QStringLiteral("alpha"));
        QVERIFY(trace.lines().contains(QStringLiteral("HEARTBEAT DONE at ") + generalDate(now()) + QLatin1Char('.')));
        QVERIFY(trace.lines().contains(QStringLiteral("---Manual Mode---")));
        QVERIFY(!form.hasTimeset());
        QVERIFY(!form.exchanges().current());
    }

    // The logs are the console's files too: the engine writes them in the
    // installation's format; where none is kept yet it keeps the one the
    // console handed over, else the one of its own locale, never the general
    // date form. An options reload takes the operator's change of it.
    void logTimeFormat_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("handed");
        QTest::addColumn<QString>("format");
        QTest::newRow("own, month first") << "en_US" << "" << "yy-mm-dd hh:nn:ss";
        QTest::newRow("own, day first") << "en_GB" << "" << "yy-dd-mm hh:nn:ss";
        QTest::newRow("own, year first") << "sv_SE" << "" << "yy-mm-dd hh:nn:ss";
        QTest::newRow("the console's") << "C" << "yy-mm-dd hh:nn:ss" << "yy-mm-dd hh:nn:ss";
        QTest::newRow("not a log format") << "en_GB" << "yyyy-mm-dd" << "yy-dd-mm hh:nn:ss";
    }
    void logTimeFormat()
    {
        QFETCH(QString, locale);
        QFETCH(QString, handed);
        QFETCH(QString, format);
        platform::setUserLocaleForTest(QLocale(locale));
        LocaleProfile::reset();
        QFile::remove(log_format_store());
        QFile::remove(settingsFilePath(kServiceName));
        if (!handed.isEmpty())
            SaveSetting(kServiceName, QStringLiteral("Settings"), QStringLiteral("LogDateFormat"), handed);
        frmMainVTSynSrvc form(Role::Engine);
        recordRuns();
        form.initialize();
        QCOMPARE(data::gLogDateFmt, format);
        const QString other = format.startsWith(QLatin1String("yy-dd")) ? QStringLiteral("yy-mm-dd hh:nn:ss")
                                                                          : QStringLiteral("yy-dd-mm hh:nn:ss");
        writeStoreValues(log_format_store(), QStringLiteral("Settings"), {{QStringLiteral("LogDateFormat"), other}});
        SaveSetting(kServiceName, QStringLiteral("Options"), QStringLiteral("Changed"), QStringLiteral("True"));
        QVERIFY(form.check_settings());
        QCOMPARE(data::gLogDateFmt, other);
    }

    void displaysOfTheInterpreter()
    {
        frmMainVTSynSrvc form(Role::Module);
        recordRuns();
        form.DisplayNoChange();
        QCOMPARE(form.lblSystemTimeColour, 65280);
        QVERIFY(!form.lblSystemTime().caption().isEmpty());
        platform::setUserLocaleForTest(QLocale(QStringLiteral("en_US")));
        LocaleProfile::reset();
        data::gShortDateMDY = true;
        form.Set_Time_Display(Date::fromParts(2024, 3, 5, 14, 7, 9));
        QCOMPARE(form.lblSettingTime().caption(), QStringLiteral("3/5/24 14:07:09"));
        QCOMPARE(form.lblNIST.caption(), QStringLiteral("Next Action"));
    }

    // The display of a setting takes no time: the interpreter sets the clock
    // right after it, and a display that waited would set it late.
    void displayOfASettingDoesNotDelayIt()
    {
        frmMainVTSynSrvc form(Role::Module);
        recordRuns();
        platform::clock::setVirtualTime(true);
        const qint64 before = platform::clock::virtualElapsedMs();
        const Date target = Date::fromParts(2030, 1, 2, 3, 4, 5);
        const float seconds = form.DisplaySync(target);
        QCOMPARE(seconds, 0.0f);
        QCOMPARE(platform::clock::virtualElapsedMs(), before);
        QCOMPARE(form.lblSystem.caption(), QStringLiteral("Time Set"));
        QCOMPARE(form.lblSystemTimeColour, 65280);
        QCOMPARE(form.lblSettingTimeColour, 65280);
        QCOMPARE(form.lblSystemTime().caption(), generalDate(target));
        QCOMPARE(form.lblNIST.caption(), QStringLiteral("NIST  Time"));
    }

    // The main loop in virtual time: the router on every pass, the console's
    // "Changed" found by the minute tick without a control code, and the end.
    void mainLoopReloadsChangedOptionsWithinAMinute()
    {
        writeFile(QStringLiteral("debug.txt"), "");
        frmMainVTSynSrvc form(Role::Engine);
        recordRuns();
        form.initialize();
        test::TraceCapture trace;
        platform::clock::setVirtualTime(true);
        form.bServiceStarted = true;
        SaveSetting(kServiceName, QStringLiteral("Options"), QStringLiteral("Changed"), QStringLiteral("False"));
        qint64 reloadedAt = -1;
        platform::singleShot(90'000, &form, [] {
            SaveSetting(kServiceName, QStringLiteral("Options"), QStringLiteral("TCPPort"), QStringLiteral("5555"));
            SaveSetting(kServiceName, QStringLiteral("Options"), QStringLiteral("Changed"), QStringLiteral("True"));
        });
        // The minute ticks come 60 s after the wait starts and then every minute.
        platform::singleShot(151'000, &form, [&] {
            reloadedAt = data::gOptions().TCPPort() == 5555 ? platform::clock::virtualElapsedMs() : -1;
        });
        platform::singleShot(200'000, &form, [&] { form.bStopService = true; });
        form.service_main_loop();
        QCOMPARE(ended, QList<int>{0});
        QCOMPARE(data::gOptions().TCPPort(), qint32(5555));
        QVERIFY(reloadedAt > 0);
        const QStringList lines = trace.lines();
        QCOMPARE(lines.count(QStringLiteral("Options changed, getting new options")), 1);
        QVERIFY(lines.count(QStringLiteral("--------------------MainRouter: ---------------------------------")) >= 3);
        QCOMPARE(lines.last(), QStringLiteral("Got Termination Message"));
        // The next start reloads the options.
        QCOMPARE(setting(QStringLiteral("Options"), QStringLiteral("Changed")), QStringLiteral("True"));
        QVERIFY(!form.mainLoopRunning());
    }

    // The service looks at its options at least once a minute, whatever its
    // mode waits in: Periodic waits shorter than a minute, the continuous
    // loop's pauses, Sched waiting hours for its next event. A run that goes
    // on holds the look until it ends: Auto's run of all clients here goes
    // from 30 s to 100 s, while its loop waits for it; Periodic runs that
    // never end are each taken over by the next; in Manual the operator's
    // run goes from 10 s to 100 s, across the main loop's minute tick.
    // "Changed" and a new
    // interval go into the store at 45 s; the reload is seen by the port it
    // brings.
    void changedOptionsAreTakenWithinAMinuteInEveryMode_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("interval");
        QTest::addColumn<int>("runEndsAtMs"); // 0: every run ends at once; -1: none ends
        QTest::addColumn<int>("stillOldAtMs"); // -1: no such check
        QTest::addColumn<int>("operatorStartMs"); // -1: no start of the operator's
        QTest::addColumn<int>("takenByMs");
        QTest::newRow("Periodic 30 s") << 3 << 30 << 0 << -1 << -1 << 106'000;
        QTest::newRow("Periodic 45 s") << 3 << 45 << 0 << -1 << -1 << 106'000;
        QTest::newRow("continuous") << 7 << 30 << 0 << -1 << -1 << 106'000;
        QTest::newRow("Sched, next event hours away") << 6 << 30 << 0 << -1 << -1 << 106'000;
        QTest::newRow("Auto, during its long run") << 4 << 30 << 100'000 << 99'000 << -1 << 101'000;
        QTest::newRow("Periodic 30 s, each run taken over by the next") << 3 << 30 << -1 << -1 << -1 << 106'000;
        QTest::newRow("Manual, during the operator's long run") << 2 << 30 << 100'000 << 99'000 << 10'000 << 101'000;
    }
    void changedOptionsAreTakenWithinAMinuteInEveryMode()
    {
        QFETCH(int, mode);
        QFETCH(int, interval);
        QFETCH(int, runEndsAtMs);
        QFETCH(int, stillOldAtMs);
        QFETCH(int, operatorStartMs);
        QFETCH(int, takenByMs);
        writeFile(QStringLiteral("events.txt"), "\"<all>\",#12:00:00#,\"<all>\",\"Ping\",\"\",#FALSE#\r\n");
        COptions& o = data::gOptions();
        o.setSettingMode(qint16(mode));
        o.setTimedInterval(interval);
        o.setClientStart(QStringLiteral("<all>"));
        o.setScheduleFileName(platform::besideProgram(QStringLiteral("events.txt")));
        QVERIFY(storeTakenOptions(o));
        frmMainVTSynSrvc form(Role::Engine);
        recordRuns();
        form.initialize();
        if (mode == 6)
            QVERIFY(engine::gSchedule().Read_in_file(o.ScheduleFileName()));
        // A run of all clients goes on until runEndsAtMs.
        int runs = 0;
        engine::pollChain().ReloadMode = [&](colClients&) {
            ++runs;
            if (runEndsAtMs >= 0 && platform::clock::virtualElapsedMs() >= runEndsAtMs)
                data::gOptions().setControlMode(2);
        };
        test::TraceCapture trace;
        platform::clock::setVirtualTime(true);
        platform::clock::setUtc(QDateTime(QDate(2026, 3, 11), QTime(9, 0)).toUTC());
        form.bServiceStarted = true;
        const qint32 oldPort = o.TCPPort();
        platform::singleShot(45'000, &form, [] {
            SaveSetting(kServiceName, QStringLiteral("Options"), QStringLiteral("TCPPort"), QStringLiteral("5555"));
            SaveSetting(kServiceName, QStringLiteral("Options"), QStringLiteral("TimedInterval"), QStringLiteral("7"));
            SaveSetting(kServiceName, QStringLiteral("Options"), QStringLiteral("Changed"), QStringLiteral("True"));
        });
        if (runEndsAtMs > 0)
            platform::singleShot(runEndsAtMs, &form, [&] {
                // The poll's last client has answered: the run ends.
                engine::currentRun().index = qint16(form.clients().Count());
                form.ReloadMode(form.clients());
            });
        if (operatorStartMs >= 0)
            platform::singleShot(operatorStartMs, &form, [&] { form.ntsrv_Control(144); });
        qint32 portWhileRunning = 0;
        if (stillOldAtMs >= 0)
            platform::singleShot(stillOldAtMs, &form, [&] { portWhileRunning = data::gOptions().TCPPort(); });
        qint32 portTaken = 0;
        QString changedTaken;
        platform::singleShot(takenByMs, &form, [&] {
            portTaken = data::gOptions().TCPPort();
            changedTaken = setting(QStringLiteral("Options"), QStringLiteral("Changed"));
            form.bStopService = true;
            form.optSetting().setValue(0, true);
        });
        form.service_main_loop();
        // The mode ran: its runs came, or the schedule waited for its event.
        if (mode == 6)
            QVERIFY(trace.lines().contains(QStringLiteral("Time interval till next setting: 0.125 (days)")));
        else
            QVERIFY(runs > 0);
        if (stillOldAtMs >= 0)
            QCOMPARE(portWhileRunning, oldPort);
        QCOMPARE(portTaken, qint32(5555));
        QCOMPARE(changedTaken, QStringLiteral("False"));
        QCOMPARE(data::gOptions().TimedInterval(), qint32(7));
    }

    // A look at the options while the operator's run goes on waits for its
    // end: the reload reads the client list again, and the results the run
    // has given so far are kept only in memory until the run ends.
    void aLookHeldByARunLosesNoneOfItsResults()
    {
        COptions& o = data::gOptions();
        o.setSettingMode(2);
        o.setClientStart(QStringLiteral("<all>"));
        QVERIFY(storeTakenOptions(o));
        frmMainVTSynSrvc form(Role::Engine);
        recordRuns();
        form.initialize();
        platform::clock::setVirtualTime(true);
        platform::clock::setUtc(QDateTime(QDate(2026, 3, 11), QTime(9, 0)).toUTC());
        form.bServiceStarted = true;
        platform::singleShot(10'000, &form, [&] { form.ntsrv_Control(144); });
        platform::singleShot(30'000, &form, [&] {
            // The run's result for its first client.
            form.clients().Item(QStringLiteral("alpha"))->setsNotes(QStringLiteral("checked in this run"));
            form.bClientsChg = true;
        });
        platform::singleShot(45'000, &form, [] {
            SaveSetting(kServiceName, QStringLiteral("Options"), QStringLiteral("TCPPort"), QStringLiteral("5555"));
            SaveSetting(kServiceName, QStringLiteral("Options"), QStringLiteral("Changed"), QStringLiteral("True"));
        });
        platform::singleShot(100'000, &form, [&] {
            engine::currentRun().index = qint16(form.clients().Count());
            form.ReloadMode(form.clients());
        });
        platform::singleShot(101'000, &form, [&] {
            form.bStopService = true;
            form.optSetting().setValue(0, true);
        });
        form.service_main_loop();
        QCOMPARE(data::gOptions().TCPPort(), qint32(5555));
        QFile list(platform::besideProgram(QStringLiteral("clientlist.txt")));
        QVERIFY(list.open(QIODevice::ReadOnly));
        QVERIFY2(list.readAll().contains("checked in this run"), "the run's result was lost by the reload");
    }

    // The start of the main loop that comes inside the wait of other work (a
    // run's warning mail) waits for that work to end: the main loop runs
    // until the service stops and would hold the work until then. From the
    // program's own event loop it begins.
    void mainLoopBeginsOnlyOutsideTheWaitOfOtherWork()
    {
        frmMainVTSynSrvc form(Role::Engine);
        recordRuns();
        form.initialize();
        test::TraceCapture trace;
        platform::clock::setVirtualTime(true);
        form.bServiceStarted = true;
        const QString loopLine = QStringLiteral("Main service loop----------");
        QStringList order;
        platform::singleShot(1'000, &form, [&] {
            form.timerInit_Timer();
            order << QStringLiteral("start inside");
        });
        // Should the main loop begin inside, its wait ends here.
        platform::singleShot(100'000, &form, [&] { form.bStopService = true; });
        rln::Pause(5); // the other work's wait
        order << (trace.lines().contains(loopLine) ? QStringLiteral("work held") : QStringLiteral("work done"));
        QCOMPARE(order, (QStringList{QStringLiteral("start inside"), QStringLiteral("work done")}));
        QVERIFY(!form.mainLoopRunning());

        platform::singleShot(60'000, &form, [&] { form.bStopService = true; });
        form.timerInit_Timer();
        QCOMPARE(trace.lines().count(loopLine), 1);
        QVERIFY(!form.mainLoopRunning());
    }

    void pausedMainLoopRunsNoRouterUntilContinue()
    {
        writeFile(QStringLiteral("debug.txt"), "");
        frmMainVTSynSrvc form(Role::Engine);
        recordRuns();
        form.initialize();
        test::TraceCapture trace;
        platform::clock::setVirtualTime(true);
        form.bServiceStarted = true;
        int routersWhilePaused = -1;
        const QString routerLine = QStringLiteral("--------------------MainRouter: ---------------------------------");
        platform::singleShot(10'000, &form, [&] { form.ntsrv_Pause(); });
        platform::singleShot(20'000, &form, [&] { routersWhilePaused = trace.lines().count(routerLine); });
        platform::singleShot(250'000, &form, [&] {
            routersWhilePaused = trace.lines().count(routerLine) - routersWhilePaused;
            form.ntsrv_Continue();
        });
        platform::singleShot(260'000, &form, [&] { form.bStopService = true; });
        form.service_main_loop();
        QCOMPARE(routersWhilePaused, 0);
        // Continue ended the running wait: the router ran again at once.
        QVERIFY(trace.lines().count(routerLine) >= 2);
    }

    // The schedule mode under the main loop, in virtual time. Events at 09:00,
    // 09:05 and 09:10 for all clients; the loop starts at 08:59:30. A pause
    // that comes while the schedule loop is not in its wait for the next event
    // (the minute after a run, the wait for a poll still running), or with
    // one second of that wait left, runs no event until Continue; after it the
    // events run again.
    void pauseHoldsTheScheduleUntilContinue_data()
    {
        QTest::addColumn<int>("pauseAtMs");
        QTest::addColumn<bool>("pollHangs");
        QTest::newRow("in the minute after a run") << 40'000 << false;
        QTest::newRow("in the wait for a running poll") << 95'000 << true;
        QTest::newRow("one second before the next event") << 329'000 << false;
    }
    void pauseHoldsTheScheduleUntilContinue()
    {
        QFETCH(int, pauseAtMs);
        QFETCH(bool, pollHangs);
        frmMainVTSynSrvc form(Role::Engine);
        recordRuns();
        form.initialize();
        SaveSetting(kServiceName, QStringLiteral("Options"), QStringLiteral("Changed"), QStringLiteral("False"));
        data::gOptions().setSettingMode(6);
        data::gOptions().setControlMode(2);
        for (int minute : {0, 5, 10})
            engine::gSchedule().Add(QStringLiteral("<all>"), Date::fromTime(QTime(9, minute)), QStringLiteral("<all>"),
                                    QStringLiteral("Ping"), QString(), false);
        QList<qint64> runs; // virtual milliseconds
        engine::pollChain().ReloadMode = [&](colClients&) {
            runs << platform::clock::virtualElapsedMs();
            // A poll that hangs keeps the next search waiting for it.
            if (!pollHangs)
                data::gOptions().setControlMode(2);
        };
        platform::clock::setVirtualTime(true);
        platform::clock::setUtc(QDateTime(QDate(2026, 3, 11), QTime(8, 59, 30)).toUTC());
        form.bServiceStarted = true;
        bool pausedBeforeContinue = false;
        platform::singleShot(pauseAtMs, &form, [&] { QVERIFY(form.ntsrv_Pause()); });
        platform::singleShot(600'000, &form, [&] {
            pausedBeforeContinue = form.servicePaused();
            QVERIFY(form.ntsrv_Continue());
        });
        // The end: Manual takes the engine over, and the main loop ends.
        platform::singleShot(700'000, &form, [&] {
            form.bStopService = true;
            form.optSetting().setValue(0, true);
        });
        form.service_main_loop();
        QVERIFY(pausedBeforeContinue);
        QCOMPARE(ended, QList<int>{0});
        // The 09:00 event before the pause, none while paused, the 09:10 event after Continue at 09:09:30.
        QCOMPARE(runs, (QList<qint64>{30'000, 630'000}));
    }

    // The console's OPTIONS_CHANGED ends the schedule loop's wait; the main
    // loop enters the router again after its minute. An event due in that
    // minute is not passed over: it runs then, late, with no line of its own
    // in the event log.
    void optionsChangedCodePassesNoScheduledEventOver()
    {
        // The options the code makes the service read again: the schedule
        // mode on its file, the event log.
        writeFile(QStringLiteral("events.txt"), "\"<all>\",#09:00:00#,\"<all>\",\"Ping\",\"\",#FALSE#\r\n"
                                                "\"<all>\",#09:05:00#,\"<all>\",\"Ping\",\"\",#FALSE#\r\n");
        const QString eventLog = platform::besideProgram(QStringLiteral("evntfile.txt"));
        COptions& o = data::gOptions();
        o.setLoggingEvntOn(true);
        o.setLoggingEvntFileName(eventLog);
        o.setSettingMode(6);
        o.setScheduleFileName(platform::besideProgram(QStringLiteral("events.txt")));
        QVERIFY(storeTakenOptions(o));
        frmMainVTSynSrvc form(Role::Engine);
        recordRuns();
        form.initialize();
        QVERIFY(engine::gSchedule().Read_in_file(platform::besideProgram(QStringLiteral("events.txt"))));
        QCOMPARE(engine::gSchedule().Count(), 2);
        data::gOptions().setControlMode(2);
        QList<QTime> runs;
        engine::pollChain().ReloadMode = [&](colClients&) {
            const QTime t = platform::clock::localNow().time();
            runs << QTime(t.hour(), t.minute(), t.second());
            data::gOptions().setControlMode(2);
        };
        const QDate day(2026, 3, 11);
        platform::clock::setVirtualTime(true);
        platform::clock::setUtc(QDateTime(day, QTime(8, 59, 30)).toUTC());
        form.bServiceStarted = true;
        platform::singleShot(20'000, &form, [&] { form.ntsrv_Control(128); });
        platform::singleShot(660'000, &form, [&] {
            form.bStopService = true;
            form.optSetting().setValue(0, true);
        });
        form.service_main_loop();
        QCOMPARE(runs, (QList<QTime>{QTime(9, 0, 50), QTime(9, 5)}));
        QFile f(eventLog);
        const QString events = f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readAll()) : QString();
        QVERIFY2(!events.contains(QStringLiteral("Scheduled event")), qPrintable(events));
    }

    // The engine role's schedule against modules on loopback: at 17:01 a
    // command whose output runs on, at 17:02 a heartbeat on another module.
    // The heartbeat takes over; the command, stopped unfinished, is in the
    // action log as failed, once, with the reason in the event log.
    void scheduledEventThatStopsARunningCommandLogsItsFailure()
    {
        test::FakeModule slow, quick;
        const quint16 port = test::startOnCommonPort({&slow, &quick}, {QHostAddress(QStringLiteral("127.0.0.2")),
                                                                      QHostAddress(QStringLiteral("127.0.0.3"))}, false);
        QVERIFY(port != 0);
        slow.script = [](const QByteArray&) {
            QList<QByteArray> lines;
            for (int i = 1; i <= 400; ++i)
                lines << "output line " + QByteArray::number(i) + "\r\n";
            return test::ModuleReply::inPieces(lines, 150, true);
        };
        quick.script = [](const QByteArray&) { return test::ModuleReply::answer("OK-H"); };
        writeFile(QStringLiteral("clientlist.txt"), "1,1,0,\"slow\",\"127.0.0.2\",\"\",\"\",0,#00:00:00#,1,#00:00:00#\r\n"
                                                    "2,1,0,\"quick\",\"127.0.0.3\",\"\",\"\",0,#00:00:00#,1,#00:00:00#\r\n");
        const QString actionLog = platform::besideProgram(QStringLiteral("EventLog.txt"));
        const QString eventLog = platform::besideProgram(QStringLiteral("evntfile.txt"));
        COptions& o = data::gOptions();
        o.setClientKeyType(0);
        o.setTCPPort(port);
        o.setLoggingOn(true);
        o.setLoggingMode(1);
        o.setLoggingEvntOn(true);
        o.setLoggingActionFile(actionLog);
        o.setLoggingEvntFileName(eventLog);
        QVERIFY(Registry_Set(data::gRegOptionsKey, o));
        SaveSetting(kServiceName, QStringLiteral("Options"), QStringLiteral("Changed"), QStringLiteral("False"));
        frmMainVTSynSrvc form(Role::Engine);
        form.initialize();
        QCOMPARE(form.clients().Count(), 2);
        data::gOptions().setSettingMode(6);
        data::gOptions().setControlMode(2);
        engine::gSchedule().Add(QStringLiteral("<all>"), Date::fromTime(QTime(17, 1)), QStringLiteral("127.0.0.2"),
                                QStringLiteral("Run"), QStringLiteral("long.cmd"), false);
        engine::gSchedule().Add(QStringLiteral("<all>"), Date::fromTime(QTime(17, 2)), QStringLiteral("127.0.0.3"),
                                QStringLiteral("Heartbeat"), QString(), false);
        const QDate day(2026, 3, 11);
        platform::clock::setVirtualTime(true);
        platform::clock::setUtc(QDateTime(day, QTime(17, 0, 30)).toUTC());
        // The clock stands while the prompt module owes its reply.
        platform::holdVirtualTime([&form] {
            const Exchange* open = form.exchanges().current();
            return open && open->key != QLatin1String("127.0.0.2");
        });
        form.bServiceStarted = true;
        platform::singleShot(150'000, &form, [&] {
            form.bStopService = true;
            form.optSetting().setValue(0, true);
        });
        form.service_main_loop();

        const auto records = [&] {
            QFile f(actionLog);
            QStringList out;
            if (f.open(QIODevice::ReadOnly))
                for (const QByteArray& line : f.readAll().split('\n'))
                    if (line.startsWith('"'))
                        out << QString::fromLatin1(line.trimmed()).remove(QLatin1Char('"')).split(QLatin1Char(',')).mid(0, 4).join(QLatin1Char('|'));
            return out;
        };
        const auto at = [&](int m) { return log_time_text(Date::fromDateTime(QDateTime(day, QTime(17, m)))); };
        QTRY_COMPARE(records(), (QStringList{at(2) + QStringLiteral("|Run|Failed|127.0.0.2"),
                                             at(2) + QStringLiteral("|Heartbeat|OK|127.0.0.3")}));
        QTRY_COMPARE(slow.requests, QList<QByteArray>{"C+long.cmd"});
        QTRY_COMPARE(slow.openConnections(), 0);
        QCOMPARE(quick.requests.size(), 1);
        QVERIFY(quick.requests[0].startsWith("H+"));
        QFile f(eventLog);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QString events = QString::fromLatin1(f.readAll());
        QCOMPARE(int(events.count(at(2) + QStringLiteral("  Warning Client 127.0.0.2: stopped before it ended: the scheduled "
                                                            "event due at 17:02:00 took over\r\n"))),
                 1);
        QCOMPARE(records().size(), 2);
    }

    // The service's form traces its exchange socket's minor events: the
    // connection open, its sending, the module's close, the connection's
    // error.
    void exchangeSocketEventsAreTraced_data()
    {
        QTest::addColumn<bool>("listening");
        QTest::addColumn<QStringList>("traced");
        QTest::newRow("answered and closed")
            << true
            << QStringList{QStringLiteral("Connection open"), QStringLiteral("Connection SendProgress, bytes: 4 BytesRemaining: 0"),
                           QStringLiteral("Connection Send Complete"), QStringLiteral("Connection Closed")};
        QTest::newRow("refused") << false << QStringList{QStringLiteral("Client Connection Error")};
    }
    void exchangeSocketEventsAreTraced()
    {
        QFETCH(bool, listening);
        QFETCH(QStringList, traced);
        test::FakeModule module;
        const quint16 port = test::startOnCommonPort({&module}, {QHostAddress(QStringLiteral("127.0.0.2"))}, false);
        QVERIFY(port != 0);
        if (!listening)
            module.close();
        // A relay's status is whole when the module closes.
        module.script = [](const QByteArray&) { return test::ModuleReply::inPieces({"R1 ON"}, 0, false); };
        writeFile(QStringLiteral("clientlist.txt"), "1,1,0,\"relay\",\"127.0.0.2\",\"\",\"\",0,#00:00:00#,1,#00:00:00#\r\n");
        COptions& o = data::gOptions();
        o.setClientKeyType(0);
        o.setTCPPort(port);
        QVERIFY(Registry_Set(data::gRegOptionsKey, o));
        SaveSetting(kServiceName, QStringLiteral("Options"), QStringLiteral("Changed"), QStringLiteral("False"));
        frmMainVTSynSrvc form(Role::Engine);
        form.initialize();
        QCOMPARE(form.clients().Count(), 1);
        data::gOptions().setControlFunction(QStringLiteral("X"));
        data::gOptions().setControlFuncArgs(QStringLiteral("R1"));
        data::gOptions().setControlMode(1);
        test::TraceCapture trace;
        form.DoConnect(QStringLiteral("127.0.0.2"), QStringLiteral("127.0.0.2"), QStringLiteral("R1"));
        QVERIFY(form.exchanges().current());
        QTRY_VERIFY_WITH_TIMEOUT(!form.exchanges().current(), 10000);
        QCOMPARE(module.requests, listening ? QList<QByteArray>{"X+R1"} : QList<QByteArray>{});
        const QStringList lines = trace.lines();
        for (const QString& line : traced)
            QVERIFY2(lines.contains(line), qPrintable(line + QStringLiteral(" missing in:\n") + trace.text()));
    }

    void unloadSavesChangedOptionsAndEnds()
    {
        frmMainVTSynSrvc form(Role::Engine);
        recordRuns();
        form.initialize();
        test::TraceCapture trace;
        data::gOptions().setTCPPort(3333);
        data::gOptions().setChanged(true);
        form.Form_Unload();
        QCOMPARE(ended, QList<int>{0});
        QCOMPARE(setting(QStringLiteral("Options"), QStringLiteral("TCPPort")), QStringLiteral("3333"));
        QVERIFY(!data::gDebugToFile);
        QVERIFY(trace.text().trimmed().endsWith(QStringLiteral("New Settings saved")));
    }

    // ---- data variants ----

    void serviceFunctionTable_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("index");
        QTest::newRow("-") << QStringLiteral("-") << 6;
        QTest::newRow("?") << QStringLiteral("?") << 6;
        QTest::newRow("(none)") << QStringLiteral("(none)") << 6;
        QTest::newRow("X") << QStringLiteral("X") << 5;
        QTest::newRow("X-10") << QStringLiteral("X-10") << 5;
        QTest::newRow("P") << QStringLiteral("P") << 7;
        QTest::newRow("Relay") << QStringLiteral("Relay") << -1;
        QTest::newRow("W") << QStringLiteral("W") << -1;
        QTest::newRow("D") << QStringLiteral("D") << -1;
        QTest::newRow("WOL") << QStringLiteral("WOL") << -1;
        QTest::newRow("Shutdown") << QStringLiteral("Shutdown") << -1;
    }
    void serviceFunctionTable()
    {
        QFETCH(QString, text);
        QFETCH(int, index);
        QCOMPARE(int(func_index(text)), index);
    }

    void serviceFunctionNamesAndDescriptions()
    {
        QString name, description;
        QCOMPARE(func_from_index(8, &name, &description), QString());
        QCOMPARE(name, QStringLiteral("?"));
        QCOMPARE(func_from_index(5, &name, &description), QStringLiteral("X"));
        QCOMPARE(name, QStringLiteral("X-10"));
        QCOMPARE(func_from_index(3, &name, &description), QStringLiteral("F"));
        QCOMPARE(description, QStringLiteral("forced client timeset"));
        QCOMPARE(func_name_from_code(QStringLiteral("F"), &description), QStringLiteral("Force time set"));
        QCOMPARE(description, QStringLiteral("forced timeset on clients"));
        QCOMPARE(func_name_from_code(QStringLiteral("P"), &description), QStringLiteral("Ping"));
        QCOMPARE(description, QStringLiteral("pings clients"));
        QCOMPARE(func_name_from_code(QStringLiteral("W"), &description), QStringLiteral("?"));
        QCOMPARE(func_code(QStringLiteral("X-10")), QStringLiteral("X"));
        QCOMPARE(func_code(QStringLiteral("Relay")), QStringLiteral("?"));
        // The console's table is untouched.
        setServiceFunctionTable(false);
        QCOMPARE(func_index(QStringLiteral("W")), qint16(8));
        QCOMPARE(func_name_from_code(QStringLiteral("X")), QStringLiteral("Relay"));
    }

    void clientListOfTheConsoleReadsWhole()
    {
        colClients clients;
        QVERIFY(read_client_list(clients, platform::besideProgram(QStringLiteral("clientlist.txt")), 1));
        QCOMPARE(clients.Count(), 2);
        const ClientPtr a = clients.find(QStringLiteral("alpha"));
        QVERIFY(a);
        QCOMPARE(a->sMACaddr(), QStringLiteral("00-11-22-33-44-55"));
        QCOMPARE(a->sNotes(), QStringLiteral("first"));
        QCOMPARE(a->uLastSettingDiff(), 1.5f);
        QCOMPARE(a->dLastSettingDate(), Date::fromParts(2024, 3, 1, 10, 0, 0));
        QCOMPARE(clients.find(QStringLiteral("beta"))->nClientProtocol(), qint16(2));
        QVERIFY(read_client_list(clients, platform::besideProgram(QStringLiteral("clientlist.txt")), 0));
        QVERIFY(clients.find(QStringLiteral("127.0.0.3")));
    }

    void missingClientListGoesToTheEventLog()
    {
        test::RecordingPresenter boxes;
        data::gOptions().setLoggingEvntOn(true);
        const QString missingFile = platform::besideProgram(QStringLiteral("nolist.txt"));
        colClients clients;
        QVERIFY(!read_client_list(clients, missingFile, 1));
        QVERIFY(!read_client_list(clients, QString(), 1));
        QVERIFY(boxes.shown.isEmpty());
        QFile log(data::gOptions().LoggingEvntFileName());
        QVERIFY(log.open(QIODevice::ReadOnly));
        const QString text = QString::fromLatin1(log.readAll());
        QVERIFY(text.contains(QStringLiteral("Warning ")));
        QCOMPARE(text.count(QStringLiteral("The client file, ") + missingFile + QStringLiteral(" is missing or corrupt.")), 1);
    }

    // The companion program missing: the button's one message, the only box
    // the service shows.
    void aMissingCompanionProgramIsOneMessage()
    {
        test::RecordingPresenter boxes;
        frmMainVTSynSrvc form(Role::Engine);
        form.cmdVeltrim_Click();
        QCOMPARE(boxes.shown.size(), 1);
        QCOMPARE(boxes.shown[0].text, QStringLiteral("Veltrim Synclane failed to start. If not currently installed in the same "
                                                     "directory,\r\nyou must do so for this button to work."));
    }

    // The service shows no box: lines of the client list left out for a key
    // read before them (and lost at the list's next save) are told in the
    // event log, and in the system log whatever the options say.
    void duplicateClientLinesAreLogged_data()
    {
        QTest::addColumn<bool>("eventLog");
        QTest::addColumn<QByteArray>("repeats");
        QTest::addColumn<QString>("told");
        const QByteArray beta2 = "3,1,0,\"beta2\",\"127.0.0.3\",\"\",\"\",0,#00:00:00#,1,#00:00:00#\r\n";
        QByteArray many;
        for (int k = 3; k <= 9; ++k)
            for (int i = 0; i < 2; ++i)
                many += QStringLiteral("%1,1,0,\"h%1\",\"127.10.0.%1\",\"\",\"\",0,#00:00:00#,1,#00:00:00#\r\n")
                            .arg(k)
                            .toLatin1();
        const QString one = QStringLiteral(" has 1 line not added (a client with the same key came before): 127.0.0.3");
        QTest::newRow("one line") << true << beta2 << one;
        QTest::newRow("event log off") << false << beta2 << one;
        QTest::newRow("many lines") << true << many
                                    << QStringLiteral(" has 7 lines not added (a client with the same key came before): "
                                                      "127.10.0.3, 127.10.0.4, 127.10.0.5, 127.10.0.6, 127.10.0.7, (2 more keys, "
                                                      "named in the trace)");
    }
    void duplicateClientLinesAreLogged()
    {
        QFETCH(bool, eventLog);
        QFETCH(QByteArray, repeats);
        QFETCH(QString, told);
        test::RecordingPresenter boxes;
        test::RecordingEventLog systemLog;
        data::gOptions().setLoggingEvntOn(eventLog);
        const QString list = platform::besideProgram(QStringLiteral("clientlist.txt"));
        QFile f(list);
        QVERIFY(f.open(QIODevice::Append));
        f.write(repeats);
        f.close();
        colClients clients;
        QVERIFY(read_client_list(clients, list, 0));
        QVERIFY(clients.find(QStringLiteral("127.0.0.2")));
        const QString line = QStringLiteral("The client file, ") + list + told;
        QCOMPARE(systemLog.entries.size(), 1);
        QCOMPARE(systemLog.entries[0].type, qint16(ntevent::Warning));
        QVERIFY2(systemLog.entries[0].text.endsWith(line), qPrintable(systemLog.entries[0].text));
        QFile log(data::gOptions().LoggingEvntFileName());
        const QString text = log.open(QIODevice::ReadOnly) ? QString::fromLatin1(log.readAll()) : QString();
        QCOMPARE(text.count(line), eventLog ? 1 : 0);
    }

    void waitNextSecondReturnsJustAfterTheChange()
    {
        const int second = platform::clock::localNow().time().second();
        QElapsedTimer t;
        t.start();
        wait_next_second();
        const QTime after = platform::clock::localNow().time();
        QVERIFY(after.second() != second);
        QVERIFY(t.elapsed() <= 1100);
        QVERIFY2(after.msec() < 150, qPrintable(QString::number(after.msec())));
    }

private:
    QList<int> ended;
    QList<qint32> reloads;
    QStringList sends;
};

RLN_TEST_MAIN(TestServiceForm)
#include "tst_serviceform.moc"
