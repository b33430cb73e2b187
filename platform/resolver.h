#pragma once
// Host name and address resolution, IPv4 only: a name to its addresses, an
// address to the entry of its reverse lookup. The system's resolver answers,
// unless RALLION_HOSTS_FILE names a hosts file: then that file alone answers,
// so that a test never asks a name server off this machine.
#include "platform/icmp.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace rln::platform::resolver {

struct HostEntry {
    QString name;
    QStringList aliases;
    QList<Ipv4Bytes> addresses;   // in the resolver's order; may be empty
};

// The entry of a name; nothing when the name has none.
std::optional<HostEntry> byName(const QString& name);
// The reverse entry of an address; nothing when the address has none.
std::optional<HostEntry> byAddress(const Ipv4Bytes& address);

// The hosts file in use instead of the system's resolver, or empty.
QString hostsFileOverride();

} // namespace rln::platform::resolver
