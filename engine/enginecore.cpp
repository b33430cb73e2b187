#include "engine/enginecore.h"

#include "data/common.h"
#include "data/globals.h"
#include "data/logs.h"
#include "data/options.h"
#include "data/prompt.h"
#include "engine/pollhooks.h"
#include "timeproto/moduleprotocol.h"

namespace rln {

// The role of the heartbeat listener: every event goes to the engine's
// members of the listener (listener.cpp).
class EngineCore::HeartbeatRole : public ListenerRole {
public:
    explicit HeartbeatRole(EngineCore& engine) : m_engine(engine) {}
    void connectionRequest(ListenerCore&, qint32 requestID) override { m_engine.tcpServer_ConnectionRequest(0, requestID); }
    void dataArrival(ListenerCore&, qint32 index) override { m_engine.tcpServer_DataArrival(qint16(index), 0); }
    void peerClosed(ListenerCore&, qint32 index) override { m_engine.tcpServer_Close(qint16(index)); }
    void socketError(ListenerCore&, qint32 index, qint32 number, const QString& description) override
    {
        m_engine.tcpServer_Error(qint16(index), number, description);
    }
    // Text that does not begin with "H" is read as it comes and is no module
    // speaking. A heartbeat is whole by its own form; a lone "H" may be the
    // first byte of one, and anything else after the "H" is handed on at
    // once, as a heartbeat that cannot be read.
    RequestState judge(const QByteArray& request) const override
    {
        if (!request.startsWith('H'))
            return RequestState::NoRequest;
        if (request.size() == 1 || (request[1] == '+' && !moduleproto::heartbeat_whole(request)))
            return RequestState::CompleteUnlessMore;
        return RequestState::Complete;
    }
    void request(ListenerCore& listener, ListenerConnection& connection) override
    {
        m_engine.tcpServer_DataArrival(connection.number, connection.request.size());
        // A peer that sends what no reading takes for a heartbeat is no
        // module: its connection goes, so that it makes one failure, not one
        // for every byte it sends.
        const QByteArray& text = connection.request;
        if (text.startsWith('H')
            && !moduleproto::heartbeat_fields(QString::fromLatin1(text.left(moduleproto::heartbeat_size(text)))).readable)
            listener.release(connection.number);
    }
    void connectionExpired(ListenerCore& listener, const ListenerConnection& connection) override
    {
        // One silent peer must not keep its connection for good, nor one
        // that goes on sending after its heartbeat.
        const QString ms = QString::number(listener.policy().requestMsec);
        QString why;
        if (connection.stage == ListenerConnection::Stage::Done)
            why = QStringLiteral(" closed: still open ") + ms + QStringLiteral(" ms after its heartbeat");
        else if (connection.heard)
            why = QStringLiteral(" closed: no heartbeat within ") + ms + QStringLiteral(" ms");
        else
            why = QStringLiteral(" closed: nothing received for ") + ms + QStringLiteral(" ms");
        debug_log(QStringLiteral("Listener: connection from ") + log_safe_text(connection.ip) + why);
    }

private:
    EngineCore& m_engine;
};

EngineCore::EngineCore(QObject* parent)
    : QObject(parent), m_exchanges(*this, this), m_ping(senderHooks()),
      m_remote(std::make_unique<RemoteTimeSender>(senderHooks())), m_heartbeatRole(std::make_unique<HeartbeatRole>(*this)),
      m_heartbeats(*m_heartbeatRole, heartbeat_policy(), this),
      m_unreadableHeartbeatLines(ListenerLogBudget::kRefusalLinesPerMinute,
                                 {[](const QString& held) {
                                      const QString line =
                                          QStringLiteral("Unreadable heartbeats left out of the logs in the last minute: ")
                                          + held;
                                      debug_log(line);
                                      PrintEvntBodyAlsoToSystemLog(line, logtype::Warning);
                                  },
                                  nullptr, nullptr}),
      m_heartbeatLines(SenderLogBudget::kHeartbeatLinesPerMinute,
                       [](const QString& held) {
                           const QString line =
                               QStringLiteral("Heartbeats left out of the action log in the last minute: ") + held;
                           debug_log(line);
                           const COptions& options = data::gOptions();
                           if (options.LoggingEvntOn())
                               PrintEvntBody(line, logtype::Information, options.LoggingEvntFileName());
                       }),
      m_unnamedHeartbeatLines(ListenerLogBudget::kUnnamedHeartbeatLinesPerMinute,
                              {[](const QString& held) {
                                   const QString line = QStringLiteral(
                                                            "Heartbeats that named no client left out of the action log "
                                                            "in the last minute: ")
                                                        + held;
                                   debug_log(line);
                                   const COptions& options = data::gOptions();
                                   if (options.LoggingEvntOn())
                                       PrintEvntBody(line, logtype::Information, options.LoggingEvntFileName());
                               },
                               nullptr, nullptr})
{
    timeproto::gHostForm = this;
    // The setting modes and the schedule start their runs through this
    // engine, unless another chain was put behind a call point before it (a
    // test's recording chain).
    engine::PollChainHooks& hooks = engine::pollChain();
    if (!hooks.ReloadMode) {
        hooks.ReloadMode = [this](colClients& clients) { ReloadMode(clients); };
        m_ownHooks.ReloadMode = true;
    }
    if (!hooks.sending_command) {
        hooks.sending_command = [this](const QString& host, const QString& key, Function function, colClients& clients) {
            sending_command(host, key, function, clients);
        };
        m_ownHooks.sending_command = true;
    }
    if (!hooks.run_active) {
        hooks.run_active = [this] { return poll_run_active(); };
        m_ownHooks.run_active = true;
    }
    if (!hooks.confirm_run) {
        hooks.confirm_run = [this](Function function, const QString& client, const QString& arming) {
            return confirm_run(function, client, arming);
        };
        m_ownHooks.confirm_run = true;
    }
    if (!hooks.stop_exchange) {
        hooks.stop_exchange = [this](const QString& reason) { stop_exchange(reason); };
        m_ownHooks.stop_exchange = true;
    }
}

EngineCore::~EngineCore()
{
    if (timeproto::gHostForm == this)
        timeproto::gHostForm = nullptr;
    // The call points would reach an engine that is gone.
    engine::PollChainHooks& hooks = engine::pollChain();
    if (m_ownHooks.ReloadMode)
        hooks.ReloadMode = nullptr;
    if (m_ownHooks.sending_command)
        hooks.sending_command = nullptr;
    if (m_ownHooks.run_active)
        hooks.run_active = nullptr;
    if (m_ownHooks.confirm_run)
        hooks.confirm_run = nullptr;
    if (m_ownHooks.stop_exchange)
        hooks.stop_exchange = nullptr;
}

SenderHooks EngineCore::senderHooks()
{
    SenderHooks hooks;
    hooks.setSendTick = [this](qint32 tick) {
        if (Exchange* open = m_exchanges.current())
            open->sendTick = tick;
    };
    hooks.set_tree_icon = [this](const QString& key, ClientMark mark) { return set_tree_icon(key, mark); };
    hooks.client_data_arrived = [this](const QString& key) { client_data_arrived(key); };
    hooks.log_failure = [this](const std::optional<QString>& key) { log_failure(key); };
    hooks.pingAnswered = [this](const QString& key) {
        log_action(data::gOptions(), key, QStringLiteral("0K"));
        outcome({Outcome::Kind::Ping, key, QStringLiteral("0K"), 0});
    };
    hooks.eval_time_check = [this](const QString& key, CSync& sync) { eval_time_check(key, &sync); };
    hooks.releaseTimeset = [this] { releaseTimeset(); };
    hooks.ReloadMode = [this] {
        m_exchanges.end();
        ReloadMode(m_clients);
    };
    hooks.armTimeout = [this](int ms) { m_exchanges.armTimeout(ms); };
    hooks.disarmTimeout = [this] { m_exchanges.disarmTimeout(); };
    hooks.formName = [this] { return Name(); };
    return hooks;
}

void EngineCore::setRemoteTimeFetch(RemoteTimeSender::Fetch fetch)
{
    m_remote = std::make_unique<RemoteTimeSender>(senderHooks(), std::move(fetch));
}

CNISTtimeset& EngineCore::myTimeset()
{
    if (!m_timeset)
        m_timeset = std::make_unique<CNISTtimeset>();
    return *m_timeset;
}

void EngineCore::start_run(Function function, const QString& client)
{
    COptions& options = data::gOptions();
    engine::beginRun(function);
    // Through the poll chain's call points, as the schedule starts its runs.
    if (client == QLatin1String("<all>")) {
        set_control_mode(options, ControlMode::PollAll);
        if (options.LoggingSyncStartOn())
            PrintEvntBody(QStringLiteral("Started polling clients "), logtype::Information, options.LoggingEvntFileName());
        engine::ReloadMode(m_clients);
    } else if (!client.isEmpty()) {
        set_control_mode(options, ControlMode::OneClient);
        engine::sending_command(client, client, function, m_clients);
    } else {
        beep();
    }
}

bool EngineCore::set_tree_icon(const QString& key, ClientMark mark)
{
    try {
        return showClientMark(key, mark);
    } catch (const std::exception& e) {
        data::takeError(e);
        if (data::gDebug)
            debug_log(QStringLiteral("set_tree_icon, key: ") + key + QStringLiteral(", error: ")
                      + QString::number(data::gErr.number) + QStringLiteral(", Desc: ") + data::gErr.description);
        data::gErr.clear();
        return false;
    }
}

Exchange EngineCore::endingExchange()
{
    if (const Exchange* open = m_exchanges.current())
        return *open;
    // An end without an open exchange (an evaluation called on its own): the
    // client on the socket, with the function and argument of the exchange
    // that ran last; before any exchange, the current function.
    const Exchange* last = m_exchanges.latest();
    Exchange exchange;
    if (last) {
        exchange.function = last->function;
        exchange.operatorArgs = last->operatorArgs;
    } else {
        exchange.function = control_function(data::gOptions()).value_or(engine::currentRun().function);
    }
    exchange.key = get_key();
    exchange.host = exchange.key;
    exchange.address = tcpClient().RemoteHostIP().isEmpty() ? exchange.key : tcpClient().RemoteHostIP();
    return exchange;
}

void EngineCore::finish_exchange()
{
    m_exchanges.end();
    releaseTimeset();
    ReloadMode(m_clients);
}

} // namespace rln
