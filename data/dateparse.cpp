/*
 * Turns date and time text into a Date by two routes. parseDate first tries the locale profile's
 * own patterns (short date plus long time, then the date alone, then the time alone) through
 * readOwnPattern, which must consume the whole text. If none fits, it scans the text into numbers,
 * month names, day names and AM/PM markers, takes out one time group, and fits the remaining
 * numbers to year, month and day by the profile's date order, trying other orders when the result
 * is not a valid date. Both routes add the time to the date's serial as a fraction of a day, and a
 * time alone sits on serial 0.
 */
#include "data/dateparse.h"

#include "platform/clock.h"

#include <array>

namespace rln {

namespace {

// One token of the general scan; kind says which meaning value carries.
struct Item {
    enum Kind { Num, Month, DayName, AmPm } kind;
    int value = 0;      // number, month 1..12, or 1 for PM / 0 for AM
    int digits = 0;     // for Num
    QChar sepAfter;     // the separator that followed, or null
};

// No-break and narrow no-break spaces count as blanks, so they match a plain blank and are skipped
// like one.
bool isSpace(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QChar(0x00A0) || c == QChar(0x202F);
}

// Matches whole words, ignoring case; empty entries never match. Returns the list index or -1.
int matchName(const QString& word, const QStringList& names)
{
    for (int i = 0; i < names.size(); ++i)
        if (!names[i].isEmpty() && word.compare(names[i], Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

// Two digits or fewer: values below 30 fall in the 2000s and the rest in the 1900s (29 gives 2029,
// 30 gives 1930, "05" gives 2005). Three or more digits are taken as written, so "099" is year 99.
int expandYear(const Item& y)
{
    if (y.digits <= 2)
        return y.value < 30 ? 2000 + y.value : 1900 + y.value;
    return y.value;
}

// Callers treat an empty result as "these parts make no date" and then try another order or give
// up.
std::optional<Date> makeDate(int year, int month, int day)
{
    return Date::tryFromParts(year, month, day);
}

// Reads a text written in one of the profile's own patterns (the forms the
// general date is written in), field by field. Locales whose time carries
// unit words (ja_JP, ko_KR, th_TH) or whose time separator is also a date
// separator (fi_FI) read back only this way.
std::optional<Date> readOwnPattern(const QString& text, const QString& pattern, const LocaleProfile& lp)
{
    // Fields the pattern lacks stay -1 (the date parts and the hour) or 0 (minute and second);
    // after the loop, -1 means "not seen".
    int pos = 0;
    int year = -1, month = -1, day = -1, hour = -1, minute = 0, second = 0, ampm = -1;
    bool twelveHour = false;
    // Reads up to maxDigits ASCII digits and returns how many it read; 0 means no number stands
    // here, and out is then 0.
    const auto number = [&](int& out, int maxDigits) {
        int n = 0, v = 0;
        while (pos < text.size() && n < maxDigits && text[pos].isDigit() && text[pos].unicode() < 128) {
            v = v * 10 + text[pos].digitValue();
            ++pos;
            ++n;
        }
        out = v;
        return n;
    };
    // Returns the index of the match and moves pos past it, or returns -1 and leaves pos alone; a
    // full name thus wins over a shorter one that shares its start.
    const auto name = [&](const QStringList& names) {
        // The longest name that stands here.
        int best = -1, bestLen = 0;
        for (int k = 0; k < names.size(); ++k) {
            const QString& w = names[k];
            if (w.size() > bestLen && text.mid(pos, w.size()).compare(w, Qt::CaseInsensitive) == 0) {
                best = k;
                bestLen = int(w.size());
            }
        }
        pos += bestLen;
        return best;
    };
    for (int i = 0; i < pattern.size();) {
        const QChar c = pattern[i];
        // A quoted run must appear in the text literally; '' stands for one quote, and an unclosed
        // quote runs to the end of the pattern.
        if (c == QLatin1Char('\'')) {
            const int end = pattern.indexOf(QLatin1Char('\''), i + 1);
            const QString literal = end < 0 ? pattern.mid(i + 1)
                : end == i + 1               ? QStringLiteral("'")
                                             : pattern.mid(i + 1, end - i - 1);
            if (text.mid(pos, literal.size()) != literal)
                return std::nullopt;
            pos += int(literal.size());
            i = end < 0 ? int(pattern.size()) : end + 1;
            continue;
        }
        // n is the length of the run of one letter, for example 3 for "MMM": two or fewer reads a
        // number, three an abbreviated name, four or more a full name.
        int n = 1;
        while (i + n < pattern.size() && pattern[i + n] == c)
            ++n;
        i += n;
        switch (c.unicode()) {
        // Day names are only matched and skipped; the day of the month comes from d or dd alone,
        // and either reads one or two digits.
        case 'd':
            if (n <= 2) {
                if (!number(day, 2))
                    return std::nullopt;
            } else if (name(n == 3 ? lp.dayAbbrevs : lp.dayNames) < 0) {
                return std::nullopt;
            }
            break;
        case 'M':
            if (n <= 2) {
                if (!number(month, 2))
                    return std::nullopt;
            } else {
                const int m = name(n == 3 ? lp.monthAbbrevs : lp.monthNames);
                if (m < 0)
                    return std::nullopt;
                month = m + 1;
            }
            break;
        // yy reads at most two digits and yyyy at most four.
        case 'y': {
            const int digits = number(year, n <= 2 ? 2 : 4);
            if (!digits)
                return std::nullopt;
            // A short year stands for 1930..2029 whatever the pattern asks.
            if (n <= 2 || digits <= 2)
                year = expandYear({Item::Num, year, digits, {}});
            break;
        }
        case 'h':
        case 'H':
            // h marks the hour as 12-hour, but without a t field the hour is taken as written.
            twelveHour = c == QLatin1Char('h');
            if (!number(hour, 2))
                return std::nullopt;
            break;
        case 'm':
            if (!number(minute, 2))
                return std::nullopt;
            break;
        case 's':
            if (!number(second, 2))
                return std::nullopt;
            break;
        // t matches the first letter of the designator and tt the whole designator; index 0 is AM
        // and 1 is PM.
        case 't': {
            const QString am = n == 1 ? lp.amDesignator.left(1) : lp.amDesignator;
            const QString pm = n == 1 ? lp.pmDesignator.left(1) : lp.pmDesignator;
            const int k = name({am, pm});
            if (k < 0)
                return std::nullopt;
            ampm = k;
            break;
        }
        default:
            // Any other pattern character must appear in the text once per repeat.
            for (int k = 0; k < n; ++k) {
                if (pos >= text.size())
                    return std::nullopt;
                // The kinds of blank are one another's equals.
                if (!(text[pos] == c || (isSpace(text[pos]) && isSpace(c))))
                    return std::nullopt;
                ++pos;
            }
            break;
        }
    }
    // Leftover text means this pattern does not fit, so "1/2/2024 x" fails here and parseDate
    // moves on to the next pattern.
    if (pos != text.size())
        return std::nullopt;
    // With a designator, 12 AM becomes 0, 12 PM stays 12 and 3 PM becomes 15; an hour outside
    // 1..12 fails.
    if (twelveHour && ampm >= 0) {
        if (hour < 1 || hour > 12)
            return std::nullopt;
        hour = hour % 12 + (ampm == 1 ? 12 : 0);
    }
    // An hour of -1 passes this check, since it means no time was read.
    if (hour > 23 || minute > 59 || second > 59)
        return std::nullopt;
    double serial = 0.0;
    // A date needs all of year, month and day: a pattern that gives only some of them fails, and
    // so does one with neither a date nor an hour.
    const bool hasDate = year >= 0 || month >= 0 || day >= 0;
    if (hasDate) {
        if (year < 0 || month < 0 || day < 0)
            return std::nullopt;
        const auto d = makeDate(year, month, day);
        if (!d)
            return std::nullopt;
        serial = d->serial();
    } else if (hour < 0) {
        return std::nullopt;
    }
    if (hour >= 0) {
        const double frac = (hour * 3600.0 + minute * 60.0 + second) / 86400.0;
        // On a negative day number the time is subtracted, so the fraction keeps the day's sign:
        // day -1 at 06:00 gives -1.25.
        serial = serial >= 0 ? serial + frac : serial - frac;
    }
    return Date(serial);
}

} // namespace

std::optional<Date> parseDate(const QString& input, const LocaleProfile& lp)
{
    const QString text = input.trimmed();
    if (text.isEmpty())
        return std::nullopt;

    // The profile's own forms first: what this program wrote reads back.
    for (const QString& pattern : {lp.shortDatePattern + QLatin1Char(' ') + lp.longTimePattern, lp.shortDatePattern,
                                   lp.longTimePattern}) {
        // The combined pattern is tried first so that a text holding both parts is not read as a
        // date alone; each try must use the whole text.
        if (const auto own = readOwnPattern(text, pattern, lp))
            return own;
    }

    // Full English month names are accepted in any locale, and so are three or more leading
    // letters of one ("Sep", "Sept" and "Septem" all mean September).
    static const QStringList englishMonths = {QStringLiteral("January"), QStringLiteral("February"),
        QStringLiteral("March"), QStringLiteral("April"), QStringLiteral("May"), QStringLiteral("June"),
        QStringLiteral("July"), QStringLiteral("August"), QStringLiteral("September"), QStringLiteral("October"),
        QStringLiteral("November"), QStringLiteral("December")};

    QList<Item> items;
    for (int i = 0; i < text.size();) {
        const QChar c = text[i];
        // Only ASCII digits start a number. A run stops at nine digits so the value fits in an
        // int, and a tenth digit or a non-ASCII digit right after it rejects the text.
        if (c.isDigit() && c.unicode() < 128) {
            int j = i;
            int v = 0;
            while (j < text.size() && text[j].isDigit() && text[j].unicode() < 128 && j - i < 9) {
                v = v * 10 + text[j].digitValue();
                ++j;
            }
            if (j < text.size() && text[j].isDigit())
                return std::nullopt;
            items.append({Item::Num, v, j - i, {}});
            i = j;
        } else if (c.isLetter()) {
            int j = i;
            // A word runs over letters and dots, and one trailing dot is dropped, so "Sept." reads
            // as "Sept" while "a.m." becomes "a.m", which matches nothing and rejects the text.
            while (j < text.size() && (text[j].isLetter() || text[j] == QLatin1Char('.')))
                ++j;
            QString word = text.mid(i, j - i);
            if (word.endsWith(QLatin1Char('.')))
                word.chop(1);
            int m;
            // Tried in order: locale full names, then locale abbreviations, then English full
            // names; the value is the month number 1..12.
            if ((m = matchName(word, lp.monthNames)) >= 0 || (m = matchName(word, lp.monthAbbrevs)) >= 0
                || (m = matchName(word, englishMonths)) >= 0) {
                items.append({Item::Month, m + 1, 0, {}});
            } else if (word.size() >= 3 && (m = [&] {
                           for (int k = 0; k < 12; ++k)
                               if (englishMonths[k].startsWith(word, Qt::CaseInsensitive))
                                   return k;
                           return -1;
                       }()) >= 0) {
                items.append({Item::Month, m + 1, 0, {}});
            } else if (matchName(word, lp.dayNames) >= 0 || matchName(word, lp.dayAbbrevs) >= 0) {
                items.append({Item::DayName, 0, 0, {}});
            } else if (word.compare(lp.amDesignator, Qt::CaseInsensitive) == 0
                       || word.compare(QLatin1String("AM"), Qt::CaseInsensitive) == 0
                       || word.compare(QLatin1String("A"), Qt::CaseInsensitive) == 0) {
                // The AM test accepts the locale designator, "AM" or "A", ignoring case, and
                // stores 0; the PM test below stores 1.
                items.append({Item::AmPm, 0, 0, {}});
            } else if (word.compare(lp.pmDesignator, Qt::CaseInsensitive) == 0
                       || word.compare(QLatin1String("PM"), Qt::CaseInsensitive) == 0
                       || word.compare(QLatin1String("P"), Qt::CaseInsensitive) == 0) {
                items.append({Item::AmPm, 1, 0, {}});
            } else {
                // Any other word rejects the whole text.
                return std::nullopt;
            }
            i = j;
        } else if (isSpace(c) || c == QLatin1Char('/') || c == QLatin1Char('-') || c == QLatin1Char('.')
                   || c == QLatin1Char(',') || c == QLatin1Char(':') || lp.dateSeparator.contains(c)
                   || lp.timeSeparator.contains(c)) {
            // Remember the strongest separator after the last item: a time
            // separator wins over blanks.
            if (!items.isEmpty()) {
                QChar& s = items.last().sepAfter;
                const bool timeSep = c == QLatin1Char(':') || lp.timeSeparator.contains(c);
                // Example: in "10 :30" the blank after 10 is recorded first and the colon then
                // replaces it, while "10: 30" keeps the colon. Any character of the profile's time
                // separator is stored as ':'.
                if (s.isNull() || (timeSep && s != QLatin1Char(':')) || (isSpace(s) && !isSpace(c)))
                    s = timeSep ? QLatin1Char(':') : (isSpace(c) ? QLatin1Char(' ') : c);
            } else if (!isSpace(c)) {
                // A separator other than a blank before the first item rejects the text, as in
                // "-5".
                return std::nullopt;
            }
            ++i;
        } else {
            // Any other character rejects the text.
            return std::nullopt;
        }
    }

    // Time: numbers joined by the time separator, and an AM/PM marker.
    int hour = -1, minute = 0, second = 0;
    int ampm = -1;
    QList<Item> dateItems;
    // Only the first number followed by a colon and a number starts the time; a later group of
    // that shape stays among the date numbers.
    for (int i = 0; i < items.size(); ++i) {
        const Item& it = items[i];
        if (it.kind == Item::AmPm) {
            // A second AM/PM marker rejects the text.
            if (ampm >= 0)
                return std::nullopt;
            ampm = it.value;
            continue;
        }
        if (it.kind == Item::Num && hour < 0 && it.sepAfter == QLatin1Char(':') && i + 1 < items.size()
            && items[i + 1].kind == Item::Num) {
            hour = it.value;
            minute = items[i + 1].value;
            int used = 2;
            // A third number counts as seconds only when the minute is followed by a colon. A
            // colon after the seconds ("1:2:3:4") or a trailing colon after the minute ("12:30:")
            // rejects the text.
            if (items[i + 1].sepAfter == QLatin1Char(':') && i + 2 < items.size() && items[i + 2].kind == Item::Num) {
                second = items[i + 2].value;
                used = 3;
                if (items[i + 2].sepAfter == QLatin1Char(':'))
                    return std::nullopt;
            } else if (items[i + 1].sepAfter == QLatin1Char(':')) {
                return std::nullopt;
            }
            i += used - 1;
            continue;
        }
        if (it.kind == Item::DayName)
            continue;
        dateItems.append(it);
    }
    // A lone number right before AM/PM is an hour ("5 PM").
    if (ampm >= 0 && hour < 0 && !dateItems.isEmpty() && dateItems.last().kind == Item::Num
        && dateItems.last().value <= 12 && dateItems.last().digits <= 2
        && (dateItems.size() == 1 || dateItems.size() == 4)) {
        // This applies only when the date numbers are that hour alone or three date numbers plus
        // it: "5 PM" gives 17:00 and "3/4/2024 5 PM" a date at 17:00, while "4/2024 5 PM" fails.
        hour = dateItems.takeLast().value;
    }
    if (ampm >= 0 && hour < 0)
        return std::nullopt;
    if (hour >= 0) {
        if (ampm >= 0) {
            if (hour < 1 || hour > 12)
                return std::nullopt;
            hour = (hour % 12) + (ampm == 1 ? 12 : 0);
        }
        if (hour > 23 || minute > 59 || second > 59)
            return std::nullopt;
    }

    // Date.
    std::optional<Date> day;
    QList<Item> nums;
    // The month number from a name, 0 when there is none; a second month name rejects the text.
    int monthName = 0;
    for (int i = 0; i < dateItems.size(); ++i) {
        if (dateItems[i].kind == Item::Month) {
            if (monthName)
                return std::nullopt;
            monthName = dateItems[i].value;
        } else {
            nums.append(dateItems[i]);
        }
    }
    // Read the clock only for a date without a year: most texts carry one.
    const auto thisYear = [] { return platform::clock::localNow().date().year(); };
    // A number counts as a year when it has three or more digits or exceeds 31, so "05" is not
    // year-like but "2005" and "45" are.
    auto isYearLike = [](const Item& n) { return n.digits >= 3 || n.value > 31; };

    if (dateItems.isEmpty()) {
        if (hour < 0)
            return std::nullopt;
    } else if (monthName) {
        // A month name with one number: a year-like number gives the first of that month ("March
        // 2024" gives 1 March 2024); otherwise it is the day in the current year ("March 5").
        if (nums.size() == 1) {
            if (isYearLike(nums[0]))
                day = makeDate(expandYear(nums[0]), monthName, 1);
            else
                day = makeDate(thisYear(), monthName, nums[0].value);
        } else if (nums.size() == 2) {
            // With two numbers a year-like first one is the year ("2024 March 5"); otherwise the
            // second is the year, so "5 March 24" gives 5 March 2024. Three or more numbers with a
            // month name fail.
            if (isYearLike(nums[0]) && !isYearLike(nums[1]))
                day = makeDate(expandYear(nums[0]), monthName, nums[1].value);
            else
                day = makeDate(expandYear(nums[1]), monthName, nums[0].value);
        } else {
            return std::nullopt;
        }
        if (!day)
            return std::nullopt;
    } else if (nums.size() == 3) {
        // A year-like first number tries year-month-day, then year-day-month. A year-like last
        // number follows the profile: DMY tries day first and the other orders month first, then
        // the swap. Example for MDY: "13/04/2024" fails as month 13 and then reads as 13 April
        // 2024.
        const Item &a = nums[0], &b = nums[1], &c = nums[2];
        QList<std::array<int, 3>> orders; // indexes of year, month, day
        if (isYearLike(a)) {
            orders = {{0, 1, 2}, {0, 2, 1}};
        } else if (isYearLike(c)) {
            if (lp.order == LocaleProfile::DateOrder::DMY)
                orders = {{2, 1, 0}, {2, 0, 1}};
            else
                orders = {{2, 0, 1}, {2, 1, 0}};
        } else {
            // With no year-like number every order reads a two-digit year. Example for DMY:
            // "01/02/03" gives 1 February 2003, and if that is invalid, month-day-year and then
            // year-month-day are tried.
            switch (lp.order) {
            case LocaleProfile::DateOrder::MDY: orders = {{2, 0, 1}, {2, 1, 0}, {0, 1, 2}}; break;
            case LocaleProfile::DateOrder::DMY: orders = {{2, 1, 0}, {2, 0, 1}, {0, 1, 2}}; break;
            case LocaleProfile::DateOrder::YMD: orders = {{0, 1, 2}, {2, 0, 1}, {2, 1, 0}}; break;
            }
        }
        const Item all[3] = {a, b, c};
        // The first order that makes a valid date wins; if none does, the text is rejected.
        for (const auto& o : orders) {
            day = makeDate(expandYear(all[o[0]]), all[o[1]].value, all[o[2]].value);
            if (day)
                break;
        }
        if (!day)
            return std::nullopt;
    } else if (nums.size() == 2) {
        const Item &a = nums[0], &b = nums[1];
        // One year-like number gives the first of that month ("4/2024" gives 1 April 2024).
        // Otherwise the two numbers are day and month of the current year in the profile's order,
        // swapped if invalid; two year-like numbers fail.
        if (isYearLike(b) && !isYearLike(a)) {
            day = makeDate(expandYear(b), a.value, 1);
        } else if (isYearLike(a) && !isYearLike(b)) {
            day = makeDate(expandYear(a), b.value, 1);
        } else {
            const bool dayFirst = lp.order == LocaleProfile::DateOrder::DMY;
            day = dayFirst ? makeDate(thisYear(), b.value, a.value) : makeDate(thisYear(), a.value, b.value);
            if (!day)
                day = dayFirst ? makeDate(thisYear(), a.value, b.value) : makeDate(thisYear(), b.value, a.value);
        }
        if (!day)
            return std::nullopt;
    } else {
        // Without a month name, a single number or four or more numbers are rejected, so "15"
        // alone is not a date.
        return std::nullopt;
    }

    // A time alone sits on serial 0; as in readOwnPattern, the time fraction takes the sign of the
    // day.
    double serial = day ? day->serial() : 0.0;
    if (hour >= 0) {
        const double frac = (hour * 3600.0 + minute * 60.0 + second) / 86400.0;
        serial = serial >= 0 ? serial + frac : serial - frac;
    }
    return Date(serial);
}

// True exactly when parseDate yields a value.
bool isDate(const QString& text, const LocaleProfile& profile) { return parseDate(text, profile).has_value(); }

// A text that parseDate cannot read is reported through raiseError as err::TypeMismatch.
Date cdate(const QString& text, const LocaleProfile& profile)
{
    const auto d = parseDate(text, profile);
    if (!d)
        raiseError(err::TypeMismatch);
    return *d;
}

} // namespace rln
