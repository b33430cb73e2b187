// The schedule editor and the event edit dialog as the operator uses them:
// events are added and edited through the dialog (with the time entry
// dialog and the argument editors on top of it), skipped, deleted and
// reverted, the questions are answered, and the schedule file, the schedule
// in memory and what the main window was told are read back.
#include "data/events.h"
#include "data/format.h"
#include "data/globals.h"
#include "data/options.h"
#include "data/prompt.h"
#include "dialogs/commandeditor.h"
#include "dialogs/eventedit.h"
#include "dialogs/relaysetup.h"
#include "dialogs/scheduleeditor.h"
#include "engine/globals.h"
#include "platform/folders.h"
#include "support/columnfit.h"
#include "support/recorders.h"
#include "support/testmain.h"
#include "support/quietmainform.h"
#include "views/timeentry.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QUrl>
#include <ctime>
#include <functional>

using namespace rln;

namespace {

int g_beeps = 0;
void countBeep() { ++g_beeps; }

QString schedulePath() { return platform::besideProgram(QStringLiteral("schedule.txt")); }

QByteArray fileText()
{
    QFile f(schedulePath());
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

const QByteArray kFour = "\"M-F\",#10:00:00#,\"<all>\",\"Check time\",\"checks time on clients\",#FALSE#\r\n"
                         "\"Sat\",#00:00:00#,\"127.10.0.1\",\"Heartbeat\",\"check heartbeat\",#TRUE#\r\n"
                         "\"<all>\",#07:30:00#,\"127.10.0.2\",\"Run\",\"c:\\tools\\sync.exe\",#FALSE#\r\n"
                         "\"Sun\",#22:15:00#,\"<all>\",\"WOL\",\"WOL-127.2.3.255-127.2.3.4-00-11-22-33-44-55\",#FALSE#\r\n";

class FakeMain : public test::QuietMainForm {
public:
    QStringList items{QStringLiteral("<all>"), QStringLiteral("127.10.0.1"), QStringLiteral("127.10.0.2"),
                      QStringLiteral("127.10.0.1")};
    int announced = 0;
    QStringList opened;   // do_open_collect's files
    QStringList clientBoxItems() const override { return items; }
    void announceOptionsChanged() override { ++announced; }
    void do_open_collect(const QString& file) override
    {
        opened << file;
        engine::gSchedule().Read_in_file(file);
    }
};

using Answer = std::function<int(QDialog&)>;

// The editor as the main window opens it, over the schedule file.
struct Editor {
    FakeMain main;
    COptions options;
    frmSchedule window;
    QList<Answer> answers;   // every modal dialog, in the order they open
    QStringList titles;

    explicit Editor(const QByteArray& content = kFour)
    {
        QFile f(schedulePath());
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        f.write(content);
        f.close();
        colEvents& s = engine::gSchedule();
        s.Read_in_file(schedulePath());
        s.setChanged(false);
        options.setSettingMode(6);
        options.setScheduleFileName(schedulePath());
        window.mySchedule = &s;
        window.myMain = &main;
        window.myoptions = &options;
        window.modalRunner = [this](QDialog& d) {
            titles << d.windowTitle();
            return answers.isEmpty() ? int(QDialog::Rejected) : answers.takeFirst()(d);
        };
        window.show();
    }
    colEvents& schedule() { return engine::gSchedule(); }
    QStringList column(int cellNumber) const
    {
        QStringList texts;
        for (int r = 1; r <= window.rowCount(); ++r)
            texts << (cellNumber == 0 ? window.row(r).id : window.cell(r, cellNumber));
        return texts;
    }
    QStringList icons() const
    {
        QStringList k;
        for (int r = 1; r <= window.rowCount(); ++r)
            k << window.rowIcon(r);
        return k;
    }
    void click(const QString& key) { window.toolButton(key)->trigger(); }
};

template <typename D>
Answer on(std::function<int(D&)> f)
{
    return [f](QDialog& d) {
        auto* typed = qobject_cast<D*>(&d);
        return typed ? f(*typed) : -1;
    };
}

Answer eventOK(std::function<void(frmEventEdit&)> fill)
{
    return on<frmEventEdit>([fill](frmEventEdit& e) {
        fill(e);
        e.cmdOK->click();
        return e.result();
    });
}

QDateTime at(int h, int m) { return QDateTime(QDate(2026, 3, 16), QTime(h, m)); }

} // namespace

class TestScheduleEditor : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        qputenv("TZ", "UTC");
        tzset();
    }
    void init()
    {
        test::resetState();
        data::gProgramTitle = QStringLiteral("Rallion");
        QVERIFY(test::freezeLocalTime(at(9, 0)));
        g_beeps = 0;
        setBeepHandler(countBeep);
    }
    void cleanup() { setBeepHandler(nullptr); }

    // ---- the editor ----

    void showsTheEvents()
    {
        Editor ed;
        QCOMPARE(ed.window.windowTitle(), QStringLiteral("Schedule Editor"));
        QCOMPARE(ed.column(0), (QStringList{"01", "02", "03", "04"}));
        QCOMPARE(ed.column(1), (QStringList{"M-F", "Sat", "<all>", "Sun"}));
        // An event at midnight shows an empty time.
        QCOMPARE(ed.column(2), (QStringList{"10:00", "", "07:30", "22:15"}));
        QCOMPARE(ed.column(4), (QStringList{"Check time", "Heartbeat", "Run", "WOL"}));
        QCOMPARE(ed.icons(), (QStringList{"CheckTime", "Skip", "Run", "WOL"}));
        QCOMPARE(ed.window.ListView1->iconSize(), QSize(32, 32));
        QCOMPARE(engine::gScheduleView, static_cast<ScheduleView*>(&ed.window));
    }

    // Every heading and cell shows whole, whatever size the window had when
    // it loaded (a child window opens small), with the large pictures and
    // with the small ones, and after an edit that wrote a longer text; and
    // the window asks for the width that shows them.
    void columnsFitTheirContents_data()
    {
        QTest::addColumn<int>("events");
        QTest::addColumn<QSize>("size");
        QTest::newRow("large pictures, small window") << 4 << QSize(280, 260);
        QTest::newRow("large pictures, wide window") << 4 << QSize(900, 300);
        QTest::newRow("small pictures") << 12 << QSize(280, 260);
    }
    void columnsFitTheirContents()
    {
        QFETCH(int, events);
        QFETCH(QSize, size);
        QByteArray content = kFour;
        for (int i = 4; i < events; ++i)
            content += "\"Sat-Sun\",#23:50:00#,\"127.10.0.2\",\"Force time set\",\"forced client timeset\",#FALSE#\r\n";
        Editor ed(content);
        ed.window.resize(size);
        ed.window.load_list();
        QCOMPARE(ed.window.rowCount(), events);
        QVERIFY2(test::firstCutCell(*ed.window.ListView1).isEmpty(), qPrintable(test::firstCutCell(*ed.window.ListView1)));
        QVERIFY(ed.window.sizeHint().width() > test::columnsWidth(*ed.window.ListView1));

        const QString longer = QStringLiteral("c:\\tools\\a much longer command line than any before it, and longer.exe");
        ed.answers = {eventOK([&longer](frmEventEdit& e) { e.txtCommand->setText(longer); })};
        ed.window.selectRow(1);
        ed.click(QStringLiteral("Edit"));
        QCOMPARE(ed.window.cell(1, 5), longer);
        QVERIFY2(test::firstCutCell(*ed.window.ListView1).isEmpty(), qPrintable(test::firstCutCell(*ed.window.ListView1)));
    }

    // Each row shows its picture: a skipped event the Skip picture, which no
    // function has, the relay's X-10 event its own; the drag of a row has
    // the Action picture.
    void rowsShowTheirPictures()
    {
        Editor ed(QByteArray("\"Mon\",#10:00:00#,\"<all>\",\"X-10\",\"\",#FALSE#\r\n"
                             "\"Tue\",#10:00:00#,\"<all>\",\"X-10\",\"\",#TRUE#\r\n"
                             "\"Wed\",#10:00:00#,\"<all>\",\"Ping\",\"\",#FALSE#\r\n"));
        QCOMPARE(ed.icons(), (QStringList{"X-10", "Skip", "Ping"}));
        auto picture = [&ed](int row) {
            return ed.window.ListView1->model()->index(row - 1, 0).data(Qt::DecorationRole).value<QIcon>().pixmap(32, 32).toImage();
        };
        QList<QImage> seen;
        for (int r = 1; r <= 3; ++r) {
            const QImage shown = picture(r);
            QVERIFY2(!shown.isNull(), qPrintable(ed.icons()[r - 1]));
            QCOMPARE(shown, actionImage(ed.icons()[r - 1]).pixmap(32, 32).toImage());
            QVERIFY(!seen.contains(shown));
            seen << shown;
        }
        const QImage drag = actionImage(QStringLiteral("Action")).pixmap(32, 32).toImage();
        QVERIFY(!drag.isNull());
        QVERIFY(!seen.contains(drag));
        // Skip again: the row shows its function's picture.
        test::RecordingPresenter boxes;
        boxes.answers = {mb::No};
        ed.window.selectRow(2);
        ed.click(QStringLiteral("Skip"));
        QCOMPARE(ed.window.rowIcon(2), QStringLiteral("X-10"));
        QCOMPARE(picture(2), picture(1));
    }

    void elevenEventsTakeTheSmallPictures()
    {
        QByteArray eleven;
        for (int i = 0; i < 11; ++i)
            eleven += "\"Mon\",#10:00:00#,\"<all>\",\"Ping\",\"\",#FALSE#\r\n";
        Editor ed(eleven);
        QCOMPARE(ed.window.ListView1->iconSize(), QSize(16, 16));
    }

    // A new event through the dialog, its time through the time entry
    // dialog: the row, the schedule in memory, the file after Save.
    void addAnEvent()
    {
        test::RecordingPresenter boxes;
        Editor ed;
        ed.options.setSyncNextTime(Date());
        QStringList clientItems;
        QString defaultTime;
        bool noFunction = false;
        ed.answers << eventOK([&](frmEventEdit& e) {
            for (int i = 0; i < e.cboClients->count(); ++i)
                clientItems << e.cboClients->itemText(i);
            defaultTime = e.txtTime->text();
            noFunction = e.txtFunction->text().isEmpty() && e.cboDays->currentText() == QLatin1String("<all>")
                && e.cboClients->currentText() == QLatin1String("<all>");
            e.cmdOK->click();   // no function yet
            e.cboDays->setCurrentText(QStringLiteral("Sat-Sun"));
            e.cmdTimeChg->click();
            e.cboClients->setEditText(QStringLiteral("127.10.0.2"));
            e.optCntrlFunc[1]->click();
        });
        ed.answers << on<frmEnterTime>([](frmEnterTime& t) {
            t.txtTime->setText(QStringLiteral("7:05 AM"));
            t.cmdOK->click();
            return t.result();
        });
        ed.click(QStringLiteral("Add"));
        QCOMPARE(ed.titles, (QStringList{"Add / Edit Event", "Enter Time"}));
        QCOMPARE(clientItems, (QStringList{"<all>", "127.10.0.1", "127.10.0.2"}));
        QCOMPARE(defaultTime, QStringLiteral("09:00 AM"));
        QVERIFY(noFunction);
        QCOMPARE(boxes.shown.size(), 1);
        QCOMPARE(boxes.shown[0].text, QStringLiteral("Choose a function."));
        QCOMPARE(boxes.shown[0].title, QStringLiteral("Field Error"));

        const ListRow added = ed.window.row(5);
        QCOMPARE(added.id, QStringLiteral("05"));
        QCOMPARE(added.cells,
                 (QStringList{"Sat-Sun", "07:05", "127.10.0.2", "Check time", "checks time on clients"}));
        QCOMPARE(added.icon, QStringLiteral("CheckTime"));
        // The schedule in memory follows the rows at once.
        QCOMPARE(ed.schedule().Count(), 5);
        QCOMPARE(ed.schedule().Item(5)->dStartTime(), Date::fromTime(QTime(7, 5)));
        QVERIFY(ed.schedule().Changed());
        QVERIFY(ed.main.bResetSchedule);
        // The function choice reached the service once, with the OK.
        QCOMPARE(ed.main.announced, 1);
        QVERIFY(ed.options.Changed());
        // The time entry wrote into the dialog's own copy of the options.
        QCOMPARE(ed.options.SettingMode(), qint16(6));
        QCOMPARE(ed.options.SyncNextTime(), Date());

        ed.click(QStringLiteral("Save"));
        QVERIFY(fileText().endsWith("\"Sat-Sun\",#07:05:00#,\"127.10.0.2\",\"Check time\",\"checks time on clients\",#FALSE#\r\n"));
        QVERIFY(!ed.schedule().Changed());
    }

    // Editing an event in Daily or Manual mode does not switch the
    // console's mode, and a Cancel tells the service nothing.
    void theDialogsOptionsAreItsOwn_data()
    {
        QTest::addColumn<int>("mode");
        QTest::newRow("manual") << 2;
        QTest::newRow("schedule") << 6;
    }
    void theDialogsOptionsAreItsOwn()
    {
        QFETCH(int, mode);
        Editor ed;
        ed.options.setSettingMode(qint16(mode));
        ed.options.setChanged(false);
        ed.window.selectRow(3);
        ed.answers << on<frmEventEdit>([](frmEventEdit& e) {
            e.cmdTimeChg->click();
            e.optCntrlFunc[7]->click();
            e.cmdCancel->click();
            return e.result();
        });
        ed.answers << on<frmEnterTime>([](frmEnterTime& t) {
            t.txtTime->setText(QStringLiteral("11:00"));
            t.cmdOK->click();
            return t.result();
        });
        ed.click(QStringLiteral("Edit"));
        QCOMPARE(ed.titles, (QStringList{"Add / Edit Event", "Enter Time"}));
        QCOMPARE(ed.options.SettingMode(), qint16(mode));
        QCOMPARE(ed.options.SyncNextTime(), Date());
        QVERIFY(!ed.options.Changed());
        QCOMPARE(ed.main.announced, 0);
        QCOMPARE(ed.window.row(3).cells,
                 (QStringList{"<all>", "07:30", "127.10.0.2", "Run", "c:\\tools\\sync.exe"}));
        QVERIFY(!ed.schedule().Changed());
    }

    void eventFieldRules_data()
    {
        QTest::addColumn<QString>("time");
        QTest::addColumn<QString>("client");
        QTest::addColumn<QString>("message");   // empty: accepted
        QTest::newRow("no time") << "" << "<all>" << "Time must be specified";
        QTest::newRow("date and time") << "12/24/2005 10:00" << "<all>" << "Dates not allowed. Must enter time";
        QTest::newRow("no time at all") << "25:99" << "<all>" << "Time must be in a valid format";
        QTest::newRow("no client") << "10:00" << "" << "Client must be selected.";
        QTest::newRow("afternoon, as typed") << "1:30 PM" << "<all>" << "";
        QTest::newRow("typed client") << "23:59" << "somepc" << "";
    }
    void eventFieldRules()
    {
        QFETCH(QString, time);
        QFETCH(QString, client);
        QFETCH(QString, message);
        test::RecordingPresenter boxes;
        Editor ed;
        ed.window.selectRow(1);
        ed.answers << on<frmEventEdit>([&](frmEventEdit& e) {
            e.txtTime->setText(time);
            e.cboClients->setEditText(client);
            e.cmdOK->click();
            if (e.result() != QDialog::Accepted)
                e.cmdCancel->click();
            return e.result();
        });
        ed.click(QStringLiteral("Edit"));
        if (message.isEmpty()) {
            QVERIFY(boxes.shown.isEmpty());
            QCOMPARE(ed.window.cell(1, 2), time);
            QCOMPARE(ed.window.cell(1, 3), client);
            QCOMPARE(ed.schedule().Item(1)->sClient(), client);
        } else {
            QCOMPARE(boxes.shown.size(), 1);
            QCOMPARE(boxes.shown[0].text, message);
            QCOMPARE(ed.window.cell(1, 2), QStringLiteral("10:00"));
        }
    }

    // Every day rule of the list passes; an event loads into its controls
    // without opening an argument editor.
    void loadingAnEvent_data()
    {
        QTest::addColumn<int>("row");
        QTest::addColumn<int>("button");
        QTest::addColumn<QString>("function");
        QTest::addColumn<QString>("argument");
        QTest::addColumn<bool>("skip");
        QTest::newRow("check time") << 1 << 1 << "Check time" << "checks time on clients" << false;
        QTest::newRow("skipped heartbeat") << 2 << 0 << "Heartbeat" << "check heartbeat" << true;
        QTest::newRow("command") << 3 << 4 << "Run" << "c:\\tools\\sync.exe" << false;
        QTest::newRow("WOL has no button") << 4 << -1 << "WOL" << "WOL-127.2.3.255-127.2.3.4-00-11-22-33-44-55" << false;
    }
    void loadingAnEvent()
    {
        QFETCH(int, row);
        QFETCH(int, button);
        QFETCH(QString, function);
        QFETCH(QString, argument);
        QFETCH(bool, skip);
        Editor ed;
        ed.window.selectRow(row);
        int checked = -2;
        QString shownFunction, shownArgument, picture;
        bool skipped = false;
        ed.answers << eventOK([&](frmEventEdit& e) {
            checked = -1;
            for (int i = 0; i < e.optCntrlFunc.size(); ++i)
                if (e.optCntrlFunc[i]->isChecked())
                    checked = i;
            shownFunction = e.txtFunction->text();
            shownArgument = e.txtCommand->text();
            picture = e.functionImage();
            skipped = e.chkSkip->isChecked();
            e.chkSkip->setChecked(false);
        });
        ed.window.ListView1_DblClick();
        QCOMPARE(ed.titles, QStringList{QStringLiteral("Add / Edit Event")});
        QCOMPARE(checked, button);
        QCOMPARE(shownFunction, function);
        QCOMPARE(shownArgument, argument);
        QCOMPARE(skipped, skip);
        QCOMPARE(picture, function == QLatin1String("Check time") ? QStringLiteral("CheckTime") : function);
        // OK writes the name back; the row's icon is the function's again.
        QCOMPARE(ed.window.cell(row, 4), function);
        QCOMPARE(ed.window.cell(row, 5), argument);
        QCOMPARE(ed.window.rowIcon(row), picture);
        QVERIFY(!ed.schedule().Item(row)->SkipField());
        // Only a function button chosen is announced.
        QCOMPARE(ed.main.announced, button >= 0 ? 1 : 0);
    }

    // Command and Relay open their editors at once; Change opens them again
    // and only beeps for other functions.
    void argumentEditors()
    {
        Editor ed;
        ed.window.selectRow(1);
        QString editorSaw;
        ed.answers << eventOK([](frmEventEdit& e) {
            e.optCntrlFunc[4]->click();
            e.cmdCmdChg->click();
            e.optCntrlFunc[7]->click();
            e.cmdCmdChg->click();
            e.optCntrlFunc[4]->click();
        });
        ed.answers << on<frmCommand>([](frmCommand& c) {
            c.optCommand[1]->click();
            c.chkExit[2]->setChecked(true);
            c.cmdOK->click();
            return c.result();
        });
        ed.answers << on<frmCommand>([&](frmCommand& c) {
            editorSaw = c.chkExit[2]->isChecked() ? QStringLiteral("reboot") : QString();
            c.cmdCancel->click();
            return c.result();
        });
        ed.answers << on<frmCommand>([](frmCommand& c) {
            c.txtCommand->setText(QStringLiteral("WOLF.EXE"));
            c.cmdOK->click();
            return c.result();
        });
        ed.click(QStringLiteral("Edit"));
        QCOMPARE(ed.titles, (QStringList{"Add / Edit Event", "Remote Command", "Remote Command", "Remote Command"}));
        QCOMPARE(editorSaw, QStringLiteral("reboot"));
        QCOMPARE(g_beeps, 1);
        QCOMPARE(ed.window.cell(1, 4), QStringLiteral("Run"));
        QCOMPARE(ed.window.cell(1, 5), QStringLiteral("WOLF.EXE"));

        ed.titles.clear();
        ed.window.selectRow(2);
        ed.answers << eventOK([](frmEventEdit& e) {
            e.cmdCmdChg->click();   // heartbeat: only a beep
            e.optCntrlFunc[5]->click();
        });
        ed.answers << on<frmRelaySetup>([](frmRelaySetup& r) {
            r.optOn[1]->click();   // switch 2
            r.optLatch[1]->click();
            r.cboCOM->setCurrentText(QStringLiteral("COM3"));
            r.cmdOK->click();
            return r.result();
        });
        ed.click(QStringLiteral("Edit"));
        QCOMPARE(ed.titles, (QStringList{"Add / Edit Event", "Relay Setup"}));
        QCOMPARE(g_beeps, 2);
        QCOMPARE(ed.window.cell(2, 4), QStringLiteral("Relay"));
        QCOMPARE(ed.window.cell(2, 5), QStringLiteral("1 On Latch COM3 9600"));
    }

    void newEventCancelled()
    {
        Editor ed;
        ed.answers << on<frmEventEdit>([](frmEventEdit& e) {
            e.optCntrlFunc[0]->click();
            e.cmdCancel->click();
            return e.result();
        });
        ed.window.selectRow(2);
        ed.click(QStringLiteral("Insert"));
        QCOMPARE(ed.column(1), (QStringList{"M-F", "Sat", "<all>", "Sun"}));
        QCOMPARE(ed.schedule().Count(), 4);
        QCOMPARE(ed.main.announced, 0);
    }

    // A file dropped on the argument box gives its path; the client box
    // takes no file.
    void droppedFiles()
    {
        Editor ed;
        ed.window.selectRow(1);
        bool clientTook = true;
        QString argument, client;
        ed.answers << eventOK([&](frmEventEdit& e) {
            QMimeData mime;
            mime.setUrls({QUrl::fromLocalFile(QStringLiteral("/opt/run me.sh"))});
            QDragEnterEvent enterClient(QPoint(2, 2), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(e.cboClients->lineEdit(), &enterClient);
            clientTook = enterClient.isAccepted() && e.cboClients->lineEdit()->acceptDrops();
            QDragEnterEvent enter(QPoint(2, 2), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(e.txtCommand, &enter);
            QDropEvent drop(QPointF(2, 2), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(e.txtCommand, &drop);
            argument = e.txtCommand->text();
            client = e.cboClients->currentText();
        });
        ed.click(QStringLiteral("Edit"));
        QVERIFY(!clientTook);
        QCOMPARE(argument, QStringLiteral("/opt/run me.sh"));
        QCOMPARE(client, QStringLiteral("<all>"));
        QCOMPARE(ed.window.cell(1, 5), QStringLiteral("/opt/run me.sh"));
    }

    // ---- Skip, Delete and closing ask before they save ----

    void skipAsks_data()
    {
        QTest::addColumn<int>("answer");
        QTest::newRow("yes") << int(mb::Yes);
        QTest::newRow("no") << int(mb::No);
    }
    void skipAsks()
    {
        QFETCH(int, answer);
        test::RecordingPresenter boxes;
        boxes.answers = {answer};
        Editor ed;
        ed.window.selectRow(2);
        ed.click(QStringLiteral("Skip"));
        QCOMPARE(boxes.shown.size(), 1);
        QCOMPARE(boxes.shown[0].text, QStringLiteral("Save changes made to the schedule?"));
        QCOMPARE(boxes.shown[0].title, QStringLiteral("Saving Changes"));
        QCOMPARE(boxes.shown[0].style, mb::YesNo | mb::Exclamation);
        QCOMPARE(ed.window.rowIcon(2), QStringLiteral("Heartbeat"));
        QVERIFY(!ed.schedule().Item(2)->SkipField());
        if (answer == mb::Yes) {
            QVERIFY(fileText().contains("\"Sat\",#00:00:00#,\"127.10.0.1\",\"Heartbeat\",\"check heartbeat\",#FALSE#"));
            QVERIFY(!ed.schedule().Changed());
        } else {
            QCOMPARE(fileText(), kFour);
            QVERIFY(ed.schedule().Changed());
        }
        // Skipped again: the picture says so.
        boxes.answers = {mb::No};
        ed.window.popupItems[4]->trigger();
        QCOMPARE(ed.window.rowIcon(2), QStringLiteral("Skip"));
    }

    void deleteTheOnlyEvent()
    {
        test::RecordingPresenter boxes;
        Editor ed("\"Mon\",#10:00:00#,\"<all>\",\"Ping\",\"Pings clients\",#FALSE#\r\n");
        ed.window.selectRow(1);
        ed.window.popupItems[5]->trigger();
        QCOMPARE(boxes.shown.size(), 1);
        QCOMPARE(ed.window.rowCount(), 0);
        QCOMPARE(ed.schedule().Count(), 0);
        QCOMPARE(fileText(), QByteArray());
    }

    // Closing with unsaved changes asks; No puts the schedule in memory
    // back to what the file holds. A new event cancelled changed nothing.
    void closing_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("asks");
        QTest::newRow("unchanged") << "" << int(mb::Yes) << false;
        QTest::newRow("edited, yes") << "edit" << int(mb::Yes) << true;
        QTest::newRow("edited, no") << "edit" << int(mb::No) << true;
        QTest::newRow("new event cancelled") << "add cancelled" << int(mb::Yes) << false;
        QTest::newRow("inserted event cancelled") << "insert cancelled" << int(mb::Yes) << false;
        QTest::newRow("new event taken, no") << "add" << int(mb::No) << true;
    }
    void closing()
    {
        QFETCH(QString, change);
        QFETCH(int, answer);
        QFETCH(bool, asks);
        test::RecordingPresenter boxes;
        boxes.answers = {answer};
        Editor ed;
        const QStringList ids = ed.column(0);
        if (change == QLatin1String("edit")) {
            ed.window.selectRow(1);
            ed.answers << eventOK([](frmEventEdit& e) { e.cboClients->setEditText(QStringLiteral("127.10.0.1")); });
            ed.click(QStringLiteral("Edit"));
            QCOMPARE(ed.schedule().Item(1)->sClient(), QStringLiteral("127.10.0.1"));
        } else if (change.endsWith(QLatin1String("cancelled"))) {
            ed.answers << on<frmEventEdit>([](frmEventEdit& e) {
                e.optCntrlFunc[0]->click();
                e.cmdCancel->click();
                return e.result();
            });
            ed.window.selectRow(2);
            ed.click(change.startsWith(QLatin1String("insert")) ? QStringLiteral("Insert") : QStringLiteral("Add"));
            QCOMPARE(ed.titles.size(), 1);
            QCOMPARE(ed.column(1), (QStringList{"M-F", "Sat", "<all>", "Sun"}));
            QCOMPARE(ed.column(0), ids);
        } else if (change == QLatin1String("add")) {
            ed.answers << eventOK([](frmEventEdit& e) { e.optCntrlFunc[0]->click(); });
            ed.click(QStringLiteral("Add"));
            QCOMPARE(ed.window.rowCount(), 5);
        }
        ed.main.bResetSchedule = false;
        QVERIFY(ed.window.close());
        QCOMPARE(boxes.shown.size(), asks ? 1 : 0);
        QVERIFY(!ed.schedule().Changed());
        const QString client = ed.schedule().Item(1)->sClient();
        if (!asks || answer == mb::No) {
            QCOMPARE(fileText(), kFour);
            QCOMPARE(client, QStringLiteral("<all>"));
            QCOMPARE(ed.schedule().Count(), 4);
            QCOMPARE(ed.schedule().EventsFileName(), schedulePath());
        } else {
            QVERIFY(fileText().startsWith("\"M-F\",#10:00:00#,\"127.10.0.1\","));
            QCOMPARE(client, QStringLiteral("127.10.0.1"));
        }
        QCOMPARE(ed.main.bResetSchedule, asks);
    }

    // A schedule that cannot be written keeps its window and its mark.
    void failedSaveKeepsTheWindow()
    {
        test::RecordingPresenter boxes;
        Editor ed;
        // A folder in the way of the file: it cannot be written.
        const QString blocked = test::tempRoot() + QStringLiteral("/schedule-is-a-folder");
        QDir().mkpath(blocked);
        ed.schedule().setEventsFileName(blocked);
        ed.window.selectRow(1);
        boxes.answers = {mb::Yes, mb::OK, mb::Yes, mb::OK};
        ed.click(QStringLiteral("Delete"));
        QVERIFY(ed.schedule().Changed());
        QVERIFY(!ed.window.close());
        QVERIFY(ed.window.isVisible());
        QVERIFY(ed.schedule().Changed());
    }

    void revertReadsTheFileThroughTheMainWindow()
    {
        Editor ed;
        ed.window.selectRow(1);
        QFile f(schedulePath());
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write("\"Fri\",#18:00:00#,\"<all>\",\"Ping\",\"\",#FALSE#\r\n");
        f.close();
        ed.click(QStringLiteral("Open"));
        QCOMPARE(ed.main.opened, QStringList{schedulePath()});
        QCOMPARE(ed.column(1), QStringList{QStringLiteral("Fri")});
    }

    // The schedule loop marks the rows of the next event.
    void highlightMarksTheNextEvent()
    {
        Editor ed("\"M-F\",#10:00:00#,\"<all>\",\"Ping\",\"\",#FALSE#\r\n"
                  "\"Sat\",#00:00:00#,\"<all>\",\"Ping\",\"\",#FALSE#\r\n"
                  "\"M-F\",#10:00:00#,\"127.10.0.1\",\"Heartbeat\",\"\",#FALSE#\r\n"
                  "\"M-F\",#11:00:00#,\"<all>\",\"Ping\",\"\",#FALSE#\r\n");
        ed.window.ListView1->clearSelection();
        cEvent next;
        next.setsDays(QStringLiteral("M-F"));
        next.setdStartTime(Date::fromTime(QTime(10, 0)));
        ed.window.hightlight_event(next);
        QCOMPARE(ed.window.selectedIndexes(), (QList<int>{1, 3}));
        cEvent midnight;
        midnight.setsDays(QStringLiteral("Sat"));
        ed.window.hightlight_event(midnight);
        QCOMPARE(ed.window.selectedIndexes(), (QList<int>{1, 2, 3}));
        // Activation selects the opener's row alone.
        ed.window.RecordNum = 4;
        ed.window.Form_Activate();
        QCOMPARE(ed.window.selectedIndexes(), QList<int>{4});
    }

    void closedEditorIsNotReached()
    {
        {
            Editor ed;
            QVERIFY(engine::gScheduleView);
        }
        QVERIFY(!engine::gScheduleView);
    }
};

int main(int argc, char** argv) { return rln::test::runTests<TestScheduleEditor, QApplication>(argc, argv); }
#include "tst_scheduleeditor.moc"
