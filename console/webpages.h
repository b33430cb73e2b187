#pragma once
// Opening web pages and the help pages in the desktop's browser, through the
// desktop's URL handler: no command line is built and no file is written.
#include <QString>

namespace rln::console {

// Opens the address in the desktop's browser; shown is the address the
// failure message asks the user to go to. True when the desktop took it.
// An address that is no web or file address is not opened.
bool StartBrowser(const QString& address, const QString& shown);

// The maker's home page (without a trailing "/"), and its updates page for
// this program's version ("/VeltrimSynclaneUpdates.htm#" and the version).
QString homePage();
QString updatesPage(bool withVersion = true);

// The help pages shipped with the program: the folder "help" beside the
// program, else beside the executable. Empty when neither holds them.
QString helpFolder();
// Help topics by context number (the windows' help contexts) and the Help
// menu's pages; the page's file name inside the help folder.
QString helpPageOf(qint32 context);
inline constexpr qint32 kHelpContents = 0;   // "&Help Topics"
inline constexpr qint32 kHelpIndex = -1;     // "&Search"
inline constexpr qint32 kHelpOnHelp = -2;    // "Usin&g Help"
// Opens the page of the context in the browser; a missing page or folder is
// traced and opens nothing (a help call reports no failure).
bool showHelp(qint32 context);

} // namespace rln::console
