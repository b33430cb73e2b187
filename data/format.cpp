/*
 * Formats dates and numbers as text under a LocaleProfile's names, designators and separators.
 * formatDate turns a named format into a locale pattern or a fixed pattern; any other pattern is
 * read one run of equal letters at a time. formatWindowsPattern reads the locale's own patterns,
 * and generalDate, shortDate and longTime are built on it. formatNumber takes a compiled
 * NumberPattern from a per-thread store, built by compileNumberPattern, parseSections and
 * parseSection. It picks a section by the value's sign, and renderSection rounds the value through
 * toDecimal into a digit string, then writes the section's tokens.
 */
#include "data/format.h"

#include <QHash>
#include <QVarLengthArray>

#include <algorithm>
#include <charconv>
#include <cmath>

namespace rln {

namespace {

// rightJustified does not truncate, so a longer number is kept whole: pad(2024, 2) gives "2024".
QString pad(int v, int width) { return QString::number(v).rightJustified(width, QLatin1Char('0')); }

// Maps a 0..23 hour to the 12-hour clock: 0 and 12 give 12, 13 gives 1.
QString hour12(int h)
{
    const int v = h % 12;
    return QString::number(v == 0 ? 12 : v);
}

} // namespace

// ---- Windows-style patterns -------------------------------------------------

QString formatWindowsPattern(Date value, const QString& pattern, const LocaleProfile& lp)
{
    // The length of each run of one letter picks the form, so "dd/MM/yyyy" yields a two-digit day,
    // a two-digit month and a four-digit year. '/' and ':' are copied as written here and are not
    // replaced by the locale separators. QList::value gives empty text for a name index outside
    // the list.
    QString out;
    for (int i = 0; i < pattern.size();) {
        const QChar c = pattern[i];
        if (c == QLatin1Char('\'')) {
            const int end = pattern.indexOf(QLatin1Char('\''), i + 1);
            if (end < 0) {
                out += pattern.mid(i + 1);
                break;
            }
            // Two quotes in a row ('') stand for one quote character; an unclosed quote copies the
            // rest of the pattern and ends the walk.
            out += end == i + 1 ? QStringLiteral("'") : pattern.mid(i + 1, end - i - 1);
            i = end + 1;
            continue;
        }
        int n = 1;
        while (i + n < pattern.size() && pattern[i + n] == c)
            ++n;
        switch (c.unicode()) {
        case 'd':
            if (n == 1) out += QString::number(value.day());
            else if (n == 2) out += pad(value.day(), 2);
            else if (n == 3) out += lp.dayAbbrevs.value(value.weekday() - 1);
            else out += lp.dayNames.value(value.weekday() - 1);
            break;
        case 'M':
            if (n == 1) out += QString::number(value.month());
            else if (n == 2) out += pad(value.month(), 2);
            else if (n == 3) out += lp.monthAbbrevs.value(value.month() - 1);
            else out += lp.monthNames.value(value.month() - 1);
            break;
        case 'y':
            // "y" gives the year modulo 100 without padding (year 5 → "5"), "yy" pads it ("05"),
            // and three or more letters give the four-digit year.
            if (n <= 2) out += pad(value.year() % 100, n == 1 ? 1 : 2);
            else out += pad(value.year(), 4);
            break;
        case 'h': out += n == 1 ? hour12(value.hour()) : hour12(value.hour()).rightJustified(2, QLatin1Char('0')); break;
        case 'H': out += n == 1 ? QString::number(value.hour()) : pad(value.hour(), 2); break;
        case 'm': out += n == 1 ? QString::number(value.minute()) : pad(value.minute(), 2); break;
        case 's': out += n == 1 ? QString::number(value.second()) : pad(value.second(), 2); break;
        case 't': {
            const QString d = value.hour() < 12 ? lp.amDesignator : lp.pmDesignator;
            // A single "t" keeps only the first character of the designator.
            out += n == 1 ? d.left(1) : d;
            break;
        }
        // Any other character, with its whole run, is copied unchanged.
        default: out += QString(n, c); break;
        }
        i += n;
    }
    return out;
}

QString shortDate(Date value, const LocaleProfile& lp) { return formatWindowsPattern(value, lp.shortDatePattern, lp); }

QString longTime(Date value, const LocaleProfile& lp) { return formatWindowsPattern(value, lp.longTimePattern, lp); }

QString generalDate(Date value, const LocaleProfile& lp)
{
    // A value whose date and time parts are both zero takes the first branch and shows as a time.
    const Date day = value.datePart();
    const Date time = value.timePart();
    if (day.isZero())
        return longTime(value, lp);
    if (time.isZero())
        return shortDate(value, lp);
    return shortDate(value, lp) + QLatin1Char(' ') + longTime(value, lp);
}

// ---- date patterns ----------------------------------------------------------

const QString& DateTextMemo::text(Date value, const QString& pattern)
{
    // The cached text is reused only when the serial, the locale generation and the pattern all
    // match the last call. A change of generation makes the next call format again. The reference
    // returned is m_text, so the next call that formats again overwrites it.
    const quint64 generation = LocaleProfile::generation();
    if (m_valid && value.serial() == m_serial && generation == m_generation && pattern == m_pattern)
        return m_text;
    m_text = pattern.isEmpty() ? generalDate(value) : formatDate(value, pattern);
    m_serial = value.serial();
    m_generation = generation;
    m_pattern = pattern;
    m_valid = true;
    return m_text;
}

QString formatDate(Date value, const QString& pattern, const LocaleProfile& lp)
{
    // Named formats are matched after trimming and lower-casing, so " Short Date" is accepted.
    // Names that expand to a fixed pattern recurse once: that pattern matches no name and is read
    // letter by letter.
    const QString named = pattern.trimmed().toLower();
    if (named.isEmpty() || named == QLatin1String("general date"))
        return generalDate(value, lp);
    if (named == QLatin1String("short date"))
        return shortDate(value, lp);
    if (named == QLatin1String("long date"))
        return formatWindowsPattern(value, lp.longDatePattern, lp);
    if (named == QLatin1String("medium date"))
        return formatDate(value, QStringLiteral("dd-mmm-yy"), lp);
    if (named == QLatin1String("long time"))
        return longTime(value, lp);
    if (named == QLatin1String("medium time"))
        return formatDate(value, QStringLiteral("hh:nn AM/PM"), lp);
    if (named == QLatin1String("short time"))
        return formatDate(value, QStringLiteral("hh:nn"), lp);

    // The 12-hour choice is made once for the whole pattern, so an AM/PM marker anywhere turns
    // every h run to the 12-hour clock, including runs before the marker.
    const QString lower = pattern.toLower();
    const bool twelveHour = lower.contains(QLatin1String("am/pm")) || lower.contains(QLatin1String("a/p"))
        || lower.contains(QLatin1String("ampm"));
    QString out;
    // Only the letter cases set or clear this flag; separators, literals, quoted and escaped text
    // leave it as it is. That way "hh:mm" and "h mm" both read mm as minutes.
    bool lastWasHour = false;
    for (int i = 0; i < pattern.size();) {
        const QChar c = pattern[i];
        const QChar lc = c.toLower();
        // A backslash copies the next character as it is; a backslash at the very end is dropped.
        if (c == QLatin1Char('\\')) {
            if (i + 1 < pattern.size())
                out += pattern[i + 1];
            i += 2;
            continue;
        }
        if (c == QLatin1Char('"')) {
            const int end = pattern.indexOf(QLatin1Char('"'), i + 1);
            out += end < 0 ? pattern.mid(i + 1) : pattern.mid(i + 1, end - i - 1);
            i = end < 0 ? int(pattern.size()) : end + 1;
            continue;
        }
        // The marker is matched in any case, but the text is lower case only when the pattern
        // wrote "am/pm" all in lower case ("Am/pm" gives "AM"). These are fixed letters, while
        // "AMPM" uses the locale's designators.
        if (lower.mid(i, 5) == QLatin1String("am/pm")) {
            const QString d = value.hour() < 12 ? QStringLiteral("AM") : QStringLiteral("PM");
            out += pattern.mid(i, 5) == QLatin1String("am/pm") ? d.toLower() : d;
            i += 5;
            continue;
        }
        if (lower.mid(i, 3) == QLatin1String("a/p")) {
            const QString d = value.hour() < 12 ? QStringLiteral("A") : QStringLiteral("P");
            out += pattern.mid(i, 3) == QLatin1String("a/p") ? d.toLower() : d;
            i += 3;
            continue;
        }
        if (lower.mid(i, 4) == QLatin1String("ampm")) {
            out += value.hour() < 12 ? lp.amDesignator : lp.pmDesignator;
            i += 4;
            continue;
        }
        // Runs are counted without regard to case, so "Dd" is one run of two.
        int n = 1;
        while (i + n < pattern.size() && pattern[i + n].toLower() == lc)
            ++n;
        switch (lc.unicode()) {
        case 'c':
            out += generalDate(value, lp);
            lastWasHour = false;
            break;
        // Five letters give the short date and six or more the long date pattern.
        case 'd':
            if (n == 1) out += QString::number(value.day());
            else if (n == 2) out += pad(value.day(), 2);
            else if (n == 3) out += lp.dayAbbrevs.value(value.weekday() - 1);
            else if (n == 4) out += lp.dayNames.value(value.weekday() - 1);
            else if (n == 5) out += shortDate(value, lp);
            else out += formatWindowsPattern(value, lp.longDatePattern, lp);
            lastWasHour = false;
            break;
        case 'w':
            if (n == 1) {
                out += QString::number(value.weekday());
            } else {
                // Week of the year, the week holding 1 January being week 1 (weeks start on Sunday).
                const QDate d = value.toQDate();
                const QDate jan1(d.year(), 1, 1);
                // QDate::dayOfWeek counts Monday as 1 through Sunday as 7, so % 7 makes Sunday 0.
                // If 1 January is a Wednesday (jan1Dow 3), the day 3 later gives (3+3)/7+1 = 1 and
                // the Sunday 4 days later gives (4+3)/7+1 = 2.
                const int jan1Dow = jan1.dayOfWeek() % 7; // 0 = Sunday
                out += QString::number((jan1.daysTo(d) + jan1Dow) / 7 + 1);
            }
            lastWasHour = false;
            break;
        case 'm':
            // Only "m" and "mm" after an hour become minutes; "mmm" and longer still give month
            // names even there.
            if (lastWasHour && n <= 2) {
                out += n == 1 ? QString::number(value.minute()) : pad(value.minute(), 2);
            } else if (n == 1) {
                out += QString::number(value.month());
            } else if (n == 2) {
                out += pad(value.month(), 2);
            } else if (n == 3) {
                out += lp.monthAbbrevs.value(value.month() - 1);
            } else {
                out += lp.monthNames.value(value.month() - 1);
            }
            lastWasHour = false;
            break;
        case 'q':
            // Gives the quarter: month 5 → 4/3+1 = 2.
            out += QString::number((value.month() - 1) / 3 + 1);
            lastWasHour = false;
            break;
        case 'y':
            // "y" and "yyy" both give the day of the year, "yy" the two-digit year, and four or
            // more letters the four-digit year.
            if (n == 1 || n == 3) out += QString::number(value.toQDate().dayOfYear());
            else if (n == 2) out += pad(value.year() % 100, 2);
            else out += pad(value.year(), 4);
            lastWasHour = false;
            break;
        case 'h': {
            const QString h = twelveHour ? hour12(value.hour()) : QString::number(value.hour());
            out += n == 1 ? h : h.rightJustified(2, QLatin1Char('0'));
            lastWasHour = true;
            break;
        }
        case 'n':
            out += n == 1 ? QString::number(value.minute()) : pad(value.minute(), 2);
            lastWasHour = false;
            break;
        case 's':
            out += n == 1 ? QString::number(value.second()) : pad(value.second(), 2);
            lastWasHour = false;
            break;
        case 't':
            // Five or more t's give the long time; shorter runs are copied as literal letters.
            if (n >= 5) {
                out += longTime(value, lp);
            } else {
                out += QString(n, c);
            }
            lastWasHour = false;
            break;
        case ':':
            // Each ':' in a run becomes one locale time separator, and each '/' below one date
            // separator.
            for (int k = 0; k < n; ++k)
                out += lp.timeSeparator;
            break;
        case '/':
            for (int k = 0; k < n; ++k)
                out += lp.dateSeparator;
            break;
        default:
            // The run is copied with its original case.
            out += pattern.mid(i, n);
            break;
        }
        i += n;
    }
    return out;
}

// ---- number patterns --------------------------------------------------------

namespace {

// The digits of |value| rounded to `decimals` places, halves away from zero,
// taken from its 15-significant-digit decimal form so that 2.675 rounds as it
// reads. Infinity and NaN give the digits of 0.
struct Decimal {
    bool negative = false;
    // A spare leading '0' for a carry, the integer digits, then exactly
    // `decimals` fraction digits.
    QVarLengthArray<char, 64> digits;
    qsizetype intBegin = 0; // first integer digit that is not a leading zero
    qsizetype fracBegin = 0;

    qsizetype intSize() const { return fracBegin - intBegin; }
    bool isZero() const
    {
        return std::all_of(digits.cbegin() + intBegin, digits.cend(), [](char c) { return c == '0'; });
    }
};

Decimal toDecimal(double value, int decimals)
{
    Decimal d;
    // A negative zero is not marked negative, so it never gets a minus sign.
    d.negative = std::signbit(value) && value != 0.0;

    // The 15 significant digits m[0..14] with the point after `pointPos` of them.
    char mantissa[15];
    std::fill(std::begin(mantissa), std::end(mantissa), '0');
    int pointPos = 1;
    if (std::isfinite(value)) {
        char buf[32]; // d.dddddddddddddde[+-]x..
        // The buffer holds one digit, the point, 14 digits, 'e', a sign and the exponent, at most
        // 21 characters. Index 17 is the exponent's sign and the digits after it are its value.
        const char* end = std::to_chars(buf, buf + sizeof buf, std::fabs(value), std::chars_format::scientific, 14).ptr;
        mantissa[0] = buf[0];
        std::copy(buf + 2, buf + 16, mantissa + 1);
        int exp = 0;
        for (const char* p = buf + 18; p < end; ++p)
            exp = exp * 10 + (*p - '0');
        // For 2.675 the form "2.67500000000000e+00" gives mantissa "267500000000000" and pointPos
        // 1. For 0.0456 the exponent is -2, so pointPos is -1.
        pointPos = (buf[17] == '-' ? -exp : exp) + 1;
    }
    // Places outside the 15 significant digits read as '0': positions below 0 are zeros between
    // the point and the first digit, and positions past 14 are trailing zeros.
    const auto digitAt = [&](int pos) { return pos >= 0 && pos < 15 ? mantissa[pos] : '0'; };

    // Places from the first integer digit (or the point, below 1) to the last decimal.
    const int first = std::min(pointPos, 0);
    const int last = pointPos + decimals;
    d.digits.resize(1 + last - first);
    d.digits[0] = '0';
    for (int pos = first; pos < last; ++pos)
        d.digits[1 + pos - first] = digitAt(pos);
    // Rounding looks at the first dropped digit of the magnitude, so halves go away from zero. For
    // 2.675 with 2 decimals, "0267" becomes "0268". A carry through nines is stopped by the spare
    // leading '0': 9.996 gives "0999", which becomes "1000", that is 10.00.
    if (digitAt(last) >= '5') {
        qsizetype i = d.digits.size() - 1;
        while (d.digits[i] == '9')
            d.digits[i--] = '0';
        ++d.digits[i];
    }
    d.fracBegin = d.digits.size() - decimals;
    // Leading zeros, the spare one included, are skipped only in the integer part. A value below 1
    // ends with intSize 0, so 0.05 has no integer digits at all.
    while (d.intBegin < d.fracBegin && d.digits[d.intBegin] == '0')
        ++d.intBegin;
    return d;
}

struct Token {
    enum Kind { Digit, Point, Literal, Percent } kind;
    QChar ch;                  // '0' or '#' for Digit
    QString text;              // for Literal
    bool exponentMark = false; // a literal "E" or "e": the exponent follows it in scientific notation
};

// One section of a number pattern, parsed once.
struct Section {
    bool empty = true; // no text: the first section serves instead
    QList<Token> tokens;
    bool grouping = false;
    // The number of commas that each divide the value by 1000 before rounding.
    int scaleThousands = 0;
    bool percent = false;
    bool scientific = false;
    bool exponentPlus = false; // "E+": the exponent always shows its sign
    int expDigits = 0;
    // Digit places before the point; a scientific pattern's exponent places are counted in
    // expDigits instead.
    int intPlaces = 0;
    int intZeros = 0; // integer places always shown: from the first "0" on ("0#" gives 05)
    int fracPlaces = 0;
    int fracMin = 0;  // decimals always shown: up to the last "0"
};

Section parseSection(const QString& p)
{
    Section s;
    s.empty = p.isEmpty();
    bool seenPoint = false;
    for (int i = 0; i < p.size(); ++i) {
        const QChar c = p[i];
        if (c == QLatin1Char('0') || c == QLatin1Char('#')) {
            // Once an exponent mark has been seen, every later 0 or # counts as an exponent digit
            // and adds no token. "0.00E+00" has two exponent digits.
            if (s.scientific) {
                ++s.expDigits;
                continue;
            }
            s.tokens.append({Token::Digit, c, {}});
        } else if (c == QLatin1Char('.')) {
            // A second point, or any point after the exponent mark, is literal text.
            if (!seenPoint && !s.scientific) {
                s.tokens.append({Token::Point, c, {}});
                seenPoint = true;
            } else {
                s.tokens.append({Token::Literal, {}, QStringLiteral(".")});
            }
        } else if (c == QLatin1Char(',')) {
            // A comma right before the point or at the end of the digits scales
            // by a thousand; between digit places it asks for grouping.
            int j = i + 1;
            while (j < p.size() && p[j] == QLatin1Char(','))
                ++j;
            const bool nextIsDigit = j < p.size() && (p[j] == QLatin1Char('0') || p[j] == QLatin1Char('#'));
            // "#,##0" asks for grouping; "0," divides by a thousand and "0,," by a million. A
            // comma run just before the point also scales: "0,.00". Commas after the point match
            // neither branch and are dropped.
            if (!seenPoint && nextIsDigit) {
                s.grouping = true;
            } else if (!seenPoint) {
                s.scaleThousands += j - i;
            }
            // Skips the rest of the comma run, which has already been counted.
            i = j - 1;
        } else if (c == QLatin1Char('%')) {
            s.percent = true;
            s.tokens.append({Token::Percent, c, {}});
        } else if ((c == QLatin1Char('E') || c == QLatin1Char('e')) && i + 1 < p.size()
                   && (p[i + 1] == QLatin1Char('+') || p[i + 1] == QLatin1Char('-'))) {
            // An E or e counts as the exponent mark only when a sign follows it. The sign is
            // consumed, not kept as a token, and only decides exponentPlus; an E without a sign
            // falls through to plain literal text.
            s.scientific = true;
            s.exponentPlus = p[i + 1] == QLatin1Char('+');
            s.tokens.append({Token::Literal, {}, QString(c)});
            ++i;
        } else if (c == QLatin1Char('\\')) {
            if (i + 1 < p.size())
                s.tokens.append({Token::Literal, {}, QString(p[++i])});
        } else if (c == QLatin1Char('"')) {
            const int end = p.indexOf(QLatin1Char('"'), i + 1);
            s.tokens.append({Token::Literal, {}, end < 0 ? p.mid(i + 1) : p.mid(i + 1, end - i - 1)});
            // i stops on the closing quote, so the loop's ++i moves past it; an unclosed quote
            // takes the rest of the section.
            i = end < 0 ? int(p.size()) : end;
        } else {
            s.tokens.append({Token::Literal, {}, QString(c)});
        }
    }

    // Index of the first '0' among the integer places. For "#0#", intPlaces is 3 and firstZero is
    // 1, so intZeros is 2 and 5 renders as "05".
    int firstZero = -1;
    bool afterPoint = false;
    for (Token& t : s.tokens) {
        if (t.kind == Token::Point) {
            afterPoint = true;
        } else if (t.kind == Token::Digit) {
            if (afterPoint) {
                ++s.fracPlaces;
                if (t.ch == QLatin1Char('0'))
                    s.fracMin = s.fracPlaces;
            } else {
                ++s.intPlaces;
                if (t.ch == QLatin1Char('0') && firstZero < 0)
                    firstZero = s.intPlaces - 1;
            }
        } else if (t.kind == Token::Literal) {
            // A literal "e" without a sign is also marked, which is why renderSection also checks
            // s.scientific before writing an exponent.
            t.exponentMark = t.text == QLatin1String("E") || t.text == QLatin1String("e");
        }
    }
    s.intZeros = firstZero < 0 ? 0 : s.intPlaces - firstZero;
    return s;
}

// The text of a number, put together in place: most fit the stack.
using TextBuffer = QVarLengthArray<QChar, 64>;

void appendInteger(TextBuffer& out, const Decimal& d, const Section& s, QChar groupSeparator)
{
    // Zeros first, up to the places the pattern always shows.
    const qsizetype digits = d.intSize();
    // Zeros pad the integer up to intZeros places. With intZeros 0 and a value below 1 nothing is
    // written, so "#.00" renders 0.5 as ".50".
    const qsizetype n = std::max<qsizetype>(digits, s.intZeros);
    const qsizetype zeros = n - digits;
    for (qsizetype i = 0; i < n; ++i) {
        out.append(QLatin1Char(i < zeros ? '0' : d.digits[d.intBegin + i - zeros]));
        const qsizetype left = n - i - 1;
        // A separator goes after a digit whenever the digits still to come are a nonzero multiple
        // of three: 1234567 gives "1,234,567".
        if (s.grouping && left > 0 && left % 3 == 0)
            out.append(groupSeparator);
    }
}

void appendExponent(TextBuffer& out, const Section& s, int exponent)
{
    // A negative exponent always shows '-'; '+' shows only for an "E+" pattern. The digits are
    // zero-padded to expDigits: exponent 3 with "E+00" gives "+03".
    if (exponent < 0)
        out.append(QLatin1Char('-'));
    else if (s.exponentPlus)
        out.append(QLatin1Char('+'));
    char buf[16];
    const char* end = std::to_chars(buf, buf + sizeof buf, std::abs(exponent)).ptr;
    for (qsizetype pad = s.expDigits - (end - buf); pad > 0; --pad)
        out.append(QLatin1Char('0'));
    for (const char* p = buf; p < end; ++p)
        out.append(QLatin1Char(*p));
}

QString renderSection(double value, const Section& s, const LocaleProfile& lp, bool withSign)
{
    double v = value;
    // Percent and thousands scaling apply before rounding, so "0.0%" renders 0.1234 from 12.34 as
    // "12.3%".
    if (s.percent)
        v *= 100.0;
    for (int k = 0; k < s.scaleThousands; ++k)
        v /= 1000.0;

    // Infinity and NaN have no exponent; they show as 0, as in fixed notation.
    int exponent = 0;
    if (s.scientific && v != 0.0 && std::isfinite(v)) {
        const double a = std::fabs(v);
        const int lead = std::max(s.intPlaces, 1);
        // The exponent leaves max(intPlaces, 1) digits before the point. With "00.0E+0", 12345
        // gives exponent 3 and mantissa 12.345, shown as "12.3E+3".
        exponent = int(std::floor(std::log10(a))) - (lead - 1);
        v = v / std::pow(10.0, exponent);
        // rounding may carry into another digit
        if (toDecimal(v, s.fracPlaces).intSize() > lead) {
            exponent += 1;
            v /= 10.0;
        }
    }

    const Decimal d = toDecimal(v, s.fracPlaces);
    qsizetype fracShown = s.fracPlaces;
    // Trailing fraction zeros are dropped down to fracMin: "0.0#" renders 1.5 as "1.5", not
    // "1.50".
    while (fracShown > s.fracMin && d.digits[d.fracBegin + fracShown - 1] == '0')
        --fracShown;

    TextBuffer out;
    // The minus sign depends on the rounded digits, so -0.004 with "0.00" gives "0.00".
    if (withSign && d.negative && !d.isZero())
        out.append(QLatin1Char('-'));
    bool intEmitted = false;
    bool afterPoint = false;
    int fracIndex = 0;
    for (const Token& t : s.tokens) {
        switch (t.kind) {
        // The first integer place, or the point, writes the whole integer part and later integer
        // places add nothing. Literals between integer places therefore follow all the integer
        // digits: "00-00" renders 1234 as "1234-".
        case Token::Digit:
            if (!afterPoint) {
                if (!intEmitted) {
                    appendInteger(out, d, s, lp.groupSeparator);
                    intEmitted = true;
                }
            } else {
                // Fraction places past fracShown write nothing.
                if (fracIndex < fracShown)
                    out.append(QLatin1Char(d.digits[d.fracBegin + fracIndex]));
                ++fracIndex;
            }
            break;
        case Token::Point:
            if (!intEmitted) {
                appendInteger(out, d, s, lp.groupSeparator);
                intEmitted = true;
            }
            afterPoint = true;
            // The point is always written, even when no fraction digit survives: "0.##" renders 3
            // as "3" followed by the locale decimal separator.
            out.append(lp.decimalSeparator);
            break;
        case Token::Percent:
            out.append(QLatin1Char('%'));
            break;
        case Token::Literal:
            out.append(t.text.constData(), t.text.size());
            if (s.scientific && t.exponentMark)
                appendExponent(out, s, exponent);
            break;
        }
    }
    if (!intEmitted && s.intPlaces == 0 && s.fracPlaces == 0)
        appendInteger(out, d, s, lp.groupSeparator); // no digit places: the whole number follows the literals
    return QString(out.constData(), out.size());
}

// A number pattern as formatNumber applies it, made once per pattern text.
struct NumberPattern {
    enum class Kind { General, Sections, Words } kind = Kind::Sections;
    QList<Section> sections; // positive; negative; zero (those given)
    QString nonZero, zero;   // for Words: "Yes"/"No", ...
};

// Sections: positive;negative;zero. Quoted text may hold ";".
QList<Section> parseSections(const QString& pattern)
{
    // Splits the pattern on ';' outside double quotes. An escaped character is copied together
    // with its backslash, so "\;" does not split and parseSection later reads it as a literal ';'.
    QStringList sections;
    QString cur;
    bool quoted = false;
    for (int i = 0; i < pattern.size(); ++i) {
        const QChar c = pattern[i];
        if (c == QLatin1Char('"'))
            quoted = !quoted;
        if (c == QLatin1Char('\\') && i + 1 < pattern.size()) {
            cur += c;
            cur += pattern[++i];
            continue;
        }
        if (c == QLatin1Char(';') && !quoted) {
            sections << cur;
            cur.clear();
            continue;
        }
        cur += c;
    }
    sections << cur;

    QList<Section> parsed;
    // Only the first three sections are kept; any further ones are ignored.
    for (const QString& text : sections.first(std::min<qsizetype>(sections.size(), 3)))
        parsed.append(parseSection(text));
    return parsed;
}

NumberPattern compileNumberPattern(const QString& pattern)
{
    NumberPattern p;
    const auto words = [&p](const char* nonZero, const char* zero) {
        p.kind = NumberPattern::Kind::Words;
        p.nonZero = QLatin1String(nonZero);
        p.zero = QLatin1String(zero);
    };
    const QString named = pattern.trimmed().toLower();
    // Named patterns are recognised after trimming and lower-casing; every other text is parsed as
    // sections.
    if (named.isEmpty() || named == QLatin1String("general number"))
        p.kind = NumberPattern::Kind::General;
    else if (named == QLatin1String("fixed"))
        p.sections = parseSections(QStringLiteral("0.00"));
    else if (named == QLatin1String("standard"))
        p.sections = parseSections(QStringLiteral("#,##0.00"));
    else if (named == QLatin1String("percent"))
        p.sections = parseSections(QStringLiteral("0.00%"));
    else if (named == QLatin1String("scientific"))
        p.sections = parseSections(QStringLiteral("0.00E+00"));
    else if (named == QLatin1String("yes/no"))
        words("Yes", "No");
    else if (named == QLatin1String("true/false"))
        words("True", "False");
    else if (named == QLatin1String("on/off"))
        words("On", "Off");
    else
        p.sections = parseSections(pattern);
    return p;
}

// The console formats every client's values with the same few patterns:
// each thread keeps the patterns it met. Patterns typed by a user could be
// many, so the store starts over when it grows large.
const NumberPattern& numberPattern(const QString& pattern)
{
    // The store is keyed by the exact pattern text and cleared whole once it reaches 64 entries.
    // The returned reference is used by formatNumber before any further lookup on the thread,
    // since a later insertion or clearing may move or drop entries.
    thread_local QHash<QString, NumberPattern> compiled;
    const auto it = compiled.constFind(pattern);
    if (it != compiled.cend())
        return *it;
    if (compiled.size() >= 64)
        compiled.clear();
    return *compiled.insert(pattern, compileNumberPattern(pattern));
}

} // namespace

QString formatNumber(double value, const QString& pattern, const LocaleProfile& lp)
{
    const NumberPattern& p = numberPattern(pattern);
    switch (p.kind) {
    case NumberPattern::Kind::General: {
        QString s = invariantNumber(value);
        // Only the first '.' position matters in practice, but every '.' in the invariant text is
        // replaced with the locale decimal separator.
        s.replace(QLatin1Char('.'), lp.decimalSeparator);
        return s;
    }
    case NumberPattern::Kind::Words:
        // Any value that is not equal to zero takes the first word, infinity and NaN included.
        return value != 0 ? p.nonZero : p.zero;
    case NumberPattern::Kind::Sections:
        break;
    }
    const QList<Section>& sections = p.sections;
    // The zero and negative sections are used only when present and not empty, and they are given
    // no sign of their own: "0.00;(0.00);-" renders -3.5 as "(3.50)" and 0 as "-". Otherwise the
    // first section writes the minus sign itself. NaN is neither zero nor negative, so it takes
    // the first section and shows as 0.
    if (sections.size() >= 3 && value == 0.0 && !sections[2].empty)
        return renderSection(0.0, sections[2], lp, false);
    if (sections.size() >= 2 && value < 0 && !sections[1].empty)
        return renderSection(-value, sections[1], lp, false);
    return renderSection(value, sections[0], lp, true);
}

} // namespace rln
