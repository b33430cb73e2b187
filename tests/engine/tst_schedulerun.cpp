// The schedule run by the console's engine against modules on loopback, in
// virtual time: what each event leaves at its module and in the logs, also
// when the next event stops a run that is still going.
#include "data/events.h"
#include "data/format.h"
#include "data/logs.h"
#include "engine/router.h"
#include "engine/timeobj.h"
#include "enginefixture.h"
#include "platform/clock.h"
#include "platform/eventpump.h"
#include "support/recorders.h"
#include "support/testmain.h"

#include <QTest>

using namespace rln;

namespace {

// 2026-03-11 is a Wednesday.
const QDate kWednesday(2026, 3, 11);

Date tod(int h, int m, int s = 0) { return Date::fromTime(QTime(h, m, s)); }

void startVirtualTimeAt(const QDateTime& local)
{
    platform::clock::setVirtualTime(true);
    platform::clock::setUtc(local.toUTC());
}

// Runs fn when the virtual clock has moved on by the seconds given.
void at(double seconds, std::function<void()> fn) { platform::singleShot(int(seconds * 1000), nullptr, std::move(fn)); }

QString logTime(int h, int m, int s = 0) { return log_time_text(Date::fromDateTime(QDateTime(kWednesday, QTime(h, m, s)))); }

// A command whose output keeps coming far longer than the test runs.
test::ModuleReply endlessOutput()
{
    QList<QByteArray> lines;
    for (int i = 1; i <= 400; ++i)
        lines << "output line " + QByteArray::number(i) + "\r\n";
    return test::ModuleReply::inPieces(lines, 150, true);
}

// The modules answer at once but for the commands given to the slow ones.
test::ModuleReply promptAnswer(const QByteArray& request)
{
    switch (request.isEmpty() ? '?' : request[0]) {
    case 'H': return test::ModuleReply::answer("OK-H");
    case 'T': return test::ModuleReply::answer(test::moduleTimeLine("OK-T ", 0));
    case 'C': return test::ModuleReply::answer("done\r\nOK-C");
    default: return test::ModuleReply::answer("Unknown");
    }
}

// Modules on 127.0.0.2, .3, ... on one port, the console's engine with them
// as its clients (keyed by address), the logs in the program folder, the
// schedule mode chosen.
struct ScheduleRig {
    std::vector<std::unique_ptr<test::FakeModule>> modules;
    quint16 port = 0;
    std::unique_ptr<test::EngineFixture> f;

    explicit ScheduleRig(int count)
    {
        QList<test::FakeModule*> list;
        QList<QHostAddress> addresses;
        for (int i = 0; i < count; ++i) {
            modules.push_back(std::make_unique<test::FakeModule>());
            modules.back()->script = promptAnswer;
            list << modules.back().get();
            addresses << QHostAddress(address(i));
        }
        port = test::startOnCommonPort(list, addresses, false);
        f = std::make_unique<test::EngineFixture>(port);
        for (int i = 0; i < count; ++i)
            f->addClient(address(i));
        COptions& o = data::gOptions();
        o.setLoggingEvntOn(true);
        o.setLoggingConnFailOn(true);
        o.setSettingMode(6);
        o.setControlMode(2);
        QFile::remove(eventLogPath());
        // The argument box hands its text to the options, as the console's does.
        f->view.m_txtCommand.onChange = [this](const QString&) { f->engine->txtCommand_Change(); };
    }

    static QString address(int i) { return QStringLiteral("127.0.0.") + QString::number(i + 2); }
    test::FakeModule& module(int i) { return *modules[std::size_t(i)]; }
    ConsoleEngine& engine() { return *f->engine; }
    colClients& clients() { return f->engine->myClients(); }
    static QString eventLogPath() { return platform::programFolder() + QStringLiteral("/evntfile.txt"); }

    // Virtual time stands while a module that answers at once owes its reply.
    void holdForPromptModules(const QStringList& slow)
    {
        platform::holdVirtualTime([this, slow] {
            const Exchange* open = f->engine->exchanges().current();
            return open && !slow.contains(open->key);
        });
    }

    // A setting-mode button, as the console's handler takes it.
    void chooseMode(qint16 mode)
    {
        data::gOptions().setSettingMode(mode);
        if (mode == 2)
            engine::gTimeObj().setInterruptFlag(true);
        MainRouter(clients());
    }

    // The action log's records as "time|function|result|client|argument".
    QStringList actionRecords() const
    {
        QFile file(test::EngineFixture::actionLogPath());
        if (!file.open(QIODevice::ReadOnly))
            return {};
        QStringList out;
        for (const QByteArray& raw : file.readAll().split('\n')) {
            const QString line = QString::fromLatin1(raw.trimmed());
            if (!line.startsWith(QLatin1Char('"')) || line.size() < 2)
                continue;
            out << line.mid(1, line.size() - 2).split(QStringLiteral("\",\"")).join(QLatin1Char('|'));
        }
        return out;
    }

    QStringList eventLines() const
    {
        QFile file(eventLogPath());
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromLatin1(file.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    }
};

} // namespace

class TestScheduleRun : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        qputenv("TZ", "UTC");
        tzset();
    }
    void init() { test::resetState(); }

    // 17:01 a command whose output runs on, 17:02 a heartbeat on another
    // module: the heartbeat takes over, and the command, stopped unfinished,
    // is in the action log as failed (once) with the reason in the event log.
    // The command goes to its one client, or to all clients in a poll that
    // the slow module holds at its first client.
    void eventThatStopsARunningCommandLogsItsFailure_data()
    {
        QTest::addColumn<bool>("poll");
        QTest::newRow("one client") << false;
        QTest::newRow("poll of all clients") << true;
    }
    void eventThatStopsARunningCommandLogsItsFailure()
    {
        QFETCH(bool, poll);
        ScheduleRig rig(2);
        QVERIFY(rig.port != 0);
        const QString slow = ScheduleRig::address(0);
        const QString quick = ScheduleRig::address(1);
        rig.module(0).script = [](const QByteArray&) { return endlessOutput(); };
        engine::gSchedule().Add(QStringLiteral("<all>"), tod(17, 1), poll ? QStringLiteral("<all>") : slow,
                                QStringLiteral("Run"), QStringLiteral("long.cmd"), false);
        engine::gSchedule().Add(QStringLiteral("<all>"), tod(17, 2), quick, QStringLiteral("Heartbeat"), QString(), false);
        startVirtualTimeAt(QDateTime(kWednesday, QTime(17, 0, 30)));
        rig.holdForPromptModules({slow});
        at(150, [&] { rig.chooseMode(2); }); // 17:03
        MainRouter(rig.clients());

        // The stopped connection reached its module as closed.
        QTRY_COMPARE(rig.module(0).openConnections(), 0);
        QCOMPARE(rig.module(0).requests, QList<QByteArray>{"C+long.cmd"});
        QCOMPARE(rig.module(1).requests, QList<QByteArray>{"H+"});
        QTRY_COMPARE(rig.actionRecords(),
                     (QStringList{logTime(17, 2) + QStringLiteral("|Run|Failed|") + slow + QStringLiteral("|long.cmd"),
                                  logTime(17, 2) + QStringLiteral("|Heartbeat|OK|") + quick + QLatin1Char('|')}));
        const QString reason = logTime(17, 2) + QStringLiteral("  Warning Client ") + slow
            + QStringLiteral(": stopped before it ended: the scheduled event due at 17:02:00 took over");
        QCOMPARE(rig.eventLines().count(reason), 1);
        QVERIFY(!rig.engine().exchanges().current());
        QCOMPARE(rig.f->view.image(slow), QStringLiteral("Computer_Fail"));
    }

    // The Periodic mode's next run stops the command of the run before the
    // same way, and names itself in the reason.
    void periodicRunThatStopsARunningCommandLogsItsFailure()
    {
        ScheduleRig rig(1);
        QVERIFY(rig.port != 0);
        const QString slow = ScheduleRig::address(0);
        rig.module(0).script = [](const QByteArray&) { return endlessOutput(); };
        COptions& o = data::gOptions();
        o.setSettingMode(3);
        o.setTimedInterval(60);
        o.setControlFunction(QStringLiteral("C"));
        o.setControlFuncArgs(QStringLiteral("long.cmd"));
        rig.f->view.m_cboClients.setText(slow);
        startVirtualTimeAt(QDateTime(kWednesday, QTime(17, 0, 0)));
        at(150, [&] { rig.chooseMode(2); });
        MainRouter(rig.clients());
        QCOMPARE(rig.module(0).requests, (QList<QByteArray>{"C+long.cmd", "C+long.cmd"}));
        QCOMPARE(rig.actionRecords(),
                 QStringList{logTime(17, 2) + QStringLiteral("|Run|Failed|") + slow + QStringLiteral("|long.cmd")});
        const QString reason = logTime(17, 2) + QStringLiteral("  Warning Client ") + slow
            + QStringLiteral(": stopped before it ended: the next Periodic run took over");
        QCOMPARE(rig.eventLines().count(reason), 1);
    }
};

RLN_TEST_MAIN(TestScheduleRun)
#include "tst_schedulerun.moc"
