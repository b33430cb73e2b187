#include "platform/ldapdomain.h"

#include <QSet>
#include <ldap.h>

namespace rln::platform {

namespace {

// Owns the library's handle of one connection.
class Connection {
public:
    ~Connection()
    {
        if (m_ld)
            ldap_unbind_ext_s(m_ld, nullptr, nullptr);
    }
    LDAP*& handle() { return m_ld; }
    LDAP* get() const { return m_ld; }

private:
    LDAP* m_ld = nullptr;
};

QString ldapText(int code) { return QString::fromUtf8(ldap_err2string(code)); }

// Overwrites a secret before its memory is given back.
void wipe(QByteArray& bytes)
{
    volatile char* p = bytes.data();
    for (qsizetype i = 0; i < bytes.size(); ++i)
        p[i] = 0;
    bytes.clear();
}

// The first value of an attribute of an entry, or empty.
QString firstValue(LDAP* ld, LDAPMessage* entry, const char* attribute)
{
    berval** values = ldap_get_values_len(ld, entry, attribute);
    if (!values)
        return QString();
    QString text;
    if (values[0])
        text = QString::fromUtf8(values[0]->bv_val, int(values[0]->bv_len)).trimmed();
    ldap_value_free_len(values);
    return text;
}

// The codes with which a directory stops a search early: what came so far
// is a partial list.
bool stoppedEarly(int code)
{
    return code == LDAP_SIZELIMIT_EXCEEDED || code == LDAP_TIMELIMIT_EXCEEDED || code == LDAP_ADMINLIMIT_EXCEEDED;
}

// A domain name that can stand in a default address and search base: labels
// of letters, digits, "-" and "_". Anything else (a ",", "=", "/" or blank)
// would change what the address or the base names.
bool plainDomainName(const QString& domain)
{
    const QStringList labels = domain.split(QLatin1Char('.'), Qt::SkipEmptyParts);
    if (labels.isEmpty())
        return false;
    for (const QString& label : labels)
        for (const QChar c : label)
            if (!(c.isLetterOrNumber() && c.unicode() < 128) && c != QLatin1Char('-') && c != QLatin1Char('_'))
                return false;
    return true;
}

} // namespace

QString LdapDomainComputers::uriFor(const QString& domain) const
{
    if (!m_directory.uri.trimmed().isEmpty())
        return m_directory.uri.trimmed();
    if (!plainDomainName(domain.trimmed()))
        return QString();
    return QStringLiteral("ldap://") + domain.trimmed();
}

QString LdapDomainComputers::baseFor(const QString& domain) const
{
    if (!m_directory.base.trimmed().isEmpty())
        return m_directory.base.trimmed();
    if (!plainDomainName(domain.trimmed()))
        return QString();
    QStringList parts;
    for (const QString& label : domain.trimmed().split(QLatin1Char('.'), Qt::SkipEmptyParts))
        parts << QStringLiteral("dc=") + label;
    return parts.join(QLatin1Char(','));
}

bool LdapDomainComputers::list(const QString& domain, QStringList& names, QString& why)
{
    names.clear();
    m_complete = true;
    const QString uri = uriFor(domain);
    const QString base = baseFor(domain);
    if (uri.isEmpty()) {
        why = QStringLiteral("no directory is set and the domain ") + domain
              + QStringLiteral(" names none (a host name of letters, digits, \"-\" and \"_\")");
        return false;
    }
    if (base.isEmpty()) {
        why = QStringLiteral("no search base is set and the domain ") + domain + QStringLiteral(" names none");
        return false;
    }

    Connection connection;
    int rc = ldap_initialize(&connection.handle(), uri.toUtf8().constData());
    if (rc != LDAP_SUCCESS) {
        why = uri + QStringLiteral(": ") + ldapText(rc);
        return false;
    }
    LDAP* ld = connection.get();
    const int version = LDAP_VERSION3;
    ldap_set_option(ld, LDAP_OPT_PROTOCOL_VERSION, &version);
    // Referrals would be followed with the same account to other servers.
    ldap_set_option(ld, LDAP_OPT_REFERRALS, LDAP_OPT_OFF);
    timeval timeout{m_directory.timeoutSeconds, 0};
    ldap_set_option(ld, LDAP_OPT_NETWORK_TIMEOUT, &timeout);
    ldap_set_option(ld, LDAP_OPT_TIMEOUT, &timeout);

    const bool withPassword = !m_directory.password.isEmpty();
    if (withPassword && uri.startsWith(QLatin1String("ldap://"), Qt::CaseInsensitive)) {
        rc = ldap_start_tls_s(ld, nullptr, nullptr);
        if (rc != LDAP_SUCCESS) {
            why = uri + QStringLiteral(": no protected connection (") + ldapText(rc)
                  + QStringLiteral("); the password is not sent in the clear");
            return false;
        }
    }
    {
        QByteArray secret = m_directory.password.toUtf8();
        berval credentials{ber_len_t(secret.size()), secret.data()};
        const QByteArray dn = m_directory.bindDn.toUtf8();
        rc = ldap_sasl_bind_s(ld, dn.isEmpty() ? nullptr : dn.constData(), LDAP_SASL_SIMPLE, &credentials, nullptr,
                              nullptr, nullptr);
        wipe(secret);
    }
    if (rc != LDAP_SUCCESS) {
        why = uri + QStringLiteral(": bind refused (") + ldapText(rc) + QLatin1Char(')');
        return false;
    }

    const QByteArray filter =
        (m_directory.filter.trimmed().isEmpty() ? kDefaultComputerFilter : m_directory.filter.trimmed()).toUtf8();
    const QByteArray baseDn = base.toUtf8();
    char dnsHostName[] = "dNSHostName";
    char associatedDomain[] = "associatedDomain";
    char cn[] = "cn";
    char* attributes[] = {dnsHostName, associatedDomain, cn, nullptr};
    QSet<QString> seen;
    berval* cookie = nullptr;
    bool failed = false;
    do {
        LDAPControl* pageControl = nullptr;
        rc = ldap_create_page_control(ld, ber_int_t(qMax(1, m_directory.pageSize)), cookie, 0, &pageControl);
        if (cookie) {
            ber_bvfree(cookie);
            cookie = nullptr;
        }
        if (rc != LDAP_SUCCESS) {
            why = QStringLiteral("paged search: ") + ldapText(rc);
            return false;
        }
        LDAPControl* serverControls[] = {pageControl, nullptr};
        LDAPMessage* result = nullptr;
        rc = ldap_search_ext_s(ld, baseDn.constData(), LDAP_SCOPE_SUBTREE, filter.constData(), attributes, 0,
                               serverControls, nullptr, &timeout, LDAP_NO_LIMIT, &result);
        ldap_control_free(pageControl);
        const int searchCode = rc;
        if (result) {
            for (LDAPMessage* entry = ldap_first_entry(ld, result); entry; entry = ldap_next_entry(ld, entry)) {
                QString name = firstValue(ld, entry, dnsHostName);
                if (name.isEmpty())
                    name = firstValue(ld, entry, associatedDomain);
                if (name.isEmpty())
                    name = firstValue(ld, entry, cn);
                if (name.isEmpty() || seen.contains(name.toLower()))
                    continue;
                seen.insert(name.toLower());
                names << name;
            }
            // The result's own code and the cookie of the next page.
            int resultCode = LDAP_SUCCESS;
            LDAPControl** controls = nullptr;
            if (ldap_parse_result(ld, result, &resultCode, nullptr, nullptr, nullptr, &controls, 0) == LDAP_SUCCESS) {
                rc = resultCode;
                if (controls) {
                    if (LDAPControl* page = ldap_control_find(LDAP_CONTROL_PAGEDRESULTS, controls, nullptr)) {
                        ber_int_t estimate = 0;
                        berval next{0, nullptr};
                        if (ldap_parse_pageresponse_control(ld, page, &estimate, &next) == LDAP_SUCCESS
                            && next.bv_len > 0)
                            cookie = ber_bvdup(&next);
                        if (next.bv_val)
                            ber_memfree(next.bv_val);
                    }
                    ldap_controls_free(controls);
                }
            }
            ldap_msgfree(result);
        }
        if (stoppedEarly(searchCode) || stoppedEarly(rc)) {
            m_complete = false;
            break;
        }
        if (searchCode != LDAP_SUCCESS || rc != LDAP_SUCCESS) {
            why = base + QStringLiteral(": search failed (") + ldapText(searchCode != LDAP_SUCCESS ? searchCode : rc)
                  + QLatin1Char(')');
            failed = true;
            break;
        }
    } while (cookie);
    if (cookie)
        ber_bvfree(cookie);
    if (failed) {
        names.clear();
        return false;
    }
    return true;
}

} // namespace rln::platform
