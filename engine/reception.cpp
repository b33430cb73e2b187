// The reception of a module's reply: the time-out stops, the delay and the
// leg time are measured, the contact is counted, and the reply goes to the
// handler of the current function.
#include "data/common.h"
#include "data/format.h"
#include "data/globals.h"
#include "data/options.h"
#include "data/logs.h"
#include "engine/consoleengine.h"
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
using engine::gStartTick;
using engine::gStartTimeText;
using engine::gStopPoll;

namespace {


// A socket event must not let an error escape into the event loop: it is
// reported (traced) and the event ends.
template <typename Body>
void eventGuard(const QString& origin, const QString& member, Body&& body)
{
    try {
        body();
    } catch (const std::exception& e) {
        data::takeError(e);
        report_error(1, QStringLiteral("Data arrival error"), data::gErr.number, origin, member, 123);
    }
}

} // namespace

void ConsoleEngine::tcpClient_DataArrival(qint64 /*bytesTotal*/)
{
    eventGuard(Name(), QStringLiteral("tcpClient_DataArrival"), [this] { tcpReplyArrived(); });
}

void ConsoleEngine::winsockUDP_DataArrival(qint64 /*bytesTotal*/)
{
    eventGuard(Name(), QStringLiteral("winsockUDP_DataArrival"), [this] { udpReplyArrived(); });
}

void ConsoleEngine::tcpReplyArrived()
{
    m_tmrServer.stop();
    const QString key = get_key();
    client_data_arrived(key);
    const QString text = QString::fromLatin1(m_tcpClient.GetData());
    // The peer's text with its line ends blanked: it cannot write trace lines of its own.
    trace(QStringLiteral(">ClientData arrived: _") + log_safe_text(text) + QStringLiteral("_ from ") + key
          + QStringLiteral(" on local port ") + QString::number(m_tcpClient.LocalPort()));
    close_client(m_tcpClient);
    dispatch_reply(key, text, true);
}

void ConsoleEngine::udpReplyArrived()
{
    m_tmrServer.stop();
    const QString key = get_key();
    client_data_arrived(key);
    debug_log((data::gOptions().ServerType() == 2 ? QStringLiteral("Relayed from: ") : QStringLiteral("Reply from: "))
              + m_winsockUDP.RemoteHost() + QStringLiteral("\r\n"));

    const float delay = float(engine::ticksSinceSend(platform::clock::tickCount()));
    m_replyDelay = delay;
    trace(QStringLiteral("Round-trip Connection took ") + formatNumber(delay, QStringLiteral("0"))
          + QStringLiteral(" milliseconds"));
    const float leg = delay / 2000.0f;
    myTimeset().setNISTLegTime(leg);
    trace(QStringLiteral("One leg of connection took ") + formatNumber(leg, QStringLiteral("0.000"))
          + QStringLiteral(" seconds"));
    if (leg > 1.0f) {
        // Too late to measure a time by: the exchange fails as if nothing came.
        trace(QStringLiteral("Excessive trip time (>1sec). Retry."));
        tmrServer_Timer();
        return;
    }
    const QByteArray datagram = m_winsockUDP.GetData();
    close_client(m_winsockUDP);
    myTimeset().System_get_timezone();
    dispatch_reply(key, datagram, false);
}

void ConsoleEngine::dispatch_reply(const QString& key, const TimeReply& reply, bool isText)
{
    // A reply to the console's own request: HeartbeatDone reads the exchange's interpreter.
    const UnaskedScope scope(m_unaskedTimeset, nullptr);
    const QString letter = data::gOptions().ControlFunction();
    if (letter == QLatin1String("T"))
        myTimeset().ClientTimeArrived(key, reply, this);
    else if (letter == QLatin1String("H"))
        myTimeset().HeartbeatOK(key, reply, this, isText);
    else if (letter == QLatin1String("S") || letter == QLatin1String("F"))
        myTimeset().ClientTimeSet(key, reply, this);
    else if (letter == QLatin1String("C"))
        myTimeset().ClientCommand(key, reply, this);
    else if (letter == QLatin1String("X"))
        myTimeset().ClientRelay(key, reply, this);
    else
        trace(QStringLiteral("Reply dropped: no reply handler for function ") + letter);
}

void ConsoleEngine::client_step(const QString& key, const std::function<void()>& body)
{
    try {
        body();
    } catch (const std::exception& e) {
        data::takeError(e);
        trace(QStringLiteral("client_data_arrived, key: ") + key + QStringLiteral(",  error: ")
              + QString::number(data::gErr.number) + QStringLiteral(", Desc: ") + data::gErr.description);
        data::gErr.clear();
    }
}

ClientPtr ConsoleEngine::client_or_raise(const QString& key) const
{
    const ClientPtr c = m_clients.find(key);
    if (!c)
        raiseError(err::InvalidCall);
    return c;
}

void ConsoleEngine::record_contact(const QString& key)
{
    const Date arrived = now();
    client_step(key, [&] { client_or_raise(key)->setdContactDate(arrived); });
    client_step(key, [&] { m_view.setNodeText(QStringLiteral("valcondt") + key, generalDate(arrived)); });
    client_step(key, [&] {
        const ClientPtr c = client_or_raise(key);
        c->setnContactCount(cint(double(c->nContactCount()) + 1.0));
    });
    client_step(key, [&] {
        m_view.setNodeText(QStringLiteral("valconct") + key, QString::number(client_or_raise(key)->nContactCount()));
    });
}

void ConsoleEngine::client_data_arrived(const QString& key)
{
    // Each piece on its own: a client missing from the directory or from the
    // tree loses only the pieces that need it, never the leg time.
    const qint32 tick = platform::clock::tickCount();
    const float delay = float(engine::ticksSinceSend(tick));
    m_replyDelay = delay;
    m_arrivalTick = tick;

    client_step(key, [&] { client_or_raise(key)->setlContactDelaymsec(clng(roundHalfEven(delay))); });
    client_step(key, [&] { m_view.setNodeText(QStringLiteral("valdelay") + key, formatNumber(delay, QStringLiteral("0"))); });
    trace(QStringLiteral("Connection took ") + formatNumber(delay, QStringLiteral("0")) + QStringLiteral(" milliseconds"));
    myTimeset().setNISTLegTime(delay / 1000.0f * 0.75f);

    record_contact(key);
}

} // namespace rln
