#pragma once
// Lists of numbers in tests: compared within a tolerance, and written out
// for a failure message.
#include <QList>
#include <QString>
#include <QStringList>
#include <cmath>

namespace rln::test {

inline bool nearValues(const QList<double>& a, const QList<double>& b, double tolerance = 1e-4)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i)
        if (std::abs(a[i] - b[i]) > tolerance)
            return false;
    return true;
}

inline QString valuesText(const QList<double>& values)
{
    QStringList t;
    for (double v : values)
        t << QString::number(v);
    return t.join(QLatin1Char(' '));
}

} // namespace rln::test

// Fails the test, with both lists written out, when they differ by more than
// the tolerance (optional third argument).
#define RLN_COMPARE_VALUES(actual, expected, ...)                                                 \
    QVERIFY2(rln::test::nearValues((actual), (expected)__VA_OPT__(, ) __VA_ARGS__),               \
             qPrintable(rln::test::valuesText(actual) + QStringLiteral(" instead of ")            \
                        + rln::test::valuesText(expected)))
