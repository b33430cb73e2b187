// The console's start: the command-line words and the usage box, the
// removal word, the once mode, the first run with its question and the
// first-run file, a returning user, a store too large to read, a runtime
// folder not ours, and the start behind the tray icon.
#include "consolefixture.h"

#include "data/logonstart.h"
#include "platform/clock.h"
#include "platform/service.h"
#include "support/fileutil.h"
#include "support/testmain.h"

#include "console/singleinstance.h"
#include "views/windowapplication.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QScopeGuard>
#include <QSysInfo>
#include <QTest>
#include <sys/stat.h>
#include <unistd.h>

using namespace rln;

namespace {

// Path of the debug trace beside the program; init deletes it, so commandLineWords sees only what
// the start under test wrote.
QString traceFile() { return platform::besideProgram(QStringLiteral("DebugFile.txt")); }

// Reads a whole file as Latin-1. A file that cannot be opened reads as an empty string, so a
// missing trace file simply contains nothing and does not fail the read.
QString readText(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readAll()) : QString();
}

// One option as the settings store holds it under "Rallion" and "Options". The checks treat an
// empty result as an option that was never written.
QString storedOption(const QString& name) { return GetSetting(QStringLiteral("Rallion"), QStringLiteral("Options"), name); }

// True once any option is in the store; the removal and once tests use it to show that their run
// wrote no options.
bool optionsStored() { return !GetAllSettings(QStringLiteral("Rallion"), QStringLiteral("Options")).isEmpty(); }

// Writes the first-run file beside the program and truncates it, so an earlier, longer file leaves
// no tail. init removes it, so only the tests that call this see one.
void writeFirstRunFile(const QByteArray& text)
{
    QFile f(platform::besideProgram(QStringLiteral("VTSynini.ini")));
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    f.write(text);
}

} // namespace

// Each slot calls console::Main with a list of command-line words. It then checks the data
// globals, the settings store, the files beside the program and the message boxes the fixture
// recorded.
class ConsoleStartTest : public QObject {
    Q_OBJECT

private slots:
    // Clears every file a start reads or writes, so a test that stores no options meets a first
    // run with its questions.
    void init()
    {
        test::resetState();
        console::resetGlobals();
        QFile::remove(traceFile());
        QFile::remove(platform::besideProgram(QStringLiteral("VTSynini.ini")));
        QFile::remove(settingsFilePath(QStringLiteral("Rallion")));
        QFile::remove(test::clientListPath());
    }
    // Closes the trace file a debug start may have opened, so it is not held into the next test.
    void cleanup()
    {
        console::resetGlobals();
        closeTraceFile();
        test::resetState();
    }

    // The words are split on spaces only, so the tab row reaches Main as one word. The rows show
    // that a later screen or debug wins over an earlier one, and that letter case makes "ONCE" an
    // unknown word. They also show that of "a b c d debug" only the first four words are looked
    // at, each unknown one showing its own usage box.
    void commandLineWords_data()
    {
        QTest::addColumn<QString>("words");
        QTest::addColumn<bool>("debug");
        QTest::addColumn<bool>("toFile");
        QTest::addColumn<bool>("traceFileWritten");
        QTest::addColumn<int>("usageBoxes");

        QTest::newRow("none") << "" << false << false << false << 0;
        QTest::newRow("letter case counts") << "ONCE" << false << false << false << 1;
        QTest::newRow("screen") << "screen" << true << false << false << 0;
        QTest::newRow("debug") << "debug" << true << true << true << 0;
        QTest::newRow("debug then screen") << "debug screen" << true << false << false << 0;
        QTest::newRow("screen then debug") << "screen\tdebug" << true << true << true << 0;
        QTest::newRow("only four words count") << "a b c d debug" << false << false << false << 4;
    }
    void commandLineWords()
    {
        QFETCH(QString, words);
        QFETCH(bool, debug);
        QFETCH(bool, toFile);
        QFETCH(bool, traceFileWritten);
        QFETCH(int, usageBoxes);
        test::ConsoleFixture f;
        // The options are stored and then reset in memory, so Main must read them back as a
        // returning user. That way no first-run question adds boxes to the usage count.
        data::gOptions() = test::returningUserOptions();
        RegistrySet(data::gOptions(), QStringLiteral("Rallion"));
        data::resetOptions();
        test::writeClientList({});

        frmMDIMain* window = console::Main(words.split(QLatin1Char(' '), Qt::SkipEmptyParts));

        QCOMPARE(data::gDebug, debug);
        QCOMPARE(data::gDebugToFile, toFile);
        // The "MDI Form Load " line lands in the trace file only when the debug output goes to a
        // file.
        QCOMPARE(readText(traceFile()).contains(QStringLiteral("MDI Form Load ")), traceFileWritten);
        int usage = 0;
        for (const auto& box : f.boxes.shown)
            if (box.text.startsWith(QStringLiteral("usage: "))) {
                ++usage;
                // The program that runs (this test), not one in the program folder.
                QVERIFY(platform::programFolder() != QCoreApplication::applicationDirPath());
                // The usage text is the running program's full path followed by the four known
                // words, and it matches what console::usageText gives.
                QCOMPARE(box.text, QStringLiteral("usage: ") + QCoreApplication::applicationFilePath()
                                       + QStringLiteral(" [screen] [debug] [once] [background]"));
                QCOMPARE(box.text, console::usageText());
            }
        QCOMPARE(usage, usageBoxes);
        // Start-up goes on after an unknown word: the window is there.
        QVERIFY(window);
        QVERIFY(window->isLoaded());
        QVERIFY(window->isVisible());
        QCOMPARE(window->windowTitle(), QStringLiteral("Rallion"));
    }

    void removalWordRemovesTheLogonEntryAndTheServiceAndEnds()
    {
        test::ConsoleFixture f;
        // Both things the removal word undoes are set up and checked first, so the later negative
        // checks prove a removal and not a mere absence.
        SaveStartupRegistrySetting(true, QStringLiteral("Rallion"));
        QVERIFY(GetStartupRegistrySetting(QStringLiteral("Rallion")));
        platform::service::Registration reg;
        reg.name = QStringLiteral("RLNsrvc");
        reg.program = platform::besideProgram(QStringLiteral("RLNsrvc"));
        QVERIFY(platform::service::registerService(reg));

        QCOMPARE(console::Main({QStringLiteral("removereg")}), nullptr);

        QVERIFY(!GetStartupRegistrySetting(QStringLiteral("Rallion")));
        QVERIFY(!platform::service::readRegistration(QStringLiteral("RLNsrvc")));
        QCOMPARE(console::mainWindow(), nullptr);
        // The removal ends before any options are written, and shows no box.
        QVERIFY(!optionsStored());
        QVERIFY(f.boxes.shown.isEmpty());
    }

    void onceWordSkipsTheRemovalAndRunsTheOnceMode()
    {
        test::ConsoleFixture f;
        SaveStartupRegistrySetting(true, QStringLiteral("Rallion"));
        // With virtual time on, the once mode's wait is measured on the virtual clock; at least
        // 30000 ms of it must pass during Main.
        platform::clock::setVirtualTime(true);
        const qint64 before = platform::clock::virtualElapsedMs();

        // "once" comes first and only the once mode runs: the logon entry is still set afterwards,
        // so "removereg" was not acted on.
        QCOMPARE(console::Main({QStringLiteral("once"), QStringLiteral("removereg")}), nullptr);

        QVERIFY(platform::clock::virtualElapsedMs() - before >= 30000);
        QVERIFY(GetStartupRegistrySetting(QStringLiteral("Rallion")));
        QCOMPARE(console::mainWindow(), nullptr);
        QCOMPARE(data::gOptions().SettingMode(), qint16(0));
        QVERIFY(!data::gOptions().GraphOn());
        // The options stay unread and unwritten.
        QVERIFY(!optionsStored());
        QVERIFY(f.boxes.shown.isEmpty());
    }

    void onceModeRunsTheCurrentFunctionOnTheClients()
    {
        test::ConsoleFixture f;
        test::writeClientList({{QStringLiteral("here"), QStringLiteral("127.0.0.1"), 1, QString()}});
        platform::clock::setVirtualTime(true);
        test::TraceCapture trace;

        QCOMPARE(console::Main({QStringLiteral("once")}), nullptr);

        // The defaults' function, a ping, went to the client of the list,
        // and the run ended before the program did.
        QCOMPARE(data::gOptions().ControlFunction(), QStringLiteral("P"));
        QVERIFY(trace.contains(QStringLiteral("127.0.0.1")));
        QVERIFY(trace.contains(QStringLiteral("...Completed polling of clients.")));
        // The end of the polling must come before the end of the once mode in the trace, so the
        // run finished before Main returned.
        QVERIFY(trace.text().indexOf(QStringLiteral("...Completed polling of clients."))
                < trace.text().indexOf(QStringLiteral("Once mode ends.")));
        QCOMPARE(console::mainWindow(), nullptr);
        QVERIFY(f.boxes.shown.isEmpty());
    }

    void firstRunAsksForTheKeyType_data()
    {
        // Yes to the question keys clients by name (1), No keys them by address (0).
        QTest::addColumn<int>("answer");
        QTest::addColumn<int>("keyType");
        QTest::newRow("by name") << int(mb::Yes) << 1;
        QTest::newRow("by address") << int(mb::No) << 0;
    }
    void firstRunAsksForTheKeyType()
    {
        QFETCH(int, answer);
        QFETCH(int, keyType);
        test::ConsoleFixture f;
        // Answers are used in order: OK for the first-run notice, then the row's answer for the
        // key-type question.
        f.boxes.answers = {mb::OK, answer};

        frmMDIMain* window = console::Main({});

        // At least two boxes, since the checks look at the first two only.
        QVERIFY(f.boxes.shown.size() >= 2);
        QCOMPARE(f.boxes.shown[0].text, QStringLiteral("Initializing options for Rallion Version ") + console::versionText()
                                            + QStringLiteral(" for the first time."));
        QCOMPARE(f.boxes.shown[0].buttons(), mb::OKOnly);
        QCOMPARE(f.boxes.shown[1].title, QStringLiteral("Client Listing"));
        QCOMPARE(f.boxes.shown[1].style, mb::YesNo + mb::Question);
        QCOMPARE(f.boxes.shown[1].text, QStringLiteral("To list clients by name, press 'Yes',\r\n"
                                                       "to list clients by IP address, press 'No'\r\n"
                                                       "If unsure - you can change it later."));
        // The answer lands both in the live options and in the store, and the first run stores
        // SettingMode "2".
        QCOMPARE(data::gOptions().ClientKeyType(), qint16(keyType));
        QCOMPARE(storedOption(QStringLiteral("ClientKeyType")), QString::number(keyType));
        QCOMPARE(storedOption(QStringLiteral("SettingMode")), QStringLiteral("2"));
        QVERIFY(window);
    }

    void firstRunImportsTheFirstRunFile()
    {
        test::ConsoleFixture f;
        // Each record is a quoted name and value ended by CRLF. The records give a first TCPPort,
        // a blank name, a name no option has, an unquoted name with a quoted value holding a
        // comma, and TCPPort again.
        writeFirstRunFile("\"TCPPort\",\"2001\"\r\n"
                          "\"\",\"no name\"\r\n"
                          "\"NoSuchOption\",\"5\"\r\n"
                          "DomainName,\"OFFICE, EAST\"\r\n"
                          "\"TCPPort\",\"2002\"\r\n");
        // OK for the notice and No to the key-type question, the same two boxes a first run
        // without the file shows.
        f.boxes.answers = {mb::OK, mb::No};

        QVERIFY(console::Main({}));

        // A later record for the same name wins; a quoted value keeps its comma.
        QCOMPARE(data::gOptions().TCPPort(), qint32(2002));
        QCOMPARE(storedOption(QStringLiteral("TCPPort")), QStringLiteral("2002"));
        QCOMPARE(storedOption(QStringLiteral("DomainName")), QStringLiteral("OFFICE, EAST"));
        // A name no option has is not written to the store.
        QVERIFY(storedOption(QStringLiteral("NoSuchOption")).isEmpty());
    }

    void firstRunFileWithOnceModeRunsTheOnceModeNowAndLater()
    {
        test::ConsoleFixture f;
        // The first-run file sets SettingMode 0, and with it the start runs the once mode and
        // returns no window.
        writeFirstRunFile("\"SettingMode\",\"0\"\r\n");
        // Virtual time lets the once mode's waits of both starts pass on the virtual clock.
        platform::clock::setVirtualTime(true);
        f.boxes.answers = {mb::OK, mb::No};

        QCOMPARE(console::Main({}), nullptr);
        QCOMPARE(storedOption(QStringLiteral("SettingMode")), QStringLiteral("0"));
        const int boxesOfFirstStart = int(f.boxes.shown.size());
        // Two boxes on the first start: the notice and the key-type question.
        QCOMPARE(boxesOfFirstStart, 2);

        // Globals and in-memory options are reset as a new process would have them, while the
        // store keeps what the first start wrote.
        console::resetGlobals();
        data::resetOptions();
        QCOMPARE(console::Main({}), nullptr);
        // No second first run: the options were read.
        QCOMPARE(f.boxes.shown.size(), boxesOfFirstStart);
        QCOMPARE(console::mainWindow(), nullptr);
    }

    void returningUserIsNotAsked()
    {
        test::ConsoleFixture f;
        COptions o = test::returningUserOptions();
        // A distinct TCPPort is stored and then compared on the live options, showing that the
        // start read the store.
        o.setTCPPort(1234);
        RegistrySet(o, QStringLiteral("Rallion"));
        // A returning user with one client in the list; the start shows no box at all.
        test::writeClientList({{QStringLiteral("pc2"), QStringLiteral("127.0.0.2"), 1, QString()}});

        frmMDIMain* window = console::Main({});

        QVERIFY(window);
        QVERIFY(f.boxes.shown.isEmpty());
        QCOMPARE(data::gOptions().TCPPort(), qint32(1234));
        QCOMPARE(data::gVendorInfo.ProductName, QStringLiteral("Rallion"));
        QCOMPARE(data::gVendorInfo.EXEName, QStringLiteral("Rallion"));
        QCOMPARE(data::gRegOptionsKey, QStringLiteral("RLNsrvc/Options"));
        // The first activation enters the router: Manual mode empties the setting label.
        QTRY_VERIFY(window->nodeCount() == 1 + 1 + 5 + 16);
        // The caption is set to a marker first, so an empty caption afterwards can only come from
        // the activation.
        window->lblSettingTime().setCaption(QStringLiteral("x"));
        window->MDIForm_Activate();
        QCOMPARE(window->lblSettingTime().caption(), QString());
    }

    // The store holds how clients are keyed: one too large to read is no
    // first start, which would ask again (the default "Yes" keys by name)
    // and read a list keyed by address by its names. The console does not
    // start, says why, and leaves the file as it was.
    void oversizedStoreIsNoFirstStart()
    {
        test::ConsoleFixture f;
        // Stored options give a real store file to pad.
        RegistrySet(test::returningUserOptions(), QStringLiteral("Rallion"));
        test::writeClientList({{QStringLiteral("pc2"), QStringLiteral("127.0.0.2"), 1, QString()}});
        const QString store = settingsFilePath(QStringLiteral("Rallion"));
        QByteArray big = test::readBytes(store);
        // Pads the real store past 4 * 1024 * 1024 = 4194304 bytes. The loop runs while the size
        // is <= that limit, so the final size is strictly above the limit the message quotes.
        while (big.size() <= 4 * 1024 * 1024)
            big += "; padding of a store that grew without end\n";
        test::writeBytes(store, big);
        // Answers for a first run are queued. A start that took the large store for a first start
        // would show a second box and fail the count of one.
        f.boxes.answers = {mb::OK, mb::Yes};

        QCOMPARE(console::Main({}), nullptr);

        QCOMPARE(f.boxes.shown.size(), 1);
        QCOMPARE(f.boxes.shown[0].icon(), mb::Critical);
        QVERIFY2(f.boxes.shown[0].text.startsWith(QStringLiteral("Rallion cannot start: its settings file ") + store
                                                  + QStringLiteral(" is %1 bytes, more than a settings file can be "
                                                                   "(4194304 bytes).")
                                                        .arg(big.size())),
                 qPrintable(f.boxes.shown[0].text));
        // The file stays byte for byte as written, and no ".bad" copy appears beside it.
        QCOMPARE(test::readBytes(store), big);
        QVERIFY(!QFile::exists(store + QStringLiteral(".bad")));
        QCOMPARE(console::mainWindow(), nullptr);
    }

    // The runtime folder holds the console's lock and socket: one that is
    // not ours and private may hold another user's lock (naming a live
    // process) and socket. The console is refused with a message, and asks
    // that socket nothing.
    void runtimeFolderNotOursIsRefused_data()
    {
        // Each row sets the folder's mode and whether it is given to another user. The two rows
        // the current user keeps are still refused, because the group or others may write the
        // folder.
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("otherOwner");
        QTest::newRow("others may write it") << 0777 << false;
        QTest::newRow("the group may write it") << 0770 << false;
        QTest::newRow("another user's") << 0700 << true;
        QTest::newRow("another user's, open to all") << 0777 << true;
    }
    void runtimeFolderNotOursIsRefused()
    {
        QFETCH(int, mode);
        QFETCH(bool, otherOwner);
        // chown to another user needs root, so those rows are skipped otherwise.
        if (otherOwner && ::geteuid() != 0)
            QSKIP("giving the folder to another user needs root; this test runs unprivileged");
        const QString folder = test::tempRoot() + QStringLiteral("/squatted");
        // A folder left by an earlier run is removed, so the test builds it fresh.
        QDir(folder).removeRecursively();
        QVERIFY(QDir().mkpath(folder));
        const QByteArray saved = qgetenv("RALLION_RUNTIME_DIR");
        qputenv("RALLION_RUNTIME_DIR", QFile::encodeName(folder));
        // The scope guard puts the old value back on every exit, including a failing check that
        // returns early.
        const auto restore = qScopeGuard([&] { qputenv("RALLION_RUNTIME_DIR", saved); });
        // The squatter's lock names a live process (this one), his socket listens.
        {
            QFile lock(folder + QStringLiteral("/Rallion.lock"));
            QVERIFY(lock.open(QIODevice::WriteOnly));
            // The lock holds this process's id, "Rallion" and the host name, one per line, so the
            // id names a live process.
            lock.write(QByteArray::number(QCoreApplication::applicationPid()) + "\nRallion\n" + QSysInfo::machineHostName().toLatin1() + "\n");
        }
        QLocalServer squatter;
        QVERIFY(squatter.listen(folder + QStringLiteral("/Rallion.sock")));
        int asked = 0;
        // Each connection is counted and answered "ok", so any question the console put to the
        // socket would show in asked.
        connect(&squatter, &QLocalServer::newConnection, &squatter, [&] {
            while (QLocalSocket* s = squatter.nextPendingConnection()) {
                ++asked;
                s->write("ok\n");
                s->flush();
            }
        });
        // The lock and socket are made first, while the folder is still this user's and open; only
        // then do its owner and mode change.
        if (otherOwner)
            QVERIFY(::chown(QFile::encodeName(folder).constData(), 65534, 65534) == 0);
        QVERIFY(::chmod(QFile::encodeName(folder).constData(), mode_t(mode)) == 0);

        test::ConsoleFixture f;
        // A returning user's options are stored, so no first-run box joins the one refusal
        // message.
        RegistrySet(test::returningUserOptions(), QStringLiteral("Rallion"));
        frmMDIMain* window = console::Main({});
        QVERIFY(!window);
        QCOMPARE(f.boxes.shown.size(), 1);
        QVERIFY2(f.boxes.shown[0].text.contains(folder + QStringLiteral(" is not private to you")),
                 qPrintable(f.boxes.shown[0].text));
        // A connect of the console would wait in the squatter's backlog.
        QVERIFY(!squatter.waitForNewConnection(0));
        QCOMPARE(asked, 0);
        // A new SingleInstance cannot claim this folder either.
        QVERIFY(!console::SingleInstance().claim());
    }

    void backgroundWordLoadsTheWindowBehindTheTrayIcon()
    {
        test::ConsoleFixture f;
        // Stored options mean no boxes; the empty client list gives the window nothing to poll.
        RegistrySet(test::returningUserOptions(), QStringLiteral("Rallion"));
        test::writeClientList({});

        frmMDIMain* window = console::Main({QStringLiteral("background")});

        QVERIFY(window);
        QVERIFY(window->isLoaded());
        // The window is loaded but hidden, with the tray icon shown. It is still hidden after a 50
        // ms wait, so no delayed show follows.
        QVERIFY(!window->isVisible());
        QVERIFY(window->bStartInSystray);
        QVERIFY(window->sysTray().iconShown());
        QTest::qWait(50);
        QVERIFY(!window->isVisible());

        // The icon's show brings the window up, and its first activation
        // minimises it; the next restores it to the normal state and hides
        // it, the one after shows it as it is.
        window->sysTray().mnuLeftShow_Click();
        QVERIFY(window->isVisible());
        // QTRY waits for the activation, which may come after the show returns.
        QTRY_COMPARE(window->activationCount(), 1);
        QVERIFY(window->isMinimized());
        QVERIFY(!window->bStartInSystray);
        window->sysTray().mnuLeftShow_Click();
        QVERIFY(!window->isVisible());
        QVERIFY(!window->isMinimized());
        window->sysTray().mnuLeftShow_Click();
        QVERIFY(window->isVisible());
        QVERIFY(!window->isMinimized());
    }
};

// Runs the ConsoleStartTest slots through the shared test main with a WindowApplication as the
// application object.
int main(int argc, char** argv) { return rln::test::runTests<ConsoleStartTest, WindowApplication>(argc, argv); }

#include "tst_consolestart.moc"
