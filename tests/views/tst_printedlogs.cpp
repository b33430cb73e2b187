// The printed forms of the synchronisation and action logs on Qt's printer:
// printed to a PDF file and read back with pdftotext.
#include "data/globals.h"
#include "data/localeprofile.h"
#include "data/logs.h"
#include "data/options.h"
#include "data/syncs.h"
#include "platform/clock.h"
#include "support/recorders.h"
#include "support/testmain.h"
#include "views/qtprinter.h"

#include <QApplication>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>
#include <ctime>

using namespace rln;

namespace {

QString pdfText(const QString& pdf)
{
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
    if (!p.waitForFinished(30000) || p.exitCode() != 0)
        return QStringLiteral("<pdftotext failed: %1>").arg(QString::fromLocal8Bit(p.readAllStandardError()));
    return QString::fromUtf8(p.readAllStandardOutput());
}

CSync result(qint32 diff, float accuracy, qint16 status)
{
    CSync s;
    s.setSyncLocalTime(now());
    s.setSyncDifferenceSec(diff);
    s.setSyncUseFrac(true);
    s.setSyncSecFrac(0.5f);
    s.setSyncAccuracy(accuracy);
    s.setSyncStatus(status);
    return s;
}

struct Word {
    QString text;
    double xMin = 0;
    double xMax = 0;
};

// The words of a PDF with their positions.
QList<Word> words(const QString& pdf)
{
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), pdf, QStringLiteral("-")});
    p.waitForFinished(30000);
    const QString html = QString::fromUtf8(p.readAllStandardOutput());
    static const QRegularExpression re(
        QStringLiteral("<word xMin=\"([0-9.]+)\" yMin=\"[0-9.]+\" xMax=\"([0-9.]+)\" yMax=\"[0-9.]+\">([^<]*)</word>"));
    QList<Word> out;
    for (auto it = re.globalMatch(html); it.hasNext();) {
        const auto m = it.next();
        out.append({m.captured(3), m.captured(1).toDouble(), m.captured(2).toDouble()});
    }
    return out;
}

bool has(const QString& text, const QString& pattern)
{
    return QRegularExpression(pattern, QRegularExpression::MultilineOption).match(text).hasMatch();
}

} // namespace

class TestPrintedLogs : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        qputenv("TZ", "UTC");
        tzset();
    }

    void init()
    {
        test::resetState();
        // The report's times are the set time, however long the printing takes.
        platform::clock::setVirtualTime(true);
        QVERIFY(platform::clock::setUtc(QDateTime(QDate(2026, 3, 15), QTime(13, 4, 5), Qt::UTC)));
        platform::setUserLocaleForTest(QLocale(QStringLiteral("en_US")));
        LocaleProfile::reset();
        data::gLogDateFmt = QStringLiteral("yy-mm-dd hh:nn:ss");
    }

    void cleanup() { setPrinter(nullptr); }

    void syncReportWithPagesAndEnd()
    {
        const QString pdf = test::tempRoot() + QStringLiteral("/sync.pdf");
        QFile::remove(pdf);
        views::QtPrinter printer(pdf);
        setPrinter(&printer);
        PrintSyncHeader(QString(), 2);
        QVERIFY(printer.printing());
        for (int i = 0; i < 100; ++i)
            PrintSyncBody(result(12, 1.5f, 0), QStringLiteral("pc-%1").arg(i), QString(), 2);
        QVERIFY(printer.page() >= 2);
        const int pages = printer.page();
        PrintSyncEnd(2);
        QVERIFY(!printer.printing());
        QVERIFY(QFile::exists(pdf));

        const QString text = pdfText(pdf);
        QVERIFY2(has(text, QStringLiteral("^Synchronization Log\\s+Created: 3/15/2026 1:04:05 PM$")), qPrintable(text.left(400)));
        QVERIFY(has(text, QStringLiteral("^Date\\s+Time\\s+Difference\\s+Accuracy\\s+Status\\s+Server$")));
        // The difference is printed as whole seconds.
        QVERIFY(has(text, QStringLiteral("^26-03-15 13:04:05\\s+12\\s+1\\.5\\s+0\\s+pc-0$")));
        QVERIFY(has(text, QStringLiteral("^26-03-15 13:04:05\\s+12\\s+1\\.5\\s+0\\s+pc-99$")));
        QVERIFY(has(text, QStringLiteral("^\\s+Page\\s+1$")));
        QVERIFY(has(text, QStringLiteral("^\\f?Sync Log - continued\\s+3/15/2026 1:04:05 PM$")));
        QVERIFY(has(text, QStringLiteral("<End of Report>\\s+Page\\s+%1$").arg(pages)));
        QCOMPARE(int(text.count(QLatin1Char('\f'))), pages);
        // The fields stand at their character columns on every page: the
        // server at column 48, the difference at 20 (" 12 " puts 12 at 21).
        const QList<Word> all = words(pdf);
        QList<Word> dates, servers, diffs;
        for (const Word& w : all) {
            if (w.text == QLatin1String("26-03-15"))
                dates << w;
            else if (w.text.startsWith(QLatin1String("pc-")))
                servers << w;
            else if (w.text == QLatin1String("12"))
                diffs << w;
        }
        QCOMPARE(dates.size(), 100);
        QCOMPARE(servers.size(), 100);
        QCOMPARE(diffs.size(), 100);
        const double cw = (dates[0].xMax - dates[0].xMin) / 8.0;
        for (int i = 0; i < 100; ++i) {
            QVERIFY(std::abs(dates[i].xMin - dates[0].xMin) < 0.1);
            QVERIFY2(std::abs(servers[i].xMin - dates[i].xMin - 47 * cw) < cw / 4, qPrintable(servers[i].text));
            QVERIFY(std::abs(diffs[i].xMin - dates[i].xMin - 20 * cw) < cw / 4);
        }
    }

    void actionReport()
    {
        const QString pdf = test::tempRoot() + QStringLiteral("/action.pdf");
        QFile::remove(pdf);
        views::QtPrinter printer(pdf);
        setPrinter(&printer);
        COptions& o = data::gOptions();
        o.setLoggingMode(2);
        o.setControlFunction(QStringLiteral("T"));
        o.setControlFuncArgs(QStringLiteral("-x"));
        PrintActionHeader(QString(), 2);
        PrintActionBody(QStringLiteral("pc-one"), QString(), QStringLiteral("Timecheck OK"));
        PrintSyncEnd(2);
        const QString text = pdfText(pdf);
        QVERIFY2(has(text, QStringLiteral("^Action Log\\s+Created: 3/15/2026 1:04:05 PM$")), qPrintable(text));
        QVERIFY(has(text, QStringLiteral("^Date\\s+Time\\s+Action\\s+Result\\s+Client\\s+Arguments$")));
        QVERIFY(has(text, QStringLiteral("^26-03-15 13:04:05\\s+Check time\\s+Timecheck OK\\s+pc-one\\s+-x$")));
        QCOMPARE(int(text.count(QLatin1Char('\f'))), 1);
    }

    void abandonedReportLeavesNoFile()
    {
        const QString pdf = test::tempRoot() + QStringLiteral("/killed.pdf");
        QFile::remove(pdf);
        views::QtPrinter printer(pdf);
        setPrinter(&printer);
        PrintSyncHeader(QString(), 2);
        printer.killDoc();
        QVERIFY(!printer.printing());
        QVERIFY(!QFile::exists(pdf));
        // The next printed line opens a new document.
        PrintSyncBody(result(1, 0, 0), QStringLiteral("again"), QString(), 2);
        PrintSyncEnd(2);
        QVERIFY(has(pdfText(pdf), QStringLiteral("^26-03-15 13:04:05\\s+1\\s+0\\.0\\s+0\\s+again$")));
    }

    void printerThatCannotStartIsReported()
    {
        test::RecordingPresenter user;
        views::QtPrinter printer(QStringLiteral("/no/such/folder/x.pdf"));
        setPrinter(&printer);
        PrintSyncHeader(QStringLiteral("/some/log"), 2);
        QCOMPARE(user.shown.size(), 1);
        QVERIFY(user.shown[0].text.startsWith(QStringLiteral("Couldn't write log file to /some/log")));
        QVERIFY(!printer.printing());
    }
};

int main(int argc, char** argv) { return rln::test::runTests<TestPrintedLogs, QApplication>(argc, argv); }
#include "tst_printedlogs.moc"
