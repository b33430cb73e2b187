// The evaluation of a heartbeat: the sender matched to the directory by its
// address, by its MAC address under DHCP or by name through the domain's
// computers; unknown computers added; the up and down states, the contact
// count, the records of the last heartbeats and the continuation.
#include "data/format.h"
#include "data/localeprofile.h"
#include "engine/domain.h"
#include "engine/lastresults.h"
#include "enginefixture.h"
#include "platform/clock.h"
#include "support/recorders.h"
#include "support/recordingmail.h"
#include "support/testmain.h"

#include <QTest>

using namespace rln;
using namespace rln::engine;

namespace {

// MAC address in dash-separated form that the beats report; tests compare the MAC stored on
// clients and on the last-heartbeat records against it.
const QString kMac = QStringLiteral("00-0C-29-11-22-33");
// Local start time that init() puts on the virtual clock, so the dates a heartbeat stamps on a
// client can be compared exactly with now().
const QDateTime kNow(QDate(2026, 12, 13), QTime(17, 45, 9));

// Turns the platform clock to virtual time before setting it, and converts the local time to UTC
// with the process's time zone.
void startAt(const QDateTime& local)
{
    platform::clock::setVirtualTime(true);
    platform::clock::setUtc(local.toUTC());
}

// Writes the hosts table to one fixed path under the temporary root, truncating what an earlier
// test left there; it returns an empty path if the file cannot be opened. The QFile closes when it
// goes out of scope at return, so the content is on disk before the caller puts the path in the
// environment.
QString writeHosts(const QByteArray& content)
{
    const QString path = test::tempRoot() + QStringLiteral("/heartbeat-hosts");
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return {};
    f.write(content);
    return path;
}

// Per-test setup: the fixture's view is pointed at the engine's client list, and the control
// function is set to "H", so every exchange the tests open is a heartbeat.
struct Heartbeats {
    test::EngineFixture f;
    Heartbeats()
    {
        f.view.clients = &f.engine->myClients();
        data::gOptions().setControlFunction(QStringLiteral("H"));
    }
    // A client keyed by name, with its address and MAC address.
    ClientPtr addNamed(const QString& name, const QString& address, const QString& mac = QString(), qint16 status = 1)
    {
        // The id and duplicate flag go to Add as variables; neither is checked afterwards.
        qint32 id = 0;
        bool duplicate = false;
        // The name is passed as the last argument too and is the key that find() and the view use;
        // the tree nodes are then added under that same key.
        ClientPtr c = f.engine->myClients().Add(id, 0, 0, name, address, QString(), 0.0f, Date(), status, Date(), mac,
                                                duplicate, name);
        f.view.addClientNodes(name);
        return c;
    }
    // A heartbeat that the console asked for, with its interpreter's status.
    void beat(const QString& sender, const QString& upDown, const QString& mac, qint16 status = 10)
    {
        // The exchange is opened before the status is set and before HeartbeatDone runs, so the
        // heartbeat arrives as the answer to a running request. The default status 10 gives the
        // "OK" outcome here, and 99 gives "Failed" in aFailedHeartbeatCountsNoContact.
        f.openExchange(sender, Function::Heartbeat);
        f.engine->myTimeset().setSettingStatus(status);
        f.engine->HeartbeatDone(sender, upDown, mac);
    }
};

} // namespace

// Q_OBJECT in a .cpp file needs the moc include at the end of the file for its slots to be found.
class TestHeartbeats : public QObject {
    Q_OBJECT

private slots:
    // Runs before every test function: global state is reset, the locale is fixed to en_US, and
    // the clock restarts at kNow.
    void init()
    {
        test::resetState();
        platform::setUserLocaleForTest(QLocale(QStringLiteral("en_US")));
        LocaleProfile::reset();
        startAt(kNow);
        // The environment outlives a test function, and two tests point RALLION_HOSTS_FILE at a
        // written table, so it is cleared here.
        qunsetenv("RALLION_HOSTS_FILE");
    }

    // ---- keyed by address ----

    void unknownComputerIsAddedByItsAddress()
    {
        Heartbeats h;
        // No client exists yet, so the address alone keys the new one: it has no name, and its
        // status, contact count and dates all come from this single heartbeat.
        h.beat(QStringLiteral("127.0.0.7"), QStringLiteral("U"), kMac);
        const ClientPtr c = h.f.engine->myClients().find(QStringLiteral("127.0.0.7"));
        QVERIFY(c);
        QCOMPARE(c->sIPAddr(), QStringLiteral("127.0.0.7"));
        QCOMPARE(c->sIPname(), QString());
        QCOMPARE(c->nClientType(), qint16(1));
        QCOMPARE(c->nClientProtocol(), qint16(0));
        QCOMPARE(c->uLastSettingDiff(), 2.0f);
        QCOMPARE(c->dLastSettingDate(), Date());
        QCOMPARE(c->dStatusDate(), now());
        QCOMPARE(c->sMACaddr(), kMac);
        QCOMPARE(c->nStatus(), qint16(1));
        QCOMPARE(c->nContactCount(), qint16(1));
        QCOMPARE(c->dContactDate(), now());
        // The tree was rebuilt with it and shows its MAC address.
        QCOMPARE(h.f.view.treeRefreshes, 1);
        // The rebuilt tree must also have been told that the MAC address value changed for this
        // key.
        QVERIFY(h.f.view.changed(QStringLiteral("127.0.0.7")) & ClientValue::MacAddress);
        QVERIFY(h.f.engine->bClientsChg);
        QCOMPARE(h.f.actions(), QStringList{QStringLiteral("OK 127.0.0.7")});
        const cClient& last = gLastHeartbeat();
        QCOMPARE(last.sKey(), QStringLiteral("127.0.0.7"));
        QCOMPARE(last.sIPAddr(), QStringLiteral("127.0.0.7"));
        QCOMPARE(last.sMACaddr(), kMac);
        QCOMPARE(last.dStatusDate(), now());
        // The exchange ended and the chain went on; the list display refreshed.
        QVERIFY(!h.f.engine->hasTimeset());
        QCOMPARE(h.f.view.redraws, 1);
        QCOMPARE(h.f.view.clientListReloads, QList<bool>{false});
    }

    void senderNamedIsKeyedByItsFirstAddress()
    {
        // The hosts table gives pc-eight two addresses; the client at the first one takes the
        // heartbeat and no new client is added, so the count stays 1.
        qputenv("RALLION_HOSTS_FILE", writeHosts("127.0.0.8 pc-eight\n127.0.0.9 pc-eight\n").toLocal8Bit());
        Heartbeats h;
        const ClientPtr c = h.f.addClient(QStringLiteral("127.0.0.8"), 0, 2);
        h.beat(QStringLiteral("pc-eight"), QString(), QString());
        QCOMPARE(c->nStatus(), qint16(1));
        QCOMPARE(c->nContactCount(), qint16(1));
        QCOMPARE(h.f.engine->myClients().Count(), 1);
    }

    // ---- keyed by name ----

    void underDhcpTheMacAddressFindsAClientThatMoved()
    {
        Heartbeats h;
        // Key type 1 keys clients by name. With DHCP on, a sender's MAC address is tried before
        // its address.
        data::gOptions().setClientKeyType(1);
        data::gOptions().setisDHCP(true);
        const ClientPtr moved = h.addNamed(QStringLiteral("pc-one"), QStringLiteral("127.0.0.20"), kMac);
        const ClientPtr other = h.addNamed(QStringLiteral("pc-two"), QStringLiteral("127.0.0.21"));
        h.beat(QStringLiteral("127.0.0.21"), QStringLiteral("U"), kMac);
        QCOMPARE(moved->sIPAddr(), QStringLiteral("127.0.0.21"));
        QCOMPARE(moved->nContactCount(), qint16(1));
        QCOMPARE(other->nContactCount(), qint16(0));
        QCOMPARE(gLastHeartbeat().sKey(), QStringLiteral("pc-one"));
        QCOMPARE(h.f.engine->myClients().Count(), 2);
    }

    void underDhcpAnUnknownMacFallsBackToTheAddress()
    {
        Heartbeats h;
        data::gOptions().setClientKeyType(1);
        data::gOptions().setisDHCP(true);
        const ClientPtr c = h.addNamed(QStringLiteral("pc-one"), QStringLiteral("127.0.0.20"));
        // pc-one has no MAC stored, so kMac matches nobody and the address finds pc-one; its empty
        // MAC then takes kMac.
        h.beat(QStringLiteral("127.0.0.20"), QString(), kMac);
        // Its first MAC address is kept.
        QCOMPARE(c->sMACaddr(), kMac);
        QCOMPARE(c->nContactCount(), qint16(1));
        QVERIFY(h.f.view.changed(QStringLiteral("pc-one")) & ClientValue::MacAddress);
    }

    void nameComesFromTheDomainsComputers()
    {
        qputenv("RALLION_HOSTS_FILE", writeHosts("127.0.0.30 pc-new\n").toLocal8Bit());
        test::RecordingDomain domain;
        domain.names = {QStringLiteral("pc-new")};
        // Installs the recording domain as the source of the domain's computers; askedDomains
        // records each domain it is asked to list.
        setDomainComputers(&domain);
        Heartbeats h;
        data::gOptions().setClientKeyType(1);
        data::gOptions().setDomainName(QStringLiteral("OFFICE"));
        h.beat(QStringLiteral("127.0.0.30"), QStringLiteral("U"), kMac);
        const ClientPtr c = h.f.engine->myClients().find(QStringLiteral("pc-new"));
        QVERIFY(c);
        QCOMPARE(c->sIPname(), QStringLiteral("pc-new"));
        // The new client is keyed by its name from the domain, and its address stays empty.
        QCOMPARE(c->sIPAddr(), QString());
        QCOMPARE(domain.askedDomains, QStringList{QStringLiteral("OFFICE")});
    }

    void aSenderFoundNowhereChangesNoRecord()
    {
        test::RecordingDomain domain;
        setDomainComputers(&domain);
        Heartbeats h;
        data::gOptions().setClientKeyType(1);
        // A client without an address must not take the heartbeat.
        h.addNamed(QStringLiteral("pc-noaddress"), QString());
        test::RecordingPresenter boxes;
        test::TraceCapture trace;
        h.beat(QStringLiteral("127.0.0.40"), QStringLiteral("U"), kMac);
        // Five tries at the domain, half a second apart.
        QCOMPARE(domain.askedDomains.size(), 5);
        QCOMPARE(trace.lines().count(QStringLiteral("Failed to find 127.0.0.40 in enum")), 5);
        // Five tries at 500 ms each come to at least 2500 ms on the virtual clock.
        QVERIFY2(platform::clock::virtualElapsedMs() >= 2500, qPrintable(QString::number(platform::clock::virtualElapsedMs())));
        QCOMPARE(h.f.engine->myClients().Count(), 1);
        QCOMPARE(h.f.engine->myClients().find(QStringLiteral("pc-noaddress"))->nContactCount(), qint16(0));
        QVERIFY(boxes.shown.isEmpty());
        QVERIFY(trace.lines().contains(
            QStringLiteral("Heartbeat from 127.0.0.40: no client name found, the directory is left as it is")));
        // The heartbeat is still recorded, and the chain goes on.
        QCOMPARE(gLastHeartbeat().sIPAddr(), QStringLiteral("127.0.0.40"));
        QCOMPARE(h.f.view.redraws, 1);
    }

    // ---- up, down, ordinary ----

    void downMakesAClientInactive()
    {
        Heartbeats h;
        const ClientPtr c = h.f.addClient(QStringLiteral("127.0.0.2"));
        // "D" sets status -1 and fills only the last-down record; the last-heartbeat record keeps
        // the empty key from the reset.
        h.beat(QStringLiteral("127.0.0.2"), QStringLiteral("D"), kMac);
        QCOMPARE(h.f.view.image(QStringLiteral("127.0.0.2")), QStringLiteral("Computer_Inactive"));
        QCOMPARE(c->nStatus(), qint16(-1));
        QCOMPARE(gLastDownHeartbeat().sKey(), QStringLiteral("127.0.0.2"));
        QCOMPARE(gLastDownHeartbeat().sMACaddr(), kMac);
        QCOMPARE(gLastHeartbeat().sKey(), QString());
        // Up again: the plain image and Active.
        h.beat(QStringLiteral("127.0.0.2"), QStringLiteral("U"), kMac);
        QCOMPARE(h.f.view.image(QStringLiteral("127.0.0.2")), QStringLiteral("Computer"));
        QCOMPARE(c->nStatus(), qint16(1));
        // Two because the "D" beat was counted as a contact as well.
        QCOMPARE(c->nContactCount(), qint16(2));
    }

    void downFromAComputerWithoutANode()
    {
        Heartbeats h;
        test::RecordingPresenter boxes;
        // Unknown: added, then Inactive after the bookkeeping.
        h.beat(QStringLiteral("127.0.0.50"), QStringLiteral("D"), kMac);
        QCOMPARE(h.f.engine->myClients().find(QStringLiteral("127.0.0.50"))->nStatus(), qint16(-1));
        QVERIFY(boxes.shown.isEmpty());
        // Listed but not in the tree: the directory holds it, so it is not
        // added a second time.
        const ClientPtr c = h.f.addClient(QStringLiteral("127.0.0.51"));
        // With its node removed and the view's client list cleared, the view cannot find the
        // client, yet the engine must not add it a second time.
        h.f.view.removeNode(QStringLiteral("127.0.0.51"));
        h.f.view.clients = nullptr;
        h.beat(QStringLiteral("127.0.0.51"), QStringLiteral("D"), kMac);
        QVERIFY(boxes.shown.isEmpty());
        QCOMPARE(c->nStatus(), qint16(-1));
    }

    void ordinaryHeartbeatMakesAClientActive()
    {
        Heartbeats h;
        const ClientPtr c = h.f.addClient(QStringLiteral("127.0.0.2"), 0, 2);
        test::TraceCapture trace;
        // With no up/down letter and no MAC, the ordinary path runs; it traces "Normal heartbeat
        // status" and leaves the stored MAC as it was.
        h.beat(QStringLiteral("127.0.0.2"), QString(), QString());
        QVERIFY(trace.lines().contains(QStringLiteral("Normal heartbeat status")));
        QCOMPARE(c->nStatus(), qint16(1));
        QCOMPARE(gLastHeartbeat().sKey(), QStringLiteral("127.0.0.2"));
        // No MAC address given: the stored one stays.
        QCOMPARE(c->sMACaddr(), QString());
    }

    void aFailedHeartbeatCountsNoContact()
    {
        Heartbeats h;
        const ClientPtr c = h.f.addClient(QStringLiteral("127.0.0.2"), 0, 2);
        // Status 99 makes the outcome "Failed": no contact is counted and status 2 is kept, but
        // the matching and the last-heartbeat record already ran with kMac.
        h.beat(QStringLiteral("127.0.0.2"), QStringLiteral("U"), kMac, 99);
        QCOMPARE(c->nContactCount(), qint16(0));
        QCOMPARE(c->nStatus(), qint16(2));
        QCOMPARE(h.f.view.image(QStringLiteral("127.0.0.2")), QStringLiteral("Computer_Fail"));
        QCOMPARE(h.f.actions(), QStringList{QStringLiteral("Failed 127.0.0.2")});
        // The matching and the last heartbeat ran before.
        QCOMPARE(gLastHeartbeat().sMACaddr(), kMac);
        QCOMPARE(h.f.view.redraws, 1);
    }

    void contactCountStopsAtItsLimit()
    {
        Heartbeats h;
        const ClientPtr c = h.f.addClient(QStringLiteral("127.0.0.2"));
        // 32767 is the largest qint16, so another contact must not wrap the count; the contact
        // date is still stamped.
        c->setnContactCount(32767);
        h.beat(QStringLiteral("127.0.0.2"), QString(), QString());
        QCOMPARE(c->nContactCount(), qint16(32767));
        QCOMPARE(c->dContactDate(), now());
    }

    void oneActionDisplayKeepsTheListAsItIs()
    {
        Heartbeats h;
        // With the one-action display on, the client list is not reloaded after the heartbeat.
        data::gOptions().setDisplayOneAct(true);
        h.f.addClient(QStringLiteral("127.0.0.2"));
        h.beat(QStringLiteral("127.0.0.2"), QString(), QString());
        QVERIFY(h.f.view.clientListReloads.isEmpty());
    }
};

RLN_TEST_MAIN(TestHeartbeats)
#include "tst_heartbeats.moc"
