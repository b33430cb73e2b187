#pragma once
// Sending one syslog message over UDP: the datagram "<", PRI, ">", the time
// stamp (empty), a blank, the tag, ": " and the message, in the single-byte
// code page, to port 514 of the server, or to the port of a server given as
// host:port ([v6-address]:port for an IPv6 address). One socket serves the
// whole program.
#include <QHostAddress>
#include <QPair>
#include <QString>

namespace rln {

// The address and port a server text names; raises a run-time error for a
// bad port or a host that does not resolve.
QPair<QHostAddress, quint16> syslogTarget(const QString& server);

// PRI = facility * 8 + type + 2 (information 4 -> 6, warning 2 -> 4,
// error 1 -> 3). False for an empty server and for any socket error.
bool SendSyslog(const QString& message, const QString& tag, const QString& server, qint16 facility, qint16 type);
bool SyslogSendUDP(const QString& message, const QString& tag, const QString& timestamp, const QString& server,
                   qint16 pri);

// Whether the socket was set up, and forgetting it (tests).
bool syslogSocketReady();
void resetSyslog();

} // namespace rln
