// The Service tab of the options dialog against RLNsrvc: its status with
// colour and captions, registration with its messages and the options it
// hands the service, Start, Pause, Continue and Stop with the hourglass that
// lasts until the refresh, the five-second refresh once the tab was shown,
// and the help texts of its buttons.
#include "data/globals.h"
#include "data/options.h"
#include "data/registry.h"
#include "data/settingsstore.h"
#include "dialogs/optionsdialog.h"
#include "dialogs/servicecalls.h"
#include "dialogs/servicetab.h"
#include "platform/folders.h"
#include "platform/service.h"
#include "support/consoleservice.h"
#include "support/heldprocess.h"
#include "support/recorders.h"
#include "support/testmain.h"
#include "support/testpaths.h"
#include "views/windowapplication.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

using namespace rln;
namespace svc = rln::platform::service;

namespace {

const QColor kGreen(0, 255, 0);
const QColor kYellow(255, 255, 128);
const QColor kLightRed(255, 192, 192);
const QColor kGrey(128, 128, 128);

QColor statusColour(const ServiceTab& tab) { return tab.lblSvcStatus->palette().color(QPalette::Window); }

// The tab in a dialog with the status bar its help texts go to.
struct TabWindow {
    QDialog dialog;
    QStatusBar* pnlStatus = nullptr;
    ServiceTab* tab = nullptr;
    TabWindow()
    {
        auto* layout = new QVBoxLayout(&dialog);
        tab = new ServiceTab(&dialog);
        pnlStatus = new QStatusBar(&dialog);
        pnlStatus->setObjectName(QStringLiteral("pnlStatus"));
        layout->addWidget(tab);
        layout->addWidget(pnlStatus);
    }
};

// RLNsrvc linked beside the console, registered, with a module's store.
bool registerModuleService()
{
    return test::linkServiceProgram() && ServiceCreate(kServiceName, platform::besideProgram(kServiceName))
        && test::prepareModuleStore() != 0;
}

} // namespace

class ServiceTabTest : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        test::freshConsole();
    }
    void cleanup() { test::killService(); }

    void fromUnregisteredToRegistered()
    {
        test::RecordingPresenter user;
        TabWindow w;
        w.dialog.show();
        ServiceTab& tab = *w.tab;
        // Shown: the status is asked for and refreshed from then on.
        QCOMPARE(tab.lblSvcStatus->text(), QStringLiteral("Could not open Service"));
        QCOMPARE(statusColour(tab), kGrey);
        QCOMPARE(tab.cmdSvcRegister->text(), QStringLiteral("Register"));
        QCOMPARE(tab.cmdSvcPause->text(), QStringLiteral("Pause"));
        QVERIFY(tab.TimerSvc->isActive());
        QCOMPARE(tab.TimerSvc->interval(), 5000);
        QCOMPARE(tab.lblSvcName->text(), QStringLiteral("RLNsrvc"));
        QCOMPARE(tab.lblSvcNote->text(),
                 QStringLiteral("Control of the RLNsrvc service can also be done with systemctl where systemd "
                                "runs it"));

        // No program beside the console: the failure message, and the options
        // reach the shared store all the same.
        data::gOptions().setTCPPort(4321);
        tab.cmdSvcRegister->click();
        QCOMPARE(user.shown.size(), 1);
        QCOMPARE(user.shown[0].text, QStringLiteral("The Rallion Service failed to register.\r\n"
                                                     "Contact the system administrator for assistance."));
        QCOMPARE(user.shown[0].title, QStringLiteral("Rallion"));
        QCOMPARE(user.shown[0].buttons(), mb::OKOnly);
        QVERIFY(!svc::readRegistration(kServiceName));
        QCOMPARE(GetSetting(kServiceName, QStringLiteral("Options"), QStringLiteral("TCPPort")), QStringLiteral("4321"));
        QCOMPARE(GetSetting(kServiceName, QStringLiteral("Options"), QStringLiteral("Changed")), QStringLiteral("True"));

        QVERIFY(test::linkServiceProgram());
        tab.cmdSvcRegister->click();
        QCOMPARE(user.shown.size(), 2);
        // What happened on this system, and where the service keeps its files.
        QCOMPARE(user.shown[1].text, QStringLiteral("The Veltrim Service has been submitted for registration.\r\n"
                                                    "Its registration record is ")
                     + platform::programFolder()
                     + QStringLiteral("/RLNsrvc.svc; nothing starts it at boot: start it with Start.\r\nIts files are in ")
                     + platform::programFolder() + QLatin1Char('.'));
        QVERIFY(!user.shown[1].text.contains(QStringLiteral("NT Service Manager")));
        QCOMPARE(svc::readRegistration(kServiceName)->program, platform::besideProgram(kServiceName));
        tab.cmdSvcStatus->click();
        QCOMPARE(tab.lblSvcStatus->text(), QStringLiteral("Stopped"));
        QCOMPARE(statusColour(tab), kLightRed);
        QCOMPARE(tab.cmdSvcRegister->text(), QStringLiteral("Re-register"));
    }

    // The service program is the RLNsrvc of the program folder, which is the
    // folder RALLION_HOME names when it is set: Register does not take one
    // that lies beside the console's program instead. The console here is
    // a copy of this test program in a folder of its own with RLNsrvc beside
    // it, run on this test alone with RALLION_HOME set (as every test sets it).
    void registerTakesTheServiceOfTheProgramFolder()
    {
        if (qEnvironmentVariableIsSet("RLN_CONSOLE_COPY")) {
            const QString beside = QCoreApplication::applicationDirPath() + QStringLiteral("/RLNsrvc");
            QVERIFY(QFileInfo(beside).isExecutable());
            QVERIFY(!qEnvironmentVariableIsEmpty("RALLION_HOME"));
            QVERIFY(platform::programFolder() != QCoreApplication::applicationDirPath());
            test::RecordingPresenter user;
            TabWindow w;
            w.dialog.show();
            w.tab->cmdSvcRegister->click();
            QCOMPARE(user.shown.size(), 1);
            QCOMPARE(user.shown[0].text, QStringLiteral("The Rallion Service failed to register.\r\n"
                                                         "Contact the system administrator for assistance."));
            QVERIFY(!svc::readRegistration(kServiceName));
            QVERIFY(test::linkServiceProgram());
            w.tab->cmdSvcRegister->click();
            QCOMPARE(user.shown.size(), 2);
            QVERIFY2(user.shown[1].text.startsWith(QStringLiteral("The Veltrim Service has been submitted for registration.")),
                     qPrintable(user.shown[1].text));
            QCOMPARE(svc::readRegistration(kServiceName)->program, platform::besideProgram(kServiceName));
            return;
        }
        const QString folder = test::tempRoot() + QStringLiteral("/console");
        QVERIFY(QDir().mkpath(folder));
        const QString copy = folder + QLatin1Char('/') + QFileInfo(QCoreApplication::applicationFilePath()).fileName();
        QVERIFY(QFile::copy(QCoreApplication::applicationFilePath(), copy));
        QVERIFY(QFile::setPermissions(copy, QFile::permissions(copy) | QFile::ExeOwner));
        QVERIFY(QFile::link(rln::test::givenPath("RLN_SERVICE_PROGRAM"), folder + QStringLiteral("/RLNsrvc")));
        QProcess console;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("RLN_CONSOLE_COPY"), QStringLiteral("1"));
        console.setProcessEnvironment(env);
        console.setProcessChannelMode(QProcess::MergedChannels);
        console.start(copy, {QStringLiteral("registerTakesTheServiceOfTheProgramFolder")});
        QVERIFY(console.waitForFinished(180000));
        const QString out = QString::fromLocal8Bit(console.readAll());
        QVERIFY2(console.exitStatus() == QProcess::NormalExit && console.exitCode() == 0, qPrintable(out));
        QVERIFY2(out.contains(QStringLiteral("PASS   : ServiceTabTest::registerTakesTheServiceOfTheProgramFolder()")),
                 qPrintable(out));
    }

    // "Ad&vanced" is on the tab and does nothing: no message, no change of
    // the status, the captions or the registration.
    void advancedDoesNothing()
    {
        test::RecordingPresenter user;
        TabWindow w;
        w.dialog.show();
        ServiceTab& tab = *w.tab;
        QPushButton* advanced = tab.findChild<QPushButton*>(QStringLiteral("cmdSvcOpt"));
        QVERIFY(advanced);
        QCOMPARE(advanced->text(), QStringLiteral("Ad&vanced"));
        QVERIFY(advanced->isVisibleTo(&w.dialog));
        QVERIFY(advanced->isEnabled());
        const QString status = tab.lblSvcStatus->text();
        advanced->click();
        QVERIFY(user.shown.isEmpty());
        QCOMPARE(tab.lblSvcStatus->text(), status);
        QCOMPARE(tab.cmdSvcRegister->text(), QStringLiteral("Register"));
        QVERIFY(!svc::readRegistration(kServiceName));
    }

    void startPauseContinueStop()
    {
        QVERIFY(registerModuleService());
        TabWindow w;
        w.dialog.show();
        ServiceTab& tab = *w.tab;
        QCOMPARE(tab.lblSvcStatus->text(), QStringLiteral("Stopped"));

        test::startedByTheConsole([&] {
            tab.cmdSvcStart->click();
            return QString();
        });
        QCOMPARE(tab.lblSvcStatus->text(), QStringLiteral("OK"));
        QCOMPARE(statusColour(tab), kGreen);
        // The hourglass lasts until the refresh.
        QCOMPARE(w.dialog.cursor().shape(), Qt::WaitCursor);
        QVERIFY(test::waitUntil([&] {
            tab.TimerSvc_Timer();
            return tab.lblSvcStatus->text() == QLatin1String("Running");
        }, 10000));
        QCOMPARE(w.dialog.cursor().shape(), Qt::ArrowCursor);
        QCOMPARE(statusColour(tab), kGreen);

        tab.cmdSvcPause->click();
        QCOMPARE(tab.lblSvcStatus->text(), QStringLiteral("OK"));
        QCOMPARE(statusColour(tab), kYellow);
        QCOMPARE(tab.cmdSvcPause->text(), QStringLiteral("Pause")); // until the refresh
        tab.TimerSvc_Timer();
        QCOMPARE(tab.lblSvcStatus->text(), QStringLiteral("Paused"));
        QCOMPARE(statusColour(tab), kYellow);
        QCOMPARE(tab.cmdSvcPause->text(), QStringLiteral("Continue"));

        // Start continues a paused service.
        tab.cmdSvcStart->click();
        QCOMPARE(tab.lblSvcStatus->text(), QStringLiteral("OK"));
        QCOMPARE(statusColour(tab), kGreen);
        tab.TimerSvc_Timer();
        QCOMPARE(tab.lblSvcStatus->text(), QStringLiteral("Running"));
        QCOMPARE(tab.cmdSvcPause->text(), QStringLiteral("Pause"));

        // So does the pause button while it reads "Continue".
        tab.cmdSvcPause->click();
        tab.TimerSvc_Timer();
        QCOMPARE(tab.cmdSvcPause->text(), QStringLiteral("Continue"));
        tab.cmdSvcPause->click();
        QCOMPARE(statusColour(tab), kGreen);
        tab.TimerSvc_Timer();
        QCOMPARE(tab.lblSvcStatus->text(), QStringLiteral("Running"));

        tab.cmdSvcStop->click();
        QCOMPARE(tab.lblSvcStatus->text(), QStringLiteral("OK"));
        QCOMPARE(statusColour(tab), kLightRed);
        QVERIFY(test::waitUntil([&] {
            tab.TimerSvc_Timer();
            return tab.lblSvcStatus->text() == QLatin1String("Stopped");
        }, 5000));
        tab.cmdSvcStop->click();
        QCOMPARE(tab.lblSvcStatus->text(), QStringLiteral("Failed to Stop"));
        QCOMPARE(statusColour(tab), kGrey);
        QCOMPARE(w.dialog.cursor().shape(), Qt::WaitCursor);
        // Still registered: the register button keeps its caption.
        tab.TimerSvc_Timer();
        QCOMPARE(tab.cmdSvcRegister->text(), QStringLiteral("Re-register"));
    }

    // Pause clicked while a busy machine holds RLNsrvc for a few seconds:
    // the tab waits for the service's answer and shows the pause it made,
    // not "Failed to Pause" for a service that pauses a moment later.
    void pauseOfAHeldServiceSucceeds()
    {
        QVERIFY(registerModuleService());
        TabWindow w;
        w.dialog.show();
        ServiceTab& tab = *w.tab;
        test::startedByTheConsole([&] {
            tab.cmdSvcStart->click();
            return QString();
        });
        QVERIFY(test::waitUntil([&] {
            tab.TimerSvc_Timer();
            return tab.lblSvcStatus->text() == QLatin1String("Running");
        }, 10000));

        {
            test::HeldProcess held(svc::runningPid(kServiceName));
            QVERIFY(held.stoppedWithin(10000));
            held.releaseAfter(3000);
            tab.cmdSvcPause->click();
        }
        QCOMPARE(tab.lblSvcStatus->text(), QStringLiteral("OK"));
        QCOMPARE(statusColour(tab), kYellow);
        tab.TimerSvc_Timer();
        QCOMPARE(tab.lblSvcStatus->text(), QStringLiteral("Paused"));
        QVERIFY(test::serviceTrace().contains(QStringLiteral("Got PauseService Signal")));
    }

    void helpTextsFollowTheCaptions_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<bool>("registered");
        QTest::addColumn<QString>("text");
        QTest::newRow("register") << "cmdSvcRegister" << false
                                  << "Registers the Synclane service: writes its registration record and, where "
                                     "systemd runs it, enables its unit";
        QTest::newRow("re-register") << "cmdSvcRegister" << true
                                     << "Re-registers the Synclane service: writes its registration record and, "
                                        "where systemd runs it, enables its unit";
        QTest::newRow("stop") << "cmdSvcStop" << false << "Stop the RLNsrvc service";
        QTest::newRow("pause") << "cmdSvcPause" << false << "Suspend the RLNsrvc service";
        QTest::newRow("start") << "cmdSvcStart" << false << "Start the RLNsrvc service";
        QTest::newRow("status") << "cmdSvcStatus" << false << "Check if the RLNsrvc service is running";
    }
    void helpTextsFollowTheCaptions()
    {
        QFETCH(QString, button);
        QFETCH(bool, registered);
        QFETCH(QString, text);
        if (registered)
            QVERIFY(ServiceCreate(kServiceName, QStringLiteral("/bin/true")));
        TabWindow w;
        QSignalSpy help(w.tab, &ServiceTab::statusHelp);
        w.dialog.show();
        QVERIFY(QTest::qWaitForWindowActive(&w.dialog));
        auto* b = w.tab->findChild<QPushButton*>(button);
        QVERIFY(b);
        b->setFocus(Qt::TabFocusReason);
        QTRY_COMPARE(w.pnlStatus->currentMessage(), text);
        QCOMPARE(help.last().at(0).toString(), text);
    }

    // In the options dialog the tab asks for the status when it is selected.
    void optionsDialogAsksWhenTheTabIsSelected()
    {
        frmOptions options;
        options.InitTab = 0;
        options.show();
        auto* tab = options.findChild<ServiceTab*>();
        QVERIFY(tab);
        QVERIFY(!tab->TimerSvc->isActive());
        QCOMPARE(tab->lblSvcStatus->text(), QString());
        options.tabOptions->setCurrentIndex(6);
        QCOMPARE(tab->lblSvcStatus->text(), QStringLiteral("Could not open Service"));
        QVERIFY(tab->TimerSvc->isActive());
        // It keeps refreshing behind another tab.
        options.tabOptions->setCurrentIndex(1);
        QVERIFY(ServiceCreate(kServiceName, QStringLiteral("/bin/true")));
        tab->TimerSvc_Timer();
        QCOMPARE(tab->lblSvcStatus->text(), QStringLiteral("Stopped"));
    }
};

int main(int argc, char** argv) { return rln::test::runTests<ServiceTabTest, WindowApplication>(argc, argv); }

#include "tst_servicetab.moc"
