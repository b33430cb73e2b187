// The command argument editor as a caller uses it: its argument box is
// handed over, the operator chooses and types, OK or Cancel closes, and the
// box and the remembered MAC address are read back.
#include "data/globals.h"
#include "data/prompt.h"
#include "data/settingsstore.h"
#include "dialogs/commandeditor.h"
#include "engine/dataviews.h"
#include "support/recorders.h"
#include "support/testmain.h"
#include "timeproto/enginehost.h"
#include "views/windowapplication.h"

#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

using namespace rln;

namespace {

struct Editor {
    TextField box;
    frmCommand dialog;
    explicit Editor(const QString& argument)
    {
        box.setText(argument);
        dialog.txtCmdStrg = &box;
        dialog.Form_Load();
    }
    // The option buttons in order are command, shutdown and Wake on LAN, as optionCaptions checks;
    // -1 means none is checked.
    int chosen() const
    {
        for (int i = 0; i < 3; ++i)
            if (dialog.optCommand[i]->isChecked())
                return i;
        return -1;
    }
    // chkExit is keyed by flag value, and this collects the keys of the ticked boxes.
    QList<int> ticked() const
    {
        QList<int> flags;
        for (auto it = dialog.chkExit.cbegin(); it != dialog.chkExit.cend(); ++it)
            if (it.value()->isChecked())
                flags << it.key();
        return flags;
    }
    QStringList mac() const
    {
        QStringList m;
        for (QLineEdit* b : dialog.txtMAC)
            m << b->text();
        return m;
    }
    // parts.value(i) gives an empty string for a missing part, so a short list clears the
    // remaining boxes.
    void setMac(const QStringList& parts)
    {
        for (int i = 0; i < 6; ++i)
            dialog.txtMAC[i]->setText(parts.value(i));
    }
    // A click on OK that the dialog refuses leaves the result not Accepted, so this returns false.
    bool ok()
    {
        dialog.cmdOK->click();
        return dialog.result() == QDialog::Accepted;
    }
};

// Reads from the "Settings" section under the program title, where the dialog keeps the remembered
// MAC address.
QString stored(const QString& key) { return GetSetting(data::gProgramTitle, QStringLiteral("Settings"), key); }

// Counts each showing of the open dialog. An empty answer raises the cancel error the dialog code
// expects from a cancelled dialog; otherwise the answer becomes FileName.
class FakeFileDialog : public FileOpenDialog {
public:
    QString answer;   // empty: the operator cancels
    int shown = 0;
    void ShowOpen() override
    {
        ++shown;
        if (answer.isEmpty())
            raiseError(kCancelError, QStringLiteral("Cancel was selected."));
        FileName = answer;
    }
};

} // namespace

class TestCommandEditor : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        test::resetState();
        data::gProgramTitle = QStringLiteral("Rallion");
        // A MAC address remembered by an earlier test would fill the boxes (see
        // rememberedMacAddress), so it is deleted before each test.
        DeleteSetting(data::gProgramTitle, QStringLiteral("Settings"), QStringLiteral("frmCommandMAC"));
    }

    // The argument in the caller's box is read into the controls, and OK
    // without a change writes the same text back.
    void readsTheArgumentAndWritesItBack_data()
    {
        QTest::addColumn<QString>("argument");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("command");
        QTest::addColumn<QList<int>>("flags");
        QTest::addColumn<QString>("broadcast");
        QTest::addColumn<QString>("local");
        QTest::addColumn<QString>("mac");
        const QList<int> none;
        // Flag values follow the word order the argument uses: Logoff 0, Shutdown 1, Reboot 2,
        // (forced) 4, Power-off 8; "(forced)" is a flag of its own.
        QTest::newRow("shutdown, two options") << "Windows Logoff Reboot" << 1 << "" << QList<int>{0, 2} << "" << "" << "";
        QTest::newRow("shutdown, forced reboot") << "Windows Reboot (forced)" << 1 << "" << QList<int>{2, 4} << "" << ""
                                                 << "";
        QTest::newRow("shutdown, nothing chosen") << "Windows" << 1 << "" << none << "" << "" << "";
        QTest::newRow("shutdown, all five") << "Windows Logoff Shutdown Reboot (forced) Power-off" << 1 << ""
                                            << QList<int>{0, 1, 2, 4, 8} << "" << "" << "";
        // A WOL argument is "WOL-", broadcast, local address and six bytes joined by dashes. The
        // host-name row shows that the broadcast field may hold dashes, with the last seven
        // dash-separated parts read as the local address and the MAC bytes.
        QTest::newRow("WOL") << "WOL-127.168.1.255-127.168.1.10-00-0A-95-9D-68-16" << 2 << "" << none
                             << "127.168.1.255" << "127.168.1.10" << "00,0A,95,9D,68,16";
        QTest::newRow("WOL, host name with dashes") << "WOL-bcast-gw.lan-127.10.0.1-00-11-22-33-44-55" << 2 << "" << none
                                                    << "bcast-gw.lan" << "127.10.0.1" << "00,11,22,33,44,55";
        QTest::newRow("command") << "/usr/bin/run --now" << 0 << "/usr/bin/run --now" << none << "" << "" << "";
        // Commands whose text begins like another form stay commands.
        QTest::newRow("WOLF.EXE") << "WOLF.EXE" << 0 << "WOLF.EXE" << none << "" << "" << "";
        QTest::newRow("wolf.exe") << "wolf.exe" << 0 << "wolf.exe" << none << "" << "" << "";
        // "Windows" must be followed by a blank to start a shutdown, so a backslash or more
        // letters right after it keep the text a command.
        QTest::newRow("Windows folder") << "Windows\\notepad.exe" << 0 << "Windows\\notepad.exe" << none << "" << ""
                                        << "";
        QTest::newRow("WindowsUpdate") << "WindowsUpdate.exe /q" << 0 << "WindowsUpdate.exe /q" << none << "" << ""
                                       << "";
        // A blank after "Windows" is not enough: a word that is not an exact option word (case
        // counts, "reboot" is not "Reboot") keeps the whole text a command.
        QTest::newRow("Windows with a program") << "Windows update.exe" << 0 << "Windows update.exe" << none << ""
                                                << "" << "";
        QTest::newRow("lower-case option") << "Windows reboot" << 0 << "Windows reboot" << none << "" << "" << "";
        QTest::newRow("empty") << "" << 0 << "" << none << "" << "" << "";
    }
    void readsTheArgumentAndWritesItBack()
    {
        QFETCH(QString, argument);
        QFETCH(int, kind);
        QFETCH(QString, command);
        QFETCH(QList<int>, flags);
        QFETCH(QString, broadcast);
        QFETCH(QString, local);
        QFETCH(QString, mac);
        Editor e(argument);
        QCOMPARE(e.chosen(), kind);
        QCOMPARE(e.dialog.txtCommand->text(), command);
        QCOMPARE(e.ticked(), flags);
        QCOMPARE(e.dialog.txtBcast->text(), broadcast);
        QCOMPARE(e.dialog.txtLcl->text(), local);
        if (!mac.isEmpty())
            QCOMPARE(e.mac(), mac.split(QLatin1Char(',')));
        // Only the controls for the chosen kind are enabled.
        QCOMPARE(e.dialog.txtCommand->isEnabled(), kind == 0);
        QCOMPARE(e.dialog.frameShutdown->isEnabled(), kind == 1);
        QCOMPARE(e.dialog.frameWOL->isEnabled(), kind == 2);
        QVERIFY(e.ok());
        // OK with no change must give back the argument character for character, so reading and
        // writing the argument match for every row, including bare "Windows" and empty text.
        QCOMPARE(e.box.text(), argument);
    }

    void optionCaptions()
    {
        Editor e{QString()};
        QStringList captions;
        for (QRadioButton* b : std::as_const(e.dialog.optCommand))
            captions << b->text();
        // The caption order fixes what each index of optCommand means.
        QCOMPARE(captions, (QStringList{QStringLiteral("Remote &Command"), QStringLiteral("Remote &Windows Shutdown"),
                                        QStringLiteral("Wake on &LAN")}));
    }

    // The kind written is the one the operator chose, whatever the text.
    void writesTheChosenKind()
    {
        {
            Editor e(QStringLiteral("Windows Reboot"));
            e.dialog.optCommand[0]->click();
            QVERIFY(e.dialog.txtCommand->isEnabled());
            QVERIFY(!e.dialog.frameShutdown->isEnabled());
            e.dialog.txtCommand->setText(QStringLiteral("WOLF.EXE /all"));
            QVERIFY(e.ok());
            // The command box's text is written as it stands, even though it begins with "WOL".
            QCOMPARE(e.box.text(), QStringLiteral("WOLF.EXE /all"));
            // Opened again, it is still a command.
            Editor again(e.box.text());
            QCOMPARE(again.chosen(), 0);
        }
        {
            Editor e(QStringLiteral("notepad.exe"));
            e.dialog.optCommand[1]->click();
            e.dialog.chkExit[8]->setChecked(true);
            e.dialog.chkExit[1]->setChecked(true);
            QVERIFY(e.ok());
            // Ticking 8 and then 1 writes "Shutdown Power-off": the words come out in flag order,
            // not in click order.
            QCOMPARE(e.box.text(), QStringLiteral("Windows Shutdown Power-off"));
        }
        {
            Editor e{QString()};
            e.dialog.optCommand[2]->click();
            e.dialog.txtBcast->setText(QStringLiteral("net-7-bcast"));
            e.dialog.txtLcl->setText(QStringLiteral("127.168.1.10"));
            e.setMac({QStringLiteral("00"), QStringLiteral("0a"), QStringLiteral("95"), QStringLiteral("9d"),
                      QStringLiteral("68"), QStringLiteral("16")});
            QVERIFY(e.ok());
            // The bytes keep the case they were typed in, and the broadcast host keeps its dashes.
            QCOMPARE(e.box.text(), QStringLiteral("WOL-net-7-bcast-127.168.1.10-00-0a-95-9d-68-16"));
            // The dashes of the host name do not shift the fields.
            Editor again(e.box.text());
            QCOMPARE(again.dialog.txtBcast->text(), QStringLiteral("net-7-bcast"));
            QCOMPARE(again.dialog.txtLcl->text(), QStringLiteral("127.168.1.10"));
            QCOMPARE(again.mac().join(QLatin1Char('-')), QStringLiteral("00-0a-95-9d-68-16"));
        }
    }

    // A byte is accepted when it is two hex digits, or a blank followed by one digit, which is
    // written without the blank. Case is kept; one digit alone, non-hex letters, blanks only or
    // empty text are refused.
    void macBytesAreChecked_data()
    {
        QTest::addColumn<QString>("byte");
        QTest::addColumn<QString>("written");   // empty: refused
        QTest::newRow("two digits") << "9d" << "9d";
        QTest::newRow("upper case") << "FF" << "FF";
        QTest::newRow("blank and digit") << " 1" << "1";
        QTest::newRow("one digit") << "1" << "";
        QTest::newRow("not hex") << "GZ" << "";
        QTest::newRow("blanks") << "  " << "";
        QTest::newRow("empty") << "" << "";
    }
    void macBytesAreChecked()
    {
        QFETCH(QString, byte);
        QFETCH(QString, written);
        test::RecordingPresenter boxes;
        Editor e(QStringLiteral("WOL-127.2.3.255-127.2.3.4-00-11-22-33-44-55"));
        e.dialog.txtMAC[3]->setText(byte);
        const bool closed = e.ok();
        QCOMPARE(closed, !written.isEmpty());
        if (closed) {
            QCOMPARE(e.box.text(), QStringLiteral("WOL-127.2.3.255-127.2.3.4-00-11-22-") + written + QStringLiteral("-44-55"));
            QVERIFY(boxes.shown.isEmpty());
        } else {
            // A refusal shows exactly one OK-only box titled with the program title, and the
            // caller's box keeps its old argument.
            QCOMPARE(boxes.shown.size(), 1);
            QCOMPARE(boxes.shown[0].text, QStringLiteral("Must be a 2 digit hex number"));
            QCOMPARE(boxes.shown[0].title, QStringLiteral("Rallion"));
            QCOMPARE(boxes.shown[0].buttons(), mb::OKOnly);
            QCOMPARE(e.box.text(), QStringLiteral("WOL-127.2.3.255-127.2.3.4-00-11-22-33-44-55"));
        }
    }

    // Only the local address cannot hold a "-": it would shift the fields.
    void localAddressWithADashIsRefused()
    {
        test::RecordingPresenter boxes;
        Editor e(QStringLiteral("WOL-127.2.3.255-127.2.3.4-00-11-22-33-44-55"));
        e.dialog.txtLcl->setText(QStringLiteral("my-pc"));
        // "my-pc" is refused with one message box, and the argument stays unchanged.
        QVERIFY(!e.ok());
        QCOMPARE(boxes.shown.size(), 1);
        QCOMPARE(e.box.text(), QStringLiteral("WOL-127.2.3.255-127.2.3.4-00-11-22-33-44-55"));
    }

    void tooFewWolParts()
    {
        test::TraceCapture trace;
        // A remembered MAC is stored first to show it is not used when the WOL argument is
        // malformed.
        SaveSetting(data::gProgramTitle, QStringLiteral("Settings"), QStringLiteral("frmCommandMAC"),
                    QStringLiteral("-aa-bb-cc-dd-ee-ff"));
        Editor e(QStringLiteral("WOL-127.2.3.4-127.6.7.8-00-11-22-33-44"));
        // With only five bytes, the kind is still Wake on LAN, but both addresses and all six MAC
        // boxes are left empty and a trace line records the short argument.
        QCOMPARE(e.chosen(), 2);
        QVERIFY(e.dialog.txtBcast->text().isEmpty());
        QVERIFY(e.dialog.txtLcl->text().isEmpty());
        QCOMPARE(e.mac(), QStringList(6, QString()));
        QVERIFY(trace.contains(QStringLiteral("Too few ARGS: WOL")));
    }

    void rememberedMacAddress()
    {
        // Cancel after typing a full MAC address remembers it.
        {
            Editor e(QStringLiteral("WOL-127.2.3.255-127.2.3.4-00-11-22-33-44-55"));
            e.setMac({QStringLiteral("00"), QStringLiteral("0a"), QStringLiteral("95"), QStringLiteral("9d"),
                      QStringLiteral("68"), QStringLiteral("16")});
            e.dialog.cmdCancel->click();
            QCOMPARE(e.dialog.result(), int(QDialog::Rejected));
            QCOMPARE(e.box.text(), QStringLiteral("WOL-127.2.3.255-127.2.3.4-00-11-22-33-44-55"));
        }
        // Cancel stores the six bytes as a leading "-" followed by the bytes joined with dashes,
        // and leaves the caller's box unchanged.
        QCOMPARE(stored(QStringLiteral("frmCommandMAC")), QStringLiteral("-00-0a-95-9d-68-16"));
        // It fills the boxes of an argument without a MAC address ...
        {
            Editor e(QStringLiteral("notepad.exe"));
            QCOMPARE(e.mac().join(QLatin1Char('-')), QStringLiteral("00-0a-95-9d-68-16"));
            // ... and an incomplete last box stores nothing.
            e.dialog.txtMAC[5]->setText(QStringLiteral("7"));
            // Closing with a one-digit last box keeps the value stored before.
            e.dialog.close();
        }
        QCOMPARE(stored(QStringLiteral("frmCommandMAC")), QStringLiteral("-00-0a-95-9d-68-16"));
        // A complete WOL argument wins over it.
        Editor e(QStringLiteral("WOL-127.2.3.255-127.2.3.4-01-02-03-04-05-06"));
        // The bytes of a complete WOL argument replace the remembered ones.
        QCOMPARE(e.mac().join(QLatin1Char('-')), QStringLiteral("01-02-03-04-05-06"));
    }

    // Typing on in a full MAC box moves to the next one, and from the last to OK.
    void typingMovesThroughTheMacBoxes()
    {
        Editor e(QStringLiteral("WOL-127.2.3.255-127.2.3.4-00-11-22-33-44-55"));
        e.dialog.show();
        // The focus moves and the key events below need a shown, active window.
        QVERIFY(QTest::qWaitForWindowActive(&e.dialog));
        e.dialog.txtMAC[0]->clear();
        e.dialog.txtMAC[0]->setFocus();
        QTest::keyClicks(e.dialog.txtMAC[0], QStringLiteral("ab"));
        QTest::keyClick(e.dialog.txtMAC[0], Qt::Key_C, Qt::NoModifier);
        // In a full box "ab", the third key goes into the next box and the focus follows it.
        QCOMPARE(e.dialog.txtMAC[0]->text(), QStringLiteral("ab"));
        QCOMPARE(e.dialog.txtMAC[1]->text(), QStringLiteral("c"));
        QCOMPARE(QApplication::focusWidget(), e.dialog.txtMAC[1]);
        QTest::keyClick(e.dialog.txtMAC[5], Qt::Key_1, Qt::NoModifier);
        // A key in the full last box is not added; "55" stays and the focus goes to OK.
        QCOMPARE(e.dialog.txtMAC[5]->text(), QStringLiteral("55"));
        QCOMPARE(QApplication::focusWidget(), e.dialog.cmdOK);
        // Deleting in a full box stays in it.
        e.dialog.txtMAC[2]->setFocus();
        QTest::keyClick(e.dialog.txtMAC[2], Qt::Key_Backspace);
        // Backspace in the full "22" leaves "2" and does not move the focus.
        QCOMPARE(e.dialog.txtMAC[2]->text(), QStringLiteral("2"));
    }

    // A click in a full MAC box lets typing replace its byte; typing on
    // after that moves to the next box as before.
    void typingAfterAClickChangesAFullMacBox_data()
    {
        QTest::addColumn<int>("box");
        QTest::addColumn<bool>("focusedBefore");
        QTest::newRow("first box") << 0 << false;
        QTest::newRow("middle box") << 2 << false;
        QTest::newRow("last box") << 5 << false;
        QTest::newRow("box that has the focus") << 3 << true;
    }
    void typingAfterAClickChangesAFullMacBox()
    {
        QFETCH(int, box);
        QFETCH(bool, focusedBefore);
        Editor e(QStringLiteral("WOL-127.2.3.255-127.2.3.4-00-11-22-33-44-55"));
        e.dialog.show();
        QVERIFY(QTest::qWaitForWindowActive(&e.dialog));
        QLineEdit* clicked = e.dialog.txtMAC[box];
        if (focusedBefore) {
            clicked->setFocus(Qt::TabFocusReason);
            // In this row the box already has the focus before the click, so the byte must be
            // replaced even though the click gives it no new focus.
            QTRY_VERIFY(clicked->hasFocus());
        }
        QTest::mouseClick(clicked, Qt::LeftButton);
        // Lets the events from the click be handled before the test checks the focus and types.
        QCoreApplication::processEvents();
        QVERIFY(clicked->hasFocus());
        QTest::keyClicks(clicked, QStringLiteral("ab"));
        QStringList expected{"00", "11", "22", "33", "44", "55"};
        expected[box] = QStringLiteral("ab");
        QCOMPARE(e.mac(), expected);
        // A further key in the last box would go to OK, so only the other boxes check the move to
        // the next box.
        if (box < 5) {
            QTest::keyClick(clicked, Qt::Key_C, Qt::NoModifier);
            expected[box + 1] = QStringLiteral("c");
            QCOMPARE(e.mac(), expected);
        }
    }

    void browsePicksAProgram()
    {
        test::RecordingPresenter boxes;
        FakeFileDialog files;
        Editor e(QStringLiteral("old.exe"));
        e.dialog.cdlMain = &files;
        files.answer = QStringLiteral("/opt/tools/sync now.exe");
        e.dialog.cmdBrowse->click();
        // Browse opens the dialog titled "Run" with a filter for programs and all files.
        QCOMPARE(files.DialogTitle, QStringLiteral("Run"));
        QCOMPARE(files.Filter, QStringLiteral("programs (*.exe)| *.exe|All Files (*.*)|*.*|"));
        // The chosen path is put in the command box as it is, blank included and without quotes.
        QCOMPARE(e.dialog.txtCommand->text(), QStringLiteral("/opt/tools/sync now.exe"));
        files.answer.clear();
        e.dialog.cmdBrowse->click();
        QCOMPARE(files.shown, 2);
        // The second click is cancelled; the path from before stays, and no message box is shown.
        QCOMPARE(e.dialog.txtCommand->text(), QStringLiteral("/opt/tools/sync now.exe"));
        QVERIFY(boxes.shown.isEmpty());
        QVERIFY(e.ok());
        QCOMPARE(e.box.text(), QStringLiteral("/opt/tools/sync now.exe"));
    }

    void argumentTexts()
    {
        // shutdown_argument takes the flags in any order and writes them in flag order; no flags
        // gives bare "Windows".
        QCOMPARE(shutdown_argument({8, 0, 4}), QStringLiteral("Windows Logoff (forced) Power-off"));
        QCOMPARE(shutdown_argument({}), QStringLiteral("Windows"));
        QCOMPARE(wol_argument({QStringLiteral("127.168.1.255"), QStringLiteral("127.168.1.10"),
                               QStringLiteral("00-0A-95-9D-68-16").split(QLatin1Char('-'))}),
                 QStringLiteral("WOL-127.168.1.255-127.168.1.10-00-0A-95-9D-68-16"));
        // The kind needs "WOL-", not "WOL" alone. A double blank after "Windows" still counts as a
        // shutdown, and a repeated word gives its flag once.
        QCOMPARE(argument_kind(QStringLiteral("WOL")), ArgumentKind::Command);
        QCOMPARE(argument_kind(QStringLiteral("WOL-")), ArgumentKind::Wol);
        QCOMPARE(argument_kind(QStringLiteral("Windows  Reboot")), ArgumentKind::Shutdown);
        QCOMPARE(shutdown_flags(QStringLiteral("Windows Reboot Reboot")), QList<int>{2});
    }
};

// Starts the test object through runTests with WindowApplication as the application type, where
// the other files use RLN_TEST_MAIN.
int main(int argc, char** argv) { return rln::test::runTests<TestCommandEditor, WindowApplication>(argc, argv); }
#include "tst_commandeditor.moc"
