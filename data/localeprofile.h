#pragma once
// The user's date and number conventions, read once from the system locale
// (or put in place by a test): short-date order and pattern, separators,
// month and day names, the long time pattern and the AM/PM designators.
#include <QLocale>
#include <QString>
#include <QStringList>

namespace rln {

struct LocaleProfile {
    enum class DateOrder { MDY, DMY, YMD };

    QString name;               // e.g. "en_US"
    QString shortDatePattern;   // Windows style: "M/d/yyyy", "dd.MM.yyyy", "yyyy-MM-dd"
    QString longDatePattern;    // Windows style: "dddd, MMMM d, yyyy"
    QString longTimePattern;    // Windows style: "h:mm:ss tt", "HH:mm:ss"
    DateOrder order = DateOrder::MDY;
    QString dateSeparator;      // "/", ".", "-"
    QString timeSeparator;      // ":"
    QChar decimalSeparator = QLatin1Char('.');
    QChar groupSeparator = QLatin1Char(',');
    QStringList monthNames;     // 12, "January"
    QStringList monthAbbrevs;   // 12, "Jan"
    QStringList dayNames;       // 7, Sunday first
    QStringList dayAbbrevs;     // 7, Sunday first
    QString amDesignator;
    QString pmDesignator;

    bool monthFirst() const { return order == DateOrder::MDY; }
    bool dayFirst() const { return order == DateOrder::DMY; }
    bool yearFirst() const { return order == DateOrder::YMD; }

    static LocaleProfile fromLocale(const QLocale& locale);

    // The profile in force: the user's locale, unless setCurrent put another.
    static const LocaleProfile& current();
    static void setCurrent(const LocaleProfile& profile);
    // Forgets the cached profile; the next current() reads the user's locale again.
    static void reset();
    // Changes whenever the profile in force may have changed (setCurrent,
    // reset): a text made from the profile may be kept while it stays.
    static quint64 generation();
};

} // namespace rln
