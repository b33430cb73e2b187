// The computers of the domain in the main window, listed from slapd on
// loopback as the domain's directory: the listing with its keys, the count
// and the search by address, the merge (new computers, a computer the
// directory no longer lists, a partial listing, a list file cut short by its
// writer, a list file dated ahead of the clock, told once in the event
// log, a renamed computer, asked about only by hand), the failed
// listing's box, View All, and the listing on its worker thread while the
// window's events run.
#include "consolefixture.h"
#include "engine/consoleengine.h"
#include "engine/domain.h"
#include "engine/timeobj.h"
#include "platform/clock.h"
#include "platform/domainlist.h"
#include "support/fileutil.h"
#include "support/slapdpeer.h"
#include "support/hostsfile.h"
#include "support/testmain.h"
#include "views/windowapplication.h"

#include <QTest>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace rln;

namespace {

const QString kDomain = QStringLiteral("example.test");

const QByteArray kHosts = "127.0.0.2 pc1.example.test\n"
                          "127.0.0.3 pc2.example.test\n"
                          "127.0.0.4 pc3.example.test\n";

void useDirectory(const test::SlapdPeer& slapd)
{
    SaveSetting(data::gProgramTitle, QStringLiteral("Settings"), QStringLiteral("DomainProvider"), QStringLiteral("ldap"));
    SaveSetting(data::gProgramTitle, QStringLiteral("Settings"), QStringLiteral("DomainLdapUri"), slapd.uri());
    SaveSetting(data::gProgramTitle, QStringLiteral("Settings"), QStringLiteral("DomainLdapBase"),
                test::SlapdPeer::kComputers);
}

bool writeWhole(const QString& path, const QByteArray& text)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(text) == text.size();
}

QStringList keysOf(const colClients& clients)
{
    QStringList keys;
    for (const ClientPtr& c : clients)
        keys << c->sKey();
    return keys;
}

// A provider whose listing waits until the window's thread lets it go.
class GatedDomain : public platform::DomainComputers {
public:
    std::atomic<bool> open{false};
    std::atomic<bool> onWindowThread{false};
    Qt::HANDLE windowThread = QThread::currentThreadId();
    bool list(const QString&, QStringList& names, QString& why) override
    {
        onWindowThread = QThread::currentThreadId() == windowThread;
        // Generous: a listing on the window's thread never sees the gate
        // open, and only then does this run out.
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!open && std::chrono::steady_clock::now() < giveUp)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (!open) {
            why = QStringLiteral("nobody let the listing go");
            return false;
        }
        names = {QStringLiteral("pc1.example.test")};
        return true;
    }
};

} // namespace

class DomainListingTest : public QObject {
    Q_OBJECT

    std::unique_ptr<test::SlapdPeer> slapd;

    // The directory with pc1 and pc2, and a computer whose name resolves nowhere.
    void startDirectory(bool withGhost)
    {
        slapd = std::make_unique<test::SlapdPeer>();
        QVERIFY2(slapd->start(), qPrintable(slapd->error));
        QVERIFY(slapd->addDevice(QStringLiteral("pc1"), QStringLiteral("pc1.example.test")));
        QVERIFY(slapd->addDevice(QStringLiteral("pc2"), QStringLiteral("pc2.example.test")));
        if (withGhost)
            QVERIFY(slapd->addDevice(QStringLiteral("ghost"), QStringLiteral("ghost.example.test")));
        useDirectory(*slapd);
    }

    COptions options(int keyType)
    {
        COptions o = test::returningUserOptions();
        o.setClientKeyType(qint16(keyType));
        o.setDomainName(kDomain);
        o.setisDHCP(true);
        o.setDisplayCliValidate(false);
        return o;
    }

    // The list file at path as the domain's computer list, and a console
    // keyed by name that lists under View All, checks each listed computer
    // and deletes inactive clients.
    COptions listFileOptions(const QString& path)
    {
        SaveSetting(data::gProgramTitle, QStringLiteral("Settings"), QStringLiteral("DomainProvider"), QStringLiteral("file"));
        SaveSetting(data::gProgramTitle, QStringLiteral("Settings"), QStringLiteral("DomainListFile"), path);
        COptions o = options(1);
        o.setDisplayCliDelInactives(true);
        o.setDisplayCliSaveActives(false);
        o.setDisplayCliViewAll(true);
        o.setDisplayCliValidate(true);
        return o;
    }

    // pc-1 to pc-5 on 127.0.0.2 to .6, in the client list: their names.
    static QStringList writeFiveClientsByName()
    {
        QStringList all;
        QList<test::ClientLine> clients;
        for (int i = 1; i <= 5; ++i) {
            all << QStringLiteral("pc-%1").arg(i);
            clients.append({all.last(), test::loopback(i + 1), 1, QString()});
        }
        test::writeClientList(clients);
        return all;
    }

private slots:
    void init()
    {
        test::resetState();
        console::resetGlobals();
    }
    void cleanup() { slapd.reset(); }

    void listingTakesTheDirectorysComputers_data()
    {
        QTest::addColumn<int>("keyType");
        QTest::addColumn<QStringList>("keys");
        QTest::addColumn<bool>("partial");
        QTest::newRow("by address: the unresolved one left out")
            << 0 << QStringList{QStringLiteral("127.0.0.2"), QStringLiteral("127.0.0.3")} << true;
        QTest::newRow("by name: all three")
            << 1
            << QStringList{QStringLiteral("pc1.example.test"), QStringLiteral("pc2.example.test"),
                           QStringLiteral("ghost.example.test")}
            << false;
    }
    void listingTakesTheDirectorysComputers()
    {
        QFETCH(int, keyType);
        QFETCH(QStringList, keys);
        QFETCH(bool, partial);
        test::HostsFile hosts(kHosts);
        startDirectory(true);
        test::ConsoleFixture f;
        test::writeClientList({});
        frmMDIMain& w = f.open(options(keyType));
        test::TraceCapture trace;

        colClients found;
        w.Enum_Computers(kDomain, found);

        QCOMPARE(keysOf(found), keys);
        QCOMPARE(w.lastListingPartial(), partial);
        const ClientPtr pc2 = found.Item(keys[1]);
        QCOMPARE(pc2->sIPname(), QStringLiteral("pc2.example.test"));
        QCOMPARE(pc2->sIPAddr(), QStringLiteral("127.0.0.3"));
        QCOMPARE(pc2->nStatus(), qint16(2));
        QCOMPARE(pc2->nClientType(), qint16(1));
        if (keyType == 0)
            QVERIFY(trace.contains(QStringLiteral("Enum computers error with Key: didn't add key:_0_")));
        else
            QCOMPARE(found.Item(keys[2])->sIPAddr(), QStringLiteral("0"));
        QCOMPARE(w.Count_computers(kDomain), qint16(3));
        QCOMPARE(w.enum_computername_wIP(kDomain, QStringLiteral("127.0.0.3")), QStringLiteral("pc2.example.test"));
        QCOMPARE(w.enum_computername_wIP(kDomain, QStringLiteral("127.0.0.9")), QString());
        QVERIFY(f.boxes.shown.isEmpty());
    }

    void aClientTheDirectoryMissesGoesAfterOneCompleteListing()
    {
        test::HostsFile hosts(kHosts);
        startDirectory(true); // ghost does not resolve: keyed by address the listing is cut short
        test::ConsoleFixture f;
        test::writeClientList({{QStringLiteral("pc1.example.test"), QStringLiteral("127.0.0.2"), 1, QString()},
                               {QStringLiteral("old"), QStringLiteral("127.0.0.9"), 2, QString()},
                               {QStringLiteral("gone"), QStringLiteral("127.0.0.8"), -1, QString()}});
        frmMDIMain& w = f.open(options(0));
        colClients& list = w.myClients();
        test::TraceCapture trace;
        auto merge = [&](bool partial) {
            colClients found;
            w.Enum_Computers(kDomain, found);
            QCOMPARE(w.lastListingPartial(), partial);
            w.Merge_Clients(found, list, true, true, false);
        };

        // The listing cut short adds pc2 and removes nothing it missed.
        merge(true);
        QCOMPARE(keysOf(list), (QStringList{QStringLiteral("127.0.0.2"), QStringLiteral("127.0.0.9"),
                                            QStringLiteral("127.0.0.8"), QStringLiteral("127.0.0.3")}));
        QCOMPARE(list.Item(QStringLiteral("127.0.0.9"))->nStatus(), qint16(2));
        QVERIFY(!trace.contains(QStringLiteral("Deleting inactive computer")));

        // The first complete listing that misses them removes both at once.
        QVERIFY(slapd->removeComputer(QStringLiteral("ghost")));
        w.setClientsChanged(false);
        merge(false);
        QCOMPARE(keysOf(list), (QStringList{QStringLiteral("127.0.0.2"), QStringLiteral("127.0.0.3")}));
        QVERIFY(trace.contains(QStringLiteral("Deleting inactive computer 127.0.0.9 from client list")));
        QVERIFY(trace.contains(QStringLiteral("Deleting inactive computer 127.0.0.8 from client list")));
        QVERIFY(w.clientsChanged());

        // So does the next complete listing for a computer the directory dropped.
        QVERIFY(slapd->removeComputer(QStringLiteral("pc2")));
        merge(false);
        QCOMPARE(keysOf(list), QStringList{QStringLiteral("127.0.0.2")});
    }

    void aPartialListingRemovesNothing_data()
    {
        QTest::addColumn<bool>("delInactives");
        QTest::newRow("delete inactive") << true;
        QTest::newRow("mark inactive") << false;
    }
    void aPartialListingRemovesNothing()
    {
        QFETCH(bool, delInactives);
        test::HostsFile hosts(kHosts);
        startDirectory(true);  // ghost does not resolve: keyed by address it is left out
        test::ConsoleFixture f;
        test::writeClientList({{QStringLiteral("old"), QStringLiteral("127.0.0.9"), 2, QString()},
                               {QStringLiteral("gone"), QStringLiteral("127.0.0.8"), -1, QString()}});
        frmMDIMain& w = f.open(options(0));
        colClients& list = w.myClients();
        for (int round = 0; round < 3; ++round) {
            colClients found;
            w.Enum_Computers(kDomain, found);
            QVERIFY(w.lastListingPartial());
            w.Merge_Clients(found, list, true, delInactives, false);
        }
        QCOMPARE(list.Item(QStringLiteral("127.0.0.9"))->nStatus(), qint16(2));
        QVERIFY(list.Item(QStringLiteral("127.0.0.8")));
        QVERIFY(list.Item(QStringLiteral("127.0.0.2")));
    }

    // Keyed by name, with delete inactive on, the clients pc-1 to pc-5 and
    // a list file that its writer left with pc-1 alone: a pipe it closed
    // after that name, or a file it rewrote between the listing's look at
    // it and its read. Such a listing is cut short: pc-1 is merged, and no
    // client goes. (Both counted as complete: pc-2 to pc-5 were deleted at
    // the first listing.)
    void aListFileCutShortByItsWriterRemovesNoClient_data()
    {
        QTest::addColumn<QString>("writer");
        QTest::newRow("a pipe closed after one name") << "pipe";
        QTest::newRow("a file rewritten shorter") << "shorter";
        QTest::newRow("a file rewritten to its size") << "same size";
    }
    void aListFileCutShortByItsWriterRemovesNoClient()
    {
        QFETCH(QString, writer);
        test::HostsFile hosts("127.0.0.2 pc-1\n127.0.0.3 pc-2\n127.0.0.4 pc-3\n127.0.0.5 pc-4\n127.0.0.6 pc-5\n");
        test::ConsoleFixture f;
        const QStringList all = writeFiveClientsByName();
        COptions o = options(1);
        o.setDisplayCliDelInactives(true);
        o.setDisplayCliSaveActives(false);
        frmMDIMain& w = f.open(o);

        const QString path = test::tempRoot() + QStringLiteral("/domain-written");
        QFile::remove(path);
        SaveSetting(data::gProgramTitle, QStringLiteral("Settings"), QStringLiteral("DomainProvider"), QStringLiteral("file"));
        SaveSetting(data::gProgramTitle, QStringLiteral("Settings"), QStringLiteral("DomainListFile"), path);
        const QByteArray whole = "pc-1\npc-2\npc-3\npc-4\npc-5\n";
        std::thread pipeWriter;
        if (writer == QLatin1String("pipe")) {
            QVERIFY(::mkfifo(QFile::encodeName(path).constData(), 0600) == 0);
            // The writer comes once the listing has the pipe open.
            pipeWriter = std::thread([path] {
                int fd = -1;
                const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
                while ((fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC)) < 0
                       && std::chrono::steady_clock::now() < giveUp)
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                if (fd < 0)
                    return;
                (void)::write(fd, "pc-1\n", 5);
                ::close(fd);
            });
        } else {
            QVERIFY(writeWhole(path, whole));
            // Written an hour ago: a rewrite now changes its time whatever
            // the file system's clock grain.
            const QDateTime earlier = QDateTime::currentDateTime().addSecs(-3600);
            {
                QFile file(path);
                QVERIFY(file.open(QIODevice::ReadWrite));
                QVERIFY(file.setFileTime(earlier, QFileDevice::FileModificationTime));
            }
            const QByteArray rewritten =
                writer == QLatin1String("shorter") ? QByteArray("pc-1\n") : "pc-1\n#" + QByteArray(whole.size() - 7, '-') + '\n';
            QCOMPARE(writer == QLatin1String("shorter"), rewritten.size() != whole.size());
            platform::FileDomainComputers::setBeforeReadForTest([path, rewritten](const QString& read) {
                if (read == path)
                    writeWhole(path, rewritten);
            });
        }
        test::TraceCapture trace;

        w.mnuClientsRefreshList->trigger();

        platform::FileDomainComputers::setBeforeReadForTest({});
        if (pipeWriter.joinable())
            pipeWriter.join();
        QVERIFY2(trace.contains(QStringLiteral("merge: the listing was partial")), qPrintable(trace.text()));
        QVERIFY2(!trace.contains(QStringLiteral("Deleting inactive computer")), qPrintable(trace.text()));
        QCOMPARE(keysOf(w.myClients()), all);
        QVERIFY(!w.clientsChanged());
        DeleteSetting(data::gProgramTitle, QStringLiteral("Settings"), QStringLiteral("DomainListFile"));
        DeleteSetting(data::gProgramTitle, QStringLiteral("Settings"), QStringLiteral("DomainProvider"));
    }

    // Keyed by name, with View All, checking and delete inactive on, the
    // clients pc-1 to pc-5, and a list file that its writer empties and
    // fills in two parts a few seconds apart. A console that starts between
    // the parts reads a file that stays as it is meanwhile, but one changed
    // moments ago (the start reads it well within the 3 s after the write):
    // that listing is cut short and removes no client; once the file has
    // settled, the listing is complete again and a client it misses goes.
    // (A file that did not change during its read was complete: the start
    // deleted pc-2 to pc-5.)
    void aListFileItsWriterHasNotFinishedRemovesNoClient_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("settled");
        QTest::addColumn<QStringList>("deleted");
        QTest::newRow("the first part, just written") << QByteArray("pc-1\n") << false << QStringList();
        QTest::newRow("settled, without pc-5")
            << QByteArray("pc-1\npc-2\npc-3\npc-4\n") << true << QStringList{QStringLiteral("pc-5")};
    }
    void aListFileItsWriterHasNotFinishedRemovesNoClient()
    {
        QFETCH(QByteArray, text);
        QFETCH(bool, settled);
        QFETCH(QStringList, deleted);
        test::HostsFile hosts("127.0.0.2 pc-1\n127.0.0.3 pc-2\n127.0.0.4 pc-3\n127.0.0.5 pc-4\n127.0.0.6 pc-5\n");
        test::ConsoleFixture f;
        const QStringList all = writeFiveClientsByName();
        const QString path = test::tempRoot() + QStringLiteral("/domain-in-parts");
        COptions o = listFileOptions(path);
        frmMDIMain& w = f.open(o);
        QVERIFY(writeWhole(path, text));
        if (settled) {
            // Written an hour ago: settled whatever the file system's clock
            // grain.
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadWrite));
            QVERIFY(file.setFileTime(QDateTime::currentDateTime().addSecs(-3600), QFileDevice::FileModificationTime));
        }
        test::TraceCapture trace;

        // The console's start: its first activation lists and merges the
        // domain's computers, then enters the router.
        w.show();
        QTRY_VERIFY_WITH_TIMEOUT(trace.contains(QStringLiteral("MainRouter:")), 60000);

        QStringList kept = all;
        for (const QString& name : deleted) {
            kept.removeAll(name);
            QVERIFY2(trace.contains(QStringLiteral("Deleting inactive computer ") + name + QStringLiteral(" from client list")),
                     qPrintable(trace.text()));
        }
        QCOMPARE(trace.text().count(QStringLiteral("Deleting inactive computer")), deleted.size());
        QCOMPARE(trace.contains(QStringLiteral("merge: the listing was partial")), !settled);
        QCOMPARE(keysOf(w.myClients()), kept);
        if (!settled) {
            // The writer's second part, and the file settles: every client
            // is listed, and none goes.
            QVERIFY(writeWhole(path, "pc-1\npc-2\npc-3\npc-4\npc-5\n"));
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadWrite));
            QVERIFY(file.setFileTime(QDateTime::currentDateTime().addSecs(-3600), QFileDevice::FileModificationTime));
            file.close();
            test::TraceCapture again;
            w.mnuClientsRefreshList->trigger();
            QVERIFY2(!again.contains(QStringLiteral("merge: the listing was partial")), qPrintable(again.text()));
            QVERIFY(!again.contains(QStringLiteral("Deleting inactive computer")));
            QCOMPARE(keysOf(w.myClients()), all);
        }
        DeleteSetting(data::gProgramTitle, QStringLiteral("Settings"), QStringLiteral("DomainListFile"));
        DeleteSetting(data::gProgramTitle, QStringLiteral("Settings"), QStringLiteral("DomainProvider"));
    }

    // The clients pc-1 to pc-5 and a list file without pc-5, dated an hour
    // ahead of the clock: every listing until then is cut short and
    // deletes nothing, and the event log says why once, not at each
    // listing. Dated an hour back, the file is settled and pc-5 goes; dated
    // ahead again (two hours), the log is told again. (Only the trace said
    // "the listing was partial", at every listing.)
    void aListFileDatedAheadIsToldOnceInTheEventLog()
    {
        test::HostsFile hosts("127.0.0.2 pc-1\n127.0.0.3 pc-2\n127.0.0.4 pc-3\n127.0.0.5 pc-4\n127.0.0.6 pc-5\n");
        test::ConsoleFixture f;
        const QStringList all = writeFiveClientsByName();
        const QString path = test::tempRoot() + QStringLiteral("/domain-dated-ahead");
        COptions o = listFileOptions(path);
        o.setLoggingEvntOn(true);
        o.setLoggingNTEvntOn(false);
        o.setLoggingSyslogOn(false);
        const QString eventLog = o.LoggingEvntFileName();
        QFile::remove(eventLog);
        QVERIFY(writeWhole(path, "pc-1\npc-2\npc-3\npc-4\n"));
        const auto dateFile = [&](qint64 seconds) {
            const QDateTime when = QDateTime::currentDateTime().addSecs(seconds);
            QFile file(path);
            return file.open(QIODevice::ReadWrite) && file.setFileTime(when, QFileDevice::FileModificationTime)
                ? when.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"))
                : QString();
        };
        const QString anHourAhead = dateFile(3600);
        QVERIFY(!anHourAhead.isEmpty());
        const auto told = [&] { return test::logLinesWith(eventLog, QStringLiteral("The computer list file ")); };
        const auto line = [&](const QString& date) {
            return QStringLiteral("The computer list file ") + path + QStringLiteral(" is dated ") + date
                + QStringLiteral(", ahead of this computer's clock: until then every listing of it counts as cut short,"
                                 " and no client that it misses is deleted.");
        };
        frmMDIMain& w = f.open(o);
        test::TraceCapture trace;
        // The console's start lists the domain at its first activation;
        // Clients > Refresh > List twice more.
        w.show();
        QTRY_VERIFY_WITH_TIMEOUT(trace.contains(QStringLiteral("MainRouter:")), 60000);
        w.mnuClientsRefreshList->trigger();
        w.mnuClientsRefreshList->trigger();
        QCOMPARE(trace.text().count(QStringLiteral("merge: the listing was partial")), 3);
        QCOMPARE(keysOf(w.myClients()), all);
        QCOMPARE(told(), QStringList{line(anHourAhead)});

        QVERIFY(!dateFile(-3600).isEmpty());
        w.mnuClientsRefreshList->trigger();
        QCOMPARE(keysOf(w.myClients()), all.mid(0, 4));
        QCOMPARE(told(), QStringList{line(anHourAhead)});

        const QString twoHoursAhead = dateFile(7200);
        QVERIFY(!twoHoursAhead.isEmpty());
        w.mnuClientsRefreshList->trigger();
        w.mnuClientsRefreshList->trigger();
        QCOMPARE(told(), (QStringList{line(anHourAhead), line(twoHoursAhead)}));
        DeleteSetting(data::gProgramTitle, QStringLiteral("Settings"), QStringLiteral("DomainListFile"));
        DeleteSetting(data::gProgramTitle, QStringLiteral("Settings"), QStringLiteral("DomainProvider"));
    }

    void refreshListChecksAndMergesEveryListedComputer()
    {
        test::HostsFile hosts(kHosts + "127.0.0.5 pc9.example.test\n");
        startDirectory(false);
        QVERIFY(slapd->addDevice(QStringLiteral("pc9"), QStringLiteral("pc9.example.test")));
        test::ConsoleFixture f;
        COptions o = options(0);
        o.setDisplayCliDelInactives(false);
        o.setDisplayCliSaveActives(true);
        test::writeClientList({{QStringLiteral("pc1.example.test"), QStringLiteral("127.0.0.2"), 1, QString()},
                               {QStringLiteral("away"), QStringLiteral("127.0.0.7"), 1, QString()},
                               {QStringLiteral("idle"), QStringLiteral("127.0.0.6"), 2, QString()}});
        frmMDIMain& w = f.open(o);

        w.mnuClientsRefreshList->trigger();

        const colClients& list = w.myClients();
        // No remote time of day answers here: every checked computer is inactive,
        // the Active one is kept, and clients the listing missed are marked.
        QCOMPARE(list.Item(QStringLiteral("127.0.0.2"))->nStatus(), qint16(1));
        QCOMPARE(list.Item(QStringLiteral("127.0.0.3"))->nStatus(), qint16(-1));
        QCOMPARE(list.Item(QStringLiteral("127.0.0.5"))->nStatus(), qint16(-1));
        QCOMPARE(list.Item(QStringLiteral("127.0.0.7"))->nStatus(), qint16(1));
        QCOMPARE(list.Item(QStringLiteral("127.0.0.6"))->nStatus(), qint16(-1));
        // The tree shows the merged list.
        QVERIFY(w.node(QStringLiteral("IP127.0.0.5")));
        QCOMPARE(w.nodeImage(QStringLiteral("IP127.0.0.6")), QStringLiteral("Computer_Inactive"));
    }

    void aRenamedComputerIsAskedAboutOnlyByHand_data()
    {
        QTest::addColumn<bool>("unattended");
        QTest::addColumn<int>("answer");
        QTest::addColumn<QStringList>("keys");
        QTest::newRow("yes: renamed")
            << false << int(mb::Yes) << QStringList{QStringLiteral("pc2.example.test"), QStringLiteral("pc1.example.test")};
        QTest::newRow("no: both")
            << false << int(mb::No)
            << QStringList{QStringLiteral("oldpc"), QStringLiteral("pc2.example.test"), QStringLiteral("pc1.example.test")};
        QTest::newRow("minute tick: left for later")
            << true << 0 << QStringList{QStringLiteral("oldpc"), QStringLiteral("pc2.example.test")};
    }
    void aRenamedComputerIsAskedAboutOnlyByHand()
    {
        QFETCH(bool, unattended);
        QFETCH(int, answer);
        QFETCH(QStringList, keys);
        test::HostsFile hosts(kHosts);
        startDirectory(false);
        test::ConsoleFixture f;
        test::writeClientList({{QStringLiteral("oldpc"), QStringLiteral("127.0.0.2"), 1, QString()},
                               {QStringLiteral("pc2.example.test"), QStringLiteral("127.0.0.3"), 1, QString()}});
        COptions o = options(1);
        frmMDIMain& w = f.open(o);
        w.myClients().Item(QStringLiteral("oldpc"))->setsMACaddr(QStringLiteral("00:11:22:33:44:55"));
        f.boxes.answers = {answer};

        if (unattended)
            w.List_all_unattended(kDomain);
        else
            w.List_all(kDomain);

        QCOMPARE(keysOf(w.myClients()), keys);
        if (unattended) {
            QVERIFY(f.boxes.shown.isEmpty());
            return;
        }
        QCOMPARE(f.boxes.shown.size(), 1);
        QCOMPARE(f.boxes.shown[0].title, QStringLiteral("IP address 127.0.0.2 exists in client list"));
        QCOMPARE(f.boxes.shown[0].text,
                 QStringLiteral("Computer named oldpc is now pc1.example.test\r\nUpdate list with new name?"));
        QCOMPARE(f.boxes.shown[0].buttons(), mb::YesNo);
        if (answer == mb::Yes)
            QCOMPARE(w.myClients().Item(QStringLiteral("pc1.example.test"))->sMACaddr(), QStringLiteral("00:11:22:33:44:55"));
    }

    // The box comes only while the wait object has less than 10 seconds
    // left: the minute tick, which lists only with a minute or more left,
    // never shows it.
    void aFailedListingSaysSoOnlyWhenTheUserWaits()
    {
        test::HostsFile hosts(kHosts);
        startDirectory(false);
        slapd->stop();
        test::ConsoleFixture f;
        test::writeClientList({{QStringLiteral("pc1.example.test"), QStringLiteral("127.0.0.2"), 1, QString()}});
        COptions o = options(0);
        o.setDisplayCliViewAll(true);
        frmMDIMain& w = f.open(o);
        QVERIFY(w.clientViewAllChecked());
        f.boxes.shown.clear();
        test::TraceCapture trace;

        w.List_all(kDomain);
        QCOMPARE(f.boxes.shown.size(), 1);
        QCOMPARE(f.boxes.shown[0].title, QStringLiteral("Can't List Computers"));
        QCOMPARE(f.boxes.shown[0].text, QStringLiteral("Can't connect to the domain or workgroup \r\n\texample.test\r\n"
                                                       "to list computers on the network.\r\n"
                                                       "Check LAN connection or Domain name setting.\r\n"
                                                       "Change Display options to disable this feature."));
        QCOMPARE(w.Count_computers(kDomain), qint16(0));
        // Nothing listed, nothing changed.
        QCOMPARE(keysOf(w.myClients()), QStringList{QStringLiteral("127.0.0.2")});
        QCOMPARE(w.myClients().Item(QStringLiteral("127.0.0.2"))->nStatus(), qint16(1));

        // Five minutes of the engine's wait: the fifth minute tick lists,
        // and its failure only traces.
        f.boxes.shown.clear();
        test::TraceCapture tick;
        QVERIFY(test::freezeLocalTime(QDateTime(QDate(2026, 12, 14), QTime(12, 0, 0))));
        engine::gTimeObj().Sleep(400, &w.engine());
        platform::clock::setVirtualTime(false);
        QVERIFY(tick.contains(QStringLiteral("Error. NetServerEnum returned: ")));
        QVERIFY(f.boxes.shown.isEmpty());
    }

    void viewAllShowsTheDomainsComputers()
    {
        test::HostsFile hosts(kHosts);
        startDirectory(false);
        test::ConsoleFixture f;
        test::writeClientList({});
        COptions o = options(0);
        frmMDIMain& w = f.open(o);

        w.mnuViewClientAll_Click();

        QVERIFY(w.mnuViewClientAll->isChecked());
        QVERIFY(!w.mnuViewClientOnly->isChecked());
        QVERIFY(data::gOptions().DisplayCliViewAll());
        QVERIFY(data::gOptions().Changed());
        QVERIFY(w.clientViewAllChecked());
        QVERIFY(w.node(QStringLiteral("IP127.0.0.2")));
        QVERIFY(w.node(QStringLiteral("IP127.0.0.3")));
    }

    void theListingRunsWhileTheWindowsEventsRun()
    {
        test::HostsFile hosts(kHosts);
        test::ConsoleFixture f;
        test::writeClientList({});
        frmMDIMain& w = f.open(options(1));
        GatedDomain domain;
        engine::setDomainComputers(&domain);
        test::TraceCapture trace;
        // A timer of the window's thread lets the listing go, after trying a
        // second listing, which a running one leaves out.
        QTimer::singleShot(50, &w, [&] {
            w.List_all(kDomain);
            domain.open = true;
        });

        w.List_all(kDomain);

        engine::setDomainComputers(nullptr);
        QVERIFY(domain.open);
        QVERIFY(!domain.onWindowThread);
        QVERIFY(trace.contains(QStringLiteral("List_all: a listing is running")));
        QVERIFY(w.myClients().Item(QStringLiteral("pc1.example.test")));
    }
};

int main(int argc, char** argv) { return rln::test::runTests<DomainListingTest, WindowApplication>(argc, argv); }

#include "tst_domainlisting.moc"
