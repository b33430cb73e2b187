// RLNsrvc stopped while its warning mail is on its way to the mail server:
// the stop lets the mail being sent finish (a few seconds at most), and what
// it had to give up is counted in the event log; the service holds its lock
// until its process has ended.
#include "data/recordfile.h"
#include "data/settingsstore.h"
#include "platform/service.h"
#include "support/fakemodule.h"
#include "support/fileutil.h"
#include "support/heldprocess.h"
#include "support/mailpeers.h"
#include "support/moduleprogram.h"
#include "support/testmain.h"
#include "support/wait.h"

#include <QFileInfo>
#include <QScopeGuard>
#include <QTest>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/file.h>
#include <unistd.h>

using namespace rln;

namespace {

QByteArray clientList(int host)
{
    return recordLine({recordInt(0), recordInt(1), recordInt(0), recordText(QStringLiteral("pc-%1").arg(host)),
                       recordText(test::loopback(host)), recordText(QString()), recordText(QString()), recordSingle(0.0f),
                       recordDate(Date()), recordInt(1), recordDate(Date())})
        .toLatin1();
}

test::ModuleReply timeAnswer(const QByteArray&) { return test::ModuleReply::answer(test::moduleTimeLine("OK-T ", 0)); }

// The engine's shared store: Periodic every 2 s on the client 127.0.0.3 of
// the module on port, a warning mail once it has gone unchecked for 5 s.
QByteArray warningStore(quint16 port, const QString& folder)
{
    return test::engineStore(3, port, folder,
                             {QStringLiteral("TimedInterval=2"), QStringLiteral("SyncWarning=True"),
                              QStringLiteral("SyncWarnEmail=True"), QStringLiteral("SyncWarningInterval=5"),
                              QStringLiteral("EmailOptions=engine@example.com|RLNsrvc|admin@example.com|127.0.0.1||0")});
}

// The mail connection of the engine: the server on 127.0.0.1 at mailPort,
// plain SMTP.
void addMailSettings(test::ServiceProgram& engine, quint16 mailPort)
{
    engine.addConfigFile(QStringLiteral("Rallion/RallionMail.ini"),
                         QStringLiteral("[Settings]\r\nPersistentSettings=-1\r\nRemotePort=%1\r\nConnectionSecurity=2\r\n"
                                        "ConnectTimeout=600\r\n")
                             .arg(mailPort)
                             .toLatin1());
}

// The engine started on a client (the module leaving, on 127.0.0.3) that
// answers once and then goes: its warning mail goes to the mail port.
bool launchWarningEngine(test::FakeModule& leaving, test::ServiceProgram& engine, quint16 mailPort)
{
    const quint16 port = test::startOnCommonPort({&leaving}, {QHostAddress(test::loopback(3))}, false);
    if (port == 0)
        return false;
    leaving.script = timeAnswer;
    const QString folder = test::tempRoot() + QStringLiteral("/engine-1/program");
    addMailSettings(engine, mailPort);
    return engine.launch(warningStore(port, folder), QByteArray(), 0, {{QStringLiteral("clientlist.txt"), clientList(3)}});
}

} // namespace

class TestServiceMailEnd : public QObject {
    Q_OBJECT

private slots:
    void init() { test::resetState(); }

    // Periodic every 2 s on a module that answers once and then stops
    // listening: once it has gone unchecked for the warning interval (5 s)
    // a warning mail goes out. The service is stopped (SIGTERM) 0.3 s after
    // the mail server took the connection. A server that greets 1.5 s after
    // it took it receives the whole mail, up to its final "."; one that
    // never answers gets nothing, and the event log counts the mail given
    // up. (The service ended at once: the mail was cut, and nothing told of
    // it.)
    void stopLetsTheMailBeingSentFinish_data()
    {
        QTest::addColumn<bool>("answersNever");
        QTest::addColumn<int>("mails");
        QTest::addColumn<QStringList>("told");
        QTest::newRow("server greets after 1.5 s") << false << 1 << QStringList();
        QTest::newRow("server never answers")
            << true << 0 << QStringList{QStringLiteral("Warning emails not sent: 1, left at the program's end (1 being sent).")};
    }
    void stopLetsTheMailBeingSentFinish()
    {
        QFETCH(bool, answersNever);
        QFETCH(int, mails);
        QFETCH(QStringList, told);
        test::SmtpPeer peer;
        test::SilentMailServer silent;
        if (answersNever) {
            QVERIFY(silent.listen());
        } else {
            test::SmtpPeer::Options o;
            o.greetAfter = 1.5;
            QVERIFY(peer.start(o));
        }
        const quint16 mailPort = answersNever ? silent.port() : peer.port();
        const auto taken = [&] { return answersNever ? int(silent.connections()) : peer.connectionsTaken(); };

        test::FakeModule leaving;
        test::ServiceProgram engine(QStringLiteral("engine"), 1);
        QVERIFY(launchWarningEngine(leaving, engine, mailPort));
        QVERIFY2(test::runUntil([&] { return leaving.servedOnce(); }, 30000), qPrintable(engine.trace()));
        leaving.close();

        QVERIFY2(test::runUntil([&] { return taken() == 1; }, 60000), qPrintable(engine.trace()));
        // The stop comes while the server still holds its greeting back.
        QTest::qWait(300);
        QCOMPARE(::kill(pid_t(engine.pid()), SIGTERM), 0);
        QCOMPARE(engine.waitForEnd(30000), 0);

        QCOMPARE(answersNever ? 0 : int(peer.messages().size()), mails);
        if (mails > 0) {
            QCOMPARE(peer.envelope(1), (QStringList{QStringLiteral("engine@example.com"), QStringLiteral("admin@example.com")}));
            QVERIFY(test::parseMail(peer.messages().value(0))[QStringLiteral("subject")].toString().startsWith(
                QStringLiteral("Warning from ")));
        }
        QCOMPARE(taken(), 1);
        const QString events = engine.programFile(QStringLiteral("evntfile.txt"));
        QVERIFY(!test::logLinesWith(events, QStringLiteral("Client 127.0.0.3: Unable to check time")).isEmpty());
        QCOMPARE(test::logLinesWith(events, QStringLiteral("Warning emails not sent: ")), told);
    }

    // Stopped (SIGTERM, or the stop control the console sends) while its
    // warning mail goes to a server that answers each command 1 s after it
    // came, the service holds its lock through the mail's grace until its
    // process ends: every look at the pid file's lock finds it held, and the
    // status reads "Stop Pending", until the process is inside its exit. A
    // second RLNsrvc started in the same folders while the first is held
    // still in its end (as a busy machine may hold it) is refused and ends,
    // its refusal on its standard error;
    // once the first has ended the status reads "Stopped" and a new start
    // takes the lock. (The stop let the lock go before the grace: for its
    // 3 to 4 s the status read "Stopped" and a second start ran beside the
    // first.)
    void aStoppingServiceHoldsItsLockUntilItEnds_data()
    {
        QTest::addColumn<bool>("byControl");
        QTest::newRow("SIGTERM") << false;
        QTest::newRow("stop control") << true;
    }
    void aStoppingServiceHoldsItsLockUntilItEnds()
    {
        namespace svc = platform::service;
        QFETCH(bool, byControl);
        test::SmtpPeer peer;
        test::SmtpPeer::Options o;
        o.answerAfter = 1.0;
        QVERIFY(peer.start(o));
        test::FakeModule leaving;
        test::ServiceProgram engine(QStringLiteral("engine"), 1);
        QVERIFY(launchWarningEngine(leaving, engine, peer.port()));
        const qint64 pid = engine.pid();

        // The console's side looks at the engine's folders, where the
        // service is registered.
        const QByteArray home = qgetenv("RALLION_HOME");
        const QByteArray runtime = qgetenv("RALLION_RUNTIME_DIR");
        const auto restore = qScopeGuard([&] {
            qputenv("RALLION_HOME", home);
            qputenv("RALLION_RUNTIME_DIR", runtime);
        });
        qputenv("RALLION_HOME", QFile::encodeName(engine.programFolder()));
        qputenv("RALLION_RUNTIME_DIR", QFile::encodeName(engine.runtimeFolder()));
        QVERIFY(svc::registerService({kServiceName, test::givenPath("RLN_SERVICE_PROGRAM"), svc::StartType::Automatic}));
        QVERIFY2(svc::waitForStatus(kServiceName, svc::Status::Running, 30000), qPrintable(engine.trace()));
        QCOMPARE(svc::runningPid(kServiceName), pid);
        // The lock the service took, on the file it took it on (should that
        // file be removed, a new one at its path would hold another lock).
        const int pidFd = ::open(QFile::encodeName(svc::pidFilePath(kServiceName)).constData(), O_RDONLY | O_CLOEXEC);
        QVERIFY(pidFd >= 0);
        const auto closePid = qScopeGuard([&] { ::close(pidFd); });

        QVERIFY2(test::runUntil([&] { return leaving.servedOnce(); }, 30000), qPrintable(engine.trace()));
        leaving.close();
        QVERIFY2(test::runUntil([&] { return peer.connectionsTaken() == 1; }, 60000), qPrintable(engine.trace()));
        if (byControl) {
            const svc::Result r = svc::controlService(kServiceName, svc::control::Stop);
            QVERIFY2(r.ok(), qPrintable(r.text));
            QCOMPARE(r.status, svc::Status::StopPending);
        } else {
            QCOMPARE(::kill(pid_t(pid), SIGTERM), 0);
        }

        // A free lock, or a status other than "Stop Pending" (a "Running"
        // only before the service took the signal), is found only once the
        // process has begun its exit: the look at the process comes after.
        QStringList faults;
        bool stopping = byControl;
        const auto fault = [&](const QString& text) {
            if (!faults.contains(text))
                faults << text;
        };
        const auto look = [&] {
            const int got = ::flock(pidFd, LOCK_SH | LOCK_NB);
            const int err = errno;
            if (got == 0)
                ::flock(pidFd, LOCK_UN);
            if (got != 0 && err != EWOULDBLOCK)
                fault(QStringLiteral("the lock could not be looked at: ") + QString::fromLocal8Bit(std::strerror(err)));
            else if (got == 0 && !test::processEnding(pid))
                fault(QStringLiteral("the lock was free while the service ran"));
            const svc::Status status = svc::queryStatus(kServiceName, svc::kControlAnswerMs).status;
            if (status == svc::Status::StopPending)
                stopping = true;
            const bool early = status == svc::Status::Running && !stopping;
            const bool ended = status == svc::Status::Stopped && test::processEnding(pid);
            if (status != svc::Status::StopPending && !early && !ended)
                fault(QStringLiteral("the status read \"%1\" while the service ran").arg(svc::statusWord(status)));
        };
        // Its control socket goes first: from there on it is in its end.
        QVERIFY(test::runUntil(
            [&] {
                look();
                return !QFileInfo::exists(svc::controlSocketPath(kServiceName));
            },
            30000));
        {
            test::HeldProcess held(pid);
            QVERIFY(held.stoppedWithin(10000));
            look();
            QProcess second;
            QVERIFY(engine.launchAnother(second, true));
            // It ends, or takes the lock and runs beside the first.
            QVERIFY(test::runUntil(
                [&] {
                    look();
                    return second.state() == QProcess::NotRunning || svc::runningPid(kServiceName) == second.processId();
                },
                60000));
            if (second.state() != QProcess::NotRunning) {
                fault(QStringLiteral("a second start ran beside the first"));
                test::endProcess(second);
            } else {
                QCOMPARE(second.exitStatus(), QProcess::NormalExit);
                QCOMPARE(second.exitCode(), 1);
                // Refused on its standard error, not in the first one's trace.
                const QString refused = QStringLiteral("RLNsrvc cannot start: the service RLNsrvc is already running (pid %1)");
                const QString errors = QString::fromLocal8Bit(second.readAllStandardError());
                QVERIFY2(errors.contains(refused.arg(pid)), qPrintable(errors));
                QVERIFY2(!engine.trace().contains(QStringLiteral("already running")), qPrintable(engine.trace()));
            }
            look();
        }
        QVERIFY(test::runUntil(
            [&] {
                look();
                return !engine.running();
            },
            60000));
        QCOMPARE(engine.waitForEnd(0), 0);
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QStringLiteral("; "))));
        QVERIFY(stopping);
        // It ended in the mail's grace: the mail was given up there.
        const QString events = engine.programFile(QStringLiteral("evntfile.txt"));
        QCOMPARE(test::logLinesWith(events, QStringLiteral("Warning emails not sent: ")),
                 QStringList{QStringLiteral("Warning emails not sent: 1, left at the program's end (1 being sent).")});

        QCOMPARE(svc::queryStatus(kServiceName).status, svc::Status::Stopped);
        QCOMPARE(svc::runningPid(kServiceName), qint64(0));
        QProcess next;
        QVERIFY(engine.launchAnother(next));
        QVERIFY2(svc::waitForStatus(kServiceName, svc::Status::Running, 60000), qPrintable(engine.trace()));
        QCOMPARE(svc::runningPid(kServiceName), next.processId());
        QCOMPARE(::kill(pid_t(next.processId()), SIGTERM), 0);
        QVERIFY(next.waitForFinished(60000));
        QCOMPARE(next.exitCode(), 0);
    }
};

RLN_TEST_MAIN(TestServiceMailEnd)
#include "tst_servicemailend.moc"
