#include "service/serviceform.h"

#include "data/common.h"
#include "data/conversion.h"
#include "data/events.h"
#include "data/filetools.h"
#include "data/format.h"
#include "data/globals.h"
#include "data/logs.h"
#include "data/ntevent.h"
#include "data/options.h"
#include "data/prompt.h"
#include "data/settingsstore.h"
#include "data/timeutil.h"
#include "engine/globals.h"
#include "engine/pollhooks.h"
#include "engine/router.h"
#include "engine/timeobj.h"
#include "platform/clock.h"
#include "platform/eventpump.h"
#include "platform/folders.h"
#include "service/listener.h"
#include "service/listenersettings.h"
#include "service/servicedata.h"
#include "service/servicemain.h"
#include "engine/pollchain.h"
#include "timeproto/nisttimeset.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <optional>
#include <unistd.h>

namespace rln::service {

namespace {

const QString kCrLf = QStringLiteral("\r\n");


QString traceFilePath() { return platform::besideProgram(QStringLiteral("DebugFile.txt")); }

QString boolText(bool b) { return b ? QStringLiteral("True") : QStringLiteral("False"); }

// How often the service looks at its options at least (ms).
constexpr qint64 kMinuteMs = 60'000;

// The mode buttons in index order and the SettingMode each stands for.
constexpr qint16 kModeOfButton[] = {2, 4, 3, 1, 5, 6, 7};

int buttonOfMode(qint16 mode)
{
    for (int i = 0; i < 7; ++i)
        if (kModeOfButton[i] == mode)
            return i;
    return -1;
}

// fill_cbo's view of the form's combo: its list and its text.
class ComboFields : public ComboList {
public:
    ComboFields(QStringList& items, TextField& text) : m_items(items), m_text(text) {}
    void clear() override { m_items.clear(); }
    void addItem(const QString& item) override { m_items.append(item); }
    void setText(const QString& t) override { m_text.setText(t); }

private:
    QStringList& m_items;
    TextField& m_text;
};

} // namespace

frmMainVTSynSrvc::frmMainVTSynSrvc(Role role, QObject* parent)
    : EngineCore(parent), m_role(role), ntsrv(kServiceTitle, this)
{
    lblLog.setCaption(QStringLiteral("NIST  Log"));
    lblNIST.setCaption(QStringLiteral("NIST  Time"));
    lblSystem.setCaption(QStringLiteral("System Time"));
    lblNote[0].setCaption(QStringLiteral("Use the console's Service tab, or systemctl where systemd runs it, to start "
                                         "and stop this service"));
    lblNote[1].setCaption(QStringLiteral("Use Synclane application to administer setting options"));
    frameCommand.caption = QStringLiteral("Command");
    cmdVeltrim.caption = QStringLiteral("&Start Synclane");
    cmdExit.caption = QStringLiteral("Exit");
    m_cmdManual.setCaption(QStringLiteral("&Start"));
    exchanges().setTracesSocketEvents(true);
    m_optCntrlFunc.onClick = [this](int i) { optCntrlFunc_Click(i); };
    m_optSetting.onClick = [this](int i) { optSetting_Click(i); };
    m_cboClients.onChange = [this](const QString&) { bCboChanged = true; };
    timerInit.setSingleShot(true);
    timerInit.setInterval(2000);
    connect(&timerInit, &QTimer::timeout, this, &frmMainVTSynSrvc::timerInit_Timer);
}

frmMainVTSynSrvc::~frmMainVTSynSrvc() = default;

// ---- load --------------------------------------------------------------------

void frmMainVTSynSrvc::Form_Load(bool withServiceControl)
{
    const bool prepared = prepare_form();
    if (m_role != Role::Engine) {
        // A module or time server waits for the second's turn with its
        // listener open, so that the first requests are answered at once
        // rather than after the wait.
        role_setup();
        if (prepared)
            await_second_turn();
    } else {
        // The engine's heartbeats change the client list, which is read
        // again once the load is done: it listens only after the load.
        if (prepared)
            await_second_turn();
        open_role_listener();
    }
    os_notes();
    data::gDebug = debug_file_by_marker(data::gDebug);
    if (!withServiceControl)
        return;
    QString why;
    const bool started = ntsrv.startService(&why);
    debug_log(QStringLiteral("Start Service sent"));
    if (!started) {
        // The socket cannot be opened, or (a load without Main, which takes
        // the lock first) another instance holds the service's lock: this
        // one cannot be the service.
        debug_log(QStringLiteral("Start Service failed: ") + why);
        WriteNTEvent(kServiceTitle + QStringLiteral(" cannot start: ") + why, ntevent::Error, 1);
        m_unloaded = true;
        if (data::gDebugToFile) {
            closeTraceFile();
            data::gDebugToFile = false;
        }
        endProgram(1);
    }
}

void frmMainVTSynSrvc::role_setup()
{
    Caption = QStringLiteral("Veltrim Service Module");
    cmdVeltrim.visible = false;
    m_cmdManual.setCaption(QStringLiteral("Exit"));
    lblNoteState[1].visible = false;
    lblSystemState.visible = false;
    lblSystemTimeState.visible = false;
    lblSettingTimeState.visible = false;
    lblNISTLog.setCaption(QStringLiteral("Ready"));
    lblLog.setCaption(QString());
    // The listening socket of the role, "tcpserver".
    roleListener();
    open_role_listener();
}

ServiceListener& frmMainVTSynSrvc::roleListener()
{
    if (!m_listener)
        m_listener = std::make_unique<ServiceListener>(*this, m_role);
    return *m_listener;
}

void frmMainVTSynSrvc::open_role_listener()
{
    if (m_listener) {
        m_listener->serv_init();
        return;
    }
    // The engine role listens for the modules' heartbeats on the console's
    // behalf, on the port the console would listen on.
    if (tcpServer(0)->State() != platform::sck::Listening && tcpServer(0)->State() != platform::sck::Open)
        serv_init(0);
}

void frmMainVTSynSrvc::os_notes()
{
    if (platform::isNTFamily()) {
        lblNoteState[0].visible = true;
        cmdVeltrim.visible = false;
    } else {
        lblNoteState[0].visible = false;
        cmdVeltrim.visible = true;
        cmdExit.visible = true;
    }
}

void frmMainVTSynSrvc::initialize()
{
    if (prepare_form())
        await_second_turn();
}

bool frmMainVTSynSrvc::prepare_form()
{
    HelpContextID = 100;
    m_lblSystemTime.setCaption(generalDate(now()));
    m_lblSettingTime.setCaption(QString());
    lblNIST.setCaption(QString());
    bool mdy = false, dmy = false, ymd = false;
    const QString pattern = GetShortDateFormat(mdy, dmy, ymd, QStringLiteral("SYSTEM"));
    data::gShortDateMDY = mdy;
    trace(QStringLiteral("Short date Format: ") + pattern);
    m_dayFirst = dmy;
    choose_log_date_format();
    try {
        const COptions& o = data::gOptions();
        if (o.ServerConn() == 2)
            lblNISTLog.setCaption(QStringLiteral("NIST (direct dial)"));
        lblLog.setCaption(o.ServerType() == 0 ? QStringLiteral("NIST Log") : QStringLiteral("Server Log"));
        init_service_form();
        SyncInit();
        return true;
    } catch (const std::exception& e) {
        data::takeError(e);
        trace(QStringLiteral("TCP Error in load"));
        report_error(3, QStringLiteral("TCP error in load."), data::gErr.number, Name(), QStringLiteral("MDIform_Load"), 0);
        return false;
    }
}

void frmMainVTSynSrvc::await_second_turn()
{
    try {
        wait_next_second();
        data::gOptions().setChanged(false);
    } catch (const std::exception& e) {
        data::takeError(e);
        trace(QStringLiteral("TCP Error in load"));
        report_error(3, QStringLiteral("TCP error in load."), data::gErr.number, Name(), QStringLiteral("MDIform_Load"), 0);
    }
}

void frmMainVTSynSrvc::choose_log_date_format()
{
    // The logs are the console's files as much as ours: one format in them,
    // whatever locale each program runs in.
    data::gLogDateFmt = installation_log_date_format(m_dayFirst);
    trace(QStringLiteral("Log date format: ") + data::gLogDateFmt);
}

void frmMainVTSynSrvc::init_service_form()
{
    // Each step on its own: a failing one is skipped.
    const auto step = [](auto&& f) {
        try {
            f();
        } catch (const std::exception& e) {
            data::takeError(e);
            data::gErr.clear();
        }
    };
    bLoading = true;
    timeproto::gHostForm = this;
    step([&] { read_client_list(myClients(), data::gOptions().ClientFileName(), data::gOptions().ClientKeyType()); });
    step([&] { init_control_panel(); });
    step([&] {
        const Date d = today();
        data::gShortDateMDY = formatDate(d, QStringLiteral("m/d/yyyy")) == shortDate(d);
    });
    step([&] { set_reuseaddr(tcpClient(), 0); });
    step([&] { SyncInit(); });
    data::gOptions().setChanged(false);
    bCboChanged = false;
    bLoading = false;
}

void frmMainVTSynSrvc::init_control_panel()
{
    const bool kept = bLoading;
    bLoading = true;
    // Put back even when a step below fails (a function without a button).
    struct Restore {
        bool& flag;
        bool value;
        ~Restore() { flag = value; }
    } restore{bLoading, kept};
    const COptions& o = data::gOptions();
    ComboFields combo(cboItems, m_cboClients);
    myClients().fill_cbo(combo, o.ClientKeyType(), o.ClientStart());
    const int modeButton = buttonOfMode(o.SettingMode());
    if (modeButton >= 0)
        m_optSetting.setValue(modeButton, true);
    m_optCntrlFunc.setValue(func_index(o.ControlFunction()), true);
    m_txtCommand.setText(data::gOptions().ControlFuncArgs());
}

void frmMainVTSynSrvc::SyncInit()
{
    trace(QStringLiteral("---SyncInit---"));
    const COptions& o = data::gOptions();
    if (data::gDebug && o.SyncWarning() && o.LastSyncTime().serial() > 0.0)
        debug_log(QStringLiteral("Seconds since last time check: ")
                  + QString::number(qint64(roundHalfEven((now() - o.LastSyncTime()) * 86400.0))));
}

bool frmMainVTSynSrvc::load_events(const QString& fileName)
{
    trace(QStringLiteral("Loading events..."));
    colEvents& schedule = engine::gSchedule();
    schedule.Read_in_file(fileName);
    if (schedule.Count() > 0) {
        trace(QStringLiteral("Number of events: ") + QString::number(schedule.Count()));
        return true;
    }
    trace(QStringLiteral("No events in schedule."));
    return false;
}

void frmMainVTSynSrvc::schedule_mode_init()
{
    const QString file = data::gOptions().ScheduleFileName();
    if (!file.isEmpty())
        load_events(file);
}

// ---- the control panel's handlers ------------------------------------------

void frmMainVTSynSrvc::optCntrlFunc_Click(int index)
{
    QString name, description;
    data::gOptions().setControlFunction(func_from_index(qint16(index), &name, &description));
    m_txtCommand.setText(description);
    data::gOptions().setChanged(true);
}

void frmMainVTSynSrvc::optSetting_Click(int index)
{
    COptions& o = data::gOptions();
    const qint16 before = o.SettingMode();
    frameCommand.visible = true;
    frameCommand.enabled = true;
    frameCommand.caption = QStringLiteral("Next");
    lblSystemTimeState.visible = true;
    cmdManualState.visible = false;
    bEndContinLoop = true;
    switch (index) {
    case 0:
        o.setSettingMode(2);
        cmdManualState.visible = true;
        if (!bLoading)
            engine::gTimeObj().setInterruptFlag(true);
        break;
    case 1: o.setSettingMode(4); break;
    case 2: o.setSettingMode(3); break;
    case 3: o.setSettingMode(1); break;
    case 4: o.setSettingMode(5); break;
    case 5:
        o.setSettingMode(6);
        schedule_mode_init();
        break;
    case 6:
        o.setSettingMode(7);
        bEndContinLoop = false;
        break;
    default: trace(QStringLiteral("Else, setting mode: ") + QString::number(index)); break;
    }
    if (o.SettingMode() != before && !bLoading)
        o.setChanged(true);
    if (!bLoading)
        MainRouter(myClients());
}

void frmMainVTSynSrvc::update_start_client(const QString& client)
{
    try {
        data::gOptions().setClientStart(client);
        if (client != sLastClient)
            data::gOptions().setChanged(true);
        sLastClient = client;
        bCboChanged = false;
    } catch (const std::exception& e) {
        data::takeError(e);
        trace(QStringLiteral("upgrade my client, key: ") + client + QStringLiteral(",  error: ")
              + QString::number(data::gErr.number) + QStringLiteral(", Desc: ") + data::gErr.description);
        data::gErr.clear();
    }
}

void frmMainVTSynSrvc::cmdManual_Click()
{
    trace(QStringLiteral("Starting manual..."));
    lblNISTLog.setCaption(QString());
    COptions& o = data::gOptions();
    if (bPaused) {
        // A paused service runs nothing, whoever asks.
        trace(QStringLiteral("Service paused, skipping action"));
        return;
    }
    // A look at the options held back by the run still going is taken now,
    // as this start takes that run over: runs that each outlast the mode's
    // period would hold it for ever. Auto's loop has set its run's function
    // itself, and a reload would replace it.
    if (m_lookHeld && engine::run_active() && o.SettingMode() != 4)
        take_look();
    if (bCboChanged)
        update_start_client(m_cboClients.text());
    const QString client = o.ClientStart();
    // The console runs the setting modes itself while it is open.
    if (process_running(QStringLiteral("Rallion"))) {
        const QString text = QStringLiteral("Rallion application is also running, skipping action");
        if (o.LoggingOn() && o.LoggingEvntOn())
            PrintEvntBody(text, logtype::Information, o.LoggingEvntFileName());
        else
            trace(text);
        return;
    }
    trace(QStringLiteral("Rallion not running, continue command"));
    const std::optional<Function> function = control_function(o);
    if (!function) {
        trace(QStringLiteral("No sending rule for function: ") + o.ControlFunction());
        return;
    }
    start_run(*function, client);
}

void frmMainVTSynSrvc::cmdVeltrim_Click()
{
    // The service shows this one box: run_app keeps its own (the reason goes
    // to the trace).
    QString why;
    if (!run_app(platform::programFolder() + QLatin1Char('/'), QStringLiteral("VTSynclane.exe"), {}, &why))
        msg_box(QStringLiteral("Veltrim Synclane failed to start. If not currently installed in the same directory,") + kCrLf
                + QStringLiteral("you must do so for this button to work."));
}

// ---- EngineHost members ----------------------------------------------------

void frmMainVTSynSrvc::Set_Time_Display(Date next)
{
    const QString day = data::gShortDateMDY ? formatDate(next, QStringLiteral("m/d/yy")) : shortDate(next);
    m_lblSettingTime.setCaption(day + QLatin1Char(' ') + formatDate(next, QStringLiteral("hh:nn:ss")));
    lblNIST.setCaption(QStringLiteral("Next Action"));
}

void frmMainVTSynSrvc::NewSecond() { m_lblSystemTime.setCaption(generalDate(now())); }

void frmMainVTSynSrvc::NewMinute()
{
    lblSystemTimeColour = 255;
    lblSystem.setCaption(QStringLiteral("System Time"));
    m_lblSystemTime.setCaption(generalDate(now()));
    // Not under a run: the look waits for its end (minute_look).
    if (engine::run_active() && m_inMainLoop) {
        m_lookHeld = true;
        return;
    }
    if (check_settings()) {
        // The running wait ends, and the mode starts again with the new options.
        engine::gTimeObj().setInterruptFlag(true);
        if (data::gOptions().ServerConn() == 2)
            lblNISTLog.setCaption(QStringLiteral("NIST (direct dial)"));
    }
}

void frmMainVTSynSrvc::NISTdone(const QString& key)
{
    if (key.isEmpty()) {
        // The module set its own clock from the console's request: there is
        // no client to evaluate and no run of this service to continue.
        trace(QStringLiteral("Module time setting done"));
        return;
    }
    EngineCore::NISTdone(key);
}

void frmMainVTSynSrvc::outcome(const Outcome& outcome)
{
    if (!data::gOptions().LoggingOn())
        return;
    switch (outcome.kind) {
    case Outcome::Kind::TimeCheck:
        lblNISTLog.setCaption(QStringLiteral("Timecheck on ") + outcome.key + QStringLiteral(", diff: ")
                              + QString::number(outcome.differenceSec) + QStringLiteral(" seconds"));
        break;
    case Outcome::Kind::TimeSet:
        lblNISTLog.setCaption(QStringLiteral("Timeset on ") + outcome.key + QStringLiteral(", diff: ")
                              + QString::number(outcome.differenceSec) + QStringLiteral(" seconds"));
        break;
    case Outcome::Kind::Ping:
        lblNISTLog.setCaption(QStringLiteral("Ping of ") + outcome.key + QLatin1Char(' ') + outcome.result);
        break;
    case Outcome::Kind::Action:
    case Outcome::Kind::Failure: lblNISTLog.setCaption(outcome.key + QLatin1Char(' ') + outcome.result); break;
    }
}

void frmMainVTSynSrvc::runEnded()
{
    save_client_list();
    // From the event loop, once the reply that ended the run is handled.
    if (m_lookHeld)
        platform::singleShot(0, this, [this] {
            if (m_lookHeld && !engine::run_active())
                take_look();
        });
}

void frmMainVTSynSrvc::save_client_list()
{
    if (!bClientsChg)
        return;
    const QString file = data::gOptions().ClientFileName();
    if (file.isEmpty())
        return;
    try {
        // A list not written (a full disk, a file kept as it was found because
        // it could not be read) stays marked, for the next run's end.
        if (myClients().SavetoDisk(file))
            bClientsChg = false;
    } catch (const std::exception& e) {
        data::takeError(e);
        trace(QStringLiteral("Save to disk: user selected an invalid file, Error: ") + QString::number(data::gErr.number)
              + kCrLf + data::gErr.description);
        data::gErr.clear();
    }
}

float frmMainVTSynSrvc::DisplaySync(Date newTime)
{
    // Nothing waits here: the clock is set right after this returns, to the
    // time the request named (a display that took time would have to be
    // added to it, and a clock set late by a loaded machine is set wrong).
    lblSystemTimeColour = 65535;
    lblSystem.setCaption(QStringLiteral("Setting to..."));
    lblSettingTimeColour = 65280;
    lblNIST.setCaption(data::gOptions().ServerFormat() != 0 ? QStringLiteral("Time Server") : QStringLiteral("NIST  Time"));
    m_lblSettingTime.setCaption(generalDate(newTime));
    m_lblSystemTime.setCaption(m_lblSettingTime.caption());
    lblSystemTimeColour = 65280;
    lblSystem.setCaption(QStringLiteral("Time Set"));
    return 0.0f;
}

void frmMainVTSynSrvc::DisplayNoChange()
{
    lblSystemTimeColour = 65280;
    m_lblSystemTime.setCaption(generalDate(now()));
}

// ---- the service control's events ------------------------------------------

bool frmMainVTSynSrvc::ntsrv_Start()
{
    bStopService = false;
    bServiceStarted = true;
    trace(QStringLiteral("-------------Starting VT Synclane Service Module-----------"));
    try {
        check_settings();
    } catch (const std::exception& e) {
        data::takeError(e);
        data::gErr.clear();
    }
    if (!m_onceRun)
        timerInit.start();
    return true;
}

void frmMainVTSynSrvc::ntsrv_Stop()
{
    trace(QStringLiteral("Got StopService Signal---Stopping Service Module"));
    bStopService = true;
    Form_Unload();
}

bool frmMainVTSynSrvc::ntsrv_Pause()
{
    trace(QStringLiteral("Got PauseService Signal"));
    // Nothing new starts while paused: the start member refuses, the main
    // loop skips the router, and every running mode loop ends where it is,
    // as when a newer mode takes over. The schedule loop starts its events
    // itself, so a pause that only ended its wait would be lost while it
    // pauses after a run or waits for a poll. Continue enters the router again.
    bPaused = true;
    engine::endModeLoops();
    engine::gTimeObj().setInterruptFlag(true);
    bEndContinLoop = true;
    // A poll under way ends at its next step: the exchange in progress
    // finishes, no further client is addressed.
    if (data::gOptions().ControlMode() == 3)
        data::gOptions().setControlMode(2);
    return true;
}

bool frmMainVTSynSrvc::ntsrv_Continue()
{
    trace(QStringLiteral("Got Continue Service Signal"));
    bPaused = false;
    if (data::gOptions().SettingMode() == 7)
        bEndContinLoop = false;
    if (m_inMainLoop)
        engine::gTimeObj().setInterruptFlag(true); // the running loop goes on at once
    else if (!m_onceRun)
        timerInit.start();
    return true;
}

void frmMainVTSynSrvc::ntsrv_Control(qint32 code)
{
    trace(QStringLiteral("Svc Control event  ") + QString::number(code) + QStringLiteral(" received"), true);
    // Every code is acknowledged before it is acted on; the console polls for it.
    try {
        SaveSetting(kServiceName, QStringLiteral("Settings"), QStringLiteral("OK"),
                    QString::number(code) + QLatin1Char('-') + generalDate(now()));
    } catch (const std::exception& e) {
        data::takeError(e);
        data::gErr.clear();
    }
    try {
        switch (code) {
        case 128:
            trace(QStringLiteral(" ---Options Changed"));
            engine::gTimeObj().setInterruptFlag(true);
            PauseMs(50);
            SaveSetting(kServiceName, QStringLiteral("Options"), QStringLiteral("Changed"), QStringLiteral("True"));
            check_settings();
            break;
        case 129:
            trace(QStringLiteral(" ---Show Options "));
            if (data::gDebug) {
                RegistryGet(data::gOptions(), kServiceTitle);
                // Closed and opened again, so that the lines reach the disk.
                closeTraceFile();
                data::gDebugToFile = openTraceFile(traceFilePath());
            } else {
                data::gDebug = true;
                data::gDebugToFile = openTraceFile(traceFilePath());
                RegistryGet(data::gOptions(), kServiceTitle);
                closeTraceFile();
                data::gDebugToFile = false;
                data::gDebug = false;
            }
            break;
        case 130:
            trace(QStringLiteral(" ---Toggle debug (currently ") + boolText(data::gDebug) + QLatin1Char(')'));
            data::gDebug = !data::gDebug;
            set_debug_file(data::gDebug);
            break;
        case 131:
            trace(QStringLiteral(" ---Flush Debug"));
            if (data::gDebug) {
                set_debug_file(false);
                set_debug_file(true);
            }
            break;
        case 132: trace(QStringLiteral(" ---Flush logs")); break;
        case 133: trace(QStringLiteral(" ---Do heartbeat")); break;
        case 134:
            trace(QStringLiteral(" ---Turn debug  ON (currently ") + boolText(data::gDebug) + QLatin1Char(')'));
            set_debug_file(true);
            break;
        case 135:
            trace(QStringLiteral(" ---Turn debug  OFF (currently ") + boolText(data::gDebug) + QLatin1Char(')'));
            set_debug_file(false);
            break;
        case 144:
            trace(QStringLiteral(" ---Start button"));
            cmdManual_Click();
            break;
        default: trace(QStringLiteral(" <---Unknown code")); break;
        }
    } catch (const std::exception& e) {
        data::takeError(e);
        data::gErr.clear();
    }
}

// ---- main loop ----------------------------------------------------------------

void frmMainVTSynSrvc::timerInit_Timer()
{
    timerInit.stop();
    if (!bServiceStarted)
        return;
    // The main loop runs until the service stops: begun inside the wait of
    // other work (the warning mail of a run that a control code started) it
    // would hold that work until then. It begins once that work is done.
    if (platform::insideWait()) {
        timerInit.start();
        return;
    }
    service_main_loop();
}

void frmMainVTSynSrvc::service_main_loop()
{
    if (!bServiceStarted) {
        trace(QStringLiteral("waiting to init service"));
        return;
    }
    // One main loop at a time: a second entry (a continue) would nest.
    if (m_inMainLoop)
        return;
    m_inMainLoop = true;
    arm_minute_look(kMinuteMs);
    trace(QStringLiteral("Main service loop----------"));
    while (!bStopService) {
        try {
            if (!bPaused)
                MainRouter(myClients());
        } catch (const std::exception& e) {
            data::takeError(e);
            trace(QStringLiteral("Main loop: ") + data::gErr.description);
            data::gErr.clear();
        }
        if (bStopService)
            break;
        try {
            engine::gTimeObj().Sleep(60, this);
        } catch (const std::exception& e) {
            data::takeError(e);
            data::gErr.clear();
        }
        if (bStopService)
            break;
        // Not under a run: the look waits for its end.
        if (engine::run_active())
            m_lookHeld = true;
        else
            check_settings();
    }
    m_inMainLoop = false;
    ++m_minuteArms; // the minute started last is void
    if (m_unloaded)
        return;
    trace(QStringLiteral("Got Termination Message"));
    try {
        SaveSetting(kServiceName, QStringLiteral("Options"), QStringLiteral("Changed"), QStringLiteral("True"));
    } catch (const std::exception& e) {
        data::takeError(e);
        data::gErr.clear();
    }
    m_unloaded = true;
    end_service();
}

void frmMainVTSynSrvc::arm_minute_look(qint64 ms)
{
    const quint64 arm = ++m_minuteArms;
    platform::singleShot(int(ms), this, [this, arm] {
        if (arm == m_minuteArms)
            minute_look();
    });
}

void frmMainVTSynSrvc::minute_look()
{
    if (!m_inMainLoop || bStopService)
        return;
    // The wait's own minute tick, a control code or the main loop looked
    // meanwhile: a minute from that look.
    const qint64 since = qint64(qint32(quint32(platform::clock::tickCount()) - quint32(m_lastLookTick)));
    if (since >= 0 && since < kMinuteMs) {
        arm_minute_look(kMinuteMs - since);
        return;
    }
    arm_minute_look(kMinuteMs);
    // The options do not change under a run: the run's steps read them, and
    // a poll goes through the client list the reload reads again.
    if (engine::run_active()) {
        m_lookHeld = true;
        return;
    }
    take_look();
}

void frmMainVTSynSrvc::take_look()
{
    if (!m_inMainLoop || bStopService)
        return;
    // New options end the mode loop as the wait's minute tick does; one that
    // waits in no wait of the wait object (the continuous loop, a loop
    // waiting for its run) ends as well. The main loop enters the router
    // again after its minute, and the schedule goes on from where it stood.
    if (check_settings()) {
        engine::endModeLoopsKeepingSchedule();
        if (data::gOptions().ServerConn() == 2)
            lblNISTLog.setCaption(QStringLiteral("NIST (direct dial)"));
    }
    arm_minute_look(kMinuteMs);
}

bool frmMainVTSynSrvc::check_settings()
{
    m_lastLookTick = platform::clock::tickCount();
    m_lookHeld = false;
    try {
        if (data::gDebug)
            data::gDebug = debug_file_by_marker(data::gDebug);
        // A store others may write gives no options, and takes no "False"
        // either; nor does one too large to read (its reading reports it),
        // and the held options stay.
        QString why;
        const QString store = settingsFilePath(kServiceName);
        QString text = QStringLiteral("1");
        if (!storeFileTrusted(store, &why)
            || (readStoreValue(store, QStringLiteral("Options"), QStringLiteral("Changed"), text,
                               QStringLiteral("check_settings"))
                    == StoreRead::NoStore
                && storeFileTooLarge(store, &why))) {
            trace(QStringLiteral("Check Settings - shared store refused: ") + why);
            // No new options, but a listener that could not open is still
            // tried again.
            if (bServerError || (m_role == Role::Engine && !m_listener))
                open_role_listener();
            return false;
        }
        const bool changed = std::get<bool>(convertOption(OptionValue(text), OptionType::Boolean));
        if (changed) {
            data::gDebug = debug_file_by_marker(data::gDebug);
            trace(QStringLiteral("Options changed, getting new options"));
            PrintEvntBody(QStringLiteral("Options changed, getting new options"), logtype::Information,
                          data::gOptions().LoggingEvntFileName());
            trace(QStringLiteral("Options for ") + kServiceTitle + QStringLiteral(" Version ") + versionText()
                  + QStringLiteral("  ") + kServiceTitle + QLatin1Char(' ') + versionText());
            RegistryGet(data::gOptions(), kServiceTitle);
            choose_log_date_format();
            SaveSetting(kServiceName, QStringLiteral("Options"), QStringLiteral("Changed"), QStringLiteral("False"));
            if (m_listener)
                m_listener->settings_changed();
            Init_Settings();
            return true;
        }
        if (bServerError || (m_role == Role::Engine && !m_listener))
            open_role_listener();
        return false;
    } catch (const std::exception& e) {
        data::takeError(e);
        trace(QStringLiteral("Check Settings - Registry Error"));
        data::gErr.clear();
        return false;
    }
}

void frmMainVTSynSrvc::Init_Settings()
{
    trace(QStringLiteral("--------------------Init_Settings ---------------------------------"));
    switch (data::gOptions().SettingMode()) {
    case 4: trace(QStringLiteral("----Auto mode (timed)----")); break;
    case 3: trace(QStringLiteral("----Timed mode----")); break;
    case 1: trace(QStringLiteral("----Once mode----")); break;
    case 2: trace(QStringLiteral("----Manual mode----")); break;
    case 5: trace(QStringLiteral("----Daily mode----")); break;
    case 6:
        trace(QStringLiteral("----Schedule mode----"));
        schedule_mode_init();
        break;
    case 0: trace(QStringLiteral("----Batch mode not supported in service--")); return;
    case 7: trace(QStringLiteral("----Continuous mode not supported in service--")); return;
    default: trace(QStringLiteral("ELSE Mode: ") + QString::number(data::gOptions().SettingMode())); return;
    }
    read_client_list(myClients(), data::gOptions().ClientFileName(), data::gOptions().ClientKeyType());
}

void frmMainVTSynSrvc::set_debug_file(bool on)
{
    if (on) {
        data::gDebugToFile = openTraceFile(traceFilePath());
        debug_log(QStringLiteral("Debug FILE mode is now on."));
    } else {
        debug_log(QStringLiteral("Debug FILE mode is now off."));
        closeTraceFile();
        data::gDebugToFile = false;
    }
}

bool frmMainVTSynSrvc::debug_file_by_marker(bool current)
{
    try {
        if (QFileInfo::exists(platform::besideProgram(QStringLiteral("debug.txt")))) {
            if (!current) {
                data::gDebugToFile = openTraceFile(traceFilePath());
                debug_log(QStringLiteral("-----Debug file mode is now on------"));
            }
            return true;
        }
        if (current) {
            debug_log(QStringLiteral("-----Debug file mode is turning off------"));
            closeTraceFile();
            data::gDebugToFile = false;
        }
        return false;
    } catch (const std::exception& e) {
        data::takeError(e);
        trace(QStringLiteral("Error in debug read: ") + QString::number(data::gErr.number) + QStringLiteral(" Desc: ")
              + data::gErr.description);
        data::gErr.clear();
        return false;
    }
}

void frmMainVTSynSrvc::Form_Activate()
{
    if (bServiceStarted)
        return;
    if (data::gDebug) {
        if (m_role == Role::Module) {
            debug_log(QStringLiteral("--------------------Form Main(Svc Module)  ----------------------------------"));
        } else {
            debug_log(QStringLiteral("--------------------Form Main Activation(Service) ----------------------------------"));
            switch (data::gOptions().SettingMode()) {
            case 4: debug_log(QStringLiteral("load: AUTO MODE")); break;
            case 3: debug_log(QStringLiteral("load: TIMED MODE")); break;
            case 1: debug_log(QStringLiteral("load: ONCE  MODE")); break;
            case 5: debug_log(QStringLiteral("load: DAILY  MODE")); break;
            case 2: debug_log(QStringLiteral("load: MANUAL  MODE")); break;
            default: debug_log(QStringLiteral("load: ELSE MODE")); break;
            }
        }
    }
    if (data::gOptions().SettingMode() == 0)
        MainRouter(myClients());
    if (!platform::isNTFamily())
        MainRouter(myClients());
}

void frmMainVTSynSrvc::Form_Unload()
{
    if (m_unloaded)
        return;
    m_unloaded = true;
    const auto step = [](auto&& f) {
        try {
            f();
        } catch (const std::exception& e) {
            data::takeError(e);
            data::gErr.clear();
        }
    };
    trace(Name() + QStringLiteral(" UNLOADING"));
    const COptions& o = data::gOptions();
    step([&] {
        if (o.LoggingFileOn())
            PrintSyncEnd(o.LoggingMode());
    });
    step([&] { close_client(tcpClient()); });
    // Changes that a run or a heartbeat made are kept for the console.
    step([&] { save_client_list(); });
    step([&] {
        if (data::gOptions().Changed()) {
            if (RegistrySet(data::gOptions(), kServiceTitle))
                trace(QStringLiteral("New Settings saved"));
            else
                trace(QStringLiteral("Error saving new settings."));
        }
    });
    if (data::gDebugToFile) {
        closeTraceFile();
        data::gDebugToFile = false;
    }
    end_service();
}

void frmMainVTSynSrvc::end_service()
{
    // Stopping as far as the console can tell, and the program ends. The
    // lock goes with the process, after the warning mail's grace: until
    // then the status reads "Stop Pending" and another start is refused.
    ntsrv.reportStopping();
    endProgram(0);
    // An end that returns (a test's) lets the service go here.
    ntsrv.reportStopped();
}

// The program folder of a running process: its RALLION_HOME, else the folder
// of its program file; empty when the process hides both from us. None for a
// process that has ended (not yet reaped, or on its way out): its environment
// opens but its memory and program file are gone, and it runs no engine.
// None too for one that is gone altogether, reaped between the look at its
// name and this one.
std::optional<QString> programFolderOf(const QString& pid)
{
    // Zombie or dead: the state follows the name in parentheses.
    QFile stat(QStringLiteral("/proc/") + pid + QStringLiteral("/stat"));
    if (stat.open(QIODevice::ReadOnly)) {
        const QByteArray text = stat.readAll();
        const qsizetype close = text.lastIndexOf(')');
        if (close > 0 && close + 2 < text.size() && (text[close + 2] == 'Z' || text[close + 2] == 'X'))
            return std::nullopt;
    }
    QFile environ(QStringLiteral("/proc/") + pid + QStringLiteral("/environ"));
    const bool opened = environ.open(QIODevice::ReadOnly);
    if (opened || !QFileInfo::exists(QStringLiteral("/proc/") + pid))
        for (const QByteArray& entry : environ.readAll().split('\0'))
            if (entry.startsWith("RALLION_HOME="))
                return QDir(QString::fromLocal8Bit(entry.mid(13))).canonicalPath();
    const QFileInfo exe(QFile::symLinkTarget(QStringLiteral("/proc/") + pid + QStringLiteral("/exe")));
    if (!exe.filePath().isEmpty())
        return exe.dir().canonicalPath();
    if (opened || !QFileInfo::exists(QStringLiteral("/proc/") + pid))
        return std::nullopt;
    return QString();
}

std::optional<uint> processUser(const QString& pid)
{
    // "Uid:" then the real, effective, saved and file-system user.
    QFile status(QStringLiteral("/proc/") + pid + QStringLiteral("/status"));
    if (!status.open(QIODevice::ReadOnly))
        return std::nullopt;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (!line.startsWith("Uid:"))
            continue;
        const QList<QByteArray> ids = line.mid(4).simplified().split(' ');
        if (ids.size() < 2)
            return std::nullopt;
        bool realOk = false, effectiveOk = false;
        const uint real = ids[0].toUInt(&realOk);
        const uint effective = ids[1].toUInt(&effectiveOk);
        // A process that took on another user's rights is nobody's.
        if (!realOk || !effectiveOk || real != effective)
            return std::nullopt;
        return real;
    }
    return std::nullopt;
}

bool process_running(const QString& title)
{
    try {
        // A process whose name (the first 15 characters, as the kernel keeps
        // it) is the title, that runs as this service's user or as root, and
        // that works in this program's folder. Another user's console, or one
        // of another installation, runs its own engine; and anyone may name a
        // program "Rallion" and set its RALLION_HOME, so a process of another
        // user, or one whose folder cannot be told, is no console of ours.
        const uint ownUser = uint(::geteuid());
        const QString wanted = title.left(15);
        const QString ours = QDir(platform::programFolder()).canonicalPath();
        const QStringList pids = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        for (const QString& pid : pids) {
            bool isPid = false;
            pid.toLongLong(&isPid);
            if (!isPid)
                continue;
            QFile comm(QStringLiteral("/proc/") + pid + QStringLiteral("/comm"));
            if (!comm.open(QIODevice::ReadOnly) || QString::fromLocal8Bit(comm.readAll()).trimmed() != wanted)
                continue;
            const std::optional<uint> user = processUser(pid);
            if (!user || (*user != ownUser && *user != 0))
                continue;
            const std::optional<QString> folder = programFolderOf(pid);
            if (folder && !folder->isEmpty() && *folder == ours) {
                trace(title + QStringLiteral(" process found!"));
                return true;
            }
        }
        trace(title + QStringLiteral(" process Not found."));
        return false;
    } catch (const std::exception& e) {
        data::takeError(e);
        trace(QStringLiteral("Error checking for process, ") + QString::number(data::gErr.number) + kCrLf
              + data::gErr.description);
        data::gErr.clear();
        return false;
    }
}

} // namespace rln::service
