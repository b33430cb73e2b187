/*
 * Resolves IPv4 host names and addresses into a HostEntry that holds a canonical name, its aliases
 * and addresses in network byte order. When RALLION_HOSTS_FILE names a file, only that
 * hosts-format file is searched; otherwise the system resolver (getaddrinfo, gethostbyaddr_r) is
 * used. Both paths return nullopt when nothing matches. IPv6 results and hosts lines are skipped.
 */
#include "platform/resolver.h"

#include <QFile>
#include <QRegularExpression>

#include <arpa/inet.h>
#include <cstring>
#include <netdb.h>
#include <sys/socket.h>
#include <vector>

namespace rln::platform::resolver {

namespace {

std::optional<Ipv4Bytes> parseDotted(const QString& text)
{
    in_addr a{};
    // For AF_INET, inet_pton accepts only a full dotted quad, so "10.1" and IPv6 text are
    // rejected.
    if (inet_pton(AF_INET, text.toLatin1().constData(), &a) != 1)
        return std::nullopt;
    Ipv4Bytes b{};
    std::memcpy(b.data(), &a.s_addr, 4);
    return b;
}

struct HostsLine {
    Ipv4Bytes address;
    QStringList names;   // the canonical name first, then the aliases
};

QList<HostsLine> readHostsFile(const QString& path)
{
    QList<HostsLine> lines;
    QFile f(path);
    // An unreadable file gives no lines, which reads the same as "no match".
    if (!f.open(QIODevice::ReadOnly))
        return lines;
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    while (!f.atEnd()) {
        QString line = QString::fromLatin1(f.readLine());
        const qsizetype hash = line.indexOf(QLatin1Char('#'));
        if (hash >= 0)
            line.truncate(hash);
        const QStringList fields = line.split(blanks, Qt::SkipEmptyParts);
        // A usable line needs an address plus at least one name.
        if (fields.size() < 2)
            continue;
        const auto address = parseDotted(fields.first());
        if (!address)
            continue;   // IPv6 lines and malformed lines
        lines.append({*address, fields.mid(1)});
    }
    return lines;
}

std::optional<HostEntry> fileByName(const QString& path, const QString& name)
{
    std::optional<HostEntry> entry;
    for (const HostsLine& l : readHostsFile(path)) {
        const bool match = std::any_of(l.names.begin(), l.names.end(),
                                       [&](const QString& n) { return n.compare(name, Qt::CaseInsensitive) == 0; });
        if (!match)
            continue;
        if (!entry) {
            entry = HostEntry{};
            entry->name = l.names.first();
            entry->aliases = l.names.mid(1);
        }
        entry->addresses.append(l.address);
    }
    return entry;
}

std::optional<HostEntry> fileByAddress(const QString& path, const Ipv4Bytes& address)
{
    // The first line with this address decides the names; any later lines for the same address are
    // ignored.
    for (const HostsLine& l : readHostsFile(path)) {
        if (l.address == address)
            return HostEntry{l.names.first(), l.names.mid(1), {address}};
    }
    return std::nullopt;
}

std::optional<HostEntry> systemByName(const QString& name)
{
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;   // one entry per address
    hints.ai_flags = AI_CANONNAME;
    addrinfo* result = nullptr;
    if (getaddrinfo(name.toUtf8().constData(), nullptr, &hints, &result) != 0 || !result)
        return std::nullopt;
    HostEntry entry;
    // Only the first result carries the canonical name; without one, the queried name is used.
    entry.name = result->ai_canonname ? QString::fromUtf8(result->ai_canonname) : name;
    for (addrinfo* ai = result; ai; ai = ai->ai_next) {
        if (ai->ai_family != AF_INET)
            continue;
        Ipv4Bytes b{};
        std::memcpy(b.data(), &reinterpret_cast<const sockaddr_in*>(ai->ai_addr)->sin_addr.s_addr, 4);
        // Addresses are de-duplicated in the order the resolver returned them.
        if (!entry.addresses.contains(b))
            entry.addresses.append(b);
    }
    freeaddrinfo(result);
    return entry;
}

std::optional<HostEntry> systemByAddress(const Ipv4Bytes& address)
{
    in_addr a{};
    std::memcpy(&a.s_addr, address.data(), 4);
    hostent he{};
    hostent* found = nullptr;
    int herr = 0;
    std::vector<char> work(2048);
    for (;;) {
        const int rc = gethostbyaddr_r(&a, sizeof a, AF_INET, &he, work.data(), work.size(), &found, &herr);
        // On ERANGE the buffer doubles from 2048 bytes up to 1 MiB; if it is still too small, the
        // lookup fails.
        if (rc == ERANGE && work.size() < (1u << 20)) {
            work.resize(work.size() * 2);
            continue;
        }
        if (rc != 0 || !found)
            return std::nullopt;
        break;
    }
    HostEntry entry;
    entry.name = QString::fromUtf8(found->h_name);
    for (char** al = found->h_aliases; al && *al; ++al)
        entry.aliases << QString::fromUtf8(*al);
    // Addresses are copied only when the entry really holds 4-byte IPv4 addresses.
    if (found->h_addrtype == AF_INET && found->h_length == 4)
        for (char** ad = found->h_addr_list; ad && *ad; ++ad) {
            Ipv4Bytes b{};
            std::memcpy(b.data(), *ad, 4);
            entry.addresses.append(b);
        }
    return entry;
}

} // namespace

QString hostsFileOverride() { return qEnvironmentVariable("RALLION_HOSTS_FILE"); }

std::optional<HostEntry> byName(const QString& name)
{
    // An empty name returns nullopt without any lookup.
    if (name.isEmpty())
        return std::nullopt;
    const QString file = hostsFileOverride();
    // With the override set, names that are missing from the file are not passed on to the system
    // resolver.
    return file.isEmpty() ? systemByName(name) : fileByName(file, name);
}

std::optional<HostEntry> byAddress(const Ipv4Bytes& address)
{
    const QString file = hostsFileOverride();
    return file.isEmpty() ? systemByAddress(address) : fileByAddress(file, address);
}

} // namespace rln::platform::resolver
