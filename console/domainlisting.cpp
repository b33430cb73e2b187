// The computers of the domain in the client list: listing them (through
// the engine's provider, on a worker thread), counting them, checking each
// one, and merging the result into the main window's client list; the View
// All mode and Clients > Refresh > List.
#include "console/mainengine.h"
#include "console/mainwindow.h"
#include "data/clients.h"
#include "data/globals.h"
#include "data/logs.h"
#include "data/options.h"
#include "data/prompt.h"
#include "engine/domain.h"
#include "engine/ping.h"
#include "engine/timeobj.h"
#include "platform/eventpump.h"
#include "timeproto/remotetod.h"

namespace rln {

namespace {

// The computer's key in a list keyed as the options say.
QString keyOf(const cClient& c, qint16 keyType) { return keyType == 1 ? c.sIPname() : c.sIPAddr(); }

// Clears the flag of a running listing however the listing ends.
struct ListingGuard {
    bool& flag;
    explicit ListingGuard(bool& f) : flag(f) { flag = true; }
    ~ListingGuard() { flag = false; }
};

// An address that names one computer: not the "0" of a failed resolution.
bool isAddress(const QString& address) { return !address.isEmpty() && address != QLatin1String("0"); }

// A list file dated ahead of the clock cuts every listing short until its
// date, so no client it misses is ever deleted; only the trace would say
// why. The event log is told once for each such date of the file.
void tellListDatedAhead(const QDateTime& datedAhead, QDateTime& told)
{
    if (!datedAhead.isValid()) {
        told = QDateTime();
        return;
    }
    if (datedAhead == told)
        return;
    told = datedAhead;
    const QString text = QStringLiteral("The computer list file ") + engine::domainListFile() + QStringLiteral(" is dated ")
        + datedAhead.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"))
        + QStringLiteral(", ahead of this computer's clock: until then every listing of it counts as cut short, and no"
                         " client that it misses is deleted.");
    trace(text);
    PrintEvntBody(text, logtype::Warning, data::gOptions().LoggingEvntFileName());
}

} // namespace

void frmMDIMain::Enum_Computers(const QString& domain, colClients& found)
{
    const COptions& o = data::gOptions();
    const qint16 keyType = o.ClientKeyType();
    m_listingPartial = false;
    engine::DomainListing listing;
    try {
        listing = engine::listDomainComputers(domain);
    } catch (const std::exception& e) {
        data::takeError(e);
        trace(QStringLiteral("Error. NetServerEnum: ") + data::gErr.description + QStringLiteral(" Num: ")
              + QString::number(data::gErr.number) + QStringLiteral(" Domain: ") + domain);
        data::gErr.clear();
        m_listingPartial = true;
        setMousePointer(0);
        return;
    }
    if (!listing.ok) {
        m_listingPartial = true;
        // Only a listing the user waits for says so in a box: not a minimised
        // window, not one with a long wait ahead (the minute tick lists only
        // with a minute or more left), and not when no list is set up at all.
        if (listing.configured && !isMinimized() && engine::gTimeObj().TimeRemaining() < 10)
            msg_box(QStringLiteral("Can't connect to the domain or workgroup \r\n\t") + domain
                        + QStringLiteral("\r\nto list computers on the network.\r\n"
                                         "Check LAN connection or Domain name setting.\r\n"
                                         "Change Display options to disable this feature."),
                    mb::Information, QStringLiteral("Can't List Computers"));
        trace(QStringLiteral("Error. NetServerEnum returned: ") + listing.why + QStringLiteral(" Domain: ") + domain);
        setMousePointer(0);
        return;
    }
    m_listingPartial = !listing.complete;
    tellListDatedAhead(listing.datedAhead, m_listAheadTold);
    for (const engine::ListedComputer& computer : std::as_const(listing.computers)) {
        try {
            const QString name = computer.name.left(127);
            const QString key = keyType == 1 ? name : computer.address;
            if (key.size() < (keyType == 1 ? 1 : 7)) {
                trace(QStringLiteral("Enum computers error with Key: didn't add key:_") + key + QLatin1Char('_'));
                // A computer left out means clients missing from this list
                // may still be there.
                m_listingPartial = true;
            } else if (m_listingUnattended && found.find(key)) {
                // The minute tick runs inside the engine's wait: a box here
                // would hold the next timed run until someone answers it,
                // and every later listing would raise it again.
                trace(QStringLiteral("Enum computers: duplicate key ") + key + QStringLiteral(" left out"));
            } else {
                qint32 id = 0;
                bool duplicate = false;
                found.Add(id, 1, 0, name, computer.address, QString(), 2.0f, Date(), 2, now(), QString(), duplicate,
                          key);
                if (duplicate && o.isDHCP())
                    msg_box(QStringLiteral("There are duplicate entries in the client list"), mb::OKOnly,
                            data::gProgramTitle);
            }
        } catch (const std::exception& e) {
            data::takeError(e);
            trace(QStringLiteral("Error. NetServerEnum: ") + data::gErr.description + QStringLiteral(" Num: ")
                  + QString::number(data::gErr.number) + QStringLiteral(" Domain: ") + domain);
            data::gErr.clear();
        }
        platform::letEventsRun();
    }
    setMousePointer(0);
}

qint16 frmMDIMain::Count_computers(const QString& domain)
{
    try {
        const engine::DomainListing listing = engine::listDomainComputers(domain);
        if (!listing.ok) {
            trace(QStringLiteral("Error. NetServerEnum returned: ") + listing.why + QStringLiteral(" Domain: ") + domain);
            return 0;
        }
        return qint16(qMin<qsizetype>(listing.computers.size(), 32767));
    } catch (const std::exception& e) {
        data::takeError(e);
        trace(QStringLiteral("Error. NetServerEnum: ") + data::gErr.description + QStringLiteral(" Num: ")
              + QString::number(data::gErr.number) + QStringLiteral(" Domain: ") + domain);
        data::gErr.clear();
        return 0;
    }
}

void frmMDIMain::Validate_Clients(colClients& found, bool keepActives)
{
    const qint16 keyType = data::gOptions().ClientKeyType();
    QString name;
    try {
        for (const ClientPtr& c : found) {
            name = keyOf(*c, keyType);
            if (keepActives && c->nStatus() == 1) {
                trace(QStringLiteral("Validate: preserving status of  ") + name);
            } else if (resolve_host(name) == QLatin1String("0")) {
                c->setnStatus(-1);
            } else {
                TIME_OF_DAY_INFO record;
                c->setnStatus(GetRemoteTOD(c->sIPAddr(), record) ? 2 : -1);
            }
            platform::letEventsRun();
        }
    } catch (const std::exception& e) {
        data::takeError(e);
        trace(QStringLiteral("TOD error with ") + name + QLatin1Char(' ') + data::gErr.description);
        data::gErr.clear();
    }
}

void frmMDIMain::Merge_Clients(colClients& found, colClients& clients, bool applyStatus, bool delInactives,
                               bool keepActives)
{
    const COptions& o = data::gOptions();
    const qint16 keyType = o.ClientKeyType();
    try {
        // Pass 1: the computers listed.
        for (const ClientPtr& c : found) {
            const QString k = keyOf(*c, keyType);
            if (k.isEmpty())
                continue;
            const ClientPtr stored = clients.find(k);
            if (!stored) {
                trace(QStringLiteral("Computer found, adding: ") + k + QStringLiteral(" to client list"));
                QString mac = c->sMACaddr();
                if (keyType == 1 && isAddress(c->sIPAddr())) {
                    const QString oldName = m_engine->find_name_by_ip(c->sIPAddr());
                    if (!oldName.isEmpty()) {
                        // A renamed computer is a question for the user: a
                        // listing nobody waits for leaves it to the next one
                        // by hand, as the question would hold the engine's
                        // wait (and its timed run) until answered.
                        if (m_listingUnattended) {
                            trace(QStringLiteral("Computer named ") + oldName + QStringLiteral(" is now ") + c->sIPname()
                                  + QStringLiteral(": left for a listing by hand"));
                            continue;
                        }
                        const int answer = msg_box(QStringLiteral("Computer named ") + oldName + QStringLiteral(" is now ")
                                                       + c->sIPname() + QStringLiteral("\r\nUpdate list with new name?"),
                                                   mb::YesNo,
                                                   QStringLiteral("IP address ") + c->sIPAddr()
                                                       + QStringLiteral(" exists in client list"));
                        if (answer == mb::Yes) {
                            if (const ClientPtr old = clients.find(oldName)) {
                                if (mac.size() < 8)
                                    mac = old->sMACaddr();
                                clients.Remove(oldName);
                            }
                        }
                    }
                }
                qint32 id = 0;
                bool duplicate = false;
                clients.Add(id, 1, 0, c->sIPname(), c->sIPAddr(), QString(), 2.0f, Date(), c->nStatus(), now(), mac,
                            duplicate, k);
                setClientsChanged(true);
                continue;
            }
            if (o.isDHCP() && !stored->sIPAddr().isEmpty() && stored->sIPAddr() != c->sIPAddr()) {
                trace(k + QStringLiteral(", New IP") + c->sIPAddr() + QStringLiteral(", Old IP: ") + stored->sIPAddr());
                stored->setsIPAddr(c->sIPAddr());
                setClientsChanged(true);
            }
            if (applyStatus && stored->nStatus() != 1)
                stored->setnStatus(c->nStatus());
        }
        if (!applyStatus)
            return;

        // Pass 2: the clients as the pass begins.
        QList<ClientPtr> before;
        for (const ClientPtr& e : clients)
            before << e;
        if (m_listingPartial)
            trace(QStringLiteral("merge: the listing was partial, clients it missed are left as they are"));
        for (const ClientPtr& e : std::as_const(before)) {
            const QString k = keyOf(*e, keyType);
            if (k.isEmpty() || !clients.find(e->sKey()))
                continue;
            if (found.find(k)) {
                if (delInactives && e->nStatus() == -1) {
                    clients.Remove(e->sKey());
                    setClientsChanged(true);
                }
                continue;
            }
            // A listing cut short says nothing of the clients it missed.
            if (m_listingPartial)
                continue;
            if (delInactives) {
                if (e->nStatus() == 1 && keepActives) {
                    trace(QStringLiteral("Not Deleting active computer ") + k + QStringLiteral(" from client list"));
                } else {
                    trace(QStringLiteral("Deleting inactive computer ") + k + QStringLiteral(" from client list"));
                    clients.Remove(e->sKey());
                    setClientsChanged(true);
                }
            } else if (e->nStatus() == 2) {
                e->setnStatus(-1);
            } else if (e->nStatus() == 1) {
                if (keepActives)
                    trace(QStringLiteral("merge: preserving status of  ") + k);
                else
                    e->setnStatus(-1);
            }
        }
    } catch (const std::exception& e) {
        data::takeError(e);
        data::gErr.clear();
    }
}

void frmMDIMain::List_all(const QString& domain)
{
    // A listing that starts while another one waits for its list (an
    // activation or a tick in between) is left out: the first one merges.
    if (m_listing) {
        trace(QStringLiteral("List_all: a listing is running, ") + domain + QStringLiteral(" not listed again"));
        return;
    }
    ListingGuard running(m_listing);
    setMousePointer(11);
    const COptions& o = data::gOptions();
    const bool validate = o.DisplayCliValidate();
    const bool keepActives = o.DisplayCliSaveActives();
    const bool delInactives = o.DisplayCliDelInactives();
    colClients found;
    Enum_Computers(domain, found);
    if (found.Count() >= 1) {
        if (validate)
            Validate_Clients(found, keepActives);
        Merge_Clients(found, myClients(), validate, delInactives, keepActives);
    } else {
        trace(QStringLiteral("List_all: No computers to validate.."));
    }
    refresh_tree();
    setMousePointer(0);
}

void frmMDIMain::List_all_unattended(const QString& domain)
{
    const bool kept = m_listingUnattended;
    m_listingUnattended = true;
    try {
        List_all(domain);
    } catch (...) {
        m_listingUnattended = kept;
        throw;
    }
    m_listingUnattended = kept;
}

void frmMDIMain::mnuClientsRefreshList_Click()
{
    if (m_listing)
        return;
    ListingGuard running(m_listing);
    setMousePointer(11);
    const COptions& o = data::gOptions();
    const bool keepActives = o.DisplayCliSaveActives();
    colClients found;
    Enum_Computers(o.DomainName(), found);
    if (found.Count() >= 1) {
        Validate_Clients(found, keepActives);
        Merge_Clients(found, myClients(), true, o.DisplayCliDelInactives(), keepActives);
    } else {
        trace(QStringLiteral("No computers to list.."));
    }
    refresh_tree();
    setMousePointer(0);
}

void frmMDIMain::mnuViewClientAll_Click()
{
    COptions& o = data::gOptions();
    mnuViewClientAll->setChecked(true);
    mnuViewClientOnly->setChecked(false);
    mnuViewClientNone->setChecked(false);
    picTree->show();
    o.setDisplayClientTree(true);
    o.setChanged(true);
    placePanels();
    arrangeChildren(m_nArrange);
    o.setDisplayCliViewAll(true);
    List_all(o.DomainName());
    if (o.DisplayOneAct()) {
        o.setDisplayOneAct(false);
        bResetPanel = true;
        bResetTree = true;
        MDIForm_Activate();
    }
}

} // namespace rln
