// The mail settings without a window: the fields of EmailOptions (a "|"
// inside a field reads back unchanged, older texts stay as they were), the
// dialog's address-list rule, the connection settings in the sender's store,
// and the warning mail of a program without windows at a real SMTP server
// (one mail at a time, none holding up the caller).
#include "data/globals.h"
#include "data/options.h"
#include "data/settingsstore.h"
#include "mail/mailsettings.h"
#include "support/fileutil.h"
#include "support/mailpeers.h"
#include "support/recorders.h"
#include "support/testmain.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QTest>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <optional>

using namespace rln;
using namespace rln::mail;

class MailSettingsTest : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        test::resetState();
        QFile::remove(settingsFilePath(kSendMailAppName));
    }
    void cleanup() { removeWarningMailer(); }

    void emailOptionsFieldsReadBackUnchanged_data()
    {
        QTest::addColumn<QStringList>("fields");
        QTest::addColumn<QString>("text");   // empty: only the round trip counts
        QTest::newRow("plain") << QStringList{"a@b.com", "Ops", "c@d.com;e@f.com", "smtp", "proxy", "1"}
                               << QStringLiteral("a@b.com|Ops|c@d.com;e@f.com|smtp|proxy|1");
        QTest::newRow("backslash kept as written") << QStringList{"a@b.com", "DOM\\ops", "c@d.com", "s", "", "0"}
                                                   << QStringLiteral("a@b.com|DOM\\ops|c@d.com|s||0");
        QTest::newRow("bar in a field") << QStringList{"a@b.com", "Ops | Night", "c@d.com", "s", "", "0"}
                                        << QStringLiteral("a@b.com|Ops \\| Night|c@d.com|s||0");
        QTest::newRow("backslash before bar") << QStringList{"a@b.com", "x\\", "y\\|z", "\\\\", "", "0"} << QString();
        QTest::newRow("more than six fields") << QStringList{"a@b.com", "", "c@d.com", "s", "", "0", "later", "x|y"}
                                              << QString();
    }
    void emailOptionsFieldsReadBackUnchanged()
    {
        QFETCH(QStringList, fields);
        QFETCH(QString, text);
        const QString joined = joinEmailOptions(fields);
        if (!text.isEmpty())
            QCOMPARE(joined, text);
        QCOMPARE(splitEmailOptions(joined), fields);

        EmailFields f;
        QVERIFY(readEmailOptions(joined, f));
        QCOMPARE(f.fromName, fields[1]);
        QCOMPARE(f.proxy, fields[5].toInt());
        // Writing back what was read gives the same text, later fields kept.
        QCOMPARE(writeEmailOptions(f, joined), joined);
    }

    void shortOrEmptyEmailOptions()
    {
        test::TraceCapture trace;
        EmailFields f;
        f.smtpServer = QStringLiteral("kept");
        QVERIFY(!readEmailOptions(QStringLiteral("a@b.com|Ops"), f));
        QCOMPARE(f.fromEmail, QStringLiteral("a@b.com"));
        QCOMPARE(f.fromName, QStringLiteral("Ops"));
        QCOMPARE(f.smtpServer, QStringLiteral("kept"));
        QVERIFY(trace.lines().contains(QStringLiteral("SendMail Option String missing or corrupt: a@b.com|Ops")));
        EmailFields empty;
        QVERIFY(!readEmailOptions(QString(), empty));
        QVERIFY(trace.lines().contains(QStringLiteral("SendMail Option String missing or corrupt: ")));
        // Written from nothing: six fields.
        QCOMPARE(writeEmailOptions(empty), QStringLiteral("|||||0"));
    }

    void addressListRule_data()
    {
        QTest::addColumn<QString>("list");
        QTest::addColumn<bool>("valid");
        QTest::newRow("empty") << QString() << true;
        QTest::newRow("one") << QStringLiteral("a@b.com") << true;
        QTest::newRow("two") << QStringLiteral("a@b.com;c@d.org") << true;
        QTest::newRow("trailing separator") << QStringLiteral("a@b.com;") << false;
        QTest::newRow("no dot") << QStringLiteral("a@localhost") << false;
        QTest::newRow("two @") << QStringLiteral("a@b@c.com") << false;
        QTest::newRow("no @") << QStringLiteral("a.b.com") << false;
    }
    void addressListRule()
    {
        QFETCH(QString, list);
        QFETCH(bool, valid);
        QCOMPARE(valid_email_list(list), valid);
    }

    void connectionSettingsInTheSendersStore()
    {
        ConnectionSettings c;
        c.port = 587;
        c.security = Security::ImplicitTls;
        c.checkCertificate = false;
        c.useAuthentication = true;
        c.username = QStringLiteral("bob");
        c.usePop = true;
        c.pop3Host = QStringLiteral("pop.example.com");
        c.pop3Port = 995;
        storeConnectionSettings(c, QStringLiteral("pw-1"));
        ConnectionSettings back = readConnectionSettings();
        QCOMPARE(back.port, 587);
        QCOMPARE(back.security, Security::ImplicitTls);
        QCOMPARE(back.checkCertificate, false);
        QCOMPARE(back.useAuthentication, true);
        QCOMPARE(back.username, QStringLiteral("bob"));
        QCOMPARE(back.usePop, true);
        QCOMPARE(back.pop3Host, QStringLiteral("pop.example.com"));
        QCOMPARE(back.pop3Port, 995);
        QCOMPARE(back.passwordStored, true);
        QVERIFY(storeFilePrivate(settingsFilePath(kSendMailAppName)));
        // An empty password keeps the stored one; without a log-in it goes.
        storeConnectionSettings(c, QString());
        QCOMPARE(readConnectionSettings().passwordStored, true);
        c.useAuthentication = false;
        c.usePop = false;
        storeConnectionSettings(c, QString());
        QCOMPARE(readConnectionSettings().passwordStored, false);
    }

    void warningOfAProgramWithoutWindows()
    {
        test::SmtpPeer peer;
        QVERIFY(peer.start({}));
        ConnectionSettings c;
        c.port = peer.port();
        c.security = Security::None;
        storeConnectionSettings(c, QString());
        COptions& o = data::gOptions();
        // The proxy is for the test mail only: the warning goes to the SMTP server.
        o.setEmailOptions(QStringLiteral("ops@example.com|Rallion Service|admin@example.com;night@example.com|127.0.0.1|"
                                         "127.0.0.7|1"));
        installWarningMailer();
        test::TraceCapture trace;
        send_email_warning(o, QStringLiteral("Warning from Veltrim Synclane (1)"),
                           QStringLiteral("Client:  pc7\r\nMessage:   Unable to check client"));
        QTRY_VERIFY_WITH_TIMEOUT(trace.lines().contains(QStringLiteral("---Warning email sent OK")), 30000);
        QCOMPARE(peer.envelope(1), (QStringList{QStringLiteral("ops@example.com"), QStringLiteral("admin@example.com"),
                                                QStringLiteral("night@example.com")}));
        const QJsonObject mail = test::parseMail(peer.messages().value(0));
        QCOMPARE(mail[QStringLiteral("subject")].toString(), QStringLiteral("Warning from Veltrim Synclane (1)"));
        const QStringList names = mail[QStringLiteral("header_names")].toVariant().toStringList();
        // A plain mail of normal priority that asks for no receipt.
        QVERIFY(names.contains(QStringLiteral("MIME-Version")));
        QVERIFY(!names.contains(QStringLiteral("X-Priority")));
        QVERIFY(!names.contains(QStringLiteral("Disposition-Notification-To")));
        QCOMPARE(mail[QStringLiteral("body")].toString().remove(QLatin1Char('\r')),
                 QStringLiteral("\nClient:  pc7\nMessage:   Unable to check client\n\n\n"));
    }

    void failedWarningIsTracedOnly()
    {
        COptions& o = data::gOptions();
        o.setEmailOptions(QStringLiteral("ops@example.com|Ops|admin@example.com||127.0.0.7|1"));
        installWarningMailer();
        test::TraceCapture trace;
        send_email_warning(o, QStringLiteral("Warning"), QStringLiteral("text"));
        QTRY_VERIFY_WITH_TIMEOUT(trace.lines().contains(QStringLiteral("Warning email could not be sent.")), 30000);
        QVERIFY(trace.contains(QStringLiteral("Email send failed:  Invalid or Missing SMTP Host Name")));
    }

    // Warnings go out one after the other, each in its turn, and the call
    // that hands one over returns at once: a server that never answers
    // holds up nothing (before, the call waited out the server's greeting,
    // and a warning that came meanwhile was not sent at all). The trace
    // tells of each in order: what goes out when it is handed over, what
    // became of it once known.
    void warningsGoOutOneAfterTheOther()
    {
        test::SilentMailServer server;
        QVERIFY(server.listen());
        test::storePlainMailServer(server.port(), 2);   // a short wait for the greeting
        COptions& o = data::gOptions();
        o.setEmailOptions(QStringLiteral("ops@example.com|Ops|admin@example.com|127.0.0.1||0"));
        installWarningMailer();
        test::TraceCapture trace;
        const auto told = [&] { return trace.lines().count(QStringLiteral("Warning email could not be sent.")); };
        send_email_warning(o, QStringLiteral("Warning (1)"), QStringLiteral("first"));
        // Handed over, not yet sent: the server cannot have answered.
        QCOMPARE(told(), 0);
        QTRY_COMPARE_WITH_TIMEOUT(server.connections(), qsizetype(1), 30000);
        send_email_warning(o, QStringLiteral("Warning (2)"), QStringLiteral("second"));
        QCOMPARE(told(), 0);
        // The second goes once the first has given up on the server.
        QTRY_COMPARE_WITH_TIMEOUT(told(), 1, 30000);
        QTRY_COMPARE_WITH_TIMEOUT(server.connections(), qsizetype(2), 30000);
        QTRY_COMPARE_WITH_TIMEOUT(told(), 2, 30000);
        const QStringList lines = trace.lines();
        QCOMPARE(lines.filter(QStringLiteral("Sending email to: ")),
                 (QStringList{QStringLiteral("Sending email to: admin@example.com, from: ops@example.com, Name: Ops, Subj: "
                                             "Warning (1), SMTP server: 127.0.0.1"),
                              QStringLiteral("Sending email to: admin@example.com, from: ops@example.com, Name: Ops, Subj: "
                                             "Warning (2), SMTP server: 127.0.0.1")}));
        // The sender's own explanation of each.
        QCOMPARE(lines.filter(QStringLiteral("Email send failed")),
                 QStringList(2, QStringLiteral("Email send failed:  Timeout occurred: The SMTP Host did not respond to the request")));
    }

    // 300 warnings come at once while the server keeps the first waiting
    // (for its greeting, as long as the burst lasts): 256 wait behind it
    // and 43 find no room. Each of those is traced as a failed send, and
    // the event log says once how many were not sent and why: once the
    // outbox takes mails again (the server has turned the first away), or
    // at the program's end, which also counts the mails it drops. (Nothing
    // but the trace told of them.)
    void warningsNotSentAreCountedInTheEventLog_data()
    {
        QTest::addColumn<bool>("endNow");
        QTest::addColumn<QStringList>("told");
        const QString refused = QStringLiteral("Warning emails not sent: 43, as 256 were already waiting to be sent.");
        QTest::newRow("the outbox takes mails again") << false << QStringList{refused};
        QTest::newRow("the program ends")
            << true
            << QStringList{refused,
                           QStringLiteral("Warning emails not sent: 257, left at the program's end (1 being sent, 256 waiting).")};
    }
    void warningsNotSentAreCountedInTheEventLog()
    {
        QFETCH(bool, endNow);
        QFETCH(QStringList, told);
        test::SilentMailServer server;
        QVERIFY(server.listen());
        // Only the server ends a mail's wait: a slow machine's burst takes
        // what time it takes.
        test::storePlainMailServer(server.port(), 600);
        QTemporaryDir logs;
        QVERIFY(logs.isValid());
        const QString eventLog = logs.filePath(QStringLiteral("evntfile.txt"));
        COptions& o = data::gOptions();
        o.setEmailOptions(QStringLiteral("ops@example.com|Ops|admin@example.com|127.0.0.1||0"));
        o.setLoggingEvntOn(true);
        o.setLoggingNTEvntOn(false);
        o.setLoggingSyslogOn(false);
        o.setLoggingEvntFileName(eventLog);
        installWarningMailer();
        test::TraceCapture trace;
        const auto notSent = [&] { return test::logLinesWith(eventLog, QStringLiteral("Warning emails not sent: ")); };
        send_email_warning(o, QStringLiteral("Warning (1)"), QStringLiteral("text"));
        QTRY_COMPARE_WITH_TIMEOUT(server.connections(), qsizetype(1), 30000);
        for (int n = 2; n <= 300; ++n)
            send_email_warning(o, QStringLiteral("Warning (%1)").arg(n), QStringLiteral("text"));
        QCOMPARE(trace.lines().count(QStringLiteral("Warning email could not be sent.")), 43);
        // The outbox is still full: the burst has not ended.
        QCOMPARE(notSent(), QStringList());
        if (endNow)
            removeWarningMailer();
        else
            QVERIFY(server.turnAway(0));
        QTRY_COMPARE_WITH_TIMEOUT(notSent(), told, 30000);
        // Told once: the next mail to fail adds nothing.
        if (!endNow) {
            QTRY_COMPARE_WITH_TIMEOUT(server.connections(), qsizetype(2), 30000);
            QVERIFY(server.turnAway(1));
            QTRY_COMPARE_WITH_TIMEOUT(trace.lines().count(QStringLiteral("Warning email could not be sent.")), 45, 30000);
            QCOMPARE(notSent(), told);
        }
    }

    // The program's end gives up a mail that waits on a silent server (a
    // wait of ten minutes for its greeting): the sender stops and closes
    // its connection, rather than being left to the process's end.
    void endGivesUpAMailThatWaits()
    {
        test::SilentMailServer server;
        QVERIFY(server.listen());
        test::storePlainMailServer(server.port(), 600);
        COptions& o = data::gOptions();
        o.setEmailOptions(QStringLiteral("ops@example.com|Ops|admin@example.com|127.0.0.1||0"));
        installWarningMailer();
        test::TraceCapture trace;
        send_email_warning(o, QStringLiteral("Warning (1)"), QStringLiteral("first"));
        QTRY_COMPARE_WITH_TIMEOUT(server.connections(), qsizetype(1), 30000);
        // The end waits for the mail's thread, which gives the mail up.
        auto mailThreads = [] {
            int n = 0;
            for (const QFileInfo& task : QDir(QStringLiteral("/proc/self/task")).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot)) {
                QFile comm(task.filePath() + QStringLiteral("/comm"));
                if (comm.open(QIODevice::ReadOnly) && comm.readAll().trimmed() == "rln-mail")
                    ++n;
            }
            return n;
        };
        QCOMPARE(mailThreads(), 1);
        removeWarningMailer();
        // Joined, the thread has run its last; the kernel may hold its entry
        // a moment longer. Looked at without letting events run, so that
        // only a thread that was left running (its wait is ten minutes)
        // is still there.
        QElapsedTimer joined;
        joined.start();
        while (mailThreads() != 0 && joined.elapsed() < 5000)
            QThread::msleep(1);
        QCOMPARE(mailThreads(), 0);
        QTRY_COMPARE_WITH_TIMEOUT(server.closedByClients(), qsizetype(1), 30000);
        // Nothing is told of it any more.
        QVERIFY(!trace.lines().contains(QStringLiteral("Warning email could not be sent.")));
    }
};

RLN_TEST_MAIN(MailSettingsTest)
#include "tst_mailsettings.moc"
