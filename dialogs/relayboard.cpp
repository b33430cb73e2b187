/*
 * Wraps a QSerialPort in CommPort, which turns the port's data-ready, bytes-written and error
 * signals, plus a 250 ms poll of the CTS and DSR lines, into numbered OnComm events, and records
 * each failure's number and text for lastErrorNumber and lastErrorText. The relay functions sit on
 * top of it. RelayInit configures a CommPort and stores it as the single board port. RelaySend,
 * RelayRequestInputs and RelaySetOutputs then write to that port, and RelayGetInputByte reads the
 * reply into the shared board state. resetRelayState clears that state and forgets the port.
 */
#include "dialogs/relayboard.h"

#include "data/common.h"
#include "platform/serialnames.h"

#include <QTimer>

namespace rln {

namespace {

// Held as a QPointer so that a CommPort destroyed after RelayInit leaves this null, and RelaySend
// then reports PortNotOpen instead of writing through a dangling pointer.
QPointer<CommPort> g_boardPort;

constexpr int kLinePollMs = 250;

} // namespace

// ---- the serial port --------------------------------------------------------

CommPort::CommPort(QObject* parent) : QObject(parent)
{
    // A failed signal query counts as no lines held, and its error is cleared so it does not
    // linger into the next errorString.
    readModemLines = [](QSerialPort& port) {
        const QSerialPort::PinoutSignals lines = port.pinoutSignals();
        if (port.error() != QSerialPort::NoError) {
            port.clearError();
            return QSerialPort::PinoutSignals(QSerialPort::NoSignal);
        }
        return lines;
    };
    // The poll runs only while the port is open: open starts the timer and close stops it.
    m_lineTimer = new QTimer(this);
    m_lineTimer->setInterval(kLinePollMs);
    connect(m_lineTimer, &QTimer::timeout, this, &CommPort::pollLines);
    connect(&m_port, &QSerialPort::readyRead, this, &CommPort::receive);
    // Each bytesWritten raises one send event when sThreshold is positive; the number of bytes
    // written is not compared with the threshold.
    connect(&m_port, &QSerialPort::bytesWritten, this, [this] {
        if (sThreshold > 0)
            raise(SendEvent);
    });
    connect(&m_port, &QSerialPort::errorOccurred, this, &CommPort::portFailed);
}

// Writes go out from the event loop: their failures arrive here.
void CommPort::portFailed(QSerialPort::SerialPortError error)
{
    // The opening reports its own failures; a line without modem control
    // refusing a modem call is no fault of the port.
    if (m_opening || error == QSerialPort::NoError || error == QSerialPort::TimeoutError
        || error == QSerialPort::UnsupportedOperationError)
        return;
    // A write error keeps its own number; any other error that passes the filter above, such as a
    // device that went away, is recorded as PortNotAvailable.
    m_errorNumber = error == QSerialPort::WriteError ? WriteFailed : PortNotAvailable;
    m_errorText = m_port.errorString();
    m_port.clearError();
    raise(PortFault);
}

CommPort::~CommPort() { close(); }

// Records the error for lastErrorNumber and lastErrorText and returns false, so callers can write
// return fail(...).
bool CommPort::fail(int number, const QString& text)
{
    m_errorNumber = number;
    m_errorText = text;
    return false;
}

void CommPort::setPortNumber(int number)
{
    // An open port is closed even when the number is unchanged, so after this call the port is
    // always closed.
    if (number != m_portNumber || isOpen())
        close();
    m_portNumber = number;
}

QString CommPort::devicePath() const
{
    // An explicitly set device path wins over the path derived from the port number.
    return m_devicePath.isEmpty() ? platform::serialDevicePath(m_portNumber) : m_devicePath;
}

bool CommPort::setSettings(const QString& text)
{
    const QStringList parts = text.split(QLatin1Char(','));
    bool baudOk = false;
    const int baud = parts.value(0).toInt(&baudOk);
    // All four parts are checked before anything is stored: "9600,n,8,1" passes because parity is
    // compared upper-cased, while "9600,X,8,1" or "9600,N,8" is refused and the old settings stay.
    if (parts.size() != 4 || !baudOk || baud <= 0 || !QStringList{"N", "E", "O"}.contains(parts[1].toUpper())
        || !QStringList{"5", "6", "7", "8"}.contains(parts[2]) || !QStringList{"1", "2"}.contains(parts[3]))
        return fail(InvalidSettings, QStringLiteral("Invalid property value: ") + text);
    m_settings = text;
    // A closed port picks up the stored settings when open calls applySettings.
    if (isOpen())
        applySettings();
    return true;
}

void CommPort::applySettings()
{
    // m_settings holds either its default or text that passed setSettings, so all four parts exist
    // and parse.
    const QStringList parts = m_settings.split(QLatin1Char(','));
    m_port.setBaudRate(parts[0].toInt());
    const QString parity = parts[1].toUpper();
    m_port.setParity(parity == QLatin1String("E")   ? QSerialPort::EvenParity
                     : parity == QLatin1String("O") ? QSerialPort::OddParity
                                                    : QSerialPort::NoParity);
    m_port.setDataBits(QSerialPort::DataBits(parts[2].toInt()));
    m_port.setStopBits(parts[3] == QLatin1String("2") ? QSerialPort::TwoStop : QSerialPort::OneStop);
}

bool CommPort::open()
{
    if (isOpen())
        return fail(PortAlreadyOpen, QStringLiteral("Port already open"));
    const QString path = devicePath();
    if (path.isEmpty())
        return fail(InvalidPortNumber, QStringLiteral("Invalid port number"));
    m_port.setPortName(path);
    // Set before the open so that errors from the open and the configuration calls below do not
    // raise PortFault.
    m_opening = true;
    if (!m_port.open(QIODevice::ReadWrite)) {
        m_opening = false;
        const QString why = m_port.errorString();
        m_port.clearError();
        return fail(PortNotAvailable, path + QStringLiteral(": ") + why);
    }
    applySettings();
    m_port.setFlowControl(QSerialPort::NoFlowControl);
    // A line without modem control (a pseudo-terminal) refuses these: no fault.
    m_port.setDataTerminalReady(dtrEnable);
    m_port.setRequestToSend(rtsEnable);
    // Discards any error the configuration calls left behind, so it cannot show up later as a
    // fault text.
    m_port.clearError();
    m_opening = false;
    // The lines are read now so the first poll raises CTS or DSR events only for real changes, not
    // for lines already held at open.
    m_lines = readModemLines(m_port);
    m_lineTimer->start();
    return true;
}

void CommPort::close()
{
    m_lineTimer->stop();
    if (m_port.isOpen())
        m_port.close();
    // Clearing the lines makes ctsHolding and dsrHolding false once the port is closed.
    m_lines = QSerialPort::NoSignal;
}

bool CommPort::isOpen() const { return m_port.isOpen(); }

QByteArray CommPort::input()
{
    if (!isOpen())
        return QByteArray();
    // inputLen caps the read: with inputLen 1 and three bytes waiting, one byte is returned and
    // two remain.
    return inputLen > 0 ? m_port.read(inputLen) : m_port.readAll();
}

bool CommPort::output(const QByteArray& bytes)
{
    if (!isOpen())
        return fail(PortNotOpen, QStringLiteral("Operation valid only when the port is open"));
    // A short count is treated like -1 as a failure; the error is cleared once its text is taken.
    if (m_port.write(bytes) != bytes.size()) {
        const QString why = m_port.errorString();
        m_port.clearError();
        return fail(WriteFailed, why);
    }
    return true;
}

int CommPort::inBufferCount() const { return isOpen() ? int(m_port.bytesAvailable()) : 0; }

void CommPort::raise(int event)
{
    // Stored before emitting, so a handler can read the event through commEvent.
    m_event = event;
    emit OnComm(event);
}

// One receive event per threshold of bytes, as long as the handler takes them.
void CommPort::receive()
{
    // m_receiving stops a handler that re-enters the event loop from starting a nested loop; an
    // rThreshold of 0 turns receive events off.
    if (m_receiving || rThreshold <= 0)
        return;
    m_receiving = true;
    // The QPointer detects a handler that deletes the port during the emit; the loop then returns
    // without touching members.
    QPointer<CommPort> self(this);
    qint64 waiting = m_port.bytesAvailable();
    // With rThreshold 1 and three bytes waiting, a handler that reads one byte per event gets
    // three events, and the loop ends at 0 bytes.
    while (self && isOpen() && waiting >= rThreshold) {
        raise(ReceiveEvent);
        if (!self)
            return;
        const qint64 now = m_port.bytesAvailable();
        if (now >= waiting)
            break; // the handler took nothing: it will read at the next event
        waiting = now;
    }
    m_receiving = false;
}

void CommPort::pollLines()
{
    const QSerialPort::PinoutSignals lines = readModemLines(m_port);
    // XOR with the previous state leaves only the signals that changed since the last poll or
    // open.
    const QSerialPort::PinoutSignals changed = lines ^ m_lines;
    m_lines = lines;
    // A CTS handler may delete the port, so DSR is raised only if the port still exists.
    QPointer<CommPort> self(this);
    if (changed & QSerialPort::ClearToSendSignal)
        raise(CtsChange);
    if (self && (changed & QSerialPort::DataSetReadySignal))
        raise(DsrChange);
}

// ---- the board's protocol -----------------------------------------------------

namespace dialogs {
std::array<qint16, 9> RelayState{};
std::array<qint16, 8> RelayMask{};
bool RelayLatched = false;
quint8 RelayInByte = 0;

// Returns the board state to its startup zeros and forgets the board port, so RelaySend fails
// until RelayInit runs again.
void resetRelayState()
{
    RelayState.fill(0);
    RelayMask.fill(0);
    RelayLatched = false;
    RelayInByte = 0;
    g_boardPort = nullptr;
}
} // namespace dialogs

void RelayInit(CommPort& port)
{
    port.inputLen = 1;
    for (int i = 0; i < 8; ++i)
        dialogs::RelayMask[size_t(i)] = qint16(1 << i);
    dialogs::RelayLatched = false;
    port.rtsEnable = true;
    port.dtrEnable = true;
    port.sThreshold = 1;
    port.rThreshold = 1;
    port.binaryInput = true;
    // The port is remembered, not owned; the caller keeps it alive.
    g_boardPort = &port;
}

void RelaySetBaud(const QString& baud, CommPort& port)
{
    const QString rate = baud == QLatin1String("2400") || baud == QLatin1String("4800") ? baud : QStringLiteral("9600");
    port.setSettings(rate + QStringLiteral(",N,8,1"));
}

bool RelaySend(const QByteArray& command)
{
    // These defaults describe the case without a board port, so a missing port is traced the same
    // way as a closed one.
    int number = CommPort::PortNotOpen;
    QString why = QStringLiteral("Operation valid only when the port is open");
    if (g_boardPort) {
        if (g_boardPort->output(command))
            return true;
        number = g_boardPort->lastErrorNumber();
        why = g_boardPort->lastErrorText();
    }
    trace(QStringLiteral("Port Error: ") + QString::number(number) + QStringLiteral(", Desc: ") + why);
    return false;
}

bool RelayRequestInputs() { return RelaySend(QByteArrayLiteral("!0R")); }

bool RelaySetOutputs()
{
    // Only bit 0 of each of the first two states is used: relay 1 on (1) and relay 2 on (1) give
    // the byte 3.
    const char byte = char((dialogs::RelayState[0] & 1) | ((dialogs::RelayState[1] & 1) << 1));
    return RelaySend(QByteArrayLiteral("!0S") + byte);
}

bool RelayGetInputByte(CommPort& port)
{
    // One call reads one receive event's worth of bytes; only the first becomes RelayInByte and
    // any further bytes read are dropped.
    port.inputLen = port.rThreshold > 0 ? port.rThreshold : 1;
    const QByteArray got = port.input();
    if (got.isEmpty())
        return false;
    dialogs::RelayInByte = quint8(got[0]);
    return true;
}

} // namespace rln
