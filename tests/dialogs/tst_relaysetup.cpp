// The relay setup dialog: reading the relay options into its rows, building
// them back, the checks before OK writes into the opener's box, and the
// selection of a row by any of its controls.
#include "data/globals.h"
#include "dialogs/relaysetup.h"
#include "support/recorders.h"
#include "support/testmain.h"
#include "timeproto/enginehost.h"
#include "views/windowapplication.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTest>

using namespace rln;

namespace {

// "On", "Off" or "" for none; "Latch", "Interval" or "".
QString actionOf(const frmRelaySetup& d, int row)
{
    // Rows outside the switch range have no action buttons, so they read as empty. That covers -1
    // (nothing selected) and the data input row 2 of the table below.
    if (row < 0 || row >= frmRelaySetup::kSwitches)
        return QString();
    // On is tested first. With neither button checked the result is empty, which the table uses
    // for rows that loaded no action.
    return d.optOn[row]->isChecked() ? QStringLiteral("On") : d.optOff[row]->isChecked() ? QStringLiteral("Off") : QString();
}

QString durationOf(const frmRelaySetup& d, int row)
{
    if (row < 0 || row >= frmRelaySetup::kSwitches)
        return QString();
    // Latch is tested first. With neither checked the result is empty, which is what the table
    // expects when the reading stopped before the third field.
    return d.optLatch[row]->isChecked()      ? QStringLiteral("Latch")
        : d.optInterval[row]->isChecked() ? QStringLiteral("Interval")
                                          : QString();
}

// parsing expects this prefix followed by the whole input text and "\r\n" exactly when the text
// was not read whole, including readings that stopped partway.
const QString kCorrupt = QStringLiteral("Relay setup Option String missing or corrupt: ");

} // namespace

class RelaySetupTest : public QObject {
    Q_OBJECT

private slots:
    // Each test starts from reset shared state, so a trace or global left by an earlier row cannot
    // leak into the next comparison.
    void init() { test::resetState(); }

    void parsing_data()
    {
        // text goes into the opener's box. ok means no corrupt trace was written. row is the
        // expected selected row, or -1 for none. port and baud are the combo texts after loading.
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<int>("row");
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("duration");
        QTest::addColumn<QString>("shown");   // lblIntv of the row
        QTest::addColumn<QString>("port");
        QTest::addColumn<QString>("baud");
        // Trace: field 1 selects row 1 (switch 2). Off checks optOff. 30 is not "Latch", so
        // Interval is chosen and the label shows 30. COM2 and 2400 set the combos.
        QTest::newRow("switch 2 off for 30 s") << "1 Off 30 COM2 2400" << true << 1 << "Off" << "Interval" << "30"
                                               << "COM2" << "2400";
        QTest::newRow("switch 1 on, latched") << "0 On Latch COM15 9600" << true << 0 << "On" << "Latch" << ""
                                              << "COM15" << "9600";
        QTest::newRow("one second") << "0 Off 1 COM1 4800" << true << 0 << "Off" << "Interval" << "1" << "COM1"
                                    << "4800";
        QTest::newRow("data input") << "2   COM3 4800" << true << 2 << "" << "" << "" << "COM3" << "4800";
        // With no fields nothing is selected, the combos keep their defaults COM1 and 9600, and
        // the corrupt message is traced.
        QTest::newRow("empty") << "" << false << -1 << "" << "" << "" << "COM1" << "9600";
        QTest::newRow("row 3") << "3 On Latch COM2 2400" << false << -1 << "" << "" << "" << "COM1" << "9600";
        QTest::newRow("row not a digit") << "x On Latch COM2 2400" << false << -1 << "" << "" << "" << "COM1" << "9600";
        // Only "On" itself is On: any other word is Off.
        QTest::newRow("lower-case on") << "0 on Latch COM2 2400" << true << 0 << "Off" << "Latch" << "" << "COM2"
                                       << "2400";
        QTest::newRow("upper-case OFF") << "1 OFF Latch COM2 2400" << true << 1 << "Off" << "Latch" << "" << "COM2"
                                        << "2400";
        // Any word but "Latch" is an interval; one that is no number in the
        // slider's range stops the reading with "Interval" chosen.
        QTest::newRow("lower-case latch") << "0 On latch COM2 2400" << false << 0 << "On" << "Interval" << "" << "COM1"
                                          << "9600";
        // 0 is outside the slider's range. Interval is already chosen but the label stays empty,
        // and port and baud keep their defaults because the reading stopped.
        QTest::newRow("interval 0") << "0 On 0 COM2 2400" << false << 0 << "On" << "Interval" << "" << "COM1" << "9600";
        QTest::newRow("interval too long") << "0 On 3601 COM2 2400" << false << 0 << "On" << "Interval" << "" << "COM1"
                                           << "9600";
        QTest::newRow("interval not a number") << "0 On 12x COM2 2400" << false << 0 << "On" << "Interval" << ""
                                               << "COM1" << "9600";
        QTest::newRow("signed interval") << "0 On +5 COM2 2400" << false << 0 << "On" << "Interval" << "" << "COM1"
                                         << "9600";
        // A blank inside the port moves the fields: the port field is "COM".
        QTest::newRow("blank in the port") << "0 On Latch COM 2 2400" << false << 0 << "On" << "Latch" << "" << "COM1"
                                           << "9600";
        // The two blanks make the third field empty. An empty field is not "Latch" and is no
        // number, so Interval is chosen and the reading stops there.
        QTest::newRow("double blank") << "0 On  Latch COM2 2400" << false << 0 << "On" << "Interval" << "" << "COM1"
                                      << "9600";
        // A missing field stops the reading there; the fields before it stay.
        QTest::newRow("missing baud") << "0 On Latch COM2" << false << 0 << "On" << "Latch" << "" << "COM2" << "9600";
        // Only the row and action are read. No duration radio is checked because there is no third
        // field.
        QTest::newRow("missing duration") << "1 On" << false << 1 << "On" << "" << "" << "COM1" << "9600";
        QTest::newRow("data input, no port") << "2" << false << 2 << "" << "" << "" << "COM1" << "9600";
        // Fields after the fifth are not read.
        QTest::newRow("sixth field") << "0 On Latch COM2 2400 more" << true << 0 << "On" << "Latch" << "" << "COM2"
                                     << "2400";
        // COM16 is refused, so both combos keep their defaults.
        QTest::newRow("port 16") << "0 On Latch COM16 2400" << false << 0 << "On" << "Latch" << "" << "COM1" << "9600";
        // The port was taken before the baud was refused, so COM2 stays while the baud keeps 9600.
        QTest::newRow("baud 19200") << "0 On Latch COM2 19200" << false << 0 << "On" << "Latch" << "" << "COM2"
                                    << "9600";
    }

    void parsing()
    {
        QFETCH(QString, text);
        QFETCH(bool, ok);
        QFETCH(int, row);
        QFETCH(QString, action);
        QFETCH(QString, duration);
        QFETCH(QString, shown);
        QFETCH(QString, port);
        QFETCH(QString, baud);
        test::TraceCapture trace;
        TextField box;
        box.setText(text);
        // txtCmdStrg must be attached before Form_Load, because Form_Load reads its text from that
        // box.
        frmRelaySetup d;
        d.txtCmdStrg = &box;
        d.Form_Load();
        QCOMPARE(d.selectedRow(), row);
        // At most one row radio is checked. For row -1 none is.
        for (int i = 0; i < frmRelaySetup::kRows; ++i)
            QCOMPARE(d.optID[i]->isChecked(), i == row);
        QCOMPARE(actionOf(d, row), action);
        QCOMPARE(durationOf(d, row), duration);
        // lblIntv exists only for switch rows, so the data input row and -1 are skipped.
        if (row >= 0 && row < frmRelaySetup::kSwitches)
            QCOMPARE(d.lblIntv[row]->text(), shown);
        QCOMPARE(d.cboCOM->currentText(), port);
        QCOMPARE(d.cboBaud->currentText(), baud);
        QCOMPARE(trace.contains(kCorrupt + text + QStringLiteral("\r\n")), !ok);
        // A text read whole is built back from what it chose.
        if (ok)
            QCOMPARE(d.BuildRelayOptions(), QStringList({QString::number(row), action, duration == QLatin1String("Latch") ? duration : shown, port, baud}).join(QLatin1Char(' ')));
    }

    // OK writes the built text into the opener's box; Cancel leaves it.
    void okWritesTheOpenersBoxAndCancelDoesNot()
    {
        QLineEdit box;
        box.setText(QStringLiteral("1 Off 30 COM2 2400"));
        // The lambda stands in for the operator's modal session and returns the dialog's result.
        // The return value says whether the box was written.
        const bool written = runRelaySetup(&box, nullptr, [](QDialog& dlg) {
            auto& d = static_cast<frmRelaySetup&>(dlg);
            // Clicking On selects row 0. The built text starts with 0, and the baud 2400 comes
            // from the loaded text.
            d.optOn[0]->click(); // selects row 0 as well
            d.optLatch[0]->click();
            d.cboCOM->setCurrentText(QStringLiteral("COM7"));
            d.cmdOK->click();
            return d.result();
        });
        QVERIFY(written);
        QCOMPARE(box.text(), QStringLiteral("0 On Latch COM7 2400"));

        const bool cancelled = runRelaySetup(&box, nullptr, [](QDialog& dlg) {
            auto& d = static_cast<frmRelaySetup&>(dlg);
            // Row 2 is selected but Exit is clicked, so the box keeps the text the first run
            // wrote.
            d.optID[2]->click();
            d.cmdExit->click();
            return d.result();
        });
        QVERIFY(!cancelled);
        QCOMPARE(box.text(), QStringLiteral("0 On Latch COM7 2400"));
    }

    void dataInputRowLeavesActionAndDurationEmpty()
    {
        TextField box;
        box.setText(QStringLiteral("0 On Latch COM4 4800"));
        frmRelaySetup d;
        d.txtCmdStrg = &box;
        // Showing the dialog loads the box text, which is why row 0 is already selected here.
        d.show();
        QCOMPARE(d.selectedRow(), 0);
        // A click on the row's picture selects the data input row. That row has no action or
        // duration, so the built text holds three blanks in a row.
        QTest::mouseClick(d.Picture1[2], Qt::LeftButton);
        QCOMPARE(d.selectedRow(), 2);
        d.cmdOK->click();
        QCOMPARE(box.text(), QStringLiteral("2   COM4 4800"));
        QCOMPARE(d.result(), int(QDialog::Accepted));
    }

    // Every control of a row selects that row.
    void anyControlOfARowSelectsIt()
    {
        frmRelaySetup d;
        d.show();
        // No opener's box is attached, so nothing is loaded and no row is selected.
        QCOMPARE(d.selectedRow(), -1);
        d.optOff[1]->click();
        QCOMPARE(d.selectedRow(), 1);
        d.optInterval[0]->click();
        QCOMPARE(d.selectedRow(), 0);
        // picLatch is not a button, but a mouse click on it still selects its row.
        QTest::mouseClick(d.picLatch[1], Qt::LeftButton);
        QCOMPARE(d.selectedRow(), 1);
        // Moving the slider shows the seconds; its change selects the row.
        d.sldInterval[0]->setValue(45);
        QCOMPARE(d.lblIntv[0]->text(), QStringLiteral("45"));
        QCOMPARE(d.selectedRow(), 0);
        // Only the selected row's picture has a different background; the two unselected rows
        // share one colour.
        QVERIFY(d.Picture1[0]->palette().color(QPalette::Window) != d.Picture1[1]->palette().color(QPalette::Window));
        QCOMPARE(d.Picture1[1]->palette().color(QPalette::Window), d.Picture1[2]->palette().color(QPalette::Window));
    }

    void checksBeforeOk_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("title");
        QTest::addColumn<bool>("onWithInterval"); // the operator picks On and Interval in row 0
        // Empty text leaves no row selected, so OK stops at the first check.
        QTest::newRow("nothing") << "" << "You must select a switch" << "Select Switch" << false;
        // The text loads row 1 with Interval but no valid seconds. The message numbers switches
        // from 1, so row 1 is "switch 2".
        QTest::newRow("interval 0") << "1 On 0 COM1 9600"
                                        << "You must select options (on/off/latch/interval) for switch 2"
                                        << "Set Options" << false;
        // Choosing Interval without moving the slider leaves no seconds, which counts as
        // incomplete options for switch 1.
        QTest::newRow("interval never moved") << "" << "You must select options (on/off/latch/interval) for switch 1"
                                              << "Set Options" << true;
    }

    void checksBeforeOk()
    {
        QFETCH(QString, text);
        QFETCH(QString, message);
        QFETCH(QString, title);
        QFETCH(bool, onWithInterval);
        // RecordingPresenter records each message box with its text, title, icon and buttons, and
        // returns without showing it.
        test::RecordingPresenter user;
        TextField box;
        box.setText(text);
        frmRelaySetup d;
        d.txtCmdStrg = &box;
        d.show();
        if (onWithInterval) {
            d.optOn[0]->click();
            d.optInterval[0]->click();
        }
        d.cmdOK->click();
        // One failed check produces exactly one box; later checks are not reached.
        QCOMPARE(user.shown.size(), 1);
        QCOMPARE(user.shown[0].text, message);
        QCOMPARE(user.shown[0].title, title);
        QCOMPARE(user.shown[0].icon(), mb::Information);
        QCOMPARE(user.shown[0].buttons(), mb::OKOnly);
        // The dialog stays open with its choices, the box unchanged.
        QVERIFY(d.isVisible());
        // A refused OK writes nothing, so the box still holds the text it was loaded with.
        QCOMPARE(box.text(), text);
    }
};

// Runs every slot of RelaySetupTest under a WindowApplication, so the dialogs have their
// application window around them.
int main(int argc, char** argv) { return rln::test::runTests<RelaySetupTest, WindowApplication>(argc, argv); }

#include "tst_relaysetup.moc"
