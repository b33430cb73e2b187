/*
 * Each EngineHost call becomes a HostCall with its arguments as text, appended to calls in order;
 * some members also fill a typed list or counter, run a test's hook and return a value the test
 * set beforehand.
 */
#include "support/recordinghost.h"

#include "data/format.h"

namespace rln::test {

namespace {
// Dates are recorded as text in this fixed form so tests can compare them as strings.
QString dateText(Date d) { return formatDate(d, QStringLiteral("yyyy-mm-dd hh:nn:ss")); }
} // namespace

RecordingHost::RecordingHost() = default;

void RecordingHost::record(const char* member, const QStringList& args)
{
    const QString name = QLatin1String(member);
    calls.append({name, args});
    // The call is appended before missing is reached, so calls lists a member even when it is
    // marked missing.
    if (missingMembers.contains(name))
        missing(member);
}

QStringList RecordingHost::members() const
{
    QStringList out;
    for (const HostCall& c : calls)
        out << c.member;
    return out;
}

// Rebuilds the name list on each call and counts the exact matches in it.
int RecordingHost::count(const QString& member) const { return int(members().count(member)); }

void RecordingHost::cmdManual_Click() { record("cmdManual_Click"); }
void RecordingHost::Set_Time_Display(Date next) { record("Set_Time_Display", {dateText(next)}); }
void RecordingHost::NewSecond() { record("NewSecond"); }
void RecordingHost::NewMinute() { record("NewMinute"); }

void RecordingHost::DoConnect(const QString& host, const QString& key, const std::optional<QString>& args)
{
    // An absent args is recorded as an empty string, the same as an empty one.
    record("DoConnect", {host, key, args.value_or(QString())});
}

bool RecordingHost::DoPing(const QString& key)
{
    record("DoPing", {key});
    return doPingResult;
}

void RecordingHost::GetRemoteTime(const QString& host, const QString& key) { record("GetRemoteTime", {host, key}); }

bool RecordingHost::do_UDP_start(const QString& host)
{
    record("do_UDP_start", {host});
    return udpStartResult;
}

void RecordingHost::NISTdone(const QString& key)
{
    record("NISTdone", {key});
    nistDoneKeys << key;
    // The hook runs after the key is stored, so it already finds it in nistDoneKeys.
    if (onNISTdone)
        onNISTdone(key);
}

QString RecordingHost::DoWOL(const QString& host, const QString& key, const QString& args)
{
    record("DoWOL", {host, key, args});
    return wolResult;
}

bool RecordingHost::set_tree_icon(const QString& key, ClientMark mark)
{
    record("set_tree_icon", {key, client_mark_name(mark)});
    return true;
}

void RecordingHost::redraw_client_forms() { record("redraw_client_forms"); }

void RecordingHost::HeartbeatDone(const QString& sender, const QString& upDown, const QString& mac)
{
    record("HeartbeatDone", {sender, upDown, mac});
    heartbeats.append({sender, upDown, mac});
}

float RecordingHost::DisplaySync(Date newTime)
{
    record("DisplaySync", {dateText(newTime)});
    displaySyncTimes << newTime;
    if (onDisplaySync)
        onDisplaySync(newTime);
    // Read after the hook has run, so a hook may change displaySeconds to set this call's result.
    return displaySeconds;
}

void RecordingHost::DisplayNoChange()
{
    record("DisplayNoChange");
    ++displayNoChangeCount;
}

} // namespace rln::test
