// The engine's Wake-on-LAN: the argument taken apart into broadcast address,
// local adapter address and MAC, the packet caught on loopback, the control's
// events in the trace, and the chain going on after every outcome.
#include "engine/senders.h"
#include "platform/wol.h"
#include "support/freeport.h"
#include "support/recorders.h"
#include "support/testmain.h"

#include <QElapsedTimer>
#include <QNetworkDatagram>
#include <QTest>
#include <QUdpSocket>

using namespace rln;

class TestWolSender : public QObject {
    Q_OBJECT

    struct Fixture {
        // Bound to a free loopback UDP port, and the sender's control is pointed at that port, so
        // the magic packet can be caught here.
        QUdpSocket catcher;
        quint16 port = 0;
        // Counts calls of the ReloadMode hook, which show that the chain moved on after DoWOL.
        int reloads = 0;
        std::unique_ptr<WolSender> sender;
        Fixture()
        {
            port = test::bindFreeUdpPort(catcher);
            SenderHooks hooks;
            hooks.ReloadMode = [this] { ++reloads; };
            sender = std::make_unique<WolSender>(hooks);
            sender->control().setPort(port);
        }
        QNetworkDatagram caught()
        {
            QElapsedTimer t;
            t.start();
            // Polls in 50 ms waits for up to one second; if nothing arrives, an invalid datagram
            // is returned for the test to check.
            while (!catcher.hasPendingDatagrams() && t.elapsed() < 1000)
                catcher.waitForReadyRead(50);
            return catcher.hasPendingDatagrams() ? catcher.receiveDatagram() : QNetworkDatagram();
        }
    };

private slots:
    void init() { test::resetState(); }

    void argumentIsTakenApartAndSent()
    {
        Fixture f;
        QVERIFY(f.port != 0);
        test::TraceCapture trace;
        // Split on '-': WOL, broadcast address, local adapter address, then the six MAC bytes,
        // pieces 0 to 8.
        const QString args = QStringLiteral("WOL-127.0.0.1-127.0.0.2-00-0c-29-11-22-33");
        QCOMPARE(f.sender->DoWOL(QStringLiteral("127.0.0.9"), QStringLiteral("pc9"), args), QStringLiteral("OK"));
        const QNetworkDatagram got = f.caught();
        QVERIFY(got.isValid());
        QCOMPARE(got.data(), platform::WakeOnLan::magicPacket(QByteArray("\x00\x0c\x29\x11\x22\x33", 6)));
        // The packet leaves from the local adapter address taken from the argument, not from the
        // broadcast address.
        QCOMPARE(got.senderAddress(), QHostAddress(QStringLiteral("127.0.0.2")));
        // The chain moves on once after a send that succeeded.
        QCOMPARE(f.reloads, 1);
        const QStringList lines = trace.lines();
        QVERIFY(lines.contains(QStringLiteral("WOL Command:_") + args + QStringLiteral("_")));
        QVERIFY2(lines.contains(QStringLiteral("WOL: Magic packet sent MAC addr: 00-0c-29-11-22-33, Bcast IP: 127.0.0.1, "
                                               "Local IP: 127.0.0.2")),
                 qPrintable(trace.text()));
    }

    void tooFewPiecesSendNothing_data()
    {
        QTest::addColumn<QString>("args");
        QTest::addColumn<int>("highest");
        // highest is the index of the last piece present: five MAC bytes give pieces 0 to 7, no
        // MAC gives 0 to 2, and the empty text gives only piece 0.
        QTest::newRow("five MAC bytes") << "WOL-127.0.0.1-127.0.0.1-00-0c-29-11-22" << 7;
        QTest::newRow("no MAC") << "WOL-127.0.0.1-127.0.0.1" << 2;
        QTest::newRow("empty") << "" << 0;
    }

    void tooFewPiecesSendNothing()
    {
        QFETCH(QString, args);
        QFETCH(int, highest);
        Fixture f;
        test::TraceCapture trace;
        QCOMPARE(f.sender->DoWOL(QStringLiteral("127.0.0.1"), QStringLiteral("pc"), args), QString());
        QVERIFY(trace.lines().contains(QStringLiteral("Too few ARGS for WOL: ") + QString::number(highest)));
        // Too few pieces returns an empty string and sends no packet.
        QVERIFY(!f.catcher.waitForReadyRead(100));
        // Nothing answers Wake-on-LAN: a poll of all clients goes on.
        QCOMPARE(f.reloads, 1);
    }

    void controlFailureGivesError()
    {
        Fixture f;
        test::TraceCapture trace;
        // "zz" is not a hex byte, so the control rejects the MAC, nothing is sent, and DoWOL
        // returns "Error".
        QCOMPARE(f.sender->DoWOL(QStringLiteral("127.0.0.1"), QStringLiteral("pc"),
                                 QStringLiteral("WOL-127.0.0.1-127.0.0.1-00-0c-29-11-22-zz")),
                 QStringLiteral("Error"));
        QVERIFY(trace.lines().contains(QStringLiteral("WOL Error: Invalid MAC address: 00-0c-29-11-22-zz")));
        QVERIFY(!f.catcher.waitForReadyRead(100));
        // The chain still moves on after the control's error.
        QCOMPARE(f.reloads, 1);
    }

    void doWolSetsTheMessage()
    {
        Fixture f;
        QString message = QStringLiteral("old");
        // do_WOL takes the broadcast address, local address and MAC directly, and overwrites the
        // caller's message with "WOL: ".
        QCOMPARE(f.sender->do_WOL(QStringLiteral("127.0.0.1"), QString(), QStringLiteral("00-0c-29-11-22-33"), message),
                 QStringLiteral("OK"));
        QCOMPARE(message, QStringLiteral("WOL: "));
        // The control keeps the broadcast address and MAC it was last given.
        QCOMPARE(f.sender->control().broadcastAddress(), QStringLiteral("127.0.0.1"));
        QCOMPARE(f.sender->control().macAddress(), QStringLiteral("00-0c-29-11-22-33"));
        QVERIFY(f.caught().isValid());
        // do_WOL alone does not move the chain; DoWOL does.
        QCOMPARE(f.reloads, 0);
    }
};

RLN_TEST_MAIN(TestWolSender)
#include "tst_wolsender.moc"
