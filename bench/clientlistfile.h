#pragma once
// A client list file of many clients, as the benchmarks and the tests that
// weigh a long list write it: "pc-<n>" at 10.x.y.z, every tenth client
// inactive and every tenth passive (their own pictures).
#include <QByteArray>
#include <QFile>
#include <QString>

namespace rln::bench {

// The address of the n-th client.
inline QString addressOf(int i) { return QStringLiteral("10.%1.%2.%3").arg(i >> 16).arg((i >> 8) & 255).arg(i & 255); }

inline bool writeClientList(const QString& path, int count)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    QByteArray text;
    for (int i = 1; i <= count; ++i) {
        const int status = i % 10 == 3 ? -1 : i % 10 == 7 ? 2 : 1;
        text += QStringLiteral("%1,1,0,\"pc-%1\",\"%2\",\"\",\"\",0,#1899-12-30#,%3,#2026-01-02 03:04:05#\r\n")
                    .arg(i)
                    .arg(addressOf(i))
                    .arg(status)
                    .toLatin1();
        if (text.size() > (1 << 20)) {
            if (f.write(text) != text.size())
                return false;
            text.clear();
        }
    }
    return f.write(text) == text.size();
}

} // namespace rln::bench
