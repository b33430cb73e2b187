#pragma once
// The service program's hidden main form: the engine (EngineCore) with plain
// fields in place of controls and labels in place of the client tree, the
// handler of the service control's events, and the main loop that runs the
// engine's router in every role. In the engine role it also listens for the
// heartbeats that modules send to the console's computer.
#include "data/clients.h"
#include "engine/enginecore.h"
#include "platform/service.h"
#include "timeproto/enginehost.h"

#include <QObject>
#include <QStringList>
#include <QTimer>
#include <memory>
#include <optional>

namespace rln {

namespace service {

class ServiceListener;

// The service's role, read once at start-up from "ServiceRole".
enum class Role { Engine, Module, TimeServer };

// A label whose colour the form sets (colours in blue-green-red order).
struct ColourLabel : CaptionField {
    qint32 colour = 0;
};

// A control that the form only shows, hides or enables.
struct ControlState {
    bool visible = true;
    bool enabled = true;
    QString caption;
};

class frmMainVTSynSrvc : public EngineCore, public platform::service::ServiceHandler {
    Q_OBJECT
public:
    explicit frmMainVTSynSrvc(Role role, QObject* parent = nullptr);
    ~frmMainVTSynSrvc() override;

    Role role() const { return m_role; }

    // ---- load, activation, unload ----
    // The form's load: set-up, role set-up, notes, the debug marker, and the
    // request to start the service. withServiceControl false leaves the
    // service control alone (the once mode started by the word "once").
    void Form_Load(bool withServiceControl = true);
    void Form_Activate();
    // Ends the program after saving changed options and closing the trace.
    void Form_Unload();
    void initialize();
    void SyncInit();
    bool load_events(const QString& fileName);

    // ---- EngineHost ----
    // Runs the current function once on the start client, unless the
    // service is paused or the console runs on this computer.
    void cmdManual_Click() override;
    void Set_Time_Display(Date next) override;
    void NewSecond() override;
    void NewMinute() override;
    // The service shows no clock: its waits wake for the minute, not each second.
    bool showsSeconds() const override { return false; }
    // An empty key ends the module's own setting of its clock (the console's
    // set request): there is no client and no run to continue.
    void NISTdone(const QString& key) override;
    // Shows the setting at once: the service has no one to show it to over
    // fifteen seconds, and the clock must be set when the request came.
    float DisplaySync(Date newTime) override;
    void DisplayNoChange() override;
    TextControl& cboClients() override { return m_cboClients; }
    CaptionControl& cmdManual() override { return m_cmdManual; }
    TextControl& txtCommand() override { return m_txtCommand; }
    OptionArray& optCntrlFunc() override { return m_optCntrlFunc; }
    OptionArray& optSetting() override { return m_optSetting; }
    CaptionControl& lblSettingTime() override { return m_lblSettingTime; }
    CaptionControl& lblSystemTime() override { return m_lblSystemTime; }
    QString Name() const override { return QStringLiteral("frmMainVTSynSrvc"); }

    // ---- handlers of the controls ----
    void optCntrlFunc_Click(int index);
    void optSetting_Click(int index);
    void cmdVeltrim_Click();
    void cmdExit_Click() { Form_Unload(); }

    // ---- the service control's events ----
    bool ntsrv_Start();
    void ntsrv_Stop();
    bool ntsrv_Pause();
    bool ntsrv_Continue();
    void ntsrv_Control(qint32 code);

    // ---- main loop and options check ----
    void timerInit_Timer();
    void service_main_loop();
    bool check_settings();
    // The service's own minute: a look at the options when a minute passed
    // without one (waits shorter than a minute give no minute tick, and a
    // continuous loop waits in none). A run going on holds it until its end.
    void minute_look();
    void Init_Settings();
    void set_debug_file(bool on);
    bool debug_file_by_marker(bool current);

    // The form's client directory, the one the engine works on.
    colClients& clients() { return myClients(); }
    platform::service::ServiceControl& serviceControl() { return ntsrv; }
    // The listener of the module and time-server roles (made by the role
    // set-up of the load); nullptr in the engine role, which listens for
    // heartbeats on the engine's own listener (serv_init, tcpServer).
    ServiceListener* listener() { return m_listener.get(); }
    // The listener of the module or time-server role, made on first use
    // (not opened).
    ServiceListener& roleListener();
    // Opens the listener of the role: the role listener on ServerPort, or in
    // the engine role the heartbeat listener on TCPPort.
    void open_role_listener();

    // True while the service is paused: no function runs, and the role
    // listener answers no set request (it asks here).
    bool servicePaused() const { return bPaused; }
    // A once run (SettingMode 0) is the whole of its start: the service
    // control's start event enters no main loop.
    void setOnceRun(bool on) { m_onceRun = on; }
    // True once the form was unloaded (or could not become the service).
    bool unloaded() const { return m_unloaded; }
    bool mainLoopRunning() const { return m_inMainLoop; }

    // ---- state (public: the engine, the listener and tests read it) ----
    bool bServiceStarted = false;
    bool bStopService = false;
    bool bServerError = false;
    bool bPaused = false;
    bool bCboChanged = false;

    // Controls as fields.
    QString Caption = QStringLiteral("Veltrim Synclane Service");
    QStringList cboItems;  // the texts fill_cbo put in the combo
    ColourLabel lblNISTLog;
    ColourLabel lblLog;
    ColourLabel lblNIST;
    ColourLabel lblSystem;
    ColourLabel lblNote[2];
    ControlState frameCommand;
    ControlState cmdManualState;
    ControlState cmdVeltrim;
    ControlState cmdExit;
    ControlState lblSystemState;
    ControlState lblSystemTimeState;
    ControlState lblSettingTimeState;
    ControlState lblNoteState[2];
    qint32 HelpContextID = 0;
    qint32 lblSystemTimeColour = 0;
    qint32 lblSettingTimeColour = 0;

protected:
    // ---- what the service shows of the engine's work: its labels ----
    void outcome(const Outcome& outcome) override;
    void runEnded() override;
    QString warningProduct() const override { return QStringLiteral("Veltrim Synclane"); }
    bool heartbeatCarriesArgs() const override { return false; }
    bool readsCommandOutput() const override { return false; }

private:
    // initialize without its last step; false when a step failed.
    bool prepare_form();
    // initialize's last step: the wait for the clock's second to turn.
    void await_second_turn();
    void init_service_form();
    void init_control_panel();
    void schedule_mode_init();
    void update_start_client(const QString& client);
    void role_setup();
    void os_notes();
    void serviceStop() override { ntsrv_Stop(); }
    bool serviceStart() override { return ntsrv_Start(); }
    bool servicePause() override { return ntsrv_Pause(); }
    bool serviceContinue() override { return ntsrv_Continue(); }
    void serviceControl(int code) override { ntsrv_Control(code); }

    // The client list changed by a run or a heartbeat goes to its file, for
    // the console to read.
    void save_client_list();
    // The time format of the logs: the installation's, which the console
    // writes them in too (installation_log_date_format; this program's own
    // short-date order only when none was chosen yet). Read again at each
    // reload of the options, so that the operator's change takes effect.
    void choose_log_date_format();
    // The last step of the unload and of the main loop's end: the service
    // stopping, the program's end, and only then the lock given up.
    void end_service();
    // Starts the service's own minute ms from now; an earlier start is void.
    void arm_minute_look(qint64 ms);
    // The look itself: the options check, and new options end the mode loop.
    // A look held back by a run is taken once the run has ended, or at the
    // start that takes the run over.
    void take_look();

    Role m_role;
    QString sLastClient;
    TextField m_cboClients;
    TextField m_txtCommand;
    CaptionField m_cmdManual;
    CaptionField m_lblSettingTime;
    CaptionField m_lblSystemTime;
    OptionField m_optCntrlFunc{8};
    OptionField m_optSetting{7};
    QTimer timerInit;
    platform::service::ServiceControl ntsrv;
    std::unique_ptr<ServiceListener> m_listener;
    bool m_inMainLoop = false;
    bool m_unloaded = false;
    bool m_onceRun = false;
    bool m_dayFirst = false; // this program's own short-date order
    // The tick count of the last look at the options, the look held back
    // by a run, and the count of minute starts (the newest one counts).
    qint32 m_lastLookTick = 0;
    bool m_lookHeld = false;
    quint64 m_minuteArms = 0;
};

// Whether a program of that name runs on this computer over the same program
// folder, as this service's user or as root (the console, whose presence
// makes the start member skip its run: it runs the setting modes itself). A
// process of another user, or one whose folder cannot be told, does not
// count.
bool process_running(const QString& title);
// The user a process runs as: none when its real and effective users differ
// or it cannot be read.
std::optional<uint> processUser(const QString& pid);

// The program folder of the process with that number, as process_running
// tells it: none for a process that has ended or is gone, empty when the
// process hides its folder from us.
std::optional<QString> programFolderOf(const QString& pid);

} // namespace service
} // namespace rln
