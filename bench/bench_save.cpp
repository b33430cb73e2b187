// The save of a file (writeFileAtomically, as the client list, the schedule
// and the stores are saved) beside 10,000 other files against the same save
// alone in its folder: the median of many saves of each, and their ratio
// (about 1 when the save's cost does not grow with the folder). Everything
// happens in a temporary folder.
//
//   rln_bench_save [saves]
#include "platform/atomicfile.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <vector>

using namespace rln;

namespace {

// The median milliseconds of a save of path, saves times; negative when a save failed.
double medianSaveMs(const QString& path, int saves)
{
    const QByteArray data(16 * 1024, 'x');
    std::vector<double> times;
    for (int i = 0; i < saves; ++i) {
        QElapsedTimer t;
        t.start();
        if (!platform::writeFileAtomically(path, data))
            return -1;
        times.push_back(double(t.nsecsElapsed()) / 1e6);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int saves = argc > 1 ? std::max(1, QString::fromLocal8Bit(argv[1]).toInt()) : 200;
    QTemporaryDir root;
    if (!root.isValid())
        return 1;
    const QString alone = root.path() + QStringLiteral("/alone");
    const QString crowded = root.path() + QStringLiteral("/crowded");
    if (!QDir().mkpath(alone) || !QDir().mkpath(crowded))
        return 1;
    // Other files of the folder: a save that lists the folder pays for each.
    for (int i = 0; i < 10000; ++i) {
        QFile f(crowded + QStringLiteral("/file%1.txt").arg(i, 5, 10, QLatin1Char('0')));
        if (!f.open(QIODevice::WriteOnly))
            return 1;
    }
    const double none = medianSaveMs(alone + QStringLiteral("/clientlist.txt"), saves);
    const double many = medianSaveMs(crowded + QStringLiteral("/clientlist.txt"), saves);
    if (none < 0 || many < 0) {
        std::fprintf(stderr, "a save failed\n");
        return 1;
    }
    if (QDir(crowded).entryList(QDir::Files).size() != 10001) {
        std::fprintf(stderr, "the save removed files it did not write\n");
        return 1;
    }
    std::printf("save beside no other file       %8.3f ms (median of %d)\n", none, saves);
    std::printf("save beside 10,000 other files  %8.3f ms (median of %d)   x%.1f\n", many, saves, many / none);
    return 0;
}
