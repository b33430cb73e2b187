#pragma once
// The search of a heartbeat's sender among the domain's computers, for
// clients keyed by name: up to five tries, half a second apart, each on a
// listing of the domain, until one names a computer at the sender's address.
// A try whose listing has not answered when its half second is over has
// failed, so a search ends within its five tries whatever the listing does
// (a directory that does not answer, a list file that never ends). A search
// is a chain of scheduled steps and never waits, so that the heartbeat
// listener serves its next connection, and exchanges and runs go on, while
// it runs.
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
#include <utility>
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
    // empty when kTries tries named none; always later, from the event
    // loop. After each try that finds nothing: the trace "Failed to find ",
    // ip, " in enum". Nothing is called once this object is gone. A listing
    // that answers after its try's time still gives the name it finds to a
    // search that goes on.
    void find(const QString& domain, const QString& ip, Found found);
    // The same, waiting here for the name with events running meanwhile:
    // for a caller that must have it before it returns. While a listing is
    // made, program time stands still (as in listDomainComputers); the
    // tries' times are real time, so that a listing that never answers ends
    // the search in virtual time too.
    QString findNow(const QString& domain, const QString& ip);
    // The addresses being searched.
    int searching() const { return int(m_searches.size()); }

private:
    struct Search {
        QString domain;
        QString ip;
        int tries = 0;     // tries that ended
        quint64 trying = 0; // the try under way, 0: none
        std::vector<Found> waiting;
    };
    struct Listing {
        std::unique_ptr<engine::DomainListingJob> job;
        // The searches this listing answers, with the try of each.
        std::vector<std::pair<QString, quint64>> searches;
    };

    static QString searchKey(const QString& domain, const QString& ip) { return domain + QLatin1Char('\n') + ip; }
    void nextTry(const QString& key);
    void startListing(const QString& domain);
    void listed(const QString& domain, const engine::DomainListing& listing);
    // A try's time is over.
    void tryOver(const QString& key, quint64 tryId);
    void tried(const QString& key, const QString& name, bool timeSpent = false);
    void finish(const QString& key, const QString& name);

    QHash<QString, Search> m_searches;
    // The searches waiting for the next listing of a domain, and the listing
    // of a domain that runs.
    QHash<QString, QStringList> m_wanting;
    std::map<QString, Listing> m_listings;
    quint64 m_lastTry = 0;
};

} // namespace rln
