// The console's warning mail: its start installs the mail settings dialog as
// the sender, and a failed time check of a client left unchecked too long
// sends a mail, over STARTTLS with AUTH LOGIN, that a real SMTP server
// receives.
#include "consolefixture.h"

#include "dialogs/sendmailsettings.h"
#include "mail/mailsettings.h"
#include "platform/clock.h"
#include "support/mailpeers.h"
#include "support/testmain.h"

#include <QComboBox>
#include <QJsonArray>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

using namespace rln;

class ConsoleMailTest : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        test::resetState();
        console::resetGlobals();
        QFile::remove(settingsFilePath(QStringLiteral("Rallion")));
        QFile::remove(settingsFilePath(mail::kSendMailAppName));
    }
    void cleanup()
    {
        console::resetGlobals();
        test::resetState();
    }

    void failedCheckOfAnUncheckedClientSendsTheWarningMail()
    {
        test::TlsFiles tls;
        QTemporaryDir certs;
        QVERIFY(test::makeCertificate(certs.path(), tls));
        test::SmtpPeer peer;
        QVERIFY(peer.start({QStringLiteral("starttls"), QStringLiteral("bob"), QStringLiteral("pw"), true}, tls));
        mail::ConnectionSettings c;
        c.port = peer.port();
        c.checkCertificate = false;   // the test's own certificate
        c.useAuthentication = true;
        c.username = QStringLiteral("bob");
        mail::storeConnectionSettings(c, QStringLiteral("pw"));

        test::ConsoleFixture f;
        COptions o = test::returningUserOptions();
        o.setEmailOptions(QStringLiteral("console@example.com|Rallion Console|admin@example.com|127.0.0.1||0"));
        o.setSyncWarning(true);
        o.setSyncWarnEmail(true);
        o.setSyncWarningInterval(86400);
        RegistrySet(o, QStringLiteral("Rallion"));
        // Nothing listens for the client: its time check fails at its time-out.
        const QString key = QStringLiteral("127.0.0.2");
        test::writeClientList({{QStringLiteral("pc2"), key, 1, QString()}});

        frmMDIMain* w = console::Main({});
        QVERIFY(w);
        QCOMPARE(mail::frmSendMailSettings(), static_cast<SendMailSettings*>(&dialogs::sendMailSettingsWindow()));
        w->myClients().find(key)->setdTimeDiffDate(
            Date::fromDateTime(platform::clock::localNow().addSecs(-2 * 86400)));

        QTest::mouseClick(w->optCntrlFuncButtons[1], Qt::LeftButton);
        w->cboClientsBox->setCurrentIndex(w->cboClientsBox->findText(key));
        QTest::mouseClick(w->cmdManualButton, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(peer.messages().size(), 1, 20000);

        const QJsonObject mail = test::parseMail(peer.messages().value(0));
        QCOMPARE(mail[QStringLiteral("subject")].toString(), QStringLiteral("Warning from Rallion (1)"));
        QCOMPARE(mail[QStringLiteral("from")].toArray().at(0)[QStringLiteral("name")].toString(),
                 QStringLiteral("Rallion Console"));
        QCOMPARE(peer.envelope(1), (QStringList{QStringLiteral("console@example.com"), QStringLiteral("admin@example.com")}));
        const QString body = mail[QStringLiteral("body")].toString().remove(QLatin1Char('\r'));
        QVERIFY2(body.contains(QStringLiteral("\nClient:  127.0.0.2\n")), qPrintable(body));
        QVERIFY(body.contains(QStringLiteral("Message:   Unable to check client for the last 2.0 days")));
        // The operator saw nothing of it.
        QVERIFY(!dialogs::sendMailSettingsWindow().isVisible());
    }
};

int main(int argc, char** argv) { return rln::test::runTests<ConsoleMailTest, QApplication>(argc, argv); }

#include "tst_consolemail.moc"
