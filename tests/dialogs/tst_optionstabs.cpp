// The options dialog's tabs driven as the operator drives them: the setting
// modes and the warning mail, the display switches and the start at log-on,
// the functions with their editors, the logs with Browse, View and Clear,
// the graph choices with "Show Graphs", and the client key with its audits,
// the client buttons and the client directory.
#include "optionsfixture.h"

#include "data/events.h"
#include "data/format.h"
#include "data/logonstart.h"
#include "dialogs/commandeditor.h"
#include "dialogs/relaysetup.h"
#include "engine/globals.h"
#include "views/clientdirectory.h"
#include "views/timeentry.h"
#include "views/windowapplication.h"

#include <QApplication>
#include <QDialog>
#include <QPointer>
#include <QStatusBar>
#include <QTabBar>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>

using namespace rln;
using rln::test::stored;

namespace {

QString readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readAll()) : QStringLiteral("<none>");
}

// Truncate removes any earlier content. A failed QVERIFY here returns only from this helper, and
// the test that called it goes on.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// Shows each message box as a window of its own that takes the focus, and
// answers Yes. Once the box is gone the window system gives the window before
// it the focus back, after the code that asked has gone on.
class WindowedBoxes : public MessagePresenter {
public:
    // Installs itself as the message presenter for as long as it lives. The destructor clears that
    // again, so no later box reaches a destroyed object.
    WindowedBoxes() { setMessagePresenter(this); }
    ~WindowedBoxes() override { setMessagePresenter(nullptr); }
    // Records the text, shows a real dialog and waits until it is active, then hides it. The focus
    // goes back to the earlier window through a zero-delay timer, so it happens after this call
    // has returned and the asking code has moved on. The answer is always Yes.
    int show(const MessageRequest& request) override
    {
        shown << request.text;
        // QPointer becomes null if the earlier window is destroyed before the queued lambda runs,
        // so the lambda then does nothing.
        QPointer<QWidget> previous = QApplication::activeWindow();
        QDialog box;
        box.setWindowTitle(request.title);
        box.show();
        box.activateWindow();
        // Holds whether the box really became the active window.
        // clearedStaysInTheStatusBarAfterTheQuestion checks this flag.
        active = QTest::qWaitForWindowActive(&box);
        box.hide();
        QTimer::singleShot(0, [previous] {
            if (previous)
                previous->activateWindow();
        });
        return mb::Yes;
    }
    QStringList shown;
    bool active = false;
};

// Returns the first visible child of type T, or null if there is none. Hidden children, such as a
// relay setup closed by its OK, do not count, so a null result means that no such window is open
// now.
template <typename T> T* findChildWindow(QWidget& parent)
{
    const auto all = parent.findChildren<T*>();
    for (T* w : all)
        if (w->isVisible())
            return w;
    return nullptr;
}

} // namespace

// Each slot builds its own OptionsFixture and opens the dialog on a tab index. It then compares
// three layers: workingCopy() holds the dialog's pending copy, data::gOptions() holds the
// program's options, and stored() holds what OK wrote to the store.
class OptionsTabsTest : public QObject {
    Q_OBJECT

private slots:
    // Resets the shared state before every test function, so each one starts from the default
    // options.
    void init() { test::resetState(); }

    // ---- Setting tab ----------------------------------------------------------

    void modeButtonsSetTheModeAndThePeriodicList()
    {
        test::OptionsFixture f;
        frmOptions& d = f.open();
        // Button index and mode number differ. In this test index 0 gives mode 2, index 2 gives
        // mode 3 and index 5 gives mode 6.
        QVERIFY(d.optSetting[0]->isChecked()); // Manual, as the options hold
        QVERIFY(!d.cboTimedSetting[0]->isEnabled());
        d.optSetting[2]->click();
        QCOMPARE(d.workingCopy().SettingMode(), qint16(3));
        QVERIFY(d.cboTimedSetting[0]->isEnabled());
        d.optSetting[5]->click();
        QCOMPARE(d.workingCopy().SettingMode(), qint16(6));
        QVERIFY(!d.cboTimedSetting[0]->isEnabled());
        // Only the first list's enabled state follows the mode. The second list stays enabled
        // whichever mode button is clicked.
        QVERIFY(d.cboTimedSetting[1]->isEnabled()); // never by the mode buttons
        d.optSetting[0]->click();
        QCOMPARE(d.workingCopy().SettingMode(), qint16(2));
        // The copy stays marked changed even though the mode ends back at 2, the value it started
        // with.
        QVERIFY(d.workingCopy().Changed());
        d.optSetting[2]->click();
        d.cmdOK->click();
        // Only the mode of the last click, index 2, reaches the store: "3".
        QCOMPARE(stored(QStringLiteral("SettingMode")), QStringLiteral("3"));
    }

    void listsShowTheIntervalsAndTheStoredOnes()
    {
        test::OptionsFixture f;
        // 14400 seconds is four hours, which the list shows as " 4 hours" with a leading space.
        data::gOptions().setTimedInterval(14400);
        // 45 seconds matches no entry, so the second list shows empty text instead of a wrong
        // choice.
        data::gOptions().setSyncWarningInterval(45); // no text of the list
        frmOptions& d = f.open();
        QCOMPARE(d.cboTimedSetting[0]->currentText(), QStringLiteral(" 4 hours"));
        QCOMPARE(d.cboTimedSetting[1]->currentText(), QString());
        QCOMPARE(d.cboTimedSetting[0]->count(), 10);
        QCOMPARE(d.cboTimedSetting[1]->itemText(9), QStringLiteral("14 days"));
        // setCurrentIndex does not emit activated, so the test emits it by hand, as an operator's
        // pick would. Entry 8 stands for 7 days, stored as 604800 seconds.
        d.cboTimedSetting[1]->setCurrentIndex(8);
        d.cboTimedSetting[1]->activated(8);
        d.cmdOK->click();
        QCOMPARE(stored(QStringLiteral("SyncWarningInterval")), QStringLiteral("604800"));
    }

    void onceAndDailyOpenTheTimeEntryOnTheCopy()
    {
        test::OptionsFixture f;
        frmOptions& d = f.open();
        QList<qint16> modes;
        QList<COptions*> options;
        // Takes the place of running modal dialogs. For the time entry it records the mode and
        // options it was given, loads it, types 10:00 and accepts. Any other dialog is rejected.
        f.main.answerModal = [&](QDialog& dialog) {
            auto* entry = qobject_cast<frmEnterTime*>(&dialog);
            if (!entry)
                return int(QDialog::Rejected);
            modes << entry->SettingMode;
            options << entry->options;
            entry->Form_Load();
            entry->txtTime->setText(QStringLiteral("10:00"));
            entry->cmdOK_Click();
            return entry->result();
        };
        // Daily is button 4, which gives mode 5. The entry opens because the mode changes from
        // Manual.
        d.optSetting[4]->click(); // Daily, from Manual
        QCOMPARE(f.main.modalTitles, QStringList{QStringLiteral("Enter Time")});
        QCOMPARE(modes, QList<qint16>{5});
        // The time entry edits the dialog's working copy, not the program's options.
        QCOMPARE(options, QList<COptions*>{&d.workingCopy()});
        QCOMPARE(d.workingCopy().SettingMode(), qint16(5));
        QCOMPARE(formatDate(d.workingCopy().SyncNextTime(), QStringLiteral("hh:nn")), QStringLiteral("10:00"));
        QCOMPARE(d.lblDailytime->text(), QStringLiteral("10:00"));
        QVERIFY(d.optSetting[4]->isChecked());
        // The program's options keep mode 2 until OK copies the working copy over.
        QCOMPARE(data::gOptions().SettingMode(), qint16(2)); // nothing reached the program yet

        // Clicking Daily while it is already chosen opens no entry. Clicking the time label does
        // open one.
        d.optSetting[4]->click(); // Daily again: the time stays
        QCOMPARE(f.main.modalTitles.size(), 1);
        QTest::mouseClick(d.lblDailytime, Qt::LeftButton); // a click on the time asks again
        QCOMPARE(f.main.modalTitles.size(), 2);
        // Once gives mode 1. Its time label is filled in and the daily label is emptied.
        d.optSetting[3]->click(); // Once
        QCOMPARE(modes.last(), qint16(1));
        QCOMPARE(d.workingCopy().SettingMode(), qint16(1));
        QVERIFY(!d.lblOnceTime->text().isEmpty());
        QVERIFY(d.lblDailytime->text().isEmpty());
        d.cmdOK->click();
        QCOMPARE(stored(QStringLiteral("SettingMode")), QStringLiteral("1"));
        // OK copies the next sync time to the program's options along with the mode.
        QCOMPARE(data::gOptions().SyncNextTime(), d.workingCopy().SyncNextTime());
    }

    void cancelledTimeEntryKeepsTheMode()
    {
        test::OptionsFixture f;
        frmOptions& d = f.open();
        // No answerModal is set here, so the entry is cancelled. Mode 2 and the Manual button stay
        // as they were, and the once label stays empty.
        d.optSetting[3]->click(); // Once, from Manual; the entry is cancelled
        QCOMPARE(f.main.modalTitles, QStringList{QStringLiteral("Enter Time")});
        QCOMPARE(d.workingCopy().SettingMode(), qint16(2));
        QVERIFY(d.optSetting[0]->isChecked());
        QVERIFY(d.lblOnceTime->text().isEmpty());
    }

    void warningMailOpensTheMailSettingsOnTheCopy()
    {
        test::OptionsFixture f;
        data::gOptions().setSyncWarnEmail(true);
        frmOptions& d = f.open();
        // The mail settings window is one shared window and not a child made for this dialog.
        // While the dialog is open it points at the working copy.
        frmSendMailSettings& mail = dialogs::sendMailSettingsWindow();
        QVERIFY(d.chkSyncWarnEmail->isChecked());
        // Checking the box on load opens nothing. Only a click that turns it on opens the window.
        QVERIFY(!mail.isVisible()); // loading opens nothing
        d.chkSyncWarnEmail->click(); // off: nothing opens
        QVERIFY(!mail.isVisible());
        d.chkSyncWarnEmail->click();
        QVERIFY(mail.isVisible());
        QVERIFY(!mail.isModal());
        QCOMPARE(mail.sMode, QStringLiteral("EMAIL"));
        QCOMPARE(mail.windowTitle(), QStringLiteral("Email Settings"));
        QCOMPARE(mail.myoptions, &d.workingCopy());
        mail.txtFromEmail->setText(QStringLiteral("console@example.test"));
        mail.txtToEmail->setText(QStringLiteral("admin@example.test"));
        mail.txtSMTPServer->setText(QStringLiteral("127.0.0.1"));
        // cmdOK_Click writes the mail fields, joined by '|' and starting with the sender, into the
        // working copy. The program's options stay empty until the options dialog's own OK.
        mail.cmdOK_Click();
        QVERIFY(d.workingCopy().EmailOptions().startsWith(QStringLiteral("console@example.test|")));
        QVERIFY(data::gOptions().EmailOptions().isEmpty()); // the program's options only at OK

        // The Setup button opens the same window and leaves the check box alone.
        d.cmdSyncWarnEmail->click(); // Setup opens it without touching the box
        QVERIFY(mail.isVisible());
        QVERIFY(d.chkSyncWarnEmail->isChecked());
        d.cmdOK->click();
        QVERIFY(stored(QStringLiteral("EmailOptions")).contains(QStringLiteral("|admin@example.test|127.0.0.1|")));
        QVERIFY(data::gOptions().SyncWarnEmail());
        // Closed, the dialog takes its copy away from the mail window.
        QVERIFY(!mail.isVisible());
        // After OK the mail window is hidden and points back at the program's options, so it no
        // longer refers to the dialog's copy.
        QCOMPARE(mail.myoptions, &data::gOptions());
    }

    void clientProtocolAndItsPicture()
    {
        test::OptionsFixture f;
        frmOptions& d = f.open();
        QVERIFY(d.optCliFormat[0]->isChecked());
        // Format button 2 gives ClientFormat 2 in the copy, and OK stores "2".
        d.optCliFormat[2]->click();
        QCOMPARE(d.workingCopy().ClientFormat(), qint16(2));
        d.cmdOK->click();
        QCOMPARE(stored(QStringLiteral("ClientFormat")), QStringLiteral("2"));
    }

    void focusPutsTheHelpTextInTheStatusBar()
    {
        test::OptionsFixture f;
        frmOptions& d = f.open();
        d.activateWindow();
        // Making the dialog the active window lets setFocus take effect under test. QTRY is used
        // because focus events, and the status text they bring, arrive later.
        QApplication::setActiveWindow(&d);
        d.txtMinThreshold->setFocus();
        QTRY_COMPARE(d.pnlStatus->currentMessage(), QStringLiteral("Minimum time change threshold value (in milliseconds)"));
        // Tab 5 is shown first, since a widget on a hidden tab cannot take the focus.
        d.tabOptions->setCurrentIndex(5);
        d.txtTCPPort->setFocus();
        QTRY_COMPARE(d.pnlStatus->currentMessage(), QStringLiteral("Enter the TCP port number used to communicate with clients."));
        // The tabs take the focus in their bar.
        d.tabOptions->tabBar()->setFocus(Qt::TabFocusReason);
        QTRY_COMPARE(d.pnlStatus->currentMessage(), QStringLiteral("Choose a tab to view or change"));
    }

    // ---- Display tab ----------------------------------------------------------

    void displaySwitchesAreStored()
    {
        test::OptionsFixture f;
        frmOptions& d = f.open(1);
        QCOMPARE(d.chkGraphData->text(), QStringLiteral("Show action data"));
        QVERIFY(d.optOneAct[1]->isChecked());
        // Every client display box is enabled in this environment.
        for (QCheckBox* b : d.chkDispCli)
            QVERIFY(b->isEnabled()); // this system counts as the NT family
        d.chkDisplayOptions[0]->click();
        d.chkLoadTipsAtStartup->click();
        d.chkDispCli[3]->click();
        d.optOneAct[1]->click();
        d.cmdOK->click();
        QCOMPARE(stored(QStringLiteral("DisplayClientTree")), QStringLiteral("False"));
        QCOMPARE(stored(QStringLiteral("DisplayTips")), QStringLiteral("True"));
        QCOMPARE(stored(QStringLiteral("DisplayCliViewAll")), QStringLiteral("False"));
        QCOMPARE(stored(QStringLiteral("DisplayOneAct")), QStringLiteral("True"));
        // A client display switch changes no client and asks for no tree reset.
        QVERIFY(!f.main.clientsChanged()); // a client display box changes no client
        QVERIFY(!f.main.bResetTree);       // the single action asks for no tree
    }

    void startAtLogOnFollowsItsBox()
    {
        test::OptionsFixture f;
        frmOptions& d = f.open(1);
        // The box writes the start-at-log-on entry, which is then read back by name. Opening the
        // dialog again shows the box checked, and clearing it removes the entry.
        d.chkAutoStartUp->click();
        d.cmdOK->click();
        QVERIFY(GetStartupRegistrySetting(QStringLiteral("Rallion")));
        frmOptions& again = f.open(1);
        QVERIFY(again.chkAutoStartUp->isChecked());
        again.chkAutoStartUp->click();
        again.cmdOK->click();
        QVERIFY(!GetStartupRegistrySetting(QStringLiteral("Rallion")));
    }

    // ---- Function tab -----------------------------------------------------------

    void functionButtonsWriteTheirText_data()
    {
        // Each row gives a function button's index, the letter stored as ControlFunction and the
        // text that button writes into the argument box. Row 6 stores "-" with empty text. Indices
        // 4 and 5 open editors and are tested on their own.
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("letter");
        QTest::addColumn<QString>("text");
        QTest::newRow("heartbeat") << 0 << "H" << "check heartbeat";
        QTest::newRow("check") << 1 << "T" << "checks time on clients";
        QTest::newRow("set") << 2 << "S" << "sets time on clients";
        QTest::newRow("forced") << 3 << "F" << "forced client timeset";
        QTest::newRow("none") << 6 << "-" << "";
        QTest::newRow("ping") << 7 << "P" << "Pings clients";
        QTest::newRow("wol") << 8 << "W" << "Wake on LAN";
    }
    void functionButtonsWriteTheirText()
    {
        QFETCH(int, index);
        QFETCH(QString, letter);
        QFETCH(QString, text);
        test::OptionsFixture f;
        // Starts from the relay letter with relay arguments, so each row shows that the button
        // replaces the text.
        data::gOptions().setControlFunction(QStringLiteral("X"));
        data::gOptions().setControlFuncArgs(QStringLiteral("1 On Latch COM1 9600"));
        frmOptions& d = f.open(2);
        QCOMPARE(d.txtCommand->text(), QStringLiteral("1 On Latch COM1 9600"));
        d.optCntrlFunc[index]->click();
        QCOMPARE(d.workingCopy().ControlFunction(), letter);
        QCOMPARE(d.txtCommand->text(), text);
        d.cmdOK->click();
        QCOMPARE(stored(QStringLiteral("ControlFunction")), letter);
        QCOMPARE(stored(QStringLiteral("ControlFuncArgs")), text);
    }

    void loadingAnArgumentFunctionOpensNoEditor()
    {
        test::OptionsFixture f;
        // Loading "X" checks button 5, the relay, but opens neither the relay setup nor any modal
        // dialog. The stored arguments stay in the box.
        data::gOptions().setControlFunction(QStringLiteral("X"));
        data::gOptions().setControlFuncArgs(QStringLiteral("2 Off 5 COM2 2400"));
        frmOptions& d = f.open(2);
        QVERIFY(d.optCntrlFunc[5]->isChecked());
        QVERIFY(!findChildWindow<frmRelaySetup>(d));
        QVERIFY(f.main.modalTitles.isEmpty());
        QCOMPARE(d.txtCommand->text(), QStringLiteral("2 Off 5 COM2 2400"));
    }

    void relayOpensItsSetupWithoutBlocking()
    {
        test::OptionsFixture f;
        frmOptions& d = f.open(2);
        // Choosing the relay empties the argument box and opens a non-modal setup window as a
        // child of the dialog.
        d.optCntrlFunc[5]->click();
        QCOMPARE(d.txtCommand->text(), QString());
        auto* relay = findChildWindow<frmRelaySetup>(d);
        QVERIFY(relay);
        QVERIFY(!relay->isModal());
        QVERIFY(relay->txtCmdStrg);
        // The setup writes its text into the dialog's argument box.
        relay->txtCmdStrg->setText(QStringLiteral("1 On Latch COM1 9600"));
        QCOMPARE(d.txtCommand->text(), QStringLiteral("1 On Latch COM1 9600"));
        d.cmdOK->click();
        // The relay is stored as the letter "X", with the setup's text as its arguments.
        QCOMPARE(stored(QStringLiteral("ControlFunction")), QStringLiteral("X"));
        QCOMPARE(stored(QStringLiteral("ControlFuncArgs")), QStringLiteral("1 On Latch COM1 9600"));
    }

    // Opened again, the setup shows what the argument holds now (choosing
    // the relay empties it), not the choices made at its first opening.
    void relaySetupOpenedAgainShowsTheArgument()
    {
        test::OptionsFixture f;
        frmOptions& d = f.open(2);
        d.optCntrlFunc[5]->click();
        auto* relay = findChildWindow<frmRelaySetup>(d);
        QVERIFY(relay);
        // Row 1 switched On and Latch on COM3 at 2400 builds "1 On Latch COM3 2400". The setup's
        // OK also hides it.
        relay->optID[1]->click();
        relay->optOn[1]->click();
        relay->optLatch[1]->click();
        relay->cboCOM->setCurrentText(QStringLiteral("COM3"));
        relay->cboBaud->setCurrentText(QStringLiteral("2400"));
        relay->cmdOK->click();
        QCOMPARE(d.txtCommand->text(), QStringLiteral("1 On Latch COM3 2400"));
        QVERIFY(!findChildWindow<frmRelaySetup>(d));

        // Going through Ping (button 7) and back to the relay empties the argument. The setup then
        // opens with no row chosen and the defaults COM1 and 9600.
        d.optCntrlFunc[7]->click();
        d.optCntrlFunc[5]->click();
        QCOMPARE(d.txtCommand->text(), QString());
        relay = findChildWindow<frmRelaySetup>(d);
        QVERIFY(relay);
        QCOMPARE(relay->selectedRow(), -1);
        for (int row = 0; row < frmRelaySetup::kSwitches; ++row) {
            QVERIFY(!relay->optOn[row]->isChecked());
            QVERIFY(!relay->optLatch[row]->isChecked());
        }
        QCOMPARE(relay->cboCOM->currentText(), QStringLiteral("COM1"));
        QCOMPARE(relay->cboBaud->currentText(), QStringLiteral("9600"));
        // A new choice is what the argument takes.
        relay->optID[2]->click();
        relay->cmdOK->click();
        QCOMPARE(d.txtCommand->text(), QStringLiteral("2   COM1 9600"));
    }

    // The relay chosen again opens its setup on the argument it holds: the
    // choice made is shown, Cancel leaves it, and OK of the options keeps
    // it. So does the command chosen again, for its editor.
    void argumentFunctionChosenAgainKeepsItsArgument()
    {
        test::OptionsFixture f;
        // Starting from Ping makes the first relay click a change of function.
        data::gOptions().setControlFunction(QStringLiteral("P"));
        frmOptions& d = f.open(2);
        d.optCntrlFunc[5]->click();
        auto* relay = findChildWindow<frmRelaySetup>(d);
        QVERIFY(relay);
        relay->optID[1]->click();
        relay->optOn[1]->click();
        relay->optLatch[1]->click();
        relay->cmdOK->click();
        QCOMPARE(d.txtCommand->text(), QStringLiteral("1 On Latch COM1 9600"));

        // Clicking the relay while it is already chosen keeps the argument. The setup reads it
        // back and shows row 1 with On and Latch checked.
        d.optCntrlFunc[5]->click();
        relay = findChildWindow<frmRelaySetup>(d);
        QVERIFY(relay);
        QCOMPARE(relay->selectedRow(), 1);
        QVERIFY(relay->optOn[1]->isChecked());
        QVERIFY(relay->optLatch[1]->isChecked());
        // Closing the setup with cmdExit leaves the argument as it was.
        relay->cmdExit->click();
        QCOMPARE(d.txtCommand->text(), QStringLiteral("1 On Latch COM1 9600"));
        d.cmdOK->click();
        QCOMPARE(stored(QStringLiteral("ControlFunction")), QStringLiteral("X"));
        QCOMPARE(stored(QStringLiteral("ControlFuncArgs")), QStringLiteral("1 On Latch COM1 9600"));

        // Opened again on the stored relay: the setup shows it as well.
        frmOptions& again = f.open(2);
        // A dialog opened on the stored relay shows its arguments, and its setup also shows row 1.
        QCOMPARE(again.txtCommand->text(), QStringLiteral("1 On Latch COM1 9600"));
        again.optCntrlFunc[5]->click();
        relay = findChildWindow<frmRelaySetup>(again);
        QVERIFY(relay);
        QCOMPARE(relay->selectedRow(), 1);
        relay->cmdExit->click();
        again.cmdOK->click();
        QCOMPARE(stored(QStringLiteral("ControlFuncArgs")), QStringLiteral("1 On Latch COM1 9600"));

        // The command editor, opened again on its command, and cancelled.
        QStringList editorSaw;
        // The first editor opening types a command and accepts. Any later opening only records
        // what the editor saw and rejects.
        f.main.answerModal = [&](QDialog& dialog) {
            auto* editor = qobject_cast<frmCommand*>(&dialog);
            if (!editor || !editor->txtCmdStrg)
                return int(QDialog::Rejected);
            editorSaw << editor->txtCmdStrg->text();
            editor->Form_Load();
            if (editorSaw.size() == 1) {
                editor->txtCommand->setText(QStringLiteral("/usr/bin/uptime"));
                editor->cmdOK_Click();
                return editor->result();
            }
            return int(QDialog::Rejected);
        };
        frmOptions& third = f.open(2);
        // The first click chooses the command, and the editor sees an emptied box. The second
        // click, on the already chosen command, opens the editor on the current command. Rejecting
        // it keeps that command.
        third.optCntrlFunc[4]->click();
        third.optCntrlFunc[4]->click();
        QCOMPARE(editorSaw, (QStringList{QString(), QStringLiteral("/usr/bin/uptime")}));
        QCOMPARE(third.txtCommand->text(), QStringLiteral("/usr/bin/uptime"));
        third.cmdOK->click();
        QCOMPARE(stored(QStringLiteral("ControlFuncArgs")), QStringLiteral("/usr/bin/uptime"));
    }

    void commandOpensItsEditorModallyAndTakesItsResult()
    {
        test::OptionsFixture f;
        QStringList editorSaw;
        f.main.answerModal = [&](QDialog& dialog) {
            auto* editor = qobject_cast<frmCommand*>(&dialog);
            if (!editor || !editor->txtCmdStrg)
                return int(QDialog::Rejected);
            editorSaw << editor->txtCmdStrg->text();
            editor->Form_Load();
            editor->txtCommand->setText(QStringLiteral("/usr/bin/uptime"));
            editor->cmdOK_Click();
            return editor->result();
        };
        frmOptions& d = f.open(2);
        // With the default options the argument box shows the Ping text.
        QCOMPARE(d.txtCommand->text(), QStringLiteral("Pings clients"));
        d.optCntrlFunc[4]->click();
        QCOMPARE(f.main.modalTitles.size(), 1);
        // The box is emptied before the editor opens, so the editor starts blank.
        QCOMPARE(editorSaw, QStringList{QString()}); // the box was emptied first
        QCOMPARE(d.txtCommand->text(), QStringLiteral("/usr/bin/uptime"));
        d.cmdOK->click();
        // A command is stored as the letter "C", with the editor's command as its argument.
        QCOMPARE(stored(QStringLiteral("ControlFunction")), QStringLiteral("C"));
        QCOMPARE(stored(QStringLiteral("ControlFuncArgs")), QStringLiteral("/usr/bin/uptime"));
    }

    void clientComboListsTheClientsByTheKeyType()
    {
        test::OptionsFixture f;
        f.addClient(QStringLiteral("alpha"), QStringLiteral("127.10.0.1"));
        f.addClient(QStringLiteral("beta"), QStringLiteral("127.10.0.2"));
        data::gOptions().setClientStart(QStringLiteral("127.10.0.2"));
        frmOptions& d = f.open(2);
        // The list holds "<all>" first and then one entry per client: two clients give three
        // entries. With the default key type the entries are addresses, so the stored start picks
        // the second client.
        QCOMPARE(d.cboClients->itemText(0), QStringLiteral("<all>"));
        QCOMPARE(d.cboClients->count(), 3);
        QCOMPARE(d.cboClients->currentText(), QStringLiteral("127.10.0.2"));
    }

    // ---- Logging tab ------------------------------------------------------------

    void loggingOffDisablesTheNamesButNotViewOrClear()
    {
        test::OptionsFixture f;
        frmOptions& d = f.open(3);
        // Logging is on by default (button 1).
        QVERIFY(d.optLogging[1]->isChecked());
        // Turning logging off disables both log names and their Browse buttons. View and Clear
        // stay enabled, so files already written can still be opened or removed.
        d.optLogging[0]->click();
        for (int i = 0; i < 2; ++i) {
            QVERIFY(!d.txtLogFileName[i]->isEnabled());
            QVERIFY(!d.cmdLogFileBrowse[i]->isEnabled());
            QVERIFY(d.cmdViewSyncLog[i]->isEnabled());
            QVERIFY(d.cmdLogFileClear[i]->isEnabled());
        }
        d.optLogging[1]->click();
        QVERIFY(d.txtLogFileName[0]->isEnabled());
    }

    void eventLogBoxRulesTheEventBoxes()
    {
        test::OptionsFixture f;
        data::gOptions().setLoggingNTEvntOn(true);
        frmOptions& d = f.open(3);
        // Box 4 is the system log. Clearing it disables the four other event boxes, the
        // maximum-seconds box and the sync warning, and checking it again enables them.
        QVERIFY(d.chkLog[4]->isChecked());
        QCOMPARE(d.chkLog[4]->text(), QStringLiteral("Log to system log"));
        d.chkLog[4]->click();
        for (int i = 0; i < 4; ++i)
            QVERIFY(!d.chkLog[i]->isEnabled());
        QVERIFY(!d.txtlogMaxSec->isEnabled());
        QVERIFY(!d.chkSyncWarning->isEnabled());
        d.chkLog[4]->click();
        QVERIFY(d.chkLog[0]->isEnabled() && d.txtlogMaxSec->isEnabled() && d.chkSyncWarning->isEnabled());
        // Clicking box 0 turns the sync-start logging on, so OK stores "True" for it.
        d.chkLog[0]->click();
        d.cmdOK->click();
        QCOMPARE(stored(QStringLiteral("LoggingSyncStartOn")), QStringLiteral("True"));
        QCOMPARE(stored(QStringLiteral("LoggingNTEvntOn")), QStringLiteral("True"));
        QCOMPARE(stored(QStringLiteral("LoggingEvntOn")), QStringLiteral("True"));
    }

    void syslogBoxOpensTheSyslogSettings()
    {
        test::OptionsFixture f;
        data::gOptions().setLoggingSyslogOn(true);
        frmOptions& d = f.open(3);
        // Box 5 opens the same shared window as the warning mail, this time in SYSLOG mode with
        // its own title. Its OK writes the server into the working copy.
        frmSendMailSettings& mail = dialogs::sendMailSettingsWindow();
        QVERIFY(d.chkLog[5]->isChecked());
        QVERIFY(!mail.isVisible());
        d.chkLog[5]->click();
        QVERIFY(!mail.isVisible());
        d.chkLog[5]->click();
        QVERIFY(mail.isVisible());
        QCOMPARE(mail.sMode, QStringLiteral("SYSLOG"));
        QCOMPARE(mail.windowTitle(), QStringLiteral("Syslog Server"));
        QCOMPARE(mail.myoptions, &d.workingCopy());
        mail.txtSyslog->setText(QStringLiteral("127.0.0.1"));
        mail.cmdOK_Click();
        QCOMPARE(d.workingCopy().LoggingSyslogServ(), QStringLiteral("127.0.0.1"));
        d.cmdOK->click();
        QCOMPARE(stored(QStringLiteral("LoggingSyslogServ")), QStringLiteral("127.0.0.1"));
        QCOMPARE(stored(QStringLiteral("LoggingSyslogOn")), QStringLiteral("True"));
    }

    void viewOpensTheNamedFileOnTheDesktop()
    {
        test::OptionsFixture f;
        frmOptions& d = f.open(3);
        // The name holds shell metacharacters. The opener is expected to receive it exactly as
        // typed, as one entry.
        const QString odd = test::beside(QStringLiteral("a log; rm -rf x $(id).txt"));
        d.txtLogFileName[1]->setText(odd);
        d.cmdViewSyncLog[1]->click();
        QCOMPARE(f.opened, QStringList{odd});
        QCOMPARE(d.pnlStatus->currentMessage(), QStringLiteral("viewing ") + odd);
        // With an empty name nothing is opened. There is one beep and the status bar says so.
        d.txtLogFileName[0]->clear();
        d.cmdViewSyncLog[0]->click();
        QCOMPARE(f.opened.size(), 1);
        QCOMPARE(f.beeps, 1);
        QCOMPARE(d.pnlStatus->currentMessage(), QStringLiteral("No log file designated."));
        // View button 2, on tab 5, opens the client list file beside the program.
        d.tabOptions->setCurrentIndex(5);
        d.cmdViewSyncLog[2]->click();
        QCOMPARE(f.opened.last(), test::beside(QStringLiteral("clientlist.txt")));
    }

    // No program to view the log with: the box of a start that failed says
    // so. The test platform opens no document, and under a window system the
    // empty search path leaves none to open it (a machine without a desktop).
    void viewWithoutAViewerSaysSo()
    {
        test::OptionsFixture f;
        // Removing the desktop opener leaves the platform's own way of opening files. PATH and
        // XDG_DATA_DIRS are pointed at an empty folder so that no viewer can be found.
        setDesktopFileOpener(nullptr);
        const QString empty = test::tempRoot() + QStringLiteral("/emptybin");
        QDir().mkpath(empty);
        const QByteArray path = qgetenv("PATH");
        const QByteArray dataDirs = qgetenv("XDG_DATA_DIRS");
        qputenv("PATH", QFile::encodeName(empty));
        qputenv("XDG_DATA_DIRS", QFile::encodeName(empty));
        frmOptions& d = f.open(3);
        const QString log = test::beside(QStringLiteral("EventLog.txt"));
        writeFile(log, "action lines\r\n");
        d.txtLogFileName[1]->setText(log);
        d.cmdViewSyncLog[1]->click();
        // The environment is restored before any comparison, since a failing QCOMPARE returns at
        // once and would otherwise leave it changed.
        qputenv("PATH", path);
        qputenv("XDG_DATA_DIRS", dataDirs);
        // A failed start shows one box with only an OK button, and its second line also goes to
        // the status bar.
        QCOMPARE(f.boxTexts(), QStringList{QStringLiteral("Cannot start shell.\r\nNo program opened ") + log});
        QCOMPARE(f.boxes.shown[0].buttons(), mb::OKOnly);
        QCOMPARE(d.pnlStatus->currentMessage(), QStringLiteral("No program opened ") + log);
    }

    void clearDeletesTheNamedLogOnly()
    {
        test::OptionsFixture f;
        const QString sync = test::beside(QStringLiteral("logfile.txt"));
        const QString action = test::beside(QStringLiteral("EventLog.txt"));
        writeFile(sync, "sync lines\r\n");
        writeFile(action, "action lines\r\n");
        writeFile(sync + QStringLiteral(".bak"), "older\r\n");
        frmOptions& d = f.open(3);

        // Answers are used in order: No and then Cancel both refuse, so the log keeps its content
        // after two clicks.
        f.boxes.answers << mb::No << mb::Cancel;
        d.cmdLogFileClear[0]->click();
        d.cmdLogFileClear[0]->click();
        QCOMPARE(readFile(sync), QStringLiteral("sync lines\r\n"));
        QCOMPARE(f.boxes.shown[0].text, QStringLiteral("Clear contents from log file?\r\nDo you want to erase this log?"));
        QCOMPARE(f.boxes.shown[0].title, QStringLiteral("Clear Log"));

        // The file list taken before the deletion lets the test prove that exactly one file went
        // away.
        const QStringList before = QDir(test::programHome()).entryList(QDir::Files | QDir::NoDotAndDotDot);
        f.boxes.answers << mb::Yes;
        d.cmdLogFileClear[0]->click();
        // The log is gone, no copy of it is kept, and every other file stays.
        QStringList expected = before;
        expected.removeAll(QStringLiteral("logfile.txt"));
        QCOMPARE(QDir(test::programHome()).entryList(QDir::Files | QDir::NoDotAndDotDot), expected);
        QCOMPARE(readFile(sync + QStringLiteral(".bak")), QStringLiteral("older\r\n"));
        QCOMPARE(readFile(action), QStringLiteral("action lines\r\n"));
        QCOMPARE(d.pnlStatus->currentMessage(), QStringLiteral("Log file cleared"));
        // Three boxes were shown: the two refused questions and the one answered Yes. A successful
        // clear shows no further box.
        QCOMPARE(f.boxes.shown.size(), 3);
    }

    // The question is a window of its own; when it is gone the Clear button
    // gets the focus back, and the status bar still says what happened.
    void clearedStaysInTheStatusBarAfterTheQuestion()
    {
        test::OptionsFixture f;
        const QString sync = test::beside(QStringLiteral("logfile.txt"));
        writeFile(sync, "sync lines\r\n");
        frmOptions& d = f.open(3);
        // The dialog has to be the active window, or the focus, and with it the Clear button's
        // help text, never arrives.
        d.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&d));
        d.cmdLogFileClear[0]->setFocus(Qt::MouseFocusReason);
        QTRY_COMPARE(d.pnlStatus->currentMessage(), QStringLiteral("Clear the contents of the log file."));
        // For this scope the presenter is replaced by real windows, so the question takes the
        // focus away from the dialog.
        WindowedBoxes boxes;
        d.cmdLogFileClear[0]->click();
        QCOMPARE(boxes.shown.size(), 1);
        QVERIFY(boxes.active);
        // Clearing deletes the file instead of emptying it.
        QVERIFY(!QFileInfo::exists(sync));
        // Focus returns only after the queued reactivation has run, so both checks wait for it.
        QTRY_VERIFY(d.isActiveWindow());
        QTRY_COMPARE(QApplication::focusWidget(), d.cmdLogFileClear[0]);
        QCOMPARE(d.pnlStatus->currentMessage(), QStringLiteral("Log file cleared"));
    }

    // Clear deletes exactly the file named. What cannot be deleted is a
    // problem of severity 2 that names the file, and the status text stays:
    // a log that is not there (a pattern names none), a folder.
    void clearRefusesWhatIsNoSingleFile_data()
    {
        // "<home>" is replaced by the program's home folder when the test runs, because the rows
        // are fixed strings.
        QTest::addColumn<QString>("name");
        QTest::newRow("pattern") << "<home>/*.txt";
        QTest::newRow("missing") << "<home>/missing.txt";
        QTest::newRow("folder") << "<home>";
    }
    void clearRefusesWhatIsNoSingleFile()
    {
        QFETCH(QString, name);
        name.replace(QStringLiteral("<home>"), test::programHome());
        test::OptionsFixture f;
        const QString sync = test::beside(QStringLiteral("logfile.txt"));
        writeFile(sync, "sync lines\r\n");
        frmOptions& d = f.open(3);
        d.txtLogFileName[1]->setText(name);
        // The status text is set beforehand, so the test can show that a failed clear leaves it
        // alone.
        d.pnlStatus->showMessage(QStringLiteral("before"));
        f.boxes.answers << mb::Yes;
        d.cmdLogFileClear[1]->click();
        // Two boxes are shown: the question answered Yes and then the problem report.
        QCOMPARE(f.boxes.shown.size(), 2);
        QVERIFY2(f.lastBox().startsWith(QStringLiteral("Error in deleting this file ") + name + QLatin1Char('\r')),
                 qPrintable(f.lastBox()));
        QCOMPARE(f.boxes.shown.last().title, QStringLiteral("Problem"));
        QCOMPARE(f.boxes.shown.last().icon(), int(mb::Exclamation));
        QCOMPARE(d.pnlStatus->currentMessage(), QStringLiteral("before"));
        // Neither the other log nor the folder is touched by the failed clear.
        QCOMPARE(readFile(sync), QStringLiteral("sync lines\r\n"));
        QVERIFY(QFileInfo(test::programHome()).isDir());
    }

    void browseTakesTheChosenFile()
    {
        test::OptionsFixture f;
        frmOptions& d = f.open(3);
        const QString chosen = test::beside(QStringLiteral("chosen.txt"));
        // The file dialog returns these answers in order: an empty string for a cancel, then the
        // chosen path.
        f.main.fileDialog.answers << QString() << chosen;
        d.cmdLogFileBrowse[0]->click(); // cancelled
        // A cancelled Browse keeps the default log name.
        QCOMPARE(d.txtLogFileName[0]->text(), test::beside(QStringLiteral("logfile.txt")));
        d.cmdLogFileBrowse[0]->click();
        QCOMPARE(f.main.fileDialog.shown, (QStringList{QStringLiteral("Choose a log file"), QStringLiteral("Choose a log file")}));
        QCOMPARE(d.txtLogFileName[0]->text(), chosen);
        d.cmdOK->click();
        QCOMPARE(stored(QStringLiteral("LoggingFileName")), chosen);
        // A new sync log name asks for the graphs to be reset.
        QVERIFY(f.main.bResetGraphs); // the history graph reads that log
    }

    // ---- Graph tab ----------------------------------------------------------------

    void clientValuesAreCheckedFromTheirDigits_data()
    {
        // Each character of the option string names one client value box to check.
        QTest::addColumn<QString>("opts");
        QTest::addColumn<QList<int>>("checked");
        QTest::newRow("0") << "0" << QList<int>{0};
        // "03A" checks boxes 0, 3 and 10, so "A" stands for 10. The row with "Z" expects box 0
        // instead.
        QTest::newRow("03A") << "03A" << QList<int>{0, 3, 10};
        QTest::newRow("empty") << "" << QList<int>{};
        QTest::newRow("Z") << "Z" << QList<int>{0};
    }
    void clientValuesAreCheckedFromTheirDigits()
    {
        QFETCH(QString, opts);
        QFETCH(QList<int>, checked);
        test::OptionsFixture f;
        data::gOptions().setGraphClientOpts(opts);
        frmOptions& d = f.open(4);
        // There are eleven boxes, and box 6 is always hidden here.
        for (int i = 0; i < 11; ++i)
            QCOMPARE(d.chkGraphClient[i]->isChecked(), checked.contains(i));
        QVERIFY(d.chkGraphClient[6]->isHidden());
    }

    void automaticChoiceAndShowGraphsRuleTheChoices()
    {
        test::OptionsFixture f;
        // With graphs on and automatic choice on, the single choices are disabled and a hint says
        // how to choose by hand.
        data::gOptions().setGraphOn(true);
        data::gOptions().setGraphAutoSelect(true);
        frmOptions& d = f.open(4);
        QVERIFY(!d.chkGraphDrift->isEnabled());
        QVERIFY(!d.chkGraphClient[0]->isEnabled());
        QCOMPARE(d.lblShowGraphs->text(), QStringLiteral("Uncheck Auto to select graphs manually"));
        QVERIFY(d.lblShowGraphs->isVisibleTo(&d));
        d.chkGraphAutoSelect->click();
        QVERIFY(d.chkGraphDrift->isEnabled());
        QVERIFY(!d.lblShowGraphs->isVisibleTo(&d));
        // Turning graphs off disables every choice, the automatic box included, and the hint
        // points to the Display tab.
        d.chkGraphOn->click(); // off
        QVERIFY(!d.chkGraphDrift->isEnabled());
        QVERIFY(!d.chkGraphAutoSelect->isEnabled());
        QCOMPARE(d.lblShowGraphs->text(), QStringLiteral("Check 'Show Graphs' on Display tab"));
        // Auto is checked without a click. Turning graphs on still enables the single choices as
        // well as the automatic box.
        d.chkGraphAutoSelect->setChecked(true);
        d.chkGraphOn->click(); // on: every choice, automatic or not
        QVERIFY(d.chkGraphDrift->isEnabled());
        QVERIFY(d.chkGraphAutoSelect->isEnabled());
    }

    void driftAndShowGraphsStayTogether()
    {
        test::OptionsFixture f;
        // Even with graphs off, drift can be chosen, and choosing it turns graphs on.
        data::gOptions().setGraphOn(false);
        data::gOptions().setGraphAutoSelect(false);
        frmOptions& d = f.open(4);
        QVERIFY(!d.chkGraphOn->isChecked());
        QVERIFY(d.chkGraphDrift->isEnabled());
        d.chkGraphDrift->click();
        QVERIFY(d.workingCopy().GraphOn());
        QVERIFY(d.chkGraphOn->isChecked());
        QVERIFY(d.chkGraphAutoSelect->isEnabled());
        // Unchoosing the only chosen graph turns graphs off, which disables drift again.
        d.chkGraphDrift->click(); // the only graph chosen: graphs go off, and the box with them
        QVERIFY(!d.workingCopy().GraphOn());
        QVERIFY(!d.chkGraphOn->isChecked());
        QVERIFY(!d.chkGraphDrift->isEnabled());
        // With difference still chosen, dropping drift leaves graphs on. The store then holds
        // GraphOn True, difference True and drift False.
        d.chkGraphOn->click();
        d.chkGraphDiff->click();
        d.chkGraphDrift->click();
        d.chkGraphDrift->click(); // current settings still chosen: graphs stay on
        QVERIFY(d.workingCopy().GraphOn());
        QVERIFY(d.chkGraphOn->isChecked());
        d.cmdOK->click();
        QCOMPARE(stored(QStringLiteral("GraphOn")), QStringLiteral("True"));
        QCOMPARE(stored(QStringLiteral("GraphDifferenceOn")), QStringLiteral("True"));
        QCOMPARE(stored(QStringLiteral("GraphDriftOn")), QStringLiteral("False"));
    }

    void previousSettingsRuleTheDataPoints()
    {
        test::OptionsFixture f;
        data::gOptions().setGraphOn(true);
        data::gOptions().setGraphAutoSelect(false);
        data::gOptions().setGraphDifferenceOn(true);
        frmOptions& d = f.open(4);
        // The default number of data points is 10, taken from a list that runs from 2 to 36.
        QCOMPARE(d.cboGraphDataPoints->currentText(), QStringLiteral("10"));
        QCOMPARE(d.cboGraphDataPoints->itemText(0), QStringLiteral("2"));
        QCOMPARE(d.cboGraphDataPoints->itemText(d.cboGraphDataPoints->count() - 1), QStringLiteral("36"));
        // Choosing the history graph enables its ignore-zero box. Unchoosing it disables the data
        // points even though difference is still chosen.
        d.chkGraphHist->click();
        QVERIFY(d.chkGraphHistIgnore0->isEnabled());
        d.chkGraphHist->click();
        QVERIFY(!d.cboGraphDataPoints->isEnabled()); // even with another graph chosen
        QVERIFY(d.workingCopy().GraphOn());
    }

    // ---- Clients tab --------------------------------------------------------------

    void keyTypeAuditRefusesMissingAndDuplicateKeys_data()
    {
        // Key type 1 needs a unique name for each client. A missing name reports the client's
        // address, and a duplicate reports the later name.
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QStringList>("addresses");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("box");
        QTest::newRow("missing name") << QStringList{QStringLiteral("alpha"), QString()}
                                      << QStringList{QStringLiteral("127.10.0.1"), QStringLiteral("127.10.0.2")}
                                      << "Missing Field"
                                      << "Some client(s) are missing the new key field\r\nFor example, see 127.10.0.2\r\n"
                                         "Make sure all clients contain a unique key field";
        // "alpha" and "ALPHA" count as the same key.
        QTest::newRow("same name") << QStringList{QStringLiteral("alpha"), QStringLiteral("ALPHA")}
                                   << QStringList{QStringLiteral("127.10.0.1"), QStringLiteral("127.10.0.2")}
                                   << "Duplicate Key"
                                   << "Some clients share the same new key field\r\nFor example, see ALPHA\r\n"
                                      "Make sure all clients contain a unique key field";
        QTest::newRow("unique names") << QStringList{QStringLiteral("alpha"), QStringLiteral("beta")}
                                      << QStringList{QStringLiteral("127.10.0.1"), QStringLiteral("127.10.0.2")} << ""
                                      << "";
        // An empty client list passes the audit.
        QTest::newRow("no clients") << QStringList{} << QStringList{} << "" << "";
    }
    void keyTypeAuditRefusesMissingAndDuplicateKeys()
    {
        QFETCH(QStringList, names);
        QFETCH(QStringList, addresses);
        QFETCH(QString, title);
        QFETCH(QString, box);
        // The trace capture starts before the fixture, so it sees every trace line of the test.
        test::TraceCapture trace;
        test::OptionsFixture f;
        for (int i = 0; i < names.size(); ++i)
            f.addClient(names[i], addresses[i]);
        frmOptions& d = f.open(5);
        QVERIFY(d.optKeyType[0]->isChecked());
        d.optKeyType[1]->click();
        // Rows that pass show no box and keep type 1 through OK.
        if (box.isEmpty()) {
            QVERIFY(f.boxes.shown.isEmpty());
            QVERIFY(d.optKeyType[1]->isChecked());
            d.cmdOK->click();
            QCOMPARE(stored(QStringLiteral("ClientKeyType")), QStringLiteral("1"));
            return;
        }
        QCOMPARE(f.boxes.shown.size(), 1);
        QCOMPARE(f.boxes.shown[0].title, title);
        QCOMPARE(f.boxes.shown[0].text, box);
        // After a failed audit the address key is chosen again.
        QVERIFY(d.optKeyType[0]->isChecked());
        // Going back chooses the address as a click does: its audit passes.
        const QStringList lines = trace.lines();
        // Going back runs the audit for the address type, so a pass line follows the failure in
        // the trace.
        const auto failed = lines.indexOf(QRegularExpression(QStringLiteral(".*failed key check$")));
        QVERIFY(failed >= 0);
        QVERIFY(lines.indexOf(QRegularExpression(QStringLiteral(".*pass key check$")), failed) > failed);
        d.cmdOK->click();
        QCOMPARE(stored(QStringLiteral("ClientKeyType")), QStringLiteral("0"));
    }

    // A list that neither key type can key: the audit of the type chosen
    // again fails too, and the going back ends there.
    void neitherKeyTypePassesItsAudit()
    {
        test::OptionsFixture f;
        // The first client has no name and the second has no address. Both audits fail: the second
        // box comes from the audit run while going back, and nothing is tried after that.
        f.addClient(QString(), QStringLiteral("127.10.0.1"));
        f.addClient(QStringLiteral("beta"), QString());
        frmOptions& d = f.open(5);
        d.optKeyType[1]->click();
        QCOMPARE(f.boxTexts(), (QStringList{QStringLiteral("Some client(s) are missing the new key field\r\n"
                                                           "For example, see 127.10.0.1\r\n"
                                                           "Make sure all clients contain a unique key field"),
                                            QStringLiteral("Some client(s) are missing the new key field\r\n"
                                                           "For example, see beta\r\n"
                                                           "Make sure all clients contain a unique key field")}));
        QVERIFY(d.optKeyType[0]->isChecked());
    }

    void keyChangeWarnsOfScheduledEventsAndStillSwitches()
    {
        test::OptionsFixture f;
        f.addClient(QStringLiteral("alpha"), QStringLiteral("127.10.0.1"));
        // The "<all>" entry names no single client, so only the entry on an address is reported.
        // The key type still switches to names.
        engine::gSchedule().Add(QStringLiteral("<all>"), Date(0.25), QStringLiteral("<all>"), QStringLiteral("Ping"),
                                QString(), false);
        engine::gSchedule().Add(QStringLiteral("M-F"), Date(0.5), QStringLiteral("127.168.0.5"),
                                QStringLiteral("Check time"), QStringLiteral("x"), false);
        frmOptions& d = f.open(5);
        d.optKeyType[1]->click();
        QCOMPARE(f.boxes.shown.size(), 1);
        const QString text = f.boxes.shown[0].text;
        QVERIFY2(text.startsWith(QStringLiteral("Some scheduled actions are using the old client field\r\n"
                                                "For example, see \r\n\tAction on client 127.168.0.5 <-must change to new key")),
                 qPrintable(text));
        QVERIFY(text.contains(QStringLiteral("\t on Days: M-F, Start time: ")));
        QVERIFY(text.contains(QStringLiteral("\t Function: Check time, Command: x")));
        QVERIFY(d.optKeyType[1]->isChecked());
    }

    void okKeysTheListAnewWithoutLosingUnsavedEdits()
    {
        test::OptionsFixture f;
        // The file has one client; the main window added one it did not save yet.
        writeFile(test::beside(QStringLiteral("clientlist.txt")),
                  "1,1,0,\"alpha\",\"127.10.0.1\",\"\",\"\",0,#1899-12-30#,1,#2026-01-02 03:04:05#\r\n");
        // The list is read with key type 0, keyed by address.
        QVERIFY(f.clients.Read_in_file(test::beside(QStringLiteral("clientlist.txt")), 0));
        // An added client that is not saved yet and an edited contact count exist only in memory.
        // OK keys the list anew by name and keeps both, so the address key is gone. The changed
        // flags stay set and the tree is asked to reset.
        f.addClient(QStringLiteral("beta"), QStringLiteral("127.10.0.2"));
        f.clients.Item(QStringLiteral("127.10.0.1"))->setnContactCount(7);
        f.clients.setChanged(true);
        f.main.setClientsChanged(true);
        frmOptions& d = f.open(5);
        d.optKeyType[1]->click();
        d.cmdOK->click();
        QCOMPARE(data::gOptions().ClientKeyType(), qint16(1));
        QCOMPARE(f.clients.Count(), 2);
        QVERIFY(f.clients.find(QStringLiteral("beta")));
        QCOMPARE(f.clients.find(QStringLiteral("alpha"))->nContactCount(), qint16(7));
        QCOMPARE(f.clients.find(QStringLiteral("alpha"))->sKey(), QStringLiteral("alpha"));
        QVERIFY(!f.clients.find(QStringLiteral("127.10.0.1")));
        QVERIFY(f.clients.Changed());
        QVERIFY(f.main.clientsChanged());
        QVERIFY(f.main.bResetTree);
    }

    void clientButtonsCallTheMainWindow()
    {
        test::OptionsFixture f;
        frmOptions& d = f.open(5);
        // Remove and Add each call the main window. OK then saves the list, which clears its
        // changed flag.
        d.cmdRemoveClient->click();
        d.cmdAddClient->click();
        QCOMPARE(f.main.calls, (QStringList{QStringLiteral("Clients_Remove"), QStringLiteral("Clients_Add")}));
        d.cmdOK->click();
        // The added client is saved with the list, which then holds nothing
        // to save.
        QCOMPARE(f.main.calls.last(), QStringLiteral("Clients_Save"));
        QVERIFY(!f.main.clientsChanged());
    }

    void editClientsOpensTheDirectoryOnTheNamedFile()
    {
        test::OptionsFixture f;
        const QString other = test::beside(QStringLiteral("other-list.txt"));
        data::gOptions().setClientFileName(other);
        frmOptions& d = f.open(5);
        // The main window is asked to open its client list on the file named in the options. No
        // directory window becomes a child of the dialog, and the dialog stays open.
        d.cmdClientList->click();
        // The main window's Client List, its child, on the file named here.
        QCOMPARE(f.main.calls, QStringList{QStringLiteral("openClientList ") + other});
        QVERIFY(!findChildWindow<frmClientDirectory>(d));
        QVERIFY(d.isVisible());
    }

    void addressingModeAndDomain()
    {
        test::OptionsFixture f;
        // With isDHCP false, neither addressing button is checked and the domain box is shown.
        data::gOptions().setisDHCP(false);
        frmOptions& d = f.open(5);
        QVERIFY(!d.optIPtype[0]->isChecked() && !d.optIPtype[1]->isChecked());
        QVERIFY(d.txtDomain->isVisibleTo(&d));
        QCOMPARE(d.txtDomain->text(), QStringLiteral("TESTGROUP"));
        // OK with an empty domain box keeps the stored domain. Button 1 then stores isDHCP as
        // True.
        d.txtDomain->clear();
        d.cmdOK->click();
        QCOMPARE(stored(QStringLiteral("isDHCP")), QStringLiteral("False"));
        QCOMPARE(stored(QStringLiteral("DomainName")), QStringLiteral("TESTGROUP"));
        frmOptions& again = f.open(5);
        again.optIPtype[1]->click();
        again.cmdOK->click();
        QCOMPARE(stored(QStringLiteral("isDHCP")), QStringLiteral("True"));
    }
};

// Runs this class's slots under a WindowApplication.
int main(int argc, char** argv) { return rln::test::runTests<OptionsTabsTest, WindowApplication>(argc, argv); }

#include "tst_optionstabs.moc"
