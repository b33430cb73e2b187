/*
 * Hands addresses to the browser program the platform finds, after checking their scheme, and
 * builds the home and updates page addresses from the global vendor record.
 */
#include "console/webpages.h"

#include "console/consolemain.h"
#include "data/common.h"
#include "data/globals.h"
#include "data/prompt.h"
#include "platform/browser.h"
#include "platform/folders.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QHash>
#include <QProcess>
#include <QUrl>

namespace rln::console {

bool StartBrowser(const QString& address, const QString& shown)
{
    const QString hint = QStringLiteral("\r\nStart browser and go to ") + shown;
    // Only a web or file address goes to the browser: anything else could
    // make it run what the address says.
    const QUrl url(address, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid()
        || (scheme != QLatin1String("https") && scheme != QLatin1String("http") && scheme != QLatin1String("file"))) {
        trace(QStringLiteral("Not a web address: _") + address + QLatin1Char('_'));
        msg_box(QStringLiteral("Cannot start Web Browser.") + hint, mb::Exclamation);
        return false;
    }
    const QString browser = platform::findBrowser();
    if (browser.isEmpty()) {
        trace(QStringLiteral("Browser not found"));
        msg_box(QStringLiteral("Cannot find Web Browser.") + hint, mb::Exclamation);
        return false;
    }
    trace(QStringLiteral("Other Browser"));
    // The page passed on is the parsed URL's own form, not the raw address string.
    const QString page = url.toString();
    trace(QStringLiteral("Starting Browser with  _") + QLatin1Char('"') + browser + QStringLiteral("\" ") + page
          + QLatin1Char('_'));
    // The page is one argument of its own: no shell reads it.
    qint64 pid = 0;
    // Set to zero on failure, so the one pid test below covers both a failed start and a start
    // that gave no process id.
    if (!QProcess::startDetached(browser, {page}, QString(), &pid))
        pid = 0;
    trace(QStringLiteral("AppID: ") + QString::number(pid));
    if (pid == 0) {
        msg_box(QStringLiteral("Cannot start Web Browser.") + hint, mb::Exclamation);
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
    // With the version, versionText() is appended after a '#' as the address's fragment.
    return withVersion ? page + QLatin1Char('#') + versionText() : page;
}

} // namespace rln::console
