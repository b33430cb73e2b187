/*
 * The tree is a map from client key to mark name, with a separate history of the marks that
 * showClientMark has set.
 */
#include "support/recordingview.h"

#include "data/value.h"

namespace rln::test {

namespace {
// The tree control's error for a node it does not hold.
constexpr qint32 kElementNotFound = 35601;
} // namespace

// A node added here starts as Computer without an entry in its mark history.
void RecordingView::addClientNodes(const QString& key) { m_nodes.insert(key, client_mark_name(ClientMark::Computer)); }

void RecordingView::showClientMark(const QString& clientKey, ClientMark mark)
{
    const auto it = m_nodes.find(clientKey);
    if (it == m_nodes.end())
        raiseError(kElementNotFound, QStringLiteral("Element not found"));
    *it = client_mark_name(mark);
    m_imageHistory[clientKey].append(*it);
}

void RecordingView::RefreshClientTree()
{
    ++treeRefreshes;
    if (!clients)
        return;
    // Clients that already have a node keep their current mark.
    for (const ClientPtr& client : *clients)
        if (!hasNode(client->sKey()))
            addClientNodes(client->sKey());
}

void ScriptedFileDialog::ShowOpen()
{
    // The count rises before the cancel check, so cancelled shows count too.
    ++shown;
    if (cancel)
        raiseError(kCancelError, QStringLiteral("Cancel was selected."));
    FileName = pick;
}

} // namespace rln::test
