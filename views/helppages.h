#pragma once
// The help pages shipped beside the program and the one map from a window's
// help context to its page, used by every window's Help button, its F1 key
// and the message boxes bound to the help file.
#include <QString>

namespace rln::views {

// The Help menu's pages.
inline constexpr qint32 kHelpContents = 0;   // "&Help Topics"
inline constexpr qint32 kHelpIndex = -1;     // "&Search"
inline constexpr qint32 kHelpOnHelp = -2;    // "Usin&g Help"
// The client test window's own page (the window has no help context of its
// own; 120 is the time entry dialog's).
inline constexpr qint32 kHelpClientTest = 140;
// The one-action dialogs: each has its place on the page of the functions.
inline constexpr qint32 kHelpWakeOnLan = 830;
inline constexpr qint32 kHelpShutdown = 831;
inline constexpr qint32 kHelpTimeCheck = 841;
inline constexpr qint32 kHelpPing = 842;
inline constexpr qint32 kHelpRemoteCommand = 843;

// The folder "help" beside the program, else beside the executable; empty
// when neither holds the pages.
QString helpFolder();
// The page of a help context inside the help folder, with the place on the
// page where the context has one ("options.html#setting"); a context without
// a page of its own gives the contents.
QString helpPageOf(qint32 context);
// The file part of a page ("options.html" of "options.html#setting").
QString helpFileOf(const QString& page);
// Opens the context's page in the desktop's browser. The page it opens (or
// would open) is traced; a missing folder or page opens nothing, and a
// desktop that opens no browser is traced too. A help call reports no
// failure to the user.
bool showHelp(qint32 context);

} // namespace rln::views
