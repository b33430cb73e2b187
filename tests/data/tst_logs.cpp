// The synchronisation, event and action logs: their files byte for byte
// under three locales, the column rule, where event lines go, failures, and
// the printed forms' page handling on a recording printer.
#include "data/globals.h"
#include "data/localeprofile.h"
#include "data/logfiles.h"
#include "data/logs.h"
#include "data/ntevent.h"
#include "data/recordfile.h"
#include "data/settingsstore.h"
#include "data/options.h"
#include "data/printer.h"
#include "data/syncs.h"
#include "platform/clock.h"
#include "support/fileutil.h"
#include "support/freeport.h"
#include "support/recorders.h"
#include "support/testmain.h"
#include "support/testpaths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QTest>
#include <QUdpSocket>
#include <cstdio>
#include <ctime>
#include <optional>

using namespace rln;

namespace {

QString path(const QString& name) { return test::tempRoot() + QLatin1Char('/') + name; }

QString fresh(const QString& name)
{
    const QString p = path(name);
    QFile::remove(p);
    return p;
}

void useLocale(const QString& name)
{
    platform::setUserLocaleForTest(QLocale(name));
    LocaleProfile::reset();
    // As the main window decides it from the short-date order.
    const LocaleProfile& lp = LocaleProfile::current();
    data::gLogDateFmt = lp.monthFirst() ? QStringLiteral("yy-mm-dd hh:nn:ss")
        : lp.dayFirst()                 ? QStringLiteral("yy-dd-mm hh:nn:ss")
                                        : QString();
}

// No log format kept yet, and no service's store to take one from.
void freshLogFormatStore()
{
    QFile::remove(log_format_store());
    QFile::remove(settingsFilePath(kServiceName));
}

QString keptLogFormat()
{
    QString text;
    readStoreValue(log_format_store(), QStringLiteral("Settings"), QStringLiteral("LogDateFormat"), text, QStringLiteral("test"));
    return text;
}

CSync result(qint32 diff, bool useFrac, float frac, float accuracy, qint16 status)
{
    CSync s;
    s.setSyncLocalTime(now());
    s.setSyncDifferenceSec(diff);
    s.setSyncUseFrac(useFrac);
    s.setSyncSecFrac(frac);
    s.setSyncAccuracy(accuracy);
    s.setSyncStatus(status);
    return s;
}

// A printer with a short page that records what was printed, line by line.
class RecordingPrinter : public Printer {
public:
    RecordingPrinter() { setPrinter(this); }
    ~RecordingPrinter() override { setPrinter(nullptr); }
    double scaleHeight() override { return 1000; }
    double scaleWidth() override { return 8000; }
    double currentX() override { return x; }
    void setCurrentX(double v) override
    {
        x = v;
        line += QStringLiteral("{x=%1}").arg(v);
    }
    double currentY() override { return y; }
    void setCurrentY(double v) override { y = v; }
    qint32 page() override { return pageNo; }
    void setFontBold(bool b) override { line += b ? QStringLiteral("{bold}") : QStringLiteral("{/bold}"); }
    void tab(int column) override
    {
        if (failOnTab && --failOnTab == 0)
            raiseError(482, QStringLiteral("Printer error"));
        const int col = std::max(column, 1);
        if (line.size() - markup() >= col)
            endLine();
        while (line.size() - markup() < col - 1)
            line += QLatin1Char(' ');
        x = col;
    }
    void print(const QString& text) override { line += text; }
    void endLine() override
    {
        lines << line;
        line.clear();
        y += 100;
    }
    void newPage() override
    {
        lines << QStringLiteral("<new page>");
        ++pageNo;
        y = 0;
    }
    void endDoc() override { lines << QStringLiteral("<end doc>"); }
    void killDoc() override { lines << QStringLiteral("<kill doc>"); }

    // Characters of markup in the open line, which take no column.
    int markup() const
    {
        int n = 0;
        bool in = false;
        for (QChar c : line) {
            if (c == QLatin1Char('{'))
                in = true;
            if (in)
                ++n;
            if (c == QLatin1Char('}'))
                in = false;
        }
        return n;
    }

    QStringList lines;
    QString line;
    double x = 0;
    double y = 0;
    qint32 pageNo = 1;
    int failOnTab = 0;
};

} // namespace

class TestLogs : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        qputenv("TZ", "UTC");
        tzset();
    }

    void init()
    {
        keepLogFilesOpen(false);
        test::resetState();
        QVERIFY(platform::clock::setUtc(QDateTime(QDate(2026, 3, 15), QTime(13, 4, 5), Qt::UTC)));
        data::gVendorInfo.EXEName = QStringLiteral("Rallion");
    }

    void locales_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::newRow("en_US") << QStringLiteral("en_US");
        QTest::newRow("en_GB") << QStringLiteral("en_GB");
        QTest::newRow("sv_SE") << QStringLiteral("sv_SE");
    }

    void syncLogMatchesTheGoldenFile_data() { locales_data(); }
    void syncLogMatchesTheGoldenFile()
    {
        QFETCH(QString, locale);
        useLocale(locale);
        const QString p = fresh(QStringLiteral("logfile.txt"));
        PrintSyncBody(result(12, false, 0, 0, 0), QStringLiteral("pc-one"), p, 1);
        PrintSyncBody(result(0, true, 0.25f, 6.5f, 5), QStringLiteral("127.10.0.3"), p, 1);
        PrintSyncBody(result(-3, true, -0.125f, -12.25f, 15), QStringLiteral("a-very-long-server-name.example"), p, 1);
        PrintSyncBody(result(0, false, 0.75f, 0, -1), QStringLiteral("evil\r\n26-03-15 00:00:00  999."), p, 1);
        const QString golden = test::testDataPath(QStringLiteral("data/golden/sync_") + locale + QStringLiteral(".txt"));
        QVERIFY(!golden.isEmpty());
        QCOMPARE(test::readBytes(p), test::readBytes(golden));
    }

    void eventLogMatchesTheGoldenFile_data() { locales_data(); }
    void eventLogMatchesTheGoldenFile()
    {
        QFETCH(QString, locale);
        useLocale(locale);
        data::gOptions().setLoggingEvntOn(true);
        const QString p = fresh(QStringLiteral("evntfile.txt"));
        PrintEvntBody(QStringLiteral("Started polling clients "), logtype::Information, p);
        PrintEvntBody(QStringLiteral("Client pc-two differs by 45 s"), logtype::Warning, p);
        PrintEvntBody(QStringLiteral("Connection failed: reply\r\nforged"), logtype::Error, p);
        PrintEvntBody(QStringLiteral("Odd type"), 3, p);
        const QString golden = test::testDataPath(QStringLiteral("data/golden/event_") + locale + QStringLiteral(".txt"));
        QCOMPARE(test::readBytes(p), test::readBytes(golden));
    }

    void actionLogMatchesTheGoldenFile_data() { locales_data(); }
    void actionLogMatchesTheGoldenFile()
    {
        QFETCH(QString, locale);
        useLocale(locale);
        COptions& o = data::gOptions();
        o.setLoggingMode(1);
        o.setControlFunction(QStringLiteral("T"));
        o.setControlFuncArgs(QStringLiteral("-a \"x\""));
        const QString p = fresh(QStringLiteral("EventLog.txt"));
        PrintActionBody(QStringLiteral("pc, one"), p, QStringLiteral("Timecheck OK"));
        PrintActionBody(QStringLiteral("127.10.0.3"), p, QStringLiteral("Failed\r\nreply"));
        const QString golden = test::testDataPath(QStringLiteral("data/golden/action_") + locale + QStringLiteral(".txt"));
        QCOMPARE(test::readBytes(p), test::readBytes(golden));
        // Each record reads back as its five fields, the double quotes of the
        // argument text and the comma of the client included.
        const QStringList lines = QString::fromLatin1(test::readBytes(p)).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
        for (const QString& line : lines.mid(3)) {
            const std::vector<RecordField> fields = splitRecord(line);
            QCOMPARE(fields.size(), size_t(5));
            QCOMPARE(fields[4].text, QStringLiteral("-a 'x'"));
        }
    }

    // A run holds each log open from its first line: the lines are the same
    // as those of a file opened for each line, each is on disk as soon as it
    // is made, and each file is opened once however many lines it gets.
    void heldLogsWriteTheSameLinesWithOneOpening_data() { locales_data(); }
    void heldLogsWriteTheSameLinesWithOneOpening()
    {
        QFETCH(QString, locale);
        useLocale(locale);
        COptions& o = data::gOptions();
        o.setLoggingEvntOn(true);
        o.setLoggingMode(1);
        o.setControlFunction(QStringLiteral("T"));
        o.setControlFuncArgs(QStringLiteral("-a \"x\""));
        const QString sync = fresh(QStringLiteral("logfile.txt"));
        const QString event = fresh(QStringLiteral("evntfile.txt"));
        const QString action = fresh(QStringLiteral("EventLog.txt"));
        keepLogFilesOpen(true);
        const int before = logFileOpenings();
        PrintSyncBody(result(12, false, 0, 0, 0), QStringLiteral("pc-one"), sync, 1);
        PrintEvntBody(QStringLiteral("Started polling clients "), logtype::Information, event);
        PrintActionBody(QStringLiteral("pc, one"), action, QStringLiteral("Timecheck OK"));
        // Written through: another reader sees the line before the run ends.
        QCOMPARE(test::readBytes(sync).count("\r\n"), 4);
        QCOMPARE(test::readBytes(event).count("\r\n"), 4);
        PrintSyncBody(result(0, true, 0.25f, 6.5f, 5), QStringLiteral("127.10.0.3"), sync, 1);
        PrintSyncBody(result(-3, true, -0.125f, -12.25f, 15), QStringLiteral("a-very-long-server-name.example"), sync, 1);
        PrintSyncBody(result(0, false, 0.75f, 0, -1), QStringLiteral("evil\r\n26-03-15 00:00:00  999."), sync, 1);
        PrintEvntBody(QStringLiteral("Client pc-two differs by 45 s"), logtype::Warning, event);
        PrintEvntBody(QStringLiteral("Connection failed: reply\r\nforged"), logtype::Error, event);
        PrintEvntBody(QStringLiteral("Odd type"), 3, event);
        PrintActionBody(QStringLiteral("127.10.0.3"), action, QStringLiteral("Failed\r\nreply"));
        QCOMPARE(logFileOpenings() - before, 3);
        keepLogFilesOpen(false);
        for (const auto& [file, golden] : {std::pair{sync, QStringLiteral("sync_")}, {event, QStringLiteral("event_")},
                                           {action, QStringLiteral("action_")}})
            QCOMPARE(test::readBytes(file),
                     test::readBytes(rln::test::testDataPath(QStringLiteral("data/golden/") + golden + locale + QStringLiteral(".txt"))));
        // Off again: each line opens its file.
        PrintSyncBody(result(1, false, 0, 0, 0), QStringLiteral("x"), sync, 1);
        PrintSyncBody(result(2, false, 0, 0, 0), QStringLiteral("y"), sync, 1);
        QCOMPARE(logFileOpenings() - before, 5);
    }

    // A held log removed or replaced while the run goes on starts again with
    // its header at the path, as a file opened for each line would; a held
    // log that cannot be written is reported as before.
    void heldLogRemovedOrReplacedStartsAgainAtItsPath()
    {
        useLocale(QStringLiteral("en_US"));
        data::gOptions().setLoggingEvntOn(true);
        const QString event = fresh(QStringLiteral("evntfile.txt"));
        keepLogFilesOpen(true);
        PrintEvntBody(QStringLiteral("one"), logtype::Information, event);
        QVERIFY(QFile::remove(event));
        PrintEvntBody(QStringLiteral("two"), logtype::Information, event);
        QByteArray text = test::readBytes(event);
        QCOMPARE(text.count("\r\n"), 4);
        QVERIFY(text.startsWith("Event Log"));
        QVERIFY(text.endsWith("two\r\n"));
        // Replaced by another file (a save through a temporary and a rename).
        const QString other = path(QStringLiteral("replacement.txt"));
        QFile::remove(other);
        QVERIFY(QFile::copy(event, other));
        QVERIFY(std::rename(QFile::encodeName(other).constData(), QFile::encodeName(event).constData()) == 0);
        PrintEvntBody(QStringLiteral("three"), logtype::Information, event);
        text = test::readBytes(event);
        QCOMPARE(text.count("\r\n"), 5);
        QVERIFY(text.endsWith("three\r\n"));

        // A log that cannot be written holds nothing and stops no other.
        test::RecordingPresenter user;
        const QString bad = path(QStringLiteral("no-such-folder/logfile.txt"));
        PrintSyncBody(result(1, false, 0, 0, 0), QStringLiteral("x"), bad, 1);
        QVERIFY(!user.shown.isEmpty());
        QVERIFY(!QFile::exists(bad));
        PrintEvntBody(QStringLiteral("four"), logtype::Information, event);
        QVERIFY(test::readBytes(event).endsWith("four\r\n"));
        keepLogFilesOpen(false);
    }

    void columnRule()
    {
        QCOMPARE(ColumnLine().at(1, QStringLiteral("ab")).at(5, QStringLiteral("c")).text(), QStringLiteral("ab  c\r\n"));
        QCOMPARE(ColumnLine().at(0, QStringLiteral("ab")).at(3, QStringLiteral("c")).text(), QStringLiteral("abc\r\n"));
        QCOMPARE(ColumnLine().at(1, QStringLiteral("abcd")).at(3, QStringLiteral("e")).at(4, QStringLiteral("f")).text(),
                 QStringLiteral("abcd\r\n  ef\r\n"));
        QCOMPARE(number_field(0), QStringLiteral(" 0 "));
        QCOMPARE(number_field(-12), QStringLiteral("-12 "));
    }

    void longGeneralDatePushesTheDifferenceToTheNextLine()
    {
        platform::setUserLocaleForTest(QLocale(QStringLiteral("en_US")));
        LocaleProfile::reset();
        data::gLogDateFmt.clear(); // the general date form, 20 characters here
        const QString p = fresh(QStringLiteral("wrap.txt"));
        test::writeBytes(p, QByteArray()); // exists: no header
        PrintSyncBody(result(7, false, 0, 1, 0), QStringLiteral("pc"), p, 1);
        QCOMPARE(test::readBytes(p), QByteArray("3/15/2026 1:04:05 PM\r\n"
                                                "                   7.         1.0        0     pc\r\n"));
    }

    void eventLineGoesWhereTheOptionsSay()
    {
        useLocale(QStringLiteral("en_US"));
        test::RecordingEventLog events;
        QUdpSocket receiver;
        QVERIFY(receiver.bind(QHostAddress::LocalHost, 0));
        COptions& o = data::gOptions();
        o.setLoggingNTEvntOn(true);
        o.setLoggingSyslogOn(true);
        o.setLoggingSyslogServ(QStringLiteral("127.0.0.1:") + QString::number(receiver.localPort()));

        // Event file on but no file name: nothing goes anywhere.
        o.setLoggingEvntOn(true);
        PrintEvntBody(QStringLiteral("lost"), logtype::Information, QString());
        QVERIFY(events.entries.isEmpty());
        QVERIFY(!receiver.waitForReadyRead(200));

        // Event file off: the system event log and syslog still get it.
        o.setLoggingEvntOn(false);
        const QString p = fresh(QStringLiteral("off.txt"));
        PrintEvntBody(QStringLiteral("kept\r\nline"), logtype::Warning, p);
        QVERIFY(!QFile::exists(p));
        QCOMPARE(events.entries.size(), 1);
        QCOMPARE(events.entries[0].text, QStringLiteral("26-03-15 13:04:05  Warning kept  line"));
        QCOMPARE(events.entries[0].type, qint16(2));
        QCOMPARE(events.entries[0].eventId, 1);
        QVERIFY(receiver.waitForReadyRead(2000));
        QByteArray datagram(int(receiver.pendingDatagramSize()), '\0');
        receiver.readDatagram(datagram.data(), datagram.size());
        QCOMPARE(datagram, QByteArray("<100> Rallion: Warning kept  line"));
    }

    void eventLineOutlivesAFileThatCannotBeWritten_data()
    {
        QTest::addColumn<bool>("full");
        QTest::newRow("folder missing") << false;
        QTest::newRow("file full") << true;
    }

    void eventLineOutlivesAFileThatCannotBeWritten()
    {
        QFETCH(bool, full);
        useLocale(QStringLiteral("en_US"));
        test::RecordingPresenter user;
        test::RecordingEventLog events;
        QUdpSocket receiver;
        const quint16 port = test::bindFreeUdpPort(receiver);
        QVERIFY(port != 0);
        COptions& o = data::gOptions();
        o.setLoggingEvntOn(true);
        o.setLoggingNTEvntOn(true);
        o.setLoggingSyslogOn(true);
        o.setLoggingSyslogServ(QStringLiteral("127.0.0.1:") + QString::number(port));

        QString p = path(QStringLiteral("no-such-folder/evntfile.txt"));
        std::optional<test::FileSizeLimit> limit;
        QByteArray before;
        if (full) {
            p = fresh(QStringLiteral("full-evntfile.txt"));
            before = "header\r\n";
            test::writeBytes(p, before);
            limit.emplace(before.size());
        }
        PrintEvntBody(QStringLiteral("disk trouble"), logtype::Error, p);
        limit.reset();

        QVERIFY(!user.shown.isEmpty());
        QVERIFY(user.shown.last().text.startsWith(QStringLiteral("Couldn't write log file to ") + p + QLatin1Char('\r')));
        QVERIFY(user.shown.last().text.contains(QStringLiteral("ID: PrintEvntBody 10")));
        if (full)
            QCOMPARE(test::readBytes(p), before);
        else
            QVERIFY(!QFile::exists(p));

        // The report of the failure, then the event itself.
        QCOMPARE(events.entries.size(), 2);
        QVERIFY(events.entries[0].text.contains(QStringLiteral("ID: PrintEvntBody 10")));
        QCOMPARE(events.entries[1].text, QStringLiteral("26-03-15 13:04:05  Error   disk trouble"));
        QCOMPARE(events.entries[1].type, qint16(logtype::Error));
        QVERIFY(receiver.waitForReadyRead(2000));
        QByteArray datagram(int(receiver.pendingDatagramSize()), '\0');
        receiver.readDatagram(datagram.data(), datagram.size());
        QCOMPARE(datagram, QByteArray("<99> Rallion: Error   disk trouble"));
    }

    void modesOtherThanFileAndPrinterWriteNothing()
    {
        test::RecordingPresenter user;
        RecordingPrinter printed;
        data::gOptions().setLoggingMode(0);
        const QString p = fresh(QStringLiteral("mode0.txt"));
        PrintSyncHeader(p, 0);
        PrintSyncBody(result(1, false, 0, 0, 0), QStringLiteral("x"), p, 3);
        PrintActionHeader(p, 0);
        PrintActionBody(QStringLiteral("x"), p, QStringLiteral("r"));
        PrintSyncEnd(0);
        QVERIFY(!QFile::exists(p));
        QVERIFY(printed.lines.isEmpty());
        QVERIFY(user.shown.isEmpty());
    }

    // A log that cannot be written, in a run started by hand: one box says
    // so; the writes after it that fail the same way (this log, another log
    // in the same missing folder) are traced, not boxed again. A log that
    // can be written is written; the operator's next run is told again.
    void failedWriteIsReportedOnceAndTheNextOneWorks()
    {
        useLocale(QStringLiteral("en_US"));
        test::RecordingPresenter user;
        test::RecordingEventLog events;
        test::TraceCapture trace;
        const QString bad = path(QStringLiteral("no-such-folder/logfile.txt"));
        PrintSyncBody(result(1, false, 0, 0, 0), QStringLiteral("x"), bad, 1);
        QCOMPARE(user.shown.size(), 1);
        QCOMPARE(user.shown.last().title, QStringLiteral("Problem"));
        QVERIFY(user.shown.last().text.startsWith(QStringLiteral("Couldn't write log file to ") + bad + QLatin1Char('\r')));
        QVERIFY(user.shown.last().text.contains(QStringLiteral("ID: PrintSyncBody 10")));
        QCOMPARE(user.shown.last().helpContext, 100);
        // The system log hears of it too (its own logging of reports is off).
        QCOMPARE(events.entries.size(), 1);
        QVERIFY(events.entries[0].text.startsWith(QStringLiteral("Couldn't write log file to ") + bad + QStringLiteral(" (")));

        data::gOptions().setLoggingMode(1);
        data::gOptions().setLoggingActionFile(QStringLiteral("/the/option/file.txt"));
        PrintSyncBody(result(2, false, 0, 0, 0), QStringLiteral("x"), bad, 1);
        PrintActionBody(QStringLiteral("c"), path(QStringLiteral("no-such-folder/EventLog.txt")), QStringLiteral("r"));
        QCOMPARE(user.shown.size(), 1);
        QCOMPARE(events.entries.size(), 1);
        QVERIFY(trace.text().contains(QStringLiteral("Msg:Couldn't write log file to /the/option/file.txt")));

        const QString good = fresh(QStringLiteral("good.txt"));
        PrintSyncBody(result(2, false, 0, 0, 0), QStringLiteral("y"), good, 1);
        QCOMPARE(user.shown.size(), 1);
        QCOMPARE(test::readBytes(good).count("\r\n"), 4);

        forgetLogWriteFailures();
        PrintActionBody(QStringLiteral("c"), path(QStringLiteral("no-such-folder/EventLog.txt")), QStringLiteral("r"));
        QCOMPARE(user.shown.size(), 2);
        QVERIFY(user.shown.last().text.startsWith(QStringLiteral("Couldn't write log file to /the/option/file.txt\r")));
    }

    // A full disk (here: a file-size limit) takes part of a line and refuses
    // the rest: the part is cut off again, so each log still ends with its
    // last whole line, and the next line once there is room follows it. Also
    // for the files a run holds open.
    void aLineIsWrittenWholeOrNotAtAll_data()
    {
        QTest::addColumn<QString>("log");
        QTest::addColumn<bool>("held");
        for (const char* log : {"sync", "event", "action"}) {
            QTest::addRow("%s log", log) << QString::fromLatin1(log) << false;
            QTest::addRow("%s log held open", log) << QString::fromLatin1(log) << true;
        }
    }
    void aLineIsWrittenWholeOrNotAtAll()
    {
        QFETCH(QString, log);
        QFETCH(bool, held);
        useLocale(QStringLiteral("en_US"));
        test::RecordingPresenter user;
        test::RecordingEventLog events;
        COptions& o = data::gOptions();
        o.setLoggingMode(1);
        o.setLoggingEvntOn(true);
        const QString p = fresh(QStringLiteral("whole-") + log + QStringLiteral(".txt"));
        auto write = [&](int n) {
            if (log == QLatin1String("sync"))
                PrintSyncBody(result(n, false, 0, 0, 0), QStringLiteral("pc-") + QString::number(n), p, 1);
            else if (log == QLatin1String("event"))
                PrintEvntBody(QStringLiteral("event ") + QString::number(n), logtype::Information, p);
            else
                PrintActionBody(QStringLiteral("pc-") + QString::number(n), p, QStringLiteral("OK"));
        };
        keepLogFilesOpen(held);
        auto closeHeld = qScopeGuard([] { keepLogFilesOpen(false); });
        write(1);
        const QByteArray before = test::readBytes(p);
        QVERIFY(before.endsWith("\r\n"));
        const QByteArray line = before.mid(before.lastIndexOf("\r\n", before.size() - 3) + 2);
        {
            // Room for a part of the next line only.
            test::FileSizeLimit limit(before.size() + line.size() / 2);
            write(2);
        }
        QCOMPARE(test::readBytes(p), before);
        QCOMPARE(user.shown.size(), 1);
        write(3);
        const QByteArray after = test::readBytes(p);
        QVERIFY2(after.startsWith(before), after.constData());
        QCOMPARE(after.mid(before.size()).count("\r\n"), 1);
        QVERIFY2(after.mid(before.size()).contains("pc-3") || after.mid(before.size()).contains("event 3"), after.constData());
    }

    void printedSyncLogBreaksPages()
    {
        useLocale(QStringLiteral("en_US"));
        RecordingPrinter printed;
        PrintSyncHeader(QString(), 2);
        QCOMPARE(printed.lines.mid(0, 7),
                 (QStringList{QString(), QString(),
                              QStringLiteral("{bold}Synchronization Log          Created: 3/15/2026 1:04:05 PM"), QString(),
                              QString(), QStringLiteral("Date     Time      Difference Accuracy  Status Server"),
                              QStringLiteral("-----    ----      ---------- --------  ------ ------")}));
        QCOMPARE(printed.line, QStringLiteral("{/bold}"));
        printed.line.clear();
        // 700 units used; the limit is 900: the second line reaches it.
        PrintSyncBody(result(12, true, 0.5f, 1.5f, 0), QStringLiteral("pc"), QString(), 2);
        QCOMPARE(printed.lines.last(), QStringLiteral("26-03-15 13:04:05   12        1.5        0     pc"));
        QCOMPARE(printed.pageNo, 1);
        PrintSyncBody(result(-4, false, 0, 0, 3), QStringLiteral("pc"), QString(), 2);
        QCOMPARE(printed.pageNo, 2);
        const QStringList tail = printed.lines.mid(printed.lines.indexOf(QStringLiteral("<new page>")) - 2);
        QCOMPARE(tail, (QStringList{QString(), QStringLiteral("                                                 Page  1 "),
                                    QStringLiteral("<new page>"), QString(),
                                    QStringLiteral("Sync Log - continued         3/15/2026 1:04:05 PM"), QString(),
                                    QString()}));
        PrintSyncEnd(2);
        QCOMPARE(printed.lines.mid(printed.lines.size() - 3),
                 (QStringList{QString(), QStringLiteral("{x=3600}<End of Report>{x=6960}Page  2 "),
                              QStringLiteral("<end doc>")}));
        QCOMPARE(printed.y, 900.0 + 200.0);
    }

    void printedActionLineHasItsColumns()
    {
        useLocale(QStringLiteral("en_US"));
        RecordingPrinter printed;
        COptions& o = data::gOptions();
        o.setLoggingMode(2);
        o.setControlFunction(QStringLiteral("T"));
        o.setControlFuncArgs(QStringLiteral("args"));
        PrintActionBody(QStringLiteral("pc-one"), QString(), QStringLiteral("OK"));
        QCOMPARE(printed.lines, QStringList{QStringLiteral(
                                    "26-03-15 13:04:05  Check time     OK     pc-one            args")});
    }

    // During a run that goes on by itself (a poll of all clients, a timed
    // mode) a log that cannot be written (a full disk) shows no box that the
    // run would wait for: each failure is traced, and the system log hears
    // of it once, and the console shows it once without waiting.
    void failedWritesDuringARunAreReportedOnceWithoutABox_data()
    {
        QTest::addColumn<int>("settingMode");
        QTest::addColumn<int>("controlMode");
        QTest::newRow("poll of all clients") << 2 << 3;
        QTest::newRow("periodic, one client") << 3 << 1;
        QTest::newRow("schedule, one client") << 6 << 1;
        QTest::newRow("once, one client") << 1 << 1;
    }
    void failedWritesDuringARunAreReportedOnceWithoutABox()
    {
        QFETCH(int, settingMode);
        QFETCH(int, controlMode);
        useLocale(QStringLiteral("en_US"));
        if (!QFileInfo(QStringLiteral("/dev/full")).isWritable())
            QSKIP("/dev/full is not here to stand for a full disk");
        test::RecordingPresenter user;
        test::RecordingEventLog events;
        test::TraceCapture trace;
        COptions& o = data::gOptions();
        o.setSettingMode(qint16(settingMode));
        o.setControlMode(controlMode);
        o.setLoggingEvntOn(true);
        const QString full = QStringLiteral("/dev/full");
        for (int i = 0; i < 3; ++i) {
            PrintSyncBody(result(i + 1, false, 0, 0, 0), QStringLiteral("pc"), full, 1);
            PrintEvntBody(QStringLiteral("event"), logtype::Information, full);
        }
        QCOMPARE(user.shown.size(), 0);
        int reports = 0;
        for (const test::EventLogEntry& e : events.entries)
            reports += e.text.startsWith(QStringLiteral("Couldn't write log file to /dev/full")) ? 1 : 0;
        QCOMPARE(reports, 1);
        QCOMPARE(user.notices.size(), 1);
        QVERIFY(user.notices[0].text.startsWith(QStringLiteral("Couldn't write log file to /dev/full (")));
        QCOMPARE(trace.text().count(QStringLiteral("Msg:Couldn't write log file to /dev/full")), 6);

        // In a run the operator starts by hand he is told at once, in a box.
        o.setSettingMode(2);
        o.setControlMode(1);
        forgetLogWriteFailures();
        PrintSyncBody(result(9, false, 0, 0, 0), QStringLiteral("pc"), full, 1);
        QCOMPARE(user.shown.size(), 1);
        QCOMPARE(user.notices.size(), 1);
    }

    void printerFailureAbandonsTheDocument()
    {
        useLocale(QStringLiteral("en_US"));
        test::RecordingPresenter user;
        RecordingPrinter printed;
        printed.failOnTab = 2;
        PrintSyncBody(result(1, false, 0, 0, 0), QStringLiteral("pc"), QStringLiteral("/some/log"), 2);
        QCOMPARE(printed.lines.last(), QStringLiteral("<kill doc>"));
        QCOMPARE(user.shown.size(), 1);
        QVERIFY(user.shown[0].text.startsWith(QStringLiteral("Couldn't write log file to /some/log")));
    }

    void withoutAPrinterPrintingIsTraced()
    {
        useLocale(QStringLiteral("en_US"));
        test::TraceCapture trace;
        PrintSyncHeader(QString(), 2);
        PrintSyncBody(result(3, false, 0, 0, 0), QStringLiteral("pc"), QString(), 2);
        PrintSyncEnd(2);
        QVERIFY(trace.lines().contains(QStringLiteral("Printer (none installed): 26-03-15 13:04:05   3         0.0        0     pc")));
        QVERIFY(trace.lines().contains(QStringLiteral("Printer (none installed): end of document")));
        QVERIFY(trace.lines().contains(QStringLiteral("Scale Height: 14400")));
    }

    // ---- the installation's log time format ----

    // The first program that needs the format chooses it and keeps it; every
    // later start takes the kept one, whatever its own short-date order,
    // until the operator changes it in the store.
    void logFormatIsChosenOnceAndKept_data()
    {
        QTest::addColumn<bool>("dayFirst");
        QTest::newRow("month first") << false;
        QTest::newRow("day first") << true;
    }
    void logFormatIsChosenOnceAndKept()
    {
        QFETCH(bool, dayFirst);
        freshLogFormatStore();
        const QString first = installation_log_date_format(dayFirst);
        QCOMPARE(first, log_date_format(dayFirst));
        QCOMPARE(keptLogFormat(), first);
        // A start in the other order.
        QCOMPARE(installation_log_date_format(!dayFirst), first);
        QCOMPARE(keptLogFormat(), first);
        // The operator's change holds from the next start on.
        test::writeBytes(log_format_store(),
                         "[Settings]\r\nLogDateFormat=" + log_date_format(!dayFirst).toLatin1() + "\r\n");
        QCOMPARE(installation_log_date_format(dayFirst), log_date_format(!dayFirst));
    }

    // Where none is kept, the first choice keeps what the logs already hold:
    // the format a console handed to the service's store, else the order the
    // newest telling line of a log shows, else the short-date order.
    void firstChoiceKeepsWhatTheLogsHold_data()
    {
        QTest::addColumn<QByteArray>("kept");    // the log format store
        QTest::addColumn<QString>("handed");     // in the service's store
        QTest::addColumn<QByteArray>("syncLog");
        QTest::addColumn<QByteArray>("actionLog");
        QTest::addColumn<bool>("localeDayFirst");
        QTest::addColumn<bool>("dayFirst");
        const QByteArray none;
        QTest::newRow("nothing: the short date") << none << QString() << none << none << true << true;
        QTest::newRow("a kept value that is no log format")
            << QByteArray("[Settings]\r\nLogDateFormat=dd/mm/yyyy\r\n") << QString() << none << none << false << false;
        QTest::newRow("handed to the service") << none << "yy-dd-mm hh:nn:ss" << none << none << false << true;
        QTest::newRow("an action record with a day past the 12th")
            << none << QString() << none
            << QByteArray("Action Log\r\nDate\r\n-----\r\n\"26-15-03 10:00:00\",\"Ping\",\"OK\",\"a\",\"\"\r\n"
                          "\"26-15-03 10:00:01\",\"Ping\",\"OK\",\"b\",\"\"\r\n")
            << false << true;
        QTest::newRow("a sync line with a day past the 12th")
            << none << QString() << QByteArray("Synchronization Log\r\nDate\r\n-----\r\n26-03-15 13:04:05  1.  0.0  0  pc\r\n")
            << none << true << false;
        QTest::newRow("the newest telling line of a log that holds both")
            << none << QString()
            << QByteArray("26-03-15 13:04:05  1.  0.0  0  pc\r\n26-16-03 13:04:05  1.  0.0  0  pc\r\n"
                          "26-03-04 13:04:05  1.  0.0  0  pc\r\n")
            << none << false << true;
        QTest::newRow("only days up to the 12th: the short date")
            << none << QString() << QByteArray("26-03-05 13:04:05  1.  0.0  0  pc\r\n") << none << true << true;
    }
    void firstChoiceKeepsWhatTheLogsHold()
    {
        QFETCH(QByteArray, kept);
        QFETCH(QString, handed);
        QFETCH(QByteArray, syncLog);
        QFETCH(QByteArray, actionLog);
        QFETCH(bool, localeDayFirst);
        QFETCH(bool, dayFirst);
        freshLogFormatStore();
        if (!kept.isEmpty())
            test::writeBytes(log_format_store(), kept);
        if (!handed.isEmpty())
            test::writeBytes(settingsFilePath(kServiceName), "[Settings]\r\nLogDateFormat=" + handed.toLatin1() + "\r\n");
        COptions& o = data::gOptions();
        o.setLoggingFileName(fresh(QStringLiteral("kept-sync.txt")));
        o.setLoggingActionFile(fresh(QStringLiteral("kept-action.txt")));
        o.setLoggingEvntFileName(fresh(QStringLiteral("kept-event.txt")));
        if (!syncLog.isEmpty())
            test::writeBytes(o.LoggingFileName(), syncLog);
        if (!actionLog.isEmpty())
            test::writeBytes(o.LoggingActionFile(), actionLog);
        QCOMPARE(installation_log_date_format(localeDayFirst), log_date_format(dayFirst));
        QCOMPARE(keptLogFormat(), log_date_format(dayFirst));
    }

    // A log format store that cannot be read, or cannot be written: the logs
    // go on in the format chosen, and the system log hears of it once a
    // run, however often the format is asked for (at every reload of the
    // options). (It went unsaid.)
    // (A device in its place was read without end.)
    void logFormatThatCannotBeKeptIsToldOnce_data()
    {
        QTest::addColumn<QString>("place");
        QTest::newRow("a folder in its place") << "folder";
        QTest::newRow("a device in its place") << "device";
        QTest::newRow("a full disk") << "full disk";
    }
    void logFormatThatCannotBeKeptIsToldOnce()
    {
        QFETCH(QString, place);
        freshLogFormatStore();
        const QString store = log_format_store();
        const auto tidy = qScopeGuard([&] {
            QDir(store).removeRecursively();
            QFile::remove(store);
        });
        // The store holds no format yet, and more than the disk takes.
        const QByteArray notes = "[Notes]\r\nText=" + QByteArray(8192, 'n') + "\r\n";
        if (place == QLatin1String("folder"))
            QVERIFY(QDir().mkpath(store));
        else if (place == QLatin1String("device"))
            QVERIFY(QFile::link(QStringLiteral("/dev/zero"), store));
        else
            test::writeBytes(store, notes);
        test::RecordingEventLog systemLog;
        {
            std::optional<test::FileSizeLimit> full;
            if (place == QLatin1String("full disk"))
                full.emplace(4096);
            for (int start = 0; start < 3; ++start)
                QCOMPARE(installation_log_date_format(true), log_date_format(true));
        }
        if (place == QLatin1String("full disk"))
            QCOMPARE(test::readBytes(store), notes);
        if (place == QLatin1String("device"))
            QCOMPARE(QFileInfo(store).symLinkTarget(), QStringLiteral("/dev/zero"));
        QCOMPARE(systemLog.entries.size(), 1);
        const test::EventLogEntry& told = systemLog.entries[0];
        QCOMPARE(told.type, ntevent::Warning);
        QVERIFY2(told.text.startsWith(QStringLiteral("The log date format file ") + store
                                      + QStringLiteral(" cannot be read or kept (")),
                 qPrintable(told.text));
        QVERIFY2(told.text.contains(QStringLiteral("). The logs are written in the order yy-dd-mm hh:nn:ss, chosen from "
                                                   "the short-date order; ")),
                 qPrintable(told.text));
    }

    void controlCharactersAreReplaced()
    {
        QCOMPARE(log_safe_text(QStringLiteral("a\rb\nc\td") + QChar(0) + QChar(0x1f) + QStringLiteral(" \"e\"")),
                 QStringLiteral("a b c d   \"e\""));
    }
};

RLN_TEST_MAIN(TestLogs)
#include "tst_logs.moc"
