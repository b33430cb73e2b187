#pragma once
// The service program's hidden main form: the engine's host (EngineHost) with
// plain fields in place of controls, the handler of the service control's
// events, and the main loop that runs the engine's router in every role.
#include "data/clients.h"
#include "platform/service.h"
#include "timeproto/enginehost.h"

#include <QObject>
#include <QStringList>
#include <QTimer>
#include <functional>
#include <memory>

namespace rln {

class CNISTtimeset;

namespace service {

class ServiceListener;

// The service's role, read once at start-up from "ServiceRole".
enum class Role { Engine, Module, TimeServer };

// The members of the exchanges with client modules and of the role listener,
// which are built apart. The form calls them where the engine, the listener
// and the evaluation expect them; an empty one is a member the form lacks and
// raises the missing-member error, as a late call by name would.
struct FormHooks {
    // Connectors (the engine calls them by name).
    std::function<void(const QString& host, const QString& key, const std::optional<QString>& args)> DoConnect;
    std::function<bool(const QString& key)> DoPing;
    std::function<void(const QString& host, const QString& key)> GetRemoteTime;
    std::function<bool(const QString& host)> do_UDP_start;
    // The evaluation of a reply to one of the service's own runs (a client key).
    std::function<void(const QString& key)> NISTdone;
    // Closing the exchange's TCP socket at unload.
    std::function<void()> close_client;
    // The listener of the module and time-server roles: opens it (start-up,
    // and the options check after a failure, bServerError).
    std::function<void()> serv_init;
};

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

class frmMainVTSynSrvc : public QObject, public EngineHost, public platform::service::ServiceHandler {
    Q_OBJECT
public:
    explicit frmMainVTSynSrvc(Role role, QObject* parent = nullptr);
    ~frmMainVTSynSrvc() override;

    Role role() const { return m_role; }
    FormHooks hooks;

    // ---- load, activation, unload ----
    // The form's load: set-up, role set-up, notes, the debug marker, and the
    // request to start the service. withServiceControl false leaves the
    // service control alone (the once mode).
    void Form_Load(bool withServiceControl = true);
    void Form_Activate();
    // Ends the program after saving changed options and closing the trace.
    void Form_Unload();
    void initialize();
    void SyncInit();
    bool load_events(const QString& fileName);

    // ---- EngineHost ----
    void cmdManual_Click() override;
    void Set_Time_Display(Date next) override;
    void NewSecond() override;
    void NewMinute() override;
    void DoConnect(const QString& host, const QString& key, const std::optional<QString>& args = std::nullopt) override;
    bool DoPing(const QString& key) override;
    void GetRemoteTime(const QString& host, const QString& key) override;
    bool do_UDP_start(const QString& host) override;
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
    void Init_Settings();
    void set_debug_file(bool on);
    bool debug_file_by_marker(bool current);

    // The form's client directory, the one the engine works on.
    colClients& clients() { return myClients; }
    // The form's time-reply interpreter, made on first use; released after
    // every ended exchange so that the next one starts fresh.
    CNISTtimeset& timeset();
    void releaseTimeset();
    platform::service::ServiceControl& serviceControl() { return ntsrv; }
    // The listener of the module and time-server roles (made by the role
    // set-up of the load); nullptr in the engine role.
    ServiceListener* listener() { return m_listener.get(); }

    // True while the service is paused: no function runs, and the role
    // listener answers no set request (it asks here).
    bool servicePaused() const { return bPaused; }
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

private:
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

    Role m_role;
    colClients myClients;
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
    std::unique_ptr<CNISTtimeset> m_timeset;
    std::unique_ptr<ServiceListener> m_listener;
    bool m_inMainLoop = false;
    bool m_unloaded = false;
};

// Whether a program of that name runs on this computer (the product family's
// console, whose presence makes the start member skip its run).
bool process_running(const QString& title);

} // namespace service
} // namespace rln
