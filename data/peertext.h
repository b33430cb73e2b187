#pragma once
// What a peer sent, made fit for the trace, the event log and the system log:
// cut to a bounded length and with its control characters blanked, so that a
// reply or a request can neither flood a log nor plant lines of its own. The
// one rule for both programs.
#include <QByteArray>
#include <QString>

namespace rln {

constexpr qsizetype kPeerTextMax = 120;

// Latin-1 bytes or text as one line of at most max characters: control
// characters become blanks; a longer text ends in "..." and its full length.
QString peer_text(const QString& text, qsizetype max = kPeerTextMax);
QString peer_text(const QByteArray& bytes, qsizetype max = kPeerTextMax);

} // namespace rln
