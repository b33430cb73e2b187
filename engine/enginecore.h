#pragma once
// The engine as both programs run it: the host (EngineHost) of the engine
// and the time-reply interpreter, with the poll chain, the connectors, the
// reception of replies, the result evaluation, the failure handling and the
// heartbeats. The console's engine (ConsoleEngine) and the service's hidden
// form derive from it and add only what they show and where they differ.
//
// An exchange with a client is one value (engine/exchange.h): the poll step
// makes it from the run (engine/pollrun.h), the transport (ExchangeCore)
// carries it, and it comes back to the evaluation with its reply or its
// failure. The engine reports what it changed (clientChanged, set_tree_icon,
// outcome, runEnded); the program shows it.
//
// The members are split by subject over several files:
//   enginecore.cpp   construction, the run's start, the program's hooks
//   pollchain.cpp    ReloadMode, the poll step, sending_command, check_time
//   connectors.cpp   DoConnect, the TCP and UDP senders, the time-out
//   reception.cpp    the end of a reply, contact bookkeeping, the dispatch
//   replykey.cpp     get_key, log_action, the schedule file
//   evaluation.cpp   NISTdone and the time check and time set evaluation
//   failures.cpp     log_failure and the warning about unchecked clients
//   heartbeats.cpp   HeartbeatDone and the matching of its sender
//   listener.cpp     the listener for heartbeats that modules send unasked
#include "data/clients.h"
#include "data/syncs.h"
#include "engine/exchange.h"
#include "engine/exchangecore.h"
#include "engine/listenercore.h"
#include "engine/logbudget.h"
#include "engine/pollrun.h"
#include "engine/senders.h"
#include "engine/sendersearch.h"
#include "timeproto/enginehost.h"
#include "timeproto/nisttimeset.h"

#include <QFlags>
#include <QObject>
#include <memory>
#include <optional>

namespace rln {

class COptions;

// The values of a client record that the engine changed, for the program to
// show them again.
enum class ClientValue : unsigned {
    Contact = 0x01,    // date and count of the last contact
    ReplyDelay = 0x02, // the last reply delay
    TimeCheck = 0x04,  // date and difference of the last time check
    Setting = 0x08,    // date, difference and drift of the last setting
    MacAddress = 0x10,
    Status = 0x20,
};
Q_DECLARE_FLAGS(ClientValues, ClientValue)
Q_DECLARE_OPERATORS_FOR_FLAGS(ClientValues)

// How an exchange ended, as the program may show it.
struct Outcome {
    enum class Kind { TimeCheck, TimeSet, Action, Ping, Failure };
    Kind kind = Kind::Action;
    QString key;
    // The action-log result ("OK", "Failed", the relay status, "0K").
    QString result;
    // The whole seconds of a time check or time setting.
    qint32 differenceSec = 0;
};

class EngineCore : public QObject, public EngineHost, protected ExchangeCore::Ends {
    Q_OBJECT

public:
    // The engine becomes the program's main form (gHostForm) while it lives,
    // and the setting modes and the schedule start their runs through it.
    explicit EngineCore(QObject* parent = nullptr);
    ~EngineCore() override;

    // ---- what the engine holds ----
    colClients& myClients() { return m_clients; }
    // The time-setting records made since the engine started.
    colSyncs& mySyncs() { return m_syncs; }
    // The interpreter of the current exchange, created on first use and
    // released at the end of each evaluated exchange.
    CNISTtimeset& myTimeset();
    bool hasTimeset() const { return bool(m_timeset); }
    void releaseTimeset() { m_timeset.reset(); }
    ExchangeCore& exchanges() { return m_exchanges; }
    platform::WinsockControl& tcpClient() { return m_exchanges.tcpClient(); }
    platform::WinsockControl& winsockUDP() { return m_exchanges.winsockUDP(); }
    QTimer& tmrServer() { return m_exchanges.tmrServer(); }
    // The delay (ms) of the last reply and the tick count of its arrival.
    float replyDelay() const { return m_replyDelay; }
    qint32 arrivalTick() const { return m_arrivalTick; }
    // How the remote time of day is fetched (GetRemoteTOD unless set).
    void setRemoteTimeFetch(RemoteTimeSender::Fetch fetch);

    // The client list has changes not saved to its file.
    bool bClientsChg = false;

    // ---- the run ----
    // Begins a run of the function on one client or on "<all>": the poll of
    // all clients, or the one client's exchange.
    void start_run(Function function, const QString& client);

    // ---- EngineHost ----
    void DoConnect(const QString& host, const QString& key, const std::optional<QString>& args = std::nullopt) override;
    bool DoPing(const QString& key) override;
    void GetRemoteTime(const QString& host, const QString& key) override;
    bool do_UDP_start(const QString& host) override;
    void NISTdone(const QString& key) override;
    void HeartbeatDone(const QString& sender, const QString& upDown, const QString& mac) override;
    // The mark on a client's node; false when the program shows none.
    bool set_tree_icon(const QString& key, ClientMark mark) override;
    void redraw_client_forms() override {}

    // ---- connectors (connectors.cpp) ----
    // Starts the exchange: arms the time-out and sends its request over the
    // client's link protocol.
    void DoConnect(Exchange exchange);
    void connect_TCP(Exchange& exchange, colClients& clients);
    void connect_UDP(Exchange& exchange);
    // The reply time-out, and the end of a reply that came too late or too long.
    void tmrServer_Timer();
    // Ends the open exchange, if any, for a newer run that takes over: its
    // socket closes (what the module sends later reaches no exchange) and
    // its failure is logged as the time-out logs it, with the reason in the
    // event log; the run is not moved on. True when one was open.
    bool stop_exchange(const QString& reason);
    // stop_exchange for what takes over ("the Remote Command dialog's Send"):
    // "stopped before it ended: <by> took over".
    bool take_over(const QString& by);
    // Whether the exchange named serial (ExchangeCore::openSerial) was stopped.
    bool stopped(quint64 serial) const { return serial != 0 && serial == m_stoppedSerial; }
    static QString get_protocol_name(qint16 code);
    static qint16 show_socket_state(qint16 state);
    // Binds the socket to the local port and sets SO_REUSEADDR on it.
    static void set_reuseaddr(platform::WinsockControl& socket, qint32 port);

    // ---- the poll chain (pollchain.cpp) ----
    // The continuation after every reply, failure, time-out or skip, by
    // ControlMode: 1 one client, 2 idle, 3 the next step of the poll. A step
    // that ends at once asks for the next one, which runs when the step has
    // returned, so that a long client list does not nest the steps.
    void ReloadMode(colClients& clients);
    void poll_next_client(colClients& clients);
    // Makes the client's exchange of the function and hands it to its connector.
    void sending_command(const QString& host, const QString& key, Function function, colClients& clients);
    // A time check: through the client's module, or by its remote time of day
    // when it is not Active.
    void check_time(Exchange exchange, qint16 status);
    // A function dialog's exchange with one client: the function and the
    // argument are the dialog's (what it stores in the options is its own
    // business). An exchange still open ends first, with its failed line:
    // takenOverBy names the dialog's action ("the Time Check dialog's
    // Start"). A time check goes the way check_time sends it by the client's
    // status; a setting carries the time now with its milliseconds and half
    // the client's last reply delay, as the poll's does. Without showOutput,
    // a remote command's reply goes to no output window: the dialog sent the
    // command for a purpose of its own.
    void dialog_exchange(Function function, const QString& client, const QString& args, bool showOutput,
                         const QString& takenOverBy);
    // True while the run started last has not ended.
    bool poll_run_active() const;

    // ---- reception (reception.cpp) ----
    // The reply delay, the leg time and the contact bookkeeping of a client
    // that answered.
    void client_data_arrived(const QString& key);

    // ---- reply key, action log, schedule (replykey.cpp) ----
    QString get_key();
    void log_action(const COptions& options, const QString& key, const QString& result);
    bool load_events(const QString& sSchedFile);

    // ---- evaluation (evaluation.cpp) ----
    static bool setting_status_ok(qint16 status);
    // A successful time check; a client checked by its remote time of day
    // hands the key and the record of that check.
    void eval_time_check(const std::optional<QString>& key = std::nullopt, CSync* sync = nullptr);
    void eval_time_set();

    // ---- failures (failures.cpp) ----
    void log_failure(const std::optional<QString>& key = std::nullopt);
    // The same for a client that answered, but whose answer is no success:
    // reason says why, in the event log in place of the connection failure.
    void log_failure(const std::optional<QString>& key, const QString& reason);
    // The failure of a heartbeat that came unasked from the address and
    // could not be read (key: the client it matched, if any): its lines in
    // the event and action logs name a heartbeat and the address, within
    // the listener's budget for all senders together, what that holds back
    // summed up in one line once its minute is over.
    void log_unreadable_heartbeat(const QString& key, const QString& address);
    void warn_timecheck(const std::optional<QString>& key = std::nullopt);

    // ---- heartbeats (heartbeats.cpp) ----
    QString find_name_by_mac(const QString& mac);
    QString find_name_by_ip(const QString& ip);
    void add_found_client(const QString& key, qint16 status, const QString& mac, bool& duplicate);
    // After a search for client modules: a client whose module answered
    // becomes Active, an Active one whose module stayed silent Passive.
    void found_service_module(const QString& key, bool found);

    // ---- the heartbeat listener (listener.cpp) ----
    // The listening socket is element 0 on TCPPort; each accepted connection
    // is an element of its own, numbered by the count of connections taken,
    // and the connections are read side by side. The console opens it at
    // each activation while the service does not run; the service in its
    // engine role at its load.
    void serv_init(qint16 index);
    // The number of the newest connection element.
    qint16 serverIndex() const { return m_heartbeats.connectionNumber(); }
    // Element 0, the listening socket; none for any other index.
    platform::WinsockControl* tcpServer(qint16 index);
    // The connection element with that index, none when it is not loaded.
    ListenerConnection* heartbeatConnection(qint16 index) { return m_heartbeats.connection(index); }
    // How the heartbeat listener meets its connections: the service's
    // listener's default bound, read side by side, each kept while its
    // module sends a heartbeat within HeartbeatIdleMsec.
    static ListenerPolicy heartbeat_policy();
    ListenerCore& heartbeatListener() { return m_heartbeats; }
    void tcpServer_ConnectionRequest(qint16 index, qint32 requestID);
    void tcpServer_DataArrival(qint16 index, qint64 bytesTotal);
    void tcpServer_Close(qint16 index);
    void tcpServer_Error(qint16 index, qint32 number, const QString& description);
    void reset_server(qint16 index);
    bool close_server(qint16 index);
    // How long (ms) an accepted connection may stay silent before it is
    // closed: the setting "HeartbeatIdleMsec" (per-user store, "Settings"),
    // default 5000.
    static qint32 heartbeat_idle_msec();

signals:
    // A run started by start_run (or a poll of all clients) has ended.
    void runFinished();

protected:
    // ---- what the program shows of the engine's work ----
    // A client's record changed in these values.
    virtual void clientChanged(const QString& /*key*/, ClientValues /*values*/) {}
    // An exchange ended so.
    virtual void outcome(const Outcome& /*outcome*/) {}
    // The client's node shows the mark: false when there is no node.
    virtual bool showClientMark(const QString& /*key*/, ClientMark /*mark*/) { return false; }
    // The directory got clients (a heartbeat from an unknown computer).
    virtual void clientsAdded() {}
    // A heartbeat changed the directory's contents.
    virtual void clientListChanged() {}
    // A run of one client, or a poll of all clients, has ended.
    virtual void runEnded() {}

    // ---- where the programs differ ----
    // The name in the subject of the warning mail ("Warning from <name> (n)").
    virtual QString warningProduct() const = 0;
    // The key a failure is logged under, from the key of its exchange.
    virtual QString failure_key(const QString& key) { return key; }
    // Whether the client tree shows any client: without one a failure marks
    // no node.
    virtual bool tree_shows_clients() const { return true; }
    // A heartbeat request carries the function's argument text.
    virtual bool heartbeatCarriesArgs() const { return true; }
    // The program can send Wake-on-LAN (DoWOL).
    virtual bool offersWakeOnLan() const { return false; }
    // The program sends the shutdown function: the stored shutdown argument
    // as a remote command, as the Shutdown dialog sends it.
    virtual bool offersShutdown() const { return false; }
    // Whether a run may start (the poll chain's confirm_run); every run may
    // unless the program asks.
    virtual bool confirm_run(Function /*function*/, const QString& /*client*/, const QString& /*arming*/)
    {
        return true;
    }
    // A command's reply is read for its output and file segments; otherwise
    // any reply ends the command.
    virtual bool readsCommandOutput() const { return true; }

    // ExchangeCore::Ends
    void replyArriving(Exchange& exchange, qint32 tick) override;
    void replyArrived(Exchange& exchange, const TimeReply& reply) override;
    void replyFailed() override { tmrServer_Timer(); }

    // The exchange being ended: the open one, or, when none is open, the
    // client on the socket with the function of the exchange that ran last
    // (of the current function before any).
    Exchange endingExchange();
    // The end of the exchange: the time-out stops, the interpreter goes and
    // the run moves on.
    void finish_exchange();
    // Whether the exchange is a dialog's command whose window shows how it ends.
    bool showsCommandOutput(const Exchange& exchange) const
    {
        return exchange.fromDialog && exchange.function == Function::Command && exchange.showOutput && readsCommandOutput();
    }
    // The command window's failed line, while the exchange of the serial is
    // still the open one.
    void failCommandWindow(quint64 serial, const QString& why);
    SenderHooks senderHooks();

private:
    // Hands the reply to the interpreter's handler of the exchange's function.
    void dispatch_reply(const Exchange& exchange, const TimeReply& reply, bool isText);
    // The log entries of an evaluated time check or time setting.
    void log_evaluation(const CSync& sync, const QString& key, const Exchange& exchange, bool setting);
    // The contact date and count of a reply or a heartbeat (an unasked
    // heartbeat records no reply delay).
    void record_contact(const QString& key);
    // Runs one step of the bookkeeping of a client: a client missing from the
    // directory loses only the steps that need it.
    static void client_step(const QString& key, const std::function<void()>& body);
    ClientPtr client_or_raise(const QString& key) const;
    // The setting text of a time setting, from one reading of the clock taken
    // now: its second and its milliseconds, plus half the client's last round
    // trip for the way to it.
    QString setting_text(const QString& key);
    // The argument a request carries as it leaves: a time setting's set-time
    // text is made at this moment (and noted on the open exchange); any other
    // exchange's is the one it was made with.
    QString argument_at_send(const Exchange& exchange);
    void run_poll_steps(colClients& clients);
    // After the check pass of a time setting of one client: its set pass
    // goes out (true), or the run ends (false).
    bool set_after_check(colClients& clients);
    // log_failure, with its lines in the logs or, when they are held back,
    // without them.
    void record_failure(const std::optional<QString>& key, const QString& reason, bool logged);
    // A heartbeat on its way through the evaluation (heartbeats.cpp).
    struct ArrivedHeartbeat;
    // The evaluation of a heartbeat once its sender's key is known (empty
    // when none was found).
    void heartbeat_found(const ArrivedHeartbeat& heartbeat, const QString& key);
    class HeartbeatRole;

    colClients m_clients;
    colSyncs m_syncs;
    std::unique_ptr<CNISTtimeset> m_timeset;
    // While the listener hands a heartbeat that came unasked to its own
    // interpreter: that interpreter (the exchange's stays untouched).
    CNISTtimeset* m_unaskedTimeset = nullptr;
    ExchangeCore m_exchanges;
    PingSender m_ping;
    std::unique_ptr<RemoteTimeSender> m_remote;
    std::unique_ptr<HeartbeatRole> m_heartbeatRole;
    ListenerCore m_heartbeats;
    ListenerLogBudget m_unreadableHeartbeatLines;
    // The action records of the valid heartbeats that came unasked: for
    // each sender on its own when it names a client, else for all such
    // senders together.
    SenderLogBudget m_heartbeatLines;
    ListenerLogBudget m_unnamedHeartbeatLines;
    // The domain searches of the senders of heartbeats (clients keyed by name).
    SenderSearch m_senderSearch;
    float m_replyDelay = 0.0f;
    qint32 m_arrivalTick = 0;
    // The call points of the poll chain that this engine filled.
    struct {
        bool ReloadMode = false;
        bool sending_command = false;
        bool run_active = false;
        bool confirm_run = false;
        bool stop_exchange = false;
    } m_ownHooks;
    // The last exchange that stop_exchange ended (its openSerial).
    quint64 m_stoppedSerial = 0;
    // The poll steps run one after the other.
    bool m_inStep = false;
    bool m_stepPending = false;
};

} // namespace rln
