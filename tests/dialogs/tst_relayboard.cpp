// The relay board over a serial line: socat's pseudo-terminal pair with a
// board simulator on the far end. The protocol's bytes, the port names, the
// relay test window (lamps, state text, latch, port opening and its errors,
// its stored port) and the relay setup dialog's Test button.
#include "data/globals.h"
#include "data/settingsstore.h"
#include "dialogs/relayboard.h"
#include "dialogs/relaysetup.h"
#include "dialogs/relaytest.h"
#include "platform/folders.h"
#include "platform/serialnames.h"
#include "support/boardsimulator.h"
#include "support/recorders.h"
#include "support/testmain.h"
#include "views/windowapplication.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

using namespace rln;

namespace {

// Assigned to a port's readModemLines so that a window sees both CTS and DSR raised; the port
// argument is ignored, so every read reports the same two signals.
QSerialPort::PinoutSignals boardHoldsCtsAndDsr(QSerialPort&)
{
    return QSerialPort::ClearToSendSignal | QSerialPort::DataSetReadySignal;
}

// The device path that port number 1 gives: COM1 in the serial link folder, which init makes the
// near end of the socat pair.
QString com1() { return platform::serialLinkFolder() + QStringLiteral("/COM1"); }

// Reads one of the relay test window's items from the Settings section under the program title;
// the key is the item after frmRelayTest, so "COM" reads frmRelayTestCOM.
QString storedSetting(const QString& item)
{
    return GetSetting(data::gProgramTitle, QStringLiteral("Settings"), QStringLiteral("frmRelayTest") + item);
}

// Writes under the same key that storedSetting reads, so a test can plant a value before a window
// loads it.
void storeSetting(const QString& item, const QString& value)
{
    SaveSetting(data::gProgramTitle, QStringLiteral("Settings"), QStringLiteral("frmRelayTest") + item, value);
}

// Colours of the window's liteDig lamps in order; the tests expect four: relay 1, relay 2, the
// input and, at index 3, the latch that only Reset turns back to black.
QList<QColor> lamps(const frmRelayTest& w)
{
    QList<QColor> c;
    for (const Lamp* l : w.liteDig)
        c << l->color();
    return c;
}

// Texts of the txtDin boxes, one "0" or "1" for each of the three low bits of the last state byte
// shown.
QStringList digits(const frmRelayTest& w)
{
    QStringList d;
    for (const QLineEdit* t : w.txtDin)
        d << t->text();
    return d;
}

// Green marks a bit that is set, red a bit that is clear, and black a lamp that shows nothing,
// such as an unset latch or any lamp before the port is opened.
const QColor kGreen(0, 255, 0);
const QColor kRed(255, 0, 0);
const QColor kBlack(0, 0, 0);

} // namespace

// init gives each test a new socat pair, a new board simulator, a reset relay state and no
// settings file, so no switching, latch or stored port carries over to the next test.
class RelayBoardTest : public QObject {
    Q_OBJECT

    test::SerialLinePair m_pair;
    // Created in init and deleted in cleanup, so board() is only valid inside a test function.
    test::BoardSimulator* m_board = nullptr;

    test::BoardSimulator& board() { return *m_board; }

    // The window on COM1 with the board's lines held, loaded, its first
    // state byte shown and its second request (200 ms later) answered.
    void openWindow(frmRelayTest& w)
    {
        // Set before show(), because show() opens the port and reads the modem lines at once.
        w.MSComm1->readModemLines = boardHoldsCtsAndDsr;
        w.show();
        // QTRY waits up to its default timeout, which covers the 200 ms delay between the two
        // requests.
        QTRY_COMPARE(board().stateRequests, 2);
        QTRY_VERIFY(w.lblStatus->text().startsWith(QStringLiteral("1: ")));
    }

private slots:
    // The order matters: the link folder must exist before the pair puts COM1 in it, and the
    // simulator can open the board end only once socat has made it.
    void init()
    {
        test::resetState();
        dialogs::resetRelayState();
        data::gProgramTitle = QStringLiteral("Rallion");
        QFile::remove(settingsFilePath(data::gProgramTitle));
        QDir().mkpath(platform::serialLinkFolder());
        const QString boardEnd = test::tempRoot() + QStringLiteral("/board");
        QVERIFY(m_pair.start(com1(), boardEnd));
        m_board = new test::BoardSimulator;
        QVERIFY(m_board->open(boardEnd));
    }
    // The simulator is closed before the pair stops, so it never holds a pseudo-terminal that has
    // gone.
    void cleanup()
    {
        delete m_board;
        m_board = nullptr;
        m_pair.stop();
    }

    // Numbers 1 to 15 name a device; 0 and 16 give an empty path. Number 1 is the link, and n from
    // 2 up is /dev/ttyS(n-1), so 15 gives /dev/ttyS14.
    void portNumbersNameDevices_data()
    {
        QTest::addColumn<int>("number");
        QTest::addColumn<QString>("path");
        QTest::newRow("0") << 0 << QString();
        QTest::newRow("16") << 16 << QString();
        QTest::newRow("linked") << 1 << "link";
        QTest::newRow("the PC's second port") << 2 << "/dev/ttyS1";
        QTest::newRow("15") << 15 << "/dev/ttyS14";
    }
    void portNumbersNameDevices()
    {
        QFETCH(int, number);
        QFETCH(QString, path);
        // "link" stands for com1(), whose folder is only known at run time.
        QCOMPARE(platform::serialDevicePath(number), path == QLatin1String("link") ? com1() : path);
    }

    // Only 2400, 4800 and 9600 are taken as they stand. Any other text, including an empty one or
    // one with a trailing blank, gives 9600 rather than the 4800 set just before.
    void baudTexts_data()
    {
        QTest::addColumn<QString>("baud");
        QTest::addColumn<QString>("settings");
        QTest::newRow("2400") << "2400" << "2400,N,8,1";
        QTest::newRow("4800") << "4800" << "4800,N,8,1";
        QTest::newRow("9600") << "9600" << "9600,N,8,1";
        QTest::newRow("empty") << "" << "9600,N,8,1";
        QTest::newRow("19200") << "19200" << "9600,N,8,1";
        QTest::newRow("with a blank") << "2400 " << "9600,N,8,1";
    }
    void baudTexts()
    {
        QFETCH(QString, baud);
        QFETCH(QString, settings);
        CommPort port;
        RelaySetBaud(QStringLiteral("4800"), port);
        RelaySetBaud(baud, port);
        QCOMPARE(port.settings(), settings);
    }

    // The byte is relay1 plus twice relay2; the board adds 4 when its input is on, so "relay 2,
    // input" sends 2 and reads back 6.
    void switchingAndReading_data()
    {
        QTest::addColumn<int>("relay1");
        QTest::addColumn<int>("relay2");
        QTest::addColumn<bool>("input");
        QTest::addColumn<int>("byte");
        QTest::newRow("both off") << 0 << 0 << false << 0;
        QTest::newRow("relay 1") << 1 << 0 << false << 1;
        QTest::newRow("relay 2, input") << 0 << 1 << true << 2;
        QTest::newRow("both on") << 1 << 1 << false << 3;
    }
    // The bytes on the line, and the state byte read back.
    void switchingAndReading()
    {
        QFETCH(int, relay1);
        QFETCH(int, relay2);
        QFETCH(bool, input);
        QFETCH(int, byte);
        CommPort port;
        // RelaySetOutputs and RelayRequestInputs take no port; after RelayInit the bytes they send
        // go out through this one.
        RelayInit(port);
        RelaySetBaud(QStringLiteral("2400"), port);
        // Number 1 is the COM1 link, whose far end the simulator holds.
        port.setPortNumber(1);
        QVERIFY2(port.open(), qPrintable(port.lastErrorText()));
        dialogs::RelayState[0] = qint16(relay1);
        dialogs::RelayState[1] = qint16(relay2);
        board().input = input;
        QVERIFY(RelaySetOutputs());
        QVERIFY(RelayRequestInputs());
        // Waits for the board's one-byte answer to arrive before reading it.
        QTRY_COMPARE(port.inBufferCount(), 1);
        // A switching is "!0S" followed by the raw state byte; a request is "!0R". Both relays on
        // sends "!0S\x03" then "!0R".
        QCOMPARE(board().received, QByteArray("!0S") + char(byte) + QByteArray("!0R"));
        QCOMPARE(board().relays, byte);
        // With a byte waiting, RelayGetInputByte returns true and stores the byte in RelayInByte.
        QVERIFY(RelayGetInputByte(port));
        QCOMPARE(int(dialogs::RelayInByte), byte | (input ? 4 : 0));
        // Nothing more waiting: the byte stays.
        QVERIFY(!RelayGetInputByte(port));
        QCOMPARE(int(dialogs::RelayInByte), byte | (input ? 4 : 0));
    }

    // On a port that was never opened, both sends return false and trace error 8018, and a read
    // returns false.
    void sendingOnAClosedPortFails()
    {
        test::TraceCapture trace;
        CommPort port;
        RelayInit(port);
        QVERIFY(!RelayRequestInputs());
        QVERIFY(!RelaySetOutputs());
        QVERIFY(trace.contains(QStringLiteral("Port Error: 8018, Desc: Operation valid only when the port is open")));
        // A marker value: a read that fails must leave it as it is.
        dialogs::RelayInByte = 5;
        QVERIFY(!RelayGetInputByte(port));
        QCOMPARE(int(dialogs::RelayInByte), 5);
        QVERIFY(board().received.isEmpty());
    }

    // The board holds CTS and DSR: "opened OK", a state request at once and
    // another 200 ms later, and the first state byte shown although it equals
    // the 0 remembered before any byte came.
    void windowOpensTheBoard()
    {
        frmRelayTest w;
        w.MSComm1->readModemLines = boardHoldsCtsAndDsr;
        w.show();
        QCOMPARE(w.windowTitle(), QStringLiteral("Relay Test"));
        QCOMPARE(w.lblStatus->text(), QStringLiteral("COM1 opened OK"));
        QCOMPARE(w.LiteCTS->color(), kGreen);
        QCOMPARE(w.LiteDSR->color(), kGreen);
        // No settings file is left from init, so the window falls back to 9600.
        QCOMPARE(w.MSComm1->settings(), QStringLiteral("9600,N,8,1"));
        QTRY_COMPARE(w.lblStatus->text(), QStringLiteral("1: Off, 2: Off, Data: Off"));
        // A state byte of 0 lights every relay lamp red and leaves the latch black.
        QCOMPARE(lamps(w), (QList<QColor>{kRed, kRed, kRed, kBlack}));
        QCOMPARE(digits(w), (QStringList{"0", "0", "0"}));
        QTRY_COMPARE(board().stateRequests, 2);
        // Opening sends only the two requests and no switching command.
        QCOMPARE(board().received, QByteArray("!0R!0R"));
    }

    void relayButtons()
    {
        frmRelayTest w;
        openWindow(w);
        // Cleared so that only the bytes caused by the click are compared.
        board().received.clear();
        // Turns on relay 1: the window sends the new state byte 1, then asks for the state.
        w.cmdDCmdbut[0]->click();
        QTRY_COMPARE(board().received, QByteArray("!0S\x01!0R"));
        QTRY_COMPARE(w.lblStatus->text(), QStringLiteral("1: On, 2: Off, Data: Off"));
        QCOMPARE(lamps(w), (QList<QColor>{kGreen, kRed, kRed, kBlack}));
        QCOMPARE(digits(w), (QStringList{"1", "0", "0"}));
        // The second request, 200 ms after the switching.
        QTRY_COMPARE(board().received, QByteArray("!0S\x01!0R!0R"));

        board().received.clear();
        w.cmdDCmdbut[1]->click();
        // The second button adds bit 1 to relay 1's bit 0, so the board now holds 1 | 2 = 3.
        QTRY_COMPARE(board().relays, 3);
        QTRY_COMPARE(lamps(w), (QList<QColor>{kGreen, kGreen, kRed, kBlack}));
        QTRY_COMPARE(board().received, QByteArray("!0S\x03!0R!0R"));

        board().received.clear();
        // Clears bit 0 of 3, so the byte sent is 2.
        w.cmdDigOff[0]->click();
        QTRY_COMPARE(w.lblStatus->text(), QStringLiteral("1: Off, 2: On, Data: Off"));
        QCOMPARE(digits(w), (QStringList{"0", "1", "0"}));
        // Off asks once.
        QTest::qWait(300);
        QCOMPARE(board().received, QByteArray("!0S\x02!0R"));
    }

    void inputAndItsLatch()
    {
        frmRelayTest w;
        openWindow(w);
        // With the input on, a read shows bit 2: lamp 2 turns green, and the latch lamp and
        // RelayLatched are set.
        board().input = true;
        w.cmdReadDig->click();
        QTRY_COMPARE(w.lblStatus->text(), QStringLiteral("1: Off, 2: Off, Data: On"));
        QCOMPARE(lamps(w), (QList<QColor>{kRed, kRed, kGreen, kGreen}));
        QVERIFY(dialogs::RelayLatched);
        board().input = false;
        // Turning the input off clears lamp 2, but the latch holds until cmdResetBut is pressed.
        w.cmdReadDig->click();
        QTRY_COMPARE(w.liteDig[2]->color(), kRed);
        QCOMPARE(w.liteDig[3]->color(), kGreen);
        w.cmdResetBut->click();
        // No QTRY here: Reset clears the latch lamp and the flag before click() returns.
        QCOMPARE(w.liteDig[3]->color(), kBlack);
        QVERIFY(!dialogs::RelayLatched);
    }

    // Bits 3 to 7 are not used: the lamps take bits 0 to 2 of such a byte,
    // and the state text reads all off.
    void byteAboveSeven()
    {
        frmRelayTest w;
        openWindow(w);
        QCOMPARE(lamps(w), (QList<QColor>{kRed, kRed, kRed, kBlack}));
        board().answer = 13; // relay 1 and the input, and bit 3
        // The board's reply is now the forced 13, so relay 1 and the input are lit, the input
        // latches, and the digits read 1, 0, 1.
        w.cmdReadDig->click();
        QTRY_COMPARE(lamps(w), (QList<QColor>{kGreen, kRed, kGreen, kGreen}));
        QCOMPARE(digits(w), (QStringList{"1", "0", "1"}));
        QVERIFY(dialogs::RelayLatched);
        QCOMPARE(w.lblStatus->text(), QStringLiteral("1: Off, 2: Off, Data: Off"));
    }

    // Each opening shows its first byte, also when it is the one the last
    // opening showed.
    void firstByteOfEachOpeningIsShown()
    {
        // Both relays on makes the first state byte 3, so the second window's first byte is not
        // the 0 it starts from.
        board().relays = 3;
        {
            frmRelayTest first;
            openWindow(first);
            QCOMPARE(lamps(first), (QList<QColor>{kGreen, kGreen, kRed, kBlack}));
            first.cmdExit->click();
        }
        // Reset so that openWindow again waits for this window's own two requests.
        board().stateRequests = 0;
        frmRelayTest second;
        // Before show() nothing has been read, so every lamp is black.
        QCOMPARE(lamps(second), (QList<QColor>{kBlack, kBlack, kBlack, kBlack}));
        openWindow(second);
        QCOMPARE(lamps(second), (QList<QColor>{kGreen, kGreen, kRed, kBlack}));
        QCOMPARE(digits(second), (QStringList{"1", "1", "0"}));
    }

    // Each OK puts the question again, since the lines are still missing; Cancel ends the
    // questions.
    void lineWithoutCtsOrDsr_data()
    {
        QTest::addColumn<QList<int>>("answers");
        QTest::newRow("cancel") << QList<int>{mb::Cancel};
        QTest::newRow("ok, then cancel") << QList<int>{mb::OK, mb::Cancel};
    }
    // A pseudo-terminal has no modem lines: the question, and Cancel keeps the port open.
    void lineWithoutCtsOrDsr()
    {
        QFETCH(QList<int>, answers);
        test::RecordingPresenter user;
        user.answers = answers;
        frmRelayTest w;
        // readModemLines is left as it is, so the pseudo-terminal's lines are read and both are
        // missing.
        w.show();
        // One box for each answer given: OK then Cancel shows two.
        QCOMPARE(user.shown.size(), answers.size());
        for (const MessageRequest& box : user.shown) {
            QCOMPARE(box.text, QStringLiteral("No CTS or DSR signal on COM1\r\nSelect new COM port and press OK"));
            QCOMPARE(box.buttons(), mb::OKCancel);
        }
        // After Cancel the status stays empty and both lamps stay black, yet the port is open and
        // the window still asks the board for its state.
        QCOMPARE(w.lblStatus->text(), QString());
        QCOMPARE(w.LiteCTS->color(), kBlack);
        QCOMPARE(w.LiteDSR->color(), kBlack);
        QVERIFY(w.MSComm1->isOpen());
        QTRY_COMPARE(w.lblStatus->text(), QStringLiteral("1: Off, 2: Off, Data: Off"));
    }

    // The number is read from the digits after "COM"; no digits, or a letter in their place, gives
    // 0.
    void portNumberOfTheList_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("number");
        QTest::newRow("COM1") << "COM1" << 1;
        QTest::newRow("COM12") << "COM12" << 12;
        QTest::newRow("COM15") << "COM15" << 15;
        QTest::newRow("COM") << "COM" << 0;
        QTest::newRow("COMx") << "COMx" << 0;
        QTest::newRow("empty") << "" << 0;
    }
    void portNumberOfTheList()
    {
        QFETCH(QString, text);
        QFETCH(int, number);
        frmRelayTest w;
        w.cboCOM->setEditText(text);
        QCOMPARE(w.listPortNumber(), number);
    }

    // A stored "COM" is port 0: the port error, the window stays usable, and
    // Reset opens the port chosen then.
    void badStoredPortAndReset()
    {
        test::TraceCapture trace;
        // The stored text "COM" has no number, so the window opens port 0.
        storeSetting(QStringLiteral("COM"), QStringLiteral("COM"));
        frmRelayTest w;
        w.MSComm1->readModemLines = boardHoldsCtsAndDsr;
        w.show();
        // The status names the port number and the error text; the trace also carries the code
        // 8002.
        QCOMPARE(w.lblStatus->text(), QStringLiteral("Port Error COM 0 Invalid port number"));
        QVERIFY(trace.contains(QStringLiteral("Port Error: 8002, Desc: Invalid port number")));
        QVERIFY(!w.MSComm1->isOpen());
        // Reset reads both combo boxes when clicked, so COM1 opens at 2400 baud.
        w.cboCOM->setEditText(QStringLiteral("COM1"));
        w.cboBaud->setEditText(QStringLiteral("2400"));
        w.cmdReset->click();
        QCOMPARE(w.lblStatus->text(), QStringLiteral("COM1 opened OK"));
        QCOMPARE(w.MSComm1->settings(), QStringLiteral("2400,N,8,1"));
        QTRY_COMPARE(board().stateRequests, 2);
    }

    // A command that does not reach the board is traced; the status line
    // keeps what it showed.
    void failedWritesAreTraced()
    {
        frmRelayTest w;
        openWindow(w);
        QTRY_VERIFY(w.lblStatus->text().startsWith(QStringLiteral("1: ")));
        const QString shown = w.lblStatus->text();
        // Closed behind the window's back, so every later send is refused with 8018.
        w.MSComm1->close();
        const QString refused = QStringLiteral("Port Error: 8018, Desc: Operation valid only when the port is open");
        {
            test::TraceCapture trace;
            w.cmdReadDig->click();
            // A read sends only the request, hence a single refusal.
            QCOMPARE(trace.lines().filter(refused).size(), 1);
        }
        {
            // Both commands of a switching are tried.
            test::TraceCapture trace;
            w.cmdDCmdbut[0]->click();
            QCOMPARE(trace.lines().filter(refused).size(), 2);
        }
        QCOMPARE(w.lblStatus->text(), shown);

        // The line goes away under an open port.
        w.cmdReset->click();
        QCOMPARE(w.lblStatus->text(), QStringLiteral("COM1 opened OK"));
        QTRY_VERIFY(w.lblStatus->text().startsWith(QStringLiteral("1: ")));
        const QString before = w.lblStatus->text();
        test::TraceCapture trace;
        // Stopping the pair removes the pseudo-terminal under the open port; the error text that
        // follows is not fixed, so only its prefix is matched.
        m_pair.stop();
        w.cmdDCmdbut[1]->click();
        QTRY_VERIFY(trace.contains(QStringLiteral("Port Error: ")));
        QCOMPARE(w.lblStatus->text(), before);
    }

    // Exit closes the port and stores the port name, the baud text and the window's place and
    // size.
    void portAndPlaceAreKept()
    {
        {
            frmRelayTest w;
            openWindow(w);
            w.cboBaud->setEditText(QStringLiteral("4800"));
            w.move(40, 50);
            w.cmdExit->click();
            QVERIFY(!w.MSComm1->isOpen());
        }
        QCOMPARE(storedSetting(QStringLiteral("COM")), QStringLiteral("COM1"));
        QCOMPARE(storedSetting(QStringLiteral("Baud")), QStringLiteral("4800"));
        // The place depends on the window manager, so only the presence of a value is checked.
        QVERIFY(!storedSetting(QStringLiteral("Left")).isEmpty());
        QVERIFY(!storedSetting(QStringLiteral("Width")).isEmpty());
        frmRelayTest again;
        again.MSComm1->readModemLines = boardHoldsCtsAndDsr;
        again.show();
        // The second window takes its baud from the store, not from its default of 9600.
        QCOMPARE(again.cboBaud->currentText(), QStringLiteral("4800"));
        QCOMPARE(again.MSComm1->settings(), QStringLiteral("4800,N,8,1"));
        QCOMPARE(again.lblStatus->text(), QStringLiteral("COM1 opened OK"));
    }

    // The relay setup's Test button runs the test window on its own stored port.
    void setupDialogTestsTheBoard()
    {
        frmRelaySetup setup;
        // COM9 is chosen in the setup dialog, yet the test window opens COM1 and stores COM1 when
        // it exits.
        setup.cboCOM->setCurrentText(QStringLiteral("COM9"));
        QString title;
        bool relayShown = false;
        // modalRunner receives the dialog that the Test button would run modally and drives it
        // directly: it switches on relay 1, waits up to 5 s for lamp 0 to turn green, then exits.
        setup.modalRunner = [&](QDialog& d) -> int {
            title = d.windowTitle();
            // The dialog the Test button passes in is the relay test window.
            auto& test = static_cast<frmRelayTest&>(d);
            test.MSComm1->readModemLines = boardHoldsCtsAndDsr;
            test.show();
            test.cmdDCmdbut[0]->click();
            relayShown = QTest::qWaitFor([&] { return test.liteDig[0]->color() == kGreen; }, 5000);
            test.cmdExit->click();
            // Exit has closed the dialog by now, so its result is returned to the setup dialog.
            return test.result();
        };
        QVERIFY(setup.cmdTest->isEnabled());
        setup.cmdTest->click();
        QCOMPARE(title, QStringLiteral("Relay Test"));
        QVERIFY(relayShown);
        QCOMPARE(board().relays, 1);
        QCOMPARE(storedSetting(QStringLiteral("COM")), QStringLiteral("COM1"));
    }
};

// The tests run under WindowApplication rather than a plain QApplication.
int main(int argc, char** argv) { return rln::test::runTests<RelayBoardTest, WindowApplication>(argc, argv); }

#include "tst_relayboard.moc"
