// The schedule editor's Open in the Sched mode, in virtual time: the console
// waits for an event of its schedule file; the operator opens another
// schedule file in the editor (Qt's own file dialog, typed into as he does),
// and the new file's next event reaches its module on loopback at its time.
#include "consolefixture.h"
#include "filedialogdriver.h"

#include "dialogs/scheduleeditor.h"
#include "data/events.h"
#include "data/localeprofile.h"
#include "engine/globals.h"
#include "platform/clock.h"
#include "platform/eventpump.h"
#include "support/fakemodule.h"
#include "support/testmain.h"
#include "views/windowapplication.h"

#include <QTest>
#include <QToolBar>

using namespace rln;

namespace {

// 2026-03-11 is a Wednesday.
const QDate kWednesday(2026, 3, 11);

QString writeSchedule(const QString& name, const QByteArray& events)
{
    const QString file = platform::besideProgram(name);
    QFile out(file);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return {};
    out.write(events);
    return file;
}

// Runs fn when the virtual clock has moved on by the seconds given.
void at(double seconds, std::function<void()> fn) { platform::singleShot(int(seconds * 1000), nullptr, std::move(fn)); }

// The times of day (to the second) at which the module had its requests.
QList<QTime> requestTimes(const test::FakeModule& module)
{
    QList<QTime> times;
    for (qint64 ms : module.requestClockMs) {
        const QTime t = QDateTime::fromMSecsSinceEpoch(ms).toLocalTime().time();
        times << QTime(t.hour(), t.minute(), t.second());
    }
    return times;
}

// The console in the Sched mode on the schedule `file`, at 06:35 of a
// Wednesday in virtual time, its editor showing the file's one event; the
// clock stands while a module owes its reply. The editor, or null.
frmSchedule* openInSchedMode(test::ConsoleFixture& f, quint16 port, const QString& file, frmMDIMain*& main)
{
    COptions o = test::loggingUserOptions(port);
    o.setSettingMode(6);
    o.setScheduleFileName(file);
    platform::clock::setVirtualTime(true);
    if (!platform::clock::setUtc(QDateTime(kWednesday, QTime(6, 35)).toUTC()))
        return nullptr;
    main = &f.open(o);
    auto* editor = qobject_cast<frmSchedule*>(main->form(QStringLiteral("frmSchedule")));
    if (!editor || editor->rowCount() != 1)
        return nullptr;
    platform::holdVirtualTime([main] { return main->engine().exchanges().current() != nullptr; });
    return editor;
}

} // namespace

class ScheduleOpenTest : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        test::resetState();
        console::resetGlobals();
        QFile::remove(settingsFilePath(QStringLiteral("Rallion")));
        LocaleProfile::setCurrent(LocaleProfile::fromLocale(QLocale(QStringLiteral("en_US"))));
        platform::setUserLocaleForTest(QLocale(QStringLiteral("en_US")));
    }
    void cleanup() { test::resetState(); }

    // The console, in the Sched mode since 06:35, waits for 09:31:00, the
    // event of its schedule file, for 127.0.0.2. At 06:36 the operator opens
    // another file in the schedule editor, with heartbeats for 127.0.0.3 at
    // 06:34:00, 06:35:30 and 06:38:15: the schedule searches the file it now
    // runs from where it stood (06:35), so the event of 06:35:30 runs at
    // once, late, and the one of 06:38:15 at its time; 06:34:00 came before.
    // (The console went on waiting for 09:31:00, which the schedule no
    // longer holds, and ran nothing.)
    void openedScheduleRunsItsNextEvent()
    {
        const quint16 port = test::commonModulePort({1, 2, 3});
        QVERIFY(port != 0);
        test::FakeModule oldClient, newClient;
        for (test::FakeModule* m : {&oldClient, &newClient})
            m->script = [](const QByteArray&) { return test::ModuleReply::answer("OK-H"); };
        QVERIFY(oldClient.listenTcp(QHostAddress(test::loopback(2)), port));
        QVERIFY(newClient.listenTcp(QHostAddress(test::loopback(3)), port));
        test::writeClientList({{QStringLiteral("m2"), test::loopback(2), 1, QString()},
                               {QStringLiteral("m3"), test::loopback(3), 1, QString()}});
        const QString oldFile = writeSchedule(QStringLiteral("events.txt"),
                                              "\"<all>\",#09:31:00#,\"127.0.0.2\",\"Heartbeat\",\"\",#FALSE#\r\n");
        const QString newFile = writeSchedule(QStringLiteral("mornings.txt"),
                                              "\"<all>\",#06:34:00#,\"127.0.0.3\",\"Heartbeat\",\"\",#FALSE#\r\n"
                                              "\"<all>\",#06:35:30#,\"127.0.0.3\",\"Heartbeat\",\"\",#FALSE#\r\n"
                                              "\"<all>\",#06:38:15#,\"127.0.0.3\",\"Heartbeat\",\"\",#FALSE#\r\n");
        QVERIFY(!oldFile.isEmpty() && !newFile.isEmpty());

        test::ConsoleFixture f;
        frmMDIMain* main = nullptr;
        frmSchedule* editor = openInSchedMode(f, port, oldFile, main);
        QVERIFY(editor);
        frmMDIMain& w = *main;

        test::FileDialogDriver driver;
        driver.then([&](QFileDialog& d) { test::typeAndOpen(d, newFile); });
        QString waitedForBefore;
        at(60, [&] {
            waitedForBefore = w.lblSettingTimeLabel->text();
            QTest::mouseClick(editor->tbToolBar->widgetForAction(editor->toolButton(QStringLiteral("Open"))),
                              Qt::LeftButton);
        });
        // Manual at 06:45 ends the schedule loop.
        bool ended = false;
        int rowsShown = 0;
        at(600, [&] {
            rowsShown = editor->rowCount();
            w.optSettingButtons[0]->click();
            ended = true;
        });
        w.show();
        QVERIFY(QTest::qWaitFor([&] { return ended && engine::gTimeObj().runningWaits() == 0; }, 120000));

        QVERIFY2(driver.done() && driver.leftOpen.isEmpty(), qPrintable(driver.leftOpen.join(QStringLiteral(", "))));
        QVERIFY2(waitedForBefore.contains(QStringLiteral("09:31")), qPrintable(waitedForBefore));
        QCOMPARE(data::gOptions().ScheduleFileName(), newFile);
        QCOMPARE(rowsShown, 3);
        QCOMPARE(newClient.requests, (QList<QByteArray>{"H+", "H+"}));
        QCOMPARE(requestTimes(newClient), (QList<QTime>{QTime(6, 36), QTime(6, 38, 15)}));
        QCOMPARE(oldClient.requests, QList<QByteArray>{});
    }

    // The console, in the Sched mode, waits for 06:37:00, the event of its
    // schedule file. At 06:36 the operator opens in the editor a file that
    // cannot be read (larger than a schedule can be): the box says so, and
    // the editor and the console go on with the schedule they had: the editor
    // lists its event, which runs at its time, and the schedule file is the
    // old one. (The editor showed no events while the console still waited
    // for the old file's event and ran it.)
    void unreadScheduleKeepsTheOldOne()
    {
        const quint16 port = test::commonModulePort({2});
        QVERIFY(port != 0);
        test::FakeModule oldClient;
        oldClient.script = [](const QByteArray&) { return test::ModuleReply::answer("OK-H"); };
        QVERIFY(oldClient.listenTcp(QHostAddress(test::loopback(2)), port));
        test::writeClientList({{QStringLiteral("m2"), test::loopback(2), 1, QString()}});
        const QString oldFile = writeSchedule(QStringLiteral("events.txt"),
                                              "\"<all>\",#06:37:00#,\"127.0.0.2\",\"Heartbeat\",\"\",#FALSE#\r\n");
        QByteArray huge;
        while (huge.size() <= 5 * 1024 * 1024)
            huge += "\"<all>\",#06:38:00#,\"127.0.0.2\",\"Heartbeat\",\"\",#FALSE#\r\n";
        const QString hugeFile = writeSchedule(QStringLiteral("huge.txt"), huge);
        QVERIFY(!oldFile.isEmpty() && !hugeFile.isEmpty());
        test::ConsoleFixture f;
        frmMDIMain* main = nullptr;
        frmSchedule* editor = openInSchedMode(f, port, oldFile, main);
        QVERIFY(editor);
        frmMDIMain& w = *main;

        test::FileDialogDriver driver;
        driver.then([&](QFileDialog& d) { test::typeAndOpen(d, hugeFile); });
        QString waitedForBefore;
        int rowsAfterOpen = -1;
        at(60, [&] {
            waitedForBefore = w.lblSettingTimeLabel->text();
            QTest::mouseClick(editor->tbToolBar->widgetForAction(editor->toolButton(QStringLiteral("Open"))),
                              Qt::LeftButton);
            rowsAfterOpen = editor->rowCount();
        });
        bool ended = false;
        at(600, [&] {
            w.optSettingButtons[0]->click();
            ended = true;
        });
        w.show();
        QVERIFY(QTest::qWaitFor([&] { return ended && engine::gTimeObj().runningWaits() == 0; }, 90000));

        QVERIFY2(driver.done() && driver.leftOpen.isEmpty(), qPrintable(driver.leftOpen.join(QStringLiteral(", "))));
        QVERIFY2(waitedForBefore.contains(QStringLiteral("06:37")), qPrintable(waitedForBefore));
        QCOMPARE(f.boxes.shown.size(), 1);
        QVERIFY(f.boxes.shown[0].text.contains(QStringLiteral("It was not read")));
        QCOMPARE(rowsAfterOpen, 1);
        QCOMPARE(engine::gSchedule().Count(), 1);
        QCOMPARE(engine::gSchedule().EventsFileName(), oldFile);
        QCOMPARE(data::gOptions().ScheduleFileName(), oldFile);
        QCOMPARE(oldClient.requests, QList<QByteArray>{"H+"});
        QCOMPARE(requestTimes(oldClient), QList<QTime>{QTime(6, 37)});
    }
};

int main(int argc, char** argv) { return rln::test::runTests<ScheduleOpenTest, WindowApplication>(argc, argv); }

#include "tst_scheduleopen.moc"
