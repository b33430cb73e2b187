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
#include <QElapsedTimer>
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

namespace {

// The installed provider is asked by one listing at a time, and is not
// taken away while a listing uses it.
struct InstalledUse {
    std::mutex lock;
    std::condition_variable idle;
    int users = 0;
};
InstalledUse& installedUse()
{
    static InstalledUse use;
    return use;
}

// The provider a listing asks: the installed one, or one made for it.
struct ListingProvider {
    std::shared_ptr<platform::DomainComputers> own;
    platform::DomainComputers* installed = nullptr;
};

ListingProvider listingProvider()
{
    ListingProvider p;
    if (g_provider) {
        InstalledUse& use = installedUse();
        std::lock_guard<std::mutex> guard(use.lock);
        ++use.users;
        p.installed = g_provider;
    } else {
        p.own = makeDomainComputers();
    }
    return p;
}

// The listing itself, on a worker: it touches nothing but the provider and
// the resolver, and hands back a plain list.
DomainListing listWith(const ListingProvider& provider, const QString& domain)
{
    DomainListing listing;
    QStringList names;
    auto ask = [&](platform::DomainComputers& p) {
        listing.ok = p.list(domain, names, listing.why);
        listing.complete = listing.ok && p.complete();
        listing.configured = p.configured();
    };
    if (provider.installed) {
        {
            std::lock_guard<std::mutex> one(g_providerUse);
            ask(*provider.installed);
        }
        InstalledUse& use = installedUse();
        {
            std::lock_guard<std::mutex> guard(use.lock);
            --use.users;
        }
        use.idle.notify_all();
    } else {
        ask(*provider.own);
    }
    for (const QString& name : std::as_const(names))
        listing.computers.append({name, resolve_host(name)});
    return listing;
}

// The workers that run. They are never joined: one that a listing keeps
// (a directory that does not answer) must hold up neither the program's
// thread nor its end. Their count is made once and never destroyed, as a
// worker may outlive everything else.
struct Workers {
    std::mutex lock;
    std::condition_variable ended;
    int running = 0;
};
Workers& workers()
{
    static Workers* w = new Workers;
    return *w;
}

// At the program's end, workers that are about to finish get a moment
// (they may still be resolving names); one that is held is left behind.
struct WorkersAtExit {
    ~WorkersAtExit()
    {
        Workers& w = workers();
        std::unique_lock<std::mutex> guard(w.lock);
        w.ended.wait_for(guard, std::chrono::milliseconds(kWorkersAtExitMsec), [&] { return w.running == 0; });
    }
    static constexpr int kWorkersAtExitMsec = 1000;
} g_workersAtExit;

} // namespace

// One listing on a worker, shared by the worker and the one who waits for
// it: its answer, and how the worker wakes that one (cleared once nobody
// waits any more).
struct ListingRun {
    std::mutex lock;
    std::condition_variable doneChanged;
    bool done = false;
    DomainListing result;
    std::function<void()> wake;
};

namespace {

std::shared_ptr<ListingRun> startListingRun(const QString& domain, std::function<void()> wake)
{
    auto run = std::make_shared<ListingRun>();
    run->wake = std::move(wake);
    ListingProvider provider = listingProvider();
    {
        Workers& w = workers();
        std::lock_guard<std::mutex> guard(w.lock);
        ++w.running;
    }
    std::thread([run, provider = std::move(provider), domain] {
        DomainListing listing = listWith(provider, domain);
        {
            std::lock_guard<std::mutex> guard(run->lock);
            run->result = std::move(listing);
            run->done = true;
            if (run->wake)
                run->wake();
        }
        run->doneChanged.notify_all();
        Workers& w = workers();
        {
            std::lock_guard<std::mutex> guard(w.lock);
            --w.running;
        }
        w.ended.notify_all();
    }).detach();
    return run;
}

DomainListing noAnswer(const QString& domain)
{
    DomainListing listing;
    listing.why = QStringLiteral("the listing of ") + domain + QStringLiteral(" gave no answer within ")
                  + QString::number(kListingDeadlineMsec / 1000) + QStringLiteral(" s");
    return listing;
}

} // namespace

void setDomainComputers(platform::DomainComputers* provider)
{
    // A provider leaves only once no listing uses it.
    InstalledUse& use = installedUse();
    std::unique_lock<std::mutex> guard(use.lock);
    use.idle.wait(guard, [&] { return use.users == 0; });
    g_provider = provider;
}

DomainListing listDomainComputers(const QString& domain)
{
    const std::shared_ptr<ListingRun> run = startListingRun(domain, [] {
        // Wakes the waiting thread's event loop.
        if (QCoreApplication* app = QCoreApplication::instance())
            QMetaObject::invokeMethod(app, [] {}, Qt::QueuedConnection);
    });
    auto finished = [&] {
        std::lock_guard<std::mutex> guard(run->lock);
        return run->done;
    };
    // The listing's own time, in real time: program time may stand still.
    QElapsedTimer waited;
    waited.start();
    while (!finished() && waited.elapsed() < kListingDeadlineMsec) {
        if (platform::clock::virtualTime() || !QCoreApplication::instance()) {
            // Program time stands still while the list is made.
            platform::letEventsRun();
            std::unique_lock<std::mutex> guard(run->lock);
            run->doneChanged.wait_for(guard, std::chrono::milliseconds(10), [&] { return run->done; });
        } else {
            platform::waitForEvents(250);
        }
    }
    std::lock_guard<std::mutex> guard(run->lock);
    run->wake = nullptr;
    if (!run->done)
        return noAnswer(domain);
    return std::move(run->result);
}

DomainListingJob::DomainListingJob(const QString& domain, std::function<void(const DomainListing&)> done, QObject* parent)
    : QObject(parent), m_done(std::move(done))
{
    // The answer comes on this job's thread; a job that went first takes
    // its queued call with it.
    m_run = startListingRun(domain, [this] { QMetaObject::invokeMethod(this, [this] { answer(); }, Qt::QueuedConnection); });
    m_deadline.setSingleShot(true);
    connect(&m_deadline, &QTimer::timeout, this, [this, domain] {
        if (m_answered)
            return;
        m_answered = true;
        if (m_done)
            m_done(noAnswer(domain));
    });
    m_deadline.start(kListingDeadlineMsec);
}

void DomainListingJob::answer()
{
    if (m_answered)
        return;
    DomainListing listing;
    {
        std::lock_guard<std::mutex> guard(m_run->lock);
        listing = m_run->result;
    }
    m_answered = true;
    m_deadline.stop();
    if (m_done)
        m_done(listing);
}

DomainListingJob::~DomainListingJob()
{
    // The worker goes on alone and wakes nobody.
    std::lock_guard<std::mutex> guard(m_run->lock);
    m_run->wake = nullptr;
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
