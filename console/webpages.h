#pragma once
// Opening web pages and the help pages in the desktop's browser. A page is
// handed to the browser program as one argument of its own: no shell reads
// it, and no file is written.
#include "views/helppages.h"

#include <QString>

namespace rln::console {

// Opens the address in the desktop's browser (platform::findBrowser); shown
// is the address the failure message asks the user to go to. True when the
// browser started. An address that is no web or file address is not opened.
bool StartBrowser(const QString& address, const QString& shown);

// The maker's home page (without a trailing "/"), and its updates page for
// this program's version ("/VeltrimSynclaneUpdates.htm#" and the version).
QString homePage();
QString updatesPage(bool withVersion = true);

// The help pages and their map by help context are the windows' own
// (views/helppages.h); the Help menu opens them through the same calls.
using views::helpFolder;
using views::helpPageOf;
using views::kHelpContents;
using views::kHelpIndex;
using views::kHelpOnHelp;
using views::showHelp;

} // namespace rln::console
