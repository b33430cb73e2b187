#include "engine/consoleengine.h"

#include "data/common.h"
#include "data/format.h"
#include "data/globals.h"
#include "data/logs.h"
#include "data/options.h"
#include "data/prompt.h"
#include "data/timeutil.h"
#include "engine/consoleview.h"
#include "engine/exchangestate.h"
#include "engine/pollchain.h"
#include "platform/clock.h"

namespace rln {

using engine::gConnectKey;
using engine::gCurrentKey;
using engine::gCurrentProtocol;
using engine::gPollIndex;
using engine::gPollState;
using engine::gSendTick;
using engine::gStartTick;
using engine::gStartTimeText;
using engine::gStopPoll;

ConsoleEngine::ConsoleEngine(ConsoleView& view, QObject* parent)
    : QObject(parent), m_view(view), m_ping(senderHooks()),
      m_remote(std::make_unique<RemoteTimeSender>(senderHooks())), m_wol(new WolSender(senderHooks(), this))
{
    timeproto::gHostForm = this;
    // The setting modes and the schedule start their runs through this chain.
    install_poll_chain();

    // The time-out repeats until an end of the exchange disables it.
    m_tmrServer.setSingleShot(false);
    m_tmrServer.setInterval(2000);
    connect(&m_tmrServer, &QTimer::timeout, this, &ConsoleEngine::tmrServer_Timer);

    connect(&m_tcpClient, &platform::WinsockControl::dataArrival, this, &ConsoleEngine::tcpClient_DataArrival);
    connect(&m_tcpClient, &platform::WinsockControl::connectionRequest, this, [](qint32 id) {
        if (data::gDebug)
            debug_log(QStringLiteral("Connection Request ID: ") + QString::number(id));
    });

    // A reply is taken only from where the request went.
    m_winsockUDP.setAcceptOnlyFromRemote(true);
    connect(&m_winsockUDP, &platform::WinsockControl::dataArrival, this, &ConsoleEngine::winsockUDP_DataArrival);
    connect(&m_winsockUDP, &platform::WinsockControl::error, this, [] {
        if (data::gDebug)
            debug_log(QStringLiteral("winsockUDP Connection Error"));
    });
    connect(&m_winsockUDP, &platform::WinsockControl::foreignDatagram, this, [](const QString& address, quint16 port) {
        debug_log(QStringLiteral("UDP datagram from ") + address + QLatin1Char(':') + QString::number(port)
                  + QStringLiteral(" ignored: the request went elsewhere"));
    });
}

ConsoleEngine::~ConsoleEngine()
{
    // The listener's elements go first, so that none of their events reaches
    // an engine that is half gone.
    for (const auto& [index, element] : m_tcpServer) {
        element->disconnect(this);
        delete element;
    }
    m_tcpServer.clear();
    if (timeproto::gHostForm == this)
        timeproto::gHostForm = nullptr;
}

SenderHooks ConsoleEngine::senderHooks()
{
    SenderHooks hooks;
    hooks.setSendTick = [](qint32 tick) { gSendTick = tick; };
    hooks.set_tree_icon = [this](const QString& key, const QString& image) { return set_tree_icon(key, image); };
    hooks.client_data_arrived = [this](const QString& key) { client_data_arrived(key); };
    hooks.log_failure = [this](const std::optional<QString>& key) { log_failure(key); };
    hooks.log_action = [this](const QString& key, const QString& result) { log_action(data::gOptions(), key, result); };
    hooks.eval_time_check = [this](const QString& key, CSync& sync) { eval_time_check(key, &sync); };
    hooks.releaseTimeset = [this] { releaseTimeset(); };
    hooks.ReloadMode = [this] { ReloadMode(m_clients); };
    hooks.armTimeout = [this](int ms) {
        m_tmrServer.setInterval(ms);
        m_tmrServer.start();
    };
    hooks.disarmTimeout = [this] { m_tmrServer.stop(); };
    hooks.formName = Name();
    return hooks;
}

void ConsoleEngine::setRemoteTimeFetch(RemoteTimeSender::Fetch fetch)
{
    m_remote = std::make_unique<RemoteTimeSender>(senderHooks(), std::move(fetch));
}

CNISTtimeset& ConsoleEngine::myTimeset()
{
    if (!m_timeset)
        m_timeset = std::make_unique<CNISTtimeset>();
    return *m_timeset;
}

TextControl& ConsoleEngine::cboClients() { return m_view.cboClients(); }
CaptionControl& ConsoleEngine::cmdManual() { return m_view.cmdManual(); }
TextControl& ConsoleEngine::txtCommand() { return m_view.txtCommand(); }
OptionArray& ConsoleEngine::optCntrlFunc() { return m_view.optCntrlFunc(); }
OptionArray& ConsoleEngine::optSetting() { return m_view.optSetting(); }
CaptionControl& ConsoleEngine::lblSettingTime() { return m_view.lblSettingTime(); }
CaptionControl& ConsoleEngine::lblSystemTime() { return m_view.lblSystemTime(); }

void ConsoleEngine::setMousePointer(int shape)
{
    EngineHost::setMousePointer(shape);
    m_view.setMousePointer(shape);
}

void ConsoleEngine::redraw_client_forms() { m_view.redraw_client_forms(); }

void ConsoleEngine::Set_Time_Display(Date next)
{
    const QString pattern = data::gDisplayDateFmt;
    m_view.lblSettingTime().setCaption(pattern.isEmpty() ? generalDate(next) : formatDate(next, pattern));
}

void ConsoleEngine::cmdManual_Click()
{
    COptions& options = data::gOptions();
    if (m_view.cmdManual().caption() == QLatin1String("Stop")) {
        gStopPoll = true;
    } else {
        setMousePointer(11);
        reset_tree_icons(QStringLiteral("Computer_Open"));
        const QString function = options.ControlFunction();
        if (function == QLatin1String("S") || function == QLatin1String("F")) {
            gStartTimeText = utc_time_text();
            gStartTick = platform::clock::tickCount();
        }
    }

    const QString chosen = m_view.cboClients().text();
    if (chosen == QLatin1String("<all>")) {
        options.setControlMode(3);
        gPollIndex = 0;
        if (options.LoggingSyncStartOn())
            PrintEvntBody(QStringLiteral("Started polling clients "), logtype::Information, options.LoggingEvntFileName());
        ReloadMode(m_clients);
    } else if (!chosen.isEmpty()) {
        options.setControlMode(1);
        sending_command(chosen, chosen, options.ControlFunction(), m_clients);
    } else {
        beep();
    }
}

} // namespace rln
