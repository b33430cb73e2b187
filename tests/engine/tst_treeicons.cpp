// The console's ticks and tree icons: the status clock of every second, the
// re-listing of the domain's computers at the fifth minute of a wait while
// all computers are shown, the client images, the statuses a module search
// changes; and the domain's computer list behind its provider.
#include "data/format.h"
#include "data/localeprofile.h"
#include "engine/domain.h"
#include "engine/timeobj.h"
#include "enginefixture.h"
#include "platform/clock.h"
#include "platform/domainlist.h"
#include "platform/eventpump.h"
#include "support/recorders.h"
#include "support/recordingmail.h"
#include "support/testmain.h"
#include "data/settingsstore.h"

#include <QElapsedTimer>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <mutex>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace rln;
using namespace rln::engine;

namespace {

// A worker's thread, from its first listing until the thread ends: the
// guard is the thread's own and goes with it, after everything the worker
// does (freeing its answer too). Its going takes a few milliseconds, as a
// thread's end may, so that a worker started beside one still ending is
// met every time.
struct WorkerPresence {
    static inline std::atomic<int> live{0};
    static inline std::atomic<int> most{0};
    bool counted = false;
    void enter()
    {
        if (counted)
            return;
        counted = true;
        const int now = ++live;
        int seen = most.load();
        while (now > seen && !most.compare_exchange_weak(seen, now)) {
        }
    }
    ~WorkerPresence()
    {
        if (!counted)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        --live;
    }
};

class WorkerCountingDomain : public test::RecordingDomain {
public:
    bool list(const QString& domain, QStringList& out, QString& why) override
    {
        thread_local WorkerPresence presence;
        presence.enter();
        return test::RecordingDomain::list(domain, out, why);
    }
};

const QString kClient = QStringLiteral("127.0.0.2");

// A local time on a full minute, so that the minute ticks of a wait fall on
// 60, 120, 180 ... seconds after its start.
const QDateTime kFullMinute(QDate(2026, 12, 13), QTime(17, 45, 0));

void startAt(const QDateTime& local)
{
    platform::clock::setVirtualTime(true);
    platform::clock::setUtc(local.toUTC());
}

QString writeFile(const QString& name, const QByteArray& content)
{
    const QString path = test::tempRoot() + QLatin1Char('/') + name;
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return {};
    f.write(content);
    return path;
}

// A provider whose listing waits until the test lets it go; it counts the
// listings asked of it and how many ran at one time.
class GatedDomain : public platform::DomainComputers {
public:
    std::atomic<bool> open{false};
    std::atomic<int> calls{0};
    std::atomic<int> running{0};
    std::atomic<int> mostRunning{0};
    std::mutex lock;
    QStringList askedDomains;
    bool list(const QString& domain, QStringList& names, QString& why) override
    {
        ++calls;
        mostRunning = std::max(mostRunning.load(), ++running);
        {
            std::lock_guard<std::mutex> guard(lock);
            askedDomains << domain;
        }
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!open && std::chrono::steady_clock::now() < giveUp)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        --running;
        if (!open) {
            why = QStringLiteral("nobody let the listing go");
            return false;
        }
        names = {QStringLiteral("pc-one"), domain.toLower()};
        return true;
    }
};

} // namespace

class TestTreeIcons : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        test::resetState();
        platform::setUserLocaleForTest(QLocale(QStringLiteral("en_US")));
        LocaleProfile::reset();
    }

    // ---- the status clock ----

    void statusClockShowsNow_data()
    {
        QTest::addColumn<bool>("monthFirst");
        QTest::addColumn<QString>("caption");
        QTest::newRow("month first") << true << "12/3/26 07:05:09";
        QTest::newRow("other orders") << false << "";
    }

    void statusClockShowsNow()
    {
        QFETCH(bool, monthFirst);
        QFETCH(QString, caption);
        startAt(QDateTime(QDate(2026, 12, 3), QTime(7, 5, 9)));
        test::EngineFixture f;
        data::gShortDateMDY = monthFirst;
        f.engine->NewSecond();
        QCOMPARE(f.view.m_lblSystemTime.caption(), caption.isEmpty() ? generalDate(now()) : caption);
    }

    void statusClockRunsDuringAWait()
    {
        startAt(kFullMinute);
        test::EngineFixture f;
        data::gShortDateMDY = true;
        QStringList captions;
        platform::singleShot(2500, nullptr, [&] { captions << f.view.m_lblSystemTime.caption(); });
        platform::singleShot(4500, nullptr, [&] { captions << f.view.m_lblSystemTime.caption(); });
        QCOMPARE(gTimeObj().Sleep(5, f.engine.get()), 0);
        QCOMPARE(captions, (QStringList{QStringLiteral("12/13/26 17:45:02"), QStringLiteral("12/13/26 17:45:04")}));
    }

    // ---- the re-listing of the domain ----

    void domainIsListedAtTheFifthMinuteWithAMinuteToSpare_data()
    {
        QTest::addColumn<int>("waitSeconds");
        QTest::addColumn<int>("listings");
        QTest::addColumn<int>("ticksAfterTheFifth");
        // The fifth tick comes 300 s into the wait, then one a minute.
        QTest::newRow("90 s left") << 390 << 1 << 1;
        QTest::newRow("70 s left") << 370 << 1 << 1;
        QTest::newRow("60 s left") << 360 << 1 << -1;
        QTest::newRow("30 s left") << 330 << 0 << 0;
    }

    void domainIsListedAtTheFifthMinuteWithAMinuteToSpare()
    {
        QFETCH(int, waitSeconds);
        QFETCH(int, listings);
        QFETCH(int, ticksAfterTheFifth);
        startAt(kFullMinute);
        test::EngineFixture f;
        data::gOptions().setDomainName(QStringLiteral("WORKGROUP"));
        f.view.viewAllComputers = true;
        QList<qint64> at;
        f.view.onListAll = [&] { at << platform::clock::virtualElapsedMs() / 1000; };
        QCOMPARE(gTimeObj().Sleep(waitSeconds, f.engine.get()), 0);
        QCOMPARE(f.view.listedDomains, QStringList(listings, QStringLiteral("WORKGROUP")));
        if (listings)
            QCOMPARE(at, QList<qint64>{300});
        if (ticksAfterTheFifth < 0)
            return;

        // The count starts again at the fifth tick either way, and goes on
        // into the next wait: five ticks after the fifth, the domain is
        // listed again.
        const qint64 toFullMinute = (60 - waitSeconds % 60) % 60;
        platform::clock::advanceVirtualTime(toFullMinute * 1000);
        at.clear();
        QCOMPARE(gTimeObj().Sleep(400, f.engine.get()), 0);
        QCOMPARE(at, QList<qint64>{waitSeconds + toFullMinute + 60 * (5 - ticksAfterTheFifth)});
    }

    void withTheViewOffTheMinutesAreNotCounted()
    {
        startAt(kFullMinute);
        test::EngineFixture f;
        QCOMPARE(gTimeObj().Sleep(600, f.engine.get()), 0);
        QVERIFY(f.view.listedDomains.isEmpty());
        // Counted from the moment the view is on.
        f.view.viewAllComputers = true;
        QList<qint64> at;
        f.view.onListAll = [&] { at << platform::clock::virtualElapsedMs() / 1000; };
        QCOMPARE(gTimeObj().Sleep(400, f.engine.get()), 0);
        QCOMPARE(at, QList<qint64>{600 + 300});
    }

    // ---- the images ----

    void imageOfAClientWithoutANodeIsNotSet()
    {
        test::EngineFixture f;
        f.addClient(kClient);
        test::TraceCapture trace;
        QVERIFY(!f.engine->set_tree_icon(QStringLiteral("127.9.9.9"), ClientMark::Pass));
        QVERIFY(trace.lines().contains(
            QStringLiteral("set_tree_icon, key: 127.9.9.9, error: 35601, Desc: Element not found")));
        QCOMPARE(f.view.image(kClient), QStringLiteral("Computer"));
        QVERIFY(f.engine->set_tree_icon(kClient, ClientMark::Skip));
        QCOMPARE(f.view.image(kClient), QStringLiteral("Computer_Skip"));
    }

    // With no client in the tree a failure goes under the chosen entry and
    // marks no node.
    void aFailureWithAnEmptyTreeMarksNoNode()
    {
        test::EngineFixture f;
        f.view.cboClients().setText(QStringLiteral("127.9.9.9"));
        test::TraceCapture trace;
        f.engine->log_failure(QStringLiteral("127.9.9.8"));
        QVERIFY2(!trace.contains(QStringLiteral("set_tree_icon")), qPrintable(trace.text()));
    }

    void resetLeavesInactiveClientsAlone()
    {
        test::EngineFixture f;
        f.addClient(QStringLiteral("127.0.0.2"), 0, 1);
        f.addClient(QStringLiteral("127.0.0.3"), 0, -1);
        f.addClient(QStringLiteral("127.0.0.4"), 0, 2);
        f.engine->set_tree_icon(QStringLiteral("127.0.0.3"), ClientMark::Inactive);
        f.engine->reset_tree_icons(ClientMark::Open);
        QCOMPARE(f.view.image(QStringLiteral("127.0.0.2")), QStringLiteral("Computer_Open"));
        QCOMPARE(f.view.image(QStringLiteral("127.0.0.3")), QStringLiteral("Computer_Inactive"));
        QCOMPARE(f.view.image(QStringLiteral("127.0.0.4")), QStringLiteral("Computer_Open"));
    }

    // Start marks every client that is not inactive as started, whether the
    // run is for one client or for all.
    void startMarksTheClientsOfTheRun_data()
    {
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<QStringList>("images"); // of .2, .3 (inactive) and .4
        QTest::newRow("one client") << "127.0.0.4"
                                    << QStringList{QStringLiteral("Computer_Open"), QStringLiteral("Computer_Inactive"),
                                                   QStringLiteral("Computer_Open")};
        // The poll passes the inactive client by, and says so.
        QTest::newRow("all clients") << "<all>"
                                     << QStringList{QStringLiteral("Computer_Open"), QStringLiteral("Computer_Skip"),
                                                    QStringLiteral("Computer_Open")};
    }
    void startMarksTheClientsOfTheRun()
    {
        QFETCH(QString, chosen);
        QFETCH(QStringList, images);
        test::EngineFixture f;
        const QStringList keys{QStringLiteral("127.0.0.2"), QStringLiteral("127.0.0.3"), QStringLiteral("127.0.0.4")};
        f.addClient(keys[0], 0, 1);
        f.addClient(keys[1], 0, -1);
        f.addClient(keys[2], 0, 1);
        f.engine->set_tree_icon(keys[0], ClientMark::Pass);
        f.engine->set_tree_icon(keys[1], ClientMark::Inactive);
        f.engine->set_tree_icon(keys[2], ClientMark::Fail);
        // A run that sends nothing: the marks are those of its start.
        data::gOptions().setControlFunction(QStringLiteral("-"));
        f.view.m_cmdManual.setCaption(QStringLiteral("Start"));
        f.view.m_cboClients.setText(chosen);
        f.engine->cmdManual_Click();
        QStringList shown;
        for (const QString& key : keys)
            shown << f.view.image(key);
        QCOMPARE(shown, images);
    }

    // ---- the module search ----

    void moduleSearchChangesStatuses_data()
    {
        QTest::addColumn<int>("before");
        QTest::addColumn<bool>("found");
        QTest::addColumn<int>("after");
        QTest::addColumn<bool>("changed");
        QTest::newRow("active answers") << 1 << true << 1 << false;
        QTest::newRow("passive answers") << 2 << true << 1 << true;
        QTest::newRow("inactive answers") << -1 << true << 1 << true;
        QTest::newRow("active silent") << 1 << false << 2 << true;
        QTest::newRow("passive silent") << 2 << false << 2 << false;
        QTest::newRow("inactive silent") << -1 << false << -1 << false;
    }

    void moduleSearchChangesStatuses()
    {
        QFETCH(int, before);
        QFETCH(bool, found);
        QFETCH(int, after);
        QFETCH(bool, changed);
        test::EngineFixture f;
        const ClientPtr client = f.addClient(kClient, 0, qint16(before));
        f.engine->found_service_module(kClient, found);
        QCOMPARE(client->nStatus(), qint16(after));
        QCOMPARE(f.engine->bClientsChg, changed);
    }

    void moduleSearchIgnoresAnUnknownClient()
    {
        test::EngineFixture f;
        f.engine->found_service_module(QStringLiteral("127.9.9.9"), true);
        QVERIFY(!f.engine->bClientsChg);
    }

    // ---- the domain's computers ----

    // The names of a list file are all listed; the list is complete only
    // once the file has settled: one changed within the last seconds may be
    // its writer's first part. (A file that stayed as it was during its
    // read was complete however new.)
    void fileProviderReadsOneNameALine_data()
    {
        QTest::addColumn<int>("writtenSecondsAgo"); // 0: as written now
        QTest::addColumn<bool>("complete");
        QTest::newRow("settled an hour ago") << 3600 << true;
        QTest::newRow("settled 10 s ago") << 10 << true;
        QTest::newRow("written just now") << 0 << false;
        QTest::newRow("dated an hour ahead of the clock") << -3600 << false;
    }
    void fileProviderReadsOneNameALine()
    {
        QFETCH(int, writtenSecondsAgo);
        QFETCH(bool, complete);
        const QString path = writeFile(QStringLiteral("domain.txt"), "# the office\r\npc-one\r\n\r\n  pc-two  \nserver\xe9\n");
        if (writtenSecondsAgo != 0) {
            // The file's time is real time, as the provider reads it.
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadWrite));
            QVERIFY(file.setFileTime(QDateTime::currentDateTime().addSecs(-writtenSecondsAgo),
                                     QFileDevice::FileModificationTime));
        }
        platform::FileDomainComputers provider(path);
        QStringList names;
        QString why;
        QVERIFY(provider.list(QStringLiteral("WORKGROUP"), names, why));
        QCOMPARE(names, (QStringList{QStringLiteral("pc-one"), QStringLiteral("pc-two"), QString::fromLatin1("server\xe9")}));
        QCOMPARE(provider.complete(), complete);

        platform::FileDomainComputers missing(test::tempRoot() + QStringLiteral("/no-such-list.txt"));
        QVERIFY(!missing.list(QStringLiteral("WORKGROUP"), names, why));
        QVERIFY2(why.contains(QStringLiteral("no-such-list.txt")), qPrintable(why));
        QVERIFY(names.isEmpty());
    }

    // A list file that is a pipe: read until its writer closes it, within
    // the provider's time, and never complete (its writer may have closed it
    // anywhere); one that nobody writes fails at that time. (The open of the
    // pipe waited for a writer for ever; a pipe's list counted as complete.)
    void fileProviderReadsAPipeWithinItsTime_data()
    {
        QTest::addColumn<bool>("written");
        QTest::newRow("written") << true;
        QTest::newRow("nobody writes") << false;
    }
    void fileProviderReadsAPipeWithinItsTime()
    {
        QFETCH(bool, written);
        const QString path = test::tempRoot() + QStringLiteral("/domain-pipe");
        QFile::remove(path);
        QVERIFY(::mkfifo(QFile::encodeName(path).constData(), 0600) == 0);
        // The writer comes once the reader has the pipe open, in two pieces.
        std::thread writer([path, written] {
            if (!written)
                return;
            int fd = -1;
            const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            while ((fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_NONBLOCK)) < 0
                   && std::chrono::steady_clock::now() < giveUp)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            if (fd < 0)
                return;
            (void)::write(fd, "pc-one\n", 7);
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            (void)::write(fd, "pc-two\n", 7);
            ::close(fd);
        });
        platform::FileDomainComputers provider(path, 1500);
        QStringList names;
        QString why;
        QElapsedTimer took;
        took.start();
        const bool listed = provider.list(QStringLiteral("WORKGROUP"), names, why);
        writer.join();
        if (written) {
            QVERIFY2(listed, qPrintable(why));
            QCOMPARE(names, (QStringList{QStringLiteral("pc-one"), QStringLiteral("pc-two")}));
            QVERIFY(!provider.complete());
        } else {
            QVERIFY(!listed);
            QVERIFY(names.isEmpty());
            QCOMPARE(why, path + QStringLiteral(": no end of the list within 1500 ms"));
            QVERIFY2(took.elapsed() >= 1400 && took.elapsed() < 10000, qPrintable(QString::number(took.elapsed())));
        }
        QFile::remove(path);
    }

    void fileProviderTakesItsFileFromTheSetting()
    {
        QCOMPARE(engine::domainListFile(), platform::programFolder() + QStringLiteral("/domainlist.txt"));
        SaveSetting(data::gProgramTitle, QStringLiteral("Settings"), QStringLiteral("DomainListFile"), QStringLiteral("lists\\office.txt"));
        QCOMPARE(engine::domainListFile(), platform::programFolder() + QStringLiteral("/lists/office.txt"));
        const QString path = writeFile(QStringLiteral("office.txt"), "pc-one\n");
        SaveSetting(data::gProgramTitle, QStringLiteral("Settings"), QStringLiteral("DomainListFile"), path);
        QStringList names;
        QString why;
        QVERIFY(engine::domainComputers().list(QString(), names, why));
        QCOMPARE(names, QStringList{QStringLiteral("pc-one")});
        DeleteSetting(data::gProgramTitle, QStringLiteral("Settings"), QStringLiteral("DomainListFile"));
    }

    // Listings asked for while one runs: those of its domain share its
    // answer, one of another domain waits for it and runs after it; the
    // provider is asked by one listing at a time, and once for each domain.
    // A listing asked for after the answer asks again. (Each listing asked
    // on a worker of its own, one after the other.)
    void listingsAskedMeanwhileShareOneWorker()
    {
        const QString hosts = writeFile(QStringLiteral("hosts"), "127.0.0.3 pc-one\n");
        qputenv("RALLION_HOSTS_FILE", hosts.toLocal8Bit());
        GatedDomain domain;
        engine::setDomainComputers(&domain);
        QList<DomainListing> office;
        QList<DomainListing> other;
        auto job = [](const QString& name, QList<DomainListing>& answers) {
            return std::make_unique<DomainListingJob>(name, [&answers](const DomainListing& l) { answers << l; });
        };
        auto first = job(QStringLiteral("OFFICE"), office);
        QTRY_COMPARE(domain.calls.load(), 1);
        auto second = job(QStringLiteral("OFFICE"), office);
        auto third = job(QStringLiteral("OFFICE"), office);
        auto elsewhere = job(QStringLiteral("OTHER"), other);
        // One more that waits here, while its events run: they let the
        // listing go.
        QTimer::singleShot(0, [&domain] { domain.open = true; });
        const DomainListing waited = listDomainComputers(QStringLiteral("OFFICE"));
        office << waited;
        QTRY_COMPARE(office.size(), 4);
        QTRY_COMPARE(other.size(), 1);
        QCOMPARE(domain.calls.load(), 2);
        QCOMPARE(domain.mostRunning.load(), 1);
        QCOMPARE(domain.askedDomains, (QStringList{QStringLiteral("OFFICE"), QStringLiteral("OTHER")}));
        for (const DomainListing& l : std::as_const(office)) {
            QVERIFY(l.ok);
            QCOMPARE(l.computers.size(), 2);
            QCOMPARE(l.computers[0].name, QStringLiteral("pc-one"));
            QCOMPARE(l.computers[0].address, QStringLiteral("127.0.0.3"));
            QCOMPARE(l.computers[1].name, QStringLiteral("office"));
        }
        QVERIFY(other[0].ok);
        QCOMPARE(other[0].computers[1].name, QStringLiteral("other"));
        const DomainListing again = listDomainComputers(QStringLiteral("OFFICE"));
        QVERIFY(again.ok);
        QCOMPARE(domain.calls.load(), 3);
        engine::setDomainComputers(nullptr);
        qunsetenv("RALLION_HOSTS_FILE");
    }

    // Listings asked for one after another, each as soon as the one before
    // has answered: the provider's threads are one worker at most at any
    // moment, also while the worker of the answered listing ends. (The next
    // listing started its worker beside the one that had just answered and
    // was still ending.) A worker is counted from its first listing until
    // its thread has done everything of its own: the kernel's count of the
    // process's threads still holds a thread for a moment after its join
    // has returned, and cannot tell.
    void listingsOneAfterAnotherNeverRunTwoWorkers()
    {
        const QString hosts = writeFile(QStringLiteral("hosts"), "127.0.0.3 pc-one\n");
        qputenv("RALLION_HOSTS_FILE", hosts.toLocal8Bit());
        WorkerCountingDomain domain;
        domain.names = {QStringLiteral("pc-one")};
        engine::setDomainComputers(&domain);
        WorkerPresence::live = 0;
        WorkerPresence::most = 0;
        int listed = 0;
        for (int i = 0; i < 100; ++i)
            listed += listDomainComputers(QStringLiteral("OFFICE")).ok ? 1 : 0;
        engine::setDomainComputers(nullptr);
        qunsetenv("RALLION_HOSTS_FILE");
        QCOMPARE(listed, 100);
        QCOMPARE(domain.askedDomains.size(), 100);
        QCOMPARE(WorkerPresence::most.load(), 1);
    }

    // A listing whose names take longer to resolve than its deadline: it
    // ends there, with the computers resolved by then in order, as a
    // listing cut short, and its answer comes before the one who waits
    // gives up. (The names were resolved without end; the wait gave up
    // at 15 s and the listing failed.)
    void aListingEndsByItsDeadlineWithTheNamesResolvedByThen()
    {
        // Each name is looked up in a long hosts file: a few dozen a second.
        QByteArray hostsText = "127.0.0.5 pc-first\n";
        for (int i = 0; i < 2000; ++i)
            hostsText += "127.1." + QByteArray::number(i / 250) + '.' + QByteArray::number(i % 250 + 1) + " host"
                         + QByteArray::number(i) + '\n';
        const QString hosts = writeFile(QStringLiteral("hosts"), hostsText);
        qputenv("RALLION_HOSTS_FILE", hosts.toLocal8Bit());
        test::RecordingDomain domain;
        domain.names << QStringLiteral("pc-first");
        for (int i = 0; i < 20000; ++i)
            domain.names << QStringLiteral("pc-%1").arg(i);
        engine::setDomainComputers(&domain);
        QElapsedTimer took;
        took.start();
        const DomainListing listing = listDomainComputers(QStringLiteral("OFFICE"));
        const qint64 tookMs = took.elapsed();
        engine::setDomainComputers(nullptr);
        qunsetenv("RALLION_HOSTS_FILE");
        QVERIFY2(listing.ok, qPrintable(listing.why));
        QVERIFY(!listing.complete);
        QVERIFY2(listing.computers.size() >= 1 && listing.computers.size() < domain.names.size(),
                 qPrintable(QString::number(listing.computers.size())));
        QCOMPARE(listing.computers[0].name, QStringLiteral("pc-first"));
        QCOMPARE(listing.computers[0].address, QStringLiteral("127.0.0.5"));
        for (qsizetype i = 1; i < listing.computers.size(); ++i)
            QCOMPARE(listing.computers[i].name, domain.names[i]);
        QVERIFY2(listing.why.endsWith(QStringLiteral(" names not resolved within 14 s")), qPrintable(listing.why));
        QVERIFY2(tookMs >= kListingWorkMsec - 100 && tookMs < kListingDeadlineMsec, qPrintable(QString::number(tookMs)));
    }

    void computerIsFoundByItsAddress()
    {
        const QString hosts = writeFile(QStringLiteral("hosts"), "127.0.0.3 pc-one\n127.0.0.4 pc-two\n127.0.0.4 pc-twin\n");
        qputenv("RALLION_HOSTS_FILE", hosts.toLocal8Bit());
        test::RecordingDomain domain;
        domain.names = {QStringLiteral("unknown-pc"), QStringLiteral("pc-one"), QStringLiteral("pc-two"), QStringLiteral("pc-twin")};
        engine::setDomainComputers(&domain);
        test::EngineFixture f;
        QCOMPARE(f.view.enum_computername_wIP(QStringLiteral("WORKGROUP"), QStringLiteral("127.0.0.4")), QStringLiteral("pc-two"));
        QCOMPARE(domain.askedDomains, QStringList{QStringLiteral("WORKGROUP")});
        QCOMPARE(enum_computername_wIP(QStringLiteral("WORKGROUP"), QStringLiteral("127.0.0.9")), QString());
        // A name that does not resolve gives "0": that is no address to find.
        QCOMPARE(enum_computername_wIP(QStringLiteral("WORKGROUP"), QStringLiteral("0")), QString());
        domain.fails = true;
        test::TraceCapture trace;
        QCOMPARE(enum_computername_wIP(QStringLiteral("WORKGROUP"), QStringLiteral("127.0.0.3")), QString());
        QVERIFY(trace.lines().contains(QStringLiteral(
            "enum_computername_wIP: cannot list the computers of domain WORKGROUP: the browse service is not running")));
        qunsetenv("RALLION_HOSTS_FILE");
    }
};

RLN_TEST_MAIN(TestTreeIcons)
#include "tst_treeicons.moc"
