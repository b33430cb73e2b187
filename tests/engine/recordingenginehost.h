#pragma once
// Doubles for the engine's tests: a host form that counts what the engine
// calls and answers a setting-mode click as the main window does; a schedule
// editor that records the events it is asked to highlight; and a poll chain
// that records the runs started through it. Helpers run a test in virtual
// time from a chosen local date and time.
//
// The host offers only the members both main forms have (the service's form
// lacks DoWOL, set_tree_icon, redraw_client_forms and HeartbeatDone, the
// console's DisplaySync and DisplayNoChange): those fail with the
// missing-member error, so a test that passes shows that the setting modes
// and the schedule run on either form.
#include "data/events.h"
#include "engine/pollhooks.h"
#include "engine/scheduleview.h"
#include "timeproto/enginehost.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <functional>

namespace rln {
class colClients;
}

namespace rln::test {

// Switches virtual time on with the local clock reading the given time.
void startVirtualTimeAt(const QDateTime& local);
// The local date and time now, with milliseconds.
QDateTime localNow();
// Virtual seconds since virtual time was switched on.
double virtualSeconds();
// Whether a test whose waits took realMs of real time ran them in virtual
// time: a real wait would have taken the whole virtual span, so the bound is
// a tenth of it. Spans under a minute are too short to tell apart on a
// loaded machine and pass.
bool tookNoRealTime(qint64 realMs);

class RecordingEngineHost : public EngineHost {
public:
    // Becomes the program's main form (gHostForm) while it lives.
    explicit RecordingEngineHost(colClients& clients);
    ~RecordingEngineHost() override;

    struct Run {
        QString function;  // ControlFunction at the click
        QString client;    // cboClients at the click
        QDateTime at;      // local time of the click
    };

    // ---- what was called ----
    int newSeconds = 0;
    int newMinutes = 0;
    mutable int secondsAsked = 0; // showsSeconds calls: one per pass of a wait
    int focusCount = 0;
    QList<Run> runs;                  // one per cmdManual_Click
    QList<Date> displayedTimes;       // one per Set_Time_Display
    QList<QDateTime> minuteTimes;     // local time at each NewMinute
    QList<bool> functionClickLoading; // bLoading as each function button saw it
    int cmdManualClicks() const { return int(runs.size()); }
    int timeDisplays() const { return int(displayedTimes.size()); }

    // ---- how it answers ----
    std::function<void()> onClick;      // runs inside cmdManual_Click
    std::function<void()> onNewSecond;  // runs inside NewSecond
    std::function<void()> onNewMinute;  // runs inside NewMinute
    bool seconds = true;                // what showsSeconds answers

    // The setting-mode buttons as the main window handles a click: element 0
    // Manual (interrupts the engine's wait), 1 Auto, 2 Periodic, 3 Once,
    // 4 Daily, 5 Sched, 6 Contin; every click ends the continuous mode, the
    // Contin click restarts it; unless bLoading, the router is entered.
    void clickSetting(int index) { m_optSetting.setValue(index, true); }

    // ---- EngineHost ----
    void cmdManual_Click() override;
    void Set_Time_Display(Date next) override;
    void NewSecond() override;
    void NewMinute() override;
    bool showsSeconds() const override
    {
        ++secondsAsked;
        return seconds;
    }
    void DoConnect(const QString& host, const QString& key, const std::optional<QString>& args = std::nullopt) override;
    bool DoPing(const QString& key) override;
    void GetRemoteTime(const QString& host, const QString& key) override;
    bool do_UDP_start(const QString& host) override;
    void NISTdone(const QString& key) override;
    void SetFocus() override { ++focusCount; }

    TextControl& cboClients() override { return m_cboClients; }
    CaptionControl& cmdManual() override { return m_cmdManual; }
    TextControl& txtCommand() override { return m_txtCommand; }
    OptionArray& optCntrlFunc() override { return m_optCntrlFunc; }
    OptionArray& optSetting() override { return m_optSetting; }
    CaptionControl& lblSettingTime() override { return m_lblSettingTime; }
    CaptionControl& lblSystemTime() override { return m_lblSystemTime; }
    QString Name() const override { return QStringLiteral("frmTestHost"); }

    TextField m_cboClients;
    CaptionField m_cmdManual;
    TextField m_txtCommand;
    OptionField m_optCntrlFunc{10};
    OptionField m_optSetting{7};
    CaptionField m_lblSettingTime;
    CaptionField m_lblSystemTime;

private:
    void settingClicked(int index);
    colClients& m_clients;
};

class RecordingScheduleView : public ScheduleView {
public:
    // Stands in for the open schedule editor while it lives.
    RecordingScheduleView();
    ~RecordingScheduleView() override;
    void hightlight_event(const cEvent& event) override;

    QList<cEvent> highlighted;
};

class RecordingPollChain {
public:
    struct Call {
        QString member;      // "ReloadMode" or "sending_command"
        QString host;
        QString key;
        QString function;    // the argument, or ControlFunction for ReloadMode
        qint32 controlMode = 0;
        qint16 pollIndex = -1;
        QString args;        // ControlFuncArgs
        QDateTime at;        // local time of the call
    };

    // Fills the poll chain's hooks while it lives.
    RecordingPollChain();
    ~RecordingPollChain();

    QList<Call> calls;
    std::function<void(const Call&)> onCall;
};

} // namespace rln::test
