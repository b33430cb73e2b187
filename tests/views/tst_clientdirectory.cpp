// The client directory and the client edit dialog as the operator uses
// them: rows are added, edited, copied, inserted, moved, sorted and deleted
// through the toolbar, the popup menu and the dialog, the questions are
// answered, and the saved client list file, the collection and the shared
// store are read back.
#include "data/clients.h"
#include "data/conversion.h"
#include "data/format.h"
#include "data/globals.h"
#include "data/options.h"
#include "data/prompt.h"
#include "data/registry.h"
#include "data/settingsstore.h"
#include "platform/folders.h"
#include "support/columnfit.h"
#include "support/quietmainform.h"
#include "support/recorders.h"
#include "support/testmain.h"
#include "views/clientdirectory.h"
#include "views/clientedit.h"
#include "views/windowapplication.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QRadioButton>
#include <QStatusBar>
#include <QTest>
#include <QUrl>
#include <ctime>
#include <functional>

using namespace rln;

namespace {

// One client line of the list file as writeList writes it. Status defaults to 1 and protocol to 0.
struct Line {
    QString name;
    QString address;
    int status = 1;
    QString notes;
    QString mac;
    int protocol = 0;
};

// Every test writes and reads this one path beside the program, so each test rewrites the file
// before using it.
QString listPath() { return platform::besideProgram(QStringLiteral("clientlist.txt")); }

void writeList(const QList<Line>& lines)
{
    QFile f(listPath());
    // QVERIFY returns from this void helper only. The failure is recorded, but the calling test
    // goes on.
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    int id = 0;
    for (const Line& l : lines)
        f.write(QStringLiteral("%1,1,%2,\"%3\",\"%4\",\"%5\",\"%6\",1.5,#2026-01-02 03:04:05#,%7,#2026-01-03 04:05:06#\r\n")
                    .arg(++id)
                    .arg(l.protocol)
                    .arg(l.name, l.address, l.mac, l.notes)
                    .arg(l.status)
                    .toLatin1());
}

// The clients the file holds now, in their order.
QList<ClientPtr> readBack(qint16 keyType)
{
    // Reads a fresh collection from the file, so what is compared is what was saved to disk, not
    // the window's own collection.
    colClients back;
    back.Read_in_file(listPath(), keyType);
    QList<ClientPtr> list;
    for (const ClientPtr& c : back)
        list << c;
    return list;
}

// init stores "False" under Options/Changed, so reading "True" here shows that a save told the
// service.
QString sharedChanged() { return GetSetting(kServiceName, QStringLiteral("Options"), QStringLiteral("Changed")); }

using FakeMain = test::QuietMainForm;

using Answer = std::function<int(frmClientEdit&)>;

// The directory as the main window opens it, over the list file's clients.
struct Directory {
    // Members are destroyed in reverse order, so the window goes first, before the collection,
    // options and opener its pointers refer to.
    colClients clients;
    COptions options;
    ClientFileOpener opener;
    frmClientDirectory window;
    QList<Answer> answers;     // the client edit dialogs, in the order they open
    QStringList opened;        // their captions

    // Writes the list, sets the key type on both the local and the global options so they agree,
    // and reads the collection before the window is wired to it and shown.
    explicit Directory(const QList<Line>& lines, qint16 keyType = 0)
    {
        writeList(lines);
        options.setClientKeyType(keyType);
        data::gOptions().setClientKeyType(keyType);
        clients.Read_in_file(listPath(), keyType);
        window.myClients = &clients;
        window.myMain = &opener;
        window.myoptions = &options;
        window.sMode = QStringLiteral("AVAIL_SERVER");
        window.sClientFileName = listPath();
        // Stands in for running a dialog modally. A client edit dialog's caption is recorded, then
        // the next queued answer acts on it and returns its result. Any other dialog, or an empty
        // queue, returns Rejected as if cancelled.
        window.modalRunner = [this](QDialog& d) {
            auto* e = qobject_cast<frmClientEdit*>(&d);
            if (!e)
                return int(QDialog::Rejected);
            opened << e->windowTitle();
            if (answers.isEmpty())
                return int(QDialog::Rejected);
            return answers.takeFirst()(*e);
        };
        // Shown at once, so visual rectangles, focus and column measuring work in the tests.
        window.show();
    }
    // Rows are numbered from 1. Cell number 0 returns the row's id such as "001"; any other number
    // returns that cell's text.
    QStringList column(int cellNumber) const
    {
        QStringList texts;
        for (int r = 1; r <= window.rowCount(); ++r)
            texts << (cellNumber == 0 ? window.row(r).id : window.cell(r, cellNumber));
        return texts;
    }
    // Each row's key; inserted and dropped rows have an empty key.
    QStringList keys() const
    {
        QStringList k;
        for (int r = 1; r <= window.rowCount(); ++r)
            k << window.row(r).key;
        return k;
    }
    // Triggers the toolbar action registered under the key, as a click on the button would.
    void click(const QString& key) { window.toolButton(key)->trigger(); }
};

// Fills the dialog's fields and presses OK.
Answer typing(const QString& name, const QString& address, const QString& protocol = QStringLiteral("NIST"),
              int status = -1)
{
    // Captures by value, so the answer still works when it runs after typing() has returned.
    // findText gives -1 for a protocol not in the list, which leaves no selection. The status
    // radio is clicked only when status is 0 or more. The returned result stays 0 when a field
    // rule keeps the dialog open.
    return [=](frmClientEdit& e) {
        e.txtIPname->setText(name);
        e.txtIPaddr->setText(address);
        e.cboClientProtocol->setCurrentIndex(e.cboClientProtocol->findText(protocol));
        if (status >= 0)
            e.optActive[status]->click();
        e.cmdOK->click();
        return e.result();
    };
}

void dropOn(QWidget* target, QMimeData* mime, const QPoint& at, bool* enterAccepted = nullptr)
{
    // Both events offer copy and move; whether the enter event was accepted is reported, and the
    // drop is sent either way.
    QDragEnterEvent enter(at, Qt::CopyAction | Qt::MoveAction, mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    if (enterAccepted)
        *enterAccepted = enter.isAccepted();
    QDropEvent drop(QPointF(at), Qt::CopyAction | Qt::MoveAction, mime, Qt::LeftButton, Qt::NoModifier);
    // sendEvent delivers synchronously, so the caller may delete the mime data as soon as this
    // returns.
    QApplication::sendEvent(target, &drop);
}

QPoint rowPoint(frmClientDirectory& w, int row)
{
    // Converts a 1-based row number to the model's 0-based index and returns the centre of its
    // visible rectangle.
    return w.ListView1->visualRect(w.ListView1->model()->index(row - 1, 0)).center();
}

void dragRow(frmClientDirectory& w, int from, int onto)
{
    auto* mime = new QMimeData;
    // The payload is the dragged row's number as text, under the list's own row format, which is
    // what separates a row move from a file drop.
    mime->setData(RowListView::kRowMime, QByteArray::number(from));
    dropOn(w.ListView1->viewport(), mime, rowPoint(w, onto));
    delete mime;
}

// Three clients with statuses 1, 2 and -1 and protocols 2, 0 and 0. showsEveryCellAndIcon reads
// them back as Active, Passive and Inactive with their three icons, and protocol 2 as "SNTP".
const QList<Line> kThree{{QStringLiteral("alpha"), QStringLiteral("127.10.0.1"), 1, QStringLiteral("first"),
                          QStringLiteral("00-11-22-33-44-55"), 2},
                         {QStringLiteral("bravo"), QStringLiteral("127.10.0.2"), 2, QStringLiteral("second"),
                          QStringLiteral("00-11-22-33-44-66"), 0},
                         {QStringLiteral("charlie"), QStringLiteral("127.10.0.3"), -1, QStringLiteral("third"),
                          QStringLiteral("00-11-22-33-44-77"), 0}};

} // namespace

class TestClientDirectory : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // UTC for the whole run, so the dates written in the list file show at the same clock
        // times in the cells.
        qputenv("TZ", "UTC");
        tzset();
    }

    void init()
    {
        test::resetState();
        data::gProgramTitle = QStringLiteral("Rallion");
        // Local time is frozen at 15 March 2026 09:00, so any status date of now shows as
        // "3/15/2026 9:00:00 AM".
        QVERIFY(test::freezeLocalTime(QDateTime(QDate(2026, 3, 15), QTime(9, 0))));
        // Removes the settings file and stores Changed = False, so every test starts with the
        // service not yet told of a change.
        QFile::remove(settingsFilePath(kServiceName));
        set_shared_store_keys();
        QVERIFY(CreateNewKey(data::gRegOptionsKey, data::gRegHive));
        SaveSetting(kServiceName, QStringLiteral("Options"), QStringLiteral("Changed"), QStringLiteral("False"));
    }

    // ---- the window over the list ----

    void showsEveryCellAndIcon()
    {
        Directory d(kThree);
        QCOMPARE(d.window.windowTitle(), QStringLiteral("Client List"));
        QCOMPARE(d.window.HelpContextID, 510);
        // Ids are padded to three digits and keys are "K" plus the id.
        QCOMPARE(d.column(0), (QStringList{"001", "002", "003"}));
        QCOMPARE(d.keys(), (QStringList{"K001", "K002", "K003"}));
        const ListRow first = d.window.row(1);
        // Cells start at the name: name, address, protocol, "Client", status, status date (the
        // file's last date), notes, setting difference, setting date (the file's first date) and
        // MAC. Dates show as month/day/year with a 12-hour time.
        QCOMPARE(first.cells, (QStringList{"alpha", "127.10.0.1", "SNTP", "Client", "Active", "1/3/2026 4:05:06 AM",
                                           "first", "1.5", "1/2/2026 3:04:05 AM", "00-11-22-33-44-55"}));
        QCOMPARE(first.icon, QStringLiteral("Computer"));
        QCOMPARE(d.window.rowIcon(2), QStringLiteral("Computer_Passive"));
        QCOMPARE(d.window.rowIcon(3), QStringLiteral("Computer_Inactive"));
        // The MAC address has a cell but no column.
        QVERIFY(d.window.ListView1->isColumnHidden(10));
        // Header 0 begins with a space.
        QCOMPARE(d.window.ListView1->model()->headerData(0, Qt::Horizontal).toString(), QStringLiteral(" ID"));
        QCOMPARE(d.window.ListView1->model()->headerData(9, Qt::Horizontal).toString(), QStringLiteral("Setting Date"));
        // The popup offers edit, copy, insert and delete.
        QStringList visible;
        // popupItems may hold hidden items, so only visible ones are collected for the comparison.
        for (QAction* a : d.window.popupItems)
            if (a->isVisible())
                visible << a->text();
        QCOMPARE(visible, (QStringList{"&Edit", "&Copy", "&Insert", "&Delete"}));
    }

    void addEditAndSave()
    {
        test::RecordingPresenter boxes;
        Directory d(kThree);
        // Radio index 2 gives status 2, which the row shows as "Passive" with the passive icon.
        d.answers << typing(QStringLiteral("delta"), QStringLiteral("127.10.0.4"), QStringLiteral("SNTP"), 2);
        d.click(QStringLiteral("Add"));
        QCOMPARE(d.opened, QStringList{QStringLiteral("Add Timeserver")});
        QCOMPARE(d.column(0), (QStringList{"001", "002", "003", "004"}));
        QCOMPARE(d.window.cell(4, 1), QStringLiteral("delta"));
        QCOMPARE(d.window.cell(4, 3), QStringLiteral("SNTP"));
        QCOMPARE(d.window.cell(4, 4), QStringLiteral("Client"));
        QCOMPARE(d.window.cell(4, 5), QStringLiteral("Passive"));
        // A status clicked gives the status date of now.
        QCOMPARE(d.window.cell(4, 6), QStringLiteral("3/15/2026 9:00:00 AM"));
        QCOMPARE(d.window.rowIcon(4), QStringLiteral("Computer_Passive"));
        // nRecordNum ends at the added row's number, here 4.
        QCOMPARE(d.window.nRecordNum, qint16(4));
        QVERIFY(d.clients.Changed());
        // Nothing reaches the collection before Save.
        QCOMPARE(d.clients.Count(), 3);

        // Edit the notes of row 2.
        d.window.selectRow(2);
        // This answer changes only the notes, so the other cells must keep their values.
        d.answers << [](frmClientEdit& e) {
            e.txtNotes->setText(QStringLiteral("edited"));
            e.cmdOK->click();
            return e.result();
        };
        // The popup item at index 1 opens the dialog captioned "Edit Client", as the next check
        // shows.
        d.window.popupItems[1]->trigger();
        QCOMPARE(d.opened.value(1), QStringLiteral("Edit Client"));
        QCOMPARE(d.window.cell(2, 7), QStringLiteral("edited"));
        // The MAC cell and the status date stay because the dialog changed neither the MAC nor the
        // status.
        QCOMPARE(d.window.cell(2, 10), QStringLiteral("00-11-22-33-44-66"));
        QCOMPARE(d.window.cell(2, 6), QStringLiteral("1/3/2026 4:05:06 AM"));

        d.click(QStringLiteral("Save"));
        // A successful save shows no message box.
        QVERIFY(boxes.shown.isEmpty());
        const QList<ClientPtr> back = readBack(0);
        QCOMPARE(back.size(), 4);
        QCOMPARE(back[1]->sNotes(), QStringLiteral("edited"));
        QCOMPARE(back[1]->sMACaddr(), QStringLiteral("00-11-22-33-44-66"));
        // alpha keeps protocol 2 through the save.
        QCOMPARE(back[0]->nClientProtocol(), qint16(2));
        QCOMPARE(back[3]->sIPname(), QStringLiteral("delta"));
        QCOMPARE(back[3]->nStatus(), qint16(2));
        // The added client gets id 4, its row number, and a setting difference of 0.
        QCOMPARE(back[3]->nClientID(), qint32(4));
        QCOMPARE(back[3]->uLastSettingDiff(), 0.0f);
        // A successful save sets the shared Changed value and the opener's flag.
        QCOMPARE(sharedChanged(), QStringLiteral("True"));
        QVERIFY(d.opener.bClientsFileChg);
        // The collection is keyed again, by address.
        QVERIFY(d.clients.find(QStringLiteral("127.10.0.4")));
        // After the save the collection's own flag still reads changed.
        QVERIFY(d.clients.Changed());
    }

    // Save with the rows as filled updates the clients in place; a move, a
    // deletion or an added row makes them again in the rows' order. Either
    // way a client keeps what no row shows.
    void savingKeepsWhatTheRowsDoNotShow_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<bool>("rebuilt");
        // "edit" writes a cell in place and keeps the clients; move, delete and sort rebuild them.
        // A single name-column click sorts descending, as headerClicksFlipTheOrder shows.
        QTest::newRow("edit in place") << "edit" << QStringList{"alpha", "bravo", "charlie"} << false;
        QTest::newRow("move") << "move" << QStringList{"charlie", "alpha", "bravo"} << true;
        QTest::newRow("delete") << "delete" << QStringList{"alpha", "charlie"} << true;
        QTest::newRow("sort") << "sort" << QStringList{"charlie", "bravo", "alpha"} << true;
    }
    void savingKeepsWhatTheRowsDoNotShow()
    {
        QFETCH(QString, action);
        QFETCH(QStringList, names);
        QFETCH(bool, rebuilt);
        test::TraceCapture trace;
        Directory d(kThree);
        int n = 0;
        // Gives each client distinct values, n being 1, 2 and 3 in file order, in fields no row
        // shows, so each can be recognised by name after a rebuild reorders them.
        for (const ClientPtr& c : d.clients) {
            ++n;
            c->setnContactCount(qint16(10 * n));
            c->setdContactDate(Date(46000.0 + n));
            c->setsglTimeDiffSec(float(n) / 4);
            c->setdTimeDiffDate(Date(46010.0 + n));
            c->setnWarningCnt(qint16(n));
            c->setdLastWarningDate(Date(46020.0 + n));
            c->setlContactDelaymsec(100 * n);
            c->setuLastSettingAccuracy(float(n) / 8);
        }
        if (action == QLatin1String("edit")) {
            // Writes row 2's notes cell directly, without the dialog.
            d.window.setCell(2, 7, QStringLiteral("typed"));
        } else if (action == QLatin1String("move")) {
            // Drags row 3 onto row 1, which puts charlie first.
            dragRow(d.window, 3, 1);
        } else if (action == QLatin1String("delete")) {
            d.window.selectRow(2);
            d.click(QStringLiteral("Delete"));
        } else {
            // Sorts by the name column as one header click would.
            d.window.ListView1_ColumnClick(1);
        }
        d.click(QStringLiteral("Save"));
        // The "redoing" trace line appears only when the clients are rebuilt; the "updated" line
        // appears on every save.
        QCOMPARE(trace.contains(QStringLiteral("unload list: redoing client list...")), rebuilt);
        QVERIFY(trace.contains(QStringLiteral("Client collection updated from list.")));
        QStringList got;
        for (const ClientPtr& c : d.clients) {
            got << c->sIPname();
            // Recovers each client's original position from its name, so the values are checked
            // whatever the new order: charlie gives k = 3, with a contact count of 30 and a delay
            // of 300.
            const int k = c->sIPname() == QLatin1String("alpha") ? 1 : c->sIPname() == QLatin1String("bravo") ? 2 : 3;
            QCOMPARE(c->nContactCount(), qint16(10 * k));
            QCOMPARE(c->dContactDate(), Date(46000.0 + k));
            QCOMPARE(c->sglTimeDiffSec(), float(k) / 4);
            QCOMPARE(c->dTimeDiffDate(), Date(46010.0 + k));
            QCOMPARE(c->nWarningCnt(), qint16(k));
            QCOMPARE(c->dLastWarningDate(), Date(46020.0 + k));
            QCOMPARE(c->lContactDelaymsec(), 100 * k);
            QCOMPARE(c->uLastSettingAccuracy(), float(k) / 8);
            // The MAC, which has no visible column, must also come through the rebuild unchanged.
            QCOMPARE(c->sMACaddr(), kThree[k - 1].mac);
        }
        QCOMPARE(got, names);
        QStringList inFile;
        // A fresh read of the file must list the clients in the same order as the collection.
        for (const ClientPtr& c : readBack(0))
            inFile << c->sIPname();
        QCOMPARE(inFile, names);
        if (action == QLatin1String("edit"))
            QCOMPARE(readBack(0)[1]->sNotes(), QStringLiteral("typed"));
    }

    // A row nobody edited shows its client as it is: a result that reaches
    // the client while the list is open (a time setting's difference and
    // date) shows in its row and stays after Save, with the value the
    // client holds, not one rounded through its text. A row that was edited
    // is stored as the operator left it.
    void aRowNobodyEditedKeepsItsClientsLatestValues_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<bool>("rebuilt");
        QTest::newRow("another row edited") << "edit" << false;
        QTest::newRow("another row deleted") << "delete" << true;
        QTest::newRow("moved") << "move" << true;
    }
    void aRowNobodyEditedKeepsItsClientsLatestValues()
    {
        QFETCH(QString, action);
        QFETCH(bool, rebuilt);
        test::TraceCapture trace;
        Directory d(kThree);
        const ClientPtr bravo = d.clients.find(QStringLiteral("127.10.0.2"));
        const Date set(46096.0 + (9 * 3600 + 65.25) / 86400);   // 15 March 2026, 09:01:05.25
        // This float has more digits than its text in the cell shows, so the exact comparison
        // after Save proves the value was kept from the client and not parsed back from the cell.
        bravo->setuLastSettingDiff(-0.123456789f);
        bravo->setdLastSettingDate(set);
        // Status -1 set on the client shows at once as "Inactive" with the inactive icon in row 2,
        // while the window is open.
        bravo->setnStatus(-1);
        QCOMPARE(d.window.cell(2, 8), cstrSingle(-0.123456789f));
        QCOMPARE(d.window.cell(2, 9), generalDate(set));
        QCOMPARE(d.window.cell(2, 5), QStringLiteral("Inactive"));
        QCOMPARE(d.window.rowIcon(2), QStringLiteral("Computer_Inactive"));
        if (action == QLatin1String("edit")) {
            // Edits row 1 only, so bravo's row stays untouched.
            d.window.setCell(1, 7, QStringLiteral("typed"));
        } else if (action == QLatin1String("delete")) {
            // Deletes charlie, which makes the save rebuild the clients.
            d.window.selectRow(3);
            d.click(QStringLiteral("Delete"));
        } else {
            // Moves bravo to the top, which also rebuilds.
            dragRow(d.window, 2, 1);
        }
        d.click(QStringLiteral("Save"));
        QCOMPARE(trace.contains(QStringLiteral("unload list: redoing client list...")), rebuilt);
        // Looked up by address after the save, since rebuilding may have replaced the client
        // objects.
        const ClientPtr saved = d.clients.find(QStringLiteral("127.10.0.2"));
        QVERIFY(saved);
        QCOMPARE(saved->uLastSettingDiff(), -0.123456789f);
        QCOMPARE(saved->dLastSettingDate(), set);
        QCOMPARE(saved->nStatus(), qint16(-1));
        // Bravo's notes from the file also survive.
        QCOMPARE(saved->sNotes(), QStringLiteral("second"));
        if (action == QLatin1String("edit"))
            QCOMPARE(d.clients.find(QStringLiteral("127.10.0.1"))->sNotes(), QStringLiteral("typed"));
    }

    // A failed write keeps the list marked unsaved, says so, and tells
    // neither the service nor the opener.
    void failedSaveTellsNobody()
    {
        test::RecordingPresenter boxes;
        Directory d(kThree);
        // The folder does not exist, so the write fails.
        d.window.sClientFileName = test::tempRoot() + QStringLiteral("/no/such/folder/clientlist.txt");
        // The flag is cleared first, so reading changed afterwards shows the delete and the failed
        // save set it.
        d.clients.setChanged(false);
        d.window.selectRow(1);
        d.click(QStringLiteral("Delete"));
        d.click(QStringLiteral("Save"));
        // Exactly one box, the invalid-file message.
        QCOMPARE(boxes.shown.size(), 1);
        QVERIFY(boxes.shown[0].text.startsWith(QStringLiteral("You selected an invalid file")));
        QVERIFY(d.clients.Changed());
        QCOMPARE(sharedChanged(), QStringLiteral("False"));
        QVERIFY(!d.opener.bClientsFileChg);
        // OK asks, the save fails again, and the window stays open.
        boxes.answers = {mb::Yes};
        d.window.cmdOK->click();
        QCOMPARE(boxes.shown.size(), 3);
        QCOMPARE(boxes.shown[1].title, QStringLiteral("Directory Change"));
        QVERIFY(d.window.isVisible());
        QCOMPARE(sharedChanged(), QStringLiteral("False"));
    }

    void okAsksOnlyAboutChanges_data()
    {
        QTest::addColumn<bool>("openerSaysChanged");
        QTest::addColumn<QString>("edit");
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("asked");
        QTest::addColumn<bool>("saved");
        // Rows: whether the opener already reports changes, what is edited in the window, the
        // answer to the question, whether a question must appear, and whether the list must be
        // saved.
        QTest::newRow("unchanged") << false << "" << int(mb::Yes) << false << false;
        QTest::newRow("opener's changes, yes") << true << "" << int(mb::Yes) << true << true;
        QTest::newRow("edited, yes") << false << "delete" << int(mb::Yes) << true << true;
        QTest::newRow("edited, no") << false << "delete" << int(mb::No) << true << false;
        // A new client cancelled marks the list changed all the same.
        QTest::newRow("new client cancelled") << false << "add cancelled" << int(mb::Yes) << true << true;
    }
    void okAsksOnlyAboutChanges()
    {
        QFETCH(bool, openerSaysChanged);
        QFETCH(QString, edit);
        QFETCH(int, answer);
        QFETCH(bool, asked);
        QFETCH(bool, saved);
        test::RecordingPresenter boxes;
        boxes.answers = {answer};
        Directory d(kThree);
        // bClientsChg stands for changes the opener already reports.
        d.window.bClientsChg = openerSaysChanged;
        if (edit == QLatin1String("delete")) {
            d.window.selectRow(3);
            d.click(QStringLiteral("Delete"));
        } else if (edit == QLatin1String("add cancelled")) {
            // Cancels the new client's dialog: one dialog opened, the row count back at 3.
            d.answers << [](frmClientEdit& e) {
                e.cmdCancel->click();
                return e.result();
            };
            d.click(QStringLiteral("Add"));
            QCOMPARE(d.opened.size(), 1);
            QCOMPARE(d.window.rowCount(), 3);
        }
        d.window.cmdOK->click();
        QCOMPARE(boxes.shown.size(), asked ? 1 : 0);
        if (asked) {
            QCOMPARE(boxes.shown[0].text, QStringLiteral("Do you want to save changes made to the client list?"));
            QCOMPARE(boxes.shown[0].style, mb::YesNo | mb::Exclamation);
        }
        QCOMPARE(d.opener.bClientsFileChg, saved);
        // The file loses a row only when a delete was answered Yes; the cancelled add writes the
        // three original rows.
        QCOMPARE(readBack(0).size(), saved && edit == QLatin1String("delete") ? 2 : 3);
        // OK closes the window in every row, whether or not the list was saved.
        QVERIFY(!d.window.isVisible());
    }

    // Cancel after a delete leaves the collection at three clients, clears its flag and leaves the
    // file as it was.
    void cancelDropsTheRows()
    {
        Directory d(kThree);
        d.window.selectRow(1);
        d.click(QStringLiteral("Delete"));
        QVERIFY(d.clients.Changed());
        d.window.cmdCancel->click();
        QCOMPARE(d.clients.Count(), 3);
        QVERIFY(!d.clients.Changed());
        QVERIFY(!d.window.isVisible());
        QCOMPARE(readBack(0).size(), 3);
    }

    // Cancel drops the rows' edits and marks the list unchanged, whether it
    // was changed before the window opened or in it (the console's exit
    // asks about the list by its own flag, tst_controlpanel). Escape in the
    // list is Cancel.
    void cancelClearsTheChangedFlag_data()
    {
        // Every combination of an earlier change, an edit in the window, and Cancel or Escape.
        QTest::addColumn<bool>("changedBefore");
        QTest::addColumn<bool>("editedHere");
        QTest::addColumn<bool>("byEscape");
        for (const bool byEscape : {false, true}) {
            const char* how = byEscape ? "Escape" : "Cancel";
            QTest::addRow("%s, changed before, edited here", how) << true << true << byEscape;
            QTest::addRow("%s, changed before, untouched", how) << true << false << byEscape;
            QTest::addRow("%s, clean, edited here", how) << false << true << byEscape;
            QTest::addRow("%s, clean, untouched", how) << false << false << byEscape;
        }
    }
    void cancelClearsTheChangedFlag()
    {
        QFETCH(bool, changedBefore);
        QFETCH(bool, editedHere);
        QFETCH(bool, byEscape);
        // Built by hand instead of with Directory, because Directory shows the window in its
        // constructor, while bClientsChg must be set before show.
        writeList(kThree);
        colClients clients;
        clients.Read_in_file(listPath(), 0);
        clients.setChanged(changedBefore);
        COptions options;
        ClientFileOpener opener;
        frmClientDirectory window;
        window.myClients = &clients;
        window.myMain = &opener;
        window.myoptions = &options;
        window.sMode = QStringLiteral("AVAIL_SERVER");
        window.sClientFileName = listPath();
        window.bClientsChg = changedBefore;
        window.show();
        if (editedHere) {
            window.selectRow(1);
            // Deletes through do_delete directly, with no toolbar involved.
            window.do_delete();
            QVERIFY(clients.Changed());
        }
        // Escape is sent to the list itself, not to the Cancel button.
        if (byEscape)
            QTest::keyClick(window.ListView1, Qt::Key_Escape);
        else
            window.cmdCancel->click();
        QVERIFY(!window.isVisible());
        QVERIFY(!clients.Changed());
        QCOMPARE(clients.Count(), 3);
    }

    // The columns take their shares of the list's width when the window
    // loads; later the window's actions leave them as they are, a column
    // widening only for a text of its own it would cut. Shares of the list's
    // width taken again after the window had grown to hold its columns ran
    // the columns past the window's edge at every Add.
    void columnsStayInsideTheWindow_data()
    {
        QTest::addColumn<QString>("action");
        QTest::newRow("add") << "add";
        QTest::newRow("insert") << "insert";
        QTest::newRow("copy") << "copy";
        QTest::newRow("edit") << "edit";
        QTest::newRow("revert") << "revert";
    }
    void columnsStayInsideTheWindow()
    {
        QFETCH(QString, action);
        Directory d(kThree);
        // As wide as its columns, as the window opens on a screen that holds them.
        const int wide = d.window.sizeHint().width();
        // QTRY because the window system may apply the resize only after a delay.
        d.window.resize(wide, d.window.height());
        QTRY_COMPARE(d.window.width(), wide);
        QList<int> widths;
        // Records columns 0 to 9; column 10, the MAC, is hidden.
        for (int c = 0; c <= 9; ++c)
            widths << d.window.ListView1->columnWidth(c);
        // The columns' total width must fit inside the visible area before any action.
        QVERIFY(test::columnsWidth(*d.window.ListView1) <= d.window.ListView1->viewport()->width());

        // Queued for every row; copy and revert open no dialog, so for them it is left unused.
        // Edit applies it to row 2.
        d.answers << typing(QStringLiteral("delta"), QStringLiteral("127.10.0.4"));
        if (action == QLatin1String("add")) {
            d.click(QStringLiteral("Add"));
        } else if (action == QLatin1String("revert")) {
            // Open refills the rows from the collection.
            d.click(QStringLiteral("Open"));
        } else {
            d.window.selectRow(2);
            d.click(action == QLatin1String("insert") ? QStringLiteral("Insert")
                    : action == QLatin1String("copy") ? QStringLiteral("Copy")
                                                      : QStringLiteral("Edit"));
        }
        // Edit and revert keep three rows; add, insert and copy make four.
        QCOMPARE(d.window.rowCount(), action == QLatin1String("edit") || action == QLatin1String("revert") ? 3 : 4);
        QList<int> after;
        for (int c = 0; c <= 9; ++c)
            after << d.window.ListView1->columnWidth(c);
        // Every width must be exactly as before, and no visible cell may be reported as cut.
        QCOMPARE(after, widths);
        QVERIFY(test::columnsWidth(*d.window.ListView1) <= d.window.ListView1->viewport()->width());
        QCOMPARE(test::firstCutCell(*d.window.ListView1), QString());
    }

    // Only the rows on the screen are measured: a longer text further down
    // widens its column when its row comes into view, and not before.
    void aColumnWidensForALongerTextScrolledIntoView()
    {
        QList<Line> many;
        // 300 rows, with addresses 127.10.(i/256).(i%256): row 280 is 127.10.1.24.
        for (int i = 1; i <= 300; ++i)
            many << Line{QStringLiteral("pc%1").arg(i), QStringLiteral("127.10.%1.%2").arg(i / 256).arg(i % 256), 1,
                         QString(), QString(), 0};
        const QString longName = QStringLiteral("a-computer-with-a-rather-long-name-at-the-end-of-the-list");
        // Index 279 is row 280, far below the rows the window first shows.
        many[279].name = longName;
        Directory d(many);
        // Waits until the window is exposed so the rows on screen are laid out and measured.
        QVERIFY(QTest::qWaitForWindowExposed(&d.window));
        const QFontMetrics metrics(d.window.ListView1->font());
        // Before scrolling, the name column is narrower than the long name.
        QVERIFY(d.window.ListView1->columnWidth(1) < metrics.horizontalAdvance(longName));
        const QModelIndex row280 = d.window.ListView1->model()->index(279, 0);
        d.window.ListView1->scrollTo(row280);
        // Both checks poll, because the row becomes visible and the column widens only after the
        // view has updated.
        QTRY_VERIFY(d.window.ListView1->visualRect(row280).intersects(d.window.ListView1->viewport()->rect()));
        QTRY_VERIFY(d.window.ListView1->columnWidth(1) >= metrics.horizontalAdvance(longName));
    }

    void revertRefillsFromTheCollection()
    {
        Directory d(kThree);
        d.window.selectRow(1);
        d.click(QStringLiteral("Delete"));
        // Open after a delete brings all three rows back from the collection, in their order.
        d.click(QStringLiteral("Open"));
        QCOMPARE(d.column(1), (QStringList{"alpha", "bravo", "charlie"}));
    }

    // ---- the list editor's row actions ----

    void insertRenumbersTheRowsAfter()
    {
        Directory d(kThree);
        d.click(QStringLiteral("Insert"));   // nothing selected: nothing happens
        QVERIFY(d.opened.isEmpty());
        d.window.selectRow(2);
        d.answers << typing(QStringLiteral("new"), QStringLiteral("127.10.0.9"));
        // The popup item at index 3 inserts a row before the selected row 2.
        d.window.popupItems[3]->trigger();
        // Ids are renumbered by position while existing rows keep their keys; the new row has
        // none.
        QCOMPARE(d.column(0), (QStringList{"001", "002", "003", "004"}));
        QCOMPARE(d.column(1), (QStringList{"alpha", "new", "bravo", "charlie"}));
        QCOMPARE(d.keys(), (QStringList{"K001", "", "K002", "K003"}));
        // bravo's MAC and passive icon moved down with its row to row 3.
        QCOMPARE(d.window.cell(3, 10), QStringLiteral("00-11-22-33-44-66"));
        QCOMPARE(d.window.rowIcon(3), QStringLiteral("Computer_Passive"));
    }

    // A copy is a row with every cell of its source, under a key of its own,
    // and opens no dialog: the operator edits it as any row.
    void copyIsARowWithItsSourcesCells()
    {
        Directory d(kThree);
        // The flag is cleared, so the changed flag read afterwards comes from the copy itself.
        d.clients.setChanged(false);
        d.window.selectRow(2);
        d.click(QStringLiteral("Copy"));
        QVERIFY(d.opened.isEmpty());
        // The copy carries its source's id 002, while the row after it is renumbered by position:
        // charlie becomes 004.
        QCOMPARE(d.column(0), (QStringList{"001", "002", "002", "004"}));
        QCOMPARE(d.column(1), (QStringList{"alpha", "bravo", "bravo", "charlie"}));
        // The copy's key starts with "K002C".
        QVERIFY(d.keys()[2].startsWith(QStringLiteral("K002C")));
        QVERIFY(d.clients.Changed());

        // Edits the copy's address; its id and its own key stay.
        d.window.selectRow(3);
        d.answers << [](frmClientEdit& e) {
            e.txtIPaddr->setText(QStringLiteral("127.10.0.12"));
            e.cmdOK->click();
            return e.result();
        };
        d.click(QStringLiteral("Edit"));
        QCOMPARE(d.column(0), (QStringList{"001", "002", "002", "004"}));
        QCOMPARE(d.column(2), (QStringList{"127.10.0.1", "127.10.0.2", "127.10.0.12", "127.10.0.3"}));
        QVERIFY(d.keys()[2].startsWith(QStringLiteral("K002C")));
        QVERIFY(d.keys()[2] != d.keys()[1]);
        QCOMPARE(d.window.cell(3, 10), QStringLiteral("00-11-22-33-44-66"));
        QCOMPARE(d.window.cell(3, 7), QStringLiteral("second"));
        // The save writes four clients, the copy third with its new address and its source's MAC.
        d.click(QStringLiteral("Save"));
        const QList<ClientPtr> back = readBack(0);
        QCOMPARE(back.size(), 4);
        QCOMPARE(back[2]->sIPAddr(), QStringLiteral("127.10.0.12"));
        QCOMPARE(back[2]->sMACaddr(), QStringLiteral("00-11-22-33-44-66"));
    }

    void dragMovesARowBeforeTheDropRow_data()
    {
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("onto");
        QTest::addColumn<QStringList>("ids");
        // The dragged row lands before the drop row: 5 onto 2 gives 001, 005, 002, 003, 004; 2
        // onto 5 puts 002 just before 005.
        QTest::newRow("5 onto 2") << 5 << 2 << QStringList{"001", "005", "002", "003", "004"};
        QTest::newRow("2 onto 5") << 2 << 5 << QStringList{"001", "003", "004", "002", "005"};
        QTest::newRow("onto itself") << 3 << 3 << QStringList{"001", "002", "003", "004", "005"};
    }
    void dragMovesARowBeforeTheDropRow()
    {
        QFETCH(int, from);
        QFETCH(int, onto);
        QFETCH(QStringList, ids);
        // Each of the five rows has its own MAC, mac1 to mac5, so the MAC cell shows where its row
        // went.
        QList<Line> five;
        for (int i = 1; i <= 5; ++i)
            five << Line{QStringLiteral("pc%1").arg(i), QStringLiteral("127.10.1.%1").arg(i), 1, QString(),
                         QStringLiteral("mac%1").arg(i), 0};
        Directory d(five);
        // The flag is cleared first, so the later check shows a move alone does not mark the list
        // changed.
        d.clients.setChanged(false);
        dragRow(d.window, from, onto);
        QCOMPARE(d.column(0), ids);
        QStringList keys;
        for (const QString& id : ids)
            keys << QStringLiteral("K") + id;
        QCOMPARE(d.keys(), keys);
        // The MAC address moves with its row.
        QCOMPARE(d.window.cell(ids.indexOf(QStringLiteral("005")) + 1, 10), QStringLiteral("mac5"));
        QVERIFY(!d.clients.Changed());
    }

    // Files dropped from other programs become rows after the last, the
    // path in the first cell, numbered on from the last row; the list is
    // marked changed.
    void droppedFilesBecomeRows()
    {
        Directory d(kThree);
        d.clients.setChanged(false);
        QMimeData mime;
        // Two file URLs as another program would drop them.
        mime.setUrls({QUrl::fromLocalFile(QStringLiteral("/tmp/a.txt")), QUrl::fromLocalFile(QStringLiteral("/tmp/b"))});
        bool accepted = false;
        // Dropped on row 1, yet the new rows still go after the last row.
        dropOn(d.window.ListView1->viewport(), &mime, rowPoint(d.window, 1), &accepted);
        QVERIFY(accepted);
        QCOMPARE(d.column(0), (QStringList{"001", "002", "003", "004", "005"}));
        QCOMPARE(d.window.cell(4, 1), QStringLiteral("/tmp/a.txt"));
        QCOMPARE(d.window.cell(5, 1), QStringLiteral("/tmp/b"));
        // Every cell but the path is empty, and the row has no icon and no key.
        for (int c = 2; c <= 10; ++c)
            QCOMPARE(d.window.cell(5, c), QString());
        QCOMPARE(d.window.rowIcon(5), QString());
        QVERIFY(d.window.row(5).key.isEmpty());
        QVERIFY(d.clients.Changed());
    }

    void headerClicksFlipTheOrder()
    {
        Directory d(kThree);
        QHeaderView* header = d.window.ListView1->header();
        // A point 5 pixels into the name column's header section.
        const QPoint name(header->sectionViewportPosition(1) + 5, header->height() / 2);
        // The first click sorts descending and the second ascending.
        QTest::mouseClick(header->viewport(), Qt::LeftButton, Qt::NoModifier, name);
        QCOMPARE(d.column(1), (QStringList{"charlie", "bravo", "alpha"}));
        QTest::mouseClick(header->viewport(), Qt::LeftButton, Qt::NoModifier, name);
        QCOMPARE(d.column(1), (QStringList{"alpha", "bravo", "charlie"}));
        // Another column sorts in the order opposite to the last one.
        d.window.ListView1_ColumnClick(7);
        // Sorting column 7 after an ascending sort gives descending order.
        QCOMPARE(d.column(7), (QStringList{"third", "second", "first"}));
        // Sorting rows does not mark the list changed.
        QVERIFY(!d.clients.Changed());
    }

    void toolbarKeys()
    {
        test::RecordingPresenter boxes;
        Directory d(kThree);
        d.window.selectRow(1);
        // Skip and Play show no box and open no dialog.
        d.click(QStringLiteral("Skip"));
        d.window.tbToolBar_ButtonClick(QStringLiteral("Play"));
        QVERIFY(boxes.shown.isEmpty());
        QVERIFY(d.opened.isEmpty());
        // View opens the edit dialog, recorded once; with no answer queued it is rejected.
        d.window.tbToolBar_ButtonClick(QStringLiteral("View"));
        QCOMPARE(d.opened.size(), 1);
        // An unknown key shows one error box naming the key.
        d.window.tbToolBar_ButtonClick(QStringLiteral("Frobnicate"));
        QCOMPARE(boxes.shown.size(), 1);
        QCOMPARE(boxes.shown[0].text, QStringLiteral("ERROR, Bad key:Frobnicate"));
        // Edit without a selection opens nothing.
        d.window.ListView1->clearSelection();
        d.click(QStringLiteral("Edit"));
        QCOMPARE(d.opened.size(), 1);
    }

    // ---- the client edit dialog ----

    // The rules in their order; the first that fails names its field.
    void fieldRules_data()
    {
        QTest::addColumn<int>("keyType");
        QTest::addColumn<QString>("protocol");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("message");   // empty: accepted
        QTest::addColumn<QString>("focus");
        const QString badAddress =
            QStringLiteral("Enter the IP address of the server in the numeric sub-domain format\r\nnnn.nnn.nnn.nnn");
        // "no protocol" also lacks an address, yet the protocol message comes first, so the
        // protocol is checked before the address.
        QTest::newRow("no protocol") << 1 << "" << "pc" << "" << "Protocol must be selected." << "cboClientProtocol";
        // Key type 1 keys clients by name and needs a name but no address. Key type 0 keys by
        // address and needs an address but no name.
        QTest::newRow("by name, no name") << 1 << "NIST" << "" << "127.10.0.9" << "Enter the name of the server."
                                          << "txtIPname";
        QTest::newRow("by name, no address") << 1 << "NIST" << "pc" << "" << "" << "";
        QTest::newRow("by address, no address") << 0 << "NIST" << "pc" << ""
                                                << "You must enter an IP address\r\n(nnn.nnn.nnn.nnn)" << "txtIPname";
        QTest::newRow("by address, no name") << 0 << "SNTP" << "" << "127.10.0.9" << "" << "";
        // Each malformed address gets the same message and puts the focus on the address box.
        QTest::newRow("three parts") << 0 << "NIST" << "" << "10.0.0" << badAddress << "txtIPaddr";
        QTest::newRow("letters") << 0 << "NIST" << "" << "a.b.c.d" << badAddress << "txtIPaddr";
        QTest::newRow("four digits") << 0 << "NIST" << "" << "10.0.0.1234" << badAddress << "txtIPaddr";
        QTest::newRow("above 255") << 0 << "NIST" << "" << "999.999.999.999" << badAddress << "txtIPaddr";
        // Under key type 1 an address is optional, but one that is given must still be valid.
        QTest::newRow("300") << 1 << "NIST" << "pc" << "383.1.1.1" << badAddress << "txtIPaddr";
        QTest::newRow("exponent") << 0 << "NIST" << "" << "1e2.0.0.1" << badAddress << "txtIPaddr";
        // The name comparison ignores case, and the message quotes the text as typed.
        QTest::newRow("name of another client") << 1 << "NIST" << "BRAVO" << "" << "The name BRAVO is already used by another client."
                                                << "txtIPname";
        QTest::newRow("address of another client") << 0 << "NIST" << "x" << "127.10.0.3"
                                                    << "The address 127.10.0.3 is already used by another client."
                                                    << "txtIPaddr";
        // Under key type 0 a name already used by another client is allowed.
        QTest::newRow("by address, another's name") << 0 << "NIST" << "bravo" << "127.10.0.9" << "" << "";
    }
    void fieldRules()
    {
        QFETCH(int, keyType);
        QFETCH(QString, protocol);
        QFETCH(QString, name);
        QFETCH(QString, address);
        QFETCH(QString, message);
        QFETCH(QString, focus);
        test::RecordingPresenter boxes;
        Directory d(kThree, qint16(keyType));
        // The dialog on row 1, shown so that the focus can be seen.
        frmClientEdit e(&d.window);
        // The dialog edits row 1, alpha. Accepted rows write their name and address into that row.
        e.nRecordNum = 1;
        e.bEditFromList = true;
        e.myClients = &d.clients;
        e.myoptions = &d.options;
        e.myList = &d.window;
        e.show();
        // Waits for the dialog to be active so the focus can be checked afterwards.
        QVERIFY(QTest::qWaitForWindowActive(&e));
        // findText("") gives -1, which leaves no protocol selected.
        e.cboClientProtocol->setCurrentIndex(e.cboClientProtocol->findText(protocol));
        e.txtIPname->setText(name);
        e.txtIPaddr->setText(address);
        e.cmdOK->click();
        if (message.isEmpty()) {
            QVERIFY(boxes.shown.isEmpty());
            QCOMPARE(e.result(), int(QDialog::Accepted));
            QCOMPARE(d.window.cell(1, 1), name);
            QCOMPARE(d.window.cell(1, 2), address);
            return;
        }
        QCOMPARE(boxes.shown.size(), 1);
        QCOMPARE(boxes.shown[0].text, message);
        QCOMPARE(boxes.shown[0].title, QStringLiteral("Field Error"));
        QCOMPARE(boxes.shown[0].style, mb::OKOnly | mb::Exclamation);
        // A failing rule keeps the dialog open and leaves row 1 as it was.
        QVERIFY(e.isVisible());
        QWidget* field = focus == QLatin1String("cboClientProtocol") ? static_cast<QWidget*>(e.cboClientProtocol)
            : focus == QLatin1String("txtIPname")                     ? static_cast<QWidget*>(e.txtIPname)
                                                                      : static_cast<QWidget*>(e.txtIPaddr);
        QCOMPARE(QApplication::focusWidget(), field);
        QCOMPARE(d.window.cell(1, 1), QStringLiteral("alpha"));
    }

    void findIpUsesTheProgramsResolver_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("typed");      // the answer to the prompt, for an empty name
        QTest::addColumn<QString>("nameAfter");
        QTest::addColumn<QString>("addressAfter");
        QTest::newRow("name") << "rallion-test-host" << "" << "rallion-test-host" << "127.0.0.1";
        QTest::newRow("alias") << "rth" << "" << "rth" << "127.0.0.1";
        QTest::newRow("known address") << "127.1.2.4" << "" << "127.1.2.4" << "127.1.2.4";
        // What the resolver gives replaces the address: "0" when nothing
        // answers (a name with only an IPv6 address too).
        QTest::newRow("unknown address") << "127.7.7.7" << "" << "127.7.7.7" << "0";
        QTest::newRow("unknown name") << "no-such-host" << "" << "no-such-host" << "0";
        QTest::newRow("no IPv4 address") << "six-only" << "" << "six-only" << "0";
        QTest::newRow("asked for") << "" << "rth" << "rth" << "127.0.0.1";
        QTest::newRow("prompt cancelled") << "" << "" << "" << "127.9.8.7";
    }
    void findIpUsesTheProgramsResolver()
    {
        QFETCH(QString, name);
        QFETCH(QString, typed);
        QFETCH(QString, nameAfter);
        QFETCH(QString, addressAfter);
        const QString hosts = test::tempRoot() + QStringLiteral("/hosts");
        QFile f(hosts);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // One address with a name and an alias, a name with two addresses, and a name with only an
        // IPv6 address.
        f.write("127.0.0.1 rallion-test-host rth\n127.1.2.3 first-of-two\n127.1.2.4 first-of-two\n::1 six-only\n");
        f.close();
        qputenv("RALLION_HOSTS_FILE", QFile::encodeName(hosts));
        test::RecordingInput inputs;
        // Only rows whose name is empty ask. The "prompt cancelled" row queues no answer and
        // expects the address to stay as preset.
        if (!typed.isEmpty())
            inputs.answers << typed;
        frmClientEdit e;
        // Form_Load is called directly; the dialog is never shown.
        e.Form_Load();
        e.txtIPname->setText(name);
        // A preset address shows whether the lookup replaced it.
        e.txtIPaddr->setText(QStringLiteral("127.9.8.7"));
        e.cmdFindIP->click();
        // Removed right after the click so no later test reads this hosts file.
        qunsetenv("RALLION_HOSTS_FILE");
        // A prompt appears only when the name box is empty.
        QCOMPARE(inputs.asked.size(), name.isEmpty() ? 1 : 0);
        if (name.isEmpty()) {
            QCOMPARE(inputs.asked[0].prompt, QStringLiteral("Computer Name"));
            QCOMPARE(inputs.asked[0].title, QStringLiteral("Lookup IP Address"));
        }
        QCOMPARE(e.txtIPname->text(), nameAfter);
        QCOMPARE(e.txtIPaddr->text(), addressAfter);
    }

    // Every caption with a mnemonic names the field it moves to: the letter
    // is underlined, never shown as "&", and Alt with it reaches the field.
    void labelMnemonicsReachTheirFields_data()
    {
        QTest::addColumn<QString>("caption");
        QTest::addColumn<int>("key");
        QTest::addColumn<QString>("field");
        QTest::newRow("name") << QStringLiteral("&Client name:") << int(Qt::Key_C) << QStringLiteral("name");
        QTest::newRow("address") << QStringLiteral("IP &Address:") << int(Qt::Key_A) << QStringLiteral("address");
        QTest::newRow("protocol") << QStringLiteral("Client &Protocol:") << int(Qt::Key_P) << QStringLiteral("protocol");
        QTest::newRow("notes") << QStringLiteral("&Notes:") << int(Qt::Key_N) << QStringLiteral("notes");
    }
    void labelMnemonicsReachTheirFields()
    {
        QFETCH(QString, caption);
        QFETCH(int, key);
        QFETCH(QString, field);
        frmClientEdit e;
        QWidget* const target = field == QLatin1String("name") ? static_cast<QWidget*>(e.txtIPname)
            : field == QLatin1String("address")                 ? e.txtIPaddr
            : field == QLatin1String("protocol")                ? static_cast<QWidget*>(e.cboClientProtocol)
                                                                : e.txtNotes;
        QLabel* label = nullptr;
        // Finds the label by its exact caption, ampersand included.
        for (QLabel* l : e.findChildren<QLabel*>())
            if (l->text() == caption)
                label = l;
        QVERIFY(label);
        QCOMPARE(label->buddy(), target);
        e.show();
        QVERIFY(QTest::qWaitForWindowActive(&e));
        // Starts from the MAC box, which none of these captions targets, so reaching the target
        // proves the mnemonic moved the focus.
        e.txtMAC->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), e.txtMAC);
        // A letter that a button of the dialog underlines too moves the
        // focus in turn, as the desktop does: a second press goes on.
        for (int press = 0; press < 2 && QApplication::focusWidget() != target; ++press)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key(key), Qt::AltModifier);
        QCOMPARE(QApplication::focusWidget(), target);
    }

    // A new client left Active gets the zero dates; a status clicked gives now.
    void newClientDates()
    {
        Directory d(kThree);
        bool startsActive = false;
        d.answers << [&startsActive](frmClientEdit& e) {
            // Records which radio is checked when the dialog opens; index 0 is Active.
            startsActive = e.optActive[0]->isChecked();
            e.txtIPaddr->setText(QStringLiteral("127.10.0.4"));
            // Protocol index 0, with no name, under key type 0.
            e.cboClientProtocol->setCurrentIndex(0);
            e.cmdOK->click();
            return e.result();
        };
        d.click(QStringLiteral("Add"));
        QVERIFY(startsActive);
        // Status date and setting date show the zero Date, and the setting difference shows "0".
        QCOMPARE(d.window.cell(4, 6), generalDate(Date()));
        QCOMPARE(d.window.cell(4, 8), QStringLiteral("0"));
        QCOMPARE(d.window.cell(4, 9), generalDate(Date()));
        QCOMPARE(d.window.cell(4, 5), QStringLiteral("Active"));
        QCOMPARE(d.window.rowIcon(4), QStringLiteral("Computer"));
    }

    // OK without an edit stores nothing. A character key typed in the name,
    // address or notes box is an edit even where the text stays (a Backspace
    // at its start): OK then writes the row and marks the list changed; a
    // key that types nothing, or one typed in the MAC box, is none.
    void okWithoutAnEditStoresNothing_data()
    {
        QTest::addColumn<QString>("box");
        QTest::addColumn<int>("key");
        QTest::addColumn<bool>("stored");
        QTest::newRow("no key") << "" << 0 << false;
        QTest::newRow("backspace at the name's start") << "name" << int(Qt::Key_Backspace) << true;
        QTest::newRow("backspace at the address' start") << "address" << int(Qt::Key_Backspace) << true;
        QTest::newRow("backspace at the notes' start") << "notes" << int(Qt::Key_Backspace) << true;
        QTest::newRow("arrow in the name") << "name" << int(Qt::Key_Left) << false;
        QTest::newRow("tab out of the name") << "name" << int(Qt::Key_Tab) << false;
        QTest::newRow("tab out of the notes") << "notes" << int(Qt::Key_Tab) << false;
        QTest::newRow("backspace at the MAC's start") << "mac" << int(Qt::Key_Backspace) << false;
    }
    void okWithoutAnEditStoresNothing()
    {
        QFETCH(QString, box);
        QFETCH(int, key);
        QFETCH(bool, stored);
        Directory d(kThree);
        d.clients.setChanged(false);
        // Gives the notes and MAC boxes text, so the check that the text stayed has a non-empty
        // value in the row's cells to find.
        d.window.setCell(2, 7, QStringLiteral("notes"));
        d.window.setCell(2, 10, QStringLiteral("00-11-22-33-44-55"));
        const ListRow before = d.window.row(2);
        d.window.selectRow(2);
        int result = -1;
        QString text = QStringLiteral("(no key)");
        d.answers << [&](frmClientEdit& e) {
            QLineEdit* target = box == QLatin1String("name") ? e.txtIPname
                : box == QLatin1String("address")            ? e.txtIPaddr
                : box == QLatin1String("notes")              ? e.txtNotes
                                                             : e.txtMAC;
            if (key != 0) {
                // Home first: Backspace at the start deletes nothing, and Left at the start moves
                // nothing.
                QTest::keyClick(target, Qt::Key_Home);
                QTest::keyClick(target, Qt::Key(key));
                // The box's text after the key, to show that the text itself did not change.
                text = target->text();
            }
            e.cmdOK->click();
            result = e.result();
            return result;
        };
        d.click(QStringLiteral("Edit"));
        // OK is accepted in every row; only whether anything was stored differs.
        QCOMPARE(result, int(QDialog::Accepted));
        // The text itself stayed.
        if (key != 0)
            QVERIFY(!text.isEmpty() && before.cells.contains(text));
        QCOMPARE(d.clients.Changed(), stored);
        // Unstored rows must match their cells before the dialog; stored rows show "Client" in
        // column 4.
        if (!stored)
            QCOMPARE(d.window.row(2).cells, before.cells);
        else
            QCOMPARE(d.window.cell(2, 4), QStringLiteral("Client"));
    }

    // Enter in the name, address or notes box is OK; in the MAC box it is not.
    void enterKey_data()
    {
        QTest::addColumn<QString>("box");
        QTest::addColumn<bool>("closes");
        QTest::newRow("name") << "name" << true;
        QTest::newRow("address") << "address" << true;
        QTest::newRow("notes") << "notes" << true;
        QTest::newRow("MAC") << "mac" << false;
    }
    void enterKey()
    {
        QFETCH(QString, box);
        QFETCH(bool, closes);
        Directory d(kThree);
        frmClientEdit e(&d.window);
        e.nRecordNum = 2;
        e.bEditFromList = true;
        e.myClients = &d.clients;
        e.myoptions = &d.options;
        e.myList = &d.window;
        e.show();
        QLineEdit* target = box == QLatin1String("name") ? e.txtIPname
            : box == QLatin1String("address")            ? e.txtIPaddr
            : box == QLatin1String("notes")              ? e.txtNotes
                                                         : e.txtMAC;
        // Changes the text programmatically, not by typing.
        target->setText(target->text() + QStringLiteral("x"));
        if (box == QLatin1String("address"))
            target->setText(QStringLiteral("127.10.0.22"));
        QTest::keyClick(target, Qt::Key_Return);
        // Lets queued events run before the result is read.
        QTest::qWait(0);
        QCOMPARE(e.result() == QDialog::Accepted, closes);
        QCOMPARE(e.isVisible(), !closes);
    }

    // Help shows the help page and keeps the dialog, modal, with what was
    // typed: closing it and reopening it modeless from the row would drop
    // the typing, keep a new client's empty row past its Cancel, and let
    // the list be sorted or cut under a dialog that writes by row number.
    // Cancel and the close box take a new client's provisional row away.
    void helpAndCancelLeaveNoProvisionalRow_data()
    {
        QTest::addColumn<QString>("way");
        QTest::newRow("help then cancel") << "help";
        QTest::newRow("cancel") << "cancel";
        QTest::newRow("close box") << "close";
        QTest::newRow("escape") << "escape";
    }
    void helpAndCancelLeaveNoProvisionalRow()
    {
        QFETCH(QString, way);
        Directory d(kThree);
        int afterHelp = -1;
        d.answers << [way, &afterHelp, &d](frmClientEdit& e) {
            e.txtIPname->setText(QStringLiteral("typed"));
            if (way == QLatin1String("help")) {
                // While the dialog is still open, a fourth row, the new record, the unfinished
                // result 0 and the typed name must all remain.
                e.cmdHelp->click();
                // Still open: the row and the dialog's new record stay.
                afterHelp = d.window.rowCount() == 4 && e.bNewRecord && e.result() == 0
                        && e.txtIPname->text() == QLatin1String("typed")
                    ? 1
                    : 0;
                e.cmdCancel->click();
            } else if (way == QLatin1String("cancel")) {
                e.cmdCancel->click();
            } else if (way == QLatin1String("close")) {
                // Shown first so close() goes through the window's close handling, as the close
                // box would.
                e.show();
                e.close();
            } else {
                e.show();
                QTest::keyClick(&e, Qt::Key_Escape);
            }
            return e.result();
        };
        d.click(QStringLiteral("Add"));
        if (way == QLatin1String("help"))
            QCOMPARE(afterHelp, 1);
        // Every way of leaving removes the provisional row and keeps the original three.
        QCOMPARE(d.window.rowCount(), 3);
        QCOMPARE(d.column(1), (QStringList{"alpha", "bravo", "charlie"}));
        // Cancel on an existing row leaves it.
        d.window.selectRow(2);
        // Cancel on an existing row leaves its text as it was.
        d.answers << [](frmClientEdit& e) {
            e.txtIPname->setText(QStringLiteral("typed"));
            e.cmdCancel->click();
            return e.result();
        };
        d.click(QStringLiteral("Edit"));
        QCOMPARE(d.column(1), (QStringList{"alpha", "bravo", "charlie"}));
    }

    // Opened from the client tree, the dialog edits the client itself.
    void collectionMode_data()
    {
        QTest::addColumn<bool>("statusClicked");
        QTest::newRow("notes only: the status date stays") << false;
        QTest::newRow("status: now") << true;
    }
    void collectionMode()
    {
        QFETCH(bool, statusClicked);
        Directory d(kThree);
        d.clients.setChanged(false);
        FakeMain main;
        const ClientPtr c = d.clients.find(QStringLiteral("127.10.0.2"));
        // A field the dialog does not show, set to 7 to prove the dialog leaves it alone.
        c->setnContactCount(7);
        const Date oldDate = c->dStatusDate();
        frmClientEdit e;
        // Not from the list: the dialog finds the client in the collection by its key, here the
        // address under key type 0.
        e.bEditFromList = false;
        e.sKey = QStringLiteral("127.10.0.2");
        e.myClients = &d.clients;
        e.myoptions = &d.options;
        e.myMain = &main;
        e.Form_Load();
        QCOMPARE(e.txtIPname->text(), QStringLiteral("bravo"));
        QCOMPARE(e.cboClientProtocol->currentText(), QStringLiteral("NIST"));
        // Status 2 checks radio 2; clicking radio 1 stores status -1.
        QVERIFY(e.optActive[2]->isChecked());
        QCOMPARE(e.statusImage(), QStringLiteral("Computer_Passive"));
        e.txtNotes->setText(QStringLiteral("new notes"));
        if (statusClicked)
            e.optActive[1]->click();
        e.cmdOK->click();
        QCOMPARE(c->sNotes(), QStringLiteral("new notes"));
        QCOMPARE(c->nStatus(), qint16(statusClicked ? -1 : 2));
        // With the frozen clock, now() is 15 March 2026 09:00.
        QCOMPARE(c->dStatusDate(), statusClicked ? now() : oldDate);
        QCOMPARE(c->sMACaddr(), QStringLiteral("00-11-22-33-44-66"));
        // The MAC and the file's setting difference of 1.5 are kept.
        QCOMPARE(c->uLastSettingDiff(), 1.5f);
        QCOMPARE(c->nContactCount(), qint16(7));
        // The main form is told the clients changed and one was edited; the collection's flag is
        // also set.
        QVERIFY(main.clientsChanged());
        QVERIFY(main.bClientEdited);
        // Edited in place: the same client object stays at position 2.
        QVERIFY(d.clients.Changed());
        // It keeps its key and its place.
        QCOMPARE(d.clients.Item(2).get(), c.get());
    }

    // The protocol box shows its protocol's picture, and a file dropped on
    // it offers its path as the protocol: the box takes only one of its
    // items, and a protocol taken that way is stored by OK like a chosen one.
    void protocolBoxShowsItsPictureAndTakesADrop_data()
    {
        QTest::addColumn<QString>("dropped");
        QTest::addColumn<QString>("protocol");
        QTest::newRow("a protocol's name") << "SNTP" << "SNTP";
        QTest::newRow("another file") << "/tmp/notes.txt" << "NIST";
    }
    void protocolBoxShowsItsPictureAndTakesADrop()
    {
        QFETCH(QString, dropped);
        QFETCH(QString, protocol);
        Directory d(kThree);
        FakeMain main;
        const ClientPtr c = d.clients.find(QStringLiteral("127.10.0.2"));
        frmClientEdit e;
        e.bEditFromList = false;
        e.sKey = QStringLiteral("127.10.0.2");
        e.myClients = &d.clients;
        e.myoptions = &d.options;
        e.myMain = &main;
        e.Form_Load();
        // True only if the protocol's 16x16 icon exists, equals the label's picture, and the label
        // shows no text. The negative check for SNTP then also shows the two pictures differ.
        auto shows = [&e](const QString& name) {
            const QImage expected = rln::protocolImage(name).pixmap(16, 16).toImage();
            return !expected.isNull() && e.imgProtocol->pixmap().toImage() == expected && e.imgProtocol->text().isEmpty();
        };
        QCOMPARE(e.cboClientProtocol->currentText(), QStringLiteral("NIST"));
        QVERIFY(shows(QStringLiteral("NIST")));
        QVERIFY(!shows(QStringLiteral("SNTP")));

        // Text is no file: the box refuses it.
        auto* text = new QMimeData;
        // Plain text is offered, not a file.
        text->setText(QStringLiteral("SNTP"));
        // Preset to true, so the refusal must actively set it to false.
        bool accepted = true;
        dropOn(e.cboClientProtocol, text, QPoint(5, 5), &accepted);
        delete text;
        QVERIFY(!accepted);
        QCOMPARE(e.cboClientProtocol->currentText(), QStringLiteral("NIST"));

        // Debug on, so the drop writes its trace line.
        data::gDebug = true;
        test::TraceCapture trace;
        auto* file = new QMimeData;
        // "SNTP" as a relative file path still yields the text "SNTP", which matches an item.
        // "/tmp/notes.txt" matches none, so NIST stays.
        file->setUrls({QUrl::fromLocalFile(dropped)});
        dropOn(e.cboClientProtocol, file, QPoint(5, 5), &accepted);
        delete file;
        QVERIFY(accepted);
        QVERIFY(trace.contains(QStringLiteral("cboClientProtocol OleDragDrop, Data files:") + dropped));
        QCOMPARE(e.cboClientProtocol->currentText(), protocol);
        QVERIFY(shows(protocol));
        // The dialog counts as changed only when the drop changed the protocol.
        QCOMPARE(e.changed(), protocol != QLatin1String("NIST"));
        e.cmdOK->click();
        // OK stores the dropped protocol's number, as it would for a chosen one.
        QCOMPARE(c->nClientProtocol(), protocol_number(protocol));
    }
};

int main(int argc, char** argv) { return rln::test::runTests<TestClientDirectory, WindowApplication>(argc, argv); }
#include "tst_clientdirectory.moc"
