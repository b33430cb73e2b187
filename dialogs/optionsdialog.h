#pragma once
// The options dialog in the least form the main window needs: its tabs, the
// tab it opens on, and the client buttons of the Clients tab, which call the
// main window's client-list members. OK asks the main window to refresh its
// panel and tree at the next activation.
#include <QDialog>

class QTabWidget;

namespace rln {

class MainForm;
class colClients;

class frmOptions : public QDialog {
    Q_OBJECT
public:
    explicit frmOptions(QWidget* parent = nullptr);

    colClients* myCli = nullptr;
    MainForm* myMain = nullptr;
    // 0 Setting, 1 Display, 2 Function, 3 Logging, 4 Graph, 5 Clients, 6 Service.
    int InitTab = 0;

    void cmdOK_Click();
    QTabWidget* tabOptions = nullptr;

protected:
    void showEvent(QShowEvent* event) override;
};

} // namespace rln
