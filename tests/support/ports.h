#pragma once
// Loopback addresses and ports that tests pick for their peers.
#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QList>
#include <QRandomGenerator>
#include <QString>
#include <QTcpServer>
#include <QUdpSocket>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace rln::test {

inline QString loopback(int host) { return QStringLiteral("127.0.0.") + QString::number(host); }

// Test programs run side by side and hand the ports they pick to peers that
// bind them later. A probe alone cannot keep two programs from picking the
// same port in between: each program also locks a file named after the port,
// and holds the lock for its whole life. False: another program has it.
inline bool reservePort(quint16 port)
{
    static const QString folder = [] {
        const QString f = QDir::tempPath() + QStringLiteral("/rallion-test-ports");
        QDir().mkpath(f);
        return f;
    }();
    const QByteArray path = QFile::encodeName(folder + QLatin1Char('/') + QString::number(port));
    const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0)
        return false;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return false;
    }
    return true;  // the descriptor stays open: the lock ends with the program
}

// A port below 32768 (outside the range the system hands out to clients),
// reserved for this program and free for TCP and UDP on 127.0.0.1.
inline quint16 freeTcpUdpPort()
{
    for (int i = 0; i < 500; ++i) {
        const quint16 port = quint16(20000 + QRandomGenerator::global()->bounded(12000));
        if (!reservePort(port))
            continue;
        QTcpServer tcp;
        QUdpSocket udp;
        if (tcp.listen(QHostAddress(QHostAddress::LocalHost), port)
            && udp.bind(QHostAddress(QHostAddress::LocalHost), port))
            return port;
    }
    return 0;
}

// A port below 32768 (the options keep ports as 16-bit numbers) free on each
// of the addresses 127.0.0.<host>; 0 when none was found.
inline quint16 commonModulePort(const QList<int>& hosts)
{
    for (int i = 0; i < 500; ++i) {
        const quint16 port = quint16(20000 + QRandomGenerator::global()->bounded(12000));
        if (!reservePort(port))
            continue;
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
