#include "console/consolemain.h"

#include "console/commonroutines.h"
#include "console/globals.h"
#include "console/mainwindow.h"
#include "console/singleinstance.h"
#include "console/systray.h"
#include "console/vendorinfo.h"
#include "data/common.h"
#include "data/filetools.h"
#include "data/firstrun.h"
#include "data/globals.h"
#include "data/logs.h"
#include "data/options.h"
#include "data/prompt.h"
#include "data/registry.h"
#include "data/settingsstore.h"
#include "data/timeutil.h"
#include "dialogs/sendmailsettings.h"
#include "dialogs/servicecalls.h"
#include "engine/consoleengine.h"
#include "engine/pollhooks.h"
#include "timeproto/enginehost.h"
#include "platform/folders.h"

#include <QCoreApplication>
#include <QPointer>

namespace rln::console {

namespace {

QString g_title = kConsoleTitle;
QPointer<frmMDIMain> g_main;
SingleInstance* g_instance = nullptr;
std::function<void(int)> g_end;


SingleInstance& instance()
{
    if (!g_instance)
        g_instance = new SingleInstance;
    return *g_instance;
}

// The first run: defaults, the message, the key-type question, the first-run
// file, then the options saved and read back.
void firstRun(const QString& firstRunFile)
{
    COptions& o = data::gOptions();
    o.setSettingMode(2);
    init_option_defaults();
    msg_box(QStringLiteral("Initializing options for ") + g_title + QStringLiteral(" Version ") + versionText()
            + QStringLiteral(" for the first time."));
    const int answer = msg_box(QStringLiteral("To list clients by name, press 'Yes',\r\n"
                                              "to list clients by IP address, press 'No'\r\n"
                                              "If unsure - you can change it later."),
                               mb::YesNo + mb::Question, QStringLiteral("Client Listing"));
    o.setClientKeyType(answer == mb::Yes ? 1 : 0);
    if (file_exists(firstRunFile))
        ReadInFile(firstRunFile, o);
    RegistrySet(o, data::gProgramTitle);
    RegistryGet(o, data::gProgramTitle);
}

// The logs' time format, before the first line is logged: the
// installation's, whatever locale this start runs in.
void choose_log_date_format()
{
    bool monthFirst = false, dayFirst = false, yearFirst = false;
    GetShortDateFormat(monthFirst, dayFirst, yearFirst, QStringLiteral("USER"));
    data::gLogDateFmt = installation_log_date_format(dayFirst);
    trace(QStringLiteral("Log date format: ") + data::gLogDateFmt);
}

} // namespace

QString versionText()
{
    return QStringLiteral("%1.%2.%3").arg(RLN_VERSION_MAJOR).arg(RLN_VERSION_MINOR).arg(RLN_VERSION_PATCH);
}

QString usageText()
{
    // The program that runs: the program folder (RALLION_HOME) need not hold it.
    return QStringLiteral("usage: ") + platform::programFile() + QLatin1Char(' ')
           + QStringLiteral("[screen] [debug] [once] [background]");
}

QString programTitle() { return g_title; }

bool init_common_controls() { return true; }

frmMDIMain* Main(const QStringList& words)
{
    // 1. Names beside the program.
    data::gHelpFile = platform::besideProgram(QStringLiteral("RLN.hlp"));
    const QString traceFile = platform::besideProgram(QStringLiteral("DebugFile.txt"));
    const QString firstRunFile = platform::besideProgram(QStringLiteral("VTSynini.ini"));
    data::gProgramTitle = g_title;

    // 2. Command-line words: the first four count, compared exactly.
    bool once = false;
    bool removal = false;
    bool background = false;
    const QStringList args = get_command_args(4, words.join(QLatin1Char(' ')));
    for (int i = 1; i < args.size(); ++i) {
        const QString& w = args[i];
        if (w == QLatin1String("once")) {
            once = true;
        } else if (w == QLatin1String("screen")) {
            data::gDebug = true;
            data::gDebugToFile = false;
        } else if (w == QLatin1String("debug")) {
            data::gDebug = true;
            data::gDebugToFile = openTraceFile(traceFile);
        } else if (w == QLatin1String("removereg")) {
            removal = true;
        } else if (w == QLatin1String("background")) {
            background = true;
        } else {
            msg_box(usageText());
        }
    }

    // 3.
    init_common_controls();
    // The engine's warnings go out through the mail settings dialog.
    dialogs::installSendMailSettings();
    if (data::gDebug)
        debug_log(QString());

    // 4. Unless "once": identity, removal, shared store, options.
    if (!once) {
        init_vendor_info();
        if (removal) {
            RemoveStartupRegistrySetting(data::gProgramTitle);
            if (platform::isNTFamily())
                register_service(kServiceName, QStringLiteral("REMOVE"),
                                 platform::besideProgram(QStringLiteral("RLNsrvc")));
            return nullptr;
        }
        set_shared_store_keys();
        // A store too large to read is not a first run: one would ask again
        // how clients are keyed and could read the client list by another key.
        const QString store = settingsFilePath(data::gProgramTitle);
        if (QString why; storeFileTooLarge(store, &why)) {
            trace(QStringLiteral("Settings store refused: ") + store + QLatin1Char(' ') + why);
            msg_box(g_title + QStringLiteral(" cannot start: its settings file ") + store + QLatin1Char(' ') + why
                        + QStringLiteral(".\r\nIt is kept as it is: a start without it would begin afresh, as on the"
                                         " first start. Make the file smaller, or move it away to start afresh."),
                    mb::Critical | mb::OKOnly, data::gProgramTitle);
            return nullptr;
        }
        if (!RegistryGet(data::gOptions(), data::gProgramTitle))
            firstRun(firstRunFile);
        data::gVendorInfo.ProductName = QStringLiteral("Rallion");
        choose_log_date_format();
    }

    // 7. One console per user. Its lock and socket live in the runtime
    // folder: in a folder that is not ours and private, another user's lock
    // and socket would stand in for them.
    if (QString why; !SingleInstance::folderUsable(&why)) {
        trace(QStringLiteral("Runtime folder refused: ") + why);
        msg_box(QStringLiteral("Rallion cannot start: its runtime folder ") + platform::runtimeFolder()
                    + QStringLiteral(" is not private to you (") + why
                    + QStringLiteral(").\r\nRemove that folder, or close it (and the folder above it) to others'"
                                     " writes, or set XDG_RUNTIME_DIR to a folder of your own."),
                mb::Critical | mb::OKOnly, data::gProgramTitle);
        return nullptr;
    }
    if (instance().previousInstance()) {
        trace(QStringLiteral("Previous instance of VTSyn running, setting focus to previous."));
        if (ActivatePrevInstance())
            return nullptr;
    } else {
        instance().claim();
    }

    // 8. The main window, or the once mode.
    if (data::gOptions().SettingMode() == 0) {
        OnceMode();
        return nullptr;
    }
    gDesktopRect = get_desktop_rect();
    auto* w = new frmMDIMain;
    g_main = w;
    instance().onActivate = [] {
        trace(QStringLiteral("A second start hands over: bringing the window to the front."));
        return g_main && g_main->bringToFront();
    };
    if (background) {
        w->sysTray().frmParent = w;
        w->sysTray().add_icon(0, QStringLiteral("Rallion"));
        w->bStartInSystray = true;
        w->MDIForm_Load();
    } else {
        w->MDIForm_Load();
        if (g_main && !w->isUnloaded())
            w->show();
    }
    if (!g_main || w->isUnloaded())
        return nullptr;
    return w;
}

void OnceMode()
{
    trace(QStringLiteral("Once mode begins..."));
    init_option_defaults();
    COptions& o = data::gOptions();
    o.setGraphOn(false);
    o.setGraphDifferenceOn(false);
    o.setGraphDriftOn(false);
    o.setGraphHistOn(false);
    o.setSettingMode(0);
    choose_log_date_format();
    // The current function runs once on the clients of the list through the
    // main window's start member; the window is neither loaded nor shown.
    // The wait lets the run go on, and lasts until it has ended.
    frmMDIMain window;
    timeproto::gHostForm = &window.engine();
    try {
        // Without a client list there is nobody to run on, and nobody to
        // tell so in a box.
        if (file_exists(o.ClientFileName())) {
            window.reload_client_list(true);
            window.cmdManual_Click();
        } else {
            trace(QStringLiteral("Once mode: no client list ") + o.ClientFileName());
        }
    } catch (const std::exception& e) {
        data::takeError(e);
        trace(QStringLiteral("Once mode: ") + data::gErr.description);
        data::gErr.clear();
    }
    Pause(30);
    while (engine::run_active())
        PauseMs(200);
    trace(QStringLiteral("Once mode ends."));
    timeproto::gHostForm = nullptr;
}

bool ActivatePrevInstance()
{
    g_title = QStringLiteral("unwanted instance");
    try {
        if (!SingleInstance::activateRunning())
            return false;
    } catch (const std::exception& e) {
        data::takeError(e);
        trace(QStringLiteral("Error activating previous instance, ") + QString::number(data::gErr.number)
              + QStringLiteral("\r\n") + data::gErr.description);
        data::gErr.clear();
        return false;
    }
    return true;
}

void setProgramEnd(std::function<void(int)> end) { g_end = std::move(end); }

void programEnded(int code)
{
    if (g_end)
        g_end(code);
    else
        QCoreApplication::exit(code);
}

frmMDIMain* mainWindow() { return g_main; }

void resetGlobals()
{
    dialogs::removeSendMailSettings();
    delete g_main.data();
    g_main = nullptr;
    delete g_instance;
    g_instance = nullptr;
    g_title = kConsoleTitle;
    g_end = nullptr;
    gHelpBase = 0;
    gServiceRunning = false;
    gShortDateFmt.clear();
    gDesktopRect = DesktopRect{};
}

} // namespace rln::console
