// The control panel shows what will run: after a function window stored its
// own function on closing, the panel shows that function (and the graphs
// chosen by function are its graphs) and a timed run sends it; a refill of
// the client box (a module's heartbeat while the schedule waits for its
// event) keeps the client the box showed.
#include "consolefixture.h"

#include "data/prompt.h"
#include "dialogs/functiondialogs.h"
#include "engine/lastresults.h"
#include "support/fakemodule.h"
#include "support/ports.h"
#include "support/testmain.h"
#include "views/graphwindows.h"
#include "views/windowapplication.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QMdiSubWindow>
#include <QRadioButton>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>

using namespace rln;

namespace {

// Every ping of a function window is answered, without sending one.
void answerPings()
{
    FunctionDialog::setPinger([](const QString&, CaptionControl& status, CaptionControl&) {
        status.setCaption(QStringLiteral("OK Trip time: 1 msec"));
        return PingOutcome::Answered;
    });
}

// The index of the function button the panel shows chosen, or -1.
int chosenFunction(const frmMDIMain& w)
{
    for (int i = 0; i < w.optCntrlFuncButtons.size(); ++i)
        if (w.optCntrlFuncButtons[i]->isChecked())
            return i;
    return -1;
}

} // namespace

class PanelDisplayTest : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        test::resetState();
        console::resetGlobals();
        QFile::remove(settingsFilePath(QStringLiteral("Rallion")));
        QFile::remove(settingsFilePath(QStringLiteral("RLNsrvc")));
        answerPings();
    }
    void cleanup()
    {
        FunctionDialog::setPinger(nullptr);
        test::resetState();
    }

    // The operator sets up a Once run as a forced setting; its dialog,
    // closed, leaves the time check as the function (the dialog's own).
    // The panel shows the time check, in the Next frame while the run
    // waits, and the run is a time check: its request is the one that
    // reaches the module.
    void aOnceRunRunsTheFunctionThePanelShows()
    {
        const quint16 port = test::commonModulePort({1, 2});
        QVERIFY(port != 0);
        test::FakeModule module;
        QVERIFY(module.listenTcp(QHostAddress(test::loopback(2)), port));
        module.script = [](const QByteArray& request) {
            return test::ModuleReply::answer(test::moduleTimeLine(request.left(1) == "T" ? "OK-T " : "OK-F ", 0));
        };
        test::writeClientList({{QStringLiteral("m2"), test::loopback(2), 1, QString()}});
        test::ConsoleFixture f;
        COptions o = test::returningUserOptions();
        o.setTCPPort(port);
        o.setClientStart(test::loopback(2));
        o.setControlFunction(QStringLiteral("P"));
        frmMDIMain& w = f.open(o);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QTRY_VERIFY(w.activationCount() >= 1);

        w.optCntrlFuncButtons[3]->click();
        QWidget* dialog = w.actionForm();
        QVERIFY(qobject_cast<frmTimeChk*>(dialog));
        QCOMPARE(data::gOptions().ControlFunction(), QStringLiteral("F"));
        w.subWindowOf(dialog)->close();
        QTRY_COMPARE(chosenFunction(w), 1);
        QCOMPARE(data::gOptions().ControlFunction(), QStringLiteral("T"));
        QCOMPARE(w.functionImage(), QStringLiteral("CheckTime"));

        // The Once mode, its time entry cancelled: the stored time, a few
        // seconds from now, stands. The panel is read while the run waits.
        data::gOptions().setSyncNextTime(now() + 5.0 / 86400.0);
        QString frame;
        int chosenWhileWaiting = -2;
        QTimer look;
        look.setInterval(20);
        connect(&look, &QTimer::timeout, &w, [&] {
            if (engine::gTimeObj().runningWaits() == 0 || !frame.isEmpty())
                return;
            frame = w.frameCommand->title();
            chosenWhileWaiting = chosenFunction(w);
        });
        look.start();
        w.optSettingButtons[3]->click();
        look.stop();

        QCOMPARE(f.modalTitles, QStringList{QStringLiteral("Enter Time")});
        QCOMPARE(frame, QStringLiteral("Next"));
        QCOMPARE(chosenWhileWaiting, 1);
        QTRY_COMPARE_WITH_TIMEOUT(module.requests.size(), 1, 10000);
        QVERIFY2(module.requests.first().startsWith("T+"), module.requests.first().constData());
        QTRY_COMPARE(engine::gLastTimeResult().sKey(), test::loopback(2));
        QCOMPARE(chosenFunction(w), 1);
    }

    // With graphs chosen by function, the graphs follow the function a
    // dialog stored: the time check's, once the time setting's dialog closed.
    void graphsChosenByFunctionFollowTheStoredFunction()
    {
        test::writeClientList({{QStringLiteral("m2"), test::loopback(2), 1, QString()}});
        test::ConsoleFixture f;
        COptions o = test::returningUserOptions();
        o.setGraphOn(true);
        o.setGraphAutoSelect(true);
        o.setControlFunction(QStringLiteral("P"));
        frmMDIMain& w = f.open(o);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        const auto graphFields = [&w] {
            QStringList fields;
            for (QWidget* child : w.childForms())
                if (auto* graph = qobject_cast<frmGphClients*>(child))
                    fields << graph->sDataField;
            fields.sort();
            return fields;
        };

        w.optCntrlFuncButtons[2]->click();
        QCOMPARE(graphFields(), (QStringList{QStringLiteral("uAccuracy"), QStringLiteral("uLastSettingDiff")}));
        w.subWindowOf(w.actionForm())->close();

        QTRY_COMPARE(chosenFunction(w), 1);
        QCOMPARE(graphFields(), (QStringList{QStringLiteral("dLastChecked"), QStringLiteral("sglTimeDiffSec")}));
        QVERIFY(w.mnuviewGraphs->isChecked());
    }

    // What the Remote Command dialog sent is the current function: the panel
    // shows it, with the command as its argument, as soon as it is sent;
    // closing the dialog keeps it, and Start sends that command (not the
    // command function with the argument of the function chosen before).
    void thePanelAndStartFollowTheCommandADialogSent()
    {
        const quint16 port = test::commonModulePort({1, 2});
        QVERIFY(port != 0);
        test::FakeModule module;
        QVERIFY(module.listenTcp(QHostAddress(test::loopback(2)), port));
        module.script = [](const QByteArray&) { return test::ModuleReply::answer("done\r\nOK-C"); };
        test::writeClientList({{QStringLiteral("m2"), test::loopback(2), 1, QString()}});
        test::ConsoleFixture f;
        COptions o = test::returningUserOptions();
        o.setTCPPort(port);
        o.setClientStart(test::loopback(2));
        o.setControlFunction(QStringLiteral("P"));
        o.setControlFuncArgs(QStringLiteral("Pings clients"));
        frmMDIMain& w = f.open(o);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QTRY_VERIFY(w.activationCount() >= 1);
        QCOMPARE(chosenFunction(w), 7);

        w.cmdCmd_Click(4);
        auto* dialog = qobject_cast<frmRmtCmd*>(w.actionForm());
        QVERIFY(dialog);
        dialog->txtCommand->setText(QStringLiteral("hello"));
        dialog->cmdSend->click();
        QTRY_COMPARE(chosenFunction(w), 4);
        QCOMPARE(w.txtCommandBox->text(), QStringLiteral("hello"));
        QCOMPARE(w.functionImage(), QStringLiteral("Run"));
        QTRY_VERIFY_WITH_TIMEOUT(dialog->lblLog->text().startsWith(QStringLiteral("Success at ")), 15000);

        w.subWindowOf(dialog)->close();
        QTRY_VERIFY(!w.actionForm());
        QCOMPARE(chosenFunction(w), 4);
        QCOMPARE(w.txtCommandBox->text(), QStringLiteral("hello"));
        w.cboClientsBox->setCurrentText(test::loopback(2));
        w.cmdManual_Click();
        QTRY_COMPARE_WITH_TIMEOUT(module.requests.size(), 2, 15000);
        QCOMPARE(module.requests, (QList<QByteArray>{"C+hello", "C+hello"}));
    }

    // The shutdown chosen on the panel opens its dialog with nothing ticked;
    // Start on all clients then asks about, and sends, the exit request of
    // nothing ticked: "Windows" alone.
    void aShutdownWithNothingTickedSendsWindowsAlone()
    {
        const quint16 port = test::commonModulePort({1, 2, 3});
        QVERIFY(port != 0);
        test::FakeModule m2, m3;
        QVERIFY(m2.listenTcp(QHostAddress(test::loopback(2)), port));
        QVERIFY(m3.listenTcp(QHostAddress(test::loopback(3)), port));
        for (test::FakeModule* m : {&m2, &m3})
            m->script = [](const QByteArray&) { return test::ModuleReply::answer("OK-C"); };
        test::writeClientList({{QStringLiteral("m2"), test::loopback(2), 1, QString()},
                               {QStringLiteral("m3"), test::loopback(3), 1, QString()}});
        test::ConsoleFixture f;
        COptions o = test::returningUserOptions();
        o.setTCPPort(port);
        o.setControlFunction(QStringLiteral("P"));
        frmMDIMain& w = f.open(o);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QTRY_VERIFY(w.activationCount() >= 1);

        w.optCntrlFuncButtons[9]->click();
        auto* dialog = qobject_cast<frmShutdown*>(w.actionForm());
        QVERIFY(dialog);
        for (QCheckBox* box : dialog->chkExit)
            QVERIFY(!box || !box->isChecked());
        f.boxes.answers << mb::Yes;
        const qsizetype before = f.boxes.shown.size();
        w.cboClientsBox->setCurrentText(QStringLiteral("<all>"));
        w.cmdManual_Click();
        QCOMPARE(f.boxes.shown.size(), before + 1);
        const QString question = f.boxes.shown.last().text;
        QVERIFY2(question.contains(QStringLiteral("\"Windows\" to each of the 2 clients")), qPrintable(question));
        QTRY_COMPARE_WITH_TIMEOUT(m2.requests, QList<QByteArray>{"C+Windows"}, 15000);
        QTRY_COMPARE_WITH_TIMEOUT(m3.requests, QList<QByteArray>{"C+Windows"}, 15000);
    }

    // In the Sched mode the panel shows the event waited for, on its
    // client; a module's heartbeat meanwhile refills the client box, which
    // keeps that client (not the start client stored before).
    void aHeartbeatDuringSchedKeepsTheEventsClient()
    {
        const QString eventClient = test::loopback(12);
        const QString startClient = test::loopback(40);
        test::writeClientList({{QStringLiteral("twelve"), eventClient, 1, QString()},
                               {QStringLiteral("forty"), startClient, 1, QString()}});
        // Due two hours from now (or tomorrow at that time): the wait is long.
        const Date due = now();
        const QString file = platform::besideProgram(QStringLiteral("schedule.txt"));
        QFile out(file);
        QVERIFY(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(QStringLiteral("\"<all>\",#%1:%2:00#,\"%3\",\"Ping\",\"Pings clients\",#FALSE#\r\n")
                      .arg((due.hour() + 2) % 24, 2, 10, QLatin1Char('0'))
                      .arg(due.minute(), 2, 10, QLatin1Char('0'))
                      .arg(eventClient)
                      .toLatin1());
        out.close();
        test::ConsoleFixture f;
        COptions o = test::returningUserOptions();
        o.setScheduleFileName(file);
        o.setSettingMode(6);
        o.setClientStart(startClient);
        frmMDIMain& w = f.open(o);
        QCOMPARE(w.cboClientsBox->currentText(), startClient);
        {
            // The activation opens the heartbeat listener and shows the
            // event; the schedule's wait ends as soon as it runs.
            const test::WaitEnder ender;
            w.MDIForm_Activate();
        }
        QCOMPARE(w.cboClientsBox->currentText(), eventClient);
        QCOMPARE(chosenFunction(w), 7);

        QTcpSocket module;
        QVERIFY(module.bind(QHostAddress(eventClient), 0));
        module.connectToHost(QHostAddress(QHostAddress::LocalHost), quint16(o.TCPPort()));
        QVERIFY(module.waitForConnected(5000));
        module.write("H+U 00-0C-29-11-22-33");
        module.flush();
        QTRY_COMPARE(engine::gLastHeartbeat().sKey(), eventClient);

        QCOMPARE(w.cboClientsBox->currentText(), eventClient);
        // The box's items are the clients again, "<all>" first.
        QCOMPARE(w.cboClientsBox->count(), 3);
        QCOMPARE(w.cboClientsBox->itemText(0), QStringLiteral("<all>"));
        // The client shown still waits to become the start client.
        QVERIFY(w.bCboChanged);
        module.disconnectFromHost();
    }
};

int main(int argc, char** argv) { return rln::test::runTests<PanelDisplayTest, WindowApplication>(argc, argv); }

#include "tst_paneldisplay.moc"
