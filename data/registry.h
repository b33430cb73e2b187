#pragma once
// The shared store of the service and the last time setting. A key path
// names a store and a section, "RLNsrvc/Options" or "RLNsrvc\Settings"
// (earlier parts of a longer path, as a registry path has them, are ignored):
// the store is the application's settings file (settingsstore.h), so the
// console writes exactly the sections the service reads as its own. A key
// exists when its store file exists; the console does not create it.
#include "data/value.h"

#include <QString>

namespace rln {

class COptions;

// Hives; on Linux both programs reach the same files whatever the hive.
namespace hkey {
constexpr qint32 CurrentUser = qint32(0x80000001u);
constexpr qint32 LocalMachine = qint32(0x80000002u);
constexpr qint32 Users = qint32(0x80000003u);
} // namespace hkey

// Value types.
namespace regtype {
constexpr qint32 SZ = 1;
constexpr qint32 DWORD = 4;
} // namespace regtype

// Fixes where the shared store lies (data::gRegHive, gRegOptionsKey,
// gRegSettingsKey), before the options load.
void set_shared_store_keys();

// The store file and section a key path names; false for a path without both.
bool resolveKeyPath(const QString& keyPath, QString* file, QString* section);

// ---- wrappers (modRegistryTools) -----------------------------------------
// Each reports a failure through report_error at severity 1 (traced) with
// the origin "modRegistryTools" and returns false.

// Creates the key's store file (not writable by others) when it is missing.
bool CreateNewKey(const QString& keyPath, qint32 hive);
// Writes one value under an existing key; REG_SZ as the text, REG_DWORD as
// the decimal number; any other type writes nothing and counts as success.
bool SetKeyValue(const QString& keyPath, qint32 hive, const QString& valueName, const QString& value, qint32 valueType);
// Reads one value of an existing key into text (NULs at its end removed);
// a missing value leaves text as it was. A shared store that other users may
// write is not read (its key cannot be opened).
bool QueryValue(const QString& keyPath, qint32 hive, const QString& valueName, QString& text);

// ---- the shared store (modRegistry) ---------------------------------------

// Writes 71 options and then "Changed" = "True" under the key and sets or
// clears the log-on start entry. All values reach the file in one step, so
// the service never reads half a set. False when the values could not be
// written (nothing is then marked "Changed"). Before them, when this program
// chose its log time format (gLogDateFmt), that format goes to the same
// file's section "Settings" as "LogDateFormat": the service's engine writes
// the shared logs in it. A write that follows RegistrySet of the same options
// leaves the log-on entry (LogOnEntry::Leave): RegistrySet has set it, and a
// second try would tell the operator a refusal twice.
enum class LogOnEntry { Set, Leave };
bool Registry_Set(const QString& keyPath, const COptions& options, LogOnEntry logOn = LogOnEntry::Set);
bool read_option_key(const QString& keyPath, qint32 hive, const QString& valueName, QString& text);
bool save_option_key(const QString& keyPath, const QString& valueName, const QString& text);

// The options of Registry_Set in their order ("ServerName" for Servername).
const QStringList& sharedOptionNames();

// ---- the last time setting (modCommon) -------------------------------------

// AutoPrevAccuracy, AutoPrevSyncTime and AutoPrevDifference to section
// "Options" of the application's store, then to the shared store.
bool RegistrySyncSave(float accuracy, Date syncTime, qint32 differenceSec, const QString& appName);
// LastSyncTime alone, the same way.
bool RegistrySyncSettingSave(Date syncTime, const QString& appName);

} // namespace rln
