#pragma once
// Talking to a local socket as another user: a forked child drops to
// nobody, connects, sends one line and reports the answer. Needs root.
#include <QString>

namespace rln::test {

// The answer line (or "connect failed" / "no answer"); empty with why set
// when this process cannot act as another user (not root).
QString requestAsOtherUser(const QString& socketPath, const QByteArray& line, QString* why);

} // namespace rln::test
