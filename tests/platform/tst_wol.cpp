// The Wake-on-LAN sender: the packet caught on 127.0.0.1 is byte for byte the
// one the wakeonlan tool sends, it leaves from the local adapter address, and
// bad settings send nothing and raise the error event.
#include "platform/wol.h"
#include "support/freeport.h"
#include "support/testmain.h"

#include <QElapsedTimer>
#include <QNetworkDatagram>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>
#include <QUdpSocket>

using namespace rln;
using platform::WakeOnLan;

namespace {

// Waits up to a second for one datagram on the catcher.
QNetworkDatagram catchOne(QUdpSocket& catcher)
{
    QElapsedTimer t;
    t.start();
    // Polls in 50 ms steps until a datagram is queued or a second has passed; with none, an
    // invalid datagram comes back, so each caller checks isValid before using it.
    while (!catcher.hasPendingDatagrams() && t.elapsed() < 1000)
        catcher.waitForReadyRead(50);
    return catcher.hasPendingDatagrams() ? catcher.receiveDatagram() : QNetworkDatagram();
}

} // namespace

class TestWol : public QObject {
    Q_OBJECT

private slots:
    // Each test function starts from the state test::resetState gives, whatever the one before it
    // changed.
    void init() { test::resetState(); }

    void packetEqualsTheWakeonlanTools_data()
    {
        QTest::addColumn<QString>("ourMac");
        QTest::addColumn<QString>("toolMac");
        // Each row gives the same MAC twice: in the form handed to the sender, and in the
        // lower-case colon form passed to the wakeonlan tool.
        QTest::newRow("dashes") << QStringLiteral("00-0c-29-11-22-33") << QStringLiteral("00:0c:29:11:22:33");
        QTest::newRow("colons, upper case") << QStringLiteral("A4:BB:6D:0F:E1:9C") << QStringLiteral("a4:bb:6d:0f:e1:9c");
        // A part of one digit is that byte ("c" is 0c).
        QTest::newRow("single digits") << QStringLiteral("0-c-29-11-22-3") << QStringLiteral("00:0c:29:11:22:03");
    }

    void packetEqualsTheWakeonlanTools()
    {
        QFETCH(QString, ourMac);
        QFETCH(QString, toolMac);
        const QString tool = QStandardPaths::findExecutable(QStringLiteral("wakeonlan"));
        // findExecutable searches the PATH and returns an empty string when the tool is absent, so
        // the test fails with a message instead of a failed start.
        QVERIFY2(!tool.isEmpty(), "the wakeonlan tool is missing (scripts/deps.sh installs it)");
        QUdpSocket catcher;
        const quint16 port = test::bindFreeUdpPort(catcher);
        // A port of 0 means no free UDP port could be bound for the catcher.
        QVERIFY(port != 0);

        WakeOnLan wol;
        QSignalSpy sent(&wol, &WakeOnLan::sent);
        QSignalSpy failed(&wol, &WakeOnLan::error);
        // The loopback address stands as the broadcast address, so the packet reaches the catcher
        // bound on 127.0.0.1.
        wol.setBroadcastAddress(QStringLiteral("127.0.0.1"));
        wol.setMacAddress(ourMac);
        // An empty local address is accepted: the send must still succeed and emit no error.
        wol.setLocalAddress(QString());
        wol.setPort(port);
        QVERIFY(wol.send());
        const QNetworkDatagram ours = catchOne(catcher);
        QVERIFY(ours.isValid());
        QCOMPARE(failed.count(), 0);
        QCOMPARE(sent.count(), 1);
        // The sent signal carries the MAC exactly as it was set, not normalised, and the broadcast
        // address used.
        QCOMPARE(sent.at(0).at(1).toString(), ourMac);
        QCOMPARE(sent.at(0).at(2).toString(), QStringLiteral("127.0.0.1"));

        QProcess p;
        // The tool sends to the same port, so its packet is the second one the catcher receives.
        p.start(tool, {QStringLiteral("-i"), QStringLiteral("127.0.0.1"), QStringLiteral("-p"), QString::number(port), toolMac});
        QVERIFY(p.waitForFinished(10000));
        QCOMPARE(p.exitCode(), 0);
        const QNetworkDatagram theirs = catchOne(catcher);
        QVERIFY(theirs.isValid());

        // 102 bytes is six 0xFF bytes followed by the MAC repeated sixteen times (6 + 16 × 6).
        QCOMPARE(ours.data().size(), 102);
        QCOMPARE(ours.data(), theirs.data());
        QCOMPARE(ours.data().left(6), QByteArray(6, char(0xFF)));
    }

    void packetLeavesFromTheLocalAdapterAddress()
    {
        QUdpSocket catcher;
        const quint16 port = test::bindFreeUdpPort(catcher);
        QVERIFY(port != 0);
        WakeOnLan wol;
        wol.setBroadcastAddress(QStringLiteral("127.0.0.1"));
        wol.setMacAddress(QStringLiteral("00-0c-29-11-22-33"));
        wol.setLocalAddress(QStringLiteral("127.0.0.2"));
        wol.setPort(port);
        QVERIFY(wol.send());
        const QNetworkDatagram got = catchOne(catcher);
        QVERIFY(got.isValid());
        // The sender address shows the socket was bound to the local address before sending, not
        // left to the route's choice.
        QCOMPARE(got.senderAddress(), QHostAddress(QStringLiteral("127.0.0.2")));
    }

    void badSettingsSendNothing_data()
    {
        QTest::addColumn<QString>("broadcast");
        QTest::addColumn<QString>("mac");
        QTest::addColumn<QString>("local");
        QTest::addColumn<QString>("errorStart");
        QTest::newRow("five MAC bytes") << "127.0.0.1" << "00-0c-29-11-22" << "" << "Invalid MAC address: ";
        QTest::newRow("MAC with a bad digit") << "127.0.0.1" << "00-0c-29-11-22-3g" << "" << "Invalid MAC address: ";
        // No default broadcast: an empty address sends nowhere.
        QTest::newRow("no broadcast address") << "" << "00-0c-29-11-22-33" << "" << "Invalid broadcast address: ";
        // Host names are not resolved: only a numeric address is taken as the broadcast address.
        QTest::newRow("a name, not an address") << "localhost" << "00-0c-29-11-22-33" << "" << "Invalid broadcast address: ";
        // No adapter here holds this address, so the bind fails, and the error names the address.
        QTest::newRow("local address of no adapter here") << "127.0.0.1" << "00-0c-29-11-22-33" << "192.0.2.77"
                                                          << "Cannot bind to local adapter address 192.0.2.77";
    }

    void badSettingsSendNothing()
    {
        QFETCH(QString, broadcast);
        QFETCH(QString, mac);
        QFETCH(QString, local);
        QFETCH(QString, errorStart);
        QUdpSocket catcher;
        const quint16 port = test::bindFreeUdpPort(catcher);
        WakeOnLan wol;
        QSignalSpy sent(&wol, &WakeOnLan::sent);
        QSignalSpy failed(&wol, &WakeOnLan::error);
        wol.setBroadcastAddress(broadcast);
        wol.setMacAddress(mac);
        wol.setLocalAddress(local);
        wol.setPort(port);
        QVERIFY(!wol.send());
        QCOMPARE(sent.count(), 0);
        QCOMPARE(failed.count(), 1);
        // The message is only checked at its start, since more text may follow; on failure the
        // whole message is printed.
        QVERIFY2(failed.at(0).at(0).toString().startsWith(errorStart), qPrintable(failed.at(0).at(0).toString()));
        // A tenth of a second with nothing arriving shows that no packet left.
        QVERIFY(!catcher.waitForReadyRead(100));
    }
};

RLN_TEST_MAIN(TestWol)
#include "tst_wol.moc"
