#pragma once
// The computers of the domain, as the console's engine finds them: the
// provider of the computer list (a file, or the domain's LDAP directory, as
// the settings choose), the listing itself, which runs on a worker thread
// while the program's one thread lets events run, and the search of a
// computer by its address.
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>
#include <functional>
#include <memory>
#include <optional>

namespace rln {

namespace platform {
class DomainComputers;
}

namespace engine {

// The installed provider of the domain's computer list, else one made from
// the settings (per-user store, section "Settings"):
//   "DomainProvider"      "ldap": the domain's LDAP directory; anything
//                         else: the file "DomainListFile" (a relative name
//                         lies in the program folder; default
//                         "domainlist.txt").
//   "DomainLdapUri", "DomainLdapBase", "DomainLdapBindDN",
//   "DomainLdapPassword", "DomainLdapFilter": the directory, its search base,
//                         the account (none: anonymous) and the filter; the
//                         password is used only while the store is private.
platform::DomainComputers& domainComputers();
// A provider made afresh from the settings, for one listing.
std::unique_ptr<platform::DomainComputers> makeDomainComputers();
// Installs a provider (not owned); none goes back to the settings. Waits
// until no listing uses the one installed before.
void setDomainComputers(platform::DomainComputers* provider);
// The path of the computer list file that the file provider reads.
QString domainListFile();

// One listed computer: its name and the address it resolves to ("0" when it
// does not resolve, empty for an entry without addresses).
struct ListedComputer {
    QString name;
    QString address;
};

struct DomainListing {
    bool ok = false;         // the provider gave a list
    bool complete = true;    // ... with every computer, each name looked up
    bool configured = true;  // a list is set up (a failure is one to reach it)
    QString why;             // why not, when !ok; why cut short, when !complete
    QDateTime datedAhead;    // cut short as the list is dated ahead of the clock, till then
    QList<ListedComputer> computers;
};

// How long a listing takes at most, in real time, every step counted (the
// provider's list, and the resolution of its names): its worker stops
// there, with the computers whose names it resolved by then (a listing cut
// short), or fails when the provider had given no list by then. The
// providers' own time-outs end theirs sooner.
constexpr int kListingWorkMsec = 14000;
// How long one who asked waits for the answer at most, whatever the worker
// does (a name whose resolution hangs): no answer by then is a failed
// listing, and the worker is left to end alone.
constexpr int kListingDeadlineMsec = 15000;

// Lists the domain's computers and resolves their names on a worker thread;
// the calling thread lets events run until the list is there, or until
// kListingDeadlineMsec have passed. The provider is made for this listing,
// or is the installed one.
// One listing at a time asks a provider, on one worker: a listing asked for
// while one of the same domain runs shares that one's answer, and one of
// another domain waits for it to end and then runs on the same worker.
DomainListing listDomainComputers(const QString& domain);

struct ListingRun;

// The same listing, its answer handed to done later, from the event loop of
// the thread that made the job, which goes on meanwhile; no answer within
// kListingDeadlineMsec is a failed listing. A job destroyed before leaves
// its worker to end alone (it waits for nothing), and done is not called.
class DomainListingJob : public QObject {
public:
    DomainListingJob(const QString& domain, std::function<void(const DomainListing&)> done, QObject* parent = nullptr);
    ~DomainListingJob() override;
    DomainListingJob(const DomainListingJob&) = delete;
    DomainListingJob& operator=(const DomainListingJob&) = delete;

private:
    void answer();
    // Waits no more for the listing.
    void leave();

    std::function<void(const DomainListing&)> m_done;
    std::shared_ptr<ListingRun> m_run;
    quint64 m_waiter = 0;
    QTimer m_deadline;
    bool m_answered = false;
};

} // namespace engine

// The name of the first computer of the domain whose resolved address equals
// ip, or the empty text when there is none or the list cannot be had (that
// failure is traced).
QString enum_computername_wIP(const QString& domain, const QString& ip);

// Whether the domain lists a computer whose resolved address is ip; nothing
// when the list cannot be had (a failed listing says nothing about the
// computer). count, when given, gets the number of computers listed.
std::optional<bool> domain_lists_address(const QString& domain, const QString& ip, qint16* count = nullptr);

} // namespace rln
