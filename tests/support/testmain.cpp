#include "support/testmain.h"

#include "data/globals.h"
#include "data/localeprofile.h"
#include "data/ntevent.h"
#include "data/inputbox.h"
#include "data/prompt.h"
#include "engine/globals.h"
#include "platform/clock.h"
#include "timeproto/enginehost.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>
#include <memory>

namespace rln::test {

namespace {
std::unique_ptr<QTemporaryDir>& tempDir()
{
    static std::unique_ptr<QTemporaryDir> d;
    return d;
}
} // namespace

bool prepareEnvironment()
{
    const QByteArray sim = qgetenv("RALLION_SIMCLOCK");
    if (sim.isEmpty()) {
        std::fprintf(stderr, "RALLION_SIMCLOCK is not set: tests run only on a simulated clock (run them with ctest).\n");
        return false;
    }
    QFile::remove(QString::fromLocal8Bit(sim));
    tempDir() = std::make_unique<QTemporaryDir>();
    if (!tempDir()->isValid()) {
        std::fprintf(stderr, "cannot create a temporary folder\n");
        return false;
    }
    const QString root = tempDir()->path();
    for (const char* sub : {"home", "config", "runtime", "program"})
        QDir(root).mkpath(QString::fromLatin1(sub));
    QFile::setPermissions(root + QStringLiteral("/runtime"), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    qputenv("HOME", QFile::encodeName(root + QStringLiteral("/home")));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(root + QStringLiteral("/config")));
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(root + QStringLiteral("/runtime")));
    qputenv("RALLION_HOME", QFile::encodeName(root + QStringLiteral("/program")));
    // Function dialogs ping their client when they open: never off this machine.
    qputenv("RALLION_ICMP_LOOPBACK_ONLY", "1");
    // As root the runtime folder would be /run/rallion: keep it in the test's folder.
    qputenv("RALLION_RUNTIME_DIR", QFile::encodeName(root + QStringLiteral("/runtime/rallion")));
    return true;
}

QString tempRoot() { return tempDir() ? tempDir()->path() : QString(); }

QString programHome() { return tempRoot() + QStringLiteral("/program"); }

void resetState()
{
    platform::clock::setVirtualTime(false);
    data::resetGlobals();
    engine::resetGlobals();
    timeproto::resetGlobals();
    platform::clearUserLocaleForTest();
    platform::clock::setTickOffsetForTest(0);
    QFile::remove(platform::clock::simulatedClockFile());
    LocaleProfile::reset();
    setMessagePresenter(nullptr);
    setInputPresenter(nullptr);
    setEventLogBackend(nullptr);
}

bool freezeLocalTime(const QDateTime& local, const QString& localeName)
{
    platform::clock::setVirtualTime(true);
    platform::setUserLocaleForTest(QLocale(localeName));
    LocaleProfile::reset();
    return platform::clock::setUtc(local.toUTC());
}

} // namespace rln::test
