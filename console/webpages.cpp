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

} // namespace rln::console
