#include "data/localeprofile.h"

#include "platform/clock.h"

#include <optional>

namespace rln {

namespace {

std::optional<LocaleProfile>& cached()
{
    static std::optional<LocaleProfile> p;
    return p;
}

// Qt's pattern letters to the Windows style used throughout: a lone "yy"
// becomes "yyyy" (the Windows short dates carry the century), the AM/PM
// marker becomes "tt", and the hour letter says 12 or 24 hours.
QString windowsDatePattern(const QString& qtPattern)
{
    QString out;
    for (int i = 0; i < qtPattern.size();) {
        const QChar c = qtPattern[i];
        int n = 1;
        while (i + n < qtPattern.size() && qtPattern[i + n] == c)
            ++n;
        if (c == QLatin1Char('y') && n == 2)
            out += QStringLiteral("yyyy");
        else if (c == QLatin1Char('\''))
            out += QString(n, c);
        else
            out += QString(n, c);
        i += n;
    }
    return out;
}

QString windowsTimePattern(QString qtPattern)
{
    // Newer locale data puts narrow or no-break spaces before the AM/PM marker.
    qtPattern.replace(QChar(0x202F), QLatin1Char(' ')).replace(QChar(0x00A0), QLatin1Char(' '));
    const bool twelveHour = qtPattern.contains(QLatin1String("AP"), Qt::CaseInsensitive)
        || qtPattern.contains(QLatin1Char('a')) || qtPattern.contains(QLatin1Char('A'));
    QString out;
    for (int i = 0; i < qtPattern.size();) {
        const QChar c = qtPattern[i];
        int n = 1;
        while (i + n < qtPattern.size() && qtPattern[i + n] == c)
            ++n;
        if (c == QLatin1Char('t')) {
            // time-zone name: not part of a Windows time pattern
        } else if (c == QLatin1Char('A') || c == QLatin1Char('a')) {
            if (i + 1 < qtPattern.size() && (qtPattern[i + 1] == QLatin1Char('P') || qtPattern[i + 1] == QLatin1Char('p'))) {
                out += QStringLiteral("tt");
                n = 2;
            } else {
                out += QStringLiteral("tt");
            }
        } else if (c == QLatin1Char('h') || c == QLatin1Char('H')) {
            out += QString(n, twelveHour ? QLatin1Char('h') : QLatin1Char('H'));
        } else {
            out += QString(n, c);
        }
        i += n;
    }
    // The zone is left out, with the brackets some locales put around it.
    out.remove(QStringLiteral("()"));
    return out.simplified();
}

QString stripDot(QString s)
{
    if (s.endsWith(QLatin1Char('.')))
        s.chop(1);
    return s;
}

} // namespace

LocaleProfile LocaleProfile::fromLocale(const QLocale& locale)
{
    LocaleProfile p;
    p.name = locale.name();
    p.shortDatePattern = windowsDatePattern(locale.dateFormat(QLocale::ShortFormat));
    p.longDatePattern = locale.dateFormat(QLocale::LongFormat);
    p.longTimePattern = windowsTimePattern(locale.timeFormat(QLocale::LongFormat));

    // Order of day, month and year as they first appear in the short pattern.
    const QString sp = p.shortDatePattern;
    const int iy = sp.indexOf(QLatin1Char('y'), 0, Qt::CaseInsensitive);
    const int im = sp.indexOf(QLatin1Char('M'));
    const int id = sp.indexOf(QLatin1Char('d'), 0, Qt::CaseInsensitive);
    if (iy >= 0 && (im < 0 || iy < im) && (id < 0 || iy < id))
        p.order = DateOrder::YMD;
    else if (id >= 0 && im >= 0 && id < im)
        p.order = DateOrder::DMY;
    else
        p.order = DateOrder::MDY;

    // The date separator: the first character of the pattern that is no letter.
    p.dateSeparator = QStringLiteral("/");
    for (QChar c : sp) {
        if (!c.isLetter() && c != QLatin1Char('\'')) {
            p.dateSeparator = QString(c);
            break;
        }
    }
    p.timeSeparator = QStringLiteral(":");
    for (QChar c : p.longTimePattern) {
        if (!c.isLetter() && c != QLatin1Char(' ') && c != QLatin1Char('\'')) {
            p.timeSeparator = QString(c);
            break;
        }
    }
    p.decimalSeparator = locale.decimalPoint().isEmpty() ? QLatin1Char('.') : locale.decimalPoint().at(0);
    p.groupSeparator = locale.groupSeparator().isEmpty() ? QLatin1Char(',') : locale.groupSeparator().at(0);
    for (int m = 1; m <= 12; ++m) {
        p.monthNames << locale.monthName(m, QLocale::LongFormat);
        p.monthAbbrevs << stripDot(locale.monthName(m, QLocale::ShortFormat));
    }
    for (int d = 0; d < 7; ++d) {
        const int qtDay = d == 0 ? 7 : d; // Sunday first
        p.dayNames << locale.dayName(qtDay, QLocale::LongFormat);
        p.dayAbbrevs << stripDot(locale.dayName(qtDay, QLocale::ShortFormat));
    }
    p.amDesignator = locale.amText();
    p.pmDesignator = locale.pmText();
    return p;
}

const LocaleProfile& LocaleProfile::current()
{
    if (!cached())
        cached() = fromLocale(platform::userLocale());
    return *cached();
}

namespace {
quint64 g_generation = 0;
} // namespace

void LocaleProfile::setCurrent(const LocaleProfile& profile)
{
    cached() = profile;
    ++g_generation;
}

void LocaleProfile::reset()
{
    cached().reset();
    ++g_generation;
}

quint64 LocaleProfile::generation() { return g_generation; }

} // namespace rln
