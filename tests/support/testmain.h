#pragma once
// The start of every test program: it refuses to run without a simulated
// clock, points every settings and program folder at a fresh temporary
// folder, and runs the test class.
#include <QCoreApplication>
#include <QDateTime>
#include <QString>
#include <QTest>

namespace rln::test {

// Checks RALLION_SIMCLOCK, clears its file and redirects HOME, XDG_CONFIG_HOME,
// XDG_RUNTIME_DIR and RALLION_HOME to a temporary folder. Returns false (and
// says why) when the test must not run.
bool prepareEnvironment();
// The temporary root of this test run, and the program folder inside it.
QString tempRoot();
QString programHome();
// Resets the globals of the data layer and the engine, the locale, the tick
// offset and virtual time (off).
void resetState();
// The clock stands still at this local time (virtual time on the simulated
// clock), and dates read and print as the locale has them. False when the
// clock could not be set.
bool freezeLocalTime(const QDateTime& local, const QString& localeName = QStringLiteral("en_US"));

template <typename TestClass, typename App = QCoreApplication>
int runTests(int argc, char** argv)
{
    if (!prepareEnvironment())
        return 1;
    App app(argc, argv);
    TestClass tc;
    return QTest::qExec(&tc, argc, argv);
}

} // namespace rln::test

#define RLN_TEST_MAIN(TestClass)                                        \
    int main(int argc, char** argv) { return rln::test::runTests<TestClass>(argc, argv); }
