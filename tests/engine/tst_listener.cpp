// The console's listener for heartbeats that client modules send unasked:
// modules on 127.0.0.2 and 127.0.0.3 connect to the listener on 127.0.0.1,
// each on the same port. A heartbeat reaches HeartbeatDone and is never
// answered; it leaves an exchange that runs with another client alone; a
// silent connection is dropped after its time-out.
#include "data/localeprofile.h"
#include "data/settingsstore.h"
#include "engine/domain.h"
#include "engine/lastresults.h"
#include "engine/logbudget.h"
#include "engine/router.h"
#include "enginefixture.h"
#include "support/connectionflood.h"
#include "support/fileutil.h"
#include "support/hostsfile.h"
#include "support/ports.h"
#include "support/recorders.h"
#include "support/recordingmail.h"
#include "support/slapdpeer.h"
#include "support/testmain.h"
#include "support/wait.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTest>
#include <QTimer>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace rln;
using namespace rln::engine;

namespace {

const QString kModule = QStringLiteral("127.0.0.2");
const QString kSilent = QStringLiteral("127.0.0.3");
const QString kNext = QStringLiteral("127.0.0.4");
const QString kMac = QStringLiteral("00-0C-29-11-22-33");

// A port free on 127.0.0.1 (the listener) whose number the fake modules on
// the other addresses take as well.
quint16 commonPort(const QList<test::FakeModule*>& modules, const QList<QHostAddress>& addresses)
{
    const quint16 start = quint16(20000 + QCoreApplication::applicationPid() % 10000);
    for (quint32 i = 0; i < 2000; ++i) {
        const quint16 port = quint16(20000 + (start - 20000 + i * 7) % 12768);
        if (!test::reservePort(port))
            continue;
        QTcpServer probe;
        if (!probe.listen(QHostAddress(QHostAddress::LocalHost), port))
            continue;
        probe.close();
        bool all = true;
        for (int n = 0; n < modules.size() && all; ++n)
            all = modules[n]->listenTcp(addresses[n], port);
        if (all)
            return port;
        for (test::FakeModule* m : modules)
            m->close();
    }
    return 0;
}

// A module's connection to the console's listener, from its own address.
struct ModuleConnection {
    QTcpSocket socket;
    bool open(const QString& from, quint16 port)
    {
        if (!socket.bind(QHostAddress(from), 0))
            return false;
        socket.connectToHost(QHostAddress(QHostAddress::LocalHost), port);
        return socket.waitForConnected(2000);
    }
    void send(const QByteArray& text)
    {
        socket.write(text);
        socket.flush();
    }
    // The listener closed the connection.
    bool dropped() const { return socket.state() == QAbstractSocket::UnconnectedState; }
};

struct Listener {
    std::unique_ptr<test::EngineFixture> f;
    test::FakeModule silent;   // on 127.0.0.3
    test::FakeModule next;     // on 127.0.0.4
    test::FakeModule clock;    // on 127.0.0.2
    quint16 port = 0;
    enum Modules { None, SilentAndNext, TimeOnModule };
    // With modules: a silent one, and one that answers a heartbeat; or the
    // module's own, which answers a time check.
    explicit Listener(bool withModules = false) : Listener(withModules ? SilentAndNext : None) {}
    explicit Listener(Modules modules)
    {
        if (modules == SilentAndNext) {
            silent.script = [](const QByteArray&) { return test::ModuleReply::silent(); };
            next.script = [](const QByteArray&) { return test::ModuleReply::answer("OK-H"); };
            port = commonPort({&silent, &next}, {QHostAddress(kSilent), QHostAddress(kNext)});
        } else if (modules == TimeOnModule) {
            clock.script = [](const QByteArray&) { return test::ModuleReply::answer(test::moduleTimeLine("OK-T ", 0)); };
            port = commonPort({&clock}, {QHostAddress(kModule)});
        } else {
            port = commonPort({}, {});
        }
        f = std::make_unique<test::EngineFixture>(port);
        f->view.clients = &f->engine->myClients();
    }
    ConsoleEngine& engine() { return *f->engine; }
    // A client keyed by its name, at its address, with its tree nodes.
    ClientPtr addNamed(const QString& name, const QString& address, const QString& mac = QString())
    {
        qint32 id = 0;
        bool duplicate = false;
        ClientPtr c = engine().myClients().Add(id, 0, 0, name, address, QString(), 0.0f, Date(), 1, Date(), mac,
                                               duplicate, name);
        f->view.addClientNodes(name);
        return c;
    }
};

// Modules that each open a connection of their own, send their text and
// keep the connection (the listener never answers).
struct Senders {
    explicit Senders(quint16 listenerPort) : port(listenerPort) {}
    quint16 port = 0;
    std::list<std::unique_ptr<ModuleConnection>> open;
    void send(const QString& from, const QByteArray& text)
    {
        auto m = std::make_unique<ModuleConnection>();
        if (m->open(from, port))
            m->send(text);
        open.push_back(std::move(m));
    }
};

// The records of the action log as their fields, without the time.
QList<QStringList> actionRecords()
{
    QList<QStringList> out;
    for (const QByteArray& line : test::readBytes(test::EngineFixture::actionLogPath()).split('\n')) {
        const QList<QByteArray> fields = line.trimmed().split(',');
        if (fields.size() < 5 || !fields[0].startsWith('"'))
            continue;
        QStringList record;
        for (qsizetype i = 1; i < fields.size(); ++i)
            record << QString::fromLatin1(fields[i]).remove(QLatin1Char('"'));
        out << record;
    }
    return out;
}

// How often a text stands in a file.
int countIn(const QString& path, const QString& text)
{
    return QString::fromLatin1(test::readBytes(path)).count(text);
}

void setIdleMsec(const QString& value)
{
    if (value.isEmpty())
        DeleteSetting(data::gProgramTitle, QStringLiteral("Settings"), QStringLiteral("HeartbeatIdleMsec"));
    else
        SaveSetting(data::gProgramTitle, QStringLiteral("Settings"), QStringLiteral("HeartbeatIdleMsec"), value);
}

// Puts a plain file with text in the place of the pipe at path.
bool replacePipe(const QString& path, const QByteArray& text)
{
    const QString plain = path + QStringLiteral(".plain");
    QFile f(plain);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(text) != text.size())
        return false;
    f.close();
    return ::rename(QFile::encodeName(plain).constData(), QFile::encodeName(path).constData()) == 0;
}

// Gives text to the reader of the pipe at path and puts a plain file with
// it in the pipe's place; false while the pipe has no reader.
bool feedPipe(const QString& path, const QByteArray& text)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool written = ::write(fd, text.constData(), size_t(text.size())) == ssize_t(text.size());
    ::close(fd);
    return written && replacePipe(path, text);
}

// The domain's computers a test lists, installed for its life.
struct InstalledDomain {
    test::RecordingDomain domain;
    explicit InstalledDomain(const QStringList& names = {})
    {
        domain.names = names;
        setDomainComputers(&domain);
    }
    ~InstalledDomain() { setDomainComputers(nullptr); }
};

} // namespace

class TestListener : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // The console listens on 127.0.0.1 only; the modules use the other addresses.
        qputenv("RALLION_BIND_ADDRESS", "127.0.0.1");
    }

    void init()
    {
        test::resetState();
        platform::setUserLocaleForTest(QLocale(QStringLiteral("en_US")));
        LocaleProfile::reset();
        setIdleMsec(QString());
    }

    void heartbeatOfAModuleIsReceivedAndNotAnswered()
    {
        Listener l;
        QVERIFY(l.port != 0);
        l.engine().serv_init(l.engine().serverIndex());
        QCOMPARE(l.engine().tcpServer(0)->State(), platform::sck::Listening);

        ModuleConnection m;
        QVERIFY(m.open(kModule, l.port));
        m.send("H+U 00-0C-29-11-22-33");
        QTRY_COMPARE(gLastHeartbeat().sKey(), kModule);
        QCOMPARE(gLastHeartbeat().sIPAddr(), kModule);
        QCOMPARE(gLastHeartbeat().sMACaddr(), kMac);
        // An unknown module is added, up and counted.
        const ClientPtr c = l.engine().myClients().find(kModule);
        QVERIFY(c);
        QCOMPARE(c->sMACaddr(), kMac);
        QCOMPARE(c->nStatus(), qint16(1));
        QCOMPARE(l.engine().serverIndex(), qint16(1));
        // Nothing is answered, and the module closes the connection itself.
        QTest::qWait(200);
        QCOMPARE(m.socket.bytesAvailable(), qint64(0));
        QVERIFY(!m.dropped());
        m.socket.disconnectFromHost();
        QTRY_VERIFY(!l.engine().heartbeatConnection(1));
        QCOMPARE(l.engine().tcpServer(0)->State(), platform::sck::Listening);
    }

    void downMakesAListedClientInactive()
    {
        Listener l;
        QVERIFY(l.port != 0);
        const ClientPtr c = l.f->addClient(kModule);
        l.engine().serv_init(0);
        ModuleConnection m;
        QVERIFY(m.open(kModule, l.port));
        m.send("H+D 00-0C-29-11-22-33");
        QTRY_COMPARE(c->nStatus(), qint16(-1));
        QCOMPARE(l.f->view.image(kModule), QStringLiteral("Computer_Inactive"));
        QCOMPARE(gLastDownHeartbeat().sMACaddr(), kMac);
        // Counted once on arrival and once by the heartbeat.
        QCOMPARE(c->nContactCount(), qint16(2));
    }

    void textThatIsNoHeartbeatIsReadAndIgnored()
    {
        Listener l;
        QVERIFY(l.port != 0);
        const ClientPtr c = l.f->addClient(kModule, 0, 2);
        l.engine().serv_init(0);
        test::TraceCapture trace;
        ModuleConnection m;
        QVERIFY(m.open(kModule, l.port));
        // A control character must not start a line of its own in the trace.
        m.send("OK-H U\r\n00-0C-29-11-22-33");
        QTRY_VERIFY(trace.contains(QStringLiteral("CONSOLE: data from RLN MOD 127.0.0.2: _OK-H U  00-0C-29-11-22-33_")));
        QCOMPARE(c->nStatus(), qint16(2));
        QCOMPARE(gLastHeartbeat().sKey(), QString());
    }

    void heartbeatTextCannotForgeATraceLine()
    {
        Listener l;
        QVERIFY(l.port != 0);
        l.engine().serv_init(0);
        test::TraceCapture trace;
        ModuleConnection m;
        QVERIFY(m.open(kModule, l.port));
        // What follows the CR LF looks like a line of the trace of its own.
        const QString forged = QStringLiteral("12:00:00.000    HEARTBEAT OK at forged");
        m.send("H+U 00-0C-29-11-22-33\r\n" + forged.toLatin1());
        QTRY_COMPARE(gLastHeartbeat().sKey(), kModule);
        // The heartbeat ends at its line end: what follows is not its address.
        QVERIFY(trace.lines().contains(QStringLiteral("MAC_address: 00-0C-29-11-22-33")));
        QVERIFY(trace.lines().contains(QStringLiteral("U-p or D-wn: U")));
        QCOMPARE(gLastHeartbeat().sMACaddr(), kMac);
        const QStringList raw = trace.text().split(QRegularExpression(QStringLiteral("[\r\n]+")), Qt::SkipEmptyParts);
        for (const QString& line : raw)
            QVERIFY2(!line.startsWith(forged), qPrintable(line));
    }

    void unaskedHeartbeatLeavesTheRunningPollAlone()
    {
        // A poll of all clients waits for .3, which stays silent; .4 answers
        // once it is asked. A heartbeat from .2 comes in between.
        Listener l(true);
        QVERIFY(l.port != 0);
        const ClientPtr waiting = l.f->addClient(kSilent);
        const ClientPtr answering = l.f->addClient(kNext);
        l.engine().serv_init(0);

        data::gOptions().setControlFunction(QStringLiteral("H"));
        l.f->view.m_cboClients.setText(QStringLiteral("<all>"));
        l.engine().cmdManual_Click();
        QTRY_COMPARE(l.silent.requests.size(), 1);
        QVERIFY(l.engine().tmrServer().isActive());
        l.engine().myTimeset().setNISTLegTime(0.125f);
        const float delay = l.engine().replyDelay();
        QElapsedTimer sent;
        sent.start();
        // The heartbeat comes well into the wait, so that a time-out started
        // again by it would end the exchange clearly late.
        QTest::qWait(700);

        // The sender goes down, so the poll that runs will skip it.
        ModuleConnection m;
        QVERIFY(m.open(kModule, l.port));
        m.send("H+D 00-0C-29-11-22-33");
        QTRY_COMPARE(gLastDownHeartbeat().sKey(), kModule);
        const ClientPtr sender = l.engine().myClients().find(kModule);
        QVERIFY(sender);
        QCOMPARE(sender->nStatus(), qint16(-1));
        // New: counted by the heartbeat only, without a reply delay.
        QCOMPARE(sender->nContactCount(), qint16(1));
        QCOMPARE(sender->lContactDelaymsec(), 0);

        // The exchange with .3 goes on untouched and the poll does not move.
        QTest::qWait(200);
        QVERIFY(l.engine().tmrServer().isActive());
        QVERIFY(l.engine().hasTimeset());
        QCOMPARE(l.engine().myTimeset().NISTLegTime(), 0.125f);
        QCOMPARE(l.engine().replyDelay(), delay);
        QVERIFY(l.next.requests.isEmpty());
        QCOMPARE(l.f->view.images(kSilent), QStringList{QStringLiteral("Computer_Open")});

        // Its time-out ends it at its own time; then .4 is asked.
        QTRY_COMPARE_WITH_TIMEOUT(l.f->view.m_cmdManual.caption(), QStringLiteral("Start"), 6000);
        QVERIFY2(sent.elapsed() >= 1500, qPrintable(QString::number(sent.elapsed())));
        QCOMPARE(l.f->view.image(kSilent), QStringLiteral("Computer_Fail"));
        QCOMPARE(l.next.requests, QList<QByteArray>{"H+"});
        // From the request to .3 to the one to .4: the 2 s time-out of the
        // request, not one started again at the heartbeat (2.7 s or more).
        const qint32 waited = qint32(quint32(l.next.requestTicks[0]) - quint32(l.silent.requestTicks[0]));
        QVERIFY2(waited >= 1500 && waited <= 2400, qPrintable(QString::number(waited)));
        QCOMPARE(answering->nContactCount(), qint16(2));
        QCOMPARE(waiting->nContactCount(), qint16(0));
        QCOMPARE(l.f->actions(), (QStringList{QStringLiteral("OK 127.0.0.2"), QStringLiteral("Failed 127.0.0.3"),
                                              QStringLiteral("OK 127.0.0.4")}));
    }

    void silentConnectionIsDropped()
    {
        setIdleMsec(QStringLiteral("300"));
        Listener l;
        QVERIFY(l.port != 0);
        l.engine().serv_init(0);
        test::TraceCapture trace;
        ModuleConnection quiet;
        QVERIFY(quiet.open(QStringLiteral("127.0.0.4"), l.port));
        QElapsedTimer t;
        t.start();
        QTRY_VERIFY_WITH_TIMEOUT(quiet.dropped(), 3000);
        QVERIFY2(t.elapsed() >= 250, qPrintable(QString::number(t.elapsed())));
        QVERIFY(trace.contains(QStringLiteral("Listener: connection from 127.0.0.4 closed: nothing received for 300 ms")));
        QVERIFY(!l.engine().heartbeatConnection(l.engine().serverIndex()));

        // The listener takes the next module.
        ModuleConnection m;
        QVERIFY(m.open(kModule, l.port));
        m.send("H+U 00-0C-29-11-22-33");
        QTRY_COMPARE(gLastHeartbeat().sKey(), kModule);
        setIdleMsec(QString());
    }

    void idleTimeOutIsASettingWithADefault()
    {
        QCOMPARE(ConsoleEngine::heartbeat_idle_msec(), 5000);
        setIdleMsec(QStringLiteral("12000"));
        QCOMPARE(ConsoleEngine::heartbeat_idle_msec(), 12000);
        setIdleMsec(QStringLiteral("5"));
        QCOMPARE(ConsoleEngine::heartbeat_idle_msec(), 100);
        setIdleMsec(QStringLiteral("soon"));
        QCOMPARE(ConsoleEngine::heartbeat_idle_msec(), 5000);
        setIdleMsec(QString());
    }

    // Connections are read side by side: a second one leaves the first
    // open, and a heartbeat on either is taken.
    void aSecondConnectionLeavesTheFirstBeingRead()
    {
        Listener l;
        QVERIFY(l.port != 0);
        l.engine().serv_init(0);
        ModuleConnection first;
        QVERIFY(first.open(kModule, l.port));
        QTRY_VERIFY(l.engine().heartbeatConnection(1));
        ModuleConnection second;
        QVERIFY(second.open(kSilent, l.port));
        QTRY_VERIFY(l.engine().heartbeatConnection(2));
        QVERIFY(l.engine().heartbeatConnection(1));
        QCOMPARE(l.engine().serverIndex(), qint16(2));
        first.send("H+U 00-0C-29-11-22-33");
        QTRY_COMPARE(gLastHeartbeat().sKey(), kModule);
        second.send("H+D 00-0C-29-11-22-44");
        QTRY_COMPARE(gLastDownHeartbeat().sKey(), kSilent);
        QVERIFY(!first.dropped());
        QVERIFY(!second.dropped());
    }

    // Silent connections from 127.0.0.5, 100 a second: modules that send
    // their heartbeat 10 ms after their connect are heard each time, one
    // after the other (each from an address of its own: one address is
    // logged 12 times a minute). (When each new connection let the one
    // before it go, most were lost.)
    void heartbeatsAreTakenUnderAFlood()
    {
        Listener l;
        QVERIFY(l.port != 0);
        l.engine().serv_init(0);
        test::ConnectionFlood::Shape silent;
        silent.perSecond = 100;
        silent.held = 150;
        test::ConnectionFlood flood(5, 1, l.port, silent);
        QVERIFY(test::runUntil([&] { return flood.opened() > 50; }, 20000));
        for (int i = 0; i < 20; ++i) {
            const QString module = test::loopback(10 + i);
            ModuleConnection m;
            QVERIFY(m.open(module, l.port));
            QTimer::singleShot(10, &m.socket, [&m] { m.send("H+U 00-0C-29-11-22-33"); });
            QVERIFY2(test::runUntil([&] { return l.f->actions().contains(QStringLiteral("OK ") + module); }, 10000),
                     qPrintable(QStringLiteral("heartbeat %1 lost after %2 connections").arg(i).arg(flood.opened())));
            QVERIFY(!m.dropped());
        }
    }

    // Stray bytes on the heartbeat port: connections that send a lone "H"
    // every millisecond, which no reading takes for a heartbeat. Each makes
    // one failure and is closed; the logs take the listener's budget of such
    // lines a minute and, once the minute is over, one line for the rest. A
    // module's heartbeat is taken and logged meanwhile. (Each "H" was a
    // failure line of its own, and the connection stayed: 14,000 lines in 5 s
    // from one peer.)
    void strayBytesAreClosedWithinTheLogBudget_data()
    {
        QTest::addColumn<int>("from"); // 127.0.0.<from>; 0: each from an address of its own
        QTest::addColumn<int>("connections");
        QTest::newRow("one connection") << 2 << 1;
        QTest::newRow("many, each from an address of its own") << 0 << 60;
    }
    void strayBytesAreClosedWithinTheLogBudget()
    {
        QFETCH(int, from);
        QFETCH(int, connections);
        Listener l;
        QVERIFY(l.port != 0);
        COptions& o = data::gOptions();
        o.setLoggingEvntOn(true);
        o.setLoggingConnFailOn(true);
        const QString actions = test::EngineFixture::actionLogPath();
        const QString events = o.LoggingEvntFileName();
        QFile::remove(events);
        test::RecordingEventLog systemLog;
        platform::clock::setVirtualTime(true);
        l.engine().serv_init(0);

        using test::ConnectionFlood;
        auto flood = std::make_unique<ConnectionFlood>(from, 1, l.port, ConnectionFlood::everyMillisecond('H', connections));
        QTRY_COMPARE_WITH_TIMEOUT(flood->closedByListener(), connections, 30000);
        constexpr int budget = ListenerLogBudget::kRefusalLinesPerMinute;
        const int logged = std::min(connections, budget);
        QCOMPARE(countIn(actions, QStringLiteral("\"Failed\"")), logged);
        QCOMPARE(countIn(events, QStringLiteral(" could not be read.")), logged);

        // A heartbeat is taken and logged whatever the budget.
        ModuleConnection m;
        QVERIFY(m.open(kSilent, l.port));
        m.send("H+U 00-0C-29-11-22-33");
        QTRY_COMPARE(l.f->actions().count(QStringLiteral("OK 127.0.0.3")), 1);
        QVERIFY(!m.dropped());

        // The minute ends: one line for what it held back, in the event log
        // and the system log.
        const QString summary = QStringLiteral("Unreadable heartbeats left out of the logs in the last minute: ");
        platform::clock::advanceVirtualTime(LogBudget::kMinuteMs);
        if (connections > budget) {
            const QString held = summary + QStringLiteral("%1 more from %1 addresses").arg(connections - budget);
            QTRY_VERIFY2_WITH_TIMEOUT(countIn(events, held) == 1, qPrintable(QString::fromLatin1(test::readBytes(events))),
                                      10000);
            QCOMPARE(std::count_if(systemLog.entries.cbegin(), systemLog.entries.cend(),
                                   [&](const test::EventLogEntry& e) { return e.text.contains(held); }),
                     1);
        }
        // A new minute writes lines again.
        flood = std::make_unique<ConnectionFlood>(4, 1, l.port, ConnectionFlood::everyMillisecond('H', 1));
        QTRY_COMPARE_WITH_TIMEOUT(flood->closedByListener(), 1, 30000);
        QTRY_COMPARE(countIn(actions, QStringLiteral("\"Failed\"")), logged + 1);
        QCOMPARE(countIn(events, summary), connections > budget ? 1 : 0);
        QCOMPARE(countIn(events, QStringLiteral(" could not be read.")), logged + 1);
    }

    // A heartbeat is whole by its own form ("H+", its up/down letter, a blank
    // and its MAC address, or a line end; "H+" alone once nothing more
    // comes): one that comes in pieces is read once, whole. (Each piece was
    // read as a heartbeat of its own: the MAC address was cut, and a lone "H"
    // was a failure.)
    void heartbeatIsReadWholeByItsForm_data()
    {
        QTest::addColumn<QList<QByteArray>>("pieces");
        QTest::addColumn<QString>("mac");
        QTest::newRow("in two pieces") << QList<QByteArray>{"H+U 00-0C", "-29-11-22-33"} << kMac;
        QTest::newRow("a lone H first") << QList<QByteArray>{"H", "+D 00-0C-29-11-22-33"} << kMac;
        QTest::newRow("without flags") << QList<QByteArray>{"H+"} << QString();
    }
    void heartbeatIsReadWholeByItsForm()
    {
        QFETCH(QList<QByteArray>, pieces);
        QFETCH(QString, mac);
        Listener l;
        QVERIFY(l.port != 0);
        l.engine().serv_init(0);
        ModuleConnection m;
        QVERIFY(m.open(kModule, l.port));
        QByteArray sent;
        for (const QByteArray& piece : pieces) {
            // The next piece once the listener holds what came so far.
            if (!sent.isEmpty())
                QTRY_VERIFY(l.engine().heartbeatConnection(l.engine().serverIndex())
                            && l.engine().heartbeatConnection(l.engine().serverIndex())->request == sent);
            m.send(piece);
            sent += piece;
        }
        QTRY_COMPARE(l.f->actions().count(QStringLiteral("OK 127.0.0.2")), 1);
        const cClient& last = sent.startsWith("H+D") ? gLastDownHeartbeat() : gLastHeartbeat();
        QCOMPARE(last.sKey(), kModule);
        QCOMPARE(last.sMACaddr(), mac);
        QCOMPARE(countIn(test::EngineFixture::actionLogPath(), QStringLiteral("\"Failed\"")), 0);
        QVERIFY(!m.dropped());
    }

    // Clients keyed by name: while a sender that no client matches sends a
    // lone "H" every second and another a valid heartbeat, a known client's
    // heartbeats (every 1.5 s) are all logged, the Periodic time check of that
    // client goes on at its pace, and a new module's heartbeat is still found
    // among the domain's computers and added. (Each heartbeat from a sender
    // that matched no client searched the domain for 2.5 s while the listener
    // served nothing else and the mode loop's wait could not end: 3 of 10
    // heartbeats were logged, the time checks stopped for 22 s.)
    void unknownSendersHoldUpNoKnownClient()
    {
        test::HostsFile hosts("127.0.0.2 pc-a\n127.0.0.7 pc-new\n");
        InstalledDomain installed(QStringList{QStringLiteral("pc-new")});
        Listener l(Listener::TimeOnModule);
        QVERIFY(l.port != 0);
        COptions& o = data::gOptions();
        o.setClientKeyType(1);
        o.setDomainName(QStringLiteral("OFFICE"));
        o.setControlFunction(QStringLiteral("T"));
        o.setSettingMode(3);
        o.setTimedInterval(1);
        const ClientPtr known = l.addNamed(QStringLiteral("pc-a"), kModule, kMac);
        l.f->view.m_cboClients.setText(QStringLiteral("pc-a"));
        l.engine().serv_init(0);

        Senders senders(l.port);
        const QString knownLogged = QStringLiteral("OK pc-a");
        QElapsedTimer took;
        took.start();
        QTimer strays;
        strays.callOnTimeout([&] { senders.send(QStringLiteral("127.0.0.5"), "H"); });
        QTimer strangers;
        strangers.callOnTimeout([&] { senders.send(QStringLiteral("127.0.0.6"), "H+U 00-0C-29-AA-BB-CC"); });
        int sent = 0;
        QTimer module;
        module.callOnTimeout([&] {
            if (sent < 10)
                senders.send(kModule, "H+U 00-0C-29-11-22-33");
            // Half-way, a module that is new: the domain lists it.
            if (sent == 5)
                senders.send(QStringLiteral("127.0.0.7"), "H+U 00-0C-29-77-77-77");
            ++sent;
        });
        // The Periodic mode runs until the module's heartbeats are all in
        // (or a minute has passed).
        QTimer end;
        end.callOnTimeout([&] {
            const QStringList actions = l.f->actions();
            if ((actions.count(knownLogged) == 10 && actions.contains(QStringLiteral("OK pc-new"))) || took.elapsed() > 60000) {
                strays.stop();
                strangers.stop();
                module.stop();
                end.stop();
                endModeLoops();
            }
        });
        strays.start(1000);
        strangers.start(1000);
        module.start(1500);
        end.start(100);
        MainRouter(l.engine().myClients());

        const QStringList actions = l.f->actions();
        QVERIFY2(actions.count(knownLogged) == 10,
                 qPrintable(QStringLiteral("%1 of 10 heartbeats logged in %2 ms").arg(actions.count(knownLogged)).arg(took.elapsed())));
        QCOMPARE(known->nStatus(), qint16(1));
        // The new module was found in the domain's list and added.
        const ClientPtr added = l.engine().myClients().find(QStringLiteral("pc-new"));
        QVERIFY(added);
        QCOMPARE(added->sMACaddr(), QStringLiteral("00-0C-29-77-77-77"));
        QVERIFY(actions.contains(QStringLiteral("OK pc-new")));
        // The senders that no client matches were let be.
        QVERIFY(!l.engine().myClients().find(QStringLiteral("127.0.0.6")));
        QCOMPARE(l.engine().myClients().Count(), 2);
        // The time checks went on at their pace: a second apart, each within
        // the two seconds of its time-out.
        const QList<qint64>& checks = l.clock.requestTicks;
        QVERIFY2(checks.size() >= 5, qPrintable(QString::number(checks.size())));
        qint64 longest = 0;
        for (qsizetype i = 1; i < checks.size(); ++i)
            longest = std::max(longest, checks[i] - checks[i - 1]);
        QVERIFY2(longest <= 6000, qPrintable(QStringLiteral("%1 ms between two time checks").arg(longest)));
    }

    // Keyed by name, valid heartbeats from 40 addresses that no client
    // matches, all at once: their searches share the domain's listings (a
    // few, half a second apart, not five for each), each ends without a
    // client (the action log takes the budget of such lines), and a known
    // client's heartbeat sent after them is logged before any of them.
    // (They were searched one after the other, 2.5 s each, the known
    // client's heartbeat behind them all.)
    void searchesOfUnknownSendersShareTheDomainsListings()
    {
        test::HostsFile hosts("127.0.0.2 pc-a\n");
        InstalledDomain installed(QStringList{QStringLiteral("pc-a")});
        test::RecordingDomain& domain = installed.domain;
        Listener l;
        QVERIFY(l.port != 0);
        data::gOptions().setClientKeyType(1);
        l.addNamed(QStringLiteral("pc-a"), kModule);
        l.engine().serv_init(0);
        test::TraceCapture trace;
        constexpr int kStrangers = 40;
        Senders senders(l.port);
        for (int i = 0; i < kStrangers; ++i)
            senders.send(test::loopback(20 + i), "H+U 00-0C-29-AA-BB-CC");
        senders.send(kModule, "H+U 00-0C-29-11-22-33");
        // Each stranger's heartbeat ends as one from no client.
        QTRY_COMPARE_WITH_TIMEOUT(trace.text().count(QStringLiteral(": no client name found")), kStrangers, 30000);
        const QString unmatched = QStringLiteral("OK ");
        QTRY_COMPARE(l.f->actions().count(unmatched), ListenerLogBudget::kUnnamedHeartbeatLinesPerMinute);
        const QStringList actions = l.f->actions();
        QCOMPARE(actions.indexOf(QStringLiteral("OK pc-a")), 0);
        QCOMPARE(l.engine().myClients().Count(), 1);
        // (How many depends on how far apart the heartbeats arrive, which a
        // busy machine spreads: a quarter of one listing for each try of
        // each search is far above sharing and far below none.)
        QVERIFY2(domain.askedDomains.size() >= SenderSearch::kTries
                     && domain.askedDomains.size() <= kStrangers * SenderSearch::kTries / 4,
                 qPrintable(QString::number(domain.askedDomains.size())));
    }

    // Keyed by name, 2,000 addresses that no client and no listing names,
    // each sending one valid heartbeat: their action records share one
    // budget of lines a minute, and once the minute is over one line in the
    // event log sums up the rest; a client's heartbeats meanwhile are all
    // logged. (The budget was for each address: 2,013 records "OK" that
    // named nobody.)
    void unnamedSendersShareOneBudgetOfLines()
    {
        test::HostsFile hosts("127.0.0.2 pc-a\n");
        InstalledDomain installed(QStringList{QStringLiteral("pc-a")});
        Listener l;
        QVERIFY(l.port != 0);
        COptions& o = data::gOptions();
        o.setClientKeyType(1);
        o.setLoggingEvntOn(true);
        const QString events = o.LoggingEvntFileName();
        QFile::remove(events);
        const ClientPtr known = l.addNamed(QStringLiteral("pc-a"), kModule);
        l.engine().serv_init(0);
        test::TraceCapture trace;

        // The strangers from 127.1.x.y, fifty at a time, each taken before
        // the next fifty come; pc-a's heartbeats among them.
        constexpr int kSenders = 2000;
        Senders senders(l.port);
        int connections = 0;
        for (int i = 0; i < kSenders; ++i) {
            senders.send(test::forgedSender(i), "H+U 00-0C-29-AA-BB-CC");
            ++connections;
            if (i % 200 == 100) {
                senders.send(kModule, "H+U 00-0C-29-11-22-33");
                ++connections;
            }
            if (i % 50 == 49)
                QTRY_COMPARE_WITH_TIMEOUT(int(l.engine().serverIndex()), connections, 30000);
        }
        // Each stranger's heartbeat ends as one from no client (the trace is
        // long: read now and then).
        const QString unnamed = QStringLiteral(": no client name found");
        int searched = 0;
        QElapsedTimer waited;
        waited.start();
        while ((searched < kSenders || known->nContactCount() < 10) && waited.elapsed() < 90000) {
            QTest::qWait(250);
            searched = int(trace.text().count(unnamed));
        }
        QVERIFY2(searched == kSenders && known->nContactCount() == 10,
                 qPrintable(QStringLiteral("%1 senders searched, %2 heartbeats of pc-a").arg(searched).arg(known->nContactCount())));
        constexpr int budget = ListenerLogBudget::kUnnamedHeartbeatLinesPerMinute;
        QCOMPARE(l.f->actions().count(QStringLiteral("OK ")), budget);
        QCOMPARE(l.f->actions().count(QStringLiteral("OK pc-a")), 10);
        QVERIFY(l.engine().myClients().Count() == 1);

        // The minute ends: one line for what it held back.
        const QString summary = QStringLiteral("Heartbeats that named no client left out of the action log in the last minute: ");
        QCOMPARE(countIn(events, summary), 0);
        platform::clock::setVirtualTime(true);
        platform::clock::advanceVirtualTime(LogBudget::kMinuteMs);
        const QString held = summary + QStringLiteral("%1 more from %1 addresses").arg(kSenders - budget);
        QTRY_VERIFY2_WITH_TIMEOUT(countIn(events, held) == 1, qPrintable(QString::fromLatin1(test::readBytes(events))),
                                  10000);
        QCOMPARE(countIn(events, summary), 1);
        QCOMPARE(l.f->actions().count(QStringLiteral("OK ")), budget);
    }

    // Keyed by name, the Periodic Heartbeat run on pc-m, whose stored
    // address is stale: the sender of each answer is searched among the
    // domain's computers, whose listing does not answer (a list file that is
    // a pipe nobody writes, a directory stopped where it stands) or answers
    // late. Each search ends within its five tries, half a second apart, so
    // the run's requests keep their pace; meanwhile a client's unasked
    // heartbeats are logged and a stranger's is searched and done with. (The
    // pipe held the run after its first request for ever; the stopped
    // directory held it 52 s at each answer, ten seconds each listing.)
    void aListingThatDoesNotAnswerHoldsUpNoRun_data()
    {
        QTest::addColumn<QString>("listing");
        QTest::newRow("a pipe nobody writes") << "pipe";
        QTest::newRow("a pipe written late") << "late";
        QTest::newRow("a stopped directory") << "directory";
    }
    void aListingThatDoesNotAnswerHoldsUpNoRun()
    {
        QFETCH(QString, listing);
        test::HostsFile hosts("127.0.0.2 pc-a\n127.0.0.4 pc-m\n");
        Listener l(true); // .4 answers a heartbeat request
        QVERIFY(l.port != 0);
        const QString pipe = test::tempRoot() + QStringLiteral("/domain-pipe");
        QFile::remove(pipe);
        std::unique_ptr<test::SlapdPeer> slapd;
        if (listing == QLatin1String("directory")) {
            slapd = std::make_unique<test::SlapdPeer>();
            QVERIFY2(slapd->start(), qPrintable(slapd->error));
            QVERIFY(slapd->addDevice(QStringLiteral("pc-m"), QStringLiteral("pc-m")));
            SaveSetting(data::gProgramTitle, QStringLiteral("Settings"), QStringLiteral("DomainProvider"), QStringLiteral("ldap"));
            SaveSetting(data::gProgramTitle, QStringLiteral("Settings"), QStringLiteral("DomainLdapUri"), slapd->uri());
            SaveSetting(data::gProgramTitle, QStringLiteral("Settings"), QStringLiteral("DomainLdapBase"),
                        test::SlapdPeer::kComputers);
            slapd->pause();
        } else {
            QVERIFY(::mkfifo(QFile::encodeName(pipe).constData(), 0600) == 0);
            SaveSetting(data::gProgramTitle, QStringLiteral("Settings"), QStringLiteral("DomainListFile"), pipe);
        }
        COptions& o = data::gOptions();
        o.setClientKeyType(1);
        o.setDomainName(QStringLiteral("OFFICE"));
        o.setControlFunction(QStringLiteral("H"));
        o.setSettingMode(3);
        o.setTimedInterval(1);
        l.addNamed(QStringLiteral("pc-m"), QStringLiteral("127.0.0.9"));
        l.addNamed(QStringLiteral("pc-a"), kModule, kMac);
        l.f->view.m_cboClients.setText(QStringLiteral("pc-m"));
        l.engine().serv_init(0);
        test::TraceCapture trace;

        constexpr int kRequests = 5;
        const QString stranger = QStringLiteral("Heartbeat from 127.0.0.6: no client name found");
        Senders senders(l.port);
        QElapsedTimer took;
        took.start();
        bool fed = false;
        int sent = 0;
        QTimer beats;
        beats.callOnTimeout([&] {
            // The late listing comes once a try has failed for want of it.
            if (listing == QLatin1String("late") && !fed
                && trace.contains(QStringLiteral("Failed to find 127.0.0.4 in enum")))
                fed = feedPipe(pipe, "pc-m\n");
            if (took.elapsed() < 1000 * (sent + 1) || sent >= 3)
                return;
            senders.send(kModule, "H+U 00-0C-29-11-22-33");
            if (sent == 0)
                senders.send(QStringLiteral("127.0.0.6"), "H+U 00-0C-29-AA-BB-CC");
            ++sent;
        });
        bool released = false;
        QTimer end;
        end.callOnTimeout([&] {
            const bool done = l.next.requests.size() >= kRequests && l.f->actions().count(QStringLiteral("OK pc-a")) == 3
                              && trace.contains(stranger);
            if (!done && took.elapsed() < 45000)
                return;
            // A run still held is let go, so that the test ends.
            if (!done && !released) {
                released = true;
                if (slapd)
                    slapd->resume();
                else if (!feedPipe(pipe, "pc-m\n"))
                    replacePipe(pipe, "pc-m\n");
            }
            beats.stop();
            end.stop();
            endModeLoops();
        });
        beats.start(20);
        end.start(100);
        MainRouter(l.engine().myClients());

        const QList<qint64>& requests = l.next.requestTicks;
        QVERIFY2(!released && requests.size() >= kRequests,
                 qPrintable(QStringLiteral("%1 requests in %2 ms").arg(requests.size()).arg(took.elapsed())));
        qint64 longest = 0;
        for (qsizetype i = 1; i < requests.size(); ++i)
            longest = std::max(longest, requests[i] - requests[i - 1]);
        // The interval, the search's five tries and the reply: well within 6 s.
        QVERIFY2(longest <= 6000, qPrintable(QStringLiteral("%1 ms between two requests").arg(longest)));
        QCOMPARE(l.f->actions().count(QStringLiteral("OK pc-a")), 3);
        QVERIFY(trace.contains(stranger));
        if (listing == QLatin1String("late")) {
            // The late listing named the sender.
            QVERIFY(fed);
            QVERIFY2(l.f->actions().contains(QStringLiteral("OK pc-m")), qPrintable(l.f->actions().join(QLatin1Char('|'))));
        } else {
            QVERIFY(!l.f->actions().contains(QStringLiteral("OK pc-m")));
        }
        DeleteSetting(data::gProgramTitle, QStringLiteral("Settings"), QStringLiteral("DomainListFile"));
        DeleteSetting(data::gProgramTitle, QStringLiteral("Settings"), QStringLiteral("DomainProvider"));
    }

    // One connection sends a valid heartbeat every 0.2 ms: it counts once,
    // what it sends after that is read away, and the listener closes it once
    // its time is up; a module at another address is logged each time
    // meanwhile. Further connections from the same address: the action log
    // takes 12 of its heartbeats a minute, and once the minute is over one
    // line in the event log sums up the rest; the client's record follows
    // every heartbeat. (The connection stayed open and each heartbeat was an
    // action record: 1,073 lines in 5 s.)
    void repeatedHeartbeatsStayWithinTheirBudget()
    {
        setIdleMsec(QStringLiteral("1000"));
        Listener l;
        QVERIFY(l.port != 0);
        COptions& o = data::gOptions();
        o.setLoggingEvntOn(true);
        const QString events = o.LoggingEvntFileName();
        QFile::remove(events);
        const ClientPtr c = l.f->addClient(kModule);
        l.engine().serv_init(0);

        using test::ConnectionFlood;
        auto flood = std::make_unique<ConnectionFlood>(2, 1, l.port, ConnectionFlood::repeating("H+U 00-0C-29-11-22-33"));
        QElapsedTimer sending;
        sending.start();
        const QString repeated = QStringLiteral("OK 127.0.0.2");
        QTRY_COMPARE(l.f->actions().count(repeated), 1);
        for (int i = 0; i < 3; ++i) {
            ModuleConnection other;
            QVERIFY(other.open(kSilent, l.port));
            other.send("H+D 00-0C-29-11-22-44");
            QTRY_COMPARE(l.f->actions().count(QStringLiteral("OK 127.0.0.3")), i + 1);
        }
        QTRY_COMPARE_WITH_TIMEOUT(flood->closedByListener(), 1, 20000);
        // Closed by its time, not by what it sent: it sent for that long.
        QVERIFY2(sending.elapsed() >= 900, qPrintable(QString::number(sending.elapsed())));
        QCOMPARE(l.f->actions().count(repeated), 1);
        QCOMPARE(c->nContactCount(), qint16(2));
        flood.reset();

        // Twenty connections more from that address, one heartbeat each.
        Senders senders(l.port);
        for (int i = 0; i < 20; ++i)
            senders.send(kModule, "H+U 00-0C-29-11-22-33");
        QTRY_COMPARE(c->nContactCount(), qint16(2 * 21));
        QCOMPARE(l.f->actions().count(repeated), SenderLogBudget::kHeartbeatLinesPerMinute);
        ModuleConnection other;
        QVERIFY(other.open(kSilent, l.port));
        other.send("H+U 00-0C-29-11-22-44");
        QTRY_COMPARE(l.f->actions().count(QStringLiteral("OK 127.0.0.3")), 4);
        const QString summary = QStringLiteral("Heartbeats left out of the action log in the last minute: ");
        QCOMPARE(countIn(events, summary), 0);
        platform::clock::setVirtualTime(true);
        platform::clock::advanceVirtualTime(LogBudget::kMinuteMs);
        QTRY_VERIFY2_WITH_TIMEOUT(countIn(events, summary + QStringLiteral("9 more from 1 address")) == 1,
                                  qPrintable(QString::fromLatin1(test::readBytes(events))), 10000);
        // A new minute logs the address again.
        senders.send(kModule, "H+U 00-0C-29-11-22-33");
        QTRY_COMPARE(l.f->actions().count(repeated), SenderLogBudget::kHeartbeatLinesPerMinute + 1);
        setIdleMsec(QString());
    }

    // A heartbeat's flags count only when whole: a cut MAC address is a
    // heartbeat that cannot be read (its connection goes, the client keeps
    // its MAC address); a line end is not part of the address. (The cut
    // address became the client's MAC address after 250 ms, and the line
    // end was saved with it.)
    void heartbeatFlagsAreReadOnlyWhole_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("result");
        QTest::addColumn<QString>("mac");
        QTest::newRow("address cut short") << QByteArray("H+U 00-0C-29") << "Failed" << kMac;
        QTest::newRow("with CR LF") << QByteArray("H+U 00-11-22-33-44-55\r\n") << "OK" << "00-11-22-33-44-55";
        QTest::newRow("with LF") << QByteArray("H+U 00-11-22-33-44-55\n") << "OK" << "00-11-22-33-44-55";
    }
    void heartbeatFlagsAreReadOnlyWhole()
    {
        QFETCH(QByteArray, text);
        QFETCH(QString, result);
        QFETCH(QString, mac);
        Listener l;
        QVERIFY(l.port != 0);
        const ClientPtr c = l.f->addClient(kModule);
        c->setsMACaddr(kMac);
        l.engine().serv_init(0);
        ModuleConnection m;
        QVERIFY(m.open(kModule, l.port));
        m.send(text);
        QTRY_COMPARE(l.f->actions(), QStringList{result + QStringLiteral(" 127.0.0.2")});
        QCOMPARE(c->sMACaddr(), mac);
        if (result == QLatin1String("Failed")) {
            QTRY_VERIFY(m.dropped());
            QCOMPARE(gLastHeartbeat().sMACaddr(), QString());
        } else {
            QCOMPARE(gLastHeartbeat().sMACaddr(), mac);
        }
    }

    // A heartbeat that cannot be read is recorded as a heartbeat from its
    // sender's address, whatever the current function and the key type, in
    // the action log and the event log. (Its record named the current
    // function, "Check time"; keyed by name the event read "Connection with
    // failed." with no name.)
    void unreadableHeartbeatNamesItsSender_data()
    {
        QTest::addColumn<int>("keyType");
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("event");
        QTest::newRow("by address") << 0 << "127.0.0.5" << "Heartbeat from 127.0.0.5 could not be read.";
        QTest::newRow("by name, no client") << 1 << "127.0.0.5" << "Heartbeat from 127.0.0.5 could not be read.";
        QTest::newRow("by name, a client") << 1 << "127.0.0.2" << "Heartbeat from pc-a (127.0.0.2) could not be read.";
    }
    void unreadableHeartbeatNamesItsSender()
    {
        QFETCH(int, keyType);
        QFETCH(QString, from);
        QFETCH(QString, event);
        InstalledDomain installed;
        test::RecordingDomain& domain = installed.domain;
        Listener l;
        QVERIFY(l.port != 0);
        COptions& o = data::gOptions();
        o.setClientKeyType(qint16(keyType));
        o.setControlFunction(QStringLiteral("T"));
        o.setControlFuncArgs(QStringLiteral("sets time on clients"));
        o.setLoggingEvntOn(true);
        o.setLoggingConnFailOn(true);
        const QString events = o.LoggingEvntFileName();
        QFile::remove(events);
        if (keyType == 1)
            l.addNamed(QStringLiteral("pc-a"), kModule);
        else
            l.f->addClient(kModule);
        l.engine().serv_init(0);
        ModuleConnection m;
        QVERIFY(m.open(from, l.port));
        m.send("H");
        QTRY_COMPARE(actionRecords().size(), 1);
        QCOMPARE(actionRecords().first(), (QStringList{QStringLiteral("Heartbeat"), QStringLiteral("Failed"), from, QString()}));
        QTRY_VERIFY2(countIn(events, event) == 1, qPrintable(QString::fromLatin1(test::readBytes(events))));
        QCOMPARE(countIn(events, QStringLiteral("Connection with")), 0);
        // Nothing was searched for its sender.
        QVERIFY(domain.askedDomains.isEmpty());
    }

    void otherFormatsTakeNoHeartbeats()
    {
        Listener l;
        QVERIFY(l.port != 0);
        data::gOptions().setClientFormat(1);
        l.engine().serv_init(0);
        QCOMPARE(l.engine().tcpServer(0)->State(), platform::sck::Listening);
        ModuleConnection m;
        m.open(kModule, l.port);
        m.send("H+U 00-0C-29-11-22-33");
        // The request is not accepted: the connection goes.
        QTRY_VERIFY(m.dropped());
        QCOMPARE(l.engine().serverIndex(), qint16(0));
        QCOMPARE(gLastHeartbeat().sKey(), QString());
    }

    void udpFormatBindsAndReadsNoHeartbeat()
    {
        Listener l;
        QVERIFY(l.port != 0);
        data::gOptions().setClientFormat(2);
        test::TraceCapture trace;
        l.engine().serv_init(0);
        QCOMPARE(l.engine().tcpServer(0)->State(), platform::sck::Open);
        QVERIFY(trace.lines().contains(QStringLiteral("Service server listening on UDP port ") + QString::number(l.port)));
        QUdpSocket module;
        QVERIFY(module.bind(QHostAddress(kModule), 0));
        module.writeDatagram("H+U 00-0C-29-11-22-33", QHostAddress(QHostAddress::LocalHost), l.port);
        QTRY_VERIFY(trace.lines().contains(QStringLiteral("SERVER Client format error")));
        QCOMPARE(gLastHeartbeat().sKey(), QString());
    }

    // Each activation of the main window initialises the listener again: an
    // element that listens (or is bound, or is a connection) cannot be, and
    // each time that costs the trace "Error init server" with its severity-1
    // report, no box; the listener and its connections stay as they are.
    void initialisingAgainCostsOnlyATrace_data()
    {
        QTest::addColumn<int>("format");
        QTest::newRow("TCP") << 0;
        QTest::newRow("UDP") << 2;
    }
    void initialisingAgainCostsOnlyATrace()
    {
        QFETCH(int, format);
        const bool tcp = format == 0;
        Listener l;
        QVERIFY(l.port != 0);
        data::gOptions().setClientFormat(qint16(format));
        test::RecordingPresenter boxes;
        test::TraceCapture trace;
        const QString listening = QStringLiteral("Service server listening on ")
                                  + (tcp ? QStringLiteral("TCP") : QStringLiteral("UDP")) + QStringLiteral(" port ")
                                  + QString::number(l.port);
        l.engine().serv_init(0);
        QVERIFY(trace.lines().contains(listening));
        QVERIFY(!trace.contains(QStringLiteral("Error init server")));
        const QString report = QStringLiteral("ERROR  Severity:1, Err:%1, Desc:%2, Origination: frmMainOmnSrvc");
        const QString msg = QStringLiteral("Msg:Can't init server., Resp:0");

        // A module's connection, taken before the next activations.
        ModuleConnection m;
        if (tcp) {
            QVERIFY(m.open(kModule, l.port));
            QTRY_VERIFY(l.engine().serverIndex() > 0);
        }
        l.engine().serv_init(0);
        QCOMPARE(trace.lines().count(QStringLiteral("Error init server")), 1);
        QVERIFY2(trace.contains(report.arg(platform::sckerr::InvalidOperation)
                                    .arg(platform::socketErrorText(platform::sckerr::InvalidOperation))),
                 qPrintable(trace.text()));
        int errors = 1;
        if (tcp) {
            // The connection's element is connected.
            l.engine().serv_init(l.engine().serverIndex());
            QCOMPARE(trace.lines().count(QStringLiteral("Error init server")), ++errors);
        }
        // An element that is not loaded.
        l.engine().serv_init(7);
        QCOMPARE(trace.lines().count(QStringLiteral("Error init server")), ++errors);
        QVERIFY(trace.contains(QStringLiteral("Err:340,")));
        QCOMPARE(trace.text().count(msg), errors);
        QCOMPARE(trace.lines().count(listening), 1);
        QVERIFY(boxes.shown.isEmpty());
        QCOMPARE(l.engine().tcpServer(0)->State(), tcp ? platform::sck::Listening : platform::sck::Open);
        if (tcp) {
            // The connection taken before still brings its heartbeat.
            m.send("H+U 00-0C-29-11-22-33");
            QTRY_COMPARE(gLastHeartbeat().sKey(), kModule);
        }
    }

    void aPortInUseIsTracedAndRetriedAtTheNextActivation()
    {
        Listener l;
        QVERIFY(l.port != 0);
        QTcpServer other;
        QVERIFY(other.listen(QHostAddress(QHostAddress::LocalHost), l.port));
        test::RecordingPresenter boxes;
        test::TraceCapture trace;
        l.engine().serv_init(0);
        QVERIFY(trace.contains(QStringLiteral("Can't init server.")));
        QVERIFY(boxes.shown.isEmpty());
        QCOMPARE(l.engine().tcpServer(0)->State(), platform::sck::Closed);
        other.close();
        l.engine().serv_init(l.engine().serverIndex());
        QCOMPARE(l.engine().tcpServer(0)->State(), platform::sck::Listening);
    }

    void requestedHeartbeatCountsTheContactTwice()
    {
        Listener l(true);
        QVERIFY(l.port != 0);
        l.silent.script = [](const QByteArray&) { return test::ModuleReply::answer("OK-H U 00-0C-29-11-22-33", 30); };
        const ClientPtr c = l.f->addClient(kSilent, 0, 2);
        data::gOptions().setControlFunction(QStringLiteral("H"));
        l.engine().DoConnect(kSilent, kSilent);
        QTRY_COMPARE(gLastHeartbeat().sKey(), kSilent);
        QCOMPARE(c->nContactCount(), qint16(2));
        QCOMPARE(c->nStatus(), qint16(1));
        QCOMPARE(c->sMACaddr(), kMac);
        QVERIFY2(c->lContactDelaymsec() >= 30, qPrintable(QString::number(c->lContactDelaymsec())));
        QVERIFY(!l.engine().tmrServer().isActive());
        QVERIFY(!l.engine().hasTimeset());
        QCOMPARE(l.f->view.redraws, 1);
    }
};

RLN_TEST_MAIN(TestListener)
#include "tst_listener.moc"
