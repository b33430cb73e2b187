/*
 * Implements a Date held as a double serial, together with the run-time error type, interval-based
 * date arithmetic, rounding and range-checked conversions, and reading and writing numbers as
 * text. The serial's whole part counts days from kEpoch and its fractional part is the time of
 * day. For serials below zero that time is still a forward fraction: tryFromParts subtracts it and
 * split takes its absolute value. Every field accessor goes through split, which rounds either to
 * the second or to the millisecond. Checked conversions raise a RuntimeError through raiseError,
 * while the try and to forms return nullopt instead. val reads text leniently, and toNumber, which
 * isNumeric and cdbl build on, reads it strictly and by the locale.
 */
#include "data/value.h"

#include "data/localeprofile.h"
#include "platform/clock.h"

#include <cfloat>
#include <cmath>
#include <limits>

namespace rln {

namespace {

constexpr QDate kEpoch = QDate::fromJulianDay(2415019); // 1899-12-30
constexpr qint64 kMsPerDay = 86400000;

// Any number without its own case falls through to the generic message.
QString defaultDescription(qint32 number)
{
    switch (number) {
    case err::InvalidCall: return QStringLiteral("Invalid procedure call or argument");
    case err::Overflow: return QStringLiteral("Overflow");
    case err::SubscriptOutOfRange: return QStringLiteral("Subscript out of range");
    case err::DivisionByZero: return QStringLiteral("Division by zero");
    case err::TypeMismatch: return QStringLiteral("Type mismatch");
    case err::BadFileName: return QStringLiteral("Bad file name or number");
    case err::FileNotFound: return QStringLiteral("File not found");
    case err::FileAlreadyOpen: return QStringLiteral("File already open");
    case err::DeviceIOError: return QStringLiteral("Device I/O error");
    case err::DiskFull: return QStringLiteral("Disk full");
    case err::InputPastEnd: return QStringLiteral("Input past end of file");
    case err::PermissionDenied: return QStringLiteral("Permission denied");
    case err::PathFileAccess: return QStringLiteral("Path/File access error");
    case err::PathNotFound: return QStringLiteral("Path not found");
    case err::ObjectNotSet: return QStringLiteral("Object variable or With block variable not set");
    case err::KeyAlreadyUsed: return QStringLiteral("This key is already associated with an element of this collection");
    default: return QStringLiteral("Application-defined or object-defined error");
    }
}

} // namespace

// An empty description is replaced by the default text for the number. what() holds "number:
// description" in UTF-8.
RuntimeError::RuntimeError(qint32 number, QString description)
    : m_number(number)
    , m_description(description.isEmpty() ? defaultDescription(number) : std::move(description))
    , m_what(QString::number(number).toUtf8() + ": " + m_description.toUtf8())
{
}

QString errorDescription(qint32 number) { return defaultDescription(number); }

void raiseError(qint32 number, const QString& description)
{
    throw RuntimeError(number, description);
}

// ---- Date -------------------------------------------------------------------

Date::Split Date::split(bool roundToSecond) const
{
    // Example: serial -1.25 gives whole -1 and frac 0.25, which is day -1 at 21600000 ms (06:00).
    // If rounding reaches a full day, the ms wrap to 0 and the day count goes up by one.
    const double whole = std::trunc(m_serial);
    const double frac = std::fabs(m_serial - whole);
    qint64 day = qint64(whole);
    qint64 ms;
    if (roundToSecond) {
        // Rounds to whole seconds before scaling, so ms is always a multiple of 1000 on this path.
        ms = qint64(std::floor(frac * 86400.0 + 0.5)) * 1000;
    } else {
        ms = qint64(std::floor(frac * double(kMsPerDay) + 0.5));
    }
    if (ms >= kMsPerDay) {
        ms -= kMsPerDay;
        day += 1;
    }
    return {day, ms};
}

std::optional<Date> Date::tryFromParts(int year, int month, int day, int hour, int minute, int second, int msec)
{
    // Years below 100 are rejected here; two-digit years are only expanded by dateSerial.
    if (year < 100 || year > 9999)
        return std::nullopt;
    const QDate d(year, month, day);
    if (!d.isValid())
        return std::nullopt;
    if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59 || msec < 0 || msec > 999)
        return std::nullopt;
    const qint64 dayNumber = kEpoch.daysTo(d);
    const double frac = (double(hour) * 3600000.0 + double(minute) * 60000.0 + double(second) * 1000.0 + msec)
        / double(kMsPerDay);
    // One day before the epoch at 06:00 gives dayNumber -1 and frac 0.25, so the serial is -1.25,
    // which split reads back as day -1 at 06:00.
    return Date(dayNumber >= 0 ? double(dayNumber) + frac : double(dayNumber) - frac);
}

// Raises InvalidCall for any part that tryFromParts rejects, instead of returning nullopt.
Date Date::fromParts(int year, int month, int day, int hour, int minute, int second)
{
    const auto d = tryFromParts(year, month, day, hour, minute, second);
    if (!d)
        raiseError(err::InvalidCall);
    return *d;
}

// Only the date and time fields are used; the QDateTime's time spec plays no part.
Date Date::fromDateTime(const QDateTime& dt)
{
    const auto d = tryFromParts(dt.date().year(), dt.date().month(), dt.date().day(), dt.time().hour(),
                                dt.time().minute(), dt.time().second(), dt.time().msec());
    if (!d)
        raiseError(err::InvalidCall);
    return *d;
}

Date Date::fromDate(const QDate& d)
{
    return fromParts(d.year(), d.month(), d.day());
}

// The result is a pure time: a serial from 0 up to but not including 1, on the epoch day.
Date Date::fromTime(const QTime& t)
{
    return Date((double(t.msecsSinceStartOfDay())) / double(kMsPerDay));
}

// Accessors that round to the second can move the date: 23:59:59.6 reads as 00:00:00 of the next
// day.
QDate Date::toQDate() const { return kEpoch.addDays(split(true).dayNumber); }

QTime Date::toQTime() const { return QTime::fromMSecsSinceStartOfDay(int(split(true).msOfDay)); }

QTime Date::toQTimeWithMs() const { return QTime::fromMSecsSinceStartOfDay(int(split(false).msOfDay)); }

QDateTime Date::toDateTime() const
{
    const Split s = split(true);
    return QDateTime(kEpoch.addDays(s.dayNumber), QTime::fromMSecsSinceStartOfDay(int(s.msOfDay)), Qt::LocalTime);
}

QDateTime Date::toDateTimeWithMs() const
{
    const Split s = split(false);
    return QDateTime(kEpoch.addDays(s.dayNumber), QTime::fromMSecsSinceStartOfDay(int(s.msOfDay)), Qt::LocalTime);
}

int Date::year() const { return toQDate().year(); }
int Date::month() const { return toQDate().month(); }
int Date::day() const { return toQDate().day(); }
// hour, minute and second use the rounded split while millisecond uses the unrounded one, so at
// 10:00:05.600 second() is 6 and millisecond() is 600.
int Date::hour() const { return int(split(true).msOfDay / 3600000); }
int Date::minute() const { return int(split(true).msOfDay / 60000 % 60); }
int Date::second() const { return int(split(true).msOfDay / 1000 % 60); }
int Date::millisecond() const { return int(split(false).msOfDay % 1000); }
// Qt counts Monday as 1 through Sunday as 7; the %7+1 maps Sunday to 1, Monday to 2 and Saturday
// to 7.
int Date::weekday() const { return toQDate().dayOfWeek() % 7 + 1; }

// datePart keeps the signed day count; timePart is always a fraction from 0 up to 1, even for
// negative serials.
Date Date::datePart() const { return Date(double(split(true).dayNumber)); }

Date Date::timePart() const { return Date(double(split(true).msOfDay) / double(kMsPerDay)); }

bool Date::isValidRange() const
{
    return m_serial >= -657434.0 && m_serial < 2958466.0;
}

// ---- date arithmetic --------------------------------------------------------

namespace {

// Seconds since the epoch as a day count plus the rounded second of the day.
qint64 absoluteSeconds(Date d)
{
    // Gives a straight count of seconds that runs continuously across the epoch, which the signed
    // serial does not: day -1 at 06:00 gives -86400 + 21600 = -64800.
    return qint64(std::llround(std::floor(d.datePart().serial()))) * 86400
        + d.hour() * 3600 + d.minute() * 60 + d.second();
}

// Takes the time rounded to the second, and raises if the day is out of range.
Date withSameTime(const QDate& day, Date timeSource)
{
    return Date::fromParts(day.year(), day.month(), day.day(), timeSource.hour(), timeSource.minute(),
                           timeSource.second());
}

} // namespace

Date dateAdd(const QString& interval, double number, Date date)
{
    // Half-even rounding of the count: 2.5 adds 2 and 3.5 adds 4.
    const qint64 n = qint64(roundHalfEven(number));
    const QString iv = interval.toLower();
    if (iv == QLatin1String("yyyy") || iv == QLatin1String("q") || iv == QLatin1String("m")) {
        const qint64 months = iv == QLatin1String("yyyy") ? n * 12 : iv == QLatin1String("q") ? n * 3 : n;
        const QDate d = date.toQDate().addMonths(int(months)); // clamps to the month's last day
        if (!d.isValid() || d.year() < 100 || d.year() > 9999)
            raiseError(err::InvalidCall);
        return withSameTime(d, date);
    }
    // "y" and "w" add days just like "d". Hours, minutes and seconds become fractional days, which
    // are rounded to whole seconds below. Any other interval raises InvalidCall.
    double days;
    if (iv == QLatin1String("d") || iv == QLatin1String("y") || iv == QLatin1String("w"))
        days = double(n);
    else if (iv == QLatin1String("ww"))
        days = double(n) * 7;
    else if (iv == QLatin1String("h"))
        days = double(n) / 24.0;
    else if (iv == QLatin1String("n"))
        days = double(n) / 1440.0;
    else if (iv == QLatin1String("s"))
        days = double(n) / 86400.0;
    else
        raiseError(err::InvalidCall);
    // Work on absolute seconds so that dates before 1899-12-30 add correctly.
    const qint64 secs = absoluteSeconds(date) + qint64(std::llround(days * 86400.0));
    // Floor division keeps secOfDay from 0 to 86399 for negative counts: -64800 gives day -1 and
    // 21600 s, where plain division would give day 0 and a negative time.
    const qint64 dayNumber = secs >= 0 ? secs / 86400 : -((-secs + 86399) / 86400);
    const qint64 secOfDay = secs - dayNumber * 86400;
    const QDate d = kEpoch.addDays(dayNumber);
    const auto r = Date::tryFromParts(d.year(), d.month(), d.day(), int(secOfDay / 3600), int(secOfDay / 60 % 60),
                                      int(secOfDay % 60));
    if (!r)
        raiseError(err::InvalidCall);
    return *r;
}

// Counts boundaries crossed instead of elapsed amounts. For "h", 10:59:59 to 11:00:00 gives 1, and
// for "yyyy", the last day of a year to the first of the next also gives 1. "w" and "ww" both
// divide days by 7, truncating toward zero.
qint64 dateDiff(const QString& interval, Date from, Date to)
{
    const QString iv = interval.toLower();
    if (iv == QLatin1String("s"))
        return absoluteSeconds(to) - absoluteSeconds(from);
    if (iv == QLatin1String("n"))
        return qint64(std::floor(absoluteSeconds(to) / 60.0)) - qint64(std::floor(absoluteSeconds(from) / 60.0));
    if (iv == QLatin1String("h"))
        return qint64(std::floor(absoluteSeconds(to) / 3600.0)) - qint64(std::floor(absoluteSeconds(from) / 3600.0));
    if (iv == QLatin1String("d") || iv == QLatin1String("y"))
        return from.toQDate().daysTo(to.toQDate());
    if (iv == QLatin1String("ww") || iv == QLatin1String("w"))
        return from.toQDate().daysTo(to.toQDate()) / 7;
    if (iv == QLatin1String("m"))
        return qint64(to.year() - from.year()) * 12 + (to.month() - from.month());
    if (iv == QLatin1String("q"))
        return qint64(to.year() - from.year()) * 4 + ((to.month() - 1) / 3 - (from.month() - 1) / 3);
    if (iv == QLatin1String("yyyy"))
        return to.year() - from.year();
    // raiseError always throws, so control never reaches the end of the function without a value.
    raiseError(err::InvalidCall);
}

// Years 0 to 29 become 2000 to 2029 and 30 to 99 become 1930 to 1999; other years pass through
// unchanged and are range-checked below.
Date dateSerial(int year, int month, int day)
{
    if (year >= 0 && year <= 29)
        year += 2000;
    else if (year >= 30 && year <= 99)
        year += 1900;
    // Carry the month into the year, then count the days from the 1st.
    int m0 = month - 1;
    // Floor division carries months into the year: month 13 gives the next year's January and
    // month 0 the previous December. Day overflow is left to addDays, so day 0 gives the last day
    // of the month before.
    int y = year + (m0 >= 0 ? m0 / 12 : -((-m0 + 11) / 12));
    m0 -= (y - year) * 12;
    const QDate first(y, m0 + 1, 1);
    const QDate d = first.addDays(day - 1);
    if (!first.isValid() || !d.isValid() || d.year() < 100 || d.year() > 9999)
        raiseError(err::InvalidCall);
    return Date::fromDate(d);
}

// Nothing is range-checked; 25 hours gives a serial above 1, that is a day past the epoch.
Date timeSerial(int hour, int minute, int second)
{
    const qint64 total = qint64(hour) * 3600 + qint64(minute) * 60 + second;
    return Date(double(total) / 86400.0);
}

// Rebuilds the time from hour, minute and second so that milliseconds are dropped; nowWithMs keeps
// them.
Date now()
{
    const QDateTime t = platform::clock::localNow();
    return Date::fromDateTime(QDateTime(t.date(), QTime(t.time().hour(), t.time().minute(), t.time().second())));
}

Date nowWithMs() { return Date::fromDateTime(platform::clock::localNow()); }

Date today() { return Date::fromDate(platform::clock::localNow().date()); }

// Seconds since local midnight, with milliseconds as the fraction.
double timer()
{
    return platform::clock::localNow().time().msecsSinceStartOfDay() / 1000.0;
}

// ---- rounding and conversion ------------------------------------------------

double roundHalfEven(double value)
{
    return std::nearbyint(value); // the default rounding mode is to nearest, ties to even
}

double roundHalfEven(double value, int digits)
{
    if (digits <= 0)
        return roundHalfEven(value);
    // Ties are decided on the scaled value: 0.125 with 2 digits scales to 12.5, rounds to 12 and
    // gives 0.12.
    const double scale = std::pow(10.0, digits);
    return roundHalfEven(value * scale) / scale;
}

double fix(double value) { return std::trunc(value); }

double intFloor(double value) { return std::floor(value); }

// Rounds before checking the range, so 32767.4 fits but 32767.5 rounds to the even 32768 and
// fails. Infinities fail the range test and NaN is caught first.
std::optional<qint16> toInt16(double value)
{
    if (std::isnan(value))
        return std::nullopt;
    const double r = roundHalfEven(value);
    if (r < -32768.0 || r > 32767.0)
        return std::nullopt;
    return qint16(r);
}

std::optional<qint32> toInt32(double value)
{
    if (std::isnan(value))
        return std::nullopt;
    const double r = roundHalfEven(value);
    if (r < -2147483648.0 || r > 2147483647.0)
        return std::nullopt;
    return qint32(r);
}

// cint and clng turn every nullopt from the checked conversion into an Overflow error, NaN
// included.
qint16 cint(double value)
{
    const auto v = toInt16(value);
    if (!v)
        raiseError(err::Overflow);
    return *v;
}

qint32 clng(double value)
{
    const auto v = toInt32(value);
    if (!v)
        raiseError(err::Overflow);
    return *v;
}

// Only finite values beyond float range raise; infinities and NaN pass through unchanged.
float csng(double value)
{
    if (std::isfinite(value) && std::fabs(value) > double(FLT_MAX))
        raiseError(err::Overflow);
    return float(value);
}

// The product is formed in 64 bits so that overflow can be detected before narrowing; mulInt does
// the same in 32 bits.
qint32 mulLong(qint32 a, qint32 b)
{
    const qint64 p = qint64(a) * qint64(b);
    if (p < std::numeric_limits<qint32>::min() || p > std::numeric_limits<qint32>::max())
        raiseError(err::Overflow);
    return qint32(p);
}

qint16 mulInt(qint16 a, qint16 b)
{
    const qint32 p = qint32(a) * qint32(b);
    if (p < -32768 || p > 32767)
        raiseError(err::Overflow);
    return qint16(p);
}

// ---- reading numbers --------------------------------------------------------

double val(const QString& text)
{
    // Spaces, tabs and newlines are removed anywhere in the text, so "1 2 3" reads as 123.
    QString s;
    s.reserve(text.size());
    for (QChar c : text)
        if (c != QLatin1Char(' ') && c != QLatin1Char('\t') && c != QLatin1Char('\n'))
            s.append(c);

    // An "&" followed by a letter other than H or O gives 0.
    if (s.size() >= 2 && s[0] == QLatin1Char('&')) {
        const QChar kind = s[1].toUpper();
        int base = kind == QLatin1Char('H') ? 16 : kind == QLatin1Char('O') ? 8 : 0;
        if (base == 0)
            return 0;
        int i = 2;
        quint64 v = 0;
        while (i < s.size()) {
            // Each character's value is taken as a hex digit; the test below stops at the first
            // character that is not a digit of the base, such as 8 in octal.
            const int d = QString(s[i]).toInt(nullptr, 16);
            const bool isDigit = s[i].isDigit() || (base == 16 && QStringLiteral("abcdefABCDEF").contains(s[i]));
            if (!isDigit || d >= base)
                break;
            v = v * quint64(base) + quint64(d);
            ++i;
        }
        // Up to 16 bits the value is a signed Integer, up to 32 bits a signed Long.
        if (v <= 0xFFFF)
            return double(qint16(quint16(v)));
        // "&HFFFF" gives -1 and "&H8000" gives -32768, "&H10000" gives 65536, "&HFFFFFFFF" gives
        // -1, and anything wider stays unsigned.
        if (v <= 0xFFFFFFFFull)
            return double(qint32(quint32(v)));
        return double(v);
    }

    // Reads an optional sign, ASCII digits and at most one point, stopping at the first other
    // character: "12abc" gives 12 and "1.2.3" gives 1.2. Text with no digit gives 0.
    int i = 0;
    QByteArray num;
    if (i < s.size() && (s[i] == QLatin1Char('+') || s[i] == QLatin1Char('-')))
        num.append(char(s[i++].unicode()));
    bool anyDigit = false;
    while (i < s.size() && s[i].isDigit() && s[i].unicode() < 128) {
        num.append(char(s[i++].unicode()));
        anyDigit = true;
    }
    if (i < s.size() && s[i] == QLatin1Char('.')) {
        num.append('.');
        ++i;
        while (i < s.size() && s[i].isDigit() && s[i].unicode() < 128) {
            num.append(char(s[i++].unicode()));
            anyDigit = true;
        }
    }
    if (!anyDigit)
        return 0;
    // E or D starts an exponent. One without digits is dropped, so "1E" gives 1 and "2D3" gives
    // 2000.
    if (i < s.size() && (s[i].toUpper() == QLatin1Char('E') || s[i].toUpper() == QLatin1Char('D'))) {
        int j = i + 1;
        QByteArray exp("e");
        if (j < s.size() && (s[j] == QLatin1Char('+') || s[j] == QLatin1Char('-')))
            exp.append(char(s[j++].unicode()));
        bool expDigit = false;
        while (j < s.size() && s[j].isDigit() && s[j].unicode() < 128) {
            exp.append(char(s[j++].unicode()));
            expDigit = true;
        }
        if (expDigit)
            num.append(exp);
    }
    return std::strtod(num.constData(), nullptr);
}

// The strict reader: after trimming, the whole text must be used up, and the locale's decimal and
// group separators apply.
std::optional<double> toNumber(const QString& text)
{
    const LocaleProfile& lp = LocaleProfile::current();
    const QString s = text.trimmed();
    if (s.isEmpty())
        return std::nullopt;
    // Hex and octal forms must parse and fit in 32 unsigned bits; val then applies the signed
    // reading, so "&HFFFF" gives -1.
    if (s.size() >= 3 && s[0] == QLatin1Char('&') && (s[1].toUpper() == QLatin1Char('H') || s[1].toUpper() == QLatin1Char('O'))) {
        bool ok = false;
        const qint64 v = s.mid(2).toLongLong(&ok, s[1].toUpper() == QLatin1Char('H') ? 16 : 8);
        if (!ok || v > 0xFFFFFFFFll)
            return std::nullopt;
        return val(s);
    }
    int i = 0;
    QByteArray num;
    // Blanks may follow the sign: "- 5" gives -5.
    if (s[i] == QLatin1Char('+') || s[i] == QLatin1Char('-')) {
        num.append(char(s[i].unicode()));
        ++i;
        while (i < s.size() && s[i] == QLatin1Char(' '))
            ++i;
    }
    bool anyDigit = false;
    bool seenDecimal = false;
    for (; i < s.size(); ++i) {
        const QChar c = s[i];
        if (c.isDigit() && c.unicode() < 128) {
            num.append(char(c.unicode()));
            anyDigit = true;
        } else if (!seenDecimal && c == lp.decimalSeparator) {
            num.append('.');
            seenDecimal = true;
        } else if (!seenDecimal && c == lp.groupSeparator && anyDigit) {
            // group separators are accepted between digits of the whole part
        } else {
            break;
        }
    }
    if (!anyDigit)
        return std::nullopt;
    // Unlike val, an exponent letter with no digits after it rejects the whole text.
    if (i < s.size() && (s[i].toUpper() == QLatin1Char('E') || s[i].toUpper() == QLatin1Char('D'))) {
        ++i;
        num.append('e');
        if (i < s.size() && (s[i] == QLatin1Char('+') || s[i] == QLatin1Char('-')))
            num.append(char(s[i++].unicode()));
        bool expDigit = false;
        while (i < s.size() && s[i].isDigit() && s[i].unicode() < 128) {
            num.append(char(s[i++].unicode()));
            expDigit = true;
        }
        if (!expDigit)
            return std::nullopt;
    }
    // Any character left unread makes the text non-numeric.
    if (i != s.size())
        return std::nullopt;
    const double v = std::strtod(num.constData(), nullptr);
    // Overflow such as "1E999" gives infinity, which is rejected.
    if (!std::isfinite(v))
        return std::nullopt;
    return v;
}

bool isNumeric(const QString& text) { return toNumber(text).has_value(); }

// Text that is not numeric raises TypeMismatch rather than giving 0 as val does.
double cdbl(const QString& text)
{
    const auto v = toNumber(text);
    if (!v)
        raiseError(err::TypeMismatch);
    return *v;
}

// ---- number to text ---------------------------------------------------------

namespace {

// printf's %g with the given precision, exponent written as E+dd.
QString generalText(double value, int precision)
{
    // Zero is special-cased, so -0.0 also yields "0".
    if (value == 0.0)
        return QStringLiteral("0");
    char buf[64];
    // With precision 15, 0.1 gives "0.1", 1e20 gives "1E+20" and 1.5e-7 gives "1.5E-07".
    std::snprintf(buf, sizeof buf, "%.*g", precision, value);
    QString s = QString::fromLatin1(buf);
    s.replace(QLatin1Char('e'), QLatin1Char('E'));
    return s;
}

} // namespace

// Keeps "." whatever the locale.
QString invariantNumber(double value) { return generalText(value, 15); }

QString cstr(double value)
{
    QString s = generalText(value, 15);
    // The locale's decimal separator replaces the point, which makes the text suitable for
    // toNumber to read back.
    s.replace(QLatin1Char('.'), LocaleProfile::current().decimalSeparator);
    return s;
}

QString cstrSingle(float value)
{
    // Seven significant digits make 0.1f show as "0.1" rather than its full binary expansion.
    QString s = generalText(double(value), 7);
    s.replace(QLatin1Char('.'), LocaleProfile::current().decimalSeparator);
    return s;
}

// Non-negative values get a leading space where a minus sign would go; -0.0 is not below 0, so it
// gives " 0".
QString str(double value)
{
    const QString s = generalText(value, 15);
    return value < 0 ? s : QLatin1Char(' ') + s;
}

} // namespace rln
