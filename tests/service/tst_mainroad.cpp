// The main road without a window: three RLNsrvc programs in the module role
// on 127.0.0.2, .3 and .4 (one port), their simulated clocks 0 s, +7.25 s
// and -31.5 s from the console's, each allowing 127.0.0.1 to set it, and a
// fourth client 127.0.0.5 where nothing listens. The console's engine (on a
// recording view) checks the time of all clients, sets the time of all
// clients, and checks again.
#include "data/clients.h"
#include "data/format.h"
#include "data/globals.h"
#include "data/localeprofile.h"
#include "data/options.h"
#include "engine/consoleengine.h"
#include "engine/exchangestate.h"
#include "engine/globals.h"
#include "platform/folders.h"
#include "support/recorders.h"
#include "support/recordingview.h"
#include "support/testmain.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTest>
#include <memory>

using namespace rln;

namespace {

QString address(int n) { return QStringLiteral("127.0.0.") + QString::number(n); }

qint64 readOffset(const QString& file)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    return f.readAll().trimmed().toLongLong();
}

QString readText(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromLatin1(f.readAll());
}

void writeText(const QString& path, const QByteArray& text)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(text);
}

// A port free on each of the addresses.
quint16 commonPort(const QList<int>& hosts)
{
    for (int i = 0; i < 500; ++i) {
        const quint16 port = quint16(20000 + QRandomGenerator::global()->bounded(12000));
        bool free = true;
        for (int n : hosts) {
            QTcpServer probe;
            free = free && probe.listen(QHostAddress(address(n)), port);
        }
        if (free)
            return port;
    }
    return 0;
}

// One RLNsrvc program in the module role, in a folder of its own (program
// folder, runtime folder, settings, simulated clock).
class ModuleProgram {
public:
    ModuleProgram(int host, qint64 offsetMs) : m_host(host), m_offsetMs(offsetMs) {}
    ~ModuleProgram() { stop(); }

    bool start(quint16 port, qint64 consoleOffsetMs)
    {
        m_dir = test::tempRoot() + QStringLiteral("/module-") + QString::number(m_host);
        QDir(m_dir).removeRecursively();
        for (const char* sub : {"program", "run", "config", "home"})
            QDir().mkpath(m_dir + QLatin1Char('/') + QLatin1String(sub));
        // The role in the shared store; the port and the console allowed to
        // set the clock from the first-run settings file.
        writeText(programFile(QStringLiteral("RLNsrvc.ini")), "[Settings]\r\nServiceRole=module\r\n");
        writeText(programFile(QStringLiteral("VTSyninit.ini")),
                  QStringLiteral("\"ServerPort\",\"%1\"\r\n\"TimeSetConsoles\",\"127.0.0.1\"\r\n").arg(port).toLatin1());
        writeText(programFile(QStringLiteral("debug.txt")), "");
        writeText(clockFile(), QByteArray::number(consoleOffsetMs + m_offsetMs) + '\n');

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("RALLION_HOME"), m_dir + QStringLiteral("/program"));
        env.insert(QStringLiteral("RALLION_RUNTIME_DIR"), m_dir + QStringLiteral("/run"));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_dir + QStringLiteral("/config"));
        env.insert(QStringLiteral("HOME"), m_dir + QStringLiteral("/home"));
        env.insert(QStringLiteral("RALLION_SIMCLOCK"), clockFile());
        env.insert(QStringLiteral("RALLION_BIND_ADDRESS"), address(m_host));
        m_process.setProcessEnvironment(env);
        m_process.setProcessChannelMode(QProcess::ForwardedChannels);
        m_process.start(QStringLiteral(RLN_SERVICE_PROGRAM), {QStringLiteral("debug")});
        return m_process.waitForStarted(5000);
    }
    bool listening() const { return trace().contains(QStringLiteral("Service server listening on TCP port")); }
    void stop()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.terminate();
        if (!m_process.waitForFinished(5000)) {
            m_process.kill();
            m_process.waitForFinished(2000);
        }
    }
    // The module's clock against the console's, in milliseconds.
    qint64 aheadOfConsoleMs(qint64 consoleOffsetMs) const { return readOffset(clockFile()) - consoleOffsetMs; }
    QString trace() const { return readText(programFile(QStringLiteral("DebugFile.txt"))); }
    QString name() const { return address(m_host); }

private:
    QString programFile(const QString& name) const { return m_dir + QStringLiteral("/program/") + name; }
    QString clockFile() const { return m_dir + QStringLiteral("/simclock.ms"); }

    int m_host;
    qint64 m_offsetMs;
    QString m_dir;
    QProcess m_process;
};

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

    void checkSetAndCheckAllClients()
    {
        const qint64 consoleOffset = readOffset(platform::clock::simulatedClockFile());
        const quint16 port = commonPort({2, 3, 4, 5});
        QVERIFY(port != 0);
        struct Expected {
            int host;
            qint64 offsetMs;
        };
        const QList<Expected> expected{{2, 0}, {3, 7250}, {4, -31500}};
        std::vector<std::unique_ptr<ModuleProgram>> modules;
        for (const Expected& e : expected) {
            modules.push_back(std::make_unique<ModuleProgram>(e.host, e.offsetMs));
            QVERIFY(modules.back()->start(port, consoleOffset));
        }
        for (auto& m : modules)
            QTRY_VERIFY2_WITH_TIMEOUT(m->listening(), qPrintable(m->name() + QStringLiteral(" does not listen")), 20000);

        // The console: its engine on a recording view, four clients.
        COptions& o = data::gOptions();
        o.setClientKeyType(0);
        o.setTCPPort(qint16(port));
        o.setControlMode(2);
        o.setClientStart(QStringLiteral("<all>"));
        o.setLoggingOn(true);
        o.setLoggingMode(1);
        o.setLoggingFileOn(true);
        o.setLoggingEvntOn(true);
        o.setLoggingSyncDoneOn(true);
        o.setLoggingConnFailOn(true);
        o.setLoggingMaxSecOn(true);
        o.setLoggingMaxSec(30);
        o.setLoggingActionFile(platform::besideProgram(QStringLiteral("EventLog.txt")));
        o.setLoggingFileName(platform::besideProgram(QStringLiteral("logfile.txt")));
        o.setLoggingEvntFileName(platform::besideProgram(QStringLiteral("evntfile.txt")));
        o.setSetMinThreshold(500);
        o.setSetMaxThreshold(3600);
        test::RecordingView view;
        auto engine = std::make_unique<ConsoleEngine>(view);
        view.m_cmdManual.setCaption(QStringLiteral("Start"));
        view.m_cboClients.setText(QStringLiteral("<all>"));
        QList<ClientPtr> clients;
        for (int n : {2, 3, 4, 5}) {
            qint16 id = 0;
            bool duplicate = false;
            clients << engine->myClients().Add(id, 0, 0, QStringLiteral("pc-") + address(n), address(n), QString(), 0.0f,
                                               Date(), 1, Date(), QString(), duplicate, address(n));
            view.addClientNodes(address(n));
        }
        test::TraceCapture trace;

        // ---- time check of all clients ----
        o.setControlFunction(QStringLiteral("T"));
        QElapsedTimer timer;
        timer.start();
        engine->cmdManual_Click();
        QTRY_COMPARE_WITH_TIMEOUT(view.m_cmdManual.caption(), QStringLiteral("Start"), 15000);
        QCOMPARE(trace.lines().count(QStringLiteral("...Completed polling of clients.")), 1);
        QCOMPARE(trace.lines().last(), QStringLiteral("...Completed polling of clients."));
        // The client where nothing listens failed at the end of its time-out.
        QVERIFY2(timer.elapsed() >= 2000, qPrintable(QString::number(timer.elapsed())));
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
            QCOMPARE(view.text(QStringLiteral("valtimdf") + key), formatNumber(diff, QStringLiteral("0.0#")));
            QVERIFY(!view.text(QStringLiteral("valtimdt") + key).isEmpty());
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
