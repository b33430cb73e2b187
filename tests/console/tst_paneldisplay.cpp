// The control panel shows what will run: a refill of the client box (a
// module's heartbeat while the schedule waits for its event) keeps the
// client the box showed.
#include "consolefixture.h"

#include "dialogs/functiondialogs.h"
#include "engine/lastresults.h"
#include "support/testmain.h"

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

int main(int argc, char** argv) { return rln::test::runTests<PanelDisplayTest, QApplication>(argc, argv); }

#include "tst_paneldisplay.moc"
