#include "engine/sendersearch.h"

#include "data/common.h"
#include "platform/clock.h"
#include "platform/eventpump.h"

#include <chrono>
#include <optional>
#include <thread>

namespace rln {

SenderSearch::SenderSearch(QObject* parent) : QObject(parent) {}

SenderSearch::~SenderSearch()
{
    // The listings wait for their workers; no search is answered any more.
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
    const auto it = m_searches.constFind(key);
    if (it == m_searches.constEnd())
        return;
    // "0" is what a failed resolution gives: no address names no computer.
    if (it->ip.isEmpty() || it->ip == QLatin1String("0")) {
        platform::singleShot(0, this, [this, key] { tried(key, QString()); });
        return;
    }
    QStringList& wanting = m_wanting[it->domain];
    wanting << key;
    // A listing under way began before this try: the try takes the next one.
    if (m_listings.find(it->domain) == m_listings.end())
        startListing(it->domain);
}

void SenderSearch::startListing(const QString& domain)
{
    Listing& listing = m_listings[domain];
    listing.searches = m_wanting.take(domain);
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
    const QStringList searches = it->second.searches;
    m_listings.erase(it);
    if (!listing.ok)
        debug_log(QStringLiteral("enum_computername_wIP: cannot list the computers of domain ") + domain
                  + QStringLiteral(": ") + listing.why);
    for (const QString& key : searches) {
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
        tried(key, name);
    }
    // Tries that came while it ran take the next listing (unless an answer
    // above started it already).
    if (!m_wanting.value(domain).isEmpty() && m_listings.find(domain) == m_listings.end())
        startListing(domain);
}

void SenderSearch::tried(const QString& key, const QString& name)
{
    const auto it = m_searches.find(key);
    if (it == m_searches.end())
        return;
    ++it->tries;
    if (!name.isEmpty()) {
        finish(key, name);
        return;
    }
    debug_log(QStringLiteral("Failed to find ") + it->ip + QStringLiteral(" in enum"));
    // Half a second after each try that found nothing, the last too.
    if (it->tries >= kTries)
        platform::singleShot(kRetryMsec, this, [this, key] { finish(key, QString()); });
    else
        platform::singleShot(kRetryMsec, this, [this, key] { nextTry(key); });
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
