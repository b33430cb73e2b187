/*
 * Fills the global product record with fixed identity values and gathers this machine's and this
 * user's network names through the platform network queries.
 */
#include "console/vendorinfo.h"

#include "data/common.h"
#include "platform/netinfo.h"

namespace rln {

void init_vendor_info()
{
    cVendorInfo& v = data::gVendorInfo;
    v.EXEName = QStringLiteral("Rallion");
    v.EMailSalesAddr = QStringLiteral("orders@rallion.example");
    v.EMailSalesSubject = QStringLiteral("Rallion order form");
    v.URLHome = QStringLiteral("https://rallion.example/");
    v.ProductName = QStringLiteral("Rallion");
    v.URLTestFile = QStringLiteral("test.htm");
    // Built from URLHome, so URLHome must be set before this line.
    v.URLOrder = v.URLHome + QStringLiteral("order.htm");
    v.ProFeatures = QStringLiteral("Keeps the clocks of a network's computers in line and controls those computers: "
                                   "time checks and settings, heartbeats, remote commands, relays, ping, "
                                   "Wake-on-LAN and shutdown, by hand, by schedule or by setting mode.");
}

bool GetNetworkInfo(QString& sComputer, QString& sUser, QString& sDomain, QString& sLogonDomain)
{
    namespace ni = platform::netinfo;
    // Each query writes into locals. The caller's outputs are assigned only after all three
    // succeed, and the first failure returns at once, so the later queries are not asked.
    QString why;
    QString user;
    // why receives the query's failure text, which is logged only while debug tracing is on.
    if (!ni::userName(user, &why)) {
        if (data::gDebug)
            debug_log(QStringLiteral("->>Error with WNetGetUser : ") + why);
        return false;
    }
    QString computer;
    QString domain;
    if (!ni::workstation(computer, domain, &why)) {
        if (data::gDebug)
            debug_log(QStringLiteral("-->Error with NetWkstaGetInfo : ") + why);
        return false;
    }
    QString logon;
    if (!ni::logonDomain(logon, &why)) {
        if (data::gDebug)
            debug_log(QStringLiteral("-->Error with NetWkstaUserGetInfo : ") + why);
        return false;
    }
    sComputer = computer;
    sUser = user;
    sDomain = domain;
    sLogonDomain = logon;
    return true;
}

} // namespace rln
