#pragma once
// The program that opens web pages on this desktop, as the desktop names it
// for a page: the one the user named in DEFAULT_BROWSER or BROWSER, else the
// desktop's opener (xdg-open), else a browser of the usual ones found on the
// path.
#include <QString>

namespace rln::platform {

// The browser's program with its full path, or empty when there is none.
QString findBrowser();

} // namespace rln::platform
