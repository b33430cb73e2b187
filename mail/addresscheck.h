#pragma once
// The checks of mail addresses and host names, and the host services the
// mail sender offers beside them: an address's domain against the list of
// top-level names, dotted IPv4 addresses, a host's address by the program's
// resolver, this computer's name, and an ICMP echo of a host.
#include <QString>
#include <QStringList>

namespace rln::mail {

// Exactly one "@" and a domain after it that passes isValidDomain (the text
// before the "@" is not examined).
bool IsValidEmailAddress(const QString& address);
// A dotted IPv4 address, or a name of two or more labels, none empty, whose
// last label is one of the top-level names (a whole name of the list).
bool IsValidDomain(const QString& host);
// Four decimal parts, the first at most 239, the others at most 255.
bool IsDottedIP(const QString& text);
// Four parts as an address whose first part is the lowest byte in memory
// (network order); any other number of parts gives 0.
quint32 IPToLong(const QString& dotted);

// The first IPv4 address of the host (trimmed; an empty name is this
// computer) in dotted form, or an empty text when it does not resolve.
QString GetIPAddress(QString& host);
// This computer's host name, or an empty text.
QString GetIPHost();
// One ICMP echo of 32 random bytes to the host (or its address), 255 ms.
// True when the target answered with success; host then holds the address
// that answered, roundTrip the milliseconds, size the reply's data size and
// " bytes", dataMatch whether the data came back unchanged.
bool Ping(QString& host, QString& roundTrip, QString& size, bool& dataMatch);

// Trims every item and removes every CR LF pair and TAB from it.
void CleanAddressList(QStringList& items);

} // namespace rln::mail
