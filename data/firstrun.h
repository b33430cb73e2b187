#pragma once
// The first-run settings file (VTSynini.ini for the console, VTSyninit.ini
// for the service, beside the program): records of two text fields, an
// option's stored name and its value text, applied in file order on the
// first run only.
#include <QString>

namespace rln {

class COptions;

// Applies every record of the file to the options through set_option_value.
// A record with an empty name is skipped; a file that cannot be opened, and a
// record that cannot be read, are reported at severity 1 (traced) and the
// reading goes on with the next record.
void ReadInFile(const QString& fileName, COptions& options);

} // namespace rln
