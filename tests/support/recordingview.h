#pragma once
// Doubles of the console's screen for the engine: a client tree that records
// every image and text it is given, the control panel as plain fields, a
// data window that records each redraw and a scripted open-file dialog.
#include "data/clients.h"
#include "engine/consoleview.h"
#include "engine/dataviews.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <functional>

namespace rln::test {

class RecordingView : public ConsoleView {
public:
    // Adds a client's node ("IP" + key, image "Computer") and its value nodes.
    void addClientNodes(const QString& key);
    void removeNode(const QString& nodeKey) { m_nodes.remove(nodeKey); }

    // ---- what was shown ----
    QString image(const QString& clientKey) const { return m_nodes.value(QStringLiteral("IP") + clientKey).image; }
    QString text(const QString& nodeKey) const { return m_nodes.value(nodeKey).text; }
    bool hasNode(const QString& nodeKey) const { return m_nodes.contains(nodeKey); }
    // Every image a client's node was given, in order.
    QStringList images(const QString& clientKey) const { return m_imageHistory.value(clientKey); }
    QList<int> pointers;
    int redraws = 0;

    // ---- ConsoleView ----
    void setNodeImage(const QString& nodeKey, const QString& image) override;
    void setNodeText(const QString& nodeKey, const QString& text) override;
    int nodeCount() const override { return 1 + int(m_nodes.size()); }
    bool treeVisible() const override { return true; }
    TextControl& cboClients() override { return m_cboClients; }
    CaptionControl& cmdManual() override { return m_cmdManual; }
    TextControl& txtCommand() override { return m_txtCommand; }
    OptionArray& optCntrlFunc() override { return m_optCntrlFunc; }
    OptionArray& optSetting() override { return m_optSetting; }
    CaptionControl& lblSettingTime() override { return m_lblSettingTime; }
    CaptionControl& lblSystemTime() override { return m_lblSystemTime; }
    void setMousePointer(int shape) override { pointers << shape; }
    void redraw_client_forms() override { ++redraws; }
    void closeDataWindow() override { ++dataWindowCloses; }
    void setDataWindowChecked(bool checked) override { dataWindowChecked = checked; }
    bool clientViewAllChecked() const override { return viewAllComputers; }
    void List_all(const QString& domain) override
    {
        listedDomains << domain;
        if (onListAll)
            onListAll();
    }
    void reload_client_list(bool readFile) override { clientListReloads << readFile; }
    // Adds the nodes of every client of the directory given that has none.
    void RefreshClientTree() override;

    // ---- what the engine asked of the main window ----
    int dataWindowCloses = 0;
    bool dataWindowChecked = false;
    bool viewAllComputers = false;   // mnuViewClientAll.Checked
    QStringList listedDomains;
    std::function<void()> onListAll;
    QList<bool> clientListReloads;
    int treeRefreshes = 0;
    // The directory RefreshClientTree rebuilds from; none: it only counts.
    const colClients* clients = nullptr;

    TextField m_cboClients;
    CaptionField m_cmdManual;
    TextField m_txtCommand;
    OptionField m_optCntrlFunc{10};
    OptionField m_optSetting{7};
    CaptionField m_lblSettingTime;
    CaptionField m_lblSystemTime;

private:
    struct Node {
        QString image;
        QString text;
    };
    QMap<QString, Node> m_nodes;
    QMap<QString, QStringList> m_imageHistory;
};

// The value nodes under a client.
const QStringList& valueNodePrefixes();

class RecordingDataList : public DataListView {
public:
    struct Redraw {
        QString logType, fileName, funcCode;
    };
    QList<Redraw> redraws;
    void redraw() override { redraws.append({sLogType, sDataFileName, sFuncCode}); }
};

class ScriptedFileDialog : public FileOpenDialog {
public:
    // The file the operator picks; cancel: the operator cancels.
    QString pick;
    bool cancel = false;
    int shown = 0;
    void ShowOpen() override;
};

} // namespace rln::test
