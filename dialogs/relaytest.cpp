/*
 * Runs the relay test window. The constructor builds a grid of relay buttons, lamps and read-only
 * bit boxes and wires them to their handlers. The first show runs Form_Load, which restores the
 * saved port, baud rate and position, opens the port and asks the board for its inputs. Each
 * answer comes in through the port's OnComm signal: its receive case reads the state byte and
 * passes it to DigitBits and ShowInputStatus, which set the lamps, the bit boxes and the status
 * line. Closing goes through done, which runs Form_Unload once to store the settings and close the
 * port.
 */
#include "dialogs/relaytest.h"

#include "data/common.h"
#include "data/globals.h"
#include "data/prompt.h"
#include "data/settingsstore.h"
#include "dialogs/relayboard.h"
#include "views/formtools.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace rln {

namespace {

// Prefix of every stored key, so the port is stored under kForm + "COM". It is also the dialog's
// object name.
const QString kForm = QStringLiteral("frmRelayTest");

// Reads one of this window's values from the "Settings" section under the program's title. The
// fallback is returned when the value is missing.
QString setting(const QString& item, const QString& fallback = QString())
{
    return GetSetting(data::gProgramTitle, QStringLiteral("Settings"), kForm + item, fallback);
}

// A std::exception from the store is traced and the global error is cleared, so it never leaves
// Form_Unload and the port still gets closed.
void saveSetting(const QString& item, const QString& value)
{
    try {
        SaveSetting(data::gProgramTitle, QStringLiteral("Settings"), kForm + item, value);
    } catch (const std::exception& e) {
        data::takeError(e);
        trace(QStringLiteral("Cannot store ") + kForm + item + QStringLiteral(": ") + data::gErr.description);
        data::gErr.clear();
    }
}

// The last state byte shown, from one opening of the window to the next.
quint8 g_lastShownByte = 0;

} // namespace

const QColor frmRelayTest::kOn(0, 255, 0);
const QColor frmRelayTest::kZero(255, 0, 0);
const QColor frmRelayTest::kTraffic(255, 255, 0);
const QColor frmRelayTest::kOff(0, 0, 0);

// A fixed 18-pixel boxed square. autoFillBackground makes the palette's Window colour paint the
// whole face, and that is how setColor shows.
Lamp::Lamp(QWidget* parent) : QFrame(parent)
{
    setFrameShape(QFrame::Box);
    setFixedSize(18, 18);
    setAutoFillBackground(true);
    setColor(frmRelayTest::kOff);
}

// Keeps the colour for color() and repaints by replacing the palette's Window role.
void Lamp::setColor(const QColor& color)
{
    m_color = color;
    QPalette p = palette();
    p.setColor(QPalette::Window, color);
    setPalette(p);
}

frmRelayTest::frmRelayTest(QWidget* parent) : QDialog(parent)
{
    setObjectName(kForm);
    setWindowTitle(QStringLiteral("Relay Test"));
    cboCOM = new QComboBox(this);
    cboCOM->setEditable(true);
    cboBaud = new QComboBox(this);
    cboBaud->setEditable(true);
    cmdReset = new QPushButton(QStringLiteral("Reset"), this);
    auto* grid = new QGridLayout;
    grid->addWidget(new QLabel(QStringLiteral("COM Port"), this), 0, 0);
    grid->addWidget(cboCOM, 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("Baud rate"), this), 0, 2);
    grid->addWidget(cboBaud, 0, 3);
    grid->addWidget(cmdReset, 0, 4);

    grid->addWidget(new QLabel(QStringLiteral("Relay"), this), 1, 0);
    // Four lamps, in the order relay 1, relay 2, input, latch (see liteDig). There are three
    // read-only boxes for the bits, because the latch has no box.
    for (int i = 0; i < 4; ++i)
        liteDig[size_t(i)] = new Lamp(this);
    for (int i = 0; i < 3; ++i) {
        txtDin[size_t(i)] = new QLineEdit(this);
        txtDin[size_t(i)]->setReadOnly(true);
        txtDin[size_t(i)]->setMaximumWidth(30);
    }
    for (int i = 0; i < 2; ++i) {
        cmdDCmdbut[size_t(i)] = new QPushButton(QStringLiteral("ON"), this);
        cmdDigOff[size_t(i)] = new QPushButton(QStringLiteral("OFF"), this);
        // i is captured by value, so each ON and OFF pair passes its own relay index, 0 or 1.
        connect(cmdDCmdbut[size_t(i)], &QPushButton::clicked, this, [this, i] { cmdDCmdbut_Click(i); });
        connect(cmdDigOff[size_t(i)], &QPushButton::clicked, this, [this, i] { cmdDigOff_Click(i); });
        // The relays sit on grid rows 2 and 3, the input on row 4 and the latch on row 5, all with
        // their lamps in column 3.
        const int row = 2 + i;
        grid->addWidget(new QLabel(QStringLiteral("#") + QString::number(i + 1), this), row, 0);
        grid->addWidget(cmdDCmdbut[size_t(i)], row, 1);
        grid->addWidget(cmdDigOff[size_t(i)], row, 2);
        grid->addWidget(liteDig[size_t(i)], row, 3);
        grid->addWidget(txtDin[size_t(i)], row, 4);
    }
    cmdReadDig = new QPushButton(QStringLiteral("Read Input"), this);
    cmdResetBut = new QPushButton(QStringLiteral("Reset"), this);
    grid->addWidget(cmdReadDig, 4, 1);
    grid->addWidget(liteDig[2], 4, 3);
    grid->addWidget(txtDin[2], 4, 4);
    grid->addWidget(new QLabel(QStringLiteral("Latched"), this), 5, 0);
    grid->addWidget(cmdResetBut, 5, 1);
    grid->addWidget(liteDig[3], 5, 3);

    LiteCTS = new Lamp(this);
    LiteDSR = new Lamp(this);
    LiteXfer = new Lamp(this);
    auto* lines = new QHBoxLayout;
    // Each caption is followed by its lamp in one line, in the order Xfer, CTS, DSR.
    for (auto [caption, lamp] : {std::pair{"Xfer Stat", LiteXfer}, {"CTS", LiteCTS}, {"DSR", LiteDSR}}) {
        lines->addWidget(new QLabel(QString::fromLatin1(caption), this));
        lines->addWidget(lamp);
    }
    lines->addStretch();

    // The status takes the whole width, on two lines: a port's error names
    // the system's reason, which may be long.
    lblStatus = new QLabel(this);
    lblStatus->setFrameShape(QFrame::Panel);
    lblStatus->setWordWrap(true);
    // Room for two text lines plus the frame above and below, so a long error wraps without the
    // label resizing.
    lblStatus->setMinimumHeight(2 * lblStatus->fontMetrics().lineSpacing() + 2 * lblStatus->frameWidth());
    lblStatus->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    cmdExit = new QPushButton(QStringLiteral("Cancel"), this);
    auto* bottom = new QHBoxLayout;
    bottom->addStretch();
    bottom->addWidget(cmdExit);
    cmdHelp = new QPushButton(QStringLiteral("&Help"), this);
    bottom->addWidget(cmdHelp);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addLayout(lines);
    layout->addWidget(lblStatus);
    layout->addLayout(bottom);

    // Single shot of 200 ms, which sends one extra input request after the port opens or a relay
    // is switched on.
    Timer4 = new QTimer(this);
    Timer4->setInterval(200);
    Timer4->setSingleShot(true);
    MSComm1 = new CommPort(this);

    connect(cmdReset, &QPushButton::clicked, this, &frmRelayTest::cmdReset_Click);
    connect(cmdReadDig, &QPushButton::clicked, this, &frmRelayTest::cmdReadDig_Click);
    connect(cmdResetBut, &QPushButton::clicked, this, &frmRelayTest::cmdResetBut_Click);
    connect(cmdExit, &QPushButton::clicked, this, &frmRelayTest::cmdExit_Click);
    connect(cmdHelp, &QPushButton::clicked, this, &frmRelayTest::cmdHelp_Click);
    bindHelpKey(this, HelpContextID);
    connect(Timer4, &QTimer::timeout, this, &frmRelayTest::Timer4_Timer);
    connect(MSComm1, &CommPort::OnComm, this, &frmRelayTest::MSComm1_OnComm);
}

frmRelayTest::~frmRelayTest() = default;

// Form_Load runs only on the first show. It sets m_loaded, so later shows do not add the port and
// baud items a second time.
void frmRelayTest::showEvent(QShowEvent* event)
{
    if (!m_loaded)
        Form_Load();
    QDialog::showEvent(event);
}

// Every close that goes through done stores the settings and closes the port before the dialog
// ends. Form_Unload's own guard makes a repeat call do nothing.
void frmRelayTest::done(int result)
{
    Form_Unload();
    QDialog::done(result);
}

int frmRelayTest::listPortNumber() const
{
    // The digits that follow "COM"; none read as 0.
    const QString rest = cboCOM->currentText().mid(3).trimmed();
    // At most nine digits are read, so the number fits an int. For example "COM 12x" gives 12
    // after trimming, and "COMx" gives 0.
    qsizetype n = 0;
    while (n < rest.size() && n < 9 && rest[n].isDigit())
        ++n;
    return int(rest.left(n).toLongLong());
}

void frmRelayTest::Form_Load()
{
    m_loaded = true;
    m_unloaded = false;
    m_shownByte = false;
    // The position is applied only when both Left and Top parse. The width is applied only when it
    // parses and is positive, and the height is kept.
    bool okLeft = false, okTop = false, okWidth = false;
    const int left = setting(QStringLiteral("Left")).toInt(&okLeft);
    const int top = setting(QStringLiteral("Top")).toInt(&okTop);
    const int width = setting(QStringLiteral("Width")).toInt(&okWidth);
    if (okLeft && okTop)
        move(left, top);
    if (okWidth && width > 0)
        resize(width, height());
    for (int i = 1; i <= 15; ++i)
        cboCOM->addItem(QStringLiteral("COM") + QString::number(i));
    cboBaud->addItems({QStringLiteral("2400"), QStringLiteral("4800"), QStringLiteral("9600")});
    // setEditText shows the saved text even when it is not one of the list items, for example a
    // typed "COM20".
    cboCOM->setEditText(setting(QStringLiteral("COM"), QStringLiteral("COM1")));
    cboBaud->setEditText(setting(QStringLiteral("Baud"), QStringLiteral("9600")));

    // The baud rate is set on the port before OpenPort opens it.
    RelayInit(*MSComm1);
    RelaySetBaud(cboBaud->currentText(), *MSComm1);
    // Only an opened port gets the first request and the follow-up timer.
    if (OpenPort(listPortNumber())) {
        RelayRequestInputs();
        Timer4->start();
    }
}

void frmRelayTest::Form_Unload()
{
    // Skips a second close and a close that happens before any load, so settings are never written
    // from empty controls.
    if (m_unloaded || !m_loaded)
        return;
    m_unloaded = true;
    Timer4->stop();
    saveSetting(QStringLiteral("COM"), cboCOM->currentText());
    saveSetting(QStringLiteral("Baud"), cboBaud->currentText());
    // Geometry is stored only for a normal window, so a minimised or maximised size is never
    // restored next time.
    if (!(windowState() & (Qt::WindowMinimized | Qt::WindowMaximized))) {
        saveSetting(QStringLiteral("Left"), QString::number(x()));
        saveSetting(QStringLiteral("Top"), QString::number(y()));
        saveSetting(QStringLiteral("Width"), QString::number(width()));
    }
    MSComm1->close();
}

// Loops until the port opens. If open fails, the error is traced and shown and false is returned.
// If CTS and DSR are both present, "opened OK" is shown. If either is missing, the user is asked:
// OK retries on the port the list names now, and Cancel keeps the open port and returns true.
bool frmRelayTest::OpenPort(int portNumber)
{
    MSComm1->setPortNumber(portNumber);
    for (;;) {
        if (!MSComm1->open()) {
            trace(QStringLiteral("Port Error: ") + QString::number(MSComm1->lastErrorNumber()) + QStringLiteral(", Desc: ")
                  + MSComm1->lastErrorText());
            lblStatus->setText(QStringLiteral("Port Error COM ") + QString::number(portNumber) + QLatin1Char(' ')
                               + MSComm1->lastErrorText());
            return false;
        }
        if (MSComm1->ctsHolding() && MSComm1->dsrHolding()) {
            lblStatus->setText(cboCOM->currentText() + QStringLiteral(" opened OK"));
            break;
        }
        const int answer = msg_box(QStringLiteral("No CTS or DSR signal on ") + cboCOM->currentText()
                                       + QStringLiteral("\r\nSelect new COM port and press OK"),
                                   mb::OKCancel);
        if (answer != mb::OK)
            break; // the port stays open
        // Another try, on the port the list names now.
        MSComm1->setPortNumber(listPortNumber());
    }
    // The CTS and DSR lamps match the lines as they stand when OpenPort returns true.
    CTSLite();
    DSRLite();
    return true;
}

void frmRelayTest::cmdReset_Click()
{
    // Closes and reopens with the baud rate and port chosen now, then asks for inputs as Form_Load
    // does.
    MSComm1->close();
    RelaySetBaud(cboBaud->currentText(), *MSComm1);
    if (OpenPort(listPortNumber())) {
        RelayRequestInputs();
        Timer4->start();
    }
}

void frmRelayTest::cmdDCmdbut_Click(int relay)
{
    // Sets this relay's state to 1 and sends all outputs. The inputs are requested now and again
    // by Timer4 200 ms later. Switching off (cmdDigOff_Click) requests only once.
    dialogs::RelayState[size_t(relay)] = 1;
    RelaySetOutputs();
    RelayRequestInputs();
    Timer4->start();
}

void frmRelayTest::Timer4_Timer()
{
    Timer4->stop();
    RelayRequestInputs();
}

void frmRelayTest::cmdDigOff_Click(int relay)
{
    dialogs::RelayState[size_t(relay)] = 0;
    RelaySetOutputs();
    RelayRequestInputs();
}

void frmRelayTest::cmdReadDig_Click() { RelayRequestInputs(); }

void frmRelayTest::cmdResetBut_Click()
{
    // Clears the latch. DigitBits sets it again the next time a shown byte has its input bit set.
    dialogs::RelayLatched = false;
    liteDig[3]->setColor(kOff);
}

void frmRelayTest::cmdExit_Click() { reject(); }

void frmRelayTest::cmdHelp_Click() { show_help(HelpContextID); }

void frmRelayTest::MSComm1_OnComm(int event)
{
    // Every event first turns the traffic lamp yellow. After the switch, the buffer count decides:
    // more than 1 byte waiting turns it green, none turns it black, and exactly 1 leaves whatever
    // colour the case set.
    LiteXfer->setColor(kTraffic);
    switch (event) {
    case CommPort::CtsChange: CTSLite(); break;
    case CommPort::DsrChange: DSRLite(); break;
    case CommPort::PortFault:
        // A write that failed on its way out: traced like one refused at once.
        trace(QStringLiteral("Port Error: ") + QString::number(MSComm1->lastErrorNumber()) + QStringLiteral(", Desc: ")
              + MSComm1->lastErrorText());
        break;
    case CommPort::ReceiveEvent:
        LiteXfer->setColor(kOff);
        // The lamps and status line change only when RelayGetInputByte reports a byte it has read.
        if (RelayGetInputByte(*MSComm1)) {
            DigitBits();
            ShowInputStatus(dialogs::RelayInByte);
        }
        break;
    default: break;
    }
    const int waiting = MSComm1->inBufferCount();
    if (waiting > 1)
        LiteXfer->setColor(kOn);
    else if (waiting == 0)
        LiteXfer->setColor(kOff);
}

void frmRelayTest::CTSLite() { LiteCTS->setColor(MSComm1->ctsHolding() ? kOn : kOff); }

void frmRelayTest::DSRLite() { LiteDSR->setColor(MSComm1->dsrHolding() ? kOn : kOff); }

// Splits the state byte with the three masks: (state & mask) / mask is 1 for a set single-bit
// mask. For example, mask 4 with state 6 gives 4 / 4 = 1, and a zero mask reads as 0.
void frmRelayTest::DigitBits()
{
    const quint8 state = dialogs::RelayInByte;
    // The first byte of an opening is shown even when it equals the last one shown.
    if (m_shownByte && state == g_lastShownByte)
        return;
    m_shownByte = true;
    g_lastShownByte = state;
    for (int i = 0; i < 3; ++i) {
        const qint16 mask = dialogs::RelayMask[size_t(i)];
        const qint16 bit = mask ? qint16((state & mask) / mask) : 0;
        // The bit is written back into RelayState, so the relay state follows what the board
        // reported.
        dialogs::RelayState[size_t(i)] = bit;
        liteDig[size_t(i)]->setColor(bit ? kOn : kZero);
        txtDin[size_t(i)]->setText(bit ? QStringLiteral("1") : QStringLiteral("0"));
    }
    // A 1 on the input latches until Reset clears it. A later 0 does not clear it.
    if (dialogs::RelayState[2] > 0)
        dialogs::RelayLatched = true;
    liteDig[3]->setColor(dialogs::RelayLatched ? kOn : kOff);
}

void frmRelayTest::ShowInputStatus(quint8 state)
{
    // Bits 3 to 7 are not used: a byte with any of them set is no state, and
    // reads as all off.
    const auto word = [state](int bit) {
        // For example, state 5 reads "1: On, 2: Off, Data: On", while state 9 is above 7 and reads
        // all Off.
        return state <= 7 && (state >> bit) & 1 ? QStringLiteral("On") : QStringLiteral("Off");
    };
    lblStatus->setText(QStringLiteral("1: ") + word(0) + QStringLiteral(", 2: ") + word(1) + QStringLiteral(", Data: ")
                       + word(2));
}

} // namespace rln
