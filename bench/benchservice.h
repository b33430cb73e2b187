#pragma once
// RLNsrvc as the benchmarks start it: a folder of its own under a temporary
// directory (program, runtime, config and home), its role and settings
// written there, and an environment that sends every path into that folder.
#include <QDir>
#include <QFile>
#include <QProcessEnvironment>
#include <QString>

namespace rln::bench {

inline bool writeFile(const QString& path, const QByteArray& text)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(text) == text.size();
}

// Makes the service's folders and writes its role and its settings lines.
inline bool prepareServiceFolder(const QString& dir, const QByteArray& role, const QByteArray& settings)
{
    for (const char* sub : {"program", "run", "config", "home"})
        QDir().mkpath(dir + QLatin1Char('/') + QLatin1String(sub));
    return writeFile(dir + QStringLiteral("/program/RLNsrvc.ini"), "[Settings]\r\nServiceRole=" + role + "\r\n")
        && writeFile(dir + QStringLiteral("/program/VTSyninit.ini"), settings);
}

// The environment of a service in dir, bound to the loopback address given;
// with a simulated clock in dir's "simclock.ms" or none.
inline QProcessEnvironment serviceEnvironment(const QString& dir, const QString& bindAddress, bool simulatedClock)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("RALLION_HOME"), dir + QStringLiteral("/program"));
    env.insert(QStringLiteral("RALLION_RUNTIME_DIR"), dir + QStringLiteral("/run"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir + QStringLiteral("/config"));
    env.insert(QStringLiteral("HOME"), dir + QStringLiteral("/home"));
    if (simulatedClock)
        env.insert(QStringLiteral("RALLION_SIMCLOCK"), dir + QStringLiteral("/simclock.ms"));
    else
        env.remove(QStringLiteral("RALLION_SIMCLOCK"));
    env.insert(QStringLiteral("RALLION_BIND_ADDRESS"), bindAddress);
    return env;
}

} // namespace rln::bench
