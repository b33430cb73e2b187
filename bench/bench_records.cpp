// Loads and saves client lists of 1,000 to 100,000 clients and builds the
// setting history from synchronisation logs of 10,000 to 1,000,000 lines,
// printing the times and the ratio between one size and the next (about 10
// when the cost grows linearly). Everything happens in a temporary folder.
//
//   rln_bench_records [--quick]
#include "data/clients.h"
#include "data/globals.h"
#include "data/history.h"
#include "data/options.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>
#include <functional>

using namespace rln;

namespace {

// Wall time of one call of f in milliseconds, taken from nanoseconds: 2,500,000 ns elapsed gives
// 2.5.
double timeMs(const std::function<void()>& f)
{
    QElapsedTimer t;
    t.start();
    f();
    return double(t.nsecsElapsed()) / 1e6;
}

void writeClientList(const QString& path, int n)
{
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    QByteArray buf;
    for (int i = 0; i < n; ++i) {
        buf += QByteArray::number(i % 32767 + 1) + ",1,0,\"host" + QByteArray::number(i).rightJustified(6, '0') + "\",\"10."
            + QByteArray::number((i >> 16) & 255) + '.' + QByteArray::number((i >> 8) & 255) + '.'
            + QByteArray::number(i & 255) + "\",\"00:0C:29:11:22:33\",\"bench client\",1.5,#2026-03-15 12:34:56#,1,"
              "#2026-03-15#\r\n";
        // The buffer is written out once it passes 1 MiB, so memory stays bounded at 100,000
        // clients. The last write sends whatever is left, possibly nothing.
        if (buf.size() > (1 << 20)) {
            f.write(buf);
            buf.clear();
        }
    }
    f.write(buf);
}

// Three header lines, then one line per i with its time taken from i. The day cycles 1 to 28 every
// 86400 lines, so i = 90061 gives day 2, 01:01:01. The client name cycles host0 to host9.
void writeSyncLog(const QString& path, int lines)
{
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    QByteArray buf = "Synchronization Log          3/15/2026 1:04:05 PM\r\n"
                     "Date     Time      Difference Accuracy  Status Server\r\n"
                     "-----    ----      ---------- --------  ------ ------\r\n";
    for (int i = 0; i < lines; ++i) {
        // One result in three without a difference; ten clients.
        const QString l = QString::asprintf("26-03-%02d %02d:%02d:%02d  %-11s%-10s%-7s%s\r\n", 1 + (i / 86400) % 28,
                                            (i / 3600) % 24, (i / 60) % 60, i % 60, i % 3 ? "12.25" : ".", "1.5", " 0 ",
                                            qPrintable(QStringLiteral("host%1").arg(i % 10)));
        buf += l.toLatin1();
        if (buf.size() > (1 << 20)) {
            f.write(buf);
            buf.clear();
        }
    }
    f.write(buf);
}

// A ratio is printed only when previous is positive, so the first size of each series shows none.
// The flush makes each row appear while the larger sizes still run.
void row(const char* what, qint64 size, double ms, double previous)
{
    if (previous > 0)
        std::printf("%-28s %9lld  %10.1f ms   x%.1f\n", what, static_cast<long long>(size), ms, ms / previous);
    else
        std::printf("%-28s %9lld  %10.1f ms\n", what, static_cast<long long>(size), ms);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    QTemporaryDir dir;
    if (!dir.isValid())
        return 1;
    // Nothing of the user's: every folder the code might use is the temporary one.
    qputenv("RALLION_HOME", QFile::encodeName(dir.path()));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(dir.path()));
    QCoreApplication app(argc, argv);
    const bool quick = app.arguments().contains(QStringLiteral("--quick"));
    data::gDebug = false;
    // These options are set once before any list or log is read, so every size runs under the same
    // settings.
    data::gOptions().setClientKeyType(1);
    data::gOptions().setSyncDataPoints(10);

    std::printf("%-28s %9s  %13s   %s\n", "operation", "size", "time", "ratio to the size before");
    double prevLoad = 0, prevSave = 0, prevLookup = 0;
    // Each size writes its own file and loads it into a new list. --quick stops after 10,000.
    for (int n : {1000, 10000, 100000}) {
        if (quick && n > 10000)
            break;
        const QString in = dir.path() + QStringLiteral("/clients-%1.txt").arg(n);
        const QString out = dir.path() + QStringLiteral("/saved-%1.txt").arg(n);
        writeClientList(in, n);
        colClients clients;
        const double load = timeMs([&] { clients.Read_in_file(in, 1); });
        // The timing counts only if the whole file was loaded. Any other count ends the run with
        // status 1.
        if (clients.Count() != n) {
            std::fprintf(stderr, "loaded %d of %d clients\n", clients.Count(), n);
            return 1;
        }
        const double save = timeMs([&] { clients.SavetoDisk(out); });
        qint64 found = 0;
        // Keys are built with the same six-digit padding as writeClientList. found counts non-null
        // results and must equal n.
        const double lookup = timeMs([&] {
            for (int i = 0; i < n; ++i)
                found += clients.find(QStringLiteral("host%1").arg(i, 6, 10, QLatin1Char('0'))) != nullptr;
        });
        if (found != n)
            return 1;
        row("client list: load", n, load, prevLoad);
        row("client list: save", n, save, prevSave);
        row("client list: keyed look-ups", n, lookup, prevLookup);
        // Kept so the next, ten times larger size prints its ratio against these times.
        prevLoad = load;
        prevSave = save;
        prevLookup = lookup;
    }

    double prevHist = 0;
    for (int lines : {10000, 100000, 1000000}) {
        if (quick && lines > 100000)
            break;
        const QString log = dir.path() + QStringLiteral("/logfile-%1.txt").arg(lines);
        writeSyncLog(log, lines);
        colHistSettings history;
        // "<all>" takes the lines of every client.
        const double ms = timeMs([&] { history.ReadInFile(3, log, QStringLiteral("<all>")); });
        row("history from the log", lines, ms, prevHist);
        prevHist = ms;
        colHistSettings one;
        // Only host3's lines, a tenth of the log. Its row is given 0 as the previous time, so it
        // shows no ratio.
        const double filtered = timeMs([&] { one.ReadInFile(3, log, QStringLiteral("host3")); });
        row("history, one client", lines, filtered, 0);
    }
    return 0;
}
