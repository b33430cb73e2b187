#pragma once
// What the rest of the program uses of the mail settings window
// (frmSendMailSettings): the options object it works with and the silent
// warning mail. The program installs the window that really sends; until it
// has, a warning mail cannot be sent and is traced as not sent.
#include <QString>
#include <functional>

namespace rln {

class COptions;

class SendMailSettings {
public:
    virtual ~SendMailSettings() = default;

    // The options whose mail settings (EmailOptions) the window reads; the
    // warning sets it to the program's options just before it sends.
    COptions* myoptions = nullptr;

    // Sends one warning mail silently with the stored sender, recipients and
    // mail server, and traces the outcome once it is known ("---Warning email
    // sent OK" or "Warning email could not be sent."). Returns at once: a
    // mail server that is slow or never answers holds up nothing.
    void send_email_warning(const QString& subject, const QString& message);

protected:
    // The transport: takes the mail and calls done with true once the mail
    // server accepted it, or with false; at once or later, always on the
    // program's thread.
    virtual void deliver_warning(const QString& subject, const QString& message,
                                 std::function<void(bool sent)> done) = 0;
};

namespace mail {

// The program's mail settings window; none until the program installs one.
SendMailSettings* frmSendMailSettings();
// Installs the window (not owned); none removes it.
void setSendMailSettings(SendMailSettings* window);
// Sends a warning through the installed window; without one the mail is
// traced as not sent. The window's myoptions is set to options first.
void send_email_warning(COptions& options, const QString& subject, const QString& message);

// Puts the globals of this folder back to their start values (tests).
void resetGlobals();

} // namespace mail

} // namespace rln
