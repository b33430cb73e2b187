#pragma once
// The ping, remote time-of-day and Wake-on-LAN senders behind the console
// engine's DoPing, GetRemoteTime and DoWOL. They take what they need of their
// owner as hooks, so that the engine class only wires them in and they run
// without a window. An empty hook is skipped.
#include "platform/wol.h"
#include "timeproto/enginehost.h"
#include "timeproto/remotetod.h"

#include <QObject>
#include <QString>
#include <functional>
#include <optional>

namespace rln {

class CSync;

struct SenderHooks {
    // The tick count (ms) when the request left.
    std::function<void(qint32 tick)> setSendTick;
    // The mark on the client's node in the client tree.
    std::function<bool(const QString& key, ClientMark mark)> set_tree_icon;
    // A reply arrived from the client (reply delay and contact bookkeeping).
    std::function<void(const QString& key)> client_data_arrived;
    // The failure handling; no key: the handler finds the client itself.
    std::function<void(const std::optional<QString>& key)> log_failure;
    // The client answered the ping: its action record and outcome.
    std::function<void(const QString& key)> pingAnswered;
    // The time-check evaluation of a client checked by its remote time of day.
    std::function<void(const QString& key, CSync& sync)> eval_time_check;
    // Releases the main form's time-reply interpreter.
    std::function<void()> releaseTimeset;
    // Ends the exchange and continues the poll chain.
    std::function<void()> ReloadMode;
    // Arms the reply time-out with the interval in ms, and disarms it.
    std::function<void(int ms)> armTimeout;
    std::function<void()> disarmTimeout;
    // The form's name, the origin of error reports.
    std::function<QString()> formName;
};

// DoPing: pings the client named by key (an address or a name) and continues
// the chain. True when the ping was answered with success.
class PingSender {
public:
    explicit PingSender(SenderHooks hooks) : m_hooks(std::move(hooks)) {}
    bool DoPing(const QString& key);

private:
    SenderHooks m_hooks;
};

// GetRemoteTime: checks the clock of a computer without a client module by
// its remote time of day, evaluates or records the failure, and continues the
// chain. The record handed to the evaluation carries the comparison's status
// in SyncStatus; a remote time that is no date or does not convert (status 1
// or 9) is a failure, not a result.
class RemoteTimeSender {
public:
    // How the remote time of day is asked for: GetRemoteTOD unless given.
    using Fetch = std::function<bool(const QString& server, TIME_OF_DAY_INFO& record)>;
    explicit RemoteTimeSender(SenderHooks hooks, Fetch fetch = {});
    void GetRemoteTime(const QString& host, const QString& key);

private:
    SenderHooks m_hooks;
    Fetch m_fetch;
};

// DoWOL: takes the Wake-on-LAN argument apart and sends the magic packet
// through its Wake-on-LAN control, whose events only trace.
class WolSender : public QObject {
    Q_OBJECT

public:
    explicit WolSender(SenderHooks hooks, QObject* parent = nullptr);
    // "OK" when the control sent the packet, "Error" when it failed, empty for
    // a malformed argument. Continues the chain in every case.
    QString DoWOL(const QString& host, const QString& key, const QString& args);
    // Sets the control's three settings in their order and sends.
    QString do_WOL(const QString& broadcast, const QString& local, const QString& mac, QString& message);
    // The control (ctlKnockbox1); its port is 9 unless a test picks another.
    platform::WakeOnLan& control() { return m_control; }

private slots:
    void ctlKnockbox1_Sent(const QString& status, const QString& mac, const QString& broadcast, const QString& local);
    void ctlKnockbox1_Error(const QString& text);

private:
    SenderHooks m_hooks;
    platform::WakeOnLan m_control;
};

} // namespace rln
