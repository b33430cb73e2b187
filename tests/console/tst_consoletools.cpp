// The Tools menu: the client test window against RLNsrvc as a client module
// and against small peers that stay silent, answer in another format, close
// at once or refuse the connection; its rows, buttons and closing;
// and the search for client modules, which lists the domain's computers,
// polls them with a heartbeat and puts the function it replaced back.
#include "consolefixture.h"

#include "console/clienttest.h"
#include "data/conversion.h"
#include "data/settingsstore.h"
#include "engine/globals.h"
#include "platform/clock.h"
#include "support/moduleprogram.h"

#include <QPointer>
#include "support/hostsfile.h"
#include "support/testmain.h"
#include "views/windowapplication.h"

#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QRandomGenerator>
#include <QTest>
#include <cmath>
#include <memory>

using namespace rln;

namespace {

// A TCP peer on 127.0.0.1 that answers each connection with a fixed text
// (nothing: it stays silent), or closes each connection at once.
class TextPeer : public QObject {
public:
    explicit TextPeer(QByteArray answer, bool closeAtOnce = false) : m_answer(std::move(answer))
    {
        m_server.listen(QHostAddress(QStringLiteral("127.0.0.1")), 0);
        connect(&m_server, &QTcpServer::newConnection, this, [this, closeAtOnce] {
            // Takes every pending connection, since one newConnection signal may stand for
            // several.
            while (QTcpSocket* s = m_server.nextPendingConnection()) {
                m_open << s;
                if (closeAtOnce) {
                    s->close();
                    continue;
                }
                connect(s, &QTcpSocket::readyRead, this, [this, s] {
                    // received gathers the bytes of all reads, so a request split over several
                    // reads still compares whole.
                    received += s->readAll();
                    if (!m_answer.isEmpty())
                        s->write(m_answer);
                });
            }
        });
    }
    // The port chosen at listen, or zero if listening failed.
    quint16 port() const { return m_server.serverPort(); }
    QByteArray received;

private:
    // The text sent on each read; empty keeps the peer silent.
    QByteArray m_answer;
    QTcpServer m_server;
    // The accepted sockets; QTcpServer makes each a child of the server, so they end with the
    // peer.
    QList<QTcpSocket*> m_open;
};

} // namespace

// One client module program runs for the whole case: initTestCase starts it and cleanupTestCase
// stops it. Each test opens its own console through the fixture and points the client test window
// at that module or at a TextPeer.
class ConsoleToolsTest : public QObject {
    Q_OBJECT

    quint16 m_port = 0;
    std::unique_ptr<test::ModuleProgram> m_module;

    // Returning-user options with the module's port and a client start at the second loopback
    // address, so the console's tools aim at the running module.
    COptions options()
    {
        COptions o = test::returningUserOptions();
        o.setTCPPort(qint16(m_port));
        o.setClientStart(test::loopback(2));
        return o;
    }

    // The window as Tools > Client Test opens it, with only the chosen rows checked.
    frmServerTest& openTest(test::ConsoleFixture& f, const QString& client, QList<int> rows = {2})
    {
        // Opens the console, picks the client and triggers the menu. Every row is then set: rows
        // in the list are checked and all others cleared, so the default runs only row 2, the time
        // request.
        frmMDIMain& w = f.open(options());
        w.cboClientsBox->setCurrentText(client);
        w.mnuToolsClientTest->trigger();
        auto* window = qobject_cast<frmServerTest*>(w.form(QStringLiteral("frmServerTest")));
        for (int row = 0; row < frmServerTest::kRows; ++row)
            window->chkTest[row]->setChecked(rows.contains(row));
        return *window;
    }

    // runMs: how long the run took, from the click to its end.
    static void runAndWait(frmServerTest& t, qint64* runMs = nullptr)
    {
        // The window comes up active later, and its focus hint with it: a run
        // started before would see the hint replace its last status.
        QTRY_VERIFY_WITH_TIMEOUT(t.isActiveWindow(), 20000);
        // The spy is made before the click, so an end signalled during the click is counted.
        QSignalSpy ended(&t, &frmServerTest::runEnded);
        QElapsedTimer run;
        run.start();
        t.cmdTest->click();
        // The wait ends at the signal or when the window no longer runs, with a 20 s cap. runMs
        // then holds the time from the click to that point.
        QTRY_VERIFY_WITH_TIMEOUT(ended.count() == 1 || !t.running(), 20000);
        if (runMs)
            *runMs = run.elapsed();
    }

private slots:
    void initTestCase()
    {
        test::resetState();
        // commonModulePort gives one port for the module addresses 1, 2 and 3; zero means none was
        // found and the case stops.
        m_port = test::commonModulePort({1, 2, 3});
        QVERIFY(m_port != 0);
        m_module = std::make_unique<test::ModuleProgram>(2, 0);
        QVERIFY(m_module->start(m_port));
        // The module gets up to 20 s to listen before any test connects.
        QTRY_VERIFY_WITH_TIMEOUT(m_module->listening(), 20000);
    }
    void cleanupTestCase() { m_module.reset(); }

    void init()
    {
        test::resetState();
        console::resetGlobals();
        // Each test starts with one client, m2, at the module's address 127.0.0.2.
        test::writeClientList({{QStringLiteral("m2"), test::loopback(2), 2, QString()}});
    }

    // ---- opening ----

    void openingTakesTheChosenClientAndTheModulePort_data()
    {
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<QString>("server");
        QTest::addColumn<QString>("caption");
        // A single client becomes both the window's server and part of its caption; "<all>" leaves
        // the server empty and the caption plain.
        QTest::newRow("one client") << test::loopback(2) << test::loopback(2) << "Client Test of 127.0.0.2";
        QTest::newRow("<all>") << "<all>" << "" << "Client Test";
    }
    void openingTakesTheChosenClientAndTheModulePort()
    {
        QFETCH(QString, chosen);
        QFETCH(QString, server);
        QFETCH(QString, caption);
        test::ConsoleFixture f;
        frmMDIMain& w = f.open(options());
        w.cboClientsBox->setCurrentText(chosen);

        w.mnuToolsClientTest->trigger();

        // The form is looked up by name on the main window, which keeps the one open instance.
        auto* t = qobject_cast<frmServerTest*>(w.form(QStringLiteral("frmServerTest")));
        QVERIFY(t && t->isVisible());
        QCOMPARE(t->windowTitle(), caption);
        QCOMPARE(t->myTimeServer.sServer(), server);
        QCOMPARE(t->myTimeServer.sProtocol(), QStringLiteral("NIST"));
        QCOMPARE(t->cboClients->currentText(), server);
        QCOMPARE(t->cboClients->itemText(0), QStringLiteral("<all>"));
        // Row 2's port box shows the module port from the options, and only row 2 is checked on
        // opening.
        QCOMPARE(t->txtPort[2]->text(), QString::number(m_port));
        QCOMPARE(t->rowProtocol(), QStringLiteral("NIST"));
        QVERIFY(!t->imgTSprotocol->pixmap().isNull());
        QVERIFY(!t->chkTest[0]->isChecked() && !t->chkTest[1]->isChecked() && t->chkTest[2]->isChecked());
        // The time-out label starts at 5, and Cancel stays off while nothing runs.
        QCOMPARE(t->lblTO->text(), QStringLiteral("5"));
        QVERIFY(!t->cmdCancel->isEnabled());

        // Chosen again while open: the rows keep their state.
        t->chkTest[0]->setChecked(true);
        w.mnuToolsClientTest->trigger();
        QCOMPARE(w.form(QStringLiteral("frmServerTest")), t);
        QVERIFY(t->chkTest[0]->isChecked());
    }

    // ---- the time request to the client module ----

    void theModuleAnswersTheTimeRequest()
    {
        test::ConsoleFixture f;
        frmServerTest& t = openTest(f, test::loopback(2));
        runAndWait(t);
        QVERIFY(t.chkPass[2]->isChecked());
        // The module's reply starts "OK-T ", which passes the row, and the remark shows that
        // reply.
        QVERIFY2(t.lblRemarks[2]->text().startsWith(QStringLiteral("OK-T ")), qPrintable(t.lblRemarks[2]->text()));
        QCOMPARE(t.statusText(), QStringLiteral("Done.\tResults: passed 1 tests, 0 failed"));
        QVERIFY(t.cmdTest->isEnabled());
        QVERIFY(!t.cmdCancel->isEnabled());
        // After a run the title reads "Client test of" with a small t, unlike the "Client Test of"
        // shown on opening.
        QCOMPARE(t.windowTitle(), QStringLiteral("Client test of 127.0.0.2"));
    }

    // A module port above 32767 is a port like any other: the window takes
    // it whole from the options and the module answers there.
    void moduleOnAPortAbove32767Answers()
    {
        quint16 high = 0;
        // Up to 200 tries at a random port from 32768 to 60767. A port the probe can bind on the
        // third loopback address is taken, and the probe closes at the end of each pass, so the
        // module can bind it next.
        for (int i = 0; i < 200 && high == 0; ++i) {
            const quint16 port = quint16(32768 + QRandomGenerator::global()->bounded(28000));
            QTcpServer probe;
            if (probe.listen(QHostAddress(test::loopback(3)), port))
                high = port;
        }
        QVERIFY(high > 32767);
        // A second module on the third address, so the shared module on the second address cannot
        // answer in its place.
        test::ModuleProgram module(3, 0);
        QVERIFY(module.start(high));
        QTRY_VERIFY_WITH_TIMEOUT(module.listening(), 20000);
        test::ConsoleFixture f;
        COptions o = options();
        o.setTCPPort(high);
        frmMDIMain& w = f.open(o);
        w.cboClientsBox->setCurrentText(test::loopback(3));
        w.mnuToolsClientTest->trigger();
        auto* t = qobject_cast<frmServerTest*>(w.form(QStringLiteral("frmServerTest")));
        QVERIFY(t);
        // The window holds the port whole as a 32-bit number, with no wrap above 32767.
        QCOMPARE(t->myTimeServer.nPortNumber(), qint32(high));
        QCOMPARE(t->txtPort[2]->text(), QString::number(high));
        // Only row 2, the time request, is checked.
        for (int row = 0; row < frmServerTest::kRows; ++row)
            t->chkTest[row]->setChecked(row == 2);
        runAndWait(*t);
        QVERIFY2(t->lblRemarks[2]->text().startsWith(QStringLiteral("OK-T ")), qPrintable(t->lblRemarks[2]->text()));
        QVERIFY(t->chkPass[2]->isChecked());
        module.stop();
    }

    void otherAnswersFail_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QString>("remark");
        QTest::addColumn<bool>("passed");
        // Silence ends in the no-reply remark and "Hello" is marked as not NIST format. A reply
        // led by a line feed passes, and the line feed is gone from the remark.
        QTest::newRow("silent") << QByteArray() << "Connecting... No reply from server." << false;
        QTest::newRow("other format") << QByteArray("Hello") << "Hello (not NIST format)" << false;
        QTest::newRow("line feed first") << QByteArray("\nOK-T 26-12-14 08:09:35") << "OK-T 26-12-14 08:09:35" << true;
    }
    void otherAnswersFail()
    {
        QFETCH(QByteArray, answer);
        QFETCH(QString, remark);
        QFETCH(bool, passed);
        TextPeer peer(answer);
        test::ConsoleFixture f;
        frmServerTest& t = openTest(f, QStringLiteral("127.0.0.1"));
        t.txtPort[2]->setText(QString::number(peer.port()));
        // A one-second time-out keeps the silent row short.
        t.scrollTO->setValue(1);

        runAndWait(t);

        // The request sent is exactly "T+", whatever the peer answers.
        QCOMPARE(peer.received, QByteArray("T+"));
        QCOMPARE(t.lblRemarks[2]->text(), remark);
        QCOMPARE(t.chkPass[2]->isChecked(), passed);
        QCOMPARE(t.chkFail[2]->isChecked(), !passed);
        QCOMPARE(t.statusText(), passed ? QStringLiteral("Done.\tResults: passed 1 tests, 0 failed")
                                        : QStringLiteral("Done.\tResults: passed 0 tests, 1 failed"));
    }

    // A port typed into the top box is the one the time request row uses.
    void theTopPortIsTheTimeRequestRowsPort()
    {
        TextPeer peer(QByteArray("OK-T 26-12-14 08:09:35"));
        test::ConsoleFixture f;
        frmServerTest& t = openTest(f, QStringLiteral("127.0.0.1"));
        QCOMPARE(t.txtPort[2]->text(), QString::number(m_port));
        // The port is typed key by key over the selected text, and row 2's port box follows the
        // top box.
        t.txtTSPort->setFocus();
        t.txtTSPort->selectAll();
        QTest::keyClicks(t.txtTSPort, QString::number(peer.port()));
        QCOMPARE(t.txtTSPort->text(), QString::number(peer.port()));
        QCOMPARE(t.txtPort[2]->text(), QString::number(peer.port()));

        runAndWait(t);

        QCOMPARE(peer.received, QByteArray("T+"));
        QVERIFY2(t.chkPass[2]->isChecked(), qPrintable(t.lblRemarks[2]->text()));
    }

    void cancelEndsTheRunAfterTheRunningRow()
    {
        // A silent peer keeps the row running until Cancel is clicked.
        TextPeer silent{QByteArray()};
        test::ConsoleFixture f;
        frmServerTest& t = openTest(f, QStringLiteral("127.0.0.1"));
        t.txtPort[2]->setText(QString::number(silent.port()));
        t.scrollTO->setValue(1);
        QSignalSpy ended(&t, &frmServerTest::runEnded);
        t.cmdTest->click();
        // Cancel is enabled only while a run is going.
        QVERIFY(t.cmdCancel->isEnabled());
        t.cmdCancel->click();
        // Cancel frees the Test button at once, but runEnded is not yet sent. It comes only once
        // the running row ends, which the test allows up to 10 s for, and that row counts as
        // failed.
        QVERIFY(t.cmdTest->isEnabled());
        QCOMPARE(ended.count(), 0);
        QTRY_COMPARE_WITH_TIMEOUT(ended.count(), 1, 10000);
        QVERIFY(t.chkFail[2]->isChecked());
    }

    // ---- the protocol and the server format ----

    // The protocol box offers the client module's protocol only; its click
    // puts that protocol's own port into the top box.
    void theProtocolBoxOffersNISTOnly()
    {
        test::ConsoleFixture f;
        frmServerTest& t = openTest(f, test::loopback(2));
        // The box holds NIST alone; its click sets the top port to NIST's default and keeps row 2
        // on NIST over TCP.
        QCOMPARE(t.cboTSProtocol->count(), 1);
        QCOMPARE(t.cboTSProtocol->itemText(0), QStringLiteral("NIST"));
        t.cboTSProtocol_Click();
        QCOMPARE(t.txtTSPort->text(), QString::number(protocol_default_port(QStringLiteral("NIST"))));
        QCOMPARE(t.rowProtocol(), QStringLiteral("NIST"));
        QCOMPARE(t.lblTU[2]->text(), QStringLiteral("TCP"));
    }

    // "T+" goes out only with the module's own server format; with any
    // other nothing is sent and the row ends by its time-out.
    void theTimeRequestFollowsTheServerFormat_data()
    {
        QTest::addColumn<int>("format");
        QTest::addColumn<QByteArray>("sent");
        QTest::addColumn<QString>("remark");
        // Format 0 is the module's own and the only one that sends "T+". With the formats named
        // Daytime and SNTP nothing is sent, the peer stays silent, and the row fails by its
        // one-second time-out.
        QTest::newRow("own format") << 0 << QByteArray("T+") << "OK-T 26-12-14 08:09:35";
        QTest::newRow("Daytime") << 1 << QByteArray() << "Connecting... No reply from server.";
        QTest::newRow("SNTP") << 2 << QByteArray() << "Connecting... No reply from server.";
    }
    void theTimeRequestFollowsTheServerFormat()
    {
        QFETCH(int, format);
        QFETCH(QByteArray, sent);
        QFETCH(QString, remark);
        TextPeer peer(QByteArray("OK-T 26-12-14 08:09:35"));
        test::ConsoleFixture f;
        frmServerTest& t = openTest(f, QStringLiteral("127.0.0.1"));
        // The format is changed on the live options after the window opened, so the run reads it
        // when it starts.
        data::gOptions().setServerFormat(qint16(format));
        t.txtPort[2]->setText(QString::number(peer.port()));
        t.scrollTO->setValue(1);

        runAndWait(t);

        QCOMPARE(peer.received, sent);
        QCOMPARE(t.lblRemarks[2]->text(), remark);
        QCOMPARE(t.chkPass[2]->isChecked(), !sent.isEmpty());
        QCOMPARE(t.chkFail[2]->isChecked(), sent.isEmpty());
    }

    // A connection that fails shows its failure at once and fails the row;
    // the run goes on when the time-out ends.
    void aFailedConnectionWaitsForTheTimeOut_data()
    {
        // Refused: nothing listens on the port. Closed: the peer accepts the connection and closes
        // it at once.
        QTest::addColumn<bool>("refused");
        QTest::newRow("refused") << true;
        QTest::newRow("closed without a reply") << false;
    }
    void aFailedConnectionWaitsForTheTimeOut()
    {
        QFETCH(bool, refused);
        TextPeer closing(QByteArray(), true);
        quint16 port = closing.port();
        // The server in this block gets a free port and closes at the block's end, so nothing
        // listens there when the console connects.
        if (refused) {
            QTcpServer gone;
            QVERIFY(gone.listen(QHostAddress(QStringLiteral("127.0.0.1")), 0));
            port = gone.serverPort();
        }
        test::ConsoleFixture f;
        frmServerTest& t = openTest(f, QStringLiteral("127.0.0.1"));
        t.txtPort[2]->setText(QString::number(port));
        // A two-second time-out; the checks allow 1900 ms for timer slack.
        t.scrollTO->setValue(2);
        QTRY_VERIFY_WITH_TIMEOUT(t.isActiveWindow(), 20000);
        QSignalSpy ended(&t, &frmServerTest::runEnded);
        QElapsedTimer run;
        run.start();
        t.cmdTest->click();

        // The failure shows in row 2 before the time-out ends.
        QTRY_VERIFY_WITH_TIMEOUT(t.chkFail[2]->isChecked(), 10000);
        QVERIFY2(t.lblRemarks[2]->text().startsWith(QStringLiteral("Connection failure: ")),
                 qPrintable(t.lblRemarks[2]->text()));
        // At that moment the run is still going, or the two seconds are nearly spent.
        QVERIFY(t.running() || run.elapsed() >= 1900);
        QTRY_COMPARE_WITH_TIMEOUT(ended.count(), 1, 20000);
        // The run ends no earlier than the time-out, and the remark keeps the failure text with "
        // No reply from server." added.
        QVERIFY2(run.elapsed() >= 1900, qPrintable(QString::number(run.elapsed())));
        const QString remark = t.lblRemarks[2]->text();
        QVERIFY2(remark.startsWith(QStringLiteral("Connection failure: "))
                     && remark.endsWith(QStringLiteral(" No reply from server.")),
                 qPrintable(remark));
        QVERIFY(!t.chkPass[2]->isChecked());
        QCOMPARE(t.statusText(), QStringLiteral("Done.\tResults: passed 0 tests, 1 failed"));
    }

    // ---- name resolution and ping ----

    void resolveAndPing_data()
    {
        QTest::addColumn<QString>("client");
        QTest::addColumn<bool>("resolved");
        QTest::addColumn<QString>("address");
        QTest::newRow("a name") << "module-two" << true << "127.0.0.2";
        QTest::newRow("unknown") << "nowhere.invalid" << false << "";
    }
    void resolveAndPing()
    {
        QFETCH(QString, client);
        QFETCH(bool, resolved);
        QFETCH(QString, address);
        test::HostsFile hosts("127.0.0.2 module-two\n");
        test::ConsoleFixture f;
        // Only rows 0 and 1 run, the name resolution and the ping.
        frmServerTest& t = openTest(f, client, {0, 1});

        runAndWait(t);

        QCOMPARE(t.chkPass[0]->isChecked(), resolved);
        QCOMPARE(t.lblIP->text(), address);
        QCOMPARE(t.lblRemarks[0]->text(), resolved ? QStringLiteral("OK") : QStringLiteral("Failed to resolve name."));
        // The ping passes or fails as this machine allows ICMP; an unknown
        // name is pinged as given, and fails.
        QVERIFY(t.chkPass[1]->isChecked() != t.chkFail[1]->isChecked());
        // icmp is false when the machine refused ICMP set-up. Only with ICMP does an unknown name
        // give "Protocol failure.", and a passing ping shows a trip time.
        const bool icmp = t.lblRemarks[1]->text() != QLatin1String("Unable to initialize ICMP");
        if (!resolved && icmp)
            QCOMPARE(t.lblRemarks[1]->text(), QStringLiteral("Protocol failure."));
        else if (t.chkPass[1]->isChecked())
            QVERIFY(t.lblRemarks[1]->text().startsWith(QStringLiteral("Trip time: ")));
        // Row 2 was not run, so neither its pass box nor its fail box is set.
        QVERIFY(!t.chkPass[2]->isChecked() && !t.chkFail[2]->isChecked());
    }

    // ---- buttons and closing ----

    void clientChoiceIsCheckedFirst()
    {
        test::ConsoleFixture f;
        frmServerTest& t = openTest(f, QStringLiteral("<all>"));
        // "<all>" is refused before a run starts, with one box and nothing running.
        t.cboClients->setCurrentText(QStringLiteral("<all>"));
        t.cmdTest->click();
        QCOMPARE(f.boxes.shown.size(), 1);
        QCOMPARE(f.boxes.shown[0].text, QStringLiteral("Choose one of the clients to test"));
        QCOMPARE(f.boxes.shown[0].title, QStringLiteral("Select Client to Test"));
        QVERIFY(!t.running());

        // Nothing checked: the run ends at once.
        t.cboClients->setCurrentText(test::loopback(2));
        t.cmdtoggleAll->click();  // row 0 clear: checks all three
        QVERIFY(t.chkTest[0]->isChecked() && t.chkTest[1]->isChecked() && t.chkTest[2]->isChecked());
        t.cmdtoggleAll->click();  // row 0 checked: clears all three
        QVERIFY(!t.chkTest[0]->isChecked() && !t.chkTest[1]->isChecked() && !t.chkTest[2]->isChecked());
        // With no row checked the run ends at once and counts nothing.
        t.cmdTest->click();
        QCOMPARE(t.statusText(), QStringLiteral("Done.\tResults: passed 0 tests, 0 failed"));
    }

    void focusShowsTheControlsHelp()
    {
        test::ConsoleFixture f;
        frmServerTest& t = openTest(f, test::loopback(2));
        t.show();
        // FocusIn events are sent straight to each control, and each one puts its own help text in
        // the status bar.
        QFocusEvent focus(QEvent::FocusIn);
        QCoreApplication::sendEvent(t.chkTest[2], &focus);
        QCOMPARE(t.statusText(), QStringLiteral("Test the NIST protocol with the timeserver"));
        QCoreApplication::sendEvent(t.scrollTO, &focus);
        QCOMPARE(t.statusText(), QStringLiteral("Sets the maximum time (in sec.) to wait for timeserver to reply."));
    }

    void closingKeepsAChangedEntry()
    {
        test::ConsoleFixture f;
        frmServerTest& t = openTest(f, test::loopback(2));
        // Another host and a click on the protocol, which sets NIST's port, before the window
        // unloads.
        t.cboClients->setCurrentText(QStringLiteral("other-host"));
        t.cboTSProtocol_Click();
        t.Form_Unload();
        // The time server keeps the host, protocol and port the window held at closing.
        QCOMPARE(t.myTimeServer.sServer(), QStringLiteral("other-host"));
        QCOMPARE(t.myTimeServer.sProtocol(), QStringLiteral("NIST"));
        QCOMPARE(t.myTimeServer.nPortNumber(), qint32(protocol_default_port(QStringLiteral("NIST"))));
    }

    // Closing after a change asks whether the tested server becomes the
    // options' time server: Yes stores it (on its protocol's own port as the
    // named server, on another port as the proxy) in the per-user store; No
    // closes and keeps the options; Cancel keeps the window open. Escape is
    // Exit.
    void closingAsksToSaveAChangedServer_data()
    {
        // Each answer is tried twice, closing by Exit and by Escape. Yes with NIST's own port
        // stores type 1 and the host as server name. Yes with 1123 stores type 2, with the host
        // and port as local host and port. No closes and keeps the cleared options, and Cancel
        // keeps the window open.
        QTest::addColumn<int>("answer");
        QTest::addColumn<QString>("port");
        QTest::addColumn<int>("serverType");
        QTest::addColumn<QString>("servername");
        QTest::addColumn<QString>("localHost");
        QTest::addColumn<int>("localPort");
        QTest::addColumn<bool>("closed");
        QTest::addColumn<bool>("byEscape");
        for (const bool byEscape : {false, true}) {
            const char* how = byEscape ? "Escape" : "Exit";
            const QString own = QString::number(protocol_default_port(QStringLiteral("NIST")));
            QTest::addRow("%s, yes, the protocol's port", how)
                << int(mb::Yes) << own << 1 << "time.example" << "" << 0 << true << byEscape;
            QTest::addRow("%s, yes, another port", how)
                << int(mb::Yes) << "1123" << 2 << "" << "time.example" << 1123 << true << byEscape;
            QTest::addRow("%s, no", how) << int(mb::No) << own << 0 << "" << "" << 0 << true << byEscape;
            QTest::addRow("%s, cancel", how) << int(mb::Cancel) << own << 0 << "" << "" << 0 << false << byEscape;
        }
    }
    void closingAsksToSaveAChangedServer()
    {
        QFETCH(int, answer);
        QFETCH(QString, port);
        QFETCH(int, serverType);
        QFETCH(QString, servername);
        QFETCH(QString, localHost);
        QFETCH(int, localPort);
        QFETCH(bool, closed);
        QFETCH(bool, byEscape);
        test::ConsoleFixture f;
        frmServerTest& t = openTest(f, test::loopback(2));
        QPointer<frmServerTest> window(&t);
        COptions& o = data::gOptions();
        // The time-server options are cleared and stored, so the live and stored copies start from
        // known values.
        o.setServerType(0);
        o.setServername(QString());
        o.setLocalHost(QString());
        o.setLocalPort(0);
        RegistrySet(o, data::gProgramTitle);
        // Host, protocol and port all change, so closing has a change to ask about.
        t.cboClients->setCurrentText(QStringLiteral("time.example"));
        t.cboTSProtocol_Click();
        t.txtTSPort->setText(port);
        // The answer is queued for the save question.
        f.boxes.answers << answer;

        // Escape where the operator typed last is Exit.
        if (byEscape)
            QTest::keyClick(t.txtTSPort, Qt::Key_Escape);
        else
            t.cmdExit->click();

        // Yes to a server on another port than its protocol's: the note that
        // it is taken as a proxy follows.
        QVERIFY2(f.boxes.shown.size() == (localPort != 0 ? 2 : 1), qPrintable(f.boxTexts().join(QStringLiteral(" | "))));
        if (localPort != 0)
            QVERIFY(f.boxes.shown[1].text.startsWith(QStringLiteral("Since you are using a non-standard port (1123)")));
        QCOMPARE(f.boxes.shown[0].text, QStringLiteral("Do you want to save changes made to options?"));
        QCOMPARE(f.boxes.shown[0].title, QStringLiteral("Saving Changes"));
        QCOMPARE(f.boxes.shown[0].buttons(), int(mb::YesNoCancel));
        if (closed)
            QTRY_VERIFY(!window || !window->isVisible());
        else {
            QVERIFY(window && window->isVisible());
            // Still the console's client test window.
            QCOMPARE(f.window->form(QStringLiteral("frmServerTest")), window.data());
        }
        // The live options and a fresh read of the store must both hold the row's values.
        const COptions live = data::gOptions();
        COptions storedCopy;
        const COptions& stored = storedCopy;
        QVERIFY(RegistryGet(storedCopy, data::gProgramTitle));
        for (const COptions* opts : {&live, &stored}) {
            QCOMPARE(int(opts->ServerType()), serverType);
            QCOMPARE(opts->Servername(), servername);
            QCOMPARE(opts->LocalHost(), localHost);
            QCOMPARE(int(opts->LocalPort()), localPort);
        }
    }

    void closingWithoutAChangeAsksNothing()
    {
        test::ConsoleFixture f;
        frmServerTest& t = openTest(f, test::loopback(2));
        QPointer<frmServerTest> window(&t);
        // Nothing changed, so Exit closes without a box.
        t.cmdExit->click();
        QTRY_VERIFY(!window || !window->isVisible());
        QVERIFY2(f.boxes.shown.isEmpty(), qPrintable(f.boxTexts().join(QStringLiteral(" | "))));
    }

    // The operator only passes through the client box: leaving it makes the
    // combo box report its text as chosen again, which is no change.
    void passingThroughTheClientBoxAsksNothing()
    {
        test::ConsoleFixture f;
        frmServerTest& t = openTest(f, test::loopback(2));
        QPointer<frmServerTest> window(&t);
        QCOMPARE(t.cboClients->currentText(), test::loopback(2));
        t.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&t));
        // Focus passes from the client box to the port box and then to Exit, as the operator would
        // tab through them.
        t.cboClients->setFocus(Qt::MouseFocusReason);
        QTRY_VERIFY(t.cboClients->hasFocus());
        t.txtTSPort->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(t.txtTSPort->hasFocus());
        t.cmdExit->setFocus(Qt::TabFocusReason);
        t.cmdExit->click();
        QTRY_VERIFY(!window || !window->isVisible());
        QVERIFY2(f.boxes.shown.isEmpty(), qPrintable(f.boxTexts().join(QStringLiteral(" | "))));
    }

    // A value changed and changed back is no change either.
    void aValueChangedBackAsksNothing()
    {
        test::ConsoleFixture f;
        frmServerTest& t = openTest(f, test::loopback(2));
        QPointer<frmServerTest> window(&t);
        // The port and the client text are changed and set back before Exit, ending at the values
        // the window opened with.
        const QString port = t.txtTSPort->text();
        t.txtTSPort->setText(QStringLiteral("123"));
        t.txtTSPort->setText(port);
        t.cboClients->setEditText(QStringLiteral("other-host"));
        t.cboClients->setEditText(test::loopback(2));
        t.cmdExit->click();
        QTRY_VERIFY(!window || !window->isVisible());
        QVERIFY2(f.boxes.shown.isEmpty(), qPrintable(f.boxTexts().join(QStringLiteral(" | "))));
    }

    // ---- the search for client modules ----

    void searchFindsTheModulesAndPutsTheFunctionBack()
    {
        // The domain's list names the module and a computer without one.
        QFile list(platform::besideProgram(QStringLiteral("domainlist.txt")));
        QVERIFY(list.open(QIODevice::WriteOnly));
        list.write("127.0.0.2\r\n127.0.0.3\r\n");
        list.close();
        test::HostsFile hosts("127.0.0.2 m2\n127.0.0.3 m3\n");
        test::ConsoleFixture f;
        COptions o = options();
        // The function is set to T, so its return after the search can be seen.
        o.setControlFunction(QStringLiteral("T"));
        o.setDisplayCliDelInactives(false);
        frmMDIMain& w = f.open(o);
        QVERIFY(w.mnuToolsFindSvcMod->isEnabled());
        test::TraceCapture trace;

        w.mnuToolsFindSvcMod->trigger();

        // Right after the menu the search is on and the function is H, the heartbeat.
        QVERIFY(w.engine().bFindSvcMod);
        QCOMPARE(data::gOptions().ControlFunction(), QStringLiteral("H"));
        // The search is given up to 60 s to end.
        QTRY_VERIFY_WITH_TIMEOUT(!w.engine().bFindSvcMod, 60000);
        const colClients& clients = w.myClients();
        QCOMPARE(clients.Item(test::loopback(2))->nStatus(), qint16(1));
        QVERIFY(clients.Item(test::loopback(3))->nStatus() != 1);
        // QTRY waits, since the function may be put back after the search has ended.
        QTRY_COMPARE(data::gOptions().ControlFunction(), QStringLiteral("T"));
    }
};

// Runs the ConsoleToolsTest slots through the shared test main with a WindowApplication as the
// application object.
int main(int argc, char** argv) { return rln::test::runTests<ConsoleToolsTest, WindowApplication>(argc, argv); }

#include "tst_consoletools.moc"
