#pragma once
// Small file helpers of the tests: whole-file reads and writes, and a guard
// that makes writes beyond a size fail (a full disk) while it lives.
#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

namespace rln::test {

QByteArray readBytes(const QString& path);
void writeBytes(const QString& path, const QByteArray& bytes);

// The lines of a log file (CR LF, Latin-1) that hold words, each from the
// words on (without the time and type in front).
QStringList logLinesWith(const QString& path, const QString& words);

// The synchronisation, event and action logs as their files are named
// beside the program ("logfile.txt", "evntfile.txt", "EventLog.txt"), each a
// page's end from full: the header, then short records up to fewer bytes
// before limit than any record the programs write takes (but some).
QList<QPair<QString, QByteArray>> nearlyFullLogs(qint64 limit);

// Limits the size of files this process writes (RLIMIT_FSIZE); a write past
// the limit fails as on a full disk. Restores the old limit when it ends.
class FileSizeLimit {
public:
    explicit FileSizeLimit(qint64 bytes);
    ~FileSizeLimit();

private:
    quint64 m_oldSoft = 0;
    quint64 m_oldHard = 0;
    void (*m_oldHandler)(int) = nullptr;
};

} // namespace rln::test
