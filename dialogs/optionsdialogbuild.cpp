// The options dialog's controls: the seven tab pages, the status bar and
// the buttons, with the captions, access keys and focus help texts.
#include "dialogs/optionsdialog.h"

#include "dialogs/servicetab.h"
#include "views/dropdowncombo.h"
#include "views/mainform.h"

#include <functional>

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStatusBar>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>

namespace rln {

namespace {

// Each push button built in this file comes from here: OK, Cancel, Help, Setup, the file rows'
// buttons and the client buttons. The rule below therefore holds for all of them, and the & in a
// caption marks its access key.
QPushButton* button(const QString& caption, QWidget* parent)
{
    auto* b = new QPushButton(caption, parent);
    // Enter never presses a button of this dialog: OK is not a default button.
    b->setAutoDefault(false);
    b->setDefault(false);
    return b;
}

// With a buddy, the label's access key (the & in its caption) moves the focus to that control.
// Without one, the label is only text.
QLabel* label(const QString& caption, QWidget* parent, QWidget* buddy = nullptr)
{
    auto* l = new QLabel(caption, parent);
    if (buddy)
        l->setBuddy(buddy);
    return l;
}

// A list the operator may type in; dropping its list down is an edit too.
QComboBox* editableCombo(QWidget* parent, std::function<void()> onDropDown = {})
{
    // onDropDown is stored on the DropDownCombo for its drop-down. The Setting tab's interval
    // lists and the Graph tab's points list pass a rule that raises the dialog's flags. The client
    // list passes none.
    auto* c = new DropDownCombo(parent);
    c->onDropDown = std::move(onDropDown);
    c->setEditable(true);
    // NoInsert keeps a typed text out of the list's items when Enter is pressed. The typed text
    // stays as the edit text, for OK's checks to read.
    c->setInsertPolicy(QComboBox::NoInsert);
    return c;
}

} // namespace

// Every focus help text goes to the dialog's status bar. That is why build creates pnlStatus
// before any tab builder calls this.
void frmOptions::focusHelp(QWidget* control, const QString& text) { setFocusHelp(control, pnlStatus, text); }

void frmOptions::build()
{
    // The status bar comes first: the tab builders call focusHelp, which hands pnlStatus to
    // setFocusHelp.
    pnlStatus = new QStatusBar(this);
    pnlStatus->setObjectName(QStringLiteral("pnlStatus"));
    pnlStatus->setSizeGripEnabled(false);
    // The tab widget must exist before the builders, because each page is created with tabOptions
    // as its parent.
    tabOptions = new QTabWidget(this);
    tabOptions->setObjectName(QStringLiteral("tabOptions"));
    // m_pages is indexed by the Tab enum, so serviceTab(), InitTab and the tab numbers passed to
    // tabOptions_Click all rely on these slots.
    m_pages[TabSetting] = buildSettingTab();
    m_pages[TabDisplay] = buildDisplayTab();
    m_pages[TabFunction] = buildFunctionTab();
    m_pages[TabLogging] = buildLoggingTab();
    m_pages[TabGraph] = buildGraphTab();
    m_pages[TabClients] = buildClientsTab();
    // The Service page is a plain widget holding the ServiceTab control; serviceTab() hands this
    // page out.
    m_pages[TabService] = new QWidget(tabOptions);
    auto* serviceLayout = new QVBoxLayout(m_pages[TabService]);
    auto* service = new ServiceTab(m_pages[TabService]);
    serviceLayout->addWidget(service);
    // The control panel's Service button follows what the tab does.
    connect(service, &ServiceTab::serviceState, this, [this](qint16 code, const QString& status) {
        if (myMain)
            myMain->showServiceStatus(code, status);
    });
    // Each of the service control's help texts is passed to fitStatusToText with the status bar,
    // since those texts are shown there too.
    for (const QString& help : service->helpTexts())
        fitStatusToText(pnlStatus, help);
    serviceLayout->addStretch();
    // The captions follow the enum's order: Setting is tab 0 and Service is tab 6.
    const QStringList captions{QStringLiteral("Setting"), QStringLiteral("Display"), QStringLiteral("Function"),
                               QStringLiteral("Logging"), QStringLiteral("Graph"),   QStringLiteral("Clients"),
                               QStringLiteral("Service")};
    // Adding the pages in slot order makes a tab's index equal its Tab value; for example, index 3
    // is TabLogging.
    for (int i = 0; i < 7; ++i)
        tabOptions->addTab(m_pages[i], captions[i]);
    // The focus goes to the tab bar, not to the tab widget around it.
    focusHelp(tabOptions->tabBar(), QStringLiteral("Choose a tab to view or change"));
    // This is connected after the pages are added, so the change to tab 0 that the first addTab
    // reports never reaches tabOptions_Click. Later changes made while bInLoad is set, such as
    // opening on InitTab, are skipped as well.
    connect(tabOptions, &QTabWidget::currentChanged, this, [this](int tab) {
        if (!bInLoad)
            tabOptions_Click(tab);
    });

    // The three buttons are children of the dialog itself, not of a page, so they stay visible on
    // every tab.
    cmdOK = button(QStringLiteral("OK"), this);
    cmdCancel = button(QStringLiteral("Cancel"), this);
    cmdHelp = button(QStringLiteral("&Help"), this);
    focusHelp(cmdOK, QStringLiteral("To exit options and save changes."));
    focusHelp(cmdCancel, QStringLiteral("To exit options without saving changes."));
    focusHelp(cmdHelp, QStringLiteral("For on-line help."));
    connect(cmdOK, &QPushButton::clicked, this, &frmOptions::cmdOK_Click);
    connect(cmdCancel, &QPushButton::clicked, this, &frmOptions::cmdCancel_Click);
    connect(cmdHelp, &QPushButton::clicked, this, &frmOptions::cmdHelp_Click);

    // The leading stretch pushes OK, Cancel and Help to the right edge.
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cmdOK);
    buttons->addWidget(cmdCancel);
    buttons->addWidget(cmdHelp);
    // Constructing the layout with this installs it as the dialog's layout: tabs on top, then the
    // button row, then the status bar at the bottom.
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(tabOptions);
    layout->addLayout(buttons);
    layout->addWidget(pnlStatus);
}

// optSetting has six slots, but only 0, 2, 3, 4 and 5 get buttons here; slot 1 keeps its null.
// Each button's group id equals its slot, so the group's checked id can index optSetting directly.
QWidget* frmOptions::buildSettingTab()
{
    auto* page = new QWidget(tabOptions);
    auto* grid = new QGridLayout(page);
    m_settingGroup = new QButtonGroup(page);
    grid->addWidget(label(QStringLiteral("Setting Mode"), page), 0, 0, 1, 4);
    // index is both the optSetting slot and the button's id in m_settingGroup.
    const struct {
        int index;
        const char* caption;
        const char* help;
    } modes[] = {
        {0, "&Manual", "Choose for setting on demand"},
        {2, "&Periodic     -", "Choose for timed interval settings"},
        {3, "&Once          -", "Choose for scheduling a single setting"},
        {4, "&Daily           -", "Choose for scheduling a setting once a day"},
        {5, "&Schedule", "follow  schedule"},
    };
    // Rows start at 1 under the heading: Manual sits on row 1, Periodic on 2, Once on 3, Daily on
    // 4 and Schedule on 5. The interval list (row 2), the once time (row 3) and the daily time
    // (row 4) thus line up beside their modes.
    int row = 1;
    for (const auto& m : modes) {
        auto* b = new QRadioButton(QString::fromLatin1(m.caption), page);
        optSetting[m.index] = b;
        m_settingGroup->addButton(b, m.index);
        focusHelp(b, QString::fromLatin1(m.help));
        b->installEventFilter(this); // the double-click reopens the time entry
        // The index is copied because the lambda runs after this function returns, when the local
        // modes table no longer exists.
        const int index = m.index;
        connect(b, &QRadioButton::clicked, this, [this, index] { optSetting_Click(index); });
        grid->addWidget(b, row++, 0);
    }
    // Dropping the periodic interval list down counts as an edit before anything is chosen.
    cboTimedSetting[0] = editableCombo(page, [this] { bChanged = true; });
    // The buddy lets Alt+E put the focus in the periodic interval list.
    grid->addWidget(label(QStringLiteral("Make settings &every:"), page, cboTimedSetting[0]), 2, 1);
    grid->addWidget(cboTimedSetting[0], 2, 2);
    // Both time labels start empty; loading the tab fills in the stored times.
    lblOnceTime = new QLabel(page);
    lblDailytime = new QLabel(page);
    for (QLabel* l : {lblOnceTime, lblDailytime})
        l->installEventFilter(this); // a click reopens the time entry
    grid->addWidget(label(QStringLiteral("Once at:"), page), 3, 1);
    grid->addWidget(lblOnceTime, 3, 2);
    grid->addWidget(label(QStringLiteral("Every day at:"), page), 4, 1);
    grid->addWidget(lblDailytime, 4, 2);

    // The warning rows follow Schedule's row 5: the check box and its interval list on row 6, the
    // email box and Setup on row 7.
    chkSyncWarning = new QCheckBox(QStringLiteral("&Warn when client time has not been checked every:"), page);
    cboTimedSetting[1] = editableCombo(page, [this] { bChanged = true; });
    chkSyncWarnEmail = new QCheckBox(QStringLiteral("Also Send Email Warning"), page);
    cmdSyncWarnEmail = button(QStringLiteral("Setup"), page);
    grid->addWidget(chkSyncWarning, 6, 0, 1, 2);
    grid->addWidget(cboTimedSetting[1], 6, 2);
    grid->addWidget(chkSyncWarnEmail, 7, 0, 1, 2);
    grid->addWidget(cmdSyncWarnEmail, 7, 2);
    focusHelp(cboTimedSetting[0], QStringLiteral("Select the time between time checks from  the pull-down menu"));
    focusHelp(cboTimedSetting[1], QStringLiteral("Select maximum time to allow without a time check"));
    focusHelp(chkSyncWarning,
                 QStringLiteral("Warn when unable to check clock on client (Event logging must be enabled)"));
    focusHelp(chkSyncWarnEmail, QStringLiteral("Check to send client time set warnings via email (Warn must be on)"));
    connect(chkSyncWarning, &QCheckBox::clicked, this, &frmOptions::chkSyncWarning_Click);
    connect(chkSyncWarnEmail, &QCheckBox::clicked, this, &frmOptions::chkSyncWarnEmail_Click);
    connect(cmdSyncWarnEmail, &QPushButton::clicked, this, &frmOptions::cmdSyncWarnEmail_Click);
    // cboTimedSetting[0] is the periodic interval and cboTimedSetting[1] the warning interval;
    // both get the same two connections.
    for (QComboBox* c : cboTimedSetting) {
        // Typing or choosing in a list is an edit that OK checks.
        connect(c, &QComboBox::editTextChanged, this, [this] { bChanged = true; });
        // activated also fires when the operator picks the item already shown, which leaves the
        // text unchanged and so raises no editTextChanged.
        connect(c, qOverload<int>(&QComboBox::activated), this, [this] { bChanged = true; });
    }

    // The protocol buttons are grouped in their own frame, so checking one does not clear the
    // setting mode buttons.
    auto* frame = new QGroupBox(QStringLiteral("Default Client Protocol"), page);
    auto* frameLayout = new QHBoxLayout(frame);
    auto* protocols = new QButtonGroup(frame);
    // Only slots 0 and 2 of optCliFormat get buttons, with group ids 0 (NIST) and 2 (SNTP); slot 1
    // stays null.
    for (int index : {0, 2}) {
        auto* b = new QRadioButton(index == 0 ? QStringLiteral("&NIST") : QStringLiteral("&SNTP"), frame);
        optCliFormat[index] = b;
        protocols->addButton(b, index);
        // The help text is built from the caption minus its &. For example, "&SNTP" gives "Select
        // when time clients use the SNTP format".
        focusHelp(b, QStringLiteral("Select when time clients use the ") + b->text().remove(QLatin1Char('&'))
                            + QStringLiteral(" format"));
        connect(b, &QRadioButton::clicked, this, [this, index] { optCliFormat_Click(index); });
        frameLayout->addWidget(b);
    }
    // The protocol picture starts empty in the same frame, right of the two buttons.
    imgCliProtocol = new QLabel(frame);
    frameLayout->addWidget(imgCliProtocol);
    grid->addWidget(frame, 8, 0, 1, 3);

    txtMinThreshold = new QLineEdit(page);
    grid->addWidget(label(QStringLiteral("&Minimum Time Change (msec):"), page, txtMinThreshold), 9, 0, 1, 2);
    grid->addWidget(txtMinThreshold, 9, 2);
    focusHelp(txtMinThreshold, QStringLiteral("Minimum time change threshold value (in milliseconds)"));
    // Text changes raise bChanged here. The event filter installed next sees each key press as
    // well.
    connect(txtMinThreshold, &QLineEdit::textChanged, this, [this] { bChanged = true; });
    // Any key pressed in the box counts, also one that changes no text.
    txtMinThreshold->installEventFilter(this);
    // The stretch on row 10 keeps all rows packed at the top of the page.
    grid->setRowStretch(10, 1);
    return page;
}

// Column 0 holds the display options, the two one-action choices and four single boxes (rows 1 to
// 8). Column 1 holds the four client tree boxes (rows 1 to 4).
QWidget* frmOptions::buildDisplayTab()
{
    auto* page = new QWidget(tabOptions);
    auto* grid = new QGridLayout(page);
    grid->addWidget(label(QStringLiteral("Display Options"), page), 0, 0);
    const char* displayCaptions[] = {"&Display Client Tree", "Display &Control Panel"};
    const char* displayHelp[] = {"Display client tree in main screen", "Display control panel on main screen"};
    for (int i = 0; i < 2; ++i) {
        // Slot 0 is the client tree and slot 1 the control panel; the slot goes to
        // chkDisplayOptions_Click.
        chkDisplayOptions[i] = new QCheckBox(QString::fromLatin1(displayCaptions[i]), page);
        focusHelp(chkDisplayOptions[i], QString::fromLatin1(displayHelp[i]));
        connect(chkDisplayOptions[i], &QCheckBox::clicked, this, [this, i] { chkDisplayOptions_Click(i); });
        grid->addWidget(chkDisplayOptions[i], 1 + i, 0);
    }
    // The one-action pair is its own exclusive group, with ids 0 and 1 matching optOneAct's slots.
    auto* oneAct = new QButtonGroup(page);
    const char* oneActCaptions[] = {"Display Client Tree", "Display Single Action"};
    for (int i = 0; i < 2; ++i) {
        optOneAct[i] = new QRadioButton(QString::fromLatin1(oneActCaptions[i]), page);
        oneAct->addButton(optOneAct[i], i);
        connect(optOneAct[i], &QRadioButton::clicked, this, [this, i] { optOneAct_Click(i); });
        grid->addWidget(optOneAct[i], 3 + i, 0);
    }
    // chkGraphData gets no caption here, only its help text.
    chkGraphData = new QCheckBox(page);
    chkLoadTipsAtStartup = new QCheckBox(QStringLiteral("&Show tips at startup"), page);
    chkAutoStartUp = new QCheckBox(QStringLiteral("Startup Automaticall&y"), page);
    // chkGraphOn sits on the Display tab but is wired to the Graph tab's handler chkGraphOn_Click.
    chkGraphOn = new QCheckBox(QStringLiteral("Show &Graphs"), page);
    focusHelp(chkGraphData, QStringLiteral("Display event and time sync data screen"));
    focusHelp(chkLoadTipsAtStartup, QStringLiteral("Check to show tips at program startup."));
    focusHelp(chkAutoStartUp, QStringLiteral("Check to start Veltrim automatically on computer startup."));
    focusHelp(chkGraphOn, QStringLiteral("Display graphs on main screen"));
    connect(chkGraphData, &QCheckBox::clicked, this, &frmOptions::chkGraphData_Click);
    connect(chkLoadTipsAtStartup, &QCheckBox::clicked, this, &frmOptions::chkLoadTipsAtStartup_Click);
    connect(chkAutoStartUp, &QCheckBox::clicked, this, &frmOptions::chkAutoStartUp_Click);
    connect(chkGraphOn, &QCheckBox::clicked, this, &frmOptions::chkGraphOn_Click);
    grid->addWidget(chkGraphData, 5, 0);
    grid->addWidget(chkGraphOn, 6, 0);
    grid->addWidget(chkLoadTipsAtStartup, 7, 0);
    grid->addWidget(chkAutoStartUp, 8, 0);

    grid->addWidget(label(QStringLiteral("Client Tree"), page), 0, 1);
    const char* cliCaptions[] = {"Validate Clients", "Save Active Clients", "Delete Inactive Clients",
                                 "Show all computers"};
    const char* cliHelp[] = {"Check staus of all computers on client tree",
                             "Keep computers with Service Module installed in client tree",
                             "Delete unresponsive computers from client tree", "Show all computers currently on network"};
    for (int i = 0; i < 4; ++i) {
        chkDispCli[i] = new QCheckBox(QString::fromLatin1(cliCaptions[i]), page);
        // The client tree boxes start disabled; this file never enables them.
        chkDispCli[i]->setEnabled(false);
        focusHelp(chkDispCli[i], QString::fromLatin1(cliHelp[i]));
        connect(chkDispCli[i], &QCheckBox::clicked, this, [this, i] { chkDispCli_Click(i); });
        grid->addWidget(chkDispCli[i], 1 + i, 1);
    }
    grid->setRowStretch(9, 1);
    return page;
}

// The nine function buttons share one exclusive group whose ids equal their optCntrlFunc slots (0
// Heartbeat to 8 WOL).
QWidget* frmOptions::buildFunctionTab()
{
    auto* page = new QWidget(tabOptions);
    auto* outer = new QVBoxLayout(page);
    auto* frame = new QGroupBox(QStringLiteral("Command"), page);
    frame->setObjectName(QStringLiteral("frameCommand"));
    auto* grid = new QGridLayout(frame);
    auto* functions = new QButtonGroup(frame);
    const char* captions[] = {"&Heartbeat", "Time&check", "Time&set", "&Forced timeset", "&Command",
                              "&X-10",      "&None",      "&Ping",    "&WOL"};
    for (int i = 0; i < 9; ++i) {
        optCntrlFunc[i] = new QRadioButton(QString::fromLatin1(captions[i]), frame);
        functions->addButton(optCntrlFunc[i], i);
        connect(optCntrlFunc[i], &QRadioButton::clicked, this, [this, i] { optCntrlFunc_Click(i); });
        // The slot picks the cell: row i % 5, column i / 5. For example, i = 7 (Ping) goes to row
        // 2, column 1, so column 0 holds Heartbeat to Command and column 1 holds X-10 to WOL.
        grid->addWidget(optCntrlFunc[i], i % 5, i / 5);
    }
    imgFunc = new QLabel(frame);
    grid->addWidget(imgFunc, 0, 2);
    // The client list is editable but passes no drop-down rule, so dropping it down marks nothing.
    cboClients = editableCombo(frame);
    txtCommand = new QLineEdit(frame);
    grid->addWidget(label(QStringLiteral("C&lient:"), frame, cboClients), 5, 0);
    grid->addWidget(cboClients, 5, 1, 1, 2);
    grid->addWidget(label(QStringLiteral("C&ommand:"), frame, txtCommand), 6, 0);
    grid->addWidget(txtCommand, 6, 1, 1, 2);
    focusHelp(cboClients, QStringLiteral("Choose the client to contact or <all> "));
    // An argument typed here goes with the function at OK.
    connect(txtCommand, &QLineEdit::textEdited, this, [this] { m_Options.setChanged(true); });
    connect(cboClients, &QComboBox::editTextChanged, this, [this] { bChanged = true; });
    outer->addWidget(frame);
    outer->addStretch();
    return page;
}

// The row is created without a parent and gets one when the grid takes it. index 0 is the sync
// log, 1 the action log and 2 the client list file. withClear may only be true for 0 or 1, since
// cmdLogFileClear has two slots.
QWidget* frmOptions::fileRow(int index, bool withClear)
{
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    // With zero margins, the row's box lines up with the other controls in the grid.
    layout->setContentsMargins(0, 0, 0, 0);
    txtLogFileName[index] = new QLineEdit(row);
    cmdLogFileBrowse[index] = button(QStringLiteral("&Browse"), row);
    cmdViewSyncLog[index] = button(QStringLiteral("&View"), row);
    // Stretch factor 1 gives the file name box all the spare width; the buttons keep their natural
    // size.
    layout->addWidget(txtLogFileName[index], 1);
    layout->addWidget(cmdLogFileBrowse[index]);
    layout->addWidget(cmdViewSyncLog[index]);
    // boxHelp is indexed by index, so index must be 0 to 2.
    const char* boxHelp[] = {"Enter the complete file name of the sync log file.",
                             "Enter the complete file name of the action log file.",
                             "Enter the complete file name of the client list file."};
    focusHelp(txtLogFileName[index], QString::fromLatin1(boxHelp[index]));
    focusHelp(cmdLogFileBrowse[index], QStringLiteral("Choose an existing log file in the file system."));
    focusHelp(cmdViewSyncLog[index], QStringLiteral("View the clock setting log in the desktop's viewer"));
    // textChanged fires on every change to the box, including one made by setText.
    connect(txtLogFileName[index], &QLineEdit::textChanged, this, [this] {
        m_Options.setChanged(true);
        bChanged = true;
        bGraphChg = true; // the history graph reads the synchronisation log
    });
    connect(cmdLogFileBrowse[index], &QPushButton::clicked, this, [this, index] { cmdLogFileBrowse_Click(index); });
    connect(cmdViewSyncLog[index], &QPushButton::clicked, this, [this, index] { cmdViewSyncLog_Click(index); });
    // The Clear button joins the row last, after View, and gets the same index.
    if (withClear) {
        cmdLogFileClear[index] = button(QStringLiteral("&Clear"), row);
        layout->addWidget(cmdLogFileClear[index]);
        focusHelp(cmdLogFileClear[index], QStringLiteral("Clear the contents of the log file."));
        connect(cmdLogFileClear[index], &QPushButton::clicked, this, [this, index] { cmdLogFileClear_Click(index); });
    }
    return row;
}

QWidget* frmOptions::buildLoggingTab()
{
    auto* page = new QWidget(tabOptions);
    auto* grid = new QGridLayout(page);
    grid->addWidget(label(QStringLiteral("Logging"), page), 0, 0);
    auto* logging = new QButtonGroup(page);
    optLogging[0] = new QRadioButton(QStringLiteral("O&ff"), page);
    optLogging[1] = new QRadioButton(QStringLiteral("To f&ile"), page);
    // Checking Off here, before the buttons are grouped or connected, runs no handler.
    optLogging[0]->setChecked(true); // as designed: loading "off" runs no click rule
    auto* modeRow = new QHBoxLayout;
    // The label's buddy is the Off button, so its access key moves the focus to the mode choice.
    modeRow->addWidget(label(QStringLiteral("Time &setting attempts:"), page, optLogging[0]));
    for (int i = 0; i < 2; ++i) {
        logging->addButton(optLogging[i], i);
        focusHelp(optLogging[i], QStringLiteral("Choose 'off' to turn off logging, 'on' to write log to file"));
        connect(optLogging[i], &QRadioButton::clicked, this, [this, i] { optLogging_Click(i); });
        modeRow->addWidget(optLogging[i]);
    }
    modeRow->addStretch();
    grid->addLayout(modeRow, 1, 0, 1, 3);
    // The sync log row sits directly under the mode choice with no label of its own.
    grid->addWidget(fileRow(0, true), 2, 0, 1, 3);
    // The action row is built before its label because the label's buddy, txtLogFileName[1], is
    // created by fileRow.
    QWidget* actionRow = fileRow(1, true);
    grid->addWidget(label(QStringLiteral("&Action log file:"), page, txtLogFileName[1]), 3, 0, 1, 3);
    grid->addWidget(actionRow, 4, 0, 1, 3);

    grid->addWidget(label(QStringLiteral("Log these Events:"), page), 5, 0);
    // Slots 0 to 2 go down column 0 (rows 6 to 8), and slot 3 sits in column 1 with the seconds
    // box below it. Slots 4 and 5 share row 9.
    const char* captions[] = {"Start time check", "Time check result", "Connection to client fails",
                              "Time difference when it exceeds", "Log to system log", "Syslog"};
    const char* help[] = {"Log when time check starts",
                          "Log results whenever time check or set  is made",
                          "Log whenever client can't be contacted",
                          "Log when time change is more than time specified",
                          "Check to write events to this computer's system log (syslog)",
                          "Check to send events a remote syslog server"};
    for (int i = 0; i < 6; ++i) {
        chkLog[i] = new QCheckBox(QString::fromLatin1(captions[i]), page);
        focusHelp(chkLog[i], QString::fromLatin1(help[i]));
        connect(chkLog[i], &QCheckBox::clicked, this, [this, i] { chkLog_Click(i); });
    }
    grid->addWidget(chkLog[0], 6, 0);
    grid->addWidget(chkLog[1], 7, 0);
    grid->addWidget(chkLog[2], 8, 0);
    grid->addWidget(label(QStringLiteral("Problem Cases"), page), 5, 1);
    grid->addWidget(chkLog[3], 6, 1);
    txtlogMaxSec = new QLineEdit(page);
    // The seconds box is capped at 80 pixels so the "seconds" label stays beside it.
    txtlogMaxSec->setMaximumWidth(80);
    auto* secondsRow = new QHBoxLayout;
    secondsRow->addWidget(txtlogMaxSec);
    secondsRow->addWidget(label(QStringLiteral("seconds"), page));
    secondsRow->addStretch();
    grid->addLayout(secondsRow, 7, 1);
    grid->addWidget(chkLog[4], 9, 0);
    grid->addWidget(chkLog[5], 9, 1);
    focusHelp(txtlogMaxSec, QStringLiteral("Max number of seconds clock can change without logging"));
    // Editing the seconds marks both the copy and the dialog as changed.
    connect(txtlogMaxSec, &QLineEdit::textChanged, this, [this] {
        m_Options.setChanged(true);
        bChanged = true;
    });
    grid->setRowStretch(10, 1);
    return page;
}

// The Graph tab is the auto-select box on top and then four group boxes in a two-by-two grid, each
// holding its client value boxes.
QWidget* frmOptions::buildGraphTab()
{
    auto* page = new QWidget(tabOptions);
    auto* grid = new QGridLayout(page);
    chkGraphAutoSelect = new QCheckBox(QStringLiteral("Choose Graphs &Automatically"), page);
    // lblShowGraphs is created hidden and empty beside the auto-select box.
    lblShowGraphs = new QLabel(page);
    lblShowGraphs->hide();
    grid->addWidget(chkGraphAutoSelect, 0, 0);
    grid->addWidget(lblShowGraphs, 0, 1);
    focusHelp(chkGraphAutoSelect, QStringLiteral("Choose graphs based on command"));
    connect(chkGraphAutoSelect, &QCheckBox::clicked, this, &frmOptions::chkGraphAutoSelect_Click);

    // The four groups of client values, each under its tree icon.
    const struct {
        const char* heading;
        const char* icon;
    } groups[] = {{"TIME CHECK", "TimeDiff"}, {"TIME SETTING", "SetTime"}, {"CLIENT CONTACT", "Contacts"}, {"STATUS", "Status"}};
    // The group layouts are kept here so the value table below can add each box to its group.
    QVBoxLayout* groupLayouts[4];
    for (int g = 0; g < 4; ++g) {
        m_graphGroups[g] = new QGroupBox(QString::fromLatin1(groups[g].heading), page);
        groupLayouts[g] = new QVBoxLayout(m_graphGroups[g]);
        auto* picture = new QLabel(m_graphGroups[g]);
        picture->setPixmap(treeImage(QString::fromLatin1(groups[g].icon)).pixmap(16, 16));
        groupLayouts[g]->addWidget(picture);
        // Group g goes to row 1 + g / 2, column g % 2. For example, g = 3 (STATUS) lands on row 2,
        // column 1.
        grid->addWidget(m_graphGroups[g], 1 + g / 2, g % 2);
    }
    // A row's position in this table is its chkGraphClient slot, and group picks its box. Boxes
    // appear in slot order under the group's picture: group 0 shows slot 0 (Clock Difference) and
    // then slot 10 (Last Checked).
    const struct {
        int group;
        const char* caption;
        const char* help;
    } values[] = {
        {0, "Clock Difference", "Time (in seconds) client clock deviates from Synclane host"},
        {2, "Response Speed", "Round trip response time (in milliseconds) to client and back"},
        {2, "Reply Count", "Number of times clients have been contacted during this session"},
        {2, "Last Contact Date", "Bar chart showing  last client contact since session began"},
        {3, "Status Type", "Bar graph displaying active or inactive status by client"},
        {3, "Status Change Date", "Bar graph displaying date of last change in status"},
        {3, "Client Type", ""},
        {1, "Setting Diff", "Amount of time (in seconds) client clock was off from  host at last time setting"},
        {1, "Last Set", "Bar chart showing the date the clock was last set"},
        {1, "Accuracy", "Accuracy of clients ( seconds/day) of time loss or gain from host"},
        {0, "Last Checked", "Bar chart showing the last time the client's clock was checked"},
    };
    for (int i = 0; i < 11; ++i) {
        QWidget* parent = m_graphGroups[values[i].group];
        chkGraphClient[i] = new QCheckBox(QString::fromLatin1(values[i].caption), parent);
        // An empty help text (slot 6) gets no focus help.
        if (*values[i].help)
            focusHelp(chkGraphClient[i], QString::fromLatin1(values[i].help));
        connect(chkGraphClient[i], &QCheckBox::clicked, this, [this, i] { chkGraphClient_Click(i); });
        groupLayouts[values[i].group]->addWidget(chkGraphClient[i]);
    }
    chkGraphClient[6]->hide(); // the client type is never offered

    // Drift joins group 0 after its two value boxes. The three settings boxes and the points list
    // join group 1 after Setting Diff, Last Set and Accuracy.
    chkGraphDrift = new QCheckBox(QStringLiteral("Cloc&k Drift"), m_graphGroups[0]);
    groupLayouts[0]->addWidget(chkGraphDrift);
    chkGraphDiff = new QCheckBox(QStringLiteral("C&urrent Settings"), m_graphGroups[1]);
    chkGraphHist = new QCheckBox(QStringLiteral("Pre&vious Settings"), m_graphGroups[1]);
    chkGraphHistIgnore0 = new QCheckBox(QStringLiteral("Ignore &Zero Differences"), m_graphGroups[1]);
    // Dropping the points list down, typing in it or choosing from it all raise both bChanged and
    // bGraphChg.
    cboGraphDataPoints = editableCombo(m_graphGroups[1], [this] {
        bChanged = true;
        bGraphChg = true;
    });
    lblGphDataPts = label(QStringLiteral("Data points on &charts:"), m_graphGroups[1], cboGraphDataPoints);
    for (QWidget* w : std::initializer_list<QWidget*>{chkGraphDiff, chkGraphHist, chkGraphHistIgnore0, lblGphDataPts,
                                                      cboGraphDataPoints})
        groupLayouts[1]->addWidget(w);
    // The two previous-settings boxes start disabled; the handlers or loading decide when they
    // become usable.
    chkGraphHist->setEnabled(false);
    chkGraphHistIgnore0->setEnabled(false);
    focusHelp(chkGraphDiff, QStringLiteral("Check to show the time difference between readings graph."));
    focusHelp(chkGraphDrift, QStringLiteral("Check to show the clock drift (accuracy) graph."));
    focusHelp(chkGraphHist, QStringLiteral("Check to show graph of previous settings from log file."));
    focusHelp(chkGraphHistIgnore0, QStringLiteral("Check to only show non zero settings in previous settings graph."));
    focusHelp(cboGraphDataPoints, QStringLiteral("Choose max number of readings shown in graphs from pull-down."));
    connect(chkGraphDiff, &QCheckBox::clicked, this, &frmOptions::chkGraphDiff_Click);
    connect(chkGraphDrift, &QCheckBox::clicked, this, &frmOptions::chkGraphDrift_Click);
    connect(chkGraphHist, &QCheckBox::clicked, this, &frmOptions::chkGraphHist_Click);
    connect(chkGraphHistIgnore0, &QCheckBox::clicked, this, &frmOptions::chkGraphHistIgnore0_Click);
    auto pointsEdited = [this] {
        bChanged = true;
        bGraphChg = true;
    };
    connect(cboGraphDataPoints, &QComboBox::editTextChanged, this, pointsEdited);
    connect(cboGraphDataPoints, qOverload<int>(&QComboBox::activated), this, pointsEdited);
    grid->setRowStretch(3, 1);
    return page;
}

// The key choice uses ids 0 (IP address) and 1 (computer name), matching optKeyType's slots.
QWidget* frmOptions::buildClientsTab()
{
    auto* page = new QWidget(tabOptions);
    auto* grid = new QGridLayout(page);
    m_keyGroup = new QButtonGroup(page);
    grid->addWidget(label(QStringLiteral("List Clients by:"), page), 0, 0);
    const char* keyCaptions[] = {"IP &address", "Computer &name"};
    for (int i = 0; i < 2; ++i) {
        optKeyType[i] = new QRadioButton(QString::fromLatin1(keyCaptions[i]), page);
        m_keyGroup->addButton(optKeyType[i], i);
        connect(optKeyType[i], &QRadioButton::clicked, this, [this, i] { optKeyType_Click(i); });
        grid->addWidget(optKeyType[i], 0, 1 + i);
    }
    grid->addWidget(label(QStringLiteral("Client file list:"), page), 1, 0);
    // The client list file is fileRow slot 2, built without a Clear button. It spans three columns
    // beside its label.
    grid->addWidget(fileRow(2, false), 1, 1, 1, 3);

    txtTCPPort = new QLineEdit(page);
    grid->addWidget(label(QStringLiteral("Client Communication &Port:"), page, txtTCPPort), 2, 0);
    grid->addWidget(txtTCPPort, 2, 1);
    txtDomain = new QLineEdit(page);
    lblDomain = label(QStringLiteral("Network &Domain:"), page, txtDomain);
    grid->addWidget(lblDomain, 3, 0);
    grid->addWidget(txtDomain, 3, 1);
    focusHelp(txtDomain, QStringLiteral("Enter the network domain or workgroup name"));
    focusHelp(txtTCPPort, QStringLiteral("Enter the TCP port number used to communicate with clients."));
    // The port and domain boxes share one rule: any text change marks the copy and the dialog as
    // changed.
    for (QLineEdit* e : {txtDomain, txtTCPPort})
        connect(e, &QLineEdit::textChanged, this, [this] {
            m_Options.setChanged(true);
            bChanged = true;
        });

    grid->addWidget(label(QStringLiteral("IP addressing mode:"), page), 4, 0);
    m_ipGroup = new QButtonGroup(page);
    const char* ipCaptions[] = {"Static", "Dynamic"};
    for (int i = 0; i < 2; ++i) {
        optIPtype[i] = new QRadioButton(QString::fromLatin1(ipCaptions[i]), page);
        m_ipGroup->addButton(optIPtype[i], i);
        // The Static/Dynamic pair has no handler of its own: a click only marks changes, and the
        // choice is read from m_ipGroup (ids 0 Static, 1 Dynamic).
        connect(optIPtype[i], &QRadioButton::clicked, this, [this] {
            m_Options.setChanged(true);
            bChanged = true;
        });
        grid->addWidget(optIPtype[i], 4, 1 + i);
    }

    auto* frame = new QGroupBox(QStringLiteral("Clients"), page);
    frame->setObjectName(QStringLiteral("frameTree"));
    auto* buttons = new QHBoxLayout(frame);
    cmdClientList = button(QStringLiteral("&Edit Clients"), frame);
    cmdAddClient = button(QStringLiteral("&Add Client"), frame);
    cmdRemoveClient = button(QStringLiteral("&Remove Client"), frame);
    // The three client buttons sit side by side in the frame, in the order they are created.
    for (QPushButton* b : {cmdClientList, cmdAddClient, cmdRemoveClient})
        buttons->addWidget(b);
    connect(cmdClientList, &QPushButton::clicked, this, &frmOptions::cmdClientList_Click);
    connect(cmdAddClient, &QPushButton::clicked, this, &frmOptions::cmdAddClient_Click);
    connect(cmdRemoveClient, &QPushButton::clicked, this, &frmOptions::cmdRemoveClient_Click);
    grid->addWidget(frame, 5, 0, 1, 4);
    // The stretch on row 6 keeps the frame and the rows above it at the top of the page.
    grid->setRowStretch(6, 1);
    return page;
}

} // namespace rln
