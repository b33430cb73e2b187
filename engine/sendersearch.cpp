#include "engine/sendersearch.h"

#include "data/common.h"
#include "platform/clock.h"
#include "platform/eventpump.h"

#include <QTimer>

#include <chrono>
#include <optional>
#include <thread>

namespace rln {

SenderSearch::SenderSearch(QObject* parent) : QObject(parent) {}

SenderSearch::~SenderSearch()
{
    // The listings leave their workers to end alone; no search is answered
    // any more.
    m_searches.clear();
    m_listings.clear();
}

void SenderSearch::find(const QString& domain, const QString& ip, Found found)
{
    const QString key = searchKey(domain, ip);
    if (const auto it = m_searches.find(key); it != m_searches.end()) {
        it->waiting.push_back(std::move(found));
        return;
    }
    if (m_searches.size() >= kMostAddresses) {
        debug_log(QStringLiteral("Failed to find ") + ip + QStringLiteral(" in enum: ")
                  + QString::number(m_searches.size()) + QStringLiteral(" addresses are being searched"));
        platform::singleShot(0, this, [found = std::move(found)] { found(QString()); });
        return;
    }
    Search& search = m_searches[key];
    search.domain = domain;
    search.ip = ip;
    search.waiting.push_back(std::move(found));
    nextTry(key);
}

QString SenderSearch::findNow(const QString& domain, const QString& ip)
{
    std::optional<QString> found;
    find(domain, ip, [&found](const QString& name) { found = name; });
    while (!found) {
        if (platform::clock::virtualTime() && !m_listings.empty()) {
            platform::letEventsRun();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        } else {
            platform::waitForEvents(kRetryMsec);
        }
    }
    return *found;
}

void SenderSearch::nextTry(const QString& key)
{
    const auto it = m_searches.find(key);
    if (it == m_searches.end())
        return;
    const quint64 tryId = ++m_lastTry;
    it->trying = tryId;
    // "0" is what a failed resolution gives: no address names no computer.
    if (it->ip.isEmpty() || it->ip == QLatin1String("0")) {
        platform::singleShot(0, this, [this, key, tryId] {
            const auto search = m_searches.constFind(key);
            if (search != m_searches.constEnd() && search->trying == tryId)
                tried(key, QString());
        });
        return;
    }
    // The try's time runs in real time, as the listing does: in virtual
    // time the program's clock stands still while a listing runs.
    QTimer::singleShot(kRetryMsec, this, [this, key, tryId] { tryOver(key, tryId); });
    QStringList& wanting = m_wanting[it->domain];
    if (!wanting.contains(key))
        wanting << key;
    // A listing under way began before this try: the try takes the next one.
    if (m_listings.find(it->domain) == m_listings.end())
        startListing(it->domain);
}

void SenderSearch::startListing(const QString& domain)
{
    Listing& listing = m_listings[domain];
    for (const QString& key : m_wanting.take(domain)) {
        const auto search = m_searches.constFind(key);
        if (search != m_searches.constEnd() && search->trying != 0)
            listing.searches.emplace_back(key, search->trying);
    }
    // Searches that ended while they waited need no listing.
    if (listing.searches.empty()) {
        m_listings.erase(domain);
        return;
    }
    listing.job = std::make_unique<engine::DomainListingJob>(
        domain, [this, domain](const engine::DomainListing& result) { listed(domain, result); });
}

void SenderSearch::listed(const QString& domain, const engine::DomainListing& listing)
{
    const auto it = m_listings.find(domain);
    if (it == m_listings.end())
        return;
    // The job called from its own event: it goes once that has returned.
    it->second.job.release()->deleteLater();
    const auto searches = std::move(it->second.searches);
    m_listings.erase(it);
    if (!listing.ok)
        debug_log(QStringLiteral("enum_computername_wIP: cannot list the computers of domain ") + domain
                  + QStringLiteral(": ") + listing.why);
    for (const auto& [key, tryId] : searches) {
        const auto search = m_searches.constFind(key);
        if (search == m_searches.constEnd())
            continue;
        QString name;
        for (const engine::ListedComputer& c : listing.computers) {
            if (c.address == search->ip) {
                name = c.name;
                break;
            }
        }
        // A name found ends the search, also when the try it was made for
        // is over; nothing found counts only for the try under way.
        if (!name.isEmpty())
            finish(key, name);
        else if (search->trying == tryId)
            tried(key, QString());
    }
    // Tries that came while it ran take the next listing (unless an answer
    // above started it already).
    if (!m_wanting.value(domain).isEmpty() && m_listings.find(domain) == m_listings.end())
        startListing(domain);
}

void SenderSearch::tryOver(const QString& key, quint64 tryId)
{
    const auto it = m_searches.constFind(key);
    if (it == m_searches.constEnd() || it->trying != tryId)
        return;
    debug_log(QStringLiteral("enum_computername_wIP: the listing of domain ") + it->domain
              + QStringLiteral(" gave no answer within ") + QString::number(kRetryMsec) + QStringLiteral(" ms"));
    tried(key, QString(), true);
}

void SenderSearch::tried(const QString& key, const QString& name, bool timeSpent)
{
    const auto it = m_searches.find(key);
    if (it == m_searches.end())
        return;
    ++it->tries;
    it->trying = 0;
    if (!name.isEmpty()) {
        finish(key, name);
        return;
    }
    debug_log(QStringLiteral("Failed to find ") + it->ip + QStringLiteral(" in enum"));
    // Half a second after each try that found nothing, the last too; a try
    // whose listing did not answer has spent its half second already.
    const int wait = timeSpent ? 0 : kRetryMsec;
    if (it->tries >= kTries)
        platform::singleShot(wait, this, [this, key] { finish(key, QString()); });
    else
        platform::singleShot(wait, this, [this, key] { nextTry(key); });
}

void SenderSearch::finish(const QString& key, const QString& name)
{
    const auto it = m_searches.find(key);
    if (it == m_searches.end())
        return;
    // Taken out first: an answer may start a search of its own.
    const std::vector<Found> waiting = std::move(it->waiting);
    m_searches.erase(it);
    for (const Found& found : waiting)
        found(name);
}

} // namespace rln
