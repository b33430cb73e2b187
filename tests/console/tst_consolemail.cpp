// The console's warning mail: its start installs the mail settings dialog as
// the sender, and a failed time check of a client left unchecked too long
// sends a mail, over STARTTLS with AUTH LOGIN, that a real SMTP server
// receives; a mail that a server refuses or never answers counts as sent.
#include "consolefixture.h"

#include "dialogs/sendmailsettings.h"
#include "mail/mailsettings.h"
#include "platform/clock.h"
#include "support/fileutil.h"
#include "support/mailpeers.h"
#include "support/testmain.h"
#include "views/windowapplication.h"

#include <QComboBox>
#include <QJsonArray>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScopeGuard>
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

    // A warning mail that waits on a server that never answers (ten minutes
    // for its greeting) holds up no run: the failed check that sent it ends,
    // and so does the next, while the mail still waits. (The run waited for
    // the mail to give up, and every run behind it too.)
    void aRunEndsWhileItsWarningMailWaits()
    {
        test::SilentMailServer server;
        QVERIFY(server.listen());
        test::storePlainMailServer(server.port(), 600);

        test::ConsoleFixture f;
        COptions o = test::returningUserOptions();
        o.setEmailOptions(QStringLiteral("console@example.com|Rallion Console|admin@example.com|127.0.0.1||0"));
        o.setSyncWarning(true);
        o.setSyncWarnEmail(true);
        o.setSyncWarningInterval(3600);
        RegistrySet(o, QStringLiteral("Rallion"));
        // Nothing listens for either client: every time check fails.
        test::writeClientList({{QStringLiteral("pc2"), QStringLiteral("127.0.0.2"), 1, QString()},
                               {QStringLiteral("pc3"), QStringLiteral("127.0.0.3"), 1, QString()}});
        frmMDIMain* w = console::Main({});
        QVERIFY(w);
        for (const QString& key : {QStringLiteral("127.0.0.2"), QStringLiteral("127.0.0.3")})
            w->myClients().find(key)->setdTimeDiffDate(
                Date::fromDateTime(platform::clock::localNow().addSecs(-2 * 86400)));
        test::TraceCapture trace;
        QTest::mouseClick(w->optCntrlFuncButtons[1], Qt::LeftButton);
        const auto runOn = [&](const QString& key, int runs) {
            w->cboClientsBox->setCurrentIndex(w->cboClientsBox->findText(key));
            QTest::mouseClick(w->cmdManualButton, Qt::LeftButton);
            return QTest::qWaitFor(
                [&] { return trace.lines().count(QStringLiteral("---Single Client Mode (done)---")) == runs; }, 60000);
        };
        QVERIFY2(runOn(QStringLiteral("127.0.0.2"), 1), qPrintable(trace.text()));
        QTRY_COMPARE_WITH_TIMEOUT(server.connections(), qsizetype(1), 30000);
        QVERIFY2(runOn(QStringLiteral("127.0.0.3"), 2), qPrintable(trace.text()));
        // Both warnings were handed over, the first still waits for the server.
        QCOMPARE(trace.lines().filter(QRegularExpression(QStringLiteral("^Sending email to: "))).size(), 2);
        QCOMPARE(server.connections(), qsizetype(1));
        QVERIFY(!trace.lines().contains(QStringLiteral("Warning email could not be sent.")));
        QCOMPARE(w->myClients().find(QStringLiteral("127.0.0.3"))->nWarningCnt(), qint16(1));
    }

    // A mail server that refuses the connection, and one that takes it and
    // never answers: the warning mail fails, and the series counts it all
    // the same. The failed checks that follow within two intervals try no
    // mail (the server sees no connection); the next goes out once two
    // intervals have passed since the first, numbered 2.
    void aWarningMailThatFailsCountsAsSent_data()
    {
        test::addFailingMailServerRows();
    }

    void aWarningMailThatFailsCountsAsSent()
    {
        QFETCH(bool, answersNever);
        test::FailingMailServer server;
        const quint16 port = server.start(answersNever);
        QVERIFY(port);
        const test::SilentMailServer& silent = server.silent;
        test::storePlainMailServer(port, 2);   // a short wait for the greeting
        const QString clock = platform::clock::simulatedClockFile();
        const qint64 offset = test::readBytes(clock).trimmed().toLongLong();
        const auto clockBack = qScopeGuard([&] { test::writeBytes(clock, QByteArray::number(offset)); });

        test::ConsoleFixture f;
        COptions o = test::returningUserOptions();
        o.setEmailOptions(QStringLiteral("console@example.com|Rallion Console|admin@example.com|127.0.0.1||0"));
        o.setSyncWarning(true);
        o.setSyncWarnEmail(true);
        o.setSyncWarningInterval(86400);
        RegistrySet(o, QStringLiteral("Rallion"));
        // Nothing listens for the client: every time check of it fails.
        const QString key = QStringLiteral("127.0.0.2");
        test::writeClientList({{QStringLiteral("pc2"), key, 1, QString()}});
        frmMDIMain* w = console::Main({});
        QVERIFY(w);
        w->myClients().find(key)->setdTimeDiffDate(
            Date::fromDateTime(platform::clock::localNow().addSecs(-2 * 86400)));
        test::TraceCapture trace;
        QTest::mouseClick(w->optCntrlFuncButtons[1], Qt::LeftButton);
        w->cboClientsBox->setCurrentIndex(w->cboClientsBox->findText(key));

        int checks = 0;
        // One time check of the client: Start, and the run's end.
        const auto check = [&] {
            QTest::mouseClick(w->cmdManualButton, Qt::LeftButton);
            ++checks;
            return QTest::qWaitFor(
                [&] { return trace.lines().count(QStringLiteral("---Single Client Mode (done)---")) == checks; }, 30000);
        };
        const auto attempts = [&] { return trace.lines().filter(QRegularExpression(QStringLiteral("^Sending email to: "))); };
        const auto aheadBy = [&](qint64 ms) { test::writeBytes(clock, QByteArray::number(offset + ms)); };

        QVERIFY(check());
        QCOMPARE(attempts().size(), 1);
        QVERIFY2(attempts()[0].contains(QStringLiteral("Subj: Warning from Rallion (1), SMTP server: 127.0.0.1")),
                 qPrintable(attempts()[0]));
        QTRY_COMPARE_WITH_TIMEOUT(trace.lines().count(QStringLiteral("Warning email could not be sent.")), 1, 30000);
        QVERIFY(check());
        QVERIFY(check());
        aheadBy(47 * 3600 * 1000LL);
        QVERIFY(check());
        QCOMPARE(attempts().size(), 1);
        if (answersNever)
            QCOMPARE(silent.connections(), qsizetype(1));
        QCOMPARE(trace.lines().filter(QStringLiteral("warn_timecheck: skipping duplicate email notification for client 127.0.0.2")).size(), 3);

        aheadBy(48 * 3600 * 1000LL + 5 * 60 * 1000);
        QVERIFY(check());
        QCOMPARE(attempts().size(), 2);
        QVERIFY2(attempts()[1].contains(QStringLiteral("Subj: Warning from Rallion (2), SMTP server: 127.0.0.1")),
                 qPrintable(attempts()[1]));
        if (answersNever)
            QTRY_COMPARE_WITH_TIMEOUT(silent.connections(), qsizetype(2), 30000);
        QCOMPARE(w->myClients().find(key)->nWarningCnt(), qint16(2));
        QTRY_COMPARE_WITH_TIMEOUT(trace.lines().count(QStringLiteral("Warning email could not be sent.")), 2, 30000);
        const QStringList lines = trace.lines();
        QVERIFY(!lines.contains(QStringLiteral("---Warning email sent OK")));
        // What the sender explained; nothing of the mail settings' own.
        const QStringList failed = lines.filter(QRegularExpression(QStringLiteral("^Email send failed")));
        QCOMPARE(failed.size(), 2);
        for (const QString& line : failed)
            QVERIFY2(line == QStringLiteral("Email send failed:  ")
                                 + (answersNever ? QStringLiteral("Timeout occurred: The SMTP Host did not respond to the request")
                                                 : QStringLiteral("Connection refused")),
                     qPrintable(line));
    }
};

int main(int argc, char** argv) { return rln::test::runTests<ConsoleMailTest, WindowApplication>(argc, argv); }

#include "tst_consolemail.moc"
