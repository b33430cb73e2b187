// The log viewer over a large synchronisation log against a plain read of
// the same file: the time from the reading asked until the first rows are
// painted, a sort by the client column, and the reading of lines added
// since into that order; and the memory each side takes at its peak. Each
// side runs in a process of its own, on the console's own application
// object, so that its peak is its own; the rounds alternate and the
// medians are printed. The test tst_largelog reads a tenth of the default
// size in a sanitized build: this measures the whole (build it without
// sanitizers, -DCMAKE_BUILD_TYPE=Release).
//
//   rln_bench_logviewer [megabytes=100] [rounds=3] [folder for the log]
#include "bench/procstatus.h"
#include "console/consoleapplication.h"
#include "data/globals.h"
#include "views/datalist.h"
#include "views/loglistview.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHeaderView>
#include <QProcess>
#include <QTemporaryDir>
#include <QEventLoop>
#include <algorithm>
#include <cstdio>
#include <vector>

using namespace rln;

namespace {

// A synchronisation log of about the size asked: a line a client, a
// thousand clients checked every ten minutes.
bool writeLog(const QString& path, qint64 bytes)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    f.write("Synchronization Log          1/2/2026 3:04:05 AM\r\n"
            "Date     Time      Difference Accuracy  Status Server\r\n"
            "-----    ----      ---------- --------  ------ ------\r\n");
    QByteArray chunk;
    char line[96];
    qint64 written = 0;
    for (qint64 i = 0; written < bytes; ++i) {
        const qint64 second = (i / 1000) * 600 + (i % 1000) / 10;
        const int day = int(second / 86400) % 28 + 1, month = int(second / (86400 * 28)) % 12 + 1;
        const int n = std::snprintf(line, sizeof line, "26-%02d-%02d %02d:%02d:%02d  %-9s%-11s 0     client-%03d.example.test\r\n",
                                    month, day, int(second / 3600 % 24), int(second / 60 % 60), int(second % 60),
                                    QByteArray::number(double((i * 7919) % 2001 - 1000) / 100.0, 'f', 2).constData(),
                                    "0.0", int(i % 1000));
        chunk.append(line, n);
        if (chunk.size() >= (1 << 20)) {
            written += f.write(chunk);
            chunk.clear();
        }
    }
    f.write(chunk);
    return true;
}

// Until the reading or sort under way has been shown.
void waitIdle(frmDataList& w)
{
    while (w.busy()) {
        QEventLoop loop;
        QObject::connect(&w, &frmDataList::readingDone, &loop, &QEventLoop::quit);
        loop.exec();
    }
}

// One side, in this process: "plain" reads the file through, "viewer"
// shows it, sorts it by the client, and reads a thousand lines added to it
// (which it then cuts off again). Prints "ms sortMs addedMs peakKb baseKb".
int runSide(const QString& side, const QString& path)
{
    const qint64 base = bench::statusKb("VmRSS");
    QElapsedTimer t;
    qint64 shown = 0, sorted = 0, added = 0;
    if (side == QLatin1String("plain")) {
        t.start();
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly))
            return 2;
        QByteArray buffer(1 << 20, Qt::Uninitialized);
        qint64 lines = 0;
        for (qint64 n; (n = f.read(buffer.data(), buffer.size())) > 0;)
            lines += std::count(buffer.constData(), buffer.constData() + n, '\n');
        shown = t.elapsed();
        if (lines == 0)
            return 3;
    } else {
        data::gProgramTitle = QStringLiteral("RallionBench");
        frmDataList w;
        w.resize(900, 600);
        w.show();
        QCoreApplication::processEvents();
        t.start();
        w.sDataFileName = path;
        w.sLogType = QStringLiteral("SYNC");
        w.sFuncCode = QStringLiteral("T");
        w.redraw();
        waitIdle(w);
        w.ListView1->viewport()->repaint();
        shown = t.elapsed();
        t.restart();
        w.ColumnClick(4);
        waitIdle(w);
        w.ListView1->viewport()->repaint();
        sorted = t.elapsed();
        const qint64 rows = w.rowCount();
        if (rows == 0)
            return 3;
        // Lines the engine adds meanwhile, read into the order shown.
        const qint64 size = QFileInfo(path).size();
        {
            QFile f(path);
            if (!f.open(QIODevice::Append))
                return 2;
            QByteArray lines;
            char line[96];
            for (int i = 0; i < 1000; ++i)
                lines.append(line, std::snprintf(line, sizeof line,
                                                 "26-12-31 23:59:59  0.%02d     0.0        0     client-%03d.example.test\r\n",
                                                 i % 100, i));
            f.write(lines);
        }
        t.restart();
        w.redraw();
        waitIdle(w);
        w.ListView1->viewport()->repaint();
        added = t.elapsed();
        const bool grown = w.rowCount() == rows + 1000;
        QFile::resize(path, size);
        if (!grown)
            return 3;
    }
    std::printf("%lld %lld %lld %lld %lld\n", (long long)shown, (long long)sorted, (long long)added,
                (long long)bench::statusKb("VmHWM"), (long long)base);
    return 0;
}

struct Round {
    qint64 ms = 0, sortMs = 0, addedMs = 0, peakKb = 0, baseKb = 0;
};

bool runChild(const QString& side, const QString& path, Round& out)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (!env.contains(QStringLiteral("QT_QPA_PLATFORM")))
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // The settings the viewer keeps (its sort) go to a folder of the bench's own.
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), QFileInfo(path).absolutePath() + QStringLiteral("/config"));
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--side"), side, path});
    if (!p.waitForFinished(-1) || p.exitCode() != 0)
        return false;
    const QList<QByteArray> v = p.readAllStandardOutput().trimmed().split(' ');
    if (v.size() != 5)
        return false;
    out = {v[0].toLongLong(), v[1].toLongLong(), v[2].toLongLong(), v[3].toLongLong(), v[4].toLongLong()};
    return true;
}

qint64 median(std::vector<qint64> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 4 && qstrcmp(argv[1], "--side") == 0) {
        console::ConsoleApplication app(argc, argv);
        return runSide(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));
    }
    QCoreApplication app(argc, argv);
    const qint64 megabytes = argc > 1 ? QByteArray(argv[1]).toLongLong() : 100;
    const int rounds = argc > 2 ? QByteArray(argv[2]).toInt() : 3;
    QTemporaryDir temp(argc > 3 ? QString::fromLocal8Bit(argv[3]) + QStringLiteral("/rln-bench-XXXXXX") : QString());
    if (!temp.isValid() || megabytes <= 0 || rounds <= 0) {
        std::fprintf(stderr, "usage: rln_bench_logviewer [megabytes=100] [rounds=3] [folder]\n");
        return 1;
    }
    const QString path = temp.path() + QStringLiteral("/logfile.txt");
    QElapsedTimer t;
    t.start();
    if (!writeLog(path, megabytes << 20)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return 1;
    }
    std::printf("log: %lld MB, written in %lld ms\n", (long long)(QFileInfo(path).size() >> 20), (long long)t.elapsed());

    std::vector<qint64> plainMs, plainKb, viewerMs, sortMs, addedMs, viewerKb;
    for (int r = 0; r < rounds; ++r) {
        // Alternating, each side after the other has had the file's pages.
        for (const char* side : {"plain", "viewer"}) {
            Round out;
            if (!runChild(QString::fromLatin1(side), path, out)) {
                std::fprintf(stderr, "the %s side failed\n", side);
                return 1;
            }
            if (qstrcmp(side, "plain") == 0) {
                plainMs.push_back(out.ms);
                plainKb.push_back(out.peakKb - out.baseKb);
            } else {
                viewerMs.push_back(out.ms);
                sortMs.push_back(out.sortMs);
                addedMs.push_back(out.addedMs);
                viewerKb.push_back(out.peakKb - out.baseKb);
            }
        }
    }
    const qint64 pm = median(plainMs), vm = median(viewerMs);
    std::printf("plain read:            %6lld ms, %6lld MB more at the peak\n", (long long)pm,
                (long long)(median(plainKb) >> 10));
    std::printf("viewer, rows shown:    %6lld ms, %6lld MB more at the peak (%.1f times the plain read's time)\n",
                (long long)vm, (long long)(median(viewerKb) >> 10), pm > 0 ? double(vm) / double(pm) : 0.0);
    std::printf("viewer, sorted by the client: %lld ms more\n", (long long)median(sortMs));
    std::printf("viewer, 1,000 lines added and read into that order: %lld ms more\n", (long long)median(addedMs));
    if (megabytes == 100)
        std::printf("goal at 100 MB: rows shown in about a second, some 50 MB more at the peak\n");
    return 0;
}
