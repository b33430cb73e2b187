#pragma once
// The product identity and the local network information of the console.
#include "data/globals.h"

#include <QString>

namespace rln {

// The product identity: one record, data::gVendorInfo, filled once at
// start-up; ProductName is the main window's caption, EXEName the program's
// name in the event-log and syslog records.
using cVendorInfo = data::VendorInfo;

// Fills data::gVendorInfo.
void init_vendor_info();

// This computer's name, the user's name, the computer's workgroup or domain
// and the user's logon domain. False, with every output unchanged, when one
// of the system queries failed (traced while tracing is on).
bool GetNetworkInfo(QString& sComputer, QString& sUser, QString& sDomain, QString& sLogonDomain);

} // namespace rln
