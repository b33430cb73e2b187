#pragma once
// The value semantics the whole system is built on: the Date type (days since
// 30 December 1899, the time of day as the fraction), halves-to-even rounding,
// 16- and 32-bit conversions that report overflow, run-time errors with a
// number and a description, and reading numbers from text.
#include <QDateTime>
#include <QString>
#include <cstdint>
#include <exception>
#include <optional>

namespace rln {

// Run-time error numbers used across the code.
namespace err {
constexpr qint32 InvalidCall = 5;
constexpr qint32 Overflow = 6;
constexpr qint32 SubscriptOutOfRange = 9;
constexpr qint32 DivisionByZero = 11;
constexpr qint32 TypeMismatch = 13;
constexpr qint32 BadFileName = 52;
constexpr qint32 FileNotFound = 53;
constexpr qint32 FileAlreadyOpen = 55;
constexpr qint32 DeviceIOError = 57;
constexpr qint32 DiskFull = 61;
constexpr qint32 InputPastEnd = 62;
constexpr qint32 PermissionDenied = 70;
constexpr qint32 PathFileAccess = 75;
constexpr qint32 PathNotFound = 76;
constexpr qint32 ObjectNotSet = 91;
constexpr qint32 KeyAlreadyUsed = 457;
}

// A run-time error: what an error handler catches and reports.
class RuntimeError : public std::exception {
public:
    RuntimeError(qint32 number, QString description);
    qint32 number() const { return m_number; }
    const QString& description() const { return m_description; }
    const char* what() const noexcept override { return m_what.constData(); }

private:
    qint32 m_number;
    QString m_description;
    QByteArray m_what;
};

// The standard description of an error number ("Overflow", "Type mismatch", ...).
QString errorDescription(qint32 number);
[[noreturn]] void raiseError(qint32 number, const QString& description = QString());

// A date and time: days since 1899-12-30 00:00, the time of day as the
// fraction. Before that day the whole part counts back and the fraction still
// counts forward from midnight (-1.25 is 1899-12-29 06:00). Local time unless
// a field says UTC. Date - Date is a number of days.
class Date {
public:
    constexpr Date() = default;
    constexpr explicit Date(double serial) : m_serial(serial) {}

    constexpr double serial() const { return m_serial; }
    constexpr bool isZero() const { return m_serial == 0.0; }

    // Builds a date from its parts; out-of-range parts raise a run-time error
    // (the range is the years 100 to 9999).
    static Date fromParts(int year, int month, int day, int hour = 0, int minute = 0, int second = 0);
    static std::optional<Date> tryFromParts(int year, int month, int day, int hour = 0, int minute = 0, int second = 0,
                                            int msec = 0);
    // The wall-clock date and time of a QDateTime, milliseconds kept in the fraction.
    static Date fromDateTime(const QDateTime& dt);
    static Date fromDate(const QDate& d);
    static Date fromTime(const QTime& t);

    // Parts, rounded to the nearest whole second as the time of day is read.
    int year() const;
    int month() const;
    int day() const;
    int hour() const;
    int minute() const;
    int second() const;
    // 1 = Sunday ... 7 = Saturday.
    int weekday() const;
    // The milliseconds of the fraction (0..999), not rounded to the second.
    int millisecond() const;

    Date datePart() const;   // the day, time 00:00
    Date timePart() const;   // the time of day on the zero date
    QDate toQDate() const;
    QTime toQTime() const;                 // to the whole second
    QTime toQTimeWithMs() const;           // milliseconds kept
    QDateTime toDateTime() const;          // local time, to the whole second
    QDateTime toDateTimeWithMs() const;    // local time, milliseconds kept
    bool isValidRange() const;

    friend constexpr bool operator==(Date a, Date b) { return a.m_serial == b.m_serial; }
    friend constexpr auto operator<=>(Date a, Date b) { return a.m_serial <=> b.m_serial; }
    friend constexpr double operator-(Date a, Date b) { return a.m_serial - b.m_serial; }
    friend constexpr Date operator+(Date a, double days) { return Date(a.m_serial + days); }
    friend constexpr Date operator-(Date a, double days) { return Date(a.m_serial - days); }

private:
    struct Split {
        qint64 dayNumber;   // days since 1899-12-30
        qint64 msOfDay;     // 0 .. 86399999
    };
    Split split(bool roundToSecond) const;
    double m_serial = 0.0;
};

// Date arithmetic in named intervals: "yyyy", "q", "m", "y", "d", "w", "ww", "h", "n", "s".
Date dateAdd(const QString& interval, double number, Date date);
// Counts interval boundaries crossed between two dates ("d", "h", "n", "s", "m", "yyyy", "ww").
qint64 dateDiff(const QString& interval, Date from, Date to);
// Date of year, month and day with carrying of out-of-range months and days.
Date dateSerial(int year, int month, int day);
Date timeSerial(int hour, int minute, int second);

// The local date and time now, from the platform clock, to the whole second
// (Now), with milliseconds (nowWithMs), and seconds since midnight (Timer).
Date now();
Date nowWithMs();
Date today();
double timer();

// Rounding and conversion.
double roundHalfEven(double value);
double roundHalfEven(double value, int digits);
double fix(double value);      // toward zero
double intFloor(double value); // toward minus infinity
std::optional<qint16> toInt16(double value);   // halves to even, nullopt on overflow
std::optional<qint32> toInt32(double value);
qint16 cint(double value);     // raises Overflow
qint32 clng(double value);     // raises Overflow
float csng(double value);      // raises Overflow when out of the single range
// A 32-bit product or sum that raises Overflow instead of wrapping.
qint32 mulLong(qint32 a, qint32 b);
qint16 mulInt(qint16 a, qint16 b);

// Reading numbers from text.
// The number that a text starts with: blanks skipped, digits with a period and
// an exponent, or &H / &O prefixed; 0 when there is none.
double val(const QString& text);
// True when the text converts to a number in the user's locale: blanks around,
// a sign, the locale's decimal and group separators and an exponent are taken.
bool isNumeric(const QString& text);
std::optional<double> toNumber(const QString& text);
double cdbl(const QString& text);  // raises TypeMismatch

// Number to text.
QString cstr(double value);        // locale decimal separator, up to 15 significant digits
QString cstrSingle(float value);   // up to 7 significant digits
QString str(double value);         // "." decimal, a leading blank when not negative
QString invariantNumber(double value); // "." decimal, no leading blank (record files)

} // namespace rln
