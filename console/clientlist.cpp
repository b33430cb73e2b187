// The client list of the main window: adding, editing, removing, saving
// and reading it again, each followed by a rebuild of the tree.
#include "console/clienttreewidget.h"
#include "console/commonroutines.h"
#include "console/mainengine.h"
#include "console/mainwindow.h"
#include "data/clients.h"
#include "data/globals.h"
#include "data/inputbox.h"
#include "data/options.h"
#include "data/prompt.h"
#include "data/registry.h"
#include "views/clientdirectory.h"
#include "views/clientedit.h"
#include "views/formtools.h"

#include <QComboBox>

namespace rln {

namespace {


} // namespace

void frmMDIMain::Clients_Add()
{
    COptions& o = data::gOptions();
    const bool byName = o.ClientKeyType() == 1;
    const QString key = InputBox(byName ? QStringLiteral("Enter unique network name of client:")
                                        : QStringLiteral("Enter unique IP address of client:"),
                                 QStringLiteral("Client Name"));
    if (key.isEmpty())
        return;
    qint32 id = 0;
    bool duplicate = false;
    // A key the list holds already is refused with the list's own message;
    // the editor then opens on the client that has it.
    myClients().Add(id, 1, 0, byName ? key : QString(), byName ? QString() : key, QString(), 2.0f, Date(), 1, now(),
                    QString(), duplicate, key);
    RefreshClientTree();
    FindClientInTree(QStringLiteral("IP") + key);
    cboClientsBox->addItem(key);
    Edit_Client(key);
    setClientsChanged(true);
    myClients().setChanged(true);
    bClientsFileChg = false;
}

void frmMDIMain::Edit_Client(const QString& key)
{
    QTreeWidgetItem* node = trvClients->currentItem();
    if (!node || node->data(0, console::kImageRole).toString() == QLatin1String("Clients")) {
        cmdEditClients_Click();
        return;
    }
    frmClientEdit editor(this);
    editor.bEditFromList = false;
    editor.sKey = key;
    editor.myClients = &myClients();
    editor.myoptions = &data::gOptions();
    editor.myMain = this;
    editor.setWindowTitle(QStringLiteral("Editing Client ") + key);
    runModal(editor);
}

void frmMDIMain::cmdEditClients_Click() { openClientList(data::gOptions().ClientFileName()); }

void frmMDIMain::openClientList(const QString& fileName)
{
    auto* directory = qobject_cast<frmClientDirectory*>(loadForm(QStringLiteral("frmClientDirectory")));
    directory->myClients = &myClients();
    directory->bClientsChg = myClients().Changed();
    directory->myMain = this;
    directory->myoptions = &data::gOptions();
    directory->sMode = QStringLiteral("AVAIL_SERVER");
    directory->sClientFileName = fileName;
    directory->modalRunner = [this](QDialog& d) { return runModal(d); };
    // A child window, in front and in view; the operator works in it at
    // once, also when the options dialog asked for it. It opens where it
    // was closed last and as wide, as far as the area shows it whole.
    std::optional<QRect> place;
    if (!subWindowOf(directory)) {
        const FormPlace stored = storedFormPlace(directory->objectName());
        if (stored.corner)
            place = QRect(*stored.corner, QSize(stored.width, 0));
    }
    showChild(directory, 0, place);
    directory->Form_Activate();
    if (!isActiveWindow()) {
        raise();
        activateWindow();
    }
}

void frmMDIMain::mnuClientsEdit_Click()
{
    QString clientKey, type;
    get_node_type(clientKey, type);
    trace(QStringLiteral("Editing ") + clientKey);
    Edit_Client(clientKey);
}

void frmMDIMain::Clients_Remove()
{
    QTreeWidgetItem* node = trvClients->currentItem();
    if (!node) {
        beep();
        return;
    }
    // Only a client node that shows the plain computer can be removed here.
    if (node->data(0, console::kImageRole).toString() != QLatin1String("Computer"))
        return;
    const QString key = node->data(0, console::kKeyRole).toString().mid(2);
    if (AskSaveChanges(mb::YesNo, QStringLiteral("Remove ") + key + QStringLiteral(" from list?"),
                       QStringLiteral("Remove Client"))
        != 6)
        return;
    try {
        trace(QStringLiteral("Removing Client _") + key + QLatin1Char('_'));
        myClients().Remove(key);
        reload_client_list(false);
        setClientsChanged(true);
        myClients().setChanged(true);
    } catch (const std::exception& e) {
        data::takeError(e);
        fcnErrorHandler();
        data::gErr.clear();
    }
}

void frmMDIMain::Clients_Save() { saveClientList(); }

bool frmMDIMain::saveClientList()
{
    // The service hears of the list only once it lies in the file; a list
    // that could not be written stays marked unsaved.
    if (!myClients().SavetoDisk(data::gOptions().ClientFileName())) {
        setClientsChanged(true);
        return false;
    }
    save_option_key(data::gRegOptionsKey, QStringLiteral("Changed"), QStringLiteral("True"));
    setClientsChanged(false);
    return true;
}

void frmMDIMain::cmdSaveClients_Click()
{
    // Reading back a file that was not written would lose the changes.
    if (!saveClientList())
        return;
    reload_client_list(true);
    const COptions& o = data::gOptions();
    if (o.GraphAutoSelect()) {
        unload_graph_forms();
        if (o.GraphOn())
            start_function_graphs(o.ControlFunction());
        show_data_view();
        mnuWindowsArrange_Click(m_nArrange);
    } else {
        redraw_client_forms();
    }
}

void frmMDIMain::reload_client_list(bool readFile)
{
    const COptions& o = data::gOptions();
    if (readFile)
        myClients().Read_in_file(o.ClientFileName(), o.ClientKeyType());
    // The box keeps the client it showed (one the operator or the schedule
    // chose), with whether it still waits to be stored as the start client.
    const QString shown = m_cboClientsCtl.text();
    const bool changed = bCboChanged;
    myClients().fill_cbo(m_cboClientsCtl, o.ClientKeyType(), shown.isEmpty() ? o.ClientStart() : shown);
    bCboChanged = changed;
    try {
        RefreshClientTree();
    } catch (const std::exception& e) {
        data::takeError(e);
        fcnErrorHandler();
        data::gErr.clear();
    }
}

void frmMDIMain::refresh_tree()
{
    try {
        RefreshClientTree();
    } catch (const std::exception& e) {
        data::takeError(e);
        fcnErrorHandler();
        data::gErr.clear();
    }
}

void frmMDIMain::repaint_tree() { trvClients->viewport()->update(); }

void frmMDIMain::cmdRefresh_Click()
{
    const COptions& o = data::gOptions();
    if (o.DisplayCliViewAll())
        List_all(o.DomainName());
    reload_client_list(false);
}

} // namespace rln
