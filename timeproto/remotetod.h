#pragma once
// The remote time of day of computers without a client module: the call
// (GetRemoteTOD), the texts of the platform's error codes (win32_error_text),
// and the account the call logs on with, kept in the per-user settings store.
#include "data/timeutil.h"
#include "platform/netapi.h"

#include <QString>

namespace rln {

class CSync;

using TIME_OF_DAY_INFO = platform::netapi::TimeOfDayInfo;

// Asks the server for its time of day. True when the record holds it; on
// failure the record is all zero and the trace names the server and the error.
// The account comes from remote_tod_credentials().
bool GetRemoteTOD(const QString& server, TIME_OF_DAY_INFO& record);

// The text of a platform error code; "Other error: " and the code for codes
// the table does not list.
QString win32_error_text(qint32 code);

// Compares the remote time of the computer with the UTC clock (or with the
// given UTC time) and writes the difference into the time-setting record:
// SyncUseFrac, SyncSecFrac, SyncDifferenceSec (whole seconds, negative when
// the remote clock is behind) and SyncAccuracy 0. Returns 0 accepted, 1 not a
// date, 4 too large or not yet confirmed (a first difference of 5 s or more
// waits for a second one in a row of the same computer), 5 under
// SetMinThreshold, 9 a conversion error.
qint16 compare_remote_time(const TIME_OF_DAY_INFO& record, CSync& sync, const QString& computer = QString());
qint16 compare_remote_time(const TIME_OF_DAY_INFO& record, CSync& sync, const SYSTEMTIME& localUtc,
                           const QString& computer = QString());

namespace timeproto {
// The comparisons of 5 s or more of the computer still waiting for their
// confirmation (0 or 1). Each computer confirms only its own: one computer's
// large difference must not confirm another's.
qint16& remoteSetRequests(const QString& computer);
void clearRemoteSetRequests();
} // namespace timeproto

// The account of the remote time of day, from the section "Settings" of the
// per-user store ("RemoteTODUser", "RemoteTODPassword", "RemoteTODWorkgroup").
// The password is taken only while the store file is private to its owner
// (no access for group or others); otherwise it is left out and the trace
// says why. An empty user name asks for an anonymous session.
platform::netapi::Credentials remote_tod_credentials();
// Stores the account; the store file is made private to its owner first.
bool save_remote_tod_credentials(const platform::netapi::Credentials& credentials);

} // namespace rln
