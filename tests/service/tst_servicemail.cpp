// The service's warning mail: its start installs the mail sender (it has no
// window for it), and a warning about a client left unchecked too long goes
// out through it as a mail that a real SMTP server receives.
#include "data/globals.h"
#include "data/options.h"
#include "data/settingsstore.h"
#include "engine/globals.h"
#include "engine/lastresults.h"
#include "engine/pollhooks.h"
#include "engine/timeobj.h"
#include "engine/warning.h"
#include "mail/mailsettings.h"
#include "platform/clock.h"
#include "platform/folders.h"
#include "service/servicemain.h"
#include "support/mailpeers.h"
#include "support/ports.h"
#include "support/testmain.h"
#include "support/wait.h"
#include "timeproto/enginehost.h"

#include <QJsonArray>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>

using namespace rln;
using namespace rln::service;

class ServiceMailTest : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        service::resetGlobals();
        test::resetState();
        engine::resetGlobals();
        timeproto::resetGlobals();
        setProgramEnd([](int) {});
        QDir(test::programHome()).removeRecursively();
        QDir().mkpath(test::programHome());
        QFile::remove(settingsFilePath(mail::kSendMailAppName));
    }
    void cleanup()
    {
        qunsetenv("RALLION_BIND_ADDRESS");
        engine::pollChain() = {};
        service::resetGlobals();
    }

    // A time check of a client whose module does not answer (nothing listens
    // on its port) fails; the failure handling warns about the client, left
    // unchecked for three hours, through the sender that the start installed.
    void failedTimeCheckOfAnUncheckedClientIsMailed()
    {
        test::SmtpPeer peer;
        QVERIFY(peer.start({QStringLiteral("none"), QStringLiteral("svc"), QStringLiteral("pw"), true, true}));
        mail::ConnectionSettings c;
        c.port = peer.port();
        c.security = mail::Security::None;
        c.useAuthentication = true;
        c.username = QStringLiteral("svc");
        mail::storeConnectionSettings(c, QStringLiteral("pw"));
        // A port of the client where nothing listens.
        const quint16 closedPort = test::commonModulePort({7});
        QVERIFY(closedPort);
        // The options of the first run: the mail settings, a time check of the client.
        QFile ini(platform::besideProgram(QStringLiteral("VTSyninit.ini")));
        QVERIFY(ini.open(QIODevice::WriteOnly));
        ini.write("\"EmailOptions\",\"service@example.com|RLNsrvc|admin@example.com|127.0.0.1||0\"\r\n"
                  "\"SyncWarning\",\"True\"\r\n\"SyncWarnEmail\",\"True\"\r\n\"SyncWarningInterval\",\"3600\"\r\n"
                  "\"ControlFunction\",\"T\"\r\n\"ClientStart\",\"127.0.0.7\"\r\n\"TCPPort\",\""
                  + QByteArray::number(closedPort) + "\"\r\n");
        ini.close();

        // The heartbeat listener of the engine role takes TCPPort on 127.0.0.1 only.
        qputenv("RALLION_BIND_ADDRESS", "127.0.0.1");
        frmMainVTSynSrvc* form = Main({});
        QVERIFY(form);
        QVERIFY(mail::frmSendMailSettings());
        // Started: the start event's options check has read the client list.
        QVERIFY(test::runUntil([&] { return form->serviceControl().status() == platform::service::Status::Running; }, 5000));

        qint32 id = 0;
        bool duplicate = false;
        const QString key = QStringLiteral("127.0.0.7");
        ClientPtr client = form->clients().Add(id, 0, 0, QStringLiteral("pc7"), key, QString(), 0.0f, Date(), 1, Date(),
                                               QString(), duplicate, key);
        client->setdTimeDiffDate(Date::fromDateTime(platform::clock::localNow().addSecs(-3 * 3600)));
        // The service's main loop starts meanwhile and waits inside this
        // test's wait: a stop once the mail is in ends it.
        QTimer stopWhenMailed;
        connect(&stopWhenMailed, &QTimer::timeout, form, [&] {
            if (peer.messages().isEmpty() || form->bStopService)
                return;
            form->ntsrv_Stop();
            engine::gTimeObj().setInterruptFlag(true);
        });
        stopWhenMailed.start(20);
        // The console's Start code: the current function, once.
        form->ntsrv_Control(144);
        QVERIFY(test::runUntil([&] { return form->bStopService && !form->mainLoopRunning(); }, 30000));

        QCOMPARE(peer.messages().size(), 1);
        QCOMPARE(client->nWarningCnt(), qint16(1));
        QCOMPARE(engine::gLastTimeResult().nStatus(), qint16(100)); // the check failed
        const QJsonObject mail = test::parseMail(peer.messages().value(0));
        QCOMPARE(mail[QStringLiteral("subject")].toString(), QStringLiteral("Warning from Veltrim Synclane (1)"));
        QCOMPARE(mail[QStringLiteral("from")].toArray().at(0)[QStringLiteral("address")].toString(),
                 QStringLiteral("service@example.com"));
        const QString body = mail[QStringLiteral("body")].toString().remove(QLatin1Char('\r'));
        QVERIFY2(QRegularExpression(QStringLiteral("Console:  \\S+ \\(\\S+\\)\nClient:  127\\.0\\.0\\.7\n"))
                     .match(body)
                     .hasMatch(),
                 qPrintable(body));
        QVERIFY(body.contains(QStringLiteral("Message:   Unable to check client for the last 3.0 hours")));
    }
};

RLN_TEST_MAIN(ServiceMailTest)
#include "tst_servicemail.moc"
