#pragma once
// Replacing a file that holds the user's data in one step, so that a failed
// save never leaves a truncated file behind.
#include <QByteArray>
#include <QString>

namespace rln::platform {

// Writes data to a temporary file beside path and renames it over path.
// On failure the old file stays whole and errorText (when given) says why.
bool writeFileAtomically(const QString& path, const QByteArray& data, QString* errorText = nullptr);

} // namespace rln::platform
