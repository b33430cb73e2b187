// The shared store of the service: what the console writes and in which
// order, the wrappers' reads and writes and their reports, the refusal of a
// store other users may write, and the last time setting in both stores.
#include "data/globals.h"
#include "data/inifile.h"
#include "data/localeprofile.h"
#include "data/options.h"
#include "data/registry.h"
#include "data/settingsstore.h"
#include "platform/clock.h"
#include "platform/folders.h"
#include "support/fileutil.h"
#include "support/recorders.h"
#include "support/testmain.h"

#include <QDir>
#include <QFile>
#include <QTest>
#include <sys/stat.h>
#include <unistd.h>

using namespace rln;

namespace {

QString sharedPath() { return platform::programFolder() + QStringLiteral("/RLNsrvc.ini"); }
QString userPath() { return platform::configFolder() + QStringLiteral("/Rallion/Rallion.ini"); }

QStringList keysInFileOrder(const QString& section)
{
    IniFile ini;
    ini.load(sharedPath());
    QStringList keys;
    for (const auto& kv : ini.values(section))
        keys << kv.first;
    return keys;
}

} // namespace

class TestSharedStore : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        test::resetState();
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
            QCOMPARE(keysInFileOrder(QStringLiteral("Options")).first(), QStringLiteral("Changed"));
        }
        init_option_defaults();
        data::gOptions().setServername(QStringLiteral("ts.example"));
        QVERIFY(Registry_Set(data::gRegOptionsKey, data::gOptions()));

        const QStringList keys = keysInFileOrder(QStringLiteral("Options"));
        QCOMPARE(keys.size(), 72);
        QCOMPARE(keys.last(), QStringLiteral("Changed"));
        QCOMPARE(keys.count(QStringLiteral("Changed")), 1);
        QCOMPARE(sharedOptionNames().size(), 71);
        QCOMPARE(keys.mid(0, 71), sharedOptionNames());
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
        QCOMPARE(lines[complete - 1], QStringLiteral("Option Key saved: Changed, Value: True"));
    }

    void everyOptionReachesTheService()
    {
        QVERIFY(CreateNewKey(data::gRegOptionsKey, data::gRegHive));
        COptions console;
        int i = 0;
        for (const QString& name : COptions::propertyNames()) {
            ++i;
            switch (COptions::propertyType(name)) {
            case OptionType::Boolean: console.setValue(name, i % 2 == 1); break;
            case OptionType::Integer: console.setValue(name, qint16(200 + i)); break;
            case OptionType::Long: {
                // Ranged options (ports, the minimum time change) take a value of their range.
                const OptionRange r = optionRange(name.toStdString());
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
            const QString prop = stored == QLatin1String("ServerName") ? QStringLiteral("Servername") : stored;
            QVERIFY2(service.value(prop) == console.value(prop), qPrintable(prop));
        }
        QCOMPARE(service.msecTimeOffset(), 0); // not shared
        QVERIFY(service.LastSyncTime().isZero());
    }

    void registrySetWithoutTheKeyReportsFailure()
    {
        test::TraceCapture trace;
        init_option_defaults();
        QVERIFY(!Registry_Set(data::gRegOptionsKey, data::gOptions()));
        QVERIFY(!QFile::exists(sharedPath()));
        QVERIFY(!trace.contains(QStringLiteral("Registry_Set: complete")));
        QVERIFY(trace.contains(QStringLiteral("Error Opening key: SettingMode, setting: 0")));
        QVERIFY(trace.contains(QStringLiteral("ID: SetKeyvalue 902")));
    }

    void registrySetThatCannotWriteLeavesTheOldSet()
    {
        QVERIFY(CreateNewKey(data::gRegOptionsKey, data::gRegHive));
        QVERIFY(save_option_key(data::gRegOptionsKey, QStringLiteral("SettingMode"), QStringLiteral("3")));
        const QByteArray before = test::readBytes(sharedPath());
        init_option_defaults();
        bool ok = true;
        {
            test::FileSizeLimit full(300);
            ok = Registry_Set(data::gRegOptionsKey, data::gOptions());
        }
        QVERIFY(!ok);
        QCOMPARE(test::readBytes(sharedPath()), before);
    }

    void queryValue()
    {
        test::TraceCapture trace;
        QString text = QStringLiteral("unchanged");
        QVERIFY(!QueryValue(data::gRegSettingsKey, data::gRegHive, QStringLiteral("OK"), text));
        QVERIFY(trace.contains(QStringLiteral("Error Opening Key: OK, setting: unchanged")));
        QVERIFY(trace.contains(QStringLiteral("ID: QueryValue 904")));

        QVERIFY(CreateNewKey(data::gRegSettingsKey, data::gRegHive));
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
        const QString withNul = QStringLiteral("a") + QChar(0) + QStringLiteral("b") + QChar(0) + QChar(0);
        QVERIFY(SetKeyValue(data::gRegSettingsKey, data::gRegHive, QStringLiteral("B"), withNul, regtype::SZ));
        QVERIFY(QueryValue(data::gRegSettingsKey, data::gRegHive, QStringLiteral("B"), text));
        QCOMPARE(text, QStringLiteral("a") + QChar(0) + QStringLiteral("b"));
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
        QVERIFY(save_option_key(data::gRegSettingsKey, QStringLiteral("OK"), QString()));
        QVERIFY(read_option_key(data::gRegSettingsKey, data::gRegHive, QStringLiteral("OK"), text));
        QCOMPARE(text, QString());
        // The other section is untouched.
        QVERIFY(keysInFileOrder(QStringLiteral("Options")).isEmpty());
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
        data::gOptions().setLoggingFileName(QStringLiteral("/etc/evil"));
        QVERIFY(Registry_Set(data::gRegOptionsKey, data::gOptions()));
        const QByteArray file = QFile::encodeName(sharedPath());
        const QByteArray folder = QFile::encodeName(test::programHome());
        if (what == QLatin1String("file-mode")) {
            QCOMPARE(::chmod(file.constData(), 0666), 0);
        } else if (what == QLatin1String("folder-mode")) {
            QCOMPARE(::chmod(folder.constData(), 0770), 0);
        } else {
            if (::geteuid() != 0)
                QSKIP("changing the owner needs root");
            QCOMPARE(::chown(file.constData(), 65534, 65534), 0);
        }
        test::RecordingEventLog events;
        test::TraceCapture trace;
        COptions service;
        service.setLoggingFileName(QStringLiteral("default"));
        QVERIFY(!RegistryGet(service, kServiceName));
        QCOMPARE(service.LoggingFileName(), QStringLiteral("default"));
        QString text;
        QVERIFY(!QueryValue(data::gRegOptionsKey, data::gRegHive, QStringLiteral("LoggingFileName"), text));
        QVERIFY(text.isEmpty());
        QVERIFY(trace.contains(QStringLiteral("Settings store ") + sharedPath() + QStringLiteral(" refused: ")));
        QCOMPARE(events.entries.size(), 1); // once, not per value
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
        const mode_t old = ::umask(0);
        QVERIFY(CreateNewKey(data::gRegSettingsKey, data::gRegHive));
        ::umask(old);
        struct stat st{};
        QCOMPARE(::stat(QFile::encodeName(sharedPath()).constData(), &st), 0);
        QCOMPARE(st.st_mode & 0022, mode_t(0));
        QVERIFY(storeFileTrusted(sharedPath()));
    }

    void lastSettingGoesToBothStores()
    {
        QVERIFY(CreateNewKey(data::gRegOptionsKey, data::gRegHive));
        const Date when = Date::fromParts(2026, 3, 15, 13, 4, 5);
        QVERIFY(RegistrySyncSave(6.0f, when, -42, QStringLiteral("Rallion")));
        QVERIFY(RegistrySyncSettingSave(when, QStringLiteral("Rallion")));
        for (const QString& app : {QStringLiteral("Rallion"), kServiceName}) {
            QCOMPARE(GetSetting(app, QStringLiteral("Options"), QStringLiteral("AutoPrevAccuracy")), QStringLiteral("6"));
            QCOMPARE(GetSetting(app, QStringLiteral("Options"), QStringLiteral("AutoPrevSyncTime")),
                     QStringLiteral("3/15/2026 1:04:05 PM"));
            QCOMPARE(GetSetting(app, QStringLiteral("Options"), QStringLiteral("AutoPrevDifference")), QStringLiteral("-42"));
            QCOMPARE(GetSetting(app, QStringLiteral("Options"), QStringLiteral("LastSyncTime")),
                     QStringLiteral("3/15/2026 1:04:05 PM"));
        }
        COptions back;
        QVERIFY(RegistryGet(back, QStringLiteral("Rallion")));
        QCOMPARE(back.AutoPrevAccuracy(), 6);
        QCOMPARE(back.AutoPrevSyncTime(), when);
        QCOMPARE(back.AutoPrevDifference(), -42);
        QCOMPARE(back.LastSyncTime(), when);
    }

    void lastSettingWithoutTheSharedKeyStillReachesTheUserStore()
    {
        const Date when = Date::fromParts(2026, 3, 15);
        QVERIFY(!RegistrySyncSave(1.5f, when, 3, QStringLiteral("Rallion")));
        QVERIFY(!RegistrySyncSettingSave(when, QStringLiteral("Rallion")));
        QCOMPARE(GetSetting(QStringLiteral("Rallion"), QStringLiteral("Options"), QStringLiteral("AutoPrevAccuracy")),
                 QStringLiteral("1.5"));
        QCOMPARE(GetSetting(QStringLiteral("Rallion"), QStringLiteral("Options"), QStringLiteral("LastSyncTime")),
                 QStringLiteral("3/15/2026"));
        QVERIFY(!QFile::exists(sharedPath()));
    }

    void failedWriteOfTheUserStoreIsReported()
    {
        test::RecordingPresenter user;
        QDir().mkpath(QFileInfo(userPath()).absolutePath());
        test::writeBytes(userPath(), "[Options]\nTCPPort=1001\n");
        bool ok = true;
        {
            test::FileSizeLimit full(10);
            ok = RegistrySyncSave(1.0f, Date::fromParts(2026, 1, 1), 1, QStringLiteral("Rallion"));
        }
        QVERIFY(!ok);
        QCOMPARE(user.shown.size(), 1);
        QVERIFY(user.shown[0].text.startsWith(QStringLiteral("can't write setting to registry")));
        QVERIFY(user.shown[0].text.contains(QStringLiteral("ID: RegistrySyncSave")));
        QCOMPARE(test::readBytes(userPath()), QByteArray("[Options]\nTCPPort=1001\n"));
    }
};

RLN_TEST_MAIN(TestSharedStore)
#include "tst_sharedstore.moc"
