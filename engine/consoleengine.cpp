/*
 * Passes what the engine core shows to its ConsoleView, and adds the work only the console does.
 * The control accessors only forward to the view. cmdManual_Click either stops a running poll or
 * confirms and starts a run. confirm_run keeps each shutdown answer under a key built from the
 * arming counter, so any new choice of function or mode makes the old answers unreachable. The
 * second and minute ticks refresh the clock caption and now and then re-list the domain. The data
 * window follows the current function's log, and opening a schedule keeps the previous events when
 * the file fails to load.
 */
#include "engine/consoleengine.h"

#include "data/common.h"
#include "data/events.h"
#include "data/format.h"
#include "data/globals.h"
#include "data/logs.h"
#include "data/options.h"
#include "data/prompt.h"
#include "engine/consoleview.h"
#include "engine/dataviews.h"
#include "engine/globals.h"
#include "engine/pollhooks.h"
#include "engine/timeobj.h"
#include "platform/folders.h"
#include "timeproto/moduleprotocol.h"

namespace rln {

// The sender is built once here with this engine's sender hooks, and DoWOL and do_WOL only forward
// to it.
ConsoleEngine::ConsoleEngine(ConsoleView& view, QObject* parent)
    : EngineCore(parent), m_view(view), m_wol(new WolSender(senderHooks(), this))
{
}

ConsoleEngine::~ConsoleEngine() = default;

TextControl& ConsoleEngine::cboClients() { return m_view.cboClients(); }
CaptionControl& ConsoleEngine::cmdManual() { return m_view.cmdManual(); }
TextControl& ConsoleEngine::txtCommand() { return m_view.txtCommand(); }
OptionArray& ConsoleEngine::optCntrlFunc() { return m_view.optCntrlFunc(); }
OptionArray& ConsoleEngine::optSetting() { return m_view.optSetting(); }
CaptionControl& ConsoleEngine::lblSettingTime() { return m_view.lblSettingTime(); }
CaptionControl& ConsoleEngine::lblSystemTime() { return m_view.lblSystemTime(); }

void ConsoleEngine::setMousePointer(int shape)
{
    // The shape is set on both the host and the view, so the engine's record and the screen agree.
    EngineHost::setMousePointer(shape);
    m_view.setMousePointer(shape);
}

void ConsoleEngine::redraw_client_forms() { m_view.redraw_client_forms(); }

void ConsoleEngine::Set_Time_Display(Date next)
{
    const QString pattern = data::gDisplayDateFmt;
    // An empty gDisplayDateFmt falls back to generalDate, so the caption always shows something.
    m_view.lblSettingTime().setCaption(pattern.isEmpty() ? generalDate(next) : formatDate(next, pattern));
}

void ConsoleEngine::cmdManual_Click()
{
    COptions& options = data::gOptions();
    // A "Stop" caption means a poll is running, so the click ends it and goes back to PollAll mode
    // instead of starting anything.
    if (m_view.cmdManual().caption() == QLatin1String("Stop")) {
        // The poll ends at its next step, which runs now.
        engine::currentRun().stopRequested = true;
        set_control_mode(options, ControlMode::PollAll);
        ReloadMode(myClients());
        return;
    }
    // Shape 11 is the hourglass; each early return below puts back shape 0.
    setMousePointer(11);
    const std::optional<Function> function = control_function(options);
    // A function letter with no sending rule gives no function, so the click only traces it.
    if (!function) {
        trace(QStringLiteral("No sending rule for function: ") + options.ControlFunction());
        setMousePointer(0);
        return;
    }
    const QString client = m_view.cboClients().text();
    if (!confirm_run(*function, client, QString())) {
        engine::shutdown_not_confirmed(QString());
        setMousePointer(0);
        return;
    }
    // Every client that is not inactive shows that a run starts.
    reset_tree_icons(ClientMark::Open);
    start_run(*function, client);
}

bool ConsoleEngine::confirm_run(Function function, const QString& client, const QString& arming)
{
    // Only a shutdown aimed at "<all>" is ever asked about; every other run goes ahead at once.
    if (function != Function::Shutdown || client != QLatin1String("<all>"))
        return true;
    const COptions& options = data::gOptions();
    const qint16 mode = options.SettingMode();
    // With no schedule event and mode 0 or 2, the run counts as started by hand: its key stays
    // empty, so nothing is cached and the box opens every time.
    const bool byHand = arming.isEmpty() && (mode == 2 || mode == 0);
    // The exit request the run sends (engine/pollchain.cpp), not the stored text.
    const QString argument = arming.isEmpty() ? moduleproto::shutdown_argument_of(options.ControlFuncArgs()) : QString();
    // The answer is kept for a timed mode and its argument, or for a
    // schedule event, until the operator chooses a function or mode again.
    const QString key = byHand ? QString()
                               : QString::number(m_armings) + QLatin1Char(' ')
            + (arming.isEmpty() ? QStringLiteral("mode ") + QString::number(mode) + QLatin1Char(' ') + argument : arming);
    bool yes = false;
    if (!key.isEmpty() && m_shutdownAnswers.contains(key)) {
        yes = m_shutdownAnswers.value(key);
    } else if (!key.isEmpty() && m_asking.contains(key)) {
        // Asked already, the box still open: this run does not wait for it.
        yes = false;
    } else {
        QString what;
        if (!arming.isEmpty())
            what = QStringLiteral("The scheduled event ") + arming + QStringLiteral(" sends its exit request");
        else
            what = (byHand ? QStringLiteral("This run sends") : QStringLiteral("Each run of the setting mode sends"))
                + QStringLiteral(" the exit request \"") + argument + QLatin1Char('"');
        const QString text = QStringLiteral("Shut down all clients?\r\n\r\n") + what + QStringLiteral(" to each of the ")
            + QString::number(myClients().Count()) + QStringLiteral(" clients.");
        // The key is marked while the modal box is open, so a run that arrives meanwhile returns
        // false instead of opening a second box.
        if (!key.isEmpty())
            m_asking.insert(key);
        // DefaultButton2 makes No the default, so pressing Enter does not shut anything down.
        yes = msg_box(text, mb::YesNo | mb::Question | mb::DefaultButton2, QStringLiteral("Shutdown")) == mb::Yes;
        m_asking.remove(key);
        if (!key.isEmpty())
            m_shutdownAnswers.insert(key, yes);
    }
    return yes;
}

// ---- what the console shows ------------------------------------------------

bool ConsoleEngine::showClientMark(const QString& key, ClientMark mark)
{
    m_view.showClientMark(key, mark);
    // Always reports the mark as shown; a missing node makes the view raise an error instead.
    return true;
}

void ConsoleEngine::clientChanged(const QString& key, ClientValues values)
{
    // A view error about one client is taken and cleared here, so the engine's change notice goes
    // on as if nothing happened.
    try {
        m_view.clientChanged(key, values);
    } catch (const std::exception& e) {
        data::takeError(e);
        data::gErr.clear();
    }
}

void ConsoleEngine::outcome(const Outcome& outcome)
{
    // Only time checks and time sets refresh the data view; other outcomes leave it as it is.
    if (outcome.kind == Outcome::Kind::TimeCheck || outcome.kind == Outcome::Kind::TimeSet)
        show_data_view();
}

void ConsoleEngine::clientsAdded() { m_view.RefreshClientTree(); }

void ConsoleEngine::clientListChanged() { m_view.reload_client_list(false); }

QString ConsoleEngine::failure_key(const QString& key)
{
    // No client in the tree: the failure goes under the chosen entry.
    return tree_shows_clients() ? key : m_view.cboClients().text();
}

// The top node counts as one, so more than one node means at least one client is in the tree.
bool ConsoleEngine::tree_shows_clients() const { return m_view.nodeCount() > 1; }

void ConsoleEngine::reset_tree_icons(ClientMark mark)
{
    for (const ClientPtr& client : myClients())
        if (client->nStatus() != number_of(ClientStatus::Inactive))
            set_tree_icon(client->sKey(), mark);
}

// ---- the ticks ---------------------------------------------------------------

void ConsoleEngine::NewSecond()
{
    const Date current = now();
    // When gShortDateMDY is set, the caption reads e.g. "3/7/24 09:05:01"; otherwise it uses
    // generalDate.
    m_view.lblSystemTime().setCaption(data::gShortDateMDY ? formatDate(current, QStringLiteral("m/d/yy")) + QLatin1Char(' ')
                                                                 + formatDate(current, QStringLiteral("hh:nn:ss"))
                                                           : generalDate(current));
}

void ConsoleEngine::NewMinute()
{
    CTimeObj& wait = engine::gTimeObj();
    // The counter moves only while all of the domain's computers are shown.
    if (m_view.clientViewAllChecked()) {
        m_minuteCounter = qint16(m_minuteCounter + 1);
        // On the fifth minute the counter goes back to 0 whether or not the listing ran. For
        // example, with 45 seconds left the listing is skipped and waits five more minutes.
        if (m_minuteCounter >= 5) {
            // Never in the last minute before the next action: listing can take long.
            if (wait.TimeRemaining() >= 60)
                m_view.List_all_unattended(data::gOptions().DomainName());
            m_minuteCounter = 0;
        }
    }
    wait.TimeRemaining();
}

// ---- Wake-on-LAN -------------------------------------------------------------

QString ConsoleEngine::DoWOL(const QString& host, const QString& key, const QString& args)
{
    return m_wol->DoWOL(host, key, args);
}

QString ConsoleEngine::do_WOL(const QString& broadcast, const QString& local, const QString& mac, QString& message)
{
    return m_wol->do_WOL(broadcast, local, mac, message);
}

// ---- the data window, the schedule file, the argument text ------------------

void ConsoleEngine::show_data_list()
{
    const COptions& options = data::gOptions();
    const QString letter = options.ControlFunction();
    // An unknown letter gives no function and falls to the branch that shows no log.
    const std::optional<Function> function = function_from_letter(letter);
    QString logType, file;
    // Shutdown logs its result as a remote command does, to the action log.
    if (function == Function::Heartbeat || function == Function::Ping || function == Function::Command
        || function == Function::Relay || function == Function::Shutdown) {
        logType = QStringLiteral("ACTION");
        file = options.LoggingActionFile();
    } else if (function && is_time_function(*function)) {
        logType = QStringLiteral("SYNC");
        file = options.LoggingFileName();
    } else {
        // A function that writes no log (Wake-on-LAN, none) has nothing to
        // show: no window opens, and one that is open keeps what it shows.
        trace(QStringLiteral("No log to show for function: ") + letter);
        return;
    }
    // When no provider is set, or the provider returns null, nothing is shown.
    DataListView* window = m_dataWindow ? m_dataWindow() : nullptr;
    if (!window)
        return;
    window->sLogType = logType;
    window->sDataFileName = file;
    window->sFuncCode = letter;
    window->redraw();
}

void ConsoleEngine::show_data_view()
{
    const bool on = data::gOptions().DisplayGraphData();
    if (on)
        show_data_list();
    else
        m_view.closeDataWindow();
    m_view.setDataWindowChecked(on);
}

bool ConsoleEngine::do_open_collect(const QString& sOrigFile)
{
    if (!m_fileDialog)
        return false;
    FileOpenDialog& dialog = *m_fileDialog;
    try {
        // Without an original name, the dialog keeps whatever name it last held.
        if (!sOrigFile.isEmpty())
            dialog.FileName = sOrigFile;
        if (dialog.InitDir.isEmpty())
            dialog.InitDir = platform::programFolder();
        dialog.DialogTitle = QStringLiteral("Open Schedule");
        dialog.Filter = QStringLiteral("Text  files|*.txt|All Files (*.*)|*.*");
        // The dialog is shared: its other users take names of files not yet there.
        dialog.FileMustExist = true;
        // The guard puts FileMustExist back on every way out, exceptions included, so the dialog's
        // other users can again name files that do not exist yet.
        struct Shown {
            FileOpenDialog& d;
            ~Shown() { d.FileMustExist = false; }
        } shown{dialog};
        dialog.ShowOpen();
        // An empty name means the dialog was cancelled.
        if (dialog.FileName.isEmpty())
            return false;
        // Only a file that loads replaces the schedule: after a failed read
        // the console and the editor go on with the events they had.
        colEvents& schedule = engine::gSchedule();
        // The schedule is copied before the load, so whatever a failed load_events leaves behind
        // is replaced by the events held before.
        const colEvents kept = schedule;
        if (!load_events(dialog.FileName)) {
            schedule = kept;
            return false;
        }
        COptions& options = data::gOptions();
        options.setScheduleFileName(dialog.FileName);
        options.setChanged(true);
        return true;
    } catch (const std::exception& e) {
        data::takeError(e);
        // A cancel raised by the dialog is cleared without a trace; any other error is traced with
        // its number and description.
        if (data::gErr.number != kCancelError)
            trace(QStringLiteral("ERROR on open file: ") + QString::number(data::gErr.number) + QStringLiteral("\r\n")
                  + data::gErr.description);
        data::gErr.clear();
    }
    return false;
}

void ConsoleEngine::txtCommand_Change()
{
    COptions& options = data::gOptions();
    // Each edit of the text is stored at once and marks the options as changed.
    options.setControlFuncArgs(m_view.txtCommand().text());
    options.setChanged(true);
}

} // namespace rln
