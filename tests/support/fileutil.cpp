/*
 * Whole-file reads and writes for tests, plus logs filled to just short of a size and a guard that
 * makes writes past a size fail. A failed open is silent: readBytes returns empty bytes and
 * writeBytes writes nothing. FileSizeLimit lowers only the soft file-size limit and ignores
 * SIGXFSZ while it lives, then puts both limits and the old handler back.
 */
#include "support/fileutil.h"

#include <QFile>
#include <csignal>
#include <sys/resource.h>

namespace rln::test {

QByteArray readBytes(const QString& path)
{
    QFile f(path);
    // A file that is missing looks the same as an empty one.
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray();
    return f.readAll();
}

QStringList logLinesWith(const QString& path, const QString& words)
{
    QStringList lines;
    // A line that holds the words more than once is kept from their first occurrence.
    for (const QString& line : QString::fromLatin1(readBytes(path)).split(QStringLiteral("\r\n")))
        if (const qsizetype at = line.indexOf(words); at >= 0)
            lines << line.mid(at);
    return lines;
}

void writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(bytes);
}

namespace {

QByteArray nearlyFull(const QByteArray& header, const QByteArray& line, qint64 limit)
{
    QByteArray text = header;
    // Leaves at least 10 bytes, and less than one more record, of room below limit. With limit
    // 1000, a 150-byte header and 44-byte lines, 19 lines fit, giving 986 bytes.
    const qint64 lines = (limit - header.size() - 10) / line.size();
    text.reserve(qsizetype(limit));
    for (qint64 i = 0; i < lines; ++i)
        text += line;
    return text;
}

} // namespace

QList<QPair<QString, QByteArray>> nearlyFullLogs(qint64 limit)
{
    return {
        {QStringLiteral("logfile.txt"),
         nearlyFull("Synchronization Log          12/1/2026 8:00:00 AM\r\nDate     Time      Difference Accuracy  Status Server\r\n"
                    "-----    ----      ---------- --------  ------ ------\r\n",
                    "26-12-01 08:00:00  .          0.0        7 \r\n", limit)},
        {QStringLiteral("evntfile.txt"),
         nearlyFull("Event Log                    12/1/2026 8:00:00 AM\r\nDate     Time      Type    Action\r\n"
                    "-----    ----      ----    -----\r\n",
                    "26-12-01 08:00:00  Info    filler\r\n", limit)},
        {QStringLiteral("EventLog.txt"),
         nearlyFull("Action Log                   12/1/2026 8:00:00 AM\r\nDate     Time      Action         Result Client            Arguments\r\n"
                    "-----    ----      -----          ------ ------            ---------\r\n",
                    "\"26-12-01 08:00:00\",\"Check time\",\"OK\",\"x\",\"\"\r\n", limit)},
    };
}

FileSizeLimit::FileSizeLimit(qint64 bytes)
{
    // The old soft and hard limits are saved so that the destructor can restore both.
    rlimit old{};
    getrlimit(RLIMIT_FSIZE, &old);
    m_oldSoft = old.rlim_cur;
    m_oldHard = old.rlim_max;
    // Without this the kernel ends the process with SIGXFSZ instead of failing the write.
    m_oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit lim = old;
    // Only the soft limit changes; the hard limit stays as it was.
    lim.rlim_cur = rlim_t(bytes);
    setrlimit(RLIMIT_FSIZE, &lim);
}

FileSizeLimit::~FileSizeLimit()
{
    rlimit lim{};
    lim.rlim_cur = rlim_t(m_oldSoft);
    lim.rlim_max = rlim_t(m_oldHard);
    setrlimit(RLIMIT_FSIZE, &lim);
    std::signal(SIGXFSZ, m_oldHandler);
}

} // namespace rln::test
