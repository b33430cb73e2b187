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

bool isSet(Date d) { return d.serial() > 0; }

// A date as the tree shows it: the display pattern, or the general date form.
QString dateOf(Date d)
{
    static thread_local DateTextMemo memo;
    return memo.text(d, data::gDisplayDateFmt);
}

// The address through the pattern "000": a bare number gets at least three
// digits, a dotted address stays as it is.
QString addressText(const QString& address)
{
    bool allDigits = !address.isEmpty();
    for (QChar c : address)
        allDigits = allDigits && c.isDigit();
    return allDigits ? formatNumber(address.toDouble(), QStringLiteral("000")) : address;
}

// The text of a client's value node (the node key's item between "val" and
// the client key), the same whether the tree is rebuilt or a run changed
// the value.
QString valueText(const cClient& c, QStringView item)
{
    const bool contacted = isSet(c.dContactDate());
    const bool checked = isSet(c.dTimeDiffDate());
    const bool setting = isSet(c.dLastSettingDate());
    if (item == u"ipnam")
        return c.sIPname();
    if (item == u"ipadr")
        return addressText(c.sIPAddr());
    if (item == u"mac")
        return c.sMACaddr();
    if (item == u"cliTy")
        return client_type_name(c.nClientType());
    if (item == u"cliPl")
        return protocol_name(c.nClientProtocol());
    if (item == u"notes")
        return c.sNotes();
    if (item == u"condt")
        return contacted ? dateOf(c.dContactDate()) : QStringLiteral("(not contacted)");
    if (item == u"conct")
        return contacted ? str(c.nContactCount()) : QString();
    if (item == u"delay")
        return contacted ? formatNumber(c.lContactDelaymsec(), QStringLiteral("#")) : QString();
    if (item == u"timdt")
        return checked ? dateOf(c.dTimeDiffDate()) : QStringLiteral("(not timechecked)");
    if (item == u"timdf")
        return checked ? formatNumber(c.sglTimeDiffSec(), QStringLiteral("0.0#")) : QString();
    if (item == u"setdt")
        return setting ? dateOf(c.dLastSettingDate()) : QStringLiteral("(not set)");
    if (item == u"setdf")
        return setting ? formatNumber(c.uLastSettingDiff(), QStringLiteral("0.0#")) : QString();
    if (item == u"setac")
        return setting ? formatNumber(c.uLastSettingAccuracy(), QStringLiteral("0.#")) : QString();
    if (item == u"sttdt")
        return isSet(c.dStatusDate()) ? dateOf(c.dStatusDate()) : QString();
    if (item == u"sttus")
        return status_name(c.nStatus());
    if (item == u"wrndt")
        return isSet(c.dLastWarningDate()) ? dateOf(c.dLastWarningDate()) : QStringLiteral("(no warning)");
    return QString();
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

QTreeWidgetItem* frmMDIMain::addNode(const QString& parentKey, const QString& key, const QString& text,
                                     const QString& image, const QString& selectedImage)
{
    Q_UNUSED(selectedImage); // the selection shows the node's own image
    QTreeWidgetItem* parent = nullptr;
    if (!parentKey.isEmpty()) {
        if (m_nodes.contains(key))
            raiseError(35602, QStringLiteral("Key is not unique in collection"));
        parent = m_nodes.value(parentKey);
        if (!parent)
            raiseError(35601, QStringLiteral("Element not found"));
    }
    return addNodeUnder(parent, key, text, image);
}

// Adds a node under a parent already found (none: a top node).
QTreeWidgetItem* frmMDIMain::addNodeUnder(QTreeWidgetItem* parent, const QString& key, const QString& text,
                                          const QString& image)
{
    const qsizetype before = m_nodes.size();
    QTreeWidgetItem*& slot = m_nodes[key];
    if (m_nodes.size() == before)
        raiseError(35602, QStringLiteral("Key is not unique in collection"));
    auto* item = new console::ClientTreeNode(key, image, treeIcon(image));
    item->setText(0, text);
    item->setFlags(item->flags() | Qt::ItemIsEditable);
    slot = item;
    if (parent)
        parent->addChild(item);
    else if (!m_buildingTree)
        trvClients->addTopLevelItem(item);
    return item;
}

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

QStringList frmMDIMain::nodeKeys() const
{
    QStringList keys;
    QTreeWidgetItemIterator it(trvClients);
    while (*it) {
        keys << (*it)->data(0, console::kKeyRole).toString();
        ++it;
    }
    return keys;
}

void frmMDIMain::selectNode(const QString& nodeKey)
{
    if (QTreeWidgetItem* item = m_nodes.value(nodeKey)) {
        trvClients->setCurrentItem(item);
        trvClients->scrollToItem(item);
    } else
        trvClients->setCurrentItem(nullptr);
}

void frmMDIMain::addClientNodes(const ClientPtr& c)
{
    const QString k = c->sKey();
    const QString ip = QStringLiteral("IP") + k;
    QTreeWidgetItem* clientNode = nullptr;
    skipped([&] {
        clientNode = addNode(QStringLiteral("CTopNode"), ip, k, QStringLiteral("Computer"));
        clientNode->setData(0, console::kTagRole, k);
    });
    // The category nodes are kept at hand: their values go under them
    // without looking them up again by key.
    auto category = [&](const QString& name, const QString& text, const QString& image) {
        QTreeWidgetItem* node = nullptr;
        skipped([&] {
            node = clientNode ? addNodeUnder(clientNode, name + k, text, image) : addNode(ip, name + k, text, image);
        });
        return node;
    };
    auto value = [&](QTreeWidgetItem* categoryNode, const QString& name, const QString& item, const QString& text,
                     const QString& image) {
        skipped([&] {
            const QString key = QStringLiteral("val") + item + k;
            if (categoryNode)
                addNodeUnder(categoryNode, key, text, image);
            else
                addNode(name + k, key, text, image);
        });
    };

    auto shown = [&](QTreeWidgetItem* categoryNode, const QString& name, const char* item, const QString& image) {
        value(categoryNode, name, QLatin1String(item), valueText(*c, QString::fromLatin1(item)), image);
    };
    const QString propr = QStringLiteral("propr");
    QTreeWidgetItem* node = category(propr, QStringLiteral("Properties"), QStringLiteral("Props"));
    shown(node, propr, "ipnam", QStringLiteral("Name"));
    shown(node, propr, "ipadr", QStringLiteral("IP"));
    shown(node, propr, "mac", QStringLiteral("MAC"));
    shown(node, propr, "cliTy", QStringLiteral("Properties"));
    shown(node, propr, "cliPl", QStringLiteral("Proto"));
    shown(node, propr, "notes", QStringLiteral("Notes"));

    const QString conct = QStringLiteral("conct");
    node = category(conct, QStringLiteral("Last Contact"), QStringLiteral("Contacts"));
    shown(node, conct, "condt", QStringLiteral("DateTime"));
    shown(node, conct, "conct", QStringLiteral("Sigma"));
    shown(node, conct, "delay", QStringLiteral("ReplyDelay"));

    const QString timdf = QStringLiteral("timdf");
    node = category(timdf, QStringLiteral("Time Difference"), QStringLiteral("TimeDiff"));
    shown(node, timdf, "timdt", QStringLiteral("DateTime"));
    shown(node, timdf, "timdf", QStringLiteral("Sigma"));

    const QString setdf = QStringLiteral("setdf");
    node = category(setdf, QStringLiteral("Clock Setting"), QStringLiteral("SetTime"));
    shown(node, setdf, "setdt", QStringLiteral("DateTime"));
    shown(node, setdf, "setdf", QStringLiteral("Sigma"));
    shown(node, setdf, "setac", QStringLiteral("Accuracy"));

    const QString sttus = QStringLiteral("sttus");
    node = category(sttus, QStringLiteral("Status"), QStringLiteral("Status"));
    shown(node, sttus, "sttdt", QStringLiteral("DateTime"));
    shown(node, sttus, "sttus", QStringLiteral("Proto"));

    skipped([&] {
        if (c->nStatus() == number_of(ClientStatus::Inactive))
            m_engine->set_tree_icon(k, ClientMark::Inactive);
        else if (c->nStatus() == number_of(ClientStatus::Passive))
            m_engine->set_tree_icon(k, ClientMark::Passive);
    });
    if (data::gOptions().SyncWarning())
        shown(node, sttus, "wrndt", QStringLiteral("Email"));
}

void frmMDIMain::showClientMark(const QString& clientKey, ClientMark mark)
{
    setNodeImage(QStringLiteral("IP") + clientKey, client_mark_name(mark));
}

void frmMDIMain::clientChanged(const QString& clientKey, ClientValues values)
{
    const ClientPtr c = myClients().find(clientKey);
    if (!c)
        return;
    // Each value on its own: a node that is missing loses only its text.
    // The texts are those of the rebuild.
    auto show = [&](const char* item) {
        skipped([&] {
            setNodeText(QStringLiteral("val") + QLatin1String(item) + clientKey, valueText(*c, QString::fromLatin1(item)));
        });
    };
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
    skipped([&] {
        trvClients->clear();
        m_nodes.clear();
    });
    m_buildingTree = true;
    colClients& clients = myClients();
    // About twenty nodes a client: the key index grows once, not step by step.
    m_nodes.reserve(qsizetype(clients.Count()) * 22 + 1);
    skipped([&] { addNode(QString(), QStringLiteral("CTopNode"), QStringLiteral("Clients"), QStringLiteral("Clients")); });
    for (qint32 i = 1; i <= clients.Count(); ++i) {
        ClientPtr c;
        skipped([&] { c = clients.Item(qint64(i)); });
        if (c)
            addClientNodes(c);
    }
    m_buildingTree = false;
    if (QTreeWidgetItem* root = m_nodes.value(QStringLiteral("CTopNode")); root && !root->treeWidget())
        trvClients->addTopLevelItem(root);
    skipped([&] {
        QTreeWidgetItem* root = m_nodes.value(QStringLiteral("CTopNode"));
        trvClients->scrollToItem(root);
        if (root->childCount() > 0) {
            root->setExpanded(true);
            trvClients->scrollToItem(root->child(0));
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
    item->setExpanded(true);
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
        // Only a property that can be edited in place can be updated.
        const QString key = node->data(0, console::kKeyRole).toString();
        update = key.startsWith(QLatin1String("val")) && editableItem(key.mid(3, 5));
        add = false;
    }
    cmdUpdateEntry->setEnabled(update);
    mnuClientsUpdate->setEnabled(update);
    cmdRemoveClient->setEnabled(remove);
    mnuClientsAdd->setEnabled(add);
    mnuClientsRemove->setEnabled(menuRemove);
}

void frmMDIMain::cmdUpdateEntry_Click()
{
    // Stores the edit of the selected property, or starts one.
    if (!trvClients->commitLabelEdit())
        trvClients->startLabelEdit();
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
        if (!frameCommand->isHidden() && !picControl->isHidden() && node) {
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
