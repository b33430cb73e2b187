// The main window's menu bar (File, Clients, View, Options, Tools, Windows,
// Help) and the actions of the File, Tools and Help items: the client test
// window, the search for client modules, the companion program, the help
// pages, the tips, the maker's web pages and the about box.
#include "console/about.h"
#include "console/clienttest.h"
#include "console/mainengine.h"
#include "console/mainwindow.h"
#include "console/tips.h"
#include "console/webpages.h"
#include "data/clients.h"
#include "data/filetools.h"
#include "data/globals.h"
#include "data/options.h"
#include "data/prompt.h"
#include "data/vocabulary.h"
#include "engine/globals.h"
#include "engine/pollhooks.h"
#include "engine/pollrun.h"
#include "platform/folders.h"
#include "views/formtools.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QTimer>

namespace rln {

namespace {

// Alt with a menu's underlined letter opens that menu, before any control
// of the window that underlines the same letter (the panel's "&Forced
// timeset" and "&File" both use F): the menu bar's keys come first, as on
// any desktop.
class MenuKeys : public QObject {
public:
    // The window is the filter's parent, so the filter is deleted with the window; m_window is
    // also what each event's widget is checked against.
    explicit MenuKeys(QMainWindow* window) : QObject(window), m_window(window) {}

    // Installed on the whole application, so it sees every event of every object first. For Alt+F
    // the ShortcutOverride is accepted, so the panel's own Alt+F shortcut does not fire, and the
    // key press that follows opens the File menu.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Every other event type passes on untouched, as do keys that match no menu.
        if (event->type() != QEvent::ShortcutOverride && event->type() != QEvent::KeyPress)
            return false;
        // Events for non-widgets and for other top-level windows, such as dialogs, pass through,
        // so those keep their own Alt keys.
        auto* widget = qobject_cast<QWidget*>(watched);
        if (!widget || widget->window() != m_window)
            return false;
        auto* key = static_cast<QKeyEvent*>(event);
        // Only Alt on its own counts, with the keypad flag ignored; Alt+Shift+F or Ctrl+Alt+F fall
        // through to the focus widget.
        if ((key->modifiers() & ~Qt::KeypadModifier) != Qt::AltModifier)
            return false;
        QAction* menu = menuFor(key->key());
        if (!menu)
            return false;
        if (event->type() == QEvent::ShortcutOverride) {
            // The key comes as a key press to the focus widget, and here.
            event->accept();
            return true;
        }
        // Opens that menu's popup, just as clicking its title on the bar would.
        m_window->menuBar()->setActiveAction(menu);
        return true;
    }

private:
    // Compares Alt plus the pressed key with the underlined letter of each top-level menu bar
    // item, in bar order, and the first match wins. Only visible, enabled items that carry a menu
    // count, so the submenu Re&fresh inside Clients never answers Alt+F.
    QAction* menuFor(int key) const
    {
        const QKeySequence pressed(QKeyCombination(Qt::AltModifier, Qt::Key(key)));
        for (QAction* a : m_window->menuBar()->actions())
            if (a->isVisible() && a->isEnabled() && a->menu() && QKeySequence::mnemonic(a->text()) == pressed)
                return a;
        return nullptr;
    }

    QMainWindow* m_window;
};

} // namespace

// Each call installs another filter and appends a full new set of menus, so it runs once per
// window.
void frmMDIMain::buildMenus()
{
    qApp->installEventFilter(new MenuKeys(this));

    mnuFile = menuBar()->addMenu(QStringLiteral("&File"));
    mnuFileStart = mnuFile->addAction(QStringLiteral("&Start"), this, [this] { mnuFileStart_Click(); });
    mnuFileExit = mnuFile->addAction(QStringLiteral("&Exit"), this, [this] { mnuFileExit_Click(); });

    mnuClients = menuBar()->addMenu(QStringLiteral("&Clients"));
    // A disabled, hidden first item of the Clients menu; it can never be clicked.
    mnuClientsTitle = mnuClients->addAction(QStringLiteral("TITLE"));
    mnuClientsTitle->setEnabled(false);
    mnuClientsTitle->setVisible(false);
    // Whenever the Clients menu closes, the title is hidden again, so anything that shows it does
    // so for one opening only.
    connect(mnuClients, &QMenu::aboutToHide, this, [this] { mnuClientsTitle->setVisible(false); });
    mnuClientsAdd = mnuClients->addAction(QStringLiteral("&Add"), this, [this] { Clients_Add(); });
    mnuClientsEdit = mnuClients->addAction(QStringLiteral("&Edit"), this, [this] { mnuClientsEdit_Click(); });
    mnuClientsRemove = mnuClients->addAction(QStringLiteral("&Remove"), this, [this] { Clients_Remove(); });
    mnuClientsSave = mnuClients->addAction(QStringLiteral("&Save"), this, [this] { Clients_Save(); });
    // Update only repaints the tree, while Refresh > Tree reloads the client list, passing false.
    mnuClientsUpdate = mnuClients->addAction(QStringLiteral("&Update"), this, [this] { repaint_tree(); });
    QMenu* refresh = mnuClients->addMenu(QStringLiteral("Re&fresh"));
    // Named like the items below, so the submenu can be found by its control name.
    refresh->setObjectName(QStringLiteral("mnuClientsRef"));
    mnuClientsRefreshTree = refresh->addAction(QStringLiteral("&Tree"), this, [this] { reload_client_list(false); });
    mnuClientsRefreshList = refresh->addAction(QStringLiteral("&List"), this, [this] { mnuClientsRefreshList_Click(); });

    mnuView = menuBar()->addMenu(QStringLiteral("&View"));
    QMenu* tree = mnuView->addMenu(QStringLiteral("Client &Tree"));
    tree->setObjectName(QStringLiteral("mnuViewTree"));
    mnuViewClientOnly = tree->addAction(QStringLiteral("&Clients Only"), this, [this] { mnuViewClientOnly_Click(); });
    mnuViewClientAll = tree->addAction(QStringLiteral("&View All"), this, [this] { mnuViewClientAll_Click(); });
    // View All starts disabled until something enables it.
    mnuViewClientAll->setEnabled(false);
    mnuViewClientNone = tree->addAction(QStringLiteral("&No tree"), this, [this] { mnuViewClientNone_Click(); });
    // The three tree modes are checkable but not grouped, so Qt does not make their check marks
    // exclusive.
    for (QAction* a : {mnuViewClientOnly, mnuViewClientAll, mnuViewClientNone})
        a->setCheckable(true);
    // These items invert their own check mark in their handlers: a click
    // first takes back the inversion the menu made.
    auto invertingItem = [this](const QString& caption, void (frmMDIMain::*handler)()) {
        QAction* a = mnuView->addAction(caption);
        a->setCheckable(true);
        connect(a, &QAction::triggered, this, [this, a, handler] {
            // Qt has already flipped the mark before triggered fires. Flipping it back hands the
            // handler the state from before the click, and the handler's own inversion then sets
            // it. For an unchecked item: Qt checks it, this line unchecks it, and the handler
            // checks it.
            a->setChecked(!a->isChecked());
            (this->*handler)();
        });
        return a;
    };
    mnuViewControl = invertingItem(QStringLiteral("&Control Panel"), &frmMDIMain::mnuViewControl_Click);
    mnuviewData = invertingItem(QStringLiteral("&Data"), &frmMDIMain::mnuviewData_Click);
    mnuviewGraphs = invertingItem(QStringLiteral("&Graphs"), &frmMDIMain::mnuviewGraphs_Click);

    mnuOptions = menuBar()->addMenu(QStringLiteral("&Options"));
    const QStringList optionItems{QStringLiteral("&Setting"), QStringLiteral("&Display"), QStringLiteral("&Function"),
                                  QStringLiteral("&Logging"), QStringLiteral("&Graph"),   QStringLiteral("&Clients"),
                                  QStringLiteral("Ser&vice")};
    for (int i = 0; i < optionItems.size(); ++i)
        mnuOptionsItems << mnuOptions->addAction(optionItems[i], this, [this, i] { mnuOptions_Click(i + 1); });
    // Index 6 is Service, the seventh item. It is hidden but keeps its handler and its name,
    // mnuOptions7.
    mnuOptionsItems[6]->setVisible(false);

    mnuTools = menuBar()->addMenu(QStringLiteral("&Tools"));
    mnuToolsClientTest =
        mnuTools->addAction(QStringLiteral("&Client Test"), this, [this] { mnuToolsClientTest_Click(); });
    mnuToolsFindSvcMod =
        mnuTools->addAction(QStringLiteral("&Search for Service Modules"), this, [this] { mnuToolsFindSvcMod_Click(); });
    // The service module search starts disabled.
    mnuToolsFindSvcMod->setEnabled(false);
    mnuToolsVeltrim = mnuTools->addAction(QStringLiteral("Vel&trim"), this, [this] { mnuToolsVeltrim_Click(); });

    mnuWindows = menuBar()->addMenu(QStringLiteral("&Windows"));
    const QStringList arrange{QStringLiteral("&Cascade"), QStringLiteral("Tile &Horizontally"),
                              QStringLiteral("Tile &Vertically")};
    for (int i = 0; i < arrange.size(); ++i) {
        // Each arrange item passes its zero-based position and true. The items are checkable but
        // not grouped.
        QAction* a = mnuWindows->addAction(arrange[i], this, [this, i] { mnuWindowsArrange_Click(i, true); });
        a->setCheckable(true);
        mnuWindowsArrange << a;
    }

    mnuHelp = menuBar()->addMenu(QStringLiteral("&Help"));
    mnuHelpTopics = mnuHelp->addAction(QStringLiteral("&Help Topics"), this, [this] { mnuHelpTopics_Click(); });
    mnuHelpSearch = mnuHelp->addAction(QStringLiteral("&Search"), this, [this] { mnuHelpSearch_Click(); });
    mnuHelpUsing = mnuHelp->addAction(QStringLiteral("Usin&g Help"), this, [this] { mnuHelpUsing_Click(); });
    mnuHelpTips = mnuHelp->addAction(QStringLiteral("&Tips"), this, [this] { mnuHelpTips_Click(); });
    // The separators are named too, so they can be found like the items.
    mnuHelp->addSeparator()->setObjectName(QStringLiteral("sep0"));
    mnuHelpWebSite =
        mnuHelp->addAction(QStringLiteral("&Quorlin Software Web Site"), this, [this] { mnuHelpWebSite_Click(); });
    mnuHelpUpdates = mnuHelp->addAction(QStringLiteral("Software &Updates"), this, [this] { mnuHelpUpdates_Click(); });
    mnuHelp->addSeparator()->setObjectName(QStringLiteral("sep1"));
    mnuHelpAbout = mnuHelp->addAction(QStringLiteral("&About.."), this, [this] { mnuHelpAbout_Click(); });

    // Each item is found by the name of its control.
    const QList<QPair<QObject*, const char*>> names{
        {mnuFile, "mnuFile"}, {mnuFileStart, "mnuFileStart"}, {mnuFileExit, "mnuFileExit"},
        {mnuClients, "mnuClients"}, {mnuClientsTitle, "mnuClientsTitle"}, {mnuClientsAdd, "mnuClientsAdd"},
        {mnuClientsEdit, "mnuClientsEdit"}, {mnuClientsRemove, "mnuClientsRemove"}, {mnuClientsSave, "mnuClientsSave"},
        {mnuClientsUpdate, "mnuClientsUpdate"}, {mnuClientsRefreshTree, "mnuClientsRefreshTree"},
        {mnuClientsRefreshList, "mnuClientsRefreshList"}, {mnuView, "mnuView"},
        {mnuViewClientOnly, "mnuViewClientOnly"}, {mnuViewClientAll, "mnuViewClientAll"},
        {mnuViewClientNone, "mnuViewClientNone"}, {mnuViewControl, "mnuViewControl"}, {mnuviewData, "mnuviewData"},
        {mnuviewGraphs, "mnuviewGraphs"}, {mnuOptions, "mnuOptionsMain"}, {mnuTools, "mnuTools"},
        {mnuToolsClientTest, "mnuToolsClientTest"}, {mnuToolsFindSvcMod, "mnuToolsFindSvcMod"},
        {mnuToolsVeltrim, "mnuToolsVeltrim"}, {mnuWindows, "mnuWindows"}, {mnuHelp, "mnuHelp"},
        {mnuHelpTopics, "mnuHelpTopics"}, {mnuHelpSearch, "mnuHelpSearch"}, {mnuHelpUsing, "mnuHelpUsing"},
        {mnuHelpTips, "mnuHelpTips"}, {mnuHelpWebSite, "mnuHelpWebSite"}, {mnuHelpUpdates, "mnuHelpUpdates"},
        {mnuHelpAbout, "mnuHelpAbout"}};
    // The Options menu is named mnuOptionsMain, leaving the mnuOptionsN names to its items. Those
    // are numbered 1 to 7, while the arrange items are numbered 0 to 2.
    for (const auto& [object, name] : names)
        object->setObjectName(QLatin1String(name));
    for (int i = 0; i < mnuOptionsItems.size(); ++i)
        mnuOptionsItems[i]->setObjectName(QStringLiteral("mnuOptions%1").arg(i + 1));
    for (int i = 0; i < mnuWindowsArrange.size(); ++i)
        mnuWindowsArrange[i]->setObjectName(QStringLiteral("mnuWindowsArrange%1").arg(i));
}

// ---------------------------------------------------------------------------
// File

void frmMDIMain::mnuFileStart_Click() { cmdManual_Click(); }

// Closing goes through the window's close event rather than quitting the application directly.
void frmMDIMain::mnuFileExit_Click() { close(); }

// ---------------------------------------------------------------------------
// Tools

void frmMDIMain::mnuToolsClientTest_Click()
{
    // If no frmServerTest comes back, nothing happens.
    auto* window = qobject_cast<frmServerTest*>(loadForm(QStringLiteral("frmServerTest")));
    if (!window)
        return;
    const COptions& o = data::gOptions();
    const QString chosen = m_cboClientsCtl.text();
    window->myTimeServer.setnPortNumber(o.TCPPort());
    // The "<all>" entry of the clients box means no single server, so the test window gets an
    // empty server name.
    window->myTimeServer.setsServer(chosen == QLatin1String("<all>") ? QString() : chosen);
    window->myTimeServer.setsProtocol(QStringLiteral("NIST"));
    // Runs after the port, server and protocol are set, so Form_Load sees them. myoptions and
    // myMain are set only afterwards, so Form_Load runs without them.
    window->Form_Load();
    // Fills the test window's client list by the chosen key type, passing the server just set,
    // which is empty for "<all>".
    myClients().fill_cbo(window->clientList(), o.ClientKeyType(), window->myTimeServer.sServer());
    window->myoptions = &data::gOptions();
    window->myMain = this;
    showInFront(window);
}

void frmMDIMain::mnuToolsFindSvcMod_Click()
{
    COptions& o = data::gOptions();
    // Both flags are read once, before the search, and govern validation and merging.
    const bool keepActives = o.DisplayCliSaveActives();
    const bool delInactives = o.DisplayCliDelInactives();
    setMousePointer(11);
    {
        // The found list lives only in this block and is gone before the poll starts.
        colClients found;
        Enum_Computers(o.DomainName(), found);
        // Validation and merging run only if at least one computer was found. Otherwise only a
        // trace is written, and the tree is refreshed either way.
        if (found.Count() >= 1) {
            Validate_Clients(found, keepActives);
            Merge_Clients(found, myClients(), true, delInactives, keepActives);
        } else {
            trace(QStringLiteral("SvcMod: No computers to validate.."));
        }
        refresh_tree();
    }
    m_engine->reset_tree_icons(ClientMark::Open);
    // The timer below waits for this flag to turn false again.
    m_engine->bFindSvcMod = true;
    // The function the search replaces comes back when its poll has ended,
    // unless the user chose another one meanwhile.
    const QString replaced = o.ControlFunction();
    // The current function is saved first, then replaced by the heartbeat's letter for a poll of
    // all clients.
    o.setControlFunction(function_letter(Function::Heartbeat));
    set_control_mode(o, ControlMode::PollAll);
    engine::beginRun(Function::Heartbeat);
    // Each search gets its own timer, parented to the window and ticking every 200 ms. It does
    // nothing while the flag is set, then deletes itself on the first tick that finds it cleared.
    auto* watch = new QTimer(this);
    watch->setInterval(200);
    connect(watch, &QTimer::timeout, this, [this, watch, replaced] {
        if (m_engine->bFindSvcMod)
            return;
        watch->deleteLater();
        COptions& options = data::gOptions();
        // The function is restored only if it is still "H" and the saved one was not "H". If the
        // user picked another function during the search, that choice stays.
        if (options.ControlFunction() == QLatin1String("H") && replaced != QLatin1String("H")) {
            options.setControlFunction(replaced);
            trace(QStringLiteral("SvcMod: search ended, function ") + replaced + QStringLiteral(" again"));
        }
    });
    watch->start();
    // Runs after the timer is started, so the watch is in place before the mode reload.
    engine::ReloadMode(myClients());
}

void frmMDIMain::mnuToolsVeltrim_Click()
{
    // The companion program lies where the console's folder names it: the
    // first "Rallion" in the folder's path becomes "Veltrim". The letter case
    // of the path stays, as the file system tells names apart by it.
    QString folder = platform::programFolder();
    // Matches the title in any letter case and replaces exactly its length. With a title of
    // Rallion, "/opt/rallion/bin" has the match at 5, and 7 characters are replaced, giving
    // "/opt/Veltrim/bin".
    const int at = int(folder.indexOf(data::gProgramTitle, 0, Qt::CaseInsensitive));
    // An empty title would match at 0, and replacing nothing there would put "Veltrim" in front of
    // the path, so that case is skipped.
    if (at >= 0 && !data::gProgramTitle.isEmpty())
        folder.replace(at, data::gProgramTitle.size(), QStringLiteral("Veltrim"));
    // run_app says why it could not start the program; this box, where to get it.
    if (!run_app(folder, QStringLiteral("/Veltrim"), {}))
        msg_box(QStringLiteral("Veltrim failed to start. If not currently installed,\r\n"
                               "you can download Veltrim from our web site at:\r\n")
                    + console::homePage(),
                mb::OKOnly);
}

// ---------------------------------------------------------------------------
// Help

void frmMDIMain::mnuHelpTopics_Click() { console::showHelp(console::kHelpContents); }

void frmMDIMain::mnuHelpSearch_Click() { console::showHelp(console::kHelpIndex); }

void frmMDIMain::mnuHelpUsing_Click() { console::showHelp(console::kHelpOnHelp); }

void frmMDIMain::mnuHelpTips_Click()
{
    // A tip window already open goes first, so that the tips are read again.
    unloadForm(QStringLiteral("frmTip"));
    // Loaded anew after the unload above; if no frmTip comes back, nothing is shown.
    auto* tips = qobject_cast<frmTip*>(loadForm(QStringLiteral("frmTip")));
    if (!tips)
        return;
    // The mode is set before the window is shown.
    tips->nMode = 0;
    showInFront(tips);
}

void frmMDIMain::mnuHelpWebSite_Click()
{
    const QString home = console::homePage();
    // On failure the address is shown instead, so the user can open it by hand.
    if (!console::StartBrowser(home, home))
        msg_box(QStringLiteral("Please contact us at:\r\n") + home, mb::OKOnly);
}

void frmMDIMain::mnuHelpUpdates_Click()
{
    const QString page = console::updatesPage();
    // The failure box shows updatesPage(false), not the page that was just tried.
    if (!console::StartBrowser(page, page))
        msg_box(QStringLiteral("Please contact us at:\r\n") + console::updatesPage(false), mb::OKOnly);
}

void frmMDIMain::mnuHelpAbout_Click()
{
    // The about box lives only for this call, on the stack.
    frmAbout about(this);
    runModal(about);
}

} // namespace rln
