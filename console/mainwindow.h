#pragma once
// The console's main window frmMDIMain: a multi-document window with the
// client tree, the control panel and the one-action panel on its left edge
// and the child windows to their right. It owns the console's engine and is
// its view: the tree's images and texts, the control panel's controls and
// the mouse pointer are these widgets.
//
// The members are split by subject over several files:
//   mainwindow.cpp    construction, the engine's view, load, activation, unload
//   controlpanel.cpp  the function and mode buttons, Start/Stop, the client combo
//   clienttree.cpp    the client tree, its in-place editing and its popup
//   clientlist.cpp    adding, editing, removing, saving and reloading clients
//   layout.cpp        panel widths, the splitter, child-window arrangement, View menu
//   childforms.cpp    the child windows the window opens and closes by name
//   menus.cpp         the menu bar, and the File, Tools and Help items
//   domainlisting.cpp the domain's computers: listing, checking, merging
#include "console/clienttreenodes.h"
#include "console/controls.h"
#include "console/filedialog.h"
#include "data/common.h"
#include "data/syncs.h"
#include "engine/consoleview.h"
#include "views/mainform.h"

#include <QElapsedTimer>
#include <QHash>
#include <QMainWindow>
#include <QPointer>
#include <QRect>
#include <QScrollArea>
#include <QTimer>
#include <functional>
#include <memory>
#include <optional>

class QAction;
class QComboBox;
class QDialog;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMdiArea;
class QMdiSubWindow;
class QMenu;
class QPushButton;
class QRadioButton;

class QScrollBar;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace rln {

class ConsoleEngine;
class MainEngine;
class colClients;
class frmSysTray;

namespace console {
class ClientTreeWidget;
class PanelArea;
} // namespace console

class frmMDIMain : public QMainWindow, public MainForm, public ConsoleView {
    Q_OBJECT

public:
    explicit frmMDIMain(QWidget* parent = nullptr);
    ~frmMDIMain() override;

    ConsoleEngine& engine();
    colClients& myClients();
    frmSysTray& sysTray();

    // ---- public flags (the refresh flags are MainForm's) ----
    bool bStartInSystray = false;
    // The client combo changed since the start client was last stored.
    bool bCboChanged = false;
    bool clientsChanged() const override;
    void setClientsChanged(bool changed) override;
    // The Client List wrote this window's list: it holds no unsaved change.
    void clientListWritten() override;

    // ---- life cycle (mainwindow.cpp) ----
    void MDIForm_Load();
    void MDIForm_Activate();
    // The exit sequence; false when the user cancelled it (the window stays).
    bool MDIForm_Unload();
    bool isLoaded() const { return m_loaded; }
    bool isUnloaded() const { return m_unloaded; }
    int activationCount() const { return m_activations; }
    // Brings the window to the front (a second start):
    // shown, restored when minimised, activated. False once unloaded.
    bool bringToFront();
    // The error box of the window.
    void fcnErrorHandler();

    // ---- control panel (controlpanel.cpp) ----
    void optCntrlFunc_Click(int index);
    void optCntrlFunc_DblClick(int index);
    // The panel shows the function and argument the options hold: the
    // function's button and picture (with graphs chosen by function, its
    // graphs), and the argument, without the choice's other steps: no dialog
    // opens, no window closes, no description is written. Run after a
    // function window closed and stored its own function.
    void show_stored_function();
    // Whether the function chosen now opens its dialog (see the handler);
    // showsAgain: the choice is the function the panel showed before it
    // followed a function window's stored one.
    bool choiceOpensDialog(bool showsAgain = false) const;
    void optSetting_Click(int index);
    void optSetting_DblClick(int index);
    void cmdManual_Click();
    void cmdStop_Click();
    void cboClients_Change();
    void cboClients_DropDown();
    void update_start_client(const QString& sClient);
    void cmdCmd_Click(int index);
    void cmdService_Click();
    void cmdOptions_Click();
    // MainForm: the service hears of changed options, the client box's
    // items, the schedule-open routine.
    void announceOptionsChanged() override;
    QStringList clientBoxItems() const override;
    void do_open_collect(const QString& file) override;
    void cmdData_Click();
    void cmdArrange_Click();
    void show_run_state(int mode);
    void layout_setting_frames();
    void load_schedule_file();
    void unload_child_forms();
    void unload_graph_forms();
    // The Options menu: the options dialog on the tab of the item (1 Setting ... 7 Service).
    void mnuOptions_Click(int index) override;
    QWidget* actionForm() const { return m_actionForm; }

    // ---- client tree (clienttree.cpp) ----
    void RefreshClientTree() override;
    bool FindClientInTree(const QString& nodeKey);
    QTreeWidgetItem* clientNodeExists(const QString& clientKey);
    void Set_Time_Display(Date next);
    // The selected node's item, with its client key and type ("top", "root",
    // "cat", "detail"); a beep and an empty item when nothing is selected.
    QString get_node_type(QString& clientKey, QString& nodeType);
    QString node_type_caption();
    void trvClients_BeforeLabelEdit(bool& cancel);
    void trvClients_AfterLabelEdit(bool& cancel, const QString& newText);
    void trvClients_NodeClick(QTreeWidgetItem* node);
    void trvClients_Click();
    // "Update Property": stores the in-place edit of the selected property.
    void trvClients_MouseDown(Qt::MouseButton button, const QPoint& pos);
    void trvClients_MouseUp(Qt::MouseButton button);
    // The node of a key, and its image key (tests and the list maintenance).
    QTreeWidgetItem* node(const QString& nodeKey) const { return m_nodes.value(nodeKey); }
    QString nodeImage(const QString& nodeKey) const;
    QString nodeText(const QString& nodeKey) const;
    QStringList nodeKeys() const;
    void selectNode(const QString& nodeKey);

    // ---- client list (clientlist.cpp) ----
    void Clients_Add() override;
    void Clients_Remove() override;
    void Clients_Save() override;
    void openClientList(const QString& fileName) override;
    // Writes the client list file; false (the list stays unsaved, the
    // service is not told) when the file could not be written.
    bool saveClientList();
    void Edit_Client(const QString& key);
    void reload_client_list(bool readFile) override;
    void refresh_tree();
    void repaint_tree();
    void cmdEditClients_Click();
    void cmdRefresh_Click();
    void cmdSaveClients_Click();
    void mnuClientsEdit_Click();

    // ---- layout (layout.cpp) ----
    void MDIForm_Resize();
    void HScroll1_Change();
    // asked: the operator chose the arrangement (the Windows menu, the
    // Arrange button), which arranges a maximised child with the others;
    // the window's own re-arrangements leave a maximised child alone.
    void mnuWindowsArrange_Click(int index, bool asked = false);
    void arrange_cascade(bool asked = false);
    void arrange_tile_horizontal(bool asked = false);
    void arrange_tile_vertical(bool asked = false);
    void set_child_windowstate(int state);
    void calc_layout_width();
    // The arrangement of the child windows alone (0 cascade, 1 tiled one
    // above the other, 2 side by side), without the check marks, from the
    // area's corner in the stacking order: the child in front last in a
    // cascade, first in the tiles. Each child keeps at least its least
    // size; where the area cannot hold them all it scrolls. A maximised
    // child keeps the area, unless the operator asked for the arrangement:
    // then it is restored and arranged with the rest.
    void arrangeChildren(int arrangement, bool asked = false);
    // The same arrangement of the children that lie behind a maximised
    // child, which keeps the area; they stay behind it.
    void arrangeBehind(QMdiSubWindow* maximised, int arrangement);
    void mnuViewClientOnly_Click();
    void mnuViewClientNone_Click();
    void mnuViewControl_Click();
    void mnuviewData_Click();
    void mnuviewGraphs_Click();
    int nArrange() const { return m_nArrange; }
    int nTreeWidth() const { return m_nTreeWidth; }
    // Widths and heights in twips (15 to a pixel on this screen).
    static int toPixels(double twips);
    static double toTwips(int pixels);
    // The width a panel is given, in twips: the tree's is the tree width.
    int panelWidth(QWidget* panel) const;
    // The client area's width and height, and the window's outer width, in twips.
    double clientWidth() const;
    double clientHeight() const;
    double outerWidth() const;
    void setOuterWidth(double twips);
    // The least size that shows a child window whole: its contents' least
    // size with its frame, and its title.
    static QSize leastSize(const QMdiSubWindow* sub);

    // ---- child windows (childforms.cpp) ----
    // The open child window (or other window of the console) of that name.
    QWidget* form(const QString& name) const;
    // Opens (creating when needed) the window of that name; nullptr for a
    // name the console has no window for.
    QWidget* loadForm(const QString& name);
    void unloadForm(const QString& name);
    // The window of that name for output of the operator's request under
    // way (a command's output, a run's log), opened when needed; none when
    // he closed it while that request ran: what he closed stays closed.
    QWidget* loadFormForOutput(const QString& name);
    // Shows a window as a child window, in the state given (0 normal, 2
    // maximised). One that opens normal opens whole in view: at the place
    // given (its frame's corner in the viewport and, where more than 0, its
    // width), else where it covers the fewest title bars of the others.
    void showChild(QWidget* w, int state = 0, const std::optional<QRect>& place = std::nullopt);
    // Shows a window as a child window that the program opens on its own:
    // the child the operator works in stays in front. One shown already
    // stays where it lies; one that opens now opens behind the others,
    // arranged with them (behind a maximised child, arranged there).
    void showChildBehind(QWidget* w);
    // The window widened where the area cannot show a child that opens.
    void widenFor(QMdiSubWindow* sub);
    // The View menu's fitting of the width left the area no room.
    bool m_fittedToPanels = false;
    // The children just opened that lie over a maximised child, which the
    // operator did not bring up, go behind it, arranged there.
    void putBehindMaximised(const QList<QMdiSubWindow*>& opened);
    QMdiSubWindow* subWindowOf(QWidget* w) const;
    // A window of the console closed: it is unloaded.
    void formClosed(QWidget* w);
    // Closes a window of the console, a child by its frame.
    void closeForm(QWidget* w);
    // A child smaller than its least size grows to it; one that keeps the
    // area maximised is shown whole there, or restored.
    void keepWhole(QMdiSubWindow* sub);
    // Puts a child window in front of the others, makes it the active one
    // and brings it into view.
    void bringForward(QMdiSubWindow* sub);
    // Scrolls the child area so that the child's title bar, and as much of
    // it as the area shows, are in view; over a maximised child, where the
    // area does not scroll, the child is kept inside the area instead.
    void bringIntoView(QMdiSubWindow* sub);
    // Whether the cascade restores this window from minimised.
    static bool restoredByCascade(const QWidget* w);
    // A window that refused to close (its close event ignored) stays loaded
    // under its name.
    void keepLoaded(const QString& name, QWidget* w) { adoptForm(name, w); }
    QList<QWidget*> childForms() const;
    // The graph and data windows.
    void start_client_graph(const QString& field, qint16 keyType);
    void start_option_graphs();
    void start_function_graphs(const QString& function);
    void show_data_view();
    void redraw_and_arrange();

    // ---- menus (menus.cpp) ----
    void mnuFileStart_Click();
    void mnuFileExit_Click();
    void mnuToolsClientTest_Click();
    void mnuToolsFindSvcMod_Click();
    void mnuToolsVeltrim_Click();
    void mnuHelpTopics_Click();
    void mnuHelpSearch_Click();
    void mnuHelpUsing_Click();
    void mnuHelpTips_Click();
    void mnuHelpWebSite_Click();
    void mnuHelpUpdates_Click();
    void mnuHelpAbout_Click();

    // ---- the domain's computers (domainlisting.cpp) ----
    // Adds every listed computer of the domain to found.
    void Enum_Computers(const QString& domain, colClients& found);
    // The number of computers the listing reports; 0 when it fails.
    qint16 Count_computers(const QString& domain);
    // Sets each found computer's status from a live check (name resolution
    // and remote time of day); keepActives leaves Active ones alone.
    void Validate_Clients(colClients& found, bool keepActives);
    // Merges the found computers into clients: new ones added, changed
    // addresses taken over (DHCP), renamed ones offered for renaming, and
    // with applyStatus the statuses taken over and clients no longer
    // listed marked inactive or, when two listings in a row missed them
    // and delInactives is on, removed. A partial listing removes nothing.
    void Merge_Clients(colClients& found, colClients& clients, bool applyStatus, bool delInactives, bool keepActives);
    // The View frame's "Refresh": the domain listed again under View All, then the windows redrawn.
    void cmdRefreshGph_Click();
    void List_all(const QString& domain) override;
    void List_all_unattended(const QString& domain) override;
    void mnuClientsRefreshList_Click();
    void mnuViewClientAll_Click();
    // The last listing missed computers (it failed, stopped early, or left
    // one out): clients it did not list may still be there.
    bool lastListingPartial() const { return m_listingPartial; }

    // ---- ConsoleView ----
    void showClientMark(const QString& clientKey, ClientMark mark) override;
    void clientChanged(const QString& clientKey, ClientValues values) override;
    void setNodeImage(const QString& nodeKey, const QString& image);
    void setNodeText(const QString& nodeKey, const QString& text);
    int nodeCount() const override;
    bool treeVisible() const override;
    TextControl& cboClients() override { return m_cboClientsCtl; }
    CaptionControl& cmdManual() override { return m_cmdManualCtl; }
    TextControl& txtCommand() override { return m_txtCommandCtl; }
    OptionArray& optCntrlFunc() override { return m_optCntrlFuncCtl; }
    OptionArray& optSetting() override { return m_optSettingCtl; }
    CaptionControl& lblSettingTime() override { return m_lblSettingTimeCtl; }
    CaptionControl& lblSystemTime() override { return m_lblSystemTimeCtl; }
    void setMousePointer(int shape) override;
    void redraw_client_forms() override;
    void closeDataWindow() override;
    void setDataWindowChecked(bool checked) override;
    bool clientViewAllChecked() const override;

    // A modal window is shown through this (tests answer in its place).
    std::function<int(QDialog&)> modalRunner;
    int runModal(QDialog& dialog) override;
    FileOpenDialog* cdlMain() override { return &m_fileDialog; }
    bool serviceRunning() const override;
    // The Service button's colour and tip, and gServiceRunning.
    void showServiceStatus(qint16 code, const QString& status) override;

    // ---- the widgets ----
    console::PanelArea* clientArea = nullptr;
    QWidget* picTree = nullptr;
    // The control and one-action panels scroll where the window is too low
    // for them; their frames and buttons lie on the bodies.
    QScrollArea* picControl = nullptr;
    QScrollArea* picCommand = nullptr;
    QWidget* controlBody = nullptr;
    QWidget* commandBody = nullptr;
    QMdiArea* mdiArea = nullptr;
    console::ClientTreeWidget* trvClients = nullptr;
    QScrollBar* HScroll1 = nullptr;

    QGroupBox* frameMode = nullptr;
    QGroupBox* frameCommand = nullptr;
    QGroupBox* frameView = nullptr;
    QGroupBox* frameClients = nullptr;
    QGroupBox* frameService = nullptr;
    QList<QRadioButton*> optCntrlFuncButtons;
    QList<QRadioButton*> optSettingButtons;
    QLabel* imgFunc = nullptr;
    QComboBox* cboClientsBox = nullptr;
    QPushButton* cmdManualButton = nullptr;
    QPushButton* cmdStop = nullptr;
    QLineEdit* txtCommandBox = nullptr;
    QLabel* lblSettingTimeLabel = nullptr;
    QLabel* lblSystemTimeLabel = nullptr;
    QPushButton* cmdRefreshGph = nullptr;
    QPushButton* cmdArrange = nullptr;
    QPushButton* cmdData = nullptr;
    QPushButton* cmdOptions = nullptr;
    QPushButton* cmdService = nullptr;
    QPushButton* cmdAddClient = nullptr;
    QPushButton* cmdEditClients = nullptr;
    QPushButton* cmdRefresh = nullptr;
    QPushButton* cmdUpdateEntry = nullptr;
    QPushButton* cmdRemoveClient = nullptr;
    QPushButton* cmdSaveClients = nullptr;
    QLineEdit* txtCmd = nullptr;
    QHash<int, QToolButton*> cmdCmd;

    QMenu* mnuFile = nullptr;
    QAction* mnuFileStart = nullptr;
    QAction* mnuFileExit = nullptr;
    QMenu* mnuView = nullptr;
    QAction* mnuViewClientOnly = nullptr;
    QAction* mnuViewClientAll = nullptr;
    QAction* mnuViewClientNone = nullptr;
    QAction* mnuViewControl = nullptr;
    QAction* mnuviewData = nullptr;
    QAction* mnuviewGraphs = nullptr;
    QMenu* mnuClients = nullptr;
    QAction* mnuClientsTitle = nullptr;
    QAction* mnuClientsAdd = nullptr;
    QAction* mnuClientsEdit = nullptr;
    QAction* mnuClientsRemove = nullptr;
    QAction* mnuClientsSave = nullptr;
    QAction* mnuClientsUpdate = nullptr;
    QAction* mnuClientsRefreshTree = nullptr;
    QAction* mnuClientsRefreshList = nullptr;
    QMenu* mnuOptions = nullptr;
    QList<QAction*> mnuOptionsItems;   // index 1..7 at 0..6
    QMenu* mnuTools = nullptr;
    QAction* mnuToolsClientTest = nullptr;
    QAction* mnuToolsFindSvcMod = nullptr;
    QAction* mnuToolsVeltrim = nullptr;
    QMenu* mnuWindows = nullptr;
    QList<QAction*> mnuWindowsArrange;
    QMenu* mnuHelp = nullptr;
    QAction* mnuHelpTopics = nullptr;
    QAction* mnuHelpSearch = nullptr;
    QAction* mnuHelpUsing = nullptr;
    QAction* mnuHelpTips = nullptr;
    QAction* mnuHelpWebSite = nullptr;
    QAction* mnuHelpUpdates = nullptr;
    QAction* mnuHelpAbout = nullptr;

    // The setting records of this run.
    colSyncs& mySyncs();

    // The icon of an image key of the tree or of the function list.
    static QIcon treeIcon(const QString& key);
    static QIcon actionIcon(const QString& key);
    static const QStringList& treeImageKeys();
    // The icon key imgFunc shows.
    QString functionImage() const { return m_functionImage; }

protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool event(QEvent* event) override;

private:
    friend class console::PanelArea;

    // Twips between the control panel's stacked frames, and the least
    // width of the tree panel.
    static constexpr int kFrameGapTwips = 150;
    static constexpr int kLeastTreeTwips = 1500;
    friend class console::ClientTreeWidget;

    void buildPanels();
    void buildControlPanel();
    void buildCommandPanel();
    void buildMenus();
    // The window's inside size and the tree's width when none is stored, in twips.
    struct FirstLayout {
        QSize size;
        int tree = 0;
    };
    FirstLayout firstLayoutTwips() const;
    void keepWholeOnScreen(QRect& place) const;
    void init_domain();
    void init_date_formats();
    void set_panel_visibility();
    void init_control_panel(bool bLoadingValue);
    void SyncInit();
    // keepRoom: the operator comes back from editing a record or the options.
    void requestActivation(bool keepRoom = false);
    void onFocusWindowChanged(QWindow* now);
    // Shows the panels as the options say and gives the tree its width.
    void placePanels();
    void fitPanelWidths();
    void applyTreeWidth();
    // Shows a child maximised or restored by the layout, telling the state
    // change apart from the operator's.
    void setMaximisedByLayout(QMdiSubWindow* sub, bool maximised);
    // Places children (from the back to the front) as the arrangement lays
    // them out from the area's corner; a cascade raises each in turn.
    void layOutChildren(QList<QMdiSubWindow*> windows, int arrangement);
    // A child shown maximised is restored, at least at its least size, while
    // the area is too small to hold it whole, and maximised again once it is.
    void keepMaximisedWhole();
    // After a child closed: a tile's band goes back to the tiles left by
    // that tiling (its number given), the view staying where it was; else
    // the others move up to the area's corner where they leave an empty
    // band above or left of them. The child in front is the active one, in
    // view. (A tile that came to need more room is given it the same way,
    // the tiles sharing the area again.)
    void giveBackRoom(int tiling = 0);
    // The tiling (1 or 2) that put a child where it still lies, else 0; a
    // tile the operator maximised counts where it lay.
    int liesTiled(const QMdiSubWindow* sub) const;
    // The tiling whose place a child's frame is at, whatever its state.
    int tilingAtItsPlace(const QMdiSubWindow* sub) const;
    // A child's window state is about to change (its frame not yet moved).
    void childStateChanging(QMdiSubWindow* sub, Qt::WindowStates before);
    // What the viewport holds beside the others: its size less the scroll
    // bars that they need.
    QSize roomBeside(const QMdiSubWindow* except) const;
    // A frame of the size wanted moved into that room, as near the place
    // wanted as it goes; clear of titles: where it covers the fewest of the
    // others' title bars.
    QRect placeInView(const QMdiSubWindow* sub, const QRect& wanted, bool clearOfTitles) const;
    // Its title bar and as much of it as the viewport holds are in view.
    bool inView(const QMdiSubWindow* sub) const;
    static const char* const kKeepsMaximised;
    static const char* const kLayoutMaximised;
    void endProgram();
    void showFunctionPicture(const QString& name);
    // Keeps a window of the console under a key; closing it unloads it.
    void adoptForm(const QString& key, QWidget* w);

    std::unique_ptr<MainEngine> m_engine;
    frmSysTray* m_tray = nullptr;
    bool m_loaded = false;
    bool m_unloaded = false;
    bool m_closing = false;
    int m_activations = 0;
    // The activation sets the panel from the options again.
    bool m_panelRefresh = false;
    bool m_activationQueued = false;
    // The activation queued, and the one that runs, come back from an edit
    // (of a record or the options) and move no child and no scroll bar.
    bool m_activationKeepsRoom = false;
    bool m_keepChildPlaces = false;
    // Back from an edit in the Sched mode: the schedule's search that
    // follows shows its event on the panel without opening its graphs anew.
    bool m_eventShownAgain = false;
    // The focus is on a window of the console other than this one; on a
    // record dialog, the options, or a box of one.
    bool m_focusOnConsoleWindow = false;
    bool m_focusKeepsRoom = false;

    console::ComboText m_cboClientsCtl;
    console::ButtonCaption m_cmdManualCtl;
    console::LineText m_txtCommandCtl;
    console::LineText m_txtCmdCtl;
    console::RadioArray m_optCntrlFuncCtl;
    console::RadioArray m_optSettingCtl;
    console::LabelCaption m_lblSettingTimeCtl;
    console::LabelCaption m_lblSystemTimeCtl;

    // The tree's nodes by key; a client's values are made when first needed.
    console::ClientTreeNodes m_nodes;
    // The last paint of the window, and the paint put off to the end of its
    // interval while a poll of all clients runs.
    QElapsedTimer m_lastPaint;
    QTimer m_deferredPaint;
    // The pointer the engine asked for last, shown when the event loop
    // turns (see setMousePointer).
    bool m_waitPointer = false;
    bool m_waitPointerShown = false;
    void showAskedPointer();
    QString m_sLastClient;
    QPointer<QWidget> m_actionForm;
    // The function button the panel showed before it followed the function
    // a function window stored (-1: it follows none).
    int m_shownBeforeStored = -1;
    // The operator's request whose command output brought the remote-command
    // window up in front last.
    quint64 m_commandShownFor = 0;
    // The operator's request under way (0: none, or the program's own).
    quint64 requestUnderWay() const;
    // The windows closed while a request of the operator's was under way,
    // by name, with that request.
    QHash<QString, quint64> m_closedInRequest;
    QPointer<QWidget> m_lastCmdForm;
    QString m_functionImage;
    int m_nArrange = 2;
    int m_nTreeWidth = 0;
    double m_lastClientWidth = 0;
    // How much narrower than stored the window was placed at the load (a
    // layout stored on a larger screen), in twips: the first resize takes
    // it as a change of the window's width.
    double m_narrowedAtLoad = 0;
    QHash<QString, QPointer<QWidget>> m_forms;
    // The domain listing: one runs, it asks nothing (the minute tick), the
    // last one was partial.
    bool m_listing = false;
    bool m_listingUnattended = false;
    bool m_listingPartial = false;
    // The date of the list file dated ahead of the clock that the event log
    // was last told of: told once, not at every listing it cuts short.
    QDateTime m_listAheadTold;
    console::QtFileOpenDialog m_fileDialog{this};
};

} // namespace rln
