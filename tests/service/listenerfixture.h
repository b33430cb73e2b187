#pragma once
// The service's role listener in this process, on a free port of 127.0.0.1,
// and the peers' side of its exchanges: a TCP connection or a datagram, with
// the program's event loop running while the test waits for the answer.
#include "data/globals.h"
#include "data/options.h"
#include "data/settingsstore.h"
#include "platform/clock.h"
#include "service/listener.h"
#include "service/listenersettings.h"
#include "service/serviceform.h"
#include "service/servicemain.h"
#include "support/ports.h"
#include "support/wait.h"

#include <QDeadlineTimer>
#include <QHostAddress>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimeZone>
#include <QUdpSocket>
#include <memory>

namespace rln::test {

inline const QHostAddress kLoopback(QHostAddress::LocalHost);

// A port free for TCP and UDP on 127.0.0.1, below 32768.
inline quint16 freeListenerPort() { return freeTcpUdpPort(); }

// What one TCP connection brought: the bytes, and whether the connection
// was taken at all.
struct TcpResult {
    bool connected = false;
    QByteArray data;
};

// Connects (from `from`, when given), sends the request, and collects what
// comes back until quietMs pass without more data after the first, or
// waitMs without any. The connection stays open when keep is given.
inline TcpResult tcpExchange(quint16 port, const QByteArray& request, int waitMs = 2000,
                             const QHostAddress& from = QHostAddress(), std::unique_ptr<QTcpSocket>* keep = nullptr)
{
    auto s = std::make_unique<QTcpSocket>();
    if (!from.isNull())
        s->bind(from, 0);
    s->connectToHost(kLoopback, port);
    TcpResult r;
    r.connected = runUntil([&] { return s->state() == QAbstractSocket::ConnectedState
                                        || s->state() == QAbstractSocket::UnconnectedState; },
                           3000)
        && s->state() == QAbstractSocket::ConnectedState;
    // A server that says its time and closes may be done before the
    // connection was seen to open: what it sent is still there to read.
    if (!r.connected && s->bytesAvailable() > 0) {
        r.connected = true;
        r.data = s->readAll();
        if (keep)
            *keep = std::move(s);
        return r;
    }
    if (!r.connected)
        return r;
    if (!request.isEmpty())
        s->write(request);
    runUntil([&] { return s->bytesAvailable() > 0 || s->state() != QAbstractSocket::ConnectedState; }, waitMs);
    QTest::qWait(30);
    r.data = s->readAll();
    if (keep)
        *keep = std::move(s);
    else
        s->disconnectFromHost();
    return r;
}

// Sends one datagram from 127.0.0.1 (or `from`) and waits for the answer.
inline QByteArray udpExchange(quint16 port, const QByteArray& request, int waitMs = 2000,
                              const QHostAddress& from = kLoopback, quint16* fromPort = nullptr)
{
    QUdpSocket s;
    if (!s.bind(from, 0))
        return {};
    if (fromPort)
        *fromPort = s.localPort();
    s.writeDatagram(request, kLoopback, port);
    if (!runUntil([&] { return s.hasPendingDatagrams(); }, waitMs))
        return {};
    QByteArray reply(int(s.pendingDatagramSize()), '\0');
    s.readDatagram(reply.data(), reply.size());
    return reply;
}

inline QDateTime utcTime(int y, int mo, int d, int h, int mi, int s, int ms = 0)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms), Qt::UTC);
}

// Virtual time on, standing at this UTC instant: every reading of the clock
// until the next setting gives exactly this time.
inline bool standClockAt(const QDateTime& utc)
{
    platform::clock::setVirtualTime(true);
    return platform::clock::setUtc(utc);
}

// Seconds since 1900 of a UTC instant, as four bytes, most significant first.
inline QByteArray ntpSeconds(const QDateTime& utc)
{
    const quint32 s = quint32(utc.toSecsSinceEpoch() + 2208988800LL);
    QByteArray b(4, '\0');
    b[0] = char(s >> 24);
    b[1] = char(s >> 16);
    b[2] = char(s >> 8);
    b[3] = char(s);
    return b;
}

// The form of a role and its listener on a free port, bound to 127.0.0.1.
struct ListenerFixture {
    std::unique_ptr<service::frmMainVTSynSrvc> form;
    service::ServiceListener* listener = nullptr;
    quint16 port = 0;

    explicit ListenerFixture(service::Role role, qint16 clientFormat = 0)
    {
        qputenv("RALLION_BIND_ADDRESS", "127.0.0.1");
        port = freeListenerPort();
        COptions& o = data::gOptions();
        o.setServerPort(port);
        o.setClientFormat(clientFormat);
        form = std::make_unique<service::frmMainVTSynSrvc>(role);
        listener = &form->roleListener();
    }
    bool open()
    {
        listener->serv_init();
        return !form->bServerError;
    }
    // Listening again (TCP) after the last peer went.
    bool listening(int timeoutMs = 2000)
    {
        return runUntil([&] { return listener->tcpServer().State() == platform::sck::Listening; }, timeoutMs);
    }
};

// The module's settings in the shared store, as an operator writes them.
inline void allowConsoles(const QString& list)
{
    SaveSetting(kServiceName, QStringLiteral("Settings"), service::kTimeSetConsoles, list);
}

} // namespace rln::test
