#pragma once
// Loopback addresses and ports that tests pick for their peers.
#include <QHostAddress>
#include <QList>
#include <QRandomGenerator>
#include <QString>
#include <QTcpServer>

namespace rln::test {

inline QString loopback(int host) { return QStringLiteral("127.0.0.") + QString::number(host); }

// A port below 32768 (the options keep ports as 16-bit numbers) free on each
// of the addresses 127.0.0.<host>; 0 when none was found.
inline quint16 commonModulePort(const QList<int>& hosts)
{
    for (int i = 0; i < 500; ++i) {
        const quint16 port = quint16(20000 + QRandomGenerator::global()->bounded(12000));
        bool free = true;
        for (int n : hosts) {
            QTcpServer probe;
            free = free && probe.listen(QHostAddress(loopback(n)), port);
        }
        if (free)
            return port;
    }
    return 0;
}

} // namespace rln::test
