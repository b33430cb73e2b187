// The options dialog's frame and its checks at OK: opening on a fresh copy
// and on a tab, OK and Cancel, what OK takes into the program's options and
// the stores (the log-on entry tried once an OK), a failed store write, the
// table of valid and invalid entries of every checked field with its message
// and tab, and the interval texts.
#include "optionsfixture.h"

#include "data/format.h"
#include "data/localeprofile.h"
#include "data/logonstart.h"
#include "data/registry.h"
#include "support/fileutil.h"
#include "views/windowapplication.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QLocale>
#include <QScopeGuard>
#include <QSignalBlocker>
#include <QSignalSpy>
#include <QTest>
#include <csignal>
#include <sys/resource.h>

using namespace rln;
using rln::test::stored;

// Qt Test class whose private slots each run as one test case; every case builds its own
// OptionsFixture, opens frmOptions through it, drives the controls and then reads back
// data::gOptions(), the settings stores and the message boxes the fixture records.
class OptionsDialogTest : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls init before every test function and before each data row, so every case starts
    // from the reset state; the port 1001 and the stored "TCPPort" of "1001" checked below come
    // from that state.
    void init() { test::resetState(); }

    // ---- opening ----------------------------------------------------------

    void opensOnTheTabAskedForAndForgetsIt()
    {
        test::OptionsFixture f;
        // open(5) shows the dialog on tab 5; once it is shown, InitTab is back at 0, so a later
        // show without a new request does not jump to tab 5 again.
        frmOptions& d = f.open(5);
        QCOMPARE(d.tabOptions->currentIndex(), 5);
        // The help context follows the tab in front as 110 plus the tab index plus one: tab 5
        // gives 116 here, tab 2 gives 113 further down.
        QCOMPARE(d.HelpContextID, 116);
        QCOMPARE(d.InitTab, qint16(0));
        QCOMPARE(d.windowTitle(), QStringLiteral("Options"));
        QCOMPARE(d.tabOptions->tabText(6), QStringLiteral("Service"));

        // The Service tab says when it comes to the front, so its status is current.
        f.dialog.reset();
        // myCli and InitTab are set before show(), so this opening lands on tab 6 and the first
        // serviceTabShown is counted.
        auto* service = new frmOptions;
        QSignalSpy shown(service, &frmOptions::serviceTabShown);
        service->myCli = &f.clients;
        service->InitTab = 6;
        service->show();
        // Opening on the Service tab emits serviceTabShown once; moving to tab 2 and back emits it
        // a second time, so each arrival at the tab counts.
        QCOMPARE(shown.count(), 1);
        service->tabOptions->setCurrentIndex(2);
        QCOMPARE(service->HelpContextID, 113);
        service->tabOptions->setCurrentIndex(6);
        QCOMPARE(shown.count(), 2);
        // The dialog was made with new and no parent, so the test deletes it itself.
        delete service;
    }

    void everyOpeningStartsFromTheProgramsOptions()
    {
        test::OptionsFixture f;
        frmOptions& first = f.open();
        first.txtTCPPort->setText(QStringLiteral("2345"));
        // Cancel throws away the "2345" typed into the first opening; the next opening must show
        // 3456, the value put into the program's options in between, not the abandoned text.
        first.cmdCancel->click();
        data::gOptions().setTCPPort(3456);
        frmOptions& second = f.open();
        QCOMPARE(second.txtTCPPort->text(), QStringLiteral("3456"));
        // Changed() is false, so filling the controls from the options did not count as an edit.
        QCOMPARE(second.workingCopy().Changed(), false);
        // Nothing was marked while the controls were filled: OK checks nothing.
        second.cmdOK->click();
        QVERIFY(f.boxes.shown.isEmpty());
    }

    // ---- OK and Cancel ----------------------------------------------------

    void okWithoutAnEditSavesNothing()
    {
        test::OptionsFixture f;
        // Removing the settings file first means any key found under "Options" afterwards could
        // only have come from this OK.
        QFile::remove(settingsFilePath(QStringLiteral("Rallion")));
        frmOptions& d = f.open();
        d.cmdOK->click();
        QVERIFY(!d.isVisible());
        QVERIFY(GetAllSettings(QStringLiteral("Rallion"), QStringLiteral("Options")).isEmpty());
        QVERIFY(!data::gOptions().Changed());
        // bResetPanel is raised even when nothing was edited, while the graph, tree and
        // client-file flags stay down.
        QVERIFY(f.main.bResetPanel);
        QVERIFY(!f.main.bResetGraphs && !f.main.bResetTree && !f.main.bClientsFileChg);
    }

    void cancelAfterEditsChangesNothing()
    {
        test::OptionsFixture f;
        frmOptions& d = f.open();
        d.txtTCPPort->setText(QStringLiteral("4321"));
        d.optSetting[2]->click();
        d.chkGraphData->click();
        d.optOneAct[0]->click();
        // Four edits of different kinds and then Cancel: none of them may reach the program's
        // options, the store or any refresh flag.
        d.cmdCancel->click();
        QVERIFY(!d.isVisible());
        QCOMPARE(data::gOptions().TCPPort(), 1001);
        QCOMPARE(data::gOptions().SettingMode(), qint16(2));
        QCOMPARE(stored(QStringLiteral("TCPPort")), QStringLiteral("1001"));
        QVERIFY(!f.main.bResetPanel && !f.main.bResetGraphs && !f.main.bResetTree);
    }

    void escapeCancelsAndEnterDoesNotPressOk()
    {
        test::OptionsFixture f;
        frmOptions& d = f.open(5);
        d.txtTCPPort->setText(QStringLiteral("4321"));
        // Return in a line edit leaves the dialog open, so OK is not pressed by Enter; Escape then
        // closes it like Cancel, and the "4321" never reaches the options.
        QTest::keyClick(d.txtTCPPort, Qt::Key_Return);
        QVERIFY(d.isVisible());
        QTest::keyClick(d.txtTCPPort, Qt::Key_Escape);
        QVERIFY(!d.isVisible());
        QCOMPARE(data::gOptions().TCPPort(), 1001);
    }

    void okStoresTheEditsAndRaisesTheRefreshFlags()
    {
        test::OptionsFixture f;
        frmOptions& d = f.open();
        // 41513 lies within 1 to 65535, so the port check passes and the value goes to both the
        // options and the store.
        d.txtTCPPort->setText(QStringLiteral("41513"));
        d.chkGraphData->click();     // a graph change
        d.chkDispCli[1]->click();    // a display option of the clients
        d.optOneAct[0]->click();     // the client tree instead of the single action
        // The graph-data box and the one-action switch are what bResetGraphs and bResetTree are
        // checked against below.
        d.cmdOK->click();
        QVERIFY(!d.isVisible());
        QCOMPARE(data::gOptions().TCPPort(), 41513);
        QVERIFY(data::gOptions().Changed());
        QVERIFY(!data::gOptions().DisplayOneAct());
        QCOMPARE(stored(QStringLiteral("TCPPort")), QStringLiteral("41513"));
        // Booleans are stored as the words "True" and "False", not as 1 and 0.
        QCOMPARE(stored(QStringLiteral("DisplayGraphData")), QStringLiteral("True"));
        QCOMPARE(stored(QStringLiteral("DisplayOneAct")), QStringLiteral("False"));
        QVERIFY(f.main.bResetGraphs);
        // An option changes no client: the list has nothing to save.
        QVERIFY(!f.main.clientsChanged());
        QVERIFY(f.main.bResetTree);
        QVERIFY(f.main.bResetPanel);
        // The tree is rebuilt from the list in memory, not read from the file again.
        QVERIFY(!f.main.bClientsFileChg);
    }

    void okKeepsWhatTheMainWindowChangedMeanwhile()
    {
        test::OptionsFixture f;
        // The dialog's working copy is taken here at opening, before the main window changes the
        // mode and function below; OK must not write those older values back over the newer ones.
        frmOptions& d = f.open();
        d.txtTCPPort->setText(QStringLiteral("2002"));
        // The operator picks a mode and a function on the control panel.
        data::gOptions().setSettingMode(3);
        data::gOptions().setControlFunction(QStringLiteral("T"));
        data::gOptions().setControlFuncArgs(QStringLiteral("checks time on clients"));
        // Only the port was edited in the dialog, so OK takes the port from it and keeps the mode,
        // function and argument the main window set, both in memory and in the store ("3").
        d.cmdOK->click();
        QCOMPARE(data::gOptions().SettingMode(), qint16(3));
        QCOMPARE(data::gOptions().ControlFunction(), QStringLiteral("T"));
        QCOMPARE(data::gOptions().ControlFuncArgs(), QStringLiteral("checks time on clients"));
        QCOMPARE(data::gOptions().TCPPort(), 2002);
        QCOMPARE(stored(QStringLiteral("SettingMode")), QStringLiteral("3"));
        QCOMPARE(stored(QStringLiteral("TCPPort")), QStringLiteral("2002"));
    }

    void okTakesTheFunctionWithItsArgumentAndClient()
    {
        test::OptionsFixture f;
        f.addClient(QStringLiteral("alpha"), QStringLiteral("127.10.0.1"));
        data::gOptions().setControlFunction(QStringLiteral("D"));
        data::gOptions().setControlFuncArgs(QStringLiteral("Windows Shutdown"));
        // Opened on tab 2, the command box shows the argument of the current function "D".
        frmOptions& d = f.open(2);
        QCOMPARE(d.txtCommand->text(), QStringLiteral("Windows Shutdown"));
        // Picking function button 7 replaces the command text with that function's own text,
        // "Pings clients".
        d.optCntrlFunc[7]->click();
        QCOMPARE(d.txtCommand->text(), QStringLiteral("Pings clients"));
        d.cboClients->setCurrentIndex(d.cboClients->findText(QStringLiteral("127.10.0.1")));
        // Meanwhile the main window chose a command with its own argument.
        data::gOptions().setControlFunction(QStringLiteral("C"));
        data::gOptions().setControlFuncArgs(QStringLiteral("/bin/true"));
        // Here the function was edited in the dialog, so OK's "P", its argument and the chosen
        // client win over the "C" and "/bin/true" the main window set meanwhile, unlike the
        // untouched mode in the previous test.
        d.cmdOK->click();
        QCOMPARE(data::gOptions().ControlFunction(), QStringLiteral("P"));
        QCOMPARE(data::gOptions().ControlFuncArgs(), QStringLiteral("Pings clients"));
        QCOMPARE(data::gOptions().ClientStart(), QStringLiteral("127.10.0.1"));
        QCOMPARE(stored(QStringLiteral("ControlFunction")), QStringLiteral("P"));
        QCOMPARE(stored(QStringLiteral("ControlFuncArgs")), QStringLiteral("Pings clients"));
        QCOMPARE(stored(QStringLiteral("ClientStart")), QStringLiteral("127.10.0.1"));
    }

    void okWritesTheServicesStoreWhenItExists()
    {
        test::OptionsFixture f;
        // These two calls create the service's options key before the dialog opens, so OK finds
        // the service's store and writes to it as well.
        set_shared_store_keys();
        CreateNewKey(data::gRegOptionsKey, data::gRegHive);
        frmOptions& d = f.open(5);
        d.txtTCPPort->setText(QStringLiteral("50001"));
        d.cmdOK->click();
        // The service's store receives both the new port and Changed set to "True".
        QCOMPARE(GetSetting(kServiceName, QStringLiteral("Options"), QStringLiteral("TCPPort")), QStringLiteral("50001"));
        QCOMPARE(GetSetting(kServiceName, QStringLiteral("Options"), QStringLiteral("Changed")), QStringLiteral("True"));
    }

    // "Startup Automatically" ticked and OK: the entry is tried once, so a
    // refused one is told once, whether the service's store is written too.
    void oneOkTriesTheLogOnEntryOnce_data()
    {
        QTest::addColumn<bool>("serviceStore");
        QTest::addColumn<QByteArray>("entry"); // empty: none yet
        QTest::addColumn<int>("refusals");
        // A desktop entry that runs some other executable stands for a log-on entry owned by
        // another program.
        const QByteArray foreign = "[Desktop Entry]\nType=Application\nExec=/usr/bin/other --tray\n";
        QTest::newRow("another program's entry, service registered") << true << foreign << 1;
        QTest::newRow("another program's entry, no service") << false << foreign << 1;
        // With no entry present the attempt succeeds, so no refusal box is expected.
        QTest::newRow("no entry, service registered") << true << QByteArray() << 0;
    }
    void oneOkTriesTheLogOnEntryOnce()
    {
        QFETCH(bool, serviceStore);
        QFETCH(QByteArray, entry);
        QFETCH(int, refusals);
        test::OptionsFixture f;
        if (serviceStore) {
            set_shared_store_keys();
            QVERIFY(CreateNewKey(data::gRegOptionsKey, data::gRegHive));
        }
        const QString path = startupEntryPath(data::gProgramTitle);
        // The entry path must lie under the test's temporary root, so removing or writing it
        // cannot touch a real log-on entry of the user.
        QVERIFY(path.startsWith(test::tempRoot()));
        QFile::remove(path);
        // The guard removes the entry on every way out of the function, including a failed QVERIFY
        // that returns early.
        const auto removeEntry = qScopeGuard([&path] { QFile::remove(path); });
        if (!entry.isEmpty()) {
            QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
            test::writeBytes(path, entry);
        }
        frmOptions& d = f.open(1);
        QApplication::setActiveWindow(&d);
        // The click point lies half the box's height in from its top-left corner, e.g. (10, 10)
        // for a 20-pixel-high box; the check that follows confirms the click ticked the box.
        const int middle = d.chkAutoStartUp->height() / 2;
        QTest::mouseClick(d.chkAutoStartUp, Qt::LeftButton, {}, QPoint(middle, middle));
        QVERIFY(d.chkAutoStartUp->isChecked());
        // TraceCapture collects trace lines from here on, so the attempts counted below are only
        // those made by this OK.
        test::TraceCapture trace;
        QTest::mouseClick(d.cmdOK, Qt::LeftButton);
        QVERIFY(!d.isVisible());

        const QString refused = QStringLiteral("Can't set the automatic startup action.\r\n"
                                               "It is either used by another program or unavailable.");
        // A refused entry must give exactly one box, whether the service's store is written or
        // not, and no other box may appear.
        QCOMPARE(f.boxTexts().count(refused), refusals);
        QCOMPARE(f.boxes.shown.size(), refusals);
        int tries = 0;
        for (const QString& line : trace.lines())
            tries += line.startsWith(QStringLiteral("Executable string for run")) ? 1 : 0;
        // Each attempt traces one line starting with "Executable string for run"; exactly one such
        // line means the entry was tried once for the one OK.
        QCOMPARE(tries, 1);
        // Without a prior entry the new one now reads as set; a foreign entry must be left byte
        // for byte as it was written.
        if (entry.isEmpty())
            QVERIFY(GetStartupRegistrySetting(data::gProgramTitle));
        else
            QCOMPARE(test::readBytes(path), entry);
        if (serviceStore)
            QCOMPARE(GetSetting(kServiceName, QStringLiteral("Options"), QStringLiteral("Changed")),
                     QStringLiteral("True"));
    }

    // Writes past this many bytes fail (EFBIG), even for root.
    void failedStoreWritesAreReported()
    {
        test::OptionsFixture f;
        set_shared_store_keys();
        CreateNewKey(data::gRegOptionsKey, data::gRegHive);
        frmOptions& d = f.open(5);
        d.txtTCPPort->setText(QStringLiteral("2222"));
        // kept holds the current file-size limit so that it can be put back after the click.
        rlimit kept{};
        QCOMPARE(getrlimit(RLIMIT_FSIZE, &kept), 0);
        // With SIGXFSZ at its default action the process would be ended when a write passes the
        // limit; ignored, the write fails instead and the program can report it.
        const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit tiny = kept;
        // Only the soft limit drops to 64 bytes; the hard limit stays as kept, so the later
        // setrlimit can raise the soft limit back.
        tiny.rlim_cur = 64;
        QCOMPARE(setrlimit(RLIMIT_FSIZE, &tiny), 0);
        d.cmdOK->click();
        // The limit and the handler are restored right after the click and before any check, since
        // a failing QCOMPARE returns at once and would leave them in force for later tests.
        setrlimit(RLIMIT_FSIZE, &kept);
        std::signal(SIGXFSZ, oldHandler);
        // Joining all box texts with "|" lets one contains() look for each message and prints
        // every box if one is missing.
        const QString boxes = f.boxTexts().join(QLatin1Char('|'));
        QVERIFY2(boxes.contains(QStringLiteral("can't write setting to registry")), qPrintable(boxes));
        QVERIFY2(boxes.contains(QStringLiteral("The options could not be written to the service's settings store")),
                 qPrintable(boxes));
        // The options are in force and stay marked, so the exit saves them again.
        QCOMPARE(data::gOptions().TCPPort(), 2222);
        QVERIFY(data::gOptions().Changed());
        // The store still holds 1001 because the write failed, while the in-memory options already
        // have 2222.
        QCOMPARE(stored(QStringLiteral("TCPPort")), QStringLiteral("1001"));
    }

    void historyGraphWithoutALogWarnsAndOkGoesOn()
    {
        test::OptionsFixture f;
        data::gOptions().setGraphOn(true);
        data::gOptions().setGraphAutoSelect(false);
        frmOptions& d = f.open(3);
        // optLogging[0] turns logging off, so the emptied log name passes its check; the ticked
        // history graph then only draws a warning and OK still closes the dialog.
        d.optLogging[0]->click();
        d.txtLogFileName[0]->clear();
        d.tabOptions->setCurrentIndex(4);
        d.chkGraphHist->click();
        d.cmdOK->click();
        QVERIFY(!d.isVisible());
        QCOMPARE(f.lastBox(), QStringLiteral("The history graph is selected, but there is no log file specified.\r\n"
                                             "To have the graph display data a log file must be specified under the "
                                             "logging options."));
        QCOMPARE(stored(QStringLiteral("LoggingFileName")), QString());
        QCOMPARE(stored(QStringLiteral("GraphHistOn")), QStringLiteral("True"));
    }

    void closingRemembersThePlaceUnlessMaximised()
    {
        test::OptionsFixture f;
        frmOptions& d = f.open();
        // A width the dialog allows (its status bar holds its longest help).
        const int width = d.minimumSizeHint().width() + 40;
        d.setGeometry(40, 50, width, 450);
        // The place is the frame's corner (the offscreen platform draws a
        // frame around the window), which the next opening puts back.
        const QPoint place = d.pos();
        d.cmdCancel->click();
        auto layout = [](const QString& item) {
            return GetSetting(QStringLiteral("Rallion"), QStringLiteral("Settings"), QStringLiteral("frmOptions") + item);
        };
        // Positions and the width are stored as fifteen times their pixel value: a frame corner at
        // x 40 would be stored as "600".
        QCOMPARE(layout(QStringLiteral("Left")), QString::number(place.x() * 15));
        QCOMPARE(layout(QStringLiteral("Top")), QString::number(place.y() * 15));
        QCOMPARE(layout(QStringLiteral("Width")), QString::number(width * 15));
        // Reopening restores the stored width and frame corner.
        frmOptions& again = f.open();
        QCOMPARE(again.geometry().width(), width);
        QCOMPARE(again.pos(), place);
        // Cancel while maximised leaves the stored width at its earlier value, so the maximised
        // size is not remembered.
        again.showMaximized();
        again.cmdCancel->click();
        QCOMPARE(layout(QStringLiteral("Width")), QString::number(width * 15));
    }

    // ---- the checks at OK -------------------------------------------------

    void entriesAreCheckedInTheirOrder_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("message");   // empty: the entry passes
        QTest::addColumn<int>("tab");
        // "option" names the option key and "storedText" its expected stored text; both are read
        // only for rows whose entry passes.
        QTest::addColumn<QString>("option");
        QTest::addColumn<QString>("storedText");

        const QString pullDown = QStringLiteral("Choose a setting from the pull down");
        // Only a text of the interval lists is taken, exactly as listed: its
        // padding blank, the blank before the word and the word's case count.
        QTest::newRow("interval 1 min") << "interval" << " 1 min" << "" << 0 << "TimedInterval" << "60";
        QTest::newRow("interval 10 min") << "interval" << "10 min" << "" << 0 << "TimedInterval" << "600";
        // The padded texts convert by unit: " 1 min" is 60 seconds, "10 min" is 600 and " 2 days"
        // is 2 × 86400 = 172800.
        QTest::newRow("interval 2 days") << "interval" << " 2 days" << "" << 0 << "TimedInterval" << "172800";
        QTest::newRow("interval 1 min unpadded") << "interval" << "1 min" << pullDown << 0 << "" << "";
        QTest::newRow("interval 1 hour unpadded") << "interval" << "1 hour" << pullDown << 0 << "" << "";
        QTest::newRow("interval blank after") << "interval" << " 1 min " << pullDown << 0 << "" << "";
        QTest::newRow("interval blank doubled") << "interval" << " 1  min" << pullDown << 0 << "" << "";
        // " 10 min" fails because the padding blank goes only before a one-digit count, as in " 1
        // min" against "10 min".
        QTest::newRow("interval blank before") << "interval" << " 10 min" << pullDown << 0 << "" << "";
        QTest::newRow("interval with blanks") << "interval" << "  5   min " << pullDown << 0 << "" << "";
        QTest::newRow("interval 1min") << "interval" << "1min" << pullDown << 0 << "" << "";
        QTest::newRow("interval 10min") << "interval" << "10min" << pullDown << 0 << "" << "";
        QTest::newRow("interval 1hour") << "interval" << " 1hour " << pullDown << 0 << "" << "";
        QTest::newRow("interval 2hours") << "interval" << " 2hours" << pullDown << 0 << "" << "";
        QTest::newRow("interval 1day") << "interval" << "1day" << pullDown << 0 << "" << "";
        QTest::newRow("interval 30sec") << "interval" << "30sec" << pullDown << 0 << "" << "";
        QTest::newRow("interval 1minute") << "interval" << "1minute" << pullDown << 0 << "" << "";
        QTest::newRow("interval min1") << "interval" << "min1" << pullDown << 0 << "" << "";
        QTest::newRow("interval other words") << "interval" << " 1 minute" << pullDown << 0 << "" << "";
        QTest::newRow("interval other case") << "interval" << " 1 Hour" << pullDown << 0 << "" << "";
        QTest::newRow("interval empty") << "interval" << "" << pullDown << 0 << "" << "";
        const QString pullDash = QStringLiteral("Choose a setting from the pull-down");
        // Warning intervals report "pull-down" with a hyphen, unlike the periodic interval; " 7
        // days" is 7 × 86400 = 604800 seconds.
        QTest::newRow("warning 7 days") << "warning" << " 7 days" << "" << 0 << "SyncWarningInterval" << "604800";
        QTest::newRow("warning 14 days") << "warning" << "14 days" << "" << 0 << "SyncWarningInterval" << "1209600";
        QTest::newRow("warning 7 days unpadded") << "warning" << "7 days" << pullDash << 0 << "" << "";
        QTest::newRow("warning 14days") << "warning" << "14days" << pullDash << 0 << "" << "";
        QTest::newRow("warning 14 days blank after") << "warning" << "14 days " << pullDash << 0 << "" << "";
        QTest::newRow("warning other words") << "warning" << "7 dais" << pullDash << 0 << "" << "";

        // The minimum time change and the logging limit fail with the tab
        // in front left as it was (the dialog opens on the Clients tab).
        const QString between = QStringLiteral("Enter a number between 0 and 1,000,000");
        QTest::newRow("threshold abc") << "threshold" << "abc" << between << 5 << "" << "";
        // 3000000000 exceeds the largest 32-bit signed value, 2147483647, so it is refused just as
        // letters are.
        QTest::newRow("threshold beyond 32 bits") << "threshold" << "3000000000" << between << 5 << "" << "";
        // The range the message names is not held to.
        QTest::newRow("threshold -5") << "threshold" << "-5" << "" << 0 << "SetMinThreshold" << "-5";
        QTest::newRow("threshold 5,000,000") << "threshold" << "5000000" << "" << 0 << "SetMinThreshold" << "5000000";
        QTest::newRow("threshold 0") << "threshold" << "0" << "" << 0 << "SetMinThreshold" << "0";
        QTest::newRow("threshold 1,000,000") << "threshold" << "1000000" << "" << 0 << "SetMinThreshold" << "1000000";

        // The data-point list takes 2 to 36: 0 and 1 get the plain message and 37 the "Exceeds
        // maximum" one.
        QTest::newRow("points 1") << "points" << "1" << pullDown << 4 << "" << "";
        QTest::newRow("points 0") << "points" << "0" << pullDown << 4 << "" << "";
        QTest::newRow("points 37") << "points" << "37" << "Exceeds maximum. Choose a setting from the pull down" << 4
                                   << "" << "";
        QTest::newRow("points 2") << "points" << "2" << "" << 4 << "SyncDataPoints" << "2";
        QTest::newRow("points 36") << "points" << "36" << "" << 4 << "SyncDataPoints" << "36";
        // "12abc" passes and is stored as 12, so only the leading number is read.
        QTest::newRow("points 12abc") << "points" << "12abc" << "" << 4 << "SyncDataPoints" << "12";

        const QString noFile = QStringLiteral("No  file selected - select a file or enter a new file name");
        const QString folder =
            QStringLiteral("The name given is a folder, not a file - select a file or enter a new file name");
        const QString noDirectory = QStringLiteral("WARNING: The log file directory specified does not exist!");
        QTest::newRow("sync log empty") << "synclog" << "" << noFile << 3 << "" << "";
        // "<home>" is replaced by the program's home folder in the test function; a bare folder,
        // with or without a trailing slash, gets the folder message.
        QTest::newRow("sync log folder") << "synclog" << "<home>" << folder << 3 << "" << "";
        // A file inside a folder that does not exist is refused with the warning text and keeps
        // the dialog open on the logging tab.
        QTest::newRow("sync log no folder") << "synclog" << "<home>/none/log.txt" << noDirectory << 3 << "" << "";
        QTest::newRow("sync log new") << "synclog" << "<home>/new.txt" << "" << 3 << "LoggingFileName"
                                      << "<home>/new.txt";
        QTest::newRow("action log empty") << "actionlog" << "" << noFile << 3 << "" << "";
        QTest::newRow("action log folder") << "actionlog" << "<home>/" << folder << 3 << "" << "";
        QTest::newRow("action log new") << "actionlog" << "<home>/act.txt" << "" << 3 << "LoggingActionFile"
                                        << "<home>/act.txt";

        QTest::newRow("limit empty") << "limit" << "" << "Threshold logging limit must be specified." << 5 << "" << "";
        // "12345" fails on its length of five characters, while "ab" fails as not being a number.
        QTest::newRow("limit 12345") << "limit" << "12345" << "Entry must be a number 1-4 digits long." << 5 << ""
                                     << "";
        QTest::newRow("limit ab") << "limit" << "ab" << "Entry must be a number 0-9999." << 5 << "" << "";
        // For passing rows the tab column is not read, so its number here changes nothing.
        QTest::newRow("limit 9999") << "limit" << "9999" << "" << 3 << "LoggingMaxSec" << "9999";
        // Any number of up to four characters is stored as its leading
        // number, rounded: below 0 and beyond 9999 too.
        QTest::newRow("limit -5") << "limit" << "-5" << "" << 3 << "LoggingMaxSec" << "-5";
        QTest::newRow("limit 0") << "limit" << "0" << "" << 3 << "LoggingMaxSec" << "0";
        QTest::newRow("limit 2.5") << "limit" << "2.5" << "" << 3 << "LoggingMaxSec" << "2";
        // "1e4" is read as 10000 and "2.5" gives 2, so exponents and fractions count as numbers;
        // "1,00" is stored as 1 under the United States locale set in the test.
        QTest::newRow("limit 1e4") << "limit" << "1e4" << "" << 3 << "LoggingMaxSec" << "10000";
        QTest::newRow("limit -1e4") << "limit" << "-1e4" << "" << 3 << "LoggingMaxSec" << "-10000";
        QTest::newRow("limit 1,00") << "limit" << "1,00" << "" << 3 << "LoggingMaxSec" << "1";
        // A number its 16 bits cannot hold is refused.
        QTest::newRow("limit 9e99") << "limit" << "9e99" << "Entry must be a number 0-9999." << 5 << "" << "";
        // -4e4 is -40000, below the 16-bit minimum of -32768, and 9e99 is far above 32767, so both
        // are refused with the number message.
        QTest::newRow("limit -4e4") << "limit" << "-4e4" << "Entry must be a number 0-9999." << 5 << "" << "";

        const QString useDefault = QStringLiteral("\r\nUse port 1001 as a default.");
        const QString portRange = QStringLiteral("Entry must be a number 1-65535.") + useDefault;
        // Each port message ends with the default hint after a CR-LF pair.
        QTest::newRow("port empty") << "port" << "" << QStringLiteral("TCP port number must be specified.") + useDefault
                                    << 5 << "" << "";
        QTest::newRow("port 0") << "port" << "0" << portRange << 5 << "" << "";
        QTest::newRow("port -5") << "port" << "-5" << portRange << 5 << "" << "";
        QTest::newRow("port 65536") << "port" << "65536" << portRange << 5 << "" << "";
        QTest::newRow("port 12ab") << "port" << "12ab" << portRange << 5 << "" << "";
        // "12ab" and "1.5" are refused, so unlike the data points the port takes neither a leading
        // number nor a fraction.
        QTest::newRow("port 1.5") << "port" << "1.5" << portRange << 5 << "" << "";
        QTest::newRow("port 1001") << "port" << "1001" << "" << 5 << "TCPPort" << "1001";
        QTest::newRow("port 10000") << "port" << "10000" << "" << 5 << "TCPPort" << "10000";
        QTest::newRow("port 65535") << "port" << "65535" << "" << 5 << "TCPPort" << "65535";

        QTest::newRow("client file empty") << "clientfile" << "" << noFile << 5 << "" << "";
        QTest::newRow("client file folder") << "clientfile" << "<home>" << folder << 5 << "" << "";
        QTest::newRow("client file new") << "clientfile" << "<home>/list.txt" << "" << 5 << "ClientFileName"
                                         << "<home>/list.txt";
        // An emptied domain entry passes without a box and leaves "TESTGROUP" stored.
        QTest::newRow("domain emptied") << "domain" << "" << "" << 5 << "DomainName" << "TESTGROUP";
        QTest::newRow("domain") << "domain" << "WORK" << "" << 5 << "DomainName" << "WORK";
    }

    void entriesAreCheckedInTheirOrder()
    {
        QFETCH(QString, field);
        QFETCH(QString, entry);
        QFETCH(QString, message);
        QFETCH(int, tab);
        QFETCH(QString, option);
        QFETCH(QString, storedText);
        const QString home = test::programHome();
        // "<home>" becomes the program's home folder in both the entry and the expected stored
        // text, so the paths compare equal.
        entry.replace(QStringLiteral("<home>"), home);
        storedText.replace(QStringLiteral("<home>"), home);

        // Numbers read with "," grouping the digits and "." before the fraction.
        LocaleProfile::setCurrent(LocaleProfile::fromLocale(QLocale(QLocale::English, QLocale::UnitedStates)));
        // The guard puts the locale back however the row ends, so later rows and tests read
        // numbers as before.
        const auto resetLocale = qScopeGuard([] { LocaleProfile::reset(); });
        test::OptionsFixture f;
        frmOptions& d = f.open(field == QLatin1String("port") ? 0 : 5); // another tab than the field's
        if (field == QLatin1String("interval"))
            d.cboTimedSetting[0]->setEditText(entry);
        else if (field == QLatin1String("warning"))
            d.cboTimedSetting[1]->setEditText(entry);
        else if (field == QLatin1String("threshold"))
            d.txtMinThreshold->setText(entry);
        else if (field == QLatin1String("points"))
            d.cboGraphDataPoints->setEditText(entry);
        else if (field == QLatin1String("synclog"))
            d.txtLogFileName[0]->setText(entry);
        else if (field == QLatin1String("actionlog"))
            d.txtLogFileName[1]->setText(entry);
        else if (field == QLatin1String("limit"))
            d.txtlogMaxSec->setText(entry);
        else if (field == QLatin1String("port"))
            d.txtTCPPort->setText(entry);
        else if (field == QLatin1String("clientfile"))
            d.txtLogFileName[2]->setText(entry);
        else if (field == QLatin1String("domain"))
            d.txtDomain->setText(entry);
        d.cmdOK->click();

        // A passing row expects no box, a closed dialog and the same text in the store and in the
        // in-memory option, read through optionText.
        if (message.isEmpty()) {
            QVERIFY2(f.boxes.shown.isEmpty(), qPrintable(f.boxTexts().join(QLatin1Char('|'))));
            QVERIFY(!d.isVisible());
            QCOMPARE(stored(option), storedText);
            QCOMPARE(optionText(data::gOptions().value(option)), storedText);
            return;
        }
        // A failing row expects exactly its one message, the dialog still open and the failing
        // field's tab in front.
        QCOMPARE(f.boxTexts(), QStringList{message});
        QVERIFY(d.isVisible());
        QCOMPARE(d.tabOptions->currentIndex(), tab);
        // Nothing reached the program or the store.
        QCOMPARE(stored(QStringLiteral("TCPPort")), QStringLiteral("1001"));
        QVERIFY(!data::gOptions().Changed());
        const MessageRequest& box = f.boxes.shown.first();
        if (field == QLatin1String("threshold")) {
            // The threshold's box has icon 0 and the program's name as its title, unlike the
            // exclamation boxes titled "Error" of the other fields.
            QCOMPARE(box.icon(), 0);
            QCOMPARE(box.title, QStringLiteral("Rallion"));
        } else {
            QCOMPARE(box.icon(), mb::Exclamation);
            QCOMPARE(box.title, QStringLiteral("Error"));
            // The logging limit's boxes carry the help of the tab in front.
            QCOMPARE(box.helpContext, field == QLatin1String("limit") ? 110 + tab + 1 : 110);
        }
    }

    // Dropping a list down, or pressing a key in the minimum time change,
    // counts as an edit: OK then checks the entries (a port out of range
    // here, put in without the box telling anyone).
    void droppingAListDownIsAnEdit_data()
    {
        QTest::addColumn<QString>("touched");
        QTest::addColumn<bool>("graphs");
        // With nothing touched, OK closes at once: the port was set with signals blocked and so
        // never counted as an edit.
        QTest::newRow("nothing") << "" << false;
        QTest::newRow("interval list") << "interval" << false;
        QTest::newRow("warning list") << "warning" << false;
        // Only the data-point list raises bResetGraphs once OK goes through.
        QTest::newRow("data-point list") << "points" << true;
        QTest::newRow("arrow key in the minimum time change") << "threshold" << false;
    }
    void droppingAListDownIsAnEdit()
    {
        QFETCH(QString, touched);
        QFETCH(bool, graphs);
        test::OptionsFixture f;
        frmOptions& d = f.open(touched == QLatin1String("points") ? 4 : 0);
        {
            // The blocker stops txtTCPPort's signals while "99999" goes in, so the text changes
            // without the dialog seeing an edit.
            const QSignalBlocker quiet(d.txtTCPPort);
            d.txtTCPPort->setText(QStringLiteral("99999"));
        }
        const auto dropDown = [](QComboBox* c) {
            c->showPopup();
            // QTRY_VERIFY polls until the popup's view is shown, since the popup may appear only
            // after events are processed.
            QTRY_VERIFY(c->view()->isVisible());
            c->hidePopup();
        };
        // A Left arrow key in the minimum time change is enough to count as an edit, like dropping
        // a list down.
        if (touched == QLatin1String("interval"))
            dropDown(d.cboTimedSetting[0]);
        else if (touched == QLatin1String("warning"))
            dropDown(d.cboTimedSetting[1]);
        else if (touched == QLatin1String("points"))
            dropDown(d.cboGraphDataPoints);
        else if (touched == QLatin1String("threshold"))
            QTest::keyClick(d.txtMinThreshold, Qt::Key_Left);
        d.cmdOK->click();
        if (touched.isEmpty()) {
            QVERIFY(!d.isVisible());
            return;
        }
        // Any touched control makes OK run the checks, and the out-of-range 99999 yields exactly
        // one box.
        QCOMPARE(f.boxes.shown.size(), 1);
        QVERIFY(d.isVisible());
        if (graphs) {
            // Corrected, OK goes through and the graphs are made again.
            d.txtTCPPort->setText(QStringLiteral("1001"));
            d.cmdOK->click();
            QVERIFY(!d.isVisible());
            QVERIFY(f.main.bResetGraphs);
        }
    }

    void aCorrectedEntryPassesOnTheNextOk()
    {
        test::OptionsFixture f;
        frmOptions& d = f.open();
        d.txtTCPPort->setText(QStringLiteral("99999"));
        // The threshold 750, edited together with the bad port, must survive the failed OK and be
        // stored by the second one.
        d.txtMinThreshold->setText(QStringLiteral("750"));
        d.cmdOK->click();
        QVERIFY(d.isVisible());
        // The dialog opened on tab 0; the failed port check brings the port's tab 5 to the front.
        QCOMPARE(d.tabOptions->currentIndex(), 5);
        d.txtTCPPort->setText(QStringLiteral("54321"));
        d.cmdOK->click();
        QVERIFY(!d.isVisible());
        QCOMPARE(stored(QStringLiteral("TCPPort")), QStringLiteral("54321"));
        QCOMPARE(stored(QStringLiteral("SetMinThreshold")), QStringLiteral("750"));
    }

    void logChecksFollowTheLoggingSwitch()
    {
        test::OptionsFixture f;
        frmOptions& d = f.open(3);
        d.optLogging[0]->click();
        d.txtLogFileName[0]->clear();  // logging off: the empty name is taken
        d.cmdOK->click();
        QVERIFY(!d.isVisible());
        QCOMPARE(stored(QStringLiteral("LoggingFileName")), QString());
        // Logging off is stored as LoggingOn "False" and LoggingMode "0".
        QCOMPARE(stored(QStringLiteral("LoggingOn")), QStringLiteral("False"));
        QCOMPARE(stored(QStringLiteral("LoggingMode")), QStringLiteral("0"));

        frmOptions& again = f.open(3);
        again.txtLogFileName[1]->clear();  // the action log is checked all the same
        again.cmdOK->click();
        QVERIFY(again.isVisible());
        QCOMPARE(f.lastBox(), QStringLiteral("No  file selected - select a file or enter a new file name"));

        // The limit is checked only while its box is on, unless something is typed.
        frmOptions& third = f.open(3);
        // Clicking chkLog[3] turns the limit's box off; with nothing typed, the emptied limit goes
        // unchecked and the stored limit stays at 30 from the reset state.
        third.chkLog[3]->click();
        third.txtlogMaxSec->clear();
        third.cmdOK->click();
        QVERIFY(!third.isVisible());
        QCOMPARE(stored(QStringLiteral("LoggingMaxSec")), QStringLiteral("30"));
    }

    void readOnlyFileIsAWarningOnly()
    {
        test::OptionsFixture f;
        const QString path = test::beside(QStringLiteral("readonly.txt"));
        // An empty file made readable by its owner only; the dialog warns about it but still
        // closes and stores the path.
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        QVERIFY(file.setPermissions(QFileDevice::ReadOwner));
        frmOptions& d = f.open();
        d.txtLogFileName[1]->setText(path);
        d.cmdOK->click();
        QCOMPARE(f.boxTexts(), QStringList{QStringLiteral("Warning! The file selected is not a normal file: it is either  "
                                                          "Read Only, a System  file or a Directory")});
        QVERIFY(!d.isVisible());
        QCOMPARE(stored(QStringLiteral("LoggingActionFile")), path);
    }

    void graphValuesBecomeTheirDigits_data()
    {
        QTest::addColumn<QList<int>>("boxes");
        QTest::addColumn<QString>("digits");
        // Boxes 0 to 9 stand for their digits and box 10 for "A"; the stored text lists the ticked
        // boxes in box order, so ticking 9 and then 1 gives "19".
        QTest::newRow("0 3 A") << QList<int>{0, 3, 10} << "03A";
        QTest::newRow("none") << QList<int>{} << "";
        QTest::newRow("9 and 1") << QList<int>{9, 1} << "19";
    }
    void graphValuesBecomeTheirDigits()
    {
        QFETCH(QList<int>, boxes);
        QFETCH(QString, digits);
        test::OptionsFixture f;
        data::gOptions().setGraphOn(true);
        data::gOptions().setGraphAutoSelect(false);
        frmOptions& d = f.open(4);
        d.chkGraphClient[0]->click(); // "0" was checked: now none is
        for (int i : boxes)
            d.chkGraphClient[i]->click();
        d.cmdOK->click();
        QCOMPARE(stored(QStringLiteral("GraphClientOpts")), digits);
    }

    // ---- the interval texts ------------------------------------------------

    void intervalTextsAndSeconds()
    {
        // Conversion needs the padded text: " 1 hour" is 3600 seconds but "1 hour" gives 0, and 45
        // seconds, named by no list item, gives an empty text.
        QCOMPARE(frmOptions::TmeStrgtoSec(QStringLiteral(" 1 hour")), 3600);
        QCOMPARE(frmOptions::TmeStrgtoSec(QStringLiteral("1 hour")), 0);
        QCOMPARE(frmOptions::SectoTmeStrg(172800), QStringLiteral(" 2 days"));
        QCOMPARE(frmOptions::SectoTmeStrg(45), QString());
        QCOMPARE(frmOptions::TmeStrgtoSec(QStringLiteral(" 7 days")), 604800);
        QCOMPARE(frmOptions::TmeStrgtoSec(QStringLiteral("14 days")), 1209600);
        // Every item of both lists converts to seconds and back.
        for (const QString& t : frmOptions::periodicIntervals() + frmOptions::warningIntervals()) {
            QVERIFY2(frmOptions::TmeStrgtoSec(t) > 0, qPrintable(t));
            QCOMPARE(frmOptions::SectoTmeStrg(frmOptions::TmeStrgtoSec(t)), t);
        }
    }
};

// The template arguments name the test class and the application type that runTests uses for this
// test run.
int main(int argc, char** argv) { return rln::test::runTests<OptionsDialogTest, WindowApplication>(argc, argv); }

#include "tst_optionsdialog.moc"
