#pragma once
// The first-run settings file (VTSynini.ini for the console, VTSyninit.ini
// for the service, beside the program): records of two text fields, an
// option's stored name and its value text, applied in file order on the
// first run only.
#include <QString>
#include <functional>

namespace rln {

class COptions;

// Applies every record of the file to the options through set_option_value.
// A record with an empty name is skipped; a file that cannot be opened, and a
// record that cannot be read, are reported at severity 1 (traced) and the
// reading goes on with the next record. otherSetting, when given, is offered
// every record first: a program's settings that are not options (kept apart
// from the options object) take their record by returning true.
using OtherSetting = std::function<bool(const QString& name, const QString& value)>;
void ReadInFile(const QString& fileName, COptions& options, const OtherSetting& otherSetting = {});

} // namespace rln
