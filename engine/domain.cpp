#include "engine/domain.h"

#include "engine/consoleview.h"

#include "data/common.h"
#include "data/globals.h"
#include "data/settingsstore.h"
#include "engine/ping.h"
#include "platform/domainlist.h"
#include "platform/folders.h"

#include <QDir>
#include <memory>

namespace rln {

namespace engine {

namespace {
platform::DomainComputers* g_provider = nullptr;
} // namespace

QString domainListFile()
{
    QString name = GetSetting(data::gProgramTitle, QStringLiteral("Settings"), QStringLiteral("DomainListFile")).trimmed();
    if (name.isEmpty())
        name = QStringLiteral("domainlist.txt");
    name.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (QDir::isAbsolutePath(name))
        return QDir::cleanPath(name);
    return QDir::cleanPath(platform::programFolder() + QLatin1Char('/') + name);
}

platform::DomainComputers& domainComputers()
{
    if (g_provider)
        return *g_provider;
    // The setting is read at each use, so a change takes effect at once.
    static std::unique_ptr<platform::FileDomainComputers> file;
    const QString path = domainListFile();
    if (!file || file->path() != path)
        file = std::make_unique<platform::FileDomainComputers>(path);
    return *file;
}

void setDomainComputers(platform::DomainComputers* provider) { g_provider = provider; }

} // namespace engine

QString enum_computername_wIP(const QString& domain, const QString& ip)
{
    // "0" is what a failed resolution gives: it names no computer.
    if (ip.isEmpty() || ip == QLatin1String("0"))
        return QString();
    QStringList names;
    QString why;
    if (!engine::domainComputers().list(domain, names, why)) {
        debug_log(QStringLiteral("enum_computername_wIP: cannot list the computers of domain ") + domain
                  + QStringLiteral(": ") + why);
        return QString();
    }
    for (const QString& name : names)
        if (resolve_host(name) == ip)
            return name;
    return QString();
}

qint16 Count_computers(const QString& domain)
{
    QStringList names;
    QString why;
    if (!engine::domainComputers().list(domain, names, why)) {
        debug_log(QStringLiteral("Count_computers: cannot list the computers of domain ") + domain + QStringLiteral(": ") + why);
        return 0;
    }
    return qint16(qMin<qsizetype>(names.size(), 32767));
}

std::optional<bool> domain_lists_address(const QString& domain, const QString& ip, qint16* count)
{
    QStringList names;
    QString why;
    if (!engine::domainComputers().list(domain, names, why)) {
        debug_log(QStringLiteral("Cannot list the computers of domain ") + domain + QStringLiteral(": ") + why);
        return std::nullopt;
    }
    if (count)
        *count = qint16(qMin<qsizetype>(names.size(), 32767));
    if (ip.isEmpty() || ip == QLatin1String("0"))
        return false;
    for (const QString& name : names)
        if (name == ip || resolve_host(name) == ip)
            return true;
    return false;
}

QString ConsoleView::enum_computername_wIP(const QString& domain, const QString& ip)
{
    return rln::enum_computername_wIP(domain, ip);
}

} // namespace rln
