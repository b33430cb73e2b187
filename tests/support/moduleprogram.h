#pragma once
// RLNsrvc started as a client module (or a time server) for the console's tests: the role
// in a folder of its own (program folder with its shared store and first-run
// file, runtime folder, settings, simulated clock), listening on one loopback
// address. Its clock runs offsetMs from the console's.
#include "platform/folders.h"
#include "support/process.h"
#include "support/testmain.h"

#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QProcess>
#include <QRandomGenerator>
#include <QTcpServer>

namespace rln::test {

inline QString loopback(int host) { return QStringLiteral("127.0.0.") + QString::number(host); }

// A port below 32768 free on each of the addresses 127.0.0.<host>.
inline quint16 commonModulePort(const QList<int>& hosts)
{
    for (int i = 0; i < 500; ++i) {
        const quint16 port = quint16(20000 + QRandomGenerator::global()->bounded(12000));
        bool free = true;
        for (int n : hosts) {
            QTcpServer probe;
            free = free && probe.listen(QHostAddress(loopback(n)), port);
        }
        if (free)
            return port;
    }
    return 0;
}

class ModuleProgram {
public:
    ModuleProgram(int host, qint64 offsetMs) : m_host(host), m_offsetMs(offsetMs) {}
    ~ModuleProgram() { stop(); }

    // timeSetConsoles: the consoles allowed to set this module's clock.
    bool start(quint16 port, qint64 consoleOffsetMs = 0, const QString& timeSetConsoles = QString())
    {
        return startRole(QStringLiteral("module"), port, consoleOffsetMs, timeSetConsoles);
    }
    // The time-server role, answering in the format clientFormat (0 its own
    // line, 1 Daytime, 2 SNTP, 3 Time over TCP, 4 Time over UDP).
    bool startTimeServer(quint16 port, int clientFormat, qint64 consoleOffsetMs = 0)
    {
        return startRole(QStringLiteral("timeserver"), port, consoleOffsetMs, QString(),
                         QStringLiteral("\"ClientFormat\",\"%1\"\r\n").arg(clientFormat));
    }
    bool startRole(const QString& role, quint16 port, qint64 consoleOffsetMs, const QString& timeSetConsoles,
                   const QString& moreFirstRun = QString())
    {
        m_dir = tempRoot() + QStringLiteral("/module-") + QString::number(m_host);
        QDir(m_dir).removeRecursively();
        for (const char* sub : {"program", "run", "config", "home"})
            QDir().mkpath(m_dir + QLatin1Char('/') + QLatin1String(sub));
        // The role in the shared store; the port and the consoles allowed to
        // set the clock from the first-run settings file.
        write(programFile(QStringLiteral("RLNsrvc.ini")), "[Settings]\r\nServiceRole=" + role.toLatin1() + "\r\n");
        QString firstRun = QStringLiteral("\"ServerPort\",\"%1\"\r\n").arg(port) + moreFirstRun;
        if (!timeSetConsoles.isEmpty())
            firstRun += QStringLiteral("\"TimeSetConsoles\",\"%1\"\r\n").arg(timeSetConsoles);
        write(programFile(QStringLiteral("VTSyninit.ini")), firstRun.toLatin1());
        write(programFile(QStringLiteral("debug.txt")), "");
        write(clockFile(), QByteArray::number(consoleOffsetMs + m_offsetMs) + '\n');
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("RALLION_HOME"), m_dir + QStringLiteral("/program"));
        env.insert(QStringLiteral("RALLION_RUNTIME_DIR"), m_dir + QStringLiteral("/run"));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_dir + QStringLiteral("/config"));
        env.insert(QStringLiteral("HOME"), m_dir + QStringLiteral("/home"));
        env.insert(QStringLiteral("RALLION_SIMCLOCK"), clockFile());
        env.insert(QStringLiteral("RALLION_BIND_ADDRESS"), loopback(m_host));
        m_process.setProcessEnvironment(env);
        m_process.setProcessChannelMode(QProcess::ForwardedChannels);
        m_process.start(QStringLiteral(RLN_SERVICE_PROGRAM), {QStringLiteral("debug")});
        return m_process.waitForStarted(5000);
    }
    bool listening() const { return trace().contains(QStringLiteral("Service server listening on ")); }
    void stop() { endProcess(m_process); }
    QString trace() const { return QString::fromLatin1(read(programFile(QStringLiteral("DebugFile.txt")))); }
    // The module's clock against the console's, in milliseconds.
    qint64 aheadOfConsoleMs(qint64 consoleOffsetMs) const
    {
        return read(clockFile()).trimmed().toLongLong() - consoleOffsetMs;
    }
    QString name() const { return loopback(m_host); }
    // Moves the module's clock to offsetMs from the console's (the module
    // reads its clock file at every reading).
    void setAheadOfConsole(qint64 offsetMs, qint64 consoleOffsetMs = 0)
    {
        write(clockFile(), QByteArray::number(consoleOffsetMs + offsetMs) + '\n');
    }

private:
    QString programFile(const QString& name) const { return m_dir + QStringLiteral("/program/") + name; }
    QString clockFile() const { return m_dir + QStringLiteral("/simclock.ms"); }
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

    int m_host;
    qint64 m_offsetMs;
    QString m_dir;
    QProcess m_process;
};

} // namespace rln::test
