// The end of a heartbeat, requested by the console or sent unasked by a
// module: the sender is matched to the directory (by address, by MAC
// address under DHCP, or by name through the domain's computers), unknown
// computers are added, the up and down states and the contact are recorded,
// and a requested heartbeat lets the poll chain go on.
#include "data/common.h"
#include "data/conversion.h"
#include "data/format.h"
#include "data/globals.h"
#include "data/logs.h"
#include "data/options.h"
#include "data/peertext.h"
#include "engine/enginecore.h"
#include "engine/guard.h"
#include "engine/lastresults.h"
#include "engine/logbudget.h"
#include "engine/ping.h"

namespace rln {

using engine::guarded;

namespace {

void recordHeartbeat(cClient& record, const QString& key, const QString& ip, const QString& mac)
{
    record.setsKey(key);
    record.setsIPAddr(ip);
    record.setsMACaddr(mac);
    record.setdStatusDate(now());
}

} // namespace

struct EngineCore::ArrivedHeartbeat {
    QString sender; // as HeartbeatDone got it: an address or a name
    QString upDown;
    QString mac;
    QString ip;
    qint16 status = 0; // of its interpreter
    // It came to the listener unasked (not as the reply to a request).
    bool unasked = false;
};

void EngineCore::HeartbeatDone(const QString& sNameorIP, const QString& sUorD, const QString& sMAC)
{
    // A heartbeat the listener received unasked has an interpreter of its
    // own; the exchange that may be running with another client is left alone.
    ArrivedHeartbeat heartbeat;
    heartbeat.unasked = m_unaskedTimeset != nullptr;
    heartbeat.status = (heartbeat.unasked ? *m_unaskedTimeset : myTimeset()).SettingStatus();
    heartbeat.sender = sNameorIP;
    heartbeat.upDown = sUorD;
    heartbeat.mac = sMAC;
    const COptions& options = data::gOptions();

    // ---- who sent it ----
    QString key;
    guarded([&] {
        if (is_IP_address(sNameorIP)) {
            heartbeat.ip = sNameorIP;
        } else {
            heartbeat.ip = resolve_host(sNameorIP);
            if (heartbeat.ip == QLatin1String("0"))
                heartbeat.ip.clear();
        }
    });
    if (options.ClientKeyType() == 0) {
        heartbeat_found(heartbeat, heartbeat.ip);
        return;
    }
    guarded([&] {
        if (options.isDHCP()) {
            key = find_name_by_mac(sMAC);
            if (key.isEmpty())
                key = find_name_by_ip(heartbeat.ip);
        } else {
            key = find_name_by_ip(heartbeat.ip);
        }
    });
    // A heartbeat that came unasked and cannot be read needs only its
    // address for its record: no search of the domain.
    if (!key.isEmpty() || (heartbeat.unasked && heartbeat.status != status::HeartbeatOk)) {
        heartbeat_found(heartbeat, key);
        return;
    }
    // The domain's computers, searched beside everything else: an unasked
    // heartbeat's evaluation goes on once its sender is known, and holds up
    // no other connection, exchange or run meanwhile.
    if (heartbeat.unasked) {
        m_senderSearch.find(options.DomainName(), heartbeat.ip,
                            [this, heartbeat](const QString& name) { heartbeat_found(heartbeat, name); });
        return;
    }
    // The reply to this program's own request ends its exchange: the run
    // waits for it here, with events running meanwhile.
    heartbeat_found(heartbeat, m_senderSearch.findNow(options.DomainName(), heartbeat.ip));
}

void EngineCore::heartbeat_found(const ArrivedHeartbeat& heartbeat, const QString& key)
{
    const bool unasked = heartbeat.unasked;
    const QString& ip = heartbeat.ip;
    const QString& sUorD = heartbeat.upDown;
    const QString& sMAC = heartbeat.mac;
    const COptions& options = data::gOptions();
    // A sender that matches no computer changes nothing in the directory:
    // without a key every lookup would fail and the add step would store a
    // record without name or address.
    const bool known = !key.isEmpty();
    if (!known)
        debug_log(QStringLiteral("Heartbeat from ") + peer_text(heartbeat.sender)
                  + QStringLiteral(": no client name found, the directory is left as it is"));

    // ---- the MAC address under DHCP ----
    bool macChanged = false;
    if (options.isDHCP() && known)
        guarded([&] {
            const ClientPtr client = m_clients.Item(key);
            if (!client)
                raiseError(err::InvalidCall);
            const QString stored = client->sMACaddr();
            if (stored == sMAC)
                macChanged = false;
            else if (!stored.isEmpty())
                macChanged = true;   // the address now belongs to another computer
            else
                client->setsMACaddr(sMAC);
        });

    // ---- up, down or ordinary ----
    bool duplicate = false;
    if (sUorD == QLatin1String("U")) {
        guarded([&] { set_tree_icon(key, ClientMark::Computer); });
        if (known)
            guarded([&] {
                if (!m_clients.find(key)) {
                    if (macChanged)
                        m_clients.Remove(key);
                    add_found_client(key, 1, sMAC, duplicate);
                } else {
                    debug_log(QStringLiteral("Heartbeat up - found client: ") + key);
                }
            });
        if (options.isDHCP() && known)
            guarded([&] {
                if (const ClientPtr client = m_clients.Item(key))
                    client->setsIPAddr(ip);
            });
        recordHeartbeat(engine::gLastHeartbeat(), key, ip, sMAC);
    } else if (sUorD == QLatin1String("D")) {
        guarded([&] {
            if (!m_clients.find(key) && known) {
                if (macChanged)
                    m_clients.Remove(key);
                add_found_client(key, 1, sMAC, duplicate);
            }
        });
        recordHeartbeat(engine::gLastDownHeartbeat(), key, ip, sMAC);
    } else {
        debug_log(QStringLiteral("Normal heartbeat status"));
        recordHeartbeat(engine::gLastHeartbeat(), key, ip, sMAC);
    }

    guarded([&] {
        if (sUorD == QLatin1String("D"))
            set_tree_icon(key, ClientMark::Inactive);
    });

    // The action record of a heartbeat that counts: an unasked one carries
    // no argument text; a client's unasked heartbeats have a budget of lines
    // for each sender, and those that name no client one for all of them
    // (any number of addresses can send them).
    const QString args = unasked ? QString() : endingExchange().operatorArgs;
    auto logOk = [&] {
        if (!options.LoggingOn())
            return;
        if (unasked) {
            const quint64 sender = senderKey(ip.isEmpty() ? heartbeat.sender : ip);
            if (!(known ? m_heartbeatLines.admit(sender) : m_unnamedHeartbeatLines.admit(sender)))
                return;
        }
        PrintActionBody(key, options.LoggingActionFile(), QStringLiteral("OK"), Function::Heartbeat, args);
        outcome({Outcome::Kind::Action, key, QStringLiteral("OK"), 0});
    };

    // ---- the result ----
    if (!unasked)
        m_exchanges.disarmTimeout();
    if (heartbeat.status == status::HeartbeatOk) {
        if (data::gDebug)
            debug_log(QStringLiteral("HEARTBEAT OK at ") + generalDate(now()) + QStringLiteral("."));
        if (known) {
            guarded([&] { found_service_module(key, true); });
            const ClientPtr client = m_clients.Item(key);
            guarded([&] { logOk(); });
            if (!sMAC.isEmpty()) {
                guarded([&] {
                    if (client)
                        client->setsMACaddr(sMAC);
                });
            }
            if (client) {
                client->setdContactDate(now());
                if (client->nContactCount() < 32767)
                    client->setnContactCount(qint16(client->nContactCount() + 1));
                if (sUorD == QLatin1String("U"))
                    client->setnStatus(number_of(ClientStatus::Active));
                else if (sUorD == QLatin1String("D"))
                    client->setnStatus(number_of(ClientStatus::Inactive));
                clientChanged(key, ClientValue::Contact | ClientValue::MacAddress | ClientValue::Status);
            }
            bClientsChg = true;
        } else {
            guarded([&] { logOk(); });
        }
    } else {
        if (data::gDebug)
            debug_log(QStringLiteral("HEARTBEAT FAILED at ") + generalDate(now()) + QStringLiteral("."));
        // An unasked heartbeat's failure is its sender's, not the client of
        // the running exchange; a peer that sends such text cannot flood the
        // logs.
        if (unasked)
            log_unreadable_heartbeat(key, ip.isEmpty() ? heartbeat.sender : ip);
        else
            log_failure();
    }

    if (!options.DisplayOneAct())
        guarded([&] { clientListChanged(); });
    if (!unasked)
        finish_exchange();
}

QString EngineCore::find_name_by_mac(const QString& mac)
{
    if (mac.isEmpty())
        return QString();
    for (qint32 i = 1; i <= m_clients.Count(); ++i) {
        const ClientPtr client = m_clients.Item(qint64(i));
        if (client && client->sMACaddr() == mac)
            return client->sIPname();
    }
    return QString();
}

QString EngineCore::find_name_by_ip(const QString& ip)
{
    // No address names no client (added clients keyed by name have none).
    if (ip.isEmpty())
        return QString();
    QString name;
    guarded([&] {
        for (qint32 i = 1; i <= m_clients.Count(); ++i) {
            const ClientPtr client = m_clients.Item(qint64(i));
            if (client && client->sIPAddr() == ip) {
                name = client->sIPname();
                return;
            }
        }
    });
    return name;
}

void EngineCore::add_found_client(const QString& key, qint16 status, const QString& mac, bool& duplicate)
{
    const bool byAddress = data::gOptions().ClientKeyType() == 0;
    qint32 id = 0;
    m_clients.Add(id, 1, 0, byAddress ? QString() : key, byAddress ? key : QString(), QString(), 2.0f, Date(), status,
                  now(), mac, duplicate, key);
    clientsAdded();
}

void EngineCore::found_service_module(const QString& key, bool found)
{
    // A client that is not in the directory has no status to change.
    const ClientPtr client = m_clients.Item(key);
    if (!client)
        return;
    if (found) {
        if (client->nStatus() != number_of(ClientStatus::Active)) {
            if (data::gDebug)
                debug_log(QStringLiteral("Found new service module: ") + key + QStringLiteral(" - changing status"));
            client->setnStatus(number_of(ClientStatus::Active));
            bClientsChg = true;
            clientChanged(key, ClientValue::Status);
        }
    } else if (client->nStatus() == number_of(ClientStatus::Active)) {
        client->setnStatus(number_of(ClientStatus::Passive));
        bClientsChg = true;
        clientChanged(key, ClientValue::Status);
    }
}

} // namespace rln
