#pragma once
// A client list file of many clients, as the benchmarks and the tests that
// weigh a long list write it: "pc-<n>" at a loopback address of its own
// (127.x.y.z, never on 127.0.*, where the tests' console and modules
// listen), every tenth client inactive and every tenth passive (their own
// pictures). A run on such a list by mistake reaches nothing off this
// machine.
#include <QByteArray>
#include <QFile>
#include <QString>

namespace rln::bench {

// The address of the n-th client (n from 1): 127.1.0.1 on, the last part
// 1 to 254, distinct up to more than 16 million clients.
inline QString addressOf(int i)
{
    const int n = i - 1;
    const int rest = n / 254;
    return QStringLiteral("127.%1.%2.%3").arg(1 + rest / 256).arg(rest % 256).arg(1 + n % 254);
}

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
