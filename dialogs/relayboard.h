#pragma once
// A two-relay serial board: the serial port control the relay test window
// talks through, and the board's protocol with the state it keeps.
//
// Protocol: "!0R" asks for the state byte; "!0S" and one byte set the relays
// (bit 0 relay 1, bit 1 relay 2). The state byte: bit 0 relay 1 on, bit 1
// relay 2 on, bit 2 the digital input active; bits 3 to 7 are not used.
#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QSerialPort>
#include <QString>
#include <array>
#include <functional>

class QTimer;

namespace rln {

// A serial port with the properties and the one event the relay windows
// use. Port numbers name devices through platform/serialnames.h. A failed
// call returns false and leaves its number and text in lastError.
class CommPort : public QObject {
    Q_OBJECT
public:
    explicit CommPort(QObject* parent = nullptr);
    ~CommPort() override;

    // The event numbers of OnComm; PortFault: the port failed after it
    // opened (a write that did not go out, a line that went away), lastError
    // says how.
    enum Event { SendEvent = 1, ReceiveEvent = 2, CtsChange = 3, DsrChange = 4, PortFault = 1000 };

    // Error numbers.
    static constexpr int InvalidPortNumber = 8002;
    static constexpr int PortAlreadyOpen = 8005;
    static constexpr int PortNotAvailable = 8010;
    static constexpr int PortNotOpen = 8018;
    static constexpr int InvalidSettings = 380;
    static constexpr int WriteFailed = 8020;

    int portNumber() const { return m_portNumber; }
    // A new number on an open port closes it: the next open takes the new one.
    void setPortNumber(int number);
    // A device path in place of the port number's device (a test's pseudo-terminal).
    void setDevicePath(const QString& path) { m_devicePath = path; }
    QString devicePath() const;

    // "9600,N,8,1": baud rate, parity (N, E, O), data bits, stop bits.
    bool setSettings(const QString& text);
    QString settings() const { return m_settings; }

    bool open();
    void close();
    bool isOpen() const;

    int inputLen = 0;         // bytes per read of input(); 0 reads all
    int rThreshold = 0;       // a receive event per this many bytes; 0 none
    int sThreshold = 0;       // a send event when written; 0 none
    bool rtsEnable = false;
    bool dtrEnable = false;
    bool binaryInput = true;  // input() gives bytes as they came

    QByteArray input();
    bool output(const QByteArray& bytes);
    int inBufferCount() const;
    bool ctsHolding() const { return m_lines & QSerialPort::ClearToSendSignal; }
    bool dsrHolding() const { return m_lines & QSerialPort::DataSetReadySignal; }
    int commEvent() const { return m_event; }

    int lastErrorNumber() const { return m_errorNumber; }
    QString lastErrorText() const { return m_errorText; }

    // Reads the modem lines; a device without them (a pseudo-terminal) has
    // none held. Tests put a board's lines here.
    std::function<QSerialPort::PinoutSignals(QSerialPort&)> readModemLines;

signals:
    void OnComm(int event);

private:
    bool fail(int number, const QString& text);
    void applySettings();
    void receive();
    void pollLines();
    void raise(int event);
    void portFailed(QSerialPort::SerialPortError error);

    QSerialPort m_port;
    QTimer* m_lineTimer = nullptr;
    int m_portNumber = 1;
    QString m_devicePath;
    QString m_settings = QStringLiteral("9600,N,8,1");
    QSerialPort::PinoutSignals m_lines = QSerialPort::NoSignal;
    int m_event = 0;
    int m_errorNumber = 0;
    QString m_errorText;
    bool m_receiving = false;
    bool m_opening = false;
};

namespace dialogs {
// The board state, kept for the life of the program.
extern std::array<qint16, 9> RelayState;  // 0 relay 1, 1 relay 2, 2 the input as last read
extern std::array<qint16, 8> RelayMask;   // 1, 2, 4, ... 128
extern bool RelayLatched;                  // the input was active since the latch was reset
extern quint8 RelayInByte;                 // the last state byte received
void resetRelayState();
} // namespace dialogs

// Sets up the port for the board (one byte per read and per receive event,
// RTS and DTR on, no handshaking, binary input) and makes it the board's port.
void RelayInit(CommPort& port);
// "2400" and "4800" as they are; any other text 9600 baud. 8 data bits, no
// parity, 1 stop bit.
void RelaySetBaud(const QString& baud, CommPort& port);
// Writes a command to the board's port. A failure is traced ("Port Error: ")
// and returned; nothing is shown.
bool RelaySend(const QByteArray& command);
bool RelayRequestInputs();
// "!0S" and the byte of RelayState 0 and 1.
bool RelaySetOutputs();
// Reads one byte into RelayInByte; false (and the byte kept) when none came.
bool RelayGetInputByte(CommPort& port);

} // namespace rln
