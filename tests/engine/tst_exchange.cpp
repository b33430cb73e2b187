// One exchange of the console engine with a client module on loopback: the
// request on the wire, the reception with its delay and leg time, the
// time-outs, the failures that wait for them, the key of the reply, the
// action log, the data window, the schedule file and the wired-in senders.
#include "data/events.h"
#include "data/localeprofile.h"
#include "data/timeutil.h"
#include "engine/pollchain.h"
#include "enginefixture.h"
#include "platform/clock.h"
#include "support/freeport.h"
#include "support/hostsfile.h"
#include "support/ports.h"
#include "support/recorders.h"
#include "support/testmain.h"
#include "timeproto/moduleprotocol.h"
#include "timeproto/commandwindow.h"

#include <QElapsedTimer>
#include <QFile>
#include <QMap>
#include <QNetworkDatagram>
#include <QTcpServer>
#include <QTcpSocket>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTest>

using namespace rln;
using namespace rln::engine;

namespace {

const QString kModule = QStringLiteral("127.0.0.2");

// A module on 127.0.0.2 and an engine that sends to its port.
struct OnLoopback {
    // The fake module that answers on the shared port; each test gives it a script that turns the
    // request bytes into a reply, silence or a close, and it records every request it received.
    test::FakeModule module;
    quint16 port = 0;
    // Built only after the port is known, because the fixture's engine takes the port it sends to
    // in its constructor.
    std::unique_ptr<test::EngineFixture> f;
    // With udp true the module listens for datagrams on the port instead of TCP connections; the
    // client must then be added with a UDP protocol code (2 in these tests) to match.
    explicit OnLoopback(bool udp = false)
    {
        // Opens the one module on a port that is free on its address; the address list and the
        // module list pair up by position.
        port = test::startOnCommonPort({&module}, {QHostAddress(kModule)}, udp);
        f = std::make_unique<test::EngineFixture>(port);
    }
    ConsoleEngine& engine() { return *f->engine; }
    test::RecordingView& view() { return f->view; }
};

// Picks the engine's function by its letter in the global options; DoConnect and sending_command
// read it from there, so it must be set before the exchange starts.
void setFunction(const QString& letter) { data::gOptions().setControlFunction(letter); }

// Makes the tick counter read uptimeMs now (modulo its 32 bits).
void setUptime(qint64 uptimeMs)
{
    // Zeroing the offset first makes tickCount() return the raw counter, so the next line can
    // compute the offset against it.
    platform::clock::setTickOffsetForTest(0);
    // The offset is the gap between the wanted reading and the raw one. For example, with a raw
    // count of 5,000 and a target of 20 days (1,728,000,000 ms), the offset becomes 1,727,995,000.
    platform::clock::setTickOffsetForTest(uptimeMs - qint64(platform::clock::tickCount()));
}

} // namespace

class TestExchange : public QObject {
    Q_OBJECT

private slots:
    // Runs before every test, so options, protocol globals, locale and profile never carry over
    // from the previous test.
    void init()
    {
        test::resetState();
        timeproto::resetGlobals();
        // A fixed locale with a decimal point keeps formatted figures predictable.
        // requestsAreByteExact switches to a comma locale itself.
        platform::setUserLocaleForTest(QLocale(QStringLiteral("en_US")));
        LocaleProfile::reset();
    }

    // ---- a whole exchange ----

    void tcpTimeCheckFromRequestToEvaluation()
    {
        OnLoopback x;
        QVERIFY(x.port != 0);
        x.module.script = [](const QByteArray&) { return test::ModuleReply::answer(test::moduleTimeLine("OK-T ", 7000), 40); };
        const ClientPtr client = x.f->addClient(kModule);
        setFunction(QStringLiteral("T"));
        test::TraceCapture trace;
        // The same string is passed as host and key, so the exchange addresses the client that
        // addClient registered.
        x.engine().DoConnect(kModule, kModule);
        // DoConnect arms the 2000-ms server time-out before any reply; the reply must arrive and
        // stop it first.
        QCOMPARE(x.engine().tmrServer().interval(), 2000);
        QVERIFY(x.engine().tmrServer().isActive());

        // QTRY polls the event loop until the reply has been handled. Open is shown when the
        // exchange starts and Pass once the check succeeds.
        QTRY_COMPARE(x.view().image(kModule), QStringLiteral("Computer_Pass"));
        // A time check with no argument sends only the letter and '+'.
        QCOMPARE(x.module.requests, QList<QByteArray>{"T+"});
        QCOMPARE(x.view().images(kModule), (QStringList{QStringLiteral("Computer_Open"), QStringLiteral("Computer_Pass")}));
        QVERIFY(!x.engine().tmrServer().isActive());
        // The reply closes the exchange's socket, and the stopped timer shows the time-out did not
        // end it.
        QCOMPARE(x.engine().tcpClient().State(), platform::sck::Closed);
        // The contact is counted and shown.
        QCOMPARE(client->nContactCount(), qint16(1));
        // The lower bound is the module's 40-ms pause; the upper bound is the time-out, past which
        // the reply would not be taken.
        QVERIFY2(client->lContactDelaymsec() >= 40 && client->lContactDelaymsec() < 2000,
                 qPrintable(QString::number(client->lContactDelaymsec())));
        QVERIFY(client->dContactDate().serial() > 0.0);
        QCOMPARE(x.view().changed(kModule) & (ClientValue::Contact | ClientValue::ReplyDelay),
                 ClientValue::Contact | ClientValue::ReplyDelay);
        // The module is 7 s ahead.
        QVERIFY2(client->sglTimeDiffSec() > 5.9f && client->sglTimeDiffSec() < 7.6f,
                 qPrintable(QString::number(client->sglTimeDiffSec())));
        // The exchange ended: interpreter released, single-client run redrawn.
        QVERIFY(!x.engine().hasTimeset());
        // One redraw: the single-client run is redrawn once when its only exchange ends.
        QCOMPARE(x.view().redraws, 1);
        const QString text = trace.text();
        // The arrival trace quotes the reply between underscores and names the peer and the local
        // port. The digit patterns match the date and time of any run.
        QVERIFY2(QRegularExpression(QStringLiteral(">ClientData arrived: _OK-T \\d\\d-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d_ from "
                                                   "127\\.0\\.0\\.2 on local port \\d+"))
                     .match(text)
                     .hasMatch(),
                 qPrintable(text));
        QVERIFY(trace.lines().contains(QStringLiteral("---Single Client Mode (done)---")));
        // The connector's trace names the module's key and the function.
        QVERIFY2(trace.lines().contains(QStringLiteral("<RLN MOD connecting to console 127.0.0.2 with Func T")),
                 qPrintable(text));
        // The connector traces its own line for the transport and the port, which must be the
        // fixture's port.
        QVERIFY2(trace.lines().contains(QStringLiteral("<   via TCP using port ") + QString::number(x.port)),
                 qPrintable(text));
    }

    // A reply with a line break must not start a line of its own in the trace, where it could pass
    // for a trace line.
    void replyTextCannotWriteTraceLines()
    {
        OnLoopback x;
        QVERIFY(x.port != 0);
        x.module.script = [](const QByteArray&) {
            // "OK-H", CR LF, then text shaped like a trace line with its own time stamp.
            return test::ModuleReply::answer("OK-H\r\n12-14 12:00:00  forged line");
        };
        x.f->addClient(kModule);
        setFunction(QStringLiteral("H"));
        test::TraceCapture trace;
        x.engine().DoConnect(kModule, kModule);
        // The expected text has two spaces after "OK-H": CR and LF each became a space, so the
        // whole reply stays on the arrival line.
        QTRY_VERIFY(trace.contains(QStringLiteral(">ClientData arrived: _OK-H  12-14 12:00:00  forged line_")));
        for (const QString& line : trace.lines())
            QVERIFY2(!line.startsWith(QStringLiteral("forged")) && !line.startsWith(QStringLiteral("12-14")), qPrintable(line));
    }

    void udpTimeCheckIsAnSntpExchange()
    {
        // The UDP module's reply is an SNTP server packet whose time is 7000 ms ahead, sent after
        // 20 ms.
        OnLoopback x(true);
        QVERIFY(x.port != 0);
        x.module.script = [](const QByteArray&) { return test::ModuleReply::answer(test::sntpServerReply(7000), 20); };
        // Protocol code 2 makes this a UDP client, so DoConnect sends a datagram rather than
        // opening a TCP connection.
        const ClientPtr client = x.f->addClient(kModule, 2);
        setFunction(QStringLiteral("T"));
        x.engine().DoConnect(kModule, kModule);
        // A UDP exchange waits for its reply as long as a TCP one: a reply
        // later than 2 s is refused by its leg time anyway.
        QCOMPARE(x.engine().tmrServer().interval(), 2000);
        QVERIFY(x.engine().tmrServer().isActive());
        // The reply is read as an SNTP packet because it came as one: the
        // operator's server format stays as it was.
        QCOMPARE(data::gOptions().ServerFormat(), qint16(0));
        QTRY_COMPARE(x.view().image(kModule), QStringLiteral("Computer_Pass"));
        QCOMPARE(x.module.requests.size(), 1);
        // The request must equal the protocol module's own UDP request for the time check, byte
        // for byte.
        QCOMPARE(x.module.requests[0], moduleproto::udp_request(QStringLiteral("T"), QString(), true));
        // Whole seconds: the SNTP time is compared to the second.
        QVERIFY2(client->sglTimeDiffSec() > 5.9f && client->sglTimeDiffSec() < 7.6f,
                 qPrintable(QString::number(client->sglTimeDiffSec())));
        // The UDP socket is closed again once the exchange is over.
        QCOMPARE(x.engine().winsockUDP().State(), platform::sck::Closed);
    }

    // Each row gives a function letter, its argument and a regular expression that the whole
    // request must match. The escaped '+' is the literal separator after the letter.
    void requestsAreByteExact_data()
    {
        QTest::addColumn<QString>("letter");
        QTest::addColumn<QString>("args");
        QTest::addColumn<QString>("wire");
        QTest::newRow("heartbeat") << "H" << "" << "^H\\+$";
        QTest::newRow("heartbeat with argument") << "H" << "ping" << "^H\\+ping$";
        QTest::newRow("command") << "C" << "shutdown.exe -r" << "^C\\+shutdown\\.exe -r$";
        QTest::newRow("relay") << "X" << "R1 ON" << "^X\\+R1 ON$";
        // The figure: the milliseconds of now plus half of 1001 ms.
        QTest::newRow("time set") << "S" << "" << "^S\\+ \\d\\d-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d (\\d+\\.5)$";
        QTest::newRow("forced time set") << "F" << "" << "^F\\+ \\d\\d-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d (\\d+\\.5)$";
    }

    void requestsAreByteExact()
    {
        QFETCH(QString, letter);
        QFETCH(QString, args);
        QFETCH(QString, wire);
        // A comma locale must not change the figure's point.
        platform::setUserLocaleForTest(QLocale(QStringLiteral("de_DE")));
        LocaleProfile::reset();
        OnLoopback x;
        QVERIFY(x.port != 0);
        // A silent module: only the request's bytes matter, and the timer is stopped at the end.
        x.module.script = [](const QByteArray&) { return test::ModuleReply::silent(); };
        const ClientPtr client = x.f->addClient(kModule);
        // The reply delay from an earlier contact. Its half, 500.5 ms, is added to the
        // milliseconds of now in the set request's figure.
        client->setlContactDelaymsec(1001);
        // A measured difference that the set pass can act on.
        client->setsglTimeDiffSec(10.0f);
        setFunction(letter);
        data::gOptions().setControlFuncArgs(args);
        // A run must have begun for sending_command to build the request of its function.
        engine::beginRun(*function_from_letter(letter));
        if (letter == QLatin1String("S")) {
            // The set pass, after the check of the same run measured the difference.
            engine::currentRun().twoPass = true;
            engine::currentRun().pass = Pass::Set;
            engine::currentRun().measuredKey = kModule;
        }
        // Sends directly, skipping DoConnect; the request is built from the client list given as
        // the last argument.
        x.engine().sending_command(kModule, kModule, *function_from_letter(letter), x.engine().myClients());
        QTRY_COMPARE(x.module.requests.size(), 1);
        const QString got = QString::fromLatin1(x.module.requests[0]);
        const QRegularExpressionMatch m = QRegularExpression(wire).match(got);
        QVERIFY2(m.hasMatch(), qPrintable(got));
        // Only the S and F rows capture a figure, so only they get the numeric checks.
        if (m.lastCapturedIndex() == 1) {
            const double figure = m.captured(1).toDouble();
            // The milliseconds range over 0 to 999, so the figure lies between 0 + 500.5 = 500.5
            // and 999 + 500.5 = 1499.5.
            QVERIFY2(figure >= 500.5 && figure <= 999 + 500.5, qPrintable(got));
            // The time and milliseconds of the sending: less the half round
            // trip, the clock as the request arrived (its way on a loaded machine).
            const double offMs = test::setRequestTimeMs(x.module.requests[0]) - 500.5 - double(x.module.requestClockMs[0]);
            QVERIFY2(offMs <= 5 && offMs >= -500, qPrintable(got + QStringLiteral(": %1 ms").arg(offMs)));
            // The whole request is exactly "S+" (2), a space, 17 characters of date and time, a
            // space and the figure, with nothing after it.
            QCOMPARE(got.size(), 2 + 1 + 17 + 1 + m.captured(1).size());
        }
        // The exchange that was opened is keyed by the client it addressed.
        QCOMPARE(x.engine().exchanges().current()->key, kModule);
        // Stopped here so the armed time-out cannot fire into the next test.
        x.engine().tmrServer().stop();
    }

    // A UDP command request carries at most 46 argument characters: 46 gives a 48-byte "C+…"
    // datagram, while 47 is refused before anything is sent.
    void udpArgumentOfFortySixFitsAndFortySevenIsRefused()
    {
        OnLoopback x(true);
        QVERIFY(x.port != 0);
        x.module.script = [](const QByteArray&) { return test::ModuleReply::silent(); };
        x.f->addClient(kModule, 2);
        setFunction(QStringLiteral("C"));
        test::TraceCapture trace;
        // The third argument is the command's text, which overrides the options' arguments.
        x.engine().DoConnect(kModule, kModule, QString(46, QLatin1Char('a')));
        QTRY_COMPARE(x.module.requests.size(), 1);
        QCOMPARE(x.module.requests[0], QByteArray("C+") + QByteArray(46, 'a'));

        x.engine().DoConnect(kModule, kModule, QString(47, QLatin1Char('a')));
        // The refusal is reported as an error by DoConnect under its own ID.
        QVERIFY(trace.contains(QStringLiteral("Msg:Error connecting UDP")));
        QVERIFY(trace.lines().contains(QStringLiteral("Error connecting UDP9frmMDIMainDoConnect")));
        // Time for a datagram that would have left to arrive; the count must stay at the one
        // request sent before.
        QTest::qWait(200);
        QCOMPARE(x.module.requests.size(), 1);
        x.engine().tmrServer().stop();
    }

    // ---- the reply delay and the leg time ----

    void delayAndLegTime_data()
    {
        // Each row starts the tick counter at a different uptime, through setUptime, before the
        // fixture is built.
        QTest::addColumn<qint64>("uptimeMs");
        QTest::newRow("just booted") << qint64(0);
        // A float tick holds only multiples of 128 ms here.
        QTest::newRow("20 days up") << qint64(20) * 86400000;
        // The request left before the counter wrapped to negative, the reply came after.
        QTest::newRow("across the wrap") << qint64(2147483648LL + 20);
    }

    void delayAndLegTime()
    {
        QFETCH(qint64, uptimeMs);
        setUptime(uptimeMs);
        test::EngineFixture f;
        const ClientPtr client = f.addClient(kModule);
        // The subtraction is done unsigned and then cast back, so the send tick is exactly 40
        // below now even where the value wraps.
        f.openExchange(kModule, Function::TimeCheck).sendTick = qint32(quint32(platform::clock::tickCount()) - 40u);
        // Called directly, as the socket's data event would call it; no reply bytes are needed to
        // measure the delay.
        f.engine->client_data_arrived(kModule);
        const qint32 delay = client->lContactDelaymsec();
        // 40 ms set above, plus a few ms for the call itself.
        QVERIFY2(delay >= 40 && delay <= 45, qPrintable(QString::number(delay)));
        // The leg time is three quarters of the reply delay, in seconds: 40 ms gives 40 / 1000 ×
        // 0.75 = 0.03 s. The next line checks that value within 4 ms.
        QCOMPARE(f.engine->myTimeset().NISTLegTime(), float(f.engine->replyDelay()) / 1000.0f * 0.75f);
        QVERIFY(qAbs(f.engine->myTimeset().NISTLegTime() - 0.03f) < 0.004f);
        // Exactly these two values changed, contact and reply delay, and nothing else for the
        // client.
        QCOMPARE(f.view.changed(kModule), ClientValue::Contact | ClientValue::ReplyDelay);
        QCOMPARE(client->nContactCount(), qint16(1));
    }

    // The delay counts from the send, not from the connecting: here the
    // connection's coming up moves the tick counter on by ten seconds, and a
    // module that answers at once still shows a delay well under one.
    void delayCountsFromTheSend()
    {
        OnLoopback x;
        QVERIFY(x.port != 0);
        x.module.script = [](const QByteArray&) { return test::ModuleReply::answer(test::moduleTimeLine("OK-T ", 0)); };
        const ClientPtr client = x.f->addClient(kModule);
        setFunction(QStringLiteral("T"));
        // The lambda runs when the TCP connection comes up. It jumps the tick counter by 10 s, so
        // a delay measured from the connect call instead of the send would show about 10,000 ms.
        connect(&x.engine().tcpClient(), &platform::WinsockControl::connected, this,
                [] { platform::clock::setTickOffsetForTest(10'000); });
        x.engine().DoConnect(kModule, kModule);
        QTRY_COMPARE(x.view().image(kModule), QStringLiteral("Computer_Pass"));
        // Drops the connection to this test object, so the tick jump cannot fire in a later
        // exchange.
        x.engine().tcpClient().disconnect(this);
        const qint32 delay = client->lContactDelaymsec();
        QVERIFY2(delay >= 0 && delay < 1000, qPrintable(QString::number(delay)));
    }

    void aClientMissingFromTheDirectoryLosesOnlyItsPart()
    {
        test::EngineFixture f;
        test::TraceCapture trace;
        f.openExchange(QStringLiteral("127.0.0.99"), Function::TimeCheck).sendTick = platform::clock::tickCount() - 100;
        f.engine->client_data_arrived(QStringLiteral("127.0.0.99"));
        // Error 5 is the client lookup's failure, traced with the key, and handling goes on.
        QVERIFY(trace.contains(QStringLiteral("client_data_arrived, key: 127.0.0.99,  error: 5")));
        // The leg time still counts.
        QVERIFY(f.engine->myTimeset().NISTLegTime() > 0.07f);
        // With no client there is no value to change, so the view records none for that key.
        QCOMPARE(f.view.changed(QStringLiteral("127.0.0.99")), ClientValues());
    }

    void lateUdpReplyIsATimeout()
    {
        OnLoopback x(true);
        QVERIFY(x.port != 0);
        // An SNTP reply with no offset, 50 ms after the request.
        x.module.script = [](const QByteArray&) { return test::ModuleReply::answer(test::sntpServerReply(0), 50); };
        x.f->addClient(kModule, 2);
        setFunction(QStringLiteral("T"));
        test::TraceCapture trace;
        x.engine().DoConnect(kModule, kModule);
        // The request left 2.1 s earlier than it did: a leg of more than a second.
        x.engine().exchanges().current()->sendTick -= 2100;
        QTRY_COMPARE(x.view().image(kModule), QStringLiteral("Computer_Fail"));
        QVERIFY(trace.lines().contains(QStringLiteral("Excessive trip time (>1sec). Retry.")));
        // The late reply fails the exchange without first showing it as open.
        QVERIFY(!x.view().images(kModule).contains(QStringLiteral("Computer_Open")));
        QCOMPARE(x.f->actions(), QStringList{QStringLiteral("Failed 127.0.0.2")});
        QVERIFY(!x.engine().tmrServer().isActive());
    }

    // Every exchange over UDP (a check, a forced setting of a time server
    // that answers no setting) fails at the modules' reply time, the one
    // RALLION_REPLY_TIMEOUT_MS lengthens.
    void silentUdpPeerFailsAtTheReplyTime_data()
    {
        // Each row gives the function, an optional value for RALLION_REPLY_TIMEOUT_MS, the
        // time-out expected, and the request's first byte.
        QTest::addColumn<QString>("letter");
        QTest::addColumn<QByteArray>("variable");
        QTest::addColumn<int>("waitMs");
        QTest::addColumn<QByteArray>("first");   // the request's first byte
        // Over UDP a time check is an SNTP request, so its first byte is the packet's first byte,
        // not the letter T.
        QTest::newRow("time check") << "T" << QByteArray() << 2000 << QByteArray("\x0b");
        // A forced set over UDP sends its text request, and the variable lengthens the wait from
        // 2000 to 2500 ms.
        QTest::newRow("forced setting, longer reply time") << "F" << QByteArray("2500") << 2500 << QByteArray("F");
    }
    void silentUdpPeerFailsAtTheReplyTime()
    {
        QFETCH(QString, letter);
        QFETCH(QByteArray, variable);
        QFETCH(int, waitMs);
        QFETCH(QByteArray, first);
        if (!variable.isEmpty())
            qputenv("RALLION_REPLY_TIMEOUT_MS", variable);
        // Unset however the test ends, so the longer time-out never reaches another test.
        const auto restore = qScopeGuard([] { qunsetenv("RALLION_REPLY_TIMEOUT_MS"); });
        OnLoopback x(true);
        QVERIFY(x.port != 0);
        x.module.script = [](const QByteArray&) { return test::ModuleReply::silent(); };
        x.f->addClient(kModule, 2);
        setFunction(letter);
        x.engine().DoConnect(kModule, kModule);
        QCOMPARE(x.engine().tmrServer().interval(), waitMs);
        // Allows 15 s because the timer must expire on its own here.
        QTRY_COMPARE_WITH_TIMEOUT(x.view().image(kModule), QStringLiteral("Computer_Fail"), 15000);
        QCOMPARE(x.module.requests.size(), 1);
        QCOMPARE(x.module.requests[0].left(1), first);
        QCOMPARE(x.f->actions(), QStringList{QStringLiteral("Failed 127.0.0.2")});
    }

    void udpReplyJustUnderTwoSecondsIsTaken_data()
    {
        QTest::addColumn<qint64>("uptimeMs");
        QTest::newRow("just booted") << qint64(0);
        QTest::newRow("20 days up") << qint64(20) * 86400000;
    }

    // A UDP reply whose delay is just under the 2000-ms bound is accepted, both at boot and at a
    // tick where float rounding would matter.
    void udpReplyJustUnderTwoSecondsIsTaken()
    {
        QFETCH(qint64, uptimeMs);
        setUptime(uptimeMs);
        OnLoopback x(true);
        QVERIFY(x.port != 0);
        x.module.script = [](const QByteArray&) { return test::ModuleReply::answer(test::sntpServerReply(0)); };
        x.f->addClient(kModule, 2);
        setFunction(QStringLiteral("T"));
        x.engine().DoConnect(kModule, kModule);
        // The reply comes at once, so its measured delay is the 1950 ms moved back here plus the
        // loopback time.
        x.engine().exchanges().current()->sendTick -= 1950;
        QTRY_COMPARE(x.view().image(kModule), QStringLiteral("Computer_Pass"));
        // The reported delay must be exactly that figure, between 1950 and 2000, not rounded.
        QVERIFY(x.engine().replyDelay() >= 1950.0f && x.engine().replyDelay() <= 2000.0f);
    }

    void udpReplyFromAStrangerIsIgnored()
    {
        OnLoopback x(true);
        QVERIFY(x.port != 0);
        // The module answers from a port other than the one the request went to. The console must
        // not take that datagram as the reply.
        x.module.answerFromOtherPort = true;
        x.module.script = [](const QByteArray&) { return test::ModuleReply::answer(test::sntpServerReply(0)); };
        x.f->addClient(kModule, 2);
        setFunction(QStringLiteral("T"));
        test::TraceCapture trace;
        x.engine().DoConnect(kModule, kModule);
        QTRY_VERIFY(trace.contains(QStringLiteral("ignored: the request went elsewhere")));
        // Gives a wrongly taken reply the time to show up as an image.
        QTest::qWait(100);
        QVERIFY(x.view().images(kModule).isEmpty());
        QVERIFY(x.engine().tmrServer().isActive());
        // Only the time-out ends it.
        x.engine().tmrServer_Timer();
        QCOMPARE(x.view().image(kModule), QStringLiteral("Computer_Fail"));
    }

    // ---- a file transfer ----

    void fileArrivesWholeInThreeSegments()
    {
        OnLoopback x;
        QVERIFY(x.port != 0);
        // Each segment is one connection: the module answers what it is asked
        // for, and "OK-C" once the file is sent.
        const QMap<QByteArray, QByteArray> segments{
            {"C+rln_getfile c:\\logs\\report.txt", "first line\r\n"},
            {"C+rln_getfile.1", "second\xe9\r\n"},
            {"C+rln_getfile.2", "thirdOK-C"},
            {"C+rln_getfile.3", "OK-C"}};
        // Any request outside the table gets a close with no data, which would leave the transfer
        // unfinished.
        x.module.script = [&](const QByteArray& request) {
            return segments.contains(request) ? test::ModuleReply::answer(segments.value(request))
                                              : test::ModuleReply::closeWithoutData();
        };
        x.f->addClient(kModule);
        // The file is written under its base name in the program folder; it is removed first, so
        // only this run's bytes are checked.
        const QString target = platform::programFolder() + QStringLiteral("/report.txt");
        QFile::remove(target);
        setFunction(QStringLiteral("C"));
        data::gOptions().setControlFuncArgs(QStringLiteral("rln_getfile c:\\logs\\report.txt"));
        x.engine().sending_command(kModule, kModule, Function::Command, x.engine().myClients());

        // The action is logged once, for the whole transfer, not once per segment.
        QTRY_COMPARE(x.f->actions(), QStringList{QStringLiteral("OK 127.0.0.2")});
        QCOMPARE(x.module.requests, (QList<QByteArray>{"C+rln_getfile c:\\logs\\report.txt", "C+rln_getfile.1",
                                                      "C+rln_getfile.2", "C+rln_getfile.3"}));
        QFile file(target);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // The three segments joined, with the trailing "OK-C" cut off. The \xe9 byte survives as
        // it was sent.
        QCOMPARE(file.readAll(), QByteArray("first line\r\nsecond\xe9\r\nthird"));
        QCOMPARE(x.view().image(kModule), QStringLiteral("Computer_Pass"));
        QVERIFY(!x.view().images(kModule).contains(QStringLiteral("Computer_Fail")));
        QVERIFY(!x.engine().tmrServer().isActive());
        // The transfer releases the interpreter as a time check would.
        QVERIFY(!x.engine().hasTimeset());
    }

    // A module that refuses the transfer, or runs no commands at all, ends
    // it as a failure: its word is no file data, and no segment more is
    // asked for.
    void refusedTransferWritesNoFile_data()
    {
        QTest::addColumn<QByteArray>("word");
        QTest::addColumn<int>("refusedAt");
        QTest::newRow("unknown at once") << QByteArray("Unknown") << 0;
        QTest::newRow("refused at once") << QByteArray("Refused") << 0;
        QTest::newRow("refused after a segment") << QByteArray("Refused") << 1;
    }
    void refusedTransferWritesNoFile()
    {
        QFETCH(QByteArray, word);
        QFETCH(int, refusedAt);
        OnLoopback x;
        QVERIFY(x.port != 0);
        // refusedAt picks the request that gets the word. At 0 the first request is refused; at 1
        // the first gets a line of file data and the first segment request is refused.
        const QList<QByteArray> requests{"C+rln_getfile c:\\logs\\report.txt", "C+rln_getfile.1"};
        x.module.script = [&](const QByteArray& request) {
            // requests.value() gives an empty array past the list's end, so no other request can
            // get the word.
            return request == requests.value(refusedAt) ? test::ModuleReply::answer(word)
                                                        : test::ModuleReply::answer("first line\r\n");
        };
        x.f->addClient(kModule);
        const QString target = platform::programFolder() + QStringLiteral("/report.txt");
        QFile::remove(target);
        setFunction(QStringLiteral("C"));
        data::gOptions().setControlFuncArgs(QStringLiteral("rln_getfile c:\\logs\\report.txt"));
        x.engine().sending_command(kModule, kModule, Function::Command, x.engine().myClients());

        // Allows up to 10 s for the run to end.
        QTRY_COMPARE_WITH_TIMEOUT(x.f->actions(), QStringList{QStringLiteral("Failed 127.0.0.2")}, 10000);
        // Nothing is asked after the refusal: refusedAt 0 gives one request, refusedAt 1 gives
        // two.
        QCOMPARE(x.module.requests, requests.mid(0, refusedAt + 1));
        // Even after a segment of good data, a refused transfer leaves no file behind.
        QVERIFY(!QFile::exists(target));
        QCOMPARE(x.view().image(kModule), QStringLiteral("Computer_Fail"));
        QVERIFY(!x.engine().tmrServer().isActive());
    }

    // ---- the reply is read whole ----

    void replyInPiecesIsReadWhole_data()
    {
        QTest::addColumn<QString>("letter");
        QTest::addColumn<QList<QByteArray>>("pieces");
        QTest::addColumn<bool>("keepOpen");
        QTest::addColumn<QString>("action");
        // Whole by its own form while the module keeps the connection.
        QTest::newRow("time check") << "T" << QList<QByteArray>{"OK-T ", "26-12-13 1", "7:45:09"} << true << "Timecheck OK";
        QTest::newRow("command output and its end") << "C" << QList<QByteArray>{"line one\r\n", "line two\r\n", "OK-C"}
                                                    << true << "OK";
        // The heartbeat's MAC address is split across the pieces; the client must get it whole, as
        // checked below.
        QTest::newRow("heartbeat with its flags") << "H" << QList<QByteArray>{"OK-H U ", "00-0C-29-", "11-22-33"} << true
                                                  << "OK";
        // Whole when the module closes.
        QTest::newRow("relay status, closed") << "X" << QList<QByteArray>{"R1 ", "ON", " latched"} << false << "ON";
        // Whole when the time-out ends it: what came is the reply.
        QTest::newRow("relay status, left open") << "X" << QList<QByteArray>{"R1 ", "OFF", ""} << true << "OFF";
    }

    void replyInPiecesIsReadWhole()
    {
        QFETCH(QString, letter);
        QFETCH(QList<QByteArray>, pieces);
        QFETCH(bool, keepOpen);
        QFETCH(QString, action);
        // The module's clock stands where the reply says.
        platform::clock::setUtc(QDateTime(QDate(2026, 12, 13), QTime(17, 45, 9), Qt::UTC));
        OnLoopback x;
        QVERIFY(x.port != 0);
        // Sends the pieces 60 ms apart, then either keeps the connection open or closes it.
        x.module.script = [&](const QByteArray&) { return test::ModuleReply::inPieces(pieces, 60, keepOpen); };
        const ClientPtr client = x.f->addClient(kModule);
        setFunction(letter);
        x.engine().DoConnect(kModule, kModule);
        QTRY_VERIFY_WITH_TIMEOUT(!x.f->actions().isEmpty(), 5000);
        QCOMPARE(x.f->actions(), QStringList{action + QStringLiteral(" 127.0.0.2")});
        // A module that says it is up gets the plain mark; the others passed.
        QCOMPARE(x.view().image(kModule), letter == QLatin1String("H") ? QStringLiteral("Computer") : QStringLiteral("Computer_Pass"));
        if (letter == QLatin1String("T"))
            QVERIFY2(qAbs(client->sglTimeDiffSec()) <= 1.0f, qPrintable(QString::number(client->sglTimeDiffSec())));
        if (letter == QLatin1String("H"))
            QCOMPARE(client->sMACaddr(), QStringLiteral("00-0C-29-11-22-33"));
    }

    // A module's reply reaches the trace as peer text: bounded, on the line
    // of its own event, with no control character kept.
    void replyReachesTheTraceAsPeerText_data()
    {
        QTest::addColumn<QString>("letter");
        QTest::addColumn<QByteArray>("reply");
        // A CR LF, a line shaped like a trace line, and a terminal escape sequence after a valid
        // time line.
        QTest::newRow("forged trace line") << "T" << QByteArray("OK-T 26-12-13 17:45:09\r\n12:00:00 forged\x1b[2J");
        QTest::newRow("bell, escape and nul")
            << "T" << QByteArray("OK-T 26-12-13\x07 17:45:09\x1b") + QByteArray(1, '\0') + "\r\n";
        // 100,000 repeats of " x" add 200,000 bytes after the time.
        QTest::newRow("100,000 fields") << "T" << "OK-T 26-12-13 17:45:09" + QByteArray(" x").repeated(100000) + "\r\n";
        // 16 bytes × 65536 = 1,048,576 bytes of output before the end marker.
        QTest::newRow("a megabyte of output") << "C" << QByteArray("line of output\r\n").repeated(65536) + "OK-C";
    }
    void replyReachesTheTraceAsPeerText()
    {
        QFETCH(QString, letter);
        QFETCH(QByteArray, reply);
        platform::clock::setUtc(QDateTime(QDate(2026, 12, 13), QTime(17, 45, 9), Qt::UTC));
        OnLoopback x;
        QVERIFY(x.port != 0);
        // The whole reply goes in one write with no pause, and the module then closes.
        x.module.script = [&](const QByteArray&) { return test::ModuleReply::inPieces({reply}, 0, false); };
        x.f->addClient(kModule);
        setFunction(letter);
        if (letter == QLatin1String("C"))
            data::gOptions().setControlFuncArgs(QStringLiteral("dir"));
        test::TraceCapture trace;
        x.engine().DoConnect(kModule, kModule, letter == QLatin1String("C") ? QStringLiteral("dir") : QString());
        QTRY_VERIFY_WITH_TIMEOUT(!x.f->actions().isEmpty(), 10000);
        const QString text = trace.text();
        // The trace holds the reply cut to a bound: under 64 KiB in total, even for the megabyte
        // row.
        QVERIFY2(text.size() < 64 * 1024, qPrintable(QString::number(text.size())));
        for (const char c : {'\x1b', '\x07', '\0'})
            QVERIFY2(!text.contains(QLatin1Char(c)), qPrintable(QString::number(int(c))));
        // Splits on any run of CR or LF, so a forged line cannot hide behind a line break that the
        // trace itself wrote.
        for (const QString& line : text.split(QRegularExpression(QStringLiteral("[\r\n]+"))))
            QVERIFY2(!line.startsWith(QLatin1String("12:00:00 forged")), qPrintable(line));
        QVERIFY(text.contains(QStringLiteral(">ClientData arrived: _")));
    }

    void commandOutputInPiecesReachesTheWindowWhole()
    {
        OnLoopback x;
        QVERIFY(x.port != 0);
        x.module.script = [](const QByteArray&) {
            return test::ModuleReply::inPieces({"first ", "second ", "third", "OK-C"}, 60, false);
        };
        x.f->addClient(kModule);
        // Records each appendOutput call as its own entry, so the test can count how many pieces
        // reached the window.
        struct Window : CommandOutputWindow {
            QStringList output;
            void appendOutput(const QString& text) override { output << text; }
        } window;
        // The engine gets the command output window through this global; it is cleared again at
        // the end of the test.
        timeproto::gRmtCmdWindow = [&] { return &window; };
        setFunction(QStringLiteral("C"));
        data::gOptions().setControlFuncArgs(QStringLiteral("dir"));
        x.engine().DoConnect(kModule, kModule, QStringLiteral("dir"));
        QTRY_COMPARE(x.f->actions(), QStringList{QStringLiteral("OK 127.0.0.2")});
        // One piece, without the module's closing "OK-C".
        QCOMPARE(window.output, QStringList{QStringLiteral("first second third")});
        timeproto::gRmtCmdWindow = nullptr;
    }

    // A command's output that keeps coming keeps the exchange alive past the
    // reply time (2 s) counted from the request; once the module goes
    // silent, the reply time from its last output ends it.
    void commandOutputKeepsTheExchangeAlive_data()
    {
        // Each row gives the output lines, the gap between them, whether the module then keeps the
        // connection, and the action expected.
        QTest::addColumn<QList<QByteArray>>("pieces");
        QTest::addColumn<int>("gapMs");
        QTest::addColumn<bool>("keepOpen");
        QTest::addColumn<QString>("action");
        QList<QByteArray> lines;
        for (int i = 1; i <= 10; ++i)
            lines << "line " + QByteArray::number(i) + "\r\n";
        QTest::newRow("output for 5 s, then OK-C") << (lines + QList<QByteArray>{"OK-C"}) << 500 << false << "OK";
        // Its last line at 3 s, then silence with the connection left open:
        // the output is the reply, unconfirmed.
        QTest::newRow("output, then silence") << lines.mid(0, 3) << 1500 << true << "Failed";
    }
    void commandOutputKeepsTheExchangeAlive()
    {
        QFETCH(QList<QByteArray>, pieces);
        QFETCH(int, gapMs);
        QFETCH(bool, keepOpen);
        QFETCH(QString, action);
        OnLoopback x;
        QVERIFY(x.port != 0);
        // The module's script runs for each request; here there is one request, and it plays the
        // row's pieces.
        x.module.script = [&](const QByteArray&) { return test::ModuleReply::inPieces(pieces, gapMs, keepOpen); };
        x.f->addClient(kModule);
        struct Window : CommandOutputWindow {
            QString output;
            void appendOutput(const QString& text) override { output += text; }
        } window;
        timeproto::gRmtCmdWindow = [&] { return &window; };
        // The guard clears the window pointer even when a check above fails and the test returns
        // early.
        const auto restore = qScopeGuard([] { timeproto::gRmtCmdWindow = nullptr; });
        setFunction(QStringLiteral("C"));
        data::gOptions().setControlFuncArgs(QStringLiteral("build"));
        x.engine().DoConnect(kModule, kModule, QStringLiteral("build"));
        QTRY_VERIFY_WITH_TIMEOUT(!x.f->actions().isEmpty(), 20000);
        QCOMPARE(x.f->actions(), QStringList{action + QStringLiteral(" 127.0.0.2")});
        // All of the output, none of it cut off.
        QByteArray all;
        for (const QByteArray& piece : pieces)
            if (piece != "OK-C")
                all += piece;
        // Every line reaches the window, including the ones sent after 2 s, in order and with no
        // gap.
        QCOMPARE(window.output, QString::fromLatin1(all));
        QVERIFY(!x.engine().tmrServer().isActive());
    }

    // The time-out's event may be handled before the socket's: what reached
    // the connection before the time-out came in time and keeps the
    // exchange alive.
    void timeoutSeesWhatArrivedBeforeIt()
    {
        // The test gives the tick itself; the timer's own waits longer.
        qputenv("RALLION_REPLY_TIMEOUT_MS", "60000");
        const auto restore = qScopeGuard([] { qunsetenv("RALLION_REPLY_TIMEOUT_MS"); });
        QTcpServer module;
        QVERIFY(module.listen(QHostAddress(kModule)));
        test::EngineFixture f(module.serverPort());
        f.addClient(kModule);
        setFunction(QStringLiteral("C"));
        f.engine->DoConnect(kModule, kModule, QStringLiteral("build"));
        QTRY_VERIFY(module.hasPendingConnections());
        QTcpSocket* peer = module.nextPendingConnection();
        QByteArray request;
        // The request may arrive in several reads, so the bytes are gathered until they equal
        // "C+build".
        QTRY_VERIFY2((request += peer->readAll()) == "C+build", request.constData());
        peer->write("line 1\r\n");
        QVERIFY(peer->flush());
        // The bytes lie in the connection; no event has read them yet.
        f.engine->exchanges().tmrServer_Tick();
        QVERIFY(f.engine->exchanges().current());
        // The tick itself read the line into the reply gathered so far.
        QCOMPARE(f.engine->exchanges().gathered(), QByteArray("line 1\r\n"));
        // Output that came in time restarted the wait, so the timer is still armed.
        QVERIFY(f.engine->tmrServer().isActive());
        peer->write("OK-C");
        QVERIFY(peer->flush());
        QTRY_COMPARE(f.actions(), QStringList{QStringLiteral("OK 127.0.0.2")});
    }

    void replyPastItsBoundFails()
    {
        OnLoopback x;
        QVERIFY(x.port != 0);
        // One byte more than the reply may hold.
        const QByteArray flood(int(moduleproto::kMaxReplyBytes) + 1, 'a');
        // The module keeps the connection open, so only the byte bound can end the exchange before
        // the 60-s time-out.
        x.module.script = [&](const QByteArray&) { return test::ModuleReply::inPieces({flood}, 0, true); };
        x.f->addClient(kModule);
        setFunction(QStringLiteral("C"));
        // Only the bound may end the exchange: the reply's time-out, which a
        // stalled machine overran, waits longer than the test.
        qputenv("RALLION_REPLY_TIMEOUT_MS", "60000");
        const auto restore = qScopeGuard([] { qunsetenv("RALLION_REPLY_TIMEOUT_MS"); });
        test::TraceCapture trace;
        x.engine().DoConnect(kModule, kModule, QStringLiteral("dir"));
        QTRY_COMPARE_WITH_TIMEOUT(x.f->actions(), QStringList{QStringLiteral("Failed 127.0.0.2")}, 30000);
        // Past its bound the reply is cut off and the connection closed, with the trace naming the
        // bytes.
        QVERIFY(trace.contains(QStringLiteral("bytes: connection closed")));
        QCOMPARE(x.view().image(kModule), QStringLiteral("Computer_Fail"));
    }

    void heartbeatAnsweredUnknownIsAFailure()
    {
        OnLoopback x;
        QVERIFY(x.port != 0);
        // Whatever answered is no module: the service's listener in another
        // role, or a program that knows no heartbeat.
        x.module.script = [](const QByteArray&) { return test::ModuleReply::inPieces({"Unknown"}, 0, true); };
        const ClientPtr client = x.f->addClient(kModule);
        setFunction(QStringLiteral("H"));
        x.engine().DoConnect(kModule, kModule);
        QTRY_COMPARE(x.f->actions(), QStringList{QStringLiteral("Failed 127.0.0.2")});
        QCOMPARE(x.view().image(kModule), QStringLiteral("Computer_Fail"));
        // The failed heartbeat leaves the client's status at 1.
        QCOMPARE(client->nStatus(), qint16(1));
        QVERIFY(!x.engine().tmrServer().isActive());
    }

    void udpClientsRecordNamesTheAddressItWentTo()
    {
        // A TCP exchange with another computer before: its address must not
        // become the UDP client's server.
        QTcpServer other;
        QVERIFY(other.listen(QHostAddress(QStringLiteral("127.0.0.3"))));
        OnLoopback x(true);
        QVERIFY(x.port != 0);
        x.engine().tcpClient().setRemoteHost(QStringLiteral("127.0.0.3"));
        x.engine().tcpClient().setRemotePort(other.serverPort());
        x.engine().tcpClient().Connect();
        QTRY_COMPARE(x.engine().tcpClient().State(), platform::sck::Connected);
        x.engine().tcpClient().Close();
        QCOMPARE(x.engine().tcpClient().RemoteHostIP(), QStringLiteral("127.0.0.3"));

        // The module's answer to a forced setting, in a datagram.
        x.module.script = [](const QByteArray&) { return test::ModuleReply::answer(test::moduleTimeLine("OK-F ", 7000)); };
        x.f->addClient(kModule, 2);
        setFunction(QStringLiteral("F"));
        x.engine().DoConnect(kModule, kModule);
        // A forced set that was answered adds one entry to the sync records.
        QTRY_COMPARE(x.engine().mySyncs().Count(), 1);
        // The record names the UDP exchange's peer, not the address left in the TCP socket. Items
        // are numbered from 1.
        QCOMPARE(x.engine().mySyncs().Item(qint64(1))->SyncServer(), kModule);
    }

    // ---- no reply ----

    void silentModuleFailsAtTheTimeout()
    {
        OnLoopback x;
        QVERIFY(x.port != 0);
        x.module.script = [](const QByteArray&) { return test::ModuleReply::silent(); };
        x.f->addClient(kModule);
        setFunction(QStringLiteral("T"));
        test::TraceCapture trace;
        // Measures the wait from the DoConnect call, to show that the failure waited for the 2-s
        // time-out.
        QElapsedTimer t;
        t.start();
        x.engine().DoConnect(kModule, kModule);
        // Allows 4 s, twice the time-out.
        QTRY_COMPARE_WITH_TIMEOUT(x.view().image(kModule), QStringLiteral("Computer_Fail"), 4000);
        // 1900, not 2000: a coarse timer may fire up to 5 % early, as
        // failedConnectionEndsThroughTheTimeout notes.
        QVERIFY2(t.elapsed() >= 1900, qPrintable(QString::number(t.elapsed())));
        QCOMPARE(x.module.requests, QList<QByteArray>{"T+"});
        // The time-out's trace, with its counter at 0 and the trailing spaces as written.
        QVERIFY(trace.contains(QStringLiteral(": SERVER TIMEOUT: 0   ")));
        QVERIFY(trace.contains(QStringLiteral("Connection with client failed.")));
        QCOMPARE(x.f->actions(), QStringList{QStringLiteral("Failed 127.0.0.2")});
        QVERIFY(!x.engine().tmrServer().isActive());
        QCOMPARE(x.engine().tcpClient().State(), platform::sck::Closed);
        // One redraw, as for a reply: a failure ends the single-client run too.
        QCOMPARE(x.view().redraws, 1);
    }

    // A connection that cannot be made sends nothing; its exchange ends
    // through the 2-s time-out that DoConnect armed (its traces, the
    // failure, the run moving on), after the connector's own trace. The
    // connector waits for the connection first, each pause traced: ten of
    // 10 ms and one of 200 ms, which RALLION_CONNECT_WAIT_MS lengthens.
    void failedConnectionEndsThroughTheTimeout_data()
    {
        // Each row gives the key, an optional value for RALLION_CONNECT_WAIT_MS, and the least
        // length of the last pause.
        QTest::addColumn<QString>("key");
        QTest::addColumn<QByteArray>("connectWait");
        QTest::addColumn<int>("lastPauseMs");
        QTest::newRow("refused") << kModule << QByteArray() << 200;
        QTest::newRow("unknown name") << QStringLiteral("nosuchname") << QByteArray() << 200;
        // 800 ms in total: after ten pauses of 10 ms (100 ms), the last pause is at least 700 ms.
        QTest::newRow("refused, connect wait lengthened") << kModule << QByteArray("800") << 700;
    }

    void failedConnectionEndsThroughTheTimeout()
    {
        QFETCH(QString, key);
        QFETCH(QByteArray, connectWait);
        QFETCH(int, lastPauseMs);
        if (!connectWait.isEmpty())
            qputenv("RALLION_CONNECT_WAIT_MS", connectWait);
        const auto restore = qScopeGuard([] { qunsetenv("RALLION_CONNECT_WAIT_MS"); });
        const test::HostsFile hosts("127.0.0.2 known\n");
        // A port where nothing listens on 127.0.0.2.
        const quint16 port = test::commonModulePort({2});
        QVERIFY(port != 0);
        test::EngineFixture f(port);
        // The client is keyed by the row's key, either the address or a name that cannot be
        // resolved, and DoConnect below uses that key.
        f.addClient(kModule, 0, 1, key);
        setFunction(QStringLiteral("T"));
        test::TraceCapture trace;
        // Counts each expiry of the server timer, to show that exactly one ended the exchange.
        QSignalSpy expiries(&f.engine->tmrServer(), &QTimer::timeout);
        QElapsedTimer clock;
        clock.start();
        f.engine->DoConnect(key, key);
        QCOMPARE(f.engine->tmrServer().interval(), 2000);
        // Allows 20 s, because the connect wait with its pauses comes before the time-out.
        QTRY_COMPARE_WITH_TIMEOUT(f.view.image(key), QStringLiteral("Computer_Fail"), 20000);
        // The time-out ended it, once, not the connection's failure.
        QCOMPARE(expiries.count(), 1);
        // (A coarse timer may fire up to 5 % early.)
        QVERIFY2(clock.elapsed() >= 1900, qPrintable(QString::number(clock.elapsed())));
        const QStringList lines = trace.lines();
        // The connector's own error line, with code 40006 and the socket's bad-state text, since
        // the failed connection leaves it unable to send.
        const qsizetype connector = lines.indexOf(QStringLiteral("Error in connect with  client module: 40006 Description: ")
                                                  + platform::socketErrorText(platform::sckerr::BadState));
        // The time-out's line must come after the connector's error: the failure waits for the
        // time-out.
        const qsizetype end = lines.indexOf(QRegularExpression(QStringLiteral(".*: SERVER TIMEOUT: 0   ")));
        QVERIFY2(connector >= 0 && end > connector, qPrintable(trace.text()));
        // Between the connector's trace and its failed send: the pauses of its wait.
        const qsizetype via = lines.indexOf(QStringLiteral("<   via TCP using port ") + QString::number(data::gOptions().TCPPort()));
        // The transport line comes just after the connector's line that names the key and the
        // function.
        QVERIFY2(via > 0 && lines[via - 1] == QStringLiteral("<RLN MOD connecting to console ") + key + QStringLiteral(" with Func T"),
                 qPrintable(trace.text()));
        // Every line between the transport line and the error is a pause of the wait.
        const QStringList wait = lines.mid(via + 1, connector - via - 1);
        QCOMPARE(wait.size(), 11);
        // The pause is written with four digits, so a 10-ms pause reads "0010".
        const QRegularExpression paused(QStringLiteral("^Paused for (\\d{4}) milliseconds$"));
        for (qsizetype i = 0; i < wait.size(); ++i) {
            const QRegularExpressionMatch m = paused.match(wait[i]);
            QVERIFY2(m.hasMatch(), qPrintable(wait[i]));
            // The first ten pauses are at least 10 ms each, and the eleventh at least the row's
            // last pause.
            QVERIFY2(m.captured(1).toInt() >= (i < 10 ? 10 : lastPauseMs), qPrintable(wait[i]));
        }
        QVERIFY(lines.contains(QStringLiteral("TIMEOUT: Closing the connection")));
        QCOMPARE(f.actions(), QStringList{QStringLiteral("Failed ") + key});
        QVERIFY(!f.engine->tmrServer().isActive());
        QCOMPARE(f.engine->tcpClient().State(), platform::sck::Closed);
        QCOMPARE(f.view.redraws, 1);
        QCOMPARE(lines.count(QStringLiteral("---Single Client Mode (done)---")), 1);
        // No exchange is left open after the time-out.
        QVERIFY(!f.engine->exchanges().current());
    }

    // A connect wait lengthened past the reply time: the time-out of the
    // first client's refused connection ends its exchange inside the wait.
    // The poll goes on with the second client on the same socket only once
    // that wait is over, so the first client's request, sent at its end,
    // never reaches the second client.
    void connectWaitPastTheReplyTimeSendsNothingToTheNextClient()
    {
        // A connect wait of 6000 ms, longer than the 4000-ms reply time set below.
        qputenv("RALLION_CONNECT_WAIT_MS", "6000");
        qputenv("RALLION_REPLY_TIMEOUT_MS", "4000");
        const auto restore = qScopeGuard([] {
            qunsetenv("RALLION_CONNECT_WAIT_MS");
            qunsetenv("RALLION_REPLY_TIMEOUT_MS");
        });
        const QString refusing = QStringLiteral("127.0.0.2"), second = QStringLiteral("127.0.0.3");
        // Nothing listens on the first; the second takes every byte and answers nothing.
        const quint16 port = test::commonModulePort({2, 3});
        QVERIFY(port != 0);
        QTcpServer module;
        QVERIFY(module.listen(QHostAddress(second), port));
        QByteArray received;
        // Every connection to the second client adds what it reads to received, so a stray request
        // from the first client's exchange would show up there.
        connect(&module, &QTcpServer::newConnection, this, [&] {
            while (QTcpSocket* peer = module.nextPendingConnection())
                connect(peer, &QTcpSocket::readyRead, peer, [&received, peer] { received += peer->readAll(); });
        });
        test::EngineFixture f(port);
        f.addClient(refusing);
        f.addClient(second);
        // "Start" on the button and "<all>" in the list make the click below a run over all
        // clients.
        f.view.m_cmdManual.setCaption(QStringLiteral("Start"));
        f.view.m_cboClients.setText(QStringLiteral("<all>"));
        setFunction(QStringLiteral("T"));
        test::TraceCapture trace;
        f.engine->cmdManual_Click();
        // The caption goes back to "Start" once the run is over; allows 30 s for two failures.
        QTRY_COMPARE_WITH_TIMEOUT(f.view.m_cmdManual.caption(), QStringLiteral("Start"), 30000);
        // Only the second client's own request: the first client's request, sent at the end of its
        // wait, went nowhere.
        QCOMPARE(received, QByteArray("T+"));
        // The refused client's wait, each pause traced, ended after its time-out.
        const QStringList lines = trace.lines();
        const qsizetype timeout = lines.indexOf(QRegularExpression(QStringLiteral(".*: SERVER TIMEOUT: 0   ")));
        // The wait's last pause, 59xx ms: 6000 less the ten 10-ms pauses, about 5900.
        const qsizetype last = lines.indexOf(QRegularExpression(QStringLiteral("^Paused for 59\\d\\d milliseconds$")));
        // The time-out's line comes before that last pause, so the exchange was already over
        // inside the wait.
        QVERIFY2(timeout > 0 && last > timeout, qPrintable(trace.text()));
        QCOMPARE(f.actions(), (QStringList{QStringLiteral("Failed 127.0.0.2"), QStringLiteral("Failed 127.0.0.3")}));
    }

    // The console traces none of its exchange socket's minor events: the
    // connection open, its sending, its close or error are the service's
    // lines.
    void consoleTracesNoMinorSocketEvents_data()
    {
        QTest::addColumn<bool>("listening");
        QTest::addColumn<QString>("action");
        QTest::newRow("answered and closed") << true << "ON";
        QTest::newRow("refused") << false << "Failed";
    }
    void consoleTracesNoMinorSocketEvents()
    {
        QFETCH(bool, listening);
        QFETCH(QString, action);
        OnLoopback x;
        QVERIFY(x.port != 0);
        // With the module closed the connection is refused, so no request reaches it.
        if (!listening)
            x.module.close();
        // A relay's status is whole when the module closes.
        x.module.script = [](const QByteArray&) { return test::ModuleReply::inPieces({"R1 ON"}, 0, false); };
        x.f->addClient(kModule);
        setFunction(QStringLiteral("X"));
        test::TraceCapture trace;
        x.engine().DoConnect(kModule, kModule, QStringLiteral("R1"));
        QTRY_VERIFY_WITH_TIMEOUT(!x.f->actions().isEmpty(), 10000);
        QCOMPARE(x.f->actions(), QStringList{action + QStringLiteral(" 127.0.0.2")});
        // One request when the module listens, none when it was refused.
        QCOMPARE(x.module.requests.size(), listening ? 1 : 0);
        for (const QString& line : trace.lines())
            for (const char* event : {"Connection open", "Connection Send", "Client Connection Error", "Connection Closed"})
                QVERIFY2(!line.startsWith(QLatin1String(event)), qPrintable(trace.text()));
    }

    // A module that does not allow this console to set its clock answers
    // "Refused": the setting is a failure, never "Clock setting made".
    void refusedSettingIsAFailure_data()
    {
        QTest::addColumn<QString>("function");
        QTest::newRow("set") << QStringLiteral("S");
        QTest::newRow("forced set") << QStringLiteral("F");
    }

    void refusedSettingIsAFailure()
    {
        QFETCH(QString, function);
        OnLoopback x;
        QVERIFY(x.port != 0);
        // The module answers any request with "Refused".
        x.module.script = [](const QByteArray&) { return test::ModuleReply::answer("Refused"); };
        const ClientPtr client = x.f->addClient(kModule);
        setFunction(function);
        x.engine().DoConnect(kModule, kModule);
        QTRY_COMPARE(x.view().image(kModule), QStringLiteral("Computer_Fail"));
        QCOMPARE(x.module.requests.size(), 1);
        // The request was a set or forced set, which starts with its letter and '+'.
        QVERIFY(x.module.requests[0].startsWith((function + QLatin1Char('+')).toLatin1()));
        QCOMPARE(x.f->actions(), QStringList{QStringLiteral("Failed 127.0.0.2")});
        // A refused setting leaves the last setting date at its default, empty Date.
        QCOMPARE(client->dLastSettingDate(), Date());
        QVERIFY(!x.engine().tmrServer().isActive());
    }

    void closeWithoutDataWaitsForTheTimeout()
    {
        OnLoopback x;
        QVERIFY(x.port != 0);
        // The module closes the connection without sending anything.
        x.module.script = [](const QByteArray&) { return test::ModuleReply::closeWithoutData(); };
        x.f->addClient(kModule);
        setFunction(QStringLiteral("T"));
        x.engine().DoConnect(kModule, kModule);
        // The socket reaches Closing when the peer closes without data.
        QTRY_COMPARE(x.engine().tcpClient().State(), platform::sck::Closing);
        // The close takes no action of its own.
        QTest::qWait(100);
        // The timer is still armed and no action was logged: the empty close does not end the
        // exchange by itself.
        QVERIFY(x.engine().tmrServer().isActive());
        QVERIFY(x.f->actions().isEmpty());
        // The time-out's slot, called directly, is what ends the exchange as a failure.
        x.engine().tmrServer_Timer();
        QCOMPARE(x.view().image(kModule), QStringLiteral("Computer_Fail"));
        QCOMPARE(x.f->actions(), QStringList{QStringLiteral("Failed 127.0.0.2")});
    }

    void keyNotInTheDirectoryIsReportedAndNothingSent()
    {
        OnLoopback x;
        QVERIFY(x.port != 0);
        x.module.script = [](const QByteArray&) { return test::ModuleReply::silent(); };
        setFunction(QStringLiteral("T"));
        test::TraceCapture trace;
        // "pcX" was never added, so the lookup fails with error 5 and nothing is sent.
        x.engine().DoConnect(kModule, QStringLiteral("pcX"));
        QVERIFY2(trace.contains(QStringLiteral("ERROR  Severity:1, Err:5")), qPrintable(trace.text()));
        QVERIFY(trace.contains(QStringLiteral("ID: DoConnect 122, Msg:Error connecting")));
        // The time-out is armed anyway; it is stopped at the end so it cannot fire into the next
        // test.
        QVERIFY(x.engine().tmrServer().isActive());
        QTest::qWait(150);
        QVERIFY(x.module.requests.isEmpty());
        x.engine().tmrServer().stop();
    }

    void unknownProtocolSendsNothing()
    {
        OnLoopback x;
        QVERIFY(x.port != 0);
        // Protocol code 1. get_protocol_name names it TCP, yet DoConnect here sends nothing and
        // traces it as an unknown client protocol.
        x.f->addClient(kModule, 1);
        setFunction(QStringLiteral("T"));
        test::TraceCapture trace;
        x.engine().DoConnect(kModule, kModule);
        QVERIFY(trace.lines().contains(QStringLiteral("Unknown client protocol: 1")));
        // The unknown protocol leaves the server format at 0.
        QCOMPARE(data::gOptions().ServerFormat(), qint16(0));
        QVERIFY(x.engine().tmrServer().isActive());
        QTest::qWait(150);
        QVERIFY(x.module.requests.isEmpty());
        x.engine().tmrServer().stop();
    }

    void timeoutOfAnExchangeThatNeverStartedEndsThePollStep()
    {
        OnLoopback x;
        // No port check here: with protocol code 1 nothing is ever sent, so the module is not
        // needed.
        x.f->addClient(kModule, 1);
        setFunction(QStringLiteral("T"));
        x.engine().DoConnect(kModule, kModule);
        // The last step of a poll of all clients.
        data::gOptions().setControlMode(3);
        engine::currentRun().index = 1;
        test::TraceCapture trace;
        x.engine().tmrServer_Timer();
        QVERIFY(trace.contains(QStringLiteral("Client closed - connection with client failed.")));
        QCOMPARE(x.view().image(kModule), QStringLiteral("Computer_Fail"));
        QVERIFY(!x.engine().tmrServer().isActive());
        // Redrawn for the failure, and again at the end of the poll.
        QCOMPARE(x.view().redraws, 2);
        // At the poll's end, control mode drops from 3 to 2.
        QCOMPARE(data::gOptions().ControlMode(), 2);
    }

    void protocolNames_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("name");
        // Codes 0, 1 and 3 name TCP, 2 and 4 name UDP, and any other code gives an empty name and
        // the trace line "Unknown format!".
        for (int c : {0, 1, 3})
            QTest::newRow(qPrintable(QString::number(c))) << c << "TCP";
        for (int c : {2, 4})
            QTest::newRow(qPrintable(QString::number(c))) << c << "UDP";
        QTest::newRow("5") << 5 << "";
    }

    void protocolNames()
    {
        QFETCH(int, code);
        QFETCH(QString, name);
        test::TraceCapture trace;
        QCOMPARE(ConsoleEngine::get_protocol_name(qint16(code)), name);
        QCOMPARE(trace.lines().contains(QStringLiteral("Unknown format!")), name.isEmpty());
        // show_socket_state returns the code it was given, whatever that code is.
        QCOMPARE(ConsoleEngine::show_socket_state(qint16(code)), qint16(code));
    }

    void emptyKeyTakesTcpWithoutALookup()
    {
        OnLoopback x;
        // The client is UDP (code 2), yet the empty key below takes TCP with no client lookup.
        x.f->addClient(kModule, 2);
        test::TraceCapture trace;
        x.engine().DoConnect(kModule, QString());
        QCOMPARE(x.engine().exchanges().current()->protocol, LinkProtocol::Tcp);
        QCOMPARE(data::gOptions().ServerFormat(), qint16(0));
        // No lookup happened, so no DoConnect 122 error was traced.
        QVERIFY(!trace.contains(QStringLiteral("ID: DoConnect 122")));
        QCOMPARE(x.engine().winsockUDP().State(), platform::sck::Closed);
        x.engine().tmrServer().stop();
    }

    void busySocketIsClosedBeforeTheRequest()
    {
        OnLoopback x;
        QVERIFY(x.port != 0);
        x.module.script = [](const QByteArray&) { return test::ModuleReply::answer("OK-H"); };
        x.f->addClient(kModule);
        setFunction(QStringLiteral("H"));
        // The load prepares the socket; it is then open, not closed.
        ConsoleEngine::set_reuseaddr(x.engine().tcpClient(), 0);
        QCOMPARE(x.engine().tcpClient().State(), platform::sck::Open);
        test::TraceCapture trace;
        x.engine().DoConnect(kModule, kModule);
        // Waits until the exchange is over: the interpreter is released and the timer stopped.
        QTRY_VERIFY(!x.engine().hasTimeset() && !x.engine().tmrServer().isActive());
        QCOMPARE(x.module.requests, QList<QByteArray>{"H+"});
        const QStringList lines = trace.lines();
        // The trace shows DoConnect waiting for the busy socket, then closing it.
        QVERIFY(lines.contains(QStringLiteral("------TCP/IP Connection Not yet closed. Waiting")));
        QVERIFY(lines.contains(QStringLiteral("Client Closed OK")));
    }

    void closeClientOnAClosedSocketIsImmediate()
    {
        platform::WinsockControl socket;
        QElapsedTimer t;
        t.start();
        // On a socket that was never opened, close_client returns true at once, within 100 ms,
        // with no wait.
        QVERIFY(close_client(socket));
        QVERIFY(t.elapsed() < 100);
    }

    // ---- what the reply reaches ----

    void replyOfAnExchangeThatEndedIsReadAndDropped()
    {
        OnLoopback x;
        QVERIFY(x.port != 0);
        // The reply comes 150 ms after the request, leaving time for the ping below to take over
        // the open exchange.
        x.module.script = [](const QByteArray&) { return test::ModuleReply::answer("OK-T 26-12-13 17:45:09", 150); };
        x.f->addClient(kModule);
        setFunction(QStringLiteral("T"));
        x.engine().DoConnect(kModule, kModule);
        // A ping of the client takes over before the reply comes.
        x.f->openExchange(kModule, Function::Ping);
        test::TraceCapture trace;
        QTRY_COMPARE(x.engine().tcpClient().State(), platform::sck::Closed);
        // The reply is still read, then dropped with a trace, before any handler runs.
        QTRY_VERIFY(trace.contains(QStringLiteral("with no exchange open: dropped")));
        QTest::qWait(50);
        QVERIFY(x.view().images(kModule).isEmpty());
        // No handler ran, and the ping's exchange is still the open one.
        QVERIFY(!x.engine().hasTimeset());
        QCOMPARE(x.engine().exchanges().current()->function, Function::Ping);
        // No redraw: a dropped reply ends no run.
        QCOMPARE(x.view().redraws, 0);
        x.engine().tmrServer().stop();
    }

    void replyOfARemovedClientStillReachesItsHandler()
    {
        OnLoopback x;
        QVERIFY(x.port != 0);
        x.module.script = [](const QByteArray&) { return test::ModuleReply::answer(test::moduleTimeLine("OK-T ", 0), 150); };
        x.f->addClient(kModule);
        setFunction(QStringLiteral("T"));
        test::TraceCapture trace;
        x.engine().DoConnect(kModule, kModule);
        // The client is removed while its reply is still on the way.
        x.engine().myClients().Remove(kModule);
        QTRY_COMPARE(x.view().image(kModule), QStringLiteral("Computer_Pass"));
        // The client lookup fails with error 5, yet the reply still reaches its handler and the
        // view shows Pass.
        QVERIFY(trace.contains(QStringLiteral("client_data_arrived, key: 127.0.0.2,  error: 5")));
        QVERIFY(!x.engine().hasTimeset());
    }

    void errorInsideAReplyStaysInsideItsEvent()
    {
        // An owner whose handling of the reply fails: the error is reported
        // and stays inside the socket's event.
        struct Failing : ExchangeCore::Ends {
            void replyArriving(rln::Exchange&, qint32) override {}
            // Raises ObjectNotSet, which the trace below reports as Err:91.
            void replyArrived(rln::Exchange&, const TimeReply&) override { raiseError(err::ObjectNotSet); }
            void replyFailed() override {}
        } ends;
        ExchangeCore core(ends);
        test::FakeModule module;
        const quint16 port = test::startOnCommonPort({&module}, {QHostAddress(kModule)}, false);
        QVERIFY(port != 0);
        module.script = [](const QByteArray&) { return test::ModuleReply::answer("OK-H", 50); };
        rln::Exchange exchange;
        exchange.key = kModule;
        exchange.function = Function::Heartbeat;
        // Marked as sent, since the request is written by hand below rather than by the engine.
        exchange.requestSent = true;
        // The core must have begun the exchange before any data arrives; otherwise the reply would
        // find no exchange.
        core.begin(exchange);
        core.tcpClient().setRemoteHost(kModule);
        core.tcpClient().setRemotePort(port);
        test::TraceCapture trace;
        core.tcpClient().Connect();
        QTRY_COMPARE(core.tcpClient().State(), platform::sck::Connected);
        core.tcpClient().SendData("H+");
        // The error is reported under the data-arrival event's ID, and the test goes on running.
        QTRY_VERIFY(trace.contains(QStringLiteral("Msg:Data arrival error")));
        QVERIFY(trace.contains(QStringLiteral("ERROR  Severity:1, Err:91")));
        QVERIFY(trace.contains(QStringLiteral("ID: tcpClient_DataArrival 123")));
    }

    void keyOfTheReply()
    {
        OnLoopback x;
        QVERIFY(x.port != 0);
        x.module.script = [](const QByteArray&) { return test::ModuleReply::silent(); };
        // Without an exchange the key that was addressed last answers.
        x.f->openExchange(QStringLiteral("pcZ"), Function::Heartbeat);
        // Ending the exchange leaves no current one, so get_key falls back to the key addressed
        // last.
        x.engine().exchanges().end();
        QCOMPARE(x.engine().get_key(), QStringLiteral("pcZ"));

        // A client whose key is a name, reached by the name.
        const QString hosts = test::tempRoot() + QStringLiteral("/exchange-hosts");
        QFile file(hosts);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("127.0.0.2 modhost\n");
        file.close();
        qputenv("RALLION_HOSTS_FILE", hosts.toLocal8Bit());
        x.f->addClient(kModule, 0, 1, QStringLiteral("modhost"));
        setFunction(QStringLiteral("H"));
        x.engine().DoConnect(kModule, QStringLiteral("modhost"));
        QTRY_COMPARE(x.module.requests.size(), 1);
        // get_key reads from the connected socket, so the test waits for the connection.
        QTRY_COMPARE(x.engine().tcpClient().State(), platform::sck::Connected);
        // Keyed by address: the address the socket talks to; by name: its host name.
        data::gOptions().setClientKeyType(0);
        QCOMPARE(x.engine().get_key(), kModule);
        data::gOptions().setClientKeyType(1);
        QCOMPARE(x.engine().get_key(), QStringLiteral("modhost"));
        qunsetenv("RALLION_HOSTS_FILE");
        x.engine().tmrServer().stop();
    }

    void actionLogFollowsLoggingOn()
    {
        test::EngineFixture f;
        setFunction(QStringLiteral("H"));
        // With logging off, log_action writes nothing, not even the log file.
        data::gOptions().setLoggingOn(false);
        f.engine->log_action(data::gOptions(), kModule, QStringLiteral("OK"));
        QVERIFY(!QFile::exists(f.actionLogPath()));
        data::gOptions().setLoggingOn(true);
        f.engine->log_action(data::gOptions(), kModule, QStringLiteral("OK"));
        // An action line is the result, a space, then the key.
        QCOMPARE(f.actions(), QStringList{QStringLiteral("OK 127.0.0.2")});
    }

    // The data window shows the log the function writes; a function that
    // writes none does not even ask for the window.
    void dataWindowFollowsTheFunction_data()
    {
        QTest::addColumn<QString>("letter");
        QTest::addColumn<QString>("type"); // empty: no window
        QTest::addColumn<QString>("file");
        const QString action = test::EngineFixture::actionLogPath();
        const QString sync = platform::programFolder() + QStringLiteral("/logfile.txt");
        // Heartbeat, ping, command, relay and the letter D show the action log.
        for (const char* l : {"H", "P", "C", "X", "D"})
            QTest::newRow(l) << l << "ACTION" << action;
        // Time check, set and forced set show the sync log, logfile.txt in the program folder.
        for (const char* l : {"T", "S", "F"})
            QTest::newRow(l) << l << "SYNC" << sync;
        // W and "-" write no log, so the window is not even asked for.
        for (const char* l : {"W", "-"})
            QTest::newRow(l) << l << "" << "";
    }

    void dataWindowFollowsTheFunction()
    {
        QFETCH(QString, letter);
        QFETCH(QString, type);
        QFETCH(QString, file);
        test::EngineFixture f;
        test::RecordingDataList window;
        window.sDataFileName = QStringLiteral("previous.txt");
        // Without a window provider, show_data_list does nothing.
        f.engine->show_data_list(); // no window yet: nothing happens
        int asked = 0;
        // Counts how often the engine asks for the window.
        f.engine->setDataWindow([&] {
            ++asked;
            return &window;
        });
        setFunction(letter);
        f.engine->show_data_list();
        if (type.isEmpty()) {
            QCOMPARE(asked, 0);
            QVERIFY(window.redraws.isEmpty());
            // A function with no log leaves the window's file name as it was.
            QCOMPARE(window.sDataFileName, QStringLiteral("previous.txt"));
            return;
        }
        QCOMPARE(asked, 1);
        QCOMPARE(window.redraws.size(), 1);
        QCOMPARE(window.redraws[0].logType, type);
        QCOMPARE(window.redraws[0].fileName, file);
        // The window is told the function's letter along with the log type and file.
        QCOMPARE(window.redraws[0].funcCode, letter);
    }

    void scheduleIsOpenedThroughTheDialog()
    {
        test::EngineFixture f;
        test::ScriptedFileDialog dialog;
        f.engine->setFileDialog(&dialog);
        COptions& o = data::gOptions();
        o.setScheduleFileName(QStringLiteral("old.txt"));
        o.setChanged(false);
        test::TraceCapture trace;

        dialog.cancel = true;
        // A cancelled dialog returns false and leaves the options, including their changed flag,
        // as they were.
        QVERIFY(!f.engine->do_open_collect(QStringLiteral("old.txt")));
        QCOMPARE(dialog.shown, 1);
        QCOMPARE(dialog.DialogTitle, QStringLiteral("Open Schedule"));
        QCOMPARE(dialog.Filter, QStringLiteral("Text  files|*.txt|All Files (*.*)|*.*"));
        QCOMPARE(dialog.InitDir, platform::programFolder());
        // The dialog opens on the name passed in, in the program folder, under this title and
        // filter.
        QCOMPARE(dialog.FileName, QStringLiteral("old.txt"));
        QCOMPARE(o.ScheduleFileName(), QStringLiteral("old.txt"));
        QVERIFY(!o.Changed());
        // A cancel is not an error.
        QVERIFY(!trace.contains(QStringLiteral("ERROR on open file")));

        // A file that cannot be read leaves the option as it was.
        test::RecordingPresenter presenter;
        dialog.cancel = false;
        dialog.pick = platform::programFolder() + QStringLiteral("/missing.txt");
        // A file that cannot be read yields no events and returns false, and the schedule file
        // option keeps its old name.
        QVERIFY(!f.engine->do_open_collect(QString()));
        QCOMPARE(o.ScheduleFileName(), QStringLiteral("old.txt"));
        QVERIFY(trace.lines().contains(QStringLiteral("No events in schedule.")));

        // An empty file becomes the schedule.
        const QString empty = platform::programFolder() + QStringLiteral("/empty.txt");
        QFile e(empty);
        QVERIFY(e.open(QIODevice::WriteOnly));
        e.close();
        dialog.pick = empty;
        f.view.pointers.clear();
        // An empty file still opens: it becomes the schedule file, marks the options changed, and
        // reports 0 events.
        QVERIFY(f.engine->do_open_collect(QString()));
        QCOMPARE(o.ScheduleFileName(), empty);
        QVERIFY(o.Changed());
        QCOMPARE(engine::gSchedule().EventsFileName(), empty);
        QVERIFY(trace.lines().contains(QStringLiteral("Number of events: 0")));
        QCOMPARE(f.view.pointers, (QList<int>{11, 0}));
        // load_events with an empty name returns false.
        QVERIFY(!f.engine->load_events(QString()));
    }

    void argumentTextGoesToTheOptions()
    {
        test::EngineFixture f;
        data::gOptions().setChanged(false);
        f.view.m_txtCommand.setText(QStringLiteral("rln_getfile a.txt"));
        // A change to the command text stores it in the options and marks them changed.
        f.engine->txtCommand_Change();
        QCOMPARE(data::gOptions().ControlFuncArgs(), QStringLiteral("rln_getfile a.txt"));
        QVERIFY(data::gOptions().Changed());
    }

    // ---- the senders of the engine ----

    void wakeOnLanIsWiredIn()
    {
        test::EngineFixture f;
        QUdpSocket catcher;
        const quint16 port = test::bindFreeUdpPort(catcher);
        QVERIFY(port != 0);
        // The wake-on-LAN sender aims at the catcher's port instead of its usual one.
        f.engine->wolSender().control().setPort(port);
        f.addClient(kModule);
        // The text names the broadcast and target addresses and the MAC address after "WOL-".
        const QString result = f.engine->DoWOL(kModule, kModule, QStringLiteral("WOL-127.0.0.1-127.0.0.1-00-0c-29-11-22-33"));
        QCOMPARE(result, QStringLiteral("OK"));
        QTRY_VERIFY(catcher.hasPendingDatagrams());
        // 102 bytes: the magic packet's six 0xFF bytes followed by the MAC address sixteen times
        // (6 + 16 × 6).
        QCOMPARE(catcher.receiveDatagram().data().size(), 102);
        // The single-client run goes on.
        QCOMPARE(f.view.redraws, 1);
    }

    void remoteTimeOfDayIsWiredIn()
    {
        test::EngineFixture f;
        const ClientPtr client = f.addClient(kModule, 0, 2);
        // A fake remote time fetch. It answers only for kModule, with a time 7 s ahead; any other
        // server gets false.
        f.engine->setRemoteTimeFetch([](const QString& server, TIME_OF_DAY_INFO& r) {
            if (server != kModule)
                return false;
            const QDateTime t = platform::clock::utcNow().addSecs(7);
            r = {};
            r.elapsedt = quint32(t.toSecsSinceEpoch());
            r.hours = quint32(t.time().hour());
            r.mins = quint32(t.time().minute());
            r.secs = quint32(t.time().second());
            // Hundredths of a second, from the milliseconds divided by 10.
            r.hunds = quint32(t.time().msec() / 10);
            r.day = quint32(t.date().day());
            r.month = quint32(t.date().month());
            r.year = quint32(t.date().year());
            r.tinterval = 310;
            return true;
        });
        setFunction(QStringLiteral("T"));
        // A first difference of 7 s waits for its confirmation: measured, not passed.
        f.engine->GetRemoteTime(kModule, kModule);
        // The first 7-s difference is measured but not yet confirmed, so the run shows Fail.
        QCOMPARE(f.view.images(kModule), (QStringList{QStringLiteral("Computer_Open"), QStringLiteral("Computer_Fail")}));
        QVERIFY2(client->sglTimeDiffSec() >= 6.0f && client->sglTimeDiffSec() <= 7.0f,
                 qPrintable(QString::number(client->sglTimeDiffSec())));
        // The difference has no date yet, because it is unconfirmed.
        QVERIFY(client->dTimeDiffDate().isZero());
        QCOMPARE(client->nContactCount(), qint16(1));
        QVERIFY(!f.engine->tmrServer().isActive());

        // The next check confirms it.
        f.engine->GetRemoteTime(kModule, kModule);
        QCOMPARE(f.view.image(kModule), QStringLiteral("Computer_Pass"));
        QVERIFY(!client->dTimeDiffDate().isZero());

        // A server the fetch refuses fails the check.
        f.engine->GetRemoteTime(QStringLiteral("127.0.0.9"), kModule);
        QCOMPARE(f.view.image(kModule), QStringLiteral("Computer_Fail"));
        // One action per check: the first one's exceeded maximum, the confirmation, then the
        // failure.
        QCOMPARE(f.actions(), (QStringList{QStringLiteral("Time difference exceeds maximum 127.0.0.2"),
                                           QStringLiteral("Timecheck OK 127.0.0.2"), QStringLiteral("Failed 127.0.0.2")}));
        QCOMPARE(f.view.redraws, 3);
    }

    void pingOfAnUnknownNameIsAFailure()
    {
        const QString hosts = test::tempRoot() + QStringLiteral("/ping-hosts");
        QFile file(hosts);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("127.0.0.2 known\n");
        file.close();
        // A hosts file where "nosuchname" is missing; it is unset before the checks below.
        qputenv("RALLION_HOSTS_FILE", hosts.toLocal8Bit());
        test::EngineFixture f;
        f.addClient(kModule, 0, 1, QStringLiteral("nosuchname"));
        setFunction(QStringLiteral("P"));
        test::TraceCapture trace;
        // Sends the ping with an empty host, so the key "nosuchname" is what must be resolved.
        f.engine->sending_command(QString(), QStringLiteral("nosuchname"), Function::Ping, f.engine->myClients());
        qunsetenv("RALLION_HOSTS_FILE");
        QCOMPARE(f.view.image(QStringLiteral("nosuchname")), QStringLiteral("Computer_Fail"));
        QCOMPARE(f.actions(), QStringList{QStringLiteral("Failed nosuchname")});
        QCOMPARE(f.view.redraws, 1);
        // Without an ICMP socket the ping fails before it asks for the name.
        if (!trace.contains(QStringLiteral("Unable to initialize ICMP")))
            QVERIFY(trace.lines().contains(QStringLiteral("Failed to resolve name: nosuchname")));
    }

    // ---- the Start button ----

    void startRunsTheChosenClient()
    {
        OnLoopback x;
        QVERIFY(x.port != 0);
        x.module.script = [](const QByteArray&) { return test::ModuleReply::answer("OK-H"); };
        x.f->addClient(kModule);
        x.f->addClient(QStringLiteral("127.0.0.3"), 0, -1);
        setFunction(QStringLiteral("H"));
        x.view().m_cmdManual.setCaption(QStringLiteral("Start"));
        x.view().m_cboClients.setText(kModule);
        x.engine().cmdManual_Click();
        // Choosing one client in the list starts a single-client run, control mode 1.
        QCOMPARE(data::gOptions().ControlMode(), 1);
        // Every client but the inactive one shows that a run starts.
        QCOMPARE(x.view().images(kModule).value(0), QStringLiteral("Computer_Open"));
        // The inactive client gets no image at all.
        QVERIFY(x.view().images(QStringLiteral("127.0.0.3")).isEmpty());
        QTRY_COMPARE(x.module.requests, QList<QByteArray>{"H+"});
        QTRY_VERIFY(!x.engine().hasTimeset() && !x.engine().tmrServer().isActive());

        // Nothing chosen: nothing is sent.
        x.view().m_cboClients.setText(QString());
        x.engine().cmdManual_Click();
        QTest::qWait(100);
        QCOMPARE(x.module.requests.size(), 1);
    }
};

// The test's main function, which runs every slot of TestExchange.
RLN_TEST_MAIN(TestExchange)
#include "tst_exchange.moc"
