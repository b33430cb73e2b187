#pragma once
// RLNsrvc started for the tests: in a folder of its own (program folder with
// its shared store and first-run file, runtime folder, settings, simulated
// clock), bound to one loopback address, tracing into its DebugFile.txt.
// ModuleProgram is the module role for the console's tests, its clock offsetMs
// from the console's; EngineProgram the engine role on the console's computer,
// engineStore the shared store it runs from.
#include "platform/folders.h"
#include "support/ports.h"
#include "support/process.h"
#include "support/testmain.h"
#include "support/wait.h"
#include "support/testpaths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QProcess>
#include <QRandomGenerator>
#include <QPair>
#include <QStringList>
#include <QTcpServer>
#include <csignal>
#include <functional>
#include <memory>
#include <sys/resource.h>
#include <vector>

namespace rln::test {

class ServiceProgram {
public:
    ServiceProgram(const QString& name, int host) : m_name(name), m_host(host) {}
    ~ServiceProgram() { stop(); }

    // Starts RLNsrvc with the shared store, the first-run file and the further
    // files of its program folder given, its simulated clock clockMs from the
    // real one.
    bool launch(const QByteArray& store, const QByteArray& firstRun, qint64 clockMs,
                const QList<QPair<QString, QByteArray>>& files = {})
    {
        m_dir = tempRoot() + QLatin1Char('/') + m_name + QLatin1Char('-') + QString::number(m_host);
        QDir(m_dir).removeRecursively();
        for (const char* sub : {"program", "run", "config", "home"})
            QDir().mkpath(m_dir + QLatin1Char('/') + QLatin1String(sub));
        write(programFile(QStringLiteral("RLNsrvc.ini")), store);
        if (!firstRun.isEmpty())
            write(programFile(QStringLiteral("VTSyninit.ini")), firstRun);
        write(programFile(QStringLiteral("debug.txt")), "");
        for (const auto& [name, text] : files)
            write(programFile(name), text);
        for (const QString& name : m_folders)
            QDir().mkpath(programFile(name));
        for (const auto& [name, text] : m_configFiles) {
            QDir().mkpath(QFileInfo(configFile(name)).absolutePath());
            write(configFile(name), text);
        }
        write(clockFile(), QByteArray::number(clockMs) + '\n');
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("RALLION_HOME"), m_dir + QStringLiteral("/program"));
        env.insert(QStringLiteral("RALLION_RUNTIME_DIR"), m_dir + QStringLiteral("/run"));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_dir + QStringLiteral("/config"));
        env.insert(QStringLiteral("HOME"), m_dir + QStringLiteral("/home"));
        env.insert(QStringLiteral("RALLION_SIMCLOCK"), clockFile());
        env.insert(QStringLiteral("RALLION_BIND_ADDRESS"), loopback(m_host));
        for (const auto& [name, value] : m_environment)
            env.insert(name, value);
        m_env = env;
        m_process.setProcessEnvironment(env);
        m_process.setProcessChannelMode(QProcess::ForwardedChannels);
        if (m_keepErrors) {
            m_process.setProcessChannelMode(QProcess::ForwardedOutputChannel);
            m_process.setStandardErrorFile(m_dir + QStringLiteral("/stderr.txt"));
        }
        std::function<void()> inChild;
        if (m_fileSizeLimit > 0) {
            // A write past the limit then fails as on a full disk (the
            // signal it would get instead is ignored).
            inChild = [limit = m_fileSizeLimit] {
                rlimit lim{};
                getrlimit(RLIMIT_FSIZE, &lim);
                lim.rlim_cur = rlim_t(limit);
                setrlimit(RLIMIT_FSIZE, &lim);
                signal(SIGXFSZ, SIG_IGN);
            };
        }
        endsWithTest(m_process, std::move(inChild));
        m_process.start(rln::test::givenPath("RLN_SERVICE_PROGRAM"), {QStringLiteral("debug")});
        return m_process.waitForStarted(5000);
    }
    // Another RLNsrvc in the same folders and environment, with the word
    // "debug", into other (its files stay as the first left them); it ends
    // with the test. Its standard error is kept for other's reading when asked.
    bool launchAnother(QProcess& other, bool keepErrors = false) const
    {
        other.setProcessEnvironment(m_env);
        other.setProcessChannelMode(keepErrors ? QProcess::ForwardedOutputChannel : QProcess::ForwardedChannels);
        endsWithTest(other);
        other.start(rln::test::givenPath("RLN_SERVICE_PROGRAM"), {QStringLiteral("debug")});
        return other.waitForStarted(5000);
    }
    bool running() const { return m_process.state() != QProcess::NotRunning; }
    // Its program folder (RALLION_HOME).
    QString programFolder() const { return m_dir + QStringLiteral("/program"); }
    // Before launch: a further variable of its environment.
    void setEnvironment(const QString& name, const QString& value) { m_environment.append({name, value}); }
    // Before launch: its standard error goes into a file (errors()).
    void keepErrors() { m_keepErrors = true; }
    // Before launch: no file it writes grows past this many bytes.
    void limitFileSize(qint64 bytes) { m_fileSizeLimit = bytes; }
    // Before launch: a folder of its program folder (where it may expect a file).
    void addFolder(const QString& name) { m_folders.append(name); }
    // Before launch: a file of its configuration folder (XDG_CONFIG_HOME),
    // such as "Rallion/RallionMail.ini".
    void addConfigFile(const QString& name, const QByteArray& text) { m_configFiles.append({name, text}); }
    QString configFile(const QString& name) const { return m_dir + QStringLiteral("/config/") + name; }
    // Its runtime folder, where its control socket lies.
    QString runtimeFolder() const { return m_dir + QStringLiteral("/run"); }
    QString errors() const { return QString::fromLatin1(read(m_dir + QStringLiteral("/stderr.txt"))); }
    bool listening() const { return trace().contains(QStringLiteral("Service server listening on ")); }
    // Asks the program to end (SIGTERM is the service's stop) and waits for it.
    void stop() { endProcess(m_process); }
    QString trace() const { return QString::fromLatin1(read(programFile(QStringLiteral("DebugFile.txt")))); }
    // Waits until the program has ended by itself, at most ms; its exit code
    // then, -1 while it still runs or when it crashed.
    int waitForEnd(int ms)
    {
        if (m_process.state() != QProcess::NotRunning && !m_process.waitForFinished(ms))
            return -1;
        return m_process.exitStatus() == QProcess::NormalExit ? m_process.exitCode() : -1;
    }
    // A file of its program folder.
    QString programFile(const QString& name) const { return m_dir + QStringLiteral("/program/") + name; }
    QString text(const QString& name) const { return QString::fromLatin1(read(programFile(name))); }
    // Its clock against a clock offsetMs from the real one, in milliseconds.
    qint64 aheadOfConsoleMs(qint64 consoleOffsetMs) const { return read(clockFile()).trimmed().toLongLong() - consoleOffsetMs; }
    QString name() const { return loopback(m_host); }
    qint64 pid() const { return m_process.processId(); }
    // Moves the module's clock to offsetMs from the console's (the module
    // reads its clock file at every reading).
    void setAheadOfConsole(qint64 offsetMs, qint64 consoleOffsetMs = 0)
    {
        write(clockFile(), QByteArray::number(consoleOffsetMs + offsetMs) + '\n');
    }

    static QByteArray read(const QString& path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    static void write(const QString& path, const QByteArray& text)
    {
        QFile f(path);
        if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            f.write(text);
    }

private:
    QString clockFile() const { return m_dir + QStringLiteral("/simclock.ms"); }

    QString m_name;
    int m_host;
    QList<QPair<QString, QString>> m_environment;
    QStringList m_folders;
    QList<QPair<QString, QByteArray>> m_configFiles;
    bool m_keepErrors = false;
    qint64 m_fileSizeLimit = 0;
    QString m_dir;
    QProcessEnvironment m_env;
    QProcess m_process;
};

// The module role (or a time server) on 127.0.0.<host>.
class ModuleProgram : public ServiceProgram {
public:
    ModuleProgram(int host, qint64 offsetMs) : ServiceProgram(QStringLiteral("module"), host), m_offsetMs(offsetMs) {}

    // timeSetConsoles: the consoles allowed to set this module's clock.
    bool start(quint16 port, qint64 consoleOffsetMs = 0, const QString& timeSetConsoles = QString())
    {
        // The role in the shared store; the port and the consoles allowed to
        // set the clock from the first-run settings file.
        QString firstRun = QStringLiteral("\"ServerPort\",\"%1\"\r\n").arg(port);
        if (!timeSetConsoles.isEmpty())
            firstRun += QStringLiteral("\"TimeSetConsoles\",\"%1\"\r\n").arg(timeSetConsoles);
        return launch("[Settings]\r\nServiceRole=module\r\n", firstRun.toLatin1(), consoleOffsetMs + m_offsetMs);
    }
    // The time-server role, answering in the format clientFormat (0 its own
    // line, 1 Daytime, 2 SNTP, 3 Time over TCP, 4 Time over UDP).
    bool startTimeServer(quint16 port, int clientFormat, qint64 consoleOffsetMs = 0)
    {
        const QString firstRun = QStringLiteral("\"ServerPort\",\"%1\"\r\n\"ClientFormat\",\"%2\"\r\n").arg(port).arg(clientFormat);
        return launch("[Settings]\r\nServiceRole=timeserver\r\n", firstRun.toLatin1(), consoleOffsetMs + m_offsetMs);
    }

private:
    qint64 m_offsetMs;
};

// The shared store of RLNsrvc in the engine role: the setting mode given (2
// manual, 3 timed, 4 automatic) with a run of all clients every second, the
// time check as the function, the module port, the client list and the
// synchronisation, event and action logs in folder; further lines of the
// [Options] and [Settings] sections after those.
inline QByteArray engineStore(int settingMode, quint16 port, const QString& folder, const QStringList& moreOptions = {},
                              const QStringList& moreSettings = {})
{
    const QStringList options = QStringList{
        QStringLiteral("SettingMode=%1").arg(settingMode),
        QStringLiteral("TimedInterval=1"),
        QStringLiteral("ControlFunction=T"),
        QStringLiteral("ClientStart=<all>"),
        QStringLiteral("ClientKeyType=0"),
        QStringLiteral("TCPPort=%1").arg(port),
        QStringLiteral("ClientFormat=0"),
        QStringLiteral("ClientFileName=%1/clientlist.txt").arg(folder),
        QStringLiteral("LoggingOn=True"),
        QStringLiteral("LoggingMode=1"),
        QStringLiteral("LoggingFileOn=True"),
        QStringLiteral("LoggingEvntOn=True"),
        QStringLiteral("LoggingSyncDoneOn=True"),
        QStringLiteral("LoggingActionFile=%1/EventLog.txt").arg(folder),
        QStringLiteral("LoggingFileName=%1/logfile.txt").arg(folder),
        QStringLiteral("LoggingEvntFileName=%1/evntfile.txt").arg(folder),
        QStringLiteral("SetMaxThreshold=3600"),
    } + moreOptions;
    const QStringList settings = QStringList{QStringLiteral("ServiceRole=engine")} + moreSettings;
    return (QStringLiteral("[Options]\r\n") + options.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n[Settings]\r\n")
            + settings.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n"))
        .toLatin1();
}

// The modules of the main road: 127.0.0.2, .3 and .4, their clocks 0 s,
// +7.25 s and -31.5 s from the console's.
struct MainRoadModule {
    int host;
    qint64 offsetMs;
};
inline const QList<MainRoadModule>& mainRoadModules()
{
    static const QList<MainRoadModule> modules{{2, 0}, {3, 7250}, {4, -31500}};
    return modules;
}

// Starts the modules of the main road on the port, each allowing 127.0.0.1 to
// set its clock, and waits until they listen; on failure the list is empty
// and why says which did not come up.
inline std::vector<std::unique_ptr<ModuleProgram>> startMainRoadModules(quint16 port, qint64 consoleOffsetMs, QString& why)
{
    std::vector<std::unique_ptr<ModuleProgram>> modules;
    for (const MainRoadModule& m : mainRoadModules()) {
        modules.push_back(std::make_unique<ModuleProgram>(m.host, m.offsetMs));
        if (!modules.back()->start(port, consoleOffsetMs, QStringLiteral("127.0.0.1"))) {
            why = modules.back()->name() + QStringLiteral(" does not start");
            return {};
        }
    }
    for (auto& m : modules) {
        if (!runUntil([&] { return m->listening(); }, 20000)) {
            why = m->name() + QStringLiteral(" does not listen");
            return {};
        }
    }
    return modules;
}

} // namespace rln::test
