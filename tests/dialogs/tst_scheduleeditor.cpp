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
#include "views/windowapplication.h"

#include <QAction>
#include <cmath>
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
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionViewItem>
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

// A time check and a time setting: the rows' pictures are clocks.
const QByteArray kCheck = "\"M-F\",#10:00:00#,\"<all>\",\"Check time\",\"checks time on clients\",#FALSE#\r\n";
const QByteArray kSet = "\"Sat\",#06:00:00#,\"<all>\",\"Set time\",\"sets time on clients\",#FALSE#\r\n";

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

bool sameSecond(Date a, Date b) { return std::abs(double(a - b)) < 0.5 / 86400.0; }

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

    // Each row is at least as tall as its picture, which the list draws
    // inside the row, clear of the rows above and below: with the large
    // pictures of a short schedule and the small ones of a long one, a first
    // row without a picture, and a list filled again while scrolled across
    // past the pictures' column (the main window fills it each time Sched is
    // chosen).
    void rowsHoldTheirPictures_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<int>("picture");
        QTest::addColumn<bool>("scrolled");
        const QByteArray wol = "\"Sun\",#22:15:00#,\"<all>\",\"WOL\",\"\",#FALSE#\r\n";
        QTest::newRow("two events") << kCheck + kSet << 32 << false;
        QTest::newRow("first row without a picture") << wol + kCheck << 32 << false;
        QTest::newRow("eleven events") << kCheck.repeated(10) + kSet << 16 << false;
        QTest::newRow("two events, filled scrolled across") << kCheck + kSet << 32 << true;
        QTest::newRow("eleven events, filled scrolled across") << kCheck.repeated(10) + kSet << 16 << true;
    }
    void rowsHoldTheirPictures()
    {
        QFETCH(QByteArray, content);
        QFETCH(int, picture);
        QFETCH(bool, scrolled);
        Editor ed(content);
        RowListView* list = ed.window.ListView1;
        if (scrolled) {
            ed.window.resize(260, 300);
            QVERIFY(QTest::qWaitForWindowExposed(&ed.window));
            QScrollBar* across = list->horizontalScrollBar();
            QVERIFY(across->maximum() > 0);
            across->setValue(across->maximum());
            ed.window.load_list();
            QCoreApplication::processEvents();
            across->setValue(0);
            QCoreApplication::processEvents();
        } else {
            ed.window.resize(700, 500);
            QVERIFY(QTest::qWaitForWindowExposed(&ed.window));
        }
        QCOMPARE(list->iconSize(), QSize(picture, picture));
        QRect above;
        for (int r = 1; r <= ed.window.rowCount(); ++r) {
            const QModelIndex index = list->rowIndex(r);
            const QRect row = list->visualRect(index);
            QVERIFY2(row.height() >= picture, qPrintable(QStringLiteral("row %1 is %2 pixels high").arg(r).arg(row.height())));
            QVERIFY(!row.intersects(above));
            above = row;
            const QIcon icon = index.data(Qt::DecorationRole).value<QIcon>();
            if (icon.isNull())
                continue;
            // Where the list's style puts the picture in the row.
            QStyleOptionViewItem option;
            option.initFrom(list->viewport());
            option.rect = row;
            option.index = index;
            option.widget = list;
            option.features = QStyleOptionViewItem::HasDecoration | QStyleOptionViewItem::HasDisplay;
            option.icon = icon;
            option.text = index.data().toString();
            option.decorationSize = list->iconSize();
            option.decorationPosition = QStyleOptionViewItem::Left;
            option.decorationAlignment = Qt::AlignCenter;
            option.displayAlignment = Qt::AlignLeft | Qt::AlignVCenter;
            const QRect drawn = list->style()->subElementRect(QStyle::SE_ItemViewItemDecoration, &option, list);
            QCOMPARE(drawn.height(), picture);
            QVERIFY2(row.contains(drawn), qPrintable(QStringLiteral("row %1 at %2..%3, its picture at %4..%5")
                                                         .arg(r)
                                                         .arg(row.top())
                                                         .arg(row.bottom())
                                                         .arg(drawn.top())
                                                         .arg(drawn.bottom())));
        }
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
        // The one function choice reached the service once.
        QCOMPARE(ed.main.announced, 1);
        QVERIFY(ed.options.Changed());
        // In the Sched mode the time entry stores its time, keeping the mode.
        QCOMPARE(ed.options.SettingMode(), qint16(6));
        QVERIFY(sameSecond(ed.options.SyncNextTime(), Date::fromParts(2026, 3, 17, 7, 5)));

        ed.click(QStringLiteral("Save"));
        QVERIFY(fileText().endsWith("\"Sat-Sun\",#07:05:00#,\"127.10.0.2\",\"Check time\",\"checks time on clients\",#FALSE#\r\n"));
        QVERIFY(!ed.schedule().Changed());
    }

    // The time entry stores the event's time as the next setting, marks the
    // options changed and keeps the Sched mode; in any other mode (an editor
    // left open after the mode changed) it neither switches the console to
    // Daily nor moves its next setting, and only marks the options changed.
    void theTimeEntryStoresOnlyInSchedMode_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("stored");
        QTest::newRow("schedule") << 6 << true;
        QTest::newRow("manual") << 2 << false;
        QTest::newRow("periodic") << 3 << false;
        QTest::newRow("daily") << 5 << false;
    }
    void theTimeEntryStoresOnlyInSchedMode()
    {
        QFETCH(int, mode);
        QFETCH(bool, stored);
        Editor ed;
        const Date daily = Date::fromParts(2026, 3, 16, 18, 0);
        ed.options.setSettingMode(qint16(mode));
        ed.options.setSyncNextTime(mode == 5 ? daily : Date());
        ed.options.setChanged(false);
        // WOL has no function button: loading it marks nothing.
        ed.window.selectRow(4);
        ed.answers << on<frmEventEdit>([](frmEventEdit& e) {
            e.cmdTimeChg->click();
            e.cmdCancel->click();
            return e.result();
        });
        QString shown;
        ed.answers << on<frmEnterTime>([&](frmEnterTime& t) {
            shown = t.txtTime->text();
            t.txtTime->setText(QStringLiteral("11:00"));
            t.cmdOK->click();
            return t.result();
        });
        ed.click(QStringLiteral("Edit"));
        QCOMPARE(ed.titles, (QStringList{"Add / Edit Event", "Enter Time"}));
        // With no next time stored, the entry starts from the event's time.
        if (mode != 5)
            QCOMPARE(shown, QStringLiteral("22:15"));
        QCOMPARE(ed.options.SettingMode(), qint16(mode));
        const Date before = mode == 5 ? daily : Date();
        QVERIFY(sameSecond(ed.options.SyncNextTime(), stored ? Date::fromParts(2026, 3, 16, 11, 0) : before));
        QVERIFY(ed.options.Changed());
        // Cancel leaves the row.
        QCOMPARE(ed.window.cell(4, 2), QStringLiteral("22:15"));
        QVERIFY(!ed.schedule().Changed());
    }

    // Every function choice tells the service that the options changed and
    // marks them so: the one loading an event with a function button makes,
    // and each one clicked; a Cancel takes neither back.
    void functionChoicesTellTheService_data()
    {
        QTest::addColumn<QString>("open");   // the toolbar key
        QTest::addColumn<int>("row");
        QTest::addColumn<QList<int>>("clicks");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<int>("announced");
        QTest::newRow("loaded, cancelled") << "Edit" << 1 << QList<int>{} << false << 1;
        QTest::newRow("loaded, OK") << "Edit" << 1 << QList<int>{} << true << 1;
        QTest::newRow("loaded and two choices, cancelled") << "Edit" << 2 << QList<int>{7, 1} << false << 3;
        QTest::newRow("no button to load, cancelled") << "Edit" << 4 << QList<int>{} << false << 0;
        QTest::newRow("no button to load, one choice") << "Edit" << 4 << QList<int>{0} << false << 1;
        QTest::newRow("new event, nothing chosen") << "Add" << 0 << QList<int>{} << false << 0;
        QTest::newRow("new event, two choices, cancelled") << "Add" << 0 << QList<int>{0, 7} << false << 2;
    }
    void functionChoicesTellTheService()
    {
        QFETCH(QString, open);
        QFETCH(int, row);
        QFETCH(QList<int>, clicks);
        QFETCH(bool, ok);
        QFETCH(int, announced);
        Editor ed;
        ed.options.setChanged(false);
        if (row > 0)
            ed.window.selectRow(row);
        int announcedOnLoad = -1;
        bool markedOnLoad = false;
        ed.answers << on<frmEventEdit>([&](frmEventEdit& e) {
            announcedOnLoad = ed.main.announced;
            markedOnLoad = ed.options.Changed();
            for (int i : clicks)
                e.optCntrlFunc[i]->click();
            if (ok)
                e.cmdOK->click();
            else
                e.cmdCancel->click();
            return e.result();
        });
        ed.click(open);
        QCOMPARE(ed.titles, QStringList{QStringLiteral("Add / Edit Event")});
        const bool loadChose = open == QLatin1String("Edit") && row != 4;
        QCOMPARE(announcedOnLoad, loadChose ? 1 : 0);
        QCOMPARE(markedOnLoad, loadChose);
        QCOMPARE(ed.main.announced, announced);
        QCOMPARE(ed.options.Changed(), announced > 0);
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

    // An event at midnight shows an empty time cell, and loads it as it is:
    // OK asks for a time; the typed time is written as typed.
    void midnightEventLoadsItsEmptyCell()
    {
        test::RecordingPresenter boxes;
        Editor ed;
        QCOMPARE(ed.window.cell(2, 2), QString());
        ed.window.selectRow(2);
        QString loaded = QStringLiteral("(not loaded)");
        ed.answers << on<frmEventEdit>([&](frmEventEdit& e) {
            loaded = e.txtTime->text();
            e.cmdOK->click();
            if (e.result() == QDialog::Accepted)
                return e.result();
            e.txtTime->setText(QStringLiteral("0:00"));
            e.cmdOK->click();
            return e.result();
        });
        ed.click(QStringLiteral("Edit"));
        QCOMPARE(loaded, QString());
        QCOMPARE(boxes.shown.size(), 1);
        QCOMPARE(boxes.shown[0].text, QStringLiteral("Time must be specified"));
        QCOMPARE(ed.window.cell(2, 2), QStringLiteral("0:00"));
        QCOMPARE(ed.schedule().Item(2)->dStartTime(), Date());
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
            // A midnight event loads with its empty time cell (below).
            if (e.txtTime->text().isEmpty())
                e.txtTime->setText(QStringLiteral("00:00"));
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
            e.txtTime->setText(QStringLiteral("00:00"));   // a midnight event loads no time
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

    // A new event cancelled leaves no row, and the rows after an insertion
    // keep the numbers it gave them; the schedule is marked changed all the
    // same.
    void newEventCancelled_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QStringList>("ids");
        QTest::newRow("insert") << "Insert" << QStringList{"01", "03", "04", "05"};
        QTest::newRow("add") << "Add" << QStringList{"01", "02", "03", "04"};
    }
    void newEventCancelled()
    {
        QFETCH(QString, key);
        QFETCH(QStringList, ids);
        Editor ed;
        ed.answers << on<frmEventEdit>([](frmEventEdit& e) {
            e.optCntrlFunc[0]->click();
            e.cmdCancel->click();
            return e.result();
        });
        ed.window.selectRow(2);
        ed.click(key);
        QCOMPARE(ed.titles.size(), 1);
        QCOMPARE(ed.column(1), (QStringList{"M-F", "Sat", "<all>", "Sun"}));
        QCOMPARE(ed.column(0), ids);
        QCOMPARE(ed.schedule().Count(), 4);
        QVERIFY(ed.schedule().Changed());
        QCOMPARE(fileText(), kFour);
    }

    // Files dropped from another program onto the list: a row for each after
    // the last, its path in the Days cell, no picture; Save stores them as
    // events with that day rule and no start time.
    void droppedFilesBecomeRows()
    {
        test::TraceCapture trace;
        Editor ed;
        QMimeData mime;
        mime.setUrls({QUrl::fromLocalFile(QStringLiteral("/opt/a.cmd")), QUrl::fromLocalFile(QStringLiteral("/opt/b c.txt"))});
        QWidget* list = ed.window.ListView1->viewport();
        const QPoint at(20, 10);
        QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(list, &enter);
        QVERIFY(enter.isAccepted());
        QDragMoveEvent move(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(list, &move);
        QVERIFY(move.isAccepted());
        QDropEvent drop(QPointF(at), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(list, &drop);
        QVERIFY(drop.isAccepted());
        QCOMPARE(ed.column(0), (QStringList{"01", "02", "03", "04", "05", "06"}));
        QCOMPARE(ed.window.row(5).cells, (QStringList{"/opt/a.cmd", "", "", "", ""}));
        QCOMPARE(ed.window.row(6).cells, (QStringList{"/opt/b c.txt", "", "", "", ""}));
        QCOMPARE(ed.window.rowIcon(5), QString());
        QVERIFY(ed.window.row(5).key.isEmpty());
        QVERIFY(ed.schedule().Changed());
        QVERIFY(trace.text().contains(QStringLiteral("OleDragDrop, Data files:/opt/a.cmd X: %1  Y: %2")
                                          .arg(at.x() * 15)
                                          .arg(at.y() * 15)));
        ed.click(QStringLiteral("Save"));
        QCOMPARE(ed.schedule().Count(), 6);
        QCOMPARE(ed.schedule().Item(6)->sDays(), QStringLiteral("/opt/b c.txt"));
        QCOMPARE(ed.schedule().Item(6)->dStartTime(), Date());
        QVERIFY(fileText().endsWith("\"/opt/b c.txt\",#00:00:00#,\"\",\"\",\"\",#FALSE#\r\n"));
    }

    // Text that is no file is refused.
    void droppedTextIsRefused()
    {
        Editor ed;
        QMimeData mime;
        mime.setText(QStringLiteral("/opt/a.cmd"));
        QDragEnterEvent enter(QPoint(20, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(ed.window.ListView1->viewport(), &enter);
        QVERIFY(!enter.isAccepted());
        QCOMPARE(ed.window.rowCount(), 4);
    }

    // A file dropped on the argument box or on the client box gives its
    // path there, traced.
    void droppedFiles_data()
    {
        QTest::addColumn<bool>("onClient");
        QTest::newRow("argument box") << false;
        QTest::newRow("client box") << true;
    }
    void droppedFiles()
    {
        QFETCH(bool, onClient);
        test::TraceCapture trace;
        Editor ed;
        ed.window.selectRow(1);
        bool took = false;
        QString argument, client;
        ed.answers << eventOK([&](frmEventEdit& e) {
            QWidget* box = onClient ? static_cast<QWidget*>(e.cboClients->lineEdit()) : e.txtCommand;
            QMimeData mime;
            mime.setUrls({QUrl::fromLocalFile(QStringLiteral("/opt/run me.sh")), QUrl::fromLocalFile(QStringLiteral("/opt/b"))});
            QDragEnterEvent enter(QPoint(2, 2), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(box, &enter);
            took = enter.isAccepted();
            QDropEvent drop(QPointF(2, 2), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(box, &drop);
            argument = e.txtCommand->text();
            client = e.cboClients->currentText();
        });
        ed.click(QStringLiteral("Edit"));
        QVERIFY(took);
        QCOMPARE(argument, onClient ? QStringLiteral("checks time on clients") : QStringLiteral("/opt/run me.sh"));
        QCOMPARE(client, onClient ? QStringLiteral("/opt/run me.sh") : QStringLiteral("<all>"));
        QCOMPARE(ed.window.cell(1, onClient ? 3 : 5), QStringLiteral("/opt/run me.sh"));
        QVERIFY(trace.contains((onClient ? QStringLiteral("cboClients") : QStringLiteral("txtCommand"))
                               + QStringLiteral(" OleDragDrop, Data files:/opt/run me.sh")));
    }

    // ---- Skip and Delete save at once; closing asks ----

    void skipSavesAtOnce()
    {
        test::RecordingPresenter boxes;
        Editor ed;
        ed.window.selectRow(2);
        ed.main.bResetSchedule = false;
        ed.click(QStringLiteral("Skip"));
        QVERIFY(boxes.shown.isEmpty());
        QCOMPARE(ed.window.rowIcon(2), QStringLiteral("Heartbeat"));
        QVERIFY(!ed.schedule().Item(2)->SkipField());
        QVERIFY(fileText().contains("\"Sat\",#00:00:00#,\"127.10.0.1\",\"Heartbeat\",\"check heartbeat\",#FALSE#"));
        QVERIFY(!ed.schedule().Changed());
        QVERIFY(ed.main.bResetSchedule);
        // Skipped again, from the popup: the picture and the file say so.
        ed.window.popupItems[4]->trigger();
        QVERIFY(boxes.shown.isEmpty());
        QCOMPARE(ed.window.rowIcon(2), QStringLiteral("Skip"));
        QCOMPARE(fileText(), kFour);
    }

    void deleteTheOnlyEvent()
    {
        test::RecordingPresenter boxes;
        Editor ed("\"Mon\",#10:00:00#,\"<all>\",\"Ping\",\"Pings clients\",#FALSE#\r\n");
        ed.window.selectRow(1);
        ed.window.popupItems[5]->trigger();
        QVERIFY(boxes.shown.isEmpty());
        QCOMPARE(ed.window.rowCount(), 0);
        QCOMPARE(ed.schedule().Count(), 0);
        QCOMPARE(fileText(), QByteArray());
        QVERIFY(!ed.schedule().Changed());
    }

    // Closing with unsaved changes asks; Yes writes the file, No leaves it
    // as it was while the schedule in memory keeps the edits, still marked
    // unsaved. A new event cancelled marked the schedule changed too.
    void closing_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("asks");
        QTest::newRow("unchanged") << "" << int(mb::Yes) << false;
        QTest::newRow("edited, yes") << "edit" << int(mb::Yes) << true;
        QTest::newRow("edited, no") << "edit" << int(mb::No) << true;
        QTest::newRow("new event cancelled, yes") << "add cancelled" << int(mb::Yes) << true;
        QTest::newRow("inserted event cancelled, no") << "insert cancelled" << int(mb::No) << true;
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
        } else if (change == QLatin1String("add")) {
            ed.answers << eventOK([](frmEventEdit& e) { e.optCntrlFunc[0]->click(); });
            ed.click(QStringLiteral("Add"));
            QCOMPARE(ed.window.rowCount(), 5);
        }
        ed.main.bResetSchedule = false;
        QVERIFY(ed.window.close());
        QCOMPARE(boxes.shown.size(), asks ? 1 : 0);
        if (asks) {
            QCOMPARE(boxes.shown[0].text, QStringLiteral("Save changes made to the schedule?"));
            QCOMPARE(boxes.shown[0].title, QStringLiteral("Saving Changes"));
            QCOMPARE(boxes.shown[0].style, mb::YesNo | mb::Exclamation);
        }
        const bool saved = asks && answer == mb::Yes;
        QCOMPARE(ed.schedule().Changed(), asks && !saved);
        QCOMPARE(ed.main.bResetSchedule, saved);
        QCOMPARE(ed.schedule().EventsFileName(), schedulePath());
        // What the dialog's OK wrote stays in memory either way.
        const bool edited = change == QLatin1String("edit");
        QCOMPARE(ed.schedule().Item(1)->sClient(), edited ? QStringLiteral("127.10.0.1") : QStringLiteral("<all>"));
        QCOMPARE(ed.schedule().Count(), change == QLatin1String("add") ? 5 : 4);
        if (saved && edited)
            QVERIFY(fileText().startsWith("\"M-F\",#10:00:00#,\"127.10.0.1\","));
        else
            QCOMPARE(fileText(), kFour);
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
        boxes.answers = {mb::OK, mb::Yes, mb::OK};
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

int main(int argc, char** argv) { return rln::test::runTests<TestScheduleEditor, WindowApplication>(argc, argv); }
#include "tst_scheduleeditor.moc"
