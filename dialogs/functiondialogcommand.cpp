// frmRmtCmd and frmShutdown: both send a remote command ("C") to the client's
// module on an exchange of their own, and store the remote command as the
// current function; the shutdown dialog then confirms the
// computer's going down and, after a restart, its coming back.
#include "data/common.h"
#include "data/format.h"
#include "data/globals.h"
#include "data/options.h"
#include "data/value.h"
#include "dialogs/functiondialogs.h"
#include "engine/dataviews.h"
#include "engine/enginecore.h"
#include "engine/lastresults.h"
#include "timeproto/moduleprotocol.h"
#include "views/helppages.h"
#include "views/mainform.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>

namespace rln {

namespace {

void resetHeartbeat(cClient& record)
{
    record.setsKey(QString());
    record.setsIPAddr(QString());
    record.setsMACaddr(QString());
    record.setdStatusDate(now());
}

QCheckBox* hiddenBox(const QString& caption, QWidget* parent)
{
    auto* box = new QCheckBox(caption, parent);
    box->hide();
    return box;
}

} // namespace

// ---- frmRmtCmd -----------------------------------------------------------------

frmRmtCmd::frmRmtCmd(QWidget* parent)
    : FunctionDialog(QStringLiteral("frmRmtCmd"), QStringLiteral("Remote Command"), QStringLiteral("C"),
                     QStringLiteral("Run"), views::kHelpRemoteCommand, parent)
{
    addFunctionOption(QStringLiteral("Remote Command"));
    // The client's frame holds its lamp and address; the result line goes
    // under the output, in the results' frame.
    frameClientRow(QStringLiteral("frameClient"), QStringLiteral("Choose"));
    for (QWidget* w : std::initializer_list<QWidget*>{lblUpDown, lblIP}) {
        m_results->removeWidget(w);
        m_clientRow->addWidget(w);
    }
    keepRoom(lblUpDown);
    // The address as wide as the widest IPv4 one: the combo stays put as
    // addresses come and go.
    lblIP->setMinimumWidth(lblIP->fontMetrics().horizontalAdvance(QStringLiteral("255.255.255.255")));
    auto* frameCommand = new QGroupBox(QStringLiteral("Command"), this);
    frameCommand->setObjectName(QStringLiteral("frameCommand"));
    auto* row = new QHBoxLayout(frameCommand);
    txtCommand = new QLineEdit(frameCommand);
    cmdBrowse = new QPushButton(QStringLiteral("&Browse"), frameCommand);
    // Send beside its command, above the output box: the result line below
    // the box takes what it grows by from the box, and Send stays put.
    cmdSend = new QPushButton(QStringLiteral("Send"), frameCommand);
    row->addWidget(txtCommand, 1);
    row->addWidget(cmdBrowse);
    row->addWidget(cmdSend);
    m_body->addWidget(frameCommand);
    frameResults = new QGroupBox(QStringLiteral("Results"), this);
    frameResults->setObjectName(QStringLiteral("frameResults"));
    auto* res = new QVBoxLayout(frameResults);
    txtOut = new QPlainTextEdit(frameResults);
    txtOut->setReadOnly(true);
    // A module may send without end: the box keeps the latest lines.
    txtOut->setMaximumBlockCount(kOutputMaxLines);
    res->addWidget(txtOut, 1);
    m_results->removeWidget(lblLog);
    res->addWidget(lblLog);
    m_resultRows->hide();
    m_body->addWidget(frameResults, 1);
    m_room->changeSize(0, 0, QSizePolicy::Minimum, QSizePolicy::Minimum);
    // The result names the module's answer, which may be longer than the
    // window is wide: it goes on as many lines as it takes, and so does the
    // last Send's result in the status bar.
    lblLog->setWordWrap(true);
    statusPanel->setWordWrap(true);
    connectAction(cmdSend, [this] { cmdSend_Click(); });
    connect(cmdBrowse, &QPushButton::clicked, this, [this] { cmdBrowse_Click(); });
}

void frmRmtCmd::cmdSend_Click()
{
    // The command line goes to the module as the request's argument, as it
    // stands; nothing on this side reads or runs it.
    const QString command = txtCommand->text();
    const QString client = clientText();
    // What the operator sent last is the current function: Start sends it
    // again, and the control panel shows it.
    storeFunction(QStringLiteral("C"), true, command, QStringLiteral("Send"));
    const QString by = takeOverText(QStringLiteral("Send"));
    EngineCore* e = engine();
    // An exchange still open ends first (its client gets its failed line):
    // nothing of it comes into the box after the box was emptied.
    if (e)
        e->take_over(by);
    if (closing())
        return;
    txtOut->clear();
    lblLog->clear();
    statusPanel->clear();
    frameResults->setTitle(QStringLiteral("Results"));
    m_shown = Shown::Send;
    if ((e = engine()))
        e->dialog_exchange(Function::Command, client, command, true, by);
}

void frmRmtCmd::takeSource()
{
    EngineCore* e = engine();
    const Exchange* open = e ? e->exchanges().current() : nullptr;
    if (!open || open->fromDialog) {
        if (m_shown == Shown::Nothing)
            m_shown = Shown::Send;
        return;
    }
    // A run's remote command: the box shows its output, under its client's
    // name; the Send's output it held goes, and its result stays in view in
    // the status bar.
    if (m_shown == Shown::Run && m_runKey == open->key)
        return;
    if (m_shown == Shown::Send) {
        if (!lblLog->text().isEmpty())
            statusPanel->setText(QStringLiteral("Last Send: ") + lblLog->text());
        txtOut->clear();
        lblLog->clear();
    }
    m_shown = Shown::Run;
    m_runKey = open->key;
    frameResults->setTitle(QStringLiteral("Results of the run on ") + open->key);
}

void frmRmtCmd::appendOutput(const QString& text)
{
    takeSource();
    FunctionDialog::appendOutput(text);
}

void frmRmtCmd::commandEnded(bool done, const QString& why)
{
    takeSource();
    lblLog->setText(done ? QStringLiteral("Success at ") + generalDate(now())
                         : QStringLiteral("Failed at ") + generalDate(now()) + QStringLiteral(": ") + why);
}

void frmRmtCmd::cmdBrowse_Click()
{
    FileOpenDialog* dialog = myMain ? myMain->cdlMain() : nullptr;
    if (!dialog)
        return;
    try {
        // The dialog keeps the file chosen last and opens at it. No default
        // extension: programs have none here.
        dialog->DefaultExt.clear();
        dialog->DialogTitle = QStringLiteral("Run");
        dialog->Filter = QStringLiteral("programs (*.exe)| *.exe|All Files (*.*)|*.*|");
        dialog->ShowOpen();
        if (!dialog->FileName.isEmpty())
            txtCommand->setText(dialog->FileName);
    } catch (const RuntimeError& e) {
        if (e.number() == kCancelError) {
            trace(QStringLiteral("Canceled out of dialog."));
        } else {
            data::takeError(e);
            report_error(3, QStringLiteral("Error in selecting this file"), 0, objectName(),
                         QStringLiteral("cmdLogFileBrowse"), 0);
        }
    }
    QApplication::restoreOverrideCursor();
}

// ---- frmShutdown ---------------------------------------------------------------

frmShutdown::frmShutdown(QWidget* parent)
    : FunctionDialog(QStringLiteral("frmShutdown"), QStringLiteral("Shutdown"), QStringLiteral("D"),
                     QStringLiteral("Shutdown"), views::kHelpShutdown, parent)
{
    auto* frameShutdown = new QGroupBox(QStringLiteral("Options"), this);
    frameShutdown->setObjectName(QStringLiteral("frameShutdown"));
    auto* opts = new QHBoxLayout(frameShutdown);
    const struct {
        int flag;
        const char* caption;
        const char* tip;
    } exits[] = {{0, "Logoff", "Logoff from windows and log on as a different user. (0)"},
                 {1, "Shutdown", "Shut down the computer. (1)"},
                 {2, "Reboot", "Restart the computer. (2)"},
                 {4, "(forced)", "Force an exit in all opened programs (4)"},
                 {8, "Power-off", "Switch the computer off. (8)"}};
    for (const auto& e : exits) {
        chkExit[std::size_t(e.flag)] = new QCheckBox(QString::fromLatin1(e.caption), frameShutdown);
        chkExit[std::size_t(e.flag)]->setToolTip(QString::fromLatin1(e.tip));
        opts->addWidget(chkExit[std::size_t(e.flag)]);
    }
    optCommand = new QRadioButton(QStringLiteral("Remote Windows Shutdown"), frameShutdown);
    optCommand->setObjectName(QStringLiteral("optCommand"));
    optCommand->setChecked(true);
    opts->addWidget(optCommand);
    m_body->addWidget(frameShutdown);

    auto* frame1 = new QGroupBox(QStringLiteral("Confirmation"), this);
    frame1->setObjectName(QStringLiteral("Frame1"));
    auto* conf = new QHBoxLayout(frame1);
    chkConfirmation = new QCheckBox(QStringLiteral("Get confirmation from target"), frame1);
    chkConfirmation->setChecked(true);
    txtConfirmTime = new QLineEdit(QStringLiteral("60"), frame1);
    txtConfirmTime->setAlignment(Qt::AlignCenter);
    conf->addWidget(chkConfirmation);
    conf->addWidget(txtConfirmTime);
    m_body->addWidget(frame1);

    chkPing = hiddenBox(QStringLiteral("Ping"), this);
    chkHeart = hiddenBox(QStringLiteral("Heartbeat"), this);
    chkNetwork = hiddenBox(QStringLiteral("Network"), this);
    lblUpDown2 = newLamp();
    lblUpDown2->hide();
    lblLog2 = new QLabel(this);
    chkPing2 = hiddenBox(QStringLiteral("Ping"), this);
    chkHeart2 = hiddenBox(QStringLiteral("Heartbeat"), this);
    chkNetwork2 = hiddenBox(QStringLiteral("Network"), this);
    for (QCheckBox* box : {chkNetwork, chkNetwork2})
        box->setToolTip(QStringLiteral("Computer count on network"));
    m_results->addWidget(chkPing, 0, 3);
    m_results->addWidget(chkHeart, 0, 4);
    m_results->addWidget(chkNetwork, 0, 5);
    m_results->addWidget(lblUpDown2, 1, 0);
    m_results->addWidget(lblLog2, 1, 1);
    m_results->addWidget(chkPing2, 1, 3);
    m_results->addWidget(chkHeart2, 1, 4);
    m_results->addWidget(chkNetwork2, 1, 5);
    for (QWidget* w : std::initializer_list<QWidget*>{chkPing, chkHeart, chkNetwork, lblUpDown2, lblLog2, chkPing2,
                                                      chkHeart2, chkNetwork2, ProgressBar1})
        keepRoom(w);

    cmdSend = new QPushButton(QStringLiteral("Send"), this);
    m_body->addWidget(cmdSend);
    // The result names the module's answer, which may be longer than the
    // window is wide: it goes on as many lines as it takes.
    lblLog->setWordWrap(true);
    connectAction(cmdSend, [this] { cmdSend_Click(); });
}

void frmShutdown::loadDialog()
{
    // The exit options named by the caller's shutdown argument.
    if (!txtCmdStrg)
        return;
    for (int flag : moduleproto::shutdown_flags_ticked(txtCmdStrg->text()))
        if (QCheckBox* box = chkExit[std::size_t(flag)])
            box->setChecked(true);
}

void frmShutdown::clientChanged()
{
    bStop = true;
    FunctionDialog::clientChanged();
}

void frmShutdown::resetIndicators()
{
    lblLog2->clear();
    setLamp(lblUpDown2, Lamp::Idle);
    for (QCheckBox* box : {chkPing, chkHeart, chkNetwork, chkPing2, chkHeart2, chkNetwork2})
        box->setChecked(false);
}

QString frmShutdown::shutdown_argument() const
{
    QString argument = QStringLiteral("Windows");
    for (QCheckBox* box : chkExit)
        if (box && box->isChecked())
            argument += QLatin1Char(' ') + box->text();
    return argument;
}

void frmShutdown::cmdSend_Click()
{
    const QString argument = shutdown_argument();
    const QString target = clientText();
    // The exit request goes as a remote command; the shutdown function and
    // its argument are stored as the window closes.
    storeFunction(QStringLiteral("C"), true, std::nullopt, QStringLiteral("Send"));
    resetHeartbeat(engine::gLastDownHeartbeat());
    const QString by = takeOverText(QStringLiteral("Send"));
    EngineCore* e = engine();
    if (e)
        e->dialog_exchange(Function::Command, target, argument, false, by);
    if (!pauseSeconds(2))
        return;
    if ((e = engine()))
        e->dialog_exchange(Function::Command, target, argument, false, by);
    if (closing() || !chkConfirmation->isChecked())
        return;
    for (QCheckBox* box : {chkNetwork, chkHeart, chkPing})
        box->show();
    if (!reset_display())
        return;
    const qint16 cycles = wait_cycles(txtConfirmTime->text());
    if (wait_down(target, cycles) && chkExit[2]->isChecked()) {
        if (!pauseSeconds(10))
            return;
        wait_up(target, cycles);
    }
}

bool frmShutdown::wait_down(const QString& target, qint16 cycles)
{
    ProgressBar1->setRange(0, 100);
    ProgressBar1->show();
    bool confirmed = false;
    bStop = false;
    int cycle = 0;
    DomainWatch domain;
    for (;;) {
        // A silent computer is down; a ping that could not be sent at all
        // says nothing, and the wait goes on for the other proofs.
        const PingOutcome pinged = ping(target);
        if (pinged == PingOutcome::NoAnswer || bStop)
            break;
        ++cycle;
        if (cycle >= cycles) {
            lblLog->setText(QStringLiteral("expired."));
            break;
        }
        if (recordShows(engine::gLastDownHeartbeat(), target, lblIP->text(), false)) {
            lblLog->setText(QStringLiteral("confirmed."));
            chkHeart->setChecked(true);
            confirmed = true;
            trace(QStringLiteral("Confirmed that ") + target + QStringLiteral(" is down."));
            break;
        }
        lblLog->setText(QString::number(cycle) + QStringLiteral(" secs"));
        showProgress(cycle, cycles);
        setLamp(lblUpDown, pinged == PingOutcome::Answered ? Lamp::Answered : Lamp::Idle);
        if ((cycle - 1) % 5 == 0 && domainPresenceBecame(domain, target, false)) {
            confirmed = true;
            chkNetwork->setChecked(true);
            break;
        }
        if (!pauseSeconds(1))
            return false;
    }
    bool down = false;
    if ((cycle < cycles || confirmed) && !bStop) {
        if (!confirmed)
            chkPing->setChecked(true);
        lblLog->setText(QStringLiteral("Shutdown Success at ") + generalDate(now()));
        setLamp(lblUpDown, Lamp::NoAnswer);
        ProgressBar1->hide();
        down = true;
    }
    if (bStop) {
        lblLog->clear();
        ProgressBar1->setValue(0);
    }
    return down;
}

void frmShutdown::wait_up(const QString& target, qint16 cycles)
{
    for (QWidget* w : std::initializer_list<QWidget*>{chkPing2, chkHeart2, chkNetwork2, ProgressBar1, lblUpDown2})
        w->show();
    resetHeartbeat(engine::gLastHeartbeat());
    bool confirmed = false;
    int cycle = 0;
    DomainWatch domain;
    for (;;) {
        if (ping(target, lblLog2) == PingOutcome::Answered || bStop)
            break;
        ++cycle;
        if (cycle >= cycles) {
            lblLog2->setText(lblLog2->text() + QStringLiteral(" expired."));
            break;
        }
        const cClient& record = engine::gLastHeartbeat();
        if (recordShows(record, target, lblIP->text(), true)) {
            trace(QStringLiteral("Confirmed that ") + target + QStringLiteral(" is up, MAC: ") + record.sMACaddr());
            confirmed = true;
            chkHeart2->setChecked(true);
            break;
        }
        lblLog2->setText(QStringLiteral("Confirm start: ") + QString::number(cycle) + QStringLiteral(" secs"));
        showProgress(cycle, cycles);
        setLamp(lblUpDown2, Lamp::NoAnswer);
        if ((cycle - 1) % 5 == 0 && domainPresenceBecame(domain, target, true)) {
            confirmed = true;
            chkNetwork2->setChecked(true);
            break;
        }
        if (!pauseSeconds(1))
            return;
    }
    if (cycle < cycles && !bStop) {
        if (!confirmed)
            chkPing2->setChecked(true);
        lblLog2->setText(QStringLiteral("Startup Success at ") + generalDate(now()));
        setLamp(lblUpDown2, Lamp::Answered);
        ProgressBar1->hide();
    }
    if (bStop) {
        lblLog2->clear();
        ProgressBar1->setValue(0);
    }
}

void frmShutdown::closeEvent(QCloseEvent* event)
{
    FunctionDialog::closeEvent(event);
    // The argument of the ticked options stays with the shutdown function:
    // the runs of the function send it, and the opener's argument box shows it.
    const QString argument = shutdown_argument();
    if (txtCmdStrg)
        txtCmdStrg->setText(argument);
    data::gOptions().setControlFuncArgs(argument);
}

} // namespace rln
