#pragma once
// The console's engine-facing members: the sockets and the reply time-out of
// the one module exchange that is open at a time, the connectors that start
// an exchange, the reception of replies, the result evaluation, the failure
// handling, the heartbeats and the tree icons. It implements EngineHost for
// the engine and the time-reply interpreter, and reaches the screen only
// through its ConsoleView, so a poll runs without any widget.
//
// The members are split by subject over several files:
//   consoleengine.cpp   construction, the host's controls, the Start button
//   connectors.cpp      DoConnect, do_UDP_start, the senders, the time-out
//   reception.cpp       the data events of the two sockets, contact bookkeeping
//   replykey.cpp        get_key, log_action, the data window, the schedule file
//   evaluation.cpp      NISTdone and the time check and time set evaluation
//   failures.cpp        log_failure and the warning about unchecked clients
//   treeicons.cpp       the ticks and the tree icons
//   heartbeats.cpp      HeartbeatDone and the matching of its sender
//   listener.cpp        the listener for heartbeats that modules send unasked
#include "data/clients.h"
#include "data/syncs.h"
#include "engine/senders.h"
#include "platform/winsock.h"
#include "timeproto/enginehost.h"
#include "timeproto/nisttimeset.h"

#include <QObject>
#include <QTimer>
#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace rln {

class COptions;
class ConsoleView;
class DataListView;
class FileOpenDialog;

class ConsoleEngine : public QObject, public EngineHost {
    Q_OBJECT

public:
    // The engine becomes the program's main form (gHostForm) while it lives.
    explicit ConsoleEngine(ConsoleView& view, QObject* parent = nullptr);
    ~ConsoleEngine() override;

    // ---- what the engine holds ----
    colClients& myClients() { return m_clients; }
    // The time-setting records made since the engine started (the graphs').
    colSyncs& mySyncs() { return m_syncs; }
    // The interpreter of the current exchange, created on first use and
    // released at the end of each evaluated exchange.
    CNISTtimeset& myTimeset();
    bool hasTimeset() const { return bool(m_timeset); }
    void releaseTimeset() { m_timeset.reset(); }
    platform::WinsockControl& tcpClient() { return m_tcpClient; }
    platform::WinsockControl& winsockUDP() { return m_winsockUDP; }
    // The reply time-out of the open exchange.
    QTimer& tmrServer() { return m_tmrServer; }
    WolSender& wolSender() { return *m_wol; }
    // The delay (ms) of the last reply and the tick count of its arrival.
    float replyDelay() const { return m_replyDelay; }
    qint32 arrivalTick() const { return m_arrivalTick; }

    // How the remote time of day is fetched (GetRemoteTOD unless set).
    void setRemoteTimeFetch(RemoteTimeSender::Fetch fetch);
    // The data window, opened by the provider when needed; none: no window.
    void setDataWindow(std::function<DataListView*()> provider) { m_dataWindow = std::move(provider); }
    // The open-file dialog of the main window.
    void setFileDialog(FileOpenDialog* dialog) { m_fileDialog = dialog; }

    // The client list has changes not saved to its file.
    bool bClientsChg = false;

    // ---- EngineHost ----
    void cmdManual_Click() override;
    void Set_Time_Display(Date next) override;
    void NewSecond() override;
    void NewMinute() override;
    void DoConnect(const QString& host, const QString& key, const std::optional<QString>& args = std::nullopt) override;
    bool DoPing(const QString& key) override;
    void GetRemoteTime(const QString& host, const QString& key) override;
    bool do_UDP_start(const QString& host) override;
    void NISTdone(const QString& key) override;
    QString DoWOL(const QString& host, const QString& key, const QString& args) override;
    bool set_tree_icon(const QString& key, const QString& image) override;
    void redraw_client_forms() override;
    void HeartbeatDone(const QString& sender, const QString& upDown, const QString& mac) override;

    TextControl& cboClients() override;
    CaptionControl& cmdManual() override;
    TextControl& txtCommand() override;
    OptionArray& optCntrlFunc() override;
    OptionArray& optSetting() override;
    CaptionControl& lblSettingTime() override;
    CaptionControl& lblSystemTime() override;
    void setMousePointer(int shape) override;
    QString Name() const override { return QStringLiteral("frmMDIMain"); }

    // ---- connectors (connectors.cpp) ----
    QString do_WOL(const QString& broadcast, const QString& local, const QString& mac, QString& message);
    // The reply time-out; also the end of a UDP reply that came too late.
    void tmrServer_Timer();
    static QString get_protocol_name(qint16 code);
    static qint16 show_socket_state(qint16 state);
    // Binds the socket to the local port and sets SO_REUSEADDR on it.
    static void set_reuseaddr(platform::WinsockControl& socket, qint16 port);

    // ---- reception (reception.cpp) ----
    void tcpClient_DataArrival(qint64 bytesTotal);
    void winsockUDP_DataArrival(qint64 bytesTotal);
    // The reply delay, the leg time and the contact bookkeeping of a client
    // that answered.
    void client_data_arrived(const QString& key);

    // ---- reply key, action log, data window, schedule (replykey.cpp) ----
    QString get_key();
    void log_action(const COptions& options, const QString& key, const QString& result);
    void show_data_list();
    void do_open_collect(const QString& sOrigFile);
    bool load_events(const QString& sSchedFile);
    void txtCommand_Change();

    // ---- evaluation (evaluation.cpp) ----
    static bool setting_status_ok(qint16 status);
    // A successful time check; a client checked by its remote time of day
    // hands the key and the record of that check.
    void eval_time_check(const std::optional<QString>& key = std::nullopt, CSync* sync = nullptr);
    void eval_time_set();
    // Points the data window at the log of the current function and redraws
    // it when DisplayGraphData is on, else closes it.
    void show_data_view();

    // ---- failures (failures.cpp) ----
    void log_failure(const std::optional<QString>& key = std::nullopt);
    void warn_timecheck(const std::optional<QString>& key = std::nullopt);

    // ---- tree icons (treeicons.cpp) ----
    void reset_tree_icons(const QString& image);
    // After a search for client modules: a client whose module answered
    // becomes Active, an Active one whose module stayed silent Passive.
    void found_service_module(const QString& key, bool found);

    // ---- heartbeats (heartbeats.cpp) ----
    QString find_name_by_mac(const QString& mac);
    QString find_name_by_ip(const QString& ip);
    void add_found_client(const QString& key, qint16 status, const QString& mac, bool& duplicate);

    // ---- the heartbeat listener (listener.cpp) ----
    // Element 0 listens on TCPPort; each accepted connection is the newest
    // element, and the one before it is unloaded. The main window calls
    // serv_init with serverIndex() at each activation while the service
    // program does not run.
    void serv_init(qint16 index);
    qint16 serverIndex() const { return m_serverIndex; }
    // The element with that index, none when it is not loaded.
    platform::WinsockControl* tcpServer(qint16 index) const;
    void tcpServer_ConnectionRequest(qint16 index, qint32 requestID);
    void tcpServer_DataArrival(qint16 index, qint64 bytesTotal);
    void tcpServer_Close(qint16 index);
    void tcpServer_Error(qint16 index, qint32 number, const QString& description);
    void tcpServer_SendProgress(qint16 index, qint64 bytesSent, qint64 bytesRemaining);
    void reset_server(qint16 index);
    qint16 next_server_socket(qint16& index);
    bool close_server(qint16 index);
    // How long (ms) an accepted connection may stay silent before it is
    // closed: the setting "HeartbeatIdleMsec" (per-user store, "Settings"),
    // default 5000.
    static qint32 heartbeat_idle_msec();

private:
    void tcpReplyArrived();
    void udpReplyArrived();
    // Hands the reply to the reply handler of the current function.
    void dispatch_reply(const QString& key, const TimeReply& reply, bool isText);
    SenderHooks senderHooks();
    // The log entries of an evaluated time check or time setting.
    void log_evaluation(const CSync& sync, const QString& key, bool setting);
    // The contact bookkeeping of a reply or a heartbeat: date and count in
    // the record and the tree (an unasked heartbeat records no reply delay).
    void record_contact(const QString& key);
    // Runs one step of the bookkeeping of a client: a client missing from the
    // directory or the tree loses only the steps that need it.
    static void client_step(const QString& key, const std::function<void()>& body);
    // The client of a key, or the error of a missing one.
    ClientPtr client_or_raise(const QString& key) const;
    platform::WinsockControl* loadServerElement(qint16 index);
    void unloadServerElement(qint16 index);
    void armIdleTimeout(qint16 index);
    // Which interpreter a heartbeat's HeartbeatDone reads: set for the time of
    // one handing over and put back after it, so that a reply or a heartbeat
    // handled inside the waits of another is told apart correctly.
    struct UnaskedScope {
        UnaskedScope(CNISTtimeset*& slot, CNISTtimeset* value) : m_slot(slot), m_previous(slot) { slot = value; }
        ~UnaskedScope() { m_slot = m_previous; }
        CNISTtimeset*& m_slot;
        CNISTtimeset* m_previous;
    };

    ConsoleView& m_view;
    colClients m_clients;
    colSyncs m_syncs;
    std::unique_ptr<CNISTtimeset> m_timeset;
    // While the listener hands a heartbeat that came unasked to its own
    // interpreter: that interpreter (the exchange's stays untouched).
    CNISTtimeset* m_unaskedTimeset = nullptr;
    // The listener's elements, by index (0 the listener).
    std::map<qint16, platform::WinsockControl*> m_tcpServer;
    qint16 m_serverIndex = 0;
    // Minutes counted while all computers of the domain are shown.
    qint16 m_minuteCounter = 0;
    platform::WinsockControl m_tcpClient;
    platform::WinsockControl m_winsockUDP;
    QTimer m_tmrServer;
    PingSender m_ping;
    std::unique_ptr<RemoteTimeSender> m_remote;
    WolSender* m_wol = nullptr;
    std::function<DataListView*()> m_dataWindow;
    FileOpenDialog* m_fileDialog = nullptr;
    float m_replyDelay = 0.0f;
    qint32 m_arrivalTick = 0;
};

} // namespace rln
