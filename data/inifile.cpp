/*
 * Reads and writes INI text in QSettings' format. Each line's raw bytes are kept next to its
 * decoded key and value. parse splits the text into sections, starting with an unnamed one that
 * holds the lines before the first header. setValue, remove and removeSection edit those sections,
 * and toBytes writes every raw line back, so untouched lines come out as they were read. Keys and
 * values go through the encode and decode pairs, which use the format's percent and backslash
 * escapes.
 */
#include "data/inifile.h"

#include "platform/atomicfile.h"
#include "platform/textmark.h"

#include <QFile>

namespace rln {

namespace {

bool isHex(char32_t c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// This assumes isHex held; any other character falls into the upper-case branch.
int hexValue(char32_t c)
{
    if (c >= '0' && c <= '9')
        return int(c - '0');
    if (c >= 'a' && c <= 'f')
        return int(c - 'a' + 10);
    return int(c - 'A' + 10);
}

// Drops a trailing carriage return, then the surrounding white space.
QByteArray trimmedLine(const QByteArray& raw)
{
    QByteArray l = raw;
    if (l.endsWith('\r'))
        l.chop(1);
    return l.trimmed();
}

} // namespace

// A backslash becomes a slash, "%U" with four hex digits and "%" with two hex digits become that
// character, and a "%" whose digits do not parse is kept as it is. Example: "a%20b" reads as "a
// b".
QString IniFile::decodeKey(const QByteArray& raw)
{
    const QString s = QString::fromUtf8(raw.trimmed());
    QString out;
    for (qsizetype i = 0; i < s.size(); ++i) {
        const QChar c = s[i];
        if (c == QLatin1Char('\\')) {
            out += QLatin1Char('/');
        } else if (c == QLatin1Char('%') && i + 5 < s.size() && s[i + 1] == QLatin1Char('U')) {
            bool ok = false;
            const ushort u = s.mid(i + 2, 4).toUShort(&ok, 16);
            if (ok) {
                out += QChar(u);
                i += 5;
            } else {
                out += c;
            }
        } else if (c == QLatin1Char('%') && i + 2 < s.size()) {
            bool ok = false;
            const ushort u = s.mid(i + 1, 2).toUShort(&ok, 16);
            if (ok) {
                out += QChar(u);
                i += 2;
            } else {
                out += c;
            }
        } else {
            out += c;
        }
    }
    return out;
}

// The reverse of decodeKey: a slash becomes a backslash, and letters, digits, "_", "-" and "."
// pass through. Other characters up to 0xFF become "%XX" and higher ones "%UXXXX". Example: a
// space becomes "%20".
QByteArray IniFile::encodeKey(const QString& key)
{
    static const char hex[] = "0123456789ABCDEF";
    QByteArray out;
    for (QChar qc : key) {
        const ushort ch = qc.unicode();
        if (ch == '/') {
            out += '\\';
        } else if ((ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') || ch == '_'
                   || ch == '-' || ch == '.') {
            out += char(ch);
        } else if (ch <= 0xFF) {
            out += '%';
            out += hex[ch / 16];
            out += hex[ch % 16];
        } else {
            out += "%U";
            for (int shift = 12; shift >= 0; shift -= 4)
                out += hex[(ch >> shift) & 0xF];
        }
    }
    return out;
}

// Unquoted commas split the text into items, which are joined with ", ". Example: a , "b " gives
// "a, b ", because the quoted space survives the trim. A single item may also carry the "@@" or
// "@String(...)" wrappers that encodeValue adds.
QString IniFile::decodeValue(const QByteArray& raw)
{
    const QString s = QString::fromUtf8(raw);
    QStringList items;
    QString cur;
    bool quoted = false;
    bool anyList = false;
    qsizetype i = 0;
    // Blanks outside quotes at the ends of an item do not count.
    qsizetype kept = 0; // cur up to here came from quotes or escapes
    auto finish = [&] {
        // Only unquoted, unescaped trailing spaces are trimmed, so the trim stops at kept.
        while (cur.size() > kept && cur.endsWith(QLatin1Char(' ')))
            cur.chop(1);
        kept = 0;
        items << cur;
        cur.clear();
    };
    bool atItemStart = true;
    while (i < s.size()) {
        const QChar c = s[i];
        // Leading spaces of an item are skipped; inside quotes they count.
        if (atItemStart && c == QLatin1Char(' ') && !quoted) {
            ++i;
            continue;
        }
        atItemStart = false;
        if (c == QLatin1Char('"')) {
            quoted = !quoted;
            ++i;
            continue;
        }
        // A backslash that is the last character has nothing after it and is kept as an ordinary
        // character.
        if (c == QLatin1Char('\\') && i + 1 < s.size()) {
            const QChar e = s[i + 1];
            i += 2;
            switch (e.unicode()) {
            case 'a': cur += QChar(7); break;
            case 'b': cur += QChar(8); break;
            case 'f': cur += QChar(12); break;
            case 'n': cur += QChar(10); break;
            case 'r': cur += QChar(13); break;
            case 't': cur += QChar(9); break;
            case 'v': cur += QChar(11); break;
            // Up to four hex digits are read; "\x41" gives "A". With no digits the result is
            // character 0.
            case 'x': {
                uint v = 0;
                int n = 0;
                while (i < s.size() && isHex(s[i].unicode()) && n < 4) {
                    v = v * 16 + uint(hexValue(s[i].unicode()));
                    ++i;
                    ++n;
                }
                cur += QChar(ushort(v));
                break;
            }
            // Up to three octal digits, the first one included, are read; "\101" gives 65, "A".
            case '0': case '1': case '2': case '3': case '4': case '5': case '6': case '7': {
                uint v = uint(e.unicode() - '0');
                int n = 1;
                while (i < s.size() && s[i] >= QLatin1Char('0') && s[i] <= QLatin1Char('7') && n < 3) {
                    v = v * 8 + uint(s[i].unicode() - '0');
                    ++i;
                    ++n;
                }
                cur += QChar(ushort(v));
                break;
            }
            default: cur += e; break;
            }
            // Escaped characters are protected from the trailing-space trim.
            kept = cur.size();
            continue;
        }
        if (c == QLatin1Char(',') && !quoted) {
            anyList = true;
            finish();
            atItemStart = true;
            ++i;
            continue;
        }
        cur += c;
        if (quoted)
            kept = cur.size();
        ++i;
    }
    finish();
    if (anyList)
        return items.join(QStringLiteral(", "));
    QString v = items.value(0);
    // "@@x" reads as "@x", which undoes the extra "@" encodeValue puts in front.
    if (v.startsWith(QLatin1String("@@")))
        return v.mid(1);
    // "@String(abc)" reads as "abc": the eight-character prefix and the closing bracket are cut
    // off.
    if (v.startsWith(QLatin1String("@String(")) && v.endsWith(QLatin1Char(')')))
        return v.mid(8, v.size() - 9);
    return v;
}

// A value holding character 0 is wrapped in "@String(...)". A value starting with "@" gets a
// second "@", so decodeValue does not take it for a wrapper.
QByteArray IniFile::encodeValue(const QString& value)
{
    QString s = value;
    if (s.contains(QChar(0)))
        s = QStringLiteral("@String(") + s + QLatin1Char(')');
    else if (s.startsWith(QLatin1Char('@')))
        s = QLatin1Char('@') + s;
    QByteArray out;
    bool needsQuotes = false;
    // After "\0" or "\xNN", decodeValue would read a following hex digit as part of that escape.
    // Such a digit is therefore written as its own "\x" escape, and so is every hex digit after it
    // until some other character resets the flag.
    bool escapeNextIfHex = false;
    for (QChar qc : s) {
        const ushort ch = qc.unicode();
        // Any ";", "," or "=" anywhere in the value makes the whole value quoted.
        if (ch == ';' || ch == ',' || ch == '=')
            needsQuotes = true;
        if (escapeNextIfHex && isHex(ch)) {
            out += "\\x" + QByteArray::number(ch, 16);
            continue;
        }
        escapeNextIfHex = false;
        switch (ch) {
        case 0: out += "\\0"; escapeNextIfHex = true; break;
        case 7: out += "\\a"; break;
        case 8: out += "\\b"; break;
        case 12: out += "\\f"; break;
        case 10: out += "\\n"; break;
        case 13: out += "\\r"; break;
        case 9: out += "\\t"; break;
        case 11: out += "\\v"; break;
        case '"':
        case '\\':
            out += '\\';
            out += char(ch);
            break;
        default:
            // Control characters without a short escape are written as "\x" hex.
            if (ch <= 0x1F) {
                out += "\\x" + QByteArray::number(ch, 16);
                escapeNextIfHex = true;
            } else {
                out += QString(qc).toUtf8();
            }
        }
    }
    // Quotes also protect a leading or trailing space, which decodeValue would otherwise trim.
    if (needsQuotes || out.startsWith(' ') || out.endsWith(' '))
        out = '"' + out + '"';
    return out;
}

// If the open fails and the file does not exist, the result is true with an empty store; if it
// exists but cannot be read, the result is false. A UTF-8 mark is just cut off, and other marked
// text is decoded and turned into UTF-8 before parsing.
bool IniFile::load(const QString& path)
{
    m_sections.clear();
    m_damaged = false;
    // What a save cut short by a crash left behind goes at the first reading.
    platform::removeLeftoverTemporaries(path);
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return !f.exists();
    QByteArray text = f.readAll();
    // A store edited by hand may carry the mark its editor put at the start.
    const platform::TextMark mark = platform::textMarkOf(text);
    if (mark == platform::TextMark::Utf8)
        text.remove(0, platform::textMarkLength(mark));
    else if (mark != platform::TextMark::None)
        text = platform::decodeMarkedText(text.mid(platform::textMarkLength(mark)), mark).toUtf8();
    parse(text);
    return true;
}

// Every line is kept, comments and blanks included, with an empty key unless it parses as
// key=value.
void IniFile::parse(const QByteArray& text)
{
    m_sections.clear();
    m_damaged = false;
    m_sections.append(Section{});
    const QList<QByteArray> lines = text.split('\n');
    for (qsizetype n = 0; n < lines.size(); ++n) {
        QByteArray raw = lines[n];
        if (raw.endsWith('\r'))
            raw.chop(1);
        // The empty piece after a final newline is not a line, so reading and writing back adds no
        // extra blank line.
        if (n == lines.size() - 1 && raw.isEmpty())
            break; // the end of the last line
        const QByteArray t = trimmedLine(raw);
        if (t.startsWith('[')) {
            Section s;
            const qsizetype close = t.indexOf(']');
            // A header without "]" marks the store damaged, and the rest of the line after "["
            // becomes the name.
            if (close < 0)
                m_damaged = true;
            s.name = decodeKey(t.mid(1, close < 0 ? -1 : close - 1));
            // "%General" is how setValue writes "General", so the two map back to each other.
            if (s.name == QLatin1String("%General"))
                s.name = QStringLiteral("General");
            s.header = raw;
            m_sections.append(s);
            continue;
        }
        Line line;
        line.raw = raw;
        if (!t.isEmpty() && !t.startsWith(';') && !t.startsWith('#')) {
            const qsizetype eq = t.indexOf('=');
            // A line without "=", or one that starts with "=", is kept as raw text with no key and
            // marks the store damaged.
            if (eq <= 0) {
                m_damaged = true;
            } else {
                line.key = decodeKey(t.left(eq));
                line.value = decodeValue(t.mid(eq + 1).trimmed());
                if (line.key.isEmpty())
                    m_damaged = true;
            }
        }
        m_sections.last().lines.append(line);
    }
}

IniFile::Section* IniFile::find(const QString& name)
{
    // The last section of a name wins, as later keys override earlier ones.
    for (qsizetype i = m_sections.size() - 1; i >= 0; --i)
        if (m_sections[i].name == name && (i > 0 || !name.isEmpty()))
            return &m_sections[i];
    return nullptr;
}

// Shares the search of the non-const find.
const IniFile::Section* IniFile::find(const QString& name) const { return const_cast<IniFile*>(this)->find(name); }

// Every matching line of every section with this name is looked at, and the last one wins, the
// same rule find uses. With no match the result is empty.
std::optional<QString> IniFile::value(const QString& section, const QString& key) const
{
    std::optional<QString> found;
    for (const Section& s : m_sections)
        if (s.name == section)
            for (const Line& l : s.lines)
                if (!l.key.isEmpty() && l.key == key)
                    found = l.value;
    return found;
}

// Keys appear in the order they first occur; a later duplicate replaces the value in place.
QList<QPair<QString, QString>> IniFile::values(const QString& section) const
{
    QList<QPair<QString, QString>> out;
    for (const Section& s : m_sections) {
        if (s.name != section)
            continue;
        for (const Line& l : s.lines) {
            if (l.key.isEmpty())
                continue;
            bool replaced = false;
            for (auto& kv : out)
                if (kv.first == l.key) {
                    kv.second = l.value;
                    replaced = true;
                }
            if (!replaced)
                out.append({l.key, l.value});
        }
    }
    return out;
}

// The raw line is built once from the encoded key and value. The decoded value is stored as given,
// not read back from the raw text.
void IniFile::setValue(const QString& section, const QString& key, const QString& value)
{
    const QByteArray raw = encodeKey(key) + '=' + encodeValue(value);
    Section* s = find(section);
    if (!s) {
        // An empty store first gets the unnamed leading section, as parse would make, so the new
        // section never sits at index 0.
        if (m_sections.isEmpty())
            m_sections.append(Section{});
        Section added;
        added.name = section;
        added.header = '[' + (section == QLatin1String("General") ? QByteArray("%General") : encodeKey(section)) + ']';
        // A blank line between sections, as QSettings writes them.
        Section& last = m_sections.last();
        // A blank line goes in only when the previous section ends with a non-blank line or is a
        // header with no lines. A new store therefore starts directly with its header.
        if ((!last.lines.isEmpty() && !trimmedLine(last.lines.last().raw).isEmpty())
            || (last.lines.isEmpty() && !last.header.isEmpty()))
            last.lines.append(Line{});
        m_sections.append(added);
        s = &m_sections.last();
    }
    // The key lives in one place: earlier sections of the same name lose it.
    for (Section& other : m_sections)
        if (other.name == section && &other != s)
            other.lines.removeIf([&](const Line& l) { return !l.key.isEmpty() && l.key == key; });
    for (Line& l : s->lines) {
        if (!l.key.isEmpty() && l.key == key) {
            l.raw = raw;
            l.value = value;
            return;
        }
    }
    // After the last key of the section, before its trailing blank lines.
    qsizetype at = s->lines.size();
    // Example: lines k1, k2, blank, blank put the new key at index 2, right after k2.
    while (at > 0 && trimmedLine(s->lines[at - 1].raw).isEmpty())
        --at;
    s->lines.insert(at, Line{raw, key, value});
}

// Removes the key from every section of that name; a missing key changes nothing.
void IniFile::remove(const QString& section, const QString& key)
{
    for (Section& s : m_sections)
        if (s.name == section)
            s.lines.removeIf([&](const Line& l) { return !l.key.isEmpty() && l.key == key; });
}

// Removes every section with that name, along with its header, comments and blank lines. The
// unnamed leading section is never removed.
void IniFile::removeSection(const QString& section)
{
    m_sections.removeIf([&](const Section& s) { return !s.name.isEmpty() && s.name == section; });
}

// A section with an empty header, such as the leading one, is written without a header line.
// Carriage returns were dropped by parse, so every line ends with a plain newline.
QByteArray IniFile::toBytes() const
{
    QByteArray out;
    for (const Section& s : m_sections) {
        if (!s.header.isEmpty())
            out += s.header + '\n';
        for (const Line& l : s.lines)
            out += l.raw + '\n';
    }
    return out;
}

bool IniFile::save(const QString& path, QString* why) const { return platform::writeFileAtomically(path, toBytes(), why); }

} // namespace rln
