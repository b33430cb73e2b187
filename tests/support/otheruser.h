#pragma once
// Talking to a local socket as another user: a forked child drops to
// nobody, connects, sends one line and reports the answer. Needs root.
#include <QString>

namespace rln::test {

// The answer line (or "connect failed" / "no answer"); empty with why set
// when this process cannot act as another user (not root).
QString requestAsOtherUser(const QString& socketPath, const QByteArray& line, QString* why);

// Another user (nobody, in a forked child) connecting to a local socket
// without end, non-blocking, each connection closed at once, until this
// object goes. Without root nothing runs and why says so.
class OtherUserFlood {
public:
    OtherUserFlood(const QString& socketPath, QString* why);
    ~OtherUserFlood();
    bool running() const { return m_pid > 0; }
    // The thousands of connections made so far.
    int thousands();

private:
    int m_pid = -1;
    int m_stop = -1;
    int m_progress = -1;
    int m_thousands = 0;
};

} // namespace rln::test
