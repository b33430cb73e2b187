// The programs a test starts end with the test, also when the test crashes
// (its destructors never run) or is killed: a test of the service's module
// that died by SIGBUS left its "RLNsrvc debug" running. This program starts
// itself as such a test: the copy starts a module, tells its process id and
// dies by the signal given; the module is gone soon after.
#include "support/moduleprogram.h"
#include "support/process.h"
#include "support/testmain.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QTest>
#include <csignal>
#include <cstring>
#include <sys/resource.h>

using namespace rln;

namespace {

constexpr char kCrashWord[] = "--crash-after-a-module";

// A process that runs (a zombie no longer does).
bool running(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return false;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("State:"))
            return !line.contains('Z') && !line.contains('X');
    return false;
}

// The copy: a module of its own started, its id written into pidFile, then
// the signal.
int crashAfterAModule(int signal, const QString& pidFile, int argc, char** argv)
{
    if (!test::prepareEnvironment())
        return 2;
    QCoreApplication app(argc, argv);
    const rlimit noCore{0, 0};
    ::setrlimit(RLIMIT_CORE, &noCore);
    auto* module = new test::ModuleProgram(7, 0);
    const quint16 port = test::commonModulePort({7});
    if (port == 0 || !module->start(port))
        return 3;
    QFile out(pidFile);
    if (!out.open(QIODevice::WriteOnly) || out.write(QByteArray::number(module->pid())) <= 0)
        return 4;
    out.close();
    ::raise(signal);
    return 5;
}

} // namespace

class ChildProgramsTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { test::resetState(); }

    void aCrashedTestLeavesNoProgramOfItsOwn_data()
    {
        QTest::addColumn<int>("signal");
        QTest::newRow("SIGBUS") << int(SIGBUS);
        QTest::newRow("SIGSEGV") << int(SIGSEGV);
        QTest::newRow("SIGKILL") << int(SIGKILL);
    }
    void aCrashedTestLeavesNoProgramOfItsOwn()
    {
        QFETCH(int, signal);
        const QString folder = test::tempRoot() + QStringLiteral("/crashed-%1").arg(signal);
        QVERIFY(QDir().mkpath(folder));
        const QString pidFile = folder + QStringLiteral("/module.pid");
        QProcess crashed;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Its files in this test's folder, its clock of its own.
        env.insert(QStringLiteral("TMPDIR"), folder);
        env.insert(QStringLiteral("RALLION_SIMCLOCK"), folder + QStringLiteral("/simclock.ms"));
        crashed.setProcessEnvironment(env);
        crashed.setProcessChannelMode(QProcess::ForwardedChannels);
        test::endsWithTest(crashed);
        crashed.start(QCoreApplication::applicationFilePath(),
                      {QLatin1String(kCrashWord), QString::number(signal), pidFile});
        QVERIFY(crashed.waitForFinished(60000));
        // (A sanitized build tells the signal and ends with 1.)
        QVERIFY2(crashed.exitStatus() == QProcess::CrashExit || crashed.exitCode() == 1,
                 qPrintable(QStringLiteral("ended with %1").arg(crashed.exitCode())));
        QFile told(pidFile);
        QVERIFY(told.open(QIODevice::ReadOnly));
        const qint64 module = told.readAll().toLongLong();
        QVERIFY(module > 0);
        // A module that outlived its test is not left behind by this one.
        const auto end = qScopeGuard([module] {
            if (running(module))
                ::kill(pid_t(module), SIGKILL);
        });
        QTRY_VERIFY2_WITH_TIMEOUT(!running(module), qPrintable(QStringLiteral("RLNsrvc %1 runs on").arg(module)), 10000);
    }
};

int main(int argc, char** argv)
{
    if (argc == 4 && std::strcmp(argv[1], kCrashWord) == 0)
        return crashAfterAModule(std::atoi(argv[2]), QString::fromLocal8Bit(argv[3]), 1, argv);
    return test::runTests<ChildProgramsTest>(argc, argv);
}

#include "tst_childprograms.moc"
