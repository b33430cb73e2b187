// The service's warning mail: its start installs the mail sender (it has no
// window for it), and a warning about a client left unchecked too long goes
// out through it as a mail that a real SMTP server receives; a mail that a
// server refuses or never answers counts as sent.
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
#include "support/fileutil.h"
#include "support/mailpeers.h"
#include "support/ports.h"
#include "support/testmain.h"
#include "support/wait.h"
#include "timeproto/enginehost.h"

#include <QJsonArray>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTest>
#include <QTimer>

using namespace rln;
using namespace rln::service;

namespace {

// Starts the service with the mail settings of EmailOptions and a time check
// of the client 127.0.0.7 (nothing listens on its port: every check fails),
// whose last good check was three hours ago; the warning interval is an hour.
bool startWithAnUncheckedClient(frmMainVTSynSrvc*& form, ClientPtr& client)
{
    const quint16 closedPort = test::commonModulePort({7});
    if (!closedPort)
        return false;
    // The options of the first run: the mail settings, a time check of the client.
    QFile ini(platform::besideProgram(QStringLiteral("VTSyninit.ini")));
    if (!ini.open(QIODevice::WriteOnly))
        return false;
    ini.write("\"EmailOptions\",\"service@example.com|RLNsrvc|admin@example.com|127.0.0.1||0\"\r\n"
              "\"SyncWarning\",\"True\"\r\n\"SyncWarnEmail\",\"True\"\r\n\"SyncWarningInterval\",\"3600\"\r\n"
              "\"ControlFunction\",\"T\"\r\n\"ClientStart\",\"127.0.0.7\"\r\n\"TCPPort\",\""
              + QByteArray::number(closedPort) + "\"\r\n");
    ini.close();

    // The heartbeat listener of the engine role takes TCPPort on 127.0.0.1 only.
    qputenv("RALLION_BIND_ADDRESS", "127.0.0.1");
    form = Main({});
    if (!form || !mail::frmSendMailSettings())
        return false;
    // Started: the start event's options check has read the client list.
    if (!test::runUntil([&] { return form->serviceControl().status() == platform::service::Status::Running; }, 5000))
        return false;

    qint32 id = 0;
    bool duplicate = false;
    const QString key = QStringLiteral("127.0.0.7");
    client = form->clients().Add(id, 0, 0, QStringLiteral("pc7"), key, QString(), 0.0f, Date(), 1, Date(), QString(),
                                 duplicate, key);
    client->setdTimeDiffDate(Date::fromDateTime(platform::clock::localNow().addSecs(-3 * 3600)));
    return bool(client);
}

QStringList traceLines()
{
    QStringList lines = QString::fromLatin1(test::readBytes(platform::besideProgram(QStringLiteral("DebugFile.txt"))))
                            .split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    // Without the time before each line.
    for (QString& line : lines)
        line = line.mid(16);
    return lines;
}

} // namespace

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
        frmMainVTSynSrvc* form = nullptr;
        ClientPtr client;
        QVERIFY(startWithAnUncheckedClient(form, client));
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
        test::storePlainMailServer(port, 2);
        const QString clock = platform::clock::simulatedClockFile();
        const qint64 offset = test::readBytes(clock).trimmed().toLongLong();
        const auto clockBack = qScopeGuard([&] { test::writeBytes(clock, QByteArray::number(offset)); });
        // The marker keeps the service's trace on, in its trace file.
        test::writeBytes(platform::besideProgram(QStringLiteral("debug.txt")), QByteArray());

        frmMainVTSynSrvc* form = nullptr;
        ClientPtr client;
        QVERIFY(startWithAnUncheckedClient(form, client));
        const auto runs = [] { return traceLines().count(QStringLiteral("---Single Client Mode (done)---")); };
        const auto attempts = [] { return traceLines().filter(QRegularExpression(QStringLiteral("^Sending email to: "))); };
        const auto told = [] { return traceLines().count(QStringLiteral("Warning email could not be sent.")); };

        // The console's Start code five times, each once the run before has
        // ended; the clock goes ahead before the last two: 110 minutes after
        // the first mail the next is not due yet, 125 minutes after it is.
        // The service's main loop runs meanwhile inside this test's wait, so
        // the steps go by a timer; a stop ends the loop after the last run.
        const QList<qint64> aheadBeforeRun{0, 0, 0, 110, 125};
        QList<qsizetype> connectionsAfterRun;
        QList<qsizetype> attemptsAfterRun;
        int started = 0;
        QTimer steps;
        connect(&steps, &QTimer::timeout, form, [&] {
            // Each step once the run has ended and its mail, handed over
            // during the run, is known to have failed.
            if (form->bStopService || runs() < started || told() < attempts().size())
                return;
            if (started > 0) {
                connectionsAfterRun << silent.connections();
                attemptsAfterRun << attempts().size();
            }
            if (started == aheadBeforeRun.size()) {
                form->ntsrv_Stop();
                engine::gTimeObj().setInterruptFlag(true);
                return;
            }
            test::writeBytes(clock, QByteArray::number(offset + aheadBeforeRun[started] * 60000));
            ++started;
            form->ntsrv_Control(144);
        });
        steps.start(20);
        QVERIFY(test::runUntil([&] { return form->bStopService && !form->mainLoopRunning(); }, 90000));

        QCOMPARE(attemptsAfterRun, (QList<qsizetype>{1, 1, 1, 1, 2}));
        if (answersNever)
            QCOMPARE(connectionsAfterRun, (QList<qsizetype>{1, 1, 1, 1, 2}));
        const QStringList sent = attempts();
        QVERIFY2(sent[0].contains(QStringLiteral("Subj: Warning from Veltrim Synclane (1), SMTP server: 127.0.0.1")),
                 qPrintable(sent[0]));
        QVERIFY2(sent[1].contains(QStringLiteral("Subj: Warning from Veltrim Synclane (2), SMTP server: 127.0.0.1")),
                 qPrintable(sent[1]));
        QCOMPARE(client->nWarningCnt(), qint16(2));
        const QStringList lines = traceLines();
        QCOMPARE(lines.count(QStringLiteral("Warning email could not be sent.")), 2);
        QCOMPARE(lines.filter(QStringLiteral("warn_timecheck: skipping duplicate email notification for client 127.0.0.7")).size(), 3);
        QCOMPARE(lines.filter(QRegularExpression(QStringLiteral("^WarnDiff: 11\\d, TimeDiff: 60, next email: 120$"))).size(), 1);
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

RLN_TEST_MAIN(ServiceMailTest)
#include "tst_servicemail.moc"
