#pragma once
// The warning about a client whose time has not been checked successfully
// for longer than the warning interval (SyncWarningInterval): a warning
// event at every failed time function while the client stays overdue, and a
// warning mail, repeated at doubling intervals (the interval, twice it, four
// times it ...) while it stays unchecked. Both programs warn so; the console
// from its failure handling.
#include "data/clients.h"

#include <QString>

namespace rln {

struct UncheckedClientWarning {
    // The mail subject reads "Warning from <product> (<number>)".
    QString product = QStringLiteral("Rallion");
    // The console computer's name and address, for the mail's first line.
    QString consoleName;
    QString consoleAddress;
    // The main form is loading: no mail goes out.
    bool loading = false;
};

// Warns about the client (the directory's record under key); a client that
// is not in the directory (none) gives nothing. A mail that could not be
// sent counts as sent: the next one is due at the next doubled interval,
// with the next number.
void warn_unchecked_client(const ClientPtr& client, const QString& key, const UncheckedClientWarning& how);

// How long a client has gone unchecked, as the warnings word it: below an
// hour "<m> minutes", below a day "<h.h> hours", else "<d.d> days".
QString unchecked_duration_text(double minutes);

} // namespace rln
