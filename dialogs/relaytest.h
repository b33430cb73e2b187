#pragma once
// The relay test window: try a two-relay serial board on one of this
// computer's serial ports. Choose the port and baud rate, switch each relay
// on and off, read the board's state byte, and watch the digital input, its
// latch, and lamps for the CTS and DSR lines and for the port's traffic.
// Its port, baud rate, position and width are kept in the per-user settings.
#include <QDialog>
#include <QFrame>
#include <array>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;

namespace rln {

class CommPort;

// A picture box used as a lamp.
class Lamp : public QFrame {
    Q_OBJECT
public:
    explicit Lamp(QWidget* parent = nullptr);
    void setColor(const QColor& color);
    QColor color() const { return m_color; }

private:
    QColor m_color;
};

class frmRelayTest : public QDialog {
    Q_OBJECT
public:
    explicit frmRelayTest(QWidget* parent = nullptr);
    ~frmRelayTest() override;

    // Lamp colours.
    static const QColor kOn;       // green
    static const QColor kZero;     // a relay or input bit that is 0: red
    static const QColor kTraffic;  // yellow
    static const QColor kOff;      // black

    void Form_Load();
    void Form_Unload();
    void cmdReset_Click();
    void cmdDCmdbut_Click(int relay);
    void cmdDigOff_Click(int relay);
    void cmdReadDig_Click();
    void cmdResetBut_Click();
    void cmdExit_Click();
    void cmdHelp_Click();
    static constexpr qint32 HelpContextID = 641;
    void Timer4_Timer();
    void MSComm1_OnComm(int event);
    bool OpenPort(int portNumber);
    // The number in the port list's text from its fourth character ("COM12" 12, "COM" 0).
    int listPortNumber() const;

    QComboBox* cboCOM = nullptr;
    QComboBox* cboBaud = nullptr;
    QPushButton* cmdReset = nullptr;
    std::array<QPushButton*, 2> cmdDCmdbut{};
    std::array<QPushButton*, 2> cmdDigOff{};
    std::array<Lamp*, 4> liteDig{};  // relay 1, relay 2, the input, the latch
    std::array<QLineEdit*, 3> txtDin{};
    QPushButton* cmdReadDig = nullptr;
    QPushButton* cmdResetBut = nullptr;
    Lamp* LiteCTS = nullptr;
    Lamp* LiteDSR = nullptr;
    Lamp* LiteXfer = nullptr;
    QLabel* lblStatus = nullptr;
    QPushButton* cmdExit = nullptr;
    QPushButton* cmdHelp = nullptr;
    QTimer* Timer4 = nullptr;
    CommPort* MSComm1 = nullptr;

    void done(int result) override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void CTSLite();
    void DSRLite();
    void DigitBits();
    void ShowInputStatus(quint8 state);
    bool m_loaded = false;
    bool m_unloaded = false;
    bool m_shownByte = false;  // a state byte was shown since the load
};

} // namespace rln
