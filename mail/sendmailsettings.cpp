/*
 * Routes warning mails through one installed SendMailSettings window, held in a file-level pointer
 * that setSendMailSettings sets and resetGlobals clears; without a window a warning is only traced
 * as not sent. The member send_email_warning gives traceOutcome to deliver_warning as its
 * callback, and traces a thrown transport error as a failure.
 */
#include "mail/sendmailsettings.h"

#include "data/common.h"
#include "data/globals.h"
#include "mail/outbox.h"

namespace rln {

namespace {

SendMailSettings* g_window = nullptr;

// Writes the trace only when data::gDebug is set.
void traceOutcome(bool sent)
{
    if (data::gDebug)
        debug_log(sent ? QStringLiteral("---Warning email sent OK") : QStringLiteral("Warning email could not be sent."));
}

} // namespace

void SendMailSettings::send_email_warning(const QString& subject, const QString& message)
{
    try {
        deliver_warning(subject, message, traceOutcome);
    } catch (const std::exception& e) {
        // A failing transport is a mail not sent, never an error of the caller.
        data::takeError(e);
        data::gErr.clear();
        traceOutcome(false);
    }
}

namespace mail {

SendMailSettings* frmSendMailSettings() { return g_window; }

void setSendMailSettings(SendMailSettings* window) { g_window = window; }

void send_email_warning(COptions& options, const QString& subject, const QString& message)
{
    if (!g_window) {
        traceOutcome(false);
        return;
    }
    // Set before the send so that the window reads this call's options.
    g_window->myoptions = &options;
    g_window->send_email_warning(subject, message);
}

void resetGlobals()
{
    g_window = nullptr;
    releaseWarningOutbox();
}

} // namespace mail

} // namespace rln
