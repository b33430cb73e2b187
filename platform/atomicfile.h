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

} // namespace rln::platform
