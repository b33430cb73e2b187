/*
 * Implements the three senders declared in the header, each ending by calling ReloadMode so the
 * poll chain goes on whatever happened. DoPing starts Winsock and ICMP, turns a name into an
 * address, pings it, and on an answer reports the arrival, marks the client passed, records the
 * answer and releases the timeset. GetRemoteTime wraps a remote time-of-day fetch and its
 * comparison between arming and disarming the reply time-out. DoWOL takes its argument apart and
 * sends through the WakeOnLan control, whose signals only trace. Every hook is tested before it is
 * called.
 */
#include "engine/senders.h"

#include "data/common.h"
#include "data/conversion.h"
#include "data/format.h"
#include "data/globals.h"
#include "data/syncs.h"
#include "data/value.h"
#include "engine/ping.h"
#include "platform/clock.h"
#include "timeproto/nisttimeset.h"

namespace rln {

namespace {

QString nowText() { return generalDate(now()); }

} // namespace

bool PingSender::DoPing(const QString& key)
{
    // The one exit for each failed step: the failure is logged with no key, so the handler finds
    // the client itself, the chain continues, and false is returned so a step can just return
    // this.
    auto fail = [&]() {
        if (m_hooks.log_failure)
            m_hooks.log_failure(std::nullopt);
        if (m_hooks.ReloadMode)
            m_hooks.ReloadMode();
        return false;
    };

    if (winsock_start() != 0) {
        debug_log(QStringLiteral("Unable to initialize Winsock"));
        return fail();
    }
    if (icmp_open() == 0) {
        // Without an ICMP socket every ping fails; record it and move on, so
        // that a poll of all clients does not stop at this client.
        debug_log(QStringLiteral("Unable to initialize ICMP"));
        debug_log(icmp_open_failure());
        return fail();
    }

    QString address = key;
    if (!is_IP_address(key)) {
        address = resolve_host(key);
        // A name that does not resolve comes back as "0".
        if (address == QStringLiteral("0")) {
            debug_log(QStringLiteral("Failed to resolve name: ") + key);
            return fail();
        }
    }

    // Set just before the ping, so the tick marks when the request left.
    if (m_hooks.setSendTick)
        m_hooks.setSendTick(platform::clock::tickCount());
    QString replyAddress;
    QString status;
    qint32 roundTrip = 0;
    const bool answered = ping_host(address, 400, 200, replyAddress, status, roundTrip) != 0;
    // Both a missing reply and a reply whose status reads as a nonzero number are failures, logged
    // with the status text.
    if (!answered || val(status) != 0) {
        debug_log(QStringLiteral("Protocol failure for: ") + address + QStringLiteral(" Error:") + status);
        return fail();
    }

    debug_log(QStringLiteral("Trip time: ") + QString::number(roundTrip) + QStringLiteral(" msec ") + status);
    if (m_hooks.client_data_arrived)
        m_hooks.client_data_arrived(key);
    if (m_hooks.set_tree_icon)
        m_hooks.set_tree_icon(key, ClientMark::Pass);
    if (data::gDebug)
        debug_log(QStringLiteral("PING DONE at ") + nowText() + QStringLiteral("."));
    // "0K" with a digit zero: the action log has always recorded a ping so.
    if (m_hooks.pingAnswered)
        m_hooks.pingAnswered(key);
    if (m_hooks.releaseTimeset)
        m_hooks.releaseTimeset();
    if (m_hooks.ReloadMode)
        m_hooks.ReloadMode();
    return true;
}

RemoteTimeSender::RemoteTimeSender(SenderHooks hooks, Fetch fetch)
    : m_hooks(std::move(hooks)), m_fetch(fetch ? std::move(fetch) : Fetch(&GetRemoteTOD))
{
}

void RemoteTimeSender::GetRemoteTime(const QString& host, const QString& key)
{
    auto trace = [](const QString& text) {
        if (data::gDebug)
            debug_log(text);
    };
    // Armed before the fetch and disarmed on both paths below, before the chain continues.
    if (m_hooks.armTimeout)
        m_hooks.armTimeout(2000);
    if (m_hooks.setSendTick)
        m_hooks.setSendTick(platform::clock::tickCount());

    // The time-setting record of this check, released at the end of the call.
    CSync sync;
    TIME_OF_DAY_INFO record;
    // Starts as the fetch's success and is then narrowed by the comparison status, so a failed
    // fetch and status 1 or 9 both reach the failure branch; e.g. fetch succeeds, status 9: the
    // client was marked Open, is then marked Fail and log_failure gets the key.
    bool usable = m_fetch(host, record);
    if (usable) {
        trace(QStringLiteral("REMOTE CLIENT TIME RETURNED"));
        if (m_hooks.set_tree_icon)
            m_hooks.set_tree_icon(key, ClientMark::Open);
        const qint16 status = compare_remote_time(record, sync, host);
        // Stored before the evaluation, which reads the status from the record.
        sync.setSyncStatus(status);
        // A time that is no date, or that does not convert, measured nothing.
        usable = status != 1 && status != 9;
    }
    if (usable) {
        trace(QStringLiteral("GET REMOTE TIME DONE"));
        // A difference refused by the comparison is evaluated (it was
        // measured), but the clock did not pass its check.
        if (m_hooks.set_tree_icon)
            m_hooks.set_tree_icon(key, status::is_success(sync.SyncStatus()) ? ClientMark::Pass : ClientMark::Fail);
        trace(QStringLiteral("REMOTE TIME CHECK DONE at ") + nowText() + QStringLiteral("."));
        trace(QStringLiteral("Difference in sec: ") + QString::number(sync.SyncDifferenceSec()));
        if (m_hooks.client_data_arrived)
            m_hooks.client_data_arrived(key);
        if (m_hooks.eval_time_check)
            m_hooks.eval_time_check(key, sync);
    } else {
        if (m_hooks.set_tree_icon)
            m_hooks.set_tree_icon(key, ClientMark::Fail);
        trace(QStringLiteral("REMOTE TIME CHECK FAILED at ") + nowText() + QStringLiteral("."));
        if (m_hooks.log_failure)
            m_hooks.log_failure(key);
    }
    if (m_hooks.disarmTimeout)
        m_hooks.disarmTimeout();
    if (m_hooks.ReloadMode)
        m_hooks.ReloadMode();
}

WolSender::WolSender(SenderHooks hooks, QObject* parent) : QObject(parent), m_hooks(std::move(hooks))
{
    // Both signals only write debug traces; the result DoWOL returns comes from send().
    connect(&m_control, &platform::WakeOnLan::sent, this, &WolSender::ctlKnockbox1_Sent);
    connect(&m_control, &platform::WakeOnLan::error, this, &WolSender::ctlKnockbox1_Error);
}

QString WolSender::DoWOL(const QString& host, const QString& key, const QString& args)
{
    QString result;
    try {
        if (data::gDebug)
            debug_log(QStringLiteral("WOL Command:_") + args + QStringLiteral("_"));
        // "WOL", then "-broadcast", "-local" and the six MAC bytes each after "-".
        const QStringList pieces = args.mid(3).split(QLatin1Char('-'));
        // The index of the last piece; e.g. "WOL-B-L-m1-m2-m3-m4-m5-m6": mid(3) starts with "-",
        // so the split gives an empty piece 0, B at 1, L at 2 and the six MAC bytes at 3 to 8,
        // highest 8. With fewer pieces nothing is sent and the result stays empty.
        const int highest = int(pieces.size()) - 1;
        if (highest < 8) {
            debug_log(QStringLiteral("Too few ARGS for WOL: ") + QString::number(highest));
        } else {
            // The MAC bytes are joined again with "-" as their separator.
            const QString mac = pieces.mid(3, 6).join(QLatin1Char('-'));
            QString message;
            result = do_WOL(pieces.at(1), pieces.at(2), mac, message);
        }
    } catch (const std::exception& e) {
        // An exception leaves the result empty; it is reported with the form's name when that hook
        // is set, and the chain still continues below.
        data::takeError(e);
        const qint32 number = data::gErr.number;
        report_error(1, QStringLiteral("Error connecting"), number, m_hooks.formName ? m_hooks.formName() : QString(),
                     QStringLiteral("DoWOL"), 143);
        if (data::gDebug)
            debug_log(QStringLiteral("Error connecting") + QString::number(number) + QStringLiteral("DoWOL"));
    }
    // Nothing answers a Wake-on-LAN packet: the chain goes on at once, so
    // that a poll of all clients does not stop at the first one.
    if (m_hooks.ReloadMode)
        m_hooks.ReloadMode();
    return result;
}

QString WolSender::do_WOL(const QString& broadcast, const QString& local, const QString& mac, QString& message)
{
    message = QStringLiteral("WOL: ");
    // Broadcast, MAC and local address are all set on the control before send() is called.
    m_control.setBroadcastAddress(broadcast);
    m_control.setMacAddress(mac);
    m_control.setLocalAddress(local);
    return m_control.send() ? QStringLiteral("OK") : QStringLiteral("Error");
}

void WolSender::ctlKnockbox1_Sent(const QString& status, const QString& mac, const QString& broadcast,
                                  const QString& local)
{
    if (data::gDebug)
        debug_log(QStringLiteral("WOL: ") + status + QStringLiteral(" MAC addr: ") + mac + QStringLiteral(", Bcast IP: ")
                  + broadcast + QStringLiteral(", Local IP: ") + local);
}

void WolSender::ctlKnockbox1_Error(const QString& text)
{
    if (data::gDebug)
        debug_log(QStringLiteral("WOL Error: ") + text);
}

} // namespace rln
