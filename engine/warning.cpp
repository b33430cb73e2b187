#include "engine/warning.h"

#include "data/common.h"
#include "data/format.h"
#include "data/globals.h"
#include "data/logs.h"
#include "data/options.h"
#include "mail/sendmailsettings.h"

#include <algorithm>
#include <cmath>

namespace rln {

namespace {


// Minutes between two dates, taken over whole milliseconds: the day count is
// a double, and its noise must not make a client that is exactly one
// interval overdue count as overdue.
double minutesBetween(Date from, Date to)
{
    return double(std::llround((to - from) * 86400000.0)) / 60000.0;
}

} // namespace

QString unchecked_duration_text(double minutes)
{
    if (minutes < 60.0)
        return formatNumber(minutes, QStringLiteral("0")) + QStringLiteral(" minutes");
    if (minutes < 1440.0)
        return formatNumber(minutes / 60.0, QStringLiteral("0.0")) + QStringLiteral(" hours");
    return formatNumber(minutes / 1440.0, QStringLiteral("0.0")) + QStringLiteral(" days");
}

void warn_unchecked_client(const ClientPtr& client, const QString& key, const UncheckedClientWarning& how)
{
    if (!client)
        return;
    COptions& options = data::gOptions();
    const Date current = now();
    const Date last = client->dTimeDiffDate();
    if (last.isZero()) {
        trace(QStringLiteral("warn_timecheck: No previous reading for ") + key);
        return;
    }
    const double minutes = minutesBetween(last, current);
    const double limit = double(options.SyncWarningInterval()) / 60.0;
    if (!(minutes > limit))
        return;
    const QString elapsed = unchecked_duration_text(minutes);

    if (options.SyncWarnEmail() && !how.loading) {
        const Date lastWarn = client->dLastWarningDate();
        // A successful check since the last mail starts a new series.
        if (last > lastWarn)
            client->setnWarningCnt(0);
        const qint16 count = client->nWarningCnt();
        const double sinceWarn = minutesBetween(lastWarn, current);
        const double nextDue = std::pow(2.0, double(count)) * limit;
        if (lastWarn.isZero() || nextDue <= sinceWarn) {
            const QString message = QStringLiteral("Console:  ") + how.consoleName + QStringLiteral(" (")
                + how.consoleAddress + QStringLiteral(")\r\n") + QStringLiteral("Client:  ") + key
                + QStringLiteral("\r\n") + QStringLiteral("Date/Time: ") + generalDate(current) + QStringLiteral("\r\n")
                + QStringLiteral("Message:   Unable to check client for the last ") + elapsed;
            const QString subject = QStringLiteral("Warning from ") + how.product + QStringLiteral(" (")
                + formatNumber(double(count) + 1.0, QStringLiteral("0")) + QStringLiteral(")");
            // The attempt counts whatever its outcome: a mail server that
            // refuses or never answers would otherwise be tried again at every
            // failed check. Its failure is in the trace.
            client->setdLastWarningDate(current);
            client->setnWarningCnt(qint16(std::min<qint32>(qint32(count) + 1, 32767)));
            mail::send_email_warning(options, subject, message);
        } else {
            trace(QStringLiteral("warn_timecheck: skipping duplicate email notification for client ") + key
                  + QStringLiteral(" (not checked for ") + elapsed + QStringLiteral(")"));
            trace(QStringLiteral("WarnDiff: ") + formatNumber(sinceWarn, QStringLiteral("0")) + QStringLiteral(", TimeDiff: ")
                  + formatNumber(limit, QStringLiteral("0")) + QStringLiteral(", next email: ")
                  + formatNumber(nextDue, QStringLiteral("0")));
        }
    }

    if (options.LoggingOn() && options.LoggingEvntOn())
        PrintEvntBody(QStringLiteral("Client ") + key + QStringLiteral(": Unable to check time for the last ") + elapsed,
                      logtype::Warning, options.LoggingEvntFileName());
}

} // namespace rln
