// The key of the client that answered, the action-log entry, and how the
// engine's data reaches the views: the data window and the schedule file.
#include "data/common.h"
#include "data/events.h"
#include "data/globals.h"
#include "data/logs.h"
#include "data/options.h"
#include "engine/consoleengine.h"
#include "engine/consoleview.h"
#include "engine/dataviews.h"
#include "engine/exchangestate.h"
#include "platform/folders.h"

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

namespace {


} // namespace

QString ConsoleEngine::get_key()
{
    platform::WinsockControl& socket = gCurrentProtocol == 0 ? m_tcpClient : m_winsockUDP;
    const QString text = data::gOptions().ClientKeyType() == 0 ? socket.RemoteHostIP() : socket.RemoteHost();
    return text.isEmpty() ? gConnectKey : text;
}

void ConsoleEngine::log_action(const COptions& options, const QString& key, const QString& result)
{
    if (data::gOptions().LoggingOn())
        PrintActionBody(key, options.LoggingActionFile(), result);
}

void ConsoleEngine::show_data_list()
{
    DataListView* window = m_dataWindow ? m_dataWindow() : nullptr;
    if (!window)
        return;
    const COptions& options = data::gOptions();
    const QString letter = options.ControlFunction();
    static const QStringList actionLetters{QStringLiteral("H"), QStringLiteral("P"), QStringLiteral("C"), QStringLiteral("X")};
    static const QStringList syncLetters{QStringLiteral("T"), QStringLiteral("S"), QStringLiteral("F")};
    if (actionLetters.contains(letter)) {
        window->sLogType = QStringLiteral("ACTION");
        window->sDataFileName = options.LoggingActionFile();
    } else if (syncLetters.contains(letter)) {
        window->sLogType = QStringLiteral("SYNC");
        window->sDataFileName = options.LoggingFileName();
    } else {
        // The window keeps the file it showed.
        window->sLogType = QStringLiteral("unknown");
    }
    window->sFuncCode = letter;
    window->redraw();
}

void ConsoleEngine::do_open_collect(const QString& sOrigFile)
{
    if (!m_fileDialog)
        return;
    FileOpenDialog& dialog = *m_fileDialog;
    try {
        if (!sOrigFile.isEmpty())
            dialog.FileName = sOrigFile;
        if (dialog.InitDir.isEmpty())
            dialog.InitDir = platform::programFolder();
        dialog.DialogTitle = QStringLiteral("Open Schedule");
        dialog.Filter = QStringLiteral("Text  files|*.txt|All Files (*.*)|*.*");
        dialog.ShowOpen();
        if (dialog.FileName.isEmpty())
            return;
        if (load_events(dialog.FileName)) {
            COptions& options = data::gOptions();
            options.setScheduleFileName(dialog.FileName);
            options.setChanged(true);
        }
    } catch (const std::exception& e) {
        data::takeError(e);
        if (data::gErr.number != kCancelError)
            trace(QStringLiteral("ERROR on open file: ") + QString::number(data::gErr.number) + QStringLiteral("\r\n")
                  + data::gErr.description);
        data::gErr.clear();
    }
}

bool ConsoleEngine::load_events(const QString& sSchedFile)
{
    if (sSchedFile.isEmpty())
        return false;
    trace(QStringLiteral("Loading events..."));
    colEvents& schedule = engine::gSchedule();
    schedule.setEventsFileName(sSchedFile);
    setMousePointer(11);
    const bool ok = schedule.Read_in_file(sSchedFile);
    if (ok)
        trace(QStringLiteral("Number of events: ") + QString::number(schedule.Count()));
    else
        trace(QStringLiteral("No events in schedule."));
    setMousePointer(0);
    return ok;
}

void ConsoleEngine::txtCommand_Change()
{
    COptions& options = data::gOptions();
    options.setControlFuncArgs(m_view.txtCommand().text());
    options.setChanged(true);
}

} // namespace rln
