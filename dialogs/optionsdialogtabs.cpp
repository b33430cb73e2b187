// The options dialog's Setting, Display, Function, Graph and Clients tabs:
// how each is filled from the working copy and what its handlers write.
#include "dialogs/optionsdialog.h"

#include "data/clients.h"
#include "data/common.h"
#include "data/conversion.h"
#include "data/events.h"
#include "data/format.h"
#include "data/globals.h"
#include "data/prompt.h"
#include "dialogs/commandeditor.h"
#include "dialogs/relaysetup.h"
#include "engine/globals.h"
#include "platform/folders.h"
#include "views/clientdirectory.h"
#include "views/mainform.h"
#include "views/timeentry.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QSet>

namespace rln {

namespace {

const QString kCrLf = QStringLiteral("\r\n");

} // namespace

void frmOptions::setBox(QCheckBox* box, bool checked, const std::function<void()>& clickRule)
{
    if (box->isChecked() == checked)
        return;
    box->setChecked(checked);
    clickRule();
}

void frmOptions::selectButton(QRadioButton* button, const std::function<void()>& clickRule)
{
    if (button->isChecked())
        return;
    button->setChecked(true);
    clickRule();
}

// ---------------------------------------------------------------------------
// Setting tab

void frmOptions::load_setting_tab()
{
    cboTimedSetting[0]->addItems(periodicIntervals());
    cboTimedSetting[0]->setEditText(SectoTmeStrg(m_Options.TimedInterval()));
    cboTimedSetting[1]->addItems(warningIntervals());
    cboTimedSetting[1]->setEditText(SectoTmeStrg(m_Options.SyncWarningInterval()));
    setBox(chkSyncWarning, m_Options.SyncWarning(), [this] { chkSyncWarning_Click(); });
    setBox(chkSyncWarnEmail, m_Options.SyncWarnEmail(), [this] { chkSyncWarnEmail_Click(); });
    txtMinThreshold->setText(QString::number(m_Options.SetMinThreshold()));
    const int format = m_Options.ClientFormat();
    if (format >= 0 && format < 3 && optCliFormat[format])
        selectButton(optCliFormat[format], [this, format] { optCliFormat_Click(format); });
}

void frmOptions::enterTime(qint16 mode)
{
    frmEnterTime entry(this);
    entry.SettingMode = mode;
    entry.options = &m_Options;
    runModal(entry);
    // The dialog is active again: its buttons show the mode the entry left.
    Form_Activate();
}

void frmOptions::optSetting_Click(int index)
{
    const qint16 previous = m_Options.SettingMode();
    cboTimedSetting[0]->setEnabled(index == 2);
    switch (index) {
    case 0: m_Options.setSettingMode(2); break;
    case 2: m_Options.setSettingMode(3); break;
    case 3:
        if (previous != 1 && !bInLoad)
            enterTime(1);
        break;
    case 4:
        if (previous != 5 && !bInLoad)
            enterTime(5);
        break;
    case 5: m_Options.setSettingMode(6); break;
    default: break;
    }
    m_Options.setChanged(true);
}

void frmOptions::optSetting_DblClick(int index)
{
    if (index != 3 && index != 4) {
        optSetting_Click(index);
        return;
    }
    // Once and Daily open the time entry even when the mode already is theirs.
    cboTimedSetting[0]->setEnabled(false);
    enterTime(index == 3 ? 1 : 5);
    m_Options.setChanged(true);
}

void frmOptions::chkSyncWarning_Click()
{
    m_Options.setSyncWarning(chkSyncWarning->isChecked());
    m_Options.setChanged(true);
    bChanged = true;
}

void frmOptions::chkSyncWarnEmail_Click()
{
    m_Options.setSyncWarnEmail(chkSyncWarnEmail->isChecked());
    if (chkSyncWarnEmail->isChecked() && !bInLoad)
        openMailSettings(QStringLiteral("EMAIL"));
    m_Options.setChanged(true);
    bChanged = true;
}

void frmOptions::cmdSyncWarnEmail_Click()
{
    openMailSettings(QStringLiteral("EMAIL"));
    m_Options.setChanged(true);
    bChanged = true; // OK saves the mail settings entered there
}

void frmOptions::optCliFormat_Click(int index)
{
    m_Options.setClientFormat(qint16(index));
    const QString name = protocol_name(qint16(index));
    const QIcon icon(QStringLiteral(":/icons/protocols/") + name + QStringLiteral(".png"));
    if (icon.isNull())
        imgCliProtocol->setText(name);
    else
        imgCliProtocol->setPixmap(icon.pixmap(32, 32));
    m_Options.setChanged(true);
    bChanged = true;
}

// ---------------------------------------------------------------------------
// Display tab

void frmOptions::load_display_tab()
{
    setBox(chkDisplayOptions[0], m_Options.DisplayClientTree(), [this] { chkDisplayOptions_Click(0); });
    setBox(chkDisplayOptions[1], m_Options.DisplayControlPanel(), [this] { chkDisplayOptions_Click(1); });
    const int oneAct = m_Options.DisplayOneAct() ? 1 : 0;
    selectButton(optOneAct[oneAct], [this, oneAct] { optOneAct_Click(oneAct); });
    setBox(chkLoadTipsAtStartup, m_Options.DisplayTips(), [this] { chkLoadTipsAtStartup_Click(); });
    setBox(chkAutoStartUp, m_Options.SystemStartup(), [this] { chkAutoStartUp_Click(); });
    chkGraphData->setText(QStringLiteral("Show action data"));
    setBox(chkGraphData, m_Options.DisplayGraphData(), [this] { chkGraphData_Click(); });
    setBox(chkGraphAutoSelect, m_Options.GraphAutoSelect(), [this] { chkGraphAutoSelect_Click(); });
    chkAutoStartUp->setEnabled(true);
    if (platform::isNTFamily()) {
        const bool values[] = {m_Options.DisplayCliValidate(), m_Options.DisplayCliSaveActives(),
                               m_Options.DisplayCliDelInactives(), m_Options.DisplayCliViewAll()};
        for (int i = 0; i < 4; ++i) {
            chkDispCli[i]->setEnabled(true);
            setBox(chkDispCli[i], values[i], [this, i] { chkDispCli_Click(i); });
        }
    }
}

void frmOptions::chkDisplayOptions_Click(int index)
{
    if (index == 0)
        m_Options.setDisplayClientTree(chkDisplayOptions[0]->isChecked());
    else
        m_Options.setDisplayControlPanel(chkDisplayOptions[1]->isChecked());
    m_Options.setChanged(true);
}

void frmOptions::optOneAct_Click(int index)
{
    m_Options.setDisplayOneAct(index == 1);
    // The tree is rebuilt from the list in memory; reading the file again
    // would drop the main window's unsaved client edits.
    if (index == 0)
        bOneActChg = true;
    m_Options.setChanged(true);
}

void frmOptions::chkGraphData_Click()
{
    m_Options.setDisplayGraphData(chkGraphData->isChecked());
    m_Options.setChanged(true);
    bGraphChg = true;
}

void frmOptions::chkLoadTipsAtStartup_Click()
{
    m_Options.setDisplayTips(chkLoadTipsAtStartup->isChecked());
    m_Options.setChanged(true);
}

void frmOptions::chkAutoStartUp_Click()
{
    m_Options.setSystemStartup(chkAutoStartUp->isChecked());
    m_Options.setChanged(true); // OK saves the options and with them the log-on start entry
}

void frmOptions::chkDispCli_Click(int index)
{
    const bool on = chkDispCli[index]->isChecked();
    switch (index) {
    case 0: m_Options.setDisplayCliValidate(on); break;
    case 1: m_Options.setDisplayCliSaveActives(on); break;
    case 2: m_Options.setDisplayCliDelInactives(on); break;
    default: m_Options.setDisplayCliViewAll(on); break;
    }
    // How the list is shown and merged is an option, not a change of the
    // list: the exit asks about the list only for its own changes.
    m_Options.setChanged(true);
}

// ---------------------------------------------------------------------------
// Function tab

void frmOptions::load_function_tab()
{
    cboClients->clear();
    cboClients->addItems(clients().cbo_items(m_Options.ClientKeyType()));
    cboClients->setEditText(m_Options.ClientStart());
    // The shutdown and unknown letters have no button here: none is selected.
    const int index = func_index(m_Options.ControlFunction());
    if (index >= 0 && index < 9)
        selectButton(optCntrlFunc[index], [this, index] { optCntrlFunc_Click(index); });
    txtCommand->setText(m_Options.ControlFuncArgs());
}

void frmOptions::set_function_text(int index)
{
    QString name, description;
    const QString letter = func_from_index(qint16(index), &name, &description);
    m_Options.setControlFunction(letter);
    imgFunc->setPixmap(actionImage(func_keyword(name)).pixmap(32, 32));
    // The argument functions start empty and take their editor's result.
    txtCommand->setText(letter == QLatin1String("C") || letter == QLatin1String("X") ? QString() : description);
}

void frmOptions::optCntrlFunc_Click(int index)
{
    const QString before = m_Options.ControlFunction();
    const QString argument = txtCommand->text();
    set_function_text(index);
    const QString letter = m_Options.ControlFunction();
    // The relay or command chosen again keeps its argument: its editor opens
    // on it, and Cancel there leaves it as it was. (Emptied, the editor
    // showed nothing chosen and OK stored the argument empty.)
    if (!bInLoad && letter == before && (letter == QLatin1String("X") || letter == QLatin1String("C")))
        txtCommand->setText(argument);
    if (!bInLoad && letter == QLatin1String("X")) {
        // A setup closed before held the choices of its own opening: a new
        // one shows what the argument holds now.
        if (m_relaySetup && !m_relaySetup->isVisible())
            delete m_relaySetup;
        if (!m_relaySetup)
            m_relaySetup = new frmRelaySetup(this);
        m_relaySetup->txtCmdStrg = m_commandText.get();
        showInFront(m_relaySetup);
    } else if (!bInLoad && letter == QLatin1String("C")) {
        open_command_editor();
    }
    m_Options.setChanged(true);
}

void frmOptions::open_command_editor()
{
    frmCommand editor(this);
    editor.txtCmdStrg = m_commandText.get();
    editor.cdlMain = myMain ? myMain->cdlMain() : nullptr;
    runModal(editor);
}

// ---------------------------------------------------------------------------
// Graph tab

void frmOptions::load_graph_tab()
{
    chkGraphHist->setEnabled(true);
    const bool on = m_Options.GraphOn();
    cboGraphDataPoints->setEnabled(on);
    setBox(chkGraphOn, on, [this] { chkGraphOn_Click(); });
    chkGraphAutoSelect->setEnabled(on);
    for (int n = 2; n <= 36; ++n)
        cboGraphDataPoints->addItem(QString::number(n));
    cboGraphDataPoints->setEditText(QString::number(m_Options.SyncDataPoints()));
    // A False option leaves its box as it is.
    if (m_Options.GraphDifferenceOn())
        setBox(chkGraphDiff, true, [this] { chkGraphDiff_Click(); });
    if (m_Options.GraphDriftOn())
        setBox(chkGraphDrift, true, [this] { chkGraphDrift_Click(); });
    if (m_Options.GraphHistOn())
        setBox(chkGraphHist, true, [this] { chkGraphHist_Click(); });
    if (m_Options.GraphHistIgnore0())
        setBox(chkGraphHistIgnore0, true, [this] { chkGraphHistIgnore0_Click(); });
    for (const QChar c : m_Options.GraphClientOpts()) {
        bool ok = false;
        int i = QString(c).toInt(&ok, 16);
        if (!ok)
            i = 0; // a character that is no digit counts as 0
        if (i <= 10)
            setBox(chkGraphClient[i], true, [this, i] { chkGraphClient_Click(i); });
    }
}

void frmOptions::enable_graph_controls(bool enable)
{
    for (QWidget* w : std::initializer_list<QWidget*>{lblGphDataPts, cboGraphDataPoints, chkGraphDiff, chkGraphDrift})
        w->setEnabled(enable);
    if (chkGraphAutoSelect->isChecked() && !enable && m_Options.GraphOn())
        lblShowGraphs->setText(QStringLiteral("Uncheck Auto to select graphs manually"));
    else
        lblShowGraphs->setText(QStringLiteral("Check 'Show Graphs' on Display tab"));
    lblShowGraphs->setVisible(!enable);
    for (QCheckBox* b : chkGraphClient)
        b->setEnabled(enable);
    chkGraphHist->setEnabled(enable);
    chkGraphHistIgnore0->setEnabled(enable);
}

void frmOptions::chkGraphOn_Click()
{
    m_Options.setGraphOn(chkGraphOn->isChecked());
    enable_graph_controls(m_Options.GraphOn());
    chkGraphAutoSelect->setEnabled(m_Options.GraphOn());
    bGraphChg = true;
}

void frmOptions::chkGraphAutoSelect_Click()
{
    m_Options.setGraphAutoSelect(chkGraphAutoSelect->isChecked());
    enable_graph_controls(!m_Options.GraphAutoSelect());
    m_Options.setChanged(true);
    bGraphChg = true;
}

void frmOptions::chkGraphDiff_Click()
{
    m_Options.setGraphDifferenceOn(chkGraphDiff->isChecked());
    cboGraphDataPoints->setEnabled(chkGraphDiff->isChecked());
    bGraphChg = true;
}

void frmOptions::chkGraphDrift_Click()
{
    if (chkGraphDrift->isChecked()) {
        m_Options.setGraphDriftOn(true);
        m_Options.setGraphOn(true);
    } else {
        m_Options.setGraphDriftOn(false);
        if (!m_Options.GraphDifferenceOn() && !m_Options.GraphHistOn())
            m_Options.setGraphOn(false);
    }
    cboGraphDataPoints->setEnabled(m_Options.GraphOn());
    // "Show Graphs" shows what the graphs option now is, and rules as its own click does.
    if (chkGraphOn->isChecked() != m_Options.GraphOn())
        setBox(chkGraphOn, m_Options.GraphOn(), [this] { chkGraphOn_Click(); });
    bGraphChg = true;
}

void frmOptions::chkGraphHist_Click()
{
    if (chkGraphHist->isChecked()) {
        m_Options.setGraphHistOn(true);
        chkGraphHistIgnore0->setEnabled(true);
        cboGraphDataPoints->setEnabled(true);
    } else {
        cboGraphDataPoints->setEnabled(false);
        m_Options.setGraphHistOn(false);
        if (!m_Options.GraphDifferenceOn() && !m_Options.GraphDriftOn())
            m_Options.setGraphOn(false);
    }
    if (chkGraphOn->isChecked() != m_Options.GraphOn())
        setBox(chkGraphOn, m_Options.GraphOn(), [this] { chkGraphOn_Click(); });
    bGraphChg = true;
}

void frmOptions::chkGraphHistIgnore0_Click()
{
    m_Options.setGraphHistIgnore0(chkGraphHistIgnore0->isChecked());
    bGraphChg = true;
}

void frmOptions::chkGraphClient_Click(int)
{
    // The option text is built from all eleven boxes at OK.
    m_Options.setChanged(true);
    bGraphChg = true;
    bChanged = true;
}

// ---------------------------------------------------------------------------
// Clients tab

void frmOptions::load_ip_type()
{
    if (m_Options.isDHCP())
        optIPtype[1]->setChecked(true);
}

void frmOptions::load_clients_tab()
{
    txtTCPPort->setText(QString::number(m_Options.TCPPort()));
    const int key = m_Options.ClientKeyType() != 0 ? 1 : 0;
    selectButton(optKeyType[key], [this, key] { optKeyType_Click(key); });
    txtLogFileName[2]->setText(m_Options.ClientFileName());
    const bool nt = platform::isNTFamily();
    txtDomain->setVisible(nt);
    lblDomain->setVisible(nt);
    if (nt)
        txtDomain->setText(m_Options.DomainName());
}

void frmOptions::optKeyType_Click(int index) { keyTypeChosen(index, true); }

void frmOptions::keyTypeChosen(int index, bool mayGoBack)
{
    if (!bInLoad) {
        if (!audit_clients_key(index)) {
            trace(QStringLiteral("failed key check"));
            // Back to the other key type, which is chosen as by a click; when
            // its audit fails as well, it stays chosen and the going back ends.
            if (mayGoBack) {
                optKeyType[1 - index]->setChecked(true);
                keyTypeChosen(1 - index, false);
            }
            return;
        }
        trace(QStringLiteral("pass key check"));
        audit_events_key(index);
    }
    m_Options.setChanged(true);
    bKeyChg = true;
    bChanged = true;
}

bool frmOptions::audit_clients_key(int index)
{
    const colClients& list = clients();
    if (list.Count() == 0) {
        trace(QStringLiteral("No Clients in list - pass key audit"));
        return true;
    }
    const bool byName = index == 1;
    for (const ClientPtr& c : list) {
        const QString key = byName ? c->sIPname() : c->sIPAddr();
        if (key.isEmpty()) {
            msg_box(QStringLiteral("Some client(s) are missing the new key field") + kCrLf
                        + QStringLiteral("For example, see ") + (byName ? c->sIPAddr() : c->sIPname()) + kCrLf
                        + QStringLiteral("Make sure all clients contain a unique key field"),
                    mb::Exclamation | mb::OKOnly, QStringLiteral("Missing Field"));
            return false;
        }
    }
    // Keys compare as the client list compares them: without letter case.
    QSet<QString> seen;
    for (const ClientPtr& c : list) {
        const QString key = byName ? c->sIPname() : c->sIPAddr();
        if (seen.contains(key.toCaseFolded())) {
            msg_box(QStringLiteral("Some clients share the same new key field") + kCrLf
                        + QStringLiteral("For example, see ") + key + kCrLf
                        + QStringLiteral("Make sure all clients contain a unique key field"),
                    mb::Exclamation | mb::OKOnly, QStringLiteral("Duplicate Key"));
            return false;
        }
        seen.insert(key.toCaseFolded());
    }
    return true;
}

bool frmOptions::audit_events_key(int index)
{
    const colEvents& schedule = engine::gSchedule();
    for (qint32 i = 1; i <= schedule.Count(); ++i) {
        const auto event = schedule.Item(i);
        if (!event || event->sClient() == QLatin1String("<all>"))
            continue;
        const bool isAddress = is_IP_address(event->sClient());
        if ((index == 1 && isAddress) || (index == 0 && !isAddress)) {
            msg_box(QStringLiteral("Some scheduled actions are using the old client field") + kCrLf
                        + QStringLiteral("For example, see ") + kCrLf + QStringLiteral("\tAction on client ")
                        + event->sClient() + QStringLiteral(" <-must change to new key") + kCrLf
                        + QStringLiteral("\t on Days: ") + event->sDays() + QStringLiteral(", Start time: ")
                        + generalDate(event->dStartTime()) + kCrLf + QStringLiteral("\t Function: ")
                        + event->sFunction() + QStringLiteral(", Command: ") + event->sCommand() + kCrLf
                        + QStringLiteral("Make sure all scheduled actions use the new client key "),
                    mb::Exclamation | mb::OKOnly, QStringLiteral("Missing Field"));
            return false;
        }
    }
    return true;
}

void frmOptions::cmdAddClient_Click()
{
    if (myMain)
        myMain->Clients_Add();
    // The added client marks the list changed, and OK saves it.
    bSaveClients = true;
    m_Options.setChanged(true);
    bChanged = true;
}

void frmOptions::cmdRemoveClient_Click()
{
    if (myMain)
        myMain->Clients_Remove();
}

void frmOptions::cmdClientList_Click()
{
    // The Client List is the main window's child over its list, also from
    // here: this dialog does not block the main window, so it is worked in
    // there while the options stay open. The directory tells the main
    // window itself when it saved the file: the file changed whether or not
    // these options are kept.
    if (myMain) {
        myMain->openClientList(m_Options.ClientFileName());
        return;
    }
    // Without a main window (a dialog of its own) it is a window of its own.
    auto* directory = new frmClientDirectory(this, Qt::Window);
    directory->setAttribute(Qt::WA_DeleteOnClose);
    directory->myClients = &clients();
    directory->myoptions = &data::gOptions();
    directory->sMode = QStringLiteral("AVAIL_SERVER");
    directory->sClientFileName = m_Options.ClientFileName();
    showInFront(directory);
}

} // namespace rln
