#include "data/logtable.h"

#include "data/recordfile.h"
#include "data/value.h"
#include "platform/textmark.h"

#include <QChar>
#include <QFile>
#include <algorithm>
#include <cstring>
#include <cerrno>
#include <numeric>
#include <sys/stat.h>
#include <unistd.h>

namespace rln {

class LogFileHandle {
public:
    explicit LogFileHandle(const QString& path) : file(path) {}
    // Up to n bytes at the offset: the count read, 0 at the end, -1 on an error.
    qint64 read(qint64 at, char* buffer, qint64 n) const
    {
        for (;;) {
            const ssize_t r = ::pread(file.handle(), buffer, size_t(n), off_t(at));
            if (r < 0 && errno == EINTR)
                continue;
            return r;
        }
    }

    QFile file;
    platform::TextMark mark = platform::TextMark::None;
    qint64 dataStart = 0;
};

namespace {

// The case folding of the Latin-1 characters, which the logs are written in.
const std::array<char16_t, 256>& latin1Folding()
{
    static const std::array<char16_t, 256> table = [] {
        std::array<char16_t, 256> t{};
        for (int c = 0; c < 256; ++c)
            t[size_t(c)] = char16_t(QChar::toCaseFolded(char32_t(c)));
        return t;
    }();
    return table;
}

inline char16_t folded(char16_t c)
{
    return c < 256 ? latin1Folding()[c] : char16_t(QChar::toCaseFolded(char32_t(c)));
}

// Lines of the file between two offsets, decoded, each with the offset it
// begins at. A line longer than kMaxLine is cut there (the rest of it is
// skipped): a file without line ends is not read whole into memory.
class LineReader {
public:
    static constexpr qsizetype kMaxLine = 1 << 20;

    // chunk: how much one read takes (a whole reading reads in large
    // pieces, the rows of one block in small ones).
    LineReader(const LogFileHandle& file, qint64 from, qint64 to, qsizetype chunk = 1 << 20)
        : m_file(file), m_bufStart(from), m_readTo(from), m_to(to), m_chunk(chunk),
          m_unit(file.mark == platform::TextMark::Utf16LE || file.mark == platform::TextMark::Utf16BE ? 2 : 1)
    {
    }

    bool next(QStringView& line, qint64& start)
    {
        for (;;) {
            const qsizetype nl = findLineEnd();
            if (m_skipping) {
                if (nl < 0) {
                    discardAll();
                    if (!fill())
                        return false;
                    continue;
                }
                m_at = nl + m_unit;
                m_skipping = false;
                continue;
            }
            if (nl >= 0) {
                start = m_bufStart + m_at;
                decode(m_at, nl - m_at);
                m_at = nl + m_unit;
                line = m_text;
                return true;
            }
            if (m_buf.size() - m_at >= kMaxLine) {
                start = m_bufStart + m_at;
                decode(m_at, kMaxLine);
                m_at += kMaxLine;
                m_skipping = true;
                line = m_text;
                return true;
            }
            if (!fill()) {
                if (m_at >= m_buf.size())
                    return false;
                // The last line, without its end.
                start = m_bufStart + m_at;
                decode(m_at, m_buf.size() - m_at);
                m_at = m_buf.size();
                line = m_text;
                return true;
            }
        }
    }

    // How far the reading has come.
    qint64 position() const { return m_bufStart + m_at; }

private:
    qsizetype findLineEnd() const
    {
        const char* p = m_buf.constData();
        if (m_unit == 1) {
            const void* hit = std::memchr(p + m_at, '\n', size_t(m_buf.size() - m_at));
            return hit ? static_cast<const char*>(hit) - p : -1;
        }
        const bool little = m_file.mark == platform::TextMark::Utf16LE;
        for (qsizetype i = m_at; i + 1 < m_buf.size(); i += 2)
            if (little ? (p[i] == '\n' && p[i + 1] == 0) : (p[i] == 0 && p[i + 1] == '\n'))
                return i;
        return -1;
    }

    void discardAll()
    {
        // Keeps a half unit, whose other half comes with the next read.
        const qsizetype keep = (m_buf.size() - m_at) % m_unit;
        m_bufStart += m_buf.size() - keep;
        m_buf = m_buf.right(keep);
        m_at = 0;
    }

    bool fill()
    {
        if (m_readTo >= m_to)
            return false;
        m_buf.remove(0, m_at);
        m_bufStart += m_at;
        m_at = 0;
        const qsizetype have = m_buf.size();
        const qint64 want = std::min<qint64>(m_chunk, m_to - m_readTo);
        m_buf.resize(have + qsizetype(want));
        const qint64 got = m_file.read(m_readTo, m_buf.data() + have, want);
        if (got <= 0) {
            // The file ended early (cut by somebody else): what there is.
            m_buf.resize(have);
            m_to = m_readTo;
            return false;
        }
        m_buf.resize(have + qsizetype(got));
        m_readTo += got;
        return true;
    }

    void decode(qsizetype at, qsizetype length)
    {
        const char* p = m_buf.constData() + at;
        // A CR before the line end is not part of the line.
        if (m_unit == 1 && length > 0 && p[length - 1] == '\r')
            --length;
        switch (m_file.mark) {
        case platform::TextMark::None: {
            m_text.resize(length);
            char16_t* out = reinterpret_cast<char16_t*>(m_text.data());
            for (qsizetype i = 0; i < length; ++i)
                out[i] = uchar(p[i]);
            break;
        }
        case platform::TextMark::Utf8:
            m_text = QString::fromUtf8(p, length);
            break;
        case platform::TextMark::Utf16LE:
        case platform::TextMark::Utf16BE: {
            const bool little = m_file.mark == platform::TextMark::Utf16LE;
            qsizetype units = length / 2;
            auto unit = [&](qsizetype i) {
                const uchar a = uchar(p[2 * i]), b = uchar(p[2 * i + 1]);
                return char16_t(little ? a | (b << 8) : (a << 8) | b);
            };
            if (units > 0 && unit(units - 1) == u'\r')
                --units;
            m_text.resize(units);
            char16_t* out = reinterpret_cast<char16_t*>(m_text.data());
            for (qsizetype i = 0; i < units; ++i)
                out[i] = unit(i);
            break;
        }
        }
    }

    const LogFileHandle& m_file;
    QByteArray m_buf;
    qsizetype m_at = 0;
    qint64 m_bufStart;
    qint64 m_readTo;
    qint64 m_to;
    qsizetype m_chunk;
    int m_unit;
    bool m_skipping = false;
    QString m_text;
};

// The blank-separated words of a text, runs of blanks as one separator.
void words(QStringView text, std::vector<QStringView>& out)
{
    out.clear();
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n) {
        while (i < n && text[i] == u' ')
            ++i;
        const qsizetype from = i;
        while (i < n && text[i] != u' ')
            ++i;
        if (i > from)
            out.push_back(text.mid(from, i - from));
    }
}

// Cuts lines into rows. It starts before the header (LogKind::None) when it
// reads a file from its beginning, or among the rows of a known kind when it
// reads from where a row begins.
class RowCutter {
public:
    explicit RowCutter(LogKind kind) : m_kind(kind) {}
    LogKind kind() const { return m_kind; }

    // Takes the next line; true when that completes a row (cells(),
    // rowStart()). An action line that is not a record raises a run-time
    // error.
    bool feed(QStringView line, qint64 start)
    {
        if (m_drop > 0) {
            --m_drop;
            return false;
        }
        if (m_kind == LogKind::None) {
            if (line.left(15) == u"Synchronization")
                m_kind = LogKind::Sync;
            else if (line.left(6) == u"Action")
                m_kind = LogKind::Action;
            else
                return false;
            // The column titles and the rule under them.
            m_drop = 2;
            return false;
        }
        if (line.isEmpty())
            return false;
        if (m_kind == LogKind::Action)
            return actionRow(line, start);
        // A synchronisation line waits for the next one: an older file may
        // have a time too long for its column, and the record's other
        // columns then stand on the line after it.
        if (m_held && isContinuation(line)) {
            syncRow(m_holds[m_which], line.mid(19));
            m_rowStart = m_heldStart;
            m_held = false;
            return true;
        }
        const bool flushed = flush();
        // A line that starts with a blank or a lone character holds no record.
        const qsizetype firstWord = line.indexOf(u' ');
        if ((firstWord < 0 ? line.size() : firstWord) > 1) {
            // The row just flushed points into the other hold.
            m_which ^= 1;
            m_holds[m_which].assign(line.utf16(), size_t(line.size()));
            m_heldStart = start;
            m_held = true;
        }
        return flushed;
    }

    // The end of the lines: true when a held line makes a last row.
    bool finish() { return flush(); }

    const std::array<QStringView, 5>& cells() const { return m_cells; }
    qint64 rowStart() const { return m_rowStart; }

private:
    static bool isContinuation(QStringView line)
    {
        if (line.size() <= 19)
            return false;
        for (qsizetype i = 0; i < 19; ++i)
            if (line[i] != u' ')
                return false;
        return true;
    }

    bool flush()
    {
        if (!m_held)
            return false;
        const QStringView held = m_holds[m_which];
        syncRow(held.left(19), held.mid(19));
        m_rowStart = m_heldStart;
        m_held = false;
        return true;
    }

    // Date and time (the words of the time text, one blank between them),
    // then the first four words of the columns; missing ones stay empty.
    void syncRow(QStringView time, QStringView columns)
    {
        words(time, m_words);
        m_time.clear();
        for (size_t i = 0; i < m_words.size(); ++i) {
            if (i > 0)
                m_time += u' ';
            m_time.append(m_words[i].utf16(), size_t(m_words[i].size()));
        }
        if (m_words.size() <= 1)
            m_time += u' ';
        m_cells[0] = m_time;
        words(columns, m_words);
        for (size_t i = 0; i < 4; ++i)
            m_cells[i + 1] = i < m_words.size() ? m_words[i] : QStringView();
    }

    bool actionRow(QStringView line, qint64 start)
    {
        splitRecordViews(line, m_fields);
        if (m_fields.size() != 5)
            raiseError(err::InputPastEnd, QStringLiteral("Input past end of file"));
        if (m_fields[0].text.isEmpty())
            return false;
        // The time, then the empty second text the row is given.
        m_time.assign(m_fields[0].text.utf16(), size_t(m_fields[0].text.size()));
        m_time += u' ';
        m_cells[0] = m_time;
        for (size_t i = 1; i < 5; ++i)
            m_cells[i] = m_fields[i].text;
        m_rowStart = start;
        return true;
    }

    LogKind m_kind;
    int m_drop = 0;
    std::u16string m_holds[2];
    int m_which = 0;
    bool m_held = false;
    qint64 m_heldStart = 0;
    qint64 m_rowStart = 0;
    std::u16string m_time;
    std::vector<QStringView> m_words;
    std::vector<RecordFieldView> m_fields;
    std::array<QStringView, 5> m_cells;
};

struct Cancelled {};

// Rows cut from the index's file, from its first row on, until count rows
// or its end; row(cells, start) for each. False when cancelled.
template<typename RowFn>
bool cutRows(const LogIndex& index, qint64 count, LogWork* work, RowFn row)
{
    if (count <= 0 || index.blockStarts.empty())
        return true;
    LineReader lines(*index.file, index.blockStarts.front(), index.end);
    RowCutter cutter(index.kind);
    QStringView line;
    qint64 start = 0, made = 0, seen = 0;
    const qint64 span = std::max<qint64>(1, index.end - index.blockStarts.front());
    while (made < count && lines.next(line, start)) {
        if (work && (++seen & 0xFFF) == 0) {
            if (work->cancel)
                return false;
            work->percent = int((start - index.blockStarts.front()) * 100 / span);
        }
        if (cutter.feed(line, start)) {
            row(cutter.cells(), cutter.rowStart());
            ++made;
        }
    }
    if (made < count && cutter.finish())
        row(cutter.cells(), cutter.rowStart());
    return true;
}

// The rows in the order of their keys; rows with equal keys in the order
// of rank (their place before the sort).
bool sortRows(const LogSortKeys& keys, std::vector<quint32>& order, const std::vector<quint32>* rank, bool descending,
              LogWork& work)
{
    work.sorting = true;
    quint32 calls = 0;
    auto before = [&](quint32 a, quint32 b) {
        if ((++calls & 0xFFFF) == 0 && work.cancel)
            throw Cancelled{};
        const int c = keys.compare(a, b);
        if (c != 0)
            return descending ? c > 0 : c < 0;
        return rank ? (*rank)[a] < (*rank)[b] : a < b;
    };
    try {
        // A log is mostly in the order of its times already.
        if (!std::is_sorted(order.begin(), order.end(), before))
            std::sort(order.begin(), order.end(), before);
    } catch (const Cancelled&) {
        return false;
    }
    return !work.cancel;
}

// Equal keys put in the file's order in an order already sorted by the
// keys (a heading clicked left them in the order shown then): only each run
// of equal keys is sorted, by its rows' places in the file.
enum class TieOrder { Done, NotSorted, Cancelled };
TieOrder tiesInFileOrder(const LogSortKeys& keys, std::vector<quint32>& order, bool descending, LogWork& work)
{
    work.sorting = true;
    size_t from = 0;
    for (size_t i = 1; i <= order.size(); ++i) {
        if ((i & 0xFFFF) == 0 && work.cancel)
            return TieOrder::Cancelled;
        if (i < order.size()) {
            const int c = keys.compare(order[i - 1], order[i]);
            if (c == 0)
                continue;
            if (descending ? c < 0 : c > 0)
                return TieOrder::NotSorted;
        }
        if (!std::is_sorted(order.begin() + std::ptrdiff_t(from), order.begin() + std::ptrdiff_t(i)))
            std::sort(order.begin() + std::ptrdiff_t(from), order.begin() + std::ptrdiff_t(i));
        from = i;
    }
    return work.cancel ? TieOrder::Cancelled : TieOrder::Done;
}

qint64 nanoseconds(const struct stat& st) { return qint64(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec; }

} // namespace

// ---- sort keys --------------------------------------------------------------

// A key's two top bits say what it holds: a text of up to 6 characters of
// Latin-1 (after case folding) in place, with its length in the three low
// bits; a "yy-mm-dd hh:nn:ss" time as its 12 digits, bit 0 set when a blank
// follows it; or the number of a longer text in m_entries (its place and
// length in m_texts). Two keys of the first or of the second form compare as
// numbers, two of the third by the rank of their texts among all.
namespace {
constexpr quint64 kInline = 0;
constexpr quint64 kTime = 1ULL << 62;
constexpr quint64 kStored = 2ULL << 62;
constexpr int kLengthBits = 22;
constexpr quint64 kMaxStoredLength = (1ULL << kLengthBits) - 1;
constexpr size_t kMaxKnownTexts = 1 << 16;

bool isDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

// "yy-mm-dd hh:nn:ss": the positions of its digits.
constexpr int kTimeDigits[12] = {0, 1, 3, 4, 6, 7, 9, 10, 12, 13, 15, 16};

bool isLogTime(QStringView s)
{
    if (s.size() != 17 && !(s.size() == 18 && s[17] == u' '))
        return false;
    if (s[2] != u'-' || s[5] != u'-' || s[8] != u' ' || s[11] != u':' || s[14] != u':')
        return false;
    for (int at : kTimeDigits)
        if (!isDigit(s[at].unicode()))
            return false;
    return true;
}
} // namespace

void LogSortKeys::append(QStringView cell)
{
    if (isLogTime(cell)) {
        quint64 digits = 0;
        for (int at : kTimeDigits)
            digits = (digits << 4) | quint64(cell[at].unicode() - u'0');
        m_keys.push_back(kTime | (digits << 1) | (cell.size() == 18 ? 1 : 0));
        return;
    }
    if (cell.size() <= 6) {
        quint64 bytes = 0;
        bool latin1 = true;
        for (qsizetype i = 0; i < 6; ++i) {
            const char16_t c = i < cell.size() ? folded(cell[i].unicode()) : 0;
            latin1 = latin1 && c < 256;
            bytes = (bytes << 8) | (c & 0xFF);
        }
        if (latin1) {
            m_keys.push_back(kInline | (bytes << 3) | quint64(cell.size()));
            return;
        }
    }
    std::u16string text;
    text.reserve(size_t(cell.size()));
    for (QChar c : cell)
        text.push_back(folded(c.unicode()));
    if (text.size() > kMaxStoredLength)
        text.resize(kMaxStoredLength);
    if (const auto it = m_known.find(text); it != m_known.end()) {
        m_keys.push_back(it->second);
        return;
    }
    const quint64 key = kStored | quint64(m_entries.size());
    m_entries.push_back((quint64(m_texts.size()) << kLengthBits) | quint64(text.size()));
    m_texts.insert(m_texts.end(), text.begin(), text.end());
    if (m_known.size() < kMaxKnownTexts)
        m_known.emplace(std::move(text), key);
    m_keys.push_back(key);
}

void LogSortKeys::truncate(qint64 rows)
{
    if (rows < size())
        m_keys.resize(size_t(rows));
}

void LogSortKeys::finish()
{
    m_known = {};
    // Given back only where much is spare: the copy takes as much again.
    if (m_keys.capacity() > m_keys.size() + m_keys.size() / 4)
        m_keys.shrink_to_fit();
    m_texts.shrink_to_fit();
    // The texts in their order once, so that a sort compares two of them as
    // two numbers.
    std::vector<quint32> byText(m_entries.size());
    std::iota(byText.begin(), byText.end(), 0U);
    auto entryText = [this](quint32 e) {
        return std::u16string_view(m_texts.data() + (m_entries[e] >> kLengthBits), size_t(m_entries[e] & kMaxStoredLength));
    };
    std::sort(byText.begin(), byText.end(), [&](quint32 a, quint32 b) { return entryText(a) < entryText(b); });
    m_ranks.assign(m_entries.size(), 0);
    quint32 rank = 0;
    for (size_t i = 0; i < byText.size(); ++i) {
        if (i > 0 && entryText(byText[i]) != entryText(byText[i - 1]))
            ++rank;
        m_ranks[byText[i]] = rank;
    }
}

std::u16string_view LogSortKeys::text(quint64 key, char16_t (&buffer)[24]) const
{
    switch (key >> 62) {
    case 0: {
        const int length = int(key & 7);
        const quint64 bytes = key >> 3;
        for (int i = 0; i < length; ++i)
            buffer[i] = char16_t((bytes >> (8 * (5 - i))) & 0xFF);
        return {buffer, size_t(length)};
    }
    case 1: {
        static constexpr char16_t form[] = u"00-00-00 00:00:00 ";
        std::copy(std::begin(form), std::end(form), buffer);
        quint64 digits = (key >> 1) & ((1ULL << 48) - 1);
        for (int i = 11; i >= 0; --i) {
            buffer[kTimeDigits[i]] = char16_t(u'0' + (digits & 0xF));
            digits >>= 4;
        }
        return {buffer, size_t((key & 1) ? 18 : 17)};
    }
    default: {
        const quint64 entry = m_entries[size_t(key & ~(3ULL << 62))];
        return {m_texts.data() + (entry >> kLengthBits), size_t(entry & kMaxStoredLength)};
    }
    }
}

int LogSortKeys::compare(quint32 a, quint32 b) const
{
    const quint64 ka = m_keys[a], kb = m_keys[b];
    if (ka == kb)
        return 0;
    if ((ka >> 62) == (kb >> 62)) {
        if ((ka >> 62) != 2)
            return ka < kb ? -1 : 1;
        const size_t ea = size_t(ka & ~(3ULL << 62)), eb = size_t(kb & ~(3ULL << 62));
        if (ea < m_ranks.size() && eb < m_ranks.size())
            return m_ranks[ea] < m_ranks[eb] ? -1 : m_ranks[ea] > m_ranks[eb] ? 1 : 0;
    }
    char16_t ba[24], bb[24];
    const int c = text(ka, ba).compare(text(kb, bb));
    return c < 0 ? -1 : c > 0 ? 1 : 0;
}

// ---- reading and sorting ------------------------------------------------------

namespace {

// Where the file's size and times stand now, into the index.
void takeFileState(LogIndex& index, const LogFileHandle& file)
{
    struct stat st {};
    if (::fstat(file.file.handle(), &st) == 0) {
        index.device = st.st_dev;
        index.inode = st.st_ino;
        index.size = st.st_size;
        index.modifiedNs = nanoseconds(st);
    }
    index.end = index.size;
}

// The bytes before the index's end, to know the file again by.
void takeTail(LogIndex& index, const LogFileHandle& file)
{
    const qint64 length = std::min<qint64>(64, index.end);
    index.tail.resize(length);
    if (file.read(index.end - length, index.tail.data(), length) != length)
        index.tail.clear();
}

// Cuts the rows of the lines from offset from to the index's end into the
// index and keys; the cutter's state says where among the lines that is.
// False when cancelled.
bool cutInto(LogIndex& index, LogSortKeys& keys, RowCutter& cutter, qint64 from, LogWork& work)
{
    LineReader lines(*index.file, from, index.end);
    QStringView line;
    qint64 start = 0, seen = 0;
    const qint64 span = std::max<qint64>(1, index.end - from);
    auto addRow = [&] {
        const auto& cells = cutter.cells();
        if (index.rows % kLogBlockRows == 0)
            index.blockStarts.push_back(cutter.rowStart());
        ++index.rows;
        keys.append(cells[size_t(keys.column())]);
        for (size_t c = 0; c < 5; ++c)
            if (cells[c].size() > index.widest[c].size())
                index.widest[c] = cells[c].toString();
    };
    // Rows are numbered in 32 bits.
    constexpr qint64 kMaxRows = 0xFFFFFFF0LL;
    while (index.rows < kMaxRows && lines.next(line, start)) {
        if ((++seen & 0xFFF) == 0) {
            if (work.cancel)
                return false;
            work.percent = int((start - from) * 100 / span);
        }
        try {
            if (cutter.feed(line, start))
                addRow();
        } catch (const RuntimeError& e) {
            index.error = LogReadError{e.number(), e.description()};
            return true;
        }
    }
    if (index.rows < kMaxRows && cutter.finish())
        addRow();
    return true;
}

} // namespace

std::shared_ptr<LogTable> readLogTable(const QString& path, int sortColumn, bool descending, LogWork& work,
                                       LogReadError* error)
{
    auto file = std::make_shared<LogFileHandle>(path);
    if (!file->file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = {fileErrorNumber(file->file.error(), file->file.exists()), file->file.errorString()};
        return nullptr;
    }
    char head[3] = {};
    const qint64 got = file->read(0, head, 3);
    file->mark = platform::textMarkOf(QByteArray(head, int(std::max<qint64>(got, 0))));
    file->dataStart = platform::textMarkLength(file->mark);

    auto index = std::make_shared<LogIndex>();
    index->file = file;
    takeFileState(*index, *file);
    auto keys = std::make_shared<LogSortKeys>(sortColumn);
    {
        // Room for the rows the first lines promise: a key array grown by
        // doubling would take half as much again for a while.
        QByteArray sample(int(std::min<qint64>(index->end, 256 * 1024)), Qt::Uninitialized);
        const qint64 read = file->read(0, sample.data(), sample.size());
        const qint64 lines = read > 0 ? std::count(sample.constData(), sample.constData() + read, '\n') : 0;
        if (lines > 0)
            keys->reserve(qint64(double(index->end) / double(read) * double(lines) * 1.02) + 16);
    }
    RowCutter cutter(LogKind::None);
    if (!cutInto(*index, *keys, cutter, file->dataStart, work))
        return nullptr;
    index->kind = cutter.kind();
    takeTail(*index, *file);
    keys->finish();

    auto table = std::make_shared<LogTable>();
    table->order.resize(size_t(index->rows));
    std::iota(table->order.begin(), table->order.end(), 0U);
    if (!sortRows(*keys, table->order, nullptr, descending, work))
        return nullptr;
    table->index = std::move(index);
    table->keys = std::move(keys);
    table->sortColumn = sortColumn;
    table->descending = descending;
    table->tiesInFileOrder = true;
    return table;
}

bool logGrown(const LogIndex& index, const QString& path)
{
    struct stat st {};
    if (!index.file || index.tail.isEmpty() || ::stat(QFile::encodeName(path).constData(), &st) != 0)
        return false;
    if (st.st_dev != index.device || st.st_ino != index.inode || st.st_size <= index.size)
        return false;
    QByteArray now(index.tail.size(), Qt::Uninitialized);
    return index.file->read(index.end - index.tail.size(), now.data(), now.size()) == now.size() && now == index.tail;
}

std::shared_ptr<LogTable> extendLogTable(const LogTable& table, LogWork& work)
{
    const LogIndex& old = *table.index;
    if (old.rows == 0 || old.kind == LogKind::None)
        return nullptr;
    auto index = std::make_shared<LogIndex>(old);
    takeFileState(*index, *old.file);
    // The last row is cut again: the line after it may carry its columns,
    // or it was a line half written.
    const qint64 last = old.rows - 1;
    qint64 resume = old.blockStarts.back();
    {
        // The last block holds the last row.
        LineReader lines(*old.file, old.blockStarts.back(), old.end, 16 * 1024);
        RowCutter cutter(old.kind);
        QStringView line;
        qint64 start = 0, row = (old.rows - 1) / kLogBlockRows * kLogBlockRows;
        try {
            while (row <= last && lines.next(line, start))
                if (cutter.feed(line, start) && row++ == last)
                    resume = cutter.rowStart();
            if (row <= last && cutter.finish())
                resume = cutter.rowStart();
        } catch (const RuntimeError&) {
            return nullptr; // not the file that was read
        }
    }
    index->rows = last;
    if (last % kLogBlockRows == 0)
        index->blockStarts.pop_back();
    auto keys = std::make_shared<LogSortKeys>(*table.keys);
    keys->truncate(last);
    RowCutter cutter(old.kind);
    if (!cutInto(*index, *keys, cutter, resume, work))
        return nullptr;
    takeTail(*index, *old.file);
    keys->finish();

    auto result = std::make_shared<LogTable>();
    result->index = index;
    result->keys = keys;
    result->sortColumn = table.sortColumn;
    result->descending = table.descending;
    result->tiesInFileOrder = true;
    result->order.reserve(size_t(index->rows));
    // The rows read before keep their order (equal cells put in the file's
    // order, where a heading clicked left them otherwise); the new ones are
    // sorted and merged in.
    for (quint32 row : table.order)
        if (row < last)
            result->order.push_back(row);
    if (!table.tiesInFileOrder) {
        const TieOrder ties = tiesInFileOrder(*keys, result->order, table.descending, work);
        if (ties == TieOrder::Cancelled)
            return nullptr;
        if (ties == TieOrder::NotSorted) {
            // Rows shown in another order than their keys': sorted anew.
            result->order.resize(size_t(index->rows));
            std::iota(result->order.begin(), result->order.end(), 0U);
            if (!sortRows(*keys, result->order, nullptr, table.descending, work))
                return nullptr;
            return result;
        }
    }
    std::vector<quint32> added(size_t(index->rows - last));
    std::iota(added.begin(), added.end(), quint32(last));
    if (!sortRows(*keys, added, nullptr, table.descending, work))
        return nullptr;
    const bool descending = table.descending;
    const auto before = [&](quint32 a, quint32 b) {
        const int c = keys->compare(a, b);
        return c != 0 ? (descending ? c > 0 : c < 0) : a < b;
    };
    std::vector<quint32> merged(result->order.size() + added.size());
    std::merge(result->order.begin(), result->order.end(), added.begin(), added.end(), merged.begin(), before);
    result->order = std::move(merged);
    return result;
}

std::shared_ptr<LogTable> sortLogTable(const LogTable& table, std::shared_ptr<const LogSortKeys> keys, int column,
                                       bool descending, bool tiesInFileOrder, LogWork& work)
{
    auto result = std::make_shared<LogTable>();
    result->index = table.index;
    result->sortColumn = column;
    result->descending = descending;
    result->tiesInFileOrder = tiesInFileOrder;
    if (keys && keys->column() == column) {
        result->keys = std::move(keys);
    } else {
        auto keys = std::make_shared<LogSortKeys>(column);
        const bool done = cutRows(*table.index, table.index->rows, &work,
                                  [&](const std::array<QStringView, 5>& cells, qint64) { keys->append(cells[size_t(column)]); });
        if (!done)
            return nullptr;
        // A file cut short since the reading: its missing rows sort as empty.
        while (keys->size() < table.index->rows)
            keys->append(QStringView());
        keys->finish();
        result->keys = std::move(keys);
    }
    std::vector<quint32> rank;
    if (tiesInFileOrder) {
        result->order.resize(table.order.size());
        std::iota(result->order.begin(), result->order.end(), 0U);
    } else {
        result->order = table.order;
        rank.resize(table.order.size());
        for (size_t i = 0; i < table.order.size(); ++i)
            rank[table.order[i]] = quint32(i);
    }
    if (!sortRows(*result->keys, result->order, tiesInFileOrder ? nullptr : &rank, descending, work))
        return nullptr;
    return result;
}

bool logUnchanged(const LogIndex& index, const QString& path)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return false;
    return st.st_dev == index.device && st.st_ino == index.inode && st.st_size == index.size
        && nanoseconds(st) == index.modifiedNs;
}

// ---- rows read when shown -------------------------------------------------------

struct LogRowReader::Impl {
    static constexpr size_t kSlots = 256;
    struct Slot {
        qint64 block = -1;
        std::vector<LogRow> rows;
    };
    std::shared_ptr<const LogIndex> index;
    std::vector<Slot> cache = std::vector<Slot>(kSlots);
    LogRow empty;
};

LogRowReader::LogRowReader(std::shared_ptr<const LogIndex> index) : d(std::make_unique<Impl>())
{
    d->index = std::move(index);
}

LogRowReader::~LogRowReader() = default;

const LogRow& LogRowReader::row(quint32 fileRow)
{
    const LogIndex& index = *d->index;
    if (qint64(fileRow) >= index.rows)
        return d->empty;
    const qint64 block = qint64(fileRow) / kLogBlockRows;
    Impl::Slot& slot = d->cache[size_t(block) % Impl::kSlots];
    if (slot.block != block) {
        slot.block = block;
        slot.rows.clear();
        const qint64 count = std::min(kLogBlockRows, index.rows - block * kLogBlockRows);
        LineReader lines(*index.file, index.blockStarts[size_t(block)], index.end, 16 * 1024);
        RowCutter cutter(index.kind);
        QStringView line;
        qint64 start = 0;
        auto take = [&] {
            LogRow r;
            for (size_t c = 0; c < 5; ++c)
                r[c] = cutter.cells()[c].toString();
            slot.rows.push_back(std::move(r));
        };
        try {
            while (qint64(slot.rows.size()) < count && lines.next(line, start))
                if (cutter.feed(line, start))
                    take();
            if (qint64(slot.rows.size()) < count && cutter.finish())
                take();
        } catch (const RuntimeError&) {
            // Changed under us since the reading: the rows it gives.
        }
    }
    const size_t at = size_t(qint64(fileRow) - block * kLogBlockRows);
    return at < slot.rows.size() ? slot.rows[at] : d->empty;
}

} // namespace rln
