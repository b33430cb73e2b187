#include "data/filetools.h"

#include "data/common.h"
#include "data/globals.h"
#include "data/prompt.h"
#include "data/value.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>

namespace rln {

QString command_line_text()
{
    if (!QCoreApplication::instance())
        return QString();
    return QCoreApplication::arguments().mid(1).join(QLatin1Char(' '));
}

QStringList get_command_args(int maxWords) { return get_command_args(maxWords, command_line_text()); }

QStringList get_command_args(int maxWords, const QString& commandLine)
{
    QStringList words{QString()};
    bool open = false;
    for (QChar c : commandLine) {
        if (c == QLatin1Char(' ') || c == QLatin1Char('\t')) {
            open = false;
            continue;
        }
        if (!open) {
            if (words.size() - 1 >= maxWords)
                break;
            words.append(QString());
            open = true;
        }
        words.last().append(c);
    }
    return words;
}

bool run_app(const QString& folder, const QString& program, const QStringList& arguments, QString* failure)
{
    const QString path = folder + program;
    if (data::gDebug)
        debug_log(QStringLiteral("Starting: ") + path + QLatin1Char(' ') + arguments.join(QLatin1Char(' '))
                  + QStringLiteral("..."));
    qint64 pid = 0;
    QProcess p;
    p.setProgram(path);
    p.setArguments(arguments);
    if (!p.startDetached(&pid)) {
        const bool missing = !QFileInfo::exists(path);
        const QString why = missing ? QStringLiteral("File not found: ") + path : path + QStringLiteral(": ") + p.errorString();
        if (data::gDebug)
            debug_log(QStringLiteral("Error running run_app shell")
                      + QString::number(missing ? err::FileNotFound : err::PermissionDenied) + QStringLiteral("\r\n") + why);
        // Nothing was started: the user is told, and what could not be run,
        // once, by the caller where it has more to say.
        if (failure)
            *failure = why;
        else
            show_start_failure(why);
        return false;
    }
    debug_log(QStringLiteral(" Shell rtnd  AppID: ") + QString::number(pid));
    if (pid == 0)
        msg_box(QStringLiteral("Cannot start shell.") + QStringLiteral("\r\n"), mb::OKOnly);
    return true;
}

void show_start_failure(const QString& why)
{
    msg_box(QStringLiteral("Cannot start shell.") + QStringLiteral("\r\n") + why, mb::OKOnly);
}

QString short_name_part(const QString& text, const QString& separator)
{
    const int i = int(text.indexOf(separator));
    return i < 0 ? text : text.left(i);
}

QString GetShortNameSection(const QString& path)
{
    const QFileInfo info(path);
    if (!info.exists())
        return QString();
    // The name as the directory lists it, compared whole: a name filter
    // would read "[", "*" and "?" in it as wildcards.
    const QDir parent = info.dir();
    const QStringList entries = parent.entryList(QDir::AllEntries | QDir::Hidden | QDir::System);
    for (const QString& e : entries)
        if (e == info.fileName())
            return e;
    return QString();
}

QString GetShortNameFromLongName(const QString& longPath)
{
    const QString sep = QStringLiteral("/");
    const int first = int(longPath.indexOf(sep));
    if (first < 0)
        return QString();
    QString shortPath = longPath.left(first + 1);
    int pos = first + 1;
    while (pos < longPath.size()) {
        const QString section = short_name_part(longPath.mid(pos), sep);
        if (section.isEmpty())
            return QString();
        const QString name = GetShortNameSection(shortPath + section);
        if (name.isEmpty())
            return QString();
        shortPath += name + sep;
        pos += int(section.size()) + 1;
    }
    shortPath.chop(1);
    return shortPath;
}

} // namespace rln
