// The main window's menus, in their order and with their captions, each
// item reaching its handler; the help pages and the maker's web pages
// through the desktop's URL handler or a browser program of the test's own; the
// notification-area icon's actions; the tip of the day; the about box; and
// the faults of the main window mended with them.
#include "consolefixture.h"

#include "console/about.h"
#include "console/clienttest.h"
#include "console/clienttreewidget.h"
#include "console/systray.h"
#include "console/globals.h"
#include "console/tips.h"
#include "console/webpages.h"
#include "data/settingsstore.h"
#include "console/presenters.h"
#include "data/common.h"
#include "dialogs/commandeditor.h"
#include "dialogs/eventedit.h"
#include "dialogs/functiondialogs.h"
#include "dialogs/optionsdialog.h"
#include "dialogs/relaysetup.h"
#include "dialogs/relaytest.h"
#include "dialogs/sendmailsettings.h"
#include "views/clientdirectory.h"
#include "views/clientedit.h"
#include "views/helppages.h"
#include "views/timeentry.h"
#include "engine/globals.h"
#include "engine/pollhooks.h"
#include "support/testmain.h"
#include "support/testpaths.h"
#include "views/windowapplication.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDesktopServices>
#include <QDir>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QTimer>
#include <QApplication>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSet>
#include <QStyleHints>
#include <QTabWidget>
#include <QApplication>
#include <QElapsedTimer>
#include <QTcpServer>
#include <QTest>
#include <memory>
#include <vector>

using namespace rln;

namespace {

// A browser program of the test's own, named by BROWSER: each address it is
// started with becomes a line of its file. The variables that name browsers
// are put back as they were.
class FakeBrowser {
public:
    // Saves BROWSER, DEFAULT_BROWSER and PATH together with whether each was set, so that the
    // destructor can unset a variable that was unset before rather than leave it empty. The
    // default first line makes a shell script that runs; another interpreter line gives a program
    // that is found but cannot start.
    explicit FakeBrowser(const QByteArray& firstLine = "#!/bin/sh")
        : m_saved{qgetenv("BROWSER"), qgetenv("DEFAULT_BROWSER"), qgetenv("PATH")},
          m_had{qEnvironmentVariableIsSet("BROWSER"), qEnvironmentVariableIsSet("DEFAULT_BROWSER"),
                qEnvironmentVariableIsSet("PATH")}
    {
        // The script and its list of pages lie under the test's temporary root; removing the list
        // first keeps lines from an earlier test from counting as pages opened now.
        const QString dir = test::tempRoot() + QStringLiteral("/browser");
        QDir().mkpath(dir);
        m_program = dir + QStringLiteral("/fake-browser");
        m_pages = dir + QStringLiteral("/pages.txt");
        QFile::remove(m_pages);
        QFile script(m_program);
        script.open(QIODevice::WriteOnly | QIODevice::Truncate);
        script.write(firstLine + "\nprintf '%s\\n' \"$1\" >> '" + QFile::encodeName(m_pages) + "'\n");
        script.close();
        // Owner read, write and execute only: without the execute bit the script could not be
        // started as a program.
        script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        // BROWSER names the script, and DEFAULT_BROWSER is removed, so that BROWSER is the only
        // variable here naming a browser.
        qputenv("BROWSER", QFile::encodeName(m_program));
        qunsetenv("DEFAULT_BROWSER");
    }
    ~FakeBrowser()
    {
        const char* names[] = {"BROWSER", "DEFAULT_BROWSER", "PATH"};
        // The three entries of m_saved and m_had follow the order of names, so entry i restores
        // names[i].
        for (int i = 0; i < 3; ++i) {
            if (m_had[i])
                qputenv(names[i], m_saved[i]);
            else
                qunsetenv(names[i]);
        }
    }
    // No browser anywhere: none named, none on the path.
    void removeAll()
    {
        // With BROWSER gone and PATH holding only an empty folder, a search of the path finds no
        // browser program at all.
        qunsetenv("BROWSER");
        const QString empty = test::tempRoot() + QStringLiteral("/empty-path");
        QDir().mkpath(empty);
        qputenv("PATH", QFile::encodeName(empty));
    }
    // Returns the addresses in the order the script wrote them, or an empty list while the file is
    // missing, which is the case when no browser was started.
    QStringList pages() const
    {
        QFile f(m_pages);
        if (!f.open(QIODevice::ReadOnly))
            return {};
        // SkipEmptyParts drops the empty piece after the final newline, so two starts give exactly
        // two entries.
        return QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

private:
    QString m_program;
    QString m_pages;
    // Index 0 is BROWSER, 1 is DEFAULT_BROWSER and 2 is PATH, the same order the destructor walks.
    QByteArray m_saved[3];
    bool m_had[3];
};

// Stands in for the desktop's browser: records every address it is asked to open.
class RecordingBrowser : public QObject {
    Q_OBJECT
public:
    // QDesktopServices calls the slot named "open" for any http, https or file address, so open
    // has to stay a slot under that name; nothing reaches the real desktop while this object
    // lives.
    RecordingBrowser()
    {
        for (const char* scheme : {"http", "https", "file"})
            QDesktopServices::setUrlHandler(QLatin1String(scheme), this, "open");
    }
    // Unsetting the three handlers hands the schemes back to the desktop, so a later test without
    // a recorder is not routed to a deleted object.
    ~RecordingBrowser() override
    {
        for (const char* scheme : {"http", "https", "file"})
            QDesktopServices::unsetUrlHandler(QLatin1String(scheme));
    }
    // Addresses in the order they were asked for; a test expecting one page checks both the count
    // and the first entry.
    QList<QUrl> opened;
public slots:
    void open(const QUrl& url) { opened << url; }
};

// The help pages installed beside the program, as the build installs them.
void installHelp()
{
    // Copies every file of the folder named by RLN_HELP_SOURCE into the help folder beside the
    // program.
    const QDir source(rln::test::givenPath("RLN_HELP_SOURCE"));
    QDir().mkpath(platform::besideProgram(QStringLiteral("help")));
    for (const QString& name : source.entryList(QDir::Files)) {
        const QString target = platform::besideProgram(QStringLiteral("help/") + name);
        // QFile::copy does not overwrite an existing file, so the old copy is removed first;
        // otherwise a page from an earlier test would stay.
        QFile::remove(target);
        QFile::copy(source.filePath(name), target);
    }
}

// Replaces the tips file beside the program with the bytes given, line ends included, so a test
// can hand it "\r\n" ends or an empty file.
void writeTips(const QByteArray& content)
{
    QFile f(platform::besideProgram(QStringLiteral("TipofDay.txt")));
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    f.write(content);
}

// Gives each separator as "-", so comparing the list checks where the separators stand as well as
// the captions.
QStringList captionsOf(const QMenu* menu)
{
    QStringList captions;
    for (const QAction* a : menu->actions())
        captions << (a->isSeparator() ? QStringLiteral("-") : a->text());
    return captions;
}

} // namespace

class ConsoleMenusTest : public QObject {
    Q_OBJECT

    COptions options()
    {
        // The options each test opens the main window with, unless a test sets more on a copy; the
        // control function is set to "-" on top of the returning user's options.
        COptions o = test::returningUserOptions();
        o.setControlFunction(QStringLiteral("-"));
        return o;
    }

private slots:
    // Runs before each test function and before each of its data rows, so every row starts from
    // the same state.
    void init()
    {
        test::resetState();
        console::resetGlobals();
        test::writeClientList({{QStringLiteral("pc1"), QStringLiteral("127.0.0.2"), 1, QString()}});
        // Tests that do not write tips see no tips file.
        QFile::remove(platform::besideProgram(QStringLiteral("TipofDay.txt")));
    }

    // ---- the menus ----

    void menusStandInTheirOrderWithTheirCaptions()
    {
        test::ConsoleFixture f;
        frmMDIMain& w = f.open(options());
        QStringList titles;
        for (QAction* a : w.menuBar()->actions())
            titles << a->text();
        // The top-level captions in their order, each with the letter its & marks for Alt.
        QCOMPARE(titles, (QStringList{"&File", "&Clients", "&View", "&Options", "&Tools", "&Windows", "&Help"}));
        QCOMPARE(captionsOf(w.mnuFile), (QStringList{"&Start", "&Exit"}));
        QCOMPARE(captionsOf(w.mnuClients),
                 (QStringList{"TITLE", "&Add", "&Edit", "&Remove", "&Save", "&Update", "Re&fresh"}));
        // The Refresh items live in a submenu, reached here as the parent menu of the list item.
        QCOMPARE(captionsOf(qobject_cast<QMenu*>(w.mnuClientsRefreshList->parent())), (QStringList{"&Tree", "&List"}));
        QCOMPARE(captionsOf(w.mnuView), (QStringList{"Client &Tree", "&Control Panel", "&Data", "&Graphs"}));
        QCOMPARE(captionsOf(w.mnuOptions), (QStringList{"&Setting", "&Display", "&Function", "&Logging", "&Graph",
                                                        "&Clients", "Ser&vice"}));
        QCOMPARE(captionsOf(w.mnuTools),
                 (QStringList{"&Client Test", "&Search for Service Modules", "Vel&trim"}));
        QCOMPARE(captionsOf(w.mnuWindows), (QStringList{"&Cascade", "Tile &Horizontally", "Tile &Vertically"}));
        QCOMPARE(captionsOf(w.mnuHelp),
                 (QStringList{"&Help Topics", "&Search", "Usin&g Help", "&Tips", "-", "&Quorlin Software Web Site",
                              "Software &Updates", "-", "&About.."}));
        // The TITLE item stands first in the Clients menu but is hidden.
        QVERIFY(!w.mnuClientsTitle->isVisible());
        // On this system (the NT family's place) these are on.
        QVERIFY(w.mnuViewClientAll->isEnabled());
        QVERIFY(w.mnuToolsFindSvcMod->isEnabled());
        // Item 6 is the seventh Options item, Ser&vice.
        QVERIFY(w.mnuOptionsItems[6]->isVisible());
        // After the main window opens, the error base is 100; opening the options dialog moves it
        // to 110.
        QCOMPARE(data::gErrorBase, 100);
    }

    // The Options menu reaches the service's tab from the first start, in
    // either layout.
    void serviceItemInEitherLayout_data()
    {
        // Each row opens the main window in one of the two layouts.
        QTest::addColumn<bool>("singleAction");
        QTest::newRow("client tree") << false;
        QTest::newRow("single action") << true;
    }
    void serviceItemInEitherLayout()
    {
        QFETCH(bool, singleAction);
        test::ConsoleFixture f;
        COptions o = options();
        o.setDisplayOneAct(singleAction);
        frmMDIMain& w = f.open(o);
        QVERIFY(w.mnuOptionsItems[6]->isVisible());
        // Item 6 is the service item, so the dialog must come up on tab 6.
        w.mnuOptionsItems[6]->trigger();
        auto* dialog = qobject_cast<frmOptions*>(w.form(QStringLiteral("frmOptions")));
        QVERIFY(dialog && dialog->isVisible());
        QCOMPARE(dialog->tabOptions->currentIndex(), 6);
    }

    // Alt with a menu's letter opens the menu, also where a control of the
    // panel underlines the same letter; the control keeps its caption.
    void altWithAMenuLetterOpensTheMenu_data()
    {
        // Each row gives the letter and the object name of the menu it opens; the row name gives
        // the panel caption that underlines the same letter.
        QTest::addColumn<int>("key");
        QTest::addColumn<QString>("menu");
        QTest::newRow("File, over Forced timeset") << int(Qt::Key_F) << "mnuFile";
        QTest::newRow("Clients, over Contin") << int(Qt::Key_C) << "mnuClients";
        QTest::newRow("View") << int(Qt::Key_V) << "mnuView";
        QTest::newRow("Options, over Once") << int(Qt::Key_O) << "mnuOptionsMain";
        QTest::newRow("Tools") << int(Qt::Key_T) << "mnuTools";
        QTest::newRow("Windows, over WOL") << int(Qt::Key_W) << "mnuWindows";
        QTest::newRow("Help, over Heartbeat") << int(Qt::Key_H) << "mnuHelp";
    }
    void altWithAMenuLetterOpensTheMenu()
    {
        QFETCH(int, key);
        QFETCH(QString, menu);
        test::ConsoleFixture f;
        frmMDIMain& w = f.open(options());
        // The window is shown and activated, and the test waits up to 10 s for its first
        // activation, so that key events reach it.
        w.show();
        QVERIFY(QTest::qWaitForWindowActive(&w));
        QTRY_VERIFY_WITH_TIMEOUT(w.activationCount() >= 1, 10000);
        // Close what the load opened, so that the panel has the focus.
        for (QWidget* child : w.childForms())
            child->close();
        // The second control-function button takes the focus; QTRY waits because the focus arrives
        // through events.
        w.optCntrlFuncButtons[1]->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), w.optCntrlFuncButtons[1]);
        // Kept to check that the key did not act on the panel instead of the menu.
        const QString function = data::gOptions().ControlFunction();
        auto* target = w.menuBar()->findChild<QMenu*>(menu);
        QVERIFY(target);

        // Alt with the letter goes to the focused control, not to the menu bar.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key(key), Qt::AltModifier);

        QTRY_VERIFY_WITH_TIMEOUT(target->isVisible(), 10000);
        QCOMPARE(data::gOptions().ControlFunction(), function);
        // The captions keep their & marks, so the panel's letters are not taken from them.
        QCOMPARE(w.optCntrlFuncButtons[3]->text(), QStringLiteral("&Forced timeset"));
        QCOMPARE(w.optSettingButtons[6]->text(), QStringLiteral("&Contin"));
        // Hidden so the open popup does not carry into the next test.
        target->hide();
    }

    void optionsItemsOpenTheDialogOnTheirTab_data()
    {
        QTest::addColumn<int>("index");
        // One row per item, numbered from 1; the test triggers item index - 1 and expects tab
        // index - 1.
        for (int i = 1; i <= 7; ++i)
            QTest::newRow(qPrintable(QString::number(i))) << i;
    }
    void optionsItemsOpenTheDialogOnTheirTab()
    {
        QFETCH(int, index);
        test::ConsoleFixture f;
        frmMDIMain& w = f.open(options());
        w.mnuOptionsItems[index - 1]->trigger();
        auto* dialog = qobject_cast<frmOptions*>(w.form(QStringLiteral("frmOptions")));
        QVERIFY(dialog && dialog->isVisible());
        // The options dialog opens without blocking the main window.
        QVERIFY(!dialog->isModal());
        // The dialog takes its first tab at load.
        QCOMPARE(dialog->tabOptions->currentIndex(), index - 1);
        // The console's message boxes now carry the dialog's help base, and
        // its error reports the dialog's error base.
        QCOMPARE(console::gHelpBase, 110);
        // Both bases move to 110 together when the dialog opens, from 100 before.
        QCOMPARE(data::gErrorBase, 110);
    }

    void anOptionsItemWithAnotherCaptionOpensNothing()
    {
        test::ConsoleFixture f;
        frmMDIMain& w = f.open(options());
        test::TraceCapture trace;
        // The handler picks the tab by the item's caption, so a caption it does not know opens no
        // dialog and only traces the miss.
        w.mnuOptionsItems[2]->setText(QStringLiteral("&Other"));
        w.mnuOptionsItems[2]->trigger();
        QVERIFY(!w.form(QStringLiteral("frmOptions")));
        QVERIFY(trace.contains(QStringLiteral("no menu match on: &Other")));
    }

    void fileItemsStartAndExit()
    {
        test::ConsoleFixture f;
        frmMDIMain& w = f.open(options());
        test::TraceCapture trace;
        // Start polls the one client at once; the trace line shows the poll ended.
        w.mnuFileStart->trigger();
        QVERIFY(trace.contains(QStringLiteral("...Completed polling of clients.")));
        w.mnuFileExit->trigger();
        // The fixture records one end, with the value 0.
        QCOMPARE(f.ends, QList<int>{0});
        QVERIFY(w.isUnloaded());
    }

    // File > Exit while the Auto loop waits for its run of 30 clients that
    // take the connection and never answer (2 s each, a minute in all):
    // the loop ends within seconds of the Exit, the run still going, so the
    // program's event loop ends and the process with it. (The wait for the
    // run held the process, without a window, until the run was over.)
    void exitWhileATimedRunGoesOnEndsTheLoopAtOnce()
    {
        // Hosts 10 to 39: 30 silent clients at 2 s each give the minute-long run.
        QList<int> hosts;
        for (int h = 10; h < 40; ++h)
            hosts << h;
        // The console's heartbeat listener takes the port on 127.0.0.1.
        const quint16 port = test::commonModulePort(QList<int>{1} + hosts);
        // A port of 0 means no port was free on every address.
        QVERIFY(port != 0);
        // Each server listens but never accepts or answers, so a client takes the connection and
        // then waits out its time; unique_ptr holds them since QTcpServer cannot be copied.
        std::vector<std::unique_ptr<QTcpServer>> silent;
        QList<test::ClientLine> clients;
        for (const int h : hosts) {
            silent.push_back(std::make_unique<QTcpServer>());
            QVERIFY(silent.back()->listen(QHostAddress(test::loopback(h)), port));
            // The client named pc10 to pc39 for each host, on the same address its server listens
            // on.
            clients << test::ClientLine{QStringLiteral("pc%1").arg(h), test::loopback(h), 1, QString()};
        }
        test::writeClientList(clients);
        test::ConsoleFixture f;
        COptions o = options();
        // The clients are polled on the silent servers' port, with a timed interval of 1.
        o.setTCPPort(port);
        o.setTimedInterval(1);
        frmMDIMain& w = f.open(o);
        QElapsedTimer sinceExit;
        // Checked every 20 ms; the timer only fires inside the event loop that optSetting_Click
        // runs below.
        QTimer exit;
        exit.setInterval(20);
        QObject::connect(&exit, &QTimer::timeout, [&] {
            // Once the first client has its request: the run has begun.
            if (sinceExit.isValid() || !engine::run_active() || !silent.front()->hasPendingConnections())
                return;
            sinceExit.start();
            w.mnuFileExit->trigger();
        });
        exit.start();
        // Blocks in the Auto loop until it ends; the timer above is what ends it.
        w.optSetting_Click(1); // Auto: its loop runs until it ends
        // Exit happened, so the run had begun when the loop ended.
        QVERIFY(sinceExit.isValid());
        // Under 20 s from Exit to the loop's end, against the minute the 30 clients would take;
        // the failure message gives the milliseconds.
        QVERIFY2(sinceExit.elapsed() < 20000, qPrintable(QString::number(sinceExit.elapsed())));
        QCOMPARE(f.ends, QList<int>{0});
        QVERIFY(w.isUnloaded());
    }

    void helpItemsOpenTheirPagesInTheBrowser_data()
    {
        QTest::addColumn<QString>("item");
        QTest::addColumn<QString>("page");
        // Each row pairs a Help item's object name with the page it must open.
        QTest::newRow("topics") << "mnuHelpTopics" << "index.html";
        QTest::newRow("search") << "mnuHelpSearch" << "keywords.html";
        QTest::newRow("using") << "mnuHelpUsing" << "usinghelp.html";
    }
    void helpItemsOpenTheirPagesInTheBrowser()
    {
        QFETCH(QString, item);
        QFETCH(QString, page);
        installHelp();
        test::ConsoleFixture f;
        frmMDIMain& w = f.open(options());
        // Registered after the window opened, so only the item's own request is recorded.
        RecordingBrowser browser;
        w.findChild<QAction*>(item)->trigger();
        QCOMPARE(browser.opened.size(), 1);
        const QUrl url = browser.opened[0];
        QVERIFY(url.isLocalFile());
        QCOMPARE(url.toLocalFile(), platform::besideProgram(QStringLiteral("help/") + page));
        QFile file(url.toLocalFile());
        QVERIFY(file.open(QIODevice::ReadOnly));
        // The text proves a shipped help page was copied there, not just a file of that name.
        QVERIFY(file.readAll().contains("Rallion Help"));
        // The help opens with no message box.
        QVERIFY(f.boxes.shown.isEmpty());
    }

    void everyHelpPageTheProgramNamesIsShipped()
    {
        const QDir source(rln::test::givenPath("RLN_HELP_SOURCE"));
        // Every context the program names, each mapped to a page; the page's file must be among
        // the shipped sources.
        for (qint32 context : {console::kHelpContents, console::kHelpIndex, console::kHelpOnHelp, 100, 110, 111, 112, 113,
                               114, 115, 116, 117, 120, 130, views::kHelpClientTest, 170, 200, 500, 510, 512, 513, 520,
                               620, 640, 641, 840}) {
            const QString page = console::helpPageOf(context);
            // helpFileOf gives the file part of a page such as options.html#clients, so the check
            // is on the file.
            QVERIFY2(source.exists(views::helpFileOf(page)), qPrintable(page));
            // Each context has a page of its own, not the contents.
            if (context > 0)
                QVERIFY2(page != QLatin1String("index.html"), qPrintable(QString::number(context)));
        }
        // Every link between the pages leads to a page that is there.
        const QRegularExpression link(QStringLiteral("href=\"([a-z]+\\.html)"));
        // Each shipped page is read, and each link target it holds must exist in the same folder.
        for (const QString& name : source.entryList({QStringLiteral("*.html")})) {
            QFile page(source.filePath(name));
            QVERIFY(page.open(QIODevice::ReadOnly));
            const QString text = QString::fromUtf8(page.readAll());
            for (auto m = link.globalMatch(text); m.hasNext();) {
                const QString target = m.next().captured(1);
                QVERIFY2(source.exists(target), qPrintable(name + QStringLiteral(" -> ") + target));
            }
        }
    }

    // Every window's Help button and its F1 key ask the browser for the same
    // shipped page, and that page is the window's: its heading names the
    // window, and the place on the page (an options tab) is there.
    void everyWindowsHelpOpensItsOwnPage_data()
    {
        // Each row names a window and the page, with an optional #place, that its Help button and
        // F1 must open.
        QTest::addColumn<QString>("window");
        QTest::addColumn<QString>("page");
        QTest::newRow("main window") << "main" << "mainwindow.html";
        // One row per options tab, in tab order; the tab name is also the place on options.html.
        for (const char* tab : {"setting", "display", "function", "logging", "graph", "clients", "service"})
            QTest::newRow(tab) << QStringLiteral("options:") + QLatin1String(tab)
                               << QStringLiteral("options.html#") + QLatin1String(tab);
        QTest::newRow("time entry") << "timeentry" << "timeentry.html";
        QTest::newRow("client directory") << "directory" << "clientdirectory.html";
        QTest::newRow("client edit") << "clientedit" << "clientedit.html";
        QTest::newRow("event edit") << "eventedit" << "eventedit.html";
        QTest::newRow("command editor") << "command" << "commandeditor.html";
        QTest::newRow("mail settings") << "EMAIL" << "mailsettings.html";
        QTest::newRow("syslog settings") << "SYSLOG" << "syslogserver.html";
        QTest::newRow("relay setup") << "relaysetup" << "relaysetup.html";
        QTest::newRow("relay test") << "relaytest" << "relaytest.html";
        QTest::newRow("client test") << "clienttest" << "clienttest.html";
        QTest::newRow("tips") << "tips" << "tips.html";
        QTest::newRow("about") << "about" << "about.html";
        // The function dialogs, child windows of the main window, each on its
        // place on the page of the functions.
        QTest::newRow("time check dialog") << "cmd:1" << "functions.html#timecheck";
        QTest::newRow("remote command dialog") << "cmd:4" << "functions.html#command";
        QTest::newRow("ping dialog") << "cmd:7" << "functions.html#ping";
        QTest::newRow("wake-on-lan dialog") << "cmd:8" << "functions.html#wol";
        QTest::newRow("shutdown dialog") << "cmd:9" << "functions.html#shutdown";
    }
    void everyWindowsHelpOpensItsOwnPage()
    {
        QFETCH(QString, window);
        QFETCH(QString, page);
        installHelp();
        test::ConsoleFixture f;
        frmMDIMain& w = f.open(options());
        // Windows made here are held by owned and deleted at the end of the test; windows the main
        // window opens are closed instead.
        std::unique_ptr<QWidget> owned;
        QWidget* shown = nullptr;
        QAbstractButton* help = nullptr;
        // Takes a window made here, shows it, and finds its Help button by the caption "&Help"; if
        // several match, the last one found is used.
        auto own = [&](QWidget* made) {
            owned.reset(made);
            shown = made;
            for (QPushButton* b : made->findChildren<QPushButton*>())
                if (b->text() == QLatin1String("&Help"))
                    help = b;
        };
        if (window == QLatin1String("main")) {
            shown = &w;
        } else if (window.startsWith(QLatin1String("options:"))) {
            const QStringList tabs{"setting", "display", "function", "logging", "graph", "clients", "service"};
            // mid(8) drops the 8 letters of "options:", and the tab's place in the list is its
            // menu item and tab index, 0 to 6.
            const int tab = int(tabs.indexOf(window.mid(8)));
            w.mnuOptionsItems[tab]->trigger();
            auto* dialog = qobject_cast<frmOptions*>(w.form(QStringLiteral("frmOptions")));
            QVERIFY(dialog);
            QCOMPARE(dialog->tabOptions->currentIndex(), tab);
            shown = dialog;
            help = dialog->cmdHelp;
        } else if (window == QLatin1String("timeentry")) {
            own(new frmEnterTime(&w));
        } else if (window == QLatin1String("directory")) {
            w.cmdEditClients_Click();
            auto* directory = qobject_cast<frmClientDirectory*>(w.form(QStringLiteral("frmClientDirectory")));
            QVERIFY(directory);
            // The client directory opens inside the main window, not as a window of its own.
            QVERIFY(!directory->isWindow());
            shown = directory;
            help = directory->cmdHelp;
        } else if (window == QLatin1String("clientedit")) {
            own(new frmClientEdit(&w));
        } else if (window == QLatin1String("eventedit")) {
            own(new frmEventEdit(&w));
        } else if (window == QLatin1String("command")) {
            own(new frmCommand(&w));
        } else if (window == QLatin1String("EMAIL") || window == QLatin1String("SYSLOG")) {
            auto* mail = new frmSendMailSettings(&w);
            // The mode, EMAIL or SYSLOG, and the options have to be set before Form_Load; the two
            // modes lead to different pages.
            mail->sMode = window;
            mail->myoptions = &data::gOptions();
            mail->Form_Load();
            own(mail);
        } else if (window == QLatin1String("relaysetup")) {
            own(new frmRelaySetup(&w));
        } else if (window == QLatin1String("relaytest")) {
            own(new frmRelayTest(&w));
        } else if (window == QLatin1String("clienttest")) {
            w.mnuToolsClientTest->trigger();
            shown = w.form(QStringLiteral("frmServerTest"));
            QVERIFY(shown);
            // The client test window's Help button is clicked along with F1.
            help = qobject_cast<frmServerTest*>(shown)->cmdHelp;
        } else if (window == QLatin1String("tips")) {
            own(new frmTip(&w));
        } else if (window == QLatin1String("about")) {
            own(new frmAbout(&w));
        } else if (window.startsWith(QLatin1String("cmd:"))) {
            // Opening a function dialog may ping its client; this pinger answers NoAnswer at once,
            // so nothing goes on the network. It is reset at the end of the test.
            FunctionDialog::setPinger(
                [](const QString&, CaptionControl&, CaptionControl&) { return PingOutcome::NoAnswer; });
            w.cmdCmd_Click(window.mid(4).toInt());
            // The dialog that cmdCmd_Click opened.
            shown = w.actionForm();
        }
        QVERIFY(shown);
        shown->show();
        // A child window is active with the main window around it.
        QWidget* top = shown->window();
        top->show();
        top->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(top));
        if (auto* dialog = qobject_cast<FunctionDialog*>(shown)) {
            // The operator works in the dialog, inside the main window.
            QVERIFY(!shown->isWindow());
            // Puts the focus in the dialog's client list, so F1 is pressed from inside the dialog.
            dialog->cboClients->setFocus(Qt::MouseFocusReason);
            QTRY_VERIFY(dialog->cboClients->hasFocus());
        }

        RecordingBrowser browser;
        test::TraceCapture trace;
        // Clicking Help and pressing F1 give two requests, F1 alone gives one.
        if (help)
            help->click();
        QTest::keyClick(shown, Qt::Key_F1);
        // Waits up to 10 s for the requests, which may arrive through events.
        QTRY_COMPARE_WITH_TIMEOUT(browser.opened.size(), help ? 2 : 1, 10000);
        for (const QUrl& url : std::as_const(browser.opened)) {
            QVERIFY(url.isLocalFile());
            // Both requests name the same file beside the program and the same place; section(...,
            // 1) is empty for a page without '#'.
            QCOMPARE(url.toLocalFile(), platform::besideProgram(QStringLiteral("help/") + views::helpFileOf(page)));
            QCOMPARE(url.fragment(), page.section(QLatin1Char('#'), 1));
        }
        QFile file(browser.opened[0].toLocalFile());
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(file.readAll());
        // A function dialog's place on its page is headed by the window's name.
        const QString headingPattern = window.startsWith(QLatin1String("cmd:"))
                                           ? QStringLiteral("<h[23] id=\"") + browser.opened[0].fragment()
                                                 + QStringLiteral("\">(.*)</h[23]>")
                                           : QStringLiteral("<h1>(.*)</h1>");
        const auto heading = QRegularExpression(headingPattern).match(text);
        QVERIFY2(heading.hasMatch(), qPrintable(headingPattern));
        // The window's caption without what the window adds to it (a client's name).
        QString caption = shown->windowTitle();
        if (window == QLatin1String("clienttest"))
            caption = QStringLiteral("Client Test");
        if (window.startsWith(QLatin1String("cmd:")))
            caption = caption.section(QStringLiteral(" - "), 0, 0);
        // The page writes & as &amp;, so it is turned back before comparing with the caption.
        QVERIFY2(heading.captured(1).replace(QStringLiteral("&amp;"), QStringLiteral("&"))
                     .contains(caption, Qt::CaseInsensitive),
                 qPrintable(heading.captured(1) + QStringLiteral(" / ") + caption));
        // A place named in the address must exist on the page as an id.
        if (!browser.opened[0].fragment().isEmpty())
            QVERIFY(text.contains(QStringLiteral("id=\"") + browser.opened[0].fragment() + QLatin1Char('"')));
        // The trace names the page each time, for a desktop that has no browser.
        QCOMPARE(trace.text().count(QStringLiteral("Help: ") + browser.opened[0].toString()), help ? 2 : 1);
        QVERIFY(f.boxes.shown.isEmpty());
        // Windows the main window opened are closed here; the owned ones are deleted by
        // unique_ptr.
        if (shown != &w && !owned)
            shown->close();
        FunctionDialog::setPinger(nullptr);
    }

    // Where the desktop opens no browser, the trace still says which page
    // the help tried to open.
    void helpWithoutABrowserTracesThePage()
    {
        installHelp();
        test::ConsoleFixture f;
        frmMDIMain& w = f.open(options());
        // No URL handler, and the offscreen desktop opens no browser.
        test::TraceCapture trace;
        frmRelayTest relay(&w);
        relay.cmdHelp_Click();
        const QString url = QUrl::fromLocalFile(platform::besideProgram(QStringLiteral("help/relaytest.html"))).toString();
        // The trace names the page, then says no browser opened it; the failure message shows the
        // whole trace.
        QVERIFY2(trace.contains(QStringLiteral("Help: ") + url), qPrintable(trace.text()));
        QVERIFY2(trace.contains(QStringLiteral("No browser opened the help page ") + url), qPrintable(trace.text()));
    }

    // A message box bound to the help file (the error boxes of the options'
    // checks) opens the page of its context on F1.
    void anErrorBoxOpensItsContextsPageOnF1()
    {
        installHelp();
        test::ConsoleFixture f;
        RecordingBrowser browser;
        // installPresenters puts in real message boxes, so F1 can be pressed on one.
        console::installPresenters();
        // With a help file named, error boxes are bound to help.
        data::gHelpFile = platform::besideProgram(QStringLiteral("RLN.hlp"));
        bool pressed = false;
        // Runs once show_error_box has started its box: it waits for the modal box, presses F1 on
        // it, then clicks OK so show_error_box returns.
        QTimer::singleShot(0, [&] {
            QMessageBox* box = nullptr;
            QTRY_VERIFY(box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()));
            box->activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(box));
            QTest::keyClick(box, Qt::Key_F1);
            pressed = true;
            box->button(QMessageBox::Ok)->click();
        });
        // Context 116 leads to options.html with the place clients, as checked below.
        show_error_box(QStringLiteral("The port must be a number."), 116);
        // Hands message boxes back to the fixture's recorder for the rest of the test.
        setMessagePresenter(&f.boxes);
        QVERIFY(pressed);
        QCOMPARE(browser.opened.size(), 1);
        QCOMPARE(browser.opened[0].toLocalFile(), platform::besideProgram(QStringLiteral("help/options.html")));
        QCOMPARE(browser.opened[0].fragment(), QStringLiteral("clients"));
    }

    void withoutHelpPagesNothingOpens()
    {
        // With no help folder beside the program, the Help items have no page to open.
        QDir(platform::besideProgram(QStringLiteral("help"))).removeRecursively();
        test::ConsoleFixture f;
        frmMDIMain& w = f.open(options());
        RecordingBrowser browser;
        w.mnuHelpTopics->trigger();
        // Nothing is asked of the browser, and no box is shown either.
        QVERIFY(browser.opened.isEmpty());
        QVERIFY(f.boxes.shown.isEmpty());
    }

    void webItemsOpenTheMakersPages()
    {
        test::ConsoleFixture f;
        frmMDIMain& w = f.open(options());
        // Made after the window opened, so only the two Help items start it.
        FakeBrowser browser;
        w.mnuHelpWebSite->trigger();
        // Waits up to 20 s because the browser is a separate process that writes the file.
        QTRY_COMPARE_WITH_TIMEOUT(browser.pages(), QStringList{QStringLiteral("https://rallion.example")}, 20000);
        w.mnuHelpUpdates->trigger();
        // The update page carries the program's version as its place, so each addition adds one
        // more line in order.
        QTRY_COMPARE_WITH_TIMEOUT(browser.pages(),
                                  (QStringList{QStringLiteral("https://rallion.example"),
                                               QStringLiteral("https://rallion.example/VeltrimSynclaneUpdates.htm#")
                                                   + console::versionText()}),
                                  20000);
        QVERIFY(f.boxes.shown.isEmpty());
    }

    void aPageThatIsNoWebAddressOpensNothing()
    {
        test::ConsoleFixture f;
        FakeBrowser browser;
        test::TraceCapture trace;
        // An address that is not a web address, and one with a space in its host, are refused
        // without a browser start.
        QVERIFY(!console::StartBrowser(QStringLiteral("javascript:alert(1)"), QStringLiteral("the page")));
        QVERIFY(!console::StartBrowser(QStringLiteral("https://bad host/"), QStringLiteral("the page")));
        // No browser was started, so none can open a page later.
        QVERIFY(!trace.contains(QStringLiteral("Starting Browser")));
        QVERIFY(browser.pages().isEmpty());
        // Each refusal shows the same box, so there are two identical texts.
        QCOMPARE(f.boxTexts(), QStringList(2, QStringLiteral("Cannot start Web Browser.\r\nStart browser and go to the page")));
    }

    // Without a browser the message says it found none; with one that does
    // not start, that it could not start it.
    void aMissingBrowserIsToldFromOneThatDoesNotStart_data()
    {
        QTest::addColumn<QString>("browser");
        QTest::addColumn<QString>("box");
        QTest::newRow("none") << QStringLiteral("none") << QStringLiteral("Cannot find Web Browser.");
        QTest::newRow("does not start") << QStringLiteral("broken") << QStringLiteral("Cannot start Web Browser.");
    }
    void aMissingBrowserIsToldFromOneThatDoesNotStart()
    {
        QFETCH(QString, browser);
        QFETCH(QString, box);
        test::ConsoleFixture f;
        // A script whose interpreter is not there: found, but it cannot start.
        FakeBrowser fake(browser == QLatin1String("broken") ? "#!/nonexistent/interpreter" : "#!/bin/sh");
        // "none" also empties the path, so no browser is found.
        if (browser == QLatin1String("none"))
            fake.removeAll();
        QVERIFY(!console::StartBrowser(QStringLiteral("https://rallion.example"), QStringLiteral("the page")));
        // The first line of the box tells the two cases apart; the second is the same.
        QCOMPARE(f.boxTexts(), QStringList{box + QStringLiteral("\r\nStart browser and go to the page")});
        // In either case nothing was written to the pages file.
        QVERIFY(fake.pages().isEmpty());
    }

    void aCompanionProgramThatIsMissingIsSaidSo()
    {
        test::ConsoleFixture f;
        frmMDIMain& w = f.open(options());
        w.mnuToolsVeltrim->trigger();
        // The start's own box, which names the program it did not find, then
        // where to get it.
        QString folder = platform::programFolder();
        const int at = int(folder.indexOf(QStringLiteral("Rallion"), 0, Qt::CaseInsensitive));
        if (at >= 0)
            folder.replace(at, 7, QStringLiteral("Veltrim"));
        // Two boxes in order: the start's own with the missing file, then where to download the
        // program.
        QCOMPARE(f.boxTexts(), (QStringList{QStringLiteral("Cannot start shell.\r\nFile not found: ") + folder
                                                + QStringLiteral("/Veltrim"),
                                            QStringLiteral("Veltrim failed to start. If not currently installed,\r\n"
                                                           "you can download Veltrim from our web site at:\r\n"
                                                           "https://rallion.example")}));
    }

    void tipsAndAboutOpenFromTheHelpMenu()
    {
        // The "\r\n" end is dropped from the tip's text.
        writeTips("Only tip\r\n");
        test::ConsoleFixture f;
        frmMDIMain& w = f.open(options());
        w.mnuHelpTips->trigger();
        auto* tips = qobject_cast<frmTip*>(w.form(QStringLiteral("frmTip")));
        QVERIFY(tips && tips->isVisible());
        QCOMPARE(tips->lblTipText->text(), QStringLiteral("Only tip"));
        // Opened again, the file is read again.
        writeTips("Another tip\r\n");
        w.mnuHelpTips->trigger();
        // The second trigger replaces the window; QTRY waits until the old one is gone from the
        // form list.
        QTRY_VERIFY(w.form(QStringLiteral("frmTip")) != tips);
        tips = qobject_cast<frmTip*>(w.form(QStringLiteral("frmTip")));
        QCOMPARE(tips->lblTipText->text(), QStringLiteral("Another tip"));

        w.mnuHelpAbout->trigger();
        // The about box opens modal with its title.
        QCOMPARE(f.modalTitles, QStringList{QStringLiteral("About Rallion")});
    }

    void clientTestAndSearchItemsReachTheirHandlers()
    {
        test::ConsoleFixture f;
        frmMDIMain& w = f.open(options());
        // Client Test opens its window among the main window's forms.
        w.mnuToolsClientTest->trigger();
        QVERIFY(qobject_cast<frmServerTest*>(w.form(QStringLiteral("frmServerTest"))));
        test::TraceCapture trace;
        w.mnuToolsFindSvcMod->trigger();
        // With no computers to search, the search only traces that; it still sets the engine's
        // search flag and the control function H.
        QVERIFY(trace.contains(QStringLiteral("SvcMod: No computers to validate..")));
        QVERIFY(w.engine().bFindSvcMod);
        QCOMPARE(data::gOptions().ControlFunction(), QStringLiteral("H"));
    }

    // ---- the notification-area icon (clicked in a real notification area: tst_trayicon) ----

    void trayTipIsCutAndASecondAddIsRefused()
    {
        test::ConsoleFixture f;
        frmMDIMain& w = f.open(options());
        frmSysTray& tray = w.sysTray();
        test::TraceCapture trace;
        // A 70-letter tip is cut to 63 letters when the icon is added.
        QVERIFY(tray.add_icon(0, QString(70, QLatin1Char('x'))));
        QCOMPARE(tray.tip(), QString(63, QLatin1Char('x')));
        QVERIFY(trace.contains(QStringLiteral("Added icon OK to system tray")));
        // A second add on the same icon fails and is traced, with no box.
        QVERIFY(!tray.add_icon(0, QStringLiteral("Rallion")));
        QVERIFY(trace.contains(QStringLiteral("Add icon error")));
        QVERIFY(f.boxes.shown.isEmpty());
        // The icon has no menu.
        auto* icon = tray.findChild<QSystemTrayIcon*>();
        QVERIFY(icon);
        QVERIFY(!icon->contextMenu());
        const QWidgetList widgets = QApplication::allWidgets();
        QVERIFY(std::none_of(widgets.cbegin(), widgets.cend(), [](const QWidget* m) {
            return m->objectName() == QLatin1String("mnuSysTray");
        }));
    }

    // ---- the tip of the day ----

    void aTipIsPickedAtRandomFromTheFile()
    {
        // Three lines, the middle one empty; the empty line is kept as a tip.
        writeTips("first\r\n\r\nthird\r\n");
        test::ConsoleFixture f;
        frmTip tip;
        QCOMPARE(tip.tips(), (QStringList{"first", "", "third"}));
        QSet<int> seen;
        // currentTip counts from 1, so the label shows tips()[currentTip() - 1].
        for (int i = 0; i < 300; ++i) {
            tip.next_tip();
            seen.insert(tip.currentTip());
            QCOMPARE(tip.lblTipText->text(), tip.tips()[tip.currentTip() - 1]);
        }
        // Over 300 draws all three tips come up; missing one has a chance of about 3 × (2/3)^300.
        QCOMPARE(seen, (QSet<int>{1, 2, 3}));
    }

    void aMissingOrEmptyFile_data()
    {
        QTest::addColumn<bool>("exists");
        QTest::newRow("missing") << false;
        QTest::newRow("empty") << true;
    }
    void aMissingOrEmptyFile()
    {
        QFETCH(bool, exists);
        // "missing" leaves the file removed by init; "empty" writes a file with no bytes.
        if (exists)
            writeTips("");
        test::ConsoleFixture f;
        frmTip tip;
        const QString text = tip.lblTipText->text();
        if (exists) {
            QVERIFY(text.isEmpty());
        } else {
            // A missing file shows this text instead of a tip.
            QCOMPARE(text, QStringLiteral("That the TipofDay.txt file was not found? \r\n\r\n"
                                          "Create a text file named TipofDay.txt using a text editor with 1 tip "
                                          "per line. Then place it in the same directory as the application. "));
            QVERIFY(!text.contains(QStringLiteral("NotePad")));
        }
        // The next tip leaves the text as it was, whether the file was missing or empty.
        tip.next_tip();
        QCOMPARE(tip.lblTipText->text(), text);
    }

    // The box checked at load counts as a click: opening the window with the
    // tips on marks the options changed; each click does too.
    void theCheckBoxChangesTheOption_data()
    {
        QTest::addColumn<bool>("shown");
        QTest::newRow("tips on") << true;
        QTest::newRow("tips off") << false;
    }
    void theCheckBoxChangesTheOption()
    {
        QFETCH(bool, shown);
        writeTips("a tip\r\n");
        // Options are set, and Changed is cleared, before the window is made, so only the load's
        // check box can mark them.
        data::gOptions().setDisplayTips(shown);
        data::gOptions().setChanged(false);
        frmTip tip;
        QCOMPARE(tip.chkLoadTipsAtStartup->isChecked(), shown);
        // Checking the box at load marks the options changed only when the tips are on.
        QCOMPARE(data::gOptions().Changed(), shown);
        QCOMPARE(data::gOptions().DisplayTips(), shown);
        // Cleared again so the click alone is measured.
        data::gOptions().setChanged(false);
        tip.chkLoadTipsAtStartup->click();
        QCOMPARE(data::gOptions().DisplayTips(), !shown);
        QVERIFY(data::gOptions().Changed());
    }

    void theTipWindowIsPlacedOnceOnTop()
    {
        writeTips("a tip\r\n");
        frmTip tip;
        // The tip window stays on top of other windows.
        QVERIFY(tip.windowFlags() & Qt::WindowStaysOnTopHint);
        tip.show();
        QVERIFY(QTest::qWaitForWindowExposed(&tip));
        // On the first show the window is placed at (250, 100).
        QCOMPARE(tip.pos(), QPoint(250, 100));
        tip.move(300, 200);
        tip.hide();
        tip.show();
        // Shown again after a move, it keeps its place: it is only placed once.
        QCOMPARE(tip.pos(), QPoint(300, 200));
        tip.cmdOK->click();
        QVERIFY(!tip.isVisible());
    }

    void tipsOpenAtLoadWhenTheOptionSaysSo()
    {
        // Shipped with the program: the tips file of the source.
        QFile::copy(rln::test::givenPath("RLN_TIPS_SOURCE"), platform::besideProgram(QStringLiteral("TipofDay.txt")));
        test::ConsoleFixture f;
        COptions o = options();
        o.setDisplayTips(true);
        frmMDIMain& w = f.open(o);
        auto* tips = qobject_cast<frmTip*>(w.form(QStringLiteral("frmTip")));
        QVERIFY(tips && tips->isVisible());
        // The shipped file holds at least ten tips.
        QVERIFY(tips->tips().size() >= 10);
        // The load ends with the options unchanged, also after the tips opened.
        QVERIFY(!data::gOptions().Changed());
    }

    // ---- the about box ----

    void aboutBoxNamesTheProgramAndThisSystem()
    {
        test::ConsoleFixture f;
        // PATH points at a folder with no programs only while the about box is made, so its search
        // finds no system information program; it is put back right after.
        const QByteArray path = qgetenv("PATH");
        qputenv("PATH", QFile::encodeName(test::tempRoot() + QStringLiteral("/emptybin")));
        frmAbout about;
        qputenv("PATH", path);
        QCOMPARE(about.windowTitle(), QStringLiteral("About Rallion"));
        QCOMPARE(about.lblTitle->text(), QStringLiteral("Rallion"));
        QCOMPARE(about.lblVersion->text(), QStringLiteral("Version ") + console::versionText());
        // The version is three numbers separated by dots.
        QVERIFY(QRegularExpression(QStringLiteral("^Version \\d+\\.\\d+\\.\\d+$")).match(about.lblVersion->text()).hasMatch());
        QCOMPARE(about.lblOS->text(), QStringLiteral("for Linux"));
        QVERIFY(!about.lblOS->text().contains(QStringLiteral("Windows")));
        // No system information program: no button.
        QVERIFY(about.cmdSysInfo->isHidden());
        // Started by hand without the program, it says the program is unavailable.
        about.StartSysInfo();
        QCOMPARE(f.boxTexts(), QStringList{QStringLiteral("System Information Is Unavailable At This Time\r\n"
                                                          "It can be installed with the system's package manager")});
    }

    void aboutBoxStartsTheSystemInformationProgram()
    {
        test::ConsoleFixture f;
        // The script creates the marker file when it runs, which shows it was started.
        const QString marker = test::tempRoot() + QStringLiteral("/sysinfo-ran");
        const QString program = test::tempRoot() + QStringLiteral("/sysinfo.sh");
        QFile script(program);
        QVERIFY(script.open(QIODevice::WriteOnly));
        script.write("#!/bin/sh\ntouch '" + QFile::encodeName(marker) + "'\n");
        script.close();
        script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        // The stored path is what the about box takes as the system information program.
        SaveSetting(data::gProgramTitle, QStringLiteral("Settings"), QStringLiteral("SysInfoPath"), program);
        const QString store = settingsFilePath(data::gProgramTitle);
        // The store's bytes before the about box opens, compared at the end.
        const QByteArray before = [&] {
            QFile s(store);
            s.open(QIODevice::ReadOnly);
            return s.readAll();
        }();
        // The store is only read.
        QFile::setPermissions(store, QFileDevice::ReadOwner);

        frmAbout about;
        QFile::setPermissions(store, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        QCOMPARE(about.sysInfoPath(), program);
        QVERIFY(!about.cmdSysInfo->isHidden());
        about.cmdSysInfo->click();
        // The program runs as a separate process, so the test waits for the marker.
        QTRY_VERIFY(QFile::exists(marker));
        QVERIFY(f.boxes.shown.isEmpty());
        QFile s(store);
        QVERIFY(s.open(QIODevice::ReadOnly));
        // The store is left byte for byte as it was.
        QCOMPARE(s.readAll(), before);
    }

    // The path the settings name is the program's, whether or not one lies
    // there: the button shows, and pressing it says the program is missing.
    void aboutBoxTakesTheStoredPathAsItStands()
    {
        test::ConsoleFixture f;
        // A path where no file lies.
        const QString program = test::tempRoot() + QStringLiteral("/no-sysinfo");
        SaveSetting(data::gProgramTitle, QStringLiteral("Settings"), QStringLiteral("SysInfoPath"), program);
        frmAbout about;
        QCOMPARE(about.sysInfoPath(), program);
        // The button shows for the stored path even though nothing lies there.
        QVERIFY(!about.cmdSysInfo->isHidden());
        about.cmdSysInfo->click();
        QCOMPARE(f.boxTexts(), QStringList{QStringLiteral("System Information Is Unavailable At This Time\r\n"
                                                          "It can be installed with the system's package manager")});
    }

    // ---- captions at the default size ----

    void noCaptionIsCutAtTheDefaultSize_data()
    {
        // One row for each panel layout.
        QTest::addColumn<bool>("oneAction");
        QTest::newRow("panels") << false;
        QTest::newRow("one-action panel") << true;
    }
    void noCaptionIsCutAtTheDefaultSize()
    {
        QFETCH(bool, oneAction);
        test::ConsoleFixture f;
        COptions o = options();
        o.setDisplayOneAct(oneAction);
        frmMDIMain& w = f.open(o);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QTRY_VERIFY(w.activationCount() >= 1);
        // The time display is set to this late date and time, and one second is run, so the labels
        // hold a date and time when measured.
        const Date late = Date::fromDateTime(QDateTime(QDate(2026, 12, 28), QTime(23, 58, 58)));
        w.Set_Time_Display(late);
        w.engine().NewSecond();
        // The one-action layout shows picCommand, the other picControl.
        QWidget* panel = oneAction ? w.picCommand : w.picControl;
        QVERIFY(panel->isVisible());
        // Each visible control: a label's text fits its contents width, a button is at least as
        // wide as it asks to be, and the control lies within the main window.
        for (QWidget* c : panel->findChildren<QWidget*>()) {
            if (!c->isVisible())
                continue;
            if (auto* label = qobject_cast<QLabel*>(c))
                QVERIFY2(label->fontMetrics().horizontalAdvance(label->text()) <= label->contentsRect().width(),
                         qPrintable(label->objectName() + QStringLiteral(": ") + label->text()));
            else if (auto* button = qobject_cast<QAbstractButton*>(c))
                QVERIFY2(button->width() >= button->sizeHint().width(), qPrintable(button->text()));
            // Each control lies inside the window.
            const QRect inWindow(c->mapTo(&w, QPoint(0, 0)), c->size());
            QVERIFY2(w.rect().contains(inWindow), qPrintable(c->objectName()));
        }
        // Tree texts are never shortened: the column is as wide as its texts.
        w.selectNode(QStringLiteral("valsttdt127.0.0.2"));
        QVERIFY(w.trvClients->textElideMode() == Qt::ElideNone);
        // Column 0 is sized to its texts, and with no eliding nothing is shortened.
        QCOMPARE(w.trvClients->header()->sectionResizeMode(0), QHeaderView::ResizeToContents);
    }

    // ---- faults of the main window ----

    void exitWhileMinimisedAsksAboutUnsavedClients()
    {
        test::ConsoleFixture f;
        frmMDIMain& w = f.open(options());
        w.show();
        // The fault was only seen with the window minimised.
        w.showMinimized();
        QTRY_VERIFY(w.isMinimized());
        w.setClientsChanged(true);
        // The only box is answered Cancel, which must keep the window open.
        f.boxes.answers = {mb::Cancel};
        QVERIFY(!w.close());
        QCOMPARE(f.boxTexts(), QStringList{QStringLiteral("Save changes to client list?")});
        QVERIFY(!w.isUnloaded());
    }

    void addingAKeyThatExistsOpensItsEditor()
    {
        test::ConsoleFixture f;
        frmMDIMain& w = f.open(options());
        // The address typed for the new client is the one already listed.
        f.inputs.answers = {QStringLiteral("127.0.0.2")};
        w.mnuClientsAdd->trigger();
        QCOMPARE(f.boxes.shown.size(), 1);
        // One box, Duplicate Entry, then the existing client's editor opens modal.
        QCOMPARE(f.boxes.shown[0].title, QStringLiteral("Duplicate Entry"));
        QCOMPARE(f.modalTitles, QStringList{QStringLiteral("Editing Client 127.0.0.2")});
        QVERIFY(w.clientsChanged());
        // The list is marked changed, but still holds only the one client.
        QCOMPARE(w.myClients().Count(), 1);
    }

    void anAddressEditedInPlaceIsChecked_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("stored");
        // 383 is above 255, so the address is out of range.
        QTest::newRow("an address") << "127.0.0.7" << true;
        QTest::newRow("out of range") << "383.1.1.1" << false;
        QTest::newRow("a word") << "somewhere" << false;
        QTest::newRow("empty") << "" << false;
    }
    void anAddressEditedInPlaceIsChecked()
    {
        QFETCH(QString, text);
        QFETCH(bool, stored);
        test::ConsoleFixture f;
        frmMDIMain& w = f.open(options());
        w.selectNode(QStringLiteral("valipadr127.0.0.2"));
        // cancel starts true; it is cleared only when the text is stored as the client's address.
        bool cancel = true;
        w.trvClients_AfterLabelEdit(cancel, text);
        QCOMPARE(!cancel, stored);
        QCOMPARE(w.myClients().Item(QStringLiteral("127.0.0.2"))->sIPAddr(),
                 stored ? text : QStringLiteral("127.0.0.2"));
        QCOMPARE(w.clientsChanged(), stored);
        // A stored address shows no box; each refused one shows one box.
        QCOMPARE(f.boxes.shown.size(), stored ? 0 : 1);
    }

    // "Update Property" is offered on a property node and does nothing: a
    // property is edited in the tree itself.
    void updatePropertyIsOfferedAndDoesNothing()
    {
        test::ConsoleFixture f;
        frmMDIMain& w = f.open(options());
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        // The notes node of client 127.0.0.2.
        w.selectNode(QStringLiteral("valnotes127.0.0.2"));
        QVERIFY(w.cmdUpdateEntry->isEnabled());
        const QString notes = w.nodeText(QStringLiteral("valnotes127.0.0.2"));
        w.cmdUpdateEntry->click();
        // Lets any edit the click might start come up before checking there is none.
        QCoreApplication::processEvents();
        QVERIFY(!w.trvClients->indexWidget(w.trvClients->currentIndex()));
        QCOMPARE(w.nodeText(QStringLiteral("valnotes127.0.0.2")), notes);
        QVERIFY(!w.clientsChanged());
    }

    void aListThatCannotBeWrittenStaysUnsaved()
    {
        test::ConsoleFixture f;
        createSharedStoreFile();
        COptions o = options();
        frmMDIMain& w = f.open(o);
        // The client file is set to a folder that does not exist, so the save cannot be written.
        data::gOptions().setClientFileName(test::tempRoot() + QStringLiteral("/no-such-folder/clientlist.txt"));
        w.setClientsChanged(true);

        w.cmdSaveClients->click();

        // The list stays marked changed after the failed save.
        QVERIFY(w.clientsChanged());
        QCOMPARE(f.boxes.shown.size(), 1);
        QVERIFY(f.boxes.shown[0].text.startsWith(QStringLiteral("You selected an invalid file")));
        QString changed;
        // No Changed value was written to the service's store.
        QCOMPARE(readStoreValue(settingsFilePath(kServiceName), QStringLiteral("Options"), QStringLiteral("Changed"),
                                changed, QStringLiteral("test")),
                 StoreRead::NoValue);
        // The list in memory is kept, not read back from the old file.
        QCOMPARE(w.myClients().Count(), 1);

        // At exit the failed save keeps the console running.
        f.boxes.answers = {mb::Yes};
        QVERIFY(!w.close());
        QVERIFY(!w.isUnloaded());
    }

private:
    // Makes sure the service's store file exists, with an [Options] section written only when
    // there was no file.
    static void createSharedStoreFile()
    {
        test::createSharedStore();
        QFile store(settingsFilePath(kServiceName));
        if (!store.exists()) {
            store.open(QIODevice::WriteOnly);
            store.write("[Options]\r\n");
        }
    }
};

// Runs the tests under a WindowApplication.
int main(int argc, char** argv) { return rln::test::runTests<ConsoleMenusTest, WindowApplication>(argc, argv); }

#include "tst_consolemenus.moc"
