/*
 * Reads and writes options in the settings-file stores by registry-style key paths, for the
 * console and the service. resolveKeyPath turns a key path into a store file and a section, and
 * every writer and reader here goes through it or through settingsFilePath. CreateNewKey,
 * SetKeyValue and QueryValue each do one file operation and report a failure through toolFailure.
 * Registry_Set first collects the text of every shared option, then writes them all in one
 * writeStoreValues call with "Changed" last. The two sync saves write the application's own store,
 * then on the NT family the key that set_shared_store_keys put in data::gRegOptionsKey, so that
 * function must run before them.
 */
#include "data/registry.h"

#include "data/common.h"
#include "data/globals.h"
#include "data/logonstart.h"
#include "data/logs.h"
#include "data/options.h"
#include "data/settingsstore.h"
#include "platform/atomicfile.h"
#include "platform/folders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace rln {

namespace {

const QString kTools = QStringLiteral("modRegistryTools");

// A wrapper's failure: the error is taken as pending so that the report
// carries its number, then reported as Information (a trace line).
void toolFailure(qint32 number, const QString& description, const QString& message, const QString& idText, qint16 id)
{
    data::gErr.set(number, description);
    report_error(1, message, number, kTools, idText, id);
}

// The common failure path of the two sync saves: the caught exception becomes the pending error,
// and it is reported at severity 2 with the caller's procedure name and the id gErrorBase + 6.
void syncFailure(const std::exception& e, const QString& procedure)
{
    data::takeError(e);
    if (data::gDebug)
        debug_log(QStringLiteral("Error writing param"));
    report_error(2, QStringLiteral("can't write setting to registry"), data::gErr.number, QStringLiteral("modMain"),
                 procedure, qint16(data::gErrorBase + 6));
}

} // namespace

void set_shared_store_keys()
{
    // The hive is chosen by platform family, but every wrapper here ignores its hive argument, so
    // it does not affect which file is used.
    data::gRegHive = platform::isNTFamily() ? hkey::Users : hkey::CurrentUser;
    data::gRegOptionsKey = kServiceName + QStringLiteral("/Options");
    data::gRegSettingsKey = kServiceName + QStringLiteral("/Settings");
}

bool resolveKeyPath(const QString& keyPath, QString* file, QString* section)
{
    // Split by hand: a regular expression here was compiled anew for each of
    // the values the service reads at its start.
    QStringList parts;
    QString part;
    // Example: "HKEY_USERS/Software/RLNsrvc/Options" gives the parts [HKEY_USERS, Software,
    // RLNsrvc, Options]. Empty parts are never pushed, so "RLNsrvc//Options/" gives [RLNsrvc,
    // Options].
    for (const QChar c : keyPath) {
        if (c == QLatin1Char('/') || c == QLatin1Char('\\')) {
            if (!part.isEmpty())
                parts << part;
            part.clear();
        } else {
            part += c;
        }
    }
    if (!part.isEmpty())
        parts << part;
    if (parts.size() < 2)
        return false;
    // Only the last two parts count: the one before last names the store, and the last names the
    // section.
    const QString store = parts[parts.size() - 2];
    // A store named "." or ".." is refused before settingsFilePath builds a file name from it.
    if (store == QLatin1String(".") || store == QLatin1String(".."))
        return false;
    // Either out-pointer may be null; only the ones given are filled.
    if (file)
        *file = settingsFilePath(store);
    if (section)
        *section = parts.last();
    return true;
}

bool CreateNewKey(const QString& keyPath, qint32 hive)
{
    Q_UNUSED(hive);
    QString file;
    if (resolveKeyPath(keyPath, &file, nullptr)) {
        // An existing store counts as created, whatever it holds.
        if (QFileInfo::exists(file))
            return true;
        // The folder is made first. If that fails, the write below fails too and is reported with
        // its reason.
        QDir().mkpath(QFileInfo(file).absolutePath());
        // Created without write rights for others: the service refuses a store they could write.
        QString why;
        if (platform::writeFileAtomically(file, QByteArray(), &why))
            return true;
        toolFailure(err::PathFileAccess, why, QStringLiteral("Error CreateKey: ") + keyPath, QStringLiteral("CreateNewKey"), 901);
        return false;
    }
    // A path without a store and a section is reported as BadFileName, with the same message and
    // id 901 as a failed write.
    toolFailure(err::BadFileName, errorDescription(err::BadFileName), QStringLiteral("Error CreateKey: ") + keyPath,
                QStringLiteral("CreateNewKey"), 901);
    return false;
}

bool SetKeyValue(const QString& keyPath, qint32 hive, const QString& valueName, const QString& value, qint32 valueType)
{
    Q_UNUSED(hive);
    QString file, section;
    // A missing store file fails here and is not created: SetKeyValue writes only under an
    // existing key.
    if (!resolveKeyPath(keyPath, &file, &section) || !QFileInfo(file).isFile()) {
        toolFailure(err::FileNotFound, QStringLiteral("The settings store of ") + keyPath + QStringLiteral(" does not exist"),
                    QStringLiteral("Error Opening key: ") + valueName + QStringLiteral(", setting: ") + value,
                    QStringLiteral("SetKeyvalue"), 902);
        return false;
    }
    QString text;
    if (valueType == regtype::SZ)
        text = value;
    else if (valueType == regtype::DWORD)
        text = QString::number(quint32(qint64(val(value))));
    else
        return true; // another type writes nothing
    try {
        writeStoreValues(file, section, {{valueName, text}});
    } catch (const std::exception& e) {
        data::takeError(e);
        toolFailure(data::gErr.number, data::gErr.description, QStringLiteral("Error Setting value of key: ") + keyPath,
                    QStringLiteral("SetKeyValue"), 902);
        return false;
    }
    return true;
}

bool QueryValue(const QString& keyPath, qint32 hive, const QString& valueName, QString& text)
{
    Q_UNUSED(hive);
    QString file, section;
    QString read;
    // A path that does not resolve counts as NoStore without touching any file. readStoreValue
    // also gives NoStore for a store that is missing, is not a regular file, is untrusted or is
    // oversized.
    const StoreRead r = resolveKeyPath(keyPath, &file, &section)
        ? readStoreValue(file, section, valueName, read, QStringLiteral("QueryValue"))
        : StoreRead::NoStore;
    if (r == StoreRead::NoStore) {
        // Nothing was read, so the message shows text as the caller passed it in.
        toolFailure(err::FileNotFound, QStringLiteral("The settings store of ") + keyPath + QStringLiteral(" cannot be read"),
                    QStringLiteral("Error Opening Key: ") + valueName + QStringLiteral(", setting: ") + text,
                    QStringLiteral("QueryValue"), 904);
        return false;
    }
    if (r == StoreRead::NoValue) {
        if (data::gDebug)
            debug_log(QStringLiteral("Error in QueryValueEx") + QStringLiteral(" key:") + file + QStringLiteral(" Name:")
                      + valueName);
        toolFailure(err::FileNotFound, QStringLiteral("The value does not exist"),
                    QStringLiteral("Error querying value of key: ") + keyPath + QStringLiteral(" Name:_") + valueName
                        + QStringLiteral("_"),
                    QStringLiteral("QueryValue"), 905);
        return false;
    }
    text = trim_at_null(read);
    return true;
}

const QStringList& sharedOptionNames()
{
    // This list sets the write order. Unlike storedOptionNames, it holds no msecTimeOffset,
    // LastSyncTime or DisplayCliViewAll.
    static const QStringList names = QStringLiteral(
        "SettingMode SetOnceExit isDHCP NISTServer LocalPort LocalHost ServerFormat ClientFormat ServerName ServerType "
        "ServerPort ServerTZDiff GraphHistIgnore0 ServerCustomFormat ServerConn TimedInterval SyncNextTime LoggingOn "
        "LoggingFileName LoggingMode LoggingActionFile LoggingMaxSecOn LoggingEvntFileName LoggingNTEvntOn LoggingFileOn "
        "LoggingEvntOn LoggingSyncStartOn LoggingSyncDoneOn LoggingConnFailOn LoggingCliEvntOn LoggingMaxSec SyncWarning "
        "SyncWarningInterval SyncWarnEmail EmailOptions LoggingSyslogOn LoggingSyslogServ GraphOn GraphDriftOn "
        "GraphDifferenceOn SyncDataPoints GraphHistOn GraphClientOpts GraphAutoSelect AutoDesiredAccuracy AutoUncertainty "
        "AutoPrevAccuracy AutoPrevSyncTime AutoPrevDifference DisplayCliSaveActives DisplayCliValidate DisplayTips "
        "DisplayCliDelInactives DisplayNISTTime DisplayControlPanel DisplayClientTree DisplayGraphData DisplayOneAct "
        "SetMaxThreshold SetMinThreshold SetMinThresholdDrift DomainName ControlMode ControlFunction ClientStart "
        "ClientKeyType TCPPort MACaddr ControlFuncArgs ScheduleFileName ClientFileName").split(QLatin1Char(' '));
    return names;
}

bool Registry_Set(const QString& keyPath, const COptions& options, LogOnEntry logOn)
{
    QList<QPair<QString, QString>> values;
    try {
        for (const QString& name : sharedOptionNames()) {
            // storedOptionText maps each stored name to its property, so "ServerName" reads the
            // property Servername.
            values.append({name, storedOptionText(options, name)});
            // The log-on entry is set while the list is being built, before any value is written.
            // It therefore stays set even when the store write below fails.
            if (name == QLatin1String("DisplayOneAct") && logOn == LogOnEntry::Set)
                SaveStartupRegistrySetting(options.SystemStartup(), data::gProgramTitle);
        }
        // Last, so that the service reloads only a complete set.
        values.append({QStringLiteral("Changed"), QStringLiteral("True")});
    } catch (const std::exception& e) {
        // An error while the texts are collected ends the call before the store file is touched.
        data::takeError(e);
        if (data::gDebug)
            debug_log(QStringLiteral("Error writing param"));
        report_error(2, QStringLiteral("can't write setting to registry"), data::gErr.number, QStringLiteral("modMain"),
                     QStringLiteral("Registry_Set"), qint16(data::gErrorBase + 5));
        return false;
    }

    QString file, section;
    // The store file is checked only after every text has been collected.
    if (!resolveKeyPath(keyPath, &file, &section) || !QFileInfo(file).isFile()) {
        // The key does not exist: every value fails as its own write would.
        for (const auto& [name, text] : values)
            toolFailure(err::FileNotFound, QStringLiteral("The settings store of ") + keyPath + QStringLiteral(" does not exist"),
                        QStringLiteral("Error Opening key: ") + name + QStringLiteral(", setting: ") + text,
                        QStringLiteral("SetKeyvalue"), 902);
        if (data::gDebug)
            debug_log(QStringLiteral("Registry_Set: failed, no option was written to ") + keyPath);
        return false;
    }
    try {
        // The service's engine writes the logs this program writes and
        // reads: in this program's time format. Before the options, so that
        // the reload "Changed" starts finds it.
        if (is_log_date_format(data::gLogDateFmt))
            writeStoreValues(file, QStringLiteral("Settings"), {{QStringLiteral("LogDateFormat"), data::gLogDateFmt}});
        // One atomic write: the file holds the old set or the new one, and
        // "Changed" ends the section even when the service wrote it before.
        writeStoreValues(file, section, values, true);
    } catch (const std::exception& e) {
        data::takeError(e);
        toolFailure(data::gErr.number, data::gErr.description, QStringLiteral("Error Setting value of key: ") + keyPath,
                    QStringLiteral("SetKeyValue"), 902);
        if (data::gDebug)
            debug_log(QStringLiteral("Registry_Set: failed, no option was written to ") + keyPath);
        return false;
    }
    // Saved values are traced only after the write succeeded.
    if (data::gDebug) {
        for (const auto& [name, text] : values)
            debug_log(QStringLiteral("Option Key saved: ") + name + QStringLiteral(", Value: ") + text);
        debug_log(QStringLiteral("Registry_Set: complete"));
    }
    return true;
}

bool read_option_key(const QString& keyPath, qint32 hive, const QString& valueName, QString& text)
{
    // On failure QueryValue has already reported the error, and text keeps the value it had.
    if (!QueryValue(keyPath, hive, valueName, text))
        return false;
    if (data::gDebug)
        debug_log(QStringLiteral("Option Key read: ") + valueName + QStringLiteral(", Value: ") + text);
    return true;
}

bool save_option_key(const QString& keyPath, const QString& valueName, const QString& text)
{
    // Every value goes in as REG_SZ text; the hive passed on is ignored by SetKeyValue.
    if (!SetKeyValue(keyPath, data::gRegHive, valueName, text, regtype::SZ))
        return false;
    if (data::gDebug)
        debug_log(QStringLiteral("Option Key saved: ") + valueName + QStringLiteral(", Value: ") + text);
    return true;
}

bool RegistrySyncSave(float accuracy, Date syncTime, qint32 differenceSec, const QString& appName)
{
    // Each value is stored as text: accuracy through cstrSingle, the time through optionText, and
    // the difference as a plain decimal.
    const QList<QPair<QString, QString>> values = {
        {QStringLiteral("AutoPrevAccuracy"), cstrSingle(accuracy)},
        {QStringLiteral("AutoPrevSyncTime"), optionText(syncTime)},
        {QStringLiteral("AutoPrevDifference"), QString::number(differenceSec)},
    };
    try {
        // The application's own store is written first. If that fails, the call returns false
        // before the shared store is tried.
        writeStoreValues(settingsFilePath(appName), QStringLiteral("Options"), values);
    } catch (const std::exception& e) {
        syncFailure(e, QStringLiteral("RegistrySyncSave"));
        return false;
    }
    bool ok = true;
    // Only the NT family also writes the three values to the shared options key.
    if (platform::isNTFamily())
        for (const auto& [name, text] : values)
            ok = save_option_key(data::gRegOptionsKey, name, text) && ok;
    return ok;
}

bool RegistrySyncSettingSave(Date syncTime, const QString& appName)
{
    const QString text = optionText(syncTime);
    try {
        writeStoreValues(settingsFilePath(appName), QStringLiteral("Options"), {{QStringLiteral("LastSyncTime"), text}});
    } catch (const std::exception& e) {
        syncFailure(e, QStringLiteral("RegistrySyncSettingSave"));
        return false;
    }
    // As in RegistrySyncSave, the shared options key is written only on the NT family.
    if (platform::isNTFamily())
        return save_option_key(data::gRegOptionsKey, QStringLiteral("LastSyncTime"), text);
    return true;
}

} // namespace rln
