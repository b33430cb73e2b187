#include "data/settingsstore.h"

#include "data/common.h"
#include "data/globals.h"
#include "data/inifile.h"
#include "data/logonstart.h"
#include "data/ntevent.h"
#include "data/options.h"
#include "data/recordfile.h"
#include "data/value.h"
#include "platform/folders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <QLockFile>
#include <QMutex>
#include <cerrno>
#include <memory>
#include <optional>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

namespace rln {

namespace {

QSet<QString>& reportedStates()
{
    static QSet<QString> s;
    return s;
}

QString fileState(const QString& path)
{
    const QFileInfo fi(path);
    return path + QLatin1Char('|') + QString::number(fi.size()) + QLatin1Char('|')
        + QString::number(fi.lastModified().toMSecsSinceEpoch());
}

bool isSharedStore(const QString& path) { return path == settingsFilePath(kServiceName); }

void reportUntrusted(const QString& path, const QString& why)
{
    const QString text = QStringLiteral("Settings store ") + path + QStringLiteral(" refused: ") + why
        + QStringLiteral(". Other users may write it, so none of its settings are taken.");
    debug_log(text);
    // One event per state of the file, not one per value read.
    if (!reportedStates().contains(QStringLiteral("untrusted|") + fileState(path))) {
        reportedStates().insert(QStringLiteral("untrusted|") + fileState(path));
        WriteNTEvent(text, ntevent::Warning, 1);
    }
}

void checkDamaged(const QString& path, const IniFile& ini, const QString& reader)
{
    if (!ini.damaged())
        return;
    const QString state = QStringLiteral("damaged|") + fileState(path);
    if (reportedStates().contains(state))
        return;
    reportedStates().insert(state);
    // Keep the file as it was: the next save rewrites it.
    const QString copy = path + QStringLiteral(".bad");
    QFile::remove(copy);
    const bool kept = QFile::copy(path, copy);
    if (data::gDebug)
        debug_log(QStringLiteral("Damaged settings store: ") + path);
    report_error(2,
                 QStringLiteral("The settings file ") + path
                     + QStringLiteral(" is damaged. The settings that could be read are used")
                     + (kept ? QStringLiteral("; the file was copied to ") + copy + QLatin1Char('.') : QStringLiteral(".")),
                 0, QStringLiteral("modMain"), reader, qint16(data::gErrorBase + 7));
}

// What identifies one state of a store file: a save replaces the file (a new
// inode), an edit in place changes its size or modification time.
struct FileStamp {
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = 0;
    timespec mtime{};
    timespec ctime{};
    bool operator==(const FileStamp& o) const
    {
        return dev == o.dev && ino == o.ino && size == o.size && mtime.tv_sec == o.mtime.tv_sec
            && mtime.tv_nsec == o.mtime.tv_nsec && ctime.tv_sec == o.ctime.tv_sec && ctime.tv_nsec == o.ctime.tv_nsec;
    }
};

FileStamp stampOf(const struct stat& st)
{
    return FileStamp{st.st_dev, st.st_ino, st.st_size, st.st_mtim, st.st_ctim};
}

// A file's times come from a clock that moves in steps of a few
// milliseconds: a file changed within this long before it was read may
// change again without a new time, so such a reading is not kept.
constexpr qint64 kStampGrainNs = 20'000'000;

qint64 nanoseconds(const timespec& t) { return qint64(t.tv_sec) * 1'000'000'000 + t.tv_nsec; }

// The stores read so far, each kept with the state of its file when read:
// the service reads many values at its start and at each change of options,
// and the file is read again only when it changed.
struct CachedStore {
    FileStamp stamp;
    IniFile ini;
};

QHash<QString, CachedStore>& storeCache()
{
    static QHash<QString, CachedStore> c;
    return c;
}

// Guards storeCache: a reading may come from another thread than the main one.
QMutex& storeCacheLock()
{
    static QMutex m;
    return m;
}

// The rule of storeFileTrusted for a file already looked at.
bool statTrusted(const struct stat& st, const QString& path, QString* why)
{
    const uid_t me = ::geteuid();
    auto check = [&](const struct stat& s, const QString& what) {
        if (s.st_uid != me && s.st_uid != 0) {
            if (why)
                *why = what + QStringLiteral(" belongs to another user");
            return false;
        }
        if (s.st_mode & (S_IWGRP | S_IWOTH)) {
            if (why)
                *why = what + QStringLiteral(" is writable by other users");
            return false;
        }
        return true;
    };
    if (!check(st, QStringLiteral("the file")))
        return false;
    struct stat folder{};
    if (::stat(QFile::encodeName(QFileInfo(path).absolutePath()).constData(), &folder) != 0)
        return errno == ENOENT;
    return check(folder, QStringLiteral("its folder"));
}

// A store larger than a store can be is neither read (a 100-MB file would
// take the service many seconds and a gigabyte of memory) nor written over,
// and stays where it is: it holds what a program is (the service's role and
// what the role serves with, the console's key type), and a program that
// went on without it, or wrote a fresh store in its place, would start as
// something else. It is reported once for each state of the file.
void reportOversized(const QString& path, qint64 size, const QString& reader)
{
    {
        const QMutexLocker lock(&storeCacheLock());
        storeCache().remove(path);
    }
    const QString state = QStringLiteral("oversized|") + fileState(path);
    if (reportedStates().contains(state))
        return;
    reportedStates().insert(state);
    const QString text = QStringLiteral("The settings file ") + path + QStringLiteral(" is ") + QString::number(size)
        + QStringLiteral(" bytes, more than a settings file can be (") + QString::number(kSmallFileLimit)
        + QStringLiteral(" bytes). It is neither read nor written over, and is kept as it is until it is made smaller.");
    debug_log(text);
    if (!data::gOptions().LoggingNTEvntOn())
        WriteNTEvent(text, ntevent::Warning, 1);
    report_error(2, text, 0, QStringLiteral("modMain"), reader, qint16(data::gErrorBase + 7));
}

// The store of a path for reading, or none (missing, unreadable, or not trusted).
std::optional<IniFile> openForRead(const QString& path, const QString& reader)
{
    struct stat st{};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISREG(st.st_mode)) {
        const QMutexLocker lock(&storeCacheLock());
        storeCache().remove(path);
        return std::nullopt;
    }
    if (isSharedStore(path)) {
        QString why;
        if (!statTrusted(st, path, &why)) {
            reportUntrusted(path, why);
            return std::nullopt;
        }
    }
    if (st.st_size > kSmallFileLimit) {
        reportOversized(path, st.st_size, reader);
        return std::nullopt;
    }
    const FileStamp stamp = stampOf(st);
    {
        const QMutexLocker lock(&storeCacheLock());
        if (const auto it = storeCache().constFind(path); it != storeCache().constEnd() && it->stamp == stamp)
            return it->ini;
    }
    timespec readAt{};
    ::clock_gettime(CLOCK_REALTIME, &readAt);
    IniFile ini;
    if (!ini.load(path))
        return std::nullopt;
    checkDamaged(path, ini, reader);
    // The state was taken before the reading: a change meanwhile only brings
    // one reading more. A file changed within the clock's last step may
    // change again without a new time: it is read again each time.
    const QMutexLocker lock(&storeCacheLock());
    if (nanoseconds(readAt) - nanoseconds(st.st_mtim) > kStampGrainNs
        && nanoseconds(readAt) - nanoseconds(st.st_ctim) > kStampGrainNs)
        storeCache().insert(path, CachedStore{stamp, ini});
    else
        storeCache().remove(path);
    return ini;
}

// Changes to one store file: read, change, write back in one step, under the
// lock file QSettings uses too, so that the console and the service do not
// lose each other's writes.
class WriteStore {
public:
    explicit WriteStore(const QString& path) : m_path(path), m_lock(path + QStringLiteral(".lock"))
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        if (!m_lock.tryLock(5000))
            raiseError(err::PermissionDenied, QStringLiteral("The settings store ") + path + QStringLiteral(" is locked"));
        // A store too large to read is not written over either: a fresh
        // store in its place would lack what it holds.
        if (QString why; storeFileTooLarge(path, &why)) {
            reportOversized(path, QFileInfo(path).size(), QStringLiteral("SaveSetting"));
            raiseError(err::PathFileAccess, QStringLiteral("The settings store ") + path + QLatin1Char(' ') + why
                                                + QStringLiteral("; it is kept as it is and was not written"));
        }
        // Only a file is read and written over: a device or a pipe in its
        // place would be read without end, or never.
        if (struct stat st{}; ::stat(QFile::encodeName(path).constData(), &st) == 0 && !S_ISREG(st.st_mode))
            raiseError(err::PathFileAccess, QStringLiteral("The settings store ") + path + QStringLiteral(" is no file"));
        if (!m_ini.load(path))
            raiseError(err::PathFileAccess, QStringLiteral("Cannot read the settings store ") + path);
        m_before = m_ini.toBytes();
    }
    IniFile& ini() { return m_ini; }
    // Writes the file when the changes changed it: a save of the values it
    // already holds leaves it as it is.
    void commit()
    {
        if (m_ini.toBytes() == m_before && QFileInfo::exists(m_path))
            return;
        {
            const QMutexLocker lock(&storeCacheLock());
            storeCache().remove(m_path);
        }
        QString why;
        if (!m_ini.save(m_path, &why))
            raiseError(err::PathFileAccess, why);
    }

private:
    QString m_path;
    QLockFile m_lock;
    IniFile m_ini;
    QByteArray m_before;
};

// Stored name -> property name; empty for a name that is not stored.
QString propertyOf(const QString& storedName)
{
    static const QHash<QString, QString> map = [] {
        QHash<QString, QString> h;
        for (const QString& n : storedOptionNames())
            h.insert(n, n == QLatin1String("ServerName") ? QStringLiteral("Servername") : n);
        return h;
    }();
    return map.value(storedName);
}

} // namespace

QString settingsFilePath(const QString& appName)
{
    QString name = appName;
    name.replace(QLatin1Char('/'), QLatin1Char('_'));
    name.replace(QLatin1Char('\\'), QLatin1Char('_'));
    if (name == kServiceName)
        return platform::programFolder() + QLatin1Char('/') + name + QStringLiteral(".ini");
    return platform::configFolder() + QStringLiteral("/Rallion/") + name + QStringLiteral(".ini");
}

bool storeFileTrusted(const QString& path, QString* why)
{
    struct stat st{};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return true; // missing
    return statTrusted(st, path, why);
}

bool storeFileTooLarge(const QString& path, QString* why)
{
    struct stat st{};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= kSmallFileLimit)
        return false;
    if (why)
        *why = QStringLiteral("is ") + QString::number(st.st_size)
            + QStringLiteral(" bytes, more than a settings file can be (") + QString::number(kSmallFileLimit)
            + QStringLiteral(" bytes)");
    return true;
}

StoreRead readStoreValue(const QString& path, const QString& section, const QString& key, QString& text,
                         const QString& reader)
{
    const auto ini = openForRead(path, reader);
    if (!ini)
        return StoreRead::NoStore;
    const auto v = ini->value(section, key);
    if (!v)
        return StoreRead::NoValue;
    text = *v;
    return StoreRead::Ok;
}

void writeStoreValues(const QString& path, const QString& section, const QList<QPair<QString, QString>>& values,
                      bool lastAtEnd)
{
    WriteStore store(path);
    if (lastAtEnd && !values.isEmpty())
        store.ini().remove(section, values.last().first); // setValue then appends it after the others
    for (const auto& [key, value] : values)
        store.ini().setValue(section, key, value);
    store.commit();
}

QString keepOrWriteStoreValue(const QString& path, const QString& section, const QString& key, const QString& value,
                              const std::function<bool(const QString&)>& keep)
{
    WriteStore store(path);
    if (const auto held = store.ini().value(section, key); held && keep(*held))
        return *held;
    store.ini().setValue(section, key, value);
    store.commit();
    return value;
}

QString GetSetting(const QString& appName, const QString& section, const QString& key, const QString& defaultValue)
{
    QString text;
    if (readStoreValue(settingsFilePath(appName), section, key, text, QStringLiteral("GetSetting")) == StoreRead::Ok)
        return text;
    return defaultValue;
}

void SaveSetting(const QString& appName, const QString& section, const QString& key, const QString& value)
{
    writeStoreValues(settingsFilePath(appName), section, {{key, value}});
}

QList<QPair<QString, QString>> GetAllSettings(const QString& appName, const QString& section)
{
    const auto ini = openForRead(settingsFilePath(appName), QStringLiteral("GetAllSettings"));
    if (!ini)
        return {};
    return ini->values(section);
}

void DeleteSetting(const QString& appName, const QString& section, const QString& key)
{
    const QString path = settingsFilePath(appName);
    if (!QFileInfo::exists(path))
        return;
    WriteStore store(path);
    if (key.isEmpty())
        store.ini().removeSection(section);
    else
        store.ini().remove(section, key);
    store.commit();
}

const QStringList& storedOptionNames()
{
    static const QStringList names = QStringLiteral(
        "SettingMode SetOnceExit isDHCP NISTServer LocalPort LocalHost ServerFormat ClientFormat ServerName ServerType "
        "ServerPort ServerTZDiff ServerCustomFormat ServerConn DisplayNISTTime TimedInterval SyncWarning "
        "SyncWarningInterval msecTimeOffset SyncWarnEmail EmailOptions LoggingSyslogOn LoggingSyslogServ SyncNextTime "
        "LoggingOn LoggingFileOn LoggingEvntOn LoggingNTEvntOn LoggingFileName LoggingEvntFileName LoggingMode "
        "LoggingSyncStartOn LoggingSyncDoneOn LoggingConnFailOn LoggingCliEvntOn LoggingMaxSec LoggingMaxSecOn "
        "LoggingActionFile GraphOn GraphDriftOn GraphDifferenceOn SyncDataPoints GraphHistOn GraphHistIgnore0 "
        "AutoDesiredAccuracy AutoUncertainty AutoPrevAccuracy AutoPrevSyncTime AutoPrevDifference LastSyncTime "
        "DisplayCliSaveActives DisplayCliValidate DisplayCliDelInactives DisplayTips DisplayCliViewAll SetMaxThreshold "
        "SetMinThreshold SetMinThresholdDrift DomainName ControlMode ControlFunction ClientStart ClientKeyType TCPPort "
        "MACaddr ControlFuncArgs ScheduleFileName ClientFileName GraphClientOpts DisplayControlPanel DisplayClientTree "
        "DisplayGraphData GraphAutoSelect DisplayOneAct").split(QLatin1Char(' '));
    return names;
}

QString storedOptionText(const COptions& options, const QString& storedName)
{
    const QString prop = propertyOf(storedName);
    return optionText(options.value(prop.isEmpty() ? storedName : prop));
}

bool RegistryGet(COptions& options, const QString& appName)
{
    const auto pairs = GetAllSettings(appName, QStringLiteral("Options"));
    if (pairs.isEmpty()) {
        if (data::gDebug)
            debug_log(QStringLiteral("RegistryGet: All settings are empty."));
        return false;
    }
    if (data::gDebug)
        debug_log(QStringLiteral("Start RegistryGet:"));
    for (const auto& [name, value] : pairs) {
        try {
            set_option_value(name, value, options);
        } catch (const std::exception& e) {
            data::takeError(e);
            if (data::gDebug)
                debug_log(QStringLiteral("RegistryGet: ERROR getting: ") + name + QStringLiteral("_  Value:_") + value
                          + QStringLiteral("_"));
            data::gErr.clear();
        }
    }
    options.setSystemStartup(GetStartupRegistrySetting(appName));
    return true;
}

void set_option_value(const QString& name, const QString& value, COptions& options)
{
    if (data::gDebug)
        debug_log(QStringLiteral("Name: _") + name + QStringLiteral("_  Value:_") + value + QStringLiteral("_"));
    const QString prop = propertyOf(name);
    if (prop.isEmpty()) {
        if (data::gDebug)
            debug_log(QStringLiteral("set_option_value:  CASE ElseParam: ") + name);
        return;
    }
    try {
        options.setValue(prop, OptionValue(value));
    } catch (const std::exception& e) {
        data::takeError(e);
        if (data::gDebug)
            debug_log(QStringLiteral("set_option_value: ERROR getting: ") + name + QStringLiteral("_  Value:_") + value
                      + QStringLiteral("_"));
        data::gErr.clear();
    }
}

bool RegistrySet(const COptions& options, const QString& appName)
{
    try {
        WriteStore store(settingsFilePath(appName));
        for (const QString& name : storedOptionNames()) {
            store.ini().setValue(QStringLiteral("Options"), name, storedOptionText(options, name));
            if (name == QLatin1String("DisplayCliViewAll"))
                SaveStartupRegistrySetting(options.SystemStartup(), appName);
        }
        // All values reach the file together, or none does.
        store.commit();
    } catch (const std::exception& e) {
        data::takeError(e);
        if (data::gDebug)
            debug_log(QStringLiteral("Error writing param"));
        report_error(2, QStringLiteral("can't write setting to registry"), data::gErr.number, QStringLiteral("modMain"),
                     QStringLiteral("RegistrySet"), qint16(data::gErrorBase + 5));
        return false;
    }
    if (data::gDebug)
        debug_log(QStringLiteral("RegistrySet: complete"));
    return true;
}

namespace {
constexpr QFileDevice::Permissions kOthersAccess = QFileDevice::ReadGroup | QFileDevice::WriteGroup
    | QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
} // namespace

bool storeFilePrivate(const QString& path) { return !(QFileInfo(path).permissions() & kOthersAccess); }

bool makeStoreFilePrivate(const QString& path)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    {
        QFile f(path);
        if (!f.open(QIODevice::ReadWrite))
            return false;
    }
    // The store keeps the rights of the file it replaces.
    return QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner) && storeFilePrivate(path);
}

void resetStoreReports()
{
    reportedStates().clear();
    const QMutexLocker lock(&storeCacheLock());
    storeCache().clear();
}

} // namespace rln
