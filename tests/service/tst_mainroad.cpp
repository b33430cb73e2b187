// The main road without a window: three RLNsrvc programs in the module role
// on 127.0.0.2, .3 and .4 (one port), their simulated clocks 0 s, +7.25 s
// and -31.5 s from the console's, each allowing 127.0.0.1 to set it, and a
// fourth client 127.0.0.5 where nothing listens. The console's engine (on a
// recording view) checks the time of all clients, sets the time of all
// clients, and checks again. Beside it: the listener settings a module's first
// start keeps, a time setting over each client protocol against RLNsrvc in
// the role that answers it, and the console's requests from its bind address.
#include "data/clients.h"
#include "data/format.h"
#include "data/globals.h"
#include "data/localeprofile.h"
#include "data/options.h"
#include "engine/consoleengine.h"
#include "engine/pollrun.h"
#include "engine/globals.h"
#include "platform/folders.h"
#include "support/recorders.h"
#include "support/recordingview.h"
#include "support/fileutil.h"
#include "support/moduleprogram.h"
#include "support/testmain.h"

#include <QDeadlineTimer>
#include <QSignalSpy>
#include <QFile>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTcpSocket>
#include <QTest>
#include <memory>
#include <sys/socket.h>

using namespace rln;

namespace {

QString address(int n) { return test::loopback(n); }
QString readText(const QString& path) { return QString::fromLatin1(test::readBytes(path)); }

// The console's options for a run of all clients on port that writes every
// log beside the program and sets clocks off by 0.5 s to an hour.
COptions& consoleLoggingAll(quint16 port)
{
    COptions& o = data::gOptions();
    o.setClientKeyType(0);
    o.setTCPPort(port);
    o.setControlMode(2);
    o.setClientStart(QStringLiteral("<all>"));
    o.setLoggingOn(true);
    o.setLoggingMode(1);
    o.setLoggingFileOn(true);
    o.setLoggingEvntOn(true);
    o.setLoggingSyncDoneOn(true);
    o.setLoggingConnFailOn(true);
    o.setLoggingActionFile(platform::besideProgram(QStringLiteral("EventLog.txt")));
    o.setLoggingFileName(platform::besideProgram(QStringLiteral("logfile.txt")));
    o.setLoggingEvntFileName(platform::besideProgram(QStringLiteral("evntfile.txt")));
    o.setSetMinThreshold(500);
    o.setSetMaxThreshold(3600);
    return o;
}

// One request to a module over TCP, as a console sends it; the module's
// answer, or empty when none came. endSending: the request is followed by
// the end of the sending side (as "nc -N" sends), the reading side open.
QByteArray askModule(const QString& host, quint16 port, const QByteArray& request, bool endSending = false)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress(host), port);
    if (!socket.waitForConnected(10000))
        return QByteArray();
    socket.write(request);
    if (endSending) {
        while (socket.bytesToWrite() > 0)
            if (!socket.waitForBytesWritten(10000))
                return QByteArray();
        ::shutdown(int(socket.socketDescriptor()), SHUT_WR);
    }
    QByteArray reply;
    // The module answers, then closes.
    while (socket.state() == QAbstractSocket::ConnectedState && socket.waitForReadyRead(10000))
        reply += socket.readAll();
    return reply + socket.readAll();
}

} // namespace

class TestMainRoad : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        test::resetState();
        platform::setUserLocaleForTest(QLocale(QStringLiteral("en_US")));
        LocaleProfile::reset();
    }

    // The listener's settings that stand in the shared store (or in the
    // first-run file) when the module starts for the first time are the
    // ones it works with, and stay in the store.
    void firstStartKeepsTheListenerSettings_data()
    {
        QTest::addColumn<QByteArray>("store");
        QTest::addColumn<QByteArray>("firstRun");
        QTest::addColumn<QString>("consoles");
        QTest::addColumn<QString>("idle");
        QTest::addColumn<QString>("overUdp");
        const QByteArray role = "[Settings]\r\nServiceRole=module\r\n";
        QTest::newRow("store")
            << role + "TimeSetConsoles=127.0.0.1\r\nListenerIdleSeconds=9\r\nTimeSetOverUdp=1\r\n" << QByteArray()
            << "127.0.0.1" << "9" << "1";
        QTest::newRow("store, quoted")
            << role + "TimeSetConsoles=\"127.0.0.9; 127.0.0.1\"\r\nListenerIdleSeconds=\"12\"\r\nTimeSetOverUdp=\"1\"\r\n"
            << QByteArray() << "127.0.0.9; 127.0.0.1" << "12" << "1";
        QTest::newRow("first-run file")
            << role << QByteArray("\"TimeSetConsoles\",\"127.0.0.1\"\r\n\"ListenerIdleSeconds\",\"7\"\r\n\"TimeSetOverUdp\",\"1\"\r\n")
            << "127.0.0.1" << "7" << "1";
        // What the operator put into the store stands; the file fills the rest.
        QTest::newRow("both")
            << role + "TimeSetConsoles=127.0.0.1\r\nTimeSetOverUdp=1\r\n"
            << QByteArray("\"TimeSetConsoles\",\"127.0.0.8\"\r\n\"ListenerIdleSeconds\",\"8\"\r\n\"TimeSetOverUdp\",\"0\"\r\n")
            << "127.0.0.1" << "8" << "1";
    }
    void firstStartKeepsTheListenerSettings()
    {
        QFETCH(QByteArray, store);
        QFETCH(QByteArray, firstRun);
        QFETCH(QString, consoles);
        QFETCH(QString, idle);
        QFETCH(QString, overUdp);
        const quint16 port = test::commonModulePort({2});
        QVERIFY(port != 0);
        test::ModuleProgram module(2, 5000);
        QVERIFY(module.launch(store, firstRun + QStringLiteral("\"ServerPort\",\"%1\"\r\n").arg(port).toLatin1(), 5000));
        QVERIFY2(test::runUntil([&] { return module.listening(); }, 20000), qPrintable(module.trace()));
        const QString line = QStringLiteral("TimeSetConsoles: ") + consoles + QStringLiteral(", ListenerIdleSeconds: ") + idle
            + QStringLiteral(", TimeSetOverUdp: ") + overUdp;
        QVERIFY2(module.trace().contains(line), qPrintable(module.trace()));
        const QString stored = module.text(QStringLiteral("RLNsrvc.ini"));
        QVERIFY2(stored.contains(QStringLiteral("ServiceRole=module")), qPrintable(stored));
        for (const QString& want : {QStringLiteral("TimeSetConsoles="), QStringLiteral("ListenerIdleSeconds="),
                                    QStringLiteral("TimeSetOverUdp=")}) {
            const QStringList lines = stored.split(QRegularExpression(QStringLiteral("[\r\n]+"))).filter(want);
            QCOMPARE(lines.size(), 1);
            QString value = lines[0].mid(want.size());
            value.remove(QLatin1Char('"'));
            const QString expected = want.startsWith(QLatin1String("TimeSetC")) ? consoles
                : want.startsWith(QLatin1String("Listener"))                   ? idle
                                                                                : overUdp;
            QCOMPARE(value, expected);
        }
        // This console is allowed: its setting is made.
        const QByteArray reply = askModule(module.name(), port, "S+ " + QDateTime::currentDateTimeUtc().toString(QStringLiteral("yy-MM-dd hh:mm:ss")).toLatin1() + " 0");
        QVERIFY2(reply.startsWith("OK-S "), reply.constData());
        module.stop();
    }

    // A set request that cannot be read (here without the blank after "S+")
    // from a console allowed to set the clock is answered "Refused" and
    // traced, and sets nothing: also when the console ends its sending after
    // the request, which left it closed without a word when the module let
    // such a peer go before it waited out the request's end.
    void unreadableSetRequestIsRefused_data()
    {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<bool>("endSending");
        QTest::newRow("no blank, waits") << QByteArray("S+26-12-15 16:54:30.000") << false;
        QTest::newRow("no blank, sending ended") << QByteArray("S+26-12-15 16:54:30.000") << true;
        QTest::newRow("forced, no blank, sending ended") << QByteArray("F+26-12-15 16:54:30.000") << true;
    }
    void unreadableSetRequestIsRefused()
    {
        QFETCH(QByteArray, request);
        QFETCH(bool, endSending);
        const quint16 port = test::commonModulePort({2});
        QVERIFY(port != 0);
        test::ModuleProgram module(2, 5000);
        QVERIFY(module.start(port, 0, QStringLiteral("127.0.0.1")));
        QVERIFY2(test::runUntil([&] { return module.listening(); }, 20000), qPrintable(module.trace()));
        QCOMPARE(askModule(module.name(), port, request, endSending), QByteArray("Refused"));
        QVERIFY2(test::runUntil([&] {
                     return module.trace().contains(
                         QStringLiteral("Clock setting request from 127.0.0.1 refused: no setting made"));
                 }, 20000),
                 qPrintable(module.trace()));
        QCOMPARE(module.aheadOfConsoleMs(0), qint64(5000));
        // A readable request on the same wire is still taken.
        const QByteArray good = "S+ " + QDateTime::currentDateTimeUtc().toString(QStringLiteral("yy-MM-dd hh:mm:ss")).toLatin1() + " 0";
        const QByteArray reply = askModule(module.name(), port, good, endSending);
        QVERIFY2(reply.startsWith("OK-S "), reply.constData());
        module.stop();
    }

    // A time setting over each client protocol, against RLNsrvc in the role
    // that answers it: a module sets its clock and says so, over TCP and (when
    // allowed) over UDP; a time server of any format answers with its time,
    // which sets nothing. A setting ("S") checks the time first; a forced one
    // ("F") goes at once. The logs say what happened to the peer's clock.
    void timeSettingOverEveryClientProtocol_data()
    {
        QTest::addColumn<int>("format"); // -1: the module role, else the time server's ClientFormat
        QTest::addColumn<int>("protocol");
        QTest::addColumn<QString>("function");
        QTest::addColumn<bool>("made");
        QTest::newRow("module, TCP, set") << -1 << 0 << "S" << true;
        QTest::newRow("module, TCP, forced") << -1 << 0 << "F" << true;
        QTest::newRow("module, UDP, forced") << -1 << 2 << "F" << true;
        QTest::newRow("own line, set") << 0 << 0 << "S" << false;
        QTest::newRow("own line, forced") << 0 << 0 << "F" << false;
        QTest::newRow("Daytime, forced") << 1 << 0 << "F" << false;
        QTest::newRow("SNTP, set") << 2 << 2 << "S" << false;
        QTest::newRow("Time over TCP, forced") << 3 << 0 << "F" << false;
        QTest::newRow("Time over UDP, forced") << 4 << 2 << "F" << false;
    }
    void timeSettingOverEveryClientProtocol()
    {
        QFETCH(int, format);
        QFETCH(int, protocol);
        QFETCH(QString, function);
        QFETCH(bool, made);
        const qint64 consoleOffset = test::readBytes(platform::clock::simulatedClockFile()).trimmed().toLongLong();
        const quint16 port = test::commonModulePort({2});
        QVERIFY(port != 0);
        constexpr qint64 kAheadMs = 7000;
        test::ModuleProgram peer(2, kAheadMs);
        QString firstRun = QStringLiteral("\"ServerPort\",\"%1\"\r\n").arg(port);
        if (format < 0)
            // A module that listens on UDP answers there in its SNTP format.
            firstRun += QStringLiteral("\"TimeSetConsoles\",\"127.0.0.1\"\r\n\"TimeSetOverUdp\",\"1\"\r\n"
                                       "\"ClientFormat\",\"%1\"\r\n")
                            .arg(protocol == 2 ? 2 : 0);
        else
            firstRun += QStringLiteral("\"ClientFormat\",\"%1\"\r\n").arg(format);
        QVERIFY(peer.launch(format < 0 ? "[Settings]\r\nServiceRole=module\r\n" : "[Settings]\r\nServiceRole=timeserver\r\n",
                            firstRun.toLatin1(), consoleOffset + kAheadMs));
        QVERIFY2(test::runUntil([&] { return peer.listening(); }, 20000), qPrintable(peer.trace()));

        COptions& o = consoleLoggingAll(port);
        for (const QString& log : {o.LoggingActionFile(), o.LoggingFileName(), o.LoggingEvntFileName()})
            QFile::remove(log);
        o.setControlFunction(function);
        test::RecordingView view;
        auto engine = std::make_unique<ConsoleEngine>(view);
        view.m_cmdManual.setCaption(QStringLiteral("Start"));
        view.m_cboClients.setText(QStringLiteral("<all>"));
        const QString key = address(2);
        const QString action = function == QLatin1String("S") ? QStringLiteral("\"Set time\",\"")
                                                               : QStringLiteral("\"Force time set\",\"");
        // A setting checks the time first: that check has a record of its own.
        const qsizetype checks = function == QLatin1String("S") ? 1 : 0;
        qint32 id = 0;
        bool duplicate = false;
        const Date lastSetting = Date::tryFromParts(2026, 1, 2, 3, 4, 5).value();
        const ClientPtr client = engine->myClients().Add(id, 0, qint16(protocol), QStringLiteral("pc-2"), key, QString(),
                                                         2.5f, lastSetting, 1, Date(), QString(), duplicate, key);
        QVERIFY(client);
        view.addClientNodes(key);

        engine->cmdManual_Click();
        QTRY_COMPARE_WITH_TIMEOUT(view.m_cmdManual.caption(), QStringLiteral("Start"), 40000);
        const qint64 ahead = peer.aheadOfConsoleMs(consoleOffset);
        const QString actions = readText(o.LoggingActionFile());
        const QString syncLog = readText(o.LoggingFileName());
        const QString events = readText(o.LoggingEvntFileName());
        qInfo("after the setting: %lld ms ahead; actions: %s", ahead, qPrintable(actions.trimmed()));
        if (made) {
            // The setting text carries the run's start second: within two seconds.
            QVERIFY2(std::abs(ahead) < 2000, qPrintable(QString::number(ahead) + QLatin1Char('\n') + peer.trace().right(3000)));
            QVERIFY2(actions.contains(action + QStringLiteral("Clock setting made\",\"127.0.0.2\"")), qPrintable(actions));
            QCOMPARE(syncLog.split(QStringLiteral("\r\n")).filter(key).size(), checks + 1);
            QVERIFY(client->dLastSettingDate() != lastSetting);
            QCOMPARE(view.image(key), QStringLiteral("Computer_Pass"));
        } else {
            // Nothing touched the peer's clock, and nothing says it did.
            QCOMPARE(ahead, kAheadMs);
            QVERIFY2(actions.contains(action + QStringLiteral("Failed\",\"127.0.0.2\"")), qPrintable(actions));
            QVERIFY(!actions.contains(QStringLiteral("Clock setting made")));
            QVERIFY2(events.contains(QStringLiteral("Client 127.0.0.2: no clock setting made: a time server answered")),
                     qPrintable(events));
            QVERIFY2(syncLog.split(QStringLiteral("\r\n")).filter(key).size() == checks, qPrintable(syncLog));
            QCOMPARE(client->dLastSettingDate(), lastSetting);
            QCOMPARE(client->uLastSettingDiff(), 2.5f);
            QCOMPARE(view.image(key), QStringLiteral("Computer_Fail"));
        }
        engine.reset();
        peer.stop();
    }

    // With a bind address the console's requests come from it, over TCP and
    // UDP alike: a module that names it in TimeSetConsoles takes the setting,
    // one that names 127.0.0.1 refuses it, and says so on standard error
    // where there is no system log.
    void consoleRequestsComeFromItsBindAddress_data()
    {
        QTest::addColumn<int>("protocol");
        QTest::newRow("TCP") << 0;
        QTest::newRow("UDP") << 2;
    }
    void consoleRequestsComeFromItsBindAddress()
    {
        QFETCH(int, protocol);
        const qint64 consoleOffset = test::readBytes(platform::clock::simulatedClockFile()).trimmed().toLongLong();
        const quint16 port = test::commonModulePort({2, 3, 10});
        QVERIFY(port != 0);
        const QByteArray before = qgetenv("RALLION_BIND_ADDRESS");
        qputenv("RALLION_BIND_ADDRESS", "127.0.0.10");
        auto restore = qScopeGuard([&] {
            if (before.isEmpty())
                qunsetenv("RALLION_BIND_ADDRESS");
            else
                qputenv("RALLION_BIND_ADDRESS", before);
        });
        std::vector<std::unique_ptr<test::ModuleProgram>> modules;
        for (const auto& [host, allowed] : {std::pair{2, "127.0.0.10"}, std::pair{3, "127.0.0.1"}}) {
            modules.push_back(std::make_unique<test::ModuleProgram>(host, 6000));
            test::ModuleProgram& m = *modules.back();
            m.setEnvironment(QStringLiteral("RALLION_SYSLOG_SOCKET"), test::tempRoot() + QStringLiteral("/no-system-log"));
            m.keepErrors();
            const QString firstRun = QStringLiteral("\"ServerPort\",\"%1\"\r\n\"TimeSetConsoles\",\"%2\"\r\n"
                                                    "\"TimeSetOverUdp\",\"1\"\r\n\"ClientFormat\",\"%3\"\r\n")
                                         .arg(port)
                                         .arg(QLatin1String(allowed))
                                         .arg(protocol == 2 ? 2 : 0);
            QVERIFY(m.launch("[Settings]\r\nServiceRole=module\r\n", firstRun.toLatin1(), consoleOffset + 6000));
        }
        for (auto& m : modules)
            QVERIFY2(test::runUntil([&] { return m->listening(); }, 20000), qPrintable(m->trace()));

        COptions& o = data::gOptions();
        o.setClientKeyType(0);
        o.setTCPPort(port);
        o.setControlMode(2);
        o.setClientStart(QStringLiteral("<all>"));
        o.setLoggingOn(true);
        o.setLoggingMode(1);
        o.setLoggingActionFile(platform::besideProgram(QStringLiteral("EventLog.txt")));
        QFile::remove(o.LoggingActionFile());
        o.setSetMinThreshold(500);
        o.setSetMaxThreshold(3600);
        o.setControlFunction(QStringLiteral("F"));
        test::RecordingView view;
        auto engine = std::make_unique<ConsoleEngine>(view);
        view.m_cmdManual.setCaption(QStringLiteral("Start"));
        view.m_cboClients.setText(QStringLiteral("<all>"));
        for (int n : {2, 3}) {
            qint32 id = 0;
            bool duplicate = false;
            QVERIFY(engine->myClients().Add(id, 0, qint16(protocol), QStringLiteral("pc-") + address(n), address(n),
                                            QString(), 0.0f, Date(), 1, Date(), QString(), duplicate, address(n)));
            view.addClientNodes(address(n));
        }
        engine->cmdManual_Click();
        QTRY_COMPARE_WITH_TIMEOUT(view.m_cmdManual.caption(), QStringLiteral("Start"), 40000);
        const QString actions = readText(o.LoggingActionFile());
        QVERIFY2(actions.contains(QStringLiteral("\"Clock setting made\",\"127.0.0.2\"")), qPrintable(actions));
        QVERIFY2(std::abs(modules[0]->aheadOfConsoleMs(consoleOffset)) < 1000,
                 qPrintable(QString::number(modules[0]->aheadOfConsoleMs(consoleOffset))));
        QVERIFY(actions.contains(QStringLiteral("\"Failed\",\"127.0.0.3\"")));
        QCOMPARE(modules[1]->aheadOfConsoleMs(consoleOffset), qint64(6000));
        const QString refusal = QStringLiteral("Clock setting request from 127.0.0.10 refused: the address is not in TimeSetConsoles");
        QTRY_VERIFY2_WITH_TIMEOUT(modules[1]->errors().contains(refusal), qPrintable(modules[1]->errors()), 10000);
        QVERIFY(!modules[0]->errors().contains(QStringLiteral("refused")));
        engine.reset();
        for (auto& m : modules)
            m->stop();
    }

    void checkSetAndCheckAllClients()
    {
        const qint64 consoleOffset = test::readBytes(platform::clock::simulatedClockFile()).trimmed().toLongLong();
        const quint16 port = test::commonModulePort({2, 3, 4, 5});
        QVERIFY(port != 0);
        QString why;
        std::vector<std::unique_ptr<test::ModuleProgram>> modules = test::startMainRoadModules(port, consoleOffset, why);
        QVERIFY2(!modules.empty(), qPrintable(why));
        const QList<test::MainRoadModule>& expected = test::mainRoadModules();

        // The console: its engine on a recording view, four clients.
        COptions& o = consoleLoggingAll(port);
        o.setLoggingMaxSecOn(true);
        o.setLoggingMaxSec(30);
        test::RecordingView view;
        auto engine = std::make_unique<ConsoleEngine>(view);
        view.m_cmdManual.setCaption(QStringLiteral("Start"));
        view.m_cboClients.setText(QStringLiteral("<all>"));
        QList<ClientPtr> clients;
        for (int n : {2, 3, 4, 5}) {
            qint32 id = 0;
            bool duplicate = false;
            clients << engine->myClients().Add(id, 0, 0, QStringLiteral("pc-") + address(n), address(n), QString(), 0.0f,
                                               Date(), 1, Date(), QString(), duplicate, address(n));
            view.addClientNodes(address(n));
        }
        test::TraceCapture trace;

        // ---- time check of all clients ----
        o.setControlFunction(QStringLiteral("T"));
        QSignalSpy timeouts(&engine->tmrServer(), &QTimer::timeout);
        engine->cmdManual_Click();
        QTRY_COMPARE_WITH_TIMEOUT(view.m_cmdManual.caption(), QStringLiteral("Start"), 15000);
        QCOMPARE(trace.lines().count(QStringLiteral("...Completed polling of clients.")), 1);
        QCOMPARE(trace.lines().last(), QStringLiteral("...Completed polling of clients."));
        // The client where nothing listens was sent nothing: its reply
        // time-out, the only one of the poll, ended its exchange.
        QCOMPARE(timeouts.count(), 1);
        // The connector's trace names each client; the one where nothing
        // listens was waited for, each pause of the wait traced. The console
        // traces none of its socket's minor events.
        const QStringList checkLines = trace.lines();
        for (int n : {2, 3, 4, 5})
            QVERIFY2(checkLines.contains(QStringLiteral("<RLN MOD connecting to console ") + address(n) + QStringLiteral(" with Func T")),
                     qPrintable(trace.text()));
        const qsizetype refused = checkLines.indexOf(QStringLiteral("<RLN MOD connecting to console 127.0.0.5 with Func T"));
        QCOMPARE(checkLines.value(refused + 1), QStringLiteral("<   via TCP using port ") + QString::number(port));
        const QStringList waited = checkLines.mid(refused + 2, 11);
        QCOMPARE(waited.filter(QRegularExpression(QStringLiteral("^Paused for \\d{4} milliseconds$"))), waited);
        QCOMPARE(waited.size(), 11);
        for (const QString& line : checkLines)
            for (const char* event : {"Connection open", "Connection Send", "Client Connection Error", "Connection Closed"})
                QVERIFY2(!line.startsWith(QLatin1String(event)), qPrintable(line));
        const QString syncLog = readText(o.LoggingFileName());
        const QString actions = readText(o.LoggingActionFile());
        const QString events = readText(o.LoggingEvntFileName());
        for (int i = 0; i < 3; ++i) {
            const QString key = address(2 + i);
            const float diff = clients[i]->sglTimeDiffSec();
            qInfo("%s checked: %g s", qPrintable(key), double(diff));
            const double want = double(expected[i].offsetMs) / 1000.0;
            // The module answers in whole seconds: the difference is a whole
            // number within a second of its clock's.
            QCOMPARE(double(diff), std::round(double(diff)));
            QVERIFY2(std::abs(double(diff) - want) <= 1.0, qPrintable(key + QLatin1Char(' ') + QString::number(diff)));
            // Record, tree, synchronisation log, action log, event log.
            QCOMPARE(view.image(key), QStringLiteral("Computer_Pass"));
            QVERIFY(view.changed(key) & ClientValue::TimeCheck);
            QVERIFY(clients[i]->dTimeDiffDate().serial() > 0.0);
            const QStringList syncLines = syncLog.split(QStringLiteral("\r\n")).filter(key);
            QCOMPARE(syncLines.size(), 1);
            QCOMPARE(syncLines[0].mid(19, 11).trimmed(), formatNumber(diff, QStringLiteral("#.#")));
            QCOMPARE(syncLines[0].mid(40, 7).trimmed(), QStringLiteral("7"));
            QVERIFY2(actions.contains(QStringLiteral("\"Timecheck OK\",\"") + key + QLatin1Char('"')), qPrintable(actions));
            QVERIFY(events.contains(QStringLiteral("Client ") + key + QStringLiteral(": time check complete, Timecheck OK")));
        }
        // Only the one off by more than 30 s is over the limit.
        QCOMPARE(events.count(QStringLiteral("exceeds limit of 30 seconds.")), 1);
        QVERIFY(events.contains(QStringLiteral("Client 127.0.0.4: Time difference of ")
                                + formatNumber(clients[2]->sglTimeDiffSec(), QStringLiteral("0"))
                                + QStringLiteral(" seconds exceeds limit of 30 seconds.")));
        QCOMPARE(view.image(address(5)), QStringLiteral("Computer_Fail"));
        QVERIFY(actions.contains(QStringLiteral("\"Failed\",\"127.0.0.5\"")));
        QVERIFY(events.contains(QStringLiteral("Connection with 127.0.0.5 failed.")));
        QVERIFY(!syncLog.contains(address(5)));

        // ---- time setting of all clients ----
        o.setControlFunction(QStringLiteral("S"));
        engine->cmdManual_Click();
        QTRY_COMPARE_WITH_TIMEOUT(view.m_cmdManual.caption(), QStringLiteral("Start"), 20000);
        QCOMPARE(trace.lines().count(QStringLiteral("...Completed polling of clients.")), 2);
        for (int i = 0; i < 3; ++i) {
            const qint64 ahead = modules[size_t(i)]->aheadOfConsoleMs(consoleOffset);
            qInfo("%s after the setting: %lld ms from the console", qPrintable(address(2 + i)), ahead);
            QVERIFY2(std::abs(ahead) < 1000, qPrintable(address(2 + i) + QStringLiteral(" ahead by ") + QString::number(ahead)));
        }
        // The modules that were off were set; the set requests came from
        // 127.0.0.1, which each of them allows. The console logged each.
        const QString setActions = readText(o.LoggingActionFile());
        QVERIFY2(setActions.contains(QStringLiteral("\"Clock setting made\",\"127.0.0.3\"")), qPrintable(setActions));
        QVERIFY(setActions.contains(QStringLiteral("\"Clock setting made\",\"127.0.0.4\"")));
        QVERIFY(readText(o.LoggingEvntFileName()).contains(QStringLiteral("Client 127.0.0.3: time set complete, Clock setting made")));
        QVERIFY(modules[1]->trace().contains(QStringLiteral("<Time strg:_S+ ")));
        QVERIFY(modules[2]->trace().contains(QStringLiteral("<Time strg:_S+ ")));
        for (auto& m : modules)
            QVERIFY(!m->trace().contains(QStringLiteral("refused")));

        // ---- the second check shows it ----
        o.setControlFunction(QStringLiteral("T"));
        engine->cmdManual_Click();
        QTRY_COMPARE_WITH_TIMEOUT(view.m_cmdManual.caption(), QStringLiteral("Start"), 15000);
        for (int i = 0; i < 3; ++i)
            QVERIFY2(std::abs(clients[i]->sglTimeDiffSec()) <= 1.0f,
                     qPrintable(address(2 + i) + QLatin1Char(' ') + QString::number(clients[i]->sglTimeDiffSec())));

        engine.reset();
        for (auto& m : modules)
            m->stop();
    }
};

RLN_TEST_MAIN(TestMainRoad)
#include "tst_mainroad.moc"
