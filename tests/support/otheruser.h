#pragma once
// Talking to a local socket as another user: a forked child drops to
// nobody, connects, sends one line and reports the answer. Needs root.
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <sys/types.h>

namespace rln::test {

// The answer line (or "connect failed" / "no answer"); empty with why set
// when this process cannot act as another user (not root).
QString requestAsOtherUser(const QString& socketPath, const QByteArray& line, QString* why);

// Another user (nobody, in a forked child) that loops non-blocking connects
// to a local socket, keeping the last few hundred open, until stopped.
class OtherUserFlood {
public:
    struct Counts {
        qint64 attempts = 0;
        qint64 connected = 0;
        qint64 backlogFull = 0; // EAGAIN at connect
    };
    OtherUserFlood() = default;
    OtherUserFlood(const OtherUserFlood&) = delete;
    OtherUserFlood& operator=(const OtherUserFlood&) = delete;
    ~OtherUserFlood();
    // Returns once the child has made its first thousands of attempts; false
    // with why when this process cannot act as another user (not root).
    bool start(const QString& socketPath, QString* why);
    // Ends the flood and returns what it saw.
    Counts stop();

private:
    void restoreFolders();
    pid_t m_child = -1;
    int m_stopFd = -1;
    int m_resultFd = -1;
    int m_rootMode = -1;
    int m_runtimeMode = -1;
};

// Another user (nobody, in a forked child) that holds an exclusive flock on
// each of some files until released: what any user who may read a log can
// do. The files are made readable, and the folders above them passable, for
// that user while it holds them.
class OtherUserLock {
public:
    OtherUserLock() = default;
    OtherUserLock(const OtherUserLock&) = delete;
    OtherUserLock& operator=(const OtherUserLock&) = delete;
    ~OtherUserLock();
    // Returns once every file is locked; false with why when this process
    // cannot act as another user (not root) or a lock was not taken.
    bool hold(const QStringList& files, QString* why);
    void release();

private:
    pid_t m_child = -1;
    int m_stopFd = -1;
    QList<QPair<QByteArray, int>> m_modes; // paths and their modes before
};

} // namespace rln::test
