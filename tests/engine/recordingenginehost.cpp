/*
 * Implements the engine's test doubles. The host registers itself as the global host form and
 * records clicks, time displays and second and minute ticks. It turns a setting-mode click into an
 * option change, continuous-loop flags and entry to the router. The schedule view and poll chain
 * likewise install themselves into engine globals when built and undo that when destroyed, so each
 * must outlive the engine calls it is meant to see.
 */
#include "recordingenginehost.h"

#include "data/clients.h"
#include "data/globals.h"
#include "data/options.h"
#include "engine/globals.h"
#include "engine/pollrun.h"
#include "engine/router.h"
#include "engine/timeobj.h"
#include "platform/clock.h"

namespace rln::test {

void startVirtualTimeAt(const QDateTime& local)
{
    platform::clock::setVirtualTime(true);
    platform::clock::setUtc(local.toUTC());
}

QDateTime localNow() { return platform::clock::localNow(); }

double virtualSeconds() { return double(platform::clock::virtualElapsedMs()) / 1000.0; }

RecordingEngineHost::RecordingEngineHost(colClients& clients) : m_clients(clients)
{
    timeproto::gHostForm = this;
    m_optSetting.onClick = [this](int index) { settingClicked(index); };
    // Stores bLoading as it stands at each function click, so a test can tell clicks made while
    // loading from later ones.
    m_optCntrlFunc.onClick = [this](int) { functionClickLoading.append(bLoading); };
    m_txtCommand.onChange = [](const QString& text) { data::gOptions().setControlFuncArgs(text); };
}

RecordingEngineHost::~RecordingEngineHost()
{
    // Clears the global only if it still points here, so a host built later stays registered when
    // an earlier one is destroyed.
    if (timeproto::gHostForm == this)
        timeproto::gHostForm = nullptr;
}

void RecordingEngineHost::settingClicked(int index)
{
    COptions& options = data::gOptions();
    bEndContinLoop = true;
    // Maps a button index to its setting mode: index 0 (Manual) gives mode 2, index 6 (Contin)
    // gives mode 7; the index must be 0 to 6.
    static const qint16 kModes[] = {2, 4, 3, 1, 5, 6, 7};
    options.setSettingMode(kModes[index]);
    if (index == 0 && !bLoading)
        engine::gTimeObj().setInterruptFlag(true);
    // The Contin click undoes the end of the loop set above, so only that button keeps continuous
    // mode running.
    if (index == 6)
        bEndContinLoop = false;
    // Skipping the router while loading keeps restored settings from starting runs.
    if (!bLoading)
        MainRouter(m_clients);
}

void RecordingEngineHost::cmdManual_Click()
{
    runs.append({data::gOptions().ControlFunction(), m_cboClients.text(), localNow()});
    if (onClick)
        onClick();
}

void RecordingEngineHost::Set_Time_Display(Date next) { displayedTimes.append(next); }

void RecordingEngineHost::NewSecond()
{
    ++newSeconds;
    if (onNewSecond)
        onNewSecond();
}

void RecordingEngineHost::NewMinute()
{
    ++newMinutes;
    minuteTimes.append(localNow());
    if (onNewMinute)
        onNewMinute();
}

// The setting modes and the schedule send nothing themselves.
void RecordingEngineHost::DoConnect(const QString&, const QString&, const std::optional<QString>&)
{
    missing("DoConnect (not expected here)");
}
bool RecordingEngineHost::DoPing(const QString&) { missing("DoPing (not expected here)"); }
void RecordingEngineHost::GetRemoteTime(const QString&, const QString&) { missing("GetRemoteTime (not expected here)"); }
bool RecordingEngineHost::do_UDP_start(const QString&) { missing("do_UDP_start (not expected here)"); }
void RecordingEngineHost::NISTdone(const QString&) { missing("NISTdone (not expected here)"); }

RecordingScheduleView::RecordingScheduleView() { engine::gScheduleView = this; }

RecordingScheduleView::~RecordingScheduleView()
{
    if (engine::gScheduleView == this)
        engine::gScheduleView = nullptr;
}

void RecordingScheduleView::hightlight_event(const cEvent& event) { highlighted.append(event); }

RecordingPollChain::RecordingPollChain()
{
    // Stamps each call with the options, run index and time at the moment of the hook; onCall
    // receives the stored copy after the append.
    auto record = [this](Call call) {
        call.controlMode = data::gOptions().ControlMode();
        call.pollIndex = engine::currentRun().index;
        call.args = data::gOptions().ControlFuncArgs();
        call.at = localNow();
        calls.append(call);
        if (onCall)
            onCall(calls.last());
    };
    engine::pollChain().ReloadMode = [record](colClients&) {
        Call c;
        c.member = QStringLiteral("ReloadMode");
        // ReloadMode gets no function argument, so the current ControlFunction is recorded
        // instead.
        c.function = data::gOptions().ControlFunction();
        record(c);
    };
    engine::pollChain().sending_command = [record](const QString& host, const QString& key, Function function,
                                                   colClients&) {
        Call c;
        c.member = QStringLiteral("sending_command");
        c.host = host;
        c.key = key;
        c.function = function_letter(function);
        record(c);
    };
}

// Resets every hook to its default, whatever was installed after this chain.
RecordingPollChain::~RecordingPollChain() { engine::pollChain() = engine::PollChainHooks{}; }

} // namespace rln::test
