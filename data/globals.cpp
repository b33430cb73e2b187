/*
 * Defines the data layer's program-wide state and its start values. The options and history
 * objects are held by function-local unique pointers and created on first use, and the pending
 * error is kept per thread. resetGlobals returns every one of these, and the other data-layer
 * modules' reported state, to where a fresh start leaves them.
 */
#include "data/globals.h"

#include "data/common.h"
#include "data/conversion.h"
#include "data/events.h"
#include "data/history.h"
#include "data/logfiles.h"
#include "data/logs.h"
#include "data/options.h"
#include "data/printer.h"
#include "data/recordfile.h"
#include "data/syslog.h"
#include "data/settingsstore.h"
#include "data/value.h"
#include "platform/winsock.h"

#include <memory>

namespace rln::data {

bool gDebug = false;
bool gDebugToFile = false;
qint32 gErrorBase = 0;
QString gLogDateFmt;
QString gDisplayDateFmt;
bool gShortDateMDY = false;
QString gProgramTitle = QStringLiteral("Rallion");
QString gHelpFile;
VendorInfo gVendorInfo;
qint32 gRegHive = 0;
QString gRegOptionsKey;
QString gRegSettingsKey;
thread_local PendingError gErr;

namespace {
std::unique_ptr<COptions>& optionsHolder()
{
    static std::unique_ptr<COptions> o;
    return o;
}
} // namespace

void takeError(const std::exception& e)
{
    // RuntimeError is tried before SocketError. Any other std::exception becomes err::InvalidCall,
    // with its what() text read in the local 8-bit encoding.
    if (const auto* re = dynamic_cast<const RuntimeError*>(&e))
        gErr.set(re->number(), re->description());
    else if (const auto* se = dynamic_cast<const platform::SocketError*>(&e))
        gErr.set(se->number(), se->description());
    else
        gErr.set(err::InvalidCall, QString::fromLocal8Bit(e.what()));
}

COptions& gOptions()
{
    auto& o = optionsHolder();
    // The holder is also left empty by resetOptions and resetGlobals, and the next call then
    // builds a fresh default object.
    if (!o)
        o = std::make_unique<COptions>();
    return *o;
}

void setOptions(const COptions& options)
{
    // Copy-assigns into the existing object, creating it first if needed, so references already
    // taken from gOptions() stay valid.
    gOptions() = options;
}

// Destroys the options object, so references from earlier gOptions() calls must not be used
// afterwards.
void resetOptions() { optionsHolder().reset(); }

namespace {
std::unique_ptr<colHistSettings>& historyHolder()
{
    static std::unique_ptr<colHistSettings> h;
    return h;
}
} // namespace

colHistSettings& gHistory()
{
    auto& h = historyHolder();
    if (!h)
        h = std::make_unique<colHistSettings>();
    return *h;
}

void resetGlobals()
{
    // The trace file is closed before the tracing flags are cleared.
    closeTraceFile();
    gDebug = false;
    gDebugToFile = false;
    gErrorBase = 0;
    gLogDateFmt.clear();
    gDisplayDateFmt.clear();
    gShortDateMDY = false;
    gProgramTitle = QStringLiteral("Rallion");
    gHelpFile.clear();
    gVendorInfo = VendorInfo{};
    gRegHive = 0;
    gRegOptionsKey.clear();
    gRegSettingsKey.clear();
    // gErr is thread_local, so only the calling thread's pending error is cleared.
    gErr.clear();
    resetOptions();
    historyHolder().reset();
    resetStoreReports();
    forget_log_format_report();
    forgetLogWriteFailures();
    forget_unread_files();
    resetSyslog();
    setPrinter(nullptr);
    setServiceFunctionTable(false);
}

} // namespace rln::data
