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
#include "views/windowapplication.h"

#include <QApplication>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QPushButton>
#include <QSysInfo>
#include <QRegularExpression>
#include <QTest>
#include <ctime>

using namespace rln;

namespace {

// Runs pdftotext in layout mode with "-" as the output so the text comes back on standard output.
// It waits up to 30 seconds. On a timeout or a nonzero exit it returns a marker holding the tool's
// error output instead of page text, so every later pattern check fails and the failure message
// shows why.
QString pdfText(const QString& pdf)
{
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
    if (!p.waitForFinished(30000) || p.exitCode() != 0)
        return QStringLiteral("<pdftotext failed: %1>").arg(QString::fromLocal8Bit(p.readAllStandardError()));
    return QString::fromUtf8(p.readAllStandardOutput());
}

// Builds one synchronisation record stamped with now(), which init() fixes to 13:04:05 UTC. The
// fraction 0.5 is switched on for every record. The viewer test's first row, made with a
// difference of -30, is expected to read -29.50.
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

// One word found by pdftotext with its box in points. The boxes are turned into pixel rows counted
// from the top of the page, so yMin is the word's upper edge and yMax its lower edge.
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
    // The process result is not checked; if pdftotext fails, the output is empty and the list
    // comes back empty, which makes the callers' count and position checks fail.
    QProcess p;
    QStringList args{QStringLiteral("-bbox"), pdf, QStringLiteral("-")};
    if (firstPage)
        args = QStringList{QStringLiteral("-f"), QStringLiteral("1"), QStringLiteral("-l"), QStringLiteral("1")} + args;
    p.start(QStringLiteral("pdftotext"), args);
    p.waitForFinished(30000);
    const QString html = QString::fromUtf8(p.readAllStandardOutput());
    // Compiled once and shared by every call. The attributes are matched in the order xMin, yMin,
    // xMax, yMax, and the word text is whatever stands between the tags.
    static const QRegularExpression re(QStringLiteral(
        "<word xMin=\"([0-9.]+)\" yMin=\"([0-9.]+)\" xMax=\"([0-9.]+)\" yMax=\"([0-9.]+)\">([^<]*)</word>"));
    QList<Word> out;
    for (auto it = re.globalMatch(html); it.hasNext();) {
        const auto m = it.next();
        // The captures are reordered to fit Word's fields: capture 1 is xMin, 3 is xMax, 2 is yMin
        // and 4 is yMax.
        out.append({m.captured(5), m.captured(1).toDouble(), m.captured(3).toDouble(), m.captured(2).toDouble(),
                    m.captured(4).toDouble()});
    }
    return out;
}

// The first page of a PDF as a grey picture of the resolution given.
QImage firstPagePicture(const QString& pdf, int dpi)
{
    // With -singlefile and -gray, pdftoppm writes exactly one file, base plus ".pgm". Removing it
    // first means a picture left by an earlier run can't be read back as this one.
    const QString base = pdf + QStringLiteral("-page");
    QFile::remove(base + QStringLiteral(".pgm"));
    QProcess p;
    p.start(QStringLiteral("pdftoppm"), {QStringLiteral("-gray"), QStringLiteral("-r"), QString::number(dpi),
                                         QStringLiteral("-f"), QStringLiteral("1"), QStringLiteral("-l"), QStringLiteral("1"),
                                         QStringLiteral("-singlefile"), pdf, base});
    // A failed or timed-out render gives a null image, which the caller checks for before scanning
    // pixels.
    if (!p.waitForFinished(30000) || p.exitCode() != 0)
        return QImage();
    return QImage(base + QStringLiteral(".pgm"));
}

bool has(const QString& text, const QString& pattern)
{
    // With the multiline option, ^ and $ match at each line of the layout text, so a pattern
    // written as ^...$ must match one whole printed line.
    return QRegularExpression(pattern, QRegularExpression::MultilineOption).match(text).hasMatch();
}

// The pages of a PDF as text, one entry per page.
QStringList pdfPages(const QString& pdf)
{
    // pdftotext ends every page with a form feed, so splitting leaves one empty piece after the
    // last page. That piece is dropped; for example, "A\fB\f" becomes "A", "B", "" and then two
    // pages.
    QStringList pages = pdfText(pdf).split(QLatin1Char('\f'));
    if (!pages.isEmpty() && pages.last().trimmed().isEmpty())
        pages.removeLast();
    return pages;
}

// The stand-in printer that also keeps the font sizes, bold switches and
// lines a report asks for, with the print position of each.
class KeepingPrinter : public TracePrinter {
public:
    // The size is only recorded, not passed on. Keeping every call as one string lets a test
    // compare the whole sequence of font and line calls with a single QCOMPARE.
    void setFontSize(double points) override { calls << QStringLiteral("size %1").arg(points); }
    // The vertical position is recorded at the moment of the switch, which tells which printed
    // line the bold text covers.
    void setFontBold(bool bold) override { calls << QStringLiteral("bold %1 at %2").arg(int(bold)).arg(currentY()); }
    void drawLine(double x1, double y1, double x2, double y2) override
    {
        // The four coordinates are kept exactly as given, in the order x1, y1, x2, y2.
        calls << QStringLiteral("line %1 %2 %3 %4").arg(x1).arg(y1).arg(x2).arg(y2);
    }
    void print(const QString& text) override
    {
        // The position is taken before the base class prints, so it is the height where this text
        // starts.
        printedAt << qMakePair(text, currentY());
        TracePrinter::print(text);
    }
    QStringList calls;
    // Each text printed with the vertical position it was printed at.
    QList<QPair<QString, double>> printedAt;
};

// The host name the viewer report's title is expected to carry. It is regex-escaped where it is
// used, because a name may contain dots or other pattern characters.
const QString kHost = QSysInfo::machineHostName();

// The viewer pointed at a log of that type, as the function with that letter
// shows it, and the log read.
void showLog(frmDataList& w, const QString& log, const QString& type, const QString& function)
{
    // The three fields are set before redraw(), so the redraw reads the newly named log with the
    // chosen type and function.
    w.sDataFileName = log;
    w.sLogType = type;
    w.sFuncCode = function;
    w.redraw();
}

} // namespace

// Each slot prints through the global printer or the viewer's printer chooser to a PDF, or to a
// recording printer, and checks the result. init() fixes the clock, locale and log date format so
// the printed dates can be matched exactly.
class TestPrintedLogs : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Setting TZ and calling tzset() makes the C library's local time UTC, so rows stamped
        // from the UTC clock print as 13:04:05.
        qputenv("TZ", "UTC");
        tzset();
    }

    void init()
    {
        test::resetState();
        // The report's times are the set time, however long the printing takes.
        platform::clock::setVirtualTime(true);
        // The expected texts come from this moment. The en_US locale gives "3/15/2026 1:04:05 PM"
        // in titles, and the "yy-mm-dd hh:nn:ss" format gives "26-03-15 13:04:05" in rows.
        QVERIFY(platform::clock::setUtc(QDateTime(QDate(2026, 3, 15), QTime(13, 4, 5), Qt::UTC)));
        platform::setUserLocaleForTest(QLocale(QStringLiteral("en_US")));
        LocaleProfile::reset();
        data::gLogDateFmt = QStringLiteral("yy-mm-dd hh:nn:ss");
    }

    void cleanup()
    {
        // The printers are locals on each test's stack. Clearing the global printer and the
        // chooser stops the next test from reaching an object that no longer exists.
        setPrinter(nullptr);
        views::setPrinterChooser(nullptr);
    }

    void syncReportWithPagesAndEnd()
    {
        // A hundred rows are enough to force at least one page break, so the page header, the
        // continued title and the page numbers all appear.
        const QString pdf = test::tempRoot() + QStringLiteral("/sync.pdf");
        QFile::remove(pdf);
        views::QtPrinter printer(pdf);
        setPrinter(&printer);
        PrintSyncHeader(QString(), 2);
        QVERIFY(printer.printing());
        for (int i = 0; i < 100; ++i)
            PrintSyncBody(result(12, 1.5f, 0), QStringLiteral("pc-%1").arg(i), QString(), 2);
        QVERIFY(printer.page() >= 2);
        // The page count is read before PrintSyncEnd so it can be checked against the number
        // printed beside the end mark and the number of form feeds.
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
        // pdftotext writes one form feed per page, so the count of form feeds equals the printer's
        // page count.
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
        // A character's width is taken from the eight-character date, which assumes fixed-width
        // printing. For example, a 48-point-wide date gives cw = 6, so the server must start 47 ×
        // 6 = 282 points right of the date (one-based column 48), within 1.5 points.
        const double cw = (dates[0].xMax - dates[0].xMin) / 8.0;
        for (int i = 0; i < 100; ++i) {
            // Every row's date starts at the same x, within 0.1 points, on every page.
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
        // With these options the action row is expected to show "Check time" for function T and
        // "-x" under Arguments.
        o.setLoggingMode(2);
        o.setControlFunction(QStringLiteral("T"));
        o.setControlFuncArgs(QStringLiteral("-x"));
        PrintActionHeader(QString(), 2);
        PrintActionBody(QStringLiteral("pc-one"), QString(), QStringLiteral("Timecheck OK"));
        // The same end call closes the action report; a single form feed then shows the report fit
        // on one page.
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
        // The document is abandoned right after its header. No PDF may remain, and the printer
        // must report that it is no longer printing.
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
        // Records what would be shown to the user while it lives. Exactly one message is expected.
        test::RecordingPresenter user;
        // The folder does not exist, so the printer can't start its document.
        views::QtPrinter printer(QStringLiteral("/no/such/folder/x.pdf"));
        setPrinter(&printer);
        PrintSyncHeader(QStringLiteral("/some/log"), 2);
        QCOMPARE(user.shown.size(), 1);
        // The message names the log path passed to the header, not the PDF path.
        QVERIFY(user.shown[0].text.startsWith(QStringLiteral("Couldn't write log file to /some/log")));
        QVERIFY(!printer.printing());
    }

    // ---- the log viewer's report ----

    void viewerReportOfTheActionLog()
    {
        COptions& o = data::gOptions();
        // Seventy rows with two-digit, zero-padded client numbers (pc-00 to pc-69) are written
        // through PrintActionBody to the log the viewer then reads, so the row pattern's \d\d
        // matches each one.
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
        // The chooser receives the font the viewer asks for and hands back a printer writing to
        // the test's PDF. The click then goes through the real Print button.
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
            // Rows are gathered from every page in order. A row lost or repeated at a page break
            // makes the list differ from the viewer's.
            for (auto it = row.globalMatch(page); it.hasNext();)
                printed << it.next().captured(1);
        }
        // The rows in the order the list shows them, each once.
        QStringList shown;
        // Column 3 of each viewer row is the client, in display order.
        for (const QStringList& r : w.rows())
            shown << r[3];
        QCOMPARE(printed, shown);
    }

    // The synchronisation log prints under the action report's title and
    // headings: date and time, difference, accuracy, status and server at
    // the columns of date, function, result, client and command.
    void viewerReportOfTheSyncLogHasTheActionHeadings()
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
        QVERIFY2(has(pages[0], QStringLiteral("^\\s*Action Report for %1\\s+3/15/2026 1:04:05 PM$")
                                   .arg(QRegularExpression::escape(kHost))),
                 qPrintable(pages[0]));
        QVERIFY(has(pages[0], QStringLiteral("^\\s*Date\\s+Time\\s+Function\\s+Result\\s+Client\\s+Command$")));
        // The first row: date and time, difference, accuracy, status, client.
        QVERIFY2(has(pages[0], QStringLiteral("^\\s*26-03-15 13:04:05\\s+-29\\.50\\s+0\\.3\\s+7\\s+host-0$")), qPrintable(pages[0]));
        QVERIFY(has(pages[1], QStringLiteral("^\\s*Action Summary - continued\\s+3/15/2026 1:04:05 PM$")));
        for (const QString& page : pages)
            QVERIFY(!page.contains(QStringLiteral("Synchronization")));
        // The host count over all pages joined must be exactly 60, so no row is dropped or printed
        // twice.
        QCOMPARE(pages.join(QString()).count(QRegularExpression(QStringLiteral("host-\\d+"))), 60);
        // The difference stands under "Function", the server under "Command".
        const QList<Word> all = words(pdf, true);
        // Returns the left edge of the first word with that text, or -1 if there is none. The
        // positive check on "Function" keeps two missing words from comparing equal at -1.
        auto left = [&all](const QString& text) {
            for (const Word& w : all)
                if (w.text == text)
                    return w.xMin;
            return -1.0;
        };
        QVERIFY(left(QStringLiteral("Function")) > 0);
        QCOMPARE(left(QStringLiteral("-29.50")), left(QStringLiteral("Function")));
        QCOMPARE(left(QStringLiteral("host-0")), left(QStringLiteral("Command")));
    }

    void viewerReportOfAnEmptyListIsOnePage()
    {
        const QString log = platform::besideProgram(QStringLiteral("EventLog.txt"));
        QFile::remove(log);
        frmDataList w;
        // The log file was removed above, so the viewer shows no rows. The report must still print
        // its title, headings and end mark on one page without a page number.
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

    // Size 10, a bold title, and the rule drawn from the left edge to four
    // fifths of the width where the headings' line (line 6) ends; the first
    // row follows on the next line, with no line between.
    void viewerReportSetsItsFontAndDrawsItsRule()
    {
        const QString log = platform::besideProgram(QStringLiteral("EventLog.txt"));
        QFile::remove(log);
        data::gOptions().setLoggingMode(1);
        data::gOptions().setControlFunction(QStringLiteral("P"));
        PrintActionBody(QStringLiteral("pc-1"), log, QStringLiteral("OK"));
        frmDataList w;
        showLog(w, log, QStringLiteral("ACTION"), QStringLiteral("P"));
        QCOMPARE(w.rows().size(), 1);
        // PrintSummary is called directly on a recording printer, with no chooser involved, so the
        // exact font, bold and line calls can be compared.
        KeepingPrinter p;
        w.PrintSummary(p);
        const double lh = TracePrinter::kLineHeight;
        // For a line height of 15, bold turns on at 30 and off at 45, so only the title line is
        // bold. The line call starts at x 5 and y 105 and ends at four fifths of the scale width
        // and y 115.
        QCOMPARE(p.calls, (QStringList{QStringLiteral("size 10"), QStringLiteral("bold 1 at %1").arg(2 * lh),
                                       QStringLiteral("bold 0 at %1").arg(3 * lh),
                                       QStringLiteral("line 5 %1 %2 %3").arg(7 * lh).arg(0.8 * p.scaleWidth()).arg(7 * lh + 10)}));
        double headings = -1, firstRow = -1;
        for (const auto& [text, y] : p.printedAt) {
            if (text == QLatin1String("Command"))
                headings = y;
            else if (text == QLatin1String("pc-1"))
                firstRow = y;
        }
        QCOMPARE(headings, 6 * lh);
        QCOMPARE(firstRow, 7 * lh);
    }

    // On the page the rule at the top of the first row's line touches no
    // letter: its ink lies below the headings' ink and above the row's.
    void viewerReportsRuleCrossesNoText()
    {
        const QString log = platform::besideProgram(QStringLiteral("EventLog.txt"));
        QFile::remove(log);
        data::gOptions().setLoggingMode(1);
        data::gOptions().setControlFunction(QStringLiteral("P"));
        // Tall letters and digits in every column of the first row.
        for (int i = 0; i < 3; ++i)
            PrintActionBody(QStringLiteral("Pdk-%1").arg(i), log, QStringLiteral("OK"));
        frmDataList w;
        showLog(w, log, QStringLiteral("ACTION"), QStringLiteral("P"));
        QCOMPARE(w.rows().size(), 3);
        const QString pdf = test::tempRoot() + QStringLiteral("/viewer-rule.pdf");
        QFile::remove(pdf);
        views::setPrinterChooser([&](const QString& font) {
            auto printer = std::make_unique<views::QtPrinter>(pdf);
            // The chooser applies the font the viewer offers, so the measured letters have the
            // same shapes as in a real report.
            views::useFontWhenOffered(*printer, font);
            return printer;
        });
        w.cmdPrint_Click();

        // The boxes of the headings' and the first row's words, in points.
        double headingTop = 1e9, headingBottom = -1, rowTop = 1e9, rowBottom = -1;
        for (const Word& word : words(pdf, true)) {
            if (word.text == QLatin1String("Function") || word.text == QLatin1String("Command")) {
                headingTop = std::min(headingTop, word.yMin);
                headingBottom = std::max(headingBottom, word.yMax);
            } else if (word.text == QLatin1String("Pdk-0")) {
                rowTop = std::min(rowTop, word.yMin);
                rowBottom = std::max(rowBottom, word.yMax);
            }
        }
        // Both word groups must have been found; otherwise the bands scanned below would be
        // meaningless.
        QVERIFY(headingBottom > 0 && rowTop < 1e9);
        // At 288 dpi one point is four pixels; for example, a word top at 100 points is pixel row
        // 400.
        constexpr int dpi = 288;
        const QImage page = firstPagePicture(pdf, dpi);
        QVERIFY(!page.isNull());
        // A pixel row's dark runs: the rule's are long, a letter's short.
        auto longestRun = [&](int y, int below) {
            // Dark means grey below 160. The first value returned is the longest dark run,
            // including one that reaches the right edge. The second is set when a dark run shorter
            // than `below` ends at a light pixel.
            int run = 0, longest = 0, shortSeen = 0;
            for (int x = 0; x < page.width(); ++x) {
                if (qGray(page.pixel(x, y)) < 160) {
                    ++run;
                } else {
                    if (run > 0 && run < below)
                        shortSeen = 1;
                    longest = std::max(longest, run);
                    run = 0;
                }
            }
            return std::make_pair(std::max(longest, run), shortSeen);
        };
        // At 288 dpi a quarter inch is 72 pixels.
        const int letterWide = dpi / 4;   // a quarter of an inch: wider than any letter at 10 points
        int first = -1, last = -1;
        // Rows from the headings' top to the first row's bottom whose longest run covers a third
        // of the page width are taken as the rule. first and last are its top and bottom pixel
        // rows.
        for (int y = int(headingTop * dpi / 72.0); y < std::min(page.height(), int(rowBottom * dpi / 72.0) + 1); ++y)
            if (longestRun(y, letterWide).first >= page.width() / 3) {
                if (first < 0)
                    first = y;
                last = y;
            }
        QVERIFY2(first >= 0, "no rule under the headings");
        // The rows of a band of the page (in points) that hold letters.
        auto inkRows = [&](double fromPt, double toPt) {
            int top = -1, bottom = -1;
            // Within the band, rows holding at least one short dark run are taken as letter ink.
            // The band is clamped to the picture.
            for (int y = std::max(0, int(fromPt * dpi / 72.0)); y < std::min(page.height(), int(toPt * dpi / 72.0) + 1); ++y)
                if (longestRun(y, letterWide).second) {
                    if (top < 0)
                        top = y;
                    bottom = y;
                }
            return std::make_pair(top, bottom);
        };
        const auto [hTop, hBottom] = inkRows(headingTop, headingBottom);
        const auto [rTop, rBottom] = inkRows(rowTop, rowBottom);
        QVERIFY(hTop >= 0 && rTop >= 0);
        // The headings' ink must end above the rule's first row, and the rule's last row must lie
        // above the first row's ink.
        QVERIFY2(hBottom < first && last < rTop,
                 qPrintable(QStringLiteral("the headings' letters end at pixel row %1, the rule takes rows %2 to %3, the first "
                                           "row's letters begin at row %4 (%5 dpi)")
                                .arg(hBottom)
                                .arg(first)
                                .arg(last)
                                .arg(rTop)
                                .arg(dpi)));
    }

    // The viewer offers Clear, Print and Close; Print asks nothing before
    // the printer choice, however long the report, and prints every row.
    void printAsksNothingAndPrintsEveryRow()
    {
        QStringList buttons;
        frmDataList w;
        // The push buttons are listed in the order findChildren returns them.
        for (QPushButton* b : w.findChildren<QPushButton*>())
            buttons << b->text();
        QCOMPARE(buttons, (QStringList{"&Clear", "&Print", "Cl&ose"}));

        // 10001 rows are written straight into the log as quoted, CRLF-ended fields after three
        // header lines. The numbers are padded to five digits, so pc-10001 is the last row.
        const qint64 rows = 10001;
        const QString log = platform::besideProgram(QStringLiteral("EventLog.txt"));
        QByteArray text = "Action Log\r\nDate\r\n-----\r\n";
        for (qint64 i = 1; i <= rows; ++i)
            text += QStringLiteral("\"26-03-15 13:04:05\",\"Ping\",\"OK\",\"pc-%1\",\"\"\r\n").arg(i, 5, 10, QLatin1Char('0')).toLatin1();
        test::writeBytes(log, text);
        showLog(w, log, QStringLiteral("ACTION"), QStringLiteral("P"));
        // The viewer may still be loading when showLog returns. The test waits up to a minute for
        // every row and for busy() to clear before printing.
        QTRY_COMPARE_WITH_TIMEOUT(w.rowCount(), rows, 60000);
        QTRY_VERIFY_WITH_TIMEOUT(!w.busy(), 60000);

        test::RecordingPresenter boxes;
        const QString pdf = test::tempRoot() + QStringLiteral("/long.pdf");
        QFile::remove(pdf);
        int chosen = 0;
        views::setPrinterChooser([&](const QString&) {
            ++chosen;
            return std::make_unique<views::QtPrinter>(pdf);
        });
        QTest::mouseClick(w.cmdPrint, Qt::LeftButton);
        // No message box may appear, and the chooser must be asked exactly once.
        QCOMPARE(boxes.shown.size(), 0);
        QCOMPARE(chosen, 1);
        QProcess info;
        // pdfinfo's "Pages:" line gives the last page number. Only that page is extracted, and it
        // must hold the last row and the end mark.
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
        QVERIFY2(page.contains(QStringLiteral("pc-10001")) && page.contains(QStringLiteral("<End of Report>")), qPrintable(page));
    }

    void cancelledOrFailingPrinterPrintsNothing()
    {
        frmDataList w;
        w.sLogType = QStringLiteral("ACTION");
        test::TraceCapture trace;
        bool asked = false;
        views::setPrinterChooser([&](const QString&) {
            asked = true;
            // An empty printer from the chooser counts as a cancel: no "Couldn't print" line may
            // be traced.
            return std::unique_ptr<views::QtPrinter>();
        });
        w.cmdPrint_Click();
        QVERIFY(asked);
        QVERIFY(!trace.contains(QStringLiteral("Couldn't print")));
        // A printer that cannot start its document: the report is abandoned.
        const QString pdf = QStringLiteral("/no/such/folder/report.pdf");
        views::setPrinterChooser([&](const QString&) { return std::make_unique<views::QtPrinter>(pdf); });
        w.cmdPrint_Click();
        // A printer that can't start its document must leave exactly this trace line and no PDF at
        // the path.
        QVERIFY2(trace.lines().contains(
                     QStringLiteral("Couldn't print Summary document. Err:482 desc:Printer error: the printer cannot start a document")),
                 qPrintable(trace.text()));
        QVERIFY(!QFile::exists(pdf));
    }
};

// Runs the test class under a WindowApplication instance, since the viewer tests create widgets
// and click buttons.
int main(int argc, char** argv) { return rln::test::runTests<TestPrintedLogs, WindowApplication>(argc, argv); }
#include "tst_printedlogs.moc"
