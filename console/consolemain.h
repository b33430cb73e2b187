#pragma once
// The console's start: the names beside the program, the command-line
// words, the shared store, the options (or the first run with its question
// and VTSynini.ini), one console per user, and then the once mode or the
// main window, shown or behind the notification-area icon.
#include <QString>
#include <QStringList>
#include <functional>

namespace rln {

class frmMDIMain;

namespace console {

// The program's name and version.
inline const QString kConsoleTitle = QStringLiteral("Rallion");
QString versionText();  // "major.minor.revision"

// The usage text shown for an unknown word.
QString usageText();

// The program's own title (App.Title): the program title, "unwanted
// instance" while a second console hands over to the first.
QString programTitle();

// Runs the start with these command-line words (without the program's own
// name). Returns the main window when the program goes on to its event
// loop; nullptr when it has ended (removal, hand-over, once mode).
frmMDIMain* Main(const QStringList& words);

// The once mode: the defaults, SettingMode 0, the current function started
// once on the clients of the list, and a wait of 30 seconds, longer while
// that run goes on.
void OnceMode();

// Asks the running console to bring its window to the front; true when it
// did, and this process then ends.
bool ActivatePrevInstance();

// Nothing to initialise for Qt's controls; true.
bool init_common_controls();

// The end of the program, when the main window has unloaded. The program
// leaves its event loop; tests put a recorder in place.
void setProgramEnd(std::function<void(int code)> end);
void programEnded(int code);

// The main window while the program runs.
frmMDIMain* mainWindow();

// Puts the console's globals back to their start values, deleting the main
// window (tests).
void resetGlobals();

} // namespace console
} // namespace rln
