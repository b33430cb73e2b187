#pragma once
// The computers of a domain as its LDAP directory lists them (Active
// Directory, or an OpenLDAP directory with the stock schemas): the computer
// objects under the search base, through OpenLDAP's client library.
#include "platform/domainlist.h"

namespace rln::platform {

struct LdapDirectory {
    // "ldap://host:port", "ldaps://..." or "ldapi://..."; empty: "ldap://"
    // and the domain's name (a domain's DNS name names its directory servers).
    QString uri;
    // The search base; empty: the domain's DNS name as "dc=" parts
    // ("example.test" gives "dc=example,dc=test").
    QString base;
    // The account of a simple bind; empty: an anonymous bind.
    QString bindDn;
    QString password;
    // The search filter; empty: kDefaultComputerFilter.
    QString filter;
    // The whole listing's time: connecting, binding and every page (less
    // when the listing has less left).
    int timeoutSeconds = 10;
    // Entries asked for per page of the search.
    int pageSize = 500;
};

// Computer objects of Active Directory, and devices of the stock schemas.
inline const QString kDefaultComputerFilter = QStringLiteral("(|(objectClass=computer)(objectClass=device))");

// Lists the names of the computer objects: each object's DNS name
// (dNSHostName, else associatedDomain), else its common name (cn); each name
// once, in the directory's order. The search is paged, so a directory that
// hands out a limited number of entries per search still gives them all;
// when the directory stops early (a size or time limit), the names read so
// far are listed and complete() is false.
//
// A password goes only over a protected connection: on an "ldap://" URI the
// provider first asks for TLS (StartTLS) and does not bind when it is refused.
class LdapDomainComputers : public DomainComputers {
public:
    explicit LdapDomainComputers(LdapDirectory directory) : m_directory(std::move(directory)) {}
    bool list(const QString& domain, QStringList& names, QString& why) override;
    bool listBy(const QString& domain, QStringList& names, QString& why, Deadline deadline) override;
    bool complete() const override { return m_complete; }

    // The URI and search base used for a domain: the settings', else made
    // from a domain name of plain host-name labels; empty when neither.
    QString uriFor(const QString& domain) const;
    QString baseFor(const QString& domain) const;

private:
    LdapDirectory m_directory;
    bool m_complete = true;
};

} // namespace rln::platform
