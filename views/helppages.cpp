/*
 * Maps a window's help context number to a page in the help folder and opens that page with the
 * desktop's URL handler. showHelp joins the pieces. helpPageOf picks the page, which may carry a
 * "#place". helpFolder finds the folder. helpFileOf strips the place so that the file itself can
 * be checked. The place then goes back on as the URL's fragment.
 */
#include "views/helppages.h"

#include "data/common.h"
#include "platform/folders.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QFileInfo>
#include <QHash>
#include <QUrl>

namespace rln::views {

QString helpFolder()
{
    // The program folder is tried first. A folder counts only when it holds index.html, so a
    // "help" folder without the contents page is passed over for the next one.
    for (const QString& folder : {platform::programFolder(), QCoreApplication::applicationDirPath()}) {
        const QString help = folder + QStringLiteral("/help");
        if (QFileInfo::exists(help + QStringLiteral("/index.html")))
            return help;
    }
    return QString();
}

QString helpPageOf(qint32 context)
{
    static const QHash<qint32, QString> pages{
        {kHelpContents, QStringLiteral("index.html")},
        {kHelpIndex, QStringLiteral("keywords.html")},
        {kHelpOnHelp, QStringLiteral("usinghelp.html")},
        {100, QStringLiteral("mainwindow.html")},
        // The options dialog: its base (the error boxes of its checks) and one
        // place on the page per tab.
        {110, QStringLiteral("options.html")},
        {111, QStringLiteral("options.html#setting")},
        {112, QStringLiteral("options.html#display")},
        {113, QStringLiteral("options.html#function")},
        {114, QStringLiteral("options.html#logging")},
        {115, QStringLiteral("options.html#graph")},
        {116, QStringLiteral("options.html#clients")},
        {117, QStringLiteral("options.html#service")},
        {120, QStringLiteral("timeentry.html")},
        {130, QStringLiteral("domain.html")},
        {kHelpClientTest, QStringLiteral("clienttest.html")},
        {170, QStringLiteral("about.html")},
        {200, QStringLiteral("tips.html")},
        {500, QStringLiteral("clientdirectory.html")},
        {510, QStringLiteral("clientdirectory.html")},
        {512, QStringLiteral("mailsettings.html")},
        {513, QStringLiteral("syslogserver.html")},
        {520, QStringLiteral("clientedit.html")},
        {620, QStringLiteral("eventedit.html")},
        {640, QStringLiteral("relaysetup.html")},
        {641, QStringLiteral("relaytest.html")},
        {kHelpWakeOnLan, QStringLiteral("functions.html#wol")},
        {kHelpShutdown, QStringLiteral("functions.html#shutdown")},
        {840, QStringLiteral("commandeditor.html")},
        {kHelpTimeCheck, QStringLiteral("functions.html#timecheck")},
        {kHelpPing, QStringLiteral("functions.html#ping")},
        {kHelpRemoteCommand, QStringLiteral("functions.html#command")},
    };
    // A context missing from the map, 999 for instance, gives the contents page. Contexts 500 and
    // 510 share one page.
    return pages.value(context, QStringLiteral("index.html"));
}

// Everything before the first '#'. A page without '#' comes back whole.
QString helpFileOf(const QString& page) { return page.section(QLatin1Char('#'), 0, 0); }

bool showHelp(qint32 context)
{
    const QString page = helpPageOf(context);
    const QString folder = helpFolder();
    const QString file = folder + QLatin1Char('/') + helpFileOf(page);
    // Only the file part is checked: for "options.html#setting" it is options.html.
    if (folder.isEmpty() || !QFileInfo::exists(file)) {
        trace(QStringLiteral("Help page not found: ") + page + QStringLiteral(" (context ") + QString::number(context)
              + QLatin1Char(')'));
        return false;
    }
    QUrl url = QUrl::fromLocalFile(file);
    // Everything after the first '#'. It is empty when the page has none, and then the URL gets no
    // fragment.
    const QString place = page.section(QLatin1Char('#'), 1);
    if (!place.isEmpty())
        url.setFragment(place);
    trace(QStringLiteral("Help: ") + url.toString());
    // A false from the desktop is only traced; the caller gets false and no box is shown.
    if (QDesktopServices::openUrl(url))
        return true;
    trace(QStringLiteral("No browser opened the help page ") + url.toString());
    return false;
}

} // namespace rln::views
