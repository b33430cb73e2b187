// The main road through the console's window: three clients on 127.0.0.2 to
// 127.0.0.4, each served by an RLNsrvc program in the module role, their
// clocks 0 s, +5 s and -3 s from the console's. The operator clicks
// "Time&check", chooses "<all>" and clicks "&Start"; the tree shows each
// client's icon and difference, the button reads "Start" again, and the
// synchronisation, action and event logs have each client's check. Then a
// check of one client alone.
#include "consolefixture.h"

#include "console/clienttreewidget.h"
#include "data/format.h"
#include "data/localeprofile.h"
#include "engine/router.h"
#include "support/eventcounter.h"
#include "support/fakemodule.h"
#include "support/fileutil.h"
#include "support/moduleprogram.h"
#include "platform/clock.h"
#include "support/testmain.h"
#include "views/windowapplication.h"

#include <QComboBox>
#include <QElapsedTimer>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QTest>
#include <memory>
#include <vector>

using namespace rln;

namespace {

QString readText(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readAll()) : QString();
}

// The window shown at 900 x 640, its first activation over.
bool shownAndActivated(frmMDIMain& w)
{
    w.resize(900, 640);
    w.show();
    return QTest::qWaitForWindowExposed(&w) && QTest::qWaitFor([&] { return w.activationCount() == 1; }, 5000);
}

} // namespace

class ConsolePollTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        test::resetState();
        m_port = test::commonModulePort({1, 2, 3, 4});
        QVERIFY(m_port != 0);
        for (const auto& [host, offset] : QList<QPair<int, qint64>>{{2, 0}, {3, 5000}, {4, -3000}}) {
            m_modules.push_back(std::make_unique<test::ModuleProgram>(host, offset));
            m_offsets << double(offset) / 1000.0;
            QVERIFY(m_modules.back()->start(m_port));
        }
        for (auto& m : m_modules)
            QTRY_VERIFY2_WITH_TIMEOUT(m->listening(), qPrintable(m->name() + QStringLiteral(" does not listen")), 20000);
    }
    void cleanupTestCase() { m_modules.clear(); }

    void init()
    {
        test::resetState();
        console::resetGlobals();
        platform::setUserLocaleForTest(QLocale(QStringLiteral("en_US")));
        LocaleProfile::setCurrent(LocaleProfile::fromLocale(QLocale(QStringLiteral("en_US"))));
        QFile::remove(settingsFilePath(QStringLiteral("Rallion")));
        for (const char* log : {"logfile.txt", "evntfile.txt", "EventLog.txt"})
            QFile::remove(platform::besideProgram(QString::fromLatin1(log)));
        test::writeClientList({{QStringLiteral("m2"), test::loopback(2), 1, QString()},
                               {QStringLiteral("m3"), test::loopback(3), 1, QString()},
                               {QStringLiteral("m4"), test::loopback(4), 1, QString()}});
    }
    void cleanup() { test::resetState(); }

    void timeCheckOfAllClients()
    {
        test::ConsoleFixture f;
        frmMDIMain& w = f.open(options());
        QVERIFY(shownAndActivated(w));
        test::TraceCapture trace;

        QTest::mouseClick(w.optCntrlFuncButtons[1], Qt::LeftButton);
        QCOMPARE(w.optCntrlFuncButtons[1]->text(), QStringLiteral("Time&check"));
        QCOMPARE(data::gOptions().ControlFunction(), QStringLiteral("T"));
        w.cboClientsBox->setCurrentIndex(w.cboClientsBox->findText(QStringLiteral("<all>")));
        QCOMPARE(w.cmdManualButton->text(), QStringLiteral("&Start"));

        test::EventCounter pointer(&w, QEvent::CursorChange);
        QTest::mouseClick(w.cmdManualButton, Qt::LeftButton);
        QCOMPARE(w.cmdManualButton->text(), QStringLiteral("Stop"));
        QTRY_COMPARE_WITH_TIMEOUT(w.cmdManualButton->text(), QStringLiteral("Start"), 15000);
        QVERIFY(trace.lines().contains(QStringLiteral("...Completed polling of clients.")));
        // Each step asks for the hourglass and gives it back before the
        // console waits for the next reply: the pointer does not flicker
        // with every client, and is the normal one at the end.
        QTRY_COMPARE(w.cursor().shape(), Qt::ArrowCursor);
        QVERIFY2(pointer.count <= 2, qPrintable(QString::number(pointer.count)));
        QCOMPARE(data::gOptions().ControlMode(), qint32(2));

        const QString sync = readText(platform::besideProgram(QStringLiteral("logfile.txt")));
        const QString actions = readText(platform::besideProgram(QStringLiteral("EventLog.txt")));
        const QString events = readText(platform::besideProgram(QStringLiteral("evntfile.txt")));
        QVERIFY(events.contains(QStringLiteral("Started polling clients")));
        for (int i = 0; i < 3; ++i) {
            const QString key = test::loopback(2 + i);
            QCOMPARE(w.nodeImage(QStringLiteral("IP") + key), QStringLiteral("Computer_Pass"));
            // The module answers in whole seconds: a whole number within a
            // second of the module's clock, in the tree as in the record.
            const float diff = w.myClients().find(key)->sglTimeDiffSec();
            QCOMPARE(double(diff), std::round(double(diff)));
            QVERIFY2(std::abs(double(diff) - m_offsets[i]) <= 1.0, qPrintable(key + QLatin1Char(' ') + QString::number(diff)));
            QCOMPARE(w.nodeText(QStringLiteral("valtimdf") + key), formatNumber(diff, QStringLiteral("0.0#")));
            QVERIFY(w.nodeText(QStringLiteral("valtimdt") + key) != QStringLiteral("(not timechecked)"));
            QVERIFY(w.nodeText(QStringLiteral("valcondt") + key) != QStringLiteral("(not contacted)"));
            QCOMPARE(sync.split(QStringLiteral("\r\n")).filter(key).size(), 1);
            QVERIFY2(actions.contains(QStringLiteral("\"Timecheck OK\",\"") + key + QLatin1Char('"')), qPrintable(actions));
            QVERIFY(events.contains(QStringLiteral("Client ") + key + QStringLiteral(": time check complete, Timecheck OK")));
        }
    }

    // A poll needs no node of a client nobody opened: when the operator
    // opens it after, its nodes show the poll's results. A client shown open
    // has them drawn as the poll goes.
    void aPollReachesAClientOpenedAfterIt()
    {
        test::ConsoleFixture f;
        frmMDIMain& w = f.open(options());
        QVERIFY(shownAndActivated(w));
        const QString opened = test::loopback(3);
        const QString unopened = test::loopback(2);
        QVERIFY(w.FindClientInTree(QStringLiteral("IP") + opened));
        QCOMPARE(w.nodeText(QStringLiteral("valtimdt") + opened), QStringLiteral("(not timechecked)"));

        QTest::mouseClick(w.optCntrlFuncButtons[1], Qt::LeftButton);
        w.cboClientsBox->setCurrentIndex(w.cboClientsBox->findText(QStringLiteral("<all>")));
        QTest::mouseClick(w.cmdManualButton, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(w.cmdManualButton->text(), QStringLiteral("Start"), 15000);

        QTreeWidgetItem* client = w.node(QStringLiteral("IP") + unopened);
        QVERIFY(client);
        QCOMPARE(w.nodeImage(QStringLiteral("IP") + unopened), QStringLiteral("Computer_Pass"));
        QCOMPARE(client->childCount(), 0);
        const QRegularExpression shownDate(QStringLiteral("^\\d\\d-\\d\\d-\\d\\d \\d\\d:\\d\\d$"));
        // The values of a client's node, read from the nodes under it.
        auto values = [](const QTreeWidgetItem* node) {
            QHash<QString, QString> texts;
            for (int i = 0; i < node->childCount(); ++i)
                for (int j = 0; j < node->child(i)->childCount(); ++j) {
                    const QTreeWidgetItem* value = node->child(i)->child(j);
                    texts.insert(value->data(0, console::kKeyRole).toString(), value->text(0));
                }
            return texts;
        };
        auto checkValues = [&](const QString& key, const QHash<QString, QString>& texts) {
            const ClientPtr c = w.myClients().find(key);
            QVERIFY(c);
            QCOMPARE(texts.value(QStringLiteral("valtimdf") + key), formatNumber(c->sglTimeDiffSec(), QStringLiteral("0.0#")));
            QVERIFY2(shownDate.match(texts.value(QStringLiteral("valtimdt") + key)).hasMatch(),
                     qPrintable(texts.value(QStringLiteral("valtimdt") + key)));
            QVERIFY(shownDate.match(texts.value(QStringLiteral("valcondt") + key)).hasMatch());
            QCOMPARE(texts.value(QStringLiteral("valconct") + key), QStringLiteral(" 1"));
            QCOMPARE(texts.value(QStringLiteral("valsttus") + key), QStringLiteral("Active"));
        };
        checkValues(opened, values(w.node(QStringLiteral("IP") + opened)));

        // The operator opens the other by its arrow.
        QTRY_VERIFY(w.trvClients->visualItemRect(client).isValid());
        const QRect r = w.trvClients->visualItemRect(client);
        QTest::mouseClick(w.trvClients->viewport(), Qt::LeftButton, {},
                          QPoint(r.left() - w.trvClients->indentation() / 2, r.center().y()));
        QTRY_VERIFY(client->isExpanded());
        checkValues(unopened, values(client));
    }

    // The pointer asked for last is the one shown once the console waits.
    void pointerShownIsTheLastAskedFor()
    {
        test::ConsoleFixture f;
        frmMDIMain& w = f.open(options());
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        w.setMousePointer(11);
        QTRY_COMPARE(w.cursor().shape(), Qt::WaitCursor);
        test::EventCounter pointer(&w, QEvent::CursorChange);
        // Given back and asked for again within one event: no change.
        w.setMousePointer(0);
        w.setMousePointer(11);
        QCoreApplication::processEvents();
        QCOMPARE(w.cursor().shape(), Qt::WaitCursor);
        QCOMPARE(pointer.count, 0);
        w.setMousePointer(0);
        QTRY_COMPARE(w.cursor().shape(), Qt::ArrowCursor);
    }

    void timeCheckOfOneClient()
    {
        test::ConsoleFixture f;
        COptions o = options();
        o.setControlFunction(QStringLiteral("T"));
        frmMDIMain& w = f.open(o);
        test::TraceCapture trace;

        const QString before2 = w.nodeImage(QStringLiteral("IP") + test::loopback(2));
        const QString before4 = w.nodeImage(QStringLiteral("IP") + test::loopback(4));
        w.cboClientsBox->setCurrentText(test::loopback(3));
        QVERIFY(w.bCboChanged);
        w.cmdManual_Click();
        // The choice became the start client, and its node the selected one.
        QCOMPARE(data::gOptions().ClientStart(), test::loopback(3));
        QCOMPARE(w.trvClients->currentItem(), w.node(QStringLiteral("IP") + test::loopback(3)));
        QTRY_VERIFY_WITH_TIMEOUT(trace.lines().contains(QStringLiteral("---Single Client Mode (done)---")), 15000);

        QCOMPARE(w.nodeImage(QStringLiteral("IP") + test::loopback(3)), QStringLiteral("Computer_Pass"));
        // The others were not asked: Start marked them as started, as it
        // marks every client that is not inactive.
        QCOMPARE(w.nodeImage(QStringLiteral("IP") + test::loopback(2)), QStringLiteral("Computer_Open"));
        QCOMPARE(w.nodeImage(QStringLiteral("IP") + test::loopback(4)), QStringLiteral("Computer_Open"));
        QVERIFY(before2 != QLatin1String("Computer_Open"));
        QVERIFY(before4 != QLatin1String("Computer_Open"));
        QVERIFY(std::abs(w.myClients().find(test::loopback(3))->sglTimeDiffSec() - 5.0f) <= 1.0f);
        QCOMPARE(w.cmdManualButton->text(), QStringLiteral("&Start"));
    }

    // The Periodic run of one client while the program folder is full (the
    // logs a page's end from full, then no room): no box waits for the
    // operator, the checks go on every second, each log still ends with its
    // last whole record, and the failure is said once, in a notice that
    // waits for nobody and in the system log. (A box for each failed write
    // held every check until it was closed.)
    void fullDiskHoldsUpNoTimedRun()
    {
        const QString client = test::loopback(5);
        test::FakeModule module;
        QVERIFY(module.listenTcp(QHostAddress(client), m_port));
        module.script = [](const QByteArray&) { return test::ModuleReply::answer(test::moduleTimeLine("OK-T ", 0)); };
        test::writeClientList({{QStringLiteral("m5"), client, 1, QString()}});
        constexpr qint64 kLimit = 4 * 1024 * 1024;
        const QList<QPair<QString, QByteArray>> logs = test::nearlyFullLogs(kLimit);
        for (const auto& [name, text] : logs)
            test::writeBytes(platform::besideProgram(name), text);

        test::ConsoleFixture f;
        test::RecordingEventLog systemLog;
        COptions o = options();
        o.setControlFunction(QStringLiteral("T"));
        o.setClientStart(client);
        o.setSettingMode(3);
        o.setTimedInterval(1);
        frmMDIMain& w = f.open(o);
        w.cboClientsBox->setCurrentIndex(w.cboClientsBox->findText(client));
        QCOMPARE(w.cboClientsBox->currentText(), client);

        // The run goes on until eight checks are in (or a minute has passed).
        QElapsedTimer took;
        took.start();
        QTimer end;
        end.callOnTimeout([&] {
            if (module.requests.size() >= 8 || took.elapsed() > 60000) {
                end.stop();
                engine::endModeLoops();
            }
        });
        end.start(100);
        {
            test::FileSizeLimit limit(kLimit);
            MainRouter(w.myClients());
        }

        QVERIFY2(f.boxes.shown.isEmpty(), qPrintable(f.boxTexts().join(QStringLiteral("\n"))));
        QVERIFY2(module.requests.size() >= 8, qPrintable(QString::number(module.requests.size())));
        qint64 longest = 0;
        for (qsizetype i = 1; i < module.requestTicks.size(); ++i)
            longest = std::max(longest, module.requestTicks[i] - module.requestTicks[i - 1]);
        QVERIFY2(longest <= 5000, qPrintable(QStringLiteral("%1 ms between two time checks").arg(longest)));
        QCOMPARE(f.boxes.notices.size(), 1);
        QVERIFY2(f.boxes.notices[0].text.startsWith(QStringLiteral("Couldn't write log file to ")), qPrintable(f.boxes.notices[0].text));
        int told = 0;
        for (const test::EventLogEntry& e : systemLog.entries)
            told += e.text.startsWith(QStringLiteral("Couldn't write log file to ")) ? 1 : 0;
        QCOMPARE(told, 1);
        for (const auto& [name, text] : logs)
            QVERIFY2(test::readBytes(platform::besideProgram(name)) == text, qPrintable(name + QStringLiteral(" does not end as it was")));
    }

private:
    COptions options() const
    {
        COptions o = test::loggingUserOptions(m_port);
        o.setLoggingSyncStartOn(true);
        o.setSetMinThreshold(500);
        o.setSetMaxThreshold(3600);
        return o;
    }

    quint16 m_port = 0;
    std::vector<std::unique_ptr<test::ModuleProgram>> m_modules;
    QList<double> m_offsets;
};

int main(int argc, char** argv) { return rln::test::runTests<ConsolePollTest, WindowApplication>(argc, argv); }

#include "tst_consolepoll.moc"
