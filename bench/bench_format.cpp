// Times formatNumber per call for the patterns of the console's poll (tree
// texts, synchronisation log, traces) with values of the sizes they see,
// printing nanoseconds per call for each pattern.
//
//   rln_bench_format [calls per pattern=200000]
#include "data/format.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <cstdio>
#include <random>

using namespace rln;

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int calls = argc > 1 ? QString::fromLatin1(argv[1]).toInt() : 200000;
    const char* patterns[] = {"0.0", "#.00#", "#.#", "0#", "00#", "0.0##", "0.#", "0.0#", "#", "0.000", "#,##0.00"};

    // Differences in seconds, milliseconds, accuracies: a few hundred values
    // used round robin, so that the digits vary as in a poll.
    std::mt19937_64 random(7);
    std::uniform_real_distribution<double> seconds(-2.0, 2.0);
    std::vector<double> values;
    for (int i = 0; i < 256; ++i)
        values.push_back(i % 4 == 0 ? double(i % 60) : seconds(random) * (i % 3 == 0 ? 1000.0 : 1.0));

    const LocaleProfile& lp = LocaleProfile::current();
    qsizetype sink = 0;
    double total = 0;
    for (const char* p : patterns) {
        const QString pattern = QString::fromLatin1(p);
        for (int i = 0; i < 1000; ++i) // warm up
            sink += formatNumber(values[i % values.size()], pattern, lp).size();
        QElapsedTimer t;
        t.start();
        for (int i = 0; i < calls; ++i)
            sink += formatNumber(values[i % values.size()], pattern, lp).size();
        const double ns = double(t.nsecsElapsed()) / calls;
        total += ns;
        std::printf("%-10s %7.1f ns per call\n", p, ns);
    }
    std::printf("mean       %7.1f ns per call (%lld characters)\n", total / std::size(patterns), (long long)sink);
    return 0;
}
