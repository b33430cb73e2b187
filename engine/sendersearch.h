#pragma once
// The search of a heartbeat's sender among the domain's computers, for
// clients keyed by name: up to five listings of the domain, half a second
// apart, until one names a computer at the sender's address. A search is a
// chain of scheduled steps and never waits, so that the heartbeat listener
// serves its next connection, and exchanges and runs go on, while it runs.
// Searches share their listings: one listing of a domain runs at a time and
// its answer serves every search that waited for one; the heartbeats of one
// address share one search.
#include "engine/domain.h"

#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace rln {

class SenderSearch : public QObject {
public:
    static constexpr int kTries = 5;
    static constexpr int kRetryMsec = 500;
    // Addresses searched at one time at most; the heartbeat of one more is
    // answered at once, without a name.
    static constexpr int kMostAddresses = 4096;

    using Found = std::function<void(const QString& name)>;

    explicit SenderSearch(QObject* parent = nullptr);
    ~SenderSearch() override;

    // Calls found with the name of the domain's computer whose address is ip,
    // empty when kTries listings named none; always later, from the event
    // loop. After each try that finds nothing: the trace "Failed to find ",
    // ip, " in enum". Nothing is called once this object is gone.
    void find(const QString& domain, const QString& ip, Found found);
    // The same, waiting here for the name with events running meanwhile:
    // for a caller that must have it before it returns. While a listing is
    // made, program time stands still (as in listDomainComputers).
    QString findNow(const QString& domain, const QString& ip);
    // The addresses being searched.
    int searching() const { return int(m_searches.size()); }

private:
    struct Search {
        QString domain;
        QString ip;
        int tries = 0;
        std::vector<Found> waiting;
    };
    struct Listing {
        std::unique_ptr<engine::DomainListingJob> job;
        QStringList searches; // the searches this listing answers
    };

    static QString searchKey(const QString& domain, const QString& ip) { return domain + QLatin1Char('\n') + ip; }
    void nextTry(const QString& key);
    void startListing(const QString& domain);
    void listed(const QString& domain, const engine::DomainListing& listing);
    void tried(const QString& key, const QString& name);
    void finish(const QString& key, const QString& name);

    QHash<QString, Search> m_searches;
    // The searches waiting for the next listing of a domain, and the listing
    // of a domain that runs.
    QHash<QString, QStringList> m_wanting;
    std::map<QString, Listing> m_listings;
};

} // namespace rln
