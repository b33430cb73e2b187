#pragma once
// A client module on loopback for tests, standing in for the module that the
// service program or a third party provides: it takes one request per TCP
// connection or per datagram and answers from a script (a reply after a
// delay, silence, or a close without data), and records what it received.
#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QPointer>
#include <functional>

class QTcpServer;
class QUdpSocket;

namespace rln::test {

struct ModuleReply {
    enum class Kind { Answer, Silent, CloseWithoutData };
    Kind kind = Kind::Answer;
    QByteArray data;
    int delayMs = 0;
    // TCP: the reply goes out in these pieces, delayMs apart, and the
    // connection is closed after the last unless keepOpen.
    QList<QByteArray> pieces;
    bool keepOpen = false;
    static ModuleReply answer(const QByteArray& data, int delayMs = 0) { return {Kind::Answer, data, delayMs, {}, false}; }
    static ModuleReply inPieces(const QList<QByteArray>& pieces, int gapMs, bool keepOpen)
    {
        return {Kind::Answer, {}, gapMs, pieces, keepOpen};
    }
    static ModuleReply silent() { return {Kind::Silent, {}, 0, {}, false}; }
    static ModuleReply closeWithoutData() { return {Kind::CloseWithoutData, {}, 0, {}, false}; }
};

class FakeModule : public QObject {
    Q_OBJECT

public:
    using Script = std::function<ModuleReply(const QByteArray& request)>;
    explicit FakeModule(QObject* parent = nullptr);
    ~FakeModule() override;

    bool listenTcp(const QHostAddress& address, quint16 port);
    bool bindUdp(const QHostAddress& address, quint16 port);
    void close();

    Script script;
    // UDP: answer from another port of the same address (a stranger).
    bool answerFromOtherPort = false;

    QList<QByteArray> requests;
    QList<qint64> requestTicks;   // tick count at each request
    QList<qint64> requestClockMs; // the clock (ms since the epoch) as each request arrived
    // TCP connections taken and not closed yet (by either side).
    int openConnections() const { return m_open; }
    // A request came over TCP and no connection is open any more: the
    // answer to it has gone out. (Closing the module as the request comes
    // drops an answer still waiting in the event queue.)
    bool servedOnce() const { return !requests.isEmpty() && m_open == 0; }

private:
    void onTcpConnection();
    void onUdpDatagram();

    QPointer<QTcpServer> m_server;
    QPointer<QUdpSocket> m_udp;
    QPointer<QUdpSocket> m_other;
    QHostAddress m_address;
    int m_open = 0;
};

// Starts one module per address, all on one free port below 32768 (TCP or
// UDP); returns the port, 0 when no port was free on all of them.
quint16 startOnCommonPort(const QList<FakeModule*>& modules, const QList<QHostAddress>& addresses, bool udp);

// The module's answer to a time request: prefix ("OK-T ", "OK-S ", ...) and
// its UTC time "YY-MM-DD hh:mm:ss", offsetMs ahead of the program's clock.
QByteArray moduleTimeLine(const QByteArray& prefix, qint64 offsetMs);
// An SNTP server reply whose transmit time is offsetMs ahead of the clock.
QByteArray sntpServerReply(qint64 offsetMs);
// The time a set request "S+ YY-MM-DD hh:mm:ss <ms>" (or "F+", or either as a
// datagram padded with zeros) tells the module to set: its UTC second plus
// its milliseconds figure, in ms since the epoch; -1 for any other bytes.
double setRequestTimeMs(const QByteArray& request);

} // namespace rln::test
