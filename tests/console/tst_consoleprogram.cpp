// Rallion as a program, and the console beside the real service program:
// a second start hands over to the running console and ends without a
// window of its own; a second start that finds no window to bring up goes
// on as a console of its own; and with RLNsrvc running, the console starts
// no heartbeat listener, announces option changes with the control code and
// hands its options over at exit. Without a display (cron, a shell over
// ssh) "once" and "removereg" still do their work; the other words say that
// they need one.
#include "consolefixture.h"

#include "data/common.h"
#include "data/logonstart.h"
#include "dialogs/optionsdialog.h"
#include "dialogs/scheduleeditor.h"
#include "dialogs/servicetab.h"
#include "platform/atomicfile.h"
#include "platform/eventpump.h"
#include "platform/service.h"
#include "support/moduleprogram.h"
#include "support/process.h"
#include "support/registeredservice.h"
#include "support/testmain.h"
#include "support/testpaths.h"
#include "views/clientdirectory.h"
#include "views/clientedit.h"
#include "views/windowapplication.h"

#include <QAction>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <fcntl.h>
#include <unistd.h>

using namespace rln;
using namespace rln::platform::service;

namespace {

QString traceText()
{
    QFile f(platform::besideProgram(QStringLiteral("DebugFile.txt")));
    return f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readAll()) : QString();
}

// Generous: Rallion starts slowly on a busy machine, and the wait ends with the line.
bool traceContains(const QString& text, int timeoutMs = 60000)
{
    QDeadlineTimer d(timeoutMs);
    while (!traceText().contains(text)) {
        if (d.hasExpired())
            return false;
        platform::waitForEvents(50);
    }
    return true;
}

// A console process with a simulated clock of its own.
std::unique_ptr<QProcess> startConsole(const QStringList& words, const QString& clockName)
{
    auto p = std::make_unique<QProcess>();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("RALLION_SIMCLOCK"), test::tempRoot() + QLatin1Char('/') + clockName);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("RALLION_BIND_ADDRESS"), QStringLiteral("127.0.0.1"));
    p->setProcessEnvironment(env);
    p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    test::endsWithTest(*p);
    p->start(rln::test::givenPath("RLN_CONSOLE_PROGRAM"), words);
    return p;
}

// The console as cron or a shell over ssh starts it: no display of any kind.
std::unique_ptr<QProcess> startWithoutDisplay(const QStringList& words)
{
    auto p = std::make_unique<QProcess>();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* variable : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        env.remove(QString::fromLatin1(variable));
    env.insert(QStringLiteral("RALLION_SIMCLOCK"), test::tempRoot() + QStringLiteral("/nodisplay.ms"));
    env.insert(QStringLiteral("RALLION_BIND_ADDRESS"), QStringLiteral("127.0.0.1"));
    p->setProcessEnvironment(env);
    p->start(rln::test::givenPath("RLN_CONSOLE_PROGRAM"), words);
    return p;
}

void endProcess(QProcess* p)
{
    if (p)
        test::endProcess(*p);
}

// The client directory opened and a client added through its Add, as the
// operator does: newpc at 127.10.0.7. The directory, still open.
frmClientDirectory* addClientInTheDirectory(test::ConsoleFixture& f, frmMDIMain& w)
{
    w.cmdEditClients_Click();
    auto* directory = qobject_cast<frmClientDirectory*>(w.form(QStringLiteral("frmClientDirectory")));
    if (!directory)
        return nullptr;
    f.answerModal = [](QDialog& d) {
        auto* e = qobject_cast<frmClientEdit*>(&d);
        if (!e)
            return int(QDialog::Rejected);
        e->txtIPname->setText(QStringLiteral("newpc"));
        e->txtIPaddr->setText(QStringLiteral("127.10.0.7"));
        e->cboClientProtocol->setCurrentIndex(0);
        e->cmdOK->click();
        return e->result();
    };
    directory->toolButton(QStringLiteral("Add"))->trigger();
    return directory;
}

// A copy the operator keeps beside a file of the programs', two hours old.
bool plantCopy(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write("keep me") != 7)
        return false;
    f.close();
    return f.open(QIODevice::ReadWrite)
        && f.setFileTime(QDateTime::currentDateTimeUtc().addSecs(-7200), QFileDevice::FileModificationTime);
}

// What a save cut short leaves beside path: its temporary half written,
// its lock gone with it. The temporary's path, or nothing.
QString plantLeftover(const QString& path)
{
    QByteArray name;
    const int fd = platform::createTemporaryBeside(path, &name);
    if (fd < 0)
        return QString();
    const bool written = ::write(fd, "half", 4) == 4;
    ::close(fd);
    return written ? QFile::decodeName(name) : QString();
}

// The copies that are gone or changed, one after the other.
QString lostCopies(const QStringList& copies)
{
    QStringList lost;
    for (const QString& copy : copies) {
        QFile f(copy);
        if (!f.open(QIODevice::ReadOnly) || f.readAll() != "keep me")
            lost << copy;
    }
    return lost.join(QLatin1Char(' '));
}

} // namespace

class ConsoleProgramTest : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        test::resetState();
        console::resetGlobals();
        test::killRegisteredService();
        QDir(test::programHome()).removeRecursively();
        QDir().mkpath(test::programHome());
        QFile::remove(settingsFilePath(QStringLiteral("Rallion")));
        data::gProgramTitle = QStringLiteral("Rallion");
        RegistrySet(test::returningUserOptions(), QStringLiteral("Rallion"));
        test::writeClientList({{QStringLiteral("a"), QStringLiteral("127.10.0.1"), 1, QString()}});
    }
    void cleanup()
    {
        test::killRegisteredService();
        test::resetState();
    }

    void secondStartHandsOverToTheFirstAndEnds()
    {
        auto first = startConsole({QStringLiteral("debug")}, QStringLiteral("first.ms"));
        QVERIFY(first->waitForStarted());
        QVERIFY(traceContains(QStringLiteral("--------------------Form Main Activation:")));

        auto second = startConsole({QStringLiteral("debug")}, QStringLiteral("second.ms"));
        QVERIFY(second->waitForFinished(15000));
        QCOMPARE(second->exitStatus(), QProcess::NormalExit);
        QCOMPARE(second->exitCode(), 0);

        const QString trace = traceText();
        QVERIFY(trace.contains(QStringLiteral("Previous instance of VTSyn running, setting focus to previous.")));
        QVERIFY(trace.contains(QStringLiteral("A second start hands over: bringing the window to the front.")));
        // Only the first console loaded a window.
        QCOMPARE(trace.count(QStringLiteral("MDI Form Load ")), 1);
        QCOMPARE(first->state(), QProcess::Running);
        endProcess(first.get());
    }

    void secondStartWithNoWindowToBringUpGoesOn()
    {
        // The first console runs its once mode: it holds its place but has no window.
        RegistrySet(test::returningUserOptions(), QStringLiteral("Rallion"));
        auto first = startConsole({QStringLiteral("debug"), QStringLiteral("once")}, QStringLiteral("first.ms"));
        QVERIFY(first->waitForStarted());
        QVERIFY(traceContains(QStringLiteral("Once mode begins...")));

        auto second = startConsole({QStringLiteral("debug")}, QStringLiteral("second.ms"));
        QVERIFY(traceContains(QStringLiteral("MDI Form Load ")));
        QVERIFY(traceText().contains(QStringLiteral("Previous instance of VTSyn running")));
        QCOMPARE(second->state(), QProcess::Running);
        endProcess(second.get());
        endProcess(first.get());
    }

    // "once" without a display pings the clients of the list (the default
    // function), logs each in the action log and ends with 0.
    void onceRunsWithoutADisplay()
    {
        const quint16 port = test::commonModulePort({2, 3});
        QVERIFY(port != 0);
        std::vector<std::unique_ptr<test::ModuleProgram>> modules;
        for (int host : {2, 3}) {
            modules.push_back(std::make_unique<test::ModuleProgram>(host, 0));
            QVERIFY(modules.back()->start(port));
        }
        for (auto& m : modules)
            QTRY_VERIFY2_WITH_TIMEOUT(m->listening(), qPrintable(m->name() + QStringLiteral(" does not listen")), 20000);
        test::writeClientList({{QStringLiteral("two"), test::loopback(2), 1, QString()},
                               {QStringLiteral("three"), test::loopback(3), 1, QString()}});
        const QString actionLog = platform::besideProgram(QStringLiteral("eventlog.txt"));
        QFile::remove(actionLog);

        auto once = startWithoutDisplay({QStringLiteral("once")});
        QVERIFY(once->waitForStarted());
        // The once mode waits 30 s after its run.
        QVERIFY2(once->waitForFinished(150000), once->readAllStandardError().constData());
        const QByteArray errors = once->readAllStandardError();
        QVERIFY2(once->exitStatus() == QProcess::NormalExit, errors.constData());
        QVERIFY2(once->exitCode() == 0, errors.constData());
        QStringList lines;
        for (const QString& line : QString::fromLatin1(test::ServiceProgram::read(actionLog)).split(QStringLiteral("\r\n")))
            if (line.startsWith(QLatin1Char('"')))
                lines << line.section(QLatin1Char(','), 1);
        QCOMPARE(lines, (QStringList{QStringLiteral("\"Ping\",\"0K\",\"127.0.0.2\",\"\""),
                                     QStringLiteral("\"Ping\",\"0K\",\"127.0.0.3\",\"\"")}));
        for (auto& m : modules)
            m->stop();
    }

    // Without a display the removal word removes the log-on start entry and ends.
    void removalRunsWithoutADisplay()
    {
        const QString entry = startupEntryPath(QStringLiteral("Rallion"));
        QDir().mkpath(QFileInfo(entry).absolutePath());
        QFile f(entry);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(QStringLiteral("[Desktop Entry]\nType=Application\nName=Rallion\nExec=env \"RALLION_HOME=%1\" \"%2\" background\n")
                    .arg(QDir(test::programHome()).absolutePath(), rln::test::givenPath("RLN_CONSOLE_PROGRAM"))
                    .toUtf8());
        f.close();

        auto removal = startWithoutDisplay({QStringLiteral("removereg")});
        QVERIFY(removal->waitForFinished(60000));
        const QByteArray errors = removal->readAllStandardError();
        QVERIFY2(removal->exitStatus() == QProcess::NormalExit, errors.constData());
        QCOMPARE(removal->exitCode(), 0);
        QVERIFY(!QFile::exists(entry));
    }

    // An unknown word gets the usage box and nothing else: without a display
    // the box goes to the trace, and nothing to the error output.
    void anUnknownWordGetsOnlyTheUsageBox()
    {
        QFile::remove(platform::besideProgram(QStringLiteral("DebugFile.txt")));
        auto start = startWithoutDisplay({QStringLiteral("debug"), QStringLiteral("bogus"), QStringLiteral("removereg")});
        QVERIFY(start->waitForFinished(60000));
        const QByteArray errors = start->readAllStandardError();
        QVERIFY2(start->exitStatus() == QProcess::NormalExit, errors.constData());
        QCOMPARE(start->exitCode(), 0);
        QVERIFY2(!errors.contains("usage"), errors.constData());
        QVERIFY(traceContains(QStringLiteral("]: usage: ")));
        QVERIFY(traceText().contains(QStringLiteral(" [screen] [debug] [once] [background]")));
    }

    // The words that show a window say that they need a display and end
    // with 1, before anything is read or written.
    void windowWordsWithoutADisplaySaySo_data()
    {
        QTest::addColumn<QStringList>("words");
        QTest::newRow("none") << QStringList{};
        QTest::newRow("screen") << QStringList{QStringLiteral("screen")};
        QTest::newRow("debug") << QStringList{QStringLiteral("debug")};
        QTest::newRow("background") << QStringList{QStringLiteral("background")};
        QTest::newRow("ONCE (another word)") << QStringList{QStringLiteral("ONCE")};
    }

    void windowWordsWithoutADisplaySaySo()
    {
        QFETCH(QStringList, words);
        QFile::remove(platform::besideProgram(QStringLiteral("DebugFile.txt")));
        auto start = startWithoutDisplay(words);
        QVERIFY(start->waitForFinished(60000));
        const QByteArray errors = start->readAllStandardError();
        QVERIFY2(start->exitStatus() == QProcess::NormalExit, errors.constData());
        QCOMPARE(start->exitCode(), 1);
        QVERIFY2(errors.contains("Rallion needs a display: neither DISPLAY nor WAYLAND_DISPLAY is set."), errors.constData());
        QVERIFY(!QFile::exists(platform::besideProgram(QStringLiteral("DebugFile.txt"))));
    }

    void withTheServiceRunningOptionChangesAreAnnounced()
    {
        // RLNsrvc registered and running in its engine role.
        test::createSharedStore();
        COptions shared = test::returningUserOptions();
        Registry_Set(data::gRegOptionsKey, shared);
        QVERIFY(registerService({QStringLiteral("RLNsrvc"), rln::test::givenPath("RLN_SERVICE_PROGRAM"), StartType::Automatic}));
        QFile marker(platform::besideProgram(QStringLiteral("debug.txt")));
        QVERIFY(marker.open(QIODevice::WriteOnly));
        marker.close();
        QVERIFY(test::startRegisteredService());

        test::ConsoleFixture f;
        test::TraceCapture trace;
        frmMDIMain& w = f.open(test::returningUserOptions());
        QVERIFY(console::gServiceRunning);
        QVERIFY(w.cmdService->styleSheet().contains(QStringLiteral("rgb(0, 255, 0)")));
        w.MDIForm_Activate();
        QVERIFY(!trace.contains(QStringLiteral("Service server listening on")));

        // A function choice tells the service.
        SaveSetting(kServiceName, QStringLiteral("Settings"), QStringLiteral("OK"), QString());
        w.optCntrlFunc_Click(1);
        QTRY_VERIFY_WITH_TIMEOUT(GetSetting(kServiceName, QStringLiteral("Settings"), QStringLiteral("OK"))
                                     .startsWith(QStringLiteral("128-")),
                                 5000);

        // At exit the options go to the shared store and the service reloads them.
        data::gOptions().setTCPPort(4321);
        SaveSetting(kServiceName, QStringLiteral("Settings"), QStringLiteral("OK"), QString());
        QVERIFY(w.MDIForm_Unload());
        QCOMPARE(GetSetting(kServiceName, QStringLiteral("Options"), QStringLiteral("TCPPort")), QStringLiteral("4321"));
        QTRY_VERIFY_WITH_TIMEOUT(GetSetting(kServiceName, QStringLiteral("Settings"), QStringLiteral("OK"))
                                     .startsWith(QStringLiteral("128-")),
                                 5000);
        QVERIFY(traceContains(QStringLiteral("Name: _TCPPort_  Value:_4321_")));
    }

    // A client list saved in the client directory reaches RLNsrvc in its
    // engine role: "Changed" is raised only once the file is written, and
    // the service's next options check (each minute; a pause makes it at
    // once) reads the options and the new list.
    void savedClientListReachesTheService()
    {
        test::createSharedStore();
        Registry_Set(data::gRegOptionsKey, test::returningUserOptions());
        QVERIFY(registerService({QStringLiteral("RLNsrvc"), rln::test::givenPath("RLN_SERVICE_PROGRAM"), StartType::Automatic}));
        QFile marker(platform::besideProgram(QStringLiteral("debug.txt")));
        QVERIFY(marker.open(QIODevice::WriteOnly));
        marker.close();
        QVERIFY(test::startRegisteredService());
        QVERIFY(traceContains(QStringLiteral("Main service loop----------")));
        QTRY_COMPARE_WITH_TIMEOUT(GetSetting(kServiceName, QStringLiteral("Options"), QStringLiteral("Changed")),
                                  QStringLiteral("False"), 10000);

        test::ConsoleFixture f;
        frmMDIMain& w = f.open(test::returningUserOptions());
        frmClientDirectory* directory = addClientInTheDirectory(f, w);
        QVERIFY(directory);
        QCOMPARE(f.modalTitles, QStringList{QStringLiteral("Add Timeserver")});
        f.boxes.answers = {mb::Yes};
        directory->cmdOK->click();
        QCOMPARE(f.boxes.shown.size(), 1);
        QCOMPARE(f.boxes.shown[0].title, QStringLiteral("Directory Change"));
        // The console is to read the list again (before any event runs: the
        // closed list asks for the activation that reads it).
        QVERIFY(w.bClientsFileChg);
        // "Changed" stands until the service takes the list; its own minute
        // check may take it meanwhile, and clears the flag before it traces
        // the list it read: either is waited for, never read once each.
        QTRY_VERIFY_WITH_TIMEOUT(
            GetSetting(kServiceName, QStringLiteral("Options"), QStringLiteral("Changed")) == QStringLiteral("True")
                || traceText().contains(QStringLiteral("IPName:_newpc_ IPaddr:_127.10.0.7_")),
            60000);

        QVERIFY(controlService(QStringLiteral("RLNsrvc"), control::Pause).ok());
        QVERIFY(traceContains(QStringLiteral("Options changed, getting new options")));
        QVERIFY(traceContains(QStringLiteral("IPName:_newpc_ IPaddr:_127.10.0.7_")));
        QTRY_COMPARE_WITH_TIMEOUT(GetSetting(kServiceName, QStringLiteral("Options"), QStringLiteral("Changed")),
                                  QStringLiteral("False"), 10000);
        QVERIFY(controlService(QStringLiteral("RLNsrvc"), control::Continue).ok());

        // The main window reads the file again at its next activation.
        w.MDIForm_Activate();
        QVERIFY(w.myClients().find(QStringLiteral("127.10.0.7")));
        QVERIFY(!w.bClientsFileChg);
    }

    // Beside each file the programs save stand the operator's copies of it,
    // named as a person names a copy, and what a save cut short left. The
    // engine's start and stop and the console's saves of the client list,
    // the schedule and the options each take that leftover and leave every
    // copy as it was. (A copy named ".Backup", ".copy01" or ".Old001" went
    // with the next save.)
    void theOperatorsCopiesOutliveEverySave()
    {
        test::createSharedStore();
        Registry_Set(data::gRegOptionsKey, test::returningUserOptions());
        QVERIFY(registerService({QStringLiteral("RLNsrvc"), rln::test::givenPath("RLN_SERVICE_PROGRAM"), StartType::Automatic}));
        const QString schedule = platform::besideProgram(QStringLiteral("events.txt"));
        QFile events(schedule);
        QVERIFY(events.open(QIODevice::WriteOnly));
        events.write("\"M-F\",#10:00:00#,\"<all>\",\"Heartbeat\",\"check heartbeat\",#FALSE#\r\n");
        events.close();
        const QString list = test::clientListPath();
        const QString shared = settingsFilePath(kServiceName);
        const QString own = settingsFilePath(QStringLiteral("Rallion"));
        const struct {
            QString path;
            QStringList suffixes;
        } files[] = {
            {list, {QStringLiteral(".Backup"), QStringLiteral(".copy01"), QStringLiteral(".Copy99"), QStringLiteral(".Old001")}},
            {schedule, {QStringLiteral(".Tmp001")}},
            {shared, {QStringLiteral(".Backup"), QStringLiteral(".Old001"), QStringLiteral(".copy01")}},
            {own, {QStringLiteral(".Backup"), QStringLiteral(".Old001")}},
        };
        QHash<QString, QStringList> copies;
        QHash<QString, QString> leftovers;
        for (const auto& file : files) {
            for (const QString& suffix : file.suffixes) {
                QVERIFY(plantCopy(file.path + suffix));
                copies[file.path] << file.path + suffix;
            }
            leftovers[file.path] = plantLeftover(file.path);
            QVERIFY(QFile::exists(leftovers[file.path]));
        }

        // The engine's start and stop.
        QVERIFY(test::startRegisteredService());
        QVERIFY(controlService(QStringLiteral("RLNsrvc"), control::Stop, 30000).ok());
        QVERIFY(waitForStatus(QStringLiteral("RLNsrvc"), Status::Stopped, 30000));
        QVERIFY2(lostCopies(copies[shared]).isEmpty(), qPrintable(lostCopies(copies[shared])));
        QVERIFY(!QFile::exists(leftovers[shared]));

        // The console's save of the client list.
        test::ConsoleFixture f;
        COptions options = test::returningUserOptions();
        options.setScheduleFileName(schedule);
        frmMDIMain& w = f.open(options);
        frmClientDirectory* directory = addClientInTheDirectory(f, w);
        QVERIFY(directory);
        f.boxes.answers = {mb::Yes};
        directory->cmdOK->click();
        QVERIFY(test::ServiceProgram::read(list).contains("\"newpc\",\"127.10.0.7\""));
        QVERIFY2(lostCopies(copies[list]).isEmpty(), qPrintable(lostCopies(copies[list])));
        QVERIFY(!QFile::exists(leftovers[list]));

        // The schedule editor's save.
        w.load_schedule_file();
        auto* editor = qobject_cast<frmSchedule*>(w.form(QStringLiteral("frmSchedule")));
        QVERIFY(editor);
        test::addPingEventWhenAsked(f, QStringLiteral("18:30"));
        editor->toolButton(QStringLiteral("Add"))->trigger();
        editor->toolButton(QStringLiteral("Save"))->trigger();
        QVERIFY(test::ServiceProgram::read(schedule).contains("#18:30:00#"));
        QVERIFY2(lostCopies(copies[schedule]).isEmpty(), qPrintable(lostCopies(copies[schedule])));
        QVERIFY(!QFile::exists(leftovers[schedule]));

        // The options, saved at the exit to both stores.
        data::gOptions().setTCPPort(4321);
        QVERIFY(w.MDIForm_Unload());
        QCOMPARE(GetSetting(kServiceName, QStringLiteral("Options"), QStringLiteral("TCPPort")), QStringLiteral("4321"));
        QVERIFY2(lostCopies(copies[own]).isEmpty(), qPrintable(lostCopies(copies[own])));
        QVERIFY2(lostCopies(copies[shared]).isEmpty(), qPrintable(lostCopies(copies[shared])));
        QVERIFY(!QFile::exists(leftovers[own]));
        for (const QString& copy : copies[own])
            QFile::remove(copy);
    }

    // The control panel's Service button follows the service as the
    // options' Service tab stops, starts and pauses it.
    void serviceButtonFollowsTheServiceTab()
    {
        const auto colour = [](const QPushButton* b) {
            return b->styleSheet().section(QStringLiteral("background-color: "), 1).section(QLatin1Char(';'), 0, 0);
        };
        test::createSharedStore();
        Registry_Set(data::gRegOptionsKey, test::returningUserOptions());
        QVERIFY(registerService({QStringLiteral("RLNsrvc"), rln::test::givenPath("RLN_SERVICE_PROGRAM"), StartType::Automatic}));
        QVERIFY(test::startRegisteredService());

        test::ConsoleFixture f;
        frmMDIMain& w = f.open(test::returningUserOptions());
        QCOMPARE(colour(w.cmdService), QStringLiteral("rgb(0, 255, 0)"));
        w.cmdService->click();
        // (Closed, the dialog is deleted.)
        QPointer<frmOptions> options = qobject_cast<frmOptions*>(w.form(QStringLiteral("frmOptions")));
        QVERIFY(options);
        auto* tab = options->findChild<ServiceTab*>();
        QVERIFY(tab && tab->isVisible());

        tab->cmdSvcStop->click();
        QCOMPARE(tab->lblSvcStatus->text(), QStringLiteral("OK"));
        QCOMPARE(colour(w.cmdService), QStringLiteral("rgb(255, 192, 192)"));
        QVERIFY(!console::gServiceRunning);
        QVERIFY(!w.serviceRunning());

        // Until its process has ended a start is refused: the operator sees
        // it stopped first.
        QTRY_VERIFY_WITH_TIMEOUT((tab->cmdSvcStatus->click(), tab->lblSvcStatus->text() == QLatin1String("Stopped")), 30000);
        QCOMPARE(colour(w.cmdService), QStringLiteral("rgb(255, 192, 192)"));
        // Started again with a clock of its own.
        const QByteArray clock = qgetenv("RALLION_SIMCLOCK");
        qputenv("RALLION_SIMCLOCK", QFile::encodeName(test::tempRoot() + QStringLiteral("/rlnsrvc-simclock.ms")));
        tab->cmdSvcStart->click();
        qputenv("RALLION_SIMCLOCK", clock);
        QCOMPARE(tab->lblSvcStatus->text(), QStringLiteral("OK"));
        QCOMPARE(colour(w.cmdService), QStringLiteral("rgb(0, 255, 0)"));
        QVERIFY(console::gServiceRunning);
        // The start does not wait for the service's load: it is paused once
        // it runs.
        QTRY_VERIFY_WITH_TIMEOUT((tab->cmdSvcStatus->click(), tab->lblSvcStatus->text() == QLatin1String("Running")), 30000);

        tab->cmdSvcPause->click();
        QCOMPARE(colour(w.cmdService), QStringLiteral("rgb(255, 255, 128)"));
        QVERIFY(!console::gServiceRunning);

        // Cancel keeps what the button shows.
        options->cmdCancel->click();
        QVERIFY(!options || !options->isVisible());
        QCOMPARE(colour(w.cmdService), QStringLiteral("rgb(255, 255, 128)"));
    }
};

int main(int argc, char** argv) { return rln::test::runTests<ConsoleProgramTest, WindowApplication>(argc, argv); }

#include "tst_consoleprogram.moc"
