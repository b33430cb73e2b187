#pragma once
// The one-action dialogs: each acts on the one client chosen in its combo box
// through the engine's exchange core, on an exchange of its own, and waits for
// the engine's last-result records (engine/lastresults.h) to confirm the
// result. An action stores what it ran as the current function (and, where
// the dialog says so, the mode and the argument), and closing stores the
// dialog's function again, so that the control panel and Start go on with
// what the operator did last.
//
// FunctionDialog is the frame they share: the function's picture and option,
// the client combo with its Check (a ping shown on a lamp), the stop flag,
// the progress bar, the status bar with its date and time, the waits and the
// closing. The dialogs are split over files by subject:
//   functiondialogs.cpp        the frame and the factory
//   functiondialogtime.cpp     frmTimeChk
//   functiondialogping.cpp     frmPing
//   functiondialogcommand.cpp  frmRmtCmd and frmShutdown
//   functiondialogwol.cpp      frmWOL
#include "data/vocabulary.h"
#include "engine/ping.h"
#include "timeproto/commandwindow.h"

#include <QWidget>
#include <array>
#include <functional>
#include <optional>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QGridLayout;
class QHBoxLayout;
class QSpacerItem;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QStatusBar;
class QVBoxLayout;

namespace rln {

class TextControl;
class CaptionControl;
class EngineCore;
class ConsoleEngine;
class MainForm;
class cClient;
class colClients;

class FunctionDialog : public QWidget, public CommandOutputWindow {
    Q_OBJECT
public:
    // name: the window's name ("frmTimeChk" ...); letter: its function;
    // picture: its window icon among the function pictures ("Run" ...);
    // helpContext: the help page that F1 opens.
    FunctionDialog(const QString& name, const QString& title, const QString& letter, const QString& picture,
                   qint32 helpContext, QWidget* parent = nullptr);
    ~FunctionDialog() override;

    // Set by the opener before the window is shown.
    TextControl* txtCmdStrg = nullptr;   // the caller's argument box
    colClients* myClients = nullptr;
    QString sPassedClient;
    MainForm* myMain = nullptr;          // for the open-file dialog

    // The letter stored as the current function when the window closes.
    QString sFunction;
    // Fills the client list and runs the dialog's own loading; done once,
    // when the window is first shown.
    void Form_Load();

    // ---- the frame's controls ----
    // The function's picture, and the option that names the function (each
    // dialog captions and places its own).
    QLabel* imgActions = nullptr;
    QRadioButton* optCommand = nullptr;
    QComboBox* cboClients = nullptr;
    QPushButton* cmdCheck = nullptr;
    QLabel* lblIP = nullptr;
    QLabel* lblLog = nullptr;
    QLabel* lblUpDown = nullptr;
    QProgressBar* ProgressBar1 = nullptr;
    QPushButton* cmdCancel = nullptr;
    // The status bar: the status text, then the date and the time, which
    // follow the clock.
    QStatusBar* pnlStatus = nullptr;
    QLabel* statusPanel = nullptr;
    QLabel* datePanel = nullptr;
    QLabel* timePanel = nullptr;
    // The output of a remote command (the remote-command window only): at
    // most kOutputMaxLines lines of kOutputLineMax characters, the oldest
    // going first.
    QPlainTextEdit* txtOut = nullptr;
    static constexpr int kOutputMaxLines = 2000;
    static constexpr qsizetype kOutputLineMax = 512;
    void appendOutput(const QString& text) override;

    // Set by Cancel, a change of client and the closing: a wait ends at its
    // next cycle.
    bool bStop = false;

    // The client the combo box names.
    QString clientText() const;
    // The Check button: pings the dialog's target and colours the lamp.
    void cmdCheck_Click();
    void cmdCancel_Click() { bStop = true; }

    // The help page that F1 opens.
    qint32 helpContext() const { return m_helpContext; }

    // The lamp's colours.
    enum class Lamp { Idle, Answered, NoAnswer };
    Lamp lamp() const { return m_lamp; }
    void setLamp(QLabel* label, Lamp lamp);

    // How a dialog pings (one_act_ping_outcome unless a test sets another).
    using Pinger = std::function<PingOutcome(const QString& target, CaptionControl& status, CaptionControl& address)>;
    static void setPinger(Pinger pinger);

signals:
    // An action stored the current function (and its mode or argument): the
    // control panel shows it again.
    void functionStored();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

    // ---- what each dialog adds ----
    virtual void loadDialog() {}
    // The end of the loading, after the client changes it ran.
    virtual void loadDone() {}
    // A change of the client in the combo box (an edit that is finished, or a
    // choice from the list).
    virtual void clientChanged();
    // The dialog's own indicators, cleared by the reset.
    virtual void resetIndicators() {}
    // The target of the Check button.
    virtual QString checkTarget() const { return clientText(); }
    // The caption prefix the window shows before the client ("" none).
    virtual QString captionPrefix() const { return QString(); }

    // ---- the frame's routines ----
    // Stores what the dialog's action runs as the current function: the
    // letter, and the mode (one client) and the argument where given. action
    // names it ("Send"): a poll of all clients that the mode ends says so.
    void storeFunction(const QString& letter, bool oneClient, const std::optional<QString>& args,
                       const QString& action);
    // An exchange still open (a run's, or this dialog's last one) ends before
    // the dialog's own goes: its client gets its failed line, with the action
    // named ("the Remote Command dialog's Send") as what took over.
    QString takeOverText(const QString& action) const;
    // Empties the labels, makes the lamp idle, clears the indicators and lets
    // the window paint; false when the window closed meanwhile.
    bool reset_display();
    // True when target is "<all>": the result labels are emptied and the
    // lamp hidden, for there is no one computer to ping.
    bool namesAllClients(const QString& target) const;
    // Pings target with the result on the labels given (lblLog, lblIP unless
    // set).
    PingOutcome ping(const QString& target, QLabel* result = nullptr);
    // Waits, letting events run; false when the window closed meanwhile: its
    // action ends there and touches nothing more of it. (The window itself
    // stays until the handler that waits has returned.)
    bool pauseMs(int ms);
    bool pauseSeconds(int seconds);
    bool closing() const { return m_closing; }
    // The program's engine; none when there is no engine to act with.
    EngineCore* engine() const;
    ConsoleEngine* consoleEngine() const;
    // The wait's length: the leading number of the text, rounded, as a
    // 16-bit count (a larger number is the largest count); below 1 gives 30.
    static qint16 wait_cycles(const QString& text);
    // The progress bar runs from 0 to 100 and shows cycle of cycles.
    void showProgress(int cycle, int cycles);
    // Whether a heartbeat record shows the target: its address equals the
    // target or the target's resolved address, its key equals the target, or
    // (withMac) its MAC address is that of the directory entry of the target.
    bool recordShows(const cClient& record, const QString& target, const QString& address, bool withMac) const;
    // One look at the domain for the target's presence, for a wait on cycles
    // 1, 6, 11, ...: true when the target's presence in the listing changed to
    // wanted since the first look (a look that fails counts for nothing).
    struct DomainWatch {
        std::optional<bool> first;
        qint16 firstCount = 0;
    };
    bool domainPresenceBecame(DomainWatch& watch, const QString& target, bool wanted);

    // The option captioned with the dialog's function, chosen, beside the
    // function's picture.
    void addFunctionOption(const QString& caption);
    // Puts the client combo with its Check, or the result rows, in a frame
    // of that name and caption where they stand.
    QGroupBox* frameClientRow(const QString& name, const QString& caption);
    QGroupBox* frameResultRows(const QString& name, const QString& caption);

    // Connects the button that runs the dialog's action (Start, Send,
    // Heartbeat).
    void connectAction(QPushButton* button, std::function<void()> action);

    // A lamp: a small coloured panel of a fixed size.
    QLabel* newLamp();
    // Keeps the room of a widget that is hidden until the dialog's action
    // shows it (the confirmation's boxes, the progress bar): showing it then
    // neither widens nor lengthens the window, so a maximised dialog stays
    // maximised and whole, and nothing moves.
    static void keepRoom(QWidget* w);
    // The confirmation's indicators on a line of their own under the result
    // line, hidden until a wait shows them, their room kept. In the result
    // line's columns they widened the window.
    void addConfirmationRow(std::initializer_list<QWidget*> indicators);

    QHBoxLayout* m_header = nullptr;    // the picture and the function's option
    QHBoxLayout* m_clientRow = nullptr; // the combo and Check
    QVBoxLayout* m_body = nullptr;      // the dialog's own rows go here
    QGridLayout* m_results = nullptr;   // the result rows (lamp, labels, ...)
    QWidget* m_resultRows = nullptr;    // what holds them
    // The room a higher window gives, between the results and the Cancel
    // row; a dialog whose own rows take it (the command's output) closes it.
    QSpacerItem* m_room = nullptr;

private:
    static Pinger& pinger();
    // Shows the clock's date and time in the status bar.
    void showDateTime();
    QGroupBox* frameAround(QWidget* holder, const QString& name, const QString& caption);
    QWidget* m_clientHolder = nullptr;
    QString m_title;
    qint32 m_helpContext = 0;
    bool m_loaded = false;
    // The check of the client entered last, asked for once the entry's
    // event is done.
    void checkEnteredClient();
    // The client the last change was for.
    QString m_enteredClient;
    // Checks of entered clients asked for and not ended, and the action
    // clicked meanwhile, which runs after them.
    int m_checksDue = 0;
    std::function<void()> m_afterCheck;
    bool m_closing = false;
    Lamp m_lamp = Lamp::Idle;
};

// frmTimeChk: checks, sets or force-sets the clock of one client.
class frmTimeChk : public FunctionDialog {
    Q_OBJECT
public:
    explicit frmTimeChk(QWidget* parent = nullptr);
    std::array<QRadioButton*, 4> optCntrlFunc{};   // 1 to 3
    QLabel* imgFunc = nullptr;
    QPushButton* cmdManual = nullptr;
    QCheckBox* chkConfirmation = nullptr;
    QLineEdit* txtConfirmTime = nullptr;
    QLabel* lblDiffSec = nullptr;
    QLabel* lblStatus = nullptr;
    // The function Start runs: the current one, which the options set.
    Function function() const;
    // An option chosen makes its function the current one, which Start
    // runs; the dialog opens with none chosen.
    void optCntrlFunc_Click(int index);
    void cmdManual_Click();

private:
    void wait_confirmation(const QString& client, qint16 cycles);
    // Shows the function's picture beside the options.
    void showFunction(Function function);
};

// frmPing: pings one client, or asks its module for a heartbeat and watches
// for the answer, also continuously.
class frmPing : public FunctionDialog {
    Q_OBJECT
public:
    explicit frmPing(QWidget* parent = nullptr);
    QPushButton* cmdPing = nullptr;
    QPushButton* cmdHeartbeat = nullptr;
    QCheckBox* chkContin = nullptr;
    QLabel* lblConfirm = nullptr;
    QCheckBox* chkHeart = nullptr;
    QCheckBox* chkPing = nullptr;
    void cmdPing_Click();
    void cmdHeartbeat_Click();

protected:
    void clientChanged() override;
    void resetIndicators() override;
    QString captionPrefix() const override { return QStringLiteral("Heartbeat - "); }

private:
    void watch_heartbeat(const QString& target);
};

// frmRmtCmd: sends one command line to a client's module and shows its output.
class frmRmtCmd : public FunctionDialog {
    Q_OBJECT
public:
    explicit frmRmtCmd(QWidget* parent = nullptr);
    QLineEdit* txtCommand = nullptr;
    QPushButton* cmdBrowse = nullptr;
    QPushButton* cmdSend = nullptr;
    QGroupBox* frameResults = nullptr;
    void cmdSend_Click();
    void cmdBrowse_Click();
    // The output box and the result line hold one exchange at a time: the
    // dialog's own Send, or a run's remote command (the frame then names the
    // run's client, and the result of the Send it replaced moves to the
    // status bar).
    void appendOutput(const QString& text) override;
    // The result line says whether the module ran the command.
    void commandEnded(bool done, const QString& why) override;

protected:
    QString captionPrefix() const override { return QStringLiteral("Remote Command - "); }

private:
    // Whose output the box holds, as output or an end comes in.
    void takeSource();
    enum class Shown { Nothing, Send, Run };
    Shown m_shown = Shown::Nothing;
    QString m_runKey;
};

// frmShutdown: logs off, shuts down or restarts a client through its module
// and confirms its going down (and coming back after a restart).
class frmShutdown : public FunctionDialog {
    Q_OBJECT
public:
    explicit frmShutdown(QWidget* parent = nullptr);
    // Indexed by the exit flag: 0, 1, 2, 4 and 8; the others are null.
    std::array<QCheckBox*, 9> chkExit{};
    QCheckBox* chkConfirmation = nullptr;
    QLineEdit* txtConfirmTime = nullptr;
    QCheckBox *chkPing = nullptr, *chkHeart = nullptr, *chkNetwork = nullptr;
    QLabel *lblUpDown2 = nullptr, *lblLog2 = nullptr;
    QCheckBox *chkPing2 = nullptr, *chkHeart2 = nullptr, *chkNetwork2 = nullptr;
    QPushButton* cmdSend = nullptr;
    // "Windows" and the captions of the ticked exit options.
    QString shutdown_argument() const;
    void cmdSend_Click();

protected:
    void loadDialog() override;
    // A change of client ends a wait in progress.
    void clientChanged() override;
    void resetIndicators() override;
    QString captionPrefix() const override { return QStringLiteral("Shutdown - "); }
    void closeEvent(QCloseEvent* event) override;

private:
    // Returns whether the computer was seen going down (false also when the
    // window closed).
    bool wait_down(const QString& target, qint16 cycles);
    void wait_up(const QString& target, qint16 cycles);
};

// frmWOL: wakes one client with two Wake-on-LAN packets and confirms its
// coming up.
class frmWOL : public FunctionDialog {
    Q_OBJECT
public:
    explicit frmWOL(QWidget* parent = nullptr);
    QLineEdit* txtBcast = nullptr;
    QLineEdit* txtLcl = nullptr;
    QLineEdit* txtRmt = nullptr;
    std::array<QLineEdit*, 6> txtMAC{};
    QCheckBox* chkConfirmation = nullptr;
    QLineEdit* txtConfirmTime = nullptr;
    QLabel* lblConfirm = nullptr;
    QCheckBox *chkPing = nullptr, *chkHeart = nullptr, *chkNetwork = nullptr;
    QPushButton* cmdSend = nullptr;
    // The pause between the two packets (2000 ms; tests shorten it).
    int packetGapMs = 2000;
    // "OK", or "Error" when the packet could not be sent.
    QString do_WOL(const QString& broadcast, const QString& local, const QString& mac);
    void cmdSend_Click();
    // The MAC text of the six boxes, or nothing (with the message shown) when
    // a box is not two hexadecimal digits.
    std::optional<QString> read_mac();
    void put_mac(const QString& text);

protected:
    void loadDialog() override;
    void clientChanged() override;
    void resetIndicators() override;
    QString checkTarget() const override;
    QString captionPrefix() const override { return QStringLiteral("Wake On Lan - "); }
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

    void loadDone() override;

private:
    void ctlKnockbox1_Sent(const QString& message);
    void ctlKnockbox1_Error(const QString& message);
    void wait_up(const QString& target, qint16 cycles);
    // Set while this dialog's own packet is being sent: the control is the
    // engine's, and the engine's own sendings are no business of the dialog.
    bool m_sending = false;
    // The MAC box that last had its text selected on taking the focus.
    int m_selectedMac = 0;
    bool m_fillRemembered = false;
    QString m_passedMac;
};

// frmTimeChk, frmRmtCmd, frmShutdown, frmWOL, frmPing by name.
FunctionDialog* newFunctionDialog(const QString& name, QWidget* parent = nullptr);
// The names of the one-action dialogs.
const QStringList& functionDialogNames();

} // namespace rln
