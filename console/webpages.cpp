#include "console/webpages.h"

#include "console/consolemain.h"
#include "data/common.h"
#include "data/globals.h"
#include "data/prompt.h"
#include "platform/folders.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QFileInfo>
#include <QHash>
#include <QUrl>

namespace rln::console {

bool StartBrowser(const QString& address, const QString& shown)
{
    const QUrl url(address, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    const bool webAddress = url.isValid()
        && (scheme == QLatin1String("https") || scheme == QLatin1String("http") || scheme == QLatin1String("file"));
    if (!webAddress)
        trace(QStringLiteral("Not a web address: _") + address + QLatin1Char('_'));
    else
        trace(QStringLiteral("Starting Browser with  _") + url.toString() + QLatin1Char('_'));
    if (!webAddress || !QDesktopServices::openUrl(url)) {
        msg_box(QStringLiteral("Cannot start Web Browser.\r\nStart browser and go to ") + shown, mb::Exclamation);
        return false;
    }
    return true;
}

QString homePage()
{
    QString home = data::gVendorInfo.URLHome;
    while (home.endsWith(QLatin1Char('/')))
        home.chop(1);
    return home;
}

QString updatesPage(bool withVersion)
{
    const QString page = homePage() + QStringLiteral("/VeltrimSynclaneUpdates.htm");
    return withVersion ? page + QLatin1Char('#') + versionText() : page;
}

QString helpFolder()
{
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
        {110, QStringLiteral("options.html")},
        {120, QStringLiteral("clienttest.html")},
        {130, QStringLiteral("domain.html")},
        {170, QStringLiteral("about.html")},
        {200, QStringLiteral("tips.html")},
    };
    return pages.value(context, QStringLiteral("index.html"));
}

bool showHelp(qint32 context)
{
    const QString folder = helpFolder();
    const QString page = helpPageOf(context);
    if (folder.isEmpty() || !QFileInfo::exists(folder + QLatin1Char('/') + page)) {
        trace(QStringLiteral("Help page not found: ") + page);
        return false;
    }
    const QUrl url = QUrl::fromLocalFile(folder + QLatin1Char('/') + page);
    trace(QStringLiteral("Help: ") + url.toString());
    return QDesktopServices::openUrl(url);
}

} // namespace rln::console
