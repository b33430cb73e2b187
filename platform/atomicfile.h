#pragma once
// Replacing a file that holds the user's data in one step, so that a failed
// save never leaves a truncated file behind.
#include <QByteArray>
#include <QString>

namespace rln::platform {

// Writes data to a temporary file beside path and renames it over path.
// On failure the old file stays whole and errorText (when given) says why.
// durable: flush the data to the disk before the rename (user data); a
// scratch file of the program's own may skip it.
bool writeFileAtomically(const QString& path, const QByteArray& data, QString* errorText = nullptr,
                         bool durable = true);

// Removes the temporary files that an interrupted save of path left beside
// it ("<name>.XXXXXX" with letters and digits mixed, ours, and locked by no
// save: a save running in any process holds the lock on its own until it
// ends), once per path and process: the first reading of a store calls it,
// and every save of a file does the same. The number removed.
int removeLeftoverTemporaries(const QString& path);

// Whether name is one that a save of the file base makes for its temporary.
bool temporarySuffix(const QString& name, const QString& base);

// Creates and opens the temporary file for a save of path (mode 0600),
// locked until its descriptor closes; its name goes into tempName. The
// descriptor, or -1 with errno set.
int createTemporaryBeside(const QString& path, QByteArray* tempName);

} // namespace rln::platform
