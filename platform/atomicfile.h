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

// A save writes its temporary under one of a few names of its own beside
// the file, "<name>.~rln-save.0" to "<name>.~rln-save.15": saves of one
// file that run at once (in any process) each take another.
constexpr int kSaveTemporaries = 16;

// Removes the temporaries that an interrupted save of path left beside it
// (those names only, a plain file of ours, and locked by no save: a save
// running in any process holds the lock on its own until it ends), once
// per path and process: the first reading of a store calls it, and every
// save of a file looks at the same few names. No other file is ever
// removed, whatever its name. The number removed.
int removeLeftoverTemporaries(const QString& path);

// Whether name is one that a save of the file base gives its temporary.
bool isSaveTemporary(const QString& name, const QString& base);

// Creates and opens the temporary file for a save of path (mode 0600),
// locked until its descriptor closes; its name goes into tempName. The
// descriptor, or -1 with errno set (EEXIST: every name is taken).
int createTemporaryBeside(const QString& path, QByteArray* tempName);

} // namespace rln::platform
