#include "mail/outbox.h"

#include "data/common.h"
#include "data/globals.h"
#include "data/logs.h"
#include "data/options.h"
#include "mail/mailsocket.h"
#include "mail/sendmail.h"
#include "platform/clock.h"

#include <QCoreApplication>
#include <QHash>
#include <QStringList>
#include <QThread>
#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>

namespace rln::mail {

namespace {

std::unique_ptr<WarningOutbox> g_outbox;

// How long the end waits for the mail being sent before it gives it up, and
// how long for the sender to stop once given up.
constexpr unsigned long kEndWaitMs = 3000;
constexpr unsigned long kGiveUpWaitMs = 2000;

} // namespace

struct WarningOutbox::Shared {
    struct Job {
        quint64 id = 0;
        OutgoingMail mail;
        // Made on the program's thread (it reads the stored settings there),
        // used and destroyed on the sending thread.
        std::unique_ptr<MailSocket> socket;
        std::unique_ptr<clsSendMail> sender;
    };
    struct Result {
        quint64 id = 0;
        bool sent = false;
        QStringList explanations;
    };

    // Between the threads.
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<Job> jobs;
    std::deque<Result> results;
    bool sending = false;
    bool stopping = false;

    // The program's thread alone.
    QHash<quint64, std::function<void(bool)>> done;
    quint64 nextId = 0;
    bool closed = false;
    // Mails refused since the operator was last told of them.
    int refused = 0;
};

void address_mail(clsSendMail& sender, const OutgoingMail& mail)
{
    sender.setSMTPHostValidation(3);
    sender.setEmailAddressValidation(1);
    sender.setDelimiter(QStringLiteral(";"));
    sender.setSMTPHost(mail.smtpServer);
    sender.setfrom(mail.from);
    sender.setFromDisplayName(mail.fromName);
    sender.setRecipient(mail.to);
    sender.setSubject(mail.subject);
    sender.setMessage(mail.message);
    sender.setAsHTML(false);
    sender.setReceipt(true);
    sender.setEncodeType(0);
    sender.setContentBase(QString());
}

namespace {

// Tells the program's thread what became of the mails sent since.
void deliverResults(const std::weak_ptr<WarningOutbox::Shared>& weak);

// A warning that was not sent is traced as a failed send, which only a
// trace shows: how many, and why, also go to the event log, once for each
// time it happens.
void tellNotSent(const QString& text)
{
    trace(text);
    PrintEvntBody(text, logtype::Warning, data::gOptions().LoggingEvntFileName());
}

// The mails refused because the outbox was full, once it has room again or
// at its end.
void tellRefused(WarningOutbox::Shared& s)
{
    if (s.refused == 0)
        return;
    tellNotSent(QStringLiteral("Warning emails not sent: ") + QString::number(s.refused) + QStringLiteral(", as ")
                + QString::number(WarningOutbox::kMostWaiting) + QStringLiteral(" were already waiting to be sent."));
    s.refused = 0;
}

void tellResults(WarningOutbox::Shared& s, std::deque<WarningOutbox::Shared::Result>& results)
{
    for (const WarningOutbox::Shared::Result& r : results) {
        for (const QString& explanation : r.explanations)
            trace(QStringLiteral("Email send failed: ") + QStringLiteral(" ") + explanation);
        if (const std::function<void(bool)> done = s.done.take(r.id))
            done(r.sent);
        if (s.closed)
            return;
    }
}

WarningOutbox::Shared::Result sendOne(WarningOutbox::Shared::Job& job)
{
    WarningOutbox::Shared::Result result;
    result.id = job.id;
    clsSendMail& sender = *job.sender;
    // On this thread, as the sender raises them.
    QObject::connect(&sender, &clsSendMail::SendFailed,
                     [&result](const QString& explanation) { result.explanations << explanation; });
    QObject::connect(&sender, &clsSendMail::SendSuccesful, [&result] { result.sent = true; });
    try {
        // The host check resolves the server's name: here, not on the
        // program's thread. A warning is a plain mail of normal priority.
        address_mail(sender, job.mail);
        sender.setEncodeType(0);
        sender.setPriority(3);
        sender.setReceipt(false);
        sender.Send();
    } catch (const std::exception&) {
        result.sent = false;
    }
    return result;
}

void sendAll(const std::shared_ptr<WarningOutbox::Shared>& shared)
{
    platform::clock::useRealClocksOnThisThread();
    WarningOutbox::Shared& s = *shared;
    for (;;) {
        WarningOutbox::Shared::Job job;
        {
            std::unique_lock lock(s.mutex);
            s.wake.wait(lock, [&s] { return s.stopping || !s.jobs.empty(); });
            if (s.stopping)
                return;
            job = std::move(s.jobs.front());
            s.jobs.pop_front();
            s.sending = true;
        }
        WarningOutbox::Shared::Result result = sendOne(job);
        job.sender.reset();
        job.socket.reset();
        {
            const std::lock_guard lock(s.mutex);
            s.results.push_back(std::move(result));
            s.sending = false;
        }
        // The application outlives every outbox; a result that comes after
        // its outbox was closed is dropped there.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [weak = std::weak_ptr(shared)] { deliverResults(weak); },
            Qt::QueuedConnection);
    }
}

void deliverResults(const std::weak_ptr<WarningOutbox::Shared>& weak)
{
    const std::shared_ptr<WarningOutbox::Shared> s = weak.lock();
    if (!s || s->closed)
        return;
    std::deque<WarningOutbox::Shared::Result> results;
    {
        const std::lock_guard lock(s->mutex);
        std::swap(results, s->results);
    }
    tellResults(*s, results);
    // A mail has left the queue: it takes mails again, and the burst of
    // those it refused has ended.
    if (!s->closed)
        tellRefused(*s);
}

} // namespace

WarningOutbox::WarningOutbox() : m_shared(std::make_shared<Shared>())
{
    m_thread = QThread::create([shared = m_shared] { sendAll(shared); });
    m_thread->setObjectName(QStringLiteral("rln-mail"));
    m_thread->start();
}

WarningOutbox::~WarningOutbox()
{
    Shared& s = *m_shared;
    std::deque<Shared::Result> before;
    int waiting = 0;
    bool wasSending = false;
    {
        const std::lock_guard lock(s.mutex);
        s.stopping = true;
        waiting = int(s.jobs.size());
        wasSending = s.sending;
        std::swap(before, s.results);
    }
    s.wake.notify_all();
    // What became of the mails that ended before is told as ever.
    tellResults(s, before);
    s.closed = true;
    // The mail being sent may end by itself; else its sender gives up at
    // its next step.
    bool ended = m_thread->wait(kEndWaitMs);
    if (!ended) {
        m_thread->requestInterruption();
        ended = m_thread->wait(kGiveUpWaitMs);
    }
    bool lastSent = false;
    if (ended) {
        // The thread's one result since: the mail that was being sent.
        const std::lock_guard lock(s.mutex);
        lastSent = std::any_of(s.results.begin(), s.results.end(), [](const Shared::Result& r) { return r.sent; });
    }
    tellRefused(s);
    const int cut = wasSending && !lastSent ? 1 : 0;
    if (cut + waiting > 0) {
        QStringList parts;
        if (cut > 0)
            parts << QStringLiteral("1 being sent");
        if (waiting > 0)
            parts << QString::number(waiting) + QStringLiteral(" waiting");
        tellNotSent(QStringLiteral("Warning emails not sent: ") + QString::number(cut + waiting)
                    + QStringLiteral(", left at the program's end (") + parts.join(QStringLiteral(", ")) + QStringLiteral(")."));
    }
    // A name lookup that does not return: the thread is left to end with
    // the process; it holds its own share of what it uses.
    if (ended)
        delete m_thread;
}

void WarningOutbox::post(const OutgoingMail& mail, std::function<void(bool sent)> done)
{
    Shared& s = *m_shared;
    Shared::Job job;
    job.id = ++s.nextId;
    job.mail = mail;
    {
        const std::lock_guard lock(s.mutex);
        const bool full = int(s.jobs.size()) >= kMostWaiting;
        if (full || s.stopping) {
            if (full)
                ++s.refused;
            if (done)
                done(false);
            return;
        }
    }
    // The stored connection settings are read here, on the program's thread;
    // what the mail sets later stays the sender's own.
    job.socket = std::make_unique<MailSocket>();
    job.sender = std::make_unique<clsSendMail>(*job.socket);
    job.sender->keepSettingsToItself();
    job.socket->moveToThread(m_thread);
    job.sender->moveToThread(m_thread);
    if (done)
        s.done.insert(job.id, std::move(done));
    {
        const std::lock_guard lock(s.mutex);
        s.jobs.push_back(std::move(job));
    }
    s.wake.notify_one();
}

int WarningOutbox::pending() const
{
    const std::lock_guard lock(m_shared->mutex);
    return int(m_shared->jobs.size()) + (m_shared->sending ? 1 : 0) + int(m_shared->results.size());
}

WarningOutbox& warningOutbox()
{
    if (!g_outbox)
        g_outbox = std::make_unique<WarningOutbox>();
    return *g_outbox;
}

void releaseWarningOutbox() { g_outbox.reset(); }

} // namespace rln::mail
