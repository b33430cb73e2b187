#include "console/mainwindow.h"

#include "console/clienttreewidget.h"
#include "console/commonroutines.h"
#include "console/consolemain.h"
#include "console/globals.h"
#include "console/mainengine.h"
#include "console/systray.h"
#include "console/tips.h"
#include "console/vendorinfo.h"
#include "data/clients.h"
#include "data/conversion.h"
#include "data/events.h"
#include "data/globals.h"
#include "data/inputbox.h"
#include "data/logs.h"
#include "data/options.h"
#include "data/prompt.h"
#include "data/registry.h"
#include "data/settingsstore.h"
#include "data/timeutil.h"
#include "data/vocabulary.h"
#include "dialogs/servicecalls.h"
#include "engine/globals.h"
#include "engine/pollchain.h"
#include "engine/router.h"
#include "engine/timeobj.h"
#include "platform/folders.h"
#include "dialogs/functiondialogs.h"
#include "timeproto/commandwindow.h"
#include "views/datalist.h"
#include "views/formtools.h"
#include "dialogs/scheduleeditor.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollBar>
#include <QScopeGuard>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWindow>
#include <utility>

namespace rln {

namespace {

// What the window's frame takes before the window manager says (before the
// window is shown): a title bar's and a border's worth.
const QSize kUnknownFrame(8, 32);

// The per-user layout key of an item of the main window.
QString layoutKey(const QString& item) { return QStringLiteral("frmMDIMain") + item; }

QString layoutSetting(const QString& item, const QString& fallback)
{
    return GetSetting(data::gProgramTitle, QStringLiteral("Settings"), layoutKey(item), fallback);
}

void saveLayoutSetting(const QString& item, const QString& value)
{
    SaveSetting(data::gProgramTitle, QStringLiteral("Settings"), layoutKey(item), value);
}

// Runs one statement; an error is traced and the next statement runs.
template <typename F>
void skipOnError(const QString& where, F&& f)
{
    try {
        f();
    } catch (const std::exception& e) {
        data::takeError(e);
        trace(where + QStringLiteral(": ") + QString::number(data::gErr.number) + QStringLiteral(" ")
              + data::gErr.description);
        data::gErr.clear();
    }
}

} // namespace

// ---------------------------------------------------------------------------
// Construction

frmMDIMain::frmMDIMain(QWidget* parent)
    : QMainWindow(parent), m_cboClientsCtl(nullptr), m_cmdManualCtl(nullptr), m_txtCommandCtl(nullptr),
      m_txtCmdCtl(nullptr), m_lblSettingTimeCtl(nullptr), m_lblSystemTimeCtl(nullptr)
{
    setObjectName(QStringLiteral("frmMDIMain"));
    // A moved child is drawn again rather than its old pixels copied: the
    // copy kept a child that had gone behind another in the meantime (a
    // graph opened again over the schedule editor, after an event). Qt reads
    // the switch at its first move, which comes after this window is made.
    if (!qEnvironmentVariableIsSet("QT_NO_FAST_MOVE"))
        qputenv("QT_NO_FAST_MOVE", "1");
    setWindowIcon(QIcon(QStringLiteral(":/icons/Rallion.png")));
    buildPanels();
    buildMenus();
    // F1 opens the main window's page (its help context, 100).
    bindHelpKey(this, 100);
    m_cboClientsCtl = console::ComboText(cboClientsBox);
    m_cmdManualCtl = console::ButtonCaption(cmdManualButton);
    m_txtCommandCtl = console::LineText(txtCommandBox);
    m_txtCmdCtl = console::LineText(txtCmd);
    m_lblSettingTimeCtl = console::LabelCaption(lblSettingTimeLabel);
    m_lblSystemTimeCtl = console::LabelCaption(lblSystemTimeLabel);
    m_optCntrlFuncCtl.setButtons(optCntrlFuncButtons);
    m_optCntrlFuncCtl.onClick = [this](int i) { optCntrlFunc_Click(i); };
    m_optSettingCtl.setButtons(optSettingButtons);
    m_optSettingCtl.onClick = [this](int i) { optSetting_Click(i); };

    m_engine = std::make_unique<MainEngine>(*this, *this);
    // The log the engine asks for (a run's results, a function chosen)
    // takes its rows where it lies: the child the operator works in stays
    // in front. View Data brings it up itself.
    m_engine->setDataWindow([this]() -> DataListView* {
        auto* window = dynamic_cast<frmDataList*>(loadFormForOutput(QStringLiteral("frmDataList")));
        if (window)
            showChildBehind(window);
        return window;
    });
    m_engine->setFileDialog(&m_fileDialog);
    // The output of a remote command goes to the remote-command window.
    // What the operator asked for himself (a dialog's Send, a run he
    // started by hand) brings it into view in front, once for each request;
    // the output of a setting mode's run or a schedule event takes its
    // place where the window lies, and a closed window opens behind the
    // child the operator works in, as the log does. One he closed while his
    // request ran stays closed: the request's failure is in the logs.
    timeproto::gRmtCmdWindow = [this]() -> CommandOutputWindow* {
        auto* window = qobject_cast<FunctionDialog*>(loadFormForOutput(QStringLiteral("frmRmtCmd")));
        if (!window)
            return nullptr;
        const Exchange* open = m_engine->exchanges().current();
        const quint64 request = open ? open->operatorRequest : 0;
        if (request != 0 && request != m_commandShownFor) {
            m_commandShownFor = request;
            showChild(window, subWindowOf(window) && subWindowOf(window)->isMaximized() ? 2 : 0);
        } else {
            showChildBehind(window);
        }
        return window;
    };
    m_tray = new frmSysTray(this);
    connect(qApp, &QGuiApplication::focusWindowChanged, this, &frmMDIMain::onFocusWindowChanged);
    // The pointer the engine asked for is shown as the event loop turns:
    // about to wait, or asked to run what is waiting.
    if (auto* dispatcher = QAbstractEventDispatcher::instance(thread())) {
        connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this, &frmMDIMain::showAskedPointer);
        connect(dispatcher, &QAbstractEventDispatcher::awake, this, &frmMDIMain::showAskedPointer);
    }
    m_deferredPaint.setSingleShot(true);
    connect(&m_deferredPaint, &QTimer::timeout, this, [this] {
        QEvent paint(QEvent::UpdateRequest);
        QCoreApplication::sendEvent(this, &paint);
    });
}

frmMDIMain::~frmMDIMain()
{
    m_closing = true;
    disconnect(qApp, nullptr, this, nullptr);
    // The child frames outlive this part of the window.
    for (QMdiSubWindow* sub : mdiArea->subWindowList())
        disconnect(sub, nullptr, this, nullptr);
    timeproto::gRmtCmdWindow = nullptr;
    // The child windows go first: their closing still reads the options and
    // the list. The tree goes while this window is whole, since a label edit
    // still open ends when the tree goes.
    for (QWidget* w : childForms())
        delete w;
    for (const auto& f : std::as_const(m_forms))
        delete f.data();
    delete trvClients;
    trvClients = nullptr;
    m_nodes.clear();
}

ConsoleEngine& frmMDIMain::engine() { return *m_engine; }

colClients& frmMDIMain::myClients() { return m_engine->myClients(); }

frmSysTray& frmMDIMain::sysTray() { return *m_tray; }

colSyncs& frmMDIMain::mySyncs() { return m_engine->mySyncs(); }

bool frmMDIMain::clientsChanged() const { return m_engine->bClientsChg; }

void frmMDIMain::setClientsChanged(bool changed) { m_engine->bClientsChg = changed; }

void frmMDIMain::clientListWritten()
{
    bClientsFileChg = true;
    setClientsChanged(false);
}

int frmMDIMain::runModal(QDialog& dialog) { return modalRunner ? modalRunner(dialog) : dialog.exec(); }

bool frmMDIMain::serviceRunning() const { return console::gServiceRunning; }

void frmMDIMain::showServiceStatus(qint16 code, const QString& status)
{
    const qint32 bgr = status_color(code);
    cmdService->setStyleSheet(QStringLiteral("background-color: rgb(%1, %2, %3);")
                                  .arg(bgr & 0xFF)
                                  .arg((bgr >> 8) & 0xFF)
                                  .arg((bgr >> 16) & 0xFF));
    cmdService->setToolTip(status);
    console::gServiceRunning = code == 0;
}

void frmMDIMain::fcnErrorHandler() { rln::fcnErrorHandler(); }

// ---------------------------------------------------------------------------
// The engine's view: the tree nodes and the pointer

void frmMDIMain::setNodeImage(const QString& nodeKey, const QString& image)
{
    QTreeWidgetItem* item = m_nodes.value(nodeKey);
    if (!item)
        raiseError(35601, QStringLiteral("Element not found"));
    if (!treeImageKeys().contains(image))
        raiseError(35603, QStringLiteral("Invalid key"));
    if (auto* node = dynamic_cast<console::ClientTreeNode*>(item)) {
        node->setImage(image, treeIcon(image));
        return;
    }
    item->setIcon(0, treeIcon(image));
    item->setData(0, console::kImageRole, image);
}

void frmMDIMain::setNodeText(const QString& nodeKey, const QString& text)
{
    QTreeWidgetItem* item = m_nodes.value(nodeKey);
    if (!item)
        raiseError(35601, QStringLiteral("Element not found"));
    item->setText(0, text);
}

int frmMDIMain::nodeCount() const { return int(m_nodes.size()); }

bool frmMDIMain::treeVisible() const { return picTree && !picTree->isHidden(); }

// Each step of a poll asks for the hourglass and gives it back within one
// event, a pair of changes for every client that nobody could see: the
// pointer asked for last is shown when the event loop next turns (see the
// constructor), which is also when the window system would first show it.
void frmMDIMain::setMousePointer(int shape) { m_waitPointer = shape == 11; }

void frmMDIMain::showAskedPointer()
{
    if (m_waitPointer == m_waitPointerShown)
        return;
    m_waitPointerShown = m_waitPointer;
    if (m_waitPointer)
        setCursor(Qt::WaitCursor);
    else
        unsetCursor();
}

// ---------------------------------------------------------------------------
// Load

void frmMDIMain::MDIForm_Load()
{
    if (m_loaded)
        return;
    m_loaded = true;
    trace(QStringLiteral("MDI Form Load "));
    COptions& o = data::gOptions();

    // Each step in order; an error shows the error box and unloads the
    // window, and only a cancelled exit lets the load go on with the next step.
    const QList<std::function<void()>> steps{
        [&] { setWindowTitle(data::gVendorInfo.ProductName); },
        [&] { console::gHelpBase = 100; },
        [&] { data::gErrorBase = 100; },
        [&] {
            m_engine->bLoading = true;
            setMousePointer(11);
        },
        [&] { timeproto::gHostForm = m_engine.get(); },
        [&] {
            // The stored layout, in twips; the defaults are the current place
            // and the first start's size. Left and Top are the frame's
            // corner, which is what move() places and pos() reads back at
            // the exit; Width and Height the window's inside, which resize()
            // sets.
            const QPoint at = pos();
            const FirstLayout first = firstLayoutTwips();
            const double left = layoutSetting(QStringLiteral("Left"), QString::number(toTwips(at.x()))).toDouble();
            const double top = layoutSetting(QStringLiteral("Top"), QString::number(toTwips(at.y()))).toDouble();
            const double height = layoutSetting(QStringLiteral("Height"), QString::number(first.size.height())).toDouble();
            const double width = layoutSetting(QStringLiteral("Width"), QString::number(first.size.width())).toDouble();
            QRect place(toPixels(left), toPixels(top), qMax(200, toPixels(width)), qMax(150, toPixels(height)));
            const int stored = place.width();
            keepWholeOnScreen(place);
            m_narrowedAtLoad = toTwips(stored - place.width());
            move(place.topLeft());
            resize(place.size());
            m_nArrange = layoutSetting(QStringLiteral("Arrange"), QStringLiteral("2")).toInt();
            m_nTreeWidth = cint(layoutSetting(QStringLiteral("TreeWidth"), QString::number(first.tree)).toDouble());
        },
        [&] { init_domain(); },
        [&] {
            if (o.DisplayOneAct()) {
                picControl->hide();
                picTree->hide();
                // The menu marks the layout shown.
                mnuViewClientNone->setChecked(true);
                mnuViewClientOnly->setChecked(false);
                mnuViewClientAll->setChecked(false);
                myClients().Read_in_file(o.ClientFileName(), o.ClientKeyType());
                List_all(o.DomainName());
                init_date_formats();
                ConsoleEngine::set_reuseaddr(m_engine->tcpClient(), 0);
                cmdCmd_Click(func_index(o.ControlFunction()));
                myClients().fill_cbo(m_cboClientsCtl, o.ClientKeyType(), o.ClientStart());
                // The service's options are reached from either layout.
                if (platform::isNTFamily())
                    mnuOptionsItems[6]->setVisible(true);
            } else {
                picCommand->hide();
                myClients().Read_in_file(o.ClientFileName(), o.ClientKeyType());
                if (platform::isNTFamily())
                    frameService->show();
                init_control_panel(true);
                init_date_formats();
                if (o.GraphOn())
                    start_option_graphs();
                ConsoleEngine::set_reuseaddr(m_engine->tcpClient(), 0);
                show_data_view();
                RefreshClientTree();
                set_panel_visibility();
            }
        },
        [&] { setMousePointer(0); },
        [&] { SyncInit(); },
        [&] {
            if (o.SettingMode() != 0 && !bStartInSystray && o.DisplayTips()) {
                if (data::gDebug) {
                    trace(QStringLiteral("trace mode: NOT SHOWING TIPS"));
                } else if (auto* tips = qobject_cast<frmTip*>(loadForm(QStringLiteral("frmTip")))) {
                    tips->nMode = 0;
                    tips->show();
                }
            }
        },
        [&] { o.setChanged(false); },
        [&] {
            bCboChanged = false;
            m_engine->bLoading = false;
            setClientsChanged(false);
            bClientsFileChg = false;
            bResetSchedule = false;
            bResetPanel = false;
            bResetGraphs = false;
            m_engine->bEndContinLoop = false;
        },
    };
    for (const auto& step : steps) {
        try {
            step();
        } catch (const std::exception& e) {
            data::takeError(e);
            fcnErrorHandler();
            data::gErr.clear();
            if (MDIForm_Unload())
                return;
        }
    }
    placePanels();
}

frmMDIMain::FirstLayout frmMDIMain::firstLayoutTwips() const
{
    // Side by side the tree, the control panel and the largest function
    // dialog whole, the tree half the inside's width as far as the screen
    // allows; as high as the panel's frames and that dialog. At least the
    // design's 7000 by 6000 twips.
    QSize dialog(0, 0);
    for (const QString& name : functionDialogNames()) {
        const std::unique_ptr<QWidget> d(newFunctionDialog(name));
        dialog = dialog.expandedTo(d->minimumSizeHint());
    }
    const int handle = clientArea->handleWidth();
    const int panel = picControl->width();
    const int beside = panel + handle + dialog.width() + 2 * mdiArea->frameWidth();
    int wide = 2 * beside;
    // The Service frame counts where the platform shows it after the load.
    const int service = frameService->isHidden() && platform::isNTFamily()
                            ? frameService->sizeHint().height() + toPixels(kFrameGapTwips)
                            : 0;
    int high = qMax(controlBody->sizeHint().height() + service, dialog.height() + 2 * mdiArea->frameWidth())
               + menuBar()->sizeHint().height();
    wide = qMax(wide, menuBar()->sizeHint().width());
    if (const QScreen* s = screen()) {
        // The window's frame is not known before it is shown.
        const QSize room = s->availableGeometry().size() - kUnknownFrame;
        wide = qMin(wide, room.width());
        high = qMin(high, room.height());
    }
    const QSize size(qMax(7000, int(toTwips(wide))), qMax(6000, int(toTwips(high))));
    const int tree = qMax(kLeastTreeTwips, int(toTwips(qMin(toPixels(size.width()) / 2, toPixels(size.width()) - beside))));
    return {size, tree};
}

void frmMDIMain::keepWholeOnScreen(QRect& place) const
{
    // A place stored on a larger screen (or before the screen shrank) would
    // leave the window's edges, its close box and the panel's last buttons
    // past the screen's edge, where no scrolling reaches them. The frame is
    // not known before the window is shown: room is kept for it, as the
    // first start's size keeps it.
    const QScreen* s = QGuiApplication::screenAt(place.center());
    if (!s)
        s = screen();
    if (!s)
        return;
    const QRect room = s->availableGeometry();
    const QSize frame = kUnknownFrame;
    place.setSize(place.size().boundedTo(room.size() - frame));
    place.moveLeft(qMax(room.left(), qMin(place.left(), room.right() + 1 - frame.width() - place.width())));
    place.moveTop(qMax(room.top(), qMin(place.top(), room.bottom() + 1 - frame.height() - place.height())));
}

void frmMDIMain::init_domain()
{
    if (!platform::isNTFamily())
        return;
    COptions& o = data::gOptions();
    skipOnError(QStringLiteral("init_domain"), [&] { mnuViewClientAll->setEnabled(true); });
    skipOnError(QStringLiteral("init_domain"), [&] { mnuToolsFindSvcMod->setEnabled(true); });
    if (o.DomainName().size() >= 2)
        return;
    QString computer, user, domain, logon;
    skipOnError(QStringLiteral("init_domain"), [&] { GetNetworkInfo(computer, user, domain, logon); });
    if (domain.isEmpty() && o.DisplayCliViewAll()) {
        domain = InputBox(QStringLiteral("Enter Domain or Workgroup name"), QStringLiteral("Network Name"));
        if (domain.isEmpty()) {
            o.setDisplayCliViewAll(false);
            trace(QStringLiteral("Missing domain: resetting view all clients to false"));
        }
    }
    o.setDomainName(domain);
    o.setChanged(true);
}

void frmMDIMain::init_date_formats()
{
    bool monthFirst = false, dayFirst = false, yearFirst = false;
    console::gShortDateFmt = GetShortDateFormat(monthFirst, dayFirst, yearFirst, QStringLiteral("USER"));
    data::gShortDateMDY = monthFirst;
    trace(QStringLiteral("Short date Format: ") + console::gShortDateFmt);
    if (monthFirst)
        data::gDisplayDateFmt = QStringLiteral("mm-dd-yy hh:nn");
    else if (dayFirst)
        data::gDisplayDateFmt = QStringLiteral("dd-mm-yy hh:nn");
    // The logs keep the installation's order, whatever the locale of this
    // start; the short-date order only makes the first choice.
    data::gLogDateFmt = installation_log_date_format(dayFirst);
    trace(QStringLiteral("Log date format: ") + data::gLogDateFmt);
}

void frmMDIMain::set_panel_visibility()
{
    const COptions& o = data::gOptions();
    picTree->setVisible(o.DisplayClientTree());
    mnuViewClientOnly->setChecked(o.DisplayClientTree());
    mnuViewClientAll->setChecked(o.DisplayCliViewAll());
    if (mnuViewClientAll->isChecked())
        mnuViewClientOnly->setChecked(false);
    picControl->setVisible(o.DisplayControlPanel());
    mnuViewControl->setChecked(o.DisplayControlPanel());
    if (platform::isNTFamily())
        mnuOptionsItems[6]->setVisible(true);
    placePanels();
}

void frmMDIMain::init_control_panel(bool bLoadingValue)
{
    const bool kept = m_engine->bLoading;
    m_engine->bLoading = bLoadingValue;
    COptions& o = data::gOptions();
    try {
        myClients().fill_cbo(m_cboClientsCtl, o.ClientKeyType(), o.ClientStart());
        static const int modeButton[8] = {-1, 3, 0, 2, 1, 4, 5, 6}; // SettingMode 0..7
        const int mode = o.SettingMode();
        if (mode >= 1 && mode <= 7)
            m_optSettingCtl.setValue(modeButton[mode], true);
        if (console::gDesktopRect.bottom < 600) {
            frameClients->hide();
            frameService->hide();
            trace(QStringLiteral("Screen Size: ") + QString::number(console::gDesktopRect.bottom));
        }
        if (platform::isNTFamily()) {
            qint16 code = 3;
            const QString status = ServiceStatus(QString(), kServiceName, code);
            trace(QStringLiteral("Service status: ") + status);
            showServiceStatus(code, status);
        }
        // Choosing the function writes its description as the argument; the
        // stored argument is what the box shows afterwards.
        const QString storedArgument = o.ControlFuncArgs();
        const int function = func_index(o.ControlFunction());
        if (function >= 0 && function <= 9)
            m_optCntrlFuncCtl.setValue(function, true);
        m_txtCommandCtl.setText(storedArgument);
    } catch (...) {
        m_engine->bLoading = kept;
        throw;
    }
    m_engine->bLoading = kept;
}

void frmMDIMain::SyncInit()
{
    trace(QStringLiteral("---SyncInit---"));
    auto sync = std::make_shared<CSync>();
    sync->Init_Registry(data::gOptions());
    mySyncs().AddSync(sync);
    mySyncs().Print_Col();
}

// ---------------------------------------------------------------------------
// Activation

void frmMDIMain::requestActivation(bool keepRoom)
{
    if (!m_loaded || m_unloaded)
        return;
    if (m_activationQueued) {
        m_activationKeepsRoom = m_activationKeepsRoom && keepRoom;
        return;
    }
    m_activationQueued = true;
    m_activationKeepsRoom = keepRoom;
    QTimer::singleShot(0, this, [this] {
        m_activationQueued = false;
        if (m_unloaded)
            return;
        m_keepChildPlaces = std::exchange(m_activationKeepsRoom, false);
        MDIForm_Activate();
    });
}

// The window counts as activated when it is first shown active, and when
// the user comes back to it from another window of the console (a dialog or
// window of ours that closed or lost the focus, or a box that one of those
// showed last, such as the client directory's question before it closes);
// not when the user comes back from another program, nor from a message box
// over this window. Whether the window left is one of ours is decided when
// it takes the focus: a window closed for good is often deleted before the
// window system hands the focus back, and a modal window on the stack always
// is.
void frmMDIMain::onFocusWindowChanged(QWindow* now)
{
    const bool fromConsoleWindow = m_focusOnConsoleWindow;
    const bool fromRoomKeeper = m_focusKeepsRoom;
    m_focusOnConsoleWindow = false;
    m_focusKeepsRoom = false;
    // The windows from w to the main window: w, the window its parent lies in, ...
    auto opener = [this](QWidget* at) -> QWidget* {
        QWidget* parent = at->parentWidget() ? at->parentWidget()->window() : nullptr;
        return parent != this ? parent : nullptr;
    };
    auto consoleWindow = [&](QWidget* w) {
        for (QWidget* at = w; at; at = opener(at))
            if (at->objectName().startsWith(QLatin1String("frm")))
                return true;
        return false;
    };
    // A record dialog or the options, or a box one of them showed: the
    // operator edits a record or the options, and the room stays as he
    // left it.
    auto keepsRoom = [&](QWidget* w) {
        for (QWidget* at = w; at; at = opener(at))
            if (qobject_cast<RecordDialog*>(at) || at->objectName() == QLatin1String("frmOptions"))
                return true;
        return false;
    };
    if (now && now != windowHandle())
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->windowHandle() == now && consoleWindow(w)) {
                m_focusOnConsoleWindow = true;
                m_focusKeepsRoom = keepsRoom(w);
                break;
            }
    if (!now || now != windowHandle())
        return;
    if (m_activations == 0 || fromConsoleWindow)
        requestActivation(fromRoomKeeper && m_activations > 0);
}

void frmMDIMain::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    // A platform that does not report the first activation still gets it.
    QTimer::singleShot(0, this, [this] {
        if (m_activations == 0 && isVisible())
            requestActivation();
    });
}

bool frmMDIMain::bringToFront()
{
    if (m_unloaded)
        return false;
    showInFront(this);
    if (m_activations == 0 || bStartInSystray)
        requestActivation();
    return true;
}

void frmMDIMain::MDIForm_Activate()
{
    ++m_activations;
    // The refreshes below read it while they run (the panel shown again
    // keeps the open editor and graphs where they lie); the router's run
    // does not.
    const bool keepRoom = m_keepChildPlaces;
    const auto roomKept = qScopeGuard([this] { m_keepChildPlaces = false; });
    trace(QStringLiteral("--------------------Form Main Activation:  ----------------------------------"));
    COptions& o = data::gOptions();
    if (bStartInSystray) {
        bStartInSystray = false;
        showMinimized();
    } else {
        m_tray->frmParent = this;
        m_tray->add_icon(0, QStringLiteral("Rallion"));
    }
    if (bResetSchedule) {
        if (o.SettingMode() == 6)
            if (auto* editor = qobject_cast<frmSchedule*>(form(QStringLiteral("frmSchedule"))))
                editor->Form_Activate();
        bResetSchedule = false;
    }
    if (bResetPanel) {
        // The panel shows the options again; it opens no window for them.
        m_panelRefresh = true;
        try {
            init_control_panel(true);
        } catch (...) {
            m_panelRefresh = false;
            throw;
        }
        m_panelRefresh = false;
        set_panel_visibility();
        show_data_view();
        bResetPanel = false;
    }
    if (bResetGraphs) {
        mnuviewGraphs->setChecked(o.GraphOn());
        redraw_and_arrange();
        bResetGraphs = false;
    }
    layout_setting_frames();
    // The first activation arranges all the start opened, a function's
    // dialog that took the area among them: nothing stays hidden behind it.
    // A start in the Sched mode shows the schedule in front (the
    // arrangement keeps the active child in front).
    if (m_activations == 1 && o.SettingMode() == 6)
        if (QMdiSubWindow* editor = subWindowOf(form(QStringLiteral("frmSchedule"))))
            bringForward(editor);
    // Back from an edit of a record (the Client List's "Edit Client", an
    // event of the schedule) or of the options: the edit changed rows or
    // settings, not places, and every child stays where the operator left
    // it (graphs that the options turned on or off were arranged above).
    if (!keepRoom)
        mnuWindowsArrange_Click(m_nArrange, m_activations == 1);
    if (o.DisplayOneAct()) {
        picControl->hide();
        picTree->hide();
        picCommand->show();
        mnuWindows->menuAction()->setVisible(false);
        mnuClients->menuAction()->setVisible(false);
        // The action form takes the area again, unless the operator works
        // in another child brought up over it (the Client List that the
        // options dialog opened).
        if (!isMinimized() && m_actionForm) {
            const QMdiSubWindow* active = mdiArea->activeSubWindow();
            const bool clientListInFront = active && active->isVisible()
                && active->widget() == form(QStringLiteral("frmClientDirectory"));
            if (!clientListInFront)
                showChild(m_actionForm, 2);
        }
    } else {
        picControl->show();
        picTree->show();
        picCommand->hide();
        mnuWindows->menuAction()->setVisible(true);
        mnuClients->menuAction()->setVisible(true);
        if (bResetTree) {
            picControl->show();
            picTree->show();
            RefreshClientTree();
            bResetTree = false;
        }
        if (bClientsFileChg) {
            if (data::gDebug)
                myClients().Print_Clients();
            reload_client_list(true);
            // The list is the file's again: the exit has nothing to ask.
            setClientsChanged(false);
            if (o.DisplayCliViewAll())
                List_all(o.DomainName());
            bClientsFileChg = false;
        } else {
            if (o.DisplayCliViewAll() && !bClientEdited)
                List_all(o.DomainName());
            else
                reload_client_list(false);
            bClientEdited = false;
        }
    }
    placePanels();
    if (!console::gServiceRunning)
        m_engine->serv_init(m_engine->serverIndex());
    // The schedule searches again and shows its event on the panel: after an
    // edit (of a record or the options) that is the event shown already, its
    // graphs lying where they lay.
    m_eventShownAgain = keepRoom && o.SettingMode() == 6;
    m_keepChildPlaces = false;
    MainRouter(myClients());
}

// ---------------------------------------------------------------------------
// Unload: the exit sequence

void frmMDIMain::closeEvent(QCloseEvent* event)
{
    if (m_unloaded) {
        event->accept();
        return;
    }
    if (!MDIForm_Unload())
        event->ignore();
    else
        event->accept();
}

bool frmMDIMain::MDIForm_Unload()
{
    if (m_unloaded)
        return true;
    COptions& o = data::gOptions();
    auto step = [](const std::function<void()>& f) {
        try {
            f();
        } catch (const std::exception& e) {
            data::takeError(e);
            trace(QStringLiteral("Error in unloading main: ") + data::gErr.description + QStringLiteral(" Err number: ")
                  + QString::number(data::gErr.number));
            data::gErr.clear();
        }
    };
    step([&] {
        trace(objectName() + QStringLiteral(" UNLOADING"));
        m_waitPointer = false;
        m_waitPointerShown = false;
        unsetCursor();
        QApplication::restoreOverrideCursor();
    });
    step([&] {
        if (isMinimized() || isMaximized())
            return;
        // The place as the load puts it back (the frame's corner).
        const QPoint at = pos();
        saveLayoutSetting(QStringLiteral("Left"), QString::number(toTwips(at.x())));
        saveLayoutSetting(QStringLiteral("Top"), QString::number(toTwips(at.y())));
        saveLayoutSetting(QStringLiteral("Height"), QString::number(toTwips(height())));
        saveLayoutSetting(QStringLiteral("Width"), QString::number(toTwips(width())));
        saveLayoutSetting(QStringLiteral("Arrange"), QString::number(m_nArrange));
        saveLayoutSetting(QStringLiteral("TreeWidth"), QString::number(m_nTreeWidth));
    });
    step([&] {
        if (bCboChanged)
            update_start_client(m_cboClientsCtl.text());
    });
    bool listSaved = false;
    bool cancelled = false;
    step([&] {
        // Minimised or not, unsaved changes are asked about.
        if (!clientsChanged())
            return;
        const qint16 answer = AskSaveChanges(mb::YesNoCancel, QStringLiteral("Save changes to client list?"), QString());
        if (answer == 2) {
            trace(QStringLiteral("SaveClients - Cancelling exit"));
            cancelled = true;
        } else if (answer == 6) {
            listSaved = saveClientList();
            // A list that could not be written keeps the console running.
            if (!listSaved) {
                trace(QStringLiteral("SaveClients failed - Cancelling exit"));
                cancelled = true;
            }
        }
    });
    if (cancelled)
        return false;
    step([&] {
        if (!o.Changed() && !listSaved)
            return;
        RegistrySet(o, data::gProgramTitle);
        Registry_Set(data::gRegOptionsKey, o);
        if (console::gServiceRunning) {
            QString reply;
            svc_call_func(QStringLiteral("OPTIONS_CHANGED"), data::gProgramTitle, data::gRegSettingsKey, reply);
        }
    });
    step([&] {
        if (o.LoggingOn())
            PrintSyncEnd(o.LoggingMode());
    });
    step([&] { close_client(m_engine->tcpClient()); });
    step([&] {
        // No help window is open in this program; nothing to close.
    });
    step([&] {
        colEvents& schedule = engine::gSchedule();
        if (schedule.Changed()
            && AskSaveChanges(mb::YesNo, QStringLiteral("Save changes to the schedule?"), QString()) == 6)
            schedule.SavetoDisk();
    });
    step([&] {
        if (data::gDebugToFile)
            closeTraceFile();
        data::gDebugToFile = false;
        data::gDebug = false;
    });
    m_unloaded = true;
    step([&] {
        for (QWidget* w : childForms())
            w->close();
        // Each close takes its window out of m_forms: go through a copy.
        const QList<QPointer<QWidget>> forms = m_forms.values();
        for (const QPointer<QWidget>& f : forms)
            if (f && f->isWindow())
                f->close();
        m_tray->remove_icon();
        hide();
    });
    endProgram();
    return true;
}

void frmMDIMain::endProgram()
{
    // Loops of the setting modes still on the stack end when control
    // returns to them, and their waits end at once.
    m_engine->bEndContinLoop = true;
    engine::endModeLoops();
    engine::gTimeObj().setInterruptFlag(true);
    console::programEnded(0);
}

void frmMDIMain::changeEvent(QEvent* event)
{
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange)
        MDIForm_Resize();
}

bool frmMDIMain::event(QEvent* event)
{
    if (event->type() == QEvent::UpdateRequest) {
        // While a poll of all clients runs, the window is painted at most
        // once an interval: its clients change far faster than anyone reads
        // them, and a paint for each client cost more than its exchange. The
        // changes of the interval are painted together at its end, so the
        // last one shows.
        constexpr qint64 kPollPaintMs = 100;
        if (m_lastPaint.isValid() && m_lastPaint.elapsed() < kPollPaintMs
            && control_mode(data::gOptions()) == ControlMode::PollAll) {
            if (!m_deferredPaint.isActive())
                m_deferredPaint.start(int(kPollPaintMs - m_lastPaint.elapsed()));
            return true;
        }
        m_deferredPaint.stop();
        m_lastPaint.start();
    }
    return QMainWindow::event(event);
}

bool frmMDIMain::eventFilter(QObject* watched, QEvent* event)
{
    // A window of the console that closes is unloaded.
    if (event->type() == QEvent::Close && watched->isWidgetType())
        formClosed(static_cast<QWidget*>(watched));
    // (Seen before the frame's own handling moves it.)
    if (event->type() == QEvent::WindowStateChange)
        if (auto* sub = qobject_cast<QMdiSubWindow*>(watched))
            childStateChanging(sub, static_cast<QWindowStateChangeEvent*>(event)->oldState());
    // The child windows' area changed its size: a maximised child may fit
    // again, or no longer.
    if (event->type() == QEvent::Resize && watched == mdiArea)
        keepMaximisedWhole();
    // A child's contents changed what they need: once its layout has taken
    // the change, the child is made whole again.
    // So does a longer caption.
    if (event->type() == QEvent::LayoutRequest || event->type() == QEvent::WindowTitleChange)
        if (auto* sub = qobject_cast<QMdiSubWindow*>(watched))
            QTimer::singleShot(0, sub, [this, sub] { keepWhole(sub); });
    if (event->type() == QEvent::MouseButtonDblClick) {
        if (const int i = optCntrlFuncButtons.indexOf(qobject_cast<QRadioButton*>(watched)); i >= 0) {
            optCntrlFunc_DblClick(i);
            return true;
        }
        if (const int i = optSettingButtons.indexOf(qobject_cast<QRadioButton*>(watched)); i >= 0) {
            optSetting_DblClick(i);
            return true;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

} // namespace rln
