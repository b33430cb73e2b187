#include "support/recordingview.h"

#include "data/value.h"

namespace rln::test {

namespace {
// The tree control's error for a node or image key it does not hold.
constexpr qint32 kElementNotFound = 35601;

const QStringList& imageKeys()
{
    static const QStringList keys{QStringLiteral("Computer"),          QStringLiteral("Computer_Open"),
                                  QStringLiteral("Computer_Pass"),     QStringLiteral("Computer_Fail"),
                                  QStringLiteral("Computer_Skip"),     QStringLiteral("Computer_Inactive"),
                                  QStringLiteral("Computer_Passive")};
    return keys;
}
} // namespace

const QStringList& valueNodePrefixes()
{
    static const QStringList prefixes{QStringLiteral("valdelay"), QStringLiteral("valcondt"), QStringLiteral("valconct"),
                                      QStringLiteral("valtimdt"), QStringLiteral("valtimdf"), QStringLiteral("valsetdt"),
                                      QStringLiteral("valsetdf"), QStringLiteral("valsetac"), QStringLiteral("valmac")};
    return prefixes;
}

void RecordingView::addClientNodes(const QString& key)
{
    m_nodes.insert(QStringLiteral("IP") + key, {QStringLiteral("Computer"), key});
    for (const QString& prefix : valueNodePrefixes())
        m_nodes.insert(prefix + key, {});
}

void RecordingView::setNodeImage(const QString& nodeKey, const QString& image)
{
    const auto it = m_nodes.find(nodeKey);
    if (it == m_nodes.end() || !imageKeys().contains(image))
        raiseError(kElementNotFound, QStringLiteral("Element not found"));
    it->image = image;
    if (nodeKey.startsWith(QLatin1String("IP")))
        m_imageHistory[nodeKey.mid(2)].append(image);
}

void RecordingView::setNodeText(const QString& nodeKey, const QString& text)
{
    const auto it = m_nodes.find(nodeKey);
    if (it == m_nodes.end())
        raiseError(kElementNotFound, QStringLiteral("Element not found"));
    it->text = text;
}

void RecordingView::RefreshClientTree()
{
    ++treeRefreshes;
    if (!clients)
        return;
    for (const ClientPtr& client : *clients)
        if (!hasNode(QStringLiteral("IP") + client->sKey()))
            addClientNodes(client->sKey());
}

void ScriptedFileDialog::ShowOpen()
{
    ++shown;
    if (cancel)
        raiseError(kCancelError, QStringLiteral("Cancel was selected."));
    FileName = pick;
}

} // namespace rln::test
