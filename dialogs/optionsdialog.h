#pragma once
// The options dialog frmOptions: seven tabs over a working copy of the
// program's options. Every handler writes into the copy and raises the
// dialog's flags; OK checks the entries (ValidateOptions), takes what the
// dialog changed into the program's options, saves them, raises the main
// window's refresh flags and tells a running service. Cancel forgets it all.
//
// The members are split by subject over several files:
//   optionsdialog.cpp          opening, activation, tab change, help, OK, Cancel, closing
//   optionsdialogbuild.cpp     the tabs' controls and their focus help texts
//   optionsdialogtabs.cpp      the handlers of the Setting, Display, Function, Graph and Clients tabs
//   optionsdialoglogging.cpp   the Logging tab and the file boxes (Browse, View, Clear)
//   optionsdialogvalidate.cpp  ValidateOptions, CheckLogFile and the interval texts
#include "data/options.h"
#include "views/formtools.h"

#include <QDialog>
#include <QList>
#include <QPointer>
#include <functional>
#include <memory>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QStatusBar;
class QTabWidget;

namespace rln {

class FileOpenDialog;
class MainForm;
class colClients;
class frmRelaySetup;

// Opens a file with the desktop's handler for its type (a log: the text
// editor). The path goes over as a file URL, never inside a command line.
// Tests put a recording opener in place; nullptr puts the desktop's back.
using DesktopFileOpener = std::function<bool(const QString& path)>;
void setDesktopFileOpener(DesktopFileOpener opener);
bool open_with_desktop(const QString& path);

class frmOptions : public QDialog {
    Q_OBJECT
public:
    explicit frmOptions(QWidget* parent = nullptr);
    ~frmOptions() override;
    // The first showing puts the window at its stored place before the
    // window system has it (Form_Load runs once it is shown).
    void setVisible(bool visible) override;

    enum Tab { TabSetting = 0, TabDisplay, TabFunction, TabLogging, TabGraph, TabClients, TabService };
    static constexpr qint32 kHelpBase = 110;

    // ---- set by the opener before the dialog is shown ----
    colClients* myCli = nullptr;   // the main window's client list (an empty one when unset)
    MainForm* myMain = nullptr;    // the main window: refresh flags, client members, modal runs
    // The tab shown first (0 Setting ... 6 Service); set back to 0 once used.
    qint16 InitTab = 0;

    // ---- frame (optionsdialog.cpp) ----
    // Fills every tab from a fresh copy of the program's options; the first
    // show does it.
    void Form_Load();
    // Selects the setting-mode button of the copy's mode and shows its times.
    void Form_Activate();
    void tabOptions_Click(int tab);
    void cmdOK_Click();
    void cmdCancel_Click();
    void cmdHelp_Click();
    qint32 HelpContextID = kHelpBase + 1;
    // The working copy the tabs edit (the sub-dialogs get it as their options).
    COptions& workingCopy() { return m_Options; }
    bool isLoading() const { return bInLoad; }
    // The Service tab's page; the service control puts its controls there.
    QWidget* serviceTab() const { return m_pages[TabService]; }

    // ---- validation (optionsdialogvalidate.cpp) ----
    bool ValidateOptions();
    bool CheckLogFile(int index, int tab);
    // An interval text and its seconds (" 1 hour" 3600); anything else 0 and "".
    static qint32 TmeStrgtoSec(const QString& text);
    static QString SectoTmeStrg(qint32 seconds);
    // The texts of the periodic and the warning interval lists.
    static const QStringList& periodicIntervals();
    static const QStringList& warningIntervals();

    // ---- Setting tab ----
    void optSetting_Click(int index);
    void optSetting_DblClick(int index);
    void chkSyncWarning_Click();
    void chkSyncWarnEmail_Click();
    void cmdSyncWarnEmail_Click();
    void optCliFormat_Click(int index);
    QRadioButton* optSetting[6] = {};          // 0 Manual, 2 Periodic, 3 Once, 4 Daily, 5 Schedule
    QComboBox* cboTimedSetting[2] = {};         // 0 periodic interval, 1 warning interval
    QLabel* lblOnceTime = nullptr;
    QLabel* lblDailytime = nullptr;
    QCheckBox* chkSyncWarning = nullptr;
    QCheckBox* chkSyncWarnEmail = nullptr;
    QPushButton* cmdSyncWarnEmail = nullptr;
    QRadioButton* optCliFormat[3] = {};         // 0 NIST, 2 SNTP
    QLabel* imgCliProtocol = nullptr;
    QLineEdit* txtMinThreshold = nullptr;

    // ---- Display tab ----
    void chkDisplayOptions_Click(int index);
    void optOneAct_Click(int index);
    void chkGraphData_Click();
    void chkLoadTipsAtStartup_Click();
    void chkAutoStartUp_Click();
    void chkDispCli_Click(int index);
    QCheckBox* chkDisplayOptions[2] = {};
    QRadioButton* optOneAct[2] = {};
    QCheckBox* chkGraphData = nullptr;
    QCheckBox* chkLoadTipsAtStartup = nullptr;
    QCheckBox* chkAutoStartUp = nullptr;
    QCheckBox* chkDispCli[4] = {};
    QCheckBox* chkGraphOn = nullptr;            // "Show &Graphs", ruled with the Graph tab

    // ---- Function tab ----
    void optCntrlFunc_Click(int index);
    QRadioButton* optCntrlFunc[9] = {};
    QComboBox* cboClients = nullptr;
    QLineEdit* txtCommand = nullptr;
    QLabel* imgFunc = nullptr;

    // ---- Logging tab and the file boxes (optionsdialoglogging.cpp) ----
    void optLogging_Click(int index);
    void chkLog_Click(int index);
    void cmdLogFileBrowse_Click(int index);
    void cmdViewSyncLog_Click(int index);
    void cmdLogFileClear_Click(int index);
    QRadioButton* optLogging[2] = {};
    QLineEdit* txtLogFileName[3] = {};          // 0 sync log, 1 action log, 2 client list file
    QPushButton* cmdLogFileBrowse[3] = {};
    QPushButton* cmdViewSyncLog[3] = {};
    QPushButton* cmdLogFileClear[2] = {};
    QCheckBox* chkLog[6] = {};
    QLineEdit* txtlogMaxSec = nullptr;

    // ---- Graph tab ----
    void chkGraphOn_Click();
    void chkGraphAutoSelect_Click();
    void chkGraphDiff_Click();
    void chkGraphDrift_Click();
    void chkGraphHist_Click();
    void chkGraphHistIgnore0_Click();
    void chkGraphClient_Click(int index);
    void enable_graph_controls(bool enable);
    QCheckBox* chkGraphAutoSelect = nullptr;
    QCheckBox* chkGraphDiff = nullptr;
    QCheckBox* chkGraphDrift = nullptr;
    QCheckBox* chkGraphHist = nullptr;
    QCheckBox* chkGraphHistIgnore0 = nullptr;
    QComboBox* cboGraphDataPoints = nullptr;
    QLabel* lblGphDataPts = nullptr;
    QLabel* lblShowGraphs = nullptr;
    QCheckBox* chkGraphClient[11] = {};

    // ---- Clients tab ----
    void optKeyType_Click(int index);
    void keyTypeChosen(int index, bool mayGoBack);
    bool audit_clients_key(int index);
    bool audit_events_key(int index);
    void cmdAddClient_Click();
    void cmdRemoveClient_Click();
    void cmdClientList_Click();
    QRadioButton* optKeyType[2] = {};           // 0 IP address, 1 computer name
    QLineEdit* txtTCPPort = nullptr;
    QLabel* lblDomain = nullptr;
    QLineEdit* txtDomain = nullptr;
    QRadioButton* optIPtype[2] = {};            // 0 Static, 1 Dynamic
    QPushButton* cmdClientList = nullptr;
    QPushButton* cmdAddClient = nullptr;
    QPushButton* cmdRemoveClient = nullptr;

    // ---- frame controls ----
    QTabWidget* tabOptions = nullptr;
    QStatusBar* pnlStatus = nullptr;
    QPushButton* cmdOK = nullptr;
    QPushButton* cmdCancel = nullptr;
    QPushButton* cmdHelp = nullptr;

signals:
    // The Service tab came to the front (opening on it, or a tab change).
    void serviceTabShown();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    // optionsdialogbuild.cpp
    void build();
    QWidget* buildSettingTab();
    QWidget* buildDisplayTab();
    QWidget* buildFunctionTab();
    QWidget* buildLoggingTab();
    QWidget* buildGraphTab();
    QWidget* buildClientsTab();
    void focusHelp(QWidget* control, const QString& text);
    QWidget* fileRow(int index, bool withClear);

    // Loading each tab (the tab files).
    void load_setting_tab();
    void load_ip_type();
    void load_graph_tab();
    void load_logging_tab();
    void load_function_tab();
    void load_display_tab();
    void load_clients_tab();

    // Sets a box as the program does: its click rule runs when the value changes.
    void setBox(QCheckBox* box, bool checked, const std::function<void()>& clickRule);
    void selectButton(QRadioButton* button, const std::function<void()>& clickRule);
    void enterTime(qint16 mode);
    // The mail and syslog settings window on the working copy ("EMAIL" or
    // "SYSLOG"), not modal; it lets go of the copy when this dialog closes.
    void openMailSettings(const QString& mode);
    void releaseMailSettings();
    void set_function_text(int index);
    // The command editor on the argument box, modal.
    void open_command_editor();
    void fail(int tab, QWidget* focus);
    int runModal(QDialog& dialog);
    colClients& clients();
    // What OK does once the entries passed: the copy's changes into the
    // program's options, the stores, the main window, the service.
    void applyChanges();
    void saveLayout();
    // The stored place and size, read once for the opening.
    void restoreLayout();

    COptions m_Options;              // the working copy
    COptions m_Original;             // the program's options as the dialog opened
    std::unique_ptr<colClients> m_ownClients;
    bool m_loaded = false;
    bool m_placed = false;

    // The state of one opening: every opening starts with all of them false.
    bool bChanged = false;
    bool bGraphChg = false;
    bool bKeyChg = false;
    bool bSaveClients = false;
    bool bOneActChg = false;
    bool bInLoad = false;

    QWidget* m_pages[7] = {};
    QButtonGroup* m_settingGroup = nullptr;
    QButtonGroup* m_keyGroup = nullptr;
    QButtonGroup* m_ipGroup = nullptr;
    QGroupBox* m_graphGroups[4] = {};

    // The argument box as the argument editors write into it.
    std::unique_ptr<LineEditText> m_commandText;
    QPointer<frmRelaySetup> m_relaySetup;
    bool m_mailOpened = false;
};

} // namespace rln
