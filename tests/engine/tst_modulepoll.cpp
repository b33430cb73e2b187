// The poll of all clients against fake modules on 127.0.0.2 and up: the
// order of the clients, the skip rules, the two-pass time setting, Stop, and
// the end of the poll.
#include "data/localeprofile.h"
#include "data/logfiles.h"
#include "data/logs.h"
#include "engine/pollchain.h"
#include "engine/ping.h"
#include "engine/pollhooks.h"
#include "engine/schedule.h"
#include "enginefixture.h"
#include "platform/clock.h"
#include "support/fileutil.h"
#include "support/freeport.h"
#include "support/recorders.h"
#include "support/testmain.h"

#include <QElapsedTimer>
#include <QMap>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QRegularExpression>
#include <QUdpSocket>
#include <QTest>

using namespace rln;
using namespace rln::engine;

namespace {

QString address(int n) { return QStringLiteral("127.0.0.") + QString::number(n); }

// A module that answers every request of the console the way a client
// module does, offsetMs ahead of the console's clock.
test::ModuleReply answerAll(const QByteArray& request, qint64 offsetMs, int delayMs)
{
    const char letter = request.isEmpty() ? '?' : request[0];
    switch (letter) {
    case 'T': return test::ModuleReply::answer(test::moduleTimeLine("OK-T ", offsetMs), delayMs);
    case 'S': return test::ModuleReply::answer(test::moduleTimeLine("OK-S ", offsetMs), delayMs);
    case 'F': return test::ModuleReply::answer(test::moduleTimeLine("OK-F ", offsetMs), delayMs);
    case 'H': return test::ModuleReply::answer("OK-H", delayMs);
    case 'C': return test::ModuleReply::answer("OK-C", delayMs);
    default: return test::ModuleReply::answer("Unknown", delayMs);
    }
}

// Modules on 127.0.0.2 .. 127.0.0.(1 + count), one port, and an engine with
// a client for each.
struct Poll {
    QList<test::FakeModule*> modules;
    quint16 port = 0;
    std::unique_ptr<test::EngineFixture> f;
    explicit Poll(int count, bool udp = false)
    {
        QList<QHostAddress> addresses;
        for (int i = 0; i < count; ++i) {
            modules << new test::FakeModule;
            addresses << QHostAddress(address(2 + i));
        }
        port = test::startOnCommonPort(modules, addresses, udp);
        f = std::make_unique<test::EngineFixture>(port);
        f->view.m_cmdManual.setCaption(QStringLiteral("Start"));
        f->view.m_cboClients.setText(QStringLiteral("<all>"));
    }
    ~Poll() { qDeleteAll(modules); }
    test::FakeModule& module(int n) { return *modules[n - 2]; }
    ConsoleEngine& engine() { return *f->engine; }
    test::RecordingView& view() { return f->view; }
    QString caption() const { return f->view.m_cmdManual.caption(); }
    // Every module answers as a client module does, and has its client.
    void answeringClients()
    {
        for (int n = 2; n < 2 + int(modules.size()); ++n) {
            module(n).script = [](const QByteArray& r) { return answerAll(r, 0, 0); };
            f->addClient(address(n));
        }
    }
};

} // namespace

class TestModulePoll : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        test::resetState();
        timeproto::resetGlobals();
        platform::setUserLocaleForTest(QLocale(QStringLiteral("en_US")));
        LocaleProfile::reset();
    }

    void fourClientsInOrder()
    {
        Poll p(4);
        QVERIFY(p.port != 0);
        p.module(2).script = [](const QByteArray& r) { return answerAll(r, 7000, 0); };
        p.module(3).script = [](const QByteArray& r) { return answerAll(r, 0, 600); };
        p.module(4).script = [](const QByteArray&) { return test::ModuleReply::silent(); };
        p.module(5).script = [](const QByteArray& r) { return answerAll(r, 0, 0); };
        const ClientPtr c2 = p.f->addClient(address(2));
        const ClientPtr c3 = p.f->addClient(address(3));
        p.f->addClient(address(4));
        p.f->addClient(address(5), 0, -1);
        data::gOptions().setControlFunction(QStringLiteral("T"));
        test::TraceCapture trace;
        QElapsedTimer t;
        t.start();

        p.engine().cmdManual_Click();
        QCOMPARE(p.caption(), QStringLiteral("Stop"));
        QCOMPARE(data::gOptions().ControlMode(), 3);
        QTRY_COMPARE_WITH_TIMEOUT(p.caption(), QStringLiteral("Start"), 8000);
        QVERIFY2(t.elapsed() >= 2500, qPrintable(QString::number(t.elapsed())));

        for (int n : {2, 3, 4})
            QCOMPARE(p.module(n).requests, QList<QByteArray>{"T+"});
        QVERIFY(p.module(5).requests.isEmpty());
        // One after the other: the slow one is asked after the first answered,
        // the silent one after the slow one answered.
        QVERIFY(p.module(2).requestTicks[0] <= p.module(3).requestTicks[0]);
        QVERIFY(p.module(4).requestTicks[0] - p.module(3).requestTicks[0] >= 550);

        QCOMPARE(p.view().image(address(2)), QStringLiteral("Computer_Pass"));
        QCOMPARE(p.view().image(address(3)), QStringLiteral("Computer_Pass"));
        QCOMPARE(p.view().image(address(4)), QStringLiteral("Computer_Fail"));
        QCOMPARE(p.view().images(address(5)), QStringList{QStringLiteral("Computer_Skip")});
        QVERIFY2(c2->sglTimeDiffSec() > 5.9f && c2->sglTimeDiffSec() < 7.6f, qPrintable(QString::number(c2->sglTimeDiffSec())));
        QVERIFY2(qAbs(c3->sglTimeDiffSec()) < 1.6f, qPrintable(QString::number(c3->sglTimeDiffSec())));
        // Each evaluated check and the failure write their action record.
        QCOMPARE(p.f->actions(), (QStringList{QStringLiteral("Timecheck OK 127.0.0.2"), QStringLiteral("Timecheck OK 127.0.0.3"),
                                              QStringLiteral("Failed 127.0.0.4")}));

        const QStringList lines = trace.lines();
        QVERIFY(lines.contains(QStringLiteral("Poll: Skipping Inactive client: 127.0.0.5")));
        QCOMPARE(lines.count(QStringLiteral("...Completed polling of clients.")), 1);
        QCOMPARE(lines.last(), QStringLiteral("...Completed polling of clients."));
        QCOMPARE(data::gOptions().ControlMode(), 2);
        QVERIFY(!engine::currentRun().stopRequested);
        QCOMPARE(engine::currentRun().index, qint16(4));
        QCOMPARE(p.view().pointers.last(), 0);
        QVERIFY(!p.engine().tmrServer().isActive());
    }

    // A poll opens each log once for the whole run, however many clients
    // it writes lines for, and the next run opens them afresh; every line
    // is in its file by the end of the run.
    void pollOpensEachLogOncePerRun()
    {
        Poll p(3);
        QVERIFY(p.port != 0);
        for (int n : {2, 3, 4}) {
            p.module(n).script = [](const QByteArray& r) { return answerAll(r, 0, 0); };
            p.f->addClient(address(n));
        }
        COptions& o = data::gOptions();
        o.setControlFunction(QStringLiteral("T"));
        o.setLoggingEvntOn(true);
        o.setLoggingSyncDoneOn(true);
        o.setLoggingSyncStartOn(true);
        QFile::remove(o.LoggingFileName());
        QFile::remove(o.LoggingEvntFileName());
        auto count = [](const QString& file, const char* text) {
            QFile f(file);
            return f.open(QIODevice::ReadOnly) ? int(f.readAll().count(text)) : -1;
        };
        for (int run = 1; run <= 2; ++run) {
            const int before = logFileOpenings();
            p.engine().cmdManual_Click();
            QTRY_COMPARE_WITH_TIMEOUT(p.caption(), QStringLiteral("Start"), 8000);
            // The synchronisation, action and event logs: one opening each.
            QCOMPARE(logFileOpenings() - before, 3);
            // One header, then a record for each client (the event log also
            // the poll's start).
            QCOMPARE(count(o.LoggingFileName(), "Synchronization Log"), 1);
            QCOMPARE(count(o.LoggingFileName(), "127.0.0."), 3 * run);
            QCOMPARE(count(o.LoggingEvntFileName(), "Event Log"), 1);
            QCOMPARE(count(o.LoggingEvntFileName(), "time check complete"), 3 * run);
            QCOMPARE(count(o.LoggingEvntFileName(), "Started polling clients"), run);
            QCOMPARE(p.f->actions().size(), 3 * run);
        }
        // Between runs nothing is held: a line outside a run opens its file.
        const int before = logFileOpenings();
        PrintEvntBody(QStringLiteral("outside"), logtype::Information, o.LoggingEvntFileName());
        QCOMPARE(logFileOpenings() - before, 1);
    }

    void timeSettingChecksThenSets()
    {
        Poll p(2);
        QVERIFY(p.port != 0);
        p.module(2).script = [](const QByteArray& r) { return answerAll(r, 7000, 0); };
        p.module(3).script = [](const QByteArray& r) { return answerAll(r, 0, 0); };
        p.f->addClient(address(2));
        p.f->addClient(address(3));
        data::gOptions().setSetMinThreshold(2000);
        data::gOptions().setControlFunction(QStringLiteral("S"));
        test::TraceCapture trace;
        p.engine().cmdManual_Click();
        QTRY_COMPARE_WITH_TIMEOUT(p.caption(), QStringLiteral("Start"), 8000);

        // 7 s off: checked, then set. In step: no setting.
        QCOMPARE(p.module(2).requests.size(), 2);
        QCOMPARE(p.module(2).requests[0], QByteArray("T+"));
        QVERIFY2(QRegularExpression(QStringLiteral("^S\\+ \\d\\d-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d \\d+(\\.5)?$"))
                     .match(QString::fromLatin1(p.module(2).requests[1]))
                     .hasMatch(),
                 p.module(2).requests[1].constData());
        QCOMPARE(p.module(3).requests, QList<QByteArray>{"T+"});
        QVERIFY(p.module(2).requestTicks[1] <= p.module(3).requestTicks[0]);
        const QStringList lines = trace.lines();
        QVERIFY(std::any_of(lines.cbegin(), lines.cend(), [](const QString& l) {
            return l.startsWith(QStringLiteral("...no need for time setting, sec diff: "));
        }));
        QCOMPARE(data::gOptions().ControlFunction(), QStringLiteral("S"));
        QVERIFY(!engine::currentRun().twoPass);
        QCOMPARE(data::gOptions().ControlMode(), 2);
    }

    // A time setting judges a client only by a difference measured in the
    // same run. For one client: a client just added (difference 0), or one
    // whose clock moved since its last check, is checked first and then set
    // by what that check found; the operator sees what was done.
    void timeSettingOfOneClientChecksItFirst_data()
    {
        QTest::addColumn<float>("stored");     // the client's difference from an earlier check
        QTest::addColumn<int>("offsetMs");     // the module's clock now; -1: the module is silent
        QTest::addColumn<QStringList>("letters");
        QTest::addColumn<QString>("mark");
        QTest::addColumn<QString>("logged");   // in the event log
        QTest::newRow("just added, 7 s off") << 0.0f << 7000 << QStringList{"T", "S"} << "Computer_Pass"
                                             << "Client 127.0.0.2: time set complete, ";
        QTest::newRow("moved since: was 0, now 7 s off") << 0.2f << 7000 << QStringList{"T", "S"}
                                                         << "Computer_Pass" << "Client 127.0.0.2: time set complete, ";
        QTest::newRow("was 9 s off, now in step") << 9.0f << 0 << QStringList{"T"} << "Computer_Pass"
                                                  << "Client 127.0.0.2: time check complete";
        QTest::newRow("silent module") << 9.0f << -1 << QStringList{"T"} << "Computer_Fail"
                                       << "Connection with 127.0.0.2 failed.";
    }
    void timeSettingOfOneClientChecksItFirst()
    {
        QFETCH(float, stored);
        QFETCH(int, offsetMs);
        QFETCH(QStringList, letters);
        QFETCH(QString, mark);
        QFETCH(QString, logged);
        Poll p(1);
        QVERIFY(p.port != 0);
        p.module(2).script = [offsetMs](const QByteArray& r) {
            return offsetMs < 0 ? test::ModuleReply::silent() : answerAll(r, offsetMs, 0);
        };
        const ClientPtr client = p.f->addClient(address(2));
        client->setsglTimeDiffSec(stored);
        COptions& o = data::gOptions();
        o.setSetMinThreshold(2000);
        o.setControlFunction(QStringLiteral("S"));
        o.setLoggingEvntOn(true);
        o.setLoggingSyncDoneOn(true);
        o.setLoggingConnFailOn(true);
        QFile::remove(o.LoggingEvntFileName());
        p.view().m_cboClients.setText(address(2));
        QSignalSpy ended(&p.engine(), &EngineCore::runFinished);

        p.engine().cmdManual_Click();
        QTRY_COMPARE_WITH_TIMEOUT(ended.size(), 1, 10000);

        QStringList sent;
        for (const QByteArray& r : p.module(2).requests)
            sent << QString::fromLatin1(r.left(1));
        QCOMPARE(sent, letters);
        QCOMPARE(p.view().image(address(2)), mark);
        const QString events = QString::fromLatin1(test::readBytes(o.LoggingEvntFileName()));
        QVERIFY2(events.contains(logged), qPrintable(events));
        // A setting not needed is no event of its own.
        QVERIFY2(!events.contains(QStringLiteral("no need for time setting")), qPrintable(events));
        QVERIFY(!engine::currentRun().singleOpen);
        QVERIFY(!engine::currentRun().twoPass);
        QVERIFY(!p.engine().poll_run_active());
    }

    // A setting of all clients judges each client by the difference stored
    // with it: the one its check has just measured or, when that check
    // failed, the one before. A difference within the minimum time change
    // sends nothing: the trace says so, the mark and the logs stay as the
    // check left them, and the run goes on 2 s later.
    void timeSettingOfAllClientsJudgesByTheStoredDifference_data()
    {
        QTest::addColumn<bool>("silent");   // the first module never answers: its check fails
        QTest::addColumn<float>("stored");  // its difference from an earlier check
        QTest::addColumn<QStringList>("letters");
        QTest::addColumn<QString>("mark");
        QTest::newRow("check failed, stored 9 s") << true << 9.0f << QStringList{"T", "S"} << "Computer_Fail";
        QTest::newRow("check failed, stored 0.5 s") << true << 0.5f << QStringList{"T"} << "Computer_Fail";
        QTest::newRow("checked in step, stored 9 s") << false << 9.0f << QStringList{"T"} << "Computer_Pass";
    }
    void timeSettingOfAllClientsJudgesByTheStoredDifference()
    {
        QFETCH(bool, silent);
        QFETCH(float, stored);
        QFETCH(QStringList, letters);
        QFETCH(QString, mark);
        Poll p(2);
        QVERIFY(p.port != 0);
        p.module(2).script = [silent](const QByteArray& r) {
            return silent ? test::ModuleReply::silent() : answerAll(r, 0, 0);
        };
        p.module(3).script = [](const QByteArray& r) { return answerAll(r, 7000, 0); };
        p.f->addClient(address(2))->setsglTimeDiffSec(stored);
        p.f->addClient(address(3));
        COptions& o = data::gOptions();
        o.setSetMinThreshold(2000);
        o.setControlFunction(QStringLiteral("S"));
        o.setLoggingEvntOn(true);
        o.setLoggingSyncDoneOn(true);
        QFile::remove(o.LoggingEvntFileName());
        test::TraceCapture trace;
        p.engine().cmdManual_Click();
        QTRY_COMPARE_WITH_TIMEOUT(p.caption(), QStringLiteral("Start"), 30000);

        QStringList sent;
        for (const QByteArray& r : p.module(2).requests)
            sent << QString::fromLatin1(r.left(1));
        QCOMPARE(sent, letters);
        if (letters.size() == 2)
            QVERIFY(p.module(2).requests[1].startsWith("S+ "));
        QCOMPARE(p.view().image(address(2)), mark);
        // The next client follows once the client was set or found in step.
        QCOMPARE(p.module(3).requests.size(), 2);
        QVERIFY(p.module(3).requests[1].startsWith("S+ "));
        const QStringList lines = trace.lines();
        QVERIFY2(!trace.contains(QStringLiteral("no time check of")), qPrintable(trace.text()));
        const QString events = QString::fromLatin1(test::readBytes(o.LoggingEvntFileName()));
        QVERIFY2(!events.contains(QStringLiteral("no need for time setting")), qPrintable(events));
        if (letters.size() == 1) {
            // The difference traced: the stored one where the check failed.
            const QString noNeed = QStringLiteral("...no need for time setting, sec diff: ");
            QVERIFY2(silent ? lines.contains(noNeed + cstrSingle(stored))
                            : std::any_of(lines.cbegin(), lines.cend(),
                                          [&](const QString& l) { return l.startsWith(noNeed); }),
                     qPrintable(trace.text()));
            // The step after the check waits 2 s before the next client: a
            // failed check's time-out and that wait, or the wait alone.
            const qint64 gap = qint64(p.module(3).requestTicks[0]) - qint64(p.module(2).requestTicks[0]);
            const qint64 least = silent ? 2000 + 2000 : 2000;
            QVERIFY2(gap >= least - 150, qPrintable(QString::number(gap)));
        }
    }

    // A time setting sends the time of its sending: the second and the
    // milliseconds of its text, less the half round trip the engine adds for
    // the way there, are the clock as the request arrives at the module,
    // however long the check before it took. The checks here are answered
    // 1.2 s late, so a second taken when the run (or its step) began would
    // be a second or two behind.
    void settingSendsTheTimeOfItsSending_data()
    {
        QTest::addColumn<QString>("client"); // "<all>" or the one client
        QTest::addColumn<bool>("scheduled"); // started by a schedule event, else by Start
        QTest::addColumn<bool>("udp");
        QTest::newRow("one client") << address(2) << false << false;
        QTest::newRow("one client, schedule event") << address(2) << true << false;
        QTest::newRow("one client over UDP") << address(2) << false << true;
        QTest::newRow("all clients") << "<all>" << false << false;
    }
    void settingSendsTheTimeOfItsSending()
    {
        QFETCH(QString, client);
        QFETCH(bool, scheduled);
        QFETCH(bool, udp);
        constexpr int kLateCheckMs = 1200;
        // The request's way to the module on a loaded machine; a time of the
        // run's start is 1000 ms or more behind.
        constexpr double kWayMs = 500;
        // A check answered late is no silent module.
        qputenv("RALLION_REPLY_TIMEOUT_MS", "10000");
        const auto restore = qScopeGuard([] { qunsetenv("RALLION_REPLY_TIMEOUT_MS"); });
        const bool all = client == QLatin1String("<all>");
        Poll p(all ? 2 : 1, udp);
        QVERIFY(p.port != 0);
        // Each module's client, and the half round trip its set request
        // carries (the client's reply delay as the request arrives).
        QMap<int, ClientPtr> clients;
        QMap<int, double> halfTrip;
        for (int n = 2; n < 2 + int(p.modules.size()); ++n) {
            clients[n] = p.f->addClient(address(n), udp ? 2 : 0);
            p.module(n).script = [&, n, udp](const QByteArray& r) {
                const bool set = r.startsWith("S+");
                if (set)
                    halfTrip[n] = double(clients[n]->lContactDelaymsec()) / 2.0;
                const qint64 offsetMs = set ? 0 : 7000;
                const int delayMs = set ? 0 : kLateCheckMs;
                return udp ? test::ModuleReply::answer(test::sntpServerReply(offsetMs), delayMs)
                           : answerAll(r, offsetMs, delayMs);
            };
        }
        COptions& o = data::gOptions();
        o.setSetMinThreshold(500);
        o.setControlFunction(QStringLiteral("S"));
        QSignalSpy ended(&p.engine(), &EngineCore::runFinished);
        if (scheduled) {
            const Date start = timeSerial(10, 0, 0);
            engine::gSchedule().Add(QStringLiteral("<all>"), start, client, QStringLiteral("Set time"), QString(), false);
            run_current_events(start, p.engine().myClients());
        } else {
            p.view().m_cboClients.setText(client);
            p.engine().cmdManual_Click();
        }
        QTRY_COMPARE_WITH_TIMEOUT(ended.size(), 1, 20000);

        for (int n = 2; n < 2 + int(p.modules.size()); ++n) {
            const test::FakeModule& m = p.module(n);
            QCOMPARE(m.requests.size(), 2);
            const double sent = test::setRequestTimeMs(m.requests[1]);
            const QString request = QString::fromLatin1(m.requests[1]).remove(QChar(0));
            QVERIFY2(sent > 0, qPrintable(request));
            QVERIFY(halfTrip.contains(n));
            QVERIFY2(halfTrip[n] >= kLateCheckMs / 2, qPrintable(QString::number(halfTrip[n])));
            const double offMs = sent - halfTrip[n] - double(m.requestClockMs[1]);
            QVERIFY2(offMs <= 5 && offMs >= -kWayMs,
                     qPrintable(QStringLiteral("%1 sent %2 ms from the clock as it arrived (half round trip %3 ms)")
                                    .arg(request)
                                    .arg(offMs)
                                    .arg(halfTrip[n])));
        }
    }

    // A module over UDP that does not answer holds the poll for the reply
    // time of every module, not half a minute: a poll of silent UDP clients
    // reaches each of them.
    void pollOfSilentUdpClientsReachesEachOne()
    {
        Poll p(3, true);
        QVERIFY(p.port != 0);
        for (int n : {2, 3, 4}) {
            p.module(n).script = [](const QByteArray&) { return test::ModuleReply::silent(); };
            p.f->addClient(address(n), 2);
        }
        data::gOptions().setControlFunction(QStringLiteral("T"));
        p.engine().cmdManual_Click();
        QCOMPARE(p.engine().tmrServer().interval(), 2000);
        QTRY_COMPARE_WITH_TIMEOUT(p.caption(), QStringLiteral("Start"), 20000);
        for (int n : {2, 3, 4}) {
            QCOMPARE(p.module(n).requests.size(), 1);
            QCOMPARE(p.view().image(address(n)), QStringLiteral("Computer_Fail"));
        }
    }

    void passiveClientGetsOnlyChecksAndPings_data()
    {
        QTest::addColumn<QString>("letter");
        QTest::addColumn<QString>("served");
        QTest::newRow("heartbeat") << "H" << "skipped";
        QTest::newRow("time check") << "T" << "remote time";
        QTest::newRow("ping") << "P" << "ping";
        QTest::newRow("time setting") << "S" << "skipped";
        QTest::newRow("forced time setting") << "F" << "skipped";
        QTest::newRow("command") << "C" << "skipped";
        QTest::newRow("relay") << "X" << "skipped";
        QTest::newRow("wake-on-lan") << "W" << "skipped";
    }

    void passiveClientGetsOnlyChecksAndPings()
    {
        QFETCH(QString, letter);
        QFETCH(QString, served);
        if (served == QLatin1String("ping") && icmp_open() == 0)
            QSKIP("no ICMP socket may be opened here");
        Poll p(2);
        QVERIFY(p.port != 0);
        p.module(2).script = [](const QByteArray& r) { return answerAll(r, 7000, 0); };
        p.module(3).script = [](const QByteArray& r) { return answerAll(r, 7000, 0); };
        p.f->addClient(address(2));
        p.f->addClient(address(3), 0, 2);
        int fetched = 0;
        p.engine().setRemoteTimeFetch([&fetched](const QString&, TIME_OF_DAY_INFO&) {
            ++fetched;
            return false;
        });
        // Nothing may leave the machine for a Wake-on-LAN.
        QUdpSocket catcher;
        const quint16 wolPort = test::bindFreeUdpPort(catcher);
        p.engine().wolSender().control().setPort(wolPort);
        data::gOptions().setControlFuncArgs(letter == QLatin1String("W")
                                                ? QStringLiteral("WOL-127.0.0.1-127.0.0.1-00-0c-29-11-22-33")
                                                : QString());
        data::gOptions().setControlFunction(letter);
        test::TraceCapture trace;
        p.engine().cmdManual_Click();
        QTRY_COMPARE_WITH_TIMEOUT(p.caption(), QStringLiteral("Start"), 6000);

        QVERIFY(p.module(3).requests.isEmpty());
        if (served == QLatin1String("skipped")) {
            QVERIFY2(trace.lines().contains(QStringLiteral("Poll: Skipping Passive client: 127.0.0.3")), qPrintable(trace.text()));
            QCOMPARE(p.view().image(address(3)), QStringLiteral("Computer_Skip"));
            QCOMPARE(fetched, 0);
        } else if (served == QLatin1String("remote time")) {
            QCOMPARE(fetched, 1);
            QCOMPARE(p.view().image(address(3)), QStringLiteral("Computer_Fail"));
        } else {
            QCOMPARE(p.view().image(address(3)), QStringLiteral("Computer_Pass"));
        }
        // The active client is always served.
        if (letter != QLatin1String("P") && letter != QLatin1String("W"))
            QVERIFY(!p.module(2).requests.isEmpty());
    }

    void stopEndsThePollAtOnce()
    {
        Poll p(3);
        QVERIFY(p.port != 0);
        for (int n : {2, 3, 4}) {
            p.module(n).script = [](const QByteArray& r) { return answerAll(r, 0, 300); };
            p.f->addClient(address(n));
        }
        data::gOptions().setControlFunction(QStringLiteral("H"));
        p.engine().cmdManual_Click();
        QTRY_COMPARE(p.module(2).requests.size(), 1);
        QCOMPARE(p.caption(), QStringLiteral("Stop"));
        p.engine().cmdManual_Click();
        QCOMPARE(p.caption(), QStringLiteral("Start"));
        QVERIFY(!engine::currentRun().stopRequested);
        QCOMPARE(data::gOptions().ControlMode(), 2);
        // The answer of the first client ends its exchange and nothing more.
        QTRY_VERIFY(!p.engine().hasTimeset() && !p.engine().tmrServer().isActive());
        QTest::qWait(100);
        QVERIFY(p.module(3).requests.isEmpty());
        QVERIFY(p.module(4).requests.isEmpty());
    }

    void functionWithoutARequestMovesOn_data()
    {
        QTest::addColumn<QString>("letter");
        QTest::addColumn<QString>("traceLine");
        QTest::newRow("none") << "-" << "(no command)";
    }

    void functionWithoutARequestMovesOn()
    {
        QFETCH(QString, letter);
        QFETCH(QString, traceLine);
        Poll p(3);
        QVERIFY(p.port != 0);
        for (int n : {2, 3, 4}) {
            p.module(n).script = [](const QByteArray& r) { return answerAll(r, 0, 0); };
            p.f->addClient(address(n));
        }
        data::gOptions().setControlFunction(letter);
        data::gOptions().setControlFuncArgs(QString());
        // Yes to the question a shutdown of all clients asks.
        test::RecordingPresenter boxes;
        boxes.answers << mb::Yes;
        test::TraceCapture trace;
        p.engine().cmdManual_Click();
        QCOMPARE(p.caption(), QStringLiteral("Start"));
        QCOMPARE(trace.lines().filter(traceLine).size(), 3);
        QTest::qWait(50);
        for (int n : {2, 3, 4})
            QVERIFY(p.module(n).requests.isEmpty());
    }

    void longPollOfImmediateStepsRunsFlat()
    {
        // Each step ends within itself; 20,000 of them must not nest.
        test::EngineFixture f;
        const int count = 20000;
        for (int i = 0; i < count; ++i) {
            qint32 id = 0;
            bool duplicate = false;
            f.engine->myClients().Add(id, 0, 0, QString(), QStringLiteral("127.%1.%2.1").arg(i / 250).arg(i % 250), QString(),
                                      0.0f, Date(), 1, Date(), QString(), duplicate,
                                      QStringLiteral("127.%1.%2.1").arg(i / 250).arg(i % 250));
        }
        data::gOptions().setControlFunction(QStringLiteral("-"));
        f.view.m_cboClients.setText(QStringLiteral("<all>"));
        f.engine->cmdManual_Click();
        QCOMPARE(f.view.m_cmdManual.caption(), QStringLiteral("Start"));
        QCOMPARE(engine::currentRun().index, qint16(count));
        QCOMPARE(data::gOptions().ControlMode(), 2);
    }

    void scheduleStartsRunsThroughThePollChain()
    {
        Poll p(2);
        QVERIFY(p.port != 0);
        for (int n : {2, 3})
            p.module(n).script = [](const QByteArray& r) { return answerAll(r, 0, 200); };
        p.f->addClient(address(2));
        p.f->addClient(address(3));
        const Date start = timeSerial(10, 0, 0);
        engine::gSchedule().Add(QStringLiteral("<all>"), start, QStringLiteral("<all>"), QStringLiteral("Heartbeat"), QString(),
                                false);
        run_current_events(start, p.engine().myClients());
        QVERIFY(engine::run_active());
        QTRY_COMPARE_WITH_TIMEOUT(p.caption(), QStringLiteral("Start"), 4000);
        QVERIFY(!engine::run_active());
        QCOMPARE(p.module(2).requests, QList<QByteArray>{"H+"});
        QCOMPARE(p.module(3).requests, QList<QByteArray>{"H+"});

        // One client: the run lasts as long as its exchange.
        engine::gSchedule().EraseAll();
        engine::gSchedule().Add(QStringLiteral("<all>"), start, address(3), QStringLiteral("Check time"), QString(), false);
        run_current_events(start, p.engine().myClients());
        QCOMPARE(data::gOptions().ControlMode(), 1);
        QVERIFY(engine::run_active());
        QTRY_COMPARE(p.module(3).requests.size(), 2);
        QCOMPARE(p.module(3).requests[1], QByteArray("T+"));
        QTRY_VERIFY(!engine::run_active());
        QCOMPARE(p.view().image(address(3)), QStringLiteral("Computer_Pass"));
    }

    // ---- the shutdown function ----

    // Shutdown from the control panel sends what the Shutdown dialog sends,
    // opened on the stored argument: "Windows" and the options it ticks, as a
    // remote command, its result in the action log. A run of all clients
    // asks first, naming that exit request. With nothing ticked (the panel
    // empties the argument as the dialog opens) it is "Windows" alone.
    void shutdownFromThePanelSendsTheStoredArgument_data()
    {
        QTest::addColumn<QString>("client");
        QTest::addColumn<QString>("argument");
        QTest::addColumn<QString>("exitRequest");
        QTest::addColumn<int>("answer"); // to the question, when one is asked
        QTest::addColumn<int>("questions");
        QTest::addColumn<QList<QByteArray>>("requests"); // of each module
        QTest::addColumn<QStringList>("actions");
        QTest::addColumn<QString>("eventLog");
        const QString forced = QStringLiteral("Windows Shutdown (forced)");
        const QList<QByteArray> sent{"C+Windows Shutdown (forced)"};
        const QStringList bothOK{QStringLiteral("OK 127.0.0.2"), QStringLiteral("OK 127.0.0.3")};
        QTest::newRow("one client") << address(2) << forced << forced << 0 << 0 << sent
                                    << QStringList{QStringLiteral("OK 127.0.0.2")} << QString();
        QTest::newRow("all clients, Yes") << "<all>" << forced << forced << int(mb::Yes) << 1 << sent << bothOK
                                          << QString();
        QTest::newRow("all clients, No") << "<all>" << forced << forced << int(mb::No) << 1 << QList<QByteArray>{}
                                         << QStringList{} << "Shutdown of all clients not confirmed: nothing sent";
        QTest::newRow("nothing ticked, all clients") << "<all>" << "" << "Windows" << int(mb::Yes) << 1
                                                     << QList<QByteArray>{"C+Windows"} << bothOK << QString();
        QTest::newRow("the function's description") << address(2) << "Shutdown" << "Windows" << 0 << 0
                                                    << QList<QByteArray>{"C+Windows"}
                                                    << QStringList{QStringLiteral("OK 127.0.0.2")} << QString();
        QTest::newRow("options among other words") << address(2) << "Windows reboot Reboot x (forced)"
                                                   << "Windows Reboot (forced)" << 0 << 0
                                                   << QList<QByteArray>{"C+Windows Reboot (forced)"}
                                                   << QStringList{QStringLiteral("OK 127.0.0.2")} << QString();
    }
    void shutdownFromThePanelSendsTheStoredArgument()
    {
        QFETCH(QString, client);
        QFETCH(QString, argument);
        QFETCH(QString, exitRequest);
        QFETCH(int, answer);
        QFETCH(int, questions);
        QFETCH(QList<QByteArray>, requests);
        QFETCH(QStringList, actions);
        QFETCH(QString, eventLog);
        Poll p(2);
        QVERIFY(p.port != 0);
        p.answeringClients();
        data::gOptions().setLoggingEvntOn(true);
        data::gOptions().setControlFunction(QStringLiteral("D"));
        data::gOptions().setControlFuncArgs(argument);
        p.view().m_cboClients.setText(client);
        test::RecordingPresenter boxes;
        boxes.answers << answer;
        test::TraceCapture trace;
        p.engine().cmdManual_Click();
        QTRY_VERIFY_WITH_TIMEOUT(!engine::run_active(), 8000);
        QCOMPARE(boxes.shown.size(), questions);
        if (questions > 0) {
            QCOMPARE(boxes.shown[0].title, QStringLiteral("Shutdown"));
            QVERIFY2(boxes.shown[0].text.contains(QStringLiteral("\"") + exitRequest + QStringLiteral("\" to each of the 2 clients")),
                     qPrintable(boxes.shown[0].text));
            // No is the answer of a box closed without a choice.
            QCOMPARE(boxes.shown[0].defaultAnswer(), int(mb::No));
        }
        QCOMPARE(p.module(2).requests, requests);
        QCOMPARE(p.module(3).requests, client == QLatin1String("<all>") ? requests : QList<QByteArray>{});
        QCOMPARE(p.f->actions(), actions);
        // Each line names the exit request that went.
        const QString actionLog = QString::fromLatin1(test::readBytes(test::EngineFixture::actionLogPath()));
        QCOMPARE(actionLog.count(QStringLiteral(",\"") + exitRequest + QStringLiteral("\"")), actions.size());
        const QString events = QString::fromLatin1(test::readBytes(data::gOptions().LoggingEvntFileName()));
        if (!eventLog.isEmpty())
            QVERIFY2(events.contains(eventLog), qPrintable(events));
        QVERIFY(!trace.contains(QStringLiteral("No sending rule")));
    }

    // The question comes once for a timed mode and its argument, at each
    // start by hand, and again once the operator chose anew.
    void shutdownOfAllClientsAsksOncePerSetUp_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("questions"); // after two runs
        QTest::newRow("Periodic") << 3 << 1;
        QTest::newRow("Manual: each Start") << 2 << 2;
    }
    void shutdownOfAllClientsAsksOncePerSetUp()
    {
        QFETCH(int, mode);
        QFETCH(int, questions);
        Poll p(2);
        QVERIFY(p.port != 0);
        p.answeringClients();
        data::gOptions().setSettingMode(qint16(mode));
        data::gOptions().setControlFunction(QStringLiteral("D"));
        data::gOptions().setControlFuncArgs(QStringLiteral("Windows Reboot"));
        test::RecordingPresenter boxes;
        boxes.answers << mb::Yes << mb::Yes << mb::Yes;
        for (int run = 1; run <= 2; ++run) {
            p.engine().cmdManual_Click();
            QTRY_COMPARE_WITH_TIMEOUT(p.module(3).requests.size(), run, 8000);
            QTRY_VERIFY(!engine::run_active());
        }
        QCOMPARE(boxes.shown.size(), questions);
        // The operator chooses the function (or a mode) again: asked anew.
        p.engine().armingChanged();
        p.engine().cmdManual_Click();
        QTRY_COMPARE_WITH_TIMEOUT(p.module(3).requests.size(), 3, 8000);
        QCOMPARE(boxes.shown.size(), questions + 1);
        QCOMPARE(p.module(2).requests, QList<QByteArray>(3, "C+Windows Reboot"));
    }

    // A schedule event's shutdown sends the event's argument; one of all
    // clients is asked about once, and goes nowhere without a Yes.
    void shutdownFromAScheduleEvent_data()
    {
        QTest::addColumn<QString>("client");
        QTest::addColumn<int>("answer");
        QTest::addColumn<int>("questions");
        QTest::addColumn<QList<QByteArray>>("requests"); // of 127.0.0.3, after two runs of the event
        QTest::newRow("one client") << address(3) << 0 << 0 << QList<QByteArray>(2, "C+Windows Reboot");
        QTest::newRow("all clients, Yes") << "<all>" << int(mb::Yes) << 1 << QList<QByteArray>(2, "C+Windows Reboot");
        QTest::newRow("all clients, No") << "<all>" << int(mb::No) << 1 << QList<QByteArray>{};
    }
    void shutdownFromAScheduleEvent()
    {
        QFETCH(QString, client);
        QFETCH(int, answer);
        QFETCH(int, questions);
        QFETCH(QList<QByteArray>, requests);
        Poll p(2);
        QVERIFY(p.port != 0);
        p.answeringClients();
        data::gOptions().setLoggingEvntOn(true);
        // What the panel held before the event: another function's argument.
        data::gOptions().setControlFunction(QStringLiteral("C"));
        data::gOptions().setControlFuncArgs(QStringLiteral("del /q *.*"));
        test::RecordingPresenter boxes;
        boxes.answers << answer;
        const Date start = timeSerial(22, 0, 0);
        engine::gSchedule().Add(QStringLiteral("<all>"), start, client, QStringLiteral("Shutdown"),
                                QStringLiteral("Windows Reboot"), false);
        for (int run = 1; run <= 2; ++run) {
            run_current_events(start, p.engine().myClients());
            QTRY_VERIFY_WITH_TIMEOUT(!engine::run_active(), 8000);
        }
        QCOMPARE(boxes.shown.size(), questions);
        QCOMPARE(p.module(3).requests, requests);
        const QString events = QString::fromLatin1(test::readBytes(data::gOptions().LoggingEvntFileName()));
        QCOMPARE(events.count(QStringLiteral("Shutdown of all clients not confirmed: nothing sent (scheduled event <all> "
                                             "at 22:00:00 (Shutdown \"Windows Reboot\"))")),
                 answer == mb::No ? 2 : 0);
    }

    void moduleSearchAsksEveryClient()
    {
        Poll p(2);
        QVERIFY(p.port != 0);
        for (int n : {2, 3})
            p.module(n).script = [](const QByteArray& r) { return answerAll(r, 0, 0); };
        p.f->addClient(address(2), 0, -1);
        p.f->addClient(address(3), 0, 2);
        data::gOptions().setControlFunction(QStringLiteral("H"));
        p.engine().bFindSvcMod = true;
        p.engine().cmdManual_Click();
        QTRY_COMPARE_WITH_TIMEOUT(p.caption(), QStringLiteral("Start"), 6000);
        QCOMPARE(p.module(2).requests, QList<QByteArray>{"H+"});
        QCOMPARE(p.module(3).requests, QList<QByteArray>{"H+"});
        QVERIFY(!p.engine().bFindSvcMod);
    }
};

RLN_TEST_MAIN(TestModulePoll)
#include "tst_modulepoll.moc"
