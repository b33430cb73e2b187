// The logs that the console and the service's engine both write: whichever
// program writes them, in a month-first, a day-first or a year-first locale,
// each record is one line whose time is in the console's log format, and the
// log viewer reads every record back into its columns. A time check of one
// client, an RLNsrvc module on 127.0.0.2, writes each log: by the console's
// window, or by RLNsrvc in the engine role running its timed mode.
#include "consolefixture.h"

#include "data/localeprofile.h"
#include "data/synclogreader.h"
#include "support/moduleprogram.h"
#include "support/testmain.h"
#include "views/datalist.h"

#include <QComboBox>
#include <QDateTime>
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
    void cleanup() { test::resetState(); }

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
            for (const char* log : {"logfile.txt", "evntfile.txt", "EventLog.txt"})
                QFile::remove(platform::besideProgram(QString::fromLatin1(log)));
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

private:
    quint16 m_port = 0;
    std::unique_ptr<test::ModuleProgram> m_module;
};

int main(int argc, char** argv) { return rln::test::runTests<SharedLogsTest, QApplication>(argc, argv); }

#include "tst_sharedlogs.moc"
