#pragma once
// Doubles of what the engine asks of the network's edges: the mail settings
// window that records each warning mail instead of sending it, and a
// provider of the domain's computers that answers from a list.
#include "mail/sendmailsettings.h"
#include "platform/domainlist.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <stdexcept>

namespace rln::test {

class RecordingMailSettings : public SendMailSettings {
public:
    struct Mail {
        QString subject;
        QString message;
        const COptions* options = nullptr;   // myoptions when it was sent
    };
    QList<Mail> mails;
    // What the transport answers: false stands for a server that refused.
    bool accept = true;
    // The transport fails with a run-time error.
    bool throws = false;

protected:
    void deliver_warning(const QString& subject, const QString& message, std::function<void(bool sent)> done) override
    {
        mails.append({subject, message, myoptions});
        if (throws)
            throw std::runtime_error("the mail socket is gone");
        done(accept);
    }
};

class RecordingDomain : public platform::DomainComputers {
public:
    QStringList names;
    bool fails = false;
    QStringList askedDomains;
    bool list(const QString& domain, QStringList& out, QString& why) override
    {
        askedDomains << domain;
        if (fails) {
            why = QStringLiteral("the browse service is not running");
            return false;
        }
        out = names;
        return true;
    }
};

} // namespace rln::test
