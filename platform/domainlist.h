#pragma once
// The computers of the network's domain (the network neighbourhood). The
// console asks a provider for their names: the first provider reads a plain
// list of computer names from a file, one name a line; others (asking
// the domain's LDAP directory, platform/ldapdomain.h) take its place behind
// the same interface.
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <chrono>
#include <functional>

namespace rln::platform {

class DomainComputers {
public:
    using Deadline = std::chrono::steady_clock::time_point;

    virtual ~DomainComputers() = default;
    // The names of the domain's computers, in the provider's order. False,
    // with the reason in why, when the list cannot be had.
    virtual bool list(const QString& domain, QStringList& names, QString& why) = 0;
    // The same, over by deadline at the latest: a provider with a time of
    // its own ends at whichever comes first. One without ignores it.
    virtual bool listBy(const QString& domain, QStringList& names, QString& why, Deadline deadline)
    {
        Q_UNUSED(deadline);
        return list(domain, names, why);
    }
    // Whether the last successful list() gave every computer; a directory
    // that stopped early (a size or time limit) gives a partial list.
    virtual bool complete() const { return true; }
    // The date of a list dated ahead of the clock, which the last list()
    // took as cut short for it (and will until that date); else invalid.
    virtual QDateTime datedAhead() const { return {}; }
    // Whether a list is set up at all: a failure of a provider that is not
    // (no list file) is no failure to reach the network.
    virtual bool configured() const { return true; }
};

// Reads the names from a text file: one name a line (CR LF or LF), blanks
// around a name ignored, empty lines and lines beginning with "#" skipped.
// The file holds the computers of whatever domain is asked for. What is not
// a plain file (a pipe, a device) is read until it ends or timeoutMsec have
// passed, whichever comes first: a pipe that nobody writes fails the listing
// at its time instead of holding it for ever.
// The list is complete only when it is a plain file that had settled before
// it was read (modified kSettleMsec or more before) and stayed as it was
// while it was read (its size and modification time the same before and
// after, and every byte of it read): a pipe, whose writer may have closed it
// anywhere, a file its writer is still writing in parts, or a file rewritten
// meanwhile gives a list cut short. A writer that replaces the file whole
// (writes another file and renames it over the list) is never caught half-way.
// A file dated ahead of the clock (by more than the settling time) tells
// nothing of when it was written: it is cut short until its date comes, and
// datedAhead() gives the date.
class FileDomainComputers : public DomainComputers {
public:
    static constexpr int kTimeoutMsec = 10000;
    // A file changed less than this before its read may be half-written.
    static constexpr int kSettleMsec = 3000;
    // More than this is no list of computers.
    static constexpr qsizetype kMostBytes = 16 * 1024 * 1024;

    explicit FileDomainComputers(QString path, int timeoutMsec = kTimeoutMsec)
        : m_path(std::move(path)), m_timeoutMsec(timeoutMsec)
    {
    }
    bool list(const QString& domain, QStringList& names, QString& why) override;
    bool listBy(const QString& domain, QStringList& names, QString& why, Deadline deadline) override;
    bool complete() const override { return m_complete; }
    QDateTime datedAhead() const override { return m_datedAhead; }
    bool configured() const override;
    const QString& path() const { return m_path; }
    // For tests: called with the list file's path between the listing's
    // look at the file and its read (the file's writer at work then).
    static void setBeforeReadForTest(std::function<void(const QString& path)> hook);

private:
    QString m_path;
    int m_timeoutMsec;
    bool m_complete = false;
    QDateTime m_datedAhead;
};

} // namespace rln::platform
