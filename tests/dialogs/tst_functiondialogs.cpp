// The one-action dialogs against RLNsrvc modules on loopback: 127.0.0.2 (its
// clock 3 s ahead, setting allowed from the console), 127.0.0.3 (7.25 s
// ahead), 127.0.0.9 where nothing listens; a small scripted module on
// 127.0.0.5 for the remote command, which RLNsrvc does not run. Each dialog
// acts on its own exchange and stores what it ran as the current function.
#include "engine/enginefixture.h"

#include "data/globals.h"
#include "data/options.h"
#include "data/prompt.h"
#include "data/value.h"
#include "dialogs/functiondialogs.h"
#include "engine/lastresults.h"
#include "engine/router.h"
#include "platform/clock.h"
#include "platform/eventpump.h"
#include "platform/domainlist.h"
#include "engine/domain.h"
#include "platform/wol.h"
#include "support/fakemodule.h"
#include "support/fileutil.h"
#include "support/hostsfile.h"
#include "support/moduleprogram.h"
#include "support/recorders.h"
#include "support/testmain.h"
#include "timeproto/commandwindow.h"
#include "views/windowapplication.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <QUdpSocket>
#include <memory>

using namespace rln;

namespace {

const QByteArray kHosts = "127.0.0.2   rallion-module\n";

// A domain listing that the test changes while a wait runs; failing: the
// listing cannot be had.
class ScriptedDomain : public platform::DomainComputers {
public:
    QStringList names;
    bool failing = false;
    bool list(const QString&, QStringList& out, QString& why) override
    {
        if (failing) {
            why = QStringLiteral("no browser");
            return false;
        }
        out = names;
        return true;
    }
};

// The action log's records without their time: function, result, client,
// arguments.
QList<QStringList> actionRecords()
{
    QFile log(test::EngineFixture::actionLogPath());
    if (!log.open(QIODevice::ReadOnly))
        return {};
    QList<QStringList> records;
    for (const QByteArray& line : log.readAll().split('\n')) {
        const QString text = QString::fromLatin1(line.trimmed());
        // Each field is quoted; a quote inside one is written as "'".
        if (text.startsWith(QLatin1Char('"')) && text.endsWith(QLatin1Char('"')))
            records << text.mid(1, text.size() - 2).split(QStringLiteral("\",\"")).mid(1);
    }
    return records;
}

// A command that prints eight lines ("<what> line n"), 300 ms apart, and
// then confirms.
test::ModuleReply eightSlowLines(const QByteArray& what)
{
    QList<QByteArray> lines;
    for (int i = 1; i <= 8; ++i)
        lines << what + " line " + QByteArray::number(i) + "\r\n";
    lines << "OK-C";
    return test::ModuleReply::inPieces(lines, 300, false);
}

struct Pings {
    PingOutcome outcome = PingOutcome::NoAnswer;
    int count = 0;
};

} // namespace

class FunctionDialogsTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        test::resetState();
        // Names and addresses resolve from the test's own hosts file (the
        // modules started below inherit it): no lookup leaves the machine.
        m_hosts = std::make_unique<test::HostsFile>("127.0.0.1   localhost\n" + kHosts);
        // The dialogs' requests go once the connection's event has come; on a
        // busy machine that takes longer than the console's 300 ms, and a
        // request sent before it is lost (a shutdown went once, not twice).
        qputenv("RALLION_CONNECT_WAIT_MS", "5000");
        // Nor do the sanitized modules always answer within the console's 2 s
        // there: a time setting was failed while its answer was on its way.
        // Only a connection that is refused waits for this time-out.
        qputenv("RALLION_REPLY_TIMEOUT_MS", "10000");
        m_port = test::commonModulePort({1, 2, 3, 5, 9});
        QVERIFY(m_port != 0);
        m_modules.push_back(std::make_unique<test::ModuleProgram>(2, 3000));
        m_modules.push_back(std::make_unique<test::ModuleProgram>(3, 7250));
        for (auto& m : m_modules)
            QVERIFY(m->start(m_port, 0, QStringLiteral("127.0.0.1")));
        for (auto& m : m_modules)
            QTRY_VERIFY2_WITH_TIMEOUT(m->listening(), qPrintable(m->name() + QStringLiteral(" does not listen")), 20000);
    }
    void cleanupTestCase()
    {
        m_modules.clear();
        FunctionDialog::setPinger(nullptr);
    }

    void init()
    {
        test::resetState();
        FunctionDialog::setPinger(nullptr);
        COptions& o = data::gOptions();
        // What the main window chose before a dialog acts.
        o.setControlFunction(QStringLiteral("P"));
        o.setControlFuncArgs(QStringLiteral("-n 2"));
        o.setClientStart(QString());
        m_fixture = std::make_unique<test::EngineFixture>(m_port);
    }
    void cleanup()
    {
        timeproto::gRmtCmdWindow = nullptr;
        engine::setDomainComputers(nullptr);
        m_fixture.reset();
    }

    // ---- the time check dialog ----

    void timeFunctionsConfirmFromTheEngine_data()
    {
        QTest::addColumn<QString>("client");
        QTest::addColumn<int>("option");
        QTest::addColumn<double>("difference");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("log");
        QTest::newRow("check, module 7.25 s ahead") << "127.0.0.3" << 1 << 7.25 << "7" << "Success at ";
        QTest::newRow("set, module 3 s ahead") << "127.0.0.2" << 2 << 3.0 << "" << "Success at ";
        QTest::newRow("nothing listens") << "127.0.0.9" << 1 << 0.0 << "100" << "Failed at ";
    }
    void timeFunctionsConfirmFromTheEngine()
    {
        QFETCH(QString, client);
        QFETCH(int, option);
        QFETCH(double, difference);
        QFETCH(QString, status);
        QFETCH(QString, log);
        m_modules[0]->setAheadOfConsole(3000);
        for (const char* a : {"127.0.0.2", "127.0.0.3", "127.0.0.9"})
            m_fixture->addClient(QString::fromLatin1(a));
        data::gOptions().setClientStart(client);
        const qint32 mode = data::gOptions().ControlMode();
        frmTimeChk d;
        d.myClients = &m_fixture->engine->myClients();
        d.show();
        d.optCntrlFunc[std::size_t(option)]->click();
        // A refused connection sends nothing and fails at the reply time-out
        // (10 s here): the confirmation waits longer than that (60 x 250 ms).
        if (client == QLatin1String("127.0.0.9"))
            d.txtConfirmTime->setText(QStringLiteral("60"));
        // The option chosen is the current function; neither the mode nor the
        // argument changes.
        const QString letter = option == 1 ? QStringLiteral("T") : QStringLiteral("S");
        QCOMPARE(data::gOptions().ControlFunction(), letter);
        QElapsedTimer exchange;
        exchange.start();
        d.cmdManual->click();
        const qint64 exchangeMs = exchange.elapsed();

        QVERIFY2(d.lblLog->text().startsWith(log), qPrintable(d.lblLog->text()));
        if (!status.isEmpty())
            QCOMPARE(d.lblStatus->text(), status);
        // The difference is off by at most the time the exchange took (the
        // reply's way back) and the second the module's reply leaves out (its
        // time has whole seconds), and it is shown in whole seconds.
        QVERIFY2(std::abs(val(d.lblDiffSec->text()) - difference) <= 1.5 + double(exchangeMs) / 1000.0,
                 qPrintable(d.lblDiffSec->text() + QStringLiteral(" after %1 ms").arg(exchangeMs)));
        if (option == 2) {
            // The setting carried the milliseconds and half the reply delay:
            // the module's clock now reads the console's, off by no more than
            // the exchange's way there and back.
            const qint64 ahead = m_modules[0]->aheadOfConsoleMs(0);
            QVERIFY2(std::abs(ahead) <= exchangeMs, qPrintable(QStringLiteral("%1 ms after %2 ms").arg(ahead).arg(exchangeMs)));
        }
        QCOMPARE(data::gOptions().ControlFunction(), letter);
        QCOMPARE(data::gOptions().ControlMode(), mode);
        QCOMPARE(data::gOptions().ControlFuncArgs(), QStringLiteral("-n 2"));
        d.close();
        // Closing stores the dialog's letter, whatever it ran.
        QCOMPARE(data::gOptions().ControlFunction(), QStringLiteral("T"));
    }

    void noFunctionChosenSendsNothingAndExpires()
    {
        frmTimeChk d;
        d.myClients = &m_fixture->engine->myClients();
        d.txtConfirmTime->setText(QStringLiteral("2"));
        d.show();
        d.lblLog->setText(QStringLiteral("X"));
        d.cmdManual->click();   // the current function is the ping: nothing goes out
        QCOMPARE(d.lblLog->text(), QStringLiteral("X expired."));
        QVERIFY(engine::gLastTimeResult().sKey().isEmpty());
    }

    // ---- the ping dialog's heartbeat ----

    void heartbeatIsConfirmedByTheAnswer_data()
    {
        QTest::addColumn<QString>("client");
        QTest::addColumn<int>("keyType");
        QTest::addColumn<bool>("confirmed");
        QTest::newRow("keyed by address") << "127.0.0.2" << 0 << true;
        QTest::newRow("keyed by name") << "rallion-module" << 1 << true;
        QTest::newRow("nothing listens") << "127.0.0.9" << 0 << false;
    }
    void heartbeatIsConfirmedByTheAnswer()
    {
        QFETCH(QString, client);
        QFETCH(int, keyType);
        QFETCH(bool, confirmed);
        data::gOptions().setClientKeyType(qint16(keyType));
        m_fixture->addClient(keyType ? QStringLiteral("127.0.0.2") : client, 0, 1, client);
        data::gOptions().setClientStart(client);
        frmPing d;
        d.myClients = &m_fixture->engine->myClients();
        d.show();
        d.cmdHeartbeat->click();
        if (confirmed) {
            QVERIFY2(d.lblLog->text().startsWith(QStringLiteral("Success at ")), qPrintable(d.lblLog->text()));
            QVERIFY(d.chkHeart->isChecked());
        } else {
            QCOMPARE(d.lblLog->text(), QStringLiteral(" expired."));
        }
        // The heartbeat of one client is the current function now; its
        // argument stays.
        QCOMPARE(data::gOptions().ControlFunction(), QStringLiteral("H"));
        QCOMPARE(data::gOptions().ControlMode(), 1);
        QCOMPARE(data::gOptions().ControlFuncArgs(), QStringLiteral("-n 2"));
    }

    // A keystroke in the combo is no change of client; a finished entry is.
    void onlyAFinishedEntryChecksTheClient()
    {
        Pings pings;
        FunctionDialog::setPinger([&](const QString&, CaptionControl&, CaptionControl&) {
            ++pings.count;
            return pings.outcome;
        });
        frmPing d;
        d.show();
        const int atLoad = pings.count;
        QTest::keyClicks(d.cboClients->lineEdit(), QStringLiteral("pc"));
        QCOMPARE(pings.count, atLoad);
        QTest::keyClick(d.cboClients->lineEdit(), Qt::Key_Return);
        QTRY_COMPARE(pings.count, atLoad + 1);
        QCOMPARE(d.windowTitle(), QStringLiteral("Heartbeat - pc"));
    }

    // The dialog's action clicked as a client is typed into the combo: its
    // press takes the focus from the box, which finishes the entry, or it
    // comes while the check that Return asked for runs. The entered client
    // is checked and the action runs on it once, its result line standing.
    void anActionClickedAsAnEntryIsCheckedRunsOnIt_data()
    {
        QTest::addColumn<QString>("dialog");
        QTest::addColumn<QString>("client");
        QTest::addColumn<bool>("pressTakesTheFocus");
        QTest::newRow("Start, its press taking the focus") << "frmTimeChk" << "127.0.0.3" << true;
        QTest::newRow("Start, clicked as Return's check runs") << "frmTimeChk" << "127.0.0.3" << false;
        QTest::newRow("Heartbeat, its press taking the focus") << "frmPing" << "127.0.0.2" << true;
    }
    void anActionClickedAsAnEntryIsCheckedRunsOnIt()
    {
        QFETCH(QString, dialog);
        QFETCH(QString, client);
        QFETCH(bool, pressTakesTheFocus);
        QStringList pinged;
        FunctionDialog::setPinger([&](const QString& target, CaptionControl& status, CaptionControl&) {
            pinged << target;
            status.setCaption(QStringLiteral("OK Trip time: 1 msec"));
            return PingOutcome::Answered;
        });
        m_fixture->addClient(client);
        COptions& o = data::gOptions();
        o.setControlFunction(QStringLiteral("T"));
        o.setClientStart(QStringLiteral("127.0.0.9"));
        std::unique_ptr<FunctionDialog> d(newFunctionDialog(dialog));
        d->myClients = &m_fixture->engine->myClients();
        auto* time = qobject_cast<frmTimeChk*>(d.get());
        auto* ping = qobject_cast<frmPing*>(d.get());
        QPushButton* action = time ? time->cmdManual : ping->cmdHeartbeat;
        int clicks = 0;
        connect(action, &QPushButton::clicked, [&] { ++clicks; });
        d->show();
        d->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(d.get()));
        QTRY_VERIFY(!pinged.isEmpty());   // the check of the client the dialog opened on
        pinged.clear();
        QLineEdit* box = d->cboClients->lineEdit();
        box->setFocus();
        box->selectAll();
        QTest::keyClicks(box, client);
        const QPoint middle = action->rect().center();
        if (pressTakesTheFocus) {
            // The release comes while the press is still being handled, as a
            // window system's does when that handling takes a while.
            QTimer::singleShot(0, action, [&] { QTest::mouseRelease(action, Qt::LeftButton, {}, middle); });
            QTest::mousePress(action, Qt::LeftButton, {}, middle);
        } else {
            QTimer::singleShot(0, action, [&] { QTest::mouseClick(action, Qt::LeftButton, {}, middle); });
            QTest::keyClick(box, Qt::Key_Return);
        }
        QTRY_VERIFY2_WITH_TIMEOUT(d->lblLog->text().startsWith(QStringLiteral("Success at ")),
                                  qPrintable(QStringLiteral("the result line reads \"%1\" after %2 click(s), the button %3")
                                                 .arg(d->lblLog->text())
                                                 .arg(clicks)
                                                 .arg(action->isDown() ? QStringLiteral("left down") : QStringLiteral("up"))),
                                  15000);
        QCOMPARE(clicks, 1);
        QVERIFY(!action->isDown());
        QCOMPARE(pinged, QStringList{client});
        QCOMPARE(d->lamp(), FunctionDialog::Lamp::Answered);
        if (time) {
            QVERIFY2(std::abs(val(time->lblDiffSec->text()) - 7.25) <= 2.0, qPrintable(time->lblDiffSec->text()));
            QCOMPARE(m_fixture->actions(), QStringList{QStringLiteral("Timecheck OK ") + client});
        } else {
            QVERIFY(ping->chkHeart->isChecked());
        }
    }

    // ---- the remote command dialog ----

    void remoteCommandGoesAsItStandsAndShowsItsOutput()
    {
        test::FakeModule module;
        QVERIFY(module.listenTcp(QHostAddress(QStringLiteral("127.0.0.5")), m_port));
        module.script = [](const QByteArray&) {
            return test::ModuleReply::inPieces({"first line\r\n", "second", "OK-C"}, 20, false);
        };
        m_fixture->addClient(QStringLiteral("127.0.0.5"));
        data::gOptions().setClientStart(QStringLiteral("127.0.0.5"));
        frmRmtCmd d;
        d.myClients = &m_fixture->engine->myClients();
        timeproto::gRmtCmdWindow = [&d]() -> CommandOutputWindow* { return &d; };
        d.show();
        const QString command = QStringLiteral("echo $(id); rm -rf /tmp/x | \"q\"");
        d.txtCommand->setText(command);
        d.cmdSend->click();
        // The pieces arrive as one reply, in their order, nothing between them.
        QTRY_VERIFY2(d.txtOut->toPlainText().startsWith(QStringLiteral("first line\nsecond")),
                     qPrintable(d.txtOut->toPlainText()));
        QCOMPARE(module.requests, QList<QByteArray>{"C+" + command.toLatin1()});
        // The command sent is the current function's argument, for one client.
        QCOMPARE(data::gOptions().ControlFunction(), QStringLiteral("C"));
        QCOMPARE(data::gOptions().ControlMode(), 1);
        QCOMPARE(data::gOptions().ControlFuncArgs(), command);
    }

    // A command counts as run only when the module confirms it ("OK-C");
    // anything else is a failure, in the action log and in the dialog: our
    // own module answers "Unknown" (it runs no commands); a module may
    // refuse, or end without confirming.
    void commandSucceedsOnlyWhenTheModuleConfirmsIt_data()
    {
        QTest::addColumn<QString>("client");
        QTest::addColumn<QByteArray>("reply"); // for the scripted module on 127.0.0.5
        QTest::addColumn<bool>("success");
        QTest::addColumn<QString>("why");
        QTest::newRow("confirmed") << "127.0.0.5" << QByteArray("hello\r\nOK-C") << true << "";
        QTest::newRow("RLNsrvc answers Unknown")
            << "127.0.0.2" << QByteArray() << false << "\"Unknown\": it runs no commands";
        QTest::newRow("refused") << "127.0.0.5" << QByteArray("Refused") << false << "the module refused the command";
        QTest::newRow("output without confirmation")
            << "127.0.0.5" << QByteArray("hello\r\n") << false << "the module did not confirm the command";
    }
    void commandSucceedsOnlyWhenTheModuleConfirmsIt()
    {
        QFETCH(QString, client);
        QFETCH(QByteArray, reply);
        QFETCH(bool, success);
        QFETCH(QString, why);
        test::FakeModule module;
        if (!reply.isEmpty()) {
            QVERIFY(module.listenTcp(QHostAddress(client), m_port));
            module.script = [reply](const QByteArray&) { return test::ModuleReply::answer(reply); };
        }
        m_fixture->addClient(client);
        data::gOptions().setClientStart(client);
        test::TraceCapture trace;
        frmRmtCmd d;
        d.myClients = &m_fixture->engine->myClients();
        timeproto::gRmtCmdWindow = [&d]() -> CommandOutputWindow* { return &d; };
        d.show();
        d.txtCommand->setText(QStringLiteral("echo hello"));
        d.cmdSend->click();
        QTRY_VERIFY_WITH_TIMEOUT(!m_fixture->actions().isEmpty(), 15000);
        // A failure shows how the exchange went, on both sides.
        const auto log = [&] {
            QString text = d.lblLog->text() + QStringLiteral("\n--- console trace:\n") + trace.text().right(4000);
            if (client == test::loopback(2))
                text += QStringLiteral("\n--- module trace:\n") + m_modules.front()->trace().right(4000);
            return text;
        };
        if (success) {
            QCOMPARE(m_fixture->actions(), QStringList{QStringLiteral("OK ") + client});
            QVERIFY2(d.lblLog->text().startsWith(QStringLiteral("Success at ")), qPrintable(log()));
            return;
        }
        QCOMPARE(m_fixture->actions(), QStringList{QStringLiteral("Failed ") + client});
        QVERIFY2(d.lblLog->text().startsWith(QStringLiteral("Failed at ")), qPrintable(log()));
        QVERIFY2(d.lblLog->text().endsWith(why), qPrintable(d.lblLog->text()));
        QCOMPARE(m_fixture->view.image(client), QStringLiteral("Computer_Fail"));
    }

    // A Send whose exchange ends without a word from the module shows its
    // failure on the result line, as a refusal does: "<all>" is taken as a
    // client's name and reaches no one, as a client where nothing listens;
    // a module that takes the request and keeps silent runs out of time.
    void aSendWithoutAnAnswerShowsItsFailure_data()
    {
        QTest::addColumn<QString>("client");
        QTest::addColumn<bool>("silentModule");   // on 127.0.0.5
        QTest::addColumn<QString>("why");
        QTest::newRow("<all>") << "<all>" << false << "no connection with the client";
        QTest::newRow("nothing listens") << "127.0.0.9" << false << "no connection with the client";
        QTest::newRow("the module keeps silent") << "127.0.0.5" << true << "no answer from the module in time";
    }
    void aSendWithoutAnAnswerShowsItsFailure()
    {
        QFETCH(QString, client);
        QFETCH(bool, silentModule);
        QFETCH(QString, why);
        test::FakeModule module;
        if (silentModule) {
            QVERIFY(module.listenTcp(QHostAddress(client), m_port));
            module.script = [](const QByteArray&) { return test::ModuleReply::silent(); };
        }
        m_fixture->addClient(QStringLiteral("127.0.0.2"));
        if (client != QLatin1String("<all>"))
            m_fixture->addClient(client);
        data::gOptions().setClientStart(client);
        frmRmtCmd d;
        d.myClients = &m_fixture->engine->myClients();
        timeproto::gRmtCmdWindow = [&d]() -> CommandOutputWindow* { return &d; };
        d.show();
        QVERIFY(QTest::qWaitForWindowExposed(&d));
        QCOMPARE(d.cboClients->currentText(), client);
        d.txtCommand->setText(QStringLiteral("uptime"));
        QTest::mouseClick(d.cmdSend, Qt::LeftButton);
        // (The reply time is 10 s here.)
        QTRY_VERIFY2_WITH_TIMEOUT(d.lblLog->text().startsWith(QStringLiteral("Failed at ")), qPrintable(d.lblLog->text()),
                                  30000);
        QVERIFY2(d.lblLog->text().endsWith(QStringLiteral(": ") + why), qPrintable(d.lblLog->text()));
        QVERIFY(d.lblLog->isVisible());
        QCOMPARE(d.txtOut->toPlainText(), QString());
        QCOMPARE(m_fixture->actions(), QStringList{QStringLiteral("Failed ") + client});
        if (silentModule)
            QCOMPARE(module.requests, QList<QByteArray>{"C+uptime"});
    }

    // A remote command sent from the control panel (the options' function and
    // argument, the Start button) and the same command sent from the Remote
    // Command dialog (its own exchange; the options name another function and
    // argument) are handled alike: by what the exchange sent. The output shows
    // without the module's closing "OK-C", a file transfer writes its file,
    // and the action log names the command sent. The scripted module on
    // 127.0.0.5 runs commands; RLNsrvc on 127.0.0.2 answers "Unknown".
    void commandIsHandledByWhatItsExchangeSent_data()
    {
        QTest::addColumn<bool>("fromDialog");
        QTest::addColumn<QString>("client");
        QTest::addColumn<QString>("command");
        // Scripted module: the reply pieces for each request it takes.
        QTest::addColumn<QList<QByteArray>>("requests");
        QTest::addColumn<QList<QList<QByteArray>>>("replies");
        QTest::addColumn<QString>("output");
        QTest::addColumn<QByteArray>("file");   // empty: no file is written
        QTest::addColumn<QString>("result");
        using Pieces = QList<QList<QByteArray>>;
        const QString uptime = QStringLiteral("uptime -p");
        const QString getfile = QStringLiteral("rln_getfile /etc/hostname hostname.txt");
        for (const bool dialog : {false, true}) {
            const char* from = dialog ? "dialog" : "panel";
            QTest::addRow("%s, plain command", from)
                << dialog << "127.0.0.5" << uptime << QList<QByteArray>{"C+uptime -p"}
                << Pieces{{"up 3 hours\r\n", "OK-C done\r\n"}} << "up 3 hours" << QByteArray() << "OK";
            QTest::addRow("%s, getfile", from)
                << dialog << "127.0.0.5" << getfile
                << QList<QByteArray>{"C+rln_getfile /etc/hostname hostname.txt", "C+rln_getfile.1", "C+rln_getfile.2"}
                << Pieces{{"rallion-"}, {"module\n"}, {"OK-C"}} << "rallion-module" << QByteArray("rallion-module\n")
                << "OK";
            QTest::addRow("%s, refused", from)
                << dialog << "127.0.0.5" << uptime << QList<QByteArray>{"C+uptime -p"} << Pieces{{"Refused"}} << ""
                << QByteArray() << "Failed";
            QTest::addRow("%s, plain command, RLNsrvc", from)
                << dialog << "127.0.0.2" << uptime << QList<QByteArray>{} << Pieces{} << "" << QByteArray() << "Failed";
            QTest::addRow("%s, getfile, RLNsrvc", from)
                << dialog << "127.0.0.2" << getfile << QList<QByteArray>{} << Pieces{} << "" << QByteArray() << "Failed";
        }
    }
    void commandIsHandledByWhatItsExchangeSent()
    {
        QFETCH(bool, fromDialog);
        QFETCH(QString, client);
        QFETCH(QString, command);
        QFETCH(QList<QByteArray>, requests);
        QFETCH(QList<QList<QByteArray>>, replies);
        QFETCH(QString, output);
        QFETCH(QByteArray, file);
        QFETCH(QString, result);
        test::FakeModule module;
        if (!requests.isEmpty()) {
            QVERIFY(module.listenTcp(QHostAddress(client), m_port));
            module.script = [requests, replies](const QByteArray& request) {
                const qsizetype i = requests.indexOf(request);
                return i < 0 ? test::ModuleReply::answer("Unknown") : test::ModuleReply::inPieces(replies.at(i), 20, false);
            };
        }
        const QString target = platform::programFolder() + QStringLiteral("/hostname.txt");
        QFile::remove(target);
        m_fixture->addClient(client);
        data::gOptions().setClientStart(client);
        // The remote-command window takes the output, wherever the command came from.
        frmRmtCmd d;
        d.myClients = &m_fixture->engine->myClients();
        timeproto::gRmtCmdWindow = [&d]() -> CommandOutputWindow* { return &d; };
        d.show();
        if (fromDialog) {
            d.txtCommand->setText(command);
            d.cmdSend->click();
        } else {
            // The control panel: the function and its argument are the options'.
            data::gOptions().setControlFunction(QStringLiteral("C"));
            data::gOptions().setControlFuncArgs(command);
            m_fixture->view.cboClients().setText(client);
            m_fixture->engine->cmdManual_Click();
        }
        QTRY_VERIFY_WITH_TIMEOUT(!m_fixture->actions().isEmpty(), 15000);
        QTRY_VERIFY_WITH_TIMEOUT(!m_fixture->engine->exchanges().current(), 15000);

        if (!requests.isEmpty())
            QCOMPARE(module.requests, requests);
        QCOMPARE(d.txtOut->toPlainText().trimmed(), output);
        if (file.isEmpty()) {
            QVERIFY(!QFile::exists(target));
        } else {
            QFile written(target);
            QVERIFY(written.open(QIODevice::ReadOnly));
            QCOMPARE(written.readAll(), file);
        }
        // One action record: the function, the result, the client and the
        // command that was sent.
        QCOMPARE(actionRecords(), QList<QStringList>{(QStringList{QStringLiteral("Run"), result, client, command})});
        // Either way the command is the current function's argument.
        QCOMPARE(data::gOptions().ControlFunction(), QStringLiteral("C"));
        QCOMPARE(data::gOptions().ControlFuncArgs(), command);
        QFile::remove(target);
    }

    // The current function is what the operator did last: the options name
    // another function and its argument, the Remote Command dialog sends a
    // command and closes, and Start then sends that command.
    void startSendsTheCommandTheDialogSentLast()
    {
        test::FakeModule module;
        QVERIFY(module.listenTcp(QHostAddress(QStringLiteral("127.0.0.5")), m_port));
        module.script = [](const QByteArray&) { return test::ModuleReply::answer("done\r\nOK-C"); };
        m_fixture->addClient(QStringLiteral("127.0.0.5"));
        data::gOptions().setClientStart(QStringLiteral("127.0.0.5"));
        data::gOptions().setControlFuncArgs(QStringLiteral("Pings clients"));
        {
            frmRmtCmd d;
            d.myClients = &m_fixture->engine->myClients();
            timeproto::gRmtCmdWindow = [&d]() -> CommandOutputWindow* { return &d; };
            d.show();
            d.txtCommand->setText(QStringLiteral("hello"));
            d.cmdSend->click();
            QTRY_COMPARE_WITH_TIMEOUT(m_fixture->actions().size(), 1, 15000);
            d.close();
        }
        timeproto::gRmtCmdWindow = nullptr;
        QCOMPARE(data::gOptions().ControlFunction(), QStringLiteral("C"));
        QCOMPARE(data::gOptions().ControlFuncArgs(), QStringLiteral("hello"));
        m_fixture->view.cboClients().setText(QStringLiteral("127.0.0.5"));
        m_fixture->engine->cmdManual_Click();
        QTRY_COMPARE_WITH_TIMEOUT(module.requests.size(), 2, 15000);
        QCOMPARE(module.requests, (QList<QByteArray>{"C+hello", "C+hello"}));
    }

    // ---- a dialog's exchange and a timed run's ----

    // One transport holds one exchange. A periodic remote command prints
    // eight lines, slowly; the Remote Command dialog sends during it: the
    // run's exchange ends there with its failed line and the reason, and the
    // dialog's goes and shows its own output and result only.
    void aSendDuringARunStopsTheRunsExchangeWithItsLine()
    {
        test::FakeModule module;
        QVERIFY(module.listenTcp(QHostAddress(QStringLiteral("127.0.0.5")), m_port));
        module.script = [](const QByteArray& request) {
            return request == "C+hello" ? test::ModuleReply::answer("hello\r\nOK-C") : eightSlowLines("run");
        };
        COptions& o = data::gOptions();
        o.setControlFunction(QStringLiteral("C"));
        o.setControlFuncArgs(QStringLiteral("eight lines"));
        frmRmtCmd d;
        showCommandWindowOn(QStringLiteral("127.0.0.5"), d);
        engine::run_due(*m_fixture->engine, QStringLiteral("Periodic"));
        // The run's reply is coming: its second line is in.
        QTRY_VERIFY_WITH_TIMEOUT(m_fixture->engine->exchanges().gathered().contains("run line 2"), 15000);
        d.txtCommand->setText(QStringLiteral("hello"));
        d.cmdSend->click();

        QTRY_COMPARE_WITH_TIMEOUT(actionRecords().size(), 2, 15000);
        QTRY_VERIFY_WITH_TIMEOUT(!m_fixture->engine->exchanges().current(), 15000);
        QCOMPARE(actionRecords(), (QList<QStringList>{{QStringLiteral("Run"), QStringLiteral("Failed"),
                                                       QStringLiteral("127.0.0.5"), QStringLiteral("eight lines")},
                                                      {QStringLiteral("Run"), QStringLiteral("OK"),
                                                       QStringLiteral("127.0.0.5"), QStringLiteral("hello")}}));
        const QString events = QString::fromLatin1(test::readBytes(data::gOptions().LoggingEvntFileName()));
        QVERIFY2(events.contains(QStringLiteral(
                     "Client 127.0.0.5: stopped before it ended: the Remote Command dialog's Send took over")),
                 qPrintable(events));
        QCOMPARE(module.requests, (QList<QByteArray>{"C+eight lines", "C+hello"}));
        QCOMPARE(d.txtOut->toPlainText().trimmed(), QStringLiteral("hello"));
        QVERIFY2(d.lblLog->text().startsWith(QStringLiteral("Success at ")), qPrintable(d.lblLog->text()));
    }

    // A run that comes due while the dialog's command still runs stops that
    // exchange, as it stops a run's: the Send's client gets its failed line,
    // the dialog says why, and the run's output that follows shows as the
    // run's, not as the Send's.
    void aRunDuringASendStopsItAndTheDialogSaysSo()
    {
        test::FakeModule module;
        QVERIFY(module.listenTcp(QHostAddress(QStringLiteral("127.0.0.5")), m_port));
        int taken = 0;
        module.script = [&taken](const QByteArray&) {
            return ++taken > 1 ? test::ModuleReply::answer("run output\r\nOK-C") : eightSlowLines("send");
        };
        frmRmtCmd d;
        showCommandWindowOn(QStringLiteral("127.0.0.5"), d);
        d.txtCommand->setText(QStringLiteral("slow"));
        d.cmdSend->click();
        QTRY_VERIFY_WITH_TIMEOUT(m_fixture->engine->exchanges().gathered().contains("send line 2"), 15000);
        // The Send made its command the current function: the run sends it.
        engine::run_due(*m_fixture->engine, QStringLiteral("Periodic"));

        QTRY_COMPARE_WITH_TIMEOUT(actionRecords().size(), 2, 15000);
        QTRY_VERIFY_WITH_TIMEOUT(!m_fixture->engine->exchanges().current(), 15000);
        const QStringList slow{QStringLiteral("Run"), QString(), QStringLiteral("127.0.0.5"), QStringLiteral("slow")};
        QStringList failed = slow, done = slow;
        failed[1] = QStringLiteral("Failed");
        done[1] = QStringLiteral("OK");
        QCOMPARE(actionRecords(), (QList<QStringList>{failed, done}));
        const QString why = QStringLiteral("stopped before it ended: the next Periodic run took over");
        QVERIFY2(d.statusPanel->text().startsWith(QStringLiteral("Last Send: Failed at ")), qPrintable(d.statusPanel->text()));
        QVERIFY2(d.statusPanel->text().endsWith(why), qPrintable(d.statusPanel->text()));
        auto* results = qobject_cast<QGroupBox*>(d.txtOut->parentWidget());
        QVERIFY(results);
        QCOMPARE(results->title(), QStringLiteral("Results of the run on 127.0.0.5"));
        QCOMPARE(d.txtOut->toPlainText().trimmed(), QStringLiteral("run output"));
    }

    // The Time Check dialog's Start while the run's time check of the same
    // client waits for its answer: the run's exchange ends with its failed
    // line, and the dialog shows its own result, not that failure.
    void aStartDuringARunsTimeCheckShowsItsOwnResult()
    {
        test::FakeModule module;
        QVERIFY(module.listenTcp(QHostAddress(QStringLiteral("127.0.0.5")), m_port));
        module.script = [](const QByteArray&) { return test::ModuleReply::answer(test::moduleTimeLine("OK-T ", 0), 1500); };
        m_fixture->addClient(QStringLiteral("127.0.0.5"));
        COptions& o = data::gOptions();
        o.setClientStart(QStringLiteral("127.0.0.5"));
        o.setControlFunction(QStringLiteral("T"));
        m_fixture->view.cboClients().setText(QStringLiteral("127.0.0.5"));
        frmTimeChk d;
        d.myClients = &m_fixture->engine->myClients();
        d.show();
        m_fixture->engine->cmdManual_Click();
        QTRY_COMPARE_WITH_TIMEOUT(module.requests.size(), 1, 15000);
        d.cmdManual->click();   // returns once its wait has ended
        QVERIFY2(d.lblLog->text().startsWith(QStringLiteral("Success at ")), qPrintable(d.lblLog->text()));
        QVERIFY(d.lblStatus->text() != QStringLiteral("100"));
        QCOMPARE(module.requests.size(), 2);
        // The run's check failed there; the dialog's is the one that answered.
        QCOMPARE(m_fixture->actions(), (QStringList{QStringLiteral("Failed 127.0.0.5"), QStringLiteral("Timecheck OK 127.0.0.5")}));
    }

    // ---- the frame's status bar ----

    // The status bar's date and time panels show the clock's date and its
    // time without the seconds, as the locale writes them, and follow the
    // clock when it is set.
    void statusBarShowsTheClocksDateAndTime_data()
    {
        QTest::addColumn<QString>("dialog");
        for (const QString& name : functionDialogNames())
            QTest::newRow(qPrintable(name)) << name;
    }
    void statusBarShowsTheClocksDateAndTime()
    {
        QFETCH(QString, dialog);
        QVERIFY(test::freezeLocalTime(QDateTime(QDate(2031, 7, 4), QTime(15, 42, 10))));
        FunctionDialog::setPinger([](const QString&, CaptionControl&, CaptionControl&) { return PingOutcome::Answered; });
        std::unique_ptr<FunctionDialog> d(newFunctionDialog(dialog));
        d->myClients = &m_fixture->engine->myClients();
        d->show();
        QVERIFY(QTest::qWaitForWindowExposed(d.get()));
        QCOMPARE(d->pnlStatus->toolTip(), QStringLiteral("Shows current status and instructions."));
        for (QLabel* panel : {d->statusPanel, d->datePanel, d->timePanel}) {
            QCOMPARE(panel->parentWidget(), d->pnlStatus);
            QVERIFY(panel->isVisible());
        }
        QTRY_COMPARE(d->datePanel->text(), QStringLiteral("7/4/2031"));
        QTRY_COMPARE(d->timePanel->text(), QStringLiteral("3:42 PM"));

        QVERIFY(platform::clock::setUtc(QDateTime(QDate(2032, 1, 31), QTime(9, 5, 0)).toUTC()));
        QTRY_COMPARE(d->datePanel->text(), QStringLiteral("1/31/2032"));
        QTRY_COMPARE(d->timePanel->text(), QStringLiteral("9:05 AM"));
    }

    // ---- the shutdown dialog ----

    void shutdownSendsTwiceAndConfirmsOnlyAGoingDown_data()
    {
        QTest::addColumn<int>("ping");
        QTest::addColumn<bool>("downHeartbeat");
        QTest::addColumn<QString>("log");
        QTest::addColumn<bool>("pingTicked");
        QTest::newRow("ping falls silent") << int(PingOutcome::NoAnswer) << false << "Shutdown Success at " << true;
        QTest::newRow("down heartbeat") << int(PingOutcome::Answered) << true << "Shutdown Success at " << false;
        QTest::newRow("still answering") << int(PingOutcome::Answered) << false << "expired." << false;
        QTest::newRow("ping cannot run") << int(PingOutcome::NotRun) << false << "expired." << false;
    }
    void shutdownSendsTwiceAndConfirmsOnlyAGoingDown()
    {
        QFETCH(int, ping);
        QFETCH(bool, downHeartbeat);
        QFETCH(QString, log);
        QFETCH(bool, pingTicked);
        test::FakeModule module;
        QVERIFY(module.listenTcp(QHostAddress(QStringLiteral("127.0.0.5")), m_port));
        module.script = [](const QByteArray&) { return test::ModuleReply::answer("OK-C"); };
        m_fixture->addClient(QStringLiteral("127.0.0.5"));
        data::gOptions().setClientStart(QStringLiteral("127.0.0.5"));
        FunctionDialog::setPinger([&](const QString&, CaptionControl&, CaptionControl&) { return PingOutcome(ping); });
        frmShutdown d;
        d.myClients = &m_fixture->engine->myClients();
        d.show();
        d.chkExit[1]->setChecked(true);
        d.chkExit[4]->setChecked(true);
        d.txtConfirmTime->setText(QStringLiteral("3"));
        if (downHeartbeat)
            QTimer::singleShot(2600, &d, [] { engine::gLastDownHeartbeat().setsIPAddr(QStringLiteral("127.0.0.5")); });
        d.cmdSend->click();
        QVERIFY2(d.lblLog->text().startsWith(log), qPrintable(d.lblLog->text()));
        QCOMPARE(d.chkPing->isChecked(), pingTicked);
        QCOMPARE(d.chkHeart->isChecked(), downHeartbeat);
        // The fake module reads the second request on this loop: on a busy
        // machine that may come after the dialog's own end.
        QTRY_COMPARE_WITH_TIMEOUT(module.requests,
                                  (QList<QByteArray>{"C+Windows Shutdown (forced)", "C+Windows Shutdown (forced)"}), 15000);
        // Sent as a remote command of one client; the argument stays until
        // the window closes, which stores the shutdown and its argument.
        QCOMPARE(data::gOptions().ControlFunction(), QStringLiteral("C"));
        QCOMPARE(data::gOptions().ControlMode(), 1);
        QCOMPARE(data::gOptions().ControlFuncArgs(), QStringLiteral("-n 2"));
        d.close();
        QCOMPARE(data::gOptions().ControlFunction(), QStringLiteral("D"));
        QCOMPARE(data::gOptions().ControlFuncArgs(), QStringLiteral("Windows Shutdown (forced)"));
    }

    // Choosing another client during the wait for going down ends the wait
    // at its next cycle: the result line and the progress are emptied.
    void shutdownWaitEndsOnAChangeOfClient()
    {
        test::FakeModule module;
        QVERIFY(module.listenTcp(QHostAddress(QStringLiteral("127.0.0.5")), m_port));
        module.script = [](const QByteArray&) { return test::ModuleReply::answer("OK-C"); };
        m_fixture->addClient(QStringLiteral("127.0.0.5"));
        data::gOptions().setClientStart(QStringLiteral("127.0.0.5"));
        QStringList pinged;
        FunctionDialog::setPinger([&](const QString& target, CaptionControl&, CaptionControl&) {
            pinged << target;
            return PingOutcome::Answered;
        });
        frmShutdown d;
        d.myClients = &m_fixture->engine->myClients();
        d.show();
        d.chkExit[1]->setChecked(true);
        d.txtConfirmTime->setText(QStringLiteral("30"));
        bool changed = false;
        // Once the wait has counted a cycle, another client is entered.
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, &d, [&] {
            if (changed || !d.lblLog->text().endsWith(QStringLiteral(" secs")))
                return;
            changed = true;
            d.cboClients->setEditText(QStringLiteral("127.0.0.6"));
            QTest::keyClick(d.cboClients->lineEdit(), Qt::Key_Return);
        });
        poll.start(50);
        QElapsedTimer clock;
        clock.start();
        d.cmdSend->click(); // returns once its wait has ended
        QVERIFY(changed);
        QVERIFY2(clock.elapsed() < 25000, qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(d.lblLog->text(), QString());
        QCOMPARE(d.ProgressBar1->value(), 0);
        QVERIFY(pinged.contains(QStringLiteral("127.0.0.6")));
        QCOMPARE(d.windowTitle(), QStringLiteral("Shutdown - 127.0.0.6"));
    }

    void shutdownOptionTexts()
    {
        frmShutdown d;
        const QList<QRadioButton*> options = d.findChildren<QRadioButton*>();
        QCOMPARE(options.size(), 1);
        QCOMPARE(options.first()->text(), QStringLiteral("Remote Windows Shutdown"));
        QCOMPARE(d.chkExit[0]->toolTip(), QStringLiteral("Logoff from windows and log on as a different user. (0)"));
        QCOMPARE(d.chkExit[1]->toolTip(), QStringLiteral("Shut down the computer. (1)"));
        QCOMPARE(d.chkExit[2]->toolTip(), QStringLiteral("Restart the computer. (2)"));
        QCOMPARE(d.chkExit[4]->toolTip(), QStringLiteral("Force an exit in all opened programs (4)"));
    }

    // The module's words about the shutdown are the dialog's business: no
    // output window opens for them.
    void shutdownRepliesOpenNoOutputWindow()
    {
        test::FakeModule module;
        QVERIFY(module.listenTcp(QHostAddress(QStringLiteral("127.0.0.5")), m_port));
        module.script = [](const QByteArray&) { return test::ModuleReply::answer("Shutting down in 5 s\r\nOK-C"); };
        m_fixture->addClient(QStringLiteral("127.0.0.5"));
        data::gOptions().setClientStart(QStringLiteral("127.0.0.5"));
        FunctionDialog::setPinger([](const QString&, CaptionControl&, CaptionControl&) { return PingOutcome::Answered; });
        int windowsAsked = 0;
        timeproto::gRmtCmdWindow = [&windowsAsked]() -> CommandOutputWindow* {
            ++windowsAsked;
            return nullptr;
        };
        frmShutdown d;
        d.myClients = &m_fixture->engine->myClients();
        d.show();
        d.chkConfirmation->setChecked(false);
        d.cmdSend->click();
        QTRY_COMPARE_WITH_TIMEOUT(module.requests.size(), 2, 20000);
        // Both replies are in once the engine's exchange has ended.
        QTRY_VERIFY_WITH_TIMEOUT(!m_fixture->engine->exchanges().current(), 20000);
        QCOMPARE(windowsAsked, 0);
        // Each request is logged with the argument it carried, not the options' one.
        const QStringList shutdown{QStringLiteral("Run"), QStringLiteral("OK"), QStringLiteral("127.0.0.5"),
                                   QStringLiteral("Windows")};
        QTRY_COMPARE_WITH_TIMEOUT(actionRecords(), (QList<QStringList>{shutdown, shutdown}), 20000);

        // The operator's own remote command still shows its output.
        frmRmtCmd command;
        command.myClients = &m_fixture->engine->myClients();
        command.show();
        command.txtCommand->setText(QStringLiteral("uptime"));
        command.cmdSend->click();
        // Asked for its output and again for the command's end.
        QTRY_VERIFY_WITH_TIMEOUT(windowsAsked >= 1, 20000);
    }

    // "<all>" names no computer: a dialog opened on it, or its Check, pings
    // nothing and lights no lamp.
    void aDialogOnAllClientsPingsNothing_data()
    {
        QTest::addColumn<QString>("dialog");
        QTest::addColumn<bool>("passed");
        QTest::newRow("time check, passed") << "frmTimeChk" << true;
        QTest::newRow("time check, last client") << "frmTimeChk" << false;
        QTest::newRow("ping, passed") << "frmPing" << true;
        QTest::newRow("ping, last client") << "frmPing" << false;
        QTest::newRow("remote command") << "frmRmtCmd" << true;
        QTest::newRow("shutdown") << "frmShutdown" << true;
    }
    void aDialogOnAllClientsPingsNothing()
    {
        QFETCH(QString, dialog);
        QFETCH(bool, passed);
        QStringList pinged;
        FunctionDialog::setPinger([&pinged](const QString& target, CaptionControl& status, CaptionControl&) {
            pinged << target;
            status.setCaption(QStringLiteral("X"));
            return PingOutcome::NoAnswer;
        });
        m_fixture->addClient(QStringLiteral("127.0.0.2"));
        data::gOptions().setClientStart(passed ? QStringLiteral("127.0.0.2") : QStringLiteral("<all>"));
        std::unique_ptr<FunctionDialog> d(newFunctionDialog(dialog));
        QVERIFY(d);
        d->myClients = &m_fixture->engine->myClients();
        if (passed)
            d->sPassedClient = QStringLiteral("<all>");
        d->show();
        QCOMPARE(d->clientText(), QStringLiteral("<all>"));
        d->cmdCheck->click();
        QVERIFY2(!pinged.contains(QStringLiteral("<all>")), qPrintable(pinged.join(QLatin1Char(','))));
        QVERIFY(d->lblUpDown->isHidden());
        QCOMPARE(d->lblLog->text(), QString());

        // A computer chosen afterwards is pinged as before.
        d->cboClients->setEditText(QStringLiteral("127.0.0.2"));
        d->cmdCheck->click();
        QCOMPARE(pinged.last(), QStringLiteral("127.0.0.2"));
        QVERIFY(!d->lblUpDown->isHidden());
    }

    // ---- the Wake-on-LAN dialog ----

    void wakeOnLanSendsTwoMagicPackets()
    {
        QUdpSocket catcher;
        QVERIFY(catcher.bind(QHostAddress(QStringLiteral("127.0.0.1")), 0));
        m_fixture->engine->wolSender().control().setPort(catcher.localPort());
        frmWOL d;
        d.show();
        d.packetGapMs = 50;
        d.chkConfirmation->setChecked(false);
        d.txtBcast->setText(QStringLiteral("127.0.0.1"));
        d.txtLcl->clear();
        const QStringList mac{"00", "0c", "29", "11", "22", "33"};
        for (int i = 0; i < 6; ++i)
            d.txtMAC[std::size_t(i)]->setText(mac.at(i));
        d.cmdSend->click();
        QByteArray expected(6, char(0xFF));
        for (int i = 0; i < 16; ++i)
            expected += QByteArray::fromHex("000c29112233");
        for (int n = 0; n < 2; ++n) {
            QTRY_VERIFY(catcher.hasPendingDatagrams());
            QByteArray packet(int(catcher.pendingDatagramSize()), 0);
            catcher.readDatagram(packet.data(), packet.size());
            QCOMPARE(packet.toHex(), expected.toHex());
        }
        // Wake-on-LAN of one client is the current function now.
        QCOMPARE(data::gOptions().ControlFunction(), QStringLiteral("W"));
        QCOMPARE(data::gOptions().ControlMode(), 1);
        QCOMPARE(data::gOptions().ControlFuncArgs(), QStringLiteral("-n 2"));
    }

    // A MAC box after the first that the focus comes to selects its text:
    // typing an address over a shown one replaces it box by box, as the focus
    // moves on from each full box.
    void typingAMacAddressReplacesTheShownOne()
    {
        FunctionDialog::setPinger([](const QString&, CaptionControl&, CaptionControl&) { return PingOutcome::NoAnswer; });
        frmWOL d;
        d.show();
        d.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&d));
        for (QLineEdit* box : d.txtMAC)
            box->setText(QStringLiteral("0a"));
        d.txtMAC[0]->setFocus(Qt::MouseFocusReason);
        QTRY_VERIFY(d.txtMAC[0]->hasFocus());
        d.txtMAC[0]->clear();
        for (const QChar c : QStringLiteral("0c2911223344")) {
            QWidget* focus = QApplication::focusWidget();
            QVERIFY(focus);
            QTest::keyClick(focus, c.toLatin1());
        }
        QStringList typed;
        for (QLineEdit* box : d.txtMAC)
            typed << box->text();
        QCOMPARE(typed, (QStringList{"0c", "29", "11", "22", "33", "44"}));
        QCOMPARE(QApplication::focusWidget(), d.txtMAC[5]);

        // A box clicked into selects its text as well.
        QTest::mouseClick(d.txtMAC[2], Qt::LeftButton);
        QTRY_COMPARE(d.txtMAC[2]->selectedText(), QStringLiteral("11"));
    }

    // A click in a full MAC box lets typing replace its byte, wherever the
    // focus was before: in the box itself (come by Tab or by a click), in
    // another field, or nowhere yet.
    void typingAfterAClickChangesAFullMacBox_data()
    {
        QTest::addColumn<int>("box");
        QTest::addColumn<QString>("before");   // how the focus came to the box before the click
        QTest::newRow("first box") << 0 << "";
        QTest::newRow("last box") << 5 << "";
        QTest::newRow("box come to by Tab") << 3 << "tab";
        QTest::newRow("box clicked before") << 2 << "click";
        QTest::newRow("box clicked before another field") << 4 << "click, broadcast";
    }
    void typingAfterAClickChangesAFullMacBox()
    {
        QFETCH(int, box);
        QFETCH(QString, before);
        FunctionDialog::setPinger([](const QString&, CaptionControl&, CaptionControl&) { return PingOutcome::NoAnswer; });
        frmWOL d;
        d.show();
        d.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&d));
        for (QLineEdit* b : d.txtMAC)
            b->setText(QStringLiteral("0a"));
        QLineEdit* clicked = d.txtMAC[std::size_t(box)];
        // A click as the window system gives it: what it posted runs before
        // the next key.
        const auto click = [](QWidget* w) {
            QTest::mouseClick(w, Qt::LeftButton);
            QCoreApplication::processEvents();
        };
        if (before == QLatin1String("tab")) {
            clicked->setFocus(Qt::TabFocusReason);
            QTRY_VERIFY(clicked->hasFocus());
        } else if (before.startsWith(QLatin1String("click"))) {
            click(clicked);
            if (before.endsWith(QLatin1String("broadcast")))
                click(d.txtBcast);
        }
        click(clicked);
        QVERIFY(clicked->hasFocus());
        QTest::keyClicks(clicked, QStringLiteral("1b"));
        QStringList shown;
        for (QLineEdit* b : d.txtMAC)
            shown << b->text();
        QStringList expected(6, QStringLiteral("0a"));
        expected[box] = QStringLiteral("1b");
        QCOMPARE(shown, expected);
    }

    // A MAC box holds two characters; trimmed, one or two hexadecimal digits
    // are that byte. Anything else is refused and nothing is sent.
    void macBoxChecks_data()
    {
        QTest::addColumn<QString>("box");
        QTest::addColumn<QString>("sentByte"); // empty: refused
        QTest::newRow("two digits") << "1f" << "1f";
        QTest::newRow("a blank and a digit") << " 1" << "01";
        QTest::newRow("a digit and a blank") << "c " << "0c";
        QTest::newRow("one character") << "1" << "";
        QTest::newRow("two blanks") << "  " << "";
        QTest::newRow("not hexadecimal") << "0g" << "";
    }
    void macBoxChecks()
    {
        QFETCH(QString, box);
        QFETCH(QString, sentByte);
        QUdpSocket catcher;
        QVERIFY(catcher.bind(QHostAddress(QStringLiteral("127.0.0.1")), 0));
        m_fixture->engine->wolSender().control().setPort(catcher.localPort());
        test::RecordingPresenter boxes;
        frmWOL d;
        d.show();
        d.chkConfirmation->setChecked(false);
        d.txtBcast->setText(QStringLiteral("127.0.0.1"));
        for (int i = 0; i < 6; ++i)
            d.txtMAC[std::size_t(i)]->setText(QStringLiteral("0a"));
        d.txtMAC[3]->setText(box);
        d.cmdSend->click();
        if (sentByte.isEmpty()) {
            QCOMPARE(boxes.shown.size(), 1);
            QCOMPARE(boxes.shown.first().text, QStringLiteral("Must be a 2 digit hex number"));
            QTest::qWait(100);
            QVERIFY(!catcher.hasPendingDatagrams());
            return;
        }
        QVERIFY(boxes.shown.isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(catcher.hasPendingDatagrams(), 10000);
        QByteArray packet(int(catcher.pendingDatagramSize()), Qt::Uninitialized);
        catcher.readDatagram(packet.data(), packet.size());
        const QByteArray mac = QByteArray::fromHex(QByteArray("0a0a0a") + sentByte.toLatin1() + "0a0a");
        QCOMPARE(packet, QByteArray(6, char(0xFF)) + mac.repeated(16));
    }

    // Coming up is the target answering, or the domain starting to list it;
    // a listing that shrinks or fails proves nothing.
    void wakeOnLanConfirmation_data()
    {
        QTest::addColumn<QString>("domainChange");
        QTest::addColumn<QString>("log");
        QTest::addColumn<QString>("ticked");
        QTest::newRow("listed after a while") << "listed" << "Success at " << "Network";
        QTest::newRow("listing drops to nothing") << "dropped" << " expired." << "";
        QTest::newRow("listing fails") << "failed" << " expired." << "";
        QTest::newRow("heartbeat of its module") << "heartbeat" << "Success at " << "Heartbeat";
    }
    void wakeOnLanConfirmation()
    {
        QFETCH(QString, domainChange);
        QFETCH(QString, log);
        QFETCH(QString, ticked);
        QUdpSocket catcher;
        QVERIFY(catcher.bind(QHostAddress(QStringLiteral("127.0.0.1")), 0));
        m_fixture->engine->wolSender().control().setPort(catcher.localPort());
        ScriptedDomain domain;
        domain.names = {QStringLiteral("127.0.0.7")};
        engine::setDomainComputers(&domain);
        FunctionDialog::setPinger([](const QString&, CaptionControl& s, CaptionControl&) {
            s.setCaption(QStringLiteral("X"));
            return PingOutcome::NoAnswer;
        });
        platform::clock::setVirtualTime(true);
        frmWOL d;
        d.show();
        d.packetGapMs = 10;
        d.txtBcast->setText(QStringLiteral("127.0.0.1"));
        d.txtRmt->setText(QStringLiteral("127.0.0.6"));
        for (int i = 0; i < 6; ++i)
            d.txtMAC[std::size_t(i)]->setText(QStringLiteral("0a"));
        d.txtConfirmTime->setText(QStringLiteral("9"));
        platform::singleShot(2500, &d, [&] {
            if (domainChange == QLatin1String("listed"))
                domain.names << QStringLiteral("127.0.0.6");
            else if (domainChange == QLatin1String("dropped"))
                domain.names.clear();
            else if (domainChange == QLatin1String("failed"))
                domain.failing = true;
            else
                engine::gLastHeartbeat().setsIPAddr(QStringLiteral("127.0.0.6"));
        });
        d.cmdSend->click();
        platform::clock::setVirtualTime(false);
        QVERIFY2(d.lblLog->text().contains(log), qPrintable(d.lblLog->text()));
        QCOMPARE(d.chkNetwork->isChecked(), ticked == QLatin1String("Network"));
        QCOMPARE(d.chkHeart->isChecked(), ticked == QLatin1String("Heartbeat"));
        QVERIFY(!d.chkPing->isChecked());
    }

    // The status line tells how the dialog's own packets went; a packet the
    // engine sends on its own (a poll's Wake-on-LAN) starts no wait in an
    // open dialog and leaves its status line alone.
    void theStatusLineTellsOnlyTheDialogsOwnSendings()
    {
        QUdpSocket catcher;
        QVERIFY(catcher.bind(QHostAddress(QStringLiteral("127.0.0.1")), 0));
        m_fixture->engine->wolSender().control().setPort(catcher.localPort());
        int pings = 0;
        FunctionDialog::setPinger([&](const QString&, CaptionControl&, CaptionControl&) {
            ++pings;
            return PingOutcome::NoAnswer;
        });
        frmWOL d;
        d.show();
        const int pingsAtOpening = pings;
        d.statusPanel->setText(QStringLiteral("before"));
        QCOMPARE(m_fixture->engine->wolSender().DoWOL(QString(), QString(), QStringLiteral("WOL-127.0.0.1--0a-0a-0a-0a-0a-0a")),
                 QStringLiteral("OK"));
        QTRY_VERIFY(catcher.hasPendingDatagrams());
        QCOMPARE(pings, pingsAtOpening);
        QCOMPARE(d.statusPanel->text(), QStringLiteral("before"));
        QCOMPARE(m_fixture->engine->wolSender().DoWOL(QString(), QString(), QStringLiteral("WOL---0a-0a-0a-0a-0a-0a")),
                 QStringLiteral("Error"));
        QCOMPARE(d.statusPanel->text(), QStringLiteral("before"));
        // The dialog's own sendings are reported there, failures too.
        d.packetGapMs = 10;
        d.chkConfirmation->setChecked(false);
        for (int i = 0; i < 6; ++i)
            d.txtMAC[std::size_t(i)]->setText(QStringLiteral("0a"));
        d.txtBcast->setText(QStringLiteral("127.0.0.1"));
        d.cmdSend->click();
        QCOMPARE(d.statusPanel->text(), QStringLiteral("Magic packet sent"));
        d.txtBcast->clear();
        d.cmdSend->click();
        QCOMPARE(d.statusPanel->text(), QStringLiteral("Error: Invalid broadcast address: "));
    }

    // A wait whose window closes ends and touches nothing of it.
    void closingDuringAWaitEndsIt()
    {
        FunctionDialog::setPinger([](const QString&, CaptionControl&, CaptionControl&) { return PingOutcome::NoAnswer; });
        auto* d = new frmWOL;
        d->setAttribute(Qt::WA_DeleteOnClose);
        QPointer<frmWOL> watch(d);
        d->show();
        d->packetGapMs = 10;
        d->txtBcast->setText(QStringLiteral("127.0.0.1"));
        QUdpSocket catcher;
        QVERIFY(catcher.bind(QHostAddress(QStringLiteral("127.0.0.1")), 0));
        m_fixture->engine->wolSender().control().setPort(catcher.localPort());
        for (int i = 0; i < 6; ++i)
            d->txtMAC[std::size_t(i)]->setText(QStringLiteral("0a"));
        d->txtConfirmTime->setText(QStringLiteral("30"));
        QTimer::singleShot(1500, d, [d] { d->close(); });
        // Clicked as the operator clicks it: the window stays while the
        // click's handler runs, and goes once it has returned.
        QTest::mouseClick(d->cmdSend, Qt::LeftButton);   // returns once the wait sees the window closed
        QTRY_VERIFY(!watch);
        QCOMPARE(data::gOptions().ControlFunction(), QStringLiteral("W"));
    }

private:
    // The Remote Command dialog as the remote-command window, on the client
    // (in the directory, and the client of the main window's runs), with
    // the event log on.
    void showCommandWindowOn(const QString& client, frmRmtCmd& d)
    {
        m_fixture->addClient(client);
        COptions& o = data::gOptions();
        o.setLoggingEvntOn(true);
        o.setClientStart(client);
        m_fixture->view.cboClients().setText(client);
        d.myClients = &m_fixture->engine->myClients();
        timeproto::gRmtCmdWindow = [&d]() -> CommandOutputWindow* { return &d; };
        d.show();
    }

    quint16 m_port = 0;
    std::vector<std::unique_ptr<test::ModuleProgram>> m_modules;
    std::unique_ptr<test::HostsFile> m_hosts;
    std::unique_ptr<test::EngineFixture> m_fixture;
};

int main(int argc, char** argv) { return rln::test::runTests<FunctionDialogsTest, WindowApplication>(argc, argv); }
#include "tst_functiondialogs.moc"
