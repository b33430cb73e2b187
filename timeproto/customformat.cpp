#include "timeproto/customformat.h"

#include "data/common.h"
#include "data/dateparse.h"
#include "data/format.h"
#include "data/globals.h"
#include "data/localeprofile.h"
#include "data/value.h"

#include <QStringList>

namespace rln {

namespace {


struct Form {
    const char* text;
    int width;    // characters of the reply; 0 for a run token
    int length;   // characters of the format
};

// The forms of a token, tried in this order against the whole rest of the
// format element; an empty list ends in the run form of its first character.
struct TokenForms {
    char first;
    bool runFallback;   // without a match: a run token (true) or a bad format
    int count;
    Form forms[3];
};

const TokenForms* formsOf(QChar c)
{
    static const TokenForms table[] = {
        {'d', true, 3, {{"dddd", 0, 4}, {"ddd", 3, 3}, {"dd", 2, 2}}},
        {'m', true, 3, {{"mmmm", 0, 4}, {"mmm", 3, 3}, {"mm", 2, 2}}},
        {'y', true, 2, {{"yyyy", 4, 4}, {"yy", 2, 2}}},
        {'h', true, 0, {}},
        {'H', false, 1, {{"Hh", 2, 2}}},
        {'N', true, 1, {{"Nn", 2, 2}}},
        {'S', true, 1, {{"Ss", 2, 2}}},
        {'A', false, 3, {{"AM/PM", 2, 5}, {"AMPM", 2, 4}, {"A/P", 1, 3}}},
        {'a', false, 2, {{"am/pm", 2, 5}, {"a/p", 1, 3}}},
    };
    for (const TokenForms& t : table)
        if (QLatin1Char(t.first) == c)
            return &t;
    return nullptr;
}

struct Fields {
    QString month, day, year, hour, minute, second, marker;
};

void store(Fields& f, const QString& token, const QString& value)
{
    static const QStringList months = {QStringLiteral("m"), QStringLiteral("mm"), QStringLiteral("mmm"), QStringLiteral("mmmm")};
    static const QStringList markers = {QStringLiteral("AM/PM"), QStringLiteral("AMPM"), QStringLiteral("A/P"),
                                        QStringLiteral("am/pm"), QStringLiteral("a/p")};
    if (months.contains(token))
        f.month = value;
    else if (token == QLatin1String("d") || token == QLatin1String("dd"))
        f.day = value;
    else if (token == QLatin1String("yy") || token == QLatin1String("yyyy"))
        f.year = value;
    else if (token == QLatin1String("h") || token == QLatin1String("Hh"))
        f.hour = value;
    else if (token == QLatin1String("N") || token == QLatin1String("Nn"))
        f.minute = value;
    else if (token == QLatin1String("S") || token == QLatin1String("Ss"))
        f.second = value;
    else if (markers.contains(token))
        f.marker = value;
}

// A numeric date in the order the user's locale reads dates, so that the
// text is read back as the same day whatever that order is.
QString numericDate(const Fields& f)
{
    const QString s = QStringLiteral("/");
    switch (LocaleProfile::current().order) {
    case LocaleProfile::DateOrder::DMY: return f.day + s + f.month + s + f.year;
    case LocaleProfile::DateOrder::YMD: return f.year + s + f.month + s + f.day;
    case LocaleProfile::DateOrder::MDY: break;
    }
    return f.month + s + f.day + s + f.year;
}

} // namespace

bool is_format_char(QChar c)
{
    switch (c.unicode()) {
    case 'd': case 'm': case 'y': case 'h': case 'H': case 'N': case 'S': case 'A': case 'a': return true;
    default: return false;
    }
}

qint16 find_format_delimiter(const QString& formatRest)
{
    for (int i = 1; i < formatRest.size(); ++i)
        if (!is_format_char(formatRest[i]))
            return qint16(qMin(i + 1, 32767));
    return 0;
}

bool get_format_chunk(QString& R, QString& F, QString& value, QString& token)
{
    value.clear();
    token.clear();
    const QChar c = F.isEmpty() ? QChar() : F[0];

    if (c == QLatin1Char('\\')) {
        R.remove(0, 1);
        F.remove(0, 2);
        return !R.isEmpty();
    }
    if (F.isEmpty() || !is_format_char(c)) {
        R.remove(0, 1);
        F.remove(0, 1);
        return !R.isEmpty();
    }

    const TokenForms* forms = formsOf(c);
    const Form* chosen = nullptr;
    for (int i = 0; i < forms->count; ++i) {
        const Form& form = forms->forms[i];
        if (F.contains(QLatin1String(form.text), Qt::CaseInsensitive)) {
            chosen = &form;
            break;
        }
    }
    if (!chosen && !forms->runFallback) {
        trace(QStringLiteral("Bad format string:_") + F + QLatin1Char('_'));
        return false;
    }

    if (chosen && chosen->width > 0) {
        const int w = chosen->width;
        if (R.size() == w) {
            value = R;
            token = F;
            R.clear();
            F.clear();
            return false;
        }
        value = R.left(w);
        token = F.left(chosen->length);
        R.remove(0, w);
        F.remove(0, chosen->length);
        return !R.isEmpty();
    }

    // A run token: the reply up to the next literal of the format element.
    const int p = find_format_delimiter(F);
    if (p == 0) {
        value = R;
        token = F;
        R.clear();
        F.clear();
        return false;
    }
    const QChar delimiter = F[p - 1];
    const int q = R.indexOf(delimiter, 0, Qt::CaseInsensitive) + 1;
    if (q < 2)
        return false;
    value = R.left(q - 1);
    token = F.left(p - 1);
    R = R.mid(q);
    F = F.mid(p);
    return !R.isEmpty();
}

bool Custom_parse_string(const QString& reply, const QString& format, QString& dateText, QString& timeText)
{
    trace(QStringLiteral("---Custom_parse_string -------"));
    trace(QStringLiteral("   Server String:_") + reply + QStringLiteral("_  Format:_") + format + QLatin1Char('_'));

    const QStringList replyElements = reply.split(QLatin1Char(' '));
    const QStringList formatElements = format.split(QLatin1Char(' '));
    if (replyElements.size() != formatElements.size()) {
        trace(QStringLiteral("Error: Format String and Server String differ in number of elements."));
        dateText.clear();
        timeText.clear();
        return false;
    }

    Fields f;
    for (int i = 0; i < replyElements.size(); ++i) {
        QString R = replyElements[i];
        QString F = formatElements[i];
        if (R.isEmpty())
            continue;
        bool more = true;
        while (more) {
            QString value, token;
            more = get_format_chunk(R, F, value, token);
            if (data::gDebug) {
                debug_log(QStringLiteral("Returned Chunk:_") + value + QStringLiteral("_ Format: _") + token + QLatin1Char('_'));
                debug_log(QStringLiteral("Remaining Chunk:_") + R + QStringLiteral("_ Format: _") + F + QLatin1Char('_'));
            }
            if (!value.isEmpty())
                store(f, token, value);
        }
    }

    const Date now = today();
    if (f.month.isEmpty())
        f.month = formatDate(now, QStringLiteral("mmm"));
    if (f.day.isEmpty())
        f.day = QString::number(now.day());
    if (f.year.isEmpty())
        f.year = QString::number(now.year());

    const bool namedMonth = f.month.size() >= 3;
    const QString datePart = namedMonth ? f.month + QLatin1Char(' ') + f.day + QStringLiteral(", ") + f.year : numericDate(f);
    const QString timePart = f.hour + QLatin1Char(':') + f.minute + QLatin1Char(':') + f.second + QLatin1Char(' ') + f.marker;
    const QString full = datePart + QLatin1Char(' ') + timePart;

    const auto parsed = parseDate(full);
    // The hour, minute and second must all be there: a date alone is no time.
    if (parsed && !f.hour.isEmpty() && !f.minute.isEmpty() && !f.second.isEmpty()) {
        dateText = datePart;
        timeText = timePart;
        trace(QStringLiteral("Custom_parse_string: date OK: ") + generalDate(*parsed));
        return true;
    }
    dateText.clear();
    timeText.clear();
    trace(QStringLiteral("Custom_parse_string: Failed date conversion: ") + full);
    return false;
}

} // namespace rln
