// The log viewer over a large synchronisation log: the window goes on
// answering while it reads, shows every row in the order asked, sorts by a
// heading with equal cells kept in the order shown, reads the lines added
// since into that order, clears the log, and takes a fraction of the file's
// size in memory at its peak. An optimised build reads a hundred megabytes
// (some 1.8 million rows); a sanitized or unoptimised one, which reads and
// sorts some thirty times slower, a tenth of that (RLN_LARGELOG_ROWS), so
// that it fits its time on two busy cores; rln_bench_logviewer measures the
// hundred megabytes in the Release build.
#include "bench/procstatus.h"
#include "data/globals.h"
#include "data/prompt.h"
#include "data/settingsstore.h"
#include "platform/folders.h"
#include "support/recorders.h"
#include "support/testmain.h"
#include "views/datalist.h"
#include "views/loglistview.h"
#include "views/windowapplication.h"

#include <QApplication>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QTest>
#include <QTimer>
#include <cstdio>

using namespace rln;

namespace {

#ifndef RLN_LARGELOG_ROWS
#define RLN_LARGELOG_ROWS 1850000 // some 100 MB at 55 bytes a line
#endif
constexpr qint64 kRows = RLN_LARGELOG_ROWS;
constexpr qint64 kLineBytes = 55;
constexpr int kClients = 997;

// The cells of row i as the log below holds them: one second after another
// from 1 January, the clients in turn.
QStringList expectedRow(qint64 i)
{
    const qint64 s = i;
    const QString time = QString::asprintf("26-01-%02d %02d:%02d:%02d", int(s / 86400) + 1, int(s / 3600 % 24),
                                           int(s / 60 % 60), int(s % 60));
    const int hundredths = int(i % 2000) - 1000;
    const QString diff = QString::asprintf("%s%d.%02d", hundredths < 0 ? "-" : "", std::abs(hundredths) / 100,
                                           std::abs(hundredths) % 100);
    return {time, diff, QStringLiteral("0.0"), QStringLiteral("0"), QString::asprintf("pc-%03d", int(i % kClients))};
}

bool writeLog(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    QByteArray chunk = "Synchronization Log          1/1/2026 12:00:00 AM\r\n"
                       "Date     Time      Difference Accuracy  Status Server\r\n"
                       "-----    ----      ---------- --------  ------ ------\r\n";
    // Written as expectedRow() gives the cells, without a text made for each.
    char line[96], diff[16];
    for (qint64 i = 0; i < kRows; ++i) {
        const int hundredths = int(i % 2000) - 1000;
        std::snprintf(diff, sizeof diff, "%s%d.%02d", hundredths < 0 ? "-" : "", std::abs(hundredths) / 100,
                      std::abs(hundredths) % 100);
        const int n = std::snprintf(line, sizeof line, "26-01-%02d %02d:%02d:%02d  %-11s%-10s %-6spc-%03d\r\n",
                                    int(i / 86400) + 1, int(i / 3600 % 24), int(i / 60 % 60), int(i % 60), diff, "0.0",
                                    "0", int(i % kClients));
        chunk.append(line, n);
        if (chunk.size() > (1 << 20)) {
            if (f.write(chunk) != chunk.size())
                return false;
            chunk.clear();
        }
    }
    return f.write(chunk) == chunk.size();
}

} // namespace

class TestLargeLog : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        test::resetState();
        data::gProgramTitle = QStringLiteral("Rallion");
        QFile::remove(settingsFilePath(QStringLiteral("Rallion")));
    }
    void cleanup() { test::resetState(); }

    void largeLogIsShownSortedAndCleared()
    {
        const QString log = platform::besideProgram(QStringLiteral("logfile.txt"));
        QVERIFY(writeLog(log));
        const qint64 size = QFileInfo(log).size();
        QVERIFY(size > kRows * kLineBytes);

        // From here on the process's peak is the viewer's.
        const qint64 before = bench::statusKb("VmRSS");
        QFile refs(QStringLiteral("/proc/self/clear_refs"));
        const bool peakReset = refs.open(QIODevice::WriteOnly) && refs.write("5") == 1;
        refs.close();

        test::RecordingPresenter boxes;
        frmDataList w;
        w.resize(800, 500);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        w.sDataFileName = log;
        w.sLogType = QStringLiteral("SYNC");
        w.sFuncCode = QStringLiteral("T");
        // Events run while it reads: one posted now comes before the end.
        bool answeredWhileReading = false;
        QString progress;
        QTimer::singleShot(0, &w, [&] {
            answeredWhileReading = w.busy();
            progress = w.lblReading->text();
        });
        w.redraw();
        QTRY_VERIFY_WITH_TIMEOUT(!w.busy(), 240000);
        QVERIFY(answeredWhileReading);
        QVERIFY2(progress.startsWith(QStringLiteral("Reading the log")), qPrintable(progress));
        QVERIFY(w.lblReading->isHidden());
        QCOMPARE(boxes.shown.size(), 0);

        // Every row, by the first column upwards (the stored sort).
        QCOMPARE(w.rowCount(), kRows);
        QCOMPARE(w.windowTitle(), QStringLiteral("Synchronization Log"));
        for (qint64 i : {qint64(0), qint64(1), kRows / 2, kRows - 1}) {
            QStringList expected = expectedRow(i);
            QCOMPARE(w.row(i), expected);
        }
        // The list shows the rows it is scrolled to.
        w.ListView1->setFocus();
        QTest::keyClick(w.ListView1, Qt::Key_End);
        QCOMPARE(w.ListView1->currentRow(), kRows - 1);
        QVERIFY(w.ListView1->topRow() > kRows - 100);

        // The first click on "Client" sorts it downwards; rows of one client
        // stay in the order they were shown (by time).
        w.ListView1->header()->sectionClicked(4);
        QTRY_VERIFY_WITH_TIMEOUT(!w.busy(), 240000);
        QCOMPARE(w.sortKey(), 4);
        QCOMPARE(w.sortOrder(), 1);
        QCOMPARE(w.rowCount(), kRows);
        QCOMPARE(w.row(0), expectedRow(kClients - 1));
        QCOMPARE(w.row(1), expectedRow(2 * kClients - 1));
        const qint64 lastOfFirstClient = (kRows - 1) / kClients * kClients;
        QCOMPARE(w.row(kRows - 1), expectedRow(lastOfFirstClient));

        // Lines the engine adds meanwhile: the next reading sorts them in,
        // after the rows of their client that came before them.
        QFile more(log);
        QVERIFY(more.open(QIODevice::Append));
        for (qint64 i = kRows; i < kRows + 2; ++i) {
            const QStringList r = expectedRow(i);
            more.write(QString::asprintf("%s  %-11s%-10s %-6s%s\r\n", qPrintable(r[0]), qPrintable(r[1]), qPrintable(r[2]),
                                         qPrintable(r[3]), qPrintable(r[4]))
                           .toLatin1());
        }
        more.close();
        w.redraw();
        QTRY_VERIFY_WITH_TIMEOUT(!w.busy(), 240000);
        QCOMPARE(w.rowCount(), kRows + 2);
        for (qint64 i = kRows; i < kRows + 2; ++i) {
            // Its place: after every row of a later client and of its own.
            const int client = int(i % kClients);
            qint64 place = 0;
            for (int c = client; c < kClients; ++c)
                place += (kRows + 2 - c + kClients - 1) / kClients;
            QCOMPARE(w.row(place - 1), expectedRow(i));
        }

        // Its memory: a fraction of the file's size, nothing like a row
        // object for each line.
        const qint64 peak = peakReset ? bench::statusKb("VmHWM") : bench::statusKb("VmRSS");
        QVERIFY2((peak - before) * 1024 < 300'000'000,
                 qPrintable(QStringLiteral("%1 MB more at the peak").arg((peak - before) / 1024)));

        // Clear keeps the log as .old and empties the list.
        boxes.answers << mb::OK;
        QTest::mouseClick(w.cmdClear, Qt::LeftButton);
        QCOMPARE(w.rowCount(), 0);
        QVERIFY(!QFile::exists(log));
        QVERIFY(QFileInfo(log + QStringLiteral(".old")).size() > size);
        QFile::remove(log + QStringLiteral(".old"));
    }
};

int main(int argc, char** argv) { return rln::test::runTests<TestLargeLog, WindowApplication>(argc, argv); }
#include "tst_largelog.moc"
