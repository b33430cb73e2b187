#pragma once
// Reading and setting the system clock in UTC, converting between the
// system-time record and dates, the fraction of the current second, the
// order of the user's short date, the UTC time text of the requests, and the
// display names of socket states.
#include "data/value.h"
#include "platform/clock.h"

#include <QString>

namespace rln {

using SYSTEMTIME = platform::clock::SystemTime;

// Locale identifiers and information types the code asks for.
constexpr qint32 LOCALE_SYSTEM_DEFAULT = 0x0800;
constexpr qint32 LOCALE_USER_DEFAULT = 0x0400;
constexpr qint32 LOCALE_SDECIMAL = 14;
constexpr qint32 LOCALE_STHOUSAND = 15;
constexpr qint32 LOCALE_SDATE = 29;
constexpr qint32 LOCALE_STIME = 30;
constexpr qint32 LOCALE_SSHORTDATE = 31;
constexpr qint32 LOCALE_SLONGDATE = 32;
constexpr qint32 LOCALE_STIMEFORMAT = 0x1003;

SYSTEMTIME GetSysTimeUTC();
// The record as a date, through the locale's date parser; whole seconds.
// A record the parser rejects gives the zero date.
Date SysTimeToDate(const SYSTEMTIME& st);
SYSTEMTIME DateToSysTime(Date value, float fraction);
// Sets the system clock from a UTC record: nonzero on success, 0 on failure.
qint32 SetSysTime(const SYSTEMTIME& utc);
float GetFracSecond();
float MsecToFraction(qint16 n);
QString GetShortDateFormat(bool& monthFirst, bool& dayFirst, bool& yearFirst, const QString& which);
QString GetLocaleString(qint32 locale, qint32 infoType);
Date utc_now();
QString utc_time_text();
// The UTC time text "YY-MM-DD hh:mm:ss" of one reading of the clock, so that
// a text and the milliseconds sent beside it are of the same instant.
QString utc_time_text(const SYSTEMTIME& st);
QString winsock_state_text(qint16 state);

} // namespace rln
