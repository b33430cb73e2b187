// The logs that the console and the service's engine both write: whichever
// program writes them, in a month-first, a day-first or a year-first locale,
// each record is one line whose time is in the console's log format, and the
// log viewer reads every record back into its columns. A time check of one
// client, an RLNsrvc module on 127.0.0.2, writes each log: by the console's
// window, or by RLNsrvc in the engine role running its timed mode.
#include "consolefixture.h"

#include "data/common.h"
#include "data/localeprofile.h"
#include "data/synclogreader.h"
#include "platform/clock.h"
#include "support/moduleprogram.h"
#include "support/process.h"
#include "support/testmain.h"
#include "support/testpaths.h"
#include "views/datalist.h"
#include "views/windowapplication.h"

#include <QComboBox>
#include <QDateTime>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QTest>
#include <memory>

using namespace rln;

namespace {

QString readText(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readAll()) : QString();
}

// The body lines of a log: after its three header lines, without empty ones.
QStringList bodyLines(const QString& log)
{
    QStringList lines = log.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    return lines.mid(3);
}

// A log time ("yy-mm-dd hh:nn:ss" or "yy-dd-mm hh:nn:ss") read in the order
// expected; invalid when it is not such a time.
QDateTime logTime(const QString& text, bool dayFirst)
{
    static const QRegularExpression form(QStringLiteral("^(\\d\\d)-(\\d\\d)-(\\d\\d) (\\d\\d):(\\d\\d):(\\d\\d)$"));
    const QRegularExpressionMatch m = form.match(text);
    if (!m.hasMatch())
        return {};
    const int a = m.captured(2).toInt(), b = m.captured(3).toInt();
    const QDate day(2000 + m.captured(1).toInt(), dayFirst ? b : a, dayFirst ? a : b);
    return QDateTime(day, QTime(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).toInt()));
}

// The rows the log viewer shows for a log.
QList<QStringList> viewerRows(const QString& file, const QString& logType, const QString& function)
{
    frmDataList w;
    w.sDataFileName = file;
    w.sLogType = logType;
    w.sFuncCode = function;
    w.redraw();
    return w.rows();
}

// The engine's shared store: the timed mode, a time check of all clients
// every second, the logs beside the program; handedFormat, when given, the
// console's log format handed over to the engine.
QByteArray engineStore(quint16 port, const QString& folder, const QString& handedFormat)
{
    QStringList settings;
    if (!handedFormat.isEmpty())
        settings << QStringLiteral("LogDateFormat=") + handedFormat;
    return test::engineStore(3, port, folder, {}, settings);
}

} // namespace

class SharedLogsTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        test::resetState();
        m_port = test::commonModulePort({1, 2});
        QVERIFY(m_port != 0);
        m_module = std::make_unique<test::ModuleProgram>(2, 0);
        QVERIFY(m_module->start(m_port));
        QTRY_VERIFY_WITH_TIMEOUT(m_module->listening(), 20000);
    }
    void cleanupTestCase() { m_module.reset(); }

    void init()
    {
        test::resetState();
        console::resetGlobals();
    }
    void cleanup()
    {
        m_module->setAheadOfConsole(0, 0);
        test::resetState();
    }

    void eachRecordIsOneLineTheViewerReads_data()
    {
        QTest::addColumn<bool>("engine");
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("handed"); // the console's format in the shared store
        QTest::addColumn<bool>("dayFirst");
        QTest::newRow("console, month first") << false << "en_US" << "" << false;
        QTest::newRow("console, day first") << false << "en_GB" << "" << true;
        QTest::newRow("console, year first") << false << "hu_HU" << "" << false;
        QTest::newRow("engine, month first") << true << "en_US" << "" << false;
        QTest::newRow("engine, day first") << true << "en_GB" << "" << true;
        // Started by systemd without a locale, the engine writes in the
        // format that the console handed over.
        QTest::newRow("engine in the C locale, the console's month-first format")
            << true << "C" << "yy-mm-dd hh:nn:ss" << false;
    }
    void eachRecordIsOneLineTheViewerReads()
    {
        QFETCH(bool, engine);
        QFETCH(QString, locale);
        QFETCH(QString, handed);
        QFETCH(bool, dayFirst);
        const QString key = test::loopback(2);
        QString folder;
        const QDateTime before = QDateTime::currentDateTime().addSecs(-60);
        std::unique_ptr<test::ServiceProgram> service;
        if (engine) {
            service = std::make_unique<test::ServiceProgram>(QStringLiteral("engine"), 1);
            folder = test::tempRoot() + QStringLiteral("/engine-1/program");
            const QString lang = locale == QLatin1String("C") ? locale : locale + QStringLiteral(".UTF-8");
            service->setEnvironment(QStringLiteral("LANG"), lang);
            service->setEnvironment(QStringLiteral("LC_ALL"), lang);
            const QByteArray list = QStringLiteral("1,1,0,\"m2\",\"%1\",\"\",\"\",0,#1899-12-30#,1,#2026-01-02 03:04:05#\r\n")
                                        .arg(key)
                                        .toLatin1();
            QVERIFY(service->launch(engineStore(m_port, folder, handed), QByteArray(), 0,
                                    {{QStringLiteral("clientlist.txt"), list}}));
            QVERIFY2(test::runUntil(
                         [&] {
                             return readText(service->programFile(QStringLiteral("EventLog.txt")))
                                        .contains(QStringLiteral("\"Timecheck OK\""))
                                 && readText(service->programFile(QStringLiteral("evntfile.txt")))
                                        .contains(QStringLiteral("time check complete"));
                         },
                         30000),
                     qPrintable(service->trace()));
            service->stop();
        } else {
            folder = platform::programFolder();
            platform::setUserLocaleForTest(QLocale(locale));
            LocaleProfile::setCurrent(LocaleProfile::fromLocale(QLocale(locale)));
            QFile::remove(settingsFilePath(QStringLiteral("Rallion")));
            for (const char* file : {"logfile.txt", "evntfile.txt", "EventLog.txt", "LogFormat.ini"})
                QFile::remove(platform::besideProgram(QString::fromLatin1(file)));
            test::writeClientList({{QStringLiteral("m2"), key, 1, QString()}});
            test::ConsoleFixture f;
            frmMDIMain& w = f.open(test::loggingUserOptions(m_port));
            w.resize(900, 640);
            w.show();
            QVERIFY(QTest::qWaitForWindowExposed(&w));
            QTRY_COMPARE(w.activationCount(), 1);
            QTest::mouseClick(w.optCntrlFuncButtons[1], Qt::LeftButton);
            w.cboClientsBox->setCurrentIndex(w.cboClientsBox->findText(key));
            QTest::mouseClick(w.cmdManualButton, Qt::LeftButton);
            QTRY_VERIFY_WITH_TIMEOUT(readText(platform::besideProgram(QStringLiteral("evntfile.txt")))
                                         .contains(QStringLiteral("time check complete")),
                                     15000);
            QTRY_COMPARE(w.cmdManualButton->text(), QStringLiteral("&Start"));
        }
        const QDateTime after = QDateTime::currentDateTime().addSecs(60);
        const QString syncLog = folder + QStringLiteral("/logfile.txt");
        const QString actionLog = folder + QStringLiteral("/EventLog.txt");
        const QString eventLog = folder + QStringLiteral("/evntfile.txt");

        // Read back in the locale the logs were written in.
        platform::setUserLocaleForTest(QLocale(locale));
        LocaleProfile::setCurrent(LocaleProfile::fromLocale(QLocale(locale)));
        auto recent = [&](const QString& text) {
            const QDateTime t = logTime(text, dayFirst);
            return t.isValid() && t >= before && t <= after;
        };

        // The synchronisation log: one line per record, the client at column 48.
        const QStringList syncLines = bodyLines(readText(syncLog));
        QVERIFY(!syncLines.isEmpty());
        for (const QString& line : syncLines) {
            QVERIFY2(recent(line.left(17)), qPrintable(line));
            QCOMPARE(line.mid(47).trimmed(), key);
        }
        const QList<QStringList> syncRows = viewerRows(syncLog, QStringLiteral("SYNC"), QStringLiteral("T"));
        QCOMPARE(syncRows.size(), syncLines.size());
        for (const QStringList& row : syncRows) {
            QVERIFY2(recent(row[0]), qPrintable(row.join(QLatin1Char('|'))));
            QVERIFY2(std::abs(readLogNumber(row[1])) <= 1.0, qPrintable(row.join(QLatin1Char('|'))));
            QCOMPARE(row[3], QStringLiteral("7"));
            QCOMPARE(row[4], key);
        }

        // The action log: a record per line, each time in the same form.
        const QList<QStringList> actionRows = viewerRows(actionLog, QStringLiteral("ACTION"), QStringLiteral("H"));
        QCOMPARE(actionRows.size(), bodyLines(readText(actionLog)).size());
        QVERIFY(!actionRows.isEmpty());
        for (const QStringList& row : actionRows) {
            QVERIFY2(recent(row[0].trimmed()), qPrintable(row.join(QLatin1Char('|'))));
            QCOMPARE(row[1], QStringLiteral("Check time"));
            QCOMPARE(row[2], QStringLiteral("Timecheck OK"));
            QCOMPARE(row[3], key);
        }

        // The event log: the time, two blanks and the type label on each line.
        const QStringList events = bodyLines(readText(eventLog));
        QVERIFY(!events.filter(QStringLiteral("time check complete")).isEmpty());
        for (const QString& line : events) {
            QVERIFY2(recent(line.left(17)), qPrintable(line));
            QVERIFY2(QRegularExpression(QStringLiteral("^  (Info    |Warning |Error   )")).match(line.mid(17)).hasMatch(),
                     qPrintable(line));
        }
    }

    // The installation's logs keep the order chosen first, whoever writes
    // next under whatever locale: the console restarted, Rallion once, the
    // engine. Every writer's clock stands on the 20th of March, which the
    // two orders write differently ("26-03-20" and "26-20-03").
    void everyWriterKeepsTheFirstOrder_data()
    {
        QTest::addColumn<QString>("first"); // "console", "once" or "engine"
        QTest::addColumn<QString>("firstLocale");
        QTest::addColumn<QString>("then");
        QTest::addColumn<QString>("thenLocale");
        QTest::addColumn<bool>("dayFirst"); // the order of every line
        QTest::newRow("console restarted under another locale") << "console" << "en_US" << "console" << "en_GB" << false;
        QTest::newRow("console, then Rallion once") << "console" << "en_GB" << "once" << "en_US" << true;
        QTest::newRow("Rallion once, then the console") << "once" << "en_US" << "console" << "en_GB" << false;
        QTest::newRow("console, then the engine under another locale") << "console" << "en_GB" << "engine" << "en_US" << true;
    }
    void everyWriterKeepsTheFirstOrder()
    {
        QFETCH(QString, first);
        QFETCH(QString, firstLocale);
        QFETCH(QString, then);
        QFETCH(QString, thenLocale);
        QFETCH(bool, dayFirst);
        const QString folder = platform::programFolder();
        for (const char* name : {"logfile.txt", "evntfile.txt", "eventlog.txt", "LogFormat.ini", "RLNsrvc.ini"})
            QFile::remove(folder + QLatin1Char('/') + QLatin1String(name));
        test::writeClientList({{QStringLiteral("m2"), test::loopback(2), 1, QString()}});
        const qint64 offsetMs = QDateTime(QDate(2026, 3, 20), QTime(12, 0)).toMSecsSinceEpoch() - QDateTime::currentMSecsSinceEpoch();
        // The module's clock with the writers', so that it checks as in time.
        m_module->setAheadOfConsole(0, offsetMs);
        QVERIFY(platform::clock::setUtc(QDateTime::currentDateTimeUtc().addMSecs(offsetMs)));

        // The once mode takes the default options: every writer here writes
        // the logs of those names.
        const QString actionLog = option_file_default(QStringLiteral("EventLog.txt"));
        for (const auto& [writer, locale] : {std::pair{first, firstLocale}, std::pair{then, thenLocale}}) {
            const qsizetype before = bodyLines(readText(actionLog)).size();
            if (writer == QLatin1String("console"))
                QVERIFY(consoleTimeCheck(locale));
            else if (writer == QLatin1String("once"))
                QVERIFY(onceRun(locale, offsetMs, before));
            else
                QVERIFY(engineRun(locale, offsetMs));
            // This writer's lines are among those checked below.
            QVERIFY2(bodyLines(readText(actionLog)).size() > before, qPrintable(writer));
        }

        const QString day = dayFirst ? QStringLiteral("26-20-03 ") : QStringLiteral("26-03-20 ");
        static const QRegularExpression time(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d$"));
        int checked = 0;
        for (const char* log : {"logfile.txt", "evntfile.txt", "eventlog.txt"}) {
            for (const QString& line : bodyLines(readText(folder + QLatin1Char('/') + QLatin1String(log)))) {
                // The action log quotes its time.
                const QString stamp = line.startsWith(QLatin1Char('"')) ? line.mid(1, 17) : line.left(17);
                QVERIFY2(stamp.startsWith(day) && time.match(stamp.mid(9)).hasMatch(), qPrintable(QLatin1String(log) + QStringLiteral(": ") + line));
                ++checked;
            }
        }
        QVERIFY(checked > 0);
        // The viewer reads every record of the action log.
        QCOMPARE(viewerRows(actionLog, QStringLiteral("ACTION"), QStringLiteral("H")).size(), bodyLines(readText(actionLog)).size());
    }

    // The console and an engine in its folder trace into one file: a line
    // the console begins and ends while the engine writes lines of its own
    // is one whole line.
    void tracesOfTwoProgramsStayWholeLines()
    {
        const QString folder = platform::programFolder();
        const QString traceFile = folder + QStringLiteral("/DebugFile.txt");
        const QString marker = folder + QStringLiteral("/debug.txt");
        const QString storeFile = folder + QStringLiteral("/RLNsrvc.ini");
        QFile::remove(traceFile);
        test::writeClientList({{QStringLiteral("m2"), test::loopback(2), 1, QString()}});
        test::ServiceProgram::write(storeFile, engineStore(m_port, folder, QString()));
        // Beside the program, the marker keeps the service's trace on.
        test::ServiceProgram::write(marker, QByteArray());
        QVERIFY(openTraceFile(traceFile));
        data::gDebug = true;
        data::gDebugToFile = true;
        test::ServiceProgram engine(QStringLiteral("engine"), 1);
        engine.setEnvironment(QStringLiteral("RALLION_HOME"), folder);
        QVERIFY(engine.launch(QByteArray(), QByteArray(), 0));
        QVERIFY(test::runUntil([&] { return readText(traceFile).contains(QStringLiteral("Log date format")); }, 30000));

        debug_log(QStringLiteral("console line begins "), true);
        const qint64 size = QFileInfo(traceFile).size();
        QVERIFY(test::runUntil([&] { return QFileInfo(traceFile).size() > size; }, 30000));
        debug_log(QStringLiteral("and ends"));
        engine.stop();
        closeTraceFile();
        data::gDebug = false;
        data::gDebugToFile = false;
        QFile::remove(marker);
        QFile::remove(storeFile);

        // The engine wrote lines while the console's line was open; that line
        // is still one line, with its time, and none of the engine's is in it.
        static const QRegularExpression time(QStringLiteral("^\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d  "));
        const QStringList lines = readText(traceFile).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
        QVERIFY(lines.filter(QStringLiteral("Log date format")).size() >= 1);
        const QStringList ours = lines.filter(QStringLiteral("console line"));
        QCOMPARE(ours.size(), 1);
        QVERIFY2(time.match(ours[0]).hasMatch() && ours[0].mid(16) == QLatin1String("console line begins and ends"),
                 qPrintable(ours[0]));
    }

private:
    // The console, under the locale, checks the time of its one client and
    // logs it.
    bool consoleTimeCheck(const QString& locale)
    {
        const QString events = platform::besideProgram(QStringLiteral("evntfile.txt"));
        const qsizetype done = readText(events).count(QStringLiteral("time check complete"));
        platform::setUserLocaleForTest(QLocale(locale));
        LocaleProfile::setCurrent(LocaleProfile::fromLocale(QLocale(locale)));
        test::ConsoleFixture f;
        COptions options = test::loggingUserOptions(m_port);
        options.setLoggingActionFile(option_file_default(QStringLiteral("EventLog.txt")));
        frmMDIMain& w = f.open(options);
        w.resize(900, 640);
        w.show();
        if (!QTest::qWaitForWindowExposed(&w))
            return false;
        QTest::mouseClick(w.optCntrlFuncButtons[1], Qt::LeftButton);
        w.cboClientsBox->setCurrentIndex(w.cboClientsBox->findText(test::loopback(2)));
        QTest::mouseClick(w.cmdManualButton, Qt::LeftButton);
        return test::runUntil([&] { return readText(events).count(QStringLiteral("time check complete")) > done; }, 30000)
            && test::runUntil([&] { return w.cmdManualButton->text() == QLatin1String("&Start"); }, 30000);
    }

    // "Rallion once" under the locale: its ping of the client is logged.
    bool onceRun(const QString& locale, qint64 offsetMs, qsizetype actionsBefore)
    {
        const QString clock = test::tempRoot() + QStringLiteral("/once.ms");
        QFile c(clock);
        if (!c.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return false;
        c.write(QByteArray::number(offsetMs) + '\n');
        c.close();
        QProcess once;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("RALLION_SIMCLOCK"), clock);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("RALLION_BIND_ADDRESS"), QStringLiteral("127.0.0.1"));
        env.insert(QStringLiteral("LANG"), locale + QStringLiteral(".UTF-8"));
        env.insert(QStringLiteral("LC_ALL"), locale + QStringLiteral(".UTF-8"));
        once.setProcessEnvironment(env);
        once.setProcessChannelMode(QProcess::ForwardedChannels);
        test::endsWithTest(once);
        once.start(test::givenPath("RLN_CONSOLE_PROGRAM"), {QStringLiteral("once")});
        if (!once.waitForStarted(10000))
            return false;
        // The ping's record; the once mode then waits out its run.
        const bool logged = test::runUntil(
            [&] { return bodyLines(readText(option_file_default(QStringLiteral("EventLog.txt")))).size() > actionsBefore; },
            60000);
        test::endProcess(once);
        return logged;
    }

    // RLNsrvc's engine role, in this installation's folder and under the
    // locale, runs a time check of the client.
    bool engineRun(const QString& locale, qint64 offsetMs)
    {
        const QString folder = platform::programFolder();
        const QString events = folder + QStringLiteral("/evntfile.txt");
        const qsizetype done = readText(events).count(QStringLiteral("time check complete"));
        QFile store(folder + QStringLiteral("/RLNsrvc.ini"));
        if (!store.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return false;
        store.write(engineStore(m_port, folder, QString()).replace("/EventLog.txt", "/eventlog.txt"));
        store.close();
        test::ServiceProgram engine(QStringLiteral("engine"), 1);
        engine.setEnvironment(QStringLiteral("RALLION_HOME"), folder);
        engine.setEnvironment(QStringLiteral("LANG"), locale + QStringLiteral(".UTF-8"));
        engine.setEnvironment(QStringLiteral("LC_ALL"), locale + QStringLiteral(".UTF-8"));
        if (!engine.launch(QByteArray(), QByteArray(), offsetMs))
            return false;
        const bool ran = test::runUntil([&] { return readText(events).count(QStringLiteral("time check complete")) > done; }, 60000);
        engine.stop();
        QFile::remove(store.fileName());
        return ran;
    }

    quint16 m_port = 0;
    std::unique_ptr<test::ModuleProgram> m_module;
};

int main(int argc, char** argv) { return rln::test::runTests<SharedLogsTest, WindowApplication>(argc, argv); }

#include "tst_sharedlogs.moc"
