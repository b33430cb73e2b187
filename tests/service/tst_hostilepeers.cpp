// RLNsrvc against hostile peers on loopback, as real processes: datagrams
// forged between two of our own UDP listeners (each must not answer the
// other's reply), and floods of connections from one address while a
// console at another asks for the time. Each row checks the peer's effect
// through what the listeners wrote, how a real request is answered, and
// what the listeners cost once the peer has stopped: their processor time
// comes to rest and their memory stays bounded.
#include "data/recordfile.h"
#include "engine/logbudget.h"
#include "support/connectionflood.h"
#include "support/moduleprogram.h"
#include "support/processuse.h"
#include "support/spoofedudp.h"
#include "support/testmain.h"
#include "support/wait.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>
#include <QUdpSocket>
#include <algorithm>
#include <arpa/inet.h>
#include <csignal>
#include <deque>
#include <fcntl.h>
#include <memory>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace rln;
using test::ConnectionFlood;

namespace {

// A request to 127.0.0.<host>:port from 127.0.0.1 and its reply (empty when
// none came in time).
QByteArray udpAsk(int host, quint16 port, const QByteArray& request, int waitMs = 5000)
{
    QUdpSocket s;
    if (!s.bind(QHostAddress(QStringLiteral("127.0.0.1")), 0))
        return {};
    s.writeDatagram(request, QHostAddress(test::loopback(host)), port);
    if (!test::runUntil([&] { return s.hasPendingDatagrams(); }, waitMs))
        return {};
    QByteArray reply(int(s.pendingDatagramSize()), '\0');
    s.readDatagram(reply.data(), reply.size());
    return reply;
}

// The simulated clock's offset from the real one that puts it where a Time
// value (seconds since 1900) holds "+" in its second byte: a module that
// answers any datagram with a "+" in it answers such a value.
qint64 plusInTimeValueOffsetMs()
{
    constexpr qint64 kUnixFrom1900 = 2208988800;
    const qint64 target = (qint64(0xED2B8000) - kUnixFrom1900) * 1000;
    return target - QDateTime::currentMSecsSinceEpoch();
}

// Empty when a console at 127.0.0.1 that sends "T+" sendAfterMs after its
// connect to the module at 127.0.0.2 is answered, five times in a row,
// while the flood goes on; else what it got.
QString consoleAnswered(quint16 port, int sendAfterMs, const ConnectionFlood& flood)
{
    for (int i = 0; i < 5; ++i) {
        QTcpSocket console;
        console.bind(QHostAddress(QStringLiteral("127.0.0.1")), 0);
        console.connectToHost(QHostAddress(test::loopback(2)), port);
        if (!console.waitForConnected(5000))
            return QStringLiteral("request %1: no connection").arg(i);
        QTimer::singleShot(sendAfterMs, &console, [&console] { console.write("T+"); });
        QByteArray reply;
        test::runUntil([&] {
            reply += console.readAll();
            return reply.startsWith("OK-T ") || console.state() != QAbstractSocket::ConnectedState;
        }, 10000);
        reply += console.readAll();
        if (!reply.startsWith("OK-T "))
            return QStringLiteral("request %1 got \"%2\" while %3 connections came")
                .arg(i)
                .arg(QString::fromLatin1(reply))
                .arg(flood.opened());
    }
    return QString();
}

// Empty when the program, after a hostile peer has stopped, comes to rest
// (its processor time stops growing) and its peak memory stayed within the
// bound of its memory before the peer came; else what it costs.
QString costAfterPeer(const test::ServiceProgram& program, const test::ProcessUse& before)
{
    if (!before.valid())
        return program.name() + QStringLiteral(": no reading of its use before the peer");
    int busy = 0;
    if (!test::settlesToIdle(program.pid(), 60000, &busy))
        return program.name() + QStringLiteral(" stays busy after the peer: ") + QString::number(busy)
            + QStringLiteral("% of a processor");
    const test::ProcessUse after = test::processUse(program.pid());
    if (!after.valid() || after.hwmKb > test::memoryBoundKb(before))
        return program.name() + QStringLiteral(" grew from %1 kB to a peak of %2 kB").arg(before.rssKb).arg(after.hwmKb);
    return QString();
}

// A module at 127.0.0.2 bound to `bound` connections, flooded by connections
// of `shape` from 127.0.0.<from> (0: from many addresses) until `past` came:
// empty when a console at 127.0.0.1 that sends "T+" sendAfterMs after its
// connect is answered each time meanwhile, room was made from the flood's
// connections alone, and the module comes to rest once the flood ended;
// else what failed.
QString consoleHeardPastTheBound(int bound, int from, const ConnectionFlood::Shape& shape, int past, int sendAfterMs)
{
    const quint16 port = test::commonModulePort({2});
    if (port == 0)
        return QStringLiteral("no port");
    test::ServiceProgram module(QStringLiteral("module"), 2);
    if (!module.launch("[Settings]\r\nServiceRole=module\r\nListenerMaxConnections=" + QByteArray::number(bound) + "\r\n",
                       QStringLiteral("\"ServerPort\",\"%1\"\r\n").arg(port).toLatin1(), 0)
        || !test::runUntil([&] { return module.listening(); }, 20000))
        return QStringLiteral("the module does not listen");
    if (!module.trace().contains(QStringLiteral("ListenerMaxConnections: %1").arg(bound)))
        return module.trace();
    const test::ProcessUse before = test::processUse(module.pid());
    auto floodHolder = std::make_unique<ConnectionFlood>(from, 2, port, shape);
    ConnectionFlood& flood = *floodHolder;
    // Past the bound: the module makes room from now on.
    if (!test::runUntil([&] { return flood.opened() > past; }, 60000))
        return QStringLiteral("the flood does not come");
    const QString failed = consoleAnswered(port, sendAfterMs, flood);
    if (!failed.isEmpty())
        return failed;
    const QString trace = module.trace();
    if (!trace.contains(QStringLiteral(" silent longest, closed to make room")))
        return QStringLiteral("no room was made");
    if (trace.contains(QStringLiteral("127.0.0.1 silent longest")))
        return QStringLiteral("the console made room");
    floodHolder.reset();
    return costAfterPeer(module, before);
}

// Lets this process open n descriptors (within its hard limit); false when
// it may not.
bool allowDescriptors(int n)
{
    rlimit files{};
    if (::getrlimit(RLIMIT_NOFILE, &files) != 0)
        return false;
    if (files.rlim_cur < rlim_t(n)) {
        files.rlim_cur = std::min<rlim_t>(files.rlim_max, rlim_t(n));
        ::setrlimit(RLIMIT_NOFILE, &files);
    }
    return files.rlim_cur >= rlim_t(n);
}

// Modules at 127.0.0.10, .11, ... (one heartbeat each: one address is
// logged 12 times a minute) that connect to the engine's listener on
// 127.0.0.1, send their heartbeat (up) 10 ms later and close once the
// engine logged it; empty when each of `count` heartbeats reached the
// engine's action log, else which did not.
QString heartbeatsLogged(const test::ServiceProgram& engine, quint16 port, int count, const ConnectionFlood& flood)
{
    for (int i = 0; i < count; ++i) {
        const QString logged = QStringLiteral("\"Heartbeat\",\"OK\",\"%1\"").arg(test::loopback(10 + i));
        QTcpSocket module;
        module.bind(QHostAddress(test::loopback(10 + i)), 0);
        module.connectToHost(QHostAddress(test::loopback(1)), port);
        if (!module.waitForConnected(5000))
            return QStringLiteral("heartbeat %1: no connection").arg(i);
        QTimer::singleShot(10, &module, [&module] { module.write("H+U 00-0C-29-11-22-33"); });
        if (!test::runUntil([&] { return engine.text(QStringLiteral("EventLog.txt")).contains(logged); }, 10000))
            return QStringLiteral("heartbeat %1 was not logged while %2 connections came").arg(i).arg(flood.opened());
        module.disconnectFromHost();
    }
    return QString();
}

// The engine role on 127.0.0.1 in the setting mode given, clients keyed by
// address (keyType 0) or by name: one client, "pc-a" at 127.0.0.2 with its
// MAC address, the current function on it alone; names from a hosts file
// of its own, the domain's computers from its list file ("pc-new" at
// 127.0.0.7); failed connections in the event log too. False when it does
// not come to listen.
bool launchEngineWithOneClient(test::ServiceProgram& engine, quint16 port, int settingMode, int keyType)
{
    const QString folder = test::tempRoot() + QStringLiteral("/engine-1/program");
    const QString hosts = test::tempRoot() + QStringLiteral("/engine-hosts");
    test::ServiceProgram::write(hosts, "127.0.0.2 pc-a\n127.0.0.7 pc-new\n");
    engine.setEnvironment(QStringLiteral("RALLION_HOSTS_FILE"), hosts);
    const QString key = keyType == 0 ? QStringLiteral("127.0.0.2") : QStringLiteral("pc-a");
    const QByteArray store = test::engineStore(settingMode, port, folder,
                                               {QStringLiteral("LoggingConnFailOn=True"), QStringLiteral("DomainName=OFFICE")})
                                 .replace("ClientKeyType=0", "ClientKeyType=" + QByteArray::number(keyType))
                                 .replace("ClientStart=<all>", "ClientStart=" + key.toLatin1());
    const QByteArray clients = recordLine({recordInt(1), recordInt(1), recordInt(0), recordText(QStringLiteral("pc-a")),
                                           recordText(QStringLiteral("127.0.0.2")), recordText(QStringLiteral("00-0C-29-11-22-33")),
                                           recordText(QString()), recordSingle(0.0f), recordDate(Date()), recordInt(1),
                                           recordDate(Date())})
                                   .toLatin1();
    return engine.launch(store, QByteArray(), 0,
                         {{QStringLiteral("clientlist.txt"), clients}, {QStringLiteral("domainlist.txt"), "pc-new\r\n"}})
        && test::runUntil([&] { return engine.listening(); }, 20000);
}

// Connections of modules to the engine on 127.0.0.1, each sending its text
// once and kept open (the engine never answers).
struct HeartbeatSenders {
    explicit HeartbeatSenders(quint16 listenerPort) : port(listenerPort) {}
    quint16 port = 0;
    std::deque<std::unique_ptr<QTcpSocket>> open;
    void send(int from, const QByteArray& text)
    {
        auto s = std::make_unique<QTcpSocket>();
        s->bind(QHostAddress(test::loopback(from)), 0);
        s->connectToHost(QHostAddress(test::loopback(1)), port);
        if (s->waitForConnected(5000)) {
            s->write(text);
            s->flush();
        }
        open.push_back(std::move(s));
        // The engine keeps each for its idle time at most.
        if (open.size() > 64)
            open.pop_front();
    }
};

} // namespace

class TestHostilePeers : public QObject {
    Q_OBJECT

private slots:
    void init() { test::resetState(); }

    // ---- UDP listeners answering each other ----

    // One datagram forged from listener A to listener B, both ours on the
    // same port: B answers it (it is a request), A must not answer B's
    // reply. A loop makes thousands of replies within the wait; sound
    // listeners make one.
    void forgedDatagramStartsNoLoop_data()
    {
        QTest::addColumn<QString>("roleA");
        QTest::addColumn<QString>("sentA");
        QTest::addColumn<QByteArray>("requestA");
        QTest::newRow("two Time servers") << "timeserver" << "SERVER Sent Time time:" << QByteArray();
        QTest::newRow("module and Time server") << "module" << "<SVC MOD: Data Arrival from server" << QByteArray("T+");
    }
    void forgedDatagramStartsNoLoop()
    {
        QFETCH(QString, roleA);
        QFETCH(QString, sentA);
        QFETCH(QByteArray, requestA);
        const quint16 port = test::commonModulePort({2, 3});
        QVERIFY(port != 0);
        const QByteArray firstRun = QStringLiteral("\"ServerPort\",\"%1\"\r\n\"ClientFormat\",\"4\"\r\n").arg(port).toLatin1();
        test::ServiceProgram a(QStringLiteral("a"), 2), b(QStringLiteral("b"), 3);
        QVERIFY(a.launch("[Settings]\r\nServiceRole=" + roleA.toLatin1() + "\r\n", firstRun, 0));
        // B's Time value holds a "+", which the module's old rule read as a request.
        QVERIFY(b.launch("[Settings]\r\nServiceRole=timeserver\r\n", firstRun, plusInTimeValueOffsetMs()));
        QVERIFY(test::runUntil([&] { return a.listening() && b.listening(); }, 20000));
        const test::ProcessUse beforeA = test::processUse(a.pid());
        const test::ProcessUse beforeB = test::processUse(b.pid());

        QString why;
        if (!test::sendSpoofedUdp(a.name(), port, b.name(), port, QByteArray(), &why))
            QSKIP(qPrintable(why));
        // B answered the forged request; then both come to rest.
        QVERIFY(test::runUntil([&] { return b.trace().contains(QStringLiteral("SERVER Sent Time time:")); }, 20000));
        QString cost = costAfterPeer(a, beforeA);
        QVERIFY2(cost.isEmpty(), qPrintable(cost));
        cost = costAfterPeer(b, beforeB);
        QVERIFY2(cost.isEmpty(), qPrintable(cost));
        // A got B's reply and let it be.
        QVERIFY2(test::runUntil([&] { return a.trace().contains(QStringLiteral("Datagram from ") + b.name() + QLatin1Char(':')
                                                                 + QString::number(port) + QStringLiteral(" is no request: not answered")); },
                                20000),
                 qPrintable(QStringLiteral("replies sent by A: ") + QString::number(a.trace().count(sentA))));
        // Both still answer a real request.
        QVERIFY(!udpAsk(2, port, requestA).isEmpty());
        QCOMPARE(udpAsk(3, port, QByteArray()).size(), 4);
        // B answered the forged request and the real one, A only the real one.
        QTRY_COMPARE_WITH_TIMEOUT(b.trace().count(QStringLiteral("SERVER Sent Time time:")), 2, 10000);
        QCOMPARE(a.trace().count(sentA), 1);
    }

    // ---- the module's connections under their cap ----

    // A flood of connections from one address that never send anything
    // fills the cap of connections; a console at another address that sends
    // "T+" 100 ms after its connect is still answered each time.
    void floodFromOneAddressStarvesNoConsole()
    {
        const quint16 port = test::commonModulePort({2});
        QVERIFY(port != 0);
        test::ModuleProgram module(2, 0);
        QVERIFY(module.start(port));
        QVERIFY(test::runUntil([&] { return module.listening(); }, 20000));
        const test::ProcessUse before = test::processUse(module.pid());
        auto floodHolder = std::make_unique<ConnectionFlood>(5, 2, port);
        ConnectionFlood& flood = *floodHolder;
        QVERIFY(test::runUntil([&] { return flood.opened() > 300; }, 20000));
        const QString failed = consoleAnswered(port, 100, flood);
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
        // The flood ends (its connections closed): the module comes to rest.
        floodHolder.reset();
        const QString cost = costAfterPeer(module, before);
        QVERIFY2(cost.isEmpty(), qPrintable(cost));
    }

    // Silent connections from many addresses, 1,000 a second, each address
    // holding one: past the module's bound of connections they make room
    // among themselves, and a console that sends "T+" 800 ms after its
    // connect is answered each time. (Taking room from the address that
    // holds the most, with every address holding one, closed the console's
    // connection within 64 ms.) The bound is 2,000 here, so that the flood
    // passes it with the descriptors a test may have.
    void floodFromManyAddressesStarvesNoConsole()
    {
        constexpr int kBound = 2000;
        constexpr int kFloodHeld = 3000;
        if (!allowDescriptors(kFloodHeld + 512))
            QSKIP("the flood holds 3,000 connections: this process may not open that many descriptors");
        ConnectionFlood::Shape silent;
        silent.held = kFloodHeld;
        const QString failed = consoleHeardPastTheBound(kBound, 0, silent, kBound + 500, 800);
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
    }

    // Connections from one address that each send "x" every 100 ms and
    // never a whole request, held past the module's bound: a console that
    // waits 200 ms before its "T+" is answered each time. (When every byte
    // counted as speech, the quiet console was the connection silent
    // longest within 100 ms and was closed to make room.) The bound is twice
    // what comes in a second, so that a console has two seconds to speak.
    void trickleStarvesNoConsole_data()
    {
        QTest::addColumn<int>("perSecond");
        QTest::newRow("150 a second") << 150;
        QTest::newRow("450 a second") << 450;
    }
    void trickleStarvesNoConsole()
    {
        QFETCH(int, perSecond);
        const int bound = 2 * perSecond;
        ConnectionFlood::Shape trickle;
        trickle.perSecond = perSecond;
        trickle.keepMs = 3000;
        trickle.held = 3 * perSecond + 100;
        trickle.trickleMs = 100;
        trickle.catchUp = 8;
        if (!allowDescriptors(trickle.held + 512))
            QSKIP("the trickle holds its connections: this process may not open that many descriptors");
        // Past the bound (the trickle holds three seconds of connections).
        const QString failed = consoleHeardPastTheBound(bound, 5, trickle, bound + perSecond / 2, 200);
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
    }

    // ---- the engine's heartbeat listener under a flood ----

    // Silent connections from one address while modules send their
    // heartbeats one after the other: each heartbeat, sent 10 ms after its
    // connect, reaches the engine's action log. (When each new connection let the one before it
    // go, a flood of 100 a second lost most heartbeats.)
    void heartbeatsAreTakenUnderAFlood_data()
    {
        QTest::addColumn<int>("perSecond");
        QTest::newRow("100 a second") << 100;
        QTest::newRow("1,000 a second") << 1000;
    }
    void heartbeatsAreTakenUnderAFlood()
    {
        QFETCH(int, perSecond);
        const quint16 port = test::commonModulePort({1, 2});
        QVERIFY(port != 0);
        test::ServiceProgram engine(QStringLiteral("engine"), 1);
        const QString folder = test::tempRoot() + QStringLiteral("/engine-1/program");
        // Manual: no runs, only the heartbeats.
        QVERIFY(engine.launch(test::engineStore(2, port, folder), QByteArray(), 0));
        QVERIFY2(test::runUntil([&] { return engine.listening(); }, 20000), qPrintable(engine.trace()));
        const test::ProcessUse before = test::processUse(engine.pid());
        ConnectionFlood::Shape silent;
        silent.perSecond = perSecond;
        auto floodHolder = std::make_unique<ConnectionFlood>(5, 1, port, silent);
        ConnectionFlood& flood = *floodHolder;
        QVERIFY(test::runUntil([&] { return flood.opened() > perSecond / 2; }, 20000));
        const QString failed = heartbeatsLogged(engine, port, 20, flood);
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
        floodHolder.reset();
        const QString cost = costAfterPeer(engine, before);
        QVERIFY2(cost.isEmpty(), qPrintable(cost));
    }

    // ---- heartbeats hold nobody up ----

    // The engine keyed by name, its Periodic mode checking pc-a's time each
    // second: while a sender that no client matches sends a lone "H" every
    // second and another a valid heartbeat, pc-a's heartbeats (every 1.5 s)
    // are all logged, its time checks go on at their pace, and a new
    // module's heartbeat is found among the domain's computers and added.
    // The lone "H" is recorded as a heartbeat from its address, not as the
    // current function. (Each heartbeat from a sender that matched no
    // client searched the domain for 2.5 s while the listener served nothing
    // else: 3 of 10 heartbeats were logged and the time checks stopped for
    // 26 s; the "H" was logged "Check time","Failed".)
    void unknownSendersHoldUpNoKnownClient()
    {
        const quint16 port = test::commonModulePort({1, 2});
        QVERIFY(port != 0);
        test::ModuleProgram module(2, 0);
        QVERIFY(module.start(port));
        QVERIFY(test::runUntil([&] { return module.listening(); }, 20000));
        test::ServiceProgram engine(QStringLiteral("engine"), 1);
        QVERIFY2(launchEngineWithOneClient(engine, port, 3, 1), qPrintable(engine.trace()));
        // Checked a first time: the Periodic mode runs.
        auto checks = [&] { return engine.text(QStringLiteral("logfile.txt")).count(QStringLiteral("pc-a")); };
        QVERIFY2(test::runUntil([&] { return checks() >= 1; }, 20000), qPrintable(engine.trace()));

        HeartbeatSenders senders(port);
        const QString known = QStringLiteral("\"Heartbeat\",\"OK\",\"pc-a\"");
        const QString added = QStringLiteral("\"Heartbeat\",\"OK\",\"pc-new\"");
        QTimer strays;
        strays.callOnTimeout([&] { senders.send(5, "H"); });
        QTimer strangers;
        strangers.callOnTimeout([&] { senders.send(6, "H+U 00-0C-29-AA-BB-CC"); });
        int sent = 0;
        QTimer beats;
        beats.callOnTimeout([&] {
            if (sent < 10)
                senders.send(2, "H+U 00-0C-29-11-22-33");
            if (sent == 5)
                senders.send(7, "H+U 00-0C-29-77-77-77");
            ++sent;
        });
        strays.start(1000);
        strangers.start(1000);
        beats.start(1500);
        // When each time check reached the log, and the longest time between two.
        QElapsedTimer took;
        took.start();
        QList<qint64> checkedAt;
        int seen = checks();
        test::runUntil([&] {
            if (const int now = checks(); now > seen) {
                checkedAt << took.elapsed();
                seen = now;
            }
            const QString actions = engine.text(QStringLiteral("EventLog.txt"));
            return actions.count(known) == 10 && actions.contains(added);
        }, 60000);
        strays.stop();
        strangers.stop();
        beats.stop();
        const QString actions = engine.text(QStringLiteral("EventLog.txt"));
        QVERIFY2(actions.count(known) == 10,
                 qPrintable(QStringLiteral("%1 of 10 heartbeats logged in %2 ms").arg(actions.count(known)).arg(took.elapsed())));
        QVERIFY2(actions.contains(added), qPrintable(actions));
        QVERIFY2(checkedAt.size() >= 5, qPrintable(QString::number(checkedAt.size())));
        qint64 longest = checkedAt.first();
        for (qsizetype i = 1; i < checkedAt.size(); ++i)
            longest = std::max(longest, checkedAt[i] - checkedAt[i - 1]);
        QVERIFY2(longest <= 6000, qPrintable(QStringLiteral("%1 ms between two time checks").arg(longest)));
        // The lone "H": a heartbeat that failed, from its address.
        QVERIFY2(actions.contains(QStringLiteral("\"Heartbeat\",\"Failed\",\"127.0.0.5\",\"\"")), qPrintable(actions));
        QVERIFY2(!actions.contains(QStringLiteral("\"Check time\",\"Failed\"")), qPrintable(actions));
        const QString events = engine.text(QStringLiteral("evntfile.txt"));
        QVERIFY2(events.contains(QStringLiteral("Heartbeat from 127.0.0.5 could not be read.")), qPrintable(events));
        QVERIFY2(!events.contains(QStringLiteral("Connection with  failed.")), qPrintable(events));
        // The new module is in the client list the engine leaves.
        engine.stop();
        QVERIFY2(engine.text(QStringLiteral("clientlist.txt")).contains(QStringLiteral("\"pc-new\"")),
                 qPrintable(engine.text(QStringLiteral("clientlist.txt"))));
    }

    // Keyed by name, the domain's list file is a pipe that nobody writes: a
    // stranger's heartbeat is searched for and done with at the end of its
    // tries, and the service then stops at once, while the listing still
    // waits for the pipe. (The listing blocked in opening the pipe: the
    // search never ended, and the stopping service waited for it for ever.)
    void aListingThatNeverEndsHoldsUpNoStop()
    {
        const quint16 port = test::commonModulePort({1, 8});
        QVERIFY(port != 0);
        test::ServiceProgram engine(QStringLiteral("engine"), 1);
        QVERIFY2(launchEngineWithOneClient(engine, port, 2, 1), qPrintable(engine.trace()));
        const QString list = engine.programFile(QStringLiteral("domainlist.txt"));
        QVERIFY(QFile::remove(list));
        QVERIFY(::mkfifo(QFile::encodeName(list).constData(), 0600) == 0);
        HeartbeatSenders senders(port);
        senders.send(8, "H+U 00-0C-29-88-88-88");
        QVERIFY2(test::runUntil([&] {
                     return engine.trace().contains(QStringLiteral("Heartbeat from 127.0.0.8: no client name found"));
                 }, 15000),
                 qPrintable(engine.trace().right(2000)));
        // The listing waits for the pipe for its own ten seconds.
        QVERIFY(!engine.trace().contains(QStringLiteral("no end of the list within")));
        QElapsedTimer stopping;
        stopping.start();
        QVERIFY(::kill(pid_t(engine.pid()), SIGTERM) == 0);
        QCOMPARE(engine.waitForEnd(5000), 0);
        QVERIFY2(stopping.elapsed() < 5000, qPrintable(QString::number(stopping.elapsed())));
    }

    // Keyed by name, the domain's list file holds 16 MiB of names that
    // resolve nowhere (1.86 million, under its bound). One stranger's
    // heartbeat: its listing ends by its deadline and the engine comes to
    // rest, having taken the memory of one listing. Then five strangers a
    // second for 35 s: the engine lists with one worker at a time, so it
    // has one thread more than before at most and never the memory of two
    // listings, and it comes to rest once the strangers stop. (Each listing
    // resolved every name, without end, and one that timed out started the
    // next while its worker went on: 6 threads, 1.05 GB, 3 cores busy 45 s
    // after the strangers stopped.)
    void aLargeListPilesUpNoListings()
    {
        const quint16 port = test::commonModulePort({1});
        QVERIFY(port != 0);
        test::ServiceProgram engine(QStringLiteral("engine"), 1);
        // A sanitizer's build keeps freed memory aside (256 MB by default)
        // before it reuses it: how much of that a listing fills depends on
        // how many names it tried, so on the load of the machine. Kept
        // small, the peaks are the listings' own.
        engine.setEnvironment(QStringLiteral("ASAN_OPTIONS"),
                              qEnvironmentVariable("ASAN_OPTIONS") + QStringLiteral(":quarantine_size_mb=8"));
        QVERIFY2(launchEngineWithOneClient(engine, port, 2, 1), qPrintable(engine.trace()));
        QByteArray names;
        constexpr qsizetype kListBytes = 16 * 1024 * 1024;
        names.reserve(kListBytes);
        for (int i = 0; names.size() + 9 <= kListBytes; ++i)
            names += 'p' + QByteArray::number(i).rightJustified(7, '0') + '\n';
        test::ServiceProgram::write(engine.programFile(QStringLiteral("domainlist.txt")), names);
        names.clear();
        names.squeeze();
        const test::ProcessUse before = test::processUse(engine.pid());
        QVERIFY(before.valid());
        int mostThreads = before.threads;
        auto look = [&] { mostThreads = std::max(mostThreads, test::processUse(engine.pid()).threads); };
        QTimer watch;
        watch.callOnTimeout(look);
        watch.start(50);
        HeartbeatSenders senders(port);
        int busy = 0;
        auto unnamed = [&](int host) {
            return engine.trace().contains(QStringLiteral("Heartbeat from %1: no client name found").arg(test::loopback(host)));
        };

        senders.send(19, "H+U 00-0C-29-AA-BB-CC");
        QVERIFY2(test::runUntil([&] { return unnamed(19); }, 30000), qPrintable(engine.trace().right(2000)));
        QVERIFY2(test::settlesToIdle(engine.pid(), 60000, &busy),
                 qPrintable(QStringLiteral("%1% of a processor busy after one listing").arg(busy)));
        const test::ProcessUse one = test::processUse(engine.pid());

        int sent = 0;
        QTimer strangers;
        strangers.callOnTimeout([&] {
            senders.send(20 + sent % 100, "H+U 00-0C-29-AA-BB-CC");
            ++sent;
        });
        QElapsedTimer sending;
        sending.start();
        strangers.start(200);
        test::runUntil([&] { return sending.elapsed() >= 35000; }, 60000);
        strangers.stop();
        QVERIFY2(unnamed(20), qPrintable(engine.trace().right(2000)));
        const bool idle = test::settlesToIdle(engine.pid(), 60000, &busy);
        watch.stop();
        look();
        const test::ProcessUse after = test::processUse(engine.pid());
        QVERIFY2(idle, qPrintable(QStringLiteral("%1% of a processor busy after the strangers stopped").arg(busy)));
        QVERIFY2(mostThreads <= before.threads + 1,
                 qPrintable(QStringLiteral("%1 threads, %2 before").arg(mostThreads).arg(before.threads)));
        // Less than two listings at once.
        const qint64 listingKb = one.hwmKb - before.rssKb;
        QVERIFY2(after.hwmKb < one.hwmKb + listingKb,
                 qPrintable(QStringLiteral("a peak of %1 kB, %2 kB before, %3 kB after one listing")
                                .arg(after.hwmKb)
                                .arg(before.rssKb)
                                .arg(one.hwmKb)));
    }

    // One connection sends a valid heartbeat every 0.2 ms: the engine logs it
    // once, reads away the rest and closes the connection once its idle time
    // is up, and a module at another address is logged each time meanwhile;
    // further connections from that address are logged 12 times a minute.
    // (Each heartbeat was an action record and the connection stayed open:
    // 10,537 lines, 569 KB, in 5 s.)
    void repeatedHeartbeatIsLoggedWithinItsBudget()
    {
        const quint16 port = test::commonModulePort({1, 2, 3});
        QVERIFY(port != 0);
        test::ServiceProgram engine(QStringLiteral("engine"), 1);
        QVERIFY2(launchEngineWithOneClient(engine, port, 2, 0), qPrintable(engine.trace()));
        const test::ProcessUse before = test::processUse(engine.pid());
        auto flood = std::make_unique<ConnectionFlood>(2, 1, port, ConnectionFlood::repeating("H+U 00-0C-29-11-22-33"));
        QElapsedTimer sending;
        sending.start();
        const QString repeated = QStringLiteral("\"Heartbeat\",\"OK\",\"127.0.0.2\"");
        const QString other = QStringLiteral("\"Heartbeat\",\"OK\",\"127.0.0.3\"");
        HeartbeatSenders senders(port);
        for (int i = 0; i < 3; ++i) {
            senders.send(3, "H+U 00-0C-29-11-22-44");
            QVERIFY2(test::runUntil([&] { return engine.text(QStringLiteral("EventLog.txt")).count(other) == i + 1; }, 10000),
                     qPrintable(engine.text(QStringLiteral("EventLog.txt"))));
        }
        // Its idle time (5 s) from its heartbeat, then the engine closes it.
        QVERIFY2(test::runUntil([&] { return flood->closedByListener() == 1; }, 30000),
                 qPrintable(engine.trace().right(2000)));
        QVERIFY2(sending.elapsed() >= 4500, qPrintable(QString::number(sending.elapsed())));
        QVERIFY(engine.trace().contains(QStringLiteral("Listener: connection from 127.0.0.2 closed: still open 5000 ms after its heartbeat")));
        QCOMPARE(engine.text(QStringLiteral("EventLog.txt")).count(repeated), 1);
        flood.reset();
        // Twenty connections more from that address, one heartbeat each.
        for (int i = 0; i < 20; ++i)
            senders.send(2, "H+U 00-0C-29-11-22-33");
        senders.send(3, "H+U 00-0C-29-11-22-44");
        QVERIFY(test::runUntil([&] { return engine.text(QStringLiteral("EventLog.txt")).count(other) == 4; }, 10000));
        // The twenty came before the other module's last one.
        QCOMPARE(engine.text(QStringLiteral("EventLog.txt")).count(repeated), SenderLogBudget::kHeartbeatLinesPerMinute);
        const QString cost = costAfterPeer(engine, before);
        QVERIFY2(cost.isEmpty(), qPrintable(cost));
    }

    // A heartbeat's MAC address counts only when whole, and without its line
    // end: a cut address is a heartbeat that cannot be read, and the client
    // list keeps the address it had. (The cut address, or the address with
    // its line end, was saved in the client list.)
    void heartbeatMacIsSavedOnlyWhole_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("record");
        QTest::addColumn<QString>("mac");
        QTest::newRow("cut short") << QByteArray("H+U 00-0C-29") << "\"Heartbeat\",\"Failed\",\"127.0.0.2\""
                                   << "\"00-0C-29-11-22-33\"";
        QTest::newRow("with CR LF") << QByteArray("H+U 00-11-22-33-44-55\r\n") << "\"Heartbeat\",\"OK\",\"127.0.0.2\""
                                    << "\"00-11-22-33-44-55\"";
    }
    void heartbeatMacIsSavedOnlyWhole()
    {
        QFETCH(QByteArray, text);
        QFETCH(QString, record);
        QFETCH(QString, mac);
        const quint16 port = test::commonModulePort({1, 2});
        QVERIFY(port != 0);
        test::ServiceProgram engine(QStringLiteral("engine"), 1);
        QVERIFY2(launchEngineWithOneClient(engine, port, 2, 0), qPrintable(engine.trace()));
        HeartbeatSenders senders(port);
        senders.send(2, text);
        QVERIFY2(test::runUntil([&] { return engine.text(QStringLiteral("EventLog.txt")).contains(record); }, 10000),
                 qPrintable(engine.text(QStringLiteral("EventLog.txt"))));
        // A heartbeat without flags after it: it counts, so the list is saved.
        senders.send(2, "H+");
        QVERIFY(test::runUntil([&] {
            return engine.text(QStringLiteral("EventLog.txt")).contains(QStringLiteral("\"Heartbeat\",\"OK\",\"127.0.0.2\""));
        }, 10000));
        engine.stop();
        const QStringList lines = engine.text(QStringLiteral("clientlist.txt")).split(QStringLiteral("\r\n"));
        QCOMPARE(lines.size(), 2);
        QVERIFY2(lines.first().contains(QStringLiteral(",") + mac + QStringLiteral(",")), qPrintable(lines.first()));
    }

    // Stray bytes on the engine's heartbeat port: 300 connections, each from
    // an address of its own, each sending a lone "H" every millisecond. Each
    // is closed after its one failure; the action and event logs take at
    // most the listener's budget of failure lines a minute; a module's
    // heartbeat is still logged, and the engine comes to rest. (Each "H" was
    // a failure line of its own and no connection was closed: 500 such
    // connections wrote 2.6 MB in 10 s.)
    void strayBytesOnTheHeartbeatPortStayWithinTheLogBudget()
    {
        constexpr int kConnections = 300;
        const quint16 port = test::commonModulePort({1, 2});
        QVERIFY(port != 0);
        test::ServiceProgram engine(QStringLiteral("engine"), 1);
        const QString folder = test::tempRoot() + QStringLiteral("/engine-1/program");
        // Manual: no runs; failed connections logged in the event log too.
        QVERIFY(engine.launch(test::engineStore(2, port, folder, {QStringLiteral("LoggingConnFailOn=True")}), QByteArray(), 0));
        QVERIFY2(test::runUntil([&] { return engine.listening(); }, 20000), qPrintable(engine.trace()));
        const test::ProcessUse before = test::processUse(engine.pid());
        QElapsedTimer took;
        took.start();
        auto floodHolder = std::make_unique<ConnectionFlood>(0, 1, port, ConnectionFlood::everyMillisecond('H', kConnections));
        ConnectionFlood& flood = *floodHolder;
        QVERIFY2(test::runUntil([&] { return flood.closedByListener() == kConnections; }, 120000),
                 qPrintable(QStringLiteral("%1 of %2 connections closed").arg(flood.closedByListener()).arg(flood.opened())));
        // The budget's minutes that the flood may have begun.
        const int most = ListenerLogBudget::kRefusalLinesPerMinute * int(1 + took.elapsed() / LogBudget::kMinuteMs);
        const int actions = engine.text(QStringLiteral("EventLog.txt")).count(QStringLiteral("\"Failed\""));
        QVERIFY2(actions >= 1 && actions <= most, qPrintable(QString::number(actions)));
        const int events = engine.text(QStringLiteral("evntfile.txt")).count(QStringLiteral(" could not be read."));
        QVERIFY2(events == actions, qPrintable(QString::number(events)));
        const QString failed = heartbeatsLogged(engine, port, 1, flood);
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
        floodHolder.reset();
        const QString cost = costAfterPeer(engine, before);
        QVERIFY2(cost.isEmpty(), qPrintable(cost));
    }
};

RLN_TEST_MAIN(TestHostilePeers)
#include "tst_hostilepeers.moc"
