#include "platform/browser.h"

#include <QStandardPaths>
#include <QStringList>

namespace rln::platform {

namespace {

// A program named by a variable: a path or a name on the path. The variable
// may list several, separated by ":", the first that is there counts.
QString fromVariable(const char* name)
{
    const QString value = qEnvironmentVariable(name);
    for (const QString& entry : value.split(QLatin1Char(':'), Qt::SkipEmptyParts)) {
        const QString found = QStandardPaths::findExecutable(entry.trimmed());
        if (!found.isEmpty())
            return found;
    }
    return {};
}

} // namespace

QString findBrowser()
{
    for (const char* variable : {"DEFAULT_BROWSER", "BROWSER"})
        if (QString found = fromVariable(variable); !found.isEmpty())
            return found;
    for (const char* program : {"xdg-open", "firefox", "chromium", "google-chrome"})
        if (QString found = QStandardPaths::findExecutable(QLatin1String(program)); !found.isEmpty())
            return found;
    return {};
}

} // namespace rln::platform
