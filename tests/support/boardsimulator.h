#pragma once
// A two-relay serial board for the relay tests: socat joins two
// pseudo-terminals, the program under test opens one end by its link, and
// the simulator on the other end speaks the board's bytes ("!0R" answered
// with the state byte, "!0S" and a byte setting the relays) and records
// everything it got.
#include "support/process.h"

#include <QByteArray>
#include <QObject>
#include <QProcess>
#include <QString>
#include <optional>

class QSocketNotifier;

namespace rln::test {

class SerialLinePair {
public:
    ~SerialLinePair() { stop(); }
    // Makes the pair with the links programEnd and boardEnd; false when
    // socat did not make them within five seconds.
    bool start(const QString& programEnd, const QString& boardEnd);
    void stop() { endProcess(m_socat); }

private:
    QProcess m_socat;
};

class BoardSimulator : public QObject {
    Q_OBJECT
public:
    ~BoardSimulator() override;
    bool open(const QString& path);
    void close();

    int relays = 0;         // bit 0 relay 1, bit 1 relay 2
    bool input = false;     // the digital input
    // Answers every state request with this byte instead of the state.
    std::optional<quint8> answer;
    QByteArray received;    // every byte that came
    int stateRequests = 0;
    QList<quint8> settings; // the bytes of "!0S"

    quint8 state() const { return quint8((relays & 3) | (input ? 4 : 0)); }
    // Sends bytes unasked.
    void send(const QByteArray& bytes);

private:
    void readAvailable();
    int m_fd = -1;
    QSocketNotifier* m_notifier = nullptr;
    QByteArray m_pending;
};

} // namespace rln::test
