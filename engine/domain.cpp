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
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

namespace rln {

namespace engine {

namespace {

platform::DomainComputers* g_provider = nullptr;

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

namespace {

// The provider the settings choose, by what tells one from another: the
// same text, the same provider.
QString chosenProvider()
{
    if (!ldapChosen())
        return QStringLiteral("file ") + domainListFile();
    QStringList parts{QStringLiteral("ldap")};
    for (const char* key : {"DomainLdapUri", "DomainLdapBase", "DomainLdapBindDN", "DomainLdapFilter"})
        parts << setting(QLatin1String(key));
    return parts.join(QLatin1Char(' '));
}

} // namespace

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
    const QString chosen = chosenProvider();
    if (!made || madeFor != chosen) {
        made = makeDomainComputers();
        madeFor = chosen;
    }
    return *made;
}

// The provider a listing asks: the installed one, or one made for it.
struct ListingProvider {
    std::unique_ptr<platform::DomainComputers> own;
    platform::DomainComputers* installed = nullptr;
    platform::DomainComputers& get() const { return installed ? *installed : *own; }
};

namespace {

using Clock = std::chrono::steady_clock;

// The installed provider is not taken away while a listing is to use it.
// Made once and never destroyed: a worker gives the provider back also
// while the program ends.
struct InstalledUse {
    std::mutex lock;
    std::condition_variable idle;
    int users = 0;
};
InstalledUse& installedUse()
{
    static InstalledUse* use = new InstalledUse;
    return *use;
}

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

// Gives the provider back once its listing is over.
void releaseProvider(ListingProvider& provider)
{
    provider.own.reset();
    if (!provider.installed)
        return;
    provider.installed = nullptr;
    InstalledUse& use = installedUse();
    {
        std::lock_guard<std::mutex> guard(use.lock);
        --use.users;
    }
    use.idle.notify_all();
}

// The listing itself, on a worker: it touches nothing but the provider and
// the resolver, and hands back a plain list. The deadline ends every step:
// the provider's list, then the names resolved one by one.
DomainListing listWith(platform::DomainComputers& provider, const QString& domain, Clock::time_point deadline)
{
    DomainListing listing;
    QStringList names;
    listing.ok = provider.listBy(domain, names, listing.why, deadline);
    listing.complete = listing.ok && provider.complete();
    if (listing.ok)
        listing.datedAhead = provider.datedAhead();
    listing.configured = provider.configured();
    for (qsizetype i = 0; i < names.size(); ++i) {
        if (Clock::now() >= deadline) {
            listing.complete = false;
            listing.why = QString::number(names.size() - i) + QStringLiteral(" of ") + QString::number(names.size())
                          + QStringLiteral(" names not resolved within ") + QString::number(kListingWorkMsec / 1000)
                          + QStringLiteral(" s");
            break;
        }
        listing.computers.append({names[i], resolve_host(names[i])});
    }
    return listing;
}

// The workers that run. None is joined while it lists: one that a listing
// keeps (a directory that does not answer) must hold up neither the
// program's thread nor its end; only one that has ended its listings is
// joined, by the next worker's start. Their count is made once and never
// destroyed, as a worker may outlive everything else.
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

// One listing, shared by the worker that runs it and those who wait for
// it: its answer, and how the worker wakes each of them (removed once one
// waits no more).
struct ListingRun {
    QString domain;
    ListingProvider provider;   // the worker's alone once the run is made
    std::mutex lock;
    std::condition_variable doneChanged;
    bool done = false;
    DomainListing result;
    std::map<quint64, std::function<void()>> waiting;
};

namespace {

// The listings of each provider (by chosenProvider(), or the installed
// one's address): the one that its worker runs, and those asked for
// meanwhile for other domains, which the same worker runs next in turn.
// Made once and never destroyed, as the workers are.
struct ProviderListings {
    std::shared_ptr<ListingRun> running;
    std::deque<std::shared_ptr<ListingRun>> next;
    // The provider has its worker (running, or ending a listing).
    bool served = false;
};
struct Listings {
    std::mutex lock;
    std::map<QString, ProviderListings> byProvider;
    // The last worker of each provider. One whose provider has no entry
    // left has ended its listings, took the entry away last and holds
    // nothing: it is joined (it ends at once) before the next worker
    // starts, so that no provider ever has two threads.
    std::map<QString, std::thread> workerOf;
    quint64 lastWaiter = 0;
};
Listings& listings()
{
    static Listings* l = new Listings;
    return *l;
}

// Runs the listings of one provider, the first given and then each asked
// for meanwhile, until none is left. A listing whose every waiter has gone
// before it began is not made.
void runListings(const QString& provider, std::shared_ptr<ListingRun> run)
{
    while (run) {
        bool wanted = false;
        {
            std::lock_guard<std::mutex> guard(run->lock);
            wanted = !run->waiting.empty();
        }
        DomainListing listing;
        if (wanted)
            listing = listWith(run->provider.get(), run->domain, Clock::now() + std::chrono::milliseconds(kListingWorkMsec));
        else
            listing.why = QStringLiteral("nobody waited for the listing of ") + run->domain;
        releaseProvider(run->provider);
        {
            std::lock_guard<std::mutex> guard(run->lock);
            run->result = std::move(listing);
            run->done = true;
            for (const auto& [id, wake] : run->waiting)
                if (wake)
                    wake();
        }
        run->doneChanged.notify_all();
        Listings& all = listings();
        {
            std::lock_guard<std::mutex> guard(all.lock);
            const auto it = all.byProvider.find(provider);
            if (it != all.byProvider.end() && it->second.running == run)
                it->second.running.reset();
        }
        // The answer goes with the last who holds it, here at the latest:
        // freeing a long list takes its time. Outside the lock, and while
        // this worker still serves the provider: a listing asked for
        // meanwhile waits to run on it, instead of a second worker starting
        // beside it.
        run.reset();
        std::lock_guard<std::mutex> guard(all.lock);
        const auto it = all.byProvider.find(provider);
        if (it == all.byProvider.end())
            break;
        if (it->second.next.empty()) {
            all.byProvider.erase(it);
            break;
        }
        run = std::move(it->second.next.front());
        it->second.next.pop_front();
        it->second.running = run;
    }
    Workers& w = workers();
    {
        std::lock_guard<std::mutex> guard(w.lock);
        --w.running;
    }
    w.ended.notify_all();
}

// One who waits for a listing: the run, and the waiter's number in it.
struct Waiting {
    std::shared_ptr<ListingRun> run;
    quint64 id = 0;
};

// Waits for a listing of the domain from here on, woken through wake (from
// the worker, under the run's lock) when it is done: the one the provider
// runs now when it is of the same domain and not done yet, else one asked
// for meanwhile, else a new one, which starts the provider's worker when
// it has none.
Waiting joinListing(const QString& domain, std::function<void()> wake)
{
    const QString provider = g_provider ? QStringLiteral("installed ") + QString::number(quintptr(g_provider))
                                        : chosenProvider();
    Listings& all = listings();
    std::lock_guard<std::mutex> guard(all.lock);
    ProviderListings& runs = all.byProvider[provider];
    Waiting waiting;
    if (runs.running && runs.running->domain == domain) {
        std::lock_guard<std::mutex> running(runs.running->lock);
        if (!runs.running->done)
            waiting.run = runs.running;
    }
    for (const std::shared_ptr<ListingRun>& next : runs.next)
        if (!waiting.run && next->domain == domain)
            waiting.run = next;
    bool start = false;
    if (!waiting.run) {
        waiting.run = std::make_shared<ListingRun>();
        waiting.run->domain = domain;
        waiting.run->provider = listingProvider();
        start = !runs.served;
        if (start) {
            runs.running = waiting.run;
            runs.served = true;
        } else {
            runs.next.push_back(waiting.run);
        }
    }
    waiting.id = ++all.lastWaiter;
    {
        std::lock_guard<std::mutex> run(waiting.run->lock);
        waiting.run->waiting.emplace(waiting.id, std::move(wake));
    }
    if (start) {
        {
            Workers& w = workers();
            std::lock_guard<std::mutex> count(w.lock);
            ++w.running;
        }
        for (auto it = all.workerOf.begin(); it != all.workerOf.end();) {
            if (it->first != provider && all.byProvider.count(it->first) != 0) {
                ++it;
                continue;
            }
            if (it->second.joinable())
                it->second.join();
            it = all.workerOf.erase(it);
        }
        all.workerOf.emplace(provider, std::thread(runListings, provider, waiting.run));
    }
    return waiting;
}

// Waits no more: the worker wakes this one no more.
void leaveListing(const Waiting& waiting)
{
    std::lock_guard<std::mutex> guard(waiting.run->lock);
    waiting.run->waiting.erase(waiting.id);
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
    // A provider leaves only once no listing is to use it.
    InstalledUse& use = installedUse();
    std::unique_lock<std::mutex> guard(use.lock);
    use.idle.wait(guard, [&] { return use.users == 0; });
    g_provider = provider;
}

DomainListing listDomainComputers(const QString& domain)
{
    const Waiting waiting = joinListing(domain, [] {
        // Wakes the waiting thread's event loop.
        if (QCoreApplication* app = QCoreApplication::instance())
            QMetaObject::invokeMethod(app, [] {}, Qt::QueuedConnection);
    });
    ListingRun& run = *waiting.run;
    auto finished = [&] {
        std::lock_guard<std::mutex> guard(run.lock);
        return run.done;
    };
    // The listing's own time, in real time: program time may stand still.
    QElapsedTimer waited;
    waited.start();
    while (!finished() && waited.elapsed() < kListingDeadlineMsec) {
        if (platform::clock::virtualTime() || !QCoreApplication::instance()) {
            // Program time stands still while the list is made.
            platform::letEventsRun();
            std::unique_lock<std::mutex> guard(run.lock);
            run.doneChanged.wait_for(guard, std::chrono::milliseconds(10), [&] { return run.done; });
        } else {
            platform::waitForEvents(250);
        }
    }
    leaveListing(waiting);
    std::lock_guard<std::mutex> guard(run.lock);
    if (!run.done)
        return noAnswer(domain);
    return run.result;
}

DomainListingJob::DomainListingJob(const QString& domain, std::function<void(const DomainListing&)> done, QObject* parent)
    : QObject(parent), m_done(std::move(done))
{
    // The answer comes on this job's thread; a job that went first takes
    // its queued call with it.
    const Waiting waiting =
        joinListing(domain, [this] { QMetaObject::invokeMethod(this, [this] { answer(); }, Qt::QueuedConnection); });
    m_run = waiting.run;
    m_waiter = waiting.id;
    m_deadline.setSingleShot(true);
    connect(&m_deadline, &QTimer::timeout, this, [this, domain] {
        if (m_answered)
            return;
        m_answered = true;
        leave();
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
    leave();
    if (m_done)
        m_done(listing);
}

void DomainListingJob::leave()
{
    if (m_waiter != 0)
        leaveListing({m_run, m_waiter});
    m_waiter = 0;
}

DomainListingJob::~DomainListingJob()
{
    // The worker goes on alone and wakes nobody.
    leave();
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
