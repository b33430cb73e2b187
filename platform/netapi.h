#pragma once
// The remote time of day of a Windows or Samba server, through Samba's NetAPI
// library (libnetapi). The user name and password are handed in by the caller
// for each call; nothing here writes them anywhere.
#include <QString>

namespace rln::platform::netapi {

// The server's answer: twelve 32-bit fields, the time in UTC.
struct TimeOfDayInfo {
    quint32 elapsedt = 0;    // seconds since 1970-01-01 00:00 UTC
    quint32 msecs = 0;       // milliseconds since the server started
    quint32 hours = 0;
    quint32 mins = 0;
    quint32 secs = 0;
    quint32 hunds = 0;       // hundredths of a second
    qint32 timezone = 0;     // minutes west of UTC, -1 when unknown
    quint32 tinterval = 0;   // clock tick in 0.0001 s
    quint32 day = 0;
    quint32 month = 0;
    quint32 year = 0;
    quint32 weekday = 0;     // 0 = Sunday
};
static_assert(sizeof(TimeOfDayInfo) == 48);

struct Credentials {
    QString user;        // empty: an anonymous session
    QString password;
    QString workgroup;   // empty: the library's default
};

// Asks the server for its time of day. The server is a name or an address,
// with or without the two leading backslashes of the Windows form. Returns 0
// on success (out filled) or the library's error status (out all zero);
// errorText, when given, receives the library's explanation of a failure.
quint32 remoteTimeOfDay(const QString& server, const Credentials& credentials, TimeOfDayInfo& out,
                        QString* errorText = nullptr);

} // namespace rln::platform::netapi
