#include "data/format.h"

#include <cmath>
#include <cstdio>

namespace rln {

namespace {

QString pad(int v, int width) { return QString::number(v).rightJustified(width, QLatin1Char('0')); }

QString hour12(int h)
{
    const int v = h % 12;
    return QString::number(v == 0 ? 12 : v);
}

} // namespace

// ---- Windows-style patterns -------------------------------------------------

QString formatWindowsPattern(Date value, const QString& pattern, const LocaleProfile& lp)
{
    QString out;
    for (int i = 0; i < pattern.size();) {
        const QChar c = pattern[i];
        if (c == QLatin1Char('\'')) {
            const int end = pattern.indexOf(QLatin1Char('\''), i + 1);
            if (end < 0) {
                out += pattern.mid(i + 1);
                break;
            }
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
            if (n <= 2) out += pad(value.year() % 100, n == 1 ? 1 : 2);
            else out += pad(value.year(), 4);
            break;
        case 'h': out += n == 1 ? hour12(value.hour()) : hour12(value.hour()).rightJustified(2, QLatin1Char('0')); break;
        case 'H': out += n == 1 ? QString::number(value.hour()) : pad(value.hour(), 2); break;
        case 'm': out += n == 1 ? QString::number(value.minute()) : pad(value.minute(), 2); break;
        case 's': out += n == 1 ? QString::number(value.second()) : pad(value.second(), 2); break;
        case 't': {
            const QString d = value.hour() < 12 ? lp.amDesignator : lp.pmDesignator;
            out += n == 1 ? d.left(1) : d;
            break;
        }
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

    const QString lower = pattern.toLower();
    const bool twelveHour = lower.contains(QLatin1String("am/pm")) || lower.contains(QLatin1String("a/p"))
        || lower.contains(QLatin1String("ampm"));
    QString out;
    bool lastWasHour = false;
    for (int i = 0; i < pattern.size();) {
        const QChar c = pattern[i];
        const QChar lc = c.toLower();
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
        int n = 1;
        while (i + n < pattern.size() && pattern[i + n].toLower() == lc)
            ++n;
        switch (lc.unicode()) {
        case 'c':
            out += generalDate(value, lp);
            lastWasHour = false;
            break;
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
                const int jan1Dow = jan1.dayOfWeek() % 7; // 0 = Sunday
                out += QString::number((jan1.daysTo(d) + jan1Dow) / 7 + 1);
            }
            lastWasHour = false;
            break;
        case 'm':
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
            out += QString::number((value.month() - 1) / 3 + 1);
            lastWasHour = false;
            break;
        case 'y':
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
            if (n >= 5) {
                out += longTime(value, lp);
            } else {
                out += QString(n, c);
            }
            lastWasHour = false;
            break;
        case ':':
            for (int k = 0; k < n; ++k)
                out += lp.timeSeparator;
            break;
        case '/':
            for (int k = 0; k < n; ++k)
                out += lp.dateSeparator;
            break;
        default:
            out += pattern.mid(i, n);
            break;
        }
        i += n;
    }
    return out;
}

// ---- number patterns --------------------------------------------------------

namespace {

struct Decimal {
    bool negative = false;
    QByteArray intDigits;  // no leading zeros; empty for 0
    QByteArray fracDigits; // exactly the requested number of digits
};

// Rounds |value| to `decimals` places, halves away from zero, working on its
// 15-significant-digit decimal form so that 2.675 rounds as it reads.
Decimal toDecimal(double value, int decimals)
{
    Decimal d;
    d.negative = std::signbit(value) && value != 0.0;
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.14e", std::fabs(value));
    // buf: d.dddddddddddddde[+-]xx
    QByteArray s(buf);
    const int ePos = int(s.indexOf('e'));
    const int exp = s.mid(ePos + 1).toInt();
    QByteArray mant = s.left(ePos);
    mant.remove(1, 1); // drop the point: 15 digits
    // digits with the decimal point after position exp+1
    QByteArray intPart, fracPart;
    const int pointPos = exp + 1;
    if (pointPos <= 0) {
        intPart = "";
        fracPart = QByteArray(-pointPos, '0') + mant;
    } else if (pointPos >= mant.size()) {
        intPart = mant + QByteArray(pointPos - mant.size(), '0');
        fracPart = "";
    } else {
        intPart = mant.left(pointPos);
        fracPart = mant.mid(pointPos);
    }
    bool roundUp = false;
    if (fracPart.size() > decimals) {
        roundUp = fracPart[decimals] >= '5';
        fracPart.truncate(decimals);
    }
    while (fracPart.size() < decimals)
        fracPart.append('0');
    QByteArray all = intPart + fracPart;
    if (roundUp) {
        int i = int(all.size()) - 1;
        while (i >= 0) {
            if (all[i] == '9') {
                all[i] = '0';
                --i;
            } else {
                all[i] = char(all[i] + 1);
                break;
            }
        }
        if (i < 0)
            all.prepend('1');
    }
    d.intDigits = all.left(all.size() - decimals);
    d.fracDigits = all.right(decimals);
    while (!d.intDigits.isEmpty() && d.intDigits[0] == '0')
        d.intDigits.remove(0, 1);
    return d;
}

struct Token {
    enum Kind { Digit, Point, Literal, Percent } kind;
    QChar ch;       // '0' or '#' for Digit
    QString text;   // for Literal
};

struct Section {
    QList<Token> tokens;
    bool grouping = false;
    int scaleThousands = 0;
    bool percent = false;
    bool scientific = false;
    QString expSign;        // "+" or "-"
    int expDigits = 0;
    QList<Token> expTokens; // unused placeholders after E
};

Section parseSection(const QString& p)
{
    Section s;
    bool seenPoint = false;
    for (int i = 0; i < p.size(); ++i) {
        const QChar c = p[i];
        if (c == QLatin1Char('0') || c == QLatin1Char('#')) {
            if (s.scientific) {
                ++s.expDigits;
                continue;
            }
            s.tokens.append({Token::Digit, c, {}});
        } else if (c == QLatin1Char('.')) {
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
            if (!seenPoint && nextIsDigit) {
                s.grouping = true;
            } else if (!seenPoint) {
                s.scaleThousands += j - i;
            }
            i = j - 1;
        } else if (c == QLatin1Char('%')) {
            s.percent = true;
            s.tokens.append({Token::Percent, c, {}});
        } else if ((c == QLatin1Char('E') || c == QLatin1Char('e')) && i + 1 < p.size()
                   && (p[i + 1] == QLatin1Char('+') || p[i + 1] == QLatin1Char('-'))) {
            s.scientific = true;
            s.expSign = p[i + 1];
            s.tokens.append({Token::Literal, {}, QString(c)});
            ++i;
        } else if (c == QLatin1Char('\\')) {
            if (i + 1 < p.size())
                s.tokens.append({Token::Literal, {}, QString(p[++i])});
        } else if (c == QLatin1Char('"')) {
            const int end = p.indexOf(QLatin1Char('"'), i + 1);
            s.tokens.append({Token::Literal, {}, end < 0 ? p.mid(i + 1) : p.mid(i + 1, end - i - 1)});
            i = end < 0 ? int(p.size()) : end;
        } else {
            s.tokens.append({Token::Literal, {}, QString(c)});
        }
    }
    return s;
}

QString groupDigits(const QString& digits, QChar sep)
{
    QString out;
    const int n = int(digits.size());
    for (int i = 0; i < n; ++i) {
        out += digits[i];
        const int left = n - i - 1;
        if (left > 0 && left % 3 == 0)
            out += sep;
    }
    return out;
}

QString renderSection(double value, const Section& s, const LocaleProfile& lp, bool withSign)
{
    double v = value;
    if (s.percent)
        v *= 100.0;
    for (int k = 0; k < s.scaleThousands; ++k)
        v /= 1000.0;

    // Integer and decimal places.
    int firstZero = -1, intPlaces = 0, fracPlaces = 0, fracMin = 0;
    bool afterPoint = false;
    for (const Token& t : s.tokens) {
        if (t.kind == Token::Point) {
            afterPoint = true;
        } else if (t.kind == Token::Digit) {
            if (afterPoint) {
                ++fracPlaces;
                if (t.ch == QLatin1Char('0'))
                    fracMin = fracPlaces;
            } else {
                ++intPlaces;
                // Every place from the first "0" on is always shown ("0#" gives 05).
                if (t.ch == QLatin1Char('0') && firstZero < 0)
                    firstZero = intPlaces - 1;
            }
        }
    }

    int exponent = 0;
    if (s.scientific && v != 0.0) {
        const double a = std::fabs(v);
        const int lead = std::max(intPlaces, 1);
        exponent = int(std::floor(std::log10(a))) - (lead - 1);
        v = v / std::pow(10.0, exponent);
        // rounding may carry into another digit
        const Decimal probe = toDecimal(v, fracPlaces);
        if (probe.intDigits.size() > lead) {
            exponent += 1;
            v /= 10.0;
        }
    }

    const int intZeros = firstZero < 0 ? 0 : intPlaces - firstZero;
    const Decimal d = toDecimal(v, fracPlaces);
    QString intText = QString::fromLatin1(d.intDigits);
    if (intText.size() < intZeros)
        intText = QString(intZeros - intText.size(), QLatin1Char('0')) + intText;
    if (s.grouping)
        intText = groupDigits(intText, lp.groupSeparator);
    QString fracText = QString::fromLatin1(d.fracDigits);
    while (fracText.size() > fracMin && fracText.endsWith(QLatin1Char('0')))
        fracText.chop(1);

    QString out;
    bool intEmitted = false;
    afterPoint = false;
    int fracIndex = 0;
    for (const Token& t : s.tokens) {
        switch (t.kind) {
        case Token::Digit:
            if (!afterPoint) {
                if (!intEmitted) {
                    out += intText;
                    intEmitted = true;
                }
            } else {
                if (fracIndex < fracText.size())
                    out += fracText[fracIndex];
                ++fracIndex;
            }
            break;
        case Token::Point:
            if (!intEmitted) {
                out += intText;
                intEmitted = true;
            }
            afterPoint = true;
            out += lp.decimalSeparator;
            break;
        case Token::Percent:
            out += QLatin1Char('%');
            break;
        case Token::Literal:
            out += t.text;
            if (s.scientific && (t.text == QLatin1String("E") || t.text == QLatin1String("e"))) {
                if (exponent < 0)
                    out += QLatin1Char('-');
                else if (s.expSign == QLatin1String("+"))
                    out += QLatin1Char('+');
                out += QString::number(std::abs(exponent)).rightJustified(std::max(s.expDigits, 1), QLatin1Char('0'));
            }
            break;
        }
    }
    if (!intEmitted && intPlaces == 0 && fracPlaces == 0)
        out += intText; // a pattern of literals only shows nothing of the number
    const bool zero = d.intDigits.isEmpty() && d.fracDigits.count('0') == d.fracDigits.size();
    if (withSign && d.negative && !zero)
        out.prepend(QLatin1Char('-'));
    return out;
}

} // namespace

QString formatNumber(double value, const QString& pattern, const LocaleProfile& lp)
{
    const QString named = pattern.trimmed().toLower();
    if (named.isEmpty() || named == QLatin1String("general number")) {
        QString s = invariantNumber(value);
        s.replace(QLatin1Char('.'), lp.decimalSeparator);
        return s;
    }
    if (named == QLatin1String("fixed"))
        return formatNumber(value, QStringLiteral("0.00"), lp);
    if (named == QLatin1String("standard"))
        return formatNumber(value, QStringLiteral("#,##0.00"), lp);
    if (named == QLatin1String("percent"))
        return formatNumber(value, QStringLiteral("0.00%"), lp);
    if (named == QLatin1String("scientific"))
        return formatNumber(value, QStringLiteral("0.00E+00"), lp);
    if (named == QLatin1String("yes/no"))
        return value != 0 ? QStringLiteral("Yes") : QStringLiteral("No");
    if (named == QLatin1String("true/false"))
        return value != 0 ? QStringLiteral("True") : QStringLiteral("False");
    if (named == QLatin1String("on/off"))
        return value != 0 ? QStringLiteral("On") : QStringLiteral("Off");

    // Sections: positive;negative;zero. Quoted text may hold ";".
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

    if (sections.size() >= 3 && value == 0.0 && !sections[2].isEmpty())
        return renderSection(0.0, parseSection(sections[2]), lp, false);
    if (sections.size() >= 2 && value < 0 && !sections[1].isEmpty())
        return renderSection(-value, parseSection(sections[1]), lp, false);
    return renderSection(value, parseSection(sections[0]), lp, true);
}

} // namespace rln
