// The control panel and the window around it: the panel as the load sets
// it, the function buttons with their descriptions and dialogs, the setting
// modes with the router they enter, Start and Stop, the start client, the
// one-action panel, the exit sequence with its questions and the options
// hand-off, and the layout of the panels and the child windows.
#include "consolefixture.h"

#include "data/logs.h"

#include "console/clienttreewidget.h"
#include "data/conversion.h"
#include "data/events.h"
#include "data/format.h"
#include "data/localeprofile.h"
#include "dialogs/eventedit.h"
#include "dialogs/functiondialogs.h"
#include "dialogs/optionsdialog.h"
#include "dialogs/scheduleeditor.h"
#include "engine/pollrun.h"
#include "engine/globals.h"
#include "engine/timeobj.h"
#include "platform/clock.h"
#include "platform/eventpump.h"
#include "support/columnfit.h"
#include "support/testmain.h"
#include "timeproto/enginehost.h"
#include "views/clientdirectory.h"
#include "views/datalist.h"
#include "views/timeentry.h"
#include "views/windowapplication.h"

#include <QAction>
#include <QComboBox>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QAbstractAnimation>
#include <QScreen>
#include <QScrollBar>
#include <QTest>
#include <QTimer>

using namespace rln;

namespace {

int g_beeps = 0;
void countBeep() { ++g_beeps; }

QString setting(const QString& app, const QString& section, const QString& key)
{
    return GetSetting(app, section, key);
}

QList<test::ClientLine> twoClients()
{
    return {{QStringLiteral("a"), QStringLiteral("127.10.0.1"), 1, QString()},
            {QStringLiteral("b"), QStringLiteral("127.10.0.2"), 1, QString()}};
}

// One activation of the main window in the Sched mode: its schedule loop
// shows the next event on the panel and waits for it; the wait is ended as
// soon as it runs, before the event is due.
void activateWaitingForTheEvent(frmMDIMain& w)
{
    const test::WaitEnder ender;
    w.MDIForm_Activate();
}

// The time of day two hours from now, "hh:mm" (tomorrow at that time after
// 22:00).
QString twoHoursFromNow()
{
    const Date start = now();
    return QStringLiteral("%1:%2")
        .arg((start.hour() + 2) % 24, 2, 10, QLatin1Char('0'))
        .arg(start.minute(), 2, 10, QLatin1Char('0'));
}

// The main window's layout as a previous exit stored it: the frame's
// corner and the inside's size in pixels, the tree's width in twips.
void storeLayout(QPoint place, QSize size, int treeTwips)
{
    const auto store = [](const char* item, double value) {
        SaveSetting(QStringLiteral("Rallion"), QStringLiteral("Settings"), QStringLiteral("frmMDIMain") + QLatin1String(item),
                    QString::number(value));
    };
    store("Left", frmMDIMain::toTwips(place.x()));
    store("Top", frmMDIMain::toTwips(place.y()));
    store("Width", frmMDIMain::toTwips(size.width()));
    store("Height", frmMDIMain::toTwips(size.height()));
    store("TreeWidth", treeTwips);
}

QStringList functionDialogsOpen(frmMDIMain& w)
{
    QStringList names;
    for (QWidget* child : w.childForms())
        if (qobject_cast<FunctionDialog*>(child))
            names << child->objectName();
    return names;
}

bool functionButtonsEnabled(frmMDIMain& w)
{
    for (int i = 0; i <= 7; ++i)
        if (!w.optCntrlFuncButtons[i]->isEnabled())
            return false;
    return true;
}

} // namespace

class ControlPanelTest : public QObject {
    Q_OBJECT

    static QImage image16(const QIcon& icon) { return icon.pixmap(16, 16).toImage(); }

    static void functionDialogRows()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("dialog");
        QTest::addColumn<QString>("picture");
        QTest::newRow("time check") << 1 << "frmTimeChk" << "CheckTime";
        QTest::newRow("forced set") << 3 << "frmTimeChk" << "CheckTime";
        QTest::newRow("command") << 4 << "frmRmtCmd" << "Run";
        QTest::newRow("ping") << 7 << "frmPing" << "Ping";
        QTest::newRow("wake-on-lan") << 8 << "frmWOL" << "Run";
        QTest::newRow("shutdown") << 9 << "frmShutdown" << "Shutdown";
    }

    // The main window shown at a size of a desktop's, with the function of
    // that index chosen on a client that answers its ping.
    static FunctionDialog* openFunctionDialog(test::ConsoleFixture& f, int index)
    {
        FunctionDialog::setPinger([](const QString&, CaptionControl& status, CaptionControl&) {
            status.setCaption(QStringLiteral("OK Trip time: 1 msec"));
            return PingOutcome::Answered;
        });
        COptions o = test::returningUserOptions();
        o.setClientStart(QStringLiteral("127.10.0.1"));
        frmMDIMain& w = f.open(o);
        w.resize(1200, 760);
        w.show();
        if (!QTest::qWaitForWindowExposed(&w) || !QTest::qWaitFor([&w] { return w.activationCount() >= 1; }, 10000))
            return nullptr;
        w.cboClientsBox->setCurrentText(QStringLiteral("127.10.0.1"));
        w.optCntrlFunc_Click(index);
        return qobject_cast<FunctionDialog*>(w.actionForm());
    }

private slots:
    void init()
    {
        test::resetState();
        console::resetGlobals();
        setBeepHandler(&countBeep);
        g_beeps = 0;
        QFile::remove(settingsFilePath(QStringLiteral("Rallion")));
        QFile::remove(settingsFilePath(QStringLiteral("RLNsrvc")));
        LocaleProfile::setCurrent(LocaleProfile::fromLocale(QLocale(QStringLiteral("en_US"))));
        platform::setUserLocaleForTest(QLocale(QStringLiteral("en_US")));
        test::writeClientList(twoClients());
    }
    void cleanup()
    {
        setBeepHandler(nullptr);
        FunctionDialog::setPinger(nullptr);
        test::resetState();
    }

    // ---- the panel after the load ----

    void loadSetsThePanelFromTheOptions()
    {
        test::ConsoleFixture f;
        COptions o = test::returningUserOptions();
        o.setControlFunction(QStringLiteral("P"));
        o.setControlFuncArgs(QStringLiteral("-n 2"));
        o.setClientStart(QStringLiteral("127.10.0.2"));
        frmMDIMain& w = f.open(o);

        QVERIFY(w.optSettingButtons[0]->isChecked());
        QCOMPARE(w.frameCommand->title(), QStringLiteral("Command"));
        QVERIFY(!w.cmdManualButton->isHidden());
        QVERIFY(w.optCntrlFuncButtons[7]->isChecked());
        QCOMPARE(w.functionImage(), QStringLiteral("Ping"));
        QCOMPARE(w.txtCommand().text(), QStringLiteral("-n 2"));
        QCOMPARE(w.cboClients().text(), QStringLiteral("127.10.0.2"));
        QCOMPARE(w.cboClientsBox->itemText(0), QStringLiteral("<all>"));
        QCOMPARE(w.cboClientsBox->count(), 3);
        // The ping dialog opened maximised as the function's window.
        auto* ping = qobject_cast<FunctionDialog*>(w.actionForm());
        QVERIFY(ping);
        QCOMPARE(ping->objectName(), QStringLiteral("frmPing"));
        QVERIFY(w.subWindowOf(ping)->isMaximized());
        // The load leaves nothing to save and nothing running.
        QVERIFY(!data::gOptions().Changed());
        QVERIFY(!w.engine().bLoading);
        QVERIFY(!w.bCboChanged);
        QCOMPARE(data::gLogDateFmt, QStringLiteral("yy-mm-dd hh:nn:ss"));
        QCOMPARE(data::gDisplayDateFmt, QStringLiteral("mm-dd-yy hh:nn"));
        QVERIFY(w.windowTitle().startsWith(QStringLiteral("Rallion")));
        // The setting records of this run start with the stored last setting.
        QCOMPARE(w.mySyncs().Count(), 1);
    }

    // The one-action layout loads no control panel; View > Control Panel
    // shows it with the stored mode, function and argument, never blank.
    // The menu's "No tree" is ticked from the start.
    void theControlPanelShownInTheOneActionLayoutShowsTheOptions()
    {
        test::ConsoleFixture f;
        COptions o = test::returningUserOptions();
        o.setDisplayOneAct(true);
        o.setControlFunction(QStringLiteral("P"));
        o.setControlFuncArgs(QStringLiteral("-n 2"));
        frmMDIMain& w = f.open(o);
        QVERIFY(w.picControl->isHidden());
        // The View menu's Client Tree marks the layout shown.
        QVERIFY(w.mnuViewClientNone->isChecked());
        QVERIFY(!w.mnuViewClientOnly->isChecked());
        QVERIFY(!w.mnuViewClientAll->isChecked());

        w.mnuViewControl_Click();
        QVERIFY(!w.picControl->isHidden());
        QVERIFY(w.optSettingButtons[0]->isChecked());
        QVERIFY(w.optCntrlFuncButtons[7]->isChecked());
        QCOMPARE(w.functionImage(), QStringLiteral("Ping"));
        QCOMPARE(w.txtCommand().text(), QStringLiteral("-n 2"));
        // Showing what is stored changes nothing and opens no other window.
        QCOMPARE(data::gOptions().ControlFunction(), QStringLiteral("P"));
        QCOMPARE(data::gOptions().ControlFuncArgs(), QStringLiteral("-n 2"));
        QCOMPARE(w.actionForm()->objectName(), QStringLiteral("frmPing"));
        QCOMPARE(w.childForms().size(), 1);
    }

    // The program's start shows the window from outside any event loop; the
    // time check's dialog, open since the load, pings and waits in its load
    // while the window is being shown. Nothing of the window's layout may
    // then be waiting to be deleted: that wait would delete it while the
    // window still walks its children.
    void windowShownWithAWaitingDialogLeavesNothingToDelete()
    {
        test::ConsoleFixture f;
        COptions o = test::returningUserOptions();
        o.setControlFunction(QStringLiteral("T"));
        frmMDIMain& w = f.open(o);
        QVERIFY(qobject_cast<FunctionDialog*>(w.actionForm()));
        w.show();
        QVERIFY(w.isVisible());
        QCOMPARE(w.centralWidget()->findChildren<QAbstractAnimation*>().size(), 0);
    }

    void dateFormatsFollowTheUsersShortDate_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("display");
        QTest::addColumn<QString>("log");
        QTest::newRow("month first") << "en_US" << "mm-dd-yy hh:nn" << "yy-mm-dd hh:nn:ss";
        QTest::newRow("day first") << "en_GB" << "dd-mm-yy hh:nn" << "yy-dd-mm hh:nn:ss";
        // Any other order: year, month, day, which fits the time column as
        // the general date form may not ("2026. 12. 15. 13:02:31").
        QTest::newRow("year first") << "sv_SE" << "" << "yy-mm-dd hh:nn:ss";
        QTest::newRow("year first, dotted") << "hu_HU" << "" << "yy-mm-dd hh:nn:ss";
        QTest::newRow("C locale") << "C" << "dd-mm-yy hh:nn" << "yy-dd-mm hh:nn:ss";
    }
    void dateFormatsFollowTheUsersShortDate()
    {
        QFETCH(QString, locale);
        QFETCH(QString, display);
        QFETCH(QString, log);
        platform::setUserLocaleForTest(QLocale(locale));
        LocaleProfile::setCurrent(LocaleProfile::fromLocale(QLocale(locale)));
        // The first start of an installation: no log format kept yet.
        QFile::remove(log_format_store());
        test::ConsoleFixture f;
        f.open(test::returningUserOptions());
        QCOMPARE(data::gDisplayDateFmt, display);
        QCOMPARE(data::gLogDateFmt, log);
    }

    void domainComesFromTheWorkgroupOrTheOperator()
    {
        QFile conf(platform::besideProgram(QStringLiteral("smb.conf")));
        QVERIFY(conf.open(QIODevice::WriteOnly));
        conf.write("[global]\n workgroup = OFFICE\n");
        conf.close();
        {
            test::ConsoleFixture f;
            COptions o = test::returningUserOptions();
            o.setDomainName(QString());
            f.open(o);
            QCOMPARE(data::gOptions().DomainName(), QStringLiteral("OFFICE"));
            QVERIFY(f.inputs.asked.isEmpty());
        }
        // No workgroup known and View All on: the operator is asked; no answer
        // turns View All off.
        QVERIFY(conf.open(QIODevice::WriteOnly | QIODevice::Truncate));
        conf.write("[global]\n workgroup =\n");
        conf.close();
        test::ConsoleFixture f;
        COptions o = test::returningUserOptions();
        o.setDomainName(QStringLiteral("X"));
        o.setDisplayCliViewAll(true);
        frmMDIMain& w = f.open(o);
        QCOMPARE(f.inputs.asked.size(), 1);
        QCOMPARE(f.inputs.asked[0].prompt, QStringLiteral("Enter Domain or Workgroup name"));
        QCOMPARE(f.inputs.asked[0].title, QStringLiteral("Network Name"));
        QVERIFY(!data::gOptions().DisplayCliViewAll());
        QVERIFY(data::gOptions().DomainName().isEmpty());
        QVERIFY(w.mnuViewClientAll->isEnabled());
        QFile::remove(platform::besideProgram(QStringLiteral("smb.conf")));
    }

    void smallDesktopHidesTheClientsAndServiceFrames_data()
    {
        QTest::addColumn<int>("bottom");
        QTest::addColumn<bool>("shown");
        QTest::newRow("800 by 599") << 599 << false;
        QTest::newRow("800 by 600") << 600 << true;
    }
    void smallDesktopHidesTheClientsAndServiceFrames()
    {
        QFETCH(int, bottom);
        QFETCH(bool, shown);
        test::ConsoleFixture f;
        console::gDesktopRect = {0, 0, 800, bottom};
        frmMDIMain& w = f.open(test::returningUserOptions());
        QCOMPARE(!w.frameClients->isHidden(), shown);
        QCOMPARE(!w.frameService->isHidden(), shown);
    }

    // ---- functions ----

    void choosingAFunction_data()
    {
        QTest::addColumn<QString>("oldFunction");
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("letter");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("dialog");
        QTest::newRow("heartbeat") << "-" << 0 << "H" << "check heartbeat" << "frmPing";
        QTest::newRow("ping") << "H" << 7 << "P" << "Pings clients" << "frmPing";
        QTest::newRow("time check from elsewhere") << "-" << 1 << "T" << "" << "frmTimeChk";
        QTest::newRow("time check after a setting") << "S" << 1 << "T" << "checks time on clients" << "frmTimeChk";
        QTest::newRow("same function again") << "F" << 3 << "F" << "forced client timeset" << "frmTimeChk";
        QTest::newRow("wake-on-lan") << "-" << 8 << "W" << "" << "frmWOL";
        QTest::newRow("wake-on-lan again") << "W" << 8 << "W" << "Wake on LAN" << "frmWOL";
        QTest::newRow("command") << "-" << 4 << "C" << "" << "frmRmtCmd";
        QTest::newRow("shutdown") << "D" << 9 << "D" << "Shutdown" << "frmShutdown";
        QTest::newRow("none") << "T" << 6 << "-" << "previous" << "";
    }
    void choosingAFunction()
    {
        QFETCH(QString, oldFunction);
        QFETCH(int, index);
        QFETCH(QString, letter);
        QFETCH(QString, text);
        QFETCH(QString, dialog);
        test::ConsoleFixture f;
        COptions o = test::returningUserOptions();
        o.setControlFunction(oldFunction);
        frmMDIMain& w = f.open(o);
        w.txtCommand().setText(QStringLiteral("previous"));
        data::gOptions().setChanged(false);
        // Another child window, which the choice closes.
        w.load_schedule_file();
        QVERIFY(w.form(QStringLiteral("frmSchedule")));

        w.optCntrlFunc_Click(index);

        QCOMPARE(data::gOptions().ControlFunction(), letter);
        QCOMPARE(w.txtCommand().text(), text);
        QCOMPARE(data::gOptions().ControlFuncArgs(), text);
        QVERIFY(data::gOptions().Changed());
        QVERIFY(!w.form(QStringLiteral("frmSchedule")));
        if (dialog.isEmpty()) {
            QVERIFY(!w.actionForm());
            QVERIFY(w.childForms().isEmpty());
        } else {
            QVERIFY(w.actionForm());
            QCOMPARE(w.actionForm()->objectName(), dialog);
            QVERIFY(w.subWindowOf(w.actionForm())->isMaximized());
            QCOMPARE(w.childForms().size(), 1);
        }
    }

    // With the data view on, a chosen function shows the log it writes:
    // Shutdown its results in the action log; Wake-on-LAN and none write no
    // log, and no window opens for them, nor a box.
    void theDataViewShowsTheChosenFunctionsLog_data()
    {
        QTest::addColumn<QString>("oldFunction");
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("log"); // empty: no window
        QTest::addColumn<QString>("type");
        const QString action = platform::besideProgram(QStringLiteral("EventLog.txt"));
        const QString sync = platform::besideProgram(QStringLiteral("logfile.txt"));
        QTest::newRow("wake-on-lan first") << "-" << 8 << "" << "";
        QTest::newRow("wake-on-lan after a time check") << "T" << 8 << "" << "";
        QTest::newRow("none after a time check") << "T" << 6 << "" << "";
        QTest::newRow("shutdown first") << "-" << 9 << action << "ACTION";
        QTest::newRow("shutdown after a time check") << "T" << 9 << action << "ACTION";
        QTest::newRow("time check after wake-on-lan") << "W" << 1 << sync << "SYNC";
    }
    void theDataViewShowsTheChosenFunctionsLog()
    {
        QFETCH(QString, oldFunction);
        QFETCH(int, index);
        QFETCH(QString, log);
        QFETCH(QString, type);
        test::ConsoleFixture f;
        COptions o = test::returningUserOptions();
        o.setControlFunction(oldFunction);
        o.setDisplayGraphData(true);
        o.setGraphAutoSelect(true);
        frmMDIMain& w = f.open(o);
        // A function without a log shows none from the start either.
        if (oldFunction != QLatin1String("T"))
            QVERIFY(!w.form(QStringLiteral("frmDataList")));

        w.optCntrlFunc_Click(index);

        if (log.isEmpty()) {
            QTRY_VERIFY(!w.form(QStringLiteral("frmDataList")));
        } else {
            auto* data = qobject_cast<frmDataList*>(w.form(QStringLiteral("frmDataList")));
            QVERIFY(data);
            QTRY_VERIFY(!data->busy());
            QCOMPARE(data->sDataFileName, log);
            QCOMPARE(data->sLogType, type);
        }
        QCOMPARE(f.boxTexts(), QStringList());
    }

    // Choosing a function closes the child windows; only graphs chosen by
    // function bring the graph and data windows back, for the new function.
    void graphAndDataWindowsAfterAFunctionIsChosen_data()
    {
        QTest::addColumn<bool>("autoSelect");
        QTest::newRow("graphs of the Graph tab") << false;
        QTest::newRow("graphs by function") << true;
    }
    void graphAndDataWindowsAfterAFunctionIsChosen()
    {
        QFETCH(bool, autoSelect);
        test::ConsoleFixture f;
        COptions o = test::returningUserOptions();
        o.setControlFunction(QStringLiteral("T"));
        o.setDisplayGraphData(true);
        o.setGraphOn(true);
        o.setGraphAutoSelect(autoSelect);
        o.setGraphClientOpts(QStringLiteral("0"));
        o.setGraphDifferenceOn(true);
        frmMDIMain& w = f.open(o);
        const auto graphs = [&w] {
            int n = 0;
            for (QWidget* child : w.childForms())
                n += child->objectName().startsWith(QLatin1String("frmGph")) ? 1 : 0;
            return n;
        };
        QVERIFY(w.form(QStringLiteral("frmDataList")));
        QVERIFY(graphs() > 0);

        w.optCntrlFunc_Click(7);

        QTRY_COMPARE(bool(w.form(QStringLiteral("frmDataList"))), autoSelect);
        QTRY_COMPARE(graphs() > 0, autoSelect);
        // The function's dialog opens either way; the options stay on.
        QCOMPARE(w.actionForm(), w.form(QStringLiteral("frmPing")));
        QVERIFY(data::gOptions().DisplayGraphData());
        QVERIFY(data::gOptions().GraphOn());
    }

    void relayEditorOpensOnItsOwnAndOnlyByHand()
    {
        test::ConsoleFixture f;
        COptions o = test::returningUserOptions();
        o.setControlFunction(QStringLiteral("X"));
        frmMDIMain& w = f.open(o);
        // Not at the load.
        QVERIFY(!w.form(QStringLiteral("frmRelaySetup")));
        QVERIFY(!w.actionForm());

        w.optCntrlFunc_Click(0);
        QWidget* ping = w.actionForm();
        w.txtCommand().setText(QStringLiteral("1 On Latch 1 9600"));
        w.optCntrlFunc_Click(5);
        QWidget* relay = w.form(QStringLiteral("frmRelaySetup"));
        QVERIFY(relay);
        QVERIFY(relay->isVisible());
        QVERIFY(relay->isWindow());
        QCOMPARE(w.txtCommand().text(), QString());
        // The relay editor is no function window.
        QCOMPARE(w.actionForm(), ping);
    }

    void doubleClickOnAFunctionChoosesIt()
    {
        test::ConsoleFixture f;
        frmMDIMain& w = f.open(test::returningUserOptions());
        w.show();
        QTest::mouseDClick(w.optCntrlFuncButtons[7], Qt::LeftButton);
        QCOMPARE(data::gOptions().ControlFunction(), QStringLiteral("P"));
        QCOMPARE(w.actionForm()->objectName(), QStringLiteral("frmPing"));
    }

    // ---- setting modes ----

    void modesWithoutAWait_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<bool>("startShown");
        QTest::addColumn<int>("modeAfter");
        QTest::newRow("manual") << 0 << "Command" << true << 2;
        QTest::newRow("once, time entry cancelled") << 3 << "Next" << false << 1;
        // The schedule loop finds no event and leaves the Manual mode stored.
        QTest::newRow("schedule, none to wait for") << 5 << "Next" << false << 2;
    }
    void modesWithoutAWait()
    {
        QFETCH(int, index);
        QFETCH(QString, caption);
        QFETCH(bool, startShown);
        QFETCH(int, modeAfter);
        test::ConsoleFixture f;
        COptions o = test::returningUserOptions();
        o.setSettingMode(index == 0 ? 3 : 2);
        o.setSyncNextTime(Date(0.0));
        frmMDIMain& w = f.open(o);
        data::gOptions().setChanged(false);
        const quint64 entries = engine::gRouterEntries;

        w.optSetting_Click(index);

        QCOMPARE(data::gOptions().SettingMode(), qint16(modeAfter));
        QCOMPARE(w.frameCommand->title(), caption);
        QCOMPARE(!w.cmdManualButton->isHidden(), startShown);
        QCOMPARE(w.mnuFileStart->isVisible(), startShown);
        QVERIFY(data::gOptions().Changed());
        QVERIFY(engine::gRouterEntries > entries);
        // Once: the time entry was asked and its cancel kept the old time.
        QCOMPARE(f.modalTitles.size(), index == 3 ? 1 : 0);
        QCOMPARE(data::gOptions().SyncNextTime(), Date(0.0));
        QCOMPARE(bool(w.form(QStringLiteral("frmSchedule"))), index == 5);
        QCOMPARE(functionButtonsEnabled(w), index != 5);
    }

    // Sched with an empty schedule leaves the Manual mode and the editor
    // open; the operator adds an event there and clicks Sched again: the
    // event he has not saved yet is what the mode runs on (the file read
    // over it dropped the event without a word, and the mode stayed Manual).
    void schedTakesTheEditorsUnsavedEvent()
    {
        test::ConsoleFixture f;
        test::writeClientList({{QStringLiteral("a"), QStringLiteral("127.0.0.9"), 1, QString()}});
        const QString file = platform::besideProgram(QStringLiteral("schedule.txt"));
        QFile out(file);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.close();
        COptions o = test::returningUserOptions();
        o.setScheduleFileName(file);
        frmMDIMain& w = f.open(o);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QTRY_VERIFY(w.activationCount() >= 1);
        // The schedule loop's waits end as soon as they run.
        const test::WaitEnder ender;

        // An empty schedule leaves the Manual mode stored.
        w.optSettingButtons[5]->click();
        QCOMPARE(data::gOptions().SettingMode(), qint16(2));
        auto* editor = qobject_cast<frmSchedule*>(w.form(QStringLiteral("frmSchedule")));
        QVERIFY(editor);
        QCOMPARE(editor->rowCount(), 0);
        // Due two hours from now: the loop has an event to wait for.
        test::addPingEventWhenAsked(f, twoHoursFromNow());
        editor->toolButton(QStringLiteral("Add"))->trigger();
        QCOMPARE(engine::gSchedule().Count(), 1);
        QVERIFY(engine::gSchedule().Changed());

        w.optSettingButtons[5]->click();

        QCOMPARE(data::gOptions().SettingMode(), qint16(6));
        QVERIFY(w.optSettingButtons[5]->isChecked());
        QCOMPARE(w.form(QStringLiteral("frmSchedule")), editor);
        QCOMPARE(editor->rowCount(), 1);
        QCOMPARE(engine::gSchedule().Count(), 1);
        QVERIFY(engine::gSchedule().Changed());
        QVERIFY(f.boxes.shown.isEmpty());
    }

    // The schedule editor opened by the main window: an event added through
    // the event dialog, with the main window's clients, saved to the file.
    void scheduleEditorAddsAnEvent()
    {
        test::ConsoleFixture f;
        test::writeClientList({{QStringLiteral("a"), QStringLiteral("127.10.0.1"), 1, QString()}});
        const QString file = platform::besideProgram(QStringLiteral("schedule.txt"));
        QFile out(file);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write("\"M-F\",#10:00:00#,\"<all>\",\"Heartbeat\",\"check heartbeat\",#FALSE#\r\n");
        out.close();
        COptions o = test::returningUserOptions();
        o.setScheduleFileName(file);
        frmMDIMain& w = f.open(o);
        w.load_schedule_file();
        auto* editor = qobject_cast<frmSchedule*>(w.form(QStringLiteral("frmSchedule")));
        QVERIFY(editor);
        QCOMPARE(editor->rowCount(), 1);
        QStringList clients;
        f.answerModal = [&clients](QDialog& d) {
            auto* e = qobject_cast<frmEventEdit*>(&d);
            if (!e)
                return int(QDialog::Rejected);
            for (int i = 0; i < e->cboClients->count(); ++i)
                clients << e->cboClients->itemText(i);
            e->txtTime->setText(QStringLiteral("18:30"));
            e->cboClients->setEditText(QStringLiteral("127.10.0.1"));
            e->optCntrlFunc[7]->click();
            e->cmdOK->click();
            return e->result();
        };
        editor->toolButton(QStringLiteral("Add"))->trigger();
        QCOMPARE(f.modalTitles, QStringList{QStringLiteral("Add / Edit Event")});
        QCOMPARE(clients, (QStringList{QStringLiteral("<all>"), QStringLiteral("127.10.0.1")}));
        QCOMPARE(engine::gSchedule().Count(), 2);
        QVERIFY(w.bResetSchedule);
        editor->toolButton(QStringLiteral("Save"))->trigger();
        QVERIFY(out.open(QIODevice::ReadOnly));
        QCOMPARE(out.readAll(), QByteArray("\"M-F\",#10:00:00#,\"<all>\",\"Heartbeat\",\"check heartbeat\",#FALSE#\r\n"
                                           "\"<all>\",#18:30:00#,\"127.10.0.1\",\"Ping\",\"Pings clients\",#FALSE#\r\n"));
    }

    // Sched chosen for the first time: no schedule file yet, so nothing to
    // wait for: the stored mode becomes Manual (the panel is left as it
    // is), and the activation after an event is added runs nothing; Sched
    // chosen again waits for that event.
    void schedOnFirstUseEndsInManualUntilChosenAgain()
    {
        test::ConsoleFixture f;
        test::writeClientList({{QStringLiteral("a"), QStringLiteral("127.0.0.9"), 1, QString()}});
        const QString file = platform::besideProgram(QStringLiteral("events.txt"));
        QFile::remove(file);
        COptions o = test::returningUserOptions();
        o.setScheduleFileName(file);
        frmMDIMain& w = f.open(o);

        w.optSettingButtons[5]->click();
        QCOMPARE(f.boxTexts(), QStringList{QStringLiteral("The event file,\r\n") + file
                                           + QStringLiteral("\r\nis missing or corrupt.")});
        QCOMPARE(data::gOptions().SettingMode(), qint16(2));
        QVERIFY(w.optSettingButtons[5]->isChecked());
        QCOMPARE(w.lblSettingTimeLabel->text(), QString());
        auto* editor = qobject_cast<frmSchedule*>(w.form(QStringLiteral("frmSchedule")));
        QVERIFY(editor);

        // An event two hours from now (tomorrow at that time after 22:00).
        const QString time = twoHoursFromNow();
        test::addPingEventWhenAsked(f, time);
        editor->toolButton(QStringLiteral("Add"))->trigger();
        QVERIFY(w.bResetSchedule);
        QCOMPARE(engine::gSchedule().Count(), 1);

        // The activation that follows the dialog's OK: Manual waits for nothing.
        activateWaitingForTheEvent(w);
        QCOMPARE(data::gOptions().SettingMode(), qint16(2));
        QCOMPARE(w.lblSettingTimeLabel->text(), QString());
        QVERIFY(!w.optCntrlFuncButtons[7]->isChecked());

        {
            const test::WaitEnder ender;
            w.optSettingButtons[5]->click();
        }
        QCOMPARE(data::gOptions().SettingMode(), qint16(6));
        QVERIFY(w.optSettingButtons[5]->isChecked());
        QVERIFY2(w.lblSettingTimeLabel->text().contains(QLatin1Char(' ') + time + QLatin1Char(':')), qPrintable(w.lblSettingTimeLabel->text()));
        // The panel shows the event waited for.
        QVERIFY(w.optCntrlFuncButtons[7]->isChecked());
        QCOMPARE(w.cboClientsBox->currentText(), QStringLiteral("127.0.0.9"));
    }

    void theStoredModeAgainRunsTheRouterButChangesNothing()
    {
        test::ConsoleFixture f;
        frmMDIMain& w = f.open(test::returningUserOptions());
        data::gOptions().setChanged(false);
        const quint64 entries = engine::gRouterEntries;
        w.optSetting_Click(0);
        QVERIFY(!data::gOptions().Changed());
        QCOMPARE(engine::gRouterEntries, entries + 1);
    }

    void autoKeepsThePanelAsItWas()
    {
        test::ConsoleFixture f;
        COptions o = test::returningUserOptions();
        o.setTimedInterval(600);
        frmMDIMain& w = f.open(o);
        w.show_run_state(7);
        QVERIFY(!functionButtonsEnabled(w));
        platform::clock::setVirtualTime(true);
        QString captionDuringWait;
        bool buttonsDuringWait = true;
        platform::singleShot(1000, nullptr, [&] {
            captionDuringWait = w.frameCommand->title();
            buttonsDuringWait = functionButtonsEnabled(w);
            w.optSetting_Click(0);
        });

        w.optSetting_Click(1);

        QCOMPARE(captionDuringWait, QStringLiteral("Next"));
        QVERIFY(!buttonsDuringWait);
        // Manual ended the wait of the Auto loop.
        QCOMPARE(data::gOptions().SettingMode(), qint16(2));
    }

    void continuousModeRunsUntilStop()
    {
        test::ConsoleFixture f;
        frmMDIMain& w = f.open(test::returningUserOptions());
        w.cboClients().setText(QString());
        platform::clock::setVirtualTime(true);
        QString caption;
        bool stopShown = false, comboEnabled = true, wolEnabled = false;
        int beepsBeforeStop = 0;
        platform::singleShot(12000, nullptr, [&] {
            caption = w.frameCommand->title();
            stopShown = !w.cmdStop->isHidden();
            comboEnabled = w.cboClientsBox->isEnabled();
            wolEnabled = w.optCntrlFuncButtons[8]->isEnabled();
            beepsBeforeStop = g_beeps;
            w.cmdStop_Click();
        });

        w.optSetting_Click(6);

        QCOMPARE(caption, QStringLiteral("Running"));
        QVERIFY(stopShown);
        QVERIFY(!comboEnabled);
        QVERIFY(wolEnabled);
        // The start member ran every 5 seconds: an empty client choice beeps.
        QCOMPARE(beepsBeforeStop, 2);
        // The loop ends in the Manual mode.
        QCOMPARE(data::gOptions().SettingMode(), qint16(2));
        QVERIFY(w.optSettingButtons[0]->isChecked());
        QVERIFY(w.cmdStop->isHidden());
    }

    void dailyTakesTheTimeEntered()
    {
        test::ConsoleFixture f;
        frmMDIMain& w = f.open(test::returningUserOptions());
        platform::clock::setVirtualTime(true);
        const Date next = now() + 1.0;
        f.answerModal = [&](QDialog& d) {
            auto* entry = qobject_cast<frmEnterTime*>(&d);
            entry->Form_Load();
            // Now's time of day has passed: it falls tomorrow.
            entry->txtTime->setText(formatDate(next, QStringLiteral("hh:nn:ss")));
            entry->cmdOK_Click();
            return int(QDialog::Accepted);
        };
        QString label;
        platform::singleShot(1000, nullptr, [&] {
            label = w.lblSettingTime().caption();
            w.optSetting_Click(0);
        });

        w.optSetting_Click(4);

        QCOMPARE(f.modalTitles, QStringList{QStringLiteral("Enter Time")});
        QVERIFY(std::abs(data::gOptions().SyncNextTime() - next) < 2.0 / 86400);
        // The loop showed the next setting in the short-date form.
        QCOMPARE(label, formatDate(next, QStringLiteral("m/d/yy")) + QLatin1Char(' ')
                            + formatDate(next, QStringLiteral("hh:nn:ss")));
    }

    // ---- Start, Stop and the start client ----

    void startWithoutAClientBeeps()
    {
        test::ConsoleFixture f;
        frmMDIMain& w = f.open(test::returningUserOptions());
        w.cboClients().setText(QString());
        w.cmdManual_Click();
        QCOMPARE(g_beeps, 1);
    }

    void stopEndsThePollOfAllClients()
    {
        test::ConsoleFixture f;
        frmMDIMain& w = f.open(test::returningUserOptions());
        w.cboClients().setText(QStringLiteral("<all>"));
        w.cmdManual().setCaption(QStringLiteral("Stop"));
        data::gOptions().setControlMode(3);
        w.cmdManual_Click();
        QCOMPARE(w.cmdManual().caption(), QStringLiteral("Start"));
        QVERIFY(!engine::currentRun().stopRequested);
        QCOMPARE(data::gOptions().ControlMode(), qint32(2));
    }

    void startClientIsStoredAndShownInTheTree()
    {
        test::ConsoleFixture f;
        frmMDIMain& w = f.open(test::returningUserOptions());
        test::TraceCapture trace;
        data::gOptions().setChanged(false);

        w.cboClientsBox->setCurrentText(QStringLiteral("127.9.9.9"));
        QVERIFY(w.bCboChanged);
        w.update_start_client(w.cboClients().text());
        QCOMPARE(data::gOptions().ClientStart(), QStringLiteral("127.9.9.9"));
        QVERIFY(data::gOptions().Changed());
        QVERIFY(trace.contains(QStringLiteral("upgrade my client, key: 127.9.9.9,  error: ")));
        // Not stored as done: the next Start or Options click tries again.
        QVERIFY(w.bCboChanged);

        w.cboClientsBox->setCurrentText(QStringLiteral("127.10.0.2"));
        w.update_start_client(w.cboClients().text());
        QVERIFY(!w.bCboChanged);
        QCOMPARE(w.trvClients->currentItem(), w.node(QStringLiteral("IP127.10.0.2")));
        QVERIFY(w.node(QStringLiteral("IP127.10.0.2"))->isExpanded());
    }

    // ---- the one-action panel ----

    // The activation after the options' OK sets the panel again from the
    // options; the function's dialog, closed by the operator, stays closed,
    // whichever layout the console had before.
    void theActivationAfterTheOptionsOpensNoDialog_data()
    {
        QTest::addColumn<bool>("singleActionBefore");
        QTest::newRow("client tree") << false;
        QTest::newRow("from the single-action layout") << true;
    }
    void theActivationAfterTheOptionsOpensNoDialog()
    {
        QFETCH(bool, singleActionBefore);
        test::ConsoleFixture f;
        COptions o = test::returningUserOptions();
        o.setControlFunction(QStringLiteral("P"));
        o.setClientStart(QStringLiteral("127.10.0.1"));
        o.setDisplayOneAct(singleActionBefore);
        frmMDIMain& w = f.open(o);
        // The load opened the function's dialog; the operator closes it.
        QCOMPARE(functionDialogsOpen(w), QStringList{QStringLiteral("frmPing")});
        w.subWindowOf(w.actionForm())->close();
        QTRY_VERIFY(functionDialogsOpen(w).isEmpty());

        // What the options dialog's OK leaves for the activation.
        data::gOptions().setDisplayOneAct(false);
        w.bResetPanel = true;
        w.bResetTree = singleActionBefore;
        w.MDIForm_Activate();

        QVERIFY(!w.bResetPanel);
        QVERIFY(w.optCntrlFuncButtons[7]->isChecked());
        QCOMPARE(data::gOptions().ControlFunction(), QStringLiteral("P"));
        QVERIFY2(functionDialogsOpen(w).isEmpty(), qPrintable(functionDialogsOpen(w).join(QLatin1Char(','))));
        // The operator's own choice still opens it.
        w.optCntrlFuncButtons[7]->click();
        QCOMPARE(functionDialogsOpen(w), QStringList{QStringLiteral("frmPing")});
    }

    // In the Sched mode every activation shows the next event on the panel.
    // Its dialog opens at most once for the event, and never over the
    // schedule editor the operator works in.
    void aScheduledEventOpensItsDialogAtMostOnce_data()
    {
        QTest::addColumn<bool>("inTheEditor");
        QTest::newRow("operator in the schedule editor") << true;
        QTest::newRow("editor closed") << false;
    }
    void aScheduledEventOpensItsDialogAtMostOnce()
    {
        QFETCH(bool, inTheEditor);
        test::ConsoleFixture f;
        test::writeClientList({{QStringLiteral("a"), QStringLiteral("127.0.0.9"), 1, QString()}});
        // Due two hours from now (or tomorrow at that time): the wait is long.
        const Date due = now();
        const int hour = (due.hour() + 2) % 24;
        const QString file = platform::besideProgram(QStringLiteral("schedule.txt"));
        QFile out(file);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(QStringLiteral("\"<all>\",#%1:%2:00#,\"127.0.0.9\",\"Ping\",\"Pings clients\",#FALSE#\r\n")
                      .arg(hour, 2, 10, QLatin1Char('0'))
                      .arg(due.minute(), 2, 10, QLatin1Char('0'))
                      .toLatin1());
        out.close();
        COptions o = test::returningUserOptions();
        o.setScheduleFileName(file);
        o.setSettingMode(6);
        o.setControlFunction(QStringLiteral("-"));
        frmMDIMain& w = f.open(o);
        auto* editor = qobject_cast<frmSchedule*>(w.form(QStringLiteral("frmSchedule")));
        QVERIFY(editor);
        if (inTheEditor) {
            QCOMPARE(w.mdiArea->currentSubWindow(), w.subWindowOf(editor));
        } else {
            w.subWindowOf(editor)->close();
            QTRY_VERIFY(!w.form(QStringLiteral("frmSchedule")));
        }
        QVERIFY(functionDialogsOpen(w).isEmpty());

        activateWaitingForTheEvent(w);
        // The panel shows the event either way.
        QVERIFY(w.optCntrlFuncButtons[7]->isChecked());
        QCOMPARE(data::gOptions().ControlFunction(), QStringLiteral("P"));
        if (inTheEditor) {
            QVERIFY2(functionDialogsOpen(w).isEmpty(), qPrintable(functionDialogsOpen(w).join(QLatin1Char(','))));
            QCOMPARE(w.mdiArea->currentSubWindow(), w.subWindowOf(editor));
        } else {
            QCOMPARE(functionDialogsOpen(w), QStringList{QStringLiteral("frmPing")});
            // The operator closes it; the next activations, for the same
            // event, leave it closed.
            w.subWindowOf(w.actionForm())->close();
            QTRY_VERIFY(functionDialogsOpen(w).isEmpty());
        }
        activateWaitingForTheEvent(w);
        activateWaitingForTheEvent(w);
        QVERIFY2(functionDialogsOpen(w).isEmpty(), qPrintable(functionDialogsOpen(w).join(QLatin1Char(','))));
        QVERIFY(w.optCntrlFuncButtons[7]->isChecked());
    }

    // A dialog is not cut by a main window too small for it: the window
    // grows, within the screen.
    void aChildWindowIsNotCut_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("dialog");
        QTest::newRow("time check") << 1 << "frmTimeChk";
        QTest::newRow("shutdown") << 9 << "frmShutdown";
    }
    void aChildWindowIsNotCut()
    {
        QFETCH(int, index);
        QFETCH(QString, dialog);
        FunctionDialog::setPinger([](const QString&, CaptionControl&, CaptionControl&) { return PingOutcome::NoAnswer; });
        test::ConsoleFixture f;
        frmMDIMain& w = f.open(test::returningUserOptions());
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QTRY_VERIFY(w.activationCount() >= 1);
        w.resize(460, 320);
        QTRY_COMPARE(w.size(), QSize(460, 320));
        const int treeBefore = w.picTree->width();

        w.optCntrlFunc_Click(index);

        QWidget* opened = w.actionForm();
        QVERIFY(opened);
        QCOMPARE(opened->objectName(), dialog);
        // The area is too small for it: it is shown whole, not maximised into
        // the area, and the area scrolls to it.
        QMdiSubWindow* sub = w.subWindowOf(opened);
        const QSize need = opened->minimumSizeHint();
        QTRY_VERIFY2(opened->width() >= need.width() && opened->height() >= need.height(),
                     qPrintable(QStringLiteral("needs %1x%2, has %3x%4")
                                    .arg(need.width())
                                    .arg(need.height())
                                    .arg(opened->width())
                                    .arg(opened->height())));
        QVERIFY(!sub->isMaximized());
        QVERIFY(w.mdiArea->horizontalScrollBar()->isVisible() || w.mdiArea->verticalScrollBar()->isVisible());
        // Neither the window nor the tree made room for it.
        QCOMPARE(w.size(), QSize(460, 320));
        QCOMPARE(w.picTree->width(), treeBefore);

        // Given the room, it takes the whole area again.
        w.resize(1200, 760);
        QTRY_VERIFY(sub->isMaximized());
        FunctionDialog::setPinger(nullptr);
    }

    // ---- the function dialogs in the window ----

    // Each function dialog shows its own picture in its window's corner.
    void functionDialogsShowTheirPictures_data() { functionDialogRows(); }
    void functionDialogsShowTheirPictures()
    {
        QFETCH(int, index);
        QFETCH(QString, dialog);
        QFETCH(QString, picture);
        test::ConsoleFixture f;
        FunctionDialog* d = openFunctionDialog(f, index);
        QVERIFY(d);
        QCOMPARE(d->objectName(), dialog);
        QVERIFY(!frmMDIMain::actionIcon(picture).isNull());
        QCOMPARE(image16(f.window->subWindowOf(d)->windowIcon()), image16(frmMDIMain::actionIcon(picture)));
        QVERIFY(image16(f.window->subWindowOf(d)->windowIcon()) != image16(f.window->windowIcon()));
    }

    // The lamp keeps the size of a lamp in the maximised window.
    void theLampKeepsItsSize_data() { functionDialogRows(); }
    void theLampKeepsItsSize()
    {
        QFETCH(int, index);
        test::ConsoleFixture f;
        FunctionDialog* d = openFunctionDialog(f, index);
        QVERIFY(d);
        // The check of the client at the opening lit the lamp.
        QTRY_VERIFY(d->lblUpDown->isVisible());
        QCOMPARE(d->lamp(), FunctionDialog::Lamp::Answered);
        QVERIFY(f.window->subWindowOf(d)->height() > 400);
        const int line = d->fontMetrics().height();
        QVERIFY2(d->lblUpDown->height() <= 2 * line && d->lblUpDown->width() <= 3 * line,
                 qPrintable(QStringLiteral("%1x%2").arg(d->lblUpDown->width()).arg(d->lblUpDown->height())));
    }

    // A client typed into a dialog's box and not finished with Return is no
    // change of client when the window closes: the closing window checks
    // nothing (its check and pause ran inside the close and crashed the
    // console) and stores the client as typed.
    void closingWithAnUnfinishedEntryChecksNothing_data() { functionDialogRows(); }
    void closingWithAnUnfinishedEntryChecksNothing()
    {
        QFETCH(int, index);
        test::ConsoleFixture f;
        QPointer<FunctionDialog> d = openFunctionDialog(f, index);
        QVERIFY(d);
        QStringList pinged;
        FunctionDialog::setPinger([&pinged](const QString& target, CaptionControl&, CaptionControl&) {
            pinged << target;
            return PingOutcome::Answered;
        });
        d->cboClients->lineEdit()->selectAll();
        QTest::keyClicks(d->cboClients->lineEdit(), QStringLiteral("127.10.0.2"));
        QVERIFY(d->cboClients->hasFocus());
        f.window->subWindowOf(d)->close();
        QTRY_VERIFY(!d);
        QCOMPARE(pinged, QStringList{});
        QCOMPARE(data::gOptions().ClientStart(), QStringLiteral("127.10.0.2"));
    }

    // The time check dialog opens with no option chosen and no picture;
    // until one is chosen Start runs the main window's time function.
    void timeCheckOpensWithNoOptionChosen_data()
    {
        QTest::addColumn<int>("index");
        QTest::newRow("time check") << 1;
        QTest::newRow("time set") << 2;
        QTest::newRow("forced set") << 3;
    }
    void timeCheckOpensWithNoOptionChosen()
    {
        QFETCH(int, index);
        test::ConsoleFixture f;
        auto* t = qobject_cast<frmTimeChk*>(openFunctionDialog(f, index));
        QVERIFY(t);
        for (int i = 1; i <= 3; ++i)
            QVERIFY2(!t->optCntrlFunc[std::size_t(i)]->isChecked(), qPrintable(QString::number(i)));
        QVERIFY(t->imgFunc->pixmap().isNull());
        QCOMPARE(int(t->function()), int(function_from_letter(func_from_index(qint16(index))).value()));
        // An option chosen shows its picture.
        t->optCntrlFunc[std::size_t(index)]->click();
        const QString picture = index == 1 ? QStringLiteral("CheckTime")
                                : index == 2 ? QStringLiteral("SetTime")
                                             : QStringLiteral("ForceTime");
        QCOMPARE(t->imgFunc->pixmap().toImage(), image16(frmMDIMain::actionIcon(picture)));
    }

    void oneActionButtonsOpenTheirDialog()
    {
        test::ConsoleFixture f;
        COptions o = test::returningUserOptions();
        o.setControlFuncArgs(QStringLiteral("Windows Reboot"));
        frmMDIMain& w = f.open(o);
        test::TraceCapture trace;

        w.cmdCmd_Click(1);
        QPointer<QWidget> first = w.actionForm();
        QVERIFY(first);
        QCOMPARE(first->objectName(), QStringLiteral("frmTimeChk"));
        QVERIFY(w.subWindowOf(first)->isMaximized());

        // The same button again closes the dialog and opens it afresh.
        w.cmdCmd_Click(1);
        QTRY_VERIFY(!first);
        QCOMPARE(w.actionForm()->objectName(), QStringLiteral("frmTimeChk"));

        w.cmdCmd_Click(9);
        auto* shutdown = qobject_cast<FunctionDialog*>(w.actionForm());
        QCOMPARE(shutdown->objectName(), QStringLiteral("frmShutdown"));
        QCOMPARE(shutdown->txtCmdStrg->text(), QStringLiteral("Windows Reboot"));
        QCOMPARE(w.childForms().size(), 1);

        w.cmdCmd_Click(3);
        QVERIFY(trace.contains(QStringLiteral("cmdCmd Unknown index: 3")));
        QCOMPARE(w.actionForm(), shutdown);
    }

    // ---- the exit sequence ----

    void exitWithUnchangedOptionsWritesNoStore()
    {
        test::ConsoleFixture f;
        test::createSharedStore();
        SaveSetting(kServiceName, QStringLiteral("Options"), QStringLiteral("Changed"), QStringLiteral("False"));
        frmMDIMain& w = f.open(test::returningUserOptions());
        DeleteSetting(QStringLiteral("Rallion"), QStringLiteral("Options"));

        QVERIFY(w.MDIForm_Unload());

        QVERIFY(GetAllSettings(QStringLiteral("Rallion"), QStringLiteral("Options")).isEmpty());
        QCOMPARE(setting(kServiceName, QStringLiteral("Options"), QStringLiteral("Changed")), QStringLiteral("False"));
        QVERIFY(setting(kServiceName, QStringLiteral("Options"), QStringLiteral("TCPPort")).isEmpty());
        QCOMPARE(f.ends, QList<int>{0});
        QVERIFY(f.boxes.shown.isEmpty());
    }

    void exitWithChangedOptionsHandsThemToTheService()
    {
        test::ConsoleFixture f;
        test::createSharedStore();
        SaveSetting(kServiceName, QStringLiteral("Options"), QStringLiteral("Changed"), QStringLiteral("False"));
        frmMDIMain& w = f.open(test::returningUserOptions());
        w.optCntrlFunc_Click(1);
        data::gOptions().setTCPPort(4321);

        QVERIFY(w.MDIForm_Unload());

        QCOMPARE(setting(QStringLiteral("Rallion"), QStringLiteral("Options"), QStringLiteral("TCPPort")), QStringLiteral("4321"));
        QCOMPARE(setting(QStringLiteral("Rallion"), QStringLiteral("Options"), QStringLiteral("ControlFunction")),
                 QStringLiteral("T"));
        QCOMPARE(setting(kServiceName, QStringLiteral("Options"), QStringLiteral("TCPPort")), QStringLiteral("4321"));
        QCOMPARE(setting(kServiceName, QStringLiteral("Options"), QStringLiteral("ControlFunction")), QStringLiteral("T"));
        QCOMPARE(setting(kServiceName, QStringLiteral("Options"), QStringLiteral("Changed")), QStringLiteral("True"));
        QCOMPARE(f.ends, QList<int>{0});
        QVERIFY(w.isUnloaded());
        QVERIFY(!w.isVisible());
    }

    void exitAsksAboutAChangedClientList_data()
    {
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("ended");
        QTest::addColumn<bool>("listSaved");
        QTest::newRow("cancel") << int(mb::Cancel) << false << false;
        QTest::newRow("yes") << int(mb::Yes) << true << true;
        QTest::newRow("no") << int(mb::No) << true << false;
    }
    void exitAsksAboutAChangedClientList()
    {
        QFETCH(int, answer);
        QFETCH(bool, ended);
        QFETCH(bool, listSaved);
        test::ConsoleFixture f;
        test::createSharedStore();
        SaveSetting(kServiceName, QStringLiteral("Options"), QStringLiteral("Changed"), QStringLiteral("False"));
        frmMDIMain& w = f.open(test::returningUserOptions());
        DeleteSetting(QStringLiteral("Rallion"), QStringLiteral("Options"));
        f.inputs.answers = {QStringLiteral("127.10.0.9")};
        w.Clients_Add();
        f.boxes.answers = {answer};
        if (answer == mb::Cancel)
            data::gOptions().setChanged(true);

        QCOMPARE(w.MDIForm_Unload(), ended);

        QCOMPARE(f.boxes.shown.size(), 1);
        QCOMPARE(f.boxes.shown[0].text, QStringLiteral("Save changes to client list?"));
        QCOMPARE(f.boxes.shown[0].style, mb::YesNoCancel + mb::Exclamation);
        QCOMPARE(f.boxes.shown[0].title, QStringLiteral("Saving Changes"));
        QCOMPARE(f.ends.size(), ended ? 1 : 0);
        QCOMPARE(w.isUnloaded(), ended);
        colClients file;
        file.Read_in_file(test::clientListPath(), 0);
        QCOMPARE(bool(file.find(QStringLiteral("127.10.0.9"))), listSaved);
        // A saved list hands the options over even when they did not change;
        // a cancelled exit hands nothing over.
        const bool handedOver = listSaved;
        QCOMPARE(setting(kServiceName, QStringLiteral("Options"), QStringLiteral("Changed")),
                 handedOver ? QStringLiteral("True") : QStringLiteral("False"));
        QCOMPARE(!GetAllSettings(QStringLiteral("Rallion"), QStringLiteral("Options")).isEmpty(), handedOver);
    }

    // The exit asks about the client list only while it holds a change that
    // is not in its file: not once the Client List has saved it, nor after
    // the options' OK saved a client added there, nor for a display option
    // of the clients, which changes no client.
    void exitAfterASavedListAsksNothing_data()
    {
        QTest::addColumn<int>("way");
        QTest::newRow("added, then saved by the Client List") << 0;
        QTest::newRow("added in the options, saved by their OK") << 1;
        QTest::newRow("a display option of the clients") << 2;
    }
    void exitAfterASavedListAsksNothing()
    {
        QFETCH(int, way);
        test::ConsoleFixture f;
        frmMDIMain& w = f.open(test::returningUserOptions());
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        f.inputs.answers = {QStringLiteral("127.10.0.9")};
        if (way == 0) {
            w.Clients_Add();
            w.cmdEditClients_Click();
            auto* directory = qobject_cast<frmClientDirectory*>(w.form(QStringLiteral("frmClientDirectory")));
            QVERIFY(directory);
            directory->toolButton(QStringLiteral("Save"))->trigger();
        } else {
            w.mnuOptions_Click(way == 1 ? 6 : 2);
            QPointer<frmOptions> options = qobject_cast<frmOptions*>(w.form(QStringLiteral("frmOptions")));
            QVERIFY(options);
            if (way == 1)
                options->cmdAddClient->click();
            else
                options->chkDispCli[0]->click();
            options->cmdOK->click();
            QTRY_VERIFY(options.isNull());
        }
        colClients file;
        file.Read_in_file(test::clientListPath(), 0);
        QCOMPARE(bool(file.find(QStringLiteral("127.10.0.9"))), way != 2);

        QVERIFY(w.MDIForm_Unload());
        QCOMPARE(f.boxTexts(), QStringList{});
        QCOMPARE(f.ends.size(), 1);
    }

    // A client added from the menu, then the Client List opened and left by
    // its Cancel, which marks the list unchanged: the exit still asks about
    // the list, and Yes writes the added client into the file.
    void exitAsksAfterTheClientListWasCancelled()
    {
        test::ConsoleFixture f;
        frmMDIMain& w = f.open(test::returningUserOptions());
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        f.inputs.answers = {QStringLiteral("127.10.0.9")};
        w.Clients_Add();
        w.cmdEditClients_Click();
        auto* directory = qobject_cast<frmClientDirectory*>(w.form(QStringLiteral("frmClientDirectory")));
        QVERIFY(directory);
        QVERIFY(directory->isVisible());
        directory->cmdCancel->click();
        QTRY_VERIFY(!w.form(QStringLiteral("frmClientDirectory")));
        QVERIFY(!w.myClients().Changed());

        f.boxes.answers = {mb::Yes};
        QVERIFY(w.MDIForm_Unload());

        QCOMPARE(f.boxTexts(), QStringList{QStringLiteral("Save changes to client list?")});
        colClients file;
        file.Read_in_file(test::clientListPath(), 0);
        QVERIFY(file.find(QStringLiteral("127.10.0.9")));
    }

    // The exit closes every window of its own that is open, each by its own
    // close (which stores its place and asks about its changes).
    void exitClosesEveryWindowOfItsOwn()
    {
        test::ConsoleFixture f;
        frmMDIMain& w = f.open(test::returningUserOptions());
        QList<QPointer<QWidget>> open;
        for (const QString& name : {QStringLiteral("frmOptions"), QStringLiteral("frmServerTest"),
                                    QStringLiteral("frmRelaySetup"), QStringLiteral("frmTip")}) {
            QWidget* window = w.loadForm(name);
            QVERIFY2(window && window->isWindow(), qPrintable(name));
            window->show();
            open << window;
        }
        f.boxes.answers = {mb::No, mb::No, mb::No, mb::No};
        QVERIFY(w.MDIForm_Unload());
        for (const QPointer<QWidget>& window : std::as_const(open))
            QVERIFY2(!window || !window->isVisible(), qPrintable(window->objectName() + QStringLiteral(" stayed open")));
    }

    void exitWhileMinimisedAsksAndKeepsTheLayout()
    {
        test::ConsoleFixture f;
        frmMDIMain& w = f.open(test::returningUserOptions());
        SaveSetting(QStringLiteral("Rallion"), QStringLiteral("Settings"), QStringLiteral("frmMDIMainWidth"),
                    QStringLiteral("1234"));
        w.setClientsChanged(true);
        w.showMinimized();
        QTRY_VERIFY(w.isMinimized());

        f.boxes.answers = {mb::No};
        QVERIFY(w.MDIForm_Unload());

        // Unsaved clients are asked about as at any exit.
        QCOMPARE(f.boxTexts(), QStringList{QStringLiteral("Save changes to client list?")});
        QCOMPARE(setting(QStringLiteral("Rallion"), QStringLiteral("Settings"), QStringLiteral("frmMDIMainWidth")),
                 QStringLiteral("1234"));
    }

    void exitInTheNormalStateSavesTheLayoutAndTheStartClient()
    {
        test::ConsoleFixture f;
        frmMDIMain& w = f.open(test::returningUserOptions());
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        w.mnuWindowsArrange_Click(1);
        w.cboClientsBox->setCurrentText(QStringLiteral("127.10.0.1"));
        engine::gSchedule().setChanged(true);
        f.boxes.answers = {mb::No};

        QVERIFY(w.MDIForm_Unload());

        QCOMPARE(setting(QStringLiteral("Rallion"), QStringLiteral("Settings"), QStringLiteral("frmMDIMainArrange")),
                 QStringLiteral("1"));
        QCOMPARE(setting(QStringLiteral("Rallion"), QStringLiteral("Settings"), QStringLiteral("frmMDIMainTreeWidth")),
                 QString::number(w.nTreeWidth()));
        QCOMPARE(setting(QStringLiteral("Rallion"), QStringLiteral("Settings"), QStringLiteral("frmMDIMainWidth")).toDouble(),
                 frmMDIMain::toTwips(w.geometry().width()));
        QCOMPARE(data::gOptions().ClientStart(), QStringLiteral("127.10.0.1"));
        QCOMPARE(setting(QStringLiteral("Rallion"), QStringLiteral("Options"), QStringLiteral("ClientStart")),
                 QStringLiteral("127.10.0.1"));
        QCOMPARE(f.boxes.shown.size(), 1);
        QCOMPARE(f.boxes.shown[0].text, QStringLiteral("Save changes to the schedule?"));
        QCOMPARE(f.boxes.shown[0].buttons(), mb::YesNo);

        // The next window takes the layout back.
        const int treeWidth = w.nTreeWidth();
        f.window.reset();
        frmMDIMain& again = f.make();
        QCOMPARE(again.nArrange(), 1);
        QCOMPARE(again.nTreeWidth(), treeWidth);
    }

    void closingTheWindowRunsTheExit()
    {
        test::ConsoleFixture f;
        frmMDIMain& w = f.open(test::returningUserOptions());
        w.show();
        w.setClientsChanged(true);
        f.boxes.answers = {mb::Cancel};
        QVERIFY(!w.close());
        QVERIFY(w.isVisible());
        QVERIFY(f.ends.isEmpty());
        f.boxes.answers = {mb::No};
        QVERIFY(w.close());
        QCOMPARE(f.ends, QList<int>{0});
    }

    // ---- the window's place and size ----

    // Closed and opened again five times without being touched, the window
    // comes back at the same place and size, with the same tree: the place
    // stored is the frame's corner, which is what the load puts back (the
    // offscreen platform draws a frame around a window, as a window manager
    // does), and the window's first layout gives the tree nothing (the data
    // window may take some of it, the same at every start).
    void placeAndSizeHoldOverRestarts_data()
    {
        QTest::addColumn<bool>("dataView");
        QTest::newRow("tree and panel") << false;
        QTest::newRow("with the data view") << true;
    }
    void placeAndSizeHoldOverRestarts()
    {
        QFETCH(bool, dataView);
        test::ConsoleFixture f;
        COptions o = test::returningUserOptions();
        o.setDisplayGraphData(dataView);
        // Room for the data window beside the tree and the panel.
        storeLayout(QPoint(10, 8), QSize(780, 480), 3000);
        frmMDIMain* w = &f.open(o);
        int tree = 0;
        for (int start = 1; start <= 6; ++start) {
            w->show();
            QVERIFY(QTest::qWaitForWindowExposed(w));
            QTRY_VERIFY(w->activationCount() >= 1);
            QVERIFY2(w->frameGeometry().topLeft() != w->geometry().topLeft(), "the platform draws no frame");
            QCOMPARE(w->pos(), QPoint(10, 8));
            QCOMPARE(w->size(), QSize(780, 480));
            if (start == 1)
                tree = w->nTreeWidth();
            QCOMPARE(w->nTreeWidth(), tree);
            if (!dataView)
                QCOMPARE(w->nTreeWidth(), 3000);
            if (start == 6)
                break;
            QVERIFY(w->MDIForm_Unload());
            f.window.reset();
            w = &f.make();
        }
    }

    // Children that open and close leave the window's size and the tree's
    // width as the operator left them, however much room they need: a child
    // that needs more than the area has is shown whole and the area scrolls.
    // The exit stores the operator's layout, and the next start opens with it.
    void childrenLeaveTheWindowAndTheTreeAlone()
    {
        FunctionDialog::setPinger([](const QString&, CaptionControl&, CaptionControl&) { return PingOutcome::NoAnswer; });
        test::ConsoleFixture f;
        COptions o = test::returningUserOptions();
        // The tree takes a third of the operator's width changes; the data
        // view shows the log of the function chosen (the relay, which opens
        // no dialog at the start).
        o.setControlFunction(QStringLiteral("X"));
        o.setDisplayGraphData(true);
        o.setGraphOn(true);
        o.setGraphAutoSelect(false);
        o.setGraphClientOpts(QStringLiteral("07"));
        // Room for the data window and the graphs beside the tree and the
        // panel, not for the shutdown dialog.
        const QSize own(780, 460);
        const int tree = 3000;
        storeLayout(QPoint(0, 0), own, tree);
        frmMDIMain& w = f.open(o);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QTRY_VERIFY(w.activationCount() >= 1);
        QCOMPARE(w.childForms().size(), 3);
        QCOMPARE(w.size(), own);
        QCOMPARE(w.nTreeWidth(), tree);
        const int treePixels = w.picTree->width();

        w.load_schedule_file();
        w.start_client_graph(QStringLiteral("nContactCount"), 0);
        w.start_client_graph(QStringLiteral("dContactDate"), 0);
        w.optCntrlFunc_Click(9);
        QWidget* shutdown = w.actionForm();
        QVERIFY(shutdown);
        const QSize need = shutdown->minimumSizeHint();
        QTRY_VERIFY(shutdown->width() >= need.width() && shutdown->height() >= need.height());
        w.start_client_graph(QStringLiteral("sglTimeDiffSec"), 0);
        w.load_schedule_file();
        w.MDIForm_Activate();
        QCOMPARE(w.size(), own);
        QCOMPARE(w.nTreeWidth(), tree);
        QCOMPARE(w.picTree->width(), treePixels);

        w.subWindowOf(shutdown)->close();
        w.unload_child_forms();
        QTRY_VERIFY(w.childForms().isEmpty());
        QCOMPARE(w.size(), own);
        QCOMPARE(w.nTreeWidth(), tree);

        w.optCntrlFunc_Click(9);
        QVERIFY(w.MDIForm_Unload());
        QCOMPARE(setting(QStringLiteral("Rallion"), QStringLiteral("Settings"), QStringLiteral("frmMDIMainWidth")).toDouble(),
                 frmMDIMain::toTwips(own.width()));
        QCOMPARE(setting(QStringLiteral("Rallion"), QStringLiteral("Settings"), QStringLiteral("frmMDIMainTreeWidth")),
                 QString::number(tree));
        f.window.reset();
        frmMDIMain& again = f.make();
        again.show();
        QVERIFY(QTest::qWaitForWindowExposed(&again));
        QTRY_VERIFY(again.activationCount() >= 1);
        QCOMPARE(again.size(), own);
        QCOMPARE(again.nTreeWidth(), tree);
        FunctionDialog::setPinger(nullptr);
    }

    // Tiled beside nine graphs, the schedule editor keeps what shows its
    // toolbar and its column headings whole, at the tiling and at each
    // activation; the graphs share the rest, each at least its least size,
    // and the area scrolls to what it cannot hold.
    void tiledChildrenKeepTheirLeastSize()
    {
        test::ConsoleFixture f;
        const QString file = platform::besideProgram(QStringLiteral("schedule.txt"));
        QFile out(file);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write("\"Sat-Sun\",#23:50:00#,\"<all>\",\"Force time set\",\"forced client timeset\",#FALSE#\r\n");
        out.close();
        COptions o = test::returningUserOptions();
        o.setScheduleFileName(file);
        storeLayout(QPoint(0, 0), QSize(790, 500), 1500);
        frmMDIMain& w = f.open(o);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QTRY_VERIFY(w.activationCount() >= 1);
        for (int i = 0; i < 9; ++i)
            w.start_client_graph(QStringLiteral("sglTimeDiffSec"), 0);
        w.load_schedule_file();
        auto* editor = qobject_cast<frmSchedule*>(w.form(QStringLiteral("frmSchedule")));
        QVERIFY(editor);
        QMdiSubWindow* sub = w.subWindowOf(editor);
        QCOMPARE(w.mdiArea->currentSubWindow(), sub);
        for (int round = 0; round < 2; ++round) {
            if (round == 0)
                w.mnuWindowsArrange_Click(2);
            else
                w.MDIForm_Activate();
            QCOMPARE(w.mdiArea->subWindowList().size(), 10);
            QRect all;
            for (QMdiSubWindow* s : w.mdiArea->subWindowList()) {
                const QSize least = frmMDIMain::leastSize(s);
                QVERIFY2(s->width() >= least.width() && s->height() >= least.height(),
                         qPrintable(s->windowTitle() + QStringLiteral(" %1x%2").arg(s->width()).arg(s->height())));
                all |= s->geometry();
            }
            QCOMPARE(test::firstCutCell(*editor->ListView1), QString());
            // Side by side they are wider than the area, which scrolls (to
            // the editor, the active one).
            QVERIFY(all.width() > w.mdiArea->viewport()->width());
            QTRY_VERIFY(w.mdiArea->horizontalScrollBar()->isVisible());
        }
    }

    // ---- layout ----

    void splitterSetsTheTreeWidth()
    {
        test::ConsoleFixture f;
        frmMDIMain& w = f.open(test::returningUserOptions());
        w.resize(1000, 600);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        w.HScroll1->setValue(3000);
        QCOMPARE(w.nTreeWidth(), 3000);
        QCOMPARE(w.picTree->width(), 200);
        QCOMPARE(w.trvClients->width(), 200 - 12);
        w.HScroll1->setValue(100);
        QCOMPARE(w.nTreeWidth(), 3000);
        QCOMPARE(w.picTree->width(), 200);
    }

    void withTheDataViewTheTreeTakesAThirdOfAWidthChange()
    {
        test::ConsoleFixture f;
        COptions o = test::returningUserOptions();
        o.setDisplayGraphData(true);
        frmMDIMain& w = f.open(o);
        w.resize(1000, 600);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QTRY_COMPARE(w.clientArea->width(), 1000);
        w.HScroll1->setValue(3000);
        // The client area shrinks by 300 twips: the tree by 100.
        w.resize(980, 600);
        QTRY_COMPARE(w.clientArea->width(), 980);
        QCOMPARE(w.nTreeWidth(), 2900);

        // Graphs and data view off: a resize leaves the tree alone.
        data::gOptions().setDisplayGraphData(false);
        w.resize(1000, 600);
        QTRY_COMPARE(w.clientArea->width(), 1000);
        QCOMPARE(w.nTreeWidth(), 2900);
    }

    void viewMenuItems()
    {
        test::ConsoleFixture f;
        // A function with a log, which the data view shows.
        COptions start = test::returningUserOptions();
        start.setControlFunction(QStringLiteral("P"));
        frmMDIMain& w = f.open(start);
        w.show();
        COptions& o = data::gOptions();

        o.setChanged(false);
        w.mnuviewGraphs_Click();
        QVERIFY(o.GraphOn());
        QVERIFY(!o.Changed());
        w.mnuviewGraphs_Click();
        QVERIFY(!o.GraphOn());
        QVERIFY(o.Changed());

        o.setChanged(false);
        w.mnuViewClientNone_Click();
        QVERIFY(o.DisplayOneAct());
        QVERIFY(!o.Changed());
        QVERIFY(w.picTree->isHidden());
        QVERIFY(w.picControl->isHidden());
        QVERIFY(!w.picCommand->isHidden());
        QVERIFY(!w.mnuClients->menuAction()->isVisible());

        w.mnuViewClientOnly_Click();
        QVERIFY(!o.DisplayOneAct());
        QVERIFY(o.DisplayClientTree());
        QVERIFY(o.Changed());
        QVERIFY(!w.picTree->isHidden());
        QVERIFY(!w.picControl->isHidden());
        QVERIFY(w.picCommand->isHidden());
        QVERIFY(w.mnuViewClientOnly->isChecked());

        w.mnuViewControl_Click();
        QVERIFY(w.picControl->isHidden());
        QVERIFY(!o.DisplayControlPanel());
        // With graphs and data view off the window fits its panels (and the
        // splitter's handle beside the tree), as far as its least width lets it.
        w.calc_layout_width();
        const int frame = w.frameGeometry().width() - w.width();
        QTRY_COMPARE(w.frameGeometry().width(),
                     qMax(frmMDIMain::toPixels(w.panelWidth(w.picTree) + 50 + frmMDIMain::toTwips(w.clientArea->handleWidth())),
                          w.minimumWidth() + frame));
        QVERIFY(w.width() < 200);

        w.mnuviewData_Click();
        QVERIFY(o.DisplayGraphData());
        QVERIFY(w.form(QStringLiteral("frmDataList")));
        w.mnuviewData_Click();
        QVERIFY(!o.DisplayGraphData());
        QTRY_VERIFY(!w.form(QStringLiteral("frmDataList")));
    }

    void cascadeRestoresMinimisedDataWindows()
    {
        test::ConsoleFixture f;
        frmMDIMain& w = f.open(test::returningUserOptions());
        w.show();
        w.load_schedule_file();
        QMdiSubWindow* schedule = w.subWindowOf(w.form(QStringLiteral("frmSchedule")));
        schedule->showMinimized();
        w.mnuWindowsArrange_Click(2);
        QVERIFY(schedule->isMinimized());
        QCOMPARE(w.nArrange(), 2);
        QVERIFY(w.mnuWindowsArrange[2]->isChecked());
        w.mnuWindowsArrange_Click(0);
        QVERIFY(!schedule->isMinimized());
        QCOMPARE(w.nArrange(), 0);
        QVERIFY(w.mnuWindowsArrange[0]->isChecked());
        QVERIFY(!w.mnuWindowsArrange[2]->isChecked());
        w.mnuWindowsArrange_Click(7);
        QCOMPARE(w.nArrange(), 0);
        w.cmdArrange_Click();
        QCOMPARE(w.nArrange(), 1);
    }
};

int main(int argc, char** argv) { return rln::test::runTests<ControlPanelTest, WindowApplication>(argc, argv); }

#include "tst_controlpanel.moc"
