// RLNsrvc stopped while its warning mail is on its way to the mail server:
// the stop lets the mail being sent finish (a few seconds at most), and what
// it had to give up is counted in the event log.
#include "data/recordfile.h"
#include "support/fakemodule.h"
#include "support/fileutil.h"
#include "support/mailpeers.h"
#include "support/moduleprogram.h"
#include "support/testmain.h"
#include "support/wait.h"

#include <QTest>
#include <csignal>
#include <memory>

using namespace rln;

namespace {

QByteArray clientList(int host)
{
    return recordLine({recordInt(0), recordInt(1), recordInt(0), recordText(QStringLiteral("pc-%1").arg(host)),
                       recordText(test::loopback(host)), recordText(QString()), recordText(QString()), recordSingle(0.0f),
                       recordDate(Date()), recordInt(1), recordDate(Date())})
        .toLatin1();
}

test::ModuleReply timeAnswer(const QByteArray&) { return test::ModuleReply::answer(test::moduleTimeLine("OK-T ", 0)); }

} // namespace

class TestServiceMailEnd : public QObject {
    Q_OBJECT

private slots:
    void init() { test::resetState(); }

    // Periodic every 2 s on a module that answers once and then stops
    // listening: once it has gone unchecked for the warning interval (5 s)
    // a warning mail goes out. The service is stopped (SIGTERM) 0.3 s after
    // the mail server took the connection. A server that greets 1.5 s after
    // it took it receives the whole mail, up to its final "."; one that
    // never answers gets nothing, and the event log counts the mail given
    // up. (The service ended at once: the mail was cut, and nothing told of
    // it.)
    void stopLetsTheMailBeingSentFinish_data()
    {
        QTest::addColumn<bool>("answersNever");
        QTest::addColumn<int>("mails");
        QTest::addColumn<QStringList>("told");
        QTest::newRow("server greets after 1.5 s") << false << 1 << QStringList();
        QTest::newRow("server never answers")
            << true << 0 << QStringList{QStringLiteral("Warning emails not sent: 1, left at the program's end (1 being sent).")};
    }
    void stopLetsTheMailBeingSentFinish()
    {
        QFETCH(bool, answersNever);
        QFETCH(int, mails);
        QFETCH(QStringList, told);
        test::SmtpPeer peer;
        test::SilentMailServer silent;
        if (answersNever) {
            QVERIFY(silent.listen());
        } else {
            test::SmtpPeer::Options o;
            o.greetAfter = 1.5;
            QVERIFY(peer.start(o));
        }
        const quint16 mailPort = answersNever ? silent.port() : peer.port();
        const auto taken = [&] { return answersNever ? int(silent.connections()) : peer.connectionsTaken(); };

        test::FakeModule leaving;
        const quint16 port = test::startOnCommonPort({&leaving}, {QHostAddress(test::loopback(3))}, false);
        QVERIFY(port != 0);
        leaving.script = timeAnswer;
        const QString folder = test::tempRoot() + QStringLiteral("/engine-1/program");
        const QByteArray store = test::engineStore(
            3, port, folder,
            {QStringLiteral("TimedInterval=2"), QStringLiteral("SyncWarning=True"), QStringLiteral("SyncWarnEmail=True"),
             QStringLiteral("SyncWarningInterval=5"),
             QStringLiteral("EmailOptions=engine@example.com|RLNsrvc|admin@example.com|127.0.0.1||0")});
        test::ServiceProgram engine(QStringLiteral("engine"), 1);
        engine.addConfigFile(QStringLiteral("Rallion/RallionMail.ini"),
                             QStringLiteral("[Settings]\r\nPersistentSettings=-1\r\nRemotePort=%1\r\nConnectionSecurity=2\r\n"
                                            "ConnectTimeout=600\r\n")
                                 .arg(mailPort)
                                 .toLatin1());
        QVERIFY(engine.launch(store, QByteArray(), 0, {{QStringLiteral("clientlist.txt"), clientList(3)}}));
        QVERIFY2(test::runUntil([&] { return !leaving.requests.isEmpty(); }, 30000), qPrintable(engine.trace()));
        leaving.close();

        QVERIFY2(test::runUntil([&] { return taken() == 1; }, 60000), qPrintable(engine.trace()));
        // The stop comes while the server still holds its greeting back.
        QTest::qWait(300);
        QCOMPARE(::kill(pid_t(engine.pid()), SIGTERM), 0);
        QCOMPARE(engine.waitForEnd(30000), 0);

        QCOMPARE(answersNever ? 0 : int(peer.messages().size()), mails);
        if (mails > 0) {
            QCOMPARE(peer.envelope(1), (QStringList{QStringLiteral("engine@example.com"), QStringLiteral("admin@example.com")}));
            QVERIFY(test::parseMail(peer.messages().value(0))[QStringLiteral("subject")].toString().startsWith(
                QStringLiteral("Warning from ")));
        }
        QCOMPARE(taken(), 1);
        const QString events = engine.programFile(QStringLiteral("evntfile.txt"));
        QVERIFY(!test::logLinesWith(events, QStringLiteral("Client 127.0.0.3: Unable to check time")).isEmpty());
        QCOMPARE(test::logLinesWith(events, QStringLiteral("Warning emails not sent: ")), told);
    }
};

RLN_TEST_MAIN(TestServiceMailEnd)
#include "tst_servicemailend.moc"
