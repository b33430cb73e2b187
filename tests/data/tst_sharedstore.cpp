// The shared store of the service: what the console writes and in which
// order, the wrappers' reads and writes and their reports, the refusal of a
// store other users may write, and the last time setting in both stores.
#include "data/globals.h"
#include "data/inifile.h"
#include "data/localeprofile.h"
#include "data/options.h"
#include "data/registry.h"
#include "data/settingsstore.h"
#include "platform/atomicfile.h"
#include "platform/clock.h"
#include "platform/folders.h"
#include "support/fileutil.h"
#include "support/recorders.h"
#include "support/testmain.h"

#include <QDir>
#include <QFile>
#include <QTest>
#include <QFileInfo>
#include <algorithm>
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

using namespace rln;

namespace {

// The shared store sits in the program folder, not in the user's config folder.
QString sharedPath() { return platform::programFolder() + QStringLiteral("/RLNsrvc.ini"); }
QString userPath() { return platform::configFolder() + QStringLiteral("/Rallion/Rallion.ini"); }

// The keys come back in the order the file holds them. A section with no keys gives an empty list,
// which commandReplyRoundTrip relies on.
QStringList keysInFileOrder(const QString& section)
{
    IniFile ini;
    ini.load(sharedPath());
    QStringList keys;
    for (const auto& kv : ini.values(section))
        keys << kv.first;
    return keys;
}

// Counts the openings of one file of a folder, as the kernel reports them.
class OpenCounter {
public:
    // The watch is on the folder, so it survives the file being replaced by a new one. Events are
    // then matched to the file by name.
    explicit OpenCounter(const QString& file) : m_name(QFileInfo(file).fileName().toLocal8Bit())
    {
        // The descriptor is non-blocking, so take returns once the queue is empty instead of
        // waiting. If it cannot be created, valid() is false.
        m_fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (m_fd >= 0)
            ::inotify_add_watch(m_fd, QFile::encodeName(QFileInfo(file).absolutePath()).constData(), IN_OPEN);
    }
    ~OpenCounter()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    bool valid() const { return m_fd >= 0; }
    // The openings reported since the last call: each is queued as it happens.
    int take()
    {
        int n = 0;
        // The buffer is aligned for inotify_event so the records read into it can be cast in
        // place.
        alignas(inotify_event) char buffer[8192];
        for (;;) {
            const ssize_t got = ::read(m_fd, buffer, sizeof buffer);
            // An empty queue makes read fail with EAGAIN, which ends the count.
            if (got <= 0)
                return n;
            for (ssize_t at = 0; at < got;) {
                const auto* e = reinterpret_cast<const inotify_event*>(buffer + at);
                // Events with no name concern the folder itself, so they are not counted.
                if (e->len > 0 && m_name == e->name)
                    ++n;
                // Each record is its header plus len bytes of name, so both are skipped to reach
                // the next record.
                at += ssize_t(sizeof(inotify_event) + e->len);
            }
        }
    }

private:
    QByteArray m_name;
    int m_fd = -1;
};

// Whether the file's last change lies longer ago than ms by the real clock.
bool changedLongerAgo(const QString& path, qint64 ms)
{
    // On any failure the function returns false, so a waiting QTRY keeps trying.
    struct stat st{};
    timespec now{};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0 || ::clock_gettime(CLOCK_REALTIME, &now) != 0)
        return false;
    auto ns = [](const timespec& t) { return qint64(t.tv_sec) * 1000000000 + t.tv_nsec; };
    // The later of the modification and status-change times is used, since utimensat sets the
    // status time to now. For example, ms = 100 means more than 100,000,000 ns ago.
    return ns(now) - std::max(ns(st.st_mtim), ns(st.st_ctim)) > ms * 1000000;
}

// Returns 0 when the file cannot be stat'ed. A save puts a new file in place, so a changed inode
// shows a write happened.
ino_t inodeOf(const QString& path)
{
    struct stat st{};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_ino : 0;
}

// Sets the file's modification time to a fixed moment long past.
bool backdate(const QString& path)
{
    // Access and modification times are both set to the same fixed moment. The status-change time
    // cannot be set this way and becomes now.
    const timespec times[2] = {{1700000000, 0}, {1700000000, 0}};
    return ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0) == 0;
}

} // namespace

class TestSharedStore : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        test::resetState();
        // The program folder is recreated with mode 0700 so the group and others cannot write to
        // it. storeOthersMayWriteIsRefused changes this mode from that starting point.
        QDir(test::programHome()).removeRecursively();
        QDir().mkpath(test::programHome());
        ::chmod(QFile::encodeName(test::programHome()).constData(), 0700);
        QDir(platform::configFolder()).removeRecursively();
        QDir().mkpath(platform::configFolder());
        set_shared_store_keys();
        platform::setUserLocaleForTest(QLocale(QStringLiteral("en_US")));
        LocaleProfile::reset();
    }

    void keysNameTheServiceStore()
    {
        // Both option and settings keys under the users hive resolve to the one shared file, each
        // to its own section.
        QCOMPARE(data::gRegHive, hkey::Users);
        QString file, section;
        QVERIFY(resolveKeyPath(data::gRegOptionsKey, &file, &section));
        QCOMPARE(file, sharedPath());
        QCOMPARE(section, QStringLiteral("Options"));
        QVERIFY(resolveKeyPath(QStringLiteral(".DEFAULT\\Software\\Rallion\\RLNsrvc\\Settings"), &file, &section));
        QCOMPARE(file, sharedPath());
        QCOMPARE(section, QStringLiteral("Settings"));
        // The service's own store is the same file.
        QCOMPARE(settingsFilePath(QStringLiteral("RLNsrvc")), sharedPath());
        // A path without the service prefix does not resolve.
        QVERIFY(!resolveKeyPath(QStringLiteral("Options"), &file, &section));
    }

    void registrySetWritesChangedLast_data()
    {
        QTest::addColumn<QByteArray>("before");
        QTest::newRow("new store") << QByteArray();
        // The service sets "False" once it has read a set: the key then stands first.
        QTest::newRow("Changed first") << QByteArray("[Options]\nChanged=False\n");
    }

    void registrySetWritesChangedLast()
    {
        QFETCH(QByteArray, before);
        test::TraceCapture trace;
        QVERIFY(CreateNewKey(data::gRegOptionsKey, data::gRegHive));
        if (!before.isEmpty()) {
            QFile f(sharedPath());
            QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(before);
            f.close();
            // This checks the row's starting state, so the move to the end is shown against a
            // Changed that stood first.
            QCOMPARE(keysInFileOrder(QStringLiteral("Options")).first(), QStringLiteral("Changed"));
        }
        init_option_defaults();
        data::gOptions().setServername(QStringLiteral("ts.example"));
        QVERIFY(Registry_Set(data::gRegOptionsKey, data::gOptions()));

        const QStringList keys = keysInFileOrder(QStringLiteral("Options"));
        // The 72 keys are the 71 shared options plus Changed, which appears exactly once and last.
        QCOMPARE(keys.size(), 72);
        QCOMPARE(keys.last(), QStringLiteral("Changed"));
        QCOMPARE(keys.count(QStringLiteral("Changed")), 1);
        QCOMPARE(sharedOptionNames().size(), 71);
        // The shared options must appear in exactly the order sharedOptionNames gives.
        QCOMPARE(keys.mid(0, 71), sharedOptionNames());
        // These options are not shared. Servername is absent only in that spelling, because it is
        // written as ServerName.
        for (const char* absent : {"msecTimeOffset", "LastSyncTime", "DisplayCliViewAll", "SystemStartup", "Servername"})
            QVERIFY2(!keys.contains(QLatin1String(absent)), absent);
        QString text;
        QVERIFY(QueryValue(data::gRegOptionsKey, data::gRegHive, QStringLiteral("Changed"), text));
        QCOMPARE(text, QStringLiteral("True"));
        QVERIFY(QueryValue(data::gRegOptionsKey, data::gRegHive, QStringLiteral("ServerName"), text));
        QCOMPARE(text, QStringLiteral("ts.example"));

        const QStringList lines = trace.lines();
        const qsizetype complete = lines.indexOf(QStringLiteral("Registry_Set: complete"));
        QVERIFY(complete > 0);
        // The trace shows Changed saved as the final value, directly before complete.
        QCOMPARE(lines[complete - 1], QStringLiteral("Option Key saved: Changed, Value: True"));
    }

    // The service's engine writes the logs the console writes and reads: the
    // console hands over its log time format with the options.
    void registrySetHandsOverTheLogTimeFormat_data()
    {
        QTest::addColumn<QString>("format");
        QTest::newRow("day first") << "yy-dd-mm hh:nn:ss";
        QTest::newRow("month first") << "yy-mm-dd hh:nn:ss";
        // An empty format is handed over as well.
        QTest::newRow("none chosen") << "";
    }
    void registrySetHandsOverTheLogTimeFormat()
    {
        QFETCH(QString, format);
        QVERIFY(CreateNewKey(data::gRegOptionsKey, data::gRegHive));
        data::gLogDateFmt = format;
        init_option_defaults();
        QVERIFY(Registry_Set(data::gRegOptionsKey, data::gOptions()));
        // The format goes to the Settings section of the service's store, while the options stay
        // in Options.
        QCOMPARE(GetSetting(QStringLiteral("RLNsrvc"), QStringLiteral("Settings"), QStringLiteral("LogDateFormat")), format);
        QCOMPARE(keysInFileOrder(QStringLiteral("Options")).last(), QStringLiteral("Changed"));
    }

    void everyOptionReachesTheService()
    {
        QVERIFY(CreateNewKey(data::gRegOptionsKey, data::gRegHive));
        COptions console;
        int i = 0;
        for (const QString& name : COptions::propertyNames()) {
            ++i;
            switch (COptions::propertyType(name)) {
            // Odd positions get true and even positions get false.
            case OptionType::Boolean: console.setValue(name, i % 2 == 1); break;
            case OptionType::Integer: console.setValue(name, qint16(200 + i)); break;
            case OptionType::Long: {
                // Ranged options (ports, the minimum time change) take a value of their range.
                const OptionRange r = optionRange(name.toStdString());
                // Unranged longs get values below -70000, outside the 16-bit range.
                console.setValue(name, r.limited ? qint32(r.low + i) : qint32(-70000 - i));
                break;
            }
            case OptionType::String: console.setValue(name, QStringLiteral("s%1, \"x\"").arg(i)); break;
            case OptionType::Date: console.setValue(name, Date::fromParts(2020 + i % 10, 2, 3, 4, 5, 6)); break;
            }
        }
        QVERIFY(Registry_Set(data::gRegOptionsKey, console));
        COptions service;
        QVERIFY(RegistryGet(service, kServiceName));
        for (const QString& stored : sharedOptionNames()) {
            // The stored key ServerName corresponds to the property Servername.
            const QString prop = stored == QLatin1String("ServerName") ? QStringLiteral("Servername") : stored;
            QVERIFY2(service.value(prop) == console.value(prop), qPrintable(prop));
        }
        // Options that are not shared keep the service's defaults: zero offset and a zero date.
        QCOMPARE(service.msecTimeOffset(), 0); // not shared
        QVERIFY(service.LastSyncTime().isZero());
    }

    void registrySetWithoutTheKeyReportsFailure()
    {
        test::TraceCapture trace;
        init_option_defaults();
        // No CreateNewKey came first, so the very first value, SettingMode, fails and no file is
        // created.
        QVERIFY(!Registry_Set(data::gRegOptionsKey, data::gOptions()));
        QVERIFY(!QFile::exists(sharedPath()));
        QVERIFY(!trace.contains(QStringLiteral("Registry_Set: complete")));
        QVERIFY(trace.contains(QStringLiteral("Error Opening key: SettingMode, setting: 0")));
        QVERIFY(trace.contains(QStringLiteral("ID: SetKeyvalue 902")));
    }

    void registrySetThatCannotWriteLeavesTheOldSet()
    {
        QVERIFY(CreateNewKey(data::gRegOptionsKey, data::gRegHive));
        // One saved value makes the file exist before the save that is bound to fail.
        QVERIFY(save_option_key(data::gRegOptionsKey, QStringLiteral("SettingMode"), QStringLiteral("3")));
        const QByteArray before = test::readBytes(sharedPath());
        init_option_defaults();
        bool ok = true;
        {
            test::FileSizeLimit full(300);
            ok = Registry_Set(data::gRegOptionsKey, data::gOptions());
        }
        QVERIFY(!ok);
        // The failed save leaves the earlier single-value file exactly as it was.
        QCOMPARE(test::readBytes(sharedPath()), before);
    }

    void queryValue()
    {
        test::TraceCapture trace;
        QString text = QStringLiteral("unchanged");
        // With no file the query fails with code 904 and leaves text as it was.
        QVERIFY(!QueryValue(data::gRegSettingsKey, data::gRegHive, QStringLiteral("OK"), text));
        QVERIFY(trace.contains(QStringLiteral("Error Opening Key: OK, setting: unchanged")));
        QVERIFY(trace.contains(QStringLiteral("ID: QueryValue 904")));

        QVERIFY(CreateNewKey(data::gRegSettingsKey, data::gRegHive));
        // With the key present but no value the code is 905, and text still keeps its old content.
        QVERIFY(!QueryValue(data::gRegSettingsKey, data::gRegHive, QStringLiteral("OK"), text));
        QCOMPARE(text, QStringLiteral("unchanged"));
        QVERIFY(trace.contains(QStringLiteral("Error in QueryValueEx key:")));
        QVERIFY(trace.contains(QStringLiteral("Error querying value of key: RLNsrvc/Settings Name:_OK_")));
        QVERIFY(trace.contains(QStringLiteral("ID: QueryValue 905")));
        QVERIFY(!read_option_key(data::gRegSettingsKey, data::gRegHive, QStringLiteral("OK"), text));
        QVERIFY(!trace.contains(QStringLiteral("Option Key read: ")));

        QVERIFY(SetKeyValue(data::gRegSettingsKey, data::gRegHive, QStringLiteral("A"), QStringLiteral("ab"), regtype::SZ));
        QVERIFY(QueryValue(data::gRegSettingsKey, data::gRegHive, QStringLiteral("A"), text));
        QCOMPARE(text, QStringLiteral("ab"));
        // Trailing NULs are dropped while the inner NUL is kept, so a\0b\0\0 reads back as a\0b.
        const QString withNul = QStringLiteral("a") + QChar(0) + QStringLiteral("b") + QChar(0) + QChar(0);
        QVERIFY(SetKeyValue(data::gRegSettingsKey, data::gRegHive, QStringLiteral("B"), withNul, regtype::SZ));
        QVERIFY(QueryValue(data::gRegSettingsKey, data::gRegHive, QStringLiteral("B"), text));
        QCOMPARE(text, QStringLiteral("a") + QChar(0) + QStringLiteral("b"));
        // A value saved as DWORD reads back as its text.
        QVERIFY(SetKeyValue(data::gRegSettingsKey, data::gRegHive, QStringLiteral("D"), QStringLiteral("5"), regtype::DWORD));
        QVERIFY(read_option_key(data::gRegSettingsKey, data::gRegHive, QStringLiteral("D"), text));
        QCOMPARE(text, QStringLiteral("5"));
        QVERIFY(trace.contains(QStringLiteral("Option Key read: D, Value: 5")));
        // Another type writes nothing.
        QVERIFY(SetKeyValue(data::gRegSettingsKey, data::gRegHive, QStringLiteral("E"), QStringLiteral("x"), 3));
        QVERIFY(!QueryValue(data::gRegSettingsKey, data::gRegHive, QStringLiteral("E"), text));
    }

    void writeUnderAMissingKeyCreatesNothing()
    {
        test::TraceCapture trace;
        // A failed save traces code 902 and creates no file at all.
        QVERIFY(!save_option_key(data::gRegSettingsKey, QStringLiteral("OK"), QStringLiteral("128-x")));
        QVERIFY(!QFile::exists(sharedPath()));
        QVERIFY(trace.contains(QStringLiteral("Error Opening key: OK, setting: 128-x")));
        QVERIFY(trace.contains(QStringLiteral("ID: SetKeyvalue 902")));
        QVERIFY(!trace.contains(QStringLiteral("Option Key saved")));
    }

    void commandReplyRoundTrip()
    {
        test::TraceCapture trace;
        QVERIFY(CreateNewKey(data::gRegSettingsKey, data::gRegHive));
        QVERIFY(save_option_key(data::gRegSettingsKey, QStringLiteral("OK"), QStringLiteral("128-3/15/2026 1:00:00 PM")));
        QVERIFY(trace.contains(QStringLiteral("Option Key saved: OK, Value: 128-3/15/2026 1:00:00 PM")));
        QString text;
        QVERIFY(read_option_key(data::gRegSettingsKey, data::gRegHive, QStringLiteral("OK"), text));
        QCOMPARE(text, QStringLiteral("128-3/15/2026 1:00:00 PM"));
        // An empty value is saved and read back as a successful empty read, not as missing.
        QVERIFY(save_option_key(data::gRegSettingsKey, QStringLiteral("OK"), QString()));
        QVERIFY(read_option_key(data::gRegSettingsKey, data::gRegHive, QStringLiteral("OK"), text));
        QCOMPARE(text, QString());
        // The other section is untouched.
        QVERIFY(keysInFileOrder(QStringLiteral("Options")).isEmpty());
    }

    // The service reads its options one value at a time: the file is read
    // once for all of them, and again only when it changed.
    void manyReadsReadTheFileOnce()
    {
        QByteArray text = "[Options]\n";
        // The file holds Key0 to Key59 with values i * 7, so Key59 is 413.
        for (int i = 0; i < 60; ++i)
            text += "Key" + QByteArray::number(i) + "=" + QByteArray::number(i * 7) + "\n";
        test::writeBytes(sharedPath(), text);
        // A file changed a moment ago may change again without a new time: it
        // is read each time until its last change lies behind that step.
        QTRY_VERIFY_WITH_TIMEOUT(changedLongerAgo(sharedPath(), 100), 10000);
        // The counter starts after the write, so the write's own opening is not counted.
        OpenCounter opens(sharedPath());
        QVERIFY(opens.valid());
        // The kernel folds like events that follow each other unread: the
        // openings are taken after each reading.
        int opened = 0;
        for (int i = 0; i < 60; ++i) {
            QString value;
            QVERIFY(QueryValue(data::gRegOptionsKey, data::gRegHive, QStringLiteral("Key%1").arg(i), value));
            QCOMPARE(value, QString::number(i * 7));
            // Each read is followed by take, so every opening is counted before the kernel can
            // fold it into a later one.
            opened += opens.take();
        }
        QCOMPARE(GetSetting(kServiceName, QStringLiteral("Options"), QStringLiteral("Key59")), QStringLiteral("413"));
        opened += opens.take();
        QCOMPARE(GetAllSettings(kServiceName, QStringLiteral("Options")).size(), 60);
        opened += opens.take();
        // Across 60 QueryValue calls, one GetSetting and one GetAllSettings, the file is opened
        // exactly once.
        QCOMPARE(opened, 1);
    }

    void changeFromOutsideIsRead_data()
    {
        QTest::addColumn<bool>("inPlace");
        // The console's save replaces the file.
        QTest::newRow("replaced") << false;
        // An edit that keeps the file, its size and its modification time.
        QTest::newRow("edited in place, same size and time") << true;
    }

    void changeFromOutsideIsRead()
    {
        QFETCH(bool, inPlace);
        // After the file is backdated, the test waits for its status-change time to age as well,
        // so the first reads are cached ones.
        test::writeBytes(sharedPath(), "[Options]\nChanged=AAAA\nOther=1\n");
        QVERIFY(backdate(sharedPath()));
        QTRY_VERIFY_WITH_TIMEOUT(changedLongerAgo(sharedPath(), 100), 10000);
        QCOMPARE(GetSetting(kServiceName, QStringLiteral("Options"), QStringLiteral("Changed")), QStringLiteral("AAAA"));
        QCOMPARE(GetSetting(kServiceName, QStringLiteral("Options"), QStringLiteral("Other")), QStringLiteral("1"));
        const QByteArray changed = "[Options]\nChanged=BBBB\nOther=1\n";
        // AAAA and BBBB have the same length, and ReadWrite does not truncate. After backdating
        // again, only the content and the status-change time differ from before.
        if (inPlace) {
            QFile f(sharedPath());
            QVERIFY(f.open(QIODevice::ReadWrite));
            QCOMPARE(f.write(changed), qint64(changed.size()));
            f.close();
            QVERIFY(backdate(sharedPath()));
        } else {
            // The atomic write replaces the file with a new one, as the console's save does.
            QVERIFY(platform::writeFileAtomically(sharedPath(), changed));
        }
        QCOMPARE(GetSetting(kServiceName, QStringLiteral("Options"), QStringLiteral("Changed")), QStringLiteral("BBBB"));
        QString value;
        QVERIFY(QueryValue(data::gRegOptionsKey, data::gRegHive, QStringLiteral("Changed"), value));
        QCOMPARE(value, QStringLiteral("BBBB"));
        // And a file removed gives nothing any more.
        QVERIFY(QFile::remove(sharedPath()));
        QCOMPARE(GetSetting(kServiceName, QStringLiteral("Options"), QStringLiteral("Changed"), QStringLiteral("none")),
                 QStringLiteral("none"));
    }

    // A save of the values the file holds leaves the file as it is; a change
    // is still written.
    void saveThatChangesNothingDoesNotWrite()
    {
        COptions options;
        options.setTCPPort(1234);
        QVERIFY(CreateNewKey(data::gRegOptionsKey, data::gRegHive));
        QVERIFY(Registry_Set(data::gRegOptionsKey, options));
        // ServiceRole goes to the Settings section, so all three ways of saving below touch a file
        // that already holds it.
        SaveSetting(kServiceName, QStringLiteral("Settings"), QStringLiteral("ServiceRole"), QStringLiteral("module"));
        const QByteArray before = test::readBytes(sharedPath());
        const ino_t file = inodeOf(sharedPath());
        QVERIFY(file != 0);

        // The same values again, by each way of saving: a save puts a new
        // file in place, so the file staying is the save left out.
        QVERIFY(Registry_Set(data::gRegOptionsKey, options));
        SaveSetting(kServiceName, QStringLiteral("Options"), QStringLiteral("Changed"), QStringLiteral("True"));
        QVERIFY(save_option_key(data::gRegSettingsKey, QStringLiteral("ServiceRole"), QStringLiteral("module")));
        // An unchanged inode together with unchanged bytes shows that none of the three saves
        // wrote.
        QCOMPARE(inodeOf(sharedPath()), file);
        QCOMPARE(test::readBytes(sharedPath()), before);

        SaveSetting(kServiceName, QStringLiteral("Options"), QStringLiteral("Changed"), QStringLiteral("False"));
        // A different value is written, which puts a new file in place.
        QVERIFY(inodeOf(sharedPath()) != file);
        QCOMPARE(GetSetting(kServiceName, QStringLiteral("Options"), QStringLiteral("Changed")), QStringLiteral("False"));
    }

    void storeOthersMayWriteIsRefused_data()
    {
        QTest::addColumn<QString>("what");
        QTest::newRow("file writable by others") << QStringLiteral("file-mode");
        QTest::newRow("folder writable by the group") << QStringLiteral("folder-mode");
        QTest::newRow("file of another user") << QStringLiteral("owner");
    }

    void storeOthersMayWriteIsRefused()
    {
        QFETCH(QString, what);
        QVERIFY(CreateNewKey(data::gRegOptionsKey, data::gRegHive));
        init_option_defaults();
        // This value is saved before permissions are loosened. It must not reach the options while
        // the store is refused, and must reach them once the permissions are put back.
        data::gOptions().setLoggingFileName(QStringLiteral("/etc/evil"));
        QVERIFY(Registry_Set(data::gRegOptionsKey, data::gOptions()));
        const QByteArray file = QFile::encodeName(sharedPath());
        const QByteArray folder = QFile::encodeName(test::programHome());
        if (what == QLatin1String("file-mode")) {
            // Mode 0666 lets any user write the file, and 0770 lets the folder's group write the
            // folder.
            QCOMPARE(::chmod(file.constData(), 0666), 0);
        } else if (what == QLatin1String("folder-mode")) {
            QCOMPARE(::chmod(folder.constData(), 0770), 0);
        } else {
            // chown to another user needs root, so without it this row is skipped.
            if (::geteuid() != 0)
                QSKIP("changing the owner needs root");
            QCOMPARE(::chown(file.constData(), 65534, 65534), 0);
        }
        test::RecordingEventLog events;
        test::TraceCapture trace;
        COptions service;
        service.setLoggingFileName(QStringLiteral("default"));
        // The read fails and the option keeps its prior value.
        QVERIFY(!RegistryGet(service, kServiceName));
        QCOMPARE(service.LoggingFileName(), QStringLiteral("default"));
        QString text;
        // A single-value query is refused as well, and text stays empty.
        QVERIFY(!QueryValue(data::gRegOptionsKey, data::gRegHive, QStringLiteral("LoggingFileName"), text));
        QVERIFY(text.isEmpty());
        QVERIFY(trace.contains(QStringLiteral("Settings store ") + sharedPath() + QStringLiteral(" refused: ")));
        QCOMPARE(events.entries.size(), 1); // once, not per value
        // The log entry type is compared as stored, and the entry text names the refused file.
        QCOMPARE(events.entries[0].type, qint16(2));
        QVERIFY(events.entries[0].text.contains(sharedPath()));
        ::chmod(folder.constData(), 0700);
        if (what == QLatin1String("owner"))
            QCOMPARE(::chown(file.constData(), ::geteuid(), ::getegid()), 0);
        ::chmod(file.constData(), 0644);
        QVERIFY(RegistryGet(service, kServiceName));
        QCOMPARE(service.LoggingFileName(), QStringLiteral("/etc/evil"));
    }

    void newSharedStoreIsNotWritableByOthers()
    {
        // umask 0 means the new file's mode comes from the creating code alone. The old umask is
        // restored right after.
        const mode_t old = ::umask(0);
        QVERIFY(CreateNewKey(data::gRegSettingsKey, data::gRegHive));
        ::umask(old);
        struct stat st{};
        QCOMPARE(::stat(QFile::encodeName(sharedPath()).constData(), &st), 0);
        // Neither group nor others may write the new shared store.
        QCOMPARE(st.st_mode & 0022, mode_t(0));
        QVERIFY(storeFileTrusted(sharedPath()));
    }

    void lastSettingGoesToBothStores()
    {
        QVERIFY(CreateNewKey(data::gRegOptionsKey, data::gRegHive));
        const Date when = Date::fromParts(2026, 3, 15, 13, 4, 5);
        // Both calls write to the user store and to the shared store. 6.0 is written as 6, and the
        // time with its seconds.
        QVERIFY(RegistrySyncSave(6.0f, when, -42, QStringLiteral("Rallion")));
        QVERIFY(RegistrySyncSettingSave(when, QStringLiteral("Rallion")));
        // Both stores must hold the same texts for the four keys.
        for (const QString& app : {QStringLiteral("Rallion"), kServiceName}) {
            QCOMPARE(GetSetting(app, QStringLiteral("Options"), QStringLiteral("AutoPrevAccuracy")), QStringLiteral("6"));
            QCOMPARE(GetSetting(app, QStringLiteral("Options"), QStringLiteral("AutoPrevSyncTime")),
                     QStringLiteral("3/15/2026 1:04:05 PM"));
            QCOMPARE(GetSetting(app, QStringLiteral("Options"), QStringLiteral("AutoPrevDifference")), QStringLiteral("-42"));
            QCOMPARE(GetSetting(app, QStringLiteral("Options"), QStringLiteral("LastSyncTime")),
                     QStringLiteral("3/15/2026 1:04:05 PM"));
        }
        COptions back;
        // Reading the user store back gives the same values as typed options.
        QVERIFY(RegistryGet(back, QStringLiteral("Rallion")));
        QCOMPARE(back.AutoPrevAccuracy(), 6);
        QCOMPARE(back.AutoPrevSyncTime(), when);
        QCOMPARE(back.AutoPrevDifference(), -42);
        QCOMPARE(back.LastSyncTime(), when);
    }

    void lastSettingWithoutTheSharedKeyStillReachesTheUserStore()
    {
        const Date when = Date::fromParts(2026, 3, 15);
        // With no shared key both calls return false, but the user store is still written.
        QVERIFY(!RegistrySyncSave(1.5f, when, 3, QStringLiteral("Rallion")));
        QVERIFY(!RegistrySyncSettingSave(when, QStringLiteral("Rallion")));
        // 1.5 keeps its fraction, and a date at midnight is written without a time.
        QCOMPARE(GetSetting(QStringLiteral("Rallion"), QStringLiteral("Options"), QStringLiteral("AutoPrevAccuracy")),
                 QStringLiteral("1.5"));
        QCOMPARE(GetSetting(QStringLiteral("Rallion"), QStringLiteral("Options"), QStringLiteral("LastSyncTime")),
                 QStringLiteral("3/15/2026"));
        // No shared file is created along the way.
        QVERIFY(!QFile::exists(sharedPath()));
    }

    void failedWriteOfTheUserStoreIsReported()
    {
        test::RecordingPresenter user;
        QDir().mkpath(QFileInfo(userPath()).absolutePath());
        test::writeBytes(userPath(), "[Options]\nTCPPort=1001\n");
        bool ok = true;
        {
            // The tight limit makes the user store write fail inside this block.
            test::FileSizeLimit full(10);
            ok = RegistrySyncSave(1.0f, Date::fromParts(2026, 1, 1), 1, QStringLiteral("Rallion"));
        }
        QVERIFY(!ok);
        QCOMPARE(user.shown.size(), 1);
        QVERIFY(user.shown[0].text.startsWith(QStringLiteral("can't write setting to registry")));
        QVERIFY(user.shown[0].text.contains(QStringLiteral("ID: RegistrySyncSave")));
        // The failure is reported to the user, and the old user store stays byte for byte.
        QCOMPARE(test::readBytes(userPath()), QByteArray("[Options]\nTCPPort=1001\n"));
    }
};

RLN_TEST_MAIN(TestSharedStore)
#include "tst_sharedstore.moc"
