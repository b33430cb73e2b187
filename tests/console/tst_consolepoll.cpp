// The main road through the console's window: three clients on 127.0.0.2 to
// 127.0.0.4, each answered by a client module on loopback; the operator
// chooses "Time&check" and "<all>" and presses "&Start"; the tree shows each
// client's icon and difference, the button reads "Start" again, and the
// event log has the start of the poll. Then one client alone.
//
// The modules here are the test's fake module (tests/support/fakemodule.h),
// which answers as a client module does ("OK-T " and its UTC time).
#include "consolefixture.h"

#include "console/clienttreewidget.h"

#include "data/localeprofile.h"
#include "engine/consoleengine.h"
#include "platform/clock.h"
#include "support/fakemodule.h"
#include "support/testmain.h"

#include <QComboBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

using namespace rln;

namespace {

QString address(int n) { return QStringLiteral("127.0.0.") + QString::number(n); }

QString readText(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readAll()) : QString();
}

struct Modules {
    QList<test::FakeModule*> modules;
    quint16 port = 0;
    explicit Modules(const QList<qint64>& offsetsMs)
    {
        QList<QHostAddress> addresses;
        for (int i = 0; i < offsetsMs.size(); ++i) {
            auto* m = new test::FakeModule;
            const qint64 offset = offsetsMs[i];
            m->script = [offset](const QByteArray& request) {
                if (request.startsWith("T+"))
                    return test::ModuleReply::answer(test::moduleTimeLine("OK-T ", offset));
                return test::ModuleReply::answer("Unknown");
            };
            modules << m;
            addresses << QHostAddress(address(2 + i));
        }
        port = test::startOnCommonPort(modules, addresses, false);
    }
    ~Modules() { qDeleteAll(modules); }
};

} // namespace

class ConsolePollTest : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        test::resetState();
        console::resetGlobals();
        platform::setUserLocaleForTest(QLocale(QStringLiteral("en_US")));
        LocaleProfile::setCurrent(LocaleProfile::fromLocale(QLocale(QStringLiteral("en_US"))));
        QFile::remove(settingsFilePath(QStringLiteral("Rallion")));
        for (const char* log : {"logfile.txt", "evntfile.txt", "EventLog.txt"})
            QFile::remove(platform::besideProgram(QString::fromLatin1(log)));
        test::writeClientList({{QStringLiteral("m2"), address(2), 1, QString()},
                               {QStringLiteral("m3"), address(3), 1, QString()},
                               {QStringLiteral("m4"), address(4), 1, QString()}});
    }
    void cleanup() { test::resetState(); }

    void timeCheckOfAllClients()
    {
        Modules m({5000, -3000, 0});
        QVERIFY(m.port != 0);
        test::ConsoleFixture f;
        COptions o = test::returningUserOptions();
        o.setTCPPort(qint16(m.port));
        o.setLoggingOn(true);
        o.setLoggingMode(1);
        o.setLoggingEvntOn(true);
        o.setLoggingSyncStartOn(true);
        o.setLoggingSyncDoneOn(true);
        frmMDIMain& w = f.open(o);
        w.resize(900, 640);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QTRY_COMPARE(w.activationCount(), 1);
        test::TraceCapture trace;

        QTest::mouseClick(w.optCntrlFuncButtons[1], Qt::LeftButton);
        QCOMPARE(w.optCntrlFuncButtons[1]->text(), QStringLiteral("Time&check"));
        QCOMPARE(data::gOptions().ControlFunction(), QStringLiteral("T"));
        w.cboClientsBox->setCurrentIndex(w.cboClientsBox->findText(QStringLiteral("<all>")));
        QCOMPARE(w.cmdManualButton->text(), QStringLiteral("&Start"));

        QTest::mouseClick(w.cmdManualButton, Qt::LeftButton);
        QCOMPARE(w.cmdManualButton->text(), QStringLiteral("Stop"));
        QTRY_COMPARE_WITH_TIMEOUT(w.cmdManualButton->text(), QStringLiteral("Start"), 10000);

        for (int i = 0; i < 3; ++i) {
            QCOMPARE(m.modules[i]->requests, QList<QByteArray>{"T+"});
            QCOMPARE(w.nodeImage(QStringLiteral("IP") + address(2 + i)), QStringLiteral("Computer_Pass"));
        }
        const QList<double> expected{5.0, -3.0, 0.0};
        for (int i = 0; i < 3; ++i) {
            const QString text = w.nodeText(QStringLiteral("valtimdf") + address(2 + i));
            bool ok = false;
            const double shown = text.toDouble(&ok);
            // The module's time text has whole seconds: the difference shown
            // lies within a second of the module's offset.
            QVERIFY2(ok && std::abs(shown - expected[i]) <= 1.05, qPrintable(text));
            QVERIFY(w.nodeText(QStringLiteral("valtimdt") + address(2 + i)) != QStringLiteral("(not timechecked)"));
            QVERIFY(w.nodeText(QStringLiteral("valcondt") + address(2 + i)) != QStringLiteral("(not contacted)"));
        }
        QVERIFY(trace.lines().contains(QStringLiteral("...Completed polling of clients.")));
        QCOMPARE(data::gOptions().ControlMode(), qint32(2));
        // The logs: the start of the poll and each client's completed check in
        // the event log, a line per client in the synchronisation log, an
        // action record per client.
        const QString events = readText(platform::besideProgram(QStringLiteral("evntfile.txt")));
        QVERIFY(events.contains(QStringLiteral("Started polling clients")));
        const QString sync = readText(platform::besideProgram(QStringLiteral("logfile.txt")));
        const QString actions = readText(platform::besideProgram(QStringLiteral("EventLog.txt")));
        for (int n = 2; n <= 4; ++n) {
            QVERIFY2(events.contains(QStringLiteral("Client ") + address(n) + QStringLiteral(": time check complete, Timecheck OK")),
                     qPrintable(events));
            QVERIFY2(sync.contains(address(n)), qPrintable(sync));
            QVERIFY2(actions.contains(QLatin1Char('"') + address(n) + QLatin1Char('"')), qPrintable(actions));
        }
        QCOMPARE(actions.count(QStringLiteral("Timecheck OK")), 3);
        // The client list now holds results the operator is asked about at exit.
        QCOMPARE(w.myClients().find(address(3))->dTimeDiffDate().serial() > 0, true);
    }

    void timeCheckOfOneClient()
    {
        Modules m({3000, 0, 0});
        QVERIFY(m.port != 0);
        test::ConsoleFixture f;
        COptions o = test::returningUserOptions();
        o.setTCPPort(qint16(m.port));
        o.setControlFunction(QStringLiteral("T"));
        frmMDIMain& w = f.open(o);
        test::TraceCapture trace;

        w.cboClientsBox->setCurrentText(address(2));
        QVERIFY(w.bCboChanged);
        w.cmdManual_Click();
        // The choice became the start client, and its node the selected one.
        QCOMPARE(data::gOptions().ClientStart(), address(2));
        QCOMPARE(w.trvClients->currentItem(), w.node(QStringLiteral("IP") + address(2)));
        QTRY_VERIFY_WITH_TIMEOUT(trace.lines().contains(QStringLiteral("---Single Client Mode (done)---")), 10000);

        QCOMPARE(m.modules[0]->requests, QList<QByteArray>{"T+"});
        QVERIFY(m.modules[1]->requests.isEmpty());
        QCOMPARE(w.nodeImage(QStringLiteral("IP") + address(2)), QStringLiteral("Computer_Pass"));
        QCOMPARE(w.nodeImage(QStringLiteral("IP") + address(3)), QStringLiteral("Computer_Open"));
        QCOMPARE(w.cmdManualButton->text(), QStringLiteral("&Start"));
    }
};

int main(int argc, char** argv) { return rln::test::runTests<ConsolePollTest, QApplication>(argc, argv); }

#include "tst_consolepoll.moc"
