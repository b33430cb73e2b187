#pragma once
// Small file helpers of the tests: whole-file reads and writes, and a guard
// that makes writes beyond a size fail (a full disk) while it lives.
#include <QByteArray>
#include <QString>

namespace rln::test {

QByteArray readBytes(const QString& path);
void writeBytes(const QString& path, const QByteArray& bytes);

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
