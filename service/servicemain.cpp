#include "service/servicemain.h"

#include "data/common.h"
#include "data/conversion.h"
#include "data/filetools.h"
#include "data/firstrun.h"
#include "data/globals.h"
#include "data/logonstart.h"
#include "data/ntevent.h"
#include "data/options.h"
#include "data/registry.h"
#include "data/settingsstore.h"
#include "mail/mailsettings.h"
#include "mail/outbox.h"
#include "platform/folders.h"
#include "platform/service.h"
#include "service/listenersettings.h"

#include <QFileInfo>

namespace rln::service {

namespace {

frmMainVTSynSrvc* g_form = nullptr;
std::function<void(int)> g_end;


// The first-run defaults of the service: those of every program, in the
// Manual mode.
COptions firstRunDefaults()
{
    const COptions kept = data::gOptions();
    data::gOptions() = COptions{};
    data::gOptions().setSettingMode(2);
    init_option_defaults();
    COptions defaults = data::gOptions();
    data::gOptions() = kept;
    return defaults;
}

QString propertyOf(const QString& valueName)
{
    return valueName == QLatin1String("ServerName") ? QStringLiteral("Servername") : valueName;
}

// The shared store may be used: it does not exist yet, or only its owner
// (or root) may write it. The settings store reports a refusal itself.
bool sharedStoreTrusted() { return storeFileTrusted(settingsFilePath(kServiceName)); }

// The first-run file gives options (file paths among them) and the consoles
// that may set this computer's clock, to a program that runs with
// privileges: it must pass the shared store's rule.
bool firstRunFileTrusted(const QString& path)
{
    QString why;
    if (storeFileTrusted(path, &why))
        return true;
    const QString text = QStringLiteral("First-run file ") + path + QStringLiteral(" refused: ") + why
        + QStringLiteral(". Other users may write it, so none of its settings are taken.");
    trace(text);
    WriteNTEvent(text, ntevent::Warning, 1);
    return false;
}

// A failure at the start that the trace may not keep (the disk that refused
// the save holds the trace too): it goes to standard error and the system
// log as well.
void reportStartProblem(const QString& text)
{
    trace(text);
    tellSystemLogAndStandardError(text, ntevent::Error);
}

} // namespace

QString versionText()
{
    return QStringLiteral("%1.%2.%3").arg(RLN_VERSION_MAJOR).arg(RLN_VERSION_MINOR).arg(RLN_VERSION_PATCH);
}

std::optional<Role> roleFromText(const QString& text, bool missing)
{
    if (missing || text.isEmpty() || text == QLatin1String("engine"))
        return Role::Engine;
    if (text == QLatin1String("module"))
        return Role::Module;
    if (text == QLatin1String("timeserver"))
        return Role::TimeServer;
    trace(QStringLiteral("unknown module type: ") + text);
    return std::nullopt;
}

std::optional<Role> read_service_role(QString* text)
{
    QString value;
    const bool found = QueryValue(data::gRegSettingsKey, data::gRegHive, QStringLiteral("ServiceRole"), value);
    if (text)
        *text = value;
    return roleFromText(value, !found);
}

const QStringList& serviceOptionNames()
{
    static const QStringList names = QStringLiteral(
        "SettingMode SetOnceExit NISTServer LocalPort LocalHost ServerFormat ClientFormat ServerName ServerType ServerPort "
        "ServerTZDiff ServerCustomFormat ServerConn TimedInterval SyncNextTime LoggingOn LoggingFileName LoggingMode "
        "LoggingMaxSecOn LoggingActionFile LoggingEvntFileName LoggingNTEvntOn LoggingFileOn LoggingEvntOn "
        "LoggingSyncStartOn LoggingSyncDoneOn LoggingConnFailOn LoggingCliEvntOn LoggingMaxSec SyncWarningInterval "
        "SyncWarning SyncWarnEmail EmailOptions LoggingSyslogServ LoggingSyslogOn GraphOn GraphDriftOn GraphDifferenceOn "
        "SyncDataPoints GraphHistOn GraphHistIgnore0 AutoDesiredAccuracy AutoUncertainty AutoPrevAccuracy "
        "AutoPrevSyncTime AutoPrevDifference DisplayCliSaveActives DisplayCliValidate DisplayCliDelInactives "
        "DisplayTips DisplayNISTTime SetMaxThreshold SetMinThreshold SetMinThresholdDrift ControlMode ControlFunction "
        "ClientStart ClientKeyType DomainName TCPPort ControlFuncArgs ScheduleFileName ClientFileName")
                                          .split(QLatin1Char(' '));
    return names;
}

QString read_option_key(const QString& name, bool* found)
{
    QString text;
    if (QueryValue(data::gRegOptionsKey, data::gRegHive, name, text)) {
        trace(QStringLiteral("Option Key: ") + name + QStringLiteral(", Value: ") + text);
        if (found)
            *found = true;
        return text;
    }
    trace(QStringLiteral("ERROR Option Key:_") + name + QStringLiteral("_ NOT FOUND!"));
    if (found)
        *found = false;
    // A value the store lacks takes its option's default; the text "1" would
    // turn it into a port 1, an interval of one second or a switch on.
    static const COptions defaults = firstRunDefaults();
    const QString property = propertyOf(name);
    return COptions::hasProperty(property) ? optionText(defaults.value(property)) : QString();
}

bool Registry_Get(COptions& options, const QString& appTitle)
{
    // Empty only when it holds no option at all: a store that lacks one value
    // still holds the console's options, which must not be overwritten.
    bool holdsOptions = false;
    for (const auto& [name, value] : GetAllSettings(kServiceName, QStringLiteral("Options")))
        if (name != QLatin1String("Changed"))
            holdsOptions = true;
    if (!holdsOptions) {
        trace(QStringLiteral("RegistryGet: All settings are empty."));
        return false;
    }
    trace(QStringLiteral("Start Registry_Get:"));
    for (const QString& name : serviceOptionNames()) {
        try {
            const QString text = read_option_key(name);
            options.setValue(propertyOf(name), OptionValue(text));
        } catch (const std::exception& e) {
            data::takeError(e);
            trace(QStringLiteral("Registry_Get:  Error in getting settings."));
            data::gErr.clear();
        }
    }
    options.setSystemStartup(GetStartupRegistrySetting(appTitle));
    return true;
}

frmMainVTSynSrvc* Main(const QStringList& words)
{
    // 1. Names.
    data::gProgramTitle = kServiceTitle;
    data::gHelpFile = platform::besideProgram(QStringLiteral("VTSyn.hlp"));
    setServiceFunctionTable(true);

    // 2. Command-line words: the first four count, compared exactly.
    const QStringList args = get_command_args(4, words.join(QLatin1Char(' ')));
    const bool once = args.mid(1).contains(QStringLiteral("once"));
    // The service's lock before any file of the service is read or written
    // (the trace that "debug" opens is the first): a second start while one
    // runs is refused here, and its refusal is all it leaves. The word
    // "once" runs apart from the service and takes no lock.
    if (!once) {
        QString why;
        if (!platform::service::takeServiceLock(kServiceTitle, &why)) {
            tellSystemLogAndStandardError(kServiceTitle + QStringLiteral(" cannot start: ") + why, ntevent::Error);
            endProgram(1);
            return nullptr;
        }
    }
    for (int i = 1; i < args.size(); ++i) {
        const QString& w = args[i];
        if (w == QLatin1String("once")) {
            // Taken above.
        } else if (w == QLatin1String("screen")) {
            data::gDebug = true;
            data::gDebugToFile = false;
        } else if (w == QLatin1String("debug")) {
            data::gDebug = true;
            data::gDebugToFile = openTraceFile(platform::besideProgram(QStringLiteral("DebugFile.txt")));
        }
        // "removereg" and "background" are accepted and do nothing; other words are ignored.
    }

    // 3., 4.
    if (data::gDebug)
        debug_log(QString());
    data::gVendorInfo.EXEName = kServiceTitle;
    trace(kServiceTitle + QStringLiteral(" Version ") + versionText());
    // The engine's warnings go out through the mail sender (no window here).
    mail::installWarningMailer();

    // 5. Store, role, options, first run.
    Role role = Role::Engine;
    if (!once) {
        set_shared_store_keys();
        // The store holds the role and what the role serves with: without
        // it a module would come up as the engine, on other ports.
        if (QString why; storeFileTooLarge(settingsFilePath(kServiceName), &why)) {
            reportStartProblem(kServiceTitle + QStringLiteral(" does not start: its shared store ")
                               + settingsFilePath(kServiceName) + QLatin1Char(' ') + why
                               + QStringLiteral(", so its role and settings cannot be read. Make the file smaller,"
                                                " then start the service again."));
            platform::service::releaseServiceLock(kServiceTitle);
            endProgram(1);
            return nullptr;
        }
        // A word it does not know may be a mistyped "module" or "timeserver":
        // run as the engine instead, a client computer would run the
        // console's setting modes and answer no console.
        QString roleText;
        const std::optional<Role> known = read_service_role(&roleText);
        if (!known) {
            reportStartProblem(kServiceTitle + QStringLiteral(" does not start: ServiceRole \"") + roleText
                               + QStringLiteral("\" in the section Settings of its shared store ")
                               + settingsFilePath(kServiceName) + QStringLiteral(" is no role. The roles are ")
                               + kServiceRoleWords + QStringLiteral("; an empty or missing value is engine."));
            platform::service::releaseServiceLock(kServiceTitle);
            endProgram(1);
            return nullptr;
        }
        role = *known;
        const bool found = Registry_Get(data::gOptions(), kServiceTitle);
        if (!found) {
            trace(QStringLiteral("Registry options not found for ") + kServiceTitle + QStringLiteral(".  Aborting."));
            trace(QStringLiteral("Initializing options for ") + kServiceTitle + QStringLiteral(" Version ") + versionText()
                  + QStringLiteral(" for the first time."));
            init_option_defaults();
            data::gOptions().setSettingMode(2);
            const QString firstRunFile = platform::besideProgram(QStringLiteral("VTSyninit.ini"));
            if (QFileInfo::exists(firstRunFile) && file_exists(firstRunFile) && firstRunFileTrusted(firstRunFile))
                ReadInFile(firstRunFile, data::gOptions(), apply_listener_setting);
            if (sharedStoreTrusted()) {
                const bool saved = CreateNewKey(data::gRegOptionsKey, data::gRegHive)
                    && Registry_Set(data::gRegOptionsKey, data::gOptions());
                if (!saved)
                    reportStartProblem(QStringLiteral("The first-run options could not be saved in ")
                                       + platform::besideProgram(QStringLiteral("RLNsrvc.ini"))
                                       + QStringLiteral(" (a full disk?); they hold for this run only."));
                try {
                    save_listener_settings();
                } catch (const std::exception& e) {
                    // The settings held stay in force for this run.
                    data::takeError(e);
                    reportStartProblem(QStringLiteral("Listener settings not saved: ") + data::gErr.description);
                    data::gErr.clear();
                }
            } else {
                // Not a store to take options from, nor to write into.
                trace(QStringLiteral("Shared store not trusted: the first-run options are not saved."));
            }
        }
    } else {
        data::gOptions().setSettingMode(0);
    }

    // 6. The once mode or the main form.
    auto* form = new frmMainVTSynSrvc(role);
    g_form = form;
    if (data::gOptions().SettingMode() == 0) {
        // Mode 0 from the store: the once run is this start of the service,
        // so it holds the service's lock while it runs; whoever started it
        // sees it running and then stopped. The word "once" runs apart from
        // the service.
        form->setOnceRun(true);
        form->Form_Load(!once);
        if (!form->unloaded())
            OnceMode(form);
        return nullptr;
    }
    form->Form_Load(true);
    form->Form_Activate();
    return form;
}

void OnceMode(frmMainVTSynSrvc* form)
{
    trace(QStringLiteral("Once mode begins..."));
    data::gOptions().setSettingMode(0);
    if (form) {
        try {
            form->cmdManual_Click();
        } catch (const std::exception& e) {
            data::takeError(e);
            trace(QStringLiteral("Once mode: ") + data::gErr.description);
            data::gErr.clear();
        }
        Pause(30); // the replies are handled meanwhile
        form->Form_Unload();
        return;
    }
    endProgram(0);
}

void setProgramEnd(std::function<void(int)> end) { g_end = std::move(end); }

void endProgram(int code)
{
    // The program ends there and then, without unwinding: the warning mail
    // being sent gets the end's grace here, as at the console's end.
    mail::releaseWarningOutbox();
    std::fflush(nullptr);
    if (g_end)
        g_end(code);
}

frmMainVTSynSrvc* mainForm() { return g_form; }

void resetGlobals()
{
    mail::removeWarningMailer();
    delete g_form;
    g_form = nullptr;
    platform::service::releaseServiceLock(kServiceTitle);
    g_end = nullptr;
    gListenerSettings() = ListenerSettings{};
}

} // namespace rln::service
