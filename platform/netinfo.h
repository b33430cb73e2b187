#pragma once
// This computer's name, the logged-on user, and the workgroup or domain the
// computer belongs to on the Windows network (Samba's "workgroup").
#include <QString>

namespace rln::platform::netinfo {

// The user this program runs as; false (and why) when the system has no
// entry for it.
bool userName(QString& name, QString* why = nullptr);

// This computer's name (the host name up to its first ".") and its workgroup
// or domain: the "workgroup" of the [global] section of Samba's smb.conf
// (Samba's default "WORKGROUP" when the file does not set it), or, without an
// smb.conf, the DNS domain of this host (possibly empty). smb.conf is the
// file named by RALLION_SMB_CONF, else /etc/samba/smb.conf.
bool workstation(QString& computer, QString& workgroup, QString* why = nullptr);

// The domain the user logged on to: the workgroup when the user is a
// domain account (a name "DOMAIN\user" or "user@domain"), else this computer.
bool logonDomain(QString& domain, QString* why = nullptr);

} // namespace rln::platform::netinfo
