#pragma once
// Doubles of the console's screen for the engine: a client tree that records
// every mark it is given and every change of a client it is told of, the
// control panel as plain fields, a data window that records each redraw and a
// scripted open-file dialog.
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
    // Adds a client's node (mark "Computer").
    void addClientNodes(const QString& key);
    void removeNode(const QString& clientKey) { m_nodes.remove(clientKey); }

    // ---- what was shown ----
    // The name of the client's mark ("Computer_Pass", ...).
    QString image(const QString& clientKey) const { return m_nodes.value(clientKey); }
    bool hasNode(const QString& clientKey) const { return m_nodes.contains(clientKey); }
    // Every mark a client's node was given, in order.
    QStringList images(const QString& clientKey) const { return m_imageHistory.value(clientKey); }
    // The values of the client's record the engine said it changed, together.
    ClientValues changed(const QString& clientKey) const { return m_changed.value(clientKey); }
    QList<int> pointers;
    int redraws = 0;

    // ---- ConsoleView ----
    void showClientMark(const QString& clientKey, ClientMark mark) override;
    void clientChanged(const QString& clientKey, ClientValues values) override { m_changed[clientKey] |= values; }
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
    QMap<QString, QString> m_nodes;
    QMap<QString, QStringList> m_imageHistory;
    QMap<QString, ClientValues> m_changed;
};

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
