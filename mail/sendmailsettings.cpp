#include "mail/sendmailsettings.h"

#include "data/common.h"
#include "data/globals.h"

namespace rln {

namespace {

SendMailSettings* g_window = nullptr;

void traceOutcome(bool sent)
{
    if (data::gDebug)
        debug_log(sent ? QStringLiteral("---Warning email sent OK") : QStringLiteral("Warning email could not be sent."));
}

} // namespace

bool SendMailSettings::send_email_warning(const QString& subject, const QString& message)
{
    bool sent = false;
    try {
        sent = deliver_warning(subject, message);
    } catch (const std::exception& e) {
        // A failing transport is a mail not sent, never an error of the caller.
        data::takeError(e);
        data::gErr.clear();
    }
    traceOutcome(sent);
    return sent;
}

namespace mail {

SendMailSettings* frmSendMailSettings() { return g_window; }

void setSendMailSettings(SendMailSettings* window) { g_window = window; }

bool send_email_warning(COptions& options, const QString& subject, const QString& message)
{
    if (!g_window) {
        traceOutcome(false);
        return false;
    }
    g_window->myoptions = &options;
    return g_window->send_email_warning(subject, message);
}

void resetGlobals() { g_window = nullptr; }

} // namespace mail

} // namespace rln
