#pragma once
// The client directory window frmClientDirectory: the list editor over a
// client list, with the client edit dialog for adding and editing rows and
// OK, Cancel and Help below the list. Its Save writes the rows into the
// client list, the list into its file, tells the service through the shared
// store ("Changed" = "True") and the opener through bClientsFileChg.
//
// The opener sets myClients, myMain, myoptions, sMode ("AVAIL_SERVER"),
// sClientFileName and bClientsChg, and shows it without waiting: the main
// window as a child window in its area, where the room places it.
#include "data/clients.h"
#include "views/listeditor.h"

#include <QList>

class QPushButton;

namespace rln {

class COptions;
class ClientFileOpener;

class frmClientDirectory : public ListEditorWindow {
    Q_OBJECT
public:
    // A child window of the main window; given Qt::Window, a window of its own.
    explicit frmClientDirectory(QWidget* parent = nullptr, Qt::WindowFlags flags = {});

    qint16 nRecordNum = 0;              // the row Form_Activate selects
    colClients* myClients = nullptr;
    ClientFileOpener* myMain = nullptr; // gets bClientsFileChg after a Save
    COptions* myoptions = nullptr;      // handed on to the client edit dialog
    bool bShowHelp = true;
    QString sClientFileName;
    QString sMode;
    // The opener's word that the list had unsaved changes when it opened.
    bool bClientsChg = false;
    qint32 HelpContextID = 500;

    void Form_Load() override;
    void load_list() override;
    void unload_list() override;
    bool do_save() override;
    void do_edit() override;
    void do_revert() override;
    void do_delete() override;
    void ListView1_DblClick() override;
    void Form_Activate() override;
    // The row's icon from a status name; another text leaves it.
    void set_action_icon(const QString& statusText, int row);
    void cmdOK_Click();
    void cmdCancel_Click();
    void cmdHelp_Click();

    QWidget* picCommands = nullptr;
    QPushButton* cmdOK = nullptr;
    QPushButton* cmdCancel = nullptr;
    QPushButton* cmdHelp = nullptr;

protected:
    // Escape is Cancel, as in every other window of its own; F1 its help.
    void keyPressEvent(QKeyEvent* event) override;
    bool event(QEvent* event) override;
    bool openEditor(int index, bool isNew) override;
    void setCollectionChanged() override;
    QIcon rowImage(const QString& key) const override { return treeImage(key); }
    int activationRow() const override { return nRecordNum; }
    void viewKey() override { do_edit(); }
    void unloadSettings() override;

    QString recordCell(qint32 record, int cellNumber) const override;
    QString recordIcon(qint32 record) const override;

private:
    // The client a row was filled from (none for a row an action made).
    ClientPtr recordOf(int row) const;
    // The clients the rows were filled from, by the rows' record numbers:
    // a row shows its client until it is edited, and what the rows do not
    // show (contacts, checks, warnings) stays with its client.
    QList<ClientPtr> m_filled;
};

} // namespace rln
