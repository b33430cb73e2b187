#include "data/logonstart.h"

#include "data/common.h"
#include "data/globals.h"
#include "data/prompt.h"
#include "platform/atomicfile.h"
#include "platform/folders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace rln {

namespace {

struct Entry {
    bool exists = false;
    QString exec;
    bool hidden = false;
};

// Reads the keys of the [Desktop Entry] group.
Entry readEntry(const QString& path)
{
    Entry e;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return e;
    e.exists = true;
    bool inGroup = false;
    while (!f.atEnd()) {
        const QString line = QString::fromUtf8(f.readLine()).trimmed();
        if (line.startsWith(QLatin1Char('['))) {
            inGroup = line == QLatin1String("[Desktop Entry]");
            continue;
        }
        if (!inGroup || line.startsWith(QLatin1Char('#')))
            continue;
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq < 0)
            continue;
        const QString key = line.left(eq).trimmed();
        const QString value = line.mid(eq + 1).trimmed();
        if (key == QLatin1String("Exec"))
            e.exec = value;
        else if (key == QLatin1String("Hidden"))
            e.hidden = value == QLatin1String("true");
        else if (key == QLatin1String("X-GNOME-Autostart-enabled") && value == QLatin1String("false"))
            e.hidden = true;
    }
    return e;
}

// A quoted argument of an Exec line, written as a desktop-entry string value.
QString quotedArgument(const QString& arg)
{
    QString q;
    for (QChar c : arg) {
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
            q += QLatin1Char('\\');
        // A lone "%" would be read as a field code.
        if (c == QLatin1Char('%'))
            q += QLatin1Char('%');
        q += c;
    }
    q = QLatin1Char('"') + q + QLatin1Char('"');
    // String values escape the backslash once more.
    q.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    return q;
}

void startup_setting_failed()
{
    msg_box(QStringLiteral("Can't set the automatic startup action.\r\n"
                           "It is either used by another program or unavailable."));
}

} // namespace

QString startupEntryPath(const QString& appName)
{
    QString name = appName;
    name.replace(QLatin1Char('/'), QLatin1Char('_'));
    return platform::configFolder() + QStringLiteral("/autostart/") + name + QStringLiteral(".desktop");
}

QString startupEntryCommand(const QString& /*appName*/)
{
    // The program that runs now, by its own path; a program folder set by
    // RALLION_HOME goes with it, as the start at log-on has none of this
    // session's environment. (Without it the folder is the program's own.)
    QString command;
    if (!qEnvironmentVariableIsEmpty("RALLION_HOME"))
        command = QStringLiteral("env ")
                  + quotedArgument(QStringLiteral("RALLION_HOME=") + QDir(platform::programFolder()).absolutePath())
                  + QLatin1Char(' ');
    return command + quotedArgument(platform::programFile()) + QStringLiteral(" background");
}

namespace {

// The command that earlier versions wrote: the program title in the program
// folder, which names no program when RALLION_HOME is set. Such an entry is
// ours, and is written anew.
QString formerEntryCommand(const QString& appName)
{
    return quotedArgument(platform::programFolder() + QLatin1Char('/') + appName) + QStringLiteral(" background");
}

bool isOurs(const Entry& e, const QString& appName)
{
    return e.exists && (e.exec == startupEntryCommand(appName) || e.exec == formerEntryCommand(appName));
}

} // namespace

bool GetStartupRegistrySetting(const QString& appName)
{
    const Entry e = readEntry(startupEntryPath(appName));
    return !e.hidden && isOurs(e, appName);
}

void SaveStartupRegistrySetting(bool start, const QString& appName)
{
    const QString path = startupEntryPath(appName);
    const QString command = startupEntryCommand(appName);
    if (data::gDebug)
        debug_log(QStringLiteral("Executable string for run (8.3): ") + command);
    const Entry e = readEntry(path);
    const bool ours = isOurs(e, appName);
    if (e.exists && !e.exec.isEmpty() && !ours) {
        // Another program's entry of the same name stays as it is.
        if (start)
            startup_setting_failed();
        return;
    }
    if (!start) {
        if (ours && !QFile::remove(path) && data::gDebug)
            debug_log(QStringLiteral("Cannot remove the log-on start entry ") + path);
        return;
    }
    if (ours && !e.hidden && e.exec == command)
        return; // already set: nothing is written
    QDir().mkpath(QFileInfo(path).absolutePath());
    const QString text = QStringLiteral("[Desktop Entry]\n"
                                        "Type=Application\n"
                                        "Name=") + appName + QStringLiteral("\n"
                                        "Comment=Starts ") + appName + QStringLiteral(" in the background at log-on\n"
                                        "Exec=") + command + QStringLiteral("\n"
                                        "Terminal=false\n"
                                        "X-GNOME-Autostart-enabled=true\n");
    QString why;
    if (!platform::writeFileAtomically(path, text.toUtf8(), &why)) {
        if (data::gDebug)
            debug_log(QStringLiteral("Cannot write the log-on start entry: ") + why);
        startup_setting_failed();
    }
}

} // namespace rln
