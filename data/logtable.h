#pragma once
// The log viewer's reading of a log (the action log or the synchronisation
// log) as rows of five cells, without holding the file in memory: a log of
// millions of lines is read once to find where its rows begin (every 64th
// row's offset) and to make the sort keys of one column; a row's cells are
// read from the file again when it is shown or printed. A reading is made
// on any thread and shared read-only afterwards.
//
// Rows are cut as the viewer always cut them: lines before the header line
// ("Synchronization..." or "Action...") are skipped and the two lines after
// it dropped; a synchronisation line is one row (date and time, difference,
// accuracy, status, server, split at runs of blanks), joined with the next
// line when that one carries its columns; an action line is one record of
// five fields, and one that is not ends the reading with an error.
#include <QString>
#include <QStringView>
#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <unordered_map>
#include <vector>

namespace rln {

enum class LogKind { None, Sync, Action };

// The five cells of a row: the first column (date and time), then the four
// others.
using LogRow = std::array<QString, 5>;

struct LogReadError {
    qint32 number = 0;
    QString description;
};

// The log file as a reading opened it: it stays readable through this
// handle after the log was cleared or replaced.
class LogFileHandle;

// What one reading of a log found.
struct LogIndex {
    std::shared_ptr<const LogFileHandle> file;
    LogKind kind = LogKind::None; // the header found
    qint64 rows = 0;
    std::vector<qint64> blockStarts; // where rows 0, kLogBlockRows, 2 * kLogBlockRows, ... begin
    qint64 end = 0;                  // the reading stopped here (the file's size when it began)
    // The record the reading could not read; the rows before it are kept.
    std::optional<LogReadError> error;
    // The longest cell of each column, for the columns' widths.
    std::array<QString, 5> widest;
    // The file's state at the reading: a later look tells whether it changed.
    dev_t device = 0;
    ino_t inode = 0;
    qint64 size = 0;
    qint64 modifiedNs = 0;
    // The last bytes read: a file whose end still holds them has only grown.
    QByteArray tail;
};

constexpr qint64 kLogBlockRows = 64;

// Sort keys of one column: the cell texts, compared without regard to case
// as the list compares them, held in 8 bytes a row (a short text, a
// "yy-mm-dd hh:nn:ss" time as its digits; a longer text in a shared store of
// texts).
class LogSortKeys {
public:
    explicit LogSortKeys(int column) : m_column(column) {}
    int column() const { return m_column; }
    qint64 size() const { return qint64(m_keys.size()); }
    void append(QStringView cell);
    void reserve(qint64 rows) { m_keys.reserve(size_t(rows)); }
    // Keeps the keys of the first rows only.
    void truncate(qint64 rows);
    // The keys are complete: what only the making of them needed goes.
    void finish();
    // <0, 0, >0 as the cells of the two rows compare.
    int compare(quint32 a, quint32 b) const;

private:
    std::u16string_view text(quint64 key, char16_t (&buffer)[24]) const;

    int m_column;
    std::vector<quint64> m_keys;
    // The longer texts: their place and length in m_texts, and their rank
    // among each other (made by finish()).
    std::vector<quint64> m_entries;
    std::vector<quint32> m_ranks;
    std::vector<char16_t> m_texts;
    // Texts already in m_texts, so that a column of a few different values
    // (clients, results) stores each once.
    std::unordered_map<std::u16string, quint64> m_known;
};

// The rows of an index in the order shown.
struct LogTable {
    std::shared_ptr<const LogIndex> index;
    std::shared_ptr<const LogSortKeys> keys; // of sortColumn
    std::vector<quint32> order;              // shown row -> row of the file
    int sortColumn = 0;
    bool descending = false;
    // Rows with equal cells stand in the file's order (true after a
    // reading), or in the order shown before the sort (a heading clicked).
    bool tiesInFileOrder = true;
};

// Progress and cancelling of a reading or sort that runs on another thread.
struct LogWork {
    std::atomic<bool> cancel = false;
    std::atomic<int> percent = 0;
    std::atomic<bool> sorting = false;
};

// Reads the log at path and sorts its rows by the column; none when the
// file cannot be opened (error says why) or the work was cancelled.
std::shared_ptr<LogTable> readLogTable(const QString& path, int sortColumn, bool descending, LogWork& work,
                                       LogReadError* error);
// The rows of the table in a new order; none when cancelled. keys are the
// keys of the column when they are at hand, else they are made again from
// the file (the table's own keys are not looked at: the viewer lets them go
// while a sort by another column makes its own).
std::shared_ptr<LogTable> sortLogTable(const LogTable& table, std::shared_ptr<const LogSortKeys> keys, int column,
                                       bool descending, bool tiesInFileOrder, LogWork& work);
// Whether the file at path is still the one the index read, unchanged.
bool logUnchanged(const LogIndex& index, const QString& path);
// Whether it is the index's file with lines added at its end (a writer
// appends to a log; one cleared or replaced is another file).
bool logGrown(const LogIndex& index, const QString& path);
// The table of a log that has grown: the lines added are read and their
// rows sorted in, in the table's order with equal cells in the file's order;
// none when cancelled.
std::shared_ptr<LogTable> extendLogTable(const LogTable& table, LogWork& work);

// The cells of rows read from the file, the last few hundred blocks kept.
class LogRowReader {
public:
    explicit LogRowReader(std::shared_ptr<const LogIndex> index);
    ~LogRowReader();
    // Row of the file (0 to rows - 1).
    const LogRow& row(quint32 fileRow);

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace rln
