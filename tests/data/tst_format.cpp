// Formatting numbers and dates with the patterns the code quotes, under the
// locales the program meets.
#include "data/format.h"
#include "support/testmain.h"

#include <QRegularExpression>
#include <QTest>

#include <cmath>
#include <cstdio>
#include <limits>
#include <random>

using namespace rln;

namespace {
// Builds the number and date conventions of a Qt locale given by its name, such as "de_DE".
LocaleProfile profile(const QString& name) { return LocaleProfile::fromLocale(QLocale(name)); }
const Date kSample = Date::fromParts(2026, 12, 13, 17, 5, 9); // a Sunday

// Number formatting as it was before patterns were compiled once and kept:
// the texts of the kept form are compared with these, character for character.
namespace former {

struct Decimal {
    bool negative = false;
    QByteArray intDigits;  // no leading zeros; empty for 0
    QByteArray fracDigits; // exactly the requested number of digits
};

// Rounds |value| to `decimals` places, halves away from zero, working on its
// 15-significant-digit decimal form so that 2.675 rounds as it reads.
Decimal toDecimal(double value, int decimals)
{
    // Works on text, not on the binary value. For 2.675 the 15-digit form is
    // "2.67500000000000e+00", so the third digit seen is 5 and two places give 2.68, while the
    // stored double is slightly below 2.675.
    Decimal d;
    // Negative zero is not counted as negative, so it never gets a minus sign.
    d.negative = std::signbit(value) && value != 0.0;
    char buf[64];
    // "%.14e" prints one digit, a point and 14 more: 15 significant digits and a decimal exponent.
    std::snprintf(buf, sizeof buf, "%.14e", std::fabs(value));
    // buf: d.dddddddddddddde[+-]xx
    QByteArray s(buf);
    const int ePos = int(s.indexOf('e'));
    const int exp = s.mid(ePos + 1).toInt();
    QByteArray mant = s.left(ePos);
    // After the point is removed, mant holds the 15 digits and exp says where the point belongs.
    mant.remove(1, 1); // drop the point: 15 digits
    // digits with the decimal point after position exp+1
    QByteArray intPart, fracPart;
    // pointPos is the count of digits before the point. 0.045 reads "4.50000000000000e-02", exp
    // -2, pointPos -1, so one zero goes before the digits. 1234567.891 has exp 6, pointPos 7,
    // intPart "1234567".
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
    // Only the first dropped digit decides. Since the magnitude is used, a 5 rounds away from zero
    // for both signs.
    if (fracPart.size() > decimals) {
        roundUp = fracPart[decimals] >= '5';
        fracPart.truncate(decimals);
    }
    // Short fractions are padded so fracDigits always has exactly `decimals` digits.
    while (fracPart.size() < decimals)
        fracPart.append('0');
    QByteArray all = intPart + fracPart;
    // The carry runs from the last digit leftwards. For 9.9996 to three places, "9999" gets one
    // added, every 9 turns to 0 and a 1 goes in front, giving "10000". That splits into "10" and
    // "000".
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
    // The last `decimals` digits are the fraction. Leading zeros are stripped from the rest, so a
    // value under one has empty intDigits.
    d.intDigits = all.left(all.size() - decimals);
    d.fracDigits = all.right(decimals);
    while (!d.intDigits.isEmpty() && d.intDigits[0] == '0')
        d.intDigits.remove(0, 1);
    return d;
}

// One piece of a parsed section: a digit place, the decimal point, a percent sign or literal text
// copied as it is.
struct Token {
    enum Kind { Digit, Point, Literal, Percent } kind;
    QChar ch;       // '0' or '#' for Digit
    QString text;   // for Literal
};

// One ';'-separated part of a pattern, as parseSection reads it and renderSection lays it out.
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

// Reads the pattern left to right once. After an exponent marker, digit places only count exponent
// digits and add no tokens.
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
            // Only the first point before any exponent is the decimal point; any other point is
            // printed as a literal.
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
            // In "#,##0" the comma is followed by '#' before the point, so it turns grouping on.
            // In "0," and "0,," no digit follows, adding 1 and 2 to scaleThousands. In "#,##0,.0"
            // the second comma scales once. A comma after the point ("0.00,") does neither.
            while (j < p.size() && p[j] == QLatin1Char(','))
                ++j;
            const bool nextIsDigit = j < p.size() && (p[j] == QLatin1Char('0') || p[j] == QLatin1Char('#'));
            if (!seenPoint && nextIsDigit) {
                s.grouping = true;
            } else if (!seenPoint) {
                s.scaleThousands += j - i;
            }
            // Skips the whole run of commas at once.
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
            // Text between double quotes is literal, semicolons included; an unclosed quote takes
            // the rest of the pattern.
            const int end = p.indexOf(QLatin1Char('"'), i + 1);
            s.tokens.append({Token::Literal, {}, end < 0 ? p.mid(i + 1) : p.mid(i + 1, end - i - 1)});
            i = end < 0 ? int(p.size()) : end;
        } else {
            s.tokens.append({Token::Literal, {}, QString(c)});
        }
    }
    return s;
}

// Puts sep before each full group of three digits counted from the right: "1234567" gives
// "1,234,567", and "123" stays as is.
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
    // Percent multiplies by 100 once however many '%' there are, and each scaling comma divides by
    // 1000.
    double v = value;
    if (s.percent)
        v *= 100.0;
    for (int k = 0; k < s.scaleThousands; ++k)
        v /= 1000.0;

    // Integer and decimal places.
    int firstZero = -1, intPlaces = 0, fracPlaces = 0, fracMin = 0;
    // firstZero is the index of the first '0' among integer places, and fracMin the position of
    // the last '0' after the point. "00#" gives firstZero 0 of 3 places; "#.00#" gives fracMin 2.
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
    // The exponent leaves as many integer digits as the pattern has places, at least one. For
    // 12345 with "0.00E+00", floor(log10) is 4, so the exponent is 4 and the value 1.2345. With
    // "##0.0E+0" the exponent is 2 and the value 123.45.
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

    // Places from the first '0' on are padded with zeros, so "00#" with 12 pads "12" to "012".
    const int intZeros = firstZero < 0 ? 0 : intPlaces - firstZero;
    const Decimal d = toDecimal(v, fracPlaces);
    QString intText = QString::fromLatin1(d.intDigits);
    if (intText.size() < intZeros)
        intText = QString(intZeros - intText.size(), QLatin1Char('0')) + intText;
    if (s.grouping)
        intText = groupDigits(intText, lp.groupSeparator);
    QString fracText = QString::fromLatin1(d.fracDigits);
    // Trailing zeros are dropped down to fracMin. ".###" with 0.75 gives "750", then "75". With 0
    // it gives nothing, leaving a lone separator.
    while (fracText.size() > fracMin && fracText.endsWith(QLatin1Char('0')))
        fracText.chop(1);

    QString out;
    bool intEmitted = false;
    afterPoint = false;
    int fracIndex = 0;
    // The whole integer text goes out at the first integer place or at the point, whichever comes
    // first. Each fraction place then takes one kept digit, or prints nothing once the digits run
    // out.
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
            // After the E literal comes the exponent: a minus when it is negative, a plus only for
            // "E+", and at least expDigits digits. NaN in "##0.0E-0" has exponent 0 and prints
            // "0.0E0".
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
    // The minus is left out when the rounded digits are all zero, so -0.0001 with "0.00" prints
    // "0.00".
    const bool zero = d.intDigits.isEmpty() && d.fracDigits.count('0') == d.fracDigits.size();
    if (withSign && d.negative && !zero)
        out.prepend(QLatin1Char('-'));
    return out;
}

// Named formats are matched case-insensitively after trimming, and each maps to a pattern or gives
// fixed words. Anything else is a pattern of up to three sections.
QString formatNumber(double value, const QString& pattern, const LocaleProfile& lp)
{
    const QString named = pattern.trimmed().toLower();
    if (named.isEmpty() || named == QLatin1String("general number")) {
        // An empty or "General Number" pattern uses the invariant text with the locale's decimal
        // separator in place of the point.
        QString s = invariantNumber(value);
        s.replace(QLatin1Char('.'), lp.decimalSeparator);
        return s;
    }
    if (named == QLatin1String("fixed"))
        return former::formatNumber(value, QStringLiteral("0.00"), lp);
    if (named == QLatin1String("standard"))
        return former::formatNumber(value, QStringLiteral("#,##0.00"), lp);
    if (named == QLatin1String("percent"))
        return former::formatNumber(value, QStringLiteral("0.00%"), lp);
    if (named == QLatin1String("scientific"))
        return former::formatNumber(value, QStringLiteral("0.00E+00"), lp);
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
        // A backslash and the character after it are copied together, so "\;" does not end a
        // section.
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

    // The zero section serves only a value equal to zero, and the negative one a value below zero
    // with its sign removed. These sections supply their own marks, so "0;(0)" prints -5 as "(5)".
    // An empty later section falls back to the first, which adds the minus.
    if (sections.size() >= 3 && value == 0.0 && !sections[2].isEmpty())
        return renderSection(0.0, parseSection(sections[2]), lp, false);
    if (sections.size() >= 2 && value < 0 && !sections[1].isEmpty())
        return renderSection(-value, parseSection(sections[1]), lp, false);
    return renderSection(value, parseSection(sections[0]), lp, true);
}

} // namespace former

// Values that test the rounding, the carries, the signs and the ends of the
// range: fixed ones, then random ones of many sizes (fixed seed). Infinity
// and NaN show as zero in fixed notation.
QList<double> sampleValues()
{
    const double inf = std::numeric_limits<double>::infinity();
    QList<double> values = {0.0, -0.0, 0.5, -0.5, 1.5, 2.5, -2.5, 2.675, 1.005, 0.125, 0.045, 0.0045, 9.9995,
                            999.9995, 0.99995, 9.99999999999999, 99.95, 0.05, 0.005, 0.0005, 0.00049999999,
                            0.0049999, 1e-5, 5e-5, 1234567.891, -1234567.891, 4294967295.0, 1e15, 1e15 + 0.5,
                            999999999999999.0, 9.99999999999999e14, 123456789012345678.0, 1e16, 1e21, 1e22,
                            1e100, 1e300, -1e300, std::numeric_limits<double>::max(),
                            -std::numeric_limits<double>::max(), 1e-300, std::numeric_limits<double>::min(),
                            std::numeric_limits<double>::denorm_min(), 0.1, 0.2, 0.3, 1.0 / 3.0, -2.0 / 3.0,
                            12345.0, 7.0, 42.0, 999.0, 1000.0, 1000000.0, 86400.0, 0.035, 0.0354, 1.2345,
                            inf, -inf, std::numeric_limits<double>::quiet_NaN(),
                            -std::numeric_limits<double>::quiet_NaN()};
    // A fixed seed gives the same values on every run, so a mismatch can be reproduced.
    std::mt19937_64 random(20261215);
    std::uniform_real_distribution<double> mantissa(1.0, 10.0);
    std::uniform_int_distribution<int> magnitude(-20, 20);
    std::uniform_int_distribution<int> wide(-320, 307);
    std::uniform_int_distribution<qint64> whole(-99999999, 99999999);
    for (int i = 0; i < 100; ++i) {
        const double sign = i % 3 == 0 ? -1.0 : 1.0;
        values << sign * mantissa(random) * std::pow(10.0, magnitude(random));
        values << sign * mantissa(random) * std::pow(10.0, wide(random));
        // Halves at the second to sixth place, as read: x.xx5, x.xxx5, ...
        const int places = 2 + i % 5;
        // n*10+5 divided by 10^(places+1) ends in a 5 just past `places`: n 123 with places 2
        // gives 1235/1000, which is 1.235.
        values << sign * (double(whole(random)) * 10.0 + 5.0) / std::pow(10.0, places + 1);
        // Whole numbers of up to five digits, of either sign.
        values << double(whole(random) % 100000);
    }
    return values;
}

// A default-made profile, German with comma decimal and dot grouping, and separators outside
// Latin-1, to check that separators are copied character for character.
QList<LocaleProfile> sampleProfiles()
{
    LocaleProfile unusual;
    unusual.decimalSeparator = QChar(0x066B); // Arabic decimal separator
    unusual.groupSeparator = QChar(0x202F);   // narrow no-break space
    return {LocaleProfile(), profile(QStringLiteral("de_DE")), unusual};
}
} // namespace

class TestFormat : public QObject {
    Q_OBJECT

private slots:
    void init() { test::resetState(); }

    void numbers_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<QString>("text");
        QTest::newRow("seconds waited") << "en_US" << 1.2345 << "0.000" << "1.235";
        QTest::newRow("seconds waited, de") << "de_DE" << 1.2345 << "0.000" << "1,235";
        QTest::newRow("seconds waited, sv") << "sv_SE" << 0.0354 << "0.000" << "0,035";
        QTest::newRow("under one") << "en_US" << 0.0 << "0.000" << "0.000";
        QTest::newRow("milliseconds padded") << "en_US" << 7.0 << "0000" << "0007";
        QTest::newRow("milliseconds longer") << "en_US" << 12345.0 << "0000" << "12345";
        // "0#" always shows two digits, the first '0' fixing the width.
        QTest::newRow("two digits") << "en_US" << 5.0 << "0#" << "05";
        QTest::newRow("two digits kept") << "en_US" << 42.0 << "0#" << "42";
        QTest::newRow("three digits") << "en_US" << 12.0 << "00#" << "012";
        QTest::newRow("fraction only") << "en_US" << 0.75 << ".###" << ".75";
        QTest::newRow("fraction small") << "en_US" << 0.005 << ".###" << ".005";
        // With no digits left after trimming, only the decimal separator is printed.
        QTest::newRow("fraction zero") << "en_US" << 0.0 << ".###" << ".";
        QTest::newRow("fraction de") << "de_DE" << 0.5 << ".###" << ",5";
        QTest::newRow("half away from zero") << "en_US" << 2.5 << "0" << "3";
        QTest::newRow("negative half") << "en_US" << -2.5 << "0" << "-3";
        QTest::newRow("decimal reading") << "en_US" << 2.675 << "0.00" << "2.68";
        QTest::newRow("hours") << "en_US" << 1.5 << "0.00" << "1.50";
        QTest::newRow("carry") << "en_US" << 9.9996 << "0.000" << "10.000";
        QTest::newRow("groups") << "en_US" << 1234567.891 << "#,##0.00" << "1,234,567.89";
        QTest::newRow("groups de") << "de_DE" << 1234567.891 << "#,##0.00" << "1.234.567,89";
        QTest::newRow("negative section") << "en_US" << -5.0 << "0;(0)" << "(5)";
        QTest::newRow("zero section") << "en_US" << 0.0 << "0;(0);zero" << "zero";
        QTest::newRow("percent") << "en_US" << 0.5 << "0%" << "50%";
        QTest::newRow("literal text") << "en_US" << 3.0 << "0 \"sec\"" << "3 sec";
        // Rounded to zero, the value loses its minus.
        QTest::newRow("tiny negative shows no sign") << "en_US" << -0.0001 << "0.00" << "0.00";
        QTest::newRow("scientific") << "en_US" << 12345.0 << "0.00E+00" << "1.23E+04";
        QTest::newRow("general number") << "de_DE" << 0.25 << "General Number" << "0,25";
        const double inf = std::numeric_limits<double>::infinity();
        QTest::newRow("infinity") << "en_US" << inf << "#,##0.00" << "0.00";
        QTest::newRow("infinity in scientific") << "en_US" << inf << "0.00E+00" << "0.00E+00";
        QTest::newRow("NaN in scientific") << "en_US" << std::numeric_limits<double>::quiet_NaN() << "##0.0E-0"
                                           << "0.0E0";
    }

    void numbers()
    {
        QFETCH(QString, locale);
        QFETCH(double, value);
        QFETCH(QString, pattern);
        QFETCH(QString, text);
        // The unqualified formatNumber is the kept one in rln, since former's lives in a nested
        // namespace.
        QCOMPARE(formatNumber(value, pattern, profile(locale)), text);
    }

    // Every pattern the code uses, the named ones and odd ones give the same
    // texts as the former code for many values, under several separators.
    void numbersAsBefore_data()
    {
        QTest::addColumn<QString>("pattern");
        const QStringList patterns = {
            // used in the code
            "0", "0.0", "0.00", "0.000", "0.0000", "0.000000", "0.#", "0.0#", "0.0##", "0.####", "#", "#.#",
            "#.###", "#.00#", ".###", ".000", "0#", "00#", "000", "0000",
            // named
            "", "  ", "General Number", "general number", "Fixed", " fixed ", "Standard", "Percent",
            "Scientific", "Yes/No", "True/False", "On/Off", "ON/OFF",
            // grouping, scaling, percent, scientific
            "#,##0.00", "#,##0", "#,#", "0,0.0", "0,", "0,,", "#,##0,.0", "0.00,", "#.##,", "0.00%", "0%", "%0",
            "0.0%%", "0.00\\%", "0.00E+00", "0.00e-00", "##0.0E+0", "0E-0", "#E+#", "E+00", "0E+", "0.0E",
            "0.0E+00 \"E\"", "\"E\"0.0E+0", "0 \\E", "0.0E-00;(0.0E+00)",
            // sections
            "0;(0)", "0;(0);zero", "0.0;;\"z\"", ";", ";;", "#;", ";-0;", "0;;", "#,##0.00;-#,##0.00;\"-\"",
            "$#,##0.00;($#,##0.00)", "\"a;b\"0", "\\;0", "0.0;\"x;y\"0.0;\"z\"",
            // literals, quotes, backslashes
            "0 \"sec\"", "0\\", "\\", "\"unterminated 0", "abc", "0.0.0", ".", "'0'", "\\\"0", "\"\"0\"\"",
            "0.0# \"ms\"", "0.0 \u00b0C", "0 \u00b5s", "-0", "+0.0", "(0)",
            // many places
            "0#0", "#0#.#0#", "0.###############", "0.00000000000000000000", "#.####################",
            "000000000000000000000000",
        };
        // Rows are named by their pattern, with "(empty)" for the empty one so that it still has a
        // name.
        for (const QString& p : patterns)
            QTest::newRow(qPrintable(p.isEmpty() ? QStringLiteral("(empty)") : p)) << p;
    }

    void numbersAsBefore()
    {
        QFETCH(QString, pattern);
        // Built once and shared by all rows.
        static const QList<double> values = sampleValues();
        static const QList<LocaleProfile> profiles = sampleProfiles();
        // The former code took the exponent of infinity or NaN from an
        // overflowed integer: no text to keep.
        const bool scientific = pattern.contains(QRegularExpression(QStringLiteral("[Ee][+-]")))
            || pattern.trimmed().compare(QLatin1String("scientific"), Qt::CaseInsensitive) == 0;
        // Non-finite values are skipped only for scientific patterns. These are found as E or e
        // followed by a sign, the rule parseSection uses, or as the named "Scientific".
        for (const double value : values) {
            if (scientific && !std::isfinite(value))
                continue;
            for (const LocaleProfile& lp : profiles) {
                // Every value meets every profile. The first difference fails the row, and the
                // message gives the value with 17 significant digits so it can be rerun exactly.
                const QString text = formatNumber(value, pattern, lp);
                const QString before = former::formatNumber(value, pattern, lp);
                if (text != before)
                    QFAIL(qPrintable(QStringLiteral("%1 with decimal %2: \"%3\", before \"%4\"")
                                         .arg(QString::number(value, 'g', 17), lp.decimalSeparator, text, before)));
            }
        }
    }

    void dates_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<QString>("text");
        // "mm" is the month here and "nn" the minutes.
        QTest::newRow("log time") << "en_US" << "yy-mm-dd hh:nn:ss" << "26-12-13 17:05:09";
        QTest::newRow("log time day first") << "en_GB" << "yy-dd-mm hh:nn:ss" << "26-13-12 17:05:09";
        QTest::newRow("trace prefix") << "de_DE" << "mm-dd hh:nn:ss" << "12-13 17:05:09";
        QTest::newRow("display") << "en_US" << "mm-dd-yy hh:nn" << "12-13-26 17:05";
        QTest::newRow("upper case letters") << "en_US" << "YYYY-MM-DD HH:NN:SS" << "2026-12-13 17:05:09";
        // An "m" right after an hour means minutes, so 17:05:09 prints as "17:5:9".
        QTest::newRow("minutes after hours") << "en_US" << "h:m:s" << "17:5:9";
        QTest::newRow("twelve hours") << "en_US" << "hh:nn AM/PM" << "05:05 PM";
        QTest::newRow("lower am/pm") << "en_US" << "h:nn am/pm" << "5:05 pm";
        // "/" stands for the locale's date separator, which is "." under de_DE.
        QTest::newRow("date separator of the locale") << "de_DE" << "m/d/yy" << "12.13.26";
        QTest::newRow("date separator en") << "en_US" << "m/d/yy" << "12/13/26";
        QTest::newRow("names") << "en_US" << "ddd mmm dd hh:nn:ss yyyy" << "Sun Dec 13 17:05:09 2026";
        QTest::newRow("names de") << "de_DE" << "dddd, d. mmmm yyyy" << "Sonntag, 13. Dezember 2026";
        // A backslash or quotes keep letters from being read as date parts.
        QTest::newRow("escaped and quoted") << "en_US" << "\\d \"at\" hh" << "d at 17";
        QTest::newRow("general en_US") << "en_US" << "General Date" << "12/13/2026 5:05:09 PM";
        QTest::newRow("general en_GB") << "en_GB" << "General Date" << "13/12/2026 17:05:09";
        // The zone and its brackets are left out.
        QTest::newRow("general es_ES") << "es_ES" << "General Date" << "13/12/2026 17:05:09";
        QTest::newRow("general de_DE") << "de_DE" << "General Date" << "13.12.2026 17:05:09";
        QTest::newRow("general sv_SE") << "sv_SE" << "General Date" << "2026-12-13 17:05:09";
        QTest::newRow("short date sv") << "sv_SE" << "Short Date" << "2026-12-13";
        QTest::newRow("long time en") << "en_US" << "Long Time" << "5:05:09 PM";
        // "w" is the day of the week counting Sunday as 1, and "q" the quarter.
        QTest::newRow("day of week and quarter") << "en_US" << "w q" << "1 4";
    }

    void dates()
    {
        QFETCH(QString, locale);
        QFETCH(QString, pattern);
        QFETCH(QString, text);
        QCOMPARE(formatDate(kSample, pattern, profile(locale)), text);
    }

    void generalDateLeavesOutEmptyParts()
    {
        const LocaleProfile us = profile(QStringLiteral("en_US"));
        // A date with no time shows only the date, and a time part only the time. A default Date
        // shows only a zero time.
        QCOMPARE(generalDate(Date::fromParts(2026, 12, 13), us), QStringLiteral("12/13/2026"));
        QCOMPARE(generalDate(kSample.timePart(), us), QStringLiteral("5:05:09 PM"));
        QCOMPARE(generalDate(Date(), profile(QStringLiteral("de_DE"))), QStringLiteral("00:00:00"));
    }

    void midnightAndNoonInTwelveHours()
    {
        const LocaleProfile us = profile(QStringLiteral("en_US"));
        // Hour 0 reads as 12 AM and hour 12 as 12 PM.
        QCOMPARE(formatDate(Date::fromParts(2026, 1, 1, 0, 0, 1), QStringLiteral("h:nn:ss AM/PM"), us),
                 QStringLiteral("12:00:01 AM"));
        QCOMPARE(formatDate(Date::fromParts(2026, 1, 1, 12, 0, 1), QStringLiteral("h:nn:ss AM/PM"), us),
                 QStringLiteral("12:00:01 PM"));
    }

    // A kept date text follows the date, the pattern and the date conventions
    // in force: a poll's rows and log lines must not show a stale one.
    void keptDateTextFollowsItsInputs()
    {
        DateTextMemo memo;
        LocaleProfile::setCurrent(profile(QStringLiteral("en_US")));
        // An empty pattern gives the general date, and asking twice with the same inputs gives the
        // same text.
        QCOMPARE(memo.text(kSample, QString()), QStringLiteral("12/13/2026 5:05:09 PM"));
        QCOMPARE(memo.text(kSample, QString()), QStringLiteral("12/13/2026 5:05:09 PM"));
        QCOMPARE(memo.text(kSample.timePart(), QString()), QStringLiteral("5:05:09 PM"));
        QCOMPARE(memo.text(kSample, QStringLiteral("yy-mm-dd hh:nn:ss")), QStringLiteral("26-12-13 17:05:09"));
        QCOMPARE(memo.text(kSample, QStringLiteral("m/d/yy")), QStringLiteral("12/13/26"));
        // Only the current profile changes here, yet the text changes, so the memo must depend on
        // it as well as on the date and pattern.
        LocaleProfile::setCurrent(profile(QStringLiteral("de_DE")));
        QCOMPARE(memo.text(kSample, QStringLiteral("m/d/yy")), QStringLiteral("12.13.26"));
        QCOMPARE(memo.text(kSample, QString()), QStringLiteral("13.12.2026 17:05:09"));
    }
};

RLN_TEST_MAIN(TestFormat)
#include "tst_format.moc"
