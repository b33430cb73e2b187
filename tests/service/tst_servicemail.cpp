// The service's warning mail: its start installs the mail sender (it has no
// window for it), and a warning about a client left unchecked too long goes
// out through it as a mail that a real SMTP server receives.
#include "data/globals.h"
#include "data/options.h"
#include "data/settingsstore.h"
#include "engine/globals.h"
#include "engine/pollhooks.h"
#include "engine/warning.h"
#include "mail/mailsettings.h"
#include "platform/clock.h"
#include "platform/folders.h"
#include "service/servicemain.h"
#include "support/mailpeers.h"
#include "support/testmain.h"
#include "timeproto/enginehost.h"

#include <QJsonArray>
#include <QTest>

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
        engine::pollChain() = {};
        service::resetGlobals();
    }

    void unCheckedClientIsMailedThroughTheInstalledSender()
    {
        test::SmtpPeer peer;
        QVERIFY(peer.start({QStringLiteral("none"), QStringLiteral("svc"), QStringLiteral("pw"), true, true}));
        mail::ConnectionSettings c;
        c.port = peer.port();
        c.security = mail::Security::None;
        c.useAuthentication = true;
        c.username = QStringLiteral("svc");
        mail::storeConnectionSettings(c, QStringLiteral("pw"));
        // The options of the first run, with the mail settings.
        QFile ini(platform::besideProgram(QStringLiteral("VTSyninit.ini")));
        QVERIFY(ini.open(QIODevice::WriteOnly));
        ini.write("\"EmailOptions\",\"service@example.com|RLNsrvc|admin@example.com|127.0.0.1||0\"\r\n"
                  "\"SyncWarning\",\"True\"\r\n\"SyncWarnEmail\",\"True\"\r\n\"SyncWarningInterval\",\"3600\"\r\n");
        ini.close();

        frmMainVTSynSrvc* form = Main({});
        QVERIFY(form);
        QVERIFY(mail::frmSendMailSettings());

        qint16 id = 0;
        bool duplicate = false;
        const QString key = QStringLiteral("127.0.0.7");
        ClientPtr client = form->clients().Add(id, 0, 0, QStringLiteral("pc7"), key, QString(), 0.0f, Date(), 1, Date(),
                                               QString(), duplicate, key);
        client->setdTimeDiffDate(Date::fromDateTime(platform::clock::localNow().addSecs(-3 * 3600)));
        UncheckedClientWarning how;
        how.product = QStringLiteral("Veltrim Synclane");
        how.consoleName = QStringLiteral("svc-host");
        how.consoleAddress = QStringLiteral("127.0.0.1");
        warn_unchecked_client(client, key, how);

        QCOMPARE(peer.messages().size(), 1);
        QCOMPARE(client->nWarningCnt(), qint16(1));
        const QJsonObject mail = test::parseMail(peer.messages().value(0));
        QCOMPARE(mail[QStringLiteral("subject")].toString(), QStringLiteral("Warning from Veltrim Synclane (1)"));
        QCOMPARE(mail[QStringLiteral("from")].toArray().at(0)[QStringLiteral("address")].toString(),
                 QStringLiteral("service@example.com"));
        const QString body = mail[QStringLiteral("body")].toString().remove(QLatin1Char('\r'));
        QVERIFY2(body.contains(QStringLiteral("Console:  svc-host (127.0.0.1)\nClient:  127.0.0.7\n")), qPrintable(body));
        QVERIFY(body.contains(QStringLiteral("Message:   Unable to check client for the last 3.0 hours")));
    }
};

RLN_TEST_MAIN(ServiceMailTest)
#include "tst_servicemail.moc"
