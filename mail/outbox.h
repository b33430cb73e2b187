#pragma once
// The warning mails' way out. Each goes to its mail server from a thread of
// its own, one after the other in the order they came, so that a server that
// is slow or never answers holds up nothing of the program's thread, where
// the engine's runs wait. What became of each mail (the sender's explanation
// of a failure, whether it went out) comes back to the program's thread.
#include <QObject>
#include <QString>
#include <functional>
#include <memory>

class QThread;

namespace rln {
class clsSendMail;
}

namespace rln::mail {

// One mail as it goes out: recipients (";"-separated), sender, subject,
// text and the SMTP server.
struct OutgoingMail {
    QString to;
    QString from;
    QString fromName;
    QString subject;
    QString message;
    QString smtpServer;
};

// Gives the sender the mail's addresses, subject and text, with the checks
// of the server's name and of the addresses the mail routines always ask for.
void address_mail(clsSendMail& sender, const OutgoingMail& mail);

class WarningOutbox {
public:
    // What the sending thread shares with the outbox.
    struct Shared;

    // Mails waiting at most (every client failing while the server is
    // silent): past it a mail is not sent. How many were refused goes to
    // the event log in one line once the outbox takes mails again.
    static constexpr int kMostWaiting = 256;

    WarningOutbox();
    // Tells what became of the mails that ended before, lets the mail being
    // sent end (a few seconds at most) and drops those still waiting;
    // nothing more is told of each, and one line of the event log says how
    // many were not sent.
    ~WarningOutbox();
    WarningOutbox(const WarningOutbox&) = delete;
    WarningOutbox& operator=(const WarningOutbox&) = delete;

    // Queues the mail with the connection settings stored now and returns at
    // once. Once it was sent or failed, the sender's explanations of the
    // failure are traced ("Email send failed: ") and done(sent) runs, on the
    // program's thread; a mail that finds the outbox full fails at once.
    void post(const OutgoingMail& mail, std::function<void(bool sent)> done);
    // Mails queued or being sent (tests).
    int pending() const;

private:
    std::shared_ptr<Shared> m_shared;
    QThread* m_thread = nullptr;
};

// The program's outbox, made at the first warning mail.
WarningOutbox& warningOutbox();
// Ends it (the program's end, tests).
void releaseWarningOutbox();

} // namespace rln::mail
