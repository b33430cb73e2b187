#pragma once
// The service program's start: command-line words, the shared store, the
// role, the options (first run with VTSyninit.ini), then the once mode or the
// hidden main form; and the program-wide state of the service.
#include "service/serviceform.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace rln {

class COptions;

namespace service {

// The program's name, title and version.
inline const QString kServiceTitle = QStringLiteral("RLNsrvc");
QString versionText();  // "major.minor.revision"

// The words of the roles, as a start refused for another word names them.
inline const QString kServiceRoleWords = QStringLiteral("engine, module and timeserver");
// The role named by the text: "engine", "module", "timeserver" (exact letter
// case); empty or missing is the engine; any other text is traced as unknown
// and names no role.
std::optional<Role> roleFromText(const QString& text, bool missing);
// Reads "ServiceRole" from the shared store's "Settings"; text, when given,
// gets the value as stored.
std::optional<Role> read_service_role(QString* text = nullptr);

// The service's options reader: the 63 values of the shared "Options" in their
// order. False, with nothing read, when the store holds no option at all.
// A missing value takes that option's first-run default; a value that does
// not convert leaves the option as it was.
bool Registry_Get(COptions& options, const QString& appTitle);
// One value of the shared "Options"; a missing one gives the default text of
// that option (found false).
QString read_option_key(const QString& name, bool* found = nullptr);
// The value names Registry_Get reads, in its order.
const QStringList& serviceOptionNames();

// Runs the start of the program with these command-line words (without the
// program's own name). Returns the form when the program goes on to its event
// loop, nullptr when it has ended already (the once mode, or a shared store
// too large to read or naming no role: the start is refused rather than made
// as another role).
frmMainVTSynSrvc* Main(const QStringList& words);
// The once mode: runs the current function once on the form, waits for the
// replies and ends the program.
void OnceMode(frmMainVTSynSrvc* form);

// The end of the program ("End"). The program installs the real end; tests
// record it. The form has already reported the service stopping and keeps
// its lock: the real end lets go of it with the process. The warning mail
// being sent is given its few seconds first (mail/outbox.h).
void setProgramEnd(std::function<void(int code)> end);
void endProgram(int code);

// The program's form while it exists.
frmMainVTSynSrvc* mainForm();

// Puts the service's globals back to their start values (tests).
void resetGlobals();

} // namespace service
} // namespace rln
