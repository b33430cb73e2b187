// What the main window's activation does: without the service program it
// opens the console's heartbeat listener.
#include "consolefixture.h"

#include "engine/lastresults.h"
#include "platform/winsock.h"
#include "support/testmain.h"

#include <QTcpSocket>
#include <QTest>

using namespace rln;

namespace {

const QString kModule = QStringLiteral("127.0.0.2");
const QString kMac = QStringLiteral("00-0C-29-11-22-33");

// Shows the window and waits for its first activation.
void showAndActivate(frmMDIMain& w)
{
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QTRY_COMPARE(w.activationCount(), 1);
}

} // namespace

class MainActivationTest : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        test::resetState();
        console::resetGlobals();
        QFile::remove(settingsFilePath(QStringLiteral("Rallion")));
        QFile::remove(settingsFilePath(QStringLiteral("RLNsrvc")));
    }
    void cleanup() { test::resetState(); }

    void firstActivationOpensTheHeartbeatListener()
    {
        test::ConsoleFixture f;
        test::writeClientList({});
        const COptions options = test::returningUserOptions();
        const quint16 port = quint16(options.TCPPort());
        QVERIFY(port != 0);
        frmMDIMain& w = f.open(options);
        QVERIFY(!console::gServiceRunning);
        // Loaded but not yet activated: nobody listens.
        QCOMPARE(w.activationCount(), 0);
        QVERIFY(!w.engine().tcpServer(0));

        showAndActivate(w);

        platform::WinsockControl* listener = w.engine().tcpServer(0);
        QVERIFY(listener);
        QCOMPARE(listener->State(), platform::sck::Listening);
        QCOMPARE(listener->LocalPort(), port);

        // A client module's heartbeat from its own address reaches the engine.
        QTcpSocket module;
        QVERIFY(module.bind(QHostAddress(kModule), 0));
        module.connectToHost(QHostAddress(QHostAddress::LocalHost), port);
        QVERIFY(module.waitForConnected(2000));
        module.write("H+U 00-0C-29-11-22-33");
        module.flush();
        QTRY_COMPARE(engine::gLastHeartbeat().sKey(), kModule);
        QCOMPARE(engine::gLastHeartbeat().sMACaddr(), kMac);
        const ClientPtr client = w.myClients().find(kModule);
        QVERIFY(client);
        QCOMPARE(client->sMACaddr(), kMac);
        module.disconnectFromHost();
    }
};

int main(int argc, char** argv) { return rln::test::runTests<MainActivationTest, QApplication>(argc, argv); }

#include "tst_mainactivation.moc"
