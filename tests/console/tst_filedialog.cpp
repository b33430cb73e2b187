// The main window's open-file dialog, which its users share: the Browse of
// the remote command dialog, of the command argument editor (opened from a
// schedule event) and of the options' log files, and the schedule editor's
// Open. The console runs with its real dialog (Qt's own file dialog); the
// test types names and presses its buttons as the operator does, and reads
// what it shows: the folder and file it opens at, its filter names, its
// columns.
#include "consolefixture.h"
#include "filedialogdriver.h"

#include "dialogs/commandeditor.h"
#include "dialogs/eventedit.h"
#include "dialogs/functiondialogs.h"
#include "dialogs/optionsdialog.h"
#include "dialogs/scheduleeditor.h"
#include "data/localeprofile.h"
#include "data/events.h"
#include "engine/globals.h"
#include "platform/folders.h"
#include "support/testmain.h"
#include "views/listeditor.h"
#include "views/windowapplication.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QHeaderView>
#include <QLineEdit>
#include <QListView>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QTest>
#include <QToolBar>
#include <QTreeView>
#include <functional>

using namespace rln;

namespace {

using test::FileDialogDriver;
using test::cancel;
using test::nameBox;
using test::Press;
using test::typeAndOpen;
using test::typeOnAndReturn;

// With RLN_SCREENSHOT_DIR set (and a screen to grab: QT_QPA_PLATFORM=xcb),
// a picture of the screen with the dialog. Nothing is checked on it.
void screenshot(QWidget& w, const QString& name)
{
    const QString folder = qEnvironmentVariable("RLN_SCREENSHOT_DIR");
    if (folder.isEmpty() || !w.screen())
        return;
    QTest::qWait(500); // a moment to paint
    w.screen()->grabWindow(0).save(folder + QStringLiteral("/filedialog-%1.png").arg(name));
}

QStringList filterNames(QFileDialog& d)
{
    QStringList names;
    if (auto* combo = d.findChild<QComboBox*>(QStringLiteral("fileTypeCombo")))
        for (int i = 0; i < combo->count(); ++i)
            names << combo->itemText(i);
    return names;
}

// What the dialog shows when it opens.
struct Opening {
    QString folder;
    QStringList selected;   // the files it has chosen
    QString nameBox;
    QString listed;         // the row its list shows chosen
};

// The name of the row the list shows chosen, once it shows one.
QString listedChoice(QFileDialog& d)
{
    const QItemSelectionModel* selection = d.findChild<QListView*>(QStringLiteral("listView"))->selectionModel();
    (void)QTest::qWaitFor([selection] { return !selection->selectedRows().isEmpty(); }, 5000);
    const QModelIndexList rows = selection->selectedRows();
    return rows.isEmpty() ? QString() : rows.first().data().toString();
}

Opening look(QFileDialog& d)
{
    return {d.directory().absolutePath(), d.selectedFiles(), nameBox(d)->text(), listedChoice(d)};
}

// A folder of its own beside the program folder, with the files named.
QString folderWith(const QString& name, const QStringList& files)
{
    const QString folder = test::tempRoot() + QLatin1Char('/') + name;
    QDir().mkpath(folder);
    for (const QString& file : files) {
        QFile f(folder + QLatin1Char('/') + file);
        f.open(QIODevice::WriteOnly);
        f.write("x\r\n");
    }
    return folder;
}

// The schedule, beside the program unless another file is named.
QString writeSchedule(QString file = {})
{
    if (file.isEmpty())
        file = platform::besideProgram(QStringLiteral("events.txt"));
    QFile out(file);
    out.open(QIODevice::WriteOnly | QIODevice::Truncate);
    out.write("\"M-F\",#23:50:00#,\"<all>\",\"Run\",\"/usr/local/bin/sync-now\",#FALSE#\r\n");
    return file;
}

// One user of the dialog, in the console's main window: its Browse (or
// Open) pressed; what its box holds afterwards.
enum class User { RemoteCommand, EventCommand, LogFile, ClientsFile, OpenSchedule };

struct Console {
    test::ConsoleFixture f;
    frmMDIMain* w = nullptr;
    frmRmtCmd* command = nullptr;
    frmOptions* options = nullptr;
    frmSchedule* schedule = nullptr;

    bool open(User user, const QString& scheduleFile = {})
    {
        FunctionDialog::setPinger([](const QString&, CaptionControl& status, CaptionControl&) {
            status.setCaption(QStringLiteral("OK Trip time: 1 msec"));
            return PingOutcome::Answered;
        });
        test::writeClientList({{QStringLiteral("pc-1"), QStringLiteral("127.10.0.1"), 1, QString()}});
        COptions o = test::returningUserOptions();
        o.setClientStart(QStringLiteral("127.10.0.1"));
        o.setScheduleFileName(writeSchedule(scheduleFile));
        w = &f.open(o);
        w->resize(1200, 760);
        w->show();
        if (!QTest::qWaitForWindowExposed(w) || !QTest::qWaitFor([this] { return w->activationCount() >= 1; }, 10000))
            return false;
        switch (user) {
        case User::RemoteCommand:
            w->cboClientsBox->setCurrentText(QStringLiteral("127.10.0.1"));
            w->optCntrlFunc_Click(4);
            command = qobject_cast<frmRmtCmd*>(w->actionForm());
            return command;
        case User::LogFile:
        case User::ClientsFile:
            w->mnuOptions_Click(4);
            options = qobject_cast<frmOptions*>(w->form(QStringLiteral("frmOptions")));
            if (options && user == User::ClientsFile)
                options->tabOptions->setCurrentIndex(frmOptions::TabClients);
            return options && QTest::qWaitForWindowExposed(options);
        case User::EventCommand:
        case User::OpenSchedule:
            w->load_schedule_file();
            schedule = qobject_cast<frmSchedule*>(w->form(QStringLiteral("frmSchedule")));
            return schedule && schedule->rowCount() == 1 && QTest::qWaitForWindowExposed(schedule);
        }
        return false;
    }

    // Presses the user's Browse (or Open); the text its box then holds.
    QString browse(User user)
    {
        switch (user) {
        case User::RemoteCommand:
            QTest::mouseClick(command->cmdBrowse, Qt::LeftButton);
            return command->txtCommand->text();
        case User::LogFile:
            QTest::mouseClick(options->cmdLogFileBrowse[0], Qt::LeftButton);
            return options->txtLogFileName[0]->text();
        case User::ClientsFile:
            QTest::mouseClick(options->cmdLogFileBrowse[2], Qt::LeftButton);
            return options->txtLogFileName[2]->text();
        case User::EventCommand: {
            // The event is double-clicked; in its dialog the argument's
            // Change opens the command editor, whose Browse is pressed.
            QString box;
            f.answerModal = [&box](QDialog& d) {
                if (auto* event = qobject_cast<frmEventEdit*>(&d)) {
                    event->show();
                    QTest::mouseClick(event->cmdCmdChg, Qt::LeftButton);
                } else if (auto* editor = qobject_cast<frmCommand*>(&d)) {
                    editor->show();
                    QTest::mouseClick(editor->cmdBrowse, Qt::LeftButton);
                    box = editor->txtCommand->text();
                }
                return int(QDialog::Rejected);
            };
            QAbstractItemView* list = schedule->ListView1;
            const QRect row = list->visualRect(list->model()->index(0, 1));
            QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, row.center());
            return box;
        }
        case User::OpenSchedule:
            QTest::mouseClick(schedule->tbToolBar->widgetForAction(schedule->toolButton(QStringLiteral("Open"))),
                              Qt::LeftButton);
            return data::gOptions().ScheduleFileName();
        }
        return {};
    }
};

// The width a cell's text takes in the list, with the item's margins.
int cellWidth(const QTreeView& view, const QString& text)
{
    const int margin = view.style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, &view) + 1;
    return view.fontMetrics().horizontalAdvance(text) + 2 * margin;
}

// The first heading or cell of the detail list that its column cuts, or
// that lies beyond the list's right edge; empty when all show whole.
QString firstCut(const QTreeView& view)
{
    const QHeaderView* header = view.header();
    const QAbstractItemModel* model = view.model();
    const QModelIndex root = view.rootIndex();
    if (model->rowCount(root) == 0)
        return QStringLiteral("no rows listed");
    int right = 0;
    for (int c = 0; c < header->count(); ++c) {
        if (header->isSectionHidden(c))
            continue;
        const QString heading = model->headerData(c, Qt::Horizontal).toString();
        const int width = header->sectionSize(c);
        int needs = header->sectionSizeHint(c);
        QString what = QStringLiteral("heading \"%1\"").arg(heading);
        // The names are as long as the operator made them; the other
        // columns are the dialog's.
        if (c > 0) {
            for (int r = 0; r < model->rowCount(root); ++r) {
                const QString text = model->index(r, c, root).data().toString();
                if (cellWidth(view, text) > needs) {
                    needs = cellWidth(view, text);
                    what = QStringLiteral("\"%1\" under \"%2\"").arg(text, heading);
                }
            }
        }
        if (width < needs)
            return QStringLiteral("%1: %2 px, needs %3").arg(what).arg(width).arg(needs);
        right = header->sectionPosition(c) + needs;
    }
    if (right > view.viewport()->width())
        return QStringLiteral("the columns end at %1 px, the list at %2").arg(right).arg(view.viewport()->width());
    return {};
}

} // namespace

Q_DECLARE_METATYPE(User)
Q_DECLARE_METATYPE(Press)

class FileDialogTest : public QObject {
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
    void cleanup()
    {
        FunctionDialog::setPinger(nullptr);
        test::resetState();
    }

    // The dialog keeps the file chosen last: the next Browse opens in its
    // folder with it chosen. The log Browse opens in the program folder
    // before anything was chosen.
    void browseOpensAtTheFileChosenLast_data()
    {
        QTest::addColumn<User>("user");
        QTest::addColumn<QString>("file");
        QTest::addColumn<bool>("firstInProgramFolder");
        QTest::newRow("remote command") << User::RemoteCommand << "sync-now" << false;
        QTest::newRow("command editor of an event") << User::EventCommand << "sync-now" << false;
        QTest::newRow("log file") << User::LogFile << "old-sync.txt" << true;
    }
    void browseOpensAtTheFileChosenLast()
    {
        QFETCH(User, user);
        QFETCH(QString, file);
        QFETCH(bool, firstInProgramFolder);
        const QString folder = folderWith(QStringLiteral("tools"), {file, QStringLiteral("other.txt")});
        const QString chosen = folder + QLatin1Char('/') + file;
        Console c;
        QVERIFY(c.open(user));

        FileDialogDriver driver;
        QString firstFolder;
        Opening second;
        driver.then([&](QFileDialog& d) {
            firstFolder = d.directory().absolutePath();
            typeAndOpen(d, chosen);
        });
        driver.then([&](QFileDialog& d) {
            second = look(d);
            screenshot(d, QStringLiteral("reopened-")
                              + QString::fromLatin1(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('-')));
            cancel(d);
        });
        QCOMPARE(c.browse(user), chosen);
        if (firstInProgramFolder)
            QCOMPARE(firstFolder, QDir(platform::programFolder()).absolutePath());
        c.browse(user); // cancelled
        QVERIFY2(driver.done() && driver.leftOpen.isEmpty(), qPrintable(driver.leftOpen.join(QStringLiteral(", "))));
        QCOMPARE(second.folder, folder);
        QCOMPARE(second.nameBox, file);
        QCOMPARE(second.selected, QStringList{chosen});
        QCOMPARE(second.listed, file);
    }

    // Each filter's name shows once, as the filter gives it; "*.*" lists
    // every file, names without a dot (programs) among them.
    void filterNamesShowOnce_data()
    {
        QTest::addColumn<User>("user");
        QTest::addColumn<QStringList>("names");
        QTest::newRow("remote command") << User::RemoteCommand << QStringList{"programs (*.exe)", "All Files (*.*)"};
        QTest::newRow("log file") << User::LogFile << QStringList{"Text Files (*.txt)", "All Files (*.*)"};
        QTest::newRow("open schedule") << User::OpenSchedule << QStringList{"Text  files", "All Files (*.*)"};
    }
    void filterNamesShowOnce()
    {
        QFETCH(User, user);
        QFETCH(QStringList, names);
        Console c;
        QVERIFY(c.open(user));
        const QString folder =
            folderWith(QStringLiteral("mixed"), {QStringLiteral("sync-now"), QStringLiteral("a.txt")});
        FileDialogDriver driver;
        QStringList shown, listed;
        QString wentInto;
        driver.then([&](QFileDialog& d) {
            shown = filterNames(d);
            typeAndOpen(d, folder); // a folder typed is gone into
            (void)QTest::qWaitFor([&] { return (wentInto = d.directory().absolutePath()) == folder; }, 10000);
            // The operator goes down to the last filter.
            auto* combo = d.findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
            combo->setFocus();
            QTest::keyClick(combo, Qt::Key_End);
            auto* view = d.findChild<QListView*>(QStringLiteral("listView"));
            (void)QTest::qWaitFor(
                [&] {
                    listed.clear();
                    for (int r = 0; r < view->model()->rowCount(view->rootIndex()); ++r)
                        listed << view->model()->index(r, 0, view->rootIndex()).data().toString();
                    listed.sort();
                    return listed.size() == 2;
                },
                10000);
            cancel(d);
        });
        c.browse(user);
        QVERIFY2(driver.done() && driver.leftOpen.isEmpty(), qPrintable(driver.leftOpen.join(QStringLiteral(", "))));
        QCOMPARE(shown, names);
        QCOMPARE(wentInto, folder);
        QCOMPARE(listed, (QStringList{QStringLiteral("a.txt"), QStringLiteral("sync-now")}));
    }

    // A folder's path typed over the chosen schedule, then Open or Return,
    // goes into that folder, also one made the moment before. As the path is
    // typed, Qt's dialog chooses in its list each folder it names on the way,
    // and Open and Return take the list's choice over the typed name: none of
    // those may stay chosen. The schedule is alone in its folder, so that it
    // is the first row there whether or not the folder was read yet.
    void typedFolderIsGoneInto_data()
    {
        QTest::addColumn<QString>("scheduleFolder"); // under the temporary root
        QTest::addColumn<QString>("folder");         // made just before typing
        QTest::addColumn<QString>("typed");          // %1: the temporary root
        QTest::addColumn<Press>("press");
        // A full path passes the folders above the temporary root; a path up
        // from the schedule's folder passes only the test's own. A folder of
        // its own for each row: one the dialog went into before is known to
        // it, and shows beside the folders of a later row.
        QTest::newRow("full path, Open") << "alone" << "new-open" << "%1/new-open" << Press::Open;
        QTest::newRow("full path, Return") << "alone" << "new-return" << "%1/new-return" << Press::Return;
        QTest::newRow("up from the schedule's folder, Open")
            << "up-open/place/schedules" << "up-open/place/new" << "../new" << Press::Open;
        QTest::newRow("up from the schedule's folder, Return")
            << "up-return/place/schedules" << "up-return/place/new" << "../new" << Press::Return;
    }
    void typedFolderIsGoneInto()
    {
        QFETCH(QString, scheduleFolder);
        QFETCH(QString, folder);
        QFETCH(QString, typed);
        QFETCH(Press, press);
        const QString schedule = folderWith(scheduleFolder, {}) + QStringLiteral("/events.txt");
        Console c;
        QVERIFY(c.open(User::OpenSchedule, schedule));
        const QString target = test::tempRoot() + QLatin1Char('/') + folder;
        FileDialogDriver driver;
        QString openedIn, wentInto;
        bool stayedOpen = false;
        driver.then([&](QFileDialog& d) {
            openedIn = d.directory().absolutePath();
            QDir().mkpath(target);
            typeAndOpen(d, typed.arg(test::tempRoot()), press);
            (void)QTest::qWaitFor([&] { return (wentInto = d.directory().absolutePath()) != openedIn; }, 10000);
            stayedOpen = d.isVisible();
            cancel(d);
        });
        c.browse(User::OpenSchedule);
        QVERIFY2(driver.done() && driver.leftOpen.isEmpty(), qPrintable(driver.leftOpen.join(QStringLiteral(", "))));
        QCOMPARE(openedIn, QFileInfo(schedule).absolutePath());
        QCOMPARE(wentInto, target);
        QVERIFY(stayedOpen); // a folder is gone into, not taken as the file
    }

    // A folder's path typed and Return goes into the folder and empties the
    // name box: what the operator types next names a place from there, a
    // folder up ("../fresh") or a file, and is not joined to the path.
    void typedFolderThenNameIsTaken_data()
    {
        QTest::addColumn<User>("user");
        QTest::addColumn<QString>("name"); // typed last; a schedule is there before
        QTest::newRow("open schedule") << User::OpenSchedule << "later.txt";
        QTest::newRow("log file") << User::LogFile << "new.txt";
        QTest::newRow("client list file") << User::ClientsFile << "clients-new.txt";
    }
    void typedFolderThenNameIsTaken()
    {
        QFETCH(User, user);
        QFETCH(QString, name);
        const QString place =
            folderWith(QStringLiteral("typed-") + QString::fromLatin1(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('-')), {});
        const QString first = place + QStringLiteral("/first");
        const QString fresh = place + QStringLiteral("/fresh");
        QDir().mkpath(first);
        QDir().mkpath(fresh);
        if (user == User::OpenSchedule)
            writeSchedule(fresh + QLatin1Char('/') + name);
        Console c;
        QVERIFY(c.open(user));
        FileDialogDriver driver;
        QString inFirst = QStringLiteral("not gone into"), inFresh = QStringLiteral("not gone into");
        driver.then([&](QFileDialog& d) {
            typeAndOpen(d, first, Press::Return);
            if (!QTest::qWaitFor([&] { return !d.isVisible() || d.directory().absolutePath() == first; }, 10000)
                || !d.isVisible())
                return;
            inFirst = nameBox(d)->text();
            typeOnAndReturn(d, QStringLiteral("../fresh"));
            if (!QTest::qWaitFor([&] { return !d.isVisible() || d.directory().absolutePath() == fresh; }, 10000)
                || !d.isVisible())
                return;
            inFresh = nameBox(d)->text();
            typeOnAndReturn(d, name);
        });
        const QString taken = c.browse(user);
        QVERIFY2(driver.done() && driver.leftOpen.isEmpty(), qPrintable(driver.leftOpen.join(QStringLiteral(", "))));
        QCOMPARE(inFirst, QString());
        QCOMPARE(inFresh, QString());
        QCOMPARE(taken, fresh + QLatin1Char('/') + name);
        QVERIFY(c.f.boxes.shown.isEmpty());
        if (user == User::OpenSchedule)
            QCOMPARE(c.schedule->rowCount(), 1);
    }

    // The Open Schedule dialog refuses a name that is no file: it stays
    // open, and the schedule is not read.
    void openScheduleRefusesANameThatIsNoFile_data()
    {
        QTest::addColumn<QString>("typed"); // %1: a folder of the test's own
        QTest::newRow("no such file") << "%1/no-such.txt";
        QTest::newRow("in no such folder") << "%1/nowhere/events.txt";
    }
    void openScheduleRefusesANameThatIsNoFile()
    {
        QFETCH(QString, typed);
        const QString folder = folderWith(QStringLiteral("refused"), {});
        Console c;
        QVERIFY(c.open(User::OpenSchedule));
        const QString before = data::gOptions().ScheduleFileName();
        FileDialogDriver driver;
        bool stayedOpen = false;
        driver.then([&](QFileDialog& d) {
            typeAndOpen(d, typed.arg(folder), Press::Return);
            stayedOpen = d.isVisible();
            if (stayedOpen)
                cancel(d);
        });
        c.browse(User::OpenSchedule);
        QVERIFY2(driver.done() && driver.leftOpen.isEmpty(), qPrintable(driver.leftOpen.join(QStringLiteral(", "))));
        QVERIFY(stayedOpen);
        QCOMPARE(c.f.boxes.shown.size(), 0);
        QCOMPARE(data::gOptions().ScheduleFileName(), before);
        QCOMPARE(engine::gSchedule().Count(), 1);
        QCOMPARE(c.schedule->rowCount(), 1);
    }

    // A schedule file the dialog takes but that cannot be read (larger than
    // a schedule can be): the box says so, and the editor and the console
    // keep the schedule they had, its events and its file.
    void failedOpenKeepsTheSchedule()
    {
        const QString folder = folderWith(QStringLiteral("unreadable"), {});
        const QString huge = folder + QStringLiteral("/huge.txt");
        {
            QFile out(huge);
            QVERIFY(out.open(QIODevice::WriteOnly));
            const QByteArray line("\"M-F\",#23:50:00#,\"<all>\",\"Run\",\"/usr/local/bin/sync-now\",#FALSE#\r\n");
            QByteArray block;
            while (block.size() < 1024 * 1024)
                block += line;
            for (int i = 0; i < 5; ++i)
                out.write(block);
        }
        Console c;
        QVERIFY(c.open(User::OpenSchedule));
        const QString before = data::gOptions().ScheduleFileName();
        FileDialogDriver driver;
        driver.then([&](QFileDialog& d) { typeAndOpen(d, huge, Press::Return); });
        c.browse(User::OpenSchedule);
        QVERIFY2(driver.done() && driver.leftOpen.isEmpty(), qPrintable(driver.leftOpen.join(QStringLiteral(", "))));
        QCOMPARE(c.f.boxes.shown.size(), 1);
        QVERIFY(c.f.boxes.shown[0].text.contains(QStringLiteral("It was not read")));
        QCOMPARE(data::gOptions().ScheduleFileName(), before);
        QCOMPARE(engine::gSchedule().EventsFileName(), before);
        QCOMPARE(engine::gSchedule().Count(), 1);
        QCOMPARE(c.schedule->rowCount(), 1);
        QCOMPARE(c.schedule->cell(1, 5), QStringLiteral("/usr/local/bin/sync-now"));
    }

    // The Open Schedule dialog opens with its size, type and date columns
    // whole and inside its list, without the operator widening anything.
    void openScheduleShowsItsColumnsWhole()
    {
        Console c;
        QVERIFY(c.open(User::OpenSchedule));
        // Beside the schedule and the client list: a folder, a type of its own.
        folderWith(QStringLiteral("program/archive"), {});
        FileDialogDriver driver;
        QString cut = QStringLiteral("not looked at");
        driver.then([&](QFileDialog& d) {
            auto* view = d.findChild<QTreeView*>(QStringLiteral("treeView"));
            (void)QTest::qWaitFor([&] { return (cut = firstCut(*view)).isEmpty(); }, 20000);
            screenshot(d, QStringLiteral("open-schedule"));
            cancel(d);
        });
        c.browse(User::OpenSchedule);
        QVERIFY2(driver.done() && driver.leftOpen.isEmpty(), qPrintable(driver.leftOpen.join(QStringLiteral(", "))));
        QVERIFY2(cut.isEmpty(), qPrintable(cut));
    }

    // The log Browse takes a typed name of a log not yet written; a name
    // without an extension gets ".txt".
    void logBrowseTakesANewName_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("taken");
        QTest::newRow("with extension") << "new-sync.log" << "new-sync.log";
        QTest::newRow("without extension") << "new-sync" << "new-sync.txt";
        QTest::newRow("a name with a dot") << "sync.2026" << "sync.2026";
    }
    void logBrowseTakesANewName()
    {
        QFETCH(QString, typed);
        QFETCH(QString, taken);
        Console c;
        QVERIFY(c.open(User::LogFile));
        FileDialogDriver driver;
        driver.then([&](QFileDialog& d) { typeAndOpen(d, typed); });
        const QString box = c.browse(User::LogFile);
        QVERIFY2(driver.done() && driver.leftOpen.isEmpty(), qPrintable(driver.leftOpen.join(QStringLiteral(", "))));
        QCOMPARE(box, QDir(platform::programFolder()).absoluteFilePath(taken));
        QVERIFY(!QFileInfo::exists(box)); // choosing writes nothing
    }
};

int main(int argc, char** argv) { return rln::test::runTests<FileDialogTest, WindowApplication>(argc, argv); }
#include "tst_filedialog.moc"
