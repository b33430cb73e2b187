// The client tree: its rebuild from the client list, the images and value
// texts of its nodes, in-place editing of name, address and notes, the
// client choice by click, and the Clients menu as its popup.
#include "console/clienttreewidget.h"
#include "console/mainengine.h"
#include "console/mainwindow.h"
#include "data/clients.h"
#include "data/conversion.h"
#include "data/format.h"
#include "data/globals.h"
#include "data/options.h"
#include "data/prompt.h"
#include "data/vocabulary.h"
#include "dialogs/functiondialogs.h"
#include "engine/ping.h"

#include <QComboBox>
#include <QGroupBox>
#include <QHash>
#include <QMenu>
#include <QPushButton>

namespace rln {

namespace {

template <typename F>
void skipped(F&& f)
{
    try {
        f();
    } catch (const std::exception& e) {
        data::takeError(e);
        data::gErr.clear();
    }
}

} // namespace

const QStringList& frmMDIMain::treeImageKeys()
{
    static const QStringList keys = QStringLiteral(
        "Clients Clients_Open Computer Computer_Open Computer_Inactive Computer_Passive Computer_Pass Computer_Fail "
        "Computer_Skip Props Properties Name IP MAC Proto Notes Contacts DateTime Sigma ReplyDelay TimeDiff SetTime "
        "Accuracy Status Email").split(QLatin1Char(' '));
    return keys;
}

namespace {

// Every node of a tree of thousands shows one of a few images: each file is
// decoded once and its icon shared, not decoded again for every node.
QIcon sharedIcon(const QString& path)
{
    // Kept to the end of the process: pixmaps must not outlive the application
    // object in a static's destructor.
    static auto* icons = new QHash<QString, QIcon>;
    auto it = icons->constFind(path);
    if (it == icons->constEnd())
        it = icons->insert(path, QIcon(path));
    return *it;
}

} // namespace

QIcon frmMDIMain::treeIcon(const QString& key)
{
    // Asked for by key for every node: the path is put together once a key.
    static auto* icons = new QHash<QString, QIcon>;
    auto it = icons->constFind(key);
    if (it == icons->constEnd())
        it = icons->insert(key, sharedIcon(QStringLiteral(":/icons/tree/") + key + QStringLiteral(".png")));
    return *it;
}

QIcon frmMDIMain::actionIcon(const QString& key)
{
    const QString file = key == QLatin1String("(none)") ? QStringLiteral("none") : key;
    return sharedIcon(QStringLiteral(":/icons/actions/") + file + QStringLiteral(".png"));
}

// ---------------------------------------------------------------------------
// Nodes

QString frmMDIMain::nodeImage(const QString& nodeKey) const
{
    const QTreeWidgetItem* item = m_nodes.value(nodeKey);
    return item ? item->data(0, console::kImageRole).toString() : QString();
}

QString frmMDIMain::nodeText(const QString& nodeKey) const
{
    const QTreeWidgetItem* item = m_nodes.value(nodeKey);
    return item ? item->text(0) : QString();
}

QStringList frmMDIMain::nodeKeys() const { return m_nodes.keys(); }

void frmMDIMain::selectNode(const QString& nodeKey)
{
    if (QTreeWidgetItem* item = m_nodes.value(nodeKey)) {
        trvClients->setCurrentItem(item);
        trvClients->scrollToItem(item);
    } else
        trvClients->setCurrentItem(nullptr);
}

void frmMDIMain::showClientMark(const QString& clientKey, ClientMark mark)
{
    // A start marks every client: the node is found by the client's key and
    // the mark's image was looked up once, not both through texts each time.
    static const auto* images = [] {
        auto* made = new QHash<ClientMark, const console::TreeImage*>;
        for (ClientMark m : {ClientMark::Computer, ClientMark::Open, ClientMark::Pass, ClientMark::Fail, ClientMark::Skip,
                             ClientMark::Inactive, ClientMark::Passive})
            made->insert(m, &console::treeImage(client_mark_name(m)));
        return made;
    }();
    console::ClientNode* node = m_nodes.client(clientKey);
    if (!node)
        raiseError(35601, QStringLiteral("Element not found"));
    node->setImage(*images->value(mark));
}

void frmMDIMain::clientChanged(const QString& clientKey, ClientValues values)
{
    const ClientPtr c = myClients().find(clientKey);
    if (!c)
        return;
    // A client whose values were never shown has nothing to draw: they are
    // drawn from the record when they are made.
    console::ClientNode* node = m_nodes.client(clientKey);
    if (!node || !node->valuesMade())
        return;
    // Each value on its own: a node that is missing loses only its text.
    // The texts are those of a node made now.
    auto show = [&](const char* item) { skipped([&] { node->showValue(QString::fromLatin1(item), *c); }); };
    if (values & ClientValue::Contact) {
        show("condt");
        show("conct");
    }
    // The delay's text depends on whether the client was contacted.
    if (values & (ClientValue::ReplyDelay | ClientValue::Contact))
        show("delay");
    if (values & ClientValue::TimeCheck) {
        show("timdt");
        show("timdf");
    }
    if (values & ClientValue::Setting) {
        show("setdt");
        show("setdf");
        show("setac");
    }
    if ((values & ClientValue::MacAddress) && !c->sMACaddr().isEmpty())
        show("mac");
    if (values & ClientValue::Status) {
        show("sttdt");
        show("sttus");
    }
}

void frmMDIMain::RefreshClientTree()
{
    colClients& clients = myClients();
    console::ClientTreeNode* top = m_nodes.top();
    if (!top || top->treeWidget() != trvClients) {
        skipped([&] { trvClients->clear(); });
        m_nodes.clear();
        top = new console::ClientTreeNode(console::ClientTreeNode::Kind::Top, QStringLiteral("CTopNode"),
                                          QStringLiteral("Clients"), console::treeImage(QStringLiteral("Clients")));
        trvClients->addTopLevelItem(top);
        m_nodes.setTop(top);
    }
    // Shown as a new tree: nothing selected, each client as a new node
    // shows it. The client nodes are kept (every return to the window shows
    // the list again): a node a client is made once, and the values of a
    // client, some twenty nodes, when they are first needed. The warning
    // dates are shown or not as the option stands now, also on clients
    // opened later.
    trvClients->selectionModel()->reset();
    const bool warnings = data::gOptions().SyncWarning();
    if (!m_nodes.renew(clients, warnings))
        m_nodes.place(clients, warnings);
    trvClients->viewport()->update();
    skipped([&] {
        trvClients->scrollToItem(top);
        if (top->childCount() > 0) {
            top->setExpanded(true);
            trvClients->scrollToItem(top->child(0));
        }
    });
}

bool frmMDIMain::FindClientInTree(const QString& nodeKey)
{
    QTreeWidgetItem* item = m_nodes.value(nodeKey);
    if (!item)
        return false;
    trvClients->setFocus();
    trvClients->setCurrentItem(item);
    trvClients->openNode(item);
    trvClients->scrollToItem(item);
    return true;
}

QTreeWidgetItem* frmMDIMain::clientNodeExists(const QString& clientKey)
{
    // A client's node is keyed "IP" and its key and tagged with the key.
    QTreeWidgetItem* item = m_nodes.value(QStringLiteral("IP") + clientKey);
    if (item && item->data(0, console::kTagRole).toString() == clientKey)
        return item;
    trace(QStringLiteral("  Node not found in tree: ") + clientKey);
    return nullptr;
}

void frmMDIMain::Set_Time_Display(Date next) { m_engine->Set_Time_Display(next); }

// ---------------------------------------------------------------------------
// Node types

QString frmMDIMain::get_node_type(QString& clientKey, QString& nodeType)
{
    QTreeWidgetItem* node = trvClients->currentItem();
    if (!node) {
        beep();
        return QString();
    }
    const QString key = node->data(0, console::kKeyRole).toString();
    if (key.left(2) == QLatin1String("IP")) {
        nodeType = QStringLiteral("root");
        clientKey = key.mid(2);
        return QStringLiteral("IP");
    }
    if (key.left(2) == QLatin1String("CT")) {
        nodeType = QStringLiteral("top");
        clientKey.clear();
        return QString();
    }
    if (key.left(3) == QLatin1String("val")) {
        nodeType = QStringLiteral("detail");
        // The MAC value's item has three characters, every other one five.
        if (key.mid(3, 3) == QLatin1String("mac")) {
            clientKey = key.mid(6);
            return QStringLiteral("mac");
        }
        clientKey = key.mid(8);
        return key.mid(3, 5);
    }
    nodeType = QStringLiteral("cat");
    clientKey = key.mid(5);
    return key.left(5);
}

QString frmMDIMain::node_type_caption()
{
    QString clientKey, type;
    const QString item = get_node_type(clientKey, type);
    if (type == QLatin1String("detail")) {
        const QString title = column_title(item);
        if (!title.isEmpty())
            return title.toUpper() + QLatin1Char(':');
    } else if (type == QLatin1String("top")) {
        return QStringLiteral("TOP");
    } else if (type == QLatin1String("root")) {
        return clientKey.toUpper();
    } else if (type == QLatin1String("cat")) {
        return QString();
    }
    return QStringLiteral("??");
}

// ---------------------------------------------------------------------------
// Editing in place

namespace {
bool editableItem(const QString& item)
{
    return item == QLatin1String("ipnam") || item == QLatin1String("ipadr") || item == QLatin1String("notes");
}
} // namespace

void frmMDIMain::trvClients_BeforeLabelEdit(bool& cancel)
{
    cancel = true;
    skipped([&] {
        QString clientKey, type;
        const QString item = get_node_type(clientKey, type);
        if (type == QLatin1String("top"))
            return;
        if (!clientKey.isEmpty())
            cancel = !editableItem(item);
        else
            myClients().failed_action(QStringLiteral("change"));
    });
}

void frmMDIMain::trvClients_AfterLabelEdit(bool& cancel, const QString& newText)
{
    cancel = true;
    if (m_closing)
        return;
    skipped([&] {
        QString clientKey, type;
        const QString item = get_node_type(clientKey, type);
        if (!editableItem(item))
            return;
        const ClientPtr c = myClients().find(clientKey);
        if (!c)
            return;
        if (item == QLatin1String("ipnam")) {
            c->setsIPname(newText);
        } else if (item == QLatin1String("ipadr")) {
            // The address is checked as the client dialog checks it.
            bool valid = false;
            ip_to_long(newText, &valid);
            const bool emptyAllowed = data::gOptions().ClientKeyType() == 1;
            if (!valid && !(newText.isEmpty() && emptyAllowed)) {
                msg_box(QStringLiteral("Not a valid IP address: ") + newText, mb::Exclamation,
                        QStringLiteral("IP Address"));
                return;
            }
            c->setsIPAddr(newText);
        } else {
            c->setsNotes(newText);
        }
        cancel = false;
        setClientsChanged(true);
    });
}

// ---------------------------------------------------------------------------
// Clicks and the popup

void frmMDIMain::trvClients_NodeClick(QTreeWidgetItem* node)
{
    if (!node || m_closing)
        return;
    const QString image = node->data(0, console::kImageRole).toString();
    bool update = false, remove = false, add = true, menuRemove = false;
    if (image == QLatin1String("Computer")) {
        remove = true;
        menuRemove = true;
    } else if (image == QLatin1String("Props") || image == QLatin1String("Contacts") || image == QLatin1String("Status")
               || image == QLatin1String("Sigma")) {
        add = false;
    } else if (image == QLatin1String("Name") || image == QLatin1String("Notes") || image == QLatin1String("IP")
               || image == QLatin1String("Proto")) {
        update = true;
        add = false;
    }
    cmdUpdateEntry->setEnabled(update);
    mnuClientsUpdate->setEnabled(update);
    cmdRemoveClient->setEnabled(remove);
    mnuClientsAdd->setEnabled(add);
    mnuClientsRemove->setEnabled(menuRemove);
}

void frmMDIMain::trvClients_Click()
{
    skipped([&] {
        const qint16 mode = data::gOptions().SettingMode();
        if (mode != 2) {
            if (mode == 0 || mode == 4)
                trace(QStringLiteral("ELSE Mode: ") + QString::number(mode));
            return;
        }
        QTreeWidgetItem* node = trvClients->currentItem();
        if (!frameCommand->isHidden() && node) {
            QString clientKey, type;
            get_node_type(clientKey, type);
            const QString chosen = type == QLatin1String("top") ? QStringLiteral("<all>") : clientKey;
            m_cboClientsCtl.setText(chosen);
            if (auto* dialog = qobject_cast<FunctionDialog*>(m_actionForm.data()))
                dialog->cboClients->setCurrentText(chosen);
        }
        if (node)
            trace(QStringLiteral("Expanded: ") + (node->isExpanded() ? QStringLiteral("True") : QStringLiteral("False")));
    });
}

void frmMDIMain::trvClients_MouseDown(Qt::MouseButton button, const QPoint& pos)
{
    if (button != Qt::RightButton)
        return;
    try {
        mnuClientsTitle->setText(node_type_caption());
        mnuClientsTitle->setVisible(true);
        mnuClients->popup(trvClients->viewport()->mapToGlobal(pos));
    } catch (const std::exception& e) {
        data::takeError(e);
        trace(QStringLiteral("Selection error in List View"));
        data::gErr.clear();
    }
}

void frmMDIMain::trvClients_MouseUp(Qt::MouseButton)
{
    // The title stays while the popup is open; it goes when the popup closes.
    if (!mnuClients->isVisible())
        mnuClientsTitle->setVisible(false);
}

} // namespace rln
