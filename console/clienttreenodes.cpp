/*
 * Builds and keeps the nodes of the client tree. Fixed tables of categories and values are turned
 * once into shared texts and images. ClientTreeNode keeps its own text, key, icon and image number
 * and reports changes through the tree widget's announce. ClientNode makes its five categories and
 * their values only when first needed (makeValues) and drops them again on renew. ClientTreeNodes
 * holds the top node and a key-to-node hash, renews the client nodes in place while the list keeps
 * its order and places them afresh otherwise; value() resolves a node key by its prefix and makes
 * a client's values on demand.
 */
#include "console/clienttreenodes.h"

#include "console/clienttreewidget.h"
#include "console/mainwindow.h"
#include "data/conversion.h"
#include "data/format.h"
#include "data/globals.h"
#include "data/vocabulary.h"

#include <span>

namespace rln::console {

namespace {

// ---------------------------------------------------------------------------
// What a client's nodes are: its categories and, under each, its values in
// the order they are shown, with their texts and images.

struct ValueDef {
    // A five-character code ("mac" is the only three-character one) that follows "val" and comes
    // before the client key in the value node's key.
    const char* item;
    // A key of treeImageKeys; treeImage falls back to the first key when one is not found there.
    const char* image;
    // Shown only while the tree shows warning dates.
    bool warning = false;
};

// A category's node key is its five-character name followed by the client key, so a name may equal
// a value item (as "conct" does) without a clash, since value keys start with "val".
struct CategoryDef {
    const char* name;
    const char* text;
    const char* image;
    // The order here is the order of the child nodes, which valueNode relies on when it finds a
    // node by position.
    std::span<const ValueDef> values;
};

constexpr ValueDef kProperties[] = {{"ipnam", "Name"},       {"ipadr", "IP"},    {"mac", "MAC"},
                                    {"cliTy", "Properties"}, {"cliPl", "Proto"}, {"notes", "Notes"}};
constexpr ValueDef kLastContact[] = {{"condt", "DateTime"}, {"conct", "Sigma"}, {"delay", "ReplyDelay"}};
constexpr ValueDef kTimeDifference[] = {{"timdt", "DateTime"}, {"timdf", "Sigma"}};
constexpr ValueDef kClockSetting[] = {{"setdt", "DateTime"}, {"setdf", "Sigma"}, {"setac", "Accuracy"}};
// "wrndt" is the only warning value and is last in its category, so leaving it out never shifts
// the position of another value.
constexpr ValueDef kStatus[] = {{"sttdt", "DateTime"}, {"sttus", "Proto"}, {"wrndt", "Email", true}};

constexpr CategoryDef kCategories[] = {
    {"propr", "Properties", "Props", kProperties},
    {"conct", "Last Contact", "Contacts", kLastContact},
    {"timdf", "Time Difference", "TimeDiff", kTimeDifference},
    {"setdf", "Clock Setting", "SetTime", kClockSetting},
    {"sttus", "Status", "Status", kStatus},
};

// The same as texts and images made once, so that the nodes share them.
struct Value {
    QString item;
    const TreeImage* image;
    bool warning;
};
struct Category {
    QString name;
    QString text;
    const TreeImage* image;
    QList<Value> values;
};

// Built on first use and kept; the image pointers point into treeImage's hash, which is filled in
// full on its first call and never changed afterwards, so they stay valid.
const QList<Category>& categories()
{
    static const QList<Category> list = [] {
        QList<Category> made;
        for (const CategoryDef& c : kCategories) {
            Category category{QString::fromLatin1(c.name), QString::fromLatin1(c.text),
                              &treeImage(QString::fromLatin1(c.image)), {}};
            for (const ValueDef& v : c.values)
                category.values.append({QString::fromLatin1(v.item), &treeImage(QString::fromLatin1(v.image)), v.warning});
            made.append(category);
        }
        return made;
    }();
    return list;
}

// Where an item's node is: its category's place and its own under it.
struct Place {
    int category = -1;
    int value = -1;
    bool warning = false;
};

// Items are unique across all categories, so the first match is the only one; an unknown item
// gives category -1.
Place placeOf(QStringView item)
{
    const QList<Category>& all = categories();
    for (int c = 0; c < all.size(); ++c)
        for (int v = 0; v < all[c].values.size(); ++v)
            if (all[c].values[v].item == item)
                return {c, v, all[c].values[v].warning};
    return {};
}

// The index is also the child position under a client node, because makeValues adds all five
// categories in this order.
int categoryIndex(QStringView name)
{
    const QList<Category>& all = categories();
    for (int c = 0; c < all.size(); ++c)
        if (all[c].name == name)
            return c;
    return -1;
}

// Nodes a client has: its own, its categories and their values.
qsizetype nodesOfAClient(bool warnings)
{
    // Counts the client node itself plus five categories and 17 values with warnings (23 in all),
    // or 16 values without them (22); unmade values are counted too.
    qsizetype count = 1;
    for (const Category& c : categories()) {
        ++count;
        for (const Value& v : c.values)
            count += !v.warning || warnings;
    }
    return count;
}

const TreeImage& computerImage()
{
    static const TreeImage& image = treeImage(QStringLiteral("Computer"));
    return image;
}

const TreeImage& inactiveImage()
{
    static const TreeImage& image = treeImage(QStringLiteral("Computer_Inactive"));
    return image;
}

const TreeImage& passiveImage()
{
    static const TreeImage& image = treeImage(QStringLiteral("Computer_Passive"));
    return image;
}

// Shared by makeValues, value and keys, so all of them build value keys with the same prefix.
const QString& valuePrefix()
{
    static const QString prefix = QStringLiteral("val");
    return prefix;
}


// ---------------------------------------------------------------------------
// Value texts

bool isSet(Date d) { return d.serial() > 0; }

// A date as the tree shows it: the display pattern, or the general date form.
QString dateOf(Date d)
{
    // One memo for each thread, so the static needs no lock.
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

} // namespace

// Dates with a serial of 0 or below count as unset: their date item shows a fixed "(not ...)" text
// and the numbers tied to them stay empty. An unknown item gives an empty text.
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

const TreeImage& treeImage(const QString& key)
{
    // Kept to the end of the process: icons must not outlive the application
    // object in a static's destructor.
    static const auto* images = [] {
        // Each image's number is its index in treeImageKeys, which is how imageKey turns the
        // number back into its key.
        auto* made = new QHash<QString, TreeImage>;
        const QStringList& keys = frmMDIMain::treeImageKeys();
        for (qsizetype i = 0; i < keys.size(); ++i)
            made->insert(keys[i], TreeImage{quint8(i), frmMDIMain::treeIcon(keys[i])});
        return made;
    }();
    const auto it = images->constFind(key);
    // An unknown key gets the first key's image instead of failing.
    return it != images->constEnd() ? *it : *images->constFind(frmMDIMain::treeImageKeys().first());
}

// ---------------------------------------------------------------------------
// ClientTreeNode

ClientTreeNode::ClientTreeNode(Kind kind, QString key, QString text, const TreeImage& image)
    : m_text(std::move(text)), m_key(std::move(key)), m_icon(image.icon), m_image(image.number), m_kind(kind)
{
    // Every node is marked editable; trvClients_BeforeLabelEdit decides whether an edit really
    // goes ahead.
    setFlags(flags() | Qt::ItemIsEditable);
}

// A client node stores the bare client key (also its tag) and adds "IP" only when asked, so a
// client keyed "K1" answers "IPK1".
QString ClientTreeNode::key() const { return m_kind == Kind::Client ? QStringLiteral("IP") + m_key : m_key; }

QString ClientTreeNode::imageKey() const { return frmMDIMain::treeImageKeys().at(m_image); }

QVariant ClientTreeNode::data(int column, int role) const
{
    if (column == 0) {
        switch (role) {
        case Qt::DisplayRole:
        case Qt::EditRole:
            // Column 0 is answered from the node's own members rather than from QTreeWidgetItem's
            // storage, which keeps memory low across thousands of nodes.
            return m_text;
        case kKeyRole:
            return key();
        case kImageRole:
            return imageKey();
        case kTagRole:
            return m_kind == Kind::Client ? m_key : QString();
        case Qt::DecorationRole:
            return m_icon;
        default:
            break;
        }
    }
    return QTreeWidgetItem::data(column, role);
}

void ClientTreeNode::setData(int column, int role, const QVariant& value)
{
    if (column == 0) {
        switch (role) {
        case Qt::DisplayRole:
        case Qt::EditRole: {
            QString text = value.toString();
            // Setting the same text again sends no change notice, so repeated showValue calls cost
            // nothing in the view.
            if (text == m_text)
                return;
            m_text = std::move(text);
            break;
        }
        case kImageRole:
            // Only the number changes here; the icon stays until DecorationRole or setImage sets
            // it.
            m_image = treeImage(value.toString()).number;
            break;
        case Qt::DecorationRole:
            m_icon = value.value<QIcon>();
            break;
        // A node's key and tag are given when it is made.
        case kKeyRole:
        case kTagRole:
            return;
        default:
            QTreeWidgetItem::setData(column, role, value);
            return;
        }
        // Inside a ClientTreeWidget the change goes through announce; otherwise the usual
        // dataChanged signal is sent.
        if (auto* tree = dynamic_cast<ClientTreeWidget*>(treeWidget()))
            tree->announce(this, role);
        else
            emitDataChanged();
        return;
    }
    QTreeWidgetItem::setData(column, role, value);
}

void ClientTreeNode::setImage(const QString& image, const QIcon& icon)
{
    setImage(TreeImage{treeImage(image).number, icon});
}

void ClientTreeNode::setImage(const TreeImage& image)
{
    // Icons are compared by cacheKey, so the same shared icon with the same number sends no
    // notice.
    if (image.number == m_image && image.icon.cacheKey() == m_icon.cacheKey())
        return;
    putImage(image);
    if (auto* tree = dynamic_cast<ClientTreeWidget*>(treeWidget()))
        tree->announce(this, QList<int>{Qt::DecorationRole, kImageRole});
    else
        emitDataChanged();
}

// Changes the image with no notice to the view; callers either act before the node is shown or, as
// RefreshClientTree does, update the viewport afterwards.
void ClientTreeNode::putImage(const TreeImage& image)
{
    m_image = image.number;
    m_icon = image.icon;
}

// ---------------------------------------------------------------------------
// ClientNode

ClientNode::ClientNode(ClientPtr client, bool warnings)
    : ClientTreeNode(Kind::Client, client->sKey(), client->sKey(), computerImage()),
      m_client(std::move(client)), m_warnings(warnings)
{
    // It can be opened before it has anything under it: opening it makes that.
    setChildIndicatorPolicy(QTreeWidgetItem::ShowIndicator);
}

// m_made is set before the children are built, so a second call, also one made through value()
// during the build, does nothing.
void ClientNode::makeValues()
{
    if (m_made)
        return;
    m_made = true;
    // Each category is filled before it goes under the client, and all five
    // go under it in one step: the views take them as one change.
    QList<QTreeWidgetItem*> made;
    for (const Category& category : categories()) {
        auto* node = new ClientTreeNode(Kind::Category, category.name + m_key, category.text, *category.image);
        QList<QTreeWidgetItem*> values;
        for (const Value& value : category.values) {
            // Whether warning values are made depends on the setting the node had when this runs;
            // renew can change it, but only for children made later.
            if (value.warning && !m_warnings)
                continue;
            values.append(new ClientTreeNode(Kind::Value, valuePrefix() + value.item + m_key,
                                             valueText(*m_client, value.item), *value.image));
        }
        node->addChildren(values);
        made.append(node);
    }
    addChildren(made);
}

// Takes the new record and warning setting, resets the image to Computer and deletes any children
// that were made, so that collapsing the node and making its values again shows the new data.
void ClientNode::renew(ClientPtr client, bool warnings)
{
    m_client = std::move(client);
    m_warnings = warnings;
    putImage(computerImage());
    if (!m_made)
        return;
    setExpanded(false);
    qDeleteAll(takeChildren());
    m_made = false;
}

// Only the inactive and passive states change the image; any other status keeps the one already
// set, which renew or the constructor made Computer.
void ClientNode::showStatus(const cClient& record)
{
    if (record.nStatus() == number_of(ClientStatus::Inactive))
        putImage(inactiveImage());
    else if (record.nStatus() == number_of(ClientStatus::Passive))
        putImage(passiveImage());
}

ClientTreeNode* ClientNode::categoryNode(QStringView name) const
{
    const int at = categoryIndex(name);
    return at < 0 || at >= childCount() ? nullptr : static_cast<ClientTreeNode*>(child(at));
}

// With warnings off, "wrndt" has position 2 while its Status category has 2 children, so this
// gives nullptr.
ClientTreeNode* ClientNode::valueNode(QStringView item) const
{
    const Place place = placeOf(item);
    if (place.category < 0 || place.category >= childCount())
        return nullptr;
    QTreeWidgetItem* category = child(place.category);
    return place.value < category->childCount() ? static_cast<ClientTreeNode*>(category->child(place.value)) : nullptr;
}

void ClientNode::showValue(QStringView item, const cClient& record)
{
    if (ClientTreeNode* node = valueNode(item))
        node->setText(0, valueText(record, item));
}

// ---------------------------------------------------------------------------
// ClientTreeNodes

void ClientTreeNodes::clear()
{
    m_top = nullptr;
    m_clients.clear();
}

// Succeeds only when the clients, taken in order, match the current children one by one; false
// tells the caller to rebuild with place.
bool ClientTreeNodes::renew(const colClients& clients, bool warnings)
{
    if (!m_top)
        return false;
    m_warnings = warnings;
    const int count = m_top->childCount();
    int next = 0;
    for (const ClientPtr& c : clients) {
        auto* node = next < count ? static_cast<ClientNode*>(m_top->child(next)) : nullptr;
        if (node && node->clientKey() == c->sKey()) {
            node->renew(c, warnings);
            ++next;
        } else {
            // Any key but one placed already is not in the tree, or not here.
            node = client(c->sKey());
            if (!node || node->row() >= next)
                return false;
        }
        node->showStatus(*c);
    }
    // Fewer matches than children means clients were removed, which also needs place.
    return next == count;
}

// Expects a top node; RefreshClientTree always makes one before it calls this.
void ClientTreeNodes::place(const colClients& clients, bool warnings)
{
    m_warnings = warnings;
    // Out of the view while they are placed: it takes them back in one step.
    const QList<QTreeWidgetItem*> before = m_top->takeChildren();
    for (QTreeWidgetItem* node : before)
        static_cast<ClientNode*>(node)->setRow(-1);
    if (m_clients.isEmpty())
        m_clients.reserve(clients.Count());
    QList<QTreeWidgetItem*> placed;
    placed.reserve(clients.Count());
    for (const ClientPtr& c : clients) {
        // The hash entry is made on lookup and filled just below, so the hash and the placed list
        // stay in step.
        ClientNode*& node = m_clients[c->sKey()];
        if (!node) {
            node = new ClientNode(c, warnings);
        } else if (node->row() < 0) {
            node->renew(c, warnings);
        } else {
            // A key met a second time keeps its first place and is not added twice.
            node->showStatus(*c);
            continue;
        }
        node->setRow(int(placed.size()));
        placed.append(node);
        node->showStatus(*c);
    }
    // Nodes whose row is still -1 had no client in the list; e.g. before [A,B,C] and clients
    // [C,A,D] give rows C 0, A 1, D 2, and B is removed and deleted.
    for (QTreeWidgetItem* node : before) {
        auto* gone = static_cast<ClientNode*>(node);
        if (gone->row() < 0) {
            m_clients.remove(gone->clientKey());
            delete gone;
        }
    }
    // All nodes go back in one step, so the views see a single change.
    m_top->addChildren(placed);
}

// Besides looking a node up, this makes the owning client's values when the key names a category
// or a value.
QTreeWidgetItem* ClientTreeNodes::value(const QString& nodeKey) const
{
    if (nodeKey == QLatin1String("CTopNode"))
        return m_top;
    if (nodeKey.startsWith(QLatin1String("IP")))
        return client(nodeKey.mid(2));
    const QStringView key(nodeKey);
    if (key.startsWith(valuePrefix())) {
        // The MAC value's item has three characters, every other one five.
        const qsizetype width = key.mid(3, 3) == u"mac" ? 3 : 5;
        const QStringView item = key.mid(3, width);
        const Place place = placeOf(item);
        // A warning value asked for while warnings are off has no node, even if the client made
        // one earlier.
        if (place.category < 0 || (place.warning && !m_warnings))
            return nullptr;
        ClientNode* owner = client(nodeKey.mid(3 + width));
        if (!owner)
            return nullptr;
        owner->makeValues();
        return owner->valueNode(item);
    }
    // A category key is its five-character name followed by the client key.
    if (categoryIndex(key.left(5)) < 0)
        return nullptr;
    ClientNode* owner = client(nodeKey.mid(5));
    if (!owner)
        return nullptr;
    owner->makeValues();
    return owner->categoryNode(key.left(5));
}

qsizetype ClientTreeNodes::size() const
{
    // Counts every node a client would have once its values are made, whether or not they have
    // been made yet.
    return m_top ? 1 + m_clients.size() * nodesOfAClient(m_warnings) : 0;
}

// Lists the keys in tree order, including those of value nodes not made yet, and leaves out
// warning values while warnings are off.
QStringList ClientTreeNodes::keys() const
{
    QStringList keys;
    if (!m_top)
        return keys;
    keys.append(m_top->key());
    for (int i = 0; i < m_top->childCount(); ++i) {
        const auto* client = dynamic_cast<const ClientNode*>(m_top->child(i));
        if (!client)
            continue;
        const QString& k = client->clientKey();
        keys.append(client->key());
        for (const Category& category : categories()) {
            keys.append(category.name + k);
            for (const Value& value : category.values)
                if (!value.warning || m_warnings)
                    keys.append(valuePrefix() + value.item + k);
        }
    }
    return keys;
}

} // namespace rln::console
