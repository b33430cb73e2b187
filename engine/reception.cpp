// The reception of a module's reply: the delay and the leg time are
// measured and the contact is counted when it begins to arrive, and the whole
// reply goes to the interpreter's handler of the exchange's function.
#include "data/common.h"
#include "data/format.h"
#include "data/globals.h"
#include "data/options.h"
#include "engine/enginecore.h"
#include "platform/clock.h"
#include "timeproto/moduleprotocol.h"

namespace rln {

void EngineCore::replyArriving(Exchange& exchange, qint32 /*tick*/)
{
    client_data_arrived(exchange.key);
}

void EngineCore::replyArrived(Exchange& exchange, const TimeReply& reply)
{
    const bool text = exchange.protocol == LinkProtocol::Tcp;
    if (!text) {
        // Over UDP the leg time is half the round trip.
        myTimeset().setNISTLegTime(m_exchanges.lastRoundTrip() / 2000.0f);
        m_replyDelay = m_exchanges.lastRoundTrip();
        myTimeset().System_get_timezone();
    }
    const Exchange copy = exchange;
    dispatch_reply(copy, reply, text);
}

void EngineCore::dispatch_reply(const Exchange& exchange, const TimeReply& reply, bool isText)
{
    // A reply to this program's own request: HeartbeatDone reads the
    // exchange's interpreter.
    CNISTtimeset* const unasked = m_unaskedTimeset;
    m_unaskedTimeset = nullptr;
    struct Restore {
        CNISTtimeset*& slot;
        CNISTtimeset* value;
        ~Restore() { slot = value; }
    } restore{m_unaskedTimeset, unasked};

    const QString& key = exchange.key;
    switch (exchange.function) {
    case Function::TimeCheck: myTimeset().ClientTimeArrived(key, reply, this); break;
    case Function::Heartbeat: myTimeset().HeartbeatOK(key, reply, this, isText); break;
    case Function::TimeSet:
    case Function::ForcedSet: myTimeset().ClientTimeSet(key, reply, this); break;
    case Function::Command:
        if (readsCommandOutput() && exchange.showOutput) {
            // The command the exchange carries, not the options' argument:
            // a dialog's command is not the options' one.
            myTimeset().ClientCommand(key, reply, this, exchange.operatorArgs);
        } else {
            // Any reply ends the command: this program (or this request) shows
            // no output and takes no files. Only the module's confirmation is a success.
            const QString why = moduleproto::command_failure(
                std::holds_alternative<QString>(reply) ? std::get<QString>(reply) : bytes_to_string(std::get<QByteArray>(reply)));
            if (why.isEmpty()) {
                trace(QStringLiteral("CLIENT COMMAND OK Event"));
            } else {
                trace(QStringLiteral("CLIENT COMMAND FAILED Event: ") + why);
                myTimeset().setSettingStatus(status::CommandNotRun);
            }
            NISTdone(key);
        }
        break;
    case Function::Relay: myTimeset().ClientRelay(key, reply, this); break;
    default:
        // No handler reads a reply to this function: the exchange ends as a
        // failure, so that the run goes on.
        trace(QStringLiteral("Reply dropped: no reply handler for function ") + function_letter(exchange.function));
        tmrServer_Timer();
        break;
    }
}

void EngineCore::client_step(const QString& key, const std::function<void()>& body)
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

ClientPtr EngineCore::client_or_raise(const QString& key) const
{
    const ClientPtr c = m_clients.find(key);
    if (!c)
        raiseError(err::InvalidCall);
    return c;
}

void EngineCore::record_contact(const QString& key)
{
    const Date arrived = now();
    client_step(key, [&] {
        const ClientPtr c = client_or_raise(key);
        c->setdContactDate(arrived);
        c->setnContactCount(cint(double(c->nContactCount()) + 1.0));
        clientChanged(key, ClientValue::Contact);
    });
}

void EngineCore::client_data_arrived(const QString& key)
{
    // Each piece on its own: a client missing from the directory loses only
    // the pieces that need it, never the leg time.
    const qint32 tick = platform::clock::tickCount();
    const Exchange* open = m_exchanges.current();
    const float delay = float(open ? ticks_since_send(*open, tick) : 0);
    m_replyDelay = delay;
    m_arrivalTick = tick;

    client_step(key, [&] {
        client_or_raise(key)->setlContactDelaymsec(clng(roundHalfEven(delay)));
        clientChanged(key, ClientValue::ReplyDelay);
    });
    if (data::gDebug)
        trace(QStringLiteral("Connection took ") + formatNumber(delay, QStringLiteral("0")) + QStringLiteral(" milliseconds"));
    myTimeset().setNISTLegTime(delay / 1000.0f * 0.75f);

    record_contact(key);
}

} // namespace rln
