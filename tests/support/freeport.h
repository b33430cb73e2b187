#pragma once
// A free port on 127.0.0.1 in 20000..32767, for
// peers and catchers a test starts on loopback.
#include <QAbstractSocket>
#include <QCoreApplication>
#include <QHostAddress>
#include <QTcpServer>
#include <QUdpSocket>

namespace rln::test {

// Binds the socket to 127.0.0.1 on a free port in 20000..32767 and returns
// the port, 0 when none was free.
inline quint16 bindFreeUdpPort(QUdpSocket& socket)
{
    const quint16 start = quint16(20000 + QCoreApplication::applicationPid() % 10000);
    for (quint32 i = 0; i < 12768; ++i) {
        const quint16 port = quint16(20000 + (start - 20000 + i) % 12768);
        if (socket.bind(QHostAddress(QHostAddress::LocalHost), port))
            return port;
    }
    return 0;
}

} // namespace rln::test
