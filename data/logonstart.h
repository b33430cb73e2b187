#pragma once
// Start at log-on: an XDG autostart entry, $XDG_CONFIG_HOME/autostart/
// <title>.desktop, that starts the running program (its own path) with the
// word "background", in the program folder it uses now. An entry of that name
// that starts something else belongs to another program and is never changed.
#include <QString>

namespace rln {

QString startupEntryPath(const QString& appName);
// The command the entry holds when it is ours: the quoted path of the
// running program and " background", after "env" and the program folder when
// RALLION_HOME sets it.
QString startupEntryCommand(const QString& appName);

// True when the entry is present, enabled and ours.
bool GetStartupRegistrySetting(const QString& appName);
// Sets or clears the entry. When the start is wanted and the entry belongs
// to another program, tells the user and leaves it.
void SaveStartupRegistrySetting(bool start, const QString& appName);

} // namespace rln
