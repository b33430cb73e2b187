// The service control layer: registration record, pid-file lock, the control
// socket with its peer check, the controls and the status, SIGTERM, and the
// detached start of a real program.
#include "platform/eventpump.h"
#include "platform/folders.h"
#include "platform/service.h"
#include "support/heldprocess.h"
#include "support/otheruser.h"
#include "support/testmain.h"
#include "support/testpaths.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QSocketNotifier>
#include <QThread>
#include <QTest>

#include <cerrno>
#include <cstring>
#include <csignal>
#include <fcntl.h>
#include <grp.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace rln;
using namespace rln::platform::service;

namespace {

const QString kName = QStringLiteral("RlnTestSvc");

// A handler that records the events and answers as told.
class RecordingHandler : public ServiceHandler {
public:
    QStringList events;
    bool startOk = true;
    bool pauseOk = true;
    bool serviceStart() override
    {
        events << QStringLiteral("start");
        return startOk;
    }
    void serviceStop() override { events << QStringLiteral("stop"); }
    bool servicePause() override
    {
        events << QStringLiteral("pause");
        return pauseOk;
    }
    bool serviceContinue() override
    {
        events << QStringLiteral("continue");
        return true;
    }
    void serviceControl(int code) override { events << QStringLiteral("control %1").arg(code); }
};

// Sends one raw line and returns the answer line.
QString rawRequest(const QString& line)
{
    QLocalSocket s;
    s.connectToServer(controlSocketPath(kName));
    QDeadlineTimer d(3000);
    while (s.state() == QLocalSocket::ConnectingState && !d.hasExpired())
        platform::waitForEvents(20);
    if (s.state() != QLocalSocket::ConnectedState)
        return QStringLiteral("<not connected>");
    s.write(line.toLatin1());
    s.flush();
    while (!s.canReadLine() && !d.hasExpired() && s.state() == QLocalSocket::ConnectedState)
        platform::waitForEvents(20);
    return QString::fromLatin1(s.readLine()).trimmed();
}

QStringList recordedEvents(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

} // namespace

class TestService : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        test::resetState();
        QFile::remove(registrationPath(kName));
    }
    void cleanup()
    {
        // A started program that a failed test left running.
        const qint64 pid = knownPid(kName);
        if (pid > 0 && pid != ::getpid()) {
            ::kill(pid_t(pid), SIGKILL);
            QTRY_COMPARE(runningPid(kName), qint64(0));
        }
    }

    void registrationRecordRoundTrip_data()
    {
        QTest::addColumn<int>("type");
        QTest::newRow("automatic") << int(StartType::Automatic);
        QTest::newRow("on demand") << int(StartType::OnDemand);
        QTest::newRow("disabled") << int(StartType::Disabled);
    }
    void registrationRecordRoundTrip()
    {
        QFETCH(int, type);
        QCOMPARE(queryStatus(kName).status, Status::NotRegistered);
        QString why;
        QVERIFY2(registerService({kName, QStringLiteral("/opt/rallion/RLNsrvc"), StartType(type)}, &why), qPrintable(why));
        QCOMPARE(QFileInfo(registrationPath(kName)).absolutePath(), platform::programFolder());
        const auto reg = readRegistration(kName);
        QVERIFY(reg);
        QCOMPARE(reg->name, kName);
        QCOMPARE(reg->program, QStringLiteral("/opt/rallion/RLNsrvc"));
        QCOMPARE(int(reg->startType), type);
        QVERIFY(QFile(registrationPath(kName)).open(QIODevice::ReadOnly));
        QFile f(registrationPath(kName));
        f.open(QIODevice::ReadOnly);
        QVERIFY(f.readAll().contains("\r\nProgram=/opt/rallion/RLNsrvc\r\n"));
        QCOMPARE(queryStatus(kName).status, Status::Stopped);

        QVERIFY(unregisterService(kName));
        QVERIFY(!QFileInfo::exists(registrationPath(kName)));
        QCOMPARE(queryStatus(kName).status, Status::NotRegistered);
        QVERIFY(!unregisterService(kName, &why));
        QVERIFY(why.contains(QStringLiteral("not registered")));
    }

    void namesThatAreNotPlainFileNamesAreRefused_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("empty") << QString();
        QTest::newRow("path") << QStringLiteral("../x");
        QTest::newRow("dot dot") << QStringLiteral("..");
        QTest::newRow("backslash") << QStringLiteral("a\\b");
    }
    void namesThatAreNotPlainFileNamesAreRefused()
    {
        QFETCH(QString, name);
        QVERIFY(!registerService({name, QStringLiteral("/bin/true"), StartType::Automatic}));
        QCOMPARE(controlService(name, control::Interrogate).error, error::DoesNotExist);
        RecordingHandler h;
        ServiceControl sc(name, &h);
        QVERIFY(!sc.startService());
    }

    // Start, interrogate, pause, continue, user codes and stop, with the
    // status each one leaves, against a service in this process.
    void controlsAndStatus()
    {
        RecordingHandler h;
        ServiceControl sc(kName, &h);
        QSignalSpy statuses(&sc, &ServiceControl::statusChanged);
        QString why;
        QVERIFY2(sc.startService(&why), qPrintable(why));
        QCOMPARE(sc.status(), Status::StartPending);
        QCOMPARE(runningPid(kName), qint64(::getpid()));
        QTRY_COMPARE(sc.status(), Status::Running);
        QCOMPARE(h.events, QStringList{QStringLiteral("start")});

        Result r = queryStatus(kName);
        QVERIFY(r.ok());
        QCOMPARE(r.status, Status::Running);

        r = controlService(kName, control::Pause);
        QVERIFY(r.ok());
        QCOMPARE(r.status, Status::Paused);
        QCOMPARE(sc.status(), Status::Paused);
        QCOMPARE(queryStatus(kName).status, Status::Paused);

        r = controlService(kName, control::Continue);
        QVERIFY(r.ok());
        QCOMPARE(r.status, Status::Running);

        r = controlService(kName, 128);
        QVERIFY(r.ok());
        QCOMPARE(r.status, Status::Running);
        QTRY_COMPARE(h.events.last(), QStringLiteral("control 128"));
        QVERIFY(controlService(kName, 255).ok());
        QTRY_COMPARE(h.events.last(), QStringLiteral("control 255"));

        // Codes outside the user range never reach the service.
        QCOMPARE(controlService(kName, 127).error, error::InvalidParameter);
        QCOMPARE(controlService(kName, 256).error, error::InvalidParameter);
        QVERIFY(rawRequest(QStringLiteral("bogus\n")).startsWith(QStringLiteral("error 87 running")));
        QVERIFY(rawRequest(QStringLiteral("300\n")).startsWith(QStringLiteral("error 87 running")));
        QCOMPARE(h.events.size(), 5);

        r = controlService(kName, control::Stop);
        QVERIFY(r.ok());
        QCOMPARE(r.status, Status::StopPending);
        QTRY_COMPARE(h.events.last(), QStringLiteral("stop"));
        // Starting or stopping: only interrogate is accepted.
        QCOMPARE(controlService(kName, control::Pause).error, error::CannotAcceptControl);
        QCOMPARE(controlService(kName, 130).error, error::CannotAcceptControl);
        QCOMPARE(controlService(kName, control::Interrogate).status, Status::StopPending);

        sc.reportStopped();
        QCOMPARE(sc.status(), Status::Stopped);
        QVERIFY(!QFileInfo::exists(controlSocketPath(kName)));
        QVERIFY(!QFileInfo::exists(pidFilePath(kName)));
        QCOMPARE(runningPid(kName), qint64(0));
        QCOMPARE(controlService(kName, control::Interrogate).error, error::DoesNotExist);
        QVERIFY(registerService({kName, QStringLiteral("/bin/true"), StartType::Automatic}));
        QCOMPARE(controlService(kName, control::Interrogate).error, error::NotActive);
        QCOMPARE(queryStatus(kName).status, Status::Stopped);

        QList<Status> seen;
        for (const auto& args : statuses)
            seen << args.at(0).value<Status>();
        const QList<Status> expected{Status::StartPending, Status::Running,     Status::PausePending,
                                     Status::Paused,       Status::ContinuePending, Status::Running,
                                     Status::StopPending,  Status::Stopped};
        QCOMPARE(seen, expected);
    }

    void refusedPauseKeepsTheStatus()
    {
        RecordingHandler h;
        h.pauseOk = false;
        ServiceControl sc(kName, &h);
        QVERIFY(sc.startService());
        QTRY_COMPARE(sc.status(), Status::Running);
        const Result r = controlService(kName, control::Pause);
        QVERIFY(r.ok());
        QCOMPARE(r.status, Status::Running);
        QCOMPARE(h.events.last(), QStringLiteral("pause"));
    }

    // A service that stops closes its control socket with the requests that
    // wait there unanswered. The console asks for the status just after its
    // Stop: that is "stop pending" while the process still holds its lock, and
    // "stopped" once it let it go, never a status that could not be read.
    void aStatusAskedWhileTheServiceStopsReadsStopping()
    {
        QVERIFY(registerService({kName, QStringLiteral("/bin/true"), StartType::Automatic}));
        QDir().mkpath(platform::runtimeFolder());
        const QByteArray pidPath = QFile::encodeName(pidFilePath(kName));
        const int pidFd = ::open(pidPath.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        QVERIFY(pidFd >= 0);
        auto closePid = qScopeGuard([&] { ::close(pidFd); ::unlink(pidPath.constData()); });
        QCOMPARE(::flock(pidFd, LOCK_EX | LOCK_NB), 0);
        const QByteArray pid = QByteArray::number(qint64(::getpid())) + '\n';
        QCOMPARE(::write(pidFd, pid.constData(), size_t(pid.size())), ssize_t(pid.size()));

        // A control socket that takes each request and closes it unanswered.
        const QByteArray socketPath = QFile::encodeName(controlSocketPath(kName));
        const int listenFd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        QVERIFY(listenFd >= 0);
        auto closeListen = qScopeGuard([&] { ::close(listenFd); ::unlink(socketPath.constData()); });
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::memcpy(addr.sun_path, socketPath.constData(), size_t(socketPath.size()));
        QCOMPARE(::bind(listenFd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr), 0);
        QCOMPARE(::listen(listenFd, 8), 0);
        int taken = 0;
        QSocketNotifier incoming(qintptr(listenFd), QSocketNotifier::Read);
        connect(&incoming, &QSocketNotifier::activated, this, [&] {
            const int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd >= 0) {
                ++taken;
                ::close(fd);
            }
        });

        Result r = queryStatus(kName);
        QVERIFY2(r.ok(), qPrintable(r.text));
        QCOMPARE(r.status, Status::StopPending);
        QCOMPARE(controlService(kName, control::Pause).error, error::CannotAcceptControl);
        QVERIFY(taken >= 2);

        // The lock let go while the socket still takes requests: stopped.
        ::flock(pidFd, LOCK_UN);
        r = queryStatus(kName);
        QVERIFY2(r.ok(), qPrintable(r.text));
        QCOMPARE(r.status, Status::Stopped);
    }

    // A stopping service lets its control socket go before its lock, so that
    // it never takes away the socket of the next start. In between (held
    // there, as a busy machine may hold it) a console that finds no socket
    // but the lock still taken reads a service on its way out: stopping,
    // never a service that starts.
    void aServiceBetweenItsSocketAndItsLockReadsStopping_data()
    {
        QTest::addColumn<bool>("bySignal");
        QTest::newRow("stop control") << false;
        QTest::newRow("SIGTERM") << true;
    }
    void aServiceBetweenItsSocketAndItsLockReadsStopping()
    {
        QFETCH(bool, bySignal);
        qputenv("RLN_SERVICE_EVENTS", QFile::encodeName(test::tempRoot() + QStringLiteral("/held-end-events.txt")));
        qputenv("RLN_SERVICE_HOLD_AT_END", "1");
        const auto unset = qScopeGuard([] { qunsetenv("RLN_SERVICE_HOLD_AT_END"); });
        QVERIFY(registerService({kName, rln::test::givenPath("RLN_SERVICE_CHILD"), StartType::Automatic}));
        QVERIFY(startService(kName).ok());
        QVERIFY(waitForStatus(kName, Status::Running, 10000));
        const qint64 pid = runningPid(kName);
        QVERIFY(pid > 0);
        if (bySignal)
            QCOMPARE(::kill(pid_t(pid), SIGTERM), 0);
        else
            QVERIFY(controlService(kName, control::Stop).ok());

        QTRY_VERIFY_WITH_TIMEOUT(test::processStopped(pid), 30000);
        QVERIFY(!QFileInfo::exists(controlSocketPath(kName)));
        QCOMPARE(runningPid(kName), pid);
        Result r = queryStatus(kName);
        QVERIFY2(r.ok(), qPrintable(r.text));
        QCOMPARE(statusWord(r.status), statusWord(Status::StopPending));
        r = controlService(kName, control::Pause);
        QCOMPARE(r.error, error::CannotAcceptControl);
        QCOMPARE(statusWord(r.status), statusWord(Status::StopPending));
        r = startService(kName);
        QCOMPARE(r.error, error::AlreadyRunning);
        QCOMPARE(statusWord(r.status), statusWord(Status::StopPending));

        QCOMPARE(::kill(pid_t(pid), SIGCONT), 0);
        QVERIFY(waitForStatus(kName, Status::Stopped, 30000));
        QTRY_VERIFY_WITH_TIMEOUT(::kill(pid_t(pid), 0) != 0, 30000);
    }

    // A stopping service busy before it lets its socket go (held here, as a
    // busy machine may hold it in its end) takes a status request and does
    // not answer it. The console's query after its Stop then reads the
    // lock's record within its time: "stop pending", not a status that could
    // not be read.
    void aStoppingServiceThatDoesNotAnswerReadsStopping()
    {
        qputenv("RLN_SERVICE_EVENTS", QFile::encodeName(test::tempRoot() + QStringLiteral("/held-stop-events.txt")));
        qputenv("RLN_SERVICE_HOLD_IN_STOP", "1");
        const auto unset = qScopeGuard([] { qunsetenv("RLN_SERVICE_HOLD_IN_STOP"); });
        QVERIFY(registerService({kName, rln::test::givenPath("RLN_SERVICE_CHILD"), StartType::Automatic}));
        QVERIFY(startService(kName).ok());
        QVERIFY(waitForStatus(kName, Status::Running, 10000));
        const qint64 pid = runningPid(kName);
        QVERIFY(pid > 0);
        const Result stopped = controlService(kName, control::Stop);
        QVERIFY2(stopped.ok(), qPrintable(stopped.text));
        QTRY_VERIFY_WITH_TIMEOUT(test::processStopped(pid), 30000);
        QVERIFY(QFileInfo::exists(controlSocketPath(kName)));

        constexpr int kQueryMs = 500;
        QElapsedTimer took;
        took.start();
        const Result r = queryStatus(kName, kQueryMs);
        QVERIFY2(r.ok(), qPrintable(r.text));
        QCOMPARE(statusWord(r.status), statusWord(Status::StopPending));
        QVERIFY2(took.elapsed() < 10 * kQueryMs, qPrintable(QString::number(took.elapsed())));
        const Result paused = controlService(kName, control::Pause, kQueryMs);
        QCOMPARE(paused.error, error::CannotAcceptControl);
        QCOMPARE(statusWord(paused.status), statusWord(Status::StopPending));

        QCOMPARE(::kill(pid_t(pid), SIGCONT), 0);
        QVERIFY(waitForStatus(kName, Status::Stopped, 30000));
    }

    // The pid file's record names the status the service is in, for a
    // console its socket does not answer: running, paused, running again,
    // and stopping from its stop on.
    void theRecordSaysTheStatus()
    {
        const auto record = [] {
            QFile f(pidFilePath(kName));
            return f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readAll()) : QString();
        };
        const QString pid = QString::number(::getpid());
        RecordingHandler h;
        ServiceControl sc(kName, &h);
        QVERIFY(sc.startService());
        QCOMPARE(record(), pid + QStringLiteral("\nstart-pending\n"));
        QTRY_COMPARE(sc.status(), Status::Running);
        QCOMPARE(record(), pid + QStringLiteral("\nrunning\n"));
        QVERIFY(controlService(kName, control::Pause).ok());
        QCOMPARE(record(), pid + QStringLiteral("\npaused\n"));
        QVERIFY(controlService(kName, control::Continue).ok());
        QCOMPARE(record(), pid + QStringLiteral("\nrunning\n"));
        QVERIFY(controlService(kName, control::Stop).ok());
        QCOMPARE(record(), pid + QStringLiteral("\nstop-pending\n"));
        sc.reportStopped();
        QVERIFY(!QFileInfo::exists(pidFilePath(kName)));
    }

    // Something other than a plain file at the pid file's path (put there by
    // mistake or by another user of the folder): a status query and a control
    // open nothing that can wait (a FIFO's open waits for a writer) and
    // answer within their time, not running, with the reason. A start is
    // refused and leaves the thing as it was: it is not ours to remove.
    void somethingElseAtThePidFilesPath_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("FIFO") << "FIFO";
        QTest::newRow("socket") << "socket";
        QTest::newRow("folder") << "folder";
        QTest::newRow("link to a FIFO") << "link";
    }
    void somethingElseAtThePidFilesPath()
    {
        QFETCH(QString, kind);
        QVERIFY(registerService({kName, QStringLiteral("/bin/true"), StartType::Automatic}));
        QVERIFY(platform::ensureRuntimeFolder());
        const QByteArray path = QFile::encodeName(pidFilePath(kName));
        const QByteArray fifo = QFile::encodeName(test::tempRoot() + QStringLiteral("/a-fifo"));
        ::unlink(fifo.constData());
        int socketFd = -1;
        const auto cleanUp = qScopeGuard([&] {
            if (socketFd >= 0)
                ::close(socketFd);
            ::rmdir(path.constData());
            ::unlink(path.constData());
            ::unlink(fifo.constData());
        });
        mode_t type = 0;
        if (kind == QLatin1String("FIFO")) {
            QCOMPARE(::mkfifo(path.constData(), 0600), 0);
            type = S_IFIFO;
        } else if (kind == QLatin1String("socket")) {
            socketFd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_un addr{};
            addr.sun_family = AF_UNIX;
            QVERIFY(size_t(path.size()) < sizeof addr.sun_path);
            std::memcpy(addr.sun_path, path.constData(), size_t(path.size()));
            QCOMPARE(::bind(socketFd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr), 0);
            type = S_IFSOCK;
        } else if (kind == QLatin1String("folder")) {
            QCOMPARE(::mkdir(path.constData(), 0700), 0);
            type = S_IFDIR;
        } else {
            QCOMPARE(::mkfifo(fifo.constData(), 0600), 0);
            QCOMPARE(::symlink(fifo.constData(), path.constData()), 0);
            type = S_IFLNK;
        }

        // Asked from a thread of its own, which a writer lets go should its
        // open wait on the FIFO.
        Result status;
        Result stop;
        Result start;
        QScopedPointer<QThread> asking(QThread::create([&] {
            status = queryStatus(kName, 2000);
            stop = controlService(kName, control::Stop, 2000);
            start = startService(kName, 2000);
        }));
        asking->start();
        const bool answered = asking->wait(QDeadlineTimer(20000));
        for (QDeadlineTimer letGo(60000); !answered && !asking->wait(QDeadlineTimer(20)) && !letGo.hasExpired();) {
            for (const QByteArray& p : {path, fifo}) {
                const int writer = ::open(p.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                if (writer >= 0)
                    ::close(writer);
            }
        }
        QVERIFY2(answered, "the status query waited on what lies at the pid file's path");
        QVERIFY2(status.ok(), qPrintable(status.text));
        QCOMPARE(statusWord(status.status), statusWord(Status::Stopped));
        QVERIFY2(status.text.startsWith(QFile::decodeName(path) + QStringLiteral(" is ")), qPrintable(status.text));
        QCOMPARE(stop.error, error::NotActive);
        QVERIFY2(stop.text.contains(QStringLiteral(", not a pid file")), qPrintable(stop.text));
        QCOMPARE(start.error, error::StartFailed);
        QVERIFY2(start.text.contains(QStringLiteral(", not a pid file")), qPrintable(start.text));

        // The service itself refuses it and leaves it there.
        RecordingHandler h;
        ServiceControl sc(kName, &h);
        QString why;
        QVERIFY(!sc.startService(&why));
        QVERIFY2(why.contains(QStringLiteral(", not a pid file")), qPrintable(why));
        struct stat st{};
        QCOMPARE(::lstat(path.constData(), &st), 0);
        QCOMPARE(st.st_mode & S_IFMT, type);
        QVERIFY(!QFileInfo::exists(controlSocketPath(kName)));
        QVERIFY(h.events.isEmpty());
    }

    void failedStartStopsTheService()
    {
        RecordingHandler h;
        h.startOk = false;
        ServiceControl sc(kName, &h);
        QVERIFY(sc.startService());
        QTRY_COMPARE(sc.status(), Status::Stopped);
        QCOMPARE(runningPid(kName), qint64(0));
        QVERIFY(!QFileInfo::exists(controlSocketPath(kName)));
    }

    void secondInstanceIsRefused()
    {
        RecordingHandler h1, h2;
        ServiceControl first(kName, &h1);
        QVERIFY(first.startService());
        ServiceControl second(kName, &h2);
        QString why;
        QVERIFY(!second.startService(&why));
        QVERIFY2(why.contains(QStringLiteral("already running (pid ") + QString::number(::getpid())), qPrintable(why));
        // The refused one leaves the first one's files alone.
        QTRY_COMPARE(first.status(), Status::Running);
        QCOMPARE(queryStatus(kName).status, Status::Running);
        QVERIFY(h2.events.isEmpty());
    }

    // A service that died leaves its pid file and socket file behind; the
    // next start takes them over.
    void filesOfADeadServiceAreTakenOver()
    {
        QDir().mkpath(platform::runtimeFolder());
        ::chmod(QFile::encodeName(platform::runtimeFolder()).constData(), 0755);
        QFile pid(pidFilePath(kName));
        QVERIFY(pid.open(QIODevice::WriteOnly));
        pid.write("999999\n");
        pid.close();
        QFile sock(controlSocketPath(kName));
        QVERIFY(sock.open(QIODevice::WriteOnly));
        sock.close();
        QCOMPARE(runningPid(kName), qint64(0));

        RecordingHandler h;
        ServiceControl sc(kName, &h);
        QString why;
        QVERIFY2(sc.startService(&why), qPrintable(why));
        QTRY_COMPARE(queryStatus(kName).status, Status::Running);
        QCOMPARE(runningPid(kName), qint64(::getpid()));
    }

    // Without XDG_RUNTIME_DIR another user could make <tmp>/rallion-<uid>
    // first, open to all: the owner's check refused it, rightly, and both
    // programs could not start at all. The folder now lies where nobody
    // else can make it, the same for both programs. As root (whose folder
    // is /run/rallion) the owner is a child running as nobody and the
    // squatter another user; unprivileged the squatter's folder is one of
    // ours open to all, which the check refuses as well.
    void squattedTemporaryFolderStopsNobody()
    {
        const bool root = ::geteuid() == 0;
        const uid_t owner = root ? 65534 : ::geteuid();
        const QString base = test::tempRoot() + QStringLiteral("/squat");
        QDir(base).removeRecursively();
        const QString tmp = base + QStringLiteral("/tmp");
        const QString home = base + QStringLiteral("/home");
        const QString squatted = tmp + QStringLiteral("/rallion-") + QString::number(owner);
        QVERIFY(QDir().mkpath(squatted) && QDir().mkpath(home));
        QCOMPARE(::chmod(QFile::encodeName(tmp).constData(), 01777), 0);
        QCOMPARE(::chmod(QFile::encodeName(squatted).constData(), 0777), 0);
        QCOMPARE(::chmod(QFile::encodeName(home).constData(), 0700), 0);
        QCOMPARE(::chmod(QFile::encodeName(base).constData(), 0755), 0);
        const QByteArray rootFolder = QFile::encodeName(test::tempRoot());
        struct stat rootSt{};
        QCOMPARE(::stat(rootFolder.constData(), &rootSt), 0);
        const auto restore = qScopeGuard([&] { ::chmod(rootFolder.constData(), rootSt.st_mode & 07777); });
        if (root) {
            QCOMPARE(::chown(QFile::encodeName(squatted).constData(), 65533, 65533), 0);
            QCOMPARE(::chown(QFile::encodeName(home).constData(), owner, owner), 0);
            QCOMPARE(::chmod(rootFolder.constData(), 0711), 0);
        }

        // The owner, without XDG_RUNTIME_DIR: "ok" and the folder, or why not.
        int out[2];
        QCOMPARE(::pipe(out), 0);
        const pid_t child = ::fork();
        if (child == 0) {
            ::close(out[0]);
            if (root && (::setgroups(0, nullptr) != 0 || ::setgid(owner) != 0 || ::setuid(owner) != 0))
                ::_exit(1);
            qunsetenv("XDG_RUNTIME_DIR");
            qunsetenv("RALLION_RUNTIME_DIR");
            qputenv("HOME", QFile::encodeName(home));
            qputenv("TMPDIR", QFile::encodeName(tmp));
            QString why;
            const QByteArray said = platform::ensureRuntimeFolder(&why)
                ? "ok " + QFile::encodeName(platform::runtimeFolder()) + "\n" + QFile::encodeName(controlSocketPath(kName))
                : "refused " + why.toLocal8Bit();
            ssize_t w = ::write(out[1], said.constData(), size_t(said.size()));
            (void)w;
            ::_exit(0);
        }
        ::close(out[1]);
        QByteArray said;
        char buf[512];
        for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;)
            said.append(buf, n);
        ::close(out[0]);
        int status = 0;
        QCOMPARE(::waitpid(child, &status, 0), child);
        QVERIFY2(said.startsWith("ok "), said.constData());
        const QList<QByteArray> lines = said.mid(3).split('\n');
        const QString folder = QFile::decodeName(lines.value(0));
        QVERIFY2(folder.startsWith(home + QLatin1Char('/')), qPrintable(folder));
        QVERIFY(QFile::decodeName(lines.value(1)).startsWith(folder + QLatin1Char('/')));
        struct stat st{};
        QCOMPARE(::lstat(lines.value(0).constData(), &st), 0);
        QVERIFY(S_ISDIR(st.st_mode));
        QCOMPARE(st.st_uid, owner);
        QCOMPARE(st.st_mode & (S_IWGRP | S_IWOTH), mode_t(0));
        // The squatter's folder is left as it was, and unused.
        QVERIFY(QDir(squatted).isEmpty());
    }

    void runtimeFolderOthersMayWriteIsRefused()
    {
        const QByteArray folder = QFile::encodeName(platform::runtimeFolder());
        QDir().mkpath(platform::runtimeFolder());
        QCOMPARE(::chmod(folder.constData(), 0777), 0);
        RecordingHandler h;
        ServiceControl sc(kName, &h);
        QString why;
        QVERIFY(!sc.startService(&why));
        QVERIFY2(why.contains(QStringLiteral("others may write")), qPrintable(why));
        QVERIFY(!QFileInfo::exists(pidFilePath(kName)));
        ::chmod(folder.constData(), 0755);
    }

    // Whoever may write the folder above the runtime folder (~/.rallion for
    // ~/.rallion/run) may rename ours away and put his own in its place:
    // such a folder is refused as the runtime folder itself is. One open to
    // all with the sticky bit (as /tmp) lets others rename only their own.
    void folderAboveTheRuntimeFolder_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("otherOwner");
        QTest::addColumn<bool>("usable");
        QTest::newRow("ours, closed") << 0755 << false << true;
        QTest::newRow("others may write it") << 0777 << false << false;
        QTest::newRow("the group may write it") << 0775 << false << false;
        QTest::newRow("open to all, sticky") << 01777 << false << true;
        QTest::newRow("another user's") << 0755 << true << false;
        QTest::newRow("another user's, open to all") << 0777 << true << false;
        QTest::newRow("another user's, sticky") << 01777 << true << false;
    }
    void folderAboveTheRuntimeFolder()
    {
        QFETCH(int, mode);
        QFETCH(bool, otherOwner);
        QFETCH(bool, usable);
        if (otherOwner && ::geteuid() != 0)
            QSKIP("giving the folder to another user needs root; this test runs unprivileged");
        const QString above = test::tempRoot() + QStringLiteral("/.rallion");
        QDir(above).removeRecursively();
        QVERIFY(QDir().mkpath(above + QStringLiteral("/run")));
        QCOMPARE(::chmod(QFile::encodeName(above + QStringLiteral("/run")).constData(), 0700), 0);
        const QByteArray saved = qgetenv("RALLION_RUNTIME_DIR");
        qputenv("RALLION_RUNTIME_DIR", QFile::encodeName(above + QStringLiteral("/run")));
        const auto restore = qScopeGuard([&] {
            qputenv("RALLION_RUNTIME_DIR", saved);
            QDir(above).removeRecursively();
        });
        if (otherOwner)
            QCOMPARE(::chown(QFile::encodeName(above).constData(), 65534, 65534), 0);
        QCOMPARE(::chmod(QFile::encodeName(above).constData(), mode_t(mode)), 0);

        QString why;
        QCOMPARE(platform::ensureRuntimeFolder(&why), usable);
        RecordingHandler h;
        ServiceControl sc(kName, &h);
        QString started;
        QCOMPARE(sc.startService(&started), usable);
        if (!usable) {
            QCOMPARE(why, above + QStringLiteral(", the folder above it, belongs to another user or others may write it"));
            QCOMPARE(started, why);
            QVERIFY(!QFileInfo::exists(pidFilePath(kName)));
        }
    }

    void sigtermMeansStop()
    {
        struct sigaction before{};
        ::sigaction(SIGTERM, nullptr, &before);
        RecordingHandler h;
        ServiceControl sc(kName, &h);
        QVERIFY(sc.startService());
        QTRY_COMPARE(sc.status(), Status::Running);
        ::raise(SIGTERM);
        QTRY_COMPARE(h.events.last(), QStringLiteral("stop"));
        QCOMPARE(sc.status(), Status::StopPending);
        sc.reportStopped();
        // The handler is given back: the old disposition is in place again.
        struct sigaction now{};
        ::sigaction(SIGTERM, nullptr, &now);
        QVERIFY(now.sa_handler == before.sa_handler);
    }

    // Another user connects to the socket and asks for a stop: the peer check
    // refuses it and the service goes on.
    void controlFromAnotherUserIsRefused()
    {
        RecordingHandler h;
        ServiceControl sc(kName, &h);
        QSignalSpy refused(&sc, &ServiceControl::peerRefused);
        QVERIFY(sc.startService());
        QTRY_COMPARE(sc.status(), Status::Running);

        QString why;
        const QString answer = test::requestAsOtherUser(controlSocketPath(kName), "stop\n", &why);
        if (answer.isEmpty())
            QSKIP(qPrintable(why));
        QCOMPARE(answer, QStringLiteral("error 5 running access denied"));
        QCOMPARE(refused.size(), 1);
        QCOMPARE(refused.at(0).at(0).toUInt(), 65534u);
        QCOMPARE(sc.status(), Status::Running);
        QVERIFY(!h.events.contains(QStringLiteral("stop")));
        // The owner is still served.
        QCOMPARE(controlService(kName, control::Interrogate).status, Status::Running);
    }

    // Another user loops non-blocking connects on the socket: each one is
    // refused at once, and the owner's own requests are all served meanwhile.
    void ownerIsServedWhileAnotherUserFloods()
    {
        RecordingHandler h;
        ServiceControl sc(kName, &h);
        QVERIFY(sc.startService());
        QTRY_COMPARE(sc.status(), Status::Running);
        const int fdsBefore = int(QDir(QStringLiteral("/proc/self/fd")).count());

        test::OtherUserFlood flood;
        QString why;
        if (!flood.start(controlSocketPath(kName), &why))
            QSKIP(qPrintable(why));
        for (int i = 0; i < 20; ++i) {
            const Result q = queryStatus(kName);
            QVERIFY2(q.error == error::None && q.status == Status::Running, qPrintable(q.text));
            const Result c = controlService(kName, 200);
            QVERIFY2(c.error == error::None, qPrintable(c.text));
        }
        Result r = controlService(kName, control::Pause);
        QVERIFY2(r.error == error::None && r.status == Status::Paused, qPrintable(r.text));
        r = controlService(kName, control::Continue);
        QVERIFY2(r.error == error::None && r.status == Status::Running, qPrintable(r.text));
        // The flooding user is still told why it is refused.
        QCOMPARE(test::requestAsOtherUser(controlSocketPath(kName), "stop\n", &why),
                 QStringLiteral("error 5 running access denied"));
        const test::OtherUserFlood::Counts counts = flood.stop();
        QVERIFY2(counts.connected > 1000, qPrintable(QString::number(counts.connected)));

        // Nothing is kept for a refused peer.
        QVERIFY2(int(QDir(QStringLiteral("/proc/self/fd")).count()) <= fdsBefore + 4,
                 qPrintable(QString::number(QDir(QStringLiteral("/proc/self/fd")).count())));
        QTRY_COMPARE(h.events.count(QStringLiteral("control 200")), 20);
        QVERIFY(!h.events.contains(QStringLiteral("stop")));
        QCOMPARE(sc.status(), Status::Running);
    }

    // The console's road: a registered program started detached, in a session
    // of its own, controlled and stopped over its socket.
    void detachedStartOfARegisteredProgram()
    {
        const QString events = test::tempRoot() + QStringLiteral("/child-events.txt");
        qputenv("RLN_SERVICE_EVENTS", QFile::encodeName(events));
        QCOMPARE(startService(kName).error, error::DoesNotExist);
        QVERIFY(registerService({kName, rln::test::givenPath("RLN_SERVICE_CHILD"), StartType::Automatic}));

        Result r = startService(kName);
        QVERIFY2(r.ok(), qPrintable(r.text));
        const qint64 pid = runningPid(kName);
        QVERIFY(pid > 0);
        QVERIFY(pid != ::getpid());
        // Not our child, and the leader of a session of its own.
        QCOMPARE(::waitpid(pid_t(pid), nullptr, WNOHANG), -1);
        QVERIFY(::getsid(pid_t(pid)) != ::getsid(0));
        QVERIFY(waitForStatus(kName, Status::Running, 5000));

        QCOMPARE(startService(kName).error, error::AlreadyRunning);
        QVERIFY(controlService(kName, control::Pause).ok());
        QCOMPARE(queryStatus(kName).status, Status::Paused);
        QVERIFY(controlService(kName, control::Continue).ok());
        QVERIFY(controlService(kName, 133).ok());

        QElapsedTimer t;
        t.start();
        r = controlService(kName, control::Stop);
        QVERIFY(r.ok());
        // Stopped by the request: a bound of 3 s under a time-out of 30.
        QVERIFY(waitForStatus(kName, Status::Stopped, 30000));
        QVERIFY2(t.elapsed() < 3000, qPrintable(QString::number(t.elapsed())));
        QTRY_VERIFY(::kill(pid_t(pid), 0) != 0);
        QCOMPARE(recordedEvents(events), (QStringList{QStringLiteral("start"), QStringLiteral("pause"),
                                                      QStringLiteral("continue"), QStringLiteral("control 133"),
                                                      QStringLiteral("stop")}));
        QCOMPARE(controlService(kName, control::Interrogate).error, error::NotActive);
    }

    // A service whose one thread is held for a few seconds (a busy machine:
    // no processor, a slow disk under its store) answers a control late; the
    // control waits for that answer as a service control manager does, and
    // takes it, instead of reporting a failure of a control the service
    // then carries out.
    void controlWaitsForAHeldService_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<Status>("answered");
        QTest::addColumn<QString>("event");
        QTest::newRow("pause") << control::Pause << Status::Paused << QStringLiteral("pause");
        QTest::newRow("user code") << 133 << Status::Running << QStringLiteral("control 133");
        QTest::newRow("stop") << control::Stop << Status::StopPending << QStringLiteral("stop");
    }
    void controlWaitsForAHeldService()
    {
        QFETCH(int, code);
        QFETCH(Status, answered);
        QFETCH(QString, event);
        const QString events = test::tempRoot() + QStringLiteral("/held-events.txt");
        QFile::remove(events);
        qputenv("RLN_SERVICE_EVENTS", QFile::encodeName(events));
        QVERIFY(registerService({kName, rln::test::givenPath("RLN_SERVICE_CHILD"), StartType::Automatic}));
        QVERIFY(startService(kName).ok());
        QVERIFY(waitForStatus(kName, Status::Running, 10000));
        const qint64 pid = runningPid(kName);
        QVERIFY(pid > 0);

        constexpr int kHoldMs = 3000;
        {
            test::HeldProcess held(pid);
            QVERIFY(held.stoppedWithin(10000));
            held.releaseAfter(kHoldMs);
            QElapsedTimer t;
            t.start();
            const Result r = controlService(kName, code);
            QVERIFY2(r.ok(), qPrintable(QString::number(r.error) + QLatin1Char(' ') + r.text));
            QCOMPARE(r.status, answered);
            // The answer came from the service let go, not before.
            QVERIFY2(t.elapsed() >= kHoldMs - 100, qPrintable(QString::number(t.elapsed())));
        }
        QTRY_VERIFY_WITH_TIMEOUT(recordedEvents(events).contains(event), 10000);
    }

    // A program that writes its pid a while after it took its lock (a busy
    // machine stretches that moment): the start returns once the pid is
    // known, also where a killed holder's pid still lies in the file.
    void startReturnsWhenThePidIsKnown_data()
    {
        QTest::addColumn<bool>("leftBehind");
        QTest::newRow("fresh pid file") << false;
        QTest::newRow("pid of a killed holder in it") << true;
    }
    void startReturnsWhenThePidIsKnown()
    {
        QFETCH(bool, leftBehind);
        QVERIFY(platform::ensureRuntimeFolder());
        const QString pidFile = pidFilePath(kName);
        QFile::remove(pidFile);
        if (leftBehind) {
            const pid_t dead = ::fork();
            if (dead == 0)
                ::_exit(0);
            QVERIFY(dead > 0);
            QCOMPARE(::waitpid(dead, nullptr, 0), dead);
            // Longer than the new pid, so that its tail stays behind it.
            QFile f(pidFile);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(QByteArray::number(qint64(dead)) + "0000\n");
        }
        const QString told = test::tempRoot() + QStringLiteral("/slow-holder.pid");
        QFile::remove(told);
        const QString program = test::tempRoot() + QStringLiteral("/slow-holder.sh");
        {
            QFile f(program);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("#!/bin/sh\nexec 9<>'" + QFile::encodeName(pidFile) + "'\nflock -x 9\necho $$ > '"
                    + QFile::encodeName(told) + "'\nsleep 2\nprintf '%s\\n' $$ >&9\nexec sleep 120\n");
            QVERIFY(f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
        }
        QVERIFY(registerService({kName, program, StartType::Automatic}));
        const Result r = startService(kName, 30000);
        QVERIFY2(r.ok(), qPrintable(r.text));
        QFile f(told);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const qint64 holder = f.readAll().trimmed().toLongLong();
        QVERIFY(holder > 0);
        const auto end = qScopeGuard([holder] { ::kill(pid_t(holder), SIGKILL); });
        QCOMPARE(runningPid(kName), holder);
    }

    void startErrors()
    {
        QVERIFY(registerService({kName, test::tempRoot() + QStringLiteral("/missing-program"), StartType::Automatic}));
        QCOMPARE(startService(kName).error, error::FileNotFound);
        QVERIFY(registerService({kName, rln::test::givenPath("RLN_SERVICE_CHILD"), StartType::Disabled}));
        QCOMPARE(startService(kName).error, 1058);
        // A program that ends at once never takes its lock.
        QVERIFY(registerService({kName, QStringLiteral("/bin/true"), StartType::Automatic}));
        const Result r = startService(kName, 3000);
        QCOMPARE(r.error, error::StartFailed);
        QCOMPARE(r.status, Status::Stopped);
    }

    void sigtermStopsTheDetachedProgram()
    {
        qputenv("RLN_SERVICE_EVENTS", QFile::encodeName(test::tempRoot() + QStringLiteral("/child-events2.txt")));
        QVERIFY(registerService({kName, rln::test::givenPath("RLN_SERVICE_CHILD"), StartType::Automatic}));
        QVERIFY(startService(kName).ok());
        QVERIFY(waitForStatus(kName, Status::Running, 5000));
        const qint64 pid = runningPid(kName);
        QCOMPARE(::kill(pid_t(pid), SIGTERM), 0);
        QVERIFY(waitForStatus(kName, Status::Stopped, 1000));
        QTRY_VERIFY(::kill(pid_t(pid), 0) != 0);
        QCOMPARE(recordedEvents(test::tempRoot() + QStringLiteral("/child-events2.txt")).last(), QStringLiteral("stop"));
    }
};

RLN_TEST_MAIN(TestService)
#include "tst_service.moc"
