// RLNsrvc as the console's engine, seen from outside, where its runs meet
// the outside world's waits and the clock's jumps: a warning mail to a mail
// server that takes the connection and never answers holds up no run, and a
// scheduled event runs when its wait ends, however far the clock was put
// forward meanwhile.
#include "data/recordfile.h"
#include "support/fakemodule.h"
#include "support/mailpeers.h"
#include "support/moduleprogram.h"
#include "support/testmain.h"
#include "support/wait.h"

#include <QDateTime>
#include <QTest>

using namespace rln;

namespace {

QByteArray clientList(const QList<int>& hosts)
{
    QByteArray text;
    for (int n : hosts)
        text += recordLine({recordInt(n - 1), recordInt(1), recordInt(0), recordText(QStringLiteral("pc-%1").arg(n)),
                            recordText(test::loopback(n)), recordText(QString()), recordText(QString()),
                            recordSingle(0.0f), recordDate(Date()), recordInt(1), recordDate(Date())})
                    .toLatin1();
    return text;
}

test::ModuleReply timeAnswer(const QByteArray&) { return test::ModuleReply::answer(test::moduleTimeLine("OK-T ", 0)); }

QString folderOf(const QString& name) { return test::tempRoot() + QStringLiteral("/") + name + QStringLiteral("/program"); }

} // namespace

class TestEngineWaits : public QObject {
    Q_OBJECT

private slots:
    void init() { test::resetState(); }

    // Periodic every 2 s on two modules: 127.0.0.2 answers every time;
    // 127.0.0.3 answers once and then stops listening. Once it has gone
    // unchecked for the warning interval (5 s), its failed checks mail a
    // warning, to a mail server that takes the connection and waits ten
    // minutes for nothing. The runs keep their period meanwhile: the
    // healthy module is checked again and again while the mail waits, and
    // no check of it fails. (The first mail held the engine until the
    // server's wait was over: no run came, and the next one cut the healthy
    // module's exchange short and logged it failed.)
    void aWarningMailToASilentServerHoldsUpNoRun()
    {
        test::SilentMailServer mailServer;
        QVERIFY(mailServer.listen());
        test::FakeModule healthy;
        test::FakeModule leaving;
        const quint16 port = test::startOnCommonPort({&healthy, &leaving},
                                                     {QHostAddress(test::loopback(2)), QHostAddress(test::loopback(3))}, false);
        QVERIFY(port != 0);
        healthy.script = timeAnswer;
        leaving.script = timeAnswer;

        const QString folder = folderOf(QStringLiteral("engine-1"));
        const QByteArray store = test::engineStore(
            3, port, folder,
            {QStringLiteral("TimedInterval=2"), QStringLiteral("SyncWarning=True"), QStringLiteral("SyncWarnEmail=True"),
             QStringLiteral("SyncWarningInterval=5"), QStringLiteral("LoggingConnFailOn=True"),
             QStringLiteral("EmailOptions=engine@example.com|RLNsrvc|admin@example.com|127.0.0.1||0")});
        test::ServiceProgram engine(QStringLiteral("engine"), 1);
        engine.addConfigFile(QStringLiteral("Rallion/RallionMail.ini"),
                             QStringLiteral("[Settings]\r\nPersistentSettings=-1\r\nRemotePort=%1\r\nConnectionSecurity=2\r\n"
                                            "ConnectTimeout=600\r\n")
                                 .arg(mailServer.port())
                                 .toLatin1());
        QVERIFY(engine.launch(store, QByteArray(), 0, {{QStringLiteral("clientlist.txt"), clientList({2, 3})}}));
        QVERIFY2(test::runUntil([&] { return leaving.servedOnce(); }, 30000), qPrintable(engine.trace()));
        leaving.close();

        // The warning goes out to the silent server.
        QVERIFY2(test::runUntil([&] { return mailServer.connections() == 1; }, 60000), qPrintable(engine.trace()));
        const qsizetype before = healthy.requests.size();
        QVERIFY2(test::runUntil([&] { return healthy.requests.size() >= before + 5; }, 60000),
                 qPrintable(QStringLiteral("%1 checks while the mail waits\n").arg(healthy.requests.size() - before)
                            + engine.trace()));
        // Runs come about every 2 s: none waits for the mail (which would
        // hold them for its ten minutes).
        qint64 longestGap = 0;
        for (qsizetype i = qMax<qsizetype>(before, 1); i < healthy.requestTicks.size(); ++i)
            longestGap = qMax(longestGap, healthy.requestTicks[i] - healthy.requestTicks[i - 1]);
        QVERIFY2(longestGap < 20000, qPrintable(QString::number(longestGap)));
        // The mail still waits; the next of the series (due two intervals
        // after it) waits behind it.
        QCOMPARE(mailServer.connections(), qsizetype(1));
        const QString trace = engine.trace();
        QVERIFY(!trace.contains(QStringLiteral("Warning email could not be sent.")));
        QVERIFY(trace.contains(QStringLiteral("Sending email to: admin@example.com")));
        // A change of its store is taken at the next minute, the mail still
        // waiting.
        QByteArray changed = store;
        changed.replace("[Options]\r\n", "[Options]\r\nChanged=True\r\n");
        const QString reloadLine = QStringLiteral("Options changed, getting new options");
        const qsizetype reloadsBefore = engine.trace().count(reloadLine);
        test::ServiceProgram::write(engine.programFile(QStringLiteral("RLNsrvc.ini")), changed);
        QVERIFY2(test::runUntil([&] { return engine.trace().count(reloadLine) > reloadsBefore; }, 90000),
                 qPrintable(engine.trace()));
        QCOMPARE(mailServer.connections(), qsizetype(1));
        QVERIFY(!engine.trace().contains(QStringLiteral("Warning email could not be sent.")));
        engine.stop();
        // Every check of the healthy module went through.
        const QString actions = engine.text(QStringLiteral("EventLog.txt"));
        QVERIFY2(!actions.contains(QStringLiteral("\"Failed\",\"127.0.0.2\"")), qPrintable(actions));
        QVERIFY2(actions.count(QStringLiteral("127.0.0.2")) >= int(before) + 5, qPrintable(actions));
    }

    // Periodic every 30 s on one module. Once it runs, the store gets
    // "Changed" and an interval of 7 s: the engine takes them within 70 s
    // (the store reads "Changed" False again) and checks every 7 s from
    // then on. (Its waits of 30 s never reached a minute tick: the change
    // was never taken.)
    void aChangeOfTheStoreIsTakenWithinAMinuteInPeriodic30s()
    {
        test::FakeModule module;
        const quint16 port = test::startOnCommonPort({&module}, {QHostAddress(test::loopback(2))}, false);
        QVERIFY(port != 0);
        module.script = timeAnswer;
        const QString folder = folderOf(QStringLiteral("engine-1"));
        const QByteArray store = test::engineStore(3, port, folder, {QStringLiteral("TimedInterval=30")});
        test::ServiceProgram engine(QStringLiteral("engine"), 1);
        QVERIFY(engine.launch(store, QByteArray(), 0, {{QStringLiteral("clientlist.txt"), clientList({2})}}));
        QVERIFY2(test::runUntil([&] { return !module.requests.isEmpty(); }, 60000), qPrintable(engine.trace()));
        const QString reloadLine = QStringLiteral("Options changed, getting new options");
        const int reloadsBefore = int(engine.trace().count(reloadLine));

        QByteArray changed = store;
        changed.replace("TimedInterval=30\r\n", "TimedInterval=7\r\n");
        changed.replace("[Options]\r\n", "[Options]\r\nChanged=True\r\n");
        test::ServiceProgram::write(engine.programFile(QStringLiteral("RLNsrvc.ini")), changed);
        const auto storeTaken = [&] { return engine.text(QStringLiteral("RLNsrvc.ini")).contains(QStringLiteral("Changed=False")); };
        QVERIFY2(test::runUntil(storeTaken, 70000), qPrintable(engine.trace()));
        QCOMPARE(int(engine.trace().count(reloadLine)), reloadsBefore + 1);
        // After the main loop's minute the mode begins again: the checks come
        // 7 s apart.
        const qsizetype after = module.requests.size();
        QVERIFY2(test::runUntil([&] { return module.requests.size() >= after + 2; }, 150000), qPrintable(engine.trace()));
        const qint64 gap = module.requestTicks[after + 1] - module.requestTicks[after];
        QVERIFY2(gap < 20000, qPrintable(QString::number(gap)));
        engine.stop();
    }

    // Sched mode with a time check of "<all>" some 40 s ahead; once the
    // engine waits for it, its clock is put forward two hours. The event it
    // waited for runs (late, by what the clock skipped), once. (It was
    // dropped without a word, and the next search found it for tomorrow.)
    void eventWaitedForRunsAfterTheClockWentForwardTwoHours()
    {
        test::FakeModule module;
        const quint16 port = test::startOnCommonPort({&module}, {QHostAddress(test::loopback(2))}, false);
        QVERIFY(port != 0);
        module.script = timeAnswer;

        const QString folder = folderOf(QStringLiteral("engine-1"));
        const QTime start = QDateTime::currentDateTime().addSecs(40).time();
        const QByteArray events = recordLine({recordText(QStringLiteral("<all>")),
                                              recordDate(Date::fromTime(QTime(start.hour(), start.minute(), start.second()))),
                                              recordText(QStringLiteral("<all>")), recordText(QStringLiteral("Check time")),
                                              recordText(QString()), recordBool(false)})
                                      .toLatin1();
        const QByteArray store =
            test::engineStore(6, port, folder, {QStringLiteral("ScheduleFileName=%1/events.txt").arg(folder)});
        test::ServiceProgram engine(QStringLiteral("engine"), 1);
        QVERIFY(engine.launch(store, QByteArray(), 0,
                              {{QStringLiteral("clientlist.txt"), clientList({2})}, {QStringLiteral("events.txt"), events}}));
        QVERIFY2(test::runUntil([&] { return engine.trace().contains(QStringLiteral("Time interval till next setting: ")); },
                                30000),
                 qPrintable(engine.trace()));
        QVERIFY2(module.requests.isEmpty(), qPrintable(engine.trace()));
        engine.setAheadOfConsole(2 * 3600 * 1000);

        QVERIFY2(test::runUntil([&] { return !module.requests.isEmpty(); }, 120000), qPrintable(engine.trace()));
        QVERIFY(module.requests[0].startsWith("T+"));
        QVERIFY2(test::runUntil(
                     [&] { return engine.text(QStringLiteral("EventLog.txt")).contains(QStringLiteral("127.0.0.2")); }, 30000),
                 qPrintable(engine.trace()));
        engine.stop();
        QCOMPARE(module.requests.size(), 1);
        QCOMPARE(engine.trace().count(QStringLiteral("Running current event(s) at ")), 1);
    }
};

RLN_TEST_MAIN(TestEngineWaits)
#include "tst_enginewaits.moc"
