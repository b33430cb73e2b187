#pragma once
// The computers of the domain, as the console's engine finds them: the
// provider of the computer list, and the search of a computer by its address.
#include <QString>
#include <optional>

namespace rln {

namespace platform {
class DomainComputers;
}

namespace engine {

// The provider of the domain's computer list: the one installed, else one
// that reads the file named by the setting "DomainListFile" (per-user store,
// section "Settings"; a relative name lies in the program folder; default
// "domainlist.txt").
platform::DomainComputers& domainComputers();
// Installs a provider (not owned); none goes back to the file.
void setDomainComputers(platform::DomainComputers* provider);
// The path of the computer list file that the file provider reads.
QString domainListFile();

} // namespace engine

// The name of the first computer of the domain whose resolved address equals
// ip, or the empty text when there is none or the list cannot be had (that
// failure is traced).
QString enum_computername_wIP(const QString& domain, const QString& ip);

// The number of computers the domain lists; 0 when the list cannot be had.
qint16 Count_computers(const QString& domain);
// Whether the domain lists a computer whose resolved address is ip; nothing
// when the list cannot be had (a failed listing says nothing about the
// computer). count, when given, gets the number of computers listed.
std::optional<bool> domain_lists_address(const QString& domain, const QString& ip, qint16* count = nullptr);

} // namespace rln
