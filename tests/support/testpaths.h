#pragma once
// Files and programs a test takes from the source and build folders. ctest
// hands their paths over in the environment (tests/CMakeLists.txt): no path
// is compiled in, so an object is the same in every clone of the repository
// and a compiler cache shared by the clones serves it.
#include <QByteArray>
#include <QString>
#include <QtGlobal>

namespace rln::test {

// The path ctest gave in the variable name; a test run without it stops.
inline QString givenPath(const char* name)
{
    const QByteArray value = qgetenv(name);
    if (value.isEmpty())
        qFatal("%s is not set: run the test through ctest", name);
    return QString::fromLocal8Bit(value);
}

// A file of the tests' source folder, by its path below that folder.
inline QString testDataPath(const QString& relative)
{
    return givenPath("RLN_TEST_DATA_DIR") + QLatin1Char('/') + relative;
}

} // namespace rln::test
