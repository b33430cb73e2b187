#include "engine/domain.h"

#include "engine/consoleview.h"

#include "data/common.h"
#include "data/globals.h"
#include "data/settingsstore.h"
#include "engine/ping.h"
#include "platform/clock.h"
#include "platform/domainlist.h"
#include "platform/eventpump.h"
#include "platform/folders.h"
#include "platform/ldapdomain.h"

#include <QCoreApplication>
#include <QDir>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace rln {

namespace engine {

namespace {

platform::DomainComputers* g_provider = nullptr;

// One listing at a time asks a provider: an installed one is shared.
std::mutex g_providerUse;

QString setting(const QString& key)
{
    return GetSetting(data::gProgramTitle, QStringLiteral("Settings"), key).trimmed();
}

bool ldapChosen() { return setting(QStringLiteral("DomainProvider")).compare(QLatin1String("ldap"), Qt::CaseInsensitive) == 0; }

platform::LdapDirectory ldapDirectory()
{
    platform::LdapDirectory d;
    d.uri = setting(QStringLiteral("DomainLdapUri"));
    d.base = setting(QStringLiteral("DomainLdapBase"));
    d.bindDn = setting(QStringLiteral("DomainLdapBindDN"));
    d.filter = setting(QStringLiteral("DomainLdapFilter"));
    // A password is kept as typed, spaces and all.
    const QString password = GetSetting(data::gProgramTitle, QStringLiteral("Settings"), QStringLiteral("DomainLdapPassword"));
    const QString store = settingsFilePath(data::gProgramTitle);
    if (password.isEmpty() || storeFilePrivate(store))
        d.password = password;
    else if (data::gDebug)
        debug_log(QStringLiteral("Domain directory: password ignored, the settings file ") + store
                  + QStringLiteral(" is open to other users (make it private: chmod 600)."));
    return d;
}

} // namespace

QString domainListFile()
{
    QString name = setting(QStringLiteral("DomainListFile"));
    if (name.isEmpty())
        name = QStringLiteral("domainlist.txt");
    name.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (QDir::isAbsolutePath(name))
        return QDir::cleanPath(name);
    return QDir::cleanPath(platform::programFolder() + QLatin1Char('/') + name);
}

std::unique_ptr<platform::DomainComputers> makeDomainComputers()
{
    if (ldapChosen())
        return std::make_unique<platform::LdapDomainComputers>(ldapDirectory());
    return std::make_unique<platform::FileDomainComputers>(domainListFile());
}

platform::DomainComputers& domainComputers()
{
    if (g_provider)
        return *g_provider;
    // The settings are read at each use, so a change takes effect at once;
    // the provider is made again only when they changed.
    static std::unique_ptr<platform::DomainComputers> made;
    static QString madeFor;
    const QString chosen = ldapChosen() ? QStringLiteral("ldap ") + setting(QStringLiteral("DomainLdapUri"))
                                              + QLatin1Char(' ') + setting(QStringLiteral("DomainLdapBase"))
                                        : QStringLiteral("file ") + domainListFile();
    if (!made || madeFor != chosen) {
        made = makeDomainComputers();
        madeFor = chosen;
    }
    return *made;
}

void setDomainComputers(platform::DomainComputers* provider) { g_provider = provider; }

namespace {

// The provider a listing asks: the installed one, or one made for it.
struct ListingProvider {
    std::shared_ptr<platform::DomainComputers> own;
    platform::DomainComputers* used = nullptr;
};

ListingProvider listingProvider()
{
    ListingProvider p;
    p.used = g_provider;
    if (!p.used) {
        p.own = makeDomainComputers();
        p.used = p.own.get();
    }
    return p;
}

// The listing itself, on a worker: it touches nothing but the provider and
// the resolver, and hands back a plain list.
DomainListing listWith(platform::DomainComputers& provider, const QString& domain)
{
    DomainListing listing;
    QStringList names;
    {
        std::lock_guard<std::mutex> use(g_providerUse);
        listing.ok = provider.list(domain, names, listing.why);
        listing.complete = listing.ok && provider.complete();
        listing.configured = provider.configured();
    }
    for (const QString& name : std::as_const(names))
        listing.computers.append({name, resolve_host(name)});
    return listing;
}

} // namespace

DomainListing listDomainComputers(const QString& domain)
{
    struct Shared {
        std::mutex lock;
        std::condition_variable doneChanged;
        bool done = false;
        DomainListing result;
    };
    auto shared = std::make_shared<Shared>();
    const ListingProvider provider = listingProvider();

    std::thread worker([shared, provider, domain] {
        DomainListing listing = listWith(*provider.used, domain);
        {
            std::lock_guard<std::mutex> guard(shared->lock);
            shared->result = std::move(listing);
            shared->done = true;
        }
        shared->doneChanged.notify_all();
        // Wakes the waiting thread's event loop.
        if (QCoreApplication* app = QCoreApplication::instance())
            QMetaObject::invokeMethod(app, [] {}, Qt::QueuedConnection);
    });

    auto finished = [&] {
        std::lock_guard<std::mutex> guard(shared->lock);
        return shared->done;
    };
    while (!finished()) {
        if (platform::clock::virtualTime() || !QCoreApplication::instance()) {
            // Program time stands still while the list is made.
            platform::letEventsRun();
            std::unique_lock<std::mutex> guard(shared->lock);
            shared->doneChanged.wait_for(guard, std::chrono::milliseconds(10), [&] { return shared->done; });
        } else {
            platform::waitForEvents(250);
        }
    }
    worker.join();
    std::lock_guard<std::mutex> guard(shared->lock);
    return std::move(shared->result);
}

DomainListingJob::DomainListingJob(const QString& domain, std::function<void(const DomainListing&)> done, QObject* parent)
    : QObject(parent), m_done(std::move(done))
{
    const ListingProvider provider = listingProvider();
    m_worker = std::thread([this, provider, domain] {
        DomainListing listing = listWith(*provider.used, domain);
        // Runs on this job's thread; dropped with the job when it goes first.
        QMetaObject::invokeMethod(
            this, [this, listing = std::move(listing)] {
                if (m_done)
                    m_done(listing);
            },
            Qt::QueuedConnection);
    });
}

DomainListingJob::~DomainListingJob()
{
    if (m_worker.joinable())
        m_worker.join();
}

} // namespace engine

QString enum_computername_wIP(const QString& domain, const QString& ip)
{
    // "0" is what a failed resolution gives: it names no computer.
    if (ip.isEmpty() || ip == QLatin1String("0"))
        return QString();
    const engine::DomainListing listing = engine::listDomainComputers(domain);
    if (!listing.ok) {
        debug_log(QStringLiteral("enum_computername_wIP: cannot list the computers of domain ") + domain
                  + QStringLiteral(": ") + listing.why);
        return QString();
    }
    for (const engine::ListedComputer& c : listing.computers)
        if (c.address == ip)
            return c.name;
    return QString();
}

std::optional<bool> domain_lists_address(const QString& domain, const QString& ip, qint16* count)
{
    const engine::DomainListing listing = engine::listDomainComputers(domain);
    if (!listing.ok) {
        debug_log(QStringLiteral("Cannot list the computers of domain ") + domain + QStringLiteral(": ") + listing.why);
        return std::nullopt;
    }
    if (count)
        *count = qint16(qMin<qsizetype>(listing.computers.size(), 32767));
    if (ip.isEmpty() || ip == QLatin1String("0"))
        return false;
    for (const engine::ListedComputer& c : listing.computers)
        if (c.name == ip || c.address == ip)
            return true;
    return false;
}

QString ConsoleView::enum_computername_wIP(const QString& domain, const QString& ip)
{
    return rln::enum_computername_wIP(domain, ip);
}

} // namespace rln
