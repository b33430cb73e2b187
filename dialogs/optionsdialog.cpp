// The options dialog's frame: opening on a fresh working copy, activation,
// tab changes, help, OK (check, take over, save, tell the main window and
// the service), Cancel and closing with the window's place.
#include "dialogs/optionsdialog.h"

#include "data/clients.h"
#include "data/common.h"
#include "data/format.h"
#include "data/globals.h"
#include "data/prompt.h"
#include "data/registry.h"
#include "data/settingsstore.h"
#include "dialogs/relaysetup.h"
#include "dialogs/sendmailsettings.h"
#include "dialogs/servicecalls.h"
#include "views/mainform.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDesktopServices>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStatusBar>
#include <QTabBar>
#include <QTabWidget>
#include <QUrl>

namespace rln {

namespace {

DesktopFileOpener& fileOpener()
{
    static DesktopFileOpener opener;
    return opener;
}

// The window-layout keys store twips, as the main window's do.
constexpr double kTwipsPerPixel = 15.0;

// Options that only make sense together: taken over as one when the dialog
// changed any of them, so that a function never runs with another one's
// argument and a mode never with another mode's time.
const QList<QStringList>& optionGroups()
{
    static const QList<QStringList> groups{
        {QStringLiteral("ControlFunction"), QStringLiteral("ControlFuncArgs"), QStringLiteral("ClientStart")},
        {QStringLiteral("SettingMode"), QStringLiteral("SyncNextTime")},
    };
    return groups;
}

// Keys the records of the list by IP name (keyByName) or by IP address, in
// place: unsaved edits and the values of this session stay.
void rekey_clients(colClients& list, qint16 keyByName)
{
    QList<ClientPtr> records;
    for (const ClientPtr& c : list)
        records.append(c);
    const bool changed = list.Changed();
    list.EraseAll();
    for (const ClientPtr& old : records) {
        const QString key = keyByName != 0 ? old->sIPname() : old->sIPAddr();
        qint32 id = old->nClientID();
        bool duplicate = false;
        ClientPtr added = list.Add(id, old->nClientType(), old->nClientProtocol(), old->sIPname(), old->sIPAddr(),
                                   old->sNotes(), old->uLastSettingDiff(), old->dLastSettingDate(), old->nStatus(),
                                   old->dStatusDate(), old->sMACaddr(), duplicate, key);
        if (!added)
            continue;
        *added = *old;
        added->setsKey(key);
    }
    list.setChanged(changed);
}

} // namespace

void setDesktopFileOpener(DesktopFileOpener opener) { fileOpener() = std::move(opener); }

bool open_with_desktop(const QString& path)
{
    if (fileOpener())
        return fileOpener()(path);
    return QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()));
}

frmOptions::frmOptions(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmOptions"));
    setWindowTitle(QStringLiteral("Options"));
    build();
    m_commandText = std::make_unique<LineEditText>(txtCommand);
}

frmOptions::~frmOptions() { releaseMailSettings(); }

colClients& frmOptions::clients()
{
    if (myCli)
        return *myCli;
    if (!m_ownClients)
        m_ownClients = std::make_unique<colClients>();
    return *m_ownClients;
}

int frmOptions::runModal(QDialog& dialog) { return myMain ? myMain->runModal(dialog) : dialog.exec(); }

void frmOptions::setVisible(bool visible)
{
    // Given before the window exists, the place is the frame's corner and
    // the window manager puts the frame there; given after, it could only
    // be guessed from the opener's frame, and the dialog walked at each
    // opening wherever the two frames differ (a maximised main window).
    if (visible && !m_loaded && !testAttribute(Qt::WA_WState_Created)) {
        // The size the window opens with, which a stored width or height changes.
        if (!testAttribute(Qt::WA_Resized))
            adjustSize();
        restoreLayout();
    }
    QDialog::setVisible(visible);
}

void frmOptions::restoreLayout()
{
    if (m_placed)
        return;
    m_placed = true;
    restoreFormPosition(this, QStringLiteral("frmOptions"), true);
    bool heightOk = false;
    const double storedHeight =
        formSetting(QStringLiteral("frmOptions"), QStringLiteral("Height"), QString()).toDouble(&heightOk);
    if (heightOk && storedHeight > 0)
        resize(width(), qMax(100, int(storedHeight / kTwipsPerPixel)));
}

void frmOptions::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (!m_loaded)
        Form_Load();
}

void frmOptions::Form_Load()
{
    if (m_loaded)
        return;
    m_loaded = true;
    // The error reports made while the dialog is the open screen carry its numbers.
    data::gErrorBase = kHelpBase;
    const int first = InitTab < 1 ? 0 : qMin(int(InitTab), int(TabService));
    HelpContextID = kHelpBase + first + 1;
    bInLoad = true;
    restoreLayout();
    trace(QStringLiteral("-------------Opened Options--------------"));

    // A fresh copy: nothing the dialog does reaches the program before OK.
    data::gOptions().Copy_Object_to(m_Options);
    data::gOptions().Copy_Object_to(m_Original);

    load_setting_tab();
    load_ip_type();
    load_graph_tab();
    load_logging_tab();
    load_function_tab();
    load_display_tab();
    load_clients_tab();

    tabOptions->setCurrentIndex(first);
    if (first == TabService)
        emit serviceTabShown();
    InitTab = 0;
    // Shown: the first activation selects the mode's button.
    Form_Activate();

    // Whatever the handlers marked while the controls were filled is discarded.
    m_Options.setChanged(false);
    bChanged = bGraphChg = bKeyChg = bSaveClients = bOneActChg = false;
    bInLoad = false;
    pnlStatus->showMessage(QStringLiteral("Choose tab to VIEW"));
}

void frmOptions::Form_Activate()
{
    const qint16 mode = m_Options.SettingMode();
    const int button = mode == 2 ? 0 : mode == 3 ? 2 : mode == 1 ? 3 : mode == 5 ? 4 : mode == 6 ? 5 : -1;
    if (button < 0) {
        // Auto, Continuous and the done once-run have no button here.
        m_settingGroup->setExclusive(false);
        for (QRadioButton* b : optSetting)
            if (b)
                b->setChecked(false);
        m_settingGroup->setExclusive(true);
    } else if (!optSetting[button]->isChecked()) {
        optSetting[button]->setChecked(true);
        optSetting_Click(button);
    }
    const Date next = m_Options.SyncNextTime();
    lblDailytime->setText(!next.isZero() && mode == 5 ? formatDate(next, QStringLiteral("Short Time")) : QString());
    lblOnceTime->setText(!next.isZero() && mode == 1 ? generalDate(next) : QString());
}

void frmOptions::changeEvent(QEvent* event)
{
    QDialog::changeEvent(event);
    if (event->type() == QEvent::ActivationChange && isActiveWindow() && m_loaded && !bInLoad)
        Form_Activate();
}

void frmOptions::tabOptions_Click(int tab)
{
    HelpContextID = kHelpBase + tab + 1;
    if (tab == TabService)
        emit serviceTabShown();
    tabOptions->tabBar()->setFocus();
}

void frmOptions::cmdHelp_Click() { show_help(HelpContextID); }

bool frmOptions::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::KeyPress:
        if (watched == txtMinThreshold)
            bChanged = true;
        break;
    case QEvent::MouseButtonPress:
        // A click on a time reopens the time entry, whatever the mode was.
        if (watched == lblOnceTime)
            optSetting_DblClick(3);
        else if (watched == lblDailytime)
            optSetting_DblClick(4);
        break;
    case QEvent::MouseButtonDblClick:
        for (int i = 0; i < 6; ++i)
            if (optSetting[i] && watched == optSetting[i]) {
                optSetting_DblClick(i);
                return true;
            }
        break;
    default: break;
    }
    return QDialog::eventFilter(watched, event);
}

void frmOptions::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Escape: cmdCancel_Click(); return;
    case Qt::Key_F1: cmdHelp_Click(); return;
    case Qt::Key_Return:
    case Qt::Key_Enter: return; // OK is not a default button
    default: QDialog::keyPressEvent(event);
    }
}

void frmOptions::cmdOK_Click()
{
    if (bChanged && !ValidateOptions()) {
        // The dialog stays, every edit in place, for a corrected entry.
        if (windowFlags() & Qt::WindowStaysOnTopHint) {
            setWindowFlag(Qt::WindowStaysOnTopHint, false);
            show(); // a change of the flags hides the window
        }
        if (isMinimized())
            showNormal();
        raise();
        return;
    }
    applyChanges();
    setResult(QDialog::Accepted);
    close();
}

void frmOptions::applyChanges()
{
    if (bGraphChg) {
        m_Options.setChanged(true);
        if (myMain)
            myMain->bResetGraphs = true;
    }
    if (bOneActChg && myMain)
        myMain->bResetTree = true;
    if (chkGraphHist->isChecked() && m_Options.LoggingFileName().isEmpty())
        msg_box(QStringLiteral("The history graph is selected, but there is no log file specified.\r\n"
                               "To have the graph display data a log file must be specified under the logging options."),
                mb::Exclamation | mb::OKOnly, data::gProgramTitle);

    // The function's argument and client are the ones this tab shows.
    m_Options.setClientStart(cboClients->currentText());
    m_Options.setControlFuncArgs(txtCommand->text());

    // Only what the dialog changed goes into the program's options: a mode
    // or function chosen in the main window meanwhile stays.
    QStringList taken;
    for (const QString& name : COptions::copyOrder())
        if (name != QLatin1String("Changed") && !(m_Options.value(name) == m_Original.value(name)))
            taken << name;
    for (const QStringList& group : optionGroups())
        for (const QString& name : group)
            if (taken.contains(name)) {
                for (const QString& member : group)
                    if (!taken.contains(member))
                        taken << member;
                break;
            }
    COptions& live = data::gOptions();
    const qint16 oldKeyType = live.ClientKeyType();
    for (const QString& name : std::as_const(taken))
        live.setValue(name, m_Options.value(name));
    live.setChanged(live.Changed() || m_Options.Changed());
    if (data::gDebug && !taken.isEmpty())
        debug_log(QStringLiteral("Options taken from the dialog: ") + taken.join(QLatin1Char(' ')));

    if (bKeyChg && live.ClientKeyType() != oldKeyType) {
        rekey_clients(clients(), live.ClientKeyType());
        if (myMain)
            myMain->bResetTree = true;
    }

    if (m_Options.Changed()) {
        // RegistrySet reports its own failure; the options stay marked
        // changed, so the exit saves them again. It also sets the log-on
        // entry, which the service's store then leaves: one OK, one try.
        RegistrySet(live, data::gProgramTitle);
        QString sharedFile, section;
        if (resolveKeyPath(data::gRegOptionsKey, &sharedFile, &section) && QFileInfo(sharedFile).isFile()
            && !Registry_Set(data::gRegOptionsKey, live, LogOnEntry::Leave))
            msg_box(QStringLiteral("The options could not be written to the service's settings store ") + sharedFile
                        + QStringLiteral(".\r\nThe service keeps its old options until the store can be written."),
                    mb::Exclamation | mb::OKOnly, data::gProgramTitle);
    }
    if (myMain && myMain->serviceRunning()) {
        QString reply;
        svc_call_func(QStringLiteral("OPTIONS_CHANGED"), data::gProgramTitle, data::gRegSettingsKey, reply);
    }
    if (myMain)
        myMain->bResetPanel = true;
}

void frmOptions::cmdCancel_Click()
{
    setResult(QDialog::Rejected);
    close();
}

void frmOptions::closeEvent(QCloseEvent* event)
{
    saveLayout();
    if (m_relaySetup)
        m_relaySetup->close();
    releaseMailSettings();
    event->accept();
}

void frmOptions::saveLayout()
{
    if (!m_loaded || isMinimized() || isMaximized())
        return;
    saveFormPosition(this, QStringLiteral("frmOptions"), true);
    saveFormSetting(QStringLiteral("frmOptions"), QStringLiteral("Height"), QString::number(height() * kTwipsPerPixel));
}

void frmOptions::releaseMailSettings()
{
    // The mail window must not write into the copy once it is gone.
    if (!m_mailOpened)
        return;
    m_mailOpened = false;
    frmSendMailSettings& mail = dialogs::sendMailSettingsWindow();
    if (mail.myoptions == &m_Options) {
        mail.close();
        mail.myoptions = &data::gOptions();
    }
}

void frmOptions::openMailSettings(const QString& mode)
{
    m_mailOpened = true;
    dialogs::openSendMailSettings(&m_Options, mode);
}

} // namespace rln
