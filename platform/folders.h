#pragma once
// Where the programs keep their files on Linux.
#include <QString>

namespace rln::platform {

// The program folder: $RALLION_HOME when set, otherwise the folder of the
// running executable. Both programs use the same rule. No trailing "/".
QString programFolder();

// The running program's own executable, as an absolute path.
QString programFile();

// A file "beside the program": programFolder() + "/" + name.
QString besideProgram(const QString& fileName);

// A path as stored by older versions may use "\" separators; read it with "/".
QString fromStoredPath(const QString& path);

// $XDG_CONFIG_HOME, or ~/.config when unset.
QString configFolder();

// Folder for the service's control socket and pid file, and the console's
// lock and socket: $RALLION_RUNTIME_DIR when set (tests, or an installation
// that wants another place); else /run/rallion for root; else
// $XDG_RUNTIME_DIR/rallion; else ~/.rallion/run, where no other user can
// make it first (as anyone can in the shared temporary folder).
QString runtimeFolder();
// The user's home: $HOME, else the home of the password entry; empty when
// neither names an absolute path.
QString homeFolder();
// The runtime folder, created when missing. Only a folder that is
// ours and that others cannot write is used: the programs' locks, sockets and
// pid files live there, and another user could plant his own. The folder
// above it must be ours or root's and closed to others' writes too (or have
// the sticky bit), or another user could swap the folder for his own. False
// with why set otherwise.
bool ensureRuntimeFolder(QString* why = nullptr);

// Linux behaves as the NT family wherever the design tells the two apart.
constexpr bool isNTFamily() { return true; }

} // namespace rln::platform
