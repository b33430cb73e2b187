// The log viewer: the action and synchronisation logs read into columns,
// sorted by the headings clicked, cleared with a ".old" copy kept, and read
// again at each activation without an error box that comes back on its own.
#include "data/globals.h"
#include "data/localeprofile.h"
#include "data/logs.h"
#include "data/options.h"
#include "data/settingsstore.h"
#include "platform/clock.h"
#include "platform/folders.h"
#include "support/columnfit.h"
#include "support/fileutil.h"
#include "support/recorders.h"
#include "support/testmain.h"
#include "views/datalist.h"

#include <QApplication>
#include <QFile>
#include <QHeaderView>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QTest>
#include "views/loglistview.h"
#include "views/windowapplication.h"
#include <ctime>
#include <functional>

using namespace rln;

namespace {

// Path of the synchronisation log beside the program; init() points the options at it and removes
// it and its ".old" copy before each test.
QString syncLog() { return platform::besideProgram(QStringLiteral("logfile.txt")); }
// Path of the action log beside the program, set and removed by init() in the same way as the
// synchronisation log.
QString actionLog() { return platform::besideProgram(QStringLiteral("EventLog.txt")); }

// Three CRLF-ended lines: title, headings and dashes. A log the viewer creates itself holds
// exactly three such line ends, as missingLogIsCreatedWithItsHeader checks.
const QByteArray kSyncHeader = "Synchronization Log          Created: 3/15/2026 1:04:05 PM\r\n"
                               "Date     Time      Difference Accuracy  Status Server\r\n"
                               "-----    ----      ---------- --------  ------ ------\r\n";
// The action log's three header lines; its records follow as five quoted, comma-separated fields.
const QByteArray kActionHeader = "Action Log                   Created: 3/15/2026 1:04:05 PM\r\n"
                                 "Date     Time      Action         Result Client            Arguments\r\n"
                                 "-----    ----      -----          ------ ------            ---------\r\n";

using Rows = QList<QStringList>;

// The first heading or cell of the viewer's list that its column cuts.
QString cutCell(const frmDataList& w)
{
    // Hands firstCutCell a getter by row index, so it can reach any row's cells; an empty result
    // means no heading or cell is cut. The lambda holds w by reference, so w must outlive the
    // call.
    return test::firstCutCell(*w.ListView1, w.rowCount(), [&w](qint64 r) { return w.row(r); });
}

// Points the viewer at a log, of the type and for the function given, and
// reads it.
void readLog(frmDataList& w, const QString& file, const QString& logType, const QString& function)
{
    // All three fields are set before redraw(), which reads them: the file, the log type that
    // picks the parser, and the function code that picks the columns.
    w.sDataFileName = file;
    w.sLogType = logType;
    w.sFuncCode = function;
    w.redraw();
}

// A presenter whose boxes, once closed, hand the activation back to the
// window they covered, as closing a box does.
class ReactivatingPresenter : public test::RecordingPresenter {
public:
    // Run after each box while fewer than five are recorded.
    std::function<void()> afterBox;
    int show(const MessageRequest& r) override
    {
        const int answer = test::RecordingPresenter::show(r);
        // The cap of five ends the loop if each reactivation raises the box again; without it such
        // a viewer would recurse without end instead of failing on the box count.
        if (afterBox && shown.size() < 5)
            afterBox();
        return answer;
    }
};

} // namespace

// Lets QTest::addColumn<Rows> and QFETCH carry a whole table of expected rows.
Q_DECLARE_METATYPE(Rows)

class TestLogViewer : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // The C library's time functions then use UTC, the same zone as the virtual clock set in
        // init().
        qputenv("TZ", "UTC");
        tzset();
    }

    void init()
    {
        test::resetState();
        data::gProgramTitle = QStringLiteral("Rallion");
        // Switches to a virtual clock, so the time below is what the program reads, not the
        // machine's.
        platform::clock::setVirtualTime(true);
        // 13:04:05 on 15 March 2026, the moment written in the headers ("3/15/2026 1:04:05 PM")
        // and in the sample rows ("26-03-15 13:04:05").
        QVERIFY(platform::clock::setUtc(QDateTime(QDate(2026, 3, 15), QTime(13, 4, 5), Qt::UTC)));
        platform::setUserLocaleForTest(QLocale(QStringLiteral("en_US")));
        // Reset after the locale changes, so the profile is rebuilt from en_US.
        LocaleProfile::reset();
        // The rows' time format; "26-03-15 13:04:05" reads as yy=26, mm=03, dd=15, hh=13, nn=04,
        // ss=05, so nn holds the minutes.
        data::gLogDateFmt = QStringLiteral("yy-mm-dd hh:nn:ss");
        COptions& o = data::gOptions();
        o.setLoggingFileName(syncLog());
        o.setLoggingActionFile(actionLog());
        // Removing both logs and both ".old" copies lets the tests check that a file was created,
        // moved or left alone.
        for (const QString& f : {syncLog(), actionLog(), syncLog() + QStringLiteral(".old"), actionLog() + QStringLiteral(".old")})
            QFile::remove(f);
        // Removes stored settings, including the saved sort key and order, so a sort stored by one
        // test does not reach the next.
        QFile::remove(settingsFilePath(QStringLiteral("Rallion")));
    }

    void cleanup() { test::resetState(); }

    void readsTheLogIntoColumns_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("logType");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<Rows>("rows");
        // The cells of the standard one-line record, shared by the first two rows.
        const QStringList a{QStringLiteral("26-03-15 13:04:05"), QStringLiteral("12.50"), QStringLiteral("1.5"),
                            QStringLiteral("0"), QStringLiteral("pc-1")};
        QTest::newRow("sync") << kSyncHeader + "26-03-15 13:04:05  12.50      1.5        0     pc-1\r\n"
                              << "SYNC" << "Synchronization Log" << Rows{a};
        // Lines before the title line give no rows, and the two lines after the title take the
        // place of the headings and dashes, so neither becomes a row.
        QTest::newRow("lines before the header, two after it dropped")
            << QByteArray("26-03-15 09:00:00  1 2 3 early\r\n\r\nSynchronization Log\r\n26-03-15 10:00:00  9 9 9 dropped\r\n"
                          "anything\r\n26-03-15 13:04:05  12.50      1.5        0     pc-1\r\n")
            << "SYNC" << "Synchronization Log" << Rows{a};
        // Of the lines after the header, only the last yields a row; its missing Accuracy, Status
        // and Client cells come back as empty strings.
        QTest::newRow("blank start, one-character start, short line")
            << kSyncHeader + " 26-03-15 13:04:05  1 2 3 indented\r\nx 13:04:05 1 2 3 short\r\n\r\n26-03-15 14:00:00  -3\r\n"
            << "SYNC" << "Synchronization Log"
            << Rows{{QStringLiteral("26-03-15 14:00:00"), QStringLiteral("-3"), QString(), QString(), QString()}};
        // A second header right after the first is read as three rows (sorted
        // by the first column, as every reading is).
        QTest::newRow("second header") << kSyncHeader + kSyncHeader << "SYNC" << "Synchronization Log"
                                       << Rows{{QStringLiteral("----- ----"), QStringLiteral("----------"),
                                                QStringLiteral("--------"), QStringLiteral("------"), QStringLiteral("------")},
                                               {QStringLiteral("Date Time"), QStringLiteral("Difference"),
                                                QStringLiteral("Accuracy"), QStringLiteral("Status"), QStringLiteral("Server")},
                                               {QStringLiteral("Synchronization Log"), QStringLiteral("Created:"),
                                                QStringLiteral("3/15/2026"), QStringLiteral("1:04:05"), QStringLiteral("PM")}};
        // The record with an empty date field gives no row, and each kept date cell ends in a
        // blank.
        QTest::newRow("action") << kActionHeader
                                       + "\"26-03-15 13:04:05\",\"Check time\",\"Timecheck OK\",\"127.0.0.2\",\"\"\r\n"
                                         "\"\",\"Ping\",\"X\",\"skipped\",\"\"\r\n"
                                         "\"26-03-15 13:05:00\",\"Ping\",\"Failed\",\"127.0.0.3\",\"-t 2\"\r\n"
                                << "ACTION" << "Action Log"
                                << Rows{{QStringLiteral("26-03-15 13:04:05 "), QStringLiteral("Check time"),
                                         QStringLiteral("Timecheck OK"), QStringLiteral("127.0.0.2"), QString()},
                                        {QStringLiteral("26-03-15 13:05:00 "), QStringLiteral("Ping"), QStringLiteral("Failed"),
                                         QStringLiteral("127.0.0.3"), QStringLiteral("-t 2")}};
        // Lines an engine wrote before the logs had one time format: the
        // general date form, too long for its column, with the record's other
        // columns on the next line; and one that fits the column with a blank in it.
        QTest::newRow("older lines in the general date form")
            << kSyncHeader + "12/15/2026 1:03:14 PM\r\n                   12.50      1.5        7     pc-1\r\n"
                             "15 Dec 2026 12:39:28\r\n\r\n                   -3         .0         7     pc-2\r\n"
                             "26-12-15 12:36:59  1          0.0        7     pc-3\r\n"
                             "3/15/26 1:04 PM    2          0.0        7     pc-4\r\n"
            << "SYNC" << "Synchronization Log"
            << Rows{{QStringLiteral("12/15/2026 1:03:14 PM"), QStringLiteral("12.50"), QStringLiteral("1.5"),
                     QStringLiteral("7"), QStringLiteral("pc-1")},
                    {QStringLiteral("15 Dec 2026 12:39:28"), QStringLiteral("-3"), QStringLiteral(".0"), QStringLiteral("7"),
                     QStringLiteral("pc-2")},
                    {QStringLiteral("26-12-15 12:36:59"), QStringLiteral("1"), QStringLiteral("0.0"), QStringLiteral("7"),
                     QStringLiteral("pc-3")},
                    {QStringLiteral("3/15/26 1:04 PM"), QStringLiteral("2"), QStringLiteral("0.0"), QStringLiteral("7"),
                     QStringLiteral("pc-4")}};
        // Without a title line nothing is read and the caption is "Data".
        QTest::newRow("no header") << QByteArray("26-03-15 13:04:05  12.50      1.5        0     pc-1\r\n") << "SYNC"
                                   << "Data" << Rows{};
    }

    void readsTheLogIntoColumns()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, logType);
        QFETCH(QString, caption);
        QFETCH(Rows, rows);
        const QString file = logType == QLatin1String("SYNC") ? syncLog() : actionLog();
        test::writeBytes(file, content);
        test::RecordingPresenter boxes;
        frmDataList w;
        // Function "T" for the synchronisation log and "H" for the action log.
        readLog(w, file, logType, logType == QLatin1String("SYNC") ? QStringLiteral("T") : QStringLiteral("H"));
        QCOMPARE(boxes.shown.size(), 0);
        // Compares the whole table, cells and order together.
        QCOMPARE(w.rows(), rows);
        QCOMPARE(w.windowTitle(), caption);
        // Reading changes nothing in the file.
        QCOMPARE(test::readBytes(file), content);
    }

    void columnsFollowTheFunction_data()
    {
        QTest::addColumn<QString>("function");
        QTest::addColumn<QStringList>("titles");
        QTest::addColumn<bool>("rightAligned");
        const QStringList sync{QStringLiteral("Date"), QStringLiteral("Difference"), QStringLiteral("Accuracy"),
                               QStringLiteral("Status"), QStringLiteral("Client")};
        const QStringList action{QStringLiteral("Date      Time"), QStringLiteral("Function"), QStringLiteral("Result"),
                                 QStringLiteral("Client"), QStringLiteral("Arguments")};
        // The same synchronisation log is read for every row of this table, so the headings follow
        // the function code alone, not the log's type.
        for (const char* f : {"T", "S", "F"})
            QTest::newRow(f) << f << sync << true;
        for (const char* f : {"H", "P", "C", "X", "-"})
            QTest::newRow(f) << f << action << false;
    }

    void columnsFollowTheFunction()
    {
        QFETCH(QString, function);
        QFETCH(QStringList, titles);
        QFETCH(bool, rightAligned);
        test::writeBytes(syncLog(), kSyncHeader + "26-03-15 13:04:05  12.50      1.5        0     pc-1\r\n");
        frmDataList w;
        w.resize(600, 300);
        // Shown and exposed first, so the column widths are measured against the real viewport.
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        readLog(w, syncLog(), QStringLiteral("SYNC"), function);
        QStringList shown;
        for (int i = 0; i < w.ListView1->columnCount(); ++i)
            shown << w.ListView1->headingText(i);
        QCOMPARE(shown, titles);
        const Qt::Alignment right = Qt::AlignRight | Qt::AlignVCenter;
        // The fifth column is right-aligned for the synchronisation functions only; the second
        // column never is.
        QCOMPARE(w.ListView1->cellAlignment(4) == right, rightAligned);
        QCOMPARE(w.ListView1->cellAlignment(1) == right, false);
        // The columns keep their share of the list's width.
        const int width = w.ListView1->viewport()->width();
        // The fifth column takes 20% of the viewport for the synchronisation headings and 25% for
        // the action headings, within a pixel. A 500-pixel viewport gives 100 or 125.
        QVERIFY(std::abs(w.ListView1->columnWidth(4) - width * (rightAligned ? 0.20 : 0.25)) <= 1.0);
        w.resize(900, 300);
        // Waits until the resize reaches the viewport, then checks that the share holds at the new
        // width.
        QTRY_VERIFY(w.ListView1->viewport()->width() > width);
        QVERIFY(std::abs(w.ListView1->columnWidth(4) - w.ListView1->viewport()->width() * (rightAligned ? 0.20 : 0.25)) <= 1.0);
    }

    // At the window's design size every heading and cell shows whole (the
    // shares of the width alone cut "Difference", "Accuracy" and "Status"),
    // after each reading, and the window asks for the width that shows them.
    void columnsFitTheirContents_data()
    {
        QTest::addColumn<QString>("function");
        QTest::addColumn<QByteArray>("content");
        // The second line's cells are longer than their column's share of the width, so the
        // columns must widen to fit them.
        QTest::newRow("synchronisation")
            << "T"
            << kSyncHeader + "26-03-15 13:04:05  12.50      1.5        0     pc-1\r\n"
                             "26-03-15 13:10:00  -1234.125  0.000125   17    a-long-client-name.example.test\r\n";
        // A long function name, client and argument test the same widening for the action columns.
        QTest::newRow("action") << "H"
                                << kActionHeader
                                       + "\"26-03-15 13:04:05\",\"Forced client timeset\",\"Timecheck OK\",\"127.0.0.2\",\"\"\r\n"
                                         "\"26-03-15 13:05:00\",\"Ping\",\"Failed\",\"a-long-client-name.example.test\",\"-t 2 -w 500\"\r\n";
    }
    void columnsFitTheirContents()
    {
        QFETCH(QString, function);
        QFETCH(QByteArray, content);
        const QString file = function == QLatin1String("T") ? syncLog() : actionLog();
        test::writeBytes(file, content);
        test::RecordingPresenter boxes;
        frmDataList w;
        // Not resized, so the window keeps its design size.
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        readLog(w, file, function == QLatin1String("T") ? QStringLiteral("SYNC") : QStringLiteral("ACTION"), function);
        QCOMPARE(w.rows().size(), 2);
        // The failure message prints the cut text.
        QVERIFY2(cutCell(w).isEmpty(), qPrintable(cutCell(w)));
        // The window's size hint must be wider than the columns' total, so that a layout gives it
        // room to show them whole.
        QVERIFY(w.sizeHint().width() > test::columnsWidth(*w.ListView1));

        // A longer line read at the next activation shows whole too.
        test::writeBytes(file, content
                                   + (function == QLatin1String("T")
                                          ? QByteArray("26-03-15 13:20:00  0.5  0.25  0  "
                                                       "a-client-name-longer-than-any-other.example.test\r\n")
                                          : QByteArray("\"26-03-15 13:20:00\",\"Ping\",\"OK\",\"x\",\"an argument "
                                                       "longer than any other argument here\"\r\n")));
        // An activation reads the file again and must fit the longer line just added.
        w.Form_Activate();
        QCOMPARE(w.rows().size(), 3);
        QVERIFY2(cutCell(w).isEmpty(), qPrintable(cutCell(w)));
    }

    void missingLogIsCreatedWithItsHeader_data()
    {
        QTest::addColumn<QString>("logType");
        QTest::addColumn<QByteArray>("firstLine");
        QTest::newRow("action") << "ACTION" << QByteArray("Action Log");
        QTest::newRow("sync") << "SYNC" << QByteArray("Synchronization Log");
    }

    void missingLogIsCreatedWithItsHeader()
    {
        QFETCH(QString, logType);
        QFETCH(QByteArray, firstLine);
        // A log other than either configured one, so the check below can show that only this path
        // is written.
        const QString file = platform::besideProgram(QStringLiteral("new.txt"));
        QFile::remove(file);
        test::RecordingPresenter boxes;
        frmDataList w;
        // Function "H" for both types; the header written follows the log type.
        readLog(w, file, logType, QStringLiteral("H"));
        QCOMPARE(boxes.shown.size(), 0);
        const QByteArray bytes = test::readBytes(file);
        QVERIFY2(bytes.startsWith(firstLine), bytes.constData());
        // The created file holds its three header lines and nothing more.
        QCOMPARE(bytes.count("\r\n"), 3);
        QVERIFY(w.rows().isEmpty());
        // The caption is the created log's title line.
        QCOMPARE(w.windowTitle(), QString::fromLatin1(firstLine));
        // Neither of the configured logs was touched.
        QVERIFY(!QFile::exists(syncLog()));
        QVERIFY(!QFile::exists(actionLog()));
    }

    // An unknown log type creates nothing; the failed reading shows its box
    // and writes no header into any log.
    void failedReadingWritesNoHeader()
    {
        test::writeBytes(syncLog(), kSyncHeader + "26-03-15 13:04:05  12.50      1.5        0     pc-1\r\n");
        const QByteArray before = test::readBytes(syncLog());
        // Set before the reading whose trace must contain the unknown-type line.
        data::gOptions().setLoggingMode(1);
        test::RecordingPresenter boxes;
        test::TraceCapture trace;
        const QString missing = platform::besideProgram(QStringLiteral("missing.txt"));
        frmDataList w;
        // An unknown type with a missing file: a trace line and one error box, and no file
        // created.
        readLog(w, missing, QStringLiteral("unknown"), QStringLiteral("-"));
        QVERIFY(trace.lines().contains(QStringLiteral("Unknown Log type")));
        QCOMPARE(boxes.shown.size(), 1);
        // The box text is the fixed prefix, the path, then " Error: " and the error's own text.
        QVERIFY2(boxes.shown[0].text.startsWith(QStringLiteral("Error in selecting this file,\r\n") + missing
                                                + QStringLiteral(" Error: ")),
                 qPrintable(boxes.shown[0].text));
        QVERIFY(w.rows().isEmpty());
        QVERIFY(!QFile::exists(missing));
        // No file name at all (the function "-" before any log was shown).
        w.sDataFileName.clear();
        w.redraw();
        QCOMPARE(boxes.shown.size(), 2);
        QVERIFY(boxes.shown[1].text.startsWith(QStringLiteral("Error in selecting this file,\r\n Error: ")));
        // The synchronisation log keeps its exact bytes after both failed readings.
        QCOMPARE(test::readBytes(syncLog()), before);
        QVERIFY(!QFile::exists(actionLog()));
    }

    void unreadableActionRecordEndsTheReading()
    {
        // The second record has four fields, so reading it runs past the end of the file's input.
        test::writeBytes(actionLog(), kActionHeader + "\"26-03-15 13:04:05\",\"Ping\",\"OK\",\"a\",\"\"\r\n"
                                               "\"26-03-15 13:04:06\",\"Ping\",\"OK\",\"b\"\r\n"
                                               "\"26-03-15 13:04:07\",\"Ping\",\"OK\",\"c\",\"\"\r\n");
        test::RecordingPresenter boxes;
        frmDataList w;
        readLog(w, actionLog(), QStringLiteral("ACTION"), QStringLiteral("P"));
        QCOMPARE(boxes.shown.size(), 1);
        // Error 62 with its text; the third record is never read.
        QCOMPARE(boxes.shown[0].text, QStringLiteral("Error in selecting this file,\r\n") + actionLog()
                                          + QStringLiteral(" Error: 62\r\nInput past end of file"));
        // The rows read before the error stay.
        QCOMPARE(w.rows().size(), 1);
        // Column 3 holds the client of the one record read.
        QCOMPARE(w.rows()[0][3], QStringLiteral("a"));
    }

    void headingClicksReverseTheOrderAndAreKept()
    {
        // Clients "b", "C" and "a", given out of order in every column.
        test::writeBytes(syncLog(), kSyncHeader + "26-03-15 13:00:00  3          0.5        0     b\r\n"
                                           "26-03-15 12:00:00  1          2.5        0     C\r\n"
                                           "26-03-15 14:00:00  2          1.5        0     a\r\n");
        auto open = [] {
            auto w = std::make_unique<frmDataList>();
            readLog(*w, syncLog(), QStringLiteral("SYNC"), QStringLiteral("S"));
            return w;
        };
        auto column = [](const frmDataList& w, int c) {
            QStringList out;
            for (const QStringList& r : w.rows())
                out << r[c];
            return out;
        };
        auto w = open();
        // The default: the first column, ascending.
        QCOMPARE(column(*w, 0), (QStringList{"26-03-15 12:00:00", "26-03-15 13:00:00", "26-03-15 14:00:00"}));
        // The first click reverses the list's ascending order.
        w->ListView1->header()->sectionClicked(4);
        // Descending regardless of case: c > b > a. A case-sensitive order would put "C" (0x43)
        // below both lowercase letters.
        QCOMPARE(column(*w, 4), (QStringList{"C", "b", "a"}));
        // Order 1 is descending.
        QCOMPARE(w->sortOrder(), 1);
        // Another heading reverses the order again.
        w->ListView1->header()->sectionClicked(2);
        // A new heading flips the order back to ascending.
        QCOMPARE(column(*w, 2), (QStringList{"0.5", "1.5", "2.5"}));
        // The same heading again flips it to descending.
        w->ListView1->header()->sectionClicked(2);
        QCOMPARE(column(*w, 2), (QStringList{"2.5", "1.5", "0.5"}));
        // A new reading keeps the order.
        w->redraw();
        // redraw() rereads the file but keeps the key and order.
        QCOMPARE(column(*w, 2), (QStringList{"2.5", "1.5", "0.5"}));
        // Closing keeps it for the next window.
        w->close();
        QCOMPARE(GetSetting(QStringLiteral("Rallion"), QStringLiteral("Settings"), QStringLiteral("frmDataListSortKey"), QString()),
                 QStringLiteral("2"));
        QCOMPARE(GetSetting(QStringLiteral("Rallion"), QStringLiteral("Settings"), QStringLiteral("frmDataListSortOrder"), QString()),
                 QStringLiteral("1"));
        // A new window reads them back, and its first reading uses them.
        w = open();
        QCOMPARE(w->sortKey(), 2);
        QCOMPARE(column(*w, 2), (QStringList{"2.5", "1.5", "0.5"}));
    }

    void clearKeepsAnOldCopyOfTheShownLogOnly_data()
    {
        QTest::addColumn<QString>("logType");
        QTest::addColumn<int>("answer");
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("cleared");
        QTest::newRow("action") << "ACTION" << int(mb::OK)
                                << "You are deleting all the action records from the log file." << true;
        QTest::newRow("sync") << "SYNC" << int(mb::OK)
                              << "You are deleting all the synchronization records from the log file." << true;
        QTest::newRow("cancelled") << "SYNC" << int(mb::Cancel)
                                   << "You are deleting all the synchronization records from the log file." << false;
        // An unknown type asks nothing and clears nothing.
        QTest::newRow("unknown type") << "unknown" << int(mb::OK) << QString() << false;
    }

    void clearKeepsAnOldCopyOfTheShownLogOnly()
    {
        QFETCH(QString, logType);
        QFETCH(int, answer);
        QFETCH(QString, message);
        QFETCH(bool, cleared);
        const QByteArray sync = kSyncHeader + "26-03-15 13:04:05  12.50      1.5        0     pc-1\r\n";
        const QByteArray action = kActionHeader + "\"26-03-15 13:04:05\",\"Ping\",\"OK\",\"a\",\"\"\r\n";
        test::writeBytes(syncLog(), sync);
        test::writeBytes(actionLog(), action);
        // An older copy is replaced.
        test::writeBytes(syncLog() + QStringLiteral(".old"), "older");
        // Any type other than ACTION, the unknown one included, is shown with the synchronisation
        // log.
        const bool showsSync = logType != QLatin1String("ACTION");
        const QString shown = showsSync ? syncLog() : actionLog();
        const QString other = showsSync ? actionLog() : syncLog();
        const QByteArray shownBytes = showsSync ? sync : action;
        const QByteArray otherBytes = showsSync ? action : sync;

        test::RecordingPresenter boxes;
        // The answer given to the confirmation box.
        boxes.answers << answer;
        frmDataList w;
        readLog(w, shown, logType, showsSync ? QStringLiteral("T") : QStringLiteral("H"));
        QCOMPARE(w.rows().size(), 1);
        QTest::mouseClick(w.cmdClear, Qt::LeftButton);
        if (message.isEmpty()) {
            QCOMPARE(boxes.shown.size(), 0);
        } else {
            QCOMPARE(boxes.shown.size(), 1);
            QCOMPARE(boxes.shown[0].text, message);
            QCOMPARE(boxes.shown[0].title, QStringLiteral("Confirm Action"));
            QCOMPARE(boxes.shown[0].buttons(), mb::OKCancel);
        }
        // The log not shown is never touched, whatever the answer.
        QCOMPARE(test::readBytes(other), otherBytes);
        if (cleared) {
            // The shown log is renamed to ".old" with its original bytes, replacing "older", and
            // the list is emptied.
            QVERIFY(!QFile::exists(shown));
            QCOMPARE(test::readBytes(shown + QStringLiteral(".old")), shownBytes);
            QVERIFY(w.rows().isEmpty());
            // The next reading makes the log again, with its header only.
            w.redraw();
            QVERIFY(test::readBytes(shown).startsWith(showsSync ? "Synchronization Log" : "Action Log"));
            QCOMPARE(test::readBytes(shown).count("\r\n"), 3);
        } else {
            // Cancelled or unknown type: file and rows stay as they were.
            QCOMPARE(test::readBytes(shown), shownBytes);
            QCOMPARE(w.rows().size(), 1);
        }
    }

    // A log that grew since the last reading shows what a new reading of it
    // shows: its last row completed by the lines after it (the columns of a
    // long time, the rest of a line half written), the new rows sorted in,
    // equal cells in the file's order.
    void grownLogReadsAsAFreshReading()
    {
        // The last line is a long general-form time whose other columns have not been written yet.
        const QByteArray start = kSyncHeader + "26-03-15 13:00:00  3          0.5        0     b\r\n"
                                               "26-03-15 12:00:00  1          2.5        0     a\r\n"
                                               "12/15/2026 1:03:14 PM\r\n";
        test::writeBytes(syncLog(), start);
        frmDataList w;
        readLog(w, syncLog(), QStringLiteral("SYNC"), QStringLiteral("T"));
        // The incomplete record already counts as a row.
        QCOMPARE(w.rows().size(), 3);
        auto appendBytes = [](const QByteArray& bytes) {
            QFile f(syncLog());
            QVERIFY(f.open(QIODevice::Append));
            QCOMPARE(f.write(bytes), bytes.size());
        };
        // A new window sorted as w.
        auto freshRows = [&w] {
            SaveSetting(QStringLiteral("Rallion"), QStringLiteral("Settings"), QStringLiteral("frmDataListSortKey"),
                        QString::number(w.sortKey()));
            SaveSetting(QStringLiteral("Rallion"), QStringLiteral("Settings"), QStringLiteral("frmDataListSortOrder"),
                        QString::number(w.sortOrder()));
            frmDataList fresh;
            readLog(fresh, syncLog(), QStringLiteral("SYNC"), QStringLiteral("T"));
            return fresh.rows();
        };
        auto column = [&w](int c) {
            QStringList out;
            for (const QStringList& r : w.rows())
                out << r[c];
            return out;
        };

        // The columns of the long time, and a line half written.
        appendBytes("                   12.50      1.5        7     pc-1\r\n26-03-15 13:30:00  2");
        w.Form_Activate();
        QCOMPARE(w.rows(), freshRows());
        QCOMPARE(w.rows().size(), 4);
        // The completed row now carries its client.
        QVERIFY(column(4).contains(QStringLiteral("pc-1")));
        // The rest of it.
        appendBytes(".5        0.0        0     c\r\n");
        w.Form_Activate();
        QCOMPARE(w.rows(), freshRows());
        // The first column ascending: "12/15/2026…" (12.50), then 12:00 (1), 13:00 (3), and 13:30
        // (2.5).
        QCOMPARE(column(1), (QStringList{"12.50", "1", "3", "2.5"}));

        // Sorted by a heading (descending at the first click), then grown.
        w.ColumnClick(2);
        QCOMPARE(column(2), (QStringList{"2.5", "1.5", "0.5", "0.0"}));
        // d has Accuracy 1.5, the same as pc-1; e has 9.5 and goes first.
        appendBytes("26-03-15 11:00:00  7          1.5        0     d\r\n26-03-15 10:00:00  8          9.5        0     e\r\n");
        w.redraw();
        QCOMPARE(w.rows().size(), 6);
        QCOMPARE(w.rows(), freshRows());
        QCOMPARE(column(2), (QStringList{"9.5", "2.5", "1.5", "1.5", "0.5", "0.0"}));
        // Equal cells in the file's order: pc-1 before d.
        QCOMPARE(column(4).mid(2, 2), (QStringList{"pc-1", "d"}));
    }

    // Each activation reads the file again; a failing reading shows its box
    // once, however often the box's closing activates the window again.
    void activationReadsAgainAndShowsAFailureOnce()
    {
        test::writeBytes(actionLog(), kActionHeader + "\"26-03-15 13:04:05\",\"Ping\",\"OK\",\"a\",\"\"\r\n");
        // Two subwindows in an MDI area, so switching between them activates the viewer again.
        QMdiArea area;
        area.resize(700, 400);
        auto* w = new frmDataList;
        QMdiSubWindow* sub = area.addSubWindow(w);
        auto* other = area.addSubWindow(new QWidget);
        area.show();
        QVERIFY(QTest::qWaitForWindowExposed(&area));
        w->sDataFileName = actionLog();
        w->sLogType = QStringLiteral("ACTION");
        w->sFuncCode = QStringLiteral("P");
        // The viewer is made active before its first reading.
        area.setActiveSubWindow(sub);
        w->redraw();
        QCOMPARE(w->rows().size(), 1);
        // Switches to the other subwindow and back, so each call is one activation of the viewer.
        auto activate = [&] {
            area.setActiveSubWindow(other);
            area.setActiveSubWindow(sub);
        };

        // New rows appear at the next activation.
        QFile f(actionLog());
        QVERIFY(f.open(QIODevice::Append));
        f.write("\"26-03-15 13:05:00\",\"Ping\",\"OK\",\"b\",\"\"\r\n");
        f.close();
        // The appended record appears on activation without a redraw().
        activate();
        QCOMPARE(w->rows().size(), 2);

        // A log that cannot be read: the box, closing, activates the window again.
        ReactivatingPresenter boxes;
        // Each closed box activates the viewer again, as in the running program.
        boxes.afterBox = activate;
        // A file in a folder that does not exist, with an unknown type, cannot be read.
        w->sDataFileName = platform::besideProgram(QStringLiteral("no-such-folder/log.txt"));
        w->sLogType = QStringLiteral("unknown");
        activate();
        // One box, although its closing activated the window again.
        QCOMPARE(boxes.shown.size(), 1);
        activate();
        // Neither another activation nor a redraw() repeats the same failure.
        w->redraw();
        QCOMPARE(boxes.shown.size(), 1);
        // After a good reading the failure is news again.
        w->sDataFileName = actionLog();
        // A good reading in between…
        activate();
        QCOMPARE(w->rows().size(), 2);
        w->sDataFileName = platform::besideProgram(QStringLiteral("no-such-folder/log.txt"));
        activate();
        // …makes the next failure raise a box again.
        QCOMPARE(boxes.shown.size(), 2);
    }
};

// Runs the slots of TestLogViewer under a WindowApplication.
int main(int argc, char** argv) { return rln::test::runTests<TestLogViewer, WindowApplication>(argc, argv); }
#include "tst_logviewer.moc"
