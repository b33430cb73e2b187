// The printed forms of the synchronisation and action logs on Qt's printer,
// and the log viewer's printed report of the rows it shows: printed to a PDF
// file and read back page by page with pdftotext.
#include "data/globals.h"
#include "data/localeprofile.h"
#include "data/logs.h"
#include "data/options.h"
#include "data/prompt.h"
#include "data/syncs.h"
#include "platform/clock.h"
#include "support/recorders.h"
#include "support/testmain.h"
#include "platform/folders.h"
#include "support/fileutil.h"
#include "views/datalist.h"
#include "views/printerchoice.h"
#include "views/qtprinter.h"

#include <QApplication>
#include <QFile>
#include <QImage>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QProcess>
#include <QPushButton>
#include <QSysInfo>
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
    double yMin = 0;
    double yMax = 0;
};

// The words of a PDF (or of its first page) with their boxes, in points.
QList<Word> words(const QString& pdf, bool firstPage = false)
{
    QProcess p;
    QStringList args{QStringLiteral("-bbox"), pdf, QStringLiteral("-")};
    if (firstPage)
        args = QStringList{QStringLiteral("-f"), QStringLiteral("1"), QStringLiteral("-l"), QStringLiteral("1")} + args;
    p.start(QStringLiteral("pdftotext"), args);
    p.waitForFinished(30000);
    const QString html = QString::fromUtf8(p.readAllStandardOutput());
    static const QRegularExpression re(QStringLiteral(
        "<word xMin=\"([0-9.]+)\" yMin=\"([0-9.]+)\" xMax=\"([0-9.]+)\" yMax=\"([0-9.]+)\">([^<]*)</word>"));
    QList<Word> out;
    for (auto it = re.globalMatch(html); it.hasNext();) {
        const auto m = it.next();
        out.append({m.captured(5), m.captured(1).toDouble(), m.captured(3).toDouble(), m.captured(2).toDouble(),
                    m.captured(4).toDouble()});
    }
    return out;
}

// The first page of a PDF as a grey picture of the resolution given.
QImage firstPagePicture(const QString& pdf, int dpi)
{
    const QString base = pdf + QStringLiteral("-page");
    QFile::remove(base + QStringLiteral(".pgm"));
    QProcess p;
    p.start(QStringLiteral("pdftoppm"), {QStringLiteral("-gray"), QStringLiteral("-r"), QString::number(dpi),
                                         QStringLiteral("-f"), QStringLiteral("1"), QStringLiteral("-l"), QStringLiteral("1"),
                                         QStringLiteral("-singlefile"), pdf, base});
    if (!p.waitForFinished(30000) || p.exitCode() != 0)
        return QImage();
    return QImage(base + QStringLiteral(".pgm"));
}

// The pixel rows of a picture that a line crossing at least half its width
// darkens: the first and the last of them, or -1 and -1.
std::pair<int, int> ruleRows(const QImage& picture)
{
    int first = -1, last = -1;
    for (int y = 0; y < picture.height(); ++y) {
        int run = 0, longest = 0;
        for (int x = 0; x < picture.width(); ++x) {
            run = qGray(picture.pixel(x, y)) < 160 ? run + 1 : 0;
            longest = std::max(longest, run);
        }
        if (longest >= picture.width() / 2) {
            if (first < 0)
                first = y;
            last = y;
        }
    }
    return {first, last};
}

bool has(const QString& text, const QString& pattern)
{
    return QRegularExpression(pattern, QRegularExpression::MultilineOption).match(text).hasMatch();
}

// The pages of a PDF as text, one entry per page.
QStringList pdfPages(const QString& pdf)
{
    QStringList pages = pdfText(pdf).split(QLatin1Char('\f'));
    if (!pages.isEmpty() && pages.last().trimmed().isEmpty())
        pages.removeLast();
    return pages;
}

// The stand-in printer that also keeps the font sizes, bold switches and
// lines a report asks for, with the print position of each.
class KeepingPrinter : public TracePrinter {
public:
    void setFontSize(double points) override { calls << QStringLiteral("size %1").arg(points); }
    void setFontBold(bool bold) override { calls << QStringLiteral("bold %1 at %2").arg(int(bold)).arg(currentY()); }
    void drawLine(double x1, double y1, double x2, double y2) override
    {
        calls << QStringLiteral("line %1 %2 %3 %4").arg(x1).arg(y1).arg(x2).arg(y2);
    }
    QStringList calls;
};

const QString kHost = QSysInfo::machineHostName();

// The viewer pointed at a log of that type, as the function with that letter
// shows it, and the log read.
void showLog(frmDataList& w, const QString& log, const QString& type, const QString& function)
{
    w.sDataFileName = log;
    w.sLogType = type;
    w.sFuncCode = function;
    w.redraw();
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

    void cleanup()
    {
        frmDataList::setReportAskRowsForTest(0);
        setPrinter(nullptr);
        views::setPrinterChooser(nullptr);
        views::setPreviewRunner(nullptr);
    }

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

    // ---- the log viewer's report ----

    void viewerReportOfTheActionLog()
    {
        COptions& o = data::gOptions();
        o.setLoggingMode(1);
        o.setControlFunction(QStringLiteral("P"));
        o.setControlFuncArgs(QStringLiteral("-n 1"));
        const QString log = platform::besideProgram(QStringLiteral("EventLog.txt"));
        QFile::remove(log);
        for (int i = 0; i < 70; ++i)
            PrintActionBody(QStringLiteral("pc-%1").arg(i, 2, 10, QLatin1Char('0')), log, QStringLiteral("OK"));
        frmDataList w;
        showLog(w, log, QStringLiteral("ACTION"), QStringLiteral("P"));
        QCOMPARE(w.rows().size(), 70);

        const QString pdf = test::tempRoot() + QStringLiteral("/viewer-action.pdf");
        QFile::remove(pdf);
        QString fontAsked;
        views::setPrinterChooser([&](const QString& font) {
            fontAsked = font;
            return std::make_unique<views::QtPrinter>(pdf);
        });
        QTest::mouseClick(w.cmdPrint, Qt::LeftButton);
        QCOMPARE(fontAsked, QStringLiteral("Arial"));
        const QStringList pages = pdfPages(pdf);
        QVERIFY2(pages.size() >= 2, qPrintable(pages.join(QStringLiteral("\n----\n"))));
        QVERIFY2(has(pages[0], QStringLiteral("^\\s*Action Report for %1\\s+3/15/2026 1:04:05 PM$")
                                   .arg(QRegularExpression::escape(kHost))),
                 qPrintable(pages[0]));
        QVERIFY(has(pages[0], QStringLiteral("^\\s*Date\\s+Time\\s+Function\\s+Result\\s+Client\\s+Command$")));
        QStringList printed;
        for (int p = 0; p < pages.size(); ++p) {
            const QString& page = pages[p];
            const bool last = p == pages.size() - 1;
            if (p > 0) {
                QVERIFY2(has(page, QStringLiteral("^\\s*Action Summary - continued\\s+3/15/2026 1:04:05 PM$")), qPrintable(page));
                // Headings stand on the first page only.
                QVERIFY(!page.contains(QStringLiteral("Command")));
            }
            // Every page but the last ends with its number; the end mark stands on the last.
            QCOMPARE(has(page, QStringLiteral("^\\s*Page %1$").arg(p + 1)), !last);
            QCOMPARE(page.contains(QStringLiteral("<End of Report>")), last);
            static const QRegularExpression row(
                QStringLiteral("^\\s*26-03-15 13:04:05\\s+Ping\\s+OK\\s+(pc-\\d\\d)\\s+-n 1$"), QRegularExpression::MultilineOption);
            for (auto it = row.globalMatch(page); it.hasNext();)
                printed << it.next().captured(1);
        }
        // The rows in the order the list shows them, each once.
        QStringList shown;
        for (const QStringList& r : w.rows())
            shown << r[3];
        QCOMPARE(printed, shown);
    }

    void viewerReportOfTheSyncLogHasItsOwnHeadings()
    {
        const QString log = platform::besideProgram(QStringLiteral("logfile.txt"));
        QFile::remove(log);
        for (int i = 0; i < 60; ++i)
            PrintSyncBody(result(i - 30, 0.25f, 7), QStringLiteral("host-%1").arg(i), log, 1);
        frmDataList w;
        showLog(w, log, QStringLiteral("SYNC"), QStringLiteral("T"));
        QCOMPARE(w.rows().size(), 60);
        const QString pdf = test::tempRoot() + QStringLiteral("/viewer-sync.pdf");
        QFile::remove(pdf);
        views::setPrinterChooser([&](const QString&) { return std::make_unique<views::QtPrinter>(pdf); });
        w.cmdPrint_Click();
        const QStringList pages = pdfPages(pdf);
        QVERIFY(pages.size() >= 2);
        QVERIFY2(has(pages[0], QStringLiteral("^\\s*Synchronization Report for %1\\s+3/15/2026 1:04:05 PM$")
                                   .arg(QRegularExpression::escape(kHost))),
                 qPrintable(pages[0]));
        QVERIFY(has(pages[0], QStringLiteral("^\\s*Date\\s+Time\\s+Difference\\s+Accuracy\\s+Status\\s+Client$")));
        // The first row: date and time, difference, accuracy, status, client.
        QVERIFY2(has(pages[0], QStringLiteral("^\\s*26-03-15 13:04:05\\s+-29\\.50\\s+0\\.3\\s+7\\s+host-0$")), qPrintable(pages[0]));
        QVERIFY(has(pages[1], QStringLiteral("^\\s*Synchronization Summary - continued\\s+3/15/2026 1:04:05 PM$")));
        for (const QString& page : pages)
            QVERIFY(!page.contains(QStringLiteral("Action")));
        QCOMPARE(pages.join(QString()).count(QRegularExpression(QStringLiteral("host-\\d+"))), 60);
    }

    void viewerReportOfAnEmptyListIsOnePage()
    {
        const QString log = platform::besideProgram(QStringLiteral("EventLog.txt"));
        QFile::remove(log);
        frmDataList w;
        showLog(w, log, QStringLiteral("ACTION"), QStringLiteral("H"));
        QVERIFY(w.rows().isEmpty());
        const QString pdf = test::tempRoot() + QStringLiteral("/viewer-empty.pdf");
        QFile::remove(pdf);
        views::setPrinterChooser([&](const QString&) { return std::make_unique<views::QtPrinter>(pdf); });
        w.cmdPrint_Click();
        const QStringList pages = pdfPages(pdf);
        QCOMPARE(pages.size(), 1);
        QVERIFY(has(pages[0], QStringLiteral("^\\s*Action Report for ")));
        QVERIFY(has(pages[0], QStringLiteral("^\\s*Date\\s+Time\\s+Function\\s+Result\\s+Client\\s+Command$")));
        QVERIFY(has(pages[0], QStringLiteral("^\\s*<End of Report>$")));
        QVERIFY(!pages[0].contains(QStringLiteral("Page ")));
    }

    // Size 10, a bold title, and the rule drawn under the headings from the
    // left edge to four fifths of the width, in the middle of a line of its
    // own between the headings (line 7) and the first row.
    void viewerReportSetsItsFontAndDrawsItsRule()
    {
        frmDataList w;
        w.sLogType = QStringLiteral("ACTION");
        KeepingPrinter p;
        w.PrintSummary(p);
        const double lh = TracePrinter::kLineHeight;
        QCOMPARE(p.calls, (QStringList{QStringLiteral("size 10"), QStringLiteral("bold 1 at %1").arg(2 * lh),
                                       QStringLiteral("bold 0 at %1").arg(3 * lh),
                                       QStringLiteral("line 5 %1 %2 %3").arg(7.5 * lh).arg(0.8 * p.scaleWidth()).arg(7.5 * lh + 10)}));
    }

    // On the page the rule lies in the room between the headings and the
    // first row: below the headings' text and above the row's, clear of both.
    void viewerReportsRuleCrossesNoText()
    {
        const QString log = platform::besideProgram(QStringLiteral("EventLog.txt"));
        QFile::remove(log);
        data::gOptions().setLoggingMode(1);
        data::gOptions().setControlFunction(QStringLiteral("P"));
        for (int i = 0; i < 3; ++i)
            PrintActionBody(QStringLiteral("pc-%1").arg(i), log, QStringLiteral("OK"));
        frmDataList w;
        showLog(w, log, QStringLiteral("ACTION"), QStringLiteral("P"));
        QCOMPARE(w.rows().size(), 3);
        const QString pdf = test::tempRoot() + QStringLiteral("/viewer-rule.pdf");
        QFile::remove(pdf);
        views::setPrinterChooser([&](const QString& font) {
            auto printer = std::make_unique<views::QtPrinter>(pdf);
            views::useFontWhenOffered(*printer, font);
            return printer;
        });
        w.cmdPrint_Click();

        double headingBottom = -1, rowTop = 1e9;
        for (const Word& word : words(pdf, true)) {
            if (word.text == QLatin1String("Function") || word.text == QLatin1String("Command"))
                headingBottom = std::max(headingBottom, word.yMax);
            else if (word.text == QLatin1String("Ping"))
                rowTop = std::min(rowTop, word.yMin);
        }
        QVERIFY(headingBottom > 0 && rowTop < 1e9);
        QVERIFY(headingBottom < rowTop);
        constexpr int dpi = 288;
        const QImage page = firstPagePicture(pdf, dpi);
        QVERIFY(!page.isNull());
        const auto [first, last] = ruleRows(page);
        QVERIFY2(first >= 0, "no rule on the page");
        // The rule's pixel rows in points, from the top of the page as the
        // words' boxes are.
        const double top = first * 72.0 / dpi, bottom = (last + 1) * 72.0 / dpi;
        QVERIFY2(top > headingBottom && bottom < rowTop,
                 qPrintable(QStringLiteral("headings end at %1 pt, the rule takes %2 to %3 pt, the first row begins at %4 pt")
                                .arg(headingBottom)
                                .arg(top)
                                .arg(bottom)
                                .arg(rowTop)));
    }

    void previewShowsTheReportsPages()
    {
        const QString log = platform::besideProgram(QStringLiteral("EventLog.txt"));
        QFile::remove(log);
        data::gOptions().setLoggingMode(1);
        for (int i = 0; i < 70; ++i)
            PrintActionBody(QStringLiteral("pc-%1").arg(i), log, QStringLiteral("OK"));
        frmDataList w;
        showLog(w, log, QStringLiteral("ACTION"), QStringLiteral("H"));
        const QString pdf = test::tempRoot() + QStringLiteral("/viewer-preview.pdf");
        QFile::remove(pdf);
        views::setPrinterChooser([&](const QString&) { return std::make_unique<views::QtPrinter>(pdf); });
        w.cmdPrint_Click();
        const int printedPages = int(pdfPages(pdf).size());
        int previewPages = -1;
        views::setPreviewRunner([&](QPrintPreviewDialog& dialog) {
            dialog.show();
            auto* preview = dialog.findChild<QPrintPreviewWidget*>();
            QVERIFY(preview);
            preview->updatePreview();
            previewPages = preview->pageCount();
            dialog.close();
        });
        QTest::mouseClick(w.cmdPreview, Qt::LeftButton);
        QVERIFY(printedPages >= 2);
        QCOMPARE(previewPages, printedPages);
    }

    // A report of more than ten thousand rows asks first: the first ten
    // thousand only (Yes), all (No) or none (Cancel), for the printer and
    // for the preview alike. Here the bound is 1,000, which keeps the
    // report short.
    void longReportAsksHowMuchToPrint()
    {
        QCOMPARE(frmDataList::reportAskRows(), 10000);
        frmDataList::setReportAskRowsForTest(1000);
        const qint64 rows = frmDataList::reportAskRows() + 1;
        const QString log = platform::besideProgram(QStringLiteral("EventLog.txt"));
        QByteArray text = "Action Log\r\nDate\r\n-----\r\n";
        for (qint64 i = 1; i <= rows; ++i)
            text += QStringLiteral("\"26-03-15 13:04:05\",\"Ping\",\"OK\",\"pc-%1\",\"\"\r\n").arg(i, 5, 10, QLatin1Char('0')).toLatin1();
        test::writeBytes(log, text);
        frmDataList w;
        showLog(w, log, QStringLiteral("ACTION"), QStringLiteral("P"));
        QCOMPARE(w.rowCount(), rows);

        test::RecordingPresenter boxes;
        int chosen = 0;
        const QString pdf = test::tempRoot() + QStringLiteral("/long.pdf");
        QFile::remove(pdf);
        views::setPrinterChooser([&](const QString&) {
            ++chosen;
            return std::make_unique<views::QtPrinter>(pdf);
        });
        bool previewed = false;
        views::setPreviewRunner([&](QPrintPreviewDialog&) { previewed = true; });
        boxes.answers << mb::Cancel << mb::Cancel;
        QTest::mouseClick(w.cmdPrint, Qt::LeftButton);
        QTest::mouseClick(w.cmdPreview, Qt::LeftButton);
        QCOMPARE(boxes.shown.size(), 2);
        QCOMPARE(boxes.shown[0].text, QStringLiteral("The report holds 1,001 rows.\r\nPrint only the first 1,000 of them?"));
        QCOMPARE(boxes.shown[0].buttons(), mb::YesNoCancel);
        QCOMPARE(boxes.shown[1].text, QStringLiteral("The report holds 1,001 rows.\r\nShow only the first 1,000 of them?"));
        QCOMPARE(chosen, 0);
        QVERIFY(!previewed);

        // Yes: the report ends with the thousandth row.
        boxes.answers << mb::Yes;
        QTest::mouseClick(w.cmdPrint, Qt::LeftButton);
        QCOMPARE(chosen, 1);
        QProcess info;
        info.start(QStringLiteral("pdfinfo"), {pdf});
        QVERIFY(info.waitForFinished(30000));
        const QRegularExpressionMatch pages =
            QRegularExpression(QStringLiteral("^Pages:\\s+(\\d+)$"), QRegularExpression::MultilineOption)
                .match(QString::fromUtf8(info.readAllStandardOutput()));
        QVERIFY(pages.hasMatch());
        QProcess last;
        last.start(QStringLiteral("pdftotext"),
                   {QStringLiteral("-layout"), QStringLiteral("-f"), pages.captured(1), QStringLiteral("-l"), pages.captured(1), pdf,
                    QStringLiteral("-")});
        QVERIFY(last.waitForFinished(30000));
        const QString page = QString::fromUtf8(last.readAllStandardOutput());
        QVERIFY2(page.contains(QStringLiteral("pc-01000")) && page.contains(QStringLiteral("<End of Report>")), qPrintable(page));
        QVERIFY(!page.contains(QStringLiteral("pc-01001")));
    }

    void cancelledOrFailingPrinterPrintsNothing()
    {
        frmDataList w;
        w.sLogType = QStringLiteral("ACTION");
        test::TraceCapture trace;
        bool asked = false;
        views::setPrinterChooser([&](const QString&) {
            asked = true;
            return std::unique_ptr<views::QtPrinter>();
        });
        w.cmdPrint_Click();
        QVERIFY(asked);
        QVERIFY(!trace.contains(QStringLiteral("Couldn't print")));
        // A printer that cannot start its document: the report is abandoned.
        const QString pdf = QStringLiteral("/no/such/folder/report.pdf");
        views::setPrinterChooser([&](const QString&) { return std::make_unique<views::QtPrinter>(pdf); });
        w.cmdPrint_Click();
        QVERIFY2(trace.lines().contains(
                     QStringLiteral("Couldn't print Summary document. Err:482 desc:Printer error: the printer cannot start a document")),
                 qPrintable(trace.text()));
        QVERIFY(!QFile::exists(pdf));
    }
};

int main(int argc, char** argv) { return rln::test::runTests<TestPrintedLogs, QApplication>(argc, argv); }
#include "tst_printedlogs.moc"
