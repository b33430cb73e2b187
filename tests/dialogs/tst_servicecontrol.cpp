// The console's service calls: RLNsrvc registered, started, paused (its
// runs and the module's clock settings refused), continued and stopped
// through them, with the statuses the console shows; the refusal of another
// user; the command channel's acknowledgement, also when it never comes and
// when a second call runs during the wait; registration and removal.
#include "data/common.h"
#include "data/globals.h"
#include "data/logonstart.h"
#include "data/options.h"
#include "data/recordfile.h"
#include "data/registry.h"
#include "data/settingsstore.h"
#include "dialogs/servicecalls.h"
#include "platform/clock.h"
#include "platform/eventpump.h"
#include "platform/folders.h"
#include "platform/service.h"
#include "support/consoleservice.h"
#include "support/fileutil.h"
#include "support/heldprocess.h"
#include "support/ports.h"
#include "support/process.h"
#include "support/recorders.h"
#include "support/testmain.h"
#include "support/testpaths.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>

#include <csignal>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace rln;
using rln::test::serviceTrace;
using rln::test::waitUntil;
namespace svc = rln::platform::service;

namespace {

const QString kName = kServiceName;

QString setting(const QString& key) { return GetSetting(kName, QStringLiteral("Settings"), key); }

// One request to the module on 127.0.0.1 and its answer.
QByteArray exchange(quint16 port, const QByteArray& request)
{
    QTcpSocket s;
    s.connectToHost(QHostAddress::LocalHost, port);
    if (!waitUntil([&] { return s.state() == QAbstractSocket::ConnectedState; }, 3000))
        return QByteArray();
    s.write(request);
    waitUntil([&] { return s.bytesAvailable() > 0 || s.state() != QAbstractSocket::ConnectedState; }, 3000);
    return s.readAll();
}

// A clock setting to the module's own time: allowed, it changes nothing.
QByteArray setRequest()
{
    const QDateTime utc = platform::clock::utcNow();
    return "S+ " + utc.toString(QStringLiteral("yy-MM-dd hh:mm:ss")).toLatin1() + ' '
        + QByteArray::number(utc.time().msec());
}

// A service in this process that takes every code and acknowledges as told.
class ChannelPeer : public svc::ServiceHandler {
public:
    bool serviceStart() override { return true; }
    void serviceStop() override {}
    bool servicePause() override { return true; }
    bool serviceContinue() override { return true; }
    void serviceControl(int code) override
    {
        codes.append(code);
        if (onCode)
            onCode(code);
    }
    QList<int> codes;
    std::function<void(int)> onCode;
};

void acknowledge(int code) { SaveSetting(kName, QStringLiteral("Settings"), QStringLiteral("OK"), QString::number(code) + QStringLiteral("-ack")); }

} // namespace

class ServiceControlTest : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        test::freshConsole();
        QVERIFY(CreateNewKey(data::gRegSettingsKey, data::gRegHive));
    }
    void cleanup() { test::killService(); }

    void statusColours_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<QColor>("colour");
        QTest::newRow("running") << 0 << QColor(0, 255, 0);
        QTest::newRow("paused") << 1 << QColor(255, 255, 128);
        QTest::newRow("stopped") << 2 << QColor(255, 192, 192);
        QTest::newRow("failure") << 3 << QColor(128, 128, 128);
        QTest::newRow("-1") << -1 << QColor(128, 128, 128);
        QTest::newRow("7") << 7 << QColor(128, 128, 128);
    }
    void statusColours()
    {
        QFETCH(int, code);
        QFETCH(QColor, colour);
        const qint32 v = status_color(qint16(code));
        QCOMPARE(QColor(v & 0xFF, (v >> 8) & 0xFF, (v >> 16) & 0xFF), colour);
    }

    // Before it is registered, registered and stopped, and removed again.
    void aServiceThatDoesNotRun()
    {
        test::TraceCapture trace;
        qint16 code = -1;
        QCOMPARE(ServiceStatus(QString(), kName, code), QStringLiteral("Could not open Service"));
        QCOMPARE(code, qint16(3));
        QCOMPARE(ServiceStart(QString(), kName, code), QStringLiteral("Could not open Service"));
        QCOMPARE(code, qint16(3));
        QCOMPARE(ServiceStatus(QStringLiteral("elsewhere"), kName, code), QStringLiteral("Could not open Service Manager"));
        QCOMPARE(ServiceStop(QStringLiteral("elsewhere"), kName, code), QStringLiteral("Could not open Service Manager"));

        QVERIFY(ServiceCreate(kName, QStringLiteral("/bin/true")));
        QCOMPARE(svc::readRegistration(kName)->startType, svc::StartType::Automatic);
        QCOMPARE(ServiceStatus(QString(), kName, code), QStringLiteral("Stopped"));
        QCOMPARE(code, qint16(2));
        // Creating it again is refused, and says where.
        QVERIFY(!ServiceCreate(kName, QStringLiteral("/bin/false")));
        QVERIFY(trace.contains(QStringLiteral("ServiceCreate Status: Could not create Service at path /bin/false for RLNsrvc")));
        QCOMPARE(svc::readRegistration(kName)->program, QStringLiteral("/bin/true"));

        const struct {
            QString (*call)(const QString&, const QString&, qint16&);
            const char* failure;
        } refused[] = {{ServiceStop, "Failed to Stop"}, {ServicePause, "Failed to Pause"},
                       {ServiceContinue, "Failed to Continue"}};
        for (const auto& r : refused) {
            code = -1;
            QCOMPARE(r.call(QString(), kName, code), QString::fromLatin1(r.failure));
            QCOMPARE(code, qint16(3));
        }
        QVERIFY(trace.contains(QStringLiteral("ServiceStop Status: Failed to Stop")));

        QVERIFY(ServiceDelete(kName));
        QVERIFY(!svc::readRegistration(kName));
        QVERIFY(!ServiceDelete(kName));
        QVERIFY(trace.contains(QStringLiteral("ServiceDelete Status: Could not open Service  for RLNsrvc")));
        // The path is registered as given; a start then finds no program.
        const QString missing = test::tempRoot() + QStringLiteral("/no-such-program");
        QVERIFY(ServiceCreate(kName, missing));
        QCOMPARE(svc::readRegistration(kName)->program, missing);
        QCOMPARE(ServiceStart(QString(), kName, code), QStringLiteral("Failed to Start"));
        QCOMPARE(code, qint16(3));
        QVERIFY(ServiceDelete(kName));
        // Only the texts of the table reach the trace.
        for (const QString& line : trace.lines())
            QVERIFY2(!line.contains(QStringLiteral("Service")) || line.contains(QStringLiteral(" Status: ")),
                     qPrintable(line));
    }

    void registrationAndRemoval()
    {
        test::TraceCapture trace;
        const QString program = platform::besideProgram(kName);
        QVERIFY(!run_registration_shell(kName, QStringLiteral("INSTALL"), program));
        QVERIFY(trace.contains(QStringLiteral("Error running registration shell, no program ") + program));
        QVERIFY(test::linkServiceProgram());
        QVERIFY(run_registration_shell(kName, QStringLiteral("INSTALL"), program));
        QVERIFY(trace.contains(QStringLiteral("Registering: RLNsrvc ") + program + QStringLiteral("...")));
        QCOMPARE(svc::readRegistration(kName)->program, program);
        // Registering again replaces the record.
        QVERIFY(run_registration_shell(kName, QStringLiteral("INSTALL"), QStringLiteral("/bin/true")));
        QCOMPARE(svc::readRegistration(kName)->program, QStringLiteral("/bin/true"));
        QVERIFY(run_registration_shell(kName, QStringLiteral("REMOVE"), QString()));
        QVERIFY(!svc::readRegistration(kName));
        QVERIFY(!run_registration_shell(kName, QStringLiteral("REMOVE"), QString()));

        // What "removereg" calls: the delete of the service control.
        QVERIFY(register_service(kName, QStringLiteral("INSTALL"), program));
        QVERIFY(trace.contains(QStringLiteral("Registering: RLNsrvc ") + program + QStringLiteral(" - CREATE...")));
        QVERIFY(register_service(kName, QStringLiteral("REMOVE"), program));
        QVERIFY(trace.contains(QStringLiteral("Registering: RLNsrvc - DELETE...")));
        QVERIFY(!register_service(kName, QStringLiteral("REMOVE"), program));
    }

    // RLNsrvc as a client module, started and steered through the console's calls.
    void startPauseContinueStop()
    {
        test::TraceCapture consoleTrace;
        const quint16 port = prepareModule();
        QVERIFY(port);
        qint16 code = -1;
        QCOMPARE(startThroughTheConsole(code), QStringLiteral("OK"));
        QCOMPARE(code, qint16(0));
        QVERIFY(waitUntil([&] { return exchange(port, "H+") == "OK-H"; }, 10000));
        // The module answers from its load on; the service runs once its
        // load has handed over to the service control ("Start Pending" until then).
        QVERIFY(waitUntil([&] { return ServiceStatus(QString(), kName, code) == QLatin1String("Running"); }, 10000));
        QCOMPARE(code, qint16(0));
        QCOMPARE(startThroughTheConsole(code), QStringLiteral("Failed to Start"));
        QCOMPARE(code, qint16(3));
        QVERIFY(exchange(port, setRequest()).startsWith("OK-S "));

        // Paused: the status says so, a run is skipped and clock settings are refused.
        QCOMPARE(ServicePause(QString(), kName, code), QStringLiteral("OK"));
        QCOMPARE(code, qint16(1));
        QCOMPARE(ServiceStatus(QString(), kName, code), QStringLiteral("Paused"));
        QCOMPARE(code, qint16(1));
        QString reply;
        QVERIFY(svc_call_func(QStringLiteral("START"), data::gProgramTitle, data::gRegSettingsKey, reply));
        QVERIFY2(reply.startsWith(QStringLiteral("144-")), qPrintable(reply));
        QVERIFY(consoleTrace.contains(QStringLiteral("Returned string: ") + reply));
        QVERIFY(waitUntil([] { return serviceTrace().contains(QStringLiteral("Service paused, skipping action")); }, 3000));
        QCOMPARE(exchange(port, setRequest()), QByteArray("Refused"));

        QCOMPARE(ServiceContinue(QString(), kName, code), QStringLiteral("OK"));
        QCOMPARE(code, qint16(0));
        QCOMPARE(ServiceStatus(QString(), kName, code), QStringLiteral("Running"));
        QVERIFY(exchange(port, setRequest()).startsWith("OK-S "));
        QVERIFY(svc_call_func(QStringLiteral("OPTIONS_CHANGED"), data::gProgramTitle, data::gRegSettingsKey, reply));
        QVERIFY2(reply.startsWith(QStringLiteral("128-")), qPrintable(reply));

        QCOMPARE(ServiceStop(QString(), kName, code), QStringLiteral("OK"));
        QCOMPARE(code, qint16(2));
        QVERIFY(waitUntil([&] { return ServiceStatus(QString(), kName, code) == QLatin1String("Stopped"); }, 5000));
        QCOMPARE(code, qint16(2));
        QCOMPARE(ServiceStop(QString(), kName, code), QStringLiteral("Failed to Stop"));
        QCOMPARE(code, qint16(3));

        // A stopped service gets no code, and nothing is waited for.
        QVERIFY(!svc_call_func(QStringLiteral("OPTIONS_CHANGED"), data::gProgramTitle, data::gRegSettingsKey, reply));
        QVERIFY(consoleTrace.contains(QStringLiteral("Failed to successfully send service message #128")));
        QVERIFY(!consoleTrace.contains(QStringLiteral("Noting returned for func 128")));
        QCOMPARE(setting(QStringLiteral("OK")), QString());
    }

    // Stopped through the console, a service held on its way out (its control
    // socket gone, its lock still taken) reads "Stop Pending" with the code
    // of the stopped ones, and "Stopped" once it has gone; never a service
    // that starts, whose code colours the console's Service button green.
    void aServiceOnItsWayOutReadsStopPending()
    {
        // The name the small service program runs under.
        const QString name = QStringLiteral("RlnTestSvc");
        qputenv("RLN_SERVICE_HOLD_AT_END", "1");
        const auto unset = qScopeGuard([] { qunsetenv("RLN_SERVICE_HOLD_AT_END"); });
        QVERIFY(svc::registerService({name, test::givenPath("RLN_SERVICE_CHILD"), svc::StartType::Automatic}));
        QVERIFY(svc::startService(name).ok());
        QVERIFY(svc::waitForStatus(name, svc::Status::Running, 10000));
        const qint64 pid = svc::runningPid(name);
        QVERIFY(pid > 0);
        const auto end = qScopeGuard([&] {
            if (svc::runningPid(name) == pid)
                ::kill(pid_t(pid), SIGKILL);
        });

        qint16 code = -1;
        QCOMPARE(ServiceStop(QString(), name, code), QStringLiteral("OK"));
        QCOMPARE(code, qint16(2));
        QTRY_VERIFY_WITH_TIMEOUT(test::processStopped(pid), 30000);
        QCOMPARE(ServiceStatus(QString(), name, code), QStringLiteral("Stop Pending"));
        QCOMPARE(code, qint16(2));

        QCOMPARE(::kill(pid_t(pid), SIGCONT), 0);
        QVERIFY(waitUntil([&] { return ServiceStatus(QString(), name, code) == QLatin1String("Stopped"); }, 30000));
        QCOMPARE(code, qint16(2));
    }

    // SettingMode 0 in the store is the once mode: started by the console,
    // the service runs as the engine, holds its lock while it sends the
    // current function once (a heartbeat to the module on 127.0.0.2), and a
    // stop ends it.
    void onceModeFromTheStoreIsAStartedService()
    {
        QVERIFY(test::linkServiceProgram());
        QVERIFY(ServiceCreate(kName, platform::besideProgram(kName)));
        QTcpServer module;
        QVERIFY(module.listen(QHostAddress(QStringLiteral("127.0.0.2")), test::commonModulePort({2})));
        QByteArray request;
        connect(&module, &QTcpServer::newConnection, &module, [&] {
            QTcpSocket* s = module.nextPendingConnection();
            connect(s, &QTcpSocket::readyRead, s, [&request, s] {
                request += s->readAll();
                s->write("OK-H");
                s->disconnectFromHost();
            });
        });
        COptions& o = data::gOptions();
        o.setSettingMode(0);
        o.setControlFunction(QStringLiteral("H"));
        o.setClientStart(QStringLiteral("127.0.0.2"));
        o.setClientKeyType(0);
        o.setTCPPort(qint16(module.serverPort())); // the service listens on 127.0.0.1 for heartbeats
        o.setClientFileName(platform::besideProgram(QStringLiteral("clientlist.txt")));
        test::writeBytes(o.ClientFileName(),
                         recordLine({recordInt(1), recordInt(1), recordInt(0), recordText(QStringLiteral("pc2")),
                                     recordText(QStringLiteral("127.0.0.2")), recordText(QString()), recordText(QString()),
                                     recordSingle(0.0f), recordDate(Date()), recordInt(1), recordDate(Date())})
                             .toLatin1());
        QVERIFY(CreateNewKey(data::gRegOptionsKey, data::gRegHive) && Registry_Set(data::gRegOptionsKey, o));
        SaveSetting(kName, QStringLiteral("Settings"), QStringLiteral("ServiceRole"), QStringLiteral("engine"));
        test::writeBytes(platform::besideProgram(QStringLiteral("debug.txt")), QByteArray());

        qint16 code = -1;
        QCOMPARE(startThroughTheConsole(code), QStringLiteral("OK"));
        QCOMPARE(code, qint16(0));
        QVERIFY2(waitUntil([&] { return request.startsWith("H+"); }, 10000), request.constData());
        QCOMPARE(ServiceStatus(QString(), kName, code), QStringLiteral("Running"));
        QVERIFY(serviceTrace().contains(QStringLiteral("Once mode begins...")));
        QCOMPARE(ServiceStop(QString(), kName, code), QStringLiteral("OK"));
        QVERIFY(waitUntil([&] { return ServiceStatus(QString(), kName, code) == QLatin1String("Stopped"); }, 5000));
        QVERIFY(!serviceTrace().contains(QStringLiteral("Main service loop----------")));
    }

    // Another local user can neither read nor steer the service, nor empty its acknowledgement.
    void anotherUserCannotControlIt()
    {
        if (::geteuid() != 0)
            QSKIP("acting as another user needs root (setuid to nobody)");
        const quint16 port = prepareModule();
        QVERIFY(port);
        qint16 code = -1;
        QCOMPARE(startThroughTheConsole(code), QStringLiteral("OK"));
        QVERIFY(waitUntil([&] { return ServiceStatus(QString(), kName, code) == QLatin1String("Running"); }, 10000));
        acknowledge(128);

        const QStringList lines = asNobody({QStringLiteral("status"), QStringLiteral("stop"), QStringLiteral("pause"),
                                            QStringLiteral("send:OPTIONS_CHANGED")});
        QCOMPARE(lines, (QStringList{QStringLiteral("Could not open Service|3"), QStringLiteral("Could not open Service|3"),
                                     QStringLiteral("Could not open Service|3"), QStringLiteral("false|")}));
        QCOMPARE(ServiceStatus(QString(), kName, code), QStringLiteral("Running"));
        QCOMPARE(setting(QStringLiteral("OK")), QStringLiteral("128-ack"));
        QVERIFY(!serviceTrace().contains(QStringLiteral("Svc Control event")));
    }

    void commandWords_data()
    {
        QTest::addColumn<QString>("word");
        QTest::addColumn<int>("code");
        QTest::newRow("OPTIONS_CHANGED") << "OPTIONS_CHANGED" << 128;
        QTest::newRow("HEARTBEAT") << "HEARTBEAT" << 133;
        QTest::newRow("STATUS") << "STATUS" << 140;
        QTest::newRow("START") << "START" << 144;
        QTest::newRow("RESET_PORTS") << "RESET_PORTS" << 148;
        QTest::newRow("lower case") << "options_changed" << 0;
        QTest::newRow("unknown") << "RELOAD" << 0;
    }
    // Each word of the table goes out as its code and is acknowledged; any
    // other word is not sent.
    void commandWords()
    {
        QFETCH(QString, word);
        QFETCH(int, code);
        ChannelPeer peer;
        peer.onCode = [](int c) { acknowledge(c); };
        svc::ServiceControl sc(kName, &peer);
        QVERIFY(sc.startService());
        QTRY_COMPARE(sc.status(), svc::Status::Running);
        test::TraceCapture trace;
        SaveSetting(kName, QStringLiteral("Settings"), QStringLiteral("OK"), QStringLiteral("left over"));
        QString reply;
        QCOMPARE(svc_call_func(word, data::gProgramTitle, data::gRegSettingsKey, reply), code != 0);
        if (code == 0) {
            QVERIFY(trace.contains(QStringLiteral("svc_call_func: command not found ") + word));
            QVERIFY(peer.codes.isEmpty());
            QCOMPARE(setting(QStringLiteral("OK")), QStringLiteral("left over"));
        } else {
            QCOMPARE(peer.codes, QList<int>{code});
            QCOMPARE(reply, QString::number(code) + QStringLiteral("-ack"));
        }
        sc.reportStopped();
    }

    // "STATUS" empties its two values first, even when the code cannot go out.
    void statusWordEmptiesItsValuesEvenWhenNotSent()
    {
        SaveSetting(kName, QStringLiteral("Settings"), QStringLiteral("setstattext"), QStringLiteral("x"));
        SaveSetting(kName, QStringLiteral("Settings"), QStringLiteral("setstatcolor"), QStringLiteral("255"));
        QString reply;
        QVERIFY(!svc_call_func(QStringLiteral("STATUS"), data::gProgramTitle, data::gRegSettingsKey, reply));
        QCOMPARE(setting(QStringLiteral("setstattext")), QString());
        QCOMPARE(setting(QStringLiteral("setstatcolor")), QString());
    }

    // A service that takes the code but never acknowledges it: the code did
    // not do its work as far as the console can tell.
    void unacknowledgedCodeIsAFailure()
    {
        ChannelPeer peer;
        svc::ServiceControl sc(kName, &peer);
        QVERIFY(sc.startService());
        QTRY_COMPARE(sc.status(), svc::Status::Running);
        test::TraceCapture trace;
        SaveSetting(kName, QStringLiteral("Settings"), QStringLiteral("OK"), QStringLiteral("128-earlier"));
        QString reply = QStringLiteral("x");
        QElapsedTimer t;
        t.start();
        QVERIFY(!svc_send_func(128, data::gRegSettingsKey, kName, &reply));
        QVERIFY(t.elapsed() >= 30 * 20);
        QCOMPARE(peer.codes, QList<int>{128});
        QCOMPARE(reply, QString());
        QVERIFY(trace.contains(QStringLiteral("Noting returned for func 128")));
        QVERIFY(trace.contains(QStringLiteral("Failed to successfully send service message #128")));
        sc.reportStopped();
    }

    // A second call made while the first waits (a click, a timer) takes its
    // own acknowledgement and leaves the first its own.
    void callDuringTheWaitKeepsEachAcknowledgement()
    {
        ChannelPeer peer;
        bool nestedSent = false;
        QString nestedReply;
        peer.onCode = [&](int code) {
            // The service acknowledges at once; the console's next event is a second call.
            QTimer::singleShot(0, [code] { acknowledge(code); });
            if (code == 128)
                QTimer::singleShot(0, [&] { nestedSent = svc_send_func(133, data::gRegSettingsKey, kName, &nestedReply); });
        };
        svc::ServiceControl sc(kName, &peer);
        QVERIFY(sc.startService());
        QTRY_COMPARE(sc.status(), svc::Status::Running);
        QString reply;
        QVERIFY(svc_send_func(128, data::gRegSettingsKey, kName, &reply));
        QTRY_VERIFY(nestedSent);
        QCOMPARE(reply, QStringLiteral("128-ack"));
        QCOMPARE(nestedReply, QStringLiteral("133-ack"));
        QCOMPARE(peer.codes, (QList<int>{128, 133}));
        sc.reportStopped();
    }

    // The log-on entry: removed only when it is ours, and a wish saved twice
    // is written once.
    void logOnEntry()
    {
        test::RecordingPresenter user;
        const QString entry = startupEntryPath(data::gProgramTitle);
        SaveStartupRegistrySetting(true, data::gProgramTitle);
        QVERIFY(GetStartupRegistrySetting(data::gProgramTitle));
        const QDateTime written = QFileInfo(entry).lastModified();
        const QByteArray text = test::readBytes(entry);
        {
            QFile f(entry);
            QVERIFY(f.open(QIODevice::ReadOnly));
            QVERIFY(f.setFileTime(written.addSecs(-60), QFileDevice::FileModificationTime));
        }
        SaveStartupRegistrySetting(true, data::gProgramTitle);
        QCOMPARE(QFileInfo(entry).lastModified(), written.addSecs(-60));
        QCOMPARE(test::readBytes(entry), text);
        RemoveStartupRegistrySetting(data::gProgramTitle);
        QVERIFY(!QFileInfo::exists(entry));
        QVERIFY(!GetStartupRegistrySetting(data::gProgramTitle));

        const QByteArray other = "[Desktop Entry]\nType=Application\nExec=/usr/bin/other\n";
        test::writeBytes(entry, other);
        RemoveStartupRegistrySetting(data::gProgramTitle);
        QCOMPARE(test::readBytes(entry), other);
        QVERIFY(user.shown.isEmpty());
    }

    // A control call that was made and failed is traced; a service that
    // cannot be opened ends without a word.
    void controlFailuresAreTracedOnlyWhenTheCallWasMade()
    {
        test::TraceCapture trace;
        QVERIFY(!ServiceControl(1, kName));
        QVERIFY(!trace.contains(QStringLiteral("Control Service Failed")));
        QVERIFY(ServiceCreate(kName, QStringLiteral("/bin/true")));
        QVERIFY(!ServiceControl(1, kName)); // stopping a stopped service
        QVERIFY(trace.contains(QStringLiteral("Control Service Failed: Error ")));
        QVERIFY(ServiceDelete(kName));
    }

    void codesOutsideTheTableAreNotSent_data()
    {
        QTest::addColumn<int>("code");
        QTest::newRow("6") << 6;
        QTest::newRow("0") << 0;
        QTest::newRow("127") << 127;
        QTest::newRow("300") << 300;
    }
    void codesOutsideTheTableAreNotSent()
    {
        QFETCH(int, code);
        ChannelPeer peer;
        svc::ServiceControl sc(kName, &peer);
        QVERIFY(sc.startService());
        QTRY_COMPARE(sc.status(), svc::Status::Running);
        QVERIFY(!ServiceControl(code, kName));
        QVERIFY(!svc_send_func(code, data::gRegSettingsKey, kName));
        platform::waitForEvents(50);
        QVERIFY(peer.codes.isEmpty());
        QCOMPARE(sc.status(), svc::Status::Running);
        sc.reportStopped();
    }

private:
    // RLNsrvc beside the program, registered, in the module role.
    quint16 prepareModule()
    {
        if (!test::linkServiceProgram() || !ServiceCreate(kName, platform::besideProgram(kName)))
            return 0;
        return test::prepareModuleStore();
    }

    QString startThroughTheConsole(qint16& code)
    {
        return test::startedByTheConsole([&] { return ServiceStart(QString(), kName, code); });
    }

    // The calls made by the probe program as the user nobody.
    QStringList asNobody(const QStringList& calls)
    {
        const QByteArray root = QFile::encodeName(test::tempRoot());
        const QByteArray runtime = QFile::encodeName(test::tempRoot() + QStringLiteral("/runtime"));
        struct stat rootSt{}, runSt{};
        ::stat(root.constData(), &rootSt);
        ::stat(runtime.constData(), &runSt);
        ::chmod(root.constData(), 0711);
        ::chmod(runtime.constData(), 0711);
        QProcess probe;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
        probe.setProcessEnvironment(env);
        test::endsWithTest(probe, [] {
            if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)
                ::_exit(3);
        });
        probe.start(rln::test::givenPath("RLN_SVCPROBE"), calls);
        probe.waitForFinished(20000);
        ::chmod(root.constData(), rootSt.st_mode & 07777);
        ::chmod(runtime.constData(), runSt.st_mode & 07777);
        return QString::fromUtf8(probe.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
};

int main(int argc, char** argv) { return rln::test::runTests<ServiceControlTest>(argc, argv); }

#include "tst_servicecontrol.moc"
