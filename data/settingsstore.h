#pragma once
// The per-user settings store and the options in it. Each application name
// has one INI file with sections ("Options", "Settings") of text values:
// $XDG_CONFIG_HOME/Rallion/<application>.ini, except the service's own store
// (application "RLNsrvc"), which is the shared store RLNsrvc.ini in the
// program folder that the console writes into as well.
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

namespace rln {

class COptions;

// The service's name: the application name of its store and of the shared store.
inline const QString kServiceName = QStringLiteral("RLNsrvc");

// The INI file of an application's store.
QString settingsFilePath(const QString& appName);

// A store that other users may write (the file or its folder writable by
// group or others, or owned by another user than this one or root) is not
// trusted: a program that runs with privileges and takes file paths from it
// must not read it. why says what is wrong. A missing file is trusted.
bool storeFileTrusted(const QString& path, QString* why = nullptr);

// Whether the store file is larger than a store can be; why then says so
// ("is N bytes, more than a settings file can be (L bytes)").
bool storeFileTooLarge(const QString& path, QString* why = nullptr);

// Reading and writing single values and whole sections, as the runtime's
// settings functions do. Reads of a shared store that is not trusted, and of
// a missing store, give nothing. A damaged store file is reported once (and a
// copy of it kept beside it as <file>.bad) and what could be read is used. A
// store file larger than a store can be (kSmallFileLimit, recordfile.h) is
// neither read nor written, and stays as it is: it is reported, reads give
// nothing and writes fail. It holds what a program is (the service's role,
// the console's key type), so the programs do not start on such a store
// (storeFileTooLarge) rather than start afresh as something else.
// SaveSetting raises a run-time error when the store cannot be written.
QString GetSetting(const QString& appName, const QString& section, const QString& key,
                   const QString& defaultValue = QString());
void SaveSetting(const QString& appName, const QString& section, const QString& key, const QString& value);
QList<QPair<QString, QString>> GetAllSettings(const QString& appName, const QString& section);
// Deletes one key, or the whole section when key is empty.
void DeleteSetting(const QString& appName, const QString& section, const QString& key = QString());

// Path-based access for the shared store's wrappers. readStoreValue gives
// NoStore for a missing, untrusted or oversized file; writeStoreValues
// writes all values in one step and raises a run-time error when it cannot.
// A value already in the section is replaced where it stands; with
// lastAtEnd the last of the values is moved to the end of the section instead.
enum class StoreRead { NoStore, NoValue, Ok };
StoreRead readStoreValue(const QString& path, const QString& section, const QString& key, QString& text,
                         const QString& reader);
void writeStoreValues(const QString& path, const QString& section, const QList<QPair<QString, QString>>& values,
                      bool lastAtEnd = false);

// The 74 options as the store names them ("ServerName" for Servername), in
// the order RegistrySet writes them.
const QStringList& storedOptionNames();
// The text of an option's value as the stores keep it: "True"/"False",
// decimal numbers, dates in the locale's general date form, text as it is.
QString storedOptionText(const COptions& options, const QString& storedName);

// Loads the options from section "Options" of the application; false (and
// nothing changed) when the section holds no value. SystemStartup comes from
// the log-on start entry.
bool RegistryGet(COptions& options, const QString& appName);
// Sets the one option a stored name denotes from its text; a text that does
// not convert leaves the option as it was.
void set_option_value(const QString& name, const QString& value, COptions& options);
// Writes the 74 options to section "Options" in one step and sets or clears
// the log-on start entry; false after a failure (the old file stays whole).
bool RegistrySet(const COptions& options, const QString& appName);

// Secrets (a password) are kept in a store only while its file is private to
// its owner: no access for group or others. storeFilePrivate says whether it
// is; makeStoreFilePrivate creates the file when missing and takes those
// rights away, false when it cannot.
bool storeFilePrivate(const QString& path);
bool makeStoreFilePrivate(const QString& path);

// Forgets which damaged or untrusted stores were already reported (tests).
void resetStoreReports();

} // namespace rln
