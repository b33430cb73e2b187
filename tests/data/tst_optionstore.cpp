// The per-user options store: every option round-trips as text, the first
// run is an empty section, stored texts convert by the option's type, a
// damaged file is reported, a failed save is reported and leaves the old
// file, and SystemStartup mirrors the log-on start entry.
#include "data/globals.h"
#include "data/inifile.h"
#include "data/localeprofile.h"
#include "data/logonstart.h"
#include "data/options.h"
#include "data/settingsstore.h"
#include "data/value.h"
#include "platform/clock.h"
#include "platform/folders.h"
#include "support/fileutil.h"
#include "support/recorders.h"
#include "support/testmain.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QScopeGuard>
#include <QTest>

using namespace rln;

namespace {

// The application name passed to every store call here; systemStartupIsTheLogOnEntry expects it to
// also name the log-on entry file under autostart.
const QString kApp = QStringLiteral("Rallion");

// The tests read and write this path directly, so it must match where RegistrySet and RegistryGet
// put the per-user store for kApp.
QString storePath() { return platform::configFolder() + QStringLiteral("/Rallion/Rallion.ini"); }

// A distinct value for every property that no default has.
void fillDistinct(COptions& o)
{
    // i counts from 1 in propertyNames order, so each property's value comes from its position and
    // no two properties of one type share a value.
    int i = 0;
    for (const QString& name : COptions::propertyNames()) {
        ++i;
        switch (COptions::propertyType(name)) {
        // Odd positions get false and even positions get true.
        case OptionType::Boolean: o.setValue(name, i % 2 == 0); break;
        // Every third position goes negative so both signs round-trip, and all values stay inside
        // qint16. For example, i = 3 gives -1003 and i = 4 gives 1004.
        case OptionType::Integer: o.setValue(name, qint16(i % 3 == 0 ? -1000 - i : 1000 + i)); break;
        // Unranged longs go past the 16-bit range; for example, i = 6 gives -100006. A value that
        // only fits a Long is therefore checked as well.
        case OptionType::Long:
            // Ranged options (ports, the minimum time change) take a value of their range.
            if (const OptionRange r = optionRange(name.toStdString()); r.limited)
                o.setValue(name, qint32(r.low + i));
            else
                o.setValue(name, qint32(i % 3 == 0 ? -100000 - i : 100000 + i));
            break;
        case OptionType::String:
            // The text has a leading blank, a comma, a semicolon, an at sign, a hash, an equals
            // sign, quotes and a backslash, all of which INI syntax treats specially, so it checks
            // the store's escaping. The %1 keeps each option's text distinct.
            o.setValue(name, QStringLiteral(" v%1, x; @y #z=\"q\" \\").arg(i));
            break;
        case OptionType::Date:
            // Odd positions get a date with a time of day. The month stays in 1..12 and the day in
            // 1..28, so the date is always valid. For example, i = 5 gives 2026-06-06 05:05:35.
            // Even positions get a date at midnight, which is written without a time.
            o.setValue(name, i % 2 ? Date::fromParts(2026, 1 + i % 12, 1 + i % 28, i % 24, i % 60, (i * 7) % 60)
                                   : Date::fromParts(2031, 12, 31));
            break;
        }
    }
}

// Removing the whole config folder takes away the store, any .bad copy and the autostart entry, so
// no case sees files left by an earlier one.
void clearFolders()
{
    QDir(platform::configFolder()).removeRecursively();
    // Only the base folder is recreated; tests that write a store first create its own subfolder.
    QDir().mkpath(platform::configFolder());
}

} // namespace

// Each private slot is a Qt Test case. Rows added by a _data slot run the slot of the same name
// once per row, with init before each run.
class TestOptionStore : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls this before every test function and every data row.
    void init()
    {
        test::resetState();
        clearFolders();
    }

    // Each locale formats dates and numbers in its own way. Saving and loading under the same
    // locale checks that reading parses what writing produced.
    void everyOptionRoundTrips_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::newRow("en_US") << QStringLiteral("en_US");
        QTest::newRow("de_DE") << QStringLiteral("de_DE");
        QTest::newRow("sv_SE") << QStringLiteral("sv_SE");
    }

    void everyOptionRoundTrips()
    {
        QFETCH(QString, locale);
        // The user locale is set before LocaleProfile::reset. Every test here that changes the
        // locale keeps this order.
        platform::setUserLocaleForTest(QLocale(locale));
        LocaleProfile::reset();
        COptions saved;
        fillDistinct(saved);
        // Both flags are set to true so the section check below can show that neither becomes a
        // key.
        saved.setSystemStartup(true);
        saved.setChanged(true);
        // RegistrySet also writes the log-on entry, which sets SystemStartup when the options are
        // read back.
        QVERIFY(RegistrySet(saved, kApp));

        // 74 values in the section, neither Changed nor SystemStartup.
        QSettings ini(storePath(), QSettings::IniFormat);
        // QSettings reads the file independently of the store's own reader, so the key set is
        // confirmed by a second parser.
        ini.beginGroup(QStringLiteral("Options"));
        QStringList keys = ini.childKeys();
        // The count is fixed here, so adding or removing a stored option means changing this
        // number and storedOptionNames together.
        QCOMPARE(keys.size(), 74);
        QVERIFY(!keys.contains(QStringLiteral("Changed")));
        QVERIFY(!keys.contains(QStringLiteral("SystemStartup")));
        // The key is written as ServerName even though the property is Servername;
        // storedTextConvertsByType checks how each spelling is read.
        QVERIFY(keys.contains(QStringLiteral("ServerName")));
        QVERIFY(!keys.contains(QStringLiteral("Servername")));
        // childKeys order need not match storedOptionNames order, so both lists are sorted before
        // they are compared.
        keys.sort();
        QStringList expected = storedOptionNames();
        expected.sort();
        QCOMPARE(keys, expected);

        COptions loaded;
        QVERIFY(RegistryGet(loaded, kApp));
        for (const QString& name : COptions::propertyNames()) {
            // Changed is not stored, so the loaded copy holds false (checked below) while the
            // saved copy holds true.
            if (name == QLatin1String("Changed"))
                continue;
            // qPrintable(name) puts the failing option's name into the failure message.
            QVERIFY2(loaded.value(name) == saved.value(name), qPrintable(name));
        }
        QVERIFY(!loaded.Changed());
        QVERIFY(loaded.SystemStartup()); // from the log-on start entry
    }

    // This test pins the exact text of each type under en_US: True/False, 0, an empty value for an
    // empty string, and dates as M/d/yyyy with an optional h:mm:ss AM/PM.
    void storedTexts()
    {
        platform::setUserLocaleForTest(QLocale(QStringLiteral("en_US")));
        LocaleProfile::reset();
        COptions o;
        o.setLoggingOn(true);
        // 13:04:05 must come out as 1:04:05 PM: a 12-hour clock with no leading zero on the hour.
        o.setSyncNextTime(Date::fromParts(2026, 3, 15, 13, 4, 5));
        // A date at midnight must be written with no time part.
        o.setLastSyncTime(Date::fromParts(2026, 3, 15));
        o.setSetMinThreshold(400000);
        QVERIFY(RegistrySet(o, kApp));
        // The checks work on raw bytes, so they depend on the file using \n line ends.
        const QByteArray text = test::readBytes(storePath());
        // Each pattern starts and ends with \n, so the whole line must match. A longer key with
        // the same ending, or a longer value, does not count.
        QVERIFY(text.contains("\nLoggingOn=True\n"));
        // isDHCP and LocalPort are never set here, so these lines show what a fresh COptions
        // writes for them.
        QVERIFY(text.contains("\nisDHCP=False\n"));
        QVERIFY(text.contains("\nLocalPort=0\n"));
        QVERIFY(text.contains("\nEmailOptions=\n")); // written, not left out
        QVERIFY(text.contains("\nSetMinThreshold=400000\n"));
        QVERIFY(text.contains("\nSyncNextTime=3/15/2026 1:04:05 PM\n"));
        QVERIFY(text.contains("\nLastSyncTime=3/15/2026\n"));
    }

    // Each case checks that RegistryGet returns false and leaves the options as they were.
    void emptyOrMissingSectionIsTheFirstRun()
    {
        test::TraceCapture trace;
        COptions o;
        o.setSystemStartup(true);
        o.setTCPPort(77);
        QVERIFY(!RegistryGet(o, kApp)); // no file at all
        QDir().mkpath(QFileInfo(storePath()).absolutePath());
        // The file has only a Settings section and no Options section, which counts as a first run
        // just as a missing file does.
        test::writeBytes(storePath(), "[Settings]\nfrmMainLeft=10\n");
        QVERIFY(!RegistryGet(o, kApp)); // a file without options
        QVERIFY(o.SystemStartup());
        QCOMPARE(o.TCPPort(), qint32(77));
        // The trace line tells apart the case where a file exists but holds no options.
        QVERIFY(trace.lines().contains(QStringLiteral("RegistryGet: All settings are empty.")));
    }

    // name is the key as stored, text is the stored value, and property is the COptions property
    // read afterwards. An empty expected means the property must keep the text it had before.
    void storedTextConvertsByType_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("property");
        QTest::addColumn<QString>("expected"); // empty: unchanged
        // Only the exact spelling ServerName reaches Servername. The row below shows that the
        // all-lower-case spelling is treated as unknown.
        QTest::newRow("ServerName sets Servername") << "ServerName" << "time.example" << "Servername" << "time.example";
        QTest::newRow("servername is unknown") << "servername" << "x" << "Servername" << "";
        QTest::newRow("Foo is unknown") << "Foo" << "x" << "Servername" << "";
        // Changed is a property, but setting it from stored text has no effect, and, as checked
        // below, it traces no error.
        QTest::newRow("Changed is not stored") << "Changed" << "True" << "Changed" << "";
        QTest::newRow("Boolean 0") << "LoggingOn" << "0" << "LoggingOn" << "False";
        QTest::newRow("Boolean true") << "LoggingOn" << "true" << "LoggingOn" << "True";
        // -1 gives True while 0 gives False. A word other than true or false, such as yes, is
        // refused.
        QTest::newRow("Boolean number") << "LoggingOn" << "-1" << "LoggingOn" << "True";
        QTest::newRow("Boolean yes") << "LoggingOn" << "yes" << "LoggingOn" << "";
        QTest::newRow("Integer text") << "SettingMode" << "abc" << "SettingMode" << "";
        // 70000 is beyond qint16 (at most 32767), so it is refused and SettingMode stays 6.
        QTest::newRow("Integer overflow") << "SettingMode" << "70000" << "SettingMode" << "";
        // Halves round to the even neighbour: 3.5 becomes 4 and 2.5 becomes 2.
        QTest::newRow("Integer 3.5") << "SettingMode" << "3.5" << "SettingMode" << "4";
        QTest::newRow("Integer 2.5") << "SettingMode" << "2.5" << "SettingMode" << "2";
        QTest::newRow("Long") << "SetMinThreshold" << "40000" << "SetMinThreshold" << "40000";
        // The date text reads back unchanged under en_US, which means the reader parses the
        // writer's M/d/yyyy h:mm:ss AP form.
        QTest::newRow("Date") << "SyncNextTime" << "3/15/2026 1:04:05 PM" << "SyncNextTime" << "3/15/2026 1:04:05 PM";
        QTest::newRow("not a date") << "SyncNextTime" << "soon" << "SyncNextTime" << "";
    }

    void storedTextConvertsByType()
    {
        QFETCH(QString, name);
        QFETCH(QString, text);
        QFETCH(QString, property);
        QFETCH(QString, expected);
        platform::setUserLocaleForTest(QLocale(QStringLiteral("en_US")));
        LocaleProfile::reset();
        test::TraceCapture trace;
        COptions o;
        o.setLoggingOn(true);
        // The starting values are known so the text compared below is fixed. For example,
        // SettingMode 6 differs from both 4 and 2.
        o.setSettingMode(6);
        o.setServername(QStringLiteral("before"));
        o.setChanged(false);
        // The value is kept as text so rows that expect no change can compare against it.
        const QString before = optionText(o.value(property));
        set_option_value(name, text, o);
        QCOMPARE(optionText(o.value(property)), expected.isEmpty() ? before : expected);
        // A name that is neither a property nor ServerName must trace the ElseParam line, with two
        // blanks after the colon. A known name whose text is refused must trace the error line
        // with underscores around the name and the value; Changed traces neither.
        if (!COptions::hasProperty(name) && name != QLatin1String("ServerName"))
            QVERIFY(trace.lines().contains(QStringLiteral("set_option_value:  CASE ElseParam: ") + name));
        else if (expected.isEmpty() && name != QLatin1String("Changed"))
            QVERIFY(trace.lines().contains(QStringLiteral("set_option_value: ERROR getting: ") + name
                                           + QStringLiteral("_  Value:_") + text + QStringLiteral("_")));
    }

    void damagedFileIsReportedAndKept()
    {
        test::RecordingPresenter user;
        QDir().mkpath(QFileInfo(storePath()).absolutePath());
        // The file has a readable Options line, then control bytes, then a section header with no
        // closing bracket.
        const QByteArray damaged = "[Options]\nTCPPort=1234\n\x01\x02 binary junk\n[Options\nSettingMode=3\n";
        test::writeBytes(storePath(), damaged);
        COptions o;
        // The read still succeeds and keeps what it could parse, so a damaged file does not turn
        // into a first run.
        QVERIFY(RegistryGet(o, kApp));
        QCOMPARE(o.TCPPort(), qint32(1234)); // what could be read is used
        QCOMPARE(user.shown.size(), 1);
        QCOMPARE(user.shown[0].title, QStringLiteral("Problem"));
        QVERIFY(user.shown[0].text.contains(storePath() + QStringLiteral(" is damaged")));
        // The damaged bytes are copied unchanged beside the store under a .bad suffix.
        QCOMPARE(test::readBytes(storePath() + QStringLiteral(".bad")), damaged);
        // Reported once, not at every read.
        QVERIFY(RegistryGet(o, kApp));
        // The second read of the same damaged file adds no second message.
        QCOMPARE(user.shown.size(), 1);
    }

    // A store is small by nature; one of many megabytes is damaged. It is not
    // read (it would cost seconds and a gigabyte), and not written over
    // either: a fresh store in its place would lack what it holds (the
    // console's key type, the service's role), and the program would start
    // afresh as something else. It stays as it is, reported once.
    void oversizedStoreIsNeitherReadNorWrittenOver()
    {
        test::RecordingPresenter user;
        test::RecordingEventLog systemLog;
        QDir().mkpath(QFileInfo(storePath()).absolutePath());
        QByteArray big = "[Options]\nTCPPort=1234\nSettingMode=3\n";
        // The padding grows until the size first exceeds 4194304 bytes (4 * 1024 * 1024). The
        // options stay at the start, so only the size makes the file too large.
        while (big.size() <= 4 * 1024 * 1024)
            big += "; padding of a store that grew without end\n";
        test::writeBytes(storePath(), big);
        QString why;
        // why receives the reason text, which includes the exact byte count.
        QVERIFY(storeFileTooLarge(storePath(), &why));
        QCOMPARE(why, QStringLiteral("is %1 bytes, more than a settings file can be (4194304 bytes)").arg(big.size()));
        COptions o;
        QVERIFY(!RegistryGet(o, kApp));
        // GetSetting returns its default, which shows the file's content is not read at all, not
        // even the TCPPort at its start.
        QCOMPARE(GetSetting(kApp, QStringLiteral("Options"), QStringLiteral("TCPPort"), QStringLiteral("none")),
                 QStringLiteral("none"));
        QCOMPARE(user.shown.size(), 1);
        QCOMPARE(user.shown[0].title, QStringLiteral("Problem"));
        // The user may see more after this text (startsWith), but the system log gets exactly this
        // text.
        const QString text = QStringLiteral("The settings file ") + storePath()
            + QStringLiteral(" is %1 bytes, more than a settings file can be (4194304 bytes). It is neither read nor "
                             "written over, and is kept as it is until it is made smaller.")
                  .arg(big.size());
        QVERIFY2(user.shown[0].text.startsWith(text), qPrintable(user.shown[0].text));
        QCOMPARE(systemLog.entries.size(), 1);
        QCOMPARE(systemLog.entries[0].text, text);
        // A save fails and leaves the file as it was; no second report.
        init_option_defaults();
        // RegistrySet reports failure, and a single SaveSetting throws RuntimeError instead.
        QVERIFY(!RegistrySet(data::gOptions(), kApp));
        QVERIFY_THROWS_EXCEPTION(RuntimeError, SaveSetting(kApp, QStringLiteral("Options"), QStringLiteral("TCPPort"),
                                                           QStringLiteral("1")));
        QCOMPARE(test::readBytes(storePath()), big);
        // A file that is too large, unlike a damaged one, gets no .bad copy.
        QVERIFY(!QFile::exists(storePath() + QStringLiteral(".bad")));
        QCOMPARE(systemLog.entries.size(), 1);
        // Made small again, it is read and written as before.
        test::writeBytes(storePath(), "[Options]\nTCPPort=1234\n");
        // why is optional; the check works without it.
        QVERIFY(!storeFileTooLarge(storePath()));
        QVERIFY(RegistryGet(o, kApp));
        QCOMPARE(o.TCPPort(), qint32(1234));
        QVERIFY(RegistrySet(data::gOptions(), kApp));
    }

    // A store edited by hand may carry the mark of the editor that saved it.
    void byteOrderMarkIsRead_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        // CRLF line ends and a non-ASCII character check line splitting and decoding on top of
        // skipping the mark.
        const QString text = QStringLiteral("[Options]\r\nTCPPort=1234\r\nDomainName=B\u00fcro\r\n");
        // The UTF-8 mark is the three bytes EF BB BF before the encoded text.
        QTest::newRow("UTF-8") << QByteArray("\xEF\xBB\xBF") + text.toUtf8();
        // The UTF-16 little-endian form is built by hand: FF FE, then each code unit low byte
        // first. For example, ü (U+00FC) becomes FC 00. Every character here fits in one code
        // unit.
        QByteArray le("\xFF\xFE");
        for (QChar c : text) {
            le += char(c.unicode() & 0xFF);
            le += char(c.unicode() >> 8);
        }
        QTest::newRow("UTF-16") << le;
    }
    void byteOrderMarkIsRead()
    {
        QFETCH(QByteArray, bytes);
        test::RecordingPresenter user;
        QDir().mkpath(QFileInfo(storePath()).absolutePath());
        test::writeBytes(storePath(), bytes);
        COptions o;
        QVERIFY(RegistryGet(o, kApp));
        QCOMPARE(o.TCPPort(), qint32(1234));
        QCOMPARE(o.DomainName(), QStringLiteral("Büro"));
        // The first message's text goes into the failure output, and value(0) gives an empty entry
        // when the list is empty.
        QVERIFY2(user.shown.isEmpty(), qPrintable(user.shown.value(0).text));
        QVERIFY(!QFile::exists(storePath() + QStringLiteral(".bad")));
    }

    void failedSaveIsReportedAndLeavesTheOldFile()
    {
        test::RecordingPresenter user;
        QDir().mkpath(QFileInfo(storePath()).absolutePath());
        const QByteArray old = "[Options]\nTCPPort=1234\n";
        test::writeBytes(storePath(), old);
        COptions o;
        // init_option_defaults fills the global options that are saved below.
        init_option_defaults();
        bool ok = true;
        {
            // The limit lives only inside this block, so the checks after it read files without
            // it.
            test::FileSizeLimit full(200);
            ok = RegistrySet(data::gOptions(), kApp);
        }
        QVERIFY(!ok);
        // The store is written whole or not at all: the earlier bytes are still there after the
        // failed save.
        QCOMPARE(test::readBytes(storePath()), old);
        QCOMPARE(user.shown.size(), 1);
        QCOMPARE(user.shown[0].title, QStringLiteral("Problem"));
        QVERIFY(user.shown[0].text.startsWith(QStringLiteral("can't write setting to registry")));
        // The message names RegistrySet as the place of failure.
        QVERIFY(user.shown[0].text.contains(QStringLiteral("RegistrySet")));
    }

    void systemStartupIsTheLogOnEntry()
    {
        test::RecordingPresenter user;
        const QString entry = startupEntryPath(kApp);
        // The entry lives in the autostart folder under the config folder, named after the
        // application.
        QCOMPARE(entry, platform::configFolder() + QStringLiteral("/autostart/Rallion.desktop"));
        COptions o;
        o.setSystemStartup(true);
        QVERIFY(RegistrySet(o, kApp));
        QVERIFY(QFile::exists(entry));
        const QByteArray text = test::readBytes(entry);
        // The program that runs (this one), in the program folder it uses.
        QVERIFY2(text.contains("Exec=env \"RALLION_HOME=" + QFile::encodeName(platform::programFolder()) + "\" \""
                               + QFile::encodeName(QCoreApplication::applicationFilePath()) + "\" background\n"),
                 text.constData());
        QVERIFY(GetStartupRegistrySetting(kApp));

        // Saving with SystemStartup false removes the entry file instead of leaving it in place.
        o.setSystemStartup(false);
        QVERIFY(RegistrySet(o, kApp));
        QVERIFY(!QFile::exists(entry));
        COptions back;
        // back starts as true, so the false read afterwards can only come from the missing entry.
        back.setSystemStartup(true);
        QVERIFY(RegistryGet(back, kApp));
        QVERIFY(!back.SystemStartup());
        // Neither creating nor removing the entry shows the user any message.
        QVERIFY(user.shown.isEmpty());
    }

    void logOnEntryOfAnotherProgramIsLeftAlone()
    {
        test::RecordingPresenter user;
        const QString entry = startupEntryPath(kApp);
        QDir().mkpath(QFileInfo(entry).absolutePath());
        // An entry whose Exec names another program is not recognised as this program's.
        const QByteArray other = "[Desktop Entry]\nType=Application\nExec=/usr/bin/other --tray\n";
        test::writeBytes(entry, other);
        QVERIFY(!GetStartupRegistrySetting(kApp));
        SaveStartupRegistrySetting(false, kApp); // not wanted: no message, no change
        QVERIFY(user.shown.isEmpty());
        // Asking for start at log-on shows a refusal once and leaves the other program's entry
        // byte for byte as it was.
        SaveStartupRegistrySetting(true, kApp);
        QCOMPARE(user.shown.size(), 1);
        QCOMPARE(user.shown[0].text, QStringLiteral("Can't set the automatic startup action.\r\n"
                                                     "It is either used by another program or unavailable."));
        QCOMPARE(test::readBytes(entry), other);
        QVERIFY(!GetStartupRegistrySetting(kApp));
    }

    // Each row holds a text that INI syntax or QSettings escaping treats specially. The test
    // checks that both directions agree with QSettings.
    void storeTextIsWhatQSettingsReadsAndWrites_data()
    {
        QTest::addColumn<QString>("value");
        QTest::newRow("plain") << QStringLiteral("True");
        QTest::newRow("commas") << QStringLiteral("a, b,c");
        QTest::newRow("blanks at the ends") << QStringLiteral(" lead and trail ");
        // The NUL is followed by a digit, so an escape written for it must end before the 1.
        QTest::newRow("nul") << (QStringLiteral("x") + QChar(0) + QStringLiteral("1y"));
        QTest::newRow("at sign") << QStringLiteral("@at");
        QTest::newRow("empty") << QString();
        QTest::newRow("non-ASCII and signs") << QStringLiteral("\u00e4;#=[x]");
        // The row covers tab, quotes, backslash and a CR LF pair inside one value.
        QTest::newRow("escapes") << QStringLiteral("tab\there \"q\" back\\slash\r\nnext");
        // The control character is followed by hex digits, so its escape must not take them in.
        QTest::newRow("control then hex digit") << (QString(QChar(1)) + QStringLiteral("a1"));
    }

    void storeTextIsWhatQSettingsReadsAndWrites()
    {
        QFETCH(QString, value);
        const QString ours = test::tempRoot() + QStringLiteral("/ours.ini");
        QFile::remove(ours);
        IniFile ini;
        ini.setValue(QStringLiteral("Settings"), QStringLiteral("Key"), value);
        // A second section after the first checks that the escaped value does not spill into the
        // next section.
        ini.setValue(QStringLiteral("Options"), QStringLiteral("Other"), QStringLiteral("1"));
        QString why;
        QVERIFY(ini.save(ours, &why));
        {
            // QSettings must read the file IniFile wrote with no error status and return the exact
            // text.
            QSettings qs(ours, QSettings::IniFormat);
            QCOMPARE(qs.status(), QSettings::NoError);
            QCOMPARE(qs.value(QStringLiteral("Settings/Key")).toString(), value);
            QCOMPARE(qs.value(QStringLiteral("Options/Other")).toString(), QStringLiteral("1"));
        }
        const QString theirs = test::tempRoot() + QStringLiteral("/theirs.ini");
        QFile::remove(theirs);
        {
            // The block ends QSettings, which writes to disk when destroyed, before IniFile loads
            // the file.
            QSettings qs(theirs, QSettings::IniFormat);
            qs.setValue(QStringLiteral("Settings/Key"), value);
        }
        IniFile back;
        QVERIFY(back.load(theirs));
        QVERIFY(!back.damaged());
        // value returns an optional; the missing fallback tells an absent key apart from the empty
        // row's value.
        QCOMPARE(back.value(QStringLiteral("Settings"), QStringLiteral("Key")).value_or(QStringLiteral("missing")), value);
    }

    void unchangedLinesAreKept()
    {
        IniFile ini;
        // The input holds a comment, a QSettings @Rect value, a blank line between sections and
        // two sections.
        ini.parse("; a comment\n[Settings]\nfrmMainLeft=10\nGeometry=@Rect(1 2 3 4)\n\n[Options]\nTCPPort=1001\n");
        ini.setValue(QStringLiteral("Options"), QStringLiteral("TCPPort"), QStringLiteral("1002"));
        ini.setValue(QStringLiteral("Settings"), QStringLiteral("frmMainTop"), QStringLiteral("5"));
        ini.setValue(QStringLiteral("New"), QStringLiteral("A"), QStringLiteral("b"));
        // The expected bytes show the comment and the @Rect line kept verbatim. A new key is added
        // at the end of its section, before the blank line, and a new section is appended after a
        // blank line.
        QCOMPARE(ini.toBytes(), QByteArray("; a comment\n[Settings]\nfrmMainLeft=10\nGeometry=@Rect(1 2 3 4)\nfrmMainTop=5\n\n"
                                           "[Options]\nTCPPort=1002\n\n[New]\nA=b\n"));
    }

    void programPathWithBlanksAndQuotesIsEscaped()
    {
        // The folder name holds blanks, double quotes, a dollar sign and a percent sign, all of
        // which the Exec line must escape.
        const QString home = test::tempRoot() + QStringLiteral("/a \"b\" $c 100%");
        QDir().mkpath(home);
        qputenv("RALLION_HOME", QFile::encodeName(home));
        SaveStartupRegistrySetting(true, kApp);
        const QByteArray text = test::readBytes(startupEntryPath(kApp));
        // The entry is checked as ours before RALLION_HOME is restored, because what counts as
        // ours depends on the program folder it names.
        const bool ours = GetStartupRegistrySetting(kApp);
        // The variable is restored before any check, so a failed check cannot leave it changed for
        // later tests.
        qputenv("RALLION_HOME", QFile::encodeName(test::programHome()));
        QVERIFY2(text.contains("Exec=env \"RALLION_HOME=" + QFile::encodeName(test::tempRoot())
                               + "/a \\\\\"b\\\\\" \\\\$c 100%%\" \""),
                 text.constData());
        QVERIFY(ours);
    }

    // The entry names the program that runs: with the program folder set
    // by RALLION_HOME the entry carries it, without it the program's own
    // folder is the program folder and the entry names the program alone.
    // An entry of the former kind (the title in the program folder, which
    // is no program there) is ours and is written anew.
    void logOnEntryStartsTheRunningProgram_data()
    {
        QTest::addColumn<bool>("home");
        QTest::newRow("RALLION_HOME set") << true;
        QTest::newRow("no RALLION_HOME") << false;
    }
    void logOnEntryStartsTheRunningProgram()
    {
        QFETCH(bool, home);
        test::RecordingPresenter user;
        // With no RALLION_HOME the program's own folder is the program folder, so the entry must
        // have no env part.
        if (!home)
            qunsetenv("RALLION_HOME");
        // The guard restores RALLION_HOME on every way out of the test, including a failed
        // QVERIFY.
        const auto restore = qScopeGuard([] { qputenv("RALLION_HOME", QFile::encodeName(test::programHome())); });
        const QString entry = startupEntryPath(kApp);
        QDir().mkpath(QFileInfo(entry).absolutePath());
        // The former entry names the title inside the program folder; GetStartupRegistrySetting
        // still treats it as ours.
        const QByteArray former = "[Desktop Entry]\nType=Application\nExec=\""
                                  + QFile::encodeName(platform::programFolder()) + "/Rallion\" background\n";
        test::writeBytes(entry, former);
        QVERIFY(GetStartupRegistrySetting(kApp));

        SaveStartupRegistrySetting(true, kApp);
        const QByteArray text = test::readBytes(entry);
        // The command names the running executable, quoted, with the background argument, whether
        // or not env comes first.
        const QByteArray program = "\"" + QFile::encodeName(QCoreApplication::applicationFilePath()) + "\" background\n";
        QByteArray exec = "Exec=" + program;
        if (home)
            exec = "Exec=env \"RALLION_HOME=" + QFile::encodeName(test::programHome()) + "\" " + program;
        QVERIFY2(text.contains(exec), text.constData());
        QVERIFY(GetStartupRegistrySetting(kApp));
        QVERIFY(user.shown.isEmpty());
        // The command starts a program that is there.
        QVERIFY(QFileInfo(QCoreApplication::applicationFilePath()).isExecutable());
        // Removing the rewritten entry works just as for a fresh one.
        SaveStartupRegistrySetting(false, kApp);
        QVERIFY(!QFile::exists(entry));
    }
};

RLN_TEST_MAIN(TestOptionStore)
#include "tst_optionstore.moc"
