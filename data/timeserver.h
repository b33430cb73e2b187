#pragma once
// The entry the client test window works on: the host, port and protocol
// name of one time source. Shared between the main window and the window.
#include <QString>

namespace rln {

class cTS {
public:
    // 1 to 65535 (0: none chosen).
    qint32 nPortNumber() const { return m_nPortNumber; }
    void setnPortNumber(qint32 value) { m_nPortNumber = value; }
    // Host name or IP address; empty when no particular client was chosen.
    QString sServer() const { return m_sServer; }
    void setsServer(const QString& value) { m_sServer = value; }
    // "NIST", "Daytime", "SNTP", "Time-TCP" or "Time-UDP".
    QString sProtocol() const { return m_sProtocol; }
    void setsProtocol(const QString& value) { m_sProtocol = value; }

private:
    qint32 m_nPortNumber = 0;
    QString m_sServer;
    QString m_sProtocol;
};

} // namespace rln
