// The main road with the service as the console's engine, without a window:
// three RLNsrvc modules on 127.0.0.2, .3 and .4 (one port), their simulated
// clocks 0 s, +7.25 s and -31.5 s from the engine's, each allowing 127.0.0.1
// to set it, and a fourth client 127.0.0.5 where nothing listens. One RLNsrvc
// in the engine role on 127.0.0.1 runs the automatic mode from its shared
// store: every few seconds a time check of all clients, then a time set of
// all clients when the largest difference is over the accuracy. It writes the
// logs and the client list as the console does, and it takes the heartbeat
// that a module sends to the console's computer.
#include "data/recordfile.h"
#include "platform/clock.h"
#include "support/fakemodule.h"
#include "support/fileutil.h"
#include "support/moduleprogram.h"
#include "support/otheruser.h"
#include "support/testmain.h"
#include "support/wait.h"

#include <QRegularExpression>
#include <QTcpSocket>
#include <QTest>
#include <memory>
#include <unistd.h>

using namespace rln;

namespace {

QString address(int n) { return test::loopback(n); }

// The lines of a log that name the client.
QStringList linesOf(const QString& log, const QString& key)
{
    QStringList out;
    for (const QString& line : log.split(QStringLiteral("\r\n")))
        if (line.contains(key))
            out << line;
    return out;
}

// The index of the first line after a client's setting ("Clock setting made",
// status 0) in its lines of the synchronisation log, or -1 before there is one.
qsizetype lineAfterSetting(const QStringList& lines)
{
    for (qsizetype i = 0; i + 1 < lines.size(); ++i)
        if (lines[i].mid(40, 7).trimmed() == QLatin1String("0"))
            return i + 1;
    return -1;
}

// The shared store of the engine: the automatic mode (or the mode given) on
// all clients with an accuracy of 1, the logs beside the program, failed
// connections and large differences logged too, the module port.
QByteArray engineStore(quint16 port, const QString& folder, int settingMode = 4)
{
    return test::engineStore(settingMode, port, folder,
                             {QStringLiteral("AutoDesiredAccuracy=1"), QStringLiteral("LoggingConnFailOn=True"),
                              QStringLiteral("LoggingMaxSecOn=True"), QStringLiteral("LoggingMaxSec=30"),
                              QStringLiteral("SetMinThreshold=500")});
}

// A module on 127.0.0.2 that answers every time check with its clock, and
// the store of an engine in Periodic that checks it alone every second;
// empty when the module could not listen.
QByteArray checkEverySecond(test::FakeModule& module, const QString& folder)
{
    const quint16 port = test::commonModulePort({1, 2});
    if (port == 0 || !module.listenTcp(QHostAddress(address(2)), port))
        return {};
    module.script = [](const QByteArray&) { return test::ModuleReply::answer(test::moduleTimeLine("OK-T ", 0)); };
    QByteArray store = engineStore(port, folder, 3);
    store.replace("ClientStart=<all>", "ClientStart=127.0.0.2");
    return store;
}

// The module on 127.0.0.2 sends the engine on 127.0.0.1 its heartbeat (up,
// with its MAC address); whether the engine's action log takes it.
bool heartbeatIsLogged(const test::ServiceProgram& engine, quint16 port)
{
    QTcpSocket module;
    module.bind(QHostAddress(address(2)));
    module.connectToHost(QHostAddress(address(1)), port);
    if (!module.waitForConnected(5000))
        return false;
    module.write("H+U 00-0C-29-11-22-33");
    if (!module.waitForBytesWritten(2000))
        return false;
    const bool logged = test::runUntil(
        [&] { return engine.text(QStringLiteral("EventLog.txt")).contains(QStringLiteral("\"Heartbeat\",\"OK\",\"127.0.0.2\"")); },
        20000);
    module.disconnectFromHost();
    return logged;
}

QByteArray clientList()
{
    QByteArray text;
    for (int n : {2, 3, 4, 5})
        text += recordLine({recordInt(n - 1), recordInt(1), recordInt(0), recordText(QStringLiteral("pc-") + address(n)),
                            recordText(address(n)), recordText(QString()), recordText(QString()), recordSingle(0.0f),
                            recordDate(Date()), recordInt(1), recordDate(Date())})
                    .toLatin1();
    return text;
}

} // namespace

class TestEngineRoad : public QObject {
    Q_OBJECT

private slots:
    void init() { test::resetState(); }

    void serviceRunsTheEngineOnAllClients()
    {
        const quint16 port = test::commonModulePort({1, 2, 3, 4, 5});
        QVERIFY(port != 0);
        // The engine's clock stands where the test's does; the modules' run off it.
        const qint64 engineClock = 0;
        QString why;
        std::vector<std::unique_ptr<test::ModuleProgram>> modules = test::startMainRoadModules(port, engineClock, why);
        QVERIFY2(!modules.empty(), qPrintable(why));
        const QList<test::MainRoadModule>& expected = test::mainRoadModules();

        // The engine: its store and the console's client list beside it.
        test::ServiceProgram engine(QStringLiteral("engine"), 1);
        const QString folder = test::tempRoot() + QStringLiteral("/engine-1/program");
        QVERIFY(engine.launch(engineStore(port, folder), QByteArray(), engineClock,
                              {{QStringLiteral("clientlist.txt"), clientList()}}));
        QVERIFY2(test::runUntil([&] { return engine.listening(); }, 20000), qPrintable(engine.trace()));

        // ---- a heartbeat sent by a module reaches the running service ----
        QVERIFY2(heartbeatIsLogged(engine, port), qPrintable(engine.trace()));

        // ---- the automatic mode: a time check of all clients, then the setting ----
        QVERIFY2(test::runUntil([&] {
                     const QString actions = engine.text(QStringLiteral("EventLog.txt"));
                     return actions.contains(QStringLiteral("\"Clock setting made\",\"127.0.0.3\""))
                         && actions.contains(QStringLiteral("\"Clock setting made\",\"127.0.0.4\""));
                 },
                         60000),
                 qPrintable(engine.text(QStringLiteral("EventLog.txt")) + engine.trace()));
        // The next automatic run checks again and finds the clock in line. The
        // number of lines before the setting is not fixed (a loaded machine gave
        // one more once), so the check looked at is the one after the setting.
        QVERIFY2(test::runUntil([&] { return lineAfterSetting(linesOf(engine.text(QStringLiteral("logfile.txt")), address(4))) >= 0; },
                                30000),
                 qPrintable(engine.text(QStringLiteral("logfile.txt"))));
        engine.stop();

        const QString syncLog = engine.text(QStringLiteral("logfile.txt"));
        const QString actions = engine.text(QStringLiteral("EventLog.txt"));
        const QString events = engine.text(QStringLiteral("evntfile.txt"));
        for (int i = 0; i < 3; ++i) {
            const QString key = address(expected[i].host);
            const QStringList lines = linesOf(syncLog, key);
            QVERIFY2(!lines.isEmpty(), qPrintable(syncLog));
            // The first check: the module's clock, in whole seconds, status 7.
            const double diff = lines[0].mid(19, 11).trimmed().toDouble();
            const double want = double(expected[i].offsetMs) / 1000.0;
            qInfo("%s checked: %g s", qPrintable(key), diff);
            QVERIFY2(std::abs(diff - want) <= 1.0, qPrintable(lines[0]));
            QCOMPARE(lines[0].mid(40, 7).trimmed(), QStringLiteral("7"));
            QVERIFY2(actions.contains(QStringLiteral("\"Timecheck OK\",\"") + key + QLatin1Char('"')), qPrintable(actions));
            QVERIFY(events.contains(QStringLiteral("Client ") + key + QStringLiteral(": time check complete, Timecheck OK")));
            // Each clock is in line now.
            const qint64 ahead = modules[size_t(i)]->aheadOfConsoleMs(engineClock);
            qInfo("%s after the setting: %lld ms from the engine", qPrintable(key), ahead);
            QVERIFY2(std::abs(ahead) < 1000, qPrintable(key + QStringLiteral(" ahead by ") + QString::number(ahead)));
        }
        // The one behind by more than 30 s is over the limit, as far behind as ahead.
        QVERIFY2(QRegularExpression(QStringLiteral("Client 127\\.0\\.0\\.4: Time difference of -3[12] seconds exceeds limit of 30 seconds\\."))
                     .match(events)
                     .hasMatch(),
                 qPrintable(events));
        QVERIFY(events.contains(QStringLiteral("Client 127.0.0.3: time set complete, Clock setting made")));
        QVERIFY(!actions.contains(QStringLiteral("\"Clock setting made\",\"127.0.0.2\"")));
        // The client where nothing listens failed at the end of its time-out.
        QVERIFY(actions.contains(QStringLiteral("\"Failed\",\"127.0.0.5\"")));
        QVERIFY(events.contains(QStringLiteral("Connection with 127.0.0.5 failed.")));
        QVERIFY(!syncLog.contains(address(5)));
        QVERIFY(engine.trace().contains(QStringLiteral(": SERVER TIMEOUT: 0   ")));
        const QStringList four = linesOf(syncLog, address(4));
        const qsizetype after = lineAfterSetting(four);
        QVERIFY2(after >= 0 && std::abs(four[after].mid(19, 11).trimmed().toDouble()) <= 1.0, qPrintable(syncLog));
        for (auto& m : modules)
            QVERIFY(!m->trace().contains(QStringLiteral("refused")));

        // The client list the console reads holds the settings and the heartbeat.
        const QStringList list = engine.text(QStringLiteral("clientlist.txt")).split(QStringLiteral("\r\n"));
        const QStringList two = list.filter(QStringLiteral("\"127.0.0.2\""));
        QCOMPARE(two.size(), 1);
        QVERIFY2(two[0].contains(QStringLiteral("\"00-0C-29-11-22-33\"")), qPrintable(two[0]));
        const QStringList three = list.filter(QStringLiteral("\"127.0.0.3\""));
        QCOMPARE(three.size(), 1);
        const std::vector<RecordField> fields = splitRecord(three[0]);
        QCOMPARE(fields.size(), size_t(11));
        // The setting's difference as measured: the module answers in whole seconds.
        QVERIFY2(std::abs(fieldSingle(fields[7]) - 7.25f) < 1.5f, qPrintable(three[0]));
        QVERIFY(fieldDate(fields[8]).serial() > 0.0);

        for (auto& m : modules)
            m->stop();
    }

    // The engine's time setting of one client sends the time of its
    // sending, as the console's does. A scripted module on 127.0.0.2 answers
    // the check that goes first 1.2 s late (so a second taken when the run
    // began would be a second or two behind); the set request's time, less
    // the half round trip the engine adds, is the clock as it arrives.
    void engineSetsOneClientToTheTimeOfItsSending()
    {
        constexpr int kLateCheckMs = 1200;
        const quint16 port = test::commonModulePort({1, 2});
        QVERIFY(port != 0);
        test::FakeModule module;
        QVERIFY(module.listenTcp(QHostAddress(address(2)), port));
        module.script = [](const QByteArray& r) {
            if (r.startsWith("S+"))
                return test::ModuleReply::answer(test::moduleTimeLine("OK-S ", 0));
            return test::ModuleReply::answer(test::moduleTimeLine("OK-T ", 7000), kLateCheckMs);
        };
        // The once run of the stored function, a time setting of one client.
        const QString folder = test::tempRoot() + QStringLiteral("/engine-1/program");
        QByteArray store = engineStore(port, folder, 0);
        store.replace("ControlFunction=T", "ControlFunction=S").replace("ClientStart=<all>", "ClientStart=127.0.0.2");
        test::ServiceProgram engine(QStringLiteral("engine"), 1);
        // A check answered late is no silent module.
        engine.setEnvironment(QStringLiteral("RALLION_REPLY_TIMEOUT_MS"), QStringLiteral("10000"));
        // The engine's clock reads as this process's does.
        const qint64 clockMs = platform::clock::nowMsecsSinceEpoch() - QDateTime::currentMSecsSinceEpoch();
        QVERIFY(engine.launch(store, QByteArray(), clockMs, {{QStringLiteral("clientlist.txt"), clientList()}}));
        QVERIFY2(test::runUntil([&] { return module.requests.size() >= 2; }, 60000), qPrintable(engine.trace()));
        engine.stop();

        QCOMPARE(module.requests[0], QByteArray("T+"));
        const double sent = test::setRequestTimeMs(module.requests[1]);
        QVERIFY2(sent > 0, module.requests[1].constData());
        // The half round trip the engine measured is the late answer's half
        // and half the way there and back; either way the bound is the way
        // on a loaded machine, while a second of the run's start is 1000 ms
        // or more behind.
        const double offMs = sent - kLateCheckMs / 2.0 - double(module.requestClockMs[1]);
        QVERIFY2(std::abs(offMs) <= 500, qPrintable(QString::fromLatin1(module.requests[1])
                                                     + QStringLiteral(": %1 ms from the clock as it arrived").arg(offMs)));
    }

    // The client list of ten clients as the engine finds it beside the
    // program, then a module's heartbeat that changes a client and the save
    // at the service's stop. A list saved with a byte-order mark is read and
    // saved whole; a list the engine cannot read whole is left as it was
    // found, and the event log and the system log say so.
    void clientListThroughAHeartbeat_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("readable");
        QByteArray list;
        for (int n = 2; n <= 11; ++n)
            list += recordLine({recordInt(n - 1), recordInt(1), recordInt(0), recordText(QStringLiteral("pc-%1").arg(n)),
                                recordText(address(n)), recordText(QString()), recordText(QString()), recordSingle(0.0f),
                                recordDate(Date()), recordInt(1), recordDate(Date())})
                        .toLatin1();
        QByteArray utf16("\xFF\xFE");
        for (char c : list) {
            utf16 += c;
            utf16 += '\0';
        }
        QTest::newRow("UTF-16 with its mark") << utf16 << true;
        QTest::newRow("a damaged line") << list + "12,1,0,\"pc-12\",\"127.0.0.12\r\n" << false;
    }
    void clientListThroughAHeartbeat()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, readable);
        const quint16 port = test::commonModulePort({1, 2});
        QVERIFY(port != 0);
        test::ServiceProgram engine(QStringLiteral("engine"), 1);
        engine.setEnvironment(QStringLiteral("RALLION_SYSLOG_SOCKET"), test::tempRoot() + QStringLiteral("/no-system-log"));
        engine.keepErrors();
        const QString folder = test::tempRoot() + QStringLiteral("/engine-1/program");
        // Manual: no runs, only the heartbeat.
        QVERIFY(engine.launch(engineStore(port, folder, 2), QByteArray(), 0, {{QStringLiteral("clientlist.txt"), bytes}}));
        QVERIFY2(test::runUntil([&] { return engine.listening(); }, 20000), qPrintable(engine.trace()));

        QVERIFY2(heartbeatIsLogged(engine, port), qPrintable(engine.trace()));
        engine.stop();

        const QString path = folder + QStringLiteral("/clientlist.txt");
        const QByteArray after = test::ServiceProgram::read(path);
        if (readable) {
            // Saved in the list's own form: every client, the heartbeat's MAC address with its client.
            const QStringList lines = QString::fromLatin1(after).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
            QCOMPARE(lines.size(), 10);
            for (int n = 2; n <= 11; ++n)
                QCOMPARE(lines.filter(QLatin1Char('"') + address(n) + QLatin1Char('"')).size(), 1);
            QVERIFY2(lines.filter(QStringLiteral("\"127.0.0.2\",\"00-0C-29-11-22-33\"")).size() == 1, qPrintable(after));
            QVERIFY(!engine.text(QStringLiteral("evntfile.txt")).contains(QStringLiteral("could not be read")));
        } else {
            QCOMPARE(after, bytes);
            const QString told = QStringLiteral("The client file, ") + path + QStringLiteral(" could not be read (1 line was left out");
            QVERIFY2(engine.text(QStringLiteral("evntfile.txt")).contains(told), qPrintable(engine.text(QStringLiteral("evntfile.txt"))));
            QVERIFY2(engine.errors().contains(told), qPrintable(engine.errors()));
            QVERIFY(engine.trace().contains(QStringLiteral("could not be read, so it is kept as it is and was not saved.")));
        }
    }

    // The engine's program folder fills while it checks one client every
    // second (its logs a page's end from full, then no room): the checks go
    // on at their pace, each log still ends with its last whole record, and
    // standard error says so once. (Each log ended in a cut record, and
    // nothing was said anywhere but in the trace.)
    void fullDiskCutsNoRecordAndIsToldOnce()
    {
        test::FakeModule module;
        const QString folder = test::tempRoot() + QStringLiteral("/engine-1/program");
        const QByteArray store = checkEverySecond(module, folder);
        QVERIFY(!store.isEmpty());

        constexpr qint64 kLimit = 4 * 1024 * 1024;
        const QList<QPair<QString, QByteArray>> logs = test::nearlyFullLogs(kLimit);
        test::ServiceProgram engine(QStringLiteral("engine"), 1);
        engine.setEnvironment(QStringLiteral("RALLION_SYSLOG_SOCKET"), test::tempRoot() + QStringLiteral("/no-system-log"));
        engine.keepErrors();
        engine.limitFileSize(kLimit);
        QVERIFY(engine.launch(store, QByteArray(), 0, QList<QPair<QString, QByteArray>>{{QStringLiteral("clientlist.txt"), clientList()}} + logs));
        QVERIFY2(test::runUntil([&] { return module.requests.size() >= 8; }, 60000),
                 qPrintable(engine.errors() + engine.trace()));
        engine.stop();

        const QString errors = engine.errors();
        QVERIFY2(errors.count(QStringLiteral("Couldn't write log file to ")) == 1, qPrintable(errors));
        for (const auto& [name, text] : logs) {
            // Each log was written to, and refused each time.
            QVERIFY2(engine.trace().contains(QStringLiteral("Msg:Couldn't write log file to ") + folder + QLatin1Char('/') + name),
                     qPrintable(name));
            QVERIFY2(test::ServiceProgram::read(engine.programFile(name)) == text, qPrintable(name + QStringLiteral(" does not end as it was")));
        }
        // A check every second or so, none held up.
        qint64 longest = 0;
        for (qsizetype i = 1; i < module.requestTicks.size(); ++i)
            longest = std::max(longest, module.requestTicks[i] - module.requestTicks[i - 1]);
        QVERIFY2(longest <= 5000, qPrintable(QStringLiteral("%1 ms between two time checks").arg(longest)));
    }

    // Another user holds a lock on each of the engine's logs (anyone who may
    // read a log can take one): the engine's check every second goes on,
    // and every log still takes its lines. (The first line waited on the
    // lock without end, and the engine with it.)
    void logsLockedByAnotherUserHoldUpNoRun()
    {
        if (::geteuid() != 0)
            QSKIP("acting as another user needs root (setuid to nobody)");
        test::FakeModule module;
        const QString folder = test::tempRoot() + QStringLiteral("/engine-1/program");
        const QByteArray store = checkEverySecond(module, folder);
        QVERIFY(!store.isEmpty());
        const QStringList logs{QStringLiteral("logfile.txt"), QStringLiteral("EventLog.txt"), QStringLiteral("evntfile.txt")};
        QList<QPair<QString, QByteArray>> files{{QStringLiteral("clientlist.txt"), clientList()}};
        for (const QString& log : logs)
            files.append({log, QByteArray()});
        test::ServiceProgram engine(QStringLiteral("engine"), 1);
        QVERIFY(engine.launch(store, QByteArray(), 0, files));
        QStringList paths;
        for (const QString& log : logs)
            paths << engine.programFile(log);
        test::OtherUserLock lock;
        QString why;
        QVERIFY2(lock.hold(paths, &why), qPrintable(why));
        const qsizetype before = module.requests.size();
        QList<int> lines;
        for (const QString& log : logs)
            lines << int(engine.text(log).count(QStringLiteral("127.0.0.2")));
        QVERIFY2(test::runUntil([&] { return module.requests.size() >= before + 8; }, 60000),
                 qPrintable(QString::number(module.requests.size() - before) + QStringLiteral(" checks\n") + engine.trace()));
        for (qsizetype i = 0; i < logs.size(); ++i)
            QVERIFY2(test::runUntil([&] { return engine.text(logs[i]).count(QStringLiteral("127.0.0.2")) >= lines[i] + 4; }, 20000),
                     qPrintable(logs[i] + QStringLiteral(":\n") + engine.text(logs[i])));
        lock.release();
        engine.stop();
        // Every line whole: each ends its record.
        for (const QString& log : logs) {
            const QString text = engine.text(log);
            QVERIFY2(text.endsWith(QStringLiteral("\r\n")), qPrintable(log));
        }
    }
};

RLN_TEST_MAIN(TestEngineRoad)
#include "tst_engineroad.moc"
