/*
 * Lists the computer names a directory holds for a domain over LDAP, with OpenLDAP's client
 * library loaded at run time. lib() resolves the needed functions once and stays marked unusable
 * if any is missing. listBy derives the server address and search base from the domain unless the
 * directory settings give them, connects, protects the connection before a password is sent,
 * binds, and then runs a paged subtree search. Each entry contributes one name, taken from the
 * first of three attributes that is set, with case-insensitive duplicates removed. A single
 * deadline bounds every step, and m_complete records whether the directory cut the search short.
 */
#include "platform/ldapdomain.h"

#include <QSet>
#include <algorithm>
#include <chrono>
#include <dlfcn.h>
#include <ldap.h>
#include <type_traits>

namespace rln::platform {

namespace {

// OpenLDAP's client library is loaded at the first listing of a domain
// (see platform/CMakeLists.txt): with the TLS and SASL libraries it brings,
// loading it at every start held up each program's start.
struct LdapLibrary {
    decltype(&::ber_bvdup) ber_bvdup = nullptr;
    decltype(&::ber_bvfree) ber_bvfree = nullptr;
    decltype(&::ber_memfree) ber_memfree = nullptr;
    decltype(&::ldap_control_find) ldap_control_find = nullptr;
    decltype(&::ldap_control_free) ldap_control_free = nullptr;
    decltype(&::ldap_controls_free) ldap_controls_free = nullptr;
    decltype(&::ldap_create_page_control) ldap_create_page_control = nullptr;
    decltype(&::ldap_err2string) ldap_err2string = nullptr;
    decltype(&::ldap_first_entry) ldap_first_entry = nullptr;
    decltype(&::ldap_get_values_len) ldap_get_values_len = nullptr;
    decltype(&::ldap_initialize) ldap_initialize = nullptr;
    decltype(&::ldap_msgfree) ldap_msgfree = nullptr;
    decltype(&::ldap_next_entry) ldap_next_entry = nullptr;
    decltype(&::ldap_parse_pageresponse_control) ldap_parse_pageresponse_control = nullptr;
    decltype(&::ldap_parse_result) ldap_parse_result = nullptr;
    decltype(&::ldap_sasl_bind_s) ldap_sasl_bind_s = nullptr;
    decltype(&::ldap_search_ext_s) ldap_search_ext_s = nullptr;
    decltype(&::ldap_set_option) ldap_set_option = nullptr;
    decltype(&::ldap_start_tls_s) ldap_start_tls_s = nullptr;
    decltype(&::ldap_unbind_ext_s) ldap_unbind_ext_s = nullptr;
    decltype(&::ldap_value_free_len) ldap_value_free_len = nullptr;
    // True only when every symbol above was found; listBy refuses to run otherwise, so no caller
    // reaches a null pointer.
    bool loaded = false;
};

const LdapLibrary& lib()
{
    // A function-local static, so the library is loaded once on first use and the language
    // serializes that first initialization. If dlopen fails, every pointer stays null and loaded
    // stays false.
    static const LdapLibrary api = [] {
        LdapLibrary api;
        void* handle = ::dlopen(RLN_LDAP_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        if (!handle)
            return api;
        bool all = true;
        auto look = [&](auto& entry, const char* name) {
            // Casts to the exact pointer type of the field passed in, so one lambda serves every
            // signature.
            entry = reinterpret_cast<std::remove_reference_t<decltype(entry)>>(::dlsym(handle, name));
            all = all && entry;
        };
        look(api.ber_bvdup, "ber_bvdup");
        look(api.ber_bvfree, "ber_bvfree");
        look(api.ber_memfree, "ber_memfree");
        look(api.ldap_control_find, "ldap_control_find");
        look(api.ldap_control_free, "ldap_control_free");
        look(api.ldap_controls_free, "ldap_controls_free");
        look(api.ldap_create_page_control, "ldap_create_page_control");
        look(api.ldap_err2string, "ldap_err2string");
        look(api.ldap_first_entry, "ldap_first_entry");
        look(api.ldap_get_values_len, "ldap_get_values_len");
        look(api.ldap_initialize, "ldap_initialize");
        look(api.ldap_msgfree, "ldap_msgfree");
        look(api.ldap_next_entry, "ldap_next_entry");
        look(api.ldap_parse_pageresponse_control, "ldap_parse_pageresponse_control");
        look(api.ldap_parse_result, "ldap_parse_result");
        look(api.ldap_sasl_bind_s, "ldap_sasl_bind_s");
        look(api.ldap_search_ext_s, "ldap_search_ext_s");
        look(api.ldap_set_option, "ldap_set_option");
        look(api.ldap_start_tls_s, "ldap_start_tls_s");
        look(api.ldap_unbind_ext_s, "ldap_unbind_ext_s");
        look(api.ldap_value_free_len, "ldap_value_free_len");
        api.loaded = all;
        return api;
    }();
    return api;
}

// Owns the library's handle of one connection.
class Connection {
public:
    // Unbinding also releases the handle; a Connection is only created after the library is known
    // to be loaded.
    ~Connection()
    {
        if (m_ld)
            lib().ldap_unbind_ext_s(m_ld, nullptr, nullptr);
    }
    // Returned by reference so ldap_initialize can store the new handle straight into the member.
    LDAP*& handle() { return m_ld; }
    LDAP* get() const { return m_ld; }

private:
    LDAP* m_ld = nullptr;
};

QString ldapText(int code) { return QString::fromUtf8(lib().ldap_err2string(code)); }

// Overwrites a secret before its memory is given back.
void wipe(QByteArray& bytes)
{
    // Written through volatile so the compiler cannot drop the stores as dead before clear()
    // releases the memory.
    volatile char* p = bytes.data();
    for (qsizetype i = 0; i < bytes.size(); ++i)
        p[i] = 0;
    bytes.clear();
}

// The first value of an attribute of an entry, or empty.
QString firstValue(LDAP* ld, LDAPMessage* entry, const char* attribute)
{
    // The values come back as a null-terminated array; only the first is used, and a value that is
    // blank after trimming counts as empty.
    berval** values = lib().ldap_get_values_len(ld, entry, attribute);
    if (!values)
        return QString();
    QString text;
    if (values[0])
        text = QString::fromUtf8(values[0]->bv_val, int(values[0]->bv_len)).trimmed();
    lib().ldap_value_free_len(values);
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
    // SkipEmptyParts means "corp..example" passes as two labels and "." fails for having none. The
    // code-point check below 128 rejects non-ASCII letters.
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
    // A configured base wins; otherwise "corp.example.org" gives "dc=corp,dc=example,dc=org".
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
    // Deadline::max() leaves only the directory's own time-out in force.
    return listBy(domain, names, why, Deadline::max());
}

bool LdapDomainComputers::listBy(const QString& domain, QStringList& names, QString& why, Deadline given)
{
    // Reset on every call, so a failure never leaves an earlier listing's names or completeness
    // behind.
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

    if (!lib().loaded) {
        why = QStringLiteral("OpenLDAP's client library (") + QStringLiteral(RLN_LDAP_LIBRARY)
              + QStringLiteral(") could not be loaded");
        return false;
    }
    Connection connection;
    int rc = lib().ldap_initialize(&connection.handle(), uri.toUtf8().constData());
    if (rc != LDAP_SUCCESS) {
        why = uri + QStringLiteral(": ") + ldapText(rc);
        return false;
    }
    LDAP* ld = connection.get();
    const int version = LDAP_VERSION3;
    // The paged-results control used below is an LDAP version 3 control.
    lib().ldap_set_option(ld, LDAP_OPT_PROTOCOL_VERSION, &version);
    // Referrals would be followed with the same account to other servers.
    lib().ldap_set_option(ld, LDAP_OPT_REFERRALS, LDAP_OPT_OFF);
    // The time-out is the whole listing's, not each step's: a directory that
    // answers each step just in time (or a page at a time) must not hold the
    // listing for many time-outs.
    using Clock = std::chrono::steady_clock;
    const Clock::time_point start = Clock::now();
    // Example: timeoutSeconds 0 is raised to 1 s; a given deadline that comes sooner wins.
    const Clock::time_point deadline = std::min(start + std::chrono::seconds(qMax(1, m_directory.timeoutSeconds)), given);
    timeval timeout{};
    // Rounded up for the message: 2.3 s left reads as "3 s".
    const auto seconds = std::chrono::ceil<std::chrono::seconds>(deadline - start).count();
    const QString late = uri + QStringLiteral(": no answer within ") + QString::number(qint64(seconds)) + QStringLiteral(" s");
    // The time left, set for the next step; false when none is.
    auto timeLeft = [&] {
        const auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - Clock::now()).count();
        if (left <= 0)
            return false;
        timeout.tv_sec = time_t(left / 1000000);
        timeout.tv_usec = suseconds_t(left % 1000000);
        lib().ldap_set_option(ld, LDAP_OPT_NETWORK_TIMEOUT, &timeout);
        lib().ldap_set_option(ld, LDAP_OPT_TIMEOUT, &timeout);
        return true;
    };
    // Set before the first step that talks to the server, so that step is bounded too.
    timeLeft();

    const bool withPassword = !m_directory.password.isEmpty();
    if (withPassword && uri.startsWith(QLatin1String("ldap://"), Qt::CaseInsensitive)) {
        if (!timeLeft()) {
            why = late;
            return false;
        }
        rc = lib().ldap_start_tls_s(ld, nullptr, nullptr);
        if (rc != LDAP_SUCCESS) {
            why = uri + QStringLiteral(": no protected connection (") + ldapText(rc)
                  + QStringLiteral("); the password is not sent in the clear");
            return false;
        }
    }
    if (!timeLeft()) {
        why = late;
        return false;
    }
    {
        // In its own block so the UTF-8 copy of the password is wiped right after the bind,
        // whether the bind succeeded or not. An empty password and DN make an anonymous simple
        // bind.
        QByteArray secret = m_directory.password.toUtf8();
        berval credentials{ber_len_t(secret.size()), secret.data()};
        const QByteArray dn = m_directory.bindDn.toUtf8();
        rc = lib().ldap_sasl_bind_s(ld, dn.isEmpty() ? nullptr : dn.constData(), LDAP_SASL_SIMPLE, &credentials, nullptr,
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
    // Writable arrays because the search takes a non-const char* list; they also serve as the
    // attribute names read back per entry.
    char dnsHostName[] = "dNSHostName";
    char associatedDomain[] = "associatedDomain";
    char cn[] = "cn";
    char* attributes[] = {dnsHostName, associatedDomain, cn, nullptr};
    // Holds lowercased names, so "HOST1" and "host1" count once and the first spelling seen is the
    // one listed.
    QSet<QString> seen;
    berval* cookie = nullptr;
    bool failed = false;
    // The first pass has no cookie and asks for the first page; each page's reply supplies the
    // cookie for the next.
    do {
        if (!timeLeft()) {
            why = late;
            failed = true;
            break;
        }
        LDAPControl* pageControl = nullptr;
        rc = lib().ldap_create_page_control(ld, ber_int_t(qMax(1, m_directory.pageSize)), cookie, 0, &pageControl);
        // Freed right after the control is made, before rc is checked, so the early return below
        // does not leak it.
        if (cookie) {
            lib().ber_bvfree(cookie);
            cookie = nullptr;
        }
        if (rc != LDAP_SUCCESS) {
            why = QStringLiteral("paged search: ") + ldapText(rc);
            return false;
        }
        LDAPControl* serverControls[] = {pageControl, nullptr};
        LDAPMessage* result = nullptr;
        rc = lib().ldap_search_ext_s(ld, baseDn.constData(), LDAP_SCOPE_SUBTREE, filter.constData(), attributes, 0,
                               serverControls, nullptr, &timeout, LDAP_NO_LIMIT, &result);
        lib().ldap_control_free(pageControl);
        // Kept because rc is replaced below by the result's own code.
        const int searchCode = rc;
        // A result can hold entries even when the search stopped at a limit, so they are collected
        // before either code is checked.
        if (result) {
            for (LDAPMessage* entry = lib().ldap_first_entry(ld, result); entry; entry = lib().ldap_next_entry(ld, entry)) {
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
            // freeit is 0 because the result is released by ldap_msgfree below.
            if (lib().ldap_parse_result(ld, result, &resultCode, nullptr, nullptr, nullptr, &controls, 0) == LDAP_SUCCESS) {
                rc = resultCode;
                if (controls) {
                    if (LDAPControl* page = lib().ldap_control_find(LDAP_CONTROL_PAGEDRESULTS, controls, nullptr)) {
                        ber_int_t estimate = 0;
                        berval next{0, nullptr};
                        // An empty cookie marks the last page, so no cookie is kept and the loop
                        // ends.
                        if (lib().ldap_parse_pageresponse_control(ld, page, &estimate, &next) == LDAP_SUCCESS
                            && next.bv_len > 0)
                            cookie = lib().ber_bvdup(&next);
                        if (next.bv_val)
                            lib().ber_memfree(next.bv_val);
                    }
                    lib().ldap_controls_free(controls);
                }
            }
            lib().ldap_msgfree(result);
        }
        // A limit hit by either code keeps the names gathered so far and still succeeds, with
        // m_complete false.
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
    // Left over only when a later page broke out of the loop.
    if (cookie)
        lib().ber_bvfree(cookie);
    if (failed) {
        // A failed listing returns no names, not a partial list.
        names.clear();
        return false;
    }
    return true;
}

} // namespace rln::platform
